// Snapping dragged markers onto guide lines (see the header).
#include "tools/ulwSnapDrag.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_angles.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

const char* const kSnapGroup = "TLWSnapDrag";
// Property written on a guide as "true" while it is the one a drag would snap to, and as "false"
// when that ends, so a guide's own properties tell whether it is the current target.
const char* const kSnapProperty = "_snap_";
// Equal distances: a later guide must be nearer by more than this (pixels, or metres / 1000).
constexpr double kTiePixels = 1e-3;
constexpr double kTieMeters = 1e-3;
constexpr double kEarthRadius = 6378137.0;  // the Web-Mercator sphere

bool isPoint(const TLWShape* Shape) {
  return dynamic_cast<const TLWShapeMarker*>(Shape) != nullptr || dynamic_cast<const TLWShapePOI*>(Shape) != nullptr;
}

// Web Mercator in metres of the sphere (the plane the screen shows, up to its scale).
void toPlane(double Lat, double Lng, double& X, double& Y) {
  // At a pole the logarithm below would run off to infinity, so the latitude stops just short of
  // 90 degrees. Longitude needs no limit because X is linear in it: 90 degrees gives about
  // 10018754 m.
  const double lat = std::clamp(Lat, -89.999999, 89.999999);
  X = kEarthRadius * Lng * kPi / 180.0;
  Y = kEarthRadius * std::log(std::tan(kPi / 4 + lat * kPi / 360.0));
}

// Inverse of toPlane. It turns the nearest point, which is found on the plane, back into degrees.
void fromPlane(double X, double Y, double& Lat, double& Lng) {
  Lng = X / kEarthRadius * 180.0 / kPi;
  Lat = (2 * std::atan(std::exp(Y / kEarthRadius)) - kPi / 2) * 180.0 / kPi;
}

// Screen pixels per plane metre at the map's zoom (a zoom animation and the fractional zoom
// count, as in the world state's metre conversions).
double pixelsPerPlaneMeter(const TLWWorldInfo& World) {
  const double zoom = World.FNextZoom != 0 ? World.FNextZoom : World.Zoom() + World.FZoomScaleFactor / 100.0;
  const double tile = World.P2Zoom() > 0 && World.MaxXY() > 0 ? static_cast<double>(World.MaxXY()) / World.P2Zoom() : 256.0;
  // World width in pixels divided by the sphere's circumference. With 256-pixel tiles at zoom 10
  // that is 262144 / 40075017, about 0.00654 pixels per plane metre.
  return tile * std::pow(2.0, zoom) / (2 * kPi * kEarthRadius);
}

}  // namespace

// The callbacks capture this object, so the observer must be off the map before the object goes.
// It is created here but attached only by bindTo, when the first marker or guide arrives.
TLWSnapDrag::TLWSnapDrag() : FObserver(std::make_unique<TOrvaneObserver>()) {
  FObserver->OnMapShapeMouseDown = [this](TObject* Sender) { doShapeMouseDown(Sender); };
  FObserver->OnMapShapeDrag = [this](TObject* Sender) { doShapeDrag(Sender); };
  FObserver->OnMapShapeDragEnd = [this](TObject* Sender) { doShapeDragEnd(Sender); };
  FObserver->OnMapShapeFree = [this](TObject* Sender) { forget(Sender); };
  FObserver->OnMapFree = [this](TObject*) {
    // The map goes: nothing of it may be touched any more.
    FMap = nullptr;
    FSnapLine = nullptr;
    FSnapPOI = nullptr;
    FSnapMarkers.clear();
    FGuideLines.clear();
    FPrevPlaces.clear();
    FSnapGuide = FSnapShape = nullptr;
  };
}

// Emptying both lists makes unbindWhenEmpty detach the observer and remove the feedback group
// while the members are still alive.
TLWSnapDrag::~TLWSnapDrag() {
  ClearMarker();
  ClearGuide();
  if (FMap != nullptr) FMap->Detach(FObserver.get());
}

TLWShapes* TLWSnapDrag::SnapGroup() {
  if (FMap == nullptr || FMap->ShapesGroup() == nullptr) return nullptr;
  return FMap->ShapesGroup()->getShapes(kSnapGroup);
}

