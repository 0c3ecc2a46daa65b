// A registered map control on a headless host, with every geocoding and routing service pointed
// at a loopback server that answers from the recorded fixtures.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/control_fixture.h"
#include "control/ulwOrvaneControl_registered.h"
#include "core/ulwMapUtil_globals.h"
#include "routing/ReOpenStreetMap.h"
#include "routing/ReValhalla.h"
#include "services/ulwGeocoders.h"
#include "services/ulwgeoLocalise.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {

inline std::string ReadFixture(const std::string& Relative) {
  std::ifstream in(DataFile(Relative), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RegisteredTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    globals = {&_NOMINATIM_SERVER, &_ARCGIS_GEOCODE_URL, &_OSRM_ROUTING_URL, &_OPENSTREETMAP_ROUTING_URL,
               &_NOMINATIM_WEB_SERVICE, &_NOMINATIM_REVERSE_WEB_SERVICE};
    for (TLWGlobalString* g : globals) saved.push_back(g->get());
    const std::string base = server.Url("");
    _NOMINATIM_SERVER = base;
    _ARCGIS_GEOCODE_URL = base + "/arcgis";
    _OSRM_ROUTING_URL = base;
    _OPENSTREETMAP_ROUTING_URL = base;
    _NOMINATIM_WEB_SERVICE = base + "/mq/search?format=xml&q=";
    _NOMINATIM_REVERSE_WEB_SERVICE = base + "/mq/reverse?format=xml&";
    server.OnPrefix("/", [this](const TRecordedRequest& Request, TTestResponse& Response) {
      std::lock_guard<std::mutex> g(lock);
      for (const auto& [prefix, body] : answers)
        if (Request.Path.find(prefix) != std::string::npos) {
          Response.ContentType = "text/plain";
          Response.Body = body;
          return;
        }
      Response.Status = 404;
      Response.Body = "not found";
    });
  }
  void TearDown() override {
    maps.clear();
    // The handlers use the members below the server, which go first.
    server.Stop();
    ControlTest::TearDown();
    for (size_t i = 0; i < globals.size(); ++i) *globals[i] = saved[i];
  }

  // Answers every request whose path holds Fragment with Body (the first fragment added wins).
  void Answer(const std::string& Fragment, const std::string& Body) {
    std::lock_guard<std::mutex> g(lock);
    answers.emplace_back(Fragment, Body);
  }
  // Requests whose target holds Fragment.
  size_t Asked(const std::string& Fragment) {
    size_t n = 0;
    for (const TRecordedRequest& r : server.Requests())
      if (r.Target.find(Fragment) != std::string::npos) ++n;
    return n;
  }

  // The last request whose target holds Fragment (an empty target when none).
  std::string LastTarget(const std::string& Fragment) {
    std::string last;
    for (const TRecordedRequest& r : server.Requests())
      if (r.Target.find(Fragment) != std::string::npos) last = r.Target;
    return last;
  }

  // A registered map on the host's form, its front asking the loopback server.
  TLWOrvane* NewOrvane(bool Designing = false) {
    maps.push_back(std::make_unique<TLWOrvane>(host->Form(), Designing));
    TLWOrvane* map = maps.back().get();
    map->SetBounds(0, 0, 400, 300);
    // The loopback server speaks plain HTTP, which the front then asks for.
    map->setSSL(false);
    if (TLWGeoLocalise* geo = Front(*map)) {
      geo->setNominatimServeur(server.Url(""));
      geo->setOptimizeRoute(false);
    }
    return map;
  }
  static TLWGeoLocalise* Front(TOrvaneControl& Map) { return dynamic_cast<TLWGeoLocalise*>(Map.GeoLocalise()); }

  TestServer server;
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> answers;
  std::vector<TLWGlobalString*> globals;
  std::vector<std::string> saved;
  std::vector<std::unique_ptr<TLWOrvane>> maps;
};

// The same with the Nominatim search and reverse answers recorded.
class RegisteredGeocodeTest : public RegisteredTest {
protected:
  void SetUp() override {
    RegisteredTest::SetUp();
    Answer("/search", ReadFixture("geocode/nominatim_search.xml"));
    Answer("/reverse", ReadFixture("geocode/nominatim_reverse.xml"));
  }
};

}  // namespace orvane::test
