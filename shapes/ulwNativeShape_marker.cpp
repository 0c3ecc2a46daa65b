// The image marker: picture sources, text pictures, the rotated-picture cache, placement, the
// hit box, the field-of-view cone, the track line and drawing.
#include "shapes/ulwNativeShape_marker.h"
#include "core/ulwMapUtil_angles.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_label.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <typeinfo>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_globals.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_svg.h"
#include "groups/ulwShapesGroup_wait.h"
#include "platform/lwEncoding.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_vcl.h"

namespace orvane {

namespace {

constexpr double kNothingCached = -600;
constexpr double kCacheReleased = 777;
constexpr int32_t kFailedSize = 32;

std::string& localCacheFolder() {
  static std::string folder;
  return folder;
}

// A decimal number of at most nine digits (an image-list index).
bool readIconIndex(const std::string& s, int32_t& index) {
  if (s.empty() || s.size() > 9) return false;
  int32_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + (ch - '0');
  }
  index = v;
  return true;
}

// Even-odd crossing test of (x, y) against the closed ring.
bool insideRing(const std::vector<TPoint>& pts, int32_t x, int32_t y) {
  bool inside = false;
  const size_t n = pts.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = pts[i].X, yi = pts[i].Y, xj = pts[j].X, yj = pts[j].Y;
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

}  // namespace

// =============================================================================================
// TLWTextFont

void TLWTextFont::doChange() {
  if (FOnchange) FOnchange(this);
}
void TLWTextFont::setBold(bool Value) {
  if (FFontBold == Value) return;
  FFontBold = Value;
  doChange();
}
void TLWTextFont::setItalic(bool Value) {
  if (FFontItalic == Value) return;
  FFontItalic = Value;
  doChange();
}
void TLWTextFont::setSize(int32_t Value) {
  if (FFontSize == Value) return;
  FFontSize = Value;
  doChange();
}
void TLWTextFont::setFamily(const std::string& Value) {
  if (FFontFamily == Value) return;
  FFontFamily = Value;
  doChange();
}

// =============================================================================================
// TLWShapeMarker: construction and picture sources

void TLWShapeMarker::setLocalCacheFolder(const std::string& Folder) { localCacheFolder() = Folder; }

TLWShapeMarker::TLWShapeMarker(TLWShapeList* AOwner) : TLWShape(AOwner, "TLWShapeMarker") {
  FBorderColor = ShapeColor(0xFFFFFFFF);
  FBorderSize = 2;
  FStyleIcon = si3D;
  FIsEditable = true;
  setZindexOrderClass(3);
  FClusterable = true;
  FRotation = true;
  FXAnchor = kShapeAnchorHalf;
  FYAnchor = kShapeAnchorHalf;
  FW = Round32(16 * screenScale());
  FH = FW;
  FScale = 1.0;
}

TLWShapeMarker::~TLWShapeMarker() { delete FMarkerCold.P; }

const std::vector<TPoint>& TLWShapeMarker::noPoints() noexcept {
  static const std::vector<TPoint> none;
  return none;
}

void TLWShapeMarker::setGraphic(TBitmap* Value) {
  if (Value == nullptr) {
    setGraphic(std::shared_ptr<TBitmap>());
  } else if (FOwnsGraphic) {
    setGraphic(std::shared_ptr<TBitmap>(Value));
  } else {
    // Referred to only: the caller keeps it alive.
    setGraphic(std::shared_ptr<TBitmap>(Value, [](TBitmap*) {}));
  }
}

void TLWShapeMarker::setGraphic(std::shared_ptr<TBitmap> Value) {
  FGraphic = std::move(Value);
  FFilename.forgetValid();
  dropRotated(false);
  resetHitBox();
  FIcon = -1;
  if (FGraphic) {
    FW = FGraphic->Width();
    FH = FGraphic->Height();
    Update();
  }
}

void TLWShapeMarker::setIcon(int32_t Value) {
  if (Value == FIcon) return;
  if (Value < 0) {
    FIcon = Value;
    setGraphic(std::shared_ptr<TBitmap>());
    FOwnsGraphic = true;
    return;
  }
  FFilename.clear();
  auto* list = dynamic_cast<TLWShapeMarkerList*>(Parent());
  setGraphic(list != nullptr ? list->getPng(Value, FW, FH) : nullptr);
  if (screenScale() > 1) setScale(1 / screenScale());
  FIcon = Value;
}

void TLWShapeMarker::setFilename(const std::string& Value) {
  if (!Value.empty() && Value == FFilename.str() && FGraphic) return;
  if (FInFilename) return;
  struct TGuard {
    bool& flag;
    explicit TGuard(bool& f) : flag(f) { flag = true; }
    ~TGuard() { flag = false; }
  } guard(FInFilename);
  if (Value != FFilename.str()) detachWaitAnimation();
  resetHitBox();
  setIcon(-1);
  setGraphic(std::shared_ptr<TBitmap>());
  int32_t index = 0;
  if (readIconIndex(Value, index)) {
    setIcon(index);
    return;
  }
  if (FStyleIcon == siText) setStyleIcon(si3D);
  FFilename = Value;
  if (FMarkerCold.P) FMarkerCold.P->GraphicError.clear();
  if (FHover) SaveState();
  // A name relative to the local file cache; an existing absolute path is kept as it is.
  if (!Value.empty() && (Value[0] == '/' || Value[0] == '\\') && !localCacheFolder().empty()) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(Value, ec)) {
      const std::string full = localCacheFolder() + Value;
      if (std::filesystem::is_regular_file(full, ec)) FFilename = full;
    }
  }
