// The check of an Overpass answer over any bytes: the reason an answer is refused (its
// runtime-error remark, in XML or JSON, "not OpenStreetMap XML", "cut short") and what the
// interpreter says of a query it refused.
//
// An answer that passes the check is OpenStreetMap XML ending with "</osm>"; a refused one says
// why, after "Overpass: ". The run stops otherwise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "services/ulwOverPass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string answer = orvane::fuzz::Text(Data, Size);
  const std::string error = orvane::OverPassAnswerError(answer);
  if (error.empty() && answer.find("</osm>") == std::string::npos) {
    std::fprintf(stderr, "an answer without \"</osm>\" passed the check\n");
    std::abort();
  }
  if (!error.empty() && error.rfind("Overpass: ", 0) != 0) {
    std::fprintf(stderr, "the check's reason does not say it is Overpass's: %s\n", error.c_str());
    std::abort();
  }
  (void)orvane::OverPassRefusal(answer);
  return 0;
}
