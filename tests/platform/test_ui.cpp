// The user-interface kernel: ownership and display trees, painting through the headless host,
// input routing, application events and timers on a hand-driven clock.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"

namespace orvane {
namespace {

using ui::TComponent;
using ui::TControl;
using ui::THeadlessHost;

class UITest : public ::testing::Test {
protected:
  void SetUp() override {
    Dispatcher().reset();
    SetClock(clock);
  }
  void TearDown() override {
    Dispatcher().reset();
    ResetClock();
  }
  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000);
};

// Records its life and input into a shared journal.
class Probe : public TControl {
public:
  Probe(TComponent* owner, std::string name, std::vector<std::string>& journal, uint32_t color = 0)
      : TControl(owner), journal_(journal), color_(color) {
    Name = std::move(name);
  }
  ~Probe() override { journal_.push_back("free " + Name); }

protected:
  void Paint(cairo_t* cr) override {
    journal_.push_back("paint " + Name);
    if (color_ == 0) return;
    cairo_set_source_rgb(cr, ((color_ >> 16) & 0xFF) / 255.0, ((color_ >> 8) & 0xFF) / 255.0, (color_ & 0xFF) / 255.0);
    cairo_paint(cr);
  }
  void MouseDown(ui::TMouseButton, ui::TShiftState s, float x, float y) override {
    journal_.push_back(Name + " down " + Coords(x, y) + ((s & ui::ssDouble) ? " double" : ""));
  }
  void MouseMove(ui::TShiftState, float x, float y) override { journal_.push_back(Name + " move " + Coords(x, y)); }
  void MouseUp(ui::TMouseButton, ui::TShiftState, float x, float y) override {
    journal_.push_back(Name + " up " + Coords(x, y));
  }
  void MouseWheel(ui::TShiftState, int32_t delta, bool& handled) override {
    journal_.push_back(Name + " wheel " + std::to_string(delta));
    handled = Tag != 0;
  }
  void DblClick() override { journal_.push_back(Name + " dblclick"); }
  void DoMouseEnter() override { journal_.push_back(Name + " enter"); }
  void DoMouseLeave() override { journal_.push_back(Name + " leave"); }

private:
  static std::string Coords(float x, float y) {
    return std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y));
  }
  std::vector<std::string>& journal_;
  uint32_t color_;
};

uint32_t Pixel(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0x00FFFFFF;
}

TEST_F(UITest, OwnersFreeWhatTheyOwnLastFirstAndParentsOnlyDisplay) {
  std::vector<std::string> journal;
  {
    THeadlessHost host(100, 100);
    auto* owner = new Probe(nullptr, "owner", journal);
    auto* a = new Probe(owner, "a", journal);
    auto* b = new Probe(owner, "b", journal);
    auto* c = new Probe(owner, "c", journal);
    // b is displayed by a host's form, a by b: display does not change ownership.
    b->setParent(host.Form());
    a->setParent(b);
    EXPECT_EQ(a->Host(), &host);
    EXPECT_EQ(owner->ComponentCount(), 3);

    delete c;  // a component freed on its own leaves its owner's list
    EXPECT_EQ(owner->ComponentCount(), 2);

    delete b;  // a parent freed before its child: the child is left without a parent
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(host.Form()->ChildrenCount(), 0);
    EXPECT_EQ(owner->ComponentCount(), 1);

    delete owner;
  }
  EXPECT_EQ(journal, (std::vector<std::string>{"free c", "free b", "free owner", "free a"}));
}

TEST_F(UITest, ParentingRefusesLoopsAndChildrenFollowZOrder) {
  std::vector<std::string> journal;
  THeadlessHost host(100, 100);
  Probe a(nullptr, "a", journal), b(nullptr, "b", journal);
  a.setParent(host.Form());
  b.setParent(&a);
  EXPECT_THROW(a.setParent(&b), EArgumentException);
  EXPECT_THROW(a.setParent(&a), EArgumentException);
  EXPECT_EQ(b.Parent(), &a);

  Probe c(nullptr, "c", journal);
  c.setParent(&a);
  b.BringToFront();
  EXPECT_EQ(a.Children(0), &c);
  EXPECT_EQ(a.Children(1), &b);
  EXPECT_EQ(a.Children(2), nullptr);
}

