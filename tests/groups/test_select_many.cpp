// Selecting many shapes at once (the manager's SelectShapes, used by the free-hand lasso): the same
// selection, the same events of the selection and the same looks as selecting them one by one,
// with one repaint of the map instead of one per shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "support/lwLayerMapTest.h"
#include "support/lwTestSupport.h"
#include "support/lwTestView.h"
#include "tools/ulwNativeFreeHand.h"

namespace orvane {
namespace {

using namespace orvane::test;

using test::FakeParent;

// What the host hears while shapes are selected: every event of the selection, in order, with
// the selection's size when it came.
struct TJournal {
  std::vector<std::string> Events;
  std::vector<std::string> Looks;  // opacity of each shape afterwards, in creation order
  std::vector<std::string> Order;  // the selection afterwards
  int32_t Changed = 0;
};

class SelectManyTest : public ::testing::Test {
protected:
  SelectManyTest() {
    world.FScreenScale = 1;
    CentreView(world, 45, 5, 8, 800, 600);
    manager.OnRePaint = [this](TObject*) { ++repaints; };
    manager.Styles()->setTextRules(".marker {opacity:90} .poi {opacity:80} :selected {opacity:40} #b.marker:selected {opacity:30}");
    TLWShapes* a = manager.getShapes("a");
    TLWShapes* b = manager.getShapes("b");
    for (int32_t i = 0; i < 24; ++i) {
      TLWShapes* g = i % 3 == 0 ? b : a;
      TLWShape* s = i % 2 == 0 ? static_cast<TLWShape*>(g->AddMarker(45 + i * 0.01, 5)) : g->AddPoi(45, 5 + i * 0.01);
      s->setName("s" + std::to_string(i));
      s->UpdateStyle();
      shapes.push_back(s);
    }
  }

  TLWSelectedShapesList& selection() { return *manager.SelectedShapes(); }

  // Selects Pick (with the host's veto Cancel and the selection's group filter Filter) one by
  // one, or at once; already holds the shapes selected before, unheard.
  TJournal Run(bool AtOnce, const std::vector<int32_t>& Pick, const std::vector<int32_t>& Already,
               const std::vector<std::string>& Filter, int32_t CancelEvery) {
    selection().OnChange = nullptr;
    selection().OnSelectShape = nullptr;
    selection().GroupFilter.clear();
    selection().UnSelectedAll();
    for (TLWShape* s : shapes) s->UpdateStyle();
    for (int32_t i : Already) shapes[static_cast<size_t>(i)]->setSelected(true);
    TJournal j;
    selection().GroupFilter = Filter;
    int32_t offered = 0;
    selection().OnSelectShape = [&](TObject*, TLWShape* s, bool& cancel) {
      cancel = CancelEvery > 0 && ++offered % CancelEvery == 0;
      j.Events.push_back("offer " + s->Name() + (cancel ? " refused" : ""));
    };
    selection().OnChange = [&](TObject*) { j.Events.push_back("change " + std::to_string(selection().Count())); };
    std::vector<TLWShape*> picked;
    for (int32_t i : Pick) picked.push_back(shapes[static_cast<size_t>(i)]);
    repaints = 0;
    if (AtOnce) {
      j.Changed = manager.SelectShapes(picked, true);
    } else {
      for (TLWShape* s : picked)
        if (!s->Selected()) {
          s->setSelected(true);
          if (s->Selected()) ++j.Changed;
        }
    }
    for (TLWShape* s : shapes) j.Looks.push_back(s->Name() + "=" + std::to_string(s->Opacity()));
    for (int32_t i = 0; i < selection().Count(); ++i) j.Order.push_back(selection().getShape(i)->Name());
    selection().OnChange = nullptr;
    selection().OnSelectShape = nullptr;
    return j;
  }

