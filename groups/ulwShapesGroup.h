// Shape groups: TLWShapes, one named group of shapes of a map, and TLWShapesGroup, the map's shape
// manager, which hands groups out by name, recycles removed ones and keeps the z-ordered list of
// the groups to draw. These are the group classes of the native-shape unit (ulwNativeShape); the
// shape classes of that unit live in shapes/.
//
// Ownership: the manager owns its groups (the name-keyed list and the recycled groups) and frees
// them when it is freed; a group keeps plain back-pointers to its manager, the map control and
// the world state. The map control owns the manager.
//
// Threads: the manager and its groups live on the main thread. Loader threads may call getShapes,
// isExistsShapes and RemoveShapes, which take the manager's lock and then the lock of its group
// list (always in that order); Lock/UnLock hand the manager's lock (re-entrant) to a caller. A
// shape list's lock comes after both and the style sheet's after it (see TLWShapeList); a
// group's draw-list lock and the KML style registry's lock come last and call nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_timer.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwPropertyValue_slope.h"
#include "groups/ulwShapesGroup_clusters.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_vcl.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapeLine;  // shapes/ulwNativeShape_line.h
class TLWShapeInfoWindow;  // shapes/ulwNativeShape_infowindow.h
class TLWRoutePathSource;  // shapes/ulwNativeShape_line.h

class TOrvaneControl;          // control/ulwOrvaneControl.h
class TLWCanvas;               // rendering/ulwGraphics.h
class TGeoJSONGeometryParser;  // the streaming GeoJSON reader bound to a group
class TlwCSV;  // shapes/ulwNativeShape_csv.h
class TThreadShapes;         // shapes/ulwNativeShape_loaders.h
class TThreadShapesgeoJson;  // shapes/ulwNativeShape_loaders.h
class TThreadShapesWKT;      // shapes/ulwNativeShape_loaders.h
class TStream;
class TPropertyValue;          // groups/ulwPropertyValue.h
class TLWCartoStyles;          // groups/ulwCartoStyles.h
class TLWShapesGroup;
class TLWMapTextSections;      // formats/ulwMapFile_data.h
class TLWTextSink;             // formats/ulwMapFile.h
class TThreadGraphicPool;      // tiles/ulwThreadGraphics_rest.h
class TThreadRest;             // tiles/ulwThreadGraphics_rest.h
class TOSMFile;               // osm/ulwOSM.h
class TStream;                // platform/lwStreams.h
class TRestData;               // tiles/ulwThreadGraphics_rest.h
class TLWImageList;            // shapes/ulwNativeShape_marker.h
class TLWGeoLocaliseFront;     // shapes/ulwNativeShape_line.h
class TLWSVGDataManager;       // groups/ulwShapesGroup_svg.h
class TEditShapePOI;           // groups/ulwShapesGroup_editpoi.h
class TLWMapZip;               // tiles/ulwMapZip.h
class TLWThreadDataRoute;      // routing/ulwRoutePath.h
struct TRouteJob;              // groups/ulwShapesGroup_routing.cpp
class TThreadLWDirection;      // groups/ulwShapesGroup_routing.cpp
class TLWOpenWeather;          // services/ulwOpenWeather.h
class TStringStream;           // platform/lwStreams.h

// The manager's immediate notification to the map: a message code and its parameter.
using TOnNotify = std::function<void(uint32_t MsgConst, TObject* WParam)>;
// Lets the host veto the selection of a shape.
// A link of an info window without its own link handler was clicked.
using TOnHotSpot = std::function<void(TObject* sender, const std::string& Url)>;
using TOnSelectShape = std::function<void(TObject* sender, TLWShape* shape, bool& cancel)>;
// Lets the map of a secondary view leave out a master's shape it would show (cancel).
using TOnAddShapeToView = std::function<void(TObject* Sender, TLWShape* Shape, bool& Cancel)>;
// Lets the host make the point shape a GeoJSON reader is about to add to Group at (Lat, Lng)
// with the feature's property text: a shape left in JSONPoint is used instead of a new marker.
// Called on the reading thread: a background loader calls it on its worker.
using TOnCreateJSONPoint = std::function<void(TObject* Sender, TLWShapes* Group, TLWShape*& JSONPoint, double Lat,
                                              double Lng, const std::string& Properties)>;
// A text handed to the host (sender: the group).
using TOnLoadText = std::function<void(TObject* Sender, const std::string& Text)>;
// Load progress of the shape lists' text readers: the class name of the shape just read, its
// 1-based record number, the number of records, and the cancel flag that stops the read.
using TOnLoadShapes = std::function<void(TObject* sender, const std::string& ShapeType, int32_t index,
                                         int32_t max, bool& cancel)>;

// ---- Animation attached to a shape ---------------------------------------------------------
// The base of the shape animations. A shape owns its animation (TLWShape::setAnimationShape); an
// animation owns the animation chained to it (Animations), whose step runs after its own.
class TLWAnimationShape : public TObject {
public:
  // Value: the number of steps (0 = endless). The start tick is now; steps 100 ms apart.
  explicit TLWAnimationShape(int64_t Value = 0);
  // Runs FreeAnimation, then frees the chain. Descendants that undo an effect in FreeAnimation
  // call it from their own destructor too.
  ~TLWAnimationShape() override;
  TLWAnimationShape(const TLWAnimationShape&) = delete;
  TLWAnimationShape& operator=(const TLWAnimationShape&) = delete;

  // Extra drawing after the shape: nothing in the base.
  virtual void Draw(TLWCanvas& Canvas, const TRect& Rect, TLWShape* Shape);
  // A marker draws this animation over itself (the busy indicator): it is drawn the full way
  // instead of from a stamp.
  bool DrawsOverMarker() const noexcept { return FDrawsOverMarker; }
  // Whether such an animation is alive in the process: until one is, markers need not read their
  // animation at every frame to ask.
  static bool AnyDrawsOverMarker() noexcept;
  // Stores the shape and, for a shape, runs InitAnimation. Taking the animation off a ready
  // shape (nil) first runs FreeAnimation, so an animation ended by its budget or by the host
  // leaves the shape as it found it; a shape being freed (not ready) is left alone. The chained
  // animations follow, whether they were chained before or after.
  virtual void setShape(TLWShape* Value);
  TLWShape* Shape() const noexcept { return FShape; }
  // Frees the current chain and chains Value on the same shape.
  virtual void setAnimations(std::unique_ptr<TLWAnimationShape> Value);
  TLWAnimationShape* Animations() const noexcept { return FAnimations.get(); }
  // One step: the base runs the chained animation's step.
  virtual void Animation();
  virtual void InitAnimation() {}
  // Undoes the animation's effect: nothing in the base.
  virtual void FreeAnimation() {}

  bool Stop() const noexcept { return FStop; }
  virtual void setStop(bool Value) { FStop = Value; }
  int64_t Timing() const noexcept { return FTiming; }
  void setTiming(int64_t Value) noexcept { FTiming = Value; }
  int64_t MaxAnimation() const noexcept { return FMaxAnimation; }
  void setMaxAnimation(int64_t Value) noexcept { FMaxAnimation = Value; }

  TNotifyEvent OnAnimation;
  TNotifyEvent OnEndAnimation;

  // The time of the step being run (milliseconds of the library clock): the animation pass reads
  // the clock once and every animation it steps, chained ones included, steps at that time.
  // Outside a pass: the clock.
  static int64_t StepNowMs();
  // While one lives (on the thread that made it), StepNowMs answers Now: the pass holds one.
  class TStepTime {
  public:
    explicit TStepTime(int64_t Now) noexcept;
    ~TStepTime();
    TStepTime(const TStepTime&) = delete;
    TStepTime& operator=(const TStepTime&) = delete;

  private:
    int64_t FSavedNow;
    bool FSavedActive;
  };

protected:
  friend class TLWShapes;  // the animation step reads and writes the step clock
  // The chain's own chain first, then the chained animation unbound and freed.
  void freeChain();
  // Puts Next on the shape in place of the animation the shape holds (this one, or the one this
  // one is chained to), from inside this animation's step: the replaced animation is undone and
  // unbound at once but freed only with Next or at Next's first step, so the step that asked
  // for the replacement (and any step it was called from) runs to its end on a live object.
  void replaceOnShape(std::unique_ptr<TLWAnimationShape> Next);
  // Unbinds this animation and its chain without undoing anything.
  void unbindChain() noexcept;
  // Called by the constructor of an animation that draws over its marker.
  void drawsOverMarker() noexcept;

  // An animation replaced by this one during its own step, waiting to be freed.
  std::unique_ptr<TLWAnimationShape> FRetired;

  std::unique_ptr<TLWAnimationShape> FAnimations;
  int64_t FMaxAnimation = 0;
  int64_t FStartTick = 0;
  int64_t FLastTick = 0;
  int64_t FTiming = 100;
  TLWShape* FShape = nullptr;
  bool FStop = false;
  bool FDrawsOverMarker = false;
};

// ---- Readers of other formats ----------------------------------------------------------------
// The loaders that fill a group from GPX, KML, WKT, GeoJSON, CSV and OpenStreetMap data, and the
// background section-text loader, installed by their own modules at start-up. A group hands such
// data only to the loader of its format; while that is empty, the group raises
// EMapDataFormatError ("<format> format not available yet") and loads nothing.
struct TLWShapesLoaders {
  // Text: the document, or "!" + a file or address, or "@" + a line-delimited file.
  std::function<void(TLWShapes& Group, const std::string& Text)> Gpx, Kml, Wkt, GeoJson, AsyncText;
  // Whether the load was started.
  std::function<bool(TLWShapes& Group, const std::string& FileName)> CsvLoad, AsyncCsvLoad, Osm;
  std::function<void(TLWShapes& Group, const std::string& FileName)> CsvSave;
};
TLWShapesLoaders& ShapesLoaders();
// Ends a load that a loader opened with the group's loading mark and BeginUpdate: the group is
// left modified, not loading, with fresh bounds, out of that update, and 3027 is posted when
// Announce is set and the group belongs to a map (a loader announces when the manager was not
// inside an update as it began).
void EndShapesLoad(TLWShapes& Group, bool Announce);
// Longest line (bytes) of a whole-map text that is read; a longer line is skipped and reported
// (TLWShapesGroup::LoadMessages). 64 MiB by default.
extern std::atomic<int64_t> _MAX_MAP_TEXT_LINE;

// The kinds of shape the manager's Add creates.
enum TNativeShape : uint8_t { nsPoi, nsMarker, nsLine, nsPolygon, nsInfoWindow };
// Kinds of shape a search walks; the empty set means every kind.
using TNativeShapes = TSet<TNativeShape>;
// A search's filter: setting cancel leaves the shape out.
using TOnShapeFilter = std::function<void(TLWShape* shape, bool& cancel)>;
// ---- Hint animations ---------------------------------------------------------------------------
// Shows its shape once MaxTiming ms have passed since it started (the manager's OnShapeAutoShow
// is raised first, with the shape's item as sender), then stops; an info window with a hide
// delay (its own DelayHint, else its group's) gets an auto-hide animation of that delay in its
// place. A shape with MaxShowHint at least 1 counts one showing.
class TLWAnimationAutoShow : public TLWAnimationShape {
public:
  explicit TLWAnimationAutoShow(int64_t MaxTiming) : FMaxTiming(MaxTiming) {}
  void Animation() override;
  int64_t MaxTiming() const noexcept { return FMaxTiming; }

private:
  int64_t FMaxTiming;
};

// Hides its shape once more than MaxTiming ms have passed since it started (or since Reset), then
// stops: the manager's OnShapeAutoHide is raised first (sender: the shape's item), and the
// manager's hovered shape, when focusable, takes the focus again.
class TLWAnimationAutoHide : public TLWAnimationShape {
public:
  explicit TLWAnimationAutoHide(int64_t MaxTiming) : FMaxTiming(MaxTiming) {}
  void Animation() override;
  void Reset();
  int64_t MaxTiming() const noexcept { return FMaxTiming; }

private:
  int64_t FMaxTiming;
};

// ---- A master shape drawn in a secondary view -------------------------------------------------
// Where a secondary view drew one shape of its master (its screen position in that view), for the
// view's hover test.
class TLWMasterShape : public TObject {
public:
  TLWShape* Shape = nullptr;
  int32_t Top = 0;
  int32_t Left = 0;
  int32_t Top2 = 0;   // the shape's anchor position (X, Y) in the view
  int32_t Left2 = 0;
};

