// Painting of the map control: the render into the drawing surface's bitmap and its copy to the
// screen, the screen tile grid, tile reports, overlays that wait for a complete screen,
// preloading, inertia coasting, the size of the view, the reticle, the attribution and the
// screenshot.
//
// Coordinates: the bitmap is the view at screen pixels (the control's pixels times the display
// scale); (FX, FY) is where the world's top-left pixel lies in it, so tile (x, y) of the current
// zoom starts at (FX + x * tile size, FY + y * tile size). The grid origin (startX, startY) is the
// tile under the view's top-left corner (integer division truncates, as the view model expects).
//
// Main thread only. The render guards against re-entry with inPaint; every exit path (also an
// exception) resets the render flags.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "core/ulwMapUtil_messages.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwDisplayMapTiles.h"
#include "core/ulwMapUtil_globals.h"
#include "furniture/ulwGraticule.h"
#include "furniture/ulwNativeScaleMap.h"
#include "furniture/ulwNativeScaleMap_picture.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwThreads_scope.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane {

namespace {
constexpr int64_t kFirstPaintRepaintMs = 100;

// Whether tile (x, y) exists at zoom z.
bool tileExists(int64_t x, int64_t y, uint8_t z) {
  if (z == 0) return x == 0 && y == 0;
  const int64_t n = int64_t{1} << std::min<int32_t>(z, 62);
  return x >= 0 && y >= 0 && x < n && y < n;
}
}  // namespace

// ---- Helpers -----------------------------------------------------------------------------------

uint8_t TOrvaneControl::BaseTileZoom() const {
  if (FMapServer == nullptr || FMapServer->TileServer() == tsNone) return FZoom;
  const int32_t deepest = FMapServer->DeepestZoom();
  return deepest >= 0 && deepest < FZoom ? static_cast<uint8_t>(deepest) : FZoom;
}

int32_t TOrvaneControl::paintTileSize() const {
  const int32_t ts = FWorldInfo != nullptr ? FWorldInfo->TileSize() : 0;
  return ts > 0 ? ts : 256;
}

void TOrvaneControl::copyToScreen() {
  if (FPaintCr == nullptr || FLWCanvas == nullptr) return;
  TBitmap* bitmap = FLWCanvas->Bitmap();
  if (bitmap == nullptr || bitmap->IsEmpty()) return;
  cairo_t* cr = FPaintCr;
  cairo_save(cr);
  if (FRotationAngle != 0) {
    const double cx = Width() / 2.0, cy = Height() / 2.0;
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, FRotationAngle * M_PI / 180.0);
    cairo_translate(cr, -cx, -cy);
  }
  const double scale = FWorldInfo->FScale > 0 ? FWorldInfo->FScale : 1.0;
  cairo_rectangle(cr, FViewPort.Left, FViewPort.Top, FViewPort.Right - FViewPort.Left,
                  FViewPort.Bottom - FViewPort.Top);
  cairo_clip(cr);
  cairo_translate(cr, FViewPort.Left, FViewPort.Top);
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  cairo_set_source_surface(cr, bitmap->Surface(), -FRectMap.Left, -FRectMap.Top);
  if (_HighSpeed_Bitmap.load()) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
  cairo_paint(cr);
  cairo_restore(cr);
  FCopied = true;
}

// ---- Paint -------------------------------------------------------------------------------------

void TOrvaneControl::Paint(cairo_t* cr) {
  if (Designing()) {
    Resize();
    const TAlphaColor c = CanvasColorOf(FEmptyTileColor);
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          ((c >> 24) & 0xFF) / 255.0);
    cairo_paint(cr);
    return;
  }
  const bool first = FFirstPaint;
  if (first) {
    FinSetCenter = false;
    applyCenter(FLatitude, FLongitude);  // not a pan: the last action stays
  }
  if (!FInitSize) Resize();
  FPaintCr = cr;
  FCopied = false;
  try {
    RepaintMap(FResizing ? false : FValide_Map);
  } catch (...) {
    // The error reaches the dispatcher's exception handler at its boundary; this paint shows the
    // previous picture and the next frame renders again.
    std::exception_ptr error = std::current_exception();
    Dispatcher().post([error] { std::rethrow_exception(error); }, &FToken);
  }
  // The host's surface starts blank at every paint: when the render did not run (drawing locked,
  // a render running) the valid bitmap is shown as it stands.
  if (!FCopied && FValide_Map && !FOffScreen && !FDirectPaintToForm) copyToScreen();
#if !LW_VCL
  // (The classic framework's build paints the bar on the map's own surface, after the shapes.)
  if (FCopied && FScaleBar != nullptr) {
    // Above the map and unrotated: the visible corner of the drawing surface at the origin.
    const double scale = FWorldInfo->FScale > 0 ? FWorldInfo->FScale : 1.0;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const TMatrix device{m.xx, m.yx, 0, m.xy, m.yy, 0, m.x0, m.y0, 1};
    TCairoCanvas canvas(cairo_get_target(cr));
    canvas.SetMatrix(TMatrix::CreateTranslation(2.0 * FWorldInfo->FDeltaWidth, 2.0 * FWorldInfo->FDeltaHeight) *
                     TMatrix::CreateScaling(1 / scale, 1 / scale) *
                     TMatrix::CreateTranslation(FViewPort.Left, FViewPort.Top) * device);
    PaintFurniture(canvas);
    canvas.EndScene();
  }
#endif
  FPaintCr = nullptr;
  if (first) {
    FFirstPaint = false;
    Delayed_Repaint(kFirstPaintRepaintMs);
    ++FDoDraw;
    setWidth(Width() - 1);
    setWidth(Width() + 1);
    --FDoDraw;
  } else {
    FResizing = false;
  }
}

