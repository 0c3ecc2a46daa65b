// Shared records, enumerations and helpers of the map library: positions and boxes, tile sources,
// styles, the number and text conversions used by every reader and writer, and the world state
// of a map with its Web-Mercator projection.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"

namespace orvane {

// ===== Records, enumerations and their text forms =============================================
// (section: records)
class TMemoryStream;  // platform/lwStreams.h
class TBitmap;        // the platform bitmap

// ---- Records -----------------------------------------------------------------------------------
// A WGS 84 position in degrees, longitude first.
struct TLatLng {
  double Lng = 0;
  double Lat = 0;
};

// A geographic box by its north-east and south-west corners.
struct TBoundsLatLng {
  double NELat = 0;
  double NELng = 0;
  double SWLat = 0;
  double SWLng = 0;
};

// A plane point (tile, pixel or relative units).
struct TDoublePoint {
  double X = 0;
  double Y = 0;
  bool operator==(const TDoublePoint&) const = default;
};

// A plane rectangle. Left/Top and TopLeft name the same storage, as do Right/Bottom and
// BottomRight; every view is an accessor returning a reference into that storage.
struct TDoubleArea {
  constexpr TDoubleArea() = default;
  constexpr TDoubleArea(double ALeft, double ATop, double ARight, double ABottom)
      : FTopLeft{ALeft, ATop}, FBottomRight{ARight, ABottom} {}

  double& Left() { return FTopLeft.X; }
  double& Top() { return FTopLeft.Y; }
  double& Right() { return FBottomRight.X; }
  double& Bottom() { return FBottomRight.Y; }
  TDoublePoint& TopLeft() { return FTopLeft; }
  TDoublePoint& BottomRight() { return FBottomRight; }
  double Left() const { return FTopLeft.X; }
  double Top() const { return FTopLeft.Y; }
  double Right() const { return FBottomRight.X; }
  double Bottom() const { return FBottomRight.Y; }
  const TDoublePoint& TopLeft() const { return FTopLeft; }
  const TDoublePoint& BottomRight() const { return FBottomRight; }
  bool operator==(const TDoubleArea&) const = default;

private:
  TDoublePoint FTopLeft;
  TDoublePoint FBottomRight;
};

// A position in the unit square of the world Mercator map (0..1 on both axes).
struct TDPoint {
  double X = 0;
  double Y = 0;
};

// An integer plane point.
struct TIntPoint {
  int64_t X = 0;
  int64_t Y = 0;
};

// ---- Enumerations (ordinals are stored and compared: keep the order) -------------------------
enum TStreamType : uint8_t { stNone, stPng, stJpeg, stGeoJSON, stVMT };

#if LW_VCL
// The framework's nine pen styles.
enum TPenStyle : uint8_t {
  psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame, psUserStyle, psAlternate
};
#else
enum TPenStyle : uint8_t { psSolid, psDot, psDash, psDashDot, psUserStyle };
#endif

enum TBrushStyle : uint8_t {
  bsSolid, bsClear, bsCross, bsDiagCross, bsBDiagonal, bsHorizontal, bsFDiagonal, bsVertical,
  bsGraphic
};

enum TPOIShape : uint8_t {
  poiEllipse, poiStar, poiRect, poiTriangle, poiOwnerDraw, poiHexagon, poiDiamond, poiText,
  poiArrow, poiArrowHead, poiCross, poiDiagCross, poiDirectionSign, PoiNone
};

enum TPOIUnit : uint8_t { puPixel, puMeter };

enum TMQRouteType : uint8_t {
  rtFastest, rtShortest, rtPedestrian, rtBicycle, rtMultimodal, rtCar, rtTruck
};

enum TMesureSystem : uint8_t { msMetric, msImperial, msNautical };

#if LW_VCL
enum TFilterColor : uint8_t { fcNone, fcGrey, fcInvert, fcSepia, fcCustom };
#else
enum TFilterColor : uint8_t { fcNone, fcGrey, fcCustom, fcInvert, fcSepia };
#endif

enum TActionColor : uint8_t { acKeep, acReplace };

enum TLWChartType : uint8_t {
  ctPie, ctDonut, ctFillDonut, ctVerticalStackedBar, ctHorizontalStackedBar
};

enum TNbrThreadTile : uint8_t { ttOne, ttTwo, ttFour };

enum TLocalCacheSetting : uint8_t { lcsReadWrite, lcsWrite };

enum TTileServerEarthType : uint8_t { etUnknown, etSphere, etEllipsoid };

enum TPointRounding : uint8_t { prUseRound, prUseFloor, prUseCeil, prUseTrunc };

enum TLocationDirection : uint8_t {
  ldUnknown, ldNorth, ldNorthEast, ldEast, ldSouthEast, ldSouth, ldSouthWest, ldWest, ldNorthWest
};

enum TGeoDataFormat : uint8_t { gdfGeoJson, gdfKml, gdfGpx, gdfText, gdfWkt };

enum TAnchorPosition : uint8_t { apTopLeft, apTopRight, apBottomLeft, apBottomRight, apCenter };

enum TScaleBarStyle : uint8_t { sbsLine, sbsBar };

enum TToTxtAttr : uint8_t { ttaMap, ttaOverlays, ttaReplace, ttaGeofences, ttaGrids };
using TToTxtType = TSet<TToTxtAttr>;

enum TApiAltitude : uint8_t {
  altMapquest, altOpenElevation, altOpenTopoData, altCustom, altOpenrouteservice
};

enum TLWPanoramioImageSize : uint8_t {
  pimMini_square, pimSquare, pimThumbnail, pimSmall, pimMedium, pimOriginal
};

enum TEventType : uint8_t {
  gctAdress, gctAddRoute, gctAStreet, gctBeforeUpdateRoute, gctBounds, gctCloseWin, gctOpenWin,
  gctContains, gctElevation, gctIdle, gctError, gctNull, gctLink, gctEarth, gctHeading, gctTilt,
  gctMapClick, gctMapDblClick, gctMapDrag, gctMapDragEnd, gctMapDragStart, gctMapRightClick,
  gctMapType, gctMarkerClick, gctMarkerDblClick, gctMarkerRClick, gctMarkerDrag,
  gctMarkerDragStart, gctMarkerDragEnd, gctMoveMap, gctMouseMove, gctMouseOut, gctMouseOver,
  gctMouseDown, gctMouseUp, gctMoveMarker, gctUpdateOverlay, gctPanoramio, gctPlace, gctStreet,
  gctTilesLoaded, gctTimer, gctZoom, gctFirstLoad, gctDistanceMatrix, gctSpecial
};
static_assert(gctSpecial + 1 == 46, "TEventType has 46 values");

// Tile sources: no tiles (tsNone), application drawing (tsOwnerDraw), the application's URL
// builder (tsCustom) and the built-in providers. The ordinal indexes the provider table.
enum TTileServer : uint8_t {
  tsNone, tsOpenMapQuest, tsOpenMapQuestSat, tsCloudMade, tsOSM, tsOpenCycleMap, tsOPNV,
  tsArcGisWorldTopoMap, tsArcGisWorldStreetMap, tsArcGisWorldImagery, tsBingRoad, tsBingAerial,
  tsBingAerialLabels, tsOwnerDraw, tsCustom, tsHereNormal, tsHereTerrain, tsHereMobile,
  tsHereHiRes, tsHereTransit, tsHereTraffic, tsHereFlow, tsHereTruck, tsHereTruckTransparent,
  tsHereHybrid, tsHereSatellite, tsHereReducedNight, tsHereNormalNight, tsHereXBNormalNight,
  tsMapBoxSatellite, tsMapBoxStreets, tsMapBoxStreetsSatellite, tsMapBoxStreetsBasic,
  tsMapBoxOutdoors, tsVectorMapZen, tsYandexNormal, tsYandexSatellite, tsYandexHybrid,
  tsYandexPeople, tsDigitalGlobeRecent, tsDigitalGlobeTerrain, tsOsmFr, tsOpenTopoMap,
  tsMapillary, tsTomTomBasic, tsTomTomHybrid, tsTomTomNight, tsTomTomIncident, tsTomTomFlow,
  tsHyddaFull, tsOsmDe, tsTopPlusWebOpen, tsTopPlusWebOpenGrey, tsbingCanvasGray,
  tsbingCanvasDark, tsbingCanvasLight, tsBaseOpenSnowMap, tsPisteOpenSnowMap, tsHotOsm, tsIgn,
  tsCyclOSM, tsTomTomSat, tsOpenRailWayMap, tsArcGisWorldOceanBase, tsAqicn, tsThunderForest,
  tsHere, tsStadiaMaps, tsGeoApify, tsGoogle, tsMapTiler, tsOsmCh, tsWayMarkedTrails, tsAzure
};
static_assert(tsAzure + 1 == 74, "TTileServer has 74 values");
constexpr int kTileServerCount = 74;

// ---- Records that use the enumerations -------------------------------------------------------
// One value of a pie or bar chart. Colours are 32-bit ARGB values.
struct TLWGraphData {
  double Value = 0;
  uint32_t Color = 0;
  uint32_t BorderColor = 0;
  std::string Legend;
};
using TLWAGraphData = std::vector<TLWGraphData>;

// A whole chart: its values, their sum, the sort direction and the drawing order of the values.
struct TLWAGraphInfo {
  TLWAGraphData Serie;
  double Total = 0;
  bool SortAscent = false;
  std::vector<int32_t> Index;
  TLWChartType Graph = ctPie;
  uint32_t BorderColor = 0;
  uint32_t DonutColor = 0;
};

// One reference ellipsoid of the UTM conversions (extended precision).
struct Ellipsoid {
  std::string Name;
  long double Radius = 0;
  long double eccSquared = 0;
};

// The answer of the IP-location service.
struct TDataGeoIP {
  std::string ip;
  std::string country_code;
  std::string country_name;
  std::string region_code;
  std::string region_name;
  std::string city;
  std::string zip_code;
  std::string time_zone;
  double latitude = 0;
  double longitude = 0;
  int32_t metro_code = 0;
};

// One matching range of the tile colour filter.
struct TLWColorTolerance {
  int32_t R_min = 0;
  int32_t R_max = 0;
  int32_t G_min = 0;
  int32_t G_max = 0;
  int32_t B_min = 0;
  int32_t B_max = 0;
};

// ---- Arrays ------------------------------------------------------------------------------------
using TArrayLatLng = std::vector<TLatLng>;
using TArrayBoundsLatLng = std::vector<TBoundsLatLng>;
using TArrayString = std::vector<std::string>;
using TLWArrayColorTolerance = std::vector<TLWColorTolerance>;
using TDashStyle = std::vector<float>;                 // a dash pattern
using TArrayDoublePoint4 = std::array<TDoublePoint, 4>;  // the corners of a tile
using A64 = std::array<int64_t, 2>;
using TArrayOfArrayOfByte = std::vector<std::vector<uint8_t>>;
using TArrayOfArrayOfGraphic = std::vector<std::vector<TBitmap*>>;  // bitmaps not owned

// ---- Event types -------------------------------------------------------------------------------
// The world state asks its map to move.
using TOnWorldMoveTo = std::function<void(TObject* sender, double latitude, double longitude)>;
// A custom projection replacing spherical Mercator, and its inverse.
using TOnProjectionLatLngToXY = std::function<void(double Lat, double Lng, double& X, double& Y)>;
using TOnProjectionXYToLatLng = std::function<void(double X, double Y, double& Lat, double& Lng)>;
// Conversion for an EPSG code the world state does not know.
using TOnConversionESPG = std::function<void(double& Lat, double& Lng, int32_t ESPG)>;
// A tile URL or file-name builder.
using TOnMapServerTilePath =
    std::function<void(std::string& TileFilename, int32_t X, int32_t Y, int32_t z)>;
// The application supplies tile bytes itself by filling TileStream.
using TOnMapServerTileStream = std::function<void(int32_t ThreadIndex, TMemoryStream& TileStream,
                                                  int32_t X, int32_t Y, int32_t z)>;
// A local store supplies (load) or keeps (save) a tile.
using TOnLoadLocalStream = std::function<void(TObject* sender, int32_t X, int32_t Y, int32_t z,
                                              TMemoryStream& stream, bool& AHandled)>;
using TOnSaveLocalStream = TOnLoadLocalStream;
// A download thread hands a tile over; stream is null when the request carries none.
using TThreadOnLoadTile =
    std::function<void(TTileServer source, int32_t X, int32_t Y, int32_t z,
                       const std::string& LocalFilename, bool save, TMemoryStream* stream)>;

// ---- Text forms (names are compared without regard to letter case) ---------------------------
// "Osm" for tsOSM and for the values that have no text of their own; otherwise the value's name
// without "ts", with a few historic spellings.
std::string tsToString(TTileServer ts);
// Every text written by a value gives that value back; "Osm" and any other text give tsOSM.
TTileServer StringToTs(const std::string& s);

std::string penStyleToString(TPenStyle ps);
// Unknown texts give psSolid.
TPenStyle StringToPenStyle(const std::string& s);

std::string puToStr(TPOIUnit pu);
TPOIUnit StrToPu(const std::string& s);  // "meter" gives puMeter, anything else puPixel

std::string rtToStr(TMQRouteType rt);
TMQRouteType StrToRt(const std::string& s);  // unknown texts give rtBicycle

// "poiEllipse", "poiStar"...; poiArrowHead is written as an ellipse.
std::string psToStr(TPOIShape ps);
// The same names without the "poi" prefix (style-sheet class of a point of interest).
std::string poiShapeToStr(TPOIShape ps);
// Unknown texts (including "poiArrowHead") give poiEllipse.
TPOIShape StrToPs(const std::string& s);

// Elements by DoubleToStr joined with "-"; the empty pattern gives the empty text.
std::string DashStyleToString(const TDashStyle& dash);
// Pieces between "-" read as numbers (0 when not one); the empty text gives one element 0.
TDashStyle StringToDashStyle(const std::string& s);

// Spreadsheet column letters: 0 "A", 25 "Z", 26 "AA"; a negative number gives "".
std::string NumberToAlphabet(int32_t n);

// Shows the busy cursor while calls with True outnumber calls with False (VCL build; the FMX
// build does nothing).
void WaitCursor(bool Wait);
#if LW_VCL
// The screen cursor, reached through a hook that the host installs (without one a process-wide
// value stands in for the screen cursor).
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crHourGlass = -11;
void SetScreenCursorHook(std::function<TCursor()> getCursor, std::function<void(TCursor)> setCursor);
TCursor ScreenCursor();
#endif

// ===== Number and text conversions ============================================================
// (section: conversions)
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

// ===== World state and Web-Mercator projection ================================================
// (section: world)
// The world state of one map: zoom and its limits, tile size, resolution, the size of the
// Web-Mercator world in pixels, the position of the view in that world and its bounds, and the
// conversions between latitude/longitude, world pixels and view pixels. World pixels are 64-bit.
//
// Threads: the state is read and written on the main thread; Lock()/unlock() guard it for a
// caller that shares it with a worker, and no operation locks by itself. The one-entry memory of
// LatLngToWorldXY is kept per calling thread, so concurrent conversions never share it.
//
// Bad input: conversions to integer pixels give 0 for NaN and stop at +/-kMaxWorldPixel for
// infinite or huge values (at the poles the Mercator ordinate is unbounded or undefined), so sums
// with the view origin stay far inside 64 bits.
class TLWWorldInfo : public TObject {
public:
  // Limit of converted pixel values: 2^53, where doubles stop being exact.
  static constexpr int64_t kMaxWorldPixel = int64_t{1} << 53;

