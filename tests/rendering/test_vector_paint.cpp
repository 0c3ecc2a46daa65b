// The vector-tile painter: a tile painted with the style fixture, label and icon placement over a
// view of 2 x 2 tiles, and bad style input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "canvas_probe.h"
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

std::unique_ptr<TDecodedTile> LoadTile(const std::string& Name) {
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
  EXPECT_TRUE(canvas->VectorStyles().LoadFromFile(DataFile("vector-style/style.json")));
  EXPECT_TRUE(canvas->VectorStyles().Sprite().LoadFromFile(DataFile("vector-style/sprite.png"),
                                                           DataFile("vector-style/sprite.json")));
  canvas->RectView = {0, 0, Width, Height};
  return canvas;
}

// One repaint of the listed tiles (top-left corners given) at map zoom MapZoom.
void Repaint(TLWCanvas& Canvas, const std::vector<std::pair<TPoint, TDecodedTile*>>& Tiles, double MapZoom = 14) {
  Canvas.BeginVMt();
  for (const auto& [at, tile] : Tiles) Canvas.DrawVMT(at.X, at.Y, MapZoom, 1.0, *tile, true);
  Canvas.DrawVMTIcons();
  Canvas.DrawVMTLabels();
}

bool Near(TAlphaColor Got, TAlphaColor Want, int Tolerance) {
  return std::abs(Red(Got) - Red(Want)) <= Tolerance && std::abs(Green(Got) - Green(Want)) <= Tolerance &&
         std::abs(Blue(Got) - Blue(Want)) <= Tolerance && std::abs(Alpha(Got) - Alpha(Want)) <= Tolerance;
}

std::string Hex(TAlphaColor c) {
  char s[16];
  std::snprintf(s, sizeof s, "%08X", c);
  return s;
}

// The colour of Over blended at Opacity (0..1) onto the opaque Under.
TAlphaColor Blend(TAlphaColor Over, double Opacity, TAlphaColor Under) {
  auto mix = [&](int shift) {
    const double v = ((Over >> shift) & 0xFF) * Opacity + ((Under >> shift) & 0xFF) * (1 - Opacity);
    return static_cast<TAlphaColor>(v + 0.5) << shift;
  };
  return 0xFF000000u | mix(16) | mix(8) | mix(0);
}

constexpr TAlphaColor kBackground = 0xFFF8F4F0;

// ---------------------------------------------------------------------------------------------
// Painting

class VectorPaintTile : public ::testing::Test {
protected:
  void SetUp() override {
    canvas = StyledCanvas();
    tile = LoadTile("paint.pbf");
    Repaint(*canvas, {{{0, 0}, tile.get()}});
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
  for (int x = 18; x <= 22; ++x) minRed = std::min(minRed, Red(Pixel(x, 85)));
  EXPECT_LT(minRed, 150);
}

TEST_F(VectorPaintTile, ParkIsFilledWithTheSpritePattern) {
  TBitmap* pattern = canvas->VectorStyles().Sprite().getPattern("grass_pattern");
  ASSERT_NE(pattern, nullptr);
  // The pattern repeats from the figure's top-left corner (200, 20).
  int matches = 0;
  for (int y = 40; y < 56; ++y)
    for (int x = 240; x < 256; ++x)
      if (Near(Pixel(x, y), pattern->GetPixel((x - 200) % 8, (y - 20) % 8), 4)) ++matches;
  EXPECT_GT(matches, 16 * 16 * 9 / 10);
}

TEST_F(VectorPaintTile, PathIsDashedAndRoadSolid) {
  int gaps = 0, ink = 0, roadGaps = 0;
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
  for (const TVectorText* t : canvas->DrawVectorTextList()) texts.insert(t->FText);
  EXPECT_TRUE(texts.count("BAKERY"));
  EXPECT_TRUE(texts.count("Springfield"));
  ASSERT_EQ(canvas->DrawVectorIconList().size(), 1u);
  const TVectorIcon& icon = *canvas->DrawVectorIconList()[0];
  EXPECT_EQ(icon.FIX, 0);  // marker_red lies at the sheet's origin
  EXPECT_EQ(icon.FW, 16);
  // Dark text pixels below the city's point (300, 460).
  const test::Ink dark = test::FindInk(*canvas->Bitmap(), [](TAlphaColor c) { return Red(c) < 60 && Green(c) < 60; });
  EXPECT_GT(dark.Count, 20);
  EXPECT_GE(dark.Top, 455);
}

TEST_F(VectorPaintTile, MatchesTheGoldenImageWithinATolerance) {
  const std::string golden = DataFile("vector-style/golden-paint.png");
  if (std::getenv("ORVANE_WRITE_GOLDEN")) {
    ASSERT_TRUE(canvas->Bitmap()->SaveToFile(golden));
  }
  TBitmap want;
  ASSERT_TRUE(want.LoadFromFile(golden));
  ASSERT_EQ(want.Width(), 512);
  ASSERT_EQ(want.Height(), 512);
  int off = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      if (!Near(Pixel(x, y), want.GetPixel(x, y), 8)) ++off;
  EXPECT_LT(off, 512 * 512 / 200) << off << " pixels differ";
}

}  // namespace
}  // namespace orvane
