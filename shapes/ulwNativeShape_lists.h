// The typed shape lists: one list per kind of shape, each owned by a group (TLWShapes). A typed
// list creates its shapes through its factories, hands them out typed, enumerates them, frees
// them (Delete, Clear, ClearNoOnMap), computes the bounds of its kind, draws its shapes in list
// order and, for lines and polygons, finds the shape nearest to a point.
//
// Each list holds the shape class of its kind (lines TLWShapeLine, polygons TLWShapePolygone).
// Until a kind has its own class, its list holds base shapes (TLWShape) and offers the factories
// that need nothing more than a position.
//
// Threads: every operation takes the list's re-entrant lock (TLWShapeList). A factory fills the
// new shape while it is not Ready, so it sends no notification and asks for no redraw until it
// is complete; a factory that fails leaves no shape behind.
//
// Enumeration: GetEnumerator gives the Delphi-style enumerator (MoveNext, Current); range-for
// walks the same way, by index, looking at Count at every step.
#pragma once

#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWCanvas;  // rendering/ulwGraphics.h
class TLWPOIStamps;  // shapes/ulwNativeShape_poistamps.h
class TLWShapeListHeatMap;  // shapes/ulwNativeShape_heatmap.h

// ---- Enumerators ----------------------------------------------------------------------------
// Delphi-style: FIndex starts at -1; MoveNext advances while FIndex < Count - 1; Current is the
// list's typed accessor at FIndex.
template <class TList, class TShape>
class TLWShapeListEnumerator {
public:
  explicit TLWShapeListEnumerator(TList* List) noexcept : FList(List) {}
  bool MoveNext() {
    if (FIndex < FList->Count() - 1) {
      ++FIndex;
      return true;
    }
    return false;
  }
  TShape* Current() const { return (*FList)[FIndex]; }

private:
  int32_t FIndex = -1;
  TList* FList;
};

// Range-for over a typed list, by index; the end is reached when the index meets Count.
template <class TList, class TShape>
class TLWShapeListIterator {
public:
  using value_type = TShape*;
  using difference_type = std::ptrdiff_t;
  TLWShapeListIterator() = default;
  TLWShapeListIterator(TList* List, int32_t Index) noexcept : FList(List), FIndex(Index) {}
  TShape* operator*() const { return (*FList)[FIndex]; }
  TLWShapeListIterator& operator++() {
    ++FIndex;
    return *this;
  }
  TLWShapeListIterator operator++(int) {
    TLWShapeListIterator before = *this;
    ++FIndex;
    return before;
  }
  bool operator==(std::default_sentinel_t) const { return FIndex >= FList->Count(); }

private:
  TList* FList = nullptr;
  int32_t FIndex = 0;
};

// ---- What the typed lists share ---------------------------------------------------------------
template <class TShape>
class TLWTypedShapeList : public TLWShapeList {
public:
  using TLWShapeList::TLWShapeList;

  // The shape of that name from the index, typed; nil when absent.
  TShape* getName(std::string_view name) const override {
    return static_cast<TShape*>(TLWShapeList::getName(name));
  }
  // Frees the shape at index (its entry leaves the list under the lock, the shape is freed after
  // it), reports the change and marks the bounds stale when the shape may have set them, for the
  // next getBounds (boundsAfterRemoval; the info windows' list, whose bounds are the view's unless
  // stale, runs getBounds(false)). EListError
  // outside 0..Count-1.
  void Delete(int32_t index) override {
    if constexpr (std::is_same_v<TShape, TLWShapeInfoWindow>) {
      TLWShapeList::Delete(index);
      getBounds(false);
    } else {
      const TRemovedBox box = removedBox(index);
      TLWShapeList::Delete(index);
      boundsAfterRemoval(box);
    }
  }

protected:
  TShape* typedAt(int32_t index) const { return static_cast<TShape*>(getShape(index)); }

