// Text builders of the exchange formats.
#include "core/ulwMapUtil_kml.h"

namespace orvane {

namespace {
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
}

std::string KmlDocument(std::string_view Body) {
  std::string r(kXmlDeclaration);
  r += "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">"
       "<Document>";
  r += Body;
  r += "</Document></kml>";
  return r;
}

std::string GpxDocument(std::string_view Body) {
  std::string r(kXmlDeclaration);
  r += "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\""
       " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
       " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\""
       " version=\"1.1\" creator=\"TLWOrvane\">";
  r += Body;
  r += "</gpx>";
  return r;
}

}  // namespace orvane
