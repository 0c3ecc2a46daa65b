// The selection area: its zone shape, handles, figures and events.
#include "tools/ulwSelectionArea.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_label.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

// Marks out a zone on the map, either a rectangle drawn as a polygon with eight handles or a
// circle drawn as a POI sized in metres, and works out its bounds, size and area. The shape holds
// the true geometry; FNELat, FNELng, FSWLat and FSWLng are a copy that storeZoneBounds reads back
// from it. Moves made by code and the ends of drags lead to moveStep, which refreshes that copy,
// the handles and the centre, then hands over to changeStep for the figures and OnChange. FShape
// is null whenever there is no zone, in particular once the map has gone, and the operations test
// it before they act.
constexpr const char* kGroupName = "TLWSelectArea";
// Used as the circle's width, not its radius: a newly shown circle reaches 500 m from its centre.
constexpr int32_t kCircleMeters = 1000;
constexpr TAlphaColor kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

std::string positionHint(double Lat, double Lng) {
  return DoubleToStrDigit(Lat, 3) + " , " + DoubleToStrDigit(Lng, 3);
}

// Tags 0 to 3 are the middles of the north, south, east and west edges; 4 to 7 are the north-west,
// south-west, north-east and south-east corners. moveEdges, handlePlace and the handle sizes all
// rely on this numbering.
bool isCorner(int32_t Tag) { return Tag >= 4 && Tag <= 7; }

// The bounds with a handle's position put in place of the edges its tag moves.
void moveEdges(int32_t Tag, double Lat, double Lng, double& N, double& E, double& S, double& W) {
  // An edge tag changes one bound and ignores the handle's other coordinate; a corner tag changes
  // two. With N 50, E 10, S 40, W 0, tag 6 at latitude 52, longitude 12 gives N 52 and E 12 and
  // leaves S and W. Nothing is ordered here, so N may end up below S until zoneBounds sorts the
  // edges.
  if (Tag == 0 || Tag == 4 || Tag == 6) N = Lat;
  if (Tag == 1 || Tag == 5 || Tag == 7) S = Lat;
  if (Tag == 2 || Tag == 6 || Tag == 7) E = Lng;
  if (Tag == 3 || Tag == 4 || Tag == 5) W = Lng;
}

// Where the handle of a tag sits on the bounds.
TLatLng handlePlace(int32_t Tag, double N, double E, double S, double W) {
  const double midLat = S + (N - S) / 2, midLng = W + (E - W) / 2;
  switch (Tag) {
    // TLatLng takes the longitude first, the reverse of the latitude, longitude order of the calls
    // around it. With N 50, E 10, S 40, W 0, tag 2 sits at longitude 10, latitude 45.
    case 0: return TLatLng{midLng, N};
    case 1: return TLatLng{midLng, S};
    case 2: return TLatLng{E, midLat};
    case 3: return TLatLng{W, midLat};
    case 4: return TLatLng{W, N};
    case 5: return TLatLng{W, S};
    case 6: return TLatLng{E, N};
    default: return TLatLng{E, S};
  }
}

}  // namespace

TLWSelectArea::TLWSelectArea(TOrvaneControl* Map) : FMap(Map) {
  if (FMap == nullptr) throw EArgumentException("TLWSelectArea needs a map");
  FGroup = FMap->getShapesGroup(kGroupName);
  FGroup->FSerialize = false;
  // The map goes before the tool: the tool lets go of its shapes while the map still has them.
  FObserver = std::make_unique<TOrvaneObserver>();
  FObserver->OnMapFree = [this](TObject*) { mapGoes(); };
  FMap->Attach(FObserver.get());
  makeShape();
  // The polygon labels carry the rectangle's metric text and are set up once here. The POI labels
  // change their role with the area type, so makeShape sets those.
  TLabelShape* labels = FGroup->Polygones()->Labels();
  labels->setLabelType(ltDescription);
  labels->setMinZoom(1);
  labels->setFontBold(true);
  labels->setShadowText(false);
  labels->setVisible(FShowMetrics);
  applyColor();
}

TLWSelectArea::~TLWSelectArea() {
  // A null map means mapGoes has already let go of the zone and the group, so there is nothing
  // left to release.
  if (FMap == nullptr) return;
  // Detached first, so that the map can no longer call mapGoes on a tool that is being destroyed.
  FMap->Detach(FObserver.get());
  removeZone();
  FGroup->Remove();
  FGroup = nullptr;
}

