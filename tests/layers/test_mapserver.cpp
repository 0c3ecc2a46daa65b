// The tests' MapServer answers every request kind the OGC layer tests rely on, over the loopback
// HTTP server, with the map's content where the fixture says it is.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdint>
#include <string>

#include "platform/lwBitmap.h"
#include "platform/lwImageCodecs.h"
#include "support/lwMapServer.h"

namespace orvane::test {
namespace {

httplib::Result Get(TMapServer& server, const std::string& query) {
  httplib::Client client("127.0.0.1", server.Server().Port());
  client.set_read_timeout(30, 0);
  return client.Get("/mapserv?map=PLACES&" + query);
}

TEST(MapServer, AnswersEachRequestKind) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  struct Case {
    const char* query;
    const char* type;      // start of the Content-Type
    const char* contains;  // text the answer holds (empty for images)
  } cases[] = {
      {"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetCapabilities", "application/vnd.ogc.wms_xml", "<LatLonBoundingBox"},
      {"SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities", "text/xml",
       "<Dimension name=\"time\" units=\"ISO8601\" default=\"2024-01-01\""},
      {"SERVICE=WMS&VERSION=1.3.0&REQUEST=GetLegendGraphic&LAYER=places&FORMAT=image/png&SLD_VERSION=1.1.0",
       "image/png", ""},
      {"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetFeatureInfo&LAYERS=places&QUERY_LAYERS=places&STYLES=&SRS=EPSG:4326"
       "&BBOX=0,38,18,52&WIDTH=180&HEIGHT=140&FORMAT=image/png&INFO_FORMAT=json&X=30&Y=30",
       "application/json", "\"name\": \"Northfield\""},
      {"SERVICE=WMS&VERSION=1.3.0&REQUEST=GetFeatureInfo&LAYERS=places&QUERY_LAYERS=places&STYLES=&CRS=EPSG:4326"
       "&BBOX=38,0,52,18&WIDTH=180&HEIGHT=140&FORMAT=image/png&INFO_FORMAT=text/plain&I=150&J=70",
       "text/plain", "name = 'Eastport'"},
      {"SERVICE=WFS&VERSION=1.1.0&REQUEST=GetCapabilities", "text/xml", "<ows:WGS84BoundingBox"},
      {"SERVICE=WFS&VERSION=2.0.0&REQUEST=GetCapabilities", "text/xml", "<FeatureType"},
      {"SERVICE=WFS&VERSION=1.1.0&REQUEST=DescribeFeatureType&TYPENAME=places", "text/xml", "name=\"kind\""},
      {"SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=places&OUTPUTFORMAT=geojson"
       "&BBOX=40,8,42,10,urn:ogc:def:crs:EPSG::4326",
       "application/json", "\"name\": \"Southmere\""},
      {"SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=places&OUTPUTFORMAT=geojson&BBOX=8,40,10,42",
       "application/json", "\"name\": \"Southmere\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto answer = Get(server, c.query);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type").rfind(c.type, 0), 0u) << answer->get_header_value("Content-Type");
    EXPECT_NE(answer->body.find(c.contains), std::string::npos) << answer->body.substr(0, 600);
    EXPECT_EQ(answer->body.find("ServiceException"), std::string::npos) << answer->body.substr(0, 600);
  }
  // The service names the loopback server as its own address.
  auto caps = Get(server, "SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities");
  ASSERT_TRUE(caps);
  EXPECT_NE(caps->body.find("http://127.0.0.1:" + std::to_string(server.Server().Port()) + "/mapserv?map=PLACES"),
            std::string::npos);
}

// GetMap draws each square in its colour where its coordinates say, in both versions' axis
// orders, and the time dimension selects the day's square.
TEST(MapServer, DrawsTheSquaresWhereTheyLie) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  // 180 x 140 pixels over lon 0..18, lat 38..52: 10 pixels per degree.
  const std::string common = "&STYLES=&WIDTH=180&HEIGHT=140&FORMAT=image/png&TRANSPARENT=TRUE";
  struct Probe {
    int x, y;
    TAlphaColor color;
  };
  const TAlphaColor red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, magenta = 0xFFFF00FF, none = 0;
  struct Case {
    std::string query;
    std::vector<Probe> probes;
  } cases[] = {
      {"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=places&SRS=EPSG:4326&BBOX=0,38,18,52" + common,
       {{30, 30, red}, {90, 110, green}, {150, 70, blue}, {90, 30, none}}},
      {"SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=places&CRS=EPSG:4326&BBOX=38,0,52,18" + common,
       {{30, 30, red}, {90, 110, green}, {150, 70, blue}, {90, 30, none}}},
      {"SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=days&CRS=EPSG:4326&BBOX=38,0,52,18&TIME=2024-01-02" + common,
       {{30, 30, none}, {90, 110, magenta}, {150, 70, none}}},
      {"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=days&SRS=EPSG:4326&BBOX=0,38,18,52" + common,
       {{30, 30, magenta}, {90, 110, none}, {150, 70, none}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto answer = Get(server, c.query);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->get_header_value("Content-Type"), "image/png") << answer->body.substr(0, 600);
    TBitmap image;
    ASSERT_TRUE(DecodePng(reinterpret_cast<const uint8_t*>(answer->body.data()), answer->body.size(), image));
    ASSERT_EQ(image.Width(), 180);
    ASSERT_EQ(image.Height(), 140);
    for (const Probe& p : c.probes)
      EXPECT_EQ(image.GetPixel(p.x, p.y), p.color) << p.x << "," << p.y;
  }
}

}  // namespace
}  // namespace orvane::test