#if !LW_VCL
  // SVG sources go to the manager's SVG store; the marker draws the path data kept there.
  if (AsciiLowerCase(FFilename.str()).find(".svg") != std::string::npos) {
    const int32_t index = manager()->svgdata().Load(FFilename.str());
    FIcon = index;
    if (index >= 0) {
      setStyleIcon(siSVG);
    } else {
      // Nothing to draw from it: the built-in pin shows, and why.
      markerCold().GraphicError = FFilename.str() + ": no SVG path data";
      FFilename.clear();
      setStyleIcon(si3D);
    }
  }
#endif
  if (!FFilename.empty() && FStyleIcon != siSVG) {
    try {
      applyPoolPicture();
    } catch (...) {
      AssertionFailed("setfilename", "ulwNativeShape", __LINE__);
    }
  }
}

std::string TLWShapeMarker::svgPathData() {
#if !LW_VCL
  if (FIcon >= 0) return manager()->svgdata().getData(FIcon);
#endif
  return FFilename.str();
}

void TLWShapeMarker::detachWaitAnimation() {
  if (dynamic_cast<TLWAnimationGraphicWait*>(Animation()) != nullptr) removeAnimation();
}

void TLWShapeMarker::applyPoolPicture() {
  TLWShapesGroup* m = manager();
  std::shared_ptr<TBitmap> picture = m->getGraphic(FFilename.str());
  if (picture) {
    const int32_t w = FW, h = FH;
    FStyleIcon = si3D;
    detachWaitAnimation();
    setGraphic(picture);
    if (OriginX() != 0) FW = w;
    if (OriginY() != 0) FH = h;
    getGroup()->setModified(true);
    m->Repaint(false);
    if (OnLoad) OnLoad(this);
  } else {
    const std::string error = m->getGraphicError(FFilename.str());
    if (!error.empty()) {
      // Failed for good: drawn as the built-in pin, and the reason kept.
      markerCold().GraphicError = FFilename.str() + ": " + error;
      FGraphic.reset();
      FW = kFailedSize;
      FH = kFailedSize;
      FFilename.clear();
      // Nothing more is coming: the busy indicator would go on for ever.
      detachWaitAnimation();
    } else if (FWaitAnimation && Animation() == nullptr && getVisible() &&
               AsciiLowerCase(FFilename.str()).find("data:image/") == std::string::npos) {
      setAnimationShape(std::make_unique<TLWAnimationGraphicWait>(0));
    }
  }
  isMinimalSize();
}

void TLWShapeMarker::setStyleIcon(TLWStyleIcon Value) {
  if (Value == FStyleIcon) return;
  if (FStyleIcon == siText) setGraphic(std::shared_ptr<TBitmap>());
  FStyleIcon = Value;
  if (Value == siDirection) FHoverColor = GetHighlightColorBy(FCOlor, 32);
  if (Value == siText) {
    if (!TextFont()) markerCold().TextFont = std::make_unique<TLWTextFont>([this](TObject*) {
        if (FStyleIcon == siText) renderText();
      });
  } else if (FMarkerCold.P) {
    FMarkerCold.P->TextFont.reset();
  }
  Update();
}

void TLWShapeMarker::setText(const std::string& Text, int32_t FSize, bool FBold, const std::string& FFamily,
                             bool FItalic) {
  setGraphic(std::shared_ptr<TBitmap>());
  TLWShape::setDescription(Text);
  const TAlphaColor color = (FHover || FSelected) ? FHoverColor : FCOlor;
  TFont font;
  if (!FFamily.empty()) font.Family = FFamily;
  font.Size = static_cast<float>(FSize);
  if (FBold) font.Style.include(fsBold);
  TLWCanvas painter(1.0);
  painter.Font() = font;
  const TSize extent = painter.TextExtent(Text);
  const double k = getScale();
  const int32_t w = std::max(1, Round32(k * extent.cx) + FSize);
  const int32_t h = std::max(1, Round32(k * extent.cy) + FSize);
  painter.setSize(w, h);
  painter.Bitmap()->Clear(0);  // transparent in either build
  painter.Font() = font;
  painter.setFontColor(color);
  painter.setOpacity(FOpacity);
#if LW_VCL
  // The classic picture: word-wrapped at its width, each line centred, from the top (opaque).
  painter.DrawText(Text, TRectF{0, 0, static_cast<float>(w), static_cast<float>(h)}, TTextAlign::Center);
#else
  painter.TextRect(TRect{0, 0, w, h}, 0, 0, Text);
#endif
  std::shared_ptr<TBitmap> bitmap = painter.Bitmap()->Clone();
  FIcon = -1;
  FFilename.clear();
  FOwnsGraphic = true;
  setGraphic(bitmap);
  FXAnchor = kShapeAnchorHalf;
  FYAnchor = kShapeAnchorHalf;
  setStyleIcon(siText);
  TLWTextFont& textFont = *TextFont();
  textFont.FFontSize = FSize;
  textFont.FFontFamily = FFamily;
  textFont.FFontBold = FBold;
  textFont.FFontItalic = FItalic;
}

void TLWShapeMarker::renderText() {
  const TLWTextFont* textFont = TextFont();
  if (textFont == nullptr) return;
  // The text font carries the italic flag; text pictures are drawn upright.
  setText(getDescription(), textFont->Size(), textFont->Bold(), textFont->Family(), false);
}

void TLWShapeMarker::setOriginX(int32_t Value) {
  if (Value == OriginX()) return;
  markerCold().OriginX = Value;
  Update();
}

void TLWShapeMarker::setOriginY(int32_t Value) {
  if (Value == OriginY()) return;
  markerCold().OriginY = Value;
  Update();
}

void TLWShapeMarker::dropRotated(bool Released) noexcept {
  FRotateReleased = Released && !FMarkerCold.P;
  if (!FMarkerCold.P) return;
  FMarkerCold.P->RotateBitmap.reset();
  FMarkerCold.P->RotateSource = nullptr;
  FMarkerCold.P->BufAngle = Released ? kCacheReleased : kNothingCached;
}

