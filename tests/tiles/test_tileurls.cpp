// The URL every built-in provider builds for a tile: string tables over zooms 0, 1, 10 and 18,
// the subdomain rules, the style special cases, 256- and 512-pixel tiles, the random server
// choices, the host table, and the archive tile source.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwTileHosts.h"

namespace orvane {
namespace {

using S = TOrvaneServer;
using TBuilder = void (TOrvaneServer::*)(std::string&, int32_t, int32_t, int32_t);

// The field order is X, Y, zoom, but most paths start with the zoom: {524, 351, 10} appears as
// /10/524/351, and as /10/351/524 for services that put the row first.
struct TUrlTile {
  int32_t X, Y, z;
};
// Rule A / B / Z / H give: T0 c d a 1; T1 b b b 2; T10 c c b 3; T18 b b a 3.
constexpr TUrlTile T0{0, 0, 0};
// X odd and Y even gives "b" by rules A and B; zoom 1 mod 3 = 1 gives "b" by rule Z; (1 + 0) mod 3
// + 1 gives server 2.
constexpr TUrlTile T1{1, 0, 1};
// X is even and Y odd, hence "c" by rules A and B. Zoom 10 mod 3 = 1 gives "b", and 524 + 351 =
// 875, which leaves 2 when divided by 3, gives server 3.
constexpr TUrlTile T10{524, 351, 10};
// X is odd and Y even, hence "b" twice. Zoom 18 divides by 3, giving "a", and 137589 + 91412 =
// 229001 leaves 2, giving server 3.
constexpr TUrlTile T18{137589, 91412, 18};

// The authority of a URL: between "://" and the next "/".
std::string HostOf(const std::string& Url) {
  const size_t start = Url.find("://");
  if (start == std::string::npos) return {};
  const size_t end = Url.find('/', start + 3);
  return Url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

// Returns everything from the first slash after the host, query string included, so two URLs with
// equal results differ at most in scheme and host. A URL without a scheme or without a path gives
// an empty string.
std::string PathOf(const std::string& Url) {
  const size_t start = Url.find("://");
  const size_t path = start == std::string::npos ? std::string::npos : Url.find('/', start + 3);
  return path == std::string::npos ? std::string() : Url.substr(path);
}

// A server with every key set to a recognisable value, the locale fr-FR and a map of 96 pixels
// per inch.
class TileUrlsTest : public ::testing::Test {
protected:
  // Each key has its own text, so a builder that reads the wrong one produces a visibly wrong URL.
  // World, Group and Server are declared in the order in which they need each other. The clear
  // handler is installed last, which keeps the clears caused by this setup out of the count.
  TileUrlsTest() : Group(nullptr, nullptr, &World), Server(&Group, nullptr, 16, 0) {
    World.FPixelPerInch = 96;
    Server.setLocale("fr-FR");
    Server.setThunderForestKey("tf-key");
    Server.setGeoApifyKey("geo-key");
    Server.setStadiaMapsKey("stadia-key");
    Server.setAqicnKey("aq-key");
    Server.setHereApp_id("here-id");
    Server.setHereParam("pview=DEF");
    Server.setGoogleKey("g-key");
    Server.setMaptilerKey("mt-key");
    Server.setAzureKey("az-key");
    Server.setMapBoxToken("mb-token");
    Server.setDigitalGlobeToken("dg-token");
    Server.setVectorMapZenKey("mz-key");
    Server.setTomTomKey("tt-key");
    Info().Key = "cm-key";
    // The MapTiler builder takes its file extension from this format, which is why its row in the
    // table below ends in .jpg.
    Info().StreamType = stJpeg;
    Server.OnClearCache = [this](TObject*) { ++Clears; };
  }
  // The handler writes to Clears, which is destroyed before Server, so it has to be detached while
  // both still exist.
  ~TileUrlsTest() override { Server.OnClearCache = nullptr; }

  TTileServerInfo& Info() { return *Server.TileServerInfo(); }
  // Calls the builder directly through a member pointer, without selecting its provider first.
  // Tests that depend on the provider's own style rules call SetTileServer themselves.
  std::string Build(TBuilder Builder, const TUrlTile& T) { return Build(Builder, T.X, T.Y, T.z); }
  std::string Build(TBuilder Builder, int32_t X, int32_t Y, int32_t z) {
    // The text already in the string must be replaced, not extended. For GetEmpty this means that
    // the builder really has to empty it, since the expected URL is "".
    std::string url = "previous text";
    (Server.*Builder)(url, X, Y, z);
    return url;
  }

  TLWWorldInfo World;
  TLWShapesGroup Group;
  TOrvaneServer Server;
  int Clears = 0;
};

// ----- The URL of every provider ---------------------------------------------------------------------

struct TUrlCase {
  // Style and TileSize are applied to the server before Builder is called for Tile; Url is the
  // complete text expected, compared character by character.
  TBuilder Builder;
  std::string Style;
  std::string TileSize;
  TUrlTile Tile;
  std::string Url;
};

// The part shared by all addresses of this service. A server number and a kind such as "1.base" or
// "3.aerial" go in front of it, the tile path and the query behind it.
const std::string kHere21 = ".maps.ls.hereapi.com/maptile/2.1";
// The key and pview come from the fixture; 72 is the pixel density a new server starts with. A
// style such as "lg=ger" is appended after this text with its own "&".
const std::string kHere21Query = "?apiKey=here-id&ppi=72&pview=DEF";

// Built at start-up from the two strings above, which have to stay defined before it: objects at
// namespace scope in one source file are initialised in the order they are written. Tile size
// matters just to some builders: OpenStreetMap gives the same URL for 512, Stadia adds "@2x",
// Azure and HERE write the number. An empty style usually selects a default, as "hiking" for
// Waymarked Trails, but the AQICN row keeps it empty and so has a double slash in its path.
const std::vector<TUrlCase> kUrlCases = {
    // OpenStreetMap and community servers
    {&S::GetOSM, "", "256", T0, "https://tile.openstreetmap.org/0/0/0.png"},
    {&S::GetOSM, "", "512", T18, "https://tile.openstreetmap.org/18/137589/91412.png"},
    {&S::GetOpenRailWay, "", "256", T1, "https://b.tiles.openrailwaymap.org/standard/1/1/0.png"},
    {&S::GetOpenRailWay, "maxspeed", "256", T10, "https://c.tiles.openrailwaymap.org/maxspeed/10/524/351.png"},
    {&S::GetOSMFr, "", "256", T10, "https://c.tile.openstreetmap.fr/osmfr/10/524/351.png"},
    {&S::GetHotOSM, "", "256", T18, "https://b.tile.openstreetmap.fr/hot/18/137589/91412.png"},
    {&S::getCyclOSM, "cyclosm-lite", "256", T1, "https://b.tile-cyclosm.openstreetmap.fr/cyclosm-lite/1/1/0.png"},
    {&S::getCyclOSM, "openstreetmap", "256", T0, "https://c.tile-cyclosm.openstreetmap.fr/cyclosm/0/0/0.png"},
    {&S::getCyclOSM, "", "256", T18, "https://b.tile-cyclosm.openstreetmap.fr/cyclosm/18/137589/91412.png"},
    {&S::getWayMarkedTrails, "", "256", T10, "https://tile.waymarkedtrails.org/hiking/10/524/351.png"},
    {&S::getWayMarkedTrails, "mtb", "256", T1, "https://tile.waymarkedtrails.org/mtb/1/1/0.png"},
    {&S::GetOSMCH, "", "256", T18, "https://tile.osm.ch/switzerland/18/137589/91412.png"},
    {&S::GetOSMCH, "osm-swiss-style", "256", T0, "https://tile.osm.ch/osm-swiss-style/0/0/0.png"},
    {&S::GetOSMDe, "", "256", T1, "https://b.tile.openstreetmap.de/1/1/0.png"},
    {&S::GetBaseSnowMap, "", "256", T10, "https://tiles.opensnowmap.org/base_snow_map/10/524/351.png"},
    {&S::GetPisteSnowMap, "", "256", T18, "https://tiles.opensnowmap.org/pistes/18/137589/91412.png"},
    {&S::GetOpenTopoMap, "", "256", T0, "https://c.tile.opentopomap.org/0/0/0.png"},
    {&S::GetHyddaFull, "", "256", T0, "https://d.tile.openstreetmap.se/hydda/full/0/0/0.png"},
    {&S::GetHyddaFull, "", "256", T10, "https://c.tile.openstreetmap.se/hydda/full/10/524/351.png"},
    {&S::GetOPNV, "", "256", T1, "https://tileserver.memomaps.de/tilegen/1/1/0.png"},
    // MapQuest satellite: server z mod 3 + 1, always http
    {&S::GetOpenMapQuestSat, "", "256", T0, "http://otile1.mqcdn.com/tiles/1.0.0/sat/0/0/0.jpg"},
    {&S::GetOpenMapQuestSat, "", "256", T10, "http://otile2.mqcdn.com/tiles/1.0.0/sat/10/524/351.jpg"},
    {&S::GetOpenMapQuestSat, "", "256", T18, "http://otile1.mqcdn.com/tiles/1.0.0/sat/18/137589/91412.jpg"},
    // Esri: z/y/x
    {&S::GetArcGisWorldTopoMap, "", "256", T10,
     "https://server.arcgisonline.com/ArcGIS/rest/services/World_Topo_Map/MapServer/tile/10/351/524.png"},
    {&S::GetArcGisWorldImagery, "", "256", T18,
     "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/18/91412/137589.png"},
    {&S::GetArcGisWorldOceanBase, "", "256", T1,
     "https://server.arcgisonline.com/arcgis/rest/services/Ocean/World_Ocean_Base/MapServer/tile/1/0/1.png"},
    {&S::GetArcGisWorldStreetMap, "", "256", T0,
     "https://server.arcgisonline.com/ArcGIS/rest/services/World_Street_Map/MapServer/tile/0/0/0.png"},
    // Keyed services
    {&S::GetOpenCycleMap, "", "256", T18,
     "https://a.tile.thunderforest.com/cycle/18/137589/91412.png?apikey=tf-key"},
    {&S::GeThunderForest, "landscape", "256", T1, "https://b.tile.thunderforest.com/landscape/1/1/0.png?apikey=tf-key"},
    {&S::GetGeoapify, "", "256", T10, "https://maps.geoapify.com/v1/tile/osm-carto/10/524/351.png?apiKey=geo-key"},
    {&S::GetGeoapify, "toner", "256", T0, "https://maps.geoapify.com/v1/tile/toner/0/0/0.png?apiKey=geo-key"},
    {&S::GetStadiaMaps, "", "256", T1,
     "https://tiles.stadiamaps.com/tiles/alidade_smooth/1/1/0.png?api_key=stadia-key"},
    {&S::GetStadiaMaps, "stamen_watercolor", "512", T10,
     "https://tiles.stadiamaps.com/tiles/stamen_watercolor/10/524/351@2x.jpg?api_key=stadia-key"},
    {&S::GetStadiaMaps, "outdoors", "512", T18,
     "https://tiles.stadiamaps.com/tiles/outdoors/18/137589/91412@2x.png?api_key=stadia-key"},
    {&S::GetMappilaryCoverage, "", "256", T18, "https://d6a1v2w10ny40g.cloudfront.net/v0.1/18/137589/91412.png"},
    {&S::GetAqicn, "usepa-aqi", "256", T10, "https://tiles.aqicn.org/tiles/usepa-aqi/10/524/351.png?jeton=aq-key"},
    {&S::GetAqicn, "", "256", T0, "https://tiles.aqicn.org/tiles//0/0/0.png?jeton=aq-key"},
    {&S::GetGoogle, "roadmap", "256", T1, "https://tile.googleapis.com/v1/2dtiles/1/1/0?session=&key=g-key"},
    {&S::GetMaptiler, "", "256", T10, "https://api.maptiler.com/tiles/satellite-v2/10/524/351.jpg?key=mt-key"},
    {&S::GetAzure, "", "256", T18,
     "https://atlas.microsoft.com/map/tile?api-version=2024-04-01&tilesetId=microsoft.base.road&zoom=18&x=137589"
     "&y=91412&tileSize=256&subscription-key=az-key"},
    {&S::GetAzure, "microsoft.imagery", "512", T0,
     "https://atlas.microsoft.com/map/tile?api-version=2024-04-01&tilesetId=microsoft.imagery&zoom=0&x=0&y=0"
     "&tileSize=512&subscription-key=az-key"},
    {&S::GetHere, "", "256", T1, "https://maps.hereapi.com/v3/base/mc/1/1/0/png?apiKey=here-id&lang=fr&size=256"},
    {&S::GetHere, "explore.night", "512", T10,
     "https://maps.hereapi.com/v3/base/mc/10/524/351/png?style=explore.night&apiKey=here-id&lang=fr&size=512"},
    // Mapbox and DigitalGlobe
    {&S::GetMapBoxStreet, "", "512", T18,
     "https://api.mapbox.com/styles/v1/mapbox/streets-v11/tiles/18/137589/91412?access_token=mb-token"},
    {&S::GetMapBoxSatellite, "", "512", T0,
     "https://api.mapbox.com/styles/v1/mapbox/satellite-v9/tiles/0/0/0?access_token=mb-token"},
    {&S::GetMapBoxStreetSatellite, "", "512", T1,
     "https://api.mapbox.com/styles/v1/mapbox/satellite-streets-v11/tiles/1/1/0?access_token=mb-token"},
    {&S::GetMapBoxStreetBasic, "", "512", T10,
     "https://api.mapbox.com/styles/v1/mapbox/light-v10/tiles/10/524/351?access_token=mb-token"},
    {&S::GetMapBoxStreetBasic, "dark-v10", "512", T0,
     "https://api.mapbox.com/styles/v1/mapbox/dark-v10/tiles/0/0/0?access_token=mb-token"},
    {&S::GetMapBoxOutdoors, "", "512", T18,
     "https://api.mapbox.com/styles/v1/mapbox/outdoors-v11/tiles/18/137589/91412?access_token=mb-token"},
    {&S::GetDigitalGlobeRecent, "", "256", T10,
     "https://api.mapbox.com/v4/digitalglobe.nal0g75k/10/524/351.jpg90?access_token=dg-token"},
    {&S::GetDigitalGlobeTerrain, "", "256", T1,
     "https://api.mapbox.com/v4/digitalglobe.nako1fhg/1/1/0.png?access_token=dg-token"},
    {&S::GetVectorMapZen, "", "256", T18,
     "https://tile.mapzen.com/mapzen/vector/v1/256/landuse,places,water,roads,buildings,pois,transit/18/137589/"
     "91412.json?api_key=mz-key"},
    // TomTom
    {&S::GetTomTomBasic, "", "256", T10,
     "https://api.tomtom.com/map/1/tile/basic/main/10/524/351.png?language=fr-FR&view=Unified&key=tt-key&tileSize=256"},
    {&S::GetTomTomHybrid, "", "512", T0,
     "https://api.tomtom.com/map/1/tile/hybrid/main/0/0/0.png?language=fr-FR&view=Unified&key=tt-key&tileSize=512"},
    {&S::GetTomTomNight, "", "256", T18,
     "https://api.tomtom.com/map/1/tile/basic/night/18/137589/91412.png?language=fr-FR&view=Unified&key=tt-key"
     "&tileSize=256"},
    {&S::GetTomTomSat, "", "512", T1,
     "https://api.tomtom.com/map/1/tile/sat/main/1/1/0.jpeg?language=fr-FR&view=Unified&key=tt-key"},
    {&S::GetTomTomIncident, "s1", "256", T10,
     "https://api.tomtom.com/traffic/map/4/tile/incidents/s1/10/524/351.png?&key=tt-key&tileSize=256"},
    {&S::GetTomTomFlow, "absolute", "512", T0,
     "https://api.tomtom.com/traffic/map/4/tile/flow/absolute/0/0/0.png?&key=tt-key&tileSize=512"},
    // WMTS services
    {&S::GetTopPlusWebOpen, "web", "256", T18,
     "https://sgx.geodatenzentrum.de/wmts_topplus_web_open/tile/1.0.0/web/default/WEBMERCATOR/18/91412/137589.png"},
    {&S::GetTopPlusWebOpen, "web_grau", "256", T1,
     "https://sgx.geodatenzentrum.de/wmts_topplus_web_open/tile/1.0.0/web_grau/default/WEBMERCATOR/1/0/1.png"},
    {&S::GetIGN_Plan, "", "256", T10,
     "https://data.geopf.fr/wmts?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=GEOGRAPHICALGRIDSYSTEMS.PLANIGNV2"
     "&STYLE=normal&FORMAT=image/png&TILEMATRIXSET=PM&TILEMATRIX=10&TILEROW=351&TILECOL=524"},
    // Yandex: always https
    {&S::GetYandexNormal, "", "256", T10,
     "https://core-renderer-tiles.maps.yandex.net/tiles?l=map&x=524&y=351&z=10&scale=1.00&lang=fr-FR"},
    {&S::GetYandexHybrid, "", "256", T0,
     "https://core-renderer-tiles.maps.yandex.net/tiles?l=skl&x=0&y=0&z=0&scale=1.00&lang=fr-FR"},
    // HERE map tile 2.1: server (X + Y) mod 3 + 1, then the kind of map
    {&S::GetHereNormal, "", "256", T0, "https://1.base" + kHere21 + "/maptile/newest/normal.day/0/0/0/256/png8" + kHere21Query},
    {&S::GetHereNormal, "lg=ger", "256", T1,
     "https://2.base" + kHere21 + "/maptile/newest/normal.day/1/1/0/256/png8" + kHere21Query + "&lg=ger"},
    {&S::GetHereTerrain, "", "256", T10,
     "https://3.aerial" + kHere21 + "/maptile/newest/terrain.day/10/524/351/256/png8" + kHere21Query},
    {&S::GetHereSatellite, "", "512", T18,
     "https://3.aerial" + kHere21 + "/maptile/newest/satellite.day/18/137589/91412/512/jpg" + kHere21Query},
    {&S::GetHereHybrid, "lg=fre", "256", T0,
     "https://1.aerial" + kHere21 + "/maptile/newest/hybrid.day/0/0/0/256/jpg" + kHere21Query + "&lg=fre"},
    {&S::GetHereMobile, "", "256", T1,
     "https://2.base" + kHere21 + "/maptile/newest/normal.day.mobile/1/1/0/256/png8" + kHere21Query},
    {&S::GetHereHiRes, "", "256", T10,
     "https://3.base" + kHere21 + "/maptile/newest/normal.day.hires/10/524/351/256/png8" + kHere21Query},
    {&S::GetHereTransit, "", "256", T18,
     "https://3.base" + kHere21 + "/maptile/newest/normal.day.transit/18/137589/91412/256/png8" + kHere21Query},
    {&S::GetHereTruck, "", "256", T0, "https://1.base" + kHere21 + "/trucktile/newest/normal.day/0/0/0/256/png8" + kHere21Query},
    {&S::GetHereTruckTransparent, "", "256", T1,
     "https://2.base" + kHere21 + "/truckonlytile/newest/normal.day/1/1/0/256/png8" + kHere21Query},
    {&S::GetHereTraffic, "", "256", T10,
     "https://3.traffic" + kHere21 + "/traffictile/newest/normal.traffic.day/10/524/351/256/png8" + kHere21Query},
    {&S::GetHereFlow, "", "256", T18,
     "https://3.traffic" + kHere21 + "/flowtile/newest/normal.traffic.day/18/137589/91412/256/png8" + kHere21Query},
    {&S::GetHereReducedNight, "", "256", T0,
     "https://1.base" + kHere21 + "/maptile/newest/reduced.night/0/0/0/256/png8" + kHere21Query},
    {&S::GetHereNormalNight, "", "512", T1,
     "https://2.base" + kHere21 + "/maptile/newest/normal.night/1/1/0/512/png8" + kHere21Query},
    {&S::GetHereXBNormalNight, "", "256", T10,
     "https://3.base" + kHere21 + "/xbasetile/newest/normal.night/10/524/351/256/png8" + kHere21Query},
    // No URL
    {&S::GetEmpty, "", "256", T1, ""},
};

// Style and size are set again for every row because they persist on the shared server, and the
// Mapzen builder even changes the style itself. The expected URL serves as the trace text, so a
// failure names its row.
TEST_F(TileUrlsTest, EveryProviderBuildsItsUrl) {
  for (const TUrlCase& c : kUrlCases) {
    SCOPED_TRACE(c.Url);
    Info().setStyle(c.Style);
    Server.setTileSize(c.TileSize);
    EXPECT_EQ(Build(c.Builder, c.Tile), c.Url);
  }
}

// ----- Subdomain and server rules ----------------------------------------------------------------

TEST_F(TileUrlsTest, SubdomainRules) {
  // X, Y and z are given separately here because each rule is tried with chosen odd and even
  // numbers, not with the four standard tiles.
  struct TCase {
    TBuilder Builder;
    int32_t X, Y, z;
    std::string Host;
  };
  // Rule A sends every even X to "c", whatever Y is, so its last two rows agree; rule B splits
  // them into "c" and "d". For rule Z the position stays at 7, 9 while the zoom changes: 0, 3 and
  // 6 leave 0 when divided by 3, 4 leaves 1 and 5 leaves 2. For rule H, 1 + 3 = 4 leaves 1, which
  // gives server 2.
  const std::vector<TCase> cases = {
      // Rule A: X and Y odd "a", X odd and Y even "b", X even "c".
      {&S::GetOSMFr, 1, 1, 5, "a.tile.openstreetmap.fr"},
      {&S::GetOSMFr, 1, 2, 5, "b.tile.openstreetmap.fr"},
      {&S::GetOSMFr, 2, 1, 5, "c.tile.openstreetmap.fr"},
      {&S::GetOSMFr, 2, 2, 5, "c.tile.openstreetmap.fr"},
      // Rule B: the fourth server for X and Y even.
      {&S::GetHyddaFull, 1, 1, 5, "a.tile.openstreetmap.se"},
      {&S::GetHyddaFull, 1, 2, 5, "b.tile.openstreetmap.se"},
      {&S::GetHyddaFull, 2, 1, 5, "c.tile.openstreetmap.se"},
      {&S::GetHyddaFull, 2, 2, 5, "d.tile.openstreetmap.se"},
      // Rule Z: by zoom only.
      {&S::GetOpenCycleMap, 7, 9, 0, "a.tile.thunderforest.com"},
      {&S::GetOpenCycleMap, 7, 9, 3, "a.tile.thunderforest.com"},
      {&S::GetOpenCycleMap, 7, 9, 6, "a.tile.thunderforest.com"},
      {&S::GetOpenCycleMap, 7, 9, 4, "b.tile.thunderforest.com"},
      {&S::GetOpenCycleMap, 7, 9, 5, "c.tile.thunderforest.com"},
      // Rule H: (X + Y) mod 3 + 1.
      {&S::GetHereNormal, 1, 3, 5, "2.base.maps.ls.hereapi.com"},
      {&S::GetHereNormal, 3, 0, 5, "1.base.maps.ls.hereapi.com"},
      {&S::GetHereNormal, 2, 3, 5, "3.base.maps.ls.hereapi.com"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y) + "," + std::to_string(c.z));
    EXPECT_EQ(HostOf(Build(c.Builder, c.X, c.Y, c.z)), c.Host);
  }
}

// The random choices stay in their range, reach every server, and change nothing but the host.
TEST_F(TileUrlsTest, RandomServersStayInTheirRange) {
  // Hosts is the full set of servers that the random choice may give; Path is the part that has to
  // be the same in every draw.
  struct TCase {
    TBuilder Builder;
    std::set<std::string> Hosts;
    std::string Path;
  };
  const std::string people =
      "/tile2?x=524&y=351&z=10&l=mpmap&sl=ad_map_area,ad_border_all_map,ad_cnt,addr_regular,zipcode_z12,"
      "poi_entrance,hydro_fc,hydro_line_map,hydro_area,hydro_point,rd_oneway,rd_junctions,rd_all_map,urban_roadnet,"
      "fence_map,bld_regular,poi_auto,poi_service,poi_government,poi_urban,poi_food,poi_other,poi_culture,"
      "poi_medicine,poi_edu,poi_leisure,poi_industry,poi_backa_null,poi_religion,poi_sport,poi_construction,"
      "poi_shopping,poi_finance,parking_lot_linear,parking_lot_regular,vegetation_plant_color,vegetation_area,"
      "vegetation_cnt,relief_line_map,relief_area,relief_point,indoor_plan,urban_areal,transport_terminal,"
      "transport_airport,transport_helicopter,transport_metro_exit,transport_waterway_line,transport_railway,"
      "transport_metro_line,transport_stop,transport_railway_platform,transport_waterway_stop,"
      "transport_railway_station,transport_metro_station,transport_airport_terminal,transport_tram_line,"
      "road_surface&lang=fr-FR";
  const std::vector<TCase> cases = {
      {&S::GetOpenMapQuest,
       {"otile1.mqcdn.com", "otile2.mqcdn.com", "otile3.mqcdn.com", "otile4.mqcdn.com"},
       "/tiles/1.0.0/map/10/524/351.jpg"},
      {&S::GetCloudMade,
       {"a.tile.cloudmade.com", "b.tile.cloudmade.com", "c.tile.cloudmade.com"},
       "/cm-key/997/256/10/524/351.png"},
      {&S::GetYandexSatellite,
       {"sat01.maps.yandex.net", "sat02.maps.yandex.net", "sat03.maps.yandex.net"},
       "/tiles?l=sat&v=9.99.0&x=524&y=351&z=10&scale=1.00&lang=fr-FR"},
      {&S::GetYandexPeople, {"01.pvec.maps.yandex.net", "02.pvec.maps.yandex.net", "03.pvec.maps.yandex.net"}, people},
  };
  // CloudMade puts the style after its key, as in /cm-key/997/256/. The other builders in this
  // table do not use it, so their paths do not contain 997.
  Info().setStyle("997");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    std::set<std::string> seen;
    // If the servers are equally likely, the chance of missing one of four in 300 draws is about 4
    // x 0.75^300, far below one in a billion, so the check for the complete set does not fail by
    // bad luck.
    for (int i = 0; i < 300; ++i) {
      const std::string url = Build(c.Builder, T10);
      ASSERT_EQ(PathOf(url), c.Path);
      ASSERT_EQ(c.Hosts.count(HostOf(url)), 1u) << url;
      seen.insert(HostOf(url));
    }
    // Membership was checked in the loop, so a difference here means that some server was not
    // reached.
    EXPECT_EQ(seen, c.Hosts);
    // MapQuest and CloudMade stay on http, Yandex on https, whatever the scheme setting.
    const bool http = c.Builder == &S::GetOpenMapQuest || c.Builder == &S::GetCloudMade;
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The same form is used in the scheme test below.
    EXPECT_EQ(Build(c.Builder, T10).rfind(http ? "http://" : "https://", 0), 0u);
  }
}

// ----- Scheme, keys and the style special cases ---------------------------------------------------

TEST_F(TileUrlsTest, SchemeFollowsSSLExceptForFixedSchemeServices) {
  // With SSL off, OpenStreetMap and the HERE map tiles change to http, while Google, the coverage
  // tiles and Yandex keep https. MapQuest satellite is http here and also in the table above,
  // where SSL is on.
  Info().setSSL(false);
  EXPECT_EQ(Build(&S::GetOSM, 33, 22, 6), "http://tile.openstreetmap.org/6/33/22.png");
  EXPECT_EQ(Build(&S::GetHereTruck, T0).rfind("http://1.base.", 0), 0u);
  EXPECT_EQ(Build(&S::GetGoogle, T0).rfind("https://", 0), 0u);
  EXPECT_EQ(Build(&S::GetMappilaryCoverage, T0).rfind("https://", 0), 0u);
  EXPECT_EQ(Build(&S::GetYandexNormal, T0).rfind("https://", 0), 0u);
  EXPECT_EQ(Build(&S::GetOpenMapQuestSat, T0).rfind("http://", 0), 0u);
  // The scheme is read again for each URL, so switching back takes effect at once.
  Info().setSSL(true);
  EXPECT_EQ(Build(&S::GetOSM, 33, 22, 6), "https://tile.openstreetmap.org/6/33/22.png");
}

// The services treat an empty value differently. Thunderforest drops the whole "?apikey=" part,
// Stadia keeps "api_key=" with nothing after it, and an empty HERE parameter leaves the "&" that
// would have come before it.
TEST_F(TileUrlsTest, EmptyKeysAndParametersAreSentEmpty) {
  Server.setThunderForestKey("");
  Server.setHereParam("");
  Server.setStadiaMapsKey("");
  EXPECT_EQ(Build(&S::GetOpenCycleMap, T1), "https://b.tile.thunderforest.com/cycle/1/1/0.png");
  // No style is set and this builder has no default for it, hence the empty path segment, where
  // GetOpenCycleMap has "cycle".
  EXPECT_EQ(Build(&S::GeThunderForest, T1), "https://b.tile.thunderforest.com//1/1/0.png");
  EXPECT_EQ(Build(&S::GetHereMobile, T1),
            "https://2.base" + kHere21 + "/maptile/newest/normal.day.mobile/1/1/0/256/png8?apiKey=here-id&ppi=72&");
  EXPECT_EQ(Build(&S::GetStadiaMaps, T1), "https://tiles.stadiamaps.com/tiles/alidade_smooth/1/1/0.png?api_key=");
  // A changed key is used by the next URL.
  Server.setTomTomKey("other");
  // Looks for the new key alone; the rest of this URL is covered by the provider table.
  EXPECT_NE(Build(&S::GetTomTomSat, T1).find("&key=other"), std::string::npos);
}

TEST_F(TileUrlsTest, HereAddressesCarryThePpiSet) {
  EXPECT_EQ(Server.PPI(), "72");
  Server.setPPI("320");
  EXPECT_EQ(Server.PPI(), "320");
  // One builder for each of three address forms: the base map, the aerial servers and the truck
  // tiles, which should all read the same setting.
  for (TBuilder builder : {&S::GetHereNormal, &S::GetHereSatellite, &S::GetHereTruck}) {
    const std::string url = Build(builder, T10);
    // Including both "&" signs means that a longer number starting with 320 does not pass.
    EXPECT_NE(url.find("&ppi=320&"), std::string::npos) << url;
    EXPECT_EQ(url.find("ppi=72"), std::string::npos) << url;
  }
  Server.setPPI("72");
  EXPECT_NE(Build(&S::GetHereNormal, T10).find("&ppi=72&"), std::string::npos);
}

// The comparison of the style is case-sensitive: "IMAGERY" selects the photographs, while
// "imagery" is handled like "SCAN" and gets the map layer with limit 18.
TEST_F(TileUrlsTest, IgnLayerFormatAndZoomLimitFollowTheStyle) {
  struct TCase {
    std::string Style;
    std::string Layer, Format;
    int MaxZoom;
  };
  const std::vector<TCase> cases = {
      {"", "GEOGRAPHICALGRIDSYSTEMS.PLANIGNV2", "image/png", 5},  // MaxZoom left as it was
      {"IMAGERY", "ORTHOIMAGERY.ORTHOPHOTOS", "image/jpeg", 19},
      {"SCAN", "GEOGRAPHICALGRIDSYSTEMS.MAPS", "image/jpeg", 18},
      {"imagery", "GEOGRAPHICALGRIDSYSTEMS.MAPS", "image/jpeg", 18},
  };
  Server.SetTileServer(tsIgn);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Style);
    Info().setStyle(c.Style);
    // Set after setStyle, which has its own rule for the zoom limit. Whatever is read after the
    // build therefore comes from the URL builder: 19 or 18 for a style, and still 5 for the empty
    // one.
    Info().MaxZoom = 5;
    // The row is Y and the column X: the call with 3, 2, 4 gives TILEROW=2 and TILECOL=3 at matrix
    // 4.
    EXPECT_EQ(Build(&S::GetIGN_Plan, 3, 2, 4),
              "https://data.geopf.fr/wmts?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=" + c.Layer +
                  "&STYLE=normal&FORMAT=" + c.Format + "&TILEMATRIXSET=PM&TILEMATRIX=4&TILEROW=2&TILECOL=3");
    EXPECT_EQ(Info().MaxZoom.load(), c.MaxZoom);
  }
}

