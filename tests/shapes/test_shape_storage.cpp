// How a shape holds what most shapes never set: events in one pointer (used as the std::function
// they stand for), texts that are usually empty, and the property bag made on first use with the
// line a new shape has always had; and the blocks shapes live in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane {
namespace {

using TIntEvent = std::function<int(int)>;

TEST(ShapeEvent, BehavesAsTheFunctionItHolds) {
  struct Case {
    const char* Name;
    std::function<void(TLWEvent<TIntEvent>&)> Set;
    bool Assigned;
    int Answer;  // for 3; -1: raises bad_function_call
  };
  const TIntEvent owned = [](int v) { return v * 100; };
  const std::vector<Case> cases = {
      {"never set", [](TLWEvent<TIntEvent>&) {}, false, -1},
      {"a lambda", [](TLWEvent<TIntEvent>& e) { e = [](int v) { return v + 1; }; }, true, 4},
      {"a lambda, then nullptr", [](TLWEvent<TIntEvent>& e) { e = [](int v) { return v; }; e = nullptr; }, false, -1},
      {"an empty function", [](TLWEvent<TIntEvent>& e) { e = [](int v) { return v; }; e = TIntEvent(); }, false, -1},
      {"a function", [](TLWEvent<TIntEvent>& e) { e = TIntEvent([](int v) { return v * 10; }); }, true, 30},
      {"a handler owned elsewhere", [&](TLWEvent<TIntEvent>& e) { e.share(&owned); }, true, 300},
      {"an empty handler owned elsewhere", [](TLWEvent<TIntEvent>& e) {
         static const TIntEvent none;
         e.share(&none);
       }, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TLWEvent<TIntEvent> e;
    c.Set(e);
    EXPECT_EQ(static_cast<bool>(e), c.Assigned);
    EXPECT_EQ(e == nullptr, !c.Assigned);
    if (c.Answer < 0) {
      EXPECT_THROW(e(3), std::bad_function_call);
    } else {
      EXPECT_EQ(e(3), c.Answer);
      EXPECT_EQ(e.function()(3), c.Answer);
    }
    // A copy answers the same and keeps its handler when the original changes or goes.
    auto* copy = new TLWEvent<TIntEvent>(e);
    TLWEvent<TIntEvent> assigned;
    assigned = e;
    e = [](int) { return 7; };
    EXPECT_EQ(static_cast<bool>(*copy), c.Assigned);
    EXPECT_EQ(static_cast<bool>(assigned), c.Assigned);
    if (c.Answer >= 0) {
      EXPECT_EQ((*copy)(3), c.Answer);
      EXPECT_EQ(assigned(3), c.Answer);
    }
    TLWEvent<TIntEvent> moved(std::move(*copy));
    delete copy;
    EXPECT_EQ(static_cast<bool>(moved), c.Assigned);
    EXPECT_EQ(e(3), 7);
  }
}

TEST(ShapeText, ReadsAsTheStringItHolds) {
  TLWText t;
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.str(), "");
  EXPECT_TRUE(t == "");
  t = std::string("café");
  EXPECT_FALSE(t.empty());
  EXPECT_EQ(static_cast<const std::string&>(t), "café");
  EXPECT_TRUE(t == "café");
  const TLWText copy = t;
  t.assign("");
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(copy.str(), "café");
  t = copy;
  t.clear();
  EXPECT_EQ(copy.size(), 5u);
  EXPECT_EQ(t.size(), 0u);
}

TEST(ShapeStorage, ThePropertyBagOfANewShapeHoldsItsClassUntilSomethingIsSet) {
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapes* group = manager.getShapes("g");
  TLWShapePOI* poi = group->AddPoi(48.85, 2.35);
  TLWShapeMarker* marker = group->AddMarker(48.85, 2.35);
  EXPECT_EQ(poi->getProperties(), "lwshape:TLWShapePOI.Ellipse");
  EXPECT_EQ(poi->getProperty("lwshape"), "TLWShapePOI.Ellipse");
  EXPECT_EQ(marker->getProperties(), "lwshape:TLWShapeMarker");
  poi->setShape(poiRect);
  EXPECT_EQ(poi->getProperty("lwshape"), "TLWShapePOI." + psToStr(poiRect));
  TLWShapePOI* other = group->AddPoi(48.85, 2.35);
  other->setName("spot");
  EXPECT_EQ(other->getProperty("name"), "spot");
  EXPECT_EQ(other->getProperty("lwshape"), "TLWShapePOI.Ellipse");
  EXPECT_EQ(other->ClassName(), poi->ClassName());
  EXPECT_EQ(&other->ClassName(), &poi->ClassName());  // one copy per class
}

// ---- The blocks shapes live in

// A size no shape class has, so that the slots counted are the test's own.
constexpr size_t kTestSlot = 1000;

TEST(ShapeSlab, HandsOutDistinctAlignedSlotsAndTakesThemBackForTheNextOnes) {
  const size_t perBlock = TLWShapeSlab::kBlockSize / 1008;
  const auto before = TLWShapeSlab::Counts();
  std::vector<void*> slots;
  for (size_t i = 0; i < 3 * perBlock; ++i) {
    void* p = TLWShapeSlab::Allocate(kTestSlot);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, static_cast<int>(i & 0xFF), kTestSlot);
    slots.push_back(p);
  }
  EXPECT_EQ(std::set<void*>(slots.begin(), slots.end()).size(), slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    const auto* bytes = static_cast<const unsigned char*>(slots[i]);
    ASSERT_EQ(bytes[0], i & 0xFF);
    ASSERT_EQ(bytes[kTestSlot - 1], i & 0xFF);
  }
  if (TLWShapeSlab::Pooled()) {
    EXPECT_EQ(TLWShapeSlab::Counts().Slots, before.Slots + slots.size());
    EXPECT_GE(TLWShapeSlab::Counts().Blocks, before.Blocks + 3);
    // A slot given back in the middle of a block serves the next shape of its size.
    void* middle = slots[perBlock + 7];
    TLWShapeSlab::Free(middle, kTestSlot);
    EXPECT_EQ(TLWShapeSlab::Allocate(kTestSlot), middle);
  }
  for (void* p : slots) TLWShapeSlab::Free(p, kTestSlot);
  // Blocks left empty go back to the system, but for a few kept for the next shapes.
  const auto after = TLWShapeSlab::Counts();
  EXPECT_EQ(after.Slots, before.Slots);
  if (TLWShapeSlab::Pooled()) {
    EXPECT_LE(after.Blocks, before.Blocks + 4);
  }
  TLWShapeSlab::Free(nullptr, kTestSlot);
}

