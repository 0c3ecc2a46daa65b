// Writes the reference positions of the moving shape animations, computed by GeographicLib's
// Rhumb class on the sphere of radius 6378137 m (flattening 0). Built and run once by
// scripts/make_animation_tables.sh; the tables are committed under tests/data/animations/.
#include <GeographicLib/Rhumb.hpp>

#include <cstdio>
#include <vector>

namespace {

struct Vertex {
  double lat, lng;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s paths.csv headings.csv\n", argv[0]);
    return 2;
  }
  const GeographicLib::Rhumb rhumb(6378137.0, 0.0);
  // Paths: the vertices of a line and points along it at fractions of its length.
  const std::vector<std::vector<Vertex>> paths = {
      {{48.8566, 2.3522}, {48.8620, 2.3631}},                                  // about 1 km in Paris
      {{48.8566, 2.3522}, {40.7128, -74.0060}},                                // Paris - New York
      {{-33.8688, 151.2093}, {-20.0, 160.0}, {0.0, 170.0}, {10.0, 175.5}},     // across the Coral Sea
      {{10.0, 20.0}, {60.0, 20.0}},                                            // along a meridian
      {{45.0, -10.0}, {45.0, 30.0}},                                           // along a parallel
      {{-54.8019, -68.3030}, {-33.9249, 18.4241}},                             // Ushuaia - Cape Town
      {{64.1466, -21.9426}, {64.1466, -21.9426}, {70.0, 25.0}, {69.0, 33.0}},  // a repeated vertex
  };
  const double fractions[] = {0.0, 0.001, 0.1, 0.25, 0.37, 0.5, 0.77, 0.93, 0.999, 1.0};
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "# path,kind,a,b,c,d: kind v = vertex (index,lat,lng), p = position (meters,lat,lng,segment)\n");
  for (size_t p = 0; p < paths.size(); ++p) {
    const std::vector<Vertex>& v = paths[p];
    std::vector<double> cumulative(v.size(), 0.0);
    std::vector<double> azimuth(v.size(), 0.0);
    for (size_t i = 0; i < v.size(); ++i) std::fprintf(out, "%zu,v,%zu,%.10f,%.10f,\n", p, i, v[i].lat, v[i].lng);
    for (size_t i = 1; i < v.size(); ++i) {
      double s12 = 0, azi = 0;
      rhumb.Inverse(v[i - 1].lat, v[i - 1].lng, v[i].lat, v[i].lng, s12, azi);
      cumulative[i] = cumulative[i - 1] + s12;
      azimuth[i - 1] = azi;
    }
    const double total = cumulative.back();
    for (double f : fractions) {
      const double m = f * total;
      size_t seg = 0;
      while (seg + 2 < v.size() && cumulative[seg + 1] <= m) ++seg;
      double lat = 0, lng = 0;
      rhumb.Direct(v[seg].lat, v[seg].lng, azimuth[seg], m - cumulative[seg], lat, lng);
      std::fprintf(out, "%zu,p,%.6f,%.10f,%.10f,%zu\n", p, m, lat, lng, seg);
    }
  }
  std::fclose(out);

  // Headings: the point reached after a distance along a constant compass heading.
  struct Heading {
    double lat, lng, azimuth, meters;
  };
  const Heading headings[] = {
      {48.8566, 2.3522, 0.0, 1000.0},       {48.8566, 2.3522, 90.0, 1000.0},      {48.8566, 2.3522, 45.0, 0.833},
      {48.8566, 2.3522, 45.0, 100000.0},    {48.8566, 2.3522, 270.0, 2500000.0},  {-33.8688, 151.2093, 123.0, 3000000.0},
      {0.0, 179.9, 90.0, 50000.0},          {10.0, 20.0, 180.0, 4000000.0},       {60.0, -150.0, 300.0, 1500000.0},
  };
  out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "lat,lng,azimuth,meters,lat2,lng2\n");
  for (const Heading& h : headings) {
    double lat = 0, lng = 0;
    rhumb.Direct(h.lat, h.lng, h.azimuth, h.meters, lat, lng);
    std::fprintf(out, "%.10f,%.10f,%.6f,%.6f,%.10f,%.10f\n", h.lat, h.lng, h.azimuth, h.meters, lat, lng);
  }
  std::fclose(out);
  return 0;
}
