// Reference tables of the grids and the selection area, read by the tools tests:
//  - grids/polygons.csv: the polygons ("lat lng|lat lng|...", closed implicitly);
//  - grids/polygon_cells.csv: for each polygon, cell size and keep rule, the square of cells a
//    polygon grid lays over it: n, then each kept cell's column, row and corners (top-left,
//    top-right, bottom-right, bottom-left). The square is the one the grids define: centred on
//    the polygon's centroid (GEOS, in degree coordinates), half as wide as the largest distance D
//    from the centroid to the polygon's box along its meridian and parallel (GeographicLib on the
//    sphere of radius 6378137 m), n = round(2D / size) cells a side, corners stepped cell by cell
//    by GeographicLib's direct geodesic on that sphere (south along the west side, east along
//    each row). A cell is kept when GEOS finds its centroid inside the polygon (rule 1), or any
//    of its corners (rule 0).
//  - selection/boxes.csv: boxes given by their corners, with the lengths of their north and
//    west edges and their area on the sphere (GeographicLib Geodesic and PolygonArea, R 6378137)
//    and on WGS 84.
// Build and run through scripts/make_grid_tables.sh.
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/PolygonArea.hpp>
#include <geos_c.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using GeographicLib::Geodesic;
using GeographicLib::PolygonArea;

struct P { double lat, lng; };

static const Geodesic sphere(6378137, 0);
static const Geodesic wgs84(6378137, (6378137 - 6356752.314) / 6378137);

static double dist(double la1, double lo1, double la2, double lo2) {
  double s = 0;
  sphere.Inverse(la1, lo1, la2, lo2, s);
  return s;
}
static P direct(P a, double az, double s) {
  P b{};
  sphere.Direct(a.lat, a.lng, az, s, b.lat, b.lng);
  return b;
}

