// Free-hand drawing and lasso selection (see the header).
#include "tools/ulwNativeFreeHand.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_angles.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwCartoStyles.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

const char* const kGroup = "TLWNativeFreeHand";
const char* const kLineRule = "#TLWNativeFreeHand.line {visible:true;weight:4;scale:1;opacity:100}";
constexpr int32_t kGroupZIndex = 2147483547;  // MaxInt - 100

// The step from one longitude to the next, the shorter way round (-180 < step <= 180).
double lngStep(double From, double To) {
  double d = std::fmod(To - From, 360.0);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

void mercator(double Lat, double Lng, double& X, double& Y) {
  const double lat = std::clamp(Lat, -89.999999, 89.999999);
  X = Lng;
  Y = std::log(std::tan(kPi / 4 + lat * kPi / 360.0)) * 180.0 / kPi;
}

}  // namespace

// ---- The lasso -------------------------------------------------------------------------------

void TLWLasso::plane(double Lat, double Lng, double& X, double& Y) const {
  if (FProjector)
    FProjector(Lat, Lng, X, Y);
  else
    mercator(Lat, Lng, X, Y);
}

void TLWLasso::Assign(const std::vector<TLatLng>& Ring, const TProjector& Projector) {
  FProjector = Projector;
  FEdges.clear();
  FBands.clear();
  FBoxes.clear();
  FRowLat.clear();
  FRowY.clear();
  FRowAt.clear();
  FCells.clear();
  FColumns = 0;
  FUnwrapped = false;
  std::vector<TLatLng> ring;
  ring.reserve(Ring.size());
  for (const TLatLng& p : Ring)
    if (std::isfinite(p.Lat) && std::isfinite(p.Lng)) ring.push_back(p);
  // A ring drawn back onto its start ends there: the closing edge is implicit.
  while (ring.size() > 1 && ring.back().Lat == ring.front().Lat && ring.back().Lng == ring.front().Lng) ring.pop_back();
  if (ring.size() < 3) return;

  // Longitudes continued across the antimeridian, as the pointer drew them; a ring that winds
  // round the world (round a pole) cannot be continued and keeps its longitudes.
  std::vector<double> lng(ring.size());
  lng[0] = ring[0].Lng;
  for (size_t i = 1; i < ring.size(); ++i) lng[i] = lng[i - 1] + lngStep(ring[i - 1].Lng, ring[i].Lng);
  const double closing = lng.back() + lngStep(ring.back().Lng, ring.front().Lng);
  const bool closes = std::abs(closing - lng[0]) < 1e-9;
  const bool crosses = std::any_of(lng.begin(), lng.end(), [](double v) { return v < -180 || v > 180; });
  if (!FProjector && closes && crosses) {
    FUnwrapped = true;
  } else {
    for (size_t i = 0; i < ring.size(); ++i) lng[i] = ring[i].Lng;
  }

  std::vector<double> xs(ring.size()), ys(ring.size());
  for (size_t i = 0; i < ring.size(); ++i) plane(ring[i].Lat, lng[i], xs[i], ys[i]);
  FMinX = *std::min_element(xs.begin(), xs.end());
  FMaxX = *std::max_element(xs.begin(), xs.end());
  FMinY = *std::min_element(ys.begin(), ys.end());
  FMaxY = *std::max_element(ys.begin(), ys.end());
  std::vector<TEdge> flat;
  for (size_t i = 0; i < ring.size(); ++i) {
    const size_t j = (i + 1) % ring.size();
    // A horizontal edge crosses no horizontal ray (but still borders the figure).
    (ys[i] == ys[j] ? flat : FEdges).push_back({xs[i], ys[i], xs[j], ys[j]});
  }
  if (FEdges.empty()) return;

  // Bands: about one edge in two per band, so that a test reads a handful of edges.
  const size_t bands = std::clamp<size_t>(FEdges.size() / 2, 1, 1 << 16);
  FBandHeight = (FMaxY - FMinY) / static_cast<double>(bands);
  if (!(FBandHeight > 0)) FBandHeight = 1;
  FBands.assign(bands, {});
  const auto bandOf = [&](double y) {
    const double b = std::floor((y - FMinY) / FBandHeight);
    return static_cast<size_t>(std::clamp(b, 0.0, static_cast<double>(bands - 1)));
  };
  for (size_t e = 0; e < FEdges.size(); ++e) {
    const TEdge& edge = FEdges[e];
    const size_t b1 = bandOf(std::min(edge.Y1, edge.Y2)), b2 = bandOf(std::max(edge.Y1, edge.Y2));
    for (size_t b = b1; b <= b2; ++b) FBands[b].push_back(static_cast<uint32_t>(e));
  }

  if (!FProjector) makeCells(flat);

  // The boxes in degrees.
  double south = 90, north = -90;
  for (const TLatLng& p : ring) {
    south = std::min(south, p.Lat);
    north = std::max(north, p.Lat);
  }
  const double west = *std::min_element(lng.begin(), lng.end()), east = *std::max_element(lng.begin(), lng.end());
  if (east - west >= 360) {
    FBoxes.push_back({south, -180, north, 180});
  } else if (east > 180) {
    FBoxes.push_back({south, west, north, 180});
    FBoxes.push_back({south, -180, north, east - 360});
  } else if (west < -180) {
    FBoxes.push_back({south, west + 360, north, 180});
    FBoxes.push_back({south, -180, north, east});
  } else {
    FBoxes.push_back({south, west, north, east});
  }
}

