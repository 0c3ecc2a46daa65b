// The drawing surface of the map: TLWCanvas.
//
// The map control creates one surface for its lifetime and hands it to everything that paints.
// Painters set its state (pen, brush, font, the two opacities, the dash, the rotation, the current
// rectangle) and call its primitives. The surface owns an off-screen bitmap (logical size times
// the scale) and draws either on it or on a canvas handed in by its owner (setCanvas).
//
// Pen, brush and font are those of the current canvas (rendering/lwCanvas.h), not copies.
//
// The classic framework's build (LW_VCL) keeps the interface with the rules of that framework's
// canvas: colours of pen, brush and font are that build's colours (red in the low byte, no
// alpha), the two opacities are percent bytes (clamped to 100), strokes and text are opaque, fills
// are opaque at fill opacity 100 and blended below it. ulwGraphics_vcl.cpp says the rest.
//
// Opacities. Two fractions are kept and set in percent, with different rules:
// - setOpacity (strokes, plain and stroked text, path data, bitmaps): any value above 0 is a
//   percentage, so 1 means 1 %; 0 or below is stored as it is;
// - setFillOpacity (fills): a value above 1 is a percentage, 1 or below is the fraction itself,
//   so 1 means full.
// A primitive skips its fill when the fill fraction is 0 or below and its outline when the stroke
// fraction is 0 or below.
//
// Rotation. With Angle (degrees) set, geometry turns about CenterRotation: a point at (dx, dy)
// from the centre goes to cx + nint(dx cos - dy sin), cy + nint(dx sin + dy cos) (halves to even).
// Text turns the other way, so that labels stay upright on a turned map.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "rendering/kvHTMLGraphics.h"
#include "rendering/lwCanvas.h"
#include "rendering/lwPathData.h"
#include "rendering/ulwVectorPaint.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TDecodedTile;            // tiles/vector_tile.h
class TVectorStyles;           // rendering/ulwVectorStyles.h
class TVectorLayerStyleRule;   // rendering/ulwVectorStyles.h
struct TLWStampAt;             // rendering/ulwGraphics_stamp.h
struct TLWStampTarget;         // rendering/ulwGraphics_stamp.h

// Width and height of a text.
struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const TSize&) const = default;
};

// Starts the threads that paint the vector tiles of a repaint beside the calling thread (see
// TLWCanvas::BeginVMTCells), ahead of the first repaint; they wait for it.
void StartVectorPaintThreads();

class TLWCanvas : public TObject {
public:
  // A surface of 320 x 240 logical pixels at ValueScale device pixels per logical pixel (a finite
  // number above 0, else EArgumentException), stroke and fill opacity full, font size 11, drawing
  // on its own bitmap. ValueCanvas, when given, is not kept: the first size makes the bitmap's
  // canvas current (call setCanvas to draw elsewhere).
  explicit TLWCanvas(double ValueScale, TCanvas* ValueCanvas = nullptr);
  ~TLWCanvas() override;
  TLWCanvas(const TLWCanvas&) = delete;
  TLWCanvas& operator=(const TLWCanvas&) = delete;

  // ---- Size, scale, canvas ----------------------------------------------------------------
  // Ignored when W or H is 0 or less, or when the size is unchanged. Otherwise the bitmap is
  // replaced by one of nint(W x Scale) by nint(H x Scale) pixels, cleared to transparent, whose
  // canvas becomes current (keeping the pen, brush and font of the former bitmap canvas).
  // EBitmapError when that bitmap cannot be had; the surface then stays as it was.
  void setSize(int32_t W, int32_t H);
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void setWidth(int32_t W) { setSize(W, FHeight); }
  void setHeight(int32_t H) { setSize(FWidth, H); }
  // Takes effect at the next size change. EArgumentException unless a finite number above 0.
  double Scale() const { return FScale; }
  void setScale(double Value);
  // The canvas drawn on; nullptr selects the own bitmap's canvas. The surface never owns a
  // canvas handed in, which must outlive its use here.
  TCanvas* Canvas() const { return _Canvas; }
  void setCanvas(TCanvas* Value);
  // The own off-screen bitmap.
  TBitmap* Bitmap() const { return FBitmap.get(); }
  // Calls OnRepaint(this) when set.
  void Repaint();
  TNotifyEvent OnRepaint;

