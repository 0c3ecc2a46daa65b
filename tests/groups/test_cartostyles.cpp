// The style sheet: reading sheet text, and what SetStyle writes into shapes of every kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestSupport.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

constexpr double kStyleLat = 48.85;
constexpr double kStyleLng = 2.35;
constexpr TAlphaColor kRed = 0xFFFF0000;
constexpr TAlphaColor kBlue = 0xFF0000FF;

class CartoStylesTest : public ::testing::Test {
protected:
  CartoStylesTest() { world.setZoom(12); }

  TLWCartoStyles& sheet() { return *manager.Styles(); }
  TLWShapes* group(const char* name = "g") { return manager.getShapes(name); }
  TLWShapeMarker* marker(TLWShapes* g) { return g->Markers()->getMarker(g->Markers()->Add(kStyleLat, kStyleLng)); }
  TLWShapePOI* poi(TLWShapes* g) { return g->Pois()->getPoi(g->Pois()->Add(kStyleLat, kStyleLng)); }
  TLWShapeLine* line(TLWShapes* g) {
    return g->Lines()->getLine(g->Lines()->Add(std::vector<double>{kStyleLat, kStyleLng, kStyleLat + 0.01, kStyleLng + 0.01}));
  }
  TLWShapePolygone* polygon(TLWShapes* g) {
    return g->Polygones()->getPoly(
        g->Polygones()->Add(std::vector<double>{kStyleLat, kStyleLng, kStyleLat + 0.01, kStyleLng, kStyleLat, kStyleLng + 0.01}));
  }
  // The sheet becomes Text and the shape is styled at the world's zoom.
  void style(const std::string& Text, TLWShape* s) {
    sheet().setTextRules(Text);
    sheet().SetStyle(s);
  }

  TLWWorldInfo world;
  TLWShapesGroup manager{nullptr, nullptr, &world};
};

// ---- Reading sheet text ------------------------------------------------------------------------------

TEST_F(CartoStylesTest, VariablesSelectorListsAndZoomListsFileTheirRules) {
  sheet().setTextRules(
      "@main {#ff0000}\r\n"
      "@sizes {0-10=1,11-20=4}\r\n"
      ".line, #g.marker ,.poi {color:@main}\r\n"
      "#roads.line [zoom 12, 13,14] {weight:3}\r\n"
      ".polygone [zoom *] {zindex:4}\r\n"
      "/* a comment { with braces */ .infowindow {fontsize:@sizes}");
  EXPECT_EQ(sheet().Params().Values("@main"), "#ff0000");
  EXPECT_EQ(sheet().Params().Values("@sizes"), "0-10=1,11-20=4");
  for (const char* sel : {".line", "#g.marker", ".poi", ".infowindow", ".LINE"})
    EXPECT_NE(sheet().RuleList().Find(sel), nullptr) << sel;
  EXPECT_EQ(sheet().RuleList().Find(".line")->FCOlor, kRed);
  EXPECT_EQ(sheet().RuleList().Find(".infowindow")->FFontSize.getValueForZoom(15, 0), 4);
  // The zoom list serves the first selector only, each key "zoom " + the trimmed key.
  EXPECT_EQ(sheet().RuleList().Find("#roads.line"), nullptr);
  for (const char* key : {"zoom 12", "zoom 13", "zoom 14"}) {
    ASSERT_NE(sheet().ZoomRules(key), nullptr) << key;
    EXPECT_NE(sheet().ZoomRules(key)->Find("#roads.line"), nullptr) << key;
  }
  ASSERT_NE(sheet().ZoomRules("zoom *"), nullptr);
  EXPECT_EQ(sheet().ZoomRules("zoom *")->Find(".polygone")->FZindex, 4);
}

TEST_F(CartoStylesTest, ManySelectorsAreFoundIgnoringCaseAfterGrowthAndDeletion) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "#G" + std::to_string(i) + ".Line {weight:" + std::to_string(i % 50) + "}\n";
  text += "#g7.LINE {zindex:3}\n#gÉ.line {weight:2}\n#GÉ.LINE {zindex:4}\n";
  sheet().setTextRules(text);
  EXPECT_EQ(sheet().RuleList().Count(), 1001);
  for (int i = 0; i < 1000; ++i) {
    const TLWCartoCSSValues* r = sheet().RuleList().Find("#g" + std::to_string(i) + ".line");
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r->FWeight.getValueForZoom(1, -1), i % 50) << i;
  }
  ASSERT_NE(sheet().RuleList().Find("#G7.line")->FNext, nullptr);  // chained, not a new entry
  EXPECT_EQ(sheet().RuleList().Find("#G7.line")->FNext->FZindex, 3);
  ASSERT_NE(sheet().RuleList().Find("#gé.line"), nullptr);
  EXPECT_NE(sheet().RuleList().Find("#gé.line")->FNext, nullptr);
  // Deleting keeps every other selector reachable.
  sheet().ClearSelector("#G1", true);  // #G1, #G10..#G19, #G100..#G199
  EXPECT_EQ(sheet().RuleList().Count(), 1001 - 111);
  EXPECT_EQ(sheet().RuleList().Find("#g150.line"), nullptr);
  ASSERT_NE(sheet().RuleList().Find("#g250.line"), nullptr);
  sheet().ClearSelector("#g999.line", false);
  EXPECT_EQ(sheet().RuleList().Find("#G999.LINE"), nullptr);
  ASSERT_NE(sheet().RuleList().Find("#G998.LINE"), nullptr);
  EXPECT_EQ(sheet().RuleList().Find("#G998.LINE")->FWeight.getValueForZoom(1, -1), 998 % 50);
}

TEST_F(CartoStylesTest, RulesOfOneSelectorAreChainedInOrder) {
  sheet().setTextRules(".line {color:red} .line {weight:2} .line {if:x=1;zindex:3}");
  const TLWCartoCSSValues* r = sheet().RuleList().Find(".line");
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->FNext, nullptr);
  ASSERT_NE(r->FNext->FNext, nullptr);
  EXPECT_TRUE(r->FProperties.contains(cpColor));
  EXPECT_TRUE(r->FNext->FProperties.contains(cpWeight));
  EXPECT_EQ(r->FNext->FNext->FCondition, ccEgal);
  EXPECT_EQ(sheet().RuleList().Count(), 1);
}

// Each row of the recogniser: a declaration, the property it sets and a check of the value read.
struct TDeclarationCase {
  std::string Declaration;
  TLWCartoCSSPropertie Property;
  std::function<bool(const TLWCartoCSSValues&)> Check;
};

