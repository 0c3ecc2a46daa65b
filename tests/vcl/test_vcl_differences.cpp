// What the VCL build does differently in the parts both builds share: the image pool decodes on
// its worker and has an error image; the map's plain colour defaults, its first size of 256 x 256
// and Loaded's re-parenting without application events; deferred messages carried as window
// messages of the map; the hidden maps of the screenshot pool, which hook the form and never
// take the wheel; the gestures; the base map's colour filter laid over the whole picture after the tiles; and
// the attribution drawn on the picture itself. The other build's behaviour in the same places is
// checked by the tiles and control tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/control_fixture.h"
#include "control/ulwOffScreenScreenShot.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_messages.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/lwImageCodecs.h"
#include "platform/ui/lwUI_messages.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane::test {
namespace {

// ---- The image pool ----------------------------------------------------------------------------
// Pictures from the image fixtures (written by scripts/make_image_fixtures.py: a baseline and a
// progressive JPEG, a palette PNG with transparency, an interlaced PNG, grey with alpha) and a
// PNG cut short (tests/data/tiles/truncated.png).
class VCLImagePoolTest : public ::testing::Test {
protected:
  void SetUp() override {
    pool = TThreadGraphicPool::GetThreadGraphicPool(&owner, [this](TObject*) { ++notified; });
    pool->setPause(false);
    for (const char* name : {"baseline.jpg", "progressive.jpg", "palette_trns.png", "interlaced.png", "grey_alpha.png"})
      Serve("/" + std::string(name), ReadDataFile(std::string("images/") + name));
    Serve("/truncated.png", ReadDataFile("tiles/truncated.png"));
    Serve("/page.png", "<html><body>Not here</body></html>");
    Serve("/tile.pbf", std::string("\x1a\x05hello", 7));
    Serve("/anim.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
  }
  void TearDown() override { TThreadGraphicPool::ReleaseThreadGraphicPool(&owner); }
  void Serve(const std::string& Path, std::string Body) {
    server.On(Path, [Body](const TRecordedRequest&, TTestResponse& r) { r.Body = Body; });
  }
  // Queues the keys and waits until the worker has settled them all and called the listeners.
  bool Settle(const std::vector<std::string>& Keys) {
    const int before = notified;
    for (const auto& k : Keys) pool->Add(k);
    return Dispatcher().pumpUntil([&] { return notified > before && pool->Count() == 0; }, 10000);
  }
  TestServer server;
  int owner = 0;
  int notified = 0;
  TThreadGraphicPool* pool = nullptr;
};

TEST_F(VCLImagePoolTest, TheWorkerDecodesPicturesAndHoldsThemBeforeTheyAreAskedFor) {
  const std::vector<std::string> names = {"baseline.jpg", "progressive.jpg", "palette_trns.png", "interlaced.png",
                                          "grey_alpha.png"};
  std::vector<std::string> keys;
  for (const auto& n : names) keys.push_back(server.Url("/" + n));
  ASSERT_TRUE(Settle(keys));
  // Held already, with no fetched bytes waiting to be decoded (the other build decodes in
  // getGraphic, so there a key is not valid before it is asked for).
  EXPECT_EQ(pool->GraphicCount(), 0);
  EXPECT_EQ(pool->HeldCount(), static_cast<int32_t>(keys.size()));
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(pool->isValid(keys[i]));
    const std::string bytes = ReadDataFile("images/" + names[i]);
    TBitmap expected;
    ASSERT_TRUE(DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), expected));
    const std::shared_ptr<TBitmap> held = pool->getGraphic(keys[i]);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->Width(), expected.Width());
    EXPECT_EQ(held->Height(), expected.Height());
    EXPECT_EQ(held->GetPixel(held->Width() / 2, held->Height() / 2),
              expected.GetPixel(expected.Width() / 2, expected.Height() / 2));
  }
  EXPECT_EQ(server.RequestCount(), keys.size());
}

