// Street-level pictures and static map pictures of the Google services.
//
// TlwGoogleStreetViewBitmap fetches the street-view picture of a position (or of a panorama by
// its id) into a bitmap, and only when the position moved far enough: a viewer that follows a
// moving position asks for a new picture every MinMeters metres. With Heading -1 the picture
// looks the way the position moved (the bearing from the previous position; none for the first
// position, for which the service chooses). Request: <ApiUrl>?location=<lat>,<lng> (or
// pano=<id>)&size=<w>x<h>[&heading=<h>]&fov=<f>&pitch=<p>&key=<ApiKey>.
//
// UrlStaticGoogleStreetView and UrlStaticGoogleMap build the addresses of a street-view picture
// and of a static map picture (numbers with "." whatever the locale).
//
// Failures. Nothing raises. setPosition answers false when it fetched nothing (a move shorter
// than MinMeters, no position yet) or the fetch failed, with the reason in LastError (the
// service request's own text, or "the answer is not a picture"); the bitmap then keeps the last
// picture.
//
// Threads. setPosition blocks its caller during the request; one fetcher serves one thread at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ulwMapUtil_globals.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TBitmap;
class TulwHttp;

// The hosts of the street-view and static-map services (scheme and host, no path).
extern TLWGlobalString _GOOGLE_STREETVIEW_SERVER;
extern TLWGlobalString _GOOGLE_STATICMAP_SERVER;

// <street-view host>/maps/api/streetview?location=<lat>,<lng>&size=<w>x<h>&sensor=false&key=<key>
std::string UrlStaticGoogleStreetView(double lat, double lng, int32_t width, int32_t height, const std::string& key);
// <static-map host>/maps/api/staticmap?center=<lat>,<lng>&zoom=<zoom>&size=<w>x<h>
// &sensor=false&format=jpg-baseline&key=<key>&maptype=<maptype>
std::string UrlStaticGoogleMap(double lat, double lng, int32_t zoom, int32_t width, int32_t height, const std::string& key,
                               const std::string& maptype);

class TlwGoogleStreetViewBitmap : public TObject {
public:
  // A 640 x 640 bitmap, ApiUrl <street-view host>/maps/api/streetview, MinMeters 100, position
  // -77, -77, Fov 90, Heading -1, Pitch 0, no panorama.
  TlwGoogleStreetViewBitmap();
  ~TlwGoogleStreetViewBitmap() override;
  TlwGoogleStreetViewBitmap(const TlwGoogleStreetViewBitmap&) = delete;
  TlwGoogleStreetViewBitmap& operator=(const TlwGoogleStreetViewBitmap&) = delete;

  // Moves to the position and fetches its picture (see the top of this file); true when a new
  // picture is in Bitmap.
  bool setPosition(double Lat, double Lng);

  TBitmap* Bitmap() const noexcept { return FBitmap.get(); }
  const std::string& ApiKey() const noexcept { return FApiKey; }
  void setApiKey(const std::string& Value) { FApiKey = Value; }
  const std::string& ApiUrl() const noexcept { return FApiUrl; }
  void setApiUrl(const std::string& Value) { FApiUrl = Value; }
  int32_t MinMeters() const noexcept { return FMinMeters; }
  void setMinMeters(int32_t Value) noexcept { FMinMeters = Value; }
  double latitude() const noexcept { return FLatitude; }
  double longitude() const noexcept { return FLongitude; }
  int32_t Width() const noexcept { return FWidth; }
  int32_t Height() const noexcept { return FHeight; }
  // Below 10 or above 640 becomes 640; the bitmap takes the new size.
  void setWidth(int32_t Value);
  void setHeight(int32_t Value);
  // A panorama id (the service's ids are texts); when set, it is asked for instead of the
  // position.
  const std::string& Pano() const noexcept { return FPano; }
  void setPano(const std::string& Value) { FPano = Value; }
  double Fov() const noexcept { return FFov; }
  void setFov(double Value) noexcept { FFov = Value; }
  // -1: the direction of travel.
  double Heading() const noexcept { return FHeading; }
  void setHeading(double Value) noexcept { FHeading = Value; }
  double Pitch() const noexcept { return FPitch; }
  void setPitch(double Value) noexcept { FPitch = Value; }
  // The last request.
  const std::string& BitmapUrl() const noexcept { return FUrl; }
  const std::string& LastError() const noexcept { return FLastError; }
  TulwHttp& Http() noexcept { return *FHttp; }

private:
  std::unique_ptr<TulwHttp> FHttp;
  std::unique_ptr<TBitmap> FBitmap;
  std::string FApiKey;
  std::string FApiUrl;
  int32_t FMinMeters = 100;
  double FLatitude = -77, FLongitude = -77;
  int32_t FWidth = 640, FHeight = 640;
  std::string FPano;
  double FFov = 90;
  double FHeading = -1;
  double FPitch = 0;
  std::string FUrl;
  std::string FLastError;
};

}  // namespace orvane
ORVANE_PUBLIC_END