TEST_F(CartoStylesTest, EveryDeclarationOfTheRecogniserIsRead) {
  const std::vector<TDeclarationCase> cases = {
      {"angle:45", cpAngle, [](auto& r) { return r.FAngle == 45; }},
      {"bcolor:#0000ff", cpBorderColor, [](auto& r) { return r.FBorderColor == kBlue; }},
      {"brush:DiagCross", cpPolygonStyle, [](auto& r) { return r.FPolygoneStyle == bsDiagCross; }},
      {"bsize:0-5=1,6-20=3", cpBorderSize, [](auto& r) { return r.FBorderSize.getValueForZoom(8, 0) == 3; }},
      {"color:red", cpColor, [](auto& r) { return r.FCOlor == kRed && r.FHoverColor == GetHighlightColorBy(kRed, 32); }},
      {"color:none", cpOpacity, [](auto& r) { return r.FOpacity == 0 && !r.FProperties.contains(cpColor); }},
      {"customStyle:4,2.5,x", cpCustomDash, [](auto& r) { return r.FDashStyle == TDashStyle{4, 2.5f, 1}; }},
      {"dark:20", cpDark, [](auto& r) { return r.FDarkLight == 20; }},
      {"fontitalic:TRUE", cpFontItalic, [](auto& r) { return r.FFontItalic; }},
      {"fontbold:true", cpFontBold, [](auto& r) { return r.FFontBold; }},
      {"fontsize:14", cpFontSize, [](auto& r) { return r.FFontSize.getValueForZoom(3, 0) == 14; }},
      {"fontcolor:blue", cpFontColor, [](auto& r) { return r.FFontColor == kBlue; }},
      {"fcolor:red", cpFillColor, [](auto& r) { return r.FFillColor == kRed; }},
      {"fcolor:none", cpFillOpacity, [](auto& r) { return r.FFillOpacity == 0; }},
      {"fov:90", cpFov, [](auto& r) { return r.FFov.getValueForZoom(3, 0) == 90; }},
      {"fopacity:35", cpFillOpacity, [](auto& r) { return r.FFillOpacity == 35; }},
      {"fontfamily:DejaVu Sans", cpFontFamily, [](auto& r) { return r.FFontFamily == "DejaVu Sans"; }},
      {"graphic:base64,AAAA", cpGraphic, [](auto& r) { return r.FGraphic == "data:image/png;base64,AAAA"; }},
      {"graphic:pin.png", cpGraphic, [](auto& r) { return r.FGraphic == "pin.png"; }},
      {"hbcolor:red", cpHoverBorderColor, [](auto& r) { return r.FHoverBorderColor == kRed; }},
      {"hcolor:blue", cpHoverColor, [](auto& r) { return r.FHoverColor == kBlue; }},
      {"height:0-10=5,11-20=9", cpHeight, [](auto& r) { return r.FHeight.getValueForZoom(12, 0) == 9; }},
      {"linetype:dotline", cpLineType, [](auto& r) { return r.FLineType.getValueForZoom(1, ltStraight) == ltDotLine; }},
      {"linetype:1", cpLineType, [](auto& r) { return r.FLineType.getValueForZoom(1, ltStraight) == ltBezier; }},
      {"level:[height]", cpLevel, [](auto& r) { return r.FLevel == "[height]"; }},
      {"light:16", cpLight, [](auto& r) { return r.FDarkLight == 16; }},
      {"meterweight:true", cpMeterWeight, [](auto& r) { return r.FMeterWeight; }},
      {"opacity:40", cpOpacity, [](auto& r) { return r.FOpacity == 40; }},
      {"opacity:x", cpOpacity, [](auto& r) { return r.FOpacity == 100; }},
      {"penStyle:dash", cpPenStyle, [](auto& r) { return r.FPenStyle == psDash; }},
      {"penStyle:wavy", cpPenStyle, [](auto& r) { return r.FPenStyle == psSolid; }},
      {"poishape:0-10=Star,11-20=DirectionSign", cpPoishape,
       [](auto& r) { return r.FPoiShape.getValueForZoom(12, poiEllipse) == poiDirectionSign; }},
      {"poishape:13", cpPoishape, [](auto& r) { return r.FPoiShape.getValueForZoom(12, poiEllipse) == PoiNone; }},
      {"rotate:true", cpRotate, [](auto& r) { return r.FRotate; }},
      {"scale:1.5", cpScale, [](auto& r) { return r.FScale.getValueForZoom(1, 0.0) == 1.5; }},
      {"styleicon:Direction", cpStyleIcon, [](auto& r) { return r.FStyleIcon.getValueForZoom(1, siFlat) == siDirection; }},
      {"unit:meter", cpUnit, [](auto& r) { return r.FUnit == puMeter; }},
      {"unit:cm", cpUnit, [](auto& r) { return r.FUnit == puPixel; }},
      {"visible:[text]", cpVisible, [](auto& r) { return r.FVisible == "[text]"; }},
      {"weight:7", cpWeight, [](auto& r) { return r.FWeight.getValueForZoom(1, 0) == 7; }},
      {"width:12", cpWidth, [](auto& r) { return r.FWidth.getValueForZoom(1, 0) == 12; }},
      {"xanchor:3", cpXAnchor, [](auto& r) { return r.FXAnchor == 3; }},
      {"yanchor:x", cpYAnchor, [](auto& r) { return r.FYAnchor == -7777; }},
      {"zindex:-5", cpZindex, [](auto& r) { return r.FZindex == -5; }},
      {"ZIndex : 6", cpZindex, [](auto& r) { return r.FZindex == 6; }},
      {"text:a#58#b#59#c", cpPenStyle, nullptr},  // "te..." names nothing: the rule sets nothing
  };
  for (const auto& c : cases) {
    sheet().setTextRules(".line {" + c.Declaration + "}");
    const TLWCartoCSSValues* r = sheet().RuleList().Find(".line");
    if (!c.Check) {
      EXPECT_EQ(r, nullptr) << c.Declaration;
      continue;
    }
    ASSERT_NE(r, nullptr) << c.Declaration;
    EXPECT_TRUE(r->FProperties.contains(c.Property)) << c.Declaration;
    EXPECT_TRUE(c.Check(*r)) << c.Declaration;
  }
}

TEST_F(CartoStylesTest, EscapesAreDecodedInValues) {
  sheet().setTextRules(".poi {fontfamily:A#58#B#59#C#44#D#61#E}");
  ASSERT_NE(sheet().RuleList().Find(".poi"), nullptr);
  EXPECT_EQ(sheet().RuleList().Find(".poi")->FFontFamily, "A:B;C,D=E");
}

struct TConditionCase {
  std::string Text;
  TLWCartoCSSCondition Condition;
  std::string Property;
  std::string Value;
};

TEST_F(CartoStylesTest, ConditionsReadEveryOperator) {
  const std::vector<TConditionCase> cases = {
      {"amenity!=", ccDifferent, "amenity", ""},     {"INDEX%2", ccMod, "INDEX", "2"},
      {"ele<=100", ccInfEgal, "ele", "100"},          {"ele<5", ccInf, "ele", "5"},
      {"railway=station", ccEgal, "railway", "station"}, {"ele>=7", ccSupEgal, "ele", "7"},
      {"ele>7", ccSup, "ele", "7"},                   {"name^=Rue", ccStartPos, "name", "Rue"},
      {"name~=de", ccPos, "name", "de"},
  };
  for (const auto& c : cases) {
    sheet().setTextRules(".line {if:" + c.Text + ";weight:2}");
    const TLWCartoCSSValues* r = sheet().RuleList().Find(".line");
    ASSERT_NE(r, nullptr) << c.Text;
    EXPECT_EQ(r->FCondition, c.Condition) << c.Text;
    EXPECT_EQ(r->FConditionProperty, c.Property) << c.Text;
    EXPECT_EQ(r->FConditionValue, c.Value) << c.Text;
  }
}

