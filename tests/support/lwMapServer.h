// A real MapServer on the loopback address for the OGC layer tests.
//
// Requests to the path /mapserv of the server run the `mapserv` program once each, as a CGI
// program: QUERY_STRING and REQUEST_METHOD (and, for a POST, the body on its standard input)
// come from the request, MAPSERVER_CONFIG_FILE names tests/data/mapserver/mapserver.conf, which
// serves the mapfile tests/data/mapserver/places.map under the name PLACES. The program's CGI
// headers (Content-Type, Status) become the answer's.
//
// The map "demo" (EPSG:4326 and EPSG:3857, extent 0 38 18 52) holds three 2-degree squares of
// tests/data/mapserver/places.geojson:
//   id 1 "Northfield"  lon 2..4,   lat 48..50  drawn red   (255 0 0),  day 2024-01-01
//   id 2 "Southmere"   lon 8..10,  lat 40..42  drawn green (0 255 0),  day 2024-01-02
//   id 3 "Eastport"    lon 14..16, lat 44..46  drawn blue  (0 0 255),  day 2024-01-03
// Layers: "places" (the three squares, one class and legend entry each) and "days" (magenta,
// with the time dimension 2024-01-01/2024-01-03/P1D on the attribute "day", default
// 2024-01-01). Both are queryable; images are PNG with transparency.
// WMS 1.1.1 and 1.3.0: GetCapabilities, GetMap, GetFeatureInfo (INFO_FORMAT json, which answers
// GeoJSON, application/vnd.ogc.gml or text/plain), GetLegendGraphic.
// WFS 1.0.0, 1.1.0 and 2.0.0: GetCapabilities, DescribeFeatureType, GetFeature (OUTPUTFORMAT
// geojson answers GeoJSON).
//
// Tests that need it start with ORVANE_REQUIRE_MAPSERVER(), which skips the test with the
// reason when mapserv cannot run here.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/ulwMapUtil_globals.h"
#include "support/lwServiceFaults.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {

// One run of mapserv.
struct TMapServerAnswer {
  int Status = 0;           // from the CGI "Status:" header, 200 without one; 0 when it did not run
  std::string ContentType;  // from the CGI "Content-Type:" header
  std::string Body;
  std::string Errors;       // what it wrote on its standard error
};

// While it lives, requests wait for a silent server as long as a loaded machine needs (the read
// time-out, the tile and service deadlines): mapserv answers only once its whole run is over,
// which there takes seconds. Clients take these when they are made, so a fixture holds one
// before it makes its map.
class TPatientRequests {
public:
  TPatientRequests();

private:
  TSetting<int32_t> FRead, FTileDeadline;
  TScopedServiceLimits FLimits;
};

class TMapServer {
public:
  // Empty when mapserv can serve the test map here, otherwise why not (checked once).
  static const std::string& Unavailable();

  // Starts a loopback server whose /mapserv path runs mapserv.
  TMapServer();
  ~TMapServer();
  TMapServer(const TMapServer&) = delete;
  TMapServer& operator=(const TMapServer&) = delete;

  TestServer& Server() { return *FServer; }
  // "http://127.0.0.1:<port>/mapserv?map=PLACES": the service's address, to which a client
  // appends "&SERVICE=...".
  std::string ServiceUrl() const;
  // ServiceUrl() + "&" + Query.
  std::string Url(const std::string& Query) const;

  // Runs mapserv once without HTTP: Query is the QUERY_STRING (without map=), Host the
  // "host:port" its answers name as their own address.
  static TMapServerAnswer Run(const std::string& Query, const std::string& Method = "GET",
                              const std::string& Body = {}, const std::string& Host = "127.0.0.1:80");

private:
  std::unique_ptr<TestServer> FServer;
};

}  // namespace orvane::test

// Skips the current test, with the reason, when mapserv cannot run. Otherwise the rest of the
// test's requests are patient (TPatientRequests).
#define ORVANE_REQUIRE_MAPSERVER()                                                  \
  do {                                                                              \
    if (!::orvane::test::TMapServer::Unavailable().empty())                         \
      GTEST_SKIP() << "MapServer: " << ::orvane::test::TMapServer::Unavailable();   \
  } while (0);                                                                      \
  const ::orvane::test::TPatientRequests orvaneMapServerPatience
