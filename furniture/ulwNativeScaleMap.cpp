#include "furniture/ulwNativeScaleMap.h"

#include <algorithm>
#include <cmath>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_angles.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "furniture/ulwGraticule.h"
#include "furniture/ulwNativeScaleMap_pixels.h"
#include "shapes/ulwNativeShape.h"

namespace orvane {

namespace {
// A repaint after a tracked shape moved comes this much later.
constexpr int64_t kTrackerRepaintMs = 250;

int32_t roundi(double v) { return static_cast<int32_t>(Round(v)); }

// Decimals that show a round length exactly (0.05 needs two).
int32_t decimalsOf(double Value) {
  int32_t d = 0;
  double v = std::fabs(Value);
  while (d < 9 && std::fabs(v - std::nearbyint(v)) > 1e-9 * std::max(1.0, v)) {
    v *= 10;
    ++d;
  }
  return d;
}

TPointF polar(double CX, double CY, double R, double DegreesCCW) {
  const double a = DegreesCCW * kPi / 180.0;
  return TPointF{static_cast<float>(CX + R * std::cos(a)), static_cast<float>(CY - R * std::sin(a))};
}

int32_t mod360(int32_t v) {
  v %= 360;
  return v < 0 ? v + 360 : v;
}

// Text centred both ways on a point: aligned in a box centred there, wide enough for any label.
void centredText(TCanvas& C, float X, float Y, const std::string& Text, TAlphaColor Color) {
  C.Fill.Color = Color;
  constexpr float kHalf = 200;
  C.FillText(TRectF{X - kHalf, Y - kHalf, X + kHalf, Y + kHalf}, Text, false, 1, false, TTextAlign::Center,
             TTextAlign::Center);
}

// Text with its light shadow 2 pixels right and 1 down (Dx, Dy), then in Color.
void shadowedText(TCanvas& C, float X, float Y, const std::string& Text, TAlphaColor Color, TAlphaColor Light, float Dx,
                  float Dy) {
  centredText(C, X + Dx, Y + Dy, Text, Light);
  centredText(C, X, Y, Text, Color);
}
}  // namespace

int32_t RoundNumeric(double x) {
  if (!std::isfinite(x) || x < 0.5) return 1;
  const double n = Round(x);
  const std::string digits = std::to_string(static_cast<int64_t>(n));
  const double p = IntPower(10, static_cast<int>(digits.size()) - 1);
  double d = Round(x / p);
  d = d >= 10 ? 10 : d >= 5 ? 5 : d >= 3 ? 3 : d == 2 ? 2 : 1;
  return static_cast<int32_t>(Round(d * p));
}

double RoundScaleLength(double x) {
  if (!std::isfinite(x) || x <= 0) return 0;
  const int32_t k = static_cast<int32_t>(std::floor(std::log10(x)));
  double p = std::pow(10.0, k);
  // log10 may land one decade off near a power of ten.
  if (p > x) p /= 10;
  if (p * 10 <= x) p *= 10;
  // A ratio a hair below a whole digit (0.3 / 0.1) counts as that digit.
  const double d = x / p * (1 + 1e-12);
  const double c = d >= 10 ? 10 : d >= 5 ? 5 : d >= 3 ? 3 : d >= 2 ? 2 : 1;
  // Powers of ten below 1 are not exact in binary: keep the decimal value.
  return k < 0 ? std::stod(DoubleToStrDigit(c * p, -k + 1)) : c * p;
}

std::string ScaleLegendOf(TMesureSystem System, double Value, bool Miles, int32_t Zoom) {
  switch (System) {
    case msMetric:
      return Value < 1000 ? DoubleToStr(Value) + " m" : DoubleToStr(Value / 1000) + " km";
    case msImperial:
      return DoubleToStr(Value) + (Miles ? " mi" : " ft");
    case msNautical: {
      const double nm = Value / 10;
      if (Value >= 10) return DoubleToStr(nm) + " nm";
      const int32_t digits = std::max(Zoom >= 18 ? 2 : 1, decimalsOf(nm));
      return DoubleToStrDigit(nm, digits) + " nm";
    }
  }
  return {};
}

TScaleLength ComputeScaleLength(TMesureSystem System, double Meters, int32_t MaxWidth, int32_t Zoom) {
  TScaleLength s;
  if (!std::isfinite(Meters) || Meters <= 0) return s;
  switch (System) {
    case msMetric:
      s.Unrounded = Meters;
      break;
    case msImperial:
      s.Unrounded = Meters * kFeetPerMeter;
      if (s.Unrounded > kFeetPerMile) {
        s.Unrounded /= kFeetPerMile;
        s.Miles = true;
      }
      break;
    case msNautical:
      s.Unrounded = Meters * kNauticalTenthsPerMeter;
      break;
  }
  s.Rounded = RoundScaleLength(s.Unrounded);
  s.Width = roundi(MaxWidth * s.Rounded / s.Unrounded);
  s.Legend = ScaleLegendOf(System, s.Rounded, s.Miles, Zoom);
  return s;
}

// ---- TLWNativeScaleMap --------------------------------------------------------------------------

TLWNativeScaleMap::TLWNativeScaleMap() : FObserver(std::make_unique<TOrvaneObserver>()) {
  FObserver->OnMapEndMove = [this](TObject*) { doCalcScale(); };
  FObserver->OnMapzoom = [this](TObject*) { doCalcScale(); };
  FObserver->OnMapHiResChange = [this](TObject*) { doCalcScale(); };
  FObserver->OnMapFree = [this](TObject*) {
    // The map still exists while it tells its observers: leave it now and forget it.
    if (FMap != nullptr) FMap->Detach(FObserver.get());
    FMap = nullptr;
  };
#if LW_VCL
  bindSurfacePaint();
#endif
}

TLWNativeScaleMap::~TLWNativeScaleMap() {
  if (FMap != nullptr) FMap->Detach(FObserver.get());
}

void TLWNativeScaleMap::setMap(TOrvaneControl* Value) {
  if (Value == FMap) return;
  if (FMap != nullptr) {
    FMap->Detach(FObserver.get());
    FMap->Invalidate();
  }
  FMap = Value;
  if (FMap == nullptr) return;
  FMap->Attach(FObserver.get());
  bindCompassEvents(FCompass);
  doCalcScale();
  Update();
}

double TLWNativeScaleMap::drawScale() const {
  const TLWWorldInfo* w = FMap != nullptr ? FMap->WorldInfo() : nullptr;
  return w != nullptr && w->FScale > 0 ? w->FScale : 1.0;
}

int32_t TLWNativeScaleMap::MaxWidth() const { return FMap != nullptr ? roundi(FMaxWidth * drawScale()) : FMaxWidth; }

void TLWNativeScaleMap::doCalcScale() {
  if (FMap == nullptr || FMap->WorldInfo() == nullptr) return;
  const TLWWorldInfo& world = *FMap->WorldInfo();
  const int32_t oldWidth = FWidths[FMeasureSystem];
  const std::string oldLegend = FLegends[FMeasureSystem];
  // Metres per drawn pixel at the centre's latitude (the world's resolution counts the tile size).
  const double metersPerPixel = world.Res() * std::cos(FMap->Center().Lat * kPi / 180.0);
  const int32_t maxWidth = MaxWidth();
  const double L = metersPerPixel * maxWidth;
  for (const TMesureSystem s : {msMetric, msImperial, msNautical}) {
    TScaleLength length = ComputeScaleLength(s, L, maxWidth, FMap->Zoom());
    if (length.Legend.empty()) return;  // no usable resolution: keep the previous scale
    FLengths[s] = length;
  }
  for (const TMesureSystem s : {msMetric, msImperial, msNautical}) {
    FWidths[s] = FLengths[s].Width;
    FLegends[s] = FLengths[s].Legend;
  }
  FScaleMeter = FLengths[msMetric].Rounded;
  if (OnChange && (FWidths[FMeasureSystem] != oldWidth || FLegends[FMeasureSystem] != oldLegend)) OnChange(this);
  FScaleLegend = FLegends[FMeasureSystem];
  FScaleWidth = FWidths[FMeasureSystem];
}

std::string TLWNativeScaleMap::MeterToLegend(int32_t MeterValue) const {
  const int32_t zoom = FMap != nullptr ? FMap->Zoom() : 0;
  switch (FMeasureSystem) {
    case msMetric:
      return ScaleLegendOf(msMetric, MeterValue, false, zoom);
    case msImperial: {
      const double feet = MeterValue * kFeetPerMeter;
      if (feet > kFeetPerMile) return ScaleLegendOf(msImperial, RoundTo(feet / kFeetPerMile, -2), true, zoom);
      return ScaleLegendOf(msImperial, Round(feet), false, zoom);
    }
    case msNautical:
      return ScaleLegendOf(msNautical, RoundTo(MeterValue * kNauticalTenthsPerMeter, -2), false, zoom);
  }
  return {};
}

// ---- Trackers ---------------------------------------------------------------------------------

int32_t TLWNativeScaleMap::AddTracker(TAlphaColor AColor, double AAngle, TObject* AItem) {
  auto t = std::make_unique<TCompassTracker>();
  t->Color = AColor;
  t->Angle = AAngle;
  t->Item = AItem;
  FColorAngles.push_back(std::move(t));
  Update();
  return TrackerCount() - 1;
}

void TLWNativeScaleMap::RemoveTracker(int32_t Index) {
  if (Index < 0 || Index >= TrackerCount()) return;
  FColorAngles.erase(FColorAngles.begin() + Index);
}

void TLWNativeScaleMap::RemoveTracker(const TObject* Item) { RemoveTracker(FindTracker(Item)); }

void TLWNativeScaleMap::RemoveTrackers(const TObject* Item) {
  std::erase_if(FColorAngles, [Item](const auto& t) { return t->Item == Item; });
}

int32_t TLWNativeScaleMap::FindTracker(const TObject* Item) const {
  for (int32_t i = 0; i < TrackerCount(); ++i)
    if (FColorAngles[i]->Item == Item) return i;
  return -1;
}

TCompassTracker* TLWNativeScaleMap::getTracker(int32_t Index) const {
  return Index >= 0 && Index < TrackerCount() ? FColorAngles[Index].get() : nullptr;
}

void TLWNativeScaleMap::ClearTrackers() {
  FColorAngles.clear();
  Update();
}

// ---- Settings ---------------------------------------------------------------------------------

void TLWNativeScaleMap::setVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  Update();
}

