// The info window TLWShapeInfoWindow: a bubble of HTML-subset text anchored at a geographic
// position, drawn as a rectangle, a rounded rectangle or without a box, with a peak pointing at
// the anchor, an optional close button and clickable link areas (TlwHotSpot).
//
// Opening and closing go through setVisible, which keeps the manager's last open window, hint on
// top, tooltip on top and tooltip stack up to date.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_vcl.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapeInfoWindow;

enum TInfoWindowStyle : uint8_t { iwsRectangle, iwsRoundRect, iwsTransparent };
enum TInfoWindowPeakLink : uint8_t { iwpNone, iwpArrowHead, iwpFixedHead };

// A link of the window was clicked.
using TOnInfoWindowLink = std::function<void(TObject* sender, const std::string& Url)>;
// The window is about to open; cancel keeps it closed.
using TOnOpenInfoWindow = std::function<void(TObject* sender, bool& cancel)>;

// One clickable area of a window, in surface pixels, with the renderer's id and its URL.
class TlwHotSpot {
public:
  TlwHotSpot() = default;
  TlwHotSpot(int32_t Left, int32_t Top, int32_t Width, int32_t Height, int32_t Id, std::string Url)
      : FLeft(Left), FTop(Top), FWidth(Width), FHeight(Height), Fid(Id), FUrl(std::move(Url)) {}
  // Edges included.
  bool isHit(int32_t X, int32_t Y) const noexcept {
    return int64_t{FLeft} <= X && X <= int64_t{FLeft} + FWidth && int64_t{FTop} <= Y && Y <= int64_t{FTop} + FHeight;
  }
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0, Fid = 0;
  std::string FUrl;
};

class TLWShapeInfoWindow : public TLWShape {
public:
  static constexpr TLWShapeKind ShapeKind = skInfoWindow;
  TLWShapeKinds Kinds() const noexcept override { return {skInfoWindow}; }
  // ---- Copies (shapes/ulwNativeShape_copy.cpp)
  TLWShapeInfoWindow* CopyToGroup(TLWShapes* group) override;
  TLWShapeInfoWindow* CopyToGroupAndRemove(TLWShapes* group) override;

  // Also creates the window's private group "_infowindow_" + id in the manager.
  explicit TLWShapeInfoWindow(TLWShapeList* AOwner);
  // Frees the hot spots, clears the window from the manager (last open window, hint on top,
  // tooltip on top: the stack's last entry takes its place) and removes its private group.
  ~TLWShapeInfoWindow() override;

  // ---- Content and look
  const std::string& content() const noexcept { return FContent; }
  void setContent(const std::string& Value);
  bool CloseButton() const noexcept { return FCloseButton; }
  bool getCloseButton() const noexcept { return FCloseButton; }
  void setCloseButton(bool Value);
  int32_t MinHeight() const noexcept { return FMinHeight; }
  void setMinHeight(int32_t Value);
  int32_t MinWidth() const noexcept { return FMinWidth; }
  void setMinWidth(int32_t Value);
  void forceWidth(int32_t Value);
  TInfoWindowStyle Style() const noexcept { return FInfoWindowStyle; }
  void SetStyle(TInfoWindowStyle Value);
  TInfoWindowPeakLink PeakLink() const noexcept { return FPeakLink; }
  void setPeakLink(TInfoWindowPeakLink Value);
  TPenStyle PeakLineStyle() const noexcept { return FPeakLineStyle; }
  void setPeakLineStyle(TPenStyle Value);
  const TDashStyle& DashStyle() const noexcept { return FDashStyle; }
  uint8_t FillOpacity() const noexcept { return FFillOpacity; }
  void setFillOpacity(int32_t Value);
  bool getContentCenter() const noexcept { return FckvFlags == 2; }
  bool ContentCenter() const noexcept { return getContentCenter(); }
  void setContentCenter(bool Value);
  bool BDRightToLeft() const noexcept { return FBDRightToLeft; }
  void setBDRightToLeft(bool Value);
  int32_t FontSize() const noexcept { return FFontSize; }
  void setFontSize(int32_t Value);
  const std::string& FontFamily() const noexcept { return FFontFamily; }
  void setFontFamily(const std::string& Value);
  TAlphaColor FontColor() const noexcept { return FFontColor; }
  void setFontColor(TAlphaColor Value);
  void setBorderColor(TAlphaColor Value);
  void setHoverBorderColor(TAlphaColor Value);
  // Also sets the half border used to join arrows to the box (Value div 2 + 1).
  void setBorderSize(int32_t Value);
  int32_t ArrowLX() const noexcept { return FArrowLX; }
  void setArrowLX(int32_t Value);
  int32_t ArrowRX() const noexcept { return FArrowRX; }
  void setArrowRX(int32_t Value);
  int32_t XCurve() const noexcept { return FXCurve; }
  void setXCurve(int32_t Value) { FXCurve = Value; Update(); }
  int32_t YCurve() const noexcept { return FYCurve; }
  void setYCurve(int32_t Value) { FYCurve = Value; Update(); }
  TBitmap* Graphic() const noexcept { return FGraphic.get(); }
  void setGraphic(std::unique_ptr<TBitmap> Value) { FGraphic = std::move(Value); Update(); }
  int32_t YOffsetGraphic() const noexcept { return FYOffsetGraphic; }
  void setYOffsetGraphic(int32_t Value) { FYOffsetGraphic = Value; Update(); }
  int32_t XOffsetText() const noexcept { return FXOffsetText; }
  void setXOffsetText(int32_t Value) { FXOffsetText = Value; Update(); }
  int32_t YOffsetText() const noexcept { return FYOffsetText; }
  void setYOffsetText(int32_t Value) { FYOffsetText = Value; Update(); }
  // The private group shown with the window (not owned: the manager owns it).
  TLWShapes* Shapes() const noexcept { return FShapes; }

