// WMS as a tile source (TTileServerInfo::AddWMSLayer, GetTileWMS) and single WMS GetMap
// addresses (TWMS).
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "tiles/ulwNativeTileServer.h"
#include "core/ulwMapUtil_text.h"

namespace orvane {

namespace {

bool startsWith(const std::string& S, const char* Prefix) { return S.rfind(Prefix, 0) == 0; }

// Web Mercator systems give easting first; WMS 1.3.0 follows the axis order of the CRS.
bool eastingFirst(int32_t ESPG) { return ESPG == 3857 || ESPG == 900913; }

std::string getMapQuery(const std::string& Version, const std::string& Layers, const std::string& Code,
                        const std::string& BBox, const std::string& Width, const std::string& Height,
                        const std::string& Time, const std::string& Styles) {
  return "service=WMS&version=" + Version + "&request=GetMap&layers=" + Layers + "&crs=EPSG:" + Code +
         "&srs=EPSG:" + Code + "&BBOX=" + BBox + "&width=" + Width + "&height=" + Height +
         "&transparent=TRUE&format=image/png" + "&TIME=" + Time + "&STYLES=" + Styles;
}

}  // namespace

void WMSTileBounds(int32_t x, int32_t y, int32_t z, double& North, double& South, double& West,
                   double& East) {
  const double n = std::ldexp(1.0, z);
  const double pi = std::numbers::pi;
  North = std::atan(std::sinh(pi - 2 * pi * y / n)) * 180.0 / pi;
  South = std::atan(std::sinh(pi - 2 * pi * (y + 1.0) / n)) * 180.0 / pi;
  West = x / n * 360.0 - 180.0;
  East = (x + 1.0) / n * 360.0 - 180.0;
}

std::string WMSBoundingBox(const TLWWorldInfo* World, const std::string& Version, int32_t ESPG,
                           double NELat, double NELng, double SWLat, double SWLng) {
  if (ESPG != 4326 && World != nullptr) {
    World->LatLngToESPG(NELat, NELng, ESPG);
    World->LatLngToESPG(SWLat, SWLng, ESPG);
  }
  const std::string west = DoubleToStrDigit(SWLng, 6);
  const std::string south = DoubleToStrDigit(SWLat, 6);
  const std::string east = DoubleToStrDigit(NELng, 6);
  const std::string north = DoubleToStrDigit(NELat, 6);
  if (startsWith(Version, "1.1")) return west + "%2C" + south + "%2C" + east + "%2C" + north;
  if (eastingFirst(ESPG)) return west + "," + south + "," + east + "," + north;
  return south + "," + west + "," + north + "," + east;
}

// ----- TTileServerInfo: WMS source --------------------------------------------------------------

void TTileServerInfo::AddWMSLayer(const std::string& url, const std::string& layers, int32_t ESPG) {
  if (FWorldInfo == nullptr) return;
  doChangeServerTiles();
  if (!IsWMS()) {
    _FGetTileFilename = FGetTileFilename;
    _Name = FName.get();
    FGetTileFilename = [this](std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
      GetTileWMS(TileFilename, X, Y, z);
    };
  }
  // The base address may already carry a query of its own ("...?map=x").
  std::string base = url;
  if (base.empty() || (base.back() != '?' && base.back() != '&')) base += base.find('?') == std::string::npos ? '?' : '&';
  FUrlWMS = base;
  FESPG = ESPG;
  FSESPG = std::to_string(ESPG);
  const std::string encoded = doURLEncode(layers);
  FLayersWMS = encoded;
  FUrlLegendWMS = base + "service=WMS&version=" + FVersionWMS.get() +
                  "&request=GetLegendGraphic&layer=" + encoded + "&format=image/png";
  FGraphicLegend = nullptr;
  std::string name = layers;
  for (char& c : name)
    if (c == ',') c = '-';
  setName(name);
  doUpdate();
}

void TTileServerInfo::DeleteWMSLayer() {
  if (!IsWMS()) return;
  FGetTileFilename = std::move(_FGetTileFilename);
  _FGetTileFilename = nullptr;
  FUrlWMS = std::string();
  FTimeWMS = std::string();
  setName(_Name);
}

void TTileServerInfo::GetTileWMS(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  double north = 0, south = 0, west = 0, east = 0;
  WMSTileBounds(X, Y, z, north, south, west, east);
  const int32_t code = FESPG.load();
  const std::string version = FVersionWMS.get();
  const std::string bbox = WMSBoundingBox(FWorldInfo, version, code, north, east, south, west);
  const std::string size = FServer != nullptr ? FServer->TileSize() : std::string("256");
  TileFilename = FUrlWMS.get() + getMapQuery(version, FLayersWMS.get(), FSESPG.get(), bbox, size, size,
                                             FTimeWMS.get(), FStyleWMS.get());
}

// ----- TWMS ---------------------------------------------------------------------------------------

TWMS::TWMS(const std::string& AServer) : FWorldInfo(std::make_unique<TLWWorldInfo>()), FServer(AServer) {}

TWMS::~TWMS() = default;

void TWMS::setLayers(const std::string& Value) { FLayers = doURLEncode(Value); }

uint8_t TWMS::getZoom() const { return FWorldInfo->Zoom(); }

void TWMS::setZoom(uint8_t Value) { FWorldInfo->setZoom(Value); }

std::string TWMS::GetUrl(double NELat, double NELng, double SWLat, double SWLng) {
  int64_t westX = 0, northY = 0, eastX = 0, southY = 0;
  FWorldInfo->LatLngToXY(NELat, SWLng, westX, northY);
  FWorldInfo->LatLngToXY(SWLat, NELng, eastX, southY);
  const int64_t width = std::llabs(westX - eastX);
  const int64_t height = std::llabs(northY - southY);
  const std::string bbox = WMSBoundingBox(FWorldInfo.get(), FVersion, FESPG, NELat, NELng, SWLat, SWLng);
  // The base address may already end its path with "?" or carry a query of its own.
  std::string sep = "?";
  if (!FServer.empty() && (FServer.back() == '?' || FServer.back() == '&'))
    sep.clear();
  else if (FServer.find('?') != std::string::npos)
    sep = "&";
  return FServer + sep +
         getMapQuery(FVersion, FLayers, std::to_string(FESPG), bbox, std::to_string(width),
                     std::to_string(height), FTime, FStyle);
}

std::string TWMS::GetUrl(int32_t x, int32_t y, int32_t z) {
  double north = 0, south = 0, west = 0, east = 0;
  WMSTileBounds(x, y, z, north, south, west, east);
  return GetUrl(north, east, south, west);
}

}  // namespace orvane
