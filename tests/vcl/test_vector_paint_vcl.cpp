// Vector tiles painted in the VCL deliverable: circles, lines and fills keep the style's colours
// and its opacities (fractions), whatever the classic canvas's colours and percent rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/lwStreams.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwVectorStyles.h"
#include "support/lwTestSupport.h"
#include "tiles/vector_tile.h"

static_assert(LW_VCL == 1, "this program is built against the VCL deliverable");

namespace orvane {
namespace {

int Channel(TAlphaColor c, int Shift) { return static_cast<int>((c >> Shift) & 0xFF); }

bool NearPaintColour(TAlphaColor Got, TAlphaColor Want, int Tolerance) {
  for (int shift : {0, 8, 16, 24})
    if (std::abs(Channel(Got, shift) - Channel(Want, shift)) > Tolerance) return false;
  return true;
}

// The colour of Over blended at Opacity (0..1) onto opaque white.
TAlphaColor OnWhite(TAlphaColor Over, double Opacity) {
  TAlphaColor out = 0xFF000000u;
  for (int shift : {0, 8, 16})
    out |= static_cast<TAlphaColor>(Channel(Over, shift) * Opacity + 255 * (1 - Opacity) + 0.5) << shift;
  return out;
}

std::string Hex(TAlphaColor c) {
  char s[16];
  std::snprintf(s, sizeof s, "%08X", c);
  return s;
}

struct TPaintCase {
  const char* Layer;  // one style layer
  int X, Y;           // a pixel inside the feature
  TAlphaColor Color;  // the style's colour (ARGB)
  double Opacity;
};

TEST(VclVectorPaint, FeaturesKeepTheStylesColoursAndOpacities) {
  // paint.pbf: a point of layer "poi" at (419, 419), a primary road through (250, 260) and a
  // wood polygon over (425, 85).
  const TPaintCase cases[] = {
      {R"({"id": "c", "type": "circle", "source-layer": "poi",
           "paint": {"circle-radius": 6, "circle-color": "#cc3311"}})",
       419, 419, 0xFFCC3311, 1},
      {R"({"id": "c", "type": "circle", "source-layer": "poi",
           "paint": {"circle-radius": 6, "circle-color": "#0000ff", "circle-opacity": 0.5}})",
       419, 419, 0xFF0000FF, 0.5},
      {R"({"id": "c", "type": "circle", "source-layer": "poi",
           "paint": {"circle-radius": 6, "circle-color": "#cc3311", "circle-opacity": 0.25,
                     "circle-stroke-color": "#000000", "circle-stroke-width": 1}})",
       419, 419, 0xFFCC3311, 0.25},
      {R"({"id": "r", "type": "line", "source-layer": "transportation", "filter": ["==", "class", "primary"],
           "paint": {"line-color": "#0000ff", "line-width": 4, "line-opacity": 0.5}})",
       250, 260, 0xFF0000FF, 0.5},
      {R"({"id": "p", "type": "fill", "source-layer": "landuse", "filter": ["in", "class", "wood", "forest"],
           "paint": {"fill-color": "#cc3311", "fill-opacity": 0.5}})",
       425, 85, 0xFFCC3311, 0.5},
  };
  TMemoryStream stream;
  stream.LoadFromFile(test::DataFile("vector-style/tiles/paint.pbf"));
  TDecodedTile tile;
  tile.LoadFromStream(stream, 512);
  for (const TPaintCase& c : cases) {
    TLWCanvas canvas(1.0);
    canvas.setSize(512, 512);
    canvas.Clear(0x00FFFFFF);  // white in this build's colours
    canvas.RectView = {0, 0, 512, 512};
    // The test style declares the tile's source layers; the case's style then replaces its rules.
    ASSERT_TRUE(canvas.VectorStyles().LoadFromFile(test::DataFile("vector-style/style.json")));
    ASSERT_TRUE(canvas.VectorStyles().setJSOnStyle(std::string(R"({"layers": [)") + c.Layer + "]}")) << c.Layer;
    canvas.BeginVMt();
    canvas.DrawVMT(0, 0, 14, 1, tile, false);
    const TAlphaColor got = canvas.Bitmap()->GetPixel(c.X, c.Y);
    EXPECT_TRUE(NearPaintColour(got, OnWhite(c.Color, c.Opacity), 3)) << c.Layer << "\n got " << Hex(got);
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A label takes the style's text colour in this build too (its colours have no alpha byte, which
// the label painter took for "no colour").
TEST(VclVectorPaint, LabelsShowInTheStylesTextColour) {
  TMemoryStream stream;
  stream.LoadFromFile(test::DataFile("vector-style/tiles/paint.pbf"));
  TDecodedTile tile;
  tile.LoadFromStream(stream, 512);
  TLWCanvas canvas(1.0);
  canvas.setSize(512, 512);
  canvas.Clear(0x00FFFFFF);
  canvas.RectView = {0, 0, 512, 512};
  ASSERT_TRUE(canvas.VectorStyles().LoadFromFile(test::DataFile("vector-style/style.json")));
  ASSERT_TRUE(canvas.VectorStyles().setJSOnStyle(
      R"({"layers": [{"id": "t", "type": "symbol", "source-layer": "poi",
           "layout": {"text-field": "WWWW", "text-size": 28}, "paint": {"text-color": "#ff0000"}}]})"));
  canvas.BeginVMt();
  canvas.DrawVMT(0, 0, 14, 1, tile, true);
  canvas.DrawVMTLabels();
  ASSERT_FALSE(canvas.DrawVectorTextList().empty());
  int red = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      const TAlphaColor c = canvas.Bitmap()->GetPixel(x, y);
      if (Channel(c, 16) > 180 && Channel(c, 8) < 90 && Channel(c, 0) < 90) ++red;
    }
  EXPECT_GT(red, 20);
}

}  // namespace
}  // namespace orvane
