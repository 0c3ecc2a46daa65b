// Line companions on a real manager: edit handles and their events with cancel, direction arrows
// (reused in place), altitude batches on the REST worker against a fake geocoding front, a line
// freed while its batches run, slope stretches, the filling from a route, and the handles as drawn
// with and without their pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ulwMapUtil.h"
#include "marker_fixture.h"
#include "platform/lwImageCodecs.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane {
namespace {

// Splits "a,b,c" into numbers.
std::vector<double> Numbers(const std::string& text) {
  // Empty text gives an empty vector, since getline fails at once. A cell that is not a number
  // makes std::stod throw, so a malformed query ends the test with an error instead of passing
  // unseen.
  std::vector<double> v;
  std::stringstream ss(text);
  std::string cell;
  while (std::getline(ss, cell, ',')) v.push_back(std::stod(cell));
  return v;
}

// A geocoding front whose altitude of a point is its latitude x 1000 (so a vertex's answer
// tells which vertex was asked). It records every query, the thread it ran on, and can hold
// the worker until released.
class FakeFront : public TLWGeoLocaliseFront {
public:
  // Logs the query first, then waits for as long as hold is set, then answers. The mutex is given
  // up only inside the wait, which is what lets Release and Queries get in while a request is
  // held.
  std::string Altitudes(const std::string& Query) override {
    std::unique_lock<std::mutex> lock(m);
    queries.push_back(Query);
    threads.push_back(std::this_thread::get_id());
    // Set before the wait, so WaitEntered returns while the answer is still pending. That gap is
    // where the tests move a vertex or free the line.
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return !hold; });
    if (answerShape == "empty") return "";
    std::vector<double> pts = Numbers(Query);
    std::string answer;
    // A query is "lat,lng,lat,lng", so it holds half as many points as numbers.
    size_t count = pts.size() / 2;
    if (answerShape == "short") count = 1;
    if (answerShape == "long") count += 5;
    for (size_t i = 0; i < count; ++i) {
      // The separator alternates between ", " and ",", so a caller has to read both forms: four
      // values come out as "a, b,c, d".
      if (i > 0) answer += i % 2 ? ", " : ",";
      // The five surplus values of a "long" answer have no vertex behind them and use latitude 0.
      const double lat = i < pts.size() / 2 ? pts[2 * i] : 0;
      // The 0.4 makes every answer fractional, so the tests also see the rounding: latitude 10.002
      // is answered as 10002.4 and expected on the vertex as 10002.
      answer += std::to_string(lat * 1000 + 0.4);
    }
    return answer;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m);
    hold = false;
    cv.notify_all();
  }
  // Returns false after ten seconds without a query, so a request that never starts fails the test
  // instead of hanging it. The flag is never cleared, so this tells only of the first query of a
  // fixture.
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; });
  }
  // Returns a copy taken under the lock, because the worker may be appending at the same moment.
  std::vector<std::string> Queries() {
    std::lock_guard<std::mutex> lock(m);
    return queries;
  }

  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> queries;
  std::vector<std::thread::id> threads;
  // Picks the answer: "full" gives one value per point, "short" a single value, "long" five too
  // many, and "empty" no text at all. The tests set it, like hold, before they start a request.
  std::string answerShape = "full";
  bool hold = false;
  bool entered = false;
};

// A route of fixed points.
class FakeRoute : public TLWRoutePathSource {
public:
  std::vector<TLWRoutePoint> points;
  int32_t duration = 0;
  int32_t count() const override { return static_cast<int32_t>(points.size()); }
  // An index outside 0..count()-1 returns false and leaves Point untouched.
  bool getPoint(int32_t index, TLWRoutePoint& Point) const override {
    if (index < 0 || index >= count()) return false;
    Point = points[static_cast<size_t>(index)];
    return true;
  }
  int32_t Duration() const override { return duration; }
};

// Sets up a manager whose altitude requests go to FakeFront and whose notifications are logged in
// messages in order of arrival. Work posted to the main thread runs only when a test pumps the
// dispatcher, so a test can look at the state before and after a deferred step.
class LineCompanionsTest : public ::testing::Test {
protected:
  LineCompanionsTest() {
    world.SetTileSize(256);
    world.setZoom(12);
    world.FScreenScale = 1;
    world.FWidth = 400;
    world.FHeight = 300;
    manager.FGeoLocalise = &front;
    manager.OnNotify = [this](uint32_t msg, TObject* param) { messages.emplace_back(msg, param); };
    group = manager.getShapes("g");
  }
  // The body runs before the members are destroyed. If an assertion leaves a test early while hold
  // is set, the worker blocked in Altitudes is let go before the manager is torn down.
  ~LineCompanionsTest() override { front.Release(); }

