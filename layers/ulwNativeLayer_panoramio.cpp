#include "layers/ulwNativeLayer_panoramio.h"

#include <memory>

#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwThreads_scope.h"
#include "services/ulwPanoramio.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"

namespace orvane {

TLWNativePanoramioLayer::TLWNativePanoramioLayer(TOrvaneControl* Map, const std::string& Name)
    : TLWNativeLayer(Map, Name), FPanoramio(std::make_unique<TLWNativePanoramio>()) {
  FPanoramio->OnPanoramio = [this](TObject* Sender) { doPanoramio(Sender); };
  if (TLWShapes* group = Shapes()) {
    group->FSerialize = false;
    group->setZIndex(-1);
    group->FClickable = true;
  }
}

TLWNativePanoramioLayer::~TLWNativePanoramioLayer() {
  FDestroying = true;
  FPanoramio->OnPanoramio = nullptr;
  if (Map() != nullptr && Visible()) TLWNativeLayer::setVisible(false);
  FPanoramio.reset();
}

void TLWNativePanoramioLayer::startSearch() {
  TOrvaneControl* map = Map();
  if (FDestroying || map == nullptr || Shapes() == nullptr || !Shapes()->getVisible()) return;
  FLastPanoramioSearch = GetTickCount();
  FPanoramio->setLatSW(map->SouthWestLatitude());
  FPanoramio->setLngSW(map->SouthWestLongitude());
  FPanoramio->setLatNE(map->NorthEastLatitude());
  FPanoramio->setLngNE(map->NorthEastLongitude());
  FPanoramio->Search();
}

void TLWNativePanoramioLayer::setVisible(bool Value) {
  if (Shapes() == nullptr || Shapes()->getVisible() == Value) return;
  TLWNativeLayer::setVisible(Value);
  if (Value) startSearch();
}

void TLWNativePanoramioLayer::doOnMapChangeBounds(TObject* /*Sender*/) { startSearch(); }

void TLWNativePanoramioLayer::doOnMapHiResChange(TObject* Sender) {
  Clear();
  TLWNativeLayer::doOnMapHiResChange(Sender);
}

void TLWNativePanoramioLayer::doOnShapeClick(TObject* Sender) {
  auto* shape = dynamic_cast<TLWShape*>(Sender);
  if (shape != nullptr && OnPanoramioClick) {
    if (auto* item = dynamic_cast<TLWPanoramioItem*>(shape->getItem()))
      OnPanoramioClick(Map(), shape, item->OwnerId, item->OwnerName, item->PhotoId, item->PhotoDate, item->PhotoTitle,
                       item->PhotoUrl, item->HtmlCopyright);
  }
  TLWNativeLayer::doOnShapeClick(Sender);
}

void TLWNativePanoramioLayer::doPanoramio(TObject* /*Sender*/) {
  TLWShapes* group = Shapes();
  if (FDestroying || group == nullptr || Map() == nullptr) return;
  {
    const auto updating = UpdateScope(*group, false);
    group->Clear();
    const int32_t n = FPanoramio->count();
    for (int32_t i = 0; i < n; ++i) {
      const double lat = FPanoramio->getLatitude(i), lng = FPanoramio->getLongitude(i);
      if (lat < -90 || lat > 90 || lng < -180 || lng > 180) continue;
      TLWShapeMarker* marker = group->AddMarker(lat, lng);
      if (marker == nullptr) continue;
      auto item = std::make_unique<TLWPanoramioItem>();
      item->OwnerId = FPanoramio->getOwnerId(i);
      item->OwnerName = FPanoramio->getOwnerName(i);
      item->PhotoDate = FPanoramio->getPhotoDate(i);
      item->PhotoId = FPanoramio->getPhotoId(i);
      item->PhotoTitle = FPanoramio->getPhotoTitle(i);
      item->PhotoUrl = FPanoramio->getPhotoUrl(i);
      item->HtmlCopyright = FPanoramio->HtmlCopyright(i);
      item->Latitude = lat;
      item->Longitude = lng;
      marker->setFilename(FPanoramio->PhotoSize(i, pimMini_square));
      marker->setHint(item->PhotoTitle);
      marker->setRotation(FRotation);
      marker->setOwnItem(true);
      marker->setItem(item.release());
    }
  }
  if (OnPanoramio) OnPanoramio(this);
}

}  // namespace orvane
