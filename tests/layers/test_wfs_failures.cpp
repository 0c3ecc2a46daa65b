// What a WFS layer says when a service fails it: capabilities that are an error page, an
// exception report, a truncated document or no answer at all; GetFeature answers that fail in
// the same ways, told apart from an empty answer; and a published document whose geographic
// boxes hold projected metres.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "layers/layer_fixture.h"
#include "layers/ulwNativeLayer_wfs.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string queryValue(const std::string& query, const std::string& key) {
  const std::string needle = key + "=";
  for (size_t at = query.find(needle); at != std::string::npos; at = query.find(needle, at + 1))
    if (at == 0 || query[at - 1] == '&') {
      const size_t end = query.find('&', at);
      return query.substr(at + needle.size(), end == std::string::npos ? std::string::npos : end - at - needle.size());
    }
  return "";
}

const char* kCapabilities = R"(<?xml version="1.0"?>
<wfs:WFS_Capabilities version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs" xmlns:ows="http://www.opengis.net/ows">
  <wfs:FeatureTypeList><wfs:FeatureType><wfs:Name>places</wfs:Name><wfs:Title>Places</wfs:Title>
    <ows:WGS84BoundingBox><ows:LowerCorner>2 40</ows:LowerCorner><ows:UpperCorner>16 50</ows:UpperCorner></ows:WGS84BoundingBox>
  </wfs:FeatureType></wfs:FeatureTypeList>
</wfs:WFS_Capabilities>)";

const char* kFeatures = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"a"},"geometry":{"type":"Point","coordinates":[3,49]}},
{"type":"Feature","properties":{"name":"b"},"geometry":{"type":"Point","coordinates":[3.2,49.1]}}]})";

// The published MapServer document gives EPSG:3031 metres as its LatLongBoundingBox: each box is
// refused with the reason and the type keeps the whole world; boxes in degrees are taken.
TEST(WFSCapabilitiesBoxes, MetresInAGeographicBoxAreRefused) {
  std::vector<TLWRecordFeature> types;
  std::string error;
  ASSERT_TRUE(ReadWFSCapabilities(readFileBytes(DataFile("ogc/mapserver-nsidc-wfs-100.xml")), types, error)) << error;
  ASSERT_EQ(types.size(), 3u);
  for (const TLWRecordFeature& t : types) {
    SCOPED_TRACE(t.Name);
    EXPECT_NE(t.BoxError.find("outside the world"), std::string::npos) << t.BoxError;
    EXPECT_EQ(t.SWLng, -180);
    EXPECT_EQ(t.SWLat, -90);
    EXPECT_EQ(t.NELng, 180);
    EXPECT_EQ(t.NELat, 90);
  }
  ASSERT_TRUE(ReadWFSCapabilities(readFileBytes(DataFile("wfs/mapserver-places-100.xml")), types, error)) << error;
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types[0].BoxError, "");
  EXPECT_EQ(types[0].SWLng, 2);
}

class WFSFailureTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    server.On("/wfs", [this](const TRecordedRequest& r, TTestResponse& a) {
      const std::string request = queryValue(r.Query, "request");
      if (request == "GetCapabilities") {
        a.ContentType = "text/xml";
        a.Body = capabilities;
      } else if (request == "DescribeFeatureType") {
        a.ContentType = "text/xml";
        a.Body = "<schema/>";
      } else {
        a.ContentType = featureType;
        a.Status = featureStatus;
        a.Body = featureBody;
      }
    });
    OpenMap(49, 3, 8);
    list.OnQueryError = [this](TObject*) { journal.push_back("error:" + layer->QueryError()); };
    list.OnEndQuery = [this](TObject*) { journal.push_back("end"); };
  }
  void TearDown() override {
    layer.reset();
    // The handler reads the members below the server, which go first: no request may be in
    // progress when they do.
    server.Stop();
    LayerTest::TearDown();
  }
  TestServer server;
  TLWWFSLayers list{nullptr};
  std::unique_ptr<TLWNativeWFS> layer;
  std::vector<std::string> journal;
  std::string capabilities = kCapabilities;
  std::string featureBody = kFeatures, featureType = "application/json";
  int featureStatus = 200;
};