TEST_F(CartoStylesTest, MalformedRulesAreSkippedAndTheRestApplied) {
  // An unclosed brace runs to the next "}"; an unknown property sets nothing; a condition without
  // an operator, or with "!" not followed by "=", drops its rule.
  sheet().setTextRules(
      ".marker {color:red\r\n"
      ".poi {zorglub:1}\r\n"
      ".line {if:amenity;weight:4}\r\n"
      ".polygone {if:a!b;weight:4}\r\n"
      "no brace here}\r\n"
      ".infowindow {fontsize:13}\r\n"
      "#g {opacity:50");
  EXPECT_NE(sheet().RuleList().Find(".marker"), nullptr);
  EXPECT_EQ(sheet().RuleList().Find(".poi"), nullptr);
  EXPECT_EQ(sheet().RuleList().Find(".line"), nullptr);
  EXPECT_EQ(sheet().RuleList().Find(".polygone"), nullptr);
  ASSERT_NE(sheet().RuleList().Find(".infowindow"), nullptr);
  ASSERT_NE(sheet().RuleList().Find("#g"), nullptr);
  EXPECT_EQ(sheet().RuleList().Find("#g")->FOpacity, 50);
}

// A fault in sheet text is reported where it stands; the rules around it still apply.
struct TMessageCase {
  std::string Sheet;
  int32_t Line;
  int32_t Column;
  std::string Says;  // part of the first message
  size_t Count = 1;  // messages in all
};

TEST_F(CartoStylesTest, FaultsInSheetTextAreReportedWithLineAndColumn) {
  const std::vector<TMessageCase> cases = {
      {".line {weight:2;kolor:1}", 1, 17, "unknown property"},
      {".line {\r\n  weight:2;\r\n  w:1}", 3, 3, "unknown property"},
      {".line {weight}", 1, 8, "':'"},
      {".line {\n  opacity:250}", 2, 11, "out of range"},
      {".line {fopacity:-1}", 1, 17, "out of range"},
      {".line {zindex:99999999999}", 1, 15, "out of range"},
      {".line {weight:99999999999}", 1, 15, "out of range"},
      {".line {weight:0-300=2}", 1, 15, "out of range"},
      {".line {weight:0-10=x}", 1, 15, "not a whole number"},
      {".line {angle:ten}", 1, 14, "not a whole number"},
      {".line {scale:big}", 1, 14, "not a number"},
      {".line {color:notacolour}", 1, 14, "not a colour"},
      {".line {color:@nope}", 1, 14, "@nope"},
      {".line {penStyle:wavy}", 1, 17, "wavy"},
      {".line {linetype:zigzag}", 1, 17, "zigzag"},
      {".poi {poishape:Blob}", 1, 16, "Blob"},
      {".line {if:amenity;weight:4}", 1, 11, "condition"},
      // The rule runs to the next "}", as ever: its declarations then hold the next rule's head.
      {".marker {color:red\r\n.poi {weight:2}", 1, 9, "'{'", 2},
      {".line {weight:2}\n#g {opacity:50", 2, 4, "'{'"},
      {".line {weight:2}\nweight:3}", 2, 1, "'{'"},
      {"/* a } in a comment */ .line {kolor:1}", 1, 31, "unknown property"},
  };
  for (const auto& c : cases) {
    sheet().setTextRules(c.Sheet);
    ASSERT_EQ(sheet().Messages().size(), c.Count) << c.Sheet;
    const TLWCartoMessage& m = sheet().Messages().front();
    EXPECT_EQ(m.Line, c.Line) << c.Sheet << ": " << m.Text;
    EXPECT_EQ(m.Column, c.Column) << c.Sheet << ": " << m.Text;
    EXPECT_NE(m.Text.find(c.Says), std::string::npos) << c.Sheet << ": " << m.Text;
  }
}

TEST_F(CartoStylesTest, AFaultySheetStillAppliesItsSoundRules) {
  sheet().setTextRules(
      "@main {#ff0000}\r\n"
      ".line {kolor:1;weight:3;opacity:400}\r\n"
      ".poi {color:@main;fontsize:0-99999=2}\r\n"
      "#g.marker {color:blue");
  EXPECT_EQ(sheet().Messages().size(), 4u);
  const TLWCartoCSSValues* l = sheet().RuleList().Find(".line");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->FWeight.getValueForZoom(12, 0), 3);
  EXPECT_EQ(l->FOpacity, 100);  // held to the percent range
  ASSERT_NE(sheet().RuleList().Find(".poi"), nullptr);
  EXPECT_EQ(sheet().RuleList().Find(".poi")->FCOlor, kRed);
  ASSERT_NE(sheet().RuleList().Find("#g.marker"), nullptr);
  EXPECT_EQ(sheet().RuleList().Find("#g.marker")->FCOlor, kBlue);

  // A selector list reports a fault of its declarations once; a new text starts a new list, and
  // text added to the sheet is counted from its own first line.
  sheet().setTextRules(".line, .poi, #g.marker [zoom 3, 4] {kolor:1;weight:2}");
  EXPECT_EQ(sheet().Messages().size(), 1u);
  sheet().addRules(".line {weight:2}\n.poi {kolor:1}");
  ASSERT_EQ(sheet().Messages().size(), 2u);
  EXPECT_EQ(sheet().Messages().back().Line, 2);
  sheet().addRule(".poi {weight:1;w:1}");
  ASSERT_EQ(sheet().Messages().size(), 3u);
  EXPECT_EQ(sheet().Messages().back().Column, 16);
  sheet().Clear();
  EXPECT_TRUE(sheet().Messages().empty());
}

TEST_F(CartoStylesTest, SoundSheetsGiveNoMessages) {
  for (const std::string& text :
       {TLWCartoStyles::OsmStyleSheetFor("osm"),
        std::string("@s {0-10=1,11-20=4}\n.line[zoom *]{weight:@s;color:rgb(1,2,3);penStyle:Dash}\n"
                    "/* note */ .poi {poishape:0-10=Star,11-20=None;scale:[ele];visible:[text];"
                    "opacity:0;fopacity:100;customStyle:4,2}\n\n")}) {
    sheet().setTextRules(text);
    for (const TLWCartoMessage& m : sheet().Messages())
      ADD_FAILURE() << m.Line << ":" << m.Column << " " << m.Text;
  }
}

TEST_F(CartoStylesTest, RulesTextClearSelectorAndFiles) {
  sheet().Clear();  // counts below are of this test's rules only, not the manager's own
  sheet().addRule("#g.line {weight:2", true);
  EXPECT_EQ(sheet().Rules(), "#g.line {weight:2}\r\n");
  sheet().addRule("#g2.poi {weight:2}", true);
  sheet().addRule("#h.poi {weight:2}", true);
  sheet().ClearSelector("#g", true);
  EXPECT_EQ(sheet().RuleList().Count(), 1);
  EXPECT_NE(sheet().RuleList().Find("#h.poi"), nullptr);
  sheet().ClearSelector(" #H.POI ", false);
  EXPECT_EQ(sheet().RuleList().Count(), 0);

  const test::TempDir folder;
  const std::string path = (folder.path() / "sheet.css").string();
  sheet().setTextRules(".line {linetype:dotline}");
  ASSERT_TRUE(sheet().SaveToFile(path));
  sheet().Clear();
  EXPECT_FALSE(sheet().LoadFromFile(path + ".missing"));
  EXPECT_EQ(sheet().RuleList().Count(), 0);
  ASSERT_TRUE(sheet().LoadFromFile(path));
  std::remove(path.c_str());
  TLWShapeLine* l = line(group());
  sheet().SetStyle(l);
  EXPECT_EQ(l->LineType(), ltDotLine);
  EXPECT_EQ(LineTypeToStyleText(l->LineType()), "dotline");
}

