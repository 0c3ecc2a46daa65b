// Map observer and deferred message queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/ulwMapUtil_messages.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwStringList.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// A notify event: the handler receives the sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// ---- Map observer ------------------------------------------------------------------------------
// An event sink through which layers, overlays, companion controls and services follow a map.
// The map calls Send on each observer whose zoom range (MinZoom <= zoom <= MaxZoom) holds its
// current zoom, from the most recently attached observer to the first; Send itself tests
// neither the zoom range nor MapFree. Codes without a slot do nothing.
//
// Delivery. A message delivered at once runs its slot (when assigned) in the calling thread
// before Send returns; an exception from the slot reaches the caller. A message delivered on the
// next turn looks at its slot when Send is called: unassigned, nothing happens; assigned, a call
// is queued for the main thread's next turn (also when Send runs on the main thread, in the order
// of sending), which runs the slot as it then stands (cleared by then: nothing). An exception
// from a queued slot goes to the dispatcher's exception handler.
//
// Lifetime. Queued deliveries carry the observer's dispatch token: CancelPending() (called by the
// map when it detaches the observer) and the destructor drop them, so a detached or freed
// observer is never reached. A slot may detach or free its own observer, or another one, while it
// runs. Message 3030 (the map is being freed) sets MapFree and drops what the observer still has
// queued before its slot runs, since those deliveries refer to a map that is going away. Message
// 3058 (a shape is being freed) is delivered at once, while the shape still exists, and drops the
// queued deliveries whose parameter is that shape. Objects passed with queued deliveries must
// otherwise outlive the next turn.
//
// Threads. Send may run in any thread. Slots are assigned before the observer is attached (and
// changed on the main thread only while no worker sends to it).
class TOrvaneObserver : public TObject {
public:
  // Every slot unassigned, MapFree false, MaxZoom 23, MinZoom 0.
  TOrvaneObserver();
  ~TOrvaneObserver() override;
  TOrvaneObserver(const TOrvaneObserver&) = delete;
  TOrvaneObserver& operator=(const TOrvaneObserver&) = delete;

  // Delivers map message msg with its parameter WParam to this observer.
  void Send(uint32_t msg, TObject* WParam);

  // Drops every delivery this observer still has queued. Later messages are queued again.
  void CancelPending();
  // Drops the queued deliveries whose parameter is WParam.
  void CancelPending(const TObject* WParam);

  // Set when the map announced that it is being freed (3030).
  bool MapFree() const noexcept { return FMapFree.load(std::memory_order_acquire); }
  // The zoom range in which the map calls this observer, both ends included.
  uint8_t MaxZoom() const noexcept { return FMaxZoom.load(std::memory_order_relaxed); }
  void setMaxZoom(uint8_t Value) noexcept { FMaxZoom.store(Value, std::memory_order_relaxed); }
  uint8_t MinZoom() const noexcept { return FMinZoom.load(std::memory_order_relaxed); }
  void setMinZoom(uint8_t Value) noexcept { FMinZoom.store(Value, std::memory_order_relaxed); }

  // One slot per map message (the message of each is in Send's table).
  TNotifyEvent OnMapFree;
  TNotifyEvent OnMapTileServer;
  TNotifyEvent OnMapResize;
  TNotifyEvent OnMapStartMove;
  TNotifyEvent OnMapEndMove;
  TNotifyEvent OnMapMove;
  TNotifyEvent OnMapCompletetiles;
  TNotifyEvent OnMapMouseMove;
  TNotifyEvent OnMapMouseDown;
  TNotifyEvent OnMapMouseUp;
  TNotifyEvent OnMapMouseClick;
  TNotifyEvent OnMapBounds;
  TNotifyEvent OnMapChangeBounds;
  TNotifyEvent OnMapAddRoute;
  TNotifyEvent OnMapErrorRoute;
  TNotifyEvent OnMapChangeRoute;
  TNotifyEvent OnMapRotation;
  TNotifyEvent OnMapAnimation;
  TNotifyEvent OnMapShapeDragStart;
  TNotifyEvent OnMapShapeDrag;
  TNotifyEvent OnMapShapeDragEnd;
  TNotifyEvent OnMapShapeMove;
  TNotifyEvent OnMapShapeDescription;
  TNotifyEvent OnMapShapeProperties;
  TNotifyEvent OnMapShapeHint;
  TNotifyEvent OnMapShapeClick;
  TNotifyEvent OnMapShapeOverIntent;
  TNotifyEvent OnMapShapeLongClick;
  TNotifyEvent OnMapShapeLongPress;
  TNotifyEvent OnMapShapeDblClick;
  TNotifyEvent OnMapShapeRightClick;
  TNotifyEvent OnMapShapeFree;
  TNotifyEvent OnMapShapePathChange;
  TNotifyEvent OnMapShapeMouseOut;
  TNotifyEvent OnMapShapeMouseOver;
  TNotifyEvent OnMapShapeMouseDown;
  TNotifyEvent OnMapShapeMouseUp;
  TNotifyEvent OnMapLoad;
  TNotifyEvent OnShapesPaint;
  TNotifyEvent OnMapActiveChange;
  TNotifyEvent OnMapHiResChange;
  TNotifyEvent OnMapPaint;
  TNotifyEvent OnMapzoom;
  TNotifyEvent OnMapShapesChange;
  TNotifyEvent OnMapShapesOSMLoad;
  TNotifyEvent OnMapScreenShoots;
  TNotifyEvent OnMapfitBounds;
  TNotifyEvent OnMapMouseStop;
  TNotifyEvent OnMapFocus;
  TNotifyEvent OnMapLoadGraphic;
  TNotifyEvent OnMapTileServerChanged;

private:
  struct TPendingDelivery;
  using TSlot = TNotifyEvent TOrvaneObserver::*;

