// orvane-viewer: the map control in an SDL2 window.
//
// The window hosts the control tree: SDL events become the host's input (mouse buttons and
// motion, wheel, two-finger touches, arrows and +/-), the host paints the tree onto a Cairo
// surface that is shown in the window, and the dispatcher (timers, queued calls) is pumped from
// the SDL loop, which sleeps until the next event or the next due timer.
//
// The options are in kUsage below (--help prints them). The tiles are by default the world map
// shipped with the renderer (apps/orvane-render/world), so the viewer needs no network, else a
// built-in provider by its name ("none" for no tiles); each --file loads a map-data file (shapes
// and the map's settings): map text, GPX, KML, GeoJSON, WKT or CSV by its extension, through the
// map's own file loading, in the order given; --wms shows the named layers of a Web Map Service
// as a layer over the map. A file that is missing, gives nothing to draw or was not read whole
// (unless --keep-going) ends the program with status 1 and the reason, as the renderer reads its
// --data files; an option that is unknown, lacks its value or has a value out of range ends it
// with status 2 and the usage (on stderr). Without --lat, --lng and --zoom the view shows the
// files' shapes and the route. --cluster gathers the files' markers and points of
// interest that lie close together into clusters, which split as the map zooms in; a click on a
// cluster zooms onto its members.
//   orvane-viewer --compare A.png B.png
//
// --frame-png renders one frame without a window into a PNG file, prints how many colours it
// holds, and exits. --dump writes what the window shows to PATH on each SIGUSR1 and prints the
// view it shows (zoom, centre, bounds and the scale bar's legend and width) on stdout. --compare
// prints the share of pixels that differ by more than 16 in a channel. Closing the window,
// Escape or SIGINT end the program.
//
// Keys: arrows pan, + and - zoom, G shows or hides the latitude and longitude grid, L the lasso
// mode, Escape quits.
// The scale bar and the compass are shown, and (unless --no-companions) the zoom bar and a legend
// of the layers whose check boxes show or hide them (viewer_companions.cpp), and (unless also
// --no-minimap) the mini map (viewer_minimap.cpp).
#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "apps/csv_layout.h"
#include "apps/data_report.h"
#include "apps/data_view.h"
#include "apps/options.h"
#include "apps/providers.h"
#include "viewer_companions.h"
#include "viewer_draw.h"
#include "viewer_address.h"
#include "viewer_area.h"
#include "viewer_cells.h"
#include "viewer_lasso.h"
#include "viewer_layers.h"
#include "viewer_measure.h"
#include "viewer_minimap.h"
#include "viewer_snap.h"
#include "viewer_window.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_globals.h"
#include "furniture/ulwGraticule.h"
#include "furniture/ulwNativeScaleMap.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_animations.h"
#include "osm/ulwOSM.h"
#include "layers/ulwNativeLayer_overpass.h"
#include "layers/ulwNativeLayer_place.h"
#include "services/ulwOverPass.h"
#include "layers/ulwNativeLayer_wms.h"
#include "routing/ReOpenStreetMap.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwPlaces.h"
#include "services/ulwRouting.h"
#include "services/ulwgeoLocalise.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"

using namespace orvane;
using cli::TUsageError;

