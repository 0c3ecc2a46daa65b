// The vector style sheet: the fixture style read from a file and from the loopback server, its
// rules, background, source layers and sprite sheet, rule selection per feature, and bad input.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ulwMapUtil_readers.h"
#include "rendering/ulwVectorStyles.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "vector_fixture.h"

using namespace orvane;
using orvane::test::DataFile;
using orvane::test::TVectorLayerFixture;

namespace {

// Reads in binary mode, so line ends arrive as they are in the file. A file that can't be opened
// gives an empty string and no error, which then shows up in the caller's checks.
std::string ReadText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string StylePath() { return DataFile("vector-style/style.json"); }

// Looks through the rules of each source layer and returns the first with this id, or nullptr. The
// rule stays the property of Styles: the pointer is of no use after DeleteRule on that rule or
// after another style is loaded, so look the rule up again then.
TVectorLayerStyleRule* FindRule(TVectorStyles& Styles, const std::string& Id) {
  for (const auto& [layer, rules] : Styles.VectorLayerStyles())
    for (const auto& r : rules)
      if (r->FId == Id) return r.get();
  return nullptr;
}

std::string VectorLayersOfTileJson() {
  // GetJSONParam wants a variable for a position; its value isn't used here.
  int32_t end = 0;
  return GetJSONParam(ReadText(DataFile("vector-style/tilejson.json")), "vector_layers", end);
}

}  // namespace

TEST(VectorStyles, ReadsTheRulesOfTheFixtureStyle) {
  TVectorStyles styles;
  int changes = 0;
  // The handler is set before the load so that notifications sent during the load are counted too.
  styles.OnChange = [&](void*) { ++changes; };
  ASSERT_TRUE(styles.LoadFromFile(StylePath()));
  EXPECT_EQ(changes, 1);  // one change for the whole load
  EXPECT_EQ(styles.BackGroundColor(10), 0xFFF8F4F0u);
  EXPECT_EQ(styles.RuleCount(), 12u);  // no rule for the background and the unknown "hatch" type
  EXPECT_EQ(FindRule(styles, "background"), nullptr);
  EXPECT_EQ(FindRule(styles, "water-hatch"), nullptr);

  // For the painter and the filter the table records just whether the rule has one; what they
  // contain is checked in the tests that follow.
  struct Expected {
    const char* Id;
    const char* SourceLayer;
    TVectorLayerType Type;
    double MinZoom, MaxZoom;
    bool Visible, Painter, Filter;
  };
  // Without limits from the style or a declared layer, a rule runs from 0 to 23. "landuse-park" is
  // the first rule of its layer and keeps 23, while "landuse-wood" after it gets 14; "poi-circle"
  // and "poi-label" differ in the same way.
  const Expected table[] = {
      {"water", "water", vltFill, 0, 23, true, true, false},
      {"landuse-park", "landuse", vltFill, 8, 23, true, true, true},
      {"landuse-wood", "landuse", vltFill, 0, 14, true, true, true},
      {"road-major", "transportation", vltLine, 0, 23, true, true, true},
      {"road-path", "transportation", vltLine, 12, 20, true, true, true},
      {"building", "building", vltFill, 13, 23, true, true, false},
      {"building-3d", "building", vltFill_extrusion, 0, 14, true, true, false},
      {"poi-circle", "poi", vltCircle, 0, 23, true, true, true},
      {"poi-label", "poi", vltSymbol, 0, 14, true, true, true},
      {"poi-icon", "poi", vltSymbol, 0, 14, false, true, false},
      {"road-label", "transportation_name", vltSymbol, 0, 23, false, true, false},
      {"place-city", "place", vltSymbol, 0, 14, true, true, true},
  };
  for (const Expected& e : table) {
    const TVectorLayerStyleRule* r = FindRule(styles, e.Id);
    // A missing rule ends the test here, because the checks below read through the pointer.
    ASSERT_NE(r, nullptr) << e.Id;
    EXPECT_EQ(r->FSource_Layer, e.SourceLayer) << e.Id;
    EXPECT_EQ(r->FType, e.Type) << e.Id;
    EXPECT_EQ(r->FMinZoom, e.MinZoom) << e.Id;
    EXPECT_EQ(r->FMaxZoom, e.MaxZoom) << e.Id;
    EXPECT_EQ(r->FVisible, e.Visible) << e.Id;
    EXPECT_EQ(r->FPainter != nullptr, e.Painter) << e.Id;
    EXPECT_EQ(r->FFilter != nullptr, e.Filter) << e.Id;
  }
  // A source layer painted by an earlier rule is declared (max zoom 14) and lends that zoom to
  // the later rules of the same layer that give none.
  // Rules keep the style order within their source layer.
  const TVectorLayerStyleRules* landuse = styles.findVectorLayerStyleRules("landuse");
  ASSERT_NE(landuse, nullptr);
  // The size is asserted first, since the two lines after it index the list.
  ASSERT_EQ(landuse->size(), 2u);
  EXPECT_EQ((*landuse)[0]->FId, "landuse-park");
  EXPECT_EQ((*landuse)[1]->FId, "landuse-wood");
}

