/*
 * Keeps one state byte and one bitmap slot for each cell of a grid laid over map tiles. Callers
 * name cells by tile number, which CellOf turns into array indexes by subtracting the origin FX,
 * FY; the visible window is instead held in cell indexes. States are written singly, in groups or
 * for the whole grid, moved by ScrollTo and tested over the window by isTileSet and isTileShow.
 * The size fields and both arrays change under FLock, since indexing relies on their agreement.
 */
#include "core/ulwDisplayMapTiles.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace orvane {

namespace {

// Shift in cells of one axis of ScrollTo for a move of Move pixels (TileSize >= 1). 64-bit, so
// moves near the 32-bit limits do not overflow.
int64_t scrollShift(int32_t Move, int32_t TileSize) {
  // With 256-pixel tiles, a move of 257 gives 2 + 1 = 3 here and 4 in the end. For negative moves
  // ceil rounds towards zero, so -1 gives 1 and ends as -3, -256 gives 0 and ends as -2, and -512
  // gives -1 and ends as -3.
  int64_t s = static_cast<int64_t>(std::ceil(static_cast<double>(Move) / TileSize)) + 1;
  if (Move < 0) return -((s < 0 ? -s : s) + 2);
  return s + 1;
}

}  // namespace

// The 10 x 10 arrays must match the initial values of FWidth and FHeight, which bound every index
// made by CellOf.
TDisplayMapTiles::TDisplayMapTiles()
    : FDisplay(10, std::vector<uint8_t>(10, 0)), FTiles(10, std::vector<TBitmap*>(10, nullptr)) {}

TDisplayMapTiles::~TDisplayMapTiles() = default;

void TDisplayMapTiles::Lock() { FLock.Enter(); }
void TDisplayMapTiles::unlock() { FLock.Leave(); }

void TDisplayMapTiles::setSize(int32_t w, int32_t h) {
  // Checked before the lock and before any field changes, so a rejected size leaves the grid as it
  // was.
  if (w < 0 || h < 0 || w > MaxDisplayMapTilesSide || h > MaxDisplayMapTilesSide)
    throw EDisplayMapTilesError("Invalid tile grid size " + std::to_string(w) + " x " +
                                std::to_string(h));
  TLockGuard guard(FLock);
  FWidth = w;
  FHeight = h;
  FDisplay.assign(static_cast<size_t>(w), std::vector<uint8_t>(static_cast<size_t>(h), 0));
  FTiles.assign(static_cast<size_t>(w), std::vector<TBitmap*>(static_cast<size_t>(h), nullptr));
  // Turns the zeros just assigned into dtsNotAsked; Clear enters FLock a second time, which needs
  // the lock to be re-entrant.
  Clear();
}

int32_t TDisplayMapTiles::Width() {
  TLockGuard guard(FLock);
  return FWidth;
}

int32_t TDisplayMapTiles::Height() {
  TLockGuard guard(FLock);
  return FHeight;
}

bool TDisplayMapTiles::CellOf(int32_t _x, int32_t _y, int32_t& i, int32_t& j) const {
  // Widened before subtracting, because tile and origin may lie at opposite ends of the 32-bit
  // range. With FX = 100 and FWidth = 10, tile 103 is column 3 and tile 110 is rejected. On false,
  // i and j are not written, so callers must not read them.
  const int64_t ci = static_cast<int64_t>(_x) - FX;
  const int64_t cj = static_cast<int64_t>(_y) - FY;
  if (ci < 0 || cj < 0 || ci >= FWidth || cj >= FHeight) return false;
  i = static_cast<int32_t>(ci);
  j = static_cast<int32_t>(cj);
  return true;
}

uint8_t TDisplayMapTiles::getTile(int32_t _x, int32_t _y) {
  TLockGuard guard(FLock);
  int32_t i, j;
  if (!CellOf(_x, _y, i, j)) return dtsOutside;
  return FDisplay[i][j];
}

