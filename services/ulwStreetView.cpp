#include "services/ulwStreetView.h"

#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwBitmap.h"

namespace orvane {

constinit TLWGlobalString _GOOGLE_STREETVIEW_SERVER{"https://maps.googleapis.com"};
constinit TLWGlobalString _GOOGLE_STATICMAP_SERVER{"https://maps.googleapis.com"};

namespace {

constexpr double kNoPosition = -77;

int32_t clampSide(int32_t Value) { return Value < 10 || Value > 640 ? 640 : Value; }

}  // namespace

std::string UrlStaticGoogleStreetView(double lat, double lng, int32_t width, int32_t height, const std::string& key) {
  return _GOOGLE_STREETVIEW_SERVER.get() + "/maps/api/streetview?location=" + DoubleToStr(lat) + "," + DoubleToStr(lng) +
         "&size=" + std::to_string(width) + "x" + std::to_string(height) + "&sensor=false" + "&key=" + key;
}

std::string UrlStaticGoogleMap(double lat, double lng, int32_t zoom, int32_t width, int32_t height, const std::string& key,
                               const std::string& maptype) {
  return _GOOGLE_STATICMAP_SERVER.get() + "/maps/api/staticmap?center=" + DoubleToStr(lat) + "," + DoubleToStr(lng) +
         "&zoom=" + std::to_string(zoom) + "&size=" + std::to_string(width) + "x" + std::to_string(height) +
         "&sensor=false&format=jpg-baseline" + "&key=" + key + "&maptype=" + maptype;
}

TlwGoogleStreetViewBitmap::TlwGoogleStreetViewBitmap()
    : FHttp(std::make_unique<TulwHttp>()), FBitmap(std::make_unique<TBitmap>(640, 640)),
      FApiUrl(_GOOGLE_STREETVIEW_SERVER.get() + "/maps/api/streetview") {
  ApplyServiceLimits(FHttp->Client(), skPicture);
}

TlwGoogleStreetViewBitmap::~TlwGoogleStreetViewBitmap() = default;

void TlwGoogleStreetViewBitmap::setWidth(int32_t Value) {
  FWidth = clampSide(Value);
  FBitmap->SetSize(FWidth, FHeight);
}

void TlwGoogleStreetViewBitmap::setHeight(int32_t Value) {
  FHeight = clampSide(Value);
  FBitmap->SetSize(FWidth, FHeight);
}

bool TlwGoogleStreetViewBitmap::setPosition(double Lat, double Lng) {
  FLastError.clear();
  const bool hadPosition = !(FLatitude == kNoPosition && FLongitude == kNoPosition);
  if (FMinMeters != 0 && hadPosition) {
    const int64_t metres = Round(DistanceFrom(FLatitude, FLongitude, Lat, Lng) * 1000.0);
    if (metres <= FMinMeters) {
      FLastError = "the position moved less than MinMeters";
      return false;
    }
  }
  double heading = FHeading;
  // The direction of travel exists only from a previous position; without one the service
  // chooses.
  if (FHeading == -1) heading = hadPosition ? bearing(FLatitude, FLongitude, Lat, Lng) : -1;
  FLatitude = Lat;
  FLongitude = Lng;
  if (FLatitude == kNoPosition && FLongitude == kNoPosition) {
    FLastError = "no position";
    return false;
  }
  std::string url = FApiUrl + "?";
  if (!FPano.empty()) url += "pano=" + doURLEncode(FPano);
  else url += "location=" + DoubleToStr(FLatitude) + "," + DoubleToStr(FLongitude);
  url += "&size=" + std::to_string(FWidth) + "x" + std::to_string(FHeight);
  if (heading > -1) url += "&heading=" + DoubleToStr(heading);
  url += "&fov=" + DoubleToStr(FFov) + "&pitch=" + DoubleToStr(FPitch) + "&key=" + FApiKey;
  FUrl = url;
  const TServiceAnswer answer = ServiceRequest(*FHttp, "street view", url);
  if (!answer.Ok()) {
    FLastError = answer.Error;
    return false;
  }
  TBitmap picture;
  if (!picture.LoadFromBytes(reinterpret_cast<const uint8_t*>(answer.Body.data()), answer.Body.size())) {
    FLastError = "the answer is not a picture";
    return false;
  }
  *FBitmap = std::move(picture);
  return true;
}

}  // namespace orvane
