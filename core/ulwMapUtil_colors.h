// Colours and tile colour filter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Colours are 32-bit values. FMX build: 0xAARRGGBB, straight alpha (TAlphaColor). VCL build: the
// framework's colour, red in the low byte, then green, then blue, no alpha; a value with the high
// bit set ($FF0000nn) names system colour nn, which every computation and writer below first
// resolves to its red, green and blue (the default Windows 10 scheme; black for an unknown nn).
// Computations that produce a channel outside 0..255 raise ERangeError "Range check error".
class TStringList;  // platform/lwStringList.h

// The settings of a tile colour filter. Live on the main thread.
class TLWFilterColor : public TObject {
public:
  explicit TLWFilterColor(std::function<void(TObject* Sender)> evtChange);
  ~TLWFilterColor() override;
  TLWFilterColor(const TLWFilterColor&) = delete;
  TLWFilterColor& operator=(const TLWFilterColor&) = delete;

  // Pairs (match colour, replacement colour), in order. Changing the list fires no event.
  std::vector<uint32_t>& Colors() noexcept { return FColors; }
  const std::vector<uint32_t>& Colors() const noexcept { return FColors; }

  TFilterColor Filter() const noexcept { return FFilter; }
  // Stores the kind and fires OnChange, also when it is unchanged.
  void setFilter(TFilterColor Value);
  uint8_t LightValue() const noexcept { return FLightValue; }
  uint8_t DarkValue() const noexcept { return FDarkValue; }
  // Store the value and fire OnChange when it changed.
  void setLightValue(uint8_t Value);
  void setDarkValue(uint8_t Value);
#if !LW_VCL
  TActionColor ActionColor() const noexcept { return FActionColor; }
  void setActionColor(TActionColor Value) noexcept { FActionColor = Value; }
  double Tolerance() const noexcept { return FTolerance; }
  // Clamps T to 0..1 (NaN counts as 0), rebuilds one channel range per pair (each channel c of
  // the match colour gives c - round(c * T) .. c + round(c * T)) and fires OnChange when T differs
  // from the previous tolerance.
  void setTolerance(double T);
  const TLWArrayColorTolerance& ColorTolerance() const noexcept { return FColorTolerance; }
#endif

  // Called with this filter after a setting changed.
  std::function<void(TObject* Sender)> OnChange;

private:
  friend void FilterColorsBitmap(TBitmap* Bitmap, TLWFilterColor* Filter);
  void doChange();
  std::vector<uint32_t> FColors;
  TFilterColor FFilter = fcNone;
  uint8_t FLightValue = 0;
  uint8_t FDarkValue = 0;
#if !LW_VCL
  void buildRanges();
  TActionColor FActionColor = acKeep;
  TLWArrayColorTolerance FColorTolerance;
  std::vector<uint32_t> FRangeColors;  // the match colours FColorTolerance was built from
  double FTolerance = 0.01;
#endif
};

// ---- Reading colour texts ----------------------------------------------------------------------
// The text is trimmed; function names are matched case-sensitively at its start:
//   ""                          true, Color unchanged
//   dark(c[,n]) light(c[,n])    c read by StrToColor (Default, Variables, names accepted), then
//                               darkened / lightened by n (an integer, 32 by default). c may be
//                               "@name", the value of that line of Variables.
//   hash(text)                  GetHashColor(text)
//   gradient(c1,c2,ratio)       DegradeColor of c1 and c2 (each read with default 0) at ratio
//                               (1 when it is not a number)
//   hsl(h,s,l) hsla(h,s,l,a)    h in degrees; s, l as "50%" (integer percentages) or fractions
//   rgb(r,g,b) rgba(r,g,b,a)    integers 0..255; a <= 1 is a fraction, else a byte (low byte kept)
//   #rgb #rrggbb                opaque colour; "#" with any other length: true, Color unchanged
//   $hex, decimal               the integer (Default when it is not one)
//   name                        a named colour, letter case ignored (only when AcceptNames, and
//                               below 25 characters); FMX: "none" is transparent 0
// VCL build: the names are the framework's (system colours included, "none" is its "no colour"
// value), integers are read in 32 bits, and rgba(), hsl() and hsla() give no alpha.
// Function arguments are separated by the commas outside nested parentheses, and end at the
// matching ")", so functions nest: "dark(rgb(200,100,50),16)". Numbers use "." as decimal
// separator; blanks around arguments are ignored.
// TryStrToColor never raises: a text that is not a colour gives false and leaves Color as it was.
bool TryStrToColor(std::string_view S, uint32_t Default, const TStringList* Variables,
                   uint32_t& Color, bool AcceptNames);