  // ---- State ------------------------------------------------------------------------------
#if LW_VCL
  // Percent bytes: the setters keep 0..100 (above 100 becomes 100, below 0 becomes 0).
  float Opacity() const { return FOpacityByte; }
  float getOpacity() const { return FOpacityByte; }
  float FillOpacity() const { return FFillOpacityByte; }
  float getFillOpacity() const { return FFillOpacityByte; }
#else
  float Opacity() const { return FOpacity; }
  float getOpacity() const { return FOpacity; }
  float FillOpacity() const { return FFillOpacity; }
  float getFillOpacity() const { return FFillOpacity; }
#endif
  void setOpacity(float x);
  void setFillOpacity(float x);
  // Values of 0 or below become 1; sets the stroke thickness and the pen size.
  void PenWidth(int32_t Value);
  int32_t PenSize() const { return FWeight; }
  void setPenSize(int32_t Value) { PenWidth(Value); }
  // psDot dotted, psDash dashed, psDashDot dash-dot, any other style solid.
  void setPenStyle(TPenStyle Value);
  // Stroke colour, thickness and dash (as setPenStyle) at once.
  void StylePolyline(int32_t Weight, TAlphaColor Color, TPenStyle Style);

  int32_t Angle() const { return FAngle; }
  int32_t RotationAngle() const { return FAngle; }
  // Stores the angle (degrees) and its cosine and sine when it changed.
  void setAngle(int32_t Value);
  double CosAngle() const { return CAngle; }
  double SinAngle() const { return SAngle; }
  TPoint CenterRotation() const { return FCenterRotation; }
  void setCenterRotation(const TPoint& Value) { FCenterRotation = Value; }
  // A second angle kept for owners; no operation here reads it.
  int32_t WAngle() const { return FWAngle; }
  void setWAngle(int32_t Value) { FWAngle = Value; }

#if LW_VCL
  // The font's own colour (a colour of this build), with which text is painted.
  TAlphaColor FontColor() const { return FFontColor; }
  void setFontColor(TAlphaColor Value) { FFontColor = Value; }
#else
  // The colour of the canvas fill brush, with which text is painted.
  TAlphaColor FontColor() const { return _Canvas->Fill.Color; }
  void setFontColor(TAlphaColor Value) { _Canvas->Fill.Color = Value; }
#endif
  // The canvas font size rounded half to even; the setter takes the value as given.
  int32_t FontSize() const;
  void setFontSize(float Value) { _Canvas->Font.Size = Value; }
  TBrush& Brush() const { return _Canvas->Fill; }
  void setBrush(const TBrush& Value) { _Canvas->Fill = Value; }
  TStrokeBrush& Pen() const { return _Canvas->Stroke; }
  TFont& Font() const { return _Canvas->Font; }
#if !LW_VCL
  // The pen and the font are written through Pen() and Font(); these setters have no effect.
  void setPen(const TStrokeBrush&) {}
  void setFont(const TFont&) {}
#else
  // Assign the pen and the font.
  void setPen(const TStrokeBrush& Value) { _Canvas->Stroke = Value; }
  void setFont(const TFont& Value) { _Canvas->Font = Value; }
  // The last pen style given to setPenStyle (which only stores it) or to a primitive.
  TPenStyle PenStyle = psSolid;
  // The accelerated drawing path does not exist on this platform: switching it on leaves it off,
  // and every primitive draws by the classic rules.
  bool Use2DCanvas() const { return false; }
  void setUse2DCAnvas(bool) {}
  void* D2DCanvas() const { return nullptr; }
  void BeginDraw() {}
  void EndDraw() {}
#endif

