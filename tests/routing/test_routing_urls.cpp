// The request URLs of the six engines, as the loopback server receives them: a table of
// requests (positions, addresses, route types, optimisation, locale, key, parameters) per engine
// with the exact path and query; values percent-encoded only where they would break the query;
// way points that cannot be written make no request.
#include <string>
#include <vector>

#include "routing_fixture.h"

namespace orvane::test {
namespace {

// Way points are flat lists of text, latitude before longitude. The expected URLs keep that order
// for HERE, PTV and TomTom but swap each pair for OSRM, OpenStreetMap and MapBox, so 52.517037,
// 13.38886 becomes 13.38886,52.517037 there.
const std::vector<std::string> kTwo = {"52.517037", "13.38886", "52.529407", "13.397634"};
// The middle pair, 52.523 and 13.392, is the intermediate point. HERE writes it as a separate via
// after the destination, while the other engines keep it in its place between the two ends.
const std::vector<std::string> kThree = {"52.517037", "13.38886", "52.523", "13.392", "52.529407", "13.397634"};

// One request and the target it must produce. The test loop copies the fields into a route request
// one by one, so a new setting needs both a field here and a setter call there.
struct TUrlCase {
  const TRoutingEngine* Engine;
  std::vector<std::string> Points;
  TMQRouteType Type;
  bool Optimized;
  const char* Locale;
  const char* Key;
  const char* Params;
  const char* Target;  // path and query as the server receives them
};

// Percent-decoding of a query, to compare the Valhalla JSON with its written form.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The bound requires two characters after the percent sign, so an escape at the very end is
    // still decoded and a shorter one is copied as it stands. Two characters that are no hex
    // digits would make std::stoi throw. A plus sign is not turned into a space.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      // Passes the two hex digits; the loop's own increment then passes the percent sign.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

TEST_F(RoutingTest, EachEngineRequestsTheExactUrlOfItsRequest) {
  const TUrlCase cases[] = {
      {&kHere, kTwo, rtCar, false, "en-US", "k1", "",
       "/v8/routes?transportMode=car&origin=52.517037,13.38886&destination=52.529407,13.397634"
       "&return=polyline,turnbyturnactions,summary,tolls&apiKey=k1"},
      {&kHere, kThree, rtPedestrian, false, "en-US", "k1", "lang=de-DE",
       "/v8/routes?transportMode=pedestrian&origin=52.517037,13.38886&destination=52.529407,13.397634"
       "&via=52.523,13.392!passThrough=true&lang=de-DE&return=polyline,turnbyturnactions,summary,tolls&apiKey=k1"},
      {&kHere, kTwo, rtTruck, false, "", "k 1", "",
       "/v8/routes?transportMode=truck&origin=52.517037,13.38886&destination=52.529407,13.397634"
       "&return=polyline,turnbyturnactions,summary,tolls&apiKey=k%201"},
      {&kHere, kTwo, rtBicycle, true, "", "k1", "",
       "/v8/routes?transportMode=bicycle&origin=52.517037,13.38886&destination=52.529407,13.397634"
       "&return=polyline,turnbyturnactions,summary,tolls&apiKey=k1"},
      {&kPTV, kTwo, rtCar, false, "de-DE", "k2", "",
       "/routing/v1/routes?waypoints=52.517037,13.38886;includeLastMeters&waypoints=52.529407,13.397634;"
       "includeLastMeters&options[language]=de&profile=EUR_CAR&results=MONETARY_COSTS,POLYLINE,MANEUVER_EVENTS,"
       "TOLL_SECTIONS,TOLL_COSTS,TOLL_SYSTEMS&options[trafficMode]=AVERAGE&apiKey=k2"},
      {&kPTV, kThree, rtTruck, false, "fr_FR", "k2", "results=POLYLINE",
       "/routing/v1/routes?waypoints=52.517037,13.38886;includeLastMeters&waypoints=52.523,13.392;"
       "includeLastMeters&waypoints=52.529407,13.397634;includeLastMeters&options[language]=fr"
       "&options[trafficMode]=AVERAGE&results=POLYLINE&apiKey=k2"},
      {&kPTV, kTwo, rtBicycle, false, "", "k2", "profile=BICYCLE_FAST&options=x",
       "/routing/v1/routes?waypoints=52.517037,13.38886;includeLastMeters&waypoints=52.529407,13.397634;"
       "includeLastMeters&results=MONETARY_COSTS,POLYLINE,MANEUVER_EVENTS,TOLL_SECTIONS,TOLL_COSTS,TOLL_SYSTEMS"
       "&profile=BICYCLE_FAST&options=x&apiKey=k2"},
      {&kPTV, kTwo, rtPedestrian, false, "it", "k2", "",
       "/routing/v1/routes?waypoints=52.517037,13.38886;includeLastMeters&waypoints=52.529407,13.397634;"
       "includeLastMeters&options[language]=it&profile=PEDESTRIAN&results=MONETARY_COSTS,POLYLINE,MANEUVER_EVENTS,"
       "TOLL_SECTIONS,TOLL_COSTS,TOLL_SYSTEMS&options[trafficMode]=AVERAGE&apiKey=k2"},
      {&kTomTom, kTwo, rtShortest, false, "en-GB", "k3", "",
       "/routing/1/calculateRoute/52.517037%2C13.38886%3A52.529407%2C13.397634/json?computeBestOrder=false"
       "&routeRepresentation=polyline&computeTravelTimeFor=all&instructionsType=text&language=en-GB"
       "&travelMode=car&routeType=shortest&traffic=true&key=k3"},
      {&kTomTom, kThree, rtTruck, true, "en-GB", "k3", "routeType=eco&avoid=tollRoads",
       "/routing/1/calculateRoute/52.517037%2C13.38886%3A52.523%2C13.392%3A52.529407%2C13.397634/json"
       "?computeBestOrder=true&routeRepresentation=polyline&computeTravelTimeFor=all&instructionsType=text"
       "&language=en-GB&travelMode=truck&traffic=true&routeType=eco&avoid=tollRoads&key=k3"},
      {&kTomTom, kTwo, rtPedestrian, false, "nl", "k3", "traffic=false",
       "/routing/1/calculateRoute/52.517037%2C13.38886%3A52.529407%2C13.397634/json?computeBestOrder=false"
       "&routeRepresentation=polyline&computeTravelTimeFor=all&instructionsType=text&language=nl"
       "&travelMode=pedestrian&routeType=fastest&traffic=false&key=k3"},
      {&kOSRM, kTwo, rtCar, false, "en", "", "",
       "/route/v1/driving/13.38886,52.517037;13.397634,52.529407?steps=true&geometries=polyline6&overview=full"},
      {&kOSRM, kThree, rtFastest, true, "en", "", "",
       "/trip/v1/driving/13.38886,52.517037;13.392,52.523;13.397634,52.529407?steps=true&geometries=polyline6"
       "&overview=full&roundtrip=false&source=first"},
      {&kOpenStreetMap, kTwo, rtBicycle, false, "en", "", "alternatives=false",
       "/routed-bike/route/v1/driving/13.38886,52.517037;13.397634,52.529407?steps=true&geometries=polyline6"
       "&overview=full&alternatives=false"},
      {&kOpenStreetMap, kThree, rtPedestrian, true, "en", "", "roundtrip=true",
       "/routed-foot/trip/v1/driving/13.38886,52.517037;13.392,52.523;13.397634,52.529407?steps=true"
       "&geometries=polyline6&overview=full&roundtrip=true"},
      {&kOpenStreetMap, kTwo, rtTruck, false, "en", "", "",
       "/routed-car/route/v1/driving/13.38886,52.517037;13.397634,52.529407?steps=true&geometries=polyline6"
       "&overview=full"},
      {&kMapBox, kTwo, rtCar, false, "fr", "pk.x", "",
       "/directions/v5/mapbox/driving/13.38886,52.517037;13.397634,52.529407;13.397634,52.529407.json?language=fr"
       "&overview=full&steps=true&geometries=polyline6&access_token=pk.x"},
      {&kMapBox, kThree, rtBicycle, true, "fr", "pk.x", "",
       "/optimized-trips/v1/mapbox/cycling/13.38886,52.517037;13.392,52.523;13.397634,52.529407.json?language=fr"
       "&overview=full&steps=true&geometries=polyline6&access_token=pk.x&roundtrip=false&source=first"
       "&destination=last"},
      {&kMapBox, kThree, rtPedestrian, false, "fr", "pk.x", "exclude=ferry",
       "/directions/v5/mapbox/walking/13.38886,52.517037;13.392,52.523;13.397634,52.529407.json?language=fr"
       "&overview=full&steps=true&geometries=polyline6&access_token=pk.x&exclude=ferry"},
  };
  for (const TUrlCase& c : cases) {
    // The route type reaches each URL differently. OpenStreetMap puts it in the path prefix
    // (routed-bike, routed-foot, and routed-car for a truck), OSRM says driving for both types
    // tried here, and PTV sends no profile for a truck.
    auto r = Request(c.Points, c.Type);
    // For OSRM, OpenStreetMap and MapBox, optimisation selects another service in the path, trip
    // or optimized-trips, with the start fixed unless the parameters say otherwise. TomTom only
    // turns computeBestOrder to true, and the optimised HERE row expects nothing extra in its URL.
    r->setOptimizedRoute(c.Optimized);
    // PTV gets only the language part, so de-DE and fr_FR become de and fr, and an empty locale
    // leaves the option out. TomTom sends en-GB whole, and the HERE rows expect no language taken
    // from the locale.
    r->setLocale(c.Locale);
    r->setEngineKey(c.Key);
    // A parameter given by the caller replaces the engine's default of the same name, so it is
    // never sent twice: traffic=false removes TomTom's traffic=true. A PTV parameter named options
    // also removes options[trafficMode], and roundtrip=true on an optimised OpenStreetMap route
    // drops source=first along with roundtrip=false.
    r->setParams(c.Params);
    // The empty JSON object holds no route, so the outcome of the run is not checked; only the URL
    // matters here.
    Run(*r, *c.Engine, "{}");
    // The request's own URL is compared with the server's address added, and the next check
    // compares what arrived, so a change made while sending would show as well.
    EXPECT_EQ(r->Url(), server.Url(c.Target)) << c.Engine->Name;
    EXPECT_EQ(LastTarget(), c.Target) << c.Engine->Name;
  }
}

TEST_F(RoutingTest, ValhallaSendsItsRequestAsPercentEncodedJson) {
  // Json is the decoded text expected in the query. The cases cover the intermediate point, marked
  // as type through, and the costing chosen for each route type, such as auto_shorter for
  // rtShortest and bus for rtMultimodal. The locale with a quote, a brace and an ampersand must
  // stay inside its JSON string, with the quote escaped by a backslash.
  const struct {
    std::vector<std::string> Points;
    TMQRouteType Type;
    const char* Locale;
    const char* Json;
  } cases[] = {
      {kThree, rtBicycle, "de-DE",
       R"({"locations":[{"lat":52.517037,"lon":13.38886},{"lat":52.523,"lon":13.392,"type":"through"},)"
       R"({"lat":52.529407,"lon":13.397634}],"costing":"bicycle","directions_options":{"language":"de-DE"}})"},
      {kTwo, rtShortest, "en", R"({"locations":[{"lat":52.517037,"lon":13.38886},{"lat":52.529407,"lon":13.397634}],)"
                               R"("costing":"auto_shorter","directions_options":{"language":"en"}})"},
      {kTwo, rtMultimodal, "x\"}&y", R"({"locations":[{"lat":52.517037,"lon":13.38886},{"lat":52.529407,)"
                                     R"("lon":13.397634}],"costing":"bus","directions_options":{"language":"x\"}&y"}})"},
      {kTwo, rtTruck, "", R"({"locations":[{"lat":52.517037,"lon":13.38886},{"lat":52.529407,"lon":13.397634}],)"
                          R"("costing":"truck","directions_options":{"language":""}})"},
      {kTwo, rtFastest, "en", R"({"locations":[{"lat":52.517037,"lon":13.38886},{"lat":52.529407,"lon":13.397634}],)"
                              R"("costing":"auto","directions_options":{"language":"en"}})"},
  };
  for (const auto& c : cases) {
    auto r = Request(c.Points, c.Type);
    r->setLocale(c.Locale);
    r->setEngineKey("vk");
    r->setParams("id=7");
    Run(*r, kValhalla, "{}");
    const std::string target = LastTarget();
    ASSERT_EQ(target.rfind("/route?json=", 0), 0u) << target;
    // Braces, quotes and spaces may appear only in percent-encoded form in the target as it was
    // sent.
    EXPECT_EQ(target.find_first_of("{}\" "), std::string::npos) << target;
    const size_t key = target.find("&api_key=");
    ASSERT_NE(key, std::string::npos);
    // The JSON starts at position 12, the length of "/route?json=", and ends where the key
    // parameter begins.
    EXPECT_EQ(Unescape(target.substr(12, key - 12)), c.Json);
    // The caller's parameters come last, after the key.
    EXPECT_EQ(target.substr(key), "&api_key=vk&id=7");
  }
}