// Ties the tool to the map of the first shape added and refuses shapes of another map. It throws
// before the caller touches its list, so a refused shape leaves the lists as they were. Shape must
// not be null; both callers check that first.
void TLWSnapDrag::bindTo(TLWShape* Shape) {
  TOrvaneControl* map = Shape->OwnerMap();
  if (FMap != nullptr) {
    if (map != FMap) throw EAssertionFailed("All elements must belong to the same map");
    return;
  }
  if (map == nullptr) throw EAssertionFailed("All elements must belong to the same map");
  FMap = map;
  FMap->Attach(FObserver.get());
  SnapGroup();
}

// Lets go of the map once neither markers nor guides remain, which also allows the next shape
// added to come from a different map. Does nothing while either list still has an entry.
void TLWSnapDrag::unbindWhenEmpty() {
  if (FMap == nullptr || !FSnapMarkers.empty() || !FGuideLines.empty()) return;
  // Detached before the group is removed, so freeing the feedback shapes no longer calls back into
  // forget.
  FMap->Detach(FObserver.get());
  if (FMap->ShapesGroup() != nullptr && FMap->ShapesGroup()->isExistsShapes(kSnapGroup))
    FMap->ShapesGroup()->RemoveShapes(FMap->ShapesGroup()->getShapes(kSnapGroup));
  FSnapLine = nullptr;
  FSnapPOI = nullptr;
  FMap = nullptr;
}

// Accepts only markers and points of interest, each once. Null, another kind of shape or a
// duplicate gives false and changes nothing.
bool TLWSnapDrag::AddMarker(TLWShape* Marker) {
  if (Marker == nullptr || !isPoint(Marker)) return false;
  if (isSnapMarker(Marker)) return false;
  bindTo(Marker);
  FSnapMarkers.push_back(Marker);
  return true;
}

bool TLWSnapDrag::AddGuide(TLWShapeLine* Guide) {
  if (Guide == nullptr || std::find(FGuideLines.begin(), FGuideLines.end(), Guide) != FGuideLines.end()) return false;
  bindTo(Guide);
  FGuideLines.push_back(Guide);
  // The boxes run parallel to the guide list. FindNearestGuide remeasures only when the two sizes
  // differ, so removing one guide and adding another would go unnoticed if the boxes were not
  // emptied here.
  FBoxes.clear();
  return true;
}

void TLWSnapDrag::RemoveMarker(TLWShape* Marker) {
  const auto it = std::find(FSnapMarkers.begin(), FSnapMarkers.end(), Marker);
  if (it == FSnapMarkers.end()) return;
  FSnapMarkers.erase(it);
  if (FSnapShape == Marker) FSnapShape = nullptr;
  // The remembered start places hold bare pointers, so the marker's entry leaves together with the
  // marker.
  std::erase_if(FPrevPlaces, [&](const TPlace& p) { return p.Shape == Marker; });
  unbindWhenEmpty();
}

void TLWSnapDrag::RemoveGuide(TLWShapeLine* Guide) {
  const auto it = std::find(FGuideLines.begin(), FGuideLines.end(), Guide);
  if (it == FGuideLines.end()) return;
  FGuideLines.erase(it);
  FBoxes.clear();
  if (FSnapGuide == Guide) FSnapGuide = nullptr;
  unbindWhenEmpty();
}

void TLWSnapDrag::ClearMarker() {
  FSnapMarkers.clear();
  FPrevPlaces.clear();
  FSnapShape = nullptr;
  unbindWhenEmpty();
}

void TLWSnapDrag::ClearGuide() {
  FGuideLines.clear();
  FBoxes.clear();
  FSnapGuide = nullptr;
  unbindWhenEmpty();
}

// A shape being freed leaves the lists (the map announces it while the shape still exists).
void TLWSnapDrag::forget(TObject* Shape) {
  auto* shape = dynamic_cast<TLWShape*>(Shape);
  if (shape == nullptr) return;
  if (shape == FSnapLine) FSnapLine = nullptr;
  if (shape == FSnapPOI) FSnapPOI = nullptr;
  if (isSnapMarker(shape)) RemoveMarker(shape);
  if (auto* line = dynamic_cast<TLWShapeLine*>(shape)) RemoveGuide(line);
}

bool TLWSnapDrag::isSnapMarker(const TLWShape* Shape) const {
  return std::find(FSnapMarkers.begin(), FSnapMarkers.end(), Shape) != FSnapMarkers.end();
}

void TLWSnapDrag::setTargetLine(bool Value) {
  FTargetLine = Value;
  clearFeedback();
}

