// The heat-map raster against a plain reading of its rule: every weight d spreads over the cells
// of its spot as d - a * dist (a = d / radius, truncated), summed with 32-bit saturation in the
// order of the weights, the largest heat seen along the way as the maximum, and each heated cell
// coloured through the palette at heat / maximum. The raster must agree with it bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwSysUtils.h"
#include "rendering/ulwHeatmap.h"

using namespace orvane;

namespace {

// Each grid in a table of cases is calculated twice by the heat map and once by a slow reference,
// and the results are compared. A case sets the radius and spot shape, then its fill adds weights
// and may move the grid or replace the palette. The update is started and the dispatcher pumped
// until the map reports ready, since values, maximum and bitmap are read only after that. The
// reference takes its weights, radius, shape and palette from the same map object, so it follows
// whatever the fill did.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

struct Reference {
  std::vector<int32_t> Values;
  int32_t MaxValue = 0;
  std::vector<uint32_t> Pixels;  // premultiplied, as the bitmap stores them
};

// Cell by cell, exactly as the rule reads, with no shortcut.
Reference Spread(const TlwHeatMap& H) {
  // The arithmetic is 64-bit so that a sum of two 32-bit extremes, or a * dist, cannot overflow
  // before the clamp.
  const int64_t w = H.Width(), h = H.Height();
  const int64_t r = std::max(H.Radius(), 0);
  Reference out;
  out.Values.assign(size_t(w * h), 0);
  int64_t maxValue = 0;
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      const int64_t d = H.Datas()[size_t(x + y * w)];
      if (d == 0) continue;
      // Truncation decides what is left at the rim: d = 100 with r = 25 gives a = 4 and falls to
      // 0, d = 17 with r = 6 gives a = 2 and still adds 5, and d = 7 with r = 25 gives a = 0, a
      // flat spot of 7. With r = 0 only the centre is visited, so the slope is irrelevant and the
      // division is skipped.
      const int64_t a = r > 0 ? d / r : 0;
      for (int64_t y2 = y - r; y2 <= y + r; ++y2) {
        for (int64_t x2 = x - r; x2 <= x + r; ++x2) {
          if (x2 < 0 || y2 < 0 || x2 >= w || y2 >= h) continue;
          const int64_t dx = x2 - x, dy = y2 - y;
          // Rounding the distance widens the disc: at radius 1 the diagonal neighbour is at 1.41,
          // rounds to 1 and is included. The root of a whole number never falls exactly halfway,
          // so the rule for ties does not matter.
          const int64_t dist = H.PointIsDisc() ? SafeRound(std::sqrt(double(dx * dx + dy * dy)))
                                               : std::max(std::abs(dx), std::abs(dy));
          if (dist > r) continue;
          int32_t& cell = out.Values[size_t(x2 + y2 * w)];
          // Clamping after each weight, not once at the end, makes the order count: kMax + kMax -
          // kMax ends at 0 here, not at kMax.
          cell = int32_t(std::clamp<int64_t>(cell + d - a * dist, kMin, kMax));
          // A running maximum that starts at 0, so it can exceed every final value, and negative
          // weights alone leave it at 0.
          maxValue = std::max<int64_t>(maxValue, cell);
        }
      }
    }
  }
  out.MaxValue = int32_t(maxValue);
  out.Pixels.assign(out.Values.size(), 0);
  // Without positive heat there is nothing to divide by, and the picture stays fully transparent
  // even where values are negative.
  if (out.MaxValue > 0) {
    for (size_t i = 0; i < out.Values.size(); ++i) {
      // Cells whose weights cancel to 0 stay transparent too, while negative ones go to the
      // palette with a negative ratio.
      if (out.Values[i] == 0) continue;
      uint8_t R = 0, G = 0, B = 0, A = 0;
      H.Palette().getColor(R, G, B, A, double(out.Values[i]) / out.MaxValue);
      out.Pixels[i] = PremultiplyColor((uint32_t{A} << 24) | (uint32_t{R} << 16) | (uint32_t{G} << 8) | B);
    }
  }
  return out;
}

