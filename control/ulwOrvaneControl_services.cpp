// The control's members that reach the web services: the geocoding front in use and the map's
// address, the weather client and its tile overlays, and the shape manager's searches.
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "services/ulwOpenWeather.h"
#include "services/ulwgeoLocalise.h"
#include "tiles/ulwOverlayTileLayer.h"

namespace orvane {

namespace {

// The Web-Mercator world, the box of a search over every shape.
constexpr double kWholeWorldLatitude = 85.05112878;
// Both limits are used with either sign, so the box of FindShapeByFilter runs from -85.05112878,
// -180 at the south-west corner to 85.05112878, 180 at the north-east one.
constexpr double kWholeWorldLongitude = 180;

}  // namespace

void TOrvaneControl::setGeoLocalise(TLWGeoLocalise* Value) {
  if (FShapesGroup == nullptr) return;
  TLWGeoLocaliseFront* front = Value;
  // A null Value means going back to the control's own front, so the shape manager is handed
  // whatever ownGeoLocalise gives.
  if (front == nullptr) front = ownGeoLocalise();
  FShapesGroup->FGeoLocalise = front;
  // The traffic overlay follows the front in use.
  if (FTrafficFront != nullptr) bindTrafficFront(dynamic_cast<TLWGeoLocalise*>(front));
  // Only a front given by the caller goes on to take the map's locale. It takes the map's
  // LocalCache too, but a cache it already has is kept, and at design time none is set.
  if (Value == nullptr) return;
  Value->setLocale(getLocale());
  if (!Designing() && Value->LocalCache().empty()) Value->setLocalCache(LocalCache());
}

void TOrvaneControl::setAddress(const std::string& Address) {
  TLWGeoLocaliseFront* front = GeoLocalise();
  if (front == nullptr) return;
  double lat = 0, lng = 0;
  // The centre moves only when the search succeeds; otherwise the zeros in lat and lng would send
  // the map to 0, 0.
  if (front->OpenStreetMapSearch(Address, false, lat, lng)) setCenter(lat, lng);
}

std::string TOrvaneControl::getAddress() {
  TLWGeoLocaliseFront* front = GeoLocalise();
  return front != nullptr ? front->OpenStreetMapReverse(latitude(), longitude(), false) : std::string();
}

TLWOpenWeather* TOrvaneControl::getOpenWeather() {
  // The client belongs to the shape manager: callers get its address, not a copy, and null when
  // there is no manager.
  return FShapesGroup != nullptr ? &FShapesGroup->OpenWeather() : nullptr;
}

TLWOpenWeatherTilesLayer* TOrvaneControl::getOpenWeatherTilesLayer() {
  // The layer is made on first use and owned by the control. During destruction none is made, so
  // the result can be null then, though a layer made earlier is still returned.
  if (!FOpenWeatherTilesLayer && !Destroying()) FOpenWeatherTilesLayer = std::make_unique<TLWOpenWeatherTilesLayer>(this);
  return FOpenWeatherTilesLayer.get();
}

int32_t TOrvaneControl::FindByKeyValue(const std::string& key, const std::string& value,
                                       std::vector<TLWShape*>* ShapeList) {
  return FShapesGroup != nullptr ? FShapesGroup->FindByKeyValue(key, value, ShapeList) : 0;
}

int32_t TOrvaneControl::FindByKeyValue(TLWShapes* G, const std::string& key, const std::string& value,
                                       std::vector<TLWShape*>* ShapeList) {
  return FShapesGroup != nullptr ? FShapesGroup->FindByKeyValue(G, key, value, ShapeList) : 0;
}

int32_t TOrvaneControl::FindShapeByArea(double SWALat, double SWALng, double NEALat, double NEALng,
                                        std::vector<TLWShape*>* ShapeList, TNativeShapes FilterShapes,
                                        const TOnShapeFilter& Filter) {
  if (FShapesGroup == nullptr) return 0;
  return FShapesGroup->FindByArea(nullptr, SWALat, SWALng, NEALat, NEALng, ShapeList, FilterShapes, Filter);
}

int32_t TOrvaneControl::FindShapeByKMDistance(double FLat, double FLng, double FKMDistance,
                                              std::vector<TLWShape*>* ShapeList, TNativeShapes FilterShapes,
                                              const TOnShapeFilter& Filter) {
  if (FShapesGroup == nullptr) return 0;
  return FShapesGroup->FindByKMDistance(FLat, FLng, FKMDistance, ShapeList, FilterShapes, Filter);
}

int32_t TOrvaneControl::FindShapeByFilter(std::vector<TLWShape*>* ShapeList, TNativeShapes FilterShapes,
                                          const TOnShapeFilter& Filter) {
  // An empty filter finds nothing instead of matching every shape of the world box.
  if (!Filter) return 0;
  return FindShapeByArea(-kWholeWorldLatitude, -kWholeWorldLongitude, kWholeWorldLatitude, kWholeWorldLongitude, ShapeList,
                         FilterShapes, Filter);
}

}  // namespace orvane