TEST_F(TileUrlsTest, MaptilerExtensionFollowsTheFormat) {
  Server.SetTileServer(tsMapTiler);
  Server.setMaptilerKey("mt-key");
  // No style has been set by hand at this point: the satellite layer in jpg is what the selected
  // provider starts with.
  EXPECT_EQ(Build(&S::GetMaptiler, T1), "https://api.maptiler.com/tiles/satellite-v2/1/1/0.jpg?key=mt-key");
  Info().setStyle("streets-v2");  // the style rule of this source switches the format to png
  EXPECT_EQ(Build(&S::GetMaptiler, T1), "https://api.maptiler.com/tiles/streets-v2/1/1/0.png?key=mt-key");
}

// The ratio is written with two decimals even when it is whole: 96 / 96 gives 1.00, and 120 / 96
// gives 1.25.
TEST_F(TileUrlsTest, YandexScaleIsThePixelDensityOverNinetySix) {
  struct TCase {
    int32_t PixelPerInch;
    std::string Scale;
  };
  for (const TCase& c : std::vector<TCase>{{96, "1.00"}, {144, "1.50"}, {192, "2.00"}, {120, "1.25"}}) {
    // Written straight to the map and picked up by the next URL; no call on the server is needed
    // in between.
    World.FPixelPerInch = c.PixelPerInch;
    EXPECT_EQ(Build(&S::GetYandexNormal, T1),
              "https://core-renderer-tiles.maps.yandex.net/tiles?l=map&x=1&y=0&z=1&scale=" + c.Scale + "&lang=fr-FR");
  }
  // A server without a map counts one pixel per pixel.
  TOrvaneServer alone(nullptr, nullptr, 16, 0);
  std::string url;
  alone.GetYandexHybrid(url, 1, 0, 1);
  // The locale is empty because "fr-FR" was set on the fixture's server, not on this one. The
  // parameter is still sent, with no value.
  EXPECT_EQ(url, "https://core-renderer-tiles.maps.yandex.net/tiles?l=skl&x=1&y=0&z=1&scale=1.00&lang=");
}

