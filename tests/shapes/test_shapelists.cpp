// The typed shape lists, on a real manager and group: ids, the name index, typed access and
// enumeration, factories, deletion (also from destroy handlers), bounds per kind, zoom range and
// visibility, fit-bounds, the drawing pass, the nearest-shape searches and what the group asks of
// its lists.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "support/lwTestSupport.h"
#include "support/lwTestView.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane {
namespace {

// The manager only tests whether it has a map control; nothing here calls into it.
using test::FakeParent;

constexpr double kListLat = 48.85;
constexpr double kListLng = 2.35;

class ShapeListsTest : public ::testing::Test {
protected:
  ShapeListsTest() {
    world.FScreenScale = 1;
    // (kListLat, kListLng) at pixel (400, 300).
    test::CentreView(world, kListLat, kListLng, 10, 800, 600);
    manager.FNotify = &queue;
    group = manager.getShapes("g");
    group->OnChange = [this](TObject*) { ++changes; };
  }

  // The view's bounds as (SW lat, SW lng, NE lat, NE lng).
  std::vector<double> View() const {
    return {world.FSouthWestLatitude, world.FSouthWestLongitude, world.FNorthEastLatitude, world.FNorthEastLongitude};
  }
  static std::vector<double> Bounds(const TLWShapeList& l) {
    return {l.SouthWestLatitude(), l.SouthWestLongitude(), l.NorthEastLatitude(), l.NorthEastLongitude()};
  }
  // Lays every shape of the list out, so that isInView holds its on-screen state.
  static void Layout(TLWShapeList& l) {
    for (int32_t i = 0; i < l.Count(); ++i) l.getShape(i)->ShowOnMap(false);
  }
  int Pending(uint32_t msg, const TObject* param) const {
    int n = 0;
    for (int i = 0; i < queue.Count(); ++i)
      if (auto* m = dynamic_cast<TlwNotifyMessage*>(queue.Objects(i)); m && !m->Abort && m->msg == msg && m->WParam == param)
        ++n;
    return n;
  }

  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLwNotify queue;
  int changes = 0;
  TLWShapesGroup manager{&canvas, FakeParent(), &world};
  TLWShapes* group = nullptr;
};

// ---- Ids, names, typed access -------------------------------------------------------------------

TEST_F(ShapeListsTest, IdsCountFromZeroPerListAndRestartAfterClear) {
  TLWShapePOIList& pois = *group->Pois();
  TLWShapeLineList& lines = *group->Lines();
  struct Step {
    TLWShapeList* list;
    int64_t id;
  };
  const std::vector<Step> steps = {{&pois, 0}, {&pois, 1}, {&lines, 0}, {&pois, 2}, {&lines, 1}};
  for (const Step& s : steps) EXPECT_EQ(s.list->getID(), s.id);
  // Shapes take their id from their list.
  EXPECT_EQ(pois.AddPoi(kListLat, kListLng)->Id(), 3);
  EXPECT_EQ(lines.AddLine()->Id(), 2);
  pois.Clear();
  EXPECT_EQ(pois.Count(), 0);
  EXPECT_EQ(pois.getID(), 0);
  EXPECT_EQ(pois.AddPoi(kListLat, kListLng)->Id(), 1);
  EXPECT_EQ(lines.getID(), 3);  // the other list keeps counting
}

TEST_F(ShapeListsTest, NameIndexIgnoresLetterCaseIncludingUnicodeAndKeepsTheFirstHolder) {
  TLWShapeMarkerList& markers = *group->Markers();
  TLWShape* a = markers.AddMarker(kListLat, kListLng);
  TLWShape* b = markers.AddMarker(kListLat, kListLng + 0.01);
  TLWShape* c = markers.AddMarker(kListLat, kListLng + 0.02);
  a->setName("Église Saint-Éloi");
  b->setName("ÉGLISE SAINT-ÉLOI");  // taken: the index keeps a
  c->setName("Straße");
  struct Case {
    const char* name;
    TLWShape* expected;
  };
  const std::vector<Case> cases = {
      {"église saint-éloi", a}, {"ÉGLISE SAINT-ÉLOI", a}, {"Église Saint-Éloi", a},
      {"STRASSE", c},  // full case folding: ß folds to ss
      {"straße", c},          {"Eglise Saint-Eloi", nullptr}, {"", nullptr}, {"missing", nullptr},
  };
  for (const Case& k : cases) EXPECT_EQ(markers.getName(k.name), k.expected) << k.name;
  EXPECT_EQ(b->Name(), "ÉGLISE SAINT-ÉLOI");
  // When the holder goes, the name is free: the duplicate was never indexed.
  markers.Delete(a->IndexOf());
  EXPECT_EQ(markers.getName("église saint-éloi"), nullptr);
  b->setName("Église Saint-Éloi");
  EXPECT_EQ(markers.getName("ÉGLISE saint-éloi"), b);
}

TEST_F(ShapeListsTest, TypedAccessorsAnswerOrRaiseAtTheEnd) {
  TLWShapeInfoWindowList& windows = *group->InfoWindows();
  TLWShapePOIList& pois = *group->Pois();
  TLWShapeMarkerList& markers = *group->Markers();
  TLWShapeLineList& lines = *group->Lines();
  TLWShapePolygoneList& polys = *group->Polygones();
  windows.AddItem(std::make_unique<TLWShapeInfoWindow>(&windows));
  TLWShape* poi = pois.AddPoi(kListLat, kListLng);
  TLWShape* m0 = markers.AddMarker(kListLat, kListLng);
  TLWShape* m1 = markers.AddMarker(kListLat, kListLng);
  lines.AddLine();
  polys.AddPoly();

  EXPECT_NE(windows.getInfoWindow(0), nullptr);
  EXPECT_EQ(windows.getInfoWindow(1), nullptr);  // at the end: nil
  EXPECT_EQ(windows.getInfoWindow(7), nullptr);
  EXPECT_EQ(pois.getPoi(0), poi);
  EXPECT_THROW(pois.getPoi(1), EListError);
  EXPECT_THROW(pois.getPoi(-1), EListError);
  EXPECT_THROW(lines.getLine(1), EListError);
  EXPECT_THROW(polys.getPoly(1), EListError);
  EXPECT_THROW(markers.getMarker(2), EListError);

  // The marker last added or read is remembered, and forgotten when it is freed.
  EXPECT_EQ(markers.LastMarker(), m1);
  EXPECT_EQ(markers.getMarker(0), m0);
  EXPECT_EQ(markers.LastMarker(), m0);
  markers.Delete(0);
  EXPECT_EQ(markers.LastMarker(), nullptr);
  markers.getMarker(0);
  markers.Clear();
  EXPECT_EQ(markers.LastMarker(), nullptr);
}

TEST_F(ShapeListsTest, EnumeratorsWalkInListOrderAndSeeTheCountChange) {
  TLWShapeLineList& lines = *group->Lines();
  auto e0 = lines.GetEnumerator();
  EXPECT_FALSE(e0.MoveNext());  // empty
  std::vector<TLWShape*> added;
  for (int i = 0; i < 3; ++i) added.push_back(lines.AddLine());

  std::vector<TLWShape*> seen;
  auto e = lines.GetEnumerator();
  while (e.MoveNext()) seen.push_back(e.Current());
  EXPECT_EQ(seen, added);
  EXPECT_FALSE(e.MoveNext());

  // Range-for looks at Count at every step: a line added during the walk is reached.
  seen.clear();
  for (TLWShape* line : lines) {
    seen.push_back(line);
    if (seen.size() == 1) added.push_back(lines.AddLine());
  }
  EXPECT_EQ(seen, added);

  // The info-window enumerator reads through the nil-at-the-end accessor.
  TLWShapeInfoWindowList& windows = *group->InfoWindows();
  windows.AddItem(std::make_unique<TLWShapeInfoWindow>(&windows));
  int n = 0;
  for (TLWShape* w : windows) {
    EXPECT_NE(w, nullptr);
    ++n;
  }
  EXPECT_EQ(n, 1);
}

// ---- Factories --------------------------------------------------------------------------------------

TEST_F(ShapeListsTest, FactoriesFillTheShapeSilentlyThenReportOnce) {
  std::vector<uint32_t> notes;
  manager.OnNotify = [&](uint32_t msg, TObject*) { notes.push_back(msg); };
  bool moved = false;
  group->OnMove = [&](TObject*, TLWShape*, bool&) { moved = true; };
  TLWShapePOIList& pois = *group->Pois();
  TLWShapeMarkerList& markers = *group->Markers();

  changes = 0;
  TLWShape* poi = pois.AddPoi(kListLat, kListLng);
  EXPECT_TRUE(poi->Ready());
  EXPECT_EQ(poi->Latitude(), kListLat);
  EXPECT_EQ(poi->World(), &world);
  EXPECT_TRUE(notes.empty());  // no 3054 while the point was placed
  EXPECT_FALSE(moved);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(pois.ChangedBounds());

  EXPECT_EQ(pois.Add(kListLat + 0.1, kListLng), 1);
  EXPECT_EQ(markers.Add(kListLat, kListLng), 0);
  EXPECT_EQ(markers.Add(kListLat, kListLng), 1);
  EXPECT_EQ(markers.LastMarker(), markers.getShape(1));
  EXPECT_EQ(group->Lines()->Add(), 0);
  EXPECT_EQ(group->Polygones()->Add(), 0);

  // An empty line or polygon leaves the bounds as they are.
  TLWShapeLineList& lines = *group->Lines();
  lines.getBounds(false);
  ASSERT_FALSE(lines.ChangedBounds());
  TLWShape* line = lines.AddLine();
  EXPECT_TRUE(line->Ready());
  EXPECT_FALSE(lines.ChangedBounds());
  EXPECT_EQ(line->Latitude(), kShapeNotPlaced);
}

// ---- Deleting and clearing -------------------------------------------------------------------------

TEST_F(ShapeListsTest, DestroyHandlerThatDeletesAnotherShapeLeavesTheListConsistent) {
  TLWShapeMarkerList& markers = *group->Markers();
  std::vector<TLWShape*> m;
  for (int i = 0; i < 5; ++i) {
    m.push_back(markers.AddMarker(kListLat, kListLng + i * 0.001));
    m.back()->setName("m" + std::to_string(i));
  }
  // Freeing m1 frees m3 too, from m1's destroy handler; m3's own handler removes m1 again
  // (already gone: nothing happens).
  m[1]->OnDestroy = [&](TObject*) { markers.Delete(m[3]->IndexOf()); };
  m[3]->OnDestroy = [&](TObject*) { m[1]->Remove(); };
  int freed = 0;
  manager.OnNotify = [&](uint32_t msg, TObject*) { freed += msg == kMsgShapeFree; };

  markers.Delete(1);
  EXPECT_EQ(freed, 2);
  ASSERT_EQ(markers.Count(), 3);
  EXPECT_EQ(markers.getShape(0), m[0]);
  EXPECT_EQ(markers.getShape(1), m[2]);
  EXPECT_EQ(markers.getShape(2), m[4]);
  EXPECT_EQ(markers.getName("m1"), nullptr);
  EXPECT_EQ(markers.getName("m3"), nullptr);
  EXPECT_EQ(markers.getName("M4"), m[4]);
  EXPECT_EQ(m[4]->IndexOf(), 2);
  EXPECT_THROW(markers.Delete(3), EListError);
}

TEST_F(ShapeListsTest, DestroyHandlerThatClearsItsOwnListDuringDeleteFreesEverythingOnce) {
  TLWShapeLineList& lines = *group->Lines();
  TLWShape* a = lines.AddLine();
  lines.AddLine();
  lines.AddLine();
  a->OnDestroy = [&](TObject*) { lines.Clear(); };
  lines.Delete(0);
  EXPECT_EQ(lines.Count(), 0);
  EXPECT_EQ(lines.AddLine()->IndexOf(), 0);
}

TEST_F(ShapeListsTest, ClearNoOnMapDeletesOffScreenShapesWithOneChangeEach) {
  TLWShapePOIList& pois = *group->Pois();
  pois.AddPoi(kListLat, kListLng);          // on screen
  pois.AddPoi(kListLat + 5, kListLng);      // off screen
  pois.AddPoi(kListLat, kListLng + 0.001);  // on screen
  pois.AddPoi(kListLat - 5, kListLng - 5);  // off screen
  const TLWShape* keep0 = pois.getPoi(0);
  const TLWShape* keep2 = pois.getPoi(2);
  changes = 0;
  pois.ClearNoOnMap();
  ASSERT_EQ(pois.Count(), 2);
  EXPECT_EQ(pois.getPoi(0), keep0);
  EXPECT_EQ(pois.getPoi(1), keep2);
  EXPECT_EQ(changes, 3);  // two deletions, one at the end

  // Every shape off screen: the list empties.
  TLWShapeMarkerList& markers = *group->Markers();
  for (int i = 0; i < 3; ++i) markers.AddMarker(kListLat + 10 + i, kListLng);
  changes = 0;
  markers.ClearNoOnMap();
  EXPECT_EQ(markers.Count(), 0);
  EXPECT_EQ(changes, 4);

  // Info windows keep theirs: only the change is reported.
  TLWShapeInfoWindowList& windows = *group->InfoWindows();
  windows.AddItem(std::make_unique<TLWShapeInfoWindow>(&windows))->SetPosition(kListLat + 10, kListLng);
  changes = 0;
  windows.ClearNoOnMap();
  EXPECT_EQ(windows.Count(), 1);
  EXPECT_EQ(changes, 1);
}

TEST_F(ShapeListsTest, ClearNoOnMapSurvivesAHandlerThatDeletesAKeptShape) {
  TLWShapeLineList& lines = *group->Lines();
  TLWShape* kept = lines.AddLine({kListLat, kListLng, kListLat, kListLng + 0.001});
  TLWShape* gone = lines.AddLine({kListLat + 10, kListLng, kListLat + 10, kListLng + 0.001});
  TLWShape* gone2 = lines.AddLine({kListLat + 11, kListLng, kListLat + 11, kListLng + 0.001});
  (void)gone2;
  gone->OnDestroy = [&](TObject*) { kept->Remove(); };
  lines.ClearNoOnMap();
  EXPECT_EQ(lines.Count(), 0);
}

// A loader thread adds markers to the group while the main thread frees lines (whose destruction
// asks the manager for their companion groups) and animated points (whose destruction takes the
// manager's lock to drop the animation), one by one and by clearing, between draw and animation
// passes (the manager's lock, its group list's, then a shape list's). Under ThreadSanitizer this
// shows any lock taken against that order and any group state the two threads change unguarded.
TEST_F(ShapeListsTest, ShapesFreedWhileALoaderThreadAddsToTheGroupKeepTheLockOrder) {
  TLWShapeLineList& lines = *group->Lines();
  TLWShapePOIList& pois = *group->Pois();
  TLWShapeMarkerList& markers = *group->Markers();
  constexpr int kLoaded = 300;
  constexpr int kRounds = 30;
  std::string text = "[markers]\r\n";
  for (int i = 0; i < kLoaded; ++i)
    text.append("lat=").append(std::to_string(kListLat + i * 1e-6)).append(";lng=").append(std::to_string(kListLng)).append(";\r\n");
  std::atomic<bool> started{false};
  // As the background text loader does: the group's section reader on a thread of its own.
  std::thread loader([&] {
    started = true;
    group->_setToTxt(text);
  });
  while (!started) std::this_thread::yield();
  for (int r = 0; r < kRounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      lines.AddLine({kListLat, kListLng, kListLat + 0.001, kListLng + 0.001});
      pois.AddPoi(kListLat, kListLng)->setAnimationShape(std::make_unique<TLWAnimationShape>(5));
    }
    manager.FForceBounds = true;
    manager.ShapesToDraw();
    manager.UpdateBounds();
    manager.AnimationShapes();
    EXPECT_EQ(group->AnimationCount(), 2);
    lines.Delete(1);
    pois.Delete(0);
    EXPECT_EQ(group->AnimationCount(), 1);
    lines.Clear();
    pois.Clear();
    EXPECT_EQ(group->AnimationCount(), 0);
  }
  loader.join();
  EXPECT_EQ(markers.Count(), kLoaded);
  EXPECT_EQ(lines.Count(), 0);
  EXPECT_EQ(pois.Count(), 0);
  EXPECT_TRUE(group->FShapesAnim.empty());
  EXPECT_EQ(group->UpdateCount(), 0);
  EXPECT_TRUE(group->Modified());
}