// Each way a capabilities request fails gives its own reason; the types are gone (but for what a
// truncated document held) and the extent stays the whole world.
TEST_F(WFSFailureTest, CapabilitiesFailuresSayWhy) {
  const std::string whole = kCapabilities;
  // A connection closed at once, before any answer.
  TRawServer reset([](TRawServer::TConnection& c) { c.ReadRequest(); });
  server.On("/loop", [&](const TRecordedRequest&, TTestResponse& a) {
    a.Status = 302;
    a.Headers = {{"Location", server.Url("/loop?again=1")}};
  });
  struct Case {
    const char* name;
    std::string url;
    std::string body;
    const char* reason;
  } cases[] = {
      {"server error", server.Url("/status/500"), "", "HTTP status 500"},
      {"not found", server.Url("/missing"), "", "HTTP status 404"},
      {"html page", server.Url("/wfs?case=html"), "<html><head><title>Welcome</title></head><body>nginx</body></html>",
       "not a WFS capabilities document (root element html)"},
      {"exception report", server.Url("/wfs?case=exception"),
       "<?xml version=\"1.0\"?><ows:ExceptionReport xmlns:ows=\"http://www.opengis.net/ows\"><ows:Exception>"
       "<ows:ExceptionText>msWFSGetCapabilities(): WFS server error. Service disabled</ows:ExceptionText>"
       "</ows:Exception></ows:ExceptionReport>",
       "the service reported an error: msWFSGetCapabilities(): WFS server error. Service disabled"},
      {"truncated", server.Url("/wfs?case=truncated"), whole.substr(0, whole.find("</wfs:FeatureTypeList>")),
       "the capabilities document is incomplete"},
      {"connection reset", reset.Url("/wfs"), "", "no answer from 127.0.0.1:"},
      {"redirect loop", server.Url("/loop"), "", "redirects"},
  };
  // Each case has an address of its own: the map's REST worker keeps good answers by address.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capabilities = c.body;
    layer = std::make_unique<TLWNativeWFS>(map, c.url, "places", "wfs", &list);
    ASSERT_TRUE(WaitFor([&] { return !layer->CapabilitiesError().empty(); }, 20));
    EXPECT_NE(layer->CapabilitiesError().find(c.reason), std::string::npos) << layer->CapabilitiesError();
    EXPECT_EQ(layer->CapabilitiesError().find("lists no feature type"), std::string::npos);
    // What a truncated document held before its end is kept.
    const bool truncated = std::string(c.name) == "truncated";
    EXPECT_EQ(layer->FeatureTypeList().size(), truncated ? 1u : 0u);
    EXPECT_EQ(layer->NELng(), truncated ? 16 : 180);
    layer.reset();
  }
  // The published document with metres for degrees: read, and the extent is the whole world.
  capabilities = readFileBytes(DataFile("ogc/mapserver-nsidc-wfs-100.xml"));
  layer = std::make_unique<TLWNativeWFS>(map, server.Url("/wfs?case=nsidc"), "land_excluding_antarctica", "wfs", &list);
  ASSERT_TRUE(WaitFor([&] { return !layer->FeatureTypeList().empty(); }));
  EXPECT_EQ(layer->CapabilitiesError(), "");
  EXPECT_EQ(layer->SWLng(), -180);
  EXPECT_EQ(layer->NELng(), 180);
  EXPECT_EQ(layer->NELat(), 90);
  layer->setVisible(true);
  EXPECT_TRUE(layer->getEnabled());
}

// A failed GetFeature says why before its end is announced; an empty answer is no failure.
TEST_F(WFSFailureTest, FeatureFailuresAreToldFromAnEmptyAnswer) {
  struct Case {
    const char* name;
    int status;
    std::string type, body;
    const char* reason;  // empty: no failure
    int points;
  } cases[] = {
      {"server error", 500, "text/html", "<html><body>Internal Server Error</body></html>",
       "HTTP status 500: <html><body>Internal Server Error", 0},
      {"exception report", 200, "text/xml",
       "<?xml version='1.0'?><ServiceExceptionReport version=\"1.2.0\"><ServiceException code=\"InvalidParameterValue\">"
       "msWFSGetFeature(): Invalid typename (plces)</ServiceException></ServiceExceptionReport>",
       "the service reported an error: msWFSGetFeature(): Invalid typename (plces)", 0},
      {"gml instead of geojson", 200, "text/xml", "<wfs:FeatureCollection xmlns:wfs=\"http://www.opengis.net/wfs\"/>",
       "not GeoJSON", 0},
      {"html page", 200, "text/html", "Service unavailable, try later", "not GeoJSON", 0},
      {"truncated", 200, "application/json", std::string(kFeatures).substr(0, 150), "not whole GeoJSON", 1},
      {"empty answer", 200, "application/json", "", "the answer is empty", 0},
      {"no feature", 200, "application/json", R"({"type":"FeatureCollection","features":[]})", "", 0},
      {"two features", 200, "application/json", kFeatures, "", 2},
  };
  layer = std::make_unique<TLWNativeWFS>(map, server.Url("/wfs"), "places", "wfs", &list);
  ASSERT_TRUE(WaitFor([&] { return !layer->FeatureTypeList().empty(); }));
  layer->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return !layer->Querying(); }));
  double lat = 49;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    featureStatus = c.status;
    featureType = c.type;
    featureBody = c.body;
    journal.clear();
    lat += 0.1;
    map->setCenter(lat, 3);
    ASSERT_TRUE(WaitFor([&] { return !journal.empty() && journal.back() == "end"; }));
    if (*c.reason == 0) {
      EXPECT_EQ(layer->QueryError(), "");
      EXPECT_EQ(journal, std::vector<std::string>{"end"});
    } else {
      EXPECT_NE(layer->QueryError().find(c.reason), std::string::npos) << layer->QueryError();
      ASSERT_EQ(journal.size(), 2u);
      EXPECT_EQ(journal[0], "error:" + layer->QueryError());
    }
    EXPECT_EQ(layer->Shapes()->Pois()->Count() + layer->Shapes()->Markers()->Count(), c.points);
  }
  // No answer at all.
  TRawServer reset([](TRawServer::TConnection& c) { c.ReadRequest(); });
  journal.clear();
  layer->setUrl(reset.Url("/wfs"));
  ASSERT_TRUE(WaitFor([&] { return !journal.empty() && journal.back() == "end"; }, 20));
  EXPECT_EQ(layer->QueryError().rfind("no answer from 127.0.0.1:" + std::to_string(reset.Port()) + ": ", 0), 0u)
      << layer->QueryError();
}

}  // namespace
}  // namespace orvane::test
