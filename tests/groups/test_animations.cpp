// The shape animations stepped by the group's animation pass on a hand-driven clock: looks at
// chosen times (some drawn on the recording canvas), chaining, the end of the budget, shapes and
// lines freed while they move, and the movers' positions against GeographicLib's rhumb lines on
// the sphere (tests/data/animations, made by scripts/make_animation_tables.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_animations.h"
#include "groups/ulwShapesGroup_wait.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwRecordingCanvas.h"
#include "support/lwTestSupport.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

constexpr double kLat = 48.8566;
constexpr double kLng = 2.3522;
constexpr double kPi = 3.14159265358979323846;

using test::FakeParent;

// Metres between two points on the sphere of radius 6378137 m (haversine).
double Meters(double Lat1, double Lng1, double Lat2, double Lng2) {
  // The inputs are in degrees, so both differences and both latitudes are turned into radians
  // before any sine or cosine is taken.
  const double r = kPi / 180;
  const double dLat = (Lat2 - Lat1) * r, dLng = (Lng2 - Lng1) * r;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(Lat1 * r) * std::cos(Lat2 * r) * std::sin(dLng / 2) * std::sin(dLng / 2);
  // Rounding can push the root a hair above 1 for nearly opposite points, where asin would give
  // NaN, hence the cap at 1.
  return 2 * 6378137.0 * std::asin(std::min(1.0, std::sqrt(h)));
}

// Returns the cells as text and leaves the conversion to the callers. A file that can't be opened
// fails the expectation but still returns, with no rows, so a loop over the result would simply do
// nothing.
std::vector<std::vector<std::string>> ReadCsv(const std::string& Relative) {
  std::ifstream in(test::DataFile(Relative));
  EXPECT_TRUE(in.good()) << Relative;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    // The header is known only by its first letter, so a data row starting with 'l' would be
    // dropped as well. Rows here start with a number.
    if (line.empty() || line[0] == '#' || line[0] == 'l') continue;  // comments and the header
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

class AnimationTest : public ::testing::Test {
protected:
  AnimationTest() {
    // The clock is installed outside the fixture, so the destructor has to put the usual one back
    // or later code would go on reading this one.
    SetClock(clock);
    world.FScreenScale = 1;
    test::CentreView(world, kLat, kLng, 14, 800, 600);
    group = manager.getShapes("g");
  }
  ~AnimationTest() override { ResetClock(); }

  // Moves the clock by Ms and runs the group's animation pass after the collection pass (which
  // lists the groups the animation pass walks), as the map's frames and timer do.
  void StepBy(int64_t Ms) {
    clock->AdvanceMs(Ms);
    Pass();
  }
  void Pass() {
    manager.ShapesToDraw();
    manager.AnimationShapes();
  }
  // One drawn frame on the recording canvas (its records only).
  void DrawFrame() {
    // Clearing first leaves the records of this frame alone in rec. The canvas is detached again
    // afterwards, so the passes run between two frames add nothing to them.
    rec.ClearRecords();
    canvas.setCanvas(&rec);
    test::StyledFrame(manager);
    canvas.setCanvas(nullptr);
  }
  // Add returns a handle which getPoi turns into the shape. The pointer is good until the shape is
  // removed, so tests must not touch it after Remove.
  TLWShapePOI* Poi(double Lat = kLat, double Lng = kLng) { return group->Pois()->getPoi(group->Pois()->Add(Lat, Lng)); }
  TLWShapeMarker* Marker(double Lat = kLat, double Lng = kLng) {
    return group->Markers()->getMarker(group->Markers()->Add(Lat, Lng));
  }
  TLWShapeLine* Line(const std::vector<double>& Points) { return group->Lines()->getLine(group->Lines()->Add(Points)); }
  // The raw pointer is taken before the move, because the shape owns the animation from then on.
  // It dangles as soon as the shape lets the animation go: at the end of the budget, on a
  // replacement, or when the shape is removed.
  template <class A>
  A* Attach(TLWShape* Shape, std::unique_ptr<A> Animation) {
    A* raw = Animation.get();
    Shape->setAnimationShape(std::move(Animation));
    return raw;
  }

  // Time starts at 1000 ms, not at 0. Tests that compare absolute times count from there: a first
  // step 50 ms in is seen at 1050.
  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000);
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  // The manager is given the addresses of canvas and world, so it must stay declared after them:
  // members are built in this order and destroyed in reverse, which keeps both alive for as long
  // as the manager is.
  TLWShapesGroup manager{&canvas, FakeParent(), &world};
  TLWShapes* group = nullptr;
  TRecordingCanvas rec{800, 600};
};

// ---- The pass: budget, chaining, events --------------------------------------------------------

// Records its steps under a name.
class TRecorder : public TLWAnimationShape {
public:
  // The log is held by reference and has to outlive the animation, including one still attached to
  // a shape when the test body ends.
  TRecorder(std::vector<std::string>& Log, std::string Name, int64_t Value = 0)
      : TLWAnimationShape(Value), FLog(Log), FName(std::move(Name)) {}
  void Animation() override {
    // The name is logged before the base step runs, so the log shows the order in which steps
    // begin, the outer animation ahead of the one it chains.
    FLog.push_back(FName);
    TLWAnimationShape::Animation();
  }

private:
  std::vector<std::string>& FLog;
  std::string FName;
};

TEST_F(AnimationTest, ABudgetOfThreeStepsRunsThreeTimesAHundredMillisecondsApartThenEnds) {
  TLWShapePOI* p = Poi();
  std::vector<std::string> log;
  std::vector<int64_t> stepTimes;
  int ends = 0;
  auto anim = std::make_unique<TRecorder>(log, "outer", 3);
  // The pass runs every 50 ms but a step needs 100 ms since the last one. The first pass steps at
  // once at 1050, the one at 1100 is too early, then 1150 and 1250 use up the budget of three.
  anim->setTiming(100);
  anim->OnAnimation = [&](TObject*) { stepTimes.push_back(clock->NowMs()); };
  anim->OnEndAnimation = [&](TObject* s) {
    // The sender is the shape that carries the animation, not the animation itself.
    ++ends;
    EXPECT_EQ(s, p);
  };
  // The chained animation runs after the outer one, at the outer one's timing (its own is 1 s).
  auto inner = std::make_unique<TRecorder>(log, "inner");
  inner->setTiming(1000);
  anim->setAnimations(std::move(inner));
  Attach(p, std::move(anim));
  // Ten passes reach 1500 ms, well past the third step at 1250, so a fourth step or a second end
  // event would show up in the lists below.
  for (int i = 0; i < 10; ++i) StepBy(50);
  EXPECT_EQ(stepTimes, (std::vector<int64_t>{1050, 1150, 1250}));
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner", "outer", "inner", "outer", "inner"}));
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(p->Animation(), nullptr);
  EXPECT_EQ(manager.AnimationShapesCount(), 0);
}

