// WMS as a tile source (AddWMSLayer, GetTileWMS) and single GetMap addresses (TWMS), as string
// tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "tiles/ulwNativeTileServer.h"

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
                                          doURLEncode(c.Layers) + "&format=image/png");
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

}  // namespace
}  // namespace orvane
