// WMS as a tile source (AddWMSLayer, GetTileWMS) and single GetMap addresses (TWMS), as string
// tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwNativeTileServer_axis.h"

namespace orvane {
namespace {

const std::string kQuery = "&transparent=TRUE&format=image/png";

class WMSTest : public ::testing::Test {
protected:
  WMSTest() : Group(nullptr, nullptr, &World), Server(&Group, nullptr, 16, 0) {
    Server.TileServerInfo()->setName("OSM");
  }
  ~WMSTest() override { Server.OnClearCache = nullptr; }

  TTileServerInfo& Info() { return *Server.TileServerInfo(); }

  TLWWorldInfo World;
  TLWShapesGroup Group;
  TOrvaneServer Server;
};

TEST_F(WMSTest, TileAddressByVersionAndCoordinateSystem) {
  struct TCase {
    std::string Version;
    int32_t EPSG;
    int32_t X, Y, Z;
    std::string TileSize;
    std::string BBox;
  };
  const std::vector<TCase> cases = {
      {"1.1.1", 4326, 0, 0, 0, "256", "-180.000000%2C-85.051129%2C180.000000%2C85.051129"},
      {"1.3.0", 4326, 0, 0, 0, "256", "-85.051129,-180.000000,85.051129,180.000000"},
      {"1.3.0", 4326, 1, 0, 1, "512", "0.000000,0.000000,85.051129,180.000000"},
      {"1.3.0", 4326, 3, 5, 3, "256", "-66.513260,-45.000000,-40.979898,0.000000"},
      {"1.1.1", 3857, 0, 0, 0, "256",
       "-20037508.340000%2C-20037508.340000%2C20037508.340000%2C20037508.340000"},
      // Web Mercator metres (as the world state converts them) keep easting first also in 1.3.0.
      {"1.3.0", 3857, 0, 0, 0, "256", "-20037508.340000,-20037508.340000,20037508.340000,20037508.340000"},
      {"1.3.0", 900913, 1, 1, 1, "256", "0.000000,-20037508.340000,20037508.340000,0.000000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version + " EPSG:" + std::to_string(c.EPSG) + " " + std::to_string(c.Z) + "/" +
                 std::to_string(c.X) + "/" + std::to_string(c.Y));
    Server.setTileSize(c.TileSize);
    Info().setVersionWMS(c.Version);
    Info().AddWMSLayer("https://maps.example/ows", "roads,rivers", c.EPSG);
    const std::string code = std::to_string(c.EPSG);
    const std::string expected = "https://maps.example/ows?service=WMS&version=" + c.Version +
                                 "&request=GetMap&layers=roads%2Crivers&crs=EPSG:" + code + "&srs=EPSG:" + code +
                                 "&BBOX=" + c.BBox + "&width=" + c.TileSize + "&height=" + c.TileSize + kQuery +
                                 "&TIME=&STYLES=";
    std::string url;
    Info().GetTileWMS(url, c.X, c.Y, c.Z);
    EXPECT_EQ(url, expected);
    // The same address through the installed URL builder.
    std::string built;
    ASSERT_TRUE(Info().GetTileFilename());
    Info().GetTileFilename()(built, c.X, c.Y, c.Z);
    EXPECT_EQ(built, expected);
  }
}

// A host's conversion for the systems the world state does not convert itself: UTM 31N through
// the library's UTM routine, the Antarctic polar stereographic on the sphere (close enough: the
// box's order is what counts), Lambert 93 as the world state does it.
void HostConversion(double& Lat, double& Lng, int32_t Code) {
  double x = 0, y = 0;
  if (Code == 2154) {
    ConvertWGS84ToLambert93(Lat, Lng, x, y);
  } else if (Code == 32631) {
    std::string zone;
    LLtoUTM(kEllipsoidWGS84, Lat, Lng, y, x, zone);
  } else if (Code == 3031) {
    const double rho = 2 * 6378137.0 * 0.9728 * std::tan(std::numbers::pi / 4 + Lat * std::numbers::pi / 360);
    x = rho * std::sin(Lng * std::numbers::pi / 180);
    y = rho * std::cos(Lng * std::numbers::pi / 180);
  } else {
    return;
  }
  Lng = x;
  Lat = y;
}

// Every version with every kind of system: 1.0 and 1.1 write west, south, east, north (joined by
// "%2C"); 1.3 writes the box in the system's own axis order, as the EPSG registry defines it.
TEST_F(WMSTest, TheBoxFollowsTheVersionAndTheSystemsAxisOrder) {
  World.OnConversionESPG = HostConversion;
  struct TSystem {
    int32_t EPSG;
    bool NorthingFirst;  // the registry's first axis
    int32_t X, Y, Z;     // a tile where the system is used
    bool Turned;         // the system turns the tile: its box is the envelope of the four corners
  };
  const std::vector<TSystem> systems = {
      {4326, true, 32, 22, 6, false},    // WGS 84: latitude, longitude
      {3857, false, 32, 22, 6, false},   // Web Mercator: easting, northing
      {2154, false, 32, 22, 6, false},   // Lambert 93: easting, northing
      {32631, false, 32, 22, 6, false},  // UTM 31N: easting, northing
      {3031, false, 2, 3, 2, true},      // Antarctic polar stereographic: easting, northing
  };
  struct TVersion {
    std::string Version;
    bool AxisOrder;
    std::string Sep;
  };
  const std::vector<TVersion> versions = {{"1.0.0", false, "%2C"}, {"1.1.1", false, "%2C"}, {"1.3.0", true, ","}};
  for (const TVersion& v : versions) {
    for (const TSystem& s : systems) {
      SCOPED_TRACE(v.Version + " EPSG:" + std::to_string(s.EPSG));
      double north = 0, south = 0, west = 0, east = 0;
      WMSTileBounds(s.X, s.Y, s.Z, north, south, west, east);
      double nwY = north, nwX = west, seY = south, seX = east;
      World.LatLngToESPG(north, east, s.EPSG);
      World.LatLngToESPG(south, west, s.EPSG);
      if (s.Turned) {
        // Its corners alone would give a box whose south lies north of its north.
        World.LatLngToESPG(nwY, nwX, s.EPSG);
        World.LatLngToESPG(seY, seX, s.EPSG);
        const auto [minX, maxX] = std::minmax({west, east, nwX, seX});
        const auto [minY, maxY] = std::minmax({south, north, nwY, seY});
        ASSERT_FALSE(west < east && south < north);
        west = minX, east = maxX, south = minY, north = maxY;
      }
      const std::string x0 = DoubleToStrDigit(west, 6), y0 = DoubleToStrDigit(south, 6);
      const std::string x1 = DoubleToStrDigit(east, 6), y1 = DoubleToStrDigit(north, 6);
      const std::string& sep = v.Sep;
      const std::string box = v.AxisOrder && s.NorthingFirst ? y0 + sep + x0 + sep + y1 + sep + x1
                                                             : x0 + sep + y0 + sep + x1 + sep + y1;
      Info().setVersionWMS(v.Version);
      Info().AddWMSLayer("https://maps.example/ows", "roads", s.EPSG);
      const std::string code = std::to_string(s.EPSG);
      std::string url;
      Info().GetTileFilename()(url, s.X, s.Y, s.Z);
      EXPECT_EQ(url, "https://maps.example/ows?service=WMS&version=" + v.Version + "&request=GetMap&layers=roads&crs=EPSG:" +
                         code + "&srs=EPSG:" + code + "&BBOX=" + box + "&width=256&height=256" + kQuery +
                         "&TIME=&STYLES=");
    }
  }
}

// The registry's axis order of each system (PROJ's database), with the fallback for codes it does
// not know: geographic codes latitude first, every other code easting first.
TEST(WMSAxisOrder, IsTheSystemsOwn) {
  struct TCase {
    int32_t Code;
    bool NorthingFirst;
  };
  const std::vector<TCase> cases = {
      {4326, true},     // WGS 84: latitude, longitude
      {4258, true},     // ETRS89
      {3857, false},    // Web Mercator: easting, northing
      {900913, false},  // its old alias, unknown to the database
      {2154, false},    // Lambert 93: easting, northing
      {32631, false},   // UTM 31N
      {27700, false},   // British National Grid
      {3035, true},     // ETRS89 / LAEA Europe: northing, easting
      {31467, true},    // Gauss-Krueger zone 3: northing (X), easting (Y)
      {3031, false},    // Antarctic polar stereographic: "Easting" along 90 E first
      {999999, false},  // unknown: easting first
  };
  for (const TCase& c : cases) EXPECT_EQ(CRSNorthingFirst(c.Code), c.NorthingFirst) << c.Code;
  for (const char* v : {"1.3.0", "1.3", "2.0.0", "10.0"}) EXPECT_TRUE(WMSUsesAxisOrder(v)) << v;
  for (const char* v : {"1.0.0", "1.1.0", "1.1.1", "", "x"}) EXPECT_FALSE(WMSUsesAxisOrder(v)) << v;
}

// TIME goes percent-encoded: an offset's "+" would reach the server as a blank. ":" and escapes
// already made stay; the source keeps the text as given (it names cached tiles).
TEST_F(WMSTest, TheTimeIsEncoded) {
  struct TCase {
    std::string Time, Sent;
  };
  const std::vector<TCase> cases = {
      {"2024-01-02T00:00:00+01:00", "2024-01-02T00:00:00%2B01:00"},
      {"2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"},
      {"2024-01-02T00:00:00%2B01:00", "2024-01-02T00:00:00%2B01:00"},
      {"2024-01-01/2024-01-03", "2024-01-01%2F2024-01-03"},
      {"a b&c", "a%20b%26c"},
  };
  Info().AddWMSLayer("http://h/wms", "temp", 4326);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Time);
    Info().setTimeWMS(c.Time);
    EXPECT_EQ(Info().WMS_Time(), c.Time);
    std::string url;
    Info().GetTileFilename()(url, 0, 0, 0);
    const std::string tail = "&TIME=" + c.Sent + "&STYLES=";
    ASSERT_GE(url.size(), tail.size());
    EXPECT_EQ(url.substr(url.size() - tail.size()), tail) << url;
  }
  TWMS wms("http://h/wms");
  wms.setTime(cases.front().Time);
  EXPECT_NE(wms.GetUrl(0, 0, 0).find("&TIME=" + cases.front().Sent + "&"), std::string::npos);
}

