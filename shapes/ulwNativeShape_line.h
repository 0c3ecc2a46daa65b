// The polyline shape TLWShapeLine and its vertex TLWPointLine.
//
// A line owns an ordered list of vertices and draws them as one stroked path above the tiles.
// Two caches keep drawing cheap:
// - the world cache holds, per vertex, its place in the 0..1 Web-Mercator square (with a map
//   projection callback: its world pixel at the zoom of the build). It is rebuilt only after a
//   change of the vertices (and, with a callback, after a change of zoom, tile size or
//   projection), so pans and zooms never run the trigonometry again;
// - the screen cache holds, per vertex, its pixel relative to the view's top-left corner. It is
//   rebuilt from the world cache when the vertices, the view origin or the view size changed,
//   and skipped for hidden lines and lines out of view.
//
// Every change of the vertices goes through the same bookkeeping: the length, area, centroid and
// encoded-form caches are emptied, PathIndexChange and PathChange record what changed and
// PathModified is set. The path-change processing (run by Update, Draw and UpdateStyle while the
// line is ready and outside a batch) rebuilds the world cache and the bounds and tells the map
// (message 3068) and OnShapePathChange. A batch (BeginUpdate/EndUpdate) is a single flag: the
// first EndUpdate closes it.
//
// Geometry: lengths are great-circle distances on the sphere of radius 6378.137 km (DistanceFrom),
// in km rounded to 3 decimals; positions along the line interpolate latitude and longitude
// linearly within a segment; nearest positions are searched in world pixels at zoom 18 (or in
// screen pixels at the current zoom) within 40000 pixels.
//
// Bad input: vertices with a NaN or out-of-range coordinate are refused (Add answers -1, the bulk
// forms skip nothing and raise "invalid coordinate"); queries on too few vertices answer their
// neutral value; no NaN reaches an integer pixel.
//
// Threads: main thread. Loader threads fill new lines (not yet Ready) under the list's lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/lwSysUtils_hugepages.h"
#include "shapes/ulwNativeShape.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapeLine;

// The map is told that a line's vertices changed.
// The drag of a line's edit handle ended; a line's edit handle was double-clicked (parameter:
// the handle).

// How a line is drawn.
enum TLWLineType : uint8_t { ltStraight, ltBezier, ltDot, ltDotLine };
// The kind of the last change of a line's vertices.
enum TPathChange : uint8_t { pcDelete, pcAdd, pcMove, pcNone };

// One vertex of a line, owned by its line: 64 bytes, its texts held apart and only when it has
// them (TLWText: read as a std::string, assigned any text). The vertices a line takes in bulk
// live side by side in blocks the line allocates for them (TLWPointLineDelete gives them back);
// the others, and those a host makes and hands to Add, are made one by one with new.
class TLWPointLine {
public:
  TLWPointLine() = default;
  TLWPointLine(double ALat, double ALng, double AAlt = kShapeNoAltitude) : FLat(ALat), FLng(ALng), FAlt(AAlt) {}

  double FLat = 0;                 // degrees
  double FLng = 0;                 // degrees
  double FAlt = kShapeNoAltitude;  // metres; -9999 = none
  TDateTime FTime = 0;             // 0 when added by Add, the current time when inserted
  TLWText FManeuver;
  TLWText FText;
  TObject* FItem = nullptr;  // free for the host, not owned
  int32_t FDistance = 0;     // metres from the first vertex, written by TLWShapeLine::Distance

private:
  friend class TLWShapeLine;
  friend struct TLWPointLineDelete;
  // The vertex's place in its block, from 1; 0 for a vertex made alone. A copy is made alone.
  struct TSlot {
    uint16_t Index = 0;
    TSlot() = default;
    TSlot(const TSlot&) noexcept {}
    TSlot& operator=(const TSlot&) noexcept { return *this; }
  };
  TSlot FSlot;

public:
  bool FHide = false;  // no direction arrow at this vertex

  double Lat() const noexcept { return FLat; }
  double Lng() const noexcept { return FLng; }
  double Latitude() const noexcept { return FLat; }
  double Longitude() const noexcept { return FLng; }
  double Alt() const noexcept { return FAlt; }
};

// A vertex as a reader hands it over: position in degrees and altitude in metres
// (kShapeNoAltitude: none).
struct TLWVertex {
  double Lat, Lng, Alt;
};

// How a line frees a vertex: in its block when it was made in bulk, with delete otherwise.
struct TLWPointLineDelete {
  void operator()(TLWPointLine* P) const noexcept;
};
using TLWPointLinePtr = std::unique_ptr<TLWPointLine, TLWPointLineDelete>;
// A line's vertices in order; a long route's list in huge pages.
using TLWPointLines = std::vector<TLWPointLinePtr, THugeArrayAllocator<TLWPointLinePtr>>;

struct TStrokeBrush;  // rendering/lwCanvas.h