  // The current rectangle of Ellipse(DashStyle, Style) and DrawData.
  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  int32_t Right() const { return FRight; }
  int32_t Bottom() const { return FBottom; }
  void setLeft(int32_t Value) { FLeft = Value; }
  void setTop(int32_t Value) { FTop = Value; }
  void setRight(int32_t Value) { FRight = Value; }
  void setBottom(int32_t Value) { FBottom = Value; }
  // World-pixel origin of the surface, pixels per inch of the output and the moving flag, all set
  // by the map control for the painters.
  int32_t WorldTop() const { return FWorldTop; }
  int32_t WorldLeft() const { return FWorldLeft; }
  void setWorldTop(int32_t Value) { FWorldTop = Value; }
  void setWorldLeft(int32_t Value) { FWorldLeft = Value; }
  int32_t PPI() const { return FPPI; }
  void setPPI(int32_t Value) { FPPI = Value; }
  bool isInMove() const { return FisInMove; }
  void setisInMove(bool Value) { FisInMove = Value; }
  // Image supplier handed to the HTML text for its images.
  const TGetDrawGraphic& GetDrawGraphic() const { return FGetDrawGraphic; }
  void setGetDrawGraphic(TGetDrawGraphic Value) { FGetDrawGraphic = std::move(Value); }
  // The scratch path (polylines, path data).
  TPathData& Path() { return FPath; }
  // The visible rectangle, set by the map control.
  TRect RectView;

  // One save slot, not a stack: the canvas transform, fill, stroke and font, the angle with its
  // cosine and sine, and the pen size. A second SaveCanvas overwrites the first. RestoreCanvas
  // puts them back, sets both opacities to full and clears the dash slot.
  void SaveCanvas();
  void RestoreCanvas();
  // Saves the canvas state and intersects the clip with (X, Y, W, H); UnClip restores that
  // state (clip, transform, fill, stroke, font). Clips do not nest: a second Clip overwrites the
  // saved state.
  void Clip(double X, double Y, double W, double H);
  void UnClip();
  // A counted drawing scene: the first BeginUpdate begins it on the canvas (false when that
  // fails) and sets flat caps, bevel joins and a solid stroke; the matching EndUpdate ends it.
  bool BeginUpdate();
  void EndUpdate();
  // Replaces the canvas transform by a turn of Value degrees followed by a move to (X, Y).
  void Rotate(double Value, double X, double Y);
  // Replaces the canvas transform by a turn of Angle degrees about the origin.
  void CompensateRotation();
  // Turns both points about CenterRotation by the angle (rounded coordinates).
  void RotationXYX2Y2(int32_t& X, int32_t& Y, int32_t& x2, int32_t& y2) const;
#if !LW_VCL
  // Nothing to do on this canvas.
  void BeginTranslate(int32_t, int32_t) {}
  void EndTranslate() {}
  void moveto(int32_t, int32_t) {}
  void lineto(int32_t, int32_t) {}
  void PolyBezier(const std::vector<TPoint>&, int32_t) {}
#else
  // The pen position, and a line from it in the pen (the position moves to the end).
  void moveto(int32_t X, int32_t Y);
  void lineto(int32_t X, int32_t Y);
  // Cubic Bezier segments from Points[0], three points each, over the first Count points
  // (Count below 1: all), in the pen.
  void PolyBezier(const std::vector<TPoint>& Points, int32_t Count);
#endif

  // ---- Primitives -------------------------------------------------------------------------
  // Each fills with the brush at the fill opacity, then strokes with the pen at the stroke
  // opacity, each only when that opacity is above 0, unless said otherwise. Operations taking a
  // TPenStyle set the stroke dash from it first; psUserStyle uses the pattern DashStyle
  // (alternating dash and gap lengths in pixels) where said, and is solid elsewhere.

  // The ellipse inscribed in the box; psUserStyle honoured.
  void Ellipse(int32_t X, int32_t Y, int32_t X1, int32_t Y1, const TDashStyle& DashStyle, TPenStyle Style);
  // The same on the current rectangle.
  void Ellipse(const TDashStyle& DashStyle, TPenStyle Style);
  // The ellipse in the rectangle; the dash is left as it is.
  void FillCircle(const TRectF& Rect);
  // With a rotation set, both corners are turned first and the axis-aligned rectangle between
  // them is drawn.
  void Rectangle(int32_t X, int32_t Y, int32_t X1, int32_t Y1);
  // As Rectangle with corner radii rx and ry.
  void RoundRect(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t rx, int32_t ry);
  // Fill only, at the fill opacity whatever its value.
  void FillRectangle(const TRectF& Rect);
  // Fill only, corners turned as in Rectangle, fully opaque.
  void FillRectangle(int32_t X, int32_t Y, int32_t X1, int32_t Y1);
  // Every pixel of the own bitmap becomes Color (even while drawing on another canvas).
  void Clear(TAlphaColor Color);

