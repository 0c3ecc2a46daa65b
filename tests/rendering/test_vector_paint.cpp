// The vector-tile painter: a tile painted with the style fixture, label and icon placement over a
// view of 2 x 2 tiles, and bad style input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "canvas_probe.h"
#include "vector_fixture.h"
#include "platform/lwEncoding.h"
#include "platform/lwStreams.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwVectorStyles.h"
#include "support/lwTestSupport.h"
#include "tiles/vector_tile.h"

namespace orvane {
namespace {

using test::Alpha;
using test::DataFile;
using test::Blue;
using test::Green;
using test::Red;

// Decodes a tile file of the fixture folder into an object the caller owns. The 512 given to the
// decoder is the same side length that the view tests use as the step between neighbouring tiles.
std::unique_ptr<TDecodedTile> LoadNamedTile(const std::string& Name) {
  TMemoryStream stream;
  stream.LoadFromFile(DataFile("vector-style/tiles/" + Name));
  auto tile = std::make_unique<TDecodedTile>();
  tile->LoadFromStream(stream, 512);
  return tile;
}

// A surface of Width x Height with the style fixture and its sprite, the whole surface in view.
std::unique_ptr<TLWCanvas> StyledCanvas(int Width = 512, int Height = 512) {
  auto canvas = std::make_unique<TLWCanvas>(1.0);
  canvas->setSize(Width, Height);
  canvas->Clear(0xFFFFFFFF);
  // These are EXPECT checks because gtest's ASSERT macros return without a value and so can't
  // stand in a function that returns a canvas. A failed load is reported and the test goes on.
  EXPECT_TRUE(canvas->VectorStyles().LoadFromFile(DataFile("vector-style/style.json")));
  EXPECT_TRUE(canvas->VectorStyles().Sprite().LoadFromFile(DataFile("vector-style/sprite.png"),
                                                           DataFile("vector-style/sprite.json")));
  canvas->RectView = {0, 0, Width, Height};
  return canvas;
}

// One repaint of the listed tiles (top-left corners given) at map zoom MapZoom.
void RepaintTiles(TLWCanvas& Canvas, const std::vector<std::pair<TPoint, TDecodedTile*>>& Tiles, double MapZoom = 14) {
  // The order matters. BeginVMt empties the label and icon lists of the previous repaint, then the
  // tiles add to them in the order given, and icons and labels are drawn once after the last tile.
  // Drawing them per tile would let a later tile's fills cover labels that reach over the border.
  Canvas.BeginVMt();
  for (const auto& [at, tile] : Tiles) Canvas.DrawVMT(at.X, at.Y, MapZoom, 1.0, *tile, true);
  Canvas.DrawVMTIcons();
  Canvas.DrawVMTLabels();
}

// Compares channel by channel, alpha included, and the limit itself still passes: with Tolerance
// 3, a red of 100 accepts 97 to 103. One channel out of range is enough to fail, however well the
// others agree.
bool Near(TAlphaColor Got, TAlphaColor Want, int Tolerance) {
  return std::abs(Red(Got) - Red(Want)) <= Tolerance && std::abs(Green(Got) - Green(Want)) <= Tolerance &&
         std::abs(Blue(Got) - Blue(Want)) <= Tolerance && std::abs(Alpha(Got) - Alpha(Want)) <= Tolerance;
}

// Gives alpha, red, green and blue as eight digits, in the same form as the colour constants here,
// so that a failure message can be compared with them directly. The digits and the terminator fit
// well within the 16 bytes.
std::string Hex(TAlphaColor c) {
  char s[16];
  std::snprintf(s, sizeof s, "%08X", c);
  return s;
}

// The colour of Over blended at Opacity (0..1) onto the opaque Under.
TAlphaColor Blend(TAlphaColor Over, double Opacity, TAlphaColor Under) {
  // Weights one channel of both colours, rounds half up and shifts it back into place. For red in
  // the water probe, 0xA0 at 0.8 over 0xF8 is 160 * 0.8 + 248 * 0.2 = 177.6, which becomes 178.
  auto mix = [&](int shift) {
    const double v = ((Over >> shift) & 0xFF) * Opacity + ((Under >> shift) & 0xFF) * (1 - Opacity);
    return static_cast<TAlphaColor>(v + 0.5) << shift;
  };
  // The alpha of both arguments is ignored and the result is opaque, so Blend fits only where the
  // ground below is already opaque, as it is on a cleared canvas.
  return 0xFF000000u | mix(16) | mix(8) | mix(0);
}

// The background colour of the fixture style. The tests also use it as the sign that nothing was
// painted: in the forest's hole, in the gaps of a dashed line, and where a layer is skipped while
// moving.
constexpr TAlphaColor kBackground = 0xFFF8F4F0;

// ---------------------------------------------------------------------------------------------
// Painting

class VectorPaintTile : public ::testing::Test {
protected:
  // Each test of this fixture gets a fresh canvas that has been painted once at the default zoom
  // 14, and then reads the finished picture and lists without painting again.
  void SetUp() override {
    canvas = StyledCanvas();
    tile = LoadNamedTile("paint.pbf");
    RepaintTiles(*canvas, {{{0, 0}, tile.get()}});
  }
  TAlphaColor Pixel(int x, int y) const { return canvas->Bitmap()->GetPixel(x, y); }