// ---- What the line companions need of the web services ------------------------------------------
class TLWGeoResult;        // services/ulwgeoLocalise.h
class TLWThreadDataRoute;  // routing/ulwRoutePath.h
// A reverse-geocoding answer for a shape: the result (owned by the front), whether it answers the
// request asked, and its display name.
using TOnLocationDone = std::function<void(TLWGeoResult* Result, bool Valid, const std::string& DisplayName)>;
// The geocoding front as lines see it: the web-service front derives from it and the manager
// holds it (TLWShapesGroup::FGeoLocalise).
class TLWGeoLocaliseFront {
public:
  virtual ~TLWGeoLocaliseFront() = default;
  // Query: latitude and longitude of each point in turn, all separated by ","; the answer: the
  // elevations in metres separated by ",", one per point; empty when none could be had. Called
  // on the manager's REST worker: it must be safe to call from there.
  virtual std::string Altitudes(const std::string& Query) = 0;
  // Free-text address search: the position of the first result; false when nothing is found.
  // OnlyLocal: only the front's disk cache and archive are consulted. Called on the routing
  // worker: it must be safe to call from there.
  virtual bool OpenStreetMapSearch(const std::string& /*Address*/, bool /*OnlyLocal*/, double& /*Latitude*/,
                                   double& /*Longitude*/) {
    return false;
  }
  // The elevation of one point in metres; -9999 when none comes back. Blocking.
  virtual double Altitude(double /*Latitude*/, double /*Longitude*/) { return kShapeNoAltitude; }
  // The address of a point by reverse geocoding; empty when none comes back. Blocking.
  virtual std::string OpenStreetMapReverse(double /*Latitude*/, double /*Longitude*/, bool /*OnlyLocal*/) {
    return {};
  }
  // Reverse geocoding of Query ("lat=...&lon=...") for the requester Key: Done runs on the main
  // thread with the answer (at once when Key already has one). Nothing without a server.
  virtual void LocationReverse(TObject* /*Sender*/, const std::string& /*Key*/, const std::string& /*Query*/,
                               TOnLocationDone /*Done*/) {}
  // The requester Key is going: its answer is dropped and Done is never called for it.
  virtual void ForgetLocation(const std::string& /*Key*/) {}
  // The folder of the front's disk caches (no trailing separator); empty when none is set.
  virtual std::string LocalCache() const { return {}; }
  // Decimals of the coordinates written into requests.
  virtual int32_t DecimalPrecision() const { return 5; }
  // Where routing answers are cached on disk (a folder per engine inside it); empty: no cache.
  virtual std::string CacheFolder() const { return {}; }
  // Days a cached answer is used before it is asked for again.
  virtual double MaxDayInCache() const { return 30; }
  // Route requests ask the engine to optimise the order of the way points.
  virtual bool OptimizeRoute() const { return false; }
  // Requests go over secure connections.
  virtual bool SSL() const { return true; }
  // Asks for the traffic incidents of the box; the answer comes back later as map-data text
  // (the front's own event). Nothing by default.
  virtual void TrafficArea(double /*dLatSW*/, double /*dLngSW*/, double /*dLatNE*/, double /*dLngNE*/) {}
  // Snaps the point onto the road of the current route; false (position unchanged) when it
  // cannot.
  virtual bool AlignLatLngToRoute(double& /*Latitude*/, double& /*Longitude*/) { return false; }
  // Hands a routing request to the front's MapQuest directions service, which reads the
  // request's Url text, fills its route path, DirectionsResults, Valid and Error, and calls its
  // OnTerminate: on the main thread later for an asynchronous request, before returning for a
  // synchronous one. False (nothing done) when the front has no such service.
  virtual bool MapQuestDirections(TLWThreadDataRoute* /*Route*/) { return false; }
  // The request is going: the directions service drops it, waiting or running, and never
  // touches it again.
  virtual void ForgetMapQuestDirections(const TLWThreadDataRoute* /*Route*/) {}
};

// One point of a computed route.
struct TLWRoutePoint {
  double Latitude = 0, Longitude = 0;
  double Altitude = kShapeNoAltitude;  // metres; -9999: none
  std::string Instructions;            // may hold HTML
  int32_t Distance = 0;                // metres from the start
};

// A computed route as a line reads it: the route classes of the web services derive from it.
class TLWRoutePathSource {
public:
  virtual ~TLWRoutePathSource() = default;
  virtual int32_t count() const = 0;
  // False outside 0..count-1.
  virtual bool getPoint(int32_t index, TLWRoutePoint& Point) const = 0;
  // Travel time in seconds.
  virtual int32_t Duration() const = 0;
};

// A handle of vertex IndexPoint moves to (NewLat, NewLng); cancel keeps the vertex.
using TOnDragLine =
    std::function<void(TLWShape* sender, int32_t IndexPoint, double NewLat, double NewLng, bool& cancel)>;
// The host makes the companion marker of vertex index (left nil: the line makes its own).
using TOnCreateShapeLinePoint = std::function<void(TObject* sender, TLWShapes* Group, TLWShape*& ShapeLinePoint,
                                                   double Lat, double Lng, int32_t index)>;

// Raised by the operations that take flat coordinate arrays or dash patterns.
class EIncompleteData : public Exception {
public:
  EIncompleteData() : Exception("incomplete data") {}
};