// ----- Mapzen: the layer list follows the zoom ----------------------------------------------------

TEST_F(TileUrlsTest, MapzenLayersFollowTheZoomAndNameTheCacheFolder) {
  struct TCase {
    int32_t z;
    std::string Layers;
  };
  // Zooms 14 to 17 have lists of their own, with 16 and 17 sharing one; 13 and 18 both get the
  // full list. The last row has to leave the list of zoom 13 as the current style, since the check
  // after the loop builds another tile of that zoom and expects no change.
  const std::vector<TCase> cases = {
      {14, "water,roads"},
      {15, "places,water,roads,transit"},
      {16, "places,water,roads,buildings,pois,transit"},
      {17, "places,water,roads,buildings,pois,transit"},
      {18, "landuse,places,water,roads,buildings,pois,transit"},
      {13, "landuse,places,water,roads,buildings,pois,transit"},
  };
  Server.SetTileServer(tsVectorMapZen);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.z);
    // Called on the main thread, where the style is already changed when the builder returns, so
    // it can be checked at once. From a worker thread the change arrives later, as the next test
    // shows.
    EXPECT_EQ(Build(&S::GetVectorMapZen, 5, 6, c.z), "https://tile.mapzen.com/mapzen/vector/v1/256/" + c.Layers + "/" +
                                                        std::to_string(c.z) + "/5/6.json?api_key=mz-key");
    EXPECT_EQ(Info().Style(), c.Layers);
    // The layer list is part of the qualified name, so tiles with different layers do not share a
    // cache folder.
    EXPECT_EQ(Server.QualifiedName(), "VECTOR_MAPZEN-" + c.Layers);
  }
  // Further tiles of the same zoom leave the style, and the memory cache, alone.
  Server.CacheTile()->AddObject("13/1/1", nullptr);
  Clears = 0;
  // Zoom 13 again gives the list already set. Setting a style clears the memory cache even if the
  // text is the same, so a builder that set it for every tile would empty the cache with each
  // request; the entry added above shows that it does not.
  Build(&S::GetVectorMapZen, 7, 8, 13);
  EXPECT_EQ(Clears, 0);
  EXPECT_EQ(Server.CacheCount(), 1);
}

