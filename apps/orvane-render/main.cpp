// orvane-render: renders a map to a PNG file through the map control on a headless host.
//
// The control is set up as an application would set it up (size, centre, zoom, rotation, tile
// source, shapes from a map-data file); the program then pumps the dispatcher until the control
// reports a complete screen (3069) or the time-out passes, and writes the picture. While tiles
// arrive it shows their count on the terminal. With no tile source it paints the world map
// shipped beside this file (world/world.zip, vector tiles, painted with world/style.json), so it
// needs no network.
//
// Exit status: 0 the picture is complete; 2 bad arguments (the reason, and where the options are
// listed); 3 a file that cannot be read (map data, archive, style), a map-data file from which
// nothing can be drawn or whose reader left records out (unless --keep-going; records that the
// file gives without a position are counted, not faults), a style document that is no JSON or of
// which nothing can be drawn (its "layers" missing or no list, every layer of a type not known;
// a layer left out of a style otherwise drawn is said on the terminal); 4 the
// tile source cannot be reached (no tile arrived), or the WMS service or the routing server
// failed; 5 the picture was written but some tiles failed or did not arrive in time, or a
// map-data file was not read within the time-out; 1 anything else (the picture cannot be written,
// an error inside the control).
//
// With --batch FILE it renders one picture per line of FILE through the map's screenshot pool
// (hidden maps that copy the visible map's settings), each written as NAME.png in the folder of
// --output; a line that cannot be rendered is reported with its number and the others are still
// rendered (status 3 at the end), a picture that does not complete in time is not written (5).
#include <malloc.h>
#include <sys/mman.h>
#include <fontconfig/fontconfig.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "apps/csv_layout.h"
#include "apps/data_report.h"
#include "apps/data_view.h"
#include "apps/options.h"
#include "apps/providers.h"
#include "apps/render_batch.h"
#include "control/ulwOffScreenScreenShot.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "furniture/ulwGraticule.h"
#include "furniture/ulwNativeScaleMap.h"
#include "groups/ulwShapesGroup.h"
#include "layers/ulwNativeLayer_heatmap.h"
#include "layers/ulwNativeLayer_wms.h"
#include "osm/ulwOSM.h"
#include "routing/ReOpenStreetMap.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwRouting.h"
#include "services/ulwgeoLocalise.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "rendering/lwCanvas.h"
#include "rendering/lwCanvas_png.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwVectorStyles.h"
#include "tiles/ulwMapZip.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"
#include "tiles/ulwThreadGraphics_rest.h"

#ifndef ORVANE_WORLD_DIR
#define ORVANE_WORLD_DIR "world"
#endif

using namespace orvane;
namespace fs = std::filesystem;

