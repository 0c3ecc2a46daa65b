// The PTV raster tiles of a map: the map's base layer turned into PTV map tiles (a style, or the
// satellite imagery, for a car or truck profile), and a PTV overlay layer (transport, labels,
// traffic, restrictions) above any base map.
//
// Addresses, from the endpoint _PTV_TILES_URL with the map's PTV key:
//   base:      <endpoint>/rastermaps/v1/image-tiles/<z>/<x>/<y>?apiKey=<key>&layers=<Layers>
//              &size=<tile size>[&style=<style>]&vehicleType=<CAR|TRUCK>
//   overlay:   <endpoint>/rastermaps/v1/image-tiles/<z>/<x>/<y>?apiKey=<key>&layers=<Overlays>
//              &size=<tile size>&style=classic&vehicleType=<CAR|TRUCK>
//   satellite: <endpoint>/rastermaps/v1/satellite-tiles/<z>/<x>/<y>?apiKey=<key>
// The tile size is that of the map's base tile server; the key is the one the map gives its
// servers (APiKey writes it through the map). The layer lists are the names of the chosen
// layers in the order of TPTVForegroundLayer, joined by ","; "toll" is asked only with
// "restrictions" (the service's toll layer draws over the restrictions).
//
// Base layer. Any value but none gives the map's base tile server the PTV builder, the server
// name "ptv_" + the layer's name and the style (none for the satellite), and the attribution
// PTV_COPYRIGHT; none selects the map's provider again, with its own addresses and attribution.
// The provider in use when the base layer was last set is remembered (MapTileServer).
//
// Overlay: the overlay tile layer "PTV_OVERLAY" of the map (zoom 2 to 18), replaced at each
// change of OverlayLayers and removed for an empty set.
//
// Failures. Nothing raises; a tile the service refuses is a missing tile of the map.
//
// Lifetime. The map makes its PTV object on first use and frees it with itself. The builders
// hold the settings they read, so a tile asked for while the object goes still gets a whole
// address.
//
// Threads: main thread; the builders run on the download threads of the tile servers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWOverlayTileLayer;

// Scheme and host of the PTV tile service ("https://api.myptv.com").
extern TLWGlobalString _PTV_TILES_URL;

enum class TPTVBaseMapLayer : uint8_t { none, amber, blackmarble, classic, gravelpit, sandbox, silica, silkysand, satellite };
enum class TPTVForegroundLayer : uint8_t { background, transport, labels, trafficIncidents, trafficPatterns, restrictions, toll };
using TPTVForegroundLayers = TSet<TPTVForegroundLayer>;
enum class TPTVvehicleType : uint8_t { car, Truck };

// The name of a base layer as the service and the server name write it ("amber",
// "satellite"; "" for none).
std::string PTVBaseMapLayerName(TPTVBaseMapLayer Value);
// The layer list of a set: the names in the enumeration's order joined by "," ("toll" only
// after "restrictions"); without "background" when WithBackground is false.
std::string PTVLayerList(TPTVForegroundLayers Value, bool WithBackground);

class TLWPTV : public TObject {
public:
  // Base layer none, no foreground or overlay layer, a truck, the attribution of this year.
  explicit TLWPTV(TOrvaneControl* Map);
  ~TLWPTV() override;
  TLWPTV(const TLWPTV&) = delete;
  TLWPTV& operator=(const TLWPTV&) = delete;

  // The overlay tile layer's name.
  static constexpr const char* OverlayName = "PTV_OVERLAY";

  TPTVBaseMapLayer BaseMapLayer() const noexcept { return FBaseMapLayer; }
  void setBaseMapLayer(TPTVBaseMapLayer Value);
  TPTVForegroundLayers ForegroundLayers() const noexcept { return FForegroundLayers; }
  // Stores the set; its list becomes the layers of the base addresses and the style of the
  // map's base server; the map is repainted.
  void setForegroundLayers(TPTVForegroundLayers Value);
  TPTVForegroundLayers OverlayLayers() const noexcept { return FOverlayLayers; }
  // Removes the PTV overlay, stores the set and, when it is not empty, adds the overlay again;
  // every displayed tile is then fetched again.
  void setOverlayLayers(TPTVForegroundLayers Value);
  TPTVvehicleType VehicleType() const noexcept { return FVehicleType; }
  void setVehicleType(TPTVvehicleType Value);

  // The map's PTV key.
  std::string APiKey() const;
  void setAPiKey(const std::string& Value);
  const std::string& PTV_COPYRIGHT() const noexcept { return FPTV_COPYRIGHT; }
  // The map's provider when the base layer was last set.
  TTileServer MapTileServer() const noexcept { return FMapTileServer; }
  // The PTV overlay of the map (nil when there is none).
  TLWOverlayTileLayer* OverlayTileLayer() const;
  // The texts put into the addresses: the foreground and overlay lists, "&style=<name>" (or
  // ""), "&vehicleType=CAR" or "&vehicleType=TRUCK".
  std::string Layers() const;
  std::string Overlays() const;
  std::string Style() const;
  std::string Vehicule() const;

  // The tile URL builders (any thread).
  void get_PTV_TileMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void get_PTV_OverlayTileMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void get_PTV_SatelliteTileMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);

  TOrvaneControl* Map() const noexcept { return FMap; }

private:
  struct TState;
  TOrvaneControl* FMap;
  std::shared_ptr<TState> FState;
  std::string FPTV_COPYRIGHT;
  TPTVBaseMapLayer FBaseMapLayer = TPTVBaseMapLayer::none;
  TPTVForegroundLayers FForegroundLayers;
  TPTVForegroundLayers FOverlayLayers;
  TPTVvehicleType FVehicleType = TPTVvehicleType::Truck;
  TTileServer FMapTileServer = tsOSM;
};

}  // namespace orvane
ORVANE_PUBLIC_END
