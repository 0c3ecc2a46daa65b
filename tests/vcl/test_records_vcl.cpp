// What the VCL build's shared records do differently: its nine pen styles, the order of the tile
// colour filters and the wait cursor.
#include <gtest/gtest.h>

#include "core/ulwMapUtil.h"
#include "platform/lwEncoding.h"

namespace orvane {

static_assert(LW_VCL == 1, "this program is built against the VCL deliverable");

TEST(VclRecords, NinePenStylesWriteAndRead) {
  const std::vector<std::pair<TPenStyle, std::string>> table = {
      {psSolid, "solid"},         {psDash, "dash"},         {psDot, "dot"},
      {psDashDot, "dashdot"},     {psDashDotDot, "dashdotdot"}, {psClear, "clear"},
      {psInsideFrame, "insideframe"}, {psUserStyle, "userstyle"}, {psAlternate, "alternate"}};
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& [ps, text] = table[i];
    EXPECT_EQ(static_cast<size_t>(ps), i);
    EXPECT_EQ(penStyleToString(ps), text);
    EXPECT_EQ(StringToPenStyle(AsciiUpperCase(text)), ps);
  }
  EXPECT_EQ(StringToPenStyle("dotted"), psSolid);
}

TEST(VclRecords, FilterOrder) {
  EXPECT_EQ(fcNone, 0);
  EXPECT_EQ(fcGrey, 1);
  EXPECT_EQ(fcInvert, 2);
  EXPECT_EQ(fcSepia, 3);
  EXPECT_EQ(fcCustom, 4);
}

TEST(VclRecords, WaitCursorNestsAndRestores) {
  TCursor screen = 5;
  SetScreenCursorHook([&] { return screen; }, [&](TCursor c) { screen = c; });
  WaitCursor(true);
  EXPECT_EQ(screen, crHourGlass);
  WaitCursor(true);
  WaitCursor(false);
  EXPECT_EQ(screen, crHourGlass);
  WaitCursor(false);
  EXPECT_EQ(screen, 5);
  WaitCursor(false);  // unbalanced: nothing to restore
  EXPECT_EQ(screen, 5);
  SetScreenCursorHook(nullptr, nullptr);
}

}  // namespace orvane
