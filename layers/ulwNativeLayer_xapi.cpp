// The XAPI layer of a map.
#include "layers/ulwNativeLayer_xapi.h"

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"

namespace orvane {

// Puts a thin shell around one place layer: the constructor gives it defaults and hooks its search
// event, and later calls go straight through to it. State lives in that layer, apart from the
// start-search handler and a copy of the junction flag kept here. A search value is turned into a
// filter on its way in, so the layer itself only receives filters.
std::string XapiSearchFilter(const std::string& Value) {
  // Brackets are tested before "=", because a full filter such as node[shop=bakery] also holds "="
  // and would otherwise be wrapped a second time.
  if (Value.find('[') != std::string::npos) return Value;
  if (Value.find('=') == std::string::npos) return "*[amenity=" + Value + "]";
  return "*[" + Value + "]";
}

TLWXapiLayer::TLWXapiLayer(TOrvaneControl* Map) : FXapiLayer(std::make_unique<TLWNativePlaceLayer>(Map, "XAPI")) {
  if (TLWShapes* group = FXapiLayer->Shapes()) {
    group->setZIndex(0);
    group->FShowHint = false;
  }
  FXapiLayer->setMaxPlaces(4000);
  FXapiLayer->setDecimalPrecision(4);
  FXapiLayer->setPlaceResultInItem(false);
  FXapiLayer->setSynchro(true);
  // The handler is looked up when a search starts, so one assigned after construction is still
  // called.
  FXapiLayer->OnStartSearch = [this](TObject*) {
    if (OnStartSearch) OnStartSearch(this);
  };
}

TLWXapiLayer::~TLWXapiLayer() {
  // The hook captures this object, so it is removed before the place layer is destroyed and cannot
  // call back into an object already going away.
  FXapiLayer->OnStartSearch = nullptr;
  FXapiLayer.reset();
}

bool TLWXapiLayer::Bound(double NELat, double NELng, double SWLat, double SWLng) {
  return FXapiLayer->Bound(NELat, NELng, SWLat, SWLng);
}
bool TLWXapiLayer::LoadFromFile(const std::string& Filename) { return FXapiLayer->LoadFromFile(Filename); }
void TLWXapiLayer::OpenWindow(double Lat, double Lng, const std::string& Content, int32_t Width) {
  FXapiLayer->OpenWindow(Lat, Lng, Content, Width);
}
void TLWXapiLayer::CloseWindow() { FXapiLayer->CloseWindow(); }

const std::string& TLWXapiLayer::Search() const { return FXapiLayer->Search(); }
void TLWXapiLayer::setSearch(const std::string& Value) { FXapiLayer->setSearch(XapiSearchFilter(Value)); }
bool TLWXapiLayer::Visible() const { return FXapiLayer->Visible(); }
void TLWXapiLayer::setVisible(bool Value) { FXapiLayer->setVisible(Value); }
int32_t TLWXapiLayer::MaxItem() const { return FXapiLayer->MaxPlaces(); }
void TLWXapiLayer::setMaxItem(int32_t Value) { FXapiLayer->setMaxPlaces(Value); }
int32_t TLWXapiLayer::DecimalPrecision() const { return FXapiLayer->DecimalPrecision(); }
void TLWXapiLayer::setDecimalPrecision(int32_t Value) { FXapiLayer->setDecimalPrecision(Value); }
void TLWXapiLayer::setJunction(bool Value) {
  // Junction() answers from this copy without asking the place layer, so both must be set
  // together.
  FJunction = Value;
  FXapiLayer->setJunction(Value);
}
const TOnShape& TLWXapiLayer::OnClick() const { return FXapiLayer->OnPLaceClick; }
void TLWXapiLayer::setOnClick(TOnShape Value) { FXapiLayer->OnPLaceClick = std::move(Value); }
const TNotifyEvent& TLWXapiLayer::OnChange() const { return FXapiLayer->OnPlaces; }
void TLWXapiLayer::setOnChange(TNotifyEvent Value) { FXapiLayer->OnPlaces = std::move(Value); }
TLWShapes* TLWXapiLayer::Shapes() const { return FXapiLayer->Shapes(); }

}  // namespace orvane
