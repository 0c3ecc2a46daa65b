// Docked components in the VCL build: the controls are docked on the map itself (there is no
// overlay layout), the free rectangle is the map's own size less the attribution, and a tool
// reads and sets its entry's colour. The placements are the same as in the other build.
#include <gtest/gtest.h>

#include <memory>

#include "control/components_cases.h"
#include "control/control_fixture.h"
#include "control/ulwMapComponents.h"
#include "control/ulwOrvaneControl.h"

namespace orvane::test {
namespace {

class ComponentsVCLTest : public ControlTest {};

TEST_F(ComponentsVCLTest, ControlsDockOnTheMapItselfAtTheSamePlaces) {
  TestMap* map = NewMap();
  map->Loaded();
  map->setTileServer(tsNone);
  EXPECT_EQ(map->OverlayScreen(), nullptr);
  map->setCopyrightTile("Map data");
  const int32_t attribution = static_cast<int32_t>(map->AttributionBox().Bottom - map->AttributionBox().Top);
  TLWComponents& list = *map->Components()->LWComponents();
  EXPECT_EQ((std::vector<int32_t>{list.Right(), list.Bottom()}), (std::vector<int32_t>{400, 300 - attribution}));

  ui::TRectangle box(nullptr);
  map->Components()->Add("box", &box, lwTopLeft);
  EXPECT_EQ(box.Parent(), map);
  EXPECT_EQ(map->Components()->Add(8, lwTopLeft)->Component()->Parent(), map);
  map->Components()->Clear();

  for (const TAlignCase& c : AlignCases()) RunAlignCase(*map, c);
}

TEST_F(ComponentsVCLTest, AToolReadsAndSetsItsEntrysColour) {
  TestMap* map = NewMap();
  ui::TRectangle panel(nullptr);
  panel.setFill(0xFF102030);
  TLWCustomTool tool(map, "");
  EXPECT_EQ(tool.getColor(), 0u);  // no entry yet
  tool.Add("panel", &panel, lwTopRight);
  EXPECT_EQ(tool.getColor(), 0xFF102030u);
  tool.setColor(0xFF405060);
  EXPECT_EQ(panel.Fill(), 0xFF405060u);
  ui::TControl plain(nullptr);
  tool.Add("panel", &plain, lwTopRight);  // not a panel: no colour
  EXPECT_EQ(tool.getColor(), 0u);
}

}  // namespace
}  // namespace orvane::test
