// The shape base: setters, moves, notifications, names, focus, layout and the destruction
// protocol, on a real manager, group and list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "support/lwTestSupport.h"
#include "support/lwTestView.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"

namespace orvane {
namespace {

// The manager and its groups only test whether they have a map control; nothing here calls into
// it. The control cannot be built in these tests, so the parent is the address of storage that
// holds no control and is never dereferenced.
using test::FakeParent;

constexpr double kShapeLat = 48.85;
constexpr double kShapeLng = 2.35;

// One immediate notification. The parameter is kept as a bare pointer for comparing, and the shape
// behind it may be gone by the time the note is read.
struct Note {
  uint32_t msg;
  TObject* param;
};

// Shapes report over two channels: OnNotify delivers at once into the notes, while FNotify
// collects messages in a queue that nothing here runs, so they can be inspected. The recording
// members are declared before the manager and thus outlive it, which its handlers need while it is
// torn down.
class ShapeTest : public ::testing::Test {
protected:
  ShapeTest() {
    // With a screen scale of 1 the sizes given to shapes are pixels, as the expected boxes assume.
    // Tests that need another scale set it themselves.
    world.FScreenScale = 1;
    // The view's origin puts (kShapeLat, kShapeLng) at pixel (400, 300), from the same unit-square position
    // that the shapes cache.
    test::CentreView(world, kShapeLat, kShapeLng, 10, 800, 600);

    manager.OnNotify = [this](uint32_t msg, TObject* param) { notes.push_back({msg, param}); };
    manager.FNotify = &queue;
    manager.OnRePaint = [this](TObject*) { ++repaints; };
    group = manager.getShapes("g");
    // Counts the redraw requests that reach the group. Calls for a repaint of the whole map are
    // counted apart, in the manager's OnRePaint.
    group->OnChange = [this](TObject*) { ++changes; };
    list = MakeList(group);
  }
  // The lists free their shapes here, while the group and the manager that the shapes unregister
  // from are alive.
  ~ShapeTest() override {
    list.reset();
    tileList.reset();
  }

  // Hands on the changes of the list's shapes to the group it was made for. The group is captured
  // as a pointer and must outlive the list.
  std::unique_ptr<TLWShapeList> MakeList(TLWShapes* g) {
    return std::make_unique<TLWShapeList>(g, &world, [g](TObject* sender) { g->Update(sender); });
  }

  // A ready shape of size x size pixels placed at (lat, lng), filled the way the list factories
  // fill a new shape (not ready while it is filled).
  TLWShape* Add(double lat = kShapeLat, double lng = kShapeLng, int32_t size = 10, TLWShapeList* into = nullptr) {
    TLWShapeList* target = into != nullptr ? into : list.get();
    TLWShape* shape = target->AddItem(std::make_unique<TLWShape>(target));
    shape->setReady(false);
    shape->setWidth(size);
    shape->setHeight(size);
    shape->SetPosition(lat, lng);
    shape->setReady(true);
    return shape;
  }

  // A list in a group of vector-tile kind (z-index -120: no drag, no edit).
  TLWShapeList* TileList() {
    if (!tileList) {
      TLWShapes* tiles = manager.getShapes("tiles");
      tiles->FSerialize = false;
      tiles->setZIndex(-120);
      tileList = MakeList(tiles);
    }
    return tileList.get();
  }

  // To be called after the setup and before the step under test, since adding and preparing shapes
  // may leave entries of their own.
  void ClearLog() {
    notes.clear();
    queue.Clear();
    changes = 0;
    repaints = 0;
  }