TEST_F(UITest, RepaintPaintsTheWholeTreeAtOnceAndInvalidateOnlyMarks) {
  std::vector<std::string> journal;
  THeadlessHost host(40, 40);
  Probe back(nullptr, "back", journal, 0xFF0000);
  Probe front(nullptr, "front", journal, 0x0000FF);
  Probe hidden(nullptr, "hidden", journal, 0x00FF00);
  back.setParent(host.Form());
  back.SetBounds(0, 0, 30, 30);
  front.setParent(&back);
  front.SetBounds(20, 20, 30, 30);  // reaches beyond its parent: clipped there
  hidden.setParent(host.Form());
  hidden.SetBounds(0, 0, 40, 40);
  hidden.setVisible(false);

  host.setInvalidated(false);
  front.Invalidate();
  EXPECT_TRUE(host.Invalidated());
  EXPECT_EQ(host.PaintCount(), 0u);
  EXPECT_TRUE(journal.empty());

  front.Repaint();
  EXPECT_EQ(host.PaintCount(), 1u);
  EXPECT_FALSE(host.Invalidated());
  EXPECT_EQ(journal, (std::vector<std::string>{"paint back", "paint front"}));

  struct Case {
    int x, y;
    uint32_t rgb;
  };
  for (const Case& c : {Case{5, 5, 0xFF0000}, Case{25, 25, 0x0000FF}, Case{35, 35, 0x000000}, Case{35, 5, 0x000000}})
    EXPECT_EQ(Pixel(host.Surface(), c.x, c.y), c.rgb) << c.x << "," << c.y;

  hidden.Repaint();  // an invisible control paints nothing
  EXPECT_EQ(host.PaintCount(), 1u);
  Probe orphan(nullptr, "orphan", journal);
  orphan.Repaint();  // outside a host's tree: nothing
  EXPECT_EQ(host.PaintCount(), 1u);
}

TEST_F(UITest, InputReachesTheTopmostControlInItsOwnCoordinates) {
  std::vector<std::string> journal;
  THeadlessHost host(100, 100);
  Probe panel(nullptr, "panel", journal), button(nullptr, "button", journal), glass(nullptr, "glass", journal);
  panel.setParent(host.Form());
  panel.SetBounds(10, 10, 80, 80);
  button.setParent(&panel);
  button.SetBounds(10, 10, 20, 20);
  glass.setParent(&panel);  // on top of the button, but lets input through
  glass.SetBounds(0, 0, 80, 80);
  glass.HitTest = false;
  panel.Tag = 1;  // the panel handles the wheel, the button does not

  host.InjectMouseMove(25, 25);         // onto the button (panel coords 15,15; button 5,5)
  host.InjectMouseDown(ui::mbLeft, 25, 25);
  host.InjectMouseMove(60, 60);         // captured by the button while the button is down
  host.InjectMouseUp(ui::mbLeft, 60, 60);
  host.InjectMouseMove(60, 60);         // released: enters the panel
  EXPECT_TRUE(host.InjectMouseWheel(25, 25, -120));  // button first, then its parent handles it
  EXPECT_FALSE(host.InjectMouseWheel(5, 5, 120));    // over the form only: nobody handles it

  EXPECT_EQ(journal, (std::vector<std::string>{
                         "button enter", "button move 5,5", "button move 5,5", "button down 5,5",
                         "button move 40,40", "button up 40,40", "button leave", "panel enter",
                         "panel move 50,50", "button wheel -120", "panel wheel -120"}));
}

