// Window messages of the user-interface kernel: the message-driven side of a desktop window
// system, for code that is written against one (the VCL build of the map control).
//
//   TMessage      a message: its number, two parameters and the answer
//   TWndMethod    a window procedure as code and the object it runs on; comparing the object
//                 tells who installed a procedure
//   TWindow       the window of one control: its procedure (replaceable, and restorable by whoever
//                 replaced it, also from the middle of a chain of replacements) and its queue of
//                 posted messages, delivered in order on the main thread
//   TCustomForm   a control that is a form: the host's form is one; it sends WM_DESTROY to its
//                 window before it goes
//   TPageControl, TTabSheet   pages of which one shows at a time
//
// A control has a window once WindowOf asked for it; the window goes with the control. The
// kernel sends a windowed control WM_WINDOWPOSCHANGING before its bounds change, WM_SIZE after its
// size changed (in place of its Resize(), which the default procedure runs), WM_ERASEBKGND before
// it is painted (the default procedure fills the window's Color when it has one and answers 1) and
// CM_PARENTCHANGED after it changed parents. A host sends its form WM_MOUSEWHEEL for every wheel
// turn it is given; the form's default procedure hands the turn to the control under the cursor
// and its parents (TControl::MouseWheel), answering 1 when one handled it.
// The cursor position, in host pixels, is the host's (THost::CursorPos).
// Main thread only, like the rest of the kernel.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/lwExport.h"
#include "platform/ui/lwUI.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {
namespace ui {

// Message numbers, as the desktop window system numbers them.
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_WINDOWPOSCHANGING = 0x0046;
constexpr uint32_t WM_GETDLGCODE = 0x0087;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_USER = 0x0400;
// The kernel's own notification: the control has a new parent (WParam: the new parent).
constexpr uint32_t CM_PARENTCHANGED = 0xB040;
// Key-state bits of a mouse message's WParam low word.
constexpr uint32_t MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
                   MK_MBUTTON = 0x0010;
// Answers to WM_GETDLGCODE.
constexpr int64_t DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0004, DLGC_WANTALLKEYS = 0x0004,
                  DLGC_WANTCHARS = 0x0080;

struct TMessage {
  uint32_t Msg = 0;
  uint64_t WParam = 0;
  int64_t LParam = 0;
  int64_t Result = 0;
};

// A window procedure: Code runs the message; Data is the object it belongs to (may be nil).
struct TWndMethod {
  std::function<void(TMessage&)> Code;
  const void* Data = nullptr;
  explicit operator bool() const noexcept { return static_cast<bool>(Code); }
  void operator()(TMessage& Message) const { Code(Message); }
};

// The mouse-wheel message as a host makes it: the key state in WParam's low word, the signed
// delta in its high word, the cursor (host pixels, 16-bit signed each) in LParam.
TMessage MakeMouseWheelMessage(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y);
// The parts of a mouse-wheel message.
inline uint16_t LoWord(uint64_t Value) noexcept { return static_cast<uint16_t>(Value & 0xFFFF); }
inline int16_t HiWordSigned(uint64_t Value) noexcept { return static_cast<int16_t>((Value >> 16) & 0xFFFF); }

class TWindow {
public:
  explicit TWindow(TControl* Control);
  ~TWindow();
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  TControl* Control() const noexcept { return FControl; }

  // The procedure in force; empty means the default procedure.
  const TWndMethod& WindowProc() const noexcept { return FWindowProc; }
  void setWindowProc(TWndMethod Value) { FWindowProc = std::move(Value); }
  // Replaces the procedure by Hook and writes the one it replaces into *OldSlot (the hooker's
  // own field, which it calls to pass messages on); the kernel keeps the slot, so that Unhook
  // mends the chain whichever hook leaves first.
  void Hook(TWndMethod Hook, TWndMethod* OldSlot);
  // Removes the hook installed with that Data: the procedure in force, or the slot of the hook
  // that passes messages to it, takes the procedure it had replaced. Nothing when Data has no
  // hook here. Answers whether there was one.
  bool Unhook(const void* Data);
  bool Hooked(const void* Data) const noexcept;

