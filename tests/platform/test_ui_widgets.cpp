// The widget kit on a headless host: what each widget paints (pixel probes), the clicks and
// events of buttons and check boxes, text measurement and placement, fitted pictures, dashed
// lines along the bottom, and the stacking and scrolling of a scroll box.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/lwBitmap.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "platform/ui/lwUI_widgets.h"

namespace orvane {
namespace {

using namespace ui;

class WidgetTest : public ::testing::Test {
protected:
  void SetUp() override {
    Dispatcher().reset();
    SetClock(clock);
    host = std::make_unique<THeadlessHost>(200, 150);
    // A white page under every widget.
    page = new TRectangle(host->Form());
    page->setParent(host->Form());
    page->SetBounds(0, 0, 200, 150);
    page->setFill(0xFFFFFFFF);
  }
  void TearDown() override {
    host.reset();
    Dispatcher().reset();
    ResetClock();
    setPlatformStyles(true);
  }
  // A pixel of the host's surface, without alpha.
  uint32_t Px(int X, int Y) {
    if (host->Invalidated()) host->PaintNow();
    cairo_surface_t* s = host->Surface();
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    return *reinterpret_cast<const uint32_t*>(data + Y * cairo_image_surface_get_stride(s) + X * 4) & 0x00FFFFFF;
  }
  // How many pixels of the rectangle are not white.
  int Ink(int X0, int Y0, int X1, int Y1) {
    host->PaintNow();
    int n = 0;
    for (int y = Y0; y < Y1; ++y)
      for (int x = X0; x < X1; ++x) n += Px(x, y) != 0xFFFFFF;
    return n;
  }
  // The first and last columns with ink in the rectangle (-1, -1 when none).
  std::pair<int, int> InkColumns(int X0, int Y0, int X1, int Y1) {
    host->PaintNow();
    int first = -1, last = -1;
    for (int x = X0; x < X1; ++x)
      for (int y = Y0; y < Y1; ++y)
        if (Px(x, y) != 0xFFFFFF) {
          if (first < 0) first = x;
          last = x;
          break;
        }
    return {first, last};
  }
  template <class W>
  W* Make(float X, float Y, float Wd, float Ht) {
    auto* w = new W(page);
    w->setParent(page);
    w->SetBounds(X, Y, Wd, Ht);
    return w;
  }

  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000);
  std::unique_ptr<THeadlessHost> host;
  TRectangle* page = nullptr;
};

// Fill, a frame inside the bounds, rounded corners that leave the page showing, dashes that
// leave gaps in the frame, and a shadow that reaches beyond the bounds of a clipping rectangle.
TEST_F(WidgetTest, RoundRectFillsFramesRoundsAndCastsItsShadowOutside) {
  auto* r = Make<TRoundRect>(20, 20, 60, 40);
  r->setFill(0xFF00FF00);
  r->setStroke(0xFFFF0000);
  r->setStrokeThickness(2);
  EXPECT_EQ(Px(50, 40), 0x00FF00u);   // inside: the fill
  EXPECT_EQ(Px(20, 40), 0xFF0000u);   // the frame's first column lies inside the bounds
  EXPECT_EQ(Px(79, 40), 0xFF0000u);
  EXPECT_EQ(Px(19, 40), 0xFFFFFFu);   // and nothing outside
  EXPECT_EQ(Px(20, 20), 0xFF0000u);   // a square corner is framed

  r->setXRadius(10);
  r->setYRadius(10);
  EXPECT_EQ(Px(21, 21), 0xFFFFFFu);  // the page shows in the rounded corner
  EXPECT_EQ(Px(50, 20), 0xFF0000u);

  // A frame of alpha 0 is not drawn; dashes leave gaps.
  r->setStroke(0x00FF0000);
  EXPECT_EQ(Px(50, 20), 0x00FF00u);
  r->setStroke(0xFFFF0000);
  r->setStrokeDash(TLineDash::Dash);
  int gaps = 0;
  for (int x = 32; x < 68; ++x) gaps += Px(x, 20) != 0xFF0000;
  EXPECT_GT(gaps, 4);

  EXPECT_EQ(r->ShadowEffect(), nullptr);
  const uint32_t below = Px(60, 62);
  EXPECT_EQ(below, 0xFFFFFFu);
  r->ClipChildren = true;
  r->MakeShadowEffect();
  ASSERT_NE(r->ShadowEffect(), nullptr);
  EXPECT_NE(Px(60, 62), 0xFFFFFFu);  // under the lower edge, outside the bounds
  EXPECT_EQ(Px(50, 40), 0x00FF00u);  // the shadow is under the shape, not over it
  EXPECT_EQ(Px(10, 10), 0xFFFFFFu);  // cast towards the bottom right only
  // A translucent rectangle fades its shadow with it.
  const uint32_t opaqueShadow = Px(60, 62) & 0xFF;
  r->setOpacity(0.3f);
  EXPECT_GT(Px(60, 62) & 0xFF, opaqueShadow);
}

// A label sizes itself to its text when asked, grows with its font, and places its text as its
// alignment says; the measured height is the line's, more than the em.
TEST_F(WidgetTest, LabelMeasuresSizesAndAlignsItsText) {
  const TTextExtent small = MeasureText("Legend", TUIFont{"DejaVu Sans", 10, false});
  const TTextExtent large = MeasureText("Legend", TUIFont{"DejaVu Sans", 20, false});
  EXPECT_GT(small.Height, 10);
  EXPECT_GT(large.Height, small.Height * 1.7f);
  EXPECT_GT(large.Width, small.Width * 1.7f);
  EXPECT_GT(MeasureText("Legend", TUIFont{"DejaVu Sans", 10, true}).Width, small.Width);

  auto* l = Make<TLabel>(10, 10, 5, 5);
  l->setAutoSize(true);
  l->setText("Legend");
  l->setFont(TUIFont{"DejaVu Sans", 10, false});
  EXPECT_NEAR(l->Width(), small.Width, 1);
  EXPECT_NEAR(l->Height(), small.Height, 1);
  l->setText("Legend, longer");
  EXPECT_GT(l->Width(), small.Width + 10);

  l->setAutoSize(false);
  l->setText("ab");
  l->SetBounds(0, 60, 200, 30);
  struct Case {
    TTextAlign Align;
    int From, To;  // where the ink must begin and end
  };
  for (const Case& c : {Case{TTextAlign::Leading, 0, 30}, Case{TTextAlign::Center, 80, 120},
                        Case{TTextAlign::Trailing, 170, 200}}) {
    l->setHorzAlign(c.Align);
    const auto [first, last] = InkColumns(0, 60, 200, 90);
    EXPECT_GE(first, c.From) << static_cast<int>(c.Align);
    EXPECT_LE(last, c.To) << static_cast<int>(c.Align);
  }
  // An invisible colour draws nothing.
  l->setFontColor(0x00000000);
  EXPECT_EQ(Ink(0, 60, 200, 90), 0);
}

// A click is a left press and release over the widget: a release elsewhere, or with another
// button, is no click; the mouse events come with every press and release.
TEST_F(WidgetTest, ButtonClicksOnlyOnAPressAndReleaseOverIt) {
  auto* b = Make<TButton>(20, 20, 32, 32);
  std::vector<std::string> journal;
  b->OnMouseDown = [&](TControl*, TMouseButton, TShiftState, float, float) { journal.push_back("down"); };
  b->OnMouseUp = [&](TControl*, TMouseButton, TShiftState, float, float) { journal.push_back("up"); };
  b->OnClick = [&](TControl*) { journal.push_back("click"); };
  host->InjectMouseDown(mbLeft, 30, 30);
  EXPECT_TRUE(b->IsPressed());
  host->InjectMouseUp(mbLeft, 31, 31);
  EXPECT_FALSE(b->IsPressed());
  EXPECT_EQ(journal, (std::vector<std::string>{"down", "up", "click"}));
  journal.clear();
  host->InjectMouseDown(mbLeft, 30, 30);
  host->InjectMouseUp(mbLeft, 120, 120);  // released away from it
  host->InjectMouseDown(mbRight, 30, 30);
  host->InjectMouseUp(mbRight, 30, 30);
  EXPECT_EQ(journal, (std::vector<std::string>{"down", "up", "down", "up"}));
}

// A button with a look the kit knows shows it (a plus has a vertical stroke through the middle,
// a minus has none); with platform looks off, or an unknown look, it shows its text.
TEST_F(WidgetTest, ButtonShowsItsLookOrItsText) {
  auto* plus = Make<TButton>(10, 10, 32, 32);
  auto* minus = Make<TButton>(60, 10, 32, 32);
  plus->StyleLookup = "addtoolbuttonbordered";
  minus->StyleLookup = "deleteitembutton";
  plus->setText("X");
  const auto dark = [&](int x, int y) { return (Px(x, y) & 0xFF) < 0x90; };
  EXPECT_TRUE(plus->Styled());
  EXPECT_TRUE(dark(26, 26));   // the middle of both
  EXPECT_TRUE(dark(76, 26));
  EXPECT_TRUE(dark(26, 20));   // the plus's vertical arm
  EXPECT_FALSE(dark(76, 20));  // no arm on the minus

  setPlatformStyles(false);
  plus->Invalidate();
  EXPECT_FALSE(plus->Styled());
  EXPECT_FALSE(dark(26, 20));  // no plus drawn: the text "X" instead
  EXPECT_GT(Ink(14, 14, 38, 38), 0);
  minus->StyleLookup = "unknown";
  setPlatformStyles(true);
  EXPECT_FALSE(minus->Styled());
}

// A click changes the check box, then raises OnChange, then OnClick; setting the state raises
// OnChange only when it changes; the tick shows.
TEST_F(WidgetTest, CheckBoxTogglesBeforeItsEventsAndShowsItsTick) {
  auto* c = Make<TCheckBox>(10, 10, 24, 24);
  std::vector<std::string> journal;
  c->OnChange = [&](TControl* s) { journal.push_back(std::string("change ") + (static_cast<TCheckBox*>(s)->IsChecked() ? "on" : "off")); };
  c->OnClick = [&](TControl* s) { journal.push_back(std::string("click ") + (static_cast<TCheckBox*>(s)->IsChecked() ? "on" : "off")); };
  const int blank = Ink(12, 14, 27, 30);
  host->InjectMouseDown(mbLeft, 18, 20);
  host->InjectMouseUp(mbLeft, 18, 20);
  EXPECT_TRUE(c->IsChecked());
  EXPECT_GT(Ink(12, 14, 27, 30), blank + 10);
  c->setIsChecked(true);
  c->setIsChecked(false);
  EXPECT_EQ(journal, (std::vector<std::string>{"change on", "click on", "change off"}));
}

// A picture is fitted with its proportions kept and centred; an empty one paints nothing.
TEST_F(WidgetTest, ImageFitsItsPictureKeepingProportions) {
  TBitmap wide(40, 20);
  wide.Clear(0xFF0000FF);
  auto* i = Make<TImage>(10, 10, 20, 20);
  i->setBitmap(wide);
  float x, y, w, h;
  i->PictureRect(x, y, w, h);
  EXPECT_FLOAT_EQ(w, 20);
  EXPECT_FLOAT_EQ(h, 10);
  EXPECT_FLOAT_EQ(y, 5);
  EXPECT_EQ(Px(20, 20), 0x0000FFu);
  EXPECT_EQ(Px(20, 12), 0xFFFFFFu);  // above the fitted picture
  EXPECT_EQ(Px(20, 27), 0xFFFFFFu);  // below it
  // Larger than the picture: it grows to fit too.
  i->SetBounds(10, 40, 80, 80);
  i->PictureRect(x, y, w, h);
  EXPECT_FLOAT_EQ(w, 80);
  EXPECT_FLOAT_EQ(h, 40);
  i->Clear();
  EXPECT_EQ(Ink(10, 40, 90, 120), 0);
}

// A line runs along the bottom of its bounds, its thickness inside them; dashes leave gaps in
// the proportions of the thickness.
TEST_F(WidgetTest, LineRunsAlongTheBottomInItsDash) {
  auto* l = Make<TLine>(10, 10, 100, 20);
  l->setStroke(0xFFFF0000);
  l->setThickness(4);
  EXPECT_EQ(Px(50, 27), 0xFF0000u);
  EXPECT_EQ(Px(50, 29), 0xFF0000u);
  EXPECT_EQ(Px(50, 25), 0xFFFFFFu);
  EXPECT_EQ(Px(50, 30), 0xFFFFFFu);
  struct Case {
    TLineDash Dash;
    int MinGaps, MaxGaps;  // gap pixels along the 100 pixels
  };
  for (const Case& c : {Case{TLineDash::Solid, 0, 0}, Case{TLineDash::Dot, 40, 60}, Case{TLineDash::Dash, 18, 32},
                        Case{TLineDash::DashDot, 25, 40}}) {
    l->setDash(c.Dash);
    int gaps = 0;
    for (int x = 10; x < 110; ++x) gaps += Px(x, 28) != 0xFF0000;
    EXPECT_GE(gaps, c.MinGaps) << static_cast<int>(c.Dash);
    EXPECT_LE(gaps, c.MaxGaps) << static_cast<int>(c.Dash);
  }
}

// Rows of a scroll box stack from the top in the order of their positions, follow a change of
// height and close up when one goes; a content higher than the box scrolls under the wheel,
// within its ends, and shows a bar; one that fits does not scroll.
TEST_F(WidgetTest, ScrollBoxStacksItsRowsAndScrollsWhenTheyOverflow) {
  auto* box = Make<TScrollBox>(10, 10, 100, 100);
  std::vector<TRectangle*> rows;
  for (int i = 0; i < 3; ++i) {
    auto* r = new TRectangle(box);
    r->setParent(box->Content());
    r->SetBounds(0, 1000.0f - i, 10, 30);  // positions decreasing: they stack in that order
    rows.push_back(r);
  }
  box->Content()->Realign();
  EXPECT_EQ(rows[2]->Y(), 0);
  EXPECT_EQ(rows[1]->Y(), 30);
  EXPECT_EQ(rows[0]->Y(), 60);
  EXPECT_EQ(rows[0]->Width(), 100);  // as wide as the content
  EXPECT_FALSE(box->BarShown());
  EXPECT_FALSE(host->InjectMouseWheel(50, 50, -120));
  EXPECT_EQ(box->ViewportY(), 0);

  rows[1]->setHeight(80);
  box->Content()->Realign();
  EXPECT_EQ(rows[0]->Y(), 110);
  EXPECT_TRUE(box->BarShown());
  EXPECT_EQ(rows[0]->Width(), 100 - TScrollBox::kBarWidth);
  EXPECT_TRUE(host->InjectMouseWheel(50, 50, -120));
  EXPECT_GT(box->ViewportY(), 0);
  for (int i = 0; i < 10; ++i) host->InjectMouseWheel(50, 50, -120);
  EXPECT_EQ(box->ViewportY(), 140 - 100);  // no further than the content's end
  // The content moved up: a point of the box shows a lower row.
  EXPECT_EQ(box->Content()->Y(), -40);

  delete rows[1];
  box->Content()->Realign();
  EXPECT_EQ(rows[0]->Y(), 30);
  EXPECT_FALSE(box->BarShown());
  EXPECT_EQ(box->ViewportY(), 0);
}

}  // namespace
}  // namespace orvane