namespace {

constexpr int kExitFailure = 1, kExitUsage = 2, kExitUnreadable = 3, kExitUnreachable = 4, kExitIncomplete = 5;

const char* const kUsage =
    "usage: orvane-render [options]\n"
    "  -o, --output FILE     PNG file to write (default: map.png)\n"
    "  --batch FILE          renders one picture per line of FILE instead, \"lat|lng|zoom|name\"\n"
    "                        or \"1|lat|lng|zoom|name\", \"2|NElat|NElng|SWlat|SWlng|name\",\n"
    "                        \"3|lat|lng|radius km|name\", each written as NAME.png in the folder\n"
    "                        of --output (at --size; --center, --zoom, --rotation, --wms,\n"
    "                        --heatmap and the furniture do not go with it); a bad line is\n"
    "                        reported and the others rendered (status 3)\n"
    "  --center LAT,LNG      centre of the view in degrees (default: 20,0, or the middle of the\n"
    "                        --data files' shapes)\n"
    "  --zoom Z              zoom level, fractional allowed, 0 to 23 (default: 1, or the zoom\n"
    "                        that shows the --data files' shapes whole)\n"
    "  --size WxH            picture size in pixels, 16 to 8192 each (default: 1024x512)\n"
    "  --rotation DEG        rotation of the map in degrees (default: 0)\n"
    "  --tiles SOURCE        tile source: a built-in provider by name (osm, OpenTopoMap, ...),\n"
    "                        a URL template with {z}, {x} and {y}, or a zipped tile archive\n"
    "                        (.zip) whose entries are NAME/z/x/y (default: the bundled world map)\n"
    "  --style FILE          style document of a vector tile archive given with --tiles\n"
    "  --archive-name NAME   folder of the tiles in the archive (default: the archive's file name\n"
    "                        without .zip)\n"
    "  --wms URL             a WMS service drawn as a layer over the map, with --layers NAMES\n"
    "                        (comma-separated) [--epsg CODE: the system of its tiles' requests;\n"
    "                        default: 3857 when the service offers it, else 4326]; without\n"
    "                        --center, --zoom and shapes, the view shows the layers' extent\n"
    "  --data FILE           file of shapes (markers, lines, polygons) to draw: map-data text,\n"
    "                        or by its extension GPX, KML, GeoJSON, WKT (.wkt) or CSV (.csv),\n"
    "                        OpenStreetMap XML (.osm) or\n"
    "                        OLT (.olt, drawn with the built-in OpenStreetMap sheet); a table\n"
    "                        under another extension (.txt, .tsv) is read as CSV when its header\n"
    "                        names coordinate columns; may be given more than once\n"
    "  --csv-lat NAME, --csv-lng NAME\n"
    "                        a CSV file's latitude and longitude columns (default: found by\n"
    "                        name in any case: lat, latitude or y; lon, lng, long, longitude or\n"
    "                        x; else a WKT column: wkt, geometry, the_geom or geom)\n"
    "  --csv-sep C           its separator: a character, or tab, comma or semicolon (default:\n"
    "                        the one of these that splits the header most)\n"
    "  --cluster             gathers the markers and points of interest of the --data files that\n"
    "                        lie close together on the picture into clusters, each drawn as one\n"
    "                        disc with the number of its shapes\n"
    "  --heatmap             draws the markers and points of interest of the --data files as a\n"
    "                        heat map (from zoom 2) instead of one by one\n"
    "  --route \"LAT,LNG;LAT,LNG[;...]\" or \"ADDRESS;ADDRESS[;...]\"\n"
    "                        draws the route through these points or addresses, with its start\n"
    "                        and end markers, computed by the OSRM-protocol server given with\n"
    "                        --routing-url; addresses are found by the Nominatim server given\n"
    "                        with --geocode-url\n"
    "  --routing-url URL     scheme and host of that server (http or https)\n"
    "  --geocode-url URL     scheme and host of the Nominatim server (http or https)\n"
    "  --keep-going          draw a map-data file even when records of it were left out (they\n"
    "                        are still listed); without it such a file stops the program (3).\n"
    "                        A file from which nothing can be drawn always stops it; records\n"
    "                        the file gives without a position are counted, not faults\n"
    "  --timeout SECONDS     bounds the whole run: the files, the route, the services and the\n"
    "                        tiles (default: 30)\n"
    "  --cache DIR           tile cache folder, relative to the current one or absolute (default:\n"
    "                        none for an archive, whose tiles are read into memory; a temporary\n"
    "                        folder, removed at the end, for a network source)\n"
    "  --no-attribution      leaves out the sources' credit (bottom right), which every picture\n"
    "                        carries otherwise\n"
    "  --scale-bar           a scale bar in the bottom-left corner\n"
    "  --graticule           a latitude and longitude grid with labels (not on a rotated map)\n"
    "  --compass             a compass rose around the centre (with the scale bar; not with\n"
    "                        --graticule)\n"
    "  -q, --quiet           no progress on the terminal\n"
    "  -h, --help            this text\n"
    "  --list-providers      the names --tiles accepts\n"
    "exit status: 0 a complete picture; 2 bad arguments; 3 a file that cannot be read or gives\n"
    "nothing, or a --batch line that cannot be rendered; 4 the tile source, the WMS service or the\n"
    "routing server failed; 5 the picture was written incomplete (the time-out), or a --batch\n"
    "picture did not complete in time; 1 anything else\n";


using cli::lower;
using cli::number;
using cli::pair;
using cli::TUsageError;

// A program error with its exit status.
struct TRenderError : std::runtime_error {
  TRenderError(int Status, const std::string& Message) : std::runtime_error(Message), status(Status) {}
  int status;
};

struct TOptions {
  std::string output = "map.png";
  std::string batch;  // --batch FILE: one picture per line through the screenshot pool
  double lat = 20, lng = 0;
  double zoom = 1;
  bool viewGiven = false;  // --center or --zoom given: the view is not fitted to the data
  int width = 1024, height = 512;
  double rotation = 0;
  std::string tiles;
  std::string style;
  std::string archiveName;
  std::string wms, layers;
  int epsg = 0;  // 0: chosen by the layer from the service's capabilities
  std::vector<std::string> data;
  cli::TCsvOverrides csv;  // the CSV files' coordinate columns and separator, when given
  double timeout = 30;
  std::string cache;
  bool quiet = false;
  bool keepGoing = false;
  bool scaleBar = false, graticule = false, compass = false;
  bool attribution = true;  // the sources' credit in the bottom-right corner
  bool cluster = false;
  bool heatmap = false;  // the data files' points drawn as a heat map
  std::vector<double> route;                // latitude, longitude pairs
  std::vector<std::string> routeAddresses;  // or addresses, in order
  std::string routingUrl;
  std::string geocodeUrl;
};

bool isTemplate(const std::string& s) {
  return (s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0) && s.find("{z}") != std::string::npos &&
         s.find("{x}") != std::string::npos && s.find("{y}") != std::string::npos;
}

// Extensions whose files are read by a reader of their own; any other file may be a CSV table
// (a download such as "occurrence.txt"), known by its header.
bool ownReader(const std::string& Extension) {
  static const std::set<std::string> kOwn = {".csv", ".gpx", ".kml", ".geojson", ".geojsonl", ".json",
                                             ".wkt", ".osm", ".olt", ".pbf", ".zip", ".kmz"};
  return kOwn.count(Extension) > 0;
}

TOptions parse(int argc, char** argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (a == "--list-providers") {
      for (int p = 0; p < kTileServerCount; ++p)
        if (p != tsNone && p != tsOwnerDraw && p != tsCustom) std::printf("%s\n", kProviderNames[p]);
      std::exit(0);
    }
    // The options without a value: each sets its switch.
    static const std::pair<const char*, std::pair<bool TOptions::*, bool>> switches[] = {
        {"-q", {&TOptions::quiet, true}},           {"--quiet", {&TOptions::quiet, true}},
        {"--no-attribution", {&TOptions::attribution, false}}, {"--keep-going", {&TOptions::keepGoing, true}},
        {"--scale-bar", {&TOptions::scaleBar, true}}, {"--graticule", {&TOptions::graticule, true}},
        {"--compass", {&TOptions::compass, true}},   {"--cluster", {&TOptions::cluster, true}},
        {"--heatmap", {&TOptions::heatmap, true}}};
    const auto flag = std::find_if(std::begin(switches), std::end(switches), [&](const auto& s) { return a == s.first; });
    if (flag != std::end(switches)) {
      o.*(flag->second.first) = flag->second.second;
      continue;
    }
    if (a.rfind("-", 0) != 0) throw TUsageError("unexpected argument \"" + a + "\"");
    static const char* const withValue[] = {"-o",    "--output", "--center",       "--centre", "--zoom",
                                            "--size", "--rotation", "--tiles",     "--style",  "--archive-name",
                                            "--wms",  "--layers",   "--epsg",      "--data",   "--timeout",
                                            "--cache", "--route", "--routing-url", "--geocode-url",
                                            "--csv-lat", "--csv-lng", "--csv-sep", "--batch"};
    if (std::find(std::begin(withValue), std::end(withValue), a) == std::end(withValue))
      throw TUsageError("unknown option " + a);
    if (i + 1 >= argc) throw TUsageError(a + " needs a value");
    const std::string v = argv[++i];
    if (a == "-o" || a == "--output") {
      if (v.empty()) throw TUsageError(a + " needs a file name");
      o.output = v;
    } else if (a == "--batch") {
      if (v.empty()) throw TUsageError(a + " needs a file name");
      o.batch = v;
    } else if (a == "--center" || a == "--centre") {
      std::tie(o.lat, o.lng) = pair(a, v, ',', -90, 90, -180, 180);
      o.viewGiven = true;
    } else if (a == "--zoom") {
      o.zoom = number(a, v, 0, 23);
      o.viewGiven = true;
    } else if (a == "--size") {
      const auto [w, h] = pair(a, lower(v), 'x', 16, 8192, 16, 8192);
      if (w != std::floor(w) || h != std::floor(h)) throw TUsageError(a + ": sizes are whole pixels");
      o.width = static_cast<int>(w);
      o.height = static_cast<int>(h);
    } else if (a == "--rotation") {
      o.rotation = number(a, v, -3600, 3600);
    } else if (a == "--tiles") {
      o.tiles = v;
    } else if (a == "--style") {
      o.style = v;
    } else if (a == "--archive-name") {
      if (v.empty() || v.find('/') != std::string::npos || v == "..") throw TUsageError(a + ": not a folder name");
      o.archiveName = v;
    } else if (a == "--wms") {
      o.wms = v;
    } else if (a == "--layers") {
      o.layers = v;
    } else if (a == "--epsg") {
      o.epsg = static_cast<int>(number(a, v, 1, 999999));
    } else if (a == "--data") {
      o.data.push_back(v);
    } else if (a == "--csv-lat" || a == "--csv-lng") {
      if (v.empty()) throw TUsageError(a + " needs a column name");
      (a == "--csv-lat" ? o.csv.latitude : o.csv.longitude) = v;
    } else if (a == "--csv-sep") {
      o.csv.separator = cli::csvSeparator(a, v);
    } else if (a == "--timeout") {
      o.timeout = number(a, v, 0.1, 3600);
    } else if (a == "--cache") {
      if (v.empty()) throw TUsageError(a + " needs a folder name");
      // The map takes absolute folders only: a relative one is taken from the current folder.
      o.cache = fs::absolute(v).lexically_normal().string();
    } else if (a == "--route") {
      cli::TRoutePoints points = cli::routePoints(a, v);
      o.route = std::move(points.positions);
      o.routeAddresses = std::move(points.addresses);
    } else if (a == "--routing-url") {
      o.routingUrl = v;
    } else if (a == "--geocode-url") {
      o.geocodeUrl = v;
    } else {
      throw TUsageError("unknown option " + a);
    }
  }
  if (o.graticule && o.compass)
    throw TUsageError("--graticule and --compass cannot both be given (the grid and the compass exclude each other)");
  if (o.cluster && o.data.empty()) throw TUsageError("--cluster needs --data");
  if (!o.batch.empty()) {
    // The pool's pictures are views of their own, unrotated, of the base map and the shapes.
    if (o.viewGiven) throw TUsageError("--batch gives each picture its view: --center and --zoom do not go with it");
    if (std::fmod(o.rotation, 360.0) != 0) throw TUsageError("--rotation does not go with --batch");
    if (!o.wms.empty()) throw TUsageError("--wms does not go with --batch");
    if (o.heatmap) throw TUsageError("--heatmap does not go with --batch");
    if (o.scaleBar || o.graticule || o.compass)
      throw TUsageError("--scale-bar, --graticule and --compass do not go with --batch");
  }
  if (o.heatmap && o.data.empty()) throw TUsageError("--heatmap needs --data");
  const bool csvGiven = !o.csv.latitude.empty() || !o.csv.longitude.empty() || o.csv.separator != 0;
  if (csvGiven && std::none_of(o.data.begin(), o.data.end(), [](const std::string& f) {
        const std::string ext = lower(fs::path(f).extension().string());
        return ext == ".csv" || !ownReader(ext);
      }))
    throw TUsageError("--csv-lat, --csv-lng and --csv-sep go with a CSV file given with --data");
  const bool route = !o.route.empty() || !o.routeAddresses.empty();
  if (route && o.routingUrl.empty()) throw TUsageError("--route needs --routing-url");
  if (!route && !o.routingUrl.empty()) throw TUsageError("--routing-url belongs to --route");
  if (!o.routeAddresses.empty() && o.geocodeUrl.empty()) throw TUsageError("a --route of addresses needs --geocode-url");
  if (o.routeAddresses.empty() && !o.geocodeUrl.empty()) throw TUsageError("--geocode-url belongs to a --route of addresses");
  for (const auto& [name, url] : {std::pair<const char*, std::string>{"--routing-url", o.routingUrl},
                                  std::pair<const char*, std::string>{"--geocode-url", o.geocodeUrl}})
    if (!url.empty() && lower(url).rfind("http://", 0) != 0 && lower(url).rfind("https://", 0) != 0)
      throw TUsageError(std::string(name) + ": \"" + url + "\" is not an http or https address");
  if (!o.wms.empty() && o.layers.empty()) throw TUsageError("--wms needs --layers");
  if (o.wms.empty() && !o.layers.empty()) throw TUsageError("--layers belongs to --wms");
  if (!o.wms.empty() && o.wms.rfind("http://", 0) != 0 && o.wms.rfind("https://", 0) != 0)
    throw TUsageError("--wms: \"" + o.wms + "\" is not an http or https address");
  if (!o.style.empty() && !o.tiles.empty() && lower(fs::path(o.tiles).extension().string()) != ".zip")
    throw TUsageError("--style goes with a tile archive (--tiles FILE.zip)");
  if (!o.tiles.empty() && lower(fs::path(o.tiles).extension().string()) != ".zip" && !isTemplate(o.tiles) &&
      !providerByName(o.tiles))
    throw TUsageError("--tiles: \"" + o.tiles +
                      "\" is no provider name (see --list-providers), no http(s) URL template with {z}, {x} "
                      "and {y}, and no .zip archive");
  if (o.tiles.empty() && o.wms.empty() && !o.style.empty()) throw TUsageError("--style needs --tiles FILE.zip");
  return o;
}