TEST(VectorStyles, ReadsPaintAndLayoutProperties) {
  TVectorStyles styles;
  ASSERT_TRUE(styles.LoadFromFile(StylePath()));

  // The painters belong to the rules in styles. Passing nullptr as the feature works for the
  // values read this way because they are constant or depend on the zoom alone; an expression that
  // reads a property is given a feature instead, as for the road label below.
  TCustomVectorPainter& water = *FindRule(styles, "water")->FPainter;
  EXPECT_EQ(water.getFillColor(10, nullptr), 0xFFA0C8F0u);
  EXPECT_EQ(water.getBorderColor(10, nullptr), 0xFF6090C0u);
  EXPECT_DOUBLE_EQ(water.getFillOpacity(10, nullptr), 0.8);
  EXPECT_FALSE(water.FtextSize);  // no layout: no text size

  // A fixed pattern name is stored as text and leaves the expression empty. The icon image follows
  // the same scheme with FImageName and FImage.
  EXPECT_EQ(FindRule(styles, "landuse-park")->FPainter->FPattern, "grass_pattern");
  EXPECT_FALSE(FindRule(styles, "landuse-park")->FPainter->FPatternExpression);

  TCustomVectorPainter& major = *FindRule(styles, "road-major")->FPainter;
  EXPECT_EQ(major.getLineColor(10, nullptr), 0xFFFF9900u);
  EXPECT_EQ(major.getLineWidth(6, nullptr), 0);   // 0.5 rounds to 0
  // Widths are whole pixels after rounding. The same rule gives 2.69, and so 3 pixels, at zoom 14
  // in the painting tests.
  EXPECT_EQ(major.getLineWidth(20, nullptr), 18);
  EXPECT_EQ(major.FStrokeCap, TStrokeCap::Round);
  EXPECT_EQ(major.FStrokeJoin, TStrokeJoin::Round);
  EXPECT_EQ(major.getLineOpacity(10, nullptr), 1.0);

  TCustomVectorPainter& path = *FindRule(styles, "road-path")->FPainter;
  // The dash is kept in units that don't yet include the line width; the painter scales it when it
  // draws the line.
  EXPECT_EQ(path.FDash, (TDashStyle{2, 1}));
  EXPECT_EQ(path.FStrokeCap, TStrokeCap::Flat);
  EXPECT_EQ(path.FStrokeJoin, TStrokeJoin::Bevel);

  TCustomVectorPainter& building = *FindRule(styles, "building")->FPainter;
  // The opacity runs from 0 at zoom 13 to 1 at zoom 16, so zoom 14.5 gives 1.5 / 3 = 0.5.
  EXPECT_DOUBLE_EQ(building.getFillOpacity(14.5, nullptr), 0.5);

  const TVectorLayerStyleRule& label = *FindRule(styles, "poi-label");
  EXPECT_EQ(label.FImageName, "marker_red");
  EXPECT_FALSE(label.FImage);
  EXPECT_EQ(label.FImageAnchor, iaBottom);
  EXPECT_EQ(label.FIconTextFit, itfBoth);
  EXPECT_EQ(label.FText_Transform, ttUpperCase);
  EXPECT_EQ(label.FSymbol_Placement, VMT_POINT);
  // The style's list of fonts is kept as one text, joined by a comma and a space.
  EXPECT_EQ(label.FPainter->FFontName, "Open Sans Regular, Arial Unicode MS Regular");
  ASSERT_TRUE(label.FPainter->FtextSize);
  EXPECT_EQ(label.FPainter->FtextSize->GetValue(10, nullptr).toDouble, 12);
  ASSERT_TRUE(label.FPainter->FTextOffset);
  const TCustomVectorExpressionValue offset = label.FPainter->FTextOffset->GetValue(10, nullptr);
  // The value carries several fields, and EType tells which one holds the result. It is checked
  // before toPoint is read.
  EXPECT_EQ(offset.EType, etPoint);
  EXPECT_EQ(offset.toPoint.Y, 2);
  EXPECT_EQ(label.FPainter->getTextColor(10, nullptr), 0xFF333333u);
  ASSERT_TRUE(label.FPainter->FTextField);

  const TVectorLayerStyleRule& icon = *FindRule(styles, "poi-icon");
  // The counterpart of "poi-label": the image comes from an expression, so FImage is set and the
  // fixed name stays empty.
  ASSERT_TRUE(icon.FImage);
  EXPECT_EQ(icon.FImage->Name(), eaMatch);
  EXPECT_TRUE(icon.FImageName.empty());
  ASSERT_TRUE(icon.FPainter->FtextSize);  // a layout without "text-size" gives 16
  EXPECT_EQ(icon.FPainter->FtextSize->GetValue(10, nullptr).toDouble, 16);
  ASSERT_TRUE(icon.FPainter->FTextSortKey);

  const TVectorLayerStyleRule& road = *FindRule(styles, "road-label");
  EXPECT_EQ(road.FSymbol_Placement, VMT_LINESTRING);
  // The road-label text field is a template of two keys.
  TVectorLayerFixture names({{VMT_LINESTRING, {{"name", "High Street"}, {"ref", "B2"}}}});
  // The feature supplies both keys, and the fixed characters of the template, here the space and
  // the brackets, are kept around them.
  EXPECT_EQ(road.FPainter->FTextField->GetValue(14, &names.Feature(0)).toString, "High Street (B2)");
  // An absent text colour reads opaque black.
  EXPECT_EQ(FindRule(styles, "water")->FPainter->getTextColor(10, nullptr), 0xFF000000u);
}

