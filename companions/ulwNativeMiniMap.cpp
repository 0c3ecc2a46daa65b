// The mini map (companions/ulwNativeMiniMap.h).
#include "companions/ulwNativeMiniMap.h"

#include <algorithm>
#include <cmath>

#include "core/ulwMapUtil_observer.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/ui/lwUI_widgets.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {
// Keeps a small second map in a corner over a main map and synchronises the two in both
// directions. Main-map events reach an observer whose handlers lead mainly to UpdateMiniMap, which
// sets the small map's centre and zoom; zooming, dragging or clicking the small map drives the
// main map through the doMini handlers. FMainDriven and FMiniDriven mark which side is driving, so
// that an echo does not start another round. In loupe mode the small map instead magnifies the
// point under the mouse, and its zooms and drags no longer drive the main map. setMap must bind a
// main map before any of this works.
constexpr float kInitialSide = 185;
}

TLWNativeMiniMap::TLWNativeMiniMap(ui::TComponent* AOwner) : ui::TControl(AOwner) {
  SetBounds(0, 0, kInitialSide, kInitialSide);
  FOverlay = new ui::TLayout(this);
  // The overlay spans the whole main map, so it must not take the pointer itself; clipping keeps
  // this control inside the map's area.
  FOverlay->HitTest = false;
  FOverlay->ClipChildren = true;
  FObserver = std::make_unique<TOrvaneObserver>();
  FObserver->OnMapFree = [this](TObject*) { doMapFree(); };
  // The overlay must take the map's new size before Placement computes a corner inside it.
  FObserver->OnMapResize = [this](TObject*) {
    layOverlay();
    Placement();
  };
  FObserver->OnMapMove = [this](TObject*) { UpdateMiniMap(); };
  FObserver->OnMapChangeBounds = [this](TObject*) { UpdateMiniMap(); };
  FObserver->OnMapEndMove = [this](TObject*) { UpdateMiniMap(); };
  FObserver->OnMapTileServer = [this](TObject*) { followTileServer(); };
  FObserver->OnMapRotation = [this](TObject*) {
    if (FMap != nullptr) FOverlayRotation = -FMap->RotationAngle();
    layOverlay();
    Placement();
  };
  // Without a map as owner the control stays hidden, and no inner map is made until setMap is
  // called with one.
  auto* owner = dynamic_cast<TOrvaneControl*>(AOwner);
  if (owner == nullptr) {
    setVisible(false);
    return;
  }
  // setMap stores tsNone in FTileServer, so the assignment below has to follow this call.
  setMap(owner);
  // Drawn from the main map's own source.
  FTileServer = tsOwnerDraw;
}

TLWNativeMiniMap::~TLWNativeMiniMap() {
  setDestroying();
  if (FMap != nullptr) {
    // The observer's handlers capture this, so it is detached and its pending events are cancelled
    // before it is freed.
    FMap->Detach(FObserver.get());
    FObserver->CancelPending();
    routeMouseMove(false);
  }
  FMap = nullptr;
  if (FMiniMap != nullptr) {
    // The inner map outlives this destructor body because the base frees it, so its handlers are
    // cleared first; they would otherwise call into a partly destroyed object.
    FMiniMap->OnChangeMapZoom = nullptr;
    FMiniMap->OnMapMove = nullptr;
    FMiniMap->OnMapClick = nullptr;
  }
  // This control is a child of the overlay it also owns; both parent links are cut before the base
  // frees the overlay.
  setParent(nullptr);
  if (FOverlay != nullptr) FOverlay->setParent(nullptr);
  FObserver.reset();
  // The mini map and the overlay are components of this control: its base frees them.
}

// ---- Binding -----------------------------------------------------------------------------------

