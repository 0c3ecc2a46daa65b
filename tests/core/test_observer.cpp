// The map observer (routing of the map messages to its slots, at once or on the main thread's
// next turn, and its lifetime against queued deliveries) and the deferred message queue
// (merging, pumping, aborting, re-entrant and worker posts).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwDispatcher.h"

namespace orvane {
namespace {

// A message parameter that slots read through, so a freed one shows up under the sanitizer.
struct Param : TObject {
  explicit Param(int v) : value(v) {}
  // Recorders expect this to be zero or more, so every Param in these tests is given a
  // non-negative value.
  int value;
};

// One recorded slot or event run. The defaulted equality compares the sender by address, so a log
// comparison proves which object was passed, and an entry can still be compared after its sender
// is gone.
struct Call {
  std::string slot;
  TObject* sender;
  bool operator==(const Call&) const = default;
};

// The map's side of the observers, as the control walks them: only while active, from the most
// recently attached observer to the first, only observers whose zoom range holds the zoom, and
// never one that an earlier slot of the same walk detached.
class FakeMap : public TObject {
public:
  // Attaching twice keeps the observer's first place, so no observer is called twice in one walk.
  void Attach(TOrvaneObserver* o) {
    if (std::find(observers.begin(), observers.end(), o) == observers.end()) observers.push_back(o);
  }
  // The observer must still be alive here. Leaving the list stops new messages, and CancelPending
  // drops what was already queued; without that second step a detached observer would still be
  // reached on the next turn.
  void Detach(TOrvaneObserver* o) {
    std::erase(observers, o);
    o->CancelPending();
  }
  void Notify(uint32_t msg, TObject* obj) {
    if (!active) return;
    // The walk runs over a copy because a slot may call Detach, which erases from the live list
    // and would invalidate iterators into it.
    const std::vector<TOrvaneObserver*> walk = observers;
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
      TOrvaneObserver* o = *it;
      // This looks the address up in the live list without reading through it. It has to come
      // before MinZoom and MaxZoom, since an earlier slot may have detached and deleted the
      // observer that the copy still names.
      if (std::find(observers.begin(), observers.end(), o) == observers.end()) continue;
      // Both ends of the range count: an observer limited to 10..23 is called at zoom 10 and
      // skipped at 9. A skipped observer gets no Send at all, so nothing is queued for it either.
      if (o->MinZoom() <= zoom && zoom <= o->MaxZoom()) o->Send(msg, obj);
    }
  }