namespace {

const char* const kUsage =
    "usage: orvane-viewer [options]\n"
    "  --lat L, --lng L      centre of the view in degrees (default: 43.6047, 1.4442; with --file\n"
    "                        and none of --lat, --lng, --zoom: the view shows the files' shapes)\n"
    "  --zoom Z              zoom level, fractional allowed, 0 to 23 (default: 5)\n"
    "  --width W, --height H window size in pixels, 64 to 8192 (default: 800x600)\n"
    "  --tiles SOURCE        world (the bundled world map, the default), or a built-in provider\n"
    "                        by name (orvane-render --list-providers; none: no tiles)\n"
    "  --file PATH           map-data file to show: map text, or by its extension GPX, KML,\n"
    "                        GeoJSON, WKT (.wkt) or CSV (.csv); may be given more than once\n"
    "  --csv-lat NAME, --csv-lng NAME, --csv-sep C\n"
    "                        a CSV file's coordinate columns and separator (default: found from\n"
    "                        its header, as orvane-render --help says)\n"
    "  --keep-going          shows a map-data file even when records of it were left out (they\n"
    "                        are still listed); without it such a file ends the program (1). A\n"
    "                        file from which nothing can be drawn always ends it; records the\n"
    "                        file gives without a position are counted, not faults\n"
    "  --cluster             gathers nearby markers and points of interest into clusters\n"
    "  --wms URL --layers NAMES\n"
    "                        a WMS service shown as a layer over the map\n"
    "  --places TAG=VALUE [--places-url URL]\n"
    "                        the OpenStreetMap places with that tag in the view, searched again\n"
    "                        after each move on an extended-API (XAPI) server (URL ending with\n"
    "                        \"xapi?\"; default: the public one)\n"
    "  --overpass QUERY [--overpass-url URL]\n"
    "                        a live Overpass layer: the answer of the Overpass QL query (for\n"
    "                        example \"way[building]\") for the view, asked again after each\n"
    "                        move and drawn with the OpenStreetMap sheet (URL: the interpreter,\n"
    "                        ending with \"/api/interpreter\"; default: the public one)\n"
    "  --route \"LAT,LNG;LAT,LNG[;...]\" --routing-url URL\n"
    "  --route \"ADDRESS;ADDRESS[;...]\" --geocode-url URL --routing-url URL\n"
    "                        the route through these points (an OSRM-protocol server; addresses\n"
    "                        found by a Nominatim server); its length and duration in the title\n"
    "  --no-companions       without the zoom bar (top right), the legend of the map's layers\n"
    "                        (top left, a check box per layer) and the mini map, shown by default\n"
    "  --no-minimap          without the mini map (bottom right: a wider view that a drag or a\n"
    "                        click on it moves the map by)\n"
    "  --measure MODE        starts measuring: distance (a line) or area (a polygon) from the\n"
    "                        centre; clicks add points, handles drag, M switches the mode\n"
    "  --draw MODE           draws a path: straight, walk, bike or car (routed segments); clicks\n"
    "                        add points, U undoes one, Enter makes the path a line, D ends\n"
    "  --address-edit [--geocoder-url URL]\n"
    "                        an address edit over the map (orvane-viewer-vcl only): typing looks\n"
    "                        the text up on a Nominatim server (default: the public one), Up and\n"
    "                        Down walk the answers, Enter centres the map on the chosen one\n"
    "  --lasso               lasso selection: a stroke of the right button selects the shapes\n"
    "                        of the --file data, the route and the places that it rounds (they\n"
    "                        turn red); L switches it on and off\n"
    "  --area MODE           a selection area over the middle of the view: rectangle or circle,\n"
    "                        moved and resized with the mouse, its size written on it; A\n"
    "                        switches: a rectangle, a circle, off\n"
    "  --cells COLSxROWS     a grid of cells over the view (the cell under the pointer lit, a\n"
    "                        clicked cell printed); C lays one (8x6 unless given) or takes it off\n"
    "  --snap                snap drag: the markers and points of the --file data can be dragged,\n"
    "                        and one dropped within 15 pixels of their lines lands on the nearest\n"
    "                        line; S switches it on and off\n"
    "  --frame-png PATH      renders one frame into a PNG file without a window, and exits\n"
    "  --dump PATH           on each SIGUSR1, writes what the window shows to PATH and prints\n"
    "                        the view on stdout; prints \"window N\" (its X11 number) once the\n"
    "                        window shows its first picture\n"
    "  -h, --help            this text\n"
    "  orvane-viewer --compare A.png B.png\n"
    "                        the share of pixels that differ by more than 16 in a channel\n"
    "keys: arrows pan, + and - zoom, G grid on or off, M measure (a distance, an area, off),\n"
    "L lasso on or off, A selection area (a rectangle, a circle, off), C cells on or off, S snap\n"
    "drag on or off, D draw on or off (U undo, Enter takes the path), "
    "Escape quits; the wheel zooms about the pointer, a drag pans\n";

std::atomic<bool> gQuit{false};
std::atomic<bool> gDump{false};

// Signal handlers only set a flag (nothing else is safe there); the loop, which wakes at least
// every 100 ms, acts on it.
void onDump(int) { gDump = true; }

// Number of distinct colours of an image surface (stops counting at 1000).
size_t colourCount(cairo_surface_t* s) {
  std::vector<uint32_t> seen;
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < h && seen.size() < 1000; y += 2)
    for (int x = 0; x < w && seen.size() < 1000; x += 2) {
      const uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      if (std::find(seen.begin(), seen.end(), px) == seen.end()) seen.push_back(px);
    }
  return seen.size();
}

int compare(const char* a, const char* b) {
  cairo_surface_t* sa = cairo_image_surface_create_from_png(a);
  cairo_surface_t* sb = cairo_image_surface_create_from_png(b);
  int rc = 1;
  if (cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS && cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(sa) == cairo_image_surface_get_width(sb) &&
      cairo_image_surface_get_height(sa) == cairo_image_surface_get_height(sb)) {
    const int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
    size_t differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned char* pa = cairo_image_surface_get_data(sa) + y * cairo_image_surface_get_stride(sa) + x * 4;
        const unsigned char* pb = cairo_image_surface_get_data(sb) + y * cairo_image_surface_get_stride(sb) + x * 4;
        for (int c = 0; c < 3; ++c)
          if (std::abs(pa[c] - pb[c]) > 16) {
            ++differ;
            break;
          }
      }
    std::printf("%.4f\n", static_cast<double>(differ) / (static_cast<double>(w) * h));
    rc = 0;
  } else {
    std::fprintf(stderr, "cannot compare %s and %s\n", a, b);
  }
  cairo_surface_destroy(sa);
  cairo_surface_destroy(sb);
  return rc;
}

void onSignal(int) { gQuit = true; }

struct Options {
  double lat = 43.6047, lng = 1.4442;
  double zoom = 5;
  std::string tiles = "world";
  std::vector<std::string> files;  // map-data files, loaded in this order
  bool viewGiven = false;          // --lat, --lng or --zoom given: the view is not fitted to the files
  cli::TCsvOverrides csv;          // the CSV files' coordinate columns and separator, when given
  int width = 800, height = 600;
  std::string framePng;
  std::string dump;
  cli::TRoutePoints route;  // positions or addresses
  std::string routingUrl;  // scheme and host of an OSRM-protocol server
  bool cluster = false;
  bool keepGoing = false;  // a file whose readers left records out is shown all the same
  bool companions = true;  // the zoom bar and the legend
  bool minimap = true;     // the mini map (with the companions)
  std::string wms, layers;  // a WMS service shown as a layer over the map, and its layer names
  std::string places, placesUrl;  // a tag filter of the place layer, and its server
  std::string overpass, overpassUrl;  // the live Overpass layer's query, and its interpreter
  std::string geocodeUrl;  // scheme and host of a Nominatim server (a route of addresses)
  bool lasso = false;       // the lasso mode is on from the start
  bool addressEdit = false;  // the address edit over the map
  std::string geocoderUrl;   // its Nominatim server (scheme and host), empty: the default one
  std::string measure;     // the measure mode to start in (distance, area), empty: none
  std::string draw;        // the draw mode to start in (straight, walk, bike, car), empty: none
  std::string area;        // the selection area to show (rectangle, circle), empty: none
  int cellCols = 0, cellRows = 0;  // the cell grid over the view, 0: none
  bool snap = false;       // the snap drag is on from the start
};