void TLWSnapDrag::clearFeedback() {
  FSnapLine = nullptr;
  FSnapPOI = nullptr;
  // Asks whether the group exists before fetching it, so there is something to clear only when
  // feedback was set up. The pointers above are dropped first because Clear takes away the shapes
  // they point to.
  if (FMap == nullptr || FMap->ShapesGroup() == nullptr || !FMap->ShapesGroup()->isExistsShapes(kSnapGroup)) return;
  SnapGroup()->Clear();
}

void TLWSnapDrag::setSnapProperty(TLWShape* Guide, bool Value) {
  if (Guide != nullptr) Guide->setProperty(kSnapProperty, Value ? "true" : "false");
}

// Projects the point onto each side of the guide on the Mercator plane and keeps the closest foot.
// Only the final distance is then expressed in pixels or metres, so the unit never changes which
// point is nearest. Returns false, leaving Distance unset, for a null guide, fewer than two
// vertices or no world state.
bool TLWSnapDrag::DistanceToGuide(TLWShapeLine* Guide, double Lat, double Lng, bool Meters, double& Distance,
                                  double& NearLat, double& NearLng) const {
  if (Guide == nullptr || Guide->Count() < 2) return false;
  const TLWWorldInfo* world = FMap != nullptr ? FMap->WorldInfo() : nullptr;
  if (world == nullptr && Guide->OwnerMap() != nullptr) world = Guide->OwnerMap()->WorldInfo();
  if (world == nullptr) return false;
  double px, py;
  toPlane(Lat, Lng, px, py);
  double best = std::numeric_limits<double>::infinity();
  double bx = px, by = py;
  double ax, ay;
  toPlane(Guide->Path(0)->FLat, Guide->Path(0)->FLng, ax, ay);
  // A polygon's outline closes: its last side runs from the last vertex back to the first.
  const int32_t count = Guide->Count();
  const int32_t sides = dynamic_cast<const TLWShapePolygone*>(Guide) != nullptr && count > 2 ? count : count - 1;
  for (int32_t side = 1; side <= sides; ++side) {
    // For a triangle count is 3 and i runs 1, 2, 0, so the last side returns to the first vertex;
    // an open line of 3 vertices stops after i = 2.
    const int32_t i = side < count ? side : 0;
    double cx, cy;
    toPlane(Guide->Path(i)->FLat, Guide->Path(i)->FLng, cx, cy);
    const double dx = cx - ax, dy = cy - ay;
    const double len2 = dx * dx + dy * dy;
    // Position of the foot along the side, 0 at its start and 1 at its end. Two equal vertices
    // give a length of zero, and t = 0 then avoids the division. The clamp below turns a foot
    // beyond the end, say t = 1.4, into the end vertex.
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double qx = ax + t * dx, qy = ay + t * dy;
    const double d = std::hypot(px - qx, py - qy);
    if (d < best) {
      best = d;
      bx = qx;
      by = qy;
    }
    ax = cx;
    ay = cy;
  }
  if (!std::isfinite(best)) return false;
  fromPlane(bx, by, NearLat, NearLng);
  // A vertex comes back as itself, not as its round trip through the plane.
  for (int32_t i = 0; i < Guide->Count(); ++i) {
    double vx, vy;
    toPlane(Guide->Path(i)->FLat, Guide->Path(i)->FLng, vx, vy);
    if (vx == bx && vy == by) {
      NearLat = Guide->Path(i)->FLat;
      NearLng = Guide->Path(i)->FLng;
      break;
    }
  }
  if (!Meters) {
    Distance = best * pixelsPerPlaneMeter(*world);
    return true;
  }
  if (best == 0) {
    Distance = 0;
    return true;
  }
  try {
    Distance = VincentyInverseDistance(Lat, Lng, NearLat, NearLng) * 1000.0;
  } catch (const std::exception&) {
    // Beyond the ellipsoid's reach: the plane's distance at the shape's latitude.
    Distance = best * std::cos(Lat * kPi / 180.0);
  }
  return true;
}

void TLWSnapDrag::measureGuides() {
  FBoxes.clear();
  FBoxes.reserve(FGuideLines.size());
  for (TLWShape* shape : FGuideLines) {
    // Starts inside out, so the first vertex sets all four edges.
    TBox box{90, -90, 180, -180};
    if (auto* guide = dynamic_cast<TLWShapeLine*>(shape)) {
      for (int32_t i = 0; i < guide->Count(); ++i) {
        const TLWPointLine* p = guide->Path(i);
        box.South = std::min(box.South, p->FLat);
        box.North = std::max(box.North, p->FLat);
        box.West = std::min(box.West, p->FLng);
        box.East = std::max(box.East, p->FLng);
      }
    }
    // Pushed even for an entry that is not a line, to keep box g belonging to guide g.
    FBoxes.push_back(box);
  }
}