void TLWSelectArea::mapGoes() {
  if (FMap == nullptr) return;
  removeZone();
  FGroup->Remove();
  FGroup = nullptr;
  // Marks the tool as unbound: the destructor returns early, and the OnDestroy handler of a zone
  // makes no new one.
  FMap = nullptr;
}

// ---- The zone shape -----------------------------------------------------------------------------

void TLWSelectArea::makeShape() {
  // Needs a live map and group. The new zone is always hidden, and a new rectangle has no vertices
  // until setRing fills it.
  if (FAreaType == atCircle) {
    TLWShapePOI* poi = FGroup->Pois()->AddPoi(FMap->latitude(), FMap->longitude());
    poi->setBorderSize(2);
    poi->setPenStyle(psDash);
    // The width must be in metres: zoneBounds and updateFigures read OriginalWidth as metres on
    // the ground.
    poi->setUnit(puMeter);
    poi->OnShapeResize = [this](TObject*) { doCircleResize(); };
    FShape = poi;
    TLabelShape* labels = FGroup->Pois()->Labels();
    labels->setLabelType(ltDescription);
    labels->setMinZoom(1);
    labels->setShowOnlyIf(lsoAll);
    labels->setFontBold(true);
    labels->setShadowText(false);
    labels->setAlign(laCenter);
    labels->setVisible(FShowMetrics);
  } else {
    TLWShapePolygone* poly = FGroup->Polygones()->AddPoly();
    poly->setWeight(2);
    poly->setPenStyle(psDash);
    FShape = poly;
    // With a rectangle the POIs of the group are its handles, so the labels that show the circle's
    // description are switched to the position of the pressed handle.
    TLabelShape* labels = FGroup->Pois()->Labels();
    labels->setLabelType(ltPosition);
    labels->setMinZoom(1);
    labels->setShowOnlyIf(lsoPressed);
    labels->setFontBold(false);
    labels->setVisible(FShowMetrics);
  }
  applyColor();
  FShape->setVisible(false);
  FShape->setDraggable(true);
  FShape->setFocusable(false);
  wireShape();
}

void TLWSelectArea::wireShape() {
  TLWShape* shape = FShape;
  // The shape is captured so that the handler can tell the current zone from one already replaced.
  // removeZone clears FShape before it removes the shape, which makes a deliberate removal fall
  // out at the first test.
  shape->OnDestroy = [this, shape](TObject*) {
    // A zone freed from outside (its group cleared) is made again at once.
    if (FShape != shape || FRemaking) return;
    FShape = nullptr;
    // The slots are only emptied, with no call on the handles, since clearing the group may
    // already have freed them.
    FHandles.fill(nullptr);
    if (FMap == nullptr || FGroup == nullptr) return;
    FRemaking = true;
    makeShape();
    FRemaking = false;
  };
  shape->OnShapeDrag = [this](TObject*, TLWShape*, bool&) { doShapeDrag(); };
  shape->OnShapeDragEnd = [this](TObject*) { moveStep(); };
  shape->OnShapeClick = [this](TObject*, TLWShape*) {
    if (OnClick) OnClick(this);
  };
  shape->OnShapeDblClick = [this](TObject*, TLWShape*) {
    if (OnDblClick) OnDblClick(this);
  };
  shape->OnShapeLongPress = [this](TObject*, TLWShape*) {
    if (OnLongPress) OnLongPress(this);
  };
  shape->OnShapeRightClick = [this](TObject*, TLWShape*) {
    if (OnRightClick) OnRightClick(this);
  };
}

// The zone and its handles leave the group; the zone's freed handler no longer remakes it.
void TLWSelectArea::removeZone() {
  freeHandles();
  if (FShape == nullptr) return;
  TLWShape* shape = FShape;
  FShape = nullptr;
  // Editing ends while the shape is still in its group; FShape is already null by then, so steps
  // triggered by this find no zone to work on.
  if (shape->Editable()) shape->setEditable(false);
  shape->Remove();
}

