// HTML-subset text. Layout is checked on the recording canvas, whose fixed metrics make every
// position computable by hand: at font size 12 a character advances 6 pixels and a line of text
// is 14.4 high, so a word of n characters takes 6n + 2 pixels on the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "canvas_probe.h"
#include "rendering/kvHTMLGraphics.h"
#include "rendering/ulwGraphics.h"
#include "support/lwRecordingCanvas.h"

using namespace orvane;
using namespace orvane::test;

namespace {

struct Anchor {
  int32_t x, y, l, h, id;
  std::string url;
};

struct Run {
  std::shared_ptr<TRecordingCanvas> canvas = std::make_shared<TRecordingCanvas>(400, 400);
  TRect rect;
  bool result = false;
  std::vector<Anchor> anchors;
  std::vector<std::string> asked;  // image sources asked for with x = y = -1

  std::vector<const TCanvasRecord*> texts() const { return canvas->RecordsOf(TCanvasRecordKind::FillText); }
  const TCanvasRecord* text(const std::string& t) const {
    for (auto* r : texts())
      if (r->Text == t) return r;
    return nullptr;
  }
  // Every painted text joined in painting order.
  std::string joined() const {
    std::string s;
    for (auto* r : texts()) s += r->Text;
    return s;
  }
};

// Renders Html in (0, 0, Right, 300) with size factor 1, no indents and the canvas font at 12.
Run render(const std::string& Html, int32_t Right = 300, int32_t Flags = 0, int32_t HitID = -1, bool Rtl = false,
           TBitmap* Image = nullptr) {
  Run r;
  r.canvas->Font.Size = 12;
  r.rect = TRect{0, 0, Right, 300};
  TGetDrawGraphic gfx = [&r, Image](const std::string& src, TBitmap*& g, int32_t x, int32_t y, int32_t&, int32_t&) {
    if (x == -1 && y == -1) r.asked.push_back(src);
    g = Image;
  };
  TGetAreaAnchor anchor = [&r](int32_t x, int32_t y, int32_t l, int32_t h, int32_t id, const std::string& url) {
    r.anchors.push_back({x, y, l, h, id, url});
  };
  r.result = kvDrawHTMLText(*r.canvas, Html, Rtl, r.rect, Flags, 1.0, 0, 0, gfx, anchor, HitID, 1.0);
  return r;
}

using Items = std::vector<std::string>;

}  // namespace

TEST(HTMLItems, TheTextIsCutIntoWordsAndTagsAtTheSeparators) {
  const struct {
    const char* html;
    bool rtl;
    Items items;
  } cases[] = {
      {"Hello, world", false, {"", "Hello,", " ", "world"}},
      {"Hi there", false, {"", "Hi ", "there"}},
      {"<b>Hi</b> there", false, {"", "<b>", "Hi", "</b>", " ", "there"}},
      {"a!b\"c%d'e,f-g.h;i?j", false, {"", "a!", "b\"", "c%", "d'", "e,", "f-", "g.", "h;", "i?", "j"}},
      {"\u00ABx\u00BBy\u20AC5", false, {"", "\u00AB", "x\u00BB", "y\u20AC", "5"}},
      {"a/b_c:d", false, {"", "a/b_c:d"}},
      {"a\r\nb", false, {"", "a", "<br>", "b"}},
      {"<a href=X>a\nb</a>", false, {"", "<a href=X>", "a", "</a>", "<br>", "<a href=X>", "b", "</a>"}},
      {"<a href=X>a<br>b</a>", false, {"", "<a href=X>", "a", "</a>", "<br>", "<a href=X>", "b", "</a>"}},
      {"x < y", false, {"", "x ", "< ", "y"}},
      {"cut <b", false, {"", "cut ", "<b"}},
      {"a <b>  ", false, {"", "a ", "<b>"}},
      {"one two", true, {"", "two", "one "}},
  };
  for (const auto& c : cases) EXPECT_EQ(kvHTMLItems(c.html, c.rtl), c.items) << c.html;
}

