// Decoding a street-map sized vector tile, beside a bare protozero walk over the same bytes that
// visits every layer, feature, tag and geometry integer without building anything (the
// baseline). The headline row, BM_VectorTileDecode, decodes into a new tile object each time,
// as the download pools do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <protozero/pbf_reader.hpp>
#include <protozero/pbf_writer.hpp>

#include "platform/lwStreams.h"
#include "tiles/vector_tile.h"

namespace {

// Deterministic pseudo-random numbers (a 64-bit LCG).
class Rng {
public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint32_t next() {
    // Unsigned arithmetic wraps at 2^64, which is the generator's modulus. The top 31 bits are
    // returned, because the low ones repeat soonest.
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s_ >> 33);
  }
  // Both ends are included, so range(0, 3) gives four values. hi must not be below lo: hi = lo - 1
  // would make the modulo a division by zero.
  int32_t range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1)); }

private:
  uint64_t s_;
};

// Zigzag: 1 becomes 2 and -1 becomes 1, so steps from -64 to 63 fit in a one-byte varint.
uint32_t zz(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }
// The command id takes the low three bits and the repeat count the rest: cmd(2, 3) is 26, a LineTo
// with three coordinate pairs.
uint32_t cmd(uint32_t id, uint32_t count) { return (count << 3) | id; }

// One row describes one layer. The type is written out as the features' geometry type, and it also
// chooses the geometry branch and the layer's key names. Line and polygon rows need minVertices of
// at least 2, as a single vertex would give a LineTo with a count of zero.
struct LayerPlan {
  const char* name;
  uint8_t type;      // 1 point, 2 line, 3 polygon
  int features;
  int minVertices;
  int maxVertices;
  int maxStep;       // largest coordinate step between vertices
  int tagPairs;
};

// About the mix of a city tile at zoom 14: many buildings, roads and points of interest.
const LayerPlan kPlan[] = {
    {"water", 3, 40, 20, 200, 40, 2},          {"waterway", 2, 60, 10, 80, 30, 3},
    {"landcover", 3, 120, 10, 120, 40, 3},     {"landuse", 3, 250, 6, 60, 40, 3},
    {"park", 3, 60, 8, 80, 30, 3},             {"boundary", 2, 20, 20, 150, 60, 4},
    {"aeroway", 3, 10, 5, 30, 50, 2},          {"transportation", 2, 1800, 2, 40, 25, 5},
    {"transportation_name", 2, 600, 2, 30, 25, 4}, {"building", 3, 3500, 4, 12, 12, 3},
    {"housenumber", 1, 1200, 1, 1, 0, 1},      {"poi", 1, 700, 1, 1, 0, 6},
    {"place", 1, 40, 1, 1, 0, 5},              {"water_name", 1, 20, 1, 1, 0, 3},
    {"mountain_peak", 1, 10, 1, 1, 0, 4},
};

const char* const kKeys[] = {"class", "subclass", "name", "name_en", "name_de", "rank", "oneway",
                             "brunnel", "layer", "ramp", "render_height", "housenumber", "ele",
                             "admin_level", "intermittent"};
const char* const kWords[] = {"primary", "secondary", "tertiary", "minor", "service", "track",
                              "path", "residential", "commercial", "industrial", "grass", "wood",
                              "river", "stream", "canal", "bridge", "tunnel", "ford", "shop",
                              "restaurant", "cafe", "school", "park", "Main Street", "High Street",
                              "Station Road", "Church Lane", "Mill Road", "Bahnhofstrasse",
                              "Rue de la Paix"};

