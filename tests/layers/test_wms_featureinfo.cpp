// Feature information in the format the host asks for, or else a structured one the service
// offers, with the features' attributes read from a real MapServer's GeoJSON and GML answers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "layers/layer_fixture.h"
#include "control/ulwOrvaneControl.h"
#include "layers/ulwNativeLayer_wms.h"
#include "support/lwMapServer.h"

namespace orvane::test {
namespace {

std::string Capabilities(const std::vector<std::string>& formats) {
  std::string doc = "<WMS_Capabilities version=\"1.3.0\"><Capability><Request><GetFeatureInfo>";
  for (const std::string& f : formats) doc += "<Format>" + f + "</Format>";
  return doc + "</GetFeatureInfo></Request><Layer><Name>a</Name><Title>A</Title></Layer></Capability></WMS_Capabilities>";
}

class WMSFeatureInfoTest : public WMSMapTest {
protected:
  void SetUp() override {
    WMSMapTest::SetUp();
    map->WMSLayers()->OnFeatureInfo = [this](TObject*) { ++answers; };
  }
  int answers = 0;
};

// The host's format wins; otherwise GeoJSON, then GML, then plain text, then the first offered.
TEST_F(WMSFeatureInfoTest, TheFormatIsTheHostsOrAStructuredOne) {
  TLWNativeWMS* layer = map->WMSLayers()->Add("http://127.0.0.1:9/wms", "a", "formats");
  struct Case {
    std::vector<std::string> offered;
    const char* chosen;
  } cases[] = {
      {{"text/plain", "application/vnd.ogc.gml", "text/html"}, "application/vnd.ogc.gml"},        // MapServer
      {{"text/plain", "application/vnd.ogc.gml", "text/xml", "application/json"}, "application/json"},  // GeoServer
      {{"text/plain", "text/html", "text/xml; subtype=gml/3.1.1"}, "text/xml; subtype=gml/3.1.1"},
      {{"text/html", "text/plain"}, "text/plain"},
      {{"text/html"}, "text/html"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    layer->setCapabilitiesText(Capabilities(c.offered));
    EXPECT_EQ(layer->FeatureInfoFormat(), c.chosen);
  }
  layer->setCapabilitiesText(Capabilities({"text/plain", "application/json"}));
  layer->setInfoFormat("text/html");
  EXPECT_EQ(layer->FeatureInfoFormat(), "text/html");
  EXPECT_NE(layer->FeatureInfoUrl(45, 9).find("&info_format=text%2Fhtml"), std::string::npos);
}

// A real MapServer's answer gives the feature's attributes by default (GeoJSON) and in GML; its
// plain text, which the host may still ask for, lists them in its own layout.
TEST_F(WMSFeatureInfoTest, AttributesOfARealServicesAnswer) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  TLWNativeWMS* layer = map->WMSLayers()->Add(server.ServiceUrl(), "places", "info");
  ASSERT_TRUE(WaitFor([&] { return !layer->ReadCapabilities().FeatureInfoFormats.empty() && answers > 0; }));
  struct Case {
    const char* format;  // empty: the default
    double lat, lng;
    const char* name;
  } cases[] = {
      {"", 49, 3, "Northfield"},
      {"application/vnd.ogc.gml", 41, 9, "Southmere"},
      {"", 45, 15, "Eastport"},
  };
  for (const char* version : {"1.1.1", "1.3.0"}) {
    layer->setVersion(version);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(version) + " " + c.name);
      layer->setInfoFormat(c.format);
      const int before = answers;
      layer->GetFeatureInfo(c.lat, c.lng);
      ASSERT_TRUE(WaitFor([&] { return answers > before; }));
      EXPECT_EQ(layer->FeatureInfoStatus(), 200) << layer->FeatureInfo();
      ASSERT_EQ(layer->FeatureInfoFeatures().size(), 1u) << layer->FeatureInfo();
      EXPECT_EQ(layer->FeatureInfoFeatures()[0].Value("name"), c.name) << layer->FeatureInfo();
      EXPECT_NE(layer->FeatureInfoFeatures()[0].Value("id"), "");
      EXPECT_EQ(layer->FeatureInfoFeatures()[0].Layer, "places");
      EXPECT_EQ(layer->FeatureInfoFormat(), *c.format ? c.format : "json");
    }
  }
}

}  // namespace
}  // namespace orvane::test
