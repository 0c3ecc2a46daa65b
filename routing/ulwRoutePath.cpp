/*
 * Keeps the points of a route, renders a point as plain text, GPX or KML, and downloads the answer
 * of one routing request. Both renderings take their name from getText, so a change there shows in
 * both. Fetch empties the old answer, asks the service, records status and error, and stores the
 * body through setRequestResult only on success. The wording of a refusal comes from the helpers
 * of ulwRoutePath_errors.
 */
#include "routing/ulwRoutePath.h"

#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_ascii.h"
#include "core/ulwMapUtil_kml.h"
#include "core/ulwMapUtil_text.h"
#include "routing/ulwRoutePath_errors.h"

namespace orvane {

namespace {

// Every occurrence of one of Patterns (ASCII letters compared without case) replaced by By.
std::string replaceNoCase(std::string_view S, std::initializer_list<std::string_view> Patterns, std::string_view By) {
  std::string out;
  out.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    // Patterns are tried in order at each position and the first match wins. The inserted text is
    // not scanned again.
    size_t matched = 0;
    for (std::string_view p : Patterns) {
      if (p.size() > S.size() - i) continue;
      bool same = true;
      for (size_t k = 0; k < p.size() && same; ++k) same = AsciiLowerChar(S[i + k]) == AsciiLowerChar(p[k]);
      if (same) {
        matched = p.size();
        break;
      }
    }
    if (matched > 0) {
      out += By;
      i += matched;
    } else {
      out += S[i++];
    }
  }
  return out;
}

// Without leading and trailing blanks and control characters.
std::string_view trimControls(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ') S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.remove_suffix(1);
  return S;
}

}  // namespace

// ---- TLWRoutePathPoint ------------------------------------------------------------------------

TLWRoutePathPoint::TLWRoutePathPoint(double ALatitude, double ALongitude, double AAltitude, int32_t ADistance,
                                     std::string AInstructions)
    : FLatitude(ALatitude),
      FLongitude(ALongitude),
      FAltitude(AAltitude),
      FInstructions(std::move(AInstructions)),
      FDistance(ADistance) {}

std::string TLWRoutePathPoint::getText() const {
  // The closing tag followed by the styled opening tag goes first: replaced one by one, the two
  // would give two breaks at one boundary. A first block, that pair, a second block and a closing
  // tag become first, CR LF, second, CR LF, and the trim below drops the last break.
  std::string s = replaceNoCase(FInstructions,
                                {R"(</div><div style="font-size:0.9em">)", "</div><div style='font-size:0.9em'>"},
                                "\r\n");
  s = replaceNoCase(s, {R"(<div style="font-size:0.9em">)", "<div style='font-size:0.9em'>"}, "\r\n");
  s = replaceNoCase(s, {"</div>"}, "\r\n");
  // The breaks must be in place before StripHTML takes the remaining tags away, or the div
  // boundaries would be lost.
  return StripHTML(trimControls(s));
}

std::string TLWRoutePathPoint::getToGpx() const {
  std::string gpx = "<wpt lat=\"" + DoubleToStr(FLatitude) + "\" lon=\"" + DoubleToStr(FLongitude) + "\">";
  const std::string text = getText();
  if (!text.empty()) gpx += "<name>" + KmlCDATA(text) + "</name>";
  if (!FInstructions.empty()) gpx += "<desc>" + KmlCDATA(FInstructions) + "</desc>";
  return gpx + "</wpt>";
}

std::string TLWRoutePathPoint::getToKml() const {
  // KML puts longitude before latitude, the reverse of the GPX attributes above. The altitude is
  // written as 0, so the -9999 of an unknown one does not reach the output.
  return "<Placemark><name>" + KmlCDATA(getText()) + "</name>" + KmlDescription(FInstructions) +
         "<Point><coordinates>" + DoubleToStr(FLongitude) + "," + DoubleToStr(FLatitude) +
         ",0</coordinates></Point></Placemark>";
}

