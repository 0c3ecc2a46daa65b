// The renderer program and the PNG writer of its picture.
//
// BM_RenderDefaultMap: the whole program on its default map (the bundled world archive, zoom 1),
// one run per iteration from the start of the process to its exit with the PNG written, at
// 512x256 to 4096x2048. Run with --benchmark_repetitions=5 (the default here) and read the median.
// Beside it, the same run with libcurl loaded at start-up (_CurlLoaded: what linking it cost) and
// with a disk cache folder (_DiskCache: tiles extracted and copied to disk, the map taken down).
//
// BM_PngWrite / BM_PngWriteCairo: the renderer's picture at those sizes written as a PNG file by
// the library's writer and by Cairo's own (libpng at zlib's default level with adaptive filters,
// what the renderer used before), side by side. Wall time: the library's writer compresses on
// several threads.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rendering/lwCanvas_png.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the renderer with Extra arguments; Preload, when given, is loaded into the process first.
int RunRenderer(const std::string& Output, const std::string& Size, const std::vector<std::string>& Extra = {},
                const std::string& Preload = {}) {
  std::vector<std::string> args{ORVANE_RENDER_EXE, "--quiet", "--size", Size, "-o", Output};
  args.insert(args.end(), Extra.begin(), Extra.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("LD_PRELOAD=", 0) != 0) env.emplace_back(*e);
  if (!Preload.empty()) env.push_back("LD_PRELOAD=" + Preload);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SizeText(const benchmark::State& state) {
  return std::to_string(state.range(0)) + "x" + std::to_string(state.range(0) / 2);
}

// The whole program, as it runs (Variant 0); with libcurl and its libraries loaded at start-up
// as when the library was linked with it (1); with its tiles going through a disk cache folder,
// extracted and copied there, and the map taken down at the end (2).
void RenderDefaultMap(benchmark::State& state, int Variant) {
  const std::string out = (fs::temp_directory_path() / "orvane-bench-render.png").string();
  const fs::path cache = fs::temp_directory_path() / "orvane-bench-render-cache";
  for (auto _ : state) {
    std::vector<std::string> extra;
    if (Variant == 2) extra = {"--cache", cache.string()};
    const int status = RunRenderer(out, SizeText(state), extra, Variant == 1 ? "libcurl.so.4" : "");
    if (Variant == 2) {
      state.PauseTiming();
      fs::remove_all(cache);  // every run fills it anew
      state.ResumeTiming();
    }
    if (status != 0) {
      state.SkipWithError("orvane-render failed");
      break;
    }
  }
  fs::remove(out);
}
void BM_RenderDefaultMap(benchmark::State& state) { RenderDefaultMap(state, 0); }
void BM_RenderDefaultMap_CurlLoaded(benchmark::State& state) { RenderDefaultMap(state, 1); }
void BM_RenderDefaultMap_DiskCache(benchmark::State& state) { RenderDefaultMap(state, 2); }
BENCHMARK(BM_RenderDefaultMap)
    ->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_RenderDefaultMap_CurlLoaded)
    ->Arg(512)->Arg(4096)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_RenderDefaultMap_DiskCache)
    ->Arg(512)->Arg(4096)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

// The renderer's picture at the state's size, made once per size by the program itself.
cairo_surface_t* Picture(const benchmark::State& state) {
  static std::map<int64_t, cairo_surface_t*> pictures;
  cairo_surface_t*& s = pictures[state.range(0)];
  if (s == nullptr) {
    const std::string file = (fs::temp_directory_path() / ("orvane-bench-picture-" + SizeText(state) + ".png")).string();
    if (RunRenderer(file, SizeText(state)) == 0) s = cairo_image_surface_create_from_png(file.c_str());
    fs::remove(file);
  }
  return s != nullptr && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS ? s : nullptr;
}

template <bool Ours>
void PngWrite(benchmark::State& state) {
  cairo_surface_t* picture = Picture(state);
  if (picture == nullptr) {
    state.SkipWithError("orvane-render failed");
    return;
  }
  // The program writes an ARGB32 surface: the same here.
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(argb);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  const std::string out = (fs::temp_directory_path() / "orvane-bench-write.png").string();
  for (auto _ : state) {
    const bool ok = Ours ? orvane::WriteSurfacePng(argb, out)
                         : cairo_surface_write_to_png(argb, out.c_str()) == CAIRO_STATUS_SUCCESS;
    if (!ok) {
      state.SkipWithError("the PNG file was not written");
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(out));
  state.SetItemsProcessed(state.iterations() * w * h);
  fs::remove(out);
  cairo_surface_destroy(argb);
}
void BM_PngWrite(benchmark::State& state) { PngWrite<true>(state); }
void BM_PngWriteCairo(benchmark::State& state) { PngWrite<false>(state); }
BENCHMARK(BM_PngWrite)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngWriteCairo)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
