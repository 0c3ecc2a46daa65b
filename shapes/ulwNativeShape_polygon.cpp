// TLWShapePolygone: fill, screen polygon, area, centroid, containment, ray exits, hover, holes and
// extrusion.
#include "shapes/ulwNativeShape_polygon.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ulwMapUtil_angles.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_globals.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwNetUtils.h"
#include "platform/lwThreads_scope.h"
#include "rendering/lwPathData.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_vcl.h"

namespace orvane {

namespace {

// Answers geometry questions about a filled polygon, paints it and tests the pointer against it.
// Area, centroid, containment and ray walks work straight on the vertices in degrees. For the
// screen, UpdateXYPoints turns them through world points into pixels and a closed path, which Draw
// and IsHover share; a hover test therefore sees the last screen points built. Hole links run both
// ways, through FHoleParent and FRings, and both ends must change together. setLevel builds walls
// and a roof in a companion group, and Update passes style changes on to them.
constexpr double kEarthRadiusKm = 6378.137;
// The ray walks stop after half the Earth's circumference, and after this many steps.
constexpr double kMaxRaySteps = 10'000'000;

// Even-odd crossing count with half-open edges over a ring given by accessors.
template <class LatOf, class LngOf>
bool evenOdd(size_t n, LatOf lat, LngOf lng, double Lat, double Lng) {
  bool inside = false;
  // Edge i runs from vertex j to vertex i, with j starting at the last vertex, so the closing side
  // is included. With n = 0 the start value of j wraps around, but the loop body never runs.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double yi = lat(i), yj = lat(j);
    // An edge counts its lower end and not its upper one, so a vertex between two rising edges
    // counts once. A horizontal edge meets neither condition, which also keeps the division below
    // from dividing by zero.
    if ((Lat >= yi && Lat < yj) || (Lat >= yj && Lat < yi)) {
      const double x = lng(i) + (lng(j) - lng(i)) * (Lat - yi) / (yj - yi);
      if (Lng < x) inside = !inside;
    }
  }
  return inside;
}

}  // namespace

TLWShapePolygone::TLWShapePolygone(TLWShapeList* AOwner) : TLWShapeLine(AOwner, "TLWShapePolygone") {
  FCOlor = LW_VCL ? ShapeColor(0xFFFF0000) : _SHAPE_COLOR_DEFAULT.load();
  FFillColor = FCOlor;
  FHoverColor = ShapeColor(0xFF44CA55);
  setZindexOrderClass(1);
  FMeterWeight = false;
  FAccuracyScaleZoom = 1;
  FMinPointForUseDouglasPeucker = 100;
  FMaxPointForUseDouglasPeucker = 250000;
  FAccuracyDraw = 2.0;
  // -1 stands for a size not known yet; isMinimalSize lets such a polygon through, since it cannot
  // be judged small before its first screen build.
  FW = -1;
  FH = -1;
}

TLWShapePolygone::~TLWShapePolygone() {
  // Rings of this polygon must not keep a pointer to it, nor its outer polygon to this ring:
  // whichever goes first, and on every way a polygon goes (also one made apart from a list).
  if (FRings)
    for (TLWShapePolygone* ring : *FRings) ring->FHoleParent = nullptr;
  if (FHoleParent != nullptr && FHoleParent->FRings) std::erase(*FHoleParent->FRings, this);
}

// The walls and roof hold this polygon as their item, so they are cleared before it goes. When the
// manager is itself being destroyed the group is left alone and only the pointer is dropped.
void TLWShapePolygone::BeforeDestruction() {
  TLWShapesGroup* manager = getOwnerShapes();
  if (FLevelShapes != nullptr && !manager->FWaitingForDestruction) FLevelShapes->Clear();
  FLevelShapes = nullptr;
  TLWShapeLine::BeforeDestruction();
}

namespace {
// Lets the ring loops of Draw and IsHover run over an empty list when FRings was never made; both
// sides of their conditional are vectors, so nothing is copied.
const std::vector<TLWShapePolygone*> kNoRings;
}  // namespace

