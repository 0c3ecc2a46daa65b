// TOrvaneServer: the URL builders of the built-in providers.
//
// A builder turns a tile address (X, Y, z; Y counted from the top) into the tile's URL at its
// provider. Paths, query keys and their order are each service's; the hosts come from the host
// table (tiles/ulwTileHosts.h). Builders read the settings at every call (scheme, style, tile
// size, pixel density, locale, keys), so a changed key takes effect with the next tile. They run
// on the download threads, on the offline download's worker and on the main thread: everything
// they read is a TSharedText, an atomic or a package-wide setting.
//
// Subdomain rules used below:
//   A  "a" when X and Y are odd, "b" when X is odd and Y even, "c" when X is even;
//   B  "a" X and Y odd, "b" X odd and Y even, "c" X even and Y odd, "d" both even;
//   Z  "a", "b", "c" for z mod 3 = 0, 1, 2;
//   H  the server number (X + Y) mod 3 + 1.
// Negative numbers (not a tile, but never a crash) count by their remainder taken toward the
// positive range.
#include <cstdint>
#include <random>
#include <string>

#include "core/ulwMapUtil_text.h"
#include "platform/lwDispatcher.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwTileHosts.h"

namespace orvane {

namespace {

// The layers of the Yandex people's map, as its renderer expects them.
constexpr const char* kYandexPeopleLayers =
    "ad_map_area,ad_border_all_map,ad_cnt,addr_regular,zipcode_z12,poi_entrance,hydro_fc,"
    "hydro_line_map,hydro_area,hydro_point,rd_oneway,rd_junctions,rd_all_map,urban_roadnet,"
    "fence_map,bld_regular,poi_auto,poi_service,poi_government,poi_urban,poi_food,poi_other,"
    "poi_culture,poi_medicine,poi_edu,poi_leisure,poi_industry,poi_backa_null,poi_religion,"
    "poi_sport,poi_construction,poi_shopping,poi_finance,parking_lot_linear,parking_lot_regular,"
    "vegetation_plant_color,vegetation_area,vegetation_cnt,relief_line_map,relief_area,"
    "relief_point,indoor_plan,urban_areal,transport_terminal,transport_airport,"
    "transport_helicopter,transport_metro_exit,transport_waterway_line,transport_railway,"
    "transport_metro_line,transport_stop,transport_railway_platform,transport_waterway_stop,"
    "transport_railway_station,transport_metro_station,transport_airport_terminal,"
    "transport_tram_line,road_surface";

std::string num(int32_t Value) { return std::to_string(Value); }

bool isOdd(int64_t Value) { return Value % 2 != 0; }

// Value mod 3 in 0..2, also for negative values.
int32_t mod3(int64_t Value) { return static_cast<int32_t>(((Value % 3) + 3) % 3); }

const char* ruleA(int32_t X, int32_t Y) {
  if (!isOdd(X)) return "c";
  return isOdd(Y) ? "a" : "b";
}

const char* ruleB(int32_t X, int32_t Y) {
  if (isOdd(X)) return isOdd(Y) ? "a" : "b";
  return isOdd(Y) ? "c" : "d";
}

const char* ruleZ(int32_t z) {
  static constexpr const char* kLetters[3] = {"a", "b", "c"};
  return kLetters[mod3(z)];
}

int32_t ruleH(int32_t X, int32_t Y) { return mod3(int64_t{X} + Y) + 1; }

// Uniform in Low..High. Each thread draws from its own generator, so builders running on the
// download threads at the same time never share one.
int32_t randomIn(int32_t Low, int32_t High) {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(Low, High)(generator);
}

// "z/x/y" as most services put it into the path.
std::string zxy(int32_t X, int32_t Y, int32_t z) { return num(z) + "/" + num(X) + "/" + num(Y); }

// The Mapzen layer list for a zoom.
std::string mapZenLayers(int32_t z) {
  if (z == 14) return "water,roads";
  if (z == 15) return "places,water,roads,transit";
  if (z == 16 || z == 17) return "places,water,roads,buildings,pois,transit";
  return "landuse,places,water,roads,buildings,pois,transit";
}

}  // namespace

// ----- OpenStreetMap and community servers ---------------------------------------------------

void TOrvaneServer::GetEmpty(std::string& TileFilename, int32_t, int32_t, int32_t) { TileFilename.clear(); }

void TOrvaneServer::GetOSM(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_OSM.get() + "/" + zxy(X, Y, z) + ".png";
}

void TOrvaneServer::GetOpenRailWay(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  const std::string style = FTileServerInfo->Style();
  TileFilename = FTileServerInfo->Http_Https() + "://" + ruleA(X, Y) + "." + _TILE_HOST_OPENRAILWAYMAP.get() + "/" +
                 (style.empty() ? std::string("standard/") : style + "/") + zxy(X, Y, z) + ".png";
}

void TOrvaneServer::GetOSMFr(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + ruleA(X, Y) + "." + _TILE_HOST_OSMFR.get() + "/osmfr/" +
                 zxy(X, Y, z) + ".png";
}

void TOrvaneServer::GetHotOSM(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + ruleA(X, Y) + "." + _TILE_HOST_OSMFR.get() + "/hot/" +
                 zxy(X, Y, z) + ".png";
}

void TOrvaneServer::getCyclOSM(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  const std::string layer = FTileServerInfo->Style() == "cyclosm-lite" ? "cyclosm-lite" : "cyclosm";
  TileFilename = FTileServerInfo->Http_Https() + "://" + ruleA(X, Y) + "." + _TILE_HOST_CYCLOSM.get() + "/" + layer +
                 "/" + zxy(X, Y, z) + ".png";
}

void TOrvaneServer::getWayMarkedTrails(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  std::string style = FTileServerInfo->Style();
  if (style.empty()) style = "hiking";
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_WAYMARKEDTRAILS.get() + "/" + style + "/" +
                 zxy(X, Y, z) + ".png";
}

void TOrvaneServer::GetOSMCH(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  std::string style = FTileServerInfo->Style();
  if (style.empty()) style = "switzerland";
  TileFilename =
      FTileServerInfo->Http_Https() + "://" + _TILE_HOST_OSMCH.get() + "/" + style + "/" + zxy(X, Y, z) + ".png";
}

void TOrvaneServer::GetOSMDe(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename =
      FTileServerInfo->Http_Https() + "://" + ruleA(X, Y) + "." + _TILE_HOST_OSMDE.get() + "/" + zxy(X, Y, z) + ".png";
}

void TOrvaneServer::GetBaseSnowMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_OPENSNOWMAP.get() + "/base_snow_map/" +
                 zxy(X, Y, z) + ".png";
}

