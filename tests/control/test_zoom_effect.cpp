// A zoom with the zoom effect (the wheel's, animated over ZoomEffectDelay) ends as a zoom without
// it: observers hear of the new bounds, the new zoom and the end of the move, and the host gets
// OnChangeMapZoom, once the map is at its new zoom; whether the animation ends in time or late.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"
#include "groups/ulwShapesGroup.h"

namespace orvane::test {
namespace {

class ZoomEffectTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    Fresh();
  }
  // A new map at zoom 12 over (45, 5), its shapes ready (as after a paint), the effect on.
  void Fresh() {
    map.reset();
    map.reset(NewMap());
    map->setTileServer(tsNone);
    map->setIdle(true);
    map->Loaded();
    map->ShapesGroup()->ShapesReady = true;
    map->setZoomEffect(true);
    map->SetZoom(12);
    map->setCenter(45, 5);
    for (int i = 0; i < 10; ++i) Step(*map);
  }
  void TearDown() override {
    map.reset();
    ControlTest::TearDown();
  }
  std::unique_ptr<TestMap> map;
};

TEST_F(ZoomEffectTest, TheEndOfAnAnimatedWheelZoomIsAnnouncedAtTheNewZoom) {
  struct Case {
    const char* name;
    int32_t delta;
    int64_t stepMs;  // one step of the loop; longer than the effect: the animation ends late
    uint8_t zoom;
  };
  const Case cases[] = {
      {"in, in time", 120, 17, 13},
      {"out, in time", -120, 17, 11},
      {"in, late", 120, 800, 13},
      {"out, late", -120, 800, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    std::vector<std::string> journal;
    RecordingObserver watcher(&journal, "w");
    watcher.OnMapBounds = [&](TObject*) { journal.push_back("bounds"); };
    watcher.OnMapzoom = [&](TObject*) { journal.push_back("zoom " + std::to_string(map->Zoom())); };
    map->Attach(&watcher);
    std::vector<int> zoomEvents;
    map->OnChangeMapZoom = [&](TObject*) { zoomEvents.push_back(map->Zoom()); };
    clock->AdvanceMs(30);
    host->InjectMouseMove(200, 150);
    host->InjectMouseWheel(200, 150, c.delta);
    ASSERT_EQ(map->MapAnimation(), maZoom);
    EXPECT_TRUE(zoomEvents.empty()) << "not before the zoom changed";
    for (int i = 0; i < 60 && map->MapAnimation() == maZoom; ++i) Step(*map, c.stepMs);
    ASSERT_EQ(map->MapAnimation(), maNone);
    Step(*map);
    host->Pump();
    EXPECT_EQ(map->Zoom(), c.zoom);
    EXPECT_EQ(zoomEvents, std::vector<int>{c.zoom});
    const std::string zoomed = "zoom " + std::to_string(c.zoom);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), zoomed), 1);
    const auto at = std::find(journal.begin(), journal.end(), zoomed);
    EXPECT_NE(std::find(journal.begin(), at, "bounds"), at) << "the bounds come before the zoom";
    EXPECT_NE(std::find(at, journal.end(), "w 3041"), journal.end()) << "the end of the move after it";
    map->Detach(&watcher);
  }
}

}  // namespace
}  // namespace orvane::test
