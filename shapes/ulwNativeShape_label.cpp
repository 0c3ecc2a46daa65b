// Labels beside shapes: settings, text, font and colour rules, box geometry and drawing.
#include "shapes/ulwNativeShape_label.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

// Time a moving group's pass may spend on labels, in ms.
constexpr uint32_t kMovingLabelMs = 500;

// Code points of a UTF-8 text (continuation bytes not counted).
int32_t codePoints(const std::string& s) {
  int32_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The first Count code points of s (never a part of a character).
std::string firstCodePoints(const std::string& s, int32_t Count) {
  size_t at = 0;
  for (int32_t n = 0; at < s.size(); ++at) {
    if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) {
      if (n == Count) break;
      ++n;
    }
  }
  return s.substr(0, at);
}

TAlphaColor valueColor(const TLWShape& Shape, std::string_view Key, TAlphaColor Default) {
  const std::string text = Shape.getProperty(Key);
  if (text.empty()) return Default;
  uint32_t color = Default;
  return TryStrToColor(text, Default, nullptr, color, true) ? color : Default;
}

// The canvas state a label changes, taken before it is drawn and put back after.
class TSavedCanvasState {
public:
  explicit TSavedCanvasState(const TLWCanvas& Canvas)
      : FFont(Canvas.Font()),
        FBrush(Canvas.Brush()),
        FPen(Canvas.Pen()),
        FAngle(Canvas.Angle()),
        FCentre(Canvas.CenterRotation()),
        FOpacity(Canvas.getOpacity()),
        FFillOpacity(Canvas.getFillOpacity()) {}
  void Restore(TLWCanvas& Canvas) const {
    Canvas.Font() = FFont;
    Canvas.Brush() = FBrush;
    Canvas.Pen() = FPen;
    Canvas.PenWidth(static_cast<int32_t>(FPen.Thickness));
    Canvas.setAngle(FAngle);
    Canvas.setCenterRotation(FCentre);
#if LW_VCL
    Canvas.setOpacity(FOpacity);
#else
    // The setter takes a percentage, the getter gives the fraction.
    Canvas.setOpacity(FOpacity > 0 ? FOpacity * 100 : FOpacity);
#endif
    Canvas.setFillOpacity(FFillOpacity);
  }

private:
  const TFont FFont;
  const TBrush FBrush;
  const TStrokeBrush FPen;
  const int32_t FAngle;
  const TPoint FCentre;
  const float FOpacity;
  const float FFillOpacity;
};

}  // namespace

TLabelShape::TLabelShape(TLWShapeList* AOwner) : FParent(AOwner) {}

// =============================================================================================
// The list's labels

TLabelShape* TLWShapeList::Labels() {
  if (!FLabelShape) {
    FLabelShape = std::make_unique<TLabelShape>(this);
    if (dynamic_cast<TLWShapeLineList*>(this) != nullptr || dynamic_cast<TLWShapePolygoneList*>(this) != nullptr)
      FLabelShape->setAlign(laCenter);
  }
  return FLabelShape.get();
}

void TLWShapeList::DrawLabel(TLWCanvas& Canvas, TRect& Rect, TLWShape* Shape) {
  if (FLabelShape) FLabelShape->DrawAfterShape(Canvas, Rect, Shape);
}

// =============================================================================================
// TLabelShape

void TLabelShape::invalidateGroup() {
  if (FParent != nullptr)
    if (TLWShapes* group = FParent->Parent()) group->Invalidate();
}

void TLabelShape::Update() {
  if (getVisible()) invalidateGroup();
}

bool TLabelShape::getVisible() const {
  if (!FVisible) return false;
  const TLWWorldInfo* world = FParent != nullptr ? FParent->World() : nullptr;
  if (world == nullptr) return true;
  return world->Zoom() >= FMinZoom && world->Zoom() <= FMaxZoom;
}

void TLabelShape::setVisible(bool Value) {
  FVisible = Value;
  invalidateGroup();
}

void TLabelShape::setShowOnlyIf(TLabelShowOnly Value) {
  FShowOnlyIf = Value;
  invalidateGroup();
}

void TLabelShape::setMinZoom(uint8_t Value) {
  FMinZoom = Value;
  invalidateGroup();
}

void TLabelShape::setMaxZoom(uint8_t Value) {
  FMaxZoom = Value;
  invalidateGroup();
}

void TLabelShape::setPositionPrecision(uint8_t Value) {
  if (Value < 2 || Value > 15) return;
  set(FPositionPrecision, Value);
}