// A layout over a control takes no input itself: a point that misses its children reaches the
// control below it, one over a child reaches the child.
TEST_F(UITest, ALayoutTakesInputOnlyThroughItsChildren) {
  std::vector<std::string> journal;
  THeadlessHost host(100, 100);
  Probe below(nullptr, "below", journal);
  below.setParent(host.Form());
  below.SetBounds(0, 0, 100, 100);
  ui::TLayout layout(nullptr);
  layout.setParent(host.Form());
  layout.SetBounds(0, 0, 100, 100);
  Probe child(nullptr, "child", journal);
  child.setParent(&layout);
  child.SetBounds(70, 10, 20, 20);
  int resized = 0;
  layout.OnResize = [&] { ++resized; };

  host.InjectMouseDown(ui::mbLeft, 30, 30);
  host.InjectMouseUp(ui::mbLeft, 30, 30);
  host.InjectMouseDown(ui::mbLeft, 75, 15);
  host.InjectMouseUp(ui::mbLeft, 75, 15);
  EXPECT_EQ(journal, (std::vector<std::string>{"below enter", "below move 30,30", "below down 30,30", "below up 30,30",
                                               "below leave", "child enter", "child move 5,5", "child down 5,5",
                                               "child up 5,5"}));
  layout.SetBounds(0, 0, 100, 100);  // the same size: no resize
  layout.SetBounds(0, 0, 90, 100);
  EXPECT_EQ(resized, 1);
}

// Opacity applies to a control and its children at once; a plain rectangle fills its bounds.
TEST_F(UITest, OpacityFadesAControlWithItsChildren) {
  THeadlessHost host(40, 20);
  ui::TRectangle white(nullptr), red(nullptr), half(nullptr), blue(nullptr);
  white.setParent(host.Form());
  white.SetBounds(0, 0, 40, 20);
  white.setFill(0xFFFFFFFF);
  red.setParent(host.Form());
  red.SetBounds(0, 0, 20, 20);
  red.setFill(0xFFFF0000);
  half.setParent(host.Form());
  half.SetBounds(20, 0, 20, 20);
  half.setFill(0xFF000000);
  half.setOpacity(0.5f);
  blue.setParent(&half);
  blue.SetBounds(10, 0, 10, 20);
  blue.setFill(0xFF0000FF);
  half.setOpacity(7);  // brought into 0..1
  EXPECT_EQ(half.Opacity(), 1.0f);
  half.setOpacity(0.5f);
  host.PaintNow();
  EXPECT_EQ(Pixel(host.Surface(), 5, 5), 0xFF0000u);
  const uint32_t grey = Pixel(host.Surface(), 25, 5), bluish = Pixel(host.Surface(), 35, 5);
  EXPECT_NEAR(static_cast<int>(grey & 0xFF), 0x80, 2);  // black at half over white
  EXPECT_NEAR(static_cast<int>(bluish & 0xFF), 0xFF, 1);
  EXPECT_NEAR(static_cast<int>((bluish >> 16) & 0xFF), 0x80, 2);  // blue at half over white
}

// Those who keep a component they do not own learn when it is freed, in the order they asked;
// a handler removed before that is not called.
TEST_F(UITest, AFreedComponentTellsThoseWhoAskedAndNamesItsClass) {
  std::vector<std::string> journal;
  auto* shape = new ui::TRectangle(nullptr);
  EXPECT_EQ(shape->ClassName(), "TRectangle");
  EXPECT_EQ(ui::TLayout(nullptr).ClassName(), "TLayout");
  shape->AddFreeNotification([&](TComponent* c) { journal.push_back(c == shape ? "first" : "other"); });
  const int32_t dropped = shape->AddFreeNotification([&](TComponent*) { journal.push_back("dropped"); });
  shape->AddFreeNotification([&](TComponent*) { journal.push_back("second"); });
  shape->RemoveFreeNotification(dropped);
  delete shape;
  EXPECT_EQ(journal, (std::vector<std::string>{"first", "second"}));
}

