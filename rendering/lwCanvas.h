// The platform drawing canvas: fill brush, stroke brush and font as state, a transform, a clip,
// and the operations that paint paths, text and bitmaps with that state.
//
// TCanvas is the interface. The library implements it with TCairoCanvas, which draws on a Cairo
// image surface (a TBitmap or any surface handed in), text through Pango over fontconfig. The
// tests add a recording canvas (tests/support/lwRecordingCanvas.h) that paints nothing and logs
// every call with the state in force, so that painters can be tested without fonts or pixels.
//
// Coordinates are logical pixels. A canvas has a device scale (device pixels per logical pixel,
// for high-density screens) that applies after its transform, so replacing the transform keeps
// the scale. Paths are filled with the even-odd rule (a figure inside another is a hole).
// Colours are TAlphaColor (0xAARRGGBB, straight alpha); an opacity multiplies the colour's alpha.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "rendering/lwPathData.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// A drawing operation that the canvas could not carry out (the drawing library reported an error).
class ECanvasError : public Exception {
public:
  using Exception::Exception;
};

// A polygon as float points (no closing point needed).
using TPolygon = std::vector<TPointF>;

// ---------------------------------------------------------------------------------------------
// Brushes and font

enum class TBrushKind : uint8_t { None, Solid, Bitmap, Hatch };

// The fill brush. Kind Solid fills with Color; Hatch draws the hatch lines of HatchStyle (8 x 8
// device pixels, one pixel wide) in Color over what is below; Bitmap tiles the brush bitmap from
// the top-left corner of the filled figure's bounds, one bitmap pixel per logical pixel.
class TBrush {
public:
  TBrush() = default;
  TBrush(TBrushKind AKind, TAlphaColor AColor) : Kind(AKind), Color(AColor) {}
  TBrush(const TBrush& Other);
  TBrush& operator=(const TBrush& Other);
  TBrush(TBrush&& Other) noexcept;
  TBrush& operator=(TBrush&& Other) noexcept;
  ~TBrush();

  TBrushKind Kind = TBrushKind::Solid;
  TAlphaColor Color = 0xFF000000;
  TBrushStyle HatchStyle = bsCross;  // bsCross .. bsVertical

  // Kind from a framework brush style: bsSolid Solid, bsClear None, bsGraphic Bitmap, the hatch
  // styles Hatch with that HatchStyle.
  void setStyle(TBrushStyle Style);
  // The bitmap of a Bitmap brush. The brush holds its own reference to the bitmap's pixels: it
  // shows later drawing on the bitmap, but freeing, resizing or reloading the bitmap leaves the
  // brush with the pixels it was given. An empty bitmap removes the brush bitmap.
  void setBitmap(const TBitmap& Bitmap);
  cairo_surface_t* BitmapSurface() const { return FBitmap; }

  bool operator==(const TBrush& Other) const;

private:
  cairo_surface_t* FBitmap = nullptr;
};

enum class TStrokeCap : uint8_t { Flat, Round };
enum class TStrokeJoin : uint8_t { Miter, Round, Bevel };
enum class TStrokeDash : uint8_t { Solid, Dash, Dot, DashDot, DashDotDot, Custom };

// The stroke brush. The standard dashes are measured in stroke widths (dash 3 on 1 off, dot 1 on
// 1 off, ...); a custom pattern alternates dash and gap lengths in logical pixels. A custom pattern
// that is empty, or holds a negative or non-finite length, or only zeros, strokes solid.
struct TStrokeBrush {
  TBrushKind Kind = TBrushKind::Solid;  // None or Solid
  TAlphaColor Color = 0xFF000000;
  float Thickness = 1;
  TStrokeCap Cap = TStrokeCap::Flat;
  TStrokeJoin Join = TStrokeJoin::Miter;
  TStrokeDash Dash = TStrokeDash::Solid;
  std::vector<float> DashArray;  // the Custom pattern
  float DashOffset = 0;

  void SetCustomDash(const std::vector<float>& Pattern, float Offset) {
    Dash = TStrokeDash::Custom;
    DashArray = Pattern;
    DashOffset = Offset;
  }
  bool operator==(const TStrokeBrush&) const = default;
};

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