// Unlinks from the old outer polygon before linking to the new one, so linking twice to the same
// polygon leaves one entry, moved to the end. A polygon cannot be its own hole. The old outer
// polygon keeps FasHole set; without rings its fill is the same as before.
void TLWShapePolygone::setHoleParent(TLWShapePolygone* Value) {
  if (Value == this) return;
  if (FHoleParent != nullptr && FHoleParent->FRings) std::erase(*FHoleParent->FRings, this);
  FHoleParent = Value;
  if (Value != nullptr) {
    Value->FasHole = true;
    if (!Value->FRings) Value->FRings = std::make_unique<std::vector<TLWShapePolygone*>>();
    Value->FRings->push_back(this);
  }
  FScreenStale = true;
}

// =============================================================================================
// Geometry

double TLWShapePolygone::Area() {
  // FArea doubles as the cache flag: 0 means not computed, so a ring whose area really is 0 is
  // measured again at each call.
  if (Count() < 3) return 0;
  if (FArea != 0) return FArea;
  // Offsets from the south-west corner of the vertices' own box.
  double south = 90, west = 180;
  for (const auto& p : FPoints) {
    south = std::min(south, p->FLat);
    west = std::min(west, p->FLng);
  }
  const size_t n = FPoints.size();
  std::vector<double> x(n), y(n);
  for (size_t i = 0; i < n; ++i) {
    const TLWPointLine& p = *FPoints[i];
    // Each offset is measured along one axis only: x to the west edge at the vertex's own
    // latitude, y to the south edge on its own meridian. Distances carry no sign, which works
    // because the corner is the minimum of both coordinates.
    x[i] = DistanceFrom(p.FLat, p.FLng, p.FLat, west);
    y[i] = DistanceFrom(p.FLat, p.FLng, south, p.FLng);
  }
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    // For a rectangle of 2 by 1 km with corners (0,0), (2,0), (2,1), (0,1) the terms are 0, 2, 2
    // and 0; half of 4 is 2 km². The absolute value taken afterwards makes the winding direction
    // irrelevant.
    sum += x[i] * y[j] - x[j] * y[i];
  }
  FArea = std::fabs(sum) / 2;
  return FArea;
}

// The result is kept in FCentroid, where kShapeNotPlaced in either coordinate means it is still to
// be computed. A ring that has no centroid returns that marker and is tried again at the next
// call.
TLatLng TLWShapePolygone::Centroid() {
  if (FCentroid.Lat != kShapeNotPlaced && FCentroid.Lng != kShapeNotPlaced) return FCentroid;
  if (Count() < 3) return FCentroid;
  const size_t n = FPoints.size();
  double a2 = 0, cx = 0, cy = 0;
  for (size_t i = 0; i < n; ++i) {
    const TLWPointLine& p = *FPoints[i];
    const TLWPointLine& q = *FPoints[(i + 1) % n];
    const double c = p.FLng * q.FLat - q.FLng * p.FLat;
    a2 += c;
    cx += (p.FLng + q.FLng) * c;
    cy += (p.FLat + q.FLat) * c;
  }
  // A ring without area has no centroid.
  if (a2 == 0 || !std::isfinite(a2)) return FCentroid;
  // a2 is twice the signed area, so 3 * a2 is the usual six times the area, and the sign cancels
  // for either winding. For (lng, lat) corners (0,0), (3,0), (0,3), a2 is 9 and cx is 27, giving a
  // longitude of 1.
  FCentroid.Lng = cx / (3 * a2);
  FCentroid.Lat = cy / (3 * a2);
  return FCentroid;
}

bool TLWShapePolygone::ContainsLatLng(double Lat, double Lng) const {
  if (Count() < 3 || !std::isfinite(Lat) || !std::isfinite(Lng)) return false;
  return evenOdd(
      FPoints.size(), [this](size_t i) { return FPoints[i]->FLat; }, [this](size_t i) { return FPoints[i]->FLng; },
      Lat, Lng);
}