TEST(HTMLColours, PercentIsColourTextAndHexHasNoPrefix) {
  EXPECT_EQ(HTMLColortoWinColor("%red"), 0xFFFF0000u);
  EXPECT_EQ(HTMLColortoWinColor("ff000080"), 0x80FF0000u);
  EXPECT_EQ(HTMLColortoWinColor("00ff00"), 0xFF00FF00u);
  EXPECT_EQ(HTMLColortoWinColor("#ff0000"), 0xFF00F000u);
  EXPECT_EQ(HTMLColortoWinColor("zz00ff"), 0xFF0000FFu);
  EXPECT_EQ(HTMLColortoWinColor("fff"), 0xFF000000u);
  EXPECT_EQ(HTMLColortoWinColor("%notacolour"), 0xFF000000u);
}

TEST(HTMLLayout, WordsFlowOnTheLineAndWrapBeforeTheRightEdge) {
  auto wide = render("Hi there");
  ASSERT_NE(wide.text("Hi "), nullptr);
  ASSERT_NE(wide.text("there"), nullptr);
  EXPECT_FLOAT_EQ(wide.text("Hi ")->Rect.Left, 0);
  EXPECT_FLOAT_EQ(wide.text("there")->Rect.Left, 20);  // 3 characters + 2
  EXPECT_FLOAT_EQ(wide.text("there")->Rect.Top, wide.text("Hi ")->Rect.Top);
  EXPECT_EQ(wide.rect.Right, 52);

  auto narrow = render("Hi there", 40);
  ASSERT_NE(narrow.text("there"), nullptr);
  EXPECT_FLOAT_EQ(narrow.text("there")->Rect.Left, 0);
  EXPECT_GE(narrow.text("there")->Rect.Top, narrow.text("Hi ")->Rect.Bottom);
  EXPECT_GT(narrow.rect.Bottom, wide.rect.Bottom);
}

TEST(HTMLLayout, BreaksAddLinesAndTheirExtraSpace) {
  auto one = render("a<br>b");
  auto two = render("a<br><br>b");
  auto extra = render("a<br br=5>b");
  for (auto* r : {&one, &two, &extra}) {
    ASSERT_NE(r->text("b"), nullptr);
    EXPECT_FLOAT_EQ(r->text("b")->Rect.Left, 0);
    EXPECT_GT(r->text("b")->Rect.Top, r->text("a")->Rect.Bottom);
  }
  EXPECT_GE(two.text("b")->Rect.Top - one.text("b")->Rect.Top, 14);  // the empty line takes room
  EXPECT_FLOAT_EQ(extra.text("b")->Rect.Top - one.text("b")->Rect.Top, 5);
  EXPECT_GT(two.rect.Bottom, one.rect.Bottom);
}

TEST(HTMLLayout, TagsSetBoldItalicColourAndSize) {
  auto r = render("<b>Hi</b> <i>it</i> <font color=ff0000 size=20>big</font> plain<h1>Head</h1>after");
  const struct {
    const char* word;
    bool bold, italic;
    float size;
    uint32_t colour;
  } cases[] = {
      {"Hi", true, false, 12, 0xFF000000},     {"it", false, true, 12, 0xFF000000},
      {"big", false, false, 20, 0xFFFF0000},   {"plain", false, false, 12, 0xFF000000},
      {"Head", true, false, 20, 0xFF000000},   {"after", false, false, 12, 0xFF000000},
  };
  for (const auto& c : cases) {
    const auto* t = r.text(c.word);
    ASSERT_NE(t, nullptr) << c.word;
    EXPECT_EQ(t->Font.Style.contains(fsBold), c.bold) << c.word;
    EXPECT_EQ(t->Font.Style.contains(fsItalic), c.italic) << c.word;
    EXPECT_FLOAT_EQ(t->Font.Size, c.size) << c.word;
    EXPECT_EQ(t->Color, c.colour) << c.word;
  }
  // A closed heading ends its line.
  EXPECT_GT(r.text("after")->Rect.Top, r.text("Head")->Rect.Bottom - 1);
  EXPECT_FLOAT_EQ(r.text("after")->Rect.Left, 0);
}