// Finds the guide closest to FSnapShape within FSnapDistance and leaves it in FSnapGuide, with the
// nearest point in NLat and NLng. Those two are written only when a guide is found, so they mean
// nothing after a null result.
TLWShape* TLWSnapDrag::FindNearestGuide() {
  FSnapGuide = nullptr;
  if (FSnapShape == nullptr || FMap == nullptr) return nullptr;
  const double lat = FSnapShape->Latitude(), lng = FSnapShape->Longitude();
  const double tie = FMeterDistance ? kTieMeters : kTiePixels;
  double best = 0;
  // Guides whose box lies farther than the snapping distance are passed over: the distance in
  // degrees of longitude bounds it on the plane (latitudes are nearer still), with a margin.
  const double planar = FMeterDistance ? FSnapDistance / std::max(std::cos(lat * kPi / 180.0), 1e-9)
                                       : FSnapDistance / pixelsPerPlaneMeter(*FMap->WorldInfo());
  // Plane metres to degrees, plus one percent. A snapping distance of 20 pixels at zoom 10 with
  // 256-pixel tiles is about 3057 m, or 0.0275 degrees, giving a margin near 0.0277.
  const double margin = planar / kEarthRadius * 180.0 / kPi * 1.01 + 1e-9;
  if (FBoxes.size() != FGuideLines.size()) measureGuides();
  for (size_t g = 0; g < FGuideLines.size(); ++g) {
    const TBox& box = FBoxes[g];
    if (box.South > lat + margin || box.North < lat - margin || box.West > lng + margin || box.East < lng - margin)
      continue;
    auto* guide = dynamic_cast<TLWShapeLine*>(FGuideLines[g]);
    double d = 0, nLat = 0, nLng = 0;
    if (!DistanceToGuide(guide, lat, lng, FMeterDistance, d, nLat, nLng)) continue;
    // A marker already on a guide, within the tie tolerance, does not count as a snap to it, and a
    // distance equal to FSnapDistance is already too far.
    if (d <= tie || d >= FSnapDistance) continue;
    // Among nearly equal guides the earlier one in the list stays: after 5.0 pixels, a later
    // 4.9995 does not replace it, while 4.9 does.
    if (FSnapGuide == nullptr || d < best - tie) {
      FSnapGuide = guide;
      best = d;
      NLat = nLat;
      NLng = nLng;
    }
  }
  return FSnapGuide;
}

// Starts a drag with the left button on a registered marker. It records where that marker and the
// selected ones stand, which is what CancelSnap returns to.
void TLWSnapDrag::doShapeMouseDown(TObject* Sender) {
  auto* shape = dynamic_cast<TLWShape*>(Sender);
  if (FMap == nullptr || shape == nullptr || !isSnapMarker(shape) || FMap->MouseDownButton() != ui::mbLeft) return;
  FSnapShape = shape;
  FPrevLat = shape->Latitude();
  FPrevLng = shape->Longitude();
  FBoxes.clear();  // the guides as they stand when the drag begins
  FPrevPlaces.clear();
  for (TLWShape* marker : FSnapMarkers)
    if (marker->Selected()) FPrevPlaces.push_back({marker, marker->Latitude(), marker->Longitude()});
}

