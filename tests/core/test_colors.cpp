// Colours: named colours, colour texts, writers, colour computations and the tile colour filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwBitmap.h"
#include "platform/lwStringList.h"

namespace orvane {
namespace {

// Checks the colour functions against fixed 0xAARRGGBB values: names and colour texts first, then
// writers and colour arithmetic, then the filter's settings and its effect on bitmap pixels. The
// text tests call TryStrToColor with Color preset to this marker, which shows whether a call wrote
// to it, and compare with StrToColor, which returns the colour or raises. The bitmap tests run one
// small premultiplied tile through FilterColorsBitmap by way of the helpers Filtered and
// ExpectPixels. The expected values were chosen around rounding, clamping and range limits, so a
// changed rule shows up as a changed byte.
constexpr uint32_t kMarker = 0x12345678;  // a Color that no case below produces

struct ColorCase {
  const char* Text;
  uint32_t Expected;
};

// ---- Named colours -------------------------------------------------------------------------------

TEST(ColorNames, NamesOfTheTableInAnyLetterCase) {
  const ColorCase cases[] = {
      {"Red", 0xFFFF0000},           {"RED", 0xFFFF0000},           {"red", 0xFFFF0000},
      {"aliceblue", 0xFFF0F8FF},     {"CornflowerBlue", 0xFF6495ED}, {"YellowGreen", 0xFF9ACD32},
      {"LightGoldenrodYellow", 0xFFFAFAD2}, {"gray", 0xFF808080},     {"Grey", 0xFF808080},
      {"Lime", 0xFF00FF00},          {"Green", 0xFF008000},          {"IndianRed", 0xFFCD5C5C},
      {"MoneyGreen", 0xFFC0DCC0},    {"LegacySkyBlue", 0xFFA6CAF0},  {"SkyBlue", 0xFF87CEEB},
      {"Cream", 0xFFFFFBF0},         {"MedGray", 0xFFA0A0A4},        {"LtGray", 0xFFC0C0C0},
      {"DkGray", 0xFF808080},        {"Alpha", 0xFF000000},          {"Null", 0x00000000},
      {"none", 0x00000000},          {"NONE", 0x00000000},           {"  Navy  ", 0xFF000080},
  };
  // The marker is set again for each text. Without that, a call that returns true but leaves Color
  // alone could pass on the value of the case before, as with the three spellings of red in a row.
  for (const ColorCase& c : cases) {
    uint32_t color = kMarker;
    EXPECT_TRUE(TryStrToColor(c.Text, 0, nullptr, color, true)) << c.Text;
    EXPECT_EQ(color, c.Expected) << c.Text;
  }
}

TEST(ColorNames, UnknownNamesAndNamesNotAcceptedAreNotColours) {
  // "RGB(1,2,3)" and "Dark(red)" belong here because the function forms are matched in lower case,
  // unlike the names. "-5" does not start with a digit or "$", so it is not taken as an integer
  // that falls back to Default.
  for (const char* text : {"claRed", "Redd", "rebeccapurple", "light blue", "blu\xD0\xB5",
                           "lightgoldenrodyellowxxxxx", "-5", "@main", "RGB(1,2,3)", "Dark(red)"}) {
    uint32_t color = kMarker;
    EXPECT_FALSE(TryStrToColor(text, 0, nullptr, color, true)) << text;
    EXPECT_EQ(color, kMarker) << text;
  }
  // With the last argument false, names are switched off, "none" included. StrToColor answers its
  // default for a refused or unknown name and does not raise.
  uint32_t color = kMarker;
  EXPECT_FALSE(TryStrToColor("Red", 0, nullptr, color, false));
  EXPECT_FALSE(TryStrToColor("none", 0, nullptr, color, false));
  EXPECT_EQ(color, kMarker);
  EXPECT_EQ(StrToColor("Red", 0xFF112233, nullptr, false), 0xFF112233u);
  EXPECT_EQ(StrToColor("not a colour", 0xFF112233, nullptr, true), 0xFF112233u);
}

// ---- Text forms ------------------------------------------------------------------------------------

TEST(ColorText, EveryFormGivesItsColour) {
  // In rgba() an alpha up to 1 is a fraction and a larger one is a byte: 0.5 gives 0x80, 200 gives
  // 0xC8, and 256 wraps to 0. dark() and light() shift each channel by the amount, 32 if it is
  // missing or not a number, so light(#808080) is 0x80 + 0x20 = 0xA0. Arguments may be colour
  // texts with commas of their own. Integers keep their low 32 bits, which is why $1FFFF8000
  // equals $FFFF8000.
  const ColorCase cases[] = {
      // hexadecimal
      {"#ff8000", 0xFFFF8000}, {"#FF8000", 0xFFFF8000}, {"#f80", 0xFFFF8800},
      {"  #ff8000\t", 0xFFFF8000},
      // rgb() and rgba()
      {"rgb(255,128,0)", 0xFFFF8000}, {"rgb( 255 , 128 , 0 )", 0xFFFF8000},
      {"rgba(255,0,0,0.5)", 0x80FF0000}, {"rgba(255,0,0,.5)", 0x80FF0000},
      {"rgba(255,0,0,200)", 0xC8FF0000}, {"rgba(255,0,0,1)", 0xFFFF0000},
      {"rgba(0,0,0,0.1)", 0x1A000000}, {"rgba(0,0,0,256)", 0x00000000},
      {"rgba(1,2,3,0)", 0x00010203},
      // hsl() and hsla()
      {"hsl(120,100%,50%)", 0xFF00FF00}, {"hsl(120,1,0.5)", 0xFF00FF00},
      {"hsl(120, 100%, 50%)", 0xFF00FF00}, {"hsl(0,100%,25%)", 0xFF800000},
      {"hsl(240,100%,50%)", 0xFF0000FF}, {"hsl(360,100%,50%)", 0xFFFF0000},
      {"hsl(0,0%,100%)", 0xFFFFFFFF}, {"hsla(240,100%,50%,0.5)", 0x800000FF},
      {"hsl(x,100%,50%)", 0xFFFF0400},      // hue 1 degree when it is not a number
      {"hsl(0,50.5%,50%)", 0xFFFF0000},     // not an integer percentage: 100 %
      {"hsl(120,1,x)", 0xFFFFFFFF},         // lightness 1 when not a number
      // derived colours
      {"dark(#808080,16)", 0xFF707070}, {"light(#808080)", 0xFFA0A0A0},
      {"dark(#808080)", 0xFF606060}, {"dark(#808080,abc)", 0xFF606060},
      {"light(red)", 0xFFFF2020}, {"dark( #808080 , 16 )", 0xFF707070},
      {"dark(rgb(200,100,50),16)", 0xFFB85422}, {"light(dark(#808080,16),8)", 0xFF787878},
      {"hash(abc)", 0xFF352441},
      {"gradient(#000000,#FFFFFF,0.5)", 0xFF808080}, {"gradient(red,blue,0.25)", 0xFFBF0040},
      {"gradient(#000000,#FFFFFF,x)", 0xFFFFFFFF},
      {"gradient(rgb(0,0,0),rgb(255,255,255),0.5)", 0xFF808080},
      {"gradient(#FFFFFF,rgba(0,0,0,0.5),0)", 0x80FFFFFF},  // alpha of the second colour
      // integers
      {"$FFFF8000", 0xFFFF8000}, {"4294901760", 0xFFFF0000}, {"$1FFFF8000", 0xFFFF8000},
      {"0", 0x00000000},
  };
  // The default 0xFF404040 is none of the expected colours, so a form that quietly falls back to
  // it fails instead of passing by chance.
  for (const ColorCase& c : cases) {
    uint32_t color = kMarker;
    EXPECT_TRUE(TryStrToColor(c.Text, 0xFF404040, nullptr, color, true)) << c.Text;
    EXPECT_EQ(color, c.Expected) << c.Text;
    EXPECT_EQ(StrToColor(c.Text, 0xFF404040, nullptr, true), c.Expected) << c.Text;
  }
}

// Hues are angles: whole turns either way give the same colour, far outside one turn too.
TEST(ColorText, HslHueWrapsByWholeTurns) {
  // Each hue reduces to a primary colour: -480 + 720 = 240 is blue, 3720 - 3600 = 120 is green. At
  // these points the channels are 0 or 255, so exact comparison works here, unlike in the second
  // table.
  const ColorCase exact[] = {
      {"hsl(720,100%,50%)", 0xFFFF0000},   {"hsl(-480,100%,50%)", 0xFF0000FF},
      {"hsl(600,100%,50%)", 0xFF0000FF},   {"hsl(-240,100%,50%)", 0xFF00FF00},
      {"hsl(-360,100%,50%)", 0xFFFF0000},  {"hsl(3720,100%,50%)", 0xFF00FF00},
      {"hsla(-600,100%,50%,0.5)", 0x8000FF00},
  };
  for (const ColorCase& c : exact) EXPECT_EQ(StrToColor(c.Text, 0, nullptr, true), c.Expected) << c.Text;

  struct SameHue {
    double Hue, InRange;
  };
  const SameHue same[] = {{-480, 240}, {720, 0},   {1140, 60},  {-750, 330}, {3720, 120},
                          {-359, 1},   {601, 241}, {-1000, 80}, {1e6, 280},  {-7.5, 352.5}};
  // Saturations and lightnesses away from the extremes leave a coloured result, so a wrongly
  // wrapped hue changes the channels. Grey, white or black would hide it.
  for (const char* sl : {"80%,50%", "35%,70%", "100%,20%"}) {
    for (const SameHue& h : same) {
      const std::string text = "hsl(" + DoubleToStr(h.Hue) + "," + sl + ")";
      const std::string reference = "hsl(" + DoubleToStr(h.InRange) + "," + sl + ")";
      uint32_t color = kMarker;
      ASSERT_NO_THROW(color = StrToColor(text, 0, nullptr, true)) << text;
      // The hue in turns differs in its last bits, which may tip a channel's rounding.
      const uint32_t expected = StrToColor(reference, 0, nullptr, true);
      // Channels are compared one at a time because a tolerance of one on the whole value would
      // cover blue alone; one step of red is already 0x10000.
      for (int shift : {0, 8, 16, 24}) {
        const int got = static_cast<int>((color >> shift) & 0xFF);
        const int want = static_cast<int>((expected >> shift) & 0xFF);
        EXPECT_LE(std::abs(got - want), 1) << text << " byte at bit " << shift;
      }
    }
  }
}

TEST(ColorText, FormsThatKeepTheColourOrTakeTheDefault) {
  // True with Color unchanged: the empty text and "#" with a length other than 3 or 6.
  for (const char* text : {"", "   ", "#", "#12345678", "#1234"}) {
    // The two functions differ here: TryStrToColor reports success and leaves the caller's Color
    // as it was, while StrToColor has no earlier colour to keep and returns its default. Eight
    // digits after "#" are therefore not read as a colour with alpha.
    uint32_t color = kMarker;
    EXPECT_TRUE(TryStrToColor(text, 0xFF404040, nullptr, color, true)) << text;
    EXPECT_EQ(color, kMarker) << text;
    EXPECT_EQ(StrToColor(text, 0xFF404040, nullptr, true), 0xFF404040u) << text;
  }
  // A text starting with "$" or a digit that is not an integer gives Default.
  for (const char* text : {"12abc", "$xyz", "99999999999999999999", "1.5", "$"}) {
    // Here Default is written to Color, in contrast to the group above. "99999999999999999999"
    // does not fit 64 bits and counts as no integer, whereas "$1FFFF8000" in the forms table fits
    // and is cut to 32 bits.
    uint32_t color = kMarker;
    EXPECT_TRUE(TryStrToColor(text, 0xFF404040, nullptr, color, true)) << text;
    EXPECT_EQ(color, 0xFF404040u) << text;
  }
}

TEST(ColorText, VariablesOfDarkAndLight) {
  TStringList vars;
  vars.Add("@main=#808080");
  // A variable may hold another colour text, which is resolved with the same list. light(@other,8)
  // goes from @main 0x80 down 16 to 0x70, then up 8 to 0x78.
  vars.Add("@other=dark(@main,16)");
  vars.Add("@self=light(@self)");
  EXPECT_EQ(StrToColor("dark(@main)", 0, &vars, true), 0xFF606060u);
  EXPECT_EQ(StrToColor("light(@main)", 0, &vars, true), 0xFFA0A0A0u);
  EXPECT_EQ(StrToColor("dark(@main,16)", 0, &vars, true), 0xFF707070u);
  EXPECT_EQ(StrToColor("light(@other,8)", 0, &vars, true), 0xFF787878u);
  // A missing variable is the empty text: the default, shaded.
  EXPECT_EQ(StrToColor("dark(@missing)", 0xFF404040, &vars, true), 0xFF202020u);
  // Without a list "@main" is read as a colour text, which is none.
  EXPECT_EQ(StrToColor("dark(@main)", 0xFF404040, nullptr, true), 0xFF202020u);
  // A variable that refers to itself is an error, not an endless recursion.
  uint32_t color = kMarker;
  // The failed call must leave the marker in place, so a caller's colour survives a cyclic
  // definition.
  EXPECT_FALSE(TryStrToColor("dark(@self)", 0, &vars, color, true));
  EXPECT_EQ(color, kMarker);
  EXPECT_THROW(StrToColor("dark(@self)", 0, &vars, true), EConvertError);
}

TEST(ColorText, ErrorsRaiseFromStrToColorButNeverFromTryStrToColor) {
  struct ErrorCase {
    const char* Text;
    bool Range;  // ERangeError, else EConvertError
  };
  // A component that is not an integer in 0..255 is a conversion error, even 300, while a fraction
  // outside 0..1 is a range error. For dark() and light() a negative amount moves the other way
  // and raises once a channel leaves the byte: dark(#F0F0F0,-32) would be 240 + 32 = 272.
  const ErrorCase cases[] = {
      {"rgb(300,0,0)", false},     {"rgb(-1,0,0)", false},         {"rgb(1.5,0,0)", false},
      {"rgb(a,b,c)", false},       {"rgb(1,2)", false},            {"rgb(1,2,3,4)", false},
      {"rgba(1,2,3,x)", false},    {"rgba(1,2,3)", false},         {"rgb()", false},
      {"dark(rgb(300,0,0))", false}, {"gradient(rgb(1,2),red,0)", false},
      {"gradient(red,blue,1.5)", true}, {"gradient(red,blue,-0.5)", true},
      {"dark(#F0F0F0,-32)", true}, {"light(#101010,-32)", true},
      {"hsl(0,150%,50%)", true},  {"hsl(0,100%,150%)", true},     {"hsla(0,100%,50%,2)", true},
      {"rgba(0,0,0,1e300)", true},
  };
  for (const ErrorCase& c : cases) {
    uint32_t color = kMarker;
    // The nested expectation needs one call to check both that no exception escapes and that the
    // result is false.
    EXPECT_NO_THROW(EXPECT_FALSE(TryStrToColor(c.Text, 0, nullptr, color, true)) << c.Text);
    EXPECT_EQ(color, kMarker) << c.Text;
    if (c.Range)
      EXPECT_THROW(StrToColor(c.Text, 0, nullptr, true), ERangeError) << c.Text;
    else
      EXPECT_THROW(StrToColor(c.Text, 0, nullptr, true), EConvertError) << c.Text;
  }
  // The #, number and name forms never raise.
  for (const char* text : {"#zzzzzz", "#ggg", "$zz", "9x", "no such colour"}) {
    EXPECT_NO_THROW(StrToColor(text, 0, nullptr, true)) << text;
  }
}

TEST(ColorText, DeepNestingIsAnErrorNotACrash) {
  std::string text = "#808080";
  // An amount of 0 leaves the colour as it is, so depth is the one thing that can make this text
  // fail.
  for (int i = 0; i < 200; ++i) text = "dark(" + text + ",0)";
  uint32_t color = kMarker;
  EXPECT_FALSE(TryStrToColor(text, 0, nullptr, color, true));
  EXPECT_THROW(StrToColor(text, 0, nullptr, true), EConvertError);
  std::string ok = "#808080";
  // Eight levels must still work, each taking 1 away: 0x80 - 8 = 0x78. The limit itself is not
  // fixed by this test, just that it lies from 8 up to below 200.
  for (int i = 0; i < 8; ++i) ok = "dark(" + ok + ",1)";
  EXPECT_EQ(StrToColor(ok, 0, nullptr, true), 0xFF787878u);
}

// ---- Writers ---------------------------------------------------------------------------------------

TEST(ColorWriters, HtmlKmlAndCesiumTexts) {
  // HTML drops the alpha. KML writes alpha, blue, green, red and takes its alpha from the opacity
  // argument, not the colour: 0x00123456 at opacity 1 becomes FF563412. The Cesium writer takes a
  // percentage instead of a fraction, so 50 gives round(127.5) = 128 and 101 is out of range. NaN
  // must be rejected by name, since it fails ordinary comparisons with both bounds.
  EXPECT_EQ(ColorToHTML(0x80FF8000), "#FF8000");
  EXPECT_EQ(ColorToHTML(0xFF0A0B0C), "#0A0B0C");
  EXPECT_EQ(ColorToKmlColor(0xFFFF8000, 0.5), "800080FF");
  EXPECT_EQ(ColorToKmlColor(0x00123456, 1), "FF563412");
  EXPECT_EQ(ColorToKmlColor(0xFF123456, 0), "00563412");
  EXPECT_EQ(ColorToCesiumColor(0xFFFF8000, 50), "Cesium.Color.fromBytes(255,128,0,128)");
  EXPECT_EQ(ColorToCesiumColor(0x00010203, 100), "Cesium.Color.fromBytes(1,2,3,255)");
  EXPECT_THROW(ColorToKmlColor(0xFFFF8000, 1.5), ERangeError);
  EXPECT_THROW(ColorToKmlColor(0xFFFF8000, -0.5), ERangeError);
  EXPECT_THROW(ColorToKmlColor(0xFFFF8000, std::nan("")), ERangeError);
  EXPECT_THROW(ColorToCesiumColor(0xFFFF8000, 101), ERangeError);
}

TEST(ColorWriters, KmlColourReadBack) {
  uint32_t color = kMarker;
  double opacity = -1;
  // The alpha byte goes into the opacity, and the colour comes back with alpha 0. So 0x80 is
  // returned as 128/255, about 0.502, not the 0.5 that was written.
  KmlColorToColorOpacity("800080FF", color, opacity);
  EXPECT_EQ(color, 0x00FF8000u);
  EXPECT_DOUBLE_EQ(opacity, 128.0 / 255);
  KmlColorToColorOpacity("ff0000ff", color, opacity);  // lower case, longer texts use 8 digits
  EXPECT_EQ(color, 0x00FF0000u);
  EXPECT_DOUBLE_EQ(opacity, 1.0);
  // Short texts and texts that are not hexadecimal change nothing.
  for (const char* text : {"", "800080F", "zz0080FF", "#800080FF", "8000 0FF"}) {
    // Both outputs are preset to values no valid text can give, which also catches a half-done
    // update. "#800080FF" fails because "#" is not a hexadecimal digit, though eight good digits
    // follow.
    color = kMarker;
    opacity = -1;
    KmlColorToColorOpacity(text, color, opacity);
    EXPECT_EQ(color, kMarker) << text;
    EXPECT_EQ(opacity, -1) << text;
  }
  // Round trips: red, green and blue come back; the opacity as round(opacity * 255) / 255.
  for (uint32_t c : {0xFFFF8000u, 0x80123456u, 0x00ABCDEFu, 0xFFFFFFFFu}) {
    for (double op : {0.0, 0.25, 0.5, 1.0}) {
      color = kMarker;
      opacity = -1;
      KmlColorToColorOpacity(ColorToKmlColor(c, op), color, opacity);
      EXPECT_EQ(color, c & 0xFFFFFFu);
      // nearbyint rounds halves to even by default, so 0.5 * 255 = 127.5 becomes 128 and 0.25 *
      // 255 = 63.75 becomes 64. The expectation must round like the writer to match.
      EXPECT_DOUBLE_EQ(opacity, std::nearbyint(op * 255) / 255);
    }
  }
}

// ---- Computations ----------------------------------------------------------------------------------

TEST(ColorComputations, ContrastInvertShadeAndBlend) {
  EXPECT_EQ(GetContrastingColor(0xFFFFFF00), 0xFF000000u);  // yellow
  EXPECT_EQ(GetContrastingColor(0xFF0000FF), 0xFFFFFFFFu);  // blue
  // This pair of greys pins the switch between white and black to one step of luma. Their alpha is
  // 0 while the answers are opaque, so the alpha of the input is not carried over.
  EXPECT_EQ(GetContrastingColor(0x00808080), 0xFFFFFFFFu);  // luma 128: white
  EXPECT_EQ(GetContrastingColor(0x00818181), 0xFF000000u);  // luma 129: black

  EXPECT_EQ(GetInvertColor(0x80FF8000), 0xFF007FFFu);
  // Lightening clamps at 255 and darkening at 0, with alpha kept: 0xF0 + 0x20 stops at 0xFF, while
  // 0x10 - 0x20 stops at 0. A negative amount is not clamped at the opposite end but raises. The
  // largest int32 amount must clamp too, without overflowing the sum.
  EXPECT_EQ(GetHighlightColorBy(0x80F01020, 32), 0x80FF3040u);
  EXPECT_EQ(GetShadowColorBy(0x80F01020, 32), 0x80D00000u);
  EXPECT_EQ(GetHighlightColorBy(0x11223344, 0), 0x11223344u);
  EXPECT_THROW(GetHighlightColorBy(0xFF101010, -32), ERangeError);
  EXPECT_THROW(GetShadowColorBy(0xFFF0F0F0, -32), ERangeError);
  EXPECT_EQ(GetHighlightColorBy(0xFF000000, std::numeric_limits<int32_t>::max()), 0xFFFFFFFFu);

  // The red, green and blue bytes are blended, but alpha is taken whole from the second colour. At
  // 0.25 from opaque red to blue with alpha 0, red is 191.25 -> 0xBF, blue 63.75 -> 0x40, and the
  // alpha is 0.
  EXPECT_EQ(DegradeColor(0x00000000, 0x80FFFFFF, 0.5), 0x80808080u);
  EXPECT_EQ(DegradeColor(0xFFFF0000, 0x000000FF, 0.25), 0x00BF0040u);
  EXPECT_EQ(DegradeColor(0xFF102030, 0xFF405060, 1), 0xFF405060u);
  EXPECT_THROW(DegradeColor(0xFFFF0000, 0xFF0000FF, 2), ERangeError);
  EXPECT_THROW(DegradeColor(0xFFFF0000, 0xFF0000FF, std::nan("")), ERangeError);
}

TEST(ColorComputations, HslAndHash) {
  // The hue is in turns here, not in degrees as in the hsl() text, so 1/3 is green and 0.5 is
  // cyan. Alpha 0 still keeps the colour bytes, as the grey 0x00808080 shows.
  EXPECT_EQ(HSLAtoRGBA(0, 1, 0.5, 1), 0xFFFF0000u);
  EXPECT_EQ(HSLAtoRGBA(1.0 / 3, 1, 0.5, 0.5), 0x8000FF00u);
  EXPECT_EQ(HSLAtoRGBA(0.5, 1, 0.5, 1), 0xFF00FFFFu);
  EXPECT_EQ(HSLAtoRGBA(0, 0, 0.5, 0), 0x00808080u);
  EXPECT_THROW(HSLAtoRGBA(0, 1, 0.5, 1.1), ERangeError);
  EXPECT_THROW(HSLAtoRGBA(0, 1, 2, 1), ERangeError);
  EXPECT_THROW(HSLAtoRGBA(0, 1, std::nan(""), 1), ERangeError);

  // The top three bytes of the checksum become red, green and blue, and the last byte, C2, is
  // dropped in favour of an opaque alpha.
  EXPECT_EQ(GetHashColor("abc"), 0xFF352441u);  // CRC-32 352441C2
  EXPECT_EQ(GetHashColor("abc"), GetHashColor("abc"));
  EXPECT_NE(GetHashColor("abc"), GetHashColor("abd"));
}

TEST(ColorComputations, RandomColoursStayInTheirRanges) {
  std::set<uint32_t> seen;
  bool pastelNotGrey = false;
  for (int i = 0; i < 200; ++i) {
    const uint32_t c = GetRandomColor();
    EXPECT_EQ(c >> 24, 255u);
    for (int shift : {0, 8, 16}) EXPECT_LE((c >> shift) & 0xFF, 254u);
    seen.insert(c);
    const uint32_t p = GetRandomPastelColor();
    EXPECT_EQ(p >> 24, 255u);
    for (int shift : {0, 8, 16}) {
      EXPECT_GE((p >> shift) & 0xFF, 127u);
      EXPECT_LE((p >> shift) & 0xFF, 254u);
    }
    if (((p >> 16) & 0xFF) != (p & 0xFF) || ((p >> 8) & 0xFF) != (p & 0xFF)) pastelNotGrey = true;
  }
  // With 255 values a channel there are about 16.6 million colours, so 200 draws hardly ever
  // repeat. The loose bound of 150 still catches a generator stuck on a few values without making
  // the test flaky.
  EXPECT_GT(seen.size(), 150u);
  EXPECT_TRUE(pastelNotGrey);  // the channels are drawn independently
}

// ---- TLWFilterColor ----------------------------------------------------------------------------------

TEST(FilterColorSettings, DefaultsEventsAndRanges) {
  std::vector<TObject*> events;
  TLWFilterColor filter([&](TObject* sender) { events.push_back(sender); });
  EXPECT_EQ(filter.Filter(), fcNone);
  EXPECT_EQ(filter.ActionColor(), acKeep);
  EXPECT_EQ(filter.Tolerance(), 0.01);
  EXPECT_EQ(filter.LightValue(), 0);
  EXPECT_EQ(filter.DarkValue(), 0);
  EXPECT_TRUE(filter.Colors().empty());

  // The setters differ in when they fire: setFilter does so even for the value already set, while
  // the light and dark values fire on a change, so the two zeros below add no event.
  filter.setFilter(fcGrey);
  filter.setFilter(fcGrey);  // fires also when unchanged
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], &filter);
  filter.setLightValue(0);
  filter.setDarkValue(0);
  EXPECT_EQ(events.size(), 2u);
  filter.setLightValue(40);
  filter.setDarkValue(8);
  EXPECT_EQ(events.size(), 4u);
  filter.setActionColor(acReplace);  // no event
  EXPECT_EQ(events.size(), 4u);

