// The world state of a map and the Web-Mercator conversions.
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "core/ulwMapUtil_projections.h"
#include "core/ulwMapUtil_angles.h"
#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_world.h"

namespace orvane {

namespace {

constexpr double kCircumference = 40075016.685578486;      // metres at the equator
constexpr double kHalfCircumference = 20037508.342789243;
constexpr double kMetersPerDegree = 111319.49079327357;    // along the equator
constexpr double kResolutionZoom0 = 156543.03392;          // metres per pixel, 256-pixel tiles
constexpr double kMaxLatitude = 85.05112878;
// The EPSG 3857 conversions use the half circumference rounded to the centimetre, and a
// truncated base of the natural logarithm.
constexpr double kHalfCircumference3857 = 20037508.34;
constexpr double kMetersPerDegree3857 = 111319.49077777777778;
constexpr double kBase3857 = 2.7182818284;

constexpr int64_t kMaxWorldPixel = TLWWorldInfo::kMaxWorldPixel;

inline double degToRad(double degrees) { return degrees * (kPi / 180); }
inline double radToDeg(double radians) { return radians * (180 / kPi); }

// Rounds a converted pixel value: NaN gives 0, magnitudes beyond kMaxWorldPixel stop there.
inline int64_t toWorldPixel(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(kMaxWorldPixel)) return kMaxWorldPixel;
  if (v <= -static_cast<double>(kMaxWorldPixel)) return -kMaxWorldPixel;
  return static_cast<int64_t>(std::nearbyint(v));
}

// Floor into 32 bits: NaN gives 0, values beyond the range saturate.
int32_t floorToInt32(double v) {
  if (std::isnan(v)) return 0;
  const double f = std::floor(v);
  if (f >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (f <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

// TileSize x 2^Zoom in 64 bits; false when it does not fit.
bool worldSize(int32_t tileSize, unsigned zoom, int64_t& size) {
  if (zoom >= 63) return false;
  return !__builtin_mul_overflow(static_cast<int64_t>(tileSize), int64_t{1} << zoom, &size);
}

// Spherical Mercator, world pixels of a position at a resolution (y grows southwards).
inline void forwardMercator(double Lat, double Lng, double res, double& X, double& Y) {
  const double mx = Lng * kMetersPerDegree;
  const double my = std::log(std::tan((90 - Lat) * kPi / 360)) / (kPi / 180) * kMetersPerDegree;
  X = (mx + kHalfCircumference) / res;
  Y = (my + kHalfCircumference) / res;
}

// Inverse spherical Mercator of a (clamped) world pixel; the result is clamped to the world.
void inverseMercator(double wx, double wy, double maxXY, double res, double& Lat, double& Lng) {
  Lng = wx * 360 / maxXY - 180;
  const double t = (wy * res - kHalfCircumference) / kHalfCircumference * 180;
  Lat = -radToDeg(2 * std::atan(std::exp(t * kPi / 180)) - kPi / 2);
  if (Lat > kMaxLatitude) Lat = kMaxLatitude;
  if (Lat < -kMaxLatitude) Lat = -kMaxLatitude;
  if (Lng > 180) Lng = 180;
  if (Lng < -180) Lng = -180;
}

inline double tileToLon(double X, int32_t Z) { return X / std::ldexp(1.0, Z) * 360 - 180; }

inline double tileToLat(double Y, int32_t Z) {
  return radToDeg(std::atan(std::sinh(kPi - Y * 2 * kPi / std::ldexp(1.0, Z))));
}

// |v| limited to at most limit (|INT64_MIN| taken as INT64_MAX).
inline int64_t absAtMost(int64_t v, int64_t limit) {
  const int64_t a = v == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max()
                    : v < 0                                  ? -v
                                                             : v;
  return a > limit ? limit : a;
}

// a + b saturated, then clamped to 0..limit.
inline int64_t offsetWithin(int64_t a, int64_t b, int64_t limit) {
  int64_t v;
  if (__builtin_add_overflow(a, b, &v))
    v = b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  if (v > limit) v = limit;
  if (v < 0) v = 0;
  return v;
}

// The one-entry memory of LatLngToWorldXY, one per thread. `key` identifies the world state and
// its forward projection; 0 never matches.
struct TConversionMemo {
  uint64_t key = 0;
  double res = 0;
  double lat = 0;
  double lng = 0;
  int64_t x = 0;
  int64_t y = 0;
};
// Initial-exec TLS: a plain segment-relative access instead of a call per conversion; the entry
// is small enough for the static TLS reserve even when the library is loaded late.
[[gnu::tls_model("initial-exec")]] thread_local TConversionMemo tMemo;
std::atomic<uint64_t> gNextMemoKey{1};

uint64_t newMemoKey() { return gNextMemoKey.fetch_add(1, std::memory_order_relaxed); }

std::string intText(int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

// ---- TLWWorldInfo ------------------------------------------------------------------------------

// Starts at zoom 0 with 256-pixel tiles, with the size and resolution of that zoom filled in.
TLWWorldInfo::TLWWorldInfo() : FMemoKey(newMemoKey()) { SetTileSize(256); }

TLWWorldInfo::~TLWWorldInfo() = default;

void TLWWorldInfo::setOnProjectionLatLngToXY(TOnProjectionLatLngToXY Value) {
  FOnProjectionLatLngToXY = std::move(Value);
  FMemoKey = newMemoKey();
}

void TLWWorldInfo::setOnProjectionXYToLatLng(TOnProjectionXYToLatLng Value) {
  FOnProjectionXYToLatLng = std::move(Value);
}

void TLWWorldInfo::Lock() { FLock.Enter(); }
void TLWWorldInfo::unlock() { FLock.Leave(); }

void TLWWorldInfo::setZoom(uint8_t Z) {
  if (Z < FMinZoom || Z > FMaxZoom) return;
  int64_t size;
  if (!worldSize(FTileSize, Z, size)) return;  // a world beyond 64 bits: not a usable zoom
  FP2Zoom = std::ldexp(1.0, Z);
  FZoom = Z;
  FMaxXY = size;
  FRes = kCircumference / static_cast<double>(FMaxXY);
}

void TLWWorldInfo::SetTileSize(int32_t N) {
  FTileSize = N;
  if (N > 0 && N % 256 == 0) FMaxTileSize = N;
  if (!worldSize(N, FZoom, FMaxXY)) FMaxXY = std::numeric_limits<int64_t>::max();
  FRes = kCircumference / static_cast<double>(FMaxXY);
  FScaleTileSize = N;
}

int32_t TLWWorldInfo::MeterToPixel(int32_t meter, double latitude) const {
  const double zoom = FNextZoom != 0 ? FNextZoom : FZoom + FZoomScaleFactor / 100.0;
  const double m = std::cos(degToRad(latitude)) * kResolutionZoom0 / std::pow(2.0, zoom);
  return SafeRound32(meter / m);
}

double TLWWorldInfo::PixelToMeter(int32_t Pixels, double latitude, int32_t adigit) const {
  const double zoom = FNextZoom != 0 ? FNextZoom : FZoom + FZoomScaleFactor / 100.0;
  const double m = std::cos(degToRad(latitude)) * kResolutionZoom0 / std::pow(2.0, zoom);
  return RoundTo(m * Pixels, adigit);
}

void TLWWorldInfo::worldXYOf(double Lat, double Lng, double& X, double& Y) const {
  if (FOnProjectionLatLngToXY) {
    X = 0;
    Y = 0;
    FOnProjectionLatLngToXY(Lat, Lng, X, Y);
    return;
  }
  forwardMercator(Lat, Lng, FRes, X, Y);
}

void TLWWorldInfo::LatLngToWorldXY(double Lat, double Lng, int64_t& X, int64_t& Y) const {
  TConversionMemo& memo = tMemo;
  if (memo.key == FMemoKey && memo.res == FRes && memo.lat == Lat && memo.lng == Lng &&
      !FChangeProjection) {
    X = memo.x;
    Y = memo.y;
    return;
  }
  double wx, wy;
  if (FOnProjectionLatLngToXY)
    worldXYOf(Lat, Lng, wx, wy);
  else
    forwardMercator(Lat, Lng, FRes, wx, wy);  // the common case, inlined
  X = toWorldPixel(wx);
  Y = toWorldPixel(wy);
  memo = TConversionMemo{FMemoKey, FRes, Lat, Lng, X, Y};
}

void TLWWorldInfo::LatLngToXY(double Lat, double Lng, int64_t& X, int64_t& Y) const {
  double x, y;
  LatLngToXY(Lat, Lng, X, Y, x, y);
}

void TLWWorldInfo::LatLngToXY(double Lat, double Lng, int64_t& X, int64_t& Y, double& ExactX, double& ExactY) const {
  double wx, wy;
  worldXYOf(Lat, Lng, wx, wy);
  ExactX = wx - static_cast<double>(FLeft);
  ExactY = wy - static_cast<double>(FTop);
  X = toWorldPixel(ExactX);
  Y = toWorldPixel(ExactY);
}

void TLWWorldInfo::LatLngTo_0_1_WorldMercator(double Lat, double Lng, TDPoint& DPoint) const {
  DPoint.X = Lng / 360 + 0.5;
  const double s = std::sin(degToRad(Lat));
  double y = 0.5 - std::log((1 + s) / (1 - s)) * 0.25 / kPi;
  if (y < 0) y = 0;
  if (y > 1) y = 1;
  DPoint.Y = y;
}

void TLWWorldInfo::latLngOfWorld(int64_t wx, int64_t wy, double& Lat, double& Lng) const {
  if (FOnProjectionXYToLatLng) {
    FOnProjectionXYToLatLng(static_cast<double>(wx), static_cast<double>(wy), Lat, Lng);
    return;
  }
  inverseMercator(static_cast<double>(wx), static_cast<double>(wy), static_cast<double>(FMaxXY),
                  FRes, Lat, Lng);
}

void TLWWorldInfo::WorldXYToLatLng(int64_t WorldX, int64_t WorldY, double& Lat, double& Lng) const {
  latLngOfWorld(absAtMost(WorldX, FMaxXY), absAtMost(WorldY, FMaxXY), Lat, Lng);
}

void TLWWorldInfo::XYToLatLng(int64_t X, int64_t Y, double& Lat, double& Lng) const {
  latLngOfWorld(offsetWithin(X, FLeft, FMaxXY), offsetWithin(Y, FTop, FMaxXY), Lat, Lng);
}

bool TLWWorldInfo::ContainsLatLng(double dLatitude, double dLongitude) const {
  return dLatitude >= FSouthWestLatitude && dLatitude <= FNorthEastLatitude &&
         dLongitude >= FSouthWestLongitude && dLongitude <= FNorthEastLongitude;
}

void TLWWorldInfo::AlignToTiles(double Lat, double Lng, double& AlignedLat, double& AlignedLng,
                                TAnchorPosition AnchorPosition) const {
  const int64_t ts = FTileSize;
  if (ts <= 0) {  // no tile grid to snap to
    AlignedLat = Lat;
    AlignedLng = Lng;
    return;
  }
  int64_t x, y;
  LatLngToWorldXY(Lat, Lng, x, y);
  int64_t ox = 0, oy = 0;
  switch (AnchorPosition) {
    case apTopLeft: break;
    case apTopRight: ox = ts; break;
    case apBottomLeft: oy = ts; break;
    case apBottomRight: ox = ts; oy = ts; break;
    case apCenter: ox = ts / 2; oy = ts / 2; break;
  }
  x = ox + ts * (x / ts);
  y = oy + ts * (y / ts);
  WorldXYToLatLng(x, y, AlignedLat, AlignedLng);
}

void TLWWorldInfo::LatLngToESPG_3857(double& Lat, double& Lng) {
  Lng = Lng * kHalfCircumference3857 / 180;
  Lat = std::log(std::tan((Lat + 90) * kPi / 360)) / kPi * 180 * kHalfCircumference3857 / 180;
}

void TLWWorldInfo::ESPG_3857ToLatLng(double& Lat, double& Lng) {
  Lat = std::atan(std::pow(kBase3857, Lat / kMetersPerDegree3857 * kPi / 180)) / (kPi / 360) - 90;
  Lng = Lng * 180 / kHalfCircumference3857;
}

// Transverse Mercator series (Snyder) on GRS 80 for the Polish grid CS92.
void TLWWorldInfo::LatLngToESPG_2180(double& Lat, double& Lng) {
  constexpr double a = 6378137;
  constexpr double e2 = 0.006694380022900787;
  constexpr double ep2 = 0.006739496775478957;
  constexpr double k0 = 0.9993;
  const double phi = degToRad(Lat);
  const double sinPhi = std::sin(phi);
  const double cosPhi = std::cos(phi);
  const double tanPhi = std::tan(phi);
  const double N = a / std::sqrt(1 - e2 * sinPhi * sinPhi);
  const double T = tanPhi * tanPhi;
  const double C = ep2 * cosPhi * cosPhi;
  const double A = (degToRad(Lng) - degToRad(19)) * cosPhi;
  const double M = a * (0.998324298444584749 * phi - 0.0025146070728448195 * std::sin(2 * phi) +
                        2.6390466202308984e-6 * std::sin(4 * phi) -
                        3.418046136775213e-9 * std::sin(6 * phi));
  const double A2 = A * A;
  const double A3 = A2 * A;
  const double A4 = A2 * A2;
  const double A5 = A4 * A;
  const double A6 = A4 * A2;
  Lat = k0 * (M + N * tanPhi *
                      (A2 / 2 + (5 - T + 9 * C + 4 * C * C) * A4 / 24 +
                       (61 - 58 * T + T * T + 600 * C - 330 * ep2) * A6 / 720)) -
        5300000;
  Lng = k0 * N *
            (A + (1 - T + C) * A3 / 6 + (5 - 18 * T + T * T + 72 * C - 58 * ep2) * A5 / 120) +
        500000;
}

void TLWWorldInfo::LatLngToESPG(double& Lat, double& Lng, int32_t ESPG) const {
  switch (ESPG) {
    case 4326: break;
    case 3857:
    case 900913: LatLngToESPG_3857(Lat, Lng); break;
    case 2180: LatLngToESPG_2180(Lat, Lng); break;
    default:
      if (OnConversionESPG) {
        OnConversionESPG(Lat, Lng, ESPG);
      } else if (ESPG == 2154) {
        // Lambert 93, the inverse of the conversion below; a host's own converter goes first.
        double x = 0;
        double y = 0;
        ConvertWGS84ToLambert93(Lat, Lng, x, y);
        Lng = x;
        Lat = y;
      }
      break;
  }
}

void TLWWorldInfo::ESPGToLatLng(double& Lat, double& Lng, int32_t ESPG) const {
  switch (ESPG) {
    case 4326: break;
    case 3857:
    case 900913: ESPG_3857ToLatLng(Lat, Lng); break;
    case 2154: {  // Lambert 93: easting in Lng, northing in Lat
      const TLatLng p = ConvertLambert93ToWGS84(Lng, Lat);
      Lat = p.Lat;
      Lng = p.Lng;
      break;
    }
    default:
      if (OnConversionESPGToLatLng) OnConversionESPGToLatLng(Lat, Lng, ESPG);
      break;
  }
}

void TLWWorldInfo::MoveTo(double Lat, double Lng) {
  if (OnWorldMoveTo) OnWorldMoveTo(this, Lat, Lng);
}

// ---- Free functions ----------------------------------------------------------------------------

void LatLon2TileXY(double Lat, double Lng, int32_t Zoom, int32_t& X, int32_t& Y) {
  const double n = std::ldexp(1.0, Zoom);
  X = floorToInt32(n * (Lng + 180) / 360);
  const double phi = degToRad(Lat);
  Y = floorToInt32((1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / kPi) / 2 * n);
}

void TileXY2LatLon(int32_t X, int32_t Y, int32_t Zoom, double& Lat, double& Lng) {
  Lat = tile2lat(Y, Zoom);
  Lng = tile2lon(X, Zoom);
}

double tile2lon(int32_t X, int32_t Z) { return tileToLon(X, Z); }

double tile2lat(int32_t Y, int32_t Z) { return tileToLat(Y, Z); }

void FromXYToLatLng(int32_t Zoom, double X, double Y, double& Lat, double& Lng, int32_t TileSize) {
  // The world size in double precision: exact wherever 64-bit integers would be, and free of
  // overflow for any zoom.
  const double maxXY = std::ldexp(static_cast<double>(TileSize), Zoom);
  double wx = std::fabs(X);
  double wy = std::fabs(Y);
  if (wx > maxXY) wx = maxXY;
  if (wy > maxXY) wy = maxXY;
  inverseMercator(wx, wy, maxXY, kCircumference / maxXY, Lat, Lng);
}

void FromLatLngToXY(int32_t, double Lat, double Lng, double& X, double& Y, double Res, int32_t) {
  forwardMercator(Lat, Lng, Res, X, Y);
}

std::string gettileURLGeoBase(int32_t X, int32_t Y, int32_t Z, const std::string& URL,
                              int32_t TileSize, int32_t Level, bool Satellite) {
  if (Level <= 0 || TileSize <= 0 || Z < 0 || Z > 31) return {};
  const int64_t h = (int64_t{1} << Z) / Level;
  // The centre of the tile; X + 1 and Y + 1 in doubles so the last column does not overflow.
  const double lng = (tileToLon(X, Z) + tileToLon(static_cast<double>(X) + 1, Z)) / 2;
  const double lat = (tileToLat(Y, Z) + tileToLat(static_cast<double>(Y) + 1, Z)) / 2;
  // At most TileSize x 2^Z, far inside 64 bits.
  const int64_t S = int64_t{TileSize} * Level * h;
  const double s = static_cast<double>(S);
  const double px = s / 2 + lng / 360 * s;
  const double py = s / 2 - std::log(std::tan(kPi / 4 + lat * kPi / 360)) * s / (2 * kPi);
  if (!std::isfinite(px) || !std::isfinite(py)) return {};
  const double rx = std::nearbyint(px - TileSize * std::trunc(px / TileSize));
  const double ry = std::nearbyint(py - TileSize * std::trunc(py / TileSize));
  const auto halfAwayFromZero = [](double v) {
    return v <= 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
  };
  const int64_t col = SafeRound(halfAwayFromZero((px - rx - s / 2) / TileSize));
  const int64_t row = SafeRound(halfAwayFromZero((py - ry - s / 2) / TileSize));
  std::string result = URL + "?t=" + intText(col) + "," + intText(row) + "," + intText(TileSize) +
                       "," + intText(Level) + "," + intText(h);
  if (Satellite) result += "&satellite=on";
  return result;
}

}  // namespace orvane