TEST_F(CartoStylesTest, EveryChangeTakesANewGeneration) {
  // Two changes within the same millisecond still make every shape stale.
  const uint64_t first = sheet().TimeChanged();
  TLWShapeLine* l = line(group());
  sheet().SetStyle(l);
  EXPECT_TRUE(l->getStyleUpdated());
  sheet().UpdateStyles(true);
  EXPECT_FALSE(l->getStyleUpdated());
  sheet().UpdateStyles(true);
  EXPECT_EQ(sheet().TimeChanged(), first + 2);
}

// ---- Styling shapes ------------------------------------------------------------------------------

TEST_F(CartoStylesTest, SelectorFormsPickTheirShapes) {
  TLWShapes* g = group("g");
  TLWShapes* other = group("other");
  TLWShapeMarker* m = marker(g);
  TLWShapeMarker* mOther = marker(other);
  TLWShapePOI* p = poi(g);
  p->setShape(poiText);
  TLWShapeLine* l = line(g);
  TLWShapePolygone* pg = polygon(g);
  TLWShapeMarker* named = marker(other);
  named->setName("home");
  TLWShapeLine* road = line(other);
  road->setProperty("highway", "primary");
  TLWShapeLine* path = line(g);
  path->setProperty("highway", "path");
  g->setProperty("theme", "dark");
  TLWShapeLine* inG = line(g);
  TLWShapeMarker* unnamedGroup = marker(group(""));

  struct TCase {
    std::string Sheet;
    TLWShape* Shape;
    bool Styled;  // takes colour red
  };
  const std::vector<TCase> cases = {
      {".marker {color:red}", m, true},
      {".Marker {color:red}", mOther, true},
      {".poi {color:red}", m, false},
      {"#g.marker {color:red}", m, true},
      {"#g.marker {color:red}", mOther, false},
      {"#G.marker {color:red}", m, false},  // the group is matched with its case
      {"#g {color:red}", l, true},
      {"#g._ {color:red}", pg, true},
      {".poi.Text {color:red}", p, true},
      {"#g.poi.text {color:red}", p, true},
      {".poi.Star {color:red}", p, false},
      {"#home {color:red}", named, true},
      {".highway:primary {color:red}", road, true},
      {".line.highway:primary {color:red}", road, true},
      {".highway:primary {color:red}", path, false},
      {".highway:* {color:red}", path, true},
      {".highway:* {color:red}", l, false},
      {"#g.line.highway:path {color:red}", path, true},
      {"#other.highway:primary {color:red}", road, true},
      {".theme:dark {color:red}", inG, true},  // a property of the group
      {".polygone {color:red}", pg, true},
      {".line {color:red}", pg, false},
      {".marker {color:red}", unnamedGroup, true},
      {"#g.marker {color:red}", unnamedGroup, false},
      {"#home {color:red}", unnamedGroup, false},
  };
  for (const auto& c : cases) {
    c.Shape->setColor(0);
    style(c.Sheet, c.Shape);
    EXPECT_EQ(c.Shape->Color() == kRed, c.Styled) << c.Sheet << " on " << c.Shape->ClassName();
  }
}

TEST_F(CartoStylesTest, StateSuffixesApplyOnlyInThatState) {
  TLWShapes* g = group("g");
  TLWShapeMarker* m = marker(g);
  const std::string sheetText = ".marker {color:blue} #g.marker:hover {color:red} :selected {opacity:30}";
  style(sheetText, m);
  EXPECT_EQ(m->Color(), kBlue);
  EXPECT_EQ(m->Opacity(), 100);
  m->setHover(true);
  sheet().SetStyle(m);
  EXPECT_EQ(m->Color(), kRed);
  m->setClickable(false);  // a hover rule needs a clickable shape
  m->setColor(0);
  sheet().SetStyle(m);
  EXPECT_EQ(m->Color(), kBlue);
  m->setSelected(true);
  sheet().SetStyle(m);
  EXPECT_EQ(m->Opacity(), 30);
}

// The same shapes in two managers: one sheet styling them all as their states change, in an order
// that mixes groups, kinds, figures, names and properties, against a sheet read afresh before
// each shape. Every shape must look the same in both.
TEST_F(CartoStylesTest, ASheetStylingManyShapesGivesEachTheLookOfAFreshSheet) {
  const auto scene = [](TLWShapesGroup& Manager) {
    std::vector<TLWShape*> shapes;
    for (const char* name : {"g", "g2", ""}) {
      TLWShapes* g = Manager.getShapes(name);
      g->setProperty("theme", name[0] == 'g' && name[1] == 0 ? "dark" : "light");
      for (int32_t i = 0; i < 3; ++i) {
        TLWShapeMarker* m = g->Markers()->getMarker(g->Markers()->Add(kStyleLat, kStyleLng));
        if (i == 1) m->setName("home");
        if (i == 2) m->setProperty("kind", "cafe");
        shapes.push_back(m);
        TLWShapePOI* p = g->Pois()->getPoi(g->Pois()->Add(kStyleLat, kStyleLng));
        p->setShape(i == 0 ? poiEllipse : i == 1 ? poiText : poiStar);
        if (i == 2) p->setProperty("kind", "bar");
        shapes.push_back(p);
      }
      shapes.push_back(g->Lines()->getLine(g->Lines()->Add(std::vector<double>{kStyleLat, kStyleLng, kStyleLat + 0.01, kStyleLng + 0.01})));
      shapes.push_back(g->Polygones()->getPoly(
          g->Polygones()->Add(std::vector<double>{kStyleLat, kStyleLng, kStyleLat + 0.01, kStyleLng, kStyleLat, kStyleLng + 0.01})));
    }
    return shapes;
  };
  const auto lookOf = [](TLWShape* s) {
    std::string look = s->ClassName() + " color " + std::to_string(s->Color()) + " opacity " +
                       std::to_string(s->Opacity()) + " scale " + std::to_string(s->Scale()) + " z " +
                       std::to_string(s->ZIndex()) + " border " + std::to_string(s->BorderColor()) + "/" +
                       std::to_string(s->BorderSize()) + " visible " + std::to_string(s->Visible());
    if (auto* m = dynamic_cast<TLWShapeMarker*>(s)) look += " file " + m->filename();
    if (auto* p = dynamic_cast<TLWShapePOI*>(s)) look += " figure " + std::to_string(p->POIShape());
    if (auto* l = dynamic_cast<TLWShapeLine*>(s)) look += " weight " + std::to_string(l->Weight());
    if (auto* pg = dynamic_cast<TLWShapePolygone*>(s)) look += " fill " + std::to_string(pg->FillColor());
    return look;
  };
  const char* const sheets[] = {
      "",
      ":selected {opacity:40} #g.marker:selected {opacity:30;color:red} #g:hover {color:blue} .poi:pressed {scale:3}",
      ".marker {if:kind=cafe;opacity:33} .kind:bar {opacity:22} .poi:selected {if:kind=bar;scale:2} "
      ".theme:dark {bcolor:red} #g.poi.kind:bar {zindex:7} .kind:* {bsize:3}",
      ".marker {color:red} .poi {color:blue} .poi.text {opacity:50} #g.poi.star {opacity:45} .line {weight:3} "
      ".polygone {fcolor:red} #g2.marker {opacity:60} #g2 {zindex:4} #g._ {zindex:5} #home {color:white} "
      ".marker:selected {graphic:hide}",
  };
  for (const char* text : sheets) {
    SCOPED_TRACE(text);
    TLWWorldInfo w;
    w.setZoom(12);
    TLWShapesGroup remembering{nullptr, nullptr, &w}, fresh{nullptr, nullptr, &w};
    const std::vector<TLWShape*> a = scene(remembering), b = scene(fresh);
    remembering.Styles()->setTextRules(text);
    fresh.Styles()->setTextRules(text);
    for (int32_t pass = 0; pass < 4; ++pass) {
      // States change between passes, in both scenes alike.
      for (size_t i = 0; i < a.size(); ++i)
        for (TLWShape* s : {a[i], b[i]}) {
          s->setSelected((i + static_cast<size_t>(pass)) % 3 == 0);
          s->setHover((i + static_cast<size_t>(pass)) % 4 == 1);
          s->setPressed(pass == 2 && i % 5 == 2);
        }
      for (size_t k = 0; k < a.size(); ++k) {
        const size_t i = (k * 7 + static_cast<size_t>(pass)) % a.size();  // 7 is prime to the count
        remembering.Styles()->SetStyle(a[i]);
        fresh.Styles()->setTextRules(text);
        fresh.Styles()->SetStyle(b[i]);
      }
      for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(lookOf(a[i]), lookOf(b[i])) << "pass " << pass << " shape " << i;
    }
  }
}