TEST_F(RoutingTest, QueryValuesAreEncodedWhereTheyWouldBreakTheQuery) {
  // In locale and key every separator is data, so a&b=c#d becomes a%26b%3Dc%23d. In the parameters
  // & and = keep their meaning: %2C is already an escape and stays, %zz is none and becomes %25zz,
  // the doubled && shrinks to one, and a nameless =v and a bare flag are kept. Text outside ASCII
  // is encoded byte by byte.
  const struct {
    const char* Locale;
    const char* Key;
    const char* Params;
    const char* Tail;  // from "language=" on
  } cases[] = {
      {"de DE", "a&b=c#d", "", "language=de%20DE&overview=full&steps=true&geometries=polyline6&access_token=a%26b%3Dc%23d"},
      {"fr", "k", "avoid=tolls|ferries&lang=zh Hans&x=%2C,;:", "language=fr&overview=full&steps=true"
       "&geometries=polyline6&access_token=k&avoid=tolls%7Cferries&lang=zh%20Hans&x=%2C,;:"},
      {"fr", "k", "a=<b>\"c\"&&n[0]=%zz&=v&flag", "language=fr&overview=full&steps=true&geometries=polyline6"
       "&access_token=k&a=%3Cb%3E%22c%22&n[0]=%25zz&=v&flag"},
      {"fr", "k", "q=caf\xC3\xA9", "language=fr&overview=full&steps=true&geometries=polyline6&access_token=k&q=caf%C3%A9"},
  };
  for (const auto& c : cases) {
    auto r = Request(kTwo);
    r->setLocale(c.Locale);
    r->setEngineKey(c.Key);
    r->setParams(c.Params);
    Run(*r, kMapBox, "{}");
    const std::string target = LastTarget();
    // The path and way points before this name are left out of the comparison. The parameter lang
    // in the second case is another name, so language=fr stays beside it.
    const size_t at = target.find("language=");
    ASSERT_NE(at, std::string::npos) << target;
    EXPECT_EQ(target.substr(at), c.Tail);
  }
}