// The legend address follows the source: its first layer (a GetLegendGraphic names one), its
// version (with the SLD version 1.3.0 requires), its first style.
TEST_F(WMSTest, TheLegendAddressFollowsTheVersionLayersAndStyle) {
  const std::string base = "http://h/mapserv?map=x&service=WMS&version=";
  Info().AddWMSLayer("http://h/mapserv?map=x", "roads,rivers", 4326);
  EXPECT_EQ(Info().WMS_UrlLegend(), base + "1.1.1&request=GetLegendGraphic&layer=roads&format=image/png");
  Info().setVersionWMS("1.3.0");
  EXPECT_EQ(Info().WMS_UrlLegend(),
            base + "1.3.0&request=GetLegendGraphic&layer=roads&format=image/png&sld_version=1.1.0");
  Info().setWMS_Layers("rivers,roads");
  Info().setStyleWMS("blue%2Cdefault");
  EXPECT_EQ(Info().WMS_UrlLegend(),
            base + "1.3.0&request=GetLegendGraphic&layer=rivers&format=image/png&style=blue&sld_version=1.1.0");
  Info().setVersionWMS("1.1.1");
  Info().setStyleWMS("");
  EXPECT_EQ(Info().WMS_UrlLegend(), base + "1.1.1&request=GetLegendGraphic&layer=rivers&format=image/png");
  Info().DeleteWMSLayer();
  EXPECT_EQ(Info().WMS_UrlLegend(), "");
}