// Encodes from the inside out, each nested message into its own string first, because it is stored
// behind its length. The fixed seed and order of draws give the same bytes on each call, so one
// draw added or removed changes everything after it. The plan yields 15 layers and 8,430 features.
std::string BuildTile() {
  Rng rng(20240611);
  std::string tile;
  protozero::pbf_writer tw(tile);
  for (const LayerPlan& plan : kPlan) {
    std::string layer;
    protozero::pbf_writer lw(layer);
    lw.add_uint32(15, 2);
    lw.add_string(1, plan.name);
    const int keyCount = 8;
    const int valueCount = 120;
    for (int f = 0; f < plan.features; ++f) {
      std::string feature;
      protozero::pbf_writer fw(feature);
      // The product is taken in 64 bits and can reach 44 bits, so the ids make varints of up to
      // seven bytes.
      fw.add_uint64(1, static_cast<uint64_t>(rng.next()) * 7919u);
      std::vector<uint32_t> tags;
      for (int t = 0; t < plan.tagPairs; ++t) {
        // Neighbouring pairs can land on the same key: t = 0 with a draw of 1 and t = 1 with a
        // draw of 0 both give index 1.
        tags.push_back(static_cast<uint32_t>((t + rng.range(0, 1)) % keyCount));
        // Values are shared: a few common ones take most features.
        const uint32_t common = static_cast<uint32_t>(rng.range(0, 9));
        // One draw in four ranges over all 120 values; the others stay among the first ten.
        tags.push_back(rng.range(0, 3) == 0 ? static_cast<uint32_t>(rng.range(0, valueCount - 1)) : common);
      }
      fw.add_packed_uint32(2, tags.begin(), tags.end());
      fw.add_enum(3, plan.type);
      std::vector<uint32_t> g;
      int32_t x = rng.range(0, 4096), y = rng.range(0, 4096);
      if (plan.type == 1) {
        g = {cmd(1, 1), zz(x), zz(y)};
      } else {
        // About one polygon in ten gets a second ring. Lines make no draw here, since && stops
        // before it.
        const int rings = plan.type == 3 && rng.range(0, 9) == 0 ? 2 : 1;
        // The cursor carries over between rings, as ClosePath does not move it. The second MoveTo
        // is therefore a step from the last vertex, at most 20 units in x and in y.
        int32_t cx = 0, cy = 0;
        for (int r = 0; r < rings; ++r) {
          const int n = rng.range(plan.minVertices, plan.maxVertices);
          g.push_back(cmd(1, 1));
          g.push_back(zz(x - cx));
          g.push_back(zz(y - cy));
          cx = x;
          cy = y;
          g.push_back(cmd(2, static_cast<uint32_t>(n - 1)));
          for (int v = 1; v < n; ++v) {
            const int32_t dx = rng.range(-plan.maxStep, plan.maxStep);
            const int32_t dy = rng.range(-plan.maxStep, plan.maxStep);
            g.push_back(zz(dx));
            g.push_back(zz(dy));
            cx += dx;
            cy += dy;
          }
          if (plan.type == 3) g.push_back(cmd(7, 1));
          x = cx + rng.range(-20, 20);
          y = cy + rng.range(-20, 20);
        }
      }
      fw.add_packed_uint32(4, g.begin(), g.end());
      lw.add_message(2, feature);
    }
    // Keys and values follow the features that index them, so a reader cannot resolve tags until
    // it has met these tables. Stepping by 3 through 15 names comes round after five: entries 5 to
    // 7 repeat the names of 0 to 2.
    for (int k = 0; k < keyCount; ++k) lw.add_string(3, kKeys[(k * 3 + plan.type) % std::size(kKeys)]);
    for (int v = 0; v < valueCount; ++v) {
      std::string value;
      protozero::pbf_writer vw(value);
      // Half the entries are strings, a quarter integers and a quarter doubles. Entry 4 is
      // "service 4", entry 5 is 15, entry 6 is 7.5 and entry 7 is "restaurant".
      switch (v % 4) {
        case 0: vw.add_string(1, std::string(kWords[v % std::size(kWords)]) + " " + std::to_string(v)); break;
        case 1: vw.add_int64(4, v * 3); break;
        case 2: vw.add_double(3, v * 1.25); break;
        default: vw.add_string(1, kWords[(v * 7) % std::size(kWords)]);
      }
      lw.add_message(4, value);
    }
    lw.add_uint32(5, 4096);
    tw.add_message(3, layer);
  }
  return tile;
}

const std::string& Tile() {
  // Built on the first call. The benchmarks fetch it before their loops, so the building is not
  // timed.
  static const std::string tile = BuildTile();
  return tile;
}

