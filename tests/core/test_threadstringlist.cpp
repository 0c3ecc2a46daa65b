// The locked string list and its inner list: lookups, move to top, errors, locking, and use by
// several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwStreams.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

// An unsorted inner list holding lines in the given order (Find bisects whatever the order is).
void Fill(TStringList& list, const std::vector<std::string>& lines) {
  list.Clear();
  for (const auto& line : lines) list.Add(line);
}

std::vector<std::string> LinesOf(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// 200 lines "L000".."L199", each with its own object.
struct NumberedList {
  NumberedList() {
    for (int i = 0; i < 200; ++i) {
      objects.push_back(std::make_unique<TObject>());
      list.AddObject(Name(i), objects.back().get());
    }
  }
  static std::string Name(int i) {
    std::string s = std::to_string(i);
    return "L" + std::string(3 - s.size(), '0') + s;
  }
  std::vector<std::unique_ptr<TObject>> objects;
  TThreadStringList list;
};

TEST(InternalStringList, FindIsOrdinalAndGivesTheFirstOfEqualLinesOrTheInsertionPoint) {
  struct Case {
    std::vector<std::string> lines;  // in ordinal order
    const char* find;
    bool found;
    int index;
  };
  const std::vector<std::string> mixed = {"A", "B", "B", "B", "a", "b", "b", "c"};
  const std::vector<Case> cases = {
      {{}, "x", false, 0},
      {mixed, "B", true, 1},
      {mixed, "b", true, 5},
      {mixed, "a", true, 4},
      {mixed, "A", true, 0},
      {mixed, "C", false, 4},   // upper case sorts before lower case
      {mixed, "AA", false, 1},
      {mixed, "", false, 0},
      {mixed, "d", false, 8},
      {{"x", "x", "x", "x", "x", "x", "x"}, "x", true, 0},
      {{"a", "x", "x", "x", "x", "x", "x", "x", "x", "z"}, "x", true, 1},
      {{"e", "\xC3\xA9"}, "\xC3\xA9", true, 1},  // é after every ASCII letter (code point order)
      {{"e", "\xC3\xA9"}, "f", false, 1},
  };
  TInternalStringList list;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("find \"") + c.find + "\" in " + std::to_string(c.lines.size()) + " lines");
    Fill(list, c.lines);
    int index = -7;
    EXPECT_EQ(list.Find(c.find, index), c.found);
    EXPECT_EQ(index, c.index);
  }
}

TEST(InternalStringList, IndexOfIgnoresCaseUntilSortedThenFindsOnlyTheExactText) {
  TThreadStringList list;
  list.Add("Zeta");
  list.Add("Alpha");
  EXPECT_EQ(list.IndexOf("alpha"), 1);
  EXPECT_EQ(list.IndexOf("ALPHA"), 1);
  EXPECT_EQ(list.IndexOf("beta"), -1);
  list.Sort();
  EXPECT_EQ(list.IndexOf("alpha"), -1);
  EXPECT_EQ(list.IndexOf("Alpha"), 0);
  EXPECT_EQ(list.IndexOf("Zeta"), 1);
}

