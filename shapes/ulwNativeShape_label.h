// TLabelShape: the settings of the small text label a typed shape list draws beside each of its
// shapes (its description, a property, its position, its index...), in a box or as outlined
// text, optionally joined to the shape by a connector line.
#pragma once

#include <cstdint>
#include <string>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWCanvas;
class TLWShape;
class TLWShapeList;

enum TLabelShapeAlign : uint8_t { laTop, laBottom, laLeft, laRight, laCenter };
// What a label shows: the shape's hint, its description, the value of LabelProperty, its
// position ("lat , lng" with PositionPrecision decimals), LabelMask with each [key] replaced by
// the shape's property, its position in its list plus one.
enum TLabelShapeType : uint8_t { ltHint, ltDescription, ltProperty, ltPosition, ltMask, ltIndexOf };
// The shape state a label needs: any, selected, pressed, hovered, the manager's focused shape,
// its group not moving, in edit mode.
enum TLabelShowOnly : uint8_t { lsoAll, lsoSelected, lsoPressed, lsoHover, lsoFocused, lsoNotMoving, lsoEdited };
enum TLabelShapeStyle : uint8_t { lsRectangle, lsRoundRect, lsTransparent };
// How colours are chosen: the label's own, the shape's colour and font, the inverse of the
// shape's colour, the shape's properties, black or white contrasting with the shape's colour.
enum TLabelShapeColorType : uint8_t { lcColor, lcShape, lcInvertShape, lcProperty, lcContrasting };
// Turn with the map, never turn, or no label while the map is turned.
enum TLabelShapeRotation : uint8_t { lsrRotation, lsrNoRotation, lsrHideRotation };

// Owned by its shape list; hidden when created. A setter stores a changed value and, while the
// labels are visible, invalidates the owning group; Visible, ShowOnlyIf, MinZoom and MaxZoom
// invalidate it in any case.
class TLabelShape : public TObject {
public:
  explicit TLabelShape(TLWShapeList* AOwner);
  TLabelShape(const TLabelShape&) = delete;
  TLabelShape& operator=(const TLabelShape&) = delete;

  // Invalidates the group when the labels are visible.
  void Update();
  // Draws the label of Shape beside Rect, its screen rectangle (which may be changed), and counts
  // it. Nothing for nil, for a shape whose state ShowOnlyIf refuses or whose "_lwt_label" value
  // is set, for an empty text, and while the map is turned with lsrHideRotation.
  void Draw(TLWCanvas& Canvas, TRect& Rect, TLWShape* Shape);
  // The label of Shape after the shape's drawing: only while visible, below MaxShow labels in
  // this pass and, while the group is moving, within 500 ms of the pass's start.
  void DrawAfterShape(TLWCanvas& Canvas, TRect& Rect, TLWShape* Shape);
  // The start of a drawing pass: nothing drawn yet, the pass's start tick taken now.
  void BeginPass();
  // The text the label shows for Shape (empty: no label).
  std::string getText(TLWShape* Shape) const;

  // The labels are on and the map's zoom lies within MinZoom..MaxZoom.
  bool getVisible() const;
  bool Visible() const { return getVisible(); }
  void setVisible(bool Value);

  TLabelShapeAlign Align() const noexcept { return FAlign; }
  void setAlign(TLabelShapeAlign Value) { set(FAlign, Value); }
  int32_t BorderSize() const noexcept { return FBorderSize; }
  void setBorderSize(int32_t Value);
  TAlphaColor BorderColor() const noexcept { return FBorderColor; }
  void setBorderColor(TAlphaColor Value) { set(FBorderColor, Value); }
  TAlphaColor Color() const noexcept { return FCOlor; }
  void setColor(TAlphaColor Value) { set(FCOlor, Value); }
  bool ConnectorLine() const noexcept { return FConnectorLine; }
  void setConnectorLine(bool Value) { set(FConnectorLine, Value); }
  TPenStyle ConnectorLineStyle() const noexcept { return FConnectorLineStyle; }
  void setConnectorLineStyle(TPenStyle Value) { set(FConnectorLineStyle, Value); }
  TAlphaColor FontColor() const noexcept { return FFontColor; }
  void setFontColor(TAlphaColor Value) { set(FFontColor, Value); }
  bool FontBold() const noexcept { return FFontBold; }
  void setFontBold(bool Value) { set(FFontBold, Value); }
  bool FontItalic() const noexcept { return FFontItalic; }
  void setFontItalic(bool Value) { set(FFontItalic, Value); }
  int32_t FontSize() const noexcept { return FFontSize; }
  void setFontSize(int32_t Value) { set(FFontSize, Value); }
  const std::string& FontFamily() const noexcept { return FFontFamily; }
  void setFontFamily(const std::string& Value) { set(FFontFamily, Value); }
  TLabelShapeType LabelType() const noexcept { return FLabelType; }
  void setLabelType(TLabelShapeType Value) { set(FLabelType, Value); }
  const std::string& LabelProperty() const noexcept { return FLabelProperty; }
  void setLabelProperty(const std::string& Value) { set(FLabelProperty, Value); }
  const std::string& LabelMask() const noexcept { return FLabelMask; }
  void setLabelMask(const std::string& Value) { set(FLabelMask, Value); }
  TLabelShowOnly ShowOnlyIf() const noexcept { return FShowOnlyIf; }
  void setShowOnlyIf(TLabelShowOnly Value);
  int32_t Margin() const noexcept { return FMargin; }
  void setMargin(int32_t Value) { set(FMargin, Value); }
  // Negative values become 0 (no limit).
  int32_t MaxWidth() const noexcept { return FMaxWidth; }
  void setMaxWidth(int32_t Value) { set(FMaxWidth, Value < 0 ? 0 : Value); }
  int32_t MaxShow() const noexcept { return FMaxShow; }
  void setMaxShow(int32_t Value) { set(FMaxShow, Value); }
  TLabelShapeColorType ColorType() const noexcept { return FColorType; }
  void setColorType(TLabelShapeColorType Value) { set(FColorType, Value); }
  TLabelShapeStyle Style() const noexcept { return FStyle; }
  void setStyle(TLabelShapeStyle Value) { set(FStyle, Value); }
  TLabelShapeRotation Rotation() const noexcept { return FRotation; }
  void setRotation(TLabelShapeRotation Value) { set(FRotation, Value); }
  bool Transparent() const noexcept { return FTransparent; }
  void setTransparent(bool Value) { set(FTransparent, Value); }
  uint8_t FillOpacity() const noexcept { return FFillOpacity; }
  void setFillOpacity(uint8_t Value) { set(FFillOpacity, Value); }
  bool Scale() const noexcept { return FScale; }
  void setScale(bool Value) { set(FScale, Value); }
  bool UseScaleMarkerToZoom() const noexcept { return FUseScaleMarkerToZoom; }
  void setUseScaleMarkerToZoom(bool Value) { set(FUseScaleMarkerToZoom, Value); }
  bool ShadowText() const noexcept { return FShadowText; }
  void setShadowText(bool Value) { set(FShadowText, Value); }
  uint8_t ShadowTextOffset() const noexcept { return FShadowTextOffset; }
  void setShadowTextOffset(uint8_t Value) { set(FShadowTextOffset, Value); }
  TAlphaColor ShadowColor() const noexcept { return FShadowColor; }
  void setShadowColor(TAlphaColor Value) { set(FShadowColor, Value); }
  uint8_t MinZoom() const noexcept { return FMinZoom; }
  void setMinZoom(uint8_t Value);
  uint8_t MaxZoom() const noexcept { return FMaxZoom; }
  void setMaxZoom(uint8_t Value);
  // Decimals of ltPosition: values outside 2..15 are refused (the setting stays).
  uint8_t PositionPrecision() const noexcept { return FPositionPrecision; }
  void setPositionPrecision(uint8_t Value);