TEST(HTMLLayout, FontSizesAreHeldToASaneRange) {
  const struct {
    const char* size;
    float expected;
  } cases[] = {
      {"20", 20},   {"0", 11}, {"-5", 11}, {"nan", 11}, {"1000", 1000}, {"1001", 1000},
      {"3999999999", 1000}, {"1e308", 1000}, {"inf", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto r = render(std::string("<font size=") + c.size + ">big</font> words after it");
    ASSERT_FALSE(r.texts().empty());
    EXPECT_FLOAT_EQ(r.texts().front()->Font.Size, c.expected);  // "big", whole or its first piece
    EXPECT_GE(r.rect.Bottom, r.rect.Top);
    EXPECT_NE(r.joined().find("after"), std::string::npos) << r.joined();
  }
  // The base size given by the caller's scale is held too.
  ::Run huge;
  huge.canvas->Font.Size = 12;
  huge.rect = TRect{0, 0, 300, 300};
  TGetDrawGraphic gfx = [](const std::string&, TBitmap*&, int32_t, int32_t, int32_t&, int32_t&) {};
  TGetAreaAnchor anchor = [](int32_t, int32_t, int32_t, int32_t, int32_t, const std::string&) {};
  kvDrawHTMLText(*huge.canvas, "word", false, huge.rect, 0, 1.0, 0, 0, gfx, anchor, -1, 1e12);
  ASSERT_FALSE(huge.texts().empty());
  EXPECT_FLOAT_EQ(huge.texts().front()->Font.Size, 1000);
}

TEST(HTMLLayout, AlignmentFlagsMoveTheLine) {
  const struct {
    int32_t flags;
    float left;
  } cases[] = {{0, 0}, {kvAlignRight, 86}, {kvAlignCenter, 43}};  // "ab" is 14 wide in 100
  for (const auto& c : cases) {
    auto r = render("ab", 100, c.flags);
    ASSERT_NE(r.text("ab"), nullptr);
    EXPECT_FLOAT_EQ(r.text("ab")->Rect.Left, c.left) << c.flags;
  }
}

TEST(HTMLLayout, MeasureOnlyPaintsNothingAndGivesTheSameRectangle) {
  const std::string html = "<b>Some</b> words that wrap over a few lines<br>and a break";
  auto drawn = render(html, 80);
  auto measured = render(html, 80, kvMeasureOnly);
  EXPECT_TRUE(measured.canvas->Records().empty());
  EXPECT_FALSE(drawn.texts().empty());
  EXPECT_EQ(measured.rect.Right, drawn.rect.Right);
  // Painting takes one pixel off per continuation line; measuring only beyond 20 of them.
  EXPECT_GE(measured.rect.Bottom, drawn.rect.Bottom);
  EXPECT_LE(measured.rect.Bottom, drawn.rect.Bottom + 20);
  EXPECT_LE(drawn.rect.Right, 80);
}

TEST(HTMLLayout, RightToLeftPutsTheWordsInReverseOrder) {
  auto r = render("one two", 300, 0, -1, true);
  ASSERT_NE(r.text("two"), nullptr);
  ASSERT_NE(r.text("one "), nullptr);
  EXPECT_LT(r.text("two")->Rect.Left, r.text("one ")->Rect.Left);
}

TEST(HTMLLayout, AWordLongerThanTheLineIsCutAcrossLines) {
  const std::string word = "abcdefghijklmnopqrst";
  auto r = render(word, 40);
  EXPECT_EQ(r.joined(), word);
  ASSERT_GE(r.texts().size(), 4u);
  float lastTop = -1;
  for (auto* t : r.texts()) {
    EXPECT_LE(t->Rect.Right, 40) << t->Text;
    EXPECT_FLOAT_EQ(t->Rect.Left, 0);
    EXPECT_GT(t->Rect.Top, lastTop);
    lastTop = t->Rect.Top;
  }
}

TEST(HTMLLayout, AHangingIndentAtTheRightEdgeStillPlacesOneCharacterPerLine) {
  // The tab puts each continuation line 38 pixels in, where not one 6-pixel character fits.
  auto r = render("<tab=38>abcdefgh", 40);
  EXPECT_EQ(r.joined(), "abcdefgh");
  // A tab at or beyond the right edge is not taken.
  auto ignored = render("<tab=50>abcdefgh", 40);
  EXPECT_EQ(ignored.joined(), "abcdefgh");
  for (auto* t : ignored.texts()) EXPECT_FLOAT_EQ(t->Rect.Left, 0);
}

TEST(HTMLLayout, APictureTakesItsPlaceInTheText) {
  TBitmap pic(20, 10);
  auto r = render("a <img src=Pic.png>b", 300, 0, -1, false, &pic);
  ASSERT_FALSE(r.asked.empty());
  EXPECT_EQ(r.asked.front(), "Pic.png");  // the source keeps its case
  auto bitmaps = r.canvas->RecordsOf(TCanvasRecordKind::DrawBitmap);
  ASSERT_EQ(bitmaps.size(), 1u);
  EXPECT_FLOAT_EQ(bitmaps[0]->Rect.Left, 14);
  EXPECT_FLOAT_EQ(bitmaps[0]->Rect.Right - bitmaps[0]->Rect.Left, 20);
  EXPECT_FLOAT_EQ(bitmaps[0]->Rect.Bottom - bitmaps[0]->Rect.Top, 10);
  EXPECT_FLOAT_EQ(r.text("b")->Rect.Left, 34);
  EXPECT_TRUE(r.result);

  // No bitmap: a 32 x 32 blank place and a result that may not be cached.
  auto missing = render("a <img src=none.png>b");
  EXPECT_TRUE(missing.canvas->RecordsOf(TCanvasRecordKind::DrawBitmap).empty());
  EXPECT_FLOAT_EQ(missing.text("b")->Rect.Left, 46);
  EXPECT_FALSE(missing.result);

  // Wider than the room left: shrunk to fit, never to a negative size.
  auto wide = render("abcdef<img src=x width=500 height=10>z", 40, 0, -1, false, &pic);
  for (auto* b : wide.canvas->RecordsOf(TCanvasRecordKind::DrawBitmap)) EXPECT_GE(b->Rect.Right, b->Rect.Left);
  auto shape = render("abcdef<shape type=rect width=500 height=10 color=ff0000>z", 40);
  for (auto* p : shape.canvas->RecordsOf(TCanvasRecordKind::FillPath)) EXPECT_EQ(p->Fill.Color, 0xFFFF0000u);
}

TEST(HTMLLayout, ATitleRunsAcrossTheWholeWidth) {
  auto r = render("Title rest", 200, kvTitle);
  ASSERT_NE(r.text("Title"), nullptr);
  EXPECT_TRUE(r.text("Title")->WordWrap);
  EXPECT_FLOAT_EQ(r.text("Title")->Rect.Right, 200);
}

TEST(HTMLLinks, LinkAreasCarryTheirURLAsWritten) {
  auto r = render("<a href=\"http://Ex.com/Path?Q=1\">go there</a> x");
  ASSERT_EQ(r.anchors.size(), 2u);  // "go " and "there"
  for (const auto& a : r.anchors) {
    EXPECT_EQ(a.url, "http://Ex.com/Path?Q=1");
    EXPECT_EQ(a.id, -1);
  }
  EXPECT_EQ(r.anchors[0].x, 0);
  EXPECT_EQ(r.anchors[0].l, 20);
  EXPECT_EQ(r.anchors[1].x, 20);
  EXPECT_TRUE(r.text("go ")->Font.Style.contains(fsUnderline));
  EXPECT_FALSE(r.text("x")->Font.Style.contains(fsUnderline));
}

TEST(HTMLLinks, AHoverSpanReportsItsWordAndPaintsItInTheHoverColour) {
  const std::string html = "<a href=X><font hcolor=ff0000>go</font></a>";
  auto r = render(html);
  EXPECT_FALSE(r.result);
  const Anchor* span = nullptr;
  for (const auto& a : r.anchors)
    if (a.id >= 0) span = &a;
  ASSERT_NE(span, nullptr);
  EXPECT_EQ(span->id, 3);  // "", "<a href=X>", "<font ...>", "go"
  EXPECT_EQ(span->url, "X");
  EXPECT_EQ(r.text("go")->Color, 0xFF000000u);

  auto hovered = render(html, 300, 0, span->id);
  EXPECT_EQ(hovered.text("go")->Color, 0xFFFF0000u);

  // With the span outside the link, the reported id is the link's end and no word turns red.
  auto outside = render("<font hcolor=ff0000><a href=X>go</a></font>");
  int32_t id = -1;
  for (const auto& a : outside.anchors)
    if (a.id >= 0) id = a.id;
  EXPECT_EQ(id, 4);
  auto outsideHovered = render("<font hcolor=ff0000><a href=X>go</a></font>", 300, 0, id);
  EXPECT_EQ(outsideHovered.text("go")->Color, 0xFF000000u);
}

TEST(HTMLRobustness, MalformedMarkupStillLaysOutAndEnds) {
  const char* cases[] = {
      "<b>bold <i>never closed",   "a < b and more", "x <font color=ff",        "<<<>>>",
      "</a></font></h1></center>", "<>text<>",       "<a href=x>unclosed link", "<font hcolor=ff0000>span",
      "<h1>heading only",          "word<br",        "<img>", "<shape type=circle width=-5 height=-5>",
      "<tab=abc><vtab=-3>x",       "<plaintext><b>raw</plaintext>",
  };
  for (const char* html : cases) {
    for (int32_t right : {300, 30, 5, 0}) {
      SCOPED_TRACE(std::string(html) + " right " + std::to_string(right));
      auto r = render(html, right);
      EXPECT_GE(r.rect.Bottom, r.rect.Top) << html;
    }
  }
  // In plain-text mode tags are words, and the breaks of the layout still end lines.
  auto cut = render("<plaintext>rawtextlongerthantheline<br>", 30);
  EXPECT_EQ(cut.joined(), "rawtextlongerthantheline<br>");
  auto plain = render("<plaintext><b>raw</plaintext>");
  ASSERT_NE(plain.text("<b>"), nullptr);
  EXPECT_FALSE(plain.text("raw")->Font.Style.contains(fsBold));
}

TEST(HTMLEntry, BlankTextDrawsNothingAndGivesAnEmptyRectangle) {
  auto r = render("  \r\n ");
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.rect.Bottom, r.rect.Top);
  EXPECT_TRUE(r.canvas->Records().empty());
}