  std::unique_ptr<TLWCanvas> canvas;
  std::unique_ptr<TDecodedTile> tile;
};

TEST_F(VectorPaintTile, EachLayerShowsItsColourWhereItsGeometryLies) {
  // At zoom 14: the building fill's opacity interpolates 13 -> 0, 16 -> 1 to 1/3; the major road
  // is Round(2.69) = 3 pixels wide.
  struct Probe {
    const char* What;
    int X, Y;
    TAlphaColor Want;
  };
  // Each point lies inside its figure, away from edges where antialiasing would mix colours. The
  // building's opacity is (14 - 13) / (16 - 13) = 1/3, written as 85 of 255; its red is then 217 /
  // 3 + 248 * 2 / 3, or about 238.
  const Probe probes[] = {
      {"background", 5, 5, kBackground},
      {"water fill at 0.8", 85, 85, Blend(0xFFA0C8F0, 0.8, kBackground)},
      {"wood (match output)", 425, 85, 0xFF66AA44},
      {"forest (match fallback)", 370, 200, 0xFF88BB55},
      {"hole of the forest ring", 425, 200, kBackground},
      {"major road", 250, 260, 0xFFFF9900},
      {"building at 1/3", 85, 415, Blend(0xFFD9D0C9, 85.0 / 255, kBackground)},
      {"poi circle", 419, 419, 0xFFCC3333},
  };
  for (const Probe& p : probes)
    EXPECT_TRUE(Near(Pixel(p.X, p.Y), p.Want, 3)) << p.What << ": " << Hex(Pixel(p.X, p.Y)) << " want " << Hex(p.Want);
}

TEST_F(VectorPaintTile, WaterOutlineIsDrawnInItsOwnColour) {
  // The fill-outline-color #6090c0 is much less red than the fill over the background.
  int minRed = 255;
  // Takes the least red of five neighbouring columns, so the test doesn't depend on the exact
  // column of the outline. The filled water has a red of about 178 and the outline 0x60 = 96, so
  // the limit of 150 separates the two.
  for (int x = 18; x <= 22; ++x) minRed = std::min(minRed, Red(Pixel(x, 85)));
  EXPECT_LT(minRed, 150);
}

TEST_F(VectorPaintTile, ParkIsFilledWithTheSpritePattern) {
  // The sprite keeps this bitmap and hands out the same pointer on later calls, so the test must
  // not delete it.
  TBitmap* pattern = canvas->VectorStyles().Sprite().getPattern("grass_pattern");
  ASSERT_NE(pattern, nullptr);
  // The pattern repeats from the figure's top-left corner (200, 20).
  int matches = 0;
  // The window lies inside the park, clear of its outline. Subtracting the figure's corner before
  // taking the remainder by 8 gives the pattern pixel: (240, 40) is 40 and 20 pixels from the
  // corner and so reads pattern pixel (0, 4).
  for (int y = 40; y < 56; ++y)
    for (int x = 240; x < 256; ++x)
      if (Near(Pixel(x, y), pattern->GetPixel((x - 200) % 8, (y - 20) % 8), 4)) ++matches;
  // Of the 256 pixels compared, 256 * 9 / 10 = 230 in whole numbers, so at least 231 have to
  // match. A pattern started from another corner would shift the pixels and fall below that.
  EXPECT_GT(matches, 16 * 16 * 9 / 10);
}

TEST_F(VectorPaintTile, PathIsDashedAndRoadSolid) {
  int gaps = 0, ink = 0, roadGaps = 0;
  // The 60 columns hold ten periods of 6 pixels, ideally 40 of ink and 20 of gap. The limits below
  // are lower because a pixel partly covered at the end of a dash differs from the background by
  // more than 2 and counts as ink.
  for (int x = 30; x < 90; ++x) {
    Near(Pixel(x, 310), kBackground, 2) ? ++gaps : ++ink;
    if (Near(Pixel(x, 260), kBackground, 2)) ++roadGaps;
  }
  // Dash 2, gap 1, times 2 x the 1-pixel line width: 4 on, 2 off.
  EXPECT_GT(gaps, 12);
  EXPECT_GT(ink, 25);
  EXPECT_EQ(roadGaps, 0);
}

TEST_F(VectorPaintTile, LabelsAndIconsArePlacedAndDrawn) {
  // Bakery: an uppercased label with the marker fitted around it; Springfield: a city label.
  std::set<std::string> texts;
  // A set is enough here, since the test asks whether a text was placed and not how often or in
  // which order.
  for (const TVectorText* t : canvas->DrawVectorTextList()) texts.insert(t->FText);
  EXPECT_TRUE(texts.count("BAKERY"));
  EXPECT_TRUE(texts.count("Springfield"));
  ASSERT_EQ(canvas->DrawVectorIconList().size(), 1u);
  const TVectorIcon& icon = *canvas->DrawVectorIconList()[0];
  EXPECT_EQ(icon.FIX, 0);  // marker_red lies at the sheet's origin
  EXPECT_EQ(icon.FW, 16);
  // Dark text pixels below the city's point (300, 460).
  const test::Ink dark = test::FindInk(*canvas->Bitmap(), [](TAlphaColor c) { return Red(c) < 60 && Green(c) < 60; });
  // The limit of 60 lets in the poi label's colour #333333, whose red and green are 51, while the
  // fill, line and circle colours probed in this fixture have at least one of the two well above
  // it.
  EXPECT_GT(dark.Count, 20);
  EXPECT_GE(dark.Top, 455);
}

TEST_F(VectorPaintTile, MatchesTheGoldenImageWithinATolerance) {
  const std::string golden = DataFile("vector-style/golden-paint.png");
  // With this variable set, the present picture replaces the reference before the comparison. Such
  // a run renews the reference; it takes a run without the variable to compare the picture with
  // the stored one.
  if (std::getenv("ORVANE_WRITE_GOLDEN")) {
    ASSERT_TRUE(canvas->Bitmap()->SaveToFile(golden));
  }
  TBitmap want;
  ASSERT_TRUE(want.LoadFromFile(golden));
  // The size is settled before the loop, because the loop reads the reference at each of 512 x 512
  // positions.
  ASSERT_EQ(want.Width(), 512);
  ASSERT_EQ(want.Height(), 512);
  int off = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      if (!Near(Pixel(x, y), want.GetPixel(x, y), 8)) ++off;
  // 512 * 512 / 200 is 1310 in whole numbers, so up to 1309 pixels may differ by more than 8 in
  // some channel. That leaves room for small differences in text and edges, but not for a missing
  // layer of some size.
  EXPECT_LT(off, 512 * 512 / 200) << off << " pixels differ";
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

using test::BuildTile;
using test::TPlace;

// Labels of two sizes sorted by rank, and a plain icon.
const char* kLabelStyle = R"({"layers": [
  {"id": "big", "type": "symbol", "source-layer": "big",
   "layout": {"text-field": "{name}", "text-size": 20, "symbol-sort-key": ["get", "rank"]},
   "paint": {"text-color": "#000000"}},
  {"id": "small", "type": "symbol", "source-layer": "small",
   "layout": {"text-field": "{name}", "text-size": 10, "symbol-sort-key": ["get", "rank"]},
   "paint": {"text-color": "#000000"}},
  {"id": "icon", "type": "symbol", "source-layer": "icon", "layout": {"icon-image": "marker_blue"},
   "paint": {"icon-translate": [0, 0]}}
]})";