  // Raw pointers the map does not own. An observer destroyed without Detach leaves its address
  // here, so a test that does this must not call Notify afterwards.
  std::vector<TOrvaneObserver*> observers;
  // The starting zoom lies inside an observer's default range of 0 to 23, so tests that leave both
  // alone reach every attached observer.
  uint8_t zoom = 12;
  bool active = true;
};

using Slot = TNotifyEvent TOrvaneObserver::*;
// Pairs a slot's text name with its member pointer, so one loop can assign all slots and the
// expected table can refer to them by name.
struct NamedSlot {
  const char* name;
  Slot slot;
};

// The observer's 51 slots.
const std::vector<NamedSlot>& AllSlots() {
  using O = TOrvaneObserver;
  static const std::vector<NamedSlot> slots{
      {"OnMapFree", &O::OnMapFree}, {"OnMapTileServer", &O::OnMapTileServer},
      {"OnMapResize", &O::OnMapResize}, {"OnMapStartMove", &O::OnMapStartMove},
      {"OnMapEndMove", &O::OnMapEndMove}, {"OnMapMove", &O::OnMapMove},
      {"OnMapCompletetiles", &O::OnMapCompletetiles}, {"OnMapMouseMove", &O::OnMapMouseMove},
      {"OnMapMouseDown", &O::OnMapMouseDown}, {"OnMapMouseUp", &O::OnMapMouseUp},
      {"OnMapMouseClick", &O::OnMapMouseClick}, {"OnMapBounds", &O::OnMapBounds},
      {"OnMapChangeBounds", &O::OnMapChangeBounds}, {"OnMapAddRoute", &O::OnMapAddRoute},
      {"OnMapErrorRoute", &O::OnMapErrorRoute}, {"OnMapChangeRoute", &O::OnMapChangeRoute},
      {"OnMapRotation", &O::OnMapRotation}, {"OnMapAnimation", &O::OnMapAnimation},
      {"OnMapShapeDragStart", &O::OnMapShapeDragStart}, {"OnMapShapeDrag", &O::OnMapShapeDrag},
      {"OnMapShapeDragEnd", &O::OnMapShapeDragEnd}, {"OnMapShapeMove", &O::OnMapShapeMove},
      {"OnMapShapeDescription", &O::OnMapShapeDescription},
      {"OnMapShapeProperties", &O::OnMapShapeProperties}, {"OnMapShapeHint", &O::OnMapShapeHint},
      {"OnMapShapeClick", &O::OnMapShapeClick}, {"OnMapShapeOverIntent", &O::OnMapShapeOverIntent},
      {"OnMapShapeLongClick", &O::OnMapShapeLongClick}, {"OnMapShapeLongPress", &O::OnMapShapeLongPress},
      {"OnMapShapeDblClick", &O::OnMapShapeDblClick}, {"OnMapShapeRightClick", &O::OnMapShapeRightClick},
      {"OnMapShapeFree", &O::OnMapShapeFree}, {"OnMapShapePathChange", &O::OnMapShapePathChange},
      {"OnMapShapeMouseOut", &O::OnMapShapeMouseOut}, {"OnMapShapeMouseOver", &O::OnMapShapeMouseOver},
      {"OnMapShapeMouseDown", &O::OnMapShapeMouseDown}, {"OnMapShapeMouseUp", &O::OnMapShapeMouseUp},
      {"OnMapLoad", &O::OnMapLoad}, {"OnShapesPaint", &O::OnShapesPaint},
      {"OnMapActiveChange", &O::OnMapActiveChange}, {"OnMapHiResChange", &O::OnMapHiResChange},
      {"OnMapPaint", &O::OnMapPaint}, {"OnMapzoom", &O::OnMapzoom},
      {"OnMapShapesChange", &O::OnMapShapesChange}, {"OnMapShapesOSMLoad", &O::OnMapShapesOSMLoad},
      {"OnMapScreenShoots", &O::OnMapScreenShoots}, {"OnMapfitBounds", &O::OnMapfitBounds},
      {"OnMapMouseStop", &O::OnMapMouseStop}, {"OnMapFocus", &O::OnMapFocus},
      {"OnMapLoadGraphic", &O::OnMapLoadGraphic}, {"OnMapTileServerChanged", &O::OnMapTileServerChanged},
  };
  return slots;
}

// Assigns every slot of o to a recorder that logs the slot's name and the sender and reads the
// sender when it is a Param.
void RecordAll(TOrvaneObserver& o, std::vector<Call>& log) {
  for (const auto& s : AllSlots()) {
    // The name is copied into the closure, while the log is captured by reference and must
    // therefore still exist whenever a recorder runs, including a later pump.
    const std::string name = s.name;
    o.*(s.slot) = [&log, name](TObject* sender) {
      // The cast gives null for a null sender or one that is not a Param, such as the observer
      // itself; those are logged without being read.
      if (auto* p = dynamic_cast<Param*>(sender)) {
        EXPECT_GE(p->value, 0);
      }
      log.push_back({name, sender});
    };
  }
}

// Both test groups share this fixture. The dispatcher outlives a single test, and tests queue
// calls and install handlers that capture their locals, so it is reset before and after each one.
// TearDown runs once the test body's locals are already destroyed.
class ObserverTest : public ::testing::Test {
protected:
  void SetUp() override { Dispatcher().reset(); }
  void TearDown() override { Dispatcher().reset(); }
  // Stands for the main thread's next turn: whatever was queued up to now is delivered from inside
  // this call, on the calling thread.
  static void pump() { Dispatcher().pump(); }
};

// Each row sends one code to a fresh observer whose slots all record, so a message that lands in a
// wrong slot, or in two, shows up in the log as well as one that is missing.
TEST_F(ObserverTest, EachCodeReachesItsSlotAtOnceOrOnTheNextTurnWithItsSender) {
  enum Delivery { AtOnce, NextTurn };
  enum Sender { TheObserver, TheParam };
  struct Row {
    uint32_t code;
    const char* slot;
    Delivery delivery;
    Sender sender;
  };
  const std::vector<Row> rows{
      {3030, "OnMapFree", AtOnce, TheParam},
      {3031, "OnMapMove", NextTurn, TheObserver},
      {3032, "OnMapBounds", AtOnce, TheObserver},
      {3033, "OnMapResize", NextTurn, TheObserver},
      {3034, "OnMapzoom", NextTurn, TheObserver},
      {3035, "OnMapTileServer", AtOnce, TheObserver},
      {3036, "OnMapAddRoute", AtOnce, TheParam},
      {3037, "OnMapErrorRoute", AtOnce, TheParam},
      {3038, "OnMapChangeRoute", AtOnce, TheParam},
      {3040, "OnMapStartMove", NextTurn, TheObserver},
      {3041, "OnMapEndMove", NextTurn, TheObserver},
      {3042, "OnMapRotation", NextTurn, TheObserver},
      {3043, "OnMapMouseMove", NextTurn, TheObserver},
      {3044, "OnMapMouseClick", NextTurn, TheObserver},
      {3045, "OnMapAnimation", AtOnce, TheObserver},
      {3046, "OnMapShapeClick", NextTurn, TheParam},
      {3047, "OnMapShapeRightClick", AtOnce, TheParam},
      {3048, "OnMapShapeDragStart", NextTurn, TheParam},
      {3049, "OnMapShapeDrag", NextTurn, TheParam},
      {3050, "OnMapShapeDragEnd", NextTurn, TheParam},
      {3051, "OnMapShapeDblClick", NextTurn, TheParam},
      {3052, "OnMapShapeMouseOut", NextTurn, TheParam},
      {3053, "OnMapShapeMouseOver", NextTurn, TheParam},
      {3054, "OnMapShapeMove", NextTurn, TheParam},
      {3055, "OnMapLoad", AtOnce, TheParam},
      {3056, "OnMapShapeDescription", AtOnce, TheParam},
      {3057, "OnMapShapeHint", AtOnce, TheParam},
      // The shape is being freed: delivered while it still exists.
      {3058, "OnMapShapeFree", AtOnce, TheParam},
      {3059, "OnMapPaint", AtOnce, TheParam},
      {3060, "OnShapesPaint", AtOnce, TheParam},
      {3061, "OnMapHiResChange", AtOnce, TheObserver},
      {3062, "OnMapShapesChange", NextTurn, TheObserver},
      {3063, "OnMapActiveChange", AtOnce, TheObserver},
      {3064, "OnMapShapeProperties", AtOnce, TheParam},
      {3067, "OnMapChangeBounds", NextTurn, TheObserver},
      {3068, "OnMapShapePathChange", AtOnce, TheParam},
      {3069, "OnMapCompletetiles", NextTurn, TheObserver},
      {3072, "OnMapShapeMouseDown", NextTurn, TheParam},
      {3073, "OnMapShapeMouseUp", NextTurn, TheParam},
      {3074, "OnMapShapesOSMLoad", AtOnce, TheParam},
      {3075, "OnMapMouseDown", NextTurn, TheParam},
      {3076, "OnMapMouseUp", NextTurn, TheParam},
      {3077, "OnMapScreenShoots", AtOnce, TheParam},
      {3078, "OnMapfitBounds", NextTurn, TheParam},
      {3080, "OnMapShapeLongClick", NextTurn, TheParam},
      {3081, "OnMapShapeLongPress", NextTurn, TheParam},
      {3082, "OnMapMouseStop", AtOnce, TheParam},
      {3084, "OnMapFocus", AtOnce, TheParam},
      {3085, "OnMapLoadGraphic", NextTurn, TheParam},
      {3086, "OnMapShapeOverIntent", NextTurn, TheParam},
      {3087, "OnMapTileServerChanged", AtOnce, TheParam},
  };
  // Every slot is reached by exactly one code.
  ASSERT_EQ(AllSlots().size(), 51u);
  // Equal sizes plus exactly one row per slot make the table one to one. With the count check
  // alone, a row naming a slot that does not exist would go unnoticed.
  ASSERT_EQ(rows.size(), AllSlots().size());
  for (const auto& s : AllSlots())
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const Row& r) { return r.slot == std::string(s.name); }), 1)
        << s.name;

  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    // A new observer for each row keeps them independent: 3030 sets MapFree, which would otherwise
    // carry over into the rows that expect it to be false.
    TOrvaneObserver observer;
    std::vector<Call> log;
    RecordAll(observer, log);
    Param param(7);
    // The two arms are pointers to unrelated classes, so one is cast to the common base TObject to
    // give the conditional a single type.
    const Call expected{row.slot, row.sender == TheParam ? static_cast<TObject*>(&param) : &observer};

    observer.Send(row.code, &param);
    if (row.delivery == AtOnce) {
      EXPECT_EQ(log, std::vector<Call>{expected});
    } else {
      EXPECT_TRUE(log.empty()) << "queued even on the main thread";
      pump();
      EXPECT_EQ(log, std::vector<Call>{expected});
    }
    // A further turn must add nothing: an at-once message must not be queued as well, and a queued
    // one must not run twice.
    pump();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(observer.MapFree(), row.code == 3030);
  }

  // Codes without a slot do nothing, now or later.
  TOrvaneObserver observer;
  std::vector<Call> log;
  RecordAll(observer, log);
  Param param(1);
  // The codes cover both ends of the 32-bit range, the neighbours of the table (3029 below 3030,
  // 3088 above 3087) and the numbers it skips in between. Several of them, such as 3029, 3065 and
  // 3083, do fire events of TLwNotify, but an observer has to ignore them.
  for (uint32_t code : {0u, 3024u, 3029u, 3039u, 3065u, 3066u, 3070u, 3071u, 3079u, 3083u, 3088u, 3099u, 0xFFFFFFFFu})
    observer.Send(code, &param);
  pump();
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(observer.MapFree());
}