void TLWNativeScaleMap::setStyle(TScaleBarStyle Value) {
  FStyle = Value;
  Update();
}

void TLWNativeScaleMap::setAnchorPosition(TAnchorPosition Value) {
  FAnchorPosition = Value;
  Update();
}

void TLWNativeScaleMap::setColor(TAlphaColor Value) {
  FColor = Value;
  Update();
}

void TLWNativeScaleMap::setLightColor(TAlphaColor Value) {
  FLightColor = Value;
  Update();
}

void TLWNativeScaleMap::setShadow(bool Value) {
  FShadow = Value;
  Update();
}

void TLWNativeScaleMap::setBarSize(int32_t Value) {
  FBarSize = Value <= 0 ? 1 : Value;
  Update();
}

void TLWNativeScaleMap::setOpacity(uint8_t Value) {
  FOpacity = std::min<uint8_t>(Value, 100);
  FOpacityF = FOpacity / 100.0f;
  Update();
}

void TLWNativeScaleMap::setXMargin(int32_t Value) {
  FXMargin = Value;
  Update();
}

void TLWNativeScaleMap::setYMargin(int32_t Value) {
  FYMargin = Value;
  Update();
}

void TLWNativeScaleMap::setMaxWidth(int32_t Value) {
  if (Value == FMaxWidth) return;
  FMaxWidth = std::max(1, Value);
  doCalcScale();
  Update();
}

