// The zoom bar: a docked tool with two buttons that zoom the map in and out by one level per
// click or, while a button is held down, progressively in fractions of a level.
//
// The bar is a rounded panel (fill and frame $FFE0E0E0, with a drop shadow) docked on the map as
// "ZoomBar" at the top-right corner; it holds the zoom-in and the zoom-out buttons, side by side
// (ctlHorizontal) or one above the other (ctlVertical). The buttons show the platform looks
// "addtoolbuttonbordered" and "deleteitembutton", or the texts "+" and "-" in size 11 where
// platform looks are off (ui::PlatformStyles()). Each button's hint is the map's zoom with one
// decimal.
//
// Progressive zoom: pressing a button starts an 80 ms timer (on the library clock) whose every
// tick adds the button's step (+ProgressivInc or -ProgressivInc hundredths of a level) to the
// map's fractional zoom; the release stops it, and the click that ends such a press adds no
// whole level. Below a fraction of 0 the bar carries into the level under it (a step of -10 from
// zoom 6 gives zoom 5 and nine tenths), so that zooming out is as gradual as zooming in.
//
// In the VCL build the panel is a plain one in the button-face colour without shadow, the buttons
// always show "+" and "-" (size 11), the radius is a whole number, and the buttons overlap the
// panel's edge by a pixel: zoom-in at (-1, -1); horizontal 2 x ButtonSize - 1 by ButtonSize - 1,
// zoom-out at (ButtonSize - 1, -1); vertical ButtonSize - 1 by 2 x ButtonSize - 2, zoom-out at
// (-1, ButtonSize - 2).
//
// Life: the tool owns its panel, buttons and timer; the panel lives on the map's overlay layout.
// A tool whose map is freed first stays harmless (its buttons do nothing). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "control/ulwMapComponents.h"
#include "platform/lwExport.h"
#include "platform/ui/lwUI.h"
#include "platform/ui/lwUI_widgets.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;

class TZoomBarComponent : public TLWCustomTool {
public:
  explicit TZoomBarComponent(TOrvaneControl* Map);
  // Stops the timer; the panel leaves the map with the tool's entry.
  ~TZoomBarComponent() override;

  // Places the buttons and sizes the bar: horizontal 2 x ButtonSize + 1 by ButtonSize, vertical
  // ButtonSize by 2 x ButtonSize + 1; the zoom-out button is the second one.
  void setLayout(TLWCustomToolLayout Value) override;

  // Width and height of each button (pixels); setting it re-applies the layout.
  int32_t ButtonSize() const noexcept { return FButtonSize; }
  void setButtonSize(int32_t Value);
  // Whether holding a button zooms progressively.
  bool ProgressiveZoom() const noexcept { return FProgressiveZoom; }
  void setProgressiveZoom(bool Value);
  // The step of the fractional zoom per tick, in hundredths of a level (the buttons' Tag).
  int32_t ProgressivInc() const noexcept { return FProgressivInc; }
  void setProgressivInc(int32_t Value);
  // Corner radius of the panel, at most 10.
  float XYRadius() const noexcept { return FXYRadius; }
  void setXYRadius(float Value);
  ui::TShadowEffect* ShadowEffect() const noexcept { return FPanelBar->ShadowEffect(); }

  // The parts, for hosts that restyle them.
  ui::TRoundRect* PanelBar() const noexcept { return FPanelBar; }
  ui::TButton* ZoomInButton() const noexcept { return FZoomIn; }
  ui::TButton* ZoomOutButton() const noexcept { return FZoomOut; }
  // Whether the progressive-zoom timer runs.
  bool TimerEnabled() const noexcept { return FTimer && !FTimer->Paused(); }

private:
  void doZoomIn(ui::TControl* Sender);
  void doZoomOut(ui::TControl* Sender);
  void doMouseDown(ui::TControl* Sender);
  void doMouseUp(ui::TControl* Sender);
  void doTimer();
  void refreshHints();
  void routeMouse();

  ui::TRoundRect* FPanelBar;
  ui::TButton* FZoomIn;
  ui::TButton* FZoomOut;
  std::unique_ptr<ui::TUITimer> FTimer;
  int32_t FTimerStep = 0;
  // A tick ran during the current press.
  bool FProgressiveDone = false;
  int32_t FButtonSize = 0;
  bool FProgressiveZoom = false;
  int32_t FProgressivInc = 10;
  float FXYRadius = 0;
};

}  // namespace orvane
ORVANE_PUBLIC_END
