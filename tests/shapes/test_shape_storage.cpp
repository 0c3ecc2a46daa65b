// How a shape holds what most shapes never set: events in one pointer (used as the std::function
// they stand for), texts that are usually empty, and the property bag made on first use with the
// line a new shape has always had; the cold block that holds what most shapes never set (made on
// first use); and the blocks shapes live in.
#include <gtest/gtest.h>

#include <algorithm>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "core/ulwMapUtil_globals.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

using TIntEvent = std::function<int(int)>;

TEST(ShapeEvent, BehavesAsTheFunctionItHolds) {
  struct Case {
    const char* Name;
    std::function<void(TLWEvent<TIntEvent>&)> Set;
    bool Assigned;
    int Answer;  // for 3; -1: raises bad_function_call
  };
  const TIntEvent owned = [](int v) { return v * 100; };
  const std::vector<Case> cases = {
      {"never set", [](TLWEvent<TIntEvent>&) {}, false, -1},
      {"a lambda", [](TLWEvent<TIntEvent>& e) { e = [](int v) { return v + 1; }; }, true, 4},
      {"a lambda, then nullptr", [](TLWEvent<TIntEvent>& e) { e = [](int v) { return v; }; e = nullptr; }, false, -1},
      {"an empty function", [](TLWEvent<TIntEvent>& e) { e = [](int v) { return v; }; e = TIntEvent(); }, false, -1},
      {"a function", [](TLWEvent<TIntEvent>& e) { e = TIntEvent([](int v) { return v * 10; }); }, true, 30},
      {"a handler owned elsewhere", [&](TLWEvent<TIntEvent>& e) { e.share(&owned); }, true, 300},
      {"an empty handler owned elsewhere", [](TLWEvent<TIntEvent>& e) {
         static const TIntEvent none;
         e.share(&none);
       }, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TLWEvent<TIntEvent> e;
    c.Set(e);
    EXPECT_EQ(static_cast<bool>(e), c.Assigned);
    EXPECT_EQ(e == nullptr, !c.Assigned);
    if (c.Answer < 0) {
      EXPECT_THROW(e(3), std::bad_function_call);
    } else {
      EXPECT_EQ(e(3), c.Answer);
      EXPECT_EQ(e.function()(3), c.Answer);
    }
    // A copy answers the same and keeps its handler when the original changes or goes.
    auto* copy = new TLWEvent<TIntEvent>(e);
    TLWEvent<TIntEvent> assigned;
    assigned = e;
    e = [](int) { return 7; };
    EXPECT_EQ(static_cast<bool>(*copy), c.Assigned);
    EXPECT_EQ(static_cast<bool>(assigned), c.Assigned);
    if (c.Answer >= 0) {
      EXPECT_EQ((*copy)(3), c.Answer);
      EXPECT_EQ(assigned(3), c.Answer);
    }
    TLWEvent<TIntEvent> moved(std::move(*copy));
    delete copy;
    EXPECT_EQ(static_cast<bool>(moved), c.Assigned);
    EXPECT_EQ(e(3), 7);
  }
}

TEST(ShapeText, ReadsAsTheStringItHolds) {
  TLWText t;
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.str(), "");
  EXPECT_TRUE(t == "");
  t = std::string("café");
  EXPECT_FALSE(t.empty());
  EXPECT_EQ(static_cast<const std::string&>(t), "café");
  EXPECT_TRUE(t == "café");
  const TLWText copy = t;
  t.assign("");
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(copy.str(), "café");
  t = copy;
  t.clear();
  EXPECT_EQ(copy.size(), 5u);
  EXPECT_EQ(t.size(), 0u);
}

TEST(ShapeStorage, ThePropertyBagOfANewShapeHoldsItsClassUntilSomethingIsSet) {
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapes* group = manager.getShapes("g");
  TLWShapePOI* poi = group->AddPoi(48.85, 2.35);
  TLWShapeMarker* marker = group->AddMarker(48.85, 2.35);
  EXPECT_EQ(poi->getProperties(), "lwshape:TLWShapePOI.Ellipse");
  EXPECT_EQ(poi->getProperty("lwshape"), "TLWShapePOI.Ellipse");
  EXPECT_EQ(marker->getProperties(), "lwshape:TLWShapeMarker");
  poi->setShape(poiRect);
  EXPECT_EQ(poi->getProperty("lwshape"), "TLWShapePOI." + psToStr(poiRect));
  TLWShapePOI* other = group->AddPoi(48.85, 2.35);
  other->setName("spot");
  EXPECT_EQ(other->getProperty("name"), "spot");
  EXPECT_EQ(other->getProperty("lwshape"), "TLWShapePOI.Ellipse");
  EXPECT_EQ(other->ClassName(), poi->ClassName());
  EXPECT_EQ(&other->ClassName(), &poi->ClassName());  // one copy per class
}

// ---- The cold block

// A manager with one group, "g".
struct ColdScene {
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapes* group = manager.getShapes("g");
};