  // Writing through Colors() raises no event; the fifth one comes from setTolerance, which also
  // builds the ranges. The list is read as pairs of match colour and replacement, and each pair
  // gets one range around its match colour, so four colours give two ranges.
  filter.Colors() = {0xFFFF0000, 0xFF0000FF, 0xFF808040, 0xFF000000};
  filter.setTolerance(0.1);
  EXPECT_EQ(events.size(), 5u);
  ASSERT_EQ(filter.ColorTolerance().size(), 2u);
  const TLWColorTolerance& red = filter.ColorTolerance()[0];
  EXPECT_EQ(red.R_min, 229);
  // The margin is a share of the channel itself: 255 * 0.1 = 25.5 rounds to 26, giving 229..281.
  // The upper end is not cut at 255, and a channel of 0 gets no margin at all.
  EXPECT_EQ(red.R_max, 281);
  EXPECT_EQ(red.G_min, 0);
  EXPECT_EQ(red.G_max, 0);
  EXPECT_EQ(red.B_min, 0);
  EXPECT_EQ(red.B_max, 0);
  const TLWColorTolerance& olive = filter.ColorTolerance()[1];  // 128 * 0.1 and 64 * 0.1
  EXPECT_EQ(olive.R_min, 115);
  EXPECT_EQ(olive.R_max, 141);
  EXPECT_EQ(olive.B_min, 58);
  EXPECT_EQ(olive.B_max, 70);