// Returns the placed texts in list order and leaves out entries without text. Comparing the result
// with a vector of one element therefore checks two things: the expected label was placed, and no
// other was.
std::vector<std::string> PlacedTexts(const TLWCanvas& Canvas) {
  std::vector<std::string> texts;
  for (const TVectorText* t : Canvas.DrawVectorTextList())
    if (!t->FText.empty()) texts.push_back(t->FText);
  return texts;
}

void ExpectNoOverlap(const std::vector<TVectorText*>& Placed) {
  // Visits each pair once by starting j after i, so an empty list or a single label passes without
  // a check. Callers that need labels to be there must check that themselves.
  for (size_t i = 0; i < Placed.size(); ++i)
    for (size_t j = i + 1; j < Placed.size(); ++j)
      EXPECT_FALSE(RectsOverlap(Placed[i]->FRect, Placed[j]->FRect)) << Placed[i]->FText << " / " << Placed[j]->FText;
}

TEST(VectorLabels, TwoByTwoViewPlacesEachTextOnceWithoutOverlap) {
  auto canvas = StyledCanvas(1024, 1024);
  std::vector<std::unique_ptr<TDecodedTile>> tiles;
  std::vector<std::pair<TPoint, TDecodedTile*>> view;
  for (int ty = 0; ty < 2; ++ty)
    for (int tx = 0; tx < 2; ++tx) {
      // The file name gives the column first and then the row, while the loops run row by row.
      // Tile 0-0 is thus painted first, which decides whose spelling of a repeated name is kept.
      tiles.push_back(LoadNamedTile("labels-" + std::to_string(tx) + "-" + std::to_string(ty) + ".pbf"));
      // The view holds plain pointers, so the vector of owners has to outlive the repaint. Its
      // growth does no harm, as moving a unique_ptr leaves the tile at the same address.
      view.push_back({{tx * 512, ty * 512}, tiles.back().get()});
    }
  RepaintTiles(*canvas, view);

  // Twelve places, three of them repeating a name of another tile in another case.
  EXPECT_EQ(canvas->VectorTextList().size(), 9u);
  std::set<std::string> folded;
  // insert() reports false in its second member when the folded name is already there, so two
  // spellings that differ in case alone fail the test and the offending name is printed.
  for (const std::string& s : canvas->VectorLabelList()) EXPECT_TRUE(folded.insert(CaseFold(s)).second) << s;
  // The first tile painted keeps its spelling.
  EXPECT_NE(std::find(canvas->VectorLabelList().begin(), canvas->VectorLabelList().end(), "Northwood"),
            canvas->VectorLabelList().end());

  const auto& placed = canvas->DrawVectorTextList();
  ASSERT_FALSE(placed.empty());
  ExpectNoOverlap(placed);
  // Labels cross the tile borders.
  bool crosses = false;
  // A label counts as crossing when it has pixels on both sides of column 512 or row 512. One that
  // merely touches the border, with Right equal to 512, doesn't count.
  for (const TVectorText* t : placed)
    crosses |= (t->FRect.Left < 512 && t->FRect.Right > 512) || (t->FRect.Top < 512 && t->FRect.Bottom > 512);
  EXPECT_TRUE(crosses);
  // Northwood (collected first) keeps its place against Eastgate, whose label overlaps it.
  const std::vector<std::string> texts = PlacedTexts(*canvas);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Northwood"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Eastgate"), texts.end());
}