  // Creates a shape of the list's class, appends it (world state and update hook from the list)
  // and has fill complete it, under the lock and while the shape is not Ready. When fill raises,
  // the shape leaves the list under the lock, is freed after it and the exception passes:
  // nothing is left half made. The shape is constructed before the list's lock is taken: a
  // constructor may reach the manager (an info window makes its private group), whose lock comes
  // before a list's.
  template <class Fill>
  TShape* newShape(Fill&& fill) {
    auto owned = std::make_unique<TShape>(this);
    TShape* shape = owned.get();
    shape->setReady(false);
    std::exception_ptr failure;
    std::unique_ptr<TLWShape> failed;
    {
      TLockGuard lock(critSect());
      appendShape(std::move(owned));
      try {
        fill(*shape);
        shape->setReady(true);
        return shape;
      } catch (...) {
        failure = std::current_exception();
        failed = takeShape(shape);
      }
    }
    // Freed after the lock is released, as Delete frees a shape.
    discardShape(std::move(failed));
    std::rethrow_exception(failure);
  }
};

// ---- Results of the nearest-shape searches ----------------------------------------------------
// Lat, Lng: the nearest point, degrees (-77 when none); Distance: metres (-1 when none).
struct TNearestLine {
  double Lat = kShapeNotPlaced;
  double Lng = kShapeNotPlaced;
  double Distance = -1;
  TLWShapeLine* Line = nullptr;
};

struct TNearestPolygone {
  double Lat = kShapeNotPlaced;
  double Lng = kShapeNotPlaced;
  double Distance = -1;
  TLWShapePolygone* Polygone = nullptr;
};

// ---- Info windows -------------------------------------------------------------------------------
class TLWShapeInfoWindowList : public TLWTypedShapeList<TLWShapeInfoWindow> {
public:
  using TLWTypedShapeList::TLWTypedShapeList;
  using TEnumerator = TLWShapeListEnumerator<TLWShapeInfoWindowList, TLWShapeInfoWindow>;
  using iterator = TLWShapeListIterator<TLWShapeInfoWindowList, TLWShapeInfoWindow>;

  // A new window placed at (dLatitude, dLongitude) with that content, open when it has content
  // and neither coordinate is -77 (else closed); Update. AddInfoWindow returns the window, Add the
  // index at which it was appended.
  TLWShapeInfoWindow* AddInfoWindow(double dLatitude, double dLongitude, const std::string& value);
  int32_t Add(double dLatitude, double dLongitude, const std::string& value);
  // The window at index; nil at or past the end (EListError below 0).
  TLWShapeInfoWindow* getInfoWindow(int32_t index) const;
  TLWShapeInfoWindow* operator[](int32_t index) const { return getInfoWindow(index); }
  TEnumerator GetEnumerator() { return TEnumerator(this); }
  iterator begin() { return iterator(this, 0); }
  std::default_sentinel_t end() const noexcept { return {}; }

  // ---- Text: one record per shape and line
  // Under the list's lock, the record of every serialised shape followed by CR LF.
  std::string getToTxt() override;
  void writeToTxt(TLWTextSink& Out) override;
  // One info window per non-empty line, appended (the window enters the list before it reads its
  // record; no progress). Faults of the records go to TextIssues.
  void setTotxt(std::string_view Value) override;

  // When the bounds are stale or inView is set, every visible window refreshes its own bounds
  // and the list's bounds are marked fresh; then the base computation with inView.
  void getBounds(bool inView) override;
  // Draws the windows in list order; a window whose drawing raises ends the pass with
  // EAssertionFailed "TLWShapeinfowindowList.Draw".
  void Draw();

  // ---- Exchange formats (shapes/ulwNativeShape_lists_export.cpp)
  // The windows' fragments under the list's lock, whatever the list's Serialize flag: GPX and KML
  // one per line (CR LF after each), GeoJSON joined by ","; no WKT.
  std::string getToGpx() override;
  std::string getToKml() override;
  std::string getToGeoJSON() override;
  std::string getToWKT() override;
};

// ---- Points of interest
// ---------------------------------------------------------------------------
class TLWShapePOIList : public TLWTypedShapeList<TLWShapePOI> {
public:
  using TLWTypedShapeList::TLWTypedShapeList;
  using TEnumerator = TLWShapeListEnumerator<TLWShapePOIList, TLWShapePOI>;
  using iterator = TLWShapeListIterator<TLWShapePOIList, TLWShapePOI>;

  // A new point placed at (dLatitude, dLongitude); Update. AddPoi returns the point, Add the
  // index at which it was appended.
  TLWShapePOI* AddPoi(double dLatitude, double dLongitude);
  int32_t Add(double dLatitude, double dLongitude);
  // A point covering the box (corners in any order): placed at its centre, sized in metres to
  // the box's east-west extent along its northern edge and its north-south extent.
  TLWShapePOI* AddPoi(double SWLat, double SWLng, double NELat, double NELng);
  // EListError outside 0..Count-1.
  TLWShapePOI* getPoi(int32_t index) const { return typedAt(index); }
  TLWShapePOI* operator[](int32_t index) const { return getPoi(index); }
  TEnumerator GetEnumerator() { return TEnumerator(this); }
  iterator begin() { return iterator(this, 0); }
  std::default_sentinel_t end() const noexcept { return {}; }

