// The tile archive reader over any bytes: the archive is opened, a few names read straight from
// it, and every entry extracted into a scratch folder that is emptied afterwards.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz_input.h"
#include "platform/lwStreams.h"
#include "tiles/ulwMapZip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  namespace fs = std::filesystem;
  static const fs::path scratch = fs::temp_directory_path() / ("orvane-fuzz-zip-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  const fs::path archive = scratch / "in.zip";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
  }
  try {
    orvane::TLWMapZip zip(archive.string(), (scratch / "out").string());
    for (const char* name : {"0/0/0", "OSM/1/0/0", "a", "style.json"}) {
      orvane::TMemoryStream stream;
      zip.ReadStream(name, stream);
    }
    zip.ExtractAll("");
  } catch (const orvane::Exception&) {
  }
  std::error_code ec;
  fs::remove_all(scratch / "out", ec);
  return 0;
}
