// Overlay tile layers and the user tile cache.
//
// A map shows one base tile source and any number of overlay tile sources drawn over it. Each
// overlay is a TLWOverlayTileLayer: a thin handle around a tile server of its own, held in the
// map's overlay list (TLWOverlayTileLayerList), which the map keeps sorted by z-index and paints
// in list order after each cell's base tile. TLWOpenWeatherTilesLayer manages six weather
// overlays of a map; TLWVaneTiles builds satellite imagery tile addresses; TCustomTileCache is
// the base of a host-defined tile store plugged into a tile server's local-store hooks.
//
// The objects reach their map through TLWOverlayMap, the services of the map control that they
// use (the overlay list, adding an overlay, repainting, observers, the base tile server).
//
// Threads: everything here runs on the main thread, except the URL builders (download threads)
// and a TCustomTileCache's load hook, which up to four download threads call at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwStreams.h"
#include "platform/lwSysUtils.h"
#include "tiles/ulwNativeTileServer_values.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWOverlayTileLayer;
class TOrvaneServer;  // tiles/ulwNativeTileServer.h

// The overlay list of a map. It owns its overlays; the map sorts it by z-index (ascending) and
// paints the overlays in list order.
class TLWOverlayTileLayerList {
public:
  TLWOverlayTileLayerList() = default;
  ~TLWOverlayTileLayerList();
  TLWOverlayTileLayerList(const TLWOverlayTileLayerList&) = delete;
  TLWOverlayTileLayerList& operator=(const TLWOverlayTileLayerList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Overlay at Index; nullptr outside 0 .. Count - 1.
  TLWOverlayTileLayer* Items(int32_t Index) const;
  // Appends Value (taken) and returns it.
  TLWOverlayTileLayer* Add(std::unique_ptr<TLWOverlayTileLayer> Value);
  // Position of Value (object identity); -1 when absent.
  int32_t IndexOfObject(const TLWOverlayTileLayer* Value) const;
  // First overlay whose Name equals Value ignoring case; nullptr when none.
  TLWOverlayTileLayer* FindByName(const std::string& Value) const;
  // Position of the first overlay whose Name equals Value ignoring case; -1 when none.
  int32_t IndexOfName(const std::string& Value) const;
  // The item at From moves to To (both valid positions).
  void Move(int32_t From, int32_t To);
  void Exchange(int32_t A, int32_t B);
  // Removes and frees the overlay at Index (nothing for an invalid index).
  void Delete(int32_t Index);
  void Clear();
  // Ascending z-index (equal z-indexes keep their relative order).
  void Sort();

private:
  std::vector<std::unique_ptr<TLWOverlayTileLayer>> FItems;
};

// The services of a map control that overlays, the weather manager and user tile caches use.
class TLWOverlayMap {
public:
  virtual ~TLWOverlayMap() = default;
  // The map's overlay list.
  virtual TLWOverlayTileLayerList& OverlayTiles() = 0;
  // The overlay whose name equals Value ignoring case; nullptr when absent.
  virtual TLWOverlayTileLayer* getOverlayTilesByName(const std::string& Value) {
    return OverlayTiles().FindByName(Value);
  }
  // The existing overlay of that name, else a new one with its own tile server fed by the URL
  // builder, added to the overlay list.
  virtual TLWOverlayTileLayer* AddOverlayTiles(const TOnMapServerTilePath& getOverlayTiles, const std::string& Name,
                                               uint8_t MaxZoom, uint8_t MinZoom, TTileServer aTileServer) = 0;
  // Asks for a repaint.
  virtual void doRepaint(int32_t Value) = 0;
  virtual void Attach(TOrvaneObserver* Observer) = 0;
  virtual void Detach(TOrvaneObserver* Observer) = 0;
  // The map's base tile server (the server of its TileServerInfo).
  virtual TOrvaneServer* BaseTileServer() = 0;
  // The map's HTTP user agent.
  virtual std::string UserAgent() const = 0;
};

// ---------------------------------------------------------------------------------------------
// One overlay tile source. Every operation that needs the server does nothing, or returns the
// neutral value (empty text, 0, tsNone), while the overlay has none.
class TLWOverlayTileLayer : public TObject {
public:
  // Remembers the map (may be nullptr); WaitForComplete false, time-outs from
  // _IDHTTP_CONNECTTIMEOUT and _IDHTTP_READTIMEOUT, user agent the map's.
  explicit TLWOverlayTileLayer(TLWOverlayMap* Map);
  // Drops the server's pending work, cancels and pauses it, then frees it.
  ~TLWOverlayTileLayer() override;
  TLWOverlayTileLayer(const TLWOverlayTileLayer&) = delete;
  TLWOverlayTileLayer& operator=(const TLWOverlayTileLayer&) = delete;

  TLWOverlayMap* Map() const { return FMap; }
  // The overlay's own tile server (owned), set by the map after creation.
  TOrvaneServer* MapServer() const { return FOrvaneServer.get(); }
  void setMapServer(std::unique_ptr<TOrvaneServer> Value);

