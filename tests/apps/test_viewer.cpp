// The window viewer without a window (--frame-png renders one frame into a file): a GPX track, a
// KML document, a GeoJSON collection, a WKT file and a CSV file given with --file show where they
// belong, several files together; a file that is missing or not read whole ends the program with
// the reason and a failure status; --help answers with the usage, and a bad option is refused
// with it. In a window on a virtual X server, a WMS layer of a real MapServer shows over the base
// map, and the wheel zooms about the pointer with the scale bar following.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "program_run.h"
#include "core/ulwMapUtil_geodesy.h"
#include "support/lwMapServer.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

#ifdef ORVANE_VIEWER_EXE

constexpr int kW = 800, kH = 600, kZoom = 2;

// The frame of the viewer with tiles off, centred on (0, 0), showing File, with the options More.
TRun Frame(const TempDir& Dir, const std::string& File, const std::vector<std::string>& More = {}) {
  std::vector<std::string> args{"--tiles", "none", "--lat", "0", "--lng", "0", "--zoom", std::to_string(kZoom),
                                "--width", std::to_string(kW), "--height", std::to_string(kH), "--file", File,
                                "--frame-png", "frame.png"};
  args.insert(args.end(), More.begin(), More.end());
  return RunProgram(ORVANE_VIEWER_EXE, args, Dir.path());
}

// Pixel of a point on that frame (256-pixel tiles).
struct TViewerPixel {
  int x, y;
};
TViewerPixel ViewerPixelOf(double Lat, double Lng) {
  const double world = 256.0 * (1 << kZoom);
  const double s = std::sin(Lat * std::numbers::pi / 180);
  const double my = 0.5 - std::log((1 + s) / (1 - s)) / (4 * std::numbers::pi);
  return {static_cast<int>(std::lround((Lng + 180) / 360 * world - world / 2 + kW / 2.0)),
          static_cast<int>(std::lround((my - 0.5) * world + kH / 2.0))};
}

// The colour half-way between A and B (0xRRGGBB).
uint32_t HalfWay(uint32_t A, uint32_t B) {
  uint32_t mixed = 0;
  for (int shift = 0; shift < 24; shift += 8)
    mixed |= ((((A >> shift) & 255) + ((B >> shift) & 255) + 1) / 2) << shift;
  return mixed;
}

// Each format draws a line from (40, -60) to (40, -20) in a colour of its own (GPX and GeoJSON
// without a style take the default line colour).
struct TFormatCase {
  const char* file;
  std::string text;
  uint32_t colour;
};

TEST(Viewer, TheShapesOfAGpxKmlGeoJsonOrWktFileShowWhereTheyBelong) {
  const TFormatCase cases[] = {
      {"track.gpx",
       "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
       "<trk><name>T</name><trkseg><trkpt lat=\"40\" lon=\"-60\"/><trkpt lat=\"40\" lon=\"-40\"/>"
       "<trkpt lat=\"40\" lon=\"-20\"/></trkseg></trk></gpx>\n",
       0xCD5C5C},
      {"doc.kml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
       "<Style id=\"road\"><LineStyle><color>ff0000ff</color><width>6</width></LineStyle></Style>"
       "<Placemark><styleUrl>#road</styleUrl><LineString><coordinates>-60,40 -20,40</coordinates></LineString>"
       "</Placemark></Document></kml>\n",
       0xFF0000},
      {"lines.geojson",
       R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"L"},)"
       R"("geometry":{"type":"LineString","coordinates":[[-60,40],[-20,40]]}}]})",
       0xCD5C5C},
      {"line.wkt", "LINESTRING (-60 40, -40 40, -20 40)\r\n", 0xCD5C5C},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    std::ofstream(dir.file(c.file), std::ios::binary) << c.text;
    const TRun run = Frame(dir, c.file);
    ASSERT_EQ(run.status, 0) << run.err;
    TPicture p(dir.path() / "frame.png");
    ASSERT_TRUE(p.ok());
    // Along the line, not beyond its ends nor beside it. The line is thin and falls between two
    // rows of pixels: each shows it at about half its strength over the empty map.
    const uint32_t seen = HalfWay(c.colour, p.rgb(0, 0));
    for (const double lng : {-55.0, -40.0, -25.0}) {
      const TViewerPixel at = ViewerPixelOf(40, lng);
      EXPECT_TRUE(hasColourNear(p, at.x, at.y, seen)) << lng;
    }
    for (const TViewerPixel at : {ViewerPixelOf(40, -65), ViewerPixelOf(35, -40), ViewerPixelOf(40, -15)})
      EXPECT_FALSE(hasColourNear(p, at.x, at.y, seen, 2)) << at.x << "," << at.y;
  }
}

