// The point of interest TLWShapePOI: a vector symbol (ellipse, star, rectangle, triangle,
// hexagon, diamond, arrow, arrow head, cross, diagonal cross, direction sign, text, or a figure
// drawn by the host) at one geographic position, sized in screen pixels or in metres on the
// ground.
//
// Sizes: the base width and height are in the POI's unit. The unscaled pixel size is them
// (pixels) or their conversion at the POI's latitude and the current zoom (metres); the drawn
// size is the pixel size times the display scale for pixel units, and the unscaled pixel size
// for metre units (metre symbols follow the ground, not the scale).
//
// Main thread only; the POI takes no lock itself (its list and group guard it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_poistamps.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapePOI;
class TLWShapePOIList;

// Lets the host change the font of a POI before it draws.
using TOnShapeFont = std::function<void(TLWCanvas& canvas, TLWShape* shape)>;

// EPOIError: bad input to a POI (an odd dash pattern).
class EPOIError : public Exception {
public:
  using Exception::Exception;
};

// What a point of interest keeps of the state most points never set, made on first use: its
// font, its dash pattern, its hit box, its track line, its edit state and its font event.
struct TLWPOICold : TLWSlabAllocated {
  std::string FontFamily;
  TDashStyle DashStyle;
  TLWShape* TrackLine = nullptr;
  TLWEvent<TOnShapeFont> OnShapeFont;
  int32_t HitX = -1, HitY = 0, HitW = 0, HitH = 0;
  int32_t FontSize = 11;
  bool FontItalic = false, FontBold = true;
  bool WithEgalHeight = false;
  bool InPressed = false;
};

class TLWShapePOI : public TLWShape {
public:
  static constexpr TLWShapeKind ShapeKind = skPOI;
  TLWShapeKinds Kinds() const noexcept override { return {skPOI}; }

private:
  // What every frame reads of a point, together (see TLWShape). First the scale, which fits in
  // the end of the base's own fields.
  float _scale = 1;
  // The stamp this point drew last, with the store's copy of its look: valid while the list's
  // store keeps the generation it was found under (FStampGeneration, below; a generation
  // beyond 32 bits is not kept, the store is then asked again).
  const TLWKeptStamp* FStamp = nullptr;
  // The world pixels of the corners and the world size the bounds were last computed from:
  // unchanged, the bounds are the same (without a projection callback). A change of the drawn
  // size forgets them (FBoundsMaxXY -1).
  int64_t FBoundsWX = 0, FBoundsWY = 0, FBoundsMaxXY = -1;
  int32_t _left2 = 0, _top2 = 0;
  int32_t FPixelWidth = 32, FPixelHeight = 32;
  int32_t _FXAnchor = 0, _FYAnchor = 0;
  int32_t _FPixelWidth = 32, _FPIxelHeight = 32;
  uint32_t FStampGeneration = 0;
  TPOIUnit FUnit = puPixel;
  TPenStyle FPenStyle = psSolid;
  uint8_t FFillOpacity = 100;
  TPOIShape FPoiShape = poiEllipse;
  bool FInCalculPosition = false;
  bool FInDraw = false;  // re-entry guard of Draw
  bool FAutoWidth = false;

public:
  // ---- Copies (shapes/ulwNativeShape_copy.cpp)
  TLWShapePOI* CopyToGroup(TLWShapes* group) override;
  TLWShapePOI* CopyToGroupAndRemove(TLWShapes* group) override;

  explicit TLWShapePOI(TLWShapeList* AOwner);
  ~TLWShapePOI() override;

  // ---- Symbol and look
  TPOIShape POIShape() const noexcept { return FPoiShape; }
  // Stores the symbol; the property "lwshape" becomes the class name + "." + psToStr(symbol).
  void setShape(TPOIShape Value);
  void setBorderColor(TAlphaColor Value);
  void setBorderSize(int32_t Value);
  void setHoverBorder(TAlphaColor Value);
  uint8_t FillOpacity() const noexcept { return FFillOpacity; }
  // Values above 100 become 100.
  void setFillOpacity(int32_t Value);
  const std::string& FontFamily() const noexcept { return FPoiCold.P != nullptr ? FPoiCold.P->FontFamily : TLWText::none(); }
  int32_t FontSize() const noexcept { return FPoiCold.P != nullptr ? FPoiCold.P->FontSize : 11; }
  bool FontBold() const noexcept { return FPoiCold.P == nullptr || FPoiCold.P->FontBold; }
  bool FontItalic() const noexcept { return FPoiCold.P != nullptr && FPoiCold.P->FontItalic; }
  void setFontFamily(const std::string& Value);
  void setFontSize(int32_t Value);
  void setFontBold(bool Value);
  void setFontItalic(bool Value);
  TPenStyle PenStyle() const noexcept { return FPenStyle; }
  // psDot [w/2, 2w, w/2, 2w], psDash [4w, 2w, 4w, 2w], psDashDot [w/2, 2w, 4w, 2w] with
  // w = round(scale x border size); psSolid none; psUserStyle keeps the custom pattern.
  void setPenStyle(TPenStyle Value);
  // An even number of entries (2 or more) becomes the pattern; an odd one (3 or more) switches
  // a psUserStyle POI back to psSolid and raises EPOIError "incomplete data"; 0 or 1 entry
  // switch a psUserStyle POI back to psSolid.
  void setCustomDash(const TDashStyle& Dash);
  const TDashStyle& DashStyle() const noexcept { return FPoiCold.P != nullptr ? FPoiCold.P->DashStyle : noDash(); }
  bool getClusterable() const override { return FClusterable && !FEditable; }
  void setClusterable(bool Value);
  void setScale(double Value) override;
  void setHitBox(int32_t ValueHitX, int32_t ValueHitY, int32_t ValueHitW, int32_t ValueHitH);

