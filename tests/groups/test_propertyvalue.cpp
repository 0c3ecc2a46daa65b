// The key:value property bag of shapes and groups.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "groups/ulwPropertyValue.h"

namespace orvane {
namespace {

std::vector<std::pair<std::string, std::string>> Iterate(TPropertyValue& bag) {
  std::vector<std::pair<std::string, std::string>> seen;
  std::string key, value;
  if (bag.PropertiesFindFirst(key, value)) {
    do {
      seen.emplace_back(key, value);
    } while (!bag.PropertiesFindNext(key, value));
  }
  return seen;
}

TEST(PropertyValueTest, WritesEscapedLinesAndReadsThemBack) {
  TPropertyValue bag;
  EXPECT_TRUE(bag.setProperty("a", "x"));
  EXPECT_EQ(bag.properties(), "a:x");
  EXPECT_FALSE(bag.setProperty("a", "x"));  // unchanged
  EXPECT_TRUE(bag.setProperty("b", "1,2"));
  EXPECT_EQ(bag.properties(), "a:x\r\nb:1#44#2");
  EXPECT_EQ(bag.getProperty("b"), "1,2");

  // Every character that could break the line form round-trips.
  struct Case {
    const char* key;
    const char* value;
    const char* stored;
  };
  const Case cases[] = {
      {"c", "#FF0000", "c:#35#FF0000"},
      {"d", "l1\r\nl2", "d:l1#13##10#l2"},
      {"e", "k:v", "e:k#58#v"},
      {"f", "#44#", "f:#35#44#35#"},  // a value that looks like an escape stays itself
      {"g:h", "1", "g#58#h:1"},
      {"i,j", "2", "i#44#j:2"},
      {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xC3\xA9t\xC3\xA9:\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TPropertyValue one;
    EXPECT_TRUE(one.setProperty(c.key, c.value));
    EXPECT_EQ(one.properties(), c.stored);
    EXPECT_EQ(one.getProperty(c.key), c.value);
    EXPECT_FALSE(one.setProperty(c.key, c.value));
  }
}

TEST(PropertyValueTest, FindsKeysOnlyAtTheStartOfALine) {
  TPropertyValue bag;
  bag.setProperties("xa:1\r\nb:xa:2\r\nab:3");
  EXPECT_EQ(bag.getProperty("a"), "");
  EXPECT_EQ(bag.getProperty("xa"), "1");
  EXPECT_EQ(bag.getProperty("ab"), "3");
  EXPECT_EQ(bag.getProperty(""), "");
  // The key found only inside other lines is appended as a line of its own.
  EXPECT_TRUE(bag.setProperty("a", "9"));
  EXPECT_EQ(bag.properties(), "xa:1\r\nb:xa:2\r\nab:3\r\na:9");
  EXPECT_EQ(bag.getProperty("a"), "9");
  EXPECT_EQ(bag.getProperty("xa"), "1");
}

TEST(PropertyValueTest, ReplacesALineInPlaceKeepingItsNeighbours) {
  TPropertyValue bag;
  bag.setProperties("a:1\r\nb:2\r\nc:3");
  EXPECT_TRUE(bag.setProperty("b", "twenty"));
  EXPECT_EQ(bag.properties(), "a:1\r\nb:twenty\r\nc:3");
  EXPECT_TRUE(bag.setProperty("c", ""));
  EXPECT_EQ(bag.properties(), "a:1\r\nb:twenty\r\nc:");
  EXPECT_TRUE(bag.setProperty("a", "0"));
  EXPECT_EQ(bag.properties(), "a:0\r\nb:twenty\r\nc:");
}

TEST(PropertyValueTest, NullAndRawCommasEndOrBlankAValue) {
  TPropertyValue bag;
  bag.setProperties("n:null\r\nraw:1,2\r\nctl:\tv\t\r\nsp: v ");
  EXPECT_EQ(bag.getProperty("n"), "");
  EXPECT_FALSE(bag.setProperty("n", ""));  // already reads as empty
  EXPECT_EQ(bag.getProperty("raw"), "1");
  EXPECT_EQ(bag.getProperty("ctl"), "v");  // control characters at the ends are dropped
  EXPECT_EQ(bag.getProperty("sp"), " v ");  // spaces are kept
}

TEST(PropertyValueTest, FormatReplacesKnownKeysAndKeepsTheOthers) {
  TPropertyValue bag;
  bag.setProperty("name", "Paris");
  bag.setProperty("pop", "2,1M");
  EXPECT_EQ(bag.Format("Name: [name], [zz]"), "Name: Paris, [zz]");
  EXPECT_EQ(bag.Format("[pop] people"), "2,1M people");
  EXPECT_EQ(bag.Format("open [name"), "open name");  // a "[" without "]" is dropped
  EXPECT_EQ(bag.Format("[name][name]"), "ParisParis");
  EXPECT_EQ(bag.Format(""), "");
}

TEST(PropertyValueTest, IterationSkipsTheClassMarkerAndStopsAtALineWithoutColon) {
  TPropertyValue bag;
  bag.setProperties("a:1\r\nlwshape:marker\r\nb:2#44#3");
  EXPECT_EQ(Iterate(bag), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2,3"}}));

  bag.setProperties("lwshape:TLWShape\r\nk:v\r\nbroken\r\nlater:x");
  EXPECT_EQ(Iterate(bag), (std::vector<std::pair<std::string, std::string>>{{"k", "v"}}));

  bag.setProperties("lwshape:TLWShape");
  EXPECT_TRUE(Iterate(bag).empty());
  bag.setProperties("");
  std::string k, v;
  EXPECT_FALSE(bag.PropertiesFindFirst(k, v));
  EXPECT_TRUE(bag.PropertiesFindNext(k, v));

  // A write during an iteration ends it.
  bag.setProperties("a:1\r\nb:2");
  ASSERT_TRUE(bag.PropertiesFindFirst(k, v));
  bag.setProperty("c", "3");
  EXPECT_TRUE(bag.PropertiesFindNext(k, v));
}

TEST(PropertyValueTest, CountIsTheNumberOfLineBreaksKeptUpToDate) {
  TPropertyValue bag;
  EXPECT_EQ(bag.getCountProperties(), 0);
  bag.setProperty("a", "1");
  EXPECT_EQ(bag.getCountProperties(), 0);
  bag.setProperty("b", "2");
  EXPECT_EQ(bag.getCountProperties(), 1);
  bag.setProperty("b", "3");  // replaced, not appended
  EXPECT_EQ(bag.getCountProperties(), 1);

  // A shape's bag starts with its class line, so the count is its own properties.
  bag.setProperties("lwshape:TLWShape");
  EXPECT_EQ(bag.Count(), 0);
  bag.setProperty("name", "x");
  bag.setProperty("kind", "y");
  EXPECT_EQ(bag.Count(), 2);
  bag.setProperties("a:1\r\nb:2\r\nc:3");
  EXPECT_EQ(bag.Count(), 2);
}

// AppendValues of Values given as views of one line, Delimiter between them.
std::string valuesOfOneLine(const std::vector<std::string>& Values, char Delimiter) {
  std::string line;
  for (size_t i = 0; i < Values.size(); ++i) line += (i > 0 ? std::string(1, Delimiter) : "") + Values[i];
  std::vector<std::string_view> views;
  for (size_t i = 0, at = 0; i < Values.size(); at += Values[i].size() + 1, ++i)
    views.emplace_back(line.data() + at, Values[i].size());
  std::string out;
  TPropertyValue::AppendValues(out, views);
  return out;
}

// A bag given a record's values beside a layout reads in every way as the bag of the text that
// AppendPropertyLine makes of the same values, and changes as that bag changes.
TEST(PropertyValueTest, BagsGivenValuesReadAndChangeAsTheTextTheyStandFor) {
  const std::vector<std::string> keys = {"name", "kind", "a,b", "note"};
  std::vector<std::string> prefixes;
  for (const std::string& key : keys) prefixes.push_back(TPropertyValue::KeyPrefix(key));
  struct Case {
    const char* what;
    const char* head;
    std::vector<std::string> values;  // fewer than the keys leave the last ones out
  };
  const Case cases[] = {
      {"every value", "lwshape:TLWShapeMarker", {"Paris", "town", "1", "x"}},
      {"values to escape", "lwshape:TLWShapeMarker", {"a,b:c", "#44#", "l1\r\nl2", "null"}},
      {"empty values left out", "lwshape:TLWShapeMarker", {"", "town", "", "x"}},
      {"fewer values than keys", "lwshape:TLWShapeMarker", {"Paris"}},
      {"every value empty", "lwshape:TLWShapeMarker", {"", "", "", ""}},
      {"no first line", "", {"", "town", "2", ""}},
      {"escapes at every place of a word of eight bytes, after plain values",
       "lwshape:TLWShapeMarker",
       {"a long value without escapes", "0123456#", "\r1234567,9abcdef:", "01234567\n"}},
      {"escapes in the last bytes of long values", "lwshape:TLWShapeMarker",
       {"01234567#", "0123456789ab:", "", "0123456789abcde,"}},
      {"escapes in the bytes of short values", "lwshape:TLWShapeMarker", {"abcd#f", "a:c", "abcdef,", "\n"}},
      {"the one escape in the record's last bytes", "lwshape:TLWShapeMarker", {"plain", "1", "2", "x:"}},
      {"the one escape in the record's third word", "lwshape:TLWShapeMarker", {"0123456789", "abcdefgh#", "", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.head, values;
    bool any = false;
    for (size_t i = 0; i < c.values.size(); ++i) {
      TPropertyValue::AppendPropertyLine(text, prefixes[i], c.values[i]);
      TPropertyValue::AppendValue(values, c.values[i]);
      any = any || !c.values[i].empty();
    }
    // A record's values appended at once, after what the text holds, as one by one.
    const std::vector<std::string_view> record(c.values.begin(), c.values.end());
    std::string atOnce = "kept";
    EXPECT_EQ(TPropertyValue::AppendValues(atOnce, record), any);
    EXPECT_EQ(atOnce, "kept" + values);
    // The same values as views of one line, a delimiter between them (a line split in place): the
    // delimiters are no part of the values.
    EXPECT_EQ(valuesOfOneLine(c.values, ','), values);
    TPropertyValue given, whole;
    {
      const TPropertyLayout layout(c.head, prefixes);
      given.setValues(layout, values);
    }  // the bag keeps what it needs of the layout
    whole.setProperties(text);
    std::string appended = "before:";
    given.appendText(appended);
    EXPECT_EQ(appended, "before:" + text);
    for (const char* key : {"name", "kind", "a,b", "note", "lwshape", "missing", ""})
      EXPECT_EQ(given.getProperty(key), whole.getProperty(key)) << key;
    EXPECT_EQ(given.Count(), whole.Count());
    EXPECT_EQ(Iterate(given), Iterate(whole));
    EXPECT_EQ(given.Format("[name]/[kind]/[note]"), whole.Format("[name]/[kind]/[note]"));
    EXPECT_FALSE(given.setProperty("name", whole.getProperty("name")));  // unchanged
    EXPECT_EQ(given.properties(), text);

    // Changed: a line replaced, a line added, the whole text replaced.
    TPropertyValue changed, expected;
    const TPropertyLayout layout(c.head, prefixes);
    changed.setValues(layout, values);
    expected.setProperties(text);
    for (auto [key, value] : {std::pair{"kind", "city"}, std::pair{"added", "1,2"}, std::pair{"name", ""}}) {
      EXPECT_EQ(changed.setProperty(key, value), expected.setProperty(key, value)) << key;
      EXPECT_EQ(changed.properties(), expected.properties()) << key;
      EXPECT_EQ(changed.Count(), expected.Count()) << key;
    }
    TPropertyValue replaced;
    replaced.setValues(layout, values);
    replaced.setProperties("k:v");
    EXPECT_EQ(replaced.properties(), "k:v");
    EXPECT_EQ(replaced.getProperty("name"), "");
    EXPECT_EQ(replaced.Count(), 0);
    // Given values again over a text of its own.
    replaced.setValues(layout, values);
    EXPECT_EQ(replaced.properties(), text);
  }
}

// One byte to escape at every place of the first words of sixteen bytes of a record's values,
// the values apart or views of one line: written at once as one by one.
TEST(PropertyValueTest, ValuesWrittenAtOnceFindAnEscapeAnywhere) {
  for (const char escaped : {'#', ',', ':', '\r', '\n'})
    for (size_t at = 0; at < 50; ++at) {
      std::string all(50, 'v');
      all[at] = escaped;
      const std::vector<std::string> values = {all.substr(0, 20), all.substr(20, 5), "", all.substr(25)};
      std::string one;
      for (const std::string& value : values) TPropertyValue::AppendValue(one, value);
      const std::vector<std::string_view> apart(values.begin(), values.end());
      std::string once;
      EXPECT_TRUE(TPropertyValue::AppendValues(once, apart));
      EXPECT_EQ(once, one) << int(escaped) << " at " << at;
      EXPECT_EQ(valuesOfOneLine(values, ';'), one) << int(escaped) << " at " << at;
    }
}

// Values given as views with no data at all (empty) are written as empty values wherever they
// stand.
TEST(PropertyValueTest, ValuesWithoutDataWrittenAsEmpty) {
  const std::string line = "a,b";
  const std::vector<std::vector<std::string_view>> records = {
      {std::string_view{}, std::string_view(line).substr(2, 1)},
      {std::string_view(line).substr(0, 1), std::string_view{}},
      {std::string_view{}},
      {std::string_view{}, std::string_view{}}};
  for (const auto& record : records) {
    std::string one;
    for (const std::string_view value : record) TPropertyValue::AppendValue(one, value);
    std::string once;
    TPropertyValue::AppendValues(once, record);
    EXPECT_EQ(once, one) << record.size();
  }
}

// The texts of two bags given values, asked for at once, are each their own; bags made on one
// thread are read, changed and freed on others, their layout gone before them.
TEST(PropertyValueTest, BagsGivenValuesKeepTheirTextsApartAndOutliveTheirLayout) {
  const std::vector<std::string> prefixes = {TPropertyValue::KeyPrefix("n"), TPropertyValue::KeyPrefix("k")};
  std::vector<std::unique_ptr<TPropertyValue>> bags;
  std::thread maker([&] {
    const TPropertyLayout layout("lwshape:TLWShapeMarker", prefixes);
    for (int i = 0; i < 1000; ++i) {
      std::string values;
      TPropertyValue::AppendValue(values, "place " + std::to_string(i));
      TPropertyValue::AppendValue(values, i % 2 ? "town" : "");
      bags.push_back(std::make_unique<TPropertyValue>());
      bags.back()->setValues(layout, values);
    }
  });
  maker.join();
  const TPropertyText first = bags[1]->properties();
  const TPropertyText second = bags[2]->properties();
  EXPECT_EQ(first, "lwshape:TLWShapeMarker\r\nn:place 1\r\nk:town");
  EXPECT_EQ(second, "lwshape:TLWShapeMarker\r\nn:place 2");
  std::thread reader([&] {
    for (int i = 0; i < 1000; i += 2) {
      EXPECT_EQ(bags[i]->getProperty("n"), "place " + std::to_string(i));
      bags[i]->setProperty("k", "city");
      EXPECT_EQ(bags[i]->Count(), 2);
      bags[i].reset();
    }
  });
  reader.join();
  for (int i = 1; i < 1000; i += 2) EXPECT_EQ(bags[i]->getProperty("k"), "town");
  bags.clear();
}

}  // namespace
}  // namespace orvane