// ---- Render ------------------------------------------------------------------------------------

void TOrvaneControl::RepaintMap(bool UseBitmap) {
  // What a render leaves for later (a delayed repaint or label pass, the tile time-out watch) is
  // work of the loop.
  WakeLoop();
  if (FMapServer == nullptr || inPaint) return;
  if (!FOffScreen &&
      (Destroying() || Parent() == nullptr || !FForeground || FDoDraw > 0 || FShapesGroup == nullptr))
    return;
  if (FShapesGroup == nullptr || FLWCanvas == nullptr) return;
  if (FMapServer->Pause()) {
    FCancelThisFrame = true;
    FSpeed = 0;
  }
  inPaint = true;
  struct TEnd {
    TOrvaneControl& C;
    ~TEnd() {
      C.inPaint = false;
      C.FCancelThisFrame = false;
      C.FFirstPaint = false;
      C.FLastDraw = NowMs();
    }
  } end{*this};

  if (FWorldInfo->FInGesture) {
    FSpeed = 0;
    FDragStart = false;
  }
  if (FShapesGroup->FFreeHand) FSpeed = 0;

  const int32_t ts = paintTileSize();
  if (FMapAnimation != maZoom) {
    startX = static_cast<int32_t>(-FX / ts);
    startY = static_cast<int32_t>(-FY / ts);
  }
  FDisplayMapTiles->setX(startX);
  FDisplayMapTiles->setY(startY);

  if (FDirectPaintToForm) {
    UseBitmap = false;
    FCancelThisFrame = false;
  }

  if (UseBitmap || FCancelThisFrame) {
    if (!FOffScreen && !FDirectPaintToForm) copyToScreen();
  } else {
    ++FRenderCount;
    renderFull();
  }

  // Inertia, the end of a move, and the completeness of the screen.
  bool moved = false, coastEnded = false;
  inertiaStep(moved, coastEnded);
  const bool coasted = moved;
  if (FShapesGroup->FIsMoving && FSpeed <= 0 && !FMouseDown) {
    FShapesGroup->FIsMoving = FMapAnimation != maNone && !FWorldInfo->FInGesture;
    UpdateBounds(true);
    moved = true;
  }
  // The centre follows a view that coasted in this frame (elsewhere it is the view model's).
  if (coasted) {
    const TLatLng c = FromXYToLatLng(FAlfWidth, FAlfHeight);
    FLatitude = c.Lat;
    FLongitude = c.Lng;
  }
  bool incomplete = !FShapesGroup->FScreenComplete;
  if (FShapesGroup->FStopDraw) {
    FShapesGroup->FStopDraw = FMouseDown;
    if (!FMouseDown) incomplete = true;
  }
  if (moved || incomplete || FLastAction == laZoomPlus || FLastAction == laZoomMoins || FInMouseWheel) {
    FDragStart = FDragStart && FMouseDown;
    if (OnMapMove && FShapesGroup->GroupList().getShapes(0) != nullptr) OnMapMove(this, FLatitude, FLongitude);
  } else if (!FMouseDown && (coastEnded || FLastAction == laPan)) {
    UpdateBounds(true);
    if (!FWorldInfo->FInGesture) Notify(kMsgEndMove, this);
    FDragStart = false;
  }
  if (FLastAction != laNone && FLastAction != laZoomPlus && FLastAction != laPan && FLastAction != laZoomAnim &&
      !coastEnded)
    FLastAction = laNone;
  FZoomChanged = false;

  if (FShapesGroup->FScreenComplete && !incomplete && FValide_Map) {
    FLastAction = laNone;
    Notify(kMsgCompleteTiles, this);
    if (!FScreenComplete || FWorldInfo->FChangeBounds || FOffScreen || FBackgroundRaise) {
      FBackgroundComplete = true;
      FCheckBackgroundComplete = false;
      FBackgroundRaise = false;
      if (OnCompleteTiles) OnCompleteTiles(this);
    }
    FWorldInfo->FChangeBounds = false;
    FScreenComplete = true;
  }
}

void TOrvaneControl::renderFull() {
  TLWCanvas& surface = *FLWCanvas;
  surface.setCanvas(nullptr);
  TOrvaneServer& base = *FMapServer;
  base.setCanvas(surface.Canvas());
  base.setECanvas(&surface);
  base.setDraw(true);
  base.setIsOverlay(false);
  surface.BeginUpdate();
  // Every way out of the render closes the surface and shows what was drawn.
  const TScopeExit closing([&] {
    surface.UnClip();
    surface.EndUpdate();
    if (!FOffScreen && !FDirectPaintToForm) copyToScreen();
  });
  prepareRenderSurface(surface);
  const bool drawOverlays = FDrawOverlayTilesWhenMoving || !FShapesGroup->FIsMoving;
  FRequestTiles = FDrawTiles = FDrawBaseTiles = 0;
  // The background before this render, for the completion report.
  const bool backgroundWasComplete = FBackgroundComplete;
  CheckOverlaysReady();
  if (base.TileServer() != tsNone) renderTiles(surface, base, drawOverlays);
  reportTilesDrawn(surface, base, backgroundWasComplete);
  paintOverTiles(surface);
  FValide_Map = true;
}

// The render works in the bitmap's (scaled) pixels: the clip and the shapes' view are the bitmap
// area, which the copy to the screen brings back to the control's size.
void TOrvaneControl::prepareRenderSurface(TLWCanvas& Surface) {
  Surface.Clip(FRectMap.Left, FRectMap.Top, FRectMap.Right - FRectMap.Left, FRectMap.Bottom - FRectMap.Top);
  Surface.Canvas()->Clear(CanvasColorOf(FEmptyTileColor) | 0xFF000000u);
  Surface.RectView = TRect{0, 0, static_cast<int32_t>(FRectMap.Right) + 10, static_cast<int32_t>(FRectMap.Bottom) + 10};
  Surface.setisInMove(FMapAnimation != maNone);
  Surface.setWorldLeft(static_cast<int32_t>(std::clamp<int64_t>(-FX, INT32_MIN, INT32_MAX)));
  Surface.setWorldTop(static_cast<int32_t>(std::clamp<int64_t>(-FY, INT32_MIN, INT32_MAX)));
}