  // Immediate codes in order, then the codes waiting in the deferred queue (not aborted).
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> codes;
    for (const Note& n : notes) codes.push_back(n.msg);
    for (uint32_t msg : Deferred()) codes.push_back(msg);
    return codes;
  }
  // The queue may hold other objects, and a dropped message stays in it with its Abort flag set.
  // Both are skipped.
  std::vector<uint32_t> Deferred() const {
    std::vector<uint32_t> codes;
    for (int i = 0; i < queue.Count(); ++i)
      if (auto* m = dynamic_cast<TlwNotifyMessage*>(queue.Objects(i)); m && !m->Abort) codes.push_back(m->msg);
    return codes;
  }
  // Compares the address without reading through it, so it can be asked about a shape that has
  // already been freed.
  bool Pending(uint32_t msg, const TObject* param) const {
    for (int i = 0; i < queue.Count(); ++i)
      if (auto* m = dynamic_cast<TlwNotifyMessage*>(queue.Objects(i)); m && !m->Abort && m->msg == msg && m->WParam == param)
        return true;
    return false;
  }

  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLwNotify queue;
  std::vector<Note> notes;
  int changes = 0;
  int repaints = 0;
  TLWShapesGroup manager{&canvas, FakeParent(), &world};
  TLWShapes* group = nullptr;
  std::unique_ptr<TLWShapeList> list;
  std::unique_ptr<TLWShapeList> tileList;
};

// ---- Construction ---------------------------------------------------------------------------

TEST_F(ShapeTest, NewShapeTakesItsDefaultsFromItsOwners) {
  // The group's defaults must be in place before the shapes are made, because a shape picks them
  // up while it is constructed.
  group->FDefaultRotationShape = true;
  group->FDefaultVisibilityShape = false;
  TLWShape* a = list->AddItem(std::make_unique<TLWShape>(list.get()));
  TLWShape* b = list->AddItem(std::make_unique<TLWShape>(list.get()));
  EXPECT_EQ(a->Parent(), list.get());
  EXPECT_EQ(a->Group(), group);
  EXPECT_EQ(a->OwnerShapes(), &manager);
  EXPECT_EQ(a->OwnerMap(), FakeParent());
  EXPECT_EQ(a->OwnerName(), "g");
  EXPECT_EQ(a->World(), &world);
  EXPECT_EQ(a->Id(), 0);
  EXPECT_EQ(b->Id(), 1);
  EXPECT_EQ(b->IndexOf(), 1);
  EXPECT_TRUE(a->Rotation());
  EXPECT_FALSE(a->getVisible());
  EXPECT_TRUE(a->Ready());
  // A shape that has not been placed stands at -77, in its previous position too. Moves to that
  // value get special treatment, which a test of its own covers.
  EXPECT_EQ(a->Latitude(), -77);
  EXPECT_EQ(a->PrevLongitude(), -77);
  EXPECT_EQ(a->Scale(), 1.0);
  EXPECT_EQ(a->Opacity(), 100);
  EXPECT_EQ(a->Color(), _SHAPE_COLOR_DEFAULT.load());
  EXPECT_EQ(a->BorderColor(), GetShadowColorBy(_SHAPE_COLOR_DEFAULT.load(), 32));
  EXPECT_EQ(a->HoverColor(), 0xFF44CA55u);
  EXPECT_EQ(a->HoverBorderColor(), GetShadowColorBy(0xFF44CA55u, 32));
  EXPECT_EQ(a->StyleIcon(), si3D);
  EXPECT_TRUE(a->Clickable());
  EXPECT_TRUE(a->Serialize());
  EXPECT_FALSE(a->Draggable());
  EXPECT_FALSE(a->Clusterable());
  EXPECT_EQ(a->properties(), "lwshape:TLWShape");
  EXPECT_EQ(a->CountProperties(), 0);
  EXPECT_EQ(a->SpeedKmH(), 0);
  // The draw key of a plain shape is its id divided by a million, so the second shape, with id 1,
  // gets 0.000001.
  EXPECT_DOUBLE_EQ(b->ZindexOrder(), 1 / 1000000.0);
  // Without an owner list there is nothing to take the group, the manager or the world from, so
  // construction refuses null.
  EXPECT_THROW(TLWShape(nullptr), EArgumentException);

  // A shape belongs to the list it was made for.
  auto other = MakeList(group);
  auto stray = std::make_unique<TLWShape>(other.get());
  EXPECT_THROW(list->AddItem(std::move(stray)), EArgumentException);
}

// ---- Setters: clamps and refusals -----------------------------------------------------------

TEST_F(ShapeTest, SettersClampOrRefuseValues) {
  // One call and one reading. Everything is read back as a double, which lets numbers and flags
  // share the expected column.
  struct Row {
    const char* what;
    bool tileGroup;  // the shape lives in a group of z-index -120
    std::function<void(TLWShape&)> act;
    std::function<double(TLWShape&)> read;
    double expected;
  };
  auto zIndex = [](TLWShape& s) { return double(s.ZIndex()); };
  auto scale = [](TLWShape& s) { return s.Scale(); };
  auto opacity = [](TLWShape& s) { return double(s.Opacity()); };
  auto angle = [](TLWShape& s) { return double(s.Angle()); };
  auto draggable = [](TLWShape& s) { return double(s.Draggable()); };
  auto editable = [](TLWShape& s) { return double(s.Editable()); };
  // Z-indexes below -20 are raised to -20. A scale that is zero, negative or not a number ends as
  // 1. Opacity is held to 0 to 100. Angles keep the remainder by 360 together with its sign: 725
  // gives 5 and -400 gives -40. Anchors follow half the size rounded down, so 15 gives 7.
  const Row rows[] = {
      {"zindex -50", false, [](TLWShape& s) { s.setZIndex(-50); }, zIndex, -20},
      {"zindex -20", false, [](TLWShape& s) { s.setZIndex(-20); }, zIndex, -20},
      {"zindex 7", false, [](TLWShape& s) { s.setZIndex(7); }, zIndex, 7},
      {"scale 0", false, [](TLWShape& s) { s.setScale(0); }, scale, 1},
      {"scale -2", false, [](TLWShape& s) { s.setScale(-2); }, scale, 1},
      {"scale NaN", false, [](TLWShape& s) { s.setScale(std::nan("")); }, scale, 1},
      {"scale 2.5", false, [](TLWShape& s) { s.setScale(2.5); }, scale, 2.5},
      {"opacity 250", false, [](TLWShape& s) { s.setOpacity(250); }, opacity, 100},
      {"opacity -5", false, [](TLWShape& s) { s.setOpacity(-5); }, opacity, 0},
      {"opacity 40", false, [](TLWShape& s) { s.setOpacity(40); }, opacity, 40},
      {"angle 725", false, [](TLWShape& s) { s.setAngle(725); }, angle, 5},
      {"angle -400", false, [](TLWShape& s) { s.setAngle(-400); }, angle, -40},
      {"angle 360", false, [](TLWShape& s) { s.setAngle(360); }, angle, 0},
      {"angle 359", false, [](TLWShape& s) { s.setAngle(359); }, angle, 359},
      {"x anchor half of 15", false, [](TLWShape& s) { s.setWidth(15); }, [](TLWShape& s) { return double(s.XAnchor()); }, 7},
      {"y anchor half of 9", false, [](TLWShape& s) { s.setHeight(9); }, [](TLWShape& s) { return double(s.YAnchor()); }, 4},
      {"x anchor set", false, [](TLWShape& s) { s.setXAnchor(3); }, [](TLWShape& s) { return double(s.XAnchor()); }, 3},
      {"draggable", false, [](TLWShape& s) { s.setDraggable(true); }, draggable, 1},
      {"draggable in -120 group", true, [](TLWShape& s) { s.setDraggable(true); }, draggable, 0},
      {"editable", false, [](TLWShape& s) { s.setEditable(true); }, editable, 1},
      {"editable in -120 group", true, [](TLWShape& s) { s.setEditable(true); }, editable, 0},
      {"editable when the shape may not", false,
       [](TLWShape& s) {
         s.setIsEditable(false);
         s.setEditable(true);
       },
       editable, 0},
      {"editable when the group may not", false,
       [](TLWShape& s) {
         s.Group()->FIsEditable = false;
         s.setEditable(true);
         // The group is shared by the other rows, so its flag has to be put back before the next
         // one.
         s.Group()->FIsEditable = true;
       },
       editable, 0},
      {"empty name", false,
       [](TLWShape& s) {
         s.setName("kept");
         // An empty name is refused and leaves the earlier one in place.
         s.setName("");
       },
       [](TLWShape& s) { return double(s.Name() == "kept"); }, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TLWShape* shape = Add(kShapeLat, kShapeLng, 10, row.tileGroup ? TileList() : nullptr);
    row.act(*shape);
    EXPECT_EQ(row.read(*shape), row.expected);
    // Leaves edit mode, so that the next row does not start with a shape of this one as the
    // manager's edit shape.
    shape->setEditable(false);
  }
}

// Switching any shape off leaves no shape in edit mode; a shape that goes leaves the others as
// they are.
TEST_F(ShapeTest, SwitchingAnyShapeOffLeavesNoneInEditMode) {
  TLWShape* a = Add();
  TLWShape* b = Add();
  TLWShape* c = Add();
  // The steps build on each other. The third one is the unusual one: a is not in edit mode, yet
  // switching it off also ends the editing of b.
  struct Step {
    const char* what;
    TLWShape* shape;
    bool on;
    TLWShape* edited;  // the manager's edit shape afterwards, the only one in edit mode
  } steps[] = {
      {"a on", a, true, a},
      {"b on", b, true, b},
      {"a off while b edits", a, false, nullptr},
      {"c on", c, true, c},
      {"c off", c, false, nullptr},
  };
  for (const Step& step : steps) {
    step.shape->setEditable(step.on);
    EXPECT_EQ(manager.EditShape(), step.edited) << step.what;
    for (TLWShape* each : {a, b, c}) EXPECT_EQ(each->Editable(), each == step.edited) << step.what;
  }
  b->setEditable(true);
  // Deleting a shape must not take the path of switching it off, which would end the editing of b.
  list->Delete(a->IndexOf());
  EXPECT_EQ(manager.EditShape(), b);
  EXPECT_TRUE(b->Editable());
  b->setEditable(false);
}

// The key is the id divided by a million, plus the z-index, plus 0.1 while the shape is draggable.
// With id 1 and z-index 4 that is 4.000001, or 4.100001 when draggable, so the id decides between
// shapes of equal z-index.
TEST_F(ShapeTest, DrawKeyFollowsIdZIndexAndDraggable) {
  Add();
  TLWShape* s = Add();  // id 1
  s->setZIndex(4);
  EXPECT_DOUBLE_EQ(s->ZindexOrder(), 1 / 1000000.0 + 4);
  s->setDraggable(true);
  EXPECT_DOUBLE_EQ(s->ZindexOrder(), 1 / 1000000.0 + 4 + 0.1);
  s->setDraggable(false);
  EXPECT_DOUBLE_EQ(s->ZindexOrder(), 1 / 1000000.0 + 4);
}

// ---- Moves -------------------------------------------------------------------------------------

TEST_F(ShapeTest, FirstPlacementStartsTheHistoryWhereTheShapeLands) {
  // Made without Add, which would already have placed the shape.
  TLWShape* s = list->AddItem(std::make_unique<TLWShape>(list.get()));
  s->SetPosition(kShapeLat, kShapeLng);
  EXPECT_EQ(s->Latitude(), kShapeLat);
  EXPECT_EQ(s->PrevLatitude(), kShapeLat);
  EXPECT_EQ(s->PrevLongitude(), kShapeLng);
  // The step from the unplaced -77 must not count as a move, or the shape would start with a large
  // distance and an arbitrary direction.
  EXPECT_EQ(s->MoveDistance(), 0);
  EXPECT_EQ(s->MoveDirection(), 0);
  // A shape without vertices has bounds that shrink to its position.
  EXPECT_EQ(s->NorthEastLat(), kShapeLat);
  EXPECT_EQ(s->SouthWestLng(), kShapeLng);

  // The next move measures from there: haversine on 6378.137 km, bearing rounded to whole
  // degrees in -180..180.
  s->SetPosition(kShapeLat - 0.1, kShapeLng - 0.1);
  EXPECT_EQ(s->PrevLatitude(), kShapeLat);
  EXPECT_NEAR(s->MoveDistance(), DistanceFrom(kShapeLat, kShapeLng, kShapeLat - 0.1, kShapeLng - 0.1), 1e-9);
  const double b = dbearing(kShapeLat, kShapeLng, kShapeLat - 0.1, kShapeLng - 0.1);
  // The helper's bearing is folded from 0..360 into -180..180: about 213 degrees here, which
  // becomes -147.
  EXPECT_EQ(s->MoveDirection(), std::lround(b > 180 ? b - 360 : b));
  EXPECT_LT(s->MoveDirection(), -90);  // south-west
  // Both moves may fall on the same clock tick, so equal times are accepted.
  EXPECT_GE(s->Time(), s->PrevTime());
}

TEST_F(ShapeTest, ACancelledMovePutsEverythingBack) {
  // Either handler can cancel, and both ways must restore the same state.
  for (const bool fromGroup : {false, true}) {
    SCOPED_TRACE(fromGroup ? "group OnMove" : "shape OnShapeMove");
    TLWShape* s = Add();
    // A second move gives the shape a distance, a direction and a previous position that differ
    // from their starting values. Otherwise a reset to the defaults would pass for a restore.
    s->SetPosition(kShapeLat + 0.01, kShapeLng + 0.02);  // some history to keep
    const double lat = s->Latitude(), lng = s->Longitude(), plat = s->PrevLatitude(), plng = s->PrevLongitude();
    const double dist = s->MoveDistance();
    const int32_t dir = s->MoveDirection();
    const TDateTime time = s->Time(), ptime = s->PrevTime();
    const int32_t x = s->X(), y = s->Y();
    int calls = 0;
    TOnShapeMove veto = [&](TObject* sender, TLWShape* item, bool& cancel) {
      EXPECT_EQ(sender, group);
      EXPECT_EQ(item, s);
      // The handler is called after the new position has been stored. Cancelling therefore has to
      // undo the move rather than merely skip it.
      EXPECT_EQ(item->Latitude(), 10);  // handlers see the new position
      ++calls;
      cancel = true;
    };
    if (fromGroup) group->OnMove = veto;
    else s->OnShapeMove = veto;

    s->SetPosition(10, 20);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s->Latitude(), lat);
    EXPECT_EQ(s->Longitude(), lng);
    EXPECT_EQ(s->PrevLatitude(), plat);
    EXPECT_EQ(s->PrevLongitude(), plng);
    EXPECT_EQ(s->MoveDistance(), dist);
    EXPECT_EQ(s->MoveDirection(), dir);
    EXPECT_EQ(s->Time(), time);
    EXPECT_EQ(s->PrevTime(), ptime);
    EXPECT_EQ(s->X(), x);
    EXPECT_EQ(s->Y(), y);
    // The bounds were moved as well and have to return with the position.
    EXPECT_EQ(s->NorthEastLat(), lat);
    // The handlers refer to locals of this pass of the loop and must be detached before it ends.
    group->OnMove = nullptr;
    s->OnShapeMove = nullptr;
  }
}

TEST_F(ShapeTest, MoveEventsFollowTheGroupState) {
  TLWShape* s = Add();
  int shapeEvents = 0, groupEvents = 0;
  s->OnShapeMove = [&](TObject*, TLWShape*, bool&) { ++shapeEvents; };
  group->OnMove = [&](TObject*, TLWShape*, bool&) { ++groupEvents; };
  struct Row {
    const char* what;
    std::function<void()> before, after;
    int shape, group;
    bool notified;
  };
  // Updating the group silences both handlers but not the move message. Free-hand mode and
  // dragging silence the group's handler alone. A shape that is not ready sends nothing, yet it
  // takes the new position in each row.
  const Row rows[] = {
      {"plain", [] {}, [] {}, 1, 1, true},
      {"group in BeginUpdate", [&] { group->BeginUpdate(); }, [&] { group->EndUpdate(false); }, 0, 0, true},
      {"free-hand mode", [&] { manager.FFreeHand = true; }, [&] { manager.FFreeHand = false; }, 1, 0, true},
      {"shape being dragged", [&] { group->setShapeDrag(s); }, [&] { group->setShapeDrag(nullptr); }, 1, 0, true},
      {"not ready", [&] { s->setReady(false); }, [&] { s->setReady(true); }, 0, 0, false},
  };
  double lat = kShapeLat;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    shapeEvents = groupEvents = 0;
    ClearLog();
    row.before();
    // Each row moves a little further north, so that each call is a real change of position.
    lat += 0.001;
    s->SetPosition(lat, kShapeLng);
    row.after();
    EXPECT_EQ(shapeEvents, row.shape);
    EXPECT_EQ(groupEvents, row.group);
    EXPECT_EQ(Codes(), row.notified ? std::vector<uint32_t>{kMsgShapeMove} : std::vector<uint32_t>{});
    EXPECT_EQ(s->Latitude(), lat);
  }
}