TEST(VectorStyles, RuleSelectionPerFeature) {
  TVectorStyles styles;
  ASSERT_TRUE(styles.LoadFromFile(StylePath()));
  // The fixture style hides "road-label". It has to be switched on first, or the hidden state
  // alone would give false and its case on the geometry would prove nothing.
  ASSERT_TRUE(styles.EnabledMatchRule("^road-label$", true));
  TVectorLayerFixture f({
      {VMT_POLYGON, {{"class", "park"}}},                                 // 0
      {VMT_POLYGON, {{"class", "Wood"}}},                                 // 1
      {VMT_LINESTRING, {{"class", "primary"}}},                           // 2
      {VMT_LINESTRING, {{"class", "path"}}},                              // 3
      {VMT_POINT, {{"class", "shop"}, {"name", "Bakery"}, {"rank", "3"}}},  // 4
      {VMT_POINT, {{"class", "cafe"}, {"rank", "7"}}},                    // 5
      {VMT_POINT, {{"class", "park"}}},                                   // 6
      {VMT_POINT, {{"class", "city"}}},                                   // 7
      {VMT_POINT, {{"class", "town"}}},                                   // 8
  });
  struct Case {
    const char* Rule;
    size_t Feature;
    bool Moving;
    bool Expected;
  };
  // Besides the filter, the kind of geometry has to suit the rule: water, a fill, refuses the line
  // in feature 2, and "poi-label" refuses the polygon in feature 0. While moving, a fill still
  // shows and a line doesn't. "building-3d" has no filter and its range includes zoom 14, yet it
  // isn't shown for a polygon.
  const Case cases[] = {
      {"landuse-park", 0, false, true},   {"landuse-park", 1, false, false},
      {"landuse-wood", 1, false, true},   {"landuse-wood", 0, false, false},  // "in" ignores case
      {"road-major", 2, false, true},     {"road-major", 3, false, false},
      {"road-major", 2, true, false},     {"road-path", 3, false, true},
      {"water", 0, true, true},           {"water", 2, false, false},
      {"poi-circle", 4, false, true},     {"poi-circle", 5, false, false},
      {"poi-circle", 6, false, false},    {"poi-label", 4, false, true},
      {"poi-label", 5, false, true},      {"poi-label", 6, false, false},
      {"poi-label", 0, false, false},     {"road-label", 2, false, true},
      {"road-label", 4, false, false},    {"building-3d", 0, false, false},
      {"place-city", 7, false, true},     {"place-city", 8, false, false},
  };
  for (const Case& c : cases) {
    TVectorLayerStyleRule* rule = FindRule(styles, c.Rule);
    ASSERT_NE(rule, nullptr) << c.Rule;
    // The rule is asked directly and the source layer plays no part, which is why the water rule
    // can accept feature 0, a park polygon.
    EXPECT_EQ(rule->isShow(14, f.Feature(c.Feature), c.Moving), c.Expected) << c.Rule << " feature " << c.Feature;
  }
  // The wood colour comes from a "match" on the feature (labels ignore case).
  EXPECT_EQ(FindRule(styles, "landuse-wood")->FPainter->getFillColor(14, &f.Feature(1)), 0xFF66AA44u);
  TVectorLayerFixture forest({{VMT_POLYGON, {{"class", "forest"}}}});
  // "forest" passes no label of the match and so gets its fallback colour, the same one the
  // painted forest shows.
  EXPECT_EQ(FindRule(styles, "landuse-wood")->FPainter->getFillColor(14, &forest.Feature(0)), 0xFF88BB55u);
}