// ---- A named group of shapes --------------------------------------------------------------------
// Created, renamed, recycled and freed only by its manager (TLWShapesGroup::getShapes and
// RemoveShapes). The settings below are public where setting them has no side effect; the others
// have a setter.
class TLWShapes : public TObject {
public:
  ~TLWShapes() override;
  TLWShapes(const TLWShapes&) = delete;
  TLWShapes& operator=(const TLWShapes&) = delete;

  // ---- Identity
  TLWShapesGroup* owner() const noexcept { return FOwner; }
  // The map control; nil for a group of a manager without a control.
  TOrvaneControl* Parent() const noexcept { return FParent; }
  TLWWorldInfo* World() const noexcept { return FWorld; }
  // The name as stored by the manager: ",", ";", ":", CR and LF written "#" + code + "#".
  const std::string& Name() const noexcept { return FName; }
  // The streaming GeoJSON reader of the group, created and freed with it.
  TGeoJSONGeometryParser* GeoJSONParser() const noexcept { return FGeoJSONGeometryParser.get(); }
  // The CSV reader and writer of the group, created on first use and freed with it.
  TlwCSV* getCsv();
  TlwCSV* Csv() { return getCsv(); }

  // ---- The five typed lists, created with the group (in this order) and freed with it.
  TLWShapeInfoWindowList* InfoWindows() const noexcept { return FInfoWindows.get(); }
  TLWShapePOIList* Pois() const noexcept { return FPois.get(); }
  TLWShapeMarkerList* Markers() const noexcept { return FMarkers.get(); }
  TLWShapeLineList* Lines() const noexcept { return FLines.get(); }
  TLWShapePolygoneList* Polygones() const noexcept { return FPolys.get(); }

  // Number of shapes in the five lists.
  int32_t Count() const;

  // ---- Bounds (degrees) of the group's points of interest, markers, lines and polygons.
  double SouthWestLatitude() const noexcept { return FSouthWestLatitude; }
  double SouthWestLongitude() const noexcept { return FSouthWestLongitude; }
  double NorthEastLatitude() const noexcept { return FNorthEastLatitude; }
  double NorthEastLongitude() const noexcept { return FNorthEastLongitude; }
  // Inside BeginUpdate/EndUpdate(false): the bounds are seeded with the first point of interest,
  // else the first marker, else the first point of the first line, else of the first polygon
  // (when all are empty the previous bounds stay); then the POI, marker, line and polygon lists
  // are marked stale, recompute their bounds (getBounds(inView)) and each non-empty one widens
  // the group's bounds. Info windows do not count.
  void getBounds(bool inView);
  // Each of the five lists recomputes its bounds (getBounds(false)).
  void UpdateBounds();
  // Unless the group is updating or loading, the bounds of the five lists become stale.
  void ChangeBounds();

  // Not being loaded.
  bool getReady() const noexcept { return !FisLoading; }
  bool Ready() const noexcept { return getReady(); }
  bool isLoading() const noexcept { return FisLoading; }

  // The group's critical section, offered to the host; the group's own operations do not take it.
  void Lock() { CritSect.Enter(); }
  void UnLock() { CritSect.Leave(); }

  // ---- Settings with side effects
  int32_t ZIndex() const noexcept { return FZindex; }
  // Nothing when unchanged. Otherwise marks the group modified, stores the value (a serialised
  // group is never placed below -20), has the manager rebuild its z-ordered list and calls
  // Update(this).
  void setZIndex(int32_t Value);
  uint8_t MinZoom() const noexcept { return FMinZoom; }
  uint8_t MaxZoom() const noexcept { return FMaxZoom; }
  // Nothing when unchanged; otherwise stores the zoom, narrows the range of each list that
  // reaches beyond it (a list keeps a narrower range of its own) and calls Update(this).
  void setMinZoom(uint8_t Value);
  void setMaxZoom(uint8_t Value);
  // The visible flag and the map's zoom within MinZoom..MaxZoom (without a world state there is
  // no zoom to test: the flag alone). Inline: every shape's visibility asks it.
  bool getVisible() const noexcept {
    if (!FVisible) return false;
    if (FWorld == nullptr) return true;
    const uint8_t zoom = FWorld->Zoom();
    return FMinZoom <= zoom && zoom <= FMaxZoom;
  }
  bool Visible() const { return getVisible(); }
  // On a change: marks the group modified and runs ForceUpdate.
  void setVisible(bool Value);
  // Whether the group is drawn. On a change: marks the group modified and calls Update(this).
  bool Show() const noexcept { return FShow; }
  void setShow(bool Value);
  bool Modified() const noexcept { return FModified; }
  // Stores the flag; true also marks the manager changed.
  void setModified(bool Value);

  // ---- Updates
  // Update counter of the group.
  int32_t UpdateCount() const noexcept { return FBeginUpdate; }
  void BeginUpdate();
  // Sets the counter to 0 when ResetUpdate, else decrements it (not below 0). When it is then
  // positive, or the manager is inside its own update, nothing more happens; otherwise the
  // manager's force-bounds flag is set, the lists recompute the bounds that removals inside the
  // bracket left stale and, when ResetUpdate, ForceUpdate runs.
  void EndUpdate(bool ResetUpdate);
  // Each list recomputes the bounds that removals inside an update bracket left stale.
  void recomputePendingBounds();
  // Decrements the counter (not below 0) with no other effect.
  void DecEndUpdate();
  // The change callback of the group's shapes and lists. Nothing while the group's or the
  // manager's update counter is positive. Otherwise marks the group modified, lets a line or
  // polygon Sender whose vertices changed run its path-change processing, asks the manager to
  // repaint, tells the manager's update handler and raises OnChange(Sender) when Sender is not
  // the group itself.
  void Update(TObject* Sender);
  // The same for a shape, whose kind is asked of it without a cast.
  void Update(TLWShape* Sender);
  void Update(std::nullptr_t) { Update(static_cast<TObject*>(nullptr)); }
  // With a parent control: sets the manager's force-bounds flag, rebuilds the direction arrows of
  // the lines and polygons that show them, runs the path-change processing of those whose
  // vertices changed and asks the manager to repaint. In every case then clears the modified
  // flag.
  void ForceUpdate();

  // Inside BeginUpdate/EndUpdate(false): empties the draw list and the clusters, frees the
  // shapes of the info window, POI, marker, line and polygon lists (in that order), empties the
  // animation list and marks the group modified.
  void Clear();
  // Frees the rotated-picture caches of the group's markers (marked empty: angle 777).
  void FreeTempCache();
  // The group's image list for marker icons (not owned; nil: the manager's).
  TLWImageList* Icons = nullptr;
  // ---- Property bag
  // The group's own property of that key, empty when absent.
  std::string getProperty(std::string_view Key) const;
  // Stores through the bag; a change while the group is neither loading nor updating is sent to
  // the manager's OnNotify as 3064 with the group.
  void setProperty(std::string_view Key, std::string_view Value);
  std::string properties() const;
  void setProperties(std::string_view Value);

  // ---- Hover and drag
  TLWShape* ShapeHover() const noexcept { return FShapeHover; }
  TLWShape* ShapeDrag() const noexcept { return FShapeDrag; }
  // Stores the dragged shape.
  void setShapeDrag(TLWShape* Value) noexcept { FShapeDrag = Value; }
  // Ignored while the manager is being destroyed or its shapes are not ready. A shape hovered
  // before in this group loses its hover flag; Value becomes the hovered shape (its hover flag
  // set); when the manager has a hovered shape the group is marked modified and updated.
  void setShapeHover(TLWShape* Value);
  // Nil unless the manager's shapes are ready; otherwise the topmost shape of the draw list with
  // hover enabled under the pixel, which becomes the group's hovered shape (nil when none).
  TLWShape* ShapeByHover(int32_t iX, int32_t iY);
  // Shapes collected for drawing (in drawing order) and shapes with an animation (not owning).
  // The draw and animation passes read them on the main thread; every change is made under
  // the group's draw-list lock (see forgetShapes), so a shape freed on a loader thread and the
  // main thread's passes never change them at the same time.
  // A shape freed since the draw list was collected leaves a nil entry in its place (found from
  // the index the shape keeps, without a scan): the passes over FShapesDraw skip nil entries.
  // The nil entries are dropped once they are as many as the shapes, and when the list is
  // collected again; ShapesDrawCount is the number of shapes in it.
  std::vector<TLWShape*> FShapesDraw;
  std::vector<TLWShape*> FShapesAnim;
  int32_t ShapesDrawCount() const noexcept { return static_cast<int32_t>(FShapesDraw.size()) - FDrawHoles; }
  // Takes the shapes (sorted by address; live objects) out of the draw list and, unless
  // drawOnly, out of the animation list, under the draw-list lock. Calls nothing while it holds
  // it.
  void forgetShapes(const std::vector<const TLWShape*>& sorted, bool drawOnly = false);
  // Has the manager remove the group (cleared, then recycled or freed). The caller must not use
  // the group afterwards. The default group is only cleared. While background loaders fill the
  // group it is hidden, the loaders are aborted and the group is marked for removal: the last
  // loader's completion removes it.
  void Remove();

  // ---- Adding shapes (each returns the new shape; the lists give it an id and call Update)
  TLWShapeMarker* AddMarker(double Lat, double Lng);
  TLWShapePOI* AddPoi(double Lat, double Lng);
  // A point of interest covering the box.
  TLWShapePOI* AddPoi(double SWLat, double SWLng, double NELat, double NELng);
  // A dot: colour Color (hover: Color highlighted by 32), white border of BSize pixels, opacity
  // 100, Size x Size pixels, the first POI symbol.
  TLWShapePOI* AddPoint(double Lat, double Lng, TAlphaColor Color, int32_t Size, int32_t BSize);
  // As AddPoi, with fill opacity 0 (an outline).
  TLWShapePOI* AddCircle(double Lat, double Lng);
  TLWShapePOI* AddCircle(double SWLat, double SWLng, double NELat, double NELng);
  TLWShapeLine* AddLine();
  // From the pairs lat0, lng0, lat1, lng1, ... (no altitude); an empty array gives an empty line;
  // an odd count raises EIncompleteData "incomplete data" before anything is added.
  TLWShapeLine* AddLine(const std::vector<double>& dLatLngs);
  // An empty line, then every point of dLine (none for nil).
  TLWShapeLine* AddLine(const TLWShapeLine* dLine);
  // The precision stored on the line, the points decoded from the encoded polyline.
  TLWShapeLine* AddEncodedLine(std::string_view EncodedLine, uint8_t precision);
  TLWShapePolygone* AddPolygone();
  // As AddLine(array), the first pair appended once more so that the ring ends on its start.
  TLWShapePolygone* AddPolygone(const std::vector<double>& dLatLngs);
  // Nil for a nil line; else a polygon of every point of dLine.
  TLWShapePolygone* AddPolygone(const TLWShapeLine* dLine);
  // The rectangle SW, (NE.Lat, SW.Lng), NE, (SW.Lat, NE.Lng).
  TLWShapePolygone* AddPolygone(const TLatLng& SouthWest, const TLatLng& NorthEast);
  TLWShapePolygone* AddEncodedPolygone(std::string_view EncodedLine, uint8_t precision);
  TLWShapeInfoWindow* AddInfoWindow(const std::string& content);