  // ---- Text: one record per shape and line
  // Under the list's lock, the record of every serialised shape followed by CR LF (empty text when
  // the list is not serialised).
  std::string getToTxt() override;
  void writeToTxt(TLWTextSink& Out) override;
  // One point of interest per non-empty line, appended. Faults of the records go to TextIssues.
  void setTotxt(std::string_view Value) override;

  // Only when stale or forced by the manager: the bounds start as the map view's, then enclose
  // the positions of the points that count: visible, or hidden while their style is stale (not
  // applied since the style sheet last changed), and on screen at their last layout or inView.
  // With none counting the view's bounds stay. The bounds are then fresh.
  void getBounds(bool inView) override;
  // The same walk in steps, for a pass that visits every point anyway (the caller holds the
  // list's lock): begun, each point offered in list order before the pass changes it, ended.
  // A point counts as getBounds counts it inside the group's update bracket (no restyle).
  void beginBoundsWalk() noexcept;
  void boundsWalkAdd(const TLWShapePOI& Poi, bool inView);
  void endBoundsWalk() noexcept { setChangedBounds(false); }
  // Frees the points that are not on screen.
  void ClearNoOnMap() override;
  // Draws the points in list order (canvas is not used: the points draw on the manager's
  // surface); a point whose drawing raises ends the pass with EAssertionFailed
  // "TLWShapePOIList.Draw".
  void Draw(TLWCanvas* canvas = nullptr);

  // Extra hit margin of the points, in pixels.
  int32_t HitBorder() const noexcept { return FHitBorder; }
  void setHitBorder(int32_t Value) noexcept { FHitBorder = Value; }
  bool ShadowText() const noexcept { return FShadowText; }
  void setShadowText(bool Value) noexcept { FShadowText = Value; }
  TAlphaColor ShadowColor() const noexcept { return FShadowColor; }
  void setShadowColor(TAlphaColor Value) noexcept { FShadowColor = Value; }
  uint8_t ShadowOffset() const noexcept { return FShadowOffset; }
  void setShadowOffset(uint8_t Value) noexcept { FShadowOffset = Value; }
  // The stamps of the looks its points drew lately (made on first use).
  TLWPOIStamps& Stamps();
  // The heat-map view of the list's points (made on first use, freed with the list).
  TLWShapeListHeatMap& HeatMap();

  // ---- Exchange formats (shapes/ulwNativeShape_lists_export.cpp)
  // Empty when the list is not serialised. Under the list's lock: GPX and KML fragments one per
  // line (CR LF after each), GeoJSON and WKT joined by ","; shapes that write nothing leave no
  // item.
  std::string getToGpx() override;
  std::string getToKml() override;
  std::string getToGeoJSON() override;
  std::string getToWKT() override;

private:
  int32_t FHitBorder = 0;
  bool FShadowText = false;
  TAlphaColor FShadowColor = 0xFFFFFFFF;
  uint8_t FShadowOffset = 2;
  bool FBoundsWalkFirst = true;
  std::shared_ptr<TLWPOIStamps> FStamps;
  std::shared_ptr<TLWShapeListHeatMap> FShapeListHeatMap;
};

// ---- Markers
// --------------------------------------------------------------------------------------
class TLWShapeMarkerList : public TLWTypedShapeList<TLWShapeMarker> {
public:
  using TLWTypedShapeList::TLWTypedShapeList;
  using TEnumerator = TLWShapeListEnumerator<TLWShapeMarkerList, TLWShapeMarker>;
  using iterator = TLWShapeListIterator<TLWShapeMarkerList, TLWShapeMarker>;

