// A layer that gives interactivity to a raster map through UTF-grid tiles: for the point under
// the mouse it finds the feature key in the grid tile of that place and exposes the feature's
// data, raising over, out, move and click events.
//
// The grid tiles come through the layer's own tile server of text tiles, addressed by the
// callback given at creation (x, y, z of the map's tile grid). The cell under the pointer is
// found with the tile's real size in world pixels (256 or 512-pixel tiles, a fractional zoom
// scaling them), and the grid's resolution is read from the grid itself: its rows against that
// size (64 rows on a 256-pixel tile: 4 pixels a cell; 256 rows: 1).
//
// Data: the fields of the feature under the pointer as name=value lines, values whole (commas,
// colons and braces kept); empty over a cell without a feature, outside the grid, while the
// tile is loading and when the grid cannot be read.
//
// Threads: main thread only. Grid tiles arrive through the server's pools and reach
// doOnLoadTile on the main thread. The map may be freed first: its end stops and frees the
// server, and the layer then does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ulwMapUtil_readers.h"
#include "core/ulwMapUtil_records.h"
#include "layers/ulwNativeLayer.h"
#include "platform/lwExport.h"
#include "platform/lwStringList.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneServer;

class TLWNativeUTFLayer : public TLWNativeLayer {
public:
  // With a map: a tile server of text tiles named Name (no shape manager, interval 10 ms) in the
  // map's disk cache folder, whose tile addresses FTilePath gives.
  TLWNativeUTFLayer(TOrvaneControl* Map, const std::string& Name, TOnMapServerTilePath FTilePath);
  ~TLWNativeUTFLayer() override;

  // The pointer moved: reads the data under it; when that data differs from the data under the
  // last position, raises OnMouseOut (when the last was not empty), then OnMouseOver (when the
  // new is not empty); when it is the same, raises OnMouseMove.
  void doOnMapMouseMove(TObject* Sender) override;
  // Reads the data under the pointer and raises OnMouseClick.
  void doOnMapMouseClick(TObject* Sender) override;
  // The map is going: the server stops and is freed.
  void doOnMapFree(TObject* Sender) override;

  // The value of the field Index of the feature under the pointer; empty when absent.
  std::string getData(const std::string& Index) const;
  // The fields of the feature under the pointer, one name=value line each.
  const TStringList& Data() const noexcept { return *FData; }
  // Pixels of the tile per grid cell, as read from the last grid (4 until one was read).
  uint8_t Resolution() const noexcept { return FResolution; }
  TOrvaneServer* Server() const noexcept { return FServer.get(); }
  const TlwUTFJson& Grid() const noexcept { return *FTlwUTFJson; }

  TNotifyEvent OnMouseOut;
  TNotifyEvent OnMouseOver;

protected:
  // A grid tile arrived (status 1): when it is the tile under the pointer, the data under the
  // pointer is read again, as for a move.
  void doOnLoadTile(TObject* Sender, int32_t X, int32_t Y, int32_t Z, int32_t Status);

private:
  // Where the pointer is: the grid tile (column, row, zoom) and the pixel within it, with the
  // tile's side in world pixels. False without a map.
  struct TPointer {
    int32_t X = 0, Y = 0, Z = 0;
    int64_t PX = 0, PY = 0, Size = 256;
  };
  bool pointer(TPointer& P) const;
  // Reads the data under the pointer from the tile's text into FData (empty text: nothing).
  void ExtractData(const std::string& Text, const TPointer& P);
  // The text of the pointer's grid tile; empty while it is on its way.
  std::string readTile(const TPointer& P);
  // Reads the data under the pointer and raises the over, out or move events.
  void followPointer();

  std::unique_ptr<TOrvaneServer> FServer;
  std::unique_ptr<TlwUTFJson> FTlwUTFJson;
  std::unique_ptr<TStringList> FData;
  std::string FDataMouseOn;
  uint8_t FResolution = 4;
  bool FReading = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