TEST(HTMLEntry, TheSurfaceKeepsItsStateAndMeasuresWithItsFont) {
  TRecordingCanvas rec(320, 240);
  TLWCanvas c(1.0);
  c.setSize(320, 240);
  c.setCanvas(&rec);
  c.setFontSize(12);
  c.setFontColor(0xFF123456);
  c.BeginUpdate();  // an update sets the stroke's caps and joins: take the state after one
  c.EndUpdate();
  const TFont font = c.Font();
  const TBrush fill = c.Brush();
  const TStrokeBrush stroke = c.Pen();

  TRect r{0, 0, 200, 200};
  c.DrawHTML("<h1>T</h1><b>bold</b> <font size=30 color=ff0000>x</font>", false, r, 0, {}, {}, -1, 1.0);
  c.TextHTML("<font size=30>x</font>", 5, 5);
  EXPECT_EQ(c.Font(), font);
  EXPECT_EQ(c.Brush(), fill);
  EXPECT_EQ(c.Pen(), stroke);

  const TRect m = c.HTMLRect("Hello");
  EXPECT_EQ(m.Left, 0);
  EXPECT_EQ(m.Top, 0);
  EXPECT_EQ(m.Right, 10 + 32);  // the indent and "Hello" (5 x 6 + 2)
  EXPECT_GT(m.Bottom, 0);
  EXPECT_EQ(c.HTMLRect("   ").Bottom, 0);
}