// Samples the great circle every deltaKM and ends at the first sample for which stop answers true,
// leaving that point in lat and lng. These are overwritten at every step, also when the walk
// fails, so callers pass locals to keep their own outputs untouched.
template <class Stop>
bool TLWShapePolygone::walk(double startlat, double startlng, double Bearing, double deltaKM, Stop&& stop,
                            double& lat, double& lng) {
  // Written as a negated comparison so that a NaN step is refused too.
  if (!(deltaKM > 0) || !std::isfinite(deltaKM) || !std::isfinite(Bearing) || !ContainsLatLng(startlat, startlng))
    return false;
  const double halfCircle = 3.141592653589793 * kEarthRadiusKm;
  // Half the circumference is about 20037.5 km, so a step of 1 km gives 20038 samples. A step of
  // 0.001 km would need over 20 million; the cap then ends the walk after 10000 km.
  const double steps = std::min(std::ceil(halfCircle / deltaKM), kMaxRaySteps);
  const double lat0 = startlat * kDegToRad, lng0 = startlng * kDegToRad, theta = Bearing * kDegToRad;
  for (double k = 1; k <= steps; ++k) {
    // Each sample is computed from the start, not from the previous sample, so rounding errors do
    // not add up along the walk.
    const double delta = k * deltaKM / kEarthRadiusKm;
    const double la = std::asin(std::sin(lat0) * std::cos(delta) + std::cos(lat0) * std::sin(delta) * std::cos(theta));
    const double ln = lng0 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(lat0),
                                        std::cos(delta) - std::sin(lat0) * std::sin(la));
    lat = la / kDegToRad;
    // The longitude is not wrapped: a walk east from 179 goes on to 181, and stop receives that
    // value as it is.
    lng = ln / kDegToRad;
    if (stop(lat, lng)) return true;
  }
  return false;
}

// The first sample outside lies up to one step past the outline, so the hit is moved to the
// nearest position on the ring. The step also sets what can be seen: a gap narrower than deltaKM
// may fall between two samples.
int32_t TLWShapePolygone::PathGetHitLatLng(double startlat, double startlng, double Bearing, double& HitLat,
                                           double& HitLng, double deltaKM) {
  double lat = 0, lng = 0;
  if (!walk(startlat, startlng, Bearing, deltaKM, [this](double la, double ln) { return !ContainsLatLng(la, ln); },
            lat, lng))
    return -1;
  double hLat, hLng;
  const int32_t index = IndexAndPositionOfNearestPointTo(lat, lng, hLat, hLng);
  if (index < 0) return -1;
  HitLat = hLat;
  HitLng = hLng;
  return index;
}

// The start must lie inside the polygon, not merely inside its box. The hit is the sample itself,
// not moved back to the box edge, so it can lie up to deltaKM beyond it.
bool TLWShapePolygone::BoxGetHitLatLng(double startlat, double startlng, double Bearing, double& HitLat,
                                       double& HitLng, double deltaKM) {
  double lat = 0, lng = 0;
  if (!walk(startlat, startlng, Bearing, deltaKM, [this](double la, double ln) { return !isInBox(la, ln); }, lat, lng))
    return false;
  HitLat = lat;
  HitLng = lng;
  return true;
}

// =============================================================================================
// Fill and style

void TLWShapePolygone::setFillColor(TAlphaColor Value) {
  FFillColor = Value;
  Update();
}

void TLWShapePolygone::setFillOpacity(int32_t Value) {
  // Clamped before the narrowing cast, which would otherwise turn 300 into 44.
  FFillOpacity = static_cast<uint8_t>(std::clamp(Value, 0, 100));
  Update();
}

void TLWShapePolygone::SetStyle(TBrushStyle Value) {
  FPolygoneStyle = Value;
  Update();
}

