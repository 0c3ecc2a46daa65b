// The whole renderer program on its default map (the bundled world archive, 1024x512): one run
// per iteration, from the start of the process to its exit, with the PNG written. Run with
// --benchmark_repetitions=5 (the default here) and read the median.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

int RunRenderer(const std::string& Output) {
  std::vector<std::string> args{ORVANE_RENDER_EXE, "--quiet", "-o", Output};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_RenderDefaultMap(benchmark::State& state) {
  const std::string out = (std::filesystem::temp_directory_path() / "orvane-bench-render.png").string();
  for (auto _ : state) {
    if (RunRenderer(out) != 0) {
      state.SkipWithError("orvane-render failed");
      break;
    }
  }
  std::filesystem::remove(out);
}
BENCHMARK(BM_RenderDefaultMap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace
