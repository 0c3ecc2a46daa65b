// The JSON scanner over long runs: runs of blanks (the indent of pretty-printed texts) and long
// strings are passed over several bytes at a time, so a quote, a backslash or the first
// character after the blanks may fall at any place of such a group, and the text may end inside
// one. Bytes that differ from a quote, a backslash or a blank by their high bit only (0xA2, 0xDC,
// 0xA0, as in UTF-8 sequences) are ordinary characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lwtJSON.h"

namespace orvane {
namespace {

using Events = std::vector<std::string>;

// Records "S:name", "V:value" and "E".
class TRunRecorder : public TSAJ {
public:
  Events events;

protected:
  void StartElement(const std::string& Name) override { events.push_back("S:" + Name); }
  void SetElementValue(const std::string& Value) override { events.push_back("V:" + Value); }
  void EndElement() override { events.push_back("E"); }
};

Events Scan(const std::string& Json, bool& Complete) {
  TRunRecorder r;
  Complete = r.ParseJSON(Json);
  return r.events;
}

// Every length of plain text before the end of a string, each end: the closing quote, an escaped
// quote or backslash, and characters whose low seven bits are a quote's, a backslash's or a
// blank's.
TEST(JsonScannerRuns, AStringEndsAtItsClosingQuoteWhereverItFalls) {
  const std::string tails[] = {"", R"(\")", R"(\\)", "\xa2\xdc\xa0", "\xc3\xa9", R"(\u00e9)", "\x7f!#"};
  for (size_t lead = 0; lead < 12; ++lead)  // where the string starts in the text
    for (size_t plain = 0; plain <= 19; ++plain)
      for (const std::string& tail : tails) {
        const std::string key(lead, 'k');
        const std::string value = std::string(plain, 'x') + tail + std::string(plain % 3, 'y');
        const std::string json = "{\"" + key + "\":\"" + value + "\",\"z\":1}";
        bool complete = false;
        EXPECT_EQ(Scan(json, complete), (Events{"S:" + key, "V:" + value, "E", "S:z", "V:1", "E"}))
            << json;
        EXPECT_TRUE(complete) << json;
      }
}

// A text cut anywhere inside a long string, or just after an escaping backslash, fails; the
// key before the string has fired.
TEST(JsonScannerRuns, ATextEndingInsideALongStringFails) {
  const std::string whole = R"({"k":"0123456789abcdef\"ghijklmnop\\qrstuvwxyz"})";
  const size_t open = whole.find(':') + 1;
  for (size_t cut = open + 1; cut < whole.size() - 1; ++cut) {
    bool complete = true;
    EXPECT_EQ(Scan(whole.substr(0, cut), complete), Events{"S:k"}) << cut;
    EXPECT_FALSE(complete) << cut;
  }
}

// Runs of blanks of every length around every token (with tabs, line ends and comments among
// them) give the events of the text without them.
TEST(JsonScannerRuns, RunsOfBlanksOfEveryLengthAreSkipped) {
  const Events expected{"S:a", "S:", "V:1", "V:true", "S:b", "V:x", "E", "E", "E", "S:c", "V:null", "E"};
  bool complete = false;
  ASSERT_EQ(Scan(R"({"a":[1,true,{"b":"x"}],"c":null})", complete), expected);
  const std::string tokens[] = {"{", "\"a\"", ":", "[", "1", ",", "true", ",", "{", "\"b\"", ":",
                                "\"x\"", "}", "]", ",", "\"c\"", ":", "null", "}"};
  for (size_t n = 0; n <= 40; ++n) {
    std::string mixed;  // every blank, in turn
    for (size_t i = 0; i < n; ++i) mixed += " \t\n\f\r"[i % 5];
    for (const std::string& between : {std::string(n, ' '), "\n" + std::string(n, ' '),
                                       std::string(n, ' ') + "\t" + std::string(n % 9, ' ') + "\r\n",
                                       std::string(n, ' ') + "# note\n" + std::string(n, ' '), mixed,
                                       "\n" + std::string(n, ' ') + "#" + std::string(n, ' ') + "\r" + mixed}) {
      std::string json = between;
      for (const std::string& t : tokens) json += t + between;
      EXPECT_EQ(Scan(json, complete), expected) << json;
      EXPECT_TRUE(complete) << json;
    }
  }
}

// A text that ends in a run of blanks, of any length, before its object is closed fails; a
// character after the blanks that is a blank's with the high bit set, or another control
// character, is no blank.
TEST(JsonScannerRuns, ARunOfBlanksAtTheEndOrBeforeANonBlankStopsTheScan) {
  const std::string others[] = {"\xa0", "\x89", "\x8a", "\x8c", "\x8d", "\v", std::string(1, '\0'), "\x1f"};
  for (size_t n = 0; n <= 40; ++n) {
    bool complete = true;
    EXPECT_EQ(Scan("{\"a\":1" + std::string(n, ' '), complete), (Events{"S:a", "V:1", "E"})) << n;
    EXPECT_FALSE(complete) << n;
    for (const std::string& other : others) {
      complete = true;
      EXPECT_EQ(Scan("{\"a\":" + std::string(n, ' ') + other + "1}" + std::string(n, ' '), complete), Events{"S:a"})
          << n << " " << static_cast<int>(static_cast<unsigned char>(other[0]));
      EXPECT_FALSE(complete) << n;
    }
  }
}

}  // namespace
}  // namespace orvane