  TLWWorldInfo world;
  TLWShapesGroup manager{nullptr, FakeParent(), &world};
  std::vector<TLWShape*> shapes;
  int32_t repaints = 0;
};

TEST_F(SelectManyTest, SelectsAsOneByOneWouldInOneRepaint) {
  struct Case {
    const char* name;
    std::vector<int32_t> pick, already;
    std::vector<std::string> filter;
    int32_t cancelEvery;
  };
  const std::vector<int32_t> some{20, 3, 4, 11, 0, 7, 15, 16, 9, 23, 1};
  const Case cases[] = {
      {"plain", some, {}, {}, 0},
      {"some selected before", some, {4, 9, 2}, {}, 0},
      {"group filter, letter case ignored", some, {}, {"B"}, 0},
      {"host refuses every third", some, {7}, {}, 3},
      {"a shape twice", {5, 6, 5, 8}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TJournal one = Run(false, c.pick, c.already, c.filter, c.cancelEvery);
    const int32_t oneByOneRepaints = repaints;
    const TJournal many = Run(true, c.pick, c.already, c.filter, c.cancelEvery);
    EXPECT_GT(one.Changed, 1);
    EXPECT_EQ(many.Changed, one.Changed);
    EXPECT_EQ(many.Events, one.Events);
    EXPECT_EQ(many.Order, one.Order);
    EXPECT_EQ(many.Looks, one.Looks);
    EXPECT_GE(oneByOneRepaints, one.Changed);
    EXPECT_EQ(repaints, 1);
  }
}

// Everything a sheet can write into a marker or a point of interest, as text.
std::string LookOf(TLWShape* s) {
  std::string look = s->Name() + " color " + std::to_string(s->Color()) + " opacity " + std::to_string(s->Opacity()) +
                     " scale " + std::to_string(s->Scale()) + " z " + std::to_string(s->ZIndex()) + " border " +
                     std::to_string(s->BorderColor()) + "/" + std::to_string(s->BorderSize()) + " visible " +
                     std::to_string(s->Visible());
  if (auto* m = dynamic_cast<TLWShapeMarker*>(s)) look += " file " + m->filename();
  if (auto* p = dynamic_cast<TLWShapePOI*>(s)) look += " figure " + std::to_string(p->POIShape());
  return look;
}

std::vector<std::string> LooksOf(const std::vector<TLWShape*>& Shapes) {
  std::vector<std::string> looks;
  for (TLWShape* s : Shapes) looks.push_back(LookOf(s));
  return looks;
}

// Sheets whose rules pick shapes by state, by property, by kind and figure, or not at all; each
// sets what the base rules set too, so that unselecting finds the look it left.
const char* const kSelectionSheets[] = {
    "",
    ".marker {opacity:90;color:green} .poi {opacity:80;color:green} :selected {opacity:40;color:red} "
    "#b.marker:selected {opacity:30}",
    ".marker {opacity:90;bsize:1} .poi {opacity:80;bsize:1} .marker:selected {if:kind=cafe;opacity:33} "
    ".kind:bar {bsize:2} .poi:selected {if:kind=bar;bsize:4;opacity:25}",
    ".marker {color:red;zindex:1} .poi {color:blue;zindex:1} .poi.star {color:white} #a.marker:selected {zindex:9} "
    ".poi:selected {color:black;zindex:8} #s5 {color:gray}",
};

// For each sheet: the shapes selected at once look as when selected one by one, and unselected
// (either way) they look as before.
TEST_F(SelectManyTest, EverySheetStylesABatchAsOneByOneAndUnselectingRestores) {
  for (size_t i = 0; i < shapes.size(); ++i) {
    if (i % 4 == 1) shapes[i]->setProperty("kind", "bar");
    if (i % 4 == 2) shapes[i]->setProperty("kind", "cafe");
    if (auto* p = dynamic_cast<TLWShapePOI*>(shapes[i]); p != nullptr && i % 3 == 1) p->setShape(poiStar);
  }
  const std::vector<int32_t> pick{20, 3, 4, 11, 0, 7, 15, 16, 9, 23, 1, 5, 6, 13};
  std::vector<TLWShape*> picked;
  for (int32_t i : pick) picked.push_back(shapes[static_cast<size_t>(i)]);
  for (const char* text : kSelectionSheets) {
    SCOPED_TRACE(text);
    manager.Styles()->setTextRules(text);
    selection().UnSelectedAll();
    for (TLWShape* s : shapes) s->InvalidStyle();
    const std::vector<std::string> before = LooksOf(shapes);
    for (TLWShape* s : picked) s->setSelected(true);
    const std::vector<std::string> oneByOne = LooksOf(shapes);
    for (TLWShape* s : picked) s->setSelected(false);
    EXPECT_EQ(LooksOf(shapes), before);
    ASSERT_EQ(manager.SelectShapes(picked, true), static_cast<int32_t>(picked.size()));
    EXPECT_EQ(LooksOf(shapes), oneByOne);
    ASSERT_EQ(manager.SelectShapes(picked, false), static_cast<int32_t>(picked.size()));
    EXPECT_EQ(LooksOf(shapes), before);
  }
}

TEST_F(SelectManyTest, UnselectsAsOneByOneWouldInOneRepaint) {
  for (int32_t i : {3, 8, 1, 12, 20}) shapes[static_cast<size_t>(i)]->setSelected(true);
  std::vector<std::string> events;
  selection().OnChange = [&](TObject*) { events.push_back("change " + std::to_string(selection().Count())); };
  repaints = 0;
  // Two of them were not selected: they change nothing.
  EXPECT_EQ(manager.SelectShapes({shapes[8], shapes[2], shapes[20], shapes[3], shapes[5]}, false), 3);
  EXPECT_EQ(events, (std::vector<std::string>{"change 4", "change 3", "change 2"}));
  ASSERT_EQ(selection().Count(), 2);
  EXPECT_EQ(selection().getShape(0), shapes[1]);
  EXPECT_EQ(selection().getShape(1), shapes[12]);
  for (int32_t i : {8, 20, 3}) EXPECT_EQ(shapes[static_cast<size_t>(i)]->Opacity(), i % 2 == 0 ? 90 : 80) << i;
  EXPECT_EQ(repaints, 1);
  selection().OnChange = nullptr;
  // Nothing asked: no repaint.
  repaints = 0;
  EXPECT_EQ(manager.SelectShapes({}, true), 0);
  EXPECT_EQ(repaints, 0);
  EXPECT_EQ(manager.SelectShapes({shapes[1]}, true), 0);
}

// ---- Shapes leaving a large selection ----------------------------------------------------------

// However shapes leave a large selection (the front first, as the manager's own loops take them,
// the back first, from the middle outwards, at random, in one batch, all at once, or freed), the
// others stay in selection order, whether read by index, by range or by the enumerator, and
// shapes selected meanwhile go to its end. The list's own work stays within a few steps a shape,
// not one step for every shape still selected.
TEST(SelectionLeaveTest, TheOthersKeepTheirOrderAndTheWorkStaysLinear) {
  enum TWay { wRemove, wUnselect, wBatch, wFree, wAll };
  struct Case {
    const char* name;
    TWay way;
    int32_t order;  // 0 front first, 1 back first, 2 middle outwards, 3 random
  };
  const Case cases[] = {
      {"Remove, front first", wRemove, 0},        {"Remove, back first", wRemove, 1},
      {"unselected, middle outwards", wUnselect, 2}, {"unselected, random", wUnselect, 3},
      {"in one batch, random", wBatch, 3},        {"freed, front first", wFree, 0},
      {"freed, random", wFree, 3},                {"all at once", wAll, 0},
  };
  constexpr int32_t kShapes = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLWWorldInfo world;
    world.FScreenScale = 1;
    CentreView(world, 45, 5, 8, 800, 600);
    TLWShapesGroup manager{nullptr, FakeParent(), &world};
    TLWShapes* g = manager.getShapes("g");
    std::vector<TLWShape*> all;
    for (int32_t i = 0; i < kShapes + 10; ++i)
      all.push_back(i % 2 == 0 ? static_cast<TLWShape*>(g->AddMarker(45, 5 + i * 1e-4)) : g->AddPoi(45 + i * 1e-4, 5));
    // Selected in a shuffled order: the order of the selection is not the lists' order.
    std::vector<TLWShape*> model(all.begin(), all.begin() + kShapes);
    std::mt19937 rng(42);
    std::shuffle(model.begin(), model.end(), rng);
    TLWSelectedShapesList& selection = *manager.SelectedShapes();
    ASSERT_EQ(manager.SelectShapes(model, true), kShapes);
    const uint64_t before = selection.Steps();

    std::vector<TLWShape*> leaving;
    const auto pick = [&]() -> TLWShape* {
      switch (c.order) {
        case 0: return model.front();
        case 1: return model.back();
        case 2: return model[model.size() / 2];
        default: return model[std::uniform_int_distribution<size_t>(0, model.size() - 1)(rng)];
      }
    };
    uint64_t reading = 0;  // the steps of the checks' own reads
    const auto expectOrder = [&] {
      const uint64_t at = selection.Steps();
      const auto counted = TScopeExit([&] { reading += selection.Steps() - at; });
      ASSERT_EQ(selection.Count(), static_cast<int32_t>(model.size()));
      for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(selection.getShape(static_cast<int32_t>(i)), model[i]) << i;
      EXPECT_EQ(selection.getShape(static_cast<int32_t>(model.size())), nullptr);
      EXPECT_TRUE(std::equal(selection.begin(), selection.end(), model.begin(), model.end()));
      std::vector<TLWShape*> walked;
      for (auto e = selection.GetEnumerator(); e.MoveNext();) walked.push_back(e.Current());
      EXPECT_EQ(walked, model);
    };
    int32_t added = 0;
    if (c.way == wAll) {
      selection.UnSelectedAll();
      model.clear();
    }
    for (int32_t n = 0; !model.empty(); ++n) {
      TLWShape* shape = pick();
      model.erase(std::find(model.begin(), model.end(), shape));
      switch (c.way) {
        case wRemove: selection.Remove(shape); break;
        case wUnselect: shape->setSelected(false); break;
        case wFree: manager.Remove(shape); break;
        default: leaving.push_back(shape); break;
      }
      if (n % 300 == 150) {
        // A read between the leavings, and a shape selected meanwhile, at the end.
        if (c.way != wBatch && added < 10) {
          TLWShape* late = all[static_cast<size_t>(kShapes + added++)];
          late->setSelected(true);
          model.push_back(late);
        }
        if (c.way != wBatch) expectOrder();
      }
    }
    if (c.way == wBatch) {
      // Every other one leaves, checked half-way; then the rest.
      std::vector<TLWShape*> first, second;
      for (size_t i = 0; i < leaving.size(); ++i) (i < leaving.size() / 2 ? first : second).push_back(leaving[i]);
      ASSERT_EQ(manager.SelectShapes(first, false), static_cast<int32_t>(first.size()));
      for (TLWShape* s : all)
        if (s->Selected() && std::find(second.begin(), second.end(), s) == second.end()) FAIL() << "left behind";
      ASSERT_EQ(manager.SelectShapes(second, false), static_cast<int32_t>(second.size()));
    }
    expectOrder();
    EXPECT_EQ(selection.Count(), 0);
    if (c.way != wFree) {
      for (TLWShape* s : all) EXPECT_FALSE(s->Selected());
    }
    EXPECT_LE(selection.Steps() - before - reading, static_cast<uint64_t>(64 * kShapes));
  }
}

// ---- The free-hand lasso on a map -------------------------------------------------------------

class LassoSelectManyTest : public LayerMapTest {};

TEST_F(LassoSelectManyTest, ALassoOverManyShapesRepaintsTheMapOnce) {
  map->ShapesGroup()->ShapesReady = true;
  TLWShapes* group = map->ShapesGroup()->getShapes("places");
  std::vector<TLWShape*> inside;
  for (int32_t y = 60; y < 240; y += 12)
    for (int32_t x = 80; x < 320; x += 12) {
      const TLatLng p = At(x, y);
      inside.push_back(x % 24 == 8 ? static_cast<TLWShape*>(group->AddMarker(p.Lat, p.Lng)) : group->AddPoi(p.Lat, p.Lng));
    }
  const TLatLng out = At(10, 10);
  TLWShape* outside = group->AddMarker(out.Lat, out.Lng);
  host->Pump();
  TLWNativeFreeHand* tool = map->FreeHand();
  tool->setSelection(true);
  TLWShapeLine* line = tool->Line();
  line->Clear();
  for (const auto& [x, y] : {std::pair{60, 40}, std::pair{340, 40}, std::pair{340, 260}, std::pair{60, 260}}) {
    const TLatLng p = At(x, y);
    line->Add(p.Lat, p.Lng);
  }
  int32_t changes = 0, repaints = 0;
  map->ShapesGroup()->SelectedShapes()->OnChange = [&](TObject*) { ++changes; };
  const auto repaint = map->ShapesGroup()->OnRePaint;
  map->ShapesGroup()->OnRePaint = [&](TObject* sender) {
    ++repaints;
    repaint(sender);
  };
  tool->SelectByLasso();
  map->ShapesGroup()->OnRePaint = repaint;
  map->ShapesGroup()->SelectedShapes()->OnChange = nullptr;
  ASSERT_EQ(tool->SelectionList().size(), inside.size());
  for (TLWShape* s : inside) EXPECT_TRUE(s->Selected());
  EXPECT_FALSE(outside->Selected());
  // The selection tells the host of each shape; the map is asked for a frame by the lasso's
  // figure and by the selection, not once a shape.
  EXPECT_EQ(changes, static_cast<int32_t>(inside.size()));
  EXPECT_LE(repaints, 2);
}

// For each sheet: a lasso selects its shapes with the looks of selecting them one by one, and
// unselecting them gives every shape back its look.
TEST_F(LassoSelectManyTest, ALassoSelectionStylesAsOneByOneAndUnselectingRestores) {
  map->ShapesGroup()->ShapesReady = true;
  TLWShapes* a = map->ShapesGroup()->getShapes("a");
  TLWShapes* b = map->ShapesGroup()->getShapes("b");
  std::vector<TLWShape*> all;
  int32_t n = 0;
  for (int32_t y = 20; y < 290; y += 18)
    for (int32_t x = 20; x < 390; x += 18, ++n) {
      const TLatLng p = At(x, y);
      TLWShapes* g = n % 3 == 0 ? b : a;
      TLWShape* s = n % 2 == 0 ? static_cast<TLWShape*>(g->AddMarker(p.Lat, p.Lng)) : g->AddPoi(p.Lat, p.Lng);
      s->setName("s" + std::to_string(n));
      if (n % 4 == 1) s->setProperty("kind", "bar");
      if (n % 4 == 2) s->setProperty("kind", "cafe");
      if (auto* poi = dynamic_cast<TLWShapePOI*>(s); poi != nullptr && n % 3 == 1) poi->setShape(poiStar);
      all.push_back(s);
    }
  host->Pump();
  TLWNativeFreeHand* tool = map->FreeHand();
  tool->setSelection(true);
  TLWSelectedShapesList& selection = *map->ShapesGroup()->SelectedShapes();
  for (const char* text : kSelectionSheets) {
    SCOPED_TRACE(text);
    map->getCartoStyles()->setTextRules(text);
    for (TLWShape* s : all) s->InvalidStyle();
    const std::vector<std::string> before = LooksOf(all);
    TLWShapeLine* line = tool->Line();
    line->Clear();
    for (int32_t k = 0; k < 60; ++k) {
      const double t = 2 * 3.14159265358979 * k / 60, r = 1 + 0.3 * std::sin(4 * t);
      const TLatLng p = At(static_cast<int32_t>(200 + 150 * r * std::cos(t)), static_cast<int32_t>(150 + 110 * r * std::sin(t)));
      line->Add(p.Lat, p.Lng);
    }
    tool->SelectByLasso();
    const std::vector<TLWShape*> lassoed = tool->SelectionList();
    ASSERT_GT(lassoed.size(), 20u);
    ASSERT_LT(lassoed.size(), all.size() - 20);
    const std::vector<std::string> byLasso = LooksOf(all);
    ASSERT_EQ(map->ShapesGroup()->SelectShapes(lassoed, false), static_cast<int32_t>(lassoed.size()));
    EXPECT_EQ(LooksOf(all), before);
    for (TLWShape* s : lassoed) s->setSelected(true);
    EXPECT_EQ(LooksOf(all), byLasso);
    for (TLWShape* s : lassoed) s->setSelected(false);
    EXPECT_EQ(LooksOf(all), before);
    EXPECT_EQ(selection.Count(), 0);
  }
}

}  // namespace
}  // namespace orvane
