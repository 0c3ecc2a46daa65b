// What the routing tests share: a real manager, group and route line on a world state (the
// answer readers place manoeuvres with the line's nearest-point search), a geocoding front whose
// addresses are a table, the loopback server with every routing host pointed at it, and the run
// of one request as a routing queue runs it: URL, download, answer.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "routing/ReHere.h"
#include "routing/ReMapBox.h"
#include "routing/ReOpenStreetMap.h"
#include "routing/RePTV.h"
#include "routing/ReTomTom.h"
#include "routing/ReValhalla.h"
#include "routing/ulwRoutePath.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "support/lwTestView.h"

namespace orvane::test {

// Addresses and their first result; every search asked is recorded with its OnlyLocal.
class FakeGeoFront : public TLWGeoLocaliseFront {
public:
  std::map<std::string, std::pair<double, double>> Places;
  std::vector<std::pair<std::string, bool>> Asked;
  int32_t Digits = 5;

  std::string Altitudes(const std::string&) override { return {}; }
  bool OpenStreetMapSearch(const std::string& Address, bool OnlyLocal, double& Latitude, double& Longitude) override {
    Asked.emplace_back(Address, OnlyLocal);
    const auto it = Places.find(Address);
    if (it == Places.end()) return false;
    Latitude = it->second.first;
    Longitude = it->second.second;
    return true;
  }
  int32_t DecimalPrecision() const override { return Digits; }
};

// One engine as a queue binds it.
struct TRoutingEngine {
  const char* Name;
  TLWThreadRoutingUrl Url;
  TLWThreadRoutingExecute Execute;
};

class RoutingTest : public ::testing::Test {
protected:
  RoutingTest() {
    world.SetTileSize(256);
    world.setZoom(14);
    world.FScreenScale = 1;
    world.FWidth = 400;
    world.FHeight = 300;
    CentreView(world, 52.523, 13.392, 14, 400, 300);
    canvas.setSize(400, 300);
    line = manager.getShapes("routes")->Lines()->AddLine();
    for (TLWGlobalString* host : Hosts()) *host = server.Url("");
  }
  ~RoutingTest() override {
    const char* defaults[] = {"https://router.hereapi.com", "https://api.myptv.com", "https://api.tomtom.com",
                              "https://routing.openstreetmap.de", "https://router.project-osrm.org",
                              "https://api.mapbox.com", "https://valhalla1.openstreetmap.de"};
    size_t i = 0;
    for (TLWGlobalString* host : Hosts()) *host = std::string(defaults[i++]);
  }
  static std::vector<TLWGlobalString*> Hosts() {
    return {&_HERE_ROUTING_URL, &_PTV_ROUTING_URL, &_TOMTOM_ROUTING_URL, &_OPENSTREETMAP_ROUTING_URL,
            &_OSRM_ROUTING_URL, &_MAPBOX_ROUTING_URL, &_VALHALLA_ROUTING_URL};
  }

  // A request for the route line with the way points as latitude, longitude texts.
  std::unique_ptr<TLWThreadDataRoute> Request(const std::vector<std::string>& LatLngs, TMQRouteType Type = rtCar) {
    auto r = std::make_unique<TLWThreadDataRoute>(&front);
    for (const std::string& v : LatLngs) r->LatLngWayPoints()->Add(v);
    r->setRouteType(Type);
    r->setLine(line);
    r->setASynchronous(false);
    return r;
  }

  // Builds the URL, fetches the answer from the loopback server (which answers Status and Body
  // to any path) and reads it. False when no URL was built or the download failed.
  bool Run(TLWThreadDataRoute& R, const TRoutingEngine& E, const std::string& Body, int Status = 200,
           const std::string& ContentType = "application/json") {
    server.OnPrefix("/", [=](const TRecordedRequest&, TTestResponse& out) {
      out.Status = Status;
      out.ContentType = ContentType;
      out.Body = Body;
    });
    E.Url(&R);
    if (R.Url().empty() || !R.Fetch()) return false;
    bool valid = false;
    E.Execute(&R, valid);
    R.setValid(valid);
    return true;
  }
  // The fixture text of tests/data/routing/<name>.
  static std::string Fixture(const std::string& Name) {
    std::ifstream in(DataFile("routing/" + Name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The request target the server saw last (path and query).
  std::string LastTarget() const {
    const auto requests = server.Requests();
    return requests.empty() ? std::string() : requests.back().Target;
  }

  TestServer server;  // first: freed after the requests' clients
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapeLine* line = nullptr;
  FakeGeoFront front;
};

inline const TRoutingEngine kHere{"here", HereRoutingUrl, HereRoutingExecute};
inline const TRoutingEngine kPTV{"ptv", PTVRoutingUrl, PTVRoutingExecute};
inline const TRoutingEngine kTomTom{"tomtom", TomTomRoutingUrl, TomTomRoutingExecute};
inline const TRoutingEngine kOSRM{"osrm", OSRMRoutingUrl, OSRMRoutingExecute};
inline const TRoutingEngine kOpenStreetMap{"openstreetmap", OpenStreetMapRoutingUrl, OSRMRoutingExecute};
inline const TRoutingEngine kMapBox{"mapbox", MapBoxRoutingUrl, MapBoxRoutingExecute};
inline const TRoutingEngine kValhalla{"valhalla", MapZenRoutingUrl, MapZenRoutingExecute};

}  // namespace orvane::test
