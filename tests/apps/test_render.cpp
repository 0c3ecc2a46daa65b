// The renderer program, run as a user runs it: the bundled world map against a reference
// picture, shapes of a map-data file where they belong, and the errors it reports.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "support/lwMapServer.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwMapZip.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// Runs the renderer with Args in folder Cwd; answers its exit status and what it wrote to stderr.
// Pixel of a point on a view of Width x Height centred on (CentreLat, 0) at zoom Zoom with
// 512-pixel tiles.
struct TPixel {
  int x, y;
};
double MercatorY(double Lat) {
  const double s = std::sin(Lat * std::numbers::pi / 180);
  return 0.5 - std::log((1 + s) / (1 - s)) / (4 * std::numbers::pi);
}
TPixel PixelOf(double Lat, double Lng, int Zoom, int Width, int Height, double CentreLat = 0) {
  const double world = 512.0 * (1 << Zoom);
  const double wx = (Lng + 180) / 360 * world;
  return {static_cast<int>(std::lround(wx - world / 2 + Width / 2.0)),
          static_cast<int>(std::lround((MercatorY(Lat) - MercatorY(CentreLat)) * world + Height / 2.0))};
}

// The picture at half its size, each pixel the mean of a 2 x 2 block.
std::unique_ptr<TPicture> HalfSize(const TPicture& P) {
  const int w = P.width() / 2, h = P.height() / 2;
  auto out = std::make_unique<TPicture>(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  unsigned char* data = cairo_image_surface_get_data(out->s);
  const int stride = cairo_image_surface_get_stride(out->s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t px = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        int sum = 0;
        for (int k = 0; k < 4; ++k) sum += static_cast<int>((P.rgb(2 * x + k % 2, 2 * y + k / 2) >> shift) & 255);
        px |= static_cast<uint32_t>((sum + 2) / 4) << shift;
      }
      *reinterpret_cast<uint32_t*>(data + y * stride + x * 4) = px;
    }
  cairo_surface_mark_dirty(out->s);
  return out;
}

// How many pixels of Got differ from the reference picture of that name (all of them when the
// reference is missing or of another size). ORVANE_UPDATE_REFERENCE=1 writes the reference anew.
int PixelsOffTheReference(const TPicture& Got, const std::string& Name) {
  const std::string reference = DataFile(Name);
  if (std::getenv("ORVANE_UPDATE_REFERENCE") != nullptr) cairo_surface_write_to_png(Got.s, reference.c_str());
  TPicture want(reference);
  const int all = Got.width() * Got.height();
  EXPECT_TRUE(want.ok()) << reference;
  if (!want.ok() || want.width() != Got.width() || want.height() != Got.height()) return all;
  int differ = 0;
  for (int y = 0; y < Got.height(); ++y)
    for (int x = 0; x < Got.width(); ++x)
      if (channelDistance(Got.rgb(x, y), want.rgb(x, y)) > 24) ++differ;
  return differ;
}

const uint32_t kOcean = 0xAAD3DF;
// Colours of the built-in OpenStreetMap sheet.
const uint32_t kRoadPrimary = 0xDD6A18, kWater = 0x6AA7F0;

TEST(Render, DefaultWorldMapMatchesTheReference) {
  TempDir dir;
  // With no argument at all: the default picture, written as map.png.
  const TRun run = Render({}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("tiles: 4 of 4 arrived"), std::string::npos) << run.err;
  TPicture map(dir.path() / "map.png");
  ASSERT_TRUE(map.ok());
  ASSERT_EQ(map.width(), 1024);
  ASSERT_EQ(map.height(), 512);
  // Compared at half size with the reference.
  const std::unique_ptr<TPicture> got = HalfSize(map);
  EXPECT_LE(PixelsOffTheReference(*got, "render/world-512x256.png"), got->width() * got->height() / 100)
      << "pixels that differ from the reference";

  // What it shows: sea, countries of several colours, and the dark text of their names.
  std::set<uint32_t> colours;
  int text = 0;
  for (int y = 0; y < map.height(); ++y)
    for (int x = 0; x < map.width(); ++x) {
      colours.insert(map.rgb(x, y));
      const uint32_t c = map.rgb(x, y);
      if (((c >> 16) & 255) < 110 && ((c >> 8) & 255) < 110 && (c & 255) < 110) ++text;
    }
  EXPECT_GT(colours.size(), 20u);
  EXPECT_GT(text, 40);
  const auto at = [](double lat, double lng) { return PixelOf(lat, lng, 1, 1024, 512, 20); };
  for (const auto& [lat, lng] : {std::pair{0.0, -150.0}, {0.0, -30.0}, {-30.0, 80.0}})
    EXPECT_EQ(channelDistance(map.rgb(at(lat, lng).x, at(lat, lng).y), kOcean), 0) << lat << "," << lng;
  for (const auto& [lat, lng] : {std::pair{-10.0, -55.0}, {62.0, 95.0}, {-25.0, 135.0}, {15.0, 20.0}})
    EXPECT_GT(channelDistance(map.rgb(at(lat, lng).x, at(lat, lng).y), kOcean), 24) << lat << "," << lng;
}