TEST_F(WMSTest, TimeAndStylesAreAppended) {
  Info().AddWMSLayer("http://h/wms?", "temp", 4326);
  Info().setTimeWMS("2024-01-01T00:00:00Z");
  Info().setStyleWMS("default");
  std::string url;
  Info().GetTileWMS(url, 0, 0, 0);
  const std::string tail = "&TIME=2024-01-01T00:00:00Z&STYLES=default";
  ASSERT_GE(url.size(), tail.size());
  EXPECT_EQ(url.substr(url.size() - tail.size()), tail) << url;
}

TEST_F(WMSTest, AddingALayerMakesAWMSSourceAndDeletingItRestoresTheOldOne) {
  int builderCalls = 0;
  Info().setGetTileFilename([&](std::string& f, int32_t, int32_t, int32_t) {
    ++builderCalls;
    f = "https://tile.example/x.png";
  });
  struct TCase {
    std::string Url, Layers, ExpectedBase, ExpectedName;
  };
  const std::vector<TCase> cases = {
      {"http://h/wms", "roads,rivers", "http://h/wms?", "roads-rivers"},
      {"http://h/wms?", "a", "http://h/wms?", "a"},
      {"", "x,y,z", "?", "x-y-z"},
      // An address with a query of its own keeps it: the parameters follow an "&".
      {"http://h/mapserv?map=demo", "a", "http://h/mapserv?map=demo&", "a"},
      {"http://h/mapserv?map=demo&", "a", "http://h/mapserv?map=demo&", "a"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Url);
    Info().AddWMSLayer(c.Url, c.Layers, 3857);
    EXPECT_TRUE(Info().IsWMS());
    EXPECT_EQ(Info().WMS_Url(), c.ExpectedBase);
    EXPECT_EQ(Info().Name(), c.ExpectedName);
    EXPECT_EQ(Info().WMS_EPSG(), 3857);
    EXPECT_EQ(Info().WMS_UrlLegend(), c.ExpectedBase + "service=WMS&version=1.1.1&request=GetLegendGraphic&layer=" +
                                          doURLEncode(c.Layers.substr(0, c.Layers.find(','))) + "&format=image/png");
    EXPECT_EQ(Server.QualifiedName(), c.ExpectedName);
  }
  Info().setTimeWMS("now");
  Info().DeleteWMSLayer();
  EXPECT_FALSE(Info().IsWMS());
  EXPECT_EQ(Info().Name(), "OSM");
  EXPECT_EQ(Info().WMS_Time(), "");
  std::string url;
  Info().GetTileFilename()(url, 1, 2, 3);
  EXPECT_EQ(url, "https://tile.example/x.png");
  EXPECT_EQ(builderCalls, 1);
}

