// Chart bitmaps (pie, donut, stacked bar) made from one chart record, the sorts of its drawing
// order, and TLWGraph, an altitude-against-distance profile drawn into a bitmap that answers
// cursor and distance queries.
//
// Colours are the build's colours: 0xAARRGGBB in the FMX build; in the VCL build red in the low
// byte, then green, then blue, no alpha.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "rendering/lwCanvas.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Sorts GraphInfo.Index so that the values it points to ascend (stable: equal values keep
// their order).
void BubbleSortGraph(TLWAGraphInfo& GraphInfo);
// Sorts GraphInfo.Index[L..R] ascending by value (callers pass 0 and the last index). Positions
// outside the index array are clamped.
void QuickSortGraph(TLWAGraphInfo& GraphInfo, int32_t L, int32_t R);
#if !LW_VCL
// P turned about Center by Angle degrees.
TPointF RotatePoint(const TPointF& P, const TPointF& Center, float Angle);
#endif

// A new 2R x 2R pie or donut (by GraphInfo.Graph): slices in Index order (reverse order when
// SortAscent is false) clockwise from 12 o'clock. A zero or negative total gives a transparent
// bitmap with nothing drawn; a radius below 1 gives nullptr.
std::unique_ptr<TBitmap> PieGraphToBitmap(int32_t Radius, const TLWAGraphInfo& GraphInfo);
// A new W x H stacked bar, vertical when H > W, segments in reverse Index order (from the bottom
// or from the left), each at least 2 pixels long when its value is positive, then a 2-pixel
// frame. A zero or negative total draws the frame only; a size below 1 gives nullptr.
std::unique_ptr<TBitmap> StackedBarToBitmap(int32_t W, int32_t H, const TLWAGraphInfo& GraphInfo);

#if LW_VCL
// The classic framework's accelerated canvas: here the same canvas, drawn by that canvas's rules
// (translucent fill, "Arial" sized in points).
struct TDirect2DCanvas {
  TCanvas& Canvas;
};
#endif

// The altitude profile. Distances (cumulative, kilometres) and Altitudes (metres) have the same
// length; BeginIndex/EndIndex pick the samples shown.
class TLWGraph : public TObject {
public:
  TLWGraph();
  ~TLWGraph() override;
  TLWGraph(const TLWGraph&) = delete;
  TLWGraph& operator=(const TLWGraph&) = delete;

  // The graph's own bitmap resized to (Width + MarginX) x (getMarginY + Height) and filled with
  // the background colour. Owned by the graph.
  TBitmap* BlankBitmap();
  // BlankBitmap with the chart drawn on it. Owned by the graph.
  TBitmap* GetBitmapGraph();
  // Draws the chart on Canvas when setup succeeds (else nothing). In the VCL build the plain
  // canvas gets the classic form (opaque chart, unscaled positions and font size) and the
  // accelerated one, which GetBitmapGraph uses, the scaled form with a translucent chart.
  void DrawGraph(TCanvas& Canvas);
#if LW_VCL
  void DrawGraph(TDirect2DCanvas& Canvas);
#endif
  // Scales, extremes, tick spacings and the polygon of the samples shown; false for empty
  // arrays or a flat profile (nothing is computed then).
  bool setup();

  void setMouseXY(int32_t AX, int32_t AY);
  bool isDrawPointAxis() const;
  // Lookups: the first sample i >= 1 beyond the distance, then the nearer of i - 1 and i (ties
  // to i). Beyond the last distance: 0, 0 and -777.
  int32_t GetXFromDistance(double DistanceKM) const;
  int32_t GetIndexFromDistance(double DistanceKM) const;
  double GetAltitudeFromDistance(double DistanceKM) const;
  int32_t getMarginY() const;

  // Computed by setup.
  double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0, ScaleX = 0, ScaleY = 0;
  std::vector<TPointF> Points;
  double TickSpacingX = 0, TickSpacingY = 0;
  // The profile.
  std::vector<double> Distances;
  std::vector<double> Altitudes;

  int32_t MouseX() const { return FMouseX; }
  int32_t MouseY() const { return FMouseY; }
  double DistanceX() const { return FDistanceX; }
  double AltitudeX() const { return FAltitudeX; }
  int32_t MArginY() const { return getMarginY(); }
  void setMArginY(int32_t V) { FMArginY = V; }
  const std::string& AltLegende() const { return FAltLegende; }
  void setAltLegende(const std::string& V) { FAltLegende = V; }
  const std::string& DistLegende() const { return FDistLegende; }
  void setDistLegende(const std::string& V) { FDistLegende = V; }
  float ScreenScale() const { return FScreenScale; }
  void setScreenScale(float V) { FScreenScale = V; }
  uint32_t BackGroundColor() const { return FBackGroundColor; }
  void setBackGroundColor(uint32_t V) { FBackGroundColor = V; }
  uint32_t GraphColor() const { return FGraphColor; }
  void setGraphColor(uint32_t V) { FGraphColor = V; }
  uint32_t AxeColor() const { return FAxeColor; }
  void setAxeColor(uint32_t V) { FAxeColor = V; }
  int32_t FontSize() const { return FFontSize; }
  void setFontSize(int32_t V) { FFontSize = V; }
  int32_t MaxTickX() const { return FMaxTickX; }
  void setMaxTickX(int32_t V) { FMaxTickX = V; }
  int32_t MaxTickY() const { return FMaxTickY; }
  void setMaxTickY(int32_t V) { FMaxTickY = V; }
  int32_t Left() const { return FLeft; }
  void setLeft(int32_t V) { FLeft = V; }
  int32_t Top() const { return FTop; }
  void setTop(int32_t V) { FTop = V; }
  int32_t Width() const { return FWidth; }
  void setWidth(int32_t V) { FWidth = V; }
  int32_t Height() const { return FHeight; }
  void setHeight(int32_t V) { FHeight = V; }
  int32_t MarginX() const { return FMarginX; }
  void setMarginX(int32_t V) { FMarginX = V; }
  int32_t BeginIndex() const { return FBeginIndex; }
  void setBeginIndex(int32_t V) { FBeginIndex = V; }
  int32_t EndIndex() const { return FEndIndex; }
  void setEndIndex(int32_t V) { FEndIndex = V; }
  bool IsSetupOK() const { return FIsSetupOK; }

private:
  int32_t nearestIndex(double DistanceKM) const;  // -1: none
  void paint(TCanvas& Canvas, bool Classic);

  int32_t FYLegend = 7;
  bool FIsSetupOK = false;
  int32_t FMouseY = 0;
  int32_t FMouseX = 0;
  double FAltitudeX = 0;
  double FDistanceX = 0;
  int32_t FMArginY = 30;
  std::string FAltLegende = "Altitude in m";
  std::string FDistLegende = "Distance in KM";
  std::unique_ptr<TBitmap> FBitmap;
  float FScreenScale = 0;
#if LW_VCL
  uint32_t FBackGroundColor = 0x00FFFFFF;
  uint32_t FGraphColor = 255;
  uint32_t FAxeColor = 0;
  int32_t FFontSize = 9;
#else
  uint32_t FBackGroundColor = 0xFFFFFFFF;
  uint32_t FGraphColor = 0xFFFF0000;
  uint32_t FAxeColor = 0xFF000000;
  int32_t FFontSize = 12;
#endif
  int32_t FMaxTickX = 8;
  int32_t FMaxTickY = 4;
  int32_t FLeft = 50;
  int32_t FTop = 10;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FMarginX = 60;
  int32_t FBeginIndex = 0;
  int32_t FEndIndex = 0;
};

}  // namespace orvane
ORVANE_PUBLIC_END
