#include "support/lwTestSupport.h"

#include <cstdlib>
#include <stdexcept>

namespace orvane::test {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string DataFile(const std::string& relative) { return std::string(ORVANE_TEST_DATA) + "/" + relative; }

}  // namespace orvane::test
