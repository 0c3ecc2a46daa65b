// The map observer and the deferred message queue.
#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <string>
#include <utility>

#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_observer.h"

namespace orvane {

// =============================================================================================
// TOrvaneObserver

namespace {

// How a map message reaches its observer slot.
struct TObserverRoute {
  uint32_t Code;
  TNotifyEvent TOrvaneObserver::*Slot;
  bool NextTurn;        // queued to the main thread's next turn, else at once
  bool SenderIsWParam;  // the slot receives WParam, else the observer
};

using O = TOrvaneObserver;
// clang-format off
constexpr std::array<TObserverRoute, 51> kObserverRoutes{{
  {3030, &O::OnMapFree,              false, true},
  {3031, &O::OnMapMove,              true,  false},
  {3032, &O::OnMapBounds,            false, false},
  {3033, &O::OnMapResize,            true,  false},
  {3034, &O::OnMapzoom,              true,  false},
  {3035, &O::OnMapTileServer,        false, false},
  {3036, &O::OnMapAddRoute,          false, true},
  {3037, &O::OnMapErrorRoute,        false, true},
  {3038, &O::OnMapChangeRoute,       false, true},
  {3040, &O::OnMapStartMove,         true,  false},
  {3041, &O::OnMapEndMove,           true,  false},
  {3042, &O::OnMapRotation,          true,  false},
  {3043, &O::OnMapMouseMove,         true,  false},
  {3044, &O::OnMapMouseClick,        true,  false},
  {3045, &O::OnMapAnimation,         false, false},
  {3046, &O::OnMapShapeClick,        true,  true},
  {3047, &O::OnMapShapeRightClick,   false, true},
  {3048, &O::OnMapShapeDragStart,    true,  true},
  {3049, &O::OnMapShapeDrag,         true,  true},
  {3050, &O::OnMapShapeDragEnd,      true,  true},
  {3051, &O::OnMapShapeDblClick,     true,  true},
  {3052, &O::OnMapShapeMouseOut,     true,  true},
  {3053, &O::OnMapShapeMouseOver,    true,  true},
  {3054, &O::OnMapShapeMove,         true,  true},
  {3055, &O::OnMapLoad,              false, true},
  {3056, &O::OnMapShapeDescription,  false, true},
  {3057, &O::OnMapShapeHint,         false, true},
  // The shape is being freed: it is delivered while the shape still exists. A delivery on the
  // next turn would hand every observer a freed object.
  {3058, &O::OnMapShapeFree,         false, true},
  {3059, &O::OnMapPaint,             false, true},
  {3060, &O::OnShapesPaint,          false, true},
  {3061, &O::OnMapHiResChange,       false, false},
  {3062, &O::OnMapShapesChange,      true,  false},
  {3063, &O::OnMapActiveChange,      false, false},
  {3064, &O::OnMapShapeProperties,   false, true},
  {3067, &O::OnMapChangeBounds,      true,  false},
  {3068, &O::OnMapShapePathChange,   false, true},
  {3069, &O::OnMapCompletetiles,     true,  false},
  {3072, &O::OnMapShapeMouseDown,    true,  true},
  {3073, &O::OnMapShapeMouseUp,      true,  true},
  {3074, &O::OnMapShapesOSMLoad,     false, true},
  {3075, &O::OnMapMouseDown,         true,  true},
  {3076, &O::OnMapMouseUp,           true,  true},
  {3077, &O::OnMapScreenShoots,      false, true},
  {3078, &O::OnMapfitBounds,         true,  true},
  {3080, &O::OnMapShapeLongClick,    true,  true},
  {3081, &O::OnMapShapeLongPress,    true,  true},
  {3082, &O::OnMapMouseStop,         false, true},
  {3084, &O::OnMapFocus,             false, true},
  {3085, &O::OnMapLoadGraphic,       true,  true},
  {3086, &O::OnMapShapeOverIntent,   true,  true},
  {3087, &O::OnMapTileServerChanged, false, true},
}};
// clang-format on

constexpr bool routesAreSortedAndInRange() {
  for (size_t i = 0; i < kObserverRoutes.size(); ++i) {
    if (kObserverRoutes[i].Code < kFirstObserverCode || kObserverRoutes[i].Code > kLastObserverCode) return false;
    if (i > 0 && kObserverRoutes[i - 1].Code >= kObserverRoutes[i].Code) return false;
  }
  return true;
}
static_assert(routesAreSortedAndInRange(), "observer routes must be sorted by code");

const TObserverRoute* findRoute(uint32_t code) {
  if (code < kFirstObserverCode || code > kLastObserverCode) return nullptr;
  const auto it = std::lower_bound(kObserverRoutes.begin(), kObserverRoutes.end(), code,
                                   [](const TObserverRoute& r, uint32_t c) { return r.Code < c; });
  return (it != kObserverRoutes.end() && it->Code == code) ? &*it : nullptr;
}

}  // namespace

// A delivery queued to the next turn. Dropped is guarded by the observer's FPendingLock.
struct TOrvaneObserver::TPendingDelivery {
  explicit TPendingDelivery(const TObject* wparam) : WParam(wparam) {}
  const TObject* WParam;
  bool Dropped = false;
};

TOrvaneObserver::TOrvaneObserver() : FToken(std::make_unique<TDispatchToken>()) {}

TOrvaneObserver::~TOrvaneObserver() {
  std::unique_ptr<TDispatchToken> token;
  {
    std::lock_guard<std::mutex> lock(FPendingLock);
    for (auto& weak : FPending)
      if (auto pending = weak.lock()) pending->Dropped = true;
    FPending.clear();
    token = std::move(FToken);
  }
  // Destroying the token cancels what it still has queued.
  token.reset();
}

void TOrvaneObserver::Send(uint32_t msg, TObject* WParam) {
  const TObserverRoute* route = findRoute(msg);
  if (!route) return;
  if (msg == kMsgMapFree) {
    FMapFree.store(true, std::memory_order_release);
    CancelPending();
  } else if (msg == kMsgShapeFree) {
    CancelPending(WParam);
  }
  TObject* sender = route->SenderIsWParam ? WParam : this;
  if (route->NextTurn) {
    if (this->*(route->Slot)) Queue(route->Slot, sender, WParam);
    return;
  }
  // A copy: the slot may clear itself or free this observer while it runs.
  const TNotifyEvent slot = this->*(route->Slot);
  if (slot) slot(sender);
}

void TOrvaneObserver::Queue(TSlot slot, TObject* sender, TObject* WParam) {
  auto pending = std::make_shared<TPendingDelivery>(WParam);
  std::lock_guard<std::mutex> lock(FPendingLock);
  if (!FToken) return;  // being destroyed
  if (FPending.size() >= FPendingCompactAt) {
    std::erase_if(FPending, [](const std::weak_ptr<TPendingDelivery>& w) { return w.expired(); });
    FPendingCompactAt = std::max<size_t>(16, FPending.size() * 2);
  }
  FPending.push_back(pending);
  // Under the lock, so that CancelPending cannot swap the token between reading and posting.
  // The call runs only while the token lives, that is while this observer does.
  Dispatcher().postNextTurn([this, pending, slot, sender] { Deliver(pending, slot, sender); }, FToken.get());
}

void TOrvaneObserver::Deliver(const std::shared_ptr<TPendingDelivery>& pending, TSlot slot, TObject* sender) {
  {
    std::lock_guard<std::mutex> lock(FPendingLock);
    if (pending->Dropped) return;
    pending->Dropped = true;  // delivered: a later CancelPending has nothing to drop
  }
  // A copy: the slot may clear itself or free this observer while it runs. Nothing of the
  // observer is touched after the call.
  const TNotifyEvent event = this->*slot;
  if (event) event(sender);
}

void TOrvaneObserver::CancelPending() {
  std::unique_ptr<TDispatchToken> old;
  {
    std::lock_guard<std::mutex> lock(FPendingLock);
    if (!FToken) return;
    for (auto& weak : FPending)
      if (auto pending = weak.lock()) pending->Dropped = true;
    FPending.clear();
    FPendingCompactAt = 16;
    old = std::exchange(FToken, std::make_unique<TDispatchToken>());
  }
  // Cancelled outside the lock: from a worker, cancelling waits for a running delivery, which
  // takes the lock.
  old.reset();
}

void TOrvaneObserver::CancelPending(const TObject* WParam) {
  std::lock_guard<std::mutex> lock(FPendingLock);
  for (auto& weak : FPending) {
    auto pending = weak.lock();
    if (pending && pending->WParam == WParam) pending->Dropped = true;
  }
}

// =============================================================================================
// TLwNotify

namespace {

struct TNotifyRoute {
  uint32_t Code;
  TNotifyEvent TLwNotify::*Event;
  bool SenderIsWParam;  // the event receives WParam, else the queue
};

using N = TLwNotify;
constexpr std::array<TNotifyRoute, 14> kNotifyRoutes{{
    {3024, &N::OnRepaint, false},
    {3025, &N::OnBounds, false},
    {3026, &N::OnHidehint, false},
    {3027, &N::OnLoad, true},
    {3028, &N::OnDirection, false},
    {3029, &N::OnFitBounds, true},
    {3058, &N::OnReload, false},
    {3061, &N::OnCenter, false},
    {3062, &N::OnLocationChange, false},
    {3065, &N::OnPanTo, true},
    {3070, &N::OnShowAll, true},
    {3071, &N::OnShowHint, true},
    {3079, &N::OnSetRotation, true},
    {3083, &N::OnFocus, true},
}};

const TNotifyRoute* findNotifyRoute(uint32_t code) {
  for (const auto& route : kNotifyRoutes)
    if (route.Code == code) return &route;
  return nullptr;
}

std::string codeKey(uint32_t code) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, code);
  return std::string(buf, res.ptr);
}