  // Strokes the open path from point 0 through point Count (Count is the number of segments);
  // a Count below 1 means all points, and a Count beyond the last point stops there. An empty
  // list draws nothing. psUserStyle honoured; firstPoint and close have no effect here. Returns
  // false.
  bool Polyline(const std::vector<TPoint>& Points, int32_t Count, int32_t firstPoint, const TDashStyle& DashStyle,
                TPenStyle Style, bool close);
  // A closed ring of the points (turned when an angle is set; the caller's points are not
  // changed). Fewer than two points draw nothing. psUserStyle honoured; fix2dc has no effect here.
  void Polygon(const std::vector<TPoint>& Points, const TDashStyle& DashStyle, TPenStyle Style, bool fix2dc);
  // The float polygon, turned in place when an angle is set.
  void Polygon(TPolygon& Points, const TDashStyle& DashStyle, TPenStyle Style);
  // One line per consecutive pair of points, turned in place when an angle is set.
  void Polylines(TPolygon& Points, const TDashStyle& DashStyle, TPenStyle Style);
  // The path filled and stroked; no rotation.
  void Polygon(const TPathData& Points, const TDashStyle& DashStyle, TPenStyle Style);
  // The polygon in Color with the stroke opacity set to _Opacity percent; the former stroke
  // opacity and brush colour are put back afterwards.
  void AlphaBlendPolygon(const std::vector<TPoint>& Points, TAlphaColor Color, uint8_t _Opacity);
  // A five-pointed star (pointing up, its centre below the middle) and a hexagon built in the
  // rectangle, drawn as float polygons.
  void DrawStar(const TRect& Rect, const TDashStyle& DashStyle, TPenStyle Style);
  void DrawHexagon(const TRect& Rect, const TDashStyle& DashStyle, TPenStyle Style);
  // Stroke colour, width and dash, then: not Bezier, Polyline(Points, Count, firstPoint, ...);
  // Bezier, a closed chain of cubic curves from Points[firstPoint], each curve taking the next
  // three points (two control points, then its end point), up to point Count (below 1 or beyond
  // the last point: the last point). Count 0 draws nothing.
  void Poly(bool Bezier, const std::vector<TPoint>& Points, int32_t Count, int32_t Weight, TAlphaColor Color,
            TPenStyle Style, const TDashStyle& DashStyle, int32_t firstPoint);
  // Strokes APath; psUserStyle honoured. Returns false.
  bool PathPolyline(const TPathData& APath, const TDashStyle& DashStyle, TPenStyle Style);
  // Appends to APath a move to the first point and a line to each further point.
  void PolylineToPath(const std::vector<TPoint>& Points, TPathData& APath);
  // Builds the scratch path of Polyline (without stroking), then sets flat caps and bevel joins.
  // Count 0 or less leaves everything unchanged and gives false.
  bool PolylineToPath(const std::vector<TPoint>& Points, int32_t Count);
  // Strokes the scratch path.
  void DrawPath();
  // SVG path data (parsed once per text and cached), turned by the angle when set (on a copy),
  // mapped onto the current rectangle (or Rect), then filled with the brush and stroked with the
  // pen, both at the stroke opacity. Data that cannot be read raises EPathDataError and draws
  // nothing. The path form fits the given path in place when no angle is set.
  void DrawData(const std::string& Data);
  void DrawData(const std::string& Data, const TRectF& Rect);
  void DrawData(TPathData& Data);

  // ---- Text -------------------------------------------------------------------------------
  // All text is painted in FontColor and the canvas font. With an angle set, text is drawn
  // turned by minus the angle.