void TDisplayMapTiles::setTile(int32_t _x, int32_t _y, uint8_t tile) {
  TLockGuard guard(FLock);
  int32_t i, j;
  if (CellOf(_x, _y, i, j)) FDisplay[i][j] = tile;
}

void TDisplayMapTiles::setGroupTile(int32_t _x, int32_t _y, uint8_t tile) {
  // Held across all the setTile calls, so other threads that take the lock see the whole group
  // change at once.
  TLockGuard guard(FLock);
  static constexpr int32_t kNeighbours[7][2] = {{0, 0},  {-1, 0},  {1, 0}, {0, -1},
                                                {0, 1}, {-1, -1}, {1, 1}};
  for (const auto& d : kNeighbours) {
    const int64_t x = static_cast<int64_t>(_x) + d[0];
    const int64_t y = static_cast<int64_t>(_y) + d[1];
    // A neighbour past the 32-bit range is skipped; the narrowing cast could otherwise turn it
    // into a tile at the opposite end.
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
    setTile(static_cast<int32_t>(x), static_cast<int32_t>(y), tile);
  }
}

TBitmap* TDisplayMapTiles::getTileBitmap(int32_t _x, int32_t _y) {
  TLockGuard guard(FLock);
  int32_t i, j;
  if (!CellOf(_x, _y, i, j)) return nullptr;
  return FTiles[i][j];
}

void TDisplayMapTiles::setTileBitmap(int32_t _x, int32_t _y, TBitmap* Bitmap) {
  TLockGuard guard(FLock);
  int32_t i, j;
  if (CellOf(_x, _y, i, j)) FTiles[i][j] = Bitmap;
}

// Takes no lock itself; its callers already hold FLock.
void TDisplayMapTiles::SetAllStates(uint8_t State) {
  for (auto& column : FDisplay) std::fill(column.begin(), column.end(), State);
}

void TDisplayMapTiles::Clear() {
  TLockGuard guard(FLock);
  SetAllStates(dtsNotAsked);
  for (auto& column : FTiles) std::fill(column.begin(), column.end(), nullptr);
}

void TDisplayMapTiles::Init() { Clear(); }

void TDisplayMapTiles::ClearDisplay() {
  TLockGuard guard(FLock);
  SetAllStates(dtsNotAsked);
}

void TDisplayMapTiles::Show() {
  TLockGuard guard(FLock);
  SetAllStates(dtsDrawn);
}

bool TDisplayMapTiles::isTileXYVisible(int32_t tx, int32_t ty) const {
  const int64_t x0 = FX0.load(std::memory_order_relaxed);
  const int64_t y0 = FY0.load(std::memory_order_relaxed);
  return x0 <= tx && tx <= x0 + FW0.load(std::memory_order_relaxed) && y0 <= ty &&
         ty <= y0 + FH0.load(std::memory_order_relaxed);
}

template <typename Fn>
bool TDisplayMapTiles::EveryVisibleCell(Fn&& Visit) const {
  // The window clipped to the grid, in 64-bit so that extreme windows cannot overflow; the loops
  // never leave the grid, whatever the window.
  const int64_t x0 = FX0.load(std::memory_order_relaxed);
  const int64_t y0 = FY0.load(std::memory_order_relaxed);
  // With x0 = -2, w0 = 5 and FWidth = 10, the columns visited are 0 to 3.
  const int64_t firstI = std::max<int64_t>(x0, 0);
  const int64_t lastI = std::min<int64_t>(x0 + FW0.load(std::memory_order_relaxed), FWidth - 1);
  const int64_t firstJ = std::max<int64_t>(y0, 0);
  const int64_t lastJ = std::min<int64_t>(y0 + FH0.load(std::memory_order_relaxed), FHeight - 1);
  bool any = false;
  for (int64_t i = firstI; i <= lastI; ++i) {
    for (int64_t j = firstJ; j <= lastJ; ++j) {
      if (!Visit(FDisplay[i][j])) return false;
      any = true;
    }
  }
  // False when the window misses the grid or the grid is empty, so "nothing visible" never counts
  // as complete.
  return any;
}