TEST(VectorStyles, FilterClauses) {
  // Properties are texts, numbers included: the rank of feature 0 is "5". Feature 1 has neither
  // name nor rank, and feature 2 has a name that is empty.
  TVectorLayerFixture f({
      {VMT_POINT, {{"class", "park"}, {"rank", "5"}, {"name", "A"}}},  // 0
      {VMT_POLYGON, {{"class", "wood"}}},                            // 1
      {VMT_LINESTRING, {{"name", ""}}},                              // 2
  });
  struct Case {
    const char* Filter;
    size_t Feature;
    bool Expected;
  };
  // A clause is written without its outer brackets. An empty name counts as absent for "has". An
  // unknown geometry name fails with "!=" as well as with "==". A missing rank counts as 1, so it
  // is below 5 but not above 1. "all" without clauses gives false, while an unknown operator lets
  // the feature through.
  const Case cases[] = {
      {R"("has","name")", 0, true},
      {R"("has","name")", 2, false},
      {R"("!has","name")", 1, true},
      {R"("==","$type","Point")", 0, true},
      {R"("==","$type","Polygon")", 0, false},
      {R"("!=","$type","Point")", 1, true},
      {R"("==","$type","Strangeness")", 0, false},
      {R"("!=","$type","Strangeness")", 0, false},
      {R"("in","class","Park","Forest")", 0, true},
      {R"("!in","class","Park","Forest")", 0, false},
      {R"("in","$type","Polygon","LineString")", 1, true},
      {R"("<","rank",5)", 0, false},
      {R"("<=","rank",5)", 0, true},
      {R"("<","rank",5)", 1, true},  // a missing value counts 1
      {R"(">","rank",1)", 1, false},
      {R"("==","class","park")", 0, true},
      {R"("!=","class","park")", 1, true},
      {R"("==","class")", 0, false},
      {R"("case",["has","name"],true,false)", 0, false},
      {R"("all",["any",["==","class","park"],["==","class","x"]],["has","rank"])", 0, true},
      {R"("all",["any",["==","class","x"],["==","class","y"]],["has","rank"])", 0, false},
      {R"("any",["==","class","x"],["all",["has","rank"],["==","$type","Point"]])", 0, true},
      {R"("none",["==","class","park"])", 0, false},
      {R"("none",["==","class","park"])", 1, true},
      {R"("all",["==",["get","class"],"park"],[">=",["to-number",["get","rank"]],5])", 0, true},
      // A property's value is a text: against a number it is of another kind.
      {R"("all",["==",["get","class"],"park"],[">=",["get","rank"],5])", 0, false},
      {R"("all")", 0, false},
      {R"("frobnicate","class","x")", 0, true},
  };
  for (const Case& c : cases) {
    // Each case gets its own object, so clauses from the case before can't affect the result.
    TPropertyVectorFilters filters;
    filters.setExpression(c.Filter);
    EXPECT_EQ(filters.Filter(14, &f.Feature(c.Feature)), c.Expected) << c.Filter << " feature " << c.Feature;
  }
  // A clause added as text: line breaks separate its elements.
  TPropertyVectorFilters byText;
  byText.addFilter("\"in\"\r\n\"class\"\r\n\"wood\"");
  EXPECT_TRUE(byText.Filter(14, &f.Feature(1)));
  EXPECT_FALSE(byText.Filter(14, &f.Feature(0)));
}