TEST_F(AnimationTest, AChainBuiltBeforeAttachingRunsOnTheShapeAndIsUndoneWithIt) {
  // A host builds the mover and what it chains, then attaches the whole to the shape.
  struct TCase {
    const char* Name;
    // A factory, not a ready animation, because each attachment consumes a fresh one. Changed is
    // asked after three steps and Restored after the animation is taken off.
    std::function<std::unique_ptr<TLWAnimationShape>()> Make;
    std::function<bool(TLWShapePOI&)> Changed;
    std::function<bool(TLWShapePOI&)> Restored;
  };
  // Expected values after three steps of 100 ms: the fade loses 50 in 1000 ms, so 300 ms take 15
  // off and leave 35; the scale gains 0.1 a step and reaches 1.3; the blink has toggled an odd
  // number of times and is hidden.
  const TCase cases[] = {
      {"fade", [] { return std::make_unique<TLWAnimationFade>(1000); },
       [](TLWShapePOI& P) { return P.Opacity() == 35 && P.FillOpacity() == 35; },
       [](TLWShapePOI& P) { return P.Opacity() == 50; }},
      {"scale", [] { return std::make_unique<TLWAnimationScale>(); },
       [](TLWShapePOI& P) { return std::fabs(P.Scale() - 1.3) < 1e-9; },
       [](TLWShapePOI& P) { return P.Scale() == 1.0; }},
      {"blink", [] { return std::make_unique<TlwAnimationBlink>(); },
       [](TLWShapePOI& P) { return !P.Visible(); },
       [](TLWShapePOI& P) { return P.Visible(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLWShapePOI* p = Poi();
    auto move = std::make_unique<TLWAnimationMoveToDirection>(36.0, 90.0);
    // 36 km/h due east, so the longitude must grow while the latitude plays no part in the check.
    move->setAnimations(c.Make());
    TLWAnimationMoveToDirection* mv = Attach(p, std::move(move));
    // The chained animation was set while the mover had no shape yet, so attaching the mover has
    // to hand the shape down the chain. Without that the chained steps would have nothing to act
    // on.
    ASSERT_EQ(mv->Animations()->Shape(), p);
    mv->Start();
    for (int i = 0; i < 3; ++i) StepBy(100);
    EXPECT_GT(p->Longitude(), kLng);
    EXPECT_TRUE(c.Changed(*p));
    // Taking off the outer animation must also undo what the chained one did to the shape, though
    // the chained one was never attached by itself.
    p->setAnimationShape(nullptr);
    EXPECT_TRUE(c.Restored(*p));
    p->Remove();
  }
}

TEST_F(AnimationTest, TheHostMayFreeAnimatedShapesFromItsAnimationEvents) {
  // Each event frees its own shape and the one listed next to it; the pass goes on with the rest.
  struct Case {
    const char* name;
    bool atEnd;  // OnEndAnimation (the budget's last step), else OnAnimation
  };
  for (const Case c : {Case{"every step", false}, Case{"the end of the budget", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<TLWShapePOI*> pois;
    for (int k = 0; k < 6; ++k) pois.push_back(Poi(kLat + k * 0.001, kLng));
    int events = 0;
    for (size_t k = 0; k < pois.size(); ++k) {
      // With a budget of 1 the first step is also the last, so a single pass is enough to raise
      // OnEndAnimation on these shapes.
      auto anim = std::make_unique<TLWAnimationShape>(c.atEnd ? 1 : 0);
      anim->setTiming(10);
      // Pairs neighbours both ways: 0 with 1, 2 with 3, 4 with 5. Whichever of the two is stepped
      // first removes both, so the pass loses its current shape and one beside it at the same
      // moment.
      TLWShapePOI* partner = pois[k % 2 == 0 ? k + 1 : k - 1];
      TLWShapePOI* self = pois[k];
      // The event belongs to the animation its first removal frees: it reads all it needs
      // before removing, and only its locals after.
      auto event = [&pois, &events, self, partner](TObject*) {
        ++events;
        // The shapes to free are gathered in a local and their slots in pois cleared before the
        // first Remove. Afterwards neither the closure's captures nor a pointer to a freed shape
        // is needed.
        std::vector<TLWShapePOI*> doomed;
        for (TLWShapePOI*& q : pois)
          if (q != nullptr && (q == self || q == partner)) {
            doomed.push_back(q);
            q = nullptr;
          }
        for (TLWShapePOI* d : doomed) d->Remove();
      };
      if (c.atEnd) anim->OnEndAnimation = event;
      else anim->OnAnimation = event;
      Attach(pois[k], std::move(anim));
    }
    StepBy(20);
    EXPECT_EQ(events, 3);  // one event of each pair: the first frees both
    EXPECT_EQ(group->Pois()->Count(), 0);
    EXPECT_EQ(manager.AnimationShapesCount(), 0);
    // One more pass after everything is gone, to show that no entry for a freed shape is left for
    // it to walk.
    StepBy(20);
  }
}

TEST_F(AnimationTest, AStoppedAnimationIsSkippedAndTheCustomCodeWaitsForItsTimingAndCannotBreakThePass) {
  TLWShapePOI* p = Poi();
  int calls = 0;
  auto custom = std::make_unique<TLWAnimationCustom>();
  custom->setTiming(300);
  custom->OnExecute = [&](TLWShape* s) {
    EXPECT_EQ(s, p);
    ++calls;
    // The throw comes after the count, so the call is still recorded. StepBy returning normally
    // shows that the pass catches it; otherwise the exception would end the test here.
    throw std::runtime_error("host code failed");
  };
  TLWAnimationCustom* c = Attach(p, std::move(custom));
  StepBy(100);  // the pass steps it, but 300 ms have not passed since the reset
  EXPECT_EQ(calls, 0);
  // 401 ms have now gone by since the animation was attached, past its timing of 300.
  StepBy(301);
  EXPECT_EQ(calls, 1);
  c->setStop(true);
  // 400 ms is longer than the timing, so only the stop flag can be holding the call back.
  StepBy(400);
  EXPECT_EQ(calls, 1);
  c->Reset();  // un-stops and waits again
  // The wait counts from Reset, not from the last call: 200 ms after it is too early, and the next
  // step, at 500 ms, is late enough.
  StepBy(200);
  EXPECT_EQ(calls, 1);
  StepBy(300);
  EXPECT_EQ(calls, 2);
}

// An auto-show that reports whether it was still alive when its own step returned.
class TProbeAutoShow : public TLWAnimationAutoShow {
public:
  TProbeAutoShow(int64_t MaxTiming, int& Freed, int& AliveAfterStep)
      : TLWAnimationAutoShow(MaxTiming), FFreed(&Freed), FAlive(&AliveAfterStep) {}
  ~TProbeAutoShow() override { ++*FFreed; }
  void Animation() override {
    // The base step may free this object, so both counter addresses are copied to locals first.
    // Reading a member afterwards would touch freed memory in exactly the case this class is there
    // to detect.
    int* freed = FFreed;
    int* alive = FAlive;
    const int before = *freed;
    TLWAnimationAutoShow::Animation();
    // An unchanged count of destructions means no probe was destroyed while the step ran, so this
    // one was alive when it returned.
    if (*freed == before) ++*alive;
  }

private:
  int* FFreed;
  int* FAlive;
};

TEST_F(AnimationTest, AnAutoShowReplacedByItsAutoHideIsFreedOnlyAfterItsStep) {
  TLWShapesGroup& m = manager;
  TLWShapes* hints = m.getShapes("hints");
  // The delay the auto-hide will wait for. It takes over at 250 ms after the start, so the step at
  // 350 still leaves the window shown and the one at 850, 600 ms on, hides it.
  hints->FDelayHint = 500;
  TLWShapeInfoWindow* window = hints->InfoWindows()->AddInfoWindow(kLat, kLng, "hint");
  // Hidden to begin with, so that being visible later can only come from the auto-show.
  window->setVisible(false);
  int freed = 0, alive = 0, shown = 0;
  m.OnShapeAutoShow = [&](TObject*) { ++shown; };
  window->setAnimationShape(std::make_unique<TProbeAutoShow>(200, freed, alive));
  StepBy(100);
  EXPECT_EQ(shown, 0);
  StepBy(150);  // shown; the auto-hide takes its place
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(window->visibleAsStyled());
  EXPECT_EQ(alive, 2);  // both steps returned on a live animation
  EXPECT_EQ(freed, 0);
  // The window now carries another animation while the probe's count of destructions is still 0:
  // the replaced one is kept aside rather than destroyed on the spot.
  ASSERT_NE(dynamic_cast<TLWAnimationAutoHide*>(window->Animation()), nullptr);
  StepBy(100);  // the auto-hide's first step lets the auto-show go
  EXPECT_EQ(freed, 1);
  StepBy(500);
  EXPECT_FALSE(window->visibleAsStyled());
}

// ---- Looks ---------------------------------------------------------------------------------------

TEST_F(AnimationTest, ABlinkingLineTogglesEachStepKeepsItsTextsHiddenAndEndsVisible) {
  TLWShapeLine* l = Line({kLat, kLng, kLat + 0.01, kLng + 0.01});
  l->setShowText(true);
  // The checks below run the animation pass alone, so the collection pass is made once beforehand.
  Pass();
  // A budget of 3 is odd on purpose for this check: hidden, shown, hidden, so toggling alone would
  // end on a hidden line.
  Attach(l, std::make_unique<TlwAnimationBlink>(3));
  for (bool visible : {false, true}) {
    clock->AdvanceMs(100);
    manager.AnimationShapes();
    EXPECT_EQ(l->visibleAsStyled(), visible);
    EXPECT_FALSE(l->ShowText());
  }
  // The third and last step hides it, and would leave it hidden: the end shows it.
  clock->AdvanceMs(100);
  manager.AnimationShapes();
  EXPECT_EQ(l->Animation(), nullptr);
  EXPECT_TRUE(l->visibleAsStyled());
}

TEST_F(AnimationTest, AFadeFollowsTheTimeWhateverTheCadenceAndPutsItsStartOpacityBack) {
  struct TCase {
    const char* Name;
    int64_t Duration, Cadence;
    // Opacities at 0.1 s, 0.5 s, 1 s, 1.2 s, 1.5 s after attaching (steps every Cadence ms).
    std::vector<int> Opacities;
  };
  // The 1 s fade runs from 50 down to 0 and back up: 50 - 5 = 45 at 100 ms, 25 at 500, 0 at 1000,
  // then 10 at 1200 and 25 at 1500. Halving the cadence doubles the steps but must give the same
  // values.
  const TCase cases[] = {
      {"1 s every 100 ms", 1000, 100, {45, 25, 0, 10, 25}},
      {"1 s every 50 ms", 1000, 50, {45, 25, 0, 10, 25}},
      {"no duration: the whole swing each step", 0, 100, {0, 50, 0, 0, 50}},
  };
  // Each time is a multiple of both cadences, so the stepping loop stops exactly on it and the
  // opacities can be compared without a tolerance.
  const int64_t at[] = {100, 500, 1000, 1200, 1500};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLWShapePOI* p = Poi();
    const int64_t start = clock->NowMs();
    auto fade = std::make_unique<TLWAnimationFade>(c.Duration);
    fade->setTiming(c.Cadence);
    Attach(p, std::move(fade));
    EXPECT_EQ(p->Opacity(), 50);
    std::vector<int> seen;
    for (int64_t t : at) {
      while (clock->NowMs() - start < t) StepBy(c.Cadence);
      seen.push_back(p->Opacity());
      EXPECT_EQ(p->FillOpacity(), p->Opacity());
    }
    if (c.Duration > 0) {
      EXPECT_EQ(seen, c.Opacities);
    }
    // A duration of 0 swings between 50 and 0 without dividing by it.
    if (c.Duration == 0) {
      for (int v : seen) EXPECT_TRUE(v == 0 || v == 50) << v;
    }
    // The timed fades are at 25 here, halfway up, so the 50 read next comes from taking the
    // animation off and not from the swing.
    p->setAnimationShape(nullptr);
    EXPECT_EQ(p->Opacity(), 50);
  }
}

TEST_F(AnimationTest, AFadedPointIsDrawnAtItsOpacity) {
  TLWShapePOI* p = Poi();
  p->setWidthHeight(20, 20);
  Attach(p, std::make_unique<TLWAnimationFade>(1000));
  // Half of the 1 s fall from 50 leaves 25. Opacities are percentages on the shape and fractions
  // on the canvas, so 25 must arrive there as 0.25.
  StepBy(500);
  ASSERT_EQ(p->Opacity(), 25);
  DrawFrame();
  const auto fills = rec.RecordsOf(TCanvasRecordKind::FillPath);
  ASSERT_FALSE(fills.empty()) << rec.Text();
  EXPECT_NEAR(fills.front()->Opacity, 0.25, 0.01) << rec.Text();
}

TEST_F(AnimationTest, AScaleGrowsByATenthPerStepAndTurnsAtItsEnds) {
  TLWShapePOI* p = Poi();
  Attach(p, std::make_unique<TLWAnimationScale>(8));
  const double expected[] = {1.1, 1.2, 1.3, 1.4, 1.5, 1.4, 1.3};
  for (double s : expected) {
    StepBy(100);
    // Adding tenths doesn't give exact binary values, hence the small tolerance. The scale after
    // the last step is compared exactly because the stored start value is put back, where one more
    // tenth down would have given 1.2.
    EXPECT_NEAR(p->Scale(), s, 1e-9);
  }
  StepBy(100);  // the eighth and last step: the start scale comes back
  EXPECT_EQ(p->Animation(), nullptr);
  EXPECT_EQ(p->Scale(), 1.0);
}

TEST_F(AnimationTest, AFadePoiRefusesOtherShapesAndPutsBackSizesAboveAByteAndNeverGoesNegative) {
  TLWShapeMarker* m = Marker();
  // Caught by hand rather than with EXPECT_THROW because the message is checked too. The refusal
  // must leave the marker with no animation and nothing counted by the manager.
  try {
    m->setAnimationShape(std::make_unique<TLWAnimationFadePOI>());
    FAIL() << "a marker took the animation";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "only TLWShapePOI ! ");
  }
  EXPECT_EQ(m->Animation(), nullptr);
  EXPECT_EQ(manager.AnimationShapesCount(), 0);

  TLWShapePOI* p = Poi();
  // Both sizes are above 255, so keeping them in a byte would bring them back as 44 and 24 instead
  // of 300 and 280.
  p->setWidthHeight(300, 280);
  // A start so close to 0 lets the range check in the loop catch an opacity that goes below the
  // floor.
  p->setFillOpacity(3);
  auto pulse = std::make_unique<TLWAnimationFadePOI>(12);
  pulse->Step = 10;
  pulse->StartSize = 10;
  pulse->MaxSize = 20;  // d = 1 pixel per step; 300 is above the top: shrinking from the start
  Attach(p, std::move(pulse));
  for (int i = 0; i < 11; ++i) {
    StepBy(100);
    EXPECT_GE(p->FillOpacity(), 0);
    EXPECT_LE(p->FillOpacity(), 50);
  }
  EXPECT_EQ(p->FillOpacity(), 0);
  StepBy(100);  // the last step
  EXPECT_EQ(p->Animation(), nullptr);
  EXPECT_EQ(p->OriginalWidth(), 300);
  EXPECT_EQ(p->OriginalHeight(), 280);
  EXPECT_EQ(p->FillOpacity(), 3);
}

TEST_F(AnimationTest, AFieldOfViewRadiusPulsesOnMarkersOnly) {
  TLWShapePOI* p = Poi();
  EXPECT_THROW(p->setAnimationShape(std::make_unique<TLWAnimationRadiusFov>()), Exception);
  EXPECT_EQ(p->Animation(), nullptr);
  TLWShapeMarker* m = Marker();
  Attach(m, std::make_unique<TLWAnimationRadiusFov>());
  // Read before any pass has run, so the 10 is the radius in force at the moment of attaching,
  // from which the steps below count.
  EXPECT_EQ(m->FovRadius(), 10);
  std::vector<int32_t> radii;
  for (int i = 0; i < 12; ++i) {
    StepBy(100);
    radii.push_back(m->FovRadius());
  }
  // Two pixels a step: ten steps lead from 10 to 30, where the direction turns, and the last two
  // steps come down to 28 and 26.
  EXPECT_EQ(radii, (std::vector<int32_t>{12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 28, 26}));
}

TEST_F(AnimationTest, ColourAnimationsSwapTheirColoursAndTheShapeColourOnePutsBothBack) {
  TLWShapePOI* p = Poi();
  p->setColor(0xFF112233);
  p->setBorderColor(0xFF445566);
  // With a budget of 2 the second swap undoes the first, so the colours end as they began.
  Attach(p, std::make_unique<TLWAnimationSwapColorBorderColor>(2));
  StepBy(100);
  EXPECT_EQ(p->Color(), 0xFF445566u);
  EXPECT_EQ(p->BorderColor(), 0xFF112233u);
  StepBy(100);
  EXPECT_EQ(p->Color(), 0xFF112233u);
  EXPECT_EQ(p->BorderColor(), 0xFF445566u);

  p->setHoverColor(0xFFAA0000);
  p->setBorderColor(0xFF010203);
  // This budget is odd: three plain swaps would leave the colour and the hover colour exchanged.
  // Finding both as they were shows that the end puts them back. The border colour is set to a
  // third value to show it isn't involved.
  Attach(p, std::make_unique<TLWAnimationShapeColor>(3));
  StepBy(100);
  EXPECT_EQ(p->Color(), 0xFFAA0000u);
  EXPECT_EQ(p->HoverColor(), 0xFF112233u);
  EXPECT_EQ(p->BorderColor(), 0xFF010203u);
  StepBy(100);
  StepBy(100);  // three steps, ended: both colours as they were
  EXPECT_EQ(p->Animation(), nullptr);
  EXPECT_EQ(p->Color(), 0xFF112233u);
  EXPECT_EQ(p->HoverColor(), 0xFFAA0000u);
}

TEST_F(AnimationTest, TheDashRunsAlongPointsAndLinesAndLeavesOtherShapes) {
  TLWShapeLine* l = Line({kLat, kLng, kLat + 0.01, kLng});
  l->setPenStyle(psUserStyle);
  // Each step brings the last pair to the front: {4,2, 8,3, 1,1} becomes {1,1, 4,2, 8,3} and then
  // {8,3, 1,1, 4,2}. Moving by whole pairs keeps dashes in the dash places and gaps in the gap
  // places.
  l->setCustomDash({4, 2, 8, 3, 1, 1});
  Attach(l, std::make_unique<TlwAnimationDash>());
  StepBy(100);
  EXPECT_EQ(l->DashStyle(), (TDashStyle{1, 1, 4, 2, 8, 3}));
  StepBy(100);
  EXPECT_EQ(l->DashStyle(), (TDashStyle{8, 3, 1, 1, 4, 2}));
  TLWShapeMarker* m = Marker();
  TlwAnimationDash* dash = Attach(m, std::make_unique<TlwAnimationDash>());
  // Unlike the animations that throw on a wrong shape, this one is accepted by the marker but
  // holds no shape, so its steps must cope with a null one.
  EXPECT_EQ(dash->Shape(), nullptr);
  StepBy(100);  // steps without a shape: nothing
}

TEST_F(AnimationTest, MarkerPicturesRunThroughTheirFramesAndFollowTheZoom) {
  TLWShapeMarker* m = Marker();
  auto book = std::make_unique<TLWAnimationMarkerFilename>();
  book->Filenames = {"a.png", "b.png", "c.png"};
  TLWAnimationMarkerFilename* b = Attach(m, std::move(book));
  StepBy(100);  // the marker shows no picture yet: the first frame comes
  EXPECT_EQ(m->filename(), "a.png");
  // Frame() already points to the picture that comes next: after a.png is shown it reads 1, then
  // 2, and wraps to 0.
  std::vector<int32_t> frames{b->Frame()};
  for (int i = 0; i < 3; ++i) {
    StepBy(100);  // a.png is not loaded (no such file): the marker keeps it, the frames run on
    frames.push_back(b->Frame());
  }
  EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 0, 1}));
  EXPECT_EQ(m->filename(), "a.png");
  // From frame 1, three frames on would be 4, past the last index 2. The animation restarts at 0
  // rather than wrapping to 4 mod 3 = 1.
  StepBy(300);  // three periods late: three frames on, past the end: back to the first
  EXPECT_EQ(b->Frame(), 0);

  TLWShapeMarker* z = Marker(kLat + 0.001);
  auto zooms = std::make_unique<TLWAnimationMarkerZoomFilename>("day.png");
  zooms->Add(12, "z12.png");
  zooms->Add(40, "z40.png");  // beyond zoom 32: ignored
  Attach(z, std::move(zooms));
  // Zoom 14 has no picture of its own and takes the default. Going from 12 to 11 must bring the
  // default back instead of keeping the picture of zoom 12, and returning to 12 must find that
  // picture again.
  const struct {
    uint8_t Zoom;
    const char* Picture;
  } steps[] = {{14, "day.png"}, {12, "z12.png"}, {11, "day.png"}, {12, "z12.png"}};
  for (const auto& s : steps) {
    test::CentreView(world, kLat, kLng, s.Zoom, 800, 600);
    StepBy(100);
    EXPECT_EQ(z->filename(), s.Picture) << int(s.Zoom);
  }
}

