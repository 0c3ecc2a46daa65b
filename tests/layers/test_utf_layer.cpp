// The UTF-grid layer on a real map: grid tiles in the layer's disk cache, the pointer moved
// and clicked through the host, the feature under it named at 256- and 512-pixel tiles and at a
// fractional zoom.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layers/layer_fixture.h"
#include "layers/ulwNativeLayer_utf.h"
#include "platform/lwEncoding.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

// The grid character of an id (the encoding rule of the grids).
char32_t encodeId(int id) {
  char32_t c = static_cast<char32_t>(id + 32);
  if (c >= 34) ++c;
  if (c >= 92) ++c;
  return c;
}

// A grid of Rows x Rows cells whose every cell is its own feature, named by the tile and the
// cell, with a field holding commas; with Half, only the left half of the tile holds features,
// all one feature "west".
std::string gridTile(const std::string& tile, int rows, bool half) {
  std::string json = "{\"grid\":[";
  for (int r = 0; r < rows; ++r) {
    std::u32string row;
    for (int c = 0; c < rows; ++c) row.push_back(half ? encodeId(c < rows / 2 ? 1 : 0) : encodeId(1 + r * rows + c));
    json += (r ? ",\"" : "\"") + FromCodePoints(row) + "\"";
  }
  json += "],\"keys\":[\"\"";
  if (half) {
    json += ",\"west\"],\"data\":{\"west\":{\"name\":\"west\"}}}";
    return json;
  }
  for (int i = 0; i < rows * rows; ++i) json += ",\"" + std::to_string(i) + "\"";
  json += "],\"data\":{";
  for (int i = 0; i < rows * rows; ++i)
    json += (i ? ",\"" : "\"") + std::to_string(i) + "\":{\"cell\":\"" + tile + "/" + std::to_string(i / rows) +
            "/" + std::to_string(i % rows) + "\",\"note\":\"a, b: {c}\"}";
  json += "}}";
  return json;
}

class UTFLayerTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    map = NewMap();
    map->setIdle(true);
    map->setLocalCache(cache.path().string());
    map->Loaded();
    host->Pump();
  }
  void TearDown() override {
    layer.reset();
    LayerTest::TearDown();
  }
  // The grid tiles around the view's centre, in the layer's disk cache folder (read there at
  // once, whatever their age).
  void WriteTiles() {
    const TLatLng c = map->Center();
    const double n = std::pow(2.0, map->Zoom());
    const int cx = static_cast<int>((c.Lng + 180) / 360 * n);
    const double lat = c.Lat * M_PI / 180;
    const int cy = static_cast<int>((1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / M_PI) / 2 * n);
    for (int x = cx - 2; x <= cx + 2; ++x)
      for (int y = cy - 2; y <= cy + 2; ++y) {
        const std::string tile = std::to_string(map->Zoom()) + "/" + std::to_string(x) + "/" + std::to_string(y);
        std::filesystem::create_directories(cache.path() / "grid" / std::to_string(map->Zoom()) / std::to_string(x));
        std::ofstream(cache.path() / "grid" / tile, std::ios::binary)
            << (bad ? "{\"grid\":[\"!!\",\"!" : gridTile(tile, rows, half));
      }
  }
  void MakeLayer() {
    WriteTiles();
    layer = std::make_unique<TLWNativeUTFLayer>(map, "grid", [](std::string& url, int32_t x, int32_t y, int32_t z) {
      // Never fetched: the tiles are read from the disk cache.
      url = std::string("http://127.0.0.1:9/grid/") + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".json";
    });
    layer->OnMouseOver = [this](TObject* s) { Note("over", s); };
    layer->OnMouseOut = [this](TObject* s) { Note("out", s); };
    layer->OnMouseMove = [this](TObject* s) { Note("move", s); };
    layer->OnMouseClick = [this](TObject* s) { Note("click", s); };
    layer->setVisible(true);
  }
  void Note(const char* what, TObject* sender) {
    EXPECT_EQ(sender, layer.get());
    events.push_back(std::string(what) + " " + layer->getData("cell") + layer->getData("name"));
  }
  // Moves the pointer and waits (bounded) until the tile under it has arrived and was read.
  void MoveTo(float x, float y) {
    Move(x, y);
    WaitFor([&] { return !layer->Data().Text().empty(); });
  }
  // One move of the pointer, past the map's drop window for moves that come too fast.
  void Move(float x, float y) {
    map->ShapesGroup()->ShapesReady = true;
    clock->AdvanceMs(30);
    host->InjectMouseMove(x, y);
    host->Pump();
  }
  // The tile and cell under a screen point, from its position on the Mercator world.
  std::string expectedCell(int rowsOfGrid) {
    const TLatLng p = map->MouseLatLng();
    const double n = std::pow(2.0, map->Zoom());
    const double fx = (p.Lng + 180) / 360 * n;
    const double lat = p.Lat * M_PI / 180;
    const double fy = (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / M_PI) / 2 * n;
    const int tx = static_cast<int>(fx), ty = static_cast<int>(fy);
    const int col = static_cast<int>((fx - tx) * rowsOfGrid), row = static_cast<int>((fy - ty) * rowsOfGrid);
    return std::to_string(map->Zoom()) + "/" + std::to_string(tx) + "/" + std::to_string(ty) + "/" +
           std::to_string(row) + "/" + std::to_string(col);
  }

  TempDir cache;
  std::unique_ptr<TLWNativeUTFLayer> layer;
  std::vector<std::string> events;
  int rows = 64;
  bool half = false;
  bool bad = false;
};