TEST_F(ObserverTest, MapFreeIsSetBeforeItsSlotRuns) {
  TOrvaneObserver observer;
  bool seen = false;
  observer.OnMapFree = [&](TObject*) { seen = observer.MapFree(); };
  // 3030 is delivered at once, so the slot has run by the time Send returns and the flag it saw
  // can be checked without pumping.
  observer.Send(3030, nullptr);
  EXPECT_TRUE(seen);
}

TEST_F(ObserverTest, TheMapCallsOnlyObserversWhoseZoomRangeHoldsItsZoom) {
  FakeMap map;
  TOrvaneObserver fromTen, upToTen, everywhere;
  EXPECT_EQ(everywhere.MinZoom(), 0);
  EXPECT_EQ(everywhere.MaxZoom(), 23);
  // Together with the defaults this gives fromTen the range 10..23 and upToTen the range 0..10.
  // They share only zoom 10, the one case below where all three observers are called.
  fromTen.setMinZoom(10);
  upToTen.setMaxZoom(10);
  std::vector<std::string> got;
  fromTen.OnMapBounds = [&](TObject*) { got.push_back("fromTen"); };
  upToTen.OnMapBounds = [&](TObject*) { got.push_back("upToTen"); };
  everywhere.OnMapBounds = [&](TObject*) { got.push_back("everywhere"); };
  map.Attach(&everywhere);
  map.Attach(&upToTen);
  map.Attach(&fromTen);

  const struct {
    uint8_t zoom;
    std::vector<std::string> expected;  // most recently attached first
  } cases[] = {
      {0, {"upToTen", "everywhere"}},
      {9, {"upToTen", "everywhere"}},
      {10, {"fromTen", "upToTen", "everywhere"}},
      {11, {"fromTen", "everywhere"}},
      {23, {"fromTen", "everywhere"}},
  };
  for (const auto& c : cases) {
    got.clear();
    map.zoom = c.zoom;
    map.Notify(3032, nullptr);
    EXPECT_EQ(got, c.expected) << int(c.zoom);
  }
  // Outside the range, queued messages are not queued either.
  got.clear();
  // The slot is assigned so that a queued 3031 would leave a trace: at zoom 9 the map must skip
  // Send itself rather than filter on delivery.
  fromTen.OnMapMove = [&](TObject*) { got.push_back("fromTen moved"); };
  map.zoom = 9;
  map.Notify(3031, nullptr);
  pump();
  EXPECT_TRUE(got.empty());
}

