// Selecting a built-in tile provider: what each of the 74 rows sets, the reset that precedes
// every row, and the special steps (disk cache of the traffic sources, tile size, "Referer",
// projection, keys) as the server switches from one provider to another.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "platform/lwStreams.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"
#include "tiles/ulwTileHosts.h"

namespace orvane {
namespace {

using TBuilder = void (TOrvaneServer::*)(std::string&, int32_t, int32_t, int32_t);

// The host of a URL ("scheme://host/..."): the random choices of some builders lie only there.
std::string WithoutHost(const std::string& Url) {
  const size_t start = Url.find("://");
  if (start == std::string::npos) return Url;
  const size_t path = Url.find('/', start + 3);
  return path == std::string::npos ? std::string() : Url.substr(path);
}

// Flattens a style list so one string comparison checks its entries, their order, their repeats
// and their exact spelling at once. The separator goes in front of every item but the first, so an
// empty list gives "" and matches the rows that declare no styles.
std::string Joined(const TStringList& List) {
  std::string text;
  for (int i = 0; i < List.Count(); ++i) text += (i > 0 ? "|" : "") + List[i];
  return text;
}

// Builds a fresh world, shapes group and server for every test, so no selection leaks from one
// test to the next through the server. The hosts it redirects are globals, though, and have to be
// put back by hand.
class ProvidersTest : public ::testing::Test {
protected:
  // The initializers rely on the declaration order of the members below: World exists before Group
  // takes its address, and Group before Server takes its own. The saved host copies are also
  // filled before this body runs, so they hold the values from before the redirection.
  ProvidersTest() : Group(nullptr, nullptr, &World), Server(&Group, nullptr, 16, 0) {
    Group.setLocale("fr-FR");
    // Counts the notifications instead of acting on them. The lambda captures this fixture, which
    // is why the destructor detaches it.
    Server.OnClearCache = [this](TObject*) { ++Clears; };
    // Selecting the Google source asks for a session: a closed local port answers at once.
    _TILE_HOST_GOOGLE = "127.0.0.1:1";
    // The Bing rows ask the Bing service for their imagery metadata: the same closed port.
    _TILE_HOST_BING_REST = "127.0.0.1:1";
  }
  // The handler is detached before the members are destroyed: Clears is declared after Server and
  // so goes first, and a notification during the server's teardown would otherwise write to a
  // member whose lifetime has ended. The two hosts are restored because later tests in the same
  // process read the same globals.
  ~ProvidersTest() override {
    Server.OnClearCache = nullptr;
    _TILE_HOST_GOOGLE = SavedGoogleHost;
    _TILE_HOST_BING_REST = SavedBingHost;
  }

  // Fetches the settings from the server on each call rather than keeping a reference, so a test
  // sees whatever settings object the server holds at that moment.
  TTileServerInfo& Info() { return *Server.TileServerInfo(); }
  // Runs the installed builder the way a tile request would. The starting text separates two
  // outcomes that would otherwise look alike: "unchanged" means that no builder is installed or
  // that it left the string alone, while "" means that a builder ran and emptied it.
  std::string Url(int32_t X, int32_t Y, int32_t z) {
    std::string url = "unchanged";
    if (Info().GetTileFilename()) Info().GetTileFilename()(url, X, Y, z);
    return url;
  }