void TLWNativeMiniMap::setMap(TOrvaneControl* Value) {
  // Switching maps releases the old one first, while FMap still points to it. A null Value hides
  // the control and takes the overlay off its parent but keeps the inner map, which a later call
  // reuses.
  if (Value == FMap) return;
  if (FMap != nullptr) {
    FMap->Detach(FObserver.get());
    FObserver->CancelPending();
    routeMouseMove(false);
  }
  FMap = Value;
  setVisible(FMap != nullptr);
  if (FMap == nullptr) {
    if (FOverlay != nullptr) FOverlay->setParent(nullptr);
    return;
  }
  if (FMiniMap == nullptr) {
    FMiniMap = new TOrvaneControl(this);
    FMiniMap->ControlParent(this);
    FMiniMap->Loaded();
    FMiniMap->setZoomEffect(false);
    FMiniMap->setShowCopyrightTile(false);
  }
  // Makes the UpdateMiniMap call below run its one-time part again for the new map: colours,
  // starting centre and handlers.
  FFirstUpdate = true;
  layOverlay();
  setParent(FOverlay);
  layMiniMap();
  FTileServer = tsNone;
  copyParameters();
  Placement();
  UpdateMiniMap();
  // Attached last, so that main-map events arrive only when the overlay, position and view are in
  // place.
  FMap->Attach(FObserver.get());
  if (FLoupe) routeMouseMove(true);
  FMiniMap->Invalidate();
}

void TLWNativeMiniMap::doMapFree() {
  // The main map goes: the overlay leaves its parent with it.
  if (FMap == nullptr) return;
  routeMouseMove(false);
  FMap->Detach(FObserver.get());
  // With FMap null, the handlers and Placement return early until setMap binds another map.
  FMap = nullptr;
  setVisible(false);
  if (FOverlay != nullptr) FOverlay->setParent(nullptr);
}

void TLWNativeMiniMap::copyParameters() {
  if (FMap == nullptr || FMiniMap == nullptr) return;
  // The tile server and the host's tile callback; a built-in server's own URL builder stays the
  // mini map's (the main map's is bound to the main map's server).
  if (FMiniMap->TileServer() != FMap->TileServer()) FMiniMap->setTileServer(FMap->TileServer());
  TTileServerInfo* src = FMap->getTileServerInfo();
  TTileServerInfo* dst = FMiniMap->getTileServerInfo();
  if (src != nullptr && dst != nullptr && FMap->TileServer() == tsOwnerDraw) {
    if (dst->TileFormat() != src->TileFormat()) dst->setStreamType(src->TileFormat());
    if (src->GetTileStream()) dst->setGetTileStream(src->GetTileStream());
  }
  FMiniMap->setInertiaScroll(FMap->InertiaScroll());
  FMiniMap->setLocalCache(FMap->LocalCache());
  FMiniMap->setOnlyLocal(FMap->OnlyLocal());
  layMiniMap();
}

void TLWNativeMiniMap::followTileServer() {
  // The main map's server is followed only while FTileServer is tsNone; any other value means the
  // small map has its own choice.
  if (FTileServer != tsNone || FMap == nullptr) return;
  copyParameters();
  if (FMiniMap != nullptr) FMiniMap->Invalidate();
}

void TLWNativeMiniMap::layOverlay() {
  if (FMap == nullptr || FOverlay == nullptr) return;
  // The overlay is a sibling of the main map with the same bounds, so positions inside it count
  // from the map's top left corner.
  if (FOverlay->Parent() != FMap->Parent()) FOverlay->setParent(FMap->Parent());
  FOverlay->SetBounds(FMap->X(), FMap->Y(), FMap->Width(), FMap->Height());
  FOverlay->BringToFront();
}

void TLWNativeMiniMap::layMiniMap() {
  if (FMiniMap == nullptr) return;
  const float b = FBorderSize;
  // The inner map leaves a frame of FBorderSize on each side, which Paint fills. A 185 wide
  // control with a border of 5 gives an inner width of 175 at offset 5; a border wider than half
  // the control gives 0, not a negative size.
  FMiniMap->SetBounds(b, b, std::max(0.0f, Width() - 2 * b), std::max(0.0f, Height() - 2 * b));
}

void TLWNativeMiniMap::Resize() { layMiniMap(); }

// ---- Placement ---------------------------------------------------------------------------------

