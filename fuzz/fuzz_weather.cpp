// The weather answer reader over any bytes: it ends, keeps at most the items it was allowed,
// and every record it reads has a finite time and either a finite position or none (-77/-77).
#include <cmath>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "services/ulwOpenWeather.h"
#include "services/ulwOpenWeather_reader.h"

namespace {

void check(const orvane::TOpenWeatherItem& Item) {
  const orvane::TOpenWeatherData& d = Item.Data;
  if (!std::isfinite(d.UTCDateTime) || !std::isfinite(d.coord.Lat) || !std::isfinite(d.coord.Lng)) std::abort();
  if (!Item.HasLat && (d.coord.Lat != -77 || d.coord.Lng != -77)) std::abort();
  if (!d.weather.icon.empty() && d.weather.FilenameIcon.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text = orvane::fuzz::Text(Data, Size);
  orvane::TOpenWeatherAnswer answer;
  std::string error;
  if (orvane::ReadOpenWeatherAnswer(text, "%s.png", answer, error, 64)) {
    if (answer.Items.size() > 64) std::abort();
    check(answer.Top);
    check(answer.City);
    for (const auto& item : answer.Items) check(item);
  } else if (error.empty()) {
    std::abort();
  }
  // The client's own readers of one record and of the answer's place.
  orvane::TLWForecast client;
  orvane::TOpenWeatherData record;
  client.JsonToOpenWeatherData(text, record);
  client.JsonToOpenWeatherDataIdNameCoord(text, record, false);
  return 0;
}