  // ---- Group state
  // 255: not set. The group's rule of the style sheet ("#" + name + "._") is replaced: a value up
  // to 100 is stored and becomes the rule "{opacity:v;fopacity:v}" of every shape of the group;
  // above 100 stores 255 and leaves no rule.
  uint8_t Opacity() const noexcept { return FOpacity; }
  void setOpacity(uint8_t Value);
  // Style-sheet graphics may be taken from the sheet's graphic directory for this group's
  // markers (default true).
  bool UseGraphicDirectory() const noexcept { return FUseGraphicDirectory; }
  void setUseGraphicDirectory(bool Value) noexcept { FUseGraphicDirectory = Value; }
  bool Clusterable() const noexcept { return FClusterable; }
  // On a change: modified and Update(this).
  void setClusterable(bool Value);
  // ---- Clusters (groups/ulwShapesGroup_clusters.cpp)
  // The settings, categories and events of the group's clusters, and the clusters of the last
  // collection pass (a read-only view, and the list itself).
  TLWClusterManager* ClusterManager() const noexcept { return FClusterManager.get(); }
  TLWClusters* Clusters() const noexcept { return FLWClusters.get(); }
  TLWClusterList* ClusterList() const noexcept { return FClusters.get(); }
  // The previously hovered cluster loses its hover flag; nil while the group updates; otherwise
  // the first clickable cluster whose rectangle contains the pixel (edges included) becomes the
  // hovered one (flag set, the manager's setHoverCluster) and is returned. With none, the
  // manager's hovered cluster becomes nil.
  TLWCluster* ClusterByHover(int32_t iX, int32_t iY);
  // Raised by a collection pass whose numbers of clusters or of clustered shapes differ from
  // the previous pass's (sender: the group).
  TNotifyEvent OnClusterChange;
  // A re-bound and restyle is due: set here, carried out by the next draw pass (doInvalidate).
  // Asks the manager to repaint.
  void Invalidate();
  bool SignalInvalide() const noexcept { return FSignalInvalide; }
  // Update counter back to 0, the list bounds recomputed, the manager's force-bounds flag set
  // and the style sheet told to restyle.
  void doInvalidate();
  // With a parent control and a deferred queue: posts 3027 (group loaded) with the group.
  void NotifyLoad();
  // For a visible group: the list bounds become stale and, with a parent control and a deferred
  // queue, 3029 (fit bounds) is posted with the group.
  void fitBounds();
  // Visible and the group's bounds meet the view (closed comparisons).
  bool ShowOnMap();
  // The group's bounds meet the box (closed comparisons).
  bool isInArea(double SWLat, double SWLng, double NELat, double NELng) const;
  // The largest z-index of the group's shapes, at least 0; TopAllZindex: the manager's.
  int32_t TopZindex() const;
  int32_t TopAllZindex() const;
  // Any marker, POI, line or polygon selected; setSelected (de)selects all of them (not the info
  // windows) inside one update.
  bool Selected() const;
  void setSelected(bool Value);
  // Has no effect on a group.
  void ClearNoOnMap() {}
  // Folder (or address) of the last file loaded, for relative references.
  const std::string& BaseDir() const noexcept { return FBaseDir; }
  void setBaseDir(std::string Value) { FBaseDir = std::move(Value); }

  // ---- Text and formats
  // The group's section text: empty when not serialised. Sections "[pois]", "[markers]",
  // "[polylines]", "[polygones]", "[infowindows]" (in whole-map mode the name and "." after "["
  // for a named group), each with its list's trimmed text; a list without text writes nothing.
  // The first section present after the POIs is preceded by CR LF, so a text without POIs
  // begins with a line break.
  std::string getToTxt();
  // getToTxt appended to Out, each list writing its records there. A section's text is trimmed
  // in place; one handed on in part (a sink with Flush) keeps the line end of its last record.
  void writeToTxt(TLWTextSink& Out);
  // Reads a text by its guessed format: GeoJSON, KML, GPX and WKT go to their loaders; section
  // text is read here, each kind only while the manager's cancel flag is clear, "[labels]" into
  // the POIs. Shapes are read also without a map control. In every case the group ends modified,
  // not loading, with fresh bounds, and 3027 posted when the manager is not inside an update.
  void setTotxt(std::string_view Value);
  // setTotxt on the calling thread: a GeoJSON, KML, GPX or WKT text is read at once, as by
  // ReadGeoJSon and the others below.
  void ReadText(std::string_view Value);
  // The reader of the background text loader, which holds the group's update and its loading
  // mark: sections only, no progress events, no 3027.
  void _setToTxt(std::string_view Value);
  // GPX and KML of the POIs, markers, lines, polygons and open info windows joined with CR LF
  // (empty when not serialised); GeoJSON of the same joined with ","; WKT of the POIs, markers,
  // lines and polygons joined with "," and wrapped as a collection.
  std::string getToGpx();
  std::string getToKml();
  std::string getToGeoJSON();
  std::string getToWKT();
  // Imports on a background loader (shapes/ulwNativeShape_loaders.h): each returns at once with
  // the group loading; the completion on the main thread announces the group (3027) and reports
  // a failure through the manager's OnLoadError. While the group's GeoJSON (WKT) loader runs, a
  // GeoJSON (WKT) text joins its queue and is read after the inputs before it. A KML text is
  // read against the group's BaseDir.
  void setToGpx(const std::string& Value);
  void setToKml(const std::string& Value);
  void setToWKT(const std::string& Value);
  void setToGeoJSon(const std::string& Value);
  // The same imports on the calling thread, through the readers of ShapesLoaders(), for callers
  // that need the shapes at once: what was read stays, then EMapDataFormatError says why the
  // text was not read whole (also while a format has no reader).
  void ReadGpx(const std::string& Value);
  void ReadKml(const std::string& Value);
  void ReadWKT(const std::string& Value);
  void ReadGeoJSon(const std::string& Value);
  // Main thread: pumps the dispatcher until the group's loaders have ended and their completions
  // ran (at most TimeoutMs of real time); whether they have. Immediate when none runs. The group
  // must outlive the wait (TLWShapesGroup::WaitForLoads waits for every group by name).
  bool WaitForLoads(uint32_t TimeoutMs = INFINITE);
  // Starts the background loader of section text (a leading "#GENERIC#" is left out).
  void ASyncToTxt(const std::string& Value);
  // False for a null stream. Otherwise aborts and joins a running GeoJSON loader, clears the
  // group and starts a GeoJSON loader on the stream's text (read before the call returns); true.
  bool ASyncLoadFromGeoJSONStream(TStream* Stream);
  // Writes the group by the extension (letter case ignored): ".csv" CSV, ".json" a GeoJSON
  // feature collection with its bounding box, ".gpx" and ".kml" documents, ".wkt" WKT, anything
  // else the section text.
  void SaveToFile(const std::string& FileName);
  // Loads a file by its extension; returns whether a load was started or done. ".csv" is read
  // at once, ".osm" and ".olt" by the manager's OpenStreetMap loader; GeoJSON, KML, GPX and WKT
  // go to the group's background loaders (setToGeoJSon...); other map text is read at once. A
  // file that cannot be read raises EMapDataFormatError with the reason. A name beginning with
  // "/" or "\\" is first looked for below the geocoding front's local cache folder (extracted
  // there from the manager's archive when it holds it): when that file exists, it is the one
  // loaded.
  bool LoadFromFile(const std::string& FileName);
  // LoadFromFile with every format but OpenStreetMap read on the calling thread (ReadGeoJSon...).
  bool ReadFromFile(const std::string& FileName);
  // The file a name given to LoadFromFile stands for (see there).
  std::string localCacheFile(const std::string& FileName) const;
  // The OpenStreetMap data of a stream or text loaded into this group by the manager's loader
  // (in the background); whether the source was recognised (its header read) and the load
  // started. A source not read whole reaches the manager's OnLoadError.
  bool LoadFromOSMStream(TStream* Stream);
  bool LoadFromOSMString(const std::string& Data);
  // Loads a file on a background loader (see shapes/ulwNativeShape_loaders.h) by its extension:
  // ".csv" the CSV reader's background load; ".geojson", ".json" and ".geojsonl" the group's
  // GeoJSON loader ("!" and "@" as for LoadFromFile), ".kml", ".gpx" and ".wkt" their loaders,
  // which read the file on the worker; any other file is read here and handed to ASyncToTxt.
  // Whether a load was started.
  bool ASyncLoadFromFile(const std::string& FileName);

  // ---- Background loaders (main thread)
  // The group owns its running loaders; AddLoader starts owning one.
  void AddLoader(std::unique_ptr<TThreadShapes, TThreadDeleter> Loader);
  int32_t LoaderCount() const noexcept { return static_cast<int32_t>(FToTxtThreads.size()); }
  // The running GeoJSON and WKT loaders (nil when idle), which later inputs join.
  TThreadShapesgeoJson* FThreadShapesgeoJson = nullptr;
  TThreadShapesWKT* FThreadShapesWKT = nullptr;
  // Aborts every running loader of the group (also the CSV reader's) and waits for it; their
  // completions do not run, the group leaves their updates and is no longer loading.
  void StopLoaders();

  // ---- Plain settings (defaults as set at creation)
  int32_t FTag = 0;          // free for the user; tile-stream groups keep their tile zoom here
  TObject* FData = nullptr;  // free for the user (not owned)
  std::atomic<bool> FisLoading{false};  // a loader is filling the group (read by its worker)
  bool FOnLoadShapes = true;  // the text readers report load progress
  bool FClickable = true;
  bool FSerialize = true;  // the group is saved with the map and takes part in exports
  bool FShowHint = true;
  uint32_t FDelayHint = 2000;     // ms after which a shown hover hint hides itself
  uint32_t FShowHintAfter = 0;    // ms of hovering before the hint shows
  std::string FHint;
  uint32_t FHintColor = ShapeColor(0xFFF5F5DC);
  bool FHintColorShape = false;
  bool FHintCenter = true;
  int32_t FHintMinWidth = 110;
  int32_t FHintMinHeight = 20;
  int32_t FHintFontSize = 12;  // 11 for the groups the manager hands out
  int32_t FHintOffsetY = 0;
  bool FFocusable = true;
  bool FIsEditable = true;
  bool FDontScaleToZoom = false;
  bool FDefaultVisibilityShape = true;
  bool FDefaultRotationShape = false;
  bool FUseGraphicDirectory = true;
  int32_t DetectionMarginInPixel = 4;
  bool FBubblingClick = false;  // true for the groups the manager hands out
  bool FForceDraw = false;
  bool FProtectToExternClear = false;  // the manager's Clear leaves the group alone
  TOnShapeLocation OnShapeLocation;    // Location answers of shapes without a handler of their own
  bool FRemoveIfZoomOut = false;       // cleared and hidden when the zoom leaves its range
  bool FDefaultOsmStyles = false;      // the built-in OpenStreetMap sheet selects this group

  // The settings above under their property names (no side effects).
  uint32_t HintColor() const noexcept { return FHintColor; }
  void setHintColor(uint32_t Value) noexcept { FHintColor = Value; }
  bool HintColorShape() const noexcept { return FHintColorShape; }
  void setHintColorShape(bool Value) noexcept { FHintColorShape = Value; }
  bool HintCenter() const noexcept { return FHintCenter; }
  void setHintCenter(bool Value) noexcept { FHintCenter = Value; }
  int32_t HintMinWidth() const noexcept { return FHintMinWidth; }
  void setHintMinWidth(int32_t Value) noexcept { FHintMinWidth = Value; }
  int32_t HintMinHeight() const noexcept { return FHintMinHeight; }
  void setHintMinHeight(int32_t Value) noexcept { FHintMinHeight = Value; }
  int32_t HintOffsetY() const noexcept { return FHintOffsetY; }
  void setHintOffsetY(int32_t Value) noexcept { FHintOffsetY = Value; }
  bool DontScaleToZoom() const noexcept { return FDontScaleToZoom; }
  void setDontScaleToZoom(bool Value) noexcept { FDontScaleToZoom = Value; }
  bool DefaultVisibilityShape() const noexcept { return FDefaultVisibilityShape; }
  void setDefaultVisibilityShape(bool Value) noexcept { FDefaultVisibilityShape = Value; }
  bool DefaultRotationShape() const noexcept { return FDefaultRotationShape; }
  void setDefaultRotationShape(bool Value) noexcept { FDefaultRotationShape = Value; }
  bool ProtectToExternClear() const noexcept { return FProtectToExternClear; }
  void setProtectToExternClear(bool Value) noexcept { FProtectToExternClear = Value; }

  // ---- Events
  // Any change of a shape or list of the group (not raised for the group itself).
  TNotifyEvent OnChange;
  // Raised by a loader when it has filled the group; the manager sets it to its load handler.
  TNotifyEvent OnLoad;
  // A shape of the group moved; a handler that sets cancel puts the shape back.
  TOnShapeMove OnMove;
  // The mouse rests on a shape of the group that has no handler of its own (sender: the shape).
  TNotifyEvent OnShapeOverIntent;
  // Kept for the host; nothing in the group raises it.
  TOnLoadText OnText;

private:
  friend class TLWShapesGroup;
  friend class TLWShape;
  TLWShapes(TLWShapesGroup* AOwner, std::string AName);
  // Every setting back to its value at creation (used for a new and for a recycled group).
  void resetProperty();
  // The manager's update counter is positive.
  bool ownerUpdating() const;

