#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/lwStreams.h"
#include "platform/lwStringList.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

std::vector<std::string> LinesOf(const TStringList& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l[i]);
  return out;
}

void Fill(TStringList& l, const std::vector<std::string>& lines) {
  for (const auto& s : lines) l.Add(s);
}

std::string ListError(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EListError& e) {
    return e.what();
  }
  return "no EListError";
}

// An object that counts its own destructions, to prove an owning list frees exactly once.
struct Counted : TObject {
  explicit Counted(int& deaths) : deaths_(deaths) {}
  ~Counted() override { ++deaths_; }
  int& deaths_;
};

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// ---------------------------------------------------------------------------------------------
// Sorted lists, Find and duplicates

TEST(StringListSorted, CaseInsensitiveUnicodeFindIsLeftmostAndDupAcceptAddsBeforeEquals) {
  TStringList l(dupAccept, true, false);
  Fill(l, {"élan", "Zeta", "alpha", "Élan", "ÉLAN", "beta"});
  // Case folding puts the three spellings together; each new equal line went before the others.
  EXPECT_EQ(LinesOf(l), (std::vector<std::string>{"alpha", "beta", "Zeta", "ÉLAN", "Élan", "élan"}));

  int index = -1;
  EXPECT_TRUE(l.Find("éLaN", index));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(l.IndexOf("ÉLAN"), 3);
  EXPECT_FALSE(l.Find("delta", index));
  EXPECT_EQ(index, 2);  // insertion point, between beta and Zeta
  EXPECT_FALSE(l.Find("zz", index));
  EXPECT_EQ(index, 3);  // code point order: "é" sorts after "z"
  EXPECT_FALSE(l.Find("Ω", index));
  EXPECT_EQ(index, l.Count());

  // Case-sensitive: re-sorted in code point order, only the exact spelling is found.
  l.setCaseSensitive(true);
  EXPECT_EQ(LinesOf(l), (std::vector<std::string>{"Zeta", "alpha", "beta", "ÉLAN", "Élan", "élan"}));
  EXPECT_TRUE(l.Find("Élan", index));
  EXPECT_EQ(index, 4);
  EXPECT_EQ(l.IndexOf("éLaN"), -1);
}

TEST(StringListSorted, DuplicatesSetting) {
  TStringList ignore(dupIgnore, true, false);
  Fill(ignore, {"b", "a", "c"});
  EXPECT_EQ(ignore.Add("B"), 1);  // the existing line's index, nothing added
  EXPECT_EQ(ignore.Count(), 3);
  EXPECT_EQ(ignore[1], "b");

  TStringList error(dupError, true, false);
  Fill(error, {"b", "a"});
  EXPECT_EQ(ListError([&] { error.Add("A"); }), "String list does not allow duplicates");
  EXPECT_EQ(LinesOf(error), (std::vector<std::string>{"a", "b"}));

  // Unsorted lists accept anything whatever the setting.
  TStringList unsorted;
  unsorted.setDuplicates(dupError);
  Fill(unsorted, {"x", "x"});
  EXPECT_EQ(unsorted.Count(), 2);

  // Sorting a list does not drop lines that were already there twice.
  unsorted.setDuplicates(dupIgnore);
  unsorted.setSorted(true);
  EXPECT_EQ(unsorted.Count(), 2);
}

TEST(StringListSorted, PositionalChangesAreRefusedBeforeAnythingChanges) {
  int deaths = 0;
  TStringList l(true);
  l.setSorted(true);
  l.AddObject("a", new Counted(deaths));
  l.AddObject("c", new Counted(deaths));
  const std::string msg = "Operation not allowed on sorted list";
  EXPECT_EQ(ListError([&] { l.Insert(0, "b"); }), msg);
  EXPECT_EQ(ListError([&] { l.InsertObject(1, "b", nullptr); }), msg);
  EXPECT_EQ(ListError([&] { l.Put(0, "z"); }), msg);
  EXPECT_EQ(ListError([&] { l.Move(1, 0); }), msg);  // would lose the line and its object
  EXPECT_EQ(LinesOf(l), (std::vector<std::string>{"a", "c"}));
  EXPECT_NE(l.Objects(0), nullptr);
  EXPECT_NE(l.Objects(1), nullptr);
  EXPECT_EQ(deaths, 0);
}

