// Number and text conversions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Numbers are written and read with "." as the decimal separator and no thousands separator,
// whatever the locale; nothing here reads or changes process-wide settings. Texts are UTF-8;
// where a character position or code is visible (1-based positions, "#code#" escapes, "&#code;"
// entities) it counts Unicode code points.

// General format with 15 significant digits: 45.5, 0.0001, 1E-5, 1E15, -2.5, NAN, INF, -INF.
std::string DoubleToStr(double X);
// Fixed notation with exactly Digits decimals (0..18, rounded half to even); when the integer
// part has more than Digits + 4 digits, the scientific form of DoubleToStr with Digits + 4
// significant digits ("1.2346E25").
std::string DoubleToStrDigit(double X, int32_t Digits);
std::string DoubleDoubleToStr(double A, double B);
std::string TripleDoubleToStr(double A, double B, double C);
// As TripleDoubleToStr, with the missing altitude -9999 written as 0.
std::string LatLngAltToStr(double A, double B, double C);
// Decimal text of round(Factor * X); ERangeError when that is not a 64-bit integer.
std::string DoubleToIntStr(double X, int32_t Factor);
// Integer S (as SecureStrToInt reads it) divided by Divisor; EConvertError when S is not one.
// A zero Divisor gives the IEEE result (an infinity, or NaN for 0).
double StrToIntDouble(std::string_view S, double Divisor);

// Strict reading: optional sign, digits, optionally "." followed by digits, optionally "E"/"e",
// an optional sign and digits; nothing else. "+5" and "1e3" are numbers; ".5", "5.", " 5",
// "5 ", "inf", "nan" and values that overflow a double are not. Values too small for a double
// read as zero.
double StrToDoubleDef(std::string_view S, double Default);
double TryStrToDouble(std::string_view S, double Default);
// -1 when S is not a number.
double StrToDouble(std::string_view S);
// True when S is a number; D receives it (D is left unchanged otherwise).
bool IsNumeric(std::string_view S, double& D);
bool isStrToDouble(std::string_view S, double& D);
// -1 for the empty text; otherwise the lenient float reader (surrounding blanks, ".5" and "5."
// accepted), which raises EConvertError "'S' is not a valid floating point value".
double StrToDoubleSecu(std::string_view S);
// Each text read with "." as decimal separator, else with ","; -1 when neither works.
void DoubleStrToDouble(std::string_view S1, std::string_view S2, double& D1, double& D2);
// |A - B| <= min(|A|, |B|) * 1e-12 (equal values, infinities included, are the same).
bool SameValue(double A, double B);
// -1 when C is 0; else A * B / C rounded half to even, computed exactly in 64 bits;
// ERangeError when the result does not fit in 32 bits.
int32_t _MulDiv(int32_t A, int32_t B, int32_t C);
// Optional sign, then decimal digits or "$" and hexadecimal digits (up to $FFFFFFFF, taken as
// its 32 bits: "$FFFFFFFF" is -1); Default for anything else, the empty text included.
int32_t SecureStrToInt(std::string_view S, int32_t Default);
// "500 m" below 1 km, "12.50 km" from 1 km on.
std::string KMToString(double Km);
// An integer, or a list "value=z1-z2,..." whose first item with z1 <= Zoom <= z2 gives the value.
int32_t StrToValueZoomed(std::string_view S, int32_t Zoom, int32_t Default);

// Booleans: "true" / "false"; reading ignores letter case.
std::string BoolToStr(bool B);
bool StrToBool(std::string_view S);
bool StrToBoolDef(std::string_view S, bool Default);
bool IsBool(std::string_view S);

// Returns the text before the first Separator and removes it (and the separator) from S; without
// a separator returns the whole of S and empties it. Any length of S is accepted.
std::string strToken(std::string& S, char Separator);
// Count + 1 texts cut at Separator; after Count separators the rest of S fills the last one.
// Count 0 gives S alone; a negative Count gives no text.
std::vector<std::string> Explode(std::string_view S, char Separator, int32_t Count);
// Every / the first occurrence of Old replaced by New, letter case ignored (simple Unicode case
// mapping per code point); Remplace_AStr respects letter case. An empty Old changes nothing.
std::string Remplace_Str(std::string_view S, std::string_view Old, std::string_view New);
std::string Remplace_FirstStr(std::string_view S, std::string_view Old, std::string_view New);
std::string Remplace_AStr(std::string_view S, std::string_view Old, std::string_view New);
// 1-based code-point position of SubStr in S at or after Offset; 0 when absent, when either text
// is empty, when Offset < 1 or when SubStr cannot fit after Offset.
int32_t PosEx_Sha_Pas_2(std::string_view SubStr, std::string_view S, int32_t Offset);
// PosEx_Sha_Pas_2(SubStr, S, Offset); LenS and LenSub are not used.
int32_t FastPos(std::string_view S, std::string_view SubStr, int32_t LenS, int32_t LenSub,
                int32_t Offset);