// A marker's whole look as the sheet may write it, and the events its setters raise.
std::string markerLook(TLWShapeMarker* m) {
  std::string look = "color " + std::to_string(m->Color()) + " hover " + std::to_string(m->HoverColor()) + "/" +
                     std::to_string(m->HoverBorderColor()) + " border " + std::to_string(m->BorderColor()) + "/" +
                     std::to_string(m->BorderSize()) + " opacity " + std::to_string(m->Opacity()) + " scale " +
                     std::to_string(m->Scale()) + " z " + std::to_string(m->ZIndex()) + " size " +
                     std::to_string(m->Width()) + "x" + std::to_string(m->Height()) + " anchor " +
                     std::to_string(m->XAnchor()) + "," + std::to_string(m->YAnchor()) + " angle " +
                     std::to_string(m->Angle()) + " rotation " + std::to_string(m->Rotation()) + " icon " +
                     std::to_string(m->StyleIcon()) + " fov " + std::to_string(m->FovAngle()) + " visible " +
                     std::to_string(m->Visible()) + " minimal " + std::to_string(m->MinimalSize()) + " file " +
                     m->filename() + " group z " + std::to_string(m->getGroup()->ZIndex());
  if (const TLWTextFont* f = m->TextFont()) look += " font " + std::to_string(f->Size()) + std::to_string(f->Bold());
  return look;
}

// Markers of one sort are styled once and the others take the rules found; a marker that a
// selector or a condition tells apart by its name or properties is styled on its own.
TEST_F(CartoStylesTest, MarkersThatARuleTellsApartAreStyledEachOnItsOwn) {
  TLWShapes* g = group("g");
  std::vector<TLWShapeMarker*> m;
  for (int32_t i = 0; i < 6; ++i) m.push_back(marker(g));
  m[2]->setProperty("kind", "cafe");
  m[3]->setName("home");
  struct TCase {
    const char* Sheet;
    std::vector<int32_t> Widths;  // of m[0..5]
  };
  const TCase cases[] = {
      {".marker {width:12} .kind:cafe {width:20}", {12, 12, 20, 12, 12, 12}},
      {".marker {width:12} #g.marker {if:kind=cafe;width:21}", {12, 12, 21, 12, 12, 12}},
      {".marker {width:12} #home {width:22}", {12, 12, 12, 22, 12, 12}},
      {".marker {width:12} .kind:* {width:23}", {12, 12, 23, 12, 12, 12}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sheet);
    sheet().setTextRules(c.Sheet);
    // The plain markers first, then the others, then a plain one after them.
    for (const size_t i : {0, 1, 2, 3, 4, 5}) sheet().SetStyle(m[i]);
    for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i]->Width(), c.Widths[i]) << "marker " << i;
    // A marker told apart styled first: the plain ones after it are not given its look.
    for (TLWShapeMarker* x : m) x->setWidth(5);
    sheet().UpdateStyles(true);
    for (const size_t i : {2, 3, 4, 0, 5, 1}) sheet().SetStyle(m[i]);
    for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i]->Width(), c.Widths[i]) << "marker " << i << ", told apart first";
  }
}

// What a selector reads of a marker's group changes between two markers of one sort: the second
// is styled by what the group holds then.
TEST_F(CartoStylesTest, MarkersOfOneSortFollowWhatTheirGroupHoldsNow) {
  TLWShapes* g = group("g");
  std::vector<TLWShapeMarker*> m;
  for (int32_t i = 0; i < 4; ++i) m.push_back(marker(g));
  sheet().setTextRules(".marker {width:12} .theme:dark {width:25}");
  sheet().SetStyle(m[0]);
  sheet().SetStyle(m[1]);
  g->setProperty("theme", "dark");
  sheet().SetStyle(m[2]);
  sheet().SetStyle(m[3]);
  EXPECT_EQ(m[0]->Width(), 12);
  EXPECT_EQ(m[1]->Width(), 12);
  EXPECT_EQ(m[2]->Width(), 25);
  EXPECT_EQ(m[3]->Width(), 25);

  // Markers named from the icon folder by their group's property: each one.
  g->setProperty("kind", "cafe");
  sheet().setGraphicDirectory("/icons");
  sheet().GraphicNameFormat = "%s-15.png";
  sheet().setTextRules(".marker {width:12} .poi {color:red}");  // ".poi" asks the folder for a marker
  for (TLWShapeMarker* x : m) sheet().SetStyle(x);
  for (TLWShapeMarker* x : m) EXPECT_EQ(x->filename(), "/icons/cafe-15.png");
}