// A running weather job of a line (services/ulwOpenWeather_route.h): the line holds it while it
// runs and cancels it when the line goes, so that nothing of the job reaches a freed line.
class TLWLineWeatherJob {
public:
  virtual ~TLWLineWeatherJob() = default;
  // Nothing more reaches the line; the job's thread ends after its current request.
  virtual void Cancel() = 0;
};
struct TOpenWeatherData;  // services/ulwOpenWeather.h

class TLWShapeLine : public TLWShape {
public:
  static constexpr TLWShapeKind ShapeKind = skLine;
  TLWShapeKinds Kinds() const noexcept override { return {skLine}; }
  // ---- Copies (shapes/ulwNativeShape_copy.cpp)
  TLWShapeLine* CopyToGroup(TLWShapes* group) override;
  TLWShapeLine* CopyToGroupAndRemove(TLWShapes* group) override;

  // A line of the list AOwner: colour $FFCD5C5C, hover colour $FF44CA55, weight 2 pixels, solid,
  // straight, 100 % drawn, encoded precision 5; draw-key class 2.
  explicit TLWShapeLine(TLWShapeList* AOwner);
  ~TLWShapeLine() override;

  // ---- Vertices ---------------------------------------------------------------------------
  int32_t Count() const noexcept { return static_cast<int32_t>(FPoints.size()); }
  // ERangeError outside 0..Count-1.
  TLWPointLine* Path(int32_t index) const;
  TLWPointLine* value(int32_t index) const { return Path(index); }

  // Appends a vertex (time 0); pcAdd at its index. Answers the index, or -1 when a coordinate is
  // not a number or out of range (latitude beyond +/-90, longitude beyond +/-180).
  int32_t Add(double Lat, double Lng, double Alt = kShapeNoAltitude);
  // Appends the vertex object, which the line owns from then on. -1 (and the object stays the
  // caller's) for nil, for an object already in the line and for an invalid coordinate.
  int32_t Add(TLWPointLine* P);
  // Appends (lat, lng) pairs with altitude -9999 inside a batch. EIncompleteData for an odd
  // count, EArgumentException for an invalid coordinate; in both cases before anything changes.
  // Answers Count - 1.
  int32_t Add(const std::vector<double>& Values);
  // Appends the latitude and longitude of every vertex of line (altitude -9999); -1 for nil.
  int32_t Add(const TLWShapeLine* line);
  // Appends Points vertices (altitude -9999) inside a batch, as Add(Values) does, their (lat, lng)
  // pairs asked of Fill a few at a time (Fill(Pairs, N) writes N pairs): for a reader that
  // decodes its points straight into the line, without a list of them all. EArgumentException
  // for an invalid coordinate, and an exception of Fill, leave the line as it was. Answers
  // Count - 1.
  int32_t AddPairs(size_t Points, const std::function<void(double* Pairs, size_t N)>& Fill);
  // The line's vertices replaced by Points vertices from Fill, as Clear and then AddPairs would,
  // in one pass over Fill: the new vertices are made while the old ones still stand, so that an
  // invalid coordinate or an exception of Fill leaves the line as it was. Answers Count - 1.
  // With OldTexts, the texts the old vertices held (FText, FManeuver, those not empty) are
  // moved to its end once the new vertices are all in, instead of freed: a reader that reads
  // route after route writes the next one's texts into their buffers.
  int32_t ReplacePairs(size_t Points, const std::function<void(double* Pairs, size_t N)>& Fill,
                       std::vector<std::string>* OldTexts = nullptr);
  // Appends Count vertices with their altitudes, as Add(Lat, Lng, Alt) of each in turn would (a
  // vertex whose coordinate is not a number or out of range is left out; pcAdd at the last
  // index), the vertices made together in blocks. Answers the index of the last vertex added, -1
  // when none was.
  int32_t AddVertices(const TLWVertex* Vertices, size_t Count);
  // Inserts a vertex before index with the current time; EListError outside 0..Count.
  void Insert(int32_t index, double Lat, double Lng, double Alt = kShapeNoAltitude);
  // Changes a vertex; an index outside 0..Count-1 or an invalid coordinate does nothing.
  void setPoint(int32_t index, double Lat, double Lng, double Alt = kShapeNoAltitude);
  // Frees and removes the vertex; EListError outside 0..Count-1.
  void Delete(int32_t index);
  // Frees every vertex; both caches emptied.
  void Clear();
  // The vertices from (lat, lng) pairs, closed by the first pair once more; fewer than two
  // pairs (or an invalid coordinate) do nothing.
  void SetPath(const std::vector<double>& Values);
  // First vertex at or after index with a text, -1 when none.
  int32_t NextIndexInstruction(int32_t index) const;
  // A batch of changes: Update does nothing until EndUpdate (a flag, not a counter). BeginUpdate
  // switches a shown weather off; EndUpdate shows it again (a new job) when the line is ready.
  void BeginUpdate();
  void EndUpdate();
  bool isBeginUpdate() const noexcept { return FBeginUpdate; }

