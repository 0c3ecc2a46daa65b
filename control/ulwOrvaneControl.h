// The map control. TOrvaneControl owns the world state, the drawing surface, the base tile
// server, the overlay tile layers, the observers and the deferred message queue; TLWOrvane is
// the registered descendant that applications place on a form.
//
// This header declares the members through which the tile engine, the drawing surface and the
// shapes reach their map. The control's own behaviour (construction, painting, input, views)
// is implemented in its own modules as they are built; until then the class cannot be
// instantiated and the members below have no definition.
#pragma once

#include <cstdint>
#include <string>

#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_world.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TObject;
class TOrvaneObserver;
class TLWOverlayTileLayer;
class TTileServerInfo;
class TOrvaneServer;
class TLWWorldInfo;

class TOrvaneControl {
public:
  // Observers -------------------------------------------------------------------------------
  // Sends map message Msg to the observers whose zoom range holds the map's zoom, from the most
  // recently attached to the first; nothing while the map is not active.
  void Notify(uint32_t Msg, TObject* Obj);
  void Attach(TOrvaneObserver* observer);
  void Detach(TOrvaneObserver* observer);

  // Tiles -----------------------------------------------------------------------------------
  // Tile-loaded handler of the base tile server (marks the displayed-tile cell, repaints).
  void doOnLoadTile(TObject* sender, int32_t x, int32_t y, int32_t z, int32_t t);
  // Tile settings of the base tile server.
  TTileServerInfo* getTileServerInfo();
  // The base server's cache was cleared or its qualified cache name changed.
  void TileServerChanged(TOrvaneServer* server);
  // Switches the map to a vector tile server described by a style document.
  bool setVMTTileServer(const std::string& VMTStyleUrl, const std::string& StyleName,
                        const TOnMapServerTilePath& TileFilename);

  // Overlays --------------------------------------------------------------------------------
  TLWOverlayTileLayer* getOverlayTilesByName(const std::string& value);
  TLWOverlayTileLayer* AddOverlayTiles(const TOnMapServerTilePath& getOverlayTiles, const std::string& Name,
                                       uint8_t MaxZoom, uint8_t MinZoom, TTileServer aTileServer);
  void RemoveOverlayTiles(TLWOverlayTileLayer* overlay);

  // View ------------------------------------------------------------------------------------
  void BoundingBox(double NELat, double NELng, double SWLat, double SWLng);
  void SetZoom(uint8_t zoom);
  uint8_t MaxZoom() const;
  void doRepaint(int32_t value);
  void LW_Repaint();
  void RepaintMap();
  // FMX build: queues one pump of the deferred message queue per animation tick.
  void doThreadPumpRotation();

  // The map's HTTP user agent, copied by new overlays.
  const std::string& UserAgent() const { return FUserAgent; }

protected:
  std::string FUserAgent;
};

}  // namespace orvane
ORVANE_PUBLIC_END
