// The WFS layer on a real map against a recording loopback service: the request each version
// and coordinate-system form sends, one query at a time, the view fitted only after a one-off
// query, answers found again by request text, the type description, bad answers, and the layer
// freed while its query is on its way.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layers/layer_fixture.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "layers/ulwNativeLayer_wfs.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestServer.h"

namespace orvane::test {
namespace {

const char* kWfsCapabilities = R"(<?xml version="1.0" encoding="UTF-8"?>
<wfs:WFS_Capabilities version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs" xmlns:ows="http://www.opengis.net/ows">
  <wfs:FeatureTypeList>
    <wfs:FeatureType>
      <wfs:Name>places</wfs:Name>
      <wfs:Title>Places</wfs:Title>
      <ows:WGS84BoundingBox>
        <ows:LowerCorner>2 40</ows:LowerCorner>
        <ows:UpperCorner>16 50</ows:UpperCorner>
      </ows:WGS84BoundingBox>
    </wfs:FeatureType>
  </wfs:FeatureTypeList>
</wfs:WFS_Capabilities>)";

const char* kWfsFeatures = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"a"},"geometry":{"type":"Point","coordinates":[3,49]}},
{"type":"Feature","properties":{"name":"b"},"geometry":{"type":"Point","coordinates":[3.2,49.1]}}]})";

std::string queryValueOf(const std::string& query, const std::string& key) {
  const std::string needle = key + "=";
  size_t at = 0;
  while ((at = query.find(needle, at)) != std::string::npos) {
    if (at == 0 || query[at - 1] == '&') {
      const size_t end = query.find('&', at);
      return query.substr(at + needle.size(), end == std::string::npos ? std::string::npos : end - at - needle.size());
    }
    ++at;
  }
  return "";
}

class WFSLayerTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    server.On("/wfs", [this](const TRecordedRequest& r, TTestResponse& a) {
      const std::string request = queryValueOf(r.Query, "request");
      if (request == "GetCapabilities") {
        a.ContentType = "text/xml";
        a.Body = kWfsCapabilities;
      } else if (request == "DescribeFeatureType") {
        a.ContentType = "text/xml";
        a.Body = "<schema/>";
      } else {
        a.ContentType = "application/json";
        a.Status = featureStatus;
        a.Body = featureBody;
        a.DelayMs = featureDelay;
      }
    });
    OpenMap(49, 3, 8);
  }
  void TearDown() override {
    layer.reset();
    LayerTest::TearDown();
  }
  std::unique_ptr<TLWNativeWFS> NewLayer(const std::string& types = "places") {
    auto l = std::make_unique<TLWNativeWFS>(map, server.Url("/wfs"), types, "wfs", &list);
    WaitFor([&] { return !l->Capabilities().empty() && !l->DescribeFeatureType().empty(); });
    return l;
  }
  std::vector<TRecordedRequest> Requests(const std::string& kind) const {
    std::vector<TRecordedRequest> out;
    for (const TRecordedRequest& r : server.Requests())
      if (queryValueOf(r.Query, "request") == kind) out.push_back(r);
    return out;
  }
  bool Loaded() const { return !layer->Querying(); }
  int32_t Points() const { return layer->Shapes()->Pois()->Count() + layer->Shapes()->Markers()->Count(); }

  TestServer server;
  TLWWFSLayers list{nullptr};
  std::unique_ptr<TLWNativeWFS> layer;
  std::string featureBody = kWfsFeatures;
  int featureStatus = 200;
  int featureDelay = 0;
};