void TOrvaneServer::GetPisteSnowMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename =
      FTileServerInfo->Http_Https() + "://" + _TILE_HOST_OPENSNOWMAP.get() + "/pistes/" + zxy(X, Y, z) + ".png";
}

void TOrvaneServer::GetOpenTopoMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + ruleA(X, Y) + "." + _TILE_HOST_OPENTOPOMAP.get() + "/" +
                 zxy(X, Y, z) + ".png";
}

void TOrvaneServer::GetHyddaFull(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + ruleB(X, Y) + "." + _TILE_HOST_HYDDA.get() + "/hydda/full/" +
                 zxy(X, Y, z) + ".png";
}

void TOrvaneServer::GetOPNV(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename =
      FTileServerInfo->Http_Https() + "://" + _TILE_HOST_OPNV.get() + "/tilegen/" + zxy(X, Y, z) + ".png";
}

// ----- MapQuest and CloudMade (plain http) -----------------------------------------------------

void TOrvaneServer::GetOpenMapQuest(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = "http://" + TileHostNumbered(_TILE_HOST_MAPQUEST.get(), randomIn(1, 4)) + "/tiles/1.0.0/map/" +
                 zxy(X, Y, z) + ".jpg";
}

void TOrvaneServer::GetOpenMapQuestSat(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = "http://" + TileHostNumbered(_TILE_HOST_MAPQUEST.get(), mod3(z) + 1) + "/tiles/1.0.0/sat/" +
                 zxy(X, Y, z) + ".jpg";
}