bool TDisplayMapTiles::isTileSet() {
  TLockGuard guard(FLock);
  // Exact match: a visible cell already at dtsDrawn makes this false, whereas isTileShow accepts
  // it.
  return EveryVisibleCell([](uint8_t s) { return s == dtsArrived; });
}

bool TDisplayMapTiles::isTileShow() {
  TLockGuard guard(FLock);
  return EveryVisibleCell([](uint8_t s) { return s >= dtsArrived; });
}

void TDisplayMapTiles::ScrollTo(int32_t X, int32_t Y) {
  TLockGuard guard(FLock);
  if (!FEnabled || FTileSize < 1 || (X == 0 && Y == 0)) return;
  // Zero is handled apart because scrollShift(0, TileSize) would return 2 and shift an axis that
  // did not move.
  const int64_t dx = X == 0 ? 0 : scrollShift(X, FTileSize);
  const int64_t dy = Y == 0 ? 0 : scrollShift(Y, FTileSize);
  // Filled apart from FDisplay, so no source state is overwritten before it is copied, and cells
  // that receive nothing stay dtsNotAsked.
  TArrayOfArrayOfByte shifted(FDisplay.size(),
                              std::vector<uint8_t>(static_cast<size_t>(FHeight), dtsNotAsked));
  // Source cell (i, j) lands on (i + dx, j + dy) when that cell is in the grid.
  const int64_t firstI = std::max<int64_t>(0, -dx);
  // With FWidth = 10, dx = 3 copies columns 0..6 to 3..9, and dx = -3 copies 3..9 to 0..6. A shift
  // of 10 or more leaves the range empty, and the whole grid becomes dtsNotAsked.
  const int64_t lastI = std::min<int64_t>(FWidth - 1, FWidth - 1 - dx);
  const int64_t firstJ = std::max<int64_t>(0, -dy);
  const int64_t lastJ = std::min<int64_t>(FHeight - 1, FHeight - 1 - dy);
  for (int64_t i = firstI; i <= lastI; ++i)
    for (int64_t j = firstJ; j <= lastJ; ++j) shifted[i + dx][j + dy] = FDisplay[i][j];
  FDisplay = std::move(shifted);
}

TArrayOfArrayOfByte TDisplayMapTiles::Display() {
  TLockGuard guard(FLock);
  return FDisplay;
}

TArrayOfArrayOfGraphic TDisplayMapTiles::tile() {
  TLockGuard guard(FLock);
  return FTiles;
}

int32_t TDisplayMapTiles::TileSize() {
  TLockGuard guard(FLock);
  return FTileSize;
}

void TDisplayMapTiles::setTileSize(int32_t Value) {
  TLockGuard guard(FLock);
  // Stored unchecked; ScrollTo does nothing while the value is below 1, which also keeps zero out
  // of its division.
  FTileSize = Value;
}

int32_t TDisplayMapTiles::X() {
  TLockGuard guard(FLock);
  return FX;
}

void TDisplayMapTiles::setX(int32_t Value) {
  TLockGuard guard(FLock);
  // Changes which tile each cell stands for without moving any state or bitmap; ScrollTo, in turn,
  // moves states and leaves the origin alone.
  FX = Value;
}

int32_t TDisplayMapTiles::Y() {
  TLockGuard guard(FLock);
  return FY;
}

void TDisplayMapTiles::setY(int32_t Value) {
  TLockGuard guard(FLock);
  FY = Value;
}

bool TDisplayMapTiles::Enabled() {
  TLockGuard guard(FLock);
  return FEnabled;
}

void TDisplayMapTiles::setEnabled(bool Value) {
  TLockGuard guard(FLock);
  // Only ScrollTo obeys this flag; reading and setting cells work the same when it is false.
  FEnabled = Value;
}

}  // namespace orvane
