// TOrvaneServer: the provider table. SetTileServer selects one of the built-in tile sources.
//
// Selecting a source resets everything a previous provider may have set, then applies the
// provider's row: cache name, tile format, zoom range, tile size, URL builder, the styles the
// source offers, the attribution, and a few special steps (traffic sources keep their tiles off
// the disk, the snow maps send a "Referer", the Yandex sources use the ellipsoidal Mercator
// projection, ...). The whole selection runs as one settings batch, so the server is told once.
//
// Disk cache folder. The server remembers one cache folder. The traffic sources switch the disk
// cache off (their tiles are never worth keeping): they remember the folder and clear it, and
// leaving them gives it back. A source that remembers the folder never overwrites a remembered
// folder with an empty one: moving from one traffic source to another, or from a traffic
// source to the Google source, would otherwise lose the folder for good.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_records.h"
#include "groups/ulwShapesGroup.h"
#include "tiles/ulwBingRest.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwTileHosts.h"

namespace orvane {

namespace {

using S = TOrvaneServer;
using TBuilder = void (TOrvaneServer::*)(std::string&, int32_t, int32_t, int32_t);

// A member builder bound to the server that owns the settings. Each builder gets its own closure
// type, so SameHandlerCode tells builders apart.
template <TBuilder Builder>
TOnMapServerTilePath bound(TOrvaneServer* Owner) {
  return [Owner](std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
    (Owner->*Builder)(TileFilename, X, Y, z);
  };
}
using TBoundBuilder = TOnMapServerTilePath (*)(TOrvaneServer* Owner);

// What a row does with the disk cache folder before its settings are made.
enum TDiskCacheStep : uint8_t {
  dcKeep,      // nothing
  dcRemember,  // the folder is remembered and stays on
  dcOff,       // the folder is remembered and cleared (traffic tiles)
};

// Special steps made after the row's settings.
enum TProviderFlag : uint8_t {
  pfBing = 1,       // the tiles come from the Bing imagery client
  pfEllipsoid = 2,  // the ellipsoidal Mercator projection
  pfReferer = 4,    // the pools send the OpenSnowMap "Referer"
};

// A one-off step of a row, made after its settings and before its initial style.
using TProviderHook = void (*)(TOrvaneServer& Server, TTileServerInfo& Info);

void cloudMadeKey(TOrvaneServer&, TTileServerInfo& Info) { Info.Key = _CloudMadeKey.get(); }
void googleSession(TOrvaneServer& Server, TTileServerInfo&) { Server.UpdateGoogleSession(); }

// One provider. A row without a name keeps the reset's name, format, zoom range and attribution;
// a row without a builder keeps the reset's builder.
struct TProviderRow {
  TTileServer Value;
  const char* Name = nullptr;
  TStreamType Format = stNone;
  uint8_t MinZoom = 2;
  uint8_t MaxZoom = 0;
  int32_t TileSize = 256;
  TBoundBuilder Builder = nullptr;
  const char* CopyRight = "";
  std::span<const char* const> Styles = {};  // the styles the source offers
  const char* Style = nullptr;                // the initial style
  TDiskCacheStep DiskCache = dcKeep;
  uint8_t Flags = 0;
  TProviderHook Hook = nullptr;

  constexpr bool has(TProviderFlag Flag) const { return (Flags & Flag) != 0; }