// The feature under the pointer is the one of the cell its position falls in, whatever the
// tile size, the zoom scale and the grid's resolution.
TEST_F(UTFLayerTest, TheFeatureUnderThePointerIsTheCellOfItsPosition) {
  struct Case {
    const char* name;
    int32_t tileSize;
    double zoom;
    int rows;
    int resolution;  // 0: not a whole number of pixels
  };
  const std::vector<Case> cases = {
      {"256-pixel tiles", 256, 12, 64, 4},
      {"512-pixel tiles", 512, 12, 64, 8},
      {"512-pixel tiles, fine grid", 512, 12, 128, 4},
      {"one pixel a cell", 256, 12, 256, 1},
      {"fractional zoom", 256, 12.5, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rows = c.rows;
    map->setTileSize(c.tileSize);
    map->setCenter(48.85, 2.35);
    map->setNumericalZoom(c.zoom);
    host->Pump();
    MakeLayer();
    for (auto [x, y] : std::vector<std::pair<float, float>>{{10, 10}, {200, 150}, {397, 33}, {123, 289}}) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      MoveTo(x, y);
      EXPECT_EQ(layer->getData("cell"), expectedCell(c.rows));
      EXPECT_EQ(layer->getData("note"), "a, b: {c}");
    }
    if (c.resolution > 0) {
      EXPECT_EQ(layer->Resolution(), c.resolution);
    }
    layer.reset();
  }
}

// Over, out, move and click: moving within a feature raises move only; leaving it for an empty
// cell raises out once; coming back raises over; a click names the feature under the pointer.
TEST_F(UTFLayerTest, EventsFollowThePointerInAndOutOfAFeature) {
  half = true;
  map->setCenter(0.0001, 0.0001);  // a tile's top-left corner at the view's centre
  map->SetZoom(10);
  host->Pump();
  MakeLayer();
  MoveTo(205, 155);  // a few pixels into the tile: its west half
  ASSERT_EQ(events, (std::vector<std::string>{"over west"}));
  Move(210, 160);
  Move(215, 160);
  Move(360, 160);  // the east half: no feature
  Move(370, 160);
  Move(215, 165);
  clock->AdvanceMs(30);
  host->InjectMouseDown(ui::mbLeft, 215, 165);
  host->InjectMouseUp(ui::mbLeft, 215, 165);
  host->Pump();
  Tick(300);
  ASSERT_GE(events.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 6),
            (std::vector<std::string>{"over west", "move west", "move west", "out ", "move ", "over west"}));
  EXPECT_EQ(events.back(), "click west");
}

// A truncated grid names nothing, says why, and the layer carries on.
TEST_F(UTFLayerTest, AnUnreadableGridNamesNothing) {
  bad = true;
  MakeLayer();
  Move(100, 100);
  WaitFor([&] { return layer->Grid().Error() != ""; });
  EXPECT_EQ(layer->Data().Count(), 0);
  EXPECT_NE(layer->Grid().Error(), "");
  EXPECT_TRUE(events.empty() || events.back().rfind("move", 0) == 0);
}

// The map freed with the layer attached and a tile on its way: nothing reaches the freed map.
TEST_F(UTFLayerTest, FreeingTheMapFirstLeavesTheLayerInert) {
  MakeLayer();
  Move(100, 100);
  delete map;
  map = nullptr;
  host->Pump();
  EXPECT_EQ(layer->Map(), nullptr);
  EXPECT_EQ(layer->Server(), nullptr);
  layer->doOnMapMouseMove(nullptr);
  layer.reset();
}

}  // namespace
}  // namespace orvane::test