// The colour of S, Default when S is not one. Raises EConvertError for an rgb()/rgba() component
// that is not an integer of 0..255 or an rgba() alpha that is not a number (also inside dark(),
// light() and gradient()), and for functions nested more than 32 deep (variables that refer to
// themselves); ERangeError when a derived colour leaves 0..255 (a negative dark() amount, a
// gradient ratio outside 0..1, an hsl() lightness above 1...).
uint32_t StrToColor(std::string_view S, uint32_t Default, const TStringList* Variables,
                    bool AcceptNames);

// ---- Writing colours ---------------------------------------------------------------------------
// "#RRGGBB", upper-case hexadecimal, alpha dropped.
std::string ColorToHTML(uint32_t Color);
// KML's "AABBGGRR" with AA = round(Opacity * 255) (Opacity 0..1).
std::string ColorToKmlColor(uint32_t Color, double Opacity);
// For a text of 8 characters or more whose first 8 are hexadecimal digits: Color := red (digits
// 7-8), green (5-6) and blue (3-4) with an alpha byte of 0, Opacity := digits 1-2 / 255.
// Any other text changes nothing.
void KmlColorToColorOpacity(std::string_view Text, uint32_t& Color, double& Opacity);
// "Cesium.Color.fromBytes(r,g,b,a)" with a = round(Opacity / 100 * 255) (Opacity 0..100).
std::string ColorToCesiumColor(uint32_t Color, double Opacity);

// ---- Colour computations -----------------------------------------------------------------------
// HSL (each 0..1, the CSS Color Level 3 conversion) to a colour with alpha round(A * 255).
// VCL build: red in the low byte and the alpha byte in the high byte.
uint32_t HSLAtoRGBA(double H, double S, double L, double A);
// Red, green, blue from the hexadecimal digits 1-2, 3-4 and 5-6 of Crc32Str(Text); opaque.
uint32_t GetHashColor(std::string_view Text);
// Random red, green, blue each 0..254 (pastel: 127..254); opaque. One generator per thread.
uint32_t GetRandomColor();
uint32_t GetRandomPastelColor();
// Opaque white when round((299 R + 587 G + 114 B) / 1000) <= 128, else opaque black.
uint32_t GetContrastingColor(uint32_t C);
// Each channel 255 - value; opaque.
uint32_t GetInvertColor(uint32_t C);
// Each channel c1 + round((c2 - c1) * Ratio); the alpha of C2.
uint32_t DegradeColor(uint32_t C1, uint32_t C2, double Ratio);
// Each channel + N (at most 255) / - N (at least 0); alpha kept.
uint32_t GetHighlightColorBy(uint32_t C, int32_t N);
uint32_t GetShadowColorBy(uint32_t C, int32_t N);

// ---- Tile colour filter ------------------------------------------------------------------------
// Filters the pixels of Bitmap in place. A null Bitmap does nothing.
// FMX build: a null Filter means grey with light 16 and dark 32 and no pairs. With acReplace and
// an odd number of colours nothing is done. A pixel whose (straight) red, green and blue lie in a
// pair's range (first pair wins) becomes the pair's replacement colour with acReplace and stays as
// it is with acKeep; any other pixel gets the filter kind (grey, invert, sepia; alpha kept) and
// then is lightened by the light value (when dark < light) or darkened by the dark value.
// VCL build: the filter kind only (a null Filter means grey); no pairs, no lightening.
// Pixels are unpremultiplied for the computation and premultiplied again.
void FilterColorsBitmap(TBitmap* Bitmap, TLWFilterColor* Filter);

}  // namespace orvane
ORVANE_PUBLIC_END
