// TLWOrvane: the map control that applications place on their forms. It adds to TOrvaneControl
// the everyday questions answered with the map's own services: addresses to positions and back
// through the map's geocoding front, with a per-map answer cache; the elevation of a point;
// Maidenhead, UTM, Vincenty and great-circle forwarders; road distances through the router;
// pixel and metre conversions at the map's zoom or any other. Two small objects bound to the map
// move it by geohash and by plus code.
//
// Geocoding without a front (a map made at design time, or with no web services installed):
// false, empty text or -9999 and nothing asked.
//
// The answer cache (the map's QueryCache) holds, under a query text, a value text:
//   GetAddressFromLatLng           latitude "#" longitude            -> the address
//   StructuredAddress (7 fields)   the structured search text         -> latitude "#" longitude
//   StructuredAddress (one text)   the text as given                 -> latitude "#" longitude
//   GetLatLngFromAddress           the address text                  -> latitude "#" longitude "#" name
// The seven-field key is the whole search text with its field names, so that ("ab", "c") and
// ("a", "bc") never share an answer.
//
// Threads: the main thread (the geocoding calls block it while they ask their server).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwGeoHash.h"
#include "core/ulwOpenLocationCode.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWGeoLocalise;
class TLWRoutePath;

// The geohash routines of the library, bound to a map that MoveTo centres.
class TLWNativeGeoHash : public TObject {
public:
  explicit TLWNativeGeoHash(TOrvaneControl* Map) : FMap(Map) {}
  std::string Encode(double latitude, double longitude, int32_t precision) const;
  void Decode(const std::string& geohash, double& latitude, double& longitude) const;
  TCardinalGeoHash CardinalPoints(const std::string& geohash) const;
  // Centres the map on the centre of the hash's cell (nothing without a map).
  void MoveTo(const std::string& geohash);

private:
  TOrvaneControl* FMap;
};

// The plus-code coder bound to a map: MoveTo fits the view to a code's area.
class TOLCOrvane : public TlwOpenLocationCode {
public:
  explicit TOLCOrvane(TOrvaneControl* Map) : FMap(Map) {}
  // Nothing without a map or for a code that decodes to no area.
  void MoveTo(const std::string& OpenLocationCode);

private:
  TOrvaneControl* FMap;
};

class TLWOrvane : public TOrvaneControl {
public:
  // No elevation answer.
  static constexpr double kNoAltitude = -9999;
  // The latitude that stands for the map's centre latitude in the pixel and metre conversions.
  static constexpr double kCenterLatitude = -77;

  explicit TLWOrvane(ui::TComponent* AOwner, bool ADesigning = false);
  ~TLWOrvane() override;

  TLWNativeGeoHash& geohash() noexcept { return *FGeoHash; }
  TOLCOrvane& OpenLocationCode() noexcept { return *FOpenLocationCode; }

  // ---- Geocoding ----
  // The point lies in the view (its edges included).
  bool ContainsLatLng(double dLatitude, double dLongitude) const;
  // The cached address of the point, else the reverse geocoding answer (then cached).
  std::string GetAddressFromLatLng(double dLatitude, double dLongitude);
  // The elevation in metres (-9999 when none). Asking again for the same point within one second
  // gives the last answer without asking the service; any other point is asked for.
  double Altitude(double dLatitude, double dLongitude);
  // Centre the map on an address found by a structured search (or in the cache): true when it
  // was. The seven-field form builds the search text
  // "street=%s&city=%s&amenity=%s&county=%s&state=%s&country=%s&postalcode=%s"; the one-text form
  // takes a text already in that form.
  bool StructuredAddress(const std::string& street, const std::string& city, const std::string& amenity,
                         const std::string& county, const std::string& state, const std::string& country,
                         const std::string& postalcode);
  bool StructuredAddress(const std::string& sAddress);
  // The same lookups, giving the position instead of centring (unchanged when none is found).
  bool GetLatLngStructuredAddress(double& dLatitude, double& dLongitude, const std::string& street,
                                  const std::string& city, const std::string& amenity, const std::string& county,
                                  const std::string& state, const std::string& country,
                                  const std::string& postalcode);
  bool GetLatLngStructuredAddress(double& dLatitude, double& dLongitude, const std::string& sAddress);
  // Free-text search: the first result's position and name (all unchanged when none is found).
  bool GetLatLngFromAddress(const std::string& sAddress, double& dLatitude, double& dLongitude,
                            std::string& display_name);
  bool GetLatLngFromAddress(const std::string& sAddress, double& dLatitude, double& dLongitude);