TEST_F(ShapeTest, MinusSeventySevenIsPlacedAndLaidOutSilently) {
  TLWShape* s = Add();
  int events = 0;
  s->OnShapeMove = [&](TObject*, TLWShape*, bool&) { ++events; };
  group->OnMove = [&](TObject*, TLWShape*, bool&) { ++events; };
  const int32_t x = s->X();
  // One coordinate equal to -77 is enough to silence the move, so latitude and longitude are tried
  // apart.
  for (const auto& [lat, lng] : {std::pair{-77.0, kShapeLng + 0.1}, std::pair{kShapeLat, -77.0}}) {
    SCOPED_TRACE(lat);
    ClearLog();
    s->SetPosition(lat, lng);
    EXPECT_EQ(s->Latitude(), lat);
    EXPECT_EQ(s->Longitude(), lng);
    EXPECT_EQ(s->NorthEastLat(), lat);  // bounds refreshed
    EXPECT_NE(s->X(), x);               // laid out
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(events, 0);
  }
  // A real position speaks again.
  s->SetPosition(kShapeLat, kShapeLng);
  EXPECT_EQ(Codes(), std::vector<uint32_t>{kMsgShapeMove});
  // One event from the shape and one from the group, both for this last move.
  EXPECT_EQ(events, 2);
}

TEST_F(ShapeTest, MovesComputeTheScreenCacheFromTheAnchor) {
  TLWShape* s = Add(kShapeLat, kShapeLng, 20);
  // The view puts the position at pixel (400, 300), and the anchor of 10 moves the box to (390,
  // 290).
  EXPECT_EQ(s->X(), 400);
  EXPECT_EQ(s->Y(), 300);
  EXPECT_EQ(s->Left(), 390);
  EXPECT_EQ(s->Top(), 290);
  s->setXAnchor(0);
  s->setYAnchor(20);
  s->setScale(2);
  // Placing the shape again lays it out with the new values. The top becomes 300 less the anchor
  // 20 times the scale 2, which is 260, and with an x anchor of 0 the left edge falls on the
  // position itself.
  s->SetPosition(kShapeLat, kShapeLng);
  EXPECT_EQ(s->Left(), 400);
  EXPECT_EQ(s->Top(), 260);
  // The screen scale counts once: getScale divides by it, the layout multiplies by it.
  world.FScreenScale = 2;
  EXPECT_DOUBLE_EQ(s->getScale(), 1.0);
  s->SetPosition(kShapeLat, kShapeLng);
  EXPECT_EQ(s->Top(), 260);
}

