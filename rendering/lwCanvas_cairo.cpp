// TCairoCanvas: the canvas on a Cairo image surface.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "rendering/lwCanvas.h"

namespace orvane {

namespace {

void checkScale(double Scale) {
  if (!std::isfinite(Scale) || !(Scale > 0)) {
    throw EArgumentException("Invalid canvas scale (" + std::to_string(Scale) + ")");
  }
}

double channel(TAlphaColor c, int shift) { return static_cast<double>((c >> shift) & 0xFF) / 255.0; }

// The Cairo matrix of a transform followed by the device scale.
cairo_matrix_t cairoMatrix(const TMatrix& M, double Scale) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, M.m11 * Scale, M.m12 * Scale, M.m21 * Scale, M.m22 * Scale, M.m31 * Scale, M.m32 * Scale);
  return m;
}

// Hatch masks of 8 x 8 pixels: 255 where a hatch line passes.
bool hatchPixel(TBrushStyle Style, int x, int y) {
  switch (Style) {
    case bsHorizontal:
      return y == 0;
    case bsVertical:
      return x == 0;
    case bsFDiagonal:  // from the top left down to the bottom right
      return x == y;
    case bsBDiagonal:  // from the bottom left up to the top right
      return x == 7 - y;
    case bsCross:
      return x == 0 || y == 0;
    case bsDiagCross:
      return x == y || x == 7 - y;
    default:
      return false;
  }
}

// Cairo's default miter limit, which the canvas keeps: a miter join reaches at most this many
// half stroke widths from its vertex (sharper corners are bevelled).
constexpr double kMiterLimit = 10;

// The band of device rows a segment must reach for its stroke to touch the visible area; points
// are mapped to device rows by the transform's second column.
struct TCullBand {
  double YX, YY, Y0;  // device y = YX x + YY y + Y0
  double Top, Bottom;
  double row(const TPointF& P) const { return YX * P.X + YY * P.Y + Y0; }
  bool outside(const TPointF& A, const TPointF& B) const {
    const double a = row(A), b = row(B);
    return (a < Top && b < Top) || (a > Bottom && b > Bottom);
  }
};

}  // namespace

TCairoCanvas::TCairoCanvas(TBitmap& Bitmap, double Scale) : FBitmap(&Bitmap), FScale(Scale) { checkScale(Scale); }

TCairoCanvas::TCairoCanvas(cairo_surface_t* Surface, double Scale) : FScale(Scale) {
  checkScale(Scale);
  if (Surface) FSurface = cairo_surface_reference(Surface);
}

TCairoCanvas::~TCairoCanvas() {
  dropStrokeCache();
  if (FContext) cairo_destroy(FContext);
  if (FBlack) cairo_pattern_destroy(FBlack);
  if (FSurface) cairo_surface_destroy(FSurface);
  for (cairo_surface_t* h : FHatch) {
    if (h) cairo_surface_destroy(h);
  }
}

int32_t TCairoCanvas::Width() const {
  cairo_surface_t* s = FBitmap ? FBitmap->Surface() : FSurface;
  if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return 0;
  return cairo_image_surface_get_width(s);
}

int32_t TCairoCanvas::Height() const {
  cairo_surface_t* s = FBitmap ? FBitmap->Surface() : FSurface;
  if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return 0;
  return cairo_image_surface_get_height(s);
}

bool TCairoCanvas::prepare() {
  cairo_surface_t* target = FBitmap ? FBitmap->Surface() : FSurface;
  if (FContext && target == FContextTarget) return true;
  if (FContext) {
    cairo_destroy(FContext);
    FContext = nullptr;
    FContextTarget = nullptr;
    FGroups = 0;
  }
  if (!target) return false;
  // While FContext lives it holds a reference to its target, so a replaced bitmap surface cannot
  // be freed and its address reused unnoticed.
  FContext = cairo_create(target);
  FContextTarget = target;
  check();
  for (const TCanvasClip& c : FClip) applyClip(c);
  applyMatrix();
  check();
  return true;
}