TEST(ShapeSlab, SizesBeyondTheLargestSlotComeFromTheGeneralAllocator) {
  const auto before = TLWShapeSlab::Counts();
  void* big = TLWShapeSlab::Allocate(TLWShapeSlab::kLargestSlot + 1);
  std::memset(big, 0x5A, TLWShapeSlab::kLargestSlot + 1);
  EXPECT_EQ(TLWShapeSlab::Counts().Slots, before.Slots);
  TLWShapeSlab::Free(big, TLWShapeSlab::kLargestSlot + 1);
}

TEST(ShapeSlab, ThreadsTakingAndGivingBackSlotsAtOnceNeverShareOne) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  const auto before = TLWShapeSlab::Counts();
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &faults] {
      std::vector<uint64_t*> held;
      for (int r = 0; r < kRounds; ++r) {
        auto* p = static_cast<uint64_t*>(TLWShapeSlab::Allocate(kTestSlot));
        p[0] = p[1] = (static_cast<uint64_t>(t) << 32) | static_cast<uint64_t>(r);
        held.push_back(p);
        if (r % 3 == 2) {
          // Gives back two of every three, so blocks fill, empty and are taken again.
          for (int k = 0; k < 2; ++k) {
            uint64_t* q = held[held.size() - 1 - static_cast<size_t>(k)];
            if (q[0] != q[1] || (q[0] >> 32) != static_cast<uint64_t>(t)) ++faults[static_cast<size_t>(t)];
            TLWShapeSlab::Free(q, kTestSlot);
          }
          held.resize(held.size() - 2);
        }
      }
      for (uint64_t* q : held) {
        if (q[0] != q[1] || (q[0] >> 32) != static_cast<uint64_t>(t)) ++faults[static_cast<size_t>(t)];
        TLWShapeSlab::Free(q, kTestSlot);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[static_cast<size_t>(t)], 0) << "thread " << t;
  EXPECT_EQ(TLWShapeSlab::Counts().Slots, before.Slots);
}

TEST(ShapeSlab, ShapesOfAGroupLiveInTheBlocksAndLeaveThemWithTheGroup) {
  const auto before = TLWShapeSlab::Counts();
  {
    TLWWorldInfo world;
    TLWCanvas canvas{1.0};
    TLWShapesGroup manager{&canvas, nullptr, &world};
    TLWShapes* group = manager.getShapes("g");
    const auto made = TLWShapeSlab::Counts();  // the manager's own shapes included
    group->BeginUpdate();
    for (int i = 0; i < 10000; ++i) group->AddPoi(45 + i * 1e-5, 5);
    for (int i = 0; i < 100; ++i) group->AddMarker(45, 5 + i * 1e-5);
    group->EndUpdate(false);
    if (TLWShapeSlab::Pooled()) {
      EXPECT_EQ(TLWShapeSlab::Counts().Slots, made.Slots + 10100);
    }
    // Removed one by one, from the middle too.
    for (int i = 0; i < 50; ++i) group->Pois()->getPoi(100)->Remove();
    if (TLWShapeSlab::Pooled()) {
      EXPECT_EQ(TLWShapeSlab::Counts().Slots, made.Slots + 10050);
    }
  }
  const auto after = TLWShapeSlab::Counts();
  EXPECT_EQ(after.Slots, before.Slots);
  if (TLWShapeSlab::Pooled()) {
    EXPECT_LE(after.Blocks, before.Blocks + 8);
  }
}

}  // namespace
}  // namespace orvane