TEST(Render, TheScaleBarGridAndCompassAreDrawnOnRequest) {
  TempDir dir;
  // The grid alone: the Greenwich meridian and the equator darken the map along their lines.
  {
    const std::vector<std::string> view{"--center", "20,0", "--zoom", "2", "--size", "800x600", "-q"};
    std::vector<std::string> withGrid = view, plain = view;
    withGrid.insert(withGrid.end(), {"--graticule", "-o", "grid.png"});
    plain.insert(plain.end(), {"-o", "plain.png"});
    ASSERT_EQ(Render(withGrid, dir.path()).status, 0);
    ASSERT_EQ(Render(plain, dir.path()).status, 0);
    TPicture grid(dir.path() / "grid.png"), base(dir.path() / "plain.png");
    ASSERT_TRUE(grid.ok() && base.ok());
    const auto lined = [&](int x, int y) {
      for (int d = -1; d <= 1; ++d)
        if (channelDistance(grid.rgb(x + d, y), base.rgb(x + d, y)) > 20) return true;
      return false;
    };
    const TPixel origin = PixelOf(0, 0, 2, 800, 600, 20);
    int meridian = 0, equator = 0, elsewhere = 0;
    for (int y = 60; y < 200; ++y) meridian += lined(origin.x, y), elsewhere += lined(origin.x + 60, y);
    for (int x = 60; x < 200; ++x) equator += lined(x, origin.y) || lined(x, origin.y - 1) || lined(x, origin.y + 1);
    EXPECT_GT(meridian, 130);
    EXPECT_GT(equator, 130);
    EXPECT_LE(elsewhere, 3) << "only where the 40°N parallel crosses";
  }
  // The grid and the compass exclude each other.
  EXPECT_EQ(Render({"--graticule", "--compass"}, dir.path()).status, 2);
  const TRun run = Render({"--center", "20,0", "--zoom", "2", "--size", "800x600", "--scale-bar", "--compass", "-q"},
                          dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  TPicture map(dir.path() / "map.png");
  ASSERT_TRUE(map.ok());
  const auto isDark = [&](int x, int y) { return channelDistance(map.rgb(x, y), 0x000000) < 90; };
  // The scale bar: dark ink in the bottom-left corner, a line some 40 to 80 pixels long.
  int barLeft = 1000, barRight = -1;
  for (int y = 560; y < 595; ++y)
    for (int x = 0; x < 120; ++x)
      if (isDark(x, y)) barLeft = std::min(barLeft, x), barRight = std::max(barRight, x);
  EXPECT_NEAR(barLeft, 10, 2);
  EXPECT_GT(barRight - barLeft, 25);
  EXPECT_LE(barRight - barLeft, 82);
  // The compass: its ring 280 pixels around the centre, above and to the right.
  const auto ringAt = [&](int x, int y) {
    for (int d = -2; d <= 2; ++d)
      if (isDark(x + d, y) || isDark(x, y + d)) return true;
    return false;
  };
  EXPECT_TRUE(ringAt(400, 20));
  EXPECT_TRUE(ringAt(680, 300));
}

TEST(Render, ShapesOfAMapDataFileAppearWhereTheyBelong) {
  TempDir dir;
  {
    std::ofstream out(dir.file("shapes.txt"), std::ios::binary);
    out << "[groupes]\r\nname=drawn;zindex=1;minzoom=0\r\n"
           "[drawn.polygones]\r\n"
           "latlng=-10,-20,-10,0,-30,0,-30,-20;color=#0000FF;fillcolor=#FF00FF;fillopacity=100;weight=1;\r\n"
           "[drawn.polylines]\r\n"
           "latlng=40,-60,40,-20;color=#FF0000;weight=6;\r\n"
           "[drawn.markers]\r\n"
           "lat=20;lng=40;color=#00C000;\r\n";
  }
  const TRun run = Render({"--quiet", "--center", "0,0", "--zoom", "2", "--size", "800x600", "--data", "shapes.txt",
                           "-o", "shapes.png"},
                          dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  TPicture p(dir.path() / "shapes.png");
  ASSERT_TRUE(p.ok());
  const auto at = [&](double lat, double lng) { return PixelOf(lat, lng, 2, 800, 600); };
  // The polygon's fill inside it, not outside.
  EXPECT_TRUE(hasColourNear(p, at(-20, -10).x, at(-20, -10).y, 0xFF00FF, 0));
  EXPECT_FALSE(hasColourNear(p, at(-20, 10).x, at(-20, 10).y, 0xFF00FF, 2));
  EXPECT_FALSE(hasColourNear(p, at(0, -10).x, at(0, -10).y, 0xFF00FF, 2));
  // The line along its length, not beyond its ends nor beside it.
  for (const double lng : {-55.0, -40.0, -25.0}) EXPECT_TRUE(hasColourNear(p, at(40, lng).x, at(40, lng).y, 0xFF0000));
  EXPECT_FALSE(hasColourNear(p, at(40, -65).x, at(40, -65).y, 0xFF0000, 2));
  EXPECT_FALSE(hasColourNear(p, at(35, -40).x, at(35, -40).y, 0xFF0000, 2));
  // The marker around its point.
  EXPECT_TRUE(hasColourNear(p, at(20, 40).x, at(20, 40).y, 0x00C000, 6));
  EXPECT_FALSE(hasColourNear(p, at(10, 40).x, at(10, 40).y, 0x00C000, 4));
}

// With --cluster the markers that lie close together on the picture are drawn as one disc in
// the clusters' colour; a marker far from them stays itself.
TEST(Render, ClusteredMarkersOfAMapDataFileAreDrawnAsOneDisc) {
  TempDir dir;
  {
    std::ofstream out(dir.file("markers.txt"), std::ios::binary);
    out << "[markers]\r\n"
           "lat=20;lng=40;color=#00C000;\r\n"
           "lat=21;lng=41;color=#00C000;\r\n"
           "lat=19.5;lng=39;color=#00C000;\r\n"
           "lat=-20;lng=-40;color=#00C000;\r\n";
  }
  const auto at = [](double lat, double lng) { return PixelOf(lat, lng, 2, 800, 600); };
  const TPixel clump = at(20.2, 40), alone = at(-20, -40);
  for (const bool cluster : {false, true}) {
    std::vector<std::string> args{"--quiet", "--center", "0,0", "--zoom", "2", "--size", "800x600",
                                  "--data", "markers.txt", "-o", "markers.png"};
    if (cluster) args.push_back("--cluster");
    const TRun run = Render(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    TPicture p(dir.path() / "markers.png");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(hasColourNear(p, clump.x, clump.y, 0x00C000, 6), !cluster) << cluster;
    // The disc, 48 pixels wide, in the clusters' colour around the clump.
    EXPECT_EQ(hasColourNear(p, clump.x - 16, clump.y, 0xCD5C5C, 2), cluster) << cluster;
    EXPECT_TRUE(hasColourNear(p, alone.x, alone.y, 0x00C000, 6)) << cluster;
  }
  const TRun bad = Render({"--cluster"}, dir.path());
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--cluster needs --data"), std::string::npos) << bad.err;
}

// A route computed by an OSRM-protocol server (the loopback server answers every route request
// with a line along 40°N from 60°W to 20°W) is drawn; a server that fails stops the program with
// its reason.
TEST(Render, ARouteOfAnOsrmServerIsDrawn) {
  TestServer server;
  int status = 200;
  server.OnPrefix("/route/v1/", [&](const TRecordedRequest&, TTestResponse& out) {
    out.Status = status;
    out.ContentType = "application/json";
    out.Body = status != 200 ? "{\"code\":\"InvalidQuery\",\"message\":\"bad\"}"
                             : R"({"code":"Ok","routes":[{"geometry":"__lhkA~nbmqB?_ouce@?_ouce@",)"
                               R"("legs":[{"steps":[],"distance":3400000,"duration":120000}],)"
                               R"("distance":3400000,"duration":120000,"weight_name":"routability"}],"waypoints":[]})";
  });
  TempDir dir;
  const std::vector<std::string> args{"--quiet", "--center", "0,0", "--zoom", "2", "--size", "800x600",
                                      "--route", "40,-60;40,-20", "--routing-url", server.Url(""), "-o", "route.png"};
  const TRun run = Render(args, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].Path, "/route/v1/driving/-60.00000,40.00000;-20.00000,40.00000");
  TPicture p(dir.path() / "route.png");
  ASSERT_TRUE(p.ok());
  const auto at = [&](double lat, double lng) { return PixelOf(lat, lng, 2, 800, 600); };
  for (const double lng : {-55.0, -40.0, -25.0})
    EXPECT_TRUE(hasColourNear(p, at(40, lng).x, at(40, lng).y, 0xD7261E)) << lng;
  EXPECT_FALSE(hasColourNear(p, at(40, -65).x, at(40, -65).y, 0xD7261E, 2));
  EXPECT_FALSE(hasColourNear(p, at(30, -40).x, at(30, -40).y, 0xD7261E, 2));

  status = 500;
  const TRun failed = Render(args, dir.path());
  EXPECT_EQ(failed.status, 4);
  EXPECT_NE(failed.err.find("route: route service OSRM at 127.0.0.1:"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("HTTP status 500"), std::string::npos) << failed.err;
  // An address that is not a server, and a route without one, are refused.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--route", "40,-60;40,-20"},
        std::vector<std::string>{"--route", "40,-60", "--routing-url", server.Url("")},
        std::vector<std::string>{"--route", "40,-60;40,-20", "--routing-url", "ftp://x"}}) {
    const TRun r = Render(bad, dir.path());
    EXPECT_EQ(r.status, 2) << r.err;
  }
}

// A route between two addresses: the addresses are found by a Nominatim server, the route by an
// OSRM-protocol server (both the loopback server, answering in their published formats), and the
// route is drawn with its start and end markers.
TEST(Render, ARouteBetweenAddressesIsDrawnWithItsMarkers) {
  TestServer server;
  ServeParisAndLyon(server);
  ServeRouteParisToLyon(server);
  TempDir dir;
  const std::vector<std::string> args{"--quiet", "--center", "47,0", "--zoom", "5", "--size", "800x600",
                                      "--route", "Paris;Lyon", "--geocode-url", server.Url(""),
                                      "--routing-url", server.Url(""), "-o", "route.png"};
  const TRun run = Render(args, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  size_t searches = 0, routes = 0;
  std::string route;
  for (const TRecordedRequest& r : server.Requests()) {
    if (r.Path.rfind("/search", 0) == 0) ++searches;
    if (r.Path.rfind("/route/v1/", 0) == 0) {
      ++routes;
      route = r.Path;
    }
  }
  EXPECT_EQ(searches, 2u);
  EXPECT_EQ(routes, 1u);
  EXPECT_EQ(route, "/route/v1/driving/2.35220,48.85660;4.83570,45.76400");
  TPicture p(dir.path() / "route.png");
  ASSERT_TRUE(p.ok());
  const auto at = [&](double lat, double lng) { return PixelOf(lat, lng, 5, 800, 600, 47); };
  EXPECT_TRUE(hasColourNear(p, at(47.3, 3.6).x, at(47.3, 3.6).y, 0xD7261E)) << "the route";
  // The start marker (green) stands above Paris, the end marker (red) above Lyon.
  EXPECT_TRUE(hasColourNear(p, at(48.8566, 2.3522).x, at(48.8566, 2.3522).y - 16, 0x2E9D3C, 8));
  EXPECT_TRUE(hasColourNear(p, at(45.764, 4.8357).x + 20, at(45.764, 4.8357).y - 16, 0xD22B2B, 6));

  // Addresses need a geocoding server; a geocoding server needs addresses.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--route", "Paris;Lyon", "--routing-url", server.Url("")},
        std::vector<std::string>{"--route", "40,-60;40,-20", "--routing-url", server.Url(""), "--geocode-url",
                                 server.Url("")},
        std::vector<std::string>{"--route", "Paris;Lyon", "--routing-url", server.Url(""), "--geocode-url", "x"}}) {
    const TRun r = Render(bad, dir.path());
    EXPECT_EQ(r.status, 2) << r.err;
  }
}

