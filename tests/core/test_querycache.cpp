// The query caches: answers by request with an age limit, texts by key, case-insensitive lists.
#include <gtest/gtest.h>

#include <memory>

#include "core/ulwMapUtil.h"
#include "platform/lwClock.h"

namespace orvane {
namespace {

// The caches take their time from the installed clock, so a test ages entries with AdvanceMs
// instead of waiting. ResetClock runs after each test so that the manual clock does not reach
// other tests.
class QueryCacheTest : public ::testing::Test {
protected:
  void SetUp() override { SetClock(clock); }
  void TearDown() override { ResetClock(); }
  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000000);
};

TEST_F(QueryCacheTest, AnAnswerIsServedUntilItsAgeLimitThenBlankedAndReused) {
  TLWQueryDataCacheList cache;
  EXPECT_EQ(cache.MaxEntry(), 50);
  EXPECT_EQ(cache.CacheTime(), 10800000);
  cache.Add("answer A", "query A");
  // The limit is exclusive: at an age of 10799999 ms (three hours less one) the answer is still
  // served, at exactly 10800000 it is gone.
  clock->AdvanceMs(10800000 - 1);
  EXPECT_EQ(cache.Get("query A"), "answer A");
  clock->AdvanceMs(1);
  EXPECT_EQ(cache.Get("query A"), "");
  // The expired entry keeps its place in the list and loses only its contents, so Count stays 1
  // and the slot is free for the next Add.
  ASSERT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.getData(0)->Query, "");
  EXPECT_EQ(cache.getData(0)->QueryHash, "");
  EXPECT_EQ(cache.IndexOf("query A"), -1);
  clock->AdvanceMs(1);
  cache.Add("answer B", "query B");  // reuses the blanked entry
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.Get("query B"), "answer B");
}

TEST_F(QueryCacheTest, EmptyQueriesAndAnswersAreNeitherStoredNorFound) {
  TLWQueryDataCacheList cache;
  cache.Add("", "q");
  cache.Add("a", "");
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_EQ(cache.IndexOf(""), -1);
  EXPECT_EQ(cache.Get(""), "");
  // An index out of range gives nullptr, so callers must test the result before using it.
  EXPECT_EQ(cache.getData(0), nullptr);
  EXPECT_EQ(cache.getData(-1), nullptr);
}

TEST_F(QueryCacheTest, OverflowOverwritesIndexZeroInPlace) {
  TLWQueryDataCacheList cache;
  cache.setMaxEntry(2);
  cache.Add("a", "A");
  cache.Add("b", "B");
  cache.Add("c", "C");
  ASSERT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.getData(0)->Query, "C");
  EXPECT_EQ(cache.getData(1)->Query, "B");
  // A second overflow hits index 0 again: the newer C is lost while the older B stays. The
  // overwritten slot does not rotate.
  cache.Add("d", "D");
  EXPECT_EQ(cache.getData(0)->Query, "D");
  EXPECT_EQ(cache.getData(1)->Query, "B");
  EXPECT_EQ(cache.Get("C"), "");
}

TEST_F(QueryCacheTest, AddingAnExistingQueryRefreshesItAndMovesItToTheEnd) {
  TLWQueryDataCacheList cache;
  cache.Add("a1", "A");
  cache.Add("b", "B");
  clock->AdvanceMs(10000000);
  cache.Add("a2", "A");
  EXPECT_EQ(cache.getData(1)->Query, "A");
  EXPECT_EQ(cache.getData(1)->Data, "a2");
  // B is now 20000000 ms old, past the limit of 10800000. A counts from its second Add and is only
  // 10000000 ms old.
  clock->AdvanceMs(10000000);  // B expired, A still valid
  EXPECT_EQ(cache.Get("A"), "a2");
  EXPECT_EQ(cache.Get("B"), "");
}

TEST_F(QueryCacheTest, RemoveExpiresTheEntry) {
  TLWQueryDataCacheList cache;
  cache.Add("a", "A");
  cache.Remove("A");
  EXPECT_EQ(cache.Get("A"), "");
}

TEST_F(QueryCacheTest, RequestsWithTheSameCrcDoNotShareAnAnswer) {
  // "plumless" and "buckeroo" have the same CRC-32.
  ASSERT_EQ(Crc32Str("plumless"), Crc32Str("buckeroo"));
  TLWQueryDataCacheList cache;
  cache.Add("answer 1", "plumless");
  // A matching hash is not enough for a hit; the request text has to match too.
  EXPECT_EQ(cache.Get("buckeroo"), "");
  cache.Add("answer 2", "buckeroo");
  // The second Add must not overwrite the entry whose CRC it shares.
  EXPECT_EQ(cache.Get("plumless"), "answer 1");
  EXPECT_EQ(cache.Get("buckeroo"), "answer 2");
}

TEST_F(QueryCacheTest, StringDataCacheKeepsTextsWithLineBreaksForItsMinutes) {
  // The constructor takes minutes: 1 gives 60000 ms, so the text is served at 59999 and gone at
  // 60000.
  TStringDataCacheList cache(1);
  cache.setData("Key", "line 1\r\nline 2");
  clock->AdvanceMs(59999);
  EXPECT_EQ(cache.getData("KEY"), "line 1\r\nline 2");
  clock->AdvanceMs(1);
  EXPECT_EQ(cache.getData("key"), "");
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.getData("other"), "");
  // Writing under another casing of the key reuses the expired entry, so Count stays 1.
  cache.setData("key", "again");
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.getData("Key"), "again");
}

TEST(FStringList, LookupsIgnoreCaseAndSubIndexOfDoesNot) {
  TFStringList list;
  list.Add("alpha");
  list.Add("hello world");
  EXPECT_EQ(list.IndexOf("ALPHA"), 0);
  EXPECT_EQ(list.IndexOf("beta"), -1);
  EXPECT_EQ(list.SubIndexOf("world"), 1);
  EXPECT_EQ(list.SubIndexOf("WORLD"), -1);
  TFStringList sorted(dupIgnore, true, false);
  for (const char* s : {"delta", "Bravo", "charlie", "alpha"}) sorted.Add(s);
  EXPECT_EQ(sorted.IndexOf("CHARLIE"), sorted.IndexOf("charlie"));
  // Rules out that both lookups above agree merely by returning -1.
  EXPECT_GE(sorted.IndexOf("CHARLIE"), 0);
  int index = -1;
  // A failed Find still sets the index to the insertion point: after alpha (0) and Bravo (1),
  // before charlie, hence 2.
  EXPECT_FALSE(sorted.Find("bz", index));
  EXPECT_EQ(index, 2);
}

}  // namespace
}  // namespace orvane
