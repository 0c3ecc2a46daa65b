// The event-driven JSON scanner: events of strict and lenient texts, failures, and hostile
// nesting.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/lwtJSON.h"

namespace orvane {
namespace {

using Events = std::vector<std::string>;

// Records "S:name", "V:value" and "E".
class TRecorder : public TSAJ {
public:
  Events events;
  int32_t LenTxt() const { return FLenTxt; }

protected:
  void StartElement(const std::string& Name) override { events.push_back("S:" + Name); }
  void SetElementValue(const std::string& Value) override { events.push_back("V:" + Value); }
  void EndElement() override { events.push_back("E"); }
};

struct JsonCase {
  const char* Json;
  bool Complete;
  Events Expected;
};

TEST(JsonScanner, EventsOfWellFormedAndLenientTexts) {
  const JsonCase cases[] = {
      {R"({"type":"Point","coordinates":[-1.5,43.25]})", true,
       {"S:type", "V:Point", "E", "S:coordinates", "S:", "V:-1.5", "V:43.25", "E", "E"}},
      {R"({"a":true,"b":false,"c":null,"d":1})", true,
       {"S:a", "V:true", "E", "S:b", "V:false", "E", "S:c", "V:null", "E", "S:d", "V:1", "E"}},
      {R"({"a":TRUE,"b":Null,"c":fAlSe})", true,
       {"S:a", "V:true", "E", "S:b", "V:null", "E", "S:c", "V:false", "E"}},
      {R"({"o":{"p":{}},"e":[],"f":[{"g":1},{"h":[[]]}]})", true,
       {"S:o", "S:p", "E", "E", "S:e", "S:", "E", "E", "S:f", "S:", "S:g", "V:1", "E", "S:h",
        "S:", "S:", "E", "E", "E", "E", "E"}},
      {" \t\f\r\n{}", true, {}},
      {"{}", true, {}},
      // numbers
      {R"({"n":+1,"m":-0.5e+3,"z":007,"x":1E5,"y":0.25e-2})", true,
       {"S:n", "V:+1", "E", "S:m", "V:-0.5e+3", "E", "S:z", "V:007", "E", "S:x", "V:1E5", "E",
        "S:y", "V:0.25e-2", "E"}},
      // strings keep their escapes; "\u" takes four hex digits and the string goes on
      {R"({"s":"x\"y\\n\u00e9z","t":"\uD83D\uDE00"})", true,
       {"S:s", R"(V:x\"y\\n\u00e9z)", "E", "S:t", R"(V:\uD83D\uDE00)", "E"}},
      {R"({"k\"ey":"v"})", true, {R"(S:k\"ey)", "V:v", "E"}},
      {"{\"raw\":\"line\nbreak\ttab\"}", true, {"S:raw", "V:line\nbreak\ttab", "E"}},
      {R"({"u":"\u00e9"})", true, {"S:u", R"(V:\u00e9)", "E"}},
      // leniency: missing and trailing commas, comments
      {R"({"a":1 "b":[1 2 3]})", true,
       {"S:a", "V:1", "E", "S:b", "S:", "V:1", "V:2", "V:3", "E", "E"}},
      {R"({"a":[1,2,],})", true, {"S:a", "S:", "V:1", "V:2", "E", "E"}},
      {"# made by hand\n{\"a\":1,\n  # the next one\n  \"b\":2 # two\n}", true,
       {"S:a", "V:1", "E", "S:b", "V:2", "E"}},
      {R"({"a":1} and text after it)", true, {"S:a", "V:1", "E"}},
      {R"({"a":"#not a comment"})", true, {"S:a", "V:#not a comment", "E"}},
      // a top-level array or anything but an object fires nothing
      {"[1,2]", false, {}},
      {"\"text\"", false, {}},
      {"", false, {}},
      // failures: the scan stops, events already fired stay, the failed key gets no "E"
      {R"({"a":1,"b":nul})", false, {"S:a", "V:1", "E", "S:b"}},
      {R"({"a":tru})", false, {"S:a"}},
      {R"({"a":1.})", false, {"S:a"}},
      {R"({"a":-})", false, {"S:a"}},
      {R"({"a":1e})", false, {"S:a"}},
      {R"({"a":,})", false, {"S:a"}},
      {R"({"a" 1})", false, {"S:a"}},
      {R"({a:1})", false, {}},
      {R"({"a":[1,,2]})", false, {"S:a", "S:", "V:1"}},
      {R"({"a":[1,{"b":x}]})", false, {"S:a", "S:", "V:1", "S:b"}},
      {R"({"u":"\u00e"})", false, {"S:u"}},
      {R"({"u":"\u00zz"})", false, {"S:u"}},
      {R"({"u":"\)", false, {"S:u"}},
      // cut texts
      {R"({"a":1)", false, {"S:a", "V:1", "E"}},
      {R"({"a":"open)", false, {"S:a"}},
      {R"({"a":[1,2)", false, {"S:a", "S:", "V:1", "V:2"}},
      {R"({"a)", false, {}},
  };
  for (const JsonCase& c : cases) {
    TRecorder r;
    EXPECT_EQ(r.ParseJSON(c.Json), c.Complete) << c.Json;
    EXPECT_EQ(r.events, c.Expected) << c.Json;
    EXPECT_EQ(r.LenTxt(), static_cast<int32_t>(std::string(c.Json).size())) << c.Json;
  }
}