  // A new marker placed at (dLatitude, dLongitude); Update. AddMarker returns the marker, Add
  // its index; both keep it as the marker last added.
  TLWShapeMarker* AddMarker(double dLatitude, double dLongitude);
  int32_t Add(double dLatitude, double dLongitude);
  // A marker at the north-east corner whose picture is stretched over the box (fixed bounds).
  TLWShapeMarker* AddMarker(double NorthEastLatitude, double NorthEastLongitude, double SouthWestLatitude,
                            double SouthWestLongitude);
  int32_t Add(double NorthEastLatitude, double NorthEastLongitude, double SouthWestLatitude,
              double SouthWestLongitude);
  // A marker of this list made apart from it, on any thread that holds a TLWShape::TMadeApart,
  // placed at (dLatitude, dLongitude) as AddMarker places it: not in the list and not ready
  // until adoptMarkers takes it in.
  std::unique_ptr<TLWShapeMarker> makeMarker(double dLatitude, double dLongitude);
  // Takes in markers made by makeMarker, in their order (adoptShapes); the last one becomes the
  // marker last added, and the list's update is reported once.
  void adoptMarkers(std::vector<std::unique_ptr<TLWShape>>& Markers);
  // EListError outside 0..Count-1; the marker becomes the marker last read.
  TLWShapeMarker* getMarker(int32_t index);
  TLWShapeMarker* operator[](int32_t index) { return getMarker(index); }
  TEnumerator GetEnumerator() { return TEnumerator(this); }
  iterator begin() { return iterator(this, 0); }
  std::default_sentinel_t end() const noexcept { return {}; }

  // ---- Text: one record per shape and line
  // Under the list's lock, the record of every serialised shape followed by CR LF (empty text when
  // the list is not serialised).
  std::string getToTxt() override;
  void writeToTxt(TLWTextSink& Out) override;
  // One marker per non-empty line, appended (the last one becomes LastMarker). Faults of the
  // records go to TextIssues.
  void setTotxt(std::string_view Value) override;

  // The marker last read or added (nil once it is freed).
  TLWShapeMarker* LastMarker() const noexcept { return F_M; }

  void Delete(int32_t index) override;
  void Clear() override;
  // Only when stale or forced by the manager. One marker: it refreshes its bounds (unless they
  // are fixed) and the list's bounds become them (they stay stale). More: the box enclosing the
  // markers that are visible and on screen at their last layout (or all visible ones with
  // inView), each by its fixed bounds or else its position; with none counting, the map view's
  // bounds. The bounds are then fresh. No marker: nothing.
  void getBounds(bool inView) override;
  // The walk of more than one marker in steps, for a pass that visits every marker anyway (the
  // caller holds the list's lock): begun, each marker offered in list order before the pass
  // changes it, ended. A marker counts as getBounds counts it inside the group's update bracket
  // (no restyle).
  void beginBoundsWalk() noexcept { FBoundsWalkFirst = true; }
  void boundsWalkAdd(const TLWShapeMarker& Marker, bool inView);
  // The same with the marker's visibleAsStyled known.
  void boundsWalkAdd(const TLWShapeMarker& Marker, bool inView, bool Visible);
  void endBoundsWalk() noexcept;
  // Frees the markers that are not on screen; the image pool forgets the pictures that no
  // remaining marker of the list shows.
  void ClearNoOnMap() override;
  // Draws the markers in list order; an exception passes to the caller. Built-in icons are
  // composited from stamps of their look (as points of interest are), in the same order.
  void Draw();
  // The stamps of the built-in icons drawn lately (made on first use).
  TLWPOIStamps& Stamps();
  // The heat-map view of the list's markers (made on first use, freed with the list).
  TLWShapeListHeatMap& HeatMap();

  // ---- The image list (the group's Icons, else the manager's)
  // Icon idIcon of the image list (shared, not owned by the marker); nil without an image list
  // or for an index the list does not have.
  std::shared_ptr<TBitmap> getPng(int32_t idIcon, int32_t w, int32_t h);
  // Draws icon idIcon at (Left, Top) on the manager's surface at its size x WorldScale, under
  // the list's lock; nothing without an image list or for an unknown index.
  void DrawIcon(int32_t Left, int32_t Top, int32_t idIcon, double WorldScale);
  // Index of the first marker whose file name equals filename (letter case ignored), -1 when
  // none. Under the list's lock.
  int32_t IndexOfFilename(const std::string& filename);

  // Markers drawn flat use a cached bitmap.
  bool BitmapFlatMarker() const noexcept { return FBitmapFlatMarker; }
  void setBitmapFlatMarker(bool Value) noexcept { FBitmapFlatMarker = Value; }

