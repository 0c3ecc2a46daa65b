// The scale bar of a map, with two overlays centred on the map: the radius scale (rings one scale
// length apart) and the compass rose with coloured bearing arrows (trackers).
//
// TLWNativeScaleMap is the drawer: it follows its map through its own observer, computes the
// scale length and legend in three measure systems when the map ends a move or changes zoom, and
// paints on any canvas handed to it. TLWScaleBar is the facade the map control creates and owns
// (its ScaleBar property); the host never sees the drawer.
//
// The scale: L is the ground length, at the map centre's latitude, of the bar's maximum width in
// the pixels the map is drawn in (tile size and scale factor included). Each system brings its
// unrounded length down to a round number (1, 2, 3 or 5 times a power of ten, never above it)
// and the bar's width is the maximum width times the rounded length over the unrounded one, so
// the bar always names the ground it covers and is never longer than the maximum width.
//
// Painting: the host (or the map's overlay layout) calls PaintOverlay on a canvas in the map's
// drawing pixels, unrotated, above the map. The bar and the rings with the compass rose are kept
// as pictures (TSpanPicture) drawn again only when something they show changes; the trackers'
// arrows, which follow moving shapes, are drawn live above them. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "furniture/ulwNativeScaleMap_picture.h"
#include "platform/lwExport.h"
#include "rendering/lwCanvas.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;

enum TLWScaleBarDivision : uint8_t { sbdNone, sbdOne, sbdFour };

// x rounded half to even to n; the leading digit of n brought to 1, 2, 3 or 5, or up to the next
// power of ten, from x / 10^(digits of n - 1) rounded half to even (960 gives 1000, 440 gives 300,
// 0.3 gives 1). Values of x below 0.5 or not finite give 1.
int32_t RoundNumeric(double x);
// The largest of 1, 2, 3 and 5 times a power of ten (which may be negative) that is not above x;
// 0 for x not above 0 or not finite.
double RoundScaleLength(double x);

// Metres in a foot, feet in a mile and tenths of a nautical mile in a metre.
constexpr double kFeetPerMeter = 3.2808399;
constexpr double kFeetPerMile = 5280;
constexpr double kNauticalTenthsPerMeter = 0.00539956803;

// One measure system's rounded scale for a ground length.
struct TScaleLength {
  double Unrounded = 0;  // in the system's counting unit: metres, feet, miles or tenths of a nm
  double Rounded = 0;    // in the same unit
  bool Miles = false;    // imperial lengths counted in miles (above 5280 feet)
  int32_t Width = 0;     // pixels
  std::string Legend;
};
// The scale of MaxWidth pixels covering Meters of ground in a system (Zoom chooses two decimals
// for nautical legends from zoom 18 on). Meters not above 0 or not finite gives width 0 and an
// empty legend.
TScaleLength ComputeScaleLength(TMesureSystem System, double Meters, int32_t MaxWidth, int32_t Zoom);
// Legend of a length given in a system's counting unit (Miles for imperial miles).
std::string ScaleLegendOf(TMesureSystem System, double Value, bool Miles, int32_t Zoom);

class TLWNativeScaleMap : public TObject {
public:
  TLWNativeScaleMap();
  ~TLWNativeScaleMap() override;
  TLWNativeScaleMap(const TLWNativeScaleMap&) = delete;
  TLWNativeScaleMap& operator=(const TLWNativeScaleMap&) = delete;

#if LW_VCL
  // Repaints the map when one is set (this build paints the drawer on the map's own surface).
  void Update();
  // The map painted its shapes (Sender: its drawing surface): while visible, the bar, then the
  // radius scale and the compass when either is on, on that surface. No picture is kept: the
  // surface is drawn anew at every render.
  void WM_Subject_ShapesPaint(TObject* Sender);
  // The map became active or inactive, or turned: repaints it.
  void WM_Subject_ActiveChange(TObject* Sender);
  void WM_Subject_MapRotation(TObject* Sender);
  // The centre cross (from 2 to 8 pixels off the centre), the rings when RadiusScale is on and the
  // compass when Compass is on, centred on the map's view; its letters stand at (letter angle +
  // rotation + 90) degrees and the trackers' arrows at 90 - their bearing.
  void DrawRadius(TCanvas& ACanvas);
#else
  // Repaint requests go through the facade; nothing to do here.
  void Update() {}
#endif
  // Recomputes the scale of every system from the map (nothing without a map); raises OnChange
  // (sender: the drawer) when the current system's width or legend changed.
  virtual void doCalcScale();