TEST(VectorLabels, PriorityDecidesBetweenOverlappingLabels) {
  struct Case {
    const char* What;
    // A place is written as source layer, name, x, y and rank. The rank is what kLabelStyle reads
    // as the sort key, and the source layer picks the font size: 20 for "big", 10 for "small".
    TPlace First, Second;
    const char* Winner;
  };
  // The two labels share a point, or lie 2 pixels apart in the last case, so one has to go. The
  // sort key is compared first, then the font size, and the order of collection settles what is
  // still equal. The first two cases swap the ranks to show that the key outweighs that order.
  const Case cases[] = {
      {"greater sort key wins, collected second", {"small", "Alpha", 200, 200, 1}, {"small", "Beta", 200, 200, 2}, "Beta"},
      {"greater sort key wins, collected first", {"small", "Alpha", 200, 200, 2}, {"small", "Beta", 200, 200, 1}, "Alpha"},
      {"equal keys: the larger font wins", {"small", "Alpha", 200, 200, 1}, {"big", "Beta", 200, 200, 1}, "Beta"},
      {"equal keys: a smaller font gives way", {"big", "Alpha", 200, 200, 1}, {"small", "Beta", 200, 200, 1}, "Alpha"},
      {"equal keys and fonts: the first stays", {"small", "Alpha", 200, 200, 1}, {"small", "Beta", 200, 202, 1}, "Alpha"},
  };
  for (const Case& c : cases) {
    // A new canvas for each case keeps labels of the case before from taking part in the
    // placement.
    auto canvas = StyledCanvas();
    ASSERT_TRUE(canvas->VectorStyles().setJSOnStyle(kLabelStyle));
    // Layers are painted in tile order: the first place's layer first.
    auto tile = BuildTile({c.First, c.Second});
    RepaintTiles(*canvas, {{{0, 0}, tile.get()}});
    EXPECT_EQ(PlacedTexts(*canvas), std::vector<std::string>{c.Winner}) << c.What;
  }
}