TEST_F(ObserverTest, SlotsMayDetachOrFreeObserversDuringAWalk) {
  FakeMap map;
  auto first = std::make_unique<TOrvaneObserver>();
  auto second = std::make_unique<TOrvaneObserver>();
  // A raw pointer, because the slot below deletes the object; a unique_ptr would delete it a
  // second time at the end of the test.
  auto* third = new TOrvaneObserver;  // frees itself from its own slot
  std::vector<std::string> got;
  Param shape(3);

  first->OnMapBounds = [&](TObject*) { got.push_back("first"); };
  second->OnMapBounds = [&](TObject*) { got.push_back("second"); };
  second->OnMapMove = [&](TObject*) { got.push_back("second moved"); };
  third->OnMapMove = [&](TObject*) { got.push_back("third moved"); };
  third->OnMapShapeClick = [&](TObject* s) { got.push_back("third clicked " + std::to_string(static_cast<Param*>(s)->value)); };
  // Walked first: detaches the next observer of the walk, then detaches and frees itself.
  third->OnMapBounds = [&, third](TObject*) {
    got.push_back("third");
    // The walk's copy still holds second, so only the membership check in Notify keeps it from
    // being called next.
    map.Detach(second.get());
    // Detach calls CancelPending on the observer, so it has to come before the delete.
    map.Detach(third);
    delete third;
    // This line still reads the captured reference to got from the closure, although the observer
    // that held the slot is gone. It works only if the callable being run is kept alive apart from
    // the observer's own member.
    got.push_back("third freed");  // the running slot outlives its observer
  };
  map.Attach(first.get());
  map.Attach(second.get());
  map.Attach(third);

  // Deliveries queued before the walk, for the observers that go away during it.
  map.Notify(3031, nullptr);
  // By now a move is queued for second, and a move and a click for third; first has no slot for
  // either code. The 3032 that follows runs at once and removes both observers while their
  // deliveries are still waiting.
  map.Notify(3046, &shape);
  map.Notify(3032, nullptr);
  // The walk goes third, second, first, and second is missing because third detached it before its
  // turn came.
  EXPECT_EQ(got, (std::vector<std::string>{"third", "third freed", "first"}));

  got.clear();
  pump();
  EXPECT_TRUE(got.empty()) << "a detached or freed observer is never reached";
  ASSERT_EQ(map.observers, std::vector<TOrvaneObserver*>{first.get()});

  // The detached observer works again once attached again.
  map.Attach(second.get());
  map.Notify(3031, nullptr);
  pump();
  EXPECT_EQ(got, std::vector<std::string>{"second moved"});
}

TEST_F(ObserverTest, NoDeliveryAfterDetachOrDestruction) {
  FakeMap map;
  std::vector<std::string> got;
  auto doomed = std::make_unique<TOrvaneObserver>();
  TOrvaneObserver detached, kept;
  // The pointer o is captured by value, since the loop variable changes with each round, while
  // kept and detached are captured by reference just to compare addresses.
  for (auto* o : {doomed.get(), &detached, &kept}) {
    map.Attach(o);
    o->OnMapMove = [&got, o, &kept, &detached](TObject*) {
      got.push_back(o == &kept ? "kept" : o == &detached ? "detached" : "doomed");
    };
  }
  map.Notify(3031, nullptr);
  map.Detach(&detached);
  // Destroyed without being detached, so here the observer's own destruction has to drop the
  // queued delivery, whereas for detached it was CancelPending. The map still lists the address,
  // which is why nothing is notified after this.
  doomed.reset();
  pump();
  EXPECT_EQ(got, std::vector<std::string>{"kept"});
}

TEST_F(ObserverTest, QueuedDeliveryUsesTheSlotAsItStandsOnTheTurn) {
  TOrvaneObserver observer;
  std::vector<std::string> got;

  // Unassigned when sent: nothing, even if assigned before the turn.
  observer.Send(3031, nullptr);
  // Whether there is anything to deliver is decided at Send: with an empty slot nothing is queued,
  // so an assignment made afterwards comes too late.
  observer.OnMapMove = [&](TObject*) { got.push_back("old"); };
  pump();
  EXPECT_TRUE(got.empty());

  // Replaced before the turn: the new slot runs.
  observer.Send(3031, nullptr);
  // The queued delivery looks the slot up when it runs instead of carrying the handler that was
  // there at Send, hence "new" and not "old".
  observer.OnMapMove = [&](TObject*) { got.push_back("new"); };
  pump();
  EXPECT_EQ(got, std::vector<std::string>{"new"});

  // Cleared before the turn: nothing.
  observer.Send(3031, nullptr);
  observer.OnMapMove = nullptr;
  pump();
  // The one entry is "new" from the step before; the delivery queued for the cleared slot added
  // nothing.
  EXPECT_EQ(got.size(), 1u);

  // Several queued deliveries run on the next turn in the order they were sent.
  got.clear();
  observer.OnMapMove = [&](TObject*) { got.push_back("move"); };
  observer.OnMapResize = [&](TObject*) { got.push_back("resize"); };
  observer.OnMapzoom = [&](TObject*) { got.push_back("zoom"); };
  // The slots have to be assigned before these sends. 3031 is sent twice and arrives twice, in its
  // place each time: observer deliveries are not merged by code, unlike the pending codes of
  // TLwNotify.
  observer.Send(3034, nullptr);
  observer.Send(3031, nullptr);
  observer.Send(3033, nullptr);
  observer.Send(3031, nullptr);
  pump();
  EXPECT_EQ(got, (std::vector<std::string>{"zoom", "move", "resize", "move"}));
}