// Hands an exception to the dispatcher's exception handler: it is rethrown by a call on the
// next turn, which the dispatcher catches at its boundary.
void handToDispatcher(std::exception_ptr e) {
  Dispatcher().postNextTurn([e] { std::rethrow_exception(e); });
}

struct TCounterGuard {
  explicit TCounterGuard(std::atomic<int>& c) : Counter(c) { ++Counter; }
  ~TCounterGuard() { --Counter; }
  TCounterGuard(const TCounterGuard&) = delete;
  TCounterGuard& operator=(const TCounterGuard&) = delete;
  std::atomic<int>& Counter;
};

}  // namespace

TLwNotify::TLwNotify() = default;

TLwNotify::~TLwNotify() {
  FToken.cancel();
  TLwNotify::Clear();
}

void TLwNotify::Repaint() {
  if (FInNotifyMessage.load() > 0) {
    // Posted from inside OnRepaint: carried out once this one has returned.
    Dispatcher().postNextTurn([this] { Repaint(); }, &FToken);
    return;
  }
  const TNotifyEvent event = OnRepaint;
  if (!event) return;
  TCounterGuard inNotify(FInNotifyMessage);
  event(this);
}

void TLwNotify::NotifyMessage(uint32_t MsgConst, TObject* WParam, TObject* LParam) {
  if (MsgConst == kDeferredRepaint) {
    if (Dispatcher().isMainThread())
      Repaint();
    else
      Dispatcher().post([this] { Repaint(); }, &FToken);
    return;
  }
  const std::string key = codeKey(MsgConst);
#if LW_VCL
  // A window message is posted for every message: none is merged with a pending one.
  const bool windowed = static_cast<bool>(OnPost);
#else
  constexpr bool windowed = false;
#endif
  {
    TLockGuard lock(FLock);
    if (MsgConst != kDeferredLoad && !windowed) {
      for (int i = 0; i < Count(); ++i) {
        if (Get(i) != key) continue;
        const auto* pending = dynamic_cast<const TlwNotifyMessage*>(Objects(i));
        // An aborted message no longer stands for its code: it is freed unfired.
        if (pending && !pending->Abort) return;
      }
    }
    auto message = std::make_unique<TlwNotifyMessage>();
    message->msg = MsgConst;
    message->WParam = WParam;
    message->LParam = LParam;
    AddObject(key, message.get());
    message.release();
    if (WParam != nullptr) ++FParams[WParam];
  }
#if LW_VCL
  if (windowed) {
    OnPost(MsgConst, WParam);
    return;
  }
#endif
  if (OnQueued) OnQueued();
}