  // ---- Hot spots
  const std::vector<TlwHotSpot>& HotSpots() const noexcept { return FHotSpots; }
  void ClearHotSpot() { FHotSpots.clear(); }
  int32_t HitId() const noexcept { return FHitId; }
  int32_t HitHotSpot() const noexcept { return FHitHotSPot; }
  bool HitCloseButton() const noexcept { return FHitCloseButton; }
  // The renderer's link reporter: adds a hot spot unless anchor is empty.
  void GetAreaAnchor(int32_t x, int32_t y, int32_t l, int32_t h, int32_t id, const std::string& anchor);
  // The renderer's image supplier: integer names are icons of the group's marker image list,
  // other names come from the manager's image pool.
  void getGraphic(const std::string& Filename, TBitmap*& gfx, int32_t x, int32_t y, int32_t& l, int32_t& h);

  // ---- Shape slots
  void setVisible(bool Value) override;
  void setZIndex(int32_t Value) override;
  void setWidth(int32_t Value) override;
  int32_t getWidth() override { return FW; }
  void Draw() override;
  bool HandledCLick(int32_t x, int32_t y) override;
  void Update() override;
  void SaveState() override;
  void RestoreState() override;
  void SetPosition(double dLat, double dLng) override;
  bool IsHover(int32_t iX, int32_t iY) override;
  bool isHit(int32_t x, int32_t y) override;
  bool ShowOnMap(bool isMoving) override;
  void ShowAll() override;
  void getBounds() override;
  // Lays the content out: width and height from the content, at least the minimum size.
  void CalcHeight();

  TOnOpenInfoWindow OnOpen;
  TOnInfoWindowLink OnLink;

  // ---- Text record
  // The record: the base fields, then colour, content, frame, border, peak, fill and close button.
protected:
  void writeRecord(std::string& Out, const TLWRecordIndex& RecordOf) override;
  void readRecord(TLWRecordReader& Reader) override;
public:

private:
  bool plainContent() const noexcept { return FHintNoHTML; }
  bool htmlLayout() const noexcept { return !FHintNoHTML || FCloseButton; }
  bool rotated() const;
  int32_t marginHint() const;
  // The anchor's pixel on the surface, from the position: exact, or held as ScreenPixel holds
  // screen positions.
  void anchorPixel(int64_t& x, int64_t& y) const;
  void anchorPixel(int32_t& x, int32_t& y) const;
  bool overCloseButton(int32_t x, int32_t y) const;
  // The index of the first hot spot (list order) containing the point, -1 for none.
  int32_t hotSpotAt(int32_t x, int32_t y) const;
  void drawPeak(int32_t x, int32_t y, int32_t ya);

  bool FShowAll = false;
  bool FBDRightToLeft = false;
  int32_t FCalcWidth = 180;
  int32_t FMinHeight = 20;
  int32_t FMinWidth = 180;
  TInfoWindowPeakLink FPeakLink = iwpArrowHead;
  TPenStyle FPeakLineStyle = psSolid;
  std::vector<TlwHotSpot> FHotSpots;
  int32_t FckvFlags = 0;
  int32_t FBorderSizeDiv2 = 1;
  int32_t FHitId = 0;
  int32_t FHitHotSPot = 0;
  float OldScale = 0;
  bool FHintCRLF = false;
  bool FHintNoHTML = false;
  bool FHitCloseButton = false;
  bool FCloseButton = true;
  std::string FContent;
  TDashStyle FDashStyle{0, 0, 0, 0};
  TPoint XYPeak[2]{};
  int32_t FArrowLX = 12, FArrowRX = 12;
  int32_t FXCurve = 10, FYCurve = 10;
  TAlphaColor FFontColor = ShapeColor(0xFF000000);
  std::string FFontFamily;
  int32_t FFontSize = LW_VCL ? 8 : 11;
  std::unique_ptr<TBitmap> FGraphic;
  int32_t FYOffsetGraphic = 0, FXOffsetText = 0, FYOffsetText = 0;
  TInfoWindowStyle FInfoWindowStyle = iwsRoundRect;
  TLWShapes* FShapes = nullptr;
  uint8_t FFillOpacity = 100;
  std::vector<std::shared_ptr<TBitmap>> FPicturesInUse;
  friend class TLWShape;
  TLWShape* FLinkedShape = nullptr;  // the shape whose item this window is  // pictures handed to the renderer
};

}  // namespace orvane
ORVANE_PUBLIC_END