  // In the box from (X, Y) to (X + text width + 10, Y + text height), leading, vertically
  // centred, no wrap, at the stroke opacity. With an angle: centred on CenterRotation (X and Y
  // unused). A failure of the text drawing is ignored. The VCL build writes on the surface's own
  // bitmap (in the current font) whatever canvas is current.
  void TextOut(int32_t X, int32_t Y, const std::string& Text);
  // Centred both ways in Rect, no wrap, at the stroke opacity; with an angle, about the middle of
  // Rect. X and Y are not used.
  void TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text);
  // Nothing when the font size is 0. Wrapped in r, aligned by Align, vertically centred, at the
  // stroke opacity; with an angle, about CenterRotation.
  void DrawText(const std::string& Text, const TRectF& r, TTextAlign Align);
  // As DrawText, as outlined text: the glyph outlines stroked with the pen, then filled with the
  // brush, both at the stroke opacity (a halo of the pen width around the letters).
  void DrawStrokeFillText(const std::string& Text, const TRectF& r, TTextAlign Align);
  // S in the box of its own extent placed by the two alignments about P, turned by RadAngle
  // radians about P, no wrap, fully opaque, on Canvas.
  void DrawRotatedText(TCanvas& Canvas, const TPointF& P, double RadAngle, const std::string& S,
                       TTextAlign HTextAlign, TTextAlign VTextAlign);
  // Width and height of the text laid out from (0, 0) in a box of 10000 x 10000 with word wrap:
  // its right and bottom edges, rounded.
  TSize TextExtent(const std::string& Value);
  int32_t TextWidth(const std::string& Value) { return TextExtent(Value).cx; }
  int32_t TextHeight(const std::string& Value) { return TextExtent(Value).cy; }

  // ---- HTML text and vector tiles -----------------------------------------------------------
  // HTML-subset text (rendering/kvHTMLGraphics.h). Each leaves the canvas's fill, stroke and font
  // as they were.
  //
  // Paints HtmlText followed by one space into vRect inside an update (BeginUpdate/EndUpdate),
  // with the direction, flags (kvAlignRight, kvAlignCenter, kvMeasureOnly, kvTitle), image
  // supplier, link reporter, hovered item and scale given, size factor 1 and no indents; writes
  // the right edge and bottom taken into vRect. True when the painting may be cached.
  virtual bool DrawHTML(const std::string& HtmlText, bool bdRightToLeft, TRect& vRect, int32_t ckvFlags,
                        const TGetDrawGraphic& doGetDrawGraphic, const TGetAreaAnchor& doGetAreaAnchor, int32_t HitID,
                        double _scale);
  // Paints in vRect with GetDrawGraphic, no link reporter, no hovered item, the surface's Scale,
  // size factor 1 and indents of 10 pixels for the first and the following lines.
  void TextHTML(const std::string& HtmlText, TRect& vRect);
  // The same in the rectangle from (X, Y) with the surface's width and height.
  void TextHTML(const std::string& HtmlText, int32_t X, int32_t Y);
  // Measures only, in a rectangle from (0, 0) bounded by the surface's width and height: the
  // right edge of the widest line and the total height (bottom 0 for a blank text).
  TRect HTMLRect(const std::string& HtmlText);
  //
  // One repaint of a vector map: BeginVMt, then DrawVMT for every visible tile, then
  // DrawVMTIcons and DrawVMTLabels. Geometry is drawn tile by tile; labels and icons are only
  // collected then, and placed for the whole view at the end (they cross tile borders and
  // compete across tiles). Nothing here raises on style or tile content.

  // Empties the collected icons and labels and the texts placed in this repaint.
  void BeginVMt();
  // Paints the tile whose top-left corner is at (X, Y) and whose 512-pixel decode square is
  // scaled by Zoom, with the rules of the style sheet at the map's zoom MapZoom; fills the square
  // with the background colour first when DrawBackGround is set.
  void DrawVMT(int32_t X, int32_t Y, double MapZoom, double Zoom, TDecodedTile& Tile, bool DrawBackGround);
  // Between BeginVMTCells and EndVMTCells (the cells of one repaint), DrawVMT keeps a tile instead
  // of painting it when it can be painted on its own: the surface draws on its own bitmap, the
  // tile's square lies on whole device pixels (a transform that only scales and moves), overlaps
  // no square kept before and is not a tile kept before. EndVMTCells paints the kept tiles on up
  // to VMTCellThreads threads at once (the calling thread among them), each with its own Cairo
  // context on the bitmap and its own surface state, and appends the labels and icons they
  // collected in the order of the DrawVMT calls, as painting them one after the other would
  // have: pixels, labels, icons and the surface's state afterwards are the same. A tile that
  // cannot be kept is painted at once, after the tiles kept before it. Every other drawing
  // between the two calls must keep off the kept squares. The tiles must live until EndVMTCells.
  void BeginVMTCells();
  void EndVMTCells();
  // At most this many threads paint the kept tiles; 0 (the default) takes the processor's
  // threads, at most 4; 1 paints every tile at once.
  int32_t VMTCellThreads = 0;
  // Places the collected icons (inside RectView, an overlapped icon giving way to one of greater
  // or equal z-index) and draws them from the sprite sheet.
  void DrawVMTIcons();
  // Places the collected labels the same way (a greater z-index wins; at equal z-index the larger
  // font) and draws those that have text, outlined with their halo. No two placed labels overlap.
  void DrawVMTLabels();

  // The style sheet of the vector tiles (owned; its change asks the owner for a repaint).
  TVectorStyles& VectorStyles() const { return *FVectorStyles; }
  // The rule being painted, while DrawVMT runs.
  TVectorLayerStyleRule* Rule() const { return FRule; }
  // Labels and icons collected since BeginVMt, in collection order.
  const TVectorTextList& VectorTextList() const { return FVectorTextList; }
  const TVectorIconList& VectorIconList() const { return FVectorIconList; }
  // Those placed by the last DrawVMTLabels and DrawVMTIcons (items of the lists above).
  const std::vector<TVectorText*>& DrawVectorTextList() const { return FDrawVectorTextList; }
  const std::vector<TVectorIcon*>& DrawVectorIconList() const { return FDrawVectorIconList; }
  // The label texts placed since BeginVMt (each text once, compared ignoring case).
  const std::vector<std::string>& VectorLabelList() const { return FVectorLabelList; }

  // ---- Bitmaps ----------------------------------------------------------------------------
  // The whole bitmap at its own size: Draw(X, Y, graphic, width, height, 0, 0, 1, 1).
  void Draw(int32_t X, int32_t Y, const TBitmap& graphic);
  // Source: (OriginX, OriginY) with size W x H when either origin is not 0, else the whole
  // bitmap. Destination: (X, Y) with size nint(W x RatioSizeX) x nint(H x RatioSizeY). Drawn at
  // the stroke opacity, in the fast low-quality mode when _HighSpeed_Bitmap is set.
  void Draw(int32_t X, int32_t Y, const TBitmap& graphic, int32_t W, int32_t H, int32_t OriginX, int32_t OriginY,
            double RatioSizeX, double RatioSizeY);
  // Whether stamps can be composited straight into the own bitmap: it is the canvas drawn on,
  // at scale 1, through a transform that only moves by whole pixels, with no clip other than
  // boxes of whole pixels (which the stamps keep to).
  bool CanDrawStamps() const;
  // Composites the stamps ("over", as they are: no opacity applied) in their order, band of rows
  // after band of rows, when CanDrawStamps; false (nothing drawn) otherwise.
  bool DrawStamps(const TLWStampAt* Items, size_t Count);
  // For a stamp compositor (TLWStampStream): when CanDrawStamps, the surface flushed and Target
  // set to its pixels; false otherwise. The pixels may then be written (and nothing else drawn
  // on the canvas) until EndStamps, which marks the surface changed.
  bool BeginStamps(TLWStampTarget& Target);
  void EndStamps();

  // ---- Colour filters of the own bitmap ---------------------------------------------------
  // Row by row on every pixel that is not fully transparent, alpha kept (colours are taken
  // without the alpha premultiplication and put back with it).
  // Grey: nint(0.299 R) + nint(0.587 G) + nint(0.114 B) in the three channels.
  void GrayScale();
  // Each channel 255 - c.
  void InvertColor();
  // R' = min(255, nint(0.393 R + 0.769 G + 0.189 B)), G' = min(255, nint(0.349 R + 0.686 G +
  // 0.168 B)), B' = min(255, nint(0.272 R + 0.534 G + 0.131 B)).
  void SepiaColor();
  // Each channel c + LightValue, at most 255.
  void LightColor(uint8_t LightValue);
  // Each channel c - DarkValue, at least 0 (the counterpart of LightColor).
  void DarkColor(uint8_t DarkValue);

