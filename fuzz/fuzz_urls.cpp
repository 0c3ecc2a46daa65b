// Address texts over any bytes: split into their parts, their host, URL encoding and Base64.
#include "core/ulwMapUtil_internet.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text = orvane::fuzz::Text(Data, Size < 65536 ? Size : 65536);
  std::string protocol, user, password, host, port, path, query, fullPath;
  orvane::ParseURL(text, protocol, user, password, host, port, path, query, fullPath);
  (void)orvane::UrlHostName(text);
  (void)orvane::isUrl(text);
  (void)orvane::doURLEncode(text);
  (void)orvane::Decode64String(text);
  (void)orvane::Encode64String(text);
  return 0;
}
