// Running a program of the project as a user runs it, and reading the pictures it writes.
#pragma once

#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

#include <cairo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace orvane::test {

struct TRun {
  int status = -1;
  std::string out;
  std::string err;
  pid_t pid = 0;  // the program's process
};

// Runs Exe with Args in folder Cwd; answers its exit status and what it wrote to stdout and
// stderr.
inline TRun RunProgram(const std::string& Exe, const std::vector<std::string>& Args, const std::filesystem::path& Cwd) {
  const std::filesystem::path outFile = Cwd / "stdout.txt", errFile = Cwd / "stderr.txt";
  std::vector<std::string> all{Exe};
  all.insert(all.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, Cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  TRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    run.pid = pid;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  const auto read = [](const std::filesystem::path& File) {
    std::ifstream in(File);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  run.out = read(outFile);
  run.err = read(errFile);
  return run;
}

// A PNG file as an image surface (freed with the object).
struct TPicture {
  explicit TPicture(const std::filesystem::path& File) : s(cairo_image_surface_create_from_png(File.c_str())) {}
  explicit TPicture(cairo_surface_t* Surface) : s(Surface) {}
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;
  ~TPicture() { cairo_surface_destroy(s); }
  bool ok() const { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(s); }
  int height() const { return cairo_image_surface_get_height(s); }
  // Red, green and blue of pixel (x, y) as 0xRRGGBB.
  uint32_t rgb(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return *reinterpret_cast<const uint32_t*>(row + x * 4) & 0xFFFFFFu;
  }
  cairo_surface_t* s;
};

inline int channelDistance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8)
    d = std::max(d, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
  return d;
}

// Whether a pixel within Radius of (x, y) has colour Want (each channel within 40).
inline bool hasColourNear(const TPicture& p, int x, int y, uint32_t want, int radius = 3) {
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px >= 0 && py >= 0 && px < p.width() && py < p.height() && channelDistance(p.rgb(px, py), want) <= 40)
        return true;
    }
  return false;
}

// Answers the Nominatim searches of "Paris" and of anything else ("Lyon") with one place each,
// in the search answer's published format.
inline void ServeParisAndLyon(TestServer& server) {
  server.OnPrefix("/search", [](const TRecordedRequest& in, TTestResponse& out) {
    const bool paris = in.Target.find("Paris") != std::string::npos;
    out.ContentType = "text/xml";
    out.Body = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><searchresults querystring='x'>") +
               (paris ? "<place place_id='1' lat='48.8566' lon='2.3522' display_name='Paris, France'/>"
                      : "<place place_id='2' lat='45.764' lon='4.8357' display_name='Lyon, France'/>") +
               "</searchresults>";
  });
}

// Answers the OSRM route requests of Server with one route from Paris to Lyon (465 km).
inline void ServeRouteParisToLyon(TestServer& server) {
  server.OnPrefix("/route/v1/", [](const TRecordedRequest&, TTestResponse& out) {
    out.ContentType = "application/json";
    out.Body = R"({"code":"Ok","routes":[{"geometry":"o`~d|AocqnCnf_~AobdkA~~v|AgnljA",)"
               R"("legs":[{"steps":[],"distance":465000,"duration":16000}],)"
               R"("distance":465000,"duration":16000,"weight_name":"routability"}],"waypoints":[]})";
  });
}

// Writes into Dir the same road near Monaco as OpenStreetMap XML ("area.osm") and as GeoJSON
// ("area.geojson"): data whose credit differs by their source only.
inline void WriteAreaFiles(const TempDir& Dir) {
  std::ofstream(Dir.file("area.osm"), std::ios::binary)
      << R"(<?xml version="1.0"?><osm version="0.6"><node id="1" lat="43.74" lon="7.42"/>)"
         R"(<node id="2" lat="43.741" lon="7.421"/><way id="10"><nd ref="1"/><nd ref="2"/>)"
         R"(<tag k="highway" v="primary"/></way></osm>)";
  std::ofstream(Dir.file("area.geojson"), std::ios::binary)
      << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
         R"("geometry":{"type":"LineString","coordinates":[[7.42,43.74],[7.421,43.741]]}}]})";
}

#ifdef ORVANE_RENDER_EXE
// Runs the renderer with Args in folder Cwd.
inline TRun Render(const std::vector<std::string>& Args, const std::filesystem::path& Cwd) {
  return RunProgram(ORVANE_RENDER_EXE, Args, Cwd);
}
#endif

// Writes Text to File, replacing what it held.
inline void Write(const std::filesystem::path& File, const std::string& Text) {
  std::ofstream(File, std::ios::binary) << Text;
}

}  // namespace orvane::test