  TLWShapesGroup* const FOwner;
  TOrvaneControl* FParent = nullptr;
  TLWWorldInfo* const FWorld;
  std::string FName;
  std::string FFoldedName;  // FName case-folded: the key of the manager's lookups
  std::unique_ptr<TGeoJSONGeometryParser> FGeoJSONGeometryParser;
  std::unique_ptr<TlwCSV> FCsv;
  TCriticalSection CritSect;
  std::unique_ptr<TPropertyValue> FPropertyValue;
  TLWShape* FShapeHover = nullptr;
  TLWShape* FShapeDrag = nullptr;

  std::unique_ptr<TLWShapeInfoWindowList> FInfoWindows;
  std::unique_ptr<TLWShapePOIList> FPois;
  std::unique_ptr<TLWShapeMarkerList> FMarkers;
  std::unique_ptr<TLWShapeLineList> FLines;
  std::unique_ptr<TLWShapePolygoneList> FPolys;
  double FSouthWestLatitude = 0;
  double FSouthWestLongitude = 0;
  double FNorthEastLatitude = 0;
  double FNorthEastLongitude = 0;

  int32_t FZindex = 0;
  uint8_t FMinZoom = 2;
  uint8_t FMaxZoom = 25;
  bool FVisible = true;
  bool FShow = true;
  // Set by a loader thread's adds while the main thread frees shapes and draws.
  std::atomic<bool> FModified{false};
  // Read by a loader thread's adds while the main thread's deletes open and close updates.
  std::atomic<int32_t> FBeginUpdate{0};
  // Guards the changes of FShapesDraw and FShapesAnim; the last lock of all, held for the
  // change alone and never while calling out.
  std::mutex FDrawListsLock;
  // Nil entries of FShapesDraw (freed shapes).
  int32_t FDrawHoles = 0;
  // A shape stands twice in FShapesDraw: its entries are found by a scan.
  bool FDrawListRepeats = false;
  // The size of FShapesDraw when its shapes were given their indexes: another size means the
  // list was changed by hand since, and its entries are found by a scan.
  size_t FDrawIndexedSize = 0;
  // FShapesDraw replaced by List under the draw-list lock; every shape keeps its index in it.
  void setDrawList(std::vector<TLWShape*> List);
  // Drops the nil entries of FShapesDraw (the style pass's resume index follows its shape).
  // Under the draw-list lock.
  void compactDrawList();
  // FShapesDraw taken out (left empty) under the draw-list lock, emptied, with its room kept.
  std::vector<TLWShape*> takeDrawList();
  uint8_t FOpacity = 255;
  bool FClusterable = false;
  std::unique_ptr<TLWClusterList> FClusters;
  std::unique_ptr<TLWClusterManager> FClusterManager;
  std::unique_ptr<TLWClusters> FLWClusters;
  // Every cluster freed, the hovered one forgotten without events.
  void clearClusters();
  // The clusters of fewer than 2 shapes freed (their first item stays drawn).
  void deleteLoneClusters();
  // The clusters drawn after the shapes (not for csZIndex, nor while moving unless asked).
  void drawClusters();
  bool FSignalInvalide = false;
  bool FMarkedForRemove = false;  // remove the group once its background loaders end
  // The running background loaders of the group (owned; joined before the group changes hands).
  std::vector<std::unique_ptr<TThreadShapes, TThreadDeleter>> FToTxtThreads;
  friend class TThreadShapes;      // the completion takes its loader back
  friend class TThreadShapeList;   // reads the sections under the group's prefix
  // The loader taken out of FToTxtThreads (nil when it is not there).
  std::unique_ptr<TThreadShapes, TThreadDeleter> takeLoader(TThreadShapes* Loader);
  // Aborts, joins and frees the loader taken out of FToTxtThreads; the group leaves its update.
  void dropLoader(TThreadShapes* Loader);
  std::string FBaseDir;
  // Reads a text of a geodata format (gdfGeoJson, gdfKml, gdfGpx or gdfWkt) at once (Now) or on
  // the group's loader of that format.
  void importText(TGeoDataFormat Format, const std::string& Value, bool Now);
  void readText(std::string_view Value, bool Now);
  bool loadFile(const std::string& FileName, bool Now);
  // Reads the kinds of sections of the text under the prefix of the whole-map mode.
  void readSections(const TLWMapTextSections& File);
  // setTotxt of section text whose sections are already found (the whole-map reader finds them
  // once for every group).
  void readSectionText(const TLWMapTextSections& File);
  // The name and "." in the manager's whole-map mode for a named group; else empty.
  std::string sectionPrefix() const;
  // The lines and polygons of the group, taken under their lists' locks (the caller uses them
  // after the locks are released).
  std::vector<TLWShapeLine*> linesAndPolygons() const;
  // Fn for every line and polygon of the group that has a companion group (its vertex texts and
  // edit handles) or an arrow group; either may be nil.
  // The KML placemarks of the group; the styles its line and polygon lists write are appended
  // to Styles, each id not yet in Seen.
  std::string kmlPlacemarks(std::string& Styles, std::set<std::string>& Seen);
  // The WKT geometries of the group joined with "," (no collection around them).
  std::string wktGeometries();
  void eachCompanionGroup(const std::function<void(TLWShapeLine&, TLWShapes* Texts, TLWShapes* Arrows)>& Fn);

  // ==== Draw, style and animation passes (groups/ulwShapesGroup_draw.cpp) =====================
  // Run by the manager on the main thread. Timing reads the injectable clock (NowMs).
public:
  // Collects the shapes to draw into FShapesDraw (sorted in drawing order) and returns their
  // number; 0 while the group draws, updates or loads. A moving group that has not changed keeps
  // its list and only refreshes the screen positions and bounds of its shapes.
  int32_t ShapesToDraw();
  // Appends the group's shapes in view to List (vector-tile groups); the number appended.
  int32_t ShapesFirstToDraw(std::vector<TLWShape*>& List);
  // Draws the collected shapes that are styled, shown and visible; the number drawn. While the
  // map moves the walk ends once the manager's draw time is up (the manager then repaints).
  int32_t Draw();
  // Restyles the stale shapes of the draw list from the resume index down to 0, within the
  // manager's style budget; the next pass resumes where this one stopped.
  void UpdateStyles();
  // Shapes with an animation (0 for a hidden group).
  int32_t AnimationCount();
  // One step of every due animation; the number of shapes in view that were stepped.
  int32_t AnimationShapes();
  bool InDraw() const noexcept { return FInDraw; }
  bool IsMoving() const noexcept { return FIsMoving; }
  // Every shape of the draw list has the sheet's current style.
  bool AllStylesUpdate() const noexcept { return FAllStylesUpdate; }
  // The last style pass found every collected shape styled (cleared by a collection that met a
  // stale shape and by a style pass that stopped early).
  bool checkAllStyles() const noexcept { return FCheckAllStyles; }
  int32_t StartIndexUpdateStyles() const noexcept { return FStartIndexUpdateStyles; }

private:
  friend class TLWCartoStyles;  // a group rule's z-index goes to the field only
  // Update past its update check, with Line the sender as a line (nullptr: not one).
  void updated(TObject* Sender, TLWShapeLine* Line);
  // getBounds, with the Deferred lists marked stale but neither walked nor counted: the caller
  // walks them and widens the group's bounds by them after.
  void boundsOfLists(bool inView, std::initializer_list<const TLWShapeList*> Deferred);
  void widenByList(const TLWShapeList& List);
  // Collects the shapes to draw of the five lists into Target; false when they were not
  // collected in drawing order.
  bool ShapeListToDraw(std::vector<TLWShape*>& Target);
  // Appends the shapes of List in view to Target (vector-tile groups).
  void GetShapeList(TLWShapeList& List, std::vector<TLWShape*>& Target);
  int32_t FStartIndexUpdateStyles = 0;
  bool FAllStylesUpdate = false;
  bool FCheckAllStyles = false;
  bool FIsMoving = false;
  bool FInDraw = false;
};

// ---- The per-map shape manager ------------------------------------------------------------------
// A style shared by the placemarks of one KML document: a colour (Data: the KML colour text) or
// an icon (Data: the file name or address of the picture).
struct TLWShapeKMLStyle {
  bool isColor = true;
  std::string Data;
};

class TLWShapesGroup : public TObject {
public:
  // Read-only view over the manager's group list (list order; entry 0 is the default group).
  // Walks that may meet other threads hold the manager's list lock (LockList/UnlockList).
  class TLWGroupShapesList {
  public:
    explicit TLWGroupShapesList(const TLWShapesGroup& owner) : FOwner(owner) {}
    int32_t Count() const;
    // Nil outside 0..Count-1.
    TLWShapes* getShapes(int32_t Index) const;

    class iterator {
    public:
      iterator(const TLWGroupShapesList& list, int32_t index) : FList(&list), FIndex(index) {}
      TLWShapes* operator*() const { return FList->getShapes(FIndex); }
      iterator& operator++() {
        ++FIndex;
        return *this;
      }
      bool operator==(const iterator& o) const { return FIndex == o.FIndex; }

    private:
      const TLWGroupShapesList* FList;
      int32_t FIndex;
    };
    iterator begin() const { return iterator(*this, 0); }
    iterator end() const { return iterator(*this, Count()); }
    // Delphi-style enumeration: the index starts at -1; MoveNext advances while it is below
    // Count - 1; GetCurrent is the group at the index.
    class TLWGroupShapesEnumerator {
    public:
      explicit TLWGroupShapesEnumerator(const TLWGroupShapesList& List) : FList(&List) {}
      bool MoveNext() {
        if (FIndex >= FList->Count() - 1) return false;
        ++FIndex;
        return true;
      }
      TLWShapes* GetCurrent() const { return FList->getShapes(FIndex); }
      TLWShapes* Current() const { return GetCurrent(); }

    private:
      const TLWGroupShapesList* FList;
      int32_t FIndex = -1;
    };
    TLWGroupShapesEnumerator GetEnumerator() const { return TLWGroupShapesEnumerator(*this); }

  private:
    const TLWShapesGroup& FOwner;
  };

  // A manager for the map control _Parent (nil for a manager without a control) drawing on canvas,
  // with the map's world state dWorld (may be nil). EvtUpdate is told of every change a group
  // takes through its Update (sender: the shape, list or group); EvtLoad and EvtMove become the
  // OnLoad and OnMove of every group it hands out. Creates the nameless default group, the hint
  // group "_hint_" and the private service group "_LWORVANE_".
  TLWShapesGroup(TLWCanvas* canvas, TOrvaneControl* _Parent, TLWWorldInfo* dWorld, TNotifyEvent EvtUpdate = {},
                 TNotifyEvent EvtLoad = {}, TOnShapeMove EvtMove = {});
  // Sets FWaitingForDestruction, clears the events and frees every group.
  ~TLWShapesGroup() override;
  TLWShapesGroup(const TLWShapesGroup&) = delete;
  TLWShapesGroup& operator=(const TLWShapesGroup&) = delete;

  // ---- Groups
  // The group of that name, created when missing (never nil). The name is stored with ",", ";",
  // ":", CR and LF written "#" + code + "#" and compared without regard to letter case. A name
  // that does not begin with "_JSON_" goes to the master manager when one is set. A new group is
  // a recycled one (reset to the settings of a new group) or a new one; it gets HintFontSize 11,
  // BubblingClick on and the manager's load handler, and is appended to the list.
  TLWShapes* getShapes(std::string_view Name);
  // True when a group of that name exists: the name is encoded and compared as in getShapes, and
  // looked up where getShapes would look ("_JSON_" names here, others in the master when set).
  bool isExistsShapes(std::string_view Name);
  // Clears the group; the default group stays in the list, any other one is taken out and kept
  // for reuse (up to _MAX_RECYCLE_SHAPES groups) or freed. Nothing for nil or for a group that
  // is not in this manager's list.
  void RemoveShapes(TLWShapes* value);
  // The group "_LWORVANE_" (created on first call: ForceDraw, protected from Clear, not
  // serialised, z-index MaxInt - 100).
  TLWShapes* GetPrivateServiceGroup();
  // The hint group "_hint_" (nil once it was removed).
  TLWShapes* HintShapes() const noexcept { return FHintShapes; }
  const TLWGroupShapesList& GroupList() const noexcept { return FGroupList; }
  void LockList() const { FListLock.Enter(); }
  void UnlockList() const { FListLock.Leave(); }
  // Number of shapes over all groups.
  int32_t Count() const;

