// The PTV raster tiles of a map.
#include "services/ulwPTV.h"

#include <mutex>
#include <string>

#include "control/ulwOrvaneControl.h"
#include "platform/lwDateUtils.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"

namespace orvane {

// Builds the addresses of PTV raster tiles and plugs them into a map as its base tiles and as one
// overlay. Setters turn a choice of layers, style or vehicle into ready-made query fragments kept
// in a shared, locked TState. The base server and the overlay are given builders that hold this
// state, and each tile request assembles its address from a snapshot of it. Choosing a base map
// installs the builder on the map's base server; choosing none selects the former provider again.
constinit TLWGlobalString _PTV_TILES_URL{"https://api.myptv.com"};

namespace {

constexpr const char* kImagePath = "/rastermaps/v1/image-tiles/";
constexpr const char* kSatellitePath = "/rastermaps/v1/satellite-tiles/";

// Gives the path in z/x/y order although the arguments come as X, Y, z: X 3, Y 5, z 4 gives
// "4/3/5".
std::string zxy(int32_t X, int32_t Y, int32_t z) {
  return std::to_string(z) + "/" + std::to_string(X) + "/" + std::to_string(Y);
}

}  // namespace

// What the builders read on the download threads: the texts of the addresses and the map's base
// server (which holds the key and the tile size the map gives its servers).
struct TLWPTV::TState {
  // Guards the texts and the Server pointer; mutable so that the const builders can take it.
  mutable std::mutex Lock;
  // Style and Vehicule hold whole fragments with their leading "&", or nothing, so they are
  // appended as they are; Layers and Overlays hold only comma-separated names.
  std::string Layers, Overlays, Style, Vehicule{"&vehicleType=TRUCK"};
  TOrvaneServer* Server = nullptr;

  struct TSnapshot {
    std::string Layers, Overlays, Style, Vehicule, Key, Size;
  };
  // Copies everything under one lock, so that an address never mixes half-written texts. Key and
  // size are read from the server at each call, so a later key change reaches the next address;
  // without a server the key is empty and the size 256.
  TSnapshot snapshot() const {
    std::lock_guard<std::mutex> g(Lock);
    TSnapshot s{Layers, Overlays, Style, Vehicule, {}, "256"};
    if (Server != nullptr) {
      s.Key = Server->PTVKey();
      s.Size = std::to_string(Server->IntTileSize());
    }
    return s;
  }
  std::string base(int32_t X, int32_t Y, int32_t z) const {
    const TSnapshot s = snapshot();
    return _PTV_TILES_URL.get() + kImagePath + zxy(X, Y, z) + "?apiKey=" + s.Key + "&layers=" + s.Layers +
           "&size=" + s.Size + s.Style + s.Vehicule;
  }
  // Same image path as the base tiles, but with the overlay's own layer list and a fixed classic
  // style, so the chosen base style does not affect it.
  std::string overlay(int32_t X, int32_t Y, int32_t z) const {
    const TSnapshot s = snapshot();
    return _PTV_TILES_URL.get() + kImagePath + zxy(X, Y, z) + "?apiKey=" + s.Key + "&layers=" + s.Overlays +
           "&size=" + s.Size + "&style=classic" + s.Vehicule;
  }
  // Uses only the key: layers, size, style and vehicle are not part of a satellite address.
  std::string satellite(int32_t X, int32_t Y, int32_t z) const {
    const TSnapshot s = snapshot();
    return _PTV_TILES_URL.get() + kSatellitePath + zxy(X, Y, z) + "?apiKey=" + s.Key;
  }
};

std::string PTVBaseMapLayerName(TPTVBaseMapLayer Value) {
  switch (Value) {
    case TPTVBaseMapLayer::none: return "";
    case TPTVBaseMapLayer::amber: return "amber";
    case TPTVBaseMapLayer::blackmarble: return "blackmarble";
    case TPTVBaseMapLayer::classic: return "classic";
    case TPTVBaseMapLayer::gravelpit: return "gravelpit";
    case TPTVBaseMapLayer::sandbox: return "sandbox";
    case TPTVBaseMapLayer::silica: return "silica";
    case TPTVBaseMapLayer::silkysand: return "silkysand";
    case TPTVBaseMapLayer::satellite: return "satellite";
  }
  // Reached only by a value outside the enumeration, which is then named like none.
  return "";
}

// Joins the chosen layers in a fixed order. With background, labels and restrictions chosen, it
// gives "background,labels,restrictions,toll", or "labels,restrictions,toll" when WithBackground
// is false.
std::string PTVLayerList(TPTVForegroundLayers Value, bool WithBackground) {
  std::string list;
  const auto add = [&](TPTVForegroundLayer Layer, const char* Name) {
    if (Value.contains(Layer)) list.append(Name).append(",");
  };
  if (WithBackground) add(TPTVForegroundLayer::background, "background");
  add(TPTVForegroundLayer::transport, "transport");
  add(TPTVForegroundLayer::labels, "labels");
  add(TPTVForegroundLayer::trafficIncidents, "trafficIncidents");
  add(TPTVForegroundLayer::trafficPatterns, "trafficPatterns");
  // One choice stands for two layer names: toll always comes with restrictions.
  if (Value.contains(TPTVForegroundLayer::restrictions)) {
    list += "restrictions,";
    list += "toll,";
  }
  // Each name was added with a trailing comma; the test matters because pop_back on an empty
  // string is undefined.
  if (!list.empty()) list.pop_back();
  return list;
}

TLWPTV::TLWPTV(TOrvaneControl* Map) : FMap(Map), FState(std::make_shared<TState>()) {
  uint16_t year = 0, month = 0, day = 0;
  DecodeDate(Now(), year, month, day);
  FPTV_COPYRIGHT = "\xC2\xA9 " + std::to_string(year) + " PTV Group, HERE";
  if (FMap != nullptr) {
    FState->Server = FMap->BaseTileServer();
    FMapTileServer = FMap->getTileServer();
  }
}

// The builders installed on the map's servers hold the state; nothing of the map is touched here
// (the map may be going).
TLWPTV::~TLWPTV() = default;

std::string TLWPTV::APiKey() const { return FMap != nullptr ? FMap->getPTVKey() : std::string(); }

void TLWPTV::setAPiKey(const std::string& Value) {
  if (FMap != nullptr) FMap->setPTVKey(Value);
}

// Returns a copy made under the lock, as the other text getters do.
std::string TLWPTV::Layers() const {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->Layers;
}
std::string TLWPTV::Overlays() const {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->Overlays;
}
std::string TLWPTV::Style() const {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->Style;
}
std::string TLWPTV::Vehicule() const {
  std::lock_guard<std::mutex> g(FState->Lock);
  return FState->Vehicule;
}

void TLWPTV::get_PTV_TileMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FState->base(X, Y, z);
}
void TLWPTV::get_PTV_OverlayTileMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FState->overlay(X, Y, z);
}
void TLWPTV::get_PTV_SatelliteTileMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  TileFilename = FState->satellite(X, Y, z);
}