int TLwNotify::PendingCount() {
  TLockGuard lock(FLock);
  return Count();
}

void TLwNotify::forgetParam(const TObject* WParam) {
  if (WParam == nullptr) return;
  const auto it = FParams.find(WParam);
  if (it != FParams.end() && --it->second <= 0) FParams.erase(it);
}

void TLwNotify::AbortFor(const TObject* WParam) {
  TLockGuard lock(FLock);
  if (WParam == nullptr || !FParams.contains(WParam)) return;
  for (int i = 0; i < Count(); ++i)
    if (auto* message = dynamic_cast<TlwNotifyMessage*>(Objects(i)); message && message->WParam == WParam)
      message->Abort = true;
}

void TLwNotify::PumpMessage() {
  if (FInNotifyMessage.load() > 0) return;
  // The queue owns the object of each line, whatever it is.
  std::unique_ptr<TObject> owned;
  {
    TLockGuard lock(FLock);
    if (Count() == 0) return;
    owned.reset(Objects(0));
    TStringList::Delete(0);
    if (const auto* queued = dynamic_cast<const TlwNotifyMessage*>(owned.get())) forgetParam(queued->WParam);
  }
  const auto* message = dynamic_cast<const TlwNotifyMessage*>(owned.get());
  if (!message || message->Abort) return;
  const TNotifyRoute* route = findNotifyRoute(message->msg);
  if (!route) return;
  const TNotifyEvent event = this->*(route->Event);
  if (!event) return;
  try {
    event(route->SenderIsWParam ? message->WParam : this);
  } catch (...) {
    handToDispatcher(std::current_exception());
  }
}