TEST_F(VCLImagePoolTest, BytesThatAreNoPictureTakeTheErrorImageOrFailAndLeaveTheQueue) {
  struct Case {
    const char* path;
    const char* what;
  } cases[] = {
      {"/page.png", "an HTML page"},
      {"/tile.pbf", "a vector tile"},
      {"/anim.gif", "a GIF, which this build does not decode"},
      {"/truncated.png", "a PNG cut short"},
  };
  std::vector<std::string> keys;
  for (const Case& c : cases) keys.push_back(server.Url(c.path));
  // Without an error image (as the pool is made) the keys fail, and the listeners still run.
  EXPECT_EQ(pool->ErrorTile(), nullptr);
  ASSERT_TRUE(Settle(keys));
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_TRUE(pool->isFailed(keys[i]));
    EXPECT_EQ(pool->getError(keys[i]).rfind("not an image", 0), 0u) << pool->getError(keys[i]);
    EXPECT_EQ(pool->getGraphic(keys[i]), nullptr);
  }
  EXPECT_EQ(pool->Count(), 0);  // asking again queues nothing
  const size_t requests = server.RequestCount();

  // With an error image, the same downloads hold it.
  auto error = std::make_shared<TBitmap>(3, 3);
  error->Clear(0xFFFF00FFu);
  pool->setErrorTile(error);
  for (const auto& k : keys) pool->Remove(k);
  ASSERT_TRUE(Settle(keys));
  EXPECT_EQ(server.RequestCount(), requests + keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_FALSE(pool->isFailed(keys[i]));
    EXPECT_TRUE(pool->isValid(keys[i]));
    EXPECT_EQ(pool->getGraphic(keys[i]), error);
  }
  // A picture among them is still itself.
  const std::string good = server.Url("/interlaced.png");
  ASSERT_TRUE(Settle({good}));
  ASSERT_TRUE(pool->getGraphic(good));
  EXPECT_NE(pool->getGraphic(good), error);
  pool->setErrorTile(nullptr);
}

// ---- The map control ----------------------------------------------------------------------------
class VCLDifferencesTest : public ControlTest {
protected:
  TestMap* LoadedMapOnForm(float W, float H) {
    auto* map = new TestMap(host->Form());
    map->SetBounds(0, 0, W, H);
    map->Loaded();
    map->setTileServer(tsNone);
    map->setZoomEffect(false);
    return map;
  }
  // A full render of the map, shown on the host (the first paint of a map sets it up).
  TAlphaColor RenderedPixel(TOrvaneControl& Map, int32_t X, int32_t Y) {
    for (int i = 0; i < 2; ++i) {
      Map.Invalidate();
      host->PaintNow();
    }
    return Map.LWCanvas()->Bitmap()->GetPixel(X, Y);
  }
};

TEST_F(VCLDifferencesTest, PlainColourDefaultsAndAFirstSizeOf256) {
  auto* map = new TestMap(host->Form());
  // Sized by its first parenting, before any bounds are given.
  EXPECT_EQ(map->Width(), 256);
  EXPECT_EQ(map->Height(), 256);
  // The framework's colours: red in the low byte, no alpha.
  EXPECT_EQ(map->ReticleColor(), 0x000000u);
  EXPECT_EQ(map->CopyrightColor(), 0x808080u);
  EXPECT_EQ(map->EmptyTileColor(), GetHighlightColorBy(0x808080, 96));
  EXPECT_EQ(map->EmptyTileColor(), 0xE0E0E0u);
  map->SetBounds(0, 0, 400, 300);
  map->Loaded();
  map->setTileServer(tsNone);
  // Painted as the colours they name.
  EXPECT_EQ(RenderedPixel(*map, 20, 20), 0xFFE0E0E0u);
  map->setEmptyTileColor(0x0000FF);  // the framework's red
  EXPECT_EQ(RenderedPixel(*map, 20, 20), 0xFFFF0000u);
  map->setEmptyTileColor(0x804020);
  EXPECT_EQ(RenderedPixel(*map, 20, 20), 0xFF204080u);
}

