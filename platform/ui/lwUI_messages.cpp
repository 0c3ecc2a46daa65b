/*
 * Gives controls window-style messages. A sent message runs at once through the chain of hooked
 * procedures, or through the default handler when none is installed; a posted one waits in the
 * window's queue until the dispatcher's next turn. Windows are kept in one main-thread map keyed
 * by the control's address, made on first need by WindowOf and erased by the control's free
 * notification. The rest builds on the control tree: finding a control's form, showing tab pages,
 * and finding the control under a point.
 */
#include "platform/ui/lwUI_messages.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/lwDispatcher.h"

namespace orvane {
namespace ui {

namespace {

// The windows of the controls that have one. Main thread only.
std::unordered_map<const TControl*, std::unique_ptr<TWindow>>& controlWindows() {
  // Rehashing does not move a TWindow, so pointers handed out stay good until the control's entry
  // is erased.
  static std::unordered_map<const TControl*, std::unique_ptr<TWindow>> windows;
  return windows;
}

// X goes into the low word and Y into the high word, each limited to 16 signed bits. (-1, 5)
// becomes 0x0005FFFF; the reader casts each word back to int16_t to regain the sign.
int64_t packPoint(int32_t X, int32_t Y) {
  const auto x = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(X, -32768, 32767)));
  const auto y = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(Y, -32768, 32767)));
  return static_cast<int64_t>(static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 16));
}

}  // namespace

// The key bits fill the low word of WParam and the signed delta the high word: -120 is stored as
// 0xFF88. Alt, double-click and touch bits have no counterpart here and are dropped.
TMessage MakeMouseWheelMessage(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) {
  uint32_t keys = 0;
  if (Shift & ssLeft) keys |= MK_LBUTTON;
  if (Shift & ssRight) keys |= MK_RBUTTON;
  if (Shift & ssShift) keys |= MK_SHIFT;
  if (Shift & ssCtrl) keys |= MK_CONTROL;
  if (Shift & ssMiddle) keys |= MK_MBUTTON;
  const auto delta = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(WheelDelta, -32768, 32767)));
  TMessage m;
  m.Msg = WM_MOUSEWHEEL;
  m.WParam = keys | (static_cast<uint64_t>(delta) << 16);
  m.LParam = packPoint(X, Y);
  return m;
}

// ---- TWindow -------------------------------------------------------------------------------

TWindow::TWindow(TControl* Control) : FControl(Control) {}

// A queued delivery holds a pointer to this window, so its token is cancelled before the window
// goes.
TWindow::~TWindow() { FToken.cancel(); }

// Puts the new procedure at the head of the chain and stores the previous one in *OldSlot, through
// which the hook can pass messages on. The slot stays the caller's and must live until Unhook,
// which reads and clears it.
void TWindow::Hook(TWndMethod Hook, TWndMethod* OldSlot) {
  const void* data = Hook.Data;
  *OldSlot = std::move(FWindowProc);
  FWindowProc = std::move(Hook);
  FHooks.push_back(THookRecord{data, OldSlot});
}

// Takes a hook out from any place in the chain. With A hooked first and B second, removing B makes
// A the head again; removing A while B stays writes A's old procedure into B's slot, so B skips A.
bool TWindow::Unhook(const void* Data) {
  const auto own = std::find_if(FHooks.begin(), FHooks.end(), [Data](const THookRecord& r) { return r.Data == Data; });
  if (own == FHooks.end()) return false;
  TWndMethod replaced = *own->OldSlot;
  if (FWindowProc.Data == Data) {
    FWindowProc = std::move(replaced);
  } else {
    // A later hook passes its messages to this one: it passes them further down from now on.
    for (THookRecord& r : FHooks)
      if (r.Data != Data && r.OldSlot->Data == Data) *r.OldSlot = replaced;
  }
  own->OldSlot->Code = nullptr;
  own->OldSlot->Data = nullptr;
  FHooks.erase(own);
  return true;
}

bool TWindow::Hooked(const void* Data) const noexcept {
  return std::any_of(FHooks.begin(), FHooks.end(), [Data](const THookRecord& r) { return r.Data == Data; });
}

// Runs the message to its end before returning. Result starts at 0, so a message nobody answers
// yields 0.
int64_t TWindow::Perform(uint32_t Msg, uint64_t WParam, int64_t LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  Dispatch(m);
  return m.Result;
}

void TWindow::Dispatch(TMessage& Message) {
  if (FWindowProc) {
    // The procedure may replace itself while it runs: run a copy.
    const TWndMethod proc = FWindowProc;
    proc(Message);
  } else {
    DefaultHandler(Message);
  }
}

