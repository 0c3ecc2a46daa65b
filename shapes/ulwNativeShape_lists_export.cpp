// GPX, KML, GeoJSON and WKT fragments of the typed lists: the fragments of their shapes, walked
// under the list's lock. A shape that writes nothing (hidden, or without a valid geometry) leaves
// no item, so the joined GeoJSON and WKT never hold empty members.
#include <set>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_kml.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

enum class TExport : uint8_t { Gpx, Kml, GeoJSON, Wkt };

std::string fragmentOf(TLWShape& shape, TExport kind) {
  switch (kind) {
    case TExport::Gpx: return shape.getToGpx();
    case TExport::Kml: return shape.getToKml();
    case TExport::GeoJSON: return shape.getToGeoJSON();
    case TExport::Wkt: return shape.getToWkt();
  }
  return {};
}

// GPX and KML: each fragment followed by CR LF. GeoJSON and WKT: fragments joined by ",".
std::string joinFragments(const TLWShapeList& list, TExport kind) {
  const bool lines = kind == TExport::Gpx || kind == TExport::Kml;
  std::string r;
  for (int32_t i = 0; i < list.Count(); ++i) {
    std::string f = fragmentOf(*list.getShape(i), kind);
    if (f.empty()) continue;
    if (!lines && !r.empty()) r += ',';
    r += f;
    if (lines) r += "\r\n";
  }
  return r;
}

// Nothing for a list that is not serialised; else joinFragments under the list's lock.
std::string serialisedFragments(const TLWShapeList& list, TCriticalSection& lock, TExport kind) {
  if (!list.Serialize()) return {};
  TLockGuard guard(lock);
  return joinFragments(list, kind);
}

// The styles of the lines and polygons whose placemarks are written, one per distinct key in the
// order met, then the placemarks.
template <class TShape, class KeyOf, class StyleOf>
std::string kmlWithStyles(const TLWShapeList& list, KeyOf keyOf, StyleOf styleOf) {
  std::set<std::string> seen;
  std::string styles, placemarks;
  for (int32_t i = 0; i < list.Count(); ++i) {
    auto& shape = static_cast<TShape&>(*list.getShape(i));
    std::string placemark = shape.getToKml();
    if (placemark.empty()) continue;
    std::string key = keyOf(shape);
    if (seen.insert(key).second) {
      styles.append("<Style id=\"").append(XmlEscape(key)).append("\">").append(styleOf(shape)).append("</Style>");
    }
    placemarks += placemark;
  }
  return styles + placemarks;
}

std::string lineColor(const TLWShapeLine& line) { return ColorToKmlColor(line.Color(), line.Opacity() / 100.0); }

std::string lineStyle(const TLWShapeLine& line) {
  return std::string("<LineStyle><color>")
      .append(lineColor(line))
      .append("</color><width>")
      .append(std::to_string(line.Weight()))
      .append("</width></LineStyle>");
}

}  // namespace

// ---- Info windows -------------------------------------------------------------------------------

std::string TLWShapeInfoWindowList::getToGpx() {
  TLockGuard lock(critSect());
  return joinFragments(*this, TExport::Gpx);
}

std::string TLWShapeInfoWindowList::getToKml() {
  TLockGuard lock(critSect());
  return joinFragments(*this, TExport::Kml);
}

std::string TLWShapeInfoWindowList::getToGeoJSON() {
  TLockGuard lock(critSect());
  return joinFragments(*this, TExport::GeoJSON);
}

std::string TLWShapeInfoWindowList::getToWKT() { return {}; }

// ---- Points of interest and markers ---------------------------------------------------------------

std::string TLWShapePOIList::getToGpx() { return serialisedFragments(*this, critSect(), TExport::Gpx); }
std::string TLWShapePOIList::getToKml() { return serialisedFragments(*this, critSect(), TExport::Kml); }
std::string TLWShapePOIList::getToGeoJSON() { return serialisedFragments(*this, critSect(), TExport::GeoJSON); }
std::string TLWShapePOIList::getToWKT() { return serialisedFragments(*this, critSect(), TExport::Wkt); }

std::string TLWShapeMarkerList::getToGpx() { return serialisedFragments(*this, critSect(), TExport::Gpx); }
std::string TLWShapeMarkerList::getToKml() { return serialisedFragments(*this, critSect(), TExport::Kml); }
std::string TLWShapeMarkerList::getToGeoJSON() { return serialisedFragments(*this, critSect(), TExport::GeoJSON); }
std::string TLWShapeMarkerList::getToWKT() { return serialisedFragments(*this, critSect(), TExport::Wkt); }

// ---- Lines and polygons ---------------------------------------------------------------------------

std::string TLWShapeLineList::getToGpx() { return serialisedFragments(*this, critSect(), TExport::Gpx); }

std::string TLWShapeLineList::getToKml() {
  if (!Serialize()) return {};
  TLockGuard lock(critSect());
  return kmlWithStyles<TLWShapeLine>(
      *this, [](const TLWShapeLine& l) { return lineColor(l).append(std::to_string(l.Weight())); }, lineStyle);
}

std::string TLWShapeLineList::getToGeoJSON() { return serialisedFragments(*this, critSect(), TExport::GeoJSON); }

std::string TLWShapeLineList::getToWKT() { return serialisedFragments(*this, critSect(), TExport::Wkt); }

std::string TLWShapePolygoneList::getToGpx() { return serialisedFragments(*this, critSect(), TExport::Gpx); }

std::string TLWShapePolygoneList::getToKml() {
  if (!Serialize()) return {};
  TLockGuard lock(critSect());
  auto fillColor = [](const TLWShapePolygone& p) { return ColorToKmlColor(p.FillColor(), p.Opacity() / 100.0); };
  return kmlWithStyles<TLWShapePolygone>(
      *this,
      [&](const TLWShapePolygone& p) { return lineColor(p).append(fillColor(p)).append(std::to_string(p.Weight())); },
      [&](const TLWShapePolygone& p) {
        return lineStyle(p).append("<PolyStyle><color>").append(fillColor(p)).append(
            "</color><fill>1</fill><outline>1</outline></PolyStyle>");
      });
}

std::string TLWShapePolygoneList::getToGeoJSON() { return serialisedFragments(*this, critSect(), TExport::GeoJSON); }

std::string TLWShapePolygoneList::getToWKT() { return serialisedFragments(*this, critSect(), TExport::Wkt); }

}  // namespace orvane
