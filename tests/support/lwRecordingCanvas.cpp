/*
 * Records drawing calls instead of producing pixels, and writes each record as a line of text for
 * comparison. Every record enters the list through add(), which copies the drawing state of that
 * moment; the calling method then fills in what is its own. Text is measured by a layout with one
 * fixed cell per code point, so widths and line breaks depend on no installed font. That layout
 * works out its lines anew for each query, and hands itself to the recording canvas when drawn
 * there; on another canvas it fills boxes in place of glyphs.
 */
#include "support/lwRecordingCanvas.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvane {

namespace {

// Narrowing to float first gives the shortest digits that read back as the same float: 0.1f prints
// as 0.1 and not with the digits of its double value.
std::string Num(double v) {
  char buf[32];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
  return ec == std::errc() ? std::string(buf, ptr) : std::string("?");
}

std::string Hex(uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  // Fills from the right, four bits at a time, so the width is always eight: 255 gives 000000FF.
  for (int i = 7; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 15];
  return s;
}

std::string RectText(const TRectF& r) {
  return Num(r.Left) + "," + Num(r.Top) + "," + Num(r.Right) + "," + Num(r.Bottom);
}

const char* AlignText(TTextAlign a) {
  switch (a) {
    case TTextAlign::Center:
      return "center";
    case TTextAlign::Leading:
      return "leading";
    case TTextAlign::Trailing:
      return "trailing";
  }
  return "?";
}

// Code points of a UTF-8 text; a byte that does not start a valid sequence counts as one.
std::vector<std::string> Characters(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    // The first byte sets the expected length: C2 to DF two bytes, E0 to EF three, F0 to F7 four,
    // others one. The checks below fall back to one byte when the text ends early or a following
    // byte is not a continuation. Bytes C3 A9 41 thus give two entries, and C3 41 gives two single
    // bytes.
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 1;
    if (c >= 0xF0 && c < 0xF8) n = 4;
    else if (c >= 0xE0) n = c < 0xF0 ? 3 : 1;
    else if (c >= 0xC2) n = 2;
    // Must come before the loop, which would otherwise read past the end of the text.
    if (i + n > s.size()) n = 1;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        n = 1;
        break;
      }
    }
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// The layout of the recording canvas: fixed metrics, no font.
class TFixedTextLayout final : public TTextLayout {
public:
  TRectF TextRect() override {
    // Text, font and box may have changed since the last call, so nothing is taken from an earlier
    // layout.
    layout();
    return FRect;
  }

  int32_t LineCount() override {
    layout();
    return static_cast<int32_t>(FLines.size());
  }

  void ConvertToPath(TPathData& Path) override {
    Path.Clear();
    layout();
    if (FLines.empty()) return;
    const float adv = advance();
    const float lh = lineHeight();
    for (size_t i = 0; i < FLines.size(); ++i) {
      const Line& line = FLines[i];
      const float top = FTop + lh * static_cast<float>(i);
      for (size_t k = 0; k < line.chars.size(); ++k) {
        // A space draws no box but still takes its cell, as x comes from the index k.
        if (line.chars[k] == " ") continue;
        const float x = line.left + adv * static_cast<float>(k);
        // The box is inset in its cell so that neighbours stay apart: with an advance of 10 and a
        // line height of 20, the first one at the origin spans 1 to 9 across and 4 to 18 down.
        Path.AddRectangle({x + adv * 0.1f, top + lh * 0.2f, x + adv * 0.9f, top + lh * 0.9f});
      }
    }
  }

  void RenderLayout(TCanvas& Canvas) override {
    // A recording canvas gets the text with its settings, not the boxes, so that a test can read
    // what was written.
    if (auto* rec = dynamic_cast<TRecordingCanvas*>(&Canvas)) {
      rec->RecordText(*this, TextRect());
      return;
    }
    TPathData glyphs;
    ConvertToPath(glyphs);
    // The canvas belongs to the caller, so its fill is put back on both ways out, also when
    // FillPath throws.
    const TBrush saved = Canvas.Fill;
    Canvas.Fill = TBrush(TBrushKind::Solid, Color);
    try {
      Canvas.FillPath(glyphs, Opacity);
    } catch (...) {
      Canvas.Fill = saved;
      throw;
    }
    Canvas.Fill = saved;
  }

private:
  // One line of text with an entry per code point; left is the absolute x of its first cell, set
  // in the last pass of layout().
  struct Line {
    std::vector<std::string> chars;
    float left = 0;
  };

