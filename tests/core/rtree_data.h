// Random rectangles and query boxes for the R*-tree tests, and a brute-force scan to check
// answers against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/ulwrstar_tree.h"

namespace orvane::test {

// An object that knows its place in the data set.
struct RItem : TObject {
  explicit RItem(int32_t i) : id(i) {}
  int32_t id;
};

struct RData {
  std::vector<TMBR> boxes;
  std::vector<RItem> items;
};

// count rectangles on a plane of the size of the geographic degrees: a fifth are points, the rest
// boxes from a few metres to a few degrees on a side; a tenth are packed into one small town so
// that nodes overlap heavily there. The same seed gives the same data.
inline RData MakeRData(int32_t count, uint64_t seed) {
  RData d;
  d.boxes.reserve(static_cast<size_t>(count));
  d.items.reserve(static_cast<size_t>(count));
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> lng(-180, 180), lat(-90, 90), unit(0, 1);
  std::uniform_real_distribution<double> townLng(2.2, 2.5), townLat(48.8, 48.9);
  for (int32_t i = 0; i < count; ++i) {
    const bool town = i % 10 == 0;
    const double x = town ? townLng(rng) : lng(rng);
    const double y = town ? townLat(rng) : lat(rng);
    double w = 0, h = 0;
    if (i % 5 != 1) {
      // Sizes spread over three decades.
      w = std::pow(10.0, -4 + 4 * unit(rng));
      h = std::pow(10.0, -4 + 4 * unit(rng));
    }
    d.boxes.push_back(TMBR{{x, y}, {x + w, y + h}});
    d.items.emplace_back(i);
  }
  return d;
}

// count query boxes from tiny to the whole plane, a few of them in the packed town.
inline std::vector<TMBR> MakeQueries(int32_t count, uint64_t seed) {
  std::vector<TMBR> q;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> lng(-200, 200), lat(-100, 100), unit(0, 1);
  for (int32_t i = 0; i < count; ++i) {
    const double side = std::pow(10.0, -3 + 5.5 * unit(rng));  // 0.001 .. 300
    const double x = i % 7 == 0 ? 2.3 : lng(rng);
    const double y = i % 7 == 0 ? 48.85 : lat(rng);
    q.push_back(TMBR{{x - side / 2, y - side / 2}, {x + side / 2, y + side / 2}});
  }
  q.push_back(TMBR{{-1000, -1000}, {1000, 1000}});  // everything
  q.push_back(TMBR{{500, 500}, {600, 600}});        // nothing
  return q;
}

// Ids of the boxes that meet q (closed intervals), ascending.
inline std::vector<int32_t> BruteForce(const RData& d, const TMBR& q, bool everyThird = false) {
  std::vector<int32_t> ids;
  for (size_t i = 0; i < d.boxes.size(); ++i) {
    if (everyThird && i % 3 != 0) continue;
    if (TRNode::isIntersected(d.boxes[i], q)) ids.push_back(static_cast<int32_t>(i));
  }
  return ids;
}

// Ids of found objects, sorted, duplicates kept.
inline std::vector<int32_t> SortedIds(const std::vector<TObject*>& found) {
  std::vector<int32_t> ids;
  ids.reserve(found.size());
  for (TObject* o : found) ids.push_back(static_cast<RItem*>(o)->id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace orvane::test