void TLWNativeMiniMap::Placement() {
  if (FMap == nullptr) return;
  const double W = FMap->Width(), H = FMap->Height(), w = Width(), h = Height();
  double x = FXMargin, y = FYMargin;
  switch (FAnchorPosition) {
    case apTopRight: x = W - w - FXMargin; break;
    case apBottomLeft: y = H - h - FYMargin; break;
    case apBottomRight:
      x = W - w - FXMargin;
      y = H - h - FYMargin;
      break;
    default: break;
  }
#if !LW_VCL
  // A main map larger than its parent (over-sized for rotation): the corner its parent shows.
  if (const ui::TControl* parent = FMap->Parent()) {
    const double dx = W - parent->Width(), dy = H - parent->Height();
    // Half the excess is taken off because the map is assumed centred on its parent. With a map
    // 1000 wide, a parent 800, a control 185 and a margin of 10, x is 805 - 100 = 705; the control
    // then ends at 890, 10 short of the parent's visible edge at 900.
    if (dx > 0) x += FAnchorPosition == apTopRight || FAnchorPosition == apBottomRight ? -dx / 2 : dx / 2;
    if (dy > 0) y += FAnchorPosition == apBottomLeft || FAnchorPosition == apBottomRight ? -dy / 2 : dy / 2;
  }
#endif
  setPosition(static_cast<float>(std::round(x)), static_cast<float>(std::round(y)));
}

// ---- Refresh -----------------------------------------------------------------------------------

void TLWNativeMiniMap::UpdateMiniMap() {
  // Returns while either side is driving, so the main map's events caused by doMiniZoom,
  // doMiniMove or doMiniClick do not move the small map back.
  if (FMap == nullptr || FMiniMap == nullptr || FMiniDriven || FMainDriven) return;
  FMainDriven = true;
  if (FFirstUpdate) {
    FFirstUpdate = false;
    FMiniMap->setShowCopyrightTile(false);
    // The polygon is created once and kept when the main map changes.
    if (FViewPolygon == nullptr && FMiniMap->ShapesGroup() != nullptr) {
      FViewPolygon = FMiniMap->ShapesGroup()->getShapes("MiniMapView")->AddPolygone();
      FViewPolygon->setShowText(false);
      FViewPolygon->setWeight(1);
    }
    // Applied here because setViewColor and setViewOpacity only store their values while no
    // polygon exists.
    if (FViewPolygon != nullptr) {
      FViewPolygon->setColor(FViewColor);
      FViewPolygon->setFillColor(FViewColor);
      FViewPolygon->setHoverColor(FViewColor);
      FViewPolygon->setOpacity(FViewOpacity);
      FViewPolygon->setFillOpacity(FViewOpacity);
    }
    FMiniMap->setCenter(FMap->latitude(), FMap->longitude());
    FMiniMap->OnChangeMapZoom = [this](TObject*) { doMiniZoom(); };
    FMiniMap->OnMapMove = [this](TObject*, double Lat, double Lng) { doMiniMove(Lat, Lng); };
    FMiniMap->OnMapClick = [this](TObject*, double Lat, double Lng) { doMiniClick(Lat, Lng); };
  }
  if (!FLoupe) {
    // The small map shows a wider area, FDeltaZoom levels below the main map. Main zoom 10 with a
    // delta of 3 gives 7; main zoom 2 would give -1, so the minimum zoom is used, which also keeps
    // a negative value out of the uint8_t cast.
    const int32_t z = std::max<int32_t>(FMap->Zoom() - FDeltaZoom, FMiniMap->MinZoom());
    FMiniDriven = true;
    FMiniMap->SetZoom(static_cast<uint8_t>(z));
    FMiniMap->setCenter(FMap->latitude(), FMap->longitude());
    FMiniDriven = false;
    drawViewPolygon();
  } else {
    FMiniDriven = true;
    // Restarts the gap that doMapMouseMove measures, so refreshes caused by map moves count too.
    FLoupeTick = NowMs();
    const TLatLng mouse = FMap->MouseLatLng();
    const TLatLng center = FMiniMap->Center();
    if (mouse.Lat != center.Lat || mouse.Lng != center.Lng) FMiniMap->setCenter(mouse.Lat, mouse.Lng);
    // The loupe adds the delta instead: main zoom 10 with a delta of 3 gives 13, limited to the
    // small map's maximum.
    const int32_t z = std::min<int32_t>(FMap->Zoom() + FDeltaZoom, FMiniMap->MaxZoom());
    FMiniMap->SetZoom(static_cast<uint8_t>(z));
    FMiniDriven = false;
  }
  showViewPolygon();
  FMainDriven = false;
}

