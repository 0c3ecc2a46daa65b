/*
 * Implements a small retained tree of controls, the host that feeds it input and paints it, an
 * off-screen host drawing to a cairo image, and a timer. Two relations run side by side: an owner
 * deletes its components, while a parent only positions, paints and hit-tests its children.
 * Changes climb the parent chain to the root form, which knows the host, and mark it invalidated;
 * painting then walks down from the form. Mouse input is hit-tested from the form and delivered in
 * local coordinates, with the hovered and captured controls remembered by the host until they are
 * forgotten.
 */
#include "platform/ui/lwUI.h"

#include "platform/ui/lwUI_messages.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>
#include <utility>

namespace orvane {
namespace ui {

// ---- TComponent ----------------------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner != nullptr) {
    FOwner->FComponents.push_back(this);
    FDesigning = FOwner->FDesigning;
  }
}

TComponent::~TComponent() {
  // Owned components go in reverse order of creation. Each is unlinked before its delete, so its
  // destructor does not search this list, and the list is read afresh every time because a dying
  // component may delete its siblings.
  FDestroying = true;
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    FComponents.pop_back();
    last->FOwner = nullptr;  // already out of the list
    delete last;
  }
  // Leaves the owner's list, so that the owner does not delete this component a second time.
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
  // A handler may remove others (or itself): take them one at a time.
  while (!FFreeNotifications.empty()) {
    // The entry is moved out and erased before the call, so a handler that removes its own id
    // finds nothing and does no harm. The derived parts are already destroyed here, so a handler
    // can use the pointer only as a plain TComponent.
    auto handler = std::move(FFreeNotifications.front().second);
    FFreeNotifications.erase(FFreeNotifications.begin());
    if (handler) handler(this);
  }
}

std::string TComponent::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // The demangled text is allocated with malloc, so it is copied into name and then freed; free
  // accepts null when demangling failed. For orvane::ui::TLayout the result is TLayout.
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && plain != nullptr ? plain : mangled;
  std::free(plain);
  const size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

int32_t TComponent::AddFreeNotification(std::function<void(TComponent*)> Handler) {
  // Ids count upwards and do not depend on position, so removing one handler leaves the ids of the
  // others valid.
  const int32_t id = FNextFreeNotification++;
  FFreeNotifications.emplace_back(id, std::move(Handler));
  return id;
}

void TComponent::RemoveFreeNotification(int32_t Id) noexcept {
  const auto it = std::find_if(FFreeNotifications.begin(), FFreeNotifications.end(),
                               [Id](const auto& h) { return h.first == Id; });
  if (it != FFreeNotifications.end()) FFreeNotifications.erase(it);
}

TComponent* TComponent::Components(int32_t Index) const noexcept {
  if (Index < 0 || Index >= ComponentCount()) return nullptr;
  return FComponents[static_cast<size_t>(Index)];
}

void TComponent::Loaded() { FLoading = false; }

void TComponent::RemoveComponent(TComponent* c) noexcept {
  const auto it = std::find(FComponents.begin(), FComponents.end(), c);
  if (it != FComponents.end()) FComponents.erase(it);
}

// ---- TControl ------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
  // The host is looked up while FParent is still set, because the search climbs through it.
  // Children are only detached here; those this control also owns are deleted afterwards in
  // ~TComponent.
  if (THost* host = Host()) host->ForgetControl(this);
  for (TControl* child : FChildren) child->FParent = nullptr;
  FChildren.clear();
  if (FParent != nullptr) FParent->RemoveChild(this);
}

void TControl::setParent(TControl* Value) {
  if (Value == FParent) return;
  // Climbs from the new parent to the root before anything changes, so a refusal leaves the tree
  // intact. If A holds B, parenting A to B visits B, then A, and throws; a cycle would make every
  // climb to the root endless.
  for (const TControl* p = Value; p != nullptr; p = p->FParent)
    if (p == this) throw EArgumentException("A control cannot be parented to itself or a child of its own");
  if (FParent != nullptr) {
    // Must come before FParent changes: afterwards Host() would search the new tree and the old
    // host would keep its pointer to this control.
    if (THost* host = Host()) host->ForgetControl(this);
    FParent->RemoveChild(this);
  }
  FParent = Value;
  // The end of the list is the front: painted last and hit-tested first.
  if (FParent != nullptr) FParent->FChildren.push_back(this);
  Invalidate();
  if (TWindow* w = FindWindow(this)) w->Perform(CM_PARENTCHANGED, reinterpret_cast<uintptr_t>(Value));
}

TControl* TControl::Children(int32_t Index) const noexcept {
  if (Index < 0 || Index >= ChildrenCount()) return nullptr;
  return FChildren[static_cast<size_t>(Index)];
}

