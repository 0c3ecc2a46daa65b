// TOrvaneServer: the provider table. SetTileServer selects one of the built-in tile sources.
//
// Selecting a source resets everything a previous provider may have set, then applies the
// provider's row: cache name, tile format, zoom range, tile size, URL builder, the styles the
// source offers, the attribution, and a few special steps (traffic sources keep their tiles off
// the disk, the snow maps send a "Referer", the Yandex sources use the ellipsoidal Mercator
// projection, ...). The whole switch runs as one settings batch, so the server is told once.
//
// Disk cache folder. The server remembers one cache folder. The traffic sources switch the disk
// cache off (their tiles are never worth keeping): they remember the folder and clear it, and
// leaving them gives it back. A source that remembers the folder never overwrites a remembered
// folder with an empty one: moving from one traffic source to another, or from a traffic
// source to the Google source, would otherwise lose the folder for good.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_records.h"
#include "groups/ulwShapesGroup.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwTileHosts.h"

namespace orvane {

namespace {

bool isHereTraffic(TTileServer Value) { return Value == tsHereTraffic || Value == tsHereFlow; }
bool isTomTomTraffic(TTileServer Value) { return Value == tsTomTomIncident || Value == tsTomTomFlow; }
bool isSnowMap(TTileServer Value) { return Value == tsBaseOpenSnowMap || Value == tsPisteOpenSnowMap; }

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

}  // namespace

// ----- Builders bound to the settings' owner ---------------------------------------------------

template <void (TOrvaneServer::*Builder)(std::string&, int32_t, int32_t, int32_t)>
TOnMapServerTilePath TOrvaneServer::builderOf() {
  TOrvaneServer* server = settingsOwner();
  return [server](std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
    (server->*Builder)(TileFilename, X, Y, z);
  };
}

// A server sharing another server's settings (CloneCache) installs the owner's builders and
// error tile: the shared settings outlive the clone, and must not keep pointers into it.
TOrvaneServer* TOrvaneServer::settingsOwner() {
  TOrvaneServer* owner = FTileServerInfo->FServer;
  return owner != nullptr ? owner : this;
}

TOnMapServerTilePath TOrvaneServer::getOSMBuilder() { return builderOf<&TOrvaneServer::GetOSM>(); }

// ----- Disk cache of the traffic sources ---------------------------------------------------------

void TOrvaneServer::switchDiskCacheOff() {
  if (!FLocalCache.empty()) FSaveLocalCache = FLocalCache;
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
    if (isSnowMap(previous)) setCustomHeader("Referer", "");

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

// ----- The rows -----------------------------------------------------------------------------------

void TOrvaneServer::applyProviderRow(TTileServer Value, int32_t& TileSize) {
  TTileServerInfo& info = *FTileServerInfo;

  // The settings every row makes: name, tile format, zoom range (MinZoom stays 2 unless given),
  // URL builder and attribution.
  const auto row = [&info](const char* Name, TStreamType Format, uint8_t MaxZoom, TOnMapServerTilePath Builder,
                           const std::string& CopyRight) {
    info.setName(Name);
    info.StreamType = Format;
    info.MaxZoom = MaxZoom;
    info.setGetTileFilename(std::move(Builder));
    info.CopyRight = CopyRight;
  };
  const auto styles = [&info](std::initializer_list<const char*> Names) {
    for (const char* name : Names) info.FMapStyles->Add(name);
  };
  // The Bing rows: their tiles, attribution and imagery metadata come from the Bing imagery
  // client, which the library does not have yet. Until it does, a Bing source has its name,
  // format, zoom range and styles and fetches nothing (it never shows another provider's tiles
  // under the Bing name).
  const auto bing = [&](const char* Name, TStreamType Format) {
    row(Name, Format, 19, builderOf<&TOrvaneServer::GetEmpty>(), "");
    info.FBing = true;
  };

  switch (Value) {
    case tsNone:
    case tsCustom:
      break;  // the reset: no name, no attribution, the OpenStreetMap builder
    case tsOpenMapQuest:
      row("MQ-ROAD", stJpeg, 19, builderOf<&TOrvaneServer::GetOpenMapQuest>(), kCopyMapQuest);
      break;
    case tsOpenMapQuestSat:
      row("MQ-SAT", stJpeg, 11, builderOf<&TOrvaneServer::GetOpenMapQuestSat>(),
          "Tiles Courtesy of MapQuest - Portions Courtesy NASA/JPL-Caltech and U.S. Depart. of Agriculture, Farm "
          "Service Agency");
      break;
    case tsCloudMade:
      row("CM-ROAD", stPng, 19, builderOf<&TOrvaneServer::GetCloudMade>(),
          "Map data © OpenStreetMap contributors, CC-BY-SA, Imagery © CloudMade");
      info.Key = _CloudMadeKey.get();
      info.setStyle("997");
      break;
    case tsOSM:
      row("OSM", stPng, 19, builderOf<&TOrvaneServer::GetOSM>(),
          "Map data © OpenStreetMap contributors, CC-BY-SA, Mapnik");
      break;
    case tsOpenCycleMap:
      row("OCM", stPng, 19, builderOf<&TOrvaneServer::GetOpenCycleMap>(),
          "Map data © OpenStreetMap contributors, CC-BY-SA, OpenCycleMap");
      break;
    case tsOPNV:
      row("OPNV", stPng, 17, builderOf<&TOrvaneServer::GetOPNV>(),
          "Map data © OpenStreetMap contributors, CC-BY-SA, OPNV");
      break;
    case tsArcGisWorldTopoMap:
      row("World_Topo_Map", stPng, 19, builderOf<&TOrvaneServer::GetArcGisWorldTopoMap>(),
          "Esri, DeLorme, NAVTEQ, TomTom, Intermap, increment P Corp., GEBCO, USGS, FAO, NPS, NRCAN, GeoBase, IGN, "
          "Kadaster NL, Ordnance Survey, Esri Japan, METI, Esri China (Hong Kong), swisstopo, and the GIS User "
          "Community");
      break;
    case tsArcGisWorldStreetMap:
      row("World_Street_Map", stPng, 19, builderOf<&TOrvaneServer::GetArcGisWorldStreetMap>(),
          "Esri, DeLorme, NAVTEQ, USGS, Intermap, iPC, NRCAN, Esri Japan, METI, Esri China (Hong Kong), Esri "
          "(Thailand), TomTom");
      break;
    case tsArcGisWorldImagery:
      row("World_Imagery", stPng, 19, builderOf<&TOrvaneServer::GetArcGisWorldImagery>(),
          "Esri, DigitalGlobe, GeoEye, i-cubed, USDA, USGS, AEX, Getmapping, Aerogrid, IGN, IGP, swisstopo, and the "
          "GIS User Community");
      break;
    case tsBingRoad:
      styles({"traffic"});
      bing("BING-ROAD", stPng);
      break;
    case tsBingAerial:
      bing("BING-AERIAL", stJpeg);
      break;
    case tsBingAerialLabels:
      bing("BING-AERIAL-LABELS", stJpeg);
      break;
    case tsOwnerDraw:
      info.setGetTileFilename(builderOf<&TOrvaneServer::GetEmpty>());  // the host draws
      break;
    case tsHereNormal:
      row("HERE-NORMAL", stPng, 19, builderOf<&TOrvaneServer::GetHereNormal>(), kCopyHere);
      break;
    case tsHereTerrain:
      row("HERE-TERRAIN", stPng, 19, builderOf<&TOrvaneServer::GetHereTerrain>(), kCopyHere);
      break;
    case tsHereMobile:
      row("HERE-MOBILE", stPng, 19, builderOf<&TOrvaneServer::GetHereMobile>(), kCopyHere);
      break;
    case tsHereHiRes:
      row("HERE-HIRES", stPng, 19, builderOf<&TOrvaneServer::GetHereHiRes>(), kCopyHere);
      break;
    case tsHereTransit:
      row("HERE-TRANSIT", stPng, 19, builderOf<&TOrvaneServer::GetHereTransit>(), kCopyHere);
      break;
    case tsHereTraffic:
      switchDiskCacheOff();
      row("HERE-TRAFFIC", stPng, 19, builderOf<&TOrvaneServer::GetHereTraffic>(), kCopyHere);
      break;
    case tsHereFlow:
      switchDiskCacheOff();
      row("HERE-FLOW", stPng, 19, builderOf<&TOrvaneServer::GetHereFlow>(), kCopyHere);
      break;
    case tsHereTruck:
      row("HERE-TRUCK", stPng, 19, builderOf<&TOrvaneServer::GetHereTruck>(), kCopyHere);
      break;
    case tsHereTruckTransparent:
      row("HERE-TRUCKTRANSPARENT", stPng, 19, builderOf<&TOrvaneServer::GetHereTruckTransparent>(), kCopyHere);
      break;
    case tsHereHybrid:
      row("HERE-HYBRID", stJpeg, 19, builderOf<&TOrvaneServer::GetHereHybrid>(), kCopyHere);
      break;
    case tsHereSatellite:
      row("HERE-SATELLITE", stJpeg, 19, builderOf<&TOrvaneServer::GetHereSatellite>(), kCopyHere);
      break;
    case tsHereReducedNight:
      row("HERE-REDUCEDNIGHT", stPng, 19, builderOf<&TOrvaneServer::GetHereReducedNight>(), kCopyHere);
      break;
    case tsHereNormalNight:
      row("HERE-NORMALNIGHT", stPng, 19, builderOf<&TOrvaneServer::GetHereNormalNight>(), kCopyHere);
      break;
    case tsHereXBNormalNight:
      row("HERE-XBNORMALNIGHT", stPng, 19, builderOf<&TOrvaneServer::GetHereXBNormalNight>(), kCopyHere);
      break;
    case tsMapBoxSatellite:
      row("MAPBOX-SATELLITE", stJpeg, 19, builderOf<&TOrvaneServer::GetMapBoxSatellite>(), kCopyMapBoxGlobe);
      TileSize = 512;
      break;
    case tsMapBoxStreets:
      row("MAPBOX-STREET", stPng, 21, builderOf<&TOrvaneServer::GetMapBoxStreet>(), kCopyMapBox);
      TileSize = 512;
      break;
    case tsMapBoxStreetsSatellite:
      row("MAPBOX-STREETSSATELLITE", stJpeg, 19, builderOf<&TOrvaneServer::GetMapBoxStreetSatellite>(),
          kCopyMapBoxGlobe);
      TileSize = 512;
      break;
    case tsMapBoxStreetsBasic:
      styles({"navigation-day-v1", "navigation-night-v1", "light-v10", "dark-v10"});
      row("MAPBOX-STREET-BASIC", stPng, 21, builderOf<&TOrvaneServer::GetMapBoxStreetBasic>(), kCopyMapBox);
      TileSize = 512;
      break;
    case tsMapBoxOutdoors:
      row("MAPBOX-OUTDOORS", stPng, 21, builderOf<&TOrvaneServer::GetMapBoxOutdoors>(), kCopyMapBox);
      TileSize = 512;
      break;
    case tsVectorMapZen:
      row("VECTOR_MAPZEN", stGeoJSON, 20, builderOf<&TOrvaneServer::GetVectorMapZen>(),
          "© OpenStreetMap contributors | Mapzen");
      info.MinZoom = 14;
      info.setStyle("places,water,roads,buildings,pois");
      break;
    case tsYandexNormal:
      row("YANDEX-NORMAL", stPng, 18, builderOf<&TOrvaneServer::GetYandexNormal>(), kCopyYandex);
      FProjection = std::make_unique<TLWProjectionEllipticalMercator>(FLWShapesGroup);
      break;
    case tsYandexSatellite:
      row("YANDEX-SATELLITE", stJpeg, 19, builderOf<&TOrvaneServer::GetYandexSatellite>(), kCopyYandex);
      FProjection = std::make_unique<TLWProjectionEllipticalMercator>(FLWShapesGroup);
      break;
    case tsYandexHybrid:
      row("YANDEX-HYBRID", stPng, 18, builderOf<&TOrvaneServer::GetYandexHybrid>(), kCopyYandex);
      FProjection = std::make_unique<TLWProjectionEllipticalMercator>(FLWShapesGroup);
      break;
    case tsYandexPeople:
      row("YANDEX-PEOPLE", stPng, 18, builderOf<&TOrvaneServer::GetYandexPeople>(), kCopyYandex);
      FProjection = std::make_unique<TLWProjectionEllipticalMercator>(FLWShapesGroup);
      break;
    case tsDigitalGlobeRecent:
      row("DIGITALGLOBE-RECENT", stJpeg, 20, builderOf<&TOrvaneServer::GetDigitalGlobeRecent>(), kCopyDigitalGlobe);
      break;
    case tsDigitalGlobeTerrain:
      row("DIGITALGLOBE-TERRAIN", stPng, 19, builderOf<&TOrvaneServer::GetDigitalGlobeTerrain>(), kCopyDigitalGlobe);
      break;
    case tsOsmFr:
      row("OSMFR", stPng, 19, builderOf<&TOrvaneServer::GetOSMFr>(),
          "© OpenStreetMap France - Map data © OpenStreetMap contributors, CC-BY-SA, Mapnik");
      break;
    case tsOpenTopoMap:
      row("OPEN-TOPO-MAP", stPng, 17, builderOf<&TOrvaneServer::GetOpenTopoMap>(),
          "map data: © OpenStreetMap contributors, SRTM | map style: © OpenTopoMap (CC-BY-SA)");
      break;
    case tsMapillary:
      row("MAPILLARY-COVERAGE", stPng, 17, builderOf<&TOrvaneServer::GetMappilaryCoverage>(), "© Mapillary");
      break;
    case tsTomTomBasic:
      row("TOMTOM-BASIC", stPng, 22, builderOf<&TOrvaneServer::GetTomTomBasic>(), kCopyTomTom);
      break;
    case tsTomTomHybrid:
      row("TOMTOM-HYBRID", stPng, 22, builderOf<&TOrvaneServer::GetTomTomHybrid>(), kCopyTomTom);
      break;
    case tsTomTomNight:
      row("TOMTOM-LABELS", stPng, 22, builderOf<&TOrvaneServer::GetTomTomNight>(), kCopyTomTom);
      break;
    case tsTomTomIncident:
      switchDiskCacheOff();
      row("TOMTOM-INCIDENT", stPng, 22, builderOf<&TOrvaneServer::GetTomTomIncident>(), kCopyTomTom);
      info.setStyle("s1");
      break;
    case tsTomTomFlow:
      switchDiskCacheOff();
      row("TOMTOM-FLOW", stPng, 22, builderOf<&TOrvaneServer::GetTomTomFlow>(), kCopyTomTom);
      info.setStyle("absolute");
      break;
    case tsHyddaFull:
      row("HYDDA-FULL", stPng, 18, builderOf<&TOrvaneServer::GetHyddaFull>(), "© OpenStreetMap Sweden");
      break;
    case tsOsmDe:
      row("OSMDE", stPng, 19, builderOf<&TOrvaneServer::GetOSMDe>(),
          "© OpenStreetMap DE - Map data © OpenStreetMap contributors, CC-BY-SA, Mapnik");
      break;
    case tsTopPlusWebOpen:
      row("TOP-PLUS-WEB-OPEN", stPng, 18, builderOf<&TOrvaneServer::GetTopPlusWebOpen>(), kCopyTopPlus);
      info.setStyle("web");
      break;
    case tsTopPlusWebOpenGrey:
      row("TOP-PLUS-WEB-OPEN-GREY", stPng, 18, builderOf<&TOrvaneServer::GetTopPlusWebOpen>(), kCopyTopPlus);
      info.setStyle("web_grau");
      break;
    case tsbingCanvasGray:
      bing("BING-GRAY", stPng);
      break;
    case tsbingCanvasDark:
      bing("BING-DARK", stPng);
      break;
    case tsbingCanvasLight:
      bing("BING-LIGHT", stPng);
      break;
    case tsBaseOpenSnowMap:
      row("BASESNOWMAP", stPng, 18, builderOf<&TOrvaneServer::GetBaseSnowMap>(), kCopySnowMap);
      setCustomHeader("Referer", _SITE_OPENSNOWMAP.get());
      break;
    case tsPisteOpenSnowMap:
      row("PISTESNOWMAP", stPng, 18, builderOf<&TOrvaneServer::GetPisteSnowMap>(), kCopySnowMap);
      setCustomHeader("Referer", _SITE_OPENSNOWMAP.get());
      break;
    case tsHotOsm:
      row("HOTOSM", stPng, 19, builderOf<&TOrvaneServer::GetHotOSM>(),
          "© Openstreetmap France | Map data © OpenStreetMap contributors");
      break;
    case tsIgn:
      styles({"IMAGERY", "SCAN"});
      row("IGN", stPng, 18, builderOf<&TOrvaneServer::GetIGN_Plan>(), "© https://geoservices.ign.fr");
      break;
    case tsCyclOSM:
      row("CYCLOSM", stPng, 18, builderOf<&TOrvaneServer::getCyclOSM>(),
          "CyclOSM | Map data © OpenStreetMap contributors");
      break;
    case tsTomTomSat:
      row("TOMTOM-SAT", stJpeg, 19, builderOf<&TOrvaneServer::GetTomTomSat>(), kCopyTomTom);
      break;
    case tsOpenRailWayMap:
      row("OPENRAILWAYMAP", stPng, 18, builderOf<&TOrvaneServer::GetOpenRailWay>(), "OpenRailWayMap");
      break;
    case tsArcGisWorldOceanBase:
      row("World_Ocena_Base", stPng, 16, builderOf<&TOrvaneServer::GetArcGisWorldOceanBase>(),
          "Esri, Garmin, GEBCO, NOAA NGDC, and other contributors");
      break;
    case tsAqicn:
      row("AirQualityIndex", stPng, 19, builderOf<&TOrvaneServer::GetAqicn>(),
          "projet World Air Quality Index & EPA");
      break;
    case tsThunderForest:
      row("ThunderForest", stPng, 19, builderOf<&TOrvaneServer::GeThunderForest>(),
          "Map data © OpenStreetMap contributors, CC-BY-SA, ThunderForest");
      break;
    case tsHere:
      styles({"explore.day", "lite.day", "explore.night", "satellite.day", "explore.satellite.day"});
      row("HEREL", stPng, 20, builderOf<&TOrvaneServer::GetHere>(), kCopyHere);
      break;
    case tsStadiaMaps:
      styles({"alidade_smooth", "alidade_smooth_dark", "outdoors", "stamen_toner", "stamen_terrain",
              "stamen_watercolor", "osm_bright"});
      row("STADIAMAPS", stPng, 20, builderOf<&TOrvaneServer::GetStadiaMaps>(),
          "© Stadia Maps © OpenMapTiles © OpenStreeMap");
      break;
    case tsGeoApify:
      styles({"osm-carto", "osm-bright", "osm-bright-grey", "osm-bright-smooth", "klokantech-basic", "osm-liberty",
              "maptiler-3d", "toner", "toner-grey", "positron", "dark-matter", "dark-matter-brown",
              "dark-matter-yellow-roads", "dark-matter-dark-grey", "dark-matter-dark-purple",
              "dark-matter-purple-roads", "positron-blue", "positron-red"});
      row("GEOAPIFY", stPng, 20, builderOf<&TOrvaneServer::GetGeoapify>(), "© OpenStreeMap © Geoapify");
      break;
    case tsGoogle:
      styles({"satellite", "terrain", "roadmap"});
      if (!FLocalCache.empty()) FSaveLocalCache = FLocalCache;  // the cache stays on
      row("GOOGLE", stPng, 22, builderOf<&TOrvaneServer::GetGoogle>(), "Map data © Google");
      UpdateGoogleSession();
      break;
    case tsMapTiler:
      row("MAPTILER", stJpeg, 22, builderOf<&TOrvaneServer::GetMaptiler>(), "© Maptiler");
      break;
    case tsOsmCh:
      styles({"switzerland", "osm-swiss-style"});
      row("OSMCH", stPng, 19, builderOf<&TOrvaneServer::GetOSMCH>(),
          "© OpenStreetMap CH - Map data © OpenStreetMap contributors, CC-BY-SA, Mapnik");
      break;
    case tsWayMarkedTrails:
      styles({"hiking", "cycling", "mtb", "skating", "mtb", "riding", "slopes"});
      row("WayMarkedTrails", stPng, 19, builderOf<&TOrvaneServer::getWayMarkedTrails>(),
          "https://waymarkedtrails.org");
      break;
    case tsAzure:
      styles({"microsoft.base.road", "microsoft.base.labels.road", "microsoft.base.hybrid.road",
              "microsoft.base.darkgrey", "microsoft.imagery", "microsoft.traffic.absolute.main",
              "microsoft.weather.radar.main", "microsoft.weather.infrared.main", "microsoft.traffic.absolute.main ",
              "microsoft.traffic.relative.main", "microsoft.traffic.relative.dark", "microsoft.traffic.delay.main",
              "microsoft.traffic.reduced.main"});
      row("AZURE", stPng, 22, builderOf<&TOrvaneServer::GetAzure>(), "Map data © Microsoft Azure");
      break;
  }
}

}  // namespace orvane