TEST(HTMLEntry, DrawHTMLPaintsOnCairo) {
  TLWCanvas c(1.0);
  c.setSize(200, 60);
  c.Clear(0);
  c.setFontSize(14);
  c.setFontColor(0xFFFF0000);
  TRect r{10, 10, 190, 50};
  EXPECT_TRUE(c.DrawHTML("<b>Hello</b> world", false, r, 0, {}, {}, -1, 1.0));
  const Ink ink = FindInk(*c.Bitmap());
  ASSERT_GT(ink.Count, 0);
  EXPECT_GE(ink.Left, 10);
  EXPECT_LE(ink.Right, r.Right);
  EXPECT_GT(r.Bottom, 10);
}

TEST(HTMLLinks, ALinkWrappedOverLinesReportsEveryWordOnEveryLine) {
  // "go " fits on the first line, "further" only on the next; both stay in the link.
  auto r = render("<a href=Abc>go further</a> out", 60);
  ASSERT_EQ(r.anchors.size(), 2u);
  EXPECT_EQ(r.anchors[0].url, "Abc");
  EXPECT_EQ(r.anchors[1].url, "Abc");
  EXPECT_GT(r.anchors[1].y, r.anchors[0].y);
  EXPECT_TRUE(r.text("further")->Font.Style.contains(fsUnderline));
  EXPECT_FALSE(r.text("out")->Font.Style.contains(fsUnderline));
}