  // ---- Exchange formats (shapes/ulwNativeShape_lists_export.cpp)
  // As the POI list.
  std::string getToGpx() override;
  std::string getToKml() override;
  std::string getToGeoJSON() override;
  std::string getToWKT() override;

private:
  TLWImageList* imageList() const;
  // A counting marker's box (its fixed bounds or else its position) taken into the list's.
  void boundsWalkWiden(const TLWShapeMarker& Marker);
  TLWShapeMarker* F_M = nullptr;
  bool FBitmapFlatMarker = true;
  bool FBoundsWalkFirst = true;
  std::shared_ptr<TLWPOIStamps> FStamps;
  std::shared_ptr<TLWShapeListHeatMap> FShapeListHeatMap;
};

// ---- Lines
// ------------------------------------------------------------------------------------------
class TLWShapeLineList : public TLWTypedShapeList<TLWShapeLine> {
public:
  using TLWTypedShapeList::TLWTypedShapeList;
  using TEnumerator = TLWShapeListEnumerator<TLWShapeLineList, TLWShapeLine>;
  using iterator = TLWShapeListIterator<TLWShapeLineList, TLWShapeLine>;

  // An empty line; the bounds are left as they are. Add returns its index.
  TLWShapeLine* AddLine();
  int32_t Add();
  // A line whose first point is (dLatitude, dLongitude), or whose points are the (lat, lng)
  // pairs of the array (EIncompleteData for an odd count, EArgumentException for an invalid
  // coordinate: no line is left behind); the bounds become stale. Add returns the index.
  TLWShapeLine* AddLine(double dLatitude, double dLongitude);
  TLWShapeLine* AddLine(const std::vector<double>& Points);
  int32_t Add(double dLatitude, double dLongitude);
  int32_t Add(const std::vector<double>& Points);
  // EListError outside 0..Count-1.
  TLWShapeLine* getLine(int32_t index) const { return typedAt(index); }
  TLWShapeLine* operator[](int32_t index) const { return getLine(index); }
  TEnumerator GetEnumerator() { return TEnumerator(this); }
  iterator begin() { return iterator(this, 0); }
  std::default_sentinel_t end() const noexcept { return {}; }

  // ---- Text: one record per shape and line
  // Under the list's lock, the record of every serialised shape followed by CR LF.
  std::string getToTxt() override;
  void writeToTxt(TLWTextSink& Out) override;
  // One line per non-empty line, appended inside the group's BeginUpdate/EndUpdate. Faults of the
  // records go to TextIssues.
  void setTotxt(std::string_view Value) override;
  // The line's points are freed first, then the line, as for the other lists; both outside the
  // list's lock. Nothing more when a handler run by the emptying freed the line.
  void Delete(int32_t index) override;

  // The line nearest to (Lat, Lng) among those closer than MinDistanceMeter metres, measured to
  // the nearest position on each line (world pixels at zoom 18): in list order, a line replaces
  // the answer only when it is strictly closer, so the first of equally near lines wins. No line
  // that near (or no line): Line nil, Distance -1, Lat/Lng -77.
  TNearestLine NearestLineToPoint(double Lat, double Lng, int32_t MinDistanceMeter);
  // Only when stale or forced by the manager, and only while the group and the list are
  // visible: the box enclosing the bounds of the lines whose visible flag is set and that were
  // on screen at their last layout (or all of them with inView), each line refreshing its
  // bounds first; with none counting, the map view's bounds. The bounds are then fresh.
  void getBounds(bool inView) override;
  // Frees the lines that are not on screen.
  void ClearNoOnMap() override;
  // Draws the lines in list order; an exception passes to the caller.
  void Draw();
  // The first point of the first line; false when there is no line or it has no point.
  bool FirstPoint(double& Lat, double& Lng) const;

  // Direction arrows drawn along the lines.
  TPOIShape DirectionPOIShape() const noexcept { return FDirectionPOIShape; }
  void setDirectionPOIShape(TPOIShape Value) noexcept { FDirectionPOIShape = Value; }
  int32_t DirectionPoiWith() const noexcept { return FDirectionPoiWith; }
  void setDirectionPoiWith(int32_t Value) noexcept { FDirectionPoiWith = Value; }
  int32_t DirectionPoiHeight() const noexcept { return FDirectionPoiHeigh; }
  void setDirectionPoiHeight(int32_t Value) noexcept { FDirectionPoiHeigh = Value; }