namespace {
constexpr uint8_t kOutside = 0, kInside = 1, kNearEdge = 2;
}  // namespace

void TLWLasso::makeCells(const std::vector<TEdge>& Flat) {
  // About sixteen cells an edge, so that the cells the edges touch are a small part of the grid.
  const auto side = static_cast<size_t>(std::clamp(std::sqrt(16.0 * static_cast<double>(FEdges.size())), 4.0, 256.0));
  const size_t rows = side, columns = side;
  // Row boundaries: even steps of the plane's Y turned into latitudes, and back into the Y the
  // projection of those latitudes gives (what a position's own projection is compared with).
  FRowLat.resize(rows + 1);
  FRowY.resize(rows + 1);
  for (size_t k = 0; k <= rows; ++k) {
    const double y = k == rows ? FMaxY : FMinY + (FMaxY - FMinY) * static_cast<double>(k) / static_cast<double>(rows);
    FRowLat[k] = (2 * std::atan(std::exp(y * kPi / 180.0)) - kPi / 2) * 180.0 / kPi;
    double x;
    mercator(FRowLat[k], 0, x, FRowY[k]);
  }
  FColumnWidth = (FMaxX - FMinX) / static_cast<double>(columns);
  const bool usable = FColumnWidth > 0 && std::isfinite(FColumnWidth) &&
                      std::adjacent_find(FRowLat.begin(), FRowLat.end(), std::greater_equal<>{}) == FRowLat.end() &&
                      std::adjacent_find(FRowY.begin(), FRowY.end(), std::greater_equal<>{}) == FRowY.end();
  if (!usable) {
    FRowLat.clear();
    FRowY.clear();
    return;
  }
  FColumns = columns;
  FCells.assign(rows * columns, kOutside);
  FRowAt.resize(4 * rows);
  FRowAtStep = (FRowLat.back() - FRowLat.front()) / static_cast<double>(FRowAt.size());
  for (size_t i = 0, row = 0; i < FRowAt.size(); ++i) {
    const double lat = FRowLat.front() + FRowAtStep * static_cast<double>(i);
    while (row + 1 < rows && FRowLat[row + 1] <= lat) ++row;
    FRowAt[i] = static_cast<uint32_t>(row);
  }
  // Rounding of the projections and of the column steps is far below these margins; a cell within
  // them of an edge's box is near the edge.
  const double marginX = 1e-9 * (1 + std::max(std::abs(FMinX), std::abs(FMaxX)));
  const double marginY = 1e-9 * (1 + std::max(std::abs(FMinY), std::abs(FMaxY)));
  const auto rowOf = [&](double y) {  // the row whose Y range holds y, within one row
    const auto at = std::upper_bound(FRowY.begin(), FRowY.end(), y) - FRowY.begin() - 1;
    return static_cast<size_t>(std::clamp<std::ptrdiff_t>(at, 0, static_cast<std::ptrdiff_t>(rows - 1)));
  };
  const auto columnOf = [&](double x) {
    const double c = std::floor((x - FMinX) / FColumnWidth);
    return static_cast<size_t>(std::clamp(c, 0.0, static_cast<double>(columns - 1)));
  };
  // Every edge marks the cells its box (with the margins, and a cell more each way) meets. Flat
  // edges were left out of the figure's edges but are still its border.
  const auto mark = [&](double X1, double Y1, double X2, double Y2) {
    const size_t r1 = rowOf(std::min(Y1, Y2) - marginY), r2 = rowOf(std::max(Y1, Y2) + marginY);
    const size_t c1 = columnOf(std::min(X1, X2) - marginX), c2 = columnOf(std::max(X1, X2) + marginX);
    for (size_t r = r1 > 0 ? r1 - 1 : 0; r <= std::min(r2 + 1, rows - 1); ++r)
      for (size_t c = c1 > 0 ? c1 - 1 : 0; c <= std::min(c2 + 1, columns - 1); ++c) FCells[r * columns + c] = kNearEdge;
  };
  for (const TEdge& e : FEdges) mark(e.X1, e.Y1, e.X2, e.Y2);
  for (const TEdge& e : Flat) mark(e.X1, e.Y1, e.X2, e.Y2);
  // The other cells take the answer at their centre: along the row's middle, the crossings of
  // the edges (as containsXY finds them) to the right of the centre, counted from the right.
  std::vector<double> crossings;
  for (size_t r = 0; r < rows; ++r) {
    const double y = (FRowY[r] + FRowY[r + 1]) / 2;
    const auto b = static_cast<size_t>(
        std::clamp(std::floor((y - FMinY) / FBandHeight), 0.0, static_cast<double>(FBands.size() - 1)));
    crossings.clear();
    for (uint32_t e : FBands[b]) {
      const TEdge& edge = FEdges[e];
      if ((edge.Y1 > y) == (edge.Y2 > y)) continue;
      crossings.push_back(edge.X1 + (y - edge.Y1) * (edge.X2 - edge.X1) / (edge.Y2 - edge.Y1));
    }
    std::sort(crossings.begin(), crossings.end());
    size_t right = crossings.size();  // crossings after the centre
    size_t k = 0;
    for (size_t c = 0; c < columns; ++c) {
      const double x = FMinX + (static_cast<double>(c) + 0.5) * FColumnWidth;
      while (k < crossings.size() && !(x < crossings[k])) {
        ++k;
        --right;
      }
      uint8_t& cell = FCells[r * columns + c];
      if (cell != kNearEdge) cell = right % 2 == 1 ? kInside : kOutside;
    }
  }
}