TEST(JsonScanner, AGeoJsonFeatureCollection) {
  const char* json = R"({
    "type": "FeatureCollection",
    "features": [
      {"type": "Feature", "id": 7,
       "geometry": {"type": "LineString", "coordinates": [[0.078, 43.233], [0.0741, 43.2344]]},
       "properties": {"name": "Walk \"A\"", "visible": true, "style": null}}
    ]
  })";
  TRecorder r;
  EXPECT_TRUE(r.ParseJSON(json));
  const Events expected = {
      "S:type", "V:FeatureCollection", "E",
      "S:features", "S:",
      "S:type", "V:Feature", "E", "S:id", "V:7", "E",
      "S:geometry", "S:type", "V:LineString", "E",
      "S:coordinates", "S:", "S:", "V:0.078", "V:43.233", "E", "S:", "V:0.0741", "V:43.2344", "E",
      "E", "E",
      "E",
      "S:properties", "S:name", R"(V:Walk \"A\")", "E", "S:visible", "V:true", "E", "S:style",
      "V:null", "E", "E",
      "E", "E"};
  EXPECT_EQ(r.events, expected);
}

// ---- Hostile nesting -----------------------------------------------------------------------------

std::string Nested(int depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
  std::string s;
  s.reserve(depth * (open.size() + close.size()) + inner.size());
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(JsonScanner, NestingIsLimitedAndTooDeepATextRaises) {
  // The top-level object counts as one level.
  const int inside = TSAJ::MaxDepth - 1;
  TRecorder atLimit;
  EXPECT_TRUE(atLimit.ParseJSON("{\"a\":" + Nested(inside, "[", "1", "]") + "}"));
  EXPECT_EQ(atLimit.events.size(), 2u + 2u * inside + 1u);

  TRecorder oneMore;
  EXPECT_THROW(oneMore.ParseJSON("{\"a\":" + Nested(inside + 1, "[", "1", "]") + "}"), ESAJError);

  const std::string hostile[] = {
      "{\"a\":" + Nested(100000, "[", "", "]") + "}",
      "{\"a\":" + Nested(100000, "[", "", ""),                 // cut as well
      Nested(100000, "{\"a\":", "1", "}"),
      "{\"a\":" + Nested(100000, "[{\"b\":", "0", "}]") + "}",
  };
  for (const std::string& text : hostile) {
    TRecorder r;
    EXPECT_THROW(r.ParseJSON(text), ESAJError);
    EXPECT_LE(r.events.size(), static_cast<size_t>(2 * TSAJ::MaxDepth));
  }

  // A top-level array is not scanned at all, however deep.
  TRecorder array;
  EXPECT_FALSE(array.ParseJSON(Nested(100000, "[", "", "]")));
  EXPECT_TRUE(array.events.empty());

  // The scanner is usable again after raising.
  TRecorder again;
  EXPECT_THROW(again.ParseJSON(Nested(100000, "{\"a\":", "1", "}")), ESAJError);
  again.events.clear();
  EXPECT_TRUE(again.ParseJSON(R"({"b":2})"));
  EXPECT_EQ(again.events, (Events{"S:b", "V:2", "E"}));
}

TEST(JsonScanner, ALargeCutDocumentEndsWithFalse) {
  std::string json = "{\"type\":\"LineString\",\"coordinates\":[";
  for (int i = 0; i < 200000; ++i) json += "[0.078,43.233],";
  TRecorder r;
  EXPECT_FALSE(r.ParseJSON(json));
  EXPECT_EQ(r.events.size(), 3u + 2u + 200000u * 4u);
  json += "]}";
  r.events.clear();
  EXPECT_TRUE(r.ParseJSON(json));
}

// Object boundaries, with the members between them: every object opens and closes around its
// members, nested ones inside; an object that does not scan to its end is not closed.
class TObjectRecorder : public TRecorder {
protected:
  void StartObject() override { events.push_back("{"); }
  void EndObject() override { events.push_back("}"); }
};

TEST(SAJ, ObjectBoundariesFrameTheirMembers) {
  const JsonCase cases[] = {
      {R"({})", true, {"{", "}"}},
      {R"({"a":{"b":[{},1]}})", true, {"{", "S:a", "{", "S:b", "S:", "{", "}", "V:1", "E", "E", "}", "E", "}"}},
      {R"({"a":{"b":1)", false, {"{", "S:a", "{", "S:b", "V:1", "E"}},
  };
  for (const JsonCase& c : cases) {
    TObjectRecorder r;
    EXPECT_EQ(r.ParseJSON(c.Json), c.Complete) << c.Json;
    EXPECT_EQ(r.events, c.Expected) << c.Json;
  }
}

// Members named "skip" passed over: "W:" and the whole value for an object or an array, the
// usual events for any other value; the value is still scanned, with the same failures and the
// same limit of nesting.
class TQuietRecorder : public TObjectRecorder {
protected:
  void StartElementView(std::string_view Name) override {
    TSAJ::StartElementView(Name);
    if (Name == "skip") QuietValue();
  }
  void ValueScanned(std::string_view Whole) override { events.push_back("W:" + std::string(Whole)); }
};

TEST(SAJ, MembersPassedOverFireOneEventForTheirWholeValue) {
  const JsonCase cases[] = {
      {R"({"a":1,"skip":{"b":[1,{"c":2}],"skip":[3]},"d":[4]})", true,
       {"{", "S:a", "V:1", "E", "S:skip", R"(W:{"b":[1,{"c":2}],"skip":[3]})", "E", "S:d", "S:", "V:4", "E", "E", "}"}},
      {R"({"x":[{"skip" : [ 1 , [] ] },{"skip":"text"},{"skip":5}]})", true,
       {"{", "S:x", "S:", "{", "S:skip", "W:[ 1 , [] ]", "E", "}", "{", "S:skip", "V:text", "E", "}", "{", "S:skip",
        "V:5", "E", "}", "E", "E", "}"}},
      // A value passed over that does not scan fails the whole text, with no event of its own.
      {R"({"skip":{"b":[1,,2]},"d":1})", false, {"{", "S:skip"}},
      {R"({"skip":[1,2)", false, {"{", "S:skip"}},
  };
  for (const JsonCase& c : cases) {
    TQuietRecorder r;
    EXPECT_EQ(r.ParseJSON(c.Json), c.Complete) << c.Json;
    EXPECT_EQ(r.events, c.Expected) << c.Json;
  }
  TQuietRecorder deep;
  EXPECT_THROW(deep.ParseJSON("{\"skip\":" + Nested(TSAJ::MaxDepth, "[", "1", "]") + "}"), ESAJError);
  TQuietRecorder limit;
  EXPECT_TRUE(limit.ParseJSON("{\"skip\":" + Nested(TSAJ::MaxDepth - 1, "[", "1", "]") + "}"));
}

}  // namespace
}  // namespace orvane