  // ---- Z-ordered list of the groups to draw
  // Nothing while a draw pass runs (FInDraw) or without groups. Otherwise rebuilt in list order:
  // when the screen is complete or the map is moving, a group with RemoveIfZoomOut is first
  // cleared and hidden when the zoom is outside its range, else made visible exactly when the
  // zoom equals its Tag; then every group that is not loading, is visible and whose z-index is
  // not -120 joins. Sorted ascending by z-index (equal z-indexes keep list order).
  void UpdateZIndexShapes();
  const std::vector<TLWShapes*>& ZIndexShapes() const noexcept { return FZIndexShapes; }

  // ---- Updates and repaints
  // Update counter (nothing on a slave manager). EndUpdate decrements it (not below 0) and, when
  // it reaches 0, has every group outside a bracket of its own recompute the bounds that
  // removals left stale, then repaints; DecEndUpdate only decrements.
  void BeginUpdate();
  void EndUpdate();
  void DecEndUpdate();
  int32_t UpdateCount() const noexcept { return FBeginUpdate; }
  // A slave asks its master; otherwise the manager's counter or any group's counter is positive.
  bool isBeginUpdate() const;
  // Sets FChanged and raises OnRePaint(this), unless inside BeginUpdate, a slave manager or
  // without a parent control. Force is not used.
  void Repaint(bool Force = false);
  // As Repaint without the update-counter test.
  void Invalidate();
  // With a parent control: sets FChanged and raises OnChangeTileServer(sender). The tile server
  // calls it on every cache clear.
  void TileServerChanged(TObject* sender);

  // ---- Pictures of the process-wide image pool (file names, http(s) addresses, data URIs)
  // The pool's picture for the name, shared; nil while it is not available yet (the pool then
  // fetches it and the map repaints when it arrives) or when it failed for good
  // (getGraphicError).
  std::shared_ptr<TBitmap> getGraphic(const std::string& filename);
  void setGraphic(const std::string& filename, std::shared_ptr<TBitmap> Graphic);
  // The pool forgets the name (markers showing the picture keep it).
  void RemoveGraphic(const std::string& filename);
  bool isValidGraphic(const std::string& filename) const;
  // The same, remembering a positive answer in (Pool, Removals) so that the next call with the
  // same name answers at once while the pool has forgotten nothing; Pool nullptr asks the pool.
  bool isValidGraphic(const std::string& filename, const void*& Pool, uint64_t& Removals) const;
  // Why the name failed for good in the pool; empty when it did not.
  std::string getGraphicError(const std::string& filename) const;
  // Queues the name in the pool.
  void PreLoadGraphic(const std::string& filename);
  // The pool's pause (false without a pool).
  bool Pause() const;
  void setPause(bool Value);
  // Releases the pool and acquires it again, under the manager's lock.
  void reload();
  // The pool's listener: with a parent control, OnNotify(3085, obj) and a repaint. Without one
  // it does nothing (the pool serves every map of the process).
  void doGetGraphic(TObject* obj);
  TThreadGraphicPool* GraphicPool() const noexcept { return FGraphicPool; }
  // The manager's REST worker.
  TThreadRest* ThreadRest() const noexcept { return FThreadRest.get(); }
  // Frees the rotated-picture caches of the markers of every group.
  void FreeTempCache();
  // The manager's image list for marker icons (not owned; nil: none).
  TLWImageList* Icons = nullptr;
#if !LW_VCL
  // The SVG path data of the markers (made on first use).
  TLWSVGDataManager& svgdata();
  TLWSVGDataManager& SvgData() { return svgdata(); }
#endif
  // The pair of handles that resizes a point of interest in edit mode (made on first use).
  TEditShapePOI& EditShapePOI();
  bool HasEditShapePOI() const noexcept { return FEditShapePOI != nullptr; }

private:
  std::shared_ptr<TLWSVGDataManager> FSvgData;
  std::shared_ptr<TEditShapePOI> FEditShapePOI;

public:

  // ---- Lock, locale, tile size
  void Lock() { FCritSect.Enter(); }
  void UnLock() { FCritSect.Leave(); }
  // The locale text when one is set, else the user's language (ISO 639, from LC_ALL, LC_MESSAGES
  // or LANG: "fr_FR.UTF-8" gives "fr"; "C" gives "en"), computed once and kept.
  std::string getLocale();
  void setLocale(std::string Value) { FLocale = std::move(Value); }
  // The world state's tile size; 256 without a world state.
  int32_t getTileSize() const;
  int32_t TileSize() const { return getTileSize(); }

  // ---- Map, master and canvas
  TOrvaneControl* Parent() const noexcept { return FParent; }
  // Also given to every group (listed and recycled).
  void setParent(TOrvaneControl* Value);
  TLWCanvas* Canvas() const noexcept { return FLWCanvas; }
  // The master manager of a secondary view (nil: none). A slave hands out the master's groups
  // (but "_JSON_" groups), and does not repaint or count updates itself. The master must stay
  // alive while set. Raises EArgumentException when the link would close a loop.
  TLWShapesGroup* MasterGroup() const noexcept { return FMasterGroup; }
  void setMasterGroup(TLWShapesGroup* Value);
  // Offered each master's shape this view would show (sender: this manager; the map control
  // that hands the event over names itself instead).
  TOnAddShapeToView OnAddShapeToView;
  // Set by the master-slave drawing while this manager is a master.
  bool IsMaster() const noexcept { return FIsMaster; }
  // The manager was given a handler of its groups' changes when made (EvtUpdate).
  bool TellsUpdates() const noexcept { return static_cast<bool>(FEvtUpdate); }
  TLWFilterColor* BaseMapColorsFilter() const noexcept { return FBaseMapColorsFilter.get(); }

  // ---- Fields read and written by the tile engine, the shapes and the control
  TLWWorldInfo* const FWorld;  // the map's world state (not owned; may be nil)
  // Colour filter applied to base-map tiles; its changes raise OnChangeFilterColors(this).
  const std::unique_ptr<TLWFilterColor> FBaseMapColorsFilter;
  // The manager is being destroyed (set by the control while it goes, and by the destructor).
  std::atomic<bool> FWaitingForDestruction{false};
  // Set with FWaitingForDestruction: loader threads working for the manager stop when they see it.
  std::atomic<bool> FFlagDestroy{false};
  // Mirrors of the map's settings that the shapes and services read: the map may be dragged,
  // nothing is downloaded (tiles, routes), the pixel density text of tile addresses.
  bool MapDraggable = true;
  bool OnlyLocal = false;
  std::string PPI = "72";
  // The map's zipped tile archive (not owned; nil: none), set by the map with its archive.
  TLWMapZip* FMapZip = nullptr;
  TLWMapZip* MapZip() const noexcept { return FMapZip; }
  void setMapZip(TLWMapZip* Value) noexcept { FMapZip = Value; }
  // Pictures kept by name for the shapes (objects: TBitmap, owned: freed with the manager).
  TThreadStringList FBitmapsCache;
  // A scratch picture for drawing helpers, made with the manager and freed with it.
  std::unique_ptr<TBitmap> FTemporyBitmap;
  // Set by the groups' updates, also from a loader thread's adds.
  std::atomic<bool> FChanged{false};      // something changed since the last paint
  std::atomic<bool> FForceBounds{false};  // screen caches and bounds computed for every shape
  bool FIsMoving = false;        // the map is moving
  bool FScreenComplete = false;  // every tile of the screen is drawn
  bool FInDraw = false;          // a draw pass runs
  bool FIsMaster = false;
  bool FStopDraw = false;           // drawing stopped (wheel zoom): drawn as while moving
  int32_t FMovingDrawPolygon = 0;   // polygons still filled with transparency in this pass while moving

  // ---- Events
  TNotifyEvent OnRePaint;            // asks the control to repaint
  TNotifyEvent OnChangeTileServer;   // sender: the tile server
  TNotifyEvent OnChangeFilterColors; // sender: the manager

  // ---- Shapes: notifications, style sheet, selection, hover, drag, focus, edit
  // Immediate notifications to the map (bound by the control to its observers).
  TOnNotify OnNotify;
  // The control's deferred message queue (not owned; nil when none).
  TLwNotify* FNotify = nullptr;
  // The style sheet of all groups.
  TLWCartoStyles* Styles() const noexcept { return FStyles.get(); }
  // The selection.
  TLWSelectedShapesList* SelectedShapes() const noexcept { return FSelectedShapesList.get(); }
  // Inside one update, selects (through the selection's Add) the markers, points of interest,
  // lines and polygons inside the box, in that order, of the visible groups that do not hold
  // vector tiles (z-index -120); answers how many were added. (groups/ulwShapesGroup_select.cpp)
  int32_t SelectByArea(double SWALat, double SWALng, double NEALat, double NEALng);
  // The same walk: unselects the selected shapes inside the box; answers how many.
  int32_t UnSelectByArea(double SWALat, double SWALng, double NEALat, double NEALng);
  // The same walk: selects every shape; answers how many were added.
  int32_t SelectAll();
  // Many shapes selected (Value) or unselected at once, as setSelected of each in turn does (the
  // selection's events for every shape, in order), inside one update of the manager: one repaint
  // at the end instead of one per shape. Answers how many changed state. (groups/ulwShapesGroup_select.cpp)
  int32_t SelectShapes(const std::vector<TLWShape*>& Shapes, bool Value);
  // Over the visible groups, vector-tile groups included: the markers, points of interest, lines
  // and polygons whose position lies at most FKMDistance km (great circle) from the point are
  // selected (through Add), respectively unselected; answers how many changed.
  int32_t SelectByKMDistance(double FLat, double FLng, double FKMDistance);
  int32_t UnSelectByKMDistance(double FLat, double FLng, double FKMDistance);
  // Key/value matching: value holds alternatives separated by "|", each compared with the
  // shape's property key without regard to letter case; an empty value matches any shape whose
  // property is not empty. Markers, points of interest, lines and polygons of every group but the
  // vector-tile groups, in the manager's order, visible or not.
  // Appends the matching shapes of Group (all groups) to ShapeList, which is not emptied first;
  // answers how many were appended (0 and nothing without a list).
  int32_t FindByKeyValue(TLWShapes* Group, std::string_view key, std::string_view value,
                         std::vector<TLWShape*>* ShapeList);
  int32_t FindByKeyValue(std::string_view key, std::string_view value, std::vector<TLWShape*>* ShapeList);
  // Selects (through Add) every matching shape, respectively unselects the selected ones;
  // answers how many changed.
  int32_t SelectByKeyValue(std::string_view key, std::string_view value);
  int32_t UnSelectByKeyValue(std::string_view key, std::string_view value);
  // Empties ShapeList and fills it, under the manager's lock and each walked list's lock, with
  // the shapes inside the box: groups whose bounds meet it, kinds of FilterShapes (empty: all) in
  // the order markers, points of interest, lines, polygons, info windows, lists whose bounds
  // meet it. Each shape is offered to sender's OnAddShapeToView (sender: its parent control),
  // then to Filter; either may leave it out. Answers the list's count (0 without a list).
  // Without a sender the manager's own groups are left out (isSearchable); a sender is a
  // secondary view gathering what it shows, and it shows those groups too.
  int32_t FindByArea(TLWShapesGroup* sender, double SWALat, double SWALng, double NEALat, double NEALng,
                     std::vector<TLWShape*>* ShapeList, TNativeShapes FilterShapes = {},
                     const TOnShapeFilter& Filter = {});
  // Empties ShapeList and fills it, under the manager's lock, with the shapes of every group
  // (visible or not) of the kinds of FilterShapes (empty: all), in the order above, that lie at
  // most FKMDistance km from the point and that Filter keeps; answers how many.
  int32_t FindByKMDistance(double FLat, double FLng, double FKMDistance, std::vector<TLWShape*>* ShapeList,
                           TNativeShapes FilterShapes = {}, const TOnShapeFilter& Filter = {});
  // Searches and selections leave out the manager's own groups: the hint group and the private
  // service group (the edit shadow line).
  bool isSearchable(const TLWShapes* Group) const noexcept;

