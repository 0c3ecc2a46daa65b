// GPX, KML, GeoJSON and WKT fragments of the shapes.
//
// What lands inside markup is escaped for its place: XML text and attribute values by XmlEscape,
// free text in CDATA sections split around "]]>", JSON strings by JsonQuote. A point whose
// position is not finite is left out (a GeoJSON feature keeps its properties with a null
// geometry). Rings are written closed, and geometries that would be invalid (a line string of one
// vertex, a polygon of fewer than three) are left out of GeoJSON and WKT.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_kml.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwPropertyValue.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// GPX coordinates and elevations are xsd:decimal, which has no exponent: small and large values
// are written in fixed notation without trailing zeros.
std::string gpxDecimal(double x) {
  std::string s = DoubleToStr(x);
  if (s.find_first_of("EN") == std::string::npos) return s;
  if (!std::isfinite(x)) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 15);
  std::string r(buf, res.ptr);
  if (r.find('.') != std::string::npos) {
    while (r.back() == '0') r.pop_back();
    if (r.back() == '.') r.pop_back();
  }
  return r;
}

std::string gpxLatLon(double lat, double lng) {
  return std::string("lat=\"").append(gpxDecimal(lat)).append("\" lon=\"").append(gpxDecimal(lng)).append("\"");
}

std::string gpxEle(double alt) {
  if (alt == kShapeNoAltitude || !std::isfinite(alt)) return {};
  return std::string("<ele>").append(gpxDecimal(alt)).append("</ele>");
}

// A position that no format can hold (NaN or infinite) is not written.
// A position a format can hold: finite, and placed (a shape not placed yet sits at -77, -77).
bool finitePosition(double lat, double lng) {
  return std::isfinite(lat) && std::isfinite(lng) && !(lat == kShapeNotPlaced && lng == kShapeNotPlaced);
}

// "lng,lat,alt" of a KML coordinate; a missing or unusable altitude is 0.
std::string kmlCoordinate(double lng, double lat, double alt) {
  return TripleDoubleToStr(lng, lat, alt == kShapeNoAltitude || !std::isfinite(alt) ? 0.0 : alt);
}

// The geometry member of a point feature: null for a position JSON cannot hold.
std::string jsonPointGeometry(double lng, double lat) {
  if (!finitePosition(lat, lng)) return R"("geometry": null,)";
  return std::string(R"("geometry": {"type": "Point", "coordinates": [)")
      .append(DoubleToStr(lng))
      .append(",")
      .append(DoubleToStr(lat))
      .append("]},");
}

std::string jsonPosition(double lng, double lat) {
  return std::string("[").append(JsonNumber(lng)).append(",").append(JsonNumber(lat)).append("]");
}

std::string wktPair(double lng, double lat) { return DoubleToStr(lng).append(" ").append(DoubleToStr(lat)); }

std::string kmlStyleUrl(const std::string& id) {
  return std::string("<styleUrl>#").append(XmlEscape(id)).append("</styleUrl>");
}

// A point placemark: time, name, description, position, extended data and style.
std::string kmlPointPlacemark(TLWShape& s, std::string_view name, const std::string& coords,
                              const TPairs& data, const std::string& styleId) {
  std::string r("<Placemark>");
  r += KmlTime(s.Time());
  r += KmlName(name);
  if (!s.getDescription().empty()) r += KmlDescription(s.getDescription());
  r.append("<Point><coordinates>").append(coords).append("</coordinates></Point>");
  r += KmlExtendData(data);
  r += kmlStyleUrl(styleId);
  r += "</Placemark>";
  return r;
}

// The keys the KML reader uses to restore a POI or a marker.
void addIconKeys(TPairs& data, TLWShape& s, TAlphaColor fill) {
  data.emplace_back("type", "marker");
  data.emplace_back("id", std::to_string(s.IndexOf()));
  data.emplace_back("kml.c", ColorToHTML(fill));
  data.emplace_back("kml.hc", ColorToHTML(s.HoverColor()));
  data.emplace_back("kml.w", std::to_string(s.OriginalWidth()));
  data.emplace_back("kml.h", std::to_string(s.OriginalHeight()));
  data.emplace_back("kml.si", std::to_string(static_cast<int>(s.StyleIcon())));
}

// The last vertex repeats the first.
bool ringIsClosed(const TLWShapeLine& line) {
  const int32_t n = line.Count();
  if (n < 2) return false;
  const TLWPointLine* a = line.Path(0);
  const TLWPointLine* b = line.Path(n - 1);
  return a->FLat == b->FLat && a->FLng == b->FLng;
}