// The place layer of --places (freed before its map).
std::unique_ptr<TLWNativePlaceLayer> gPlaces;

// The window's title: the program's name, then the route's length and duration once it is drawn.
std::string gTitle = "orvane-viewer";

// The services whose first answer has not come yet: --frame-png draws its frame once they have
// answered (or failed).
struct TWaiting {
  bool route = false, places = false, overpass = false;
  bool any() const { return route || places || overpass; }
};
TWaiting gWaiting;

// The options of the command line; a fault in them is a TUsageError. --help prints the usage
// on stdout and ends the program.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    // Switches: the option and the setting it gives.
    const std::pair<const char*, bool*> switches[] = {{"--cluster", &o.cluster},
                                                      {"--keep-going", &o.keepGoing},
                                                      {"--no-companions", &o.companions},
                                                      {"--no-minimap", &o.minimap},
                                                      {"--address-edit", &o.addressEdit},
                                                      {"--lasso", &o.lasso},
                                                      {"--snap", &o.snap}};
    const auto sw = std::find_if(std::begin(switches), std::end(switches), [&](const auto& s) { return a == s.first; });
    if (sw != std::end(switches)) {
      *sw->second = a.rfind("--no-", 0) != 0;
      continue;
    }
    static const char* const withValue[] = {"--lat",   "--lng",         "--zoom", "--tiles",  "--file",
                                            "--width", "--height",      "--frame-png", "--dump", "--route",
                                            "--wms",   "--routing-url", "--layers", "--geocode-url",
                                            "--csv-lat", "--csv-lng",   "--csv-sep", "--places", "--places-url",
                                            "--overpass", "--overpass-url", "--measure", "--draw", "--geocoder-url",
                                            "--area", "--cells"};
    if (std::find(std::begin(withValue), std::end(withValue), a) == std::end(withValue))
      throw TUsageError(a.rfind('-', 0) == 0 ? "unknown option " + a : "unexpected argument \"" + a + "\"");
    if (i + 1 >= argc) throw TUsageError(a + " needs a value");
    const std::string v = argv[++i];
    if (a == "--lat" || a == "--lng" || a == "--zoom") o.viewGiven = true;
    if (a == "--lat") o.lat = cli::number(a, v, -90, 90);
    else if (a == "--lng") o.lng = cli::number(a, v, -180, 180);
    else if (a == "--zoom") o.zoom = cli::number(a, v, 0, 23);
    else if (a == "--tiles") o.tiles = v;
    else if (a == "--file") o.files.push_back(v);
    else if (a == "--width") o.width = cli::wholeNumber(a, v, 64, 8192);
    else if (a == "--height") o.height = cli::wholeNumber(a, v, 64, 8192);
    else if (a == "--frame-png") o.framePng = v;
    else if (a == "--dump") o.dump = v;
    else if (a == "--route") o.route = cli::routePoints(a, v);
    else if (a == "--routing-url") o.routingUrl = v;
    else if (a == "--wms") o.wms = v;
    else if (a == "--layers") o.layers = v;
    else if (a == "--places") {
      const size_t eq = v.find('=');
      if (eq == 0 || eq == std::string::npos || eq + 1 == v.size()) throw TUsageError("--places needs TAG=VALUE");
      o.places = v;
    } else if (a == "--places-url") o.placesUrl = v;
    else if (a == "--measure") o.measure = viewer::MeasureMode(v);
    else if (a == "--draw") o.draw = viewer::DrawMode(v);
    else if (a == "--area") o.area = viewer::AreaMode(v);
    else if (a == "--cells") std::tie(o.cellCols, o.cellRows) = viewer::CellCounts(v);
    else if (a == "--geocoder-url") o.geocoderUrl = v;
    else if (a == "--overpass") {
      if (v.empty()) throw TUsageError("--overpass needs a query");
      o.overpass = v;
    } else if (a == "--overpass-url") o.overpassUrl = v;
    else if (a == "--csv-lat" || a == "--csv-lng") {
      if (v.empty()) throw TUsageError(a + " needs a column name");
      (a == "--csv-lat" ? o.csv.latitude : o.csv.longitude) = v;
    } else if (a == "--csv-sep") o.csv.separator = cli::csvSeparator(a, v);
    else o.geocodeUrl = v;
  }
  const bool route = !o.route.positions.empty() || !o.route.addresses.empty();
  if (route && o.routingUrl.empty()) throw TUsageError("--route needs --routing-url");
  if (!route && !o.routingUrl.empty()) throw TUsageError("--routing-url belongs to --route");
  if (!o.route.addresses.empty() && o.geocodeUrl.empty()) throw TUsageError("a --route of addresses needs --geocode-url");
  if (o.route.addresses.empty() && !o.geocodeUrl.empty())
    throw TUsageError("--geocode-url belongs to a --route of addresses");
  for (const auto& [name, url] : {std::pair<const char*, std::string>{"--routing-url", o.routingUrl},
                                  std::pair<const char*, std::string>{"--geocode-url", o.geocodeUrl},
                                  std::pair<const char*, std::string>{"--geocoder-url", o.geocoderUrl},
                                  std::pair<const char*, std::string>{"--wms", o.wms},
                                  std::pair<const char*, std::string>{"--places-url", o.placesUrl},
                                  std::pair<const char*, std::string>{"--overpass-url", o.overpassUrl}})
    if (!url.empty() && cli::lower(url).rfind("http://", 0) != 0 && cli::lower(url).rfind("https://", 0) != 0)
      throw TUsageError(std::string(name) + ": \"" + url + "\" is not an http or https address");
  if (!o.wms.empty() && o.layers.empty()) throw TUsageError("--wms needs --layers");
  if (!o.addressEdit && !o.geocoderUrl.empty()) throw TUsageError("--geocoder-url belongs to --address-edit");
  if (o.addressEdit && !viewer::AddressEditAvailable())
    throw TUsageError("--address-edit: the address edit is in the classic framework's build, orvane-viewer-vcl");
  if (o.places.empty() && !o.placesUrl.empty()) throw TUsageError("--places-url belongs to --places");
  if (o.overpass.empty() && !o.overpassUrl.empty()) throw TUsageError("--overpass-url belongs to --overpass");
  if (o.wms.empty() && !o.layers.empty()) throw TUsageError("--layers belongs to --wms");
  if (o.tiles != "world" && !providerByName(o.tiles))
    throw TUsageError("--tiles: \"" + o.tiles + "\" is neither world nor a provider's name (orvane-render --list-providers)");
  return o;
}