TEST(Render, ShapesOfAGeoJsonFileAppearWhereTheyBelong) {
  TempDir dir;
  {
    std::ofstream out(dir.file("shapes.geojson"), std::ios::binary);
    out << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"L"},)"
           R"("geometry":{"type":"LineString","coordinates":[[-60,40,5],[-20,40,5]]}}]})";
  }
  const TRun run = Render({"--quiet", "--center", "0,0", "--zoom", "2", "--size", "800x600", "--data",
                           "shapes.geojson", "-o", "shapes.png"},
                          dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  TPicture p(dir.path() / "shapes.png");
  ASSERT_TRUE(p.ok());
  const auto at = [&](double lat, double lng) { return PixelOf(lat, lng, 2, 800, 600); };
  // A line in the default colour along its length, not beyond its ends nor beside it.
  for (const double lng : {-55.0, -40.0, -25.0}) EXPECT_TRUE(hasColourNear(p, at(40, lng).x, at(40, lng).y, 0xCD5C5C));
  EXPECT_FALSE(hasColourNear(p, at(40, -65).x, at(40, -65).y, 0xCD5C5C, 2));
  EXPECT_FALSE(hasColourNear(p, at(35, -40).x, at(35, -40).y, 0xCD5C5C, 2));
}

TEST(Render, AKmlDocumentShowsItsStyledShapes) {
  TempDir dir;
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
      "<Placemark><styleUrl>#area</styleUrl><Polygon><outerBoundaryIs><LinearRing><coordinates>"
      "-20,-10 0,-10 0,-30 -20,-30 -20,-10</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>"
      "<Placemark><styleUrl>#road</styleUrl><LineString><coordinates>-60,40 -20,40</coordinates></LineString>"
      "</Placemark>"
      "<Style id=\"area\"><LineStyle><color>ffff0000</color><width>1</width></LineStyle>"
      "<PolyStyle><color>ffff00ff</color></PolyStyle></Style>"
      "<Style id=\"road\"><LineStyle><color>ff0000ff</color><width>6</width></LineStyle></Style>"
      "</Document></kml>\n";
  std::ofstream(dir.file("shapes.kml"), std::ios::binary) << doc;
  const TRun run = Render({"--quiet", "--center", "0,0", "--zoom", "2", "--size", "800x600", "--data", "shapes.kml",
                           "-o", "kml.png"},
                          dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  TPicture p(dir.path() / "kml.png");
  ASSERT_TRUE(p.ok());
  const auto at = [&](double lat, double lng) { return PixelOf(lat, lng, 2, 800, 600); };
  EXPECT_TRUE(hasColourNear(p, at(-20, -10).x, at(-20, -10).y, 0xFF00FF, 0));
  EXPECT_FALSE(hasColourNear(p, at(-20, 10).x, at(-20, 10).y, 0xFF00FF, 2));
  for (const double lng : {-55.0, -40.0, -25.0}) EXPECT_TRUE(hasColourNear(p, at(40, lng).x, at(40, lng).y, 0xFF0000));
  EXPECT_FALSE(hasColourNear(p, at(35, -40).x, at(35, -40).y, 0xFF0000, 2));

  // A document cut short: the program says the file was not read whole.
  std::ofstream(dir.file("cut.kml"), std::ios::binary) << doc.substr(0, doc.find("<Placemark><styleUrl>#road"));
  const TRun cut = Render({"--quiet", "--data", "cut.kml", "-o", "cut.png"}, dir.path());
  EXPECT_EQ(cut.status, 3);
  EXPECT_NE(cut.err.find("was not read whole"), std::string::npos) << cut.err;
}

// WKT and CSV files: a polygon with a hole, a line and markers where they belong, and a file
// that does not read stops the program with the reader's reason.
TEST(Render, ShapesOfWktAndCsvFilesAppearWhereTheyBelong) {
  const struct {
    const char* file;
    std::string text;
    // Points on land or in the sea: whether the sea shows there (a shape covers it when not).
    std::vector<std::pair<std::pair<double, double>, bool>> sea;
    bool line;  // the line from (40, -60) to (40, -20) is drawn
  } cases[] = {
      {"shapes.wkt",
       "POLYGON ((-20 -10, 0 -10, 0 -30, -20 -30, -20 -10), (-15 -15, -5 -15, -5 -25, -15 -25, -15 -15))\r\n"
       "LINESTRING (-60 40, -20 40)\r\n"
       "POINT (-30 -5)\r\n",
       // The outline's fill, its hole, the sea beside it; the marker and the sea beside it.
       {{{-12, -18}, false}, {{-28, -2}, false}, {{-20, -10}, true}, {{-20, -25}, true}, {{-5, -30}, false},
        {{-5, -24}, true}},
       true},
      {"points.csv", "name,latitude,longitude\r\nA,-20,-10\r\n\"B, here\",-5,-30\r\n",
       {{{-20, -10}, false}, {{-20, -16}, true}, {{-5, -30}, false}, {{-5, -24}, true}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    std::ofstream(dir.file(c.file), std::ios::binary) << c.text;
    const TRun run = Render({"--quiet", "--center", "0,0", "--zoom", "2", "--size", "800x600", "--data", c.file,
                             "-o", "shapes.png"},
                            dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    TPicture p(dir.path() / "shapes.png");
    ASSERT_TRUE(p.ok());
    const auto at = [&](double lat, double lng) { return PixelOf(lat, lng, 2, 800, 600); };
    for (const auto& [point, sea] : c.sea) {
      const TPixel px = at(point.first, point.second);
      const int d = channelDistance(p.rgb(px.x, px.y), kOcean);
      if (sea) EXPECT_EQ(d, 0) << point.first << "," << point.second;
      else EXPECT_GT(d, 24) << point.first << "," << point.second;
    }
    for (const double lng : {-55.0, -40.0, -25.0})
      EXPECT_EQ(hasColourNear(p, at(40, lng).x, at(40, lng).y, 0xCD5C5C), c.line) << lng;
    EXPECT_FALSE(hasColourNear(p, at(35, -40).x, at(35, -40).y, 0xCD5C5C, 2));
  }

  // Files that do not read: the reason, and no picture.
  const struct {
    const char* file;
    std::string text, said;
  } bad[] = {
      {"cut.wkt", "POINT (-30 -5)\nLINESTRING (-60 40", "Expected \")\" but found \"\" (line 2; 1 geometry before it was loaded)"},
      {"three.wkt", "POINT Z (1 2 3)", "Z and M coordinates are not read (POINT Z)"},
      {"bad.csv", "name,latitude,longitude\r\nA,x,2\r\n", "record 2: the coordinates are not numbers"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    std::ofstream(dir.file(c.file), std::ios::binary) << c.text;
    const TRun run = Render({"--quiet", "--data", c.file, "-o", "bad.png"}, dir.path());
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.path() / "bad.png"));
  }
}

// Ordinary CSV files of other tools: the coordinate columns are found by their usual names in
// any case, the separator among comma, semicolon and tab; --csv-lat, --csv-lng and --csv-sep
// name what cannot be guessed. Each file puts a marker at 20S 10W and one at 5S 30W.
TEST(Render, AnyOrdinaryCsvIsDrawn) {
  const struct {
    const char* text;
    std::vector<std::string> options;
  } cases[] = {
      {"name;lat;lon\nA;-20;-10\nB;-5;-30\n", {}},
      {"Name,Latitude,Longitude\r\nA,-20,-10\r\nB,-5,-30\r\n", {}},
      {"id,Y,X\n1,-20,-10\n2,-5,-30\n", {}},
      {"\xEF\xBB\xBFname\tLAT\tLNG\nA\t-20\t-10\nB\t-5\t-30\n", {}},
      {"\"name\",\"long\",\"lat\"\n\"A, here\",-10,-20\nB,-30,-5\n", {}},
      {"id,WKT\n1,POINT (-10 -20)\n2,POINT (-30 -5)\n", {}},
      {"site|decimalLatitude|decimalLongitude\nA|-20|-10\nB|-5|-30\n",
       {"--csv-lat", "decimalLatitude", "--csv-lng", "decimalLongitude", "--csv-sep", "|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    std::ofstream(dir.file("points.csv"), std::ios::binary) << c.text;
    std::vector<std::string> args{"--quiet", "--center", "0,0", "--zoom", "2", "--size", "800x600", "--data", "points.csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", "points.png"});
    const TRun run = Render(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    TPicture p(dir.path() / "points.png");
    ASSERT_TRUE(p.ok());
    const auto at = [&](double lat, double lng) { return PixelOf(lat, lng, 2, 800, 600); };
    for (const auto& [lat, lng] : {std::pair{-20.0, -10.0}, {-5.0, -30.0}})
      EXPECT_GT(channelDistance(p.rgb(at(lat, lng).x, at(lat, lng).y), kOcean), 24) << lat << "," << lng;
    EXPECT_EQ(channelDistance(p.rgb(at(-20, -16).x, at(-20, -16).y), kOcean), 0);
  }
  // What cannot be found is said, with the columns the header holds.
  TempDir dir;
  std::ofstream(dir.file("where.csv"), std::ios::binary) << "site,north,east\nA,-20,-10\n";
  const TRun none = Render({"--quiet", "--data", "where.csv", "-o", "x.png"}, dir.path());
  EXPECT_EQ(none.status, 3) << none.err;
  EXPECT_NE(none.err.find("\"site\", \"north\", \"east\""), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("--csv-lat"), std::string::npos) << none.err;
  const TRun wrong = Render({"--quiet", "--data", "where.csv", "--csv-lat", "nord", "--csv-lng", "east", "-o", "x.png"},
                            dir.path());
  EXPECT_EQ(wrong.status, 3) << wrong.err;
  EXPECT_NE(wrong.err.find("no column \"nord\""), std::string::npos) << wrong.err;
  EXPECT_EQ(Render({"--quiet", "--csv-sep", "tab", "-o", "x.png"}, dir.path()).status, 2);
  EXPECT_EQ(Render({"--quiet", "--data", "where.csv", "--csv-sep", "ab", "-o", "x.png"}, dir.path()).status, 2);
}

// Pixel of a point on a view of Width x Height centred on (CentreLat, CentreLng) at zoom Zoom
// with 256-pixel tiles.
TPixel PixelAround(double Lat, double Lng, int Zoom, int Width, int Height, double CentreLat, double CentreLng) {
  const double world = 256.0 * (1 << Zoom);
  return {static_cast<int>(std::lround((Lng - CentreLng) / 360 * world + Width / 2.0)),
          static_cast<int>(std::lround((MercatorY(Lat) - MercatorY(CentreLat)) * world + Height / 2.0))};
}

// The ways of a real extract (Monaco, converted from its PBF file by osmium) drawn with the
// built-in OpenStreetMap sheet over plain tiles, against a reference picture, with probes at
// known features.
TEST(Render, AnOpenStreetMapExtractIsDrawnWithItsSheet) {
  const fs::path pbf = "/work/shared/data/osm/monaco-latest.osm.pbf";
  if (!fs::exists(pbf)) GTEST_SKIP() << "the Monaco extract " << pbf << " is absent";
  if (std::system("command -v osmium >/dev/null 2>&1") != 0) GTEST_SKIP() << "osmium is not installed";
  TempDir dir;
  const std::string convert = "osmium cat '" + pbf.string() + "' -o '" + dir.file("monaco.osm") + "' -O 2>/dev/null";
  ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
  // Plain land-coloured tiles around the view, so that the picture shows only the shapes.
  const uint32_t kPlain = 0xF2EFE9;
  {
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 256, 256);
    cairo_t* cr = cairo_create(tile);
    cairo_set_source_rgb(cr, 0xF2 / 255.0, 0xEF / 255.0, 0xE9 / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    for (int x = 8524; x <= 8533; ++x)
      for (int y = 5968; y <= 5977; ++y) {
        const fs::path folder = dir.path() / "tiles" / "plain" / "14" / std::to_string(x);
        fs::create_directories(folder);
        ASSERT_EQ(cairo_surface_write_to_png(tile, (folder / std::to_string(y)).c_str()), CAIRO_STATUS_SUCCESS);
      }
    cairo_surface_destroy(tile);
  }
  TLWMapZip::CreateMapZipFromDirectory(dir.file("plain.zip"), (dir.path() / "tiles").string());
  const double lat0 = 43.738, lng0 = 7.424;
  const TRun run = Render({"--quiet", "--tiles", "plain.zip", "--center", "43.738,7.424", "--zoom", "14", "--size",
                           "800x600", "--data", "monaco.osm", "-o", "monaco.png"},
                          dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  TPicture map(dir.path() / "monaco.png");
  ASSERT_TRUE(map.ok());
  ASSERT_EQ(map.width(), 800);
  // Compared at half size with the reference.
  const std::unique_ptr<TPicture> got = HalfSize(map);
  EXPECT_LE(PixelsOffTheReference(*got, "render/monaco-400x300.png"), got->width() * got->height() / 50)
      << "pixels that differ from the reference";
  int drawn = 0;
  for (int y = 0; y < got->height(); ++y)
    for (int x = 0; x < got->width(); ++x)
      if (channelDistance(got->rgb(x, y), kPlain) > 8) ++drawn;
  EXPECT_GT(drawn, got->width() * got->height() / 10) << "pixels covered by shapes";

  const auto at = [&](double lat, double lng) { return PixelAround(lat, lng, 14, 800, 600, lat0, lng0); };
  const struct {
    const char* feature;
    double lat, lng;
    uint32_t colour;
    int radius;
    bool there;
  } probes[] = {
      // Main roads: their middle nodes.
      {"Boulevard Albert 1er", 43.7346786, 7.4213284, kRoadPrimary, 3, true},
      {"Boulevard d'Italie", 43.7473241, 7.4317564, kRoadPrimary, 3, true},
      // The sea is the tiles': the stretches of coastline are open ways, drawn as lines. Closed
      // into polygons they filled the harbour and strips across the sea to the south-west and
      // north-east.
      {"Port Hercule", 43.7348, 7.4262, kWater, 2, false},
      {"the sea south-west of Fontvieille", 43.7237, 7.3983, kPlain, 0, true},
      {"the sea off Cap Martin", 43.7529, 7.4498, kPlain, 0, true},
      // Open sea and the hills beyond the border: nothing drawn, the plain tiles show.
      {"inland, north-west", 43.7455, 7.4100, kPlain, 0, true},
      {"the harbour is not a road", 43.7348, 7.4262, kRoadPrimary, 2, false},
  };
  for (const auto& p : probes) {
    const TPixel px = at(p.lat, p.lng);
    EXPECT_EQ(hasColourNear(map, px.x, px.y, p.colour, p.radius), p.there)
        << p.feature << " at " << px.x << "," << px.y << ": " << std::hex << map.rgb(px.x, px.y);
  }
}

TEST(Render, BadArgumentsGiveTheUsageAndAnErrorStatus) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"stray"}, "unexpected argument"},
      {{"--zoom"}, "--zoom needs a value"},
      {{"--zoom", "abc"}, "not a number"},
      {{"--zoom", "24"}, "out of range"},
      {{"--zoom", "1.5x"}, "not a number"},
      {{"--center", "91,0"}, "out of range"},
      {{"--center", "45"}, "two numbers"},
      {{"--size", "10x10"}, "out of range"},
      {{"--size", "100.5x100"}, "whole pixels"},
      {{"--timeout", "0"}, "out of range"},
      {{"--tiles", "no-such-provider"}, "no provider name"},
      {{"--tiles", "ftp://host/{z}/{x}/{y}.png"}, "no provider name"},
      {{"--wms", "http://127.0.0.1/wms"}, "--wms needs --layers"},
      {{"--wms", "file:///etc/passwd", "--layers", "a"}, "not an http or https address"},
      {{"--style", "s.json"}, "--style needs --tiles"},
      {{"--archive-name", "../up"}, "not a folder name"},
  };
  // The reason and where the options are listed, in two lines that a terminal keeps in view;
  // --help gives the usage.
  for (const auto& c : cases) {
    const TRun run = Render(c.args, dir.path());
    EXPECT_EQ(run.status, 2) << c.args[0];
    EXPECT_EQ(run.err.find("orvane-render: "), 0u) << run.err;
    EXPECT_NE(run.err.substr(0, run.err.find('\n')).find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), "orvane-render --help lists the options\n") << run.err;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "map.png"));
  const TRun help = Render({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.find("usage: orvane-render"), 0u) << help.out;
}

TEST(Render, UnreadableFilesAndUnreachableSourcesAreReported) {
  TempDir dir;
  const auto write = [&dir](const char* Name, const std::string& Bytes) {
    std::ofstream(dir.file(Name), std::ios::binary) << Bytes;
  };
  write("junk.zip", "this is no zip archive");
  write("garbage.txt", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff", 17));
  write("skipped.txt", "[markers]\r\nname=a;\r\nname=b;lat=1;lng=2;\r\n");
  write("binary.json", std::string("\x1f\x8b\x08\0\0\0\0\0\xff\xfe", 10));
  write("cut.json", "{\"version\": 8,\n \"layers\": [{\"id\": \"water\", \"type\": \"fi");
  write("number.json", "{\"version\": 8, \"layers\": 7}");
  write("glow.json", "{\"version\": 8, \"layers\": [{\"id\": \"sea\", \"type\": \"glow\", \"source-layer\": \"water\"}]}");
  const std::string world = ORVANE_WORLD_DIR;
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
    const char* never = "usage:";  // and this is not said
  } cases[] = {
      {{"--data", "garbage.txt"}, 3, "holds no map data"},
      // A record the loader skipped stops the program unless it is told to go on.
      {{"--data", "skipped.txt"}, 3, "record 1: line skipped: lat missing"},
      {{"--tiles", world + "/world.zip", "--style", "binary.json"}, 3, "style document \"binary.json\": line 1, column 1"},
      {{"--tiles", world + "/world.zip", "--style", "cut.json"}, 3, "style document \"cut.json\": line 2, column"},
      // JSON of which nothing can be drawn.
      {{"--tiles", world + "/world.zip", "--style", "number.json"}, 3,
       "style document \"number.json\": The style document's \"layers\" is a number, not a list of layers"},
      {{"--tiles", world + "/world.zip", "--style", "glow.json"}, 3,
       "style document \"glow.json\": layer \"sea\": type \"glow\" is not known; left out"},
      {{"--data", "missing.txt"}, 3, "map-data file \"missing.txt\" does not exist"},
      {{"--tiles", "missing.zip"}, 3, "tile archive \"missing.zip\" does not exist"},
      {{"--tiles", "junk.zip"}, 3, "tile archive \"junk.zip\""},
      {{"--tiles", "junk.zip", "--style", "missing.json"}, 3, "style document \"missing.json\" does not exist"},
      // Nothing listens on port 1 of the loopback address.
      {{"--tiles", "http://127.0.0.1:1/{z}/{x}/{y}.png", "--timeout", "5"}, 4, "cannot be reached", "error 777"},
      // The transport's reason, not "no answer from the server, or an error status".
      {{"--tiles", "http://127.0.0.1:1/{z}/{x}/{y}.png", "--timeout", "5"}, 4, "(the request failed: Couldn't connect to server)",
       "or an error status"},
  };
  for (const auto& c : cases) {
    const TRun run = Render(c.args, dir.path());
    EXPECT_EQ(run.status, c.status) << c.args[1] << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(c.never), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("usage:"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "map.png"));

  // Told to go on, it draws what was read and still prints what was left out.
  const TRun run = Render({"--quiet", "--keep-going", "--data", "skipped.txt", "--size", "256x256"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("lat missing"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(dir.path() / "map.png"));
}

// What each reader left out is said once a line, under the file's name; a file that gives
// nothing stops the program, one that lost records stops it unless told to go on, and is then
// drawn with the rest.
TEST(Render, WhatEachReaderLeftOutIsListedAndKeepGoingDrawsTheRest) {
  const std::string gpxHead =
      "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">";
  std::string many = "POINT (10 10)\n";
  std::string manyRows = "name,latitude,longitude\nA,10,10\n";
  for (int i = 0; i < 105; ++i) {
    many += "POINT (10 " + std::to_string(91 + i) + ")\n";
    manyRows += "B," + std::to_string(91 + i) + ",10\n";
  }
  const struct {
    const char* file;
    std::string text;
    const char* said;  // a line of the listing
    bool nothing;      // the file gives nothing: exit 3 even with --keep-going
  } cases[] = {
      {"lat.wkt", "POINT (-30 100)\nPOINT (10 10)\n", "1 shape with a position outside", false},
      {"many.wkt", many, "105 shapes with positions outside", false},
      {"many.csv", manyRows, "5 more messages not listed", false},
      {"lat.csv", "name,latitude,longitude\nA,100,2\nB,10,10\n", "record 2: the position (100, 2) lies outside the globe",
       false},
      {"point.gpx", gpxHead + "<wpt lat=\"100\" lon=\"5\"/><wpt lat=\"45\" lon=\"5\"/></gpx>",
       "a wpt without a valid position (lat \"100\", lon \"5\") is left out", false},
      {"point.geojson",
       R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[5,100]}},)"
       R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[5,45]}}]})",
       "1 position(s) not on the globe", false},
      {"node.osm",
       "<?xml version=\"1.0\"?><osm version=\"0.6\"><node id=\"1\" lat=\"100\" lon=\"5\"/><node id=\"2\" lat=\"45\" "
       "lon=\"5\"/><node id=\"3\" lat=\"45.1\" lon=\"5.1\"/><way id=\"5\"><nd ref=\"2\"/><nd ref=\"3\"/>"
       "<tag k=\"highway\" v=\"primary\"/></way></osm>",
       "1 node(s) not on the globe are left out", false},
      {"cut.osm", "<osm version=\"0.6\"><node id=\"1\" lat=\"45\" lon=\"5\"/>", "the document ends before </osm>", false},
      {"empty.gpx", "", "the document is empty", true},
      {"other.gpx", "<?xml version=\"1.0\"?><kml/>", "the document holds no gpx element", true},
      {"none.osm", "no xml here", "it holds no osm element", true},
      {"words.wkt", "nothing here", "Unknown geometry type", true},
      {"header.csv", "name,latitude,longitude\n", "it holds no shapes", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    std::ofstream(dir.file(c.file), std::ios::binary) << c.text;
    for (const bool keepGoing : {false, true}) {
      std::vector<std::string> args{"--quiet", "--size", "256x256", "--data", c.file};
      if (keepGoing) args.push_back("--keep-going");
      const TRun run = Render(args, dir.path());
      EXPECT_EQ(run.status, c.nothing || !keepGoing ? 3 : 0) << keepGoing << "\n" << run.err;
      EXPECT_EQ(fs::exists(dir.path() / "map.png"), !c.nothing && keepGoing) << keepGoing;
      // One line each, the file named once, at the start.
      const std::string line = std::string("orvane-render: map-data file \"") + c.file + "\": " + c.said;
      EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find(std::string("\"") + c.file + "\": \""), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("was not read whole: "), std::string::npos) << run.err;
      if (!c.nothing && !keepGoing) {
        EXPECT_NE(run.err.find("--keep-going draws the rest"), std::string::npos) << run.err;
      }
    }
  }
}