void TLabelShape::setBorderSize(int32_t Value) {
#if LW_VCL
  FHalfBorderSize = Value / 2;
#endif
  set(FBorderSize, Value);
}

void TLabelShape::BeginPass() {
  FCount_Draw = 0;
  FTiming = GetTickCount();
}

void TLabelShape::DrawAfterShape(TLWCanvas& Canvas, TRect& Rect, TLWShape* Shape) {
  if (Shape == nullptr || !getVisible() || FCount_Draw >= FMaxShow) return;
  const TLWShapes* group = Shape->getGroup();
  if (group != nullptr && group->IsMoving() && GetTickCount() - FTiming >= kMovingLabelMs) return;
  Draw(Canvas, Rect, Shape);
}

std::string TLabelShape::getText(TLWShape* Shape) const {
  switch (FLabelType) {
    case ltHint: return Shape->getHint();
    case ltDescription: return Shape->getDescription();
    case ltProperty: return Shape->getProperty(FLabelProperty);
    case ltPosition:
      return DoubleToStrDigit(Shape->Latitude(), FPositionPrecision) + " , " +
             DoubleToStrDigit(Shape->Longitude(), FPositionPrecision);
    case ltMask: return Shape->PropertyFormat(FLabelMask);
    case ltIndexOf: return std::to_string(Shape->IndexOf() + 1);
  }
  return {};
}

void TLabelShape::Draw(TLWCanvas& Canvas, TRect& Rect, TLWShape* Shape) {
  if (Shape == nullptr || hiddenByState(*Shape)) return;
  std::string text = getText(Shape);
  if (text.empty()) return;
  const TLWWorldInfo* world = Shape->World();
  const double mapAngle = world != nullptr ? world->FRotationAngle : 0;
  if (FRotation == lsrHideRotation && mapAngle != 0) return;

  const TSavedCanvasState saved(Canvas);
  setUpFont(Canvas, *Shape);
  Canvas.setAngle(FRotation == lsrRotation ? SafeRound32(mapAngle) : 0);
  setUpOpacities(Canvas);
  const TLabelColors colors = setUpColors(Canvas, *Shape);
  int32_t w = 0, h = 0;
  measureText(Canvas, text, w, h);
  const int32_t half = SafeRound32(Canvas.Font().Size / 2.0);
  const TPoint centre{(Rect.Left + Rect.Right) / 2, (Rect.Top + Rect.Bottom) / 2};

  TRect box = Rect;
  if (Canvas.Angle() != 0) {
    // Turned: about the middle of the shape, text only.
    Canvas.setCenterRotation(centre);
  } else {
    const TLabelBox placed = placeBox(Rect, text, w, h, half);
    box = placed.Box;
    drawBox(Canvas, box);
    if (FConnectorLine && FAlign != laCenter) drawConnector(Canvas, centre, placed.ConnectorEnd, colors);
  }
  drawText(Canvas, *Shape, text, box, colors);
  ++FCount_Draw;
  saved.Restore(Canvas);
}

// ShowOnlyIf refuses the shape's state, or its "_lwt_label" value is set.
bool TLabelShape::hiddenByState(TLWShape& Shape) const {
  const TLWShapes* group = Shape.getGroup();
  const bool moving = group != nullptr && group->IsMoving();
  return (FShowOnlyIf == lsoNotMoving && moving) || (FShowOnlyIf == lsoSelected && !Shape.Selected()) ||
         (FShowOnlyIf == lsoPressed && !Shape.Pressed()) || !Shape.getProperty("_lwt_label").empty() ||
         (FShowOnlyIf == lsoFocused && !Shape.Focused()) || (FShowOnlyIf == lsoEdited && !Shape.Editable()) ||
         (FShowOnlyIf == lsoHover && !Shape.Hover());
}

// The label's font, or with lcShape a marker's text font or a point's font; scaled with the
// shape when asked. The pen becomes solid.
void TLabelShape::setUpFont(TLWCanvas& Canvas, TLWShape& Shape) const {
  TFont& f = Canvas.Font();
  f.Style.clear();
  const auto* marker = dynamic_cast<TLWShapeMarker*>(&Shape);
  const auto* poi = dynamic_cast<TLWShapePOI*>(&Shape);
  bool bold = FFontBold, italic = FFontItalic;
  double size = FFontSize;
  std::string family = FFontFamily;
  if (FColorType == lcShape && marker != nullptr) {
    const TLWTextFont* tf = marker->TextFont();
    bold = FFontBold || (tf != nullptr && tf->Bold());
    italic = tf != nullptr && tf->Italic();
    size = tf != nullptr ? tf->Size() : 11;
    family = tf != nullptr ? tf->Family() : std::string();
  } else if (FColorType == lcShape && poi != nullptr) {
    bold = FFontBold || poi->FontBold();
    italic = false;
    size = poi->FontSize();
    family = poi->FontFamily();
  }
  TLWShapesGroup* manager = Shape.getOwnerShapes();
  if (FScale || (FUseScaleMarkerToZoom && manager != nullptr && manager->FOnGetScale))
    size = SafeRound32(size * Shape.getScale());
  if (bold) f.Style.include(fsBold);
  if (italic) f.Style.include(fsItalic);
  f.Size = static_cast<float>(size);
  if (!family.empty()) f.Family = family;
  Canvas.Pen().Kind = TBrushKind::Solid;
  Canvas.Pen().Dash = TStrokeDash::Solid;
}

