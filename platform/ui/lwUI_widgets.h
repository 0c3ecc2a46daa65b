// The widget kit: the small controls the map's companions are made of, drawn with Cairo and
// Pango on the kernel's control tree (platform/ui/lwUI.h).
//
//   TRoundRect    a rectangle with a fill, a frame (thickness, dashes) and rounded corners,
//                 padding, a hint and an optional drop shadow (TShadowEffect)
//   TLabel        one run of text in a font, aligned in its bounds, or sizing itself to it
//   TButton       a push button showing a platform look (StyleLookup) or its text
//   TCheckBox     a box that a click checks and unchecks
//   TImage        a picture fitted into its bounds with its proportions kept
//   TLine         a line along the bottom edge of its bounds, solid or dashed
//   TScrollBox    a vertical scroll box whose content stacks its children from the top
//
// Every widget that reacts to the mouse raises OnMouseDown and OnMouseUp, and OnClick when the
// left button is pressed and released over it. Colours are 0xAARRGGBB. Sizes are pixels.
// Main thread only, like the kernel.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/ui/lwUI.h"

typedef struct _PangoLayout PangoLayout;

ORVANE_PUBLIC_BEGIN
namespace orvane {
namespace ui {

// Horizontal or vertical placement of text in its box.
enum class TTextAlign : uint8_t { Center, Leading, Trailing };
// The dash of a frame or a line, in multiples of its thickness: dots 1-1, dashes 3-1,
// dash-dots 3-1-1-1.
enum class TLineDash : uint8_t { Solid, Dot, Dash, DashDot };

// Size is the height of the em in pixels.
struct TUIFont {
  std::string Family = "DejaVu Sans";
  float Size = 12;
  bool Bold = false;
  bool operator==(const TUIFont&) const = default;
};

// The logical extent of one text in a font (advance width, line height), in pixels.
struct TTextExtent {
  float Width = 0;
  float Height = 0;
};
TTextExtent MeasureText(const std::string& Text, const TUIFont& Font);

// Sets Cairo's source to an 0xAARRGGBB colour.
void SetSourceColor(cairo_t* cr, uint32_t Color);
// Sets Cairo's dash for a stroke of that thickness.
void SetLineDash(cairo_t* cr, TLineDash Dash, double Thickness);

struct TPadding {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TPadding&) const = default;
};

using TMouseEvent = std::function<void(TControl* Sender, TMouseButton Button, TShiftState Shift, float X, float Y)>;
using TSenderEvent = std::function<void(TControl* Sender)>;

// The mouse events and the click of a widget: a click is a left press and release over it.
template <class Base>
class TClickable : public Base {
public:
  using Base::Base;
  TMouseEvent OnMouseDown, OnMouseUp;
  TSenderEvent OnClick;
  // True between a left press on the widget and its release.
  bool IsPressed() const noexcept { return FPressed; }
  // What a click does: OnClick (widgets add their own work first).
  virtual void Click() {
    if (OnClick) OnClick(this);
  }

protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, float X, float Y) override {
    if (Button == mbLeft) {
      FPressed = true;
      this->Invalidate();
    }
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, float X, float Y) override {
    const bool wasPressed = FPressed && Button == mbLeft;
    if (wasPressed) {
      FPressed = false;
      this->Invalidate();
    }
    // The handlers may free the widget: nothing of it is used after them.
    const bool inside = X >= 0 && Y >= 0 && X < this->Width() && Y < this->Height();
    if (OnMouseUp) {
      const TMouseEvent handler = OnMouseUp;
      handler(this, Button, Shift, X, Y);
    }
    if (wasPressed && inside) Click();
  }

private:
  bool FPressed = false;
};