TEST_F(AnimationTest, TheBusyBarIsDrawnAtItsPositionEveryQuarterSecond) {
  TLWShapeMarker* m = Marker();
  TLWAnimationGraphicWait* wait = Attach(m, std::make_unique<TLWAnimationGraphicWait>(0));
  std::vector<int32_t> positions;
  for (int i = 0; i < 8; ++i) {
    StepBy(250);
    positions.push_back(wait->Position());
  }
  // The position runs between 0 and 3 and turns at both ends without repeating the end value. The
  // eighth step leaves it at 2, which is the position drawn below.
  EXPECT_EQ(positions, (std::vector<int32_t>{1, 2, 3, 2, 1, 0, 1, 2}));
  TLWCanvas c{1.0};
  c.setCanvas(&rec);
  wait->Draw(c, TRect{100, 50, 140, 90}, m);
  c.setCanvas(nullptr);
  const auto fills = rec.RecordsOf(TCanvasRecordKind::FillPath);
  // The group's canvas never gets the recorder in this test, so the two fills, first the bar and
  // then the block on it, come from the direct Draw call alone.
  ASSERT_EQ(fills.size(), 2u) << rec.Text();
  const TRectF bar = fills[0]->Path.GetBounds();
  const TRectF block = fills[1]->Path.GetBounds();
  EXPECT_EQ(bar, (TRectF{100, 61, 140, 72}));
  EXPECT_EQ(block, (TRectF{108, 61, 116, 72}));  // position 2: 8 pixels in
  EXPECT_EQ(fills[0]->Fill.Color, 0xFF808080u);
  EXPECT_EQ(fills[1]->Fill.Color, 0xFF87CEFAu);
}

