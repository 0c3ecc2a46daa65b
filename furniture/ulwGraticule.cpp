#include "furniture/ulwGraticule.h"

#include <cmath>

#include "control/ulwMapComponents.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwGeoHash.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_projections.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "core/ulwOpenLocationCode.h"
#include "furniture/ulwNativeScaleMap.h"
#include "furniture/ulwNativeScaleMap_pixels.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics.h"
#include "services/ulwgeoLocalise.h"

namespace orvane {

namespace {
constexpr int32_t kMaxLines = 4096;
// WGS 84 in the library's table of reference ellipsoids.
constexpr int32_t kWGS84 = 22;
// An elevation answer is asked again after this long.
constexpr int64_t kAltitudeMemoMs = 1000;

// The value wrapped into -180..180, 180 kept as it is.
int32_t wrapLongitude(int32_t Value) {
  int32_t v = Value % 360;
  if (v > 180) v -= 360;
  if (v < -180) v += 360;
  return v;
}

std::string degrees(int32_t Value) { return std::to_string(Value) + "\xC2\xB0"; }

std::string hemisphereLabel(int32_t Value, const char* Positive, const char* Negative) {
  if (Value == 0) return degrees(0);
  return degrees(std::abs(Value)) + (Value > 0 ? Positive : Negative);
}

// Degrees, minutes and seconds of |Value|, followed by the hemisphere letter (none at 0).
std::string dmsText(double Value, const char* Positive, const char* Negative) {
  double d = 0, m = 0, s = 0;
  DecimalToDMS(std::fabs(Value), d, m, s);
  std::string text = DoubleToStr(d) + "\xC2\xB0 " + DoubleToStr(m) + "' " + DoubleToStr(s) + "''";
  if (Value > 0) text += std::string(" ") + Positive;
  if (Value < 0) text += std::string(" ") + Negative;
  return text;
}

int32_t half(int32_t Value) { return Value / 2; }

TPoint screenPoint(TOrvaneControl& Map, double Lat, double Lng) {
  int64_t x = 0, y = 0;
  Map.FromLatLngToXY(Lat, Lng, x, y);
  return TPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
}
}  // namespace

TGraticuleInterval DefaultGraticuleInterval() {
  TGraticuleInterval t{};
  for (int32_t z = 0; z < 22; ++z) t[z] = z <= 2 ? 40 : z == 3 ? 20 : z == 4 ? 10 : z <= 7 ? 5 : 1;
  return t;
}

std::vector<int32_t> GraticuleLineValues(double From, double To, int32_t Interval) {
  std::vector<int32_t> values;
  if (Interval < 1 || !std::isfinite(From) || !std::isfinite(To) || To < From) return values;
  const double first = std::ceil(From / Interval), last = std::floor(To / Interval);
  if (last - first + 1 > kMaxLines || std::fabs(first) * Interval > 1e6 || std::fabs(last) * Interval > 1e6)
    return values;
  for (auto k = static_cast<int64_t>(first); k <= static_cast<int64_t>(last); ++k)
    values.push_back(static_cast<int32_t>(k * Interval));
  return values;
}

std::string GraticuleLongitudeLabel(int32_t Value, bool Decimal) {
  const int32_t v = wrapLongitude(Value);
  return Decimal ? degrees(v) : hemisphereLabel(v, "E", "W");
}

std::string GraticuleLatitudeLabel(int32_t Value, bool Decimal) {
  return Decimal ? degrees(Value) : hemisphereLabel(Value, "N", "S");
}

std::vector<std::string> GraticulePositionText(TLWGraticuleUnit Unit, double Lat, double Lng, TAlphaColor LabelColor,
                                               float FontSize, double Altitude) {
  switch (Unit) {
    case guDegrees:
      return {dmsText(Lat, "N", "S"), dmsText(Lng, "E", "W")};
    case guDecimalDegrees:
      return {DoubleToStr(Lat), DoubleToStr(Lng)};
    case guQTHLocator: {
      const std::string l = LatLngToLocator(Lat, Lng);
      const std::string main = l.substr(0, std::min<size_t>(6, l.size()));
      const std::string rest = l.size() > 6 ? l.substr(6, 4) : std::string();
      const std::string color = ColorToHTML(LabelColor).substr(1);
      const std::string light = ColorToHTML(GetHighlightColorBy(LabelColor, 32)).substr(1);
      const auto size = static_cast<int32_t>(Round(FontSize));
      return {"<b><font size=" + std::to_string(size) + " color=" + color + ">" + main + "</font></b><vtab=2><font color=" +
              light + " size=" + DoubleToStr(FontSize - 2) + ">" + rest + "</font>"};
    }
    case guUTM: {
      double northing = 0, easting = 0;
      std::string zone;
      LLtoUTM(kWGS84, Lat, Lng, northing, easting, zone);
      return {zone + " " + DoubleToStr(easting) + " " + DoubleToStr(northing)};
    }
    case guOLC:
      return {TlwOpenLocationCode().Encode(Lat, Lng, 10)};
    case guGeoHash:
      return {encodeGeoHash(Lat, Lng, 12)};
    case guAltitude:
      return {DoubleToStr(Altitude) + " m"};
  }
  return {};
}

// ---- TLWGraticule -------------------------------------------------------------------------------

TLWGraticule::TLWGraticule(TOrvaneControl* Map) : FMap(Map) {}

TLWGraticule::~TLWGraticule() = default;

void TLWGraticule::Assign(const TLWGraticule* Source) {
  if (Source == nullptr || Source == this) return;
  FVisible = Source->FVisible;
  FPenStyle = Source->FPenStyle;
  FLabelUnit = Source->FLabelUnit;
  FLineSize = Source->FLineSize;
  FLineColor = Source->FLineColor;
  FLabelColor = Source->FLabelColor;
  FLabelPositions = Source->FLabelPositions;
  FZoomInterval = Source->FZoomInterval;
  fopacity = Source->fopacity;
  FShowMousePosition = Source->FShowMousePosition;
  FLabelFont = Source->FLabelFont;
  Update();
}

void TLWGraticule::Update() {
  if (FVisible && FMap != nullptr) FMap->Invalidate();
}

void TLWGraticule::setVisible(bool Value) {
  FVisible = Value;
  if (FMap == nullptr) return;
  if (Value && FMap->ScaleBar() != nullptr) {
    FMap->ScaleBar()->setCompass(false);
    FMap->ScaleBar()->setRadiusScale(false);
  }
  FMap->Invalidate();
}

void TLWGraticule::setShowMousePosition(bool Value) {
  FShowMousePosition = Value;
  Update();
}

void TLWGraticule::setLineStyle(TPenStyle Value) {
  FPenStyle = Value;
  Update();
}

void TLWGraticule::setLineColor(TAlphaColor Value) {
  FLineColor = Value;
  Update();
}

void TLWGraticule::setLineSize(int32_t Value) {
  FLineSize = Value;
  Update();
}

void TLWGraticule::setLabelUnit(TLWGraticuleUnit Value) {
  FLabelUnit = Value;
  Update();
}

void TLWGraticule::setLabelColor(TAlphaColor Value) {
  FLabelColor = Value;
  Update();
}

void TLWGraticule::setLabelFont(const TFont* Value) {
  if (Value == nullptr) return;
  FLabelFont = *Value;
  Update();
}

void TLWGraticule::setLabelPositions(TGraticuleLabelPositions Value) {
  FLabelPositions = Value;
  Update();
}

void TLWGraticule::setLabelX(int32_t Value) {
  FX = Value;
  Update();
}

void TLWGraticule::setLabelY(int32_t Value) {
  FY = Value;
  Update();
}

void TLWGraticule::setOpacity(uint8_t Value) {
  fopacity = std::min<uint8_t>(Value, 100);
  Update();
}

int32_t TLWGraticule::IntervalAt(int32_t Zoom) const { return FZoomInterval[std::clamp(Zoom, 0, 21)]; }

double TLWGraticule::mouseAltitude(double Lat, double Lng) {
  const int64_t now = NowMs();
  if (FAltitudeTime >= 0 && now - FAltitudeTime <= kAltitudeMemoMs) return FLastAltitude;
  auto* front = dynamic_cast<TLWGeoLocalise*>(FMap != nullptr ? FMap->GeoLocalise() : nullptr);
  FLastAltitude = front != nullptr ? front->Altitude(Lat, Lng) : TLWGeoLocalise::NoAltitude;
  FAltitudeTime = now;
  return FLastAltitude;
}

void TLWGraticule::drawMousePosition(TLWCanvas& Canvas) {
  const TLWWorldInfo& world = *FMap->WorldInfo();
  const int32_t X = world.FMouseX, Y = world.FMouseY;
  const double lat = world.FMouseLat, lng = world.FMouseLng;
  TPolygon cross{TPointF{static_cast<float>(X), static_cast<float>(Y - 10)},
                 TPointF{static_cast<float>(X), static_cast<float>(Y + 10)},
                 TPointF{static_cast<float>(X - 10), static_cast<float>(Y)},
                 TPointF{static_cast<float>(X + 10), static_cast<float>(Y)}};
  Canvas.Polylines(cross, {}, psSolid);
  const double altitude = FLabelUnit == guAltitude ? mouseAltitude(lat, lng) : 0;
  const std::vector<std::string> lines =
      GraticulePositionText(FLabelUnit, lat, lng, FLabelColor, FLabelFont.Size, altitude);
  const int32_t cx = X + FX, by = Y + FY;
  if (FLabelUnit == guQTHLocator) {
    const TRect r = Canvas.HTMLRect(lines[0]);
    const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
    Canvas.TextHTML(lines[0], cx - half(w), by - half(h));
    return;
  }
  if (lines.size() == 2) {
    // Degrees: latitude on the upper line; decimal degrees: latitude on the lower line.
    const bool latitudeFirst = FLabelUnit == guDegrees;
    const std::string& upper = latitudeFirst ? lines[0] : lines[1];
    const std::string& lower = latitudeFirst ? lines[1] : lines[0];
    const TSize su = Canvas.TextExtent(upper), sl = Canvas.TextExtent(lower);
    Canvas.TextOut(cx - half(su.cx), by - 2 * su.cy, upper);
    Canvas.TextOut(cx - half(sl.cx), by - sl.cy, lower);
    return;
  }
  const TSize s = Canvas.TextExtent(lines[0]);
  Canvas.TextOut(cx - half(s.cx), by - s.cy, lines[0]);
}

void TLWGraticule::applyStyle(TLWCanvas& Canvas) const {
  Canvas.setOpacity(fopacity);
  Canvas.setFillOpacity(fopacity);
  Canvas.PenWidth(FLineSize);
  Canvas.Font() = FLabelFont;
  Canvas.setFontColor(FLabelColor);
  Canvas.Pen().Color = FLineColor;
}

std::vector<TRect> TLWGraticule::coveredRects(TCanvas& Measure) const {
  std::vector<TRect> rects;
  if (FMap == nullptr || FMap->WorldInfo() == nullptr) return rects;
  const TLWWorldInfo& world = *FMap->WorldInfo();
  // Everything below is placed from the visible corner of the surface, in its pixels.
  const int32_t left = 2 * world.FDeltaWidth, top = 2 * world.FDeltaHeight;
  const double scale = world.FScale > 0 ? world.FScale : 1.0;
  const auto add = [&](const TRectF& R, double Factor) {
    // Two pixels of room around it.
    rects.push_back(TRect{left + static_cast<int32_t>(std::floor(R.Left * Factor)) - 2,
                          top + static_cast<int32_t>(std::floor(R.Top * Factor)) - 2,
                          left + static_cast<int32_t>(std::ceil(R.Right * Factor)) + 2,
                          top + static_cast<int32_t>(std::ceil(R.Bottom * Factor)) + 2});
  };
  if (const TLWScaleBar* bar = FMap->ScaleBar(); bar != nullptr && bar->Drawer()->Map() == FMap) {
    const TRect r = bar->Drawer()->Footprint(Measure, world.FTrueWidth, world.FTrueHeight);
    if (r.Right > r.Left && r.Bottom > r.Top)
      add(TRectF{static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Right),
                 static_cast<float>(r.Bottom)},
          1);
  }
  // The attribution, painted after the grid: measured now (in the map's pixels).
  if (FMap->ShowCopyrightTile() && !FMap->AttributionText().empty()) add(FMap->MeasureAttribution(Measure), 1);
  // The docked controls stand in the layout's pixels, the legend images in the map's.
  if (const TLWMapComponents* components = FMap->Components(); components != nullptr)
    for (const TRectF& r : components->LWComponents()->Occupied()) add(r, scale);
#if !LW_VCL
  if (TLayoutMap* layout = FMap->OverlayScreen(); layout != nullptr)
    for (const TRectF& r : layout->ItemRects()) add(r, 1);
#endif
  return rects;
}

