// The client of the Bing Maps REST service used by the Bing tile sources.
//
// Before Bing tiles can be fetched the service is asked for the metadata of an imagery set; the
// answer carries the tile address template and the attribution text. The client keeps both and
// builds every tile address from the template with the tile's quadkey. As a side service it asks
// the same REST service for elevations of one point or of a list of points.
//
// The service host is the package-wide setting _TILE_HOST_BING_REST (tiles/ulwTileHosts.h).
// Every request uses the client's scheme: https while SSL is on (the default), else http.
//
// Threads. The metadata request does not hold the main thread: asked there (every setter below),
// it runs on a worker (core/ulwHttp_background.h) with the short limits of a tile-setup request
// (skTileSetup, core/ulwHttp_service.h) and its answer is applied on the main thread, then
// OnMetadata fires; until then the former template and attribution stay. A newer request
// abandons the older one, whose late answer is never applied; destroying the client abandons
// it too. Asked on another thread, it runs on that thread before the setter returns. The
// elevations are asked on the calling thread with the limits of a geocoding request.
// TileFilename runs on the download threads and only reads the template, which is a shared
// text: a new metadata answer may replace it while downloads run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "tiles/ulwNativeTileServer.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapeLine;  // shapes/ulwNativeShape_line.h

class TulwHttp;
class TBackgroundRequest;  // core/ulwHttp_background.h
struct TServiceAnswer;     // core/ulwHttp_service.h

// The imagery sets of the service.
enum TBingImagerySet : uint8_t {
  bisAerial,
  bisAerialWithLabels,
  bisBirdseye,
  bisBirdseyeWithLabels,
  bisRoad,
  bisCanvasDark,
  bisCanvasLight,
  bisCanvasGray,
  bisOrdnanceSurvey,
  bisRoadOnDemand,
  bisBirdseyeV2,
  bisBirdseyeV2WithLabels,
  bisStreetside,
  bisAerialWithLabelsOnDemand
};

// The name of an imagery set in the metadata address.
std::string BingImagerySetName(TBingImagerySet Value);

// The points whose altitudes getAltitudes fills: a polyline's vertices, read by index and given
// their altitude in whole metres.
class TBingAltitudeTarget {
public:
  virtual ~TBingAltitudeTarget() = default;
  virtual int32_t Count() const = 0;
  virtual void Point(int32_t Index, double& Lat, double& Lng) const = 0;
  virtual void setAlt(int32_t Index, double Alt) = 0;
};

class TlwBingRest : public TObject {
public:
  // After each chunk of getAltitudes: the line, the index of the next chunk's first point; a
  // true Cancel ends the loop. (A member type: the elevation providers of services/ulwgeoLocalise.h
  // have a TOnGetAltitude of their own, and a program may include both headers.)
  using TOnGetAltitude = std::function<void(TBingAltitudeTarget& Line, int32_t Start, bool& Cancel)>;

  // Stores the key, turns SSL on and requests the metadata of bisRoad at once.
  explicit TlwBingRest(const std::string& sKey);
  ~TlwBingRest() override;
  TlwBingRest(const TlwBingRest&) = delete;
  TlwBingRest& operator=(const TlwBingRest&) = delete;

  // Stores the set and requests its metadata (every setter below ends here); see Threads above.
  void SetImagery(TBingImagerySet Value);
  TBingImagerySet Imagery() const { return FImagery; }

  // Store the value and request the metadata again, also when the value did not change.
  void setKey(const std::string& Value);
  void setSSL(bool Value);
  void setTraffic(bool Value);
  void setBuildings(bool Value);
  // The same, only when the value changes.
  void setForeGround(bool Value);
  void setBackGround(bool Value);
  // The four map-layer flags at once, then one metadata request (the tile server's reaction to
  // a style change).
  void setLayers(bool Traffic, bool Buildings, bool Foreground, bool Background);

  std::string Key() const { return FKey.get(); }
  bool SSL() const { return FSSL; }
  bool Traffic() const { return FTraffic; }
  bool Buildings() const { return FBuildings; }
  bool Foreground() const { return FForeground; }
  bool Background() const { return FBackground; }
  std::string Locale() const { return FLocale; }
  void setLocale(const std::string& Value) { FLocale = Value; }

  // The tile address template of the current imagery set and its attribution; empty until a
  // metadata answer carried them.
  std::string ImageUrl() const { return FImageUrl.get(); }
  std::string Copyright() const { return Fcopyright.get(); }
  // Why the last metadata request gave no template ("" when it did): ServiceRequest's text (no
  // answer and its reason, an error status), or an answer without a template.
  const std::string& LastError() const noexcept { return FLastError; }
  // A metadata request is on its way (main thread).
  bool MetadataPending() const;
  // Fires on the main thread once the answer of a metadata request asked there has been applied
  // (also a failure, LastError then saying why).
  void setOnMetadata(std::function<void()> Event) { FOnMetadata = std::move(Event); }

  // The metadata address of an imagery set for the current key, layer flags and scheme.
  std::string MetadataUrl(TBingImagerySet Value) const;

  // The tile URL builder of the Bing sources (TOnMapServerTilePath; download threads): the
  // template with "{subdomain}" = "t" + a random digit 0..3, "{quadkey}" = the tile's quadkey and
  // every "amp;" removed. Empty while there is no template.
  void TileFilename(std::string& TileFilename, int32_t x, int32_t y, int32_t z) const;
  // The tile's quadkey: one digit per level from z (at least 1) down to 1.
  static std::string QuadKey(int32_t x, int32_t y, int32_t z);

  // Elevation of one point in metres; -9999 when no elevation comes back.
  double Altitude(double Lat, double Lng);
  // Fills the altitude of every point of Line, asking for at most 1025 points per request (the
  // last point of a chunk starts the next one) and waiting 100 ms between requests.
  void getAltitudes(TBingAltitudeTarget* Line, const TOnGetAltitude& Event);
  // The same for a polyline's vertices (nil does nothing); the event receives the line's
  // vertices as a TBingAltitudeTarget.
  void getAltitudes(TLWShapeLine* Line, const TOnGetAltitude& Event);
  // The comma-separated elevations of the answer for the points text; Result is left as it is
  // when the request fails or the answer has no elevation list.
  void getElevation(const std::string& Points, std::string& Result);
  std::string getElevation(const std::string& Points) {
    std::string result;
    getElevation(Points, result);
    return result;
  }

  // The wait between two chunks of getAltitudes (100 ms).
  static constexpr int32_t ChunkPauseMs = 100;
  // Points per request beyond the first (each request holds up to ChunkPoints + 1 points).
  static constexpr int32_t ChunkPoints = 1024;

private:
  void requestMetadata();
  void applyMetadata(const TServiceAnswer& Got);
  std::string Scheme() const { return FSSL ? "https" : "http"; }

  std::unique_ptr<TulwHttp> FHttp;
  std::unique_ptr<TBackgroundRequest> FMetadata;
  std::function<void()> FOnMetadata;
  TSharedText FKey;
  TSharedText FImageUrl;
  TSharedText Fcopyright;
  std::string FLastError;
  std::string FLocale;
  bool FTraffic = false;
  bool FBuildings = false;
  bool FForeground = false;
  bool FBackground = false;
  bool FSSL = true;
  TBingImagerySet FImagery = bisRoad;
};

}  // namespace orvane
ORVANE_PUBLIC_END