void TLWSelectArea::applyColor() {
  if (FShape == nullptr) return;
  const TAlphaColor c = FColor;
  FShape->setColor(c);
  if (auto* poi = dynamic_cast<TLWShapePOI*>(FShape)) {
    poi->setFillOpacity(10);
    // Hover colours equal the normal ones, so the zone looks the same under the pointer.
    poi->setHoverColor(c);
    poi->setHoverBorder(c);
  } else if (auto* poly = dynamic_cast<TLWShapePolygone*>(FShape)) {
    poly->setFillColor(c);
    poly->setHoverColor(c);
    poly->setFillOpacity(10);
    poly->setHoverBorder(c);
  }
  for (TLabelShape* labels : {FGroup->Pois()->Labels(), FGroup->Polygones()->Labels()}) {
    labels->setColor(c);
    labels->setBorderColor(c);
    // The label background takes the zone's colour, so the text needs a colour that contrasts with
    // it.
    labels->setFontColor(GetContrastingColor(c));
  }
}

void TLWSelectArea::setColor(TAlphaColor Value) {
  FColor = Value;
  applyColor();
}

void TLWSelectArea::setShowMetrics(bool Value) {
  FShowMetrics = Value;
  if (FGroup == nullptr) return;
  FGroup->Pois()->Labels()->setVisible(Value);
  FGroup->Polygones()->Labels()->setVisible(Value);
  // Reaches the handles that exist now, and the circle itself; handles made later take
  // FShowMetrics in addHandles.
  for (TLWShapePOI* poi : *FGroup->Pois()) poi->setEnabledHint(Value);
}

bool TLWSelectArea::Visible() const { return FShape != nullptr && FShape->visibleAsStyled(); }

void TLWSelectArea::setVisible(bool Value) {
  if (FShape == nullptr || FMap == nullptr) return;
  if (!Value) {
    // Editing is ended before the circle is hidden. The rectangle also loses its vertices, so a
    // later moveStep finds Count() at 0 and makes no handles.
    circleEdit(false);
    FShape->setVisible(false);
    if (auto* poly = dynamic_cast<TLWShapePolygone*>(FShape)) poly->Clear();
    freeHandles();
    return;
  }
  // The middle half of the view.
  const double n = FMap->NorthEastLatitude(), e = FMap->NorthEastLongitude();
  const double s = FMap->SouthWestLatitude(), w = FMap->SouthWestLongitude();
  // A quarter of the span is taken off each side: a view from latitude 40 to 50 gives 42.5 to
  // 47.5. For a circle, moveStep overwrites these values with the circle's real bounds.
  FNELat = n - (n - s) / 4;
  FNELng = e - (e - w) / 4;
  FSWLat = s + (n - s) / 4;
  FSWLng = w + (e - w) / 4;
  if (FAreaType == atCircle)
    sizeCircle(kCircleMeters);
  else
    setRing(FNELat, FNELng, FSWLat, FSWLng);
  FShape->setVisible(true);
  FMoved = true;
  moveStep();
  // Must follow setVisible(true), because circleEdit refuses to start editing a hidden circle.
  circleEdit(true);
}

void TLWSelectArea::setAreatType(TLWAreaType Value) {
  if (Value == FAreaType || FMap == nullptr) return;
  // Read before removeZone, which clears FShape and would make Visible() answer false.
  const bool visible = Visible();
  removeZone();
  FAreaType = Value;
  makeShape();
  if (visible) setVisible(true);
  updateFigures();
}

// ---- Geometry ---------------------------------------------------------------------------------

void TLWSelectArea::setRing(double N, double E, double S, double W) {
  auto* poly = dynamic_cast<TLWShapePolygone*>(FShape);
  if (poly == nullptr) return;
  // The vertices as given: a closed ring of five.
  poly->Clear();
  // Latitude, longitude pairs from the south-west corner by north-west, north-east and south-east
  // back to the start. Clearing first keeps the old vertices from staying in the ring.
  poly->Add(std::vector<double>{S, W, N, W, N, E, S, E, S, W});
}

void TLWSelectArea::sizeCircle(int32_t Meters) {
  auto* poi = dynamic_cast<TLWShapePOI*>(FShape);
  if (poi == nullptr) return;
  // Keeps doCircleResize quiet for a resize made by code; the caller runs moveStep afterwards, and
  // OnChange would otherwise come for the resize as well.
  FSilentResize = true;
  poi->setWidthHeight(Meters, Meters);
  FSilentResize = false;
}