// Keys and box order by version and by the form of the coordinate system: the order each form
// and version calls for (checked against a real server's answers).
TEST_F(WFSLayerTest, KeysAndAxisOrderFollowTheVersionAndTheSystemsForm) {
  struct Case {
    std::string version, srs;
    std::string typesKey, countKey;
    bool latFirst;
    bool systemInBox;
  };
  const std::vector<Case> cases = {
      {"1.0.0", "EPSG:4326", "typename", "maxFeatures", false, false},
      {"1.0.0", "urn:ogc:def:crs:EPSG::4326", "typename", "maxFeatures", false, false},
      {"1.1.0", "EPSG:4326", "typename", "maxFeatures", false, false},
      {"1.1.0", "urn:ogc:def:crs:EPSG::4326", "typename", "maxFeatures", true, true},
      {"2.0.0", "EPSG:4326", "typenames", "count", true, false},
      {"2.0.0", "urn:ogc:def:crs:EPSG::4326", "typenames", "count", true, true},
  };
  layer = NewLayer();
  layer->setVisible(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + " " + c.srs);
    WaitFor([&] { return Loaded(); });
    layer->setSrsName(c.srs);
    layer->setVersion(c.version);
    WaitFor([&] { return Loaded(); });
    const std::string q = layer->Request();
    EXPECT_EQ(queryValueOf(q, "version"), c.version);
    EXPECT_NE(queryValueOf(q, c.typesKey), "") << q;
    EXPECT_EQ(queryValueOf(q, c.countKey), "1000") << q;
    const std::string s = DoubleToStr(map->SouthWestLatitude()), w = DoubleToStr(map->SouthWestLongitude());
    const std::string n = DoubleToStr(map->NorthEastLatitude()), e = DoubleToStr(map->NorthEastLongitude());
    std::string box = c.latFirst ? s + "%2C" + w + "%2C" + n + "%2C" + e : w + "%2C" + s + "%2C" + e + "%2C" + n;
    if (c.systemInBox) box += "%2C" + doURLEncode(c.srs);
    EXPECT_EQ(queryValueOf(q, "BBOX"), box);
    EXPECT_EQ(layer->OrderLatLng(), c.latFirst);
  }
}

// The features of the view load into the group; an unchanged view sends nothing more; a move
// while a query runs waits for it and then sends one query for the last view.
TEST_F(WFSLayerTest, OneQueryAtATimeAndTheLastViewWins) {
  featureDelay = 1000;
  layer = NewLayer();
  std::vector<std::string> journal;
  list.OnBeginQuery = [&](TObject* s) { journal.push_back(s == layer.get() ? "begin" : "?"); };
  list.OnEndQuery = [&](TObject* s) { journal.push_back(s == layer.get() ? "end" : "?"); };
  layer->setVisible(true);
  ASSERT_TRUE(layer->Querying());
  ASSERT_TRUE(WaitFor([&] { return Requests("GetFeature").size() == 1; }));
  map->setCenter(49.5, 3.5);
  Step(*map, 150);
  map->setCenter(49.6, 3.6);
  Step(*map, 150);
  EXPECT_EQ(Requests("GetFeature").size(), 1u);
  EXPECT_TRUE(layer->Querying());
  ASSERT_TRUE(WaitFor([&] { return Requests("GetFeature").size() == 2 && Loaded(); }));
  Step(*map, 200);
  EXPECT_EQ(Requests("GetFeature").size(), 2u);
  EXPECT_EQ(journal, (std::vector<std::string>{"begin", "end", "begin", "end"}));
  EXPECT_EQ(Points(), 2);
  const std::string box = queryValueOf(Requests("GetFeature").back().Query, "BBOX");
  EXPECT_EQ(box, DoubleToStr(map->SouthWestLongitude()) + "%2C" + DoubleToStr(map->SouthWestLatitude()) + "%2C" +
                     DoubleToStr(map->NorthEastLongitude()) + "%2C" + DoubleToStr(map->NorthEastLatitude()));
  // The same view again asks for nothing.
  map->Notify(kMsgEndMove, map);
  Step(*map, 200);
  EXPECT_EQ(Requests("GetFeature").size(), 2u);
}

// Automatic box queries leave the view where the user put it; a one-off query of the type names
// fits the view to its features once they have loaded.
TEST_F(WFSLayerTest, OnlyAOneOffQueryFitsTheView) {
  layer = NewLayer();
  layer->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return Loaded() && Points() == 2; }));
  for (int i = 0; i < 10; ++i) Step(*map, 50);
  EXPECT_EQ(map->Zoom(), 8);
  EXPECT_EQ(Requests("GetFeature").size(), 1u);

  layer->GetFeature("");
  EXPECT_EQ(queryValueOf(layer->Request(), "BBOX"), "");
  ASSERT_TRUE(WaitFor([&] { return Loaded() && Points() == 2; }));
  WaitFor([&] { return map->Zoom() != 8; });
  EXPECT_GT(map->Zoom(), 8);
}