  // A size that is not finite or not positive counts as 0, which makes layout() produce no lines.
  float size() const { return std::isfinite(Font.Size) && Font.Size > 0 ? Font.Size : 0; }
  float advance() const { return size() * TRecordingCanvas::GlyphAdvance; }
  float lineHeight() const { return size() * TRecordingCanvas::LineHeight; }

  // Works in three steps: split into paragraphs, break these into lines, then place the lines in
  // the box. It sets FLines, FRect and FTop, which hold nothing current until it has run.
  void layout() {
    FLines.clear();
    const float adv = advance();
    if (!(adv > 0)) {
      FRect = {TopLeft.X, TopLeft.Y, TopLeft.X, TopLeft.Y};
      FTop = TopLeft.Y;
      return;
    }
    const bool wrap = WordWrap && std::isfinite(MaxSize.X) && MaxSize.X > 0;
    // The small addition keeps a width that is an exact multiple of the advance from being rounded
    // down by one cell. A width of 95 with an advance of 10 gives 9 cells. At least 1 is needed,
    // or the cutting of long words below would never advance.
    const size_t perLine = wrap ? std::max<size_t>(1, static_cast<size_t>(std::floor(MaxSize.X / adv + 1e-4f))) : 0;
    // Paragraphs at line feeds; carriage returns are dropped.
    std::vector<std::vector<std::string>> paragraphs(1);
    // There is a paragraph from the start, so an empty text still gives one empty line, and "a",
    // two line feeds and "b" give three lines.
    for (std::string& c : Characters(Text)) {
      if (c == "\r") continue;
      if (c == "\n") {
        paragraphs.emplace_back();
        continue;
      }
      paragraphs.back().push_back(std::move(c));
    }
    for (const auto& para : paragraphs) {
      // A paragraph that fits is taken whole, so its runs of spaces survive; in a broken one they
      // shrink to single spaces.
      if (!wrap || para.size() <= perLine) {
        FLines.push_back({para, 0});
        continue;
      }
      // Greedy: as many words as fit; a word longer than a line is cut.
      std::vector<std::string> current;
      size_t i = 0;
      // With 5 cells, "ab cd efghijkl" goes as follows: "ab" opens the line, "cd" needs 2 + 1 + 2
      // = 5 and joins it, and the last word of 8 closes that line, is cut to "efghi" and leaves
      // "jkl" for the next.
      while (i < para.size()) {
        size_t j = i;
        while (j < para.size() && para[j] != " ") ++j;
        const size_t wordLen = j - i;
        const size_t need = current.empty() ? wordLen : current.size() + 1 + wordLen;
        if (need <= perLine) {
          if (!current.empty()) current.push_back(" ");
          current.insert(current.end(), para.begin() + static_cast<ptrdiff_t>(i), para.begin() + static_cast<ptrdiff_t>(j));
        } else if (wordLen <= perLine) {
          // The current line cannot be empty here: if it were, need would equal wordLen and the
          // first branch would have taken the word.
          FLines.push_back({current, 0});
          current.assign(para.begin() + static_cast<ptrdiff_t>(i), para.begin() + static_cast<ptrdiff_t>(j));
        } else {
          if (!current.empty()) FLines.push_back({current, 0});
          current.clear();
          size_t k = i;
          // Stops while 1 to perLine characters are left, so the rest of the word is never empty
          // and following words can still join it.
          while (j - k > perLine) {
            FLines.push_back({std::vector<std::string>(para.begin() + static_cast<ptrdiff_t>(k),
                                                       para.begin() + static_cast<ptrdiff_t>(k + perLine)),
                              0});
            k += perLine;
          }
          current.assign(para.begin() + static_cast<ptrdiff_t>(k), para.begin() + static_cast<ptrdiff_t>(j));
        }
        i = j;
        while (i < para.size() && para[i] == " ") ++i;  // spaces at a break are dropped
      }
      FLines.push_back({current, 0});
    }
    float block = 0;
    for (const Line& l : FLines) block = std::max(block, adv * static_cast<float>(l.chars.size()));
    // Wrapped lines are aligned in the full box. Unwrapped ones are aligned within the widest
    // line, and that block is then placed in the box. Centred in 100 with an advance of 10, lines
    // of 4 and 2 cells give a block of 40 at 30, and the short line starts at 30 + 10 = 40.
    const float boxWidth = wrap ? MaxSize.X : block;
    float blockLeft = TopLeft.X;
    if (!wrap) {
      const float free = MaxSize.X - block;
      if (HorizontalAlign == TTextAlign::Center) blockLeft += free / 2;
      // True for leading text read from right to left and for trailing text read from left to
      // right, both of which go to the right edge. Centred text has to be excluded, since it would
      // pass the comparison when reading from left to right.
      if ((HorizontalAlign == TTextAlign::Leading) == RightToLeft && HorizontalAlign != TTextAlign::Center) blockLeft += free;
    }
    float l = 1e30f, r = -1e30f;
    for (Line& line : FLines) {
      const float w = adv * static_cast<float>(line.chars.size());
      const float free = boxWidth - w;
      float off = 0;
      if (HorizontalAlign == TTextAlign::Center) off = free / 2;
      if ((HorizontalAlign == TTextAlign::Leading) == RightToLeft && HorizontalAlign != TTextAlign::Center) off = free;
      line.left = blockLeft + off;
      l = std::min(l, line.left);
      r = std::max(r, line.left + w);
    }
    const float height = lineHeight() * static_cast<float>(FLines.size());
    FTop = TopLeft.Y;
    // Leading stays at the top. Text taller than the box gives a negative shift and sticks out
    // evenly above and below.
    if (VerticalAlign == TTextAlign::Center) FTop += (MaxSize.Y - height) / 2;
    if (VerticalAlign == TTextAlign::Trailing) FTop += MaxSize.Y - height;
    FRect = {l, FTop, r, FTop + height};
  }

