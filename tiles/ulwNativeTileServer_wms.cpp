// WMS as a tile source (TTileServerInfo::AddWMSLayer, GetTileWMS) and single WMS GetMap
// addresses (TWMS): the box in the axis order of the version and the system, the time encoded.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwNativeTileServer_axis.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"

namespace orvane {

namespace {

// The service address ready for parameters: it may already end its path with "?" or carry a
// query of its own ("...?map=x").
std::string withQuery(const std::string& Url) {
  // The empty test comes first because back() needs at least one character. "host/wms" gets "?",
  // "host/wms?map=x" gets "&", and "host/wms?" stays as it is.
  if (!Url.empty() && (Url.back() == '?' || Url.back() == '&')) return Url;
  return Url + (Url.find('?') == std::string::npos ? '?' : '&');
}

std::string getMapQuery(const std::string& Version, const std::string& Layers, const std::string& Code,
                        const std::string& BBox, const std::string& Width, const std::string& Height,
                        const std::string& Time, const std::string& Styles) {
  // Layers and Styles are inserted as they come, so callers hand them over already encoded; Time
  // is encoded here and must arrive raw. The system goes out under both names because WMS 1.3.0
  // calls it CRS and earlier versions SRS.
  return "service=WMS&version=" + Version + "&request=GetMap&layers=" + Layers + "&crs=EPSG:" + Code +
         "&srs=EPSG:" + Code + "&BBOX=" + BBox + "&width=" + Width + "&height=" + Height +
         "&transparent=TRUE&format=image/png" + "&TIME=" + WMSEncodeTime(Time) + "&STYLES=" + Styles;
}

// The first item of an encoded list.
std::string firstItem(const std::string& Encoded) { return Encoded.substr(0, Encoded.find("%2C")); }

}  // namespace

// Inverse Web Mercator, in degrees, with rows counted from the north. Tile 0/0 at zoom 1: n is 2,
// North is atan(sinh(pi)) = 85.0511, South is 0, West is -180 and East is 0.
void WMSTileBounds(int32_t x, int32_t y, int32_t z, double& North, double& South, double& West,
                   double& East) {
  // Two to the power z as a double, so the divisions below keep their fractions.
  const double n = std::ldexp(1.0, z);
  const double pi = std::numbers::pi;
  North = std::atan(std::sinh(pi - 2 * pi * y / n)) * 180.0 / pi;
  // The same formula as North for row y + 1, so neighbouring tiles share their edge exactly.
  // Adding 1.0 keeps the sum out of integer arithmetic.
  South = std::atan(std::sinh(pi - 2 * pi * (y + 1.0) / n)) * 180.0 / pi;
  West = x / n * 360.0 - 180.0;
  East = (x + 1.0) / n * 360.0 - 180.0;
}

std::string WMSBoundingBox(const TLWWorldInfo* World, const std::string& Version, int32_t ESPG,
                           double NELat, double NELng, double SWLat, double SWLng) {
  double north = NELat, east = NELng, south = SWLat, west = SWLng;
  // EPSG:4326 is already in degrees. Without a World nothing can be converted, and the box stays
  // in degrees whatever the code.
  if (ESPG != 4326 && World != nullptr) {
    // Converted in place: the latitude variable becomes the northing and the longitude variable
    // the easting.
    World->LatLngToESPG(north, east, ESPG);
    World->LatLngToESPG(south, west, ESPG);
    if (!(west < east && south < north)) {
      // The system turns the box (a polar stereographic one): the envelope of the four corners.
      double nwY = NELat, nwX = SWLng, seY = SWLat, seX = NELng;
      // The other two corners start from the untouched degree parameters, since north, east, south
      // and west already hold converted values.
      World->LatLngToESPG(nwY, nwX, ESPG);
      World->LatLngToESPG(seY, seX, ESPG);
      // The braces select the std::minmax form that returns values rather than references, so minX
      // and maxX stay valid after the statement.
      const auto [minX, maxX] = std::minmax({west, east, nwX, seX});
      const auto [minY, maxY] = std::minmax({south, north, nwY, seY});
      west = minX;
      east = maxX;
      south = minY;
      north = maxY;
    }
  }
  const std::string w = DoubleToStrDigit(west, 6);
  const std::string s = DoubleToStrDigit(south, 6);
  const std::string e = DoubleToStrDigit(east, 6);
  const std::string n = DoubleToStrDigit(north, 6);
  if (!WMSUsesAxisOrder(Version)) return w + "%2C" + s + "%2C" + e + "%2C" + n;
  // For the box -180, 0, 0, 85.0511 (west, south, east, north) this sends 0, -180, 85.0511, 0; the
  // line below keeps the easting first.
  if (CRSNorthingFirst(ESPG)) return s + "," + w + "," + n + "," + e;
  return w + "," + s + "," + e + "," + n;
}

std::string WMSEncodeTime(const std::string& Time) { return PercentEncode(Time, "-_.~:", true); }

// Base must already end in "?" or "&", as withQuery leaves it, because the parameters are appended
// directly.
std::string WMSLegendGraphicUrl(const std::string& Base, const std::string& Version, const std::string& Layer,
                                const std::string& Style) {
  std::string url = Base + "service=WMS&version=" + Version + "&request=GetLegendGraphic&layer=" + Layer +
                    "&format=image/png";
  if (!Style.empty()) url += "&style=" + Style;
  if (WMSUsesAxisOrder(Version)) url += "&sld_version=1.1.0";
  return url;
}

// ----- TTileServerInfo: WMS source --------------------------------------------------------------

void TTileServerInfo::AddWMSLayer(const std::string& url, const std::string& layers, int32_t ESPG) {
  if (FWorldInfo == nullptr) return;
  doChangeServerTiles();
  // Only the first WMS layer saves the host's function and name. A second call would otherwise
  // save the WMS function itself, and DeleteWMSLayer could not bring the host's source back.
  if (!IsWMS()) {
    _FGetTileFilename = FGetTileFilename;
    _Name = FName.get();
    FGetTileFilename = [this](std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
      GetTileWMS(TileFilename, X, Y, z);
    };
  }
  FUrlWMS = withQuery(url);
  FESPG = ESPG;
  FSESPG = std::to_string(ESPG);
  FLayersWMS = doURLEncode(layers);
  FGraphicLegend = nullptr;
  // The name comes from the raw list, not the encoded one: "roads,rivers" becomes "roads-rivers".
  std::string name = layers;
  for (char& c : name)
    if (c == ',') c = '-';
  setName(name);
  doUpdate();
}

void TTileServerInfo::DeleteWMSLayer() {
  if (!IsWMS()) return;
  FGetTileFilename = std::move(_FGetTileFilename);
  // A moved-from function is left in an unspecified state, so it is emptied explicitly.
  _FGetTileFilename = nullptr;
  FUrlWMS = std::string();
  FTimeWMS = std::string();
  setName(_Name);
}

std::string TTileServerInfo::WMS_UrlLegend() const {
  if (!IsWMS()) return {};
  // The legend request names one layer, so "a%2Cb" is cut to "a"; a text without "%2C" is used
  // whole.
  return WMSLegendGraphicUrl(FUrlWMS.get(), FVersionWMS.get(), firstItem(FLayersWMS.get()), firstItem(FStyleWMS.get()));
}

void TTileServerInfo::GetTileWMS(std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
  double north = 0, south = 0, west = 0, east = 0;
  WMSTileBounds(X, Y, z, north, south, west, east);
  const int32_t code = FESPG.load();
  // Read once, so the axis order of the box and the version parameter agree even if the main
  // thread sets another version meanwhile.
  const std::string version = FVersionWMS.get();
  const std::string bbox = WMSBoundingBox(FWorldInfo, version, code, north, east, south, west);
  const std::string size = FServer != nullptr ? FServer->TileSize() : std::string("256");
  TileFilename = FUrlWMS.get() + getMapQuery(version, FLayersWMS.get(), FSESPG.get(), bbox, size, size,
                                             FTimeWMS.get(), FStyleWMS.get());
}

// ----- TWMS ---------------------------------------------------------------------------------------

TWMS::TWMS(const std::string& AServer) : FWorldInfo(std::make_unique<TLWWorldInfo>()), FServer(AServer) {}

TWMS::~TWMS() = default;

// Encoded once here; GetUrl then sends FLayers unchanged.
void TWMS::setLayers(const std::string& Value) { FLayers = doURLEncode(Value); }

uint8_t TWMS::getZoom() const { return FWorldInfo->Zoom(); }

void TWMS::setZoom(uint8_t Value) { FWorldInfo->setZoom(Value); }

// The image size is the pixel distance between the north-west and south-east corners in
// FWorldInfo, so it follows setZoom. Converter affects only the coordinates of the box, never the
// size.
std::string TWMS::GetUrl(double NELat, double NELng, double SWLat, double SWLng, const TLWWorldInfo* Converter) {
  int64_t westX = 0, northY = 0, eastX = 0, southY = 0;
  FWorldInfo->LatLngToXY(NELat, SWLng, westX, northY);
  FWorldInfo->LatLngToXY(SWLat, NELng, eastX, southY);
  const int64_t width = std::llabs(westX - eastX);
  const int64_t height = std::llabs(northY - southY);
  const std::string bbox =
      WMSBoundingBox(Converter != nullptr ? Converter : FWorldInfo.get(), FVersion, FESPG, NELat, NELng, SWLat, SWLng);
  return withQuery(FServer) +
         getMapQuery(FVersion, FLayers, std::to_string(FESPG), bbox, std::to_string(width),
                     std::to_string(height), FTime, FStyle);
}

std::string TWMS::GetUrl(int32_t x, int32_t y, int32_t z) {
  double north = 0, south = 0, west = 0, east = 0;
  WMSTileBounds(x, y, z, north, south, west, east);
  // The order changes here: WMSTileBounds fills north, south, west, east, while GetUrl takes the
  // north-east corner and then the south-west one.
  return GetUrl(north, east, south, west);
}

}  // namespace orvane