void TLWShapePolygone::setBrushFilename(std::string_view Value) {
  if (Value == FBrushFilename && FGraphic) return;
  // The copy is made before the old text is replaced, because Draw passes FBrushFilename itself as
  // Value.
  FBrushFilename = std::string(Value);
  FGraphic.reset();
  if (FBrushFilename.empty()) return;
  auto bitmap = std::make_unique<TBitmap>();
  bool loaded = false;
  if (FBrushFilename.rfind("data:", 0) == 0) {
    const size_t comma = FBrushFilename.find(',');
    std::vector<uint8_t> bytes;
    // The base64 marker must stand before the comma; a missing one gives npos, which is never
    // below the comma's position. In "data:image/png;base64,..." the marker is at 14 and the comma
    // at 21.
    if (comma != std::string::npos && FBrushFilename.find(";base64") < comma &&
        Base64Decode(std::string_view(FBrushFilename).substr(comma + 1), bytes))
      loaded = bitmap->LoadFromBytes(bytes);
  } else {
    loaded = bitmap->LoadFromFile(FBrushFilename);
  }
  // A failed read leaves FGraphic null, so the unchanged-name test at the top does not stop a
  // later attempt with the same name.
  if (!loaded || bitmap->IsEmpty()) return;
  FGraphic = std::move(bitmap);
  getGroup()->setModified(true);
  getOwnerShapes()->Repaint();
}

// FCOlor is the colour Draw strokes with, so the border colour has to be written to both fields.
void TLWShapePolygone::setBorderColor(TAlphaColor Value) {
  FBorderColor = Value;
  FCOlor = Value;
  Update();
}

void TLWShapePolygone::setBorderSize(int32_t Value) {
  FBorderSize = Value;
  setWeight(Value);
}

// Each setter called here runs the wall's own Update; walls and roof have no extrusion of their
// own, so this goes one level deep.
void TLWShapePolygone::Update() {
  if (FLevelShapes != nullptr) {
    TLWShapePolygoneList* polys = FLevelShapes->Polygones();
    for (int32_t i = 0; i < polys->Count(); ++i) {
      TLWShapePolygone* p = polys->getPoly(i);
      // The border size first: it also sets the weight, which the walls then take from here.
      p->setBorderSize(FBorderSize);
      p->setWeight(FWeight);
      p->setOpacity(FOpacity);
      p->setFillOpacity(FFillOpacity);
      p->setFillColor(FFillColor);
      p->setHoverBorder(FHoverBorder);
      p->setHoverColor(FHoverColor);
      p->setColor(FCOlor);
      p->SetStyle(FPolygoneStyle);
    }
  }
  TLWShapeLine::Update();
}

void TLWShapePolygone::SaveState() {
  // Returns without saving while this shape is the one brought to the front, so the state saved
  // earlier is not overwritten.
  if (getOwnerShapes()->FShapeBringToFront == this) return;
  TLWShapeLine::SaveState();
  FSavedFill = true;
  FSavedFillOpacity = FFillOpacity;
  FSavedFillColor = FFillColor;
  FSavedPolyMeterWeight = FMeterWeight;
  FSavedPolyPen = FPenStyle;
}

void TLWShapePolygone::RestoreState() {
  TLWShapeLine::RestoreState();
  // Without an earlier SaveState the saved fields hold only their defaults, which must not replace
  // the real fill.
  if (FSavedFill) {
    FFillOpacity = FSavedFillOpacity;
    FFillColor = FSavedFillColor;
    FPenStyle = FSavedPolyPen;
    FMeterWeight = FSavedPolyMeterWeight;
  }
  // Rebuilds the extrusion from the restored style; the group's FTag holds its height.
  if (FLevelShapes != nullptr) setLevel(FLevelShapes->FTag);
}

// =============================================================================================
// Edit mode and extrusion

void TLWShapePolygone::setEditable(bool Value) {
  TLWShapes* group = getGroup();
  if (Value == FEditable || !group->FIsEditable || group->ZIndex() == -120) return;
  TLWShape::setEditable(Value);
  if (FLevelShapes != nullptr) {
    // Entering edit mode hides the extrusion; leaving it builds it again.
    if (FEditable) FLevelShapes->setVisible(false);
    else setLevel(FLevelShapes->FTag);
  }
  UpdateShapeText();
  Update();
}

