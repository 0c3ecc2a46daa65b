// One full repaint of a 1920 x 1080 map view from cached tiles with 10,000 shapes (points of
// interest, markers and lines), beside a bare Cairo pass that paints the same tile surfaces and
// the same shapes (circles, polylines, and the marker picture the map draws, at the same pixels)
// into the same surface in the same program. BM_BareCairo: arg 1 every shape, arg 2 without the
// markers, arg 0 the tiles alone (the pair of BM_ControlRepaintTilesOnly).
//
// The map composites its markers on helper threads: every row reports the wall time (Time) and
// the CPU time of the whole process (CPU).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_map.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_globals.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "tiles/ulwNativeTileServer.h"

using namespace orvane;

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kPois = 4000, kMarkers = 3000, kLines = 3000;

struct PixelShape {
  int kind;  // 0 point of interest, 1 marker, 2 line
  std::vector<std::pair<double, double>> points;
};

// The default marker's picture as the map draws it at kZoom, with its place relative to the
// marker's drawn corner (Left, Top): a map of its own with one marker and no tiles is rendered
// over black and over white, which gives the picture's premultiplied pixels and their coverage.
struct MarkerPicture {
  cairo_surface_t* surface = nullptr;
  int dx = 0, dy = 0;
};

constexpr int kZoom = 12;

MarkerPicture CaptureMarkerPicture(ui::TControl* form) {
  constexpr int kSide = 128;
  auto* map = new TOrvaneControl(form);
  map->SetBounds(0, 0, kSide, kSide);
  map->Loaded();
  map->setZoomEffect(false);
  map->setTileServer(tsNone);
  map->setOffScreen(true);
  map->setCenter(45.0, 5.0);
  map->SetZoom(kZoom);
  TLWShapeMarker* marker = map->AddMarker(45.0, 5.0, "markers");
  map->ShapesGroup()->ShapesToDraw();
  map->ShapesGroup()->ShapesReady = true;
  do map->ShapesGroup()->UpdateStyles();
  while (map->ShapesGroup()->isUpdateStyles);
  const auto render = [&](TAlphaColor background) {
    map->setEmptyTileColor(background);
    map->RepaintMap(false);
    const TBitmap& b = *map->LWCanvas()->Bitmap();
    std::vector<uint32_t> pixels(static_cast<size_t>(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) pixels[static_cast<size_t>(y) * kSide + x] = b.GetPixel(x, y);
    return pixels;
  };
  const std::vector<uint32_t> black = render(0xFF000000u), white = render(0xFFFFFFFFu);
  // Over black a pixel is the premultiplied colour; white adds 255 - alpha to each channel.
  int left = kSide, top = kSide, right = -1, bottom = -1;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if (black[static_cast<size_t>(y) * kSide + x] != 0xFF000000u ||
          white[static_cast<size_t>(y) * kSide + x] != 0xFFFFFFFFu) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
  MarkerPicture picture;
  if (right < left) return picture;
  const int w = right - left + 1, h = bottom - top + 1;
  picture.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(picture.surface);
  unsigned char* data = cairo_image_surface_get_data(picture.surface);
  const int stride = cairo_image_surface_get_stride(picture.surface);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t b = black[static_cast<size_t>(y + top) * kSide + x + left];
      const uint32_t wh = white[static_cast<size_t>(y + top) * kSide + x + left];
      const int alpha = std::clamp(255 - static_cast<int>((wh >> 8) & 0xFF) + static_cast<int>((b >> 8) & 0xFF), 0, 255);
      const uint32_t premultiplied = static_cast<uint32_t>(alpha) << 24 | (b & 0x00FFFFFFu);
      std::memcpy(data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, &premultiplied, 4);
    }
  cairo_surface_mark_dirty(picture.surface);
  picture.dx = left - marker->Left();
  picture.dy = top - marker->Top();
  delete map;
  return picture;
}

struct Scene {
  std::unique_ptr<ui::THeadlessHost> host;
  TOrvaneControl* map = nullptr;
  std::vector<PixelShape> shapes;
  MarkerPicture marker;
  bool complete = false;