  // Modifiers of a row being written (row(...).tileSize(512)...).
  constexpr TProviderRow minZoom(uint8_t Zoom) && { MinZoom = Zoom; return *this; }
  constexpr TProviderRow tileSize(int32_t Size) && { TileSize = Size; return *this; }
  constexpr TProviderRow styles(std::span<const char* const> Names) && { Styles = Names; return *this; }
  constexpr TProviderRow style(const char* Initial) && { Style = Initial; return *this; }
  constexpr TProviderRow diskCache(TDiskCacheStep Step) && { DiskCache = Step; return *this; }
  constexpr TProviderRow flags(uint8_t Set) && { Flags |= Set; return *this; }
  constexpr TProviderRow hook(TProviderHook Step) && { Hook = Step; return *this; }
};

constexpr TProviderRow row(TTileServer Value, const char* Name, TStreamType Format, uint8_t MaxZoom,
                           TBoundBuilder Builder, const char* CopyRight) {
  return TProviderRow{
      .Value = Value, .Name = Name, .Format = Format, .MaxZoom = MaxZoom, .Builder = Builder, .CopyRight = CopyRight};
}

// No settings of its own: no name, no attribution, the OpenStreetMap builder of the reset.
constexpr TProviderRow resetOnly(TTileServer Value) { return TProviderRow{Value}; }

// The Bing rows: their tiles, attribution and imagery metadata come from the Bing imagery
// client (tiles/ulwBingRest.h), which the row's hook creates and asks for the row's imagery set.
template <TBingImagerySet Set>
void bingImagery(TOrvaneServer& Server, TTileServerInfo&) {
  Server.useBingImagery(Set);
}
constexpr TProviderRow bing(TTileServer Value, const char* Name, TStreamType Format, TProviderHook Imagery) {
  return row(Value, Name, Format, 19, nullptr, "").flags(pfBing).hook(Imagery);
}

// Attributions shared by several rows.
constexpr const char* kCopyMapQuest = "Tiles Courtesy of MapQuest";
constexpr const char* kCopyHere = "Map data © Here";
constexpr const char* kCopyMapBox = "© Mapbox © OpenStreetMap";
constexpr const char* kCopyMapBoxGlobe = "© Mapbox © OpenStreetMap © DigitalGlobe";
constexpr const char* kCopyYandex = "© Yandex";
constexpr const char* kCopyDigitalGlobe = "© DigitalGlobe ";
constexpr const char* kCopyTomTom = "© TomTom";
constexpr const char* kCopyTopPlus = "© Bundesamt für Kartographie und Geodäsie (Jahr)";
constexpr const char* kCopySnowMap =
    "Map data © OpenStreetMap contributors (https://www.openstreetmap.org, ODbL) | "
    "Pistes © OpenSnowMap (https://www.opensnowmap.org, CC-BY-SA)";

// Styles the sources offer.
constexpr const char* kBingRoadStyles[] = {"traffic"};
constexpr const char* kMapBoxBasicStyles[] = {"navigation-day-v1", "navigation-night-v1", "light-v10", "dark-v10"};
constexpr const char* kIgnStyles[] = {"IMAGERY", "SCAN"};
constexpr const char* kHereStyles[] = {"explore.day", "lite.day", "explore.night", "satellite.day",
                                       "explore.satellite.day"};
constexpr const char* kStadiaStyles[] = {"alidade_smooth", "alidade_smooth_dark", "outdoors",  "stamen_toner",
                                         "stamen_terrain", "stamen_watercolor",   "osm_bright"};
constexpr const char* kGeoapifyStyles[] = {
    "osm-carto",        "osm-bright",        "osm-bright-grey",          "osm-bright-smooth",
    "klokantech-basic", "osm-liberty",       "maptiler-3d",              "toner",
    "toner-grey",       "positron",          "dark-matter",              "dark-matter-brown",
    "dark-matter-yellow-roads", "dark-matter-dark-grey", "dark-matter-dark-purple", "dark-matter-purple-roads",
    "positron-blue",    "positron-red"};
constexpr const char* kGoogleStyles[] = {"satellite", "terrain", "roadmap"};
constexpr const char* kOsmChStyles[] = {"switzerland", "osm-swiss-style"};
constexpr const char* kWayMarkedStyles[] = {"hiking", "cycling", "mtb", "skating", "mtb", "riding", "slopes"};
constexpr const char* kAzureStyles[] = {
    "microsoft.base.road",           "microsoft.base.labels.road",      "microsoft.base.hybrid.road",
    "microsoft.base.darkgrey",       "microsoft.imagery",               "microsoft.traffic.absolute.main",
    "microsoft.weather.radar.main",  "microsoft.weather.infrared.main", "microsoft.traffic.absolute.main ",
    "microsoft.traffic.relative.main", "microsoft.traffic.relative.dark", "microsoft.traffic.delay.main",
    "microsoft.traffic.reduced.main"};

// One row per source, in the order of the enumeration.
constexpr TProviderRow kProviderRows[] = {
    resetOnly(tsNone),
    row(tsOpenMapQuest, "MQ-ROAD", stJpeg, 19, &bound<&S::GetOpenMapQuest>, kCopyMapQuest),
    row(tsOpenMapQuestSat, "MQ-SAT", stJpeg, 11, &bound<&S::GetOpenMapQuestSat>,
        "Tiles Courtesy of MapQuest - Portions Courtesy NASA/JPL-Caltech and U.S. Depart. of Agriculture, Farm "
        "Service Agency"),
    row(tsCloudMade, "CM-ROAD", stPng, 19, &bound<&S::GetCloudMade>,
        "Map data © OpenStreetMap contributors, CC-BY-SA, Imagery © CloudMade")
        .hook(&cloudMadeKey)
        .style("997"),
    row(tsOSM, "OSM", stPng, 19, &bound<&S::GetOSM>, "Map data © OpenStreetMap contributors, CC-BY-SA, Mapnik"),
    row(tsOpenCycleMap, "OCM", stPng, 19, &bound<&S::GetOpenCycleMap>,
        "Map data © OpenStreetMap contributors, CC-BY-SA, OpenCycleMap"),
    row(tsOPNV, "OPNV", stPng, 17, &bound<&S::GetOPNV>, "Map data © OpenStreetMap contributors, CC-BY-SA, OPNV"),
    row(tsArcGisWorldTopoMap, "World_Topo_Map", stPng, 19, &bound<&S::GetArcGisWorldTopoMap>,
        "Esri, DeLorme, NAVTEQ, TomTom, Intermap, increment P Corp., GEBCO, USGS, FAO, NPS, NRCAN, GeoBase, IGN, "
        "Kadaster NL, Ordnance Survey, Esri Japan, METI, Esri China (Hong Kong), swisstopo, and the GIS User "
        "Community"),
    row(tsArcGisWorldStreetMap, "World_Street_Map", stPng, 19, &bound<&S::GetArcGisWorldStreetMap>,
        "Esri, DeLorme, NAVTEQ, USGS, Intermap, iPC, NRCAN, Esri Japan, METI, Esri China (Hong Kong), Esri "
        "(Thailand), TomTom"),
    row(tsArcGisWorldImagery, "World_Imagery", stPng, 19, &bound<&S::GetArcGisWorldImagery>,
        "Esri, DigitalGlobe, GeoEye, i-cubed, USDA, USGS, AEX, Getmapping, Aerogrid, IGN, IGP, swisstopo, and the "
        "GIS User Community"),
    bing(tsBingRoad, "BING-ROAD", stPng, &bingImagery<bisRoad>).styles(kBingRoadStyles),
    bing(tsBingAerial, "BING-AERIAL", stJpeg, &bingImagery<bisAerial>),
    bing(tsBingAerialLabels, "BING-AERIAL-LABELS", stJpeg, &bingImagery<bisAerialWithLabels>),
    TProviderRow{.Value = tsOwnerDraw, .Builder = &bound<&S::GetEmpty>},  // the host draws: no URL
    resetOnly(tsCustom),
    row(tsHereNormal, "HERE-NORMAL", stPng, 19, &bound<&S::GetHereNormal>, kCopyHere),
    row(tsHereTerrain, "HERE-TERRAIN", stPng, 19, &bound<&S::GetHereTerrain>, kCopyHere),
    row(tsHereMobile, "HERE-MOBILE", stPng, 19, &bound<&S::GetHereMobile>, kCopyHere),
    row(tsHereHiRes, "HERE-HIRES", stPng, 19, &bound<&S::GetHereHiRes>, kCopyHere),
    row(tsHereTransit, "HERE-TRANSIT", stPng, 19, &bound<&S::GetHereTransit>, kCopyHere),
    row(tsHereTraffic, "HERE-TRAFFIC", stPng, 19, &bound<&S::GetHereTraffic>, kCopyHere).diskCache(dcOff),
    row(tsHereFlow, "HERE-FLOW", stPng, 19, &bound<&S::GetHereFlow>, kCopyHere).diskCache(dcOff),
    row(tsHereTruck, "HERE-TRUCK", stPng, 19, &bound<&S::GetHereTruck>, kCopyHere),
    row(tsHereTruckTransparent, "HERE-TRUCKTRANSPARENT", stPng, 19, &bound<&S::GetHereTruckTransparent>, kCopyHere),
    row(tsHereHybrid, "HERE-HYBRID", stJpeg, 19, &bound<&S::GetHereHybrid>, kCopyHere),
    row(tsHereSatellite, "HERE-SATELLITE", stJpeg, 19, &bound<&S::GetHereSatellite>, kCopyHere),
    row(tsHereReducedNight, "HERE-REDUCEDNIGHT", stPng, 19, &bound<&S::GetHereReducedNight>, kCopyHere),
    row(tsHereNormalNight, "HERE-NORMALNIGHT", stPng, 19, &bound<&S::GetHereNormalNight>, kCopyHere),
    row(tsHereXBNormalNight, "HERE-XBNORMALNIGHT", stPng, 19, &bound<&S::GetHereXBNormalNight>, kCopyHere),
    row(tsMapBoxSatellite, "MAPBOX-SATELLITE", stJpeg, 19, &bound<&S::GetMapBoxSatellite>, kCopyMapBoxGlobe)
        .tileSize(512),
    row(tsMapBoxStreets, "MAPBOX-STREET", stPng, 21, &bound<&S::GetMapBoxStreet>, kCopyMapBox).tileSize(512),
    row(tsMapBoxStreetsSatellite, "MAPBOX-STREETSSATELLITE", stJpeg, 19, &bound<&S::GetMapBoxStreetSatellite>,
        kCopyMapBoxGlobe)
        .tileSize(512),
    row(tsMapBoxStreetsBasic, "MAPBOX-STREET-BASIC", stPng, 21, &bound<&S::GetMapBoxStreetBasic>, kCopyMapBox)
        .styles(kMapBoxBasicStyles)
        .tileSize(512),
    row(tsMapBoxOutdoors, "MAPBOX-OUTDOORS", stPng, 21, &bound<&S::GetMapBoxOutdoors>, kCopyMapBox).tileSize(512),
    row(tsVectorMapZen, "VECTOR_MAPZEN", stGeoJSON, 20, &bound<&S::GetVectorMapZen>,
        "© OpenStreetMap contributors | Mapzen")
        .minZoom(14)
        .style("places,water,roads,buildings,pois"),
    row(tsYandexNormal, "YANDEX-NORMAL", stPng, 18, &bound<&S::GetYandexNormal>, kCopyYandex).flags(pfEllipsoid),
    row(tsYandexSatellite, "YANDEX-SATELLITE", stJpeg, 19, &bound<&S::GetYandexSatellite>, kCopyYandex)
        .flags(pfEllipsoid),
    row(tsYandexHybrid, "YANDEX-HYBRID", stPng, 18, &bound<&S::GetYandexHybrid>, kCopyYandex).flags(pfEllipsoid),
    row(tsYandexPeople, "YANDEX-PEOPLE", stPng, 18, &bound<&S::GetYandexPeople>, kCopyYandex).flags(pfEllipsoid),
    row(tsDigitalGlobeRecent, "DIGITALGLOBE-RECENT", stJpeg, 20, &bound<&S::GetDigitalGlobeRecent>,
        kCopyDigitalGlobe),
    row(tsDigitalGlobeTerrain, "DIGITALGLOBE-TERRAIN", stPng, 19, &bound<&S::GetDigitalGlobeTerrain>,
        kCopyDigitalGlobe),
    row(tsOsmFr, "OSMFR", stPng, 19, &bound<&S::GetOSMFr>,
        "© OpenStreetMap France - Map data © OpenStreetMap contributors, CC-BY-SA, Mapnik"),
    row(tsOpenTopoMap, "OPEN-TOPO-MAP", stPng, 17, &bound<&S::GetOpenTopoMap>,
        "map data: © OpenStreetMap contributors, SRTM | map style: © OpenTopoMap (CC-BY-SA)"),
    row(tsMapillary, "MAPILLARY-COVERAGE", stPng, 17, &bound<&S::GetMappilaryCoverage>, "© Mapillary"),
    row(tsTomTomBasic, "TOMTOM-BASIC", stPng, 22, &bound<&S::GetTomTomBasic>, kCopyTomTom),
    row(tsTomTomHybrid, "TOMTOM-HYBRID", stPng, 22, &bound<&S::GetTomTomHybrid>, kCopyTomTom),
    row(tsTomTomNight, "TOMTOM-LABELS", stPng, 22, &bound<&S::GetTomTomNight>, kCopyTomTom),
    row(tsTomTomIncident, "TOMTOM-INCIDENT", stPng, 22, &bound<&S::GetTomTomIncident>, kCopyTomTom)
        .diskCache(dcOff)
        .style("s1"),
    row(tsTomTomFlow, "TOMTOM-FLOW", stPng, 22, &bound<&S::GetTomTomFlow>, kCopyTomTom)
        .diskCache(dcOff)
        .style("absolute"),
    row(tsHyddaFull, "HYDDA-FULL", stPng, 18, &bound<&S::GetHyddaFull>, "© OpenStreetMap Sweden"),
    row(tsOsmDe, "OSMDE", stPng, 19, &bound<&S::GetOSMDe>,
        "© OpenStreetMap DE - Map data © OpenStreetMap contributors, CC-BY-SA, Mapnik"),
    row(tsTopPlusWebOpen, "TOP-PLUS-WEB-OPEN", stPng, 18, &bound<&S::GetTopPlusWebOpen>, kCopyTopPlus).style("web"),
    row(tsTopPlusWebOpenGrey, "TOP-PLUS-WEB-OPEN-GREY", stPng, 18, &bound<&S::GetTopPlusWebOpen>, kCopyTopPlus)
        .style("web_grau"),
    bing(tsbingCanvasGray, "BING-GRAY", stPng, &bingImagery<bisCanvasGray>),
    bing(tsbingCanvasDark, "BING-DARK", stPng, &bingImagery<bisCanvasDark>),
    bing(tsbingCanvasLight, "BING-LIGHT", stPng, &bingImagery<bisCanvasLight>),
    row(tsBaseOpenSnowMap, "BASESNOWMAP", stPng, 18, &bound<&S::GetBaseSnowMap>, kCopySnowMap).flags(pfReferer),
    row(tsPisteOpenSnowMap, "PISTESNOWMAP", stPng, 18, &bound<&S::GetPisteSnowMap>, kCopySnowMap).flags(pfReferer),
    row(tsHotOsm, "HOTOSM", stPng, 19, &bound<&S::GetHotOSM>,
        "© Openstreetmap France | Map data © OpenStreetMap contributors"),
    row(tsIgn, "IGN", stPng, 18, &bound<&S::GetIGN_Plan>, "© https://geoservices.ign.fr").styles(kIgnStyles),
    row(tsCyclOSM, "CYCLOSM", stPng, 18, &bound<&S::getCyclOSM>, "CyclOSM | Map data © OpenStreetMap contributors"),
    row(tsTomTomSat, "TOMTOM-SAT", stJpeg, 19, &bound<&S::GetTomTomSat>, kCopyTomTom),
    row(tsOpenRailWayMap, "OPENRAILWAYMAP", stPng, 18, &bound<&S::GetOpenRailWay>, "OpenRailWayMap"),
    row(tsArcGisWorldOceanBase, "World_Ocena_Base", stPng, 16, &bound<&S::GetArcGisWorldOceanBase>,
        "Esri, Garmin, GEBCO, NOAA NGDC, and other contributors"),
    row(tsAqicn, "AirQualityIndex", stPng, 19, &bound<&S::GetAqicn>, "projet World Air Quality Index & EPA"),
    row(tsThunderForest, "ThunderForest", stPng, 19, &bound<&S::GeThunderForest>,
        "Map data © OpenStreetMap contributors, CC-BY-SA, ThunderForest"),
    row(tsHere, "HEREL", stPng, 20, &bound<&S::GetHere>, kCopyHere).styles(kHereStyles),
    row(tsStadiaMaps, "STADIAMAPS", stPng, 20, &bound<&S::GetStadiaMaps>, "© Stadia Maps © OpenMapTiles © OpenStreeMap")
        .styles(kStadiaStyles),
    row(tsGeoApify, "GEOAPIFY", stPng, 20, &bound<&S::GetGeoapify>, "© OpenStreeMap © Geoapify").styles(kGeoapifyStyles),
    row(tsGoogle, "GOOGLE", stPng, 22, &bound<&S::GetGoogle>, "Map data © Google")
        .styles(kGoogleStyles)
        .diskCache(dcRemember)
        .hook(&googleSession),
    row(tsMapTiler, "MAPTILER", stJpeg, 22, &bound<&S::GetMaptiler>, "© Maptiler"),
    row(tsOsmCh, "OSMCH", stPng, 19, &bound<&S::GetOSMCH>,
        "© OpenStreetMap CH - Map data © OpenStreetMap contributors, CC-BY-SA, Mapnik")
        .styles(kOsmChStyles),
    row(tsWayMarkedTrails, "WayMarkedTrails", stPng, 19, &bound<&S::getWayMarkedTrails>, "https://waymarkedtrails.org")
        .styles(kWayMarkedStyles),
    row(tsAzure, "AZURE", stPng, 22, &bound<&S::GetAzure>, "Map data © Microsoft Azure").styles(kAzureStyles),
};

constexpr bool rowsFollowTheEnumeration() {
  for (size_t i = 0; i < std::size(kProviderRows); ++i)
    if (static_cast<size_t>(kProviderRows[i].Value) != i) return false;
  return std::size(kProviderRows) == kTileServerCount;
}
static_assert(rowsFollowTheEnumeration(), "one provider row per TTileServer value, in its order");

// The row of Value; a value outside the enumeration has the row of tsNone.
const TProviderRow& providerRow(TTileServer Value) {
  return Value < kTileServerCount ? kProviderRows[Value] : kProviderRows[tsNone];
}

bool isHereTraffic(TTileServer Value) { return Value == tsHereTraffic || Value == tsHereFlow; }
bool isTomTomTraffic(TTileServer Value) { return Value == tsTomTomIncident || Value == tsTomTomFlow; }

}  // namespace

// A server sharing another server's settings (CloneCache) installs the owner's builders and
// error tile: the shared settings outlive the clone, and must not keep pointers into it.
TOrvaneServer* TOrvaneServer::settingsOwner() {
  TOrvaneServer* owner = FTileServerInfo->FServer;
  return owner != nullptr ? owner : this;
}

TOnMapServerTilePath TOrvaneServer::getOSMBuilder() { return bound<&S::GetOSM>(settingsOwner()); }

// ----- Disk cache of the traffic sources ---------------------------------------------------------

void TOrvaneServer::rememberDiskCache() {
  if (!FLocalCache.empty()) FSaveLocalCache = FLocalCache;
}

void TOrvaneServer::switchDiskCacheOff() {
  rememberDiskCache();
  FLocalCache.clear();
}

void TOrvaneServer::restoreDiskCache() { FLocalCache = FSaveLocalCache; }

// ----- SetTileServer -------------------------------------------------------------------------------

void TOrvaneServer::SetTileServer(TTileServer Value) {
  TTileServerInfo& info = *FTileServerInfo;
  int32_t tileSize = 256;
  bool inBatch = false;
  try {
    // Leave the previous source's projection and take the map's locale.
    FProjection.reset();
    if (FLWShapesGroup != nullptr) {
      if (FLWShapesGroup->FWorld != nullptr) FLWShapesGroup->FWorld->FChangeProjection = true;
      FLocale = FLWShapesGroup->getLocale();
    }
    info.beginupdate();
    inBatch = true;

    // Undo what the previous source switched on.
    const TTileServer previous = FTileServer;
    if (isHereTraffic(previous) && !isHereTraffic(Value)) restoreDiskCache();
    if (isTomTomTraffic(previous) && !isTomTomTraffic(Value)) restoreDiskCache();
    if (previous == tsGoogle && (FGoogleTraffic || !FGoogleStyles.empty())) restoreDiskCache();
    if (providerRow(previous).has(pfReferer)) setCustomHeader("Referer", "");
    if (providerRow(previous).has(pfBing) && FlwBingRest && FlwBingRest->Traffic()) restoreDiskCache();

    // Reset every provider-dependent setting (the tile format and MaxZoom stay).
    FTileServer = Value;
    FSaveTileServer = Value;
    info.FMapStyles->Clear();
    ClearCache();
    info.FConnexionTimeout = _IDHTTP_CONNECTTIMEOUT.load();
    info.FResponseTimeout = _IDHTTP_READTIMEOUT.load();
    info.MinZoom = 2;
    info.setGetTileFilename(nullptr);  // no builder of its own: the settings install the OpenStreetMap one
    info.setGetTileStream(nullptr);
    info.setName("");
    info.setStyle("");
    info.CopyRight = "";
    info.FUrlWMS = "";
    info.FGraphicLegend = nullptr;
    info.FTimeWMS = "";
    info.setOnLoadLocalStream(nullptr);
    info.setOnSaveLocalStream(nullptr);
    info.LocalExt = false;
    info.FBing = false;

    applyProviderRow(Value, tileSize);
  } catch (...) {
    // Whatever failed, the source is finished below: folder name, notification and repaint.
  }

  info.LocalPath = false;
  info.FErrorTile = settingsOwner()->FErrorTile.get();
  if (FIntTileSize != tileSize) {
    FTileSize = std::to_string(tileSize);
    FIntTileSize = tileSize;
    // The source rectangle follows, or a 512-pixel tile would be drawn from its top-left quarter.
    const auto size = static_cast<float>(tileSize);
    FRectTile = TRectF{0, 0, size, size};
  }
  updateTileServerInfoName();
  if (inBatch)
    info.endupdate();
  else
    info.doUpdate();
  Repaint();
}

void TOrvaneServer::applyProviderRow(TTileServer Value, int32_t& TileSize) {
  TTileServerInfo& info = *FTileServerInfo;
  const TProviderRow& source = providerRow(Value);

  for (const char* name : source.Styles) info.FMapStyles->Add(name);
  if (source.DiskCache == dcRemember) rememberDiskCache();
  if (source.DiskCache == dcOff) switchDiskCacheOff();

  if (source.Name != nullptr) {
    info.setName(source.Name);
    info.StreamType = source.Format;
    info.MaxZoom = source.MaxZoom;
  }
  if (source.Builder != nullptr) info.setGetTileFilename(source.Builder(settingsOwner()));
  if (source.Name != nullptr) {
    info.CopyRight = source.CopyRight;
    info.MinZoom = source.MinZoom;
  }
  if (source.has(pfBing)) info.FBing = true;
  if (source.Hook != nullptr) source.Hook(*this, info);
  if (source.Style != nullptr) info.setStyle(source.Style);

  TileSize = source.TileSize;
  if (source.has(pfEllipsoid)) FProjection = std::make_unique<TLWProjectionEllipticalMercator>(FLWShapesGroup);
  if (source.has(pfReferer)) setCustomHeader("Referer", _SITE_OPENSNOWMAP.get());
}

}  // namespace orvane
