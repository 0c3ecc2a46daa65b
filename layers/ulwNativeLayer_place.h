// The place layer: OpenStreetMap places that match a tag filter inside the view, found by a
// place searcher (services/ulwPlaces.h) and shown as shapes of the layer's group: a marker per
// tagged place, a line or polygon per way (a line when its tags say "highway" or "waterway" and
// not area=yes), and a marker at each polygon carrying the property "polyid".
//
// Searches. While the layer is visible and Search is set, each settled view (the base's
// throttled end of move) starts a search of the view's box. When a search is still running, it is
// abandoned and the newest view is searched as soon as it ends, so the layer always ends up
// showing the last view: results of a view that was left are never drawn. LoadFromFile shows a
// local OpenStreetMap XML file instead, read when the layer is next shown.
//
// Shapes. Each answer replaces the group's markers, points of interest, lines and polygons.
// doCreateShape makes the shape of one tagged place (a flat marker with the layer's images and
// anchors, its hint the place's name): a descendant overrides it to make other shapes (nil:
// none). At most MaxPlaces places are shown outside way mode.
//
// Failures. A search that fails (no answer, an answer that cannot be read, no place) empties
// the group and raises OnPlaces all the same, with LastError saying why. An exception while the
// shapes are built (from doCreateShape or a handler) stops the walk, removes the half-built
// shapes, and raises OnPlacesError with its message instead of OnPlaces.
//
// Lifetime: the layer may be freed while its searcher runs (the search is abandoned and its
// completion dropped), and the map before the layer.
//
// Threads: main thread; the searcher's worker hands its results to the main thread (Synchro).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "layers/ulwNativeLayer.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWPlaces;
class TLWPlaceResult;
class TLWShape;

// A place shape was clicked (Sender: the layer).
using TOnShape = std::function<void(TObject* Sender, TLWShape* Shape)>;
// Building the shapes of an answer failed (Sender: the layer).
using TOnPlacesError = std::function<void(TObject* Sender, const std::string& Error)>;

class TLWNativePlaceLayer : public TLWNativeLayer {
public:
  // Defaults: MaxPlaces 30, DecimalPrecision 5, anchors -7777 (the shape's own), Radius 0,
  // Synchro on, PlaceResultInItem on; the group saved with the map, z-index -1, clickable, not
  // focusable.
  TLWNativePlaceLayer(TOrvaneControl* Map, const std::string& Name);
  // Hides the layer, abandons and frees the searcher, then the base.
  ~TLWNativePlaceLayer() override;

  // Gives the searcher that box and searches it; false without a filter.
  bool Bound(double NELat, double NELng, double SWLat, double SWLng);
  // False while the searcher searches or when the file does not exist; otherwise the file is
  // shown when the layer is next shown.
  bool LoadFromFile(const std::string& filename);
  // The shape of one tagged place (Result: a copy the caller keeps or frees); nil: none.
  virtual TLWShape* doCreateShape(TLWPlaceResult* Result);

  void setVisible(bool Value) override;
  void doOnMapEndMove(TObject* Sender) override;
  void doOnMapChangeBounds(TObject* Sender) override;
  void doOnMapHiResChange(TObject* Sender) override;

  // ---- Properties
  TLWPlaces* Places() const noexcept { return FPlaces.get(); }
  int32_t DecimalPrecision() const noexcept { return FDecimalPrecision; }
  void setDecimalPrecision(int32_t Value);
  const std::string& Search() const noexcept { return FSearch; }
  // Stores the filter, forgets the local file and searches the view.
  void setSearch(const std::string& Value);
  const std::string& MarkerFilename() const noexcept { return FMarkerFilename; }
  void setMarkerFilename(const std::string& Value) { FMarkerFilename = Value; }
  const std::string& MarkerHiResFilename() const noexcept { return FMarkerHiResFilename; }
  void setMarkerHiResFilename(const std::string& Value) { FMarkerHiResFilename = Value; }
  int32_t Radius() const;
  void setRadius(int32_t Value);
  int32_t MaxPlaces() const noexcept { return FMaxPlaces; }
  // At least 10.
  void setMaxPlaces(int32_t Value) { FMaxPlaces = Value < 10 ? 10 : Value; }
  std::string LocalCache() const;
  void setLocalCache(const std::string& Value);
  bool Synchro() const;
  void setSynchro(bool Value);
  int32_t XAnchor() const noexcept { return FXAnchor; }
  int32_t YAnchor() const noexcept { return FYAnchor; }
  int32_t HiResXAnchor() const noexcept { return FHiResXAnchor; }
  int32_t HiResYAnchor() const noexcept { return FHiResYAnchor; }
  void setXAnchor(int32_t Value) noexcept { FXAnchor = Value; }
  void setYAnchor(int32_t Value) noexcept { FYAnchor = Value; }
  void setHiResXAnchor(int32_t Value) noexcept { FHiResXAnchor = Value; }
  void setHiResYAnchor(int32_t Value) noexcept { FHiResYAnchor = Value; }
  bool Junction() const noexcept { return FJunction; }
  void setJunction(bool Value) noexcept { FJunction = Value; }
  bool PlaceResultInItem() const noexcept { return FPlaceResultInItem; }
  void setPlaceResultInItem(bool Value) noexcept { FPlaceResultInItem = Value; }
  const std::string& LocalFilename() const noexcept { return FLocalFilename; }
  // Why the last answer gave no shape ("" when it gave some): the searcher's reason, or the
  // error that stopped the building of the shapes.
  const std::string& LastError() const noexcept { return FLastError; }

  TNotifyEvent OnPlaces;
  TOnShape OnPLaceClick;
  TNotifyEvent OnStartSearch;
  TOnPlacesError OnPlacesError;

protected:
  // Gives the searcher the map's settings and starts the search of its box; false without a
  // filter (the searcher is then stopped).
  bool doSearch();
  // The searcher's results event: turns the results into shapes.
  void doPlaces(TObject* Sender);

private:
  // The searcher's settings from the map (cache folder when it has none, cache-only flag, centre,
  // junction).
  void prepareSearcher();
  void placeClick(TObject* Sender, TLWShape* Shape);
  // The marker's image, anchors and scale for the current screen.
  void applyMarkerLook(TLWShape* Marker, bool HiResScreen);
  bool hiResScreen() const;
  void buildShapes();
  // What a search asks for: filter, box, centre and radius.
  std::string searchKey() const;

  std::unique_ptr<TLWPlaces> FPlaces;
  bool FJunction = false;
  std::string FLocalFilename;
  bool FPlaceResultInItem = true;
  std::string FMarkerFilename, FMarkerHiResFilename;
  std::string FSearch;
  int32_t FMaxPlaces = 30;
  int32_t FXAnchor = -7777, FYAnchor = -7777, FHiResXAnchor = -7777, FHiResYAnchor = -7777;
  int32_t FDecimalPrecision = 5;
  std::string FLastError;
  // A view left while its search ran: the running search is abandoned and this one follows.
  bool FPendingSearch = false;
  std::string FRunningKey;  // searchKey() of the search started last
  bool FDestroying = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