TEST_F(ShapeTest, MovingAShapeOutOfViewRepaintsToo) {
  TLWShape* s = Add();
  // The shape has to be known as visible before the move, because the repaint depends on where it
  // was and not just on where it lands.
  ASSERT_TRUE(s->ShowOnMap(false));
  group->setShapeDrag(s);
  ClearLog();
  s->SetPosition(-40, -100);  // far outside the view
  EXPECT_FALSE(s->isInView());
  EXPECT_EQ(repaints, 1);  // the old picture must go
  ClearLog();
  s->SetPosition(-41, -100);  // out of view before and after
  EXPECT_EQ(repaints, 0);
}

TEST_F(ShapeTest, DistanceHelpers) {
  TLWShape* a = Add(kShapeLat, kShapeLng);
  TLWShape* b = Add(kShapeLat + 1, kShapeLng);
  EXPECT_NEAR(a->DistanceTo(b), DistanceFrom(kShapeLat, kShapeLng, kShapeLat + 1, kShapeLng), 1e-12);
  EXPECT_EQ(a->DistanceTo(nullptr), 0);
  EXPECT_EQ(a->LocationDirectionTo(b), ldNorth);
  EXPECT_EQ(a->LocationDirectionTo(nullptr), ldUnknown);
  EXPECT_EQ(a->PixelDistanceTo(nullptr), 0);
  // The distance in kilometres is turned into whole metres and then converted at the latitude of
  // the shape that is asked.
  EXPECT_EQ(a->PixelDistanceTo(b), world.MeterToPixel(int32_t(std::lround(a->DistanceTo(b) * 1000)), kShapeLat));
  EXPECT_TRUE(a->Contains(kShapeLat, kShapeLng));
  EXPECT_FALSE(a->Contains(0, 0));

  for (const bool vincenty : {false, true}) {
    SCOPED_TRACE(vincenty);
    TLWShape* c = Add(0, 0);
    c->SetDistanceBearing(100, 90, vincenty);
    EXPECT_NEAR(c->Latitude(), 0, 1e-6);
    // At 6378.137 km radius one degree along the equator is about 111.32 km, so 100 km make
    // 0.898315 degrees. The tolerance leaves room for both ways of computing.
    EXPECT_NEAR(c->Longitude(), 0.898315, 2e-3);
    EXPECT_NEAR(c->MoveDistance(), 100, 0.5);
  }
}

// ---- Notifications -------------------------------------------------------------------------------

TEST_F(ShapeTest, EachSetterSendsItsCodes) {
  using Codes_t = std::vector<uint32_t>;
  // The codes are written as plain numbers, so a changed constant would show up here. An empty
  // list means that the call sends nothing in that state.
  struct Row {
    const char* what;
    std::function<void(TLWShape&)> act;
    Codes_t ready;      // ready, group not updating
    Codes_t inUpdate;   // ready, group inside BeginUpdate
    Codes_t notReady;   // while the shape is not ready
  };
  const Row rows[] = {
      {"SetPosition", [](TLWShape& s) { s.SetPosition(kShapeLat + 0.01, kShapeLng); }, {3054}, {3054}, {}},
      {"setHint", [](TLWShape& s) { s.setHint("h"); }, {3057}, {}, {}},
      {"setDescription", [](TLWShape& s) { s.setDescription("<b>d</b>"); }, {3056}, {}, {}},
      {"setProperty", [](TLWShape& s) { s.setProperty("k", "v"); }, {3064}, {}, {}},
      {"setProperty unchanged", [](TLWShape& s) { s.setProperty("k", ""); }, {}, {}, {}},
      {"setProperties", [](TLWShape& s) { s.setProperties("k:v"); }, {3064}, {}, {}},
      {"setName", [](TLWShape& s) { s.setName("n"); }, {3064}, {}, {}},
      {"PanTo", [](TLWShape& s) { s.PanTo(); }, {3065}, {3065}, {3065}},
      {"ShowAll", [](TLWShape& s) { s.ShowAll(); }, {3070}, {3070}, {3070}},
      {"ShowHint", [](TLWShape& s) { s.ShowHint(); }, {3071}, {3071}, {3071}},
      {"BringToFront", [](TLWShape& s) { s.BringToFront(); }, {3083}, {3083}, {}},
      {"setVisible", [](TLWShape& s) { s.setVisible(false); }, {}, {}, {}},
      {"setScale", [](TLWShape& s) { s.setScale(3); }, {}, {}, {}},
      {"setAngle", [](TLWShape& s) { s.setAngle(30); }, {}, {}, {}},
      {"setOpacity", [](TLWShape& s) { s.setOpacity(20); }, {}, {}, {}},
      {"setZIndex", [](TLWShape& s) { s.setZIndex(3); }, {}, {}, {}},
      {"setColor", [](TLWShape& s) { s.setColor(0xFF112233); }, {}, {}, {}},
      {"setSelected", [](TLWShape& s) { s.setSelected(true); }, {}, {}, {}},
      {"setPressed", [](TLWShape& s) { s.setPressed(true); }, {}, {}, {}},
  };
  for (const Row& row : rows) {
    // Mode 0 is a ready shape, 1 a group between BeginUpdate and EndUpdate, and 2 a shape that is
    // not ready. A fresh shape is used each time, so the setters find the default values.
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(std::string(row.what) + (mode == 0 ? " ready" : mode == 1 ? " in update" : " not ready"));
      TLWShape* s = Add();
      ClearLog();
      if (mode == 1) group->BeginUpdate();
      if (mode == 2) s->setReady(false);
      row.act(*s);
      // The codes are read after the update has ended, so anything sent on closing it would be
      // counted too.
      if (mode == 1) group->EndUpdate(false);
      const Codes_t& expected = mode == 0 ? row.ready : mode == 1 ? row.inUpdate : row.notReady;
      EXPECT_EQ(Codes(), expected);
      for (const Note& n : notes) EXPECT_EQ(n.param, s);
      if (!Deferred().empty()) {
        // When something is queued, the last expected code is the deferred one, and it must carry
        // this shape.
        EXPECT_TRUE(Pending(expected.back(), s));
      }
      // The shape returns to its usual state, and the selection is emptied, before the next pass
      // adds another one.
      if (mode == 2) s->setReady(true);
      s->setSelected(false);
    }
  }
}

TEST_F(ShapeTest, SameHintOrDescriptionTwiceNotifiesAndRedrawsOnce) {
  TLWShape* s = Add();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ClearLog();
    if (round == 0) {
      s->setHint("title");
      s->setHint("title");
    } else {
      s->setDescription("text");
      // The second call finds the value unchanged and must stop before it sends a code or asks for
      // a redraw.
      s->setDescription("text");
    }
    EXPECT_EQ(Codes().size(), 1u);
    EXPECT_EQ(changes, 1);
  }
}

TEST_F(ShapeTest, RedrawRequestsNeedASizeAndAPositionInView) {
  TLWShape* inView = Add(kShapeLat, kShapeLng, 10);
  TLWShape* tiny = Add(kShapeLat, kShapeLng, 3);  // below _MINIMAL_SIZE_GEOPOINT in both directions
  TLWShape* away = Add(0, 0, 10);
  // The redraw request is counted where it arrives, at the group's OnChange.
  struct Row {
    TLWShape* shape;
    int changes;
  };
  for (const Row& row : {Row{inView, 1}, Row{tiny, 0}, Row{away, 0}}) {
    ClearLog();
    row.shape->setColor(0xFF010203);
    EXPECT_EQ(changes, row.changes);
  }
  // Free-hand drawing does not look at the view.
  manager.FFreeHand = true;
  ClearLog();
  // A different colour from the one set above, so that the setter has a change to report. The
  // shape is still outside the view.
  away->setColor(0xFF030201);
  EXPECT_EQ(changes, 1);
}

