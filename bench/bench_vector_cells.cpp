// The vector tiles of one repaint of the bundled world map (the renderer's map), painted one
// after the other on the calling thread against painting them together on up to four threads,
// at zooms 1 (four tiles, the renderer's 512x256 and 1024x512 pictures) and 2 (sixteen tiles):
// wall time, the tiles decoded once beforehand, their labels placed and drawn in both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/lwStreams.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwVectorStyles.h"
#include "tiles/ulwMapZip.h"
#include "tiles/vector_tile.h"

using namespace orvane;

namespace {

const std::string kWorld = std::string(ORVANE_TEST_DATA) + "/../../apps/orvane-render/world";

struct TWorldView {
  std::unique_ptr<TLWCanvas> Canvas;
  std::vector<std::unique_ptr<TDecodedTile>> Tiles;
  int Side = 0;
};

// The view of the whole world at zoom Z (2^Z x 2^Z tiles of 512 pixels); nullptr without the
// archive.
std::unique_ptr<TWorldView> WorldView(int Z) {
  if (!std::filesystem::exists(kWorld + "/world.zip")) return nullptr;
  auto view = std::make_unique<TWorldView>();
  TLWMapZip zip(kWorld + "/world.zip", "");
  view->Side = 1 << Z;
  for (int x = view->Side - 1; x >= 0; --x)
    for (int y = view->Side - 1; y >= 0; --y) {
      TMemoryStream stream;
      zip.ReadStream("world/" + std::to_string(Z) + "/" + std::to_string(x) + "/" + std::to_string(y), stream);
      auto tile = std::make_unique<TDecodedTile>();
      tile->LoadFromStream(stream, 512);
      view->Tiles.push_back(std::move(tile));
    }
  view->Canvas = std::make_unique<TLWCanvas>(1.0);
  view->Canvas->setSize(512 * view->Side, 512 * view->Side);
  if (!view->Canvas->VectorStyles().LoadFromFile(kWorld + "/style.json")) return nullptr;
  view->Canvas->RectView = {0, 0, 512 * view->Side, 512 * view->Side};
  return view;
}

void PaintWorld(benchmark::State& state, int32_t Threads) {
  const auto view = WorldView(static_cast<int>(state.range(0)));
  if (!view) {
    state.SkipWithError("the world archive beside the renderer is missing");
    return;
  }
  TLWCanvas& canvas = *view->Canvas;
  canvas.VMTCellThreads = Threads;
  for (auto _ : state) {
    canvas.BeginVMt();
    canvas.BeginVMTCells();
    size_t i = 0;
    for (int x = view->Side - 1; x >= 0; --x)
      for (int y = view->Side - 1; y >= 0; --y)
        canvas.DrawVMT(x * 512, y * 512, state.range(0), 1, *view->Tiles[i++], true);
    canvas.EndVMTCells();
    canvas.DrawVMTIcons();
    canvas.DrawVMTLabels();
    benchmark::DoNotOptimize(canvas.VectorTextList().size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(view->Tiles.size()));
}

void BM_WorldTilesOneAfterTheOther(benchmark::State& state) { PaintWorld(state, 1); }
BENCHMARK(BM_WorldTilesOneAfterTheOther)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorldTilesOnThreads(benchmark::State& state) { PaintWorld(state, 0); }
BENCHMARK(BM_WorldTilesOnThreads)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