bool TLWShapeMarker::validPicture() {
  const void* pool = FFilename.validPool();
  uint64_t removals = FFilename.validRemovals();
  const bool valid = manager()->isValidGraphic(FFilename.str(), pool, removals);
  if (removals <= UINT32_MAX)
    FFilename.keepValid(pool, static_cast<uint32_t>(removals));
  else
    FFilename.forgetValid();
  return valid;
}

double TLWShapeMarker::BufAngle() const noexcept {
  if (FMarkerCold.P) return FMarkerCold.P->BufAngle;
  return FRotateReleased ? kCacheReleased : kNothingCached;
}

void TLWShapeMarker::FreeTempCache() { dropRotated(true); }

// =============================================================================================
// Size and geometry

namespace {
// A side of the box: the base size at the display and screen scales, at least the minimal size.
int32_t markerSide(int32_t Base, double DisplayScale, double Screen) {
  return std::max<int32_t>(Round32(Base * DisplayScale * Screen), _MINIMAL_SIZE_GEOPOINT.load());
}
}  // namespace

int32_t TLWShapeMarker::getWidth() {
  const int32_t base = (FGraphic && OriginX() == 0) ? FGraphic->Width() : FW;
  return markerSide(base, getScale(), screenScale());
}

int32_t TLWShapeMarker::getHeight() {
  const int32_t base = (FGraphic && OriginY() == 0) ? FGraphic->Height() : FH;
  return markerSide(base, getScale(), screenScale());
}

void TLWShapeMarker::sizeAtScale(double DisplayScale, int32_t& W, int32_t& H) {
  const double screen = screenScale();
  W = markerSide((FGraphic && OriginX() == 0) ? FGraphic->Width() : FW, DisplayScale, screen);
  H = markerSide((FGraphic && OriginY() == 0) ? FGraphic->Height() : FH, DisplayScale, screen);
}

bool TLWShapeMarker::isMinimalSize() {
  FMinimalSize = true;
  return true;
}

// =============================================================================================
// The collection pass's placing

namespace detail {
bool gMarkersPlacedInWalk = true;
}

bool TLWShapeMarker::WalkPlacing(const TLWShapeList& List, TWalkPlacing& Placing) {
  if (!detail::gMarkersPlacedInWalk) return false;
  TLWWorldInfo* world = List.World();
  const TLWShapes* group = List.Parent();
  const TLWShapesGroup* manager = group != nullptr ? group->owner() : nullptr;
  const TLWCartoStyles* styles = manager != nullptr ? manager->Styles() : nullptr;
  if (world == nullptr || styles == nullptr || world->OnProjectionLatLngToXY() ||
      gShapeOwnScaleCallbacks.load(std::memory_order_relaxed) || List.FOnGetScale || manager->FOnGetScale)
    return false;
  Placing.World = world;
  Placing.StyleGeneration = styles->TimeChanged();
  Placing.Zoom = world->Zoom();
  Placing.Shown = List.getVisible() && Placing.Zoom >= group->MinZoom() && Placing.Zoom <= group->MaxZoom();
  Placing.ChangeProjection = world->FChangeProjection;
  Placing.TileSize = world->TileSize();
  Placing.WorldSize = static_cast<double>(Placing.TileSize) * world->P2Zoom();
  return true;
}

bool TLWShapeMarker::plainIn(const TWalkPlacing& Placing) const {
  return FWorldInfo == Placing.World && !FFitBounds && FTimeStyleChanged == Placing.StyleGeneration &&
         FZindexOrderClass > 2 && FSouthWestLatitude != kShapeNotPlaced && typeid(*this) == typeid(TLWShapeMarker);
}

TLWShapeMarker::TWalkPlace TLWShapeMarker::placeInWalk(const TWalkPlacing& Placing, const TLWWorldInfo& View) {
  // What TLWShapes::ShapeListToDraw, ShowOnMap, getVisible, getScale, layoutFromWorld,
  // sizeAtScale and isMinimalSize do for such a marker, in their order.
  if (!plainIn(Placing)) return TWalkPlace::General;
  FIsInView = false;
  if (!(FSouthWestLatitude <= View.FNorthEastLatitude && FNorthEastLatitude >= View.FSouthWestLatitude &&
        FSouthWestLongitude <= View.FNorthEastLongitude && FNorthEastLongitude >= View.FSouthWestLongitude))
    return TWalkPlace::Hidden;
  if (!showInWalk(Placing)) return TWalkPlace::Hidden;
  FMinimalSize = true;
  return TWalkPlace::Shown;
}

TLWShapeMarker::TWalkPlace TLWShapeMarker::showOnMapInWalk(const TWalkPlacing& Placing) {
  if (!plainIn(Placing)) return TWalkPlace::General;
  return showInWalk(Placing) ? TWalkPlace::Shown : TWalkPlace::Hidden;
}