  // ---- Geometry queries (km rounded to 3 decimals) ------------------------------------------
  // Length; writes each vertex's Distance (metres from the first vertex).
  double Distance();
  // The same length without writing the vertices' distances: after a move of one vertex
  // (setPoint, a dragged handle) it follows from the two segments about the vertex, without a
  // walk of the whole line.
  double Length();
  double DistanceToIndexPoint(int32_t idxPoint) const;
  double DistanceBetweenIndexPoint(int32_t idxA, int32_t idxB) const;
  // Along the line between the nearest positions of A and B; 0 when either finds no segment.
  double DistanceBetween(double ALat, double ALng, double BLat, double BLng);
  double DistanceToPoint(double ALat, double ALng);
  // Position lMeter metres from the start (see the definition for the end rules).
  bool getLatLngFromMeter(bool SensStartEnd, int32_t lMeter, double& dLatitude, double& dLongitude,
                          int32_t& idPoint, int32_t& Heading, bool& bEnd);
  // Index of the nearest segment (world pixels at zoom 18, within 40000 pixels) and the nearest
  // position on it; -1 with the point unchanged when none.
  virtual int32_t IndexAndPositionOfNearestPointTo(double LatPt, double LngPt, double& nrLatPt, double& nrLngPt);
  // Nearest position and its distance in metres (2 decimals), -1 when none: in screen pixels at
  // the current zoom, and in world pixels at zoom 18.
  virtual double PositionAndDistanceOfNearestPointTo(double LatPt, double LngPt, double& nrLatPt, double& nrLngPt);
  virtual double HDPositionAndDistanceOfNearestPointTo(double LatPt, double LngPt, double& nrLatPt, double& nrLngPt);
  double GetDistanceMeterPointToSegment(double prLatPt, double prLngPt, int32_t IndexSegment);
  // The point lies inside the bounds (edges included).
  bool isInBox(double Lat, double Lng) const;

  // ---- Whole-line operations ------------------------------------------------------------------
  void Slice(int32_t StartIndex, int32_t EndIndex, TLWShapeLine* Line);
  TLWShapeLine* Slice(int32_t StartIndex, int32_t EndIndex, std::string_view GroupName);
  void Slice(double StartKm, double EndKm, TLWShapeLine* Line);
  TLWShapeLine* Slice(double StartKm, double EndKm, std::string_view GroupName);
  void Slice(double ALat, double ALng, double BLat, double BLng, TLWShapeLine* Line);
  TLWShapeLine* Slice(double ALat, double ALng, double BLat, double BLng, std::string_view GroupName);
  void Slice(uint32_t SegmentLengthMeters, TLWShapeLine* Line);
  void Reverse();
  // Moves every vertex by the difference between (dLat, dLng) and the line's position (the centre
  // of its bounds); altitudes are kept.
  void SetPosition(double dLat, double dLng) override;
  // Turns every vertex about the line's position by the angle.
  void setAngle(int32_t Value) override;
  // Marks the list's bounds stale and posts 3029 with the line.
  void fitBounds();
  // Encoded-polyline form at EncodePrecision decimals.
  std::string EncodeGeometry();
  // Replaces the vertices by the decoded text. A text cut in the middle of a number, or holding
  // a character outside the code's alphabet, raises EArgumentException and leaves the line as it
  // was.
  void DecodeGeometry(std::string_view Value);
  std::string Encoded() { return EncodeGeometry(); }
  void setEncoded(std::string_view Value) { DecodeGeometry(Value); }
  uint8_t EncodePrecision() const noexcept { return FEncodePrecision; }
  // 0..9 (larger values are clamped).
  void setEncodePrecision(uint8_t Value);
  // Leaves the line unchanged.
  void Simplify(double /*Tolerance*/) {}

  // ---- Style ------------------------------------------------------------------------------
  int32_t Weight() const noexcept { return FWeight; }
  virtual void setWeight(int32_t Value);
  bool MeterWeight() const noexcept { return FMeterWeight; }
  void setMeterWeight(bool Value);
  int32_t MeterPixelWeight() const noexcept { return FMeterPixelWeight; }
  int32_t MeterPixelBorder() const noexcept { return FMeterPixelBorder; }
  TPenStyle PenStyle() const noexcept { return FPenStyle; }
  void setPenStyle(TPenStyle Value);
  const TDashStyle& DashStyle() const noexcept { return FDashStyle; }
  // EIncompleteData for an odd count of two or more values.
  void setCustomDash(const TDashStyle& Dash);
  TLWLineType LineType() const noexcept { return FLineType; }
  void setLineType(TLWLineType Value);
  virtual void setBorderColor(TAlphaColor Value);
  virtual void setBorderSize(int32_t Value);
  void setHoverBorder(TAlphaColor Value);
  int32_t VisiblePercentage() const noexcept { return FVisiblePercentage; }
  void setVisiblePercentage(int32_t Value);
  double AccuracyDraw() const noexcept { return FAccuracyDraw; }
  void setAccuracyDraw(double Value);
  int32_t AccuracyScaleZoom() const noexcept { return FAccuracyScaleZoom; }
  void setAccuracyScaleZoom(int32_t Value);
  int32_t MinPointForUseDouglasPeucker() const noexcept { return FMinPointForUseDouglasPeucker; }
  void setMinPointForUseDouglasPeucker(int32_t Value) noexcept { FMinPointForUseDouglasPeucker = Value; }
  int32_t MaxPointForUseDouglasPeucker() const noexcept { return FMaxPointForUseDouglasPeucker; }
  void setMaxPointForUseDouglasPeucker(int32_t Value) noexcept { FMaxPointForUseDouglasPeucker = Value; }
  bool ShowText() const noexcept { return FShowText; }
  bool ShowDirection() const noexcept { return FShowDirection; }
  int32_t Duration() const noexcept { return FDuration; }
  void setDuration(int32_t Value) noexcept { FDuration = Value; }