void TCairoCanvas::check() {
  if (!FContext) return;
  const cairo_status_t status = cairo_status(FContext);
  if (status == CAIRO_STATUS_SUCCESS) return;
  // A Cairo context in error stays in error: drop it, the next drawing makes a new one.
  cairo_destroy(FContext);
  FContext = nullptr;
  FContextTarget = nullptr;
  FGroups = 0;
  throw ECanvasError(std::string("Drawing failed: ") + cairo_status_to_string(status));
}

void TCairoCanvas::applyMatrix() {
  const cairo_matrix_t m = cairoMatrix(FMatrix, FScale);
  cairo_set_matrix(FContext, &m);
}

void TCairoCanvas::applyClip(const TCanvasClip& C) {
  const cairo_matrix_t m = cairoMatrix(C.Matrix, FScale);
  cairo_set_matrix(FContext, &m);
  cairo_new_path(FContext);
  const double l = std::min(C.Rect.Left, C.Rect.Right);
  const double t = std::min(C.Rect.Top, C.Rect.Bottom);
  cairo_rectangle(FContext, l, t, std::fabs(static_cast<double>(C.Rect.Right) - C.Rect.Left),
                  std::fabs(static_cast<double>(C.Rect.Bottom) - C.Rect.Top));
  cairo_clip(FContext);
}

void TCairoCanvas::matrixChanged() {
  if (FContext) applyMatrix();
}

void TCairoCanvas::clipChanged(bool Appended) {
  if (!FContext) return;
  if (Appended && !FClip.empty()) {
    applyClip(FClip.back());
  } else {
    cairo_reset_clip(FContext);
    for (const TCanvasClip& c : FClip) applyClip(c);
  }
  applyMatrix();
  check();
}

cairo_t* TCairoCanvas::Context() {
  if (!prepare()) return nullptr;
  cairo_new_path(FContext);
  return FContext;
}

void TCairoCanvas::appendPath(const TPathData& Path) {
  cairo_new_path(FContext);
  const auto& pts = Path.Points();
  for (size_t i = 0; i < pts.size(); ++i) {
    const TPathPoint& p = pts[i];
    switch (p.Kind) {
      case TPathPointKind::MoveTo:
        cairo_move_to(FContext, p.Point.X, p.Point.Y);
        break;
      case TPathPointKind::LineTo:
        cairo_line_to(FContext, p.Point.X, p.Point.Y);
        break;
      case TPathPointKind::CurveTo:
        if (i + 2 < pts.size()) {
          cairo_curve_to(FContext, p.Point.X, p.Point.Y, pts[i + 1].Point.X, pts[i + 1].Point.Y, pts[i + 2].Point.X,
                         pts[i + 2].Point.Y);
          i += 2;
        } else {
          cairo_line_to(FContext, pts.back().Point.X, pts.back().Point.Y);
          i = pts.size();
        }
        break;
      case TPathPointKind::Close:
        cairo_close_path(FContext);
        break;
    }
  }
}