  filter.setTolerance(0.1);  // same value: rebuilt, no event
  EXPECT_EQ(events.size(), 5u);
  // Out-of-range tolerances are clamped, and each of these two calls changes the stored value and
  // so fires. NaN leaves 0 in place without an event, hence seven in total. At tolerance 0 the
  // range shrinks to the match colour, so R_min is 255.
  filter.setTolerance(1.5);
  EXPECT_EQ(filter.Tolerance(), 1.0);
  filter.setTolerance(-2);
  EXPECT_EQ(filter.Tolerance(), 0.0);
  EXPECT_EQ(filter.ColorTolerance()[0].R_min, 255);
  filter.setTolerance(std::nan(""));
  EXPECT_EQ(filter.Tolerance(), 0.0);
  EXPECT_EQ(events.size(), 7u);
}

// ---- FilterColorsBitmap -----------------------------------------------------------------------------

// A 3 x 3 tile given by its premultiplied pixels, row by row.
//   0 opaque red            1 opaque (200,100,50)    2 red at alpha 128 (premultiplied 0x80800000)
//   3 transparent           4 (198,99,51) at alpha 85 (premultiplied 66,33,17)
//   5 opaque black          6 opaque white           7 opaque (230,0,0)   8 opaque (228,0,0)
const std::vector<uint32_t> kTile = {0xFFFF0000, 0xFFC86432, 0x80800000, 0x00000000, 0x55422111,
                                     0xFF000000, 0xFFFFFFFF, 0xFFE60000, 0xFFE40000};