// A download thread builds the URL with the zoom's layers and leaves the style change to the
// main thread.
TEST_F(TileUrlsTest, MapzenStyleChangeFromADownloadThreadRunsOnTheMainThread) {
  Server.SetTileServer(tsVectorMapZen);
  // No zoom in the previous test gives this list, so the later change to "water,roads" cannot be
  // mistaken for the starting state.
  ASSERT_EQ(Info().Style(), "places,water,roads,buildings,pois");
  std::string url;
  // The thread writes to url by reference; the join right after it makes the string ready to read
  // here.
  std::thread worker([&] { Server.GetVectorMapZen(url, 5, 6, 14); });
  worker.join();
  EXPECT_EQ(url, "https://tile.mapzen.com/mapzen/vector/v1/256/water,roads/14/5/6.json?api_key=mz-key");
  // The worker has finished, yet the style is still the old one: the change is waiting for the
  // main thread, which has not run its queue since.
  EXPECT_EQ(Info().Style(), "places,water,roads,buildings,pois");
  // Runs the waiting work on this thread until the style has changed. The limit of 5000 turns a
  // change that was lost into a failed test instead of an endless wait.
  EXPECT_TRUE(Dispatcher().pumpUntil([&] { return Info().Style() == "water,roads"; }, 5000));
}