// Where a JSON document stops being JSON: empty when it is one whole value, otherwise the reason
// and its place ("line 3, column 14: ..."). Strict JSON (RFC 8259), nested at most 512 deep.
class TJsonCheck {
public:
  explicit TJsonCheck(const std::string& Text) : t(Text) {}
  std::string Problem() {
    try {
      blanks();
      value(0);
      blanks();
      if (p < t.size()) fail("text after the end of the document");
    } catch (const std::string& why) {
      return why;
    }
    return {};
  }

private:
  [[noreturn]] void fail(const std::string& why) const {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < p && i < t.size(); ++i) {
      if (t[i] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    throw "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
        (p >= t.size() ? std::string("the document ends too early (") + why + ")" : why);
  }
  void blanks() {
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t' || t[p] == '\n' || t[p] == '\r')) ++p;
  }
  void expect(char c) {
    if (p >= t.size() || t[p] != c) fail(std::string("'") + c + "' expected");
    ++p;
  }
  void value(int depth) {
    if (depth > 512) fail("nested too deep");
    if (p >= t.size()) fail("a value expected");
    const char c = t[p];
    if (c == '{') {
      ++p;
      blanks();
      if (p < t.size() && t[p] == '}') {
        ++p;
        return;
      }
      for (;;) {
        blanks();
        if (p >= t.size() || t[p] != '"') fail("a member name in double quotes expected");
        string();
        blanks();
        expect(':');
        blanks();
        value(depth + 1);
        blanks();
        if (p < t.size() && t[p] == ',') {
          ++p;
          continue;
        }
        expect('}');
        return;
      }
    }
    if (c == '[') {
      ++p;
      blanks();
      if (p < t.size() && t[p] == ']') {
        ++p;
        return;
      }
      for (;;) {
        blanks();
        value(depth + 1);
        blanks();
        if (p < t.size() && t[p] == ',') {
          ++p;
          continue;
        }
        expect(']');
        return;
      }
    }
    if (c == '"') return string();
    for (const char* word : {"true", "false", "null"})
      if (t.compare(p, std::strlen(word), word) == 0) {
        p += std::strlen(word);
        return;
      }
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    fail("not a JSON value");
  }
  void string() {
    ++p;
    while (p < t.size() && t[p] != '"') {
      if (static_cast<unsigned char>(t[p]) < 0x20) fail("a control character inside a string");
      if (t[p] == '\\') {
        ++p;
        if (p >= t.size()) break;
        if (t[p] == 'u') {
          for (int i = 1; i <= 4; ++i)
            if (p + i >= t.size() || !std::isxdigit(static_cast<unsigned char>(t[p + i])))
              fail("\\u needs four hexadecimal digits");
          p += 4;
        } else if (std::strchr("\"\\/bfnrt", t[p]) == nullptr) {
          fail("an unknown escape");
        }
      }
      ++p;
    }
    expect('"');
  }
  void number() {
    const size_t start = p;
    if (t[p] == '-') ++p;
    const auto digits = [this] {
      const size_t from = p;
      while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p;
      if (p == from) fail("a digit expected");
    };
    digits();
    if (p < t.size() && t[p] == '.') {
      ++p;
      digits();
    }
    if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
      ++p;
      if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
      digits();
    }
    (void)start;
  }
  const std::string& t;
  size_t p = 0;
};

// A tile's failure in words.
std::string tileErrorText(int32_t Code) {
  switch (Code) {
    case TILE_ERROR_NETWORK: return "the request failed: no answer from the server, or an error status";
    case TILE_ERROR_NO_DATA: return "the answer holds no tile";
    case TILE_ERROR_FILE_UNREADABLE: return "the cached tile file cannot be read";
    case 400: return "HTTP 400 bad request";
    case 401: return "HTTP 401 unauthorised (a key is needed)";
    case 403: return "HTTP 403 forbidden";
    case 404: return "HTTP 404 not found";
    case 408: return "HTTP 408 request time-out";
    case 410: return "HTTP 410 gone";
    case 429: return "HTTP 429 too many requests";
    case 500: return "HTTP 500 server error";
    case 502: return "HTTP 502 bad gateway";
    case 503: return "HTTP 503 service unavailable";
    case 504: return "HTTP 504 gateway time-out";
    default: break;
  }
  if (Code >= 100 && Code <= 599) return "HTTP " + std::to_string(Code);
  return "failed with code " + std::to_string(Code);
}

void requireReadable(const std::string& what, const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw TRenderError(kExitUnreadable, what + " \"" + path + "\" does not exist or is not a file");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw TRenderError(kExitUnreadable, what + " \"" + path + "\" cannot be read");
  std::fclose(f);
}

// A temporary folder removed when the program ends.
struct TTempDir {
  fs::path path;
  TTempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvane-render-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw TRenderError(kExitFailure, "cannot create a temporary folder");
    path = pattern;
  }
  ~TTempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// What the tile servers reported while the picture was made.
struct TTileReport {
  std::set<std::tuple<int, int, int>> asked, arrived;
  std::map<std::tuple<int, int, int>, int32_t> failed;  // tile -> error code
  std::map<std::tuple<int, int, int>, std::string> reasons;  // tile -> why its request failed
  int connexionErrors = 0;
};

std::string tileName(const std::tuple<int, int, int>& t) {
  return std::to_string(std::get<0>(t)) + "/" + std::to_string(std::get<1>(t)) + "/" + std::to_string(std::get<2>(t));
}

// Tiles the archive does not hold (written by the download threads).
struct TMissingEntries {
  std::mutex lock;
  std::set<std::tuple<int, int, int>> tiles;
  std::atomic<bool> vectorUnstyled{false};  // an archive given without a style holds vector tiles
};

// A tile archive (the bundled world map or --tiles FILE.zip), not a network source.
bool archiveSource(const TOptions& o) {
  return o.tiles.empty() || lower(fs::path(o.tiles).extension().string()) == ".zip";
}

// Whether OpenStreetMap data are drawn (an ".osm" or ".olt" file among --data): the picture
// then carries their credit, as their licence asks.
bool showsOsmData(const TOptions& o) {
  return std::any_of(o.data.begin(), o.data.end(), [](const std::string& f) {
    const std::string ext = lower(fs::path(f).extension().string());
    return ext == ".osm" || ext == ".olt";
  });
}

// Whether the file is an OpenStreetMap PBF file: its first blob header names an OSMHeader or
// OSMData blob.
bool isOsmPbf(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  char head[32] = {};
  in.read(head, sizeof head);
  const std::string_view start(head, static_cast<size_t>(in.gcount()));
  return start.size() > 4 && (start.find("OSMHeader") != std::string_view::npos ||
                              start.find("OSMData") != std::string_view::npos);
}


// Sets the tile source of the map. With a cache folder, the archive is the control's local
// archive, extracted into that folder as the control does; without one the download threads
// read its entries straight into memory through Direct (which must outlive the map), and no tile
// goes to disk.
// The route through o.route (or the addresses o.routeAddresses, found by the Nominatim server
// o.geocodeUrl), asked of the OSRM-protocol server o.routingUrl through the map's routing front
// and drawn as a line of the group "route" with its start and end markers; answers that group. A
// route that cannot be had stops the program with the server's reason.
TLWShapes* drawRoute(TOrvaneControl& map, const TOptions& o) {
  TLWRouting* routing = map.Routing();
  if (routing == nullptr || map.ShapesGroup() == nullptr) throw TRenderError(kExitFailure, "the map has no shapes");
  const auto hostOf = [](std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
  };
  _OSRM_ROUTING_URL = hostOf(o.routingUrl);
  routing->Engine(reOSRM);
  auto* front = dynamic_cast<TLWGeoLocalise*>(map.GeoLocalise());
  if (!o.routeAddresses.empty()) {
    if (front == nullptr) throw TRenderError(kExitFailure, "the map has no geocoding front");
    front->setNominatimServeur(hostOf(o.geocodeUrl));
  }
  // The route goes through the points in the order given: the map's geocoding front asks for an
  // optimised order by default.
  if (front != nullptr) front->setOptimizeRoute(false);
  routing->Asynchronous = false;
  routing->GroupName = "route";
  routing->Color = 0xFFD7261E;
  routing->Weight = 5;
  TLWShapeLine* line = map.ShapesGroup()->getShapes("route")->Lines()->AddLine();
  line->setColor(routing->Color);
  line->setWeight(routing->Weight);
  // The reason of a failure, from the manager's message (whether or not the map is active).
  std::string reason;
  TLWShapesGroup* shapes = map.ShapesGroup();
  const TOnNotify previous = shapes->OnNotify;
  shapes->OnNotify = [&](uint32_t Code, TObject* Param) {
    if (Code == 3037)
      if (auto* r = dynamic_cast<TLWThreadDataRoute*>(Param)) reason = r->Error();
    if (previous) previous(Code, Param);
  };
  if (!o.routeAddresses.empty()) {
    std::string destination;
    for (size_t i = 1; i < o.routeAddresses.size(); ++i) destination += (i > 1 ? "|" : "") + o.routeAddresses[i];
    routing->Request(o.routeAddresses[0], destination, "", line);
  } else {
    routing->Request(o.route, "", line);
  }
  shapes->OnNotify = previous;
  // The reason names the service and its host.
  if (line->Count() < 2)
    throw TRenderError(kExitUnreachable, reason.empty() ? "route from " + o.routingUrl + ": no route" : "route: " + reason);
  // The markers come with the route message, which an inactive map does not hear. Their
  // pictures are decoded by the image pool while the picture is drawn.
  if (line->getShapes()->Markers()->Count() == 0) routing->AddStartEndMarkers(line);
  return line->getShapes();
}

// An archive whose tiles are not under Folder (its file name, or --archive-name) would give none:
// the run stops at once, naming the folders it holds.
void requireTileFolder(const std::string& Archive, const std::string& Folder, TLWMapZip* Zip) {
  int32_t lowest = 0, deepest = 0;
  if (Zip == nullptr || Zip->TileZooms(Folder, lowest, deepest)) return;
  const std::vector<std::string> folders = Zip->TileFolders();
  if (folders.empty())
    throw TRenderError(kExitUnreadable, "tile archive \"" + Archive + "\" holds no tiles (entries FOLDER/z/x/y)");
  std::string list;
  for (size_t i = 0; i < folders.size() && i < 10; ++i) list += (i > 0 ? ", \"" : "\"") + folders[i] + "\"";
  if (folders.size() > 10) list += ", ...";
  throw TRenderError(kExitUnreadable, "tile archive \"" + Archive + "\" holds no tiles under \"" + Folder +
                                          "/\"; its tiles are under " + list + ": give the folder with --archive-name " +
                                          folders.front());
}