void TControl::BringToFront() {
  if (FParent == nullptr) return;
  auto& list = FParent->FChildren;
  // The search needs no check for a missing entry, because setParent lists the control whenever it
  // sets a parent.
  list.erase(std::find(list.begin(), list.end(), this));
  list.push_back(this);
  Invalidate();
}

// The climb ends at the form, which overrides this. A tree without such a root gives null, and
// Invalidate and Repaint then do nothing.
THost* TControl::Host() const { return FParent != nullptr ? FParent->Host() : nullptr; }

void TControl::RemoveChild(TControl* Child) noexcept {
  const auto it = std::find(FChildren.begin(), FChildren.end(), Child);
  if (it != FChildren.end()) FChildren.erase(it);
}

void TControl::SetBounds(float AX, float AY, float AWidth, float AHeight) {
  AWidth = std::max(AWidth, 0.0f);
  AHeight = std::max(AHeight, 0.0f);
  const bool resized = AWidth != FWidth || AHeight != FHeight;
  TWindow* window = FindWindow(this);
  // Sent before the fields change, so a handler still reads the old bounds.
  if (window != nullptr) window->Perform(WM_WINDOWPOSCHANGING);
  FX = AX;
  FY = AY;
  FWidth = AWidth;
  FHeight = AHeight;
  // The message packs the width into the low 16 bits and the height into the next 16, fractions
  // dropped: 300 by 200 gives 200 * 65536 + 300 = 13107500. The exact sizes are already stored for
  // a handler that needs them.
  if (resized) {
    // A windowed control hears of it as a size message, whose default handling is Resize.
    if (window != nullptr)
      window->Perform(WM_SIZE, 0,
                      (static_cast<int64_t>(AWidth) & 0xFFFF) | ((static_cast<int64_t>(AHeight) & 0xFFFF) << 16));
    else
      Resize();
  }
  Invalidate();
}

TPointF TControl::LocalToAbsolute(TPointF P) const {
  // Adds each offset up to the root, this control's own included: at (10, 5) in a parent at (100,
  // 50) under a root at the origin, (1, 1) becomes (111, 56).
  for (const TControl* c = this; c != nullptr; c = c->FParent) {
    P.X += c->FX;
    P.Y += c->FY;
  }
  return P;
}

TPointF TControl::AbsoluteToLocal(TPointF P) const {
  const TPointF origin = LocalToAbsolute({0, 0});
  return {P.X - origin.X, P.Y - origin.Y};
}

void TControl::setVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  Invalidate();
}

void TControl::setOpacity(float Value) {
  // NaN is caught first because clamp would pass it through, and as NaN never equals itself, each
  // later call would count as a change.
  Value = std::isnan(Value) ? 1.0f : std::clamp(Value, 0.0f, 1.0f);
  if (Value == FOpacity) return;
  FOpacity = Value;
  Invalidate();
}

void TControl::Repaint() {
  if (!FVisible) return;
  if (THost* host = Host()) host->PaintNow();
}

void TControl::Invalidate() {
  if (THost* host = Host()) host->setInvalidated(true);
}

void TControl::Paint(cairo_t* /*cr*/) {}
void TControl::MouseDown(TMouseButton, TShiftState, float, float) {}
void TControl::MouseMove(TShiftState, float, float) {}
void TControl::MouseUp(TMouseButton, TShiftState, float, float) {}
void TControl::MouseWheel(TShiftState, int32_t, bool&) {}

TControl* TControl::ControlAt(float AX, float AY) {
  if (!FVisible) return nullptr;
  const TPointF p = AbsoluteToLocal({AX, AY});
  // Right and bottom edges are excluded, so two controls side by side do not both claim their
  // common edge.
  const bool inside = p.X >= 0 && p.Y >= 0 && p.X < FWidth && p.Y < FHeight;
  if (!inside && ClipChildren) return nullptr;
  // Goes from front to back, the reverse of painting, so the control seen on top wins. Without
  // ClipChildren, a child lying outside these bounds can still be hit.
  for (auto it = FChildren.rbegin(); it != FChildren.rend(); ++it)
    if (TControl* hit = (*it)->ControlAt(AX, AY)) return hit;
  return inside && HitTest ? this : nullptr;
}

