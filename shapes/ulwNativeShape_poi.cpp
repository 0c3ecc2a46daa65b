// The point of interest: sizes in pixels or metres, placement, bounds, hover, border patterns,
// the symbols and the text symbol.
#include "shapes/ulwNativeShape_poi.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_label.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_editpoi.h"
#include "platform/lwDispatcher.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_areaindex.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poistamps.h"
#include "shapes/ulwNativeShape_vcl.h"

namespace orvane {

namespace {

// The point's list as a list of points (nullptr when it is not one); its group's list of points
// without a type query, as every frame asks for it.
TLWShapePOIList* poiList(TLWShapeList* list) {
  if (list != nullptr && list->Parent() != nullptr && list == list->Parent()->Pois())
    return list->Parent()->Pois();
  return dynamic_cast<TLWShapePOIList*>(list);
}

}  // namespace

TLWShapePOI::TLWShapePOI(TLWShapeList* AOwner) : TLWShape(AOwner, "TLWShapePOI") {
  FPZoom = 100;
  FW = 32;
  FH = 32;
  FXAnchor = 0;
  FYAnchor = 0;
  FBorderSize = 1;
  FClusterable = true;
  setZindexOrderClass(4);
}

void TLWShapePOI::appendClassLine(std::string& Out) const {
  Out.append("lwshape:TLWShapePOI.").append(poiShapeToStr(FPoiShape));
}

TLWShapePOI::~TLWShapePOI() {
  // The resize handles must not keep a POI that is gone.
  if (FEditable) {
    if (TLWShapesGroup* manager = getOwnerShapes(); manager != nullptr && manager->HasEditShapePOI())
      manager->EditShapePOI().Forget(this);
  }
  delete std::exchange(FPoiCold.P, nullptr);
}

const TDashStyle& TLWShapePOI::noDash() noexcept {
  static const TDashStyle none;
  return none;
}

// ---- Symbol and look --------------------------------------------------------------------------

void TLWShapePOI::setShape(TPOIShape Value) {
  FPoiShape = Value;
  setProperty("lwshape", "TLWShapePOI." + psToStr(Value));
  Update();
}

void TLWShapePOI::setBorderColor(TAlphaColor Value) {
  FBorderColor = Value;
  Update();
}
void TLWShapePOI::setBorderSize(int32_t Value) {
  FBorderSize = Value;
  Update();
}
void TLWShapePOI::setHoverBorder(TAlphaColor Value) {
  FHoverBorder = Value;
  Update();
}
void TLWShapePOI::setFillOpacity(int32_t Value) {
  FFillOpacity = static_cast<uint8_t>(std::clamp(Value, 0, 100));
  Update();
}
void TLWShapePOI::setFontFamily(const std::string& Value) {
  if (Value == FontFamily()) return;
  poiCold().FontFamily = Value;
  Update();
}
void TLWShapePOI::setFontSize(int32_t Value) {
  if (Value == FontSize()) return;
  poiCold().FontSize = Value;
  Update();
}
void TLWShapePOI::setFontBold(bool Value) {
  if (Value == FontBold()) return;
  poiCold().FontBold = Value;
  Update();
}
void TLWShapePOI::setFontItalic(bool Value) {
  if (Value == FontItalic()) return;
  poiCold().FontItalic = Value;
  Update();
}

void TLWShapePOI::setPenStyle(TPenStyle Value) {
  if (Value == FPenStyle) return;
  FPenStyle = Value;
  const float w = static_cast<float>(Round32(FScale * FBorderSize));
  const float half = static_cast<float>(static_cast<int32_t>(w) / 2);
  switch (Value) {
    case psSolid:
      if (FPoiCold.P != nullptr) FPoiCold.P->DashStyle.clear();
      break;
    case psDot: poiCold().DashStyle = {half, 2 * w, half, 2 * w}; break;
    case psDash: poiCold().DashStyle = {4 * w, 2 * w, 4 * w, 2 * w}; break;
    case psDashDot: poiCold().DashStyle = {half, 2 * w, 4 * w, 2 * w}; break;
    default: break;  // psUserStyle keeps the custom pattern
  }
  Update();
}

void TLWShapePOI::setCustomDash(const TDashStyle& Dash) {
  if (Dash.size() >= 2) {
    if (Dash.size() % 2 != 0) {
      if (FPenStyle == psUserStyle) FPenStyle = psSolid;
      throw EPOIError("incomplete data");
    }
    poiCold().DashStyle = Dash;
    if (FPenStyle == psUserStyle) Update();
  } else if (FPenStyle == psUserStyle) {
    FPenStyle = psSolid;
    Update();
  }
}

void TLWShapePOI::setClusterable(bool Value) {
  if (Value == FClusterable) return;
  FClusterable = Value;
  Update();
}

void TLWShapePOI::setScale(double Value) {
  FScale = Value <= 0 ? 1.0 : Value;
  Update();
}

void TLWShapePOI::setHitBox(int32_t ValueHitX, int32_t ValueHitY, int32_t ValueHitW, int32_t ValueHitH) {
  TLWPOICold& c = poiCold();
  c.HitX = ValueHitX;
  c.HitY = ValueHitY;
  c.HitW = ValueHitW;
  c.HitH = ValueHitH;
}

// ---- Sizes ------------------------------------------------------------------------------------

void TLWShapePOI::pixelSizeFromUnit() {
  if (FUnit == puMeter && FWorldInfo != nullptr) {
    FPixelWidth = FWorldInfo->MeterToPixel(FW, FLat);
    FPixelHeight = FWorldInfo->MeterToPixel(FH, FLat);
  } else {
    FPixelWidth = FW;
    FPixelHeight = FH;
  }
}

void TLWShapePOI::drawnSizeFromPixels() {
  const int32_t width = _FPixelWidth, height = _FPIxelHeight;
  // The bounds kept were computed at the drawn size of that time.
  const TScopeExit sized([&] {
    if (_FPixelWidth != width || _FPIxelHeight != height) FBoundsMaxXY = -1;
  });
  if (FUnit == puPixel && _scale != 1) {
    _FPixelWidth = Round32(FPixelWidth * _scale);
    _FPIxelHeight = Round32(FPixelHeight * _scale);
    _FXAnchor = Round32(getXAnchor() * _scale);
    _FYAnchor = Round32(getYAnchor() * _scale);
  } else {
    _FPixelWidth = FPixelWidth;
    _FPIxelHeight = FPixelHeight;
    _FXAnchor = getXAnchor();
    _FYAnchor = getYAnchor();
  }
}

void TLWShapePOI::setWidthHeight(int32_t w, int32_t h) {
  FW = w;
  FH = h;
  if (FWorldInfo != nullptr) FPTileSize = FWorldInfo->TileSize();
  pixelSizeFromUnit();
  getGroup()->setModified(true);
  _scale = static_cast<float>(getScale());
  drawnSizeFromPixels();
  if (FPoiCold.P != nullptr) FPoiCold.P->HitX = -1;
  CalculPosition();
  getBounds();
}

void TLWShapePOI::setWidth(int32_t Value) {
  if (WithEgalHeight()) {
    setWidthHeight(Value, Value);
    return;
  }
  setWidthHeight(Value, FH);
}

void TLWShapePOI::setHeight(int32_t Value) {
  if (WithEgalHeight()) {
    setWidthHeight(Value, Value);
    return;
  }
  setWidthHeight(FW, Value);
}

void TLWShapePOI::setWithEgalHeight(bool Value) {
  if (Value == WithEgalHeight()) return;
  poiCold().WithEgalHeight = Value;
  if (Value && FW != FH) setWidthHeight(FW, FW);
}

void TLWShapePOI::setUnit(TPOIUnit Value) {
  if (FEditable) setEditable(false);
  FUnit = Value;
  if (FWorldInfo != nullptr) FPTileSize = FWorldInfo->TileSize();
  pixelSizeFromUnit();
  _scale = static_cast<float>(getScale());
  drawnSizeFromPixels();
  getBounds();
  Update();
}

double TLWShapePOI::MeterWidth() const {
  if (FWorldInfo == nullptr) return 0;
  const double m = std::cos(FLat * 3.14159265358979323846 / 180) * 156543.03392 / std::pow(2.0, FWorldInfo->Zoom());
  return std::nearbyint(m * FPixelWidth * 100) / 100;
}

double TLWShapePOI::MeterHeight() const {
  if (FWorldInfo == nullptr) return 0;
  const double m = std::cos(FLat * 3.14159265358979323846 / 180) * 156543.03392 / std::pow(2.0, FWorldInfo->Zoom());
  return std::nearbyint(m * FPixelHeight * 100) / 100;
}

// ---- Position ---------------------------------------------------------------------------------

void TLWShapePOI::SetPosition(double dLat, double dLng) {
  // A position that is not a number is refused, as lines refuse such vertices: it could be
  // neither drawn nor written and read back.
  if (!std::isfinite(dLat) || !std::isfinite(dLng)) return;
  // A worker leaves the position at the map's zoom and the sizes at its scale to the main
  // thread's layout; the main thread placed the point at the map's zoom already.
  const bool mainThread = placeAt(dLat, dLng);
  if (!mainThread) FPZoom = 100;
  if (FWorldInfo != nullptr && mainThread) FPTileSize = FWorldInfo->TileSize();
  // The move took its bounds; a size in metres follows the latitude, and the bounds the size.
  if (FUnit == puMeter && mainThread) {
    pixelSizeFromUnit();
    drawnSizeFromPixels();
    getBounds();
  }
  // With a track line, the new position is appended to it.
  if (FPoiCold.P != nullptr) AppendToTrackLine(*this, FPoiCold.P->TrackLine, dLat, dLng);
}

void TLWShapePOI::CalculPosition() {
  if (FInCalculPosition || FWorldInfo == nullptr) return;
  FInCalculPosition = true;
  TLWWorldInfo& w = *FWorldInfo;
  const uint8_t zoom = w.Zoom();
  const int32_t tileSize = w.TileSize();
  const bool textSized = FPoiShape == poiText && FAutoWidth;
  if (w.OnProjectionLatLngToXY()) {
    if (FPZoom != zoom || FPTileSize != tileSize || w.FChangeProjection) {
      w.LatLngToWorldXY(FLat, FLng, FWX, FWY);
      if (textSized) FW = 0;
    }
  } else {
    // A move projects the new position itself (SetPosition): an animated point is projected
    // again only when it moved, not at every frame.
    if (FPZoom > 50 || w.FChangeProjection || FPTileSize != tileSize || FDragStart) {
      w.LatLngTo_0_1_WorldMercator(FLat, FLng, FW01Pt);
      if (textSized) FW = 0;
    }
    const double size = static_cast<double>(tileSize) * w.P2Zoom();
    FWX = WorldPixel(FW01Pt.X, size);
    FWY = WorldPixel(FW01Pt.Y, size);
  }
  FX = ScreenPixel(FWX - w.FLeft);
  FY = ScreenPixel(FWY - w.FTop);
  _scale = static_cast<float>(getScale());
  bool placeHandles = false;
  if (FUnit == puMeter) {
    if (zoom != FPZoom) {
      pixelSizeFromUnit();
      placeHandles = FEditable;
    }
  } else {
    FPixelWidth = FW;
    FPixelHeight = FH;
  }
  FPZoom = zoom;
  FPTileSize = tileSize;
  drawnSizeFromPixels();
  FLeft = ScreenPixel(FX, -int64_t{_FPixelWidth / 2} - _FXAnchor);
  FTop = ScreenPixel(FY, -int64_t{_FPIxelHeight / 2} - _FYAnchor);
  isMinimalSize();
  FInCalculPosition = false;
  // A size in metres changed with the zoom: the resize handles go back on its edges.
  if (placeHandles) {
    TLWShapesGroup* manager = getOwnerShapes();
    if (manager != nullptr && manager->HasEditShapePOI() && manager->EditShapePOI().Cible() == this)
      manager->EditShapePOI().Edit(this);
  }
}

// The box as the frame lays it out, so that the bounds SetPosition takes next are the frame's.
// The move has just projected the point at the map's zoom and tile size (FWX, FWY): a point
// sized in pixels whose scale no callback answers is placed as CalculPosition places it, without
// projecting it again and with its scale read as getScale reads it then (Scale / screen scale).
// Everything else (sizes in metres, a projection of the map's own, a drag, a scale callback) is
// laid out in full.
void TLWShapePOI::layoutAfterMove() {
  TLWWorldInfo& w = *FWorldInfo;
  const TLWShapesGroup* manager = getOwnerShapes();
  const bool positionOnly =
      !FInCalculPosition && FUnit == puPixel && !FDragStart && !w.OnProjectionLatLngToXY() && !w.FChangeProjection &&
      FPZoom == w.Zoom() && FPTileSize == w.TileSize() && !FParentList->FOnGetScale && !manager->FOnGetScale &&
      !(gShapeOwnScaleCallbacks.load(std::memory_order_relaxed) && static_cast<bool>(OnGetScale));
  if (!positionOnly) {
    CalculPosition();
    return;
  }
  FX = ScreenPixel(FWX - w.FLeft);
  FY = ScreenPixel(FWY - w.FTop);
  _scale = static_cast<float>(FScale / screenScale());
  FPixelWidth = FW;
  FPixelHeight = FH;
  drawnSizeFromPixels();
  FLeft = ScreenPixel(FX, -int64_t{_FPixelWidth / 2} - _FXAnchor);
  FTop = ScreenPixel(FY, -int64_t{_FPIxelHeight / 2} - _FYAnchor);
  isMinimalSize();
}

void TLWShapePOI::getBounds() {
  if (FWorldInfo == nullptr || FLat == kShapeNotPlaced) {
    FBoundsMaxXY = -1;
    const bool wasPoint = FNorthEastLatitude == FLat && FSouthWestLatitude == FLat && FNorthEastLongitude == FLng &&
                          FSouthWestLongitude == FLng;
    TLWShape::getBounds();
    if (!wasPoint && FParentList != nullptr) FParentList->GeometryChanged();
    return;
  }
  const TLWWorldInfo& w = *FWorldInfo;
  // The bounds depend only on the corners' world pixels and the world's size: a frame that moved
  // nothing (or only panned) recomputes no inverse projection.
  // The box's corner from the point's own world pixel, however far from the view it lies: the
  // screen position may be held short of it (ScreenPixel), its offset from the point is not.
  const int64_t wx = FWX + (int64_t{FLeft} - FX), wy = FWY + (int64_t{FTop} - FY);
  const int64_t left = wx - w.FLeft, top = wy - w.FTop;
  const bool cacheable = !w.OnProjectionXYToLatLng();
  if (cacheable && wx == FBoundsWX && wy == FBoundsWY && w.MaxXY() == FBoundsMaxXY) return;
  const double was[] = {FNorthEastLatitude, FNorthEastLongitude, FSouthWestLatitude, FSouthWestLongitude};
  w.XYToLatLng(left + _FPixelWidth, top, FNorthEastLatitude, FNorthEastLongitude);
  w.XYToLatLng(left, top + _FPIxelHeight, FSouthWestLatitude, FSouthWestLongitude);
  // A picture that comes to reach farther from the point than the list's area index allows for
  // makes the index stale.
  if (FParentList != nullptr && !(was[0] == FNorthEastLatitude && was[1] == FNorthEastLongitude &&
                                  was[2] == FSouthWestLatitude && was[3] == FSouthWestLongitude)) {
    // The index belongs to the main thread: a change on another thread makes it stale. A list
    // without a made index has nothing to make stale.
    const bool main = Dispatcher().isMainThread();
    const TLWShapeList::TAreaIndex* index = main ? FParentList->AreaIndex.get() : nullptr;
    if (!main || (index != nullptr && index->Built &&
                  !index->reaches(FLat, FLng, std::min(FSouthWestLatitude, FNorthEastLatitude),
                                  std::min(FSouthWestLongitude, FNorthEastLongitude),
                                  std::max(FSouthWestLatitude, FNorthEastLatitude),
                                  std::max(FSouthWestLongitude, FNorthEastLongitude))))
      FParentList->GeometryChanged();
  }
  FBoundsMaxXY = cacheable ? w.MaxXY() : -1;
  FBoundsWX = wx;
  FBoundsWY = wy;
}

bool TLWShapePOI::ShowOnMap(bool /*isMoving*/) {
  if (FWorldInfo == nullptr) return false;
  CalculPosition();
  const TLWWorldInfo& w = *FWorldInfo;
  const int64_t left = FLeft, top = FTop;
  FIsInView = left <= int64_t{w.FWidth} - w.FDeltaWidth && left + _FPixelWidth >= w.FDeltaWidth &&
              top <= int64_t{w.FHeight} - w.FDeltaHeight && top + _FPIxelHeight >= w.FDeltaHeight;
  return FIsInView && getVisible();
}

bool TLWShapePOI::isInArea(double SWALat, double SWALng, double NEALat, double NEALng) {
  FIsInView = FNorthEastLatitude >= SWALat && NEALat >= FSouthWestLatitude && FNorthEastLongitude >= SWALng &&
              NEALng >= FSouthWestLongitude;
  return FIsInView;
}

bool TLWShapePOI::IsHover(int32_t iX, int32_t iY) {
  auto* list = poiList(Parent());
  const int64_t b = list != nullptr ? list->HitBorder() : 0;
  int64_t left, top, right, bottom;
  if (FAngle == 0) {
    left = FLeft;
    top = FTop;
    right = _left2;
    bottom = _top2;
  } else {
    left = RLeft;
    top = RTop;
    right = left + RWidth;
    bottom = top + RHeight;
  }
  const bool hit = left - b <= iX && iX <= right + b && top - b <= iY && iY <= bottom + b;
  if (hit) {
    keepHoverOffset(iX - left, iY - top);
  }
  return hit;
}

// ---- Edit mode and state -------------------------------------------------------------------------

void TLWShapePOI::setEditable(bool Value) {
  if (Value == FEditable || getGroup()->ZIndex() == -120) return;
  const bool draggable = FDraggable;
  TLWShape::setEditable(Value);
  TLWShapesGroup* manager = getOwnerShapes();
  if (Value) {
    manager->EditShapePOI().Edit(this);
  } else if (manager->HasEditShapePOI() && manager->EditShapePOI().Cible() == this) {
    // Only this POI's handles go: another POI may be the one resized now.
    manager->EditShapePOI().Edit(nullptr);
  }
  FDraggable = draggable;
}

void TLWShapePOI::setPressed(bool Value) {
  TLWShape::setPressed(Value);
  if (!FEditable || (FPoiCold.P != nullptr && FPoiCold.P->InPressed)) return;
  poiCold().InPressed = true;
  const TScopeExit atEnd([&] { poiCold().InPressed = false; });
  // The resize handles hide while pressed and come back at the new size when released.
  TLWShapesGroup* manager = getOwnerShapes();
  if (TLWShapes* handles = manager->HasEditShapePOI() ? manager->EditShapePOI().Shapes() : nullptr) {
    handles->setVisible(!Value);
    if (!Value) {
      setEditable(false);
      setEditable(true);
    }
  }
}

void TLWShapePOI::SaveState() {
  if (getOwnerShapes()->FShapeBringToFront == this) return;
  TLWShape::SaveState();
}

void TLWShapePOI::RestoreState() { TLWShape::RestoreState(); }

// ---- Track line ----------------------------------------------------------------------------------

bool TLWShapePOI::isTrackLineActive() const {
  return FPoiCold.P != nullptr && TrackLineActive(*this, FPoiCold.P->TrackLine);
}

TLWShape* TLWShapePOI::getTrackLine() { return TrackLineOf(*this, poiCold().TrackLine, FCOlor); }

void TLWShapePOI::setTrackLine(TLWShape* Value) {
  if (Value == nullptr && FPoiCold.P == nullptr) return;
  SetTrackLineOf(*this, poiCold().TrackLine, Value);
}

// ---- Drawing ----------------------------------------------------------------------------------------

void TLWShapePOI::drawSymbol(TLWCanvas& c, const TRect& r) {
  const int32_t L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
  const int32_t w = _FPixelWidth, h = _FPIxelHeight;
  const int32_t cx = ScreenPixel(L, w / 2), cy = ScreenPixel(T, h / 2);
  const TDashStyle& dash = DashStyle();
  auto poly = [&](std::vector<TPoint> pts) { c.Polygon(pts, dash, FPenStyle, false); };
  auto line = [&](TPoint a, TPoint z) { c.Polyline(std::vector<TPoint>{a, z}, 0, 0, dash, FPenStyle, false); };
#if LW_VCL
  LightenTranslucentPen(c, FOpacity);
#endif
  switch (FPoiShape) {
#if LW_VCL
    case poiEllipse: DrawBlendableEllipse(c, r, FOpacity, FFillOpacity, dash, FPenStyle); break;
#else
    case poiEllipse: c.Ellipse(L, T, R, B, dash, FPenStyle); break;
#endif
    case poiStar: c.DrawStar(r, dash, FPenStyle); break;
    case poiRect: poly({{L, T}, {R, T}, {R, B}, {L, B}, {L, T}}); break;
    case poiTriangle: poly({{cx, T}, {R, B}, {L, B}}); break;
    case poiOwnerDraw: {
      TRect rect = r;
      if (OnOwnerDraw)
        OnOwnerDraw(c, rect, this);
      else if (Parent()->OnOwnerDraw)
        Parent()->OnOwnerDraw(c, rect, this);
      break;
    }
    case poiHexagon: c.DrawHexagon(r, dash, FPenStyle); break;
    case poiDiamond: poly({{cx, T}, {R, cy}, {cx, B}, {L, cy}}); break;
    case poiArrow:
      poly({{cx, T}, {L, cy}, {L + w / 4, cy}, {L + w / 4, B}, {R - w / 4, B}, {R - w / 4, cy}, {R, cy}});
      break;
    case poiArrowHead: poly({{cx, T}, {R, B}, {cx, B - h / 3}, {L, B}}); break;
    case poiCross:
      line({cx, T}, {cx, B});
      line({L, cy}, {R, cy});
      break;
    case poiDiagCross:
      line({L, T}, {R, B});
      line({R, T}, {L, B});
      break;
    case poiDirectionSign: poly({{L, T}, {L + (w / 4) * 3, T}, {R, cy}, {L + (w / 4) * 3, B}, {L, B}}); break;
    default: break;  // PoiNone, and poiText drawn by Draw
  }
}

bool TLWShapePOI::fadesWhole() const noexcept {
#if LW_VCL
  return false;
#else
  return FOpacity == FFillOpacity && FOpacity < 100 && FPoiShape != poiText &&
         FPoiShape != poiOwnerDraw && FPoiShape != PoiNone;
#endif
}

bool TLWShapePOI::drawStamped(TLWShapePOIList& List) {
  if (FIsDrawTo || FPoiShape == poiText || FPoiShape == poiOwnerDraw || FPoiShape == PoiNone || FAngle != 0 ||
      OnShapeFont || OnBeforeDraw || OnAfterDraw)
    return false;
  if (List.OnBeforeDraw || List.OnAfterDraw) return false;
  // A label follows its point at once: drawn the full way.
  if (const TLabelShape* labels = List.LabelsIfAny(); labels != nullptr && labels->Visible()) return false;
  if (FWorldInfo != nullptr && FWorldInfo->FRotationAngle != 0 && FRotation) return false;
  CalculPosition();
  const int32_t w = _FPixelWidth, h = _FPIxelHeight;
  if (w <= 0 || h <= 0 || w > TLWPOIStamps::MaxSide || h > TLWPOIStamps::MaxSide) return false;
  const int32_t penWidth = std::max(1, Round32(FBorderSize * _scale));
  // Room for the widest reach of the border (mitred corners), cropped by the stamp.
  const int32_t pad = 5 * penWidth + 2;
  // The star's corners are cut toward zero, which is not the same on both sides of the surface's
  // origin: a star reaching over the top or left edge is drawn as a path. Every other symbol is
  // the same picture wherever it lies, and the stamp is clipped at the edges.
  if (FPoiShape == poiStar && (int64_t{FLeft} - pad < 0 || int64_t{FTop} - pad < 0)) return false;
  TLWCanvas& c = *FECCanvas;
  const bool lit = FHover || FSelected;
  TLWPOILook look;
  look.Shape = FPoiShape;
  look.Width = w;
  look.Height = h;
  look.PenWidth = penWidth;
  look.Fill = lit ? FHoverColor : FCOlor;
  look.Border = lit ? FHoverBorder : FBorderColor;
  // A whole fade: one opaque stamp, composited at the opacity.
  const bool whole = fadesWhole();
  look.Opacity = whole ? 100 : FOpacity;
  look.FillOpacity = whole ? 100 : FFillOpacity;
  look.PenStyle = FPenStyle;
  if (FPenStyle == psUserStyle) look.Dash = DashStyle();
  look.Cap = c.Pen().Cap;
  look.Join = c.Pen().Join;
  TLWPOIStamps& stamps = List.Stamps();
  const uint64_t generation = stamps.Generation();
  const bool known = FStamp != nullptr && FStampGeneration == generation && *FStamp->Look == look;
  const TLWKeptStamp* kept = known ? FStamp : stamps.Find(look);
  if (kept == nullptr) {
    TLWCanvas& s = stamps.Scratch();
    s.setSize(w + 2 * pad, h + 2 * pad);
    s.Bitmap()->Clear(0);  // transparent in either build
    s.Pen() = c.Pen();
    s.Brush().Kind = TBrushKind::Solid;
    s.Pen().Kind = TBrushKind::Solid;
    s.Brush().Color = look.Fill;
    s.Pen().Color = look.Border;
    s.setOpacity(look.Opacity);
    s.setFillOpacity(look.FillOpacity);
    s.PenWidth(look.PenWidth);
    s.setAngle(0);
    drawSymbol(s, TRect{pad, pad, pad + w, pad + h});
    kept = stamps.Add(look, TLWStamp(*s.Bitmap(), pad, pad));
  }
  if (!known && generation <= UINT32_MAX) {
    FStamp = kept;
    FStampGeneration = static_cast<uint32_t>(generation);
  }
  const TLWStamp* stamp = kept->Stamp.get();
  if (!stamps.Draw(c, *stamp, FLeft, FTop, whole ? OpacityAlpha(FOpacity) : 255)) return false;
  _left2 = ScreenPixel(FLeft, w);
  _top2 = ScreenPixel(FTop, h);
  return true;
}

void TLWShapePOI::Draw() { drawIn(poiList(Parent())); }

void TLWShapePOI::drawIn(TLWShapePOIList* list) {
  if (FInDraw || FECCanvas == nullptr || !getStyleUpdated()) return;
  if (list != nullptr && drawStamped(*list)) return;
  // What the pass queued so far goes under this point.
  if (list != nullptr) list->Stamps().Flush();
  FInDraw = true;
  TLWCanvas& c = *FECCanvas;
  c.SaveCanvas();
  const TScopeExit restore([&] { c.RestoreCanvas(); FInDraw = false; });
  if (!FIsDrawTo) CalculPosition();
  const bool lit = FHover || FSelected;
  c.Brush().Kind = TBrushKind::Solid;
  c.Pen().Kind = TBrushKind::Solid;
  c.Brush().Color = lit ? FHoverColor : FCOlor;
  c.Pen().Color = lit ? FHoverBorder : FBorderColor;
  c.setOpacity(FOpacity);
  c.setFillOpacity(FFillOpacity);
  c.PenWidth(Round32(FBorderSize * _scale));
  TFont& font = c.Font();
  font.Style.clear();
  if (!FontFamily().empty()) font.Family = FontFamily();
  font.Size = static_cast<float>(FontSize());
  if (FontBold()) font.Style.include(fsBold);
  if (FontItalic()) font.Style.include(fsItalic);
  if (OnShapeFont) OnShapeFont(c, this);
  font.Size = static_cast<float>(Round32(font.Size * _scale));

  _left2 = ScreenPixel(FLeft, _FPixelWidth);
  _top2 = ScreenPixel(FTop, _FPIxelHeight);
  TRect rect{FLeft, FTop, _left2, _top2};
  const bool turnsWithMap = FWorldInfo != nullptr && FWorldInfo->FRotationAngle != 0 && FRotation;
  if (turnsWithMap)
    c.setAngle(Round32(FWorldInfo->FRotationAngle - (360 - FAngle)));
  else
    c.setAngle(FAngle);
  c.setCenterRotation(TPoint{ScreenPixel(FLeft, _FPixelWidth / 2), ScreenPixel(FTop, _FPIxelHeight / 2)});
  fireBeforeDraw(c, rect);

  if (FPoiShape == poiText) {
    const bool shadow = list != nullptr && list->ShadowText();
    if (FW == 0 || shadow) {
      FAutoWidth = true;
      FChangeDescription = false;
      const TSize extent = c.TextExtent(getDescription());
      FW = extent.cx;
      FH = extent.cy;
      FPixelWidth = FW;
      FPixelHeight = FH;
      drawnSizeFromPixels();
    }
    const int32_t w = _FPixelWidth, h = _FPIxelHeight;
    if (!FIsDrawTo) {
      FLeft = ScreenPixel(FX, -int64_t{w / 2} - _FXAnchor);
      FTop = ScreenPixel(FY, -int64_t{h / 2} - _FYAnchor);
    }
    // The text box (also the hover box) is twice the text width wide.
    _left2 = ScreenPixel(FLeft, 2 * int64_t{w});
    _top2 = ScreenPixel(FTop, h);
    rect = TRect{FLeft, FTop, _left2, _top2};
    const TRectF box{static_cast<float>(rect.Left), static_cast<float>(rect.Top), static_cast<float>(rect.Right),
                     static_cast<float>(rect.Bottom)};
    c.setFontColor(lit ? FHoverColor : FCOlor);
    if (!shadow || getGroup()->owner()->FIsMoving) {
      c.DrawText(getDescription(), box, TTextAlign::Center);
    } else {
      c.Brush().Color = list->ShadowColor();
      c.PenWidth(list->ShadowOffset());
      c.Pen().Color = list->ShadowColor();
      c.setFontColor(lit ? FHoverColor : FCOlor);
      c.DrawStrokeFillText(getDescription(), box, TTextAlign::Center);
    }
  } else {
    // A whole fade in a group around the symbol turned any way, its border's reach included.
    const int32_t w = _FPixelWidth, h = _FPIxelHeight;
    const int32_t pad = 5 * std::max(1, Round32(FBorderSize * _scale)) + 2;
    const float reach = static_cast<float>(w + h) / 2 + static_cast<float>(pad);
    const float cx = static_cast<float>(rect.Left) + static_cast<float>(w) / 2;
    const float cy = static_cast<float>(rect.Top) + static_cast<float>(h) / 2;
    const bool group = fadesWhole() && c.Canvas() != nullptr &&
                       c.Canvas()->BeginGroup(TRectF{cx - reach, cy - reach, cx + reach, cy + reach});
    if (group) {
      c.setOpacity(100);
      c.setFillOpacity(100);
    }
    {
      const TScopeExit ending([&] {
        if (!group) return;
        c.Canvas()->EndGroup(static_cast<float>(OpacityAlpha(FOpacity)) / 255.0f);
        c.setOpacity(FOpacity);
        c.setFillOpacity(FFillOpacity);
      });
      drawSymbol(c, rect);
    }
  }

  if (FAngle != 0) {
    int32_t x1 = FLeft, y1 = FTop, x2 = _left2, y2 = _top2;
    int32_t x3 = FLeft, y3 = _top2, x4 = _left2, y4 = FTop;
    c.RotationXYX2Y2(x1, y1, x2, y2);
    c.RotationXYX2Y2(x3, y3, x4, y4);
    RLeft = std::min({x1, x2, x3, x4});
    RTop = std::min({y1, y2, y3, y4});
    RWidth = std::max({x1, x2, x3, x4}) - RLeft;
    RHeight = std::max({y1, y2, y3, y4}) - RTop;
    if (turnsWithMap)
      rect = TRect{RLeft, RTop, RLeft + RWidth, RTop + RHeight};
    else
      c.setAngle(0);
  }
  fireAfterDraw(c, rect);
  c.setAngle(0);
  FParentList->DrawLabel(c, rect, this);
}

}  // namespace orvane