  // Runs the message through the procedure in force (the default one when there is none) now
  // and answers its Result.
  int64_t Perform(uint32_t Msg, uint64_t WParam = 0, int64_t LParam = 0);
  void Dispatch(TMessage& Message);
  // The kernel's handling of a message no procedure took.
  void DefaultHandler(TMessage& Message);

  // Queues the message; the dispatcher delivers the queue at its next turn, in order.
  void PostMessage(uint32_t Msg, uint64_t WParam = 0, int64_t LParam = 0);
  size_t QueueCount() const noexcept { return FQueue.size(); }
  // Delivers what is queued now (also what the delivered messages post meanwhile); answers how
  // many messages ran.
  size_t ProcessMessages();

  // The colour the default procedure erases the background with (0xAARRGGBB; alpha 0: none).
  uint32_t Color = 0;

  // The window's region: its client rectangle with the corners cut by ellipses Size pixels wide
  // and high (0: the whole rectangle). The control and its children are painted inside it.
  int32_t RoundRegion() const noexcept { return FRoundRegion; }
  void setRoundRegion(int32_t Size) noexcept { FRoundRegion = Size > 0 ? Size : 0; }
  // Clips cr (at the control's origin) to the region; nothing without one.
  void ClipToRegion(cairo_t* cr) const;

private:
  struct THookRecord {
    const void* Data;
    TWndMethod* OldSlot;
  };
  TControl* FControl;
  TWndMethod FWindowProc;
  std::vector<THookRecord> FHooks;
  std::deque<TMessage> FQueue;
  TDispatchToken FToken;
  bool FDeliveryQueued = false;
  int32_t FRoundRegion = 0;
};

// The window of Control, made at the first call; nil for nil.
TWindow* WindowOf(TControl* Control);
// The window of Control when it has one, else nil.
TWindow* FindWindow(const TControl* Control) noexcept;
// Perform on the control's window (made when missing); 0 for nil.
int64_t SendMessage(TControl* Control, uint32_t Msg, uint64_t WParam = 0, int64_t LParam = 0);
void PostMessage(TControl* Control, uint32_t Msg, uint64_t WParam = 0, int64_t LParam = 0);

// A form: the root of a host's tree, or a control placed as a form inside another.
class TCustomForm : public TControl {
public:
  explicit TCustomForm(TComponent* AOwner) : TControl(AOwner) {}
  // Sends WM_DESTROY to its window (when it has one) while it is still whole.
  ~TCustomForm() override;
};

// The form that contains Control: its topmost parent when that is a form (a form placed inside
// another belongs to the outer one's window); else the owner of its topmost parent (or of the
// control itself) when that is a form; else nil.
TCustomForm* GetParentForm(const TControl* Control) noexcept;

class TTabSheet;
// Pages on top of each other; the page of the current tab shows, the others are hidden. With no
// tab selected (TabIndex -1) every page shows, and the one under the cursor counts as active.
class TPageControl : public TControl {
public:
  explicit TPageControl(TComponent* AOwner) : TControl(AOwner) {}
  int32_t PageCount() const noexcept;
  TTabSheet* Pages(int32_t Index) const noexcept;
  int32_t TabIndex() const noexcept { return FTabIndex; }
  // -1 selects no tab; other values outside the pages are ignored.
  void setTabIndex(int32_t Value);
  // The page of the current tab, nil when no tab is selected.
  TTabSheet* ActivePage() const noexcept;
  void setActivePage(TTabSheet* Page);

protected:
  void Resize() override { showPages(); }

private:
  friend class TTabSheet;
  void showPages();
  int32_t FTabIndex = -1;
};

// One page: a child of its page control, filling it.
class TTabSheet : public TControl {
public:
  explicit TTabSheet(TComponent* AOwner) : TControl(AOwner) {}
  TPageControl* PageControl() const noexcept { return dynamic_cast<TPageControl*>(Parent()); }
  void setParent(TControl* Value) override;
  int32_t PageIndex() const noexcept;
};

// The control deepest under the point (host pixels) in the tree of Root, visible and
// hit-testable, else nil.
TControl* ControlAtPoint(TControl* Root, TPointF Point);

}  // namespace ui
}  // namespace orvane
ORVANE_PUBLIC_END
