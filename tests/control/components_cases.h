// Where docked controls go: one case per alignment (and per scale-bar corner, spacer and hidden
// entry), with the rectangles worked out by hand from the placement rules. Both builds run them.
//
// Every case docks into the free rectangle left 3, top 3, right 400, bottom 280 with the margin
// 3. A is 40 x 20 and B 30 x 10 pixels; a control starts at (5, 6). The scale bar of the cases
// that show one is 30 high and 100 wide with margins of 10: its corner's column moves by
// 30 + 3 + 10 = 43 and its row by 100 + 3 + 10 = 113.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/ulwMapComponents.h"
#include "control/ulwOrvaneControl.h"
#include "platform/ui/lwUI.h"

namespace orvane::test {

struct TDocked {
  TLWComponentAlign Align;
  int W, H;
  enum { Named, Spacer, Hidden } Kind = Named;
};
struct TPlace {
  int X, Y, W, H;  // X < 0: not checked
};
struct TAlignCase {
  const char* Name;
  std::vector<TDocked> Docked;
  std::vector<TPlace> Expected;
  std::optional<TAnchorPosition> Bar = std::nullopt;
  bool BarVisible = true;
};

inline const TDocked A(TLWComponentAlign Align) { return {Align, 40, 20}; }
inline const TDocked B(TLWComponentAlign Align) { return {Align, 30, 10}; }

inline const std::vector<TAlignCase>& AlignCases() {
  static const std::vector<TAlignCase> cases{
      {"none keeps its place", {A(lwNone)}, {{5, 6, 40, 20}}},
      {"top-left stacks down", {A(lwTopLeft), B(lwTopLeft)}, {{3, 3, 40, 20}, {3, 26, 30, 10}}},
      {"top-right stacks down", {A(lwTopRight), B(lwTopRight)}, {{357, 3, 40, 20}, {367, 26, 30, 10}}},
      {"bottom-left stacks up by H + 2M", {A(lwBottomLeft), B(lwBottomLeft)}, {{3, 260, 40, 20}, {3, 244, 30, 10}}},
      {"bottom-right stacks up by H + 2M", {A(lwBottomRight), B(lwBottomRight)},
       {{357, 260, 40, 20}, {367, 244, 30, 10}}},
      {"left-top stacks right", {A(lwLeftTop), B(lwLeftTop)}, {{3, 3, 40, 20}, {46, 3, 30, 10}}},
      {"right-top stacks left", {A(lwRightTop), B(lwRightTop)}, {{357, 3, 40, 20}, {324, 3, 30, 10}}},
      {"left-bottom shares the left-top row", {A(lwLeftTop), B(lwLeftBottom)}, {{3, 3, 40, 20}, {46, 267, 30, 10}}},
      {"right-bottom shares the right-top row", {A(lwRightTop), B(lwRightBottom)},
       {{357, 3, 40, 20}, {324, 267, 30, 10}}},
      {"top-centre", {A(lwTopCenter), B(lwTopCenter)}, {{178, 3, 40, 20}, {183, 26, 30, 10}}},
      {"bottom-centre", {A(lwBottomCenter), B(lwBottomCenter)}, {{178, 260, 40, 20}, {183, 244, 30, 10}}},
      {"left-centre", {A(lwLeftCenter), B(lwLeftCenter)}, {{3, 128, 40, 20}, {46, 133, 30, 10}}},
      {"right-centre", {A(lwRightCenter), B(lwRightCenter)}, {{357, 128, 40, 20}, {324, 133, 30, 10}}},
      {"stretched top-left reaches the bottom-left column", {A(lwAlTopLeft)}, {{3, 3, 40, 277}}},
      {"stretched top-right reaches the bottom-right column", {A(lwAlTopRight)}, {{357, 3, 40, 277}}},
      // A stretched control is placed by its stretched size, so it stays on the map.
      {"stretched bottom-left takes the margin off", {A(lwAlBottomLeft)}, {{3, 6, 40, 274}}},
      {"stretched bottom-right does not", {A(lwAlBottomRight)}, {{357, 3, 40, 277}}},
      {"stretched left-top spans the row, the next one follows it", {A(lwAlLeftTop), B(lwLeftTop)},
       {{3, 3, 394, 20}, {400, 3, 30, 10}}},
      {"stretched right-top", {A(lwAlRightTop)}, {{3, 3, 394, 20}}},
      {"a stretch once the rows met takes no room", {A(lwAlLeftTop), B(lwAlRightTop)},
       {{3, 3, 394, 20}, {397, 3, 0, 10}}},
      {"stretched left-bottom uses the bottom rows", {A(lwLeftTop), B(lwAlLeftBottom)},
       {{3, 3, 40, 20}, {3, 267, 394, 10}}},
      {"stretched right-bottom", {A(lwAlRightBottom)}, {{3, 257, 394, 20}}},
      {"bottom-right sits above a bottom-right scale bar", {A(lwBottomRight)}, {{357, 217, 40, 20}}, apBottomRight},
      {"right-bottom and stretched right-bottom keep clear of a bottom-right scale bar",
       {A(lwRightBottom), B(lwAlRightBottom)}, {{244, 257, 40, 20}, {3, 267, 281, 10}}, apBottomRight},
      {"left-bottom keeps clear of a bottom-left scale bar, right-bottom is not moved by it",
       {A(lwLeftBottom), B(lwRightBottom)}, {{116, 257, 40, 20}, {367, 267, 30, 10}}, apBottomLeft},
      {"left-bottom still shares the left-top row, past a bottom-left scale bar",
       {A(lwLeftTop), B(lwLeftBottom), A(lwLeftTop)}, {{3, 3, 40, 20}, {116, 267, 30, 10}, {149, 3, 40, 20}},
       apBottomLeft},
      {"right-bottom still shares the right-top row, past a bottom-right scale bar",
       {A(lwRightTop), B(lwRightBottom), A(lwRightTop)}, {{357, 3, 40, 20}, {254, 267, 30, 10}, {211, 3, 40, 20}},
       apBottomRight},
      {"a left-bottom row already past the bar stays where it is",
       {A(lwLeftTop), A(lwLeftTop), A(lwLeftTop), B(lwLeftBottom)},
       {{3, 3, 40, 20}, {46, 3, 40, 20}, {89, 3, 40, 20}, {132, 267, 30, 10}}, apBottomLeft},
      {"right-top sits left of a top-right scale bar, top-right below it", {A(lwRightTop), B(lwTopRight)},
       {{244, 3, 40, 20}, {367, 46, 30, 10}}, apTopRight},
      {"top-left below and left-top beside a top-left scale bar", {A(lwTopLeft), B(lwLeftTop)},
       {{3, 46, 40, 20}, {116, 3, 30, 10}}, apTopLeft},
      {"bottom-left above and stretched left-bottom beside a bottom-left scale bar",
       {A(lwBottomLeft), B(lwAlLeftBottom)}, {{3, 217, 40, 20}, {116, 267, 281, 10}}, apBottomLeft},
      {"a hidden scale bar takes no room", {A(lwBottomRight)}, {{357, 260, 40, 20}}, apBottomRight, false},
      {"a centred scale bar takes no corner", {A(lwTopLeft)}, {{3, 3, 40, 20}}, apCenter},
      {"a hidden spacer of 10 pushes the next one down by 10 + 3",
       {{lwTopLeft, 10, 10, TDocked::Spacer}, A(lwTopLeft)}, {{3, 3, 10, 10}, {3, 16, 40, 20}}},
      {"a hidden named entry takes no room", {{lwTopLeft, 40, 20, TDocked::Hidden}, B(lwTopLeft)},
       {{-1, 0, 0, 0}, {3, 3, 30, 10}}},
  };
  return cases;
}

// Docks the case's controls on the map's components and checks where they went.
inline void RunAlignCase(TOrvaneControl& Map, const TAlignCase& Case) {
  SCOPED_TRACE(Case.Name);
  if (Case.Bar) {
    TScaleBarExtent bar;
    bar.Visible = Case.BarVisible;
    bar.AnchorPosition = *Case.Bar;
    bar.Height = 30;
    bar.ScaleWidth = 100;
    Map.OnScaleBarExtent = [bar] { return bar; };
  } else {
    Map.OnScaleBarExtent = nullptr;
  }
  TLWMapComponents& components = *Map.Components();
  TLWComponents& list = *components.LWComponents();
  list.setLeft(3);
  list.setTop(3);
  list.setRight(400);
  list.setBottom(280);
  list.setMargin(3);
  std::vector<std::unique_ptr<ui::TRectangle>> owned;
  std::vector<ui::TControl*> controls;
  for (size_t i = 0; i < Case.Docked.size(); ++i) {
    const TDocked& d = Case.Docked[i];
    if (d.Kind == TDocked::Spacer) {
      controls.push_back(components.Add(d.W, d.Align)->Component());
      continue;
    }
    owned.push_back(std::make_unique<ui::TRectangle>(nullptr));
    ui::TRectangle* c = owned.back().get();
    c->SetBounds(5, 6, static_cast<float>(d.W), static_cast<float>(d.H));
    TLWComponent* entry = components.Add("c" + std::to_string(i), c, d.Align);
    if (d.Kind == TDocked::Hidden) entry->setVisible(false);
    controls.push_back(c);
  }
  ASSERT_EQ(controls.size(), Case.Expected.size());
  for (size_t i = 0; i < controls.size(); ++i) {
    const TPlace& p = Case.Expected[i];
    if (p.X < 0) continue;
    const ui::TControl& c = *controls[i];
    EXPECT_EQ((std::vector<float>{c.X(), c.Y(), c.Width(), c.Height()}),
              (std::vector<float>{static_cast<float>(p.X), static_cast<float>(p.Y), static_cast<float>(p.W),
                                  static_cast<float>(p.H)}))
        << "control " << i;
  }
  components.Clear();
  Map.OnScaleBarExtent = nullptr;
}

}  // namespace orvane::test
