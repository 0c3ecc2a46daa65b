// The vector-tile entry points of the drawing surface: painting the tiles of one repaint, then
// placing and drawing the labels and icons they collected.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <cairo.h>

#include "core/ulwMapUtil_globals.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_budget.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwVectorStyles.h"
#include "tiles/vector_tile.h"

namespace orvane {

namespace {

// Side of the square a tile is decoded into.
constexpr double kDecodeSquare = 512.0;
// While the map moves, at most this many features of a layer are painted per rule.
constexpr size_t kFeaturesInMove = 21;

// Places Item among the accepted items: an item that overlaps none is appended; one that wins
// against every accepted item it overlaps takes the place of the first of them and the others
// are dropped; otherwise it is dropped. So no two accepted items ever overlap.
template <typename T, typename Wins>
void placeItem(std::vector<T*>& Accepted, T* Item, Wins&& wins) {
  size_t first = Accepted.size();
  for (size_t i = 0; i < Accepted.size(); ++i) {
    if (!RectsOverlap(Item->FRect, Accepted[i]->FRect)) continue;
    if (!wins(*Item, *Accepted[i])) return;
    if (first == Accepted.size()) first = i;
  }
  if (first == Accepted.size()) {
    Accepted.push_back(Item);
    return;
  }
  Accepted[first] = Item;
  const auto beaten = std::remove_if(Accepted.begin() + static_cast<std::ptrdiff_t>(first) + 1, Accepted.end(),
                                     [&](T* other) { return RectsOverlap(Item->FRect, other->FRect); });
  Accepted.erase(beaten, Accepted.end());
}

// The rules that paint a layer of a tile at the map's zoom; nullptr when none does.
TVectorLayerStyleRules* layerRules(TVectorStyles& Styles, const TDecodedLayer* Layer, double MapZoom) {
  if (!Layer || !Layer->Layer()) return nullptr;
  const std::string& name = Layer->Layer()->name;
  const TVectorLayer* source = Styles.Layers().IndexOf(name);
  if (!source || !source->Visible() || MapZoom < source->MinZoom() || (MapZoom > source->MaxZoom() && MapZoom < 15))
    return nullptr;
  return Styles.findVectorLayerStyleRules(name);
}

#if !LW_VCL
// How many threads paint the kept tiles at most: the library's budget, at most four.
size_t cellThreads() { return std::min(HelperThreadBudget(), 4u); }

// The threads that paint kept tiles beside the calling thread, kept for the process's life (a
// repaint would otherwise start and join its threads every time). One run at a time: a surface
// that finds them busy (a repaint on another thread) paints its tiles alone.
class TCellWorkers {
public:
  static TCellWorkers& Get() {
    static TCellWorkers workers;
    return workers;
  }
  TCellWorkers(const TCellWorkers&) = delete;
  TCellWorkers& operator=(const TCellWorkers&) = delete;
  ~TCellWorkers() {
    {
      const std::lock_guard lock(FLock);
      FStop = true;
    }
    FWake.notify_all();
    for (std::thread& t : FThreads) t.join();
  }
  // Starts Helpers threads ahead of the first run; they wait for it.
  void Start(size_t Helpers) {
    const std::lock_guard lock(FLock);
    startThreads(Helpers);
  }
  // Runs Work(0) on the calling thread and Work(1) to Work(Helpers) on kept threads (fewer when
  // no more threads can be started), and returns when all have returned; false, having run
  // nothing, when another run is under way. Work must not throw.
  bool Run(size_t Helpers, const std::function<void(size_t)>& Work) {
    const std::unique_lock run(FRun, std::try_to_lock);
    if (!run.owns_lock()) return false;
    {
      const std::lock_guard lock(FLock);
      Helpers = startThreads(Helpers);
      FWork = &Work;
      FWanted = Helpers;
      FBusy = Helpers;
      ++FGeneration;
    }
    FWake.notify_all();
    Work(0);
    std::unique_lock lock(FLock);
    FDone.wait(lock, [this] { return FBusy == 0; });
    FWork = nullptr;
    return true;
  }

private:
  TCellWorkers() = default;
  // Starts threads up to Helpers (under FLock); how many there are.
  size_t startThreads(size_t Helpers) {
    while (FThreads.size() < Helpers) {
      try {
        FThreads.emplace_back(&TCellWorkers::loop, this, FThreads.size() + 1);
      } catch (const std::system_error&) {
        return FThreads.size();
      }
    }
    return Helpers;
  }
  void loop(size_t Index) {
    uint64_t seen = 0;
    std::unique_lock lock(FLock);
    for (;;) {
      FWake.wait(lock, [&] { return FStop || (FGeneration != seen && Index <= FWanted); });
      if (FStop) return;
      seen = FGeneration;
      const std::function<void(size_t)>& work = *FWork;
      lock.unlock();
      work(Index);
      lock.lock();
      if (--FBusy == 0) FDone.notify_all();
    }
  }
  std::mutex FRun;   // held by the run under way
  std::mutex FLock;  // the rest
  std::condition_variable FWake, FDone;
  std::vector<std::thread> FThreads;
  const std::function<void(size_t)>* FWork = nullptr;
  uint64_t FGeneration = 0;
  size_t FWanted = 0, FBusy = 0;
  bool FStop = false;
};
#endif

}  // namespace

void StartVectorPaintThreads() {
#if !LW_VCL
  if (cellThreads() > 1) TCellWorkers::Get().Start(cellThreads() - 1);
#endif
}

bool TLWCanvas::addVectorLabel(const std::string& Text) {
  if (!FVectorLabelKeys.insert(CaseFold(Text)).second) return false;
  FVectorLabelList.push_back(Text);
  if (FCellPainter) {
    FCellLabels.emplace_back();
    FCellLabels.back().Text = Text;
  }
  return true;
}

void TLWCanvas::BeginVMt() {
  paintVMTCells();
  FDrawVectorIconList.clear();
  FDrawVectorTextList.clear();
  FVectorIconList.clear();
  FVectorTextList.clear();
  FVectorLabelList.clear();
  FVectorLabelKeys.clear();
}

void TLWCanvas::noteLabelPlace(int32_t X, int32_t Y, int32_t MaxWidth, int32_t Padding) {
  if (!FCellPainter || FCellLabels.empty()) return;
  TCellLabel& l = FCellLabels.back();
  l.Measure = FontSize() > 0;
  l.Font = _Canvas->Font;
  l.X = X, l.Y = Y, l.MaxWidth = MaxWidth, l.Padding = Padding;
}

void TLWCanvas::noteFittedIcon(uint8_t Fit) {
  if (!FCellPainter || FCellLabels.empty()) return;
  FCellLabels.back().Fit = Fit;
  FCellLabels.back().Placeholder = FVectorTextList.size();
  FCellLabels.back().Icon = FVectorIconList.size();
}

void TLWCanvas::noteLabel() {
  if (FCellPainter && !FCellLabels.empty()) FCellLabels.back().Label = FVectorTextList.size();
}

void TLWCanvas::BeginVMTCells() {
  paintVMTCells();
  FVMTCellsOpen = true;
}

void TLWCanvas::EndVMTCells() {
  FVMTCellsOpen = false;
  paintVMTCells();
}

void TLWCanvas::DrawVMT(int32_t X, int32_t Y, double MapZoom, double Zoom, TDecodedTile& Tile, bool DrawBackGround) {
  if (keepVMTCell(X, Y, MapZoom, Zoom, Tile, DrawBackGround)) return;
  paintVMTCells();
  paintVMT(X, Y, MapZoom, Zoom, Tile, DrawBackGround);
}

bool TLWCanvas::keepVMTCell(int32_t X, int32_t Y, double MapZoom, double Zoom, TDecodedTile& Tile,
                            bool DrawBackGround) {
#if LW_VCL
  (void)X, (void)Y, (void)MapZoom, (void)Zoom, (void)Tile, (void)DrawBackGround;
  return false;
#else
  if (!FVMTCellsOpen || VMTCellThreads == 1 || (VMTCellThreads == 0 && cellThreads() < 2) || FCellPainter ||
      _Canvas != FBitmapCanvas.get() || !FBitmap ||
      !FBitmap->Surface() || cairo_image_surface_get_format(FBitmap->Surface()) != CAIRO_FORMAT_ARGB32)
    return false;
  // The square, in device pixels, must lie on whole pixels (as the clip is a float rectangle).
  const TMatrix& m = _Canvas->Matrix();
  if (m.m12 != 0 || m.m21 != 0 || !(m.m11 > 0) || !(m.m22 > 0)) return false;
  const double side = kDecodeSquare * Zoom;
  const TRectF clip = TRectF{static_cast<float>(X), static_cast<float>(Y), static_cast<float>(X + side),
                             static_cast<float>(Y + side)};
  const double s = _Canvas->Scale();
  const double l = (clip.Left * m.m11 + m.m31) * s, r = (clip.Right * m.m11 + m.m31) * s;
  const double t = (clip.Top * m.m22 + m.m32) * s, b = (clip.Bottom * m.m22 + m.m32) * s;
  const auto whole = [](double v) { return std::isfinite(v) && v == std::nearbyint(v); };
  if (!whole(l) || !whole(r) || !whole(t) || !whole(b) || !(l < r) || !(t < b)) return false;
  for (const auto& c : FVMTCells)
    if (c->Tile == &Tile || (l < c->Right && r > c->Left && t < c->Bottom && b > c->Top)) return false;
  auto cell = std::make_unique<TVMTCell>();
  cell->X = X, cell->Y = Y, cell->MapZoom = MapZoom, cell->Zoom = Zoom, cell->Tile = &Tile;
  cell->DrawBackGround = DrawBackGround;
  cell->Left = l, cell->Top = t, cell->Right = r, cell->Bottom = b;
  cell->Fill = _Canvas->Fill;
  cell->Stroke = _Canvas->Stroke;
  cell->Font = _Canvas->Font;
  cell->Matrix = m;
  cell->Clip = _Canvas->Clip();
  cell->Opacity = FOpacity, cell->FillOpacity = FFillOpacity;
  cell->Weight = FWeight, cell->Angle = FAngle, cell->CenterRotation = FCenterRotation;
  cell->CosAngle = CAngle, cell->SinAngle = SAngle;
  cell->Dash = FDash;
  cell->InMove = FisInMove;
  cell->RectView = RectView;
  cell->LabelKeys = FVectorLabelKeys;
  // The surface's state as painting the tile now would leave it: the clip's save slot, the state
  // a painted layer puts back, and the canvas's state put back by the end of the clip.
  FSaveState = _Canvas->SaveState();
  FClipSaved = true;
  for (const auto& layer : Tile.Layers()) {
    if (!layerRules(paintStyles(), layer.get(), MapZoom)) continue;
    SaveCanvas();
    RestoreCanvas();
    break;
  }
  UnClip();
  FVMTCells.push_back(std::move(cell));
  return true;
#endif
}

void TLWCanvas::paintVMTCells() {
#if !LW_VCL
  if (FVMTCells.empty()) return;
  std::vector<std::unique_ptr<TVMTCell>> cells = std::move(FVMTCells);
  FVMTCells.clear();
  cairo_surface_t* target = FBitmap ? FBitmap->Surface() : nullptr;
  if (target == nullptr) return;
  cairo_surface_flush(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
  const int stride = cairo_image_surface_get_stride(target);
  const size_t threads =
      std::min({cells.size(), VMTCellThreads > 0 ? static_cast<size_t>(VMTCellThreads) : cellThreads()});
  while (FCellPainters.size() < threads) {
    auto painter = std::unique_ptr<TLWCanvas>(new TLWCanvas(FScale, TCellPainterTag{}));
    painter->FSharedStyles = FVectorStyles.get();
    FCellPainters.push_back(std::move(painter));
  }
  std::atomic<size_t> next{0};
  const auto work = [&](TLWCanvas& P) {
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> own(
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, stride), &cairo_surface_destroy);
    for (size_t i = next++; i < cells.size(); i = next++) {
      TVMTCell& c = *cells[i];
      auto canvas = std::make_unique<TCairoCanvas>(own.get(), FScale);
      for (const TCanvasClip& clip : c.Clip) {
        canvas->SetMatrix(clip.Matrix);
        canvas->IntersectClipRect(clip.Rect);
      }
      canvas->SetMatrix(c.Matrix);
      canvas->Fill = c.Fill;
      canvas->Stroke = c.Stroke;
      canvas->Font = c.Font;
      P.setCanvas(canvas.get());
      P.FCellCanvas = std::move(canvas);
      P.FOpacity = c.Opacity, P.FFillOpacity = c.FillOpacity;
      P.FWeight = c.Weight;
      P.FAngle = c.Angle, P.CAngle = c.CosAngle, P.SAngle = c.SinAngle;
      P.FCenterRotation = c.CenterRotation;
      P.FDash = c.Dash;
      P.FisInMove = c.InMove;
      P.RectView = c.RectView;
      P.FVectorLabelKeys = std::move(c.LabelKeys);
      try {
        P.paintVMT(c.X, c.Y, c.MapZoom, c.Zoom, *c.Tile, c.DrawBackGround);
      } catch (...) {
        // Raised once every tile has ended (painting the tile at once would have raised it).
        c.Failure = std::current_exception();
      }
      c.CellLabels = std::move(P.FCellLabels);
      c.Texts = std::move(P.FVectorTextList);
      c.Icons = std::move(P.FVectorIconList);
      P.FVectorLabelList.clear();
      P.FCellLabels.clear();
      P.FVectorTextList.clear();
      P.FVectorIconList.clear();
      P.FVectorLabelKeys.clear();
      P.setCanvas(nullptr);
      P.FCellCanvas.reset();
    }
  };
  // A failure outside a tile's painting (out of memory on a kept thread) is raised here too.
  std::mutex failed;
  std::exception_ptr failure;
  const std::function<void(size_t)> run = [&](size_t K) {
    try {
      work(*FCellPainters[K]);
    } catch (...) {
      const std::lock_guard lock(failed);
      if (!failure) failure = std::current_exception();
    }
  };
  if (threads < 2 || !TCellWorkers::Get().Run(threads - 1, run)) run(0);
  cairo_surface_mark_dirty(target);
  if (failure) std::rethrow_exception(failure);
  for (const auto& cell : cells)
    if (cell->Failure) std::rethrow_exception(cell->Failure);

  // What each tile collected, in the order of the tiles: a label text placed by a tile before is
  // dropped with its label, and the icon fitted to it takes its own size.
  for (const auto& cell : cells) {
    std::vector<bool> dropped(cell->Texts.size(), false);
    for (const TCellLabel& l : cell->CellLabels) {
      const bool placed = addVectorLabel(l.Text);
      if (!placed && l.Label < dropped.size()) dropped[l.Label] = true;
      TRect rect;
      if (placed && l.Measure && l.Label < cell->Texts.size()) {
        const TFont font = _Canvas->Font;
        _Canvas->Font = l.Font;
        const TSize extent = TextExtent(l.Text);
        rect = VectorLabelRect(extent.cx, extent.cy, FontSize(), l.X, l.Y, l.MaxWidth, l.Padding);
        _Canvas->Font = font;
      } else if (placed) {
        continue;  // placed as it was collected
      }
      // The icon fitted to the label: to the measured label, or its own size without the label.
      double sx = 1, sy = 1;
      if (l.Icon < cell->Icons.size()) {
        TVectorIcon& icon = *cell->Icons[l.Icon];
        if (placed) FitVectorIcon(static_cast<TIconTextFit>(l.Fit), icon.FW, icon.FH, rect, sx, sy);
        icon.FIW = sx, icon.FIH = sy;
        icon.FRect = {icon.FX, icon.FY, icon.FX + SafeRound32(icon.FW * sx), icon.FY + SafeRound32(icon.FH * sy)};
        if (l.Placeholder < cell->Texts.size()) cell->Texts[l.Placeholder]->FRect = icon.FRect;
      }
      if (placed) cell->Texts[l.Label]->FRect = rect;
    }
    for (size_t i = 0; i < cell->Texts.size(); ++i)
      if (!dropped[i]) FVectorTextList.push_back(std::move(cell->Texts[i]));
    for (auto& icon : cell->Icons) FVectorIconList.push_back(std::move(icon));
  }
#endif
}

void TLWCanvas::paintVMT(int32_t X, int32_t Y, double MapZoom, double Zoom, TDecodedTile& Tile, bool DrawBackGround) {
  const double side = kDecodeSquare * Zoom;
  Clip(X, Y, side, side);
  if (DrawBackGround) {
    const TAlphaColor color = paintStyles().BackGroundColor(MapZoom);
    _Canvas->Fill.Kind = TBrushKind::Solid;
    _Canvas->Fill.Color = color;
    _Canvas->Stroke.Color = color;
    FillRectangle(TRectF{static_cast<float>(X), static_cast<float>(Y), static_cast<float>(SafeRound(X + side)),
                         static_cast<float>(SafeRound(Y + side))});
  }
  const double zoom = static_cast<double>(SafeRound(MapZoom));
  for (const auto& layer : Tile.Layers()) {
    TVectorLayerStyleRules* rules = layerRules(paintStyles(), layer.get(), MapZoom);
    if (!rules) continue;
    SaveCanvas();
    for (const auto& rule : *rules) {
      // A rule's max zoom is not applied above zoom 14.
      if (!rule->FVisible || rule->FMinZoom > MapZoom || (rule->FMaxZoom < MapZoom && MapZoom <= 14)) continue;
      FRule = rule.get();
      const std::span<TDecodedFeature> features = layer->Features();
      const size_t count = FisInMove ? std::min(features.size(), kFeaturesInMove) : features.size();
      try {
        for (size_t i = 0; i < count; ++i) {
          TDecodedFeature& feature = features[i];
          feature.Transform(X, Y, Zoom);
          if (rule->FPainter && rule->isShow(zoom, feature, FisInMove)) rule->FPainter->Paint(*this, zoom, feature);
        }
      } catch (const std::exception&) {
        // A rule that cannot be painted is skipped; the other rules still paint.
      }
    }
    FRule = nullptr;
    RestoreCanvas();
  }
  UnClip();
}

void TLWCanvas::DrawVMTIcons() {
  paintVMTCells();
  SaveCanvas();
  FDrawVectorIconList.clear();
  for (const auto& icon : FVectorIconList) {
    if (!RectsOverlap(icon->FRect, RectView)) continue;
    placeItem(FDrawVectorIconList, icon.get(),
              [](const TVectorIcon& New, const TVectorIcon& Old) { return New.FZindex >= Old.FZindex; });
  }
  const TBitmap& sheet = FVectorStyles->Sprite().Sheet();
  if (!sheet.IsEmpty() && FOpacity > 0) {
    for (const TVectorIcon* icon : FDrawVectorIconList) {
      // The sprite's own rectangle of the sheet, wherever it lies (also at the sheet's origin).
      const TRectF source{static_cast<float>(icon->FIX), static_cast<float>(icon->FIY),
                          static_cast<float>(icon->FIX + icon->FW), static_cast<float>(icon->FIY + icon->FH)};
      const TRectF dest{static_cast<float>(icon->FX), static_cast<float>(icon->FY),
                        static_cast<float>(icon->FX + SafeRound32(icon->FW * icon->FIW)),
                        static_cast<float>(icon->FY + SafeRound32(icon->FH * icon->FIH))};
      _Canvas->DrawBitmap(sheet, source, dest, FOpacity, _HighSpeed_Bitmap.load());
    }
  }
  RestoreCanvas();
}

void TLWCanvas::DrawVMTLabels() {
  paintVMTCells();
  SaveCanvas();
  FDrawVectorTextList.clear();
  for (const auto& text : FVectorTextList) {
    if (!RectsOverlap(text->FRect, RectView)) continue;
    // A greater z-index wins; at an equal one the larger font, but never against the place of an
    // icon (font size 0).
    placeItem(FDrawVectorTextList, text.get(), [](const TVectorText& New, const TVectorText& Old) {
      return New.FZindex > Old.FZindex ||
             (New.FZindex == Old.FZindex && Old.FFontSize > 0 && Old.FFontSize < New.FFontSize);
    });
  }
  for (const TVectorText* text : FDrawVectorTextList) {
    if (text->FText.empty()) continue;
    setFontSize(static_cast<float>(SafeRound32(text->FFontSize)));
    if (!text->FFontName.empty()) _Canvas->Font.Family = text->FFontName;
    const TRect& r = text->FRect;
    setCenterRotation({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    _Canvas->Fill.Kind = TBrushKind::Solid;
#if LW_VCL
    setFontColor(vclColor(text->FColor));  // style colours carry an alpha; the font takes this build's
#else
    setFontColor(text->FColor);
#endif
    _Canvas->Stroke.Kind = TBrushKind::Solid;
    _Canvas->Stroke.Color = text->FStrokeColor;
    _Canvas->Stroke.Dash = TStrokeDash::Solid;
    PenWidth(SafeRound32(text->FStrokeWith));
    const TRectF box{static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Right),
                     static_cast<float>(r.Bottom)};
#if LW_VCL
    DrawText(text->FText, box, TTextAlign::Center);
#else
    DrawStrokeFillText(text->FText, box, TTextAlign::Center);
#endif
  }
  RestoreCanvas();
}

}  // namespace orvane