TEST_F(VCLDifferencesTest, LoadedGivesTheParentBackAndRegistersNoApplicationEvents) {
  auto* map = new TestMap(host->Form());
  map->SetBounds(0, 0, 200, 200);
  // A sibling placed after the map, over it.
  auto* panel = new ui::TControl(host->Form());
  panel->setParent(host->Form());
  panel->SetBounds(100, 100, 200, 200);
  ASSERT_EQ(host->Form()->Children(host->Form()->ChildrenCount() - 1), panel);
  const int32_t handlers = host->AppEventHandlerCount();
  map->Loaded();
  // Taken off the form and given back: on top of its siblings, the form still hooked.
  EXPECT_EQ(map->Parent(), host->Form());
  EXPECT_EQ(host->Form()->Children(host->Form()->ChildrenCount() - 1), map);
  EXPECT_EQ(ui::ControlAtPoint(host->Form(), ui::TPointF{150, 150}), map);
  EXPECT_EQ(map->ParentForm(), host->Form());
  EXPECT_TRUE(ui::WindowOf(host->Form())->Hooked(map));
  EXPECT_EQ(map->Width(), 200);
  EXPECT_TRUE(map->LoadedDone());
  EXPECT_FALSE(map->UseExternControlEvents());
  EXPECT_EQ(host->AppEventHandlerCount(), handlers);
}

// ---- Deferred messages as window messages ------------------------------------------------------
TEST_F(VCLDifferencesTest, DeferredMessagesArePostedToTheMapsWindowAndCarriedOutThere) {
  TestMap* map = LoadedMapOnForm(400, 300);
  map->setCenter(0, 0);
  map->SetZoom(10);
  host->Pump();
  ui::TWindow* window = ui::WindowOf(map);
  map->AddMarker(10, 10, "g");
  map->AddMarker(20, 20, "g");
  std::vector<TObject*> fitted;
  map->OnMapFitBounds = [&](TObject* o) { fitted.push_back(o); };
  int bounds = 0;
  map->OnChangeMapBounds = [&](TObject*) { ++bounds; };

  // A group's fit: one window message 3029 carrying the group, nothing else queued.
  TLWShapes* group = map->getShapesGroup("g");
  const size_t queued = window->QueueCount();
  group->fitBounds();
  EXPECT_EQ(window->QueueCount(), queued + 1);
  host->Pump();
  EXPECT_EQ(window->QueueCount(), 0u);
  ASSERT_EQ(fitted.size(), 1u);
  EXPECT_EQ(fitted[0], group);
  EXPECT_LE(map->SouthWestLatitude(), 10);
  EXPECT_GE(map->NorthEastLatitude(), 20);

  // A line's fit: one window message 3029 carrying the line.
  fitted.clear();
  TLWShapeLine* line = group->Lines()->AddLine(std::vector<double>{-30, -40, -20, -35});
  line->fitBounds();
  EXPECT_EQ(window->QueueCount(), 1u);
  host->Pump();
  ASSERT_EQ(fitted.size(), 1u);
  EXPECT_EQ(fitted[0], line);
  EXPECT_LE(map->SouthWestLatitude(), -30);
  EXPECT_GE(map->NorthEastLatitude(), -20);

  // Two posts of a code are two messages: none is merged with a pending one.
  bounds = 0;
  map->DeferredQueue()->NotifyMessage(kDeferredBounds, nullptr, nullptr);
  map->DeferredQueue()->NotifyMessage(kDeferredBounds, nullptr, nullptr);
  EXPECT_EQ(window->QueueCount(), 2u);
  host->Pump();
  EXPECT_EQ(bounds, 2);

  // Posted and carried out while the map is inactive: a delayed centre is applied.
  map->setMapActive(false);
  ASSERT_FALSE(map->Active());
  map->DelayCenter(30, 40);
  EXPECT_EQ(window->QueueCount(), 1u);
  host->Pump();
  EXPECT_NEAR(map->latitude(), 30, 1e-6);
  EXPECT_NEAR(map->longitude(), 40, 1e-6);
  map->setMapActive(true);

  // A message naming a group freed before it arrives is dropped.
  fitted.clear();
  map->AddMarker(-10, -10, "gone");
  map->getShapesGroup("gone")->fitBounds();
  map->ShapesGroup()->RemoveShapes(map->getShapesGroup("gone"));
  host->Pump();
  EXPECT_TRUE(fitted.empty());

  // A worker's message reaches the window on the main thread.
  std::thread worker([&] { map->DeferredQueue()->NotifyMessage(kDeferredFitBounds, group, nullptr); });
  worker.join();
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return fitted.size() == 1; }, 5000));
  EXPECT_EQ(fitted[0], group);
  // The loop's ticks deliver nothing themselves: nothing stays recorded.
  Step(*map);
  EXPECT_EQ(map->DeferredQueue()->Count(), 0);
}