// ----- Hosts -------------------------------------------------------------------------------------------

// Every builder reads its own entry of the host table, and only it.
TEST_F(TileUrlsTest, EveryHostCanBeMovedByTheApplication) {
  // Host points at a global entry, which the test overwrites and puts back; Builders are the ones
  // expected to read it.
  struct TCase {
    TLWGlobalString* Host;
    std::vector<TBuilder> Builders;
  };
  // A new builder belongs in the row of the host it reads. Some providers have separate entries
  // for separate services: Yandex has three, and the HERE map tile addresses do not share the
  // entry of GetHere.
  const std::vector<TCase> cases = {
      {&_TILE_HOST_OSM, {&S::GetOSM}},
      {&_TILE_HOST_OSMFR, {&S::GetOSMFr, &S::GetHotOSM}},
      {&_TILE_HOST_OSMDE, {&S::GetOSMDe}},
      {&_TILE_HOST_OSMCH, {&S::GetOSMCH}},
      {&_TILE_HOST_HYDDA, {&S::GetHyddaFull}},
      {&_TILE_HOST_CYCLOSM, {&S::getCyclOSM}},
      {&_TILE_HOST_OPENTOPOMAP, {&S::GetOpenTopoMap}},
      {&_TILE_HOST_OPENRAILWAYMAP, {&S::GetOpenRailWay}},
      {&_TILE_HOST_WAYMARKEDTRAILS, {&S::getWayMarkedTrails}},
      {&_TILE_HOST_OPNV, {&S::GetOPNV}},
      {&_TILE_HOST_OPENSNOWMAP, {&S::GetBaseSnowMap, &S::GetPisteSnowMap}},
      {&_TILE_HOST_MAPQUEST, {&S::GetOpenMapQuest, &S::GetOpenMapQuestSat}},
      {&_TILE_HOST_CLOUDMADE, {&S::GetCloudMade}},
      {&_TILE_HOST_ARCGIS,
       {&S::GetArcGisWorldTopoMap, &S::GetArcGisWorldImagery, &S::GetArcGisWorldOceanBase,
        &S::GetArcGisWorldStreetMap}},
      {&_TILE_HOST_THUNDERFOREST, {&S::GetOpenCycleMap, &S::GeThunderForest}},
      {&_TILE_HOST_GEOAPIFY, {&S::GetGeoapify}},
      {&_TILE_HOST_STADIAMAPS, {&S::GetStadiaMaps}},
      {&_TILE_HOST_MAPILLARY, {&S::GetMappilaryCoverage}},
      {&_TILE_HOST_AQICN, {&S::GetAqicn}},
      {&_TILE_HOST_GOOGLE, {&S::GetGoogle}},
      {&_TILE_HOST_MAPTILER, {&S::GetMaptiler}},
      {&_TILE_HOST_AZURE, {&S::GetAzure}},
      {&_TILE_HOST_HERE, {&S::GetHere}},
      {&_TILE_HOST_HERE_MAPTILE,
       {&S::GetHereNormal, &S::GetHereTerrain, &S::GetHereSatellite, &S::GetHereHybrid, &S::GetHereMobile,
        &S::GetHereHiRes, &S::GetHereTransit, &S::GetHereTruck, &S::GetHereTruckTransparent, &S::GetHereTraffic,
        &S::GetHereFlow, &S::GetHereReducedNight, &S::GetHereNormalNight, &S::GetHereXBNormalNight}},
      {&_TILE_HOST_MAPBOX,
       {&S::GetMapBoxStreet, &S::GetMapBoxSatellite, &S::GetMapBoxStreetSatellite, &S::GetMapBoxStreetBasic,
        &S::GetMapBoxOutdoors, &S::GetDigitalGlobeRecent, &S::GetDigitalGlobeTerrain}},
      {&_TILE_HOST_MAPZEN, {&S::GetVectorMapZen}},
      {&_TILE_HOST_TOMTOM,
       {&S::GetTomTomBasic, &S::GetTomTomHybrid, &S::GetTomTomNight, &S::GetTomTomSat, &S::GetTomTomIncident,
        &S::GetTomTomFlow}},
      {&_TILE_HOST_TOPPLUSOPEN, {&S::GetTopPlusWebOpen}},
      {&_TILE_HOST_IGN, {&S::GetIGN_Plan}},
      {&_TILE_HOST_YANDEX, {&S::GetYandexNormal, &S::GetYandexHybrid}},
      {&_TILE_HOST_YANDEX_SAT, {&S::GetYandexSatellite}},
      {&_TILE_HOST_YANDEX_PEOPLE, {&S::GetYandexPeople}},
  };
  // It has a port, to show that the port survives, and no "{n}", so hosts that normally carry a
  // server number inside come out exactly as written here.
  const std::string moved = "tiles.test:8080";
  for (const TCase& c : cases) {
    // The table is global and outlives this test, and other tests expect the usual hosts. The
    // checks that follow are EXPECT, not ASSERT, so a failure does not leave the function before
    // the saved value is put back.
    const std::string saved = c.Host->get();
    *c.Host = moved;
    for (TBuilder builder : c.Builders) {
      const std::string host = HostOf(Build(builder, T10));
      SCOPED_TRACE(host);
      // A subdomain letter or a server number may precede the host; the port follows it.
      EXPECT_TRUE(host == moved || host.ends_with("." + moved));
    }
    *c.Host = saved;
    // With the old host back, none of these URLs may still contain the moved one, which shows that
    // builders read the table on every call and keep no copy.
    for (TBuilder builder : c.Builders) EXPECT_EQ(Build(builder, T10).find(moved), std::string::npos);
  }
}