// Size is the height of the em in logical pixels (not typographic points). Family may name
// several families separated by commas; fontconfig picks the first one installed.
struct TFont {
  std::string Family = "DejaVu Sans";
  float Size = 12;
  TFontStyles Style;
  bool operator==(const TFont&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Text layout

enum class TTextAlign : uint8_t { Center, Leading, Trailing };

class TCanvas;

// A reusable text layout: set the fields, then ask for the laid-out box, the outlines or the
// rendering; each call lays the text out again only when a field changed.
//
// The text is placed in the box (TopLeft, MaxSize): with WordWrap, lines break at word boundaries
// (inside a word too long for the box) to fit MaxSize.X and each line is aligned in the box's
// width; without it the text keeps its own line feeds only and is aligned as a block. The block
// is then aligned vertically in the box. Text that does not fit overflows the box; nothing is
// clipped. Leading is the left edge, or the right one with RightToLeft. Invalid UTF-8 is shown
// with replacement characters.
class TTextLayout {
public:
  virtual ~TTextLayout() = default;

  TPointF TopLeft;
  TPointF MaxSize{10000, 10000};
  std::string Text;
  bool WordWrap = false;
  float Opacity = 1;
  TTextAlign HorizontalAlign = TTextAlign::Leading;
  TTextAlign VerticalAlign = TTextAlign::Leading;
  TFont Font;
  TAlphaColor Color = 0xFF000000;
  bool RightToLeft = false;

  // The box of the laid-out text (its logical extent: advance widths and line heights).
  virtual TRectF TextRect() = 0;
  virtual int32_t LineCount() = 0;
  // Replaces Path by the outlines of the glyphs, placed where RenderLayout paints them.
  virtual void ConvertToPath(TPathData& Path) = 0;
  // Paints the text in Color at Opacity, on the canvas's transform and clip.
  virtual void RenderLayout(TCanvas& Canvas) = 0;
};

// Layouts of texts kept for reuse by the text layouts of Cairo canvases, per thread: measuring a
// text and then painting it (or painting it again) lays it out once. Keyed by font and text;
// the least recently used go first beyond the capacity. Results are the same with or without
// it. A capacity of 0 turns the reuse off; setting the capacity empties the cache. Default 2048.
void SetTextLayoutCacheCapacity(size_t Capacity);
size_t TextLayoutCacheCapacity();

// Makes the calling thread's font map now, which starts reading the font configuration and the
// font caches on the text engine's own thread, and lays out a first text on it on a helper
// thread (the default font's regular and bold faces, shaping tables and coverage loaded). A
// program that draws text soon after it starts calls it first (a shape manager that draws calls
// it when made), so that this work overlaps the program's own set-up instead of holding up its
// first text: the calling thread's first layout waits for the helper, if it has not ended. Without the call the first text layout of the thread does the same. Once per
// thread: a thread that has laid out text or started its set-up keeps its font map (code that
// uses the thread's font map outside the canvas calls AwaitFontSetup first). Also: fonts the
// program will lay out first besides the default's (each size of a face is loaded on its own).
void StartFontSetup(const std::vector<TFont>& Also = {});

// ---------------------------------------------------------------------------------------------
// Canvas

// One rectangle intersected with the clip, in the logical coordinates of the transform then in
// force.
struct TCanvasClip {
  TMatrix Matrix;
  TRectF Rect;
  bool operator==(const TCanvasClip&) const = default;
};

// What SaveState keeps and RestoreState puts back.
struct TCanvasSaveState {
  TBrush Fill;
  TStrokeBrush Stroke;
  TFont Font;
  TMatrix Matrix;
  std::vector<TCanvasClip> Clip;
};

class TCanvas {
public:
  TCanvas() = default;
  virtual ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBrush Fill;
  TStrokeBrush Stroke;
  TFont Font;

  // Size of the target in device pixels, and the device scale.
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual double Scale() const { return 1; }

  // The transform from the coordinates given to the drawing operations to logical pixels.
  // SetMatrix raises EArgumentException for a transform that cannot be inverted (or holds a
  // value that is not finite); the canvas keeps its transform then.
  const TMatrix& Matrix() const { return FMatrix; }
  void SetMatrix(const TMatrix& M);
  // The transform becomes M followed by the current one.
  void MultiplyMatrix(const TMatrix& M) { SetMatrix(M * FMatrix); }

  // Fill, stroke, font, transform and clip.
  TCanvasSaveState SaveState() const;
  void RestoreState(const TCanvasSaveState& State);
  // Drawing is limited to R (in the current transform) from now on, within the former clip.
  void IntersectClipRect(const TRectF& R);
  const std::vector<TCanvasClip>& Clip() const { return FClip; }

  // A drawing scene; the Cairo canvas needs none (BeginScene always succeeds).
  virtual bool BeginScene() { return true; }
  virtual void EndScene() {}

  // Every pixel inside the clip becomes Color (not blended).
  virtual void Clear(TAlphaColor Color) = 0;
  // Fills with Fill, strokes with Stroke, at Opacity (0..1). A path with a coordinate that is not
  // finite is not drawn.
  virtual void FillPath(const TPathData& Path, float Opacity) = 0;
  virtual void DrawPath(const TPathData& Path, float Opacity) = 0;
  // Source (in bitmap pixels) drawn into Dest at Opacity. Source is limited to the bitmap (Dest
  // shrinks in proportion). When the transform keeps the axes, Dest is snapped to whole device
  // pixels, so bitmaps placed edge to edge leave no seam; the bitmap's edge pixels extend to the
  // edges of Dest. HighSpeed samples the nearest pixel instead of interpolating.
  virtual void DrawBitmap(const TBitmap& Bitmap, const TRectF& Source, const TRectF& Dest, float Opacity,
                          bool HighSpeed) = 0;
  // A text layout that measures and renders for this kind of canvas.
  virtual std::unique_ptr<TTextLayout> CreateTextLayout() = 0;
  // A group: what is drawn from BeginGroup to EndGroup (within Bounds, in the current transform)
  // is composited at EndGroup as one picture at Opacity (0..1), so its parts do not show through
  // one another. The transform and the clip stay as they are within a group. False when the
  // canvas keeps no groups (nothing is begun; what follows draws straight onto the canvas).
  virtual bool BeginGroup(const TRectF& Bounds) {
    (void)Bounds;
    return false;
  }
  virtual void EndGroup(float Opacity) { (void)Opacity; }

  // Shapes built as paths.
  void FillRect(const TRectF& R, float Opacity);
  void DrawRect(const TRectF& R, float Opacity);
  void FillEllipse(const TRectF& R, float Opacity);
  void DrawEllipse(const TRectF& R, float Opacity);
  // Closed polygons (the last point is joined to the first).
  void FillPolygon(const TPolygon& Points, float Opacity);
  void DrawPolygon(const TPolygon& Points, float Opacity);
  void DrawLine(const TPointF& P1, const TPointF& P2, float Opacity);

  // Text in the font and the fill colour (see TTextLayout).
  void FillText(const TRectF& R, const std::string& Text, bool WordWrap, float Opacity, bool RightToLeft,
                TTextAlign HorizontalAlign, TTextAlign VerticalAlign);
  // Width and height of one line of text in the font (no wrapping).
  float TextWidth(const std::string& Text);
  float TextHeight(const std::string& Text);
  // Both at once: X the width, Y the height.
  TPointF TextSize(const std::string& Text);

  // Text layouts of this kind of canvas lent to code that keeps several texts laid out at once,
  // each measured and then painted from its own layout; a returned layout is lent again. The
  // overloads below set every field they rely on, so a text measured and then painted (in the
  // same font) with one layout is laid out once.
  std::unique_ptr<TTextLayout> BorrowTextLayout();
  void ReturnTextLayout(std::unique_ptr<TTextLayout> Layout);
  TPointF TextSize(TTextLayout& Layout, const std::string& Text);
  void FillText(TTextLayout& Layout, const TRectF& R, const std::string& Text, bool WordWrap, float Opacity,
                bool RightToLeft, TTextAlign HorizontalAlign, TTextAlign VerticalAlign);

protected:
  // Called after the transform changed, after a rectangle was added to the clip (Appended) and
  // after the clip was replaced by RestoreState.
  virtual void matrixChanged() {}
  virtual void clipChanged(bool /*Appended*/) {}

  TMatrix FMatrix;
  std::vector<TCanvasClip> FClip;

private:
  TTextLayout& measureLayout();
  TRectF measureText(TTextLayout& Layout, const std::string& Text);
  std::unique_ptr<TTextLayout> FLayout;  // for FillText and the measures
  std::vector<std::unique_ptr<TTextLayout>> FSpareLayouts;  // returned by borrowers
};

// ---------------------------------------------------------------------------------------------
// The canvas on a Cairo image surface.
class TCairoCanvas : public TCanvas {
public:
  // Draws on Bitmap, following it when its pixels are replaced (SetSize, Assign, Load); draws
  // nothing while it is empty. The bitmap must outlive the canvas. Scale must be a finite number
  // above 0 (EArgumentException otherwise).
  explicit TCairoCanvas(TBitmap& Bitmap, double Scale = 1);
  // Draws on Surface (the canvas takes its own reference).
  explicit TCairoCanvas(cairo_surface_t* Surface, double Scale = 1);
  ~TCairoCanvas() override;

  int32_t Width() const override;
  int32_t Height() const override;
  double Scale() const override { return FScale; }

  void Clear(TAlphaColor Color) override;
  void FillPath(const TPathData& Path, float Opacity) override;
  void DrawPath(const TPathData& Path, float Opacity) override;
  void DrawBitmap(const TBitmap& Bitmap, const TRectF& Source, const TRectF& Dest, float Opacity,
                  bool HighSpeed) override;
  void EndScene() override;
  std::unique_ptr<TTextLayout> CreateTextLayout() override;
  // Cairo's group, limited to Bounds; composited with Cairo's "over" and a solid mask of
  // Opacity (so an opacity of m / 255 multiplies each channel by m / 255, rounded as pixman
  // rounds).
  bool BeginGroup(const TRectF& Bounds) override;
  void EndGroup(float Opacity) override;

  // The Cairo context on the target with the canvas's transform (times the device scale) and
  // clip, and no current path; nullptr when there is nothing to draw on. Code that draws with it
  // leaves the transform, clip and path as it found them.
  cairo_t* Context();

protected:
  void matrixChanged() override;
  void clipChanged(bool Appended) override;

private:
  bool prepare();
  void check();
  void applyMatrix();
  void applyClip(const TCanvasClip& C);
  void appendPath(const TPathData& Path);
  bool appendVisibleStroke(const TPathData& Path, double HalfReach, bool Dashed, double& DashOffset);
  void setSource(TAlphaColor Color, float Opacity);
  void fillWithBrush(const TPathData& Path, float Opacity);
  // Draws a whole bitmap of W x H pixels at (L, T, R, B) in user space when that is exactly a
  // rectangle of W x H whole device pixels; false (nothing drawn) otherwise.
  bool drawPixelExact(cairo_surface_t* Src, double W, double H, double L, double T, double R, double B,
                      float Opacity);
  // Sets the context's source to opaque black.
  void releaseSource();

  // The last stroked path kept with what was handed to Cairo for it, so that stroking the same
  // path again under the same transform, clip, width, joins and dashes replays it instead of
  // checking and culling every point.
  struct TStrokeCache {
    std::vector<TPathPoint> Source;
    cairo_path_t* Visible = nullptr;  // nullptr: nothing of it was visible
    cairo_surface_t* Target = nullptr;
    cairo_matrix_t Matrix{};
    double Clip[4] = {};
    double HalfReach = 0;
    bool Dashed = false;
    double OffsetIn = 0;
    double OffsetOut = 0;
    bool Valid = false;
  };
  void dropStrokeCache();
  TStrokeCache FStrokeCache;
  TBitmap* FBitmap = nullptr;          // target when drawing on a bitmap
  cairo_surface_t* FSurface = nullptr;  // target when drawing on a surface (own reference)
  double FScale = 1;
  cairo_t* FContext = nullptr;
  cairo_surface_t* FContextTarget = nullptr;  // the surface FContext draws on
  int32_t FGroups = 0;  // groups begun on FContext and not yet ended
  cairo_surface_t* FHatch[6] = {};              // hatch masks, made on first use
  cairo_pattern_t* FBlack = nullptr;            // opaque black, made on first use
};

}  // namespace orvane
ORVANE_PUBLIC_END