// ---- Gestures ------------------------------------------------------------------------------------
TEST_F(VCLDifferencesTest, GesturesAreZoomAndTwoFingerTapAndThereAreNoTouchHandlers) {
  TestMap* map = LoadedMapOnForm(400, 300);
  map->setCenter(0, 0);
  map->SetZoom(10);
  map->setEnableTouchRotation(true);
  map->setOverSizeForRotation(true);
  const auto gesture = [&](TGestureKind Kind, bool Begin, bool End, double Distance = 0, double Angle = 0) {
    TGestureEvent e;
    e.Kind = Kind;
    e.Begin = Begin;
    e.End = End;
    e.Location = ui::TPointF{200, 150};
    e.Distance = Distance;
    e.Angle = Angle;
    map->doMapGesture(e);
  };
  // No rotation gesture, and the double tap is not one of this build's gestures.
  gesture(gkRotate, true, false);
  gesture(gkRotate, false, false, 0, -0.5);
  gesture(gkRotate, false, true);
  EXPECT_EQ(map->RotationAngle(), 0);
  gesture(gkDoubleTap, false, false);
  Step(*map);
  EXPECT_EQ(map->Zoom(), 10);
  // The two-finger tap zooms in like the double tap.
  gesture(gkTwoFingerTap, false, false);
  Step(*map);
  EXPECT_EQ(map->Zoom(), 11);

  // A pinch zooms by itself (there are no touch lists here), and its end leaves a whole level.
  map->SetZoom(10);
  ASSERT_FALSE(map->TouchZoom_NoPan());
  gesture(gkZoom, true, false, 100);
  gesture(gkZoom, false, false, 400);
  EXPECT_EQ(map->Zoom(), 11);
  gesture(gkZoom, false, false, 430);
  EXPECT_NE(map->ScaleTileSize(), 256);
  gesture(gkZoom, false, true, 430);
  EXPECT_EQ(map->ZoomScaleFactor(), 0);
  EXPECT_EQ(map->ScaleTileSize(), 256);
  EXPECT_EQ(map->Zoom(), 11);

  // Touch lists change nothing.
  const std::vector<ui::TPointF> down{{150, 150}, {250, 150}}, spread{{100, 150}, {300, 150}};
  map->doOnTouch(down, taDown);
  map->doOnTouch(spread, taMove);
  EXPECT_EQ(map->ZoomScaleFactor(), 0);
  EXPECT_FALSE(map->TwoOrMoreFingers());
}