// Every "{n}" is replaced, not just the first. Text without the placeholder, such as an address
// with a port, is returned unchanged, and so is an opening "{n" without its closing brace.
TEST_F(TileUrlsTest, NumberedHostsTakeTheServerNumberWherePlaced) {
  EXPECT_EQ(TileHostNumbered("otile{n}.mqcdn.com", 3), "otile3.mqcdn.com");
  EXPECT_EQ(TileHostNumbered("s{n}.x{n}.test", 2), "s2.x2.test");
  EXPECT_EQ(TileHostNumbered("127.0.0.1:8080", 1), "127.0.0.1:8080");
  EXPECT_EQ(TileHostNumbered("{n", 1), "{n");
  const std::string saved = _TILE_HOST_MAPQUEST.get();
  _TILE_HOST_MAPQUEST = "mirror{n}.example";
  // The satellite builder uses zoom mod 3 + 1, so zoom 1 fills in server 2. The scheme stays http
  // for a replaced host as well.
  EXPECT_EQ(Build(&S::GetOpenMapQuestSat, T1), "http://mirror2.example/tiles/1.0.0/sat/1/1/0.jpg");
  _TILE_HOST_MAPQUEST = saved;
}

// ----- Robustness -------------------------------------------------------------------------------------

// Numbers that are no tile (negative, extreme) still give a URL: no rule indexes out of range.
TEST_F(TileUrlsTest, NumbersOutsideTheTileRangeNeverFail) {
  // These builders choose a server, a layer list or a format by some rule; a builder that just
  // writes its numbers into the text has nothing to index with them.
  const std::vector<TBuilder> builders = {
      &S::GetOSMFr, &S::GetHyddaFull, &S::GetOpenCycleMap, &S::GetHereNormal, &S::GetOpenMapQuestSat,
      &S::GetOpenMapQuest, &S::GetCloudMade, &S::GetYandexSatellite, &S::GetVectorMapZen, &S::GetIGN_Plan};
  // In C++ the remainder of a negative number is negative or zero, so -1 % 3 is -1 and would be a
  // bad index if used directly. The largest values make X + Y exceed 32 bits, where signed
  // overflow is undefined, so the sum has to be formed in a wider type.
  const std::vector<TUrlTile> tiles = {{-1, -2, -1}, {-7, 4, -5}, {INT32_MAX, INT32_MAX, INT32_MAX},
                                    {INT32_MIN, INT32_MIN, INT32_MIN}};
  for (TBuilder builder : builders)
    for (const TUrlTile& t : tiles) EXPECT_FALSE(Build(builder, t).empty());
  // The remainder is brought into the range 0 to 2: for zoom -1 it is 2, which selects "c".
  // Dropping the sign instead would give 1 and "b".
  EXPECT_EQ(HostOf(Build(&S::GetOpenCycleMap, 0, 0, -1)), "c.tile.thunderforest.com");
  // 2 x (2^31 - 1) = 2^32 - 2, which leaves 2 when divided by 3: server 3.
  EXPECT_EQ(HostOf(Build(&S::GetHereNormal, INT32_MAX, INT32_MAX, 1)), "3.base.maps.ls.hereapi.com");
}