void TLWGraticule::Draw(TLWCanvas& Canvas) {
  if (FMap == nullptr || FMap->WorldInfo() == nullptr) return;
  TOrvaneControl& map = *FMap;
  const TLWWorldInfo& world = *map.WorldInfo();
  Canvas.SaveCanvas();
  applyStyle(Canvas);

  const int32_t I = IntervalAt(map.Zoom());
  const double west = world.FSouthWestLongitude, east = world.FNorthEastLongitude;
  const double south = std::max(world.FSouthWestLatitude, -90.0), north = std::min(world.FNorthEastLatitude, 90.0);
  const bool decimal = FLabelUnit == guDecimalDegrees;
  const int32_t dh = world.FDeltaHeight, dw = world.FDeltaWidth;

  if (FShowMousePosition && map.MouseOver()) drawMousePosition(Canvas);

  // The lines on the surface: meridians from south to north, then parallels from west to east.
  struct TGridLine {
    int32_t Value;
    TPoint P1, P2;
  };
  std::vector<TGridLine> meridians, parallels;
  for (const int32_t lng : GraticuleLineValues(west, east, I))
    meridians.push_back(TGridLine{lng, screenPoint(map, south, lng), screenPoint(map, north, lng)});
  for (const int32_t lat : GraticuleLineValues(south, north, I))
    parallels.push_back(TGridLine{lat, screenPoint(map, lat, west), screenPoint(map, lat, east)});

  // What stands over the map along its edges (the scale bar, the docked controls, the legend
  // images): no edge label is drawn under it.
  const std::vector<TRect> covered = coveredRects(*Canvas.Canvas());

  // The grid is kept as a picture while the view and the look stay the same.
  std::string key;
  TSpanPicture::AddKey(key, covered.size());
  for (const TRect& r : covered) TSpanPicture::AddKey(key, r);
  for (const auto* lines : {&meridians, &parallels}) {
    TSpanPicture::AddKey(key, lines->size());
    for (const TGridLine& l : *lines)
      for (const int32_t v : {l.Value, l.P1.X, l.P1.Y, l.P2.X, l.P2.Y}) TSpanPicture::AddKey(key, v);
  }
  for (const int32_t v : {static_cast<int32_t>(decimal), dw, dh, world.FTrueWidth, world.FTrueHeight, FLineSize,
                          static_cast<int32_t>(fopacity), static_cast<int32_t>(FPenStyle)})
    TSpanPicture::AddKey(key, v);
  for (const TAlphaColor c : {FLineColor, FLabelColor}) TSpanPicture::AddKey(key, c);
  TSpanPicture::AddKey(key, FLabelPositions);
  TSpanPicture::AddKey(key, FLabelFont.Family);
  TSpanPicture::AddKey(key, FLabelFont.Size);
  TSpanPicture::AddKey(key, FLabelFont.Style);
  TSpanPicture::AddKey(key, Canvas.Scale());

  const auto draw = [&](TCanvas& C) {
    TCanvas* former = Canvas.Canvas();
    if (&C != former) {
      Canvas.setCanvas(&C);
      applyStyle(Canvas);
    }
    // Lines on whole device pixels: a line of one pixel is one pixel of its colour.
    const auto thickness = static_cast<float>(std::max(1, FLineSize));
    TPathData path;
    const auto strokeLine = [&](const TPointF& From, const TPointF& To) {
      path.Clear();
      path.MoveTo(From);
      path.LineTo(To);
      Canvas.PathPolyline(path, {}, FPenStyle);
    };
    // Labels of lines near an edge are moved inside the visible part of the surface.
    const int32_t left = 2 * dw, right = 2 * dw + world.FTrueWidth, top = 2 * dh, bottom = 2 * dh + world.FTrueHeight;
    const auto insideX = [&](int32_t X, int32_t W) { return std::max(left, std::min(X, right - W)); };
    const auto insideY = [&](int32_t Y, int32_t H) { return std::max(top, std::min(Y, bottom - H)); };
    const auto label = [&](int32_t X, int32_t Y, const TSize& S, const std::string& Text) {
      const TRect box{X, Y, X + S.cx, Y + S.cy};
      for (const TRect& r : covered)
        if (box.Left < r.Right && r.Left < box.Right && box.Top < r.Bottom && r.Top < box.Bottom) return;
      Canvas.TextOut(X, Y, Text);
    };
    for (const TGridLine& l : meridians) {
      const TPoint p1 = l.P1, p2 = l.P2;
      const std::string text = GraticuleLongitudeLabel(l.Value, decimal);
      const TSize s = Canvas.TextExtent(text);
      const float x = PixelAligned(C, static_cast<float>(p1.X), thickness, true);
      strokeLine(TPointF{x, static_cast<float>(p1.Y - s.cy - dh - 2)}, TPointF{x, static_cast<float>(p2.Y + s.cy + dh + 2)});
      if (FLabelPositions.contains(gpTop)) label(insideX(p2.X - half(s.cx), s.cx), p2.Y + dh, s, text);
      if (FLabelPositions.contains(gpBottom)) label(insideX(p1.X - half(s.cx), s.cx), p1.Y - s.cy - dh, s, text);
    }
    for (const TGridLine& l : parallels) {
      const TPoint p1 = l.P1, p2 = l.P2;
      const std::string text = GraticuleLatitudeLabel(l.Value, decimal);
      const TSize s = Canvas.TextExtent(text);
      const float y = PixelAligned(C, static_cast<float>(p1.Y), thickness, false);
      strokeLine(TPointF{static_cast<float>(p1.X + s.cx + dw + 8), y}, TPointF{static_cast<float>(p2.X - s.cx - dw - 8), y});
      if (FLabelPositions.contains(gpRight)) label(p2.X - s.cx - dw - 4, insideY(p2.Y - half(s.cy), s.cy), s, text);
      if (FLabelPositions.contains(gpLeft)) label(p1.X + dw + 4, insideY(p1.Y - half(s.cy), s.cy), s, text);
    }
    if (&C != former) Canvas.setCanvas(former);
  };
  TCanvas& target = *Canvas.Canvas();
  if (FCachePictures)
    FPicture.Paint(target, key,
                   TRectF{0, 0, static_cast<float>(Canvas.Width()), static_cast<float>(Canvas.Height())}, draw);
  else
    draw(target);
  Canvas.RestoreCanvas();
}

}  // namespace orvane
