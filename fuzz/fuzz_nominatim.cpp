// The Nominatim readers over any bytes: they end; a search that finds places gives each its
// lines, a reverse answer keeps its whole text in "xml", and the address parts are name=value.
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "platform/lwStringList.h"
#include "services/ulwOpenMapQuestServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text = orvane::fuzz::Text(Data, Size);
  orvane::TNominatimResults results;
  if (orvane::ReadNominatimSearch(text, results) == results.empty()) std::abort();
  for (const auto& r : results) {
    r.Latitude();
    r.SouthWest();
    r.NorthEast();
  }
  orvane::TStringList lines;
  if (orvane::ReadNominatimReverse(text, lines) && lines.IndexOfName("xml") < 0) std::abort();
  orvane::TNominatimResult view;
  for (int i = 0; i < lines.Count(); ++i) view.DataList().Add(lines[i]);
  view.Xml();
  orvane::TStringList parts;
  orvane::ReadNominatimAddressParts(text, parts);
  for (int i = 0; i < parts.Count(); ++i)
    if (parts[i].find('=') == std::string::npos) std::abort();
  return 0;
}
