// The displayed-tile grid: cell addressing, groups, whole-grid states, the visible window,
// scrolling, and use from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/ulwDisplayMapTiles.h"
#include "platform/lwBitmap.h"

namespace orvane {
namespace {

// A grid of w x h cells with its origin at tile (ox, oy), every state 1.
void Prepare(TDisplayMapTiles& g, int32_t w, int32_t h, int32_t ox, int32_t oy) {
  g.setSize(w, h);
  g.setX(ox);
  g.setY(oy);
}

TEST(DisplayMapTiles, ANewGridIsTenByTenCellsOfZero) {
  TDisplayMapTiles g;
  EXPECT_EQ(g.Width(), 10);
  EXPECT_EQ(g.Height(), 10);
  EXPECT_EQ(g.TileSize(), 256);
  EXPECT_TRUE(g.Enabled());
  // The range runs one cell past every edge, 12 x 12 reads for 100 cells. Before Init the cells
  // outside read 0 as well, so a state of 0 doesn't tell inside from outside.
  for (int32_t x = -1; x <= 10; ++x)
    for (int32_t y = -1; y <= 10; ++y) EXPECT_EQ(g.getTile(x, y), 0) << x << "," << y;
  g.Init();
  EXPECT_EQ(g.getTile(0, 0), dtsNotAsked);
  EXPECT_EQ(g.getTile(9, 9), dtsNotAsked);
  EXPECT_EQ(g.getTile(10, 9), dtsOutside);
}

TEST(DisplayMapTiles, SetTileAndGetTileAddressCellsByTileNumber) {
  TDisplayMapTiles g;
  Prepare(g, 3, 2, 10, 20);
  // The grid covers tiles 10 to 12 across and 20 to 21 down. The extreme entries matter because
  // INT32_MIN - 10 doesn't fit in 32 bits.
  struct {
    int32_t X, Y;
    bool Inside;
  } cases[] = {
      {10, 20, true},  {12, 21, true},  {11, 20, true},  {13, 21, false}, {12, 22, false},
      {9, 20, false},  {10, 19, false}, {-1, -1, false}, {INT32_MAX, INT32_MAX, false},
      {INT32_MIN, INT32_MIN, false},
  };
  for (const auto& c : cases) {
    g.setTile(c.X, c.Y, dtsArrived);
    EXPECT_EQ(g.getTile(c.X, c.Y), c.Inside ? dtsArrived : dtsOutside) << c.X << "," << c.Y;
  }
  // Tile (12, 21) is cell (2, 1).
  const TArrayOfArrayOfByte d = g.Display();
  // Display is indexed by column first, then row, both counted from the origin. d[0][1] is tile
  // (10, 21), which no case writes, so it must still hold its first state.
  EXPECT_EQ(d[2][1], dtsArrived);
  EXPECT_EQ(d[0][0], dtsArrived);
  EXPECT_EQ(d[0][1], dtsNotAsked);
}

TEST(DisplayMapTiles, SetGroupTileMarksSevenCellsButNotTheOtherDiagonal) {
  TDisplayMapTiles g;
  Prepare(g, 10, 10, 0, 0);
  g.setGroupTile(5, 5, dtsArrived);
  // Expected states around (5, 5), rows y = 4..6, columns x = 4..6.
  const uint8_t expected[3][3] = {
      {dtsArrived, dtsArrived, dtsNotAsked},  // y = 4: (4,4) (5,4) (6,4)
      {dtsArrived, dtsArrived, dtsArrived},   // y = 5
      {dtsNotAsked, dtsArrived, dtsArrived},  // y = 6: (4,6) (5,6) (6,6)
  };
  for (int32_t dy = 0; dy < 3; ++dy)
    for (int32_t dx = 0; dx < 3; ++dx)
      EXPECT_EQ(g.getTile(4 + dx, 4 + dy), expected[dy][dx]) << 4 + dx << "," << 4 + dy;
  // Counting over the whole grid shows that nothing beyond the 3 x 3 block was touched.
  int marked = 0;
  for (const auto& column : g.Display())
    for (uint8_t s : column) marked += s == dtsArrived;
  EXPECT_EQ(marked, 7);

  // At the grid's corner the cells outside are skipped.
  g.Clear();
  // Three of the seven cells, (-1, -1), (0, -1) and (-1, 0), fall off the grid here, which leaves
  // four.
  g.setGroupTile(0, 0, dtsAsked);
  EXPECT_EQ(g.getTile(0, 0), dtsAsked);
  EXPECT_EQ(g.getTile(1, 0), dtsAsked);
  EXPECT_EQ(g.getTile(0, 1), dtsAsked);
  EXPECT_EQ(g.getTile(1, 1), dtsAsked);
  g.setGroupTile(INT32_MAX, INT32_MIN, dtsAsked);  // no overflow at the ends of the range
}

TEST(DisplayMapTiles, ClearClearDisplayAndShowSetEveryCell) {
  // The bitmap is a local declared before the grid, so it outlives it. The grid may drop this
  // pointer but must not free it.
  TBitmap bitmap;
  TDisplayMapTiles g;
  Prepare(g, 4, 3, 100, 200);
  g.setTile(101, 201, dtsArrived);
  g.setTileBitmap(101, 201, &bitmap);
  g.setTileBitmap(104, 201, &bitmap);  // outside: ignored
  EXPECT_EQ(g.getTileBitmap(101, 201), &bitmap);
  EXPECT_EQ(g.getTileBitmap(104, 201), nullptr);

  struct Step {
    void (TDisplayMapTiles::*Op)();
    uint8_t State;
    bool BitmapKept;
  } steps[] = {
      {&TDisplayMapTiles::Show, dtsDrawn, true},
      {&TDisplayMapTiles::ClearDisplay, dtsNotAsked, true},
      {&TDisplayMapTiles::Clear, dtsNotAsked, false},
  };
  // The steps share one grid, so their order counts. Show goes first to give ClearDisplay drawn
  // states to reset, and Clear goes last because it drops the bitmap that the other two must keep.
  for (const Step& s : steps) {
    (g.*s.Op)();
    for (const auto& column : g.Display())
      for (uint8_t state : column) EXPECT_EQ(state, s.State);
    EXPECT_EQ(g.getTileBitmap(101, 201), s.BitmapKept ? &bitmap : nullptr);
  }
  // Clear has removed the bitmap, so one is put back to give Init something to remove. Tile (100,
  // 200) is cell [0][0].
  g.setTileBitmap(100, 200, &bitmap);
  g.Init();
  EXPECT_EQ(g.tile()[0][0], nullptr);
}

TEST(DisplayMapTiles, SetSizeResizesAndClearsAndRefusesBadSizes) {
  TDisplayMapTiles g;
  g.setSize(7, 2);
  EXPECT_EQ(g.Display().size(), 7u);
  EXPECT_EQ(g.Display()[6].size(), 2u);
  EXPECT_EQ(g.tile().size(), 7u);
  EXPECT_EQ(g.getTile(6, 1), dtsNotAsked);
  // Zero is a valid size: the grid is then empty, each address is outside, and with no visible
  // cell isTileShow is false.
  g.setSize(0, 0);
  EXPECT_EQ(g.getTile(0, 0), dtsOutside);
  EXPECT_FALSE(g.isTileShow());
  for (auto [w, h] : {std::pair{-1, 5}, {5, -1}, {TDisplayMapTiles::MaxDisplayMapTilesSide + 1, 1},
                      {INT32_MAX, INT32_MAX}}) {
    EXPECT_THROW(g.setSize(w, h), EDisplayMapTilesError) << w << "x" << h;
  }
  // A refused size changes nothing, so the width is still the 0 set before the loop.
  EXPECT_EQ(g.Width(), 0);
}

TEST(DisplayMapTiles, VisibleWindowIncludesBothEnds) {
  TDisplayMapTiles g;
  g.setx0(2);
  g.sety0(3);
  // The extents count the cells after the first: x0 = 2 with w0 = 1 covers columns 2 and 3, and h0
  // = 0 covers the single row 3.
  g.setw0(1);
  g.seth0(0);
  struct {
    int32_t X, Y;
    bool Visible;
  } cases[] = {{2, 3, true}, {3, 3, true}, {1, 3, false}, {4, 3, false},
               {2, 2, false}, {2, 4, false}, {INT32_MAX, 3, false}};
  for (const auto& c : cases) EXPECT_EQ(g.isTileXYVisible(c.X, c.Y), c.Visible) << c.X << "," << c.Y;
  // The right end is now 4294967294. In 32 bits the sum would wrap to -2 and the column INT32_MAX
  // would seem to lie past the window.
  g.setx0(INT32_MAX);
  g.setw0(INT32_MAX);
  EXPECT_TRUE(g.isTileXYVisible(INT32_MAX, 3));
}

TEST(DisplayMapTiles, TileSetAndTileShowLookAtTheVisibleCellsOnly) {
  struct Case {
    const char* Name;
    int32_t X0, Y0, W0, H0;
    std::vector<std::pair<int32_t, int32_t>> Arrived;  // cells at 4, the rest at 1
    bool Show;                                         // Show() first
    // The two answers part after Show: drawn cells satisfy TileShow but not TileSet. A window is
    // cut to the grid first, and one with no cell left gives false for both. In the last case it
    // ends at INT32_MIN + INT32_MAX = -1, one column short of the grid.
    bool TileSet, TileShow;
  } cases[] = {
      {"nothing arrived", 0, 0, 1, 1, {}, false, false, false},
      {"three of four", 0, 0, 1, 1, {{0, 0}, {1, 0}, {0, 1}}, false, false, false},
      {"all four", 0, 0, 1, 1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, false, true, true},
      {"cells beyond the window", 0, 0, 1, 1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}}, false,
       true, true},
      {"after Show", 0, 0, 1, 1, {}, true, false, true},
      {"window partly outside", 3, 3, 5, 5, {{3, 3}, {4, 3}, {3, 4}, {4, 4}}, false, true, true},
      {"window wholly outside", 7, 7, 2, 2, {}, true, false, false},
      {"window before the grid", -5, -5, 2, 2, {}, true, false, false},
      {"huge window", -5, -5, INT32_MAX, INT32_MAX, {}, true, false, true},
      {"window ending before the grid", INT32_MIN, 0, INT32_MAX, 4, {}, true, false, false},
  };
  for (const Case& c : cases) {
    TDisplayMapTiles g;
    Prepare(g, 5, 5, 0, 0);
    // Show overwrites every state, so it has to run before the arrived cells are set.
    if (c.Show) g.Show();
    for (auto [x, y] : c.Arrived) g.setTile(x, y, dtsArrived);
    g.setx0(c.X0);
    g.sety0(c.Y0);
    g.setw0(c.W0);
    g.seth0(c.H0);
    EXPECT_EQ(g.isTileSet(), c.TileSet) << c.Name;
    EXPECT_EQ(g.isTileShow(), c.TileShow) << c.Name;
  }
}