bool TLWShapeMarker::showInWalk(const TWalkPlacing& Placing) {
  // ShowOnMap, getVisible (the marker styled), getScale (no callback), layoutFromWorld and
  // sizeAtScale.
  FIsInView = false;
  if (!FVisible || FScale == 0 || FOpacity == 0 || !Placing.Shown) return false;
  TLWWorldInfo& w = *Placing.World;
  if (FPZoom > 50 || Placing.ChangeProjection || FPTileSize != Placing.TileSize || FDragStart || FEditable)
    w.LatLngTo_0_1_WorldMercator(FLat, FLng, FW01Pt);
  FWX = WorldPixel(FW01Pt.X, Placing.WorldSize);
  FWY = WorldPixel(FW01Pt.Y, Placing.WorldSize);
  const double screen = screenScale();
  const double scale = FScale / screen;
  const int64_t x = FWX - w.FLeft, y = FWY - w.FTop;
  FX = ScreenPixel(x);
  FY = ScreenPixel(y);
  const double s = scale * screen;
  FLeft = ScreenPixel(x - SafeRound32(s * getXAnchor()));
  FTop = ScreenPixel(y - SafeRound32(s * getYAnchor()));
  FPZoom = Placing.Zoom;
  FPTileSize = Placing.TileSize;
  const int32_t width = markerSide((FGraphic && OriginX() == 0) ? FGraphic->Width() : FW, scale, screen);
  const int32_t height = markerSide((FGraphic && OriginY() == 0) ? FGraphic->Height() : FH, scale, screen);
  const int64_t left = FLeft, top = FTop;
  const bool inView = !(left > int64_t{w.FWidth} - w.FDeltaWidth || left + width < w.FDeltaWidth ||
                        top > int64_t{w.FHeight} - w.FDeltaHeight || top + height < w.FDeltaHeight);
  FIsInView = inView;
  return inView;
}

void TLWShapeMarker::setWidth(int32_t Value) {
  if (Value == FW) return;
  TLWShape::setWidth(Value);
  resetHitBox();
  Update();
}

void TLWShapeMarker::setHeight(int32_t Value) {
  if (Value == FH) return;
  TLWShape::setHeight(Value);
  resetHitBox();
  Update();
}

void TLWShapeMarker::setScale(double Value) {
  FScale = Value <= 0 ? 1.0 : Value;
  Update();
}

void TLWShapeMarker::setAngle(int32_t Value) {
  const int32_t a = std::clamp(Value, -360, 360);
  if (a == FAngle) return;
  FAngle = static_cast<int16_t>(a);
  if (FFilename.empty()) FFovAngle = static_cast<int16_t>(-a);
  Update();
}

void TLWShapeMarker::setBounds(double NorthEastLatitude, double NorthEastLongitude, double SouthWestLatitude,
                               double SouthWestLongitude) {
  FNorthEastLatitude = NorthEastLatitude;
  FNorthEastLongitude = NorthEastLongitude;
  FSouthWestLatitude = SouthWestLatitude;
  FSouthWestLongitude = SouthWestLongitude;
  if (FParentList != nullptr) FParentList->GeometryChanged();
  FXAnchor = 0;
  FYAnchor = 0;
  setFitBounds(true);
}

void TLWShapeMarker::setFitBounds(bool Value) {
  if (Value == FFitBounds) return;
  if (Value && (FNorthEastLatitude == FSouthWestLatitude || FNorthEastLongitude == FSouthWestLongitude)) return;
  FFitBounds = Value;
  if (FParentList != nullptr) FParentList->GeometryChanged();
  setXAnchor(0);
  setYAnchor(0);
  Update();
}

void TLWShapeMarker::getBounds() {
  if (!FFitBounds) TLWShape::getBounds();
}

bool TLWShapeMarker::isInArea(double SWALat, double SWALng, double NEALat, double NEALng) {
  if (!FFitBounds) return TLWShape::isInArea(SWALat, SWALng, NEALat, NEALng);
  FIsInView = FNorthEastLatitude >= SWALat && NEALat >= FSouthWestLatitude && FNorthEastLongitude >= SWALng &&
              NEALng >= FSouthWestLongitude;
  return FIsInView;
}

bool TLWShapeMarker::ShowOnMap(bool isMoving) {
  if (!FFitBounds || FWorldInfo == nullptr) return TLWShape::ShowOnMap(isMoving);
  const TLWWorldInfo& w = *FWorldInfo;
  return isInArea(w.FSouthWestLatitude, w.FSouthWestLongitude, w.FNorthEastLatitude, w.FNorthEastLongitude) &&
         getVisible();
}

void TLWShapeMarker::SetPosition(double dLat, double dLng) {
  TLWShape::SetPosition(dLat, dLng);
  // With a track line, the new position is appended to it.
  if (FMarkerCold.P) AppendToTrackLine(*this, FMarkerCold.P->TrackLine, dLat, dLng);
}

void TLWShapeMarker::setClusterable(bool Value) {
  if (Value == FClusterable) return;
  FClusterable = Value;
  Update();
}

// =============================================================================================
// Hit box and field of view

void TLWShapeMarker::setHitBox(int32_t ValueHitX, int32_t ValueHitY, int32_t ValueHitW, int32_t ValueHitH) {
  TLWMarkerCold& c = markerCold();
  c.HitX = ValueHitX;
  c.HitY = ValueHitY;
  c.HitW = ValueHitW;
  c.HitH = ValueHitH;
}

void TLWShapeMarker::setFOV(int32_t Value) {
  const int32_t v = std::clamp(Value, 0, 360) / 2 * 2;
  if (v != 0 || FMarkerCold.P) {
    TLWMarkerCold& c = markerCold();
    c.Fov = static_cast<TLWAngleFov>(v);
    c.FovPts.assign(v == 0 ? 0 : (v == 360 ? 360 : static_cast<size_t>(v) + 2), TPoint{0, 0});
  }
  Update();
}

void TLWShapeMarker::setFovAngle(int16_t Value) {
  FFovAngle = Value;
  Update();
}
void TLWShapeMarker::setFovOpacity(uint8_t Value) {
  markerCold().FovOpacity = Value;
  Update();
}
void TLWShapeMarker::setFovRadius(int32_t Value) {
  markerCold().FovRadius = Value;
  Update();
}

