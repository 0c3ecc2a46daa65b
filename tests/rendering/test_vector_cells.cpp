// The vector tiles of a repaint kept between BeginVMTCells and EndVMTCells and painted together on
// several threads give the picture, the collected and placed labels and icons and the surface's
// state of painting them one after the other.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/lwStreams.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwVectorStyles.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwMapZip.h"
#include "tiles/vector_tile.h"
#include "vector_fixture.h"

namespace orvane {
namespace {

using test::DataFile;

// The bundled world map: its tiles are read from the archive.
std::string WorldDir() { return DataFile("../../apps/orvane-render/world"); }

enum class TSource { Fixture, Places, World };

// One tile of a view: its archive address (the fixture's labels tiles take x and y) and its
// top-left corner; Again paints the tile of the cell before once more (a copy of the world).
struct TCellAt {
  int X = 0, Y = 0;  // tile column and row
  int Left = 0, Top = 0;
  bool Again = false;
};

struct TCellsCase {
  const char* Name;
  TSource Source;
  int Width, Height;
  double Scale;       // device pixels per logical pixel
  int Z;              // zoom of the world's tiles
  double Zoom;        // scale of the 512-pixel decode square
  double MapZoom;
  TMatrix Matrix;     // the surface's transform while the tiles paint
  bool AllKept;       // every tile is kept (else some are painted at once)
  std::vector<TCellAt> Cells;
};

// The tiles of a grid of Columns x Rows from (Left, Top), Side apart, last column and row first
// (the map control's order).
std::vector<TCellAt> Grid(int Columns, int Rows, int Left, int Top, int Side) {
  std::vector<TCellAt> cells;
  for (int x = Columns - 1; x >= 0; --x)
    for (int y = Rows - 1; y >= 0; --y) cells.push_back({x, y, Left + x * Side, Top + y * Side});
  return cells;
}

std::vector<TCellAt> With(std::vector<TCellAt> Cells, const TCellAt& More) {
  Cells.push_back(More);
  return Cells;
}

// Icons fitted to their labels and plain labels, the same names in several tiles (in another
// letter case, as a tile may spell them), some of them in the first tile.
const char* kPlacesStyle = R"({"layers": [
  {"id": "back", "type": "background", "paint": {"background-color": "#f0f0e0"}},
  {"id": "shield", "type": "symbol", "source-layer": "shield",
   "layout": {"text-field": "{name}", "text-size": 14, "icon-image": "marker_red", "icon-text-fit": "both"},
   "paint": {"text-color": "#202020"}},
  {"id": "town", "type": "symbol", "source-layer": "town",
   "layout": {"text-field": "{name}", "text-size": 12, "symbol-sort-key": ["get", "rank"]},
   "paint": {"text-color": "#000000", "circle-radius": 4}}
]})";

std::unique_ptr<TDecodedTile> PlacesTile(int X, int Y) {
  const std::string n = std::to_string((X + Y) % 3);
  return test::BuildTile({{"shield", "A" + n, 100, 120, 0},
                          {"shield", (X % 2 != 0 ? "b" : "B") + n, 300, 200, 0},
                          {"shield", "Route " + std::to_string(X), 200, 400, 0},
                          {"town", (Y % 2 != 0 ? "north" : "North") + n, 400, 60, X},
                          {"town", "Mill " + std::to_string(Y), 60, 300, Y}});
}

std::unique_ptr<TDecodedTile> LoadTile(const TCellsCase& C, const TCellAt& At, TLWMapZip* Zip) {
  if (C.Source == TSource::Places) return PlacesTile(At.X, At.Y);
  TMemoryStream stream;
  if (C.Source == TSource::Fixture) {
    stream.LoadFromFile(DataFile("vector-style/tiles/labels-" + std::to_string(At.X % 2) + "-" +
                                 std::to_string(At.Y % 2) + ".pbf"));
  } else {
    Zip->ReadStream("world/" + std::to_string(C.Z) + "/" + std::to_string(At.X) + "/" + std::to_string(At.Y),
                    stream);
  }
  auto tile = std::make_unique<TDecodedTile>();
  tile->LoadFromStream(stream, 512);
  return tile;
}