// The vertices of a polygon's ring, closed: the first vertex repeated unless the last already
// equals it.
std::vector<const TLWPointLine*> ringVertices(const TLWShapeLine& line) {
  std::vector<const TLWPointLine*> ring;
  const int32_t n = line.Count();
  ring.reserve(static_cast<size_t>(n) + 1);
  for (int32_t i = 0; i < n; ++i) ring.push_back(line.Path(i));
  if (n > 0 && !ringIsClosed(line)) ring.push_back(line.Path(0));
  return ring;
}

// A ring can enclose an area only with at least three distinct vertices (a ring that repeats
// two points, however often, is no polygon for GeoJSON or WKT readers).
bool hasArea(const std::vector<const TLWPointLine*>& ring) {
  std::vector<std::pair<double, double>> distinct;
  for (const TLWPointLine* p : ring) {
    const std::pair<double, double> at{p->FLat, p->FLng};
    if (std::find(distinct.begin(), distinct.end(), at) != distinct.end()) continue;
    distinct.push_back(at);
    if (distinct.size() >= 3) return true;
  }
  return false;
}

std::string lineStyleKey(const TLWShapeLine& line) {
  return ColorToKmlColor(line.Color(), line.Opacity() / 100.0).append(std::to_string(line.Weight()));
}

// Name and description of a line or polygon placemark.
std::string kmlLineHead(const TLWShape& s) {
  std::string r("<Placemark>");
  if (!s.Name().empty()) r.append("<name>").append(KmlCDATA(s.Name())).append("</name>");
  if (!s.getDescription().empty()) r += KmlDescription(s.getDescription());
  return r;
}

}  // namespace

// =============================================================================================
// Shared pieces

TPairs TLWShape::kmlPropertyPairs() {
  TPairs pairs;
  std::string key, value;
  if (bag().PropertiesFindFirst(key, value)) {
    do {
      pairs.emplace_back(key, value);
    } while (!bag().PropertiesFindNext(key, value));
  }
  return pairs;
}

std::string TLWShape::kmlColorStyle(TAlphaColor AColor, int32_t AOpacity) const {
  std::string id;
  if (TLWShapesGroup* manager = getOwnerShapes()) manager->getStyleKML(AColor, AOpacity, id);
  return id;
}

std::string TLWShape::getPropertiesJSON() {
  std::string r;
  auto add = [&r](const std::string& key, const std::string& value) {
    if (key.empty()) return;
    if (!r.empty()) r += ',';
    r.append(JsonQuote(key)).append(":");
    r += IsJsonNumber(value) ? value : JsonQuote(value);
  };
  add("lwshape", bag().getProperty("lwshape"));
  for (const auto& [key, value] : kmlPropertyPairs()) add(key, value);
  return r;
}

// =============================================================================================
// The base point

std::string TLWShape::getToGpx() {
  if (!finitePosition(FLat, FLng) || !getVisible()) return {};
  const std::string hint = getHint();
  // Children in the order of the GPX 1.1 schema: ele, name, desc, sym.
  std::string r("<wpt ");
  r.append(gpxLatLon(FLat, FLng)).append(">");
  r += gpxEle(altitude());
  const std::string name = TrimBlanks(FName.empty() ? hint : FName);
  if (!name.empty()) r.append("<name>").append(KmlCDATA(name)).append("</name>");
  const std::string& desc = getDescription().empty() ? hint : getDescription();
  if (!desc.empty()) r.append("<desc>").append(KmlCDATA(desc)).append("</desc>");
  const std::string sym = getProperty("sym");
  if (!sym.empty()) r.append("<sym>").append(XmlEscape(sym)).append("</sym>");
  r += "</wpt>";
  return r;
}

std::string TLWShape::getToKml() {
  if (!finitePosition(FLat, FLng) || !getVisible()) return {};
  // The stored altitude; an export never waits for an elevation service.
  const std::string coords = kmlCoordinate(FLng, FLat, altitude());
  TPairs data = kmlPropertyPairs();
  data.emplace_back("type", "shape");
  data.emplace_back("id", std::to_string(_id));
  return kmlPointPlacemark(*this, FName, coords, data, kmlColorStyle(FCOlor, FOpacity));
}

