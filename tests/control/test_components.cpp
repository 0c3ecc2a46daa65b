// Docked components and the overlay layout: where docked controls go, what the list operations
// do, input over the layout, the life of docked controls, tools and maps, and the layout's
// pictures (attribution, legend images at eight positions, callbacks) on real Cairo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/components_cases.h"
#include "control/ulwMapComponents.h"
#include "control/ulwOrvaneControl.h"
#include "furniture/ulwNativeScaleMap.h"
#include "control_fixture.h"
#include "platform/lwBitmap.h"
#include "rendering/lwCanvas.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"

namespace orvane::test {
namespace {

class ComponentsTest : public ControlTest {
protected:
  // A map filling a host of 400 x 300, completed (its layout placed), without tiles, on white.
  TestMap* NewPlacedMap() {
    TestMap* map = NewMap();
    map->Loaded();
    map->setTileServer(tsNone);
    map->setEmptyTileColor(0xFFFFFFFF);
    // The first paint of a map only shows its (empty) picture; the next one renders.
    host->PaintNow();
    host->PaintNow();
    return map;
  }
};

// A control that writes down the presses it gets.
class Button : public ui::TRectangle {
public:
  Button(std::vector<std::string>& Journal, std::string Name) : ui::TRectangle(nullptr), journal(Journal) {
    this->Name = std::move(Name);
  }
  std::vector<std::string>& journal;

protected:
  void MouseDown(ui::TMouseButton, ui::TShiftState, float X, float Y) override {
    journal.push_back(Name + " " + std::to_string(static_cast<int>(X)) + "," + std::to_string(static_cast<int>(Y)));
  }
};

// A docked tool that counts the changes of its entry.
class CountingTool : public TLWCustomTool {
public:
  using TLWCustomTool::TLWCustomTool;
  void doChange() override { ++changes; }
  int changes = 0;
};

TEST_F(ComponentsTest, DockedControlsGoWhereTheirAlignmentSays) {
  TestMap* map = NewPlacedMap();
  for (const TAlignCase& c : AlignCases()) RunAlignCase(*map, c);
}

// The free rectangle follows the layout over the map, less the attribution's height; a docked
// control lives on the layout, which follows the map's bounds.
TEST_F(ComponentsTest, TheFreeRectangleFollowsTheLayoutLessTheAttribution) {
  TestMap* map = NewMap();
  ASSERT_NE(map->OverlayScreen(), nullptr);
  EXPECT_EQ(map->OverlayScreen()->Parent(), nullptr);  // placed by Loaded
  map->Loaded();
  TLayoutMap& layout = *map->OverlayScreen();
  EXPECT_EQ(layout.Parent(), host->Form());
  map->setCopyrightTile("Map data");
  const int32_t attribution = static_cast<int32_t>(map->AttributionBox().Bottom - map->AttributionBox().Top);
  ASSERT_GT(attribution, 0);
  TLWComponents& list = *map->Components()->LWComponents();
  EXPECT_EQ(list.Right(), 400);
  EXPECT_EQ(list.Bottom(), 300 - attribution);
  ui::TRectangle box(nullptr);
  box.SetBounds(0, 0, 40, 20);
  map->Components()->Add("box", &box, lwBottomRight);
  EXPECT_EQ(box.Parent(), &layout);
  EXPECT_EQ(box.Y(), static_cast<float>(300 - attribution - 20));

  map->SetBounds(20, 10, 300, 200);
  EXPECT_EQ((std::vector<float>{layout.X(), layout.Y(), layout.Width(), layout.Height()}),
            (std::vector<float>{20, 10, 300, 200}));
  EXPECT_EQ(list.Right(), 300);
  EXPECT_EQ(box.X(), 300.0f - 3 - 40);  // in the layout's pixels
  // Without an attribution the free rectangle reaches the bottom.
  map->setCopyrightTile("");
  map->setShowCopyrightTile(false);
  map->SetBounds(0, 0, 400, 300);
  EXPECT_EQ(list.Bottom(), 300 - static_cast<int32_t>(map->AttributionBox().Bottom - map->AttributionBox().Top));
  map->Components()->Clear();
}

// A map over-sized for rotation is larger than its parent: the layout covers what the parent
// shows, and goes with the map to another parent.
TEST_F(ComponentsTest, TheLayoutCoversWhatTheParentShowsAndFollowsTheMap) {
  auto* frame = new ui::TControl(host->Form());
  frame->setParent(host->Form());
  frame->SetBounds(0, 0, 300, 200);
  auto* map = new TestMap(frame);
  map->SetBounds(0, 0, 300, 200);
  map->Loaded();
  map->setOverSizeForRotation(true);
  ASSERT_GT(map->Width(), 300.0f);
  const TLayoutMap& layout = *map->OverlayScreen();
  EXPECT_EQ(layout.Parent(), frame);
  EXPECT_EQ((std::vector<float>{layout.X(), layout.Y(), layout.Width(), layout.Height()}),
            (std::vector<float>{0, 0, 300, 200}));
  map->setOverSizeForRotation(false);
  map->setParent(host->Form());
  EXPECT_EQ(layout.Parent(), host->Form());
}

// A map owned by another map (a split map's right-hand map) has no layout and docks on itself.
TEST_F(ComponentsTest, AMapOwnedByAMapHasNoLayout) {
  TestMap* map = NewPlacedMap();
  map->setSplitMap(true);
  ASSERT_NE(map->RightMap(), nullptr);
  EXPECT_EQ(map->RightMap()->OverlayScreen(), nullptr);
  ui::TRectangle box(nullptr);
  map->RightMap()->Components()->Add("box", &box, lwTopLeft);
  EXPECT_EQ(box.Parent(), map->RightMap());
  map->RightMap()->Components()->Clear();
}

TEST_F(ComponentsTest, ListOperationsKeepOrderAndHideWhatTheyTakeOut) {
  TestMap* map = NewPlacedMap();
  TLWMapComponents& components = *map->Components();
  ui::TRectangle first(nullptr), second(nullptr), third(nullptr), other(nullptr);
  for (ui::TRectangle* c : {&first, &second, &third, &other}) c->SetBounds(0, 0, 40, 20);
  EXPECT_EQ(components.Add("a", nullptr, lwTopLeft), nullptr);
  TLWComponent* a = components.Add("a", &first, lwTopLeft);
  components.Add("b", &second, lwTopLeft);
  // An empty name becomes the control's class name.
  EXPECT_EQ(components.Add("", &third, lwTopLeft)->Name(), "TRectangle");
  EXPECT_EQ(third.Y(), 49.0f);

  // A second control under an existing name hides the first and keeps the entry's place.
  EXPECT_EQ(components.Add("a", &other, lwTopLeft), a);
  EXPECT_FALSE(first.Visible());
  EXPECT_EQ(components.IndexOf("a"), 0);
  EXPECT_EQ(other.Y(), 3.0f);
  EXPECT_EQ(components.Count(), 3);

  // Look-ups: case-sensitive, nil for an empty name or outside the list.
  EXPECT_EQ(components.IndexOf("A"), -1);
  EXPECT_EQ(components.LWComponents()->Find(""), nullptr);
  EXPECT_EQ(components.getComponent(3), nullptr);
  EXPECT_EQ(components.getComponent(-1), nullptr);

  // Move changes the order; the next change places the entries again.
  components.Move(0, 2);
  components.Move(0, 7);  // outside: nothing
  EXPECT_EQ(components.getComponent(2), a);
  EXPECT_EQ(other.Y(), 3.0f);
  a->setHeight(20);
  EXPECT_EQ(other.Y(), 49.0f);
  a->Move(0);
  EXPECT_EQ(components.getComponent(0), a);

  // Removing by name hides the control; by index it also takes the control off the layout.
  components.Remove("b");
  EXPECT_FALSE(second.Visible());
  EXPECT_EQ(second.Parent(), map->OverlayScreen());
  EXPECT_EQ(third.Y(), 26.0f);
  components.Remove(1);
  EXPECT_FALSE(third.Visible());
  EXPECT_EQ(third.Parent(), nullptr);
  components.Remove(5);
  components.Remove("nobody");
  EXPECT_EQ(components.Count(), 1);
  a->Remove();
  EXPECT_EQ(components.Count(), 0);
  EXPECT_FALSE(other.Visible());
}

// An entry's own setters: the position only moves an entry that is not aligned; size,
// visibility and alignment re-align and then raise the entry's change event.
TEST_F(ComponentsTest, AnEntryMovesItsControlOnlyWhenNotAligned) {
  TestMap* map = NewPlacedMap();
  ui::TRectangle box(nullptr);
  box.SetBounds(0, 0, 40, 20);
  box.setFill(0xFF102030);
  map->Components()->LWComponents()->setBottom(280);
  TLWComponent* entry = map->Components()->Add("box", &box, lwTopLeft);
  std::vector<std::string> journal;
  entry->OnChange = [&](TObject*) { journal.push_back(std::to_string(static_cast<int>(box.Y()))); };
  entry->setLeft(50);
  EXPECT_EQ(entry->Left(), 3);
  entry->setAlign(lwNone);
  entry->setLeft(50);
  entry->setTop(60);
  EXPECT_EQ((std::vector<int32_t>{entry->Left(), entry->Top()}), (std::vector<int32_t>{50, 60}));
  entry->setAlign(lwBottomLeft);
  entry->setHeight(30);
  EXPECT_EQ(journal, (std::vector<std::string>{"3", "260", "250"}));  // placed before the event
  EXPECT_EQ(entry->Color(), 0xFF102030u);
  entry->setOpacity(0.25f);
  EXPECT_EQ(box.Opacity(), 0.25f);
  map->Components()->Clear();
}

// Only the docked controls take input over the layout; everywhere else the map gets it.
TEST_F(ComponentsTest, InputOverTheLayoutReachesTheDockedControlsOrTheMap) {
  TestMap* map = NewPlacedMap();
  std::vector<std::string> journal;
  Button button(journal, "button");
  button.SetBounds(0, 0, 40, 20);
  map->Components()->Add("button", &button, lwTopLeft);
  int mapDowns = 0;
  map->OnMapMouseDown = [&](TObject*, double, double) { ++mapDowns; };
  host->InjectMouseDown(ui::mbLeft, 13, 8);
  host->InjectMouseUp(ui::mbLeft, 13, 8);
  EXPECT_EQ(journal, (std::vector<std::string>{"button 10,5"}));
  EXPECT_EQ(mapDowns, 0);
  host->InjectMouseDown(ui::mbLeft, 200, 150);
  host->InjectMouseUp(ui::mbLeft, 200, 150);
  EXPECT_EQ(mapDowns, 1);
  EXPECT_EQ(journal.size(), 1u);
  map->Components()->Clear();
}

// A docked control freed by its maker leaves its entry without a control; the entries after it
// close up, and the entry can still be removed.
TEST_F(ComponentsTest, AControlFreedWhileDockedTakesNoMoreRoom) {
  TestMap* map = NewPlacedMap();
  auto* gone = new ui::TRectangle(nullptr);
  gone->SetBounds(0, 0, 40, 20);
  ui::TRectangle stays(nullptr);
  stays.SetBounds(0, 0, 40, 20);
  TLWComponent* entry = map->Components()->Add("gone", gone, lwTopLeft);
  map->Components()->Add("stays", &stays, lwTopLeft);
  EXPECT_EQ(stays.Y(), 26.0f);
  delete gone;
  EXPECT_EQ(entry->Component(), nullptr);
  EXPECT_EQ(stays.Y(), 3.0f);
  EXPECT_EQ((std::vector<int32_t>{entry->Width(), entry->Left()}), (std::vector<int32_t>{0, 0}));
  entry->setVisible(true);  // nothing to show
  map->Components()->Remove(0);
  EXPECT_EQ(map->Components()->Count(), 1);
  map->Components()->Clear();
}

// A control that, when placed, takes another entry out of the list and widens its own entry (as
// a tool that rebuilds itself may): the pass in progress goes on over the list as it now is, and
// the re-alignment asked for meanwhile runs after it.
class Rebuilding : public ui::TRectangle {
public:
  explicit Rebuilding(TLWMapComponents& Components) : ui::TRectangle(nullptr), components(Components) {}
  TLWMapComponents& components;
  bool armed = false;

protected:
  void Resize() override {
    if (!armed) return;
    armed = false;
    components.Remove("victim");
    components.getComponent(components.IndexOf("rebuilding"))->setWidth(50);
  }
};

TEST_F(ComponentsTest, AControlThatChangesTheListWhilePlacedLeavesItConsistent) {
  TestMap* map = NewPlacedMap();
  TLWMapComponents& components = *map->Components();
  components.LWComponents()->setBottom(280);
  Rebuilding rebuilding(components);
  ui::TRectangle victim(nullptr), after(nullptr);
  for (ui::TRectangle* c : {static_cast<ui::TRectangle*>(&rebuilding), &victim, &after}) c->SetBounds(0, 0, 40, 20);
  components.Add("rebuilding", &rebuilding, lwNone);
  components.Add("victim", &victim, lwTopLeft);
  components.Add("after", &after, lwTopLeft);
  rebuilding.armed = true;
  // Stretched from the top-left column down: its resize removes the victim and widens it.
  components.getComponent(0)->setAlign(lwAlTopLeft);
  EXPECT_FALSE(victim.Visible());
  EXPECT_EQ(components.Count(), 2);
  EXPECT_EQ((std::vector<float>{rebuilding.X(), rebuilding.Y(), rebuilding.Width(), rebuilding.Height()}),
            (std::vector<float>{3, 3, 50, 277}));
  EXPECT_EQ(after.Y(), 283.0f);
  components.Clear();
}

// A tool docks under its own name, changes its entry and is told of the changes that call for
// it; freeing it takes its entry out.
TEST_F(ComponentsTest, AToolDocksUnderItsNameAndRemovesItsEntry) {
  TestMap* map = NewPlacedMap();
  ui::TRectangle panel(nullptr);
  panel.SetBounds(0, 0, 40, 20);
  auto tool = std::make_unique<CountingTool>(map, "#1");
  tool->Add("ZoomBar", &panel, lwTopRight);
  EXPECT_EQ(tool->getSubName(), "ZoomBar#1");
  EXPECT_EQ(tool->getParent(), &panel);
  EXPECT_EQ(panel.X(), 357.0f);
  tool->setAlign(lwTopLeft);
  tool->setWidth(50);
  tool->setHeight(25);
  tool->setVisible(true);
  tool->setOpacity(0.5f);
  EXPECT_EQ(tool->changes, 3);
  EXPECT_EQ((std::vector<float>{panel.X(), panel.Width(), panel.Height(), panel.Opacity()}),
            (std::vector<float>{3, 50, 25, 0.5f}));
  tool.reset();
  EXPECT_EQ(map->Components()->Count(), 0);
  EXPECT_FALSE(panel.Visible());
  // A tool whose entry someone else removed has nothing to remove.
  CountingTool other(map);
  other.Add("x", &panel, lwTopLeft);
  map->Components()->Remove("x");
  EXPECT_EQ(other.Component(), nullptr);
  EXPECT_EQ(other.Align(), lwNone);
}

// Freeing a map with docked controls and tools: the controls survive hidden and without a
// parent, the tools forget the map and their entries, and can be freed after it.
TEST_F(ComponentsTest, AMapFreedWithDockedComponentsLeavesToolsAndControlsSound) {
  TestMap* map = NewPlacedMap();
  ui::TRectangle hosted(nullptr), panel(nullptr);
  map->Components()->Add("hosted", &hosted, lwBottomLeft);
  map->Components()->Add(10, lwTopLeft);
  auto tool = std::make_unique<CountingTool>(map, "");
  tool->Add("tool", &panel, lwTopRight);
  delete map;
  EXPECT_EQ(tool->Map(), nullptr);
  EXPECT_EQ(tool->Component(), nullptr);
  EXPECT_EQ(tool->Add("again", &panel, lwTopLeft), nullptr);
  tool->setWidth(10);  // nothing to change
  tool.reset();
  EXPECT_EQ(hosted.Parent(), nullptr);
  EXPECT_FALSE(hosted.Visible());
  EXPECT_EQ(panel.Parent(), nullptr);
}

// ---- Pictures ------------------------------------------------------------------------------

// A solid picture of 20 x 10 pixels.
std::unique_ptr<TBitmap> Solid(TAlphaColor Colour) {
  auto bitmap = std::make_unique<TBitmap>(20, 10);
  bitmap->Clear(Colour);
  return bitmap;
}

// Where a 20 x 10 legend goes on a 400 x 300 layout with margins of 10.
struct TLegendCase {
  TLegendPosition Position;
  int X, Y;
};
const TLegendCase kLegendCases[] = {
    {lpTopLeft, 10, 10},     {lpTopRight, 370, 10},     {lpBottomLeft, 10, 280}, {lpBottomRight, 370, 280},
    {lpTopCenter, 190, 10},  {lpBottomCenter, 190, 280}, {lpLeftCenter, 10, 145}, {lpRightCenter, 370, 145},
};

// The legend's inside is red; the pixels just outside its left and right edges are not.
void ExpectLegendAt(const std::function<TAlphaColor(int, int)>& Pixel, int X, int Y, TAlphaColor Colour,
                    const std::string& Where) {
  EXPECT_EQ(Pixel(X + 1, Y + 1), Colour) << Where;
  EXPECT_EQ(Pixel(X + 18, Y + 8), Colour) << Where;
  EXPECT_NE(Pixel(X - 1, Y + 5), Colour) << Where;
  EXPECT_NE(Pixel(X + 20, Y + 5), Colour) << Where;
}

TEST_F(ComponentsTest, ALegendImageGoesToEachOfTheEightPositions) {
  TestMap* map = NewPlacedMap();
  map->setShowCopyrightTile(false);
  const auto red = Solid(0xFFFF0000);
  const auto pixel = [this](int x, int y) { return Pixel(x, y); };
  for (const TLegendCase& c : kLegendCases) {
    TLayoutMap& layout = *map->OverlayScreen();
    layout.Clear();
    layout.Add("legend", c.Position, 100, red.get());
    host->PaintNow();
    ExpectLegendAt(pixel, c.X, c.Y, 0xFFFF0000, "position " + std::to_string(c.Position));
  }
  // The layout does not turn with the map.
  map->setRotationAngle(45);
  host->PaintNow();
  ExpectLegendAt(pixel, 370, 145, 0xFFFF0000, "turned map");
}

// Corner images stack with the Y margin between them, centred ones overlap; the scale bar's
// corner starts its stack past the bar; opacity is read as per cent.
TEST_F(ComponentsTest, LegendImagesStackInCornersOverlapInTheMiddleAndFade) {
  TestMap* map = NewPlacedMap();
  map->setShowCopyrightTile(false);
  TLayoutMap& layout = *map->OverlayScreen();
  const auto red = Solid(0xFFFF0000), blue = Solid(0xFF0000FF);
  const auto pixel = [this](int x, int y) { return Pixel(x, y); };
  layout.Add("a", lpTopRight, 100, red.get());
  layout.Add("b", lpTopRight, 100, blue.get());
  layout.Add("c", lpTopCenter, 100, red.get());
  layout.Add("d", lpTopCenter, 100, blue.get());
  layout.Add("e", lpBottomLeft, 50, red.get());
  host->PaintNow();
  ExpectLegendAt(pixel, 370, 10, 0xFFFF0000, "first top-right");
  ExpectLegendAt(pixel, 370, 30, 0xFF0000FF, "second top-right, 10 below");
  ExpectLegendAt(pixel, 190, 10, 0xFF0000FF, "top-centre, the last on top");
  EXPECT_EQ(Pixel(200, 35), 0xFFFFFFFFu);
  const TAlphaColor half = Pixel(15, 285);  // red at half over white
  EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 0xFF, 1);
  EXPECT_NEAR(static_cast<int>(half & 0xFF), 0x80, 2);
  layout.UpdateOpacity("e", 100);
  host->PaintNow();
  EXPECT_EQ(Pixel(15, 285), 0xFFFF0000u);