// ---- Bounds -------------------------------------------------------------------------------------------

TEST_F(ShapeListsTest, PoiBoundsCountVisibleOnScreenPointsAndStaleStyledHiddenOnes) {
  TLWShapePOIList& pois = *group->Pois();
  // Table of lists: positions with hidden flags; the expected box (empty: the view's).
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> points;
    std::vector<bool> hidden;
    bool inView;
    std::vector<double> expected;
  };
  const double a = kListLat + 0.01, b = kListLng + 0.02;
  const std::vector<Case> cases = {
      {"all visible", {{kListLat, kListLng}, {a, b}}, {false, false}, false, {kListLat, kListLng, a, b}},
      {"first hidden", {{a + 1, b + 1}, {kListLat, kListLng}, {a, b}}, {true, false, false}, true, {kListLat, kListLng, a, b}},
      {"all hidden", {{kListLat, kListLng}, {a, b}}, {true, true}, false, {}},
      {"off screen needs inView", {{kListLat, kListLng}, {kListLat + 5, kListLng}}, {false, false}, false, {kListLat, kListLng, kListLat, kListLng}},
      {"inView counts all", {{kListLat, kListLng}, {kListLat + 5, kListLng}}, {false, false}, true, {kListLat, kListLng, kListLat + 5, kListLng}},
      {"empty", {}, {}, false, {}},
  };
  for (const Case& c : cases) {
    pois.Clear();
    for (size_t i = 0; i < c.points.size(); ++i) {
      TLWShape* p = pois.AddPoi(c.points[i].first, c.points[i].second);
      p->setVisible(!c.hidden[i]);
    }
    Layout(pois);
    manager.FForceBounds = false;
    pois.ChangeBounds();
    pois.getBounds(c.inView);
    EXPECT_EQ(Bounds(pois), c.expected.empty() ? View() : c.expected) << c.what;
    EXPECT_FALSE(pois.ChangedBounds()) << c.what;
  }

  // Fresh bounds are not recomputed unless the manager forces it.
  pois.Clear();
  pois.AddPoi(kListLat, kListLng);
  Layout(pois);
  pois.getBounds(false);
  pois.AddItem(nullptr);
  TLWShape* far = pois.getPoi(0);
  far->setReady(false);
  far->SetPosition(kListLat + 0.5, kListLng);  // not ready: no layout; bounds go stale all the same
  pois.getBounds(true);
  EXPECT_EQ(pois.NorthEastLatitude(), kListLat + 0.5);
  pois.getPoi(0)->setReady(true);

  // A hidden point whose style is stale counts: the sheet changed since it was styled.
  pois.Clear();
  pois.AddPoi(kListLat, kListLng);
  pois.AddPoi(a, b)->setVisible(false);
  manager.FDrawVectorTiles = false;  // no restyling while the bounds are computed
  manager.Styles()->UpdateStylesZoom();
  manager.FForceBounds = true;
  pois.getBounds(true);
  EXPECT_EQ(Bounds(pois), (std::vector<double>{kListLat, kListLng, a, b}));
}