// Many markers styled by one sheet, in groups, with names, properties, states, text icons and
// looks of their own set before, against the same markers each styled by a sheet read afresh:
// the same look, the same events, also after the sheet changes and at another zoom.
// Without a handler of the group's changes, a plain marker may be given the fields of the first
// marker of its sort: the looks are the same there too.
TEST_F(CartoStylesTest, MarkersStyledAlikeLookAsIfEachWereStyledAlone) {
  struct TScene {
    TLWWorldInfo World;
    TLWShapesGroup Manager{nullptr, nullptr, &World};
    std::vector<TLWShapeMarker*> Markers;
    int32_t Changes = 0;
    explicit TScene(bool Told) {
      // In view: the markers' setters tell their group of each change.
      test::CentreView(World, kStyleLat, kStyleLng, 12, 800, 600);
      for (const char* name : {"g", "h"}) {
        TLWShapes* g = Manager.getShapes(name);
        if (Told) g->OnChange = [this](TObject*) { ++Changes; };
        for (int32_t i = 0; i < 24; ++i) {
          TLWShapeMarker* m = g->Markers()->getMarker(g->Markers()->Add(kStyleLat + i * 0.001, kStyleLng));
          if (i % 7 == 3) m->setName("home");
          if (i % 5 == 4) m->setProperty("kind", i % 2 ? "cafe" : "bar");
          if (i % 6 == 5) m->setStyleIcon(siText);
          if (i % 4 == 2) m->setColor(kBlue);
          if (i % 9 == 8) m->setScale(2);
          if (i % 8 == 6) m->setAngle(15);
          if (i % 10 == 1) m->setWidth(7);
          if (i % 11 == 9) m->setStyleIcon(siDirection);
          Markers.push_back(m);
        }
      }
    }
  };
  const char* const sheets[][2] = {
      {"#g.marker {width:12;height:12}", "#g.marker {width:14;height:10} .marker {color:red}"},
      {".marker {width:16;scale:0-11=1,12-20=2;bsize:0-11=2;fontsize:14;angle:30;rotate:true}",
       ".marker [zoom 12] {opacity:50} .marker [zoom *] {xanchor:3} .marker {dark:20;light:10}"},
      {".marker {width:12} .marker:selected {width:30;opacity:40} #h:hover {color:blue} #g {zindex:3}",
       "#g._ {zindex:5} .marker {height:[kind];visible:[text]} .marker:pressed {scale:3}"},
      {".marker {width:12} .kind:cafe {opacity:20} #home {color:white} #g.marker.kind:bar {zindex:2}",
       ".marker {width:9;fov:45;styleicon:Flat} #g.marker {if:kind=bar;height:30} .marker:selected {graphic:hide}"},
      // Each declaration of a setter once, or one of them twice; a look that hides or shows.
      {".marker {styleicon:Direction;color:green;angle:-20;yanchor:4;visible:false}",
       ".marker {scale:0;width:11;height:11;hcolor:red;bcolor:blue;hbcolor:white;opacity:70} #g {width:13}"},
      {".marker {width:[size];height:[kind];bsize:[size];scale:[kind]} .marker:hover {visible:true;styleicon:3D}",
       ".marker {angle:400;width:12;styleicon:Flat;scale:1.5} #h.marker {angle:-30;visible:[text]}"},
  };
  for (const auto& pair : sheets) {
    for (const bool told : {true, false}) {
      SCOPED_TRACE(std::string(pair[0]) + " then " + pair[1] + (told ? ", changes told" : ", no handler"));
      TScene alike(told), alone(told);
      int32_t changes = 0;
      for (int32_t step = 0; step < 4; ++step) {
        const char* text = pair[step < 2 ? 0 : 1];
        if (step == 1 || step == 3) {
          // States change and the zoom moves, in both scenes alike.
          for (TScene* sc : {&alike, &alone}) {
            test::CentreView(sc->World, kStyleLat, kStyleLng, static_cast<uint8_t>(step == 1 ? 11 : 13), 800, 600);
            for (size_t i = 0; i < sc->Markers.size(); ++i) {
              sc->Markers[i]->setSelected(i % 5 == static_cast<size_t>(step));
              sc->Markers[i]->setHover(i % 3 == 1);
              sc->Markers[i]->setPressed(i % 11 == 2);
            }
          }
        }
        if (step != 1) alike.Manager.Styles()->setTextRules(text);
        else alike.Manager.Styles()->UpdateStyles(true);
        ASSERT_TRUE(alike.Manager.Styles()->Messages().empty()) << alike.Manager.Styles()->Messages().front().Text;
        alike.Changes = alone.Changes = 0;
        // Each alone marker's look is read at once: a later sheet read afresh makes it stale, and
        // reading its visibility then would style it again.
        std::vector<std::string> looks;
        for (TLWShapeMarker* m : alike.Markers) alike.Manager.Styles()->SetStyle(m);
        for (size_t i = 0; i < alike.Markers.size(); ++i) {
          alone.Manager.Styles()->setTextRules(text);
          alone.Manager.Styles()->SetStyle(alone.Markers[i]);
          looks.push_back(markerLook(alone.Markers[i]));
        }
        for (size_t i = 0; i < alike.Markers.size(); ++i)
          ASSERT_EQ(markerLook(alike.Markers[i]), looks[i]) << "step " << step << " marker " << i;
        EXPECT_EQ(alike.Changes, alone.Changes) << "step " << step;
        changes += alike.Changes;
      }
      if (told) {
        EXPECT_GT(changes, 0);  // the setters told the group of their changes
      }
    }
  }
}

// A collection pass styles the stale markers it walks (many of one sort, given the fields the
// sheet found for the first): each marker looks, and saves as its rest look, what the sheet gives
// it styled alone, the markers that their selection, hover, name, properties or own fields set
// apart included; the map is asked to repaint; and every hold of a saved look is given back with
// the markers (a hold too few would free a look still in use, one too many keep it).
TEST_F(CartoStylesTest, MarkersStyledByACollectionPassLookAsIfEachWereStyledAlone) {
  struct TScene {
    TLWWorldInfo World;
    TLWShapesGroup Manager{nullptr, test::FakeParent(), &World};  // a map's: it asks for repaints
    std::vector<TLWShapeMarker*> Markers;
    int32_t Repaints = 0;
    TScene(const char* Sheet, bool Clustered) {
      test::CentreView(World, kStyleLat, kStyleLng, 12, 800, 600);
      Manager.OnRePaint = [this](TObject*) { ++Repaints; };
      TLWShapes* g = Manager.getShapes("g");
      g->setClusterable(Clustered);
      g->BeginUpdate();
      for (int32_t i = 0; i < 400; ++i) {
        TLWShapeMarker* m = g->Markers()->getMarker(g->Markers()->Add(kStyleLat + (i % 20) * 1e-3, kStyleLng + (i / 20) * 1e-3));
        if (i % 37 == 3) m->setName("home");
        if (i % 41 == 4) m->setProperty("kind", "cafe");
        if (i % 43 == 5) m->setColor(kBlue);
        if (i % 47 == 6) m->setSelected(true);
        if (i % 53 == 7) m->setHover(true);
        if (i % 59 == 8) m->setWidth(7);
        Markers.push_back(m);
      }
      g->EndUpdate(false);
      Manager.Styles()->setTextRules(Sheet);
    }
  };
  struct TCase {
    const char* Sheet;
    bool Clustered;
    bool Resizes;  // a declaration's setter tells the group (a repaint asked)
  };
  const TCase cases[] = {
      {"#g.marker {width:12;height:12}", true, true},
      {"#g.marker {width:12;height:12}", false, true},
      {".marker {width:16;scale:2;opacity:50;color:red;bsize:2;angle:30;rotate:true}", true, true},
      {".marker {visible:false}", false, false},
      {".marker {styleicon:Direction;xanchor:3;yanchor:4} .marker:selected {opacity:40} #home {color:white}", true, true},
      {".marker {width:9} .kind:cafe {opacity:20}", false, true},
  };
  const size_t looksBefore = TLWSavedLooks::Count();
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Sheet) + (c.Clustered ? ", clustered" : ""));
    {
      TScene walked(c.Sheet, c.Clustered), alone(c.Sheet, c.Clustered);
      walked.Manager.ShapesToDraw();
      for (size_t i = 0; i < alone.Markers.size(); ++i) {
        TLWShapeMarker* m = alone.Markers[i];
        ASSERT_FALSE(m->getStyleUpdated());
        alone.Manager.Styles()->SetStyle(m);
        if (!m->Selected() && !m->Hover()) m->SaveState();  // as getVisible styles a shape
        ASSERT_TRUE(walked.Markers[i]->getStyleUpdated()) << "marker " << i;
        ASSERT_EQ(markerLook(walked.Markers[i]), markerLook(m)) << "marker " << i;
      }
      // The rest looks saved: put back over a look changed since.
      for (TScene* sc : {&walked, &alone})
        for (TLWShapeMarker* m : sc->Markers) {
          m->setOpacity(3);
          m->setWidth(77);
          m->RestoreState();
        }
      for (size_t i = 0; i < alone.Markers.size(); ++i)
        ASSERT_EQ(markerLook(walked.Markers[i]), markerLook(alone.Markers[i])) << "rest look of marker " << i;
      // Markers added later, all of the sort styled before: the map hears of their new look.
      TLWShapes* g = walked.Manager.getShapes("g");
      for (int32_t i = 0; i < 40; ++i) g->Markers()->Add(kStyleLat + i * 1e-4, kStyleLng);
      walked.Repaints = 0;
      walked.Manager.ShapesToDraw();
      EXPECT_EQ(walked.Repaints > 0, c.Resizes);
      for (int32_t i = 400; i < 440; ++i) EXPECT_TRUE(g->Markers()->getMarker(i)->getStyleUpdated());
    }
    EXPECT_EQ(TLWSavedLooks::Count(), looksBefore);
  }
}