std::vector<uint32_t> PixelsOf(const TlwHeatMap& H) {
  std::vector<uint32_t> out;
  auto bmp = H.Bitmap();
  TBitmapData data;
  // A failed mapping returns an empty vector, which cannot equal the reference's width * height
  // pixels, so the case fails.
  if (!bmp->Map(TMapAccess::Read, data)) return out;
  for (int32_t y = 0; y < H.Height(); ++y) {
    const uint32_t* line = data.Scanline(y);
    out.insert(out.end(), line, line + H.Width());
  }
  bmp->Unmap(data);
  return out;
}

// Returns void because the ASSERT macros require it; a failed one leaves this helper, not the
// calling test.
void CalculateRaster(TlwHeatMap& H) {
  ASSERT_TRUE(H.BeginUpdate());
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return H.Ready(); }, 60000));
}

// Reproducible pseudo-random weights in [Low, High] at Count cells.
void Scatter(TlwHeatMap& H, int Count, int32_t Low, int32_t High, uint32_t Seed) {
  for (int i = 0; i < Count; ++i) {
    Seed = Seed * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat after short periods, so they are shifted out
    // before the modulo.
    const int32_t x = int32_t((Seed >> 8) % uint32_t(H.Width()));
    Seed = Seed * 1103515245u + 12345u;
    const int32_t y = int32_t((Seed >> 8) % uint32_t(H.Height()));
    Seed = Seed * 1103515245u + 12345u;
    // The span is computed in 64 bits; -60 to 100 gives 161 values.
    const int32_t v = Low + int32_t(int64_t(Seed >> 4) % (int64_t{High} - Low + 1));
    H.Add(x + H.Left(), y + H.Top(), v);
  }
}

struct Case {
  std::string Name;
  int32_t Width, Height, Radius;
  bool Disc;
  std::function<void(TlwHeatMap&)> Fill;
};

}  // namespace