  Scene() {
    map = bench::NewHeadlessMap(host, kW, kH);
    bench::UseGeneratedTiles(*map);
    map->setCenter(45.0, 5.0);
    map->SetZoom(kZoom);
    map->OnCompleteTiles = [this](TObject*) { complete = true; };
    // Tiles into the memory cache.
    Dispatcher().pumpUntil([this] { return complete; }, 60000);

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> px(0, kW - 1), py(0, kH - 1), step(-60, 60);
    map->BeginUpdate();
    auto at = [this](int x, int y) { return map->FromXYToLatLng(x, y); };
    for (int i = 0; i < kPois; ++i) {
      const TLatLng p = at(px(rng), py(rng));
      TLWShapePOI* poi = map->AddPOI(p.Lat, p.Lng, "pois");
      poi->setColor(0xFF3060C0);
      poi->setWidth(10);
      poi->setHeight(10);
    }
    for (int i = 0; i < kMarkers; ++i) {
      const TLatLng p = at(px(rng), py(rng));
      map->AddMarker(p.Lat, p.Lng, "markers");
    }
    for (int i = 0; i < kLines; ++i) {
      std::vector<double> points;
      int x = px(rng), y = py(rng);
      for (int k = 0; k < 4; ++k) {
        const TLatLng p = at(x, y);
        points.push_back(p.Lat);
        points.push_back(p.Lng);
        x += step(rng);
        y += step(rng);
      }
      map->AddLine(points, "lines")->setColor(0xFF40A040);
    }
    map->EndUpdate();
    // Every shape styled (style budget lifted), then one render to settle the screen caches.
    const int32_t budget = _MAX_MILLISECOND_FOR_STYLES.load();
    _MAX_MILLISECOND_FOR_STYLES = 1 << 30;
    _MAX_MILLISECOND_BEFORE_STOP_DRAW = 1 << 30;
    map->ShapesGroup()->ShapesToDraw();
    map->ShapesGroup()->ShapesReady = true;
    do map->ShapesGroup()->UpdateStyles();
    while (map->ShapesGroup()->isUpdateStyles);
    _MAX_MILLISECOND_FOR_STYLES = budget;
    complete = false;
    map->Invalidate();
    Dispatcher().pumpUntil([this] { return complete; }, 60000);

    // The same shapes in pixels for the bare pass; the markers at the corners the map drew them.
    marker = CaptureMarkerPicture(host->Form());
    TLWShapeMarkerList& markers = *map->getShapesGroup("markers")->Markers();
    std::mt19937 again(7);
    std::uniform_int_distribution<int> qx(0, kW - 1), qy(0, kH - 1), qstep(-60, 60);
    for (int i = 0; i < kPois + kMarkers; ++i) {
      PixelShape p{i < kPois ? 0 : 1, {{double(qx(again)), double(qy(again))}}};
      if (p.kind == 1) {
        const TLWShape& m = *markers.getShape(i - kPois);
        p.points[0] = {double(m.Left() + marker.dx), double(m.Top() + marker.dy)};
      }
      shapes.push_back(std::move(p));
    }
    for (int i = 0; i < kLines; ++i) {
      PixelShape l{2, {}};
      int x = qx(again), y = qy(again);
      for (int k = 0; k < 4; ++k) {
        l.points.emplace_back(x, y);
        x += qstep(again);
        y += qstep(again);
      }
      shapes.push_back(std::move(l));
    }
  }
};

Scene& SharedScene() {
  static Scene scene;
  return scene;
}

// Arg 0: every shape; arg 1: without the markers.
void BM_ControlFullRepaint(benchmark::State& state) {
  Scene& s = SharedScene();
  const bool markers = state.range(0) == 0;
  s.map->getShapesGroup("markers")->setShow(markers);
  uint64_t incomplete = 0;
  for (auto _ : state) {
    s.map->RepaintMap(false);  // a render as the repaint timer starts it
    if (s.map->DrawTiles() != s.map->RequestTiles()) ++incomplete;
    benchmark::ClobberMemory();
  }
  state.counters["tiles"] = s.map->DrawTiles();
  state.counters["incomplete_frames"] = static_cast<double>(incomplete);
  s.map->getShapesGroup("markers")->setShow(true);
}