// ---- Drawing a line ------------------------------------------------------------------------------

TEST_F(AnimationTest, ALineIsDrawnInTheShareOfTimePassedThenRaisesOnDrawAndEnds) {
  std::vector<double> points;
  // Eleven vertices at equal spacing make ten equal segments, so each tenth of the time uncovers
  // one of them.
  for (int i = 0; i <= 10; ++i) {
    points.push_back(kLat);
    points.push_back(kLng - 0.02 + 0.004 * i);
  }
  TLWShapeLine* l = Line(points);
  int drawn = 0;
  auto path = std::make_unique<TLWAnimationDrawPath>(1000);
  path->OnDraw = [&](TObject* s) {
    EXPECT_EQ(s, l);
    ++drawn;
  };
  TLWAnimationDrawPath* d = Attach(l, std::move(path));
  // Before the first step the line already stands at 1 percent, so it is not drawn whole between
  // attaching and the first pass.
  EXPECT_EQ(l->VisiblePercentage(), 1);
  const struct {
    int64_t At;
    int32_t Percent;
    int32_t LastVertex;
  } frames[] = {{100, 10, 0}, {500, 50, 4}, {800, 80, 7}};
  size_t previousPoints = 0;
  for (const auto& f : frames) {
    while (clock->NowMs() - 1000 < f.At) StepBy(100);
    EXPECT_EQ(l->VisiblePercentage(), f.Percent);
    EXPECT_DOUBLE_EQ(d->Longitude(), l->Path(f.LastVertex)->FLng);
    DrawFrame();
    const auto strokes = rec.RecordsOf(TCanvasRecordKind::DrawPath);
    ASSERT_FALSE(strokes.empty()) << rec.Text();
    const size_t pointsDrawn = strokes.front()->Path.Count();
    // The recorded path must gain points from one frame to the next, which shows that the
    // percentage really shortens what is drawn and isn't just a number on the shape.
    EXPECT_GT(pointsDrawn, previousPoints);
    previousPoints = pointsDrawn;
  }
  EXPECT_EQ(drawn, 0);
  // From 800 ms to the full 1000 ms: the duration is reached in this one step, which raises OnDraw
  // and drops the animation.
  StepBy(200);
  EXPECT_EQ(l->VisiblePercentage(), 100);
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(l->Animation(), nullptr);

  // No duration: drawn whole at the first step. Taken off early: drawn whole too.
  TLWShapeLine* quick = Line({kLat, kLng, kLat + 0.01, kLng});
  Attach(quick, std::make_unique<TLWAnimationDrawPath>(0));
  StepBy(100);
  EXPECT_EQ(quick->VisiblePercentage(), 100);
  TLWShapeLine* cut = Line({kLat, kLng, kLat - 0.01, kLng});
  Attach(cut, std::make_unique<TLWAnimationDrawPath>(10000));
  StepBy(100);
  // Only 100 of 10000 ms have passed, one percent, so the 100 read next is set by the removal and
  // not by the time.
  cut->removeAnimation();
  EXPECT_EQ(cut->VisiblePercentage(), 100);
}

