// The user-interface kernel: a component tree, a control tree, timers, and the host that shows a
// tree and feeds it input.
//
// Ownership and display are two trees:
//   owner   TComponent: an owner frees the components it owns (last inserted first) when it is
//           destroyed; a component freed on its own leaves its owner's list.
//   parent  TControl: a parent displays its children (in z-order, the last child on top) inside
//           its bounds and routes input to them; it does not free them. A control freed while
//           parented leaves its parent; a parent freed first leaves its children without one.
// The root of a control tree is a THost's form. Repaint() paints the host's whole tree at once
// and synchronously (Paint runs before Repaint returns); Invalidate() only marks it dirty.
// A component tells those who asked (AddFreeNotification) when it is freed, so that objects that
// keep a reference to a component they do not own can drop it.
//
// Threads: every object here lives on the dispatcher's main thread (platform/lwDispatcher.h).
// TUITimer handlers run there from Dispatcher().pump() and read the library clock, so tests
// drive them with a TManualClock. An exception escaping a timer handler goes to the dispatcher's
// exception handler (a host installs its hook there) and the timer keeps running.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {
namespace ui {

class THost;

// ---- Components --------------------------------------------------------------------------
class TComponent {
public:
  // Inserts itself into AOwner's list (nil: no owner). Inherits the owner's design flag.
  explicit TComponent(TComponent* AOwner);
  // Marks itself destroying, frees what it owns (last inserted first), leaves its owner.
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const noexcept { return FOwner; }
  int32_t ComponentCount() const noexcept { return static_cast<int32_t>(FComponents.size()); }
  // Nil outside 0..ComponentCount-1.
  TComponent* Components(int32_t Index) const noexcept;

  std::string Name;
  int64_t Tag = 0;
  // The name of the component's most derived class, without its namespace ("TRectangle").
  virtual std::string ClassName() const;

  // Handler runs once when this component is freed, with the component as argument, after the
  // destructors of its own classes have run (a control has left its parent by then): it may
  // compare the pointer but must not call the component. Answers an id for
  // RemoveFreeNotification; handlers run in the order they were added.
  int32_t AddFreeNotification(std::function<void(TComponent*)> Handler);
  void RemoveFreeNotification(int32_t Id) noexcept;

  // Component state: designing (edited in a designer, no run-time work), loading (between
  // BeginLoading and Loaded), destroying (from the start of the destructor on).
  bool Designing() const noexcept { return FDesigning; }
  void setDesigning(bool Value) noexcept { FDesigning = Value; }
  bool IsLoading() const noexcept { return FLoading; }
  bool Destroying() const noexcept { return FDestroying; }
  // A form streamer calls BeginLoading, sets the properties, then Loaded.
  void BeginLoading() noexcept { FLoading = true; }
  // Clears the loading state. Overrides call it first.
  virtual void Loaded();

protected:
  // Lets a descendant's destructor announce its destruction before its own teardown.
  void setDestroying() noexcept { FDestroying = true; }

private:
  void RemoveComponent(TComponent* c) noexcept;

  TComponent* FOwner;
  std::vector<TComponent*> FComponents;  // owned
  std::vector<std::pair<int32_t, std::function<void(TComponent*)>>> FFreeNotifications;
  int32_t FNextFreeNotification = 1;
  bool FDesigning = false;
  bool FLoading = false;
  bool FDestroying = false;
};

// ---- Input ---------------------------------------------------------------------------------
enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
// Shift state bits.
enum TShiftFlag : uint32_t {
  ssShift = 1u << 0, ssAlt = 1u << 1, ssCtrl = 1u << 2, ssLeft = 1u << 3, ssRight = 1u << 4,
  ssMiddle = 1u << 5, ssDouble = 1u << 6, ssTouch = 1u << 7
};
using TShiftState = uint32_t;

// Application life-cycle events a host reports.
enum TApplicationEvent : uint8_t {
  aeFinishedLaunching, aeBecameActive, aeWillBecomeInactive, aeEnteredBackground,
  aeWillBecomeForeground, aeWillTerminate, aeLowMemory, aeTimeChange, aeOpenURL
};
// Answers whether the event was handled.
using TApplicationEventHandler = std::function<bool(TApplicationEvent Event, void* Context)>;

// ---- Controls ------------------------------------------------------------------------------
enum TCursor : uint8_t { crDefault, crHandPoint, crCross, crSizeAll };
struct TPointF {
  float X = 0;
  float Y = 0;
};

class TControl : public TComponent {
public:
  explicit TControl(TComponent* AOwner);
  // Leaves its parent, and its children lose theirs.
  ~TControl() override;

  // ---- Display tree
  TControl* Parent() const noexcept { return FParent; }
  // Leaves the previous parent and appends itself on top of Value's children (nil: none).
  virtual void setParent(TControl* Value);
  int32_t ChildrenCount() const noexcept { return static_cast<int32_t>(FChildren.size()); }
  TControl* Children(int32_t Index) const noexcept;
  // Moves itself on top of its siblings.
  void BringToFront();
  // The host of the tree's root; nil while the control is not in a host's tree.
  virtual THost* Host() const;

