// Window messages of the user-interface kernel: hooks on a window procedure and their removal in
// any order, the posted-message queue, the messages the kernel sends a windowed control (position,
// size, erase, parent), the wheel a host sends its form, forms and tab pages.
#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "platform/ui/lwUI_messages.h"

namespace orvane {
namespace {

using namespace ui;

class UIMessagesTest : public ::testing::Test {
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

// A hook that writes its name and passes the message to what it replaced.
struct Hooker {
  Hooker(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
  TWndMethod Method() {
    return TWndMethod{[this](TMessage& m) {
                        journal_.push_back(name_);
                        if (old) old(m);
                      },
                      this};
  }
  TWndMethod old;
  std::string name_;
  std::vector<std::string>& journal_;
};

TEST_F(UIMessagesTest, HooksChainAndLeaveInAnyOrderWithoutBreakingTheChain) {
  THeadlessHost host(100, 100);
  TWindow& w = *WindowOf(host.Form());
  std::vector<std::string> journal;
  Hooker a("a", journal), b("b", journal), c("c", journal);
  w.Hook(a.Method(), &a.old);
  w.Hook(b.Method(), &b.old);
  w.Hook(c.Method(), &c.old);
  const auto run = [&] {
    journal.clear();
    w.Perform(WM_USER + 1);
    return journal;
  };
  EXPECT_EQ(run(), (std::vector<std::string>{"c", "b", "a"}));
  // The middle one leaves: the one above it now passes to the one below.
  EXPECT_TRUE(w.Unhook(&b));
  EXPECT_FALSE(b.old);
  EXPECT_EQ(run(), (std::vector<std::string>{"c", "a"}));
  EXPECT_FALSE(w.Unhook(&b));
  // The top one leaves: its predecessor is in force again.
  EXPECT_TRUE(w.Unhook(&c));
  EXPECT_EQ(w.WindowProc().Data, &a);
  EXPECT_EQ(run(), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(w.Unhook(&a));
  EXPECT_FALSE(w.WindowProc());
  EXPECT_TRUE(run().empty());
}

TEST_F(UIMessagesTest, PostedMessagesArriveInOrderAtTheDispatchersNextTurn) {
  TControl c(nullptr);
  TWindow& w = *WindowOf(&c);
  std::vector<uint32_t> got;
  w.setWindowProc(TWndMethod{[&](TMessage& m) {
                               got.push_back(m.Msg);
                               // A message posted while handling one comes after the others.
                               if (m.Msg == WM_USER + 1) PostMessage(&c, WM_USER + 9);
                             },
                             nullptr});
  PostMessage(&c, WM_USER + 1);
  PostMessage(&c, WM_USER + 2, 7, 8);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(w.QueueCount(), 2u);
  Dispatcher().pump();
  EXPECT_EQ(got, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2, WM_USER + 9}));
  EXPECT_EQ(w.QueueCount(), 0u);
}

// Counts its resizes.
class Sized : public TControl {
public:
  using TControl::TControl;
  int resizes = 0;

protected:
  void Resize() override { ++resizes; }
};

TEST_F(UIMessagesTest, AWindowedControlHearsItsBoundsAsMessages) {
  THeadlessHost host(100, 100);
  Sized plain(host.Form()), windowed(host.Form());
  plain.setParent(host.Form());
  std::vector<uint32_t> got;
  TWindow& w = *WindowOf(&windowed);
  // A procedure that writes the message down and leaves it to the default handling.
  w.setWindowProc(TWndMethod{[&](TMessage& m) {
                               got.push_back(m.Msg);
                               w.DefaultHandler(m);
                             },
                             nullptr});
  windowed.setParent(host.Form());
  EXPECT_EQ(got, (std::vector<uint32_t>{CM_PARENTCHANGED}));
  got.clear();
  windowed.SetBounds(1, 2, 30, 40);
  plain.SetBounds(1, 2, 30, 40);
  EXPECT_EQ(got, (std::vector<uint32_t>{WM_WINDOWPOSCHANGING, WM_SIZE}));
  EXPECT_EQ(windowed.resizes, 1);  // through the size message's default handling
  EXPECT_EQ(plain.resizes, 1);
  got.clear();
  windowed.setPosition(5, 5);  // a move is no resize
  EXPECT_EQ(got, (std::vector<uint32_t>{WM_WINDOWPOSCHANGING}));
  // A procedure that keeps the size message to itself takes the resize away.
  w.setWindowProc(TWndMethod{[](TMessage&) {}, nullptr});
  windowed.SetBounds(5, 5, 50, 50);
  EXPECT_EQ(windowed.resizes, 1);
}

TEST_F(UIMessagesTest, EraseFillsTheWindowsColourUnlessItsProcedureAnswers) {
  THeadlessHost host(40, 20);
  TControl left(host.Form()), right(host.Form());
  left.setParent(host.Form());
  right.setParent(host.Form());
  left.SetBounds(0, 0, 20, 20);
  right.SetBounds(20, 0, 20, 20);
  WindowOf(&left)->Color = 0xFFFF0000;
  WindowOf(&right)->Color = 0xFFFF0000;
  WindowOf(&right)->setWindowProc(TWndMethod{[](TMessage& m) {
                                               if (m.Msg == WM_ERASEBKGND) m.Result = 1;
                                             },
                                             nullptr});
  host.PaintNow();
  const auto pixel = [&](int x, int y) {
    cairo_surface_flush(host.Surface());
    const auto* data = cairo_image_surface_get_data(host.Surface());
    return reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(host.Surface()))[x];
  };
  EXPECT_EQ(pixel(10, 10), 0xFFFF0000u);
  EXPECT_EQ(pixel(30, 10), 0x00000000u);
}

TEST_F(UIMessagesTest, ARoundRegionClipsTheControlsPainting) {
  THeadlessHost host(40, 40);
  TRectangle box(host.Form());
  box.setParent(host.Form());
  box.SetBounds(0, 0, 40, 40);
  box.setFill(0xFF0000FF);
  WindowOf(&box)->setRoundRegion(20);  // corners of radius 10
  host.PaintNow();
  cairo_surface_flush(host.Surface());
  const auto pixel = [&](int x, int y) {
    const auto* data = cairo_image_surface_get_data(host.Surface());
    return reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(host.Surface()))[x];
  };
  for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 39}, {39, 39}, {1, 2}}) EXPECT_EQ(pixel(x, y), 0u) << x << "," << y;
  for (auto [x, y] : {std::pair{20, 0}, {0, 20}, {39, 20}, {20, 39}, {5, 5}, {34, 34}})
    EXPECT_EQ(pixel(x, y), 0xFF0000FFu) << x << "," << y;
}