// A host that paints the tree onto a Cairo surface the size of the window.
class TWindowHost : public ui::THost {
public:
  TWindowHost(int w, int h) { resize(w, h); }
  ~TWindowHost() override {
    if (FSurface != nullptr) cairo_surface_destroy(FSurface);
  }
  void resize(int w, int h) {
    if (FSurface != nullptr) cairo_surface_destroy(FSurface);
    FSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    Form()->SetBounds(0, 0, static_cast<float>(w), static_cast<float>(h));
    setInvalidated(true);
  }
  void PaintNow() override {
    cairo_t* cr = cairo_create(FSurface);
    cairo_set_source_rgb(cr, 0.83, 0.83, 0.83);
    cairo_paint(cr);
    PaintTreeOn(cr);
    cairo_destroy(cr);
    cairo_surface_flush(FSurface);
  }
  cairo_surface_t* Surface() const { return FSurface; }

private:
  cairo_surface_t* FSurface = nullptr;
};

void present(SDL_Window* window, TWindowHost& host) {
  host.PaintNow();
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (target == nullptr) return;
  cairo_surface_t* s = host.Surface();
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
      cairo_image_surface_get_data(s), cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), 32,
      cairo_image_surface_get_stride(s), SDL_PIXELFORMAT_ARGB8888);
  if (src != nullptr) {
    SDL_BlitSurface(src, nullptr, target, nullptr);
    SDL_FreeSurface(src);
  }
  SDL_UpdateWindowSurface(window);
}

ui::TMouseButton buttonOf(uint8_t b) {
  return b == SDL_BUTTON_RIGHT ? ui::mbRight : b == SDL_BUTTON_MIDDLE ? ui::mbMiddle : ui::mbLeft;
}


#ifndef ORVANE_WORLD_DIR
#define ORVANE_WORLD_DIR "world"
#endif

// The tile cache of the world map: a folder of its own for this run, removed at exit.
class TTempFolder {
public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-viewer-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  std::string Path() const { return FPath + "/"; }

private:
  std::string FPath;
};

// A marker that drives along the drawn route, there and back, each way in about 30 seconds.
void AnimateAlong(TLWShapeLine& Line) {
  if (Line.Count() < 2) return;
  TLWShapeMarker* car = Line.getGroup()->Markers()->getMarker(
      Line.getGroup()->Markers()->Add(Line.Path(0)->FLat, Line.Path(0)->FLng));
  auto drive = std::make_unique<TLWAnimationMoveOnPath>(&Line, 0.0, 1.0);
  drive->setSpeed(std::max(1.0, drive->PathLength() / 30.0 * 3.6));
  drive->Heading = true;
  drive->setTiming(40);
  TLWAnimationMoveOnPath* raw = drive.get();
  drive->OnDriveUp = [raw](TObject*) {
    raw->ComeBack = !raw->ComeBack;
    raw->setStop(false);
  };
  car->setAnimationShape(std::move(drive));
  raw->Start();
}

// "orvane-viewer - 465.0 km, 4 h 27 min": the itinerary's total length (the line's length when
// the route gave no instructions) and the route's duration.
std::string RouteTitle(const TLWItinerary& Itinerary, TLWShapeLine& Line) {
  double km = 0;
  for (int32_t i = 0; i < Itinerary.Count(); ++i) km += Itinerary.getSegment(i)->DistanceKM();
  if (Itinerary.Count() == 0) km = Line.Distance();
  const int32_t minutes = (Line.Duration() + 30) / 60;
  char text[128];
  if (minutes >= 60)
    std::snprintf(text, sizeof text, "orvane-viewer - %.1f km, %d h %02d min", km, minutes / 60, minutes % 60);
  else
    std::snprintf(text, sizeof text, "orvane-viewer - %.1f km, %d min", km, minutes);
  return text;
}

