// A shape's address and altitude, asked of the map's geocoding front when none is known.
#include "shapes/ulwNativeShape.h"

#include <cstdint>
#include <string>

#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_line.h"

namespace orvane {

namespace {

// Fills in a shape's altitude and address on demand and looks up its place through the geocoding
// front held by the owning manager. The getters ask once and store the answer, while Location
// sends a request, doLocation takes its answer and forgetLocation withdraws it. A shape without a
// manager or front keeps what it has.
TLWGeoLocaliseFront* frontOf(const TLWShape& Shape) {
  const TLWShapesGroup* manager = Shape.getOwnerShapes();
  return manager != nullptr ? manager->FGeoLocalise : nullptr;
}

bool onlyLocalOf(const TLWShape& Shape) {
  const TLWShapesGroup* manager = Shape.getOwnerShapes();
  return manager != nullptr && manager->OnlyLocal;
}

}  // namespace

double TLWShape::getAltitude() {
  if (altitude() == kShapeNoAltitude)
    if (TLWGeoLocaliseFront* front = frontOf(*this)) setAltitude(front->Altitude(FLat, FLng));
  return altitude();
}

// An empty text stands for unknown, so an empty answer is asked for again on the next call.
std::string TLWShape::getAddress() {
  if (addressText().empty())
    if (TLWGeoLocaliseFront* front = frontOf(*this))
      setAddressText(front->OpenStreetMapReverse(FLat, FLng, onlyLocalOf(*this)));
  return addressText();
}

void TLWShape::setAddress(const std::string& s) {
  if (s == addressText()) return;
  if (TLWGeoLocaliseFront* front = frontOf(*this)) {
    double lat = 0, lng = 0;
    if (front->OpenStreetMapSearch(s, onlyLocalOf(*this), lat, lng)) SetPosition(lat, lng);
  }
  // Stored last, so the given text stands whatever the move did, and stored even when the search
  // found nothing.
  setAddressText(s);
}

std::string TLWShape::LocationKey() const {
  return Crc32Str(std::to_string(reinterpret_cast<uintptr_t>(this)));
}

void TLWShape::Location() {
  TLWGeoLocaliseFront* front = frontOf(*this);
  if (front == nullptr || (FCold.P != nullptr && FCold.P->LocationPending)) return;
  const TLWShapes* group = getGroup();
  if (!OnShapeLocation && (group == nullptr || !group->OnShapeLocation)) return;
  TLWShapeCold& c = cold();
  // Both flags are set before the request, so an answer given inside the call still finds and
  // clears LocationPending; LocationAsked outlives the answer for forgetLocation.
  c.LocationPending = true;
  c.LocationAsked = true;
  const std::string query = "lat=" + DoubleToStr(FLat) + "&lon=" + DoubleToStr(FLng);
  front->LocationReverse(this, LocationKey(), query, [this](TLWGeoResult* Result, bool Valid, const std::string& Name) {
    doLocation(Result, Valid, Name);
  });
}

void TLWShape::doLocation(TLWGeoResult* Result, bool Valid, const std::string& DisplayName) {
  if (FCold.P != nullptr) FCold.P->LocationPending = false;
  if (OnShapeLocation) {
    OnShapeLocation(this, Result, Valid);
  } else if (TLWShapes* group = getGroup(); group != nullptr && group->OnShapeLocation) {
    group->OnShapeLocation(this, Result, Valid);
  }
  // This comes after the handler, which therefore still sees the old address.
  if (Valid) setAddressText(DisplayName);
}

void TLWShape::forgetLocation() {
  if (FCold.P == nullptr || !FCold.P->LocationAsked) return;
  FCold.P->LocationPending = false;
  FCold.P->LocationAsked = false;
  if (TLWGeoLocaliseFront* front = frontOf(*this)) front->ForgetLocation(LocationKey());
}

}  // namespace orvane