void TLWShapePolygone::setLevel(int32_t Value) {
  TLWShapesGroup* manager = getOwnerShapes();
  if (FLevelShapes == nullptr) {
    // Level 0 without an extrusion has nothing to hide: no companion group is made for it.
    if (Value <= 0) {
      FLevel = Value;
      return;
    }
    FLevelShapes = manager->getShapes("LEVEL_" + std::to_string(Id()));
    // The extrusion is rebuilt from the polygon: it is not saved with the map.
    FLevelShapes->FSerialize = false;
  }
  TLWShapes* level = FLevelShapes;
  // The old walls and roof go first, so calling this again with any height replaces the extrusion
  // instead of adding to it.
  level->Clear();
  level->setZIndex(getGroup()->ZIndex() - 1);
  FLevel = Value;
  // setEditable and RestoreState read the height back from here to rebuild the extrusion.
  level->FTag = Value;
  if (Value <= 0) {
    level->setVisible(false);
    return;
  }
  // An extruded polygon is not edited. The base method is called because this class's own
  // setEditable would call setLevel again.
  if (FEditable) TLWShape::setEditable(false);
  if (FPoints.empty()) {
    Update();
    return;
  }
  level->setVisible(true);
  level->FSerialize = false;
  {
    const auto updating = UpdateScope(*level, false);
    struct TSide {
      const TLWPointLine* A;
      const TLWPointLine* B;
    };
    std::vector<TSide> sides;
    const size_t n = FPoints.size();
    for (size_t i = 0; i + 1 < n; ++i) sides.push_back({FPoints[i].get(), FPoints[i + 1].get()});
    sides.push_back({FPoints[n - 1].get(), FPoints[0].get()});
    // Walls are ordered by their southern end, northernmost first, so walls further south get
    // higher z-indexes. The stable sort keeps ring order among equals.
    std::stable_sort(sides.begin(), sides.end(), [](const TSide& s, const TSide& t) {
      return std::min(s.A->FLat, s.B->FLat) > std::min(t.A->FLat, t.B->FLat);
    });
    // Metres become kilometres and then an angle in radians. A height of 100 gives about
    // 0.0000157, which raise turns into a shift of roughly 0.0009 degrees due north.
    const double delta = Value / 1000.0 / kEarthRadiusKm;
    const auto raise = [delta](double lat) {
      const double r = lat * kDegToRad;
      return std::asin(std::sin(r) * std::cos(delta) + std::cos(r) * std::sin(delta)) / kDegToRad;
    };
    TLWShapePolygoneList* polys = level->Polygones();
    int32_t k = 0;
    for (const TSide& s : sides) {
      TLWShapePolygone* wall = polys->AddPoly();
      // The quad goes from the base of A up to its raised point, across to the raised B and down
      // to the base of B.
      wall->Add(std::vector<double>{s.A->FLat, s.A->FLng, raise(s.A->FLat), s.A->FLng, raise(s.B->FLat), s.B->FLng,
                                    s.B->FLat, s.B->FLng});
      wall->setWeight(FWeight);
      // Multiplying by 100 sets the pieces of one polygon apart from those of the next: with
      // z-index 2 and four sides the walls take 201 to 204.
      wall->setZIndex(ZIndex() * 100 + k + 1);
      wall->setOpacity(FOpacity / 2);
      wall->setFillColor(FFillColor);
      wall->setColor(FCOlor);
      // The item link together with being unclickable makes IsHover refuse walls and roof.
      wall->setItem(this);
      wall->setClickable(false);
      ++k;
    }
    TLWShapePolygone* roof = polys->AddPoly();
    std::vector<double> pts;
    for (const auto& p : FPoints) {
      pts.push_back(raise(p->FLat));
      pts.push_back(p->FLng);
    }
    roof->Add(pts);
    roof->setWeight(FWeight);
    roof->setZIndex(ZIndex() * 100 + roof->IndexOf() + 1);
    roof->setOpacity(FOpacity);
    roof->setFillColor(FFillColor);
    roof->setColor(FCOlor);
    roof->SetStyle(FPolygoneStyle);
    roof->setItem(this);
    roof->setClickable(false);
  }
  Update();
}