TOrvaneControl* newMap(TWindowHost& host, const Options& o, const TTempFolder& cache) {
  auto* map = new TOrvaneControl(host.Form());
  map->SetBounds(0, 0, static_cast<float>(o.width), static_cast<float>(o.height));
  map->Loaded();
  if (o.tiles == "world") {
    const std::string dir = ORVANE_WORLD_DIR;
    map->setLocalCache(cache.Path());
    if (!map->setVMTTileServer(std::filesystem::absolute(dir + "/style.json").string(), "", nullptr))
      throw std::runtime_error("cannot read the world map's style document in " + dir);
    map->getTileServerInfo()->setName("world");
    map->setLocalArchive(dir + "/world.zip");
  } else {
    map->setTileServer(*providerByName(o.tiles));
  }
  // GeoJSON, KML, GPX and WKT files are read by the groups' loaders on workers: the first
  // picture waits for them (a minute at most a file: a slower load shows once it ends). What the
  // readers left out is said as the renderer says it (apps/data_report.h): a file that gives
  // nothing to draw ends the program, one whose readers left records out too unless
  // --keep-going; records without a position are counted, not faults.
  std::set<TLWShapes*> dataGroups;  // the groups the files filled
  bool osmData = false;             // OpenStreetMap data on the map
  for (const std::string& file : o.files) {
    const std::map<TLWShapes*, int64_t> before = cli::ShapeCounts(*map);
    cli::TDataReport said;
    std::vector<std::string> loadErrors;
    map->ShapesGroup()->OnLoadError = [&loadErrors](TObject*, const std::string& Reason) { loadErrors.push_back(Reason); };
    const std::string ext = cli::lower(std::filesystem::path(file).extension().string());
    // A CSV file's coordinate columns and separator are found from its header, or given.
    TLWShapes* csvGroup = map->getShapes();
    if (ext == ".csv")
      if (const std::string fault = cli::applyCsvLayout(*csvGroup->Csv(), file, o.csv); !fault.empty())
        throw std::runtime_error("map-data file \"" + file + "\": " + fault);
    try {
      map->LoadFromFile(file);
    } catch (const std::exception& e) {
      said.add(e.what());
    }
    // OpenStreetMap files are read by the map's OpenStreetMap reader, on a worker of its own.
    bool osmFile = false;
    if (ext == ".osm" || ext == ".olt") {
      TOSMFile* osm = map->ShapesGroup()->OSMFile();
      if (!osm->WaitForRead(60000)) throw std::runtime_error("map-data file \"" + file + "\": not read within a minute");
      osmFile = cli::ReadOsmReport(*osm, said);
    }
    map->ShapesGroup()->WaitForLoads(60000);
    map->ShapesGroup()->OnLoadError = nullptr;
    for (const std::string& reason : loadErrors) said.add(reason);
    if (ext == ".csv") said.withoutPosition += static_cast<uint64_t>(csvGroup->Csv()->WithoutPosition());
    for (const std::string& m : map->LoadMessages()) said.leftOut(m);
    std::set<TLWShapes*> filled;
    const bool shapes = cli::AddFilledGroups(*map, before, filled) || osmFile;
    if (const std::string fault = cli::FileVerdict("orvane-viewer", file, said, shapes, cli::GeodataExtension(ext),
                                                   o.keepGoing, "shows the rest");
        !fault.empty())
      throw std::runtime_error(fault);
    // The legend names a group after the files that filled it.
    for (TLWShapes* group : filled) viewer::AddUserLayer(group, std::filesystem::path(file).filename().string());
    dataGroups.insert(filled.begin(), filled.end());
    osmData = osmData || osmFile;
  }
  // The files' shapes show at every zoom the view may take.
  cli::ShowAtEveryZoom(dataGroups, 23);
  if (o.cluster)
    for (TLWShapes* group : map->ShapesGroup()->GroupList()) group->setClusterable(true);
  // Without --lat, --lng or --zoom the view shows the files' shapes whole (and the route's, once
  // it is drawn). The layers that ask for the view's data come after: their first request is for
  // the view shown.
  if (o.viewGiven || !cli::FitViewToGroups(*map, dataGroups)) {
    map->SetZoom(static_cast<uint8_t>(o.zoom));
    if (o.zoom != std::floor(o.zoom)) map->setNumericalZoom(o.zoom);
    map->setCenter(o.lat, o.lng);
  }
  if (!o.route.positions.empty() || !o.route.addresses.empty()) {
    // Positions, else addresses found by the Nominatim server of --geocode-url.
    const auto hostOf = [](std::string url) {
      while (!url.empty() && url.back() == '/') url.pop_back();
      return url;
    };
    _OSRM_ROUTING_URL = hostOf(o.routingUrl);
    TLWRouting& routing = *map->Routing();
    routing.Engine(reOSRM);
    // The route goes through the points in the order given (the front optimises by default).
    if (auto* front = dynamic_cast<TLWGeoLocalise*>(map->GeoLocalise())) {
      front->setOptimizeRoute(false);
      if (!o.geocodeUrl.empty()) front->setNominatimServeur(hostOf(o.geocodeUrl));
    }
    routing.GroupName = "route";
    routing.Color = 0xFFD7261E;
    routing.Weight = 5;
    gWaiting.route = true;
    // The route arrives while the window shows; a failure is said on the terminal, the drawn
    // route's length and duration go to the title.
    routing.OnErrorRoute = [](TObject*, const TLWThreadDataRoute* r) {
      if (r != nullptr) std::fprintf(stderr, "orvane-viewer: route: %s\n", r->Error().c_str());
      gWaiting.route = false;
    };
    TLWRouting* front = &routing;
    const bool fit = !o.viewGiven;
    routing.OnDrawRoute = [front, map, fit, dataGroups](TLWShapeLine* Line) {
      gTitle = RouteTitle(front->Itinerary(), *Line);
      AnimateAlong(*Line);
      viewer::AddUserLayer(Line->getGroup(), "Route");
      // A route is data in view: without a view given, the view shows it with the files' shapes.
      if (fit) {
        std::set<TLWShapes*> shown = dataGroups;
        shown.insert(Line->getGroup());
        cli::FitViewToGroups(*map, shown);
      }
      gWaiting.route = false;
    };
    const std::vector<std::string>& addresses = o.route.addresses;
    if (addresses.empty()) {
      routing.Request(o.route.positions, "");
    } else {
      std::string destination;
      for (size_t i = 1; i < addresses.size(); ++i) destination += (i > 1 ? "|" : "") + addresses[i];
      routing.Request(addresses[0], destination, "", nullptr);
    }
  }
  if (!o.wms.empty()) {
    TLWNativeWMS* wms = map->WMSLayers()->Add(o.wms, o.layers, "wms");
    wms->setVisible(true);
    map->WMSLayers()->OnCapabilities = [](TObject* Sender) {
      auto* layer = dynamic_cast<TLWNativeWMS*>(Sender);
      if (layer != nullptr && !layer->CapabilitiesError().empty())
        std::fprintf(stderr, "orvane-viewer: --wms: %s\n", layer->CapabilitiesError().c_str());
    };
  }
  if (!o.places.empty()) {
    if (!o.placesUrl.empty()) _XAPI_SERVER = o.placesUrl;
    gPlaces = std::make_unique<TLWNativePlaceLayer>(map, "places");
    gWaiting.places = true;
    gPlaces->OnPlaces = [](TObject*) {
      if (!gPlaces->LastError().empty()) std::fprintf(stderr, "orvane-viewer: --places: %s\n", gPlaces->LastError().c_str());
      gWaiting.places = false;
    };
    gPlaces->OnPlacesError = [](TObject*, const std::string& Error) {
      std::fprintf(stderr, "orvane-viewer: --places: %s\n", Error.c_str());
      gWaiting.places = false;
    };
    gPlaces->setVisible(true);
    gPlaces->setSearch("node[" + o.places + "]");
    viewer::AddUserLayer(gPlaces->Shapes(), "Places " + o.places);
  }
  if (!o.overpass.empty()) {
    TLWOverPass* api = map->OverPassApi();
    if (!o.overpassUrl.empty()) api->setUrl(o.overpassUrl);
    TLWOverPassApiLayer* layer = api->Layer();
    gWaiting.overpass = true;
    layer->OnEndQuery = [layer](TObject*) {
      if (!layer->LastError().empty()) std::fprintf(stderr, "orvane-viewer: --overpass: %s\n", layer->LastError().c_str());
      gWaiting.overpass = false;
    };
    layer->setQuery(o.overpass);
    layer->setVisible(true);
    viewer::AddUserLayer(layer->Group(), "Overpass " + o.overpass);
  }
  // OpenStreetMap data on the screen carry their credit, as their licence asks.
  if (osmData || !o.places.empty() || !o.overpass.empty()) cli::CreditOpenStreetMap(*map);
  map->ScaleBar()->setVisible(true);
  map->ScaleBar()->setCompass(true);
  return map;
}