TEST(StringListSorted, OverriddenFindAndCompareDriveAddAndIndexOf) {
  // A list that orders by length first: Sort, Find, Add and IndexOf must all use the override.
  struct ByLength : TStringList {
    int CompareStrings(std::string_view a, std::string_view b) const override {
      if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
      return a.compare(b);
    }
  };
  ByLength l;
  Fill(l, {"ccc", "a", "bb", "dddd"});
  l.setSorted(true);
  EXPECT_EQ(LinesOf(l), (std::vector<std::string>{"a", "bb", "ccc", "dddd"}));
  EXPECT_EQ(l.Add("zz"), 2);
  EXPECT_EQ(l.IndexOf("zz"), 2);
  EXPECT_EQ(l.IndexOf("ZZ"), -1);
}

TEST(StringListSorted, CustomSortIsStableAndSafe) {
  TStringList l;
  Fill(l, {"b1", "a1", "b2", "a2", "b3"});
  l.CustomSort([](TStringList& list, int i, int j) { return list[i][0] - list[j][0]; });
  EXPECT_EQ(LinesOf(l), (std::vector<std::string>{"a1", "a2", "b1", "b2", "b3"}));

  // A comparison that throws leaves the list as it was.
  l.Exchange(0, 4);
  const auto before = LinesOf(l);
  EXPECT_THROW(l.CustomSort([](TStringList&, int, int) -> int { throw EConvertError("x"); }), EConvertError);
  EXPECT_EQ(LinesOf(l), before);

  // An inconsistent comparison yields some order but keeps every line (ASan watches memory).
  TStringList big;
  for (int i = 0; i < 500; ++i) big.Add(std::to_string(i));
  std::mt19937 rng(7);
  big.CustomSort([&](TStringList&, int, int) { return static_cast<int>(rng() % 3) - 1; });
  auto lines = LinesOf(big);
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (int i = 0; i < 500; ++i) expected.push_back(std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

// ---------------------------------------------------------------------------------------------
// Indexes

TEST(StringListIndex, OutOfBoundsRaisesWithTheIndex) {
  TStringList l;
  Fill(l, {"a", "b"});
  struct Case {
    const char* what;
    std::function<void()> op;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Get", [&] { (void)l[2]; }, "List index out of bounds (2)"},
      {"Get negative", [&] { (void)l.Strings(-1); }, "List index out of bounds (-1)"},
      {"Put", [&] { l.Put(5, "x"); }, "List index out of bounds (5)"},
      {"Objects", [&] { (void)l.Objects(2); }, "List index out of bounds (2)"},
      {"PutObject", [&] { l.PutObject(-3, nullptr); }, "List index out of bounds (-3)"},
      {"Insert past end", [&] { l.Insert(3, "x"); }, "List index out of bounds (3)"},
      {"Delete", [&] { l.Delete(2); }, "List index out of bounds (2)"},
      {"Exchange", [&] { l.Exchange(0, 2); }, "List index out of bounds (2)"},
      {"Move target", [&] { l.Move(0, 2); }, "List index out of bounds (2)"},
      {"Names", [&] { (void)l.Names(2); }, "List index out of bounds (2)"},
      {"Capacity", [&] { l.setCapacity(1); }, "List capacity out of bounds (1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ListError(c.op), c.message) << c.what;
  EXPECT_EQ(LinesOf(l), (std::vector<std::string>{"a", "b"}));
  l.Insert(2, "c");  // Count itself is a valid insertion index
  l.Move(0, 2);
  EXPECT_EQ(LinesOf(l), (std::vector<std::string>{"b", "c", "a"}));
}

// Several lines moved to the top at once land as the same moves one by one, last first, would
// leave them, objects with their lines, with one change notified; refused rows change nothing.
TEST(StringListOrder, MoveToTopAgreesWithMovesOneByOne) {
  struct Case {
    const char* what;
    std::vector<int> rows;
  };
  const std::vector<Case> cases = {
      {"none", {}},
      {"the top line", {0}},
      {"the bottom line", {5}},
      {"spread, deepest first", {4, 1, 3}},
      {"every line, reversed", {5, 4, 3, 2, 1, 0}},
      {"lines already at the top, in another order", {1, 0}},
  };
  for (const Case& c : cases) {
    TStringList l, reference;
    std::vector<TObject> objects(6);
    for (int i = 0; i < 6; ++i) {
      l.AddObject(std::string(1, static_cast<char>('a' + i)), &objects[static_cast<size_t>(i)]);
      reference.AddObject(std::string(1, static_cast<char>('a' + i)), &objects[static_cast<size_t>(i)]);
    }
    // One by one: each line, looked up by its text, moved to the top, the last of Rows first.
    for (auto it = c.rows.rbegin(); it != c.rows.rend(); ++it)
      reference.Move(reference.IndexOf(std::string(1, static_cast<char>('a' + *it))), 0);
    int changes = 0;
    l.OnChange = [&](TObject*) { ++changes; };
    l.MoveToTop(c.rows);
    EXPECT_EQ(LinesOf(l), LinesOf(reference)) << c.what;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(l.Objects(i), reference.Objects(i)) << c.what;
    EXPECT_EQ(changes, c.rows.empty() ? 0 : 1) << c.what;
  }
  TStringList l;
  for (const char* s : {"a", "b", "c"}) l.Add(s);
  EXPECT_EQ(ListError([&] { l.MoveToTop({1, 3}); }), "List index out of bounds (3)");
  EXPECT_EQ(ListError([&] { l.MoveToTop({2, 2}); }), "The rows to move to the top repeat a row");
  EXPECT_EQ(LinesOf(l), (std::vector<std::string>{"a", "b", "c"}));
  l.setSorted(true);
  EXPECT_EQ(ListError([&] { l.MoveToTop({1}); }), "Operation not allowed on sorted list");
}

// ---------------------------------------------------------------------------------------------
// name=value lines

TEST(StringListValues, SetReplaceDeleteAndLookups) {
  TStringList l;
  Fill(l, {"plain line", "Host=example", "empty=", "host=second"});
  EXPECT_EQ(l.IndexOfName("HOST"), 1);  // first match, case-insensitive
  EXPECT_EQ(l.Values("host"), "example");
  EXPECT_EQ(l.Names(0), "");  // no separator
  EXPECT_EQ(l.ValueFromIndex(0), "");
  EXPECT_EQ(l.ValueFromIndex(-1), "");  // as after a failed IndexOfName
  EXPECT_EQ(l.IndexOfName("plain line"), -1);
  EXPECT_EQ(l.IndexOfName("empty"), 2);
  EXPECT_EQ(l.Values("missing"), "");

  l.setValues("host", "changed");  // replaces the first, keeping its spelling of the name as given
  EXPECT_EQ(l[1], "host=changed");
  l.setValues("Port", "8080");  // appended
  EXPECT_EQ(l[4], "Port=8080");
  l.setValues("host", "");  // deletes the first matching line only
  EXPECT_EQ(LinesOf(l), (std::vector<std::string>{"plain line", "empty=", "host=second", "Port=8080"}));
  l.setValues("nothing", "");  // deleting an absent name is a no-op
  EXPECT_EQ(l.Count(), 4);

  // Under Unicode folding a name may match with another length; the value is cut at the line's
  // own separator.
  TStringList u;
  u.Add("straße=1");
  EXPECT_EQ(u.Values("STRASSE"), "1");
}

TEST(StringListValues, CustomSeparatorAndSortedList) {
  TStringList headers;
  headers.setNameValueSeparator(':');
  Fill(headers, {"Accept: */*", "X-Key:a=b"});
  EXPECT_EQ(headers.IndexOfName("x-key"), 1);
  EXPECT_EQ(headers.Values("X-KEY"), "a=b");
  EXPECT_EQ(headers.Names(0), "Accept");
  EXPECT_EQ(headers.IndexOfName("X-Key:a"), -1);

  // On a sorted list (which refuses Put) a changed value moves the line to its place, with its
  // object, and a new name is added in order.
  TObject marker;
  TStringList sorted(dupAccept, true, false);
  sorted.AddObject("a=1", &marker);
  Fill(sorted, {"a=5", "c=1"});
  sorted.setValues("a", "9");
  sorted.setValues("b", "4");
  EXPECT_EQ(LinesOf(sorted), (std::vector<std::string>{"a=5", "a=9", "b=4", "c=1"}));
  EXPECT_EQ(sorted.Objects(1), &marker);
  EXPECT_THROW(headers.setNameValueSeparator(0), EArgumentException);
}

// ---------------------------------------------------------------------------------------------
// Owned objects

TEST(StringListObjects, OwningListFreesEachObjectExactlyOnce) {
  int deaths = 0;
  {
    TStringList l(true);
    l.AddObject("a", new Counted(deaths));
    l.AddObject("b", new Counted(deaths));
    auto* shared = new Counted(deaths);
    l.AddObject("c", shared);
    l.AddObject("d", shared);  // the same object on two lines
    l.AddObject("e", new Counted(deaths));
    l.AddObject("f", new Counted(deaths));

    l.Delete(0);
    EXPECT_EQ(deaths, 1);
    l.PutObject(0, l.Objects(0));  // same object again: kept
    EXPECT_EQ(deaths, 1);
    l.PutObject(0, new Counted(deaths));  // replaced: the old one goes
    EXPECT_EQ(deaths, 2);
    l.Delete(1);  // "c": "d" still holds the shared object
    EXPECT_EQ(deaths, 2);
    l.Move(0, 2);
    l.Exchange(0, 1);
    EXPECT_EQ(deaths, 2);

    TStringList moved(std::move(l));
    EXPECT_EQ(l.Count(), 0);
    EXPECT_FALSE(l.OwnsObjects());
    moved.Delete(moved.IndexOf("f"));
    EXPECT_EQ(deaths, 3);
  }
  EXPECT_EQ(deaths, 6);  // a, b, shared, e, f and the replacement: six made, six freed

  deaths = 0;
  {
    TStringList l(true);
    l.AddObject("x", new Counted(deaths));
    l.AddObject("y", new Counted(deaths));
    l.Clear();
    EXPECT_EQ(deaths, 2);
  }
  EXPECT_EQ(deaths, 2);
}

TEST(StringListObjects, CopiesNeverShareOwnership) {
  int deaths = 0;
  {
    TStringList owner(true);
    owner.AddObject("a", new Counted(deaths));
    TStringList other(true);
    EXPECT_THROW(other.Assign(owner), EListError);
    EXPECT_THROW(other.AddStrings(owner), EListError);
    EXPECT_EQ(other.Count(), 0);

    // A non-owning copy shares the objects without freeing them.
    TStringList view;
    view.Assign(owner);
    EXPECT_EQ(view.Objects(0), owner.Objects(0));

    // Assigning into an owning list from a view of its own objects keeps them alive.
    owner.Assign(view);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(owner.Count(), 1);
  }
  EXPECT_EQ(deaths, 1);

  // An ignored AddObject does not take the object; it stays the caller's.
  deaths = 0;
  {
    TStringList l(true);
    l.setSorted(true);
    l.AddObject("a", new Counted(deaths));
    auto* rejected = new Counted(deaths);
    EXPECT_EQ(l.AddObject("A", rejected), 0);
    EXPECT_NE(l.Objects(0), rejected);
    delete rejected;
  }
  EXPECT_EQ(deaths, 2);
}

TEST(StringListObjects, AssignAndAddStringsCopyLinesAndSettings) {
  TStringList src(dupError, true, true);
  src.setNameValueSeparator(':');
  src.setLineBreak("\n");
  Fill(src, {"b", "a", "B"});
  TStringList dst;
  dst.Add("old");
  dst.Assign(src);
  EXPECT_EQ(LinesOf(dst), (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_TRUE(dst.Sorted());
  EXPECT_TRUE(dst.CaseSensitive());
  EXPECT_EQ(dst.Duplicates(), dupError);
  EXPECT_EQ(dst.NameValueSeparator(), U':');
  EXPECT_EQ(dst.Text(), "B\na\nb\n");

  TStringList self;
  Fill(self, {"x", "y"});
  self.AddStrings(self);
  EXPECT_EQ(LinesOf(self), (std::vector<std::string>{"x", "y", "x", "y"}));
  self.Assign(self);
  EXPECT_EQ(self.Count(), 4);
}

// ---------------------------------------------------------------------------------------------
// Text

TEST(StringListText, LineBreaksOnReadAndWrite) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"\r\n", {""}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR is two breaks
      {"a\n\nb", {"a", "", "b"}},
      {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.setText(c.text);
    EXPECT_EQ(LinesOf(l), c.lines) << testing::PrintToString(c.text);
  }

  TStringList l;
  l.setText("one\ntwo\n\nthree");
  EXPECT_EQ(l.Text(), "one\r\ntwo\r\n\r\nthree\r\n");
  l.setTrailingLineBreak(false);
  EXPECT_EQ(l.Text(), "one\r\ntwo\r\n\r\nthree");
  l.setLineBreak("|");
  l.setText("a|b\r\nc||");
  EXPECT_EQ(LinesOf(l), (std::vector<std::string>{"a", "b\r\nc", ""}));
  EXPECT_EQ(l.Text(), "a|b\r\nc|");

  // A text viewing the list's own line survives the list being cleared.
  TStringList own;
  own.Add("x\ny");
  own.setText(own[0]);
  EXPECT_EQ(LinesOf(own), (std::vector<std::string>{"x", "y"}));
}

// ---------------------------------------------------------------------------------------------
// Comma and delimited texts

TEST(StringListDelimited, WritingQuotesWhatReadingWouldSplit) {
  struct Case {
    std::vector<std::string> lines;
    bool strict;
    std::string comma;
  };
  const std::vector<Case> cases = {
      {{}, false, ""},
      {{""}, false, "\"\""},
      {{"", ""}, false, ","},
      {{"a", "", "b"}, false, "a,,b"},
      {{"a", ""}, false, "a,"},
      {{"plain", "two words", "say \"hi\"", "x,y", " lead", "tab\tin"}, false,
       "plain,\"two words\",\"say \"\"hi\"\"\",\"x,y\",\" lead\",\"tab\tin\""},
      {{"é,ü", "日本"}, false, "\"é,ü\",日本"},
      {{"two words", "q\"", "a,b", ""}, true, "two words,\"q\"\"\",\"a,b\","},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.setStrictDelimiter(c.strict);
    Fill(l, c.lines);
    EXPECT_EQ(l.CommaText(), c.comma);
    TStringList back;
    back.setStrictDelimiter(c.strict);
    back.setCommaText(l.CommaText());
    EXPECT_EQ(LinesOf(back), c.lines) << c.comma;
  }
}

TEST(StringListDelimited, ReadingSplitsQuotedAndBareItems) {
  struct Case {
    std::string text;
    bool strict;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", false, {}},
      {"\"\"", false, {""}},
      {",", false, {"", ""}},
      {",a", false, {"", "a"}},
      {" a , b ", false, {"a", "b"}},
      {"a b", false, {"a", "b"}},  // unquoted spaces split
      {"a, ,b", false, {"a", "", "b"}},
      {"\"ab\"c,d", false, {"ab", "c", "d"}},  // text after a closing quote is a new item
      {"a\"b,c", false, {"a\"b", "c"}},        // a quote inside an unquoted item is kept
      {"\"a\"\"b\",c", false, {"a\"b", "c"}},
      {"\"unterminated, to the end", false, {"unterminated, to the end"}},
      {" a , b ", true, {" a ", " b "}},
      {"a b,c", true, {"a b", "c"}},
      {"a,", true, {"a", ""}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.setStrictDelimiter(c.strict);
    l.setCommaText(c.text);
    EXPECT_EQ(LinesOf(l), c.lines) << c.text << (c.strict ? " strict" : "");
  }
}

TEST(StringListDelimited, OwnDelimiterAndQuote) {
  TStringList l;
  l.setDelimiter(';');
  l.setQuoteChar('\'');
  Fill(l, {"a,b", "it's", "c;d"});
  EXPECT_EQ(l.DelimitedText(), "a,b;'it''s';'c;d'");
  EXPECT_EQ(l.CommaText(), "\"a,b\",it's,c;d");  // CommaText ignores both settings
  TStringList back;
  back.setDelimiter(';');
  back.setQuoteChar('\'');
  back.setDelimitedText(l.DelimitedText());
  EXPECT_EQ(LinesOf(back), LinesOf(l));

  // A blank delimiter: runs of blanks collapse on reading, so empty items are quoted on writing.
  TStringList spaced;
  spaced.setDelimiter(' ');
  spaced.setDelimitedText("a  b ");
  EXPECT_EQ(LinesOf(spaced), (std::vector<std::string>{"a", "b"}));
  spaced.Insert(1, "");
  EXPECT_EQ(spaced.DelimitedText(), "a \"\" b");
  TStringList spacedBack;
  spacedBack.setDelimiter(' ');
  spacedBack.setDelimitedText(spaced.DelimitedText());
  EXPECT_EQ(LinesOf(spacedBack), (std::vector<std::string>{"a", "", "b"}));

  // A delimiter outside ASCII.
  TStringList pilcrow;
  pilcrow.setDelimiter(U'¶');
  pilcrow.setDelimitedText("a¶\"b¶c\"¶d");
  EXPECT_EQ(LinesOf(pilcrow), (std::vector<std::string>{"a", "b¶c", "d"}));
  EXPECT_EQ(pilcrow.DelimitedText(), "a¶\"b¶c\"¶d");
}

// ---------------------------------------------------------------------------------------------
// Events

TEST(StringListEvents, ChangeEventsAndUpdates) {
  TStringList l;
  std::vector<std::string> log;
  l.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, &l);
    log.push_back("changing:" + std::to_string(l.Count()));
  };
  l.OnChange = [&](TObject*) { log.push_back("change:" + std::to_string(l.Count())); };

  l.Add("a");
  EXPECT_EQ(log, (std::vector<std::string>{"changing:0", "change:1"}));

  log.clear();
  l.setSorted(true);
  l.Add("A");  // ignored duplicate: nothing changed, nothing fired
  l.Clear();
  l.Clear();  // already empty
  EXPECT_EQ(log, (std::vector<std::string>{"changing:1", "change:0"}));

  log.clear();
  l.BeginUpdate();
  l.BeginUpdate();
  l.Add("x");
  l.Add("y");
  l.EndUpdate();
  EXPECT_EQ(log, (std::vector<std::string>{"changing:0"}));
  l.EndUpdate();
  l.EndUpdate();  // unmatched: ignored
  EXPECT_EQ(log, (std::vector<std::string>{"changing:0", "change:2"}));

  log.clear();
  l.setText("1\r\n2\r\n3");
  EXPECT_EQ(log, (std::vector<std::string>{"changing:2", "change:3"}));
}

// ---------------------------------------------------------------------------------------------
// Files and streams

TEST(StringListFiles, LoadDetectsEncodingsAndSaveKeepsTheBom) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    bool bom;
  };
  const std::vector<Case> cases = {
      {"utf8-bom", "\xEF\xBB\xBF" "caf\xC3\xA9\r\nna\xC3\xAFve\r\n", {"café", "naïve"}, true},
      {"utf8", "caf\xC3\xA9\nline two", {"café", "line two"}, false},
      {"utf16le", std::string("\xFF\xFE" "c\0a\0f\0\xE9\0\r\0\n\0\xAC\x20", 16), {"café", "€"}, true},
      {"utf16be", std::string("\xFE\xFF\0a\0\n\0b", 8), {"a", "b"}, true},
      {"cp1252", "caf\xE9\r\n\x80 5\r\n", {"café", "€ 5"}, false},
      {"no-final-break", "first\r\nlast", {"first", "last"}, false},
      {"empty", "", {}, false},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    WriteBytes(path, c.bytes);
    TStringList l;
    l.LoadFromFile(path);
    EXPECT_EQ(LinesOf(l), c.lines) << c.name;
    EXPECT_EQ(l.WriteBOM(), c.bom) << c.name;

    // Saved as UTF-8, with a BOM when the original had one, and read back the same.
    const std::string saved = dir.file(std::string(c.name) + ".out");
    l.SaveToFile(saved);
    std::string expected = c.bom ? "\xEF\xBB\xBF" : "";
    for (const auto& line : c.lines) expected += line + "\r\n";
    EXPECT_EQ(ReadFileBytes(saved), expected) << c.name;
    TStringList back;
    back.LoadFromFile(saved);
    EXPECT_EQ(LinesOf(back), c.lines) << c.name;
  }
}

TEST(StringListFiles, StreamsAndErrors) {
  test::TempDir dir;
  TStringList l;
  Fill(l, {"keep", "me"});
  EXPECT_THROW(l.LoadFromFile(dir.file("missing.txt")), EFOpenError);
  EXPECT_THROW(l.SaveToFile(dir.file("no/such/folder.txt")), EFCreateError);
  EXPECT_EQ(LinesOf(l), (std::vector<std::string>{"keep", "me"}));

  // LoadFromStream reads from the stream's position; SaveToStream writes at it.
  TStringStream in("skip|x\ny");
  in.setPosition(5);
  l.LoadFromStream(in);
  EXPECT_EQ(LinesOf(l), (std::vector<std::string>{"x", "y"}));
  TStringStream out("head:");
  out.Seek(0, soFromEnd);
  l.setWriteBOM(true);
  l.SaveToStream(out);
  EXPECT_EQ(out.DataString(), "head:\xEF\xBB\xBFx\r\ny\r\n");
}

}  // namespace
}  // namespace orvane
