// The XAPI layer of a map: a ready-made place layer (layers/ulwNativeLayer_place.h) named "XAPI"
// that shows many OpenStreetMap places of the view by a simple tag filter.
//
// Search. A value without "[" is a tag filter: "restaurant" searches *[amenity=restaurant] (a
// value without "=" is an amenity), "shop=bakery" searches *[shop=bakery]; a value with "[" is
// the filter itself. The layer shows at most MaxItem (4000) places, with positions of 4
// decimals; its shapes keep no copy of their search result, and its events are raised on the
// main thread: OnStartSearch (with this object) when a search starts, OnChange (with the place
// layer) when its places are shown, OnClick when a place is clicked.
//
// Failures are those of the place layer: a failed search empties the group and raises OnChange
// all the same, with the reason in PlaceLayer()->LastError().
//
// Lifetime. The map makes its XAPI layer on first use and frees it. The place layer hears the map
// go and forgets it, so this object may be freed after its map.
// Threads: main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ulwMapUtil_observer.h"
#include "layers/ulwNativeLayer_place.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWShapes;

// The place layer's filter for a search value (see the top of this file).
std::string XapiSearchFilter(const std::string& Value);

class TLWXapiLayer : public TObject {
public:
  explicit TLWXapiLayer(TOrvaneControl* Map);
  ~TLWXapiLayer() override;
  TLWXapiLayer(const TLWXapiLayer&) = delete;
  TLWXapiLayer& operator=(const TLWXapiLayer&) = delete;

  // Forwarded to the place layer.
  bool Bound(double NELat, double NELng, double SWLat, double SWLng);
  bool LoadFromFile(const std::string& Filename);
  void OpenWindow(double Lat, double Lng, const std::string& Content, int32_t Width);
  void CloseWindow();

  // The place layer's filter.
  const std::string& Search() const;
  void setSearch(const std::string& Value);
  bool Visible() const;
  void setVisible(bool Value);
  int32_t MaxItem() const;
  void setMaxItem(int32_t Value);
  int32_t DecimalPrecision() const;
  void setDecimalPrecision(int32_t Value);
  bool Junction() const noexcept { return FJunction; }
  void setJunction(bool Value);
  // The place layer's place-click and places events.
  const TOnShape& OnClick() const;
  void setOnClick(TOnShape Value);
  const TNotifyEvent& OnChange() const;
  void setOnChange(TNotifyEvent Value);

  // The map's group "XAPI" (nil once the map is freed).
  TLWShapes* Shapes() const;
  TLWNativePlaceLayer* PlaceLayer() const noexcept { return FXapiLayer.get(); }

  // Raised with this object when the place layer starts a search.
  TNotifyEvent OnStartSearch;

private:
  std::unique_ptr<TLWNativePlaceLayer> FXapiLayer;
  bool FJunction = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
