// The answers of the live map services over any bytes: TomTom search and incident answers,
// air-quality stations and city feeds, and street-level imagery coverage tiles (the first half of
// the input as the coverage tile, the rest as its traffic-sign tile).
#include "fuzz_input.h"
#include "layers/ulwMapillary.h"
#include "services/ulwAirQuality.h"
#include "services/ulwTomTom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text = orvane::fuzz::Text(Data, Size);
  double lat = 0, lng = 0;
  (void)orvane::TomTomSearchPosition(text, lat, lng);
  std::string features;
  (void)orvane::TomTomIncidentFeatures(text, features);
  std::vector<orvane::TAirQualityStation> stations;
  std::string error;
  (void)orvane::AirQualityStations(text, stations, &error);
  orvane::TAirQualityCity city;
  const orvane::TAirQualityPalette palette{0xFF009966, 0xFFFFDE33, 0xFFFF9933, 0xFFCC0033, 0xFF660099, 0xFF7E0023};
  (void)orvane::JsonToAQCity(text, city, palette);
  static orvane::TMapillary client;
  orvane::TMapillaryTile tile(8529, 5906);
  const std::string_view bytes(text);
  (void)client.DecodeTile(8529, 5906, bytes.substr(0, bytes.size() / 2), bytes.substr(bytes.size() / 2), tile, error);
  return 0;
}