void TWindow::DefaultHandler(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SIZE:
      FControl->Resize();
      break;
    case WM_ERASEBKGND:
      // WParam carries the cairo_t to paint on. With a fully transparent Color or no context,
      // Result is left as it was, which tells the sender that nothing was painted here.
      if ((Color >> 24) != 0 && Message.WParam != 0) {
        auto* cr = reinterpret_cast<cairo_t*>(static_cast<uintptr_t>(Message.WParam));
        cairo_save(cr);
        cairo_set_source_rgba(cr, ((Color >> 16) & 0xFF) / 255.0, ((Color >> 8) & 0xFF) / 255.0, (Color & 0xFF) / 255.0,
                              ((Color >> 24) & 0xFF) / 255.0);
        cairo_rectangle(cr, 0, 0, FControl->Width(), FControl->Height());
        cairo_fill(cr);
        cairo_restore(cr);
        Message.Result = 1;
      }
      break;
    case WM_MOUSEWHEEL:
      // The wheel is routed from the form's window alone, with the point taken as host
      // coordinates; for another control's window this handler leaves Result unchanged.
      if (THost* host = FControl->Host(); host != nullptr && host->Form() == FControl) {
        const auto x = static_cast<int16_t>(Message.LParam & 0xFFFF);
        const auto y = static_cast<int16_t>((Message.LParam >> 16) & 0xFFFF);
        const uint16_t keys = LoWord(Message.WParam);
        TShiftState shift = 0;
        if (keys & MK_LBUTTON) shift |= ssLeft;
        if (keys & MK_RBUTTON) shift |= ssRight;
        if (keys & MK_SHIFT) shift |= ssShift;
        if (keys & MK_CONTROL) shift |= ssCtrl;
        if (keys & MK_MBUTTON) shift |= ssMiddle;
        // The host's own pointer position when the message carries it (it keeps the fraction).
        const TPointF cursor = host->CursorPos();
        // Both coordinates must match after rounding: with the pointer at (10.4, 20), a message
        // for (10, 20) is routed at 10.4, while one for (12, 20) uses its own 12.
        const bool atCursor = std::lround(cursor.X) == x && std::lround(cursor.Y) == y;
        Message.Result = host->RouteMouseWheel(atCursor ? cursor.X : x, atCursor ? cursor.Y : y,
                                               HiWordSigned(Message.WParam), shift)
                             ? 1
                             : 0;
      }
      break;
    default:
      break;
  }
}

void TWindow::PostMessage(uint32_t Msg, uint64_t WParam, int64_t LParam) {
  FQueue.push_back(TMessage{Msg, WParam, LParam, 0});
  // One pending delivery drains the whole queue, so further posts before it runs add no second
  // dispatcher call.
  if (FDeliveryQueued) return;
  FDeliveryQueued = true;
  Dispatcher().postNextTurn([this] { ProcessMessages(); }, &FToken);
}

size_t TWindow::ProcessMessages() {
  // Cleared first, so that a post made by a handler during the loop can schedule a delivery of its
  // own.
  FDeliveryQueued = false;
  size_t ran = 0;
  // Bounded by what is queued, plus what those post, a few rounds deep.
  for (size_t budget = FQueue.size() * 4 + 64; !FQueue.empty() && budget > 0; --budget) {
    // The message is copied and removed before it is dispatched, so a handler may post, or process
    // the queue itself, without meeting it again.
    TMessage m = FQueue.front();
    FQueue.pop_front();
    Dispatch(m);
    ++ran;
  }
  if (!FQueue.empty() && !FDeliveryQueued) {
    FDeliveryQueued = true;
    Dispatcher().postNextTurn([this] { ProcessMessages(); }, &FToken);
  }
  return ran;
}