// The tiles alone: arg 0 every group hidden (Visible off), the share of the render that is not
// the shapes; arg 1 every group not drawn (Show off) but visible, whose shapes the render still
// collects for the style pass and hovering.
void BM_ControlRepaintTilesOnly(benchmark::State& state) {
  Scene& s = SharedScene();
  const bool hide = state.range(0) == 0;
  const std::vector<std::string> names = {"pois", "markers", "lines"};
  const auto set = [&](bool on) {
    for (const std::string& n : names) {
      TLWShapes* g = s.map->getShapesGroup(n);
      if (hide)
        g->setVisible(on);
      else
        g->setShow(on);
    }
  };
  set(false);
  for (auto _ : state) {
    s.map->RepaintMap(false);  // a render as the repaint timer starts it
    benchmark::ClobberMemory();
  }
  set(true);
}

void BM_BareCairo(benchmark::State& state) {
  Scene& s = SharedScene();
  const bool withShapes = state.range(0) != 0;
  const bool withMarkers = state.range(0) == 1;
  TOrvaneControl& map = *s.map;
  // The tile surfaces the control drew, at the same places.
  struct Cell {
    cairo_surface_t* surface;
    double x, y;
  };
  std::vector<Cell> cells;
  TOrvaneServer& server = *map.MapServer();
  for (int32_t x = map.StartX(); x <= map.StartX() + map.GridMaxX(); ++x)
    for (int32_t y = map.StartY(); y <= map.StartY() + map.GridMaxY(); ++y) {
      const double left = static_cast<double>(map.ScreenX() + int64_t{x} * 256 - 1);
      const double top = static_cast<double>(map.ScreenY() + int64_t{y} * 256 - 1);
      if (left >= kW || top >= kH || left + 256 < 0 || top + 256 < 0) continue;
      if (server.GetTileFromCache(false, server.TileKey(x, y, map.Zoom(), false)) && server.GraphicTile() != nullptr)
        cells.push_back({server.GraphicTile()->Surface(), left, top});
    }
  // The surface the map renders into.
  cairo_surface_t* target = map.LWCanvas()->Bitmap()->Surface();
  for (auto _ : state) {
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    cairo_paint(cr);
    for (const Cell& c : cells) {
      cairo_set_source_surface(cr, c.surface, c.x, c.y);
      cairo_rectangle(cr, c.x, c.y, 256, 256);
      cairo_fill(cr);
    }
    cairo_set_line_width(cr, 2);
    if (withShapes)
    for (const PixelShape& p : s.shapes) {
      if (p.kind == 2) {
        cairo_move_to(cr, p.points[0].first, p.points[0].second);
        for (size_t k = 1; k < p.points.size(); ++k) cairo_line_to(cr, p.points[k].first, p.points[k].second);
        cairo_set_source_rgb(cr, 0.25, 0.63, 0.25);
        cairo_stroke(cr);
      } else if (p.kind == 0) {
        cairo_arc(cr, p.points[0].first, p.points[0].second, 5, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.19, 0.38, 0.75);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_stroke(cr);
      } else if (withMarkers && s.marker.surface != nullptr) {
        cairo_set_source_surface(cr, s.marker.surface, p.points[0].first, p.points[0].second);
        cairo_paint(cr);
      }
    }
    cairo_destroy(cr);
    cairo_surface_flush(target);
    benchmark::ClobberMemory();
  }
  state.counters["tiles"] = static_cast<double>(cells.size());
  if (withMarkers && s.marker.surface == nullptr) state.SkipWithError("the marker picture was not captured");
}

}  // namespace

BENCHMARK(BM_ControlFullRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ControlRepaintTilesOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_BareCairo)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_BareCairo)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_BareCairo)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
