// A full-HD frame of the map with its companions shown beside the same frame without them, when
// nothing changes on the map (its picture is kept: the frame copies it and paints the companions
// over it) and when the map renders anew.
//
// BM_FullHdFrameWithCompanions paints, in every iteration, the frame without companions and the
// frame with those of the mask shown, in an order drawn at random each time, and reports the
// mean of each ("without_ms", "with_ms") and their difference ("added_ms"; the goal is under
// 1.5 ms when nothing changes). The first frame with the companions, right after they were made
// (their texts laid out for the first time), is "first_ms". Arguments: the mask of companions
// (bit i: kCompanions[i]), and 0 when nothing changes, 1 when the map renders before each frame.
// The companions are those of an application: the zoom bar, a legend of nine rows of every
// sample kind, with title, footer and check boxes, and the mini map (its own map drawn from the
// same cached tiles, with the view polygon; when nothing changes its picture is kept, and
// "mini_renders" counts its renders per frame). A further companion is one more row of
// kCompanions (its mask bit follows) and one more mask in the registration below.
// Run with --benchmark_repetitions=9 and read the medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bench_map.h"
#include "companions/ulwLegendComponent.h"
#include "companions/ulwNativeMiniMap.h"
#include "companions/ulwZoomBarComponent.h"
#include "control/ulwMapComponents.h"
#include "control/ulwOrvaneControl.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"

using namespace orvane;

namespace {

constexpr int kW = 1920, kH = 1080;

// A companion on the map: Keep holds it, SetVisible shows or hides it.
struct TShown {
  std::shared_ptr<void> Keep;
  std::function<void(bool)> SetVisible;
};

struct TCompanion {
  const char* Name;
  std::function<TShown(TOrvaneControl&, ui::THeadlessHost&)> Show;
};

TShown AsShown(std::unique_ptr<TLWCustomTool> Tool) {
  TLWCustomTool* raw = Tool.get();
  return {std::shared_ptr<TLWCustomTool>(std::move(Tool)), [raw](bool On) { raw->setVisible(On); }};
}

TShown ShowZoomBar(TOrvaneControl& Map, ui::THeadlessHost&) { return AsShown(std::make_unique<TZoomBarComponent>(&Map)); }

TShown ShowLegend(TOrvaneControl& Map, ui::THeadlessHost&) {
  auto tool = std::make_unique<TLegendComponent>(&Map);
  TPanelLegend& legend = *tool->Legend();
  legend.setTitle("Map key");
  legend.setFooter("Survey of 2024");
  legend.setItemCheckBox(true);
  tool->setXYRadius(6);
  TBitmap picture(16, 16);
  picture.Clear(0xFF2E7D32);
  legend.Add("Buildings", 0xFF8D6E63, vsFillRect);
  legend.Add("Parcels", 0xFF5D4037, vsFrame);
  legend.Add("Motorways", 0xFFE53935, vsSolidLine);
  legend.Add("Footpaths", 0xFF6D4C41, vsDotLine);
  legend.Add("Ferries", 0xFF1E88E5, vsDashLine);
  legend.Add("Borders", 0xFF7B1FA2, vsDashDotLine);
  legend.Add("Parks", &picture);
  legend.Add("Water", 0xFF90CAF9, vsFillRect);
  legend.Add("Railways", 0xFF424242, vsSolidLine);
  tool->setHeight(300);
  tool->setWidth(180);
  return AsShown(std::move(tool));
}

// The mini map, its own map's tiles all drawn.
TLWNativeMiniMap* gMiniMap = nullptr;
TShown ShowMiniMap(TOrvaneControl& Map, ui::THeadlessHost& Host) {
  auto mini = std::make_shared<TLWNativeMiniMap>(&Map);
  TOrvaneControl& own = *mini->MiniMap();
  for (int i = 0; i < 200 && (own.RequestTiles() == 0 || own.RequestTiles() != own.DrawTiles()); ++i) {
    own.Invalidate();
    Host.PaintNow();
    Dispatcher().pumpUntil([] { return false; }, 5);
  }
  own.Invalidate();
  Host.PaintNow();
  gMiniMap = mini.get();
  TLWNativeMiniMap* raw = mini.get();
  return {std::move(mini), [raw](bool On) { raw->setVisible(On); }};
}

const std::vector<TCompanion> kCompanions{
    {"zoom bar", ShowZoomBar}, {"legend", ShowLegend}, {"mini map", ShowMiniMap}};

// A base map of plain tiles in a few colours, every tile in the memory cache.
void UseCachedTiles(TOrvaneControl& Map, ui::THeadlessHost& Host) {
  bench::UsePlainTiles(Map);
  Map.setCenter(45.5, 5.5);
  Map.SetZoom(7);
  for (int i = 0; i < 200 && Map.RequestTiles() != Map.DrawTiles(); ++i) {
    Map.Invalidate();
    Host.PaintNow();
    Dispatcher().pumpUntil([] { return false; }, 5);
  }
  Map.Invalidate();
  Host.PaintNow();
}

void BM_FullHdFrameWithCompanions(benchmark::State& state) {
  std::unique_ptr<ui::THeadlessHost> host;
  TOrvaneControl* map = bench::NewHeadlessMap(host, kW, kH);
  UseCachedTiles(*map, *host);
  const auto mask = static_cast<uint32_t>(state.range(0));
  const bool renders = state.range(1) != 0;

  gMiniMap = nullptr;
  std::vector<TShown> shown;
  for (size_t i = 0; i < kCompanions.size(); ++i)
    if ((mask & (1u << i)) != 0) shown.push_back(kCompanions[i].Show(*map, *host));
  const auto showAll = [&](bool On) {
    for (const TShown& c : shown) c.SetVisible(On);
  };
  using Clock = std::chrono::steady_clock;
  const auto frame = [&] {
    if (renders) map->Invalidate();
    const Clock::time_point t0 = Clock::now();
    host->PaintNow();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  const double first = frame();

  std::mt19937 random(7);
  double with = 0, without = 0;
  const uint64_t rendered = map->RenderCount();
  const uint64_t miniRendered = gMiniMap != nullptr ? gMiniMap->MiniMap()->RenderCount() : 0;
  for (auto _ : state) {
    const bool withFirst = (random() & 1u) != 0;
    for (int pass = 0; pass < 2; ++pass) {
      const bool on = (pass == 0) == withFirst;
      showAll(on);
      (on ? with : without) += frame();
    }
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["first_ms"] = first;
  state.counters["with_ms"] = with / n;
  state.counters["without_ms"] = without / n;
  state.counters["added_ms"] = (with - without) / n;
  // Renders of the map per frame: 0 when nothing changes, 1 when it renders anew.
  state.counters["renders"] = static_cast<double>(map->RenderCount() - rendered) / (2 * n);
  if (gMiniMap != nullptr)
    state.counters["mini_renders"] = static_cast<double>(gMiniMap->MiniMap()->RenderCount() - miniRendered) / n;
  shown.clear();
  delete map;
  host.reset();
  Dispatcher().reset();
}

}  // namespace

// Each companion alone, the zoom bar with the legend, then all three; nothing changes, then the map
// renders.
BENCHMARK(BM_FullHdFrameWithCompanions)
    ->ArgsProduct({{1, 2, 3, 4, 7}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