TEST(HeatMapRaster, MatchesTheCellByCellRule) {
  const Case cases[] = {
      {"no weight", 30, 20, 5, true, [](TlwHeatMap&) {}},
      {"one weight", 60, 50, 25, true, [](TlwHeatMap& h) { h.Add(30, 25, 100); }},
      {"one weight below the radius", 40, 40, 25, true, [](TlwHeatMap& h) { h.Add(20, 20, 7); }},
      {"corners and edges", 33, 21, 6, true,
       [](TlwHeatMap& h) {
         h.Add(0, 0, 60);
         h.Add(32, 0, 61);
         h.Add(0, 20, 62);
         h.Add(32, 20, 63);
         h.Add(16, 0, 64);
         h.Add(32, 10, 65);
       }},
      {"square spots at the edges", 33, 21, 6, false,
       [](TlwHeatMap& h) {
         h.Add(0, 0, 60);
         h.Add(32, 20, 63);
         h.Add(1, 19, 17);
       }},
      {"outside the grid, with an offset", 25, 15, 4, true,
       [](TlwHeatMap& h) {
         // With 25 columns and 15 rows, the grid now covers x from -7 to 17 and y from 3 to 17.
         h.setLeft(-7);
         h.setTop(3);
         h.Add(-8, 3, 50);   // left of the grid: ignored
         h.Add(-7, 2, 50);   // above it: ignored
         h.Add(18, 10, 50);  // right of it: ignored
         h.Add(-7, 3, 40);   // the first cell
         h.Add(17, 17, 45);  // the last cell
       }},
      {"radius 0", 12, 9, 0, true, [](TlwHeatMap& h) { Scatter(h, 30, 1, 9, 1); }},
      {"negative radius", 12, 9, -3, true, [](TlwHeatMap& h) { Scatter(h, 30, 1, 9, 2); }},
      {"radius 1", 17, 13, 1, true, [](TlwHeatMap& h) { Scatter(h, 40, 1, 50, 3); }},
      {"radius 1, square", 17, 13, 1, false, [](TlwHeatMap& h) { Scatter(h, 40, 1, 50, 4); }},
      {"radius larger than the grid", 23, 11, 60, true, [](TlwHeatMap& h) { Scatter(h, 12, 1, 500, 5); }},
      {"radius larger than the grid, square", 23, 11, 60, false, [](TlwHeatMap& h) { Scatter(h, 12, 1, 500, 6); }},
      {"one column", 1, 30, 4, true, [](TlwHeatMap& h) { Scatter(h, 8, 1, 90, 7); }},
      {"one row", 30, 1, 4, true, [](TlwHeatMap& h) { Scatter(h, 8, 1, 90, 8); }},
      {"dense", 90, 70, 7, true, [](TlwHeatMap& h) { Scatter(h, 2000, 1, 100, 9); }},
      {"dense, square", 90, 70, 7, false, [](TlwHeatMap& h) { Scatter(h, 2000, 1, 100, 10); }},
      {"heat of every level", 200, 150, 20, true, [](TlwHeatMap& h) { Scatter(h, 3000, 1, 1000, 11); }},
      {"total exactly at the 32-bit limit", 20, 20, 5, true,
       [](TlwHeatMap& h) {
         // Only the sum of the weights reaches the limit; the hottest cell, (10, 10), gets 1000 -
         // 200 from the second weight and stops at kMax - 200.
         h.Add(10, 10, kMax - 1000);
         h.Add(11, 10, 1000);
       }},
      {"total one past the 32-bit limit", 20, 20, 5, true,
       [](TlwHeatMap& h) {
         h.Add(10, 10, kMax - 1000);
         h.Add(11, 10, 1001);
       }},
      {"saturating sums", 40, 30, 9, true,
       [](TlwHeatMap& h) {
         h.Add(20, 15, kMax);
         h.Add(21, 15, kMax / 2);
         h.Add(24, 18, kMax / 3);
         h.Add(3, 3, 5);
       }},
      {"saturating sums, square", 40, 30, 9, false,
       [](TlwHeatMap& h) {
         h.Add(20, 15, kMax);
         h.Add(22, 14, kMax);
       }},
      {"saturation then negative weights (order matters)", 30, 20, 6, true,
       [](TlwHeatMap& h) {
         // In units of kMax, cell (10, 10) goes 1, 1 (clamped), 1/3, then about -1/6; clamping
         // only the final sum would give about 2/3.
         h.Add(10, 10, kMax);
         h.Add(11, 10, kMax);
         h.Add(12, 10, -kMax);
         h.Add(13, 11, kMin);
       }},
      {"negative weights only", 30, 20, 6, true, [](TlwHeatMap& h) { Scatter(h, 50, -100, -1, 12); }},
      {"heat that rises and falls again", 30, 20, 6, true,
       [](TlwHeatMap& h) {
         h.Add(10, 10, 500);  // the hottest heat seen, before the next weight takes most of it away
         // At (10, 10) this adds -450 + 75 = -375, leaving 125, while the maximum stays 500.
         h.Add(11, 10, -450);
         h.Add(25, 15, 100);
       }},
      {"mixed signs", 80, 60, 8, true, [](TlwHeatMap& h) { Scatter(h, 900, -60, 100, 13); }},
      {"mixed signs, square", 80, 60, 8, false, [](TlwHeatMap& h) { Scatter(h, 900, -60, 100, 14); }},
      {"a palette with fixed alphas", 60, 40, 10, true,
       [](TlwHeatMap& h) {
         h.Palette().Clear();
         h.Palette().AddColor(0, 0, 255, 128, 0);
         h.Palette().AddColor(255, 255, 0, 0.3);
         h.Palette().AddColor(255, 0, 0, 200, 1);
         Scatter(h, 300, 1, 300, 15);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TlwHeatMap h(c.Width, c.Height);
    h.setRadius(c.Radius);
    h.setPointIsDisc(c.Disc);
    c.Fill(h);
    CalculateRaster(h);
    const Reference want = Spread(h);
    EXPECT_EQ(h.MaxValue(), want.MaxValue);
    // Comparing inside EXPECT_TRUE keeps a failure from printing whole vectors.
    EXPECT_TRUE(h.Values() == want.Values);
    EXPECT_TRUE(PixelsOf(h) == want.Pixels);
    // A second calculation of the same weights gives the same raster.
    CalculateRaster(h);
    // Checked against the first reference, so heat or a maximum carried over from the earlier run
    // would show.
    EXPECT_EQ(h.MaxValue(), want.MaxValue);
    EXPECT_TRUE(h.Values() == want.Values);
  }
}