TEST_F(RoutingTest, AddressWayPointsAreGeocodedAndOneNotFoundMakesNoRequest) {
  front.Places = {{"Friedrichstraße 1, Berlin", {52.5170366, 13.38886}},
                  {"Unter den Linden", {52.523, 13.392}},
                  {"Invalidenstraße 50", {52.529407, 13.3976344}}};
  // All found: each address geocoded in turn, written with the front's decimals, local-only
  // as the request asks.
  auto r = Request({});
  r->setOnlyLocal(true);
  for (const char* a : {"Friedrichstraße 1, Berlin", "Unter den Linden", "Invalidenstraße 50"})
    r->AddressWayPoints()->Add(a);
  Run(*r, kOSRM, "{}");
  // Geocoded positions are written with five decimals, rounded and padded with zeros: 52.5170366
  // gives 52.51704 and 52.523 gives 52.52300. Coordinates given as text keep their own digits, as
  // in the tables above.
  EXPECT_EQ(LastTarget(), "/route/v1/driving/13.38886,52.51704;13.39200,52.52300;13.39763,52.52941"
                          "?steps=true&geometries=polyline6&overview=full");
  ASSERT_EQ(front.Asked.size(), 3u);
  // The second member of the pair is the local-only flag, which must reach the front as it was set
  // on the request.
  EXPECT_EQ(front.Asked[1], std::make_pair(std::string("Unter den Linden"), true));
  // One address that finds nothing, wherever it stands, for every engine: not valid, no URL,
  // no request, and the reason names the address.
  for (const TRoutingEngine* e : {&kHere, &kPTV, &kTomTom, &kOSRM, &kOpenStreetMap, &kMapBox, &kValhalla}) {
    // Moves the unknown address through the first, middle and last place, since an engine may
    // write its ends and its intermediate points separately.
    for (size_t missing = 0; missing < 3; ++missing) {
      auto q = Request({});
      const char* names[] = {"Friedrichstraße 1, Berlin", "Unter den Linden", "Invalidenstraße 50"};
      for (size_t i = 0; i < 3; ++i) q->AddressWayPoints()->Add(i == missing ? "Nowhere 0" : names[i]);
      // The OSRM run above already reached the server, so the count has to start again from zero
      // for each case.
      server.ClearRequests();
      EXPECT_FALSE(Run(*q, *e, "{}")) << e->Name;
      EXPECT_FALSE(q->Valid()) << e->Name;
      EXPECT_TRUE(q->Url().empty()) << e->Name;
      EXPECT_EQ(server.RequestCount(), 0u) << e->Name;
      EXPECT_NE(q->Error().find("Nowhere 0"), std::string::npos) << q->Error();
    }
  }
}

