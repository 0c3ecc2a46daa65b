// Projections and location codes: UTM on the reference ellipsoids, Lambert 93, PMTiles tile ids,
// OpenStreetMap short links, Maidenhead locators and encoded polylines. Geohashes
// are in core/ulwGeoHash.h and plus codes in core/ulwOpenLocationCode.h.
//
// Every routine is a pure computation over its arguments and constant tables; any thread may call
// them. Bad input gives a neutral result (an empty text, -77, (0, 0)); only the tile-id routines
// and a zone text that is no number raise.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The 23 reference ellipsoids of the UTM routines; index 22 is WGS-84.
extern const std::array<Ellipsoid, 23> ReferenceEllipsoids;

// Index of WGS-84 in the ellipsoid table.
constexpr int32_t kEllipsoidWGS84 = 22;

// Number of tiles on all zoom levels below z, (4^z - 1) / 3, for z = 0..26.
extern const std::array<uint64_t, 27> TzValues;

// Latitude band letter of a latitude: "C".."X" (I and O skipped) from -80 to 84, else "Z".
std::string UTMLetterDesignator(long double Lat);

// UTM coordinates of a position on the ellipsoid of the given index (Norway and Svalbard zones
// included). The zone text is the zone number and the band letter ("31U"). An index outside the
// table or a NaN or infinite coordinate gives northing and easting 0 and an empty zone.
void LLtoUTM(int32_t ReferenceEllipsoid, double Lat, double Long, double& UTMNorthing,
             double& UTMEasting, std::string& UTMZone);

// Position of UTM coordinates. The zone text is a decimal zone number followed by its band
// letter; letters above "M" (and lower-case letters) are the northern hemisphere. A zone number
// that is not a decimal integer raises EConvertError. An index outside the table gives (0, 0).
void UTMtoLL(int32_t ReferenceEllipsoid, double UTMNorthing, double UTMEasting,
             std::string_view UTMZone, double& Lat, double& Long);

// PMTiles (version 3) tile id of a tile: its rank along the Hilbert curves of levels 0..z.
// Raises Exception "Tile zoom level exceeds max safe number limit (26)" for z outside 0..26 and
// "tile x/y outside zoom level bounds" for x or y outside 0..2^z - 1.
uint64_t zxy_to_tileid(int32_t z, int32_t x, int32_t y);
// The tile of a PMTiles tile id; an id at or beyond the end of level 26 raises the zoom message.
void tileid_to_zxy(uint64_t i, int32_t& z, int32_t& x, int32_t& y);

// WGS 84 position of Lambert 93 (EPSG 2154) coordinates: X easting, Y northing, in metres.
TLatLng ConvertLambert93ToWGS84(double X, double Y);
// Lambert 93 coordinates of a WGS 84 position (the exact inverse of the conversion above);
// X receives the easting and Y the northing. A latitude at or beyond a pole, or NaN, gives NaN.
void ConvertWGS84ToLambert93(double Lat, double Lng, double& X, double& Y);

// OpenStreetMap short-link code of a position at a zoom. Zooms are taken within 0..22, the
// deepest zoom the code can hold; a NaN or infinite coordinate gives the empty text.
std::string CodeOSMShortLink(double Lat, double Lng, int32_t zoom);
// South-west corner and zoom of a short-link code. Reading stops at the first character outside
// the code's alphabet, and after the tenth character (the longest code there is).
void DecodeOSMShortLink(std::string_view code, double& Lat, double& Lng, int32_t& zoom);

// Ten-character Maidenhead locator of a position, upper case; empty unless -180 < Lng < 180 and
// -90 < Lat < 90.
std::string LatLngToLocator(double Lat, double Lng);
// Centre of the smallest cell of a locator of 4, 6, 8 or 10 characters (a 2-character locator
// gives the south-west corner of its field); any other length gives -77, -77. Only the first ten
// characters are read.
void LocatorToLatlng(std::string_view Locator, double& Lat, double& Lng);

// ---- Encoded polylines -------------------------------------------------------------------------
// Each coordinate is scaled by 10^precision, rounded, and written as its difference from the one
// of the point before (the first point from (0, 0)) in groups of five bits, characters '?'..'~'.

// How a scaled coordinate is rounded to the integer the text carries: half to even (the shapes'
// texts and EncodeLatLng) or half away from zero (the geofences' texts).
enum class TPolylineRounding : uint8_t { HalfEven, HalfAwayFromZero };

// 10^Precision as the format scales by it (saturated to 2^63 from precision 19 on).
double PolylineFactor(uint8_t Precision);

// Appends one value (a difference) to Out in the format.
void AppendPolylineValue(std::string& Out, int64_t Value);

// Appends points to an encoded polyline, each relative to the last one it wrote.
class TPolylineEncoder {
public:
  explicit TPolylineEncoder(uint8_t Precision, TPolylineRounding Rounding = TPolylineRounding::HalfEven);
  // False, and nothing written, when a scaled coordinate is NaN, infinite or beyond +-2^62.
  bool Add(std::string& Out, double Lat, double Lng);

private:
  double FFactor;
  TPolylineRounding FRounding;
  int64_t FLat = 0, FLng = 0;
};

// Reads one value from Pos. False (Pos then undefined) when the text ends inside it, holds a
// character outside '?'..'~', or the value needs more than 64 bits.
bool ReadPolylineValue(std::string_view Text, size_t& Pos, int64_t& Value);

// Calls OnPoint(Lat, Lng) with the scaled integer coordinates of each point, in order. False when
// the text is not wholly a polyline: a value cut short or out of range, a latitude without its
// longitude, a sum beyond int64; the points read before the fault have been given.
template <class F>
bool ForEachPolylinePoint(std::string_view Text, F&& OnPoint) {
  size_t pos = 0;
  int64_t lat = 0, lng = 0;
  while (pos < Text.size()) {
    int64_t dLat = 0, dLng = 0;
    if (!ReadPolylineValue(Text, pos, dLat) || !ReadPolylineValue(Text, pos, dLng)) return false;
    if (__builtin_add_overflow(lat, dLat, &lat) || __builtin_add_overflow(lng, dLng, &lng)) return false;
    OnPoint(lat, lng);
  }
  return true;
}

// The points of an encoded polyline at 10^Precision appended to Out as (latitude, longitude), each
// the double nearest to its decimal value; false as for ForEachPolylinePoint.
bool DecodePolyline(std::string_view Text, uint8_t Precision, std::vector<std::pair<double, double>>& Out);

// One point in the encoded-polyline format at 10^precision. A coordinate whose scaled value is
// NaN, infinite or beyond +-2^62 gives the empty text.
std::string EncodeLatLng(double Lat, double Lng, uint8_t precision);
// Sum of the points of an encoded polyline (the point of a one-point text, the last point of a
// delta-encoded line), at 10^precision. A text shorter than two characters gives (0, 0); reading
// stops at the first fault (a pair cut short, a character outside the format), whose pair is not
// added.
void DecodeLatLng(std::string_view Value, double& Lat, double& Lng, uint8_t precision);

}  // namespace orvane
ORVANE_PUBLIC_END