void TLWNativeMiniMap::drawViewPolygon() {
  if (FViewPolygon == nullptr || FMap == nullptr) return;
  const double n = FMap->NorthEastLatitude(), e = FMap->NorthEastLongitude(), s = FMap->SouthWestLatitude(),
               w = FMap->SouthWestLongitude();
  // Latitude and longitude pairs from south-west through south-east, north-east and north-west
  // back to the start. With s=10, w=20, n=12, e=24 the path is 10,20, 10,24, 12,24, 12,20, 10,20.
  FViewPolygon->SetPath({s, w, s, e, n, e, n, w, s, w});
}

void TLWNativeMiniMap::showViewPolygon() {
  if (FViewPolygon != nullptr) FViewPolygon->setVisible(ViewPolygonVisible());
}

bool TLWNativeMiniMap::ViewPolygonVisible() const { return FViewOpacity > 0 && !FLoupe; }

// ---- Driving the main map ----------------------------------------------------------------------

void TLWNativeMiniMap::doMiniZoom() {
  if (FLoupe || FMiniDriven || FMainDriven || FMap == nullptr || FMiniMap == nullptr) return;
  FMiniDriven = true;
  // The inverse of the zoom rule in UpdateMiniMap: small zoom 7 with a delta of 3 sets the main
  // map to 10. The limit of 255 keeps the sum from wrapping in the cast.
  FMap->SetZoom(static_cast<uint8_t>(std::min<int32_t>(FMiniMap->Zoom() + FDeltaZoom, 255)));
  FMiniDriven = false;
  // UpdateMiniMap was held off by FMiniDriven, so the rectangle has to be redrawn here.
  drawViewPolygon();
}

void TLWNativeMiniMap::doMiniMove(double /*Lat*/, double /*Lng*/) {
  if (FLoupe || FMiniDriven || FMainDriven || FMap == nullptr || FMiniMap == nullptr) return;
  // A drag of the mini map, and the coasting that follows its release, drive the main map; any
  // other move of the mini map is the main map's own echo or the host's.
  const bool dragged = FMiniMap->isMouseDownButton(ui::mbLeft) || FMiniMap->isMouseDownButton(ui::mbRight);
  if (!dragged && FMiniMap->InertiaDivisor() <= 0) return;
  FMiniDriven = true;
  FMap->setCenter(FMiniMap->latitude(), FMiniMap->longitude());
  FMiniDriven = false;
  drawViewPolygon();
}

void TLWNativeMiniMap::doMiniClick(double Lat, double Lng) {
  if (FMiniMap == nullptr) return;
  // The small map centres on the click even in loupe mode; the main map follows only outside it.
  FMiniMap->setCenter(Lat, Lng);
  if (FLoupe || FMap == nullptr || FMainDriven) return;
  FMiniDriven = true;
  FMap->setCenter(Lat, Lng);
  FMiniDriven = false;
  drawViewPolygon();
}

void TLWNativeMiniMap::doMapMouseMove() {
  if (!FLoupe) return;
  // Mouse moves inside the gap are dropped, which limits how often the loupe recentres.
  if (NowMs() - FLoupeTick < kLoupeGapMs) return;
  UpdateMiniMap();
}