  // Makes Value the hovered shape. Ignored unless ShapesReady, or when Value is already hovered.
  // The previous shape, unless selected, restores its rest look, is marked stale, loses its
  // hover flag and its group's hovered shape; Value, unless selected, saves its rest look, is
  // marked stale and becomes its group's hovered shape.
  void setShapeHover(TLWShape* Value);
  TLWShape* ShapeHover() const noexcept { return FShapeHover; }
  // Makes Value the dragged shape: the previous one loses its drag-start flag, is unpressed and
  // leaves its group's dragged shape; Value becomes its group's dragged shape. An exception
  // leaves no dragged shape.
  void setShapeDrag(TLWShape* Value);
  TLWShape* ShapeDrag() const noexcept { return FShapeDrag; }
  // The shape in edit mode (nil: none).
  void setEditShape(TLWShape* Value) noexcept { FEditShape = Value; }
  TLWShape* EditShape() const noexcept { return FEditShape; }
  // The line drawn under a line being edited: "_EDIT_SHADOW_LINE_" in the private service group,
  // not clickable and hidden; made with the manager and freed with it.
  TLWShapeLine* EditShadowLine() const noexcept { return FEditShadowLine; }
  // The clickable shape under the pixel, which becomes the hovered shape (restyled), or nil (the
  // dragged shape is then released). Nil unless ShapesReady, and while drawing or updating. The
  // front shape is tried first, then the groups of the z-ordered list from the highest z-index
  // down. A non-serialised shape whose item is a shape stands for that shape.
  TLWShape* ShapeByHover(int32_t iX, int32_t iY);
  // Nil while drawing or updating; otherwise the first cluster found by ClusterByHover in the
  // z-ordered groups from the highest z-index down (groups/ulwShapesGroup_clusters.cpp).
  TLWCluster* HoverCluster(int32_t iX, int32_t iY);
  // The cluster under the pointer found by the last hover search (nil: none).
  TLWCluster* ClusterHover() const noexcept { return FClusterHover; }

  // Settings under their property names.
  bool NoRotateInfoWindow() const noexcept { return FNoRotateInfoWindow; }
  void setNoRotateInfoWindow(bool Value) noexcept { FNoRotateInfoWindow = Value; }
  bool MapSaveEncodedPolyline() const noexcept { return FMapSaveEncodedPolyline; }
  void setMapSaveEncodedPolyline(bool Value) noexcept { FMapSaveEncodedPolyline = Value; }
  bool DontScaleToZoomIfSelected() const noexcept { return FDontScaleToZoomIfSelected; }
  void setDontScaleToZoomIfSelected(bool Value) noexcept { FDontScaleToZoomIfSelected = Value; }
  bool FreeHand() const noexcept { return FFreeHand; }
  void setFreeHand(bool Value) noexcept { FFreeHand = Value; }
  bool StopDraw() const noexcept { return FStopDraw; }
  void setStopDraw(bool Value) noexcept { FStopDraw = Value; }
  bool ForceBounds() const noexcept { return FForceBounds; }
  void setForceBounds(bool Value) noexcept { FForceBounds = Value; }
  const TOnHotSpot& OnHotSpot() const noexcept { return FOnHotSpot; }
  void setOnHotSpot(TOnHotSpot Value) { FOnHotSpot = std::move(Value); }

  bool FDrawVectorTiles = true;        // style updates of shapes allowed
  bool FFreeHand = false;              // free-hand drawing mode
  bool ShapesReady = false;            // no draw pass is collecting shapes (hover allowed)
  bool isUpdateStyles = false;         // a style update is due
  bool FDontScaleToZoomIfSelected = false;
  std::string FDefaultHintProperty = "name";  // property shown as hint by shapes without one
  TNotifyEvent OnChangeEditable;       // edit-mode change of a shape without its own handler
  TOnGetScale FOnGetScale;             // last fall-back of a shape's display scale
  TLWShape* FShapeHover = nullptr;
  TLWShape* FShapeDrag = nullptr;
  TLWCluster* FClusterHover = nullptr;        // the cluster under the pointer
  TLWShape* FShapeBringToFront = nullptr;     // the focused shape, drawn last
  TLWShape* FtoolTipsBringToFront = nullptr;  // the info window drawn on top
  TLWShape* FEditShape = nullptr;
  TLWShapeLine* FEditShadowLine = nullptr;

  // ---- Whole set of groups: maintenance, text, formats and files
  // Inside an update and the manager's lock, animations held: forgets the edited and front
  // shapes, empties the selection, clears every group not protected from it and builds the hint
  // window again when its group has none.
  void Clear();
  // Marks every group for a re-bound and restyle (no repaint).
  void InvalideAll();
  // The largest group z-index (at least 0) plus one, unless it is MaxInt.
  int32_t TopZindex() const;
  // Any group loading; the answer is kept as the manager's loading flag.
  bool isLoading();
  // A new shape of the kind in the named group (created when missing); lines and polygons get
  // their first point, an info window an empty content.
  TLWShape* Add(TNativeShape Shape, double Lat, double Lng, std::string_view GroupName);
  // Deletes the shape from its list (nothing for nil or a shape in no list).
  void Remove(TLWShape* Shape);
  // Inside one update: a new line of the named group (created when missing), drawn with
  // accuracy 4, whose vertices are the route's points (nil: an empty line).
  TLWShapeLine* AddRoute(const TLWRoutePathSource* routePath, std::string_view GroupName);
  // False for nil or a shape that is not clickable; else the shape's own click handling.
  bool HandledCLick(TLWShape* sender, int32_t _x, int32_t _y);
  // The style sheet follows the zoom ("zoom " + zoom), every shape restyles, bounds are
  // recomputed and the resize handles of a point of interest in edit mode follow the new zoom.
  // The draw pass runs it itself when the world's zoom no longer matches the sheet's.
  void ZoomChanged();
  bool FUpdateStylesZoom = false;  // a zoom change restyled the shapes
  // Forgets the vector-tile shapes collected for drawing: every vector-tile group (z-index -120)
  // gets maximum zoom 0, so that it shows no more; changed, repaint.
  void ClearFirstDraw();
  // Forgets the collected vector-tile shapes and frees every vector-tile group that is not
  // loading and no longer on the map; repaint.
  void ClearNoOnMapVectorTiles();
  // The OpenStreetMap loader filled Group: the first time for that group the built-in
  // OpenStreetMap sheet, made to select the group, goes before the sheet's rules; then
  // OnOSMLoaded(Group).
  void doOnOSMLoaded(TLWShapes* Group);
  // ---- The OpenStreetMap loader (groups/ulwShapesGroup_osm.cpp). Made at first use: it clears
  // its own data once converted to shapes, and its end of a read calls doOnOSMLoaded.
  TOSMFile* OSMFile();
  // When the loader is idle, the group is given, (for a file) the file exists and the source's
  // header is recognised, the loader starts reading into the group in the background (no OLT
  // data kept): true; else false, and the reason (FLastError of the loader) reaches OnLoadError.
  // A source read only in part reaches OnLoadError at the end of the read. A text may be loaded
  // with no group.
  bool LoadFromOSMFile(const std::string& filename, TLWShapes* Group);
  bool LoadFromOSMStream(TStream* Stream, TLWShapes* Group);
  bool LoadFromOSMString(const std::string& Data, TLWShapes* Group);
  void AbortOSM();
  std::unique_ptr<TOSMFile> FOSMFile;
  TNotifyEvent OnOSMLoaded;      // sender: the group the loader filled
  TNotifyEvent OnShapeAutoShow;  // sender: the item of the shape an auto-show animation showed
  TNotifyEvent OnShapeAutoHide;  // sender: the item of the shape an auto-hide animation hid
  // Sender: a line whose processed path change found no handler of its own on the line.
  TNotifyEvent OnShapePathChange;
  // The move ended: changed, not moving, drawing allowed, bounds recomputed, the traffic overlay
  // refreshed (below), repaint.
  void MapEndMove();
  // The traffic overlay, the group "_traffic_": on a change, the group is cleared, shown or hidden
  // with the value and made clickable, then MapEndMove. With the layer on, the end of a move
  // (with a parent control, no search running and more than 250 ms after the last one began)
  // clears the group and asks the geocoding front for the incidents of the view (TrafficArea);
  // the answer, map-data text, comes back through doTraffic (bound to the front by the control).
  bool TrafficLayer() const noexcept { return FTrafficLayer; }
  void setTrafficLayer(bool Value);
  // An answer: the search is over; with a parent control, a non-empty answer and the layer on,
  // the group "_traffic_" (not saved, ZIndex -1) reads it, becomes clickable and OnTraffic(self)
  // is raised. An empty answer leaves the group as the search left it (cleared).
  void doTraffic(TObject* Sender, const std::string& Value);
  // A traffic search is running.
  bool isTraffic() const noexcept { return FisTraffic; }
  // The tick count at which the last traffic search began.
  uint32_t LastTrafficSearch() const noexcept { return FLastTrafficSearch; }
  TNotifyEvent OnTraffic;  // sender: the manager, after a traffic answer was read
  void setIsMoving(bool Value) noexcept { FIsMoving = Value; }
  // Ignored without a world state or when unchanged; the world's tile size and scaled tile size
  // become Value rounded down to a multiple of 256, every group of the z-ordered list modified.
  void setTileSize(int32_t Value);

  // The whole-map section text: every serialised group's sections (named groups with their name
  // and "." as prefix), then an empty line per serialised group and "[groupes]" with one record
  // a group (name, zoom ranges, list visibility, opacity, clickable, properties, drawonmap,
  // zindex).
  std::string getToTxt();
  // getToTxt appended to Out (the map's own text and file are written in one buffer).
  void writeToTxt(TLWTextSink& Out);
  // Reads a whole-map text inside one update: each "[groupes]" record fetches or creates its
  // group, sets it up and lets it read its sections; a text without "[groupes]" fills the default
  // group. A zoom or opacity outside 0..255 ends the read with ERangeError (the groups read keep
  // what they read). Afterwards, in every case, the update is closed and, with a parent control
  // and a record read, 3027 is posted once with the last group read.
  void setTotxt(std::string_view Value);
  // The exports of every serialised group (GPX and KML as documents; GeoJSON as a feature
  // collection with the view's box; WKT as a geometry collection).
  std::string getToGpx();
  std::string getToKml();
  std::string getToGeoJSON();
  std::string getToWKT();
  // Imports into the default group.
  void setToGpx(const std::string& Value);
  void setToKml(const std::string& Value);
  void setToWKT(const std::string& Value);
  void setToGeoJSon(const std::string& Value);
  // By the extension (letter case ignored): ".gpx", ".kml", ".json", else the section text.
  void SaveToFile(const std::string& FileName);
  // False at once while loading. Otherwise reads the file (its folder becomes BaseDir) and hands
  // it by its kind to the whole-map reader (at once) or the default group's background loaders;
  // true. The loading flag stays set while a group loads (isLoading refreshes it). A file that
  // cannot be read raises EMapDataFormatError with the reason (the loading flag is cleared).
  bool LoadFromFile(const std::string& FileName);
  // Main thread: pumps the dispatcher until no group is loading and every group's background
  // loaders have ended and their completions ran (at most TimeoutMs of real time); whether they
  // have. The OpenStreetMap loader's groups count as loading until it hands them over.
  bool WaitForLoads(uint32_t TimeoutMs = INFINITE);
  // Queue a request on the manager's REST worker; its id, -1 when refused.
  int64_t ASyncLoad(const std::string& Url, TNotifyEvent Notify, TObject* TagObject);
  int64_t ASyncLoad(const std::string& Url, TNotifyEvent Notify, std::function<void(TRestData*)> Execute,
                    TObject* TagObject);
  // The canvas's image supplier for HTML text: Bitmap is the pool's picture of the name (nil while
  // it is not there yet: the pool fetches it, a repaint follows its arrival); with a picture and
  // Width -1, W and H receive its size.
  void getDrawHTMLGraphic(const std::string& filename, TBitmap*& Bitmap, int32_t Width, int32_t Height,
                          int32_t& W, int32_t& H);
  bool SerializeGroup() const noexcept { return FSerializeGroup; }
  // What the last whole-map read could not use, one text each, with its line number where it has
  // one: a section header without "]" (the lines after it belong to no section), a section that
  // no group reads, a group record without a name, a line longer than _MAX_MAP_TEXT_LINE
  // (skipped). The rest of the text is read.
  const std::vector<std::string>& LoadMessages() const noexcept { return FLoadMessages; }
  std::string FBaseDir;               // folder or address of the last file loaded