TEST(VectorLabels, IconKeepsItsPlaceAgainstALaterLabel) {
  auto canvas = StyledCanvas();
  ASSERT_TRUE(canvas->VectorStyles().setJSOnStyle(kLabelStyle));
  // The sheet is loaded again after the style has been replaced, so that marker_blue can be found
  // whatever the change of style did to the sprite. kLabelStyle itself names no sprite.
  ASSERT_TRUE(canvas->VectorStyles().Sprite().LoadFromFile(DataFile("vector-style/sprite.png"),
                                                           DataFile("vector-style/sprite.json")));
  auto tile = BuildTile({{"icon", "Pin", 100, 100, 0}, {"small", "Label", 100, 100, 0},
                         {"icon", "Pin", 400, 400, 0}});  // the last collected icon too
  RepaintTiles(*canvas, {{{0, 0}, tile.get()}});
  EXPECT_TRUE(PlacedTexts(*canvas).empty());
  ASSERT_EQ(canvas->DrawVectorIconList().size(), 2u);
  // marker_blue is cut from (16, 0) of the sheet and drawn centred on its point.
  const TVectorIcon& icon = *canvas->DrawVectorIconList()[0];
  EXPECT_EQ(icon.FIX, 16);
  // The icon is 16 pixels wide and high and centred on (100, 100), so it starts at 100 - 8 = 92
  // and ends at 108.
  EXPECT_EQ((TRect{icon.FX, icon.FY, icon.FX + 16, icon.FY + 16}), (TRect{92, 92, 108, 108}));
  TBitmap sheet;
  ASSERT_TRUE(sheet.LoadFromFile(DataFile("vector-style/sprite.png")));
  // The icon's middle is 8 pixels in from its corner both ways. On the sheet, where the icon
  // starts at (16, 0), that is (24, 8), and on the canvas it is (92 + 8, 92 + 8).
  EXPECT_TRUE(Near(canvas->Bitmap()->GetPixel(100, 100), sheet.GetPixel(24, 8), 4));
}