private:
  friend class TVectorPaint;
  // Adds the text to the placed label texts; false when it is there already (ignoring case).
  bool addVectorLabel(const std::string& Text);
  // The style sheet the tiles are painted with: the owner's for a cell painter.
  TVectorStyles& paintStyles() const { return FSharedStyles != nullptr ? *FSharedStyles : *FVectorStyles; }
  // The body of DrawVMT.
  void paintVMT(int32_t X, int32_t Y, double MapZoom, double Zoom, TDecodedTile& Tile, bool DrawBackGround);
  // Keeps the tile for EndVMTCells when it can be painted on its own; false otherwise.
  bool keepVMTCell(int32_t X, int32_t Y, double MapZoom, double Zoom, TDecodedTile& Tile, bool DrawBackGround);
  // Paints the kept tiles and appends what they collected.
  void paintVMTCells();
  // A cell painter records each label text it adds, where it put the label and the icon fitted to
  // it, so that the owner can drop a label that a tile painted before had already placed.
  // A cell painter does not lay text out (the first text a thread lays out sets up the fonts
  // for that thread, which costs more than a tile's painting): it records where each label hangs
  // and the font, and its owner measures the text and places the label and its icon.
  struct TCellLabel {
    std::string Text;
    size_t Label = SIZE_MAX;        // index in FVectorTextList
    size_t Placeholder = SIZE_MAX;  // index in FVectorTextList of the place of the fitted icon
    size_t Icon = SIZE_MAX;         // index in FVectorIconList of the icon fitted to the label
    uint8_t Fit = 0;                // how the icon is fitted (TIconTextFit)
    bool Measure = false;           // the text is to be measured in Font
    TFont Font;
    int32_t X = 0, Y = 0, MaxWidth = 0, Padding = 0;
  };
  void noteLabelPlace(int32_t X, int32_t Y, int32_t MaxWidth, int32_t Padding);
  void noteFittedIcon(uint8_t Fit);
  void noteLabel();
  // A tile kept by DrawVMT for EndVMTCells: its arguments, the surface's state it would have been
  // painted with, and what its painting collected.
  struct TVMTCell {
    int32_t X = 0, Y = 0;
    double MapZoom = 0, Zoom = 0;
    TDecodedTile* Tile = nullptr;
    bool DrawBackGround = false;
    double Left = 0, Top = 0, Right = 0, Bottom = 0;  // the square in device pixels
    // The state.
    TBrush Fill;
    TStrokeBrush Stroke;
    TFont Font;
    TMatrix Matrix;
    std::vector<TCanvasClip> Clip;
    float Opacity = 1, FillOpacity = 1;
    int32_t Weight = 1, Angle = 0;
    double CosAngle = 1, SinAngle = 0;
    TPoint CenterRotation;
    TDashStyle Dash;
    bool InMove = false;
    TRect RectView;
    std::unordered_set<std::string> LabelKeys;
    // What it collected, and how its painting failed.
    std::exception_ptr Failure;
    std::vector<TCellLabel> CellLabels;
    TVectorTextList Texts;
    TVectorIconList Icons;
  };
  std::vector<std::unique_ptr<TVMTCell>> FVMTCells;
  std::vector<std::unique_ptr<TLWCanvas>> FCellPainters;
  // A cell painter draws on its owner's bitmap through FCellCanvas: its own bitmap is one pixel.
  struct TCellPainterTag {};
  TLWCanvas(double ValueScale, TCellPainterTag);
  std::vector<TCellLabel> FCellLabels;
  std::unique_ptr<TCanvas> FCellCanvas;   // a cell painter's canvas on its owner's bitmap
  TVectorStyles* FSharedStyles = nullptr;  // a cell painter's owner's style sheet
  bool FVMTCellsOpen = false;
  bool FCellPainter = false;
  void setDash(TPenStyle Style, const TDashStyle& DashStyle, bool UserStyle);
  void rotatePoint(double& X, double& Y) const;
  void fillAndStroke(const TPathData& P);
  void drawPathData(TPathData& Cached, const TRectF& Target, bool InPlace);
  TPathData& parsedPath(const std::string& Data);
  void FillText(TCanvas& Target, const TRectF& ARect, const std::string& AText, bool WordWrap, float AOpacity,
                bool RightToLeft, TTextAlign ATextAlign, TTextAlign AVTextAlign);
  void StrokeFillText(TCanvas& Target, const TRectF& ARect, const std::string& AText, bool WordWrap, float AOpacity,
                      bool RightToLeft, TTextAlign ATextAlign, TTextAlign AVTextAlign);
  void rotatedText(TCanvas& Target, const TPointF& P, double RadAngle, const std::string& S, TTextAlign HTextAlign,
                   TTextAlign VTextAlign, bool StrokeFill);
  void prepareLayout(const TRectF& ARect, const std::string& AText, bool WordWrap, float AOpacity, bool RightToLeft,
                     TTextAlign ATextAlign, TTextAlign AVTextAlign);
  template <typename F>
  void filterPixels(F&& Filter);
  static TStrokeBrush WhiteStroke() {
    TStrokeBrush s;
    s.Color = 0xFFFFFFFF;
    return s;
  }

  TVectorLayerStyleRule* FRule = nullptr;
  std::vector<std::string> FVectorLabelList;
  std::unordered_set<std::string> FVectorLabelKeys;  // case-folded FVectorLabelList
  std::vector<TVectorText*> FDrawVectorTextList;
  TVectorTextList FVectorTextList;
  std::vector<TVectorIcon*> FDrawVectorIconList;
  TVectorIconList FVectorIconList;
  std::unique_ptr<TVectorStyles> FVectorStyles;
  TPathData FVectorPath;  // scratch path of the feature being painted
  bool FisInMove = false;
  int32_t FPPI = 96;
  std::unique_ptr<TBitmap> FBitmap;
  std::unique_ptr<TCairoCanvas> FBitmapCanvas;  // the canvas of FBitmap
  TCanvas* _Canvas = nullptr;
  TDashStyle FDash;
  TGetDrawGraphic FGetDrawGraphic;
  int32_t FWAngle = 0;
  // Save slot.
  int32_t _Angle = 0;
  int32_t _PenSize = 0;
  double _CAngle = 1;
  double _SAngle = 0;
  TMatrix CSaveMatrix;
  TBrush FFill{TBrushKind::Solid, 0xFF000000};
  TStrokeBrush FStroke = WhiteStroke();
  TFont FFont;
  // Rotation.
  int32_t FAngle = 0;
  TPoint FCenterRotation;
  double CAngle = 1;
  double SAngle = 0;
  double FScale = 1;
  std::unique_ptr<TTextLayout> FLayout;
  int32_t FBeginUpdate = 0;
  TPathData FPath;
  TCanvasSaveState FSaveState;
  bool FClipSaved = false;  // FSaveState holds a state saved by Clip
  std::unordered_map<std::string, std::unique_ptr<TPathData>> TPathDataList;
  float FOpacity = 1;
  float FFillOpacity = 1;
  int32_t FTop = 0;
  int32_t FLeft = 0;
  int32_t FRight = 0;
  int32_t FBottom = 0;
  int32_t FWorldTop = 0;
  int32_t FWorldLeft = 0;
  int32_t FWeight = 1;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
