// What a shape reports while the style sheet styles it reaches the host after the sheet is
// released: a handler that asks the map for its groups from another thread must not wait on it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_line.h"

namespace orvane {
namespace {

TEST(CartoStylesEventsTest, APathChangeIsReportedWithTheSheetReleased) {
  TLWWorldInfo world;
  world.setZoom(12);
  TLWShapesGroup manager{nullptr, nullptr, &world};
  TLWShapes* group = manager.getShapes("g");
  manager.Styles()->setTextRules(".line {weight:5}");
  TLWShapeLine* line = group->Lines()->getLine(
      group->Lines()->Add(std::vector<double>{48.85, 2.35, 48.86, 2.36, 48.87, 2.35}));
  int reports = 0;
  int heldWhileReported = 0;
  std::vector<std::future<void>> others;  // joined once the handlers have returned
  line->OnShapePathChange = [&](TObject*) {
    ++reports;
    // Another thread takes the sheet: it waits only while this thread holds it.
    others.push_back(std::async(std::launch::async, [&] {
      manager.Styles()->Lock();
      manager.Styles()->UnLock();
    }));
    if (others.back().wait_for(std::chrono::seconds(5)) != std::future_status::ready) ++heldWhileReported;
  };
  line->setEditable(true);
  // The line is the shape being dragged: the inserted vertex's handle takes that over, and the
  // line, released, is styled again while its inserted vertex is still to be reported.
  manager.setShapeDrag(line);
  line->Insert(1, 48.855, 2.355, 0);
  for (auto& other : others) other.get();
  EXPECT_GT(reports, 0);
  EXPECT_EQ(heldWhileReported, 0);
}

}  // namespace
}  // namespace orvane