TEST(VectorStyles, SourceLayersFromTileJson) {
  TVectorStyles styles;
  // The source layers are declared before the style is loaded further down, because a rule takes
  // over the zooms of its layer while it is being read.
  styles.Layers().AddFromVector_layers(VectorLayersOfTileJson());
  ASSERT_EQ(styles.Layers().Count(), 4u);
  struct L {
    const char* Name;
    int32_t Min, Max;
  };
  const L layers[] = {{"water", 0, 14}, {"building", 13, 14}, {"poi", 12, 14}, {"place", 2, 14}};  // 30 is refused
  for (const L& l : layers) {
    const TVectorLayer* layer = styles.Layers().IndexOf(l.Name);
    ASSERT_NE(layer, nullptr) << l.Name;
    EXPECT_EQ(layer->MinZoom(), l.Min) << l.Name;
    EXPECT_EQ(layer->MaxZoom(), l.Max) << l.Name;
    EXPECT_TRUE(layer->Visible());
  }
  ASSERT_TRUE(styles.LoadFromFile(StylePath()));
  // A declared source layer lends its zooms to rules that give none.
  EXPECT_EQ(FindRule(styles, "poi-label")->FMinZoom, 12);
  // Compare the table of the first test: without the declaration "poi-label" starts at 0, and
  // water runs up to 23 where it now ends at 14.
  EXPECT_EQ(FindRule(styles, "poi-label")->FMaxZoom, 14);
  EXPECT_EQ(FindRule(styles, "building")->FMinZoom, 13);
  EXPECT_EQ(FindRule(styles, "water")->FMaxZoom, 14);
  EXPECT_EQ(FindRule(styles, "road-major")->FMaxZoom, 23);  // not declared
  // Painted source layers are added; the declared ones stay.
  EXPECT_NE(styles.Layers().IndexOf("landuse"), nullptr);
  // The tile JSON doesn't list "landuse". The entry comes from loading a style that paints this
  // layer, with 14 as its highest zoom.
  EXPECT_EQ(styles.Layers().IndexOf("landuse")->MaxZoom(), 14);
  EXPECT_EQ(styles.Layers().IndexOf("Landuse"), nullptr);  // names are exact

  TVectorLayer& poi = *styles.Layers().IndexOf("poi");
  int events = 0;
  poi.OnChange = [&](void*) { ++events; };
  // None of these three calls changes anything: 25 and -1 are refused, and 14 is the value already
  // set. A call that leaves the value as it was sends no event.
  poi.setMaxZoom(25);
  poi.setMinZoom(-1);
  poi.setMaxZoom(14);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(poi.MaxZoom(), 14);
  poi.setMaxZoom(13);
  poi.setVisible(false);
  // One event for the new zoom and one for the visibility, which was true until then.
  EXPECT_EQ(events, 2);
}

TEST(VectorStyles, EnabledMatchRuleSwitchesRulesById) {
  TVectorStyles styles;
  ASSERT_TRUE(styles.LoadFromFile(StylePath()));
  int changes = 0;
  styles.OnChange = [&](void*) { ++changes; };
  EXPECT_FALSE(FindRule(styles, "road-label")->FVisible);
  // The text is a regular expression that is searched for within the id, so "label" reaches both
  // "poi-label" and "road-label". Anchors narrow it, as in "^poi-" below. The result is false when
  // the expression can't be parsed.
  EXPECT_TRUE(styles.EnabledMatchRule("label", true));  // a match anywhere in the id
  EXPECT_TRUE(FindRule(styles, "road-label")->FVisible);
  EXPECT_EQ(changes, 1);  // poi-label was visible already
  EXPECT_TRUE(styles.EnabledMatchRule("^poi-", false));
  EXPECT_FALSE(FindRule(styles, "poi-circle")->FVisible);
  EXPECT_FALSE(FindRule(styles, "poi-label")->FVisible);
  EXPECT_TRUE(FindRule(styles, "water")->FVisible);
  EXPECT_FALSE(styles.EnabledMatchRule("(unclosed", true));  // not a valid expression
  // A rule with a filter and no paint is reached too.
  TVectorLayerStyleRule* hand = styles.AddRule("only-filter", "fill", "", "", "", R"("has","x")", "", "elsewhere");
  ASSERT_NE(hand, nullptr);
  // The rule is hidden by hand first, so that the switch below has something to change; a new rule
  // that was visible already would pass without being reached.
  hand->setVisible(false);
  EXPECT_TRUE(styles.EnabledMatchRule("only", true));
  EXPECT_TRUE(hand->FVisible);
}