  // ---- State read by the map and the companions ---------------------------------------------
  TPoint LastDrawPoint() const noexcept { return FLastDrawPoint; }
  int32_t HoverPoint() const noexcept { return FHOverSeg; }
  void setHoverPoint(int32_t Value) noexcept { FHOverSeg = Value; }
  int32_t PathIndexChange() const noexcept { return FPathIndexChange; }
  TPathChange PathChange() const noexcept { return FPathChange; }
  void setPathChange(TPathChange Value) noexcept { FPathChange = Value; }
  bool PathModified() const noexcept { return FPathModified; }
  // The screen cache (pixels relative to the view's top-left corner).
  const std::vector<TPoint>& XYPoints() const noexcept { return FXYPoints; }

  // ---- Shape overrides --------------------------------------------------------------------------
  void setVisible(bool Value) override;
  void CheckStyleUpdate() override;
  void UpdateStyle() override;
  void SaveState() override;
  void RestoreState() override;
  void Update() override;
  void Draw() override;
  // Segments stroked by the last Draw, over all its strokes (the border and the line).
  int32_t StrokedSegments() const noexcept { return FStrokedSegments; }
  bool ShowOnMap(bool isMoving) override;
  bool isInArea(double SWALat, double SWALng, double NEALat, double NEALng) override;
  bool isMinimalSize() override;
  void getBounds() override;
  bool IsHover(int32_t iX, int32_t iY) override;
  // ---- Exchange formats (shapes/ulwNativeShape_export.cpp)
  // Empty for a hidden line or one without vertices. GPX: a track; KML: a placemark referring to
  // the list's style of its colour and weight; GeoJSON and WKT: a line string, empty below two
  // vertices.
  std::string getToGpx() override;
  std::string getToKml() override;
  std::string getToGeoJSON() override;
  std::string getToWkt() override;
  // Rebuilds the world cache when the vertices changed; always true.
  virtual bool UpdateWorldXYPoints();
  // Rebuilds the screen cache when the vertices, the view origin or the view size changed.
  virtual void UpdateXYPoints();

  // The vertices changed and were processed (after 3068).
  TLWEvent<TNotifyEvent> OnShapePathChange;

  // ---- Companions: vertex texts, edit handles, direction arrows, altitudes, slopes, routes ----
  // Altitudes of the vertices up to Total are in; cancel stops the requests.
  using TOnGetAltitude = std::function<void(TLWShapeLine* sender, int32_t Total, bool& cancel)>;
  // Groups of the manager made by name on first use, never serialised:
  // - the companion group (FNameShapes: the group's name + "_line_" + Id, polygons "_gone_"):
  //   the vertex texts, the edit handles and the route texts;
  // - the arrow group ("_direc_" + FNameShapes): one arrow per shown vertex.
  // Both are looked up by name on every use, so a group the manager removed is never used
  // through a stale pointer, and both are emptied when the line goes.
  TLWShapes* getShapes();
  TLWShapes* Shapes() { return getShapes(); }
  TLWShapes* getDirectionShapes();
  TLWShapes* DirectionShapes() { return getDirectionShapes(); }
  // Made at its first use (most lines never have a companion group).
  const std::string& NameShapes() const;
  // ShowText shows the companion group and rebuilds it.
  void setShowText(bool Value);
  // Rebuilds the companion markers: one per vertex that has a text, every vertex in edit mode or
  // with a dotted line type. Nothing while VisiblePercentage < 100.
  void UpdateShapeText();
  // Shows the direction arrows (refused in edit mode) or hides and empties them.
  void setShowDirection(bool Value);
  // Edit mode: refused when unchanged, in a group that is not editable or of z-index -120, or
  // while the weather is shown; the line is straight while edited and takes its previous type back after.
  void setEditable(bool Value) override;
  void setColor(TAlphaColor Value) override;
  void setHoverColor(TAlphaColor Value) override;
  // The handlers the edit handles are bound to (sender: the handle's list or the handle).
  void DragEdit(TObject* sender, TLWShape* handle, bool& cancel);
  void DragEnd(TObject* sender);
  // The handle of a vertex pressed (the map calls it at the press, before any move): a long line
  // starts making what a drag of that vertex draws from (shapes/ulwNativeShape_line_drag.cpp).
  void PressEdit(const TLWShape* handle);
  void DblClickEdit(TObject* sender, TLWShape* handle);
  void ClickEdit(TObject* sender, TLWShape* handle);
  // Fetches the missing altitudes on the manager's REST worker and then calls Notify(line) on the
  // main thread. Nothing is asked without a geocoding front, without vertices, or when the first
  // and last vertices have an altitude. The answers are applied on the main thread, and only to
  // vertices that are still where they were asked for.
  void getAltitudes(TNotifyEvent Notify);
  // The same requests run here, on the calling thread; Event reports progress and may cancel.
  void getAltitudes(const TOnGetAltitude& Event);
  // Fetches the altitudes, then colours the line by slope: one stretch (a slice of the line in
  // GroupSlopeColors, nil: the companion group) per run of segments in the same range of the
  // manager's slope table. The line is not Ready meanwhile. Notify(line) at the end.
  void getSlopeColors(TNotifyEvent Notify, TLWShapes* GroupSlopeColors = nullptr);
  // Fills the line from a computed route (nil: the line is only cleared).
  void setRoutePath(const TLWRoutePathSource* route);
  int32_t WaitBeforeAltitudesRequest() const noexcept { return extrasOrDefault().WaitBeforeAltitudesRequest; }
  void setWaitBeforeAltitudesRequest(int32_t Value) { extras().WaitBeforeAltitudesRequest = Value; }
  int32_t MaxAltitudesRequest() const noexcept { return extrasOrDefault().MaxAltitudesRequest; }
  // At least 1.
  void setMaxAltitudesRequest(int32_t Value) { extras().MaxAltitudesRequest = Value < 1 ? 1 : Value; }
  // One altitude request (shared by the line and the REST worker).
  struct TAltitudeJob;
  // Altitude requests of this line still running.
  int32_t AltitudeJobs() const noexcept { return static_cast<int32_t>(extrasOrDefault().AltitudeJobs.size()); }
  // Index of the weather forecast shown along the line, 0..39.
  int32_t WeatherDateIndex() const noexcept { return extrasOrDefault().WeatherDateIndex; }
  void setWeatherDateIndex(int32_t Value) { extras().WeatherDateIndex = std::clamp(Value, 0, 39); }
  double KmDistanceBetweenWeatherStations() const noexcept { return extrasOrDefault().KmDistanceBetweenWeatherStations; }
  void setKmDistanceBetweenWeatherStations(double Value) { extras().KmDistanceBetweenWeatherStations = Value; }
  // Altitude requests are cancelled, the companion and arrow groups emptied; then the base.
  void BeforeDestruction() override;