void TLWPTV::setBaseMapLayer(TPTVBaseMapLayer Value) {
  FBaseMapLayer = Value;
  if (FMap == nullptr) return;
  TOrvaneServer* server = FMap->BaseTileServer();
  {
    std::lock_guard<std::mutex> g(FState->Lock);
    // Stored even when null: the builders then fall back to an empty key and size 256.
    FState->Server = server;
  }
  if (server == nullptr) return;
  TTileServerInfo& info = *server->TileServerInfo();
  // The provider of the map is the one under the PTV builder: the server keeps it.
  FMapTileServer = server->TileServer();
  const std::string name = PTVBaseMapLayerName(Value);
  std::string style;
  if (Value == TPTVBaseMapLayer::none) {
    // Selecting the provider again gives the server back its own builder, name and attribution.
    server->SetTileServer(FMapTileServer);
    FMap->setTileServer(FMapTileServer);
  } else {
    // The builders capture this shared pointer rather than the object, so they stay valid after
    // the TLWPTV is destroyed.
    const std::shared_ptr<TState> state = FState;
    info.beginupdate();
    if (Value == TPTVBaseMapLayer::satellite) {
      info.setGetTileFilename([state](std::string& url, int32_t X, int32_t Y, int32_t z) { url = state->satellite(X, Y, z); });
      info.setStyle("");
    } else {
      info.setGetTileFilename([state](std::string& url, int32_t X, int32_t Y, int32_t z) { url = state->base(X, Y, z); });
      info.setStyle(name);
      // Only image tiles get a style fragment; for satellite and none it stays empty and clears
      // the former one below.
      style = "&style=" + name;
    }
    info.setName("ptv_" + name);
    info.endupdate();
    // The tiles of the former source are not shown as PTV tiles.
    FMap->ClearMemoryCache();
    FMap->setCopyrightTile(FPTV_COPYRIGHT);
  }
  {
    std::lock_guard<std::mutex> g(FState->Lock);
    FState->Style = style;
  }
  FMap->Invalidate();
}

void TLWPTV::setForegroundLayers(TPTVForegroundLayers Value) {
  FForegroundLayers = Value;
  // The list is stored before the map is tested, so the choice is kept in the state even without a
  // map.
  const std::string list = PTVLayerList(Value, true);
  {
    std::lock_guard<std::mutex> g(FState->Lock);
    FState->Layers = list;
  }
  if (FMap == nullptr) return;
  if (TTileServerInfo* info = FMap->getTileServerInfo()) info->setStyle(list);
  FMap->Invalidate();
}

// Looked up by name at each call instead of keeping a pointer, which could outlive a layer removed
// from the map.
TLWOverlayTileLayer* TLWPTV::OverlayTileLayer() const {
  return FMap != nullptr ? FMap->OverlayTiles().FindByName(OverlayName) : nullptr;
}

void TLWPTV::setOverlayLayers(TPTVForegroundLayers Value) {
  if (FMap == nullptr) {
    FOverlayLayers = Value;
    return;
  }
  // The former overlay goes first, so a new choice replaces it, and an empty set simply leaves
  // none.
  if (TLWOverlayTileLayer* previous = OverlayTileLayer()) FMap->RemoveOverlayTiles(previous);
  FOverlayLayers = Value;
  {
    std::lock_guard<std::mutex> g(FState->Lock);
    FState->Overlays = PTVLayerList(Value, false);
    // Fills in the server when none was known yet, since the overlay addresses take their key and
    // size from it.
    if (FState->Server == nullptr) FState->Server = FMap->BaseTileServer();
  }
  if (!Value.empty()) {
    const std::shared_ptr<TState> state = FState;
    FMap->AddOverlayTiles([state](std::string& url, int32_t X, int32_t Y, int32_t z) { url = state->overlay(X, Y, z); },
                          OverlayName, 18, 2, tsCustom);
  }
  FMap->ForceRefreshDisplayedTiles();
}

void TLWPTV::setVehicleType(TPTVvehicleType Value) {
  FVehicleType = Value;
  {
    std::lock_guard<std::mutex> g(FState->Lock);
    // Any value but car is sent as TRUCK, which is also the initial setting.
    FState->Vehicule = Value == TPTVvehicleType::car ? "&vehicleType=CAR" : "&vehicleType=TRUCK";
  }
  if (FMap != nullptr) FMap->Invalidate();
}

}  // namespace orvane
