// The control's Overpass client and boundary finder, made on first use.
#include "control/ulwOrvaneControl.h"
#include "services/ulwBoundary.h"
#include "services/ulwOverPass.h"

namespace orvane {

TLWOverPass* TOrvaneControl::OverPassApi() {
  if (FOverPassApi == nullptr && !Destroying()) {
    auto client = std::make_unique<TLWOverPass>(this);
    FOverPassApiRef = client.get();
    FOverPassApi = std::move(client);
  }
  return Destroying() ? nullptr : FOverPassApiRef;
}

TLWBoundary* TOrvaneControl::Boundary() {
  if (FBoundary == nullptr && !Destroying()) {
    auto boundary = std::make_unique<TLWBoundary>(this);
    FBoundaryRef = boundary.get();
    FBoundary = std::move(boundary);
  }
  return Destroying() ? nullptr : FBoundaryRef;
}

}  // namespace orvane
