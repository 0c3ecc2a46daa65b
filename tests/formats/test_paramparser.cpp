// The name=value record reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile.h"

namespace orvane {
namespace {

struct StrCase {
  const char* record;
  const char* name;
  const char* raw;  // getParam
  const char* str;  // ToStr
};

TEST(ParamParser, FindsTheFirstFieldOfExactlyThatName) {
  const StrCase cases[] = {
      {"lat=48.5;lng=2.25;title=a#59#b;", "title", "a#59#b", "a;b"},
      {"lat=48.5;lng=2.25;title=a#59#b;", "lng", "2.25", "2.25"},
      // The search includes the leading separator: "ame" is not "name" nor "surname".
      {"name=x;surname=y;", "name", "x", "x"},
      {"name=x;surname=y;", "surname", "y", "y"},
      {"name=x;surname=y;", "ame", "", ""},
      // First occurrence wins; names are case-sensitive.
      {"a=1;a=2;", "a", "1", "1"},
      {"Name=x;", "name", "", ""},
      // The last field may end at the end of the text.
      {"a=1;b=2", "b", "2", "2"},
      {"a=;b=2", "a", "", ""},
      {"", "a", "", ""},
      // A value keeps "=" signs after the first one.
      {"f=a=b;", "f", "a=b", "a=b"},
      // The four escapes of CR, LF, "=" and ";" are decoded; others stay as written.
      {"t=l1#13##10#l2#61#x#59#y#44#z;", "t", "l1#13##10#l2#61#x#59#y#44#z", "l1\r\nl2=x;y#44#z"},
      // "#" is never escaped, so a literal "#59#" reads back as ";".
      {"t=#59#;", "t", "#59#", ";"},
      {"t=\xC3\x89t\xC3\xA9;", "t", "\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"},
  };
  for (const StrCase& c : cases) {
    SCOPED_TRACE(std::string(c.record) + " / " + c.name);
    TLWParamParser parser(c.record, ';');
    // The parser only reads: setParam leaves the record as it is.
    parser.setParam(c.name, "changed");
    EXPECT_EQ(parser.getParam(c.name), c.raw);
    EXPECT_EQ(parser.ToStr(c.name), c.str);
  }
}

TEST(ParamParser, LineBreaksSeparateFieldsAndTheRecordIsFramed) {
  TLWParamParser parser("a=1", ';');
  EXPECT_EQ(parser.Buffer(), ";a=1;");

  // A section of one-field lines reads as one record, with CR LF or LF line ends.
  for (const char* text : {"a=1\r\nb=2\r\n", "a=1\nb=2\n", "a=1\r\nb=2\nc=3"}) {
    SCOPED_TRACE(text);
    parser.setBuffer(text);
    EXPECT_EQ(parser.getParam("a"), "1");
    EXPECT_EQ(parser.getParam("b"), "2");
  }
  parser.setBuffer("a=1\r\nb=2");
  EXPECT_EQ(parser.Buffer(), ";a=1;b=2;");

  // Another separator: only it delimits fields.
  TLWParamParser piped("a=1;x|b=2", '|');
  EXPECT_EQ(piped.getParam("a"), "1;x");
  EXPECT_EQ(piped.getParam("b"), "2");

  // Changing the separator frames the stored record once more.
  TLWParamParser changed("a=1", ';');
  changed.setSeparator('|');
  EXPECT_EQ(changed.Buffer(), "|;a=1;||");
  EXPECT_EQ(changed.Separator(), '|');

  EXPECT_THROW(TLWParamParser("a=1", static_cast<char>(0xC3)), EArgumentException);
  EXPECT_THROW(changed.setSeparator(static_cast<char>(0x80)), EArgumentException);
}

TEST(ParamParser, TypedValuesFallBackToTheirDefault) {
  TLWParamParser parser(
      "i=42;neg=-7;hex=$FF;big=2147483648;word=abc;empty=;"
      "d=48.5;dexp=1e3;dbad=abc;dcomma=4,5;"
      "t1=true;t2=TRUE;t3=True;f=false;yes=yes;",
      ';');

  EXPECT_EQ(parser.ToInt("i", 0), 42);
  EXPECT_EQ(parser.ToInt("neg", 0), -7);
  EXPECT_EQ(parser.ToInt("hex", 0), 255);
  EXPECT_EQ(parser.ToInt("big", 9), 9);
  EXPECT_EQ(parser.ToInt("word", 9), 9);
  EXPECT_EQ(parser.ToInt("empty", 9), 9);
  EXPECT_EQ(parser.ToInt("missing", 9), 9);

  EXPECT_DOUBLE_EQ(parser.ToDouble("d", 0), 48.5);
  EXPECT_DOUBLE_EQ(parser.ToDouble("dexp", 0), 1000.0);
  EXPECT_DOUBLE_EQ(parser.ToDouble("missing", -9999), -9999);
  EXPECT_DOUBLE_EQ(parser.ToDouble("empty", 7), 7);
  // A value that is not a number reads as -1, not as the default.
  EXPECT_DOUBLE_EQ(parser.ToDouble("dbad", 7), -1);
  EXPECT_DOUBLE_EQ(parser.ToDouble("dcomma", 7), -1);

  EXPECT_TRUE(parser.ToBool("t1", false));
  EXPECT_TRUE(parser.ToBool("t2", false));
  EXPECT_TRUE(parser.ToBool("t3", false));
  EXPECT_FALSE(parser.ToBool("f", true));
  EXPECT_FALSE(parser.ToBool("yes", true));  // any other text is false
  EXPECT_TRUE(parser.ToBool("empty", true));
  EXPECT_TRUE(parser.ToBool("missing", true));
  EXPECT_FALSE(parser.ToBool("missing", false));
}

TEST(ParamParser, Colours) {
  struct ColorCase {
    const char* value;
    uint32_t expected;
  };
  constexpr uint32_t def = 0x12345678;
  const ColorCase cases[] = {
      {"#FF0000", 0xFFFF0000},  // opaque red
      {"#ff8000", 0xFFFF8000},
      {"#00000A", 0xFF00000A},
      {"#F00", def},            // not seven characters
      {"#FF00000", def},
      {"#GG0000", def},         // not hexadecimal
      {"#", def},
      {"255", 255},             // a decimal integer
      {"-1", 0xFFFFFFFF},
      {"$FF00FF00", 0xFF00FF00},
      {"red", def},
      {"", def},
  };
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(c.value);
    TLWParamParser parser(std::string("c=") + c.value + ";", ';');
    EXPECT_EQ(parser.ToColor("c", def), c.expected);
  }
  TLWParamParser parser("x=1;", ';');
  EXPECT_EQ(parser.ToColor("c", def), def);
}

TEST(ParamParser, FieldValuesRoundTripThroughTheirEscapes) {
  struct Case {
    const char* text;
    const char* extra;
    const char* written;
  } cases[] = {
      {"a;b=c", "", "a#59#b#61#c"},
      {"l1\r\nl2", "", "l1#13##10#l2"},
      // Text that looks like an escape keeps its "#" by escaping it; other "#" stay.
      {"#59#", "", "#35#59#"},
      {"#35#", "", "#35#35#"},
      {"Item #1;", "", "Item #35#1#59#"},
      {"#FF0000 #", "", "#FF0000 #"},
      {"a#;", "", "a##59#"},
      {"#13", "", "#35#13"},
      {"up^down", "^", "up#94#down"},
      {"up^down", "", "up^down"},
      {"\xC3\x89t\xC3\xA9", "", "\xC3\x89t\xC3\xA9"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string written = TLWParamParser::EncodeValue(c.text, c.extra);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(TLWParamParser::DecodeValue(written), c.text);
    TLWParamParser parser("v=" + written + ";", ';');
    EXPECT_EQ(parser.ToStr("v"), c.text);
  }
  // Texts written by the older escaping read as they always did.
  for (const char* old : {"a#59#b", "#5#59#", "#61#59#", "##59#59#", "x#44#y", "#1#13##", "#59", "#"}) {
    SCOPED_TRACE(old);
    EXPECT_EQ(TLWParamParser::DecodeValue(old), DecodeCar("\r\n=;", old));
  }
}

}  // namespace
}  // namespace orvane