// What a point, a marker and the base shape answer for the members they keep in a cold block,
// appended to r as one text.
void AppendColdReadings(TLWShape& s, std::string& r) {
  auto add = [&r](const char* name, const auto& value) {
    r.append(name).append("=");
    if constexpr (std::is_convertible_v<decltype(value), std::string_view>) {
      r.append(std::string_view(value));
    } else {
      char text[40];  // to_chars: no allocation of its own, unlike the printf family
      if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>)
        r.append(value ? "1" : "0");
      else
        r.append(text, std::to_chars(text, text + sizeof text, value).ptr);
    }
    r.append(";");
  };
  add("events", int(bool(s.OnAfterDraw)) + int(bool(s.OnBeforeDraw)) + int(bool(s.OnGetScale)) +
                    int(bool(s.OnShapeMouseOverPoint)) + int(bool(s.OnShapeOverIntent)) + int(bool(s.OnDestroy)) +
                    int(bool(s.OnShapeDragEnd)) + int(bool(s.OnChangeEditable)) + int(bool(s.OnOwnerDraw)) +
                    int(bool(s.OnShapeDrag)) + int(bool(s.OnShapeMove)) + int(bool(s.OnShapeMouseDown)) +
                    int(bool(s.OnShapeMouseup)) + int(bool(s.OnShapeClick)) + int(bool(s.OnShapeLongClick)) +
                    int(bool(s.OnShapeLongPress)) + int(bool(s.OnShapeRightClick)) + int(bool(s.OnShapeDblClick)) +
                    int(bool(s.OnShapeMouseOut)) + int(bool(s.OnShapeMouseOver)) + int(bool(s.OnShapeResize)));
  add("prevtime", s.PrevTime());
  add("distance", s.MoveDistance());
  add("direction", s.MoveDirection());
  add("tag", s.Tag());
  add("tagobject", s.TagObject() != nullptr);
  add("item2", s._Item() != nullptr);
  add("item", s.item() != nullptr);
  add("description", s.Description());
  add("animation", s.Animation() != nullptr);
  add("maxhint", s.MaxShowHint());
  add("delayhint", s.DelayHint());
  add("hintafter", s.ShowHintAfter());
  if (auto* poi = dynamic_cast<TLWShapePOI*>(&s)) {
    add("font", poi->FontFamily());
    add("fontsize", poi->FontSize());
    add("bold", poi->FontBold());
    add("italic", poi->FontItalic());
    add("dash", poi->DashStyle().size());
    add("egal", poi->WithEgalHeight());
    add("track", poi->isTrackLineActive());
    add("onfont", bool(poi->OnShapeFont));
  }
  if (auto* marker = dynamic_cast<TLWShapeMarker*>(&s)) {
    add("error", marker->GraphicError());
    add("textfont", marker->TextFont() != nullptr);
    add("fovopacity", marker->FovOpacity());
    add("fovradius", marker->FovRadius());
    add("fovhit", marker->FovHit());
    add("fovpoints", marker->FovPoints().size());
    add("track", marker->isTrackLineActive());
  }
}

std::string ColdReadings(TLWShape& s) {
  std::string r;
  AppendColdReadings(s, r);
  return r;
}

