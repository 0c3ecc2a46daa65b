// World state and Web-Mercator projection.
#pragma once

#include <cstdint>
#include <string>

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The world state of one map: zoom and its limits, tile size, resolution, the size of the
// Web-Mercator world in pixels, the position of the view in that world and its bounds, and the
// conversions between latitude/longitude, world pixels and view pixels. World pixels are 64-bit.
//
// Threads: the state is read and written on the main thread; Lock()/unlock() guard it for a
// caller that shares it with a worker, and no operation locks by itself. The one-entry memory of
// LatLngToWorldXY is kept per calling thread, so concurrent conversions never share it.
//
// Bad input: conversions to integer pixels give 0 for NaN and stop at +/-kMaxWorldPixel for
// infinite or huge values (at the poles the Mercator ordinate is unbounded or undefined), so sums
// with the view origin stay far inside 64 bits.
class TLWWorldInfo : public TObject {
public:
  // Limit of converted pixel values: 2^53, where doubles stop being exact.
  static constexpr int64_t kMaxWorldPixel = int64_t{1} << 53;

  TLWWorldInfo();
  ~TLWWorldInfo() override;
  TLWWorldInfo(const TLWWorldInfo&) = delete;
  TLWWorldInfo& operator=(const TLWWorldInfo&) = delete;

  // Custom projection replacing spherical Mercator in every latitude/longitude -> pixel
  // conversion, and its inverse. Assigning the forward one forgets the remembered conversion.
  const TOnProjectionLatLngToXY& OnProjectionLatLngToXY() const { return FOnProjectionLatLngToXY; }
  void setOnProjectionLatLngToXY(TOnProjectionLatLngToXY Value);
  const TOnProjectionXYToLatLng& OnProjectionXYToLatLng() const { return FOnProjectionXYToLatLng; }
  void setOnProjectionXYToLatLng(TOnProjectionXYToLatLng Value);

  // Converters for EPSG codes the world state does not know (to and from WGS 84).
  TOnConversionESPG OnConversionESPG;
  TOnConversionESPG OnConversionESPGToLatLng;
  // Asks the owner to centre the map on a position.
  TOnWorldMoveTo OnWorldMoveTo;

  // Interaction flags kept for the control.
  bool FDragRect = false;
  bool FInGesture = false;
  bool FInClick = false;
  // The box to which the control limits the map; the conversions do not read it.
  double FMax_Latitude = 0;
  double FMax_longitude = 0;
  double FMin_Latitude = 0;
  double FMin_longitude = 0;
  // Geographic bounds of the view, set by the control.
  double FNorthEastLatitude = 0;
  double FNorthEastLongitude = 0;
  double FSouthWestLatitude = 0;
  double FSouthWestLongitude = 0;
  int64_t FTickMove = 0;
  bool FChangeBounds = true;      // the bounds changed since the owner last looked
  bool FChangeProjection = false;  // the projection changed (the conversion memory is bypassed)
  // Tile numbers of the view's north-east and south-west corners, set by the control.
  int32_t FTileNX = 0;
  int32_t FTileNY = 0;
  int32_t FTileSX = 0;
  int32_t FTileSY = 0;
  // Pending move of the view in world pixels, kept for the control.
  int64_t FMoveLeft = 0;
  int64_t FMoveTop = 0;
  // World-pixel position of the view's top-left corner (the view origin).
  int64_t FTop = 0;
  int64_t FLeft = 0;

  // The last tile size that was a multiple of 256.
  int32_t MaxTileSize() const { return FMaxTileSize; }
  int32_t TileSize() const { return FTileSize; }
  void SetTileSize(int32_t N);

  int32_t FScaleTileSize = 0;  // tile size as drawn (scaled during zoom animations)
  // View sizes kept for the control.
  int32_t FDeltaWidth = 0;
  int32_t FDeltaHeight = 0;
  int32_t FTrueWidth = 0;
  int32_t FTrueHeight = 0;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  float FScreenScale = 0;
  float FScale = 0;
  float FRotationAngle = 0;
  float FNumericalZoom = 0;

  // Size of the world in pixels at the current zoom: TileSize x 2^Zoom.
  int64_t MaxXY() const { return FMaxXY; }
  double P2Zoom() const { return FP2Zoom; }  // 2^Zoom
  double Res() const { return FRes; }        // metres per pixel at the equator

  int32_t FPixelPerInch = 0;
  uint8_t FMaxZoom = 18;
  uint8_t FMinZoom = 2;
  uint8_t Zoom() const { return FZoom; }
  // Ignored unless FMinZoom <= Z <= FMaxZoom.
  void setZoom(uint8_t Z);
  uint8_t FNextZoom = 0;          // zoom being animated to, 0 when none
  int32_t FZoomScaleFactor = 0;   // progress of a zoom animation in hundredths of a level
  double FZoomAnimScale = 1.0;
  int32_t FMouseX = 0;
  int32_t FMouseY = 0;
  double FMouseLat = 0;
  double FMouseLng = 0;
  double FAltitude = 0;
  int64_t FTick = 0;