void TLWNativeScaleMap::setFontSize(int32_t Value) {
  FFontSize = Value < 7 ? 6 : Value;
  Update();
}

void TLWNativeScaleMap::setMeasureSystem(TMesureSystem Value) {
  FMeasureSystem = Value;
  doCalcScale();
  FScaleLegend = FLegends[FMeasureSystem];
  FScaleWidth = FWidths[FMeasureSystem];
  Update();
}

void TLWNativeScaleMap::setDivision(uint8_t Value) {
  FDivision = std::min<uint8_t>(Value, 2);
  Update();
}

void TLWNativeScaleMap::bindCompassEvents(bool On) {
  if (On) {
    FObserver->OnMapShapeFree = [this](TObject* Shape) { RemoveTrackers(Shape); };
    FObserver->OnMapShapeMove = [this](TObject* Shape) {
      if (FMap != nullptr && FindTracker(Shape) >= 0) FMap->Delayed_Repaint(kTrackerRepaintMs);
    };
  } else {
    FObserver->OnMapShapeFree = nullptr;
    FObserver->OnMapShapeMove = nullptr;
  }
}

void TLWNativeScaleMap::setCompass(bool Value) {
  FCompass = Value;
  if (FMap == nullptr) return;
  bindCompassEvents(Value);
  if (Value) {
    if (FMap->Graticule() != nullptr && FMap->Graticule()->Visible()) FMap->Graticule()->setVisible(false);
  } else {
    FColorAngles.clear();
  }
}

void TLWNativeScaleMap::setRadiusScale(bool Value) {
  FRadiusScale = Value;
  if (FMap != nullptr && Value && FMap->Graticule() != nullptr && FMap->Graticule()->Visible())
    FMap->Graticule()->setVisible(false);
}

// ---- Painting ---------------------------------------------------------------------------------