// Visits every layer, feature, tag and geometry integer (and the key and value bytes).
uint64_t BareWalk(const std::string& bytes) {
  uint64_t sum = 0;
  protozero::pbf_reader tile(bytes);
  while (tile.next(3)) {
    protozero::pbf_reader layer = tile.get_message();
    while (layer.next()) {
      switch (layer.tag()) {
        case 2: {
          protozero::pbf_reader feature = layer.get_message();
          while (feature.next()) {
            switch (feature.tag()) {
              case 1: sum += feature.get_uint64(); break;
              case 3: sum += static_cast<uint32_t>(feature.get_enum()); break;
              case 2:
              case 4:
                for (uint32_t v : feature.get_packed_uint32()) sum += v;
                break;
              // protozero needs each field read or skipped before next is called again, so unknown
              // fields must be skipped here.
              default: feature.skip();
            }
          }
          break;
        }
        case 1:
        // Only the length is added: the name and the keys are viewed in place, not copied.
        case 3: sum += layer.get_view().size(); break;
        case 4: {
          protozero::pbf_reader value = layer.get_message();
          while (value.next()) {
            // A value adds its field number, which tells its type, and its content is stepped
            // over.
            sum += value.tag();
            value.skip();
          }
          break;
        }
        case 5:
        case 15: sum += layer.get_uint32(); break;
        default: layer.skip();
      }
    }
  }
  return sum;
}

void BM_VectorTileBareWalk(benchmark::State& state) {
  const std::string& bytes = Tile();
  for (auto _ : state) benchmark::DoNotOptimize(BareWalk(bytes));
  // The rows all count the encoded size of the same tile, so their throughputs compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.counters["tile_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_VectorTileBareWalk);

void BM_VectorTileReadMessages(benchmark::State& state) {
  const std::string& bytes = Tile();
  orvane::TTile tile;
  for (auto _ : state) {
    // Fills plain TTile messages. The object lives across the iterations, so its construction and
    // last release stay outside the time.
    tile.LoadFromBuffer(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(tile.layers.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_VectorTileReadMessages);

// The download pools' path: the downloaded bytes in a memory stream, decoded into a new tile
// that is handed over. The pools never free it (the memory cache does, later, elsewhere), so
// freeing it here is left out of the time.
void BM_VectorTileDecode(benchmark::State& state) {
  const std::string& bytes = Tile();
  orvane::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  size_t layers = 0, features = 0;
  for (auto _ : state) {
    // Writing left the stream at its end and each load reads it onward, so it is rewound before
    // every decode.
    stream.setPosition(0);
    auto tile = std::make_unique<orvane::TDecodedTile>();
    tile->LoadFromStream(stream, 512);
    benchmark::DoNotOptimize(tile->Layers().data());
    // The tile has to be reset before ResumeTiming; left to the end of the loop body, its
    // destructor would run with the clock going.
    state.PauseTiming();
    layers = tile->Layers().size();
    // Started from zero for each tile, so the counter describes one tile and not the sum over the
    // run.
    features = 0;
    for (const auto& layer : tile->Layers()) features += layer->Features().size();
    tile.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.counters["layers"] = static_cast<double>(layers);
  state.counters["features"] = static_cast<double>(features);
}
BENCHMARK(BM_VectorTileDecode);

// The same with the tile freed inside the timed loop: the whole cost of a tile's life.
void BM_VectorTileDecodeAndFree(benchmark::State& state) {
  const std::string& bytes = Tile();
  orvane::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  for (auto _ : state) {
    stream.setPosition(0);
    // The pointer goes out of scope at the end of each pass with the clock running, which brings
    // the freeing into the time.
    auto tile = std::make_unique<orvane::TDecodedTile>();
    tile->LoadFromStream(stream, 512);
    benchmark::DoNotOptimize(tile->Layers().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_VectorTileDecodeAndFree);

// One tile object loaded again and again (each load first frees the former content).
void BM_VectorTileDecodeReused(benchmark::State& state) {
  const std::string& bytes = Tile();
  orvane::TDecodedTile tile;
  for (auto _ : state) {
    // Reads the bytes directly, without the memory stream used by the two rows above.
    tile.LoadFromBuffer(bytes.data(), bytes.size(), 512);
    benchmark::DoNotOptimize(tile.Layers().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_VectorTileDecodeReused);

}  // namespace