  std::vector<Line> FLines;
  TRectF FRect;
  float FTop = 0;
};

}  // namespace

// The matrix is not written, and of the clips only their number on a restore; a test that needs
// them reads the record's fields.
std::string TCanvasRecord::ToString() const {
  std::string s;
  switch (Kind) {
    case TCanvasRecordKind::Clear:
      return "Clear color=" + Hex(Color);
    case TCanvasRecordKind::FillPath:
      s = "FillPath opacity=" + Num(Opacity);
      switch (Fill.Kind) {
        case TBrushKind::None:
          s += " fill=none";
          break;
        case TBrushKind::Solid:
          s += " fill=" + Hex(Fill.Color);
          break;
        case TBrushKind::Bitmap:
          s += " fill=bitmap";
          break;
        case TBrushKind::Hatch:
          s += " fill=hatch" + std::to_string(static_cast<int>(Fill.HatchStyle)) + ":" + Hex(Fill.Color);
          break;
      }
      return s + " path=" + Path.Data();
    case TCanvasRecordKind::DrawPath: {
      s = "DrawPath opacity=" + Num(Opacity) + " stroke=" +
          (Stroke.Kind == TBrushKind::None ? std::string("none") : Hex(Stroke.Color)) + " width=" + Num(Stroke.Thickness);
      // Indexed by the value of the dash style, so the order here has to follow the enumeration.
      static const char* dashes[] = {"solid", "dash", "dot", "dashdot", "dashdotdot", "custom"};
      s += std::string(" dash=") + dashes[static_cast<int>(Stroke.Dash)];
      if (Stroke.Dash == TStrokeDash::Custom) {
        for (size_t i = 0; i < Stroke.DashArray.size(); ++i) {
          // A colon goes before the first length and a dash between the others, as in
          // "custom:4-2".
          s += i ? '-' : ':';
          s += Num(Stroke.DashArray[i]);
        }
      }
      return s + " path=" + Path.Data();
    }
    case TCanvasRecordKind::FillText:
      return "FillText opacity=" + Num(Opacity) + " color=" + Hex(Color) + " font=" + Font.Family + "/" +
             Num(Font.Size) + " box=" + RectText(Rect) + " align=" + AlignText(HorizontalAlign) + "/" +
             AlignText(VerticalAlign) + (WordWrap ? " wrap" : "") + " text=" + Text;
    case TCanvasRecordKind::DrawBitmap:
      return "DrawBitmap opacity=" + Num(Opacity) + " bitmap=" + std::to_string(BitmapWidth) + "x" +
             std::to_string(BitmapHeight) + " source=" + RectText(Source) + " dest=" + RectText(Rect) +
             (HighSpeed ? " fast" : "");
    case TCanvasRecordKind::ClipRect:
      return "ClipRect rect=" + RectText(Rect);
    case TCanvasRecordKind::RestoreState:
      return "RestoreState clips=" + std::to_string(Clip.size());
  }
  return s;
}

