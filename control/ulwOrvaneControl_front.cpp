// The control's cache and SSL settings as the web services take them. Apart from the tile
// servers' unit: the geocoding front's header and the Bing client's each name an elevation
// callback alike.
#include <string>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"
#include "services/ulwOpenWeather.h"
#include "services/ulwgeoLocalise.h"
#include "tiles/ulwMapZip.h"

namespace orvane {

void TOrvaneControl::servicesLocalCache(const std::string& Value) {
  if (FShapesGroup) FShapesGroup->OpenWeather().setLocalCache(Value);
  // A front with a folder of its own keeps it.
  auto* front = dynamic_cast<TLWGeoLocalise*>(GeoLocalise());
  if (front != nullptr && front->LocalCache().empty()) front->setLocalCache(Value);
}

void TOrvaneControl::servicesMaxDayInCache(double Value) {
  if (auto* front = dynamic_cast<TLWGeoLocalise*>(GeoLocalise())) front->setMaxDayInCache(Value);
}

void TOrvaneControl::servicesSSL(bool Value) {
  // The front in use and the map's own one, which serves again when a host's front is let go.
  TLWGeoLocaliseFront* inUse = GeoLocalise();
  TLWGeoLocaliseFront* own = ownGeoLocalise();
  for (TLWGeoLocaliseFront* each : {inUse, own != inUse ? own : nullptr}) {
    auto* front = dynamic_cast<TLWGeoLocalise*>(each);
    if (front == nullptr) continue;
    front->setSSL(Value);
    TLWPlaces* places = front->Places();
    if (places == nullptr) continue;
    std::string address = places->XapiServer();
    if (AsciiLowerCase(address).find("overpass") == std::string::npos) continue;
    const size_t scheme = address.find("://");
    address = (Value ? "https" : "http") + (scheme != std::string::npos ? address.substr(scheme) : "://" + address);
    places->setXapiServer(address);
  }
}

void TOrvaneControl::frontMapZip(TLWMapZip* Value) {
  if (auto* front = dynamic_cast<TLWGeoLocalise*>(GeoLocalise())) front->setMapZip(Value);
}

}  // namespace orvane