// ---- Movers ----------------------------------------------------------------------------------------

TEST_F(AnimationTest, AHeadingMoverFollowsTheRhumbLineOfGeographicLibAndKeepsFractionalSpeeds) {
  const auto rows = ReadCsv("animations/rhumb_headings.csv");
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    // The columns are start latitude, start longitude, azimuth and metres; columns 4 and 5 hold
    // the destination to compare with.
    const double lat = std::stod(r[0]), lng = std::stod(r[1]), azimuth = std::stod(r[2]), meters = std::stod(r[3]);
    SCOPED_TRACE(r[0] + "," + r[1] + " " + r[2] + " deg " + r[3] + " m");
    TLWShapePOI* p = Poi(lat, lng);
    // The distance is covered in 10 s, stepped every 16 ms (a slow one moves by millimetres).
    const double kmh = meters / 1000.0 / (10.0 / 3600.0);
    auto move = std::make_unique<TLWAnimationMoveToDirection>(kmh, azimuth);
    move->setTiming(16);
    TLWAnimationMoveToDirection* mv = Attach(p, std::move(move));
    EXPECT_DOUBLE_EQ(mv->Speed(), kmh);
    mv->Start();
    const int64_t start = clock->NowMs();
    while (clock->NowMs() - start < 10000) StepBy(16);
    // The last step came at 10.000 s or just after: back the expected distance up to it.
    const double covered = kmh / 3.6 * static_cast<double>(clock->NowMs() - start) / 1000.0;
    double eLat = 0, eLng = 0;
    RhumbDestination(lat, lng, azimuth, covered, eLat, eLng);
    EXPECT_LT(Meters(p->Latitude(), p->Longitude(), eLat, eLng), 1.0);
    // The table's destination is valid only for exactly 10 s. At 16 ms a step, 625 steps come to
    // 10000 ms, so the check applies; with a cadence that doesn't divide 10 s only the comparison
    // above would.
    if (clock->NowMs() - start == 10000) {
      EXPECT_LT(Meters(p->Latitude(), p->Longitude(), std::stod(r[4]), std::stod(r[5])), 1.0);
    }
    // The tolerance grows with the distance but never falls below a micrometre, so very short runs
    // aren't held to less than rounding allows.
    EXPECT_NEAR(mv->Distance(), covered, 1e-6 * std::max(1.0, covered));
    p->Remove();
  }
}