// "view zoom 5.00 centre 45.000000,0.000000 bounds S,W,N,E scale 200 km 72": the zoom (with its
// fraction), the centre, the south-west and north-east corners, and the legend and width of the
// scale bar, as the window shows them.
void printView(TOrvaneControl& map) {
  std::printf("view zoom %.2f centre %.6f,%.6f bounds %.6f,%.6f,%.6f,%.6f scale %s %d\n", map.NumericalZoom(),
              map.latitude(), map.longitude(), map.SouthWestLatitude(), map.SouthWestLongitude(),
              map.NorthEastLatitude(), map.NorthEastLongitude(), map.ScaleBar()->ScaleLegend().c_str(),
              map.ScaleBar()->ScaleWidth());
  std::fflush(stdout);
}

// "legend Grid|Scale bar|walk.gpx": the legend's rows, top down.
void printLegend(const viewer::TCompanions& Companions) {
  std::string rows;
  for (const std::string& caption : Companions.Captions()) rows += (rows.empty() ? "" : "|") + caption;
  std::printf("legend %s\n", rows.c_str());
  std::fflush(stdout);
}

}  // namespace

int run(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--compare") return compare(argv[2], argv[3]);
  Options o;
  try {
    o = parse(argc, argv);
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "orvane-viewer: %s\n%s", e.what(), kUsage);
    return 2;
  }
  for (const std::string& file : o.files) {
    std::error_code fileError;
    if (!std::filesystem::is_regular_file(file, fileError)) {
      std::fprintf(stderr, "orvane-viewer: map-data file \"%s\" does not exist or is not a file\n", file.c_str());
      return 1;
    }
  }
  Dispatcher().setMainThread();
  // A WMS service draws its images when asked, and one busy drawing the window's images may stay
  // silent for seconds before its capabilities or an image: its requests wait half a minute for
  // the first byte, as the renderer's do within its run.
  if (!o.wms.empty()) _IDHTTP_READTIMEOUT.store(std::max<int32_t>(_IDHTTP_READTIMEOUT.load(), 30000));
  const TTempFolder cache;

  if (!o.framePng.empty()) {
    TWindowHost host(o.width, o.height);
    TOrvaneControl* map = newMap(host, o, cache);
    viewer::StartMeasure(*map, o.measure);
    viewer::StartDraw(*map, o.draw);
    if (o.lasso) viewer::SetLasso(*map, true);
    viewer::StartArea(*map, o.area);
    viewer::SetCells(*map, o.cellCols, o.cellRows);
    if (o.snap) viewer::SetSnap(*map, true);
    std::unique_ptr<viewer::TCompanions> companions = viewer::ShowCompanions(*map, o.companions);
    auto minimap = viewer::ShowMiniMap(*map, o.companions && o.minimap);
    // The frame shows what the services answered first (a minute at most), and what the map
    // drew after.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (gWaiting.any() && std::chrono::steady_clock::now() < deadline) {
      Dispatcher().pumpUntil([] { return !gWaiting.any(); }, 20);
      map->ProcessMessages();
    }
    if (gWaiting.any()) std::fprintf(stderr, "orvane-viewer: --frame-png: a service did not answer within a minute\n");
    for (int i = 0; i < 20; ++i) {
      Dispatcher().pumpUntil([] { return false; }, 20);
      map->ProcessMessages();
    }
    if (companions) companions->Sync();
    host.PaintNow();
    const bool ok = cairo_surface_write_to_png(host.Surface(), o.framePng.c_str()) == CAIRO_STATUS_SUCCESS;
    printView(*map);
    if (!o.measure.empty()) viewer::PrintMeasure(*map);
    if (!o.draw.empty()) viewer::PrintDraw(*map);
    if (o.lasso) viewer::PrintLasso(*map);
    if (!o.area.empty()) viewer::PrintArea(*map);
    if (o.cellCols > 0) viewer::PrintCells(*map);
    if (o.snap) viewer::PrintSnap(*map);
    if (companions) printLegend(*companions);
    std::printf("colours %zu\n", colourCount(host.Surface()));
    std::printf("title %s\n", gTitle.c_str());
    gPlaces.reset();
    companions.reset();
    minimap.reset();
    viewer::ClearUserLayers();
    viewer::SetCells(*map, 0, 0);
    delete map;
    return ok ? 0 : 1;
  }

  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  SDL_Window* window = SDL_CreateWindow("orvane-viewer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width,
                                        o.height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (window == nullptr) {
    std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  {
    TWindowHost host(o.width, o.height);
    TOrvaneControl* map = newMap(host, o, cache);
    viewer::StartMeasure(*map, o.measure);
    viewer::StartDraw(*map, o.draw);
    if (o.lasso) viewer::SetLasso(*map, true);
    viewer::StartArea(*map, o.area);
    viewer::SetCells(*map, o.cellCols, o.cellRows);
    if (o.snap) viewer::SetSnap(*map, true);
    std::unique_ptr<viewer::TCompanions> companions = viewer::ShowCompanions(*map, o.companions);
    auto minimap = viewer::ShowMiniMap(*map, o.companions && o.minimap);
    auto address = viewer::ShowAddressEdit(*map, o.addressEdit, o.geocoderUrl);
    // Timers and queued calls wake the loop.
    const Uint32 wakeEvent = SDL_RegisterEvents(1);
    Dispatcher().setWakeUp([wakeEvent] {
      SDL_Event e{};
      e.type = wakeEvent;
      SDL_PushEvent(&e);
    });
    std::vector<ui::TPointF> fingers;
    uint64_t shown = 0;
    bool named = false;  // the window's name was printed
    // The window's pointer follows the control's cursor.
    SDL_Cursor* cursors[4] = {SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW),
                              SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND),
                              SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR),
                              SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL)};
    ui::TCursor cursor = ui::crDefault;
    while (!gQuit) {
      const int64_t due = Dispatcher().msUntilNextTimer();
      const int timeout = due < 0 ? 100 : static_cast<int>(std::min<int64_t>(due, 100));
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, timeout) != 0) {
        do {
          if (viewer::AddressEvent(address.get(), e)) continue;
          switch (e.type) {
            case SDL_QUIT: gQuit = true; break;
            case SDL_USEREVENT: break;
            case SDL_WINDOWEVENT:
              if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                host.resize(e.window.data1, e.window.data2);
                map->SetBounds(0, 0, static_cast<float>(e.window.data1), static_cast<float>(e.window.data2));
              } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                gQuit = true;
              } else if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
                // The pointer left the window: the map hears it leave (unless a button held
                // captures it), and the pointer is nowhere over the form.
                if (SDL_GetMouseState(nullptr, nullptr) == 0) host.InjectMouseMove(-1, -1);
                host.setCursorPos({-1, -1});
              }
              host.setInvalidated(true);
              break;
            case SDL_MOUSEBUTTONDOWN:
              if (e.button.which == SDL_TOUCH_MOUSEID) break;
              host.InjectMouseDown(buttonOf(e.button.button), static_cast<float>(e.button.x), static_cast<float>(e.button.y),
                                   e.button.clicks >= 2 ? ui::TShiftState{ui::ssDouble} : ui::TShiftState{0});
              if (e.button.clicks == 2) map->DblClick();
              break;
            case SDL_MOUSEBUTTONUP:
              if (e.button.which == SDL_TOUCH_MOUSEID) break;
              host.InjectMouseUp(buttonOf(e.button.button), static_cast<float>(e.button.x), static_cast<float>(e.button.y));
              break;
            case SDL_MOUSEMOTION:
              if (e.motion.which == SDL_TOUCH_MOUSEID) break;
              host.InjectMouseMove(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
              break;
            case SDL_MOUSEWHEEL: {
              // The control zooms about the pointer's last position, which it may not have had:
              // the window opened under a pointer that has not moved since, or the control let
              // the pointer's first moves pass while it was not drawn yet. The wheel's own
              // position goes to it first.
#if SDL_VERSION_ATLEAST(2, 26, 0)
              const int mx = e.wheel.mouseX, my = e.wheel.mouseY;
#else
              int mx = 0, my = 0;
              SDL_GetMouseState(&mx, &my);
#endif
              host.InjectMouseMove(static_cast<float>(mx), static_cast<float>(my));
              // One notch is 120; fractional wheels give a part of it, at least one unit.
              const float y = e.wheel.preciseY != 0 ? e.wheel.preciseY : static_cast<float>(e.wheel.y);
              int32_t delta = static_cast<int32_t>(y * 120);
              if (delta == 0 && y != 0) delta = y > 0 ? 1 : -1;
              if (delta != 0) host.InjectMouseWheel(static_cast<float>(mx), static_cast<float>(my), delta);
              break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
              const int n = SDL_GetNumTouchFingers(e.tfinger.touchId);
              fingers.clear();
              for (int i = 0; i < n; ++i)
                if (SDL_Finger* f = SDL_GetTouchFinger(e.tfinger.touchId, i))
                  fingers.push_back({f->x * map->Width(), f->y * map->Height()});
              const TTouchAction action =
                  e.type == SDL_FINGERDOWN ? taDown : e.type == SDL_FINGERUP ? taUp : taMove;
              if (e.type == SDL_FINGERUP && fingers.size() < 2) fingers.clear();
              map->doOnTouch(fingers, action);
              break;
            }
            case SDL_KEYDOWN:
              switch (e.key.keysym.sym) {
                case SDLK_LEFT: map->ScrollXY(-64, 0); break;
                case SDLK_RIGHT: map->ScrollXY(64, 0); break;
                case SDLK_UP: map->ScrollXY(0, -64); break;
                case SDLK_DOWN: map->ScrollXY(0, 64); break;
                case SDLK_PLUS:
                case SDLK_KP_PLUS:
                case SDLK_EQUALS: map->SetZoom(static_cast<uint8_t>(map->Zoom() + 1)); break;
                case SDLK_MINUS:
                case SDLK_KP_MINUS: if (map->Zoom() > 0) map->SetZoom(static_cast<uint8_t>(map->Zoom() - 1)); break;
                case SDLK_g: {
                  // The grid and the compass are never shown together: the compass comes back
                  // with the grid's going.
                  const bool grid = !map->Graticule()->Visible();
                  map->Graticule()->setVisible(grid);
                  if (!grid) map->ScaleBar()->setCompass(true);
                  break;
                }
                case SDLK_m: viewer::CycleMeasure(*map); break;
                case SDLK_l: viewer::ToggleLasso(*map); break;
                case SDLK_a: viewer::CycleArea(*map); break;
                case SDLK_c: viewer::ToggleCells(*map); break;
                case SDLK_s: viewer::ToggleSnap(*map); break;
                case SDLK_d: viewer::ToggleDraw(*map); break;
                case SDLK_u: viewer::UndoDraw(*map); break;
                case SDLK_RETURN:
                case SDLK_KP_ENTER: viewer::FinishDraw(*map); break;
                case SDLK_ESCAPE: gQuit = true; break;
                default: break;
              }
              break;
            default: break;
          }
        } while (!gQuit && SDL_PollEvent(&e) != 0);
      }
      Dispatcher().pump();
      if (companions) companions->Sync();
      if (gTitle != SDL_GetWindowTitle(window)) SDL_SetWindowTitle(window, gTitle.c_str());
      if (host.PaintCount() != shown || host.Invalidated()) {
        present(window, host);
        shown = host.PaintCount();
        // With --dump, the window is named once it shows its first picture: a script driving
        // the viewer sends its input there (the window system may have replaced the window SDL
        // first made before then).
        if (!o.dump.empty() && !named) {
          named = true;
          const std::string name = viewer::WindowName(window);
          if (!name.empty()) {
            std::printf("window %s\n", name.c_str());
            std::fflush(stdout);
          }
        }
      }
      if (map->Cursor != cursor && map->Cursor < 4) {
        cursor = map->Cursor;
        if (cursors[cursor] != nullptr) SDL_SetCursor(cursors[cursor]);
      }
      if (gDump.exchange(false) && !o.dump.empty()) {
        present(window, host);
        printView(*map);
        viewer::PrintMeasure(*map);
        viewer::PrintLasso(*map);
        viewer::PrintArea(*map);
        viewer::PrintCells(*map);
        viewer::PrintSnap(*map);
        if (companions) printLegend(*companions);
        const std::string part = o.dump + ".part";
        if (cairo_surface_write_to_png(host.Surface(), part.c_str()) == CAIRO_STATUS_SUCCESS)
          std::rename(part.c_str(), o.dump.c_str());
      }
    }
    Dispatcher().setWakeUp(nullptr);
    for (SDL_Cursor* c : cursors)
      if (c != nullptr) SDL_FreeCursor(c);
    gPlaces.reset();
    address.reset();
    companions.reset();
    minimap.reset();
    viewer::ClearUserLayers();
    viewer::SetCells(*map, 0, 0);
    delete map;
    Dispatcher().pump();
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

int main(int argc, char** argv) {
  // A screenshot asked for (SIGUSR1) while the options and files are still being read waits for
  // the window's first picture instead of ending the program by the signal's default action.
  std::signal(SIGUSR1, onDump);
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-viewer: %s\n", e.what());
    return 1;
  }
}