void TOrvaneServer::GetCloudMade(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  static constexpr const char* kLetters[3] = {"a", "b", "c"};
  TileFilename = std::string("http://") + kLetters[randomIn(0, 2)] + "." + _TILE_HOST_CLOUDMADE.get() + "/" +
                 FTileServerInfo->Key.get() + "/" + FTileServerInfo->Style() + "/256/" + zxy(X, Y, z) + ".png";
}

// ----- Esri ArcGIS Online (z/y/x) ----------------------------------------------------------------

void TOrvaneServer::GetArcGisWorldTopoMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_ARCGIS.get() +
                 "/ArcGIS/rest/services/World_Topo_Map/MapServer/tile/" + num(z) + "/" + num(Y) + "/" + num(X) +
                 ".png";
}

void TOrvaneServer::GetArcGisWorldImagery(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_ARCGIS.get() +
                 "/ArcGIS/rest/services/World_Imagery/MapServer/tile/" + num(z) + "/" + num(Y) + "/" + num(X) +
                 ".png";
}

void TOrvaneServer::GetArcGisWorldOceanBase(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_ARCGIS.get() +
                 "/arcgis/rest/services/Ocean/World_Ocean_Base/MapServer/tile/" + num(z) + "/" + num(Y) + "/" +
                 num(X) + ".png";
}

void TOrvaneServer::GetArcGisWorldStreetMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_ARCGIS.get() +
                 "/ArcGIS/rest/services/World_Street_Map/MapServer/tile/" + num(z) + "/" + num(Y) + "/" + num(X) +
                 ".png";
}

// ----- Keyed services ------------------------------------------------------------------------------

void TOrvaneServer::GetOpenCycleMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + ruleZ(z) + "." + _TILE_HOST_THUNDERFOREST.get() + "/cycle/" +
                 zxy(X, Y, z) + ".png";
  const std::string key = ThunderForestKey();
  if (!key.empty()) TileFilename += "?apikey=" + key;
}

void TOrvaneServer::GeThunderForest(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + ruleZ(z) + "." + _TILE_HOST_THUNDERFOREST.get() + "/" +
                 FTileServerInfo->Style() + "/" + zxy(X, Y, z) + ".png";
  const std::string key = ThunderForestKey();
  if (!key.empty()) TileFilename += "?apikey=" + key;
}

void TOrvaneServer::GetGeoapify(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  std::string style = FTileServerInfo->Style();
  if (style.empty()) style = "osm-carto";
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_GEOAPIFY.get() + "/v1/tile/" + style + "/" +
                 zxy(X, Y, z) + ".png?apiKey=" + GeoApifyKey();
}

void TOrvaneServer::GetStadiaMaps(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  std::string style = FTileServerInfo->Style();
  if (style.empty()) style = "alidade_smooth";
  const char* retina = FTileSize.get() == "512" ? "@2x" : "";
  const char* extension = style == "stamen_watercolor" ? ".jpg" : ".png";
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_STADIAMAPS.get() + "/tiles/" + style + "/" +
                 zxy(X, Y, z) + retina + extension + "?api_key=" + StadiaMapsKey();
}

void TOrvaneServer::GetMappilaryCoverage(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = "https://" + _TILE_HOST_MAPILLARY.get() + "/v0.1/" + zxy(X, Y, z) + ".png";
}

void TOrvaneServer::GetAqicn(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_AQICN.get() + "/tiles/" +
                 FTileServerInfo->Style() + "/" + zxy(X, Y, z) + ".png?jeton=" + AqicnKey();
}

void TOrvaneServer::GetGoogle(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = "https://" + _TILE_HOST_GOOGLE.get() + "/v1/2dtiles/" + zxy(X, Y, z) +
                 "?session=" + GoogleSession() + "&key=" + GoogleKey();
}

void TOrvaneServer::GetMaptiler(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  const std::string style = FTileServerInfo->Style();
  const char* extension = FTileServerInfo->StreamType.load() == stPng ? ".png" : ".jpg";
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_MAPTILER.get() + "/tiles/" +
                 (style.empty() ? std::string("satellite-v2/") : style + "/") + zxy(X, Y, z) + extension +
                 "?key=" + MaptilerKey();
}