  // A scale bar 30 high at the top left, one whose top is at 250 at the bottom right.
  TScaleBarExtent bar;
  bar.Visible = true;
  bar.AnchorPosition = apTopLeft;
  bar.Height = 30;
  map->OnScaleBarExtent = [&bar] { return bar; };
  layout.Clear();
  layout.Add("tl", lpTopLeft, 100, red.get());
  host->PaintNow();
  ExpectLegendAt(pixel, 10, 40, 0xFFFF0000, "top-left below the scale bar");
  bar.AnchorPosition = apBottomRight;
  bar.Top = 250;
  layout.Add("br", lpBottomRight, 100, blue.get());
  host->PaintNow();
  ExpectLegendAt(pixel, 370, 230, 0xFF0000FF, "bottom-right above the scale bar");
  ExpectLegendAt(pixel, 10, 10, 0xFFFF0000, "top-left free again");
  map->OnScaleBarExtent = nullptr;
}

// The map's own scale bar: a legend in its corner starts past it, and moves when the bar moves or
// goes.
TEST_F(ComponentsTest, LegendsKeepOutOfTheMapsOwnScaleBar) {
  TestMap* map = NewPlacedMap();
  map->setShowCopyrightTile(false);
  const auto red = Solid(0xFFFF0000);
  const auto pixel = [this](int x, int y) { return Pixel(x, y); };
  TLayoutMap& layout = *map->OverlayScreen();
  layout.Add("tl", lpTopLeft, 100, red.get());
  map->ScaleBar()->setAnchorPosition(apTopLeft);
  map->ScaleBar()->setVisible(true);
  host->PaintNow();
  host->PaintNow();  // the bar's extent is that of its last drawing
  const TScaleBarExtent bar = map->ScaleBarExtent();
  ASSERT_TRUE(bar.Visible);
  ASSERT_GT(bar.Height, 0);
  ExpectLegendAt(pixel, 10, 10 + bar.Height, 0xFFFF0000, "top-left, past the bar");
  map->ScaleBar()->setAnchorPosition(apBottomRight);
  host->PaintNow();
  host->PaintNow();
  ExpectLegendAt(pixel, 10, 10, 0xFFFF0000, "top-left free once the bar moved");
  map->ScaleBar()->setAnchorPosition(apTopLeft);
  map->ScaleBar()->setVisible(false);
  host->PaintNow();
  ExpectLegendAt(pixel, 10, 10, 0xFFFF0000, "top-left free once the bar went");
}

// A WMS item takes its legend, place and margins from the server description; it goes when its
// overlay goes, and an item whose image cannot be had is skipped.
TEST_F(ComponentsTest, AWMSLegendFollowsItsServerAndGoesWithItsOverlay) {
  TestMap* map = NewPlacedMap();
  map->setShowCopyrightTile(false);
  TLayoutMap& layout = *map->OverlayScreen();
  const auto red = Solid(0xFFFF0000);
  TLWOverlayTileLayer* overlay = map->AddOverlayStreamTiles({}, "wms", 18, 2);
  TTileServerInfo& info = *overlay->MapServer()->TileServerInfo();
  overlay->WMS_Legend(true, lpBottomRight, 100, 5, 7);
  info.setWMS_GraphicLegend(red.get());
  layout.Add(&info);
  layout.Add("missing", lpTopLeft, 100, std::string("/nonexistent/legend.png"));
  host->PaintNow();
  ExpectLegendAt([this](int x, int y) { return Pixel(x, y); }, 400 - 20 - 5, 300 - 10 - 7, 0xFFFF0000, "WMS legend");
  EXPECT_EQ(Pixel(15, 15), 0xFFFFFFFFu);
  EXPECT_EQ(layout.ItemCount(), 2);
  map->RemoveOverlayTiles(overlay);
  EXPECT_EQ(layout.ItemCount(), 1);
  host->PaintNow();  // paints without the freed server's description
  EXPECT_EQ(Pixel(390, 285), 0xFFFFFFFFu);
}

// The attribution is painted on the layout, at the bottom right, while it is shown.
TEST_F(ComponentsTest, TheAttributionIsPaintedOnTheLayoutWhileShown) {
  TestMap* map = NewPlacedMap();
  map->setCopyrightTile("Map data of the test");
  map->setCopyrightColor(0xFF000000);
  const auto darkPixels = [this] {
    int dark = 0;
    for (int32_t y = 260; y < 300; ++y)
      for (int32_t x = 200; x < 400; ++x) dark += (Pixel(x, y) & 0xFF) < 0x80;
    return dark;
  };
  host->PaintNow();
  EXPECT_GT(darkPixels(), 20);
  EXPECT_EQ(Pixel(10, 10), 0xFFFFFFFFu);
  // The map's own picture holds no attribution.
  const TBitmap& picture = *map->LWCanvas()->Bitmap();
  int darkInMap = 0;
  for (int32_t y = 260; y < 300; ++y)
    for (int32_t x = 200; x < 400; ++x) darkInMap += (picture.GetPixel(x, y) & 0xFF) < 0x80;
  EXPECT_EQ(darkInMap, 0);
  map->setShowCopyrightTile(false);
  host->PaintNow();
  EXPECT_EQ(darkPixels(), 0);
}

// The attribution is kept between paints while its text and look stay the same: every paint
// shows what the first drew, and a new text, colour or font size shows at the next paint.
TEST_F(ComponentsTest, TheKeptAttributionIsWhatDrawingItAnewShows) {
  TestMap* map = NewPlacedMap();
  map->setCopyrightColor(0xFF000000);
  const auto corner = [this] {
    auto b = std::make_unique<TBitmap>(200, 40);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 200; ++x) b->SetPixel(x, y, Pixel(200 + x, 260 + y));
    return b;
  };
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"text", [&] { map->setCopyrightTile("Map data of the test"); }},
      {"other text", [&] { map->setCopyrightTile("Other map data"); }},
      {"colour", [&] { map->setCopyrightColor(0xFF0000C0); }},
      {"font size", [&] { map->setCopyrightSize(map->CopyrightSize() + 4); }},
  };
  const auto largestDifference = [](const TBitmap& A, const TBitmap& B) {
    int32_t worst = 0;
    for (int32_t y = 0; y < A.Height(); ++y)
      for (int32_t x = 0; x < A.Width(); ++x)
        for (const int32_t shift : {0, 8, 16, 24})
          worst = std::max(worst, std::abs(static_cast<int32_t>((A.GetPixel(x, y) >> shift) & 0xFF) -
                                           static_cast<int32_t>((B.GetPixel(x, y) >> shift) & 0xFF)));
    return worst;
  };
  std::unique_ptr<TBitmap> before = corner();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    // Drawn at the first paint after the change, kept at the second, blended at the third.
    host->PaintNow();
    std::unique_ptr<TBitmap> drawn = corner();
    EXPECT_GT(largestDifference(*drawn, *before), 100) << "the change shows";
    const TRectF box = map->AttributionBox();
    for (const int paint : {2, 3}) {
      host->PaintNow();
      EXPECT_LE(largestDifference(*corner(), *drawn), 2) << "paint " << paint;
      EXPECT_EQ(map->AttributionBox().Left, box.Left) << "paint " << paint;
    }
    before = std::move(drawn);
  }
}