// Strokes of line segments whose device rows lie wholly above or below the clip (widened by how
// far a stroke reaches from its line: half the width, a cap, a miter join) change no pixel, so
// such segments are left out before Cairo sees them, and the figure goes on with a move at the
// next segment kept. The cap or join that replaces the one at the cut lies in the same hidden
// rows, and one stroke call still paints what remains, so the pixels are those of the whole
// path. Segments beside the clip are kept: Cairo's rasterizer reads the edges of every row it
// paints, including those clipped away at the sides, and its antialiasing of a row can change
// in the last bit without them. A figure with curves or a close is passed whole. With a dash
// pattern the phase of a figure depends on the length before it: a figure's leading hidden
// segments are left out only when the path is that one figure, their length (measured as Cairo
// measures it) being added to DashOffset; trailing hidden segments and figures wholly hidden are
// left out; hidden segments between kept ones stay. Returns false when nothing remains.
bool TCairoCanvas::appendVisibleStroke(const TPathData& Path, double HalfReach, bool Dashed, double& DashOffset) {
  double x1, y1, x2, y2;
  cairo_clip_extents(FContext, &x1, &y1, &x2, &y2);
  double top = HUGE_VAL, bottom = -HUGE_VAL;
  const double corners[4][2] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};
  for (const auto& c : corners) {
    double x = c[0], y = c[1];
    cairo_user_to_device(FContext, &x, &y);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  cairo_matrix_t m;
  cairo_get_matrix(FContext, &m);
  // The pen reaches HalfReach user units, which is at most this many device rows, plus a guard.
  const double margin = HalfReach * std::hypot(m.yx, m.yy) + 2;
  const TCullBand box{m.yx, m.yy, m.y0, top - margin, bottom + margin};
  if (!std::isfinite(box.Top) || !std::isfinite(box.Bottom) || !(box.Top <= box.Bottom)) {
    appendPath(Path);
    return true;
  }
  const auto& pts = Path.Points();
  const size_t n = pts.size();
  // Figures: [begin, end) of the entries from a MoveTo (or the path start) to the next MoveTo.
  // (Counted for dashes only, where it matters.)
  size_t figures = 0;
  for (size_t i = 0; Dashed && i < n; ++i) {
    if (i == 0 || pts[i].Kind == TPathPointKind::MoveTo) ++figures;
  }
  cairo_new_path(FContext);
  bool any = false;
  size_t begin = 0;
  while (begin < n) {
    size_t end = begin + 1;
    bool plain = pts[begin].Kind == TPathPointKind::MoveTo || pts[begin].Kind == TPathPointKind::LineTo;
    while (end < n && pts[end].Kind != TPathPointKind::MoveTo) {
      if (pts[end].Kind != TPathPointKind::LineTo) plain = false;
      ++end;
    }
    if (!plain) {
      // Passed whole (as appendPath would).
      for (size_t i = begin; i < end; ++i) {
        const TPathPoint& p = pts[i];
        switch (p.Kind) {
          case TPathPointKind::MoveTo:
            cairo_move_to(FContext, p.Point.X, p.Point.Y);
            break;
          case TPathPointKind::LineTo:
            cairo_line_to(FContext, p.Point.X, p.Point.Y);
            break;
          case TPathPointKind::CurveTo:
            if (i + 2 < end) {
              cairo_curve_to(FContext, p.Point.X, p.Point.Y, pts[i + 1].Point.X, pts[i + 1].Point.Y,
                             pts[i + 2].Point.X, pts[i + 2].Point.Y);
              i += 2;
            } else {
              cairo_line_to(FContext, pts[end - 1].Point.X, pts[end - 1].Point.Y);
              i = end;
            }
            break;
          case TPathPointKind::Close:
            cairo_close_path(FContext);
            break;
        }
      }
      any = true;
      begin = end;
      continue;
    }
    // A polyline: points begin .. end-1 (a LineTo at the start begins at that point, as in
    // appendPath where it starts a figure of its own).
    size_t first = begin, last = end - 1;  // the visible span of segments [first, last]
    while (first < last && box.outside(pts[first].Point, pts[first + 1].Point)) ++first;
    while (last > first && box.outside(pts[last - 1].Point, pts[last].Point)) --last;
    if (first == last) {
      // No visible segment; a lone point draws nothing either.
      begin = end;
      continue;
    }
    if (Dashed && first > begin) {
      if (figures == 1) {
        // The skipped length goes into the dash phase, measured between the points as Cairo
        // rounds them (to 1/256 device pixel) and back in user units.
        double length = 0;
        double ux = pts[begin].Point.X, uy = pts[begin].Point.Y;
        cairo_user_to_device(FContext, &ux, &uy);
        auto fixed = [](double v) { return std::nearbyint(v * 256) / 256; };
        double fx0 = fixed(ux), fy0 = fixed(uy);
        for (size_t i = begin + 1; i <= first; ++i) {
          double vx = pts[i].Point.X, vy = pts[i].Point.Y;
          cairo_user_to_device(FContext, &vx, &vy);
          const double fx1 = fixed(vx), fy1 = fixed(vy);
          double dx = fx1 - fx0, dy = fy1 - fy0;
          cairo_device_to_user_distance(FContext, &dx, &dy);
          length += dx == 0 ? std::fabs(dy) : dy == 0 ? std::fabs(dx) : std::hypot(dx, dy);
          fx0 = fx1, fy0 = fy1;
        }
        DashOffset += length;
      } else {
        first = begin;
      }
    }
    bool moved = false;
    for (size_t i = first; i < last; ++i) {
      const TPointF& a = pts[i].Point;
      const TPointF& b = pts[i + 1].Point;
      if (!Dashed && box.outside(a, b)) {
        moved = false;
        continue;
      }
      if (!moved) cairo_move_to(FContext, a.X, a.Y);
      cairo_line_to(FContext, b.X, b.Y);
      moved = true;
    }
    any = true;
    begin = end;
  }
  return any;
}

