// WMS GetMap addresses as the WMS layers send them, and the axis order of a coordinate system.
//
// Axis order. WMS 1.3.0 writes a box in the axis order of its coordinate system, as the EPSG
// database defines it: latitude first for EPSG:4326, easting first for Web Mercator, Lambert 93
// (EPSG:2154) or UTM, northing first for EPSG:3035 or the Gauss-Krueger zones. The order is asked
// of PROJ's database once per code and kept for the process. When PROJ cannot answer (no
// database, a code it does not know), geographic codes (4000 to 4999) are taken as latitude first
// and every other code as easting first, the order of almost every projected system.
// Versions before 1.3 (1.0 and 1.1) always write longitude (easting) first.
//
// Threads: any; the lookups are serialised (one PROJ context at a time).
#pragma once

#include <cstdint>
#include <string>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWWorldInfo;

// Whether the first axis of EPSG:Code is the latitude or the northing.
bool CRSNorthingFirst(int32_t Code);
// Whether a WMS version writes boxes in the axis order of the system (1.3 and later).
bool WMSUsesAxisOrder(const std::string& Version);
// The BBOX value of a GetMap request from WGS 84 corners converted to EPSG:Code when it is not
// 4326 (World gives the conversion; nullptr: none): west, south, east, north joined by "%2C"
// before 1.3; in the system's axis order joined by "," from 1.3 on. Six decimals.
std::string WMSGetMapBox(const TLWWorldInfo* World, const std::string& Version, int32_t Code, double NELat,
                         double NELng, double SWLat, double SWLng);
// The query of a GetMap request (without the address). Layers and Styles are given encoded;
// Time is encoded here (escapes already made are kept).
std::string WMSGetMapQuery(const std::string& Version, const std::string& Layers, int32_t Code,
                           const std::string& Box, const std::string& Width, const std::string& Height, const std::string& Time,
                           const std::string& Styles);
// A TIME value ready for a query.
std::string WMSEncodeTime(const std::string& Time);

}  // namespace orvane
ORVANE_PUBLIC_END