bool TLWLasso::containsXY(double X, double Y) const {
  if (Y < FMinY || Y > FMaxY || X < FMinX || X > FMaxX) return false;
  const auto b = static_cast<size_t>(
      std::clamp(std::floor((Y - FMinY) / FBandHeight), 0.0, static_cast<double>(FBands.size() - 1)));
  bool inside = false;
  for (uint32_t e : FBands[b]) {
    const TEdge& edge = FEdges[e];
    if ((edge.Y1 > Y) == (edge.Y2 > Y)) continue;
    const double x = edge.X1 + (Y - edge.Y1) * (edge.X2 - edge.X1) / (edge.Y2 - edge.Y1);
    if (X < x) inside = !inside;
  }
  return inside;
}

bool TLWLasso::Contains(double Lat, double Lng) const {
  if (FEdges.empty() || !std::isfinite(Lat) || !std::isfinite(Lng)) return false;
  if (FColumns != 0 && Lat > FRowLat.front() && Lat < FRowLat.back()) {
    // The grid answers for the cells away from the edges; the place one world east or west too,
    // when the figure crosses the antimeridian.
    // The last row boundary at or below Lat, from the row at its step of latitude.
    const double at = std::floor((Lat - FRowLat.front()) / FRowAtStep);
    size_t row = FRowAt[static_cast<size_t>(std::clamp(at, 0.0, static_cast<double>(FRowAt.size() - 1)))];
    while (row > 0 && FRowLat[row] > Lat) --row;
    while (row + 2 < FRowLat.size() && FRowLat[row + 1] <= Lat) ++row;
    const uint8_t* cells = &FCells[row * FColumns];
    double y = 0;
    bool projected = false;
    for (const double shift : {0.0, 360.0, -360.0}) {
      if (shift != 0 && !FUnwrapped) break;
      const double x = Lng + shift;
      if (x < FMinX || x > FMaxX) continue;
      const double c = std::floor((x - FMinX) / FColumnWidth);
      const uint8_t cell = cells[static_cast<size_t>(std::clamp(c, 0.0, static_cast<double>(FColumns - 1)))];
      if (cell == kInside) return true;
      if (cell == kOutside) continue;
      if (!projected) {
        double unused;
        plane(Lat, Lng, unused, y);
        projected = true;
      }
      if (containsXY(x, y)) return true;
    }
    return false;
  }
  double x, y;
  plane(Lat, Lng, x, y);
  if (containsXY(x, y)) return true;
  if (!FUnwrapped) return false;
  // The same place one world east or west.
  return containsXY(x + 360, y) || containsXY(x - 360, y);
}

