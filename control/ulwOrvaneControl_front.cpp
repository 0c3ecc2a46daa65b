// The control's cache settings as the geocoding front takes them. Apart from the tile servers'
// unit: the front's header and the Bing client's each name an elevation callback alike.
#include "control/ulwOrvaneControl.h"
#include "services/ulwgeoLocalise.h"
#include "tiles/ulwMapZip.h"

namespace orvane {

void TOrvaneControl::frontLocalCache(const std::string& Value) {
  // A front with a folder of its own keeps it.
  auto* front = dynamic_cast<TLWGeoLocalise*>(GeoLocalise());
  if (front != nullptr && front->LocalCache().empty()) front->setLocalCache(Value);
}

void TOrvaneControl::frontMapZip(TLWMapZip* Value) {
  if (auto* front = dynamic_cast<TLWGeoLocalise*>(GeoLocalise())) front->setMapZip(Value);
}

}  // namespace orvane