TEST_F(ShapeListsTest, MarkerBoundsOfOneMarkerAreItsOwnOnEveryCall) {
  TLWShapeMarkerList& markers = *group->Markers();
  // No marker: nothing changes.
  markers.ChangeBounds();
  markers.getBounds(false);
  EXPECT_EQ(Bounds(markers), (std::vector<double>{0, 0, 0, 0}));

  TLWShape* m = markers.AddMarker(kListLat, kListLng);
  m->setVisible(false);  // one marker counts even hidden
  for (int call = 0; call < 3; ++call) {
    markers.getBounds(false);
    EXPECT_EQ(Bounds(markers), (std::vector<double>{kListLat, kListLng, kListLat, kListLng})) << call;
    EXPECT_TRUE(markers.ChangedBounds());
  }
  m->setReady(false);
  m->SetPosition(kListLat + 1, kListLng + 1);
  markers.getBounds(false);
  EXPECT_EQ(Bounds(markers), (std::vector<double>{kListLat + 1, kListLng + 1, kListLat + 1, kListLng + 1}));

  // Several: a hidden first marker does not seed the box; none visible gives the view.
  m->SetPosition(kListLat + 3, kListLng + 3);
  m->setReady(true);
  markers.AddMarker(kListLat, kListLng);
  markers.AddMarker(kListLat + 0.01, kListLng - 0.01);
  Layout(markers);
  markers.ChangeBounds();
  markers.getBounds(true);
  EXPECT_EQ(Bounds(markers), (std::vector<double>{kListLat, kListLng - 0.01, kListLat + 0.01, kListLng}));
  EXPECT_FALSE(markers.ChangedBounds());
  markers.getShape(1)->setVisible(false);
  markers.getShape(2)->setVisible(false);
  markers.ChangeBounds();
  markers.getBounds(true);
  EXPECT_EQ(Bounds(markers), View());
}