void TLWNativeScaleMap::drawLine(TCanvas& C, int32_t X0, int32_t Y0) {
  const int32_t b = std::min(FBarSize, 4), a = 5 * b - 5;
  C.Stroke.Thickness = static_cast<float>(b);
  C.FillText(TRectF{static_cast<float>(X0), static_cast<float>(Y0 + YT - a), static_cast<float>(X0 + FScaleWidth),
                    static_cast<float>(Y0 + YT + HT - a)},
             FScaleLegend, false, FOpacityF, false, TTextAlign::Center, TTextAlign::Center);
  FPath.Clear();
  const auto fx = [](int32_t v) { return static_cast<float>(v); };
  // The line and the ticks on whole device pixels.
  const auto thickness = static_cast<float>(b);
  const auto column = [&](int32_t x) { return PixelAligned(C, fx(x), thickness, true); };
  const float y = PixelAligned(C, fx(Y0), thickness, false);
  FPath.MoveTo(TPointF{fx(X0), y});
  FPath.LineTo(TPointF{fx(X0 + FScaleWidth), y});
  for (const int32_t x : {X0, X0 + FScaleWidth}) {
    FPath.MoveTo(TPointF{column(x), fx(Y0 - a * DeltaBar)});
    FPath.LineTo(TPointF{column(x), fx(Y0 + a * DeltaBar)});
  }
  C.DrawPath(FPath, FOpacityF);
  if (FDivision == 0) return;
  const int32_t q = FScaleWidth / (2 * FDivision);
  FPath.Clear();
  for (int32_t k = 1; k <= (FDivision == 2 ? 3 : 1); ++k) {
    FPath.MoveTo(TPointF{column(X0 + k * q), fx(Y0)});
    FPath.LineTo(TPointF{column(X0 + k * q), fx(Y0 - a)});
  }
  C.DrawPath(FPath, FOpacityF);
}

void TLWNativeScaleMap::drawBar(TCanvas& C, int32_t X0, int32_t Y0) {
  const int32_t b = std::max(FBarSize, 4);
  C.FillText(TRectF{static_cast<float>(X0), static_cast<float>(Y0 + YT), static_cast<float>(X0 + FScaleWidth),
                    static_cast<float>(Y0 + YT + HT)},
             FScaleLegend, false, FOpacityF, false, TTextAlign::Center, TTextAlign::Center);
  const TRectF bar{static_cast<float>(X0), static_cast<float>(Y0), static_cast<float>(X0 + FScaleWidth),
                   static_cast<float>(Y0 + b)};
  // The outline of one pixel on whole device pixels, around the filled pixels.
  const TRectF frame = PixelAligned(C, bar, 1);
  C.Stroke.Join = TStrokeJoin::Miter;
  C.FillRect(bar, FOpacityF);
  C.DrawRect(frame, FOpacityF);
  if (FDivision == 0) return;
  const int32_t q = FScaleWidth / (2 * FDivision);
  const TAlphaColor fill = C.Fill.Color;
  C.Fill.Color = FLightColor;
  C.FillRect(TRectF{bar.Left, bar.Top, static_cast<float>(X0 + q), bar.Bottom}, FOpacityF);
  if (FDivision == 2)
    C.FillRect(TRectF{static_cast<float>(X0 + 2 * q), bar.Top, static_cast<float>(X0 + 3 * q), bar.Bottom}, FOpacityF);
  C.Fill.Color = fill;
  C.DrawRect(frame, FOpacityF);
}

void TLWNativeScaleMap::drawStyle(TCanvas& C, int32_t X0, int32_t Y0, TAlphaColor Color, bool Shadow) {
  if (!FVisible) return;
  C.Fill.Color = Color;
  C.Stroke.Color = Color;
  if (FStyle == sbsLine) {
    drawLine(C, X0, Y0);
    if (Shadow) return;
    const int32_t a = 5 * std::min(FBarSize, 4) - 5;
    FTop = Y0 + YT - a;
    FHeight = a + FYMargin - YT;
  } else {
    drawBar(C, X0, Y0);
    if (Shadow) return;
    FTop = Y0 + YT;
    FHeight = 5 * (std::max(FBarSize, 4) - 1) + FYMargin;
  }
  FLeft = X0;
  FWidth = FScaleWidth;
}

bool TLWNativeScaleMap::paintPicture(TSpanPicture& Picture, TCanvas& C, const std::string& Key, const TRectF& Bounds,
                                     const TSpanPicture::TDraw& Draw) {
  if (FCachePictures) return Picture.Paint(C, Key, Bounds, Draw);
  Draw(C);
  return true;
}

void TLWNativeScaleMap::setCachePictures(bool Value) { FCachePictures = Value; }