TEST_F(ObserverTest, AQueuedSlotMayFreeItsObserverAndItsLaterDeliveriesAreDropped) {
  auto* observer = new TOrvaneObserver;
  int moves = 0, resizes = 0;
  // The observer pointer is captured by value and the counters by reference, so the increment
  // after the delete touches a local of the test and not the freed object.
  observer->OnMapMove = [&, observer](TObject*) {
    delete observer;
    ++moves;  // the running slot outlives its observer
  };
  observer->OnMapResize = [&](TObject*) { ++resizes; };
  observer->Send(3031, nullptr);
  observer->Send(3033, nullptr);
  pump();
  // The second turn shows that the resize was dropped along with its observer and not merely put
  // off.
  pump();
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(resizes, 0);
}

TEST_F(ObserverTest, AFreedShapeIsAnnouncedAtOnceAndItsQueuedDeliveriesAreDropped) {
  TOrvaneObserver observer;
  std::vector<std::string> got;
  observer.OnMapShapeClick = [&](TObject* s) { got.push_back("click " + std::to_string(static_cast<Param*>(s)->value)); };
  observer.OnMapShapeMove = [&](TObject* s) { got.push_back("move " + std::to_string(static_cast<Param*>(s)->value)); };
  observer.OnMapShapeFree = [&](TObject* s) { got.push_back("free " + std::to_string(static_cast<Param*>(s)->value)); };
  auto a = std::make_unique<Param>(1);
  Param b(2);

  // Three deliveries are queued here: click for a, move for b, move for a. Announcing a with 3058
  // must drop the first and the third and leave b's, so the dropping goes by object and not by
  // code or by observer.
  observer.Send(3046, a.get());
  observer.Send(3054, &b);
  observer.Send(3054, a.get());
  observer.Send(3058, a.get());  // the shape manager announces that a is being freed...
  EXPECT_EQ(got, std::vector<std::string>{"free 1"});
  a.reset();  // ...and frees it
  // The slots read value through the pointer they are given, so a delivery left over for a would
  // read freed memory here.
  pump();
  EXPECT_EQ(got, (std::vector<std::string>{"free 1", "move 2"}));
}

TEST_F(ObserverTest, MapFreeDropsWhatTheMapStillHadQueued) {
  TOrvaneObserver observer;
  std::vector<std::string> got;
  observer.OnMapMove = [&](TObject*) { got.push_back("move"); };
  observer.OnMapFree = [&](TObject*) { got.push_back("free"); };
  observer.Send(3031, nullptr);
  // The move was queued first, yet 3030 runs its slot at once and discards it, so the turn below
  // has nothing left to deliver.
  observer.Send(3030, nullptr);
  pump();
  EXPECT_EQ(got, std::vector<std::string>{"free"});
  EXPECT_TRUE(observer.MapFree());
}

TEST_F(ObserverTest, SlotExceptionsReachTheSenderOrTheDispatcherHandler) {
  TOrvaneObserver observer;
  observer.OnMapBounds = [](TObject*) { throw std::runtime_error("at once"); };
  observer.OnMapMove = [](TObject*) { throw std::runtime_error("next turn"); };
  std::vector<std::string> handled;
  // The handler receives an exception_ptr, which has to be rethrown and caught before its text can
  // be read.
  Dispatcher().setExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      handled.push_back(ex.what());
    }
  });
  EXPECT_THROW(observer.Send(3032, nullptr), std::runtime_error);
  // Sending 3031 only queues, so the slot's exception cannot reach this caller. It arises inside
  // pump, which hands it to the handler instead of letting it out.
  EXPECT_NO_THROW(observer.Send(3031, nullptr));
  pump();
  EXPECT_EQ(handled, std::vector<std::string>{"next turn"});
}

TEST_F(ObserverTest, SendFromAWorkerRunsAtOnceThereAndQueuedOnTheMainThread) {
  TOrvaneObserver observer;
  // Among the values shared here, routeThread and workerId are plain because the main thread reads
  // them after join. moveThreads is plain because its slot runs on the pumping thread, which is
  // also the one that polls its size.
  std::atomic<int> routes{0};
  std::thread::id routeThread;
  std::vector<std::thread::id> moveThreads;
  observer.OnMapAddRoute = [&](TObject*) {
    routeThread = std::this_thread::get_id();
    ++routes;
  };
  observer.OnMapMove = [&](TObject*) { moveThreads.push_back(std::this_thread::get_id()); };
  constexpr int kSends = 200;
  std::thread::id workerId;
  std::thread worker([&] {
    workerId = std::this_thread::get_id();
    observer.Send(3036, nullptr);
    for (int i = 0; i < kSends; ++i) observer.Send(3031, nullptr);
  });
  // Pump while the worker sends.
  const bool all = Dispatcher().pumpUntil([&] { return moveThreads.size() == kSends; }, 10000);
  // Joining comes before the assertion: a failed ASSERT returns from the test, and destroying a
  // std::thread that is still joinable terminates the program.
  worker.join();
  ASSERT_TRUE(all);
  EXPECT_EQ(routes.load(), 1);
  EXPECT_EQ(routeThread, workerId);
  EXPECT_TRUE(std::all_of(moveThreads.begin(), moveThreads.end(),
                          [](std::thread::id id) { return id == Dispatcher().mainThreadId(); }));
}

// =============================================================================================
// Deferred message queue

