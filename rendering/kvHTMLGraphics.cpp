// HTML-subset text: tokeniser, tag interpretation, line layout and the drawing pass.
//
// Character positions (word cutting, separators) count Unicode code points of the UTF-8 text.
#include "rendering/kvHTMLGraphics.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"
#include "platform/lwSysUtils.h"
#include "rendering/lwCanvas.h"

namespace orvane {

namespace {

int32_t nint(double v) { return SafeRound32(v); }

bool contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

// Byte length of the UTF-8 sequence that starts with Lead (1 for a stray byte).
size_t seqLen(unsigned char Lead) {
  if (Lead < 0xC0) return 1;
  if (Lead < 0xE0) return 2;
  if (Lead < 0xF0) return 3;
  return 4;
}

// Byte offsets of each code point of S, with S.size() at the end.
std::vector<size_t> codePointOffsets(std::string_view S) {
  std::vector<size_t> r;
  for (size_t i = 0; i < S.size(); i += seqLen(static_cast<unsigned char>(S[i]))) r.push_back(i);
  r.push_back(S.size());
  return r;
}

bool isSeparator(std::string_view C) {
  if (C.size() == 1) {
    switch (C[0]) {
      case ' ': case '!': case '"': case '%': case '\'': case ',': case '-': case '.': case ';': case '?':
        return true;
      default:
        return false;
    }
  }
  return C == "\u00AB" || C == "\u00BB" || C == "\u20AC";
}

bool isTag(std::string_view s) { return s.size() >= 2 && s.front() == '<' && s.back() == '>'; }
bool isTextWord(std::string_view s) { return !s.empty() && !isTag(s); }

int32_t intParam(const std::string& v) { return SecureStrToInt(v, 0); }

// Font sizes are held to 0..1000 pixels: a size beyond that only overflows the integer layout.
constexpr double kMaxHtmlFontSize = 1000;
float saneFontSize(double Size) {
  if (!(Size > 0)) return 0;
  return static_cast<float>(nint(std::min(Size, kMaxHtmlFontSize)));
}
double floatParam(const std::string& v) { return StrToDoubleDef(v, 0); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t hexPair(std::string_view v, size_t at) {
  const int h = hexDigit(v[at]), l = hexDigit(v[at + 1]);
  return (h < 0 || l < 0) ? 0u : static_cast<uint32_t>(h * 16 + l);
}

// ---- tokeniser ---------------------------------------------------------------------------

class TTokeniser {
public:
  explicit TTokeniser(bool RightToLeft) : FRightToLeft(RightToLeft) {}

  std::vector<std::string> Run(const std::string& S) {
    size_t pos = 0;
    while (pos < S.size()) {
      const size_t lt = S.find('<', pos);
      const size_t gt = lt == std::string::npos ? std::string::npos : S.find('>', lt);
      if (gt == std::string::npos) {
        breakWords(std::string_view(S).substr(pos));
        break;
      }
      if (lt > pos) breakWords(std::string_view(S).substr(pos, lt - pos));
      const std::string tag = S.substr(lt, gt - lt + 1);
      if (contains(tag, "<a ")) FTagLink = tag;
      if (tag == "</a>") FTagLink.clear();
      if (tag == "<br>" && !FTagLink.empty()) {
        FItems.push_back("</a>");
        FItems.push_back("<br>");
        FItems.push_back(FTagLink);
      } else {
        FItems.push_back(tag);
      }
      pos = gt + 1;
    }
    while (!FItems.empty() && TrimBlanks(FItems.back()).empty()) FItems.pop_back();
    FItems.insert(FItems.begin(), std::string());
    return std::move(FItems);
  }

private:
  void emitWord(std::string& W) {
    if (W.empty()) return;
    if (FRightToLeft)
      FItems.insert(FItems.begin(), W);
    else
      FItems.push_back(W);
    W.clear();
  }

  void breakWords(std::string_view Text) {
    std::string word;
    for (size_t i = 0; i < Text.size();) {
      const size_t n = std::min(seqLen(static_cast<unsigned char>(Text[i])), Text.size() - i);
      const std::string_view c = Text.substr(i, n);
      i += n;
      if (c == "\r") continue;
      if (c == "\n") {
        emitWord(word);
        if (!FTagLink.empty()) FItems.push_back("</a>");
        FItems.push_back("<br>");
        if (!FTagLink.empty()) FItems.push_back(FTagLink);
        continue;
      }
      word.append(c);
      if (isSeparator(c)) emitWord(word);
    }
    emitWord(word);
  }

  bool FRightToLeft;
  std::string FTagLink;
  std::vector<std::string> FItems;
};

// ---- renderer ----------------------------------------------------------------------------

enum TItemKind { ikBreak = 0, ikFormat = 1, ikIgnored = 2, ikText = 3, ikImage = 4, ikTab = 6, ikVTab = 7, ikShape = 8 };
enum TShapeType : uint8_t { stNone, stRect, stCircle };

struct TItem {
  explicit TItem(std::string T, bool Break = false) : Text(std::move(T)), LayoutBreak(Break) {}
  std::string Text;
  float FAscent = 0;
  float FHeight = 0;
  bool LayoutBreak = false;  // a "<br>" put in by the layout: a break in every mode
  // The text laid out as it was last measured, kept until its line is painted, so that a word is
  // laid out once for measuring and painting (a layout borrowed from the canvas).
  std::unique_ptr<TTextLayout> Layout;
};

// Everything the tags change that lasts from one item to the next: taken at the start of a line
// and put back before that line is painted, so that the painting replays the layout exactly.
struct TStyleState {
  TFont Font;
  TBrush Fill;
  TStrokeBrush Stroke;
  TFont SavedFont;
  TBrush SavedFill;
  TStrokeBrush SavedStroke;
  bool HasSaved = false;
  float OldFontSize = 0;
  bool InCenterMode = false;
  bool InPlainTextMode = false;
  bool TagA = false;
  bool IsLinkImg = false;
  std::string TagFont;
  std::string TagLinkItem;
  std::string aUrl;
  uint32_t TextColor = 0xFF000000;
  uint32_t FillBkcolor = 0;
  bool BkColor = false;
  uint32_t HoverTextColor = 0xFF000000;
  bool HoverFont = false;
  uint32_t HoverFillBkcolor = 0;
  bool BkHoverColor = false;
  double DeltaFontW = 0;
  double DeltaFontH = 0;
  int32_t FontX = 0;
  int32_t FontY = 0;
};

class TkvHTMLText {
public:
  TkvHTMLText(TCanvas& Canvas, const std::string& HTMLstr, bool bdRightToLeft) : FCanvas(Canvas) {
    for (auto& s : TTokeniser(bdRightToLeft).Run(HTMLstr)) FItems.emplace_back(std::move(s));
    // Every line consumes at least one item or one character, so this bound is never reached
    // by sound input; it stops any runaway growth of the list.
    FItemCap = 8 * (FItems.size() + HTMLstr.size()) + 1024;
  }
  ~TkvHTMLText() {
    for (TItem& item : FItems) FCanvas.ReturnTextLayout(std::move(item.Layout));
  }
  TkvHTMLText(const TkvHTMLText&) = delete;
  TkvHTMLText& operator=(const TkvHTMLText&) = delete;

  TCanvas& FCanvas;
  TRect FRect;
  int32_t FkvFlags = 0;
  double FScale = 1;
  double FLeading = 1.2;
  int32_t FIndent1 = 0;
  int32_t FIndent = 0;
  int32_t FHitID = -1;
  const TGetDrawGraphic* FDrawGraphic = nullptr;
  const TGetAreaAnchor* FAreaAnchor = nullptr;
  bool FCanCache = true;
  int32_t FStaticLineHeight = 11;
  TStyleState S;

  void Run() {
    const bool measure = (FkvFlags & kvMeasureOnly) != 0;
    const bool began = FCanvas.BeginScene();
    FThisLineY = static_cast<float>(FRect.Top);
    while (FLineEndWordTagIdx + 1 < static_cast<int64_t>(FItems.size()) && FItems.size() <= FItemCap) {
      drawLine(!measure);
      if (measure) FMaxWidth = std::max(FMaxWidth, FLineEndWordX);
      ++FCurLine;
    }
    if (began) FCanvas.EndScene();
    int32_t bottom = nint(FThisLineY + FLineHeight);
    if (measure) {
      if (FReduceH > 20) bottom -= FReduceH;
    } else {
      bottom -= FReduceH;
    }
    FRect.Bottom = bottom;
    FRect.Right = nint(FMaxWidth);
  }

  std::vector<TItem> FItems;

private:
  size_t FItemCap = 0;
  // Line state.
  int32_t StartPosX = 0;
  int32_t AutoBreak = 0;
  int32_t FReduceH = 0;
  int32_t FCurLine = 1;
  int64_t FLineEndWordTagIdx = -1;
  float FLineEndWordX = 0;
  float FThisLineY = 0;
  float FPenX = 0;  // the pen: line-end x while laying out, drawing x while painting
  float FPenY = 0;
  float FMaxWidth = 0;
  float FMaxAscent = 0;
  float FMaxHeight = 0;
  float FLineHeight = 0;
  float FDecaleY = 0;
  double FTab = 0;
  double FVTab = 0;
  double FDeltaBR = 0;
  bool FTagBreak = false;
  bool FTagH = false;
  bool FDrawPass = false;
  // Inline objects of the last image or shape tag.
  std::string FImgSrc;
  int32_t FImgWidth = 0, FImgHeight = 0, FimgDeltaY = 0;
  TShapeType FShapeType = stNone;
  int32_t FShapeWidth = 0, FShapeHeight = 0, FShapeDeltaY = 0;
  uint32_t FShapeColor = 0xFF000000, FShapeBorderColor = 0xFF000000;

  float textWidth(const std::string& s) { return FCanvas.TextWidth(s); }

  // Width and height of Text in the canvas font (as TextWidth and TextHeight give them), laid
  // out with the layout of item I.
  TPointF measure(size_t I, const std::string& Text) {
    std::unique_ptr<TTextLayout>& layout = FItems[I].Layout;
    if (!layout) layout = FCanvas.BorrowTextLayout();
    return FCanvas.TextSize(*layout, Text);
  }

  void releaseLayouts(size_t First, size_t Last) {
    for (size_t k = First; k <= Last && k < FItems.size(); ++k) FCanvas.ReturnTextLayout(std::move(FItems[k].Layout));
  }

  void insertItem(size_t At, std::string Text) {
    const bool br = Text == "<br>";
    FItems.emplace(FItems.begin() + static_cast<std::ptrdiff_t>(At), std::move(Text), br);
  }

  // The value of Name in the lower-cased tag Lower, cut from Orig (the tag as written) so that
  // its case is kept; ASCII lower-casing keeps byte positions.
  static std::string GetFontParam(std::string_view Name, const std::string& Lower, const std::string& Orig) {
    if (Lower.size() <= Name.size()) return {};
    const size_t p = Lower.find(Name);
    if (p == std::string::npos) return {};
    size_t start = p + Name.size();
    if (start >= Lower.size()) return {};
    size_t end;
    if (Lower[start] == '"') {
      ++start;
      end = Lower.find_first_of("\">", start);
    } else {
      end = Lower.find_first_of(" >", start);
    }
    if (end == std::string::npos) end = Lower.size();
    return Orig.substr(start, end - start);
  }

  void saveFont() {
    S.SavedFont = FCanvas.Font;
    S.SavedFill = FCanvas.Fill;
    S.SavedStroke = FCanvas.Stroke;
    S.HasSaved = true;
  }

  // Width or height of an inline object shrunk to the room left on the line, less a margin (5
  // pixels in the VCL build, 10 in the FMX build); never negative.
  int32_t fitWidth(int32_t W) {
    if (FPenX + W > FRect.Right) {
      W = std::max(0, FRect.Right - nint(FPenX) - (LW_VCL ? 5 : 10));
      FTagBreak = true;
    }
    return W;
  }

  void applyFont(const std::string& L, const std::string& O) {
    saveFont();
    S.TagFont = O;
    if (auto v = GetFontParam(" face=", L, O); !v.empty() && v != FCanvas.Font.Family) FCanvas.Font.Family = v;
    if (auto v = GetFontParam(" size=", L, O); !v.empty()) {
      double d = floatParam(v);
      if (!(d >= 1)) d = 11;
      const float size = saneFontSize(FScale * FLeading * d);
      if (size != FCanvas.Font.Size) FCanvas.Font.Size = size;
    }
    if (auto v = GetFontParam(" color=", L, O); !v.empty()) S.TextColor = HTMLColortoWinColor(v);
    S.BkColor = false;
    if (auto v = GetFontParam(" bkcolor=", L, O); !v.empty()) {
      S.FillBkcolor = HTMLColortoWinColor(v);
      S.BkColor = true;
    }
    S.HoverFont = false;
    S.HoverTextColor = 0xFF000000;
    if (auto v = GetFontParam(" hcolor=", L, O); !v.empty()) {
      S.HoverTextColor = HTMLColortoWinColor(v);
      S.HoverFont = true;
      FCanCache = false;
    }
    S.BkHoverColor = false;
    if (auto v = GetFontParam(" hbkcolor=", L, O); !v.empty()) {
      S.HoverFillBkcolor = HTMLColortoWinColor(v);
      S.BkHoverColor = true;
      S.HoverFont = true;
      FCanCache = false;
    }
    S.DeltaFontW = LW_VCL ? 0 : intParam(GetFontParam(" width=", L, O));  // the VCL build has no width
    S.DeltaFontH = intParam(GetFontParam(" height=", L, O));
    S.FontX = nint(FPenX);
    S.FontY = nint(FPenY);
  }

  void endFontSpan(size_t Index) {
    if ((S.HoverFont || S.BkHoverColor) && FDrawPass && FAreaAnchor && *FAreaAnchor)
      (*FAreaAnchor)(S.FontX, S.FontY, nint(FPenX) - S.FontX, nint(FLineHeight), static_cast<int32_t>(Index) - 1,
                     S.aUrl);
    S.TagFont.clear();
    S.HoverFont = false;
    S.BkHoverColor = false;
    S.BkColor = false;
    if (S.HasSaved) {
      FCanvas.Fill = S.SavedFill;
      FCanvas.Stroke = S.SavedStroke;
      FCanvas.Font = S.SavedFont;
    }
    S.TextColor = FCanvas.Fill.Color;
  }

  void applyImage(const std::string& L, const std::string& O) {
    FImgSrc = GetFontParam("src=", L, O);
    FImgWidth = std::max(0, intParam(GetFontParam("width=", L, O)));
    FImgHeight = std::max(0, intParam(GetFontParam("height=", L, O)));
    FimgDeltaY = intParam(GetFontParam("y=", L, O));
    if ((FImgWidth == 0 || FImgHeight == 0) && FDrawGraphic && *FDrawGraphic) {
      TBitmap* gfx = nullptr;
      int32_t l = FImgWidth, h = FImgHeight;
      (*FDrawGraphic)(FImgSrc, gfx, -1, -1, l, h);
      if (gfx != nullptr) {
        if (FImgWidth == 0) FImgWidth = l > 0 ? l : gfx->Width();
        if (FImgHeight == 0) FImgHeight = h > 0 ? h : gfx->Height();
      } else {
        FImgWidth = 32;
        FImgHeight = 32;
        FCanCache = false;
      }
    }
    FImgWidth = fitWidth(FImgWidth);
  }

  void applyShape(const std::string& L, const std::string& O) {
    const std::string type = GetFontParam("type=", L, L);
    FShapeType = type == "rect" ? stRect : type == "circle" ? stCircle : stNone;
    FShapeWidth = std::max(0, intParam(GetFontParam("width=", L, O)));
    FShapeHeight = std::max(0, intParam(GetFontParam("height=", L, O)));
    if (auto v = GetFontParam("bcolor=", L, O); !v.empty()) FShapeBorderColor = HTMLColortoWinColor(v);
    // "color=" also occurs inside "bcolor=": look for it with its leading space.
    if (auto v = GetFontParam(" color=", L, O); !v.empty()) FShapeColor = HTMLColortoWinColor(v);
    FShapeDeltaY = intParam(GetFontParam("y=", L, O));
    FShapeWidth = fitWidth(FShapeWidth);
  }

  void setStyle(TFontStyle Style, bool On) {
    if (On)
      FCanvas.Font.Style.include(Style);
    else
      FCanvas.Font.Style.exclude(Style);
  }

  int ApplyTag(size_t Index) {
    FTagBreak = false;
    FTagH = false;
    if (FItems[Index].LayoutBreak) {
      FDeltaBR = 0;
      return ikBreak;
    }
    const std::string O = FItems[Index].Text;
    if (O.empty() || O[0] != '<' || O.back() != '>') return ikText;
    const std::string L = AsciiLowerCase(O);
    if (contains(L, "<plaintext>")) {
      S.InPlainTextMode = true;
      return ikFormat;
    }
    if (contains(L, "</plaintext>")) {
      S.InPlainTextMode = false;
      return ikFormat;
    }
    if (S.InPlainTextMode) return ikText;
    if (contains(L, "<center>")) {
      S.InCenterMode = true;
      return ikFormat;
    }
    if (contains(L, "</center>")) {
      S.InCenterMode = false;
      return ikFormat;
    }
    if (contains(L, "<br")) {
      const double v = floatParam(GetFontParam("br=", L, O));
      FDeltaBR = std::isfinite(v) ? std::clamp(v, -10000.0, 10000.0) : 0;
      return ikBreak;
    }
    if (contains(L, "<shape")) {
      applyShape(L, O);
      return ikShape;
    }
    if (contains(L, "<img")) {
      applyImage(L, O);
      return ikImage;
    }
    static constexpr float headingSizes[6] = {20, 16, 13, 11, 9, 7};
    for (int k = 0; k < 6; ++k) {
      const char h[4] = {'<', 'h', static_cast<char>('1' + k), 0};
      if (contains(L, h)) {
        S.OldFontSize = FCanvas.Font.Size;
        saveFont();
        FCanvas.Font.Size = headingSizes[k];
        setStyle(fsBold, true);
        return ikFormat;
      }
    }
    if (contains(L, "</h")) {
      if (S.OldFontSize > 0) FCanvas.Font.Size = S.OldFontSize;
      setStyle(fsBold, false);
      FTagBreak = true;
      FTagH = true;
      return ikFormat;
    }
    if (contains(L, "<a ")) {
      S.TagA = true;
      setStyle(fsUnderline, true);
      S.aUrl = GetFontParam("href=", L, O);
      S.TagLinkItem = O;
      return ikFormat;
    }
    if (contains(L, "</a>")) {
      S.TagA = false;
      setStyle(fsUnderline, false);
      return ikFormat;
    }
    bool matched = false;
    static constexpr struct { const char* On; const char* Off; TFontStyle Style; } styles[] = {
        {"<b>", "</b>", fsBold}, {"<i>", "</i>", fsItalic}, {"<u>", "</u>", fsUnderline}, {"<s>", "</s>", fsStrikeOut}};
    for (const auto& st : styles) {
      if (contains(L, st.On)) setStyle(st.Style, true), matched = true;
      if (contains(L, st.Off)) setStyle(st.Style, false), matched = true;
    }
    if (matched) return ikFormat;
    if (contains(L, "<font")) {
      applyFont(L, O);
      return ikFormat;
    }
    if (contains(L, "</img>")) {
      S.IsLinkImg = false;
      return ikFormat;
    }
    if (!contains(L, "</font>")) {
      if (contains(L, "<tab=")) {
        const double v = floatParam(GetFontParam("tab=", L, O)) * FScale;
        if (v > 0 && v < FRect.Right) FTab = v;
        return ikTab;
      }
      if (contains(L, "<vtab=")) {
        const double v = floatParam(GetFontParam("vtab=", L, O)) * FScale;
        if (v > 0 && v < FRect.Right) FVTab = v;
        return ikVTab;
      }
      if (L.find('>') > 1) return ikIgnored;
      return ikText;
    }
    endFontSpan(Index);
    return ikFormat;
  }

  // The word at Index goes to the next line inside its span: the item becomes a space, then the
  // span is closed, the line broken, the span opened again and the word follows.
  void BreakLongWord(size_t Index) {
    std::string word = std::move(FItems[Index].Text);
    FItems[Index].Text.assign(1, ' ');
    std::vector<std::string> add;
    if (!S.TagFont.empty()) {
      add = {"</font>", "<br>", S.TagFont, word};
    } else if (S.TagA) {
      add = {"</a>", "<br>", "<a href=\"" + S.aUrl + "\">", word};
    } else {
      add = {"<br>", word};
    }
    for (size_t k = 0; k < add.size(); ++k) insertItem(Index + 1 + k, add[k]);
  }

  // Text painted in Box, with Layout when given (the one it was measured with).
  void paintText(const TRectF& Box, const std::string& Text, uint32_t Color, bool Wrap, TTextAlign H,
                 TTextLayout* Layout = nullptr) {
    const uint32_t old = FCanvas.Fill.Color;
    const TBrushKind oldKind = FCanvas.Fill.Kind;
    FCanvas.Fill.Kind = TBrushKind::Solid;
    FCanvas.Fill.Color = Color;
    if (Layout)
      FCanvas.FillText(*Layout, Box, Text, Wrap, 1, false, H, TTextAlign::Center);
    else
      FCanvas.FillText(Box, Text, Wrap, 1, false, H, TTextAlign::Center);
    FCanvas.Fill.Color = old;
    FCanvas.Fill.Kind = oldKind;
  }

  void fillBox(const TRectF& Box, uint32_t Color) {
    const uint32_t old = FCanvas.Fill.Color;
    FCanvas.Fill.Color = Color;
    FCanvas.FillRect(Box, 1);
    FCanvas.Fill.Color = old;
  }

  void report(float X, float Y, float W, float H) {
    if (FAreaAnchor && *FAreaAnchor) (*FAreaAnchor)(nint(X), nint(Y), nint(W), nint(H), -1, S.aUrl);
  }

  // One line: laid out from the item after the last line's end (measured, with what does not fit
  // broken off), aligned, then painted from the style it started with (Draw false: measured
  // only).
  void drawLine(bool Draw) {
    const size_t start = static_cast<size_t>(FLineEndWordTagIdx + 1);
    startLine();
    const TLineStyle lineStyle = currentLineStyle();
    const size_t lineEnd = layOutLine(start, Draw);
    alignLine();
    takeLineHeights(start, lineEnd);
    restoreLineStyle(lineStyle);
    paintLine(start, lineEnd, Draw);
    releaseLayouts(start, lineEnd);
    FLineEndWordTagIdx = static_cast<int64_t>(lineEnd);
  }

  // The style a line starts with: its painting replays the tags from it.
  struct TLineStyle {
    TStyleState State;
    TFont Font;
    TBrush Fill;
    TStrokeBrush Stroke;
    double Tab = 0;
  };

  TLineStyle currentLineStyle() const { return {S, FCanvas.Font, FCanvas.Fill, FCanvas.Stroke, FTab}; }

  void restoreLineStyle(const TLineStyle& Style) {
    S = Style.State;
    FCanvas.Font = Style.Font;
    FCanvas.Fill = Style.Fill;
    FCanvas.Stroke = Style.Stroke;
    FTab = Style.Tab;
    FDrawPass = true;
  }

  // The line's start: its indent (a line broken by the layout keeps the tab of the line before),
  // an empty extent.
  void startLine() {
    StartPosX = FRect.Left + (FCurLine == 1 ? FIndent1 : FIndent);
    if (AutoBreak > 0) {
      StartPosX += nint(FTab);
      --AutoBreak;
      ++FReduceH;
    } else {
      FTab = 0;
    }
    FLineHeight = static_cast<float>(FStaticLineHeight);
    FLineEndWordX = static_cast<float>(StartPosX);
    FMaxAscent = 0;
    FMaxHeight = 0;
    FDrawPass = false;
  }

  // What the layout does after an item: go on with the next item, lay out the same index again
  // (the item there changed), or end the line before it (no item is left there).
  enum TLayoutStep { lsNext, lsAgain, lsEndBefore };

  // Lays out the items of the line from Start: applies their tags, measures them, breaks what
  // does not fit onto the next line. Returns the index of the line's last item.
  size_t layOutLine(size_t Start, bool Draw) {
    const float lineStartY = FThisLineY;
    bool hasWord = false;  // the line holds a non-empty text word, a title or an inline object
    size_t i = Start;
    for (;;) {
      if (i >= FItems.size()) return FItems.size() - 1;
      FItems[i].FAscent = 0;
      FItems[i].FHeight = 0;
      FPenX = FLineEndWordX;
      FPenY = FThisLineY;
      const int kind = ApplyTag(i);
      bool endLine = false;
      switch (kind) {
        case ikBreak:
          if (!hasWord) FThisLineY += FLineHeight;
          endLine = true;
          break;
        case ikFormat:
          if (FTagBreak && i + 1 < FItems.size()) insertItem(i + 1, "<br>");
          break;
        case ikText: {
          const TLayoutStep step = layOutText(i, Draw, lineStartY, hasWord);
          if (step == lsEndBefore) return i - 1;
          if (step == lsAgain) continue;
          break;
        }
        case ikImage:
          layOutImage(i);
          hasWord = true;
          break;
        case ikShape:
          FLineEndWordX += FShapeWidth;
          FThisLineY += FShapeHeight;
          FLineHeight = std::max(FLineHeight, static_cast<float>(FShapeHeight));
          FItems[i].FAscent = FItems[i].FHeight = static_cast<float>(FShapeHeight);
          hasWord = true;
          break;
        default:
          break;
      }
      if (endLine || i + 1 >= FItems.size() || FItems.size() > FItemCap) return i;
      const std::string& next = FItems[i + 1].Text;
      if (hasWord && isTextWord(next) && FLineEndWordX + measure(i + 1, next).X + nint(FTab) > FRect.Right) {
        insertItem(i + 1, "<br>");
        ++AutoBreak;
      }
      ++i;
    }
  }

  // Lays out text item I: a title (with kvTitle, the first word of the first line) is painted
  // across the box and taken out of the items; a word too wide for the rest of the line is
  // broken (fitWord); the word then takes its place on the line.
  TLayoutStep layOutText(size_t I, bool Draw, float LineStartY, bool& HasWord) {
    if ((FkvFlags & kvTitle) && FCurLine == 1 && !HasWord && isTextWord(FItems[I].Text)) {
      takeTitle(I, Draw);
      HasWord = true;
      return I >= FItems.size() ? lsEndBefore : lsAgain;
    }
    const double tab = nint(FTab);
    const std::string& s = FItems[I].Text;
    if (s.empty()) return lsNext;
    TPointF size = measure(I, s);
    float w = size.X + 2;
    if (isTextWord(s) && FLineEndWordX + w + tab > FRect.Right) {
      if (!fitWord(I, HasWord)) return lsAgain;
      size = measure(I, FItems[I].Text);
      w = size.X + 2;
    }
    FLineEndWordX += w;
    const float h = std::max(size.Y, 11.0f);
    const float ascent = 0.4f * h;
    FItems[I].FAscent = ascent;
    FItems[I].FHeight = std::max(h, static_cast<float>(FStaticLineHeight));
    FMaxAscent = std::max(FMaxAscent, ascent);
    const float candidate = FItems[I].FHeight - (FMaxAscent - ascent);
    FMaxHeight = std::max(FMaxHeight, candidate);
    FThisLineY = std::max(FThisLineY, LineStartY + candidate);
    if (isTextWord(FItems[I].Text)) HasWord = true;
    return lsNext;
  }

  // The title at item I, painted across the box (Draw) and taken out of the items.
  void takeTitle(size_t I, bool Draw) {
    const std::string title = TrimBlanks(FItems[I].Text);
    if (Draw) {
      const TRectF box{static_cast<float>(FRect.Left), FThisLineY, static_cast<float>(FRect.Right),
                       static_cast<float>(FRect.Bottom)};
      if (S.BkColor) fillBox(box, S.FillBkcolor);
      paintText(box, title, S.TextColor, true, TTextAlign::Leading);
    }
    FCanvas.ReturnTextLayout(std::move(FItems[I].Layout));
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(I));
  }

  // Word I does not fit on the rest of the line. Inside a font or link span, a text of several
  // words goes to the next line inside its span (BreakLongWord); else the word is cut after the
  // longest start that fits (at least one character) and the rest goes to the next line. When
  // nothing of it fits beside the words already there, item I becomes a break before the word
  // and false is returned: item I is to be laid out again.
  bool fitWord(size_t I, bool HasWord) {
    const std::string& s = FItems[I].Text;
    const auto cps = codePointOffsets(s);
    const size_t len = cps.size() - 1;
    const bool spaceAfterFirst = len > 1 && s.find(' ', cps[1]) != std::string::npos;
    if ((!S.TagFont.empty() || S.TagA) && HasWord && spaceAfterFirst) {
      BreakLongWord(I);
      ++AutoBreak;
      return true;
    }
    size_t n = 0;  // longest prefix that fits
    while (n < len && FLineEndWordX + textWidth(s.substr(0, cps[n + 1])) <= FRect.Right) ++n;
    size_t keep = n > 0 ? n - 1 : 0;
    if (keep == 0 && HasWord) {
      std::string word = std::move(FItems[I].Text);
      FItems[I].Text = "<br>";
      FItems[I].LayoutBreak = true;
      insertItem(I + 1, std::move(word));
      FItems[I + 1].Layout = std::move(FItems[I].Layout);
      ++AutoBreak;
      return false;
    }
    keep = std::max<size_t>(keep, 1);  // a line always takes at least one character
    if (keep < len) {
      std::string rest = s.substr(cps[keep]);
      FItems[I].Text.resize(cps[keep]);
      insertItem(I + 1, "<br>");
      insertItem(I + 2, std::move(rest));
      ++AutoBreak;
    }
    return true;
  }

  // Image item I takes its width on the line and its height below it; an image shrunk to the
  // room left breaks the line after it (inside its link, when it is in one).
  void layOutImage(size_t I) {
    FLineEndWordX += FImgWidth;
    FThisLineY += FImgHeight + 14;
    FItems[I].FHeight = static_cast<float>(FImgHeight);
    if (FTagBreak && I + 1 < FItems.size()) {
      if (S.TagA) {
        insertItem(I + 1, "</a>");
        insertItem(I + 2, "<br>");
        insertItem(I + 3, S.TagLinkItem);
      } else {
        insertItem(I + 1, "<br>");
      }
    }
  }

  // The line's start moves right for right or centred alignment (never left).
  void alignLine() {
    double newStart = StartPosX;
    if (FkvFlags & kvAlignRight)
      newStart = StartPosX + (FRect.Right - FLineEndWordX);
    else if (FkvFlags & kvAlignCenter)
      newStart = StartPosX + nint((FRect.Right - FLineEndWordX) / 2.0);
    if (newStart > StartPosX) StartPosX = nint(newStart);
  }

  // The line's ascent and its height below the ascent, from its items.
  void takeLineHeights(size_t Start, size_t LineEnd) {
    FMaxAscent = 0;
    float maxH = 0;
    for (size_t k = Start; k <= LineEnd && k < FItems.size(); ++k) {
      FMaxAscent = std::max(FMaxAscent, FItems[k].FAscent);
      maxH = std::max(maxH, FItems[k].FHeight);
    }
    FMaxHeight = maxH - FMaxAscent;
  }

  // Paints the line's items from Start to LineEnd (Draw false: only the extent and the anchors).
  void paintLine(size_t Start, size_t LineEnd, bool Draw) {
    float x = static_cast<float>(StartPosX);
    float y = FThisLineY;
    for (size_t k = Start; k <= LineEnd && k < FItems.size(); ++k) {
      FPenX = x;
      FPenY = y;
      const int kind = ApplyTag(k);
      switch (kind) {
        case ikBreak:
          x = static_cast<float>(StartPosX);
          FThisLineY += FLineHeight - 10 + static_cast<float>(FDeltaBR);
          FDeltaBR = 0;
          FMaxAscent = 0;
          break;
        case ikText:
          paintWord(k, LineEnd, Draw, x, y);
          break;
        case ikImage:
          paintImage(Draw, x, y);
          break;
        case ikTab:
          x = static_cast<float>(StartPosX + FTab);
          break;
        case ikVTab:
          y += static_cast<float>(FVTab);
          break;
        case ikShape:
          paintShape(Draw, x, y);
          break;
        default:
          break;
      }
    }
  }

  // Paints text item K at X (which moves past it). In centred mode the text words that follow
  // on the line are joined to it and painted centred across the box.
  void paintWord(size_t K, size_t LineEnd, bool Draw, float& X, float Y) {
    if (FItems[K].Text.empty()) return;
    const float right = static_cast<float>(FRect.Right);
    std::string joined;
    if (S.InCenterMode) {
      joined = TrimBlanks(FItems[K].Text);
      for (size_t j = K + 1; j <= LineEnd && j < FItems.size() && isTextWord(FItems[j].Text); ++j) {
        joined += " " + TrimBlanks(FItems[j].Text);
        FItems[j].Text.clear();
      }
    }
    const std::string& text = S.InCenterMode ? joined : FItems[K].Text;
    const TPointF size = measure(K, text);
    const float w = static_cast<float>(nint(size.X) + 2);
    const float h = size.Y;
    const float dH = static_cast<float>(S.DeltaFontH);
    TRectF box;
    if (S.InCenterMode)
      box = {static_cast<float>(FRect.Left), Y, right, Y + h + FDecaleY + dH};
    else
      box = {X + static_cast<float>(S.DeltaFontW), Y + dH - 0.8f * h, X + w, Y + dH + FDecaleY + 0.2f * h};
    uint32_t color = S.TextColor;
    if (static_cast<int32_t>(K) == FHitID) {
      if (S.BkHoverColor && Draw) fillBox(box, S.HoverFillBkcolor);
      if (S.HoverFont) color = S.HoverTextColor;
    } else {
      if (S.DeltaFontW == 0 && box.Left < StartPosX) {
        const float d = StartPosX - box.Left;
        box.Left += d;
        box.Right += d;
      }
      if (S.BkColor && Draw) fillBox(box, S.FillBkcolor);
    }
    box.Bottom -= dH;
    if (Draw) paintText(box, text, color, false, TTextAlign::Center, FItems[K].Layout.get());
    if (S.TagA) report(box.Left, box.Top, box.Right - box.Left, box.Bottom - box.Top);
    X += w;
    FDecaleY = 0;
    FMaxWidth = std::max(FMaxWidth, std::min(X, right));
  }

  // Paints the image of the last image tag at X (which moves past it), standing on the line at
  // Y; the line grows to its height.
  void paintImage(bool Draw, float& X, float& Y) {
    const float right = static_cast<float>(FRect.Right);
    const float iw = static_cast<float>(FImgWidth), ih = static_cast<float>(FImgHeight);
    if (FDrawGraphic && *FDrawGraphic) {
      Y -= nint(FMaxAscent) + 10;
      if (S.InCenterMode) X = static_cast<float>(StartPosX + (FRect.Right - FRect.Left - FImgWidth) / 2);
      TBitmap* gfx = nullptr;
      int32_t l = FImgWidth, hh = FImgHeight;
      (*FDrawGraphic)(FImgSrc, gfx, nint(X), nint(Y - ih), l, hh);
      if (gfx != nullptr && Draw && !gfx->IsEmpty() && FImgWidth > 0 && FImgHeight > 0) {
        const TRectF src{0, 0, static_cast<float>(gfx->Width()), static_cast<float>(gfx->Height())};
        const float bottom = Y + FimgDeltaY + FDecaleY;
        FCanvas.DrawBitmap(*gfx, src, TRectF{X, bottom - ih, X + iw, bottom}, 1, false);
      }
    }
    if (S.TagA) report(X, Y + FimgDeltaY + FDecaleY - ih, iw, ih);
    X += iw;
    Y = nint(FMaxAscent) + 10 + Y - ih;
    FLineHeight = std::max(FLineHeight, ih);
    FMaxAscent = std::max(FMaxAscent, ih);
    FMaxWidth = std::max(FMaxWidth, std::min(X, right));
  }

  // Paints the shape of the last shape tag at X (which moves past it), its top at Y.
  void paintShape(bool Draw, float& X, float Y) {
    const float right = static_cast<float>(FRect.Right);
    const TBrush oldFill = FCanvas.Fill;
    const TStrokeBrush oldStroke = FCanvas.Stroke;
    FCanvas.Fill.Kind = TBrushKind::Solid;
    FCanvas.Fill.Color = FShapeColor;
    FCanvas.Stroke.Kind = TBrushKind::Solid;
    FCanvas.Stroke.Color = FShapeBorderColor;
    FCanvas.Stroke.Thickness = 1;
    if (S.InCenterMode) X = static_cast<float>(StartPosX + (FRect.Right - FRect.Left - FShapeWidth) / 2);
    if (Draw && FShapeWidth > 0 && FShapeHeight > 0) {
      const TRectF r{X, Y + FShapeDeltaY, X + FShapeWidth, Y + FShapeDeltaY + FShapeHeight};
      if (FShapeType == stRect) {
        FCanvas.FillRect(r, 1);
      } else if (FShapeType == stCircle) {
        FCanvas.FillEllipse(r, 1);
        FCanvas.DrawEllipse(r, 1);
      }
    }
    X += FShapeWidth;
    FLineHeight = std::max(FLineHeight, static_cast<float>(FShapeHeight));
    FMaxWidth = std::max(FMaxWidth, std::min(X, right));
    FCanvas.Fill = oldFill;
    FCanvas.Stroke = oldStroke;
  }
};

}  // namespace

uint32_t HTMLColortoWinColor(const std::string& Value) {
  if (!Value.empty() && Value[0] == '%') {
    uint32_t c = 0xFF000000;
    if (!TryStrToColor(std::string_view(Value).substr(1), 0xFF000000, nullptr, c, true)) c = 0xFF000000;
    return c;
  }
  if (Value.size() <= 5) return 0xFF000000;
  const uint32_t r = hexPair(Value, 0), g = hexPair(Value, 2), b = hexPair(Value, 4);
  const uint32_t a = Value.size() == 8 ? hexPair(Value, 6) : 0xFF;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

std::vector<std::string> kvHTMLItems(const std::string& HTMLstr, bool bdRightToLeft) {
  return TTokeniser(bdRightToLeft).Run(HTMLstr);
}

bool kvDrawHTMLText(TCanvas& Canvas, const std::string& HTMLstr, bool bdRightToLeft, TRect& vRect, int32_t flags,
                    double leading, int32_t Indent1, int32_t Indent, const TGetDrawGraphic& doGetDrawGraphic,
                    const TGetAreaAnchor& doGetAreaAnchor, int32_t HitID, double scale) {
  if (TrimBlanks(HTMLstr).empty()) {
    vRect.Bottom = vRect.Top;
    return false;
  }
  if (!std::isfinite(scale) || scale <= 0) scale = 1;
  if (!std::isfinite(leading) || leading <= 0) leading = 1;
  const TBrush oldFill = Canvas.Fill;
  const TStrokeBrush oldStroke = Canvas.Stroke;
  const TFont oldFont = Canvas.Font;

  TkvHTMLText r(Canvas, HTMLstr, bdRightToLeft);
  r.FRect = vRect;
  r.FkvFlags = flags;
  r.FScale = scale;
  r.FLeading = leading;
  r.FIndent1 = Indent1;
  r.FIndent = Indent;
  r.FHitID = HitID;
  r.FDrawGraphic = &doGetDrawGraphic;
  r.FAreaAnchor = &doGetAreaAnchor;
  Canvas.Stroke.Kind = TBrushKind::None;
  Canvas.Fill.Kind = TBrushKind::Solid;
  Canvas.Stroke.Thickness = 0;
  r.S.TextColor = Canvas.Fill.Color;
  Canvas.Font.Size = saneFontSize(scale * Canvas.Font.Size * leading);
  r.FStaticLineHeight = nint(leading * Canvas.TextHeight("Hy"));
  if (r.FStaticLineHeight <= 10) r.FStaticLineHeight = 11;
  {
    const TScopeExit restore([&] { Canvas.Fill = oldFill; Canvas.Stroke = oldStroke; Canvas.Font = oldFont; });
    r.Run();
  }
  vRect.Right = r.FRect.Right;
  vRect.Bottom = r.FRect.Bottom;
  return r.FCanCache;
}

}  // namespace orvane