void TCairoCanvas::dropStrokeCache() {
  if (FStrokeCache.Visible) cairo_path_destroy(FStrokeCache.Visible);
  FStrokeCache.Visible = nullptr;
  FStrokeCache.Valid = false;
  FStrokeCache.Source.clear();
}

void TCairoCanvas::setSource(TAlphaColor Color, float Opacity) {
  const double a = std::clamp(channel(Color, 24) * static_cast<double>(Opacity), 0.0, 1.0);
  cairo_set_source_rgba(FContext, channel(Color, 16), channel(Color, 8), channel(Color, 0), a);
}

void TCairoCanvas::Clear(TAlphaColor Color) {
  if (!prepare()) return;
  cairo_save(FContext);
  cairo_set_operator(FContext, CAIRO_OPERATOR_SOURCE);
  setSource(Color, 1);
  cairo_paint(FContext);
  cairo_restore(FContext);
  check();
}

void TCairoCanvas::fillWithBrush(const TPathData& Path, float Opacity) {
  switch (Fill.Kind) {
    case TBrushKind::Solid:
      setSource(Fill.Color, Opacity);
      cairo_fill(FContext);
      break;
    case TBrushKind::Hatch: {
      const int idx = static_cast<int>(Fill.HatchStyle) - static_cast<int>(bsCross);
      if (idx < 0 || idx >= 6) {
        cairo_new_path(FContext);
        break;
      }
      if (!FHatch[idx]) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 8, 8);
        cairo_surface_flush(s);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        if (data) {
          for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) data[y * stride + x] = hatchPixel(Fill.HatchStyle, x, y) ? 255 : 0;
          }
        }
        cairo_surface_mark_dirty(s);
        FHatch[idx] = s;
      }
      cairo_save(FContext);
      cairo_clip(FContext);
      setSource(Fill.Color, Opacity);
      cairo_pattern_t* mask = cairo_pattern_create_for_surface(FHatch[idx]);
      cairo_pattern_set_extend(mask, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
      // Hatches are laid in device pixels: pattern space = device space.
      cairo_matrix_t ctm;
      cairo_get_matrix(FContext, &ctm);
      cairo_pattern_set_matrix(mask, &ctm);
      cairo_mask(FContext, mask);
      cairo_pattern_destroy(mask);
      cairo_restore(FContext);
      break;
    }
    case TBrushKind::Bitmap: {
      cairo_surface_t* bmp = Fill.BitmapSurface();
      if (!bmp) {
        // No bitmap yet: the brush colour stands in.
        setSource(Fill.Color, Opacity);
        cairo_fill(FContext);
        break;
      }
      const TRectF bounds = Path.GetBounds();
      cairo_save(FContext);
      cairo_clip(FContext);
      cairo_pattern_t* pat = cairo_pattern_create_for_surface(bmp);
      cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
      cairo_matrix_t m;
      cairo_matrix_init_translate(&m, -static_cast<double>(bounds.Left), -static_cast<double>(bounds.Top));
      cairo_pattern_set_matrix(pat, &m);
      cairo_set_source(FContext, pat);
      cairo_paint_with_alpha(FContext, std::clamp(static_cast<double>(Opacity), 0.0, 1.0));
      cairo_pattern_destroy(pat);
      cairo_restore(FContext);
      break;
    }
    case TBrushKind::None:
      cairo_new_path(FContext);
      break;
  }
}