TEST_F(ShapeListsTest, LineAndPolygonBoundsFollowTheVisibleFlagAndTheLastLayout) {
  for (TLWShapeList* l : std::vector<TLWShapeList*>{group->Lines(), group->Polygones()}) {
    // A shape whose vertices all lie at one position has that position as its bounds.
    auto add = [&](double lat, double lng) -> TLWShape* {
      if (l == group->Lines()) return group->Lines()->AddLine({lat, lng, lat, lng});
      return group->Polygones()->AddPoly({lat, lng, lat, lng, lat, lng});
    };
    TLWShape* hidden = add(kListLat + 0.02, kListLng + 0.02);
    hidden->setVisible(false);
    add(kListLat, kListLng);
    add(kListLat - 0.01, kListLng + 0.01);
    TLWShape* off = add(kListLat - 6, kListLng);
    Layout(*l);
    EXPECT_FALSE(off->isInView());
    l->ChangeBounds();
    l->getBounds(false);
    EXPECT_EQ(Bounds(*l), (std::vector<double>{kListLat - 0.01, kListLng, kListLat, kListLng + 0.01}));
    EXPECT_FALSE(l->ChangedBounds());
    l->ChangeBounds();
    l->getBounds(true);
    EXPECT_EQ(Bounds(*l), (std::vector<double>{kListLat - 6, kListLng, kListLat, kListLng + 0.01}));

    // The visible flag alone decides, not the zoom: a list out of its zoom range computes
    // nothing, but a shape whose list is visible counts whatever its own zoom test says.
    l->setMaxZoom(9);
    l->ChangeBounds();
    l->getBounds(true);
    EXPECT_EQ(Bounds(*l), (std::vector<double>{kListLat - 6, kListLng, kListLat, kListLng + 0.01}));
    EXPECT_FALSE(l->ChangedBounds());
    l->setMaxZoom(25);

    // Nothing counts: the view's bounds.
    for (int32_t i = 0; i < l->Count(); ++i) l->getShape(i)->setVisible(false);
    l->ChangeBounds();
    l->getBounds(true);
    EXPECT_EQ(Bounds(*l), View());
  }
}