struct Pending {
  // The code as decimal text, which is how the queue keys its entries. The parameter beside it is
  // compared by address.
  std::string key;
  TObject* wparam;
  bool operator==(const Pending&) const = default;
};

// Reads the queue without changing it, as a list of texts with a message object beside each, and
// checks that both carry the same code. The first check does not stop the function, so a null
// message is guarded against in the lines after it.
std::vector<Pending> PendingOf(const TLwNotify& q) {
  std::vector<Pending> out;
  for (int i = 0; i < q.Count(); ++i) {
    auto* m = dynamic_cast<TlwNotifyMessage*>(q.Objects(i));
    EXPECT_NE(m, nullptr);
    EXPECT_EQ(q[i], std::to_string(m ? m->msg : 0));
    out.push_back({q[i], m ? m->WParam : nullptr});
  }
  return out;
}

using QSlot = TNotifyEvent TLwNotify::*;
struct NamedQSlot {
  const char* name;
  QSlot slot;
};

const std::vector<NamedQSlot>& AllQueueEvents() {
  using N = TLwNotify;
  static const std::vector<NamedQSlot> events{
      {"OnLocationChange", &N::OnLocationChange}, {"OnPanTo", &N::OnPanTo}, {"OnCenter", &N::OnCenter},
      {"OnShowHint", &N::OnShowHint}, {"OnFitBounds", &N::OnFitBounds}, {"OnRepaint", &N::OnRepaint},
      {"OnBounds", &N::OnBounds}, {"OnHidehint", &N::OnHidehint}, {"OnLoad", &N::OnLoad},
      {"OnDirection", &N::OnDirection}, {"OnReload", &N::OnReload}, {"OnShowAll", &N::OnShowAll},
      {"OnSetRotation", &N::OnSetRotation}, {"OnFocus", &N::OnFocus},
  };
  return events;
}

// The queue's counterpart of the observer recorder. It covers OnRepaint too, which NotifyMessage
// fires itself, so a log holds what ran during a post as well as what PumpMessage fired.
void RecordAll(TLwNotify& q, std::vector<Call>& log) {
  for (const auto& e : AllQueueEvents()) {
    const std::string name = e.name;
    q.*(e.slot) = [&log, name](TObject* sender) {
      if (auto* p = dynamic_cast<Param*>(sender)) {
        EXPECT_GE(p->value, 0);
      }
      log.push_back({name, sender});
    };
  }
}

using NotifyTest = ObserverTest;

TEST_F(NotifyTest, PendingCodesMergeExceptGroupLoadedAndRepaintIsNeverQueued) {
  Param a(1), b(2);
  struct Post {
    uint32_t code;
    TObject* wparam;
  };
  const struct {
    const char* name;
    std::vector<Post> posts;
    std::vector<Pending> expected;
  } cases[] = {
      {"a pending code keeps its first parameters", {{3029, &a}, {3029, &b}}, {{"3029", &a}}},
      {"3027 is queued every time", {{3027, &a}, {3027, &b}}, {{"3027", &a}, {"3027", &b}}},
      {"a merged code keeps its place", {{3025, nullptr}, {3065, &a}, {3025, &b}}, {{"3025", nullptr}, {"3065", &a}}},
      {"3024 is carried out, not queued", {{3024, &a}, {3061, nullptr}, {3024, &b}}, {{"3061", nullptr}}},
      {"unknown codes are queued too", {{3099, &a}, {42, &b}, {3099, &b}}, {{"3099", &a}, {"42", &b}}},
  };
  for (const auto& c : cases) {
    // A new queue for each case, since pending codes from one case would merge with posts of the
    // next. No events are assigned, so 3024 leaves no trace in the queue and has no other effect.
    TLwNotify q;
    for (const Post& p : c.posts) q.NotifyMessage(p.code, p.wparam, &b);
    EXPECT_EQ(PendingOf(q), c.expected) << c.name;
  }
}

TEST_F(NotifyTest, EachPumpFiresTheEventOfTheOldestMessage) {
  enum Sender { TheQueue, TheParam };
  const struct {
    uint32_t code;
    const char* event;  // nullptr: freed without firing
    Sender sender;
  } rows[] = {
      {3025, "OnBounds", TheQueue},        {3026, "OnHidehint", TheQueue},    {3027, "OnLoad", TheParam},
      {3028, "OnDirection", TheQueue},     {3029, "OnFitBounds", TheParam},   {3058, "OnReload", TheQueue},
      {3061, "OnCenter", TheQueue},        {3062, "OnLocationChange", TheQueue}, {3065, "OnPanTo", TheParam},
      {3070, "OnShowAll", TheParam},       {3071, "OnShowHint", TheParam},    {3079, "OnSetRotation", TheParam},
      {3083, "OnFocus", TheParam},         {3030, nullptr, TheQueue},         {3099, nullptr, TheQueue},
  };
  TLwNotify q;
  std::vector<Call> log;
  RecordAll(q, log);
  // Held by pointer so that the addresses given to the queue stay valid while the vector grows.
  // One object per row also shows that each event gets its own message's parameter.
  std::vector<std::unique_ptr<Param>> params;
  for (const auto& r : rows) {
    params.push_back(std::make_unique<Param>(static_cast<int>(r.code)));
    q.NotifyMessage(r.code, params.back().get(), nullptr);
  }
  // All 15 codes are different, so none merges with another and one message per row is pending.
  ASSERT_EQ(q.Count(), static_cast<int>(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].code);
    log.clear();
    q.PumpMessage();
    // Each call takes exactly one message off the front: 14 are left after the first row and 0
    // after the last. That holds for 3030 and 3099 too, which have no event but must not block
    // those behind them.
    EXPECT_EQ(q.Count(), static_cast<int>(std::size(rows) - i - 1));
    if (!rows[i].event) {
      EXPECT_TRUE(log.empty());
      continue;
    }
    TObject* sender = rows[i].sender == TheParam ? static_cast<TObject*>(params[i].get()) : &q;
    EXPECT_EQ(log, (std::vector<Call>{{rows[i].event, sender}}));
  }
  log.clear();
  q.PumpMessage();  // empty: nothing
  EXPECT_TRUE(log.empty());

  // 3024: OnRepaint at once, with the queue as sender, nothing queued.
  q.NotifyMessage(3024, params[0].get(), nullptr);
  EXPECT_EQ(log, (std::vector<Call>{{"OnRepaint", &q}}));
  EXPECT_EQ(q.Count(), 0);
}