  // ---- Bounds (pixels, relative to the parent)
  float X() const noexcept { return FX; }
  float Y() const noexcept { return FY; }
  float Width() const noexcept { return FWidth; }
  float Height() const noexcept { return FHeight; }
  // Stores the bounds; Resize() runs when the size changed (negative sizes become 0).
  virtual void SetBounds(float AX, float AY, float AWidth, float AHeight);
  void setWidth(float Value) { SetBounds(FX, FY, Value, FHeight); }
  void setHeight(float Value) { SetBounds(FX, FY, FWidth, Value); }
  void setPosition(float AX, float AY) { SetBounds(AX, AY, FWidth, FHeight); }
  // A point of the host's surface in this control's coordinates.
  TPointF AbsoluteToLocal(TPointF P) const;
  TPointF LocalToAbsolute(TPointF P) const;

  bool Visible() const noexcept { return FVisible; }
  void setVisible(bool Value);
  // The control and its children are painted at this opacity (0..1; values outside are brought
  // into the range). Input is not affected.
  float Opacity() const noexcept { return FOpacity; }
  void setOpacity(float Value);
  // Input reaches the control only when it is visible and hit-testable.
  bool HitTest = true;
  // Children are clipped to this control's bounds when painted.
  bool ClipChildren = true;
  // The pointer's shape over this control; a window host shows it.
  TCursor Cursor = crDefault;

  // ---- Painting
  // Paints the host's tree now (Paint runs before it returns); nothing outside a host's tree or
  // while the control is invisible.
  virtual void Repaint();
  // Marks the host's picture dirty; the host paints it at its next paint.
  void Invalidate();

protected:
  // Draws the control with its top-left corner at (0, 0) of cr; the base draws nothing.
  virtual void Paint(cairo_t* cr);
  // Draws what lies under the control and may reach beyond its bounds (a shadow), before the
  // control is clipped to them; the base draws nothing.
  virtual void PaintBehind(cairo_t* /*cr*/) {}
  // The size changed.
  virtual void Resize() {}

  // ---- Input, in this control's coordinates. The base does nothing.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, float X, float Y);
  virtual void MouseMove(TShiftState Shift, float X, float Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, float X, float Y);
  virtual void MouseWheel(TShiftState Shift, int32_t WheelDelta, bool& Handled);
  virtual void DblClick() {}
  virtual void DoMouseEnter() {}
  virtual void DoMouseLeave() {}

private:
  friend class THost;
  friend class TWindow;  // lwUI_messages.h: the default window procedure runs Resize
  // The visible, hit-testable control deepest under the point (host coordinates), else nil.
  TControl* ControlAt(float AX, float AY);
  void PaintTree(cairo_t* cr);
  void RemoveChild(TControl* Child) noexcept;

  TControl* FParent = nullptr;
  std::vector<TControl*> FChildren;  // not owned; z-order, last on top
  float FX = 0, FY = 0, FWidth = 0, FHeight = 0;
  float FOpacity = 1;
  bool FVisible = true;
};

// A transparent container whose children are placed by position alone. It takes no input
// itself (HitTest is off): a point over the layout that misses its children reaches the controls
// below it. OnResize runs after its size changed.
class TLayout : public TControl {
public:
  explicit TLayout(TComponent* AOwner);
  std::function<void()> OnResize;

protected:
  void Resize() override;
};

// A plain filled rectangle (the VCL build uses it as its panel). Fill is 0xAARRGGBB.
class TRectangle : public TControl {
public:
  explicit TRectangle(TComponent* AOwner) : TControl(AOwner) {}
  uint32_t Fill() const noexcept { return FFill; }
  void setFill(uint32_t Value);

protected:
  void Paint(cairo_t* cr) override;

private:
  uint32_t FFill = 0xFFE0E0E0;
};

// ---- Host ----------------------------------------------------------------------------------
// Shows a tree of controls (rooted in its form), gives them the screen's metrics and their
// input, and reports application events. The form is owned by the host.
class THost {
public:
  THost();
  virtual ~THost();
  THost(const THost&) = delete;
  THost& operator=(const THost&) = delete;

  // The root control: the form the application places its controls on.
  TControl* Form() const noexcept { return FForm.get(); }

  // Screen metrics: scale of logical to device pixels, pixels per inch, and the largest side a
  // bitmap may have.
  virtual float ScreenScale() const { return 1.0f; }
  virtual float PixelsPerInch() const { return 96.0f; }
  virtual int32_t MaxBitmapSide() const { return 32767; }

  // Paints the whole tree onto the host's surface; PaintCount counts the paints.
  virtual void PaintNow() = 0;
  uint64_t PaintCount() const noexcept { return FPaintCount; }
  bool Invalidated() const noexcept { return FInvalidated; }
  void setInvalidated(bool Value) noexcept { FInvalidated = Value; }