  TLWWorldInfo();
  ~TLWWorldInfo() override;
  TLWWorldInfo(const TLWWorldInfo&) = delete;
  TLWWorldInfo& operator=(const TLWWorldInfo&) = delete;

  // Custom projection replacing spherical Mercator in every latitude/longitude -> pixel
  // conversion, and its inverse. Assigning the forward one forgets the remembered conversion.
  const TOnProjectionLatLngToXY& OnProjectionLatLngToXY() const { return FOnProjectionLatLngToXY; }
  void setOnProjectionLatLngToXY(TOnProjectionLatLngToXY Value);
  const TOnProjectionXYToLatLng& OnProjectionXYToLatLng() const { return FOnProjectionXYToLatLng; }
  void setOnProjectionXYToLatLng(TOnProjectionXYToLatLng Value);

  // Converters for EPSG codes the world state does not know (to and from WGS 84).
  TOnConversionESPG OnConversionESPG;
  TOnConversionESPG OnConversionESPGToLatLng;
  // Asks the owner to centre the map on a position.
  TOnWorldMoveTo OnWorldMoveTo;

  // Interaction flags kept for the control.
  bool FDragRect = false;
  bool FInGesture = false;
  bool FInClick = false;
  // The box to which the control limits the map; the conversions do not read it.
  double FMax_Latitude = 0;
  double FMax_longitude = 0;
  double FMin_Latitude = 0;
  double FMin_longitude = 0;
  // Geographic bounds of the view, set by the control.
  double FNorthEastLatitude = 0;
  double FNorthEastLongitude = 0;
  double FSouthWestLatitude = 0;
  double FSouthWestLongitude = 0;
  int64_t FTickMove = 0;
  bool FChangeBounds = true;      // the bounds changed since the owner last looked
  bool FChangeProjection = false;  // the projection changed (the conversion memory is bypassed)
  // Tile numbers of the view's north-east and south-west corners, set by the control.
  int32_t FTileNX = 0;
  int32_t FTileNY = 0;
  int32_t FTileSX = 0;
  int32_t FTileSY = 0;
  // Pending move of the view in world pixels, kept for the control.
  int64_t FMoveLeft = 0;
  int64_t FMoveTop = 0;
  // World-pixel position of the view's top-left corner (the view origin).
  int64_t FTop = 0;
  int64_t FLeft = 0;

  // The last tile size that was a multiple of 256.
  int32_t MaxTileSize() const { return FMaxTileSize; }
  int32_t TileSize() const { return FTileSize; }
  void SetTileSize(int32_t N);

  int32_t FScaleTileSize = 0;  // tile size as drawn (scaled during zoom animations)
  // View sizes kept for the control.
  int32_t FDeltaWidth = 0;
  int32_t FDeltaHeight = 0;
  int32_t FTrueWidth = 0;
  int32_t FTrueHeight = 0;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  float FScreenScale = 0;
  float FScale = 0;
  float FRotationAngle = 0;
  float FNumericalZoom = 0;

  // Size of the world in pixels at the current zoom: TileSize x 2^Zoom.
  int64_t MaxXY() const { return FMaxXY; }
  double P2Zoom() const { return FP2Zoom; }  // 2^Zoom
  double Res() const { return FRes; }        // metres per pixel at the equator

  int32_t FPixelPerInch = 0;
  uint8_t FMaxZoom = 18;
  uint8_t FMinZoom = 2;
  uint8_t Zoom() const { return FZoom; }
  // Ignored unless FMinZoom <= Z <= FMaxZoom.
  void setZoom(uint8_t Z);
  uint8_t FNextZoom = 0;          // zoom being animated to, 0 when none
  int32_t FZoomScaleFactor = 0;   // progress of a zoom animation in hundredths of a level
  double FZoomAnimScale = 1.0;
  int32_t FMouseX = 0;
  int32_t FMouseY = 0;
  double FMouseLat = 0;
  double FMouseLng = 0;
  double FAltitude = 0;
  int64_t FTick = 0;

  void Lock();
  void unlock();

  // Pixels that a ground distance covers at a latitude (the animated zoom counts). Beyond 32 bits
  // the result saturates; NaN gives 0.
  int32_t MeterToPixel(int32_t meter, double latitude) const;
  // Ground metres of a pixel distance, rounded to the power of ten adigit (-2: two decimals).
  double PixelToMeter(int32_t Pixels, double latitude, int32_t adigit) const;

  // World pixel of a position (rounded); remembers the last call of the calling thread.
  void LatLngToWorldXY(double Lat, double Lng, int64_t& X, int64_t& Y) const;
  // View pixel of a position: its world pixel minus the view origin.
  void LatLngToXY(double Lat, double Lng, int64_t& X, int64_t& Y) const;
  // Position in the unit square of the Mercator world (X not clamped, Y clamped to 0..1).
  void LatLngTo_0_1_WorldMercator(double Lat, double Lng, TDPoint& DPoint) const;
  // Position of a world pixel (absolute values, at most MaxXY).
  void WorldXYToLatLng(int64_t WorldX, int64_t WorldY, double& Lat, double& Lng) const;
  // Position of a view pixel (clamped to the world).
  void XYToLatLng(int64_t X, int64_t Y, double& Lat, double& Lng) const;
  // True when the position lies in the view bounds, edges included.
  bool ContainsLatLng(double dLatitude, double dLongitude) const;
  // Snaps a position to a corner or the centre of the tile containing it.
  void AlignToTiles(double Lat, double Lng, double& AlignedLat, double& AlignedLng,
                    TAnchorPosition AnchorPosition) const;

  // In-place conversions between WGS 84 and an EPSG system (4326, 3857, 900913, 2180; other
  // codes through the events, else unchanged). Easting goes to Lng, northing to Lat.
  void LatLngToESPG(double& Lat, double& Lng, int32_t ESPG) const;
  void ESPGToLatLng(double& Lat, double& Lng, int32_t ESPG) const;
  static void LatLngToESPG_2180(double& Lat, double& Lng);
  static void LatLngToESPG_3857(double& Lat, double& Lng);
  static void ESPG_3857ToLatLng(double& Lat, double& Lng);

  // Fires OnWorldMoveTo(this, Lat, Lng) when assigned.
  void MoveTo(double Lat, double Lng);

private:
  void worldXYOf(double Lat, double Lng, double& X, double& Y) const;
  void latLngOfWorld(int64_t wx, int64_t wy, double& Lat, double& Lng) const;

  TOnProjectionLatLngToXY FOnProjectionLatLngToXY;
  TOnProjectionXYToLatLng FOnProjectionXYToLatLng;
  int32_t FMaxTileSize = 0;
  int32_t FTileSize = 0;
  int64_t FMaxXY = 0;
  double FP2Zoom = 1;
  double FRes = 0;
  uint8_t FZoom = 0;
  // Identity of this object and of its forward projection in the per-thread conversion memory.
  uint64_t FMemoKey = 0;
  TCriticalSection FLock;
};

// ---- Slippy tiles and free conversions ---------------------------------------------------------
// Slippy tile containing a position; not clamped to the grid (longitude 180 gives 2^Zoom).
// NaN gives 0 and values beyond 32 bits saturate.
void LatLon2TileXY(double Lat, double Lng, int32_t Zoom, int32_t& X, int32_t& Y);
// North-west corner of a tile.
void TileXY2LatLon(int32_t X, int32_t Y, int32_t Zoom, double& Lat, double& Lng);
double tile2lon(int32_t X, int32_t Z);
double tile2lat(int32_t Y, int32_t Z);
// Inverse Mercator for a world of TileSize x 2^Zoom pixels, clamped like WorldXYToLatLng.
void FromXYToLatLng(int32_t Zoom, double X, double Y, double& Lat, double& Lng, int32_t TileSize);
// Forward Mercator at resolution Res, unrounded (Zoom and TileSize do not enter the result).
void FromLatLngToXY(int32_t Zoom, double Lat, double Lng, double& X, double& Y, double Res,
                    int32_t TileSize);
// URL of a tile for a server that numbers tiles from the centre of the world. Gives the empty
// text when Level or TileSize is not positive, Z is outside 0..31 or the tile lies off the map.
std::string gettileURLGeoBase(int32_t X, int32_t Y, int32_t Z, const std::string& URL,
                              int32_t TileSize, int32_t Level, bool Satellite);

// ===== Plane geometry and tile coordinate converter ===========================================
// (section: geometry)
// Integer and float plane points and rectangles of the drawing framework.
struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const TRect&) const = default;
};
struct TPointF {
  float X = 0;
  float Y = 0;
  bool operator==(const TPointF&) const = default;
};
struct TRectF {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  bool operator==(const TRectF&) const = default;
};