// ---- The tool --------------------------------------------------------------------------------

TLWNativeFreeHand::TLWNativeFreeHand(TOrvaneControl* Map) : FObserver(std::make_unique<TOrvaneObserver>()), FMap(Map) {
  if (FMap == nullptr) throw EAssertionFailed("TLWNativeFreeHand needs a map");
  FObserver->OnMapMouseDown = [this](TObject* Sender) { doMapMouseDown(Sender); };
  FObserver->OnMapMouseUp = [this](TObject* Sender) { doMapMouseUp(Sender); };
  FObserver->OnMapShapeFree = [this](TObject* Sender) {
    if (Sender == FPrevFocus) FPrevFocus = nullptr;
    // A selected shape going makes the last selection stale: it is forgotten as a whole (a
    // group cleared shape by shape costs one look-up a shape).
    if (FSelectionList.empty()) return;
    if (FSelectionSet.empty()) {
      // Sorted at the first shape freed after a lasso, not at every lasso.
      FSelectionSet.assign(FSelectionList.begin(), FSelectionList.end());
      std::sort(FSelectionSet.begin(), FSelectionSet.end(), std::less<>{});
    }
    if (std::binary_search(FSelectionSet.begin(), FSelectionSet.end(), static_cast<const TObject*>(Sender), std::less<>{})) {
      FSelectionList.clear();
      FSelectionSet.clear();
    }
  };
  FObserver->OnMapFree = [this](TObject*) {
    FMap = nullptr;
    FGroup = nullptr;
    FLine = nullptr;
    FPoly = nullptr;
    FCursor = nullptr;
    FPrevFocus = nullptr;
    FSelectionList.clear();
    FSelectionSet.clear();
    FAttached = false;
  };
  if (TLWCartoStyles* styles = FMap->getCartoStyles()) styles->addRule(kLineRule, true);
  Rebuild();
}

TLWNativeFreeHand::~TLWNativeFreeHand() {
  if (FMap != nullptr) FMap->Detach(FObserver.get());
  FSelectionList.clear();
}

void TLWNativeFreeHand::Rebuild() {
  if (FMap == nullptr || FMap->ShapesGroup() == nullptr) return;
  FGroup = FMap->ShapesGroup()->getShapes(kGroup);
  FGroup->FSerialize = false;
  FGroup->setZIndex(kGroupZIndex);
  FGroup->Clear();
  FLine = FGroup->AddLine();
  FLine->setClickable(false);
  FPoly = FGroup->AddPolygone();
  FPoly->setVisible(false);
  FPoly->setClickable(false);
  TLWShapePOI* cursor = FGroup->AddPoint(0, 0, 0xFFCD5C5C, 10, 2);
  cursor->setClickable(false);
  cursor->setColor(0xFF000000);
  cursor->setHoverColor(0xFF000000);
  cursor->setShape(poiCross);
  cursor->setDraggable(true);
  cursor->setVisible(false);
  cursor->setTrackLine(FLine);
  FCursor = cursor;
  FLine->Clear();
  FPrevFocus = nullptr;
}

