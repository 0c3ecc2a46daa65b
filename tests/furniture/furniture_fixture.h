// A map on a headless host for the graticule and scale-bar tests: no tiles (the empty-tile
// colour), painted through the host so that the pictures hold what the screen shows; and the
// reference tables of tests/data/furniture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../control/control_fixture.h"
#include "../rendering/canvas_probe.h"
#include "support/lwTestSupport.h"

namespace orvane::test {

// The rows of a CSV table (comment lines starting with "#" and the header skipped), as texts.
inline std::vector<std::vector<std::string>> ReadTable(const std::string& Relative) {
  std::ifstream in(DataFile(Relative));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string> row;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, ',')) row.push_back(cell);
    rows.push_back(row);
  }
  return rows;
}

// The largest difference of a colour channel between two pictures of the same size.
inline int32_t LargestDifference(const TBitmap& A, const TBitmap& B) {
  int32_t worst = 0;
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x) {
      const TAlphaColor a = A.GetPixel(x, y), b = B.GetPixel(x, y);
      for (const int32_t shift : {0, 8, 16, 24})
        worst = std::max(worst, std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF)));
    }
  return worst;
}

class FurnitureTest : public ControlTest {
protected:
  // A W x H map on a host of the same size, blank (no tiles) in a light grey.
  TestMap* NewBlankMap(int32_t W, int32_t H) {
    TestMap* map = NewLoadedMap(W, H);
    map->setTileServer(tsNone);
    map->setEmptyTileColor(kBackground);
    map->OnCompleteTiles = [this](TObject*) { ++completes; };
    return map;
  }
  // Renders and paints until a fresh frame reached the host's surface.
  void PaintNow(TestMap& map) {
    map.Invalidate();
    const int before = completes;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (completes == before && std::chrono::steady_clock::now() < limit) {
      Tick(17);
      Dispatcher().pumpUntil([&] { return map.RepaintRequests() > 0; }, 20);
    }
    // One more frame: the render that completed is on the surface.
    Tick(17);
    Tick(17);
  }
  // Screen point of a position.
  static TPoint At(TestMap& map, double Lat, double Lng) {
    int64_t x = 0, y = 0;
    map.FromLatLngToXY(Lat, Lng, x, y);
    return TPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
  }
  // The pixels of the host's surface (what the screen shows) that pass a test.
  Ink HostInk(const std::function<bool(TAlphaColor)>& Test) const {
    TBitmap copy(cairo_image_surface_get_width(host->Surface()), cairo_image_surface_get_height(host->Surface()));
    for (int32_t y = 0; y < copy.Height(); ++y)
      for (int32_t x = 0; x < copy.Width(); ++x) copy.SetPixel(x, y, Pixel(x, y));
    return FindInk(copy, Test);
  }

  static constexpr TAlphaColor kBackground = 0xFFE0E0E0;
  int completes = 0;
};

}  // namespace orvane::test