void TLWSelectArea::circleEdit(bool Value) {
  auto* poi = dynamic_cast<TLWShapePOI*>(FShape);
  // Does nothing for a rectangle or when the state already fits, so callers need not test the area
  // type.
  if (poi == nullptr || poi->Editable() == Value) return;
  if (Value && !poi->visibleAsStyled()) return;
  poi->setEditable(Value);
}

bool TLWSelectArea::zoneBounds(double& N, double& E, double& S, double& W) {
  if (auto* poly = dynamic_cast<TLWShapePolygone*>(FShape)) {
    // An empty ring has no bounds. On a false result the arguments are left as they were, and
    // callers keep their earlier values.
    if (poly->Count() == 0) return false;
    // Start values beyond any coordinate, so the first vertex replaces them all. Taking extremes
    // also puts crossed edges right: a north edge dragged from 50 to 38 over a south edge at 40
    // comes back as N 40, S 38.
    N = E = -1e9;
    S = W = 1e9;
    for (int32_t i = 0; i < poly->Count(); ++i) {
      const TLWPointLine* p = poly->Path(i);
      N = std::max(N, p->FLat);
      S = std::min(S, p->FLat);
      E = std::max(E, p->FLng);
      W = std::min(W, p->FLng);
    }
    return true;
  }
  auto* poi = dynamic_cast<TLWShapePOI*>(FShape);
  if (poi == nullptr || poi->Latitude() == kShapeNotPlaced) return false;
  // The circle on the ground: its centre and half its width in metres, at any zoom.
  const double lat = poi->Latitude(), lng = poi->Longitude();
  const double r = poi->OriginalWidth() / 2.0;
  double dummy = 0;
  // Each bearing supplies one bound, north, south, east and west in turn; the other coordinate of
  // the point goes to dummy.
  LatLonFromDistanceBearing(lat, lng, 0, r, N, dummy);
  LatLonFromDistanceBearing(lat, lng, 180, r, S, dummy);
  LatLonFromDistanceBearing(lat, lng, 90, r, dummy, E);
  LatLonFromDistanceBearing(lat, lng, 270, r, dummy, W);
  return true;
}

void TLWSelectArea::storeZoneBounds() {
  double n = 0, e = 0, s = 0, w = 0;
  if (!zoneBounds(n, e, s, w)) return;
  FNELat = n;
  FNELng = e;
  FSWLat = s;
  FSWLng = w;
}

void TLWSelectArea::updateFigures() {
  if (FShape == nullptr) return;
  double n = 0, e = 0, s = 0, w = 0;
  if (!zoneBounds(n, e, s, w)) return;
  std::string text;
  if (auto* poi = dynamic_cast<TLWShapePOI*>(FShape)) {
    // Metres to kilometres. A width of 1000 gives r 0.5, FWidth and FHeight 1 and an area of about
    // 0.785 km²; the text shows the radius, not the width.
    const double r = poi->OriginalWidth() / 2.0 / 1000.0;
    FWidth = FHeight = 2 * r;
    FArea = std::numbers::pi * r * r;
    text = DoubleToStrDigit(r, 2) + " Km";
  } else {
    // Height is measured along the west edge and width along the north edge; on the globe the
    // south edge of the same rectangle generally has another length.
    FHeight = DistanceFrom(n, w, s, w);
    FWidth = DistanceFrom(n, w, n, e);
    FArea = static_cast<TLWShapePolygone*>(FShape)->Area();
    text = DoubleToStrDigit(FWidth, 2) + " Km x " + DoubleToStrDigit(FHeight, 2) + " Km";
  }
  text += "\r\n";
  // Small areas read in square metres: 0.25 km² becomes 250000.00 m², while 0.5 and above stay in
  // km².
  if (FArea < 0.5)
    text += DoubleToStrDigit(FArea * 1000000, 2) + " m\xC2\xB2";
  else
    text += DoubleToStrDigit(FArea, 2) + " Km\xC2\xB2";
  // Called before the text is stored, so a handler that looks at FMetricText still finds the
  // previous one.
  if (OnUpdateMetric) OnUpdateMetric(this, text);
  FMetricText = text;
  FShape->setDescription(text);
}

// ---- Steps ------------------------------------------------------------------------------------