// A drop shadow under a rounded rectangle: the shape in ShadowColor at Opacity, moved Distance
// pixels towards Direction (degrees clockwise from the x axis), its edge faded over Softness x 10
// pixels.
class TShadowEffect {
public:
  bool Enabled = true;
  uint32_t ShadowColor = 0xFF000000;
  float Opacity = 0.35f;
  float Distance = 3;
  float Direction = 45;
  float Softness = 0.3f;
  void Paint(cairo_t* cr, float Width, float Height, float XRadius, float YRadius) const;
};

// A rectangle with a fill (TRectangle's), a frame drawn inside its bounds, rounded corners and
// padding (what containers keep free inside it). A frame of alpha 0 or thickness 0 is not drawn.
class TRoundRect : public TClickable<TRectangle> {
public:
  explicit TRoundRect(TComponent* AOwner);
  ~TRoundRect() override;

  uint32_t Stroke() const noexcept { return FStroke; }
  void setStroke(uint32_t Value);
  float StrokeThickness() const noexcept { return FStrokeThickness; }
  void setStrokeThickness(float Value);
  TLineDash StrokeDash() const noexcept { return FStrokeDash; }
  void setStrokeDash(TLineDash Value);
  // Corner radii, never below 0 and at most half the side.
  float XRadius() const noexcept { return FXRadius; }
  float YRadius() const noexcept { return FYRadius; }
  void setXRadius(float Value);
  void setYRadius(float Value);
  TPadding Padding;
  std::string Hint;
  // The drop shadow; nil until made.
  TShadowEffect* ShadowEffect() const noexcept { return FShadow.get(); }
  TShadowEffect& MakeShadowEffect();

protected:
  void Paint(cairo_t* cr) override;
  void PaintBehind(cairo_t* cr) override;

private:
  uint32_t FStroke = 0xFF000000;
  float FStrokeThickness = 1;
  TLineDash FStrokeDash = TLineDash::Solid;
  float FXRadius = 0, FYRadius = 0;
  std::unique_ptr<TShadowEffect> FShadow;
};

// One run of text (its own line feeds kept, no wrapping) aligned in the label's bounds. With
// AutoSize the label takes the size of its text whenever the text or the font changes.
class TLabel : public TClickable<TControl> {
public:
  explicit TLabel(TComponent* AOwner);
  ~TLabel() override;

  const std::string& Text() const noexcept { return FText; }
  void setText(const std::string& Value);
  const TUIFont& Font() const noexcept { return FFont; }
  void setFont(const TUIFont& Value);
  uint32_t FontColor() const noexcept { return FFontColor; }
  void setFontColor(uint32_t Value);
  TTextAlign HorzAlign() const noexcept { return FHorzAlign; }
  void setHorzAlign(TTextAlign Value);
  TTextAlign VertAlign() const noexcept { return FVertAlign; }
  void setVertAlign(TTextAlign Value);
  bool AutoSize() const noexcept { return FAutoSize; }
  void setAutoSize(bool Value);
  // The logical extent of the text in the label's font.
  TTextExtent TextExtent() const;
  // Draws the text as the label aligns it, in the box (X, Y, W, H) of cr.
  void PaintText(cairo_t* cr, float X, float Y, float W, float H) const;

protected:
  void Paint(cairo_t* cr) override;

private:
  PangoLayout* layout() const;
  void changed();

  std::string FText;
  TUIFont FFont;
  uint32_t FFontColor = 0xFF000000;
  TTextAlign FHorzAlign = TTextAlign::Leading;
  TTextAlign FVertAlign = TTextAlign::Center;
  bool FAutoSize = false;
  mutable PangoLayout* FLayout = nullptr;
  mutable bool FLayoutStale = true;
};

// A push button. When StyleLookup names a look the kit draws ("addtoolbuttonbordered": a plus,
// "deleteitembutton": a minus) and platform looks are on (PlatformStyles), the button shows that
// look; otherwise it shows its text in its font, centred.
class TButton : public TClickable<TControl> {
public:
  explicit TButton(TComponent* AOwner);
  ~TButton() override;