std::string TLWShape::getToGeoJSON() {
  std::string r(R"({"type": "Feature",)");
  r.append(jsonPointGeometry(FLng, FLat)).append(R"("properties": {"hint": )");
  r += JsonQuote(getHint());
  const std::string props = getPropertiesJSON();
  if (!props.empty()) r.append(",").append(props);
  r += "}}";
  return r;
}

// =============================================================================================
// Points of interest

std::string TLWShapePOI::getToKml() {
  if (!finitePosition(FLat, FLng)) return {};
  const std::string coords = DoubleDoubleToStr(FLng, FLat).append(",0");
  TPairs data = kmlPropertyPairs();
  addIconKeys(data, *this, FCOlor);
  return kmlPointPlacemark(*this, StripHTML(FName), coords, data, kmlColorStyle(FCOlor, FFillOpacity));
}

std::string TLWShapePOI::getToWkt() {
  if (!finitePosition(FLat, FLng) || !getVisible()) return {};
  return std::string("POINT(").append(wktPair(FLng, FLat)).append(")");
}

// =============================================================================================
// Markers

std::string TLWShapeMarker::getToKml() {
  if (!finitePosition(FLat, FLng)) return {};
  const std::string coords = DoubleDoubleToStr(FLng, FLat).append(",0");
  TPairs data = kmlPropertyPairs();
  addIconKeys(data, *this, FCOlor);
  std::string styleId;
  TLWShapesGroup* manager = getOwnerShapes();
  std::error_code ec;
  const std::string& picture = FFilename.str();
  if (manager != nullptr && isUrl(picture)) {
    manager->getStyleKML(picture, styleId);
  } else if (manager != nullptr && !picture.empty() && std::filesystem::is_regular_file(picture, ec)) {
    manager->getStyleKML(std::filesystem::path(picture).filename().string(), styleId);
  } else {
    styleId = kmlColorStyle(FCOlor, FOpacity);
  }
  return kmlPointPlacemark(*this, StripHTML(FName), coords, data, styleId);
}

std::string TLWShapeMarker::getToGeoJSON() {
  std::string r(R"({"type": "Feature",)");
  r.append(jsonPointGeometry(FLng, FLat)).append(R"("properties": {"icon": )");
  r += JsonQuote(FFilename);
  const std::string props = getPropertiesJSON();
  if (!props.empty()) r.append(",").append(props);
  r += "}}";
  return r;
}

std::string TLWShapeMarker::getToWkt() {
  if (!finitePosition(FLat, FLng) || !getVisible()) return {};
  return std::string("POINT(").append(wktPair(FLng, FLat)).append(")");
}

// =============================================================================================
// Lines

std::string TLWShapeLine::getToGpx() {
  if (FPoints.empty() || !getVisible()) return {};
  std::string r("<trk><trkseg>");
  for (size_t i = 0; i < FPoints.size(); ++i) {
    const TLWPointLine& p = *FPoints[i];
    // Children in the order of the GPX 1.1 schema: ele, time, desc.
    r.append("<trkpt ").append(gpxLatLon(p.FLat, p.FLng)).append(">");
    r += gpxEle(p.FAlt);
    r += GpxTime(p.FTime);
    if (!p.FText.empty()) r.append("<desc>").append(KmlCDATA(p.FText)).append("</desc>");
    r += "</trkpt>";
    if (i % 8 == 0) r += "\r\n";
  }
  r += "</trkseg></trk>";
  return r;
}

std::string TLWShapeLine::getToKml() {
  if (FPoints.empty() || !getVisible()) return {};
  std::string r = kmlLineHead(*this);
  r += kmlStyleUrl(lineStyleKey(*this));
  r += KmlBeginEndTime(FPoints.front()->FTime, FPoints.back()->FTime);
  r += "<LineString><extrude>1</extrude><tessellate>1</tessellate>"
       "<altitudeMode>clampToGround</altitudeMode><coordinates>";
  for (const auto& p : FPoints) r.append(kmlCoordinate(p->FLng, p->FLat, p->FAlt)).append(" ");
  r += "</coordinates></LineString>";
  TPairs data = kmlPropertyPairs();
  data.emplace_back("type", "polyline");
  data.emplace_back("id", std::to_string(_id));
  r += KmlExtendData(data);
  r += "</Placemark>";
  return r;
}

