// The R*-tree beside Boost.Geometry's R*-tree (16 entries per node, at least 6) on the same
// 100,000 rectangles: box queries per second (items_per_second), with and without a filter, and
// the time to insert all of them one by one. Boost's packed bulk load is listed as well; it is
// not a one-by-one insertion and the tree has no counterpart for it. FindByArea of the shape
// index is measured on 100,000 shapes over the same rectangles.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "core/ulwrstar_tree.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwRStarTree.h"

namespace {

using orvane::TMBR;
using orvane::TObject;
using orvane::TRtree;

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using BValue = std::pair<BBox, TObject*>;
using BTree = bgi::rtree<BValue, bgi::rstar<16, 6>>;

constexpr int kCount = 100000;

struct Item : TObject {
  explicit Item(int32_t i) : id(i) {}
  int32_t id;
};

BBox ToBoost(const TMBR& m) { return BBox(BPoint(m.Left.X, m.Left.Y), BPoint(m.Right.X, m.Right.Y)); }

// 100,000 rectangles over the geographic degrees: a fifth are points, the rest boxes
// from 10 m to a few degrees on a side; a tenth packed into one town. Fixed seed.
struct Data {
  std::vector<TMBR> boxes;
  std::vector<std::unique_ptr<Item>> items;
  std::vector<TMBR> queries;
  Data() {
    std::mt19937_64 rng(20240601);
    std::uniform_real_distribution<double> lng(-180, 180), lat(-90, 90), unit(0, 1);
    std::uniform_real_distribution<double> townLng(2.2, 2.5), townLat(48.8, 48.9);
    for (int32_t i = 0; i < kCount; ++i) {
      const bool town = i % 10 == 0;
      const double x = town ? townLng(rng) : lng(rng);
      const double y = town ? townLat(rng) : lat(rng);
      double w = 0, h = 0;
      if (i % 5 != 1) {
        w = std::pow(10.0, -4 + 4 * unit(rng));
        h = std::pow(10.0, -4 + 4 * unit(rng));
      }
      // Every box stays on the globe (a line of the shape index takes only valid positions).
      const double x0 = std::min(x, 180 - w), y0 = std::min(y, 90 - h);
      boxes.push_back(TMBR{{x0, y0}, {x0 + w, y0 + h}});
      items.push_back(std::make_unique<Item>(i));
    }
    // Map views from a town to a country: 0.02 to 5 degrees on a side; one in seven on the town.
    for (int32_t i = 0; i < 1024; ++i) {
      const double side = std::pow(10.0, -1.7 + 2.4 * unit(rng));
      const double x = i % 7 == 0 ? 2.35 : lng(rng);
      const double y = i % 7 == 0 ? 48.85 : lat(rng);
      queries.push_back(TMBR{{x - side / 2, y - side / 2}, {x + side / 2, y + side / 2}});
    }
  }
};

const Data& TheData() {
  static const Data d;
  return d;
}

void Fill(TRtree& tree, const Data& d) {
  for (size_t i = 0; i < d.boxes.size(); ++i) tree.insertObject(TRtree::toRObject(d.boxes[i], d.items[i].get()));
}

void Fill(BTree& tree, const Data& d) {
  for (size_t i = 0; i < d.boxes.size(); ++i) tree.insert(BValue(ToBoost(d.boxes[i]), d.items[i].get()));
}

// Keeps a third of the entries, the packed town's too (their ids are multiples of 10).
bool EveryThird(TObject* o) { return static_cast<Item*>(o)->id % 3 == 0; }

// 100,000 lines of one group, each from the south-west to the north-east corner of one of the
// rectangles (a point's line has two equal vertices), entered in a shape index: a line is
// entered with its bounds, which are the rectangle.
struct ShapeData {
  orvane::TLWWorldInfo world;
  orvane::TLWCanvas canvas{1.0};
  orvane::TLWShapesGroup manager{&canvas, nullptr, &world};
  orvane::TRStarTree index;
  ShapeData() {
    orvane::TLWShapeLineList* lines = manager.getShapes("bench")->Lines();
    for (const TMBR& b : TheData().boxes)
      index.AddShape(lines->AddLine(std::vector<double>{b.Left.Y, b.Left.X, b.Right.Y, b.Right.X}));
  }
};

// ---- Insertion of 100,000 rectangles -----------------------------------------------------------------

void BM_RTree_Insert100k(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    TRtree tree;
    Fill(tree, d);
    benchmark::DoNotOptimize(tree.Height());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_RTree_Insert100k)->Unit(benchmark::kMillisecond);

void BM_Boost_Insert100k(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    BTree tree;
    Fill(tree, d);
    benchmark::DoNotOptimize(tree.size());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Boost_Insert100k)->Unit(benchmark::kMillisecond);

void BM_Boost_PackedLoad100k(benchmark::State& state) {
  const Data& d = TheData();
  std::vector<BValue> values;
  for (size_t i = 0; i < d.boxes.size(); ++i) values.emplace_back(ToBoost(d.boxes[i]), d.items[i].get());
  for (auto _ : state) {
    BTree tree(values.begin(), values.end());
    benchmark::DoNotOptimize(tree.size());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Boost_PackedLoad100k)->Unit(benchmark::kMillisecond);

// ---- Box queries on 100,000 rectangles ---------------------------------------------------------------

void BM_RTree_Query(benchmark::State& state) {
  const Data& d = TheData();
  TRtree tree;
  Fill(tree, d);
  if (state.range(0) != 0) tree.setFilter([](TObject* o, bool& accept) { accept = EveryThird(o); });
  std::vector<TObject*> found;
  size_t k = 0, total = 0;
  for (auto _ : state) {
    tree.findObjectsInArea(d.queries[k++ % d.queries.size()], found);
    total += found.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["found_per_query"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RTree_Query)->ArgName("filtered")->Arg(0)->Arg(1);

void BM_Boost_Query(benchmark::State& state) {
  const Data& d = TheData();
  BTree tree;
  Fill(tree, d);
  const bool filtered = state.range(0) != 0;
  std::vector<BValue> found;
  size_t k = 0, total = 0;
  for (auto _ : state) {
    found.clear();
    const BBox q = ToBoost(d.queries[k++ % d.queries.size()]);
    if (filtered)
      tree.query(bgi::intersects(q) && bgi::satisfies([](const BValue& v) { return EveryThird(v.second); }),
                 std::back_inserter(found));
    else
      tree.query(bgi::intersects(q), std::back_inserter(found));
    total += found.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["found_per_query"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Boost_Query)->ArgName("filtered")->Arg(0)->Arg(1);

// FindByArea of the shape index over 100,000 shapes (the same rectangles and query boxes), into
// its own result list; compare with BM_RTree_Query/filtered:0 and BM_Boost_Query/filtered:0. (A
// filter's cost at this level is mostly what it reads of each shape.)
void BM_RStarTree_FindByArea(benchmark::State& state) {
  const Data& d = TheData();
  static ShapeData shapes;
  // The index must find, query by query, as many shapes as a walk over every rectangle finds
  // boxes that meet the query (touching edges count), and as the bare tree finds; and the
  // queries must find something.
  TRtree tree;
  Fill(tree, d);
  std::vector<TObject*> found;
  size_t expected = 0;
  for (const TMBR& q : d.queries) {
    found.clear();
    tree.findObjectsInArea(q, found);
    const auto meets = [&q](const TMBR& b) {
      return b.Left.X <= q.Right.X && q.Left.X <= b.Right.X && b.Left.Y <= q.Right.Y && q.Left.Y <= b.Right.Y;
    };
    const size_t walked = static_cast<size_t>(std::count_if(d.boxes.begin(), d.boxes.end(), meets));
    const int32_t n = shapes.index.FindByArea(q.Left.Y, q.Left.X, q.Right.Y, q.Right.X);
    if (static_cast<size_t>(n) != walked || found.size() != walked) {
      state.SkipWithError("the shape index or the bare tree finds another count than a walk over the boxes");
      return;
    }
    expected += walked;
  }
  if (expected == 0) {
    state.SkipWithError("the queries find no shape");
    return;
  }
  size_t k = 0, total = 0;
  for (auto _ : state) {
    const TMBR& q = d.queries[k++ % d.queries.size()];
    total += static_cast<size_t>(shapes.index.FindByArea(q.Left.Y, q.Left.X, q.Right.Y, q.Right.X));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["found_per_query"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RStarTree_FindByArea);

}  // namespace