bool TLWNativeFreeHand::ownShape(const TLWShape* Shape) {
  if (FGroup == nullptr || Shape == nullptr) return false;
  return FGroup->Pois()->IndexOf(Shape) >= 0 || FGroup->Markers()->IndexOf(Shape) >= 0 ||
         FGroup->Lines()->IndexOf(Shape) >= 0 || FGroup->Polygones()->IndexOf(Shape) >= 0;
}

// The map's shapes may have been cleared (or the group removed) since the last use: the shapes
// are made again. Only addresses are compared, never followed.
void TLWNativeFreeHand::ensureShapes() {
  if (FMap == nullptr || FMap->ShapesGroup() == nullptr) return;
  TLWShapesGroup* manager = FMap->ShapesGroup();
  if (!manager->isExistsShapes(kGroup) || manager->getShapes(kGroup) != FGroup || !ownShape(FLine) ||
      !ownShape(FPoly) || !ownShape(FCursor))
    Rebuild();
}

TLWShapes* TLWNativeFreeHand::Group() {
  ensureShapes();
  return FGroup;
}

TLWShapeLine* TLWNativeFreeHand::Line() {
  ensureShapes();
  return FLine;
}

TLWShapePolygone* TLWNativeFreeHand::PolygoneSelection() {
  ensureShapes();
  return FPoly;
}

TLWShape* TLWNativeFreeHand::Cursor() {
  ensureShapes();
  return FCursor;
}

void TLWNativeFreeHand::setCursor(TLWShape* Value) {
  if (Value == nullptr || FMap == nullptr) return;
  ensureShapes();
  if (Value == FCursor) return;
  if (TLWShapes* group = Value->Group(); group != FGroup) {
    // The cursor draws the tool's line: it must stand in the tool's group.
    throw EArgumentException("The cursor must belong to the group " + std::string(kGroup));
  }
  if (FCursor != nullptr) FCursor->Remove();
  FCursor = Value;
  Value->setDraggable(true);
  Value->setClickable(false);
  if (auto* poi = dynamic_cast<TLWShapePOI*>(Value))
    poi->setTrackLine(FLine);
  else if (auto* marker = dynamic_cast<TLWShapeMarker*>(Value))
    marker->setTrackLine(FLine);
  FLine->Clear();
}

void TLWNativeFreeHand::attach(bool Value) {
  if (FMap == nullptr) {
    FAttached = false;
    return;
  }
  if (Value)
    FMap->Attach(FObserver.get());
  else
    FMap->Detach(FObserver.get());
  FAttached = Value;
}

void TLWNativeFreeHand::setDraw(bool Value) {
  if (Value) FisSelection = false;
  attach(Value);
}

void TLWNativeFreeHand::setSelection(bool Value) {
  if (Value == getSelection()) return;
  setDraw(Value);
  FisSelection = Value;
}

bool TLWNativeFreeHand::Permitted() {
  bool valid = true;
  if (OnPermission) OnPermission(this, valid);
  return valid;
}

TLWShapeLine* TLWNativeFreeHand::AddLine(const std::string& GroupName) {
  if (FMap == nullptr) throw EAssertionFailed("The free-hand tool has no map");
  ensureShapes();
  return FMap->AddLine(FLine, GroupName);
}

TLWShapePolygone* TLWNativeFreeHand::AddPolygone(const std::string& GroupName) {
  if (FMap == nullptr) throw EAssertionFailed("The free-hand tool has no map");
  ensureShapes();
  return FMap->AddPolygone(FLine, GroupName);
}