// The base provider's tiles of the view with the overlays' over each: the last complete zoom
// first (while the current one loads), then the screen's grid.
void TOrvaneControl::renderTiles(TLWCanvas& Surface, TOrvaneServer& Base, bool DrawOverlays) {
  const int32_t ts = paintTileSize();
  const uint8_t zoom = FZoom;
  const TStreamType format = Base.TileServerInfo()->TileFormat();
  const bool vector = format == stVMT;
  Base.BeginDraw();
  struct TEndDraw {
    TOrvaneServer& S;
    ~TEndDraw() { S.EndDraw(); }
  } endDraw{Base};
  FWorldInfo->FNumericalZoom = static_cast<float>(NumericalZoom());
  if (vector) Surface.BeginVMt();
  // The zoom of the base tiles: beyond the source's deepest zoom, the deepest tiles drawn larger
  // (a vector tile painted at the view's zoom, a raster tile scaled up).
  const uint8_t tileZoom = BaseTileZoom();
  if (!FOffScreen && FUseLowZoom && FLowZoom < tileZoom) {
    drawLowZoomTiles(Base, ts, zoom);
  } else if (FUseLowZoom && FLowZoom <= FMinLowZoom) {
    FDisplayMapTiles->ClearDisplay();
  }
  if (format == stGeoJSON) Base.setDirectLoadLocalTile(false);
  if (DrawOverlays)
    for (int32_t i = 0; i < FOverlays.Count(); ++i)
      if (TOrvaneServer* s = FOverlays.Items(i)->MapServer()) s->setDirectLoadLocalTile(false);

  // The base grid from its last column and row to its first; each cell's overlays follow its
  // base tile. A cell outside the view is not asked and counts as drawn. Without overlays over
  // them, the vector cells may be painted together at the end of the grid, on several threads.
  // Leaving by an exception: the kept tiles are painted, and a failure of theirs is the lesser
  // news.
  const bool cells = vector && (!DrawOverlays || FOverlays.Count() == 0);
  if (cells) Surface.BeginVMTCells();
  const TScopeExit painting([&] {
    if (cells) Surface.EndVMTCells();
  });
  if (tileZoom == zoom)
    drawTileGrid(Base, ts, DrawOverlays);
  else
    drawDeeperTileGrid(Base, ts, tileZoom, DrawOverlays);
}

// The last complete zoom, scaled up, while the current one loads: from the caches only.
void TOrvaneControl::drawLowZoomTiles(TOrvaneServer& Base, int32_t TileSize, uint8_t Zoom) {
  const bool savedLocal = Base.OnlyLocal();
  Base.FuturOnlyLocal(true);
  const int64_t lowSize = int64_t{TileSize} * static_cast<int64_t>(Round(std::pow(2.0, Zoom - FLowZoom)));
  FLowTileSize = static_cast<int32_t>(std::min<int64_t>(lowSize, INT32_MAX));
  for (int64_t col = int64_t{FLowStartXY.X} + FMaxX; col >= FLowStartXY.X; --col)
    for (int64_t row = int64_t{FLowStartXY.Y} + FMaxY; row >= FLowStartXY.Y; --row) {
      if (!tileExists(col, row, FLowZoom)) continue;
      const double left = static_cast<double>(FX + lowSize * col), top = static_cast<double>(FY + lowSize * row);
      if (left >= FRectMap.Right || top >= FRectMap.Bottom || left + lowSize <= 0 || top + lowSize <= 0) continue;
      const TRectF r{static_cast<float>(left), static_cast<float>(top), static_cast<float>(left + lowSize),
                     static_cast<float>(top + lowSize)};
      Base.DrawTile(false, col, row, FLowZoom, TileSize, r, nullptr, false);
    }
  Base.FuturOnlyLocal(savedLocal);
}

// Whether a cell of the screen's grid lies in the view (only those are asked), and its rectangle.
bool TOrvaneControl::gridCellInView(int64_t X, int64_t Y, int32_t TileSize) const {
  const int64_t px = FX + X * TileSize - 1, py = FY + Y * TileSize - 1;
  return !(px >= FRectMap.Right || py >= FRectMap.Bottom || px + TileSize < 0 || py + TileSize < 0);
}

TRectF TOrvaneControl::gridCellRect(int64_t X, int64_t Y, int32_t TileSize) const {
  const int64_t px = FX + X * TileSize - 1, py = FY + Y * TileSize - 1;
  return TRectF{static_cast<float>(px), static_cast<float>(py), static_cast<float>(px + TileSize),
                static_cast<float>(py + TileSize)};
}

// The overlay tiles of a cell, in z-order.
void TOrvaneControl::drawCellOverlays(int64_t X, int64_t Y, const TRectF& Cell, int32_t TileSize) {
  const uint8_t zoom = FZoom;
  for (int32_t i = 0; i < FOverlays.Count(); ++i) {
    TLWOverlayTileLayer* o = FOverlays.Items(i);
    TOrvaneServer* s = o->MapServer();
    if (s == nullptr || !o->Visible() || !s->Draw() || zoom < o->MinZoom() || zoom > o->MaxZoom()) continue;
    ++FRequestTiles;
    s->setIsOverlay(true);
    try {
      s->DrawTile(false, X, Y, zoom, TileSize, Cell, nullptr, true);
    } catch (...) {
      // One overlay tile that fails to draw leaves the others.
      continue;
    }
    if (s->TileOK()) {
      o->setDrawTile(o->DrawTile() + 1);
      ++FDrawTiles;
      if (o->DrawTile() == FMaxTiles) o->setScreenComplete(true);
    }
  }
}

