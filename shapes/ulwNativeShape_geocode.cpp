// A shape's address and altitude, asked of the map's geocoding front when none is known.
#include "shapes/ulwNativeShape.h"

#include <string>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_line.h"

namespace orvane {

namespace {

TLWGeoLocaliseFront* FrontOf(const TLWShape& Shape) {
  const TLWShapesGroup* manager = Shape.getOwnerShapes();
  return manager != nullptr ? manager->FGeoLocalise : nullptr;
}

bool OnlyLocalOf(const TLWShape& Shape) {
  const TOrvaneControl* map = Shape.getOwnerMap();
  return map != nullptr && map->OnlyLocal();
}

}  // namespace

double TLWShape::getAltitude() {
  if (altitude() == kShapeNoAltitude)
    if (TLWGeoLocaliseFront* front = FrontOf(*this)) setAltitude(front->Altitude(FLat, FLng));
  return altitude();
}

std::string TLWShape::getAddress() {
  if (addressText().empty())
    if (TLWGeoLocaliseFront* front = FrontOf(*this))
      setAddressText(front->OpenStreetMapReverse(FLat, FLng, OnlyLocalOf(*this)));
  return addressText();
}

void TLWShape::setAddress(const std::string& s) {
  if (s == addressText()) return;
  if (TLWGeoLocaliseFront* front = FrontOf(*this)) {
    double lat = 0, lng = 0;
    if (front->OpenStreetMapSearch(s, OnlyLocalOf(*this), lat, lng)) SetPosition(lat, lng);
  }
  setAddressText(s);
}

}  // namespace orvane