static GEOSGeometry* ring(GEOSContextHandle_t h, const std::vector<P>& pts) {
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(pts.size() + 1), 2);
  for (size_t i = 0; i <= pts.size(); ++i) {
    const P& p = pts[i % pts.size()];
    GEOSCoordSeq_setX_r(h, seq, static_cast<unsigned>(i), p.lng);
    GEOSCoordSeq_setY_r(h, seq, static_cast<unsigned>(i), p.lat);
  }
  return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
}
static GEOSGeometry* point(GEOSContextHandle_t h, P p) { return GEOSGeom_createPointFromXY_r(h, p.lng, p.lat); }

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s polygons.csv polygon_cells.csv boxes.csv\n", argv[0]);
    return 2;
  }
  GEOSContextHandle_t h = GEOS_init_r();
  const std::vector<std::pair<const char*, std::vector<P>>> polygons = {
      // a square about 10 km wide over Lyon
      {"square", {{45.70, 4.78}, {45.79, 4.78}, {45.79, 4.908}, {45.70, 4.908}}},
      // a concave "L" near Toulouse
      {"ell", {{43.55, 1.40}, {43.65, 1.40}, {43.65, 1.46}, {43.59, 1.46}, {43.59, 1.55}, {43.55, 1.55}}},
      // a triangle in the far north
      {"north", {{69.60, 18.80}, {69.75, 19.10}, {69.58, 19.25}}},
      // a lake-like pentagon south of the equator
      {"south", {{-33.95, 18.40}, {-33.88, 18.45}, {-33.90, 18.56}, {-34.00, 18.58}, {-34.03, 18.47}}},
  };
  FILE* fp = std::fopen(argv[1], "w");
  FILE* fc = std::fopen(argv[2], "w");
  std::fprintf(fp, "poly,vertices\n");
  std::fprintf(fc, "poly,cell_size,centroid_rule,n,col,row,tl_lat,tl_lng,tr_lat,tr_lng,br_lat,br_lng,bl_lat,bl_lng\n");
  for (const auto& [name, pts] : polygons) {
    std::string v;
    for (const P& p : pts) v += (v.empty() ? "" : "|") + std::to_string(p.lat) + " " + std::to_string(p.lng);
    std::fprintf(fp, "%s,%s\n", name, v.c_str());
    GEOSGeometry* poly = ring(h, pts);
    GEOSGeometry* cg = GEOSGetCentroid_r(h, poly);
    double cx = 0, cy = 0;
    GEOSGeomGetX_r(h, cg, &cx);
    GEOSGeomGetY_r(h, cg, &cy);
    const P c{cy, cx};
    double n = -1e9, s = 1e9, e = -1e9, w = 1e9;
    for (const P& p : pts) {
      n = std::max(n, p.lat);
      s = std::min(s, p.lat);
      e = std::max(e, p.lng);
      w = std::min(w, p.lng);
    }
    const double d = std::max(std::max(dist(c.lat, c.lng, s, c.lng), dist(c.lat, c.lng, c.lat, w)),
                              std::max(dist(c.lat, c.lng, n, c.lng), dist(c.lat, c.lng, c.lat, e)));
    for (const int size : {1000, 2200}) {
      const double q = 2 * d / size;
      if (std::fabs(q - std::floor(q) - 0.5) < 0.01) {
        std::fprintf(stderr, "%s %d: 2D/size %.4f is too near a half\n", name, size, q);
        return 1;
      }
      const int count = static_cast<int>(std::nearbyint(q));
      const P nw = direct(direct(c, 270, d), 0, d);
      std::vector<std::vector<P>> corners(count + 1, std::vector<P>(count + 1));
      for (int i = 0; i <= count; ++i) {
        corners[i][0] = i == 0 ? nw : direct(corners[i - 1][0], 180, size);
        for (int j = 1; j <= count; ++j) corners[i][j] = direct(corners[i][j - 1], 90, size);
      }
      for (const int rule : {1, 0}) {
        for (int i = 0; i < count; ++i)
          for (int j = 0; j < count; ++j) {
            const P tl = corners[i][j], tr = corners[i][j + 1], br = corners[i + 1][j + 1], bl = corners[i + 1][j];
            bool keep = false;
            if (rule == 1) {
              GEOSGeometry* cell = ring(h, {tl, tr, br, bl});
              GEOSGeometry* m = GEOSGetCentroid_r(h, cell);
              keep = GEOSContains_r(h, poly, m) == 1;
              GEOSGeom_destroy_r(h, m);
              GEOSGeom_destroy_r(h, cell);
            } else {
              for (const P& p : {tl, tr, br, bl}) {
                GEOSGeometry* pt = point(h, p);
                keep = keep || GEOSContains_r(h, poly, pt) == 1;
                GEOSGeom_destroy_r(h, pt);
              }
            }
            if (!keep) continue;
            std::fprintf(fc, "%s,%d,%d,%d,%d,%d,%.10f,%.10f,%.10f,%.10f,%.10f,%.10f,%.10f,%.10f\n", name, size, rule,
                         count, j, i, tl.lat, tl.lng, tr.lat, tr.lng, br.lat, br.lng, bl.lat, bl.lng);
          }
      }
    }
    GEOSGeom_destroy_r(h, cg);
    GEOSGeom_destroy_r(h, poly);
  }
  std::fclose(fp);
  std::fclose(fc);

  // Boxes: a centre and a width and height in km, on the sphere; the corners written with 9
  // decimals are the box.
  FILE* fb = std::fopen(argv[3], "w");
  std::fprintf(fb, "swlat,swlng,nelat,nelng,width_km,height_km,area_km2,wgs84_width_km,wgs84_height_km,wgs84_area_km2\n");
  const struct { double lat, lng, w, h; } boxes[] = {
      {45.0, 5.0, 2, 1},        {45.0, 5.0, 0.5, 0.5}, {48.85, 2.35, 12, 7},  {-33.9, 18.45, 3.3, 9.1},
      {0.0, 0.0, 20, 20},       {69.6, 18.9, 5, 2.5},  {60.0, -150.0, 40, 15}, {35.68, 139.77, 0.8, 1.6},
      {-54.8, -68.3, 25, 30},   {10.5, 105.1, 1, 1},
  };
  for (const auto& b : boxes) {
    const P c{b.lat, b.lng};
    const double nl = direct(c, 0, b.h * 500).lat, sl = direct(c, 180, b.h * 500).lat;
    const double el = direct(c, 90, b.w * 500).lng, wl = direct(c, 270, b.w * 500).lng;
    char buf[4][32];
    std::snprintf(buf[0], 32, "%.9f", sl);
    std::snprintf(buf[1], 32, "%.9f", wl);
    std::snprintf(buf[2], 32, "%.9f", nl);
    std::snprintf(buf[3], 32, "%.9f", el);
    const double S = std::stod(buf[0]), W = std::stod(buf[1]), N = std::stod(buf[2]), E = std::stod(buf[3]);
    const auto figures = [&](const Geodesic& g, double& width, double& height, double& area) {
      g.Inverse(N, W, N, E, width);
      g.Inverse(N, W, S, W, height);
      PolygonArea pa(g);
      for (const P& p : {P{S, W}, P{N, W}, P{N, E}, P{S, E}}) pa.AddPoint(p.lat, p.lng);
      double perimeter = 0;
      pa.Compute(false, true, perimeter, area);
      width /= 1000;
      height /= 1000;
      area = std::fabs(area) / 1e6;
    };
    double w1, h1, a1, w2, h2, a2;
    figures(sphere, w1, h1, a1);
    figures(wgs84, w2, h2, a2);
    std::fprintf(fb, "%s,%s,%s,%s,%.9f,%.9f,%.9f,%.9f,%.9f,%.9f\n", buf[0], buf[1], buf[2], buf[3], w1, h1, a1, w2, h2, a2);
  }
  std::fclose(fb);
  GEOS_finish_r(h);
  return 0;
}