TEST(Viewer, TheMarkersOfACsvFileShowWhereTheyBelong) {
  TempDir dir;
  std::ofstream(dir.file("points.csv"), std::ios::binary) << "name,latitude,longitude\r\nA,40,-60\r\nB,-20,20\r\n";
  const TRun run = Frame(dir, "points.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  TPicture p(dir.path() / "frame.png");
  ASSERT_TRUE(p.ok());
  // A marker covers its point and leaves the empty map a few pixels beside it.
  const uint32_t empty = p.rgb(0, 0);
  for (const auto& [lat, lng] : {std::pair{40.0, -60.0}, {-20.0, 20.0}}) {
    const TViewerPixel at = ViewerPixelOf(lat, lng), beside = ViewerPixelOf(lat, lng + 10);
    EXPECT_NE(p.rgb(at.x, at.y), empty) << lat << "," << lng;
    EXPECT_EQ(p.rgb(beside.x, beside.y), empty) << lat << "," << lng;
  }
  const TViewerPixel between = ViewerPixelOf(10, -20);
  EXPECT_EQ(p.rgb(between.x, between.y), empty);
}

// Each --file loads into the map: a track and the markers of a CSV file show together.
TEST(Viewer, SeveralFilesShowTogether) {
  TempDir dir;
  std::ofstream(dir.file("line.wkt"), std::ios::binary) << "LINESTRING (-60 40, -40 40, -20 40)\r\n";
  std::ofstream(dir.file("points.csv"), std::ios::binary) << "name,latitude,longitude\r\nB,-20,20\r\n";
  const TRun run = Frame(dir, "line.wkt", {"--file", "points.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  TPicture p(dir.path() / "frame.png");
  ASSERT_TRUE(p.ok());
  const uint32_t empty = p.rgb(0, 0);
  const TViewerPixel onLine = ViewerPixelOf(40, -40), marker = ViewerPixelOf(-20, 20);
  EXPECT_TRUE(hasColourNear(p, onLine.x, onLine.y, HalfWay(0xCD5C5C, empty))) << "the first file's line";
  EXPECT_NE(p.rgb(marker.x, marker.y), empty) << "the second file's marker";
  // A second file that is missing ends the program, named.
  const TRun missing = Frame(dir, "line.wkt", {"--file", "gone.csv"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("map-data file \"gone.csv\" does not exist"), std::string::npos) << missing.err;
}

// --help is a request: the usage on stdout, status 0. An option that is unknown, lacks its value
// or has a value that is no number or out of range is refused with the reason and the usage on
// stderr, status 2, before any window or frame.
TEST(Viewer, HelpAnswersAndBadOptionsAreRefusedWithTheUsage) {
  TempDir dir;
  for (const char* help : {"--help", "-h"}) {
    const TRun run = RunProgram(ORVANE_VIEWER_EXE, {help}, dir.path());
    EXPECT_EQ(run.status, 0) << help;
    EXPECT_EQ(run.out.rfind("usage: orvane-viewer", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--file PATH"), std::string::npos);
    EXPECT_EQ(run.err, "") << help;
  }
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"--lat", "abc", "--zoom", "xyz"}, "--lat: \"abc\" is not a number"},
      {{"--zoom", "xyz"}, "--zoom: \"xyz\" is not a number"},
      {{"--lng", "1,5"}, "--lng: \"1,5\" is not a number"},
      {{"--lat", "91"}, "--lat: 91 is out of range (-90 to 90)"},
      {{"--lng", "-180.5"}, "--lng: -180.5 is out of range (-180 to 180)"},
      {{"--zoom", "24"}, "--zoom: 24 is out of range (0 to 23)"},
      {{"--width", "640px"}, "--width: \"640px\" is not a number"},
      {{"--height", "20"}, "--height: 20 is out of range (64 to 8192)"},
      {{"--width", "640.5"}, "--width: \"640.5\" is not a whole number"},
      {{"--zoom"}, "--zoom needs a value"},
      {{"--colour", "red"}, "unknown option --colour"},
      {{"map.gpx"}, "unexpected argument \"map.gpx\""},
      {{"--tiles", "nowhere"}, "--tiles: \"nowhere\" is neither world nor a provider's name"},
      {{"--route", "1,2"}, "--route: at least two points are needed"},
      {{"--route", "1,2;3,4"}, "--route needs --routing-url"},
      {{"--route", "Paris;Lyon", "--routing-url", "http://127.0.0.1:9"}, "a --route of addresses needs --geocode-url"},
      {{"--wms", "ftp://host/wms", "--layers", "a"}, "--wms: \"ftp://host/wms\" is not an http or https address"},
      {{"--layers", "a"}, "--layers belongs to --wms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args{"--tiles", "none", "--frame-png", "frame.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TRun run = RunProgram(ORVANE_VIEWER_EXE, args, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind(std::string("orvane-viewer: ") + c.said, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("usage: orvane-viewer"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "frame.png"));
  }
  // Good values of the same options are taken.
  const TRun good = RunProgram(ORVANE_VIEWER_EXE,
                               {"--tiles", "none", "--lat", "-45.5", "--lng", "170", "--zoom", "3.5", "--width", "64",
                                "--height", "100", "--frame-png", "frame.png"},
                               dir.path());
  EXPECT_EQ(good.status, 0) << good.err;
  TPicture p(dir.path() / "frame.png");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.width(), 64);
  EXPECT_EQ(p.height(), 100);
  EXPECT_NE(good.out.find("view zoom 3.50 centre -45.500000,170.000000"), std::string::npos) << good.out;
}

// With --cluster the markers of a clump show as one disc in the clusters' colour (at 80 percent
// over the empty map) with their number in white; a lone marker stays itself.
TEST(Viewer, ClusteredMarkersShowAsOneDisc) {
  TempDir dir;
  std::ofstream(dir.file("points.csv"), std::ios::binary)
      << "name,latitude,longitude\r\nA,20,40\r\nB,21,41\r\nC,19.5,39\r\nD,-20,-40\r\n";
  const TViewerPixel clump = ViewerPixelOf(20.2, 40), alone = ViewerPixelOf(-20, -40);
  for (const bool cluster : {false, true}) {
    const TRun run = Frame(dir, "points.csv", cluster ? std::vector<std::string>{"--cluster"} : std::vector<std::string>{});
    ASSERT_EQ(run.status, 0) << run.err;
    TPicture p(dir.path() / "frame.png");
    ASSERT_TRUE(p.ok());
    const uint32_t empty = p.rgb(0, 0);
    uint32_t disc = 0;
    for (int shift = 0; shift < 24; shift += 8)
      disc |= static_cast<uint32_t>(std::lround(0.8 * ((0xCD5C5Cu >> shift) & 255) + 0.2 * ((empty >> shift) & 255))) << shift;
    EXPECT_EQ(hasColourNear(p, clump.x - 17, clump.y, disc, 1), cluster) << cluster;
    if (cluster) {
      EXPECT_TRUE(hasColourNear(p, clump.x, clump.y, 0xFFFFFF, 5));
    }
    EXPECT_NE(p.rgb(alone.x, alone.y), empty) << cluster;
  }
}

// A route between two addresses (found by a Nominatim server, routed by an OSRM-protocol server:
// the loopback server answering in their published formats) gives the window its length and
// duration in the title.
TEST(Viewer, ARouteBetweenAddressesPutsItsLengthAndDurationInTheTitle) {
  TestServer server;
  ServeParisAndLyon(server);
  server.OnPrefix("/route/v1/", [&](const TRecordedRequest&, TTestResponse& out) {
    out.ContentType = "application/json";
    out.Body = R"({"code":"Ok","routes":[{"geometry":"o`~d|AocqnCnf_~AobdkA~~v|AgnljA","legs":[{"steps":[)"
               R"({"maneuver":{"location":[2.3522,48.8566],"type":"depart"},"name":"A6","distance":465000},)"
               R"({"maneuver":{"location":[4.8357,45.764],"type":"arrive"},"name":"Lyon","distance":0}],)"
               R"("distance":465000,"duration":16000}],"distance":465000,"duration":16000,)"
               R"("weight_name":"routability"}],"waypoints":[]})";
  });
  TempDir dir;
  const TRun run = RunProgram(ORVANE_VIEWER_EXE,
                              {"--tiles", "none", "--lat", "47", "--lng", "3", "--zoom", "5", "--route", "Paris;Lyon",
                               "--geocode-url", server.Url(""), "--routing-url", server.Url(""), "--frame-png",
                               "frame.png"},
                              dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t at = run.out.find("title ");
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string title = run.out.substr(at + 6, run.out.find('\n', at) - at - 6);
  // The line Paris - (47.3, 3.6) - Lyon, on the sphere of the library's distances.
  const double km = DistanceFrom(48.8566, 2.3522, 47.3, 3.6) + DistanceFrom(47.3, 3.6, 45.764, 4.8357);
  char want[96];
  std::snprintf(want, sizeof want, "orvane-viewer - %.1f km, 4 h 27 min", km);
  EXPECT_EQ(title, want);
}

// A file that is missing, or that a reader could not read whole, ends the program with the
// reader's reason (status 1, no frame): read in part, it names --keep-going; read to nothing, it
// gives nothing to draw.
TEST(Viewer, AMissingOrBrokenFileEndsTheProgramWithTheReason) {
  const struct {
    const char* file;
    std::string text;  // empty: no file
    const char* said;
  } cases[] = {
      {"missing.gpx", "", "does not exist"},
      {"cut.gpx", "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/>",
       "the document is not complete: Unexpected end of document: 3 element(s) not closed"},
      {"binary.gpx", std::string("\x01\x02\xff\xfe", 4), "the document holds no gpx element"},
      {"cut.kml", "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark><Point><coordin",
       "the document is not complete: Unexpected end of document inside a tag"},
      {"cut.geojson", R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"Po)",
       "the GeoJSON text is not valid at byte 77: a string does not end"},
      {"cut.wkt", "POINT (1 2)\nLINESTRING (-60 40", "Expected \")\" but found \"\" (line 2; 1 geometry"},
      {"bad.csv", "name,latitude,longitude\r\nA,1\r\n", "record 2: it has 2 fields"},
      // OpenStreetMap files are read on workers of their own.
      {"cut.osm", "<osm version=\"0.6\"><node id=\"1\" lat=\"45\" lon=\"5\"/>", "the document ends before </osm>"},
      {"none.osm", "no xml here", "it holds no osm element"},
      {"none.olt", "no header\n", "it has no OLT header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    if (!c.text.empty()) std::ofstream(dir.file(c.file), std::ios::binary) << c.text;
    const TRun run = Frame(dir, c.file);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::string("map-data file \"") + c.file + "\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "frame.png"));
  }
}

// How long a wait on a program may last: a loaded machine (ctest -j16 on 8 cores) makes the
// programs slow, never wrong.
constexpr int kPatienceSeconds = 180;
constexpr auto kPatience = std::chrono::seconds(kPatienceSeconds);

// A program started without waiting for it; killed, if still running, with the object.
class TStarted {
public:
  // Runs Args[0] (looked up on PATH when it has no slash) with Args, in Cwd, with the
  // environment plus Env ("NAME=value"); output to Cwd/Log. With IgnoreUsr1 the program starts
  // with SIGUSR1 ignored, so that one sent before it installs its handler does not end it (an X
  // server must not: it would signal its readiness to this process).
  TStarted(std::vector<std::string> Args, const std::filesystem::path& Cwd, const std::string& Log,
           const std::vector<std::string>& Env = {}, bool IgnoreUsr1 = false) {
    std::vector<char*> argv;
    for (std::string& a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env(Env);
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view name(*e, std::strcspn(*e, "="));
      if (std::none_of(Env.begin(), Env.end(), [&](const std::string& v) { return v.rfind(std::string(name) + "=", 0) == 0; }))
        env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log = (Cwd / Log).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, Cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    if (IgnoreUsr1) sigaction(SIGUSR1, &ignore, &previous);
    if (posix_spawnp(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) FPid = -1;
    if (IgnoreUsr1) sigaction(SIGUSR1, &previous, nullptr);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TStarted() {
    if (FPid > 0 && Running()) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  TStarted(const TStarted&) = delete;
  TStarted& operator=(const TStarted&) = delete;
  pid_t Pid() const { return FPid; }
  bool Running() {
    if (FPid <= 0 || FStatus >= 0) return false;
    int wstatus = 0;
    if (waitpid(FPid, &wstatus, WNOHANG) == 0) return true;
    FStatus = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return false;
  }
  // Its exit status once it ended within Seconds; -1 when it still runs.
  int WaitFor(int Seconds) {
    for (int i = 0; i < Seconds * 10 && Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Running() ? -1 : FStatus;
  }

private:
  pid_t FPid = -1;
  int FStatus = -1;
};

// A virtual X server on a free display, which it names once it listens. It keeps its state (the
// pointer's place) when its last client leaves: the test's xdotool runs come and go.
struct TXvfb {
  explicit TXvfb(const TempDir& Dir) {
    int fds[2];
    if (pipe(fds) != 0) return;
    server = std::make_unique<TStarted>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                                                 "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                        Dir.path(), "xvfb.log");
    close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    char text[16] = {};
    if (server->Pid() > 0 && poll(&ready, 1, kPatienceSeconds * 1000) == 1 && read(fds[0], text, sizeof text - 1) > 0)
      display = ":" + std::string(text, std::strcspn(text, "\n"));
    close(fds[0]);
  }
  std::unique_ptr<TStarted> server;
  std::string display;  // empty when it did not start
};

std::string ReadText(const std::filesystem::path& File) {
  std::ifstream in(File);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Asks a viewer started with --dump Shot for a screenshot (SIGUSR1) and waits for it until Limit;
// whether it came. The request is repeated every second: one sent before the viewer listens is
// lost.
bool Screenshot(TStarted& Viewer, const std::filesystem::path& Shot, std::chrono::steady_clock::time_point Limit) {
  std::filesystem::remove(Shot);
  auto asked = std::chrono::steady_clock::time_point{};
  while (!std::filesystem::exists(Shot) && Viewer.Running() && std::chrono::steady_clock::now() < Limit) {
    if (std::chrono::steady_clock::now() - asked >= std::chrono::seconds(1)) {
      kill(Viewer.Pid(), SIGUSR1);
      asked = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::filesystem::exists(Shot);
}

bool OnPath(const std::string& Program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((std::filesystem::path(dir) / Program).c_str(), X_OK) == 0) return true;
  return false;
}

// In the window, --wms draws a real MapServer's squares over the shipped world map: each square
// in its colour at its place, the base map around it.
TEST(Viewer, AWmsServiceShowsOverTheBaseMapInTheWindow) {
  ORVANE_REQUIRE_MAPSERVER();
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install_deps.sh)";
  TMapServer server;
  TempDir dir;
  TXvfb x(dir);
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
  constexpr int w = 640, h = 480, zoom = 4;
  constexpr double lat0 = 45, lng0 = 9;
  // In a sanitizer build the window system's libraries leave blocks at exit that are not ours.
  TStarted viewer({ORVANE_VIEWER_EXE, "--lat", "45", "--lng", "9", "--zoom", std::to_string(zoom), "--width",
                   std::to_string(w), "--height", std::to_string(h), "--wms", server.ServiceUrl(), "--layers", "places",
                   "--dump", "shot.png"},
                  dir.path(), "viewer.log", {"DISPLAY=" + x.display, "ASAN_OPTIONS=detect_leaks=0"}, true);
  ASSERT_GT(viewer.Pid(), 0);
  // The window's map is drawn with 512-pixel tiles.
  const auto at = [&](double lat, double lng) {
    const double world = 512.0 * (1 << zoom);
    const auto my = [](double l) {
      const double s = std::sin(l * std::numbers::pi / 180);
      return 0.5 - std::log((1 + s) / (1 - s)) / (4 * std::numbers::pi);
    };
    return TViewerPixel{static_cast<int>(std::lround((lng - lng0) / 360 * world + w / 2.0)),
                  static_cast<int>(std::lround((my(lat) - my(lat0)) * world + h / 2.0))};
  };
  // Each square's centre, colour, and the latitude probed inside it (the compass's "NW" covers
  // the red square's centre).
  struct Probe {
    double lat, lng;
    uint32_t colour;
    double inside;
  } squares[] = {{49, 3, 0xFF0000, 48.4}, {41, 9, 0x00FF00, 41}, {45, 15, 0x0000FF, 45}};
  // The service answers after the window shows: screenshots are taken until the squares are in
  // (as long as a busy machine needs).
  const std::filesystem::path shot = dir.path() / "shot.png";
  std::unique_ptr<TPicture> p;
  const auto squaresShown = [&] {
    for (const Probe& q : squares)
      if (!hasColourNear(*p, at(q.inside, q.lng).x, at(q.inside, q.lng).y, q.colour, 0)) return false;
    return true;
  };
  const auto limit = std::chrono::steady_clock::now() + kPatience;
  while (viewer.Running() && std::chrono::steady_clock::now() < limit) {
    if (Screenshot(viewer, shot, limit)) {
      p = std::make_unique<TPicture>(shot);
      if (p->ok() && squaresShown()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  ASSERT_TRUE(p != nullptr && p->ok()) << "no screenshot; " << ReadText(dir.path() / "viewer.log");
  ASSERT_EQ(p->width(), w);
  for (const Probe& q : squares) {
    SCOPED_TRACE(testing::Message() << q.lat << "," << q.lng);
    EXPECT_TRUE(hasColourNear(*p, at(q.inside, q.lng).x, at(q.inside, q.lng).y, q.colour, 0));
    // Not beyond the square's edge (one degree out).
    EXPECT_FALSE(hasColourNear(*p, at(q.lat + 2, q.lng).x, at(q.lat + 2, q.lng).y, q.colour, 2));
    EXPECT_FALSE(hasColourNear(*p, at(q.lat, q.lng - 2).x, at(q.lat, q.lng - 2).y, q.colour, 2));
  }
  // Around the squares the base map shows: land, sea and coasts in many colours.
  std::set<uint32_t> colours;
  for (int y = 0; y < h; y += 4)
    for (int x = 0; x < w; x += 4) colours.insert(p->rgb(x, y));
  EXPECT_GT(colours.size(), 20u);
  bool asked = false;
  for (const TRecordedRequest& r : server.Server().Requests()) asked = asked || r.Query.find("GetMap") != std::string::npos;
  EXPECT_TRUE(asked);
  kill(viewer.Pid(), SIGINT);
  EXPECT_EQ(viewer.WaitFor(kPatienceSeconds), 0) << ReadText(dir.path() / "viewer.log");
}

// The view a viewer printed last ("view zoom Z centre LAT,LNG bounds S,W,N,E scale LEGEND WIDTH");
// a zoom of -1 when it printed none.
struct TView {
  double zoom = -1, lat = 0, lng = 0, south = 0, west = 0, north = 0, east = 0;
  std::string legend;
  int width = 0;
};
TView LastView(const std::string& Output) {
  TView v;
  const size_t at = Output.rfind("view zoom ");
  if (at == std::string::npos) return v;
  const std::string line = Output.substr(at, Output.find('\n', at) - at);
  int scale = 0;
  if (std::sscanf(line.c_str(), "view zoom %lf centre %lf,%lf bounds %lf,%lf,%lf,%lf scale %n", &v.zoom, &v.lat, &v.lng,
                  &v.south, &v.west, &v.north, &v.east, &scale) != 7 ||
      scale == 0)
    return TView{};
  const std::string rest = line.substr(static_cast<size_t>(scale));
  v.legend = rest.substr(0, rest.rfind(' '));
  v.width = std::atoi(rest.c_str() + rest.rfind(' ') + 1);
  return v;
}

// With --file and none of --lat, --lng and --zoom, the view shows the files' shapes whole, at a
// zoom that fits them; any of those options keeps the view it names.
TEST(Viewer, TheViewShowsTheFilesDataUnlessItIsGiven) {
  TempDir dir;
  std::ofstream(dir.file("walk.gpx"), std::ios::binary)
      << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
         "<trk><trkseg><trkpt lat=\"48.850\" lon=\"2.330\"/><trkpt lat=\"48.862\" lon=\"2.352\"/></trkseg></trk></gpx>\n";
  std::ofstream(dir.file("more.csv"), std::ios::binary) << "name;lat;lon\nA;48.845;2.360\n";
  const TRun fitted = RunProgram(ORVANE_VIEWER_EXE,
                                 {"--tiles", "none", "--file", "walk.gpx", "--file", "more.csv", "--frame-png", "f.png"},
                                 dir.path());
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  const TView v = LastView(fitted.out);
  ASSERT_GE(v.zoom, 0) << fitted.out;
  EXPECT_GE(v.zoom, 12) << fitted.out;
  for (const auto& [lat, lng] : {std::pair{48.850, 2.330}, {48.862, 2.352}, {48.845, 2.360}}) {
    EXPECT_TRUE(lat > v.south && lat < v.north) << lat << " " << fitted.out;
    EXPECT_TRUE(lng > v.west && lng < v.east) << lng << " " << fitted.out;
  }
  const TRun given = RunProgram(ORVANE_VIEWER_EXE,
                                {"--tiles", "none", "--file", "walk.gpx", "--zoom", "4", "--frame-png", "f.png"},
                                dir.path());
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_NE(given.out.find("view zoom 4.00 centre 43.604700,1.444200"), std::string::npos) << given.out;
}

// Web-Mercator y of a latitude, 0 at the top of the world and 1 at its bottom.
double ViewerMercatorY(double Lat) {
  const double s = std::sin(Lat * std::numbers::pi / 180);
  return 0.5 - std::log((1 + s) / (1 - s)) / (4 * std::numbers::pi);
}

// The window opened under a pointer that then never moves: a wheel turn zooms about the pointer
// (the point under it stays under it), and once the zoom's animation is over the scale bar shows
// the scale of the new zoom, as a frame drawn at that zoom shows it.
TEST(Viewer, TheWheelZoomsAboutAPointerThatHasNotMovedAndTheScaleBarFollows) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install_deps.sh)";
  TempDir dir;
  TXvfb x(dir);
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
  const std::vector<std::string> env{"DISPLAY=" + x.display, "ASAN_OPTIONS=detect_leaks=0"};
  const auto xdotool = [&](std::vector<std::string> Args) {
    Args.insert(Args.begin(), "xdotool");
    TStarted tool(Args, dir.path(), "xdotool.log", env);
    EXPECT_EQ(tool.WaitFor(kPatienceSeconds), 0) << ReadText(dir.path() / "xdotool.log");
    return ReadText(dir.path() / "xdotool.log");
  };
  constexpr int w = 640, h = 480, rootX = 392, rootY = 294;
  xdotool({"mousemove", std::to_string(rootX), std::to_string(rootY)});
  TStarted viewer({ORVANE_VIEWER_EXE, "--lat", "45", "--lng", "0", "--zoom", "4", "--width", std::to_string(w),
                   "--height", std::to_string(h), "--dump", "shot.png"},
                  dir.path(), "viewer.log", env, true);
  ASSERT_GT(viewer.Pid(), 0);
  const std::filesystem::path shot = dir.path() / "shot.png";
  // Screenshots (each prints the view) until Done holds for the view.
  const auto viewWhen = [&](const std::function<bool(const TView&)>& Done) {
    TView v;
    const auto limit = std::chrono::steady_clock::now() + kPatience;
    while (viewer.Running() && std::chrono::steady_clock::now() < limit) {
      const bool shown = Screenshot(viewer, shot, limit);
      v = LastView(ReadText(dir.path() / "viewer.log"));
      if (shown && Done(v)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return v;
  };
  const TView before = viewWhen([](const TView& v) { return v.zoom >= 0; });
  ASSERT_EQ(before.zoom, 4) << ReadText(dir.path() / "viewer.log");
  // The pointer's place in the window, and the point under it in Web-Mercator units.
  const std::string geometry = xdotool({"search", "--name", "^orvane-viewer$", "getwindowgeometry"});
  int wx = -1, wy = -1;
  const size_t position = geometry.find("Position:");
  ASSERT_NE(position, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + position, "Position: %d,%d", &wx, &wy), 2) << geometry;
  const int px = rootX - wx, py = rootY - wy;
  ASSERT_TRUE(px > 0 && px < w / 2 && py > 0 && py < h / 2) << geometry;
  const double pointX = before.west + (before.east - before.west) * px / w;
  const double pointY = ViewerMercatorY(before.north) + (ViewerMercatorY(before.south) - ViewerMercatorY(before.north)) * py / h;

  xdotool({"click", "4"});
  viewWhen([](const TView& v) { return v.zoom == 5; });
  // The animation is over once the view stands still: two views in a row alike.
  TView last;
  const TView after = viewWhen([&last](const TView& v) {
    const bool still = v.zoom >= 0 && v.zoom == last.zoom && v.west == last.west && v.east == last.east &&
                       v.north == last.north && v.south == last.south && v.legend == last.legend && v.width == last.width;
    last = v;
    return still;
  });
  ASSERT_EQ(after.zoom, 5) << ReadText(dir.path() / "viewer.log");
  EXPECT_NEAR((pointX - after.west) / (after.east - after.west) * w, px, 2);
  EXPECT_NEAR((pointY - ViewerMercatorY(after.north)) / (ViewerMercatorY(after.south) - ViewerMercatorY(after.north)) * h, py, 2);
  char lat[32], lng[32];
  std::snprintf(lat, sizeof lat, "%.6f", after.lat);
  std::snprintf(lng, sizeof lng, "%.6f", after.lng);
  const TRun fresh = RunProgram(ORVANE_VIEWER_EXE,
                                {"--lat", lat, "--lng", lng, "--zoom", "5", "--width",
                                 std::to_string(w), "--height", std::to_string(h), "--frame-png", "frame.png"},
                                dir.path());
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  const TView reference = LastView(fresh.out);
  EXPECT_NE(after.legend, before.legend);
  EXPECT_EQ(after.legend, reference.legend);
  EXPECT_NEAR(after.width, reference.width, 1);
  kill(viewer.Pid(), SIGINT);
  EXPECT_EQ(viewer.WaitFor(kPatienceSeconds), 0) << ReadText(dir.path() / "viewer.log");
}

// A route is data in view, as in the renderer: without --lat, --lng and --zoom the view shows it
// whole once it arrives (with the files' shapes); a view given stays.
TEST(Viewer, TheViewShowsTheRouteUnlessItIsGiven) {
  TestServer server;
  ServeRouteParisToLyon(server);
  TempDir dir;
  std::ofstream(dir.file("east.csv"), std::ios::binary) << "name,latitude,longitude\nA,46.5,6.6\n";
  const std::vector<std::string> route{"--tiles", "none", "--route", "48.8566,2.3522;45.764,4.8357", "--routing-url",
                                       server.Url(""), "--frame-png", "frame.png"};
  std::vector<std::string> withFile = route;
  withFile.insert(withFile.end(), {"--file", "east.csv"});
  for (const auto& args : {route, withFile}) {
    SCOPED_TRACE(args.size());
    const TRun run = RunProgram(ORVANE_VIEWER_EXE, args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const TView v = LastView(run.out);
    ASSERT_GE(v.zoom, 0) << run.out;
    EXPECT_GE(v.zoom, 5) << run.out;
    std::vector<std::pair<double, double>> shown{{48.8566, 2.3522}, {47.3, 3.6}, {45.764, 4.8357}};
    if (args.size() > route.size()) shown.emplace_back(46.5, 6.6);
    for (const auto& [lat, lng] : shown) {
      EXPECT_TRUE(lat > v.south && lat < v.north) << lat << " " << run.out;
      EXPECT_TRUE(lng > v.west && lng < v.east) << lng << " " << run.out;
    }
  }
  std::vector<std::string> given = route;
  given.insert(given.end(), {"--zoom", "3"});
  const TRun run = RunProgram(ORVANE_VIEWER_EXE, given, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("view zoom 3.00 centre 43.604700,1.444200"), std::string::npos) << run.out;
}

// The viewer reads its files as the renderer reads --data: records the file gives without a
// position are listed as one line and the rest is shown (status 0, the frame as that of the file
// without them); a value that contradicts the format ends the program unless --keep-going; a file
// that gives nothing to draw always ends it.
TEST(Viewer, RecordsLeftOutAreListedAndKeepGoingShowsTheRest) {
  const char* const kml = R"(<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document>)";
  const std::string gpx = R"(<?xml version="1.0"?><gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">)";
  const std::string osmHead =
      R"(<?xml version="1.0"?><osm version="0.6"><node id="1" lat="45" lon="5"/><node id="2" lat="45.1" lon="5"/>)"
      R"(<node id="3" lat="45.1" lon="5.1"/><way id="10"><nd ref="1"/><nd ref="2"/><nd ref="3"/>)"
      R"(<tag k="highway" v="primary"/></way>)";
  const struct {
    const char* file;
    std::string text;
    std::string same;  // the file without the records left out; empty: the file is not shown
    int status, keepGoing;  // without and with --keep-going
    const char* said;
  } cases[] = {
      {"occ.csv", "name,latitude,longitude\nA,45,5\nB,,\nC,46,\nD,46,6\n", "name,latitude,longitude\nA,45,5\nD,46,6\n",
       0, 0, "2 records without a position were left out"},
      {"place.kml",
       std::string(kml) + "<Placemark><name>none</name></Placemark><Placemark><Point><coordinates>5,45</coordinates>"
                          "</Point></Placemark></Document></kml>",
       std::string(kml) + "<Placemark><Point><coordinates>5,45</coordinates></Point></Placemark></Document></kml>", 0, 0,
       "1 record without a position was left out"},
      {"extract.osm",
       osmHead + R"(<relation id="20"><member type="way" ref="10" role="outer"/><member type="way" ref="99" role="outer"/>)"
                 R"(<tag k="type" v="multipolygon"/><tag k="landuse" v="forest"/></relation></osm>)",
       osmHead + "</osm>", 0, 0, "1 record without a position was left out"},
      {"mixed.csv", "name,latitude,longitude\nA,45,5\nB,,\nC,100,5\n", "name,latitude,longitude\nA,45,5\n", 1, 0,
       "record 4: the position (100, 5) lies outside the globe"},
      {"all.csv", "name,latitude,longitude\nA,100,5\nB,100,6\n", "", 1, 1, "gives nothing to draw"},
      {"route.gpx", gpx + R"(<rte><rtept lat="45" lon="5"/><rtept lat="46" lon="6"/></rte></gpx>)", "", 1, 1,
       "it holds only routes (rte), and routes are not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    std::ofstream(dir.file(c.file), std::ios::binary) << c.text;
    const std::string same = std::string("same") + std::filesystem::path(c.file).extension().string();
    if (!c.same.empty()) std::ofstream(dir.file(same), std::ios::binary) << c.same;
    for (const bool keepGoing : {false, true}) {
      SCOPED_TRACE(keepGoing);
      std::vector<std::string> args{"--tiles", "none", "--no-companions", "--file", c.file, "--frame-png", "frame.png"};
      if (keepGoing) args.push_back("--keep-going");
      std::filesystem::remove(dir.path() / "frame.png");
      const TRun run = RunProgram(ORVANE_VIEWER_EXE, args, dir.path());
      EXPECT_EQ(run.status, keepGoing ? c.keepGoing : c.status) << run.err;
      EXPECT_NE(run.err.find(std::string("orvane-viewer: map-data file \"") + c.file + "\""), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
      if (run.status != 0) {
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "frame.png"));
        if (!c.same.empty()) {
          EXPECT_NE(run.err.find("--keep-going shows the rest"), std::string::npos) << run.err;
        }
        continue;
      }
      const TRun reference = RunProgram(ORVANE_VIEWER_EXE,
                                        {"--tiles", "none", "--no-companions", "--file", same, "--frame-png", "same.png"},
                                        dir.path());
      ASSERT_EQ(reference.status, 0) << reference.err;
      EXPECT_EQ(LastView(run.out).zoom, LastView(reference.out).zoom) << run.out << reference.out;
      EXPECT_EQ(ReadText(dir.path() / "frame.png"), ReadText(dir.path() / "same.png"));
    }
  }
}

// The legend lists the user's data by the names of its files, the route as "Route", beside the
// grid and the scale bar; none of the map's or the tools' own groups (the measure tool's, the
// route line's companions, the lasso's).
TEST(Viewer, TheLegendListsTheUsersLayersByTheirNames) {
  TestServer server;
  ServeRouteParisToLyon(server);
  TempDir dir;
  std::ofstream(dir.file("walk.gpx"), std::ios::binary)
      << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
         "<trk><trkseg><trkpt lat=\"47\" lon=\"3\"/><trkpt lat=\"47.5\" lon=\"3.5\"/></trkseg></trk></gpx>\n";
  std::ofstream(dir.file("towns.csv"), std::ios::binary) << "name,latitude,longitude\nA,46.5,4\nB,47.2,2.5\n";
  const TRun run = RunProgram(ORVANE_VIEWER_EXE,
                              {"--tiles", "none", "--file", "walk.gpx", "--file", "towns.csv", "--route",
                               "48.8566,2.3522;45.764,4.8357", "--routing-url", server.Url(""), "--measure", "distance",
                               "--lasso", "--draw", "straight", "--area", "rectangle", "--cells", "3x2", "--frame-png",
                               "frame.png"},
                              dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t at = run.out.find("legend ");
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string legend = run.out.substr(at + 7, run.out.find('\n', at) - at - 7);
  std::vector<std::string> rows;
  for (size_t from = 0; from <= legend.size();) {
    const size_t bar = std::min(legend.find('|', from), legend.size());
    rows.push_back(legend.substr(from, bar - from));
    from = bar + 1;
  }
  const std::set<std::string> readable{"Grid", "Scale bar", "Route"};
  bool gpxRow = false, csvRow = false;
  for (const std::string& row : rows) {
    gpxRow = gpxRow || row.find("walk.gpx") != std::string::npos;
    csvRow = csvRow || row.find("towns.csv") != std::string::npos;
    const bool files = row.find(".gpx") != std::string::npos || row.find(".csv") != std::string::npos;
    EXPECT_TRUE(readable.count(row) > 0 || files) << "a row \"" << row << "\" in " << legend;
  }
  EXPECT_TRUE(gpxRow && csvRow) << legend;
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Route"), rows.end()) << legend;
}

// Bounds "W,S,E,N" of an extended-API request's "[bbox=...]".
struct TBox {
  double west = 0, south = 0, east = 0, north = 0;
};
std::optional<TBox> RequestBox(const std::string& Query) {
  const size_t at = Query.find("[bbox=");
  TBox b;
  if (at == std::string::npos ||
      std::sscanf(Query.c_str() + at, "[bbox=%lf,%lf,%lf,%lf]", &b.west, &b.south, &b.east, &b.north) != 4)
    return std::nullopt;
  return b;
}

// --places asks its server for the places of the view shown: its first request is for that
// view's box, not for one around the control's default centre.
TEST(Viewer, ThePlacesOfTheViewShownAreAskedFirst) {
  TestServer server;
  const std::string places = ReadDataFile("places/xapi_nodes.osm");
  server.OnPrefix("/api/xapi", [&](const TRecordedRequest&, TTestResponse& out) {
    out.ContentType = "text/xml";
    out.Body = places;
  });
  TempDir dir;
  const TRun run = RunProgram(ORVANE_VIEWER_EXE,
                              {"--tiles", "none", "--lat", "48.85", "--lng", "2.35", "--zoom", "13", "--places",
                               "amenity=cafe", "--places-url", server.Url("/api/xapi?"), "--frame-png", "frame.png"},
                              dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const TView v = LastView(run.out);
  ASSERT_GE(v.zoom, 0) << run.out;
  const std::vector<TRecordedRequest> asked = server.Requests();
  ASSERT_FALSE(asked.empty());
  const std::optional<TBox> first = RequestBox(asked.front().Query);
  ASSERT_TRUE(first.has_value()) << asked.front().Query;
  EXPECT_NEAR(first->west, v.west, 1e-4) << asked.front().Query;
  EXPECT_NEAR(first->south, v.south, 1e-4) << asked.front().Query;
  EXPECT_NEAR(first->east, v.east, 1e-4) << asked.front().Query;
  EXPECT_NEAR(first->north, v.north, 1e-4) << asked.front().Query;
}

// OpenStreetMap data on the screen (an ".osm" file, the places, an Overpass layer) carry the
// OpenStreetMap credit in the bottom-right corner, where the attribution stands; other data over
// no tiles carry no credit at all.
TEST(Viewer, OpenStreetMapDataCarryTheirCredit) {
  TestServer server;
  const std::string places = ReadDataFile("places/xapi_nodes.osm");
  const std::string buildings = ReadDataFile("overpass/buildings_geom.osm");
  server.OnPrefix("/api/xapi", [&](const TRecordedRequest&, TTestResponse& out) {
    out.ContentType = "text/xml";
    out.Body = places;
  });
  server.OnPrefix("/api/interpreter", [&](const TRecordedRequest&, TTestResponse& out) {
    out.ContentType = "text/xml";
    out.Body = buildings;
  });
  TempDir dir;
  WriteAreaFiles(dir);
  const struct {
    std::vector<std::string> args;
    bool credit;
  } cases[] = {
      {{"--file", "area.osm"}, true},
      {{"--places", "amenity=cafe", "--places-url", server.Url("/api/xapi?")}, true},
      {{"--overpass", "way[building]", "--overpass-url", server.Url("/api/interpreter")}, true},
      {{"--file", "area.geojson"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args{"--tiles", "none", "--no-companions", "--lat", "43.74", "--lng", "7.42", "--zoom", "15",
                                  "--frame-png", "frame.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TRun run = RunProgram(ORVANE_VIEWER_EXE, args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    TPicture p(dir.path() / "frame.png");
    ASSERT_TRUE(p.ok());
    // The text's pixels in the bottom-right corner: the credit's words reach far to the left of
    // the edge.
    const uint32_t empty = p.rgb(kW / 2, 5);
    int text = 0, far = 0;
    for (int y = kH - 18; y < kH; ++y)
      for (int x = kW - 260; x < kW; ++x)
        if (channelDistance(p.rgb(x, y), empty) > 40) {
          ++text;
          if (x < kW - 120) ++far;
        }
    if (c.credit) {
      EXPECT_GT(text, 100);
      EXPECT_GT(far, 30);
    } else {
      EXPECT_EQ(text, 0);
    }
  }
}

#else

TEST(Viewer, NeedsTheViewerProgram) { GTEST_SKIP() << "the viewer is not built here (no SDL2)"; }

#endif

}  // namespace
}  // namespace orvane::test