void setSource(TOrvaneControl& map, const TOptions& o, const std::string& cache, TMissingEntries& missing,
               std::unique_ptr<TLWMapZip>& Direct) {
  map.setLocalCache(cache);
  std::string archive = o.tiles, style = o.style, name = o.archiveName;
  if (archive.empty()) {
    archive = std::string(ORVANE_WORLD_DIR) + "/world.zip";
    style = std::string(ORVANE_WORLD_DIR) + "/style.json";
  }
  if (const std::optional<TTileServer> p = providerByName(archive)) {
    if (lower(fs::path(archive).extension().string()) != ".zip") {
      map.setTileServer(*p);
      return;
    }
  }
  if (isTemplate(archive)) {
    map.setTileServer(tsCustom);
    TTileServerInfo& info = *map.getTileServerInfo();
    info.setName("custom");
    info.setGetTileFilename([url = archive](std::string& Url, int32_t x, int32_t y, int32_t z) {
      std::string u = url;
      const auto put = [&u](const std::string& key, const std::string& value) {
        for (size_t at = u.find(key); at != std::string::npos; at = u.find(key, at + value.size()))
          u.replace(at, key.size(), value);
      };
      put("{z}", std::to_string(z));
      put("{x}", std::to_string(x));
      put("{y}", std::to_string(y));
      Url = u;
    });
    return;
  }
  // A zipped archive: vector tiles painted by a style document, or raster tiles.
  requireReadable("tile archive", archive);
  if (!style.empty()) {
    requireReadable("style document", style);
    {
      std::ifstream in(style, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) throw TRenderError(kExitUnreadable, "style document \"" + style + "\" cannot be read");
      const std::string problem = TJsonCheck(text).Problem();
      if (!problem.empty())
        throw TRenderError(kExitUnreadable, "style document \"" + style + "\": " + problem + "; it is no JSON document");
    }
    if (!map.setVMTTileServer(fs::absolute(style).string(), "", nullptr))
      throw TRenderError(kExitUnreadable, "style document \"" + style + "\" is empty or cannot be read");
    // What the style refused: nothing of it usable stops the program, a layer left out is said.
    const TVectorStyles& styles = map.LWCanvas()->VectorStyles();
    for (const std::string& m : styles.Messages())
      std::fprintf(stderr, "orvane-render: style document \"%s\": %s\n", style.c_str(), m.c_str());
    if (styles.RuleCount() == 0 && !styles.LastError().empty())
      throw TRenderError(kExitUnreadable, "style document \"" + style + "\": " + styles.LastError());
  } else {
    map.setTileServer(tsCustom);
  }
  const std::string folder = !name.empty() ? name : fs::path(archive).stem().string();
  map.getTileServerInfo()->setName(folder);
  TTileServerInfo& info = *map.getTileServerInfo();
  try {
    if (cache.empty()) {
      Direct = std::make_unique<TLWMapZip>(archive, std::string());
      info.setGetTileStream([zip = Direct.get(), folder](int32_t, TMemoryStream& Stream, int32_t x, int32_t y, int32_t z) {
        zip->ReadStream(folder + "/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y), Stream);
      });
      if (TLWShapesGroup* shapes = map.ShapesGroup()) shapes->setMapZip(Direct.get());
      // The source goes as deep as the archive's tiles; the map draws its deepest tiles larger
      // beyond that.
      int32_t lowest = 0, deepest = 0;
      if (Direct->TileZooms(folder, lowest, deepest)) info.MaxZoom = static_cast<uint8_t>(deepest);
    } else {
      map.setLocalArchive(archive);
    }
  } catch (const std::exception& e) {
    throw TRenderError(kExitUnreadable, std::string("tile archive \"") + archive + "\": " + e.what());
  }
  requireTileFolder(archive, folder, Direct ? Direct.get() : map.MapServer()->MapZip());
  // An entry the archive lacks reaches the map as an empty tile: note which. Vector tiles with no
  // style to paint them are noted too: the run ends at once.
  info.setGetTileStream([read = info.GetTileStream(), &missing, styled = !style.empty()](
                            int32_t Thread, TMemoryStream& Stream, int32_t x, int32_t y, int32_t z) {
    if (read) read(Thread, Stream, x, y, z);
    if (Stream.Size() > 0) {
      if (!styled) {
        const int64_t at = Stream.Position();
        if (DetectTileStreamType(&Stream) == stVMT) missing.vectorUnstyled = true;
        Stream.setPosition(at);
      }
      return;
    }
    std::lock_guard<std::mutex> guard(missing.lock);
    missing.tiles.insert({z, x, y});
  });
}

// What a WMS tile request failed with, in the service's words where it gave some: the text of a
// ServiceException, the title of an HTML page, the HTTP status, else the request's own reason.
std::string wmsTileFault(TTileInfo& Info, int32_t Code) {
  std::string said;
  const std::string text = Info.Stream() != nullptr && Info.Stream()->Size() > 0 ? Info.DataString() : std::string();
  // The text of the first element named Open (its start tag, not one of a longer name).
  const auto between = [&text](std::string_view open, std::string_view close) {
    size_t at = text.find(open);
    while (at != std::string::npos && at + open.size() < text.size() && text[at + open.size()] != '>' &&
           !std::isspace(static_cast<unsigned char>(text[at + open.size()])))
      at = text.find(open, at + 1);
    if (at == std::string::npos) return std::string();
    at = text.find('>', at);
    const size_t end = at == std::string::npos ? at : text.find(close, at);
    if (end == std::string::npos) return std::string();
    // Its words, each run of blanks made one space.
    std::string out;
    for (size_t i = at + 1; i < end; ++i) {
      const bool blank = std::isspace(static_cast<unsigned char>(text[i])) != 0;
      if (!blank) out += text[i];
      else if (!out.empty() && out.back() != ' ') out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  };
  if (std::string e = between("<ServiceException", "</ServiceException"); !e.empty()) said = "\"" + e + "\"";
  else if (std::string t = between("<title", "</title"); !t.empty()) said = "an HTML page, \"" + t + "\"";
  else if (text.find("<html") != std::string::npos || text.find("<HTML") != std::string::npos) said = "an HTML page";
  const int32_t status = Info.HttpStatus();
  if (status > 0 && status != 200) said = "HTTP " + std::to_string(status) + (said.empty() ? "" : ", " + said);
  if (said.empty()) said = !Info.ErrorReason().empty() ? Info.ErrorReason() : tileErrorText(Code);
  return said;
}

// A request to Url that had no answer: whether its host is not known or refused the connection,
// in words, else Said. The host is tried once, for at most two seconds.
std::string connectionFault(const std::string& Url, const std::string& Said) {
  const size_t scheme = Url.find("://");
  if (scheme == std::string::npos) return Said;
  const size_t from = scheme + 3, end = std::min(Url.find_first_of("/?#", from), Url.size());
  std::string host = Url.substr(from, end - from);
  host = host.substr(host.rfind('@') == std::string::npos ? 0 : host.rfind('@') + 1);
  std::string port = lower(Url.substr(0, scheme)) == "https" ? "443" : "80";
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return Said;
    if (close + 1 < host.size() && host[close + 1] == ':') port = host.substr(close + 2);
    host = host.substr(1, close - 1);
  } else if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
    port = host.substr(colon + 1);
    host.resize(colon);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
    return "the host \"" + host + "\" is not known";
  bool refused = false;
  const int s = socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
  if (s >= 0) {
    int error = 0;
    if (connect(s, found->ai_addr, found->ai_addrlen) != 0) error = errno;
    if (error == EINPROGRESS) {
      pollfd wait{s, POLLOUT, 0};
      socklen_t length = sizeof error;
      error = poll(&wait, 1, 2000) == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 ? error : 0;
    }
    refused = error == ECONNREFUSED;
    close(s);
  }
  freeaddrinfo(found);
  return refused ? "the connection to " + host + " port " + port + " was refused" : Said;
}

// The layers of Names (comma-separated) the service's capabilities do not name, as a message
// naming those they do; empty when all are there.
std::string missingWmsLayers(const TLWNativeWMS& Layer, std::string_view Names) {
  std::set<std::string> offered;
  for (const TLWRecordLayer& r : Layer.LayersList()) offered.insert(r.Name);
  std::string missing;
  for (size_t from = 0; from <= Names.size();) {
    const size_t comma = std::min(Names.find(',', from), Names.size());
    const std::string name(Names.substr(from, comma - from));
    if (!name.empty() && !offered.count(name)) missing += (missing.empty() ? "\"" : ", \"") + name + "\"";
    from = comma + 1;
  }
  if (missing.empty()) return {};
  std::string list;
  for (const std::string& n : offered) {
    if (list.size() > 200) {
      list += ", ...";
      break;
    }
    list += (list.empty() ? "\"" : ", \"") + n + "\"";
  }
  return "it has no layer " + missing + (list.empty() ? " (its capabilities name none)" : " (its layers: " + list + ")");
}

// The deepest zoom the view may take.
constexpr uint8_t kMaxViewZoom = 23;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_RENDER_FULL_TEARDOWN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_RENDER_FULL_TEARDOWN 1
#endif
#endif

// The end of a run once the picture is written and closed. With no disk cache in use (an
// archive read into memory) the terminal output is flushed and the process ends with Status at
// once: stopping the download threads and freeing the map, its caches and fonts one by one would
// only give memory back to a process that is ending, at a cost of tens of milliseconds. With a
// cache folder the map is taken down as usual, so that the tiles still being written to it are
// written whole (and a temporary folder is removed after them). Built with a sanitizer, the
// program always frees everything, so that the leak check still sees what the map owns.
int finish(int Status, bool DiskCache) {
#ifdef ORVANE_RENDER_FULL_TEARDOWN
  (void)DiskCache;
  return Status;
#else
  if (DiskCache) return Status;
  std::fflush(nullptr);
  _exit(Status);
#endif
}

// The pictures of a --batch file, rendered one after the other by the map's screenshot pool once
// the map holds its source and shapes. Each hidden map is given the source once (copying the
// map's settings carries neither a vector style nor the zoom range) and each picture's view is
// placed again after that, exactly as a single run places it (a fractional zoom included).
// Answers the exit status: 3 when a line of the file was bad, else 5 when a picture did not
// complete in time, 1 when one could not be written, 0 when all were written.
int runBatch(TOrvaneControl& map, const TOptions& o, const cli::TBatch& batch, const std::string& cache,
             TMissingEntries& missing, std::vector<std::unique_ptr<TLWMapZip>>& archives,
             std::chrono::steady_clock::time_point deadline, const std::string& hostError) {
  const auto start = std::chrono::steady_clock::now();
  const fs::path folder = fs::path(o.output).parent_path();
  TLWOffScreenScreenShot* pool = map.ScreenShots();
  if (pool == nullptr) throw TRenderError(kExitFailure, "the map has no screenshot service");
  pool->setWidth(o.width);
  pool->setHeight(o.height);
  pool->setShowShapes(true);
  std::map<std::string, const cli::TBatchPicture*> byName;
  for (const cli::TBatchPicture& p : batch.pictures) byName.emplace(p.name, &p);
  std::set<TOrvaneControl*> ready;  // hidden maps that hold the source
  std::set<std::string> written;
  std::map<std::string, std::string> writeErrors;  // name -> why its file was not written
  TOrvaneControl* lastMap = nullptr;
  std::string lastName;
  pool->OnBeforeScreenShot = [&](TOrvaneControl* m) {
    // The previous picture ended without one: its map timed out, and lost its source.
    if (lastMap != nullptr && !written.count(lastName)) ready.erase(lastMap);
    const std::string name = pool->ActiveName(pool->Count() - 1);
    lastMap = m;
    lastName = name;
    if (!ready.count(m)) {
      std::unique_ptr<TLWMapZip> direct;
      setSource(*m, o, cache, missing, direct);
      if (showsOsmData(o)) cli::CreditOpenStreetMap(*m);
      if (direct) archives.push_back(std::move(direct));
      m->setMinZoom(0);
      m->setMaxZoom(kMaxViewZoom);
      m->setScaleMarkerToZoom(false);
      m->setPrechargingTiles(false);
      if (archiveSource(o))
        for (int32_t i = 0; i < 4; ++i)
          if (TThreadTilePool* tiles = m->MapServer()->ThreadTilePool(i)) tiles->setInterval(1);
      ready.insert(m);
    }
    m->setShowCopyrightTile(o.attribution);
    // A picture may wait for its tiles as long as the run has time left.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    m->setMaximumTilesTimeout(std::max<int64_t>(left.count(), 1));
    const auto found = byName.find(name);
    if (found == byName.end()) return;
    const cli::TBatchPicture& p = *found->second;
    // A box or a circle is fitted by the map itself (locked, it draws nothing), at the same size;
    // its view is taken over by the hidden map.
    double zoom = p.c, lat = p.a, lng = p.b;
    if (p.kind == 2 || p.kind == 3) {
      if (p.kind == 2)
        map.fitBounds(p.a, p.b, p.c, p.d);
      else
        map.fitBoundsRadius(p.a, p.b, p.c);
      zoom = map.NumericalZoom();
      lat = map.Center().Lat;
      lng = map.Center().Lng;
    }
    m->setNumericalZoom(zoom);
    m->setCenter(lat, lng);
  };
  pool->OnScreenShot = [&](const std::string& Name, TBitmap* Shot) {
    TOrvaneControl* m = pool->ActiveMap(0);
    if (Shot == nullptr) return;
    // Off screen, the picture lacks the sources' credit, which the host's layout draws.
    if (m != nullptr && o.attribution && !m->AttributionText().empty()) {
      TCairoCanvas canvas(*Shot);
      m->FMXDraw_Copyright(canvas);
      canvas.EndScene();
    }
    const std::string file = (folder / (Name + ".png")).string();
    std::string error;
    if (!WriteSurfacePng(Shot->Surface(), file, &error)) {
      writeErrors[Name] = error;
      return;
    }
    written.insert(Name);
    if (!o.quiet)
      std::fprintf(stderr, "%s: %dx%d, %.2f s\n", file.c_str(), Shot->Width(), Shot->Height(),
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  };
  for (const cli::TBatchPicture& p : batch.pictures) {
    if (p.kind == 2)
      pool->ScreenShot(p.a, p.b, p.c, p.d, p.name);
    else if (p.kind == 3)
      pool->ScreenShot(p.a, p.b, p.c, p.name);
    else
      pool->ScreenShot(p.a, p.b, static_cast<int32_t>(std::floor(p.c)), p.name);
  }
  const auto ended = [pool] { return pool->Count() == 0 && pool->WaitCount() == 0; };
  while (!ended() && std::chrono::steady_clock::now() < deadline && hostError.empty())
    Dispatcher().pumpUntil(ended, 20);
  // Nothing more reaches this run's state.
  pool->OnBeforeScreenShot = nullptr;
  pool->OnScreenShot = nullptr;
  if (!hostError.empty()) throw TRenderError(kExitFailure, "error while rendering: " + hostError);
  const bool timedOut = !ended();
  bool incomplete = false;
  for (const cli::TBatchPicture& p : batch.pictures)
    if (!written.count(p.name) && !writeErrors.count(p.name)) {
      incomplete = true;
      std::fprintf(stderr, "orvane-render: --batch %s line %d: picture \"%s\" %s\n", o.batch.c_str(), p.line,
                   p.name.c_str(),
                   timedOut ? "not complete at the time-out, not written" : "its tiles did not arrive in time, not written");
    }
  for (const auto& [name, e] : writeErrors) std::fprintf(stderr, "orvane-render: picture \"%s\": %s\n", name.c_str(), e.c_str());
  const int status = !batch.faults.empty() ? kExitUnreadable
                     : !writeErrors.empty() ? kExitFailure
                     : incomplete           ? kExitIncomplete
                                            : 0;
  return finish(status, !cache.empty());
}

int run(const TOptions& o) {
  // --timeout bounds the whole run: the files, the route and the tiles.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(static_cast<int64_t>(o.timeout * 1000));
  const auto remainingMs = [&deadline] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<uint32_t>(std::clamp<int64_t>(left.count(), 1, UINT32_MAX));
  };
  for (const std::string& f : o.data) requireReadable("map-data file", f);
  // The pictures of a --batch file; its bad lines are reported at once, the others rendered.
  cli::TBatch batch;
  if (!o.batch.empty()) {
    requireReadable("--batch file", o.batch);
    std::ifstream in(o.batch, std::ios::binary);
    batch = cli::readBatch(in);
    for (const cli::TBatchFault& f : batch.faults)
      std::fprintf(stderr, "orvane-render: --batch %s line %d: %s\n", o.batch.c_str(), f.line, f.reason.c_str());
    if (batch.pictures.empty() && batch.faults.empty())
      throw TRenderError(kExitUnreadable, "--batch file \"" + o.batch + "\" holds no picture line");
  }
  // Tiles of a network source go through a disk cache, a temporary one unless --cache names one;
  // an archive's are read into memory.
  std::optional<TTempDir> temp;
  std::string cache = o.cache;
  if (cache.empty() && !archiveSource(o)) {
    temp.emplace();
    cache = temp->path.string();
  }

  // What the map's callbacks write to lives longer than the map: the host (which owns the map)
  // is declared after it, so it goes first, and hand-backs the map's destruction still runs
  // find these alive.
  std::string hostError;
  TMissingEntries notInArchive;
  TTileReport report;
  auto lastReport = std::chrono::steady_clock::now();
  bool complete = false;
  TOrvaneObserver watch;
  std::unique_ptr<TLWMapZip> archive;  // read by the download threads until the map is gone
  std::vector<std::unique_ptr<TLWMapZip>> hiddenArchives;  // the same, for the screenshot pool's maps

  Dispatcher().setMainThread();
  // A WMS service draws its images when asked, and one busy drawing the screen's images may stay
  // silent for seconds before its capabilities or an image: the run's requests may wait for an
  // answer as long as the run may last (the clients the map makes take this).
  if (!o.wms.empty()) _IDHTTP_READTIMEOUT.store(static_cast<int32_t>(std::min<uint32_t>(remainingMs(), INT32_MAX)));
  ui::THeadlessHost host(o.width, o.height);
  host.OnException = [&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      if (hostError.empty()) hostError = x.what();
    } catch (...) {
      if (hostError.empty()) hostError = "unknown error";
    }
  };

  // The map sits in a frame the size of the picture: a rotated map grows beyond it (so that the
  // corners are covered) and the frame clips it. Both are owned by the host's form.
  auto* frame = new ui::TControl(host.Form());
  frame->setParent(host.Form());
  frame->SetBounds(0, 0, static_cast<float>(o.width), static_cast<float>(o.height));
  auto* map = new TOrvaneControl(frame);
  map->SetBounds(0, 0, static_cast<float>(o.width), static_cast<float>(o.height));
  map->Loaded();
  // Nothing is drawn before the source, the data and the view are set: a drawing would ask the
  // default source for the tiles of the default view.
  map->LockDraw();
  // A picture shows the shapes at the sizes their files give, at every zoom.
  map->setScaleMarkerToZoom(false);
  // One picture of one zoom: the screens of the zooms around it are never shown.
  map->setPrechargingTiles(false);

  // Shapes of the map-data files (first, so that the options below win over their [map] part).
  // GeoJSON, KML, GPX and WKT files are read by the groups' loaders on workers, which report a
  // file that did not read whole here; OpenStreetMap files by the map's OpenStreetMap reader.
  std::vector<std::string> loadErrors;
  map->ShapesGroup()->OnLoadError = [&loadErrors](TObject*, const std::string& Reason) { loadErrors.push_back(Reason); };
  // The groups the files put shapes in (the map has some of its own, and a file may fill one of
  // them).
  std::set<TLWShapes*> dataGroups;
  const auto timeoutText = [&o] {
    char text[64];
    std::snprintf(text, sizeof text, "not read within the time-out (%g s, --timeout)", o.timeout);
    return std::string(text);
  };
  for (const std::string& f : o.data) {
    loadErrors.clear();
    const std::map<TLWShapes*, int64_t> before = cli::ShapeCounts(*map);
    cli::TDataReport said;
    const std::string ext = lower(fs::path(f).extension().string());
    if (ext == ".pbf" || isOsmPbf(f))
      throw TRenderError(kExitUnreadable, "map-data file \"" + f +
                                              "\": OpenStreetMap PBF files are not read; give the data as "
                                              "OpenStreetMap XML (.osm)");
    // A CSV file's coordinate columns and separator are found from its header, or given; a file
    // of no format of its own whose header names coordinate columns is read as CSV too.
    TLWShapes* group = map->getShapes();
    bool csv = ext == ".csv";
    std::string csvFault;
    if (!csv && !ownReader(ext) && group != nullptr) {
      cli::TCsvLayout layout;
      csvFault = cli::findCsvLayout(f, o.csv, layout);
      csv = csvFault.empty() && layout.header.size() > 1;
      if (layout.header.size() < 2) csvFault.clear();  // no table: the map text's reader says why
    }
    if (csv) {
      if (group == nullptr) throw TRenderError(kExitFailure, "the map has no shapes");
      if (const std::string fault = cli::applyCsvLayout(*group->Csv(), f, o.csv); !fault.empty())
        throw TRenderError(kExitUnreadable, "map-data file \"" + f + "\": " + fault);
      // Read on a loader, so that the time-out bounds it.
      if (!group->Csv()->ASyncLoadFromFile(f))
        said.add(group->Csv()->Messages().empty() ? "the file cannot be read" : group->Csv()->Messages().front());
    } else {
      try {
        map->LoadFromFile(f);
      } catch (const std::exception& e) {
        said.add(e.what());
        if (!csvFault.empty()) said.add("as a CSV table: " + csvFault);
      }
    }
    // OpenStreetMap data are read on workers: the picture waits for their shapes.
    bool osmData = false;
    if (ext == ".osm" || ext == ".olt") {
      TOSMFile* osm = map->ShapesGroup()->OSMFile();
      if (!osm->WaitForRead(remainingMs())) throw TRenderError(kExitIncomplete, "map-data file \"" + f + "\": " + timeoutText());
      osmData = cli::ReadOsmReport(*osm, said);
    }
    // The picture waits for the shapes of the groups' loaders too.
    if (!map->ShapesGroup()->WaitForLoads(remainingMs()))
      throw TRenderError(kExitIncomplete, "map-data file \"" + f + "\": " + timeoutText());
    for (const std::string& reason : loadErrors) said.add(reason);
    if (csv) said.withoutPosition += static_cast<uint64_t>(group->Csv()->WithoutPosition());
    // What the map-data text loader skipped.
    for (const std::string& m : map->LoadMessages()) said.leftOut(m);
    const bool filled = cli::AddFilledGroups(*map, before, dataGroups) || osmData;
    if (const std::string fault = cli::FileVerdict("orvane-render", f, said, filled, cli::GeodataExtension(ext) || csv,
                                                   o.keepGoing, "draws the rest");
        !fault.empty())
      throw TRenderError(kExitUnreadable, fault);
  }

  // Every group the files made gathers its nearby markers and points of interest.
  if (o.cluster)
    for (TLWShapes* group : map->ShapesGroup()->GroupList()) group->setClusterable(true);
  // A route is data in view as well. Its requests (the addresses' and the route's) end by the
  // run's deadline.
  if (!o.route.empty() || !o.routeAddresses.empty()) {
    for (const TServiceKind kind : {skRoute, skGeocoding}) {
      TServiceLimits limits = ServiceLimits(kind);
      limits.DeadlineMs = static_cast<int32_t>(std::min<uint32_t>(remainingMs(), INT32_MAX));
      SetServiceLimits(kind, limits);
    }
    dataGroups.insert(drawRoute(*map, o));
  }
  setSource(*map, o, cache, notInArchive, archive);
  if (showsOsmData(o)) cli::CreditOpenStreetMap(*map);
  map->setMinZoom(0);
  // The view may go deeper than the tile source (its deepest tiles are then drawn larger), so
  // that the data of a town has a map under it.
  map->setMaxZoom(kMaxViewZoom);
  // The WMS service as a layer over the base map, at every zoom of the view: its tiles are part
  // of the complete screen.
  TLWNativeWMS* wms = nullptr;
  if (!o.wms.empty()) {
    wms = map->WMSLayers()->Add(o.wms, o.layers, "wms");
    if (o.epsg != 0) wms->setESPG(o.epsg);
    if (TLWOverlayTileLayer* overlay = wms->Overlay()) {
      overlay->setMinZoom(0);
      overlay->setMaxZoom(kMaxViewZoom);
    }
    wms->setVisible(true);
  }
  // The shapes of the files are drawn at the zoom of the picture, whatever it is.
  cli::ShowAtEveryZoom(dataGroups, kMaxViewZoom);
  // A batch of pictures: the map itself draws none (it stays locked); its pool renders them.
  if (!o.batch.empty()) return runBatch(*map, o, batch, cache, notInArchive, hiddenArchives, deadline, hostError);
  // With map-data files (or a route) and neither --center nor --zoom, the view shows their shapes
  // whole; with neither those nor shapes, a WMS layer's extent, once its capabilities tell it.
  bool fitted = !o.viewGiven && cli::FitViewToGroups(*map, dataGroups);
  if (!o.viewGiven && !fitted && wms != nullptr) {
    Dispatcher().pumpUntil([wms] { return !wms->Capabilities().empty() || !wms->CapabilitiesError().empty(); },
                           remainingMs());
    if (wms->CapabilitiesError().empty() && !wms->Capabilities().empty() && missingWmsLayers(*wms, o.layers).empty())
      fitted = cli::FitViewToBox(*map, wms->NELat(), wms->NELng(), wms->SWLat(), wms->SWLng());
  }
  if (!fitted) {
    map->setNumericalZoom(o.zoom);
    map->setCenter(o.lat, o.lng);
  }
  // The layer's images are asked at the pixels the view gives a tile (a fractional zoom draws the
  // tiles of its whole zoom larger).
  if (wms != nullptr && wms->Overlay() != nullptr && wms->Overlay()->MapServer() != nullptr)
    wms->Overlay()->MapServer()->setTileSize(std::to_string(map->TileSize()));
  if (std::fmod(o.rotation, 360.0) != 0) {
    map->setOverSizeForRotation(true);
    map->setRotationAngle(static_cast<float>(std::fmod(o.rotation, 360.0)));
  }
  map->UnLockDraw();
  // The files' markers and points of interest as one heat map of the view, in their place.
  std::unique_ptr<TLWHeatmapLayer> heat;
  if (o.heatmap) {
    heat = std::make_unique<TLWHeatmapLayer>(map);
    for (TLWShapes* group : dataGroups) {
      for (TLWShapePOI* poi : *group->Pois()) heat->Add(poi->Latitude(), poi->Longitude(), 1);
      for (TLWShapeMarker* marker : *group->Markers()) heat->Add(marker->Latitude(), marker->Longitude(), 1);
      group->Pois()->setShow(false);
      group->Markers()->setShow(false);
    }
    heat->setVisible(true);
  }
  // The heat map is computed on a worker: the picture waits for it (below its zoom range there is
  // nothing to wait for).
  const auto heatReady = [&] {
    return heat == nullptr || !heat->EffectiveVisible() ||
           (heat->Ready() && !heat->UpdateWaits() && !heat->Changed() && heat->HeatMarker()->getVisible());
  };

  // Tile reports of the base server, besides what the control does with them.
  TOrvaneServer* server = map->MapServer();
  // An archive is read from memory at once: its tiles are not paced like downloads from a
  // server (the pools otherwise wait their interval before each tile).
  if (archiveSource(o))
    for (int32_t i = 0; i < 4; ++i)
      if (TThreadTilePool* pool = server->ThreadTilePool(i)) pool->setInterval(1);
  // Which asked tile has neither arrived nor failed yet.
  const auto outstanding = [&] {
    for (const auto& tile : report.asked)
      if (!report.arrived.count(tile) && !report.failed.count(tile)) return true;
    return false;
  };
  // The arrivals the control has not been told of yet: it redraws the screen at each, and a
  // screen drawn before all its tiles are in asks again for those still on their way. One
  // picture needs one drawing, once every asked tile is in.
  struct THeldArrival {
    TObject* server;
    int32_t x, y, z, t;
  };
  std::vector<THeldArrival> held;
  bool allIn = false;  // the last asked tile has just come: the screen can be drawn
  const TOnLoadTile controlOnLoadTile = server->OnLoadTile;
  const auto release = [&] {
    std::vector<THeldArrival> now;
    now.swap(held);
    if (controlOnLoadTile)
      for (const THeldArrival& a : now) controlOnLoadTile(a.server, a.x, a.y, a.z, a.t);
  };
  server->OnLoadTile = [&](TObject* s, int32_t x, int32_t y, int32_t z, int32_t t) {
    lastReport = std::chrono::steady_clock::now();
    const auto key = std::make_tuple(static_cast<int>(z), static_cast<int>(x), static_cast<int>(y));
    if (t == 0) report.asked.insert(key);
    if (t == 1 || t == 2) {
      report.arrived.insert(key);
      report.failed.erase(key);
    }
    if (t < 0 && !report.failed.count(key)) report.failed[key] = 0;
    if ((t == 1 || t == 2) && outstanding()) {
      held.push_back({s, x, y, z, t});
      return;
    }
    release();
    if (controlOnLoadTile) controlOnLoadTile(s, x, y, z, t);
    if (t == 1 || t == 2) allIn = true;
  };
  // A tile that failed for good is drawn as an error tile, so the screen can still complete.
  server->OnErrorTile = [&](TObject* t, int32_t x, int32_t y, int32_t z, int32_t code) {
    lastReport = std::chrono::steady_clock::now();
    auto* info = dynamic_cast<TTileInfo*>(t);
    // A server's error status is named by its number, not as a failed request.
    if (info != nullptr && code == TILE_ERROR_NETWORK && info->HttpStatus() >= 400 && info->HttpStatus() <= 599)
      code = info->HttpStatus();
    const auto key = std::make_tuple(static_cast<int>(z), static_cast<int>(x), static_cast<int>(y));
    report.failed[key] = code;
    // A request that got no answer is named by the transport's reason (too slow, too large, cut
    // short, refused), as every service client names it.
    if (info != nullptr && code == TILE_ERROR_NETWORK && !info->ErrorReason().empty())
      report.reasons[key] = info->ErrorReason();
    if (info != nullptr) info->setError(true);
  };
  const TNotifyEvent controlOnErrorConnexion = server->OnErrorConnexion;
  server->OnErrorConnexion = [&](TObject* s) {
    ++report.connexionErrors;
    if (controlOnErrorConnexion) controlOnErrorConnexion(s);
  };

  // The WMS layer: its capabilities, the layers they name and its tiles. What it failed with ends
  // the run at once, in the service's words.
  // A tile counts as failed once the map gives up on it (it asks again after a failure that may
  // heal, up to _MAX_RELOAD_ERROR_TILE times).
  std::string wmsFault;
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> wmsFailures;
  TOrvaneServer* wmsServer = wms != nullptr && wms->Overlay() != nullptr ? wms->Overlay()->MapServer() : nullptr;
  if (wmsServer != nullptr) {
    const TOnLoadTile controlOnErrorTile = wmsServer->OnErrorTile;
    wmsServer->OnErrorTile = [&, controlOnErrorTile](TObject* t, int32_t x, int32_t y, int32_t z, int32_t code) {
      auto* info = dynamic_cast<TTileInfo*>(t);
      if (info != nullptr && wmsFault.empty() &&
          ++wmsFailures[{z, x, y}] >= std::max(1, _MAX_RELOAD_ERROR_TILE.load()))
        wmsFault = "its image of tile " + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) +
                   ": " + wmsTileFault(*info, code);
      if (controlOnErrorTile) controlOnErrorTile(t, x, y, z, code);
    };
  }
  const auto wmsReady = [&] {
    if (wms == nullptr) return true;
    if (!wmsFault.empty()) return true;
    if (!wms->CapabilitiesError().empty()) wmsFault = "its capabilities: " + connectionFault(o.wms, wms->CapabilitiesError());
    else if (!wms->Capabilities().empty()) wmsFault = missingWmsLayers(*wms, o.layers);
    if (!wmsFault.empty()) return true;
    if (wms->Capabilities().empty() || wmsServer == nullptr) return false;
    return wmsServer->IsScreenComplete(map->StartX(), map->StartY(), map->GridMaxX(), map->GridMaxY(), map->Zoom()) == 100;
  };

  watch.OnMapCompletetiles = [&](TObject*) { complete = true; };
  map->Attach(&watch);
  map->OnCompleteTiles = [&](TObject*) { complete = true; };

  const bool tty = !o.quiet && isatty(STDERR_FILENO) != 0;
  size_t shown = SIZE_MAX;
  const auto progress = [&](bool last) {
    if (o.quiet) return;
    const size_t arrived = report.arrived.size(), failed = report.failed.size();
    const size_t asked = std::max(report.asked.size(), arrived + failed);
    const size_t key = asked * 1000003 + arrived * 1009 + failed;
    if (!last && (key == shown || !tty)) return;
    shown = key;
    std::fprintf(stderr, "%stiles: %zu of %zu arrived%s%s", tty ? "\r" : "", arrived, asked,
                 failed > 0 ? (", " + std::to_string(failed) + " failed").c_str() : "", last ? "\n" : "");
    std::fflush(stderr);
  };

  // Every asked tile came or failed, and nothing was heard for a while: the screen cannot
  // complete any more (a failed tile may be asked again and again), so waiting ends.
  const auto settled = [&] {
    if (report.failed.empty() || std::chrono::steady_clock::now() - lastReport < std::chrono::milliseconds(1500))
      return false;
    for (const auto& tile : report.asked)
      if (!report.arrived.count(tile) && !report.failed.count(tile)) return false;
    return true;
  };
  // Unrotated, the control's own bitmap is the picture: the map renders off screen, and no copy
  // of each frame goes to the host's surface. A rotated map is turned and clipped by its copy to
  // the host.
  const bool offScreen = std::fmod(o.rotation, 360.0) == 0;
  map->setOffScreen(offScreen);
  map->setShowCopyrightTile(o.attribution);
  map->Graticule()->setShowMousePosition(false);
  map->Graticule()->setVisible(o.graticule);
  // The pictures of markers (a route's pins, a file's icons) are fetched by the image pool and
  // decoded as the map draws them, and a WMS layer's tiles come on servers of their own: once the
  // base's tiles are in, the pool has fetched every picture and the layer's screen is whole, the
  // screen is drawn once more. A run with neither draws nothing more.
  TThreadGraphicPool* pictures = map->ShapesGroup()->GraphicPool();
  const auto picturesAsked = [pictures] { return pictures == nullptr ? 0 : pictures->Count(); };
  const bool anyPicture = pictures != nullptr && (pictures->Count() > 0 || pictures->HeldCount() > 0 ||
                                                  pictures->GraphicCount() > 0);
  bool drawnLast = !anyPicture && wms == nullptr && heat == nullptr;
  const auto othersIn = [&] { return picturesAsked() == 0 && wmsReady() && heatReady(); };
  // A drawing decodes the fetched pictures it meets and asks for another to show them: the
  // screen is drawn again until a drawing decodes none.
  int32_t heldAtDrawing = -1;
  map->Invalidate();
  while (!(complete && drawnLast) && !settled() && std::chrono::steady_clock::now() < deadline) {
    if (wmsReady() && !wmsFault.empty()) throw TRenderError(kExitUnreachable, "WMS service " + o.wms + ": " + wmsFault);
    if (notInArchive.vectorUnstyled)
      throw TRenderError(kExitUsage, "tile archive \"" + o.tiles +
                                         "\" holds vector tiles: give the style document that paints them with --style");
    if (complete && othersIn()) {
      const int32_t held = pictures == nullptr ? 0 : pictures->HeldCount();
      drawnLast = held == heldAtDrawing;
      if (drawnLast) continue;
      heldAtDrawing = held;
      if (offScreen) {
        map->Invalidate();
      } else {
        host.setInvalidated(true);
        host.PaintNow();
      }
      continue;
    }
    Dispatcher().pumpUntil(
        [&] { return allIn || !wmsFault.empty() || notInArchive.vectorUnstyled || (complete && othersIn()); }, 20);
    // Arrivals held back for a tile that will not come (it failed) go to the control now.
    if (!held.empty() && (!outstanding() || std::chrono::steady_clock::now() - lastReport > std::chrono::milliseconds(200)))
      release();
    // Off screen, the screen is drawn as soon as its tiles are in, not at the control's next
    // repaint tick.
    if (allIn && !complete && offScreen) map->Invalidate();
    allIn = false;
    if (!offScreen && host.Invalidated()) host.PaintNow();
    progress(false);
  }
  if (wmsReady() && !wmsFault.empty()) throw TRenderError(kExitUnreachable, "WMS service " + o.wms + ": " + wmsFault);
  // The scale bar and the compass stand above the map, unrotated, at the view's final zoom.
  if (o.scaleBar || o.compass) {
    map->ScaleBar()->setVisible(true);
    map->ScaleBar()->setCompass(o.compass);
    if (!offScreen) host.setInvalidated(true);
  }
  if (!offScreen) host.PaintNow();
  // Off screen, the control's bitmap lacks what the host's layout draws above the map: the
  // furniture and the sources' credit are painted on it here.
  const bool credit = o.attribution && !map->AttributionText().empty();
  if (offScreen && (o.scaleBar || o.compass || credit)) {
    TCairoCanvas canvas(*map->LWCanvas()->Bitmap());
    if (o.scaleBar || o.compass) map->PaintFurniture(canvas);
    if (credit) map->FMXDraw_Copyright(canvas);
    canvas.EndScene();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  map->Detach(&watch);

  if (!hostError.empty()) throw TRenderError(kExitFailure, "error while rendering: " + hostError);

  // An empty tile of an archive: an entry that is not there, or one that cannot be read.
  std::map<std::tuple<int, int, int>, std::string> archiveFaults;
  {
    std::lock_guard<std::mutex> guard(notInArchive.lock);
    for (const auto& tile : notInArchive.tiles) {
      report.arrived.erase(tile);
      report.failed.emplace(tile, -1);
      std::string why = "not in the archive";
      if (TLWMapZip* zip = archive ? archive.get() : server->MapZip()) {
        TMemoryStream bytes;
        std::string reason;
        zip->ReadStream(server->ZipEntryName(std::get<1>(tile), std::get<2>(tile), std::get<0>(tile)), bytes, &reason);
        if (reason.empty()) why = "empty entry";
        else if (reason.rfind("No entry", 0) != 0) why = "damaged entry: " + reason;
      }
      archiveFaults[tile] = why;
    }
  }
  // The last count, the archive's empty tiles among the failed ones.
  progress(true);
  // Tiles asked for and never arrived count as failed once the time is out.
  std::vector<std::string> missing;
  for (const auto& [tile, code] : report.failed)
    missing.push_back(tileName(tile) + (code == TILE_ERROR_NETWORK && report.reasons.count(tile)
                                            ? " (the request failed: " + report.reasons[tile] + ")"
                                        : code > 0 ? " (" + tileErrorText(code) + ")"
                                        : code < 0 ? " (" + (archiveFaults.count(tile) ? archiveFaults[tile]
                                                                                        : std::string("not in the archive")) + ")"
                                                   : ""));
  if (!complete)
    for (const auto& tile : report.asked)
      if (!report.arrived.count(tile) && !report.failed.count(tile)) missing.push_back(tileName(tile) + " (no answer)");

  if (report.arrived.empty() && !missing.empty())
    throw TRenderError(kExitUnreachable, "the tile source cannot be reached: none of " +
                                             std::to_string(missing.size()) + " tiles arrived (first: " +
                                             missing.front() + ")");

  std::string writeError;
  cairo_surface_t* picture = offScreen ? map->LWCanvas()->Bitmap()->Surface() : host.Surface();
  if (!WriteSurfacePng(picture, o.output, &writeError)) throw TRenderError(kExitFailure, writeError);
  if (!o.quiet)
    std::fprintf(stderr, "%s: %dx%d, %zu tiles, %.2f s%s\n", o.output.c_str(), o.width, o.height,
                 report.arrived.size(), seconds, complete ? "" : ", incomplete");
  if (complete && missing.empty() && !drawnLast) {
    if (picturesAsked() > 0)
      std::fprintf(stderr, "orvane-render: time-out before the pictures of the markers arrived (%d still asked of their sources)\n",
                   picturesAsked());
    else
      std::fprintf(stderr, "orvane-render: time-out before the WMS service %s gave its %s\n", o.wms.c_str(),
                   wms->Capabilities().empty() ? "capabilities" : "images of the screen");
    return finish(kExitIncomplete, !cache.empty());
  }
  if (!complete || !missing.empty()) {
    const bool timedOut = !complete && std::chrono::steady_clock::now() >= deadline;
    std::fprintf(stderr, "orvane-render: %s; tiles that failed (z/x/y):",
                 timedOut ? "time-out before the screen was complete" : "some tiles failed");
    if (missing.empty()) std::fprintf(stderr, " none, the screen was still being drawn");
    for (size_t i = 0; i < missing.size() && i < 20; ++i) std::fprintf(stderr, " %s", missing[i].c_str());
    if (missing.size() > 20) std::fprintf(stderr, " ... (%zu in all)", missing.size());
    std::fprintf(stderr, "\n");
    return finish(kExitIncomplete, !cache.empty());
  }
  return finish(0, !cache.empty());
}

