// Wrappers of exported geodata into whole documents.
#pragma once

#include <string>
#include <string_view>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Text inside a KML 2.2 document: XML declaration, the kml root with the gx extension namespace,
// and one Document element holding Text.
std::string KmlDocument(std::string_view Text);
// Text inside a GPX 1.1 document: XML declaration and the gpx root with its schema location and
// the creator "TLWOrvane".
std::string GpxDocument(std::string_view Text);

}  // namespace orvane
ORVANE_PUBLIC_END