  // Trackers -----------------------------------------------------------------------------------
  int32_t AddTracker(TAlphaColor AColor, double AAngle, TObject* AItem);
  // Out-of-range indexes are ignored.
  void RemoveTracker(int32_t Index);
  // Removes the first tracker of the item; nothing when none.
  void RemoveTracker(const TObject* Item);
  // Removes every tracker of the item.
  void RemoveTrackers(const TObject* Item);
  int32_t FindTracker(const TObject* Item) const;
  int32_t TrackerCount() const { return static_cast<int32_t>(FColorAngles.size()); }
  // Null out of range.
  TCompassTracker* getTracker(int32_t Index) const;
  void ClearTrackers();

  int32_t GetWidths(TMesureSystem i) const { return FWidths[i]; }
  const std::string& GetLegends(TMesureSystem i) const { return FLegends[i]; }
  // The legend of a length in metres in the current system, as the rings are labelled.
  std::string MeterToLegend(int32_t MeterValue) const;

  // Painting -----------------------------------------------------------------------------------
  // The bar in its corner; the extent drawn is kept in Top, Left, Width, Height.
  void DrawToCanvas(TCanvas& ACanvas);
  // The rectangle the bar, its legend and its shadow cover in a W x H view (the coordinates of
  // DrawToCanvas) while the bar is visible, measured in Measure's font family; empty (all 0)
  // while it is hidden. Measure's state is left as it was.
  TRect Footprint(TCanvas& Measure, int32_t W, int32_t H);
  // The centre cross, the rings when RadiusScale is on, the compass when Compass is on; centred
  // on the canvas.
  void DrawRadiusToCanvas(TCanvas& ACanvas);
  // A compass rose: 72 ticks, eight letters and the trackers' arrows. NorthAngle in degrees
  // counter-clockwise.
  void DrawCompass(TCanvas& ACanvas, int32_t CenterX, int32_t CenterY, int32_t Radius, int32_t NorthAngle);
  // The bar and the rings with the rose kept as pictures between paints (the default), or drawn
  // anew at every paint (the drawing the kept pictures are checked against). Pictures kept
  // before stay until they are painted again, when their key tells whether they still hold.
  bool CachePictures() const noexcept { return FCachePictures; }
  void setCachePictures(bool Value);

