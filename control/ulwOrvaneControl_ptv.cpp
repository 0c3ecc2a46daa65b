// The control's PTV tiles, XAPI layer, Google settings and air quality, made on first use.
#include "control/ulwOrvaneControl.h"
#include "layers/ulwNativeLayer_xapi.h"
#include "services/ulwAirQuality.h"
#include "services/ulwGoogle.h"
#include "services/ulwPTV.h"

namespace orvane {

namespace {

// The helper of type T in Owner (made when missing and the map is not being freed), remembered
// in Ref.
template <class T>
T* madeOnFirstUse(TOrvaneControl* Map, std::unique_ptr<TObject>& Owner, T*& Ref, bool Destroying) {
  if (Destroying) return nullptr;
  if (Owner == nullptr) {
    auto made = std::make_unique<T>(Map);
    Ref = made.get();
    Owner = std::move(made);
  }
  return Ref;
}

}  // namespace

TLWPTV* TOrvaneControl::PTV() { return madeOnFirstUse(this, FPTV, FPTVRef, Destroying()); }
TLWXapiLayer* TOrvaneControl::XapiLayer() { return madeOnFirstUse(this, FXapiLayer, FXapiLayerRef, Destroying()); }
TLWGoogle* TOrvaneControl::Google() { return madeOnFirstUse(this, FGoogle, FGoogleRef, Destroying()); }
TLWAirQuality* TOrvaneControl::AirQuality() { return madeOnFirstUse(this, FAirQuality, FAirQualityRef, Destroying()); }

}  // namespace orvane