std::string TLWShapeLine::getToGeoJSON() {
  if (FPoints.size() < 2 || !getVisible()) return {};
  std::string r(R"({"type": "Feature","geometry":{"type":"LineString","coordinates":[)");
  for (size_t i = 0; i < FPoints.size(); ++i) {
    if (i > 0) r += ',';
    r += jsonPosition(FPoints[i]->FLng, FPoints[i]->FLat);
  }
  r.append(R"(]},"properties":{"color":)").append(std::to_string(static_cast<int32_t>(FCOlor)));
  r.append(R"(,"opacity":)").append(std::to_string(FOpacity));
  r.append(R"(,"weight":)").append(std::to_string(FWeight));
  const std::string props = getPropertiesJSON();
  if (!props.empty()) r.append(",").append(props);
  r += "}}";
  return r;
}

std::string TLWShapeLine::getToWkt() {
  if (FPoints.size() < 2 || !getVisible()) return {};
  std::string r("LINESTRING(");
  for (size_t i = 0; i < FPoints.size(); ++i) {
    if (i > 0) r += ',';
    r += wktPair(FPoints[i]->FLng, FPoints[i]->FLat);
  }
  r += ")";
  return r;
}

// =============================================================================================
// Polygons

std::string TLWShapePolygone::getToGpx() {
  if (FPoints.empty() || !getVisible()) return {};
  std::string r("<trk><trkseg>");
  for (const TLWPointLine* p : ringVertices(*this)) r.append("<trkpt ").append(gpxLatLon(p->FLat, p->FLng)).append("/>");
  r += "</trkseg></trk>";
  return r;
}

std::string TLWShapePolygone::getToKml() {
  if (FPoints.empty() || !getVisible()) return {};
  std::string r = kmlLineHead(*this);
  r += kmlStyleUrl(ColorToKmlColor(FCOlor, FOpacity / 100.0)
                       .append(ColorToKmlColor(FFillColor, FOpacity / 100.0))
                       .append(std::to_string(FWeight)));
  r += "<Polygon><outerBoundaryIs><LinearRing><extrude>1</extrude><tessellate>1</tessellate>"
       "<altitudeMode>clampToGround</altitudeMode><coordinates>";
  for (const TLWPointLine* p : ringVertices(*this)) r.append(kmlCoordinate(p->FLng, p->FLat, p->FAlt)).append(" ");
  r += "</coordinates></LinearRing></outerBoundaryIs></Polygon>";
  TPairs data = kmlPropertyPairs();
  data.emplace_back("type", "polygone");
  data.emplace_back("id", std::to_string(IndexOf()));
  r += KmlExtendData(data);
  r += "</Placemark>";
  return r;
}

std::string TLWShapePolygone::getToGeoJSON() {
  auto ring = ringVertices(*this);
  if (!hasArea(ring) || !getVisible()) return {};
  // GeoJSON wants an exterior ring counterclockwise (right-hand rule): a clockwise ring, by its
  // signed area in the longitude/latitude plane, is written backwards.
  double twiceArea = 0;
  for (size_t i = 0; i + 1 < ring.size(); ++i)
    twiceArea += ring[i]->FLng * ring[i + 1]->FLat - ring[i + 1]->FLng * ring[i]->FLat;
  if (twiceArea < 0) std::reverse(ring.begin(), ring.end());
  std::string r(R"({"type": "Feature","geometry":{"type":"Polygon","coordinates":[[)");
  for (size_t i = 0; i < ring.size(); ++i) {
    if (i > 0) r += ',';
    r += jsonPosition(ring[i]->FLng, ring[i]->FLat);
  }
  r.append(R"(]]},"properties":{"color":)").append(std::to_string(static_cast<int32_t>(FCOlor)));
  r.append(R"(,"opacity":)").append(std::to_string(FOpacity));
  r.append(R"(,"weight":)").append(std::to_string(FWeight));
  r.append(R"(,"fillcolor":)").append(std::to_string(static_cast<int32_t>(FFillColor)));
  const std::string props = getPropertiesJSON();
  if (!props.empty()) r.append(",").append(props);
  r += "}}";
  return r;
}

std::string TLWShapePolygone::getToWkt() {
  const auto ring = ringVertices(*this);
  if (!hasArea(ring) || !getVisible()) return {};
  std::string r("POLYGON((");
  for (size_t i = 0; i < ring.size(); ++i) {
    if (i > 0) r += ',';
    r += wktPair(ring[i]->FLng, ring[i]->FLat);
  }
  r += "))";
  return r;
}

}  // namespace orvane