TEST_F(NotifyTest, RemoveAbortsTheOldestMessageOfThatObjectOnly) {
  TLwNotify q;
  std::vector<Call> log;
  RecordAll(q, log);
  Param a(1), b(2);
  q.NotifyMessage(3029, &a, nullptr);
  q.NotifyMessage(3065, &a, nullptr);
  // Two messages name a, and only the older one, 3029, is aborted. It stays in the queue as a dead
  // entry, which is why the count is 3 after the next post: the aborted 3029, 3065 for a, 3029 for
  // b.
  q.Remove(&a);
  // The aborted message no longer holds its code: a new one is queued behind it.
  q.NotifyMessage(3029, &b, nullptr);
  ASSERT_EQ(q.Count(), 3);

  q.PumpMessage();  // the aborted 3029: freed, nothing fired
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(q.Count(), 2);
  q.PumpMessage();
  q.PumpMessage();
  // OnPanTo comes first because the new 3029 went to the back instead of taking over the aborted
  // entry's place.
  EXPECT_EQ(log, (std::vector<Call>{{"OnPanTo", &a}, {"OnFitBounds", &b}}));
}

// An object about to be freed: every message naming it is aborted, those of others fire, and
// once its messages are pumped it is no longer known to the queue.
TEST_F(NotifyTest, AbortForAbortsEveryMessageOfThatObject) {
  TLwNotify q;
  std::vector<Call> log;
  RecordAll(q, log);
  Param a(1), b(2);
  q.NotifyMessage(3029, &a, nullptr);
  q.NotifyMessage(3065, &b, nullptr);
  q.NotifyMessage(3070, &a, nullptr);
  q.AbortFor(&a);
  // A null object matches nothing here, so b's message still fires.
  q.AbortFor(nullptr);
  while (q.Count() > 0) q.PumpMessage();
  EXPECT_EQ(log, (std::vector<Call>{{"OnPanTo", &b}}));

  q.NotifyMessage(3029, &a, nullptr);
  q.PumpMessage();
  // The log is not cleared, so the comparison below begins with the OnPanTo from the first half.
  // Pumping a's 3029 must also end the queue's record of a; the AbortFor that follows may not
  // touch b's message.
  q.NotifyMessage(3065, &b, nullptr);
  q.AbortFor(&a);  // nothing of a's is pending any more
  q.PumpMessage();
  EXPECT_EQ(log, (std::vector<Call>{{"OnPanTo", &b}, {"OnFitBounds", &a}, {"OnPanTo", &b}}));
}

TEST_F(NotifyTest, PostsMadeWhileItsEventsRunAreKept) {
  TLwNotify q;
  std::vector<std::string> got;
  Param g(1);
  int repaints = 0;
  q.OnRepaint = [&](TObject*) {
    // Only the first run posts, otherwise each repaint would ask for the next without end.
    if (++repaints == 1) {
      q.NotifyMessage(3025, nullptr, nullptr);  // queued, not dropped
      q.NotifyMessage(3024, nullptr, nullptr);  // carried out on the next turn
      q.PumpMessage();                          // no pumping from inside OnRepaint
    }
  };
  q.OnBounds = [&](TObject*) {
    got.push_back("bounds");
    q.NotifyMessage(3025, nullptr, nullptr);  // its own code again: no longer pending
    q.NotifyMessage(3027, &g, nullptr);
  };
  q.OnLoad = [&](TObject*) { got.push_back("load"); };

  q.NotifyMessage(3024, nullptr, nullptr);
  EXPECT_EQ(repaints, 1);
  // The 3025 is still waiting, which shows that the PumpMessage inside OnRepaint did nothing. The
  // nested 3024 is not in the queue either: it waits with the dispatcher and runs on the pump
  // below.
  EXPECT_EQ(PendingOf(q), (std::vector<Pending>{{"3025", nullptr}}));
  Dispatcher().pump();
  EXPECT_EQ(repaints, 2);

  q.PumpMessage();
  // OnBounds posted its own code while running and was not merged away, so a message stops being
  // pending before its event is fired.
  EXPECT_EQ(PendingOf(q), (std::vector<Pending>{{"3025", nullptr}, {"3027", &g}}));
  // Replaced by a handler that does not post. The old one would add another 3025 and 3027 on each
  // run, and the queue would not reach zero.
  q.OnBounds = [&](TObject*) { got.push_back("bounds"); };
  q.PumpMessage();
  q.PumpMessage();
  EXPECT_EQ(got, (std::vector<std::string>{"bounds", "bounds", "load"}));
  EXPECT_EQ(q.Count(), 0);
}