  // Properties ---------------------------------------------------------------------------------
  TOrvaneControl* Map() const noexcept { return FMap; }
  // Leaves the former map (repainting it), takes the new one, recomputes.
  void setMap(TOrvaneControl* Value);
  bool Visible() const noexcept { return FVisible; }
  void setVisible(bool Value);
  TScaleBarStyle Style() const noexcept { return FStyle; }
  void setStyle(TScaleBarStyle Value);
  TAnchorPosition AnchorPosition() const noexcept { return FAnchorPosition; }
  void setAnchorPosition(TAnchorPosition Value);
  TAlphaColor Color() const noexcept { return FColor; }
  void setColor(TAlphaColor Value);
  TAlphaColor LightColor() const noexcept { return FLightColor; }
  void setLightColor(TAlphaColor Value);
  bool Shadow() const noexcept { return FShadow; }
  void setShadow(bool Value);
  int32_t BarSize() const noexcept { return FBarSize; }
  void setBarSize(int32_t Value);
  uint8_t Opacity() const noexcept { return FOpacity; }
  void setOpacity(uint8_t Value);
  int32_t XMargin() const noexcept { return FXMargin; }
  void setXMargin(int32_t Value);
  int32_t YMargin() const noexcept { return FYMargin; }
  void setYMargin(int32_t Value);
  // Scaled by the map's scale factor while a map is set.
  int32_t MaxWidth() const;
  void setMaxWidth(int32_t Value);
  int32_t FontSize() const noexcept { return FFontSize; }
  void setFontSize(int32_t Value);
  TMesureSystem MeasureSystem() const noexcept { return FMeasureSystem; }
  void setMeasureSystem(TMesureSystem Value);
  uint8_t Division() const noexcept { return FDivision; }
  void setDivision(uint8_t Value);
  bool Compass() const noexcept { return FCompass; }
  void setCompass(bool Value);
  bool RadiusScale() const noexcept { return FRadiusScale; }
  void setRadiusScale(bool Value);
  double ScaleMeter() const noexcept { return FScaleMeter; }
  int32_t ScaleWidth() const noexcept { return FScaleWidth; }
  const std::string& ScaleLegend() const noexcept { return FScaleLegend; }
  int32_t Top() const noexcept { return FTop; }
  int32_t Left() const noexcept { return FLeft; }
  int32_t Width() const noexcept { return FWidth; }
  int32_t Height() const noexcept { return FHeight; }
  TNotifyEvent OnChange;

private:
  void bindCompassEvents(bool On);
  // The radius of the compass rose around the centre (CX, CY) at Zoom: on the second ring with
  // the rings (from zoom 8, when there is a second ring), else on its own circle when the view
  // is large enough; 0 for no rose.
  int32_t compassRadius(int32_t CX, int32_t CY, int32_t Zoom) const;
  // The four arms of the centre cross, from Inner to Outer pixels off (CX, CY), 2 pixels wide.
  void drawCentreCross(TCanvas& C, int32_t CX, int32_t CY, int32_t Inner, int32_t Outer) const;
#if LW_VCL
  // Binds the observer's shapes-paint, activation and rotation messages.
  void bindSurfacePaint();
  // The extent the docked layout reads, as this build reports it (after the bar was drawn).
  void reportSurfaceExtent();
#endif
  void drawStyle(TCanvas& C, int32_t X0, int32_t Y0, TAlphaColor Color, bool Shadow);
  void drawLine(TCanvas& C, int32_t X0, int32_t Y0);
  void drawBar(TCanvas& C, int32_t X0, int32_t Y0);
  // The bar and its legend in its corner of a W x H view.
  void drawScaleBar(TCanvas& C, int32_t W, int32_t H);
  // Sets the legend's font on C and the placement values (DeltaBar, WT, HT, YT, XP, YP, XB, YB)
  // for a W x H view; answers the bar's origin (the left end of its line).
  TPoint placeBar(TCanvas& C, int32_t W, int32_t H);
  // The centre cross, the rings with their labels and the compass rose without its arrows, around
  // (CX, CY); the rose on a circle of CompassRadius, none when it is 0.
  void drawRadiusPicture(TCanvas& C, int32_t CX, int32_t CY, int32_t North, int32_t CompassRadius);
  void drawCompassRose(TCanvas& C, int32_t CX, int32_t CY, int32_t Radius, int32_t North);
  void drawTrackers(TCanvas& C, int32_t CX, int32_t CY, int32_t Radius, int32_t North);
  // Paints a kept picture, or draws directly while pictures are not kept; answers whether Draw ran.
  bool paintPicture(TSpanPicture& Picture, TCanvas& C, const std::string& Key, const TRectF& Bounds,
                    const TSpanPicture::TDraw& Draw);
  double drawScale() const;
  // The last footprint and what it was measured for.
  std::string FFootprintKey;
  TRect FFootprint;

  TOrvaneControl* FMap = nullptr;
  std::unique_ptr<TOrvaneObserver> FObserver;
  std::vector<std::unique_ptr<TCompassTracker>> FColorAngles;
  TPathData FPath;
  bool FVisible = false;
  TScaleBarStyle FStyle = sbsLine;
  TAnchorPosition FAnchorPosition = apBottomLeft;
#if LW_VCL
  // Black and white as this build's colours (red in the low byte, no alpha).
  TAlphaColor FColor = 0x000000;
  TAlphaColor FLightColor = 0xFFFFFF;
#else
  TAlphaColor FColor = 0xFF000000;
  TAlphaColor FLightColor = 0xFFFFFFFF;
#endif
  bool FShadow = true;
  int32_t FBarSize = 2;
  uint8_t FOpacity = 100;
  float FOpacityF = 1.0f;
  int32_t FXMargin = 10;
  int32_t FYMargin = 10;
  int32_t FMaxWidth = 80;
#if LW_VCL
  int32_t FFontSize = 10;
#else
  int32_t FFontSize = 12;
#endif
  TMesureSystem FMeasureSystem = msMetric;
  uint8_t FDivision = 0;
  bool FCompass = false;
  bool FRadiusScale = false;
  double FScaleMeter = 0;
  int32_t FWidths[3] = {0, 0, 0};
  std::string FLegends[3];
  TScaleLength FLengths[3];
  int32_t FScaleWidth = 0;
  std::string FScaleLegend;
  int32_t FTop = 0, FLeft = 0, FWidth = 0, FHeight = 0;
  bool FCachePictures = true;
  TSpanPicture FBarPicture, FRadiusPicture;
  // The bar's extent when its kept picture was drawn.
  int32_t FBarExtent[4] = {0, 0, 0, 0};
  // Placement of the last paint.
  int32_t DeltaBar = 1, XP = 0, YP = 0, XB = 0, YB = 0, WT = 0, HT = 0, YT = 0;
};