  // Copies, not references: the constructor body overwrites both globals, and the destructor needs
  // the former text.
  const std::string SavedGoogleHost = _TILE_HOST_GOOGLE.get();
  const std::string SavedBingHost = _TILE_HOST_BING_REST.get();
  // Keep World, Group and Server in this order. Each is passed by address to the next, and C++
  // destroys members in reverse, so the server goes before the group and the group before the
  // world.
  TLWWorldInfo World;
  TLWShapesGroup Group;
  TOrvaneServer Server;
  // Notifications received so far. A test that wants the count for one selection sets it to zero
  // first, because earlier selections count too.
  int Clears = 0;
};

// ----- The table ------------------------------------------------------------------------------------

struct TRow {
  // Must equal the row's index in kRows; the table test stops at the first row where it does not.
  TTileServer Value;
  std::string Name;
  TStreamType Format;  // stNone: the previous provider's format is kept
  int MinZoom, MaxZoom;  // MaxZoom 0: the previous provider's MaxZoom is kept
  // Expected both as a number and as text, since the server exposes the size in the two forms.
  int TileSize;
  TBuilder Builder;  // nullptr: no URL (the host draws, or the Bing client serves the tiles)
  std::string Styles;  // MapStyles joined by "|"
  std::string Style;   // the initial style
  std::string CopyRight;
  // Has a default so that the many rows not served by Bing can leave it out of their initializer.
  bool Bing = false;
};

// These shared texts have to stay above kRows. Objects at namespace scope in one file are
// initialized from top to bottom, and kRows copies the strings while it is being built, so moving
// one below the table would copy a string that is not constructed yet.
const std::string kHere = "Map data © Here";
const std::string kMapBox = "© Mapbox © OpenStreetMap";
const std::string kMapBoxGlobe = "© Mapbox © OpenStreetMap © DigitalGlobe";
const std::string kTomTom = "© TomTom";
const std::string kTopPlus = "© Bundesamt für Kartographie und Geodäsie (Jahr)";
const std::string kSnow =
    "Map data © OpenStreetMap contributors (https://www.openstreetmap.org, ODbL) | "
    "Pistes © OpenSnowMap (https://www.opensnowmap.org, CC-BY-SA)";
// Compared as a whole with the joined list, so the order, the repeats and even the blanks inside
// an entry are part of what is expected.
const std::string kAzureStyles =
    "microsoft.base.road|microsoft.base.labels.road|microsoft.base.hybrid.road|microsoft.base.darkgrey|"
    "microsoft.imagery|microsoft.traffic.absolute.main|microsoft.weather.radar.main|"
    "microsoft.weather.infrared.main|microsoft.traffic.absolute.main |microsoft.traffic.relative.main|"
    "microsoft.traffic.relative.dark|microsoft.traffic.delay.main|microsoft.traffic.reduced.main";
const std::string kGeoapifyStyles =
    "osm-carto|osm-bright|osm-bright-grey|osm-bright-smooth|klokantech-basic|osm-liberty|maptiler-3d|toner|"
    "toner-grey|positron|dark-matter|dark-matter-brown|dark-matter-yellow-roads|dark-matter-dark-grey|"
    "dark-matter-dark-purple|dark-matter-purple-roads|positron-blue|positron-red";

using S = TOrvaneServer;

// One row per provider, in the order of the enumeration.
const std::vector<TRow> kRows = {
    {tsNone, "", stNone, 2, 0, 256, &S::GetOSM, "", "", ""},
    {tsOpenMapQuest, "MQ-ROAD", stJpeg, 2, 19, 256, &S::GetOpenMapQuest, "", "", "Tiles Courtesy of MapQuest"},
    {tsOpenMapQuestSat, "MQ-SAT", stJpeg, 2, 11, 256, &S::GetOpenMapQuestSat, "", "",
     "Tiles Courtesy of MapQuest - Portions Courtesy NASA/JPL-Caltech and U.S. Depart. of Agriculture, Farm Service "
     "Agency"},
    {tsCloudMade, "CM-ROAD", stPng, 2, 19, 256, &S::GetCloudMade, "", "997",
     "Map data © OpenStreetMap contributors, CC-BY-SA, Imagery © CloudMade"},
    {tsOSM, "OSM", stPng, 2, 19, 256, &S::GetOSM, "", "", "Map data © OpenStreetMap contributors, CC-BY-SA, Mapnik"},
    {tsOpenCycleMap, "OCM", stPng, 2, 19, 256, &S::GetOpenCycleMap, "", "",
     "Map data © OpenStreetMap contributors, CC-BY-SA, OpenCycleMap"},
    {tsOPNV, "OPNV", stPng, 2, 17, 256, &S::GetOPNV, "", "", "Map data © OpenStreetMap contributors, CC-BY-SA, OPNV"},
    {tsArcGisWorldTopoMap, "World_Topo_Map", stPng, 2, 19, 256, &S::GetArcGisWorldTopoMap, "", "",
     "Esri, DeLorme, NAVTEQ, TomTom, Intermap, increment P Corp., GEBCO, USGS, FAO, NPS, NRCAN, GeoBase, IGN, "
     "Kadaster NL, Ordnance Survey, Esri Japan, METI, Esri China (Hong Kong), swisstopo, and the GIS User Community"},
    {tsArcGisWorldStreetMap, "World_Street_Map", stPng, 2, 19, 256, &S::GetArcGisWorldStreetMap, "", "",
     "Esri, DeLorme, NAVTEQ, USGS, Intermap, iPC, NRCAN, Esri Japan, METI, Esri China (Hong Kong), Esri (Thailand), "
     "TomTom"},
    {tsArcGisWorldImagery, "World_Imagery", stPng, 2, 19, 256, &S::GetArcGisWorldImagery, "", "",
     "Esri, DigitalGlobe, GeoEye, i-cubed, USDA, USGS, AEX, Getmapping, Aerogrid, IGN, IGP, swisstopo, and the GIS "
     "User Community"},
    {tsBingRoad, "BING-ROAD", stPng, 2, 19, 256, nullptr, "traffic", "", "", true},
    {tsBingAerial, "BING-AERIAL", stJpeg, 2, 19, 256, nullptr, "", "", "", true},
    {tsBingAerialLabels, "BING-AERIAL-LABELS", stJpeg, 2, 19, 256, nullptr, "", "", "", true},
    {tsOwnerDraw, "", stNone, 2, 0, 256, nullptr, "", "", ""},
    {tsCustom, "", stNone, 2, 0, 256, &S::GetOSM, "", "", ""},
    {tsHereNormal, "HERE-NORMAL", stPng, 2, 19, 256, &S::GetHereNormal, "", "", kHere},
    {tsHereTerrain, "HERE-TERRAIN", stPng, 2, 19, 256, &S::GetHereTerrain, "", "", kHere},
    {tsHereMobile, "HERE-MOBILE", stPng, 2, 19, 256, &S::GetHereMobile, "", "", kHere},
    {tsHereHiRes, "HERE-HIRES", stPng, 2, 19, 256, &S::GetHereHiRes, "", "", kHere},
    {tsHereTransit, "HERE-TRANSIT", stPng, 2, 19, 256, &S::GetHereTransit, "", "", kHere},
    {tsHereTraffic, "HERE-TRAFFIC", stPng, 2, 19, 256, &S::GetHereTraffic, "", "", kHere},
    {tsHereFlow, "HERE-FLOW", stPng, 2, 19, 256, &S::GetHereFlow, "", "", kHere},
    {tsHereTruck, "HERE-TRUCK", stPng, 2, 19, 256, &S::GetHereTruck, "", "", kHere},
    {tsHereTruckTransparent, "HERE-TRUCKTRANSPARENT", stPng, 2, 19, 256, &S::GetHereTruckTransparent, "", "", kHere},
    {tsHereHybrid, "HERE-HYBRID", stJpeg, 2, 19, 256, &S::GetHereHybrid, "", "", kHere},
    {tsHereSatellite, "HERE-SATELLITE", stJpeg, 2, 19, 256, &S::GetHereSatellite, "", "", kHere},
    {tsHereReducedNight, "HERE-REDUCEDNIGHT", stPng, 2, 19, 256, &S::GetHereReducedNight, "", "", kHere},
    {tsHereNormalNight, "HERE-NORMALNIGHT", stPng, 2, 19, 256, &S::GetHereNormalNight, "", "", kHere},
    {tsHereXBNormalNight, "HERE-XBNORMALNIGHT", stPng, 2, 19, 256, &S::GetHereXBNormalNight, "", "", kHere},
    {tsMapBoxSatellite, "MAPBOX-SATELLITE", stJpeg, 2, 19, 512, &S::GetMapBoxSatellite, "", "", kMapBoxGlobe},
    {tsMapBoxStreets, "MAPBOX-STREET", stPng, 2, 21, 512, &S::GetMapBoxStreet, "", "", kMapBox},
    {tsMapBoxStreetsSatellite, "MAPBOX-STREETSSATELLITE", stJpeg, 2, 19, 512, &S::GetMapBoxStreetSatellite, "", "",
     kMapBoxGlobe},
    {tsMapBoxStreetsBasic, "MAPBOX-STREET-BASIC", stPng, 2, 21, 512, &S::GetMapBoxStreetBasic,
     "navigation-day-v1|navigation-night-v1|light-v10|dark-v10", "", kMapBox},
    {tsMapBoxOutdoors, "MAPBOX-OUTDOORS", stPng, 2, 21, 512, &S::GetMapBoxOutdoors, "", "", kMapBox},
    {tsVectorMapZen, "VECTOR_MAPZEN", stGeoJSON, 14, 20, 256, &S::GetVectorMapZen, "",
     "places,water,roads,buildings,pois", "© OpenStreetMap contributors | Mapzen"},
    {tsYandexNormal, "YANDEX-NORMAL", stPng, 2, 18, 256, &S::GetYandexNormal, "", "", "© Yandex"},
    {tsYandexSatellite, "YANDEX-SATELLITE", stJpeg, 2, 19, 256, &S::GetYandexSatellite, "", "", "© Yandex"},
    {tsYandexHybrid, "YANDEX-HYBRID", stPng, 2, 18, 256, &S::GetYandexHybrid, "", "", "© Yandex"},
    {tsYandexPeople, "YANDEX-PEOPLE", stPng, 2, 18, 256, &S::GetYandexPeople, "", "", "© Yandex"},
    {tsDigitalGlobeRecent, "DIGITALGLOBE-RECENT", stJpeg, 2, 20, 256, &S::GetDigitalGlobeRecent, "", "",
     "© DigitalGlobe "},
    {tsDigitalGlobeTerrain, "DIGITALGLOBE-TERRAIN", stPng, 2, 19, 256, &S::GetDigitalGlobeTerrain, "", "",
     "© DigitalGlobe "},
    {tsOsmFr, "OSMFR", stPng, 2, 19, 256, &S::GetOSMFr, "", "",
     "© OpenStreetMap France - Map data © OpenStreetMap contributors, CC-BY-SA, Mapnik"},
    {tsOpenTopoMap, "OPEN-TOPO-MAP", stPng, 2, 17, 256, &S::GetOpenTopoMap, "", "",
     "map data: © OpenStreetMap contributors, SRTM | map style: © OpenTopoMap (CC-BY-SA)"},
    {tsMapillary, "MAPILLARY-COVERAGE", stPng, 2, 17, 256, &S::GetMappilaryCoverage, "", "", "© Mapillary"},
    {tsTomTomBasic, "TOMTOM-BASIC", stPng, 2, 22, 256, &S::GetTomTomBasic, "", "", kTomTom},
    {tsTomTomHybrid, "TOMTOM-HYBRID", stPng, 2, 22, 256, &S::GetTomTomHybrid, "", "", kTomTom},
    {tsTomTomNight, "TOMTOM-LABELS", stPng, 2, 22, 256, &S::GetTomTomNight, "", "", kTomTom},
    {tsTomTomIncident, "TOMTOM-INCIDENT", stPng, 2, 22, 256, &S::GetTomTomIncident, "", "s1", kTomTom},
    {tsTomTomFlow, "TOMTOM-FLOW", stPng, 2, 22, 256, &S::GetTomTomFlow, "", "absolute", kTomTom},
    {tsHyddaFull, "HYDDA-FULL", stPng, 2, 18, 256, &S::GetHyddaFull, "", "", "© OpenStreetMap Sweden"},
    {tsOsmDe, "OSMDE", stPng, 2, 19, 256, &S::GetOSMDe, "", "",
     "© OpenStreetMap DE - Map data © OpenStreetMap contributors, CC-BY-SA, Mapnik"},
    {tsTopPlusWebOpen, "TOP-PLUS-WEB-OPEN", stPng, 2, 18, 256, &S::GetTopPlusWebOpen, "", "web", kTopPlus},
    {tsTopPlusWebOpenGrey, "TOP-PLUS-WEB-OPEN-GREY", stPng, 2, 18, 256, &S::GetTopPlusWebOpen, "", "web_grau",
     kTopPlus},
    {tsbingCanvasGray, "BING-GRAY", stPng, 2, 19, 256, nullptr, "", "", "", true},
    {tsbingCanvasDark, "BING-DARK", stPng, 2, 19, 256, nullptr, "", "", "", true},
    {tsbingCanvasLight, "BING-LIGHT", stPng, 2, 19, 256, nullptr, "", "", "", true},
    {tsBaseOpenSnowMap, "BASESNOWMAP", stPng, 2, 18, 256, &S::GetBaseSnowMap, "", "", kSnow},
    {tsPisteOpenSnowMap, "PISTESNOWMAP", stPng, 2, 18, 256, &S::GetPisteSnowMap, "", "", kSnow},
    {tsHotOsm, "HOTOSM", stPng, 2, 19, 256, &S::GetHotOSM, "", "",
     "© Openstreetmap France | Map data © OpenStreetMap contributors"},
    {tsIgn, "IGN", stPng, 2, 18, 256, &S::GetIGN_Plan, "IMAGERY|SCAN", "", "© https://geoservices.ign.fr"},
    {tsCyclOSM, "CYCLOSM", stPng, 2, 18, 256, &S::getCyclOSM, "", "", "CyclOSM | Map data © OpenStreetMap contributors"},
    {tsTomTomSat, "TOMTOM-SAT", stJpeg, 2, 19, 256, &S::GetTomTomSat, "", "", kTomTom},
    {tsOpenRailWayMap, "OPENRAILWAYMAP", stPng, 2, 18, 256, &S::GetOpenRailWay, "", "", "OpenRailWayMap"},
    {tsArcGisWorldOceanBase, "World_Ocena_Base", stPng, 2, 16, 256, &S::GetArcGisWorldOceanBase, "", "",
     "Esri, Garmin, GEBCO, NOAA NGDC, and other contributors"},
    {tsAqicn, "AirQualityIndex", stPng, 2, 19, 256, &S::GetAqicn, "", "", "projet World Air Quality Index & EPA"},
    {tsThunderForest, "ThunderForest", stPng, 2, 19, 256, &S::GeThunderForest, "", "",
     "Map data © OpenStreetMap contributors, CC-BY-SA, ThunderForest"},
    {tsHere, "HEREL", stPng, 2, 20, 256, &S::GetHere,
     "explore.day|lite.day|explore.night|satellite.day|explore.satellite.day", "", kHere},
    {tsStadiaMaps, "STADIAMAPS", stPng, 2, 20, 256, &S::GetStadiaMaps,
     "alidade_smooth|alidade_smooth_dark|outdoors|stamen_toner|stamen_terrain|stamen_watercolor|osm_bright", "",
     "© Stadia Maps © OpenMapTiles © OpenStreeMap"},
    {tsGeoApify, "GEOAPIFY", stPng, 2, 20, 256, &S::GetGeoapify, kGeoapifyStyles, "", "© OpenStreeMap © Geoapify"},
    {tsGoogle, "GOOGLE", stPng, 2, 22, 256, &S::GetGoogle, "satellite|terrain|roadmap", "", "Map data © Google"},
    {tsMapTiler, "MAPTILER", stJpeg, 2, 22, 256, &S::GetMaptiler, "", "", "© Maptiler"},
    {tsOsmCh, "OSMCH", stPng, 2, 19, 256, &S::GetOSMCH, "switzerland|osm-swiss-style", "",
     "© OpenStreetMap CH - Map data © OpenStreetMap contributors, CC-BY-SA, Mapnik"},
    {tsWayMarkedTrails, "WayMarkedTrails", stPng, 2, 19, 256, &S::getWayMarkedTrails,
     "hiking|cycling|mtb|skating|mtb|riding|slopes", "", "https://waymarkedtrails.org"},
    {tsAzure, "AZURE", stPng, 2, 22, 256, &S::GetAzure, kAzureStyles, "", "Map data © Microsoft Azure"},
};

// Names the builders whose host may differ between two calls with the same arguments. Comparing
// their full URLs would fail now and then, so the table test compares these from the path onwards.
// A null builder matches none of the four and gets the exact comparison. A new builder that picks
// its host at random has to be added here.
bool RandomBuilder(TBuilder Builder) {
  return Builder == &S::GetOpenMapQuest || Builder == &S::GetCloudMade || Builder == &S::GetYandexSatellite ||
         Builder == &S::GetYandexPeople;
}

// Each row is applied after a provider with its own format and zoom range (jpeg, 2-11, a style),
// so what a row keeps and what it resets both show.
TEST_F(ProvidersTest, EveryRowSetsItsSourceAsTheTableSays) {
  // Together with the index check inside the loop, this proves that the table holds the values 0
  // to 73, each once and without a gap. Both are ASSERTs because a shifted table would make every
  // later message misleading.
  ASSERT_EQ(kRows.size(), 74u);
  for (size_t i = 0; i < kRows.size(); ++i) {
    const TRow& row = kRows[i];
    // The index is part of the trace because several rows, such as tsNone and tsOwnerDraw, have an
    // empty name.
    SCOPED_TRACE("row " + std::to_string(i) + " " + row.Name);
    ASSERT_EQ(static_cast<size_t>(row.Value), i);  // the enumeration order is data

    // Puts the server in a known state before each row: this provider leaves stJpeg and a MaxZoom
    // of 11, the two values expected below from rows that set neither. Without it, a row would
    // inherit from whichever row came before it in the table.
    Server.SetTileServer(tsOpenMapQuestSat);
    // The provider just selected has no style and no style list, so both are planted by hand. A
    // row with empty Styles and Style then passes only if the selection really cleared them.
    Info().setStyle("previous-style");
    Info().MapStyles().Add("previous");
    Server.SetTileServer(row.Value);

    EXPECT_EQ(Server.TileServer(), row.Value);
    EXPECT_EQ(Info().Name(), row.Name);
    // For example, tsCustom has stNone and must still show the stJpeg left by the preparatory
    // selection, whereas tsOSM must have replaced it with stPng.
    EXPECT_EQ(Info().TileFormat(), row.Format == stNone ? stJpeg : row.Format);
    EXPECT_EQ(Info().MinZoom.load(), row.MinZoom);
    // A table value of 0 stands for "not set by the row", not for an expected zoom of 0:
    // tsOwnerDraw has to report 11, while tsOpenTopoMap has to report its own 17.
    EXPECT_EQ(Info().MaxZoom.load(), row.MaxZoom == 0 ? 11 : row.MaxZoom);
    EXPECT_EQ(Server.TileSize(), std::to_string(row.TileSize));
    EXPECT_EQ(Server.IntTileSize(), row.TileSize);
    EXPECT_EQ(Joined(Info().MapStyles()), row.Styles);
    EXPECT_EQ(Info().Style(), row.Style);
    EXPECT_EQ(Info().CopyRight.get(), row.CopyRight);
    EXPECT_EQ(Info().Bing(), row.Bing);
    EXPECT_FALSE(Info().GetTileStream());

    // The installed builder is the row's: same URL as the member itself.
    std::string expected;
    // Calls the row's member directly, after the selection, so that it works from the same
    // settings as the installed builder. With a null Builder, expected stays "", and since Url()
    // starts from "unchanged", such a row passes only if something installed empties the string.
    // The coordinates are valid for zoom 6, where x and y run from 0 to 63.
    if (row.Builder != nullptr) (Server.*row.Builder)(expected, 33, 22, 6);
    const std::string built = Url(33, 22, 6);
    if (RandomBuilder(row.Builder))
      EXPECT_EQ(WithoutHost(built), WithoutHost(expected));
    else
      EXPECT_EQ(built, expected);
  }
}

// Requests compare their builder with the settings' current one by the code it runs: each
// provider's builder is told apart from every other, and the OpenStreetMap row installs the very
// builder that the reset falls back to.
TEST_F(ProvidersTest, InstalledBuildersAreToldApartByTheirCode) {
  // The builder is copied out of the settings, because the following selections replace the
  // installed one and the comparisons need the first.
  Server.SetTileServer(tsOSM);
  const TOnMapServerTilePath osm = Info().GetTileFilename();
  EXPECT_TRUE(SameHandlerCode(osm, Server.getOSMBuilder()));
  Server.SetTileServer(tsCustom);
  EXPECT_TRUE(SameHandlerCode(Info().GetTileFilename(), osm));
  // Includes two rows without a URL builder in the table, tsOwnerDraw and tsBingRoad: whatever
  // they install must not be mistaken for the OpenStreetMap builder either.
  for (TTileServer other : {tsOsmFr, tsOsmDe, tsHereNormal, tsHereTerrain, tsOwnerDraw, tsBingRoad}) {
    Server.SetTileServer(other);
    EXPECT_FALSE(SameHandlerCode(Info().GetTileFilename(), osm)) << Info().Name();
  }
  Server.SetTileServer(tsHereNormal);
  const TOnMapServerTilePath here = Info().GetTileFilename();
  Server.SetTileServer(tsHereTerrain);
  EXPECT_FALSE(SameHandlerCode(Info().GetTileFilename(), here));
  // The two TopPlus rows share one builder.
  Server.SetTileServer(tsTopPlusWebOpen);
  // These rows differ in their initial style, "web" against "web_grau", and not in code. Comparing
  // builders therefore cannot reveal a switch between them; that difference has to be read from
  // the style.
  const TOnMapServerTilePath topPlus = Info().GetTileFilename();
  Server.SetTileServer(tsTopPlusWebOpenGrey);
  EXPECT_TRUE(SameHandlerCode(Info().GetTileFilename(), topPlus));
}

// Loads every optional setting with a non-default value first, so that each check after the switch
// proves a reset and does not just see a value that was never touched.
TEST_F(ProvidersTest, SwitchingKeepsWhatTheRowDoesNotSetAndResetsTheRest) {
  // From TomTom (png, 2-22) to the custom source: format and MaxZoom kept, the rest cleared.
  Server.SetTileServer(tsTomTomBasic);
  Info().setConnexionTimout(5);
  Info().setResponseTimeout(6);
  // The handlers do nothing and are not called here; they only need to be non-empty, so that the
  // later checks can tell that the selection removed them.
  Info().setOnLoadLocalStream([](TObject*, int32_t, int32_t, int32_t, TMemoryStream&, bool&) {});
  Info().setOnSaveLocalStream([](TObject*, int32_t, int32_t, int32_t, TMemoryStream&, bool&) {});
  Info().setGetTileStream([](int32_t, TMemoryStream&, int32_t, int32_t, int32_t) {});
  Info().setTimeWMS("2020");
  Info().LocalExt = true;
  Info().LocalPath = true;
  Server.SetTileServer(tsCustom);

  // The row for tsCustom has stNone and MaxZoom 0, so these are the TomTom values carried over:
  // stPng and 22.
  EXPECT_EQ(Info().TileFormat(), stPng);
  EXPECT_EQ(Info().MaxZoom.load(), 22);
  EXPECT_EQ(Info().Name(), "");
  EXPECT_EQ(Info().CopyRight.get(), "");
  // The path runs zoom, x, y, while Url() takes x, y, zoom: (33, 22, 6) becomes /6/33/22.png. It
  // also shows that a source without a builder of its own gets the OpenStreetMap one.
  EXPECT_EQ(Url(33, 22, 6), "https://tile.openstreetmap.org/6/33/22.png");
  // Compared with the package-wide defaults as they stand now, not with literals, so changing a
  // default does not break the test. The 5 and 6 set above must be gone.
  EXPECT_EQ(Info().ConnexionTimeout(), _IDHTTP_CONNECTTIMEOUT.load());
  EXPECT_EQ(Info().ResponseTimeout(), _IDHTTP_READTIMEOUT.load());
  EXPECT_FALSE(Info().OnLoadLocalStream());
  EXPECT_FALSE(Info().OnSaveLocalStream());
  EXPECT_FALSE(Info().GetTileStream());
  EXPECT_EQ(Info().WMS_Time(), "");
  EXPECT_FALSE(Info().LocalExt.load());
  EXPECT_FALSE(Info().LocalPath.load());
  EXPECT_EQ(Info().ErrorTile(), Server.EmptyTile());
  // With neither a name nor a style, and with a 256 tile, nothing is left to build the folder name
  // from.
  EXPECT_EQ(Server.QualifiedName(), "");

  // The owner-drawn source builds no URL at all.
  Server.SetTileServer(tsOwnerDraw);
  // The empty result means that an installed handler cleared the "unchanged" text; a missing
  // handler would have left it there.
  EXPECT_EQ(Url(1, 1, 1), "");
}

// The same provider is selected before and after the WMS layer is added. A shortcut that skipped
// the work when the provider value has not changed would leave the WMS source in place and fail
// here.
TEST_F(ProvidersTest, WMSSourceIsDroppedBySelectingAProvider) {
  Server.SetTileServer(tsOSM);
  Info().AddWMSLayer("https://wms.example/service", "roads,rivers", 4326);
  // A precondition: if the layer had not switched the settings to WMS, the check after the
  // selection would pass without proving anything.
  ASSERT_TRUE(Info().IsWMS());
  Server.SetTileServer(tsOSM);
  EXPECT_FALSE(Info().IsWMS());
  EXPECT_EQ(Info().Name(), "OSM");
  EXPECT_EQ(Url(1, 2, 3), "https://tile.openstreetmap.org/3/1/2.png");
}

TEST_F(ProvidersTest, TileSizeFollowsTheRowAndNamesTheCacheFolder) {
  Server.SetTileServer(tsMapBoxStreets);
  EXPECT_EQ(Server.TileSize(), "512");
  EXPECT_EQ(Server.IntTileSize(), 512);
  EXPECT_EQ(Server.RectTile().Right, 512);
  // The folder name carries the size for the 512 tiles but not for the 256 ones below, so tiles of
  // the two sizes do not share a folder name.
  EXPECT_EQ(Server.QualifiedName(), "MAPBOX-STREET@512");
  Server.SetTileServer(tsOSM);
  EXPECT_EQ(Server.TileSize(), "256");
  EXPECT_EQ(Server.RectTile().Right, 256);
  EXPECT_EQ(Server.QualifiedName(), "OSM");
  // A row with an initial style names its folder with it.
  Server.SetTileServer(tsTopPlusWebOpenGrey);
  EXPECT_EQ(Server.QualifiedName(), "TOP-PLUS-WEB-OPEN-GREY-web_grau");
}

// Selecting a provider, even the current one, repeats the whole reset: the style goes back to
// the row's, the memory cache is emptied, and the owner hears of it once.
TEST_F(ProvidersTest, SelectingIsOneNotificationAndRepeatsTheReset) {
  // This first selection notifies as well, which is why Clears is zeroed only after the style and
  // the cache have been dirtied.
  Server.SetTileServer(tsTomTomIncident);
  Info().setStyle("s2");
  // Gives the memory cache something to lose, so that the count of 0 afterwards comes from the
  // second selection.
  Server.CacheTile()->AddObject("5/1/1", new TBitmap(1, 1));
  Clears = 0;
  Server.SetTileServer(tsTomTomIncident);
  EXPECT_EQ(Info().Style(), "s1");
  EXPECT_EQ(Server.CacheCount(), 0);
  // Exactly one, although the selection resets many settings: an owner reacting to the event must
  // not be called once for each changed value.
  EXPECT_EQ(Clears, 1);
  EXPECT_EQ(Server.QualifiedName(), "TOMTOM-INCIDENT-s1");
}

// The disk cache folder as the server moves between providers: the traffic rows switch it off,
// every other row has it back, and no sequence of switches loses it.
TEST_F(ProvidersTest, SwitchingRowsKeepsTheDiskCacheFolder) {
  // One switch and the folder expected right after it; a case is a chain of these, checked at
  // every link and not just at the end.
  struct TStep {
    TTileServer Value;
    std::string Folder;  // the cache folder after the switch
  };
  struct TCase {
    std::string Name;
    std::vector<TStep> Steps;
  };
  const std::string folder = "/tmp/orvane-tiles";
  // The chains with two traffic rows in a row matter most. On the second one the current folder is
  // already "", and if that were remembered in place of the real folder, the final switch to tsOSM
  // would give back "". Selecting the same traffic row twice sets the same trap.
  const std::vector<TCase> cases = {
      {"HERE traffic and back", {{tsHereTraffic, ""}, {tsOSM, folder}}},
      {"HERE flow and back", {{tsHereFlow, ""}, {tsOSM, folder}}},
      {"one HERE traffic row to the other", {{tsHereTraffic, ""}, {tsHereFlow, ""}, {tsHereTraffic, ""}, {tsOSM, folder}}},
      {"TomTom incidents and back", {{tsTomTomIncident, ""}, {tsOSM, folder}}},
      {"TomTom flow and back", {{tsTomTomFlow, ""}, {tsTomTomIncident, ""}, {tsOsmFr, folder}}},
      {"HERE traffic to TomTom traffic", {{tsHereTraffic, ""}, {tsTomTomFlow, ""}, {tsOSM, folder}}},
      {"TomTom traffic to HERE traffic", {{tsTomTomIncident, ""}, {tsHereFlow, ""}, {tsOSM, folder}}},
      {"traffic to Google", {{tsTomTomIncident, ""}, {tsGoogle, folder}, {tsOSM, folder}}},
      {"Google keeps the cache on", {{tsGoogle, folder}, {tsHereTraffic, ""}, {tsOSM, folder}}},
      {"the same traffic row twice", {{tsHereTraffic, ""}, {tsHereTraffic, ""}, {tsOSM, folder}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts on a row that leaves the cache on, and sets the folder after that
    // selection, so a failure in one case does not spill over into the next.
    Server.SetTileServer(tsOSM);
    Server.setLocalCache(folder);
    for (const TStep& step : c.Steps) {
      Server.SetTileServer(step.Value);
      EXPECT_EQ(Server.LocalCache(), step.Folder) << "after " << Info().Name();
    }
  }
}

// "/tmp/second" is set while the cache is switched off by a traffic row. Moving on to another
// traffic row must switch it off again and remember this newer folder, so tsOSM gets "/tmp/second"
// and not the "/tmp/first" that was put aside earlier.
TEST_F(ProvidersTest, CacheFolderSetWhileOnATrafficRowIsTheOneGivenBack) {
  Server.setLocalCache("/tmp/first");
  Server.SetTileServer(tsHereTraffic);
  Server.setLocalCache("/tmp/second");
  Server.SetTileServer(tsHereFlow);
  EXPECT_EQ(Server.LocalCache(), "");
  Server.SetTileServer(tsOSM);
  EXPECT_EQ(Server.LocalCache(), "/tmp/second");
}

TEST_F(ProvidersTest, SnowMapsSendTheirRefererUntilAnotherProviderIsSelected) {
  for (TTileServer snow : {tsBaseOpenSnowMap, tsPisteOpenSnowMap}) {
    Server.SetTileServer(snow);
    // Checks four pools by index, since a header missing from one of them would affect just the
    // tiles which that pool loads. The ASSERT comes before the pointer is used.
    for (int i = 0; i < 4; ++i) {
      TThreadTilePool* pool = Server.ThreadTilePool(i);
      ASSERT_NE(pool, nullptr);
      EXPECT_EQ(pool->getCustomHeader("Referer"), _SITE_OPENSNOWMAP.get());
      EXPECT_FALSE(pool->USE_WININET());  // custom headers go through the built-in client
    }
    Server.SetTileServer(tsOSM);
    // An empty value stands for no header. Without this removal, the next provider's requests
    // would carry the snow map's site as their referer.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Server.ThreadTilePool(i)->getCustomHeader("Referer"), "");
  }
}

TEST_F(ProvidersTest, YandexRowsUseTheEllipsoidalProjectionOnlyWhileSelected) {
  for (TTileServer yandex : {tsYandexNormal, tsYandexSatellite, tsYandexHybrid, tsYandexPeople}) {
    // Lowered before each row; otherwise the flag left raised by the previous Yandex row would
    // satisfy the check below even if this selection did nothing.
    World.FChangeProjection = false;
    Server.SetTileServer(yandex);
    EXPECT_TRUE(World.FChangeProjection);
    // The cast gives null both for a missing projection and for one of another class, so this
    // single check covers the two.
    EXPECT_NE(dynamic_cast<TLWProjectionEllipticalMercator*>(Server.Projection()), nullptr);
    EXPECT_TRUE(Server.getProjLatLngToXY());
    Server.SetTileServer(tsOSM);
    // The projection has to be gone altogether, not just switched off: tiles of the other
    // providers would be placed wrongly if it were still applied.
    EXPECT_EQ(Server.Projection(), nullptr);
    EXPECT_FALSE(Server.getProjLatLngToXY());
  }
}

TEST_F(ProvidersTest, CloudMadeTakesThePackageKeyAndTheMapsLocaleComesAlong) {
  // The key is a global shared by all servers, so it is saved here and put back straight after the
  // selection. As the checks run after that, "cloud-key" in the settings shows that the key was
  // copied when the provider was selected and is not read from the global later.
  const std::string savedKey = _CloudMadeKey.get();
  _CloudMadeKey = "cloud-key";
  // Differs from the "fr-FR" set by the fixture, so the value checked at the end must have come
  // from the group after this change.
  Group.setLocale("de-DE");
  Server.SetTileServer(tsCloudMade);
  _CloudMadeKey = savedKey;
  EXPECT_EQ(Info().Key.get(), "cloud-key");
  EXPECT_EQ(Info().Style(), "997");
  // The path holds the key, the style, 256, then zoom, x and y, so (3, 4, 5) ends in /5/3/4.png.
  // The host is left out because this builder is one of those in RandomBuilder.
  EXPECT_EQ(WithoutHost(Url(3, 4, 5)), "/cloud-key/997/256/5/3/4.png");
  EXPECT_EQ(Server.Locale(), "de-DE");
}

// A server sharing another's settings installs builders bound to the settings' owner: the
// shared settings stay usable after the sharing server is gone.
TEST_F(ProvidersTest, SharedSettingsOutliveTheServerThatSelectedTheProvider) {
  // Held by a unique_ptr so that it can be destroyed in the middle of the test, while Server and
  // the shared settings live on.
  auto clone = std::make_unique<TOrvaneServer>(&Group, nullptr, 16, 0);
  // Has to come before the selection: from here on the clone works on Server's settings, which is
  // why Info(), reading through Server, sees the provider that the clone selects.
  clone->CloneCache(&Server);
  clone->SetTileServer(tsOsmDe);
  clone.reset();
  EXPECT_EQ(Info().Name(), "OSMDE");
  // Calls the builder after the clone is destroyed. A builder bound to the clone would run on a
  // dead object here, so the selection has to bind it to the owner of the settings.
  EXPECT_EQ(Url(2, 2, 3), "https://c.tile.openstreetmap.de/3/2/2.png");
  // The same rule holds for the error tile: it must be the owner's bitmap, not one that belonged
  // to the destroyed clone.
  EXPECT_EQ(Info().ErrorTile(), Server.EmptyTile());
}

}  // namespace
}  // namespace orvane