  TLWShapeLine* Line(const std::vector<double>& pts) { return group->Lines()->AddLine(pts); }
  // A line of n vertices along a meridian, vertex i at latitude 10 + i / 1000.
  TLWShapeLine* LongLine(int32_t n) {
    // Latitude identifies the vertex: FakeFront answers about 10000 + i for vertex i, and Range
    // turns a query back into vertex indices.
    std::vector<double> pts;
    for (int32_t i = 0; i < n; ++i) {
      pts.push_back(10 + i / 1000.0);
      pts.push_back(5);
    }
    return Line(pts);
  }
  // Pumps the main thread until pred holds (bounded).
  static bool PumpUntil(const std::function<bool()>& pred) { return Dispatcher().pumpUntil(pred, 10000); }
  // The index is the position in the marker list, not the vertex. The two agree for edit handles,
  // which every vertex has, but not for text markers; the Tag holds the vertex index.
  TLWShapeMarker* Handle(TLWShapeLine* line, int32_t i) { return line->Shapes()->Markers()->getMarker(i); }
  static std::pair<double, double> Vertex(const TLWShapeLine* line, int32_t i) {
    return {line->Path(i)->FLat, line->Path(i)->FLng};
  }

  // front, world and canvas are declared ahead of manager, which keeps their addresses, so they
  // are destroyed after it.
  FakeFront front;
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapes* group = nullptr;
  std::vector<std::pair<uint32_t, TObject*>> messages;
};

// ---- Edit handles ------------------------------------------------------------------------------

TEST_F(LineCompanionsTest, EditModeGivesEveryVertexADraggableHandleAndRestoresTheLineType) {
  TLWShapeLine* line = Line({0, 0, 0, 1, 0, 2});
  // A type other than straight is needed here, or neither the switch to ltStraight during editing
  // nor the return to the old type would show.
  line->setLineType(ltBezier);
  line->setEditable(true);
  ASSERT_TRUE(line->Editable());
  EXPECT_EQ(line->LineType(), ltStraight);
  TLWShapes* handles = line->Shapes();
  EXPECT_FALSE(handles->FSerialize);
  EXPECT_TRUE(handles->Visible());
  EXPECT_EQ(handles->ZIndex(), group->ZIndex() + 1);
  ASSERT_EQ(handles->Markers()->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    TLWShapeMarker* h = Handle(line, i);
    EXPECT_EQ(h->Tag(), i);
    EXPECT_TRUE(h->Draggable());
    EXPECT_EQ(h->getProperty("_LPEDIT_"), "true");
    EXPECT_EQ(h->item(), h);
    // item() is the handle itself on every vertex, while _Item() leads to the line from the last
    // handle only and is null on the others.
    EXPECT_EQ(h->_Item(), i == 2 ? static_cast<TObject*>(line) : nullptr);
    EXPECT_DOUBLE_EQ(h->Longitude(), i);
  }
  line->setEditable(false);
  EXPECT_EQ(line->LineType(), ltBezier);
  EXPECT_FALSE(line->Shapes()->Visible());
  EXPECT_EQ(line->Shapes()->Markers()->Count(), 0);
}

TEST_F(LineCompanionsTest, EditModeIsRefusedWhereTheGroupForbidsIt) {
  struct Case {
    const char* name;
    std::function<void(TLWShapes&)> setup;
  } cases[] = {
      {"group not editable", [](TLWShapes& g) { g.FIsEditable = false; }},
      {"vector-tile group", [](TLWShapes& g) {
         // Both settings are applied together; the case does not try either one alone.
         g.FSerialize = false;
         g.setZIndex(-120);
       }},
  };
  for (const Case& c : cases) {
    TLWShapes* g = manager.getShapes(c.name);
    c.setup(*g);
    TLWShapeLine* line = g->Lines()->AddLine({0, 0, 0, 1});
    line->setEditable(true);
    EXPECT_FALSE(line->Editable()) << c.name;
    // A refusal must also leave nothing behind: the companion group for the handles has not been
    // created under the manager.
    EXPECT_FALSE(manager.isExistsShapes(line->NameShapes())) << c.name;
  }
}