std::vector<uint8_t> PixelBytes(const TBitmap& Bitmap) {
  TBitmapData data;
  std::vector<uint8_t> bytes;
  const_cast<TBitmap&>(Bitmap).Map(TMapAccess::Read, data);
  for (int32_t y = 0; y < data.Height(); ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(data.Scanline(y));
    bytes.insert(bytes.end(), row, row + static_cast<size_t>(data.Width()) * 4);
  }
  return bytes;
}

std::string Describe(const TVectorText& T) {
  char s[256];
  std::snprintf(s, sizeof s, "%d,%d,%d,%d z%g f%g %08X %08X %g ", T.FRect.Left, T.FRect.Top, T.FRect.Right,
                T.FRect.Bottom, T.FZindex, T.FFontSize, T.FColor, T.FStrokeColor, T.FStrokeWith);
  return s + T.FFontName + " " + T.FText;
}

std::string Describe(const TVectorIcon& I) {
  char s[256];
  std::snprintf(s, sizeof s, "%d,%d,%d,%d at %d,%d %dx%d from %d,%d scale %g,%g z%g", I.FRect.Left, I.FRect.Top,
                I.FRect.Right, I.FRect.Bottom, I.FX, I.FY, I.FW, I.FH, I.FIX, I.FIY, I.FIW, I.FIH, I.FZindex);
  return s;
}

// What a repaint gives: the pixels, every list of labels and icons, and the surface's state.
struct TRepaint {
  std::vector<uint8_t> Pixels;
  bool PaintedBeforeEnd = false;  // some pixel changed before EndVMTCells
  std::vector<std::string> Labels, Texts, Icons, PlacedTexts, PlacedIcons, State;
};

TRepaint Repaint(const TCellsCase& C, int32_t Threads, std::vector<std::unique_ptr<TDecodedTile>>& Tiles) {
  auto canvas = std::make_unique<TLWCanvas>(C.Scale);
  canvas->setSize(C.Width, C.Height);
  canvas->Clear(0xFFFFFFFF);
  if (C.Source == TSource::Places) {
    EXPECT_TRUE(canvas->VectorStyles().setJSOnStyle(kPlacesStyle));
    EXPECT_TRUE(canvas->VectorStyles().Sprite().LoadFromFile(DataFile("vector-style/sprite.png"),
                                                             DataFile("vector-style/sprite.json")));
  } else if (C.Source == TSource::Fixture) {
    EXPECT_TRUE(canvas->VectorStyles().LoadFromFile(DataFile("vector-style/style.json")));
    EXPECT_TRUE(canvas->VectorStyles().Sprite().LoadFromFile(DataFile("vector-style/sprite.png"),
                                                             DataFile("vector-style/sprite.json")));
  } else {
    EXPECT_TRUE(canvas->VectorStyles().LoadFromFile(WorldDir() + "/style.json"));
  }
  canvas->RectView = {0, 0, C.Width, C.Height};
  canvas->VMTCellThreads = Threads;
  canvas->Canvas()->SetMatrix(C.Matrix);
  const std::vector<uint8_t> blank = PixelBytes(*canvas->Bitmap());

  canvas->BeginVMt();
  canvas->BeginVMTCells();
  for (size_t i = 0; i < C.Cells.size(); ++i) {
    const TCellAt& at = C.Cells[i];
    TDecodedTile& tile = *Tiles[at.Again ? i - 1 : i];
    canvas->DrawVMT(at.Left, at.Top, C.MapZoom, C.Zoom, tile, true);
  }
  TRepaint r;
  r.PaintedBeforeEnd = PixelBytes(*canvas->Bitmap()) != blank;
  canvas->EndVMTCells();
  canvas->Canvas()->SetMatrix(TMatrix::Identity());
  canvas->DrawVMTIcons();
  canvas->DrawVMTLabels();

  r.Pixels = PixelBytes(*canvas->Bitmap());
  r.Labels = canvas->VectorLabelList();
  for (const auto& t : canvas->VectorTextList()) r.Texts.push_back(Describe(*t));
  for (const auto& i : canvas->VectorIconList()) r.Icons.push_back(Describe(*i));
  for (const TVectorText* t : canvas->DrawVectorTextList()) r.PlacedTexts.push_back(Describe(*t));
  for (const TVectorIcon* i : canvas->DrawVectorIconList()) r.PlacedIcons.push_back(Describe(*i));
  char s[128];
  std::snprintf(s, sizeof s, "brush %08X pen %08X width %g opacity %g fill %g", canvas->Brush().Color,
                canvas->Pen().Color, canvas->Pen().Thickness, canvas->Opacity(), canvas->FillOpacity());
  r.State.push_back(s);
  return r;
}