// Pixels are written raw through the mapped scanlines, so the tile holds exactly these
// premultiplied values, and the mapping is released before the bitmap is returned.
TBitmap MakeTile(const std::vector<uint32_t>& premultiplied) {
  TBitmap bmp(3, 3);
  TBitmapData data;
  EXPECT_TRUE(bmp.Map(TMapAccess::Write, data));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) data.Scanline(y)[x] = premultiplied[static_cast<size_t>(y * 3 + x)];
  data.Unmap();
  return bmp;
}

std::vector<uint32_t> PixelsOf(TBitmap& bmp) {
  std::vector<uint32_t> out;
  TBitmapData data;
  EXPECT_TRUE(bmp.Map(TMapAccess::Read, data));
  for (int y = 0; y < data.Height(); ++y)
    for (int x = 0; x < data.Width(); ++x) out.push_back(data.Scanline(y)[x]);
  return out;
}

// Each call filters a fresh copy of the tile, so results of successive settings do not build on
// each other. A null filter is passed through to test the built-in defaults.
std::vector<uint32_t> Filtered(TLWFilterColor* filter, const std::vector<uint32_t>& tile = kTile) {
  TBitmap bmp = MakeTile(tile);
  FilterColorsBitmap(&bmp, filter);
  return PixelsOf(bmp);
}