// ---- Building and rounding plane records -----------------------------------------------------
TDoublePoint DoublePoint(double X, double Y);
TDoubleArea DoubleArea(double Left, double Top, double Right, double Bottom);
TDoubleArea DoubleArea(const TDoublePoint& TopLeft, const TDoublePoint& BottomRight);
TDoubleArea DoubleArea(const TRect& R);
#if !LW_VCL
TDoubleArea DoubleArea(const TRectF& R);
#endif
// P rounded by Rounding (prUseRound rounds halves to even). ERangeError when a coordinate is NaN
// or its rounded value does not fit in 32 bits.
TPoint PointFromDoublePoint(const TDoublePoint& P, TPointRounding Rounding);
// (rounding(P.X + Delta.X), rounding(P.Y + Delta.Y)), with the same range check.
TPoint PointFromDoublePointExt(const TDoublePoint& P, const TDoublePoint& Delta,
                               TPointRounding Rounding);

// ---- Plane geometry ----------------------------------------------------------------------------
// Coordinates are in any plane unit; "the segment" runs from (X1, Y1) to (X2, Y2).
double distance2d(double X1, double Y1, double X2, double Y2);
// The distance rounded half to even; ERangeError beyond 32 bits.
int32_t distance2d(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
double SqLineMagnitude(double X1, double Y1, double X2, double Y2);
// Exact in 64 bits: points of a world at zoom 22-23 lie farther apart than 32 bits can square.
// EIntOverflow when the sum exceeds 64 bits (only for points nearly 2^32 apart on both axes).
int64_t SqLineMagnitude(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// Distance from P to the segment, or -1 when the segment is shorter than 1e-6 (squared length
// below 1e-12) or the distance is not a number (NaN input). The nearest point goes to Nx, Ny
// (0, 0 when the result is -1). A projection below U = 1e-6 or beyond the end is measured to the
// nearer end point (P2 on a tie).
double DistancePointLine(double Px, double Py, double X1, double Y1, double X2, double Y2);
double DistancePointLine(double Px, double Py, double X1, double Y1, double X2, double Y2,
                         double& Nx, double& Ny);
// The squared distance of DistancePointLine (same rules, -1 alike); Nx and Ny are not written.
double MagnitudePointLine(double Px, double Py, double X1, double Y1, double X2, double Y2,
                          double& Nx, double& Ny);
// True when the cross product (X2 - X1)(Y3 - Y1) - (X3 - X1)(Y2 - Y1) is exactly 0.
bool Collinear(double X1, double Y1, double X2, double Y2, double X3, double Y3);
// True when the rectangles share an area; rectangles that only touch do not overlap.
bool RectanglesOverlap(const TRect& R1, const TRect& R2);
// Intersection (X, Y) of the infinite lines through points 1-2 and 3-4; returns the parameter t
// of that point along 1-2. Parallel lines (and NaN input) give 0 with X, Y := point 3 when points
// 1, 2, 3 are collinear, else point 4.
double IntersectPoint(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                      double X4, double Y4, double& X, double& Y);
// 0 when the lines through 1-2 and 3-4 meet inside the bounding box of segment 1-2 (the second
// segment's extent is not tested), else 1. Parallel lines (and NaN input) give 1 with X, Y
// unwritten.
int32_t point_inter_2_lines(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                            double X4, double Y4, double& X, double& Y);
// Cohen-Sutherland clipping to the window XMin..XMax x YMin..YMax. True when part of the segment
// lies in the window, with P1 and P2 moved onto its edges (rounded half to even). False leaves
// P1 and P2 unchanged; P2Outside is written (P2 lies outside the window) unless both points lie
// off the same side of the window.
bool ClipLine(TPoint& P1, TPoint& P2, int32_t XMin, int32_t XMax, int32_t YMin, int32_t YMax,
              bool& P2Outside);
// Turns R's top-left and bottom-right corners by Angle degrees about the rectangle's centre
// (integer centre). ERangeError when a corner leaves the 32-bit range.
void RotateRect(TRect& R, int32_t Angle);
// Douglas-Peucker thinning of an integer polyline: a point is kept when it lies farther than
// Tolerance (strictly) from the chord of its range, measured to the foot point rounded to whole
// pixels. Squared distances are exact for any 32-bit coordinates, and the ranges are walked
// with an explicit stack, so the depth of the split does not depend on the call stack.
// Simple receives the kept points in order and is resized to their number, which is returned;
// fewer than two points give 0 and an empty Simple.
int32_t PolySimplifyInt2D(double Tolerance, const std::vector<TPoint>& Orig,
                          std::vector<TPoint>& Simple);
// The same rule marking the kept points in Marker: the first and last entries are set, the
// others are set where a point is kept and left as the caller had them otherwise. Fewer than two
// points do nothing; ERangeError when Marker is shorter than Orig.
void PolyMarkerSimplifyInt2D(double Tolerance, const std::vector<TPoint>& Orig,
                             std::vector<bool>& Marker);

// Integer sine and cosine tables for drawing circles: entry i holds round(sin((i - 1) degrees)
// x 1000) and round(cos((i - 1) degrees) x 1000), so entry 0 is -1 degree and entry 1 is 0.
// Built when the library loads.
extern const std::array<int32_t, 360> _Sin360;
extern const std::array<int32_t, 360> _cos360;

// ---- Tile coordinate converter -----------------------------------------------------------------
// Converts between degrees (X longitude, Y latitude), the relative world square (0..1, Y from the
// north), fractional tile positions (relative x 2^z) and pixels (relative x P(z) with
// P(z) = 2^(z + round(log2 tile size))), for a tile grid laid on a sphere or on an ellipsoid, and
// between degrees and Mercator metres ("Cartesian").
//
// Zoom arguments: an operation that checks the zoom raises Exception "TLWTilesCoordinatesConverter:
// too great zoom level: N" above 23 and ERangeError below 0; the others accept 0..255 and raise
// ERangeError outside it. The tile-number operations take a zoom above 23 as a pixel-level zoom
// and use zoom - 8.
//
// A position that cannot be converted (infinite or NaN degrees, or the earth type etUnknown
// passed to a dispatching operation) comes back as NaN, NaN, and so do the results built on it;
// roundings of such a result raise ERangeError.
class TLWTilesCoordinatesConverter {
public:
  // EAssertionFailed "TLWTilesCoordinatesConverter: invalid Earth type" for etUnknown.
  TLWTilesCoordinatesConverter(double ASemiMajor, double ASemiMinor,
                               TTileServerEarthType AEarthType, int32_t ATileSize);

  // X = semi-major axis, Y = semi-minor axis, in metres; the eccentricity follows.
  void SetEarthDimentions(const TDoublePoint& Value);
  TDoublePoint GetEarthDimentions() const;
  // EAssertionFailed for etUnknown (the model is kept).
  void SetEarthType(TTileServerEarthType Value);
  // First eccentricity e = sqrt(a^2 - b^2) / a.
  double GetEcntrMajor() const;
  void SetTileSize(int32_t Value);

  // The zoom as a byte after the zoom check.
  uint8_t CheckZoomLevel(int32_t AZoomLevel) const;
  // 2^z (ERangeError beyond 2^62).
  int64_t GetTilesAtZoom(int32_t AZoomLevel) const;
  // World width in pixels, P(z), exact in 64 bits (2^(z + log2 tile size)); the largest 64-bit
  // value when it would not fit.
  int64_t GetPixelsAtZoomLevel(int32_t AZoomLevel) const;
  double GetPixelsAtZoomLevelDouble(int32_t AZoomLevel) const;

  TDoublePoint DegreesToRelative(const TDoublePoint& P, TTileServerEarthType AEarthType) const;
  TDoublePoint RelativeToDegrees(const TDoublePoint& P, TTileServerEarthType AEarthType) const;

  TDoublePoint PixelPos2RelativePos(const TDoublePoint& XY, int32_t AZoom) const;
  TDoublePoint PixelPos2RelativePos(const TPoint& XY, int32_t AZoom) const;
#if !LW_VCL
  TDoublePoint PixelPos2RelativePos(const TPointF& XY, int32_t AZoom) const;
#endif
  TDoublePoint Relative2PixelPos(const TDoublePoint& XY, int32_t AZoom) const;

  TDoublePoint DegreesToPixels(const TDoublePoint& APnt, int32_t AZoomLevel,
                               TTileServerEarthType AEarthType) const;
#if !LW_VCL
  TPointF DegreesToPixelsF(const TDoublePoint& APnt, int32_t AZoomLevel,
                           TTileServerEarthType AEarthType) const;
#endif
  TDoublePoint PixelsToDegrees(const TPoint& APnt, int32_t AZoomLevel,
                               TTileServerEarthType AEarthType) const;
  TDoublePoint PixelsToDegreesD(const TDoublePoint& APnt, int32_t AZoomLevel,
                                TTileServerEarthType AEarthType) const;
#if !LW_VCL
  // The point is first rounded (halves to even) to whole pixels.
  TDoublePoint PixelsToDegreesF(const TPointF& APnt, int32_t AZoomLevel,
                                TTileServerEarthType AEarthType) const;
#endif

  // Fractional tile position of a position (the two names are the same operation).
  TDoublePoint LonLat2TileNumber(const TDoublePoint& P, int32_t AZoomLevel,
                                 TTileServerEarthType AEarthType) const;
  TDoublePoint GetTileNumberByLonLat(const TDoublePoint& P, int32_t AZoomLevel,
                                     TTileServerEarthType AEarthType) const;
  // The tile containing a position (tile position rounded down).
  TPoint GetTilePosByLatLonPos(const TDoublePoint& P, int32_t AZoomLevel,
                               TTileServerEarthType AEarthType) const;
  // Degrees of a tile position, not clamped to the grid (a whole tile number gives the tile's
  // north-west corner).
  TDoublePoint TileNumber2LonLat(const TDoublePoint& P, int32_t AZoomLevel,
                                 TTileServerEarthType AEarthType) const;
  TDoublePoint GetTileOrigin(const TPoint& P, int32_t AZoomLevel,
                             TTileServerEarthType AEarthType) const;
  TDoublePoint GetTileOrigin(const TDoublePoint& P, int32_t AZoomLevel,
                             TTileServerEarthType AEarthType) const;
  // Degrees of a tile: Left, Top = north-west corner, Right, Bottom = south-east corner. The tile
  // number is first clamped to 0..2^z on each axis.
  TDoubleArea GetTileBounds(const TPoint& P, int32_t AZoomLevel,
                            TTileServerEarthType AEarthType) const;
  // Tile numbers of a box in degrees (each corner rounded down); the forms without Ext use the
  // converter's earth type.
  TRect LatLonRectToTilesRectExt(const TDoubleArea& Area, int32_t AZoomLevel,
                                 TTileServerEarthType AEarthType) const;
  TRect LatLonRectToTilesRect(const TDoubleArea& Area, int32_t AZoomLevel) const;
  TDoubleArea LatLonRectToTilesRectDoubleExt(const TDoubleArea& Area, int32_t AZoomLevel,
                                             TTileServerEarthType AEarthType) const;
  TDoubleArea LatLonRectToTilesRectDouble(const TDoubleArea& Area, int32_t AZoomLevel) const;
  // Degrees of the two corners of a box of tile positions.
  TDoubleArea TilesRectToLatLonRect(const TRect& Area, int32_t AZoomLevel,
                                    TTileServerEarthType AEarthType) const;

  // Mercator metres <-> degrees on the ellipsoid of the fields, or of the semi-major axis and
  // eccentricity given.
  TDoublePoint DegreesToCartesian(const TDoublePoint& P) const;
  TDoublePoint DegreesToCartesian(const TDoublePoint& P, double ASemiMajor,
                                  double AEcntrMajorSqrt) const;
  TDoublePoint CartesianToDegrees(const TDoublePoint& P) const;
  TDoublePoint CartesianToDegrees(const TDoublePoint& P, double ASemiMajor,
                                  double AEcntrMajorSqrt) const;

  // A zoom from the latitude span of the four points alone: 11 - round(log2(span)), 1 instead of
  // 23 or more. ERangeError for a zero span or a result outside 0..255.
  uint8_t GetOptimalZoomLevelByBounds(const TArrayDoublePoint4& AMapArea) const;
  // The zoom at which the area first fills the screen (ADpi is not used). ERangeError when either
  // axis gives no zoom in 0..255; the result passes the zoom check.
  uint8_t GetOptimalZoomLevelByBounds(const TArrayDoublePoint4& AMapArea,
                                      TTileServerEarthType AEarthType, const TRect& AScreenSize,
                                      int32_t ADpi) const;
  // Scale denominator at a latitude (zoom checked), at the mean latitude of the area's first and
  // third points (zoom not checked), and at the equator (zoom checked).
  double CalcTrueScaleAtZoomLevel(double ALat, double ASemiMajor, int32_t AZoomLevel,
                                  int32_t ADpi) const;
  double CalcTrueScaleAtZoomLevel(const TArrayDoublePoint4& AArea, double ASemiMajor,
                                  int32_t AZoomLevel, int32_t ADpi) const;
  double CalcScaleAtZoomLevel(double ASemiMajor, int32_t AZoomLevel, int32_t ADpi) const;
  // Ground metres per pixel at a latitude (ADpi is not used).
  double GetResolutionAtZoomLevel(int32_t AZoomLevel, int32_t ADpi, double ALat,
                                  double ASemiMajor) const;

private:
  double pixelsAt(int32_t AZoomLevel) const;
  uint8_t tileZoom(int32_t AZoomLevel) const;

  double FEarthSemiMajorAxis;
  double FEarthSemiMinorAxis;
  double FEcntrMajor;
  TTileServerEarthType FEarthType;
  int32_t FTileSize;
};

// ===== Configuration globals ====================================================================
// (section: globals)
}  // namespace orvane; the headers of the settings are included outside it

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/lwClock.h"

namespace orvane {

// Package-wide settings: network, drawing and timing limits, built-in service keys, default
// service addresses and the default tile provider. They hold their defaults from the moment the
// library is loaded (no start-up call is needed) and the host may change them at any time; a
// reader sees either the old or the new value. Numbers and switches are atomics; texts are
// TLWGlobalString, which a worker may read while the main thread sets it.

// A text setting shared between threads. Reads return a copy; a change is seen by the next read.
class TLWGlobalString {
public:
  constexpr explicit TLWGlobalString(const char* Default) noexcept : FDefault(Default) {}
  TLWGlobalString(const TLWGlobalString&) = delete;
  TLWGlobalString& operator=(const TLWGlobalString& Other) {
    if (this != &Other) set(Other.get());
    return *this;
  }
  TLWGlobalString& operator=(std::string Value) {
    set(std::move(Value));
    return *this;
  }

  std::string get() const;
  void set(std::string Value);
  operator std::string() const { return get(); }

private:
  mutable std::mutex FLock;
  const char* FDefault;                       // the value until the first set
  std::shared_ptr<const std::string> FValue;  // guarded by FLock
};

extern std::atomic<bool> _USE_WININET;   // HTTP through the WinINet path where allowed
extern std::atomic<bool> _GlobalDisable;
extern std::atomic<bool> _HighSpeed_Bitmap;  // fast bitmap path for tiles and sprites

// Built-in service keys.
extern TLWGlobalString _BingKey;
extern TLWGlobalString _CloudMadeKey;
extern TLWGlobalString _MapQuestKey;
extern TLWGlobalString _HereId;
extern TLWGlobalString _HereCode;
extern TLWGlobalString _MapBoxAccessToken;

// Drawing, timing and shape limits (times in ms).
extern std::atomic<int32_t> _MAX_GEOJSON_LINE;
extern std::atomic<int32_t> _WINDOWS_INTERNET_TIMEOUT;  // receive time-out of WinINet downloads
extern std::atomic<int32_t> _MAX_LINE_POINTS_MOVING;
extern std::atomic<int32_t> _MAX_RECYCLE_SHAPES;
extern std::atomic<int32_t> _MAX_TIME_PAN;  // duration of an animated pan
extern std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_STOP_DRAW;
extern std::atomic<int32_t> _MAX_POLYGONFILL_MOVING;
// Time budget for drawing shapes while the map moves.
extern std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_STOP_DRAW_MOVING;
extern std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_STOP_CALCDRAW_MOVING;
extern std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_STOP_CALCDRAW;
extern std::atomic<int32_t> _MAX_MILLISECOND_FOR_CHECK_TILES;
extern std::atomic<int32_t> _MAX_VECTOR_SHAPES_DRAW;
extern std::atomic<int32_t> _MAX_MILLISECOND_FOR_DIRECT_LOAD;
// Time limit that governs when shapes restyle themselves from the style sheet.
extern std::atomic<int32_t> _MAX_MILLISECOND_FOR_STYLES;
extern std::atomic<bool> _USE_LOCALCACHE_FOR_GEOCODING;
extern std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_PROCESSMESSAGES;  // long text-loading loops
// Default colour of new shapes: ARGB in the FMX build, the framework's BGR in the VCL build.
extern std::atomic<uint32_t> _SHAPE_COLOR_DEFAULT;
extern std::atomic<int32_t> _MINIMAL_SIZE_GEOPOINT;  // smaller shapes (pixels) count as too small
extern std::atomic<int32_t> _MINIMAL_SIZE_GEOPATH;
extern std::atomic<int32_t> _TIMER_TILES_WAIT;
extern std::atomic<int32_t> _MILLISECOND_WAIT_BEFORE_AUTO_REPAINT;
extern std::atomic<int32_t> _MILLISECOND_WAIT_BEFORE_CHECK_CACHE_SIZE;
extern std::atomic<int32_t> _DELTA_BEFORE_TEST_TIMING_DRAW;

// HTTP settings.
extern TLWGlobalString _IDHTTP_REQUEST_USERAGENT;
extern TLWGlobalString _IDHTTP_REQUEST_REFERER;
extern TLWGlobalString _IDHTTP_PROXISERVER;
extern TLWGlobalString _IDHTTP_PROXIUSERNAME;
extern TLWGlobalString _IDHTTP_PROXIPASSWORD;
extern std::atomic<int32_t> _IDHTTP_PROXIPORT;
extern std::atomic<int32_t> _MAX_RELOAD_ERROR_TILE;  // reload attempts of a failed tile
extern TLWGlobalString _IDHTTP_CHECKCONNEXION_URL;
extern std::atomic<int32_t> _IDHTTP_CONNECTTIMEOUT;
extern std::atomic<int32_t> _IDHTTP_READTIMEOUT;
// Largest answer body (bytes) a request accepts, in memory or into a file; a longer or longer
// announced answer fails the request. 1 GiB by default.
extern std::atomic<int64_t> _HTTP_MAX_BODY_SIZE;
// Longest time (ms) one request may take from start to end, however steadily data arrives
// (a server dripping its answer never trips the read time-out). 15 minutes by default.
extern std::atomic<int32_t> _HTTP_REQUEST_DEADLINE;

// Default service addresses (a test points them at its loopback server).
extern TLWGlobalString _URL_OPEN_ELEVATION;
extern TLWGlobalString _URL_OPEN_ROUTESERVICE;
extern TLWGlobalString _URL_OPEN_TOPODATA;
extern TLWGlobalString _NOMINATIM_WEB_SERVICE;
extern TLWGlobalString _NOMINATIM_REVERSE_WEB_SERVICE;
extern TLWGlobalString _DIRECTION_WEB_SERVICE;
extern TLWGlobalString _GUIDANCE_WEB_SERVICE;
extern TLWGlobalString _ALTITUDES_WEB_SERVICE;
extern TLWGlobalString _STATICMAP_WEB_SERVICE;

extern std::atomic<double> _MAX_AREA_XAPI;  // largest area of an extended-API query
extern std::atomic<TTileServer> _DEF_TILE_SERVER;  // tile provider of a new map control
extern TLWGlobalString _PLATEFORM_;
extern TLWGlobalString _Locale;

// The package's stopwatch, started when the library loads (on the installed clock). Use it from
// one thread.
extern TStopwatch FStopwatch;

// ===== Date, time and file helpers ==============================================================
// (section: dates)
// Date-times are TDateTime values (platform/lwDateUtils.h): days since 1899-12-30 as a double,
// the fraction being the time of day (also for the negative values before that day). The
// arithmetic below goes through a 64-bit millisecond count that follows that convention.
class TStringList;  // platform/lwStringList.h

// ---- Ticks and keys ----------------------------------------------------------------------------
// The platform's 32-bit millisecond tick (platform/lwClock.h; it wraps after about 49.7 days).
uint32_t GetTickCount();
// Milliseconds since the tick Start: now - Start; once the counter wrapped (now < Start),
// now - Start - 1.
uint32_t GetTickCountFrom(uint32_t Start);
// Waits, reading the tick count, until at least Ms milliseconds have passed; returns the
// milliseconds that passed. Sleeps in short steps rather than spinning; runs no queued calls.
uint32_t WaitFor(uint32_t Ms);
// True when the host reports the key as down. FMX build: Shift, Control and Alt that are not
// down answer for their right-hand key.
bool KeyIsDown(int32_t VirtualKey);

// ---- Date-time arithmetic (64-bit millisecond counts) -------------------------------------------
// D moved by a number of milliseconds, minutes or hours (D rounded to the millisecond first).
// A D that is not a valid date-time raises EConvertError; a count that leaves 64 bits raises
// EIntOverflow.
double incMilliseconde(double D, int64_t Ms);
double decMilliseconde(double D, int64_t Ms);
double incMinute(double D, int64_t N);
double decMinute(double D, int64_t N);
double incHour(double D, int64_t N);
double decHour(double D, int64_t N);
// D with its hour, minute and second replaced by H, M and S where these are 0 or more;
// milliseconds become 0. An hour above 23 (or minute, second above 59) raises EConvertError.
double SetHourMinuteSeconde(double D, int32_t H, int32_t M, int32_t S);
// Whole seconds since 1970-01-01 (truncated toward zero), D taken to the millisecond.
int64_t DateTimeToUnix(double D);
// The date-time of a Unix time in seconds (64-bit: dates after 2038 work).
double UnixToDateTime(int64_t Seconds);
// year x 525600 + month x 44640 + day x 1440 + hour x 60 + minute: a sortable minute count, not
// an elapsed time. EIntOverflow "Integer overflow" beyond 32 bits (late in the year 4085 on).
int32_t DateTimeToMinutes(double D);
// "1j 1h 1mn 1s " for 90061: the days, hours, minutes and seconds that are above 0, each
// followed by its unit and a space; the empty text for 0 or less.
std::string SecondeToTimeStr(int64_t Seconds);

// ---- ISO 8601 ----------------------------------------------------------------------------------
// "yyyy-mm-ddThh:nn:ss.000Z" (milliseconds are always written as 000).
std::string ISO8601DateTimeToStr(double D);
// The same text without its final "Z", followed by the zone: "Z" for 0, else "+hh:mm"/"-hh:mm".
std::string ISO8601DateTimeToStr(double D, int32_t OffsetMinutes);
// "yyyy-mm-ddThh:nn:00.000Z".
std::string ISO8601DateHHNNToStr(double D);
// "yyyy-mm-dd".
std::string ISO8601DateToStr(double D);
// "hh:nn:ss", and the same followed by the zone.
std::string ISO8601TimeToStr(double D);
std::string ISO8601TimeToStr(double D, int32_t OffsetMinutes);
// Character positions below count Unicode code points.
// 0 unless S has at least 8 characters with ":" as the third; otherwise the time of hours
// (characters 1-2), minutes (4-5) and seconds (7-8), each 0 when it is not an integer. Digits
// that make no time of day (an hour of 25) raise EConvertError.
double ISO8601StrToTime(std::string_view S);
// "yyyy-mm-dd" (10 characters or more, "-" as the 5th and 8th): that day (0 when year, month
// and day are all 0), plus the time of day read from the 12th character on when the 11th is
// "T". Any other text is read as a time of day. Fractions of seconds and zones are ignored.
// Digits that make no date (a month of 13) raise EConvertError.
double ISO8601StrToDateTime(std::string_view S);

// ---- Files and formats -------------------------------------------------------------------------
// False when Days <= 0; otherwise Now < D + trunc(Days) days + round(frac(Days) x 1440) minutes
// (local time).
bool IsRecentDate(double D, double Days);
// False for a missing file; true for an existing one when Days <= 0; otherwise true when the
// file's modification time plus trunc(Days) days and round(frac(Days) x 1440) minutes lies in
// the future. Compared in universal time, so a change of daylight saving time in between does
// not shift the result.
bool IsRecentFile(const std::string& FileName, double Days);
bool IsRecentFile(const std::string& FileName, double Days, bool& Exists);
// False for a missing file; true when Minutes <= 0; otherwise true when the file was written less
// than Minutes minutes ago.
bool IsRecentMinutesFile(const std::string& FileName, int32_t Minutes);
// The kind of a geodata text: KML and GPX roots, GeoJSON keys, WKT keywords, else gdfText.
TGeoDataFormat FindGeoDataFormat(std::string_view Text);
// S with every "\" replaced by "/" when it names an existing file ("\" read as a separator);
// otherwise S.
std::string NormalizeLocalFilename(const std::string& S);
// S without "http:", ":", "www.", "-", "\", "/", ".", double and single quotes (letter case
// ignored), in lower case.
std::string FilenameToIdString(const std::string& S);
// Adds the path of every file under Dir and its subfolders: per folder its files in name order,
// then each subfolder in name order. Symbolic links are neither listed nor followed. Nothing for
// an empty or missing Dir or a null List.
void DirectoryGetFiles(const std::string& Dir, TStringList* List);
// Creates Dir (with its parents) when missing, then adds the path of each folder directly inside
// it, in name order (symbolic links left out).
void DirectoryGetDirectorie(const std::string& Dir, TStringList* List);
// The user's application-data folder: $XDG_DATA_HOME, else ~/.local/share (not created).
std::string AppDataPath();


// ===== Colours and tile colour filter ===========================================================
// (section: colours)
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

// ===== Internet helpers: downloads, stream types, Base64, URLs ==================================
// (section: internet)
// One-shot downloads, the WinINet-style helpers, stream sniffing, Base64, URL parsing and
// encoding, data URIs, temporary files and opening a URL in the browser. The downloads run on
// the library's HTTP client (core/ulwHttp.h): only http and https addresses are fetched, and a
// status outside 200..299 is a failed download (no error page is handed over as data). None of
// these functions raises but LWMapTempFileName.
}  // namespace orvane

#include <atomic>
#include <memory>

namespace orvane {

class TStream;  // platform/lwStreams.h

// ---- Stream sniffing -----------------------------------------------------------------------------
// The kind of a tile stream by its first bytes: "JFIF" or "Exif" at offset 6, or FF D8 FF
// followed by DB, E0 or E1: stJpeg; a first byte 1A (the layers field of a vector tile): stVMT;
// "PNG" at offsets 1 to 3: stPng; anything else (GeoJSON included) and a null stream: stNone.
// The stream's position is 0 afterwards.
TStreamType GetStreamType(TStream* Stream);

// ---- Downloads through the HTTP client ----------------------------------------------------------
// GETs Url into Stream (at its position) with user agent _IDHTTP_REQUEST_USERAGENT and the
// package time-outs. TimeOut, when above 0, is the read time-out in milliseconds. Headers holds
// custom header lines "Name: value" (separated by CR LF or LF). True for a 2xx answer; otherwise
// false, with Stream cut back to its former size and position.
bool DownloadToStream(const std::string& Url, TStream* Stream, int32_t TimeOut = 0,
                      const std::string& Headers = "");
// False for a null stream; else empties the stream, downloads into it and rewinds it.
bool UrlToStream(const std::string& Url, TMemoryStream* Stream);
// Decodes a PNG or JPEG from the stream's position into the bitmap; false for null arguments
// and undecodable data.
bool LoadBitmapFromStream(TBitmap* Bitmap, TStream* Stream);
// Downloads an image and loads it; true only when both the download and the decoding
// succeeded. False for a null bitmap or an empty URL.
bool LoadBitmapFromUrl(TBitmap* Bitmap, const std::string& Url);
// The text of an existing file, else (isUrl) the body of a successful download, also saved
// byte for byte to SaveTo when that is not empty; otherwise the empty text. Texts are read as
// UTF-8, or as Windows-1252 when they are not valid UTF-8 (byte-order marks honoured).
std::string DownloadToString(const std::string& FileOrUrl, const std::string& SaveTo = "");
// From position 0, each byte becomes the character of the same code (U+0000..U+00FF), up to
// the end of the stream or the first 0 byte. Empty for a null stream.
std::string UTFStreamToString(TStream* Stream);

// ---- WinINet-style helpers ------------------------------------------------------------------------
// The session of the WinINet-style helpers: the agent name their requests send. hSession is
// empty until OpenInternet; it may be opened and closed from any thread, and a request keeps
// the session it started with.
struct TInternetSession {
  std::string Agent;
};
extern std::atomic<std::shared_ptr<TInternetSession>> hSession;
// Opens hSession (agent "TLWOrvane/5.5", the proxy of the environment) unless it is open.
void OpenInternet();
// Closes hSession; the connections its requests keep are closed (those of other threads at
// their next request).
void CloseInternet();
// Always true.
bool DetectionConnexion();
// GETs Url through the session (opened when needed) into Stream from position 0, with the
// custom header lines of Headers ("Name: value", separated by CR LF or LF). The connect
// time-out is _IDHTTP_CONNECTTIMEOUT; the read time-out is TimeOut when above 0, else
// _WINDOWS_INTERNET_TIMEOUT. True for a 2xx answer, the stream then holding exactly the body;
// otherwise false and the stream is emptied. The stream is at position 0 afterwards. False for
// a null stream.
bool WinInetDownloadToStream(const std::string& Url, TStream* Stream, int32_t TimeOut = 0,
                             const std::string& Headers = "");
// POSTs Data (UTF-8) over TLS to the host and path of Url ("://" and what precedes it dropped;
// port 443 unless the host names one) with HTTP/1.0 and a new session; Headers are extra header
// lines; the time-outs are the package's. Response is the answer's text when the status is 2xx,
// else empty. Nothing happens for an empty URL.
void Https_Post(const std::string& Url, const std::string& Headers, const std::string& Data,
                std::string& Response);
// GETs Url through the session (time-outs as WinInetDownloadToStream with TimeOut 0); true and
// Response the body's text for a 2xx answer, else false and Response empty.
bool DownloadURL(const std::string& Url, std::string& Response);
// Downloads Url into the file FileName; true for a 2xx answer. The file is written under a
// temporary name next to it and renamed at the end, so a failed download leaves no file and an
// existing file is replaced only by a complete download.
bool DownloadFile(const std::string& Url, const std::string& FileName);

// ---- Browser and temporary files -----------------------------------------------------------------
// Opens an http or https address in the user's browser: "xdg-open" is started with the address
// as its only argument, without a shell, and not waited for. Any other address (another scheme,
// control characters) is refused: nothing is started.
void OpenUrl(const std::string& Url);
// The program start behind OpenUrl, given the argument vector ({"xdg-open", Url}); true when
// the program was started. setOpenUrlSpawner replaces it (an empty function restores the
// default), so tests can see what would be started.
using TOpenUrlSpawner = std::function<bool(const std::vector<std::string>& Argv)>;
void setOpenUrlSpawner(TOpenUrlSpawner Spawner);
// Creates a new, empty, unique file "lwmapXXXXXX.tmp" in the user's temporary folder ($TMPDIR,
// else /tmp) and returns its path. Raises Exception "GetTempFileName API failed. " followed by
// the system's message when that fails.
std::string LWMapTempFileName();

// ---- Base64 ---------------------------------------------------------------------------------------
// Standard Base64 (RFC 4648, "=" filling, no line breaks) of the UTF-8 bytes of Text.
std::string Encode64String(const std::string& Text);
// Text decoded from Base64 (line breaks allowed); the empty text when that is not Base64 or
// the bytes are not valid UTF-8.
std::string Decode64String(const std::string& Text);
// Decodes Base64 text (line breaks allowed) into Output from position 0, Output then holding
// exactly the decoded bytes, at position 0. False (Output unchanged) for a null Output or text
// that is not Base64.
bool Decode64ToStream(const std::string& Text, TStream* Output);
// Base64 of the stream from its position to its end (empty for a null stream).
std::string EncodeStreamTo64(TStream* Stream);

// ---- URLs -----------------------------------------------------------------------------------------
// Splits a URL: Protocol (default "http") before "://"; user information before an "@" that
// comes before the first "/" (User, and Password after its first ":"); Host (without the
// brackets of an IPv6 address; "localhost" when empty) and Port (default "80", "443" for https,
// "21" for ftp, else the one written after the host); Path ("/" + the path without the query),
// Query (after the first "?") and FullPath ("/" + path and query).
void ParseURL(const std::string& Url, std::string& Protocol, std::string& User, std::string& Password,
              std::string& Host, std::string& Port, std::string& Path, std::string& Query,
              std::string& FullPath);
// Protocol + "://" + Host, by ParseURL.
std::string UrlHostName(const std::string& Url);
// True when the text, in lower case, begins with "http" or "www.".
bool isUrl(const std::string& Text);
// "data:Application/json;base64," + the Base64 of the file's bytes (an existing file) or of
// the downloaded bytes (nothing after the comma when the download fails).
std::string UrlStreamToDataUri(const std::string& FileOrUrl);
// The same with "data:image/png;base64," when the name in lower case contains ".png", else
// "data:image/jpeg;base64,".
std::string UrlImageToDataUri(const std::string& FileOrUrl);
// Percent-encoding of the UTF-8 bytes of Text: digits, ASCII letters and ! ' ( ) * - . _ ~ stay;
// every other byte (also "&" and "=", so that a value cannot end or add a query parameter)
// becomes "%" and two upper-case hexadecimal digits.
std::string doURLEncode(const std::string& Text);

// ===== Text readers and JSON helpers ============================================================
// (section: readers)
}  // namespace orvane; the headers of the readers are included outside it

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwStreams.h"
#include "platform/lwStringList.h"

namespace orvane {

// Small scanners that cut texts into pieces without building a document. Positions are 1-based
// BYTE positions in the UTF-8 text (position p is the byte at index p - 1). Every character these
// scanners stop on (quotes, brackets, commas, colons, separators) is a whole character, so a
// position never falls inside a multi-byte character. The positions are meant to be handed back
// to these helpers or used with byte-based cuts of the same text (std::string::find, substr); they
// are not the code-point positions of PosEx_Sha_Pas_2.
// None of these readers raises on malformed text: they return '' or false, add nothing, or stop
// early; every loop advances on each step, so truncated text cannot make them hang.

// ---- Coordinate tokenizer ----------------------------------------------------------------------
// Cuts texts such as "2.1,48.8,0 2.2,48.9,0". The separator is a comma after construction.
// Callers skip separators and blanks themselves (SkeepCar) before each Token: after a token
// followed by a minus sign, the position stays on the separator.
class TlwToken {
public:
  TlwToken() = default;

  const std::string& Data() const noexcept { return FData; }
  // Sets the text and restarts at its first character.
  void setData(std::string_view Value);
  char32_t Sepa() const noexcept { return FSepa; }
  void setSepa(char32_t Value);

  // The trimmed text from the position up to the next separator or character of code 32 or less;
  // the position moves past that character (back onto it when a minus sign follows, one further
  // when a comma follows). Without such a character, the trimmed rest of the text. Runs of
  // separators give no empty token as long as the position moves; '' once the text is used up.
  std::string Token();
  // True once every character of the text has been passed.
  bool EndOfToken() const noexcept { return FPos > FLength; }
  // Moves forward to the next Value (staying on the current character when it is Value), or past
  // the end of the text when there is none.
  void GotoCar(char32_t Value);
  // Moves past a run of Value at the position.
  void SkeepCar(char32_t Value);
  // The character before the position; 0 when there is none.
  char32_t PrevCar() const;

private:
  bool matchAt(int64_t Pos, const std::string& Text) const;

  std::string FData;
  char32_t FSepa = U',';
  std::string FSepaText = ",";
  int64_t FPos = 1;     // 1-based byte position; FLength + 1 once the text is used up
  int64_t FLength = 0;  // bytes in FData
};

// ---- Line reader -------------------------------------------------------------------------------
// Reads a file or a stream line by line in chunks of BuffetSize bytes (65536 after construction).
// - Any control character (a byte below 32: CR, LF, tab, ...) ends a line and empty lines are
//   skipped, so CR LF, LF and CR files read alike and a tab splits a line in two. A last line
//   without a line break is read like the others, and a final line break adds no empty line.
// - Lines are cut on the raw bytes, never inside a multi-byte character, whatever the chunk
//   boundaries. A line longer than a chunk is returned whole: the buffer grows with it (the whole
//   line is held in memory once, plus one chunk).
// - A UTF-8 byte-order mark at the start is skipped. Each line is decoded on its own: valid UTF-8
//   is taken as it is; any other line is read as Windows-1252, or, when the text started with a
//   UTF-8 byte-order mark, keeps its valid characters and gets U+FFFD for each invalid sequence.
//   Lines are therefore always valid UTF-8.
// - Nothing raises: a stream that fails while it is read ends the reading (getEOF becomes true)
//   and the fill that met the failure reports false.
class TlwTextReader {
public:
  TlwTextReader();
  virtual ~TlwTextReader();
  TlwTextReader(const TlwTextReader&) = delete;
  TlwTextReader& operator=(const TlwTextReader&) = delete;

  // False when no regular file of that name exists or it cannot be opened; what was open stays
  // open then. Otherwise closes what was open, opens the file for reading and reads its first
  // chunk; the result is whether that chunk held any byte (false for an empty file).
  bool OpenFile(const std::string& sfilename);
  // False for a null stream; otherwise as OpenFile, reading Stream from offset 0. The stream is
  // not owned and must outlive the reading; it is read with absolute seeks, so its position may
  // change in between.
  bool OpenStream(TStream* sstream);
  // Frees the stream when it was opened by name and forgets it.
  void CloseFile();
  // Back to offset 0 (the size of the stream is read again) and the first chunk read again.
  void Reset();
  // True when no line is left (also when nothing is open). EOF is a macro of the C library,
  // hence the name.
  bool getEOF() const noexcept;
  // The next non-empty line; '' when none is left or nothing is open.
  std::string ReadLn();

  int32_t BuffetSize() const noexcept { return FBuffetSize; }
  // Chunk size in bytes for the following reads; values below 4 are taken as 4.
  void setBuffetSize(int32_t Value);
  // The name of a file opened by name, '' for a stream.
  const std::string& Filename() const noexcept { return FFileName; }

protected:
  bool isOpen() const noexcept { return FileStream != nullptr; }

private:
  bool restart();
  bool fillBuffet(size_t KeepFrom);
  void skipControls();
  std::string decodeLine(size_t Start, size_t End) const;

  std::vector<uint8_t> FBytesBuffet;  // stream bytes [FOffsetFile, FOffsetFile + FBuffetLen)
  size_t FBuffetLen = 0;              // bytes of FBytesBuffet in use
  size_t FCursor = 0;                 // next unread byte of FBytesBuffet
  std::string FFileName;
  int64_t FOffsetFile = 0;  // stream offset of FBytesBuffet[0]
  int64_t FileLength = 0;   // size of the stream in bytes
  int64_t iReaded = 0;      // stream offset up to which bytes were taken into the buffer
  int32_t FBuffetSize = 65536;
  int32_t FbuffetReadSize = 0;  // bytes obtained by the last read
  bool FAtEnd = true;           // nothing more to read from the stream (end or failure)
  bool FUtf8Bom = false;        // the text started with a UTF-8 byte-order mark
  TStream* FileStream = nullptr;
  std::unique_ptr<TStream> FOwnedStream;  // FileStream when opened by name
};

// ---- CSV reader --------------------------------------------------------------------------------
// Splits each line of the reader into fields at Delimiter (0 after construction: set it). A field
// may be quoted with double quotes: it may then hold the delimiter, and two double quotes inside
// it stand for one. Text between a closing quote and the next delimiter is dropped, up to a double
// quote, which appends one to the field and reopens it. An unterminated quoted field runs to the
// end of the line. Line breaks end records (they cannot be quoted).
class TlwCSVReader : public TlwTextReader {
public:
  char32_t Delimiter() const noexcept { return FDelimiter; }
  void setDelimiter(char32_t Value);
  // Reads one line and appends its fields to AFields (which is not cleared); returns AFields'
  // count. 0 when AFields is null or nothing is open.
  int32_t ReadFields(TStringList* AFields);

private:
  char32_t FDelimiter = 0;
  std::string FDelimiterText;
};

// ---- Text helpers ------------------------------------------------------------------------------
// When a regular file of that name exists: its name without folder and extension. Otherwise ''
// for a blank text, else the host (with its port) of a URL: the trimmed text without everything
// up to the first "://", cut at the first "/".
std::string ExtractDomain(const std::string& Text);
// The trimmed text without one pair of surrounding double quotes (a lone double quote gives '').
std::string ExtractQuote(std::string_view Text);

// ---- JSON array items --------------------------------------------------------------------------
// The items of a JSON array, written without its outer brackets, as lines: a string without its
// quotes (raw: escapes are kept as written and do not end the string), a bare value as written
// (not trimmed, except the last one), or "[]" for a nested array, whose items are the entry's
// object, a child TJsonArgumentList owned by this list. Nesting deeper than 128 levels is kept as
// the text of the array, brackets included, in one item.
class TJsonArgumentList : public TStringList {
public:
  TJsonArgumentList();
  ~TJsonArgumentList() override;

  // Serialises: a child as ",[" + its items + "]" (the comma is written before a first item too);
  // other items separated by commas, an empty item or one starting with "[" as it is, any other in
  // double quotes (not escaped).
  std::string Argument() const;
  // Replaces the items by those of Value.
  void setArgument(std::string_view Value);

private:
  void parse(std::string_view S, int Depth);
};

// ---- JSON values -------------------------------------------------------------------------------
// The raw text of the value of the first "Key" found at or after StartPos, without a document
// model: the key may match a nested key or a string value, and the value follows the next colon
// (and spaces) after it.
// - A string: its text up to the closing quote (escapes kept as written; an escaped quote does not
//   end it); EndPos = position of the closing quote.
// - An array or object: the text between its brackets, matched by counting brackets of the same
//   kind outside strings; EndPos = position of the closing bracket. With ArrayToLines, an array's
//   CR LF pairs are removed; when it starts (after spaces) with a bracket, a line break follows
//   each closing bracket that closes nothing within it (none in a well-formed array of arrays);
//   otherwise, with SplitStrings, each "," (quote, comma, quote) becomes CR LF.
// - Anything else: the text up to the next ",", "}" or "]" or the end, spaces and line breaks
//   included; EndPos = position of that character, or the length of Json + 1.
// '' when Key is '' or not found or no colon follows it (EndPos is left as it was), and when the
// value is missing or truncated (EndPos is then the length of Json + 1).
std::string GetJSONParam(std::string_view Json, std::string_view Key, int32_t& EndPos,
                         int32_t StartPos = 1, bool ArrayToLines = false,
                         bool SplitStrings = false);
// Splits an array of arrays, such as the stops [0,"#fff"],[10,"#000"] of a style function, into
// List: bare items trimmed, strings without their quotes, and a tab item ("\t") after each row.
// Open and Close are the brackets of the rows. Returns List's count; 0 without touching List when Text is
// '' or List is null (List is cleared otherwise).
int32_t GetJSONTableau(std::string_view Text, TStringList* List, char Open, char Close);

// ---- UTF-grid answers --------------------------------------------------------------------------
// Reads a UTF-grid answer, plain or wrapped in a call ("grid({...});"): Grid gets the rows of
// "grid" and Key the items of "keys" (JSON escapes decoded); Data gets one line per entry of the
// "data" object, such as 12:name:Paris,pop:5 (the text of the object with each closing brace,
// comma, quote made a line break, each closing brace, colon, quote made "=", and every brace and
// double quote removed). Keys are looked for after the grid and data after the keys; a missing or
// truncated part leaves its list and the later ones empty.
class TlwUTFJson {
public:
  explicit TlwUTFJson(std::string_view valueJson = {});
  TlwUTFJson(const TlwUTFJson&) = delete;
  TlwUTFJson& operator=(const TlwUTFJson&) = delete;

  TStringList& Grid() noexcept { return *FGrid; }
  TStringList& Key() noexcept { return *FKey; }
  TStringList& Data() noexcept { return *FData; }
  const TStringList& Grid() const noexcept { return *FGrid; }
  const TStringList& Key() const noexcept { return *FKey; }
  const TStringList& Data() const noexcept { return *FData; }
  const std::string& JSon() const noexcept { return FJson; }
  // Parses Value when it differs from the text parsed last.
  void setJSon(std::string_view Value);

private:
  std::unique_ptr<TStringList> FGrid;
  std::unique_ptr<TStringList> FKey;
  std::unique_ptr<TStringList> FData;
  std::string FJson;
};


// ===== Threaded timer and locked string lists ===================================================
// (section: timer)
}  // namespace orvane; the headers of the timer and the locked lists are included outside it

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/lwDispatcher.h"
#include "platform/lwStringList.h"
#include "platform/lwThreads.h"

namespace orvane {

// ---- Threaded timer ----------------------------------------------------------------------------
class TThreadedTimer;

// Frees a timer: see "Lifetime" below.
struct TThreadedTimerDeleter {
  void operator()(TThreadedTimer* Timer) const noexcept;
};
using TThreadedTimerPtr = std::unique_ptr<TThreadedTimer, TThreadedTimerDeleter>;

// A thread that wakes every Interval milliseconds and runs OnTimer on the main thread by a
// synchronous call: the thread waits until the handler has returned, so each interval is
// measured from the end of the previous run. Pause holds the thread before its next wait (a wait
// already running still ends in one more run); a new Interval applies from the next wait.
//
// Lifetime: Create returns the timer with its owner's pointer; resetting that pointer (from any
// thread) stops the timer and joins its thread. A run still waiting for the main thread is
// dropped and never starts, and freeing on the main thread while the thread waits for it does
// not deadlock. The timer may also be freed from inside its own handler: the handler does not
// run again, and the thread is joined and the object deleted on the main thread's next turn, after
// the handler has returned. A thread that frees the timer while the handler runs waits for the
// handler to return (so the handler must not wait for that thread).
// doTermine stops the timer without freeing it: OnTimer never runs after it.
//
// An exception escaping OnTimer goes to the dispatcher's exception handler; the timer goes on.
class TThreadedTimer : public TThread, public TObject {
public:
  using TOnTimer = std::function<void(TObject* Sender)>;

  // Not paused; starts the thread unless ACreateSuspended (then Start() starts it).
  static TThreadedTimerPtr Create(bool ACreateSuspended, uint32_t AInterval);

  uint32_t Interval() const noexcept { return FInterval.load(std::memory_order_acquire); }
  void setInterval(uint32_t Value) noexcept;
  bool Pause() const noexcept { return FPause.load(std::memory_order_acquire); }
  // Pausing a stopped timer does nothing.
  void setPause(bool Value);
  // Any thread. The handler runs on the main thread with the timer as Sender.
  TOnTimer OnTimer() const;
  void setOnTimer(TOnTimer Value);
  // The timer has been told to stop (doTermine, or the thread's Terminate).
  bool Terminated() const noexcept { return _FTerminated.load(std::memory_order_acquire); }

  // Stops the timer: releases a paused thread and ends the current wait. Any thread.
  void doTermine();

protected:
  TThreadedTimer(bool ACreateSuspended, uint32_t AInterval);
  ~TThreadedTimer() override;

  void Execute() override;
  void TerminatedSet() override;

private:
  friend struct TThreadedTimerDeleter;
  struct TDeferredFree;

  // Runs on the main thread: OnTimer(this) unless stopped or unassigned.
  void DoTimer();
  bool HasHandler() const;
  void Free() noexcept;
  void FreeAfterHandler() noexcept;

  std::atomic<bool> FPause{false};
  std::atomic<bool> _FTerminated{false};
  TEvent FEventPause{false, false};  // auto reset; a paused thread waits on it
  TEvent FEvent{false, false};       // auto reset; the interval wait; signalled to stop
  std::atomic<uint32_t> FInterval;
  TOnTimer FOnTimer;                 // guarded by FHandlerLock
  mutable std::mutex FHandlerLock;
  std::mutex FPauseLock;             // orders setPause calls against each other and doTermine
  TDispatchToken FSyncToken;         // the synchronous runs of the handler
  // Main thread only: DoTimer calls on the stack, and a free requested from inside one.
  int FDoTimerDepth = 0;
  bool FFreePending = false;
};

// ---- Locked string lists -----------------------------------------------------------------------
// The list inside TThreadStringList: objects not owned, duplicates ignored (which matters once it
// is sorted). Its lookups:
//  * Find bisects with an ordinal, case-sensitive comparison (UTF-8 bytes, which is code point
//    order) and gives the first of equal lines when found, the insertion point when not.
//  * IndexOf searches linearly from the top, ignoring case, while the list is unsorted; once it
//    is sorted it uses Find (case-sensitive) and gives -1 when not found.
//  * Sort orders with the same ordinal comparison as Find, so that a sorted list is found and
//    added to consistently. Name lookups (IndexOfName, Values) keep the platform's comparison.
class TInternalStringList : public TStringList {
public:
  TInternalStringList();

  bool Find(std::string_view S, int& Index) const override;
  int IndexOf(std::string_view S) const override;
  void Sort() override;
};

// A string list with an object per line, shared between threads: every operation takes the
// list's re-entrant critical section, and the inner list's exceptions (a bad index raises
// EListError) reach the caller after the section has been left. Objects are not owned.
//
// LockList hands out the inner list for direct use; the caller calls UnlockList on every path
// out (the same thread may go on calling the list's operations meanwhile). Lookups that find a
// line beyond index 100 (or the caller's limit) move it to index 0, so recently used lines gather
// at the top for the linear lookups; a sorted list keeps its order instead.
class TThreadStringList : public TObject {
public:
  TThreadStringList();
  // Waits for a caller inside an operation; the list must no longer be in use by then.
  ~TThreadStringList() override;
  TThreadStringList(const TThreadStringList&) = delete;
  TThreadStringList& operator=(const TThreadStringList&) = delete;

  // ----- Forwarded operations
  int Add(const std::string& S);
  int AddObject(const std::string& S, TObject* AObject);
  // Another list's lines with their objects (lock a TThreadStringList and pass its inner list).
  void AddStrings(const TStringList& Strings);
  void Insert(int Index, const std::string& S);
  void Delete(int Index);
  void Clear();
  virtual bool Find(std::string_view S, int& Index) const;
  int IndexOf(std::string_view S) const;
  int IndexOfName(std::string_view Name) const;
  int IndexOfObject(const TObject* AObject) const;
  std::string GetStrings(int Index) const;
  void SetStrings(int Index, const std::string& S);
  TObject* GetObjects(int Index) const;
  void SetObjects(int Index, TObject* AObject);
  std::string GetNames(int Index) const;
  std::string GetValues(std::string_view Name) const;
  void SetValues(std::string_view Name, std::string_view S);
  int GetCount() const;
  int GetCapacity() const;
  void SetCapacity(int Value);
  // The whole text (same as GetAsText).
  std::string GetText() const;
  // Lines joined by CR LF; SetAsText splits on CR LF, LF or CR.
  std::string GetAsText() const;
  void SetAsText(std::string_view Value);
  std::string GetCommaText() const;
  void SetCommaText(std::string_view Value);
  std::string GetDelimitedText() const;
  void SetDelimitedText(std::string_view Value);
  void LoadFromFile(const std::string& FileName);
  void LoadFromStream(TStream& Stream);
  void SaveToFile(const std::string& FileName) const;
  void SaveToStream(TStream& Stream) const;
  // Sorts the list and keeps it sorted from then on (additions go to their place, lookups
  // bisect and are case-sensitive; Insert, SetStrings and moves are refused or skipped).
  void Sort();
  TDuplicates GetDuplicates() const;
  void SetDuplicates(TDuplicates Value);
  char32_t GetDelimiter() const;
  void SetDelimiter(char32_t Value);

  // ----- Properties
  int Count() const { return GetCount(); }
  int Capacity() const { return GetCapacity(); }
  void setCapacity(int Value) { SetCapacity(Value); }
  TDuplicates Duplicates() const { return GetDuplicates(); }
  void setDuplicates(TDuplicates Value) { SetDuplicates(Value); }
  char32_t Delimiter() const { return GetDelimiter(); }
  void setDelimiter(char32_t Value) { SetDelimiter(Value); }
  std::string CommaText() const { return GetCommaText(); }
  void setCommaText(std::string_view Value) { SetCommaText(Value); }
  std::string DelimitedText() const { return GetDelimitedText(); }
  void setDelimitedText(std::string_view Value) { SetDelimitedText(Value); }
  std::string Text() const { return GetAsText(); }
  void setText(std::string_view Value) { SetAsText(Value); }
  std::string Strings(int Index) const { return GetStrings(Index); }
  void setStrings(int Index, const std::string& S) { SetStrings(Index, S); }
  TObject* Objects(int Index) const { return GetObjects(Index); }
  void setObjects(int Index, TObject* AObject) { SetObjects(Index, AObject); }
  std::string Names(int Index) const { return GetNames(Index); }
  std::string Values(std::string_view Name) const { return GetValues(Name); }
  void setValues(std::string_view Name, std::string_view S) { SetValues(Name, S); }
  // A caller holds the list through LockList (information only).
  bool Locked() const noexcept { return FLocked.load(std::memory_order_acquire); }

  // ----- Locking
  TInternalStringList* LockList();
  void UnlockList();

  // ----- Lookups with move to top
  // Swaps two lines when both indexes are below Count; a negative index does nothing.
  void Exchange(int Index1, int Index2);
  // True when S is in the list (IndexOf); a line found above index 100 moves to index 0.
  bool ExistsAndMovetoTop(std::string_view S);
  // Inserts S with AObject at Index when S is absent (IndexOf); when present above index 100 it
  // moves to index 0; otherwise nothing happens (AObject is not stored).
  void InsertObject(int Index, const std::string& S, TObject* AObject);
  // Inserts S with AObject at Index, also when S is already present.
  void AllwayInsertObject(int Index, const std::string& S, TObject* AObject);
  // The object of the line IndexOf finds; nullptr when S is absent.
  TObject* FindObject(std::string_view S);
  // As FindObject; with MoveOnTop, a line found above LimitFromMove also moves to index 0.
  TObject* FindObject(std::string_view S, bool MoveOnTop, int LimitFromMove);

private:
  // Moves line Index to the top unless the list is sorted. Under the lock.
  void MoveToTop(int Index);

  std::atomic<bool> FLocked{false};
  int FLockDepth = 0;  // nested LockList calls of the holder; under FLock
  std::unique_ptr<TInternalStringList> FStringList;
  mutable TCriticalSection FLock;
};

// ===== Geodesic computations ===================================================================
// (section: geodesy)
// Angles are decimal degrees, converted internally. Latitudes and longitudes are not range
// checked. Distances on the sphere use R = 6378.137 km unless stated otherwise. Every function is
// stateless and may be called from any thread.

// Radians to degrees in extended precision: x / pi * 180.
long double rad2deg(long double x);

// Quadrant arctangent with the range [-pi/2, 3pi/2): arctan(Y/X) for X > 0, arctan(Y/X) + pi for
// X < 0, and for X = 0 +pi/2 when Y >= 0, else -pi/2. NaN in either argument gives NaN.
// Note: inside namespace orvane an unqualified atan2 names this function; write std::atan2 for
// the runtime's (-pi, pi] one.
double atan2(double Y, double X);

// Great-circle (haversine) distance in km, R = 6378.137 km. Coincident points give 0; antipodal
// points give half the circumference (never NaN from rounding).
double DistanceFrom(double dLatitudeStart, double dLongitudeStart, double dLatitudeEnd,
                    double dLongitudeEnd);
// The same distance by the two-argument arctangent, R = 6378.14 km.
double distance_ortho(double Lat1, double Lng1, double Lat2, double Lng2);

// Initial great-circle bearing rounded half to even, 0..359 (two identical points give 90, east).
// ERangeError when a coordinate is NaN.
int32_t bearing(double lat1, double lng1, double lat2, double lng2);
// Initial great-circle bearing in [0, 360) degrees; NaN for NaN input.
double dbearing(double lat1, double lng1, double lat2, double lng2);
// bearing(), with the haversine distance (km) in Distance.
int32_t BearingDistance(double lat1, double lng1, double lat2, double lng2, double& Distance);
// The 45-degree compass sector of dbearing(); each sector is open below and closed above, north
// takes both 22.5 and 337.5. ldUnknown when the bearing is not a number.
TLocationDirection LocationDirection(double lat1, double lng1, double lat2, double lng2);

// The point reached from (lat1, lon1) after meters along the great circle of initial bearing
// brng. The longitude is not brought back into -180..180 (it may lie up to 270 degrees east of
// lon1).
void LatLonFromDistanceBearing(double lat1, double lon1, double brng, double meters, double& lat2,
                               double& lon2);
// The same with a distance in km, on TLatLng records.
void LatLngFromBearingDistance(const TLatLng& From, double Bearing, double Distance, TLatLng& To);

// The box enclosing the circle of Radius km around (Lat, Lng). A box that holds a pole spans the
// latitudes up to that pole and the longitudes -180..180; a box across the antimeridian has
// lngSW > lngNE.
void boundingCoordinates(double Lat, double Lng, double Radius, double& latSW, double& lngSW,
                         double& latNE, double& lngNE);
// Area of a box in km2: its height along the meridian Lng2 times its width along the parallel
// Lat1 (both by DistanceFrom).
double BoundingArea(double Lat1, double Lng1, double Lat2, double Lng2);

// Altitude in metres of a viewpoint Range metres away at Tilt degrees from the vertical: the
// viewing height less the drop of the earth's curve (R = 6378200 m) at the horizontal distance.
double AltitudeFromRangeTilt(double Range, double Tilt);

// Degrees, minutes and whole seconds of Decimal, each truncated towards zero (a negative value
// gives non-positive parts). A value within a microsecond of arc below a whole second counts as
// that second, so 1.2 gives 1, 12, 0 and not 1, 11, 59 from its binary form.
void DecimalToDMS(double Decimal, double& D, double& M, double& S);

// ---- Vincenty's formulas on an ellipsoid -------------------------------------------------------
// The WGS 84 forms use a = 6378137 m, b = 6356752.314 m and f = (a - b) / a.

// The point reached from (lat1, lon1) after Dist km along the geodesic of initial bearing
// `bearing`. Returns false, leaving lat2 and lon2 unwritten, when the series does not converge
// within 100 rounds (as for NaN or infinite input). lon2 = lon1 + the longitude difference, not
// brought back into -180..180.
bool VincentyDirectDistance(double lat1, double lon1, double bearing, double Dist, double& lat2,
                            double& lon2);
// Geodesic distance in km between two points. Coincident points give 0. Raises Exception
// "No convergence" when the iteration does not settle within 1000 rounds (nearly antipodal
// points, NaN input).
double VincentyInverseDistance(double lat1, double lon1, double lat2, double lon2);
// The same distance in a chosen unit (0 statute miles, 1 km, 2 nautical miles, any other -1)
// with the initial bearing at the first point and the forward bearing at the second point, both
// in [0, 360). Raises Exception "No convergence" as above, leaving the bearings unwritten.
double VincentyInverseDistance(double lat1, double lon1, double lat2, double lon2,
                               double& Bearing1, double& Bearing2, int32_t Unit);

// On the ellipsoid of the given semi-axes (X = longitude, Y = latitude; distances in the unit of
// the axes). Both azimuths are set to 0 first; coincident points give 0. Azimuth1 is the initial
// bearing at P1, Azimuth2 the bearing from P2 back towards P1, both in [0, 360). +infinity, with
// both azimuths 0, when the iteration does not settle within 99 rounds (nearly antipodal points,
// NaN input).
double VincentiGeodeticInverse(const TDoublePoint& P1, const TDoublePoint& P2, double SemiMajor,
                               double SemiMinor, double& Azimuth1, double& Azimuth2);
// The point reached from P after Distance along the geodesic of initial Azimuth (degrees); the
// longitude is not brought back into -180..180. A zero distance gives P. NaN on both coordinates
// when the series does not converge within 1000 rounds (as for NaN or infinite input).
TDoublePoint VincentiGeodesicDirect(const TDoublePoint& P, double Azimuth, double Distance,
                                    double SemiMajor, double SemiMinor);

// Area of the polygon of the first N points (X = longitude, Y = latitude, degrees; the outline
// closes by itself) on a sphere of that Radius, in Radius units squared. The outline is cut into
// triangles in the longitude/latitude plane (ear clipping); each adds its spherical area, taken
// negative when the triangle turns the other way on the sphere than in the plane.
// +infinity when N < 3, when N exceeds the points given, when a coordinate is not finite, or when
// the outline cannot be cut (a self-intersecting outline).
double CalculatePolygonArea(const std::vector<TDoublePoint>& Points, int32_t N, double Radius);

// ===== Map observer and deferred message queue ==================================================
// (section: observer)
}  // namespace orvane; the headers of the observer and the queue are included outside it

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/lwDispatcher.h"
#include "platform/lwStringList.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"

namespace orvane {

// A notify event: the handler receives the sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// ---- Map observer ------------------------------------------------------------------------------
// An event sink through which layers, overlays, companion controls and services follow a map.
// The map calls Send on each observer whose zoom range (MinZoom <= zoom <= MaxZoom) holds its
// current zoom, from the most recently attached observer to the first; Send itself tests
// neither the zoom range nor MapFree. Codes without a slot do nothing.
//
// Delivery. A message delivered at once runs its slot (when assigned) in the calling thread
// before Send returns; an exception from the slot reaches the caller. A message delivered on the
// next turn looks at its slot when Send is called: unassigned, nothing happens; assigned, a call
// is queued for the main thread's next turn (also when Send runs on the main thread, in the order
// of sending), which runs the slot as it then stands (cleared by then: nothing). An exception
// from a queued slot goes to the dispatcher's exception handler.
//
// Lifetime. Queued deliveries carry the observer's dispatch token: CancelPending() (called by the
// map when it detaches the observer) and the destructor drop them, so a detached or freed
// observer is never reached. A slot may detach or free its own observer, or another one, while it
// runs. Message 3030 (the map is being freed) sets MapFree and drops what the observer still has
// queued before its slot runs, since those deliveries refer to a map that is going away. Message
// 3058 (a shape is being freed) is delivered at once, while the shape still exists, and drops the
// queued deliveries whose parameter is that shape. Objects passed with queued deliveries must
// otherwise outlive the next turn.
//
// Threads. Send may run in any thread. Slots are assigned before the observer is attached (and
// changed on the main thread only while no worker sends to it).
class TOrvaneObserver : public TObject {
public:
  // Every slot unassigned, MapFree false, MaxZoom 23, MinZoom 0.
  TOrvaneObserver();
  ~TOrvaneObserver() override;
  TOrvaneObserver(const TOrvaneObserver&) = delete;
  TOrvaneObserver& operator=(const TOrvaneObserver&) = delete;

  // Delivers map message msg with its parameter WParam to this observer.
  void Send(uint32_t msg, TObject* WParam);

  // Drops every delivery this observer still has queued. Later messages are queued again.
  void CancelPending();
  // Drops the queued deliveries whose parameter is WParam.
  void CancelPending(const TObject* WParam);

  // Set when the map announced that it is being freed (3030).
  bool MapFree() const noexcept { return FMapFree.load(std::memory_order_acquire); }
  // The zoom range in which the map calls this observer, both ends included.
  uint8_t MaxZoom() const noexcept { return FMaxZoom.load(std::memory_order_relaxed); }
  void setMaxZoom(uint8_t Value) noexcept { FMaxZoom.store(Value, std::memory_order_relaxed); }
  uint8_t MinZoom() const noexcept { return FMinZoom.load(std::memory_order_relaxed); }
  void setMinZoom(uint8_t Value) noexcept { FMinZoom.store(Value, std::memory_order_relaxed); }

  // One slot per map message (the message of each is in Send's table).
  TNotifyEvent OnMapFree;
  TNotifyEvent OnMapTileServer;
  TNotifyEvent OnMapResize;
  TNotifyEvent OnMapStartMove;
  TNotifyEvent OnMapEndMove;
  TNotifyEvent OnMapMove;
  TNotifyEvent OnMapCompletetiles;
  TNotifyEvent OnMapMouseMove;
  TNotifyEvent OnMapMouseDown;
  TNotifyEvent OnMapMouseUp;
  TNotifyEvent OnMapMouseClick;
  TNotifyEvent OnMapBounds;
  TNotifyEvent OnMapChangeBounds;
  TNotifyEvent OnMapAddRoute;
  TNotifyEvent OnMapErrorRoute;
  TNotifyEvent OnMapChangeRoute;
  TNotifyEvent OnMapRotation;
  TNotifyEvent OnMapAnimation;
  TNotifyEvent OnMapShapeDragStart;
  TNotifyEvent OnMapShapeDrag;
  TNotifyEvent OnMapShapeDragEnd;
  TNotifyEvent OnMapShapeMove;
  TNotifyEvent OnMapShapeDescription;
  TNotifyEvent OnMapShapeProperties;
  TNotifyEvent OnMapShapeHint;
  TNotifyEvent OnMapShapeClick;
  TNotifyEvent OnMapShapeOverIntent;
  TNotifyEvent OnMapShapeLongClick;
  TNotifyEvent OnMapShapeLongPress;
  TNotifyEvent OnMapShapeDblClick;
  TNotifyEvent OnMapShapeRightClick;
  TNotifyEvent OnMapShapeFree;
  TNotifyEvent OnMapShapePathChange;
  TNotifyEvent OnMapShapeMouseOut;
  TNotifyEvent OnMapShapeMouseOver;
  TNotifyEvent OnMapShapeMouseDown;
  TNotifyEvent OnMapShapeMouseUp;
  TNotifyEvent OnMapLoad;
  TNotifyEvent OnShapesPaint;
  TNotifyEvent OnMapActiveChange;
  TNotifyEvent OnMapHiResChange;
  TNotifyEvent OnMapPaint;
  TNotifyEvent OnMapzoom;
  TNotifyEvent OnMapShapesChange;
  TNotifyEvent OnMapShapesOSMLoad;
  TNotifyEvent OnMapScreenShoots;
  TNotifyEvent OnMapfitBounds;
  TNotifyEvent OnMapMouseStop;
  TNotifyEvent OnMapFocus;
  TNotifyEvent OnMapLoadGraphic;
  TNotifyEvent OnMapTileServerChanged;

private:
  struct TPendingDelivery;
  using TSlot = TNotifyEvent TOrvaneObserver::*;

  void Queue(TSlot slot, TObject* sender, TObject* WParam);
  void Deliver(const std::shared_ptr<TPendingDelivery>& pending, TSlot slot, TObject* sender);

  std::atomic<bool> FMapFree{false};
  std::atomic<uint8_t> FMaxZoom{23};
  std::atomic<uint8_t> FMinZoom{0};
  // Guards the token and the list of queued deliveries. Never held while a slot runs.
  std::mutex FPendingLock;
  // Deliveries queued and not yet run or dropped (an entry expires once its call is gone).
  std::vector<std::weak_ptr<TPendingDelivery>> FPending;
  size_t FPendingCompactAt = 16;
  // The token of the queued deliveries; replaced by a fresh one when they are dropped.
  std::unique_ptr<TDispatchToken> FToken;
};

// ---- Deferred message queue ----------------------------------------------------------------
// One pending message of TLwNotify. The queue owns the message, not WParam or LParam.
class TlwNotifyMessage : public TObject {
public:
  uint32_t msg = 0;
  bool Abort = false;
  TObject* WParam = nullptr;
  TObject* LParam = nullptr;
};

// The deferred message queue of a map control (FMX build). Each line is the decimal text of a
// message code and its object the TlwNotifyMessage. Shapes, groups, loaders and the control post
// with NotifyMessage; the control pumps one message per animation tick with PumpMessage, which
// fires the event of the oldest message:
//   3024 OnRepaint (carried out by NotifyMessage, never queued)  3025 OnBounds  3026 OnHidehint
//   3027 OnLoad (WParam; queued every time)  3028 OnDirection  3029 OnFitBounds (WParam)
//   3058 OnReload  3061 OnCenter  3062 OnLocationChange  3065 OnPanTo (WParam)
//   3070 OnShowAll (WParam)  3071 OnShowHint (WParam)  3079 OnSetRotation (WParam)
//   3083 OnFocus (WParam)
// The sender is the queue unless marked WParam. Other codes are queued and freed unfired.
// A code already pending (and not aborted) is not queued again: the pending message keeps its
// parameters and its place.
//
// Threads. Any thread may post; PumpMessage, Remove and Clear run on the main thread, and events
// fire there only. A 3024 posted by a worker is carried out on the main thread (queued to it).
// Nothing posted is lost: a post made while an event of the queue runs is queued as usual, and a
// 3024 posted from inside OnRepaint is carried out on the next turn. The inherited list members
// read and change the lines without the queue's lock: use them on the main thread only while no
// worker posts.
//
// Exceptions. One raised by OnRepaint inside NotifyMessage on the main thread reaches the caller.
// One raised by an event that PumpMessage fires does not leave PumpMessage (the message is freed
// all the same); it is handed to the dispatcher's exception handler on the next turn.
class TLwNotify : public TStringList {
public:
  // Empty, unsorted, all events unassigned.
  TLwNotify();
  // Frees the pending messages and drops repaints still queued to the main thread.
  ~TLwNotify() override;

  void NotifyMessage(uint32_t MsgConst, TObject* WParam, TObject* LParam);
  // Fires and frees the oldest pending message. Nothing when the queue is empty or when called
  // from inside OnRepaint while NotifyMessage carries out a 3024.
  void PumpMessage();
  // Marks the oldest pending message whose WParam is the given object as aborted: pumping frees
  // it without firing. Only that one message is marked.
  void Remove(const TObject* WParam);
  // Frees every pending message, from the last to the first, and empties the list.
  void Clear() override;

  TNotifyEvent OnLocationChange;
  TNotifyEvent OnPanTo;
  TNotifyEvent OnCenter;
  TNotifyEvent OnShowHint;
  TNotifyEvent OnFitBounds;
  TNotifyEvent OnRepaint;
  TNotifyEvent OnBounds;
  TNotifyEvent OnHidehint;
  TNotifyEvent OnLoad;
  TNotifyEvent OnDirection;
  TNotifyEvent OnReload;
  TNotifyEvent OnShowAll;
  TNotifyEvent OnSetRotation;
  TNotifyEvent OnFocus;

private:
  // Fires OnRepaint on the main thread, or queues it to the next turn when OnRepaint is running.
  void Repaint();

  TCriticalSection FLock;
  // Set (main thread) while NotifyMessage carries out a 3024, that is while OnRepaint runs.
  std::atomic<int> FInNotifyMessage{0};
  // Repaints queued to the main thread.
  TDispatchToken FToken;
};

}  // namespace orvane
