// The latitude and longitude grid of a map, with labels along the edges of the view, and the
// cross at the mouse with the mouse's position written in a chosen unit.
//
// The map owns one graticule, created and freed with it. The map's render draws it after the
// shapes while it is visible and the map is neither rotated nor moving. Main thread only.
//
// The lines: the grid spacing I is a whole number of degrees taken from a table by zoom (zooms
// above 21 use entry 21). Meridians are drawn at every multiple of I that lies in the view from
// its west edge to its east edge (edges included), parallels at every multiple of I between the
// view's south and north edges and within -90..90. A label reads the value wrapped into
// -180..180 ("160°W", never "200°E"). An entry of the table below 1 draws no lines. The lines lie
// on whole device pixels (a line of one pixel is one pixel of its colour), and no edge label is
// drawn where the scale bar, a docked control or a legend image stands over the map.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ulwMapUtil_records.h"
#include "furniture/ulwNativeScaleMap_picture.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "rendering/lwCanvas.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWCanvas;

// The unit of the labels and of the mouse position.
enum TLWGraticuleUnit : uint8_t { guDegrees, guDecimalDegrees, guQTHLocator, guUTM, guOLC, guGeoHash, guAltitude };
// The edges of the view that carry labels.
enum TGraticuleLabelPosition : uint8_t { gpTop, gpRight, gpBottom, gpLeft };
using TGraticuleLabelPositions = TSet<TGraticuleLabelPosition>;
// Grid spacing in whole degrees for zooms 0 to 21.
using TGraticuleInterval = std::array<int32_t, 22>;

// The default spacing: 40 degrees at zooms 0-2, 20 at 3, 10 at 4, 5 at 5-7, 1 from 8 on.
TGraticuleInterval DefaultGraticuleInterval();

// Values (degrees) of the grid lines over From..To with spacing Interval: every multiple of
// Interval in that range, ends included, ascending. Empty when Interval is below 1, when the
// range is empty or not finite, or when it would hold more than 4096 lines.
std::vector<int32_t> GraticuleLineValues(double From, double To, int32_t Interval);

// Label of a meridian: the value wrapped into -180..180 (a value of 180 east stays 180); with
// Decimal "<value>°", otherwise "<|value|>°W", "°E", or "0°".
std::string GraticuleLongitudeLabel(int32_t Value, bool Decimal);
// Label of a parallel: with Decimal "<value>°", otherwise "<|value|>°N", "°S", or "0°".
std::string GraticuleLatitudeLabel(int32_t Value, bool Decimal);

// The mouse-position text of a position in one unit, one line per item ("\n" never appears in an
// item). guDegrees gives the latitude then the longitude as degrees, minutes and whole seconds
// with their hemisphere letter; guDecimalDegrees the latitude then the longitude; guQTHLocator
// the locator as HTML text in LabelColor and FontSize; guUTM "zone easting northing" on WGS 84;
// guOLC the 10-character Open Location Code; guGeoHash the 12-character geohash; guAltitude
// Altitude metres as "<value> m".
std::vector<std::string> GraticulePositionText(TLWGraticuleUnit Unit, double Lat, double Lng, TAlphaColor LabelColor,
                                               float FontSize, double Altitude);

class TLWGraticule {
public:
  explicit TLWGraticule(TOrvaneControl* Map);
  virtual ~TLWGraticule();
  TLWGraticule(const TLWGraticule&) = delete;
  TLWGraticule& operator=(const TLWGraticule&) = delete;

  // Copies visibility, line style, unit, line size and colour, label colour and positions, the
  // interval table, opacity, the mouse-position flag and the label font (not the map nor LabelX,
  // LabelY). A null source changes nothing.
  void Assign(const TLWGraticule* Source);
  // Invalidates the map when the graticule is visible and has a map.
  void Update();
  // Draws the grid, its labels and the mouse cross with its text on the map's drawing surface.
  void Draw(TLWCanvas& Canvas);

  TOrvaneControl* Map() const noexcept { return FMap; }
  bool Visible() const noexcept { return FVisible; }
  // Always invalidates the map; showing the grid switches off the scale bar's compass and
  // radius scale (they are never shown together).
  void setVisible(bool Value);
  bool ShowMousePosition() const noexcept { return FShowMousePosition; }
  void setShowMousePosition(bool Value);
  TPenStyle LineStyle() const noexcept { return FPenStyle; }
  void setLineStyle(TPenStyle Value);
  TAlphaColor LineColor() const noexcept { return FLineColor; }
  void setLineColor(TAlphaColor Value);
  int32_t LineSize() const noexcept { return FLineSize; }
  void setLineSize(int32_t Value);
  TLWGraticuleUnit LabelUnit() const noexcept { return FLabelUnit; }
  void setLabelUnit(TLWGraticuleUnit Value);
  TAlphaColor LabelColor() const noexcept { return FLabelColor; }
  void setLabelColor(TAlphaColor Value);
  const TFont& LabelFont() const noexcept { return FLabelFont; }
  // Copies the font; null is ignored.
  void setLabelFont(const TFont* Value);
  TGraticuleLabelPositions LabelPositions() const noexcept { return FLabelPositions; }
  void setLabelPositions(TGraticuleLabelPositions Value);
  int32_t LabelX() const noexcept { return FX; }
  void setLabelX(int32_t Value);
  int32_t LabelY() const noexcept { return FY; }
  void setLabelY(int32_t Value);
  // Percent, 0..100.
  uint8_t Opacity() const noexcept { return fopacity; }
  void setOpacity(uint8_t Value);
  // The interval table, whose entries may be changed in place.
  TGraticuleInterval& ZoomInterval() noexcept { return FZoomInterval; }
  // The spacing used at a zoom (entry 21 above 21).
  int32_t IntervalAt(int32_t Zoom) const;
  // The lines and their labels kept as a picture between renders of the same view (the default),
  // or drawn anew at every render. The mouse cross and its text are always drawn anew.
  bool CachePictures() const noexcept { return FCachePictures; }
  void setCachePictures(bool Value) { FCachePictures = Value; }

private:
  void applyStyle(TLWCanvas& Canvas) const;
  // The rectangles of the surface that the scale bar, the docked controls and the legend images
  // cover, with two pixels of room; Measure measures the bar's legend.
  std::vector<TRect> coveredRects(TCanvas& Measure) const;
  void drawMousePosition(TLWCanvas& Canvas);
  double mouseAltitude(double Lat, double Lng);

  TOrvaneControl* FMap = nullptr;
  bool FVisible = false;
  bool FShowMousePosition = true;
  uint8_t fopacity = 100;
  TPenStyle FPenStyle = psSolid;
  TLWGraticuleUnit FLabelUnit = guDegrees;
  int32_t FLineSize = 1;
  TAlphaColor FLineColor = 0xFF808080;
  TAlphaColor FLabelColor = 0xFF000000;
  TGraticuleLabelPositions FLabelPositions{gpTop, gpRight, gpBottom, gpLeft};
  TGraticuleInterval FZoomInterval = DefaultGraticuleInterval();
  TFont FLabelFont;
  int32_t FX = 0;
  int32_t FY = -10;
  bool FCachePictures = true;
  TSpanPicture FPicture;
  // The last altitude asked of the map's elevation front and when (ms); asked again after 1 s.
  double FLastAltitude = -9999;
  int64_t FAltitudeTime = -1;
};

}  // namespace orvane
ORVANE_PUBLIC_END