TEST_F(AnimationTest, AnHourOfSmallStepsEndsWhereOneRhumbLineDoesAndIsDrawnThere) {
  // Steps of 1 to 25 m every 100 ms for an hour: mid latitudes, across the antimeridian, south,
  // along the equator, and toward the pole until the mover is held at 89.9999.
  const struct {
    double Lat, Lng, Azimuth, KmH;
  } cases[] = {{kLat, kLng, 67.5, 50},    {0.5, 179.9, 90, 300},     {-60, 20, 200, 900},
               {0, -30, 270, 60},         {89.9, 0, 30, 36},         {-45, 170, 123.4, 120}};
  std::vector<std::pair<TLWShapePOI*, TLWAnimationMoveToDirection*>> movers;
  for (const auto& c : cases) {
    TLWShapePOI* p = Poi(c.Lat, c.Lng);
    p->setWidthHeight(10, 10);
    movers.emplace_back(p, Attach(p, std::make_unique<TLWAnimationMoveToDirection>(c.KmH, c.Azimuth)));
    movers.back().second->Start();
  }
  // 36000 steps of 100 ms make the hour. All movers advance in the same passes, and rounding
  // errors have as many chances to add up.
  for (int i = 0; i < 36000; ++i) StepBy(100);
  for (size_t k = 0; k < movers.size(); ++k) {
    const auto& c = cases[k];
    auto [p, mv] = movers[k];
    SCOPED_TRACE(std::to_string(c.Lat) + "," + std::to_string(c.Lng) + " " + std::to_string(c.Azimuth) + " deg");
    double lat = 0, lng = 0;
    bool clamped = false;
    // The destination is computed in one go from the distance the mover itself reports, which also
    // gives a fair target for the mover held near the pole.
    RhumbDestination(c.Lat, c.Lng, c.Azimuth, mv->Distance(), lat, lng, &clamped);
    EXPECT_LT(Meters(p->Latitude(), p->Longitude(), lat, lng), 0.01);
    EXPECT_EQ(mv->Stop(), clamped);
    if (!clamped) {
      // Distance() is in metres, so after one hour it equals the speed in km/h times 1000: 50 km/h
      // gives 50000.
      EXPECT_NEAR(mv->Distance(), c.KmH * 1000, 1e-6);
    }
    // Drawn where a point put there at once is drawn.
    TLWShapePOI* placed = Poi(p->Latitude(), p->Longitude());
    placed->setWidthHeight(10, 10);
    // Lays out both points for the same view before their pixel positions are compared. They have
    // the same size, so equal centres give equal Left and Top.
    manager.ShapesToDraw();
    EXPECT_EQ(p->Left(), placed->Left());
    EXPECT_EQ(p->Top(), placed->Top());
    placed->Remove();
  }
}