void TOrvaneServer::GetAzure(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  std::string style = FTileServerInfo->Style();
  if (style.empty()) style = "microsoft.base.road";
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_AZURE.get() +
                 "/map/tile?api-version=2024-04-01&tilesetId=" + style + "&zoom=" + num(z) + "&x=" + num(X) +
                 "&y=" + num(Y) + "&tileSize=" + FTileSize.get() + "&subscription-key=" + AzureKey();
}

void TOrvaneServer::GetHere(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  const std::string style = FTileServerInfo->Style();
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_HERE.get() + "/v3/base/mc/" + zxy(X, Y, z) +
                 "/png?" + (style.empty() ? std::string() : "style=" + style + "&") + "apiKey=" + HereApp_id() +
                 "&lang=" + Locale_2() + "&size=" + FTileSize.get();
}

// ----- Mapbox and its DigitalGlobe tile sets --------------------------------------------------------

void TOrvaneServer::GetMapBoxStreet(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_MAPBOX.get() +
                 "/styles/v1/mapbox/streets-v11/tiles/" + zxy(X, Y, z) + "?access_token=" + MapBoxToken();
}

void TOrvaneServer::GetMapBoxSatellite(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_MAPBOX.get() +
                 "/styles/v1/mapbox/satellite-v9/tiles/" + zxy(X, Y, z) + "?access_token=" + MapBoxToken();
}

void TOrvaneServer::GetMapBoxStreetSatellite(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_MAPBOX.get() +
                 "/styles/v1/mapbox/satellite-streets-v11/tiles/" + zxy(X, Y, z) + "?access_token=" + MapBoxToken();
}

void TOrvaneServer::GetMapBoxStreetBasic(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  std::string style = FTileServerInfo->Style();
  if (style.empty()) style = "light-v10";
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_MAPBOX.get() + "/styles/v1/mapbox/" + style +
                 "/tiles/" + zxy(X, Y, z) + "?access_token=" + MapBoxToken();
}

void TOrvaneServer::GetMapBoxOutdoors(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_MAPBOX.get() +
                 "/styles/v1/mapbox/outdoors-v11/tiles/" + zxy(X, Y, z) + "?access_token=" + MapBoxToken();
}

void TOrvaneServer::GetDigitalGlobeRecent(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_MAPBOX.get() + "/v4/digitalglobe.nal0g75k/" +
                 zxy(X, Y, z) + ".jpg90?access_token=" + DigitalGlobeToken();
}

void TOrvaneServer::GetDigitalGlobeTerrain(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_MAPBOX.get() + "/v4/digitalglobe.nako1fhg/" +
                 zxy(X, Y, z) + ".png?access_token=" + DigitalGlobeToken();
}

// ----- Styles chosen by the builder ---------------------------------------------------------------

// The layer list follows the zoom, and the style (hence the cache folder) follows the layer list
// of the zoom being drawn. The style is changed only when it differs, and always on the main
// thread: a change clears the memory cache and the pools' queues and repaints, which must not
// run on a download thread nor for every URL built (a result is kept only when its style is the
// current one). On another thread the change is handed to the main thread and this URL is built
// from the new layer list at once. Tiles of another zoom (the previous zoom's cells shown scaled
// while the new ones come, preloads) leave the style alone: each of them would otherwise take
// the style back to its own list, clear what the other zoom had loaded, and so on for ever.
void TOrvaneServer::GetVectorMapZen(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  const std::string layers = mapZenLayers(z);
  if (FTileServerInfo->Style() != layers) {
    const auto follow = [this, layers, z] {
      const bool drawnZoom = FPrefixZoom < 0 || z == FLastZoom;  // nothing drawn yet: any zoom
      if (drawnZoom && FTileServerInfo->Style() != layers) FTileServerInfo->setStyle(layers);
    };
    if (Dispatcher().isMainThread())
      follow();
    else
      Dispatcher().post(follow, &FToken);
  }
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_MAPZEN.get() + "/mapzen/vector/v1/" +
                 FTileSize.get() + "/" + layers + "/" + zxy(X, Y, z) + ".json?api_key=" + VectorMapZenKey();
}