void TLWSelectArea::moveStep() {
  if (FShape == nullptr) return;
  // Must come first: the handles and the rectangle's centre below are worked out from the stored
  // bounds.
  storeZoneBounds();
  if (FAreaType == atRectangle && dynamic_cast<TLWShapePolygone*>(FShape)->Count() > 0) {
    addHandles();
    placeHandles(FNELat, FNELng, FSWLat, FSWLng);
    showHandles(true);
  }
  FCenter = TLatLng{FShape->Longitude(), FShape->Latitude()};
  // A rectangle's centre is the middle of its bounds, in place of the position the shape reports.
  if (FAreaType == atRectangle) FCenter = TLatLng{FSWLng + (FNELng - FSWLng) / 2, FSWLat + (FNELat - FSWLat) / 2};
  changeStep();
}

void TLWSelectArea::changeStep() {
  // FMoved lets a rectangle through once per change, so a moveStep without a change reports
  // nothing. A circle passes each time, as doCircleResize comes here without setting the flag.
  if (FShape == nullptr || (!FMoved && FAreaType != atCircle)) return;
  FMoved = false;
  updateFigures();
  // While the shape's lw-drag property is set, the figures still follow but OnChange is held back.
  if (FShape->getProperty("lw-drag").empty() && OnChange) OnChange(this);
}

void TLWSelectArea::doShapeDrag() {
  // The handles stay hidden while the whole zone is dragged, as they are not moved along; moveStep
  // places and shows them again.
  showHandles(false);
  storeZoneBounds();
  FMoved = true;
  changeStep();
}

void TLWSelectArea::doCircleResize() {
  if (FSilentResize) return;
  changeStep();
}

// ---- Handles ----------------------------------------------------------------------------------

TLWShapePOI* TLWSelectArea::Handle(int32_t Tag) const {
  return Tag >= 0 && Tag < 8 ? FHandles[static_cast<size_t>(Tag)] : nullptr;
}

void TLWSelectArea::freeHandles() {
  for (TLWShapePOI*& h : FHandles) {
    if (h == nullptr) continue;
    TLWShapePOI* handle = h;
    // The slot is cleared before Remove, so no stale pointer can be reached from events raised by
    // the removal.
    h = nullptr;
    handle->Remove();
  }
}

// The eight handles, made once and moved from then on: a handle is never freed while its own
// drag events run.
void TLWSelectArea::addHandles() {
  for (int32_t tag = 0; tag < 8; ++tag) {
    TLWShapePOI*& slot = FHandles[static_cast<size_t>(tag)];
    // Only empty slots are filled, so a handle that was freed from outside is made again at the
    // next moveStep.
    if (slot != nullptr) continue;
    const TLatLng at = handlePlace(tag, FNELat, FNELng, FSWLat, FSWLng);
    TLWShapePOI* h = FGroup->Pois()->AddPoi(at.Lat, at.Lng);
    const int32_t size = isCorner(tag) ? 12 : 8;
    h->setShape(poiRect);
    h->setWidthHeight(size, size);
    h->setBorderSize(1);
    h->setColor(kWhite);
    h->setHoverColor(kWhite);
    h->setBorderColor(kBlack);
    h->setHoverBorder(kBlack);
    h->setDraggable(true);
    // Keeps the handles above the zone, so that they rather than the polygon take the pointer.
    h->setZIndex(FShape->ZIndex() + 20);
    h->setEnabledHint(FShowMetrics);
    h->setTag(tag);
    h->OnShapeDrag = [this](TObject*, TLWShape* shape, bool&) { doHandleDrag(shape); };
    h->OnShapeDragEnd = [this](TObject* sender) { doHandleDragEnd(dynamic_cast<TLWShape*>(sender)); };
    // A handle freed from outside is forgotten.
    h->OnDestroy = [this, h](TObject*) {
      for (TLWShapePOI*& s : FHandles)
        if (s == h) s = nullptr;
    };
    slot = h;
  }
}

