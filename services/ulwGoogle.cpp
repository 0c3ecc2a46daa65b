// The Google settings of a map.
#include "services/ulwGoogle.h"

#include "control/ulwOrvaneControl.h"
#include "services/ulwStreetView.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"

namespace orvane {

// Spreads one Google key over a map's street-view fetcher, its overlay servers and its base tile
// server, and passes language, region and styles to the base server. The constructor starts from
// the key the base server already has, so later changes must go through setKey to keep all holders
// equal. Language and region are not stored here but read back from the base server. Without a
// map, setters keep only their own copy and getters give "".
TLWGoogle::TLWGoogle(TOrvaneControl* Map)
    : FMap(Map), FGoogleStreetViewBitmap(std::make_unique<TlwGoogleStreetViewBitmap>()) {
  if (FMap != nullptr)
    if (TOrvaneServer* base = FMap->BaseTileServer()) FKey = base->GoogleKey();
  FGoogleStreetViewBitmap->setApiKey(FKey);
}

TLWGoogle::~TLWGoogle() = default;

void TLWGoogle::setKey(const std::string& Value) {
  FKey = Value;
  FGoogleStreetViewBitmap->setApiKey(Value);
  if (FMap == nullptr) return;
  TLWOverlayTileLayerList& overlays = FMap->OverlayTiles();
  for (int32_t i = 0; i < overlays.Count(); ++i)
    if (TOrvaneServer* s = overlays.Items(i)->MapServer()) s->setGoogleKey(Value);
  if (TOrvaneServer* base = FMap->BaseTileServer()) base->setGoogleKey(Value);
}

std::string TLWGoogle::Lang() const {
  TOrvaneServer* base = FMap != nullptr ? FMap->BaseTileServer() : nullptr;
  return base != nullptr ? base->GoogleLang() : std::string();
}

void TLWGoogle::setLang(const std::string& Value) {
  if (TOrvaneServer* base = FMap != nullptr ? FMap->BaseTileServer() : nullptr) base->setGoogleLang(Value);
}

std::string TLWGoogle::Region() const {
  TOrvaneServer* base = FMap != nullptr ? FMap->BaseTileServer() : nullptr;
  return base != nullptr ? base->GoogleRegion() : std::string();
}

void TLWGoogle::setRegion(const std::string& Value) {
  if (TOrvaneServer* base = FMap != nullptr ? FMap->BaseTileServer() : nullptr) base->setGoogleRegion(Value);
}

void TLWGoogle::setStyles(const std::string& Value) {
  FStyles = Value;
  // FStyles is already set, so Styles() reports the value even when the provider is not Google and
  // nothing is sent.
  if (FMap == nullptr || FMap->getTileServer() != tsGoogle) return;
  if (TOrvaneServer* base = FMap->BaseTileServer()) base->setGoogleStyles(Value);
}

}  // namespace orvane
