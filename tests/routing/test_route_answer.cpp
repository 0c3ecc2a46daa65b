// The JSON reading of routing answers: members found by name in any order and layout, strings
// decoded from their escapes (the answer is never rewritten first), raw member texts, and texts
// that are not one whole JSON object refused as a whole.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "routing/ulwRouteAnswer.h"

namespace orvane {
namespace {

TEST(RouteAnswer, MembersAreFoundByNameInAnyOrderAndLayout) {
  for (const char* text : {
           R"({"a":{"geometry":"step","x":[1,2]},"geometry":"route","n":-1.5e2,"t":true,"z":null})",
           "{\n  \"z\" : null ,\n\t\"t\":true,\"n\" :-1.5e2, \"geometry\" : \"route\",\r\n"
           "  \"a\": { \"x\" : [ 1 , 2 ] , \"geometry\":\"step\" }\n}\n",
       }) {
    TLWRouteAnswer a;
    ASSERT_TRUE(a.Parse(text)) << text;
    EXPECT_EQ(TLWRouteAnswer::String(a.Member(a.Root(), "geometry")), "route") << text;
    EXPECT_EQ(TLWRouteAnswer::String(a.Member(a.Member(a.Root(), "a"), "geometry")), "step") << text;
    double n = 0, x = 0;
    EXPECT_TRUE(TLWRouteAnswer::Number(a.Member(a.Root(), "n"), n));
    EXPECT_EQ(n, -150);
    EXPECT_TRUE(TLWRouteAnswer::Number(a.Item(a.Member(a.Member(a.Root(), "a"), "x"), 1), x));
    EXPECT_EQ(x, 2);
    EXPECT_EQ(a.Member(a.Root(), "t")->Kind, TLWRouteAnswer::jkTrue);
    EXPECT_EQ(a.Member(a.Root(), "z")->Kind, TLWRouteAnswer::jkNull);
    EXPECT_EQ(a.Member(a.Root(), "missing"), nullptr);
    EXPECT_EQ(a.Item(a.Member(a.Member(a.Root(), "a"), "x"), 2), nullptr);
    EXPECT_EQ(a.Root()->Count, 5u);
  }
}

// A number's value is the nearest double to its text, as std::from_chars reads it, whether it is
// short enough to be read from its digits at once or not: decimals of every length up to 17
// digits and past them, signs, leading zeros, exponents, a negative zero.
TEST(RouteAnswer, NumbersAreTheNearestDoubleToTheirText) {
  std::vector<std::string> texts = {"0",        "-0",          "007",          "-0.000001",        "90.000001",
                                    "5.123456", "0.1",         "0.30000000000000004", "123456789012345",
                                    "1234567890123456", "99999999999999999", "9007199254740993", "+1.5",
                                    "1e5",      "-2.5E-3",     "0.000000000000001", "45.99999999999999"};
  uint64_t state = 88172645463325252u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(next() % 18), point = static_cast<int>(next() % static_cast<uint64_t>(digits));
    std::string t = next() % 2 ? "-" : "";
    for (int d = 0; d < digits; ++d) {
      if (d == point && d > 0) t += '.';
      t += static_cast<char>('0' + next() % 10);
    }
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    TLWRouteAnswer a;
    const std::string text = "{\"n\":" + t + "}";  // the tree reads it where it stands
    ASSERT_TRUE(a.Parse(text)) << t;
    double ours = 0, peer = 0;
    ASSERT_TRUE(TLWRouteAnswer::Number(a.Member(a.Root(), "n"), ours)) << t;
    const std::string_view digits = t[0] == '+' ? std::string_view(t).substr(1) : std::string_view(t);
    std::from_chars(digits.data(), digits.data() + digits.size(), peer);
    EXPECT_EQ(std::bit_cast<uint64_t>(ours), std::bit_cast<uint64_t>(peer)) << t;
  }
}

// Members found at any depth: depth-first in document order (a member's own members before
// the members after it), items of arrays searched too, array items never taken for members, and
// nil below nil.
TEST(RouteAnswer, MembersAreFoundAtAnyDepthInDocumentOrder) {
  TLWRouteAnswer a;
  ASSERT_TRUE(a.Parse(R"({"a":{"b":{"x":1},"x":2},"l":[{"x":3},[{"x":4}]],"x":5,"s":"x","e":["x"]})"));
  const TLWRouteAnswer::TNode* first = a.FindFirst(a.Root(), "x");
  double v = 0;
  ASSERT_TRUE(TLWRouteAnswer::Number(first, v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(TLWRouteAnswer::Number(a.FindFirst(a.Member(a.Root(), "l"), "x"), v));
  EXPECT_EQ(v, 3);
  std::vector<const TLWRouteAnswer::TNode*> all;
  a.FindAll(a.Root(), "x", all);
  std::vector<double> values;
  for (const auto* n : all) values.push_back(TLWRouteAnswer::Number(n, v) ? v : -1);
  EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(a.FindFirst(a.Root(), "missing"), nullptr);
  EXPECT_EQ(a.FindFirst(nullptr, "x"), nullptr);
  EXPECT_EQ(a.FindFirst(a.Root(), ""), nullptr) << "array items have no name";
  all.clear();
  a.FindAll(nullptr, "x", all);
  EXPECT_TRUE(all.empty());
}

// Names alike in length and first letter, a repeated name (the first counts), an empty name, a
// name found only inside a nested object, and a missing one; asking for a node's content early
// changes nothing.
TEST(RouteAnswer, SeveralMembersAreFoundInOnePassByTheirWholeName) {
  TLWRouteAnswer a;
  ASSERT_TRUE(a.Parse(R"({"mode":1,"name":2,"maneuver":{"mane":0,"x":[1,2]},"modifier":3,"name":4,"":5})"));
  static constexpr std::string_view kNames[] = {"name", "maneuver", "modifier", "mane", "", "nope", "mode"};
  const double kValues[] = {2, -1, 3, -1, 5, -1, 1};  // -1: no number
  for (const TLWRouteAnswer::TNode* early : {a.Root(), a.Member(a.Root(), "maneuver"), a.Member(a.Root(), ""),
                                             static_cast<const TLWRouteAnswer::TNode*>(nullptr)}) {
    a.Prefetch(early);
    const TLWRouteAnswer::TNode* found[std::size(kNames)];
    a.Members(a.Root(), kNames, found);
    for (size_t i = 0; i < std::size(kNames); ++i) {
      EXPECT_EQ(found[i], a.Member(a.Root(), kNames[i])) << kNames[i];
      double v = -1;
      TLWRouteAnswer::Number(found[i], v);
      EXPECT_EQ(v, kValues[i]) << kNames[i];
    }
    EXPECT_EQ(found[1]->Kind, TLWRouteAnswer::jkObject);
    EXPECT_EQ(found[3], nullptr);
    EXPECT_EQ(found[5], nullptr);
  }
  const TLWRouteAnswer::TNode* none[std::size(kNames)];
  a.Members(nullptr, kNames, none);
  for (const auto* n : none) EXPECT_EQ(n, nullptr);
}

TEST(RouteAnswer, StringsAreDecodedAndRawTextsKeptAsWritten) {
  TLWRouteAnswer a;
  const std::string text =
      R"({"g":"a\\b\/c","m":"Take exit \"12\" \u00e9","o":{"k":[1, {"x":"y"}]},"s":"1","e":""})";
  ASSERT_TRUE(a.Parse(text));
  EXPECT_EQ(TLWRouteAnswer::String(a.Member(a.Root(), "g")), "a\\b/c");
  EXPECT_EQ(TLWRouteAnswer::String(a.Member(a.Root(), "m")), "Take exit \"12\" \xC3\xA9");
  EXPECT_EQ(TLWRouteAnswer::Raw(a.Member(a.Root(), "g")), "a\\\\b\\/c");
  EXPECT_EQ(TLWRouteAnswer::Raw(a.Member(a.Root(), "o")), R"("k":[1, {"x":"y"}])");
  EXPECT_EQ(a.Member(a.Root(), "o")->Text, R"({"k":[1, {"x":"y"}]})");
  // A string is not a number, even when it reads as one.
  double v = 7;
  EXPECT_FALSE(TLWRouteAnswer::Number(a.Member(a.Root(), "s"), v));
  EXPECT_EQ(v, 7);
  EXPECT_EQ(TLWRouteAnswer::String(a.Member(a.Root(), "e")), "");
  EXPECT_EQ(a.Member(a.Root(), "e")->Kind, TLWRouteAnswer::jkString);
}

TEST(RouteAnswer, LargeAnswersKeepEveryNodeInPlace) {
  // Nodes beyond the first blocks of storage: items and members after them. Texts of a megabyte
  // and more get their first blocks at once, sized by a guess from the text's length: a text of
  // few nodes (long runs of blanks) stays inside the guess, a dense one (short numbers) outgrows
  // it; one tree reads them one after the other.
  struct TCase {
    int Items;
    const char* Separator;
  };
  TLWRouteAnswer a;
  for (const TCase& c : {TCase{100000, ","}, TCase{40000, ",\n                                "},
                         TCase{600000, ","}, TCase{100000, ","}}) {
    SCOPED_TRACE(std::to_string(c.Items) + " items");
    std::string text = "{\"items\":[";
    for (int i = 0; i < c.Items; ++i) text.append(i ? c.Separator : "").append(std::to_string(i % 10));
    text += "],\"after\":{\"x\":\"y\"}}";
    ASSERT_TRUE(a.Parse(text));
    const auto* items = a.Member(a.Root(), "items");
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->Count, static_cast<uint32_t>(c.Items));
    double v = 0;
    int n = 0;
    a.ForEach(items, [&](const TLWRouteAnswer::TNode* item) {
      ASSERT_TRUE(TLWRouteAnswer::Number(item, v));
      ASSERT_EQ(v, n++ % 10);
    });
    EXPECT_EQ(n, c.Items);
    EXPECT_EQ(TLWRouteAnswer::String(a.Member(a.Member(a.Root(), "after"), "x")), "y");
    for (int k : {255, 256, 65535, 65536, c.Items - 1}) {
      if (k >= c.Items) continue;
      ASSERT_TRUE(TLWRouteAnswer::Number(a.Item(items, static_cast<size_t>(k)), v)) << k;
      EXPECT_EQ(v, k % 10);
    }
  }
}