TEST(InternalStringList, SortUsesTheOrderFindSearches) {
  // Sorted ignoring case, "a" and "A" would sit side by side and the ordinal bisection would miss
  // lines; sorted ordinally every line is found where it is and additions go to their place.
  TThreadStringList list;
  for (const char* s : {"b", "A", "a", "B", "\xC3\xA9", "E", "c"}) list.Add(s);
  list.Sort();
  TInternalStringList* inner = list.LockList();
  EXPECT_TRUE(inner->Sorted());
  EXPECT_EQ(LinesOf(*inner), (std::vector<std::string>{"A", "B", "E", "a", "b", "c", "\xC3\xA9"}));
  for (int i = 0; i < inner->Count(); ++i) EXPECT_EQ(inner->IndexOf(inner->Get(i)), i) << inner->Get(i);
  list.UnlockList();

  EXPECT_EQ(list.Add("C"), 2);
  EXPECT_EQ(list.Add("a"), 4);  // duplicates are ignored: the existing line's index
  EXPECT_EQ(list.Count(), 8);
  EXPECT_EQ(list.GetStrings(2), "C");
  // A sorted list refuses positional changes, and moves to the top leave it in order.
  EXPECT_THROW(list.Insert(0, "Z"), EListError);
  EXPECT_THROW(list.AllwayInsertObject(0, "Z", nullptr), EListError);
  EXPECT_THROW(list.SetStrings(0, "Z"), EListError);
  for (int i = 0; i < 150; ++i) list.Add("x" + std::to_string(1000 + i));
  const int at = list.IndexOf("x1140");
  ASSERT_GT(at, 100);
  EXPECT_TRUE(list.ExistsAndMovetoTop("x1140"));
  EXPECT_EQ(list.FindObject("x1140", true, 0), nullptr);
  list.InsertObject(0, "x1140", nullptr);
  EXPECT_EQ(list.IndexOf("x1140"), at);
  EXPECT_EQ(list.Count(), 158);
}

TEST(ThreadStringList, MoveToTopOnlyForLinesBeyondTheLimit) {
  struct Case {
    const char* name;
    int line;           // index of the line looked up; -1: a line that is absent
    int expectedIndex;  // where that line is afterwards
    int expectedCount;
  };
  enum Op { Exists, Insert, AlwaysInsert, FindPlain, FindMove10, FindNoMove10 };
  struct OpCase {
    Op op;
    std::vector<Case> cases;
  };
  const std::vector<OpCase> ops = {
      {Exists, {{"beyond 100", 150, 0, 200}, {"at 100", 100, 100, 200}, {"at 50", 50, 50, 200},
                {"absent", -1, -1, 200}}},
      {Insert, {{"beyond 100", 150, 0, 200}, {"at 101", 101, 0, 200}, {"at 50", 50, 50, 200},
                {"absent", -1, 3, 201}}},
      {AlwaysInsert, {{"present", 50, 3, 201}, {"absent", -1, 3, 201}}},
      {FindPlain, {{"beyond 100", 150, 150, 200}, {"absent", -1, -1, 200}}},
      {FindMove10, {{"beyond 10", 20, 0, 200}, {"at 10", 10, 10, 200}, {"beyond 100", 150, 0, 200}}},
      {FindNoMove10, {{"beyond 10", 20, 20, 200}}},
  };
  for (const OpCase& oc : ops) {
    for (const Case& c : oc.cases) {
      SCOPED_TRACE("op " + std::to_string(oc.op) + ", line " + c.name);
      NumberedList n;
      const std::string s = c.line < 0 ? "absent" : NumberedList::Name(c.line);
      TObject* const own = c.line < 0 ? nullptr : n.objects[static_cast<size_t>(c.line)].get();
      TObject other;
      switch (oc.op) {
        case Exists:
          EXPECT_EQ(n.list.ExistsAndMovetoTop(s), c.line >= 0);
          break;
        case Insert:
          n.list.InsertObject(3, s, &other);
          break;
        case AlwaysInsert:
          n.list.AllwayInsertObject(3, s, &other);
          break;
        case FindPlain:
          EXPECT_EQ(n.list.FindObject(s), own);
          break;
        case FindMove10:
          EXPECT_EQ(n.list.FindObject(s, true, 10), own);
          break;
        case FindNoMove10:
          EXPECT_EQ(n.list.FindObject(s, false, 10), own);
          break;
      }
      EXPECT_EQ(n.list.Count(), c.expectedCount);
      if (c.expectedIndex >= 0) {
        EXPECT_EQ(n.list.GetStrings(c.expectedIndex), s);
        // The line keeps its object, except a line inserted anew.
        const bool inserted = c.expectedCount == 201;
        EXPECT_EQ(n.list.GetObjects(c.expectedIndex), inserted ? &other : own);
      }
      if (oc.op == AlwaysInsert && c.line >= 0) {
        EXPECT_EQ(n.list.GetStrings(51), s);  // both copies
      }
      // Everything else keeps its relative order.
      if (c.expectedIndex == 0 && c.expectedCount == 200) {
        EXPECT_EQ(n.list.GetStrings(1), "L000");
        EXPECT_EQ(n.list.GetStrings(c.line), NumberedList::Name(c.line - 1));
      }
    }
  }
}

