// The typed shape lists: factories, typed access, bounds per kind, drawing and nearest shapes.
#include "shapes/ulwNativeShape_lists.h"

#include <cairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ulwMapUtil_geodesy.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_poistamps.h"

namespace orvane {


// =============================================================================================
// Info windows

TLWShapeInfoWindow* TLWShapeInfoWindowList::AddInfoWindow(double dLatitude, double dLongitude,
                                                          const std::string& value) {
  // The window is filled in through the callback that newShape runs on it, so position, content
  // and visibility are set before Update is called.
  TLWShapeInfoWindow* window = newShape([&](TLWShapeInfoWindow& shape) {
    shape.SetPosition(dLatitude, dLongitude);
    shape.setContent(value);
    // A window with content and a place shows at once; an empty or unplaced (-77) one waits.
    shape.setVisible(dLatitude != -77 && dLongitude != -77 && !value.empty());
  });
  Update(this);
  return window;
}

// The lock spans both the add and IndexOf, so no other thread can shift the list between them and
// make the index wrong. Once the call returns, a later delete may move the window to another
// index.
int32_t TLWShapeInfoWindowList::Add(double dLatitude, double dLongitude, const std::string& value) {
  TLockGuard lock(critSect());
  return AddInfoWindow(dLatitude, dLongitude, value)->IndexOf();
}

// An index at or past the end gives nullptr: with three windows, index 3 has no window.
TLWShapeInfoWindow* TLWShapeInfoWindowList::getInfoWindow(int32_t index) const {
  TLockGuard lock(critSect());
  if (index >= Count()) return nullptr;
  return typedAt(index);
}

// Works in two stages. Visible windows first refresh their own bounds under the lock, then the
// shared list code runs with this lock scope closed.
void TLWShapeInfoWindowList::getBounds(bool inView) {
  {
    TLockGuard lock(critSect());
    // Passing inView as true forces the refresh even when nothing has been marked as changed.
    if (ChangedBounds() || inView) {
      for (int32_t i = 0; i < Count(); ++i) {
        TLWShapeInfoWindow* window = typedAt(i);
        if (window->getVisible()) window->getBounds();
      }
      setChangedBounds(false);
    }
  }
  TLWShapeList::getBounds(inView);
}

void TLWShapeInfoWindowList::Draw() { drawShapes("TLWShapeinfowindowList.Draw"); }

// =============================================================================================
// Points of interest

TLWShapePOI* TLWShapePOIList::AddPoi(double dLatitude, double dLongitude) {
  TLWShapePOI* poi = newShape([&](TLWShapePOI& shape) { shape.SetPosition(dLatitude, dLongitude); });
  Update(this);
  return poi;
}

int32_t TLWShapePOIList::Add(double dLatitude, double dLongitude) {
  TLockGuard lock(critSect());
  return AddPoi(dLatitude, dLongitude)->IndexOf();
}

// Builds a point that covers a rectangle. The corners may come in any order, because each axis is
// sorted first; the point sits at the middle of both ranges. Latitudes 12 and 10 give south 10,
// north 12 and a centre at 11.
TLWShapePOI* TLWShapePOIList::AddPoi(double SWLat, double SWLng, double NELat, double NELng) {
  const double south = std::min(SWLat, NELat), north = std::max(SWLat, NELat);
  const double west = std::min(SWLng, NELng), east = std::max(SWLng, NELng);
  TLWShapePOI* poi = newShape([&](TLWShapePOI& shape) {
    shape.SetPosition((south + north) / 2, (west + east) / 2);
    // The size computed below is in metres, so the unit has to be puMeter for it to mean a ground
    // size.
    shape.setUnit(puMeter);
    // The width is measured along the northern edge. DistanceFrom works in kilometres here, hence
    // the factor: 0.25 becomes 250 metres.
    const int32_t width = Round32(DistanceFrom(north, west, north, east) * 1000);
    const int32_t height = Round32(DistanceFrom(south, west, north, west) * 1000);
    shape.setWidthHeight(width, height);
  });
  Update(this);
  return poi;
}

// Bounds come from point positions alone; the width and height of a point play no part. The inView
// argument lets points outside the view count, but does not by itself start a new pass.
void TLWShapePOIList::getBounds(bool inView) {
  if (!(ChangedBounds() || forceBounds())) return;
  TLockGuard lock(critSect());
  // This is the result when no point counts. The first counting point replaces it through
  // setBoundsTo instead of widening it, otherwise the view would stay part of the box.
  boundsFromView();
  bool first = true;
  for (int32_t i = 0; i < Count(); ++i) {
    // Fetches four shapes ahead while the current one is handled. The test keeps the last steps
    // inside the list: with ten shapes, step 5 prefetches shape 9 and step 6 prefetches nothing.
    if (i + 4 < Count()) PrefetchShape(ShapeLocked(i + 4));
    auto* poi = static_cast<TLWShapePOI*>(ShapeLocked(i));
    // A hidden point whose style is stale may be shown once the style sheet has been applied.
    const bool counts = (poi->getVisible() || !poi->getStyleUpdated()) && (poi->isInView() || inView) &&
                        isPlaced(poi->Latitude(), poi->Longitude());
    if (!counts) continue;
    if (first) {
      setBoundsTo(poi->Latitude(), poi->Longitude(), poi->Latitude(), poi->Longitude());
      first = false;
    } else {
      widenBounds(poi->Latitude(), poi->Longitude(), poi->Latitude(), poi->Longitude());
    }
  }
  setChangedBounds(false);
}

// Starts a walk in which the caller feeds points one at a time to boundsWalkAdd. It must run
// before the first add, since FBoundsWalkFirst decides whether a point replaces the box or widens
// it.
void TLWShapePOIList::beginBoundsWalk() noexcept {
  boundsFromView();
  FBoundsWalkFirst = true;
}

void TLWShapePOIList::boundsWalkAdd(const TLWShapePOI& Poi, bool inView) {
  // A point with an out-of-date style counts whatever its visibility, because applying the style
  // may still show it. Once the style is up to date, visibleAsStyled decides.
  const bool counts = (Poi.isInView() || inView) && isPlaced(Poi.Latitude(), Poi.Longitude()) &&
                      (!Poi.getStyleUpdated() || Poi.visibleAsStyled());
  if (!counts) return;
  if (FBoundsWalkFirst) {
    setBoundsTo(Poi.Latitude(), Poi.Longitude(), Poi.Latitude(), Poi.Longitude());
    FBoundsWalkFirst = false;
  } else {
    widenBounds(Poi.Latitude(), Poi.Longitude(), Poi.Latitude(), Poi.Longitude());
  }
}

void TLWShapePOIList::ClearNoOnMap() { clearOffScreen(); }

// The canvas argument is ignored; the surface comes from the manager that owns the group. Without
// a surface the shapes go through the plain drawShapes path, with no stamp batch.
void TLWShapePOIList::Draw(TLWCanvas* /*canvas*/) {
  TLWCanvas* surface = Parent()->owner()->Canvas();
  if (surface == nullptr) {
    drawShapes("TLWShapePOIList.Draw");
    return;
  }
  TLWPOIStamps& stamps = Stamps();
  stamps.BeginBatch(*surface);
  // The batch is closed on scope exit, so BeginBatch is matched by EndBatch even if drawing a
  // shape throws.
  const TScopeExit batched([&stamps] { stamps.EndBatch(); });
  drawShapes("TLWShapePOIList.Draw", [this](TLWShape& shape) { static_cast<TLWShapePOI&>(shape).drawIn(this); });
}

// =============================================================================================
// Markers

TLWShapeMarker* TLWShapeMarkerList::AddMarker(double dLatitude, double dLongitude) {
  TLWShapeMarker* marker = newShape([&](TLWShapeMarker& shape) { shape.SetPosition(dLatitude, dLongitude); });
  {
    // A loader thread may add while the main thread deletes: the last marker is kept under the lock.
    TLockGuard lock(critSect());
    F_M = marker;
  }
  Update(this);
  return marker;
}

// Builds a marker for this list and leaves its ownership with the caller. The function takes no
// list lock itself, so a batch can be prepared first and then handed to adoptMarkers in one go.
std::unique_ptr<TLWShapeMarker> TLWShapeMarkerList::makeMarker(double dLatitude, double dLongitude) {
  auto marker = std::make_unique<TLWShapeMarker>(this);
  marker->setReady(false);
  marker->SetPosition(dLatitude, dLongitude);
  return marker;
}

// Adds a prepared batch under a single lock and with a single Update, instead of one of each per
// marker. An empty batch returns early, which also keeps back() valid below.
void TLWShapeMarkerList::adoptMarkers(std::vector<std::unique_ptr<TLWShape>>& Markers) {
  if (Markers.empty()) return;
  // The raw pointer is taken before adoptShapes receives the vector, since ownership moves there.
  // The cast is unchecked, so the last entry must really be a TLWShapeMarker.
  auto* last = static_cast<TLWShapeMarker*>(Markers.back().get());
  {
    // A loader thread may add while the main thread deletes: the last marker is kept under the lock.
    TLockGuard lock(critSect());
    adoptShapes(Markers);
    F_M = last;
  }
  Update(this);
}

// AddMarker takes the same lock again while it is held here, so critSect must stay re-entrant. The
// outer lock keeps the index correct until it is returned.
int32_t TLWShapeMarkerList::Add(double dLatitude, double dLongitude) {
  TLockGuard lock(critSect());
  return AddMarker(dLatitude, dLongitude)->IndexOf();
}

// Adds a marker that covers an area. The north-east corner comes first in the arguments and also
// serves as the marker's position.
TLWShapeMarker* TLWShapeMarkerList::AddMarker(double NorthEastLatitude, double NorthEastLongitude,
                                              double SouthWestLatitude, double SouthWestLongitude) {
  TLWShapeMarker* marker = newShape([&](TLWShapeMarker& shape) {
    shape.SetPosition(NorthEastLatitude, NorthEastLongitude);
    shape.setBounds(NorthEastLatitude, NorthEastLongitude, SouthWestLatitude, SouthWestLongitude);
    // This flag makes the bounds code use the two corners. Without it the marker would count as a
    // single point at its north-east corner.
    shape.setFitBounds(true);
  });
  {
    // A loader thread may add while the main thread deletes: the last marker is kept under the lock.
    TLockGuard lock(critSect());
    F_M = marker;
  }
  Update(this);
  return marker;
}

int32_t TLWShapeMarkerList::Add(double NorthEastLatitude, double NorthEastLongitude, double SouthWestLatitude,
                                double SouthWestLongitude) {
  TLockGuard lock(critSect());
  return AddMarker(NorthEastLatitude, NorthEastLongitude, SouthWestLatitude, SouthWestLongitude)->IndexOf();
}

// This is more than a read: the marker fetched also becomes the remembered one in F_M, which is
// why the lock covers the assignment.
TLWShapeMarker* TLWShapeMarkerList::getMarker(int32_t index) {
  TLockGuard lock(critSect());
  F_M = typedAt(index);
  return F_M;
}

void TLWShapeMarkerList::Delete(int32_t index) {
  {
    TLockGuard lock(critSect());
    // F_M is a plain pointer, so it has to be reset before the marker it points to is deleted.
    // Deleting another marker leaves it alone, and an index out of range is passed on unchanged.
    if (index >= 0 && index < Count() && typedAt(index) == F_M) F_M = nullptr;
  }
  TLWTypedShapeList::Delete(index);
}

void TLWShapeMarkerList::Clear() {
  {
    TLockGuard lock(critSect());
    // Forget the remembered marker before the base class frees them all, or F_M would point to
    // freed memory.
    F_M = nullptr;
  }
  TLWTypedShapeList::Clear();
}

void TLWShapeMarkerList::getBounds(bool inView) {
  if (!(ChangedBounds() || forceBounds())) return;
  TLockGuard lock(critSect());
  const int32_t count = Count();
  if (count == 0) return;
  // A lone marker supplies its own box, not just its position, and is taken without the visibility
  // and view tests used for longer lists.
  if (count == 1) {
    TLWShapeMarker* marker = typedAt(0);
    // A marker with fitBounds keeps the corners it was given; for others the box has to be
    // computed before it is read.
    if (!marker->fitBounds()) marker->getBounds();
    setBoundsTo(marker->SouthWestLat(), marker->SouthWestLng(), marker->NorthEastLat(), marker->NorthEastLng());
    return;
  }
  beginBoundsWalk();
  for (int32_t i = 0; i < Count(); ++i) {
    // The list is locked already.
    if (i + 4 < Count()) PrefetchShape(ShapeLocked(i + 4));
    auto* marker = static_cast<TLWShapeMarker*>(ShapeLocked(i));
    // Hidden, unplaced and, unless inView is set, out-of-view markers are left out, so they cannot
    // stretch the box.
    if (!marker->getVisible() || !(marker->isInView() || inView) || !isPlaced(marker->Latitude(), marker->Longitude()))
      continue;
    boundsWalkWiden(*marker);
  }
  endBoundsWalk();
}

// Walk step for callers that have not worked out visibility themselves; the marker is asked how
// its style would show it.
void TLWShapeMarkerList::boundsWalkAdd(const TLWShapeMarker& Marker, bool inView) {
  if (!(Marker.isInView() || inView) || !isPlaced(Marker.Latitude(), Marker.Longitude()) || !Marker.visibleAsStyled())
    return;
  boundsWalkWiden(Marker);
}

// Same step for a caller that already knows the visibility, so visibleAsStyled is not asked again.
void TLWShapeMarkerList::boundsWalkAdd(const TLWShapeMarker& Marker, bool inView, bool Visible) {
  if (!(Marker.isInView() || inView) || !isPlaced(Marker.Latitude(), Marker.Longitude()) || !Visible) return;
  boundsWalkWiden(Marker);
}

// Both walk overloads and getBounds end up here, so a marker's extent is decided in one place. A
// plain marker is a box without size: at 48, 2 it gives south and north 48, west and east 2. A
// following fitBounds marker from 47, 1 to 49, 3 then widens the result to its own corners.
void TLWShapeMarkerList::boundsWalkWiden(const TLWShapeMarker& Marker) {
  double s = Marker.Latitude(), w = Marker.Longitude(), n = s, e = w;
  if (Marker.fitBounds()) {
    s = Marker.SouthWestLat();
    w = Marker.SouthWestLng();
    n = Marker.NorthEastLat();
    e = Marker.NorthEastLng();
  }
  if (FBoundsWalkFirst) {
    setBoundsTo(s, w, n, e);
    FBoundsWalkFirst = false;
  } else {
    widenBounds(s, w, n, e);
  }
}

void TLWShapeMarkerList::endBoundsWalk() noexcept {
  // The flag is still set when no marker was counted; the bounds then fall back to the view
  // instead of keeping whatever the walk began with.
  if (FBoundsWalkFirst) boundsFromView();
  setChangedBounds(false);
}

// Works in three steps whose order matters: note the pictures of markers that are off the map,
// free those markers, then release pictures no longer in use. The names are copied first because
// they disappear with the markers.
void TLWShapeMarkerList::ClearNoOnMap() {
  std::vector<std::string> names;
  {
    TLockGuard lock(critSect());
    for (int32_t i = 0; i < Count(); ++i) {
      TLWShapeMarker* marker = typedAt(i);
      if (!marker->ShowOnMap(false) && !marker->filename().empty()) names.push_back(marker->filename());
    }
  }
  // The markers are freed outside the list's lock (their destruction reaches the manager).
  clearOffScreen();
  // The pool forgets a picture only when no remaining marker shows it.
  TLWShapesGroup* manager = Parent()->owner();
  // The check must follow clearOffScreen. Before it, the departing markers would still be found by
  // name and their pictures would be kept.
  for (const std::string& name : names)
    if (IndexOfFilename(name) < 0) manager->RemoveGraphic(name);
}

void TLWShapeMarkerList::Draw() {
  TLWCanvas* surface = Parent()->owner()->Canvas();
  if (surface == nullptr) {
    drawShapes(nullptr);
    return;
  }
  TLWPOIStamps& stamps = Stamps();
  stamps.BeginBatch(*surface);
  const TScopeExit batched([&stamps] { stamps.EndBatch(); });
  // Each marker gets this list in drawIn, while the batch opened above on the stamps is still
  // active.
  drawShapes(nullptr, [this](TLWShape& shape) { static_cast<TLWShapeMarker&>(shape).drawIn(this); });
}

// Icons set on the group take precedence over those of the manager. The result is nullptr when
// neither has any, so callers must check it.
TLWImageList* TLWShapeMarkerList::imageList() const {
  TLWShapes* group = Parent();
  if (group->Icons != nullptr) return group->Icons;
  return group->owner()->Icons;
}

// Returns the stored icon itself when no size is asked for or the size already fits, and otherwise
// a scaled copy kept for reuse. Both are shared, so drawing into a returned bitmap would change it
// for other holders. A bad index or an empty icon gives nullptr.
std::shared_ptr<TBitmap> TLWImageList::Bitmap(int32_t Index, int32_t W, int32_t H) {
  if (Index < 0 || Index >= Count()) return nullptr;
  const std::shared_ptr<TBitmap>& icon = Images[static_cast<size_t>(Index)];
  if (icon == nullptr || icon->IsEmpty()) return nullptr;
  if (W <= 0 || H <= 0 || (W == icon->Width() && H == icon->Height())) return icon;
  // Scaled copies whose source icon no longer exists are dropped first, so they do not pile up.
  std::erase_if(FSized, [](const TSized& s) { return s.Source.expired(); });
  // Index and size alone are not enough for a match. The source must be the very same bitmap, so
  // replacing the icon at an index stops its old copies from being returned.
  for (const TSized& s : FSized)
    if (s.Index == Index && s.W == W && s.H == H && s.Source.lock() == icon) return s.Picture;
  auto picture = std::make_shared<TBitmap>(W, H);
  cairo_t* cr = cairo_create(picture->Surface());
  // The scale is set before the source, so the icon is stretched to fill the whole picture. A 32
  // by 32 icon asked for at 48 by 24 gets factors 1.5 and 0.75.
  cairo_scale(cr, static_cast<double>(W) / icon->Width(), static_cast<double>(H) / icon->Height());
  cairo_surface_flush(icon->Surface());
  cairo_set_source_surface(cr, icon->Surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Padding repeats the edge pixels when the filter samples beyond the icon; otherwise the borders
  // would blend with transparency.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Finishes pending drawing so the pixels are complete before the bitmap is shared.
  cairo_surface_flush(picture->Surface());
  // Removes a copy made from an earlier icon that is still alive elsewhere. This leaves one entry
  // for each index and size.
  std::erase_if(FSized, [&](const TSized& s) { return s.Index == Index && s.W == W && s.H == H; });
  FSized.push_back(TSized{Index, W, H, icon, picture});
  return picture;
}

// Sizes are given before screen scaling: 24 at a screen scale of 1.5 asks for 36 pixels. A size of
// zero or less yields the icon at its stored size.
std::shared_ptr<TBitmap> TLWShapeMarkerList::getPng(int32_t idIcon, int32_t w, int32_t h) {
  TLWImageList* icons = imageList();
  if (icons == nullptr) return nullptr;
  const TLWWorldInfo* world = World();
  // A missing world or a scale that is not positive counts as 1, so the requested size is not
  // turned into zero.
  const double screen = world != nullptr && world->FScreenScale > 0 ? world->FScreenScale : 1.0;
  return icons->Bitmap(idIcon, Round32(w * screen), Round32(h * screen));
}

void TLWShapeMarkerList::DrawIcon(int32_t Left, int32_t Top, int32_t idIcon, double WorldScale) {
  TLockGuard lock(critSect());
  TLWImageList* icons = imageList();
  TLWCanvas* canvas = Parent()->owner()->Canvas();
  if (icons == nullptr || canvas == nullptr || idIcon < 0 || idIcon >= icons->Count()) return;
  const TBitmap* icon = icons->Images[static_cast<size_t>(idIcon)].get();
  if (icon == nullptr) return;
  // The stored icon is passed with its target size, without using the cache of scaled copies. A 32
  // pixel wide icon at WorldScale 2 is drawn 64 wide.
  canvas->Draw(Left, Top, *icon, Round32(icon->Width() * WorldScale), Round32(icon->Height() * WorldScale), 0, 0, 1,
               1);
}

// Gives the first match in list order, or -1. ClearNoOnMap reads a negative result as a sign that
// the picture is no longer in use.
int32_t TLWShapeMarkerList::IndexOfFilename(const std::string& filename) {
  TLockGuard lock(critSect());
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(typedAt(i)->filename(), filename)) return i;
  return -1;
}

// =============================================================================================
// Lines and polygons

TLWShapeLine* TLWShapeLineList::AddLine() {
  // The line starts without points, so there is no extent to report and ChangeBounds is not
  // called.
  return newShape([](TLWShapeLine&) {});
}

int32_t TLWShapeLineList::Add() {
  TLockGuard lock(critSect());
  return AddLine()->IndexOf();
}

TLWShapeLine* TLWShapeLineList::AddLine(double dLatitude, double dLongitude) {
  TLWShapeLine* line = newShape([&](TLWShapeLine& l) {
    // A negative index from Add means the point was refused; it is turned into an exception so the
    // caller does not get a line without its starting point.
    if (l.Add(dLatitude, dLongitude) < 0) throw EArgumentException("invalid coordinate");
  });
  ChangeBounds();
  return line;
}

TLWShapeLine* TLWShapeLineList::AddLine(const std::vector<double>& Points) {
  TLWShapeLine* line = newShape([&](TLWShapeLine& l) { l.Add(Points); });
  // One bounds change is reported for the whole set of points, after they have been added.
  ChangeBounds();
  return line;
}

int32_t TLWShapeLineList::Add(double dLatitude, double dLongitude) {
  TLockGuard lock(critSect());
  return AddLine(dLatitude, dLongitude)->IndexOf();
}

int32_t TLWShapeLineList::Add(const std::vector<double>& Points) {
  TLockGuard lock(critSect());
  return AddLine(Points)->IndexOf();
}

void TLWShapeLineList::Delete(int32_t index) {
  TLWShapeLine* shape = nullptr;
  {
    TLockGuard lock(critSect());
    // An index out of range leaves shape null, which skips the emptying step; the base class then
    // receives the index as it came.
    if (index >= 0 && index < Count()) shape = typedAt(index);
  }
  if (shape != nullptr) {
    // Emptied outside the lock: dropping its arrows and handles reaches the manager, whose lock
    // comes first. A handler run meanwhile may have moved or freed it.
    shape->Clear();
    index = entryAtOrFind(index, shape);
    if (index < 0) return;
  }
  TLWTypedShapeList::Delete(index);
}

// Despite its name, MinDistanceMeter is the upper limit of the search. With a limit of 100 and
// lines at 80, 60 and 60 metres, the second line is returned: the comparison is strict, so ties
// keep the earlier one and a line at exactly 100 is not accepted. If none is close enough, the
// result stays as default-constructed.
TNearestLine TLWShapeLineList::NearestLineToPoint(double Lat, double Lng, int32_t MinDistanceMeter) {
  TLockGuard lock(critSect());
  TNearestLine result;
  double best = MinDistanceMeter;
  for (int32_t i = 0; i < Count(); ++i) {
    TLWShapeLine* line = typedAt(i);
    double pLat = kShapeNotPlaced, pLng = kShapeNotPlaced;
    const double meters = line->HDPositionAndDistanceOfNearestPointTo(Lat, Lng, pLat, pLng);
    // A negative distance means no nearest point was found; without this test it would beat every
    // real distance.
    if (meters < 0) continue;
    if (meters < best && meters < MinDistanceMeter) {
      best = meters;
      result = TNearestLine{pLat, pLng, meters, line};
    }
  }
  return result;
}

// Looks at the first line only. If that line is empty the answer is false even when later lines
// have points, and Lat and Lng are then left untouched.
bool TLWShapeLineList::FirstPoint(double& Lat, double& Lng) const {
  TLockGuard lock(critSect());
  if (Count() == 0) return false;
  const TLWShapeLine* line = typedAt(0);
  if (line->Count() == 0) return false;
  Lat = line->Path(0)->FLat;
  Lng = line->Path(0)->FLng;
  return true;
}

void TLWShapeLineList::getBounds(bool inView) { pathBounds(inView); }

void TLWShapeLineList::ClearNoOnMap() { clearOffScreen(); }

void TLWShapeLineList::Draw() { drawShapes(nullptr); }

TLWShapePolygone* TLWShapePolygoneList::AddPoly() {
  return newShape([](TLWShapePolygone&) {});
}

int32_t TLWShapePolygoneList::Add() {
  TLockGuard lock(critSect());
  return AddPoly()->IndexOf();
}

TLWShapePolygone* TLWShapePolygoneList::AddPoly(double dLatitude, double dLongitude) {
  TLWShapePolygone* poly = newShape([&](TLWShapePolygone& p) {
    if (p.Add(dLatitude, dLongitude) < 0) throw EArgumentException("invalid coordinate");
  });
  Update(this);
  return poly;
}

TLWShapePolygone* TLWShapePolygoneList::AddPoly(const std::vector<double>& Points) {
  TLWShapePolygone* poly = newShape([&](TLWShapePolygone& p) { p.Add(Points); });
  Update(this);
  return poly;
}

// A null line is accepted and gives a polygon without points, which is still added and returned.
TLWShapePolygone* TLWShapePolygoneList::AddPoly(const TLWShapeLine* dLine) {
  TLWShapePolygone* poly = newShape([&](TLWShapePolygone& p) {
    if (dLine != nullptr) p.Add(dLine);
  });
  Update(this);
  return poly;
}

int32_t TLWShapePolygoneList::Add(double dLatitude, double dLongitude) {
  TLockGuard lock(critSect());
  return AddPoly(dLatitude, dLongitude)->IndexOf();
}

int32_t TLWShapePolygoneList::Add(const std::vector<double>& Points) {
  TLockGuard lock(critSect());
  return AddPoly(Points)->IndexOf();
}

int32_t TLWShapePolygoneList::Add(const TLWShapeLine* dLine) {
  TLockGuard lock(critSect());
  return AddPoly(dLine)->IndexOf();
}

void TLWShapePolygoneList::Delete(int32_t index) {
  TLWShapePolygone* shape = nullptr;
  {
    TLockGuard lock(critSect());
    if (index >= 0 && index < Count()) shape = typedAt(index);
  }
  if (shape != nullptr) {
    // Emptied outside the lock: dropping its arrows and handles reaches the manager, whose lock
    // comes first. A handler run meanwhile may have moved or freed it.
    shape->Clear();
    // Clear ran without the list lock, so the old index may now belong to another polygon; only
    // the entry that still holds this shape may be deleted.
    index = entryAtOrFind(index, shape);
    if (index < 0) return;
  }
  TLWTypedShapeList::Delete(index);
}

// The first polygon in list order that contains the point wins, so where two overlap the lower
// index is returned. Visibility is not considered here.
TLWShape* TLWShapePolygoneList::ShapeByLatLng(double Lat, double Lng) const {
  TLockGuard lock(critSect());
  for (int32_t i = 0; i < Count(); ++i)
    if (typedAt(i)->ContainsLatLng(Lat, Lng)) return typedAt(i);
  return nullptr;
}

TNearestPolygone TLWShapePolygoneList::NearestPolygoneToPoint(double Lat, double Lng, int32_t MinDistanceMeter) {
  TLockGuard lock(critSect());
  TNearestPolygone result;
  // Starting from the limit lets a single running value serve both as search radius and as best
  // distance so far; it shrinks with each closer polygon.
  double best = MinDistanceMeter;
  for (int32_t i = 0; i < Count(); ++i) {
    TLWShapePolygone* polygon = typedAt(i);
    double pLat = kShapeNotPlaced, pLng = kShapeNotPlaced;
    const double meters = polygon->HDPositionAndDistanceOfNearestPointTo(Lat, Lng, pLat, pLng);
    if (meters < 0) continue;
    if (meters < best && meters < MinDistanceMeter) {
      best = meters;
      result = TNearestPolygone{pLat, pLng, meters, polygon};
    }
  }
  return result;
}

// Lat and Lng are written only on success, so a caller may preset fallback values. Only the
// polygon at index 0 is examined.
bool TLWShapePolygoneList::FirstPoint(double& Lat, double& Lng) const {
  TLockGuard lock(critSect());
  if (Count() == 0) return false;
  const TLWShapePolygone* polygon = typedAt(0);
  if (polygon->Count() == 0) return false;
  Lat = polygon->Path(0)->FLat;
  Lng = polygon->Path(0)->FLng;
  return true;
}

void TLWShapePolygoneList::getBounds(bool inView) { pathBounds(inView); }

void TLWShapePolygoneList::ClearNoOnMap() { clearOffScreen(); }

void TLWShapePolygoneList::Draw() { drawShapes(nullptr); }

}  // namespace orvane
