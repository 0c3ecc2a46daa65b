// A map on a headless host for the layer tests, with a bounded wait that lets time pass and the
// map's loop run while workers (loaders, tile pools, the REST worker) hand their results back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "control/control_fixture.h"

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
  TestMap* map = nullptr;
};

}  // namespace orvane::test