// Handles the wheel and writes down what it got.
class Wheeled : public TControl {
public:
  using TControl::TControl;
  std::vector<int32_t> deltas;

protected:
  void MouseWheel(TShiftState, int32_t WheelDelta, bool& Handled) override {
    deltas.push_back(WheelDelta);
    Handled = true;
  }
};

TEST_F(UIMessagesTest, TheHostSendsTheWheelToItsFormWhichRoutesItUnlessAHookKeepsIt) {
  // What the hook records outlives the host: the form's end still passes through the hook.
  std::vector<TMessage> seen;
  TWndMethod old;
  bool keep = false;
  int owner = 0;
  THeadlessHost host(100, 100);
  Wheeled target(host.Form());
  target.setParent(host.Form());
  target.SetBounds(10, 10, 50, 50);
  TWindow& form = *WindowOf(host.Form());
  form.Hook(TWndMethod{[&](TMessage& m) {
              seen.push_back(m);
              if (!keep && old) old(m);
              if (!keep && !old) form.DefaultHandler(m);
            },
            &owner},
            &old);
  EXPECT_TRUE(host.InjectMouseWheel(20, 30, -120, ssLeft | ssCtrl));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Msg, WM_MOUSEWHEEL);
  EXPECT_EQ(LoWord(seen[0].WParam), MK_LBUTTON | MK_CONTROL);
  EXPECT_EQ(HiWordSigned(seen[0].WParam), -120);
  EXPECT_EQ(seen[0].LParam, 20 | (30 << 16));
  EXPECT_EQ(host.CursorPos().X, 20);
  EXPECT_EQ(target.deltas, (std::vector<int32_t>{-120}));
  EXPECT_FALSE(host.InjectMouseWheel(80, 80, 120));  // nothing under the point handles it
  keep = true;
  EXPECT_FALSE(host.InjectMouseWheel(20, 30, 120));
  EXPECT_EQ(target.deltas.size(), 1u);
}

TEST_F(UIMessagesTest, FormsAreFoundThroughParentsOrTheTopOwnerAndAnnounceTheirEnd) {
  std::vector<std::string> journal;
  Hooker spy("destroy", journal);
  {
    THeadlessHost host(100, 100);
    auto* inner = new TCustomForm(host.Form());
    inner->setParent(host.Form());
    TControl* panel = new TControl(host.Form());
    panel->setParent(inner);
    TControl* leaf = new TControl(host.Form());
    leaf->setParent(panel);
    // The outermost form receives the window system's messages.
    EXPECT_EQ(GetParentForm(leaf), host.Form());
    EXPECT_EQ(GetParentForm(inner), host.Form());
    EXPECT_EQ(GetParentForm(host.Form()), nullptr);
    // Not in a tree of forms: the owner of the topmost parent, when it is a form.
    TControl* loose = new TControl(inner);
    TControl child(nullptr);
    child.setParent(loose);
    EXPECT_EQ(GetParentForm(&child), inner);
    TControl orphan(nullptr);
    EXPECT_EQ(GetParentForm(&orphan), nullptr);
    child.setParent(nullptr);
    WindowOf(host.Form())->Hook(TWndMethod{[&](TMessage& m) {
                                             if (m.Msg == WM_DESTROY) journal.push_back("destroy");
                                           },
                                           &spy},
                                &spy.old);
  }
  EXPECT_EQ(journal, (std::vector<std::string>{"destroy"}));
}

TEST_F(UIMessagesTest, APageControlShowsTheCurrentTabsPage) {
  THeadlessHost host(100, 100);
  TPageControl pages(host.Form());
  pages.setParent(host.Form());
  pages.SetBounds(0, 0, 100, 100);
  TTabSheet first(host.Form()), second(host.Form());
  first.setParent(&pages);
  second.setParent(&pages);
  EXPECT_EQ(pages.PageCount(), 2);
  EXPECT_EQ(pages.ActivePage(), &first);
  EXPECT_TRUE(first.Visible());
  EXPECT_FALSE(second.Visible());
  EXPECT_EQ(second.Width(), 100);
  pages.setActivePage(&second);
  EXPECT_EQ(pages.TabIndex(), 1);
  EXPECT_FALSE(first.Visible());
  EXPECT_EQ(ControlAtPoint(host.Form(), {50, 50}), &second);
  pages.setTabIndex(5);  // no such page: ignored
  EXPECT_EQ(pages.TabIndex(), 1);
  pages.setTabIndex(-1);
  EXPECT_EQ(pages.ActivePage(), nullptr);
  EXPECT_TRUE(first.Visible() && second.Visible());
  pages.SetBounds(0, 0, 60, 60);
  EXPECT_EQ(first.Width(), 60);
}

}  // namespace
}  // namespace orvane
