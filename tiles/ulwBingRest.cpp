// TlwBingRest: imagery metadata, tile addresses from the template, elevations.
#include "tiles/ulwBingRest.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "core/ulwHttp.h"
#include "core/ulwHttp_background.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwSysUtils.h"
#include "shapes/ulwNativeShape_line.h"
#include "tiles/ulwTileHosts.h"

namespace orvane {

namespace {

// Turns Bing Maps REST answers into tile addresses and point elevations. A change of imagery set,
// key, scheme or map layer ends in requestMetadata, whose answer applyMetadata cuts into a stored
// address template and an attribution text. TileFilename later fills that template for one tile,
// and returns an empty address until a template has arrived. The elevation methods skip the
// metadata: they ask on the calling thread, and getAltitudes splits a long line into overlapping
// chunks. Answers are searched as plain text for fixed markers, without an XML or JSON parser.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of Needle in Text from From on, ASCII letter case ignored; npos when absent.
size_t findNoCase(std::string_view Text, std::string_view Needle, size_t From = 0) {
  // An empty needle counts as absent; without this it would match at every position and
  // replaceAllNoCase would never advance.
  if (Needle.empty() || Text.size() < Needle.size()) return std::string_view::npos;
  for (size_t at = From; at + Needle.size() <= Text.size(); ++at) {
    size_t i = 0;
    while (i < Needle.size() && lowerAscii(Text[at + i]) == lowerAscii(Needle[i])) ++i;
    if (i == Needle.size()) return at;
  }
  return std::string_view::npos;
}

// Every occurrence of Old (letter case ignored) replaced by New.
std::string replaceAllNoCase(const std::string& Text, std::string_view Old, std::string_view New) {
  std::string result;
  result.reserve(Text.size());
  size_t from = 0;
  for (size_t at = findNoCase(Text, Old); at != std::string::npos; at = findNoCase(Text, Old, from)) {
    result.append(Text, from, at - from);
    result += New;
    // The search goes on behind the match in the source text, so inserted text is never scanned
    // again and the loop ends even if New contains Old.
    from = at + Old.size();
  }
  result.append(Text, from, std::string::npos);
  return result;
}

// The text after the first Tag of Answer up to the next "<"; false when Tag is absent.
bool textAfter(const std::string& Answer, std::string_view Tag, std::string& Value) {
  const size_t at = Answer.find(Tag);
  if (at == std::string::npos) return false;
  const size_t start = at + Tag.size();
  const size_t end = Answer.find('<', start);
  // Without a closing "<" the rest of the answer is taken. Value is written only when the tag was
  // found, so callers keep their former text otherwise.
  Value = Answer.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

// The key as sent: without surrounding blanks, which no address may carry (the package's default
// key begins with one).
std::string keyText(const TSharedText& Key) {
  std::string key = Key.get();
  const size_t first = key.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = key.find_last_not_of(" \t\r\n");
  return key.substr(first, last - first + 1);
}

// The random server digit of a tile address; one generator per thread.
int randomServer() {
  // The generator keeps state between calls; a copy per thread lets the download threads draw
  // digits without a lock.
  thread_local std::minstd_rand generator{std::random_device{}()};
  return static_cast<int>(generator() % 4);
}

}  // namespace

std::string BingImagerySetName(TBingImagerySet Value) {
  switch (Value) {
    case bisAerial: return "Aerial";
    case bisAerialWithLabels: return "AerialWithLabelsOnDemand";
    case bisBirdseye: return "Birdseye";
    case bisBirdseyeWithLabels: return "BirdseyeWithLabels";
    case bisRoad: return "RoadOnDemand";
    case bisCanvasDark: return "CanvasDark";
    case bisCanvasLight: return "CanvasLight";
    case bisCanvasGray: return "CanvasGray";
    case bisOrdnanceSurvey: return "OrdnanceSurvey";
    case bisRoadOnDemand: return "RoadOnDemand";
    case bisBirdseyeV2: return "BirdseyeV2";
    case bisBirdseyeV2WithLabels: return "BirdseyeV2WithLabels";
    case bisStreetside: return "Streetside";
    case bisAerialWithLabelsOnDemand: return "AerialWithLabelsOnDemand";
  }
  // Reached only by a value outside the enumeration, which is then treated as the road set.
  return "RoadOnDemand";
}

TlwBingRest::TlwBingRest(const std::string& sKey)
    : FHttp(std::make_unique<TulwHttp>()), FMetadata(std::make_unique<TBackgroundRequest>()), FKey(sKey) {
  FSSL = true;
  SetImagery(bisRoad);
}

// The pending callback captures this, so it is cancelled before any member it would touch is
// destroyed.
TlwBingRest::~TlwBingRest() { FMetadata->Cancel(); }

void TlwBingRest::SetImagery(TBingImagerySet Value) {
  // Stored before the request, because requestMetadata builds the address from the fields and
  // takes no argument.
  FImagery = Value;
  requestMetadata();
}

void TlwBingRest::setKey(const std::string& Value) {
  FKey = Value;
  SetImagery(FImagery);
}

void TlwBingRest::setSSL(bool Value) {
  FSSL = Value;
  SetImagery(FImagery);
}

void TlwBingRest::setTraffic(bool Value) {
  FTraffic = Value;
  SetImagery(FImagery);
}

void TlwBingRest::setBuildings(bool Value) {
  FBuildings = Value;
  SetImagery(FImagery);
}

void TlwBingRest::setForeGround(bool Value) {
  if (FForeground == Value) return;
  FForeground = Value;
  SetImagery(FImagery);
}

void TlwBingRest::setBackGround(bool Value) {
  if (FBackground == Value) return;
  FBackground = Value;
  SetImagery(FImagery);
}

void TlwBingRest::setLayers(bool Traffic, bool Buildings, bool Foreground, bool Background) {
  FTraffic = Traffic;
  FBuildings = Buildings;
  FForeground = Foreground;
  FBackground = Background;
  SetImagery(FImagery);
}

std::string TlwBingRest::MetadataUrl(TBingImagerySet Value) const {
  std::string url = Scheme() + "://" + _TILE_HOST_BING_REST.get() + "/REST/V1/Imagery/Metadata/" +
                    BingImagerySetName(Value) + "?output=xml&key=" + keyText(FKey);
  // One layer at most goes into the address, in this order of precedence: with traffic and
  // buildings both on, only TrafficFlow is sent.
  if (FTraffic)
    url += "&ml=TrafficFlow";
  else if (FBuildings)
    url += "&ml=Buildings";
  else if (FForeground)
    url += "&ml=Foreground";
  else if (FBackground)
    url += "&ml=Background";
  if (FSSL) url += "&uriScheme=https";
  return url;
}

void TlwBingRest::requestMetadata() {
  TServiceCall call;
  call.Url = MetadataUrl(FImagery);
  // A newer request abandons the older one: its answer never replaces this one's.
  FMetadata->Start(skTileSetup, "Bing imagery metadata", call, [this](const TServiceAnswer& Got) {
    // Applied before the event fires, so a handler already reads the new template, attribution and
    // LastError.
    applyMetadata(Got);
    if (FOnMetadata) FOnMetadata();
  });
}

bool TlwBingRest::MetadataPending() const { return FMetadata->Pending(); }

void TlwBingRest::applyMetadata(const TServiceAnswer& Got) {
  // The body of a failed request is dropped, so no tag is read from an error page and the former
  // template and attribution stay in use.
  const std::string answer = Got.Ok() ? Got.Body : std::string();
  std::string error = Got.Error;
  // A request error takes precedence; the missing template is reported only when the request
  // itself gave no error.
  if (error.empty() && answer.find("<ImageUrl>") == std::string::npos)
    error = "Bing imagery metadata: the answer holds no tile address template";
  FLastError = error;
  std::string value;
  // The culture placeholder is emptied once here, as it does not depend on the tile. The XML
  // escapes stay in the stored template until TileFilename removes them.
  if (textAfter(answer, "<ImageUrl>", value)) FImageUrl = replaceAllNoCase(value, "{culture}", "");
  if (textAfter(answer, "<Copyright>", value)) Fcopyright = value;
}

void TlwBingRest::TileFilename(std::string& TileFilename, int32_t x, int32_t y, int32_t z) const {
  // One copy serves the whole build, so a metadata answer arriving meanwhile cannot mix two
  // templates in one address.
  const std::string pattern = FImageUrl.get();
  if (pattern.empty()) {
    TileFilename.clear();
    return;
  }
  std::string subdomain(1, 't');
  subdomain += std::to_string(randomServer());
  std::string url = replaceAllNoCase(pattern, "{subdomain}", subdomain);
  url = replaceAllNoCase(url, "{quadkey}", QuadKey(x, y, z));
  // Turns the XML escape of an ampersand back into the bare character: "a=1&amp;b=2" becomes
  // "a=1&b=2".
  TileFilename = replaceAllNoCase(url, "amp;", "");
}

// Interleaves the bits of x and y from the highest level down, x adding 1 and y adding 2 to each
// digit. For x = 5 (101), y = 3 (011), z = 3 the digits are 1, 2 and 3, giving "123". Level 0 is
// raised to 1, so tile 0/0 there gives "0".
std::string TlwBingRest::QuadKey(int32_t x, int32_t y, int32_t z) {
  // Beyond 31 levels the bits of a 32-bit tile number run out.
  const int32_t levels = std::clamp(z, 1, 31);
  std::string key;
  key.reserve(static_cast<size_t>(levels));
  const auto ux = static_cast<uint32_t>(x);
  const auto uy = static_cast<uint32_t>(y);
  for (int32_t i = levels; i >= 1; --i) {
    const uint32_t mask = uint32_t{1} << (i - 1);
    char digit = '0';
    if ((ux & mask) != 0) digit += 1;
    if ((uy & mask) != 0) digit += 2;
    key += digit;
  }
  return key;
}

void TlwBingRest::getElevation(const std::string& Points, std::string& Result) {
  const std::string url = Scheme() + "://" + _TILE_HOST_BING_REST.get() + "/REST/v1/Elevation/List?points=" +
                          Points + "&key=" + keyText(FKey);
  ApplyServiceLimits(FHttp->Client(), skGeocoding);
  const TServiceAnswer got = ServiceRequest(*FHttp, "Bing elevations", url);
  if (!got.Ok()) return;
  const std::string& answer = got.Body;
  // Matched literally, without blanks. From "elevations":[12,15] the text "12,15" is returned,
  // brackets excluded.
  static constexpr std::string_view kMarker = "\"elevations\":[";
  const size_t at = answer.find(kMarker);
  if (at == std::string::npos) return;
  const size_t start = at + kMarker.size();
  const size_t end = answer.find(']', start);
  // A list without its closing bracket is treated as no list, so a number cut short is not taken
  // for an elevation.
  if (end == std::string::npos) return;
  Result = answer.substr(start, end - start);
}

double TlwBingRest::Altitude(double Lat, double Lng) {
  // A single pair uses the same list request, so the whole returned text must parse as one number.
  const std::string values = getElevation(DoubleToStr(Lat) + "," + DoubleToStr(Lng));
  double altitude = 0;
  if (!isStrToDouble(values, altitude)) return -9999;
  return altitude;
}

// Walks the line in chunks that share their border point. With 2500 points last is 2499, and the
// requests cover 0 to 1024, 1024 to 2048 and 2048 to 2499. The call blocks its thread for all
// requests and pauses. A failed chunk leaves its altitudes as they were, and the walk goes on with
// the next one.
void TlwBingRest::getAltitudes(TBingAltitudeTarget* Line, const TOnGetAltitude& Event) {
  if (Line == nullptr) return;
  const int32_t last = Line->Count() - 1;
  int32_t start = 0;
  while (start < last) {
    const int32_t n = std::min(ChunkPoints, last - start);
    std::string points;
    for (int32_t i = start; i <= start + n; ++i) {
      double lat = 0;
      double lng = 0;
      Line->Point(i, lat, lng);
      if (!points.empty()) points += ',';
      points += DoubleToStr(lat);
      points += ',';
      points += DoubleToStr(lng);
    }
    const std::string values = getElevation(points);
    // The values in order, to the points from start on, while both last.
    int32_t index = start;
    size_t from = 0;
    while (!values.empty() && from <= values.size() && index <= last) {
      size_t comma = values.find(',', from);
      if (comma == std::string::npos) comma = values.size();
      double value = 0;
      // An unreadable, non-finite or huge value leaves its point unchanged, yet index still
      // advances, so later values stay on their own points: "12,x,30" sets the first and third.
      if (isStrToDouble(std::string_view(values).substr(from, comma - from), value) && std::isfinite(value) &&
          std::fabs(value) < 1e9)
        Line->setAlt(index, static_cast<double>(Round(value)));
      ++index;
      from = comma + 1;
    }
    // Moved on before the event, which therefore receives the next chunk's first index, or the
    // line's last index after the final chunk. Altitudes already written remain after a cancel.
    start += n;
    if (Event) {
      bool cancel = false;
      Event(*Line, start, cancel);
      if (cancel) break;
    }
    // No wait follows the final chunk.
    if (start < last) std::this_thread::sleep_for(std::chrono::milliseconds(ChunkPauseMs));
  }
}

namespace {

// A polyline's vertices as the points whose altitudes getAltitudes fills.
class TLineAltitudes final : public TBingAltitudeTarget {
public:
  // Only a reference is kept, so the line must outlive this adapter; altitudes are written
  // straight into its vertices.
  explicit TLineAltitudes(TLWShapeLine& Line) : FLine(Line) {}
  int32_t Count() const override { return FLine.Count(); }
  void Point(int32_t Index, double& Lat, double& Lng) const override {
    const TLWPointLine* p = FLine.Path(Index);
    Lat = p->FLat;
    Lng = p->FLng;
  }
  void setAlt(int32_t Index, double Alt) override { FLine.Path(Index)->FAlt = Alt; }

private:
  TLWShapeLine& FLine;
};

}  // namespace

void TlwBingRest::getAltitudes(TLWShapeLine* Line, const TOnGetAltitude& Event) {
  if (Line == nullptr) return;
  // The adapter lives only for this call, so an event handler must not keep the target it is
  // given.
  TLineAltitudes target(*Line);
  getAltitudes(&target, Event);
}

}  // namespace orvane