#if LW_VCL
  uint8_t FOpacityByte = 100;
  uint8_t FFillOpacityByte = 100;
  TAlphaColor FFontColor = 0;  // black
  TAlphaColor _FontColor = 0;  // save slot
  TPoint FPenPos;
  // The classic rules of the primitives (ulwGraphics_vcl.cpp).
  void gdiFillAndStroke(const TPathData& P, bool ClearBrushWhenTransparent);
  void gdiPolygon(const TPolygon& Ring);
  void gdiStroke(const TPathData& P);
  // A colour of this build (red in the low byte, no alpha; system colours resolved; "no
  // colour" transparent) as the canvas's opaque colour, and back.
  static TAlphaColor gdiColor(TAlphaColor C);
  static TAlphaColor vclColor(TAlphaColor C);
#endif
  // The opacity (fraction) of text and of bitmaps: the stroke opacity, except that the classic
  // canvas draws text opaque and bitmaps by its own rule.
  float textOpacity() const;
  float bitmapOpacity() const;
  // The scale given to the HTML layout: the classic canvas always lays it out at 1.
#if LW_VCL
  double htmlScale() const { return 1.0; }
#else
  double htmlScale() const { return FScale; }
#endif
};

}  // namespace orvane
ORVANE_PUBLIC_END
