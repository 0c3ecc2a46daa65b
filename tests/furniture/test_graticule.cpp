// The latitude and longitude grid: which lines a view gets and how they read, the mouse position
// in its seven units (checked against GeographicLib's GeoConvert and Ham::Locator), the settings,
// and pictures of the grid on a real map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_projections.h"
#include "furniture/ulwGraticule.h"
#include "furniture/ulwNativeScaleMap.h"
#include "furniture_fixture.h"

namespace orvane::test {
namespace {

// ---- Lines and labels -----------------------------------------------------------------------

TEST(GraticuleLines, EveryMultipleOfTheSpacingInsideTheRangeAndNoOther) {
  struct Case {
    const char* what;
    double from, to;
    int32_t interval;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"whole world at 40 degrees: no 200, no line past either edge", -180, 180, 40,
       {-160, -120, -80, -40, 0, 40, 80, 120, 160}},
      {"west edge at -33.7 at 20 degrees: the first line is inside the view", -33.7, 10, 20, {-20, 0}},
      {"edges on lines are included", -180, 180, 90, {-180, -90, 0, 90, 180}},
      {"a view between two lines has none", 1.2, 1.8, 1, {}},
      {"a spacing of 0 draws nothing", -10, 10, 0, {}},
      {"a negative spacing draws nothing", -10, 10, -5, {}},
      {"an empty range", 10, -10, 5, {}},
      {"a range that is not a number", std::nan(""), 10, 5, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(GraticuleLineValues(c.from, c.to, c.interval), c.expected) << c.what;
  EXPECT_TRUE(GraticuleLineValues(-1e9, 1e9, 1).empty()) << "more lines than any view holds";
}

TEST(GraticuleLines, LabelsWrapIntoTheWorldAndCarryTheirHemisphere) {
  struct Case {
    int32_t value;
    bool decimal;
    const char* longitude;
    const char* latitude;
  };
  const Case cases[] = {
      {0, false, "0°", "0°"},          {40, false, "40°E", "40°N"},     {-40, false, "40°W", "40°S"},
      {180, false, "180°E", "180°N"},  {-180, false, "180°W", "180°S"}, {200, false, "160°W", "200°N"},
      {-200, false, "160°E", "200°S"}, {560, false, "160°W", "560°N"},  {200, true, "-160°", "200°"},
      {-40, true, "-40°", "-40°"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GraticuleLongitudeLabel(c.value, c.decimal), c.longitude) << c.value;
    EXPECT_EQ(GraticuleLatitudeLabel(c.value, c.decimal), c.latitude) << c.value;
  }
}

TEST(GraticuleLines, TheSpacingComesFromTheZoomTableAndTheDeepestEntryServesDeeperZooms) {
  TLWGraticule g(nullptr);
  const int32_t expected[22] = {40, 40, 40, 20, 10, 5, 5, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (int32_t z = 0; z < 22; ++z) EXPECT_EQ(g.IntervalAt(z), expected[z]) << z;
  g.ZoomInterval()[21] = 2;
  EXPECT_EQ(g.IntervalAt(22), 2);
  EXPECT_EQ(g.IntervalAt(30), 2);
}

// ---- Mouse position ---------------------------------------------------------------------------

// Seconds of arc of a GeoConvert DMS text such as 48d51'30.24"N, signed by its hemisphere.
double GeoConvertSeconds(const std::string& t) {
  const size_t d = t.find('d'), m = t.find('\''), s = t.find('"');
  const double v = std::stod(t.substr(0, d)) * 3600 + std::stod(t.substr(d + 1, m - d - 1)) * 60 +
                   std::stod(t.substr(m + 1, s - m - 1));
  return t.back() == 'S' || t.back() == 'W' ? -v : v;
}

// Seconds of arc of our text such as 48° 51' 30'' N.
double OurSeconds(const std::string& t) {
  int d = 0, m = 0, s = 0;
  char h = ' ';
  const int n = std::sscanf(t.c_str(), "%d\xC2\xB0 %d' %d'' %c", &d, &m, &s, &h);
  EXPECT_GE(n, 3) << t;
  const double v = d * 3600.0 + m * 60.0 + s;
  return h == 'S' || h == 'W' ? -v : v;
}

TEST(GraticuleMousePosition, DegreesUtmAndLocatorMatchTheReferenceTools) {
  const auto rows = ReadTable("furniture/position_reference.csv");
  ASSERT_GE(rows.size(), 10u);
  for (const auto& r : rows) {
    const double lat = std::stod(r[0]), lng = std::stod(r[1]);
    SCOPED_TRACE(r[0] + "," + r[1]);
    // Degrees: latitude on the first line, longitude on the second; whole seconds, truncated.
    const auto dms = GraticulePositionText(guDegrees, lat, lng, 0xFF000000, 12, 0);
    ASSERT_EQ(dms.size(), 2u);
    const double latRef = GeoConvertSeconds(r[2]), lngRef = GeoConvertSeconds(r[3]);
    EXPECT_LT(std::fabs(latRef) - std::fabs(OurSeconds(dms[0])), 1.0) << dms[0];
    EXPECT_GE(std::fabs(latRef) - std::fabs(OurSeconds(dms[0])), -0.01) << dms[0];
    EXPECT_EQ(latRef < 0, OurSeconds(dms[0]) < 0) << dms[0];
    EXPECT_LT(std::fabs(lngRef) - std::fabs(OurSeconds(dms[1])), 1.0) << dms[1];
    EXPECT_GE(std::fabs(lngRef) - std::fabs(OurSeconds(dms[1])), -0.01) << dms[1];
    EXPECT_EQ(lngRef < 0, OurSeconds(dms[1]) < 0) << dms[1];
    // UTM: "zone easting northing" on WGS 84.
    const auto utm = GraticulePositionText(guUTM, lat, lng, 0xFF000000, 12, 0);
    ASSERT_EQ(utm.size(), 1u);
    char zone[8] = {};
    double e = 0, n = 0;
    ASSERT_EQ(std::sscanf(utm[0].c_str(), "%7s %lf %lf", zone, &e, &n), 3) << utm[0];
    EXPECT_EQ(std::atoi(zone), std::atoi(r[4].c_str())) << utm[0];
    EXPECT_EQ(zone[std::strlen(zone) - 1] >= 'N', r[4].back() == 'n') << "hemisphere of " << utm[0];
    EXPECT_NEAR(e, std::stod(r[5]), 0.01) << utm[0];
    EXPECT_NEAR(n, std::stod(r[6]), 0.01) << utm[0];
    // Locator: the first six characters bold, the last four light.
    const auto qth = GraticulePositionText(guQTHLocator, lat, lng, 0xFF000000, 12, 0);
    std::string ref = r[7];
    for (char& c : ref) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(qth[0].find(">" + ref.substr(0, 6) + "</font></b>"), std::string::npos) << qth[0];
    EXPECT_NE(qth[0].find(">" + ref.substr(6, 4) + "</font>"), std::string::npos) << qth[0];
  }
}

TEST(GraticuleMousePosition, EachUnitWritesItsOwnText) {
  // A geohash and a plus code from the location-code tables (made by other libraries).
  std::string hash, olc;
  double hashLat = 0, hashLng = 0, olcLat = 0, olcLng = 0;
  for (const auto& r : ReadTable("location-codes/geohash.csv"))
    if (r[2] == "12") hash = r[3], hashLat = std::stod(r[0]), hashLng = std::stod(r[1]);
  for (const auto& r : ReadTable("location-codes/olc_encode.csv"))
    if (r[2] == "10" && std::fabs(std::stod(r[0])) < 80) olc = r[3], olcLat = std::stod(r[0]), olcLng = std::stod(r[1]);
  ASSERT_FALSE(hash.empty());
  ASSERT_FALSE(olc.empty());

  struct Case {
    TLWGraticuleUnit unit;
    double lat, lng, altitude;
    std::vector<std::string> expected;
  };
  const std::string light = ColorToHTML(GetHighlightColorBy(0xFF102030, 32)).substr(1);
  const Case cases[] = {
      {guDegrees, 48.8584, 2.2945, 0, {"48° 51' 30'' N", "2° 17' 40'' E"}},
      // The southern and western halves carry their letter, not a minus sign as well.
      {guDegrees, -33.8568, -70.5, 0, {"33° 51' 24'' S", "70° 30' 0'' W"}},
      {guDegrees, 0, 0, 0, {"0° 0' 0''", "0° 0' 0''"}},
      {guDecimalDegrees, -33.8568, 151.2153, 0, {"-33.8568", "151.2153"}},
      {guQTHLocator, 48.8584, 2.2945, 0,
       {"<b><font size=12 color=102030>JN18DU</font></b><vtab=2><font color=" + light + " size=10>56IA</font>"}},
      {guOLC, olcLat, olcLng, 0, {olc}},
      {guGeoHash, hashLat, hashLng, 0, {hash}},
      {guAltitude, 45, 5, 1234.5, {"1234.5 m"}},
      {guAltitude, 45, 5, -9999, {"-9999 m"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GraticulePositionText(c.unit, c.lat, c.lng, 0xFF102030, 12, c.altitude), c.expected) << c.unit;
}

// ---- Settings ---------------------------------------------------------------------------------

TEST(GraticuleSettings, AssignCopiesTheLookButNotTheMapNorTheTextOffset) {
  TLWGraticule a(nullptr), b(nullptr);
  a.setVisible(true);
  a.setLineStyle(psDash);
  a.setLabelUnit(guUTM);
  a.setLineSize(3);
  a.setLineColor(0xFF112233);
  a.setLabelColor(0xFF445566);
  a.setLabelPositions({gpLeft});
  a.ZoomInterval()[7] = 2;
  a.setOpacity(40);
  a.setShowMousePosition(false);
  TFont font;
  font.Size = 20;
  font.Family = "DejaVu Serif";
  a.setLabelFont(&font);
  a.setLabelX(7);
  a.setLabelY(8);
  b.Assign(&a);
  EXPECT_TRUE(b.Visible());
  EXPECT_EQ(b.LineStyle(), psDash);
  EXPECT_EQ(b.LabelUnit(), guUTM);
  EXPECT_EQ(b.LineSize(), 3);
  EXPECT_EQ(b.LineColor(), 0xFF112233u);
  EXPECT_EQ(b.LabelColor(), 0xFF445566u);
  EXPECT_EQ(b.LabelPositions(), TGraticuleLabelPositions{gpLeft});
  EXPECT_EQ(b.ZoomInterval()[7], 2);
  EXPECT_EQ(b.Opacity(), 40);
  EXPECT_FALSE(b.ShowMousePosition());
  EXPECT_EQ(b.LabelFont(), font);
  EXPECT_EQ(b.LabelX(), 0);
  EXPECT_EQ(b.LabelY(), -10);
  a.setLabelFont(nullptr);
  EXPECT_EQ(a.LabelFont(), font) << "a null font is ignored";
}

using GraticuleMapTest = FurnitureTest;

TEST_F(GraticuleMapTest, AMapAssignedFromAnotherTakesItsGridSettings) {
  TestMap* a = NewBlankMap(400, 300);
  auto* b = new TestMap(host->Form());
  b->Loaded();
  a->Graticule()->setLabelUnit(guGeoHash);
  a->Graticule()->setLineColor(0xFF0000FF);
  a->Graticule()->setVisible(true);
  b->Assign(a);
  EXPECT_TRUE(b->Graticule()->Visible());
  EXPECT_EQ(b->Graticule()->LabelUnit(), guGeoHash);
  EXPECT_EQ(b->Graticule()->LineColor(), 0xFF0000FFu);
  EXPECT_EQ(b->Graticule()->Map(), b);
  a->Graticule()->setLabelY(3);
  EXPECT_EQ(a->Graticule()->LabelY(), 3);
}

TEST_F(GraticuleMapTest, ShowingTheGridHidesTheCompassAndTheRadiusScale) {
  TestMap* map = NewBlankMap(400, 300);
  map->ScaleBar()->setVisible(true);
  map->ScaleBar()->setCompass(true);
  map->ScaleBar()->setRadiusScale(true);
  map->Graticule()->setVisible(true);
  EXPECT_FALSE(map->ScaleBar()->Compass());
  EXPECT_FALSE(map->ScaleBar()->RadiusScale());
  // And the other way round.
  map->ScaleBar()->setCompass(true);
  EXPECT_FALSE(map->Graticule()->Visible());
  map->Graticule()->setVisible(true);
  map->ScaleBar()->setRadiusScale(true);
  EXPECT_FALSE(map->Graticule()->Visible());
}

// ---- Pictures -----------------------------------------------------------------------------------

constexpr TAlphaColor kLine = 0xFFFF0000;
// Lines on whole pixel coordinates cover two half-lit columns: their red stands out of the grey.
bool IsLine(TAlphaColor c) { return Red(c) > 200 && Green(c) < 170 && Blue(c) < 170; }
// The largest difference of a colour channel between two colours.
int32_t GraticuleChannelDifference(TAlphaColor A, TAlphaColor B) {
  return std::max({std::abs(Alpha(A) - Alpha(B)), std::abs(Red(A) - Red(B)), std::abs(Green(A) - Green(B)),
                   std::abs(Blue(A) - Blue(B))});
}

class GraticulePictureTest : public FurnitureTest {
protected:
  TestMap* GridMap(int32_t W, int32_t H, double Lat, double Lng, uint8_t Zoom) {
    TestMap* map = NewBlankMap(W, H);
    map->setCenter(Lat, Lng);
    map->SetZoom(Zoom);
    TLWGraticule& g = *map->Graticule();
    g.setLineColor(kLine);
    g.setShowMousePosition(false);
    g.setVisible(true);
    PaintNow(*map);
    return map;
  }
  // Columns and rows of the picture that are red along most of their length.
  std::pair<std::vector<int32_t>, std::vector<int32_t>> RedLines(int32_t W, int32_t H) {
    std::vector<int32_t> columns, rows;
    for (int32_t x = 0; x < W; ++x) {
      int n = 0;
      for (int32_t y = 0; y < H; ++y) n += IsLine(Pixel(x, y));
      if (n > H / 2) columns.push_back(x);
    }
    for (int32_t y = 0; y < H; ++y) {
      int n = 0;
      for (int32_t x = 0; x < W; ++x) n += IsLine(Pixel(x, y));
      if (n > W / 2) rows.push_back(y);
    }
    return {columns, rows};
  }
  // Each expected screen coordinate has a line within one pixel, and each line is one of them.
  static void ExpectLinesAt(const std::vector<int32_t>& found, const std::vector<int32_t>& expected, const char* what) {
    for (const int32_t e : expected)
      EXPECT_TRUE(std::any_of(found.begin(), found.end(), [e](int32_t f) { return std::abs(f - e) <= 1; }))
          << what << " expected at " << e;
    for (const int32_t f : found)
      EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [f](int32_t e) { return std::abs(f - e) <= 1; }))
          << what << " drawn at " << f << " where none belongs";
  }
  void ExpectGridOf(TestMap& map, int32_t W, int32_t H) {
    const TLWWorldInfo& w = *map.WorldInfo();
    const int32_t I = map.Graticule()->IntervalAt(map.Zoom());
    std::vector<int32_t> xs, ys;
    for (const int32_t lng : GraticuleLineValues(w.FSouthWestLongitude, w.FNorthEastLongitude, I))
      xs.push_back(At(map, map.Center().Lat, lng).X);
    for (const int32_t lat :
         GraticuleLineValues(std::max(-90.0, w.FSouthWestLatitude), std::min(90.0, w.FNorthEastLatitude), I))
      ys.push_back(At(map, lat, map.Center().Lng).Y);
    ASSERT_FALSE(xs.empty() && ys.empty()) << "the view holds grid lines";
    const auto [columns, rows] = RedLines(W, H);
    ExpectLinesAt(columns, xs, "meridian");
    ExpectLinesAt(rows, ys, "parallel");
  }
};

TEST_F(GraticulePictureTest, LinesLieOnTheirMeridiansAndParallelsAtZoomsOneFiveAndTwelve) {
  struct Case {
    double lat, lng;
    uint8_t zoom;
  };
  for (const Case c : {Case{10, 0, 1}, Case{46, 4, 5}, Case{45, 5, 12}, Case{70, -20, 2}}) {
    SCOPED_TRACE(std::to_string(c.zoom));
    TestMap* map = GridMap(480, 360, c.lat, c.lng, c.zoom);
    ExpectGridOf(*map, 480, 360);
  }
}

TEST_F(GraticulePictureTest, TheLabelsStandInsideTheViewAtTheEndsOfTheirLines) {
  TestMap* map = GridMap(480, 360, 46, 4, 5);
  const int32_t x = At(*map, 46, 5).X, y = At(*map, 45, 4).Y;
  // "5°E" above at the top and at the bottom, "45°N" at the left and right edges: black ink.
  const auto dark = [this](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int n = 0;
    for (int32_t yy = std::max(0, y0); yy <= std::min(359, y1); ++yy)
      for (int32_t xx = std::max(0, x0); xx <= std::min(479, x1); ++xx) n += Red(Pixel(xx, yy)) < 90;
    return n;
  };
  EXPECT_GT(dark(x - 20, 0, x + 20, 20), 5) << "top label";
  EXPECT_GT(dark(x - 20, 339, x + 20, 359), 5) << "bottom label";
  EXPECT_GT(dark(0, y - 8, 40, y + 8), 5) << "left label";
  EXPECT_GT(dark(439, y - 8, 479, y + 8), 5) << "right label";
  // The lines stop short of their labels.
  EXPECT_FALSE(IsLine(Pixel(x, 2)));
  EXPECT_FALSE(IsLine(Pixel(2, y)));
  EXPECT_TRUE(IsLine(Pixel(x, 180)));
}

TEST_F(GraticulePictureTest, ALabelOfALineNearTheEdgeIsMovedInsideTheViewWhole) {
  TestMap* map = GridMap(480, 360, 10, 0, 1);
  const int32_t edge = At(*map, 10, -80).X, inner = At(*map, 10, -40).X;
  ASSERT_LT(edge, 30) << "the 80°W line runs close to the left edge";
  // Widths of the dark ink of "80°W" and "40°W" in the top band: the same when neither is cut.
  const auto inkWidth = [this](int32_t x0, int32_t x1) {
    int32_t lo = 10000, hi = -1;
    for (int32_t y = 0; y < 18; ++y)
      for (int32_t x = std::max(0, x0); x <= std::min(479, x1); ++x)
        if (Red(Pixel(x, y)) < 90) lo = std::min(lo, x), hi = std::max(hi, x);
    return hi - lo;
  };
  const int32_t half = (inner - edge) / 2;
  EXPECT_NEAR(inkWidth(edge - half, edge + half), inkWidth(inner - half, inner + half), 1);
}

TEST_F(GraticulePictureTest, AnArcticViewAtZoomOneDrawsNoParallelBeyondThePole) {
  TestMap* map = GridMap(480, 360, 80, 0, 1);
  ExpectGridOf(*map, 480, 360);
  // The top row of the world holds no line (a 120°N parallel would be drawn there).
  const auto [columns, rows] = RedLines(480, 360);
  for (const int32_t y : rows) EXPECT_GT(y, At(*map, 85, 0).Y + 2);
}

// The grid is kept as a picture between renders of the same view: the map's picture is what
// drawing the grid anew gives (within 2 of 255 where antialiased edges cross), after every change
// of the view or the look, at the first render after it (drawn), the second (kept) and the third
// (blended).
TEST_F(GraticulePictureTest, TheKeptGridIsTheDirectDrawingPixelForPixel) {
  TestMap* map = GridMap(480, 360, 45, 5, 12);
  TLWGraticule& g = *map->Graticule();
  const auto picture = [&] {
    PaintNow(*map);
    TBitmap copy;
    copy.Assign(*map->ScreenShot());
    return copy;
  };
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"as placed", [] {}},
      {"panned", [&] { map->setCenter(45.02, 5.03); }},
      {"zoomed out", [&] { map->SetZoom(6); }},
      {"line colour", [&] { g.setLineColor(0xFF0000FF); }},
      {"label colour", [&] { g.setLabelColor(0xFF006000); }},
      {"decimal labels", [&] { g.setLabelUnit(guDecimalDegrees); }},
      {"thick dashed lines", [&] { g.setLineSize(3), g.setLineStyle(psDash); }},
      {"labels left and top", [&] { g.setLabelPositions(TGraticuleLabelPositions{gpLeft, gpTop}); }},
  };
  for (const auto& [step, change] : steps) {
    SCOPED_TRACE(step);
    change();
    g.setCachePictures(false);
    const TBitmap direct = picture();
    g.setCachePictures(true);
    for (const int render : {1, 2, 3}) EXPECT_LE(LargestDifference(direct, picture()), 2) << "render " << render;
  }
  g.setVisible(false);
  const TBitmap without = picture();
  g.setVisible(true);
  EXPECT_GT(LargestDifference(without, picture()), 100) << "the grid shows";
}

// A line of N pixels covers N whole device pixels of its colour (N times the device scale), and
// no pixel beside it is a blend of the line and the map: probes across a meridian and a parallel
// of the map's own picture, on hosts of device scale 1 and 2 and with a scale factor of 2.
TEST_F(GraticulePictureTest, AThinLineIsWholePixelsOfItsColourAtEveryDeviceScale) {
  struct Case {
    const char* what;
    float deviceScale, scaleFactor;
    int32_t lineSize;
  };
  const Case cases[] = {
      {"device scale 1", 1, 1, 1},         {"device scale 2", 2, 1, 1},
      {"scale factor 2", 1, 2, 1},         {"two pixels at device scale 1", 1, 1, 2},
      {"three pixels at device scale 1", 1, 1, 3}, {"three pixels at device scale 2", 2, 1, 3},
  };
  constexpr int32_t W = 480, H = 360;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.reset();
    host = std::make_unique<ui::THeadlessHost>(W, H, c.deviceScale);
    auto* map = new TestMap(host->Form());
    map->SetBounds(0, 0, W, H);
    map->Loaded();
    map->setZoomEffect(false);
    map->setTileServer(tsNone);
    map->setEmptyTileColor(kBackground);
    map->OnCompleteTiles = [this](TObject*) { ++completes; };
    if (c.scaleFactor != 1) map->setScaleFactor(c.scaleFactor);
    map->setCenter(45.03, 5.05);
    map->SetZoom(12);
    TLWGraticule& g = *map->Graticule();
    g.setLineColor(kLine);
    g.setLineSize(c.lineSize);
    g.setShowMousePosition(false);
    g.setVisible(true);
    PaintNow(*map);
    const TBitmap& picture = *map->LWCanvas()->Bitmap();
    const double s = map->LWCanvas()->Scale();
    ASSERT_EQ(s, c.deviceScale);
    const int32_t expected = static_cast<int32_t>(std::lround(c.lineSize * s));
    // Pixels of the line's colour and blends (neither the map nor the line) along a probe.
    const auto probe = [&](bool across, int32_t at, int32_t from, int32_t to) {
      int32_t full = 0, blended = 0;
      for (int32_t v = from; v <= to; ++v) {
        const TAlphaColor p = across ? picture.GetPixel(v, at) : picture.GetPixel(at, v);
        if (GraticuleChannelDifference(p, kLine) <= 2) ++full;
        else if (GraticuleChannelDifference(p, kBackground) > 2) ++blended;
      }
      return std::pair{full, blended};
    };
    const TPoint meridian = At(*map, 45.03, 5), parallel = At(*map, 45, 5.05);
    ASSERT_GT(meridian.X, 40);
    ASSERT_LT(parallel.Y, map->WorldInfo()->FTrueHeight - 40);
    // Across the meridian at a quarter of the height, across the parallel at three quarters of
    // the width (device pixels).
    const auto [mFull, mBlended] =
        probe(true, static_cast<int32_t>(H / 4 * s), static_cast<int32_t>((meridian.X - 6) * s),
              static_cast<int32_t>((meridian.X + 6) * s));
    EXPECT_EQ(mFull, expected) << "meridian";
    EXPECT_EQ(mBlended, 0) << "meridian";
    const int32_t x = static_cast<int32_t>(map->WorldInfo()->FTrueWidth * 3 / 4 * s);
    const auto [pFull, pBlended] = probe(false, x, static_cast<int32_t>((parallel.Y - 6) * s),
                                         static_cast<int32_t>((parallel.Y + 6) * s));
    EXPECT_EQ(pFull, expected) << "parallel";
    EXPECT_EQ(pBlended, 0) << "parallel";
  }
}

TEST_F(GraticulePictureTest, TheGridIsLeftOutWhileTheMapIsRotated) {
  TestMap* map = GridMap(480, 360, 45, 5, 12);
  ASSERT_FALSE(RedLines(480, 360).first.empty());
  map->setRotationAngle(30);
  PaintNow(*map);
  const Ink ink = FindInk(*map->ScreenShot(), [](TAlphaColor c) { return IsLine(c); });
  EXPECT_EQ(ink.Count, 0);
  map->setRotationAngle(0);
  PaintNow(*map);
  ExpectGridOf(*map, 480, 360);
}

TEST_F(GraticulePictureTest, TheMouseCrossAndItsTextFollowThePointerAndLeaveWithIt) {
  TestMap* map = GridMap(480, 360, 45.5, 5.5, 12);
  map->Graticule()->setShowMousePosition(true);
  map->Graticule()->setLabelUnit(guDecimalDegrees);
  host->InjectMouseMove(200, 150);
  PaintNow(*map);
  for (const auto& [x, y] : {std::pair{200, 141}, std::pair{200, 159}, std::pair{191, 150}, std::pair{209, 150}})
    EXPECT_TRUE(IsLine(Pixel(x, y))) << x << "," << y;
  // Two lines of text centred above the point.
  int text = 0;
  for (int32_t y = 150 - 10 - 40; y < 150 - 10; ++y)
    for (int32_t x = 160; x < 240; ++x) text += Red(Pixel(x, y)) < 90;
  EXPECT_GT(text, 20);
  host->InjectMouseMove(-20, -20);
  PaintNow(*map);
  EXPECT_FALSE(IsLine(Pixel(200, 141)));
  EXPECT_FALSE(IsLine(Pixel(191, 150)));
}

}  // namespace
}  // namespace orvane::test