TEST_F(RoutingTest, WayPointsThatCannotBeWrittenMakeNoRequest) {
  // In order: no points, a single point, a latitude without its longitude, a coordinate that would
  // add a key parameter of its own to the query, a word that number parsers accept although it is
  // no position, and an empty coordinate.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"52.5", "13.4"},
      {"52.5", "13.4", "52.6"},
      {"52.5", "13.4", "52.6", "13.5&key=stolen"},
      {"52.5", "13.4", "nan", "13.5"},
      {"52.5", "13.4", "", "13.5"},
  };
  for (const auto& points : cases) {
    for (const TRoutingEngine* e : {&kHere, &kPTV, &kTomTom, &kOSRM, &kOpenStreetMap, &kMapBox, &kValhalla}) {
      auto r = Request(points);
      // Calls the engine's URL builder directly, without running the request. An empty URL
      // together with an invalid request is how the builder reports a refusal.
      e->Url(r.get());
      EXPECT_TRUE(r->Url().empty()) << e->Name << " " << points.size();
      EXPECT_FALSE(r->Valid()) << e->Name;
    }
  }
  // Two addresses without a geocoding front.
  TLWThreadDataRoute r(nullptr);
  // Two addresses are enough for a route, so the refusal comes from the missing geocoding and not
  // from the number of points.
  r.AddressWayPoints()->Add("a");
  r.AddressWayPoints()->Add("b");
  HereRoutingUrl(&r);
  EXPECT_TRUE(r.Url().empty());
  EXPECT_FALSE(r.Valid());
}

TEST_F(RoutingTest, HereAnswersHaveACacheFolderOfTheirOwn) {
  // The engine name also names the cache folder, so sharing it with PTV would put the answers of
  // both services in one place.
  EXPECT_STRNE(HERE_ENGINE_NAME, "PTV");
  EXPECT_STRNE(HERE_ENGINE_NAME, "");
  // The engine selection names the same folder: one folder for every HERE answer.
  manager.setHereRoutingEngine();
  EXPECT_EQ(manager.RoutingEngineName(), HERE_ENGINE_NAME);
}

}  // namespace
}  // namespace orvane::test