TEST(RouteAnswer, TextsThatAreNotOneWholeObjectAreRefused) {
  const std::string deep = std::string(600, '[');
  for (const std::string& text : {
           std::string(""), std::string("[1,2]"), std::string(R"({"code":"Ok","routes":[{"geometry":"ab)"),
           std::string("<html><body>502 Bad Gateway</body></html>"), std::string(R"({"a":})"),
           std::string(R"({"a":nan})"), "{\"a\":" + deep + "}",
       }) {
    TLWRouteAnswer a;
    EXPECT_FALSE(a.Parse(text)) << text.substr(0, 60);
    EXPECT_EQ(a.Root(), nullptr);
  }
}

// Members named as unread are kept whole: one node of their value's kind holding the whole value
// as written and nothing below it, while everything around them (the members after them, at
// their level and above, and a same-named member inside one) reads as without them; their text
// must still be JSON.
TEST(RouteAnswer, UnreadMembersAreKeptWholeAndTheRestReadsAsBefore) {
  static constexpr std::string_view kUnread[] = {"skip", "also"};
  const struct {
    const char* Text;
    TLWRouteAnswer::TKind Kind;  // of the member "skip"
    const char* Whole;           // its text
  } cases[] = {
      {R"({"a":{"skip":[{"x":[1,{"skip":2}]},[3]],"b":4},"c":[5,{"d":6}],"e":7})", TLWRouteAnswer::jkArray,
       R"([{"x":[1,{"skip":2}]},[3]])"},
      {"{\"a\" : { \"skip\" : { \"x\" : { \"y\" : [ ] } , \"z\" : \"}\" } ,\n \"b\" : 4 } , \"c\" : [ 5 , "
       "{ \"d\" : 6 } ] , \"e\" : 7 }",
       TLWRouteAnswer::jkObject, R"({ "x" : { "y" : [ ] } , "z" : "}" })"},
      {R"({"a":{"skip":"[1]","b":4},"also":{"c":[]},"c":[5,{"d":6}],"e":7})", TLWRouteAnswer::jkString, "[1]"},
      {R"({"a":{"skip":[],"b":4},"c":[5,{"d":6}],"also":[[[]]],"e":7})", TLWRouteAnswer::jkArray, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TLWRouteAnswer a;
    ASSERT_TRUE(a.Parse(c.Text, kUnread));
    const auto* outer = a.Member(a.Root(), "a");
    const auto* skip = a.Member(outer, "skip");
    ASSERT_NE(skip, nullptr);
    EXPECT_EQ(skip->Kind, c.Kind);
    EXPECT_EQ(skip->Kind == TLWRouteAnswer::jkString ? TLWRouteAnswer::String(skip) : std::string(skip->Text), c.Whole);
    EXPECT_EQ(skip->Count, 0u);
    EXPECT_EQ(a.First(skip), nullptr);
    EXPECT_EQ(a.FindFirst(a.Root(), "x"), nullptr);
    double v = 0;
    EXPECT_TRUE(TLWRouteAnswer::Number(a.Member(outer, "b"), v));
    EXPECT_EQ(v, 4);
    EXPECT_TRUE(TLWRouteAnswer::Number(a.Member(a.Item(a.Member(a.Root(), "c"), 1), "d"), v));
    EXPECT_EQ(v, 6);
    EXPECT_TRUE(TLWRouteAnswer::Number(a.Member(a.Root(), "e"), v));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(a.Root()->Count, a.Member(a.Root(), "also") != nullptr ? 4u : 3u);
    // Read without unread members, the same answer has the inside of "skip" as nodes.
    TLWRouteAnswer all;
    ASSERT_TRUE(all.Parse(c.Text));
    EXPECT_EQ(std::string(all.Member(all.Member(all.Root(), "a"), "skip")->Text), std::string(skip->Text));
  }
  for (const char* text : {R"({"skip":[1,}],"e":7})", R"({"skip":{"x":nan},"e":7})", R"({"skip":[1,2)"}) {
    TLWRouteAnswer a;
    EXPECT_FALSE(a.Parse(text, kUnread)) << text;
    EXPECT_EQ(a.Root(), nullptr);
  }
}

}  // namespace
}  // namespace orvane