// The screen's grid at the source's own zoom: a base tile per cell.
void TOrvaneControl::drawTileGrid(TOrvaneServer& Base, int32_t TileSize, bool DrawOverlays) {
  const uint8_t zoom = FZoom;
  for (int64_t x = int64_t{startX} + FMaxX; x >= startX; --x)
    for (int64_t y = int64_t{startY} + FMaxY; y >= startY; --y) {
      // Beyond the world's edge or outside the view: nothing to ask, counts as drawn.
      if (!tileExists(x, y, zoom) || !gridCellInView(x, y, TileSize)) {
        ++FDrawBaseTiles;
        continue;
      }
      const auto cx = static_cast<int32_t>(x), cy = static_cast<int32_t>(y);
      ++FRequestTiles;
      const TRectF cell = gridCellRect(x, y, TileSize);
      FDisplayMapTiles->setTile(cx, cy, dtsAsked);
      Base.DrawTile(true, x, y, zoom, TileSize, cell, FDisplayMapTiles->getTileBitmap(cx, cy), true);
      if (Base.TileOK()) {
        FDisplayMapTiles->setTileBitmap(cx, cy, Base.GraphicTile());
        FDisplayMapTiles->setTile(cx, cy, dtsDrawn);
        ++FDrawTiles;
        ++FDrawBaseTiles;
      }
      if (DrawOverlays) drawCellOverlays(x, y, cell, TileSize);
    }
}

// Deeper than the source: each of its tiles covers 2^shift x 2^shift cells of the grid and is
// drawn once, at that size, before the overlays of those cells. A cell counts as drawn when its
// tile is.
void TOrvaneControl::drawDeeperTileGrid(TOrvaneServer& Base, int32_t TileSize, uint8_t TileZoom, bool DrawOverlays) {
  const int32_t shift = FZoom - TileZoom;
  const int64_t side = int64_t{TileSize} << shift;
  const int64_t gx0 = startX, gy0 = startY, gx1 = int64_t{startX} + FMaxX, gy1 = int64_t{startY} + FMaxY;
  for (int64_t tx = gx1 >> shift; tx >= (gx0 >> shift); --tx)
    for (int64_t ty = gy1 >> shift; ty >= (gy0 >> shift); --ty) {
      const bool exists = tileExists(tx, ty, TileZoom);
      bool asked = false, shown = false;
      for (int64_t x = std::min(gx1, ((tx + 1) << shift) - 1); x >= std::max(gx0, tx << shift); --x)
        for (int64_t y = std::min(gy1, ((ty + 1) << shift) - 1); y >= std::max(gy0, ty << shift); --y) {
          if (!exists || !gridCellInView(x, y, TileSize)) {
            ++FDrawBaseTiles;
            continue;
          }
          if (!asked) {
            asked = true;
            const double left = static_cast<double>(FX + tx * side - 1), top = static_cast<double>(FY + ty * side - 1);
            const TRectF r{static_cast<float>(left), static_cast<float>(top), static_cast<float>(left + side),
                           static_cast<float>(top + side)};
            Base.DrawTile(true, tx, ty, TileZoom, TileSize, r, nullptr, true);
            shown = Base.TileOK();
          }
          const auto cx = static_cast<int32_t>(x), cy = static_cast<int32_t>(y);
          ++FRequestTiles;
          FDisplayMapTiles->setTile(cx, cy, dtsAsked);
          if (shown) {
            // The cell shows a part of a larger tile: it keeps no bitmap of its own.
            FDisplayMapTiles->setTileBitmap(cx, cy, nullptr);
            FDisplayMapTiles->setTile(cx, cy, dtsDrawn);
            ++FDrawTiles;
            ++FDrawBaseTiles;
          }
          if (DrawOverlays) drawCellOverlays(x, y, gridCellRect(x, y, TileSize), TileSize);
        }
    }
}

// What the render's tiles came to: the vector labels once the base is complete, the low zoom
// kept, the screen's completeness and the time-out watch.
void TOrvaneControl::reportTilesDrawn(TLWCanvas& Surface, TOrvaneServer& Base, bool BackgroundWasComplete) {
  const bool hasProvider = Base.TileServer() != tsNone;
  const bool incomplete = FDrawTiles != FRequestTiles;
  const bool baseComplete = !hasProvider || FDrawBaseTiles == FMaxTiles;
  FScreenCompleteBaseTile = baseComplete;
  if (baseComplete) {
    if (hasProvider && Base.TileServerInfo()->TileFormat() == stVMT) {
      Surface.setAngle(0);
      if (FRotationAngle != 0) Surface.setAngle(static_cast<int32_t>(Round(FRotationAngle - 360)));
      Surface.DrawVMTIcons();
      Surface.DrawVMTLabels();
    }
    if (FUseLowZoom && FMapAnimation != maZoom && !FWorldInfo->FInGesture) {
      FLowZoom = FZoom;
      FLowStartXY = getLowLevelStartXY(FZoom);
    }
  }

  FShapesGroup->FScreenComplete = !incomplete;
  // The time-out watch counts from the first incomplete frame; each arriving tile restarts it.
  if (incomplete && !FCheckBackgroundComplete) FTimeLastTile = NowMs();
  FCheckBackgroundComplete = incomplete;
  if (!incomplete || FMapAnimation == maZoom) {
    FZooming = false;
    if (FMapAnimation == maZoom) {
      FLastAction = laZoomAnim;
    } else {
      FBackgroundRaise = FBackgroundRaise || !BackgroundWasComplete;
      FBackgroundComplete = true;
      FGestureZoomPlus = false;
      FTimeLastTile = NowMs();
      FShapesGroup->FScreenComplete = true;
      // A forced refresh of the shown tiles ends once every tile (overlays too) came anew.
      EndForceRefreshDisplayedTiles();
    }
  }
}

