// The map control's window plumbing in the VCL build: the hook of the containing form's window
// procedure and the mouse-wheel routing it does, the control's own size, erase, dialog-code and
// position messages, the 100 ms timer that notices the mouse leaving the map, the WMS legend
// images drawn in the map's corners, and the drawing back-end switches. The window messages are
// those of the user-interface kernel (platform/ui/lwUI_messages.h). The other build has none of
// it: its framework hands the control resize, wheel and paint events itself.
#include "control/ulwOrvaneControl.h"

#if LW_VCL

#include <algorithm>
#include <cstdint>

#include "furniture/ulwGraticule.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "rendering/ulwGraphics.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"

namespace orvane {

namespace {

constexpr uint32_t kTimerMouseInterval = 100;
// The answer to the dialog-code message: arrows, tab, characters and all keys (0x8D); a key
// message carried along adds 0x04.
constexpr int64_t kDlgCode = 0x8D;
constexpr int64_t kDlgCodeKey = 0x04;

// The map that last received a mouse move; cleared when that map goes.
TOrvaneControl* gLastMouseMoveMap = nullptr;

// Whether the map can be seen: on a tab page, only while that page is the current one (with no
// tab selected, the page under the cursor counts as current).
bool visibleOnItsPage(const TOrvaneControl& Map, ui::TPointF Cursor) {
  const auto* page = dynamic_cast<const ui::TTabSheet*>(Map.Parent());
  if (page == nullptr) return true;
  ui::TPageControl* pages = page->PageControl();
  if (pages == nullptr) return true;
  if (pages->TabIndex() >= 0) return pages->ActivePage() == page;
  for (ui::TControl* c = ui::ControlAtPoint(pages, Cursor); c != nullptr; c = c->Parent())
    if (c->Parent() == pages) return c == page;
  return false;
}

}  // namespace

// ---- Life ------------------------------------------------------------------------------------

TOrvaneControl::TVCLWindowLife::TVCLWindowLife(TOrvaneControl& Map) : FMap(Map) {
  TOrvaneControl* map = &Map;
  ui::WindowOf(map)->setWindowProc(ui::TWndMethod{[map](ui::TMessage& m) { map->WndProc(m); }, map});
  Map.FTimerMouse = std::make_unique<ui::TUITimer>(kTimerMouseInterval, [map] { map->doTimerMouse(); });
  Map.FTimerMouse->setPaused(true);
}

TOrvaneControl::TVCLWindowLife::~TVCLWindowLife() {
  FMap.UnhookForm();
  FMap.FTimerMouse.reset();
  if (gLastMouseMoveMap == &FMap) gLastMouseMoveMap = nullptr;
  if (ui::TWindow* w = ui::FindWindow(&FMap)) w->setWindowProc({});
}

TOrvaneControl* TOrvaneControl::LastMouseMoveMap() noexcept { return gLastMouseMoveMap; }

void TOrvaneControl::noteMouseMoveVCL() noexcept { gLastMouseMoveMap = this; }

// ---- Hooking the form ----------------------------------------------------------------------------

ui::TCustomForm* TOrvaneControl::_getParentForm(const ui::TControl* Control) { return ui::GetParentForm(Control); }

void TOrvaneControl::HookForm(ui::TCustomForm* Form) {
  if (Form == nullptr || Form == FParentForm) return;
  UnhookForm();
  ui::TWindow* window = ui::WindowOf(Form);
  window->Hook(ui::TWndMethod{[this](ui::TMessage& m) { MyWindowProc(m); }, this}, &FOldWindowProc);
  FParentForm = Form;
  // A form freed without its destroy message reaching the hook leaves no dangling form here.
  FParentFormFreeNotification = Form->AddFreeNotification([this](ui::TComponent*) {
    FParentForm = nullptr;
    FParentFormFreeNotification = 0;
    FOldWindowProc = {};
  });
}

void TOrvaneControl::UnhookForm() {
  if (FParentForm == nullptr) return;
  if (ui::TWindow* window = ui::FindWindow(FParentForm)) window->Unhook(this);
  if (FParentFormFreeNotification != 0) FParentForm->RemoveFreeNotification(FParentFormFreeNotification);
  FParentFormFreeNotification = 0;
  FParentForm = nullptr;
  FOldWindowProc = {};
}

void TOrvaneControl::ForceParent(ui::TControl* Value) {
  if (Value == nullptr) return;
  // The form a child of Value would be in: Value's topmost parent when that is a form (Value
  // itself, for a form), else the form that owns it.
  ui::TControl* top = Value;
  while (top->Parent() != nullptr) top = top->Parent();
  ui::TCustomForm* form = dynamic_cast<ui::TCustomForm*>(top);
  HookForm(form != nullptr ? form : _getParentForm(Value));
}

void TOrvaneControl::ParentChanged() {
  UnhookForm();
  ForceParent(Parent());
}

void TOrvaneControl::SetParent(ui::TControl* AParent) { setParent(AParent); }

// ---- The hooked form's messages -----------------------------------------------------------------

void TOrvaneControl::MyWindowProc(ui::TMessage& Message) {
  const auto passOn = [this, &Message] {
    if (FOldWindowProc)
      FOldWindowProc(Message);
    else if (FParentForm != nullptr)
      ui::WindowOf(FParentForm)->DefaultHandler(Message);
  };
  if (Message.Msg == ui::WM_DESTROY) {
    // The form goes: the hook goes first, then the form handles its own destruction.
    ui::TCustomForm* form = FParentForm;
    const ui::TWndMethod old = FOldWindowProc;
    UnhookForm();
    FLoadedDone = false;
    if (old)
      old(Message);
    else if (form != nullptr)
      ui::WindowOf(form)->DefaultHandler(Message);
    return;
  }
  if (Message.Msg != ui::WM_MOUSEWHEEL || Destroying()) {
    passOn();
    return;
  }
  // A wheel turn during a zoom animation has no effect.
  if (FMapAnimation == maZoom) return;
  if (!FMouseWheelZoom || Parent() == nullptr || FShapesGroup == nullptr) {
    passOn();
    return;
  }
  const ui::THost* host = Host();
  const ui::TPointF cursor = host != nullptr ? host->CursorPos() : ui::TPointF{-1, -1};
  FShapesGroup->FStopDraw = true;
  if (!visibleOnItsPage(*this, cursor)) {
    passOn();
    return;
  }
  TOrvaneControl* map = gLastMouseMoveMap != nullptr ? gLastMouseMoveMap : this;
  const ui::TPointF p = map->AbsoluteToLocal(cursor);
  // A map that is not shown (a hidden map of the screenshot pool) leaves the turn to the others.
  if (!map->Visible() || !(p.X > 0 && p.X < map->Width() && p.Y > 0 && p.Y < map->Height()) || map->FShapesGroup == nullptr) {
    passOn();
    return;
  }
  // Nor on the map that would handle it while that one animates a zoom.
  if (map->FMapAnimation == maZoom) return;
  map->FInMouseWheel = true;
  const float scale = map->ScaleFactor();
  map->FCenterZoomX = static_cast<int32_t>(Round(p.X * scale));
  map->FCenterZoomY = static_cast<int32_t>(Round(p.Y * scale));
  map->FMouseLatLng = map->FromXYToLatLng(map->FCenterZoomX, map->FCenterZoomY);
  const TLatLng at = map->FMouseLatLng;
  // The key state must fit in a signed byte; one that does not counts as no button held.
  const int32_t keys = ui::LoWord(Message.WParam);
  const int32_t keyState = keys <= 127 ? keys : 0;
  const int32_t delta = ui::HiWordSigned(Message.WParam);
  const int32_t held = map->FDragRect != drNone && map->FMouseButtonDragZoom != ui::mbRight ? 2 : 1;
  const bool ownProjection = map->hasOwnProjection();
  const bool fractional =
      map->FSuperZoom && !ownProjection && (map->FZoom == map->FMaxZoom || keyState == held);
  map->FAutorizeZoomAnim = !ownProjection;
  if (delta <= 0) {
    if (fractional)
      map->ZoomScaleFactorAround(at, map->FZoomScaleFactor - map->FWheelZoomScaleFactorIncrement);
    else if (map->FZoom > map->FMinZoom)
      map->ZoomAround(at, static_cast<uint8_t>(map->FZoom - 1));
  } else {
    if (fractional)
      map->ZoomScaleFactorAround(at, map->FZoomScaleFactor + map->FWheelZoomScaleFactorIncrement);
    else if (map->FZoom < map->FMaxZoom)
      map->ZoomAround(at, static_cast<uint8_t>(map->FZoom + 1));
  }
  map->FInMouseWheel = false;
  if (map->OnMapMouseWheel) map->OnMapMouseWheel(map, delta);
  Message.Result = 1;
}

// ---- The control's own messages -----------------------------------------------------------------

void TOrvaneControl::WndProc(ui::TMessage& Message) {
  switch (Message.Msg) {
    case ui::WM_SIZE: WMSize(Message); return;
    case ui::WM_ERASEBKGND: WMEraseBkgnd(Message); return;
    case ui::WM_GETDLGCODE: HandleDlgCode(Message); return;
    case ui::WM_WINDOWPOSCHANGING: WMPosChanging(Message); return;
    case ui::CM_PARENTCHANGED: {
      // At run time a form already hooked follows the containing form; the first parenting
      // hooks its form. The mouse timer runs from the first parenting on.
      auto* parent = reinterpret_cast<ui::TControl*>(static_cast<uintptr_t>(Message.WParam));
      if (!Designing() && parent != nullptr) {
        if (FParentForm == nullptr)
          ForceParent(parent);
        else if (_getParentForm(this) != FParentForm)
          ParentChanged();
      }
      if (FTimerMouse != nullptr && parent != nullptr && !Designing()) FTimerMouse->setPaused(false);
      return;
    }
    default:
      // The deferred messages the map posted to itself.
      if (DeliverDeferred(Message)) return;
      break;
  }
  if (ui::TWindow* w = ui::FindWindow(this)) w->DefaultHandler(Message);
}

void TOrvaneControl::WMSize(ui::TMessage& /*Message*/) {
  // The same as the other build's resize: nothing while inactive or blocked (Resize checks).
  Resize();
}

void TOrvaneControl::WMEraseBkgnd(ui::TMessage& Message) {
  // The off-screen picture covers the whole control: the background is never erased.
  if (!Designing()) {
    Message.Result = 1;
    return;
  }
  if (ui::TWindow* w = ui::FindWindow(this)) w->DefaultHandler(Message);
}

void TOrvaneControl::HandleDlgCode(ui::TMessage& Message) {
  Message.Result = kDlgCode;
  if (Message.LParam == 0) return;
  const auto* key = reinterpret_cast<const ui::TMessage*>(static_cast<uintptr_t>(Message.LParam));
  if (key->Msg >= ui::WM_KEYDOWN && key->Msg <= ui::WM_CHAR) {
    ui::SendMessage(this, key->Msg, key->WParam, key->LParam);
    Message.Result += kDlgCodeKey;
  }
}

void TOrvaneControl::WMPosChanging(ui::TMessage& /*Message*/) {
  if (Designing() || Destroying() || FParentForm == nullptr) return;
  if (FUpdateParentFormWindowProc) {
    ui::TCustomForm* form = FParentForm;
    UnhookForm();
    HookForm(form);
  }
  // The message comes before the change, so a centring here is at the old size: with drawing
  // locked the size message does not centre again, and the view would keep the old size's
  // middle (the resize that runs with drawing locked narrows the map by one pixel and widens it
  // back).
  if (FWorldInfo != nullptr && !FWorldInfo->FInClick && FShapesGroup != nullptr && OkDraw())
    applyCenter(FLatitude, FLongitude);
}

// ---- The mouse-leave timer ------------------------------------------------------------------------

void TOrvaneControl::doTimerMouse() {
  if (Destroying()) return;
  const ui::THost* host = Host();
  if (host == nullptr) return;
  const ui::TPointF p = AbsoluteToLocal(host->CursorPos());
  const bool outside = p.X < 0 || p.X > Width() || p.Y < 0 || p.Y > Height();
  FMouseLeave = outside;
  if (FGraticule == nullptr || !FGraticule->Visible()) return;
  if (!outside) {
    FGraticuleDraw = true;
  } else if (FGraticuleDraw) {
    // The graticule's pointer-following drawing goes once the mouse has left.
    ++FDoRepaint;
    FGraticuleDraw = false;
  }
}

// ---- WMS legends -----------------------------------------------------------------------------------

void TOrvaneControl::DrawWMSLegends() {
  FNextTopLeft = FNextTopRight = FNextBottomLeft = FNextBottomRight = 0;
  if (FMapServer != nullptr) {
    TTileServerInfo* base = FMapServer->TileServerInfo();
    if (base != nullptr && base->IsWMS() && base->WMS_Legend()) Draw_WMS_Legend(base);
  }
  for (int32_t i = 0; i < FOverlays.Count(); ++i) {
    TLWOverlayTileLayer* o = FOverlays.Items(i);
    if (o == nullptr || !o->Visible() || FZoom < o->MinZoom() || FZoom > o->MaxZoom() || o->MapServer() == nullptr)
      continue;
    TTileServerInfo* info = o->MapServer()->TileServerInfo();
    if (info != nullptr && info->IsWMS() && info->WMS_Legend()) Draw_WMS_Legend(info);
  }
}

void TOrvaneControl::Draw_WMS_Legend(TTileServerInfo* TileServerInfo) {
  if (TileServerInfo == nullptr || FLWCanvas == nullptr) return;
  const TBitmap* image = TileServerInfo->WMS_GraphicLegend();
  if (image == nullptr) {
    // Read once from the legend address through the image pool.
    const std::string url = TileServerInfo->WMS_UrlLegend();
    if (url.empty()) return;
    auto found = FLegendImages.find(url);
    if (found == FLegendImages.end() || found->second == nullptr) {
      std::shared_ptr<TBitmap> read = getGraphic(url);
      if (read == nullptr) return;
      found = FLegendImages.insert_or_assign(url, std::move(read)).first;
    }
    image = found->second.get();
  }
  if (image == nullptr || image->IsEmpty()) return;
  FLWCanvas->setOpacity(TileServerInfo->WMS_OpacityLegend());
  const int32_t W = static_cast<int32_t>(Round(Width())), H = static_cast<int32_t>(Round(Height()));
  const int32_t trueWidth = FWorldInfo != nullptr ? FWorldInfo->FTrueWidth : W;
  const int32_t w = image->Width(), h = image->Height();
  const int32_t xm = TileServerInfo->WMS_LegendXMargin(), ym = TileServerInfo->WMS_LegendYMargin();
  int32_t x = 0, y = 0;
  switch (TileServerInfo->WMS_LegendPosition()) {
    case lpTopLeft:
      x = xm;
      y = ym + FNextTopLeft;
      FNextTopLeft += h + ym;
      break;
    case lpTopRight:
      x = trueWidth - w - xm;
      y = ym + FNextTopRight;
      FNextTopRight += h + ym;
      break;
    case lpBottomLeft:
      x = xm;
      y = H - h - ym - FNextBottomLeft;
      FNextBottomLeft += h + ym;
      break;
    case lpBottomRight:
      x = W - w - xm;
      y = H - h - ym - FNextBottomRight;
      FNextBottomRight += h + ym;
      break;
    case lpTopCenter:
      x = (W - w) / 2;
      y = ym;
      break;
    case lpBottomCenter:
      x = (W - w) / 2;
      y = H - h - ym;
      break;
    case lpLeftCenter:
      x = xm;
      y = (H - h) / 2;
      break;
    case lpRightCenter:
      x = W - w - xm;
      y = (H - h) / 2;
      break;
  }
  FLWCanvas->Draw(x, y, *image);
}

// ---- Drawing back ends ------------------------------------------------------------------------------

bool TOrvaneControl::Use2DCanvas() const noexcept { return FLWCanvas != nullptr && FLWCanvas->Use2DCanvas(); }

void TOrvaneControl::setUse2DCanvas(bool Value) {
  if (FLWCanvas == nullptr) return;
  FLWCanvas->setUse2DCAnvas(Value);
  Invalidate();
}

bool TOrvaneControl::UseGDICanvasWhenMove() const noexcept { return FUseGDICanvasWhenMove; }

void TOrvaneControl::setUseGDICanvasWhenMove(bool Value) { FUseGDICanvasWhenMove = Value; }

}  // namespace orvane

#endif