void TLWNativeFreeHand::doMapMouseDown(TObject* /*Sender*/) {
  if (FMap == nullptr || FMap->ShapesGroup() == nullptr) return;
  ensureShapes();
  FLine->Clear();
  FCursor->setVisible(false);
  FPressed = FMap->MouseDownButton() == FMouseButton && Permitted();
  if (!FPressed) return;
  TLWShapesGroup* manager = FMap->ShapesGroup();
  manager->FFreeHand = true;
  const TLatLng at = FMap->MouseLatLng();
  FCursor->SetPosition(at.Lat, at.Lng);
  FPrevFocus = manager->ShapeHover();
  FCursor->setVisible(true);
  FCursor->setFocus();
}

void TLWNativeFreeHand::doMapMouseUp(TObject* /*Sender*/) {
  if (FMap == nullptr || FMap->ShapesGroup() == nullptr) return;
  ensureShapes();
  TLWShapesGroup* manager = FMap->ShapesGroup();
  FCursor->setVisible(false);
  manager->FFreeHand = false;
  const bool pressed = FPressed;
  FPressed = false;
  if (pressed && FMap->MouseDownButton() == FMouseButton && Permitted()) {
    if (FCursor->Focused()) FCursor->unFocus();
    if (manager->ShapeDrag() == FCursor) manager->setShapeDrag(nullptr);
    if (FPrevFocus != nullptr) manager->setShapeHover(FPrevFocus);
    FPrevFocus = nullptr;
    if (FisSelection) {
      SelectByLasso();
    } else if (OnDraw) {
      OnDraw(this);
    }
  }
  if (FMap == nullptr) return;  // an event may have freed the map's shapes or the map
  FMap->ResetMouseDownTime();
  ensureShapes();
  FLine->Clear();
}

void TLWNativeFreeHand::SelectByLasso() {
  if (FMap == nullptr) return;
  ensureShapes();
  std::vector<TLatLng> ring;
  ring.reserve(static_cast<size_t>(FLine->Count()));
  for (int32_t i = 0; i < FLine->Count(); ++i) {
    const TLWPointLine* p = FLine->Path(i);
    ring.push_back(TLatLng{p->FLng, p->FLat});
  }
  FPoly->Clear();
  FPoly->Add(FLine);
  FPoly->getBounds();

  TLWLasso::TProjector projector;
  if (const TLWWorldInfo* world = FMap->WorldInfo(); world != nullptr && world->OnProjectionLatLngToXY()) {
    // The map's own projection draws the figure; its Y runs downwards, which changes nothing.
    projector = [world](double Lat, double Lng, double& X, double& Y) {
      X = 0;
      Y = 0;
      world->OnProjectionLatLngToXY()(Lat, Lng, X, Y);
    };
  }
  FLasso.Assign(ring, projector);

  FSelectionList.clear();
  FSelectionSet.clear();
  std::unordered_set<TLWShape*> seen;
  std::vector<TLWShape*> found;
  const TLWShapes* own = FGroup;
  const auto filter = [&](TLWShape* shape, bool& cancel) {
    if (shape->Group() == own) {
      cancel = true;
      return;
    }
    if (SelectionFilter) SelectionFilter(shape, cancel);
  };
  const bool split = FLasso.Boxes().size() > 1;
  for (const TLWLasso::TBox& box : FLasso.Boxes()) {
    FMap->FindShapeByArea(box.SWLat, box.SWLng, box.NELat, box.NELng, &found, {}, filter);
    if (!split) {
      FSelectionList.swap(found);
      break;
    }
    // A shape met by both boxes (a line across the antimeridian) is listed once.
    for (TLWShape* shape : found)
      if (seen.insert(shape).second) FSelectionList.push_back(shape);
  }
  if (OnValidSelection) OnValidSelection(this);
  std::erase_if(FSelectionList, [&](TLWShape* shape) { return !FLasso.Contains(shape->Latitude(), shape->Longitude()); });
  // Selected together: the map is repainted once, not once a shape.
  FMap->ShapesGroup()->SelectShapes(FSelectionList, true);
  if (!FSelectionList.empty() && OnSelection) OnSelection(this);
}

}  // namespace orvane
