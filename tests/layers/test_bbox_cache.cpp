// The answer cache by exact view box and query text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "layers/ulwNativeLayer_cache.h"
#include "platform/lwClock.h"

namespace orvane::test {
namespace {

struct Box {
  double NELat, NELng, SWLat, SWLng;
};
constexpr Box kParis{48.90, 2.47, 48.81, 2.22};
constexpr Box kLyon{45.80, 4.90, 45.70, 4.78};

class BBoxCacheTest : public ::testing::Test {
protected:
  void SetUp() override { SetClock(clock); }
  void TearDown() override { ResetClock(); }

  std::string Get(const Box& b, const std::string& query) {
    std::string result = "stale";
    cache.Get(b.NELat, b.NELng, b.SWLat, b.SWLng, query, result);
    return result;
  }
  void Add(const Box& b, const std::string& data, const std::string& query) {
    cache.Add(b.NELat, b.NELng, b.SWLat, b.SWLng, data, query);
  }

  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000000);
  TLWBBoxDataCacheList cache;
};

// One step of a scenario: at clock offset AtMs (from the start), either store Data for Box and
// Query, or (Data empty and Expect set) look Box and Query up and expect Expect.
struct Step {
  int64_t AtMs;
  bool Store;
  Box Where;
  std::string Query;
  std::string Data;    // stored when Store
  std::string Expect;  // the lookup's answer when !Store
};
struct Scenario {
  const char* Name;
  std::vector<Step> Steps;
  int32_t FinalCount;
};

TEST_F(BBoxCacheTest, AnswersHitsMissesAndEvictionsByExactBoxQueryAndAge) {
  const Box parisLastBit{kParis.NELat, std::nextafter(kParis.NELng, 10.0), kParis.SWLat, kParis.SWLng};
  const std::vector<Scenario> scenarios = {
      {"a stored answer is found for the same box and query",
       {{0, true, kParis, "q1", "A", ""}, {10, false, kParis, "q1", "", "A"}},
       1},
      {"another query or another box misses",
       {{0, true, kParis, "q1", "A", ""}, {0, false, kParis, "q2", "", ""}, {0, false, kLyon, "q1", "", ""}},
       1},
      {"a box that differs in the last bit of one corner misses",
       {{0, true, kParis, "q1", "A", ""}, {0, false, parisLastBit, "q1", "", ""}},
       1},
      {"an empty query never matches, even an entry stored with one",
       {{0, true, kParis, "", "A", ""}, {0, false, kParis, "", "", ""}},
       1},
      {"empty data is not stored",
       {{0, true, kParis, "q1", "", ""}, {0, false, kParis, "q1", "", ""}},
       0},
      {"an answer lives until one millisecond before its lifetime ends",
       {{0, true, kParis, "q1", "A", ""}, {299999, false, kParis, "q1", "", "A"}},
       1},
      {"at its lifetime's end it misses; the entry stays, emptied",
       {{0, true, kParis, "q1", "A", ""}, {300000, false, kParis, "q1", "", ""}, {300000, false, kParis, "q1", "", ""}},
       1},
      {"a new answer reuses the first expired entry instead of growing the list",
       {{0, true, kParis, "q1", "A", ""},
        {100000, true, kLyon, "q1", "B", ""},
        {300001, true, kLyon, "q2", "C", ""},
        {300001, false, kParis, "q1", "", ""},
        {300001, false, kLyon, "q2", "", "C"},
        {300001, false, kLyon, "q1", "", "B"}},
       2},
      {"an entry exactly at its lifetime's end is not yet reused",
       {{0, true, kParis, "q1", "A", ""}, {300000, true, kLyon, "q1", "B", ""}},
       2},
      {"live entries make the list grow, one per answer",
       {{0, true, kParis, "q1", "A", ""}, {1, true, kParis, "q2", "B", ""}, {2, true, kLyon, "q1", "C", ""}},
       3},
      {"of two entries for the same box and query only the first is looked at",
       {{0, true, kParis, "q1", "old", ""}, {5, true, kParis, "q1", "new", ""}, {6, false, kParis, "q1", "", "old"}},
       2},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.Name);
    cache.Clear();
    const int64_t start = clock->NowMs();
    for (const Step& step : s.Steps) {
      clock->SetMs(start + step.AtMs);
      if (step.Store)
        Add(step.Where, step.Data, step.Query);
      else
        EXPECT_EQ(Get(step.Where, step.Query), step.Expect) << "at " << step.AtMs << " ms";
    }
    EXPECT_EQ(cache.Count(), s.FinalCount);
    clock->AdvanceMs(1000000);
  }
}

TEST_F(BBoxCacheTest, EntriesAreReadByIndexAndClearedTogether) {
  Add(kParis, "A", "q1");
  clock->AdvanceMs(7);
  Add(kLyon, "B", "q2");
  ASSERT_EQ(cache.Count(), 2);
  const TLWBBoxData* second = cache.getData(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->NELat, kLyon.NELat);
  EXPECT_EQ(second->SWLng, kLyon.SWLng);
  EXPECT_EQ(second->Query, "q2");
  EXPECT_EQ(second->Data, "B");
  EXPECT_EQ(second->Age, clock->NowMs());
  for (int32_t index : {-1, 2, std::numeric_limits<int32_t>::max()}) EXPECT_EQ(cache.getData(index), nullptr) << index;
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_EQ(Get(kParis, "q1"), "");
}

// Ages are read from the 64-bit clock: entries stored just before the 32-bit millisecond tick
// wraps age normally across it.
TEST_F(BBoxCacheTest, AnswersAgeAcrossTheWrapOfTheMillisecondTick) {
  clock->SetMs((int64_t{1} << 32) - 1000);
  Add(kParis, "A", "q1");
  clock->AdvanceMs(2000);
  EXPECT_EQ(Get(kParis, "q1"), "A");
  clock->AdvanceMs(300000);
  EXPECT_EQ(Get(kParis, "q1"), "");
}

}  // namespace
}  // namespace orvane::test
