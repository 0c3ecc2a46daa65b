// The vector-tile painter: (a) one dense 512-pixel tile (about 5,000 features: polygons, lines
// and points of the style fixture's layers) painted with the style fixture, beside a bare Cairo
// pass that fills and strokes the same decoded geometry with fixed colours; (b) DrawVMTLabels
// placing and drawing 1,000 collected labels.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/lwStreams.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwVectorStyles.h"
#include "tiles/vector_tile.h"

using namespace orvane;

namespace {

// Builds vector tiles in memory, encodes them to bytes and loads those through TDecodedTile, so
// that the timed loops work on ordinary decoded tiles. Two benchmarks share one dense tile, made
// on first use and kept for the life of the process: one paints it through a styled canvas, the
// other hands its geometry to Cairo directly. The third gathers labels on a canvas once, then
// times only their placing and drawing.
const std::string kData = ORVANE_TEST_DATA;

// Zigzag coding for coordinate steps: small numbers of either sign become small unsigned ones, so
// 3 gives 6 and -3 gives 5.
uint32_t zz(int v) { return static_cast<uint32_t>((v << 1) ^ (v >> 31)); }

struct TLayerBuilder {
  TLayer Layer;
  explicit TLayerBuilder(const std::string& Name) {
    Layer.name = Name;
    Layer.extent = 4096;
  }
  uint32_t key(const std::string& K) {
    // A key already in the table keeps its index, so the 600 poi features share two entries, class
    // and rank.
    for (size_t i = 0; i < Layer.keys.size(); ++i)
      if (Layer.keys[i] == K) return static_cast<uint32_t>(i);
    Layer.keys.push_back(K);
    return static_cast<uint32_t>(Layer.keys.size() - 1);
  }
  // Unlike key, this appends without looking for an equal value: the 300 lakes leave 300 equal
  // entries in the water layer.
  uint32_t value(const std::string& V) {
    TValue v;
    v.setString_value(V);
    Layer.values.push_back(v);
    return static_cast<uint32_t>(Layer.values.size() - 1);
  }
  // Points in extent units; kind 1 point, 2 line, 3 polygon ring.
  void add(TGeomType Type, const std::vector<std::pair<std::string, std::string>>& Props,
           const std::vector<std::pair<int, int>>& Pts) {
    TFeature f;
    f.type = Type;
    std::vector<uint32_t> tags;
    for (const auto& [k, v] : Props) {
      // Tags are paired by position alone, so the key index must come first and its value index
      // right after it.
      tags.push_back(key(k));
      tags.push_back(value(v));
    }
    f.tags = tags;
    std::vector<uint32_t> g;
    // The cursor starts at 0,0 for each feature, and each point is stored as the step from the one
    // before. box(10, 20, 5) as a polygon gives 9, 20, 40, 26, 10, 0, 0, 10, 9, 0, 15.
    int cx = 0, cy = 0;
    g.push_back(9);
    g.push_back(zz(Pts[0].first - cx));
    g.push_back(zz(Pts[0].second - cy));
    cx = Pts[0].first;
    cy = Pts[0].second;
    if (Pts.size() > 1) {
      // One LineTo covers all the remaining points: a box has three left, so 3 << 3 | 2 = 26.
      g.push_back(static_cast<uint32_t>(((Pts.size() - 1) << 3) | 2));
      for (size_t i = 1; i < Pts.size(); ++i) {
        g.push_back(zz(Pts[i].first - cx));
        g.push_back(zz(Pts[i].second - cy));
        cx = Pts[i].first;
        cy = Pts[i].second;
      }
    }
    // ClosePath takes no coordinates and joins the last point to the first, so a ring is passed in
    // without repeating its first point.
    if (Type == VMT_POLYGON) g.push_back(15);
    f.geometry = g;
    Layer.features.push_back(std::move(f));
  }
};

std::unique_ptr<TDecodedTile> Decode(TTile& Tile) {
  const std::string bytes = Tile.SaveToString();
  auto decoded = std::make_unique<TDecodedTile>();
  decoded->LoadFromBuffer(bytes.data(), bytes.size(), 512);
  return decoded;
}

// About 5,000 features over the whole tile.
const std::unique_ptr<TDecodedTile>& DenseTile() {
  // Only the pointer is const. The tile behind it can be changed, and the bare Cairo benchmark
  // does transform its coordinates.
  static const std::unique_ptr<TDecodedTile> tile = [] {
    TLayerBuilder water("water"), landuse("landuse"), roads("transportation"), buildings("building"), poi("poi");
    uint32_t seed = 12345;
    auto rnd = [&](int n) {
      // The low bits of this kind of generator repeat after short cycles, so the lowest eight are
      // dropped before the modulo. The result lies in 0 to n - 1.
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    auto box = [&](int x, int y, int s) {
      return std::vector<std::pair<int, int>>{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
    };
    for (int i = 0; i < 300; ++i) water.add(VMT_POLYGON, {{"class", "lake"}}, box(rnd(3900), rnd(3900), 60 + rnd(140)));
    for (int i = 0; i < 600; ++i)
      landuse.add(VMT_POLYGON, {{"class", i % 2 ? "wood" : "forest"}}, box(rnd(3900), rnd(3900), 40 + rnd(160)));
    // Each road has eight points, each at most 200 units from the last in x and in y. The walk is
    // not clamped, so a road can run past the tile's edge.
    for (int i = 0; i < 1500; ++i) {
      std::vector<std::pair<int, int>> line;
      int x = rnd(4096), y = rnd(4096);
      for (int k = 0; k < 8; ++k) {
        line.push_back({x, y});
        x += rnd(400) - 200;
        y += rnd(400) - 200;
      }
      roads.add(VMT_LINESTRING, {{"class", i % 3 ? "primary" : "path"}}, line);
    }
    for (int i = 0; i < 2000; ++i) buildings.add(VMT_POLYGON, {}, box(rnd(4000), rnd(4000), 20 + rnd(60)));
    for (int i = 0; i < 600; ++i)
      poi.add(VMT_POINT, {{"class", "park"}, {"rank", std::to_string(rnd(4))}}, {{rnd(4096), rnd(4096)}});
    TTile t;
    for (TLayerBuilder* b : {&water, &landuse, &roads, &buildings, &poi}) t.layers.push_back(std::move(b->Layer));
    return Decode(t);
  }();
  return tile;
}

std::unique_ptr<TLWCanvas> StyledCanvas(int W, int H) {
  auto canvas = std::make_unique<TLWCanvas>(1.0);
  canvas->setSize(W, H);
  canvas->VectorStyles().LoadFromFile(kData + "/vector-style/style.json");
  canvas->VectorStyles().Sprite().LoadFromFile(kData + "/vector-style/sprite.png", kData + "/vector-style/sprite.json");
  canvas->RectView = {0, 0, W, H};
  return canvas;
}

void BM_PaintDenseVectorTile(benchmark::State& state) {
  auto canvas = StyledCanvas(512, 512);
  TDecodedTile& tile = *DenseTile();
  for (auto _ : state) {
    canvas->BeginVMt();
    canvas->DrawVMT(0, 0, 14, 1, tile, true);
    benchmark::DoNotOptimize(canvas->Bitmap()->GetPixel(256, 256));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaintDenseVectorTile)->Unit(benchmark::kMillisecond);

// Takes 0xAARRGGBB, alpha included, and scales each byte to Cairo's 0 to 1: 0xFFF8F4F0 becomes
// about 0.97, 0.96, 0.94 with alpha 1.
void setRgb(cairo_t* cr, uint32_t c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                        (c >> 24) / 255.0);
}

// The same geometry with fixed colours: polygons filled (and the water outlined), lines stroked
// 2 pixels wide, points as circles of radius 4.
void BM_BareCairoDenseTile(benchmark::State& state) {
  TBitmap bitmap(512, 512);
  TDecodedTile& tile = *DenseTile();
  // Done once before the timed loop, so the bare figure holds Cairo's work without the cost of
  // placing the coordinates.
  tile.Transform(0, 0, 1);
  for (const auto& layer : tile.Layers())
    for (TDecodedFeature& f : layer->Features()) f.Transform(0, 0, 1);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(bitmap.Surface());
    setRgb(cr, 0xFFF8F4F0);
    cairo_paint(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_line_width(cr, 2);
    for (const auto& layer : tile.Layers()) {
      for (TDecodedFeature& f : layer->Features()) {
        const TGeomType type = f.featuresList()->type;
        if (type == VMT_POINT) {
          for (TArrayPoint part : f.Points()) {
            cairo_new_path(cr);
            cairo_arc(cr, part[0].X, part[0].Y, 4, 0, 2 * M_PI);
            setRgb(cr, 0xFFCC3333);
            cairo_fill(cr);
          }
          continue;
        }
        // All the rings of a feature go into one path and are filled together; filled one by one,
        // the even-odd rule could not cut holes.
        cairo_new_path(cr);
        for (const auto& path : f.PathDatas()) {
          if (!path || path->Points.empty()) continue;
          cairo_move_to(cr, path->Points[0].X, path->Points[0].Y);
          for (size_t i = 1; i < path->Points.size(); ++i) cairo_line_to(cr, path->Points[i].X, path->Points[i].Y);
          if (type == VMT_POLYGON) cairo_close_path(cr);
        }
        if (type == VMT_POLYGON) {
          setRgb(cr, 0xFF66AA44);
          // The preserving fill keeps the path for the outline; cairo_fill would clear it and
          // leave the stroke nothing to draw. Every polygon is outlined, whatever its layer.
          cairo_fill_preserve(cr);
          setRgb(cr, 0xFF6090C0);
          cairo_set_line_width(cr, 1);
          cairo_stroke(cr);
          cairo_set_line_width(cr, 2);
        } else {
          setRgb(cr, 0xFFFF9900);
          cairo_stroke(cr);
        }
      }
    }
    cairo_destroy(cr);
    // Cairo may hold drawing back, so it is flushed before the pixel is read from the bitmap.
    cairo_surface_flush(bitmap.Surface());
    benchmark::DoNotOptimize(bitmap.GetPixel(256, 256));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCairoDenseTile)->Unit(benchmark::kMillisecond);

// 1,000 labels collected from the points of a 2048-pixel view, then placed and drawn.
void BM_DrawVMTLabels1000(benchmark::State& state) {
  auto canvas = StyledCanvas(2048, 2048);
  canvas->VectorStyles().setJSOnStyle(R"({"layers": [{"id": "p", "type": "symbol", "source-layer": "place",
    "layout": {"text-field": "{name}", "text-size": 14, "symbol-sort-key": ["get", "rank"]},
    "paint": {"text-color": "#333333", "text-halo-color": "#ffffff", "text-halo-width": 1}}]})");
  std::vector<std::unique_ptr<TDecodedTile>> tiles;
  uint32_t seed = 7;
  auto rnd = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
  };
  canvas->BeginVMt();
  for (int t = 0; t < 16; ++t) {
    TLayerBuilder place("place");
    // 63 points in each of 16 tiles make 1,008 labels. Since i stays below 100, the names are
    // distinct: point 5 of tile 3 is Place 305.
    for (int i = 0; i < 63; ++i)
      place.add(VMT_POINT, {{"name", "Place " + std::to_string(t * 100 + i)}, {"rank", std::to_string(rnd(10))}},
                {{rnd(4000) + 40, rnd(4000) + 40}});
    TTile tt;
    tt.layers.push_back(std::move(place.Layer));
    // The tiles are kept until the benchmark ends, so anything the collected labels refer to in
    // them outlives the drawing loop.
    tiles.push_back(Decode(tt));
    canvas->DrawVMT((t % 4) * 512, (t / 4) * 512, 14, 1, *tiles.back(), false);
  }
  for (auto _ : state) {
    canvas->DrawVMTLabels();
    benchmark::DoNotOptimize(canvas->DrawVectorTextList().size());
  }
  state.counters["collected"] = static_cast<double>(canvas->VectorTextList().size());
  state.counters["placed"] = static_cast<double>(canvas->DrawVectorTextList().size());
}
BENCHMARK(BM_DrawVMTLabels1000)->Unit(benchmark::kMillisecond);

}  // namespace