TEST_F(NotifyTest, AnEventExceptionIsHandedToTheDispatcherAndTheMessageStillFreed) {
  TLwNotify q;
  q.OnBounds = [](TObject*) { throw std::runtime_error("bounds failed"); };
  std::vector<std::string> handled;
  Dispatcher().setExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      handled.push_back(ex.what());
    }
  });
  q.NotifyMessage(3025, nullptr, nullptr);
  q.NotifyMessage(3026, nullptr, nullptr);
  // Unlike a repaint, an event fired by PumpMessage does not throw to its caller: the exception
  // goes to the dispatcher, and the handler's record is checked after the next pump.
  EXPECT_NO_THROW(q.PumpMessage());
  EXPECT_EQ(PendingOf(q), (std::vector<Pending>{{"3026", nullptr}}));
  Dispatcher().pump();
  EXPECT_EQ(handled, std::vector<std::string>{"bounds failed"});

  // OnRepaint runs inside NotifyMessage: its exception reaches the poster.
  q.OnRepaint = [](TObject*) { throw std::runtime_error("repaint failed"); };
  EXPECT_THROW(q.NotifyMessage(3024, nullptr, nullptr), std::runtime_error);
  // Cleared so that the next 3024 goes through without throwing.
  q.OnRepaint = nullptr;
  q.NotifyMessage(3024, nullptr, nullptr);  // the queue is not left "inside NotifyMessage"
  // The 3026 from above is still pending. Had the throwing OnRepaint left the queue marked as
  // busy, this call would do nothing, as in the re-entrant case, and the count would stay 1.
  q.PumpMessage();
  EXPECT_EQ(q.Count(), 0);
}

TEST_F(NotifyTest, EveryPostFromWorkersArrivesOldestFirst) {
  TLwNotify q;
  constexpr int kWorkers = 4;
  constexpr int kPosts = 250;
  std::vector<std::unique_ptr<Param>> params;
  for (int i = 0; i < kWorkers * kPosts; ++i) params.push_back(std::make_unique<Param>(i));
  std::vector<int> loaded;
  int repaints = 0;
  bool repaintOffMain = false;
  // The plain vector and counters need no lock: loads fire from PumpMessage on the main thread,
  // and a worker's 3024 is passed to the dispatcher and run by its pump. repaintOffMain records it
  // if that does not hold.
  q.OnLoad = [&](TObject* s) { loaded.push_back(static_cast<Param*>(s)->value); };
  q.OnRepaint = [&](TObject*) {
    ++repaints;
    repaintOffMain |= !Dispatcher().isMainThread();
  };

  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < kPosts; ++i) {
        // 3027 is the code that is not merged, so every post has to arrive. The value w * 250 + i
        // identifies both worker and post: 613 is worker 2, post 113.
        q.NotifyMessage(3027, params[static_cast<size_t>(w * kPosts + i)].get(), nullptr);
        // True for i = 0, 50, 100, 150 and 200, so 5 times per worker and 20 in all, which is what
        // expectedRepaints works out to.
        if (i % 50 == 0) q.NotifyMessage(3024, nullptr, nullptr);
      }
    });
  // The main thread pumps while the workers post.
  const int expectedRepaints = kWorkers * (kPosts / 50);
  const auto done = [&] { return loaded.size() == params.size() && repaints == expectedRepaints; };
  // The time limit turns a lost post into a failed assertion with counts instead of a loop that
  // does not end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    // Both pumps are needed: the dispatcher's runs the repaints posted by workers, the queue's
    // fires one pending message per call.
    Dispatcher().pump();
    q.PumpMessage();
    std::this_thread::yield();
  }
  const bool all = done();
  // Joined before the assertion, which may leave the test early, and before q and params, which
  // the workers use, are destroyed.
  for (auto& t : workers) t.join();
  ASSERT_TRUE(all) << loaded.size() << " loaded, " << repaints << " repaints";
  EXPECT_FALSE(repaintOffMain);
  EXPECT_EQ(q.Count(), 0);
  // Each worker's posts arrive in the order it made them.
  for (int w = 0; w < kWorkers; ++w) {
    // Order is promised within one worker only; how the four interleave is left open. Dividing by
    // 250 picks out one worker's values, which must be rising and complete.
    std::vector<int> mine;
    for (int v : loaded)
      if (v / kPosts == w) mine.push_back(v);
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end())) << w;
    EXPECT_EQ(mine.size(), static_cast<size_t>(kPosts)) << w;
  }
}

TEST_F(NotifyTest, DestroyingTheQueueFreesItsMessagesAndDropsQueuedRepaints) {
  int repaints = 0;
  {
    TLwNotify q;
    q.OnRepaint = [&](TObject*) { ++repaints; };
    q.NotifyMessage(3025, nullptr, nullptr);
    q.NotifyMessage(3027, nullptr, nullptr);
    // Posted from another thread, 3024 is not run on the spot but left with the dispatcher.
    // Joining at once makes sure it is waiting there before the queue goes out of scope.
    std::thread([&] { q.NotifyMessage(3024, nullptr, nullptr); }).join();
    EXPECT_GT(Dispatcher().pendingCalls(), 0u);
  }
  // The repaint waiting here belongs to a queue that no longer exists. It must be dropped, as
  // running it would use the destroyed object.
  Dispatcher().pump();
  EXPECT_EQ(repaints, 0);

  TLwNotify q;
  q.NotifyMessage(3025, nullptr, nullptr);
  q.NotifyMessage(3027, nullptr, nullptr);
  // Clear discards the messages without firing them, and the queue stays usable: pumping it while
  // empty does nothing.
  q.Clear();
  EXPECT_EQ(q.Count(), 0);
  q.PumpMessage();
}

}  // namespace
}  // namespace orvane
