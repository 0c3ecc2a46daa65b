// Helpers shared by the test programs.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <utility>

namespace orvane::test {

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

// The program can be found on the PATH.
bool HaveTool(const std::string& name);
// Runs a shell command: its exit status and its standard output and error together.
std::pair<int, std::string> RunTool(const std::string& command);

}  // namespace orvane::test