#if LW_VCL
bool TLwNotify::Deliver(uint32_t Code, const TObject* WParam) {
  std::unique_ptr<TObject> owned;
  {
    TLockGuard lock(FLock);
    for (int i = 0; i < Count() && !owned; ++i) {
      const auto* message = dynamic_cast<const TlwNotifyMessage*>(Objects(i));
      if (message == nullptr || message->msg != Code || message->WParam != WParam) continue;
      owned.reset(Objects(i));
      TStringList::Delete(i);
      forgetParam(message->WParam);
    }
  }
  if (!owned) return false;
  const auto* message = static_cast<const TlwNotifyMessage*>(owned.get());
  if (message->Abort) return true;
  const TNotifyRoute* route = findNotifyRoute(message->msg);
  const TNotifyEvent event = route != nullptr ? this->*(route->Event) : TNotifyEvent{};
  if (!event) return true;
  try {
    event(route->SenderIsWParam ? message->WParam : this);
  } catch (...) {
    handToDispatcher(std::current_exception());
  }
  return true;
}
#endif

void TLwNotify::Remove(const TObject* WParam) {
  TLockGuard lock(FLock);
  for (int i = 0; i < Count(); ++i) {
    auto* message = dynamic_cast<TlwNotifyMessage*>(Objects(i));
    if (message && message->WParam == WParam) {
      message->Abort = true;
      return;
    }
  }
}

void TLwNotify::Clear() {
  std::vector<TObject*> messages;
  {
    TLockGuard lock(FLock);
    messages.reserve(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i) messages.push_back(Objects(i));
    TStringList::Clear();
    FParams.clear();
  }
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) delete *it;
}

}  // namespace orvane