void ExpectPixels(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected) {
  // ASSERT_EQ leaves this helper on a size mismatch, before the loop could index past the shorter
  // list. It also requires the helper to return void.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i)
    EXPECT_EQ(actual[i], expected[i]) << "pixel " << i << std::hex << ": 0x" << actual[i]
                                      << " instead of 0x" << expected[i];
}

TEST(FilterColorsBitmap, FilterKindsOnStraightColours) {
  // Filters work on straight colours, then multiply by alpha again. Pixel 4 is (198,99,51) at
  // alpha 85: its grey is 59 + 58 + 6 = 123, stored as 123 * 85 / 255 = 41 = 0x29. Computing on
  // the stored bytes would round differently and, for inversion, give channels larger than the
  // alpha.
  TLWFilterColor filter(nullptr);
  filter.setFilter(fcGrey);  // round(0.299 R) + round(0.587 G) + round(0.114 B)
  ExpectPixels(Filtered(&filter), {0xFF4C4C4C, 0xFF7D7D7D, 0x80262626, 0x00000000, 0x55292929,
                                   0xFF000000, 0xFFFFFFFF, 0xFF454545, 0xFF444444});
  // Half-transparent red becomes half-transparent cyan: (0,255,255) at alpha 128.
  filter.setFilter(fcInvert);
  ExpectPixels(Filtered(&filter), {0xFF00FFFF, 0xFF379BCD, 0x80008080, 0x00000000, 0x55133444,
                                   0xFFFFFFFF, 0xFF000000, 0xFF19FFFF, 0xFF1BFFFF});
  filter.setFilter(fcSepia);
  ExpectPixels(Filtered(&filter), {0xFF645945, 0xFFA59372, 0x80322D23, 0x00000000, 0x55373126,
                                   0xFF000000, 0xFFFFFFEF, 0xFF5A503F, 0xFF5A503E});
  filter.setFilter(fcNone);
  ExpectPixels(Filtered(&filter), kTile);
  filter.setFilter(fcCustom);
  ExpectPixels(Filtered(&filter), kTile);
}

