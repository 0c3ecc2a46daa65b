// The geocoding and IP-location answer readers over any bytes: they end, and whatever they
// accept gives finite positions; the entity decoder and the query encoder end and the encoder
// leaves only characters a URL may carry.
#include <cmath>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "platform/lwStringList.h"
#include "services/ulwGeocoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text = orvane::fuzz::Text(Data, Size);
  std::string name;
  double lat = 0, lng = 0;
  if (orvane::ReadArcGisFind(text, name, lat, lng) && (!std::isfinite(lat) || !std::isfinite(lng))) std::abort();
  orvane::TStringList lines;
  orvane::ReadArcGisReverse(text, lines);
  if (orvane::ReadGeoapify(text, lat, lng) && (!std::isfinite(lat) || !std::isfinite(lng))) std::abort();
  if (orvane::ReadFrenchAddress(text, lat, lng) && (!std::isfinite(lat) || !std::isfinite(lng))) std::abort();
  orvane::TDataGeoIP geo;
  orvane::ReadFreeGeoIP(text, geo);
  orvane::TLWIpInfoDBResult ip;
  if (!ip.Read(text) && ip.statusCode() != "NO") std::abort();
  orvane::DecodeEntities(text);
  for (const char c : orvane::EncodeQueryText(text))
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F || c == '#' || c == '+')
      std::abort();
  return 0;
}