// =============================================================================================
// Caches

bool TLWShapePolygone::UpdateWorldXYPoints() {
  const bool result = TLWShapeLine::UpdateWorldXYPoints();
  FPXYPoints.resize(FPoints.size());
  return result;
}

void TLWShapePolygone::UpdateXYPoints() {
  if (!FReady || FWorldInfo == nullptr) return;
  TLWWorldInfo& w = *FWorldInfo;
  // While neither the view nor the vertices have changed, the screen points of the last build
  // still hold.
  if (!FScreenStale && !FWorldStale && w.FLeft == LeftWorld && w.FTop == TopWorld && w.FWidth == WidthWorld &&
      w.FHeight == HeightWorld)
    return;
  if (FEditable || World01Points.empty() || ZoomWorldXYPoints >= 100 || TileWorldXYPoints != w.TileSize() ||
      w.FChangeProjection || FWorldStale || w.OnProjectionLatLngToXY())
    UpdateWorldXYPoints();
  // A hidden or out-of-view polygon leaves before the view is recorded below, so the cache stays
  // stale and is built once it is needed.
  if (!forceBoundsOfManager()) {
    if (!getVisible()) return;
    if (FBoundsStale) boundsFromVertices();
    if (!boundsInView() && !FEditable) return;
  }
  LeftWorld = w.FLeft;
  TopWorld = w.FTop;
  WidthWorld = w.FWidth;
  HeightWorld = w.FHeight;
  // When the world points do not match the vertices, an empty shape is built rather than indexing
  // past either list.
  const size_t n = World01Points.size() == FPoints.size() ? FPoints.size() : 0;
  FPXYPoints.resize(n);
  FXYPoints.resize(n);
  if (!FPathData) FPathData = std::make_unique<TPathData>();
  FPathData->Clear();
  const bool projected = static_cast<bool>(w.OnProjectionLatLngToXY());
  // Pixel width of the whole world at this zoom: a tile size of 256 with P2Zoom at 8 gives 2048.
  // Points from a custom projection are used with a scale of 1 instead.
  const double g = static_cast<double>(w.TileSize()) * w.P2Zoom();
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (size_t i = 0; i < n; ++i) {
    const TDPoint& wp = World01Points[i];
    const int32_t x = ScreenPixel(WorldPixel(wp.X, projected ? 1.0 : g) - w.FLeft);
    const int32_t y = ScreenPixel(WorldPixel(wp.Y, projected ? 1.0 : g) - w.FTop);
    FXYPoints[i] = TPoint{x, y};
    FPXYPoints[i] = TPointF{static_cast<float>(x), static_cast<float>(y)};
    if (i == 0) {
      minX = maxX = x;
      minY = maxY = y;
      FPathData->MoveTo(FPXYPoints[i]);
    } else {
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
      FPathData->LineTo(FPXYPoints[i]);
    }
  }
  if (n > 0) FPathData->ClosePath();
  MaxDrawPoints = static_cast<int32_t>(n) - 1;
  FDrawPoints = MaxDrawPoints;
  FX = minX;
  FY = minY;
  // A single point has no extent, so the size goes back to unknown.
  if (n < 2) {
    FW = FH = -1;
  } else {
    const int32_t width = maxX - minX, height = maxY - minY;
    if (width != FW) setWidth(width);
    if (height != FH) setHeight(height);
  }
  FLeft = FX;
  FTop = FY;
  const int32_t minimal = _MINIMAL_SIZE_GEOPATH.load();
  // Both sides must reach the minimum: with a minimum of 4, a polygon of 10 by 3 pixels is too
  // small. Edited, extruded and unmeasured polygons pass at any size.
  FMinimalSize = FW == -1 || FEditable || FLevel > 0 || (FW >= minimal && FH >= minimal);
  FScreenStale = false;
  ++FScreenCacheBuilds;
}