TEST(VectorStyles, SpriteSheetAndIndex) {
  TVectorSprite sprite;
  ASSERT_TRUE(sprite.LoadFromFile(DataFile("vector-style/sprite.png"), DataFile("vector-style/sprite.json")));
  // Asserted here because the entries are looked up and read through pointers below.
  ASSERT_EQ(sprite.Count(), 3u);
  struct S {
    const char* Name;
    int32_t X, Y, W, H;
  };
  const S entries[] = {{"marker_red", 0, 0, 16, 16}, {"marker_blue", 16, 0, 16, 16}, {"grass_pattern", 32, 0, 8, 8}};
  for (const S& e : entries) {
    const TVectorIndexSprite* s = sprite.IndexOf(e.Name);
    ASSERT_NE(s, nullptr) << e.Name;
    EXPECT_EQ(s->X, e.X);
    EXPECT_EQ(s->Y, e.Y);
    EXPECT_EQ(s->Width, e.W);
    EXPECT_EQ(s->Height, e.H);
    EXPECT_EQ(s->PixelRatio, 1);
  }
  // The pattern starts at x 32 and is 8 wide, so the sheet of 40 pixels just holds it.
  EXPECT_EQ(sprite.Sheet().Width(), 40);
  TBitmap* grass = sprite.getPattern("grass_pattern");
  ASSERT_NE(grass, nullptr);
  EXPECT_EQ(grass->Width(), 8);
  EXPECT_EQ(grass->GetPixel(3, 3), 0xFF00A000u);
  // Repeated calls return the same bitmap, which the sprite owns.
  EXPECT_EQ(sprite.getPattern("grass_pattern"), grass);  // cached
  // Pixel (0, 0) of the pattern is pixel (16, 0) of the sheet: positions count from the entry's
  // own corner.
  EXPECT_EQ(sprite.getPattern("marker_blue")->GetPixel(0, 0), 0xFF0000FFu);
  EXPECT_EQ(sprite.getPattern("unknown"), nullptr);

  // An index that is not JSON is refused whole; the sheet stays.
  EXPECT_FALSE(sprite.LoadFromFile(DataFile("vector-style/sprite.png"), DataFile("vector-style/sprite-broken.json")));
  // The three entries read before are gone as well. A refused index empties the old one instead of
  // keeping it.
  EXPECT_EQ(sprite.Count(), 0u);
  EXPECT_EQ(sprite.Sheet().Width(), 40);
  // A sheet that cannot be read leaves the previous one.
  EXPECT_FALSE(sprite.LoadFromFile(DataFile("vector-style/sprite.json"), DataFile("vector-style/sprite.json")));
  // The call returned false because of the image, but its index was read all the same and the
  // count is back at 3. A false result therefore doesn't mean that nothing has changed.
  EXPECT_EQ(sprite.Count(), 3u);
  EXPECT_EQ(sprite.Sheet().Width(), 40);
  // An entry placed outside the sheet gives no pattern.
  ASSERT_TRUE(sprite.setIndex(R"({"big":{"width":64,"height":64,"x":0,"y":0,"pixelRatio":1}})"));
  // The entry asks for 64 x 64 pixels and the sheet is 40 wide. The index itself is accepted; the
  // size is found wanting when the pattern is cut.
  EXPECT_EQ(sprite.getPattern("big"), nullptr);
}

TEST(VectorStyles, SpriteAddresses) {
  struct Case {
    const char* Value;
    const char* Host;
    const char* Image;
    const char* Index;
  };
  // The file ending goes before the query, so "sprite?key=abc" becomes "sprite.png?key=abc". A web
  // address without a query gets a bare "?" after ".png" but not after ".json". An object gives
  // its "url", and one that starts with "/" is put after the host. With no host it stays a local
  // path and gets no "?".
  const Case cases[] = {
      {"https://tiles.example/sprite", "", "https://tiles.example/sprite.png?", "https://tiles.example/sprite.json"},
      {"https://tiles.example/sprite?key=abc", "", "https://tiles.example/sprite.png?key=abc",
       "https://tiles.example/sprite.json?key=abc"},
      {R"({"id":"default","url":"/styles/sprite"})", "https://host.example", "https://host.example/styles/sprite.png?",
       "https://host.example/styles/sprite.json"},
      {"/local/sprite", "", "/local/sprite.png", "/local/sprite.json"},
  };
  for (const Case& c : cases) {
    std::string image, index;
    // Both results come back through the last two arguments.
    TVectorStyles::SpriteUrls(c.Value, c.Host, image, index);
    EXPECT_EQ(image, c.Image) << c.Value;
    EXPECT_EQ(index, c.Index) << c.Value;
  }
}