TEST_F(ShapeTest, EmptyHintReadsTheDefaultHintProperty) {
  TLWShape* s = Add();
  s->setName("Gare du Nord");
  // While no other property is named as the default, the hint falls back to the shape's name.
  EXPECT_EQ(s->getHint(), "Gare du Nord");
  manager.FDefaultHintProperty = "kind";
  group->setProperty("kind", "station");  // the group's property stands in for the shape's
  EXPECT_EQ(s->getHint(), "station");
  // The lookup goes from the hint itself to the shape's own property and then to the group's. From
  // here on the shape's value hides the group's.
  s->setProperty("kind", "stop");
  EXPECT_EQ(s->getHint(), "stop");
  s->setHint("own");
  EXPECT_EQ(s->getHint(), "own");
  s->setHint("");
  // The hint is empty again and the property still says "stop", yet a shape that is not ready
  // answers with nothing.
  s->setReady(false);
  EXPECT_EQ(s->getHint(), "");
  EXPECT_EQ(s->getProperties(), "");  // a shape being filled reads as empty
  s->setReady(true);
  // The text form lists the class entry, the name and then the added property, with CRLF between
  // the lines.
  EXPECT_EQ(s->getProperties(), "lwshape:TLWShape\r\nname:Gare du Nord\r\nkind:stop");
}

// ---- Name index -------------------------------------------------------------------------------

TEST_F(ShapeTest, NameIndexStaysConsistentWhenNamesCollideAndShapesGo) {
  TLWShape* a = Add();
  TLWShape* b = Add();
  TLWShape* c = Add();
  a->setName("x");
  // The first holder keeps the entry in the index. The second shape still gets the name itself, as
  // its Name and its property show.
  b->setName("X");  // taken, letter case ignored
  EXPECT_EQ(list->getName("x"), a);
  EXPECT_EQ(b->Name(), "X");
  EXPECT_EQ(b->getProperty("name"), "X");

  b->setName("b");
  EXPECT_EQ(list->getName("B"), b);
  // The old entry must go even though the new name cannot be registered. Otherwise a lookup of "b"
  // would find a shape that is called something else.
  b->setName("x");  // taken again: b keeps no entry under a name it no longer has
  EXPECT_EQ(list->getName("b"), nullptr);
  EXPECT_EQ(list->getName("x"), a);

  c->setName("\xC3\x89t\xC3\xA9");
  // The lookup swaps the case of every letter, including those outside ASCII that are written as
  // UTF-8 bytes. Folding plain ASCII letters would not find the shape.
  EXPECT_EQ(list->getName("\xC3\xA9T\xC3\x89"), c);
  c->setName("c2");  // a rename frees the old name
  EXPECT_EQ(list->getName("\xC3\xA9t\xC3\xA9"), nullptr);
  EXPECT_EQ(list->getName("c2"), c);

  // b goes: the entry "x" is a's and stays.
  list->Delete(b->IndexOf());
  EXPECT_EQ(list->getName("x"), a);
  // a goes, and its entry with it (b, which shared the name, is gone already).
  list->Delete(a->IndexOf());
  EXPECT_EQ(list->getName("x"), nullptr);
  EXPECT_EQ(list->getName("c2"), c);

  // A shape freed without ever joining the list leaves no entry behind either.
  {
    // setName enters the shape in the index of its owner list before AddItem has taken it over, so
    // its destructor has to withdraw the entry.
    auto d = std::make_unique<TLWShape>(list.get());
    d->setName("d");
    EXPECT_EQ(list->getName("d"), d.get());
  }
  EXPECT_EQ(list->getName("d"), nullptr);

  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->getName("c2"), nullptr);
  EXPECT_EQ(list->getID(), 0);  // ids start again
}

// ---- Destruction protocol -------------------------------------------------------------------------

class OwnedItem : public TObject {
public:
  explicit OwnedItem(bool& freed) : FFreed(freed) {}
  ~OwnedItem() override { FFreed = true; }

private:
  bool& FFreed;
};

// Gives one shape every kind of reference the group and the manager can hold to it, then deletes
// it. The order checked is animation and list entry first, then OnDestroy, then the 3058 message,
// with the name still readable in both.
TEST_F(ShapeTest, HandlersSeeALiveShapeAndEveryReferenceGoesAfterwards) {
  manager.ShapesReady = true;
  TLWShape* editing = Add();
  // A second shape in edit mode serves as a witness that must not be affected.
  editing->setEditable(true);
  TLWShape* s = Add();
  s->setName("doomed");
  s->setDraggable(true);
  s->setFocus();  // hovered, dragged, front shape
  s->setSelected(true);
  s->setAnimationShape(std::make_unique<TLWAnimationShape>());
  group->FShapesDraw.push_back(s);
  bool itemFreed = false;
  // With this flag the shape takes over the item and deletes it with itself.
  s->setOwnItem(true);
  s->setItem(new OwnedItem(itemFreed));
  s->PanTo();
  ASSERT_EQ(manager.ShapeHover(), s);
  ASSERT_EQ(manager.ShapeDrag(), s);
  ASSERT_TRUE(s->Focused());
  ASSERT_EQ(manager.SelectedShapes()->Count(), 1);
  ASSERT_TRUE(Pending(kDeferredPanTo, s));
  ASSERT_EQ(group->FShapesAnim.size(), 1u);

  std::vector<std::string> seen;
  s->OnDestroy = [&](TObject* sender) {
    auto* shape = static_cast<TLWShape*>(sender);
    seen.push_back("OnDestroy " + shape->Name() + " " + shape->getProperty("name"));
    EXPECT_EQ(shape->Animation(), nullptr);
    EXPECT_EQ(shape->IndexOf(), -1);  // already out of the entries
    // The name entry outlives the list entry, so a handler can still look the shape up by name.
    EXPECT_EQ(list->getName("doomed"), shape);
  };
  // Replaces the recorder of the fixture, so the notes receive nothing more in this test.
  manager.OnNotify = [&](uint32_t msg, TObject* param) {
    if (msg == kMsgShapeFree) seen.push_back("3058 " + static_cast<TLWShape*>(param)->Name());
  };

  list->Delete(s->IndexOf());

  EXPECT_EQ(seen, (std::vector<std::string>{"OnDestroy doomed doomed", "3058 doomed"}));
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(list->getName("doomed"), nullptr);
  EXPECT_EQ(manager.ShapeHover(), nullptr);
  EXPECT_EQ(manager.ShapeDrag(), nullptr);
  EXPECT_EQ(manager.FShapeBringToFront, nullptr);
  EXPECT_EQ(group->ShapeHover(), nullptr);
  EXPECT_EQ(group->ShapeDrag(), nullptr);
  EXPECT_EQ(manager.SelectedShapes()->Count(), 0);
  EXPECT_TRUE(group->FShapesDraw.empty());
  EXPECT_TRUE(group->FShapesAnim.empty());
  EXPECT_TRUE(itemFreed);
  // The queued 3065 for the freed shape is dropped (the hover hint it showed posted 3079 for the
  // hint window, which stays).
  EXPECT_FALSE(Pending(kDeferredPanTo, s));
  EXPECT_TRUE(group->Modified());
  // Freeing another shape leaves the shape in edit mode alone.
  EXPECT_TRUE(editing->Editable());
  EXPECT_EQ(manager.EditShape(), editing);
  list->Delete(editing->IndexOf());
  EXPECT_EQ(manager.EditShape(), nullptr);
  // The handler writes to a local of this test, while the manager lives on until the fixture is
  // torn down.
  manager.OnNotify = nullptr;
}