void TWindow::ClipToRegion(cairo_t* cr) const {
  if (FRoundRegion <= 0) return;
  const double w = FControl->Width(), h = FControl->Height();
  // FRoundRegion is the corner's diameter, limited to the control's size: 20 on a 100x12 control
  // gives radii of 10 and 6. The check below keeps a zero radius from reaching cairo_scale, which
  // would put the context into an error state.
  const double rx = std::min(FRoundRegion / 2.0, w / 2), ry = std::min(FRoundRegion / 2.0, h / 2);
  if (rx <= 0 || ry <= 0) return;
  // Four quarter ellipses joined by the sides.
  const auto corner = [cr, rx, ry](double cx, double cy, double from, double to) {
    // Save and restore undo the scaling but not the path, which Cairo keeps outside the saved
    // state; so the four arcs join into one outline.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, from, to);
    cairo_restore(cr);
  };
  constexpr double kPi = 3.14159265358979323846;
  cairo_new_path(cr);
  corner(w - rx, ry, -kPi / 2, 0);
  corner(w - rx, h - ry, 0, kPi / 2);
  corner(rx, h - ry, kPi / 2, kPi);
  corner(rx, ry, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
  // Narrows the clip already in force and stays active on return, so the caller has to save and
  // restore the context around it.
  cairo_clip(cr);
}

TWindow* FindWindow(const TControl* Control) noexcept {
  if (Control == nullptr) return nullptr;
  auto& windows = controlWindows();
  const auto it = windows.find(Control);
  return it != windows.end() ? it->second.get() : nullptr;
}

// Creates the window on first use, and just then registers the free notification, so a control
// gets one notification however often this is called.
TWindow* WindowOf(TControl* Control) {
  if (Control == nullptr) return nullptr;
  if (TWindow* w = FindWindow(Control)) return w;
  auto& slot = controlWindows()[Control];
  slot = std::make_unique<TWindow>(Control);
  // The control's own address, kept from now: when the notice comes the control is a bare
  // component already, and is only looked up, never cast.
  Control->AddFreeNotification([Control](TComponent*) { controlWindows().erase(Control); });
  return slot.get();
}

int64_t SendMessage(TControl* Control, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  TWindow* w = WindowOf(Control);
  return w != nullptr ? w->Perform(Msg, WParam, LParam) : 0;
}

void PostMessage(TControl* Control, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  if (TWindow* w = WindowOf(Control)) w->PostMessage(Msg, WParam, LParam);
}

// ---- Forms ---------------------------------------------------------------------------------

TCustomForm::~TCustomForm() {
  // FindWindow rather than WindowOf, so a form that never had a window does not get one while
  // dying. The window still exists here, as it is erased later, when the base destructor runs the
  // free notifications.
  if (TWindow* w = FindWindow(this)) w->Perform(WM_DESTROY);
}

TCustomForm* GetParentForm(const TControl* Control) noexcept {
  if (Control == nullptr) return nullptr;
  const TControl* top = Control;
  while (top->Parent() != nullptr) top = top->Parent();
  // A form passed in does not answer itself: it falls through to its owner, as does a tree whose
  // root is not a form.
  if (top != Control)
    if (auto* form = dynamic_cast<const TCustomForm*>(top)) return const_cast<TCustomForm*>(form);
  return dynamic_cast<TCustomForm*>(top->Owner());
}

// ---- Pages ---------------------------------------------------------------------------------

int32_t TPageControl::PageCount() const noexcept {
  int32_t n = 0;
  for (int32_t i = 0; i < ChildrenCount(); ++i) n += dynamic_cast<TTabSheet*>(Children(i)) != nullptr;
  return n;
}

// Index counts tab sheets alone, in child order: with the children sheet, button, sheet, Pages(1)
// is the third child. PageCount and PageIndex count the same way.
TTabSheet* TPageControl::Pages(int32_t Index) const noexcept {
  for (int32_t i = 0, n = 0; i < ChildrenCount(); ++i)
    if (auto* page = dynamic_cast<TTabSheet*>(Children(i))) {
      if (n == Index) return page;
      ++n;
    }
  return nullptr;
}

void TPageControl::setTabIndex(int32_t Value) {
  // -1 is accepted and means no current page, in which case showPages makes all pages visible;
  // other values out of range are ignored.
  if (Value < -1 || Value >= PageCount()) return;
  FTabIndex = Value;
  showPages();
}

TTabSheet* TPageControl::ActivePage() const noexcept { return FTabIndex >= 0 ? Pages(FTabIndex) : nullptr; }

void TPageControl::setActivePage(TTabSheet* Page) {
  setTabIndex(Page != nullptr && Page->PageControl() == this ? Page->PageIndex() : -1);
}

void TPageControl::showPages() {
  for (int32_t i = 0; i < PageCount(); ++i) {
    TTabSheet* page = Pages(i);
    page->SetBounds(0, 0, Width(), Height());
    page->setVisible(FTabIndex < 0 || i == FTabIndex);
  }
}

void TTabSheet::setParent(TControl* Value) {
  // Read before the move, because the old page control must lay out its remaining pages
  // afterwards.
  TPageControl* before = PageControl();
  TControl::setParent(Value);
  if (before != nullptr) before->showPages();
  if (TPageControl* now = PageControl()) {
    // The first page of a page control becomes its current one.
    if (now->FTabIndex < 0 && now->PageCount() == 1) now->FTabIndex = 0;
    now->showPages();
  }
}

int32_t TTabSheet::PageIndex() const noexcept {
  const TPageControl* pc = PageControl();
  if (pc == nullptr) return -1;
  for (int32_t i = 0; i < pc->PageCount(); ++i)
    if (pc->Pages(i) == this) return i;
  return -1;
}

// Point stays in host coordinates through the recursion, and each level converts it for itself.
// Children are tried from the last, topmost one down, before Root. A Root with HitTest off still
// lets its children be found, and one that does not clip can have children hit outside its own
// bounds. The right and bottom edges are outside: x = 10 misses a width of 10.
TControl* ControlAtPoint(TControl* Root, TPointF Point) {
  if (Root == nullptr || !Root->Visible()) return nullptr;
  const TPointF p = Root->AbsoluteToLocal(Point);
  const bool inside = p.X >= 0 && p.Y >= 0 && p.X < Root->Width() && p.Y < Root->Height();
  if (!inside && Root->ClipChildren) return nullptr;
  for (int32_t i = Root->ChildrenCount() - 1; i >= 0; --i)
    if (TControl* hit = ControlAtPoint(Root->Children(i), Point)) return hit;
  return inside && Root->HitTest ? Root : nullptr;
}

}  // namespace ui
}  // namespace orvane