// ---- Scrolling -----------------------------------------------------------------------------------

TEST(DisplayMapTiles, ScrollToShiftsTheStatesByTheStatedNumberOfCells) {
  // Pixel moves and the shift in cells they give with 256-pixel tiles.
  struct {
    int32_t X, Y;
    // Positive moves up to 2000 give the pixels over 256 rounded up, plus 2: 256 gives 3, 257
    // gives 4, 2000 gives 10. Negative moves don't mirror this, as -256 gives -2. The 99s just
    // mean that every cell is pushed off the grid.
    int32_t ShiftX, ShiftY;
  } cases[] = {
      {10, 0, 3, 0},     {256, 0, 3, 0},   {257, 0, 4, 0},   {-10, 0, -3, 0},
      {-256, 0, -2, 0},  {-300, 0, -2, 0}, {-512, 0, -3, 0}, {0, 10, 0, 3},
      {0, -10, 0, -3},   {10, 10, 3, 3},   {10, -10, 3, -3}, {-10, 10, -3, 3},
      {-10, -10, -3, -3}, {0, 0, 0, 0},    {2000, 0, 10, 0}, {INT32_MAX, INT32_MIN, 99, 99},
  };
  constexpr int32_t W = 8, H = 6;
  for (const auto& c : cases) {
    TDisplayMapTiles g;
    Prepare(g, W, H, 0, 0);
    // Each cell gets its own state, from 10 to 85, so a wrong shift shows up, and none equals
    // dtsNotAsked.
    for (int32_t i = 0; i < W; ++i)
      for (int32_t j = 0; j < H; ++j) g.setTile(i, j, static_cast<uint8_t>(10 + 10 * i + j));
    g.ScrollTo(c.X, c.Y);
    const TArrayOfArrayOfByte d = g.Display();
    for (int32_t i = 0; i < W; ++i) {
      for (int32_t j = 0; j < H; ++j) {
        // Works backwards from the target cell to its source. With a shift of 3, cell 3 takes the
        // state of cell 0, while cells 0 to 2 have no source and become dtsNotAsked.
        const int64_t si = static_cast<int64_t>(i) - c.ShiftX;
        const int64_t sj = static_cast<int64_t>(j) - c.ShiftY;
        const uint8_t want = (si >= 0 && si < W && sj >= 0 && sj < H)
                                 ? static_cast<uint8_t>(10 + 10 * si + sj)
                                 : dtsNotAsked;
        EXPECT_EQ(d[i][j], want) << c.X << "," << c.Y << " cell " << i << "," << j;
      }
    }
  }
}