void TLWNativeScaleMap::DrawToCanvas(TCanvas& ACanvas) {
  // The map's true size is already in drawing pixels.
  const TLWWorldInfo* world = FMap != nullptr ? FMap->WorldInfo() : nullptr;
  const int32_t W = world != nullptr ? world->FTrueWidth : ACanvas.Width();
  const int32_t H = world != nullptr ? world->FTrueHeight : ACanvas.Height();
  std::string key;
  for (const auto v : {static_cast<int32_t>(FVisible), static_cast<int32_t>(FStyle), static_cast<int32_t>(FAnchorPosition),
                       static_cast<int32_t>(FShadow), FBarSize, static_cast<int32_t>(FOpacity), FXMargin, FYMargin, FFontSize,
                       static_cast<int32_t>(FDivision), FScaleWidth, roundi(drawScale()), W, H})
    TSpanPicture::AddKey(key, v);
  TSpanPicture::AddKey(key, FColor);
  TSpanPicture::AddKey(key, FLightColor);
  TSpanPicture::AddKey(key, FScaleLegend);
  // The band of rows the bar and its legend can reach around the edge (or the middle) it is
  // placed from, with room for a legend line twice the font size.
  const int32_t delta = std::max(1, roundi(drawScale()));
  const auto reach = static_cast<float>(std::abs(FYMargin) + 2 * (2 * FFontSize * delta + 4) + 20 * delta + 10);
  const float edge = FAnchorPosition == apTopLeft || FAnchorPosition == apTopRight ? 0.0f
                     : FAnchorPosition == apCenter                                 ? H / 2.0f
                                                                                   : static_cast<float>(H);
  const TRectF band{-reach, edge - reach, W + reach, edge + reach};
  if (paintPicture(FBarPicture, ACanvas, key, band, [&](TCanvas& C) { drawScaleBar(C, W, H); })) {
    FBarExtent[0] = FTop, FBarExtent[1] = FLeft, FBarExtent[2] = FWidth, FBarExtent[3] = FHeight;
  } else {
    FTop = FBarExtent[0], FLeft = FBarExtent[1], FWidth = FBarExtent[2], FHeight = FBarExtent[3];
  }
}

TPoint TLWNativeScaleMap::placeBar(TCanvas& C, int32_t W, int32_t H) {
  C.Font.Style = TFontStyles{fsBold};
  DeltaBar = roundi(drawScale());
  if (DeltaBar == 0) DeltaBar = 1;
  C.Font.Size = static_cast<float>(FFontSize * DeltaBar);
  const TPointF text = C.TextSize(FScaleLegend);
  WT = (FScaleWidth - roundi(text.X)) / 2;
  HT = roundi(text.Y) + 4;
  YT = -HT;
  switch (FAnchorPosition) {
    case apTopLeft:
      XP = 0, YP = 0, XB = FXMargin, YB = FYMargin + HT;
      break;
    case apTopRight:
      XP = W - FScaleWidth, YP = 0, XB = -FXMargin, YB = FYMargin + HT;
      break;
    case apBottomLeft:
      XP = 0, YP = H, XB = FXMargin, YB = -(FYMargin + HT);
      break;
    case apBottomRight:
      XP = W - FScaleWidth, YP = H, XB = -FXMargin, YB = -(FYMargin + HT);
      break;
    case apCenter:
      // Centred on the map: the legend above the line, the pair centred vertically.
      XP = (W - FScaleWidth) / 2, YP = H / 2, XB = 0, YB = HT / 2;
      break;
  }
  return TPoint{XP + XB, YP + YB};
}

void TLWNativeScaleMap::drawScaleBar(TCanvas& C, int32_t W, int32_t H) {
  const TCanvasSaveState saved = C.SaveState();
  C.Stroke.Thickness = 1;
  C.Stroke.Dash = TStrokeDash::Solid;
  C.Stroke.Kind = TBrushKind::Solid;
  C.Fill.Kind = TBrushKind::Solid;
  const TPoint origin = placeBar(C, W, H);
  const int32_t x0 = origin.X, y0 = origin.Y;
  if (FShadow) drawStyle(C, x0 + 1, y0 + 1, FLightColor, true);
  drawStyle(C, x0, y0, FColor, false);
  C.RestoreState(saved);
}

TRect TLWNativeScaleMap::Footprint(TCanvas& Measure, int32_t W, int32_t H) {
  if (!FVisible) return TRect{};
  // Measured again only when something it depends on changed (laying the legend out costs more
  // than the rest of a kept grid's paint).
  std::string key;
  for (const auto v : {static_cast<int32_t>(FStyle), static_cast<int32_t>(FAnchorPosition), static_cast<int32_t>(FShadow),
                       FBarSize, FXMargin, FYMargin, FFontSize, FScaleWidth, roundi(drawScale()), W, H})
    TSpanPicture::AddKey(key, v);
  TSpanPicture::AddKey(key, FScaleLegend);
  TSpanPicture::AddKey(key, Measure.Scale());
  if (key == FFootprintKey) return FFootprint;
  const TCanvasSaveState saved = Measure.SaveState();
  // The font as the bar's paint finds it on a fresh canvas.
  Measure.Font = TFont{};
  const TPoint origin = placeBar(Measure, W, H);
  const int32_t textWidth = roundi(Measure.TextSize(FScaleLegend).X);
  Measure.RestoreState(saved);
  const int32_t x0 = origin.X, y0 = origin.Y;
  // The legend's line, centred over the bar (it may be wider than the bar).
  const int32_t textLeft = x0 + std::min(0, WT), textRight = textLeft + std::max(FScaleWidth, textWidth);
  int32_t top = 0, bottom = 0, stroke = 0;
  if (FStyle == sbsLine) {
    const int32_t b = std::min(FBarSize, 4), a = 5 * b - 5;
    top = std::min(y0 + YT - a, y0 - a * DeltaBar);
    bottom = y0 + std::max(a * DeltaBar, 0);
    stroke = b;
  } else {
    top = y0 + YT;
    bottom = y0 + std::max(FBarSize, 4);
    stroke = 1;
  }
  // Half the stroke around the lines, and the shadow one pixel to the right and below.
  const int32_t reach = (stroke + 1) / 2, shadow = FShadow ? 1 : 0;
  FFootprintKey = key;
  FFootprint = TRect{std::min(x0, textLeft) - reach, top - reach, std::max(x0 + FScaleWidth, textRight) + reach + shadow,
                     bottom + reach + shadow};
  return FFootprint;
}