TEST(VectorStyles, StyleServedByTheLoopbackServer) {
  orvane::test::TestServer server;
  TVectorStyles styles;
  int changes = 0;
  styles.OnChange = [&](void*) { ++changes; };
  ASSERT_TRUE(styles.setJSOnStyle(server.Url("/files/vector-style/style.json")));
  EXPECT_EQ(changes, 1);
  // The host is the address up to the path: "/files/vector-style/style.json" is cut off, which
  // leaves what server.Url("") gives.
  EXPECT_EQ(styles.HostName(), server.Url(""));
  EXPECT_EQ(styles.RuleCount(), 12u);
  EXPECT_EQ(styles.BackGroundColor(3), 0xFFF8F4F0u);
  // The sprite's "/..." address is read from the style's host.
  EXPECT_EQ(styles.Sprite().Count(), 3u);
  EXPECT_NE(styles.Sprite().IndexOf("marker_red"), nullptr);
  EXPECT_NE(styles.Sprite().getPattern("grass_pattern"), nullptr);

  // A document that is not found leaves an empty sheet and still notifies.
  EXPECT_FALSE(styles.setJSOnStyle(server.Url("/files/vector-style/missing.json")));
  // The failure leaves its reason in LastError, and the twelve rules of the style loaded before
  // are dropped rather than kept.
  EXPECT_FALSE(styles.LastError().empty());
  EXPECT_EQ(styles.RuleCount(), 0u);
  // One notification per load, the failed one included, so that a view can repaint without the old
  // rules.
  EXPECT_EQ(changes, 2);
}

TEST(VectorStyles, BadInputKeepsWhatCanBeRead) {
  const std::string whole = ReadText(StylePath());
  // Cut inside the poi-label layer: the layers before it are read, the cut one is skipped.
  const std::string cut = whole.substr(0, whole.find("\"text-size\": 12"));
  TVectorStyles styles;
  // False doesn't mean that the sheet is empty here: the document is reported as broken, yet the
  // rules read up to the cut stay in use.
  EXPECT_FALSE(styles.setJSOnStyle(cut));
  EXPECT_FALSE(styles.LastError().empty());
  EXPECT_NE(FindRule(styles, "poi-circle"), nullptr);
  EXPECT_NE(FindRule(styles, "water"), nullptr);
  EXPECT_EQ(FindRule(styles, "poi-label"), nullptr);
  // These are the eight rules from "water" to "poi-circle" in the table of the first test, in that
  // order.
  EXPECT_EQ(styles.RuleCount(), 8u);

  // An unknown layer type makes no rule (and a message), an unknown operator no value; the rest
  // is read.
  const std::string odd = R"({"layers":[
      {"id":"a","type":"sparkle","source-layer":"water","paint":{"fill-color":"#ff0000"}},
      {"id":"b","type":"fill","source-layer":"water","paint":{"fill-color":["frobnicate",1,2],"fill-opacity":"lots"}},
      {"id":"c","type":"line","source-layer":"road","paint":{"line-color":"#00ff00","line-width":["nonsense"]}}]})";
  EXPECT_TRUE(styles.setJSOnStyle(odd));
  // Just the unknown layer type gives a message. The unknown operators in "b" and "c" and the
  // opacity "lots" give none.
  EXPECT_EQ(styles.Messages(), std::vector<std::string>{"layer \"a\": type \"sparkle\" is not known; left out"});
  EXPECT_EQ(FindRule(styles, "a"), nullptr);
  ASSERT_NE(FindRule(styles, "b"), nullptr);
  // A colour that can't be worked out reads 0, which is fully transparent. An unusable opacity
  // falls back to 1 and an unusable line width to 1, so a mistake in one property leaves the
  // others of its rule working.
  EXPECT_EQ(FindRule(styles, "b")->FPainter->getFillColor(10, nullptr), 0u);
  EXPECT_EQ(FindRule(styles, "b")->FPainter->getFillOpacity(10, nullptr), 1.0);
  ASSERT_NE(FindRule(styles, "c"), nullptr);
  EXPECT_EQ(FindRule(styles, "c")->FPainter->getLineColor(10, nullptr), 0xFF00FF00u);
  EXPECT_EQ(FindRule(styles, "c")->FPainter->getLineWidth(10, nullptr), 1);

  // Empty text, a missing file.
  EXPECT_FALSE(styles.setJSOnStyle(""));
  // The rules "b" and "c" of the load before are gone: an empty text clears the sheet although it
  // is refused.
  EXPECT_EQ(styles.RuleCount(), 0u);
  EXPECT_FALSE(styles.LoadFromFile(DataFile("vector-style/does-not-exist.json")));
}