TEST(ShapeColdBlock, ReadingWhatANewShapeNeverSetTakesNoMemoryAndReadsTheSameOnceTheBlockIsMade) {
  struct Case {
    const char* Name;
    std::function<TLWShape*(TLWShapes&)> Make;
  };
  const std::vector<Case> cases = {
      {"point of interest", [](TLWShapes& g) { return g.AddPoi(48.85, 2.35); }},
      {"marker", [](TLWShapes& g) { return g.AddMarker(48.85, 2.35); }},
  };
  // Bytes the general allocator has handed out (not followed by the sanitizers' allocator).
  auto heapInUse = [] { return mallinfo2().uordblks; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ColdScene scene;
    // Made in an update bracket: not styled, so no look is saved.
    scene.group->BeginUpdate();
    TLWShape* shape = c.Make(*scene.group);
    scene.group->EndUpdate(false);
    EXPECT_EQ(shape->FCold.P, nullptr) << "a first placement needs no cold block";
    std::string readings;
    readings.reserve(4096);
    // What the library sets up once for the whole process on first use (the local time zone,
    // caches) is set up by reading another shape first. The count is the whole process's, and
    // the map's own threads (a new marker's picture is loaded on a worker) may allocate
    // meanwhile: a reading that allocates does so on every try, so one try of a few, apart in
    // time, without any change shows that reading allocates nothing.
    scene.group->BeginUpdate();
    TLWShape* first = c.Make(*scene.group);
    scene.group->EndUpdate(false);
    AppendColdReadings(*first, readings);
    bool unchanged = false;
    ptrdiff_t change = 0;
    for (int attempt = 0; attempt < 8 && !unchanged; ++attempt) {
      readings.clear();
      const size_t before = heapInUse();
      AppendColdReadings(*shape, readings);
      change = static_cast<ptrdiff_t>(heapInUse()) - static_cast<ptrdiff_t>(before);
      unchanged = change == 0;
      if (!unchanged) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (TLWShapeSlab::Pooled()) {
      EXPECT_TRUE(unchanged) << "bytes allocated by reading: " << change << "\n" << readings;
    }
    const std::string cold = ColdReadings(*shape);
    EXPECT_EQ(shape->FCold.P, nullptr);
    // Setting one member makes the block; every other member reads as before.
    shape->setTag(7);
    ASSERT_NE(shape->FCold.P, nullptr);
    shape->setTag(0);
    EXPECT_EQ(ColdReadings(*shape), cold);
    if (auto* poi = dynamic_cast<TLWShapePOI*>(shape)) {
      EXPECT_EQ(poi->FPoiCold.P, nullptr);
      poi->setWithEgalHeight(true);
      poi->setWithEgalHeight(false);
      ASSERT_NE(poi->FPoiCold.P, nullptr);
      EXPECT_EQ(ColdReadings(*shape), cold);
    }
    if (auto* marker = dynamic_cast<TLWShapeMarker*>(shape)) {
      marker->setFovRadius(12);
      marker->setFovRadius(30);
      EXPECT_EQ(ColdReadings(*shape), cold);
    }
  }
}

TEST(ShapeColdBlock, EachEventHoldsItsOwnHandlerAndACopyTakesTheOthersHandler) {
  ColdScene scene;
  TLWShapeMarker* a = scene.group->AddMarker(48.85, 2.35);
  TLWShapeMarker* b = scene.group->AddMarker(48.86, 2.36);
  int clicks = 0, overs = 0;
  a->OnShapeClick = [&](TObject*, TLWShape*) { ++clicks; };
  EXPECT_TRUE(a->OnShapeClick);
  EXPECT_FALSE(a->OnShapeMouseOver);
  EXPECT_FALSE(a->OnShapeDblClick);
  EXPECT_TRUE(a->OnShapeMouseOver == nullptr);
  EXPECT_THROW(a->OnShapeMouseOver(nullptr, a), std::bad_function_call);
  a->OnShapeMouseOver = [&](TObject*, TLWShape*) { ++overs; };
  a->OnShapeClick(nullptr, a);
  a->OnShapeMouseOver(nullptr, a);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(overs, 1);
  // Another shape's event: a copy of the handler, kept when the first shape's changes or goes.
  b->OnShapeClick = a->OnShapeClick;
  EXPECT_NE(b->FCold.P, a->FCold.P);
  a->OnShapeClick = nullptr;
  EXPECT_FALSE(a->OnShapeClick);
  EXPECT_TRUE(a->OnShapeMouseOver);
  b->OnShapeClick(nullptr, b);
  EXPECT_EQ(clicks, 2);
  // An unset event copied clears; an empty function unsets.
  b->OnShapeMouseOver = [&](TObject*, TLWShape*) { ++overs; };
  b->OnShapeMouseOver = a->OnShapeDblClick;
  EXPECT_FALSE(b->OnShapeMouseOver);
  b->OnShapeClick = TOnShapeMouseEvent();
  EXPECT_FALSE(b->OnShapeClick);
  // Unset events on a shape without a block stay without one.
  TLWShapeMarker* c = scene.group->AddMarker(48.87, 2.37);
  c->OnShapeClick = nullptr;
  c->OnShapeClick = a->OnShapeClick;
  c->OnShapeClick = TOnShapeMouseEvent();
  EXPECT_EQ(c->FCold.P, nullptr);
  // The destroy event, kept in the block, runs when the shape goes.
  bool destroyed = false;
  c->OnDestroy = [&](TObject* sender) { destroyed = sender == c; };
  c->Remove();
  EXPECT_TRUE(destroyed);
}

// Shapes whose state is the default make no cold block when they are shown, styled, painted and
// hinted as a map does it: a collection pass, the style passes (each saves the look), a paint, an
// empty hint, a saved state. The looks they save are shared: as many as there are distinct ones.
TEST(ShapeColdBlock, ShowingStylingPaintingAndHintingDefaultShapesMakesNoColdBlock) {
  struct Case {
    const char* Name;
    std::function<TLWShape*(TLWShapes&, int)> Make;
  };
  const std::vector<Case> cases = {
      {"point of interest", [](TLWShapes& g, int i) { return g.AddPoi(45.0 + i * 1e-4, 5.0); }},
      {"marker", [](TLWShapes& g, int i) { return g.AddMarker(45.0 + i * 1e-4, 5.0); }},
      {"line", [](TLWShapes& g, int i) { return g.AddLine({45.0 + i * 1e-4, 5.0, 45.01, 5.01}); }},
      {"polygon", [](TLWShapes& g, int i) {
         TLWShapePolygone* p = g.AddPolygone();
         p->Add(45.0 + i * 1e-4, 5.0);
         p->Add(45.01, 5.0);
         p->Add(45.01, 5.01);
         return p;
       }},
  };
  const int32_t styleBudget = _MAX_MILLISECOND_FOR_STYLES.load();
  _MAX_MILLISECOND_FOR_STYLES = 1 << 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ColdScene scene;
    scene.canvas.setSize(800, 600);
    test::CentreView(scene.world, 45.0, 5.0, 12, 800, 600);
    const size_t before = TLWShapeCold::Live();
    std::vector<TLWShape*> shapes;
    for (int i = 0; i < 50; ++i) shapes.push_back(c.Make(*scene.group, i));
    scene.manager.ShapesToDraw();
    scene.manager.ShapesReady = true;
    do scene.manager.UpdateStyles();
    while (scene.manager.isUpdateStyles);
    scene.manager.Draw();
    for (TLWShape* s : shapes) {
      s->getVisible();
      EXPECT_TRUE(s->getStyleUpdated());
      s->setHint("");
      s->SaveState();
      s->setDelayHint(0);
      s->setTag(0);
    }
    EXPECT_EQ(TLWShapeCold::Live(), before);
    for (TLWShape* s : shapes) {
      EXPECT_EQ(s->FCold.P, nullptr);
      if (auto* m = dynamic_cast<TLWShapeMarker*>(s)) {
        EXPECT_FALSE(m->HasMarkerCold());
      }
    }
    EXPECT_EQ(ColdReadings(*shapes[0]), ColdReadings(*shapes[1]));
  }
  _MAX_MILLISECOND_FOR_STYLES = styleBudget;
}