TEST(ThreadStringList, ExchangeIgnoresIndexesOutOfRange) {
  struct Case {
    int i1, i2;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {0, 1, {"b", "a", "c"}},  {2, 0, {"c", "b", "a"}}, {0, 3, {"a", "b", "c"}},
      {-1, 0, {"a", "b", "c"}}, {1, -5, {"a", "b", "c"}}, {1, 1, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.i1) + " <-> " + std::to_string(c.i2));
    TThreadStringList list;
    TObject a;
    list.AddObject("a", &a);
    list.Add("b");
    list.Add("c");
    EXPECT_NO_THROW(list.Exchange(c.i1, c.i2));
    EXPECT_EQ(LinesOf(*list.LockList()), c.expected);
    list.UnlockList();
    EXPECT_EQ(list.GetObjects(list.IndexOf("a")), &a);  // the object moves with its line
  }
}

TEST(ThreadStringList, BadIndexRaisesAndLeavesTheListUsableByOtherThreads) {
  TThreadStringList list;
  list.Add("a");
  EXPECT_THROW(list.GetObjects(1), EListError);
  EXPECT_THROW(list.GetStrings(-1), EListError);
  EXPECT_THROW(list.SetObjects(5, nullptr), EListError);
  EXPECT_THROW(list.Delete(1), EListError);
  EXPECT_THROW(list.Insert(3, "x"), EListError);
  EXPECT_THROW(list.GetNames(2), EListError);
  EXPECT_THROW(list.SetCapacity(0), EListError);
  EXPECT_FALSE(list.Locked());
  std::atomic<bool> done{false};
  std::thread other([&] {
    list.Add("b");
    done = true;
  });
  other.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(list.GetCommaText(), "a,b");
}

TEST(ThreadStringList, ForwardsTextsNamesAndStreams) {
  TThreadStringList list;
  EXPECT_EQ(list.Duplicates(), dupIgnore);
  list.setText("one\nkey=Value\r\nlast");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Text(), "one\r\nkey=Value\r\nlast\r\n");
  EXPECT_EQ(list.GetText(), list.Text());
  EXPECT_EQ(list.Names(1), "key");
  EXPECT_EQ(list.Values("KEY"), "Value");
  EXPECT_EQ(list.IndexOfName("Key"), 1);
  list.setValues("key", "other");
  list.setValues("new", "1");
  EXPECT_EQ(list.CommaText(), "one,key=other,last,new=1");
  list.setDelimiter(U';');
  EXPECT_EQ(list.Delimiter(), U';');
  EXPECT_EQ(list.DelimitedText(), "one;key=other;last;new=1");
  list.setDelimitedText("x;\"y z\"");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Strings(1), "y z");
  list.setCommaText("p,q");
  list.setCapacity(64);
  EXPECT_GE(list.Capacity(), 64);

  TMemoryStream stream;
  list.SaveToStream(stream);
  TThreadStringList copy;
  stream.setPosition(0);
  copy.LoadFromStream(stream);
  EXPECT_EQ(copy.CommaText(), "p,q");

  test::TempDir dir;
  list.SaveToFile(dir.file("list.txt"));
  copy.Clear();
  EXPECT_EQ(copy.Count(), 0);
  copy.LoadFromFile(dir.file("list.txt"));
  EXPECT_EQ(copy.Text(), "p\r\nq\r\n");

  TStringList more;
  more.Add("r");
  copy.AddStrings(more);
  copy.AddStrings(*copy.LockList());  // its own lines, through the lock it holds
  copy.UnlockList();
  EXPECT_EQ(copy.CommaText(), "p,q,r,p,q,r");
  TObject o;
  copy.setObjects(2, &o);
  EXPECT_EQ(copy.IndexOfObject(&o), 2);
  EXPECT_EQ(copy.Objects(2), &o);
  copy.Delete(2);
  EXPECT_EQ(copy.IndexOfObject(&o), -1);
}