void TCairoCanvas::FillPath(const TPathData& Path, float Opacity) {
  if (!(Opacity > 0) || Fill.Kind == TBrushKind::None || Path.IsEmpty()) return;
  if (Fill.Kind != TBrushKind::Bitmap && (Fill.Color >> 24) == 0) return;
  if (!Path.IsFinite() || !prepare()) return;
  appendPath(Path);
  cairo_set_fill_rule(FContext, CAIRO_FILL_RULE_EVEN_ODD);
  fillWithBrush(Path, Opacity);
  check();
}

void TCairoCanvas::DrawPath(const TPathData& Path, float Opacity) {
  if (!(Opacity > 0) || Stroke.Kind == TBrushKind::None || (Stroke.Color >> 24) == 0 || Path.IsEmpty()) return;
  const double w = Stroke.Thickness;
  if (!std::isfinite(w) || !(w > 0)) return;
  if (!prepare()) return;
  cairo_set_line_width(FContext, w);
  cairo_set_line_cap(FContext, Stroke.Cap == TStrokeCap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  switch (Stroke.Join) {
    case TStrokeJoin::Miter:
      cairo_set_line_join(FContext, CAIRO_LINE_JOIN_MITER);
      break;
    case TStrokeJoin::Round:
      cairo_set_line_join(FContext, CAIRO_LINE_JOIN_ROUND);
      break;
    case TStrokeJoin::Bevel:
      cairo_set_line_join(FContext, CAIRO_LINE_JOIN_BEVEL);
      break;
  }
  // Dash lengths: the standard dashes in stroke widths, a custom pattern as given.
  double dashes[6];
  int count = 0;
  double offset = 0;
  std::vector<double> custom;
  const double* pattern = dashes;
  switch (Stroke.Dash) {
    case TStrokeDash::Solid:
      break;
    case TStrokeDash::Dash:
      dashes[0] = 3 * w, dashes[1] = w, count = 2;
      break;
    case TStrokeDash::Dot:
      dashes[0] = w, dashes[1] = w, count = 2;
      break;
    case TStrokeDash::DashDot:
      dashes[0] = 3 * w, dashes[1] = w, dashes[2] = w, dashes[3] = w, count = 4;
      break;
    case TStrokeDash::DashDotDot:
      dashes[0] = 3 * w, dashes[1] = w, dashes[2] = w, dashes[3] = w, dashes[4] = w, dashes[5] = w, count = 6;
      break;
    case TStrokeDash::Custom: {
      bool valid = !Stroke.DashArray.empty() && std::isfinite(Stroke.DashOffset);
      bool anyLength = false;
      for (float d : Stroke.DashArray) {
        if (!std::isfinite(d) || d < 0) valid = false;
        if (d > 0) anyLength = true;
      }
      if (valid && anyLength) {
        custom.assign(Stroke.DashArray.begin(), Stroke.DashArray.end());
        pattern = custom.data();
        count = static_cast<int>(custom.size());
        offset = Stroke.DashOffset;
      }
      break;
    }
  }
  const double reach = w / 2 * (Stroke.Join == TStrokeJoin::Miter ? kMiterLimit : 1);
  cairo_matrix_t ctm;
  cairo_get_matrix(FContext, &ctm);
  double clip[4];
  cairo_clip_extents(FContext, &clip[0], &clip[1], &clip[2], &clip[3]);
  TStrokeCache& k = FStrokeCache;
  const bool dashed = count > 0;
  if (k.Valid && k.Target == FContextTarget && std::memcmp(&k.Matrix, &ctm, sizeof ctm) == 0 &&
      std::memcmp(k.Clip, clip, sizeof clip) == 0 && k.HalfReach == reach && k.Dashed == dashed &&
      k.OffsetIn == offset && Path.Points() == k.Source) {
    // The same path in the same view: what was appended last time.
    if (!k.Visible) return;
    cairo_new_path(FContext);
    cairo_append_path(FContext, k.Visible);
    offset = k.OffsetOut;
  } else {
    dropStrokeCache();
    if (!Path.IsFinite()) return;  // (a path equal to a kept one is finite too)
    const double offsetIn = offset;
    const bool any = appendVisibleStroke(Path, reach, dashed, offset);
    k.Source = Path.Points();
    k.Target = FContextTarget;
    k.Matrix = ctm;
    std::memcpy(k.Clip, clip, sizeof clip);
    k.HalfReach = reach;
    k.Dashed = dashed;
    k.OffsetIn = offsetIn;
    k.OffsetOut = offset;
    if (any) {
      k.Visible = cairo_copy_path(FContext);
      if (k.Visible->status != CAIRO_STATUS_SUCCESS) {
        cairo_path_destroy(k.Visible);
        k.Visible = nullptr;
        k.Source.clear();
      }
    }
    k.Valid = any ? k.Visible != nullptr : true;
    if (!any) {
      cairo_new_path(FContext);
      return;
    }
  }
  cairo_set_dash(FContext, pattern, count, offset);
  setSource(Stroke.Color, Opacity);
  cairo_stroke(FContext);
  check();
}

bool TCairoCanvas::drawPixelExact(cairo_surface_t* Src, double W, double H, double L, double T, double R, double B,
                                  float Opacity) {
  // Only a transform that is a plain translation, with the rectangle on whole device pixels and
  // as large as the bitmap: each bitmap pixel then covers one device pixel, which no filter or
  // extend mode changes, so the surface itself is the source.
  cairo_matrix_t m;
  cairo_get_matrix(FContext, &m);
  if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0) return false;
  const double x0 = L + m.x0, y0 = T + m.y0;
  if (x0 != std::floor(x0) || y0 != std::floor(y0)) return false;
  if (R + m.x0 - x0 != W || B + m.y0 - y0 != H) return false;
  cairo_set_source_surface(FContext, Src, L, T);
  if (Opacity >= 1)
    cairo_paint(FContext);
  else
    cairo_paint_with_alpha(FContext, Opacity);
  releaseSource();
  check();
  return true;
}