bool TLWShapeMarker::IsHover(int32_t x, int32_t y) {
  // Without a hit box set by hand, the whole picture.
  const bool own = FMarkerCold.P && FMarkerCold.P->HitX != -1;
  const int32_t hx = own ? FMarkerCold.P->HitX : 0, hy = own ? FMarkerCold.P->HitY : 0;
  const int32_t hw = own ? FMarkerCold.P->HitW : FW, hh = own ? FMarkerCold.P->HitH : FH;
  if (FMarkerCold.P) FMarkerCold.P->FovHit = false;
  const double k = getScale();
  bool hit = int64_t{FLeft} + Round32(hx * k) <= x && x <= int64_t{FLeft} + Round32(hw * k) &&
             int64_t{FTop} + Round32(hy * k) <= y && y <= int64_t{FTop} + Round32(hh * k);
  if (!hit && Fov() != 0 && FovPoints().size() >= 3) {
    hit = insideRing(FovPoints(), x, y);
    FMarkerCold.P->FovHit = hit;
  }
  if (hit) keepHoverOffset(int64_t{x} - FLeft, int64_t{y} - FTop);
  if (hit != FHover && FStyleIcon == siText) {
    FHover = hit;
    renderText();
  } else {
    FHover = hit;
  }
  return hit;
}

bool TLWShapeMarker::isHit(int32_t x, int32_t y) {
  const bool h = IsHover(x, y);
  if (h != FHit) {
    FHit = h;
    Update();
  }
  return h;
}

// =============================================================================================
// Look

void TLWShapeMarker::setBorderColor(TAlphaColor Value) {
  FBorderColor = Value;
  Update();
}
void TLWShapeMarker::setBorderSize(int32_t Value) {
  FBorderSize = Value;
  Update();
}
void TLWShapeMarker::setHoverBorder(TAlphaColor Value) {
  FHoverBorder = Value;
  Update();
}

void TLWShapeMarker::setDescription(std::string_view Value) {
  TLWShape::setDescription(Value);
  if (FStyleIcon == siText) renderText();
}
void TLWShapeMarker::setColor(TAlphaColor Value) {
  TLWShape::setColor(Value);
  if (FStyleIcon == siText) renderText();
}
void TLWShapeMarker::setHoverColor(TAlphaColor Value) {
  TLWShape::setHoverColor(Value);
  if (FStyleIcon == siText) renderText();
}
void TLWShapeMarker::setSelected(bool Value) {
  if (Value == FSelected) return;
  TLWShape::setSelected(Value);
  if (FStyleIcon == siText) renderText();
}

void TLWShapeMarker::SaveState() {
  TLWShape::SaveState();
  FSavedNoGraphic = FFilename.empty() && !FMarkerCold.P;
  if (FSavedNoGraphic) return;
  TLWMarkerCold& c = markerCold();
  c.SavedGraphic = FFilename.str();
  c.HasSavedGraphic = true;
}

void TLWShapeMarker::RestoreState() {
  if (!FReady) return;
  TLWShape::RestoreState();
  if (FSavedNoGraphic) {
    if (!FFilename.empty()) setFilename("");
    return;
  }
  if (!FMarkerCold.P || !FMarkerCold.P->HasSavedGraphic) return;
  const std::string saved = FMarkerCold.P->SavedGraphic;
  if (saved == "hide")
    setVisible(false);
  else if (saved != FFilename.str())
    setFilename(saved);
}

// =============================================================================================
// Track line

bool TLWShapeMarker::isTrackLineActive() const {
  return FMarkerCold.P && TrackLineActive(*this, FMarkerCold.P->TrackLine);
}

TLWShape* TLWShapeMarker::getTrackLine() { return TrackLineOf(*this, markerCold().TrackLine, FCOlor); }

void TLWShapeMarker::setTrackLine(TLWShape* Value) {
  if (Value == nullptr && !FMarkerCold.P) return;
  SetTrackLineOf(*this, markerCold().TrackLine, Value);
}

// =============================================================================================
// Drawing

bool TLWShapeMarker::mapRotated() const { return FWorldInfo != nullptr && FWorldInfo->FRotationAngle != 0; }

double TLWShapeMarker::mapRotation() const { return FWorldInfo != nullptr ? FWorldInfo->FRotationAngle : 0.0; }