  // ---- Exchange formats (shapes/ulwNativeShape_lists_export.cpp)
  // Empty when the list is not serialised. Under the list's lock: GPX one track per line; KML one
  // style per distinct colour, opacity and weight of the lines written, then their placemarks;
  // GeoJSON and WKT joined by ","; shapes that write nothing leave no item.
  std::string getToGpx() override;
  std::string getToKml() override;
  std::string getToGeoJSON() override;
  std::string getToWKT() override;

private:
  TPOIShape FDirectionPOIShape = poiArrowHead;
  int32_t FDirectionPoiWith = 14;
  int32_t FDirectionPoiHeigh = 18;
};

// ---- Polygons
// ---------------------------------------------------------------------------------------
class TLWShapePolygoneList : public TLWTypedShapeList<TLWShapePolygone> {
public:
  using TLWTypedShapeList::TLWTypedShapeList;
  using TEnumerator = TLWShapeListEnumerator<TLWShapePolygoneList, TLWShapePolygone>;
  using iterator = TLWShapeListIterator<TLWShapePolygoneList, TLWShapePolygone>;

  // An empty polygon; the bounds are left as they are. Add returns its index.
  TLWShapePolygone* AddPoly();
  int32_t Add();
  // A polygon with the first point (dLatitude, dLongitude), the (lat, lng) pairs of the array
  // (EIncompleteData for an odd count, EArgumentException for an invalid coordinate: no polygon
  // is left behind) or the points of dLine (latitude and longitude; none for nil); then Update.
  // Add returns the index.
  TLWShapePolygone* AddPoly(double dLatitude, double dLongitude);
  TLWShapePolygone* AddPoly(const std::vector<double>& Points);
  TLWShapePolygone* AddPoly(const TLWShapeLine* dLine);
  int32_t Add(double dLatitude, double dLongitude);
  int32_t Add(const std::vector<double>& Points);
  int32_t Add(const TLWShapeLine* dLine);
  // EListError outside 0..Count-1.
  TLWShapePolygone* getPoly(int32_t index) const { return typedAt(index); }
  TLWShapePolygone* operator[](int32_t index) const { return getPoly(index); }
  TEnumerator GetEnumerator() { return TEnumerator(this); }
  iterator begin() { return iterator(this, 0); }
  std::default_sentinel_t end() const noexcept { return {}; }

  // ---- Text: one record per shape and line
  // Under the list's lock, the record of every serialised shape followed by CR LF.
  std::string getToTxt() override;
  void writeToTxt(TLWTextSink& Out) override;
  // One polygon per non-empty line, appended; "hole" fields link the polygon of that record of the
  // same text. Faults of the records go to TextIssues.
  void setTotxt(std::string_view Value) override;
  // The polygon's points are freed first, then the polygon; both outside the list's lock.
  // Nothing more when a handler run by the emptying freed the polygon.
  void Delete(int32_t index) override;
  // The first polygon in list order that contains the point (ContainsLatLng); nil when none.
  TLWShape* ShapeByLatLng(double Lat, double Lng) const override;

  // As NearestLineToPoint, over the polygons.
  TNearestPolygone NearestPolygoneToPoint(double Lat, double Lng, int32_t MinDistanceMeter);
  // As for lines.
  void getBounds(bool inView) override;
  // Frees the polygons that are not on screen.
  void ClearNoOnMap() override;
  // Draws the polygons in list order; an exception passes to the caller.
  void Draw();
  // The first point of the first polygon; false when there is none.
  bool FirstPoint(double& Lat, double& Lng) const;

  // ---- Exchange formats (shapes/ulwNativeShape_lists_export.cpp)
  // As the line list; a KML style is one per distinct line colour, fill colour and weight.
  std::string getToGpx() override;
  std::string getToKml() override;
  std::string getToGeoJSON() override;
  std::string getToWKT() override;
};

// The enumerators of the typed lists by their own names.
using TLWShapeInfoWindowListEnumerator = TLWShapeInfoWindowList::TEnumerator;
using TLWShapePOIListEnumerator = TLWShapePOIList::TEnumerator;
using TLWShapeMarkerListEnumerator = TLWShapeMarkerList::TEnumerator;
using TLWShapeLineListEnumerator = TLWShapeLineList::TEnumerator;
using TLWShapePolygoneListEnumerator = TLWShapePolygoneList::TEnumerator;

}  // namespace orvane
ORVANE_PUBLIC_END