void TControl::PaintTree(cairo_t* cr) {
  if (!FVisible) return;
  cairo_save(cr);
  cairo_translate(cr, FX, FY);
  const bool translucent = FOpacity < 1;
  // The whole subtree is drawn into a group and blended once, so overlapping children do not show
  // through one another. Nested values multiply: 0.5 inside 0.5 shows at 0.25.
  if (translucent) cairo_push_group(cr);
  // Runs before the clip is set, so it may draw outside the control's bounds.
  PaintBehind(cr);
  if (ClipChildren) {
    cairo_rectangle(cr, 0, 0, FWidth, FHeight);
    cairo_clip(cr);
  }
  if (TWindow* w = FindWindow(this)) {
    w->ClipToRegion(cr);
    w->Perform(WM_ERASEBKGND, reinterpret_cast<uintptr_t>(cr));
  }
  Paint(cr);
  for (TControl* child : FChildren) child->PaintTree(cr);
  if (translucent) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, FOpacity);
  }
  cairo_restore(cr);
}

// ---- TLayout, TRectangle -------------------------------------------------------------------

TLayout::TLayout(TComponent* AOwner) : TControl(AOwner) { HitTest = false; }

void TLayout::Resize() {
  if (OnResize) OnResize();
}

void TRectangle::setFill(uint32_t Value) {
  if (Value == FFill) return;
  FFill = Value;
  Invalidate();
}

void TRectangle::Paint(cairo_t* cr) {
  // The colour is 0xAARRGGBB, not premultiplied: 0x80FF0000 gives red 1.0 with alpha 128 / 255,
  // about 0.5.
  cairo_set_source_rgba(cr, ((FFill >> 16) & 0xFF) / 255.0, ((FFill >> 8) & 0xFF) / 255.0, (FFill & 0xFF) / 255.0,
                        ((FFill >> 24) & 0xFF) / 255.0);
  cairo_rectangle(cr, 0, 0, Width(), Height());
  cairo_fill(cr);
}

// ---- THost ---------------------------------------------------------------------------------

// The root of a host's tree: it knows its host.
class THost::TForm : public TCustomForm {
public:
  explicit TForm(THost* Host) : TCustomForm(nullptr), FHost(Host) {}
  THost* Host() const override { return FHost; }

private:
  THost* FHost;
};

THost::THost() : FForm(std::make_unique<TForm>(this)) {}

THost::~THost() {
  // Cleared before the form goes, because ~TControl detaches the children first and a detached
  // control can no longer find the host to be forgotten by it.
  FHovered = FCaptured = nullptr;
  FForm.reset();
}

int32_t THost::AddAppEventHandler(TApplicationEventHandler Handler) {
  const int32_t id = FNextHandlerId++;
  FAppHandlers.emplace_back(id, std::move(Handler));
  return id;
}

void THost::RemoveAppEventHandler(int32_t Id) {
  FAppHandlers.erase(std::remove_if(FAppHandlers.begin(), FAppHandlers.end(),
                                    [Id](const auto& h) { return h.first == Id; }),
                     FAppHandlers.end());
}

void THost::ReportAppEvent(TApplicationEvent Event, void* Context) {
  // A handler may unregister itself: walk a copy.
  const auto handlers = FAppHandlers;
  // Because of the copy, a handler removed by an earlier one still gets this event, and one added
  // meanwhile does not.
  for (const auto& h : handlers) h.second(Event, Context);
}

void THost::ForgetControl(const TControl* Control) noexcept {
  if (FHovered == Control) FHovered = nullptr;
  if (FCaptured == Control) FCaptured = nullptr;
}

void THost::PaintTreeOn(cairo_t* cr) {
  ++FPaintCount;
  // Cleared before painting, so an Invalidate made during a Paint still asks for another frame.
  FInvalidated = false;
  FForm->PaintTree(cr);
}

void THost::InjectMouseMove(float X, float Y, TShiftState Shift) {
  FCursorPos = {X, Y};
  TControl* under = FForm->ControlAt(X, Y);
  // While a control holds the capture, hovering is frozen: no enter or leave is reported until a
  // move after the release.
  if (under != FHovered && FCaptured == nullptr) {
    TControl* left = FHovered;
    FHovered = under;
    if (left != nullptr) left->DoMouseLeave();
    if (under != nullptr) under->DoMouseEnter();
  }
  TControl* target = FCaptured != nullptr ? FCaptured : under;
  if (target == nullptr) return;
  // A captured control receives moves from outside its bounds too, so these coordinates may be
  // negative or exceed its size.
  const TPointF p = target->AbsoluteToLocal({X, Y});
  target->MouseMove(Shift, p.X, p.Y);
}

void THost::InjectMouseDown(TMouseButton Button, float X, float Y, TShiftState Shift) {
  // The move comes first so that enter and leave are reported before the press. The target is then
  // looked up again, since those handlers may have changed the tree.
  InjectMouseMove(X, Y, Shift);
  TControl* target = FForm->ControlAt(X, Y);
  if (target == nullptr) return;
  FCaptured = target;
  const TPointF p = target->AbsoluteToLocal({X, Y});
  target->MouseDown(Button, Shift, p.X, p.Y);
}

