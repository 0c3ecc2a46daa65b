// A map of 400 x 300 pixels over Berlin at zoom 15, drawn off screen without tiles, whose routing
// servers are the loopback server: the route service answers every path with Answer, after
// DelayMs milliseconds (real time); by default the recorded OSRM route or trip. The pointer is driven as a user drives it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "control/control_fixture.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_globals.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "routing/ReOpenStreetMap.h"
#include "shapes/ulwNativeShape_line.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {

class LineToolsTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    saved = {_OSRM_ROUTING_URL.get(), _OPENSTREETMAP_ROUTING_URL.get()};
    _OSRM_ROUTING_URL = server.Url("");
    _OPENSTREETMAP_ROUTING_URL = server.Url("");
    setAnswer({});
    server.OnPrefix("/", [this](const TRecordedRequest& In, TTestResponse& Out) {
      std::lock_guard<std::mutex> g(lock);
      Out.ContentType = "application/json";
      Out.Status = status;
      // By default a route between two points and a trip through more (the engine asks the
      // trip service for way points).
      Out.Body = !answer.empty() ? answer
                 : In.Path.find("/trip/") != std::string::npos ? ReadDataFile("routing/osrm/trip.json")
                                                               : ReadDataFile("routing/osrm/route.json");
      Out.DelayMs = delayMs;
    });
    map = NewMap();
    map->setIdle(true);
    map->Loaded();
    map->setTileServer(tsNone);
    map->setZoomEffect(false);
    map->setEmptyTileColor(0xFF204060);
    map->SetZoom(15);
    map->setCenter(52.523, 13.393);
    map->setOffScreen(true);
    host->Pump();
    map->ShapesGroup()->ShapesReady = true;
  }
  void TearDown() override {
    // Requests still running end before the server and the map go.
    Dispatcher().pumpUntil([&] { return map == nullptr || !map->ShapesGroup()->isFindingRoute(); }, 10000);
    ControlTest::TearDown();
    // The handlers use the members below the server, which go first.
    server.Stop();
    _OSRM_ROUTING_URL = saved.first;
    _OPENSTREETMAP_ROUTING_URL = saved.second;
  }
  // An empty Body answers the recorded route or trip.
  void setAnswer(const std::string& Body, int Status = 200, int DelayMs = 0) {
    std::lock_guard<std::mutex> g(lock);
    answer = Body;
    status = Status;
    delayMs = DelayMs;
  }
  // Runs the main thread's queue until Done holds (10 s of real time at most).
  bool PumpUntil(const std::function<bool()>& Done) { return Dispatcher().pumpUntil(Done, 10000); }
  // The routing queue has ended every request.
  bool RoutesDone() {
    return PumpUntil([&] { return !map->ShapesGroup()->isFindingRoute(); });
  }
  // One render: the shapes get their screen positions and styles, and can be hovered.
  void Render() {
    for (int pass = 0; pass < 3; ++pass) {
      const uint64_t before = map->RenderCount();
      for (int i = 0; i < 2 && map->RenderCount() == before; ++i) map->RepaintMap(false);
    }
    map->ShapesGroup()->ShapesReady = true;
  }
  std::pair<float, float> At(double Lat, double Lng) const {
    int64_t x = 0, y = 0;
    map->FromLatLngToXY(TLatLng{Lng, Lat}, x, y);
    return {static_cast<float>(x), static_cast<float>(y)};
  }
  void MoveTo(float x, float y, int64_t after = 30) {
    clock->AdvanceMs(after);
    host->InjectMouseMove(x, y);
  }
  void Click(float x, float y) {
    MoveTo(x, y);
    clock->AdvanceMs(30);
    host->InjectMouseDown(ui::mbLeft, x, y);
    clock->AdvanceMs(30);
    host->InjectMouseUp(ui::mbLeft, x, y);
    host->Pump();
  }
  // The path of a line as latitude, longitude pairs.
  static std::vector<double> PathOf(const TLWShapeLine& Line) {
    std::vector<double> out;
    for (int32_t i = 0; i < Line.Count(); ++i) {
      out.push_back(Line.Path(i)->FLat);
      out.push_back(Line.Path(i)->FLng);
    }
    return out;
  }

  TestServer server;
  std::mutex lock;
  std::string answer;
  int status = 200;
  int delayMs = 0;
  std::pair<std::string, std::string> saved;
  TestMap* map = nullptr;
};

}  // namespace orvane::test