// The drag events are called by hand after the handle has been moved, in the order of a real drag:
// OnShapeDrag, then OnShapeDragEnd. The vertex starts at longitude 1 and the handle is put at 1.5.
TEST_F(LineCompanionsTest, DraggingAHandleMovesItsVertexAndACancelPutsItBack) {
  struct Case {
    const char* name;
    bool cancelDrag, cancelEnd;
    double expectLng;  // of vertex 1 at the end
  } cases[] = {
      {"no handler cancels", false, false, 1.5},
      {"drag refused", true, false, 1.5},  // the end still takes the handle's place
      {"end cancelled", false, true, 1.0},
  };
  for (const Case& c : cases) {
    TLWShapeLine* line = Line({0, 0, 0, 1, 0, 2});
    line->setEditable(true);
    line->OnDragEdit = [&](TLWShape*, int32_t, double, double, bool& cancel) { cancel = c.cancelDrag; };
    line->OnDragEnd = [&](TLWShape*, int32_t index, double, double NewLng, bool& cancel) {
      EXPECT_EQ(index, 1);
      EXPECT_DOUBLE_EQ(NewLng, 1.5);
      cancel = c.cancelEnd;
    };
    TLWShapeMarker* h = Handle(line, 1);
    h->SetPosition(0, 1.5);
    bool cancel = false;
    // The answer of OnDragEdit comes back through cancel. A refused drag leaves the vertex at 1.0,
    // though the handle itself stays at 1.5, and it is this place that the end event then reads.
    h->OnShapeDrag(h, h, cancel);
    EXPECT_EQ(cancel, c.cancelDrag) << c.name;
    EXPECT_DOUBLE_EQ(line->Path(1)->FLng, c.cancelDrag ? 1.0 : 1.5) << c.name;
    // Emptied so that the first message afterwards is the one sent by the drag end.
    messages.clear();
    h->OnShapeDragEnd(h);
    ASSERT_FALSE(messages.empty()) << c.name;
    EXPECT_EQ(messages.front(), std::make_pair(kMsgShapeDragEnd, static_cast<TObject*>(h))) << c.name;
    // When the end is cancelled, the drag has already taken the vertex to 1.5, so 1.0 here means
    // the place before the drag was restored.
    EXPECT_DOUBLE_EQ(line->Path(1)->FLng, c.expectLng) << c.name;
    // The handles are rebuilt after the event, on the next turn: the new handle sits on the vertex.
    Dispatcher().pump();
    ASSERT_EQ(line->Shapes()->Markers()->Count(), 3) << c.name;
    EXPECT_DOUBLE_EQ(Handle(line, 1)->Longitude(), c.expectLng) << c.name;
    line->setEditable(false);
  }
}

TEST_F(LineCompanionsTest, DoubleClickOnAHandleDeletesItsVertexUnlessCancelled) {
  for (const bool cancelIt : {false, true}) {
    TLWShapeLine* line = Line({0, 0, 0, 1, 0, 2, 0, 3});
    line->setEditable(true);
    line->OnDblClickEditLine = [&](TLWShape*, int32_t index, double, double, bool& cancel) {
      EXPECT_EQ(index, 2);
      // PathChange already reads pcDelete while the handler runs, so a handler can tell what is
      // about to happen. A cancel has to set it back to pcNone.
      EXPECT_EQ(line->PathChange(), pcDelete);
      cancel = cancelIt;
    };
    TLWShapeMarker* h = Handle(line, 2);
    messages.clear();
    h->OnShapeDblClick(h, h);
    EXPECT_EQ(messages.front(), std::make_pair(kMsgShapeDblClick, static_cast<TObject*>(h)));
    // The handle count is read after this turn, because the handles are rebuilt from the
    // dispatcher and not inside the event.
    Dispatcher().pump();
    // Deleting vertex 2 of longitudes 0, 1, 2, 3 moves the last vertex down, so index 2 then reads
    // longitude 3.
    const int32_t expected = cancelIt ? 4 : 3;
    EXPECT_EQ(line->Count(), expected);
    EXPECT_EQ(line->Shapes()->Markers()->Count(), expected);
    if (cancelIt) EXPECT_EQ(line->PathChange(), pcNone);
    else EXPECT_DOUBLE_EQ(line->Path(2)->FLng, 3);
    line->setEditable(false);
  }
}

TEST_F(LineCompanionsTest, ClickOnTheLastHandleEndsEditModeWhenTheManagerSaysSo) {
  manager.ExitEditableClickLastPointLine = true;
  TLWShapeLine* line = Line({0, 0, 0, 1, 0, 2});
  line->setEditable(true);
  TLWShapeMarker* middle = Handle(line, 1);
  middle->OnShapeClick(middle, middle);
  EXPECT_TRUE(line->Editable());
  TLWShapeMarker* last = Handle(line, 2);
  // Edit mode ends within this call, since Editable() is already false before the pump. The handle
  // count is checked only after the pump has run whatever was posted.
  last->OnShapeRightClick(last, last);
  EXPECT_FALSE(line->Editable());
  Dispatcher().pump();
  EXPECT_EQ(line->Shapes()->Markers()->Count(), 0);
}