void TLWSelectArea::placeHandles(double N, double E, double S, double W) {
  // Moving a handle by code must not be taken for a drag: doHandleDrag returns while this is set,
  // otherwise placing the handles could start another round of placing.
  FPlacingHandles = true;
  for (int32_t tag = 0; tag < 8; ++tag) {
    TLWShapePOI* h = FHandles[static_cast<size_t>(tag)];
    if (h == nullptr) continue;
    const TLatLng at = handlePlace(tag, N, E, S, W);
    h->SetPosition(at.Lat, at.Lng);
    h->setHint(positionHint(at.Lat, at.Lng));
  }
  FPlacingHandles = false;
}

void TLWSelectArea::showHandles(bool Value) {
  for (TLWShapePOI* h : FHandles)
    if (h != nullptr) h->setVisible(Value);
}

void TLWSelectArea::doHandleDrag(TLWShape* Handle) {
  if (FPlacingHandles || Handle == nullptr || FAreaType != atRectangle) return;
  showHandles(false);
  // The stored bounds stay those from before the drag, as this method never stores new ones. Each
  // step therefore starts from the same rectangle, and a handle that crosses the opposite edge
  // keeps its own tag's edge until the drag ends.
  double n = FNELat, e = FNELng, s = FSWLat, w = FSWLng;
  moveEdges(Handle->Tag(), Handle->Latitude(), Handle->Longitude(), n, e, s, w);
  setRing(n, e, s, w);
  // The dragged handle is placed too, which brings an edge handle back to the middle of its edge
  // when the pointer strays sideways.
  placeHandles(n, e, s, w);
  Handle->setHint(positionHint(Handle->Latitude(), Handle->Longitude()));
  FMoved = true;
  // Calls updateFigures rather than changeStep, so the texts follow the drag without raising
  // OnChange.
  updateFigures();
  showHandles(true);
}

void TLWSelectArea::doHandleDragEnd(TLWShape* Handle) {
  if (Handle == nullptr || FAreaType != atRectangle) return;
  // For a corner the ring is taken once more from the handle's final position; for an edge the
  // ring of the last drag step stands.
  if (isCorner(Handle->Tag())) {
    double n = FNELat, e = FNELng, s = FSWLat, w = FSWLng;
    moveEdges(Handle->Tag(), Handle->Latitude(), Handle->Longitude(), n, e, s, w);
    setRing(n, e, s, w);
  }
  FMoved = true;
  moveStep();
  showHandles(true);
}

// ---- Operations --------------------------------------------------------------------------------

void TLWSelectArea::setPosition(double Lat, double Lng) {
  if (FShape == nullptr) return;
  // Remembered so that editing comes back only if it was on before; the circle is moved with
  // editing off.
  const bool edited = FShape->Editable();
  circleEdit(false);
  FShape->SetPosition(Lat, Lng);
  FMoved = true;
  moveStep();
  if (edited) circleEdit(true);
}

void TLWSelectArea::Boundary(double dNELat, double dNELng, double dSWLat, double dSWLng) {
  if (FShape == nullptr) return;
  FNELat = dNELat;
  FNELng = dNELng;
  FSWLat = dSWLat;
  FSWLng = dSWLng;
  if (auto* poi = dynamic_cast<TLWShapePOI*>(FShape)) {
    const bool edited = poi->Editable();
    circleEdit(false);
    poi->SetPosition(dSWLat + (dNELat - dSWLat) / 2, dSWLng + (dNELng - dSWLng) / 2);
    // The circle is centred on the given box and as wide as the box's south edge; the box's height
    // plays no part. DistanceFrom gives kilometres, so 1.5 becomes a width of 1500 m. moveStep
    // then replaces the stored box with the circle's own bounds.
    sizeCircle(static_cast<int32_t>(std::nearbyint(DistanceFrom(dSWLat, dSWLng, dSWLat, dNELng) * 1000)));
    if (edited) circleEdit(true);
  } else {
    setRing(dNELat, dNELng, dSWLat, dSWLng);
  }
  FMoved = true;
  moveStep();
}

void TLWSelectArea::fitBounds() {
  if (FShape == nullptr || FMap == nullptr) return;
  double n = 0, e = 0, s = 0, w = 0;
  // An empty rectangle or an unplaced circle leaves the view alone. The bounds are read before
  // editing is suspended for the change of view.
  if (!zoneBounds(n, e, s, w)) return;
  const bool edited = FShape->Editable();
  circleEdit(false);
  FMap->fitBounds(n, e, s, w);
  if (edited) circleEdit(true);
}

}  // namespace orvane