// Over the tiles: the map-paint observers, the shapes, the graticule, (VCL) the legends and the
// attribution, the shapes-paint observers and the reticle.
void TOrvaneControl::paintOverTiles(TLWCanvas& Surface) {
  Notify(kMsgMapPaint, &Surface);
#if LW_VCL
  ApplyBaseColorFilter();
#endif
  if (OnMapPaint) OnMapPaint(this, &Surface);

  const bool geo = FMapServer->TileServerInfo()->TileFormat() == stGeoJSON;
  const bool hideWaiting = FHideShapesWhenWaitingTile && !FBackgroundComplete && !geo;
  const bool hideZoom = FHideShapesWhenZoom && (FMapAnimation == maZoom || (FZooming && FWorldInfo->FInGesture));
  if (!hideWaiting && !hideZoom) FShapesGroup->Draw();
  if (FRotationAngle == 0 && FGraticule != nullptr && FGraticule->Visible() && !FShapesGroup->isMoving())
    FGraticule->Draw(*FLWCanvas);
#if LW_VCL
  // This build draws the WMS legends and the attribution on the map itself (it has no layout
  // over the map).
  DrawWMSLegends();
  DrawAttributionVCL();
#endif

  if (!(hideZoom && FLastAction == laZoomPlus && FMapAnimation == maZoom && FInRotation)) {
    Notify(kMsgShapesPaint, &Surface);
    if (OnShapesPaint) OnShapesPaint(this, &Surface);
  }

  if (FReticle) Draw_Reticle();
}

// One step of coasting after a drag: the step shrinks as the divisor grows.
void TOrvaneControl::inertiaStep(bool& Moved, bool& CoastEnded) {
  if (FSpeed <= 0 || FTwoOrMoreFingers) return;
  FBackgroundComplete = false;
  const double speed = static_cast<double>(FSpeed);
  const auto dx = static_cast<int32_t>(FScrollingDirection * Round(10.0 * FVectorX / speed));
  const auto dy = static_cast<int32_t>(FScrollingDirection * Round(10.0 * FVectorY / speed));
  if (dx == 0 && dy == 0) {
    FVectorX = FVectorY = 0;
    FSpeed = 0;
    CoastEnded = true;
    FLWCanvas->setisInMove(false);
    return;
  }
  FX += dx;
  FY += dy;
  FOffsetX += dx;
  FOffsetY += dy;
  UpdateBounds(false);
  // The divisor always grows: rounding 1.1 times a small divisor would keep it (and the step)
  // the same for ever.
  FSpeed = std::max(FSpeed + 1, static_cast<int64_t>(Round(speed * 1.1)));
  FTicks = NowMs();
  Moved = true;
  FLWCanvas->setisInMove(true);
}

void TOrvaneControl::StartInertia(int32_t VectorX, int32_t VectorY, int64_t Duration) {
  FVectorX = VectorX;
  FVectorY = VectorY;
  FSpeed = Duration > 0 ? Duration : 0;
  FTicks = NowMs();
  if (FSpeed > 0) doRepaint(1);
}

// ---- Invalidation and repaint requests -----------------------------------------------------------

void TOrvaneControl::Invalidate() {
  if (FDisplayMapTiles) FDisplayMapTiles->Clear();
  if (FWorldInfo) FWorldInfo->FChangeBounds = true;
  if (FOffScreen) {
    FBackgroundComplete = false;
    FValide_Map = false;
    RepaintMap(false);
  } else if (OkDraw()) {
    FBackgroundComplete = false;
    FValide_Map = false;
    doRepaint(1);
  }
  ui::TControl::Invalidate();
}

void TOrvaneControl::Delayed_Repaint(int64_t repaint_after_ms) {
  if (FStart_Delayed_Repaint > 0) return;
  FRepaint_after_ms = repaint_after_ms;
  FStart_Delayed_Repaint = NowMs();
  WakeLoop();
}

void TOrvaneControl::doOnLoadOverlayTile(TObject* /*Sender*/, int32_t /*x*/, int32_t /*y*/, int32_t /*z*/, int32_t t) {
  if (t > 0) {
    FBackgroundComplete = false;
    doRepaint(1);
  }
}

// ---- Overlays and completeness -------------------------------------------------------------------

void TOrvaneControl::CheckOverlaysReady() {
  const int32_t ts = paintTileSize();
  bool changed = false;
  const bool moving = FShapesGroup->FIsMoving || FWorldInfo->FChangeBounds || FSpeed > 0 || FMapAnimation != maNone;
  for (int32_t i = 0; i < FOverlays.Count(); ++i) {
    TLWOverlayTileLayer* o = FOverlays.Items(i);
    TOrvaneServer* s = o->MapServer();
    if (s == nullptr || !o->Visible() || FZoom < o->MinZoom() || FZoom > o->MaxZoom()) continue;
    o->setDrawTile(0);
    o->setScreenComplete(false);
    s->setCanvas(FLWCanvas->Canvas());
    s->setECanvas(FLWCanvas.get());
    if (!s->OnLoadTile)
      s->OnLoadTile = [this](TObject* sd, int32_t x, int32_t y, int32_t z, int32_t t) {
        doOnLoadOverlayTile(sd, x, y, z, t);
      };
    bool may = !o->WaitForComplete() || moving;
    if (!may)
      may = s->IsScreenComplete(static_cast<int32_t>(-FX / ts), static_cast<int32_t>(-FY / ts), FMaxX, FMaxY, FZoom) == 100;
    if (may != s->Draw()) changed = true;
    s->setDraw(may);
  }
  if (changed) doRepaint(1);
}