void TCairoCanvas::releaseSource() {
  // The context keeps a black source between drawings, so that it holds no bitmap.
  if (!FBlack) FBlack = cairo_pattern_create_rgb(0, 0, 0);
  cairo_set_source(FContext, FBlack);
}

void TCairoCanvas::DrawBitmap(const TBitmap& Bitmap, const TRectF& Source, const TRectF& Dest, float Opacity,
                              bool HighSpeed) {
  cairo_surface_t* src = Bitmap.Surface();
  if (!src || !(Opacity > 0)) return;
  const double bw = Bitmap.Width();
  const double bh = Bitmap.Height();
  // Source limited to the bitmap; Dest follows in proportion.
  double sl = Source.Left, st = Source.Top, sr = Source.Right, sb = Source.Bottom;
  double dl = Dest.Left, dt = Dest.Top, dr = Dest.Right, db = Dest.Bottom;
  const double vals[] = {sl, st, sr, sb, dl, dt, dr, db};
  for (double v : vals) {
    if (!std::isfinite(v)) return;
  }
  if (!(sr > sl) || !(sb > st) || !(dr > dl) || !(db > dt)) return;
  const double kx = (dr - dl) / (sr - sl);
  const double ky = (db - dt) / (sb - st);
  if (sl < 0) dl -= sl * kx, sl = 0;
  if (st < 0) dt -= st * ky, st = 0;
  if (sr > bw) dr -= (sr - bw) * kx, sr = bw;
  if (sb > bh) db -= (sb - bh) * ky, sb = bh;
  if (!(sr > sl) || !(sb > st) || !(dr > dl) || !(db > dt)) return;
  if (!prepare()) return;

  // Snap the destination to device pixels when the transform keeps the axes: neighbours that
  // share an edge round it alike, so there is neither a gap nor a blended seam between them.
  if (FMatrix.IsAxisAligned()) {
    double x0 = dl, y0 = dt, x1 = dr, y1 = db;
    cairo_user_to_device(FContext, &x0, &y0);
    cairo_user_to_device(FContext, &x1, &y1);
    x0 = std::nearbyint(x0), y0 = std::nearbyint(y0), x1 = std::nearbyint(x1), y1 = std::nearbyint(y1);
    if (x0 == x1 || y0 == y1) return;
    cairo_device_to_user(FContext, &x0, &y0);
    cairo_device_to_user(FContext, &x1, &y1);
    dl = std::min(x0, x1), dr = std::max(x0, x1), dt = std::min(y0, y1), db = std::max(y0, y1);
  }

  // A part of the bitmap is drawn from a sub-surface, so that interpolation at its edges never
  // reads the pixels around it.
  const bool whole = sl == 0 && st == 0 && sr == bw && sb == bh;
  if (whole && drawPixelExact(src, bw, bh, dl, dt, dr, db, Opacity)) return;
  cairo_surface_t* pixels = src;
  double ox = 0, oy = 0;
  if (!whole) {
    ox = std::floor(sl);
    oy = std::floor(st);
    pixels = cairo_surface_create_for_rectangle(src, ox, oy, std::ceil(sr) - ox, std::ceil(sb) - oy);
  }
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(pixels);
  if (!whole) cairo_surface_destroy(pixels);  // the pattern holds it
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pat, HighSpeed ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  // user -> pattern space: (u - dl) * (sw / dw) + (sl - ox)
  const double fx = (sr - sl) / (dr - dl);
  const double fy = (sb - st) / (db - dt);
  cairo_matrix_t m;
  cairo_matrix_init(&m, fx, 0, 0, fy, sl - ox - dl * fx, st - oy - dt * fy);
  cairo_pattern_set_matrix(pat, &m);
  cairo_new_path(FContext);
  cairo_set_source(FContext, pat);
  cairo_rectangle(FContext, dl, dt, dr - dl, db - dt);
  if (Opacity >= 1) {
    cairo_fill(FContext);
  } else {
    cairo_save(FContext);
    cairo_clip(FContext);
    cairo_paint_with_alpha(FContext, Opacity);
    cairo_restore(FContext);
  }
  cairo_pattern_destroy(pat);
  releaseSource();  // let go of the bitmap
  check();
}