// Unless the label is transparent: opaque, its box filled with FillOpacity.
void TLabelShape::setUpOpacities(TLWCanvas& Canvas) const {
  if (!FTransparent) {
    Canvas.setOpacity(100);
    Canvas.setFillOpacity(FFillOpacity);
  }
}

// The colours by ColorType (and the outline width, STextOff), set as the canvas's brush and pen.
TLabelShape::TLabelColors TLabelShape::setUpColors(TLWCanvas& Canvas, TLWShape& Shape) {
  const auto* polygon = dynamic_cast<TLWShapePolygone*>(&Shape);
  const TAlphaColor shapeColor = Shape.getColor();
  const TAlphaColor baseColor = polygon != nullptr ? polygon->FillColor() : shapeColor;
  TAlphaColor fill = FCOlor, border = FBorderColor, outline = FShadowColor;
  STextOff = FShadowTextOffset;
  switch (FColorType) {
    case lcProperty: {
      fill = valueColor(Shape, "fillcolor", shapeColor);
      border = valueColor(Shape, "bordercolor", FBorderColor);
      outline = valueColor(Shape, "shadowcolor", FShadowColor);
      const std::string width = Shape.getProperty("shadowsize");
      int32_t value = 0;
      const auto [end, ec] = std::from_chars(width.data(), width.data() + width.size(), value);
      STextOff = ec == std::errc() && end == width.data() + width.size() ? value : FShadowTextOffset;
      break;
    }
    case lcShape:
      fill = shapeColor;
      border = FStyle == lsTransparent || FBorderSize < 1 ? shapeColor : GetShadowColorBy(shapeColor, 128);
      break;
    case lcInvertShape: fill = GetInvertColor(baseColor); break;
    case lcContrasting: fill = GetContrastingColor(baseColor); break;
    case lcColor: break;
  }
  // A rounded box is drawn with a border of 1 (the setting is left as the user made it).
  const int32_t borderSize = FStyle == lsRoundRect ? 1 : FBorderSize;
  Canvas.Brush().Kind = TBrushKind::Solid;
  Canvas.Brush().Color = fill;
  Canvas.Pen().Color = borderSize < 1 ? 0 : border;
  Canvas.PenWidth(borderSize);
  return TLabelColors{shapeColor, fill, border, outline, borderSize};
}

// The text's size in the canvas's font; a one-line text wider than MaxWidth is cut, with "...",
// and then takes MaxWidth.
void TLabelShape::measureText(TLWCanvas& Canvas, std::string& Text, int32_t& Width, int32_t& Height) const {
  const TSize extent = Canvas.TextExtent(Text);
  Width = extent.cx;
  Height = extent.cy;
  if (FMaxWidth > 0 && Text.find('\n') == std::string::npos && Width > FMaxWidth) {
    // The average advance of a character is at least one pixel, and no character is split.
    const int32_t length = std::max(1, codePoints(Text));
    const int32_t advance = std::max(1, Width / length);
    const int32_t keep = std::clamp((FMaxWidth - 2 * FFontSize - 4) / advance - 3, 0, length);
    Text = firstCodePoints(Text, keep) + "...";
    Width = FMaxWidth;
  }
}