bool TOrvaneControl::isBaseMapReady(bool Moving) {
  if (Moving && (FWorldInfo->FChangeBounds || FSpeed > 0 || FShapesGroup->FIsMoving || FMapAnimation != maNone))
    return true;
  const int32_t ts = paintTileSize();
  return FMapServer->IsScreenComplete(static_cast<int32_t>(-FX / ts), static_cast<int32_t>(-FY / ts), FMaxX, FMaxY,
                                      FZoom) == 100;
}

bool TOrvaneControl::isBaseMapReady(double Lat, double Lng, uint8_t Zoom) {
  if (FMapServer == nullptr || FMapServer->TileServer() == tsNone) return true;
  try {
    const TPoint start = screenStartTile(Lat, Lng, Zoom);
    const bool ready = FMapServer->IsScreenComplete(start.X, start.Y, FMaxX, FMaxY, Zoom) == 100;
    FPriveWorldInfo->setZoom(FZoom);
    return ready;
  } catch (const std::exception&) {
    return false;
  }
}

TPoint TOrvaneControl::screenStartTile(double Lat, double Lng, uint8_t Zoom) {
  TLWWorldInfo& w = *FPriveWorldInfo;
  w.SetTileSize(FWorldInfo->TileSize());
  w.setZoom(Zoom);
  int64_t px = 0, py = 0;
  w.LatLngToWorldXY(Lat, Lng, px, py);
  const int32_t ts = FMapServer->IntTileSize() > 0 ? FMapServer->IntTileSize() : 256;
  return TPoint{static_cast<int32_t>((px - FAlfWidth) / ts), static_cast<int32_t>((py - FAlfHeight) / ts)};
}

TPoint TOrvaneControl::getLowLevelStartXY(uint8_t Zoom) {
  TLWWorldInfo& w = *FWorldInfo;
  const uint8_t current = w.Zoom();
  const uint8_t minZoom = w.FMinZoom;
  w.FMinZoom = std::min(minZoom, Zoom);
  w.setZoom(Zoom);
  int64_t px = 0, py = 0;
  w.LatLngToWorldXY(FLatitude, FLongitude, px, py);
  w.setZoom(current);
  w.FMinZoom = minZoom;
  FLowFX = FAlfWidth - px;
  FLowFY = FAlfHeight - py;
  const int32_t ts = paintTileSize();
  return TPoint{static_cast<int32_t>((px - FAlfWidth) / ts), static_cast<int32_t>(-FLowFY / ts)};
}

// ---- Preloading ----------------------------------------------------------------------------------

void TOrvaneControl::LoadScreenZoom(double Lat, double Lng) {
  LoadScreenZoom(static_cast<uint8_t>(FZoom + 1), Lat, Lng);
  if (FZoom > 0) LoadScreenZoom(static_cast<uint8_t>(FZoom - 1), Lat, Lng);
}

void TOrvaneControl::LoadScreenZoom(uint8_t Zoom, double Lat, double Lng) {
  if (!FPrechargingTiles || Zoom < FMinZoom || Zoom > FMaxZoom) return;
  if (FMapServer == nullptr || FMapServer->TileServer() == tsNone) return;
  // Deeper than the source there is nothing to fetch: that view shows the deepest tiles.
  if (Zoom > FMapServer->DeepestZoom()) return;
  try {
    const TPoint start = screenStartTile(Lat, Lng, Zoom);
    FMapServer->PreChargingTiles(start.X, start.Y, start.X + FMaxX, start.Y + FMaxY, Zoom);
    FLastPrecharging = NowMs();
  } catch (const std::exception&) {
    // Preloading is a hint: a failure leaves the tiles to be fetched when shown.
  }
}

void TOrvaneControl::LoadScreenZoomAround(const TLatLng& LatLng, uint8_t Zoom) {
  if (Zoom > FZoom && FZoom < FMaxZoom) {
    LoadScreenZoom(static_cast<uint8_t>(FZoom + 1), FLatitude + (LatLng.Lat - FLatitude) / 2,
                   FLongitude + (LatLng.Lng - FLongitude) / 2);
  } else if (Zoom < FZoom && FZoom > FMinZoom) {
    LoadScreenZoom(static_cast<uint8_t>(FZoom - 1), FLatitude - (LatLng.Lat - FLatitude),
                   FLongitude - (LatLng.Lng - FLongitude));
  }
}

void TOrvaneControl::LoadScreenZoom(TLWOverlayTileLayer* Overlay) {
  if (Overlay == nullptr || Overlay->MapServer() == nullptr) return;
  TOrvaneServer& s = *Overlay->MapServer();
  try {
    for (int32_t x = startX; x <= startX + FMaxX; ++x)
      for (int32_t y = startY; y <= startY + FMaxY; ++y)
        if (tileExists(x, y, FZoom)) s.PrechargingTile(x, y, FZoom, false);
  } catch (const std::exception&) {
    // The first error ends the preload.
  }
}

// ---- Size ----------------------------------------------------------------------------------------

