// How a shape holds what most shapes never set: events in one pointer (used as the std::function
// they stand for), texts that are usually empty, and the property bag made on first use with the
// line a new shape has always had.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"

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

}  // namespace
}  // namespace orvane