TEST_F(ShapeTest, HandlersMayChangeTheListWhileAShapeIsFreed) {
  TLWShape* a = Add();
  TLWShape* b = Add();
  TLWShape* c = Add();
  b->setName("b");
  c->setName("c");
  // Runs in the middle of deleting a, which has left the list by then. The position of b is looked
  // up at that moment, as the one from before no longer fits.
  a->OnDestroy = [&](TObject*) { list->Delete(list->IndexOf(b)); };
  list->Delete(0);
  ASSERT_EQ(list->Count(), 1);
  // The nested deletion must not lead the outer one to remove a wrong neighbour, so c has to be
  // what remains.
  EXPECT_EQ(list->getShape(0), c);
  EXPECT_EQ(list->getName("b"), nullptr);
  EXPECT_EQ(list->getName("c"), c);
  EXPECT_THROW(list->getShape(1), EListError);
  EXPECT_THROW(list->Delete(5), EListError);

  // Remove finds the shape and deletes it; a shape calling Remove from its own OnDestroy is
  // already gone from the list and nothing happens twice.
  int destroyed = 0;
  c->OnDestroy = [&](TObject* sender) {
    // Counts the calls. The nested Remove no longer finds the shape in the list, so the handler
    // runs once.
    ++destroyed;
    static_cast<TLWShape*>(sender)->Remove();
  };
  c->Remove();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(list->Count(), 0);
}

TEST_F(ShapeTest, AnExceptionFromOnDestroyStillLeavesNoReference) {
  manager.ShapesReady = true;
  TLWShape* s = Add();
  s->setFocus();
  s->setName("s");
  s->OnDestroy = [](TObject*) { throw std::runtime_error("handler failed"); };
  // The exception reaches the caller of Delete, but only after the cleanup, so the checks below
  // hold as they do for a normal deletion.
  EXPECT_THROW(list->Delete(0), std::runtime_error);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(manager.ShapeHover(), nullptr);
  EXPECT_EQ(manager.FShapeBringToFront, nullptr);
  EXPECT_EQ(list->getName("s"), nullptr);
}

// ---- Visibility, focus, hover -----------------------------------------------------------------

// A hover test that hits keeps where it found the point (relative to the box); one that misses
// leaves it, and keeps nothing for a shape that was never hit.
TEST_F(ShapeTest, TheHoverPointIsWhereTheLastHitFoundThePoint) {
  TLWShape* s = Add(kShapeLat, kShapeLng, 20);
  EXPECT_FALSE(s->IsHover(500, 300));
  // Storage for the hover point does not exist before the first hit, and the getters answer 0
  // without it.
  EXPECT_EQ(s->FCold.P, nullptr) << "a miss keeps nothing";
  EXPECT_EQ(s->XHover(), 0);
  struct Step {
    int32_t X, Y;
    bool Hit;
    int32_t WantX, WantY;
  };
  // The box starts at (390, 290), so a point at (391, 309) is kept as (1, 19). The miss at (411,
  // 300) leaves that value in place.
  for (const Step step : {Step{400, 300, true, 10, 10}, Step{391, 309, true, 1, 19}, Step{411, 300, false, 1, 19},
                          Step{390, 290, true, 0, 0}, Step{0, 0, false, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << step.X << "," << step.Y);
    EXPECT_EQ(s->IsHover(step.X, step.Y), step.Hit);
    EXPECT_EQ(s->XHover(), step.WantX);
    EXPECT_EQ(s->YHover(), step.WantY);
  }
}

TEST_F(ShapeTest, HiddenShapesAreNeverHoveredNorLaidOut) {
  TLWShape* s = Add(kShapeLat, kShapeLng, 20);
  EXPECT_TRUE(s->IsHover(400, 300));
  EXPECT_EQ(s->XHover(), 10);
  EXPECT_TRUE(s->IsHover(390, 290));  // bounds inclusive
  EXPECT_TRUE(s->IsHover(410, 310));
  // Both edges belong to the box, so a shape 20 pixels wide answers from 390 to 410 and stops at
  // 411.
  EXPECT_FALSE(s->IsHover(411, 300));

  struct Row {
    const char* what;
    std::function<void()> hide, show;
  };
  // Five independent ways to hide a shape, from its own flag up to the group. The last one works
  // because the view is at zoom 10 and the group then ends at 9.
  const Row rows[] = {
      {"flag", [&] { s->setVisible(false); }, [&] { s->setVisible(true); }},
      {"opacity 0", [&] { s->setOpacity(0); }, [&] { s->setOpacity(100); }},
      {"list hidden", [&] { list->setVisible(false); }, [&] { list->setVisible(true); }},
      {"group hidden", [&] { group->setVisible(false); }, [&] { group->setVisible(true); }},
      {"zoom above the group", [&] { group->setMaxZoom(9); }, [&] { group->setMaxZoom(25); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.hide();
    const int32_t left = s->Left();
    // Shifts the view by 50 pixels, so that laying out the shape would change its left edge. An
    // unchanged edge shows that the layout was skipped.
    world.FLeft += 50;
    EXPECT_FALSE(s->getVisible());
    EXPECT_FALSE(s->IsHover(400, 300));
    EXPECT_FALSE(s->ShowOnMap(false));
    EXPECT_FALSE(s->isInView());
    EXPECT_EQ(s->Left(), left);  // not laid out
    world.FLeft -= 50;
    row.show();
    EXPECT_TRUE(s->ShowOnMap(false));
  }
}

TEST_F(ShapeTest, ShowOnMapTestsTheBoxAgainstTheView) {
  TLWShape* s = Add(kShapeLat, kShapeLng, 20);
  struct Row {
    // An offset of the view, which moves the box the opposite way on the screen.
    int64_t dx, dy;
    bool inView;
  };
  // The shape's box is 390..410 x 290..310 in a view of 800 x 600.
  for (const Row& row : {Row{0, 0, true}, Row{410, 0, true}, Row{411, 0, false}, Row{-410, 0, true},
                         Row{-411, 0, false}, Row{0, 310, true}, Row{0, 311, false}, Row{0, -310, true},
                         Row{0, -311, false}}) {
    SCOPED_TRACE(row.dx * 1000 + row.dy);
    world.FLeft += row.dx;
    world.FTop += row.dy;
    EXPECT_EQ(s->ShowOnMap(false), row.inView);
    world.FLeft -= row.dx;
    world.FTop -= row.dy;
  }
  // Another zoom: the same geographic point, projected again from its cached 0..1 position.
  world.setZoom(11);
  // Pixel coordinates double with each zoom step. To keep the centre, the new origin is twice the
  // old origin plus 400, less 400, which gives the old one times 2 plus 400. The vertical origin
  // follows in the same way with 300.
  world.FLeft = world.FLeft * 2 + 400;
  world.FTop = world.FTop * 2 + 300;
  EXPECT_TRUE(s->ShowOnMap(false));
  // Projecting at another zoom may round differently by a pixel.
  EXPECT_NEAR(s->X(), 400, 1);
  EXPECT_NEAR(s->Y(), 300, 1);
}

TEST_F(ShapeTest, FocusFollowsFocusableAndVisibility) {
  manager.ShapesReady = true;
  TLWShape* s = Add();
  s->setDraggable(true);
  ClearLog();
  // Focusing makes the shape the hovered one and, as it is draggable, the dragged one too. The
  // focus message itself goes through the deferred queue.
  s->setFocus();
  EXPECT_TRUE(s->Focused());
  EXPECT_EQ(manager.ShapeHover(), s);
  EXPECT_EQ(manager.ShapeDrag(), s);
  EXPECT_TRUE(s->Hover());
  EXPECT_EQ(Deferred(), std::vector<uint32_t>{kDeferredFocus});

  // Withdrawing the permission also ends the focus that the shape has and releases it from
  // dragging. Granting it again does not bring the focus back by itself.
  s->setFocusable(false);
  EXPECT_FALSE(s->Focused());
  EXPECT_FALSE(s->Focusable());
  EXPECT_EQ(manager.ShapeDrag(), nullptr);
  s->setFocusable(true);
  EXPECT_TRUE(s->Focusable());

  // A second shape taking the front sends the first one back.
  TLWShape* t = Add(kShapeLat + 0.01, kShapeLng);
  s->BringToFront();
  t->BringToFront();
  EXPECT_TRUE(t->Focused());
  EXPECT_FALSE(s->Focused());

  // Hiding the front shape unfocuses it and drops the manager's references.
  t->setVisible(false);
  EXPECT_FALSE(t->Focused());
  // Another shape may be hovered by now, so the check excludes t instead of asking for null.
  EXPECT_NE(manager.ShapeHover(), t);

  // No focus in edit mode, nor in a hidden group.
  s->setEditable(true);
  s->setFocus();
  EXPECT_FALSE(s->Focused());
  // Ends edit mode, so that the hidden group is the one reason left for refusing the focus.
  s->setEditable(false);
  group->setShow(false);
  s->setFocus();
  EXPECT_FALSE(s->Focused());
}

TEST_F(ShapeTest, ShapeByHoverFindsTheFrontShapeThenTheDrawLists) {
  manager.ShapesReady = true;
  manager.UpdateZIndexShapes();
  TLWShape* low = Add(kShapeLat, kShapeLng, 20);
  TLWShape* top = Add(kShapeLat, kShapeLng, 20);
  // Shapes drawn later lie on top, so the search must prefer the last entry. Both shapes cover the
  // same pixels.
  group->FShapesDraw = {low, top};
  EXPECT_EQ(manager.ShapeByHover(400, 300), top);
  EXPECT_EQ(manager.ShapeHover(), top);
  EXPECT_TRUE(top->Hover());
  // The front shape is asked before the draw lists and therefore wins although it stands first in
  // the list.
  low->BringToFront();
  EXPECT_EQ(manager.ShapeByHover(400, 300), low);
  EXPECT_FALSE(top->Hover());
  low->SendToBack();
  top->setEnabledHover(false);  // the group looks past it
  EXPECT_EQ(manager.ShapeByHover(400, 300), low);
  top->setEnabledHover(true);
  // Unlike a shape with hover switched off, this one ends the search, so low is not found although
  // it lies under the same point.
  top->setClickable(false);  // found first, but takes no clicks: nothing
  EXPECT_EQ(manager.ShapeByHover(400, 300), nullptr);
  EXPECT_EQ(manager.ShapeByHover(10, 10), nullptr);
  EXPECT_EQ(manager.ShapeHover(), nullptr);
  // Nothing while the manager updates.
  manager.BeginUpdate();
  EXPECT_EQ(manager.ShapeByHover(400, 300), nullptr);
  manager.EndUpdate();
}

TEST_F(ShapeTest, SettingTheSameVisibilityKeepsAPendingModification) {
  TLWShape* s = Add();
  group->setModified(true);
  // Setting a value that is already there must return without touching the group, or a change
  // still waiting to be handled would be lost.
  s->setVisible(true);  // unchanged
  EXPECT_TRUE(group->Modified());
}

// ---- Edit mode ----------------------------------------------------------------------------------

TEST_F(ShapeTest, OneShapeAtATimeIsInEditMode) {
  TLWShape* a = Add();
  TLWShape* b = Add();
  std::vector<std::string> log;
  // The handlers are asked from the nearest outwards, and the first one found is the one called.
  // While the list has a handler, the manager's is not reached, so "manager" does not appear in
  // the log.
  list->OnChangeEditable = [&](TObject* sender) { log.push_back(sender == a ? "a" : "b"); };
  manager.OnChangeEditable = [&](TObject*) { log.push_back("manager"); };
  a->setEditable(true);
  EXPECT_TRUE(group->FForceDraw);
  b->setEditable(true);
  EXPECT_FALSE(a->Editable());
  EXPECT_TRUE(b->Editable());
  EXPECT_EQ(manager.EditShape(), b);
  // Switching b on first switches a off, which explains the second "a" before the "b".
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "b"}));
  b->OnChangeEditable = [&](TObject*) { log.push_back("own"); };
  // Silences the handlers but not the change itself: b leaves edit mode and the log stays at three
  // entries.
  b->setNoOnChangeEdit(true);
  b->setEditable(false);
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(manager.EditShape(), nullptr);
  b->setNoOnChangeEdit(false);
  b->setEditable(true);
  EXPECT_EQ(log.back(), "own");
  // The handlers write to this test's log: none may outlive it.
  b->OnChangeEditable = nullptr;
  list->OnChangeEditable = nullptr;
  manager.OnChangeEditable = nullptr;
}