  // Application events: handlers registered here receive what the host reports.
  int32_t AddAppEventHandler(TApplicationEventHandler Handler);
  void RemoveAppEventHandler(int32_t Id);
  int32_t AppEventHandlerCount() const noexcept { return static_cast<int32_t>(FAppHandlers.size()); }
  void ReportAppEvent(TApplicationEvent Event, void* Context = nullptr);

  // A control is being destroyed: the host forgets it as hovered or captured control.
  void ForgetControl(const TControl* Control) noexcept;

  // ---- Input injection (host coordinates). The mouse goes to the control under the point, or
  // to the control that captured it with a button down; moves raise enter and leave.
  // InjectDblClick gives the order of a double click: down, up, down (ssDouble), DblClick, up.
  void InjectMouseDown(TMouseButton Button, float X, float Y, TShiftState Shift = 0);
  void InjectMouseMove(float X, float Y, TShiftState Shift = 0);
  void InjectMouseUp(TMouseButton Button, float X, float Y, TShiftState Shift = 0);
  void InjectDblClick(TMouseButton Button, float X, float Y, TShiftState Shift = 0);
  // Sends the form's window WM_MOUSEWHEEL (lwUI_messages.h); answers whether a control handled
  // the wheel.
  bool InjectMouseWheel(float X, float Y, int32_t WheelDelta, TShiftState Shift = 0);
  // Hands a wheel turn to the control under the point and then its parents until one handles it.
  bool RouteMouseWheel(float X, float Y, int32_t WheelDelta, TShiftState Shift);
  // Where the pointer is (host pixels): the last injected position, or the one set here (a
  // pointer that left the window without a move the host saw).
  TPointF CursorPos() const noexcept { return FCursorPos; }
  void setCursorPos(TPointF Value) noexcept { FCursorPos = Value; }

protected:
  void PaintTreeOn(cairo_t* cr);
  uint64_t FPaintCount = 0;
  bool FInvalidated = true;

private:
  class TForm;
  std::unique_ptr<TControl> FForm;
  std::vector<std::pair<int32_t, TApplicationEventHandler>> FAppHandlers;
  int32_t FNextHandlerId = 1;
  TControl* FHovered = nullptr;
  TControl* FCaptured = nullptr;
  TPointF FCursorPos{-1, -1};
};

// A host without a window: it paints into its own Cairo image surface (ARGB32), pumps the
// dispatcher, and takes its input and application events from the caller. Tests and the
// renderer program use it. Its exception hook receives what escapes dispatched calls and timers.
class THeadlessHost : public THost {
public:
  // A form of Width x Height pixels. Installs itself as the dispatcher's exception handler.
  THeadlessHost(int32_t Width, int32_t Height, float ScreenScale = 1.0f, float PixelsPerInch = 96.0f,
                int32_t MaxBitmapSide = 32767);
  // Frees the form (and what it owns) and restores the dispatcher's default exception handler.
  ~THeadlessHost() override;

  float ScreenScale() const override { return FScreenScale; }
  float PixelsPerInch() const override { return FPixelsPerInch; }
  int32_t MaxBitmapSide() const override { return FMaxBitmapSide; }

  void PaintNow() override;
  // The surface the form paints on, made at the first call (a host whose picture is taken from
  // elsewhere never clears one).
  cairo_surface_t* Surface() const noexcept;
  // Writes the surface as a PNG file; false on failure.
  bool SaveToPNG(const std::string& FileName) const;

  // One pump of the dispatcher (queued calls, then due timers); answers how many ran.
  size_t Pump();
  // Receives the exceptions of dispatched calls and timers (empty: counted only).
  std::function<void(std::exception_ptr)> OnException;
  uint64_t ExceptionCount() const noexcept { return FExceptionCount; }

private:
  int32_t FWidth, FHeight;
  mutable cairo_surface_t* FSurface = nullptr;
  float FScreenScale;
  float FPixelsPerInch;
  int32_t FMaxBitmapSide;
  uint64_t FExceptionCount = 0;
};

// ---- Timer ---------------------------------------------------------------------------------
// A dispatcher timer with its own token: OnTimer runs on the main thread every Interval ms of
// the library clock while the timer is enabled and not paused. Freeing it removes the timer.
class TUITimer {
public:
  TUITimer(uint32_t Interval, std::function<void()> OnTimer);
  ~TUITimer();
  TUITimer(const TUITimer&) = delete;
  TUITimer& operator=(const TUITimer&) = delete;

  uint32_t Interval() const noexcept { return FInterval; }
  void setInterval(uint32_t Value);
  bool Paused() const noexcept { return FPaused; }
  // A resumed timer fires first one full interval later.
  void setPaused(bool Value);
  // The handler as it stands when the timer fires (empty: the firing does nothing).
  void setOnTimer(std::function<void()> Value) { FOnTimer = std::move(Value); }
  bool HasHandler() const noexcept { return static_cast<bool>(FOnTimer); }

private:
  uint32_t FInterval;
  bool FPaused = false;
  std::function<void()> FOnTimer;
  TDispatchToken FToken;
  TTimerId FId = 0;
};

}  // namespace ui
}  // namespace orvane
ORVANE_PUBLIC_END