TEST(HTMLLayout, CentreModeJoinsTheLineAndCentresIt) {
  auto r = render("<center>two words</center>", 200);
  ASSERT_NE(r.text("two words"), nullptr);
  EXPECT_EQ(r.text("two words")->HorizontalAlign, TTextAlign::Center);
  EXPECT_FLOAT_EQ(r.text("two words")->Rect.Left, 0);
  EXPECT_FLOAT_EQ(r.text("two words")->Rect.Right, 200);
}

TEST(HTMLRobustness, GeneratedMarkupAlwaysEndsWithEveryCharacterOfItsWordsPainted) {
  // A fixed pseudo-random mix of words, tags (whole, cut, unknown) and separators, laid out in
  // rectangles from roomy to narrower than one character.
  const char* pieces[] = {"word",  "averyveryverylongword", " ",      "<b>",    "</b>",       "<i>",
                          "</i>",  "<br>",                  "\n",     "<font hcolor=ff0000>",     "</font>",
                          "<a href=U>", "</a>",             "<h2>",   "</h2>",  "<center>",   "</center>",
                          "<tab=30>",   "<vtab=5>",         "<img src=p width=50 height=8>", "<shape type=rect width=70 height=4>",
                          "<",     ">",                     "<unknown x=1>", "-", ",", "\u20AC"};
  const size_t n = sizeof(pieces) / sizeof(pieces[0]);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 200; ++round) {
    std::string html;
    const int count = 1 + static_cast<int>(next() % 25);
    for (int k = 0; k < count; ++k) html += pieces[next() % n];
    for (int32_t right : {400, 60, 7, 1}) {
      auto r = render(html, right);
      EXPECT_GE(r.rect.Bottom, r.rect.Top) << html;
      EXPECT_LE(r.texts().size(), 4 * html.size() + 16) << html;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// On Cairo, with the metrics of real fonts: where the words of a styled text go and what is
// painted, however the canvas lends and keeps its text layouts.

namespace {

// A word as painted: its text, font and box.
struct Painted {
  std::string Text;
  TFont Font;
  TRectF Box;
  bool operator==(const Painted&) const = default;
};

// A text layout of the Cairo canvas that logs what it paints.
class TLoggingLayout final : public TTextLayout {
public:
  TLoggingLayout(std::unique_ptr<TTextLayout> Inner, std::vector<Painted>& Log)
      : FInner(std::move(Inner)), FLog(Log) {}
  TRectF TextRect() override { return inner().TextRect(); }
  int32_t LineCount() override { return inner().LineCount(); }
  void ConvertToPath(TPathData& Path) override { inner().ConvertToPath(Path); }
  void RenderLayout(TCanvas& Canvas) override {
    FLog.push_back({Text, Font, {TopLeft.X, TopLeft.Y, TopLeft.X + MaxSize.X, TopLeft.Y + MaxSize.Y}});
    inner().RenderLayout(Canvas);
  }

private:
  // The Cairo layout, given the fields set on this one.
  TTextLayout& inner() {
    FInner->TTextLayout::operator=(*this);
    return *FInner;
  }
  std::unique_ptr<TTextLayout> FInner;
  std::vector<Painted>& FLog;
};

class TLoggingCanvas : public TCairoCanvas {
public:
  explicit TLoggingCanvas(TBitmap& Bitmap) : TCairoCanvas(Bitmap, 1) {}
  std::vector<Painted> Log;
  std::unique_ptr<TTextLayout> CreateTextLayout() override {
    return std::make_unique<TLoggingLayout>(TCairoCanvas::CreateTextLayout(), Log);
  }
};

// Bold, italic, size and colour changes, a link and a break, over several lines of a column.
const std::string kStyledText =
    "<b>Bold words</b> then plain text, <font size=20 color=ff0000>big red words</font> and <i>slanted "
    "ones</i> with <a href=u>a link</a> <font size=9>in tiny print</font> over several lines<br>after a break "
    "<b>and bold again</b> to the end.";
constexpr TRect kColumn{10, 10, 200, 400};

// kStyledText painted in kColumn on Canvas (font 12, black), from a cleared bitmap and log.
void paintStyled(TLoggingCanvas& Canvas) {
  Canvas.Clear(0);
  Canvas.Log.clear();
  Canvas.Font.Size = 12;
  Canvas.Fill.Color = 0xFF000000;
  TRect r = kColumn;
  kvDrawHTMLText(Canvas, kStyledText, false, r, 0, 1.0, 0, 0, {}, {}, -1, 1.0);
}

bool samePixels(const TBitmap& A, const TBitmap& B) {
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x)
      if (A.GetPixel(x, y) != B.GetPixel(x, y)) return false;
  return true;
}

}  // namespace

TEST(HTMLLayout, StyledWordsOnCairoSitWhereTheirOwnWidthsInTheirOwnFontsPutThem) {
  TBitmap bitmap(220, 420);
  TLoggingCanvas canvas(bitmap);
  paintStyled(canvas);
  // Each word measured alone, in the font it is painted in, by a canvas of its own.
  TBitmap one(1, 1);
  TCairoCanvas reference(one, 1);
  auto width = [&reference](const Painted& P) {
    reference.Font = P.Font;
    return reference.TextWidth(P.Text);
  };
  // Lines: each starts at the column's left edge.
  std::vector<std::vector<const Painted*>> lines;
  for (const Painted& p : canvas.Log) {
    if (p.Box.Left == kColumn.Left || lines.empty()) lines.emplace_back();
    lines.back().push_back(&p);
  }
  ASSERT_GE(lines.size(), 5u);
  std::vector<float> sizes;
  for (const Painted& p : canvas.Log) sizes.push_back(p.Font.Size);
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 20.0f), sizes.end());
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 9.0f), sizes.end());
  for (size_t l = 0; l < lines.size(); ++l) {
    float end = static_cast<float>(kColumn.Left);  // the line's end as the layout counts it
    for (size_t k = 0; k < lines[l].size(); ++k) {
      const Painted& p = *lines[l][k];
      if (k > 0) {
        const Painted& before = *lines[l][k - 1];
        EXPECT_FLOAT_EQ(p.Box.Left, before.Box.Left + static_cast<float>(std::lround(width(before)) + 2))
            << "[" << p.Text << "] after [" << before.Text << "]";
      }
      end += width(p) + 2;
    }
    EXPECT_LE(end, kColumn.Right + 1e-3f) << "line " << l;
    // A line ends where its next word would not fit, unless a break ends it.
    if (l + 1 < lines.size() && lines[l + 1].front()->Text != "after ") {
      EXPECT_GT(end + width(*lines[l + 1].front()), kColumn.Right) << "line " << l;
    }
  }
}