TEST(FilterColorsBitmap, LightAndDarkValues) {
  TLWFilterColor filter(nullptr);
  // The shift is added to the straight colour as well: pixel 2 becomes (255,40,40), and 40 * 128 /
  // 255 rounds to 20 = 0x14. White stays at 255, and the fully transparent pixel stays 0.
  filter.setLightValue(40);  // light only: + 40
  std::vector<uint32_t> px = Filtered(&filter);
  EXPECT_EQ(px[1], 0xFFF08C5Au);
  EXPECT_EQ(px[2], 0x80801414u);  // (255,40,40) at alpha 128
  EXPECT_EQ(px[6], 0xFFFFFFFFu);
  EXPECT_EQ(px[3], 0x00000000u);
  // The two values do not cancel out. When dark is at least as large as light, dark alone is
  // subtracted, so pixel 1 goes from 0xC8 to 0xA0.
  filter.setDarkValue(40);  // dark not below light: - 40
  px = Filtered(&filter);
  EXPECT_EQ(px[1], 0xFFA03C0Au);
  EXPECT_EQ(px[5], 0xFF000000u);
  filter.setLightValue(0);
  filter.setDarkValue(32);
  filter.setFilter(fcGrey);  // grey, then - 32
  px = Filtered(&filter);
  EXPECT_EQ(px[0], 0xFF2C2C2Cu);
  EXPECT_EQ(px[1], 0xFF5D5D5Du);
  // No filter object: grey, light 16, dark 32 (darkened by 32).
  ExpectPixels(Filtered(nullptr), px);
}