TEST(VectorLabels, BeginVMtForgetsThePreviousRepaint) {
  auto canvas = StyledCanvas();
  ASSERT_TRUE(canvas->VectorStyles().setJSOnStyle(kLabelStyle));
  auto tile = BuildTile({{"small", "Alpha", 200, 200, 1}});
  RepaintTiles(*canvas, {{{0, 0}, tile.get()}});
  // The second repaint uses the same canvas and tile. Without the reset at its start, the first
  // Alpha would still be listed and would compete with the new one.
  RepaintTiles(*canvas, {{{0, 0}, tile.get()}});
  EXPECT_EQ(PlacedTexts(*canvas), std::vector<std::string>{"Alpha"});
  canvas->BeginVMt();
  EXPECT_TRUE(canvas->VectorTextList().empty());
  EXPECT_TRUE(canvas->DrawVectorTextList().empty());
  EXPECT_TRUE(canvas->VectorLabelList().empty());
}

// ---------------------------------------------------------------------------------------------
// Zoom gates, moving map, lines

// The number of rows of column 250 near the major road (y 260) in the road's colour.
int RoadRows(const TLWCanvas& Canvas, TAlphaColor Color) {
  int rows = 0;
  for (int y = 250; y < 272; ++y) rows += Near(Canvas.Bitmap()->GetPixel(250, y), Color, 8);
  return rows;
}

// Paint has to be a complete JSON object. Extra goes between two members, so it must be empty or
// end in a comma, as in "maxzoom": 14 followed by a comma. The filter picks the primary road,
// which lies at y 260.
std::string LineStyle(const std::string& Paint, const std::string& Extra = "") {
  return R"({"layers": [{"id": "road", "type": "line", "source-layer": "transportation", )" + Extra +
         R"("filter": ["==", "class", "primary"], "paint": )" + Paint + "}]}";
}