// A host's handler run by a setter while a marker takes the rules of its sort styles a marker of
// another sort: each keeps the look of its own rules.
TEST_F(CartoStylesTest, AHandlerStylingAnotherMarkerMeanwhileLeavesEachItsOwnLook) {
  test::CentreView(world, kStyleLat, kStyleLng, 12, 800, 600);  // the markers in view: their changes are told
  TLWShapes* g = group("g");
  std::vector<TLWShapeMarker*> m;
  for (int32_t i = 0; i < 4; ++i) m.push_back(marker(g));
  TLWShapeMarker* other = marker(group("h"));
  sheet().setTextRules("#g.marker {width:12;height:14;opacity:50} #h.marker {opacity:20;height:30;width:40}");
  int32_t nested = 0;
  g->OnChange = [&](TObject*) {
    if (nested++ < 50) sheet().SetStyle(other);
  };
  for (TLWShapeMarker* x : m) sheet().SetStyle(x);
  ASSERT_GT(nested, 1);
  for (TLWShapeMarker* x : m) EXPECT_EQ(markerLook(x).substr(0, 120), markerLook(m[0]).substr(0, 120));
  EXPECT_EQ(m.back()->Width(), 12);
  EXPECT_EQ(m.back()->Height(), 14);
  EXPECT_EQ(m.back()->Opacity(), 50);
  EXPECT_EQ(other->Width(), 40);
  EXPECT_EQ(other->Height(), 30);
  EXPECT_EQ(other->Opacity(), 20);
}

// Rules taken out of or put into the sheet change what it picks from then on, for shapes it
// already styled.
TEST_F(CartoStylesTest, ASheetsChangedRulesPickTheirShapesAtTheNextStyling) {
  TLWShapeMarker* m = marker(group("g"));
  TLWShapePOI* p = poi(group("g"));
  style("#g {opacity:50} .poi {opacity:20}", m);
  sheet().SetStyle(p);
  EXPECT_EQ(m->Opacity(), 50);
  EXPECT_EQ(p->Opacity(), 20);
  sheet().ClearSelector("#g", false);  // ".poi" is now the first rule
  m->setOpacity(100);
  sheet().SetStyle(m);
  EXPECT_EQ(m->Opacity(), 100);
  sheet().addRule(".marker {opacity:70}");
  sheet().SetStyle(m);
  EXPECT_EQ(m->Opacity(), 70);
  sheet().ClearSelector(".poi", false);
  sheet().ClearSelector(".marker", false);
  sheet().addRule("#g.marker {opacity:65}");
  sheet().SetStyle(m);
  EXPECT_EQ(m->Opacity(), 65);
  p->setOpacity(100);
  sheet().SetStyle(p);
  EXPECT_EQ(p->Opacity(), 100);
}

TEST_F(CartoStylesTest, RangeValuesFollowTheZoom) {
  TLWShapes* roads = group("roads");
  TLWShapeLine* l = line(roads);
  style("#roads.line {weight:0-10=1,11-14=3,15-20=6}", l);
  EXPECT_EQ(l->Weight(), 3);
  // A zoom that no entry holds gives the default.
  world.FMaxZoom = 21;
  world.setZoom(21);
  sheet().SetStyle(l);
  EXPECT_EQ(l->Weight(), 1);
  // Zoom blocks: "zoom *" first, then the current zoom, then the rules for all zooms.
  world.setZoom(12);
  style(".line [zoom *] {weight:9} .line [zoom 12] {weight:5;color:blue} .line {color:red}", l);
  EXPECT_EQ(l->Weight(), 5);
  EXPECT_EQ(l->Color(), kRed);
  world.setZoom(13);
  sheet().SetStyle(l);
  EXPECT_EQ(l->Weight(), 9);
}

TEST_F(CartoStylesTest, AVariableColoursAndLightensTheHoverColour) {
  TLWShapeLine* l = line(group());
  style("@main {#ff0000} .line {color:@main}", l);
  EXPECT_EQ(l->Color(), kRed);
  EXPECT_EQ(l->HoverColor(), GetHighlightColorBy(kRed, 32));
}

TEST_F(CartoStylesTest, ConditionsSelectByIndexPropertyAndSpecials) {
  TLWShapes* g = group("g");
  std::vector<TLWShapeMarker*> ms;
  for (int i = 0; i < 5; ++i) ms.push_back(marker(g));
  ms[1]->setProperty("ele", "120.4");
  ms[2]->setProperty("name", "Rue de la Paix");
  ms[3]->setProperty("ele", "99");
  struct TCase {
    std::string Condition;
    std::vector<bool> Selected;  // per marker
  };
  const std::vector<TCase> cases = {
      {"INDEX%2", {true, false, true, false, true}},
      {"INDEX!=0", {false, true, true, true, true}},
      {"INDEX=last", {false, false, false, false, true}},
      {"INDEX>=3", {false, false, false, true, true}},
      {"ele>100", {false, true, false, false, false}},
      {"ele<=99", {true, false, true, true, true}},  // missing counts as 0
      {"ele!=", {false, true, false, true, false}},
      {"name^=Rue", {false, false, true, false, false}},
      {"name~=la", {false, false, true, false, false}},
      {"TEXT=rue de la paix", {false, false, true, false, false}},
      {"OS=WINDOWS", {true, true, true, true, true}},
      {"OS!=windows", {false, false, false, false, false}},
      {"RTL=fmx", {true, true, true, true, true}},
      {"FILENAME=", {true, true, true, true, true}},
      {"ele%0", {false, false, false, false, false}},  // a zero divisor ends the run
  };
  for (const auto& c : cases) {
    sheet().setTextRules("#g.marker {if:" + c.Condition + ";color:blue}");
    for (size_t i = 0; i < ms.size(); ++i) {
      ms[i]->setColor(0);
      sheet().SetStyle(ms[i]);
      EXPECT_EQ(ms[i]->Color() == kBlue, c.Selected[i]) << c.Condition << " marker " << i;
    }
  }
}

