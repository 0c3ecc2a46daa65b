// A map on a headless host for the layer tests, with a bounded wait that lets time pass and the
// map's loop run while workers (loaders, tile pools, the REST worker) hand their results back.
#pragma once

#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "control/control_fixture.h"
#include "support/lwMapServer.h"

namespace orvane::test {

class LayerTest : public ControlTest {
protected:
  // Steps the map's loop 20 ms at a time until Done holds, at most Seconds of real time;
  // answers Done's last value.
  bool WaitFor(const std::function<bool()>& Done, int32_t Seconds = 10) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done() && std::chrono::steady_clock::now() < limit) {
      Step(*map, 20);
      Dispatcher().pumpUntil(Done, 10);
    }
    return Done();
  }
  // A new map, loaded, idle and without zoom effects, at (Lat, Lng) and Zoom, its first layout
  // done.
  void OpenMap(double Lat, double Lng, uint8_t Zoom) {
    map = NewMap();
    map->setIdle(true);
    map->setZoomEffect(false);
    map->Loaded();
    map->setCenter(Lat, Lng);
    map->SetZoom(Zoom);
    host->Pump();
  }
  TestMap* map = nullptr;
};

// A map at 45 N, 9 E, zoom 5, loaded and idle, for the WMS layer tests; its requests are patient
// with a real service on a loaded machine.
class WMSMapTest : public ControlTest {
protected:
  TPatientRequests patience;  // made before the map, whose clients take it
  void SetUp() override {
    ControlTest::SetUp();
    map = NewMap();
    map->setIdle(true);
    map->Loaded();
    host->Pump();
    map->setCenter(45, 9);
    map->SetZoom(5);
  }
  // Serves the main thread until Done holds (at most Seconds).
  bool WaitFor(const std::function<bool()>& Done, int32_t Seconds = 180) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done() && std::chrono::steady_clock::now() < limit) Dispatcher().pumpUntil(Done, 20);
    return Done();
  }
  // Renders the map as a host loop does until Done holds (at most Seconds).
  bool Render(const std::function<bool()>& Done, int32_t Seconds = 180) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done() && std::chrono::steady_clock::now() < limit) {
      Step(*map);
      Dispatcher().pumpUntil(Done, 20);
    }
    return Done();
  }
  TestMap* map = nullptr;
};

// The value of a query parameter of Url, its name matched without regard to case; "<none>"
// when the address has no such parameter.
inline std::string QueryValue(const std::string& Url, const std::string& Key) {
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string text = lower(Url), wanted = lower(Key);
  for (const char* sep : {"?", "&"}) {
    const size_t at = text.find(sep + wanted + "=");
    if (at == std::string::npos) continue;
    const size_t start = at + wanted.size() + 2;
    return Url.substr(start, Url.find('&', start) - start);
  }
  return "<none>";
}

}  // namespace orvane::test