  // ---- Info windows
  // The info window of the hint group that shows hover hints (nil once the group was removed or
  // emptied). Built with the manager: outside the world, no close button, centred content,
  // y-anchor -40, no peak, colour $FFF5F5DC, rectangle, z-index 10000.
  TLWShapeInfoWindow* getHintWindow() const;
  int32_t MarginHint = 7;               // margin of info-window content, in pixels
  bool FNoRotateInfoWindow = true;      // opening an info window posts 3079 (keep the map unrotated)
  bool OnlyOneOpenInfoWindow = false;   // opening an info window closes the last open one
  TLWShapeInfoWindow* FLastOpenInfoWindow = nullptr;  // the last info window opened (hint group aside)
  TLWShape* FHintBringToFront = nullptr;              // the open window of the hint group
  std::vector<TLWShape*> FToolTipsList;               // earlier tooltips on top, most recent last
  // ---- Shape texts
  bool FMapSaveEncodedPolyline = true;  // line vertices saved as encoded polylines
  // Raised by the lists' text readers after each shape, on the main thread only (never on a
  // loader thread) and never while a list's lock is held; sender: the manager.
  TOnLoadShapes OnLoadShapes;
  bool FCancelLoad = false;             // set through OnLoadShapes to stop a text read
  // Without OnLoadShapes: raised (sender: the manager) on the main thread at most every
  // _MAX_MILLISECOND_BEFORE_PROCESSMESSAGES ms during long text reads, never under a list's
  // lock, so that the host keeps its interface alive. It must not change the group being read.
  TNotifyEvent OnLoadIdle;
  TNotifyEvent FOnCloseInfoWindow;      // sender: the window its close button closed
  TOnHotSpot FOnHotSpot;                // a link of a window without OnLink was clicked
  TOnCreateJSONPoint OnCreateJSONPoint; // the point shapes of the GeoJSON readers
  // A background load of a group failed, or read only part of its input (sender: the group,
  // text: the reason). Raised on the main thread after the group-loaded message was posted.
  TOnLoadText OnLoadError;

  // ---- Line companions: edit handles, altitudes and slope colours of lines
  // The geocoding front that answers altitude queries (not owned; nil: none). It is called on
  // the manager's REST worker.
  TLWGeoLocaliseFront* FGeoLocalise = nullptr;
  // The slope ranges and colours of the slope stretches of lines.
  TCSlopeColors& SlopeColors() noexcept { return FSlopeColors; }
  TCSlopeColors FSlopeColors;
  // A click on the handle of the last vertex of a line being edited ends its edit mode.
  bool ExitEditableClickLastPointLine = false;
  // Pictures of the edit handles of the first, last and other vertices (empty: none).
  std::string FilenameStartEditLine, FilenameEndEditLine, FilenamePointEditLine;
  // ---- Shared KML styles (groups/ulwShapesGroup_kml.cpp)
  // The styles the placemarks of a KML document refer to, sorted by id, registered while the
  // shapes write their KML (under the manager's lock). A colour style's id and data are
  // ColorToKmlColor(Color, Opacity / 100); an icon style's id is Crc32Str(FileName) and its data
  // the file name. Both answer the style's 1-based position in the sorted list and put the id in
  // Id; registering an id again changes nothing.
  int32_t getStyleKML(TAlphaColor Color, int32_t Opacity, std::string& Id);
  int32_t getStyleKML(const std::string& FileName, std::string& Id);
  // A copy of the registered styles, by id.
  std::map<std::string, TLWShapeKMLStyle> KMLStyles() const;
  void ClearKMLStyles();

  // ---- Routing requests (groups/ulwShapesGroup_routing.cpp)
  // The engine hooks (the same types as the route model's): build the URL (the engine's, or the
  // host's check or change of it), read the answer (valid: it gave a route), download it in
  // place of the HTTP GET.
  using TLWThreadRoutingUrl = std::function<void(TLWThreadDataRoute* sender)>;
  using TLWThreadRoutingExecute = std::function<void(TLWThreadDataRoute* sender, bool& valid)>;
  using TLWThreadRoutingDownload = std::function<void(TLWThreadDataRoute* sender, TStringStream* StringStream)>;
  // The selected engine: its hooks set, its name (also its cache folder) given; the URL builders
  // of the MapQuest texts are cleared by every engine but MapQuest, the key by MapQuest only, and
  // the Custom engine clears every hook for the host's own (RoutingEngineUrl...).
  void setMQRoutingEngine();
  void setMapZenRoutingEngine();
  void setOSRMRoutingEngine();
  void setOpenStreetMapRoutingEngine();
  void setMapBoxRoutingEngine();
  void setTomTomRoutingEngine();
  void setPTVRoutingEngine();
  void setHereRoutingEngine();
  void setCustomRoutingEngine();
  // A route between addresses (EndAdress may hold further way points after "|"), or through the
  // latitude, longitude pairs dLatLngs, into Line (nil: a new line of the group GroupName). One
  // request runs at a time: a request made while another runs waits and runs when it ends, in
  // order. An asynchronous request is downloaded on a worker; its answer is read, the line
  // filled, the cache written and the map told (OnNotify 3036 route added, 3038 changed, 3037
  // failed, with the request) on the main thread through the dispatcher; a synchronous one does
  // all of it on the caller's thread. The manager frees the request after telling the map.
  void RoutingRequest(const std::string& StartAdress, const std::string& EndAdress, TMQRouteType RouteType,
                      int32_t RouteDrawingTime, TLWShapeLine* Line, const std::string& params,
                      std::string_view GroupName, bool Asynchronous);
  void RoutingRequest(const std::vector<double>& dLatLngs, TMQRouteType RouteType, int32_t RouteDrawingTime,
                      TLWShapeLine* Line, const std::string& params, std::string_view GroupName,
                      bool Asynchronous);
  // Requests waiting for the running one.
  int32_t PendingRoutingRequests() const;
  // Frees every waiting request (their lines' updates released).
  void ClearPendingRoutingRequests();
  // A request is running.
  bool isFindingRoute() const;
  // Routes of the requests in progress.
  int32_t RoutePathCount() const;
  // The engine's hooks as set by the engine selection, or by the host for the Custom engine.
  const TLWThreadRoutingUrl& RoutingEngineUrl();
  void setRoutingEngineUrl(TLWThreadRoutingUrl Value);
  const TLWThreadRoutingUrl& RoutingEngineValidUrl();
  void setRoutingEngineValidUrl(TLWThreadRoutingUrl Value);
  const TLWThreadRoutingDownload& RoutingEngineDownload();
  void setRoutingEngineDownload(TLWThreadRoutingDownload Value);
  const TLWThreadRoutingExecute& RoutingEngineExecute();
  void setRoutingEngineExecute(TLWThreadRoutingExecute Value);
  std::string RoutingEngineKey();
  void setRoutingEngineKey(const std::string& Value);
  std::string RoutingEngineName();
  void setRoutingEngineName(const std::string& Value);
  // False without a geocoding front; otherwise the front's snap of the point onto its route.
  bool AlignLatLngToRoute(double& dLatitude, double& dLongitude);
  // A line is being freed: the requests still to fill it forget it (they end as failed).
  void forgetRouteLine(const TLWShapeLine* Line);
  // Called by the destructor first: waiting requests freed, the running download aborted and its
  // worker joined, the queued completion dropped.
  void stopRouting();
  struct TLWRoutingState;

  // ---- Weather (services/ulwOpenWeather_route.cpp)
  // The weather client of the map's weather markers and lines, made on first use; shared with
  // the weather jobs that use it, so it outlives a manager freed under them.
  TLWOpenWeather& OpenWeather();
  std::shared_ptr<TLWOpenWeather> OpenWeatherShared();
  // A click on a weather marker: the client's OnWeatherClick with the marker's weather record.
  void doWeatherShapeClick(TObject* sender, TLWShape* shape);

private:
  friend class TThreadLWDirection;
  // The routing state, made with the OSRM engine on first use.
  TLWRoutingState& routing();
  // A request of the manager's engine for Line (nil: a new line of GroupName, returned in Line).
  std::unique_ptr<TRouteJob> newRouteJob(TMQRouteType RouteType, int32_t RouteDrawingTime, TLWShapeLine*& Line,
                                         const std::string& params, std::string_view GroupName, bool Asynchronous);
  // Runs the job now, or queues it while another runs.
  void startRouteJob(std::unique_ptr<TRouteJob> Job);
  // Runs the job taken as the running one: on a worker, or here.
  void runRouteJob();
  // The answer read, the cache written, the line released and the map told.
  void finishRouteJob(TRouteJob& Job);
  // The running request ended (main thread, or the synchronous caller): finished, freed, and
  // the oldest waiting request started.
  void doOnDirectionsRequest();

public:
private:
  friend class TLWShapes;  // a group's read adds its lists' faults to FLoadMessages
  // The group stored under key in FList, nullptr when absent. Under the list lock.
  TLWShapes* findByKey(std::string_view key) const;
  void eachGroup(const std::function<void(TLWShapes&)>& fn);
  // The image pool and the REST worker (groups/ulwShapesGroup_graphics.cpp).
  void acquireGraphicPool();
  void releaseGraphicPool();
  void stopWorkers();
  // Builds the hint group's info window.
  void CreateHintWindow();

  TLWCanvas* FLWCanvas;
  TOrvaneControl* FParent;
  TLWShapesGroup* FMasterGroup = nullptr;
  TNotifyEvent FEvtUpdate;
  TNotifyEvent FEvtLoad;
  TOnShapeMove FEvtMove;
  std::string FLocale;
  int32_t FBeginUpdate = 0;
  bool FInZIndexUpdate = false;

  mutable TCriticalSection FCritSect;  // the manager's lock
  mutable TCriticalSection FListLock;  // the group list's lock (taken after FCritSect)
  std::vector<std::unique_ptr<TLWShapes>> FList;           // entry 0: the default group
  std::unordered_map<std::string, TLWShapes*> FByFoldedName;  // FList by FFoldedName
  // Removed, cleared groups, oldest first. A vector rather than a queue: served from the front,
  // it keeps its block for good where a queue took and gave back one every 64 groups.
  std::vector<std::unique_ptr<TLWShapes>> FRecycleShapes;
  std::vector<TLWShapes*> FZIndexShapes;                   // not owning
  TLWGroupShapesList FGroupList{*this};
  TLWShapes* FHintShapes = nullptr;
  TLWShapes* FPrivateServiceGroup = nullptr;
  std::unique_ptr<TLWCartoStyles> FStyles;
  std::unique_ptr<TLWSelectedShapesList> FSelectedShapesList;
  TThreadGraphicPool* FGraphicPool = nullptr;  // shared by every manager of the process
  std::unique_ptr<TThreadRest, TThreadDeleter> FThreadRest;
  // Under a lock of its own, the last of all: list exports register styles while they hold
  // their list's lock, which comes after the manager's.
  mutable std::mutex FKMLStylesLock;
  std::map<std::string, TLWShapeKMLStyle> FKMLStyles;
  bool FSerializeGroup = false;  // whole-map text mode (inside getToTxt and setTotxt only)
  // The end of a move's traffic search (see setTrafficLayer).
  void searchTraffic();
  bool FTrafficLayer = false;
  bool FisTraffic = false;          // a traffic search is running
  uint32_t FLastTrafficSearch = 0;  // tick count at which it began
  std::vector<std::string> FLoadMessages;
  // The routing queue, its engine and the requests in progress (groups/ulwShapesGroup_routing.cpp).
  std::shared_ptr<TLWRoutingState> FRouting;
  std::shared_ptr<TLWOpenWeather> FLWOpenWeather;
  bool FisLoading = false;
  bool FStopAnim = false;
  // The serialised groups in list order, taken under the list lock.
  std::vector<TLWShapes*> serializedGroups() const;
  friend class TLWShapes;
  friend class TLWSelectedShapesList;  // its KML export
  // The KML document of the groups: every style first (the shared styles the shapes register,
  // then those of the line and polygon lists), then the placemarks.
  std::string kmlDocument(const std::vector<TLWShapes*>& Groups);