// Checks the function on its own against the table, since the mover tests take their expected
// positions from it.
TEST_F(AnimationTest, RhumbDestinationsMatchGeographicLib) {
  for (const auto& r : ReadCsv("animations/rhumb_headings.csv")) {
    double lat = 0, lng = 0;
    RhumbDestination(std::stod(r[0]), std::stod(r[1]), std::stod(r[2]), std::stod(r[3]), lat, lng);
    EXPECT_LT(Meters(lat, lng, std::stod(r[4]), std::stod(r[5])), 1.0) << r[0] << "," << r[1] << " " << r[2];
  }
}

TEST_F(AnimationTest, SlowHeadingMoversAdvanceAtAnyCadenceAndATimeOutStopsThem) {
  const struct {
    double KmH;
    int64_t Cadence;
  } cases[] = {{3.0, 16}, {3.0, 100}, {5.0, 16}, {0.5, 16}, {0.5, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.KmH) + " km/h every " + std::to_string(c.Cadence) + " ms");
    TLWShapePOI* p = Poi();
    auto move = std::make_unique<TLWAnimationMoveToDirection>(c.KmH, 90.0);
    move->setTiming(c.Cadence);
    TLWAnimationMoveToDirection* mv = Attach(p, std::move(move));
    EXPECT_DOUBLE_EQ(mv->Speed(), c.KmH);
    mv->Start();
    const int64_t start = clock->NowMs();
    while (clock->NowMs() - start < 60000) StepBy(c.Cadence);
    // Speed in metres a second times 60 s: 3 km/h gives 50 m, with one percent allowed.
    const double expected = c.KmH / 3.6 * 60.0;
    EXPECT_NEAR(Meters(kLat, kLng, p->Latitude(), p->Longitude()), expected, 0.01 * expected);
    p->Remove();
  }
  TLWShapePOI* p = Poi();
  auto move = std::make_unique<TLWAnimationMoveToDirection>(36.0, 0.0);
  move->TimeOut = 1000;
  TLWAnimationMoveToDirection* mv = Attach(p, std::move(move));
  mv->Start();
  for (int i = 0; i < 30; ++i) StepBy(100);
  EXPECT_TRUE(mv->Stop());
  EXPECT_NEAR(mv->Distance(), 11.0, 1e-9);  // ten metres a second, up to the first step past 1 s
}

TEST_F(AnimationTest, APathMoverIsWhereGeographicLibPutsItAlongEachLine) {
  std::map<int, std::vector<double>> vertices;
  std::map<int, std::vector<std::vector<std::string>>> positions;
  for (const auto& r : ReadCsv("animations/rhumb_paths.csv")) {
    const int path = std::stoi(r[0]);
    // The table mixes two kinds of rows under a path number: "v" rows hold a vertex in columns 3
    // and 4, the others a position with its metres in column 2, its coordinates in 3 and 4 and its
    // segment in 5.
    if (r[1] == "v") {
      vertices[path].push_back(std::stod(r[3]));
      vertices[path].push_back(std::stod(r[4]));
    } else {
      positions[path].push_back(r);
    }
  }
  ASSERT_EQ(vertices.size(), 7u);
  for (const auto& [path, points] : vertices) {
    SCOPED_TRACE("path " + std::to_string(path));
    TLWShapeLine* l = Line(points);
    TLWShapeMarker* m = Marker(points[0], points[1]);
    // The last position row of a path carries its whole length, so the rows have to stay in order
    // of distance.
    const double total = std::stod(positions[path].back()[2]);
    // The whole line in 1000 s.
    auto move = std::make_unique<TLWAnimationMoveOnPath>(l, 0.0, total / 1000.0 * 3.6);
    TLWAnimationMoveOnPath* mv = Attach(m, std::move(move));
    EXPECT_NEAR(mv->PathLength(), total, 1e-6 * total + 1e-6);
    mv->Start();
    const int64_t start = clock->NowMs();
    for (const auto& r : positions[path]) {
      const double meters = std::stod(r[2]);
      // The clock is set straight to the moment the mover should have covered these metres: half
      // the line falls at 500000 ms. One pass must then put it there, however long the jump.
      clock->SetMs(start + std::llround(meters / total * 1e6 * (total > 0 ? 1 : 0)));
      Pass();
      // The clock holds whole milliseconds, so the distance is worked out again from the time
      // really set and not from the table's metres.
      const double exact = static_cast<double>(clock->NowMs() - start) / 1000.0 * total / 1000.0;
      double lat = 0, lng = 0, heading = 0;
      int32_t segment = 0;
      // The static lookup is checked beside the mover, so a wrong position can be told from wrong
      // timing.
      ASSERT_TRUE(TLWAnimationMoveOnPath::PositionOnPath(*l, exact, lat, lng, segment, heading));
      EXPECT_LT(Meters(m->Latitude(), m->Longitude(), std::stod(r[3]), std::stod(r[4])), 1.0) << r[2] << " m";
      EXPECT_LT(Meters(lat, lng, std::stod(r[3]), std::stod(r[4])), 1.0) << r[2] << " m";
      if (meters < total) {
        EXPECT_EQ(mv->Segment(), std::stoi(r[5])) << r[2] << " m";
      }
    }
    StepBy(1000);  // a hair short of the end by rounding, then past it
    EXPECT_TRUE(mv->Stop());
    l->Remove();
    m->Remove();
  }
}

