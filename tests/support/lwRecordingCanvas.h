// A canvas that paints nothing and records every drawing call with the state in force: brushes,
// font, transform, clip and opacity. Painters are tested against it without fonts or pixels.
//
// Text is measured with fixed metrics instead of a font: every character (code point) advances
// GlyphAdvance x the font size, every line is LineHeight x the font size high, and word wrapping
// breaks at spaces (inside a word only when the word alone is too wide), so measures can be
// computed by hand. Glyph outlines are one box per visible character.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rendering/lwCanvas.h"

namespace orvane {

enum class TCanvasRecordKind : uint8_t { Clear, FillPath, DrawPath, FillText, DrawBitmap, ClipRect, RestoreState };

struct TCanvasRecord {
  TCanvasRecordKind Kind = TCanvasRecordKind::FillPath;
  // The canvas state when the call was made.
  TBrush Fill;
  TStrokeBrush Stroke;
  TFont Font;
  TMatrix Matrix;
  std::vector<TCanvasClip> Clip;
  float Opacity = 1;            // FillPath, DrawPath, FillText, DrawBitmap
  TPathData Path;               // FillPath, DrawPath
  TAlphaColor Color = 0;        // Clear; FillText: the text colour
  std::string Text;             // FillText
  TRectF Rect;                  // FillText: the layout box; DrawBitmap: destination; ClipRect: rectangle
  TRectF TextRect;              // FillText: the box of the laid-out text
  bool WordWrap = false;        // FillText
  bool RightToLeft = false;     // FillText
  TTextAlign HorizontalAlign = TTextAlign::Leading;  // FillText
  TTextAlign VerticalAlign = TTextAlign::Leading;    // FillText
  TRectF Source;                // DrawBitmap: source rectangle in bitmap pixels
  int32_t BitmapWidth = 0;      // DrawBitmap
  int32_t BitmapHeight = 0;
  bool HighSpeed = false;       // DrawBitmap

  // One line: the kind and the values that matter for it, e.g.
  // "FillPath opacity=0.5 fill=FF0000FF path=M10,10 L20,10 L20,20 Z".
  std::string ToString() const;
};

class TRecordingCanvas : public TCanvas {
public:
  static constexpr float GlyphAdvance = 0.5f;
  static constexpr float LineHeight = 1.2f;

  // A canvas of Width x Height logical pixels (scale 1).
  explicit TRecordingCanvas(int32_t Width = 320, int32_t Height = 240) : FWidth(Width), FHeight(Height) {}

  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }

  void Clear(TAlphaColor Color) override;
  void FillPath(const TPathData& Path, float Opacity) override;
  void DrawPath(const TPathData& Path, float Opacity) override;
  void DrawBitmap(const TBitmap& Bitmap, const TRectF& Source, const TRectF& Dest, float Opacity,
                  bool HighSpeed) override;
  std::unique_ptr<TTextLayout> CreateTextLayout() override;

  const std::vector<TCanvasRecord>& Records() const { return FRecords; }
  // The records of one kind, in order.
  std::vector<const TCanvasRecord*> RecordsOf(TCanvasRecordKind Kind) const;
  // ToString of every record, one per line.
  std::string Text() const;
  void ClearRecords() { FRecords.clear(); }

  // Used by the fixed-metrics layout.
  void RecordText(const TTextLayout& Layout, const TRectF& TextRect);

protected:
  void clipChanged(bool Appended) override;

private:
  TCanvasRecord& add(TCanvasRecordKind Kind);
  int32_t FWidth;
  int32_t FHeight;
  std::vector<TCanvasRecord> FRecords;
};

}  // namespace orvane