bool TCairoCanvas::BeginGroup(const TRectF& Bounds) {
  if (!prepare()) return false;
  // The group's surface covers the clip: Bounds keeps it to the few pixels drawn.
  cairo_save(FContext);
  cairo_new_path(FContext);
  cairo_rectangle(FContext, std::min(Bounds.Left, Bounds.Right), std::min(Bounds.Top, Bounds.Bottom),
                  std::abs(Bounds.Right - Bounds.Left), std::abs(Bounds.Bottom - Bounds.Top));
  cairo_clip(FContext);
  cairo_push_group(FContext);
  ++FGroups;
  check();
  return true;
}

void TCairoCanvas::EndGroup(float Opacity) {
  // A context dropped within the group (an error) took the group with it.
  if (!FContext || FGroups <= 0) return;
  --FGroups;
  cairo_pop_group_to_source(FContext);
  const double alpha = std::clamp(static_cast<double>(Opacity), 0.0, 1.0);
  if (alpha >= 1)
    cairo_paint(FContext);
  else if (alpha > 0)
    cairo_paint_with_alpha(FContext, alpha);
  releaseSource();
  cairo_restore(FContext);
  check();
}

void TCairoCanvas::EndScene() {
  cairo_surface_t* target = FBitmap ? FBitmap->Surface() : FSurface;
  if (target) cairo_surface_flush(target);
}

}  // namespace orvane
