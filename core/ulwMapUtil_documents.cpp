// Wrappers of exported geodata into whole documents.
#include "core/ulwMapUtil_documents.h"

namespace orvane {

// Copies an XML fragment unchanged between a fixed header and its closing tags, so callers must
// pass well-formed UTF-8 without an XML declaration or root element.
std::string KmlDocument(std::string_view Text) {
  std::string doc(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\r\n"
      "<Document>\r\n");
  doc.append(Text);
  doc.append("\r\n</Document>\r\n</kml>\r\n");
  return doc;
}

std::string GpxDocument(std::string_view Text) {
  // The root declares xsi because its own schemaLocation attribute uses that prefix.
  std::string doc(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<gpx version=\"1.1\" creator=\"TLWOrvane\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\r\n");
  doc.append(Text);
  // With no wrapper element inside gpx, Text's elements become the root's direct children.
  doc.append("\r\n</gpx>\r\n");
  return doc;
}

}  // namespace orvane