TEST(WMSSettings, NoWorldStateNoWMSSourceAndLegendSettersOnlyStore) {
  TTileServerInfo info(nullptr);
  info.AddWMSLayer("http://h/wms", "a", 4326);
  EXPECT_FALSE(info.IsWMS());
  EXPECT_EQ(info.Name(), "");
  EXPECT_EQ(info.WMS_Version(), "1.1.1");
  info.setLegendWMS(true);
  info.setLegendPosition(lpBottomCenter);
  info.setOpacityLegendWMS(40);
  info.setLegendXMarginWMS(5);
  info.setLegendYMarginWMS(-3);
  EXPECT_TRUE(info.WMS_Legend());
  EXPECT_EQ(info.WMS_LegendPosition(), lpBottomCenter);
  EXPECT_EQ(info.WMS_OpacityLegend(), 40);
  EXPECT_EQ(info.WMS_LegendXMargin(), 5);
  EXPECT_EQ(info.WMS_LegendYMargin(), -3);
}

TEST(WMSImage, AddressOfABoxOrATile) {
  struct TCase {
    std::string Server, Version, Layers;
    int32_t EPSG;
    uint8_t Zoom;
    bool Tile;                  // GetUrl(x, y, z) with the box fields as x, y, z
    double A, B, C, D;          // NELat, NELng, SWLat, SWLng or x, y, z
    std::string Expected;
  };
  const std::string tail = kQuery + "&TIME=&STYLES=";
  const std::vector<TCase> cases = {
      {"http://h/wms", "1.1.1", "a b", 4326, 2, false, 10, 20, -10, -20,
       "http://h/wms?service=WMS&version=1.1.1&request=GetMap&layers=a%20b&crs=EPSG:4326&srs=EPSG:4326"
       "&BBOX=-20.000000%2C-10.000000%2C20.000000%2C10.000000&width=114&height=58" + tail},
      {"http://h/wms", "1.0.0", "a", 4326, 2, false, 10, 20, -10, -20,
       "http://h/wms?service=WMS&version=1.0.0&request=GetMap&layers=a&crs=EPSG:4326&srs=EPSG:4326"
       "&BBOX=-20.000000%2C-10.000000%2C20.000000%2C10.000000&width=114&height=58" + tail},
      {"http://h/wms?", "1.3.0", "a", 4326, 2, false, 10, 20, -10, -20,
       "http://h/wms?service=WMS&version=1.3.0&request=GetMap&layers=a&crs=EPSG:4326&srs=EPSG:4326"
       "&BBOX=-10.000000,-20.000000,10.000000,20.000000&width=114&height=58" + tail},
      {"http://h/wms?map=/srv/x.map", "1.3.0", "a", 3857, 0, true, 0, 0, 0, 0,
       "http://h/wms?map=/srv/x.map&service=WMS&version=1.3.0&request=GetMap&layers=a&crs=EPSG:3857"
       "&srs=EPSG:3857&BBOX=-20037508.340000,-20037508.340000,20037508.340000,20037508.340000"
       "&width=256&height=256" + tail},
      {"http://h/wms?map=x&", "1.1.1", "a", 4326, 0, true, 1, 0, 1, 0,
       "http://h/wms?map=x&service=WMS&version=1.1.1&request=GetMap&layers=a&crs=EPSG:4326&srs=EPSG:4326"
       "&BBOX=0.000000%2C0.000000%2C180.000000%2C85.051129&width=128&height=128" + tail},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Server + " " + c.Version);
    TWMS wms(c.Server);
    EXPECT_EQ(wms.Version(), "1.1.1");
    EXPECT_EQ(wms.EPSG(), 4326);
    wms.setVersion(c.Version);
    wms.setLayers(c.Layers);
    wms.setEPSG(c.EPSG);
    wms.setZoom(c.Zoom);
    EXPECT_EQ(wms.Zoom(), c.Zoom);
    const std::string url = c.Tile ? wms.GetUrl(static_cast<int32_t>(c.A), static_cast<int32_t>(c.B),
                                                static_cast<int32_t>(c.C))
                                   : wms.GetUrl(c.A, c.B, c.C, c.D);
    EXPECT_EQ(url, c.Expected);
  }
}

// The corners are converted by the world given (the map's, with the host's converters), else by
// the builder's own.
TEST(WMSImage, TheBoxIsConvertedByTheWorldGiven) {
  TLWWorldInfo world;
  world.OnConversionESPG = HostConversion;
  TWMS wms("http://h/wms");
  wms.setVersion("1.3.0");
  wms.setEPSG(32631);
  double n = 45, e = 5, s = 41, w = 1;
  HostConversion(n, e, 32631);
  HostConversion(s, w, 32631);
  const std::string box = DoubleToStrDigit(w, 6) + "," + DoubleToStrDigit(s, 6) + "," + DoubleToStrDigit(e, 6) + "," +
                          DoubleToStrDigit(n, 6);
  EXPECT_NE(wms.GetUrl(45, 5, 41, 1, &world).find("&BBOX=" + box + "&"), std::string::npos);
  EXPECT_NE(wms.GetUrl(45, 5, 41, 1).find("&BBOX=1.000000,41.000000,5.000000,45.000000&"), std::string::npos);
}

}  // namespace
}  // namespace orvane