// The block that fills the heap up to its first huge page. Kept in a volatile: a block whose
// address is never used is left out by the compiler, malloc and all, and the first blocks then
// landed on the small pages below the boundary (some 340 more page faults in a small run).
[[maybe_unused]] void* volatile gHeapFiller = nullptr;

// The heap of a one-shot run. A run allocates some MiB (tile pictures, decoded tiles, the
// compressor's buffers) that it keeps to its end, and a page touched for the first time costs a
// fault: some tens of microseconds each on a virtual machine, a fifth of a small run's processor
// time. Every block under 4 MiB comes from one heap (no mapping per block of 128 KiB or more, no
// arena per thread), grown 64 MiB at a time and never trimmed. Larger blocks keep mappings of
// their own: the map's bitmap has its huge pages already (TBitmap), and the host's surface is
// made only for a rotated run, which draws on it.
//
// For a picture under kHugeHeapPixelBytes of pixels the first 16 MiB the program allocates from
// now on lie in huge pages: one fault for 2 MiB. That is what a run of any size fills (tiles,
// decoded tiles, fonts, labels); above it, a large picture's run touches only some thirty
// scattered small pages, and each touch in huge-page memory zeroes and backs 2 MiB: advised over
// the whole 64 MiB, a 4096x2048 run spent about 120 ms more in the kernel for those thirty faults.
// A large picture's run asks for none: its bitmap takes 16 huge pages or more, and with the
// heap's eight on top, on a busy machine, the first touches waited for the kernel to gather free
// huge pages (a 4096x2048 run's system time 222 ms against 107, median of 21 runs, and its worst
// runs the slowest). On a quiet machine the heap's huge pages save such a run some 15 ms; the
// choice is for its worst runs. Where the kernel gives no huge pages the heap serves as it is.
[[maybe_unused]] constexpr size_t kHugeHeapPixelBytes = size_t{16} << 20;

