// Records, enumerations and their text forms.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TMemoryStream;  // platform/lwStreams.h
class TBitmap;        // the platform bitmap

// ---- Records -----------------------------------------------------------------------------------
// A WGS 84 position in degrees, longitude first.
struct TLatLng {
  double Lng = 0;
  double Lat = 0;
};

// What a compass shows of one tracked shape: its colour, its bearing (degrees clockwise from
// north), the shape (not owned; nil when none) and its distance in kilometres.
class TCompassTracker : public TObject {
public:
  uint32_t Color = 0;  // TAlphaColor
  double Angle = 0;
  TObject* Item = nullptr;
  double Km = 0;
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

}  // namespace orvane
ORVANE_PUBLIC_END