  // The server's provider (tsNone without a server); setting it selects the provider and marks
  // the server as an overlay server.
  TTileServer TileServer() const;
  void SetTileServer(TTileServer Value);
  void setTileServer(TTileServer Value) { SetTileServer(Value); }

  int32_t ZIndex() const { return FZIndex; }
  // Stores the value and re-sorts the map's overlay list.
  void setZindex(int32_t Value);
  void setZIndex(int32_t Value) { setZindex(Value); }
  bool Visible() const { return FVisible; }
  void setVisible(bool Value) { FVisible = Value; }
  uint8_t MinZoom() const { return FMinZoom; }
  void setMinZoom(uint8_t Value) { FMinZoom = Value; }
  uint8_t MaxZoom() const { return FMaxZoom; }
  void setMaxZoom(uint8_t Value) { FMaxZoom = Value; }
  int32_t DrawTile() const { return FDrawTile; }
  void setDrawTile(int32_t Value) { FDrawTile = Value; }
  bool WaitForComplete() const { return FWaitForComplete; }
  void setWaitForComplete(bool Value) { FWaitForComplete = Value; }
  bool ScreenComplete() const { return FScreenComplete; }
  void setScreenComplete(bool Value) { FScreenComplete = Value; }

  // Position in the map's list of the first overlay named like this one (case ignored); -1
  // without a map or when no overlay of that name is listed.
  int32_t IndexOf() const;
  // Moves this overlay to position Value of the map's list (a valid position other than its
  // own); ExChange swaps it with the overlay at Value. ZIndex is not changed.
  void MoveTo(int32_t Value);
  void ExChange(int32_t Value);

  std::string Name() const;
  void setName(const std::string& Value);
  std::string MapStyle() const;
  void setMapStyle(const std::string& Value);
  std::string WMS_Version() const;
  // Also repaints the map.
  void setWMS_Version(const std::string& Value);
  std::string WMS_Time() const;
  // The server's cache-key suffix and the settings' WMS time := Value; repaints the map.
  void setWMS_Time(const std::string& Value);
  // The same property under its accessor names.
  std::string getTimeWMS() const { return WMS_Time(); }
  void setTimeWMS(const std::string& Value) { setWMS_Time(Value); }
  void WMS_Legend(bool show, TLegendPosition position, uint8_t fopacity, int32_t XMargin, int32_t YMargin);
  // Turns the server into a WMS source without a disk cache.
  void AddWMSLayer(const std::string& Url, const std::string& layers, int32_t ESPG);
  void DeleteWMSLayer();

  std::string LocalCache() const;
  // A WMS overlay never uses the disk cache: the folder stays empty.
  void setLocalCache(const std::string& Value);
  double MaxDayInCache() const;
  void setMaxDayInCache(double Value);
  double Opacity() const;
  void setOpacity(double Value);
  int32_t ConnexionTimeOut() const { return FConnexionTimeOut; }
  void setConnexionTimeOut(int32_t Value);
  int32_t ResponseTimeOut() const { return FResponseTimeOut; }
  void setResponseTimeOut(int32_t Value);
  std::string USerAgent() const { return FUserAgent; }
  void setUSerAgent(const std::string& Value);

  // The settings' URL builder.
  TOnMapServerTilePath TileFilename() const;
  void setTileFilename(const TOnMapServerTilePath& Value);
  // The settings' tile stream source; setting one selects tsOwnerDraw first, so the overlay's
  // tiles come only from that source.
  TOnMapServerTileStream TileStream() const;
  void setTileStream(const TOnMapServerTileStream& Value);

private:
  TLWOverlayMap* FMap;
  std::unique_ptr<TOrvaneServer> FOrvaneServer;
  uint8_t FMinZoom = 0;
  uint8_t FMaxZoom = 0;
  int32_t FDrawTile = 0;
  int32_t FConnexionTimeOut = 0;
  int32_t FResponseTimeOut = 0;
  int32_t FZIndex = 0;
  std::string FUserAgent;
  bool FVisible = true;
  bool FWaitForComplete = false;
  bool FScreenComplete = false;
};

// ---------------------------------------------------------------------------------------------
// The six weather overlays.
enum TOWTileServer : uint8_t { owPrecipitation, owSnow, owClouds, owPressure, owTemp, owWind };

// The overlay name of a weather kind ("Precipitation", "snow", ...) and its URL layer.
std::string OWOverlayName(TOWTileServer Layer);
std::string OWUrlLayer(TOWTileServer Layer);

// Manages the weather overlays of one map, following it through an observer.
class TLWOpenWeatherTilesLayer : public TObject {
public:
  explicit TLWOpenWeatherTilesLayer(TLWOverlayMap* MapValue);
  // Removes its overlays from the map, detaches from it.
  ~TLWOpenWeatherTilesLayer() override;
  TLWOpenWeatherTilesLayer(const TLWOpenWeatherTilesLayer&) = delete;
  TLWOpenWeatherTilesLayer& operator=(const TLWOpenWeatherTilesLayer&) = delete;

