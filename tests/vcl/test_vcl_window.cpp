// The map's window plumbing in the VCL build: the hook on the containing form's window procedure
// and the wheel routing it does over several maps and tab pages, the destroy message, the
// control's own size, erase, dialog-code and position messages, the mouse-leave timer, the WMS
// legends in the eight positions, rounded window corners and the drawing back-end switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/control_fixture.h"
#include "control/ulwOrvaneControl.h"
#include "furniture/ulwGraticule.h"
#include "platform/lwBitmap.h"
#include "platform/ui/lwUI.h"
#include "platform/ui/lwUI_messages.h"
#include "rendering/ulwGraphics.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"
#include "vcl/ulwVCLGraphics.h"

namespace orvane::test {
namespace {

using ui::TMessage;

class WindowVCLTest : public ControlTest {
protected:
  // What reaches the form's own procedure, below every map's hook.
  void RecordFormMessages() {
    ui::TWindow* form = ui::WindowOf(host->Form());
    form->Hook(ui::TWndMethod{[this, form](TMessage& m) {
                 formMessages.push_back(m);
                 form->DefaultHandler(m);
               },
               &formMessages},
               &formOld);
  }
  TestMap* MapOn(ui::TControl* Parent, float X, float Y, float W, float H) {
    auto* map = new TestMap(host->Form());
    map->setParent(Parent);
    map->SetBounds(X, Y, W, H);
    map->Loaded();
    map->setTileServer(tsNone);
    map->setZoomEffect(false);
    map->SetZoom(10);
    return map;
  }
  std::vector<TMessage> formMessages;
  ui::TWndMethod formOld;
};

// Two maps side by side on the form, two more on the two pages of a page control.
TEST_F(WindowVCLTest, TheWheelZoomsTheMapUnderTheCursorByThePartsRules) {
  RecordFormMessages();
  ui::TPageControl pages(host->Form());
  pages.setParent(host->Form());
  pages.SetBounds(200, 0, 200, 300);
  ui::TTabSheet first(host->Form()), second(host->Form());
  first.setParent(&pages);
  second.setParent(&pages);
  TestMap* left = MapOn(host->Form(), 0, 0, 100, 300);
  TestMap* middle = MapOn(host->Form(), 100, 0, 100, 300);
  TestMap* onFirst = MapOn(&first, 0, 0, 200, 150);
  TestMap* onSecond = MapOn(&second, 0, 150, 200, 150);
  for (TestMap* m : {left, middle, onFirst, onSecond}) EXPECT_EQ(m->ParentForm(), host->Form());

  struct Case {
    const char* name;
    float x, y;
    ui::TShiftState shift;
    int32_t delta;
    TestMap* atMax;      // put at its maximum zoom first
    bool animating;      // the map under the cursor runs a zoom animation
    TestMap* zoomed;     // the map whose zoom changes by one level (nil: none)
    TestMap* scaled;     // the map whose fractional factor changes (nil: none)
    int32_t step;        // the change (levels, or factor steps)
    bool reachesForm;    // the form's own procedure gets the message
  };
  const std::vector<Case> cases = {
      {"left map, in", 50, 100, 0, 120, nullptr, false, left, nullptr, 1, false},
      {"second map, out", 150, 100, 0, -120, nullptr, false, middle, nullptr, -1, false},
      {"map on the current page", 300, 70, 0, 120, nullptr, false, onFirst, nullptr, 1, false},
      {"left button: fractional", 150, 100, ui::ssLeft, 120, nullptr, false, nullptr, middle, 1, false},
      {"left button, zoom out", 150, 100, ui::ssLeft, -120, nullptr, false, nullptr, middle, -1, false},
      {"right button: whole levels", 150, 100, ui::ssRight, 120, nullptr, false, middle, nullptr, 1, false},
      {"left and shift: whole levels", 150, 100, ui::ssLeft | ui::ssShift, 120, nullptr, false, middle, nullptr, 1, false},
      {"at max zoom, no button", 50, 100, 0, 120, left, false, nullptr, left, 1, false},
      {"map on the page not shown", 300, 220, 0, 120, nullptr, false, nullptr, nullptr, 0, true},
      {"outside every map", 300, 70, 0, 120, nullptr, false, nullptr, nullptr, 0, true},
      {"during a zoom animation", 50, 100, 0, 120, nullptr, true, nullptr, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TestMap*> maps{left, middle, onFirst, onSecond};
    for (TestMap* m : maps) {
      m->SetZoom(10);
      m->setZoomScaleFactor(m == c.scaled ? 50 : 0);  // a fractional step stays within the level
    }
    if (c.atMax != nullptr) c.atMax->SetZoom(c.atMax->MaxZoom());
    if (std::string(c.name) == "outside every map") pages.setActivePage(&second);
    host->InjectMouseMove(c.x, c.y);
    TestMap* under = nullptr;
    for (TestMap* m : maps)
      if (m == TOrvaneControl::LastMouseMoveMap()) under = m;
    if (c.animating) {
      ASSERT_NE(under, nullptr);
      under->StartZoomAnimation(static_cast<uint8_t>(under->Zoom() + 1), under->latitude(), under->longitude());
      ASSERT_EQ(under->MapAnimation(), maZoom);
    }
    std::vector<int32_t> zooms, factors;
    for (TestMap* m : maps) {
      zooms.push_back(m->Zoom());
      factors.push_back(m->ZoomScaleFactor());
    }
    formMessages.clear();
    host->InjectMouseWheel(c.x, c.y, c.delta, c.shift);
    for (size_t i = 0; i < maps.size(); ++i) {
      const int32_t dz = maps[i] == c.zoomed ? c.step : 0;
      const int32_t df = maps[i] == c.scaled ? c.step * maps[i]->WheelZoomScaleFactorIncrement() : 0;
      EXPECT_EQ(maps[i]->Zoom(), zooms[i] + dz) << "map " << i;
      EXPECT_EQ(maps[i]->ZoomScaleFactor(), factors[i] + df) << "map " << i;
    }
    ASSERT_EQ(formMessages.size(), c.reachesForm ? 1u : 0u);
    if (c.reachesForm) {
      // Passed on unchanged.
      const TMessage sent = ui::MakeMouseWheelMessage(c.shift, c.delta, static_cast<int32_t>(c.x), static_cast<int32_t>(c.y));
      EXPECT_EQ(formMessages[0].Msg, ui::WM_MOUSEWHEEL);
      EXPECT_EQ(formMessages[0].WParam, sent.WParam);
      EXPECT_EQ(formMessages[0].LParam, sent.LParam);
    }
    if (c.animating) under->StopMove();
    pages.setActivePage(&first);
  }
}

TEST_F(WindowVCLTest, TheFormsOtherMessagesPassEvenDuringAnimationAndDestroyIsPassedOnAfterUnhooking) {
  RecordFormMessages();
  TestMap* a = MapOn(host->Form(), 0, 0, 200, 300);
  TestMap* b = MapOn(host->Form(), 200, 0, 200, 300);
  a->StartZoomAnimation(static_cast<uint8_t>(a->Zoom() + 1), a->latitude(), a->longitude());
  ASSERT_EQ(a->MapAnimation(), maZoom);
  ui::SendMessage(host->Form(), ui::WM_USER + 5, 1, 2);
  ASSERT_EQ(formMessages.size(), 1u);
  EXPECT_EQ(formMessages[0].Msg, ui::WM_USER + 5);
  a->StopMove();

  int32_t loadedBefore = a->LoadedDone() && b->LoadedDone();
  EXPECT_EQ(loadedBefore, 1);
  ui::SendMessage(host->Form(), ui::WM_DESTROY);
  ASSERT_EQ(formMessages.size(), 2u);
  EXPECT_EQ(formMessages[1].Msg, ui::WM_DESTROY);
  for (TestMap* m : {a, b}) {
    EXPECT_EQ(m->ParentForm(), nullptr);
    EXPECT_FALSE(m->LoadedDone());
  }
  // Only the form's recorder is left on the form.
  EXPECT_EQ(ui::WindowOf(host->Form())->WindowProc().Data, &formMessages);
}

TEST_F(WindowVCLTest, ReparentingMovesTheHookAndFreeingTheMapLeavesTheFormWhole) {
  RecordFormMessages();
  auto* other = new ui::TCustomForm(host->Form());  // a second window
  other->SetBounds(0, 0, 400, 300);
  TestMap* a = MapOn(host->Form(), 0, 0, 200, 300);
  TestMap* b = MapOn(host->Form(), 200, 0, 200, 300);
  a->SetParent(other);
  EXPECT_EQ(a->ParentForm(), other);
  EXPECT_TRUE(ui::WindowOf(other)->Hooked(a));
  EXPECT_FALSE(ui::WindowOf(host->Form())->Hooked(a));
  // b's hook now passes straight to the recorder.
  delete b;
  EXPECT_EQ(ui::WindowOf(host->Form())->WindowProc().Data, &formMessages);
  ui::SendMessage(host->Form(), ui::WM_USER + 1);
  EXPECT_EQ(formMessages.size(), 1u);
  delete a;
  EXPECT_FALSE(ui::WindowOf(other)->WindowProc());
}

TEST_F(WindowVCLTest, SizeEraseDialogCodesAndPositionChanges) {
  RecordFormMessages();
  TestMap* map = MapOn(host->Form(), 0, 0, 300, 200);
  RecordingObserver observer;
  map->Attach(&observer);
  map->SetBounds(0, 0, 320, 240);
  Tick();
  // One resize, through the size message.
  EXPECT_EQ(std::count(observer.codes.begin(), observer.codes.end(), 3033u), 1);
  EXPECT_EQ(map->LWCanvas()->Bitmap()->Width(), 320);
  EXPECT_EQ(map->LWCanvas()->Bitmap()->Height(), 240);
  map->Detach(&observer);

  EXPECT_EQ(ui::SendMessage(map, ui::WM_ERASEBKGND), 1);
  TestMap designed(nullptr, true);
  EXPECT_EQ(ui::SendMessage(&designed, ui::WM_ERASEBKGND), 0);

  std::vector<uint32_t> keys;
  ui::TWndMethod mapOld;
  int keySpy = 0;
  ui::WindowOf(map)->Hook(ui::TWndMethod{[&](TMessage& m) {
                            if (m.Msg >= ui::WM_KEYDOWN && m.Msg <= ui::WM_CHAR) keys.push_back(m.Msg);
                            mapOld(m);
                          },
                          &keySpy},
                          &mapOld);
  EXPECT_EQ(ui::SendMessage(map, ui::WM_GETDLGCODE), 141);
  TMessage key{ui::WM_KEYDOWN, 37, 0, 0};
  EXPECT_EQ(ui::SendMessage(map, ui::WM_GETDLGCODE, 0, reinterpret_cast<intptr_t>(&key)), 145);
  TMessage other{ui::WM_TIMER, 0, 0, 0};
  EXPECT_EQ(ui::SendMessage(map, ui::WM_GETDLGCODE, 0, reinterpret_cast<intptr_t>(&other)), 141);
  EXPECT_EQ(keys, (std::vector<uint32_t>{ui::WM_KEYDOWN}));
  ui::WindowOf(map)->Unhook(&keySpy);

  // A hook laid over the map's: a position change puts the map's back on top only when asked to.
  std::vector<TMessage> top;
  ui::TWndMethod topOld;
  ui::WindowOf(host->Form())->Hook(ui::TWndMethod{[&](TMessage& m) {
                                     top.push_back(m);
                                     topOld(m);
                                   },
                                   &top},
                                   &topOld);
  map->setPosition(4, 4);
  EXPECT_EQ(ui::WindowOf(host->Form())->WindowProc().Data, &top);
  map->setUpdateParentFormWindowProc(true);
  map->setPosition(6, 6);
  EXPECT_EQ(ui::WindowOf(host->Form())->WindowProc().Data, map);
  ui::SendMessage(host->Form(), ui::WM_USER + 3);
  EXPECT_EQ(top.size(), 1u);
  EXPECT_EQ(formMessages.back().Msg, ui::WM_USER + 3);
  ui::WindowOf(host->Form())->Unhook(&top);
}

TEST_F(WindowVCLTest, TheMouseTimerRepaintsOnceWhenThePointerLeavesWithTheGraticuleShown) {
  TestMap* map = MapOn(host->Form(), 0, 0, 300, 300);
  ASSERT_NE(map->TimerMouse(), nullptr);
  EXPECT_EQ(map->TimerMouse()->Interval(), 100u);
  EXPECT_FALSE(map->TimerMouse()->Paused());
  map->Graticule()->setVisible(true);
  host->InjectMouseMove(150, 150);
  map->doTimerMouse();
  EXPECT_FALSE(map->MouseLeave());
  const int32_t before = map->RepaintRequests();
  host->InjectMouseMove(350, 150);  // the leave event itself asks for nothing
  EXPECT_EQ(map->RepaintRequests(), before);
  for (int i = 0; i < 3; ++i) map->doTimerMouse();
  EXPECT_EQ(map->RepaintRequests(), before + 1);
  EXPECT_TRUE(map->MouseLeave());
  // The timer runs it on the clock: back inside, then out again without a move the host saw.
  host->setCursorPos({100, 100});
  Tick(100);
  EXPECT_FALSE(map->MouseLeave());
  host->setCursorPos({-5, 100});
  Tick(100);
  EXPECT_TRUE(map->MouseLeave());
  // Without the graticule leaving asks for nothing.
  map->Graticule()->setVisible(false);
  host->setCursorPos({100, 100});
  map->doTimerMouse();
  const int32_t quiet = map->RepaintRequests();
  host->setCursorPos({-5, 100});
  map->doTimerMouse();
  EXPECT_EQ(map->RepaintRequests(), quiet);
}

bool IsRed(TAlphaColor c) { return c == 0xFFFF0000u; }

TEST_F(WindowVCLTest, WMSLegendsTakeTheirEightPlacesAndStackInTheCorners) {
  TestMap* map = MapOn(host->Form(), 0, 0, 400, 300);
  map->setShowCopyrightTile(false);
  auto red = std::make_unique<TBitmap>(20, 10);
  red->Clear(0xFFFF0000);
  TLWOverlayTileLayer* overlay = map->AddOverlayTileServerWMS("http://127.0.0.1:1/wms", "roads", 4326);
  ASSERT_NE(overlay, nullptr);
  overlay->setMinZoom(0);
  overlay->setMaxZoom(23);
  TTileServerInfo& info = *overlay->MapServer()->TileServerInfo();
  ASSERT_TRUE(info.IsWMS());
  const auto picture = [&] {
    map->Invalidate();
    host->PaintNow();
    return map->LWCanvas()->Bitmap();
  };
  picture();  // the first paint of a map sets it up
  struct Place {
    TLegendPosition position;
    int32_t x, y;
  };
  const std::vector<Place> places = {
      {lpTopLeft, 5, 7},         {lpTopRight, 375, 7},     {lpBottomLeft, 5, 283},   {lpBottomRight, 375, 283},
      {lpTopCenter, 190, 7},     {lpBottomCenter, 190, 283}, {lpLeftCenter, 5, 145}, {lpRightCenter, 375, 145},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(static_cast<int>(p.position));
    overlay->WMS_Legend(true, p.position, 100, 5, 7);
    info.setWMS_GraphicLegend(red.get());
    const TBitmap* bmp = picture();
    EXPECT_TRUE(IsRed(bmp->GetPixel(p.x, p.y)));
    EXPECT_TRUE(IsRed(bmp->GetPixel(p.x + 19, p.y + 9)));
    EXPECT_FALSE(IsRed(bmp->GetPixel(p.x - 1, p.y)));
    EXPECT_FALSE(IsRed(bmp->GetPixel(p.x + 20, p.y + 9)));
    EXPECT_FALSE(IsRed(bmp->GetPixel(p.x, p.y - 1)));
    EXPECT_FALSE(IsRed(bmp->GetPixel(p.x, p.y + 10)));
  }
  // A second legend in the bottom-right corner stacks above the first, the Y margin between.
  TLWOverlayTileLayer* second = map->AddOverlayTileServerWMS("http://127.0.0.1:1/wms", "rivers", 4326);
  second->setMinZoom(0);
  second->setMaxZoom(23);
  overlay->WMS_Legend(true, lpBottomRight, 100, 5, 7);
  second->WMS_Legend(true, lpBottomRight, 100, 5, 7);
  info.setWMS_GraphicLegend(red.get());
  second->MapServer()->TileServerInfo()->setWMS_GraphicLegend(red.get());
  const TBitmap* bmp = picture();
  for (int32_t y : {283, 292, 266, 275}) EXPECT_TRUE(IsRed(bmp->GetPixel(380, y))) << y;
  for (int32_t y : {276, 282, 265}) EXPECT_FALSE(IsRed(bmp->GetPixel(380, y))) << y;
  // A hidden overlay's legend goes; the other is back in the corner.
  second->setVisible(false);
  bmp = picture();
  EXPECT_FALSE(IsRed(bmp->GetPixel(380, 270)));
  EXPECT_TRUE(IsRed(bmp->GetPixel(380, 290)));
}

TEST_F(WindowVCLTest, RoundCornersAndTheDrawingBackEndSwitches) {
  ui::TRectangle panel(host->Form());
  panel.setParent(host->Form());
  panel.SetBounds(10, 10, 60, 40);
  panel.setFill(0xFF00FF00);
  host->PaintNow();
  EXPECT_FALSE(host->Invalidated());
  RoundCornerOf(panel, 16);
  EXPECT_TRUE(host->Invalidated());
  host->PaintNow();
  EXPECT_EQ(Pixel(10, 10), 0x00000000u);   // the corner is cut
  EXPECT_EQ(Pixel(69, 49), 0x00000000u);
  EXPECT_EQ(Pixel(40, 10), 0xFF00FF00u);   // the side is not
  EXPECT_EQ(Pixel(18, 18), 0xFF00FF00u);
  RoundCornerOf(panel, 0);
  host->PaintNow();
  EXPECT_EQ(Pixel(10, 10), 0xFF00FF00u);

  TestMap* map = MapOn(host->Form(), 0, 0, 400, 300);
  host->PaintNow();
  map->setUse2DCanvas(true);
  EXPECT_FALSE(map->Use2DCanvas());
  EXPECT_TRUE(host->Invalidated());
  EXPECT_FALSE(map->UseGDICanvasWhenMove());
  map->setUseGDICanvasWhenMove(true);
  EXPECT_TRUE(map->UseGDICanvasWhenMove());
}

}  // namespace
}  // namespace orvane::test