TEST_F(UITest, DoubleClickComesAsDownUpDownDblClickUp) {
  std::vector<std::string> journal;
  THeadlessHost host(50, 50);
  Probe p(nullptr, "p", journal);
  p.setParent(host.Form());
  p.SetBounds(0, 0, 50, 50);
  host.InjectDblClick(ui::mbLeft, 10, 10);
  std::vector<std::string> clicks;
  for (const std::string& line : journal)
    if (line.find("move") == std::string::npos && line.find("enter") == std::string::npos) clicks.push_back(line);
  EXPECT_EQ(clicks, (std::vector<std::string>{"p down 10,10", "p up 10,10", "p down 10,10 double", "p dblclick",
                                              "p up 10,10"}));
}

TEST_F(UITest, HostOffersMetricsAndApplicationEvents) {
  THeadlessHost host(10, 10, 2.0f, 144.0f, 8192);
  EXPECT_FLOAT_EQ(host.ScreenScale(), 2.0f);
  EXPECT_FLOAT_EQ(host.PixelsPerInch(), 144.0f);
  EXPECT_EQ(host.MaxBitmapSide(), 8192);

  std::vector<ui::TApplicationEvent> seen;
  int32_t self = 0;
  // A handler that unregisters itself while events are delivered.
  self = host.AddAppEventHandler([&](ui::TApplicationEvent e, void*) {
    seen.push_back(e);
    host.RemoveAppEventHandler(self);
    return true;
  });
  const int32_t other = host.AddAppEventHandler([&](ui::TApplicationEvent e, void*) {
    seen.push_back(e);
    return true;
  });
  host.ReportAppEvent(ui::aeEnteredBackground);
  host.ReportAppEvent(ui::aeBecameActive);
  host.RemoveAppEventHandler(other);
  host.ReportAppEvent(ui::aeLowMemory);
  EXPECT_EQ(seen, (std::vector<ui::TApplicationEvent>{ui::aeEnteredBackground, ui::aeEnteredBackground,
                                                      ui::aeBecameActive}));
  EXPECT_EQ(host.AppEventHandlerCount(), 0);
}

TEST_F(UITest, TimersFollowTheClockPauseAndSurviveAThrowingHandler) {
  THeadlessHost host(10, 10);
  std::vector<std::string> errors;
  host.OnException = [&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      errors.push_back(x.what());
    }
  };
  int fired = 0;
  ui::TUITimer timer(16, [&] {
    ++fired;
    if (fired == 2) throw std::runtime_error("tick failed");
  });

  // (advance ms, pause before the advance, expected firings after the pump)
  struct Step {
    int64_t advance;
    int pause;  // -1 leave, 0 resume, 1 pause
    int fired;
  };
  const Step steps[] = {
      {15, -1, 0}, {1, -1, 1},   // due after a full interval
      {16, -1, 2},               // throws: reported, the timer goes on
      {16, -1, 3}, {16, 1, 3},   // paused: nothing
      {40, -1, 3},
      {15, 0, 3}, {1, -1, 4},    // resumed: a full interval from the resume
  };
  for (const Step& s : steps) {
    if (s.pause >= 0) timer.setPaused(s.pause == 1);
    clock->AdvanceMs(s.advance);
    host.Pump();
    EXPECT_EQ(fired, s.fired) << "after +" << s.advance;
  }
  EXPECT_EQ(errors, std::vector<std::string>{"tick failed"});
  EXPECT_EQ(host.ExceptionCount(), 1u);

  timer.setInterval(100);
  clock->AdvanceMs(16);  // the period already running keeps its due time
  host.Pump();
  clock->AdvanceMs(99);
  host.Pump();
  EXPECT_EQ(fired, 5);
  clock->AdvanceMs(1);
  host.Pump();
  EXPECT_EQ(fired, 6);

  timer.setOnTimer({});
  clock->AdvanceMs(100);
  host.Pump();
  EXPECT_EQ(fired, 6);
}

}  // namespace
}  // namespace orvane