TEST(DisplayMapTiles, ScrollToDoesNothingWhenDisabledOrWithoutATileSizeAndKeepsBitmaps) {
  TBitmap bitmap;
  TDisplayMapTiles g;
  Prepare(g, 6, 6, 0, 0);
  g.setTile(0, 0, dtsArrived);
  g.setTileBitmap(0, 0, &bitmap);
  g.setEnabled(false);
  g.ScrollTo(10, 10);
  EXPECT_EQ(g.getTile(0, 0), dtsArrived);
  g.setEnabled(true);
  g.setTileSize(0);
  g.ScrollTo(10, 10);
  EXPECT_EQ(g.getTile(0, 0), dtsArrived);
  g.setTileSize(256);
  // The same move that had no effect twice now shifts by 3 cells each way, so it was the switch
  // and the zero tile size that held it back.
  g.ScrollTo(10, 10);
  EXPECT_EQ(g.getTile(0, 0), dtsNotAsked);
  EXPECT_EQ(g.getTile(3, 3), dtsArrived);
  // Only states move. After a scroll a tile's state and its bitmap lie in different cells until
  // the bitmap is set again.
  EXPECT_EQ(g.getTileBitmap(0, 0), &bitmap);
  EXPECT_EQ(g.getTileBitmap(3, 3), nullptr);
}