TEST_F(ShapeListsTest, BaseAndInfoWindowBoundsStartFromTheView) {
  TLWShapeInfoWindowList& windows = *group->InfoWindows();
  windows.getBounds(false);
  EXPECT_EQ(Bounds(windows), View());
  TLWShape* w = windows.AddItem(std::make_unique<TLWShapeInfoWindow>(&windows));
  w->SetPosition(kListLat, kListLng);
  w->setVisible(true);  // windows start closed
  // One window: a box of 0.5 km around it.
  windows.getBounds(true);
  double latSW, lngSW, latNE, lngNE;
  boundingCoordinates(kListLat, kListLng, 0.5, latSW, lngSW, latNE, lngNE);
  EXPECT_EQ(Bounds(windows), (std::vector<double>{latSW, lngSW, latNE, lngNE}));
  // Without inView the window list's bounds are the view's (its own refresh marked them fresh).
  windows.getBounds(false);
  EXPECT_EQ(Bounds(windows), View());
  // Several: the visible windows' positions.
  for (double d : {0.01, 0.5}) {
    TLWShape* more = windows.AddItem(std::make_unique<TLWShapeInfoWindow>(&windows));
    more->SetPosition(kListLat + d, kListLng + d);
    more->setVisible(true);
  }
  windows.getShape(2)->setVisible(false);
  windows.getBounds(true);
  EXPECT_EQ(Bounds(windows), (std::vector<double>{kListLat, kListLng, kListLat + 0.01, kListLng + 0.01}));
  // One hidden window gives no box.
  windows.Clear();
  windows.AddItem(std::make_unique<TLWShapeInfoWindow>(&windows))->setVisible(false);
  windows.getBounds(true);
  EXPECT_EQ(Bounds(windows), View());
}

// ---- Zoom range, visibility, area tests, fit-bounds ---------------------------------------------------

TEST_F(ShapeListsTest, ZoomRangeStaysWithinTheGroupsAndDecidesVisibility) {
  TLWShapePOIList& pois = *group->Pois();
  group->setMinZoom(5);
  EXPECT_EQ(pois.MinZoom(), 5);  // the group narrows its lists
  pois.setMinZoom(3);
  EXPECT_EQ(pois.MinZoom(), 5);
  pois.setMinZoom(8);
  EXPECT_EQ(pois.MinZoom(), 8);
  group->setMinZoom(6);
  EXPECT_EQ(pois.MinZoom(), 8);  // a narrower range of its own stays
  group->setMaxZoom(16);
  EXPECT_EQ(pois.MaxZoom(), 16);
  pois.setMaxZoom(20);
  EXPECT_EQ(pois.MaxZoom(), 16);

  struct Case {
    uint8_t zoom;
    bool listFlag, groupFlag, visible;
  };
  const std::vector<Case> cases = {{10, true, true, true},   {8, true, true, true},    {7, true, true, false},
                                   {16, true, true, true},   {17, true, true, false},  {10, false, true, false},
                                   {10, true, false, false}};
  for (const Case& c : cases) {
    world.setZoom(c.zoom);
    pois.setVisible(c.listFlag);
    group->setVisible(c.groupFlag);
    EXPECT_EQ(pois.getVisible(), c.visible) << int(c.zoom) << c.listFlag << c.groupFlag;
  }
  world.setZoom(10);
  group->setVisible(true);

  // An unchanged visibility keeps a pending modification.
  pois.setVisible(true);
  group->setModified(true);
  pois.setVisible(true);
  EXPECT_TRUE(group->Modified());
  group->setModified(false);
  pois.setShow(false);
  EXPECT_TRUE(group->Modified());
}