const std::vector<TCellsCase>& Cases() {
  static const TMatrix identity;
  static const TMatrix halfPixel = TMatrix::CreateTranslation(0.5, 0);
  static const TMatrix scaled = TMatrix::CreateScaling(0.5, 0.5);
  static const std::vector<TCellsCase> cases = {
      // Labels repeated across the tiles (in other letter cases), icons fitted to their labels.
      {"fixture 2x2", TSource::Fixture, 1024, 1024, 1, 0, 1, 14, identity, true, Grid(2, 2, 0, 0, 512)},
      {"fixture 3x2 device scale 2", TSource::Fixture, 700, 600, 2, 0, 0.5, 14, identity, true,
       Grid(3, 2, -20, -1, 256)},
      {"fixture scaled by the transform", TSource::Fixture, 1024, 1024, 1, 0, 1, 14, scaled, true,
       Grid(2, 2, 0, 0, 512)},
      // Painted at once: a side of 358.4 pixels, a half-pixel move, a device scale of 1.5 on odd places.
      {"fixture fractional side", TSource::Fixture, 800, 800, 1, 0, 0.7, 14, identity, false,
       Grid(2, 2, 0, 0, 358)},
      {"fixture half-pixel move", TSource::Fixture, 1024, 1024, 1, 0, 1, 14, halfPixel, false,
       Grid(2, 2, 0, 0, 512)},
      {"fixture device scale 1.5", TSource::Fixture, 700, 700, 1.5, 0, 0.5, 14, identity, false,
       Grid(2, 2, 1, 1, 256)},
      // A tile painted twice, and a tile over another: painted at once after those kept before.
      {"fixture world copy", TSource::Fixture, 1024, 1024, 1, 0, 0.5, 14, identity, false,
       With(Grid(2, 2, 0, 0, 256), {0, 0, 600, 600, true})},
      {"fixture overlapping", TSource::Fixture, 1024, 1024, 1, 0, 0.5, 14, identity, false,
       With(Grid(2, 2, 0, 0, 256), {1, 1, 128, 128})},
      {"places 3x3", TSource::Places, 1536, 1536, 1, 0, 1, 14, identity, true, Grid(3, 3, 0, 0, 512)},
      {"places 4x2 at 200 pixels, one tile again", TSource::Places, 900, 500, 1, 0, 200.0 / 512, 14, identity, false,
       With(Grid(4, 2, 10, 10, 200), {0, 0, 810, 10, true})},
      {"world zoom 0", TSource::World, 512, 256, 1, 0, 1, 0, identity, true, {{0, 0, 0, -128}}},
      {"world zoom 1", TSource::World, 1024, 512, 1, 1, 1, 1, identity, true, Grid(2, 2, -1, -257, 512)},
      {"world zoom 2", TSource::World, 2048, 1024, 1, 2, 1, 2, identity, true, Grid(4, 4, -1, -513, 512)},
      {"world zoom 3 at 300 pixels", TSource::World, 1200, 900, 1, 3, 300.0 / 512, 3, identity, true,
       Grid(4, 3, -1, -1, 300)},
      {"world zoom 2 device scale 1.5", TSource::World, 600, 500, 1.5, 2, 0.25, 2, identity, false,
       Grid(4, 4, -3, -7, 128)},
      {"world zoom 1 fractional side", TSource::World, 1024, 1024, 1, 1, 1.3, 1, identity, false,
       Grid(2, 2, -5, -5, 665)},
  };
  return cases;
}