// Callbacks are registered once, called in order with the layout's canvas, and forgotten by
// Delete and Clear.
TEST_F(ComponentsTest, PaintCallbacksRunInOrderOnceEachUntilCleared) {
  TestMap* map = NewPlacedMap();
  map->setShowCopyrightTile(false);
  TLayoutMap& layout = *map->OverlayScreen();
  std::vector<std::string> journal;
  int first = 0, second = 0;
  const auto draw = [&](const void* owner, const char* name) {
    return TOnDrawToLayoutMap{owner, [&journal, name](TCanvas& canvas) {
                                journal.push_back(name);
                                canvas.Fill.Color = 0xFF00FF00;
                                canvas.FillRect(TRectF{100, 100, 120, 110}, 1);
                              }};
  };
  layout.Add(draw(&first, "first"));
  layout.Add(draw(&second, "second"));
  layout.Add(draw(&first, "first"));  // already there
  EXPECT_EQ(layout.CallbackCount(), 2);
  host->PaintNow();
  EXPECT_EQ(journal, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(Pixel(110, 105), 0xFF00FF00u);
  layout.Delete(draw(&first, "first"));
  journal.clear();
  host->PaintNow();
  EXPECT_EQ(journal, (std::vector<std::string>{"second"}));
  const auto red = Solid(0xFFFF0000);
  layout.Add("legend", lpTopLeft, 100, red.get());
  layout.Clear();
  journal.clear();
  host->PaintNow();
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(Pixel(110, 105), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(15, 15), 0xFFFFFFFFu);
}

TEST(StyleValues, SeparatorsAreEscapedByTheirCodes) {
  EXPECT_EQ(EncodeStyleValue("a,b;c:d\r\ne#f"), "a#44#b#59#c#58#d#13##10#e#f");
}

}  // namespace
}  // namespace orvane::test