void TLWNativeScaleMap::DrawCompass(TCanvas& ACanvas, int32_t CenterX, int32_t CenterY, int32_t Radius,
                                    int32_t NorthAngle) {
  drawCompassRose(ACanvas, CenterX, CenterY, Radius, NorthAngle);
  drawTrackers(ACanvas, CenterX, CenterY, Radius, NorthAngle);
}

void TLWNativeScaleMap::drawCompassRose(TCanvas& C, int32_t CX, int32_t CY, int32_t Radius, int32_t North) {
  C.Stroke.Color = FColor;
  C.Stroke.Thickness = 1;
  // The 72 ticks as one path.
  TPathData ticks;
  for (int32_t k = 0; k < 360; k += 5) {
    const int32_t angle = mod360(k + North);
    const int32_t L = (k / 5) % 2 == 0 ? 5 : 10;
    TPointF from = polar(CX, CY, Radius - L, angle), to = polar(CX, CY, Radius, angle);
    // The ticks along an axis on whole device pixels.
    if (angle % 180 == 90) from.X = to.X = PixelAligned(C, static_cast<float>(CX), 1, true);
    if (angle % 180 == 0) from.Y = to.Y = PixelAligned(C, static_cast<float>(CY), 1, false);
    ticks.MoveTo(from);
    ticks.LineTo(to);
  }
  C.DrawPath(ticks, 1);
  static const std::pair<const char*, int32_t> kLetters[] = {{"N", 90},   {"NE", 45},  {"E", 0},   {"SE", 315},
                                                             {"S", 270},  {"SW", 225}, {"O", 180}, {"NW", 135}};
  for (const auto& [letter, at] : kLetters) {
    const TPointF p = polar(CX, CY, Radius - 30, mod360(at + North));
    shadowedText(C, p.X, p.Y, letter, FColor, FLightColor, 1, 1);
  }
}

void TLWNativeScaleMap::drawTrackers(TCanvas& C, int32_t CX, int32_t CY, int32_t Radius, int32_t North) {
  C.Stroke.Thickness = 1;
  const TLatLng centre = FMap != nullptr ? FMap->Center() : TLatLng{};
  for (const auto& t : FColorAngles) {
    if (auto* shape = dynamic_cast<TLWShape*>(t->Item)) {
      double km = 0;
      t->Angle = BearingDistance(centre.Lat, centre.Lng, shape->Latitude(), shape->Longitude(), km);
      t->Km = km;
    }
    const double a = 90 + North - t->Angle;
    const TPolygon arrow{polar(CX, CY, Radius + 10, a), polar(CX, CY, Radius, a + 2), polar(CX, CY, Radius, a - 2)};
    C.Fill.Color = t->Color;
    C.FillPolygon(arrow, 1);
    C.Stroke.Color = GetShadowColorBy(t->Color, 32);
    C.DrawPolygon(arrow, 1);
  }
}

