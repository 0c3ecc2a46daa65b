// A map control on a headless host with a hand-driven clock.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_observer.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"

namespace orvane::test {

// Share of pixels whose channels differ by more than 8 between two pictures of the same size.
inline double DifferentShare(const TBitmap& A, const TBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return 1.0;
  int64_t differ = 0;
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x) {
      const uint32_t a = A.GetPixel(x, y), b = B.GetPixel(x, y);
      for (int sh = 0; sh < 24; sh += 8)
        if (std::abs(static_cast<int>((a >> sh) & 0xFF) - static_cast<int>((b >> sh) & 0xFF)) > 8) {
          ++differ;
          break;
        }
    }
  return static_cast<double>(differ) / (static_cast<double>(A.Width()) * A.Height());
}

// Opens what the view model and the painting use of the control to the tests.
class TestMap : public TOrvaneControl {
public:
  using TOrvaneControl::TOrvaneControl;
  using TOrvaneControl::StartZoomAnimation;
  using TOrvaneControl::FCheckBackgroundComplete;
  using TOrvaneControl::FDestroyScreenWait;
  int32_t ScaleTileSize() const { return WorldInfo()->FScaleTileSize; }
};

// An observer that writes down the codes it receives.
class RecordingObserver : public TOrvaneObserver {
public:
  explicit RecordingObserver(std::vector<std::string>* journal = nullptr, std::string name = "")
      : journal_(journal), name_(std::move(name)) {
    OnMapFree = [this](TObject*) { Note(3030); };
    OnMapResize = [this](TObject*) { Note(3033); };
    OnMapEndMove = [this](TObject*) { Note(3041); };
    OnMapActiveChange = [this](TObject*) { Note(3063); };
    OnMapTileServerChanged = [this](TObject* s) {
      Note(3087);
      lastSender = s;
    };
    OnMapFocus = [this](TObject*) { Note(3084); };
    OnMapLoad = [this](TObject*) { Note(3055); };
  }
  std::vector<uint32_t> codes;
  TObject* lastSender = nullptr;

private:
  void Note(uint32_t code) {
    codes.push_back(code);
    if (journal_ != nullptr) journal_->push_back(name_ + " " + std::to_string(code));
  }
  std::vector<std::string>* journal_;
  std::string name_;
};

class ControlTest : public ::testing::Test {
protected:
  void SetUp() override {
    Dispatcher().reset();
    SetClock(clock);
    host = std::make_unique<ui::THeadlessHost>(400, 300);
  }
  void TearDown() override {
    host.reset();
    Dispatcher().reset();
    ResetClock();
  }

  // A W x H map on a new host of the same size, completed as a form streamer would, with no
  // zoom effect.
  TestMap* NewLoadedMap(int32_t W, int32_t H) {
    host.reset();
    host = std::make_unique<ui::THeadlessHost>(W, H);
    auto* map = new TestMap(host->Form());
    map->SetBounds(0, 0, static_cast<float>(W), static_cast<float>(H));
    map->Loaded();
    map->setZoomEffect(false);
    return map;
  }
  // A map placed on the host's form, sized to it.
  TestMap* NewMap() {
    auto* map = new TestMap(host->Form());
    map->SetBounds(0, 0, 400, 300);
    return map;
  }
  // One step of a host-driven loop: time moves on, both ticks run, then the calls they queued.
  void Step(TOrvaneControl& map, int64_t ms = 17) {
    clock->AdvanceMs(ms);
    map.ProcessMessages();
    host->Pump();
  }
  // Time moves on and the dispatcher fires what is due (the control's own timers).
  void Tick(int64_t ms = 16) {
    clock->AdvanceMs(ms);
    host->Pump();
  }
  // Paints (the repaint timer renders when repaints were asked for; tiles come back through the
  // dispatcher meanwhile) until Done holds, at most Seconds of real time; answers Done's last
  // value.
  bool PaintUntil(TOrvaneControl& map, const std::function<bool()>& Done, int32_t Seconds = 30) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done() && std::chrono::steady_clock::now() < limit) {
      Tick(17);
      Dispatcher().pumpUntil([&] { return map.RepaintRequests() > 0; }, 20);
    }
    return Done();
  }
  // Ticks the clock 17 ms a turn and serves the dispatcher until Done holds (at most Seconds of
  // real time): the off-screen maps' pictures and the tiles they read arrive meanwhile.
  bool RunUntil(const std::function<bool()>& Done, int Seconds = 30) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done() && std::chrono::steady_clock::now() < limit) {
      Tick(17);
      Dispatcher().pumpUntil([] { return false; }, 2);
    }
    return Done();
  }
  // A pixel of the host's surface.
  TAlphaColor Pixel(int32_t X, int32_t Y) const {
    cairo_surface_t* s = host->Surface();
    cairo_surface_flush(s);
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                        static_cast<size_t>(Y) * cairo_image_surface_get_stride(s));
    return UnpremultiplyColor(row[X]);
  }

  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(100000);
  std::unique_ptr<ui::THeadlessHost> host;
};

}  // namespace orvane::test