  void Queue(TSlot slot, TObject* sender, TObject* WParam);
  void Deliver(const std::shared_ptr<TPendingDelivery>& pending, TSlot slot, TObject* sender);

  std::atomic<bool> FMapFree{false};
  std::atomic<uint8_t> FMaxZoom{23};
  std::atomic<uint8_t> FMinZoom{0};
  // Guards the token and the list of queued deliveries. Never held while a slot runs.
  std::mutex FPendingLock;
  // Deliveries queued and not yet run or dropped (an entry expires once its call is gone).
  std::vector<std::weak_ptr<TPendingDelivery>> FPending;
  size_t FPendingCompactAt = 16;
  // The token of the queued deliveries; replaced by a fresh one when they are dropped.
  std::unique_ptr<TDispatchToken> FToken;
};

// ---- Deferred message queue ----------------------------------------------------------------
// One pending message of TLwNotify. The queue owns the message, not WParam or LParam.
class TlwNotifyMessage : public TObject {
public:
  uint32_t msg = 0;
  bool Abort = false;
  TObject* WParam = nullptr;
  TObject* LParam = nullptr;
};

// The deferred message queue of a map control (FMX build). Each line is the decimal text of a
// message code and its object the TlwNotifyMessage. Shapes, groups, loaders and the control post
// with NotifyMessage; the control pumps one message per animation tick with PumpMessage, which
// fires the event of the oldest message:
//   3024 OnRepaint (carried out by NotifyMessage, never queued)  3025 OnBounds  3026 OnHidehint
//   3027 OnLoad (WParam; queued every time)  3028 OnDirection  3029 OnFitBounds (WParam)
//   3058 OnReload  3061 OnCenter  3062 OnLocationChange  3065 OnPanTo (WParam)
//   3070 OnShowAll (WParam)  3071 OnShowHint (WParam)  3079 OnSetRotation (WParam)
//   3083 OnFocus (WParam)
// The sender is the queue unless marked WParam. Other codes are queued and freed unfired.
// A code already pending (and not aborted) is not queued again: the pending message keeps its
// parameters and its place.
//
// Threads. Any thread may post; PumpMessage, Remove and Clear run on the main thread, and events
// fire there only. A 3024 posted by a worker is carried out on the main thread (queued to it).
// Nothing posted is lost: a post made while an event of the queue runs is queued as usual, and a
// 3024 posted from inside OnRepaint is carried out on the next turn. The inherited list members
// read and change the lines without the queue's lock: use them on the main thread only while no
// worker posts.
//
// Exceptions. One raised by OnRepaint inside NotifyMessage on the main thread reaches the caller.
// One raised by an event that PumpMessage fires does not leave PumpMessage (the message is freed
// all the same); it is handed to the dispatcher's exception handler on the next turn.
class TLwNotify : public TStringList {
public:
  // Empty, unsorted, all events unassigned.
  TLwNotify();
  // Frees the pending messages and drops repaints still queued to the main thread.
  ~TLwNotify() override;

  void NotifyMessage(uint32_t MsgConst, TObject* WParam, TObject* LParam);
  // Fires and frees the oldest pending message. Nothing when the queue is empty or when called
  // from inside OnRepaint while NotifyMessage carries out a 3024.
  void PumpMessage();
  // Marks the oldest pending message whose WParam is the given object as aborted: pumping frees
  // it without firing. Only that one message is marked.
  void Remove(const TObject* WParam);
  // Frees every pending message, from the last to the first, and empties the list.
  void Clear() override;
  // Marks every pending message whose WParam is the given object as aborted (an object about to
  // be freed). Costs nothing when no pending message names it.
  void AbortFor(const TObject* WParam);
  // Messages waiting to be pumped. Any thread.
  int PendingCount();

  TNotifyEvent OnLocationChange;
  TNotifyEvent OnPanTo;
  TNotifyEvent OnCenter;
  TNotifyEvent OnShowHint;
  TNotifyEvent OnFitBounds;
  TNotifyEvent OnRepaint;
  TNotifyEvent OnBounds;
  TNotifyEvent OnHidehint;
  TNotifyEvent OnLoad;
  TNotifyEvent OnDirection;
  TNotifyEvent OnReload;
  TNotifyEvent OnShowAll;
  TNotifyEvent OnSetRotation;
  TNotifyEvent OnFocus;
  // Called on the posting thread after a message was queued (its pump may be asleep).
  std::function<void()> OnQueued;

#if LW_VCL
  // The VCL build carries the messages as window messages of the control. With OnPost set,
  // NotifyMessage records every message (3024 aside), a code already pending included, and hands
  // its code and WParam to OnPost on the posting thread; the control's window procedure carries
  // it out with Deliver when the window message arrives. AbortFor and Remove mark recorded
  // messages as they mark queued ones, so a message naming a freed object is never fired.
  std::function<void(uint32_t Code, TObject* WParam)> OnPost;
  // Takes the oldest recorded message of that code and WParam and fires its event unless it was
  // aborted. Main thread. False when no such message is recorded (nothing fires).
  bool Deliver(uint32_t Code, const TObject* WParam);
#endif

private:
  // Fires OnRepaint on the main thread, or queues it to the next turn when OnRepaint is running.
  void Repaint();

  TCriticalSection FLock;
  // How many pending messages name each WParam (under FLock).
  std::unordered_map<const TObject*, int> FParams;
  void forgetParam(const TObject* WParam);
  // Set (main thread) while NotifyMessage carries out a 3024, that is while OnRepaint runs.
  std::atomic<int> FInNotifyMessage{0};
  // Repaints queued to the main thread.
  TDispatchToken FToken;
};

}  // namespace orvane
ORVANE_PUBLIC_END