  // ---- Size
  TPOIUnit POIUnit() const noexcept { return FUnit; }
  void setUnit(TPOIUnit Value);
  void setWidthHeight(int32_t w, int32_t h);
  void setWidth(int32_t Value) override;
  void setHeight(int32_t Value) override;
  bool WithEgalHeight() const noexcept { return FPoiCold.P != nullptr && FPoiCold.P->WithEgalHeight; }
  void setWithEgalHeight(bool Value);
  int32_t PixelWidth() const noexcept { return FPixelWidth; }
  int32_t PixelHeight() const noexcept { return FPixelHeight; }
  // Drawn size in pixels.
  int32_t DrawnWidth() const noexcept { return _FPixelWidth; }
  int32_t DrawnHeight() const noexcept { return _FPIxelHeight; }
  // Ground size in metres of the unscaled pixel size, 2 decimals.
  double MeterWidth() const;
  double MeterHeight() const;
  bool AutoWidth() const noexcept { return FAutoWidth; }

  // ---- Position
  // A latitude or longitude that is NaN or infinite is refused: nothing changes.
  void SetPosition(double dLat, double dLng) override;
  // Screen placement (not re-entrant): world pixel, screen point, pixel and drawn sizes, box.
  void CalculPosition();
  void layoutAfterMove() override;
  void getBounds() override;
  bool ShowOnMap(bool isMoving) override;
  bool isInArea(double SWALat, double SWALng, double NEALat, double NEALng) override;
  // Against the box last drawn widened by the list's HitBorder (or the rotated box).
  bool IsHover(int32_t iX, int32_t iY) override;

  // ---- Edit mode and state
  void setEditable(bool Value) override;
  void setPressed(bool Value) override;
  void SaveState() override;
  void RestoreState() override;

  // ---- Exchange formats (shapes/ulwNativeShape_export.cpp)
  // KML: a placemark also when hidden, with the keys that restore the symbol; WKT: a POINT, empty
  // when hidden. GPX and GeoJSON are the base point's.
  std::string getToKml() override;
  std::string getToWkt() override;

  // ---- Track line (see TLWShapeMarker)
  TLWShape* getTrackLine();
  void setTrackLine(TLWShape* Value);
  bool isTrackLineActive() const;

  // ---- Drawing
  // Final: the list's drawing pass draws its points through drawIn, as Draw does.
  void Draw() final;

  // The cold block and the font event kept there (see TLWColdEvent).
  union {
    TLWColdRef<TLWPOICold> FPoiCold{nullptr};
    TLWColdEvent<TLWPOICold, TOnShapeFont, &TLWPOICold::OnShapeFont> OnShapeFont;
  };

protected:
  // "lwshape:TLWShapePOI." and the symbol's name: the bag's first line.
  void appendClassLine(std::string& Out) const override;

public:

  // ---- Text record
  // The record: the base fields, then border, colours, symbol, unit, font, fill opacity and pen.
protected:
  void writeRecord(std::string& Out, const TLWRecordIndex& RecordOf) override;
  void readRecord(TLWRecordReader& Reader) override;
public:

private:
  friend class TLWShapePOIList;
  void pixelSizeFromUnit();
  void drawnSizeFromPixels();
  void drawSymbol(TLWCanvas& c, const TRect& rect);
  // The symbol fades as a whole: its two opacities are one below 100 (a fade sets both) and it is
  // a built-in symbol. Drawn opaque and composited at that opacity (the border does not show the
  // fill through it; at 1 the fill is not read as the fraction 1); never in the VCL build.
  bool fadesWhole() const noexcept;
  // Draw, with List the point's own list (nullptr when it is not a list of points).
  void drawIn(TLWShapePOIList* List);
  // Draws the symbol as List's stamp of its look when nothing but the symbol itself is to be
  // drawn on a surface that takes stamps; false (nothing drawn) otherwise.
  bool drawStamped(TLWShapePOIList& List);

  TLWPOICold& poiCold() {
    if (FPoiCold.P == nullptr) FPoiCold.P = new TLWPOICold;
    return *FPoiCold.P;
  }
  static const TDashStyle& noDash() noexcept;
};

}  // namespace orvane
ORVANE_PUBLIC_END