// The map's scale bar, as the host sees it. Setting a property forwards it to the drawer and
// repaints the map where the drawing changes.
class TLWScaleBar : public TObject {
public:
  explicit TLWScaleBar(TOrvaneControl* AMap);
  ~TLWScaleBar() override;
  TLWScaleBar(const TLWScaleBar&) = delete;
  TLWScaleBar& operator=(const TLWScaleBar&) = delete;

  // Paints what is shown (the bar while visible, the rings and compass while on) on a canvas in
  // the map's drawing pixels, above the map and unrotated.
  void PaintOverlay(TCanvas& Canvas);
  // The drawer (for the overlay layout and tests).
  TLWNativeScaleMap* Drawer() const noexcept { return FScaleMap.get(); }

  bool Visible() const noexcept { return FScaleMap->Visible(); }
  void setVisible(bool Value);
  TAnchorPosition AnchorPosition() const noexcept { return FScaleMap->AnchorPosition(); }
  void setAnchorPosition(TAnchorPosition Value);
  TAlphaColor Color() const noexcept { return FScaleMap->Color(); }
  void setColor(TAlphaColor Value);
  TAlphaColor SecondaryColor() const noexcept { return FScaleMap->LightColor(); }
  void setSecondaryColor(TAlphaColor Value);
  TLWScaleBarDivision Division() const noexcept { return static_cast<TLWScaleBarDivision>(FScaleMap->Division()); }
  void setDivision(TLWScaleBarDivision Value);
  int32_t FontSize() const noexcept { return FScaleMap->FontSize(); }
  void setFontSize(int32_t Value);
  int32_t MaxWidth() const { return FScaleMap->MaxWidth(); }
  void setMaxWidth(int32_t Value);
  TScaleBarStyle Style() const noexcept { return FScaleMap->Style(); }
  void setStyle(TScaleBarStyle Value);
  int32_t Thickness() const noexcept { return FScaleMap->BarSize(); }
  void setThickness(int32_t Value);
  bool Shadow() const noexcept { return FScaleMap->Shadow(); }
  void setShadow(bool Value);
  uint8_t Opacity() const noexcept { return FScaleMap->Opacity(); }
  void setOpacity(uint8_t Value);
  int32_t XMargin() const noexcept { return FScaleMap->XMargin(); }
  void setXMargin(int32_t Value);
  int32_t YMargin() const noexcept { return FScaleMap->YMargin(); }
  void setYMargin(int32_t Value);
  TMesureSystem MeasureSystem() const noexcept { return FScaleMap->MeasureSystem(); }
  void setMeasureSystem(TMesureSystem Value);
  bool RadiusScale() const noexcept { return FScaleMap->RadiusScale(); }
  void setRadiusScale(bool Value);
  bool Compass() const noexcept { return FScaleMap->Compass(); }
  void setCompass(bool Value);
  int32_t ScaleWidth() const noexcept { return FScaleMap->ScaleWidth(); }
  const std::string& ScaleLegend() const noexcept { return FScaleMap->ScaleLegend(); }
  int32_t Height() const noexcept { return FScaleMap->Height(); }
  int32_t ScaleMeter() const;

  int32_t AddTracker(TAlphaColor AColor, double AAngle);
  int32_t AddTracker(TAlphaColor AColor, TObject* AItem);
  void RemoveTracker(int32_t Index) { FScaleMap->RemoveTracker(Index); }
  int32_t FindTracker(const TObject* Item) const { return FScaleMap->FindTracker(Item); }
  int32_t TrackerCount() const { return FScaleMap->TrackerCount(); }
  void ClearTrackers() { FScaleMap->ClearTrackers(); }
  TCompassTracker* getCompassTracker(int32_t Index) const { return FScaleMap->getTracker(Index); }
  int32_t GetWidths(TMesureSystem i) const { return FScaleMap->GetWidths(i); }
  const std::string& GetLegends(TMesureSystem i) const { return FScaleMap->GetLegends(i); }

private:
  void repaint();
  // Repaints and places the docked components again (the bar's corner moved, showed or went).
  void realign();

  TOrvaneControl* FMap = nullptr;
  std::unique_ptr<TLWNativeScaleMap> FScaleMap;
};

}  // namespace orvane
ORVANE_PUBLIC_END
