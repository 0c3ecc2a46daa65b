// The axis order of a coordinate system, as WMS 1.3.0 writes its boxes.
//
// WMS 1.3.0 writes a box in the axis order of its coordinate system, as the EPSG database defines
// it: latitude first for EPSG:4326, easting first for Web Mercator, Lambert 93 (EPSG:2154) or
// UTM, northing first for EPSG:3035 or the Gauss-Krueger zones. The order is asked of PROJ's
// database once per code and kept for the process. When PROJ cannot answer (no database, a code
// it does not know), geographic codes (4000 to 4999) are taken as latitude first and every other
// code as easting first, the order of almost every projected system. Versions before 1.3 (1.0
// and 1.1) always write longitude (easting) first.
//
// Threads: any; the lookups are serialised (one PROJ context at a time, made and freed inside the
// lock), so the tile builders may ask on the download threads.
#pragma once

#include <cstdint>
#include <string>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Whether the first axis of EPSG:Code is the latitude or the northing.
bool CRSNorthingFirst(int32_t Code);
// Whether a WMS version writes boxes in the axis order of the system (1.3 and later).
bool WMSUsesAxisOrder(const std::string& Version);

}  // namespace orvane
ORVANE_PUBLIC_END