  TLWOverlayMap* Map() const { return FMap; }
  void setMap(TLWOverlayMap* Value);
  std::string key() const { return FKey.get(); }
  void setKey(const std::string& Value) { FKey = Value; }

  // The overlay of that kind, added (no disk cache, opacity 0.5) when the map has none; nullptr
  // without a map. An existing overlay is returned unchanged.
  TLWOverlayTileLayer* Add(TOWTileServer Layer);
  TLWOverlayTileLayer* Get(TOWTileServer Layer) const;
  // Deletes and frees the overlay of that kind from the map's list.
  void Remove(TOWTileServer Layer);
  void RemoveAll();

  // URL builders of the six kinds (download threads).
  void getPrecipitation(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void getSnow(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void getClouds(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void getPressure(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void getTemp(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void getWind(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  // The address of a tile of a kind.
  std::string TileUrl(TOWTileServer Layer, int32_t X, int32_t Y, int32_t z) const;

private:
  void doOnMapFree(TObject* Sender);
  void detach();

  TSharedText FKey;
  TLWOverlayMap* FMap = nullptr;
  std::unique_ptr<TOrvaneObserver> FObserver;
};

// ---------------------------------------------------------------------------------------------
// Satellite imagery tile addresses of the weather provider.
class TLWVaneTiles : public TObject {
public:
  explicit TLWVaneTiles(const std::string& key);

  // The address of tile X, Y at zoom Z.
  std::string getTiles(int32_t X, int32_t Y, int32_t Z) const;

  std::string APiKey() const { return FApiKey; }
  void setAPiKey(const std::string& Value) { FApiKey = Value; }
  std::string Select() const { return FSelect; }
  void setSelect(const std::string& Value) { FSelect = Value; }
  std::string From() const { return FFrom; }
  void setFrom(const std::string& Value) { FFrom = Value; }
  std::string Where() const { return FWhere; }
  void setWhere(const std::string& Value) { FWhere = Value; }
  std::string Order() const { return FOrder; }
  void setOrder(const std::string& Value) { FOrder = Value; }
  std::string Op() const { return FOp; }
  void setOp(const std::string& Value) { FOp = Value; }
  std::string Color() const { return FColor; }
  void setColor(const std::string& Value) { FColor = Value; }

private:
  std::string FApiKey;
  std::string FSelect = "b2,b3,b4";
  std::string FFrom = "s2";
  std::string FWhere;
  std::string FOrder;
  std::string FOp;
  std::string FColor;
};

// ---------------------------------------------------------------------------------------------
// Base of a host-defined tile store. It installs its load and save hooks on its server's
// settings, and again after every provider switch the map announces (map message 3087), since
// a switch removes them.
//
// The load hook is called by the download threads, up to four at once, and the save hook by
// the thread that stores a tile: a descendant's store must accept concurrent calls. Calls that
// arrive once the cache is being freed do nothing; a descendant whose destructor frees what its
// hooks use calls DisconnectHooks first.
class TCustomTileCache : public TObject {
public:
  // With a map and no server, the map's base tile server is used. The hooks are installed at
  // once (by the base class's doChangeTileServer: a descendant's override runs from the next
  // notification or setServer on).
  TCustomTileCache(TLWOverlayMap* AMap, TOrvaneServer* AServer);
  ~TCustomTileCache() override;
  TCustomTileCache(const TCustomTileCache&) = delete;
  TCustomTileCache& operator=(const TCustomTileCache&) = delete;

  TLWOverlayMap* Map() const { return FMap; }
  TOrvaneServer* Server() const { return FServer; }
  // Stores Value and installs the hooks on it (the hooks installed on a previous server stay).
  void setServer(TOrvaneServer* Value);

  // When Sender is this cache's server: its settings' local-store hooks become this object's.
  virtual void doChangeTileServer(TObject* Sender);
  // Nothing in the base class (AHandled stays as given).
  virtual void doSaveLocalStream(TObject* sender, int32_t X, int32_t Y, int32_t z, TMemoryStream& stream,
                                 bool& AHandled);
  virtual void doLoadLocalStream(TObject* sender, int32_t X, int32_t Y, int32_t z, TMemoryStream& stream,
                                 bool& AHandled);

protected:
  // Waits for running hook calls and turns later ones into no-ops.
  void DisconnectHooks();

private:
  // Shared with the installed hooks, which may outlive this object on a server.
  struct THookState {
    std::shared_mutex Lock;
    TCustomTileCache* Owner = nullptr;
  };

  TLWOverlayMap* FMap;
  TOrvaneServer* FServer = nullptr;
  std::unique_ptr<TOrvaneObserver> FObserver;
  std::shared_ptr<THookState> FHooks;
};

}  // namespace orvane
ORVANE_PUBLIC_END
