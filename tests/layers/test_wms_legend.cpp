// The legend of a WMS layer: the address the capabilities give the shown style, else a
// GetLegendGraphic request of the layer's version for one layer; and the picture a real
// MapServer sends for it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "layers/layer_fixture.h"
#include "control/ulwMapComponents.h"
#include "control/ulwOrvaneControl.h"
#include "layers/ulwNativeLayer_wms.h"
#include "platform/lwBitmap.h"
#include "support/lwMapServer.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane::test {
namespace {

// A 1.3.0 document in the form GeoServer writes: one layer with two styles, each with its
// LegendURL; another layer without any.
const char* kWmsCapabilities = R"(<?xml version="1.0" encoding="UTF-8"?>
<WMS_Capabilities version="1.3.0" xmlns="http://www.opengis.net/wms" xmlns:xlink="http://www.w3.org/1999/xlink">
<Capability><Layer><Title>Root</Title><CRS>EPSG:4326</CRS>
 <Layer queryable="1"><Name>topp:states</Name><Title>USA Population</Title>
  <Style><Name>population</Name><Title>Population in the United States</Title>
   <LegendURL width="20" height="20"><Format>image/png</Format>
    <OnlineResource xlink:type="simple" xlink:href="http://example.org/geoserver/ows?service=WMS&amp;request=GetLegendGraphic&amp;format=image%2Fpng&amp;width=20&amp;height=20&amp;layer=topp%3Astates"/>
   </LegendURL></Style>
  <Style><Name>pophatch</Name><Title>Population hatch</Title>
   <LegendURL width="20" height="20"><Format>image/png</Format>
    <OnlineResource xlink:type="simple" xlink:href="http://example.org/geoserver/ows?service=WMS&amp;request=GetLegendGraphic&amp;format=image%2Fpng&amp;layer=topp%3Astates&amp;style=pophatch"/>
   </LegendURL></Style>
 </Layer>
 <Layer queryable="0"><Name>roads</Name><Title>Roads</Title></Layer>
</Layer></Capability></WMS_Capabilities>)";

using WMSLegendTest = WMSMapTest;

TEST_F(WMSLegendTest, TheAddressIsTheStylesOrARequestOfTheLayersVersion) {
  struct Case {
    const char* layers;
    const char* version;
    const char* styles;
    std::string url;
  } cases[] = {
      {"topp:states", "1.3.0", "",
       "http://example.org/geoserver/ows?service=WMS&request=GetLegendGraphic&format=image%2Fpng&width=20&height=20&"
       "layer=topp%3Astates"},
      {"topp:states,roads", "1.1.1", "pophatch",
       "http://example.org/geoserver/ows?service=WMS&request=GetLegendGraphic&format=image%2Fpng&layer=topp%3Astates&"
       "style=pophatch"},
      {"roads,topp:states", "1.3.0", "",
       "http://127.0.0.1:9/wms?map=x&service=WMS&version=1.3.0&request=GetLegendGraphic&layer=roads&format=image/png"
       "&sld_version=1.1.0"},
      {"roads", "1.1.1", "",
       "http://127.0.0.1:9/wms?map=x&service=WMS&version=1.1.1&request=GetLegendGraphic&layer=roads&format=image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layers) + " " + c.version);
    TLWNativeWMS* layer = map->WMSLayers()->Add("http://127.0.0.1:9/wms?map=x", c.layers, "legend");
    ASSERT_TRUE(layer->setCapabilitiesText(kWmsCapabilities)) << layer->CapabilitiesError();
    layer->setVersion(c.version);
    layer->setStyles(c.styles);
    EXPECT_EQ(layer->LegendUrl(), c.url);
    map->WMSLayers()->Delete(layer);
  }
}

// A layer of two names switched to 1.3.0 shows the legend picture of its first layer's style; no
// legend request of another version or of both layers reaches the service.
TEST_F(WMSLegendTest, ARealServicesLegendOfTheVersionInUse) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  int capabilities = 0;
  map->WMSLayers()->OnCapabilities = [&](TObject*) { ++capabilities; };
  TLWNativeWMS* layer = map->WMSLayers()->Add(server.ServiceUrl(), "places,days", "legend");
  ASSERT_TRUE(WaitFor([&] { return capabilities > 0; }));
  layer->setVersion("1.3.0");
  layer->setVisible(true);
  layer->setLegend(true);
  TTileServerInfo* item = layer->LegendItem();
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(WaitFor([&] { return item->WMS_GraphicLegend() != nullptr && !item->WMS_GraphicLegend()->IsEmpty(); }));
  for (int i = 0; i < 5; ++i) {
    Step(*map);
    Dispatcher().pumpUntil([] { return false; }, 20);
  }
  int legends = 0;
  for (const TRecordedRequest& r : server.Server().Requests()) {
    std::string q = r.Query;
    for (char& ch : q) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (q.find("getlegendgraphic") == std::string::npos) continue;
    ++legends;
    EXPECT_EQ(q.find("version=1.1.1"), std::string::npos) << r.Query;
    EXPECT_EQ(q.find("places%2cdays"), std::string::npos) << r.Query;
    EXPECT_NE(q.find("layer=places"), std::string::npos) << r.Query;
  }
  EXPECT_EQ(legends, 1);
}

}  // namespace
}  // namespace orvane::test