  // The events hold one pointer each (TLWEvent): most lines never set one. Read one into a
  // std::function with function().
  TLWEvent<TOnDragLine> OnDragEdit;
  TLWEvent<TOnDragLine> OnDragEnd;
  TLWEvent<TOnDragLine> OnDblClickEditLine;
  TLWEvent<TOnCreateShapeLinePoint> OnCreateShapeLinePoint;
  // ---- Weather along the line (the job: services/ulwOpenWeather_route.cpp)
  // The weather group ("<companion group>-weather") exists, is visible and holds a marker.
  bool getShowWeather();
  bool ShowWeather() { return getShowWeather(); }
  // Nothing while a weather job of this line runs, nor for false without a weather group. True:
  // the weather group (z-index of the line's group + 10) is emptied and shown and a job started
  // with the manager's weather client, WeatherDateIndex and KmDistanceBetweenWeatherStations;
  // when it ends, OnWeatherComplete(line). False: the weather group is emptied and hidden.
  void setShowWeather(bool Value);
  // A weather job of this line runs.
  bool isWeatherRunning() const noexcept { return FThreadWeatherRoute != nullptr; }
  // Markers in the weather group; 0 without it.
  int32_t WeatherStationCount();
  // The weather record of marker index of the weather group; an empty record outside
  // 0..WeatherStationCount-1 or for a marker without one.
  TOpenWeatherData getWeatherData(int32_t index);
  // Called by the job when it ends (main thread): forgets it, raises OnWeatherComplete.
  void doWeatherComplete();
  TLWEvent<TNotifyEvent> OnWeatherComplete;
  // ---- Text record
  // The record: a record of its own (not the base fields): look, flags, texts and the vertices.
protected:
  void writeRecord(std::string& Out, const TLWRecordIndex& RecordOf) override;
  void readRecord(TLWRecordReader& Reader) override;
private:
  friend class TLWShapesGroup;  // a secondary view draws the line in its own world state
  friend class TLWShapes;       // the group runs the path-change processing and rebuilds arrows

protected:
  TLWShapeLine(TLWShapeList* AOwner, std::string AClassName);
  // The bookkeeping of every change of the vertices.
  void pathChanged(int32_t index, TPathChange change);
  // Caches refreshed, bounds recomputed, the map and OnShapePathChange told.
  void doPathChange();
  // Metres-per-pixel widths from Weight and BorderSize.
  void updateMeterPixels();
  // Dash pattern from the pen style and the weight.
  void rebuildDash();
  // Inside a batch of the line and of its group.
  void inBatch(const std::function<void()>& fn);
  // The handler of an event, copied for the call: a handler may set the event it was called
  // through (a handler that ends its own use), which frees the one the event held.
  template <class Fn>
  static Fn called(const TLWEvent<Fn>& Event) {
    return Event.function();
  }
  // Appends without bookkeeping.
  void appendRaw(double Lat, double Lng, double Alt);
  // Appends Pairs vertices (latitude, longitude; no altitude) from Values, made together in
  // blocks, without bookkeeping.
  void appendPairs(const double* Values, size_t Pairs);
  // Appends Count vertices made together in blocks, each from Make(i) (latitude, longitude and
  // altitude of the i-th), without bookkeeping.
  template <typename F>
  void appendBlocks(size_t Count, F&& Make);
  // Appends Points vertices from Fill (AddPairs); when it raises, the vertices appended so far
  // are taken away again. Without bookkeeping.
  void appendFilled(size_t Points, const std::function<void(double* Pairs, size_t N)>& Fill);
  // Clear's work on the first N vertices (all of them for Clear): they go (their texts to
  // OldTexts when given, ReplacePairs), and the line is marked changed as a whole.
  void clearFirst(size_t N, std::vector<std::string>* OldTexts = nullptr);
  // Frees the vertices of N pointers from First (those not null), which are left null; their
  // texts to OldTexts when given.
  static void freeVertices(TLWPointLinePtr* First, size_t N, std::vector<std::string>* OldTexts) noexcept;
  // The bookkeeping after vertices were appended (in a batch): projections dropped, the path
  // marked changed, the vertices' texts brought up to date.
  void pointsAdded();
  // Bounds from the vertices.
  void boundsFromVertices();
  // Nearest segment search in pixels of world state w (hd: a temporary state at zoom 18).
  int32_t nearestScan(bool hd, bool screen, double LatPt, double LngPt, double& nrLatPt, double& nrLngPt,
                      double& bestPixels);
  // The nearest-position searches test the closing side (polygons).
  virtual bool closedRing() const { return false; }
  // Fills Line with the part between two positions on this line.
  void sliceBetween(double ALat, double ALng, int32_t a, double BLat, double BLng, int32_t b, TLWShapeLine* Line);
  TLWShapeLine* newLineIn(std::string_view GroupName);
  bool forceBoundsOfManager() const;
  // The bounds meet the view's bounds (edges included).
  bool boundsInView() const;
  // The world state's display scale (1 while unset).
  double displayScale() const;
  // The pixel width of the stroke.
  int32_t strokeWidth();