// Rebuilds the feedback from scratch at each drag step and announces the prospective snap. The
// marker itself is not moved here; that waits for endOfDrag.
void TLWSnapDrag::doShapeDrag(TObject* Sender) {
  if (FMap == nullptr || FSnapShape == nullptr || Sender != FSnapShape) return;
  TLWShapes* group = SnapGroup();
  if (group == nullptr) return;
  const double dragLat = isPoint(FSnapShape) ? FSnapShape->Latitude() : 0;
  const double dragLng = isPoint(FSnapShape) ? FSnapShape->Longitude() : 0;
  // Hidden while its shapes are replaced, and shown again only when target lines are wanted.
  group->setVisible(false);
  group->Clear();
  FSnapLine = nullptr;
  FSnapPOI = nullptr;
  if (FTargetLine) {
    TLWShapeLine* line = group->AddLine();
    line->Add(FPrevLat, FPrevLng);
    line->Add(dragLat, dragLng);
    line->setColor(FSnapShape->Color());
    line->setClickable(false);
    FSnapLine = line;
    group->setVisible(true);
  }
  // Must come before FindNearestGuide, which resets FSnapGuide and would lose the guide that still
  // carries the mark.
  if (auto* previous = FSnapGuide) setSnapProperty(previous, false);
  TLWShape* guide = FindNearestGuide();
  if (guide != nullptr) {
    if (TLWShapes* guideGroup = guide->Group()) group->setZIndex(guideGroup->ZIndex() + 10);
    setSnapProperty(guide, true);
    if (FTargetLine) {
      TLWShapeLine* toGuide = group->AddLine();
      toGuide->Add(dragLat, dragLng);
      toGuide->Add(NLat, NLng);
      toGuide->setColor(guide->Color());
      toGuide->setClickable(false);
      FSnapLine = toGuide;
      auto* guideLine = dynamic_cast<TLWShapeLine*>(guide);
      const int32_t weight = guideLine != nullptr ? guideLine->Weight() : 2;
      // The dot grows with the guide's thickness: weight 4 and border 1 give a size of 15.
      const int32_t size = 3 * (weight + guide->BorderSize());
      TLWShapePOI* point = group->AddPoint(NLat, NLng, GetShadowColorBy(guide->Color(), 8), size, 3);
      point->setClickable(false);
      point->BringToFront();
      FSnapPOI = point;
    }
    group->FForceDraw = true;
    if (OnFutureSnap) OnFutureSnap(this, guide, NLat, NLng);
  }
  // The other selected markers would land on the same point, so each gets a line to it, or to the
  // dragged marker when no guide is near.
  if (FTargetLine && FMultipleSelection) {
    for (TLWShape* marker : FSnapMarkers) {
      if (marker == FSnapShape || !marker->Selected()) continue;
      TLWShapeLine* line = group->AddLine();
      line->Add(marker->Latitude(), marker->Longitude());
      if (guide != nullptr) {
        line->Add(NLat, NLng);
        line->setColor(guide->Color());
      } else {
        line->Add(dragLat, dragLng);
        line->setColor(FSnapShape->Color());
      }
      line->setClickable(false);
    }
  }
}

void TLWSnapDrag::doShapeDragEnd(TObject* Sender) {
  if (FMap == nullptr || FSnapShape == nullptr || Sender != FSnapShape) return;
  endOfDrag();
}

// Searches again from the final position instead of relying on the last drag step. Without a guide
// in reach the marker stays where it was dropped and OnNoSnap fires; otherwise it moves first and
// OnSnap follows, so the handler sees the new position. FSnapShape stays set, which lets
// CancelSnap undo the move afterwards.
void TLWSnapDrag::endOfDrag() {
  clearFeedback();
  TLWShape* guide = FindNearestGuide();
  if (guide == nullptr) {
    if (OnNoSnap) OnNoSnap(this);
    return;
  }
  setSnapProperty(guide, false);
  // With multiple selection every selected marker goes to the one snap point, but only if the
  // dragged marker is itself selected.
  if (FMultipleSelection && FSnapShape->Selected()) {
    for (TLWShape* marker : FSnapMarkers)
      if (marker->Selected()) marker->SetPosition(NLat, NLng);
  } else {
    FSnapShape->SetPosition(NLat, NLng);
  }
  if (OnSnap) OnSnap(this);
}

// Snaps a registered marker from code as if it had just been dropped where it stands, with the
// same events. Its present place becomes the one CancelSnap restores.
void TLWSnapDrag::SnapMarker(TLWShape* Marker) {
  if (Marker == nullptr || !isSnapMarker(Marker)) return;
  FSnapShape = Marker;
  FPrevLat = Marker->Latitude();
  FPrevLng = Marker->Longitude();
  FBoxes.clear();
  endOfDrag();
}

void TLWSnapDrag::CancelSnap() {
  if (FSnapShape == nullptr) return;
  if (FMultipleSelection && FSnapShape->Selected()) {
    // A marker that has left the list since the drag began is passed over, and the dragged one is
    // put back separately below.
    for (const TPlace& place : FPrevPlaces)
      if (isSnapMarker(place.Shape) && place.Shape != FSnapShape) place.Shape->SetPosition(place.Lat, place.Lng);
  }
  FSnapShape->SetPosition(FPrevLat, FPrevLng);
  if (FSnapGuide != nullptr) setSnapProperty(FSnapGuide, false);
  clearFeedback();
}

}  // namespace orvane