TEST(FilterColorsBitmap, ReplacedPairsAndTolerance) {
  TLWFilterColor filter(nullptr);
  filter.Colors() = {0xFFFF0000, 0xFF0000FF};  // red -> blue
  filter.setActionColor(acReplace);
  // Pixels 7 and 8 straddle the lower bound: red 230 is replaced and red 228 is not. Pixel 2
  // matches because its straight colour is full red, although its stored byte is 0x80.
  filter.setTolerance(0.1);  // red 229..281, green and blue 0..0
  // Every pixel with red >= 229 and no green or blue becomes opaque blue (the replacement's
  // alpha included); the others are left as they are.
  ExpectPixels(Filtered(&filter), {0xFF0000FF, 0xFFC86432, 0xFF0000FF, 0x00000000, 0x55422111,
                                   0xFF000000, 0xFFFFFFFF, 0xFF0000FF, 0xFFE40000});
  // With a filter kind the pixels that match no pair are filtered.
  filter.setFilter(fcInvert);
  // Matching uses the colour before the filter, and a replacement is not filtered afterwards. So
  // pixel 7 ends as plain blue, while pixel 8 misses the range and is inverted to 0xFF1BFFFF.
  ExpectPixels(Filtered(&filter), {0xFF0000FF, 0xFF379BCD, 0xFF0000FF, 0x00000000, 0x55133444,
                                   0xFFFFFFFF, 0xFF000000, 0xFF0000FF, 0xFF1BFFFF});
  // A translucent replacement is stored premultiplied; the first matching pair wins. A fully
  // transparent pixel reads as black.
  filter.Colors() = {0xFF000000, 0x80FF0000, 0xFF000000, 0xFF00FF00};
  // Tolerance 0 makes the match exact. Black appears twice as a match colour, and pixels 3 and 5
  // both take the first replacement, 0x80FF0000, stored as 0x80800000; green from the second pair
  // does not appear.
  filter.setTolerance(0);
  ExpectPixels(Filtered(&filter), {0xFF00FFFF, 0xFF379BCD, 0x80008080, 0x80800000, 0x55133444,
                                   0x80800000, 0xFF000000, 0xFF19FFFF, 0xFF1BFFFF});
  // An odd number of colours with acReplace: nothing is done, not even the filter kind.
  filter.Colors().push_back(0xFFFFFFFF);
  ExpectPixels(Filtered(&filter), kTile);
}