TEST_F(ShapeListsTest, ShowOnMapAndIsInAreaCompareTheBoundsClosed) {
  TLWShapePOIList& pois = *group->Pois();
  pois.AddPoi(kListLat, kListLng);
  pois.AddPoi(kListLat + 0.01, kListLng + 0.01);
  pois.getBounds(true);
  struct Box {
    double swLat, swLng, neLat, neLng;
    bool meets;
  };
  const double n = kListLat + 0.01, e = kListLng + 0.01;
  const std::vector<Box> boxes = {
      {kListLat - 1, kListLng - 1, kListLat + 1, kListLng + 1, true}, {n, e, n + 1, e + 1, true},          // corner touch
      {n + 1e-9, kListLng, n + 1, e, false},               {kListLat - 1, kListLng - 1, kListLat, kListLng, true},
      {kListLat - 1, kListLng - 1, kListLat - 1e-9, kListLng, false},  {kListLat, e + 1e-9, n, e + 1, false},
  };
  for (const Box& b : boxes) EXPECT_EQ(pois.isInArea(b.swLat, b.swLng, b.neLat, b.neLng), b.meets);

  EXPECT_TRUE(pois.ShowOnMap(false));
  pois.setVisible(false);
  EXPECT_FALSE(pois.ShowOnMap(false));
  pois.setVisible(true);
  pois.Clear();
  pois.AddPoi(kListLat + 10, kListLng);
  pois.getBounds(true);
  EXPECT_FALSE(pois.ShowOnMap(true));
}

TEST_F(ShapeListsTest, FitBoundsPostsOneMessageWithTheListOnlyWithAControl) {
  TLWShapeLineList& lines = *group->Lines();
  lines.getBounds(false);
  ASSERT_FALSE(lines.ChangedBounds());
  lines.fitBounds();
  lines.fitBounds();
  EXPECT_TRUE(lines.ChangedBounds());
  EXPECT_EQ(Pending(kDeferredFitBounds, &lines), 1);  // a pending code is not queued twice

  // A manager without a map control has nothing to fit.
  TLwNotify otherQueue;  // outlives the manager, whose own shapes still see it when freed
  TLWShapesGroup detached{&canvas, nullptr, &world};
  detached.FNotify = &otherQueue;
  TLWShapeLineList& other = *detached.getShapes("x")->Lines();
  other.fitBounds();
  EXPECT_TRUE(other.ChangedBounds());
  EXPECT_EQ(otherQueue.Count(), 0);
}

// ---- Drawing ------------------------------------------------------------------------------------------

TEST_F(ShapeListsTest, DrawPassGoesInListOrderAndExchangeReordersIt) {
  std::vector<int64_t> order;
  // Markers and points of interest draw only once their style is applied.
  auto record = [&](TLWShape* s) {
    s->UpdateStyle();
    s->OnAfterDraw = [&](TLWCanvas&, TRect&, TLWShape* item) { order.push_back(item->Id()); };
  };
  TLWShapePOIList& pois = *group->Pois();
  TLWShapeMarkerList& markers = *group->Markers();
  TLWShapeLineList& lines = *group->Lines();
  TLWShapePolygoneList& polys = *group->Polygones();
  TLWShapeInfoWindowList& windows = *group->InfoWindows();
  for (int i = 0; i < 3; ++i) {
    record(pois.AddPoi(kListLat, kListLng));
    record(markers.AddMarker(kListLat, kListLng));
    record(lines.AddLine({kListLat, kListLng, kListLat + 0.001, kListLng + 0.001}));
    record(polys.AddPoly({kListLat, kListLng, kListLat + 0.001, kListLng, kListLat, kListLng + 0.001}));
    TLWShape* window = windows.AddItem(std::make_unique<TLWShapeInfoWindow>(&windows));
    window->setVisible(true);  // a closed window draws nothing
    record(window);
  }
  const std::vector<int64_t> inOrder = {0, 1, 2};
  pois.Draw();
  EXPECT_EQ(order, inOrder);
  for (auto draw : std::vector<std::function<void()>>{[&] { markers.Draw(); }, [&] { lines.Draw(); },
                                                      [&] { polys.Draw(); }, [&] { windows.Draw(); }}) {
    order.clear();
    draw();
    EXPECT_EQ(order, inOrder);
  }
  changes = 0;
  lines.Exchange(0, 2);
  EXPECT_EQ(changes, 1);
  order.clear();
  lines.Draw();
  EXPECT_EQ(order, (std::vector<int64_t>{2, 1, 0}));
  EXPECT_THROW(lines.Exchange(0, 3), EListError);
}

