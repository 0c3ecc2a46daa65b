// Text builders of the exchange formats: the KML 2.2 and GPX 1.1 document envelopes.
#pragma once

#include <string>
#include <string_view>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// XML declaration, the "kml" element (KML 2.2 as default namespace, the extension namespace under
// "gx"), "<Document>" Body "</Document></kml>" on one line.
std::string KmlDocument(std::string_view Body);
// XML declaration, the "gpx" element (GPX 1.1 as default namespace, "xsi" with the GPX 1.1 schema
// location, version 1.1, creator TLWOrvane), Body, "</gpx>".
std::string GpxDocument(std::string_view Body);

}  // namespace orvane
ORVANE_PUBLIC_END