TEST_F(AnimationTest, APathMoverStaysOnTheStraightLineTheMapDrawsOnALongLeg) {
  // Paris - New York: the great circle runs up to hundreds of kilometres north of the drawn line.
  TLWShapeLine* l = Line({48.8566, 2.3522, 40.7128, -74.0060});
  TLWShapeMarker* m = Marker(48.8566, 2.3522);
  TLWAnimationMoveOnPath* mv = Attach(m, std::make_unique<TLWAnimationMoveOnPath>(l, 0.0, 900.0));
  mv->Start();
  // Mercator coordinates for a unit sphere, in radians. A rhumb line is straight in them, so the
  // mover's distance from the segment measures how far it strays from the drawn line.
  const auto mercator = [](double Lat, double Lng) {
    const double r = kPi / 180;
    return std::pair<double, double>(Lng * r, std::log(std::tan(kPi / 4 + Lat * r / 2)));
  };
  const auto [ax, ay] = mercator(48.8566, 2.3522);
  const auto [bx, by] = mercator(40.7128, -74.0060);
  // Six hours at 900 km/h are 5400 km, still short of the far end, so every position checked lies
  // inside the leg.
  for (int hour = 1; hour <= 6; ++hour) {
    StepBy(3600 * 1000);
    const auto [px, py] = mercator(m->Latitude(), m->Longitude());
    // Distance from the drawn segment in the map's units, against its length.
    const double cross = std::fabs((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / std::hypot(bx - ax, by - ay);
    EXPECT_LT(cross / std::hypot(bx - ax, by - ay), 1e-9) << hour << " h";
  }
}

TEST_F(AnimationTest, AOneKilometreRunAt36KmHEndsAfterAHundredSecondsAtAnyCadenceAndComesBack) {
  double lat2 = 0, lng2 = 0;
  // The far end is put 1000 m away on a bearing of 60 degrees, which gives both the 100 s run at
  // 10 m/s and the marker's expected angle.
  RhumbDestination(kLat, kLng, 60.0, 1000.0, lat2, lng2);
  // 3333 doesn't divide 100000: the arrival is noticed at step 31, at 103323 ms. That is why the
  // end may come up to one cadence late, while the marker must still stand exactly on the vertex.
  for (int64_t cadence : {16, 100, 250, 1000, 3333}) {
    SCOPED_TRACE("every " + std::to_string(cadence) + " ms");
    TLWShapeLine* l = Line({kLat, kLng, lat2, lng2});
    TLWShapeMarker* m = Marker();
    auto move = std::make_unique<TLWAnimationMoveOnPath>(l, 0.0, 36.0);
    move->setTiming(cadence);
    move->Heading = true;
    int ends = 0;
    int64_t endedAt = 0;
    const int64_t start = clock->NowMs();
    move->OnDriveUp = [&](TObject* s) {
      EXPECT_EQ(s, m);
      ++ends;
      endedAt = clock->NowMs() - start;
    };
    TLWAnimationMoveOnPath* mv = Attach(m, std::move(move));
    mv->Start();
    StepBy(cadence);
    EXPECT_EQ(m->Angle(), 60);
    while (ends == 0 && clock->NowMs() - start < 200000) StepBy(cadence);
    EXPECT_EQ(ends, 1);
    EXPECT_GE(endedAt, 100000);
    EXPECT_LE(endedAt, 100000 + cadence);
    EXPECT_DOUBLE_EQ(m->Latitude(), lat2);
    EXPECT_DOUBLE_EQ(m->Longitude(), lng2);
    EXPECT_EQ(m->Angle(), 0);
    // Back to the first vertex.
    mv->ComeBack = true;
    // The mover stopped itself on arrival, so ComeBack alone would not set it going. Clearing the
    // stop starts the way back, which counts the distance down to 0 and raises OnDriveUp a second
    // time.
    mv->setStop(false);
    while (ends == 1 && clock->NowMs() - start < 400000) StepBy(cadence);
    EXPECT_EQ(ends, 2);
    EXPECT_DOUBLE_EQ(m->Latitude(), kLat);
    EXPECT_DOUBLE_EQ(m->Longitude(), kLng);
    EXPECT_DOUBLE_EQ(mv->Distance(), 0.0);
    // Removing the marker frees the mover and its event, which refers to locals of this round of
    // the loop, before those go out of scope.
    m->Remove();
    l->Remove();
  }
}

TEST_F(AnimationTest, ALineFreedUnderAMoverDetachesItAndAShapeFreedMidAnimationLeavesThePassClean) {
  TLWShapeLine* l = Line({kLat, kLng, kLat + 0.01, kLng});
  TLWShapeMarker* m = Marker();
  auto move = std::make_unique<TLWAnimationMoveOnPath>(l, 0.0, 36.0);
  move->setAnimations(std::make_unique<TLWAnimationScale>());
  TLWAnimationMoveOnPath* mv = Attach(m, std::move(move));
  mv->Start();
  StepBy(1000);
  EXPECT_GT(m->Latitude(), kLat);
  // The mover only borrows the line, so freeing it must clear the mover's pointer, drop its
  // chained animation and stop it. Otherwise the next pass would read a freed line.
  l->Remove();
  StepBy(100);
  EXPECT_EQ(mv->ShapeLine(), nullptr);
  EXPECT_EQ(mv->Animations(), nullptr);
  EXPECT_TRUE(mv->Stop());
  mv->setStop(false);  // without a line it stays stopped
  EXPECT_TRUE(mv->Stop());
  // A line of another type cannot be followed.
  TLWShapeLine* curved = Line({kLat, kLng, kLat + 0.01, kLng + 0.01});
  curved->setLineType(ltBezier);
  // A line is present again, so what keeps the mover stopped this time is the line type and not a
  // missing line.
  mv->setShapeLine(curved);
  mv->setStop(false);
  EXPECT_TRUE(mv->Stop());

  // Shapes freed between steps, with chains of animations still running.
  TLWShapePOI* p = Poi();
  auto fade = std::make_unique<TLWAnimationFade>(500);
  fade->setAnimations(std::make_unique<TlwAnimationBlink>());
  Attach(p, std::move(fade));
  TLWShapeMarker* walker = Marker();
  // Attach returns the mover, so it can be started in the same statement without keeping a pointer
  // that the removal below would leave dangling.
  Attach(walker, std::make_unique<TLWAnimationMoveToDirection>(50.0, 10.0))->Start();
  StepBy(100);
  // Frees the fade and the blink chained to it between two passes; the next one must go on with
  // the shapes that are left.
  p->Remove();
  StepBy(100);
  walker->Remove();
  m->Remove();
  StepBy(100);
  EXPECT_EQ(manager.AnimationShapesCount(), 0);
}

}  // namespace
}  // namespace orvane