TEST_F(LineCompanionsTest, VertexTextsBecomeMarkersWithTheirHint) {
  TLWShapeLine* line = Line({0, 0, 0, 1, 0, 2});
  line->Path(1)->FText = "bridge";
  line->setShowText(true);
  ASSERT_EQ(line->Shapes()->Markers()->Count(), 1);
  TLWShapeMarker* m = Handle(line, 0);
  // The only text sits on vertex 1, so the list holds one marker at index 0 whose Tag still names
  // vertex 1.
  EXPECT_EQ(m->Tag(), 1);
  EXPECT_FALSE(m->Draggable());
  // An empty _LPEDIT_ property tells a text marker from an edit handle, which carries "true" in
  // the same kind of list.
  EXPECT_EQ(m->getProperty("_LPEDIT_"), "");
  EXPECT_EQ(m->ZIndex(), line->ZIndex() + 10);
}

// ---- Direction arrows --------------------------------------------------------------------------

TEST_F(LineCompanionsTest, ArrowsFollowTheSegmentsAndTheFirstVertexIsASquareUnlessAsked) {
  for (const bool arrowAtStart : {false, true}) {
    TLWShapeLine* line = Line({0, 0, 1, 1, 1, 2});
    // Set before setShowDirection, which builds the arrows at once.
    if (arrowAtStart) line->setProperty("_direct_0", "true");
    line->setShowDirection(true);
    TLWShapePOIList* arrows = line->DirectionShapes()->Pois();
    ASSERT_EQ(arrows->Count(), 3);
    // Arrow i points along the segment that arrives at vertex i. Vertex 0 has no such segment: it
    // gets angle 0 as a square, or the bearing of the first segment when an arrow is asked for.
    const int32_t expectAngle[3] = {arrowAtStart ? bearing(0, 0, 1, 1) : 0, bearing(0, 0, 1, 1), bearing(1, 1, 1, 2)};
    for (int32_t i = 0; i < 3; ++i) {
      TLWShapePOI* a = arrows->getPoi(i);
      EXPECT_EQ(a->Tag(), i);
      EXPECT_EQ(a->getProperty("_direct_"), "true");
      EXPECT_EQ(a->Angle(), expectAngle[i]) << i;
      const bool square = i == 0 && !arrowAtStart;
      EXPECT_EQ(a->POIShape(), square ? poiRect : poiArrowHead) << i;
      EXPECT_EQ(a->PixelHeight(), square ? 14 : 18) << i;
      EXPECT_EQ(a->Color(), line->HoverColor());
    }
  }
}