void TLWNativeScaleMap::DrawRadiusToCanvas(TCanvas& ACanvas) {
  TCanvas& C = ACanvas;
  const TLWWorldInfo* world = FMap != nullptr ? FMap->WorldInfo() : nullptr;
  const double w = world != nullptr ? world->FTrueWidth : C.Width();
  const double h = world != nullptr ? world->FTrueHeight : C.Height();
  const int32_t CX = roundi(w / 2), CY = roundi(h / 2);
  const int32_t north = FMap != nullptr ? -roundi(FMap->RotationAngle()) : 0;
  const int32_t zoom = FMap != nullptr ? FMap->Zoom() : 0;
  const TScaleLength& s = FLengths[FMeasureSystem];
  const double step = s.Unrounded > 0 ? MaxWidth() * s.Rounded / s.Unrounded : 0;
  const int32_t compassRadius = this->compassRadius(CX, CY, zoom);
  std::string key;
  for (const auto v : {static_cast<int32_t>(FRadiusScale), static_cast<int32_t>(FCompass), CX, CY, north, zoom,
                       compassRadius, FFontSize, roundi(drawScale()), static_cast<int32_t>(FMeasureSystem),
                       static_cast<int32_t>(s.Miles)})
    TSpanPicture::AddKey(key, v);
  for (const double v : {w, h, step, s.Rounded}) TSpanPicture::AddKey(key, v);
  TSpanPicture::AddKey(key, FColor);
  TSpanPicture::AddKey(key, FLightColor);
  // The square the rings (all within the half height) or the rose reach, with room for labels.
  const float reach = static_cast<float>((FRadiusScale ? CY : std::max(compassRadius, 8)) +
                                         2 * FFontSize * std::max(1, roundi(drawScale())) + 8);
  const TRectF square{CX - reach, CY - reach, CX + reach, CY + reach};
  paintPicture(FRadiusPicture, C, key, square,
               [&](TCanvas& P) { drawRadiusPicture(P, CX, CY, north, compassRadius); });
  if (compassRadius > 0 && !FColorAngles.empty()) {
    const TCanvasSaveState saved = C.SaveState();
    C.Stroke.Kind = TBrushKind::Solid;
    C.Stroke.Dash = TStrokeDash::Solid;
    C.Fill.Kind = TBrushKind::Solid;
    drawTrackers(C, CX, CY, compassRadius, north);
    C.RestoreState(saved);
  }
}

void TLWNativeScaleMap::drawCentreCross(TCanvas& C, int32_t CX, int32_t CY, int32_t Inner, int32_t Outer) const {
  C.Stroke.Kind = TBrushKind::Solid;
  C.Stroke.Dash = TStrokeDash::Solid;
  C.Stroke.Color = FColor;
  C.Stroke.Thickness = 2;
  const auto fx = [](int32_t v) { return static_cast<float>(v); };
  const float cx = PixelAligned(C, fx(CX), 2, true), cy = PixelAligned(C, fx(CY), 2, false);
  C.DrawLine(TPointF{cx, fx(CY - Inner)}, TPointF{cx, fx(CY - Outer)}, 1);
  C.DrawLine(TPointF{cx, fx(CY + Inner)}, TPointF{cx, fx(CY + Outer)}, 1);
  C.DrawLine(TPointF{fx(CX - Inner), cy}, TPointF{fx(CX - Outer), cy}, 1);
  C.DrawLine(TPointF{fx(CX + Inner), cy}, TPointF{fx(CX + Outer), cy}, 1);
}

void TLWNativeScaleMap::drawRadiusPicture(TCanvas& C, int32_t CX, int32_t CY, int32_t North, int32_t CompassRadius) {
  const TCanvasSaveState saved = C.SaveState();
  C.Fill.Kind = TBrushKind::Solid;
  drawCentreCross(C, CX, CY, 4, 8);
  C.Stroke.Thickness = 1;
  const auto fx = [](int32_t v) { return static_cast<float>(v); };
  C.Font.Style = TFontStyles{fsBold};
  C.Font.Size = static_cast<float>(FFontSize * std::max(1, roundi(drawScale())));
  const int32_t zoom = FMap != nullptr ? FMap->Zoom() : 0;
  if (FRadiusScale) {
    // The rings are one scale length of the current system apart, labelled in that system.
    const TScaleLength& s = FLengths[FMeasureSystem];
    const double step = s.Unrounded > 0 ? MaxWidth() * s.Rounded / s.Unrounded : 0;
    if (step >= 1) {
      // The rings, then their labels above them (the second ring holds the compass when it is
      // on and the zoom is 8 or more).
      std::vector<int32_t> radii;
      C.Stroke.Color = FColor;
      for (int32_t i = 1; i * step < CY; ++i) {
        radii.push_back(roundi(i * step));
        const int32_t R = radii.back();
        C.DrawEllipse(TRectF{fx(CX - R), fx(CY - R), fx(CX + R), fx(CY + R)}, 1);
      }
      for (size_t k = 0; k < radii.size(); ++k) {
        const int32_t i = static_cast<int32_t>(k) + 1, R = radii[k];
        if (i == 2 && CompassRadius > 0) {
          drawCompassRose(C, CX, CY, R, North);
          continue;
        }
        const std::string label = ScaleLegendOf(FMeasureSystem, RoundTo(i * s.Rounded, -6), s.Miles, zoom);
        shadowedText(C, fx(CX), fx(CY - R), label, FColor, FLightColor, 2, 1);
        shadowedText(C, fx(CX), fx(CY + R), label, FColor, FLightColor, 2, 1);
      }
    }
  } else if (CompassRadius > 0) {
    const int32_t R = CompassRadius;
    C.Stroke.Color = FColor;
    C.DrawEllipse(TRectF{fx(CX - R), fx(CY - R), fx(CX + R), fx(CY + R)}, 1);
    drawCompassRose(C, CX, CY, R, North);
  }
  C.RestoreState(saved);
}