// The layer and format follow the style; the zoom limit of the source is written at each call.
void TOrvaneServer::GetIGN_Plan(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  const std::string style = FTileServerInfo->Style();
  const char* layer = "GEOGRAPHICALGRIDSYSTEMS.PLANIGNV2";
  const char* format = "image/png";
  if (style == "IMAGERY") {
    layer = "ORTHOIMAGERY.ORTHOPHOTOS";
    format = "image/jpeg";
    FTileServerInfo->MaxZoom = 19;
  } else if (!style.empty()) {
    layer = "GEOGRAPHICALGRIDSYSTEMS.MAPS";
    format = "image/jpeg";
    FTileServerInfo->MaxZoom = 18;
  }
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_IGN.get() +
                 "/wmts?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=" + layer + "&STYLE=normal&FORMAT=" + format +
                 "&TILEMATRIXSET=PM&TILEMATRIX=" + num(z) + "&TILEROW=" + num(Y) + "&TILECOL=" + num(X);
}

void TOrvaneServer::GetTopPlusWebOpen(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_TOPPLUSOPEN.get() +
                 "/wmts_topplus_web_open/tile/1.0.0/" + FTileServerInfo->Style() + "/default/WEBMERCATOR/" + num(z) +
                 "/" + num(Y) + "/" + num(X) + ".png";
}

// ----- TomTom ------------------------------------------------------------------------------------

void TOrvaneServer::tomTomMapTile(std::string& TileFilename, int32_t X, int32_t Y, int32_t z, const char* Layer,
                                  const char* Style, const char* Extension, bool WithTileSize) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_TOMTOM.get() + "/map/1/tile/" + Layer + "/" +
                 Style + "/" + zxy(X, Y, z) + Extension + "?language=" + Locale() + "&view=Unified&key=" +
                 TomTomKey();
  if (WithTileSize) TileFilename += "&tileSize=" + FTileSize.get();
}

void TOrvaneServer::GetTomTomBasic(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  tomTomMapTile(TileFilename, X, Y, z, "basic", "main", ".png", true);
}

void TOrvaneServer::GetTomTomHybrid(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  tomTomMapTile(TileFilename, X, Y, z, "hybrid", "main", ".png", true);
}

void TOrvaneServer::GetTomTomNight(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  tomTomMapTile(TileFilename, X, Y, z, "basic", "night", ".png", true);
}

void TOrvaneServer::GetTomTomSat(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  tomTomMapTile(TileFilename, X, Y, z, "sat", "main", ".jpeg", false);
}

void TOrvaneServer::GetTomTomIncident(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_TOMTOM.get() + "/traffic/map/4/tile/incidents/" +
                 FTileServerInfo->Style() + "/" + zxy(X, Y, z) + ".png?&key=" + TomTomKey() +
                 "&tileSize=" + FTileSize.get();
}

void TOrvaneServer::GetTomTomFlow(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + _TILE_HOST_TOMTOM.get() + "/traffic/map/4/tile/flow/" +
                 FTileServerInfo->Style() + "/" + zxy(X, Y, z) + ".png?&key=" + TomTomKey() +
                 "&tileSize=" + FTileSize.get();
}

// ----- Yandex (always https) ---------------------------------------------------------------------

namespace {

// The pixel density of the map divided by 96, two decimals; "1.00" for a server without a map.
std::string yandexScale(const TLWWorldInfo* World) {
  const double density = World != nullptr ? World->FPixelPerInch / 96.0 : 1.0;
  return DoubleToStrDigit(density, 2);
}

}  // namespace

void TOrvaneServer::GetYandexNormal(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = "https://" + _TILE_HOST_YANDEX.get() + "/tiles?l=map&x=" + num(X) + "&y=" + num(Y) + "&z=" + num(z) +
                 "&scale=" + yandexScale(FTileServerInfo->FWorldInfo) + "&lang=" + Locale();
}

