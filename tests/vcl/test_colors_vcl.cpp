// What the VCL build's colours do differently: red in the low byte and no alpha, the framework's
// colour names with its system colours, and a filter that knows only the filter kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwBitmap.h"
#include "platform/lwStringList.h"

namespace orvane {
namespace {

static_assert(LW_VCL == 1, "this program is built against the VCL deliverable");

constexpr uint32_t kMarker = 0x12345678;
constexpr uint32_t kBtnFace = 0xFF00000F;    // system colour 15: (240,240,240)
constexpr uint32_t kHighlight = 0xFF00000D;  // system colour 13: (0,120,215)

struct ColorCase {
  const char* Text;
  uint32_t Expected;
};

TEST(VclColorText, FormsGiveFrameworkColours) {
  const ColorCase cases[] = {
      {"#FF8000", 0x0080FF},           {"#f80", 0x0088FF},
      {"rgb(255,128,0)", 0x0080FF},    {"rgba(255,0,0,0.5)", 0x0000FF},
      {"rgba(1,2,3,x)", 0x030201},     // the alpha is ignored, whatever it is
      {"hsl(120,100%,50%)", 0x00FF00}, {"hsl(0,100%,25%)", 0x000080},
      {"hsla(240,100%,50%,0.5)", 0xFF0000},  // no alpha byte: it would name a system colour
      {"hsl(-480,100%,50%)", 0xFF0000}, {"hsl(720,100%,50%)", 0x0000FF},  // hues wrap
      {"hsl(-240,100%,50%)", 0x00FF00}, {"hsla(3720,100%,50%,0.5)", 0x00FF00},
      {"hash(abc)", 0x412435},
      {"dark(#808080,16)", 0x707070},  {"dark(BtnFace)", 0xD0D0D0},
      {"light(Highlight)", 0xF79820},  {"gradient(Red,Blue,0.25)", 0x4000BF},
      {"Red", 0x0000FF},               {"navy", 0x800000},       {"MoneyGreen", 0xC0DCC0},
      {"SkyBlue", 0xF0CAA6},           {"Cream", 0xF0FBFF},      {"MedGray", 0xA4A0A0},
      {"BtnFace", kBtnFace},           {"MENUBAR", 0xFF00001E},
      {"3DDkShadow", 0x00404040},      // starts with a digit: read as a number, not a name
      {"none", 0x1FFFFFFF},            {"Default", 0x20000000},
      {"$FFFFFFFF", 0xFFFFFFFF},       {"$FF0000", 0xFF0000},    {"16711680", 0xFF0000},
      {"4294967295", 0x00404040},      // beyond 32 bits: the default
  };
  for (const ColorCase& c : cases) {
    uint32_t color = kMarker;
    EXPECT_TRUE(TryStrToColor(c.Text, 0x404040, nullptr, color, true)) << c.Text;
    EXPECT_EQ(color, c.Expected) << c.Text;
  }
  // Names of the other build are not names here.
  for (const char* text : {"Orange", "clRed", "CornflowerBlue", "Alpha"}) {
    uint32_t color = kMarker;
    EXPECT_FALSE(TryStrToColor(text, 0, nullptr, color, true)) << text;
  }
  EXPECT_THROW(StrToColor("rgb(300,0,0)", 0, nullptr, true), EConvertError);
}

TEST(VclColorText, VariablesWork) {
  TStringList vars;
  vars.Add("@face=BtnFace");
  EXPECT_EQ(StrToColor("dark(@face,16)", 0, &vars, true), 0xE0E0E0u);
}

TEST(VclColorWriters, ResolveSystemColoursAndReadBack) {
  EXPECT_EQ(ColorToHTML(0x0080FF), "#FF8000");
  EXPECT_EQ(ColorToHTML(kBtnFace), "#F0F0F0");
  EXPECT_EQ(ColorToHTML(kHighlight), "#0078D7");
  EXPECT_EQ(ColorToKmlColor(0x0080FF, 0.5), "800080FF");
  EXPECT_EQ(ColorToCesiumColor(0x0080FF, 100), "Cesium.Color.fromBytes(255,128,0,255)");
  uint32_t color = kMarker;
  double opacity = -1;
  KmlColorToColorOpacity("800080FF", color, opacity);
  EXPECT_EQ(color, 0x0080FFu);
  EXPECT_DOUBLE_EQ(opacity, 128.0 / 255);
}

TEST(VclColorComputations, NoAlphaAndSystemColoursResolved) {
  EXPECT_EQ(HSLAtoRGBA(0, 1, 0.5, 1), 0xFF0000FFu);  // red low, alpha high
  EXPECT_EQ(HSLAtoRGBA(2.0 / 3, 1, 0.5, 0), 0x00FF0000u);
  EXPECT_EQ(GetContrastingColor(0x00FFFF), 0u);          // yellow
  EXPECT_EQ(GetContrastingColor(0xFF0000), 0xFFFFFFu);   // blue
  EXPECT_EQ(GetContrastingColor(0xFF000012), 0xFFFFFFu);  // button text, black
  EXPECT_EQ(GetInvertColor(0x0080FF), 0xFF7F00u);
  EXPECT_EQ(GetInvertColor(0xFF000005), 0u);  // window, white
  EXPECT_EQ(GetShadowColorBy(kBtnFace, 16), 0xE0E0E0u);
  EXPECT_EQ(GetHighlightColorBy(0x102030, 16), 0x203040u);
  EXPECT_EQ(DegradeColor(0, 0xFFFFFF, 0.5), 0x808080u);
  EXPECT_EQ(GetHashColor("abc"), 0x412435u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(GetRandomColor() >> 24, 0u);
    EXPECT_EQ(GetRandomPastelColor() >> 24, 0u);
  }
}

// The tile of the FMX tests, as premultiplied pixels:
//   0 opaque red            1 opaque (200,100,50)    2 red at alpha 128
//   3 transparent           4 (198,99,51) at alpha 85
//   5 opaque black          6 opaque white           7 opaque (230,0,0)   8 opaque (228,0,0)
const std::vector<uint32_t> kTile = {0xFFFF0000, 0xFFC86432, 0x80800000, 0x00000000, 0x55422111,
                                     0xFF000000, 0xFFFFFFFF, 0xFFE60000, 0xFFE40000};

std::vector<uint32_t> Filtered(TLWFilterColor* filter) {
  TBitmap bmp(3, 3);
  TBitmapData data;
  EXPECT_TRUE(bmp.Map(TMapAccess::Write, data));
  for (int i = 0; i < 9; ++i) data.Scanline(i / 3)[i % 3] = kTile[static_cast<size_t>(i)];
  data.Unmap();
  FilterColorsBitmap(&bmp, filter);
  std::vector<uint32_t> out;
  EXPECT_TRUE(bmp.Map(TMapAccess::Read, data));
  for (int i = 0; i < 9; ++i) out.push_back(data.Scanline(i / 3)[i % 3]);
  return out;
}

TEST(VclFilterColorsBitmap, KindsOnly) {
  int events = 0;
  TLWFilterColor filter([&](TObject*) { ++events; });
  EXPECT_EQ(filter.Filter(), fcNone);
  filter.setLightValue(40);  // kept, but the filter does not use it
  EXPECT_EQ(events, 1);
  EXPECT_EQ(Filtered(&filter), kTile);

  // Grey: round(0.299 R + 0.587 G + 0.114 B), rounded once (124 for pixel 1).
  const std::vector<uint32_t> grey = {0xFF4C4C4C, 0xFF7C7C7C, 0x80262626, 0x00000000, 0x55292929,
                                      0xFF000000, 0xFFFFFFFF, 0xFF454545, 0xFF444444};
  filter.setFilter(fcGrey);
  EXPECT_EQ(Filtered(&filter), grey);
  EXPECT_EQ(Filtered(nullptr), grey);
  // Sepia: grey + 12, kept at 255 (white stays white).
  filter.setFilter(fcSepia);
  EXPECT_EQ(Filtered(&filter),
            (std::vector<uint32_t>{0xFF585858, 0xFF888888, 0x802C2C2C, 0x00000000, 0x552D2D2D,
                                   0xFF0C0C0C, 0xFFFFFFFF, 0xFF515151, 0xFF505050}));
  filter.setFilter(fcInvert);
  EXPECT_EQ(Filtered(&filter),
            (std::vector<uint32_t>{0xFF00FFFF, 0xFF379BCD, 0x80008080, 0x00000000, 0x55133444,
                                   0xFFFFFFFF, 0xFF000000, 0xFF19FFFF, 0xFF1BFFFF}));
  filter.setFilter(fcCustom);
  filter.Colors() = {0x0000FF, 0xFF0000};  // pairs do nothing in this build
  EXPECT_EQ(Filtered(&filter), kTile);
}

}  // namespace
}  // namespace orvane
