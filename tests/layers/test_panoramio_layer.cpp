// The photo layer on a real map against a loopback Panoramio server: the view searched when the
// layer shows, photo markers carrying their items, a click reaching the host, the resolution
// change emptying the group, and the layer freed while its search waits for the answer.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "layers/layer_fixture.h"
#include "layers/ulwNativeLayer_panoramio.h"
#include "services/ulwPanoramio.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

class PanoramioLayerTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    saved = _PANORAMIO_SERVER.get();
    _PANORAMIO_SERVER = server.Url("");
    // The photos' pictures point at the loopback server, which has none of them.
    std::string answer = ReadDataFile("panoramio/panoramio_published.json");
    for (size_t at; (at = answer.find("http://static2.bareka.com")) != std::string::npos;)
      answer.replace(at, 25, server.Url("/none"));
    server.On("/map/get_panoramas.php", [this, answer](const TRecordedRequest&, TTestResponse& a) {
      std::lock_guard<std::mutex> g(lock);
      a.ContentType = "application/json";
      a.Body = answer;
      a.DelayMs = delay;
    });
    OpenMap(50, 8, 5);
  }
  void TearDown() override {
    layer.reset();
    delete map;
    map = nullptr;
    _PANORAMIO_SERVER = saved;
    LayerTest::TearDown();
  }
  TestServer server;
  std::mutex lock;
  int delay = 0;
  std::string saved;
  std::unique_ptr<TLWNativePanoramioLayer> layer;
};

TEST_F(PanoramioLayerTest, ShowsThePhotosOfTheViewAndTheirClicks) {
  layer = std::make_unique<TLWNativePanoramioLayer>(map, "photos");
  int answers = 0;
  layer->OnPanoramio = [&](TObject*) { ++answers; };
  EXPECT_EQ(server.RequestCount(), 0u);  // hidden: no search
  EXPECT_FALSE(layer->Shapes()->FSerialize);
  EXPECT_EQ(layer->Shapes()->ZIndex(), -1);
  layer->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return answers == 1; }));
  const TRecordedRequest r = server.Requests().at(0);
  EXPECT_EQ(QueryValue("?" + r.Query, "minx"), DoubleToStr(map->SouthWestLongitude()));
  EXPECT_EQ(QueryValue("?" + r.Query, "maxy"), DoubleToStr(map->NorthEastLatitude()));
  ASSERT_EQ(layer->Shapes()->Markers()->Count(), 2);
  auto* marker = dynamic_cast<TLWShapeMarker*>(layer->Shapes()->Markers()->getShape(1));
  ASSERT_NE(marker, nullptr);
  EXPECT_DOUBLE_EQ(marker->Latitude(), 47.312642);
  EXPECT_EQ(marker->filename(), server.Url("/none/photos/mini_square/505229.jpg"));
  auto* item = dynamic_cast<TLWPanoramioItem*>(marker->getItem());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->PhotoId, "505229");

  std::string clickedId, copyright;
  TObject* sender = nullptr;
  layer->OnPanoramioClick = [&](TObject* s, TLWShape* const, const std::string&, const std::string& ownerName,
                                const std::string& id, const std::string&, const std::string&, const std::string&,
                                const std::string& html) {
    sender = s;
    clickedId = id + "/" + ownerName;
    copyright = html;
  };
  layer->doOnShapeClick(marker);
  EXPECT_EQ(sender, map);
  EXPECT_EQ(clickedId, "505229/Philippe Stoop");
  EXPECT_NE(copyright.find("/photo/505229"), std::string::npos);

  // The same view again comes from the search's cache; a resolution change empties the group.
  layer->doOnMapChangeBounds(map);
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(server.RequestCount(), 1u);
  layer->doOnMapHiResChange(map);
  EXPECT_EQ(layer->Shapes()->Markers()->Count(), 0);
}

TEST_F(PanoramioLayerTest, FreedWhileItsSearchWaits) {
  delay = 1500;
  layer = std::make_unique<TLWNativePanoramioLayer>(map, "photos");
  bool called = false;
  layer->OnPanoramio = [&](TObject*) { called = true; };
  layer->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount() == 1; }));
  layer.reset();
  Dispatcher().pumpUntil([] { return false; }, 50);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace orvane::test