  // ---- Coordinates and distances ----
  std::string LatLngToQTHLocator(double Lat, double Lng) const;
  void QTHLocatorToLatlng(const std::string& Locator, double& Lat, double& Lng) const;
  // On the WGS 84 ellipsoid.
  void LatLngToUTM(double latitude, double longitude, double& UTMNorthing, double& UTMEasting,
                   std::string& UTMZone) const;
  void UTMToLatLng(double UTMNorthing, double UTMEasting, const std::string& UTMZone, double& Lat,
                   double& Lng) const;
  void LatLonFromDistanceBearing(double lat1, double lon1, double meters, double brng, double& lat2,
                                 double& lon2) const;
  void boundingCoordinates(double Lat, double Lng, double Radius, double& latSW, double& lngSW, double& latNE,
                           double& lngNE) const;
  int32_t bearing(double lat1, double lng1, double lat2, double lng2) const;
  // Kilometres along the great circle.
  double DistanceFrom(double dLatitudeStart, double dLongitudeStart, double dLatitudeEnd,
                      double dLongitudeEnd) const;
  // Kilometres along the WGS 84 geodesic.
  double VincentyInverseDistance(double lat1, double lon1, double lat2, double lon2) const;
  bool VincentyDirectDistance(double lat1, double lon1, double bearing, double Dist, double& lat2,
                              double& lon2) const;
  int32_t PixelDistance(double dLatitudeStart, double dLongitudeStart, double dLatitudeEnd,
                        double dLongitudeEnd) const;
  // 0 when either shape is nil.
  int32_t PixelDistance(const TLWShape* shapeA, const TLWShape* shapeB) const;
  // Pixels for a ground length at the map's zoom, or at AZoom; a latitude of -77 is the map's
  // centre latitude.
  int32_t MeterToPixel(int32_t meter, double Lat = kCenterLatitude) const;
  int32_t MeterToPixel(double meter, double Lat = kCenterLatitude) const;
  int32_t MeterZoomToPixel(int32_t meter, uint8_t AZoom, double Lat = kCenterLatitude) const;
  int32_t MeterZoomToPixel(double meter, uint8_t AZoom, double Lat = kCenterLatitude) const;
  // Metres for a pixel count, rounded to hundredths.
  double PixelToMeter(int32_t Pixels, double Lat = kCenterLatitude) const;
  double PixelToMeter(double Pixels, double Lat = kCenterLatitude) const;
  double PixelZoomToMeter(int32_t Pixels, uint8_t AZoom, double Lat = kCenterLatitude) const;
  double PixelZoomToMeter(double Pixels, uint8_t AZoom, double Lat = kCenterLatitude) const;

  // ---- Road distances (km; 0 when no route is found) ----
  // From the first address to the second, through every further one as a way point.
  double RoadDistance(const std::vector<std::string>& AddressPoints);
  // Through the latitude, longitude pairs.
  double RoadDistance(const std::vector<double>& LatLngPoints);
  // Through the shapes' positions in order.
  double RoadDistance(const std::vector<TLWShape*>& Shapes);

private:
  TLWGeoLocalise* front() const;
  double centreLatitude(double Lat) const { return Lat == kCenterLatitude ? latitude() : Lat; }
  // The spare world state at zoom AZoom with the map's tile size.
  TLWWorldInfo& worldAt(uint8_t AZoom) const;
  // The cached or searched position of a structured search text (the cache key).
  bool structuredLookup(const std::string& Query, double& dLatitude, double& dLongitude);

  std::unique_ptr<TLWNativeGeoHash> FGeoHash;
  std::unique_ptr<TOLCOrvane> FOpenLocationCode;
  double FLastAltitude = kNoAltitude;
  double FAltitudeLat = 0, FAltitudeLng = 0;
  int64_t FAltitudeTime = 0;
  bool FHasAltitude = false;
};

// The seven-field structured search text.
std::string StructuredAddressText(const std::string& street, const std::string& city, const std::string& amenity,
                                  const std::string& county, const std::string& state, const std::string& country,
                                  const std::string& postalcode);

}  // namespace orvane
ORVANE_PUBLIC_END