TEST(VectorCells, ThreadedRepaintEqualsPaintingOneAfterTheOther) {
  const bool world = std::filesystem::exists(WorldDir() + "/world.zip");
  std::unique_ptr<TLWMapZip> zip;
  if (world) zip = std::make_unique<TLWMapZip>(WorldDir() + "/world.zip", "");
  for (const TCellsCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    if (c.Source == TSource::World && !world) {
      std::printf("no world archive beside the renderer: \"%s\" left out\n", c.Name);
      continue;
    }
    // Each repaint decodes its own tiles, so that neither finds the other's transforms.
    std::vector<std::unique_ptr<TDecodedTile>> once, again;
    for (const TCellAt& at : c.Cells) {
      once.push_back(LoadTile(c, at, zip.get()));
      again.push_back(LoadTile(c, at, zip.get()));
    }
    const TRepaint direct = Repaint(c, 1, once);
    const TRepaint threaded = Repaint(c, 4, again);
    EXPECT_TRUE(direct.PaintedBeforeEnd);
    EXPECT_EQ(threaded.PaintedBeforeEnd, !c.AllKept);
    EXPECT_TRUE(direct.Pixels == threaded.Pixels) << "the pictures differ";
    EXPECT_EQ(direct.Labels, threaded.Labels);
    EXPECT_EQ(direct.Texts, threaded.Texts);
    EXPECT_EQ(direct.Icons, threaded.Icons);
    EXPECT_EQ(direct.PlacedTexts, threaded.PlacedTexts);
    EXPECT_EQ(direct.PlacedIcons, threaded.PlacedIcons);
    EXPECT_EQ(direct.State, threaded.State);
    if (c.Source != TSource::World) {
      EXPECT_FALSE(direct.Texts.empty());
    }
  }
}

TEST(VectorCells, SurfacesRepaintingOnTwoThreadsAtOnceGiveTheirOwnPictures) {
  // The threads that paint kept tiles serve one repaint at a time: a surface that finds them busy
  // paints its tiles alone, and both pictures are still those of painting one after the other.
  const TCellsCase& c = Cases()[0];
  std::vector<std::unique_ptr<TDecodedTile>> once;
  std::vector<std::vector<std::unique_ptr<TDecodedTile>>> tiles(2);
  for (const TCellAt& at : c.Cells) {
    once.push_back(LoadTile(c, at, nullptr));
    for (auto& own : tiles) own.push_back(LoadTile(c, at, nullptr));
  }
  const TRepaint direct = Repaint(c, 1, once);
  std::vector<TRepaint> threaded(tiles.size());
  {
    std::vector<std::thread> threads;
    for (size_t t = 0; t < tiles.size(); ++t)
      threads.emplace_back([&, t] {
        for (int round = 0; round < 3; ++round) threaded[t] = Repaint(c, 4, tiles[t]);
      });
    for (std::thread& t : threads) t.join();
  }
  for (const TRepaint& r : threaded) {
    EXPECT_TRUE(r.Pixels == direct.Pixels) << "the pictures differ";
    EXPECT_EQ(r.Texts, direct.Texts);
    EXPECT_EQ(r.PlacedTexts, direct.PlacedTexts);
    EXPECT_EQ(r.PlacedIcons, direct.PlacedIcons);
  }
}

}  // namespace
}  // namespace orvane