// S without the characters of Chars (letter case ignored).
std::string StripCar(std::string_view Chars, std::string_view S);
// S keeping only the characters above code 30 that are not in Chars.
std::string StripCars(std::string_view Chars, std::string_view S);
// True when S holds a character of code 30 or less, or a character of Chars.
bool IsCarsFind(std::string_view Chars, std::string_view S);
// S between double quotes, inner quotes doubled, when it is not a number and holds a control
// character or one of " , ; '; otherwise S.
std::string CsvQuote(std::string_view S);
// Escape codes of the section text format: each character c of Chars written "#" + code + "#"
// (the characters taken in the order given). "#" itself is escaped only when listed.
std::string EncodeCar(std::string_view Chars, std::string_view S);
// EncodeCar(Chars, S) appended to Out.
void AppendEncodeCar(std::string& Out, std::string_view Chars, std::string_view S);
// The escapes of the characters of Chars turned back into those characters.
std::string DecodeCar(std::string_view Chars, std::string_view S);
// DecodeCar(S, 1, length of S).
std::string DecodeCar(std::string_view S);
// Code points Start..Count (1-based, inclusive) of S with the six fixed escapes #10# #13# #44#
// #58# #59# #61# decoded; blanks (code <= 32) are left out before the first character written
// and once Count - 1 characters are written. Start < 1, Count beyond S or Count < Start give "".
std::string DecodeCar(std::string_view S, int32_t Start, int32_t Count);

// CR LF -> "<br>", then " -> '.
std::string EchapHTML(std::string_view S);
// Double quotes inside "<" ... ">" become single quotes.
std::string HTMLAttributDoubleQuotToSimpleQuot(std::string_view S);
// CR, LF and TAB removed, then ' -> \'.
std::string EchapKML(std::string_view S);
// &apos; &#39; &#160; &amp; &lt; &gt; &quot; &nbsp; decoded in one pass (letter case ignored),
// so "&amp;lt;" gives "&lt;".
std::string EntityToString(std::string_view S);
// Text outside tags, entities decoded (plus &copy; and the two characters \n as two spaces),
// empty lines removed, trimmed; lines joined by CR LF.
std::string StripHTML(std::string_view S);
// Every code point of 128 or more written "&#code;".
std::string AccentToEntity(std::string_view S);
// JSON string escapes decoded (\\ \" \/ \b \f \n \r \t \uXXXX, surrogate pairs combined); at an
// unknown or truncated escape the result ends.
std::string UTF8Escape(std::string_view S);
// Upper case without accents for the code points up to U+00FF ("crème" -> "CREME"); others
// unchanged.
std::string RemoveAccent(std::string_view S);
// Windows-1252 bytes -> UTF-8.
std::string AnsiToUtf8(std::string_view S);
// UTF-8 -> Windows-1252 bytes: "?" for a character the code page lacks and for a broken,
// overlong or longer-than-three-byte sequence (skipped by the length its lead byte announces).
std::string Utf8ToAnsi(std::string_view S);
// CRC-32 (reflected $EDB88320) over the low byte of each UTF-16 unit of S, as eight upper-case
// hexadecimal digits ("abc" -> "352441C2").
std::string Crc32Str(std::string_view S);

// Locale information kinds of GetWindowsLanguage.
constexpr uint32_t LOCALE_SISO639LANGNAME = 0x59;   // language: "fr" (-> "fr_FR")
constexpr uint32_t LOCALE_SISO3166CTRYNAME = 0x5A;  // country: "FR" (-> "FR_FR")
// The user's locale from LC_ALL, LC_MESSAGES or LANG (the first set), without its encoding
// and modifier ("fr_FR.UTF-8" -> "fr_FR"; "C", "POSIX" or nothing -> "en_US"). The two kinds
// above select its language or country part; any other kind gives the whole name. A text
// without "_" is completed as text + "_" + the text in upper case.
std::string GetWindowsLanguage(uint32_t LCType);

}  // namespace orvane
ORVANE_PUBLIC_END