// Download threads build URLs while the application changes keys, styles and hosts.
TEST_F(TileUrlsTest, BuildersRunOnSeveralThreadsWhileSettingsChange) {
  // The host table is global, so its entry is saved here and put back once all the workers have
  // ended.
  const std::string saved = _TILE_HOST_TOMTOM.get();
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  // Shared by four threads, hence atomic. The workers merely count, and the main thread checks the
  // total after joining them.
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      while (!stop) {
        std::string url;
        Server.GetTomTomIncident(url, 1, 2, 3);
        // This part of the path contains no host, key, size or locale, so it has to be present
        // whichever mixture of old and new settings the builder read.
        if (url.find("/traffic/map/4/tile/incidents/") == std::string::npos) ++bad;
        // These two results are not compared. The calls are here to read the locale and the tile
        // size while the main thread changes them, so that a clash shows up as a crash or in a
        // thread checker.
        Server.GetHere(url, 1, 2, 3);
        Server.GetStadiaMaps(url, 1, 2, 3);
      }
    });
  // The host, size and locale alternate between two values, so every round is a real change, and
  // the key grows from "key-0" to "key-1999", which makes its string change length as well.
  for (int i = 0; i < 2000; ++i) {
    Server.setTomTomKey("key-" + std::to_string(i));
    Server.setTileSize(i % 2 == 0 ? "512" : "256");
    _TILE_HOST_TOMTOM = i % 2 == 0 ? "a.test" : "b.test";
    Server.setLocale(i % 2 == 0 ? "de-DE" : "fr-FR");
  }
  // Has to come before the joins: the workers loop until they see it, so joining first would wait
  // forever.
  stop = true;
  for (std::thread& w : workers) w.join();
  // Safe to restore at this point because no worker is left to read the entry, and needed because
  // later tests expect the usual host.
  _TILE_HOST_TOMTOM = saved;
  EXPECT_EQ(bad.load(), 0);
}

// ----- Archive tile source -------------------------------------------------------------------------------

TEST_F(TileUrlsTest, ArchiveSourceWithoutAnArchiveLeavesTheStreamAlone) {
  Server.SetTileServer(tsOSM);
  // The entry name is the qualified name followed by zoom/X/Y, without a file extension.
  EXPECT_EQ(Server.ZipEntryName(33, 22, 6), "OSM/6/33/22");
  TMemoryStream stream;
  const std::string bytes = "abc";
  // Leaves the stream with three bytes and its position at the end, a state in which clearing,
  // rewinding or appending would each be noticed.
  stream.WriteBuffer(bytes.data(), 3);
  Server.getTileStreamZ(0, stream, 33, 22, 6);
  // Size and position are both checked, because a stream that had been rewound but not written to
  // would still have size 3.
  EXPECT_EQ(stream.Size(), 3);
  EXPECT_EQ(stream.Position(), 3);
}

}  // namespace
}  // namespace orvane
