// The control's cache settings as the web services take them. Apart from the tile servers' unit:
// the geocoding front's header and the Bing client's each name an elevation callback alike.
#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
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

void TOrvaneControl::frontMapZip(TLWMapZip* Value) {
  if (auto* front = dynamic_cast<TLWGeoLocalise*>(GeoLocalise())) front->setMapZip(Value);
}

}  // namespace orvane