void TOrvaneControl::Resize() {
  if (!Active() || Destroying() || FShapesGroup == nullptr || FLWCanvas == nullptr) return;
  // Whatever the resize comes to, the layout over the map follows the map's size.
  const TScopeExit layout([this] { doMapLayoutResize(this); });
  {
    ++FDoDraw;
    const TScopeExit drawing([this] { --FDoDraw; });
    refreshViewSize();
    const int32_t maxSide = std::max(1, FMaxBitmapSide);
    const int32_t w = std::clamp(viewWidth(), 0, maxSide), h = std::clamp(viewHeight(), 0, maxSide);
    _Width = static_cast<int32_t>(Round(Width()));
    _Height = static_cast<int32_t>(Round(Height()));
    FAlfWidth = w / 2;
    FAlfHeight = h / 2;
    // The bitmap holds the view at its scaled pixels (the surface itself draws unscaled).
    if (!FDirectPaintToForm || FOffScreen) FLWCanvas->setSize(std::max(1, w), std::max(1, h));
    FRectMap = TRectF{0, 0, static_cast<float>(w), static_cast<float>(h)};
    FViewPort.Right = FViewPort.Left + static_cast<float>(Round(Width()));
    FViewPort.Bottom = FViewPort.Top + static_cast<float>(Round(Height()));
    const int32_t ts = paintTileSize();
    FMaxX = w / ts + 1;
    FMaxY = h / ts + 1;
    // The true size and margins of an over-size map are the view model's (refreshViewSize).
    TLWWorldInfo& world = *FWorldInfo;
    world.FWidth = w;
    world.FHeight = h;
    world.FTrueWidth = std::min(world.FTrueWidth, w);
    world.FTrueHeight = std::min(world.FTrueHeight, h);
    FXCopyrightTile = 2 * world.FDeltaWidth + world.FTrueWidth - FCopyrightWidth - 4;
    FYCopyrightTile = 2 * world.FDeltaHeight + world.FTrueHeight - FCopyrightHeight;
    FDisplayMapTiles->setSize(FMaxX + 1, FMaxY + 1);
    FDisplayMapTiles->setTileSize(ts);
    FDisplayMapTiles->setx0(0);
    FDisplayMapTiles->sety0(0);
    FDisplayMapTiles->setw0(w / ts + 2);
    FDisplayMapTiles->seth0(h / ts + 2);
    FValide_Map = false;
  }
  if (OkDraw()) {
    FShapesGroup->FForceBounds = true;
    applyCenter(FLatitude, FLongitude);  // the view around the same centre; not a pan
  }
  FInitSize = true;
  FResizing = true;
  FMaxTiles = (FMaxX + 1) * (FMaxY + 1);
  Notify(kMsgResize, this);
  if (OnResize) OnResize(this);
  if (FMapAnimation == maNone) {
    Notify(kMsgEndMove, this);
    FShapesGroup->FIsMoving = false;
  }
  // A view the new size made larger than the limit box is brought back inside it.
  if (Flag_LimitBox && !FWorldInfo->FInGesture) {
    Flag_LimitBox = false;
    Bounds(F_max_Latitude, F_max_longitude, F_min_Latitude, F_min_longitude);
  }
}

// ---- Moves ---------------------------------------------------------------------------------------

void TOrvaneControl::StopMove() {
  FMapAnimation = maNone;
  FLWCanvas->setisInMove(false);
  FShapesGroup->FIsMoving = false;
  ++FDoRepaint;
}

void TOrvaneControl::StopDrag() {
  if (!FDragStart) return;
  FDragStart = false;
  if (OnMapDragEnd) OnMapDragEnd(this);
  Notify(kMsgShapeDragEnd, this);
  FShapesGroup->MapEndMove();
}

// ---- Reticle, attribution, screenshot --------------------------------------------------------------

void TOrvaneControl::Draw_Reticle() {
  if (FShapesGroup->FFreeHand) return;
  if (!isMouseDownButton(ui::mbRight) && FMapAnimation != maZoom && !(FWorldInfo->FInGesture && FZooming)) return;
  TLWCanvas& c = *FLWCanvas;
  const TAlphaColor savedFill = c.Brush().Color;
  const TBrushKind savedKind = c.Brush().Kind;
  const TAlphaColor savedStroke = c.Pen().Color;
  const float savedThickness = c.Pen().Thickness;
  c.Pen().Color = FReticleColor;
  c.Brush().Kind = TBrushKind::None;
  if (OnReticlePaint) {
    OnReticlePaint(this, &c, FCenterZoomX, FCenterZoomY);
  } else {
    const double scale = FScreenScale > 0 ? FScreenScale : 1.0;
    TCanvas& target = *c.Canvas();
    target.Stroke.Color = CanvasColorOf(FReticleColor);
    for (const auto& [radius, pen] : {std::pair<double, float>{5, 1}, std::pair<double, float>{11, 2}}) {
      const auto r = static_cast<float>(Round(radius * scale));
      target.Stroke.Thickness = pen;
      target.DrawEllipse(TRectF{FCenterZoomX - r, FCenterZoomY - r, FCenterZoomX + r, FCenterZoomY + r}, 1);
    }
  }
  c.Brush().Color = savedFill;
  c.Brush().Kind = savedKind;
  c.Pen().Color = savedStroke;
  c.Pen().Thickness = savedThickness;
}

std::string TOrvaneControl::AttributionText() const {
  std::string text = FMapServer != nullptr ? FMapServer->TileServerInfo()->CopyRight.get() : std::string();
  for (int32_t i = 0; i < FOverlays.Count(); ++i) {
    const TLWOverlayTileLayer* o = FOverlays.Items(i);
    if (!o->Visible() || o->MapServer() == nullptr) continue;
    const std::string more = o->MapServer()->TileServerInfo()->CopyRight.get();
    if (!more.empty()) text += std::string(", ") + more;
  }
  return text;
}

