// Helpers shared by the test programs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace orvane {
class TOrvaneControl;
}

namespace orvane::test {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A parent for groups and shapes made without a map: only its address is kept, never used.
inline TOrvaneControl* FakeParent() {
  alignas(16) static unsigned char storage[64];
  return reinterpret_cast<TOrvaneControl*>(storage);
}

// A fresh, empty folder removed again when the object goes away.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

// Path of a fixture under tests/data.
std::string DataFile(const std::string& relative);
// The bytes of a fixture under tests/data (empty when it cannot be read).
std::string ReadDataFile(const std::string& relative);
// Path of a file of the real data kept beside the checkout (../shared/data), not in the
// repository; a test that needs one skips with a message where it is absent.
std::string SharedDataFile(const std::string& relative);

// Sets a package-wide setting for the life of the object.
template <typename T>
class TSetting {
public:
  TSetting(std::atomic<T>& Setting, T Value) : FSetting(Setting), FOld(Setting.exchange(Value)) {}
  ~TSetting() { FSetting.store(FOld); }
  TSetting(const TSetting&) = delete;
  TSetting& operator=(const TSetting&) = delete;

private:
  std::atomic<T>& FSetting;
  T FOld;
};

// Holds back the threads that pass it (a server's handler that says nothing yet) until it is
// opened; held for a minute at most. Share it (std::shared_ptr) with the threads it holds, so
// that one still waking up never outlives it.
class TGate {
public:
  void Pass() {
    std::unique_lock<std::mutex> guard(FLock);
    ++FPassed;
    FOpened.wait_for(guard, std::chrono::minutes(1), [this] { return FOpen; });
  }
  void Open() {
    const std::lock_guard<std::mutex> guard(FLock);
    FOpen = true;
    FOpened.notify_all();
  }
  void Close() {
    const std::lock_guard<std::mutex> guard(FLock);
    FOpen = false;
  }
  // Threads that came to the gate so far.
  int Passed() {
    const std::lock_guard<std::mutex> guard(FLock);
    return FPassed;
  }

private:
  std::mutex FLock;
  std::condition_variable FOpened;
  bool FOpen = false;
  int FPassed = 0;
};

// The program can be found on the PATH.
bool HaveTool(const std::string& name);
// Runs a shell command: its exit status and its standard output and error together.
std::pair<int, std::string> RunTool(const std::string& command);

}  // namespace orvane::test