// ---- TLWScaleBar ------------------------------------------------------------------------------

TLWScaleBar::TLWScaleBar(TOrvaneControl* AMap) : FMap(AMap), FScaleMap(std::make_unique<TLWNativeScaleMap>()) {}

TLWScaleBar::~TLWScaleBar() {
  // Hidden without a repaint: the map may be going too.
  FScaleMap->setVisible(false);
  FScaleMap->setMap(nullptr);
}

void TLWScaleBar::PaintOverlay(TCanvas& Canvas) {
  TLWNativeScaleMap& d = *FScaleMap;
  if (d.Map() == nullptr) return;
  if (d.Visible()) d.DrawToCanvas(Canvas);
  if (d.RadiusScale() || d.Compass()) d.DrawRadiusToCanvas(Canvas);
}

void TLWScaleBar::repaint() {
  if (FScaleMap->Map() != nullptr) FScaleMap->Map()->Invalidate();
}

void TLWScaleBar::setVisible(bool Value) {
  if (Value) {
    FScaleMap->setMap(FMap);
    FScaleMap->setVisible(true);
  } else {
    FScaleMap->setVisible(false);
    FScaleMap->setMap(nullptr);
  }
  realign();
}

void TLWScaleBar::realign() {
  // The docked components keep out of the bar's corner: they are placed again.
  if (FMap != nullptr) {
    FMap->UpdateComponents();
    FMap->Invalidate();
  }
}

void TLWScaleBar::setAnchorPosition(TAnchorPosition Value) {
  FScaleMap->setAnchorPosition(Value);
  realign();
}

void TLWScaleBar::setColor(TAlphaColor Value) {
  FScaleMap->setColor(Value);
  repaint();
}

void TLWScaleBar::setSecondaryColor(TAlphaColor Value) {
  FScaleMap->setLightColor(Value);
  repaint();
}

void TLWScaleBar::setDivision(TLWScaleBarDivision Value) { FScaleMap->setDivision(Value); }

void TLWScaleBar::setFontSize(int32_t Value) { FScaleMap->setFontSize(Value); }

void TLWScaleBar::setMaxWidth(int32_t Value) {
  FScaleMap->setMaxWidth(Value);
  repaint();
}

void TLWScaleBar::setStyle(TScaleBarStyle Value) {
  FScaleMap->setStyle(Value);
  repaint();
}

void TLWScaleBar::setThickness(int32_t Value) {
  FScaleMap->setBarSize(Value);
  repaint();
}

void TLWScaleBar::setShadow(bool Value) {
  FScaleMap->setShadow(Value);
  repaint();
}

void TLWScaleBar::setOpacity(uint8_t Value) {
  FScaleMap->setOpacity(Value);
  repaint();
}

void TLWScaleBar::setXMargin(int32_t Value) {
  FScaleMap->setXMargin(Value);
  realign();
}

void TLWScaleBar::setYMargin(int32_t Value) {
  FScaleMap->setYMargin(Value);
  realign();
}

void TLWScaleBar::setMeasureSystem(TMesureSystem Value) { FScaleMap->setMeasureSystem(Value); }

void TLWScaleBar::setRadiusScale(bool Value) {
  FScaleMap->setRadiusScale(Value);
  if (FMap != nullptr) FMap->Invalidate();
}

void TLWScaleBar::setCompass(bool Value) {
  FScaleMap->setCompass(Value);
  if (FMap != nullptr) FMap->Invalidate();
}

int32_t TLWScaleBar::ScaleMeter() const { return static_cast<int32_t>(Round(FScaleMap->ScaleMeter())); }

int32_t TLWScaleBar::AddTracker(TAlphaColor AColor, double AAngle) {
  const int32_t i = FScaleMap->AddTracker(AColor, AAngle, nullptr);
  repaint();
  return i;
}

int32_t TLWScaleBar::AddTracker(TAlphaColor AColor, TObject* AItem) {
  const int32_t i = FScaleMap->AddTracker(AColor, 0, AItem);
  repaint();
  return i;
}

int32_t TLWNativeScaleMap::compassRadius(int32_t CX, int32_t CY, int32_t Zoom) const {
  const TScaleLength& s = FLengths[FMeasureSystem];
  const double step = s.Unrounded > 0 ? MaxWidth() * s.Rounded / s.Unrounded : 0;
  if (FRadiusScale) return FCompass && Zoom >= 8 && step >= 1 && 2 * step < CY ? roundi(2 * step) : 0;
  return FCompass && std::min(CX, CY) - 20 > 70 ? std::min(CX, CY) - 20 : 0;
}

}  // namespace orvane