  TLWShapeList* Parent() const noexcept { return FParent; }
  // Labels drawn in the current pass, and the tick at which the pass began.
  int32_t FCount_Draw = 0;
  uint32_t FTiming = 0;
  // The outline width of the current draw.
  int32_t STextOff = 0;

private:
  template <typename T, typename V>
  void set(T& Field, const V& Value) {
    if (Field == Value) return;
    Field = Value;
    Update();
  }
  // Invalidates the group whether the labels are visible or not.
  void invalidateGroup();

  // The colours of one label and the width of its box's border.
  struct TLabelColors {
    TAlphaColor Shape, Fill, Border, Outline;
    int32_t BorderSize;
  };
  // Where a label's box goes, and where the connector from the shape's centre meets it.
  struct TLabelBox {
    TRect Box;
    TPoint ConnectorEnd;
  };
  // The steps of Draw, in its order.
  bool hiddenByState(TLWShape& Shape) const;
  void setUpFont(TLWCanvas& Canvas, TLWShape& Shape) const;
  void setUpOpacities(TLWCanvas& Canvas) const;
  TLabelColors setUpColors(TLWCanvas& Canvas, TLWShape& Shape);
  void measureText(TLWCanvas& Canvas, std::string& Text, int32_t& Width, int32_t& Height) const;
  TLabelBox placeBox(const TRect& Rect, const std::string& Text, int32_t Width, int32_t Height, int32_t Half) const;
  void drawBox(TLWCanvas& Canvas, const TRect& Box) const;
  void drawConnector(TLWCanvas& Canvas, TPoint From, TPoint To, const TLabelColors& Colors) const;
  TAlphaColor textColor(TLWShape& Shape, const TLabelColors& Colors) const;
  void drawText(TLWCanvas& Canvas, TLWShape& Shape, const std::string& Text, const TRect& Box,
                const TLabelColors& Colors) const;

  int32_t FMaxWidth = 0;
  int32_t FMaxShow = 1000;
  int32_t FMargin = 4;
  TLabelShapeAlign FAlign = laTop;
  TLabelShapeType FLabelType = ltDescription;
  std::string FLabelMask;
  std::string FLabelProperty;
  int32_t FBorderSize = 1;
#if LW_VCL
  int32_t FHalfBorderSize = 0;  // half the border width, for the VCL drawing
  int32_t FFontSize = 9;
  TAlphaColor FShadowColor = 0xFF000000;
#else
  int32_t FFontSize = 11;
  TAlphaColor FShadowColor = 0xFFFFFFFF;
#endif
  TAlphaColor FBorderColor = 0xFF000000;
  TAlphaColor FCOlor = 0xFFF5F5DC;
  TAlphaColor FFontColor = 0xFF000000;
  std::string FFontFamily;
  bool FShadowText = false;
  bool FFontBold = false;
  bool FFontItalic = false;
  TLabelShowOnly FShowOnlyIf = lsoAll;
  uint8_t FFillOpacity = 100;
  bool FConnectorLine = false;
  TPenStyle FConnectorLineStyle = psSolid;
  uint8_t FPositionPrecision = 3;
  TLabelShapeStyle FStyle = lsRectangle;
  TLabelShapeColorType FColorType = lcShape;
  bool FScale = false;
  bool FUseScaleMarkerToZoom = false;
  bool FTransparent = false;
  bool FVisible = false;
  TLabelShapeRotation FRotation = lsrRotation;
  TLWShapeList* FParent;
  uint8_t FShadowTextOffset = 2;
  uint8_t FMinZoom = 10;
  uint8_t FMaxZoom = 22;
};

}  // namespace orvane
ORVANE_PUBLIC_END