void PrepareHeap(size_t PixelBytes) {
// (A sanitizer build keeps its own allocator, and frees everything.)
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33) && !defined(ORVANE_RENDER_FULL_TEARDOWN)
  constexpr size_t kPad = size_t{64} << 20, kHuge = size_t{2} << 20, kHugeHeap = size_t{16} << 20;
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kPad));
  mallopt(M_TOP_PAD, static_cast<int>(kPad));
  mallopt(M_ARENA_MAX, 1);
  if (PixelBytes >= kHugeHeapPixelBytes) return;
  // A block beyond the heap's free top makes it grow by the pad; given back, it leaves the new
  // pages untouched.
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  void* grow = std::malloc(kHuge);
  if (grow == nullptr) return;
  std::free(grow);
  const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t from = (before + kHuge - 1) & ~(kHuge - 1), to = std::min(end & ~(kHuge - 1), from + kHugeHeap);
  if (to <= from || madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) != 0) return;
  // Giving the block back read the page after it: the shared zero page mapped there would be
  // split into small pages at the first write. Nothing lies there yet; unmapped, the first write
  // takes a huge page.
  madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  // The free top starts below that boundary, on pages the heap already had: a block kept to the
  // end fills it up to the boundary, so that the next blocks start on huge pages.
  const uintptr_t top = end - mallinfo2().keepcost;
  if (from > top + 64) gHeapFiller = std::malloc(from - top - sizeof(size_t));