// A document of which nothing can be drawn is refused with the reason: "layers" missing or not a
// list, or every layer of a type not known. A style that keeps some layers lists what it left out.
TEST(VectorStyles, AStyleOfWhichNothingCanBeDrawnIsRefused) {
  // A single usable layer, added to the last case to show that one is enough for the style to
  // load.
  const std::string water = R"({"id":"water","type":"fill","source-layer":"water","paint":{"fill-color":"#00f"}})";
  struct TCase {
    const char* Name;
    std::string Doc;
    const char* Error;  // "" when the style loads
    std::vector<std::string> Messages;
  } cases[] = {
      {"no layers", "not a style at all", "The style document has no \"layers\"", {}},
      {"layers a number", R"({"version":8,"layers":12})",
       "The style document's \"layers\" is a number, not a list of layers", {}},
      {"layers a text", R"({"version":8,"layers":"water"})",
       "The style document's \"layers\" is a text, not a list of layers", {}},
      {"layers an object", R"({"version":8,"layers":{"water":{}}})",
       "The style document's \"layers\" is an object, not a list of layers", {}},
      {"every layer of a type not known", R"({"layers":[{"id":"a","type":"glow","source-layer":"water",)"
                                          R"("paint":{}},{"id":"b","source-layer":"road","paint":{}}]})",
       "The style document has no layer that can be used",
       {"layer \"a\": type \"glow\" is not known; left out", "layer \"b\": no type; left out"}},
      {"some layers of a type not known", R"({"layers":[{"id":"a","type":"glow","source-layer":"water",)"
                                          R"("paint":{}},)" + water + "]}",
       "", {"layer \"a\": type \"glow\" is not known; left out"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVectorStyles styles;
    // *c.Error == 0 is true for the empty text, so the Error column also says whether the load is
    // expected to succeed.
    EXPECT_EQ(styles.setJSOnStyle(c.Doc), *c.Error == 0);
    EXPECT_EQ(styles.LastError(), c.Error);
    // The messages are filled in for a refused style too: when no layer is usable, they name the
    // reason for each one, while LastError gives the overall result.
    EXPECT_EQ(styles.Messages(), c.Messages);
    // Where the style loads, the one rule is the water layer; the "glow" layer beside it makes
    // none.
    EXPECT_EQ(styles.RuleCount(), *c.Error == 0 ? 1u : 0u);
  }
}

TEST(VectorStyles, ReloadDropsEveryRuleAndDeleteRule) {
  TVectorStyles styles;
  ASSERT_TRUE(styles.LoadFromFile(StylePath()));
  // The highest zoom comes before the lowest in this call, so "18", "3" is the range 3 to 18. The
  // paint is given as members without the outer braces.
  TVectorLayerStyleRule* hand = styles.AddRule("by-hand", "line", "18", "3", "", "", R"("line-color":"#123456")", "roads");
  ASSERT_NE(hand, nullptr);
  EXPECT_EQ(hand->FMinZoom, 3);
  EXPECT_EQ(hand->FMaxZoom, 18);
  // Deleting ends the life of the rule, so the test looks it up by id afterwards instead of
  // keeping the pointer. A null pointer is accepted and answered with false.
  EXPECT_TRUE(styles.DeleteRule(FindRule(styles, "water")));
  EXPECT_FALSE(styles.DeleteRule(nullptr));
  EXPECT_EQ(FindRule(styles, "water"), nullptr);

  ASSERT_TRUE(styles.setJSOnStyle(
      R"({"layers":[{"id":"bg","type":"background","paint":{"background-color":"#ff0000"}}]})"));
  // A style with just a background loads, though it gives no rule. The load also drops rules that
  // were added by hand, so the pointer "hand" must not be used from here on.
  EXPECT_EQ(styles.RuleCount(), 0u);
  EXPECT_EQ(FindRule(styles, "by-hand"), nullptr);
  EXPECT_EQ(styles.BackGroundColor(5), 0xFFFF0000u);
  // A style without a background layer has none.
  ASSERT_TRUE(styles.setJSOnStyle(R"({"layers":[]})"));
  // An empty list of layers is accepted, unlike a list in which each layer has an unusable type.
  // The red of the style before doesn't carry over: the colour is back at 0.
  EXPECT_EQ(styles.BackGroundColor(5), 0u);
  // addRuleLayer reads one layer object; "source" stands in for a missing source layer.
  TVectorLayerStyleRule* one = styles.addRuleLayer(R"({"id":"x","type":"circle","source":"pois","paint":{"circle-radius":3}})");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->FSource_Layer, "pois");
  // The same layer without an "id" gives no rule, so callers have to check for nullptr.
  EXPECT_EQ(styles.addRuleLayer(R"({"type":"circle","source":"pois","paint":{"circle-radius":3}})"), nullptr);
}