TEST(FilterColorsBitmap, KeptPairsAreNotFiltered) {
  TLWFilterColor filter(nullptr);
  filter.Colors() = {0xFFFF0000, 0xFF00FF00};  // keep red; the second colour is not a match
  filter.setTolerance(0.1);
  filter.setFilter(fcGrey);
  filter.setLightValue(10);
  // Kept pixels skip the light value along with the grey: red 230 stays 0xE6, while red 228
  // becomes grey 68 + 10 = 78 = 0x4E.
  ExpectPixels(Filtered(&filter), {0xFFFF0000, 0xFF878787, 0x80800000, 0x00000000, 0x552C2C2C,
                                   0xFF0A0A0A, 0xFFFFFFFF, 0xFFE60000, 0xFF4E4E4E});
  // acKeep with an odd count: only the pairs' match colours are kept; the lone last colour is
  // not a match colour.
  filter.setLightValue(0);
  filter.Colors() = {0xFFFF0000, 0xFF0000FF, 0xFF000000};
  filter.setFilter(fcInvert);
  // Black is the lone third colour, so pixel 5 is inverted to white while red is kept.
  const std::vector<uint32_t> px = Filtered(&filter);
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[5], 0xFFFFFFFFu);
}

TEST(FilterColorsBitmap, RangesFollowChangedColours) {
  TLWFilterColor filter(nullptr);
  filter.Colors() = {0xFFFF0000, 0xFF0000FF};
  filter.setActionColor(acReplace);
  // setTolerance is not called in this test, so the filtering itself has to build the ranges from
  // the default tolerance of 0.01.
  EXPECT_EQ(Filtered(&filter)[0], 0xFF0000FFu);
  // Same number of pairs, another match colour: the ranges are rebuilt before filtering.
  filter.Colors()[0] = 0xFF000000;
  // Red is no longer a match and must come through unchanged, and black now turns blue. A check on
  // the number of ranges alone would miss this edit, since there is still one pair.
  const std::vector<uint32_t> px = Filtered(&filter);
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[5], 0xFF0000FFu);
  // More pairs than ranges: rebuilt as well.
  filter.Colors() = {0xFFFFFFFF, 0xFF000000, 0xFFE40000, 0xFF00FF00};
  const std::vector<uint32_t> px2 = Filtered(&filter);
  EXPECT_EQ(px2[6], 0xFF000000u);
  EXPECT_EQ(px2[8], 0xFF00FF00u);
  EXPECT_EQ(filter.ColorTolerance().size(), 2u);
}

TEST(FilterColorsBitmap, NullAndEmptyBitmaps) {
  TLWFilterColor filter(nullptr);
  filter.setFilter(fcInvert);
  // A null bitmap is accepted with or without a filter, and an empty one must stay empty.
  EXPECT_NO_THROW(FilterColorsBitmap(nullptr, &filter));
  EXPECT_NO_THROW(FilterColorsBitmap(nullptr, nullptr));
  TBitmap empty;
  EXPECT_NO_THROW(FilterColorsBitmap(&empty, &filter));
  EXPECT_TRUE(empty.IsEmpty());
  // A wide bitmap goes through every scanline.
  TBitmap wide(300, 2);
  wide.Clear(0xFF102030);
  FilterColorsBitmap(&wide, &filter);
  // The first pixel of the first row and the last of the second bound the whole area, so a loop
  // that stops short in either direction fails. The value is 255 minus each channel: 0x10 becomes
  // 0xEF.
  EXPECT_EQ(wide.GetPixel(0, 0), 0xFFEFDFCFu);
  EXPECT_EQ(wide.GetPixel(299, 1), 0xFFEFDFCFu);
}

}  // namespace
}  // namespace orvane
