/*
 * Gives tests scratch folders, fixture paths and bytes, and the results of shell commands. Data
 * paths start from the ORVANE_TEST_DATA macro. The tool helpers hand their text to the shell
 * unquoted, so callers do any quoting.
 */
#include "support/lwTestSupport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orvane::test {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
  // mkdtemp creates the folder and overwrites the X's in place, hence the writable string.
  if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ec);
}

std::string DataFile(const std::string& relative) { return std::string(ORVANE_TEST_DATA) + "/" + relative; }

std::string ReadDataFile(const std::string& relative) {
  std::ifstream in(DataFile(relative), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string SharedDataFile(const std::string& relative) {
  // tests/data is two folders below the checkout, whose sibling shared/ holds the data.
  const std::filesystem::path beside = std::filesystem::path(ORVANE_TEST_DATA) / "../../../shared/data" / relative;
  if (std::filesystem::exists(beside)) return beside.lexically_normal().string();
  return "/work/shared/data/" + relative;
}

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::pair<int, std::string> RunTool(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return {-1, out};
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // Reading to end of file first keeps the command from blocking on a full pipe. This is the raw
  // wait status: on Linux, exit code 1 gives 256.
  const int status = pclose(p);
  return {status, out};
}

}  // namespace orvane::test