TRectF TOrvaneControl::MeasureAttribution(TCanvas& Canvas) {
  const std::string text = AttributionText();
  const TFont saved = Canvas.Font;
  Canvas.Font.Family = FCopyrightFont.Family;
  Canvas.Font.Size = static_cast<float>(FCopyrightSize);
  Canvas.Font.Style = TFontStyles{};
  // The text's size is kept while the text and its look stay the same: laying the text out at
  // every paint costs more than blending what it covers.
  std::string key = text;
  TSpanPicture::AddKey(key, Canvas.Font.Family);
  TSpanPicture::AddKey(key, Canvas.Font.Size);
  TSpanPicture::AddKey(key, Canvas.Scale());
  if (key != FCopyrightSizeKey) {
    FCopyrightTextSize = Canvas.TextSize(text);
    FCopyrightSizeKey = key;
  }
  Canvas.Font = saved;
  const TPointF size = FCopyrightTextSize;
  FCopyrightWidth = static_cast<int32_t>(Round(size.X));
  FCopyrightHeight = static_cast<int32_t>(Round(size.Y + 4));
  const int32_t tw = FWorldInfo->FTrueWidth, th = FWorldInfo->FTrueHeight;
  FXCopyrightTile = tw - FCopyrightWidth - 4;
  FYCopyrightTile = th - FCopyrightHeight;
  FAttributionBox = TRectF{static_cast<float>(FXCopyrightTile), static_cast<float>(FYCopyrightTile),
                           static_cast<float>(tw), static_cast<float>(th)};
  return FAttributionBox;
}

void TOrvaneControl::FMXDraw_Copyright(TCanvas& Canvas) {
  const std::string text = AttributionText();
  MeasureAttribution(Canvas);
  if (text.empty()) return;
  const TFont saved = Canvas.Font;
  const TAlphaColor savedColor = Canvas.Fill.Color;
  Canvas.Font.Family = FCopyrightFont.Family;
  Canvas.Font.Size = static_cast<float>(FCopyrightSize);
  Canvas.Font.Style = TFontStyles{};
  Canvas.Fill.Color = FCopyrightColor;
  // Its pixels are kept too, keyed by the text, its look and its place.
  std::string key = FCopyrightSizeKey;
  const int32_t tw = FWorldInfo->FTrueWidth, th = FWorldInfo->FTrueHeight;
  const TRectF box{static_cast<float>(FXCopyrightTile), static_cast<float>(FYCopyrightTile), static_cast<float>(tw + 6),
                   static_cast<float>(th)};
  TSpanPicture::AddKey(key, FCopyrightColor);
  TSpanPicture::AddKey(key, box);
  if (!FCopyrightPicture) FCopyrightPicture = std::make_shared<TSpanPicture>();
  FCopyrightPicture->Paint(Canvas, key, box, [&](TCanvas& C) {
    C.Fill.Color = FCopyrightColor;
    C.FillText(box, text, false, 1, false, TTextAlign::Leading, TTextAlign::Leading);
  });
  Canvas.Font = saved;
  Canvas.Fill.Color = savedColor;
}

void TOrvaneControl::PaintFurniture(TCanvas& Canvas) {
  if (FScaleBar != nullptr && !Destroying()) FScaleBar->PaintOverlay(Canvas);
}

TBitmap* TOrvaneControl::ScreenShot() {
  if (FLWCanvas == nullptr || FLWCanvas->Bitmap() == nullptr) return nullptr;
  const TBitmap& source = *FLWCanvas->Bitmap();
  const int32_t w = std::max(1, std::min(FWorldInfo->FTrueWidth, source.Width()));
  const int32_t h = std::max(1, std::min(FWorldInfo->FTrueHeight, source.Height()));
  if (!FTrueSizeScreenShot) FTrueSizeScreenShot = std::make_unique<TBitmap>(w, h);
  if (FTrueSizeScreenShot->Width() != w || FTrueSizeScreenShot->Height() != h) FTrueSizeScreenShot->SetSize(w, h);
  const int32_t margin = 2 * FWorldInfo->FDeltaWidth, marginY = 2 * FWorldInfo->FDeltaHeight;
  // The picture lies inside the drawn bitmap (the usual case): its rows are copied as they are,
  // which is what drawing them at scale 1 over a cleared bitmap gives.
  if (margin >= 0 && marginY >= 0 && margin + w <= source.Width() && marginY + h <= source.Height()) {
    TBitmapData from, to;
    if (const_cast<TBitmap&>(source).Map(TMapAccess::Read, from) && FTrueSizeScreenShot->Map(TMapAccess::Write, to)) {
      for (int32_t y = 0; y < h; ++y)
        std::memcpy(to.Scanline(y), from.Scanline(marginY + y) + margin, static_cast<size_t>(w) * sizeof(uint32_t));
      return FTrueSizeScreenShot.get();
    }
  }
  FTrueSizeScreenShot->Clear(0);
  TCairoCanvas canvas(*FTrueSizeScreenShot);
  canvas.DrawBitmap(source,
                    TRectF{static_cast<float>(margin), static_cast<float>(marginY), static_cast<float>(margin + w),
                           static_cast<float>(marginY + h)},
                    TRectF{0, 0, static_cast<float>(w), static_cast<float>(h)}, 1, _HighSpeed_Bitmap.load());
  canvas.EndScene();
  return FTrueSizeScreenShot.get();
}

// ---- Settings of the painting --------------------------------------------------------------------

bool TOrvaneControl::DirectLoadLocalTile() const {
  return FMapServer != nullptr && FMapServer->DirectLoadLocalTile();
}

void TOrvaneControl::setDirectLoadLocalTile(bool Value) {
  if (FMapServer != nullptr) FMapServer->setDirectLoadLocalTile(Value);
  for (int32_t i = 0; i < FOverlays.Count(); ++i)
    if (TOrvaneServer* s = FOverlays.Items(i)->MapServer()) s->setDirectLoadLocalTile(Value);
}

void TOrvaneControl::setEmptyTileColor(TAlphaColor Value) {
  if (Value == FEmptyTileColor) return;
  FEmptyTileColor = Value;
  Invalidate();
}

}  // namespace orvane
