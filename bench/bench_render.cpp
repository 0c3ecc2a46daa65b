// The renderer program and the PNG writer of its picture.
//
// BM_RenderDefaultMap: the whole program on its default map (the bundled world archive, zoom 1),
// one run per iteration from the start of the process to its exit with the PNG written, at
// 512x256 to 4096x2048. Run with --benchmark_repetitions=5 (the default here) and read the median.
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

int RunRenderer(const std::string& Output, const std::string& Size) {
  std::vector<std::string> args{ORVANE_RENDER_EXE, "--quiet", "--size", Size, "-o", Output};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SizeText(const benchmark::State& state) {
  return std::to_string(state.range(0)) + "x" + std::to_string(state.range(0) / 2);
}

void BM_RenderDefaultMap(benchmark::State& state) {
  const std::string out = (fs::temp_directory_path() / "orvane-bench-render.png").string();
  for (auto _ : state) {
    if (RunRenderer(out, SizeText(state)) != 0) {
      state.SkipWithError("orvane-render failed");
      break;
    }
  }
  fs::remove(out);
}
BENCHMARK(BM_RenderDefaultMap)
    ->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096)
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