TEST_F(ShapeListsTest, DrawFailureEndsThePassAndReleasesTheLock) {
  std::vector<int> drawn;
  auto build = [&](TLWShapeList& l, std::function<TLWShape*()> add) {
    for (int i = 0; i < 3; ++i) {
      TLWShape* s = add();
      s->UpdateStyle();
      s->OnAfterDraw = [&drawn, i](TLWCanvas&, TRect&, TLWShape*) {
        drawn.push_back(i);
        if (i == 1) throw std::runtime_error("boom");
      };
    }
    (void)l;
  };
  TLWShapePOIList& pois = *group->Pois();
  TLWShapeInfoWindowList& windows = *group->InfoWindows();
  TLWShapeLineList& lines = *group->Lines();
  build(pois, [&] { return pois.AddPoi(kListLat, kListLng); });
  build(windows, [&] {
    TLWShape* window = windows.AddItem(std::make_unique<TLWShapeInfoWindow>(&windows));
    window->setVisible(true);  // a closed window draws nothing
    return window;
  });
  build(lines, [&] { return lines.AddLine({kListLat, kListLng, kListLat + 0.001, kListLng + 0.001}); });

  struct Case {
    TLWShapeList* list;
    std::function<void()> draw;
    const char* message;
  };
  const std::vector<Case> cases = {{&pois, [&] { pois.Draw(); }, "TLWShapePOIList.Draw"},
                                   {&windows, [&] { windows.Draw(); }, "TLWShapeinfowindowList.Draw"},
                                   // Lines let the exception of a drawing pass through.
                                   {&lines, [&] { lines.Draw(); }, "boom"}};
  for (const Case& c : cases) {
    drawn.clear();
    try {
      c.draw();
      ADD_FAILURE() << c.message << ": no exception";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(drawn, (std::vector<int>{0, 1})) << c.message;
    // The lock was released: another thread takes it at once.
    std::atomic<bool> taken{false};
    std::thread([&] {
      c.list->Lock();
      taken = true;
      c.list->UnLock();
    }).join();
    EXPECT_TRUE(taken);
  }
}

// ---- Nearest shapes and shapes by position ------------------------------------------------------------

TEST_F(ShapeListsTest, NearestLineAndPolygonTakeTheFirstOfEquallyNearShapesWithinTheLimit) {
  TLWShapeLineList& lines = *group->Lines();
  TLWShapePolygoneList& polys = *group->Polygones();
  // Shapes whose nearest side runs north-south through a position: an empty one, a farther one,
  // one east of the query point and its exact twin added after it.
  const double d = 0.001;  // about 73 m of longitude at this latitude
  const double near = DistanceFrom(kListLat, kListLng, kListLat, kListLng + d) * 1000;
  const double far = DistanceFrom(kListLat, kListLng, kListLat + 2 * d, kListLng) * 1000;
  for (TLWShapeList* l : std::vector<TLWShapeList*>{&lines, &polys}) {
    auto add = [&](double lat, double lng) -> TLWShape* {
      if (lat == kShapeNotPlaced) return l == &lines ? static_cast<TLWShape*>(lines.AddLine()) : polys.AddPoly();
      const double h = 0.0005;
      if (l == &lines) return lines.AddLine({lat - h, lng, lat + h, lng});
      return polys.AddPoly({lat - h, lng, lat + h, lng, lat, lng + h});
    };
    add(kShapeNotPlaced, kShapeNotPlaced);
    TLWShape* farShape = add(kListLat + 2 * d, kListLng);
    TLWShape* east = add(kListLat, kListLng + d);
    add(kListLat, kListLng + d);
    struct Case {
      int32_t minDistance;
      TLWShape* shape;
      double distance, lat, lng;
    };
    // Distances are measured in world pixels at zoom 18 (about 0.4 m here) and given to the
    // centimetre; positions come back from the pixel grid.
    const std::vector<Case> cases = {
        {0, nullptr, -1, -77, -77},
        {static_cast<int32_t>(near) - 1, nullptr, -1, -77, -77},
        {static_cast<int32_t>(near) + 1, east, near, kListLat, kListLng + d},
        {100000, east, near, kListLat, kListLng + d},
    };
    for (const Case& c : cases) {
      TLWShape* shape;
      double distance, lat, lng;
      if (l == &lines) {
        const TNearestLine r = lines.NearestLineToPoint(kListLat, kListLng, c.minDistance);
        shape = r.Line, distance = r.Distance, lat = r.Lat, lng = r.Lng;
      } else {
        const TNearestPolygone r = polys.NearestPolygoneToPoint(kListLat, kListLng, c.minDistance);
        shape = r.Polygone, distance = r.Distance, lat = r.Lat, lng = r.Lng;
      }
      EXPECT_EQ(shape, c.shape) << c.minDistance;
      EXPECT_NEAR(distance, c.distance, c.shape ? 0.5 : 0) << c.minDistance;
      EXPECT_NEAR(lat, c.lat, c.shape ? 1e-5 : 0);
      EXPECT_NEAR(lng, c.lng, c.shape ? 1e-5 : 0);
    }
    EXPECT_GT(far, near);
    (void)farShape;
  }
  // Empty lists.
  group->Lines()->Clear();
  const TNearestLine none = lines.NearestLineToPoint(kListLat, kListLng, 100000);
  EXPECT_EQ(none.Line, nullptr);
  EXPECT_EQ(none.Distance, -1);
  EXPECT_EQ(none.Lat, -77);
  EXPECT_EQ(none.Lng, -77);
}

TEST_F(ShapeListsTest, ShapeByLatLngAnswersTheLastShapeAtExactlyThatPosition) {
  TLWShapePOIList& pois = *group->Pois();
  TLWShape* a = pois.AddPoi(kListLat, kListLng);
  TLWShape* b = pois.AddPoi(kListLat, kListLng);
  pois.AddPoi(kListLat + 1, kListLng);
  EXPECT_EQ(pois.ShapeByLatLng(kListLat, kListLng), b);
  pois.Delete(b->IndexOf());
  EXPECT_EQ(pois.ShapeByLatLng(kListLat, kListLng), a);
  EXPECT_EQ(pois.ShapeByLatLng(kListLat, kListLng + 1e-12), nullptr);
}

TEST_F(ShapeListsTest, SelectedIsAnyShapeAndSetSelectedReachesEveryShape) {
  TLWShapeMarkerList& markers = *group->Markers();
  markers.AddMarker(kListLat, kListLng);
  markers.AddMarker(kListLat, kListLng);
  EXPECT_FALSE(markers.Selected());
  markers.getShape(1)->setSelected(true);
  EXPECT_TRUE(markers.Selected());
  group->setModified(false);
  markers.setSelected(true);
  EXPECT_TRUE(markers.getShape(0)->Selected());
  EXPECT_EQ(manager.SelectedShapes()->Count(), 2);
  EXPECT_TRUE(group->Modified());
  EXPECT_EQ(group->UpdateCount(), 0);
  markers.setSelected(false);
  EXPECT_FALSE(markers.Selected());
  EXPECT_EQ(manager.SelectedShapes()->Count(), 0);
}

// ---- What the group asks of its lists ------------------------------------------------------------------

TEST_F(ShapeListsTest, GroupCountsClearsAndBoundsItsFiveLists) {
  // The manager's own shapes (the edit shadow line and the hint window) count too.
  const int32_t own = manager.Count();
  ASSERT_EQ(own, 2);
  group->InfoWindows()->AddItem(std::make_unique<TLWShapeInfoWindow>(group->InfoWindows()))->SetPosition(kListLat + 3, kListLng + 3);
  group->Pois()->AddPoi(kListLat, kListLng);
  group->Markers()->AddMarker(kListLat + 0.01, kListLng - 0.01);
  group->Markers()->AddMarker(kListLat - 0.01, kListLng);
  group->Lines()->AddLine({kListLat, kListLng + 0.02, kListLat, kListLng + 0.02});
  group->Polygones()->AddPoly();  // no vertex: no bounds
  group->Polygones()->AddPoly({kListLat + 0.005, kListLng + 0.005, kListLat + 0.005, kListLng + 0.005, kListLat + 0.005, kListLng + 0.005});
  EXPECT_EQ(group->Count(), 7);
  EXPECT_EQ(manager.Count(), own + 7);

  group->getBounds(true);
  EXPECT_EQ(group->SouthWestLatitude(), kListLat - 0.01);
  EXPECT_EQ(group->SouthWestLongitude(), kListLng - 0.01);
  EXPECT_EQ(group->NorthEastLatitude(), kListLat + 0.01);
  EXPECT_EQ(group->NorthEastLongitude(), kListLng + 0.02);
  EXPECT_EQ(group->UpdateCount(), 0);

  changes = 0;
  group->Clear();
  EXPECT_EQ(group->Count(), 0);
  EXPECT_TRUE(group->FShapesDraw.empty());
  EXPECT_TRUE(group->Modified());

  // Removing a group frees its shapes; the manager's count follows.
  TLWShapes* other = manager.getShapes("other");
  other->Pois()->AddPoi(kListLat, kListLng);
  EXPECT_EQ(manager.Count(), own + 1);
  other->Remove();
  EXPECT_EQ(manager.Count(), own);
}

TEST_F(ShapeListsTest, EditModeRecomputesTheBoundsOfTheGroupsLists) {
  TLWShape* poi = group->Pois()->AddPoi(kListLat, kListLng);
  group->Markers()->AddMarker(kListLat, kListLng);
  group->Lines()->AddLine();
  group->Pois()->getBounds(true);
  ASSERT_FALSE(group->Pois()->ChangedBounds());
  group->Pois()->AddPoi(kListLat + 0.01, kListLng + 0.01)->ShowOnMap(false);
  poi->ShowOnMap(false);
  group->Pois()->getBounds(true);
  // A move that the bounds have not seen yet, then edit mode.
  poi->setReady(false);
  poi->SetPosition(kListLat - 0.01, kListLng);
  poi->setReady(true);
  poi->ShowOnMap(false);
  manager.FForceBounds = false;
  poi->setEditable(true);
  EXPECT_EQ(group->Pois()->SouthWestLatitude(), kListLat - 0.01);
  EXPECT_FALSE(group->Pois()->ChangedBounds());
  EXPECT_FALSE(group->Lines()->ChangedBounds());
  poi->setEditable(false);
}

// The manager's edit shadow line lies in its private service group; edit mode in a serialised
// group puts that group just above the edited one, edit mode elsewhere or leaving it empties the
// line.
TEST_F(ShapeListsTest, EditModeMovesOrEmptiesTheEditShadowLine) {
  TLWShapeLine* shadow = manager.EditShadowLine();
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->Name(), "_EDIT_SHADOW_LINE_");
  EXPECT_FALSE(shadow->getVisible());
  EXPECT_EQ(shadow->getGroup(), manager.GetPrivateServiceGroup());

  group->setZIndex(40);
  TLWShapeLine* line = group->Lines()->AddLine({kListLat, kListLng, kListLat + 0.01, kListLng + 0.01});
  shadow->Add(kListLat, kListLng);
  line->setEditable(true);
  EXPECT_EQ(shadow->getGroup()->ZIndex(), 41);
  EXPECT_EQ(shadow->Count(), 1);
  line->setEditable(false);
  EXPECT_EQ(shadow->Count(), 0);

  TLWShapes* guarded = manager.getShapes("guarded");
  guarded->FProtectToExternClear = true;
  guarded->setZIndex(70);
  TLWShapeLine* other = guarded->Lines()->AddLine({kListLat, kListLng, kListLat + 0.01, kListLng + 0.01});
  shadow->Add(kListLat, kListLng);
  other->setEditable(true);
  EXPECT_EQ(shadow->getGroup()->ZIndex(), 41);
  EXPECT_EQ(shadow->Count(), 0);
  other->setEditable(false);
}

TEST_F(ShapeListsTest, FreeingTheManagerFreesTheShapesOfEveryGroup) {
  auto owned = std::make_unique<TLWShapesGroup>(&canvas, FakeParent(), &world);
  int freed = 0;
  TLWShapes* g = owned->getShapes("a");
  for (int i = 0; i < 3; ++i) g->Pois()->AddPoi(kListLat, kListLng)->OnDestroy = [&](TObject*) { ++freed; };
  g->Markers()->AddMarker(kListLat, kListLng)->setSelected(true);
  g->Lines()->AddLine()->OnDestroy = [&](TObject*) { ++freed; };
  owned.reset();
  EXPECT_EQ(freed, 4);
}

}  // namespace
}  // namespace orvane
