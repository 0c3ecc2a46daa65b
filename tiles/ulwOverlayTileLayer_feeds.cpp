// What feeds overlays: the weather overlay manager, the satellite imagery URL maker and the
// user tile cache.
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"
#include "tiles/ulwTileHosts.h"

namespace orvane {

namespace {

// Three servers a, b, c by tile parity: "a" when X and Y are odd, "b" when X is odd and Y even,
// "c" when X is even.
const char* serverOf3(int32_t X, int32_t Y) {
  // Even columns go to "c" whatever Y is, so it gets half of the tiles and "a" and "b" a quarter
  // each: (4, 7) gives "c", (5, 7) gives "a", (5, 2) gives "b".
  if ((X & 1) == 0) return "c";
  return (Y & 1) != 0 ? "a" : "b";
}

// Four servers a to d by tile parity: a (odd, odd), b (odd, even), c (even, odd), d (even, even).
const char* serverOf4(int32_t X, int32_t Y) {
  // The choice depends on X and Y alone, so a tile keeps the same address at each request: (5, 2)
  // is on "b", (4, 7) on "c", (4, 2) on "d".
  if ((X & 1) != 0) return (Y & 1) != 0 ? "a" : "b";
  return (Y & 1) != 0 ? "c" : "d";
}

constexpr const char* kDefaultWeatherKey = "f3a8c1e6d2b904f7a5e3c8d1b6f02a94e";

}  // namespace

// ----- TLWOpenWeatherTilesLayer ----------------------------------------------------------------

std::string OWOverlayName(TOWTileServer Layer) {
  // These names are also the lookup keys by which Get, Add and Remove find an overlay in the map.
  // A value outside the enumeration falls through to the empty text.
  switch (Layer) {
    case owPrecipitation: return "Precipitation";
    case owSnow: return "snow";
    case owClouds: return "clouds";
    case owPressure: return "pressure";
    case owTemp: return "temp";
    case owWind: return "wind";
  }
  return {};
}

// Kept apart from the overlay name because the two can differ: owSnow is "snow" in the map but
// "snow_new" in the tile address.
std::string OWUrlLayer(TOWTileServer Layer) {
  switch (Layer) {
    case owPrecipitation: return "precipitation_new";
    case owSnow: return "snow_new";
    case owClouds: return "clouds";
    case owPressure: return "pressure";
    case owTemp: return "temp_new";
    case owWind: return "wind";
  }
  return {};
}

TLWOpenWeatherTilesLayer::TLWOpenWeatherTilesLayer(TLWOverlayMap* MapValue)
    : FKey(kDefaultWeatherKey), FObserver(std::make_unique<TOrvaneObserver>()) {
  // Set before setMap attaches the observer, so the handler is in place from the first
  // notification on.
  FObserver->OnMapFree = [this](TObject* Sender) { doOnMapFree(Sender); };
  setMap(MapValue);
}

// The overlays go first, since their URL builders call back into this object; the observer is
// freed last, once the map no longer holds its pointer.
TLWOpenWeatherTilesLayer::~TLWOpenWeatherTilesLayer() {
  if (FMap != nullptr) RemoveAll();
  detach();
  FObserver.reset();
}

// Once the observer reports the map as freed, FMap is dangling and must not be called. FMap itself
// is left as it is: setMap overwrites it right after.
void TLWOpenWeatherTilesLayer::detach() {
  if (FMap != nullptr && !FObserver->MapFree()) FMap->Detach(FObserver.get());
}

void TLWOpenWeatherTilesLayer::setMap(TLWOverlayMap* Value) {
  detach();
  FMap = Value;
  if (FMap != nullptr) FMap->Attach(FObserver.get());
}

// The map still exists while it tells its observers: leave it now (the map would otherwise keep
// the observer this layer frees) and forget it.
void TLWOpenWeatherTilesLayer::doOnMapFree(TObject*) {
  if (FMap != nullptr) FMap->Detach(FObserver.get());
  FMap = nullptr;
}

// Runs on download threads. The key is read at each call, so a new key reaches existing overlays
// with their next address. For owSnow, X 5, Y 2, z 3 the server is "b" and the path is
// /map/snow_new/3/5/2.png, zoom first.
std::string TLWOpenWeatherTilesLayer::TileUrl(TOWTileServer Layer, int32_t X, int32_t Y, int32_t z) const {
  return std::string("https://") + serverOf4(X, Y) + "." + _TILE_HOST_OPENWEATHER.get() + "/map/" + OWUrlLayer(Layer) +
         "/" + std::to_string(z) + "/" + std::to_string(X) + "/" + std::to_string(Y) + ".png?appid=" + FKey.get();
}

void TLWOpenWeatherTilesLayer::getPrecipitation(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = TileUrl(owPrecipitation, X, Y, z);
}
void TLWOpenWeatherTilesLayer::getSnow(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = TileUrl(owSnow, X, Y, z);
}
void TLWOpenWeatherTilesLayer::getClouds(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = TileUrl(owClouds, X, Y, z);
}
void TLWOpenWeatherTilesLayer::getPressure(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = TileUrl(owPressure, X, Y, z);
}
void TLWOpenWeatherTilesLayer::getTemp(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = TileUrl(owTemp, X, Y, z);
}
void TLWOpenWeatherTilesLayer::getWind(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = TileUrl(owWind, X, Y, z);
}

// The match is by name only: an overlay that other code added under the same name counts as this
// kind, so Add returns it and Remove deletes it.
TLWOverlayTileLayer* TLWOpenWeatherTilesLayer::Get(TOWTileServer Layer) const {
  if (FMap == nullptr) return nullptr;
  return FMap->getOverlayTilesByName(OWOverlayName(Layer));
}

TLWOverlayTileLayer* TLWOpenWeatherTilesLayer::Add(TOWTileServer Layer) {
  if (FMap == nullptr) return nullptr;
  if (TLWOverlayTileLayer* existing = Get(Layer)) return existing;
  // Each builder captures this, not a copy of the key or the address, so the manager must outlive
  // the overlays that use it.
  TOnMapServerTilePath builder;
  switch (Layer) {
    case owPrecipitation: builder = [this](std::string& u, int32_t X, int32_t Y, int32_t z) { getPrecipitation(u, X, Y, z); }; break;
    case owSnow: builder = [this](std::string& u, int32_t X, int32_t Y, int32_t z) { getSnow(u, X, Y, z); }; break;
    case owClouds: builder = [this](std::string& u, int32_t X, int32_t Y, int32_t z) { getClouds(u, X, Y, z); }; break;
    case owPressure: builder = [this](std::string& u, int32_t X, int32_t Y, int32_t z) { getPressure(u, X, Y, z); }; break;
    case owTemp: builder = [this](std::string& u, int32_t X, int32_t Y, int32_t z) { getTemp(u, X, Y, z); }; break;
    case owWind: builder = [this](std::string& u, int32_t X, int32_t Y, int32_t z) { getWind(u, X, Y, z); }; break;
  }
  // The maximum zoom comes before the minimum in this call: the overlay covers zooms 2 to 18.
  TLWOverlayTileLayer* overlay = FMap->AddOverlayTiles(builder, OWOverlayName(Layer), 18, 2, tsOSM);
  if (overlay == nullptr) return nullptr;
  // Reached for a new overlay only, so calling Add again does not reset an opacity or cache folder
  // the host has changed since.
  overlay->setLocalCache("");
  overlay->setOpacity(0.5);
  return overlay;
}

void TLWOpenWeatherTilesLayer::Remove(TOWTileServer Layer) {
  if (FMap == nullptr) return;
  TLWOverlayTileLayer* overlay = Get(Layer);
  if (overlay == nullptr) return;
  // IndexOf searches by name like Get, so both settle on the first overlay of that name. Delete
  // frees it, and pointers obtained earlier from Add or Get become invalid.
  const int32_t at = overlay->IndexOf();
  if (at >= 0) FMap->OverlayTiles().Delete(at);
}

void TLWOpenWeatherTilesLayer::RemoveAll() {
  for (TOWTileServer layer : {owPrecipitation, owSnow, owClouds, owPressure, owTemp, owWind}) Remove(layer);
}

// ----- TLWVaneTiles ----------------------------------------------------------------------------

TLWVaneTiles::TLWVaneTiles(const std::string& key) : FApiKey(key) {}

// The fields are joined as they stand, without URL encoding, so their values must already be fit
// for a query. An empty field still leaves its parameter name, as in "&where=&order=".
std::string TLWVaneTiles::getTiles(int32_t X, int32_t Y, int32_t Z) const {
  return std::string("https://") + serverOf3(X, Y) + "." + _TILE_HOST_OPENWEATHER_SAT.get() + "/sql/" +
         std::to_string(Z) + "/" + std::to_string(X) + "/" + std::to_string(Y) + "?select=" + FSelect +
         "&from=" + FFrom + "&where=" + FWhere + "&order=" + FOrder + "&op=" + FOp + "&APPID=" + FApiKey;
}

// ----- TCustomTileCache ------------------------------------------------------------------------

TCustomTileCache::TCustomTileCache(TLWOverlayMap* AMap, TOrvaneServer* AServer)
    : FMap(AMap), FServer(AServer), FObserver(std::make_unique<TOrvaneObserver>()),
      FHooks(std::make_shared<THookState>()) {
  // Must precede the installation of the hooks, which do nothing while Owner is null.
  FHooks->Owner = this;
  FObserver->OnMapTileServerChanged = [this](TObject* Sender) { doChangeTileServer(Sender); };
  if (FMap != nullptr) {
    if (FServer == nullptr) FServer = FMap->BaseTileServer();
    doChangeTileServer(FServer);
    FMap->Attach(FObserver.get());
  } else {
    // Without a map no provider switch is announced here; the hooks are then installed again only
    // through setServer or a direct call of doChangeTileServer. A null server installs nothing.
    doChangeTileServer(FServer);
  }
}

TCustomTileCache::~TCustomTileCache() {
  DisconnectHooks();
  if (FMap != nullptr && !FObserver->MapFree()) FMap->Detach(FObserver.get());
  FObserver.reset();
}

void TCustomTileCache::DisconnectHooks() {
  // The exclusive lock is granted only when no hook holds its shared lock. A hook must therefore
  // not call this itself: it would wait for its own lock. A second call, as from a descendant's
  // destructor and then this class's, changes nothing.
  std::unique_lock<std::shared_mutex> lock(FHooks->Lock);
  FHooks->Owner = nullptr;
}

void TCustomTileCache::setServer(TOrvaneServer* Value) {
  // Stored first, because doChangeTileServer ignores a sender other than FServer.
  FServer = Value;
  doChangeTileServer(Value);
}

void TCustomTileCache::doChangeTileServer(TObject* Sender) {
  // A null sender or one of another type gives null here, and notifications about other servers
  // are dropped by the comparison.
  auto* server = dynamic_cast<TOrvaneServer*>(Sender);
  if (server == nullptr || server != FServer) return;
  TTileServerInfo& info = *server->TileServerInfo();
  // The hooks hold this shared state rather than the cache, so the lock they take still exists if
  // the server calls them after the cache is gone.
  const std::shared_ptr<THookState> hooks = FHooks;
  info.setOnSaveLocalStream([hooks](TObject* sender, int32_t X, int32_t Y, int32_t z, TMemoryStream& stream,
                                    bool& AHandled) {
    // Shared, so several download threads can load at once, and held during the whole call, so the
    // owner cannot finish its destruction under a running hook.
    std::shared_lock<std::shared_mutex> lock(hooks->Lock);
    if (hooks->Owner != nullptr) hooks->Owner->doSaveLocalStream(sender, X, Y, z, stream, AHandled);
  });
  info.setOnLoadLocalStream([hooks](TObject* sender, int32_t X, int32_t Y, int32_t z, TMemoryStream& stream,
                                    bool& AHandled) {
    std::shared_lock<std::shared_mutex> lock(hooks->Lock);
    if (hooks->Owner != nullptr) hooks->Owner->doLoadLocalStream(sender, X, Y, z, stream, AHandled);
  });
}

void TCustomTileCache::doSaveLocalStream(TObject*, int32_t, int32_t, int32_t, TMemoryStream&, bool&) {}

void TCustomTileCache::doLoadLocalStream(TObject*, int32_t, int32_t, int32_t, TMemoryStream&, bool&) {}

}  // namespace orvane
