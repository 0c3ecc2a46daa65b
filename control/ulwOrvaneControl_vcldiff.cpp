// Where the VCL build of the map control behaves differently from the other build, outside its
// window plumbing (ulwOrvaneControl_vcl.cpp):
// - its deferred messages are window messages of the control: posted from any thread, whether or
//   not the map is active, never merged with a pending one, and carried out by the control's
//   window procedure when they arrive (the queue keeps its record of each, so that a message
//   naming an object freed meanwhile is dropped, as the other build's queue drops it);
// - its render filters the whole picture with the base map's colour filter right after the
//   tiles (the other build filters each base tile as it arrives), and draws the attribution on
//   the picture itself (it has no layout over the map);
// - its colours are the framework's (red in the low byte, no alpha): those of the control are
//   turned into canvas colours where the control draws them.
#include "control/ulwOrvaneControl.h"

#if LW_VCL
#include <cstdint>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_messages.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwGraphics.h"
#endif

namespace orvane {

bool TOrvaneControl::DeferredPostAllowed() const noexcept {
#if LW_VCL
  return true;
#else
  return Active();
#endif
}

TAlphaColor TOrvaneControl::CanvasColorOf(TAlphaColor C) noexcept {
#if LW_VCL
  // A system colour ($FF0000nn) is resolved; any other high byte is no part of the colour.
  const bool system = (C >> 24) == 0xFF && (C & 0xFFFF00) == 0;
  const uint32_t c = (system ? GetShadowColorBy(C, 0) : C) & 0xFFFFFF;
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
#else
  return C;
#endif
}

#if LW_VCL

void TOrvaneControl::bindDeferredWindowMessages() {
  if (FNotify == nullptr) return;
  FNotify->OnPost = [this](uint32_t Code, TObject* WParam) {
    const auto w = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(WParam));
    // The window lives on the main thread: a worker's message is handed over first.
    if (Dispatcher().isMainThread())
      ui::PostMessage(this, Code, w);
    else
      Dispatcher().post([this, Code, w] { ui::PostMessage(this, Code, w); }, &FToken);
  };
}

bool TOrvaneControl::DeliverDeferred(ui::TMessage& Message) {
  if (Message.Msg < kDeferredRepaint || Message.Msg > kDeferredFocus || FNotify == nullptr) return false;
  const auto* object = reinterpret_cast<const TObject*>(static_cast<uintptr_t>(Message.WParam));
  if (!FNotify->Deliver(Message.Msg, object)) return false;
  Message.Result = 0;
  return true;
}

void TOrvaneControl::ApplyBaseColorFilter() {
  const TLWFilterColor* filter = ColorFilter();
  if (filter == nullptr || FLWCanvas == nullptr) return;
  const TFilterColor kind = filter->Filter();
  if (kind == fcNone) return;
  switch (kind) {
    case fcGrey: FLWCanvas->GrayScale(); break;
    case fcInvert: FLWCanvas->InvertColor(); break;
    case fcSepia: FLWCanvas->SepiaColor(); break;
    default: break;
  }
  const uint8_t light = filter->LightValue(), dark = filter->DarkValue();
  if (dark < light && light != 0)
    FLWCanvas->LightColor(light);
  else if (dark != 0)
    FLWCanvas->DarkColor(dark);
}

void TOrvaneControl::DrawAttributionVCL() {
  if (!FShowCopyrightTile || FLWCanvas == nullptr || FLWCanvas->Canvas() == nullptr) return;
  // The attribution routine draws canvas colours: the control's colour is this build's.
  const TAlphaColor own = FCopyrightColor;
  const TScopeExit restore([&] { FCopyrightColor = own; });
  FCopyrightColor = CanvasColorOf(own);
  FMXDraw_Copyright(*FLWCanvas->Canvas());
}

#endif

}  // namespace orvane