// ---- Scale ----------------------------------------------------------------------------------------

TEST_F(ShapeTest, ScaleCallbacksAreAskedInOrderAndDetachedWhileTheyRun) {
  TLWShape* s = Add();
  s->setScale(2);
  world.FScreenScale = 2;
  EXPECT_DOUBLE_EQ(s->getScale(), 1.0);

  std::vector<std::string> asked;
  manager.FOnGetScale = [&](TLWShape*, double& v) {
    asked.push_back("manager");
    v *= 4;
  };
  // The callback receives the scale already divided by the screen scale, and its result is divided
  // once more.
  EXPECT_DOUBLE_EQ(s->getScale(), 2.0);  // (2 / 2) * 4 / 2
  list->FOnGetScale = [&](TLWShape*, double& v) {
    asked.push_back("list");
    v += 1;
  };
  EXPECT_DOUBLE_EQ(s->getScale(), 1.0);  // (1 + 1) / 2: the first callback found answers
  s->OnGetScale = [&](TLWShape* shape, double& v) {
    asked.push_back("shape");
    // Asks for the scale from inside the callback, which would recurse without end if the callback
    // were still attached. The inner call gives (1 + 1) / 2 = 1, and the outer one divides that by
    // 2 to 0.5.
    v = shape->getScale();  // its own level is detached meanwhile: the list answers 1
  };
  EXPECT_DOUBLE_EQ(s->getScale(), 0.5);
  EXPECT_EQ(asked, (std::vector<std::string>{"manager", "list", "shape", "list"}));
  // Detaching lasts no longer than the call: both callbacks are back in place.
  EXPECT_TRUE(s->OnGetScale);
  EXPECT_TRUE(list->FOnGetScale);
  s->OnGetScale = nullptr;
  list->FOnGetScale = nullptr;
  // This callback would raise the result to 2, so the 1 expected below shows that it was not
  // asked.
  manager.FOnGetScale = [](TLWShape*, double& v) { v *= 4; };

  // Groups that keep the size, and selected shapes when the manager asks so, skip the callbacks.
  group->FDontScaleToZoom = true;
  EXPECT_DOUBLE_EQ(s->getScale(), 1.0);
  group->FDontScaleToZoom = false;
  manager.FDontScaleToZoomIfSelected = true;
  s->setSelected(true);
  EXPECT_DOUBLE_EQ(s->getScale(), 1.0);
}

// ---- Style sheet and saved look -------------------------------------------------------------------

TEST_F(ShapeTest, StaleShapesRestyleOncePerSheetChange) {
  TLWShape* s = Add();
  manager.Styles()->UpdateStyles(true);
  EXPECT_FALSE(s->StyleUpdated());
  // Asking for the visibility is what brings an outdated shape up to date, so the getter is called
  // here for its effect.
  s->getVisible();
  EXPECT_TRUE(s->StyleUpdated());
  // Applying a style marks the group as modified. With the mark cleared, a second styling would be
  // seen.
  group->setModified(false);
  s->getVisible();  // once per change: up to date, not styled again
  EXPECT_FALSE(group->Modified());
  manager.Styles()->UpdateStyles(true);
  EXPECT_FALSE(s->StyleUpdated());

  // Not while the group is updating or loading, nor once the pass is out of time.
  group->BeginUpdate();
  s->getVisible();
  EXPECT_FALSE(s->StyleUpdated());
  group->EndUpdate(false);
  manager.Styles()->setTimeInStyle(_MAX_MILLISECOND_FOR_STYLES.load() + 1);
  s->getVisible();
  EXPECT_FALSE(s->StyleUpdated());
  s->CheckStyleUpdate();  // no time budget here
  EXPECT_TRUE(s->StyleUpdated());
  // Puts the budget back, so that the last check depends on the vector tile switch alone.
  manager.Styles()->setTimeInStyle(0);
  s->setProperties("kind:x");  // new properties: stale
  EXPECT_FALSE(s->StyleUpdated());
  manager.FDrawVectorTiles = false;
  s->getVisible();
  EXPECT_FALSE(s->StyleUpdated());
}