// A shape that is its own item (what the file readers set for every shape they make) keeps no
// cold block for it; another item is kept there, and an info window linked to the shape takes the
// shape as its item and hands it back when unlinked.
TEST(ShapeColdBlock, AShapeThatIsItsOwnItemKeepsNoBlockForItAndHandsItOnAsAnyOther) {
  struct Case {
    const char* Name;
    std::function<TLWShape*(TLWShapes&)> Make;
  };
  const std::vector<Case> cases = {
      {"marker", [](TLWShapes& g) { return g.AddMarker(45.0, 5.0); }},
      {"point of interest", [](TLWShapes& g) { return g.AddPoi(45.0, 5.0); }},
      {"line", [](TLWShapes& g) { return g.AddLine({45.0, 5.0, 45.01, 5.01}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ColdScene scene;
    TLWShape* shape = c.Make(*scene.group);
    TLWShape* other = scene.group->AddMarker(46.0, 6.0);
    ASSERT_EQ(shape->FCold.P, nullptr);
    shape->setItem(shape);
    EXPECT_EQ(shape->getItem(), shape);
    EXPECT_EQ(shape->FCold.P, nullptr) << "its own item made a cold block";
    shape->setItem(other);
    ASSERT_NE(shape->FCold.P, nullptr);
    EXPECT_EQ(shape->getItem(), other);
    shape->setItem(shape);
    EXPECT_EQ(shape->getItem(), shape);
    shape->setItem(nullptr);
    EXPECT_EQ(shape->getItem(), nullptr);
    shape->setItem(shape);
    // Linked to an info window: the window holds the shape as its item, the shape the window.
    shape->infoWindow("content");
    TLWShapeInfoWindow* window = shape->getInfoWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(shape->getItem(), window);
    EXPECT_EQ(window->getItem(), shape);
    shape->infoWindow(static_cast<TLWShapeInfoWindow*>(nullptr));
    EXPECT_EQ(shape->getInfoWindow(), nullptr);
    EXPECT_EQ(shape->getItem(), shape);
    EXPECT_EQ(window->getItem(), nullptr);
    // Handed to another shape, the shape is that shape's item, not its own.
    other->setItem(shape->getItem());
    EXPECT_EQ(other->getItem(), shape);
    other->setItem(nullptr);  // the group frees its shapes in any order
  }
}

// A saved look is put back as it was, for shapes that share it and for one whose look differs;
// the looks no shape holds any more are forgotten, and when the shared looks are all taken a
// shape keeps its own in its cold block.
TEST(ShapeColdBlock, SavedLooksAreSharedAndPutBackAsTheyWere) {
  ColdScene scene;
  scene.group->BeginUpdate();
  TLWShapePOI* a = scene.group->AddPoi(48.85, 2.35);
  TLWShapePOI* b = scene.group->AddPoi(48.86, 2.36);
  TLWShapePOI* c = scene.group->AddPoi(48.87, 2.37);
  scene.group->EndUpdate(false);
  c->setColor(0xFF102030);
  c->setScale(0.1 + 0.2);  // a scale whose shortest text is long
  c->setAngle(30);
  const size_t looks = TLWSavedLooks::Count();
  for (TLWShapePOI* s : {a, b, c}) s->SaveState();
  EXPECT_LE(TLWSavedLooks::Count(), looks + 2);
  for (TLWShapePOI* s : {a, b, c}) EXPECT_EQ(s->FCold.P, nullptr);
  const TAlphaColor aColor = a->Color();
  // The look changes as hovering or a style would change it, then is put back.
  for (TLWShapePOI* s : {a, c}) {
    s->setColor(0xFFFF0000);
    s->setScale(3);
    s->setAngle(90);
    s->setZIndex(7);
    s->setOpacity(40);
    s->setVisible(false);
    s->RestoreState();
  }
  EXPECT_EQ(a->Color(), aColor);
  EXPECT_EQ(a->Scale(), b->Scale());
  EXPECT_EQ(a->Angle(), 0);
  EXPECT_EQ(a->ZIndex(), b->ZIndex());
  EXPECT_LT(a->ZindexOrder(), 7);  // the draw key follows the z-index put back
  EXPECT_EQ(a->Opacity(), b->Opacity());
  EXPECT_EQ(a->visibleAsStyled(), b->visibleAsStyled());
  EXPECT_EQ(c->Color(), 0xFF102030u);
  EXPECT_EQ(c->Scale(), 0.1 + 0.2);
  EXPECT_EQ(c->Angle(), 30);
  // A shape that never saved its look keeps it on a restore.
  TLWShapePOI* d = scene.group->AddPoi(48.88, 2.38);
  scene.group->BeginUpdate();
  TLWShapePOI* e = scene.group->AddPoi(48.88, 2.38);
  scene.group->EndUpdate(false);
  e->setColor(0xFF0000FF);
  e->RestoreState();
  EXPECT_EQ(e->Color(), 0xFF0000FFu);
  // The looks go with the shapes that held them.
  for (TLWShapePOI* s : {a, b, c, d, e}) s->Remove();
  EXPECT_LE(TLWSavedLooks::Count(), looks);

  // Every shared look taken: a shape keeps its look in its cold block, and puts it back.
  std::vector<uint16_t> held;
  TLWSavedLook filler;
  for (uint32_t k = 0;; ++k) {
    filler.Color = 0x01000000u + k;
    filler.Zindex = -12345;
    const uint16_t id = TLWSavedLooks::Hold(filler);
    if (id == 0) break;
    held.push_back(id);
    ASSERT_LE(held.size(), size_t{TLWSavedLooks::kMaxLooks});
  }
  scene.group->BeginUpdate();
  TLWShapePOI* f = scene.group->AddPoi(48.85, 2.35);
  scene.group->EndUpdate(false);
  f->setColor(0xFF445566);
  f->SaveState();
  EXPECT_NE(f->FCold.P, nullptr);
  f->setColor(0xFF000000);
  f->RestoreState();
  EXPECT_EQ(f->Color(), 0xFF445566u);
  for (uint16_t id : held) TLWSavedLooks::Release(id);
  // Saved again once looks are free: shared, the cold block's copy dropped.
  f->setColor(0xFF778899);
  f->SaveState();
  f->setColor(0xFF000000);
  f->RestoreState();
  EXPECT_EQ(f->Color(), 0xFF778899u);
  EXPECT_EQ(f->FCold.P->SavedLook, nullptr);
}

TEST(ShapeColdBlock, AMoveKeepsItsTimeLengthAndBearingAndACancelledMovePutsThemBack) {
  ColdScene scene;
  const TDateTime before = Now();
  TLWShapePOI* poi = scene.group->AddPoi(48.85, 2.35);
  const TDateTime after = Now();
  // The time of the move is the local time, as Now() tells it.
  EXPECT_GE(poi->Time(), before);
  EXPECT_LE(poi->Time(), after);
  EXPECT_EQ(poi->FCold.P, nullptr);
  EXPECT_EQ(poi->PrevLatitude(), 48.85);
  poi->SetPosition(48.95, 2.35);
  EXPECT_NE(poi->FCold.P, nullptr);
  EXPECT_GT(poi->PrevTime(), 0);
  EXPECT_NEAR(poi->MoveDistance(), DistanceFrom(48.85, 2.35, 48.95, 2.35), 1e-9);
  EXPECT_EQ(poi->MoveDirection(), 0);  // due north
  const TDateTime prevTime = poi->PrevTime();
  const double distance = poi->MoveDistance();
  scene.group->OnMove = [](TObject*, TLWShape*, bool& cancel) { cancel = true; };
  poi->SetPosition(48.95, 2.45);
  EXPECT_EQ(poi->Latitude(), 48.95);
  EXPECT_EQ(poi->Longitude(), 2.35);
  EXPECT_EQ(poi->PrevTime(), prevTime);
  EXPECT_EQ(poi->MoveDistance(), distance);
  EXPECT_EQ(poi->MoveDirection(), 0);
}

// The previous position answers what the shape keeps for it; a block is made only for one that is
// not where the shape stands (a shape placed once keeps none, one never placed answers -77).
TEST(ShapeColdBlock, ThePreviousPositionIsWhereTheLastMoveStartedWhetherKeptApartOrNot) {
  ColdScene scene;
  TLWShapePOI* unplaced = scene.group->AddPoi(kShapeNotPlaced, kShapeNotPlaced);
  TLWShapePOI* poi = scene.group->AddPoi(48.85, 2.35);
  TLWShapeLine* line = scene.group->AddLine({45.0, 5.0, 45.2, 5.2});
  bool veto = false;
  scene.group->OnMove = [&veto](TObject*, TLWShape*, bool& cancel) { cancel = veto; };
  struct Step {
    const char* Name;
    TLWShape* Shape;
    bool Move, Veto;
    double Lat, Lng;
    double Want[4];  // position, previous position
    int Cold;        // the block made: 0 no, 1 yes, -1 either (the move's time makes it)
  };
  const Step steps[] = {
      {"never placed", unplaced, false, false, 0, 0, {-77, -77, -77, -77}, -1},
      {"a first placement refused", unplaced, true, true, 48.85, 2.35, {-77, -77, -77, -77}, -1},
      {"placed once", poi, false, false, 0, 0, {48.85, 2.35, 48.85, 2.35}, 0},
      {"a move", poi, true, false, 48.95, 2.45, {48.95, 2.45, 48.85, 2.35}, 1},
      {"a move refused", poi, true, true, 10, 20, {48.95, 2.45, 48.85, 2.35}, 1},
      {"a move to where it stands", poi, true, false, 48.95, 2.45, {48.95, 2.45, 48.95, 2.45}, 1},
      {"a line moved", line, true, false, 46.1, 6.1, {46.1, 6.1, 45.1, 5.1}, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    veto = step.Veto;
    if (step.Move) step.Shape->SetPosition(step.Lat, step.Lng);
    EXPECT_NEAR(step.Shape->Latitude(), step.Want[0], 1e-9);
    EXPECT_NEAR(step.Shape->Longitude(), step.Want[1], 1e-9);
    EXPECT_NEAR(step.Shape->PrevLatitude(), step.Want[2], 1e-9);
    EXPECT_NEAR(step.Shape->PrevLongitude(), step.Want[3], 1e-9);
    if (step.Cold >= 0) {
      EXPECT_EQ(step.Shape->FCold.P != nullptr, step.Cold == 1);
    }
  }
  // The description and the item are kept in the block too, and left out of it while unset.
  TLWShapeMarker* marker = scene.group->AddMarker(48.0, 2.0);
  marker->setDescription("");
  marker->setItem(nullptr);
  EXPECT_EQ(marker->FCold.P, nullptr);
  marker->setDescription("a quay");
  marker->setItem(poi);
  EXPECT_EQ(marker->Description(), "a quay");
  EXPECT_EQ(marker->item(), poi);
  EXPECT_EQ(marker->PrevLatitude(), 48.0);
}

// A shape keeps its class name as its number among the names the process uses: each shape answers
// its own name, and a name beyond the numbers a process may use is refused with a reason (in a
// child process: the names taken stay taken for the rest of the process).
class TNamedShape : public TLWShape {
public:
  TNamedShape(TLWShapeList* List, std::string Name) : TLWShape(List, std::move(Name)) {}
};

TEST(ShapeClassNameDeathTest, EachShapeAnswersItsOwnClassNameAndTooManyNamesAreRefused) {
  // The child's answer: 0 when every check held, else the number of the first that failed. It
  // ends through exit, not _exit: the map's helper threads are joined by the handlers that run at
  // exit, as in a program that ends (a thread checker reports a thread never joined).
  const auto check = []() -> int {
    ColdScene scene;
    TLWShapeList* list = scene.group->Markers();
    scene.group->AddMarker(0, 0);  // the marker's name is taken before the others
    std::vector<std::unique_ptr<TNamedShape>> shapes;
    int made = 0;
    try {
      for (int i = 0; i < 300; ++i) {
        shapes.push_back(std::make_unique<TNamedShape>(list, "TNamedShape" + std::to_string(i)));
        ++made;
      }
    } catch (const std::length_error& e) {
      if (std::string_view(e.what()).find("TNamedShape") == std::string_view::npos) return 3;
    }
    // The names the process had taken before (the library's own classes) and these: 256 in all.
    if (made < 200 || made >= 256) return 1;
    for (int i = 0; i < made; ++i)
      if (shapes[static_cast<size_t>(i)]->ClassName() != "TNamedShape" + std::to_string(i)) return 2;
    // A name already taken is still given out.
    TNamedShape again(list, "TNamedShape7");
    if (again.ClassName() != "TNamedShape7" || scene.group->AddMarker(1, 2)->ClassName() != "TLWShapeMarker") return 4;
    return 0;
  };
  EXPECT_EXIT(std::exit(check()), ::testing::ExitedWithCode(0), "");
}

// A class name given as text, as a class gives its own, answers as the same name given as a string.
// Names made one after the other on one thread that differ in one byte, at each place of names
// of 1 to 17 bytes, each answer their own name, also when the text lies in one buffer rewritten
// between the shapes (in a child process, as above: the names taken stay taken).
class TTextNamedShape : public TLWShape {
public:
  TTextNamedShape(TLWShapeList* List, const char* Name) : TLWShape(List, Name) {}
};

TEST(ShapeClassNameDeathTest, NamesGivenAsTextOrStringAnswerTheSameByteForByte) {
  const auto check = []() -> int {
    ColdScene scene;
    TLWShapeList* list = scene.group->Markers();
    for (const size_t length : {1, 7, 8, 9, 12, 15, 16, 17}) {
      const std::string base = std::string("TShapeOfAClassNamedHere").substr(0, length);
      for (size_t at = 0; at <= length; ++at) {
        std::string name = base;
        if (at < length) name[at] = static_cast<char>(name[at] ^ 0x20);  // at == length: the base again
        char buffer[32] = {};
        for (const std::string& n : {base, name}) {
          n.copy(buffer, n.size());
          buffer[n.size()] = 0;
          const TTextNamedShape byText(list, buffer);
          const TNamedShape byString(list, n);
          if (byText.ClassName() != n || byString.ClassName() != n) return 1;
          if (&byText.ClassName() != &byString.ClassName()) return 2;
        }
      }
    }
    return 0;
  };
  EXPECT_EXIT(std::exit(check()), ::testing::ExitedWithCode(0), "");
}

// ---- The blocks shapes live in

// A size no shape class has, so that the slots counted are the test's own.
constexpr size_t kTestSlot = 1160;

// Slots are rounded to 8 bytes and lie that far apart; a size that is a multiple of 16 (as the size
// of any object aligned to 16 is) gets slots aligned to 16.
TEST(ShapeSlab, HandsOutDistinctAlignedSlotsAndTakesThemBackForTheNextOnes) {
  struct Case {
    size_t Size, Slot, Alignment;
  };
  for (const Case c : {Case{kTestSlot, 1160, 8}, Case{kTestSlot + 43, 1208, 8}, Case{kTestSlot + 88, 1248, 16}}) {
    SCOPED_TRACE(c.Size);
    const size_t perBlock = (TLWShapeSlab::kBlockSize - 64) / c.Slot;
    const auto before = TLWShapeSlab::Counts();
    std::vector<void*> slots;
    for (size_t i = 0; i < 3 * perBlock; ++i) {
      void* p = TLWShapeSlab::Allocate(c.Size);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % c.Alignment, 0u);
      std::memset(p, static_cast<int>(i & 0xFF), c.Size);
      slots.push_back(p);
    }
    std::vector<uintptr_t> sorted;
    for (void* p : slots) sorted.push_back(reinterpret_cast<uintptr_t>(p));
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a slot handed out twice";
    uintptr_t closest = UINTPTR_MAX;
    for (size_t i = 1; i < sorted.size(); ++i) closest = std::min(closest, sorted[i] - sorted[i - 1]);
    if (TLWShapeSlab::Pooled()) {
      EXPECT_EQ(closest, c.Slot);
    }
    for (size_t i = 0; i < slots.size(); ++i) {
      const auto* bytes = static_cast<const unsigned char*>(slots[i]);
      ASSERT_EQ(bytes[0], i & 0xFF);
      ASSERT_EQ(bytes[c.Size - 1], i & 0xFF);
    }
    if (TLWShapeSlab::Pooled()) {
      EXPECT_EQ(TLWShapeSlab::Counts().Slots, before.Slots + slots.size());
      EXPECT_GE(TLWShapeSlab::Counts().Blocks, before.Blocks + 3);
      // A slot given back in the middle of a block serves the next shape of its size.
      void* middle = slots[perBlock + 7];
      TLWShapeSlab::Free(middle, c.Size);
      EXPECT_EQ(TLWShapeSlab::Allocate(c.Size), middle);
    }
    for (void* p : slots) TLWShapeSlab::Free(p, c.Size);
    // Blocks left empty go back to the system, but for a few kept for the next shapes.
    const auto after = TLWShapeSlab::Counts();
    EXPECT_EQ(after.Slots, before.Slots);
    if (TLWShapeSlab::Pooled()) {
      EXPECT_LE(after.Blocks, before.Blocks + 4);
    }
    TLWShapeSlab::Free(nullptr, c.Size);
  }
}

// While a hold lasts, blocks that empty stay mapped and serve the next slots, in place of new
// ones; a hold inside another changes nothing; when the last ends, they go back but for the spares.
TEST(ShapeSlab, BlocksEmptiedDuringAHoldServeTheNextSlotsAndGoBackWhenItEnds) {
  if (!TLWShapeSlab::Pooled()) GTEST_SKIP() << "slots come from the general allocator in this build";
  const size_t perBlock = (TLWShapeSlab::kBlockSize - 64) / kTestSlot;
  const auto take = [&](size_t n) {
    std::vector<void*> slots;
    for (size_t i = 0; i < n; ++i) slots.push_back(TLWShapeSlab::Allocate(kTestSlot));
    return slots;
  };
  const auto give = [](const std::vector<void*>& slots) {
    for (void* p : slots) TLWShapeSlab::Free(p, kTestSlot);
  };
  const auto before = TLWShapeSlab::Counts();
  {
    const TLWShapeSlab::THold hold;
    std::vector<void*> first = take(10 * perBlock);
    const auto full = TLWShapeSlab::Counts();
    const std::set<uintptr_t> blocks = [&] {
      std::set<uintptr_t> b;
      for (void* p : first) b.insert(reinterpret_cast<uintptr_t>(p) & ~(TLWShapeSlab::kBlockSize - 1));
      return b;
    }();
    {
      const TLWShapeSlab::THold inner;
      give(first);
    }
    EXPECT_EQ(TLWShapeSlab::Counts().Blocks, full.Blocks) << "the inner hold's end gave blocks back";
    // As many slots again come from the same blocks: no block is mapped anew.
    std::vector<void*> second = take(10 * perBlock);
    EXPECT_EQ(TLWShapeSlab::Counts().Blocks, full.Blocks);
    for (void* p : second)
      EXPECT_EQ(blocks.count(reinterpret_cast<uintptr_t>(p) & ~(TLWShapeSlab::kBlockSize - 1)), 1u);
    give(second);
  }
  const auto after = TLWShapeSlab::Counts();
  EXPECT_EQ(after.Slots, before.Slots);
  EXPECT_LE(after.Blocks, before.Blocks + TLWShapeSlab::kDefaultSpareBlocks);
}

// Blocks that empty beyond the spares give their pages back to the system, and the next blocks
// take their addresses again: a program that fills and empties its maps again and again keeps
// neither the memory nor the address space of the shapes it freed.
TEST(ShapeSlab, EmptiedBlocksGiveTheirPagesBackAndTheNextBlocksTakeTheirPlace) {
  if (!TLWShapeSlab::Pooled()) GTEST_SKIP() << "slots come from the general allocator in this build";
  constexpr size_t kBlocks = 12;
  const size_t perBlock = (TLWShapeSlab::kBlockSize - 64) / kTestSlot;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const auto blockOf = [](const void* p) { return reinterpret_cast<uintptr_t>(p) & ~(TLWShapeSlab::kBlockSize - 1); };
  const auto fill = [&] {
    std::vector<void*> slots;
    for (size_t i = 0; i < kBlocks * perBlock; ++i) {
      slots.push_back(TLWShapeSlab::Allocate(kTestSlot));
      std::memset(slots.back(), 0xA5, kTestSlot);
    }
    return slots;
  };
  // Blocks with a page in memory (a block given back whole to the system has none).
  const auto resident = [&](const std::set<uintptr_t>& blocks) {
    size_t n = 0;
    std::vector<unsigned char> pages(TLWShapeSlab::kBlockSize / page);
    for (const uintptr_t b : blocks)
      if (mincore(reinterpret_cast<void*>(b), TLWShapeSlab::kBlockSize, pages.data()) == 0 &&
          std::any_of(pages.begin(), pages.end(), [](unsigned char v) { return (v & 1) != 0; }))
        ++n;
    return n;
  };
  std::vector<void*> first = fill();
  std::set<uintptr_t> firstBlocks;
  for (void* p : first) firstBlocks.insert(blockOf(p));
  ASSERT_GE(firstBlocks.size(), kBlocks);
  EXPECT_EQ(resident(firstBlocks), firstBlocks.size());
  for (void* p : first) TLWShapeSlab::Free(p, kTestSlot);
  EXPECT_LE(resident(firstBlocks), TLWShapeSlab::kDefaultSpareBlocks) << "emptied blocks kept their pages";

  std::vector<void*> second = fill();
  std::set<uintptr_t> secondBlocks;
  for (void* p : second) secondBlocks.insert(blockOf(p));
  size_t elsewhere = 0;
  for (const uintptr_t b : secondBlocks) elsewhere += firstBlocks.count(b) == 0 ? 1 : 0;
  // But the first block of a size, on ordinary pages, which goes back to the system whole.
  EXPECT_LE(elsewhere, 1u) << "the next blocks were given new addresses";
  for (void* p : second) {
    ASSERT_EQ(static_cast<const unsigned char*>(p)[kTestSlot - 1], 0xA5);
    TLWShapeSlab::Free(p, kTestSlot);
  }
}

// Blocks touched ahead (by a reader with time to spare, PrepareBlock) are the next blocks a size
// opens, as many as asked for and no more; those not taken go back when released.
TEST(ShapeSlab, BlocksTouchedAheadServeTheNextBlocksAndGoBackWhenReleased) {
  if (!TLWShapeSlab::Pooled()) GTEST_SKIP() << "slots come from the general allocator in this build";
  // A size of its own (no spare blocks kept), whose first block, apart, is open.
  constexpr size_t kSlot = kTestSlot + 24;
  std::vector<void*> slots{TLWShapeSlab::Allocate(kSlot)};
  std::memset(slots[0], 0x5A, kSlot);
  const auto blockOf = [](const void* p) { return reinterpret_cast<uintptr_t>(p) & ~(TLWShapeSlab::kBlockSize - 1); };
  TLWShapeSlab::ReleasePrepared();
  ASSERT_EQ(TLWShapeSlab::Prepared(), 0u);
  EXPECT_TRUE(TLWShapeSlab::PrepareBlock(2));
  EXPECT_TRUE(TLWShapeSlab::PrepareBlock(2));
  EXPECT_FALSE(TLWShapeSlab::PrepareBlock(2)) << "more blocks touched ahead than asked for";
  EXPECT_EQ(TLWShapeSlab::Prepared(), 2u);
  // Filling the size's next two blocks takes the two ready ones.
  std::set<uintptr_t> blocks{blockOf(slots[0])};
  while (blocks.size() < 3) {
    slots.push_back(TLWShapeSlab::Allocate(kSlot));
    std::memset(slots.back(), 0x5A, kSlot);
    blocks.insert(blockOf(slots.back()));
  }
  EXPECT_EQ(TLWShapeSlab::Prepared(), 0u) << "new blocks were opened beside the ones touched ahead";
  // One more touched ahead and released: none ready, and the next block serves as before.
  EXPECT_TRUE(TLWShapeSlab::PrepareBlock(1));
  TLWShapeSlab::ReleasePrepared();
  EXPECT_EQ(TLWShapeSlab::Prepared(), 0u);
  while (blocks.size() < 4) {
    slots.push_back(TLWShapeSlab::Allocate(kSlot));
    std::memset(slots.back(), 0x5A, kSlot);
    blocks.insert(blockOf(slots.back()));
  }
  for (void* p : slots) {
    ASSERT_EQ(static_cast<const unsigned char*>(p)[kSlot - 1], 0x5A);
    TLWShapeSlab::Free(p, kSlot);
  }
}

// The blocks' address space is reserved in growing regions; a process whose address space is
// limited still gets every block that fits under the limit (smaller regions), not an out-of-memory
// error at the first region too large for it.
TEST(ShapeSlabDeathTest, AProcessWithLittleAddressSpaceGetsTheBlocksThatFit) {
  if (!TLWShapeSlab::Pooled()) GTEST_SKIP() << "slots come from the general allocator in this build";
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's shadow memory needs an unlimited address space";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the thread sanitizer's shadow memory needs an unlimited address space";
#endif
#endif
  // 14 blocks (28 MiB) under a limit of 48 MiB more than the process maps now: regions of 16 and
  // 32 MiB (and the room to align them) would not fit, two of 16 MiB do.
  const auto fillUnderALimit = [] {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages * static_cast<size_t>(sysconf(_SC_PAGESIZE))) + (rlim_t{48} << 20);
    rlimit r{};
    r.rlim_cur = r.rlim_max = limit;
    if (setrlimit(RLIMIT_AS, &r) != 0) _exit(2);
    try {
      const size_t perBlock = (TLWShapeSlab::kBlockSize - 64) / kTestSlot;
      for (size_t i = 0; i < 14 * perBlock; ++i) std::memset(TLWShapeSlab::Allocate(kTestSlot), 1, kTestSlot);
    } catch (const std::bad_alloc&) {
      _exit(1);
    }
    _exit(0);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fillUnderALimit(), ::testing::ExitedWithCode(0), "");
}

TEST(ShapeSlab, SizesBeyondTheLargestSlotComeFromTheGeneralAllocator) {
  const auto before = TLWShapeSlab::Counts();
  void* big = TLWShapeSlab::Allocate(TLWShapeSlab::kLargestSlot + 1);
  std::memset(big, 0x5A, TLWShapeSlab::kLargestSlot + 1);
  EXPECT_EQ(TLWShapeSlab::Counts().Slots, before.Slots);
  TLWShapeSlab::Free(big, TLWShapeSlab::kLargestSlot + 1);
}

TEST(ShapeSlab, ThreadsTakingAndGivingBackSlotsAtOnceNeverShareOne) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  const auto before = TLWShapeSlab::Counts();
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &faults] {
      std::vector<uint64_t*> held;
      for (int r = 0; r < kRounds; ++r) {
        auto* p = static_cast<uint64_t*>(TLWShapeSlab::Allocate(kTestSlot));
        p[0] = p[1] = (static_cast<uint64_t>(t) << 32) | static_cast<uint64_t>(r);
        held.push_back(p);
        if (r % 3 == 2) {
          // Gives back two of every three, so blocks fill, empty and are taken again.
          for (int k = 0; k < 2; ++k) {
            uint64_t* q = held[held.size() - 1 - static_cast<size_t>(k)];
            if (q[0] != q[1] || (q[0] >> 32) != static_cast<uint64_t>(t)) ++faults[static_cast<size_t>(t)];
            TLWShapeSlab::Free(q, kTestSlot);
          }
          held.resize(held.size() - 2);
        }
      }
      for (uint64_t* q : held) {
        if (q[0] != q[1] || (q[0] >> 32) != static_cast<uint64_t>(t)) ++faults[static_cast<size_t>(t)];
        TLWShapeSlab::Free(q, kTestSlot);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[static_cast<size_t>(t)], 0) << "thread " << t;
  EXPECT_EQ(TLWShapeSlab::Counts().Slots, before.Slots);
}

TEST(ShapeSlab, ShapesOfAGroupLiveInTheBlocksAndLeaveThemWithTheGroup) {
  const auto before = TLWShapeSlab::Counts();
  size_t beside = 0;
  {
    TLWWorldInfo world;
    TLWCanvas canvas{1.0};
    TLWShapesGroup manager{&canvas, nullptr, &world};
    TLWShapes* group = manager.getShapes("g");
    const auto made = TLWShapeSlab::Counts();  // the manager's own shapes included
    group->BeginUpdate();
    for (int i = 0; i < 10000; ++i) group->AddPoi(45 + i * 1e-5, 5);
    for (int i = 0; i < 100; ++i) group->AddMarker(45, 5 + i * 1e-5);
    group->EndUpdate(false);
    if (TLWShapeSlab::Pooled()) {
      EXPECT_EQ(TLWShapeSlab::Counts().Slots, made.Slots + 10100);
    }
    // Styled when first asked whether they show, the points keep their look in blocks made
    // beside them, which live in the blocks too: as many for each point.
    for (int i = 0; i < group->Pois()->Count(); ++i) group->Pois()->getPoi(i)->getVisible();
    const auto styled = TLWShapeSlab::Counts();
    beside = (styled.Slots - made.Slots - 10100) / 10000;
    if (TLWShapeSlab::Pooled()) {
      EXPECT_EQ(styled.Slots, made.Slots + 10100 + 10000 * beside);
    }
    // Removed one by one, from the middle too: each gives back its slot and those of its blocks.
    for (int i = 0; i < 50; ++i) group->Pois()->getPoi(100)->Remove();
    if (TLWShapeSlab::Pooled()) {
      EXPECT_EQ(TLWShapeSlab::Counts().Slots, styled.Slots - 50 * (1 + beside));
    }
  }
  const auto after = TLWShapeSlab::Counts();
  EXPECT_EQ(after.Slots, before.Slots);
  if (TLWShapeSlab::Pooled()) {
    // Empty blocks kept for the next shapes: a few of each size the group used (points,
    // markers and the blocks made beside the points).
    EXPECT_LE(after.Blocks, before.Blocks + TLWShapeSlab::kDefaultSpareBlocks * (2 + beside));
  }
}

}  // namespace
}  // namespace orvane
