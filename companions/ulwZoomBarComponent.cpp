// The zoom bar: its panel, buttons, clicks, progressive zoom and layout.
#include "companions/ulwZoomBarComponent.h"

#include <algorithm>
#include <cstdio>

#include "control/ulwOrvaneControl.h"

namespace orvane {

namespace {

#if LW_VCL
constexpr uint32_t kButtonFace = 0xFFF0F0F0;
#else
constexpr uint32_t kPanelColor = 0xFFE0E0E0;
#endif
// With the default step of 10 hundredths, a whole level takes ten ticks, about 800 ms of holding a
// button.
constexpr uint32_t kTickMs = 80;

}  // namespace

// The order matters: the setters below write to the buttons and the timer, so those come first,
// and the panel is docked before setButtonSize so that its layout pass already goes through the
// entry.
TZoomBarComponent::TZoomBarComponent(TOrvaneControl* Map)
    : TLWCustomTool(Map), FPanelBar(new ui::TRoundRect(nullptr)), FZoomIn(nullptr), FZoomOut(nullptr) {
  FProgressivInc = 10;
  FPanelBar->Name = "ZoomBar";
#if LW_VCL
  // A framework panel without bevel in the button-face colour, with text buttons.
  FPanelBar->setFill(kButtonFace);
  FPanelBar->setStroke(0);
  FPanelBar->ClipChildren = true;
  const bool styled = false;
#else
  FPanelBar->setFill(kPanelColor);
  FPanelBar->setStroke(kPanelColor);
  FPanelBar->ClipChildren = true;
  FPanelBar->MakeShadowEffect();
  const bool styled = ui::PlatformStyles();
#endif
  const auto makeButton = [&](const char* Style, const char* Text) {
    auto* b = new ui::TButton(FPanelBar);
    b->setParent(FPanelBar);
    if (styled) {
      b->StyleLookup = Style;
    } else {
      b->setText(Text);
      ui::TUIFont font = b->Font();
      font.Size = 11;
      b->setFont(font);
    }
    return b;
  };
  FZoomIn = makeButton("addtoolbuttonbordered", "+");
  FZoomOut = makeButton("deleteitembutton", "-");
  FZoomIn->OnClick = [this](ui::TControl* Sender) { doZoomIn(Sender); };
  FZoomOut->OnClick = [this](ui::TControl* Sender) { doZoomOut(Sender); };
  setProgressivInc(FProgressivInc);
  refreshHints();

  Add("ZoomBar", FPanelBar, lwTopRight);
  FTimer = std::make_unique<ui::TUITimer>(kTickMs, [this] { doTimer(); });
  FTimer->setPaused(true);
  setButtonSize(32);
  setProgressiveZoom(true);
  setXYRadius(4);
}

TZoomBarComponent::~TZoomBarComponent() {
  FTimer.reset();
  // The entry first, then the panel with its buttons.
  if (FComponent != nullptr) {
    // A local copy, because removing the entry runs its free callback, which sets FComponent to
    // nil; the base destructor then finds nothing left to remove.
    TLWComponent* entry = FComponent;
    entry->Remove();
  }
  delete FPanelBar;
}

void TZoomBarComponent::refreshHints() {
  char text[32] = "";
  if (FMap != nullptr) std::snprintf(text, sizeof text, "%.1f", FMap->NumericalZoom());
  // The hint is a number: the decimal point whatever the locale.
  for (char* c = text; *c != 0; ++c)
    if (*c == ',') *c = '.';
  FZoomIn->Hint = text;
  FZoomOut->Hint = text;
}

void TZoomBarComponent::doZoomIn(ui::TControl*) {
  // A set flag means that ticks have already zoomed during this press; the click is then swallowed
  // once and the flag cleared for the next one.
  if (!FProgressiveDone && FMap != nullptr && FMap->Zoom() < FMap->MaxZoom()) {
    FMap->SetZoom(static_cast<uint8_t>(FMap->Zoom() + 1));
    refreshHints();
  }
  FProgressiveDone = false;
}

void TZoomBarComponent::doZoomOut(ui::TControl*) {
  if (!FProgressiveDone && FMap != nullptr && FMap->Zoom() > 0) {
    FMap->SetZoom(static_cast<uint8_t>(FMap->Zoom() - 1));
    refreshHints();
  }
  FProgressiveDone = false;
}

void TZoomBarComponent::doMouseDown(ui::TControl* Sender) {
  // The Tag carries the signed step, +10 or -10 by default. It is copied at the press, so a new
  // ProgressivInc counts from the next press on.
  FTimerStep = static_cast<int32_t>(Sender->Tag);
  FTimer->setPaused(false);
}

void TZoomBarComponent::doMouseUp(ui::TControl*) {
  FTimer->setPaused(true);
  // The ticks leave the hints alone, so they catch up here.
  refreshHints();
}

void TZoomBarComponent::doTimer() {
  FProgressiveDone = true;
  if (FMap == nullptr) return;
  const int32_t next = FMap->ZoomScaleFactor() + FTimerStep;
  // With a fraction of 5 and a step of -10, next is -5: the map goes one level down and the
  // fraction becomes 95. Results of 0 and more, also past 100, and negative ones at the minimum
  // zoom go to the map unchanged.
  if (next < 0 && FMap->Zoom() > FMap->MinZoom()) {
    // Into the level below, at the fraction the step leaves.
    FMap->SetZoom(static_cast<uint8_t>(FMap->Zoom() - 1));
    // The lower bound matters for steps beyond a whole level: 20 with a step of -150 gives -130,
    // hence 0 instead of -30.
    FMap->setZoomScaleFactor(std::max(0, 100 + next));
  } else {
    FMap->setZoomScaleFactor(next);
  }
}

void TZoomBarComponent::routeMouse() {
  for (ui::TButton* b : {FZoomIn, FZoomOut}) {
    if (FProgressiveZoom) {
      b->OnMouseDown = [this](ui::TControl* Sender, ui::TMouseButton Button, ui::TShiftState, float, float) {
        if (Button == ui::mbLeft) doMouseDown(Sender);
      };
      b->OnMouseUp = [this](ui::TControl* Sender, ui::TMouseButton Button, ui::TShiftState, float, float) {
        if (Button == ui::mbLeft) doMouseUp(Sender);
      };
    } else {
      b->OnMouseDown = nullptr;
      b->OnMouseUp = nullptr;
    }
  }
}

void TZoomBarComponent::setProgressiveZoom(bool Value) {
  FProgressiveZoom = Value;
  // The release handler is removed next, so a timer still running from a held button would have
  // nothing to stop it.
  if (!Value && FTimer) FTimer->setPaused(true);
  routeMouse();
}

void TZoomBarComponent::setProgressivInc(int32_t Value) {
  FProgressivInc = Value;
  FZoomIn->Tag = Value;
  FZoomOut->Tag = -Value;
}

void TZoomBarComponent::setXYRadius(float Value) {
  if (Value > 10) {
    if (FXYRadius == 10) return;
    Value = 10;
  }
  FXYRadius = Value;
#if LW_VCL
  // A rounded window region: a whole radius.
  Value = static_cast<float>(static_cast<int32_t>(Value));
#endif
  FPanelBar->setXRadius(Value);
  FPanelBar->setYRadius(Value);
}

// Negative sizes become 0. The buttons are resized first; setLayout then derives their places and
// the panel's size from FButtonSize.
void TZoomBarComponent::setButtonSize(int32_t Value) {
  FButtonSize = std::max(0, Value);
  const auto s = static_cast<float>(FButtonSize);
  FZoomIn->SetBounds(FZoomIn->X(), FZoomIn->Y(), s, s);
  FZoomOut->SetBounds(FZoomOut->X(), FZoomOut->Y(), s, s);
  setLayout(FLayout);
}

void TZoomBarComponent::setLayout(TLWCustomToolLayout Value) {
  TLWCustomTool::setLayout(Value);
  const auto s = static_cast<float>(FButtonSize);
#if LW_VCL
  // The buttons' borders overlap the panel's edge and each other by a pixel.
  FZoomIn->setPosition(-1, -1);
  float w = s - 1, h = s - 1;
  if (Value == ctlHorizontal) {
    w = 2 * s - 1;
    FZoomOut->setPosition(s - 1, -1);
  } else {
    h = 2 * s - 2;
    FZoomOut->setPosition(-1, s - 2);
  }
#else
  // For a size of 32 and a vertical bar, zoom-out sits at y 33 and the panel is 32 by 65, which
  // leaves one pixel between the buttons.
  FZoomIn->setPosition(0, 0);
  float w = s, h = s;
  if (Value == ctlHorizontal) {
    w = 2 * s + 1;
    FZoomOut->setPosition(s + 1, 0);
  } else {
    h = 2 * s + 1;
    FZoomOut->setPosition(0, s + 1);
  }
#endif
  if (FComponent != nullptr) {
    // Through the entry, so that the docked controls are placed again.
    FPanelBar->SetBounds(FPanelBar->X(), FPanelBar->Y(), w, h);
    // The width is already w; this call is made for its notification, which re-aligns the list
    // once both dimensions are set.
    FComponent->setWidth(static_cast<int32_t>(w));
  } else {
    FPanelBar->SetBounds(FPanelBar->X(), FPanelBar->Y(), w, h);
  }
}

}  // namespace orvane