  // ==== Draw, style and animation passes (groups/ulwShapesGroup_draw.cpp) =====================
  // Called by the map control on the main thread: Draw during a full render, UpdateStyles from
  // the idle repaint timer, AnimationShapes from the animation timer. Every pass is bounded in
  // time on the injectable clock (the limits are the _MAX_MILLISECOND_* globals, read at each
  // use), with tighter bounds while the map moves; the world state's drag rectangle lifts every
  // time and count limit.
public:
  // The collection pass: every visible group collects its shapes (vector-tile groups, z-index
  // -120, into the first-draw list), within the time and count limits.
  void ShapesToDraw();
  // The draw pass: the first-draw list, the groups from the lowest z-index up, then the front
  // shapes (brought to front, a line with its arrows and edit handles after it, then tooltip,
  // hint, dragged). Nothing while a style pass runs.
  void Draw();
  // The style pass over the z-ordered groups from the highest z-index down, within
  // _MAX_MILLISECOND_FOR_STYLES; isUpdateStyles stays set (and the map repaints) until it has
  // finished. Only after a draw pass (ShapesReady) and never during one.
  void UpdateStyles();
  // One animation step of every visible group; false while drawing, for a slave, or when
  // nothing is animated.
  bool AnimationShapes();
  int32_t AnimationShapesCount();
  // Marks the bounds of the groups changed (only the default group's once a moving pass has
  // collected MAxShapesToDraw shapes). A secondary view first marks itself drawing until its next
  // draw pass; nothing while its master updates or draws.
  void getBounds();
  void UpdateBounds();
  bool Ready() const noexcept { return !FInDraw; }
  // The map moves, or drawing was stopped.
  bool isMoving() const noexcept { return FIsMoving || FStopDraw; }
  // The focused shape, drawn last: the previous one is sent back.
  void setShapeBringToFront(TLWShape* Value);
  TLWShape* ShapeBringToFront() const noexcept { return FShapeBringToFront; }
  // Shapes of vector-tile groups collected for this pass, in drawing order.
  const std::vector<TLWShape*>& ShapesFirstDraw() const noexcept { return FShapesFirstDraw; }

  // ---- Hint window (groups/ulwShapesGroup_hover.cpp)
  // The hint window, re-created when the hint group has lost it (nil once the hint group was
  // removed).
  TLWShapeInfoWindow* HintWindow();
  // Hides the hint window and clears its tag object.
  void HideHint();
  // Shows Hint at (Lat, Lng) for DelayHint ms, with the colours, sizes and centring of Group when
  // given (and its anchor YAnchor unless -7777). An empty hint only hides the window.
  void ShowHintAtPos(double Lat, double Lng, const std::string& Hint, uint32_t DelayHint,
                     TLWShapes* Group = nullptr, int32_t YAnchor = -7777);

  // ---- Secondary views (groups/ulwShapesGroup_slave.cpp)
  // A slave (MasterGroup set) collects its own vector-tile groups and the master's shapes inside
  // its view, and draws the master's shapes in its own world state and on its own canvas; every
  // shape drawn this way is put back where it was in the master's view, also when an exception
  // passes. Draws the master's styled shapes again without recording them (slaves only).
  void UpdateView();
  // The master's shapes inside this view, by group z-index, then z-order key, then kind key.
  const std::vector<TLWShape*>& MasterShapeList() const noexcept { return FMasterShapeList; }
  // Where the last draw pass put the master's shapes in this view.
  const std::vector<std::unique_ptr<TLWMasterShape>>& MasterFakeShapeList() const noexcept {
    return FMasterFakeShapeList;
  }

  int32_t MAxShapesToDraw = 40000;  // shapes collected per pass while moving
  int32_t DrawCount = 0;            // shapes collected in the current pass
  int64_t FStartDraw = 0;           // NowMs at the start of the draw pass
  int64_t FTickTimeStyles = 0;      // NowMs at the start of the style pass
  bool FInUpdateStyles = false;     // a style pass runs
  bool isOffScreen = false;         // the map draws off-screen
  // The world state's drag rectangle is being drawn (every limit lifted).
  bool dragRect() const;

private:
  std::vector<TLWShape*> FShapesFirstDraw;
  std::vector<TLWShape*> FMasterShapeList;
  std::vector<std::unique_ptr<TLWMasterShape>> FMasterFakeShapeList;
  class TBorrowedShape;  // a master shape moved into this view for one draw or hover test
  void slaveShapesToDraw();
  bool acceptedInView(TLWShape* Shape);
  void slaveDraw();
  void slaveUpdateStyles();
  TLWShape* slaveShapeByHover(int32_t iX, int32_t iY);
  // Draws one master shape in this view; with Record, notes where it was drawn.
  void drawMasterShape(TLWShape& Shape, bool Record);
};

// ---- The manager's selection -----------------------------------------------------------------
class TLWSelectedShapesList;
// Delphi-style enumeration of a selection: the index starts at -1; MoveNext advances while it is
// below Count - 1; GetCurrent is the shape at the index.
class TLWSelectedShapesListEnumerator {
public:
  explicit TLWSelectedShapesListEnumerator(const TLWSelectedShapesList& List) : FList(&List) {}
  bool MoveNext();
  TLWShape* GetCurrent() const;
  TLWShape* Current() const { return GetCurrent(); }

private:
  const TLWSelectedShapesList* FList;
  int32_t FIndex = -1;
};

// The selected shapes in selection order (not owning). A shape knows that it is selected through
// its Selected flag; TLWShape::setSelected adds it here or removes it. The selection methods
// answer how many shapes changed state.
class TLWSelectedShapesList : public TObject {
public:
  explicit TLWSelectedShapesList(TLWShapesGroup* ShapesGroup) : FLWShapesGroup(ShapesGroup), FRanks(1, 0) {}
  TLWSelectedShapesList(const TLWSelectedShapesList&) = delete;
  TLWSelectedShapesList& operator=(const TLWSelectedShapesList&) = delete;

  int32_t Count() const noexcept { return FCount; }
  // Nil outside 0..Count-1. In steps of the logarithm of the count while shapes that left leave
  // holes in the order.
  TLWShape* getShape(int32_t index) const noexcept;
  // False for nil, for a selected shape, for a shape outside a non-empty GroupFilter and when
  // OnSelectShape cancels. Otherwise the shape is appended and marked selected; unless it is the
  // hovered shape its look is saved and its style applied again; OnChange; true.
  bool Add(TLWShape* shape);
  // Nothing for nil or a shape not selected. Otherwise it leaves the selection and the filter
  // list and is unmarked; unless it is the hovered shape its saved look is restored and its style
  // applied again; OnChange.
  void Remove(TLWShape* shape);

  // The manager's operations of the same meaning inside the manager's update. The area
  // operations first keep the box; the distance operations first keep the box that encloses the
  // whole circle of the distance.
  int32_t ByKeyValue(std::string_view key, std::string_view value);
  int32_t UnSelectedByKeyValue(std::string_view key, std::string_view value);
  int32_t All();
  int32_t ByArea(double NEALat, double NEALng, double SWALat, double SWALng);
  int32_t UnSelectByArea(double SWALat, double SWALng, double NEALat, double NEALng);
  int32_t ByKMDistance(double FLat, double FLng, double FKMDistance);
  int32_t UnSelectByKMDistance(double FLat, double FLng, double FKMDistance);

  // Appends to list (nil: FilterList, not emptied first) each selected shape that doFilter does
  // not cancel; answers the list's count (0 and nothing without doFilter).
  int32_t Filter(const TOnShapeFilter& doFilter, std::vector<TLWShape*>* list = nullptr);
  // Empties list (nil: FilterList) and fills it with the selected shapes of the group named
  // GroupName (letter case ignored); answers the count.
  int32_t Filter(std::string_view GroupName, std::vector<TLWShape*>* list = nullptr);
  // "*": posts fit-bounds (3029) for the whole selection to the manager's deferred queue; any
  // other name first filters the selection by that group and posts it for FilterList.
  void fitBounds(std::string_view GroupName);
  // Inside the manager's update: every shape unselected and restyled, the selection emptied,
  // OnChange. Nothing when empty.
  void UnSelectedAll();
  // Inside the manager's update: every selected shape is unselected, stops being hovered or
  // dragged, and is deleted from its list (freed, every reference to it dropped); the selection
  // emptied, OnChange. Nothing when empty.
  void Clear();

  // Exports of the selected shapes (empty for an empty selection). The others go through the
  // manager's temporary group "_SelectedShapesList_": KML and GPX documents, a GeoJSON feature
  // collection whose box (longitude first) encloses the selected shapes, CSV with the geometry in
  // the column "WKT" and the selected shapes' properties as columns.
  std::string getToTxt() const;
  std::string toTxt() const { return getToTxt(); }
  std::string ToKml();
  std::string ToGeoJSon();
  std::string ToGpx();
  std::string ToCSV();
  // Nothing for an empty selection. The extension (letter case ignored) chooses the format:
  // ".csv", ".kml", ".json", ".gpx", anything else the section text; written
  // as UTF-8.
  void SaveToFile(const std::string& filename);

  // The entries the list has stepped over or moved to find its shapes and keep their order since
  // it was created: a measure of its own work, for tests and profiles.
  uint64_t Steps() const noexcept { return FSteps; }

  // The result of the last filter.
  std::vector<TLWShape*>& FilterList() noexcept { return FFilterShapes; }
  // The object that fit-bounds messages for FilterList carry.
  TObject* FilterListObject() noexcept { return &FFilterObject; }
  // The box of the last area or distance operation.
  double NELat() const noexcept { return FNELat; }
  double NELng() const noexcept { return FNELng; }
  double SWLat() const noexcept { return FSWLat; }
  double SWLng() const noexcept { return FSWLng; }

  TLWSelectedShapesListEnumerator GetEnumerator() const { return TLWSelectedShapesListEnumerator(*this); }
  // A walk by range first closes the holes that shapes leaving made in the order.
  std::vector<TLWShape*>::const_iterator begin() const noexcept { return shapes().begin(); }
  std::vector<TLWShape*>::const_iterator end() const noexcept { return shapes().end(); }

  // Group names (letter case ignored) outside which no shape is selected; empty: any group.
  std::vector<std::string> GroupFilter;
  TNotifyEvent OnChange;
  TOnSelectShape OnSelectShape;

private:
  friend class TLWShape;
  // Drops the shape without any event (the shape is being freed).
  void forget(const TLWShape* shape) noexcept;
  // The order: append adds a shape at the end; take drops one (false when it is not there); slotAt
  // is the slot of the index-th shape; squeeze closes the holes; shapes is the order without
  // holes.
  void append(TLWShape* shape);
  bool take(const TLWShape* shape) noexcept;
  size_t slotAt(int32_t index) const noexcept;
  void squeeze() const noexcept;
  const std::vector<TLWShape*>& shapes() const noexcept {
    if (FSelectedShapes.size() != static_cast<size_t>(FCount)) squeeze();
    return FSelectedShapes;
  }
  void keepBox(double NELat_, double NELng_, double SWLat_, double SWLng_) noexcept;
  // Runs fn inside the manager's update and answers its result.
  int32_t inUpdate(const std::function<int32_t()>& fn);
  // Loads the selection's section text into the emptied temporary group, hands the group to fn,
  // then empties and removes the group. Empty for an empty selection.
  std::string throughGroup(const std::function<std::string(TLWShapes&)>& fn);

  TLWShapesGroup* FLWShapesGroup;
  // The shapes in selection order, with a hole (nil) in the slot of each shape that left; FRanks
  // counts the shapes of the slots (a Fenwick tree, 1-based), so that a shape leaves, and the
  // index-th is found, in steps of the logarithm of the count; FSlotOf finds a shape's slot. The
  // holes are closed once they outnumber the shapes, and before a walk by range (mutable: reads
  // close them; main thread).
  mutable std::vector<TLWShape*> FSelectedShapes;
  mutable std::vector<int32_t> FRanks;
  mutable std::unordered_map<const TLWShape*, size_t> FSlotOf;
  int32_t FCount = 0;
  std::vector<TLWShape*> FFilterShapes;
  TObject FFilterObject;
  double FNELat = 0, FNELng = 0, FSWLat = 0, FSWLng = 0;
  mutable uint64_t FSteps = 0;
};

}  // namespace orvane
ORVANE_PUBLIC_END