#else
  (void)PixelBytes;
#endif
}

// The fonts of a run whose text is only the map's own (the labels of the bundled world map, the
// attribution, the scale bar, the grid), all drawn in the text engine's family, DejaVu Sans: a
// font configuration of that family's folder and the system's font caches, set before the text
// engine starts. Reading the system's configuration (some sixty rule files) and the caches of
// every font folder took 10 to 15 ms of each run; this takes 1 to 2. The rules of the system's
// configuration change nothing the text engine draws (it sets its own hinting and antialiasing),
// so the pictures are the same. Where the family's folder is not found the system's
// configuration is read as before.
void UseMapFonts() {
  static const char* const kFolders[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu",
                                         "/usr/share/fonts/dejavu-sans-fonts", "/usr/share/fonts/TTF",
                                         "/usr/local/share/fonts/dejavu"};
  for (const char* folder : kFolders) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(folder) / "DejaVuSans.ttf", ec)) continue;
    const std::string text = std::string("<fontconfig><dir>") + folder +
                             "</dir><cachedir>/var/cache/fontconfig</cachedir>"
                             "<cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>";
    FcConfig* config = FcConfigCreate();
    if (config == nullptr) return;
    if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(text.c_str()), FcFalse) &&
        FcConfigBuildFonts(config))
      FcConfigSetCurrent(config);  // which keeps its own reference
    FcConfigDestroy(config);
    return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The system's zone named once: without TZ the C library looks at /etc/localtime again at every
  // date conversion, and opening the bundled archive converts the date of each of its 1,364
  // entries. The zone is the same.
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  try {
    const TOptions o = parse(argc, argv);
    PrepareHeap(static_cast<size_t>(o.width) * static_cast<size_t>(o.height) * 4);
    if (o.data.empty() && o.style.empty()) UseMapFonts();
    // The fonts' configuration is read, and a first text laid out, on other threads while the
    // map is set up; the threads that paint the map's vector tiles beside this one start too.
    StartFontSetup();
    StartVectorPaintThreads();
    // One picture, nobody waiting between frames: every shape is styled in the frame that draws
    // it, not as many as a frame's time allows (on a busy machine the picture lacked the rest).
    _MAX_MILLISECOND_FOR_STYLES.store(std::numeric_limits<int32_t>::max());
    return run(o);
  } catch (const TUsageError& e) {
    // The reason stays in view: the usage is one option away.
    std::fprintf(stderr, "orvane-render: %s\norvane-render --help lists the options\n", e.what());
    return kExitUsage;
  } catch (const TRenderError& e) {
    std::fprintf(stderr, "orvane-render: %s\n", e.what());
    return e.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-render: %s\n", e.what());
    return kExitFailure;
  }
}
