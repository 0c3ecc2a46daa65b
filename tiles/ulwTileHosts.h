// The hosts of the built-in tile providers.
//
// Every provider URL builder of TOrvaneServer takes its host from this table, so an application
// can move a provider to another address (a mirror, a proxy, a test server) without touching
// the paths and queries, which are fixed by the builders. Each entry is a package-wide setting:
// it holds its default from the moment the library is loaded, the application may change it at
// any time and from any thread, and the next URL built reads the new value.
//
// A value is a host name, optionally with ":port", without scheme and without a trailing "/".
// Where a builder puts a subdomain letter or a server number in front ("a." + host), the value
// is the part after that prefix. The entries of services spread over numbered servers hold the
// placeholder "{n}", which the builder replaces with the server number it chose.
#pragma once

#include <cstdint>
#include <string>

#include "core/ulwMapUtil_globals.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// ---- OpenStreetMap and community tile servers -------------------------------------------------
extern TLWGlobalString _TILE_HOST_OSM;              // standard tile layer
extern TLWGlobalString _TILE_HOST_OSMFR;            // OpenStreetMap France (also the HOT layer)
extern TLWGlobalString _TILE_HOST_OSMDE;            // OpenStreetMap Germany
extern TLWGlobalString _TILE_HOST_OSMCH;            // OpenStreetMap Switzerland
extern TLWGlobalString _TILE_HOST_HYDDA;            // OpenStreetMap Sweden
extern TLWGlobalString _TILE_HOST_CYCLOSM;          // CyclOSM
extern TLWGlobalString _TILE_HOST_OPENTOPOMAP;      // OpenTopoMap
extern TLWGlobalString _TILE_HOST_OPENRAILWAYMAP;   // OpenRailwayMap
extern TLWGlobalString _TILE_HOST_WAYMARKEDTRAILS;  // WayMarkedTrails
extern TLWGlobalString _TILE_HOST_OPNV;             // public transport map
extern TLWGlobalString _TILE_HOST_OPENSNOWMAP;      // OpenSnowMap tiles
// The OpenSnowMap site: the "Referer" header its tile server expects (ends with "/").
extern TLWGlobalString _SITE_OPENSNOWMAP;

// ---- Commercial and institutional services ----------------------------------------------------
extern TLWGlobalString _TILE_HOST_MAPQUEST;       // open tiles, numbered servers ("{n}" = 1 to 4)
extern TLWGlobalString _TILE_HOST_CLOUDMADE;
extern TLWGlobalString _TILE_HOST_ARCGIS;         // ArcGIS Online tile services
extern TLWGlobalString _TILE_HOST_THUNDERFOREST;  // also the OpenCycleMap layer
extern TLWGlobalString _TILE_HOST_GEOAPIFY;
extern TLWGlobalString _TILE_HOST_STADIAMAPS;
extern TLWGlobalString _TILE_HOST_MAPILLARY;      // coverage tiles
extern TLWGlobalString _TILE_HOST_AQICN;          // air-quality index tiles
extern TLWGlobalString _TILE_HOST_GOOGLE;         // 2D map tiles (and their sessions)
extern TLWGlobalString _TILE_HOST_MAPTILER;
extern TLWGlobalString _TILE_HOST_AZURE;
extern TLWGlobalString _TILE_HOST_HERE;           // base map tiles v3
extern TLWGlobalString _TILE_HOST_HERE_MAPTILE;   // map tile 2.1: after "{n}.{kind}."
extern TLWGlobalString _TILE_HOST_MAPBOX;         // styles and raster APIs
extern TLWGlobalString _TILE_HOST_MAPZEN;         // vector tiles
extern TLWGlobalString _TILE_HOST_TOMTOM;         // map and traffic tiles
extern TLWGlobalString _TILE_HOST_TOPPLUSOPEN;    // German federal TopPlusOpen WMTS
extern TLWGlobalString _TILE_HOST_IGN;            // IGN WMTS
extern TLWGlobalString _TILE_HOST_YANDEX;         // map renderer
extern TLWGlobalString _TILE_HOST_YANDEX_SAT;     // satellite, numbered servers ("{n}" = 1 to 3)
extern TLWGlobalString _TILE_HOST_YANDEX_PEOPLE;  // people's map, numbered servers ("{n}" = 1 to 3)
extern TLWGlobalString _TILE_HOST_BING_REST;      // Bing Maps REST: imagery metadata and elevations
extern TLWGlobalString _TILE_HOST_OPENWEATHER;    // weather map tiles: after "a." to "d."
extern TLWGlobalString _TILE_HOST_OPENWEATHER_SAT;  // satellite imagery tiles: after "a." to "c."

// Host with its "{n}" placeholder (each occurrence) replaced by the decimal N.
std::string TileHostNumbered(const std::string& Host, int32_t N);

}  // namespace orvane
ORVANE_PUBLIC_END