bool TLWShapePolygone::isMinimalSize() {
  const int32_t minimal = _MINIMAL_SIZE_GEOPATH.load();
  bool result = FW == -1 || FEditable || FLevel > 0 || (FW >= minimal && FH >= minimal);
  // While the map moves, a polygon with too many vertices is also held back, whatever its size.
  if (result && getOwnerShapes()->FIsMoving) result = Count() < FParentList->MaxPointsShowOnMove();
  FMinimalSize = result;
  return result;
}

// =============================================================================================
// Drawing and hover

void TLWShapePolygone::Draw() {
  // Pending path changes are applied before the screen points are built, so that the drawing shows
  // the new path.
  if (FPathModified && FReady) doPathChange();
  UpdateXYPoints();
  if (FPXYPoints.size() < 2 || FECCanvas == nullptr) return;
  TLWCanvas& canvas = *FECCanvas;
  TRect rect{FLeft, FTop, FLeft + getWidth(), FTop + getHeight()};
  TLWShapesGroup* manager = getOwnerShapes();
  // In lists of 50 or more shapes the draw events are left out while the map moves.
  const bool events = !(manager->FIsMoving && FParentList->Count() >= 50);
  if (events) {
    fireBeforeDraw(canvas, rect);
  }
  canvas.SaveCanvas();
  const int32_t w = FMeterWeight ? FMeterPixelWeight : SafeRound32(FWeight * getScale() * displayScale());
  const bool hot = FHover || FSelected;
  TAlphaColor brush = hot ? FHoverColor : FFillColor;
  TAlphaColor pen = hot ? FHoverBorder : FCOlor;
  if (FHoverColor == kNoShapeColor) brush = FFillColor;
  if (FHoverBorder == kNoShapeColor) pen = FCOlor;
  // While the map moves only a budget of polygons keeps its transparency.
  const bool moving = manager->FIsMoving || manager->FStopDraw;
  int32_t fillOpacity = FFillOpacity;
  if (moving) {
    // The budget is lowered before it is tested: starting from 3, two polygons keep their
    // transparency, and the third and later ones are filled opaque. A fill opacity of 0 stays 0.
    if (manager->FMovingDrawPolygon > 0) --manager->FMovingDrawPolygon;
    if (FFillOpacity != 0 && manager->FMovingDrawPolygon == 0) fillOpacity = 100;
  }
  // A hole ring of a polygon of this list is cut out of that polygon: it is only outlined.
  const bool hole = FHoleParent != nullptr && FHoleParent->FParentList == FParentList;
  // Set after the moving rule, which could otherwise have made the ring opaque.
  if (hole) fillOpacity = 0;
  TBrush& b = canvas.Brush();
  b.setStyle(FPolygoneStyle);
  b.Color = brush;
  if (FPolygoneStyle == bsGraphic) {
    if (moving) {
      b.setStyle(bsSolid);
    } else if (FGraphic) {
      b.setBitmap(*FGraphic);
    } else {
      if (!FBrushFilename.empty()) setBrushFilename(FBrushFilename);
      if (FGraphic) b.setBitmap(*FGraphic);
      else b.setStyle(bsSolid);
    }
  }
  // The pen keeps a width of at least 1; for a weight of 0 the outline is hidden by the opacity of
  // 0 set next.
  canvas.StylePolyline(std::max(w, 1), pen, FPenStyle);
  canvas.setOpacity(w > 0 ? FOpacity : 0);
#if LW_VCL
  // The classic surface takes the percentage itself: 1 is 1 % (as a fraction it truncated to 0).
  canvas.setFillOpacity(static_cast<float>(fillOpacity));
#else
  // Percentages above 1 are passed as they are, 50 as 50, while 1 becomes the fraction 0.01.
  canvas.setFillOpacity(fillOpacity > 1 ? fillOpacity : fillOpacity / 100.0f);
#endif
  // The outer ring with the rings of its holes: the fill is even-odd, so the holes stay empty.
  static const TPathData kNoPath;
  // FPXYPoints can already be sized while no path exists, since UpdateXYPoints may leave after the
  // world points when the polygon is out of view.
  const TPathData* path = FPathData ? FPathData.get() : &kNoPath;
  TPathData withHoles;
  if (FasHole) {
    // The rings are added to a copy, so the cached path keeps the outer ring alone and ring
    // changes need no rebuild of it.
    withHoles = *path;
    for (TLWShapePolygone* ring : FRings ? *FRings : kNoRings) {
      // The rings of its own list only.
      if (ring->FParentList != FParentList || !ring->getVisible()) continue;
      // A ring may come later in the drawing order than its outer polygon, so its points are
      // brought up to date here.
      ring->UpdateXYPoints();
      const TPolygon& pts = ring->FPXYPoints;
      if (pts.size() < 3) continue;
      withHoles.MoveTo(pts[0]);
      for (size_t k = 1; k < pts.size(); ++k) withHoles.LineTo(pts[k]);
      withHoles.ClosePath();
    }
    path = &withHoles;
  }
#if LW_VCL
  // The classic surface blends a polygon given by its screen points; with hole rings the even-odd
  // path is blended by the same rules.
  if (!FasHole)
    canvas.Polygon(FXYPoints, FDashStyle, FPenStyle, false);
  else
    canvas.Polygon(*path, FDashStyle, FPenStyle);
#else
  canvas.Polygon(*path, FDashStyle, FPenStyle);
#endif
  canvas.RestoreCanvas();
  canvas.setPenStyle(psSolid);
  canvas.setOpacity(100);
  if (events) {
    fireAfterDraw(canvas, rect);
  }
  FParentList->DrawLabel(canvas, rect, this);
}