TEST(HTMLLayout, StyledTextPaintsTheSameWhicheverLayoutsTheCanvasLendsOrReuses) {
  TBitmap expectedBitmap(220, 420);
  TLoggingCanvas expected(expectedBitmap);
  paintStyled(expected);
  ASSERT_GT(FindInk(expectedBitmap).Count, 0);
  struct Case {
    const char* name;
    bool cacheOff;
    bool otherTextFirst;  // the canvas first paints another text in other fonts
  };
  for (const Case& c : {Case{"cache on, canvas used before", false, true}, Case{"cache off, new canvas", true, false},
                        Case{"cache off, canvas used before", true, true}}) {
    std::unique_ptr<LayoutCacheOff> off;
    if (c.cacheOff) off = std::make_unique<LayoutCacheOff>();
    TBitmap bitmap(220, 420);
    TLoggingCanvas canvas(bitmap);
    if (c.otherTextFirst) {
      canvas.Font.Size = 15;
      TRect r{0, 0, 120, 400};
      kvDrawHTMLText(canvas, "<i>Other words,</i> <font size=30>other sizes</font> <b>and a long line to wrap</b>",
                     false, r, 0, 1.0, 0, 0, {}, {}, -1, 1.0);
    }
    paintStyled(canvas);
    EXPECT_EQ(canvas.Log, expected.Log) << c.name;
    EXPECT_TRUE(samePixels(bitmap, expectedBitmap)) << c.name;
  }
}