TEST_F(CartoStylesTest, AZeroDivisorKeepsWhatEarlierRulesOfTheRunSet) {
  TLWShapeMarker* m = marker(group());
  style(".marker {color:red} .marker {if:INDEX%0.2;opacity:10} .marker {width:30}", m);
  EXPECT_EQ(m->Color(), kRed);
  EXPECT_EQ(m->Opacity(), 100);
  EXPECT_NE(m->OriginalWidth(), 30);
}

TEST_F(CartoStylesTest, HolesAreConditionsOfPolygons) {
  TLWShapes* g = group("g");
  TLWShapePolygone* outer = polygon(g);
  TLWShapePolygone* hole = polygon(g);
  hole->setHoleParent(outer);
  for (TLWShapePolygone* p : {outer, hole}) style(".polygone {if:HOLE=true;fcolor:red}", p);
  EXPECT_NE(outer->FillColor(), kRed);
  EXPECT_EQ(hole->FillColor(), kRed);
}

TEST_F(CartoStylesTest, DeclarationsReachEveryKind) {
  TLWShapes* g = group("g");
  TLWShapeMarker* m = marker(g);
  style(".marker {styleicon:Flat;fov:45;zindex:7;xanchor:2;yanchor:3;rotate:true;angle:30;graphic:hide}", m);
  EXPECT_EQ(m->StyleIcon(), siFlat);
  EXPECT_EQ(m->ZIndex(), 7);
  EXPECT_EQ(m->XAnchor(), 2);
  EXPECT_EQ(m->YAnchor(), 3);
  EXPECT_TRUE(m->Rotation());
  EXPECT_EQ(m->Angle(), 30);
  EXPECT_FALSE(m->getVisible());

  TLWShapePOI* p = poi(g);
  style(".poi {poishape:Diamond;fopacity:20;penStyle:dash;fontsize:15;fontbold:false}", p);
  EXPECT_EQ(p->POIShape(), poiDiamond);
  EXPECT_EQ(p->PenStyle(), psDash);

  TLWShapePolygone* pg = polygon(g);
  style(".polygone {fcolor:blue;fopacity:70;brush:Cross;weight:3;meterweight:true}", pg);
  EXPECT_EQ(pg->FillColor(), kBlue);
  EXPECT_EQ(pg->FillOpacity(), 70);
  EXPECT_EQ(pg->Style(), bsCross);
  EXPECT_EQ(pg->Weight(), 3);
  EXPECT_TRUE(pg->MeterWeight());

  TLWShapeInfoWindow* w = g->InfoWindows()->getInfoWindow(g->InfoWindows()->Add(kStyleLat, kStyleLng, "x"));
  style(".infowindow {fontsize:14;fontcolor:blue;fontfamily:Serif;fopacity:60}", w);
  EXPECT_EQ(w->FontSize(), 14);
  EXPECT_EQ(w->FontColor(), kBlue);
  EXPECT_EQ(w->FontFamily(), "Serif");

  // A group rule's z-index goes to the group.
  style("#g {zindex:42}", m);
  EXPECT_EQ(g->ZIndex(), 42);
}

TEST_F(CartoStylesTest, GraphicDirectoryNamesMarkerIconsWithoutFormatting) {
  TLWShapes* g = group("g");
  TLWShapeMarker* m = marker(g);
  m->setProperty("amenity", "bench");
  sheet().setGraphicDirectory("/icons");
  EXPECT_EQ(sheet().GraphicDirectory(), "/icons/");
  sheet().GraphicNameFormat = "%s-%d%n-15.png";
  style(".highway:x {color:red}", m);
  EXPECT_EQ(m->filename(), "/icons/bench-%d%n-15.png");

  // A group that does not use the directory keeps its markers' own look.
  TLWShapes* h = group("h");
  EXPECT_TRUE(h->UseGraphicDirectory());
  h->setUseGraphicDirectory(false);
  TLWShapeMarker* other = marker(h);
  other->setProperty("amenity", "bench");
  style(".highway:x {color:red}", other);
  EXPECT_EQ(other->filename(), "");
}

TEST_F(CartoStylesTest, TheOsmSheetStylesPointsRoadsAndAreas) {
  const std::string text = TLWCartoStyles::OsmStyleSheetFor("osm");
  EXPECT_EQ(text.find("$G$"), std::string::npos);
  sheet().setTextRules(text);
  EXPECT_EQ(sheet().Params().Count(), 12);
  EXPECT_EQ(sheet().Params().Values("@brown"), "#725a50");

  world.setZoom(16);
  TLWShapes* g = group("osm");
  TLWShapeLine* motorway = line(g);
  motorway->setProperty("highway", "motorway");
  TLWShapeLine* tunnel = line(g);
  tunnel->setProperty("highway", "residential");
  tunnel->setProperty("tunnel", "yes");
  TLWShapePolygone* land = polygon(g);
  land->setProperty("landuse", "meadow");
  TLWShapePolygone* building = polygon(g);
  building->setProperty("building", "yes");
  TLWShapePOI* town = poi(g);
  town->setProperty("place", "town");
  town->setProperty("name", "Arles");
  TLWShapeMarker* bench = marker(g);
  bench->setProperty("amenity", "bench");
  for (TLWShape* s : std::vector<TLWShape*>{motorway, tunnel, land, building, town, bench}) sheet().SetStyle(s);

  const TAlphaColor red = StrToColor("#ba3827", 0, nullptr, false);
  EXPECT_EQ(motorway->Color(), red);
  EXPECT_EQ(motorway->Weight(), 15);
  // A key:value rule is a group rule: its z-index goes to the group, the shape keeps the one of
  // "#osm.line {if:highway!=...}".
  EXPECT_EQ(motorway->ZIndex(), 7);
  EXPECT_EQ(tunnel->ZIndex(), -50);
  EXPECT_EQ(tunnel->Opacity(), 40);
  EXPECT_EQ(tunnel->PenStyle(), psDash);
  EXPECT_EQ(land->ZIndex(), -100);
  EXPECT_EQ(building->ZIndex(), 1);
  EXPECT_EQ(building->FillColor(), StrToColor("#D3BB94", 0, nullptr, false));
  EXPECT_DOUBLE_EQ(town->Scale(), 2.5);
  EXPECT_EQ(town->Color(), StrToColor("#404040", 0, nullptr, false));
  EXPECT_EQ(bench->ZIndex(), 100);
  EXPECT_DOUBLE_EQ(bench->Scale(), 0.3);
  world.setZoom(15);
  sheet().SetStyle(bench);
  EXPECT_DOUBLE_EQ(bench->Scale(), 0);
}

}  // namespace
}  // namespace orvane