  std::string StyleLookup;
  std::string Hint;
  const std::string& Text() const;
  void setText(const std::string& Value);
  const TUIFont& Font() const;
  void setFont(const TUIFont& Value);
  // Whether the button shows a look of the kit rather than its text.
  bool Styled() const;

protected:
  void Paint(cairo_t* cr) override;
  void DoMouseEnter() override;
  void DoMouseLeave() override;

private:
  TLabel* FLabel;  // the text, drawn by the button
  bool FHot = false;
};

// Whether buttons show the platform looks their StyleLookup names (true by default).
bool PlatformStyles() noexcept;
void setPlatformStyles(bool Value) noexcept;
// Whether the kit draws the look of that name.
bool StyleAvailable(const std::string& StyleLookup);

// A check box: a 16-pixel box at the left, vertically centred, with its text after it. A click
// changes IsChecked, then raises OnChange, then OnClick; setting IsChecked raises OnChange only
// when the state changes.
class TCheckBox : public TClickable<TControl> {
public:
  explicit TCheckBox(TComponent* AOwner);
  bool IsChecked() const noexcept { return FChecked; }
  void setIsChecked(bool Value);
  std::string Text;
  TSenderEvent OnChange;
  void Click() override;

protected:
  void Paint(cairo_t* cr) override;

private:
  bool FChecked = false;
};

// A picture (a copy of the bitmap given) drawn as large as its bounds allow with its proportions
// kept, centred.
class TImage : public TClickable<TControl> {
public:
  explicit TImage(TComponent* AOwner);
  const TBitmap& Bitmap() const noexcept { return FBitmap; }
  // A copy of Value; an empty bitmap clears the picture.
  void setBitmap(const TBitmap& Value);
  void Clear();
  // Where the picture goes in the image's coordinates.
  void PictureRect(float& X, float& Y, float& W, float& H) const;

protected:
  void Paint(cairo_t* cr) override;

private:
  TBitmap FBitmap;
};

// A line along the bottom edge of its bounds (its thickness inside them).
class TLine : public TClickable<TControl> {
public:
  explicit TLine(TComponent* AOwner);
  uint32_t Stroke() const noexcept { return FStroke; }
  void setStroke(uint32_t Value);
  float Thickness() const noexcept { return FThickness; }
  void setThickness(float Value);
  TLineDash Dash() const noexcept { return FDash; }
  void setDash(TLineDash Value);

protected:
  void Paint(cairo_t* cr) override;

private:
  uint32_t FStroke = 0xFF000000;
  float FThickness = 1;
  TLineDash FDash = TLineDash::Solid;
};

// The content of a scroll box: its visible children stacked from the top in the order of their
// positions (then of their z-order), each as wide as the content, which is as high as they are.
class TVertStack : public TControl {
public:
  explicit TVertStack(TComponent* AOwner);
  // Stacks the children again; what a child does when its height changes.
  void Realign();
  std::function<void()> OnRealigned;

private:
  bool FRealigning = false;
};

// A vertical scroll box: its content (Content(), where children go) scrolls under the wheel and
// a click on the bar's track; the bar shows at the right while the content is higher than the
// box.
class TScrollBox : public TControl {
public:
  explicit TScrollBox(TComponent* AOwner);
  TVertStack* Content() const noexcept { return FContent; }
  float ViewportY() const noexcept { return FViewportY; }
  // Brought into 0 .. content height - box height.
  void setViewportY(float Value);
  bool BarShown() const;
  static constexpr float kBarWidth = 6;

protected:
  void Paint(cairo_t* cr) override;
  void Resize() override;
  void MouseWheel(TShiftState Shift, int32_t WheelDelta, bool& Handled) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, float X, float Y) override;

private:
  void fit();
  TVertStack* FContent;
  float FViewportY = 0;
};

}  // namespace ui
}  // namespace orvane
ORVANE_PUBLIC_END