// With boxes rounded to tiles, an answer is kept under its box and request text: the same view
// is loaded again from memory, another request text for the same box goes to the service.
TEST_F(WFSLayerTest, AnswersAreFoundAgainByBoxAndRequestText) {
  layer = NewLayer();
  layer->setRoundBoxToTiles(true);
  layer->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return Loaded() && Points() == 2; }));
  ASSERT_EQ(Requests("GetFeature").size(), 1u);
  EXPECT_EQ(layer->CacheBox()->Count(), 1);

  layer->setMaxFeature(1000);  // the same request again: from memory
  ASSERT_TRUE(WaitFor([&] { return Loaded() && Points() == 2; }));
  EXPECT_EQ(Requests("GetFeature").size(), 1u);

  layer->setMaxFeature(5);  // another request text for the same box
  ASSERT_TRUE(WaitFor([&] { return Loaded() && Requests("GetFeature").size() == 2; }));
  EXPECT_EQ(queryValueOf(Requests("GetFeature").back().Query, "maxfeatures"), "5");
}

// The type description is asked for the layer's own type names, the capabilities give the
// types and the layer's extent.
TEST_F(WFSLayerTest, DescriptionAndCapabilitiesOfTheLayersTypes) {
  layer = NewLayer("places");
  ASSERT_EQ(Requests("DescribeFeatureType").size(), 1u);
  EXPECT_EQ(queryValueOf(Requests("DescribeFeatureType")[0].Query, "typeName"), "places");
  ASSERT_EQ(layer->FeatureTypeList().size(), 1u);
  EXPECT_EQ(layer->FeatureTypeList()[0].Title, "Places");
  EXPECT_EQ(layer->SWLng(), 2);
  EXPECT_EQ(layer->SWLat(), 40);
  EXPECT_EQ(layer->NELng(), 16);
  EXPECT_EQ(layer->NELat(), 50);
}

// Bad answers load nothing or what was whole, end the query, and the layer queries again.
TEST_F(WFSLayerTest, BadAnswersEndTheQueryAndTheLayerStaysUsable) {
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"server error", 500, "boom"},
      {"truncated", 200, std::string(kWfsFeatures).substr(0, 150)},
      {"exception report", 200, "<ExceptionReport/>"},
      {"empty", 200, ""},
  };
  layer = NewLayer();
  layer->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return Loaded(); }));
  double lat = 49;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    featureStatus = c.status;
    featureBody = c.body;
    const size_t before = Requests("GetFeature").size();
    lat += 0.1;
    map->setCenter(lat, 3);
    ASSERT_TRUE(WaitFor([&] { return Requests("GetFeature").size() > before && Loaded(); }));
    EXPECT_LE(Points(), 1);
  }
  featureStatus = 200;
  featureBody = kWfsFeatures;
  map->setCenter(lat + 0.1, 3);
  ASSERT_TRUE(WaitFor([&] { return Loaded() && Points() == 2; }));
}

// Freeing the layer, or the map, while the query is on its way frees everything at once; the
// answer, when it comes, reaches nothing.
TEST_F(WFSLayerTest, FreeingWhileAQueryRunsIsClean) {
  featureDelay = 400;
  layer = NewLayer();
  layer->setVisible(true);
  ASSERT_TRUE(layer->Querying());
  layer.reset();
  for (int i = 0; i < 30; ++i) Step(*map, 20);

  layer = NewLayer();
  layer->setVisible(true);
  ASSERT_TRUE(layer->Querying());
  delete map;
  map = nullptr;
  host->Pump();
  EXPECT_EQ(layer->Map(), nullptr);
  layer.reset();
}

}  // namespace
}  // namespace orvane::test
