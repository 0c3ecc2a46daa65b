// A map control on a headless host with a hand-driven clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_observer.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"

namespace orvane::test {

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

  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(100000);
  std::unique_ptr<ui::THeadlessHost> host;
};

}  // namespace orvane::test
