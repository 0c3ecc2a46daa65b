// The info window: opening and closing with the manager, size, drawing (box, peaks, close
// button, plain and HTML content), hot spots, hit test and click.
#include "shapes/ulwNativeShape_infowindow.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/ulwMapUtil_colors.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "platform/lwThreads.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane {

namespace {

// Lays out and paints a text box tied to a map position and answers the pointer on it. Many
// setters store a value and call Update, which saves the look before the base class acts. Draw
// measures the content, places the box from the anchor pixel and leaves its corner, size and link
// areas behind; IsHover, isHit and HandledCLick read those, so they depend on the last layout.
// setVisible keeps the manager's records of the open and front windows, and the destructor takes
// the window out of them.
bool hasLineFeed(const std::string& s) { return s.find('\n') != std::string::npos; }

// Trims both ends and lowers the letters byte by byte, so "  <IMG src" becomes "<img src". The
// casts to unsigned char are needed because isspace and tolower are undefined for other negative
// values than EOF.
std::string trimmedLower(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  std::string r = s.substr(b, e - b);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

TLWShapeInfoWindow::TLWShapeInfoWindow(TLWShapeList* AOwner) : TLWShape(AOwner, "TLWShapeInfoWindow") {
  FOpacity = 100;
  FBorderSize = 1;
  FHoverBorder = ShapeColor(0xFF000000);
  FCOlor = ShapeColor(0xFFFFFFFF);
  FBorderColor = GetHighlightColorBy(ShapeColor(0xFF808080), 64);
  FXAnchor = 0;
  FYAnchor = -10;
  FW = 180;
  FH = 250;
  FRotation = true;
  FEditable = false;
  FVisible = false;
  setZindexOrderClass(5);
  TLWShapesGroup* manager = getOwnerShapes();
  FShapes = manager->getShapes("_infowindow_" + std::to_string(_id));
  FShapes->FSerialize = false;
  FShapes->setZIndex(10);
}

TLWShapeInfoWindow::~TLWShapeInfoWindow() {
  FHotSpots.clear();
  // The shape this window is linked to gets the window's own item back.
  if (FLinkedShape != nullptr && FLinkedShape->item() == this) {
    // Item and ownership flag move together, and both are cleared here, so that one side alone
    // owns the item afterwards.
    FLinkedShape->keepItem(item());
    FLinkedShape->FOwnItem = FOwnItem;
    keepItem(nullptr);
    FOwnItem = false;
  }
  FLinkedShape = nullptr;
  TLWShapesGroup* manager = getOwnerShapes();
  if (manager->FLastOpenInfoWindow == this) manager->FLastOpenInfoWindow = nullptr;
  if (manager->FHintBringToFront == this) manager->FHintBringToFront = nullptr;
  std::erase(manager->FToolTipsList, static_cast<TLWShape*>(this));
  if (manager->FtoolTipsBringToFront == this) {
    manager->FtoolTipsBringToFront = nullptr;
    if (!manager->FToolTipsList.empty()) {
      manager->FtoolTipsBringToFront = manager->FToolTipsList.back();
      manager->FToolTipsList.pop_back();
    }
  }
  // The private group goes with the window, so that a later window with the same id starts
  // with an empty group of its own.
  if (FShapes != nullptr && !manager->FWaitingForDestruction) {
    try {
      manager->RemoveShapes(FShapes);
    } catch (...) {
      // The window goes away whatever the group does.
    }
  }
  FShapes = nullptr;
}

// ---- Setters ------------------------------------------------------------------------------------

void TLWShapeInfoWindow::setContent(const std::string& Value) {
  FContent = Value;
  FHintNoHTML = FContent.find('<') == std::string::npos;
  // With a close button, a leading image gets a line before it: "<img src=a>" is stored as "
  // <br><img src=a>". That text set again no longer starts with the image, so the prefix is not
  // doubled.
  if (FCloseButton && trimmedLower(FContent).starts_with("<img")) FContent = " <br>" + FContent;
  if (FVisible) setFocus();
  Update();
}

void TLWShapeInfoWindow::setCloseButton(bool Value) {
  if (Value == FCloseButton) return;
  FCloseButton = Value;
  if (!Value) setFocusable(false);
  // The close button alone makes this false: "Hello" sets it without the button and not with it.
  // The line-feed flag is derived from it and must follow.
  FHintNoHTML = FContent.find('<') == std::string::npos && !FCloseButton;
  FHintCRLF = FHintNoHTML && hasLineFeed(FContent);
  CalcHeight();
  Update();
}

void TLWShapeInfoWindow::setMinHeight(int32_t Value) {
  FMinHeight = Value;
  Update();
}

void TLWShapeInfoWindow::setMinWidth(int32_t Value) {
  FMinWidth = Value;
  if (FW < Value) {
    FW = Value;
    CalcHeight();
    Update();
  }
}

void TLWShapeInfoWindow::setWidth(int32_t Value) {
  FW = Value;
  // The three widths go together: FCalcWidth is where Draw restarts its layout and FMinWidth is
  // the floor in CalcHeight, so HTML content measuring 220 after setWidth(300) still gives 300.
  FCalcWidth = Value;
  FMinWidth = Value;
  Update();
}

void TLWShapeInfoWindow::forceWidth(int32_t Value) {
  FCalcWidth = Value;
  TLWShape::Update();
}

void TLWShapeInfoWindow::SetStyle(TInfoWindowStyle Value) {
  if (Value == FInfoWindowStyle) return;
  FInfoWindowStyle = Value;
  Update();
}

void TLWShapeInfoWindow::setPeakLink(TInfoWindowPeakLink Value) {
  if (Value == FPeakLink) return;
  FPeakLink = Value;
  Update();
}

void TLWShapeInfoWindow::setPeakLineStyle(TPenStyle Value) {
  FPeakLineStyle = Value;
  const float b = static_cast<float>(FBorderSize);
  // The pattern uses the border size held now, so the size must be set before the style. With size
  // 4, half is 4 / 2 + 1 = 3 and psDashDot gives {3, 8, 16, 8}.
  const float half = static_cast<float>(FBorderSize / 2 + 1);
  switch (Value) {
    case psSolid: FDashStyle.clear(); break;
    case psDot: FDashStyle = {half, 2 * b, half, 2 * b}; break;
    case psDash: FDashStyle = {4 * b, 2 * b, 4 * b, 2 * b}; break;
    case psDashDot: FDashStyle = {half, 2 * b, 4 * b, 2 * b}; break;
    default: break;
  }
  Update();
}

// Clamped before the cast, as 300 cast straight to uint8_t would be 44 instead of 100. No repaint
// is asked for.
void TLWShapeInfoWindow::setFillOpacity(int32_t Value) { FFillOpacity = static_cast<uint8_t>(std::clamp(Value, 0, 100)); }

void TLWShapeInfoWindow::setContentCenter(bool Value) {
  FckvFlags = Value ? 2 : 0;
  Update();
}

void TLWShapeInfoWindow::setBDRightToLeft(bool Value) {
  if (Value == FBDRightToLeft) return;
  FBDRightToLeft = Value;
  Update();
}

void TLWShapeInfoWindow::setFontSize(int32_t Value) {
  if (Value == FFontSize) return;
  FFontSize = Value;
  Update();
}

void TLWShapeInfoWindow::setFontFamily(const std::string& Value) {
  if (Value == FFontFamily) return;
  FFontFamily = Value;
  Update();
}

void TLWShapeInfoWindow::setFontColor(TAlphaColor Value) {
  if (Value == FFontColor) return;
  FFontColor = Value;
  Update();
}

void TLWShapeInfoWindow::setBorderColor(TAlphaColor Value) {
  if (Value == FBorderColor) return;
  FBorderColor = Value;
  Update();
}

void TLWShapeInfoWindow::setHoverBorderColor(TAlphaColor Value) {
  if (Value == FHoverBorder) return;
  FHoverBorder = Value;
  Update();
}

void TLWShapeInfoWindow::setBorderSize(int32_t Value) {
  FBorderSize = Value;
  // drawPeak moves its fill triangles this far into the box, 3 for a border of 4. It must change
  // together with FBorderSize, as in RestoreState.
  FBorderSizeDiv2 = Value / 2 + 1;
  Update();
}

void TLWShapeInfoWindow::setArrowLX(int32_t Value) {
  if (Value == FArrowLX) return;
  FArrowLX = Value;
  Update();
}

void TLWShapeInfoWindow::setArrowRX(int32_t Value) {
  if (Value == FArrowRX) return;
  FArrowRX = Value;
  Update();
}

void TLWShapeInfoWindow::setZIndex(int32_t Value) {
  if (FShapes != nullptr) FShapes->setZIndex(Value);
  TLWShape::setZIndex(Value);
}

void TLWShapeInfoWindow::Update() {
  // Saved with each Update, so RestoreState goes back to the look at the last Update and undoes
  // changes made to it without one.
  SaveState();
  TLWShape::Update();
}

void TLWShapeInfoWindow::ShowAll() {
  // The size may still change when a picture arrives, so getGraphic repeats ShowAll once while
  // this flag is set.
  FShowAll = true;
  TLWShape::ShowAll();
}

void TLWShapeInfoWindow::SaveState() { saveLook(currentLook()); }

void TLWShapeInfoWindow::RestoreState() {
  const TLWSavedLook* saved = savedLook();
  if (saved == nullptr) return;
  const TLWSavedLook look = *saved;
  FZindex = look.Zindex;
  FCOlor = look.Color;
  FOpacity = look.Opacity;
  FRotation = look.Rotation;
  FHoverColor = look.HoverColor;
  FBorderSize = look.BorderSize;
  FBorderSizeDiv2 = FBorderSize / 2 + 1;
  FBorderColor = look.BorderColor;
  FHoverBorder = look.HoverBorder;
}

// ---- Geometry ------------------------------------------------------------------------------------

bool TLWShapeInfoWindow::rotated() const { return FWorldInfo != nullptr && FWorldInfo->FRotationAngle != 0; }

int32_t TLWShapeInfoWindow::marginHint() const { return getOwnerShapes()->MarginHint; }

// Finds the position's pixel relative to the view's top left corner, through LatLngToWorldXY when
// OnProjectionLatLngToXY is set, otherwise from 0 to 1 Mercator coordinates times the world size.
// Without a world both results are 0.
void TLWShapeInfoWindow::anchorPixel(int64_t& x, int64_t& y) const {
  x = 0;
  y = 0;
  if (FWorldInfo == nullptr) return;
  int64_t wx = 0, wy = 0;
  if (FWorldInfo->OnProjectionLatLngToXY()) {
    FWorldInfo->LatLngToWorldXY(FLat, FLng, wx, wy);
  } else {
    TDPoint p;
    FWorldInfo->LatLngTo_0_1_WorldMercator(FLat, FLng, p);
    // With a tile size of 256 and P2Zoom 4 the world is 1024 pixels wide; p.X 0.5 is then pixel
    // 512, and with FLeft 400 the result is 112.
    const double size = static_cast<double>(FWorldInfo->TileSize()) * FWorldInfo->P2Zoom();
    wx = WorldPixel(p.X, size);
    wy = WorldPixel(p.Y, size);
  }
  x = wx - FWorldInfo->FLeft;
  y = wy - FWorldInfo->FTop;
}

void TLWShapeInfoWindow::anchorPixel(int32_t& x, int32_t& y) const {
  int64_t ex, ey;
  anchorPixel(ex, ey);
  x = ScreenPixel(ex);
  y = ScreenPixel(ey);
}

void TLWShapeInfoWindow::getBounds() {
  if (FWorldInfo == nullptr) {
    TLWShape::getBounds();
    return;
  }
  // The corners from the anchor's own pixel, however far from the view it lies.
  int64_t x, y;
  anchorPixel(x, y);
  FX = ScreenPixel(x);
  FY = ScreenPixel(y);
  // Half the width goes to each side of the anchor and the height above it: x 400 and FW 180 give
  // left 310. The sums stay in 64 bits so that a far anchor does not overflow.
  const int64_t left = x - FW / 2 + FXAnchor, top = y - FH + FYAnchor;
  FLeft = ScreenPixel(left);
  FTop = ScreenPixel(top);
  FWorldInfo->XYToLatLng(left + FW, top, FNorthEastLatitude, FNorthEastLongitude);
  FWorldInfo->XYToLatLng(left, top + FH, FSouthWestLatitude, FSouthWestLongitude);
}

bool TLWShapeInfoWindow::ShowOnMap(bool /*isMoving*/) {
  FIsInView = false;
  if (!getVisible() || FWorldInfo == nullptr) return false;
  int64_t x, y;
  anchorPixel(x, y);
  FX = ScreenPixel(x);
  FY = ScreenPixel(y);
  const int64_t left = x - FW / 2 + FXAnchor, top = y - FH + FYAnchor;
  // Edges that just touch count as in view: a box 180 wide at left -180 still passes, at -181 it
  // does not.
  FIsInView = left <= FWorldInfo->FWidth && left + FW >= 0 && top <= FWorldInfo->FHeight && top + FH >= 0;
  return FIsInView;
}

void TLWShapeInfoWindow::SetPosition(double dLat, double dLng) {
  if (!FReady) {
    // Not placed yet: only the position is taken.
    FLat = dLat;
    FLng = dLng;
    return;
  }
  TLWShapes* group = getGroup();
  if (FPeakLink == iwpArrowHead && FWorldInfo != nullptr &&
      (group->ShapeDrag() == this || getOwnerShapes()->ShapeDrag() == this)) {
    int32_t x, y;
    anchorPixel(x, y);
    // Dragging an arrow-head window moves the box and leaves its map position alone: with the
    // anchor at 400, 300 and the mouse at 450, 260, the offsets become 50 and -40.
    FXAnchor = FWorldInfo->FMouseX - x;
    FYAnchor = FWorldInfo->FMouseY - y;
    Update();
    return;
  }
  TLWShape::SetPosition(dLat, dLng);
}

// ---- Size ----------------------------------------------------------------------------------------

void TLWShapeInfoWindow::CalcHeight() {
  if (!getVisible() || FContent.empty() || FECCanvas == nullptr) return;
  TLWCanvas& canvas = *FECCanvas;
  OldScale = FWorldInfo != nullptr ? FWorldInfo->FScale : 0;
  // The old areas no longer fit the new layout. Measuring passes an empty anchor callback, so
  // links answer again only after the next Draw.
  FHotSpots.clear();
  const float oldSize = canvas.Font().Size;
  canvas.setFontSize(static_cast<float>(FFontSize));
  const int32_t margin = marginHint();
  int32_t w = FW, h = FH;
  if (htmlLayout()) {
    TRect r{ScreenPixel(FLeft, int64_t{FXOffsetText} + margin), 0, ScreenPixel(FLeft, int64_t{FW} - margin), FH};
    canvas.DrawHTML(FContent, FBDRightToLeft, r, kvMeasureOnly,
                    [this](const std::string& f, TBitmap*& g, int32_t x, int32_t y, int32_t& l, int32_t& hh) {
                      getGraphic(f, g, x, y, l, hh);
                    },
                    TGetAreaAnchor(), -1, 1.0);
    h = r.Bottom - r.Top - (FCloseButton && !LW_VCL ? 20 : 0);  // the VCL build keeps the whole height
    w = 4 * margin + r.Right - r.Left + (FCloseButton ? margin + 30 : 0);
  } else {
    const TSize s = canvas.TextExtent(FContent);
    w = s.cx;
    h = s.cy;
  }
  canvas.setFontSize(oldSize);
  FH = std::max(h, FMinHeight);
  FW = std::max(w, FMinWidth);
  getBounds();
}

// ---- Drawing -------------------------------------------------------------------------------------

void TLWShapeInfoWindow::Draw() {
  if (!getVisible() || FECCanvas == nullptr) return;
  TLWCanvas& canvas = *FECCanvas;
  const int32_t margin = marginHint();
  canvas.SaveCanvas();
  {
    // A scope guard, so the canvas is restored even when a handler throws, and in any case before
    // the after-draw event below.
    const TScopeExit restore([&] { canvas.RestoreCanvas(); });
    canvas.setFontSize(static_cast<float>(FFontSize));
    if (!FFontFamily.empty()) canvas.Font().Family = FFontFamily;

    int32_t x, y;
    anchorPixel(x, y);
    FX = x;
    FY = y;
    const int32_t ya = FYAnchor - (FCloseButton ? FFontSize + 2 : 0);
    FHintCRLF = plainContent() && hasLineFeed(FContent);

    if (plainContent()) {
      const TSize s = canvas.TextExtent(FContent);
      // A margin of 5 and a text of 100 by 16 give 110 by 19, as margin / 2 rounds down to 2;
      // several lines get one font size more in width.
      FW = 2 * margin + s.cx + (FHintCRLF ? FFontSize : 0);
      FH = margin + s.cy - margin / 2;
    } else {
      // CalcHeight may have widened the box last time. The layout restarts from the wanted width,
      // so that one wide content does not fix the width for later ones.
      if (FCalcWidth != FW) FW = std::max(FCalcWidth, FMinWidth);
      CalcHeight();
    }
    if (FCloseButton) FH += margin;
    if (!plainContent()) FH += margin;

    int32_t left = ScreenPixel(int64_t{x} - FW / 2 + FXAnchor);
    int32_t top = ScreenPixel(int64_t{y} - FH + ya);
    const int32_t viewW = FWorldInfo != nullptr ? FWorldInfo->FWidth : canvas.Width();
    const int32_t viewH = FWorldInfo != nullptr ? FWorldInfo->FHeight : canvas.Height();
    if (plainContent() && !FCloseButton) {
      // A plain box without a button is pushed into the view. The bottom and right tests come last
      // and so win for a box too large; in a view 800 wide, a box of 110 at 720 moves to 680.
      if (top < FH) top = FH;
      if (left < 0) left = 10;
      if (top + FH > viewH) top = viewH - FH - 10;
      if (left + FW > viewW) left = viewW - FW - 10;
    }
    const bool isRotated = rotated();
    if (isRotated) {
      canvas.Rotate(-FWorldInfo->FRotationAngle, x, y);
      // The frame's origin is the anchor: the box sits on the same side of it as unturned.
      left = -(FW / 2) + FXAnchor;
      top = -FH + ya;
    }
    // Set before drawPeak, which reads the box from these fields.
    FLeft = left;
    FTop = top;

    canvas.setAngle(FAngle);
    canvas.setCenterRotation(TPoint{left + FW / 2, top + FH / 2});

    canvas.Brush().Kind = TBrushKind::Solid;
    canvas.Brush().Color = FCOlor;
    canvas.Pen().Kind = TBrushKind::Solid;
    canvas.Pen().Color = FHover ? FHoverBorder : FBorderColor;
    canvas.PenWidth(FBorderSize);
    if (FInfoWindowStyle != iwsTransparent) {
      canvas.setOpacity(FOpacity);
      canvas.setFillOpacity(FFillOpacity);
    }
    canvas.setPenStyle(FPeakLineStyle);

    if (FInfoWindowStyle == iwsRectangle) canvas.Rectangle(left, top, left + FW, top + FH);
    else if (FInfoWindowStyle == iwsRoundRect) canvas.RoundRect(left, top, left + FW, top + FH, FXCurve, FYCurve);

    // On a turned map left and top are relative to the anchor while x and y are not, so drawPeak
    // could not combine them; only the graphic, if set, is drawn.
    if (FInfoWindowStyle != iwsTransparent && !isRotated && FPeakLink != iwpNone) {
      drawPeak(x, y, ya);
    } else if (FGraphic) {
      canvas.Draw(left, top - FGraphic->Height() + FYOffsetGraphic, *FGraphic);
    }

    if (FCloseButton && !isRotated) {
      canvas.setFontColor(FHover && FHitCloseButton ? FHoverBorder : FBorderColor);
      const float size = canvas.Font().Size;
      const TFontStyles style = canvas.Font().Style;
      canvas.setFontSize(static_cast<float>(FFontSize + 2));
      canvas.Font().Style = style + TFontStyles{fsBold};
      canvas.TextOut(left + FW - (FFontSize + 2) - FXCurve / 2, top + 2, "X");
      canvas.setFontSize(size);
      canvas.Font().Style = style;
    }

    canvas.setFontColor(FFontColor);
    int32_t contentTop = top;
    if (!plainContent() && FCloseButton) contentTop = top - 2 * margin + 20;
    else if (plainContent() && !FHintCRLF) contentTop += 2;

    TRect r{left + FXOffsetText + margin, contentTop + FYOffsetText, left + FXOffsetText + FW - margin, top + FH};
    // DrawHTML refills the list through GetAreaAnchor, so clearing here keeps areas of the
    // previous painting from piling up.
    FHotSpots.clear();
    if (FHitHotSPot < 0) FHitId = -1;
    if (auto* list = dynamic_cast<TLWShapeInfoWindowList*>(FParentList); list && list->OnBeforeDraw)
      list->OnBeforeDraw(canvas, r, this);

    if (plainContent()) {
      if (!FHintCRLF) {
        canvas.TextOut(r.Left, r.Top, FContent);
      } else {
        canvas.DrawText(FContent, TRectF{static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Right), static_cast<float>(r.Bottom)},
                        getContentCenter() ? TTextAlign::Center : TTextAlign::Leading);
      }
    } else {
      // The content drops by half a margin: without a button or text offset the inner bracket is
      // 0, and a margin of 5 gives 2.
      r.Top += ((r.Bottom - r.Top - FH) + margin) / 2;
      const int32_t drawTop = r.Top;
      canvas.DrawHTML(
          FContent, FBDRightToLeft, r, FckvFlags,
          [this](const std::string& f, TBitmap*& g, int32_t gx, int32_t gy, int32_t& l, int32_t& hh) {
            getGraphic(f, g, gx, gy, l, hh);
          },
          [this](int32_t ax, int32_t ay, int32_t al, int32_t ah, int32_t id, const std::string& anchor) {
            GetAreaAnchor(ax, ay, al, ah, id, anchor);
          },
          FHitId, 1.0);
      // The measured height and width feed the next layout; painting itself asks for no
      // further repaint.
      const int32_t drawn = r.Bottom - drawTop;
      if (drawn != FH) FMinHeight = drawn;
      if (FMinWidth > r.Right - r.Left) FW = FMinWidth;
    }
    FLeft = ScreenPixel(int64_t{x} - FW / 2 + FXAnchor);
    FTop = ScreenPixel(int64_t{y} - FH + ya);
    if (isRotated) {
      // Here left and top are relative to the anchor, so adding it gives view pixels; FLeft and
      // FTop keep the box as it would lie unturned.
      RLeft = x + left;
      RTop = y + top;
    } else {
      // The corner as painted, after any push into the view, so that the pointer tests match what
      // is seen.
      FLeft = left;
      FTop = top;
    }
  }
  TLWShape::Draw();  // the after-draw event
}

// Joins the box to the anchor pixel x, y; Draw must have set the box fields first. An arrow head
// uses a side of the box, or a line from a corner when no side fits, and a fixed head hangs under
// the middle.
void TLWShapeInfoWindow::drawPeak(int32_t x, int32_t y, int32_t ya) {
  TLWCanvas& canvas = *FECCanvas;
  const int32_t left = FLeft, top = FTop, w = FW, h = FH;
  const TAlphaColor pen = canvas.Pen().Color;
  const TAlphaColor fill = FCOlor;
  const float oldOpacity = canvas.getOpacity(), oldFill = canvas.getFillOpacity();
  const int32_t band = FArrowLX + FArrowRX;
  // A head takes two calls: first in the pen colour with its outline, then in the fill colour
  // moved into the box, which paints over the border where the two meet.
  auto triangle = [&](TPoint a, TPoint b, TPoint c, TAlphaColor colour, bool outline, int32_t width) {
    canvas.Brush().Color = colour;
    canvas.Pen().Color = colour;
    canvas.PenWidth(width);
    canvas.setFillOpacity(100);
    canvas.setOpacity(outline ? 100 : 0);
    canvas.Polygon(std::vector<TPoint>{a, b, c}, TDashStyle(), psSolid, false);
  };
  if (FPeakLink == iwpArrowHead) {
    bool drawn = false;
    // The head's base must fit on the side: top 100, height 80 and a band of 20 allow y from 120
    // to 160.
    const bool vertical = top + band <= y && y <= top + h - band;
    // The same for the top and bottom edges: with w 180, FArrowLX 10 and a border of 1, a positive
    // FXAnchor must stay below 90 - 11 = 79.
    const bool corner = FXAnchor > 0 ? w / 2 - (FArrowLX + FBorderSize) > FXAnchor
                                     : w / 2 - (FArrowRX + FBorderSize) > -FXAnchor;
    if (x < left && vertical) {
      triangle({left, y + FArrowLX}, {left, y - FArrowRX}, {x, y}, pen, true, FBorderSize);
      triangle({left + FBorderSizeDiv2, y + FArrowLX}, {left + FBorderSizeDiv2, y - FArrowRX}, {x, y}, fill, false, 1);
      drawn = true;
    } else if (left + w < x && vertical) {
      triangle({left + w, y + FArrowLX}, {left + w, y - FArrowRX}, {x, y}, pen, true, FBorderSize);
      triangle({left + w - FBorderSizeDiv2, y + FArrowLX}, {left + w - FBorderSizeDiv2, y - FArrowRX}, {x, y}, fill,
               false, 1);
      drawn = true;
    }
    if (top + h < y && corner) {
      triangle({x - FArrowLX, top + h}, {x + FArrowRX, top + h}, {x, y + FBorderSize}, pen, true, FBorderSize);
      triangle({x - FArrowLX, top + h - FBorderSizeDiv2}, {x + FArrowRX, top + h - FBorderSizeDiv2},
               {x, y + FBorderSize}, fill, false, 1);
      drawn = true;
    } else if (y - FBorderSize < top && corner) {
      triangle({x - FArrowLX, top}, {x + FArrowRX, top}, {x, y - FBorderSize}, pen, true, FBorderSize);
      triangle({x - FArrowLX, top + FBorderSizeDiv2}, {x + FArrowRX, top + FBorderSizeDiv2}, {x, y - FBorderSize},
               fill, false, 1);
      drawn = true;
    }
    // No side could take a head, so a line runs from the corner the anchor is near or beyond, set
    // in by FXCurve; if there is none, nothing is drawn.
    if (!drawn) {
      bool line = true;
      if (y < top + band && x > left + w - band) XYPeak[0] = {left + w - FXCurve, top};
      else if (y < top + band && x < left + band) XYPeak[0] = {left + FXCurve, top};
      else if (y > top + h - band && x > left + w - band) XYPeak[0] = {left + w - FXCurve, top + h};
      else if (y > top + h - band && x < left + band) XYPeak[0] = {left + FXCurve, top + h};
      else line = false;
      if (line) {
        XYPeak[1] = {x, y};
        canvas.setOpacity(100);
        const std::vector<TPoint> pts{XYPeak[0], XYPeak[1]};
        // The pen colour goes under and the fill colour over it, so the gaps of a dashed style
        // show the pen colour.
        canvas.Poly(false, pts, 1, 6, pen, psSolid, TDashStyle(), 0);
        canvas.Poly(false, pts, 1, 3, fill, FPeakLineStyle, FDashStyle, 0);
      }
    }
  } else if (FPeakLink == iwpFixedHead) {
    // Unless Draw pushed the box into the view, its bottom is y + ya, so the tip lies 6 pixels
    // below it; the base is 24 wide about the box's middle.
    const TPoint a{x - 12 + FXAnchor, top + h - 1}, b{x + 12 + FXAnchor, top + h - 1}, c{x + FXAnchor, y + ya + 6};
    canvas.Brush().Color = fill;
    canvas.Pen().Color = pen;
    canvas.Polygon(std::vector<TPoint>{a, b, c}, TDashStyle(), psSolid, false);
    canvas.Pen().Color = fill;
    canvas.PenWidth(1);
    canvas.Polyline(std::vector<TPoint>{a, b}, 1, 0, TDashStyle(), psSolid, false);
    canvas.FillRectangle(x - 11 + FXAnchor, top + h - 4, x + 11 + FXAnchor, top + h);
  }
  canvas.Brush().Color = fill;
  canvas.Pen().Color = pen;
  canvas.PenWidth(FBorderSize);
  canvas.setOpacity(oldOpacity * 100);
  canvas.setFillOpacity(oldFill);
}

// ---- Images and links ----------------------------------------------------------------------------

void TLWShapeInfoWindow::GetAreaAnchor(int32_t x, int32_t y, int32_t l, int32_t h, int32_t id,
                                       const std::string& anchor) {
  if (anchor.empty()) return;
  FHotSpots.emplace_back(x, y, l, h, id, anchor);
}

void TLWShapeInfoWindow::getGraphic(const std::string& Filename, TBitmap*& gfx, int32_t x, int32_t /*y*/,
                                    int32_t& l, int32_t& h) {
  gfx = nullptr;
  TLWShapes* group = getGroup();
  TLWShapesGroup* manager = group->owner();
  std::shared_ptr<TBitmap> picture;
  char* end = nullptr;
  // A name that is a whole number means an icon of the group's marker list: "12" does, while
  // "12.png" stops at the dot and goes to the manager. The empty name would also parse to its end,
  // hence the test for it.
  const long icon = std::strtol(Filename.c_str(), &end, 10);
  if (!Filename.empty() && end != nullptr && *end == '\0') {
    if (TLWShapeMarkerList* markers = group->Markers())
      picture = markers->getPng(static_cast<int32_t>(icon), l, h);
  } else {
    picture = manager->getGraphic(Filename);
  }
  if (!picture) {
    // No picture yet: the group is marked and a repaint asked for, so that a later painting looks
    // again.
    group->setModified(true);
    manager->Repaint(false);
    return;
  }
  // The pool keeps the picture alive; the window keeps a reference until the next lookup.
  FPicturesInUse.push_back(picture);
  if (FPicturesInUse.size() > 64) FPicturesInUse.erase(FPicturesInUse.begin());
  gfx = picture.get();
  // An x of -1 asks for the picture's own size; otherwise l and h stay as the caller or the marker
  // list set them.
  if (x == -1) {
    l = picture->Width();
    h = picture->Height();
  }
  if (FShowAll) {
    FShowAll = false;
    TLWShape::ShowAll();
  }
}

// ---- Pointer -------------------------------------------------------------------------------------

bool TLWShapeInfoWindow::IsHover(int32_t iX, int32_t iY) {
  if (rotated() || !getClickable()) return false;
  // There are 15 pixels of slack left and right, none above or below: FLeft 310 and FW 180 accept
  // x from 295 to 505.
  const bool hit = int64_t{FLeft} - 15 <= iX && iX <= int64_t{FLeft} + FW + 15 && FTop <= iY && iY <= int64_t{FTop} + FH;
  if (hit) keepHoverOffset(int64_t{iX} - FLeft, int64_t{iY} - FTop);
  return hit;
}

bool TLWShapeInfoWindow::overCloseButton(int32_t x, int32_t y) const {
  const int32_t margin = marginHint();
  // Only the button's left and lower limits are tested, so the caller has to know that the pointer
  // is over the window. FLeft 310, FW 180, FXCurve 10 and a margin of 5 give x from 460 on.
  return FCloseButton && x >= int64_t{FLeft} + FW - FXCurve / 2 - 20 - margin && y <= int64_t{FTop} + 20 + margin;
}

int32_t TLWShapeInfoWindow::hotSpotAt(int32_t x, int32_t y) const {
  for (size_t i = 0; i < FHotSpots.size(); ++i)
    if (FHotSpots[i].isHit(x, y)) return static_cast<int32_t>(i);
  return -1;
}

bool TLWShapeInfoWindow::isHit(int32_t x, int32_t y) {
  // Reset before the tests, so a pointer that left the link or button leaves no mark for the next
  // Draw; the window's bare body gives false.
  FHitCloseButton = false;
  FHitHotSPot = -1;
  FHitId = -1;
  bool result = false;
  if (!rotated()) {
    if (overCloseButton(x, y)) {
      FHitCloseButton = true;
      result = true;
    } else if (const int32_t i = hotSpotAt(x, y); i >= 0) {
      FHitHotSPot = i;
      FHitId = FHotSpots[static_cast<size_t>(i)].Fid;
      result = true;
    }
  }
  FHit = result;
  return result;
}

bool TLWShapeInfoWindow::HandledCLick(int32_t x, int32_t y) {
  if (rotated()) return false;
  TLWShapesGroup* manager = getOwnerShapes();
  if (overCloseButton(x, y)) {
    setVisible(false);
    if (manager->FOnCloseInfoWindow) manager->FOnCloseInfoWindow(this);
    return true;
  }
  const int32_t i = hotSpotAt(x, y);
  if (i < 0) return false;
  // A copy, because a handler that starts a new layout clears FHotSpots.
  const std::string url = FHotSpots[static_cast<size_t>(i)].FUrl;
  if (url.empty()) return false;
  // The window's own handler replaces the manager's. The click counts as handled even when neither
  // is set.
  if (OnLink) OnLink(this, url);
  else if (manager->FOnHotSpot) manager->FOnHotSpot(this, url);
  return true;
}

// ---- Opening and closing -------------------------------------------------------------------------

void TLWShapeInfoWindow::setVisible(bool Value) {
  if (Value == FVisible) return;
  TLWShapesGroup* manager = getOwnerShapes();
  TLWShapes* group = getGroup();
  const bool inHintGroup = group == manager->HintShapes();
  if (Value && manager->FNotify != nullptr && manager->FNoRotateInfoWindow)
    manager->FNotify->NotifyMessage(kDeferredSetRotation, this, nullptr);
  if (Value && !inHintGroup) {
    if (manager->OnlyOneOpenInfoWindow) {
      TLWShapeInfoWindow* previous = manager->FLastOpenInfoWindow;
      // Emptied before the previous window is closed, so that its own setVisible(false) finds no
      // entry to change. It closes before OnOpen is asked.
      manager->FLastOpenInfoWindow = nullptr;
      if (previous != nullptr && previous != this) previous->setVisible(false);
    }
    manager->FLastOpenInfoWindow = this;
  } else if (manager->OnlyOneOpenInfoWindow && (!Value || inHintGroup)) {
    if (!Value && manager->FLastOpenInfoWindow == this) manager->FLastOpenInfoWindow = nullptr;
    else if (Value) manager->FLastOpenInfoWindow = nullptr;
  }
  bool cancel = false;
  if (Value && OnOpen) OnOpen(this, cancel);
  // A refused opening takes the same path as closing, so no record keeps a window that does not
  // show; FVisible is still false then, and the base call is skipped.
  if (!Value || cancel) {
    if (manager->FLastOpenInfoWindow == this) manager->FLastOpenInfoWindow = nullptr;
    std::erase(manager->FToolTipsList, static_cast<TLWShape*>(this));
    if (manager->FHintBringToFront == this) manager->FHintBringToFront = nullptr;
    if (manager->FtoolTipsBringToFront == this) {
      manager->FtoolTipsBringToFront = nullptr;
      if (!manager->FToolTipsList.empty()) {
        // The window covered last comes back to the front: after A, B and C were opened, closing C
        // brings B forward and leaves A in the list.
        manager->FtoolTipsBringToFront = manager->FToolTipsList.back();
        manager->FToolTipsList.pop_back();
      }
    }
    if (FVisible) TLWShape::setVisible(false);
    return;
  }
  if (FShapes != nullptr) FShapes->setVisible(true);
  if (inHintGroup) {
    manager->FHintBringToFront = this;
  } else if (manager->FtoolTipsBringToFront != this) {
    // The window leaves the waiting list before the old front one joins it, so it is not both in
    // front and waiting.
    std::erase(manager->FToolTipsList, static_cast<TLWShape*>(this));
    if (manager->FtoolTipsBringToFront != nullptr) manager->FToolTipsList.push_back(manager->FtoolTipsBringToFront);
    manager->FtoolTipsBringToFront = this;
  }
  TLWShape::setVisible(true);
}

}  // namespace orvane
