// Records, enumerations and their text forms.
#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_text.h"

#include <array>
#include <string_view>
#include <utility>

#include "platform/lwEncoding.h"

namespace orvane {

namespace {

// Text of every tile source in ordinal order. The values without a text of their own are written
// "Osm" (and therefore read back as tsOSM).
constexpr std::array<std::string_view, kTileServerCount> kTileServerText = {
    "Osm",                     // tsNone
    "openmapquest",            // tsOpenMapQuest
    "openmapquestsat",         // tsOpenMapQuestSat
    "cloudmade",               // tsCloudMade
    "Osm",                     // tsOSM
    "opencyclemap",            // tsOpenCycleMap
    "opnv",                    // tsOPNV
    "ArcGisWorldTopoMap",      // tsArcGisWorldTopoMap
    "ArcGisWorldStreetMap",    // tsArcGisWorldStreetMap
    "ArcGisWorldImagery",      // tsArcGisWorldImagery
    "BingRoad",                // tsBingRoad
    "BingAerial",              // tsBingAerial
    "BingAerialLabels",        // tsBingAerialLabels
    "Osm",                     // tsOwnerDraw
    "Custom",                  // tsCustom
    "HereNormal",              // tsHereNormal
    "HereTerrain",             // tsHereTerrain
    "HereMobile",              // tsHereMobile
    "HereHiRes",               // tsHereHiRes
    "HereTransit",             // tsHereTransit
    "HereTraffic",             // tsHereTraffic
    "HereFlow",                // tsHereFlow
    "HereTruck",               // tsHereTruck
    "HereTruckTransparent",    // tsHereTruckTransparent
    "HereHybrid",              // tsHereHybrid
    "HereSatellite",           // tsHereSatellite
    "HereReducedNight",        // tsHereReducedNight
    "HereNormalNight",         // tsHereNormalNight
    "HereXBNormalNight",       // tsHereXBNormalNight
    "MapBoxSatellite",         // tsMapBoxSatellite
    "MapBoxStreets",           // tsMapBoxStreets
    "MapBoxStreetsSatellite",  // tsMapBoxStreetsSatellite
    "MapBoxStreetsBasic",      // tsMapBoxStreetsBasic
    "MapBoxOutdoors",          // tsMapBoxOutdoors
    "VectorMapZen",            // tsVectorMapZen
    "YandexNormal",            // tsYandexNormal
    "YandexSatellite",         // tsYandexSatellite
    "YandexHybrid",            // tsYandexHybrid
    "YandexPeople",            // tsYandexPeople
    "DigitalGlobeRecent",      // tsDigitalGlobeRecent
    "DigitalGlobeTerrain",     // tsDigitalGlobeTerrain
    "OsmFr",                   // tsOsmFr
    "OpenTopoMap",             // tsOpenTopoMap
    "Mapillary",               // tsMapillary
    "TomTomBasic",             // tsTomTomBasic
    "TomTomHybrid",            // tsTomTomHybrid
    "TomTomNight",             // tsTomTomNight
    "TomTomIncident",          // tsTomTomIncident
    "TomTomFlow",              // tsTomTomFlow
    "HyddaFull",               // tsHyddaFull
    "OsmDe",                   // tsOsmDe
    "TopPlusWebOpen",          // tsTopPlusWebOpen
    "TopPlusWebOpengrey",      // tsTopPlusWebOpenGrey
    "Osm",                     // tsbingCanvasGray
    "Osm",                     // tsbingCanvasDark
    "Osm",                     // tsbingCanvasLight
    "Osm",                     // tsBaseOpenSnowMap
    "Osm",                     // tsPisteOpenSnowMap
    "HotOsm",                  // tsHotOsm
    "Ign",                     // tsIgn
    "CyclOSM",                 // tsCyclOSM
    "TomTomSat",               // tsTomTomSat
    "OpenRailWayMap",          // tsOpenRailWayMap
    "ArcGisWorldOceanBase",    // tsArcGisWorldOceanBase
    "Osm",                     // tsAqicn
    "Osm",                     // tsThunderForest
    "Here",                    // tsHere
    "StadiaMaps",              // tsStadiaMaps
    "Geoapify",                // tsGeoApify
    "Google",                  // tsGoogle
    "Maptiler",                // tsMapTiler
    "OsmCh",                   // tsOsmCh
    "WayMarkedTrails",         // tsWayMarkedTrails
    "azure",                   // tsAzure
};

#if LW_VCL
constexpr std::array<std::string_view, 9> kPenStyleText = {
    "solid", "dash", "dot", "dashdot", "dashdotdot", "clear", "insideframe", "userstyle", "alternate"};
#else
constexpr std::array<std::string_view, 5> kPenStyleText = {"solid", "dot", "dash", "dashdot",
                                                           "userstyle"};
#endif
#if LW_VCL
static_assert(kPenStyleText.size() == size_t{psAlternate} + 1, "one text per pen style");
#else
static_assert(kPenStyleText.size() == size_t{psUserStyle} + 1, "one text per pen style");
#endif

constexpr std::array<std::string_view, 7> kRouteTypeText = {
    "fastest", "shortest", "pedestrian", "bicycle", "multimodal", "car", "truck"};
static_assert(kRouteTypeText.size() == size_t{rtTruck} + 1, "one text per route type");

// POI shape names without the "poi" prefix; poiArrowHead has no name of its own.
constexpr std::array<std::string_view, 14> kPoiShapeText = {
    "Ellipse", "Star",  "Rect",  "Triangle",  "OwnerDraw", "Hexagon",       "Diamond",
    "Text",    "Arrow", "Ellipse", "Cross",   "DiagCross", "DirectionSign", "None"};
static_assert(kPoiShapeText.size() == size_t{PoiNone} + 1, "one text per POI shape");

// Index of the first entry equal to s without regard to case, or -1.
template <size_t N>
int indexOfText(const std::array<std::string_view, N>& table, std::string_view s) {
  for (size_t i = 0; i < N; ++i)
    if (SameText(table[i], s)) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::string tsToString(TTileServer ts) {
  if (ts >= kTileServerCount) return "Osm";
  return std::string(kTileServerText[ts]);
}

TTileServer StringToTs(const std::string& s) {
  // "Osm" is written by several values; it reads as tsOSM like every unknown text.
  for (int i = 0; i < kTileServerCount; ++i) {
    const std::string_view text = kTileServerText[static_cast<size_t>(i)];
    if (text != "Osm" && SameText(text, s)) return static_cast<TTileServer>(i);
  }
  return tsOSM;
}

std::string penStyleToString(TPenStyle ps) {
  if (ps >= kPenStyleText.size()) return std::string(kPenStyleText[psSolid]);
  return std::string(kPenStyleText[ps]);
}

TPenStyle StringToPenStyle(const std::string& s) {
  const int i = indexOfText(kPenStyleText, s);
  return i < 0 ? psSolid : static_cast<TPenStyle>(i);
}

std::string puToStr(TPOIUnit pu) { return pu == puMeter ? "meter" : "pixel"; }

TPOIUnit StrToPu(const std::string& s) { return SameText(s, "meter") ? puMeter : puPixel; }

std::string rtToStr(TMQRouteType rt) {
  if (rt >= kRouteTypeText.size()) return std::string(kRouteTypeText[rtBicycle]);
  return std::string(kRouteTypeText[rt]);
}

TMQRouteType StrToRt(const std::string& s) {
  const int i = indexOfText(kRouteTypeText, s);
  return i < 0 ? rtBicycle : static_cast<TMQRouteType>(i);
}

std::string poiShapeToStr(TPOIShape ps) {
  if (ps >= kPoiShapeText.size()) return std::string(kPoiShapeText[poiEllipse]);
  return std::string(kPoiShapeText[ps]);
}

std::string psToStr(TPOIShape ps) { return "poi" + poiShapeToStr(ps); }

TPOIShape StrToPs(const std::string& s) {
  // Only the prefixed names are read; poiArrowHead's slot holds "Ellipse" and so never matches
  // before poiEllipse does.
  if (s.size() < 3 || !SameText(std::string_view(s).substr(0, 3), "poi")) return poiEllipse;
  const int i = indexOfText(kPoiShapeText, std::string_view(s).substr(3));
  return i < 0 ? poiEllipse : static_cast<TPOIShape>(i);
}

std::string DashStyleToString(const TDashStyle& dash) {
  std::string result;
  for (size_t i = 0; i < dash.size(); ++i) {
    if (i > 0) result += '-';
    result += DoubleToStr(dash[i]);
  }
  return result;
}

TDashStyle StringToDashStyle(const std::string& s) {
  TDashStyle result;
  std::string rest = s;
  do {
    const std::string item = strToken(rest, '-');
    result.push_back(static_cast<float>(StrToDoubleDef(item, 0)));
  } while (!rest.empty());
  return result;
}

std::string NumberToAlphabet(int32_t n) {
  if (n < 0) return {};
  std::string result;
  for (;;) {
    result.insert(result.begin(), static_cast<char>('A' + n % 26));
    const int32_t q = n / 26;
    if (q == 0) break;
    n = q - 1;
  }
  return result;
}

#if LW_VCL
namespace {
// Busy-cursor state; the cursor calls are made on the main thread.
int gWaitCount = 0;
TCursor gRememberedCursor = crDefault;
TCursor gStandInCursor = crDefault;
std::function<TCursor()> gGetCursor;
std::function<void(TCursor)> gSetCursor;

void setScreenCursor(TCursor c) {
  if (gSetCursor)
    gSetCursor(c);
  else
    gStandInCursor = c;
}
}  // namespace

void SetScreenCursorHook(std::function<TCursor()> getCursor, std::function<void(TCursor)> setCursor) {
  gGetCursor = std::move(getCursor);
  gSetCursor = std::move(setCursor);
}

TCursor ScreenCursor() { return gGetCursor ? gGetCursor() : gStandInCursor; }

void WaitCursor(bool Wait) {
  if (Wait) {
    ++gWaitCount;
    const TCursor current = ScreenCursor();
    if (current != crHourGlass) {
      gRememberedCursor = current;
      setScreenCursor(crHourGlass);
    }
  } else {
    if (gWaitCount <= 0) return;  // unbalanced call
    const bool last = gWaitCount == 1;
    --gWaitCount;
    if (last && ScreenCursor() == crHourGlass) setScreenCursor(gRememberedCursor);
  }
}
#else
void WaitCursor(bool) {}
#endif

}  // namespace orvane