// Copies the state instead of referring to it, so later changes to the canvas leave earlier
// records as they were.
TCanvasRecord& TRecordingCanvas::add(TCanvasRecordKind Kind) {
  TCanvasRecord& r = FRecords.emplace_back();
  r.Kind = Kind;
  r.Fill = Fill;
  r.Stroke = Stroke;
  r.Font = Font;
  r.Matrix = FMatrix;
  r.Clip = FClip;
  return r;
}

void TRecordingCanvas::Clear(TAlphaColor Color) { add(TCanvasRecordKind::Clear).Color = Color; }

void TRecordingCanvas::FillPath(const TPathData& Path, float Opacity) {
  TCanvasRecord& r = add(TCanvasRecordKind::FillPath);
  r.Path = Path;
  r.Opacity = Opacity;
}

void TRecordingCanvas::DrawPath(const TPathData& Path, float Opacity) {
  TCanvasRecord& r = add(TCanvasRecordKind::DrawPath);
  r.Path = Path;
  r.Opacity = Opacity;
}

void TRecordingCanvas::DrawBitmap(const TBitmap& Bitmap, const TRectF& Source, const TRectF& Dest, float Opacity,
                                  bool HighSpeed) {
  TCanvasRecord& r = add(TCanvasRecordKind::DrawBitmap);
  r.Source = Source;
  r.Rect = Dest;
  r.Opacity = Opacity;
  r.BitmapWidth = Bitmap.Width();
  r.BitmapHeight = Bitmap.Height();
  r.HighSpeed = HighSpeed;
}

void TRecordingCanvas::RecordText(const TTextLayout& Layout, const TRectF& TextRect) {
  TCanvasRecord& r = add(TCanvasRecordKind::FillText);
  // Replaces the canvas font that add() stored, since the text is drawn with the layout's own.
  r.Font = Layout.Font;
  r.Color = Layout.Color;
  r.Opacity = Layout.Opacity;
  r.Text = Layout.Text;
  // Rect is the box the text was given, while TextRect is the area its lines really take up.
  r.Rect = {Layout.TopLeft.X, Layout.TopLeft.Y, Layout.TopLeft.X + Layout.MaxSize.X, Layout.TopLeft.Y + Layout.MaxSize.Y};
  r.TextRect = TextRect;
  r.WordWrap = Layout.WordWrap;
  r.RightToLeft = Layout.RightToLeft;
  r.HorizontalAlign = Layout.HorizontalAlign;
  r.VerticalAlign = Layout.VerticalAlign;
}

void TRecordingCanvas::clipChanged(bool Appended) {
  // A new clip is recorded with its rectangle. Any other change counts as a restore, and the clips
  // then in force are in the record's Clip through add().
  if (Appended && !FClip.empty()) {
    TCanvasRecord& r = add(TCanvasRecordKind::ClipRect);
    r.Rect = FClip.back().Rect;
  } else {
    add(TCanvasRecordKind::RestoreState);
  }
}

std::unique_ptr<TTextLayout> TRecordingCanvas::CreateTextLayout() { return std::make_unique<TFixedTextLayout>(); }

std::vector<const TCanvasRecord*> TRecordingCanvas::RecordsOf(TCanvasRecordKind Kind) const {
  std::vector<const TCanvasRecord*> out;
  for (const TCanvasRecord& r : FRecords) {
    // The pointers lead into the canvas's own list, so they must not be used after the canvas is
    // gone.
    if (r.Kind == Kind) out.push_back(&r);
  }
  return out;
}

std::string TRecordingCanvas::Text() const {
  std::string s;
  for (const TCanvasRecord& r : FRecords) {
    s += r.ToString();
    s += '\n';
  }
  return s;
}

}  // namespace orvane