TEST(VectorLines, WidthIsRoundedHalfToEvenAndDashesNeedPairs) {
  struct Case {
    const char* Paint;
    int Rows;
    bool Dashed;
  };
  // Half widths go to the even neighbour: 0.5 becomes 0 and draws nothing, 1.5 becomes 2. The list
  // of three dash entries is drawn solid, and so is the pair [0.5, 2]. For the dashed case, column
  // 250 has to fall on a dash, as the rows are counted there.
  const Case cases[] = {
      {R"({"line-color": "#0000ff", "line-width": 0.5})", 0, false},
      {R"({"line-color": "#0000ff", "line-width": 1.5})", 2, false},
      {R"({"line-color": "#0000ff", "line-width": 2, "line-dasharray": [2, 1]})", 2, true},
      {R"({"line-color": "#0000ff", "line-width": 2, "line-dasharray": [2, 1, 3]})", 2, false},
      {R"({"line-color": "#0000ff", "line-width": 2, "line-dasharray": [0.5, 2]})", 2, false},
  };
  auto tile = LoadNamedTile("paint.pbf");
  for (const Case& c : cases) {
    auto canvas = StyledCanvas();
    ASSERT_TRUE(canvas->VectorStyles().setJSOnStyle(LineStyle(c.Paint)));
    RepaintTiles(*canvas, {{{0, 0}, tile.get()}});
    int gaps = 0;
    for (int x = 30; x < 100; ++x) gaps += !Near(canvas->Bitmap()->GetPixel(x, 260), 0xFF0000FF, 8);
    EXPECT_EQ(RoadRows(*canvas, 0xFF0000FF), c.Rows) << c.Paint;
    // Where no line is drawn, all 70 columns would count as gaps, which says nothing about dashes,
    // so the check is left out.
    if (c.Rows > 0) {
      EXPECT_EQ(gaps > 10, c.Dashed) << c.Paint << " gaps " << gaps;
    }
  }
}

TEST(VectorLines, OpacityIsAppliedOnce) {
  auto tile = LoadNamedTile("paint.pbf");
  auto canvas = StyledCanvas();
  canvas->Clear(0xFFFFFFFF);
  ASSERT_TRUE(canvas->VectorStyles().setJSOnStyle(
      LineStyle(R"({"line-color": "#0000ff", "line-width": 4, "line-opacity": 0.5})")));
  canvas->BeginVMt();
  canvas->DrawVMT(0, 0, 14, 1, *tile, false);
  // Half blue over white gives a red of 128. If the opacity were applied a second time, the line
  // would be at 0.25 and its red about 191, far outside the tolerance of 3.
  EXPECT_TRUE(Near(canvas->Bitmap()->GetPixel(250, 260), Blend(0xFF0000FF, 0.5, 0xFFFFFFFF), 3))
      << Hex(canvas->Bitmap()->GetPixel(250, 260));
}

TEST(VectorZoom, RuleMaxZoomIsNotAppliedAboveFourteen) {
  struct Case {
    double MapZoom;
    const char* MaxZoom;
    bool Drawn;
  };
  // At 16 a maxzoom of 14 no longer hides the road. Below that the limit holds and includes its
  // own value: 13.5 is past 13 and hidden, 13 itself is drawn.
  const Case cases[] = {{16, "14", true}, {13.5, "13", false}, {13, "13", true}};
  auto tile = LoadNamedTile("paint.pbf");
  for (const Case& c : cases) {
    auto canvas = StyledCanvas();
    ASSERT_TRUE(canvas->VectorStyles().setJSOnStyle(
        LineStyle(R"({"line-color": "#0000ff", "line-width": 2})", std::string(R"("maxzoom": )") + c.MaxZoom + ", ")));
    RepaintTiles(*canvas, {{{0, 0}, tile.get()}}, c.MapZoom);
    EXPECT_EQ(RoadRows(*canvas, 0xFF0000FF) > 0, c.Drawn) << c.MapZoom;
  }
}

TEST(VectorZoom, WhileMovingOnlyFillsDrawAndNoLabelIsCollected) {
  auto canvas = StyledCanvas();
  auto tile = LoadNamedTile("paint.pbf");
  // The flag is set before the repaint. The points probed below are those where the picture at
  // rest shows wood, the major road and the circle, so background at the last two means that their
  // layers were skipped.
  canvas->setisInMove(true);
  RepaintTiles(*canvas, {{{0, 0}, tile.get()}});
  EXPECT_TRUE(Near(canvas->Bitmap()->GetPixel(425, 85), 0xFF66AA44, 3));  // a fill
  EXPECT_TRUE(Near(canvas->Bitmap()->GetPixel(250, 260), kBackground, 3));  // no line
  EXPECT_TRUE(Near(canvas->Bitmap()->GetPixel(419, 419), kBackground, 3));  // no circle
  EXPECT_TRUE(canvas->VectorTextList().empty());
}

TEST(VectorZoom, WhileMovingAtMostTwentyOneFeaturesPerRule) {
  auto canvas = StyledCanvas();
  ASSERT_TRUE(canvas->VectorStyles().setJSOnStyle(kLabelStyle));
  std::vector<TPlace> places;
  // The names differ, so none is dropped as a repeat, and the last x is 10 + 29 * 16 = 474, still
  // inside the tile.
  for (int i = 0; i < 30; ++i) places.push_back({"small", "P" + std::to_string(i), 10 + i * 16, 100, 0});
  auto tile = BuildTile(places);
  canvas->BeginVMt();
  canvas->DrawVMT(0, 0, 14, 1, *tile, false);
  EXPECT_EQ(canvas->VectorTextList().size(), 30u);
  // Points are transformed only for the features painted: while moving the 22nd keeps no screen
  // position (its label would need one).
  canvas->setisInMove(true);
  // A fresh tile is needed because painting leaves the screen positions in the features. In the
  // tile drawn before, feature 21 already has one, and the check for 0 would fail.
  auto moving = BuildTile(places);
  canvas->DrawVMT(0, 0, 14, 1, *moving, false);
  const auto& features = moving->Layers()[0]->Features();
  // Index 20 is the 21st feature, the last one painted while moving, and its x is 10 + 320 = 330.
  EXPECT_EQ(features[20].Points()[0][0].X, 10 + 20 * 16);
  EXPECT_EQ(features[21].Points()[0][0].X, 0);
}

// ---------------------------------------------------------------------------------------------
// Bad style input

TEST(VectorBadInput, UnknownTypeAndOperatorSkipTheRuleAndTheRestPaints) {
  auto tile = LoadNamedTile("paint.pbf");
  auto canvas = StyledCanvas();
  ASSERT_TRUE(canvas->VectorStyles().setJSOnStyle(R"({"layers": [
    {"id": "bad-op", "type": "fill", "source-layer": "water",
     "paint": {"fill-color": ["frobnicate", ["get", "class"], 1, 2], "fill-opacity": ["nope"]}},
    {"id": "bad-type", "type": "hatch", "source-layer": "landuse", "paint": {"fill-color": "#ff0000"}},
    {"id": "water", "type": "fill", "source-layer": "water", "paint": {"fill-color": "#0000ff"}},
    {"id": "land", "type": "fill", "source-layer": "landuse", "filter": ["frobnicate", "class", "wood"],
     "paint": {"fill-color": "#00ff00"}},
    {"id": "road", "type": "line", "source-layer": "transportation", "paint": {"line-color": "#ff00ff", "line-width": 2}}
  ]})"));
  RepaintTiles(*canvas, {{{0, 0}, tile.get()}});
  // "bad-op" and "water" read the same source layer, with the bad rule first. Plain blue here
  // shows that the bad rule neither ended the painting nor changed the colour of the rule after
  // it.
  EXPECT_TRUE(Near(canvas->Bitmap()->GetPixel(85, 85), 0xFF0000FF, 2)) << Hex(canvas->Bitmap()->GetPixel(85, 85));
  EXPECT_TRUE(Near(canvas->Bitmap()->GetPixel(250, 260), 0xFFFF00FF, 2));
  // No red from the unknown type anywhere.
  EXPECT_EQ(test::FindInk(*canvas->Bitmap(), [](TAlphaColor c) { return c == 0xFFFF0000; }).Count, 0);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(VectorLabels, AWinnerOverlappingSeveralPlacedLabelsReplacesThemAll) {
  auto canvas = StyledCanvas();
  ASSERT_TRUE(canvas->VectorStyles().setJSOnStyle(kLabelStyle));
  // Two small labels side by side, then a long big one of a greater key across both, then a small
  // one of a lower key that the big one covers.
  auto tile = BuildTile({{"small", "Ab", 150, 200, 1},
                         {"small", "Cd", 250, 200, 1},
                         {"big", "A much longer label", 200, 200, 5},
                         {"small", "Ef", 200, 205, 0}});
  RepaintTiles(*canvas, {{{0, 0}, tile.get()}});
  // Key 5 beats both labels of key 1 and the one of key 0. If the winner removed just the first
  // label it meets, the other one would remain in this list and overlap it.
  EXPECT_EQ(PlacedTexts(*canvas), std::vector<std::string>{"A much longer label"});
  ExpectNoOverlap(canvas->DrawVectorTextList());
}

}  // namespace
}  // namespace orvane