  TLWPointLines FPoints;
  TDashStyle FDashStyle;
  int32_t FWeight = 2;
  uint8_t ZoomWorldXYPoints = 100;
  uint8_t FEncodePrecision = 5;
  int32_t FMeterPixelWeight = 0, FMeterPixelBorder = 0;
  bool FMeterWeight = false;
  bool FPrevShowText = false;
  bool FBeginUpdate = false;
  bool FPathModified = false;
  bool FShowDirection = false, FShowText = false;
  bool FBoundsStale = true;
  bool FWorldStale = true;   // the vertices changed since the world cache was built
  // Only vertex FWorldMoved changed since the world cache was built (-1: none or several).
  int32_t FWorldMoved = -1;
  // setPoint moved one vertex and brought the length (FDistance) along: the path change that
  // follows keeps it. The vertices' distances from the start wait for the next Distance().
  bool FLengthKept = false;
  bool FVertexDistancesStale = false;
  bool FScreenStale = true;  // the world cache changed since the screen cache was built
  int32_t FVisiblePercentage = 100;
  int64_t LeftWorld = 0, TopWorld = 0;
  int32_t WidthWorld = 0, HeightWorld = 0;
  int32_t MaxWorldXYPoints = 0;
  int32_t MaxDrawPoints = -1;
  int32_t FDrawPoints = -1;
  int32_t FHOverSeg = -1;
  int32_t FPathIndexChange = -1;
  TPathChange FPathChange = pcNone;
  int32_t FMinPointForUseDouglasPeucker = 500, FMaxPointForUseDouglasPeucker = 250000;
  int32_t FAccuracyScaleZoom = 1;
  int32_t FDuration = 0;
  double FAccuracyDraw = 1.0;
  double FDistance = 0;
  double FArea = 0;
  TLatLng FCentroid{kShapeNotPlaced, kShapeNotPlaced};
  TPenStyle FPenStyle = psSolid;
  TLWLineType FPrevLineType = ltStraight, FLineType = ltStraight;
  std::vector<TDPoint> World01Points;
  std::vector<TPoint> FXYPoints;
  float TileWorldXYPoints = 0;
  TPoint FLastDrawPoint{0, 0};
  mutable std::string FNameShapes;  // NameShapes(), empty until it is first asked for
  // Probes: how many times each cache was rebuilt.
  uint32_t FWorldCacheBuilds = 0, FScreenCacheBuilds = 0;