void TOrvaneServer::GetYandexHybrid(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = "https://" + _TILE_HOST_YANDEX.get() + "/tiles?l=skl&x=" + num(X) + "&y=" + num(Y) + "&z=" + num(z) +
                 "&scale=" + yandexScale(FTileServerInfo->FWorldInfo) + "&lang=" + Locale();
}

void TOrvaneServer::GetYandexSatellite(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = "https://" + TileHostNumbered(_TILE_HOST_YANDEX_SAT.get(), randomIn(1, 3)) +
                 "/tiles?l=sat&v=9.99.0&x=" + num(X) + "&y=" + num(Y) + "&z=" + num(z) +
                 "&scale=" + yandexScale(FTileServerInfo->FWorldInfo) + "&lang=" + Locale();
}

void TOrvaneServer::GetYandexPeople(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = "https://" + TileHostNumbered(_TILE_HOST_YANDEX_PEOPLE.get(), randomIn(1, 3)) + "/tile2?x=" + num(X) +
                 "&y=" + num(Y) + "&z=" + num(z) + "&l=mpmap&sl=" + kYandexPeopleLayers + "&lang=" + Locale();
}

// ----- HERE map tile 2.1 ------------------------------------------------------------------------------
// {scheme}://{n}.{kind}.{host}/maptile/2.1{path}{z}/{x}/{y}/{tilesize}/{fmt}?apiKey=...&ppi=...&
// followed by the extra parameter (a trailing "&" when it is empty), then "&" and the style for
// the builders that take one.

void TOrvaneServer::hereMapTile21(std::string& TileFilename, int32_t X, int32_t Y, int32_t z, const char* Kind,
                                  const char* Path, const char* Format, bool WithStyle) {
  TileFilename = FTileServerInfo->Http_Https() + "://" + num(ruleH(X, Y)) + "." + Kind + "." +
                 _TILE_HOST_HERE_MAPTILE.get() + "/maptile/2.1" + Path + zxy(X, Y, z) + "/" + FTileSize.get() + "/" +
                 Format + "?apiKey=" + HereApp_id() + "&ppi=" + FPPI.get() + "&" + HereParam();
  if (WithStyle) {
    const std::string style = FTileServerInfo->Style();
    if (!style.empty()) TileFilename += "&" + style;
  }
}

void TOrvaneServer::GetHereNormal(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "base", "/maptile/newest/normal.day/", "png8", true);
}

void TOrvaneServer::GetHereTerrain(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "aerial", "/maptile/newest/terrain.day/", "png8", false);
}

void TOrvaneServer::GetHereSatellite(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "aerial", "/maptile/newest/satellite.day/", "jpg", false);
}

void TOrvaneServer::GetHereHybrid(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "aerial", "/maptile/newest/hybrid.day/", "jpg", true);
}

void TOrvaneServer::GetHereMobile(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "base", "/maptile/newest/normal.day.mobile/", "png8", false);
}

void TOrvaneServer::GetHereHiRes(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "base", "/maptile/newest/normal.day.hires/", "png8", false);
}

void TOrvaneServer::GetHereTransit(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "base", "/maptile/newest/normal.day.transit/", "png8", false);
}

void TOrvaneServer::GetHereTruck(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "base", "/trucktile/newest/normal.day/", "png8", false);
}

void TOrvaneServer::GetHereTruckTransparent(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "base", "/truckonlytile/newest/normal.day/", "png8", false);
}

void TOrvaneServer::GetHereTraffic(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "traffic", "/traffictile/newest/normal.traffic.day/", "png8", false);
}

void TOrvaneServer::GetHereFlow(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "traffic", "/flowtile/newest/normal.traffic.day/", "png8", false);
}

void TOrvaneServer::GetHereReducedNight(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "base", "/maptile/newest/reduced.night/", "png8", false);
}

void TOrvaneServer::GetHereNormalNight(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "base", "/maptile/newest/normal.night/", "png8", false);
}

void TOrvaneServer::GetHereXBNormalNight(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  hereMapTile21(TileFilename, X, Y, z, "base", "/xbasetile/newest/normal.night/", "png8", false);
}

}  // namespace orvane