TEST(ThreadStringList, LockListIsReentrantAndOnlyItsHolderUnlocks) {
  TThreadStringList list;
  EXPECT_FALSE(list.Locked());
  TInternalStringList* inner = list.LockList();
  EXPECT_TRUE(list.Locked());
  inner->Add("direct");
  list.Add("through the list");  // the holder may go on using the list
  EXPECT_EQ(list.LockList(), inner);
  list.UnlockList();
  EXPECT_TRUE(list.Locked());  // still held once

  // A stray UnlockList from another thread changes nothing, and that thread waits for the list.
  std::thread([&] { list.UnlockList(); }).join();
  EXPECT_TRUE(list.Locked());
  std::atomic<bool> added{false};
  std::thread other([&] {
    list.Add("other");
    added = true;
  });
  EXPECT_FALSE(added);
  EXPECT_EQ(inner->Count(), 2);
  list.UnlockList();
  other.join();
  EXPECT_TRUE(added);
  EXPECT_FALSE(list.Locked());
  EXPECT_EQ(list.Count(), 3);
  list.UnlockList();  // unmatched: nothing happens
  EXPECT_EQ(list.Count(), 3);
}

TEST(ThreadStringList, SharedByWorkersAndTheMainThread) {
  // Each worker adds its own lines with objects, looks them up (moving some to the top) and
  // deletes the even ones; the main thread reads meanwhile. Every odd line must survive exactly
  // once with its object.
  constexpr int kWorkers = 4;
  constexpr int kLines = 300;
  TThreadStringList list;
  std::vector<std::unique_ptr<TObject>> objects;
  for (int i = 0; i < kWorkers * kLines; ++i) objects.push_back(std::make_unique<TObject>());
  auto name = [](int w, int i) { return "w" + std::to_string(w) + "-" + std::to_string(i); };
  std::atomic<int> running{kWorkers};
  std::atomic<int> missing{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kLines; ++i) {
        TObject* obj = objects[static_cast<size_t>(w * kLines + i)].get();
        if (i % 3 == 0)
          list.InsertObject(0, name(w, i), obj);
        else
          list.AddObject(name(w, i), obj);
        if (list.FindObject(name(w, i), true, 100) != obj) ++missing;
        if (!list.ExistsAndMovetoTop(name(w, i))) ++missing;
        if (i % 2 == 0) {
          // Delete the even line again: look it up and delete it under one lock.
          const std::string victim = name(w, i);
          TInternalStringList* inner = list.LockList();
          const int index = inner->IndexOf(victim);
          if (index >= 0)
            inner->Delete(index);
          else
            ++missing;
          list.UnlockList();
        }
      }
      --running;
    });
  }
  // The main thread reads from the moment the workers start (on a loaded machine they could
  // otherwise all be done before it first looked).
  int reads = 0;
  go = true;
  do {
    const int count = list.Count();
    try {
      if (count > 0) list.GetStrings(0);
    } catch (const EListError&) {
      // The line may have gone between the two calls.
    }
    list.ExistsAndMovetoTop("w0-1");
    ++reads;
    std::this_thread::yield();
  } while (running > 0);
  for (auto& t : workers) t.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(missing.load(), 0);
  ASSERT_EQ(list.Count(), kWorkers * kLines / 2);
  for (int w = 0; w < kWorkers; ++w)
    for (int i = 1; i < kLines; i += 2) {
      const int index = list.IndexOf(name(w, i));
      ASSERT_GE(index, 0) << name(w, i);
      EXPECT_EQ(list.GetObjects(index), objects[static_cast<size_t>(w * kLines + i)].get());
    }
}

}  // namespace
}  // namespace orvane