// ---- Threads ---------------------------------------------------------------------------------------

TEST(DisplayMapTiles, WorkersAndTheMainThreadUseOneGridAtOnce) {
  TDisplayMapTiles g;
  Prepare(g, 12, 8, 100, 50);
  g.setw0(11);
  g.seth0(7);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> checks{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    // w is copied because the loop goes on changing it. The rest is captured by reference, so the
    // workers must be joined before these locals go.
    workers.emplace_back([&, w] {
      int32_t k = w;
      while (!stop.load()) {
        // k walks the 12 columns row by row and starts over after 96 tiles.
        const int32_t x = 100 + k % 12, y = 50 + (k / 12) % 8;
        g.setTile(x, y, (k & 1) ? dtsArrived : dtsAsked);
        g.setGroupTile(x, y, dtsArrived);
        const uint8_t s = g.getTile(x, y);
        // Other threads may write between the calls above, so any state in use is accepted,
        // including the 200 that workers store under Lock.
        EXPECT_TRUE(s == dtsNotAsked || s == dtsAsked || s == dtsArrived || s == dtsDrawn ||
                    s == dtsOutside || s == 200);
        g.isTileSet();
        g.isTileShow();
        g.isTileXYVisible(k % 12, k % 8);
        // One atomic step: a state written under Lock is read back unchanged.
        g.Lock();
        // Other threads call setTile without Lock, so it must take the same lock itself. The calls
        // made here while holding it therefore need a lock its owner can enter again.
        g.setTile(x, y, 200);
        // The main thread moves and resizes the grid, so the bounds hold only while the lock is
        // kept.
        const bool inside =
            x >= g.X() && x < g.X() + g.Width() && y >= g.Y() && y < g.Y() + g.Height();
        // EXPECT carries on after a mismatch and so reaches unlock. An ASSERT would leave the
        // lambda with the lock held.
        EXPECT_EQ(g.getTile(x, y), inside ? 200 : dtsOutside);
        g.unlock();
        ++k;
        ++checks;
      }
    });
  }
  for (int round = 0; round < 400; ++round) {
    switch (round % 6) {
      case 0: g.Clear(); break;
      case 1: g.Show(); break;
      case 2: g.ScrollTo(round, -round); break;
      case 3: g.ClearDisplay(); break;
      // The rounds that get here, 4, 10, 16 and so on, leave 1 modulo 3, so the width becomes 11.
      case 4: g.setSize(12 - round % 3, 8); g.setx0(round % 4); break;
      // These rounds are odd, so the origin becomes 101 and the workers' column 100 is then
      // outside.
      case 5: g.setX(100 + round % 2); g.Display(); g.tile(); break;
    }
  }
  while (checks.load() < 1000) std::this_thread::yield();
  // Stopping only after the wait above gives the workers their 1000 checks even if the 400 rounds
  // finish first.
  stop = true;
  for (auto& t : workers) t.join();
  EXPECT_GE(checks.load(), 1000);
}

}  // namespace
}  // namespace orvane