// ---- Hidden maps of the screenshot pool -------------------------------------------------------
TEST_F(VCLDifferencesTest, AHiddenMapHooksTheVisibleMapsFormAndNeverTakesTheWheel) {
  TestMap* map = LoadedMapOnForm(320, 240);
  map->setShowCopyrightTile(false);
  TOrvaneControl* hidden = nullptr;
  TLWOffScreenScreenShot& shots = *map->ScreenShots();
  shots.OnBeforeScreenShot = [&](TOrvaneControl* m) { hidden = m; };
  shots.ScreenShot(10.0, 20.0, 5, "one");
  ASSERT_NE(hidden, nullptr);
  // Under the visible map, with the form hooked as every map of this build hooks it.
  EXPECT_EQ(hidden->Parent(), map);
  EXPECT_EQ(hidden->ParentForm(), host->Form());
  EXPECT_FALSE(hidden->Visible());
  // Hidden, it never takes the wheel from the map the pointer is over.
  const int32_t zoom = map->Zoom(), hiddenZoom = hidden->Zoom();
  host->InjectMouseWheel(100, 100, 120);
  EXPECT_EQ(map->Zoom(), zoom + 1);
  EXPECT_EQ(hidden->Zoom(), hiddenZoom);
  shots.CancelAll();
}

// ---- The render ---------------------------------------------------------------------------------
TEST_F(VCLDifferencesTest, TheBaseColourFilterCoversThePictureAfterTheTilesAndBeforeTheShapes) {
  TestMap* map = LoadedMapOnForm(200, 150);
  map->setShowCopyrightTile(false);
  map->setEmptyTileColor(0x204080);  // red 0x80, green 0x40, blue 0x20
  // What the host draws in OnMapPaint, and the shapes, come after the filter.
  map->OnMapPaint = [](TObject*, TLWCanvas* Surface) {
    TBitmap red(10, 10);
    red.Clear(0xFFFF0000u);
    Surface->Draw(0, 0, red);
  };
  struct Case {
    TFilterColor kind;
    uint8_t light, dark;
    TAlphaColor expected;  // the picture at (100, 100)
  };
  // Grey 79 (0.299 x 128 + 0.587 x 64 + 0.114 x 32, rounded once), sepia from the matrix.
  const Case cases[] = {
      {fcNone, 40, 0, 0xFF804020u},   // no filter: no lightening either
      {fcGrey, 0, 0, 0xFF4F4F4Fu},    {fcInvert, 0, 0, 0xFF7FBFDFu},  {fcSepia, 0, 0, 0xFF6A5E49u},
      {fcGrey, 40, 0, 0xFF777777u},   // lightened: the dark value is below a non-zero light value
      {fcGrey, 40, 50, 0xFF1D1D1Du},  // else darkened by the dark value
      {fcCustom, 0, 16, 0xFF703010u}, // no colour change, darkened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    TLWFilterColor& filter = *map->ColorFilter();
    filter.setLightValue(c.light);
    filter.setDarkValue(c.dark);
    filter.setFilter(c.kind);
    EXPECT_EQ(RenderedPixel(*map, 100, 100), c.expected);
    EXPECT_EQ(map->LWCanvas()->Bitmap()->GetPixel(5, 5), 0xFFFF0000u);
  }
}

TEST_F(VCLDifferencesTest, TheAttributionIsDrawnOnThePictureInItsColour) {
  TestMap* map = LoadedMapOnForm(300, 200);
  map->setEmptyTileColor(0xFFFFFF);
  map->MapServer()->TileServerInfo()->CopyRight.set("(c) MMMMMMMM");
  map->setCopyrightColor(0x0000FF);  // the framework's red
  const auto redPixels = [&] {
    RenderedPixel(*map, 0, 0);
    const TBitmap& b = *map->LWCanvas()->Bitmap();
    int red = 0, elsewhere = 0;
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        const TAlphaColor p = b.GetPixel(x, y);
        const bool reddish = ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80;
        if (!reddish) continue;
        if (x > 150 && y > 170) ++red;
        else ++elsewhere;
      }
    EXPECT_EQ(elsewhere, 0);
    return red;
  };
  EXPECT_GT(redPixels(), 20);
  map->setShowCopyrightTile(false);
  EXPECT_EQ(redPixels(), 0);
}

}  // namespace
}  // namespace orvane::test
