// The control's TomTom services, made on first use.
#include "control/ulwOrvaneControl.h"
#include "services/ulwTomTom.h"

namespace orvane {

TLWTomTom* TOrvaneControl::TomTom() {
  if (FTomTom == nullptr && !Destroying()) {
    auto services = std::make_unique<TLWTomTom>(this);
    FTomTomRef = services.get();
    FTomTom = std::move(services);
  }
  return Destroying() ? nullptr : FTomTomRef;
}

}  // namespace orvane
