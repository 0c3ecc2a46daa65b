// The displayed-tile grid: the state of every tile cell of the map's view.
//
// Threads. Every operation takes the grid's critical section (re-entrant) for its whole run,
// except isTileXYVisible, which reads the visible window only; the window's four values are
// atomics, so that read is race-free whatever other thread changes them. The control calls the
// grid on the main thread and the tile hand-back marks cells; workers may also use it directly.
// Lock/unlock let a caller make several calls one atomic step. No callback runs under the lock.
//
// Cells. The grid is FWidth x FHeight cells; cell (i, j) (column i, row j) holds the state of
// tile (FX + i, FY + j) and a bitmap slot. States written by the library:
//   0   never written (a new grid before its first Clear/Init/setSize), and the answer of getTile
//       for a tile outside the grid;
//   1   not asked (after a clear);
//   3   asked, tile not available yet;
//   4   tile arrived;
//   255 tile drawn (Show sets it for the whole grid).
// A failed tile has no state of its own: its cell stays at 3.
// The bitmap slots hold bitmaps the grid does not own.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TBitmap;

// Indexed [column][row].
using TArrayOfArrayOfByte = std::vector<std::vector<uint8_t>>;
using TArrayOfArrayOfGraphic = std::vector<std::vector<TBitmap*>>;

// Cell states (see above).
inline constexpr uint8_t dtsOutside = 0;
inline constexpr uint8_t dtsNotAsked = 1;
inline constexpr uint8_t dtsAsked = 3;
inline constexpr uint8_t dtsArrived = 4;
inline constexpr uint8_t dtsDrawn = 255;

// A grid size that is negative or larger than MaxDisplayMapTilesSide cells on a side.
class EDisplayMapTilesError : public Exception {
public:
  using Exception::Exception;
};

class TDisplayMapTiles {
public:
  // Largest number of cells on one side. A view of 32767 pixels with tiles scaled down to 16
  // pixels during a zoom animation needs about 2050.
  static constexpr int32_t MaxDisplayMapTilesSide = 4096;

  // 10 x 10 cells, all 0, bitmap slots empty; tile size 256; enabled; origin and window 0.
  TDisplayMapTiles();
  virtual ~TDisplayMapTiles();
  TDisplayMapTiles(const TDisplayMapTiles&) = delete;
  TDisplayMapTiles& operator=(const TDisplayMapTiles&) = delete;

  void Lock();
  void unlock();

  // w x h cells, then Clear. Raises EDisplayMapTilesError (the grid unchanged) for a negative
  // side or one above MaxDisplayMapTilesSide; 0 is allowed (an empty grid).
  void setSize(int32_t w, int32_t h);
  int32_t Width();
  int32_t Height();

  // State of the cell of tile (_x, _y); 0 when that tile lies outside the grid.
  uint8_t getTile(int32_t _x, int32_t _y);
  // Sets the state of the cell of tile (_x, _y); nothing when outside the grid.
  void setTile(int32_t _x, int32_t _y, uint8_t tile);
  // setTile on (_x, _y), (_x - 1, _y), (_x + 1, _y), (_x, _y - 1), (_x, _y + 1),
  // (_x - 1, _y - 1) and (_x + 1, _y + 1), in that order. The two other diagonal neighbours,
  // (_x + 1, _y - 1) and (_x - 1, _y + 1), are left as they are.
  void setGroupTile(int32_t _x, int32_t _y, uint8_t tile);

  // The bitmap slot of the cell of tile (_x, _y): nullptr when empty or outside the grid; a
  // bitmap set outside the grid is ignored. The grid never frees these bitmaps.
  TBitmap* getTileBitmap(int32_t _x, int32_t _y);
  void setTileBitmap(int32_t _x, int32_t _y, TBitmap* Bitmap);

  // Every state 1 and every bitmap slot empty.
  void Clear();
  void Init();
  // Every state 1; bitmap slots kept.
  void ClearDisplay();
  // Every state 255.
  void Show();

  // Whether cell (tx, ty) lies in the visible window: x0 <= tx <= x0 + w0 and
  // y0 <= ty <= y0 + h0 (cell indexes, both ends included). Takes no lock.
  bool isTileXYVisible(int32_t tx, int32_t ty) const;
  // Every grid cell inside the visible window has state 4, and there is at least one.
  bool isTileSet();
  // Every grid cell inside the visible window has a state of 4 or more, and there is at least
  // one.
  bool isTileShow();

  // Shifts the states after the map moved by X, Y pixels, when Enabled and the tile size is at
  // least 1. The shift, in cells, on an axis with a move M:
  //   s = ceil(M / TileSize) + 1, then s + 1 when M >= 0, or -(|s| + 2) when M < 0,
  // so a move of 1 to 256 pixels shifts by 3 cells and one of -1 to -256 pixels by -3 or -2
  // (see the tests for the table). Only the axes that moved shift: a move along one axis leaves
  // the other as it is, and (0, 0) changes nothing. Cells uncovered by the shift become 1; states
  // shifted beyond the grid are dropped. Bitmap slots do not move.
  void ScrollTo(int32_t X, int32_t Y);

  // Copies of the states and the bitmap slots, taken under the lock.
  TArrayOfArrayOfByte Display();
  TArrayOfArrayOfGraphic tile();

  int32_t TileSize();
  void setTileSize(int32_t Value);
  // Tile numbers of cell (0, 0).
  int32_t X();
  void setX(int32_t Value);
  int32_t Y();
  void setY(int32_t Value);
  // The visible window in cell indexes.
  int32_t x0() const noexcept { return FX0.load(std::memory_order_relaxed); }
  void setx0(int32_t Value) noexcept { FX0.store(Value, std::memory_order_relaxed); }
  int32_t y0() const noexcept { return FY0.load(std::memory_order_relaxed); }
  void sety0(int32_t Value) noexcept { FY0.store(Value, std::memory_order_relaxed); }
  int32_t w0() const noexcept { return FW0.load(std::memory_order_relaxed); }
  void setw0(int32_t Value) noexcept { FW0.store(Value, std::memory_order_relaxed); }
  int32_t h0() const noexcept { return FH0.load(std::memory_order_relaxed); }
  void seth0(int32_t Value) noexcept { FH0.store(Value, std::memory_order_relaxed); }
  bool Enabled();
  void setEnabled(bool Value);

private:
  // Cell of tile (_x, _y), or false when it lies outside the grid. Under the lock.
  bool CellOf(int32_t _x, int32_t _y, int32_t& i, int32_t& j) const;
  void SetAllStates(uint8_t State);
  // Calls Visit(state) on every grid cell of the visible window until it returns false; answers
  // whether at least one cell was visited and every visit returned true. Under the lock.
  template <typename Fn>
  bool EveryVisibleCell(Fn&& Visit) const;

  TArrayOfArrayOfByte FDisplay;
  TArrayOfArrayOfGraphic FTiles;
  int32_t FTileSize = 256;
  int32_t FX = 0;
  int32_t FY = 0;
  int32_t FWidth = 10;
  int32_t FHeight = 10;
  std::atomic<int32_t> FX0{0};
  std::atomic<int32_t> FY0{0};
  std::atomic<int32_t> FW0{0};
  std::atomic<int32_t> FH0{0};
  bool FEnabled = true;
  mutable TCriticalSection FLock;
};

}  // namespace orvane
ORVANE_PUBLIC_END