  void Lock();
  void unlock();

  // Pixels that a ground distance covers at a latitude (the animated zoom counts). Beyond 32 bits
  // the result saturates; NaN gives 0.
  int32_t MeterToPixel(int32_t meter, double latitude) const;
  // Ground metres of a pixel distance, rounded to the power of ten adigit (-2: two decimals).
  double PixelToMeter(int32_t Pixels, double latitude, int32_t adigit) const;

  // World pixel of a position (rounded); remembers the last call of the calling thread.
  void LatLngToWorldXY(double Lat, double Lng, int64_t& X, int64_t& Y) const;
  // View pixel of a position: its world pixel minus the view origin.
  void LatLngToXY(double Lat, double Lng, int64_t& X, int64_t& Y) const;
  // The same, with the view position before rounding in ExactX and ExactY.
  void LatLngToXY(double Lat, double Lng, int64_t& X, int64_t& Y, double& ExactX, double& ExactY) const;
  // Position in the unit square of the Mercator world (X not clamped, Y clamped to 0..1).
  void LatLngTo_0_1_WorldMercator(double Lat, double Lng, TDPoint& DPoint) const;
  // Position of a world pixel (absolute values, at most MaxXY).
  void WorldXYToLatLng(int64_t WorldX, int64_t WorldY, double& Lat, double& Lng) const;
  // Position of a view pixel (clamped to the world).
  void XYToLatLng(int64_t X, int64_t Y, double& Lat, double& Lng) const;
  // True when the position lies in the view bounds, edges included.
  bool ContainsLatLng(double dLatitude, double dLongitude) const;
  // Snaps a position to a corner or the centre of the tile containing it.
  void AlignToTiles(double Lat, double Lng, double& AlignedLat, double& AlignedLng,
                    TAnchorPosition AnchorPosition) const;

  // In-place conversions between WGS 84 and an EPSG system (4326, 3857, 900913, 2180 to it,
  // 2154 from it; other codes through the events, else unchanged; to 2154 goes through
  // OnConversionESPG when assigned, else through the built-in Lambert 93). Easting goes to Lng,
  // northing to Lat.
  void LatLngToESPG(double& Lat, double& Lng, int32_t ESPG) const;
  void ESPGToLatLng(double& Lat, double& Lng, int32_t ESPG) const;
  static void LatLngToESPG_2180(double& Lat, double& Lng);
  static void LatLngToESPG_3857(double& Lat, double& Lng);
  static void ESPG_3857ToLatLng(double& Lat, double& Lng);

  // Fires OnWorldMoveTo(this, Lat, Lng) when assigned.
  void MoveTo(double Lat, double Lng);

private:
  void worldXYOf(double Lat, double Lng, double& X, double& Y) const;
  void latLngOfWorld(int64_t wx, int64_t wy, double& Lat, double& Lng) const;

  TOnProjectionLatLngToXY FOnProjectionLatLngToXY;
  TOnProjectionXYToLatLng FOnProjectionXYToLatLng;
  int32_t FMaxTileSize = 0;
  int32_t FTileSize = 0;
  int64_t FMaxXY = 0;
  double FP2Zoom = 1;
  double FRes = 0;
  uint8_t FZoom = 0;
  // Identity of this object and of its forward projection in the per-thread conversion memory.
  uint64_t FMemoKey = 0;
  TCriticalSection FLock;
};

// ---- Slippy tiles and free conversions ---------------------------------------------------------
// Slippy tile containing a position; not clamped to the grid (longitude 180 gives 2^Zoom).
// NaN gives 0 and values beyond 32 bits saturate.
void LatLon2TileXY(double Lat, double Lng, int32_t Zoom, int32_t& X, int32_t& Y);
// North-west corner of a tile.
void TileXY2LatLon(int32_t X, int32_t Y, int32_t Zoom, double& Lat, double& Lng);
double tile2lon(int32_t X, int32_t Z);
double tile2lat(int32_t Y, int32_t Z);
// Inverse Mercator for a world of TileSize x 2^Zoom pixels, clamped like WorldXYToLatLng.
void FromXYToLatLng(int32_t Zoom, double X, double Y, double& Lat, double& Lng, int32_t TileSize);
// Forward Mercator at resolution Res, unrounded (Zoom and TileSize do not enter the result).
void FromLatLngToXY(int32_t Zoom, double Lat, double Lng, double& X, double& Y, double Res,
                    int32_t TileSize);
// URL of a tile for a server that numbers tiles from the centre of the world. Gives the empty
// text when Level or TileSize is not positive, Z is outside 0..31 or the tile lies off the map.
std::string gettileURLGeoBase(int32_t X, int32_t Y, int32_t Z, const std::string& URL,
                              int32_t TileSize, int32_t Level, bool Satellite);

}  // namespace orvane
ORVANE_PUBLIC_END