void TLWNativeMiniMap::routeMouseMove(bool Value) {
  if (FObserver == nullptr) return;
  // The handler is installed only for the loupe, so ordinary mouse moves over the main map cost
  // nothing here.
  if (Value)
    FObserver->OnMapMouseMove = [this](TObject*) { doMapMouseMove(); };
  else
    FObserver->OnMapMouseMove = nullptr;
}

// ---- Settings ----------------------------------------------------------------------------------

void TLWNativeMiniMap::setBorderColor(TAlphaColor Value) {
  if (Value == FBorderColor) return;
  FBorderColor = Value;
  Invalidate();
}

void TLWNativeMiniMap::setBorderSize(uint8_t Value) {
  if (Value == FBorderSize) return;
  FBorderSize = Value;
  layMiniMap();
  Invalidate();
}

void TLWNativeMiniMap::setXMargin(int32_t Value) {
  FXMargin = Value;
  Placement();
}

void TLWNativeMiniMap::setYMargin(int32_t Value) {
  FYMargin = Value;
  Placement();
}

void TLWNativeMiniMap::setAnchorPosition(TAnchorPosition Value) {
  FAnchorPosition = Value;
  Placement();
}

void TLWNativeMiniMap::setTileServer(TTileServer Value) {
  FTileServer = Value;
  if (FMiniMap == nullptr) return;
  // tsNone with a bound map means taking the main map's server and settings again; without a map
  // there is nothing to copy, so the value goes straight to the small map.
  if (Value != tsNone || FMap == nullptr)
    FMiniMap->setTileServer(Value);
  else
    copyParameters();
  FMiniMap->Invalidate();
}

TTileServerInfo* TLWNativeMiniMap::TileServerInfo() const {
  return FMiniMap != nullptr ? FMiniMap->getTileServerInfo() : nullptr;
}

void TLWNativeMiniMap::setViewColor(TAlphaColor Value) {
  FViewColor = Value;
  if (FViewPolygon == nullptr) return;
  FViewPolygon->setColor(Value);
  FViewPolygon->setFillColor(Value);
  FViewPolygon->setHoverColor(Value);
}

void TLWNativeMiniMap::setViewOpacity(uint8_t Value) {
  // Values above 100 become 100, and 0 hides the rectangle through ViewPolygonVisible.
  FViewOpacity = std::min<uint8_t>(Value, 100);
  if (FViewPolygon != nullptr) {
    FViewPolygon->setOpacity(FViewOpacity);
    FViewPolygon->setFillOpacity(FViewOpacity);
  }
  showViewPolygon();
}

void TLWNativeMiniMap::setDeltaZoom(uint8_t Value) {
  // Kept within 2 to 8, so 0 becomes 2 and 20 becomes 8; the two maps never have a configured
  // difference of less than two levels.
  FDeltaZoom = std::clamp<uint8_t>(Value, 2, 8);
  UpdateMiniMap();
}

void TLWNativeMiniMap::setLoupe(bool Value) {
  if (Value == FLoupe) return;
  FLoupe = Value;
  showViewPolygon();
  // Without a main map no mouse handler is set; setMap installs it later when the loupe is on.
  routeMouseMove(Value && FMap != nullptr);
  FLoupeTick = 0;
  UpdateMiniMap();
}

// Null until a main map has first been bound, since setMap creates the inner map.
TBitmap* TLWNativeMiniMap::ScreenShot() const { return FMiniMap != nullptr ? FMiniMap->ScreenShot() : nullptr; }

void TLWNativeMiniMap::setTileHeader(const std::string& Name, const std::string& Value) {
  if (FMiniMap != nullptr) FMiniMap->setTileHeader(Name, Value);
}

// ---- Painting ----------------------------------------------------------------------------------

void TLWNativeMiniMap::Paint(cairo_t* cr) {
  // The top byte is forced to FF, so the border is opaque whatever alpha its colour holds:
  // 0x00112233 is drawn as 0xFF112233.
  ui::SetSourceColor(cr, FBorderColor | 0xFF000000u);
  cairo_rectangle(cr, 0, 0, Width(), Height());
  cairo_fill(cr);
}

}  // namespace orvane
