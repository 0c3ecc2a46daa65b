// TLWOrvane: geocoding helpers with the map's answer cache, the elevation throttle, the
// coordinate forwarders, pixel and metre conversions and road distances.
#include "control/ulwOrvaneControl_registered.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/ulwMapUtil_caches.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_projections.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwThreads_scope.h"
#include "services/ulwgeoLocalise.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"

namespace orvane {

namespace {

// WGS 84, the last ellipsoid of the projection table.
constexpr int32_t kWGS84Ellipsoid = 22;
// The elevation throttle: the same point asked again within this time gets the last answer.
constexpr int64_t kAltitudeThrottleMs = 1000;

// This text serves two purposes in the answer cache: it is the key for reverse lookups and the
// start of the value stored for address lookups. readLatLngText must be able to read whatever is
// written here.
std::string latLngText(double Lat, double Lng) { return DoubleToStr(Lat) + "#" + DoubleToStr(Lng); }

// "lat#lng[#rest]": true when the first two parts are numbers; rest receives what follows the
// second "#".
bool readLatLngText(const std::string& Text, double& Lat, double& Lng, std::string* Rest = nullptr) {
  // A cache miss arrives here as an empty text, which has no "#", so a miss and an unreadable
  // entry both end as false and the caller goes on to ask the service.
  const size_t a = Text.find('#');
  if (a == std::string::npos) return false;
  const size_t b = Text.find('#', a + 1);
  double lat = 0, lng = 0;
  if (!IsNumeric(std::string_view(Text).substr(0, a), lat)) return false;
  // With "48.1#11.5#Town#Hall", a is 4 and b is 9, so this takes 4 characters from position 5,
  // "11.5". Without a second "#" it takes everything after the first.
  const std::string_view second =
      std::string_view(Text).substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (!IsNumeric(second, lng)) return false;
  // The outputs are written only once both numbers have parsed, so a failed read leaves the
  // caller's values as they were.
  Lat = lat;
  Lng = lng;
  // Only the first two "#" separate parts, so a rest such as "Town#Hall" comes back whole. A text
  // with just two parts gives an empty rest.
  if (Rest != nullptr) *Rest = b == std::string::npos ? std::string() : Text.substr(b + 1);
  return true;
}

}  // namespace

// Empty parts keep their name, and the order is fixed. A city "Rome" alone gives
// "street=&city=Rome&amenity=&county=&state=&country=&postalcode=". The result is both the query
// and its cache key, so changing the format also changes which cached answers are found.
std::string StructuredAddressText(const std::string& street, const std::string& city, const std::string& amenity,
                                  const std::string& county, const std::string& state, const std::string& country,
                                  const std::string& postalcode) {
  return "street=" + street + "&city=" + city + "&amenity=" + amenity + "&county=" + county + "&state=" + state +
         "&country=" + country + "&postalcode=" + postalcode;
}

// ---- Geohash and plus code ------------------------------------------------------------------

std::string TLWNativeGeoHash::Encode(double latitude, double longitude, int32_t precision) const {
  return encodeGeoHash(latitude, longitude, precision);
}
void TLWNativeGeoHash::Decode(const std::string& geohash, double& latitude, double& longitude) const {
  decodeGeoHash(geohash, latitude, longitude);
}
TCardinalGeoHash TLWNativeGeoHash::CardinalPoints(const std::string& geohash) const {
  return CardinalGeoHash(geohash);
}
void TLWNativeGeoHash::MoveTo(const std::string& geohash) {
  if (FMap == nullptr) return;
  double lat = 0, lng = 0;
  decodeGeoHash(geohash, lat, lng);
  FMap->setCenter(lat, lng);
}

void TOLCOrvane::MoveTo(const std::string& OpenLocationCode) {
  if (FMap == nullptr) return;
  const TlwOLC_CODEAREA area = Decode(OpenLocationCode);
  // A code length of zero or less is taken as a code that gave no area, and the view stays where
  // it is.
  if (area.codeLength <= 0) return;
  FMap->fitBounds(area);
}

// ---- The control ----------------------------------------------------------------------------

TLWOrvane::TLWOrvane(ui::TComponent* AOwner, bool ADesigning)
    : TOrvaneControl(AOwner, ADesigning),
      FGeoHash(std::make_unique<TLWNativeGeoHash>(this)),
      FOpenLocationCode(std::make_unique<TOLCOrvane>(this)) {}

TLWOrvane::~TLWOrvane() = default;

// Gives null when there is no geocoder or when it is not a TLWGeoLocalise, so each lookup below
// tests the result before using it.
TLWGeoLocalise* TLWOrvane::front() const { return dynamic_cast<TLWGeoLocalise*>(GeoLocalise()); }

// Points exactly on an edge count as inside.
bool TLWOrvane::ContainsLatLng(double dLatitude, double dLongitude) const {
  return SouthWestLatitude() <= dLatitude && dLatitude <= NorthEastLatitude() && SouthWestLongitude() <= dLongitude &&
         dLongitude <= NorthEastLongitude();
}

// Looks in the cache under the "lat#lng" text first and asks the geocoder only when nothing is
// found. Without a geocoder the result is empty, even if the cache holds an answer.
std::string TLWOrvane::GetAddressFromLatLng(double dLatitude, double dLongitude) {
  TLWGeoLocalise* geo = front();
  if (geo == nullptr) return {};
  const std::string key = latLngText(dLatitude, dLongitude);
  std::string address = QueryCache()->Get(key);
  // An empty cached text counts as a miss, so a position for which the service gave no address is
  // asked again on the next call.
  if (!address.empty()) return address;
  address = geo->OpenStreetMapReverse(dLatitude, dLongitude, OnlyLocal());
  // Add takes the value first and the key second. Both are strings, so the compiler would not
  // notice them being swapped.
  QueryCache()->Add(address, key);
  return address;
}

// Remembers one point only: asking for A, then B, then A sends three requests however quickly they
// follow. Without a geocoder the result is kNoAltitude and the remembered point is left alone.
double TLWOrvane::Altitude(double dLatitude, double dLongitude) {
  TLWGeoLocalise* geo = front();
  if (geo == nullptr) return kNoAltitude;
  const int64_t now = NowMs();
  // The coordinates must match exactly. After a request at 5000 ms, the same point at 6000 ms
  // still gets the stored value, and at 6001 ms it is asked again. A stored answer does not renew
  // the time, so repeated calls cannot keep an old value alive. FHasAltitude guards the fields
  // before the first request.
  if (FHasAltitude && now - FAltitudeTime <= kAltitudeThrottleMs && dLatitude == FAltitudeLat &&
      dLongitude == FAltitudeLng)
    return FLastAltitude;
  FLastAltitude = geo->Altitude(dLatitude, dLongitude);
  FAltitudeLat = dLatitude;
  FAltitudeLng = dLongitude;
  FAltitudeTime = now;
  FHasAltitude = true;
  return FLastAltitude;
}

// Shared by the structured address methods: cache first, then the service, whose first result
// wins. Query is used unchanged as the cache key.
bool TLWOrvane::structuredLookup(const std::string& Query, double& dLatitude, double& dLongitude) {
  TLWGeoLocalise* geo = front();
  if (geo == nullptr) return false;
  if (readLatLngText(QueryCache()->Get(Query), dLatitude, dLongitude)) return true;
  // Only a search with at least one result goes on, which makes getSearchResult(0) valid and keeps
  // failed searches out of the cache.
  if (geo->OpenStreetMapStructuredSearch(Query, OnlyLocal()) <= 0) return false;
  const TLWGeoResult first = geo->getSearchResult(0);
  dLatitude = first.Latitude();
  dLongitude = first.Longitude();
  QueryCache()->Add(latLngText(dLatitude, dLongitude), Query);
  return true;
}

bool TLWOrvane::StructuredAddress(const std::string& street, const std::string& city, const std::string& amenity,
                                  const std::string& county, const std::string& state, const std::string& country,
                                  const std::string& postalcode) {
  return StructuredAddress(StructuredAddressText(street, city, amenity, county, state, country, postalcode));
}

// The map is moved only after a successful lookup; on failure the centre stays unchanged.
bool TLWOrvane::StructuredAddress(const std::string& sAddress) {
  double lat = 0, lng = 0;
  if (!structuredLookup(sAddress, lat, lng)) return false;
  setCenter(lat, lng);
  return true;
}

bool TLWOrvane::GetLatLngStructuredAddress(double& dLatitude, double& dLongitude, const std::string& street,
                                           const std::string& city, const std::string& amenity,
                                           const std::string& county, const std::string& state,
                                           const std::string& country, const std::string& postalcode) {
  return GetLatLngStructuredAddress(dLatitude, dLongitude,
                                    StructuredAddressText(street, city, amenity, county, state, country, postalcode));
}

// The lookup works on local variables, so the caller's coordinates change only when true is
// returned.
bool TLWOrvane::GetLatLngStructuredAddress(double& dLatitude, double& dLongitude, const std::string& sAddress) {
  double lat = 0, lng = 0;
  if (!structuredLookup(sAddress, lat, lng)) return false;
  dLatitude = lat;
  dLongitude = lng;
  return true;
}

// Works like structuredLookup but also keeps the display name, as a third part of the cached text.
// The outputs are set only on success.
bool TLWOrvane::GetLatLngFromAddress(const std::string& sAddress, double& dLatitude, double& dLongitude,
                                     std::string& display_name) {
  TLWGeoLocalise* geo = front();
  if (geo == nullptr) return false;
  double lat = 0, lng = 0;
  std::string name;
  // An entry without a third part is accepted too and gives an empty display name.
  if (readLatLngText(QueryCache()->Get(sAddress), lat, lng, &name)) {
    dLatitude = lat;
    dLongitude = lng;
    display_name = name;
    return true;
  }
  if (geo->OpenStreetMapSearch(sAddress, OnlyLocal()) <= 0) return false;
  const TLWGeoResult first = geo->getSearchResult(0);
  dLatitude = first.Latitude();
  dLongitude = first.Longitude();
  display_name = first.Display_name();
  // The name goes last because it may itself contain "#"; the reader splits at the first two only.
  QueryCache()->Add(latLngText(dLatitude, dLongitude) + "#" + display_name, sAddress);
  return true;
}

bool TLWOrvane::GetLatLngFromAddress(const std::string& sAddress, double& dLatitude, double& dLongitude) {
  std::string name;
  return GetLatLngFromAddress(sAddress, dLatitude, dLongitude, name);
}

// ---- Coordinates and distances --------------------------------------------------------------

std::string TLWOrvane::LatLngToQTHLocator(double Lat, double Lng) const { return LatLngToLocator(Lat, Lng); }
void TLWOrvane::QTHLocatorToLatlng(const std::string& Locator, double& Lat, double& Lng) const {
  LocatorToLatlng(Locator, Lat, Lng);
}
void TLWOrvane::LatLngToUTM(double latitude, double longitude, double& UTMNorthing, double& UTMEasting,
                            std::string& UTMZone) const {
  // Both UTM directions must use the same ellipsoid, otherwise a converted point would not come
  // back to its starting position.
  LLtoUTM(kWGS84Ellipsoid, latitude, longitude, UTMNorthing, UTMEasting, UTMZone);
}
void TLWOrvane::UTMToLatLng(double UTMNorthing, double UTMEasting, const std::string& UTMZone, double& Lat,
                            double& Lng) const {
  UTMtoLL(kWGS84Ellipsoid, UTMNorthing, UTMEasting, UTMZone, Lat, Lng);
}
void TLWOrvane::LatLonFromDistanceBearing(double lat1, double lon1, double meters, double brng, double& lat2,
                                          double& lon2) const {
  // The free function takes the bearing before the distance, the reverse of this method. The
  // orvane:: prefix is needed as well: without it the name would find this method, which would
  // call itself. The same holds for the forwarders below that share a name with a free function.
  orvane::LatLonFromDistanceBearing(lat1, lon1, brng, meters, lat2, lon2);
}
void TLWOrvane::boundingCoordinates(double Lat, double Lng, double Radius, double& latSW, double& lngSW,
                                    double& latNE, double& lngNE) const {
  orvane::boundingCoordinates(Lat, Lng, Radius, latSW, lngSW, latNE, lngNE);
}
int32_t TLWOrvane::bearing(double lat1, double lng1, double lat2, double lng2) const {
  return orvane::bearing(lat1, lng1, lat2, lng2);
}
double TLWOrvane::DistanceFrom(double dLatitudeStart, double dLongitudeStart, double dLatitudeEnd,
                               double dLongitudeEnd) const {
  return orvane::DistanceFrom(dLatitudeStart, dLongitudeStart, dLatitudeEnd, dLongitudeEnd);
}
double TLWOrvane::VincentyInverseDistance(double lat1, double lon1, double lat2, double lon2) const {
  return orvane::VincentyInverseDistance(lat1, lon1, lat2, lon2);
}
bool TLWOrvane::VincentyDirectDistance(double lat1, double lon1, double bearing, double Dist, double& lat2,
                                       double& lon2) const {
  return orvane::VincentyDirectDistance(lat1, lon1, bearing, Dist, lat2, lon2);
}

int32_t TLWOrvane::PixelDistance(double dLatitudeStart, double dLongitudeStart, double dLatitudeEnd,
                                 double dLongitudeEnd) const {
  // DistanceFrom gives kilometres, so 1.5 becomes 1500 metres before the conversion. The pixel
  // scale is the one at the start point's latitude, so swapping the ends can change the result.
  const double km = orvane::DistanceFrom(dLatitudeStart, dLongitudeStart, dLatitudeEnd, dLongitudeEnd);
  return MeterToPixel(SafeRound32(km * 1000), dLatitudeStart);
}

int32_t TLWOrvane::PixelDistance(const TLWShape* shapeA, const TLWShape* shapeB) const {
  if (shapeA == nullptr || shapeB == nullptr) return 0;
  return PixelDistance(shapeA->Latitude(), shapeA->Longitude(), shapeB->Latitude(), shapeB->Longitude());
}

// Sets up the object that World18() returns, not a copy, and hands out a reference to it. Use the
// result at once, as the callers here do, because another call with a different zoom changes the
// same settings.
TLWWorldInfo& TLWOrvane::worldAt(uint8_t AZoom) const {
  TLWWorldInfo& w = *World18();
  w.FMinZoom = 0;
  w.FMaxZoom = 23;
  w.FZoomScaleFactor = 0;
  w.FNextZoom = 0;
  w.SetTileSize(TileSize());
  w.setZoom(AZoom);
  return w;
}

int32_t TLWOrvane::MeterToPixel(int32_t meter, double Lat) const {
  return WorldInfo()->MeterToPixel(meter, centreLatitude(Lat));
}
// The metres are rounded to a whole number first, so 0.3 m is converted as 0. SafeRound32 also
// selects the int32_t overload, which does the work.
int32_t TLWOrvane::MeterToPixel(double meter, double Lat) const { return MeterToPixel(SafeRound32(meter), Lat); }
int32_t TLWOrvane::MeterZoomToPixel(int32_t meter, uint8_t AZoom, double Lat) const {
  return worldAt(AZoom).MeterToPixel(meter, centreLatitude(Lat));
}
int32_t TLWOrvane::MeterZoomToPixel(double meter, uint8_t AZoom, double Lat) const {
  return MeterZoomToPixel(SafeRound32(meter), AZoom, Lat);
}
double TLWOrvane::PixelToMeter(int32_t Pixels, double Lat) const {
  return WorldInfo()->PixelToMeter(Pixels, centreLatitude(Lat), -2);
}
// Fractions of a pixel are lost before the conversion, just as fractions of a metre are in
// MeterToPixel.
double TLWOrvane::PixelToMeter(double Pixels, double Lat) const { return PixelToMeter(SafeRound32(Pixels), Lat); }
double TLWOrvane::PixelZoomToMeter(int32_t Pixels, uint8_t AZoom, double Lat) const {
  return worldAt(AZoom).PixelToMeter(Pixels, centreLatitude(Lat), -2);
}
double TLWOrvane::PixelZoomToMeter(double Pixels, uint8_t AZoom, double Lat) const {
  return PixelZoomToMeter(SafeRound32(Pixels), AZoom, Lat);
}

// ---- Road distances -------------------------------------------------------------------------

namespace {

// Runs a synchronous route request into a hidden line of the hint group and gives its length in
// km (0 when no route came back); the line is removed in every case.
template <class Request>
double RouteLengthKm(TOrvaneControl& Map, const Request& request) {
  // The request must have filled the line by the time it returns, because the length is read
  // straight afterwards.
  TLWShapesGroup* manager = Map.ShapesGroup();
  if (manager == nullptr) return 0;
  TLWShapeLine* line = Map.getShapesGroup("_hint_")->AddLine();
  line->setVisible(false);
  double km = 0;
  // Set up before the request so that the line is also removed if the request throws. It runs
  // after km has been read, and the line must not be used beyond this function.
  const TScopeExit atEnd([&] { Map.Remove(line); });
  request(*manager, line);
  if (line->Count() > 0) km = line->Distance();
  return km;
}

}  // namespace

// The first address is the start and the others are joined with "|": "A", "B", "C" become the
// start "A" and the destination "B|C". Fewer than two addresses give 0 without a request.
double TLWOrvane::RoadDistance(const std::vector<std::string>& AddressPoints) {
  if (AddressPoints.size() < 2) return 0;
  std::string destination = AddressPoints[1];
  for (size_t i = 2; i < AddressPoints.size(); ++i) destination += "|" + AddressPoints[i];
  return RouteLengthKm(*this, [&](TLWShapesGroup& m, TLWShapeLine* line) {
    m.RoutingRequest(AddressPoints[0], destination, rtFastest, 0, line, "", "", false);
  });
}

double TLWOrvane::RoadDistance(const std::vector<double>& LatLngPoints) {
  // The list holds latitude and longitude in turn, so four numbers are the two points that a route
  // needs at least.
  if (LatLngPoints.size() < 4) return 0;
  return RouteLengthKm(*this, [&](TLWShapesGroup& m, TLWShapeLine* line) {
    m.RoutingRequest(LatLngPoints, rtFastest, 0, line, "", "", false);
  });
}

// Null entries are skipped and the order is kept, so A, null, B is routed from A to B. If fewer
// than two shapes remain, the overload for coordinates returns 0.
double TLWOrvane::RoadDistance(const std::vector<TLWShape*>& Shapes) {
  std::vector<double> points;
  for (const TLWShape* s : Shapes) {
    if (s == nullptr) continue;
    points.push_back(s->Latitude());
    points.push_back(s->Longitude());
  }
  return RoadDistance(points);
}

}  // namespace orvane