// The shapes of a file are drawn at any zoom of the picture: over the world at the default view,
// at a town's zoom over the bundled map (whose tiles stop at zoom 5), and, with neither a centre
// nor a zoom given, in a view fitted to them. The tile count never says more arrived than did.
TEST(Render, TheDataOfAFileIsInViewWithAMapUnderIt) {
  TempDir dir;
  const std::string gpx =
      "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>";
  std::ofstream(dir.file("track.gpx"), std::ios::binary)
      << gpx << "<trkpt lat=\"45.1\" lon=\"5.7\"/><trkpt lat=\"45.2\" lon=\"5.8\"/><trkpt lat=\"45.25\" lon=\"5.9\"/>"
      << "</trkseg></trk></gpx>";
  std::ofstream(dir.file("long.gpx"), std::ios::binary)
      << gpx << "<trkpt lat=\"40\" lon=\"-60\"/><trkpt lat=\"40\" lon=\"-20\"/></trkseg></trk></gpx>";
  const uint32_t kTrack = 0xCD5C5C;
  const struct {
    std::vector<std::string> args;
    std::vector<TPixel> track;  // pixels on the track
    bool fitted;                // the track fills the view, inside its edges
    bool land;                  // the corner of the picture is land (the track is in the Alps)
  } cases[] = {
      {{"--data", "long.gpx", "--center", "20,0"},
       {PixelOf(40, -50, 1, 1024, 512, 20), PixelOf(40, -30, 1, 1024, 512, 20)},
       false,
       false},
      {{"--data", "track.gpx", "--center", "45.2,5.8", "--zoom", "12"}, {{512, 256}}, false, true},
      {{"--data", "track.gpx"}, {}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + std::to_string(c.args.size()));
    std::vector<std::string> args{"-o", "view.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    fs::remove(dir.path() / "view.png");
    const TRun run = Render(args, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    size_t arrived = 0, asked = 0;
    if (const size_t at = run.err.rfind("tiles: "); at != std::string::npos)
      std::sscanf(run.err.c_str() + at, "tiles: %zu of %zu", &arrived, &asked);
    EXPECT_GT(arrived, 0U) << run.err;
    if (run.err.find("none of") != std::string::npos) {
      EXPECT_EQ(arrived, 0U) << run.err;
    }
    TPicture p(dir.path() / "view.png");
    ASSERT_TRUE(p.ok());
    for (const TPixel& px : c.track) EXPECT_TRUE(hasColourNear(p, px.x, px.y, kTrack)) << px.x << "," << px.y;
    // The map under the track: the land, not the sea nor an empty screen.
    if (c.land) {
      EXPECT_GT(channelDistance(p.rgb(p.width() - 5, p.height() - 5), kOcean), 24)
          << std::hex << p.rgb(p.width() - 5, p.height() - 5);
    }
    if (!c.fitted) continue;
    int left = p.width(), right = -1, top = p.height(), bottom = -1;
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x)
        if (channelDistance(p.rgb(x, y), kTrack) <= 24) {
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, 0) << "no track drawn";
    EXPECT_GT(left, 0);
    EXPECT_GT(top, 0);
    EXPECT_LT(right, p.width() - 1);
    EXPECT_LT(bottom, p.height() - 1);
    EXPECT_GT(bottom - top, p.height() / 3) << "the track is a speck in the view";
  }
}

TEST(Render, TilesMissingFromAnArchiveAreNamed) {
  TempDir dir;
  // An archive of the world map's zoom 1 without its tile 1/1/0 (the north-east quarter), and a
  // copy whose entry 1/0/0 is damaged.
  const fs::path tiles = dir.path() / "tiles";
  fs::create_directories(tiles);
  {
    TLWMapZip world(std::string(ORVANE_WORLD_DIR) + "/world.zip", tiles.string());
    for (const char* t : {"world/1/0/0", "world/1/0/1", "world/1/1/1"}) ASSERT_TRUE(world.Extract(t)) << t;
  }
  TLWMapZip::CreateMapZipFromDirectory(dir.file("part.zip"), tiles.string());
  {
    std::ifstream in(dir.file("part.zip"), std::ios::binary);
    std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The entry's local header: its data follow the name and the extra field.
    const size_t name = zip.find("world/1/0/0");
    ASSERT_NE(name, std::string::npos);
    const size_t header = name - 30;
    const auto u16 = [&zip](size_t at) { return static_cast<uint8_t>(zip[at]) | static_cast<uint8_t>(zip[at + 1]) << 8; };
    const size_t size = u16(header + 18) | static_cast<size_t>(u16(header + 20)) << 16;
    const size_t data = name + u16(header + 26) + u16(header + 28);
    ASSERT_GT(size, 16u);
    for (size_t i = data + size / 2; i < data + size / 2 + 8; ++i) zip[i] = static_cast<char>(zip[i] ^ 0x5A);
    std::ofstream(dir.file("damaged.zip"), std::ios::binary) << zip;
  }
  const struct {
    const char* archive;
    const char* says;
    std::vector<std::string> fine;  // tiles not named
  } cases[] = {
      {"part.zip", "1/1/0 (not in the archive)", {"1/0/0 ", "1/0/1 ", "1/1/1 "}},
      {"damaged.zip", "1/0/0 (damaged entry", {"1/0/1 ", "1/1/1 "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const TRun run = Render({"--tiles", c.archive, "--archive-name", "world", "--style",
                             std::string(ORVANE_WORLD_DIR) + "/style.json", "--zoom", "1", "--center", "0,0", "--size",
                             "1024x1024", "--timeout", "20", "-o", "part.png"},
                            dir.path());
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    for (const std::string& t : c.fine) EXPECT_EQ(run.err.find(t), std::string::npos) << run.err;
    // The picture is written with what arrived.
    TPicture p(dir.path() / "part.png");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.width(), 1024);
  }
}


// Web answers one and the same PNG tile at each of Paths.
void ServeTile(TestServer& Web, std::initializer_list<const char*> Paths) {
  std::ifstream in(DataFile("tiles/tile.png"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string png = bytes.str();
  for (const char* path : Paths)
    Web.On(path, [png](const TRecordedRequest&, TTestResponse& r) {
      r.ContentType = "image/png";
      r.Body = png;
    });
}

TEST(Render, AUrlTemplateSourceNamesTheTilesItCouldNotGet) {
  // Zoom 1 of 256-pixel tiles: four tiles, the last of which the server does not give; its
  // status is named.
  const struct {
    int status;
    const char* says;
  } cases[] = {{404, "1/1/1 (HTTP 404 not found)"}, {500, "1/1/1 (HTTP 500 server error)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    TempDir dir;
    TestServer web;
    ServeTile(web, {"/1/0/0.png", "/1/1/0.png", "/1/0/1.png"});
    web.On("/1/1/1.png", [&c](const TRecordedRequest&, TTestResponse& r) { r.Status = c.status; });
    const TRun run = Render({"--tiles", web.Url("/{z}/{x}/{y}.png"), "--zoom", "1", "--center", "0,0", "--size",
                             "512x512", "--timeout", "60", "-o", "web.png"},
                            dir.path());
    EXPECT_EQ(run.status, 5) << run.err;
    // Once every tile has come or failed, the program stops waiting for the screen.
    EXPECT_NE(run.err.find(std::string("tiles that failed (z/x/y): ") + c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("time-out"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("no answer from the server"), std::string::npos) << run.err;
    for (const char* t : {"1/0/0", "1/1/0", "1/0/1"}) EXPECT_EQ(run.err.find(t), std::string::npos) << run.err;
    std::set<std::string> asked;
    for (const TRecordedRequest& r : web.Requests()) asked.insert(r.Path);
    EXPECT_EQ(asked.count("/1/0/0.png"), 1u);
    EXPECT_GE(asked.count("/1/1/1.png"), 1u);
    EXPECT_TRUE(TPicture(dir.path() / "web.png").ok());
  }
}

// Sets an environment variable for the programs started while it lives.
struct TEnv {
  TEnv(const char* Name, const std::string& Value) : name(Name) {
    if (const char* old = std::getenv(Name)) saved = old;
    setenv(Name, Value.c_str(), 1);
  }
  ~TEnv() {
    if (saved) {
      setenv(name, saved->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  const char* name;
  std::optional<std::string> saved;
};

// What a run leaves behind and what it loads: the libraries come from the dynamic loader's
// report (LD_DEBUG=files, one file per process, named after its process id), the renderer's own
// file only (a sanitizer build also starts a symbolizer, with libraries of its own), the
// temporary folders from TMPDIR.
TEST(Render, ARunLoadsAndLeavesOnlyWhatItsSourceNeeds) {
  TempDir dir;
  TestServer web;
  ServeTile(web, {"/1/0/0.png", "/1/1/0.png", "/1/0/1.png", "/1/1/1.png"});
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool network;       // libcurl is loaded, and with it the TLS and cryptography libraries
    const char* cached; // a tile file the cache folder holds afterwards, if any
  } cases[] = {
      {"bundled archive", {}, false, nullptr},
      {"bundled archive with a cache", {"--cache", (dir.path() / "cache").string()}, false, "cache/world/1/0/0"},
      {"URL template", {"--tiles", web.Url("/{z}/{x}/{y}.png")}, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path tmp = dir.path() / "tmp", log = dir.path() / "ld";
    fs::remove_all(tmp);
    fs::remove_all(log);
    fs::create_directories(tmp);
    fs::create_directories(log);
    std::vector<std::string> args{"--zoom", "1", "--center", "0,0", "--size", "512x512", "--timeout", "60", "-o",
                                  "out.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    TRun run;
    {
      TEnv tmpdir("TMPDIR", tmp.string()), debug("LD_DEBUG", "files"), output("LD_DEBUG_OUTPUT", (log / "ld").string());
      run = Render(args, dir.path());
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(TPicture(dir.path() / "out.png").ok());
    // Nothing is left in the temporary folder, however the program ended.
    EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
    std::ifstream in(log / ("ld." + std::to_string(run.pid)));
    const std::string loaded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(loaded.find("libcairo"), std::string::npos) << "no loader report";
    EXPECT_EQ(loaded.find("libcurl") != std::string::npos, c.network);
    EXPECT_EQ(loaded.find("libcrypto") != std::string::npos, c.network);
    // Reading an archive, extracting it into a cache folder included, needs no archive library.
    EXPECT_EQ(loaded.find("libzip"), std::string::npos);
    if (c.cached) {
      EXPECT_TRUE(fs::is_regular_file(dir.path() / c.cached));
    }
  }
}

// Which runs read the system's font configuration: one whose text is only the map's own sets its
// own of DejaVu Sans's folder; map-data files and style documents, which may name any family,
// keep the system's. The system's configuration is given here with a rule file that is missing,
// which fontconfig reports on stderr whenever it reads it.
TEST(Render, OnlyRunsWithFilesReadTheSystemsFontConfiguration) {
  if (!fs::is_regular_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
    GTEST_SKIP() << "DejaVu Sans is not in /usr/share/fonts/truetype/dejavu";
  TempDir dir;
  {
    std::ofstream out(dir.file("fonts.conf"), std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
           "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
           "  <include ignore_missing=\"no\">" << (dir.path() / "missing-rules.conf").string() << "</include>\n"
           "</fontconfig>\n";
    std::ofstream data(dir.file("marker.txt"), std::ios::binary);
    data << "[groupes]\r\nname=drawn;zindex=1;minzoom=0\r\n[drawn.markers]\r\nlat=20;lng=40;color=#00C000;\r\n";
  }
  const std::string world = ORVANE_WORLD_DIR;
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool system;  // the system's configuration is read
  } cases[] = {
      {"bundled map", {}, false},
      {"bundled map with its furniture", {"--scale-bar", "--graticule"}, false},
      {"map-data file", {"--data", "marker.txt"}, true},
      {"style document", {"--tiles", world + "/world.zip", "--style", world + "/style.json"}, true},
  };
  TEnv config("FONTCONFIG_FILE", (dir.path() / "fonts.conf").string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--quiet", "--size", "512x256", "-o", "fonts.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    fs::remove(dir.path() / "fonts.png");
    const TRun run = Render(args, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(TPicture(dir.path() / "fonts.png").ok());
    EXPECT_EQ(run.err.find("missing-rules.conf") != std::string::npos, c.system) << run.err;
  }
}

}  // namespace
}  // namespace orvane::test

namespace orvane::test {
namespace {

// --wms draws the service's layers over the base map: a real MapServer's three squares show in
// their colours where their coordinates say, the sea of the base map around them.
TEST(Render, AWmsServiceIsDrawnAsALayerOverTheMap) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  TempDir dir;
  const TRun run = Render({"--quiet", "--center", "45,9", "--zoom", "4", "--size", "600x400", "--timeout", "120",
                           "--wms", server.ServiceUrl(), "--layers", "places", "-o", "wms.png"},
                          dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  TPicture p(dir.path() / "wms.png");
  ASSERT_TRUE(p.ok());
  // The view is centred on 45N 9E.
  const auto at = [&](double lat, double lng) { return PixelOf(lat, lng - 9, 4, 600, 400, 45); };
  struct Probe {
    double lat, lng;
    uint32_t colour;
  } squares[] = {{49, 3, 0xFF0000}, {41, 9, 0x00FF00}, {45, 15, 0x0000FF}};
  for (const Probe& q : squares) {
    EXPECT_TRUE(hasColourNear(p, at(q.lat, q.lng).x, at(q.lat, q.lng).y, q.colour, 0)) << q.lat << "," << q.lng;
    // Not beyond the square's edge (one degree out).
    EXPECT_FALSE(hasColourNear(p, at(q.lat + 2, q.lng).x, at(q.lat + 2, q.lng).y, q.colour, 2)) << q.lat;
    EXPECT_FALSE(hasColourNear(p, at(q.lat, q.lng - 2).x, at(q.lat, q.lng - 2).y, q.colour, 2)) << q.lng;
  }
  // The images are asked at the pixels they cover: the bundled map's tiles are 512 pixels wide.
  bool asked = false;
  for (const TRecordedRequest& r : server.Server().Requests())
    if (r.Query.find("GetMap") != std::string::npos) {
      asked = true;
      EXPECT_NE(r.Query.find("&width=512&height=512"), std::string::npos) << r.Query;
    }
  EXPECT_TRUE(asked);
}

// The metres of the Web-Mercator plane per pixel of each GetMap image asked of Server in EPSG:3857
// (those asked before the capabilities offered it are in degrees).
std::vector<double> MetresPerImagePixel(TestServer& Server) {
  std::vector<double> out;
  for (const TRecordedRequest& r : Server.Requests()) {
    if (r.Query.find("request=GetMap") == std::string::npos || r.Query.find("srs=EPSG:3857") == std::string::npos) continue;
    double west = 0, south = 0, east = 0, north = 0;
    int width = 0;
    const size_t box = r.Query.find("BBOX="), w = r.Query.find("&width=");
    if (box == std::string::npos || w == std::string::npos) continue;
    std::string values = r.Query.substr(box + 5, r.Query.find('&', box) - box - 5);
    for (size_t at = values.find("%2C"); at != std::string::npos; at = values.find("%2C")) values.replace(at, 3, " ");
    if (std::sscanf(values.c_str(), "%lf %lf %lf %lf", &west, &south, &east, &north) != 4) continue;
    if (std::sscanf(r.Query.c_str() + w, "&width=%d", &width) != 1 || width <= 0) continue;
    out.push_back((east - west) / width);
  }
  return out;
}

// A WMS service is drawn at every zoom of the picture, its images asked at the picture's own
// resolution (a fractional zoom included); with no view option the picture shows the layers'
// extent from the capabilities, as --data shows the data.
TEST(Render, AWmsLayerIsDrawnAtEveryZoomAndInViewWithoutAViewOption) {
  ORVANE_REQUIRE_MAPSERVER();
  TempDir dir;
  constexpr double kEarth = 2 * 20037508.342789244;
  const struct {
    const char* name;
    std::vector<std::string> view;
    double zoom;  // of the picture; 0: fitted
  } cases[] = {
      {"zoom 1", {"--center", "45,9", "--zoom", "1"}, 1},
      {"fractional zoom", {"--center", "45,9", "--zoom", "4.58"}, 4.58},
      {"no view option", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMapServer server;
    std::vector<std::string> args{"--quiet", "--size", "600x400", "--timeout", "120", "--wms", server.ServiceUrl(),
                                  "--layers", "places"};
    args.insert(args.end(), c.view.begin(), c.view.end());
    std::vector<std::string> plain{"--quiet", "--size", "600x400"};
    plain.insert(plain.end(), c.view.begin(), c.view.end());
    args.insert(args.end(), {"-o", "wms.png"});
    plain.insert(plain.end(), {"-o", "plain.png"});
    const TRun run = Render(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Render(plain, dir.path()).status, 0);
    TPicture p(dir.path() / "wms.png"), base(dir.path() / "plain.png");
    ASSERT_TRUE(p.ok() && base.ok());
    // Where each square's colour is drawn.
    struct TBox {
      int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    } red, green, blue;
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x)
        for (auto [box, colour] : {std::pair{&red, 0xFF0000u}, {&green, 0x00FF00u}, {&blue, 0x0000FFu}})
          if (channelDistance(p.rgb(x, y), colour) <= 24) {
            box->left = std::min(box->left, x), box->right = std::max(box->right, x);
            box->top = std::min(box->top, y), box->bottom = std::max(box->bottom, y);
          }
    for (const TBox* box : {&red, &green, &blue}) ASSERT_GE(box->right, 0) << "a square is not drawn";
    // Red lies north-west of green, blue east of both.
    EXPECT_LT(red.bottom, green.top);
    EXPECT_LT(red.right, green.left);
    EXPECT_GT(blue.left, green.right);
    if (c.zoom == 0) {
      // The squares fill the view (at the deepest whole zoom that shows their extent with its
      // margin), inside its edges.
      EXPECT_GT(red.left, 0);
      EXPECT_GT(red.top, 0);
      EXPECT_LT(blue.right, p.width() - 1);
      EXPECT_LT(green.bottom, p.height() - 1);
      EXPECT_GT(blue.right - red.left, p.width() / 5) << "the layers are a speck in the view";
      continue;
    }
    // Each image has the picture's pixels: the plane's metres per pixel of the picture, within
    // a few per cent. (A fractional zoom draws the 512-pixel tiles of its whole zoom larger by
    // its fraction.)
    const double whole = std::floor(c.zoom);
    const double picture = kEarth / std::pow(2.0, whole) / (512 * (1 + c.zoom - whole));
    const std::vector<double> images = MetresPerImagePixel(server.Server());
    EXPECT_FALSE(images.empty());
    for (const double m : images) EXPECT_NEAR(m / picture, 1.0, 0.05) << m << " against " << picture;
  }
}


// A WMS service that fails, in each of the ways services fail: the run ends at once with the
// service's own words (exit 4), never with the base map alone and exit 0, nor after the time-out.
TEST(Render, AFailingWmsServiceEndsTheRunInItsOwnWords) {
  static const std::string kCapabilities =
      R"(<?xml version="1.0"?><WMS_Capabilities version="1.3.0"><Capability><Layer><Name>places</Name>)"
      R"(<Title>Places</Title><CRS>EPSG:3857</CRS><EX_GeographicBoundingBox><westBoundLongitude>-180)"
      R"(</westBoundLongitude><eastBoundLongitude>180</eastBoundLongitude><southBoundLatitude>-85)"
      R"(</southBoundLatitude><northBoundLatitude>85</northBoundLatitude></EX_GeographicBoundingBox>)"
      R"(</Layer></Capability></WMS_Capabilities>)";
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  struct TCase {
    const char* name;
    int capsStatus;           // the capabilities' answer
    const char* layers;       // asked for
    int mapStatus;            // the GetMap answer's status, its type and body
    const char* mapType;
    const char* mapBody;
    std::vector<std::string> says;
  } cases[] = {
      {"capabilities 500", 500, "places", 200, "image/png", "", {"capabilities", "HTTP status 500"}},
      {"unknown layer", 200, "roads", 200, "image/png", "", {"no layer \"roads\"", "\"places\""}},
      {"GetMap 500", 200, "places", 500, "text/plain", "oops", {"HTTP 500"}},
      {"an HTML page", 200, "places", 200, "text/html",
       "<html><head><title>Service Unavailable</title></head><body>down</body></html>",
       {"HTML page", "Service Unavailable"}},
      {"a service exception", 200, "places", 200, "application/vnd.ogc.se_xml",
       R"(<?xml version="1.0"?><ServiceExceptionReport><ServiceException code="InvalidFormat">)"
       R"(Image format not supported</ServiceException></ServiceExceptionReport>)",
       {"\"Image format not supported\""}},
  };
  TempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.On("/wms", [&](const TRecordedRequest& r, TTestResponse& out) {
      if (lower(r.Query).find("request=getmap") != std::string::npos) {
        out.Status = c.mapStatus;
        out.ContentType = c.mapType;
        out.Body = c.mapBody;
        return;
      }
      out.Status = c.capsStatus;
      out.ContentType = "text/xml";
      out.Body = c.capsStatus == 200 ? kCapabilities : "status";
    });
    const TRun run = Render({"--quiet", "--center", "45,9", "--zoom", "3", "--size", "400x300", "--wms",
                             server.Url("/wms"), "--layers", c.layers, "--timeout", "60", "-o", "wms.png"},
                            dir.path());
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.err.find("WMS service " + server.Url("/wms")), std::string::npos) << run.err;
    for (const std::string& words : c.says) EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
  }
  // No service at that port at all.
  TRefusingPort closed;
  const std::string url = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/wms";
  const TRun run = Render({"--quiet", "--wms", url, "--layers", "places", "--timeout", "60", "-o", "wms.png"}, dir.path());
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_NE(run.err.find("WMS service " + url + ": its capabilities"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the connection to 127.0.0.1 port " + std::to_string(closed.Port()) + " was refused"), std::string::npos) << run.err;
}

// A route's picture takes about as long as its answer: the pins' pictures are decoded as the map
// draws them, so a short time-out is enough. A server that drips its answer is bounded by the
// run's time-out, which names what it waited for.
// A sanitized renderer runs several times slower: its short time-out is stretched by as much.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSanitizedSlowdown = 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kSanitizedSlowdown = 5;
#else
constexpr int kSanitizedSlowdown = 1;
#endif
#else
constexpr int kSanitizedSlowdown = 1;
#endif

TEST(Render, ARouteIsDrawnWellInsideItsTimeOutAndADrippingServerIsBounded) {
  TestServer server;
  server.OnPrefix("/route/v1/", [&](const TRecordedRequest&, TTestResponse& out) {
    out.ContentType = "application/json";
    out.Body = R"({"code":"Ok","routes":[{"geometry":"__lhkA~nbmqB?_ouce@?_ouce@",)"
               R"("legs":[{"steps":[],"distance":3400000,"duration":120000}],)"
               R"("distance":3400000,"duration":120000,"weight_name":"routability"}],"waypoints":[]})";
  });
  TempDir dir;
  // No view given: the picture is fitted to the route, pins and all.
  const TRun run = Render({"--quiet", "--size", "800x600", "--route", "40,-60;40,-20", "--routing-url",
                           server.Url(""), "--timeout", std::to_string(4 * kSanitizedSlowdown), "-o", "route.png"},
                          dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  TPicture p(dir.path() / "route.png");
  ASSERT_TRUE(p.ok());
  int red = 0, green = 0;
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) {
      red += channelDistance(p.rgb(x, y), 0xD7261E) < 40;
      green += channelDistance(p.rgb(x, y), 0x2E9D3C) < 40;
    }
  EXPECT_GT(red, 1000) << "the route across the picture";
  EXPECT_GT(green, 50) << "the start marker";

  TRawServer drip([](TRawServer::TConnection& c) {
    c.ReadRequest();
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{")) return;
    for (int i = 0; i < 600 && c.Pause(100) && c.Send(" ");) ++i;
  });
  const TRun slow = Render({"--quiet", "--route", "40,-60;40,-20", "--routing-url", drip.Url(""), "--timeout", "3",
                            "-o", "slow.png"},
                           dir.path());
  EXPECT_EQ(slow.status, 4) << slow.err;
  EXPECT_NE(slow.err.find("route"), std::string::npos) << slow.err;
}

// Every picture carries the credit of its sources in its bottom-right corner, rotated or not;
// --no-attribution leaves it out.
// Renders Base in Dir twice: "with.png" with the sources' credit, "without.png" without it.
void RenderWithAndWithoutCredit(const std::vector<std::string>& Base, const fs::path& Dir) {
  std::vector<std::string> with = Base, without = Base;
  with.insert(with.end(), {"-o", "with.png"});
  without.insert(without.end(), {"--no-attribution", "-o", "without.png"});
  ASSERT_EQ(Render(with, Dir).status, 0);
  ASSERT_EQ(Render(without, Dir).status, 0);
}

TEST(Render, APictureCarriesItsSourcesCredit) {
  TempDir dir;
  for (const char* rotation : {"0", "30"}) {
    SCOPED_TRACE(rotation);
    const std::vector<std::string> base{"--quiet", "--size", "600x300", "--rotation", rotation};
    ASSERT_NO_FATAL_FAILURE(RenderWithAndWithoutCredit(base, dir.path()));
    TPicture a(dir.path() / "with.png"), b(dir.path() / "without.png");
    ASSERT_TRUE(a.ok() && b.ok());
    // Differences only in the bottom-right corner, where the text is.
    int corner = 0, elsewhere = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (channelDistance(a.rgb(x, y), b.rgb(x, y)) > 24) ++(x > a.width() - 150 && y > a.height() - 30 ? corner : elsewhere);
    EXPECT_GT(corner, 20);
    EXPECT_EQ(elsewhere, 0);
  }
}

// OpenStreetMap data (an ".osm" file) carry the OpenStreetMap credit after the tile source's
// own: the credit's text reaches far to the left of the corner, where the world map's own
// credit alone ("Natural Earth") is short. Other data add nothing to it.
TEST(Render, OpenStreetMapDataCarryTheirCredit) {
  TempDir dir;
  WriteAreaFiles(dir);
  for (const bool osm : {true, false}) {
    SCOPED_TRACE(osm);
    const std::vector<std::string> base{"--quiet", "--size", "600x300", "--data", osm ? "area.osm" : "area.geojson"};
    ASSERT_NO_FATAL_FAILURE(RenderWithAndWithoutCredit(base, dir.path()));
    TPicture a(dir.path() / "with.png"), b(dir.path() / "without.png");
    ASSERT_TRUE(a.ok() && b.ok());
    // The leftmost column of the credit's text in the bottom rows.
    int left = a.width();
    for (int y = a.height() - 30; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (channelDistance(a.rgb(x, y), b.rgb(x, y)) > 24) left = std::min(left, x);
    ASSERT_LT(left, a.width()) << "no credit";
    if (osm)
      EXPECT_LT(left, a.width() - 220);
    else
      EXPECT_GT(left, a.width() - 150);
  }
}

// An archive whose tiles sit under another folder than its file name, and a vector archive
// without its style, are refused at once with what to give instead.
TEST(Render, AnArchiveItCannotReadAsGivenSaysWhatToGive) {
  TempDir dir;
  const fs::path tiles = dir.path() / "tiles";
  fs::create_directories(tiles);
  {
    TLWMapZip world(std::string(ORVANE_WORLD_DIR) + "/world.zip", tiles.string());
    for (const char* t : {"world/0/0/0", "world/1/0/0", "world/1/0/1", "world/1/1/0", "world/1/1/1"})
      ASSERT_TRUE(world.Extract(t)) << t;
  }
  TLWMapZip::CreateMapZipFromDirectory(dir.file("countries.zip"), tiles.string());
  const TRun wrong = Render({"--quiet", "--tiles", "countries.zip", "--style", std::string(ORVANE_WORLD_DIR) + "/style.json",
                             "--timeout", "60", "-o", "x.png"},
                            dir.path());
  EXPECT_EQ(wrong.status, 3) << wrong.err;
  EXPECT_NE(wrong.err.find("no tiles under \"countries/\""), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("--archive-name world"), std::string::npos) << wrong.err;
  EXPECT_FALSE(fs::exists(dir.path() / "x.png"));

  const TRun unstyled = Render({"--quiet", "--tiles", "countries.zip", "--archive-name", "world", "--timeout", "60",
                                "-o", "x.png"},
                               dir.path());
  EXPECT_EQ(unstyled.status, 2) << unstyled.err;
  EXPECT_NE(unstyled.err.find("vector tiles"), std::string::npos) << unstyled.err;
  EXPECT_NE(unstyled.err.find("--style"), std::string::npos) << unstyled.err;
}

}  // namespace
}  // namespace orvane::test