// ---- TLWRoutePath -------------------------------------------------------------------------------

TLWRoutePath::TLWRoutePath() = default;

TLWRoutePath::~TLWRoutePath() { clear(); }

int32_t TLWRoutePath::add(double dLatitude, double dLongitude, double dAltitude, int32_t lDistance,
                          const std::string& txt) {
  // Each point has its own heap block, so a pointer from getPoint stays good while the list grows,
  // until clear or the destructor.
  FList.push_back(std::make_unique<TLWRoutePathPoint>(dLatitude, dLongitude, dAltitude, lDistance, txt));
  return count() - 1;
}

void TLWRoutePath::clear() { FList.clear(); }

TLWRoutePathPoint* TLWRoutePath::getPoint(int32_t index) const {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (index < 0 || index >= count()) return nullptr;
  return FList[static_cast<size_t>(index)].get();
}

int32_t TLWRoutePath::IndexOfLatLng(double dLatitude, double dLongitude) const {
  for (int32_t i = 0; i < count(); ++i) {
    const TLWRoutePathPoint& p = *FList[static_cast<size_t>(i)];
    // Compares without tolerance, so a position rounded on its way here is not found.
    if (p.Latitude() == dLatitude && p.Longitude() == dLongitude) return i;
  }
  return -1;
}

bool TLWRoutePath::getPoint(int32_t index, TLWRoutePoint& Point) const {
  const TLWRoutePathPoint* p = getPoint(index);
  if (p == nullptr) return false;
  Point.Latitude = p->Latitude();
  Point.Longitude = p->Longitude();
  Point.Altitude = p->Altitude();
  Point.Instructions = p->Instructions();
  Point.Distance = p->Distance();
  return true;
}

// ---- TLWThreadDataRoute ---------------------------------------------------------------------------

TLWThreadDataRoute::TLWThreadDataRoute(TLWGeoLocaliseFront* GeoValue)
    : FHttp(std::make_unique<TulwHttp>()),
      FAddressWayPoints(std::make_unique<TStringList>()),
      FLatLngWayPoints(std::make_unique<TStringList>()),
      FGeoLocalise(GeoValue) {
  ApplyServiceLimits(FHttp->Client(), skRoute);
}

TLWThreadDataRoute::~TLWThreadDataRoute() = default;

void TLWThreadDataRoute::setRequestResult(std::string_view Value) {
  // The size drops to 0 first and is set again last, so a failed allocation leaves an empty
  // answer. Value must not view the current RequestResult, whose block is released before the
  // copy.
  FRequestResultSize = 0;
  FRequestResult.reset();
  if (Value.empty()) return;
  // The answer's last huge page only when it fills an eighth of it or more (as a route line's
  // last vertices): for less, a few small pages cost less than a whole huge page.
  const size_t tail = Value.size() % kHugePageBytes;
  FRequestResult = NewHugeBlock<char>(Value.size(), tail >= kHugeArrayBytes ? SIZE_MAX : Value.size());
  std::memcpy(FRequestResult.get(), Value.data(), Value.size());
  FRequestResultSize = Value.size();
}

bool TLWThreadDataRoute::Fetch() {
  // Clearing first means that a failure below leaves no text or status of an earlier run.
  setRequestResult({});
  FStatusCode = -1;
  if (FUrl.empty()) {
    FError = "no request URL";
    return false;
  }
  const TServiceAnswer got =
      ServiceRequest(*FHttp, FEngineName.empty() ? std::string("route service") : "route service " + FEngineName, FUrl);
  FStatusCode = got.Status;
  // A refusal says why in the service's own words.
  FError = got.Ok() ? got.Error : WithServiceErrorWords(got.Error, got.Status, RouteServiceErrorWords(got.Text()));
  if (!got.Ok()) return false;
  // Valid is left as it was: true from here means that the download worked, not that the answer
  // holds a route.
  setRequestResult(got.Body);
  return true;
}

}  // namespace orvane
