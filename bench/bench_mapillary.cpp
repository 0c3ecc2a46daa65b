// Street-level imagery coverage: 100 coverage tiles of zoom 14 (seeded generator in the form the
// service publishes: a "sequence" layer of lines and an "image" layer of points with captured_at
// in milliseconds, compass_angle, id, is_pano, organization_id and sequence_id; from 20 to 3000
// images a tile, images of a sequence in random order, extents 4096 and 8192) read and stored
// by the client (TMapillary::DecodeTile into a tile of a TMapillaryTiles store: positions, tags,
// sequences sorted by time) in a random order, beside the bare vector tile decoder on the same
// bytes: TDecodedTile (the message and every geometry decoded) and TTile (the message alone).
// Each pass starts from an empty store. Counters: tiles and images per second. Goal: decoding
// and storing within 1.5x of the decoded-tile pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "layers/ulwMapillary.h"
#include "tiles/vector_tile.h"

using namespace orvane;

namespace {

constexpr int32_t kX0 = 8290, kY0 = 5630;

uint32_t zz(int32_t N) { return (static_cast<uint32_t>(N) << 1) ^ static_cast<uint32_t>(N >> 31); }

struct TTiles {
  std::vector<std::string> Bytes;
  std::vector<std::pair<int32_t, int32_t>> XY;
  std::vector<size_t> Order;  // a random order of the tiles
  int64_t Images = 0;
};

const TTiles& Tiles() {
  static const TTiles tiles = [] {
    TTiles t;
    std::mt19937 rng(20240612);
    for (int32_t n = 0; n < 100; ++n) {
      const uint32_t extent = n % 3 == 0 ? 8192 : 4096;
      const int32_t images = 20 + static_cast<int32_t>(rng() % 2980);
      TTile tile;
      TLayer seqLayer, imgLayer;
      seqLayer.name = "sequence";
      imgLayer.name = "image";
      seqLayer.extent = imgLayer.extent = extent;
      seqLayer.version = imgLayer.version = 2;
      imgLayer.keys = {"captured_at", "compass_angle", "id", "is_pano", "organization_id", "sequence_id"};
      seqLayer.keys = {"captured_at", "id", "image_id", "is_pano", "organization_id"};
      auto value = [](auto Set) {
        TValue v;
        Set(v);
        return v;
      };
      int32_t made = 0, seq = 0;
      while (made < images) {
        const int32_t len = std::min(images - made, 5 + static_cast<int32_t>(rng() % 120));
        // A sequence id as the service writes them: 22 letters and digits.
        std::string sid(22, 'a');
        for (char& ch : sid) ch = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[rng() % 62];
        ++seq;
        const int64_t start = 1500000000000 + static_cast<int64_t>(rng() % 250000000) * 1000;
        int32_t x = static_cast<int32_t>(rng() % extent), y = static_cast<int32_t>(rng() % extent);
        std::vector<uint32_t> line{(1u << 3) | 1u, zz(x), zz(y), (static_cast<uint32_t>(len - 1) << 3) | 2u};
        const uint32_t sidIndex = static_cast<uint32_t>(imgLayer.values.size());
        imgLayer.values.push_back(value([&](TValue& v) { v.setString_value(sid); }));
        for (int32_t k = 0; k < len; ++k) {
          const int32_t dx = static_cast<int32_t>(rng() % 41) - 20, dy = static_cast<int32_t>(rng() % 41) - 20;
          if (k > 0) {
            line.push_back(zz(dx));
            line.push_back(zz(dy));
            x += dx;
            y += dy;
          }
          const uint32_t base = static_cast<uint32_t>(imgLayer.values.size());
          imgLayer.values.push_back(value([&](TValue& v) { v.setUint_value(static_cast<uint64_t>(start + (rng() % 600000))); }));
          imgLayer.values.push_back(value([&](TValue& v) { v.setDouble_value((rng() % 36000) / 100.0); }));
          imgLayer.values.push_back(value([&](TValue& v) { v.setUint_value(100000000000000 + rng() % 900000000000000); }));
          imgLayer.values.push_back(value([&](TValue& v) { v.setBool_value(rng() % 20 == 0); }));
          imgLayer.values.push_back(value([&](TValue& v) { v.setUint_value(1805883732926354); }));
          TFeature f;
          f.id = static_cast<uint64_t>(made + 1);
          f.type = VMT_POINT;
          f.tags = TUInt32List({0, base, 1, base + 1, 2, base + 2, 3, base + 3, 4, base + 4, 5, sidIndex});
          f.geometry = TUInt32List({(1u << 3) | 1u, zz(x), zz(y)});
          imgLayer.features.push_back(std::move(f));
          ++made;
        }
        TFeature s;
        s.type = VMT_LINESTRING;
        s.id = static_cast<uint64_t>(seq);
        if (len < 2) line.resize(3);
        s.geometry = TUInt32List(line);
        seqLayer.features.push_back(std::move(s));
      }
      // The images of a tile come in no particular order.
      std::shuffle(imgLayer.features.begin(), imgLayer.features.end(), rng);
      tile.layers.push_back(std::move(seqLayer));
      tile.layers.push_back(std::move(imgLayer));
      t.Bytes.push_back(tile.SaveToString());
      t.XY.emplace_back(kX0 + n % 10, kY0 + n / 10);
      t.Images += images;
    }
    for (size_t i = 0; i < t.Bytes.size(); ++i) t.Order.push_back(i);
    std::shuffle(t.Order.begin(), t.Order.end(), rng);
    return t;
  }();
  return tiles;
}

void Count(benchmark::State& State) {
  const TTiles& t = Tiles();
  State.counters["tiles/s"] = benchmark::Counter(static_cast<double>(State.iterations()) * 100, benchmark::Counter::kIsRate);
  State.counters["images/s"] =
      benchmark::Counter(static_cast<double>(State.iterations()) * static_cast<double>(t.Images), benchmark::Counter::kIsRate);
}

// The client's pass: every tile decoded into a new tile of a fresh store.
void BM_CoverageDecodeAndStore(benchmark::State& State) {
  const TTiles& t = Tiles();
  TMapillary client;
  for (auto _ : State) {
    TMapillaryTiles store;
    for (size_t i : t.Order) {
      auto tile = std::make_unique<TMapillaryTile>(t.XY[i].first, t.XY[i].second);
      std::string error;
      if (!client.DecodeTile(t.XY[i].first, t.XY[i].second, t.Bytes[i], "", *tile, error)) State.SkipWithError(error.c_str());
      store.add(std::to_string(t.XY[i].first) + "-" + std::to_string(t.XY[i].second), std::move(tile));
    }
    benchmark::DoNotOptimize(store.Count());
  }
  Count(State);
}

// The bare decoder: the message and every geometry of every layer.
void BM_BareDecodedTile(benchmark::State& State) {
  const TTiles& t = Tiles();
  for (auto _ : State) {
    for (size_t i : t.Order) {
      TDecodedTile tile;
      tile.LoadFromBuffer(t.Bytes[i].data(), t.Bytes[i].size(), 4096);
      benchmark::DoNotOptimize(tile.Layers().size());
    }
  }
  Count(State);
}

// The message alone.
void BM_BareMessage(benchmark::State& State) {
  const TTiles& t = Tiles();
  for (auto _ : State) {
    for (size_t i : t.Order) {
      TTile tile;
      tile.LoadFromBuffer(t.Bytes[i].data(), t.Bytes[i].size());
      benchmark::DoNotOptimize(tile.layers.size());
    }
  }
  Count(State);
}

}  // namespace

BENCHMARK(BM_CoverageDecodeAndStore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareDecodedTile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareMessage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