TEST_F(ShapeTest, RestoreStateBringsBackTheSavedLook) {
  TLWShape* s = Add(kShapeLat, kShapeLng, 12);
  s->setColor(0xFF0000FF);
  // The colour is changed before saving, so that a restore can be told from a return to the
  // default colour. The other values are saved as Add left them.
  s->SaveState();
  s->setColor(0xFF00FF00);
  s->setScale(3);
  s->setWidth(40);
  s->setZIndex(9);
  s->setAngle(45);
  s->setVisible(false);
  s->RestoreState();
  EXPECT_EQ(s->Color(), 0xFF0000FFu);
  EXPECT_EQ(s->Scale(), 1.0);
  EXPECT_EQ(s->Width(), 12);
  EXPECT_EQ(s->ZIndex(), 0);
  EXPECT_EQ(s->Angle(), 0);
  EXPECT_TRUE(s->getVisible());
}

// ---- Animation --------------------------------------------------------------------------------------

class CountingAnimation : public TLWAnimationShape {
public:
  CountingAnimation(int& inits, int& frees) : FInits(inits), FFrees(frees) {}
  void InitAnimation() override { ++FInits; }
  void FreeAnimation() override { ++FFrees; }

private:
  int& FInits;
  int& FFrees;
};

TEST_F(ShapeTest, AnimationsAttachAndDetachThroughTheGroupList) {
  TLWShape* s = Add();
  int inits = 0, frees = 0;
  s->setAnimationShape(std::make_unique<CountingAnimation>(inits, frees));
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(s->Animation()->Shape(), s);
  EXPECT_EQ(group->FShapesAnim, std::vector<TLWShape*>{s});
  // The first animation is released and the new one initialised, while the shape must not be
  // entered in the group's list a second time.
  s->setAnimationShape(std::make_unique<CountingAnimation>(inits, frees));  // replaces: one entry
  EXPECT_EQ(inits, 2);
  EXPECT_EQ(group->FShapesAnim.size(), 1u);
  s->removeAnimation();
  EXPECT_EQ(s->Animation(), nullptr);
  EXPECT_TRUE(group->FShapesAnim.empty());
  // Release may be reported more than once, so the test asks for at least one call.
  EXPECT_GE(frees, 1);
}

// ---- Drawing ----------------------------------------------------------------------------------------

TEST_F(ShapeTest, DrawHandsTheSurfaceToOnAfterDrawAndReportsItsFailure) {
  TLWShape* s = Add(kShapeLat, kShapeLng, 20);
  std::vector<TRect> rects;
  s->OnAfterDraw = [&](TLWCanvas& c, TRect& r, TLWShape* item) {
    EXPECT_EQ(&c, &canvas);
    EXPECT_EQ(item, s);
    rects.push_back(r);
  };
  s->Draw();
  ASSERT_EQ(rects.size(), 1u);
  // The rectangle starts at the position (400, 300) and has the size of the shape. It does not
  // start at the box corner (390, 290), which takes the anchor into account.
  EXPECT_EQ(rects[0], (TRect{400, 300, 420, 320}));
  s->OnAfterDraw = [](TLWCanvas&, TRect&, TLWShape*) { throw std::runtime_error("boom"); };
  try {
    s->Draw();
    // Needed because a Draw that swallowed the failure would otherwise pass. The original
    // exception arrives as an EAssertionFailed that names the method.
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("TLWShape.Draw"), std::string::npos);
  }
  try {
    // The base class offers copying as an entry point for its child classes and refuses the call
    // itself.
    s->CopyToGroup(group);
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("Can not be used in base class, call from child class"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("ulwNativeShape"), std::string::npos);
  }
  EXPECT_THROW(s->CopyToGroupAndRemove(group), EAssertionFailed);
}

TEST_F(ShapeTest, DrawToBorrowsTheSurfaceAndPutsEverythingBack) {
  TLWShape* s = Add(kShapeLat, kShapeLng, 20);
  // Doubles the scale on the map. If it were still attached during DrawTo, the borrowed surface
  // would receive a picture of twice the size.
  manager.FOnGetScale = [](TLWShape*, double& v) { v *= 2; };
  const int32_t left = s->Left(), top = s->Top();
  TCanvas* own = canvas.Canvas();
  TBitmap target(30, 30);
  TCairoCanvas targetCanvas(target);
  bool drew = false;
  s->OnAfterDraw = [&](TLWCanvas& c, TRect&, TLWShape* item) {
    drew = true;
    // The shape draws on its usual canvas object, whose surface has been exchanged for the given
    // one.
    EXPECT_EQ(c.Canvas(), &targetCanvas);
    EXPECT_EQ(item->Left(), 2);
    EXPECT_FALSE(manager.FOnGetScale);  // laid out at its own scale
  };
  s->DrawTo(2, 2, targetCanvas);
  EXPECT_TRUE(drew);
  EXPECT_EQ(canvas.Canvas(), own);
  EXPECT_TRUE(manager.FOnGetScale);
  EXPECT_EQ(s->Left(), left);
  EXPECT_EQ(s->Top(), top);

  s->OnAfterDraw = [](TLWCanvas&, TRect&, TLWShape*) { throw std::runtime_error("boom"); };
  // The surface and the scale callback must come back on this path too, or later drawing would go
  // to a bitmap that may no longer exist.
  EXPECT_THROW(s->DrawTo(2, 2, targetCanvas), EAssertionFailed);
  EXPECT_EQ(canvas.Canvas(), own);
  EXPECT_TRUE(manager.FOnGetScale);

  s->OnAfterDraw = nullptr;
  auto bitmap = s->ToBitmap();
  // Four pixels more than the size of 20. With a screen scale of 2, the cached bitmap below has 2
  // times 20 plus the same four, which is 44.
  EXPECT_EQ(bitmap->Width(), 24);
  EXPECT_EQ(bitmap->Height(), 24);
  world.FScreenScale = 2;
  auto cached = s->CreateBitmap();
  EXPECT_EQ(cached->Width(), 44);
}

TEST_F(ShapeTest, DrawIconPaintsThe3DDiscAroundTheAnchor) {
  // Shape at (100, 100) on the 320 x 240 surface.
  world.FLeft += 300;
  world.FTop += 200;
  TLWShape* s = Add(kShapeLat, kShapeLng, 10);
  s->ShowOnMap(false);
  ASSERT_EQ(s->X(), 100);
  canvas.Clear(0x00000000);
  s->DrawIcon();
  // Anchor 5 plus 2 to the left, 5 up: the inner disc of side 9 starts at (93, 95).
  EXPECT_EQ(s->Left(), 93);
  EXPECT_EQ(s->Top(), 95);
  // The disc of side 9 from (93, 95) has its centre near (97, 99), so this pixel carries the fill
  // colour. The pixel at (80, 80) lies outside and must remain as cleared.
  EXPECT_EQ(canvas.Bitmap()->GetPixel(97, 99), s->Color());
  EXPECT_EQ(canvas.Bitmap()->GetPixel(80, 80), 0u);
  // Hovering changes the fill of the disc and nothing else that is checked, so the same pixel is
  // read again.
  s->setHover(true);
  s->DrawIcon();
  EXPECT_EQ(canvas.Bitmap()->GetPixel(97, 99), s->HoverColor());
}

}  // namespace
}  // namespace orvane