void THost::InjectMouseUp(TMouseButton Button, float X, float Y, TShiftState Shift) {
  FCursorPos = {X, Y};
  TControl* target = FCaptured != nullptr ? FCaptured : FForm->ControlAt(X, Y);
  // Released before MouseUp is called, so its handler already runs without a capture.
  FCaptured = nullptr;
  if (target == nullptr) return;
  const TPointF p = target->AbsoluteToLocal({X, Y});
  target->MouseUp(Button, Shift, p.X, p.Y);
}

void THost::InjectDblClick(TMouseButton Button, float X, float Y, TShiftState Shift) {
  InjectMouseDown(Button, X, Y, Shift);
  InjectMouseUp(Button, X, Y, Shift);
  InjectMouseDown(Button, X, Y, Shift | ssDouble);
  // The capture is tested because the second press may have hit nothing, or its handler may have
  // made the host forget the control.
  if (FCaptured != nullptr) FCaptured->DblClick();
  InjectMouseUp(Button, X, Y, Shift);
}

bool THost::InjectMouseWheel(float X, float Y, int32_t WheelDelta, TShiftState Shift) {
  FCursorPos = {X, Y};
  const TMessage m = MakeMouseWheelMessage(Shift, WheelDelta, static_cast<int32_t>(std::lround(X)),
                                           static_cast<int32_t>(std::lround(Y)));
  return SendMessage(FForm.get(), m.Msg, m.WParam, m.LParam) != 0;
}

bool THost::RouteMouseWheel(float X, float Y, int32_t WheelDelta, TShiftState Shift) {
  bool handled = false;
  // Offers the wheel to the innermost control, then to each parent in turn, until one sets
  // handled.
  for (TControl* c = FForm->ControlAt(X, Y); c != nullptr && !handled; c = c->Parent())
    c->MouseWheel(Shift, WheelDelta, handled);
  return handled;
}

// ---- THeadlessHost -------------------------------------------------------------------------

THeadlessHost::THeadlessHost(int32_t Width, int32_t Height, float ScreenScale, float PixelsPerInch,
                             int32_t MaxBitmapSide)
    : FWidth(std::max(Width, 1)),
      FHeight(std::max(Height, 1)),
      FScreenScale(ScreenScale),
      FPixelsPerInch(PixelsPerInch),
      FMaxBitmapSide(MaxBitmapSide) {
  Form()->SetBounds(0, 0, static_cast<float>(Width), static_cast<float>(Height));
  Dispatcher().setExceptionHandler([this](std::exception_ptr e) {
    ++FExceptionCount;
    if (OnException) OnException(e);
  });
}

THeadlessHost::~THeadlessHost() {
  // The handler captured this, so it must be taken back before the host is gone.
  Dispatcher().setExceptionHandler({});
  if (FSurface) cairo_surface_destroy(FSurface);
}

cairo_surface_t* THeadlessHost::Surface() const noexcept {
  // Created on first use and kept, so saving before any paint writes a fully transparent image.
  if (!FSurface) FSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, FWidth, FHeight);
  return FSurface;
}

void THeadlessHost::PaintNow() {
  cairo_surface_t* surface = Surface();
  cairo_t* cr = cairo_create(surface);
  // Erases the previous frame; otherwise translucent parts would build up from one paint to the
  // next.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  PaintTreeOn(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

bool THeadlessHost::SaveToPNG(const std::string& FileName) const {
  return cairo_surface_write_to_png(Surface(), FileName.c_str()) == CAIRO_STATUS_SUCCESS;
}

size_t THeadlessHost::Pump() { return Dispatcher().pump(); }

// ---- TUITimer ------------------------------------------------------------------------------

TUITimer::TUITimer(uint32_t Interval, std::function<void()> OnTimer)
    : FInterval(Interval), FOnTimer(std::move(OnTimer)) {
  FId = Dispatcher().addTimer(FInterval, [this] {
    if (FOnTimer) {
      // A handler may replace or clear the handler: run a copy.
      const auto handler = FOnTimer;
      handler();
    }
  }, &FToken);
}

TUITimer::~TUITimer() {
  // The callback holds this, so the timer is removed and the token cancelled before the members
  // die.
  Dispatcher().removeTimer(FId);
  FToken.cancel();
}

void TUITimer::setInterval(uint32_t Value) {
  FInterval = Value;
  Dispatcher().setTimerInterval(FId, Value);
}

void TUITimer::setPaused(bool Value) {
  if (Value == FPaused) return;
  FPaused = Value;
  if (Value)
    Dispatcher().pauseTimer(FId);
  else
    Dispatcher().resumeTimer(FId);
}

}  // namespace ui
}  // namespace orvane