bool TLWShapePolygone::IsHover(int32_t iX, int32_t iY) {
  FHOverSeg = -1;
  if (dynamic_cast<TLWShapePolygone*>(getItem()) != nullptr && !getClickable()) return false;
  // Tolerance around a side in pixels: a margin of 4 and a line width of 2 accept a pointer up to
  // 6 away.
  const int32_t t = getGroup()->DetectionMarginInPixel +
                    (FMeterWeight ? FMeterPixelWeight : SafeRound32(FWeight * displayScale()));
  const int32_t n = static_cast<int32_t>(FXYPoints.size()) - 1;
  const auto insideRing = [](const std::vector<TPoint>& r, int32_t x, int32_t y) {
    return r.size() >= 3 && evenOdd(
                                r.size(), [&r](size_t i) { return static_cast<double>(r[i].Y); },
                                [&r](size_t i) { return static_cast<double>(r[i].X); }, y, x);
  };
  // With two points or fewer there is no interior; true here only lets the side test below run,
  // and its outcome then decides the hover.
  bool inside = n < 2 ? true : insideRing(FXYPoints, iX, iY);
  // A hole's interior is not part of its ring nor of the outer polygon.
  if (inside && n >= 2 && FHoleParent != nullptr) inside = false;
  if (inside && FasHole) {
    for (TLWShapePolygone* ring : FRings ? *FRings : kNoRings)
      if (ring->FParentList == FParentList && insideRing(ring->FXYPoints, iX, iY)) {
        inside = false;
        break;
      }
  }
  const bool testSides = inside || FHoleParent != nullptr;
  if (testSides) {
    for (int32_t i = 0; i < n; ++i) {
      const TPoint& a = FXYPoints[static_cast<size_t>(i)];
      const TPoint& b = FXYPoints[static_cast<size_t>(i + 1)];
      const double d = DistancePointLine(iX, iY, a.X, a.Y, b.X, b.Y);
      if (d >= 0 && d <= t) {
        // Sides are numbered from 1, and -1 means none was hit.
        FHOverSeg = i + 1;
        break;
      }
    }
  }
  bool result = n < 2 ? FHOverSeg >= 0 : inside;
  // A hole ring is hovered on its outline only.
  if (FHoleParent != nullptr && n >= 2) result = FHOverSeg >= 0;
  // Draw reads FHover to choose between the hover colours and the normal ones.
  FHover = result;
  // Widened to 64 bits before subtracting, so that far-off screen coordinates cannot overflow.
  if (result) keepHoverOffset(int64_t{iX} - FLeft, int64_t{iY} - FTop);
  return result;
}

}  // namespace orvane