// The box of a text of Width x Height beside Rect by Align and Margin, half a font size higher
// (a centred "1" is smaller, any other centred text higher still).
TLabelShape::TLabelBox TLabelShape::placeBox(const TRect& Rect, const std::string& Text, int32_t Width,
                                             int32_t Height, int32_t Half) const {
  // Worked out in 64 bits and held as screen positions: the shape's box may reach far off the
  // screen.
  const int64_t w = Width, h = int64_t{Height} + Half, font = FFontSize, margin = FMargin;
  const int64_t left = Rect.Left, top = Rect.Top, right = Rect.Right, bottom = Rect.Bottom;
  const int32_t cx = ScreenPixel((left + right) / 2), cy = ScreenPixel((top + bottom) / 2);
  const bool transparent = FStyle == lsTransparent;
  int64_t boxLeft = left, boxTop = top;
  TPoint end{cx, cy};
  switch (FAlign) {
    case laTop:
      boxLeft = (left + right - w - font) / 2;
      boxTop = top - h - margin;
      end = TPoint{cx, ScreenPixel(top - margin + (transparent ? 0 : 4))};
      break;
    case laBottom:
      boxLeft = (left + right - w - font) / 2;
      boxTop = bottom + margin;
      end = TPoint{cx, ScreenPixel(bottom + margin + (transparent ? 4 : 0))};
      break;
    case laLeft:
      // The box, w + FontSize wide, ends Margin short of the shape as laRight's starts Margin
      // past it; the connector meets the box's edge that faces the shape.
      boxTop = (top + bottom - h) / 2;
      boxLeft = left - w - font - margin;
      end = TPoint{ScreenPixel(left - margin), cy};
      break;
    case laRight:
      boxTop = (top + bottom - h) / 2;
      boxLeft = right + margin;
      end = TPoint{ScreenPixel(boxLeft), cy};
      break;
    case laCenter:
      boxLeft = (left + right - w - font) / 2;
      boxTop = (top + bottom - h - margin) / 2;
      break;
  }
  int64_t boxRight = boxLeft + w + font, boxBottom = boxTop + h;
  if (FAlign == laCenter) {
    boxBottom -= margin;
    if (Text == "1") {
      boxTop += 2;
      boxBottom -= 2;
    } else {
      boxTop -= Half;
      boxBottom += Half;
    }
  }
  const TRect box{ScreenPixel(boxLeft), ScreenPixel(boxTop), ScreenPixel(boxRight), ScreenPixel(boxBottom)};
  return TLabelBox{box, end};
}

// The box by Style, with the brush and pen the colours set; none for lsTransparent.
void TLabelShape::drawBox(TLWCanvas& Canvas, const TRect& Box) const {
  if (FStyle == lsRectangle) Canvas.Rectangle(Box.Left, Box.Top, Box.Right, Box.Bottom);
  else if (FStyle == lsRoundRect) Canvas.RoundRect(Box.Left, Box.Top, Box.Right, Box.Bottom, 8, 8);
}

// The connector line in the border colour, at least one pixel wide.
void TLabelShape::drawConnector(TLWCanvas& Canvas, TPoint From, TPoint To, const TLabelColors& Colors) const {
  Canvas.Pen().Color = Colors.Border;
  Canvas.PenWidth(std::max(1, Colors.BorderSize));
  Canvas.Polyline({From, To}, 1, 0, {}, FConnectorLineStyle, false);
}

// The label's font colour with lcColor, the "fontcolor" property with lcProperty, the shape's
// colour (or the fill) on a transparent label, else black or white contrasting with the fill.
TAlphaColor TLabelShape::textColor(TLWShape& Shape, const TLabelColors& Colors) const {
  TAlphaColor color = GetContrastingColor(Colors.Fill);
  if (FColorType == lcProperty) color = valueColor(Shape, "fontcolor", GetContrastingColor(Colors.Fill));
  else if (FColorType == lcColor) color = FFontColor;
  else if (FStyle == lsTransparent) color = FColorType == lcShape ? Colors.Shape : Colors.Fill;
  return color;
}

// The text centred in Box, plain or, with ShadowText, outlined STextOff wide in the outline colour.
void TLabelShape::drawText(TLWCanvas& Canvas, TLWShape& Shape, const std::string& Text, const TRect& Box,
                           const TLabelColors& Colors) const {
  Canvas.Pen().Dash = TStrokeDash::Solid;
  Canvas.Brush().Kind = TBrushKind::Solid;
  const TAlphaColor color = textColor(Shape, Colors);
  TRectF r{static_cast<float>(Box.Left), static_cast<float>(Box.Top), static_cast<float>(Box.Right),
           static_cast<float>(Box.Bottom)};
  if (FShadowText) {
    r = TRectF{r.Left + 5, r.Top, r.Right - 5, r.Bottom};
    Canvas.Pen().Color = Colors.Outline;
    Canvas.PenWidth(std::max(1, STextOff));
    Canvas.setFontColor(color);
    Canvas.DrawStrokeFillText(Text, r, TTextAlign::Center);
  } else {
    Canvas.setFontColor(color);
    Canvas.DrawText(Text, r, TTextAlign::Center);
  }
}

}  // namespace orvane
