// The KML, GPX and WKT text builders: element texts, escapes read back by expat, the first KML
// coordinate and the WKT tokeniser on good, cut and odd input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_kml.h"
#include "platform/lwDateUtils.h"
#include "platform/lwSysUtils.h"

#if ORVANE_HAVE_EXPAT
#include <expat.h>
#endif

namespace orvane {
namespace {

TEST(KmlBuilders, ElementsAreBuiltAsSpecified) {
  // The milliseconds are given as 0, so the ".000Z" looked for at the end proves that the text
  // carries them even when they are zero.
  const double d = EncodeDate(2024, 3, 5) + EncodeTime(6, 7, 8, 0);
  // The expected time text comes from the formatter itself, so the time cases pin the elements
  // around it and not its digits.
  const std::string iso = ISO8601DateTimeToStr(d);
  // An item of KmlExtendData splits at its first "=", so "x=a=b" gives the name x and the value
  // a=b; "flag" gets an empty value and the empty items of ";;" give nothing. A zero time leaves
  // out its element. "]]>" would end a CDATA section early, so KmlCDATA cuts it after "]]" and
  // puts ">" in a second section.
  struct Case {
    std::string got, want;
  } cases[] = {
      {KmlExtendData("a=1;b=2"),
       R"(<ExtendedData><Data name="a"><value>1</value></Data><Data name="b"><value>2</value></Data></ExtendedData>)"},
      {KmlExtendData("flag;x=a=b;;"),
       R"(<ExtendedData><Data name="flag"><value></value></Data><Data name="x"><value>a=b</value></Data></ExtendedData>)"},
      {KmlExtendData(""), ""},
      {KmlTime(0), ""},
      {KmlTime(d), "<TimeStamp><when>" + iso + "</when></TimeStamp>"},
      {KmlBeginEndTime(d, d), "<TimeStamp><begin>" + iso + "</begin><end>" + iso + "</end></TimeStamp>"},
      {KmlBeginEndTime(0, d), "<TimeStamp><end>" + iso + "</end></TimeStamp>"},
      {KmlBeginEndTime(d, 0), "<TimeStamp><begin>" + iso + "</begin></TimeStamp>"},
      {KmlBeginEndTime(0, 0), ""},
      {GpxTime(0), ""},
      {GpxTime(d), "<time>" + iso + "</time>"},
      {KmlName("a & b"), "<name>a &amp; b</name>"},
      {KmlDescription("<b>x</b>"), "<description><![CDATA[<b>x</b>]]></description>"},
      {KmlCDATA("a]]>b"), "<![CDATA[a]]]]><![CDATA[>b]]>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_NE(iso.find(".000Z"), std::string::npos);
}

TEST(KmlBuilders, JsonStringsAndNumbers) {
  EXPECT_EQ(JsonQuote("a\"b\\c\n\x01"), R"("a\"b\\c\n\u0001")");
  EXPECT_EQ(JsonQuote("é"), "\"é\"");
  struct Case {
    const char* text;
    bool number;
  } cases[] = {{"0", true},      {"-12.5", true}, {"1e-7", true}, {"3E+2", true}, {"007", false},
               {"1.", false},    {".5", false},   {"+1", false},  {"NAN", false}, {"INF", false},
               {"", false},      {"1 ", false},   {"-", false},   {"1e", false}};
  for (const auto& c : cases) EXPECT_EQ(IsJsonNumber(c.text), c.number) << c.text;
  EXPECT_EQ(JsonNumber(0.5), "0.5");
  // JSON has no number for NaN or an infinity, so both must come out as null to keep the text
  // valid.
  EXPECT_EQ(JsonNumber(std::nan("")), "null");
  EXPECT_EQ(JsonNumber(-HUGE_VAL), "null");
}

#if ORVANE_HAVE_EXPAT
// Character data of the elements named Tag, and the "name" attributes, as expat reads them.
struct Parsed {
  bool ok = false;
  std::vector<std::string> texts, names;
};

Parsed ParseXml(const std::string& xml, const std::string& tag) {
  struct State {
    std::string tag;
    Parsed out;
    std::string current;
    bool inside = false;
  } st{tag, {}, {}, false};
  XML_Parser p = XML_ParserCreate("UTF-8");
  // The handlers are lambdas without captures, as expat takes plain C function pointers; they
  // reach the state through this pointer, so st must outlive the XML_Parse call.
  XML_SetUserData(p, &st);
  XML_SetElementHandler(
      p,
      [](void* u, const XML_Char* name, const XML_Char** atts) {
        auto* s = static_cast<State*>(u);
        // expat passes attributes as name, value, name, value and a closing null, hence the step
        // of 2. This runs before the tag test, so names gathers from every element.
        for (int i = 0; atts[i] != nullptr; i += 2)
          if (std::string(atts[i]) == "name") s->out.names.emplace_back(atts[i + 1]);
        if (s->tag == name) {
          s->inside = true;
          s->current.clear();
        }
      },
      [](void* u, const XML_Char* name) {
        auto* s = static_cast<State*>(u);
        if (s->tag == name) {
          s->inside = false;
          s->out.texts.push_back(s->current);
        }
      });
  // expat may hand over the text of one element in several pieces, each without a closing zero, so
  // pieces are appended by length. This also joins the two CDATA sections that "]]>" is split
  // into.
  XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* t, int n) {
    auto* s = static_cast<State*>(u);
    if (s->inside) s->current.append(t, static_cast<size_t>(n));
  });
  // The final 1 marks the end of the input, which makes an element left open an error instead of a
  // wait for more text.
  st.out.ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return st.out;
}

TEST(KmlBuilders, AwkwardTextSurvivesAnXmlParser) {
  const std::vector<std::string> texts = {"Tom & Jerry <\"x\">", "a]]>b]]>", "crème ☃ 𝄞", "it's",
                                          "tab\tand\r\nline"};
  for (const std::string& t : texts) {
    const Parsed names = ParseXml(KmlDocument(KmlName(t)), "name");
    ASSERT_TRUE(names.ok) << t;
    // Exactly one is expected, so KmlDocument must not add a name element of its own.
    ASSERT_EQ(names.texts.size(), 1u);
    // A parser turns a raw CR LF into LF, so "\r\n" comes back intact here just if the CR was
    // written as a character reference.
    EXPECT_EQ(names.texts[0], t);

    const Parsed desc = ParseXml(KmlDocument(KmlDescription(t)), "description");
    ASSERT_TRUE(desc.ok) << t;
    // A parser reads CR LF inside a CDATA section as LF.
    EXPECT_EQ(desc.texts.at(0), t == "tab\tand\r\nline" ? "tab\tand\nline" : t);

    const Parsed data = ParseXml(KmlDocument(KmlExtendData({{t, t}})), "value");
    ASSERT_TRUE(data.ok) << t;
    // Raw tabs and line ends in an attribute value are read as spaces, so they too must be written
    // as references to come back unchanged.
    EXPECT_EQ(data.names.at(0), t);
    EXPECT_EQ(data.texts.at(0), t);
  }
  // Characters XML cannot hold are dropped, the rest stays readable.
  const Parsed ctl = ParseXml(KmlDocument(KmlName(std::string("a\x01\x1F" "b"))), "name");
  ASSERT_TRUE(ctl.ok);
  // The input literal is split before "b" because b is a hex digit and would be taken into the
  // \x1F escape.
  EXPECT_EQ(ctl.texts.at(0), "ab");
  // So are bytes that are not UTF-8: each becomes U+FFFD.
  const Parsed bad = ParseXml(KmlDocument(KmlName("a\xFF" "b") + KmlDescription("\xC3")), "name");
  // The description holds a lone UTF-8 lead byte; its text is not compared, but left as it is it
  // would make the whole parse fail.
  ASSERT_TRUE(bad.ok);
  EXPECT_EQ(bad.texts.at(0), "a\uFFFD" "b");
  EXPECT_EQ(JsonQuote("\xFF"), "\"\uFFFD\"");
  EXPECT_TRUE(ParseXml(GpxDocument("<wpt lat=\"1\" lon=\"2\"/>"), "wpt").ok);
}
#endif

TEST(KmlBuilders, FirstCoordinateOfAKmlText) {
  // A missing altitude gives -9999 and an unreadable longitude -1. In "1.5,43.2 3,4" the blank
  // ends the first point, so 3 is not taken as its altitude.
  struct Case {
    const char* text;
    bool ok;
    double lng, lat, alt;
  } cases[] = {
      {"<Point><coordinates>1.5,43.2,100</coordinates></Point>", true, 1.5, 43.2, 100},
      {"<coordinates>\n   1.5,43.2,100 3,4,5\n</coordinates>", true, 1.5, 43.2, 100},
      {"<coordinates>1.5,43.2</coordinates>", true, 1.5, 43.2, -9999},
      {"<coordinates>1.5,43.2 3,4</coordinates>", true, 1.5, 43.2, -9999},
      {"<coordinates>x,43.2,7</coordinates>", true, -1, 43.2, 7},
      {"<Point>1.5,43.2,100</Point>", false, 0, 0, 0},
      {"<coordinates>1.5</coordinates>", false, 0, 0, 0},
      {"<coordinates>1.5,43.2", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    double lat = 0, lng = 0, alt = 0;
    // The text has longitude first, but the arguments go latitude first.
    EXPECT_EQ(KmlExtractCoordinates(c.text, lat, lng, alt), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_DOUBLE_EQ(lng, c.lng) << c.text;
    EXPECT_DOUBLE_EQ(lat, c.lat) << c.text;
    EXPECT_DOUBLE_EQ(alt, c.alt) << c.text;
  }
}

TEST(KmlBuilders, WktGeometriesSplitIntoGroups) {
  // Numbers of a group are joined by single blanks. The "Z" is left out of the type, a polygon
  // gives its outer ring without the hole, and a collection gives the type of the geometry inside
  // it.
  struct Case {
    std::string wkt, type;
    bool multi;
    std::vector<std::string> groups;
  } cases[] = {
      {"LINESTRING (1 2, 3 4)", "LINESTRING", false, {"1 2 3 4"}},
      {"LINESTRING(1 2,3   4)", "LINESTRING", false, {"1 2 3 4"}},
      {"POINT(1.5 -2e-3)", "POINT", false, {"1.5 -2e-3"}},
      {"POINT Z (1 2 3)", "POINT", false, {"1 2 3"}},
      {"POLYGON((0 0,1 0,1 1,0 0),(0.2 0.2,0.4 0.2,0.4 0.4,0.2 0.2))", "POLYGON", false, {"0 0 1 0 1 1 0 0"}},
      {"MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))", "MULTIPOLYGON", true,
       {"0 0 1 0 1 1 0 0", "5 5 6 5 6 6 5 5"}},
      {"MULTILINESTRING((1 2,3 4),(5 6,7 8))", "MULTILINESTRING", true, {"1 2 3 4", "5 6 7 8"}},
      {"GEOMETRYCOLLECTION(POINT(1 2))", "POINT", false, {"1 2"}},
  };
  for (const auto& c : cases) {
    // Positions count from 1.
    int pos = 1;
    std::string type;
    std::vector<std::string> groups;
    // Starts as true so that the single geometries prove it gets reset.
    bool multi = true;
    ASSERT_TRUE(ExtractWKTObjectGeometry(c.wkt, pos, static_cast<int>(c.wkt.size()), type, groups, multi)) << c.wkt;
    EXPECT_EQ(type, c.type) << c.wkt;
    EXPECT_EQ(multi, c.multi) << c.wkt;
    EXPECT_EQ(groups, c.groups) << c.wkt;
  }

  // Two geometries in a row: the position moves on past the first.
  const std::string two = "POINT(1 2),LINESTRING(3 4,5 6)";
  int pos = 1;
  std::string type;
  std::vector<std::string> groups;
  bool multi = false;
  ASSERT_TRUE(ExtractWKTObjectGeometry(two, pos, static_cast<int>(two.size()), type, groups, multi));
  ASSERT_TRUE(ExtractWKTObjectGeometry(two, pos, static_cast<int>(two.size()), type, groups, multi));
  EXPECT_EQ(type, "LINESTRING");
  // The groups of the first call are replaced, not added to.
  EXPECT_EQ(groups, std::vector<std::string>{"3 4 5 6"});
  // With nothing left to read the result is false, not an exception, so a caller can loop until
  // false.
  EXPECT_FALSE(ExtractWKTObjectGeometry(two, pos, static_cast<int>(two.size()), type, groups, multi));
}

TEST(KmlBuilders, CutOrEmptyWktIsAnErrorNotAnOverrun) {
  for (std::string wkt : {"LINESTRING(1 2, 3", "POINT EMPTY", "POLYGON((0 0,1 0", "LINESTRING"}) {
    int pos = 1;
    std::string type;
    std::vector<std::string> groups;
    bool multi = false;
    EXPECT_THROW(ExtractWKTObjectGeometry(wkt, pos, static_cast<int>(wkt.size()), type, groups, multi), ERangeError)
        << wkt;
  }
  // Len limits the reading even when the text goes on.
  const std::string wkt = "LINESTRING(1 2, 3 4)";
  int pos = 1;
  std::string type;
  std::vector<std::string> groups;
  bool multi = false;
  // Character 14 is the "2" of "1 2", so the bracket is still open where reading must stop.
  EXPECT_THROW(ExtractWKTObjectGeometry(wkt, pos, 14, type, groups, multi), ERangeError);
  // The call that raised may have moved the position.
  pos = 1;
  // A text with no type word before its bracket gives false, whereas a geometry that has begun and
  // is cut raises.
  EXPECT_FALSE(ExtractWKTObjectGeometry("  (1 2)", pos, 7, type, groups, multi));
}

}  // namespace
}  // namespace orvane