void TLWShapeMarker::rotatePicture(double Degrees) {
  const TBitmap& source = *FGraphic;
  const bool sprite = hasOrigin();
  const double sw = sprite ? FW : source.Width();
  const double sh = sprite ? FH : source.Height();
  const double rad = Degrees * kPi / 180;
  const double c = std::fabs(std::cos(rad)), s = std::fabs(std::sin(rad));
  const int32_t w = std::max(1, static_cast<int32_t>(std::ceil(sw * c + sh * s - 1e-9)));
  const int32_t h = std::max(1, static_cast<int32_t>(std::ceil(sw * s + sh * c - 1e-9)));
  auto rotated = std::make_unique<TBitmap>(w, h);
  rotated->Clear(0);
  cairo_t* cr = cairo_create(rotated->Surface());
  cairo_translate(cr, w / 2.0, h / 2.0);
  cairo_rotate(cr, rad);
  cairo_translate(cr, -sw / 2.0, -sh / 2.0);
  cairo_rectangle(cr, 0, 0, sw, sh);
  cairo_clip(cr);
  cairo_set_source_surface(cr, source.Surface(), sprite ? -OriginX() : 0, sprite ? -OriginY() : 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(rotated->Surface());
  TLWMarkerCold& cold = markerCold();
  cold.RotateBitmap = std::move(rotated);
  cold.RotateSource = FGraphic.get();
  cold.BufAngle = Degrees;
  FRotateReleased = false;
}

void TLWShapeMarker::DrawFov() {
  TLWCanvas& c = *FECCanvas;
  TLWMarkerCold& fov = markerCold();
  const double s = getScale() * screenScale();
  int32_t cx, cy;
  if (!FFilename.empty()) {
    cx = ScreenPixel(RLeft, Round32(getXAnchor() * s));
    cy = ScreenPixel(RTop, Round32(getYAnchor() * s));
  } else {
    cx = ScreenPixel(RLeft, getWidth() / 2);
    cy = ScreenPixel(RTop, getHeight() / 2);
  }
  const double r = getScale() * fov.FovRadius * screenScale();
  if (Fov() == 360) {
    fov.FovPts.resize(360);
    for (size_t i = 0; i < 360; ++i)
      fov.FovPts[i] = TPoint{Round32(cx + r * _cos360[i] / 1000.0), Round32(cy + r * _Sin360[i] / 1000.0)};
  } else {
    fov.FovPts.resize(static_cast<size_t>(Fov()) + 2);
    fov.FovPts[0] = TPoint{cx, cy};
    const int32_t first = FFovAngle - Fov() / 2;
    for (int32_t k = 0; k <= Fov(); ++k) {
      const double b = (first + k) * kPi / 180;
      fov.FovPts[static_cast<size_t>(k) + 1] = TPoint{Round32(cx - r * std::sin(b)), Round32(cy - r * std::cos(b))};
    }
  }
  c.setOpacity(fov.FovOpacity);
  c.setFillOpacity(fov.FovOpacity);
  c.setAngle(0);
  c.Polygon(fov.FovPts, TDashStyle(), psSolid, false);
}

void TLWShapeMarker::Draw() {
  // The group's list of markers without a type query, as every frame asks for it.
  TLWShapes* group = FParentList->Parent();
  drawIn(group != nullptr && FParentList == group->Markers() ? group->Markers()
                                                              : dynamic_cast<TLWShapeMarkerList*>(FParentList));
}

void TLWShapeMarker::drawIn(TLWShapeMarkerList* List) {
  if (!getStyleUpdated()) return;
  if (List != nullptr && drawStamped(*List)) {
    drawStampedLabel(*List);
    return;
  }
  // What the pass queued so far goes under this marker.
  if (List != nullptr) List->Stamps().Flush();
  drawPicture(false);
}

bool TLWShapeMarker::drawStamped(TLWShapeMarkerList& List) {
  if (FECCanvas == nullptr || FIsDrawTo || FIsCreateBitmapCache || FFitBounds || Fov() != 0) return false;
  // An animation changes what the look holds (place, opacity, scale, colours, picture, angle),
  // except the busy bar, drawn over the marker the full way.
  if (TLWAnimationShape::AnyDrawsOverMarker()) {
    if (const TLWAnimationShape* animation = Animation(); animation != nullptr && animation->DrawsOverMarker())
      return false;
  }
  if (OnBeforeDraw || OnAfterDraw || List.OnBeforeDraw || List.OnAfterDraw) return false;
  if (FGraphic || !FFilename.empty()) return drawPictureStamped(List);
  if (FStyleIcon != si3D && FStyleIcon != siFlat && FStyleIcon != siFlatNoBorder) return false;
  // The layout of drawPicture and DrawIcon.
  const double s = getScale() * screenScale();
  const int32_t boxLeft = ScreenPixel(FX, -int64_t{Round32(getXAnchor() * s)});
  const int32_t boxTop = ScreenPixel(FY, -int64_t{Round32(getYAnchor() * s)});
  const double k = getScale() * FScale;
  int32_t ax = Round32(k * getXAnchor());
  const int32_t ay = Round32(k * getYAnchor());
  const int32_t side = Round32(k * FW);
  const bool is3D = FStyleIcon == si3D;
  const int32_t d = is3D ? ScreenPixel(side, 2) : side;
  if (is3D) ax = ScreenPixel(ax, 2);
  if (d <= 0 || d > TLWPOIStamps::MaxSide) return false;
  TLWCanvas& c = *FECCanvas;
  const bool lit = FHover || FSelected;
  TLWPOILook look;
  look.Icon = FStyleIcon;
  look.Width = d;
  look.Height = is3D ? Round32(side - FScale) : d;
  look.PenWidth = is3D ? side : FBorderSize;
  look.Fill = lit ? FHoverColor : FCOlor;
  look.Border = lit ? FHoverBorder : FBorderColor;
  look.Shade = is3D ? FBorderColor : 0;
#if LW_VCL
  const bool wholeFade = false;
#else
  // The 3D icon fades as a whole (DrawIcon): one opaque stamp per size, composited at the
  // marker's opacity.
  const bool wholeFade = is3D;
#endif
  const uint8_t opacity = wholeFade ? 100 : FOpacity;
  look.Opacity = static_cast<float>(opacity);
  look.FillOpacity = static_cast<float>(opacity);
  look.Cap = c.Pen().Cap;
  look.Join = c.Pen().Join;
  TLWPOIStamps& stamps = List.Stamps();
  const uint64_t generation = stamps.Generation();
  const bool known = FStamp != nullptr && FStampGeneration == generation && *FStamp->Look == look;
  const TLWKeptStamp* kept = known ? FStamp : stamps.Find(look);
  if (kept == nullptr) {
    // The icon drawn by DrawIcon itself on the scratch surface, its corner at (pad, pad).
    const int32_t pad = 5 * std::max(1, FBorderSize) + 2;
    TLWCanvas& scratch = stamps.Scratch();
    scratch.setSize(d + 2 * pad, d + 2 * pad);
    scratch.Bitmap()->Clear(0);  // transparent in either build
    scratch.Pen() = c.Pen();
    scratch.setAngle(0);
    scratch.setOpacity(opacity);
    scratch.setFillOpacity(opacity);
    TLWCanvas* const canvas = FECCanvas;
    const int32_t x = FX, y = FY;
    FECCanvas = &scratch;
    FX = pad + ax;
    FY = pad + ay;
    {
      const TScopeExit atEnd([&] { FECCanvas = canvas; FX = x; FY = y; });
      DrawIcon();
    }
    kept = stamps.Add(look, TLWStamp(*scratch.Bitmap(), pad, pad));
  }
  if (!known && generation <= UINT32_MAX) {
    FStamp = kept;
    FStampGeneration = static_cast<uint32_t>(generation);
  }
  const TLWStamp* stamp = kept->Stamp.get();
  const int32_t left = ScreenPixel(FX, -int64_t{ax}), top = ScreenPixel(FY, -int64_t{ay});
  if (!stamps.Draw(c, *stamp, left, top, wholeFade ? OpacityAlpha(FOpacity) : 255)) return false;
  FLeft = left;
  FTop = top;
  RLeft = boxLeft;
  RTop = boxTop;
  RWidth = getWidth();
  RHeight = getHeight();
  return true;
}

void TLWShapeMarker::drawStampedLabel(TLWShapeMarkerList& List) {
  TLabelShape* labels = List.LabelsIfAny();
  if (labels == nullptr || !labels->Visible()) return;
  List.Stamps().Flush();
  TLWCanvas& c = *FECCanvas;
  // What drawPicture leaves to a label that keeps the canvas's opacities: a picture is opaque;
  // an icon fills at the marker's opacity, and a flat one strokes at full opacity.
  const float opacity = c.getOpacity(), fillOpacity = c.getFillOpacity();
  const bool picture = FGraphic || !FFilename.empty();
  c.setFillOpacity(picture ? 100 : FOpacity);
  c.setOpacity(picture || FStyleIcon != si3D ? 100 : FOpacity);
  TRect rect{FLeft, FTop, ScreenPixel(FLeft, getWidth()), ScreenPixel(FTop, getHeight())};
  const TScopeExit restoring([&] { c.setOpacity(opacity); c.setFillOpacity(fillOpacity); });
  FParentList->DrawLabel(c, rect, this);
}

bool TLWShapeMarker::drawPictureStamped(TLWShapeMarkerList& List) {
  // What drawPicture draws with one unscaled copy of the whole picture at a whole pixel.
  if (!FGraphic || FStyleIcon == siSVG || FOpacity != 100 || FAngle != 0 || (mapRotated() && FRotation) ||
      hasOrigin())
    return false;
  TBitmap& picture = *FGraphic;
  const int32_t w = getWidth(), h = getHeight();
  if (w != picture.Width() || h != picture.Height()) return false;
  // A picture the pool no longer holds is asked for again by drawPicture.
  if (!FFilename.empty() && !validPicture()) return false;
  TLWPOIStamps& stamps = List.Stamps();
  const TLWStamp* stamp = stamps.PictureStamp(*FECCanvas, picture);
  if (stamp == nullptr) return false;
  const double s = getScale() * screenScale();
  const int32_t left = ScreenPixel(FX, -int64_t{Round32(getXAnchor() * s)});
  const int32_t top = ScreenPixel(FY, -int64_t{Round32(getYAnchor() * s)});
  if (!stamps.Draw(*FECCanvas, *stamp, left, top)) return false;
  FLeft = RLeft = left;
  FTop = RTop = top;
  RWidth = w;
  RHeight = h;
  return true;
}

void TLWShapeMarker::drawPicture(bool forDrawTo) {
  if (FECCanvas == nullptr) return;
  TLWCanvas& c = *FECCanvas;
  const double s = getScale() * screenScale();
  const int32_t w = getWidth(), h = getHeight();
  if (FFitBounds && !forDrawTo && FWorldInfo != nullptr) {
    int64_t x1, y1, x2, y2;
    FWorldInfo->LatLngToXY(FNorthEastLatitude, FSouthWestLongitude, x1, y1);
    FWorldInfo->LatLngToXY(FSouthWestLatitude, FNorthEastLongitude, x2, y2);
    FX = ScreenPixel(x1);
    FY = ScreenPixel(y1);
    FW = std::abs(ScreenPixel(x2) - FX);
    FH = std::abs(ScreenPixel(y2) - FY);
  }
  c.SaveCanvas();
  const bool turnsWithMap = mapRotated() && FRotation;
  int32_t canvasAngle = 0;
  if (!FFitBounds) {
    if (!mapRotated() || !FRotation || Fov() != 0)
      canvasAngle = FAngle;
    else if (FStyleIcon == siSVG)
      canvasAngle = 360 - Round32(mapRotation() - FAngle);
    else
      canvasAngle = Round32(mapRotation() + FAngle);
  }
  const int32_t ax = Round32(getXAnchor() * s), ay = Round32(getYAnchor() * s);
  FLeft = ScreenPixel(FX, -int64_t{ax});
  FTop = ScreenPixel(FY, -int64_t{ay});
  TRect rect{FLeft, FTop, ScreenPixel(FLeft, w), ScreenPixel(FTop, h)};
  c.setLeft(rect.Left);
  c.setTop(rect.Top);
  c.setRight(rect.Right);
  c.setBottom(rect.Bottom);
  c.setCenterRotation(TPoint{ScreenPixel(FLeft, w / 2), ScreenPixel(FTop, h / 2)});
  RLeft = FLeft;
  RTop = FTop;
  RWidth = w;
  RHeight = h;
  c.setFontSize(static_cast<float>(Round32(c.FontSize() * getScale())));
  c.setFillOpacity(100);
  c.setOpacity(100);
  fireBeforeDraw(c, rect);
  c.Brush().Kind = TBrushKind::Solid;
  c.Pen().Kind = TBrushKind::Solid;
  if (FHover || FSelected) {
    c.Pen().Color = FHoverBorder;
    c.Brush().Color = FHoverBorder;
  } else {
    c.Brush().Color = FCOlor;
    c.Pen().Color = FBorderColor;
  }
  if (Fov() != 0) DrawFov();
  c.setOpacity(FOpacity);

  if (FStyleIcon == siSVG || FGraphic || FFilename.empty()) {
    const bool builtIn = !FGraphic || (!FFilename.empty() && !validPicture());
    if (builtIn) {
      c.setFillOpacity(FOpacity);
      if (FGraphic && !FFilename.empty()) {
        // The pool no longer holds the picture: ask for it again.
        FGraphic.reset();
        setFilename(FFilename.str());
      }
      if (FStyleIcon == siSVG) {
        if (!(FHover || FSelected)) c.Pen().Color = GetShadowColorBy(FCOlor, 32);
        c.PenWidth(FBorderSize);
        c.setAngle(canvasAngle);
        try {
          c.DrawData(svgPathData(), TRectF{static_cast<float>(rect.Left), static_cast<float>(rect.Top),
                                       static_cast<float>(rect.Right), static_cast<float>(rect.Bottom)});
        } catch (const std::exception& e) {
          markerCold().GraphicError = e.what();
        }
        c.setAngle(0);
      } else if (FStyleIcon == siOwnerDraw) {
        if (OnOwnerDraw) OnOwnerDraw(c, rect, this);
      } else {
        // A translucent 3D icon fades as a whole; the surface keeps the marker's opacities after
        // it (a flat icon leaves the stroke's at 100).
        DrawIcon(FOpacity);
        if (FStyleIcon == si3D) {
          c.setOpacity(FOpacity);
          c.setFillOpacity(FOpacity);
        }
        rect = TRect{FLeft, FTop, ScreenPixel(FLeft, w), ScreenPixel(FTop, h)};
      }
    } else {
      try {
        const bool rotate = !FFitBounds && ((turnsWithMap && FStyleIcon != siSVG) || FAngle != 0);
        if (rotate) {
          const double turn = turnsWithMap ? FAngle + mapRotation() : FAngle;
          if (!FMarkerCold.P || !FMarkerCold.P->RotateBitmap || FMarkerCold.P->BufAngle != turn ||
              FMarkerCold.P->RotateSource != FGraphic.get())
            rotatePicture(turn);
          const TBitmap& rb = *FMarkerCold.P->RotateBitmap;
          const double k = forDrawTo ? 1.0 : s;
          const double rw = rb.Width() * k, rh = rb.Height() * k;
          // The anchor's offset from the picture's centre, turned with the picture, lands on
          // the point.
          const double pw = (hasOrigin() ? FW : FGraphic->Width()) * k;
          const double ph = (hasOrigin() ? FH : FGraphic->Height()) * k;
          const double dx = getXAnchor() * k - pw / 2, dy = getYAnchor() * k - ph / 2;
          const double rad = turn * kPi / 180;
          const double tx = dx * std::cos(rad) - dy * std::sin(rad);
          const double ty = dx * std::sin(rad) + dy * std::cos(rad);
          FLeft = Round32(FX - tx - rw / 2);
          FTop = Round32(FY - ty - rh / 2);
          RLeft = FLeft;
          RTop = FTop;
          RWidth = Round32(rw);
          RHeight = Round32(rh);
          rect = TRect{FLeft, FTop, ScreenPixel(FLeft, RWidth), ScreenPixel(FTop, RHeight)};
          c.setAngle(0);
          c.Draw(FLeft, FTop, rb, RWidth, RHeight, 0, 0, 1, 1);
        } else if (FFitBounds) {
          c.setOpacity(FOpacity);
          c.Draw(FLeft, FTop, *FGraphic, FW, FH, 0, 0, 1, 1);
        } else {
          c.Draw(FLeft, FTop, *FGraphic, w, h, OriginX(), OriginY(), 1, 1);
        }
      } catch (...) {
        // A picture that cannot be turned or drawn is skipped in this pass.
      }
    }
  } else {
    setFilename(FFilename.str());
  }
  if (auto* wait = dynamic_cast<TLWAnimationGraphicWait*>(Animation()))
    wait->Draw(c, rect, this);
  else
    fireAfterDraw(c, rect);
  FParentList->DrawLabel(c, rect, this);
  c.RestoreCanvas();
}

void TLWShapeMarker::DrawTo(int32_t left, int32_t top, TCanvas& canvas) {
  if (FECCanvas == nullptr) return;
  TLWCanvas& surface = *FECCanvas;
  TLWShapesGroup* m = manager();
  surface.setCanvas(&canvas);
  FIsDrawTo = true;
  TOnGetScale scale = std::move(m->FOnGetScale);
  m->FOnGetScale = nullptr;
  const double savedScale = FScale;
  const int32_t savedW = FW, savedH = FH, savedX = FX, savedY = FY, savedLeft = FLeft, savedTop = FTop;
  const int32_t savedXA = FXAnchor, savedYA = FYAnchor;
  const int16_t savedAngle = FAngle;
  auto restore = [&] {
    FScale = savedScale;
    FW = savedW;
    FH = savedH;
    FX = savedX;
    FY = savedY;
    FXAnchor = savedXA;
    FYAnchor = savedYA;
    FAngle = savedAngle;
    FLeft = savedLeft;
    FTop = savedTop;
    if (!m->FOnGetScale) m->FOnGetScale = std::move(scale);
    FIsDrawTo = false;
    surface.setCanvas(nullptr);
  };
  const TScopeExit restoring([&] { restore(); });
  FScale = 1;
  FX = FLeft = left;
  FY = FTop = top;
  FXAnchor = 0;
  FYAnchor = 0;
  FAngle = 0;
  FW = Round32(FW * screenScale());
  FH = Round32(FH * screenScale());
  drawPicture(true);
}

}  // namespace orvane
