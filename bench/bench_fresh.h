// First loads in a fresh process. A case registered with FreshCase runs in a child: this very
// program started again (posix_spawn of /proc/self/exe) with ORVANE_BENCH_FRESH naming the case,
// which does its work before main and ends there. The child times its first load (cold: the
// memory the load asks for is new to the process, as in an application that opens its first
// file) and then three more (warm: the allocator holds what the earlier loads freed), and reports
// for the cold load its page faults (the first touches of new memory, every thread's) and its
// peak resident memory above the process before it; for a load that keeps what it read, the
// resident memory it keeps. The child runs with the allocator's usual settings
// (ORVANE_BENCH_FREE_MEMORY is set for it, see bench_heap.h): nothing is touched beforehand.
//
// To profile a cold load alone: ORVANE_BENCH_FRESH=<case> ORVANE_BENCH_FRESH_ONCE=1 <program>
// (under perf record or perf stat) runs that load only and prints its figures, warm_ms 0.
//
// A peer in another language is started the same way (RunProgram) and prints the same line.
#pragma once

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::bench {

constexpr const char* kFreshVariable = "ORVANE_BENCH_FRESH";

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
inline long StatusKiB(const char* Field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  long kib = 0;
  char line[256];
  const size_t n = std::strlen(Field);
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, Field, n) == 0) {
      kib = std::atol(line + n);
      break;
    }
  std::fclose(f);
  return kib;
}

inline long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// One load of a case: does the work, keeps what it read until Keep returns (the resident memory
// it keeps is read there), frees it after. Returns false when the work could not be done.
using TFreshLoad = std::function<bool(const std::function<void()>& Keep)>;

inline std::map<std::string, TFreshLoad>& FreshCases() {
  static std::map<std::string, TFreshLoad> cases;
  return cases;
}

// The child's work: "cold_ms warm_ms faults peak_kib kept_kib" on stdout, then the end.
[[noreturn]] inline void RunFreshChild(const TFreshLoad& Load) {
  using clock = std::chrono::steady_clock;
  const auto ms = [](clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); };
  const long baseline = StatusKiB("VmRSS:");
  long kept = 0;
  const long faults = MinorFaults();
  clock::time_point end;
  const clock::time_point start = clock::now();
  bool ok = Load([&] {
    end = clock::now();
    kept = StatusKiB("VmRSS:") - baseline;
  });
  const double cold = ms(end - start);
  const long coldFaults = MinorFaults() - faults;
  const long peak = StatusKiB("VmHWM:") - baseline;
  const bool once = std::getenv("ORVANE_BENCH_FRESH_ONCE") != nullptr;
  std::vector<double> warm;
  if (once) warm.push_back(0);
  for (int i = 0; i < 3 && ok && !once; ++i) {
    const clock::time_point again = clock::now();
    ok = Load([&] { end = clock::now(); });
    warm.push_back(ms(end - again));
  }
  if (!ok) std::_Exit(2);
  std::sort(warm.begin(), warm.end());
  std::printf("%.3f %.3f %ld %ld %ld\n", cold, warm[warm.size() / 2], coldFaults, peak, kept);
  std::fflush(stdout);
  std::_Exit(0);
}

// Registers a case (at static initialisation); in the child started for it, runs it and ends.
inline bool FreshCase(const std::string& Name, TFreshLoad Load) {
  const char* wanted = std::getenv(kFreshVariable);
  if (wanted != nullptr && Name == wanted) RunFreshChild(Load);
  FreshCases()[Name] = std::move(Load);
  return true;
}

// Runs Argv (with Env added to this process's environment) and returns what it wrote on its
// standard output; false when it could not be started or did not end with status 0.
inline bool RunProgram(const std::vector<std::string>& Argv, const std::vector<std::string>& Env, std::string& Out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), Env.begin(), Env.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = Argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  Out.clear();
  char buf[256];
  for (ssize_t k; (k = read(fds[0], buf, sizeof buf)) > 0;) Out.append(buf, static_cast<size_t>(k));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The figures a child printed, as counters of State: cold_ms, warm_ms, faults, peak_MB, kept_MB
// (those it reports); the benchmark's own time is the cold load's.
inline bool ReportFresh(benchmark::State& State, const std::string& Out) {
  std::istringstream in(Out);
  double cold = 0, warm = 0;
  long faults = 0, peak = 0, kept = 0;
  if (!(in >> cold >> warm >> faults >> peak >> kept)) return false;
  State.SetIterationTime(cold / 1e3);
  State.counters["cold_ms"] = cold;
  State.counters["warm_ms"] = warm;
  if (faults >= 0) State.counters["faults"] = static_cast<double>(faults);
  if (peak >= 0) State.counters["peak_MB"] = static_cast<double>(peak) / 1024;
  if (kept >= 0) State.counters["kept_MB"] = static_cast<double>(kept) / 1024;
  return true;
}

// A benchmark that runs the case Name in a child of its own, once.
inline void RunFresh(benchmark::State& State, const std::string& Name) {
  for (auto _ : State) {
    std::string out;
    if (!RunProgram({"/proc/self/exe"}, {std::string(kFreshVariable) + "=" + Name, "ORVANE_BENCH_FREE_MEMORY=1"}, out) ||
        !ReportFresh(State, out)) {
      State.SkipWithError("the child failed");
      return;
    }
  }
}

// Registers the benchmark that runs the fresh case Name.
inline void RegisterFresh(const std::string& Name) {
  benchmark::RegisterBenchmark(("BM_Fresh/" + Name).c_str(), [Name](benchmark::State& S) { RunFresh(S, Name); })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace orvane::bench