  // ---- Companions
  // Rebuilds the arrows: now, or on the next turn when a draw pass is running.
  void rebuildDirection();
  void buildDirection();
  // Sends a job to the REST worker; Done runs on the main thread while the line exists.
  void queueAltitudes(std::function<void()> Done);
  // The slope stretches from the vertices' altitudes.
  void colourBySlope(TLWShapes* GroupSlopeColors);
  // A companion group of this line, made not serialised.
  TLWShapes* companionGroup(const std::string& Name);
  // Starts the weather job (services/ulwOpenWeather_route.cpp).
  void startWeatherJob(TLWShapes* WeatherGroup);
  // The weather group, nil when it was never made.
  TLWShapes* weatherGroup(bool Create);
  std::shared_ptr<TLWLineWeatherJob> FThreadWeatherRoute;  // the running weather job
  bool FStateShowWeather = false;  // the weather shown when BeginUpdate switched it off
  bool FWeatherGroupMade = false;  // the weather group was made once
  // A companion or arrow group was made once (it may exist still): a line that never made one
  // looks up neither by name when it goes, nor when its texts are read.
  bool FCompanionsMade = false;
  // The vertex texts of a line just read from its text record, in its companion group: a marker
  // per vertex that has a text; when there are several, the texts of the first and the last
  // vertex are round 16 x 16 points instead. Not clickable; the group shows as ShowText says.
  // In edit mode the handles are rebuilt instead.
  void showReadTexts();
  // Calls of this line waiting on the main thread (arrow rebuilds, altitude progress): made by
  // the first such call, as most lines never post one.
  std::unique_ptr<TDispatchToken> FToken;
  TDispatchToken* dispatchToken() {
    if (!FToken) FToken = std::make_unique<TDispatchToken>();
    return FToken.get();
  }
  bool FDirectionPending = false;
  bool FShapeTextPending = false;
  int32_t FInHandleEvent = 0;  // events of edit handles running
  bool FDestroying = false;
  // What few lines use, made at its first use: most lines of a large file never need it.
  struct TLineExtras {
    std::string EncodedString;      // the encoded form's cache
    uint8_t EncodedPrecision = 5;   // the precision of EncodedString
    bool SavedLine = false;         // the look SaveState saved beyond the base's
    bool SavedMeterWeight = false;
    TPenStyle SavedPenStyle = psSolid;
    TDashStyle SavedDash;
    int32_t WaitBeforeAltitudesRequest = 250;
    int32_t MaxAltitudesRequest = 50;
    int32_t WeatherDateIndex = 0;
    // Where the vertex under a drag was before the drag (a cancelled drag end puts it back).
    int32_t DragIndex = -1;
    double DragLat = 0, DragLng = 0;
    double KmDistanceBetweenWeatherStations = 25.0;
    uint64_t AltitudeSerial = 0;
    std::vector<std::shared_ptr<TAltitudeJob>> AltitudeJobs;
  };
  std::unique_ptr<TLineExtras> FExtras;
  TLineExtras& extras() {
    if (!FExtras) FExtras = std::make_unique<TLineExtras>();
    return *FExtras;
  }
  const TLineExtras& extrasOrDefault() const noexcept {
    static const TLineExtras kDefault;
    return FExtras ? *FExtras : kDefault;
  }
  // While a vertex of a long opaque line is dragged, or its handle pressed: the pictures of what
  // does not move (shapes/ulwNativeShape_line_drag.cpp).
  struct TDragPictures;
  struct TDragPicturesDelete {
    void operator()(TDragPictures* P) const noexcept;
  };
  std::unique_ptr<TDragPictures, TDragPicturesDelete> FDragPictures;
  int32_t FStrokedSegments = 0;
  // The look of the two strokes of Draw: the border's colour (kNoShapeColor: none) and width, the
  // line's colour and width.
  struct TDrawLook {
    TAlphaColor Border = 0, Color = 0;
    int32_t BorderWidth = 0, Width = 0;
  };
  TDrawLook drawLook();
  // The pens of Look as the canvas resolves them (a pen style into a dash), Canvas left styled
  // with the line's; the caller saves and restores the canvas.
  void drawPens(TLWCanvas& Canvas, const TDrawLook& Look, TStrokeBrush& BorderPen, TStrokeBrush& LinePen);
  // Draws the border (BorderPen, when its colour is not 0) and the line (LinePen) from the
  // pictures, stroking only the segments about the dragged vertex; false (nothing drawn) when the
  // line is not dragged or does not qualify: the pictures are let go, but for those made at the
  // press of a handle that is still held.
  bool drawDragged(TLWCanvas& Canvas, const TStrokeBrush& BorderPen, const TStrokeBrush& LinePen);
  // The vertex of the handle, -1 when the handle's tag is no vertex.
  int32_t handleIndex(const TLWShape* handle) const;
  // Cancels the altitude requests: their answers are dropped.
  void cancelAltitudes();
};

// Track lines of markers and points of interest: a line of the shape's group that records the
// positions of the shape it follows. Slot is the shape's own reference to its line; positions
// carry no altitude (kShapeNoAltitude).
// - TrackLineActive: the slot holds a line that is still in the shape's group.
// - TrackLineOf: the active line, or a new one made in the group, coloured Color and starting at
//   the shape's position.
// - SetTrackLineOf: the same line changes nothing; otherwise the active line is removed from its
//   group, and Value (when a line) is emptied and restarts at the shape's position.
// - AppendToTrackLine: adds (Lat, Lng) to the active line.
bool TrackLineActive(const TLWShape& Owner, const TLWShape* Slot);
TLWShape* TrackLineOf(TLWShape& Owner, TLWShape*& Slot, uint32_t Color);
void SetTrackLineOf(TLWShape& Owner, TLWShape*& Slot, TLWShape* Value);
void AppendToTrackLine(const TLWShape& Owner, TLWShape* Slot, double Lat, double Lng);

}  // namespace orvane
ORVANE_PUBLIC_END
