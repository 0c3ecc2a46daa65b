// The manager's slope table: range search with an exclusive upper bound, deletion by moving the
// last range, and the assertion on a bad index.
#include <gtest/gtest.h>

#include <cmath>

#include "groups/ulwPropertyValue_slope.h"

namespace orvane {
namespace {

TEST(SlopeColors, FindTakesTheFirstRangeHoldingTheSlope) {
  TCSlopeColors table;
  EXPECT_EQ(table.Weight, 8);
  EXPECT_EQ(table.Opacity, 80);
  table.Add(0, 5, 0xFF000001);
  table.Add(5, 10, 0xFF000002);
  table.Add(-100, 100, 0xFF000003);
  struct Case {
    double slope;
    int32_t index;
  } cases[] = {{0, 0}, {4.999, 0}, {5, 1}, {9.5, 1}, {10, 2}, {-3, 2}, {100, -1}, {NAN, -1}};
  for (const Case& c : cases) {
    // Preset values let the miss branch see that Find wrote nothing.
    TSlopeColor found{1, 2, 3};
    EXPECT_EQ(table.Find(c.slope, found), c.index) << c.slope;
    TAlphaColor colour = 0;
    EXPECT_EQ(table.FindColor(c.slope, colour), c.index >= 0) << c.slope;
    if (c.index >= 0) {
      EXPECT_EQ(found.Color, 0xFF000001u + static_cast<uint32_t>(c.index)) << c.slope;
      EXPECT_EQ(colour, found.Color) << c.slope;
    } else {
      EXPECT_EQ(found.Color, 3u) << c.slope;  // untouched
    }
  }
}

TEST(SlopeColors, DeleteMovesTheLastRangeAndBadIndexesAreSafe) {
  TCSlopeColors table;
  // Each colour equals its starting index, so it still identifies a range after a move.
  for (int i = 0; i < 4; ++i) table.Add(i, i + 1, static_cast<TAlphaColor>(i));
  table.Delete(-1);
  table.Delete(4);
  ASSERT_EQ(table.Count(), 4);
  table.Delete(1);
  ASSERT_EQ(table.Count(), 3);
  // Slot 1 now holds the former last range, colour 3; shifting down would have left 2.
  EXPECT_EQ(table.Get(1).Color, 3u);
  // Unlike Delete, which ignores a bad index, Get throws.
  EXPECT_THROW(table.Get(3), EAssertionFailed);
  EXPECT_THROW(table.Get(-1), EAssertionFailed);
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
}

}  // namespace
}  // namespace orvane
