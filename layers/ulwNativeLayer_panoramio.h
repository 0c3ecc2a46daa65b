// The photo layer: the Panoramio photos of the view (services/ulwPanoramio.h) as markers of the
// layer's group, each showing the photo's small square picture and carrying its
// TLWPanoramioItem.
//
// Searches. While the layer's group is visible, each change of the map's bounds (and showing
// the layer) stores the tick count, gives the search object the view's box and searches it; the
// search object keeps the last view asked for while one runs, so the layer ends up showing the
// last view. Each answer replaces the group's markers, then OnPanoramio is raised. A change of
// the screen's resolution empties the group (the next search fills it again).
//
// Clicks. A click on a photo marker raises OnPanoramioClick with the map, the marker and the
// photo's owner id, owner name, id, date, title, URL and attribution HTML.
//
// The layer creates and owns its search object (Panoramio), freed with the layer. Its group is
// not saved with the map, has z-index -1 and is clickable.
//
// Failures. A search that fails empties the group and raises OnPanoramio all the same, the
// reason in Panoramio()->LastError().
//
// Lifetime: the layer may be freed while its search runs (the search is abandoned and its
// completion dropped), and the map before the layer. Threads: main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "layers/ulwNativeLayer.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWNativePanoramio;
class TLWShape;

using TOnPanoramioClick =
    std::function<void(TObject* Sender, TLWShape* const Item, const std::string& ownerId, const std::string& ownerName,
                       const std::string& PhotoId, const std::string& PhotoDate, const std::string& PhotoTitle,
                       const std::string& PhotoUrl, const std::string& copyright)>;

class TLWNativePanoramioLayer : public TLWNativeLayer {
public:
  TLWNativePanoramioLayer(TOrvaneControl* Map, const std::string& Name);
  // Hides the layer and frees the search object (a running search is abandoned), then the base.
  ~TLWNativePanoramioLayer() override;

  void setVisible(bool Value) override;
  void doOnMapChangeBounds(TObject* Sender) override;
  void doOnShapeClick(TObject* Sender) override;
  void doOnMapHiResChange(TObject* Sender) override;

  TLWNativePanoramio* Panoramio() const noexcept { return FPanoramio.get(); }
  // Markers turn with the map (false by default).
  bool Rotation() const noexcept { return FRotation; }
  void setRotation(bool Value) noexcept { FRotation = Value; }
  // Tick count of the last search started.
  uint32_t LastPanoramioSearch() const noexcept { return FLastPanoramioSearch; }

  TNotifyEvent OnPanoramio;
  TOnPanoramioClick OnPanoramioClick;

private:
  void startSearch();
  void doPanoramio(TObject* Sender);

  std::unique_ptr<TLWNativePanoramio> FPanoramio;
  uint32_t FLastPanoramioSearch = 0;
  bool FRotation = false;
  bool FDestroying = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