TEST_F(LineCompanionsTest, ArrowsAreReusedAndFollowAddedDeletedAndHiddenVertices) {
  TLWShapeLine* line = Line({0, 0, 0, 1, 0, 2, 0, 3});
  line->setShowDirection(true);
  TLWShapePOIList* arrows = line->DirectionShapes()->Pois();
  std::vector<TLWShapePOI*> before;
  // The addresses are kept to show that later changes move the same objects instead of creating
  // new ones.
  for (int32_t i = 0; i < arrows->Count(); ++i) before.push_back(arrows->getPoi(i));
  ASSERT_EQ(before.size(), 4u);

  line->Add(0, 4);
  ASSERT_EQ(arrows->Count(), 5);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(arrows->getPoi(i), before[static_cast<size_t>(i)]);

  // Arrows are reused by position, not by vertex. The objects at 0..3 stay, the fifth goes, and
  // the one at index 1 moves from longitude 1 to longitude 2.
  line->Delete(1);
  ASSERT_EQ(arrows->Count(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(arrows->getPoi(i), before[static_cast<size_t>(i)]);
  EXPECT_DOUBLE_EQ(arrows->getPoi(1)->Longitude(), 2);

  // The flag is written straight into the vertex, so setShowDirection is called again to have the
  // arrows rebuilt.
  line->Path(2)->FHide = true;
  line->setShowDirection(true);
  ASSERT_EQ(arrows->Count(), 3);
  // Of the four vertices, index 2 is hidden and 0, 1 and 3 keep an arrow. The third arrow
  // therefore carries Tag 3: tags follow vertices and have gaps where one is hidden.
  EXPECT_EQ(arrows->getPoi(2)->Tag(), 3);

  line->setEditable(true);
  EXPECT_FALSE(line->DirectionShapes()->Visible());
  line->setShowDirection(false);
  EXPECT_EQ(arrows->Count(), 0);
  line->setShowDirection(true);  // refused while edited
  EXPECT_FALSE(line->ShowDirection());
}

TEST_F(LineCompanionsTest, APathChangeSeenWhilePaintingRebuildsTheArrowsAfterThePaint) {
  TLWShapeLine* line = Line({0, 0, 0, 1});
  line->setShowDirection(true);
  TLWShapePOIList* arrows = line->DirectionShapes()->Pois();
  // Adding inside an update that ends with false leaves the path marked as modified while the
  // arrows are still the old two. This is the state a paint has to notice.
  group->BeginUpdate();
  line->Add(0, 2);
  group->EndUpdate(false);
  ASSERT_TRUE(line->PathModified());
  manager.FInDraw = true;
  line->Draw();
  EXPECT_EQ(arrows->Count(), 2);  // nothing built during the paint
  line->Draw();
  manager.FInDraw = false;
  EXPECT_EQ(Dispatcher().pump(), 1u);  // one rebuild, however many paints saw the change
  EXPECT_EQ(arrows->Count(), 3);
  // Nothing is left in the queue, so the rebuild does not post another one.
  EXPECT_EQ(Dispatcher().pump(), 0u);
}

// ---- Altitudes ----------------------------------------------------------------------------------

// The vertex range of a query: the vertices are at latitude 10 + i / 1000.
std::string Range(const std::string& query) {
  const std::vector<double> v = Numbers(query);
  // Rounded, not truncated, because (10.05 - 10) * 1000 need not come out as exactly 50 in
  // floating point.
  const auto index = [](double lat) { return static_cast<int>(std::lround((lat - 10) * 1000)); };
  // The last number of a query is a longitude, so the last latitude is the one before it.
  return std::to_string(index(v.front())) + ".." + std::to_string(index(v[v.size() - 2]));
}

TEST_F(LineCompanionsTest, AltitudesAreAskedInSharedBatchesOnTheWorkerAndAppliedOnTheMainThread) {
  TLWShapeLine* line = LongLine(120);
  line->setWaitBeforeAltitudesRequest(0);
  bool notified = false;
  line->getAltitudes([&](TObject* sender) {
    EXPECT_EQ(sender, line);
    EXPECT_TRUE(Dispatcher().isMainThread());
    notified = true;
  });
  // The worker never writes the vertices itself.
  EXPECT_EQ(line->Path(0)->FAlt, kShapeNoAltitude);
  ASSERT_TRUE(PumpUntil([&] { return notified; }));
  std::vector<std::string> ranges;
  for (const std::string& q : front.Queries()) ranges.push_back(Range(q));
  // Neighbouring batches share their boundary vertex, so 50 and 100 are asked twice. The first two
  // hold 51 points each and the last holds 20.
  EXPECT_EQ(ranges, (std::vector<std::string>{"0..50", "50..100", "100..119"}));
  for (std::thread::id id : front.threads) EXPECT_NE(id, std::this_thread::get_id());
  for (int32_t i = 0; i < 120; ++i) EXPECT_EQ(line->Path(i)->FAlt, std::nearbyint((10 + i / 1000.0) * 1000)) << i;
  // The job counter is back at zero by the time the callback has run.
  EXPECT_EQ(line->AltitudeJobs(), 0);
}

TEST_F(LineCompanionsTest, AnswersOfTheWrongLengthAndLinesWithAltitudesAreHandled) {
  struct Case {
    const char* shape;
    bool altitudesAtEnds;
    int32_t queries;
    int32_t filled;  // vertices with an altitude afterwards (of 4)
  } cases[] = {
      {"full", false, 1, 4},
      {"long", false, 1, 4},   // extra values are dropped
      {"short", false, 1, 1},  // the missing ones stay without altitude
      {"full", true, 0, 2},    // first and last known: nothing asked
      {"empty", false, 2, 0},  // asked once more, then left as they were
  };
  for (const Case& c : cases) {
    front.queries.clear();
    front.answerShape = c.shape;
    TLWShapeLine* line = LongLine(4);
    // Only the ends are filled, not the two vertices between. Those stay empty, which shows that
    // the check looks at the first and last vertex alone.
    if (c.altitudesAtEnds) {
      line->Path(0)->FAlt = 1;
      line->Path(3)->FAlt = 2;
    }
    bool done = false;
    line->getAltitudes([&](TObject*) { done = true; });
    // The callback has to come in every case, even when nothing is asked or the front answers with
    // nothing; a caller waiting for it would otherwise wait forever.
    ASSERT_TRUE(PumpUntil([&] { return done; })) << c.shape;
    EXPECT_EQ(static_cast<int32_t>(front.Queries().size()), c.queries) << c.shape;
    int32_t filled = 0;
    for (int32_t i = 0; i < 4; ++i) filled += line->Path(i)->FAlt != kShapeNoAltitude;
    EXPECT_EQ(filled, c.filled) << c.shape;
  }
}

TEST_F(LineCompanionsTest, AVertexMovedWhileItsAltitudeIsAskedKeepsItsOwnAltitude) {
  TLWShapeLine* line = LongLine(3);
  line->setWaitBeforeAltitudesRequest(0);
  front.hold = true;
  bool done = false;
  line->getAltitudes([&](TObject*) { done = true; });
  // The move must come after the query has been sent with the old position. Without this wait the
  // worker might ask for the new place, and the test would prove nothing.
  ASSERT_TRUE(front.WaitEntered());
  line->setPoint(1, 20, 5);
  front.Release();
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_EQ(line->Path(0)->FAlt, 10000);
  // The answer for vertex 1 was 10001, the altitude of the place it has left, so it is dropped and
  // the vertex stays without one.
  EXPECT_EQ(line->Path(1)->FAlt, kShapeNoAltitude);
  EXPECT_EQ(line->Path(2)->FAlt, 10002);
}

TEST_F(LineCompanionsTest, TheBatchRoutineReportsProgressAndStopsOnCancel) {
  TLWShapeLine* line = LongLine(120);
  line->setWaitBeforeAltitudesRequest(0);
  std::vector<int32_t> totals;
  // The explicit TOnGetAltitude selects the overload with progress. The totals are checked
  // straight after the call without pumping, so this form does its batches before it returns.
  line->getAltitudes(TLWShapeLine::TOnGetAltitude([&](TLWShapeLine* sender, int32_t total, bool& cancel) {
    EXPECT_EQ(sender, line);
    totals.push_back(total);
    cancel = total >= 100;
  }));
  // The total grows by 50 a batch, as each batch shares a vertex with the one before. The cancel
  // at 100 comes after 50..100 has been applied, so vertex 100 has its altitude and 101, which
  // belongs to the third batch only, has none.
  EXPECT_EQ(totals, (std::vector<int32_t>{50, 100}));
  EXPECT_NE(line->Path(100)->FAlt, kShapeNoAltitude);
  EXPECT_EQ(line->Path(101)->FAlt, kShapeNoAltitude);
}

TEST_F(LineCompanionsTest, FreeingALineWhileItsBatchesRunIsClean) {
  TLWShapeLine* line = LongLine(120);
  line->setWaitBeforeAltitudesRequest(0);
  line->setShowText(true);
  front.hold = true;
  bool notified = false;
  line->getAltitudes([&](TObject*) { notified = true; });
  ASSERT_TRUE(front.WaitEntered());
  // The worker is inside the first batch at this point. From here on line is a dangling pointer
  // and must not be used again.
  group->Lines()->Delete(group->Lines()->IndexOf(line));
  front.Release();
  // The worker stops after the batch under way; its completion finds no line.
  ASSERT_TRUE(PumpUntil([&] { return manager.ThreadRest()->Count() == 0 && front.Queries().size() == 1; }));
  // The predicate is never true, so each round runs to its timeout. This gives a late completion
  // time to arrive and call back if it were going to.
  for (int i = 0; i < 20; ++i) Dispatcher().pumpUntil([] { return false; }, 5);
  EXPECT_FALSE(notified);
  EXPECT_EQ(front.Queries().size(), 1u);
}

// ---- Slope colours --------------------------------------------------------------------------------

TEST_F(LineCompanionsTest, SlopeStretchesCoverEveryRunOfSegments) {
  // The ranges are slopes in percent: 1 m over 111 m is about 0.9 and gentle, 20 m is about 18 and
  // steep, and -5 m is about -4.5 and down.
  TCSlopeColors& table = manager.SlopeColors();
  table.Add(-1000, 0, 0xFF0000FF);  // down
  table.Add(0, 5, 0xFF00FF00);      // gentle
  table.Add(5, 1000, 0xFFFF0000);   // steep
  // Segments of about 111 m: +1 m is gentle, +20 m steep, -5 m down; vertex 4 repeats vertex 3.
  const double alts[] = {0, 1, 2, 22, 22, 42, 37, 32};
  std::vector<double> pts = {0, 0, 0.001, 0, 0.002, 0, 0.003, 0, 0.003, 0, 0.004, 0, 0.005, 0, 0.006, 0};
  TLWShapeLine* line = Line(pts);
  // With every altitude known beforehand the front is not asked, as the empty query list below
  // confirms.
  for (int32_t i = 0; i < line->Count(); ++i) line->Path(i)->FAlt = alts[i];
  bool done = false;
  line->getSlopeColors([&](TObject*) { done = true; });
  // The line is not ready from the call until the callback, so the result arrives through the
  // dispatcher and not inside getSlopeColors.
  EXPECT_FALSE(line->Ready());
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_TRUE(line->Ready());
  EXPECT_TRUE(front.Queries().empty());

  // With no target group given, the stretches go into the line's own companion group.
  TLWShapeLineList* stretches = line->Shapes()->Lines();
  struct Stretch {
    double fromLat, toLat;
    TAlphaColor color;
  };
  // Vertices: gentle 0..2, steep 2..5 (the zero-length segment 3..4 joins the steep run), down 5..7.
  const Stretch expected[] = {{0, 0.002, 0xFF00FF00}, {0.002, 0.004, 0xFFFF0000}, {0.004, 0.006, 0xFF0000FF}};
  ASSERT_EQ(stretches->Count(), 3);
  for (int32_t k = 0; k < 3; ++k) {
    TLWShapeLine* s = stretches->getLine(k);
    EXPECT_DOUBLE_EQ(s->Path(0)->FLat, expected[k].fromLat) << k;
    EXPECT_DOUBLE_EQ(s->Path(s->Count() - 1)->FLat, expected[k].toLat) << k;
    EXPECT_EQ(s->Color(), expected[k].color) << k;
    EXPECT_EQ(s->Weight(), 8);
    EXPECT_EQ(s->Opacity(), 80);
    EXPECT_EQ(s->ZIndex(), line->ZIndex() + 1);
    // Only the first stretch starts at 0,0, so such a point in a later one would be a vertex that
    // was never filled in.
    for (int32_t i = 0; i < s->Count(); ++i) EXPECT_FALSE(s->Path(i)->FLat == 0 && s->Path(i)->FLng == 0 && k > 0);
  }
  // Every segment is in exactly one stretch: the vertex counts add up to the segments.
  int32_t covered = 0;
  // A stretch of n vertices covers n - 1 segments, and neighbours share a vertex: 2 + 3 + 2 gives
  // the 7 segments of the 8 vertices.
  for (int32_t k = 0; k < 3; ++k) covered += stretches->getLine(k)->Count() - 1;
  EXPECT_EQ(covered, line->Count() - 1);
}

TEST_F(LineCompanionsTest, SegmentsWithoutAltitudeOrOutsideTheTableStayUncoloured) {
  manager.SlopeColors().Add(0, 5, 0xFF00FF00);
  TLWShapeLine* line = Line({0, 0, 0.001, 0, 0.002, 0, 0.003, 0});
  const double alts[] = {0, 1, 50, 51};  // gentle, off the table, gentle
  for (int32_t i = 0; i < 4; ++i) line->Path(i)->FAlt = alts[i];
  // A group passed as the target receives the stretches instead of the line's own group, and is
  // placed one level above the line's group.
  TLWShapes* slopes = manager.getShapes("slopes");
  bool done = false;
  line->getSlopeColors([&](TObject*) { done = true; }, slopes);
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  // The middle segment climbs 49 m in 111 m, about 44 percent, beyond the table's 5. It is left
  // out, and the two gentle segments stay separate stretches though their colour is the same.
  ASSERT_EQ(slopes->Lines()->Count(), 2);
  EXPECT_DOUBLE_EQ(slopes->Lines()->getLine(0)->Path(1)->FLat, 0.001);
  EXPECT_DOUBLE_EQ(slopes->Lines()->getLine(1)->Path(0)->FLat, 0.002);
  EXPECT_EQ(slopes->ZIndex(), group->ZIndex() + 1);
}

// ---- Route ---------------------------------------------------------------------------------------

TEST_F(LineCompanionsTest, ARouteFillsTheLineWithItsTextsAsPointsAndMarkers) {
  FakeRoute route;
  for (int i = 0; i < 5; ++i)
    route.points.push_back(TLWRoutePoint{45.0 + i / 100.0, 4.0, 100.0 + i, "turn " + std::to_string(i), i * 1000});
  route.duration = 600;
  TLWShapeLine* line = Line({1, 1, 2, 2});
  // Turned on before the route is set, so the fill itself has to produce the companions.
  line->setShowText(true);
  line->setRoutePath(&route);
  ASSERT_EQ(line->Count(), 5);
  EXPECT_EQ(line->Path(3)->FText.str(), "turn 3");
  EXPECT_EQ(line->Path(3)->FDistance, 3000);
  EXPECT_EQ(line->Path(3)->FAlt, 103);
  EXPECT_EQ(line->Duration(), 600);
  TLWShapes* texts = line->Shapes();
  // The first and last texts become POIs and the three between them become markers, which is why
  // marker 0 carries "turn 1".
  ASSERT_EQ(texts->Pois()->Count(), 2);
  EXPECT_EQ(texts->Markers()->Count(), 3);
  EXPECT_DOUBLE_EQ(texts->Pois()->getPoi(1)->Latitude(), 45.04);
  EXPECT_EQ(texts->Pois()->getPoi(0)->POIShape(), poiEllipse);
  EXPECT_EQ(texts->Markers()->getMarker(0)->Hint(), "turn 1");

  // A null route is a valid argument and empties the line.
  line->setRoutePath(nullptr);
  EXPECT_EQ(line->Count(), 0);
}

TEST_F(LineCompanionsTest, TheWeatherDateIndexStaysWithinTheForecast) {
  TLWShapeLine* line = Line({0, 0, 0, 1});
  // Valid indices run from 0 to 39. Values outside are clamped to the nearer end, not refused: 45
  // gives 39 and -3 gives 0.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {39, 39}, {45, 39}, {-3, 0}};
  for (const auto& [in, out] : cases) {
    line->setWeatherDateIndex(in);
    EXPECT_EQ(line->WeatherDateIndex(), out) << in;
  }
}

// ---- Edit handles on screen ----------------------------------------------------------------------

class EditHandleDrawTest : public test::MapViewTest {
protected:
  // Makes a plain 11 by 11 picture and returns it as a data URI, so no file or server is needed.
  // Centred on a vertex it reaches 5 pixels each way, which covers the inner probes of the test
  // and leaves the outer ones clear.
  static std::string PngUri(TAlphaColor color) {
    TBitmap bitmap(11, 11);
    bitmap.Clear(color);
    std::vector<uint8_t> png;
    EncodePng(bitmap, png);
    return "data:image/png;base64," + Encode64String(std::string(png.begin(), png.end()));
  }
  // Draws the line's handles once every picture they name is in.
  bool DrawHandles(TLWShapeLine& line) {
    TLWShapeMarkerList& handles = *line.Shapes()->Markers();
    const auto draw = [&] {
      // Each pass starts from an empty canvas, so a pixel can only come from the latest drawing.
      ClearCanvas();
      for (TLWShapeMarker* m : handles) {
        m->UpdateStyle();
        m->ShowOnMap(false);
      }
      handles.Draw();
    };
    const bool settled = PumpUntil(
        [&] {
          // A handle that names a picture is ready once its Graphic exists. One without a name
          // counts as ready, so the case without pictures settles at once.
          for (TLWShapeMarker* m : handles)
            if (!m->filename().empty() && m->Graphic() == nullptr) return false;
          return true;
        },
        draw);
    // Drawn once more, because the last picture may have come in after the previous drawing.
    draw();
    return settled;
  }
};

TEST_F(EditHandleDrawTest, EveryHandleIsDrawnOnItsVertexWithOrWithoutPictures) {
  constexpr TAlphaColor kLine = 0xFF2060E0, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
  struct Case {
    const char* what;
    std::string start, point, end;
    TAlphaColor colour[3];  // at the first, middle and last vertex
  } cases[] = {
      // Without pictures a handle is the built-in disc in the line's colour.
      {"no pictures", "", "", "", {kLine, kLine, kLine}},
      {"pictures", PngUri(kRed), PngUri(kGreen), PngUri(kBlue), {kRed, kGreen, kBlue}},
  };
  // The vertices are 100 pixels apart, so probes up to 12 pixels from one vertex cannot hit the
  // handle of another.
  const int xs[3] = {300, 400, 500};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The names are set on the manager before setEditable, which creates the handles that take
    // them.
    manager.FilenameStartEditLine = c.start;
    manager.FilenamePointEditLine = c.point;
    manager.FilenameEndEditLine = c.end;
    std::vector<double> pts;
    for (const int x : xs) {
      double lat, lng;
      // Working back from screen positions puts the vertices on known pixels, so the probes below
      // need no projection of their own.
      world.XYToLatLng(x, 300, lat, lng);
      pts.insert(pts.end(), {lat, lng});
    }
    TLWShapeLine* line = group->Lines()->AddLine(pts);
    line->setColor(kLine);
    line->setEditable(true);
    ASSERT_EQ(line->Shapes()->Markers()->Count(), 3);
    ASSERT_TRUE(DrawHandles(*line));
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(test::SameRgb(Pixel(xs[i], 300), c.colour[i])) << i << std::hex << " " << Pixel(xs[i], 300);
      // A second probe off the centre shows that the handle has some extent and is not a single
      // dot.
      EXPECT_TRUE(test::SameRgb(Pixel(xs[i] + 3, 297), c.colour[i])) << i;
      EXPECT_EQ(Alpha(xs[i], 300 - 12), 0) << i;
      // This pixel lies on the line's own path. It is empty because DrawHandles draws the handles
      // only, so the colours above cannot come from the line.
      EXPECT_EQ(Alpha(xs[i] + 12, 300), 0) << i;
    }
    line->setEditable(false);
    group->Lines()->Clear();
  }
}

}  // namespace
}  // namespace orvane
