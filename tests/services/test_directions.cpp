// Direction clients: the Google, Bing and HERE answers of several producers read by member name
// (each also compact and with every object's members in reverse order), the requests they send
// to the loopback server, and their failures; the MapQuest route parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "core/lwtJSON_tree.h"
#include "services/ulwDirections.h"
#include "services/ulwOpenMapQuestServices.h"
#include "support/lwServiceFaults.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using test::TestServer;
using test::TRecordedRequest;
using test::TTestResponse;

std::string DirectionsFixture(const std::string& Name) { return test::ReadDataFile("directions/" + Name); }

// The text without the white space between its tokens.
std::string Compact(const std::string& Json) {
  std::string out;
  // Blanks inside string literals are content and must survive, so the scan has to know whether it
  // is between quotes: { "a b" : 1 } becomes {"a b":1}.
  bool inString = false;
  for (size_t i = 0; i < Json.size(); ++i) {
    const char c = Json[i];
    if (inString) {
      out += c;
      // A backslash and the character after it are copied as one unit. Without this the \" in "say
      // \"hi\"" would end the string early, and from there on quoted and unquoted text would be
      // swapped. The bound keeps a text ending in a backslash from being read past its end.
      if (c == '\\' && i + 1 < Json.size()) out += Json[++i];
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
      out += c;
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      out += c;
    }
  }
  return out;
}

// The same document with the members of every object in reverse order.
std::string Reversed(const TLWJsonTree& Tree, const TLWJsonTree::TNode* Node) {
  if (Node->Kind == TLWJsonTree::jkObject) {
    // ForEach hands the members over in document order, so they are gathered first and then walked
    // backwards: {"a":1,"b":[2,3]} becomes {"b":[2,3],"a":1}.
    std::vector<const TLWJsonTree::TNode*> members;
    Tree.ForEach(Node, [&](const TLWJsonTree::TNode* c) { members.push_back(c); });
    std::string out = "{";
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      if (out.size() > 1) out += ",";
      // The key goes back between quotes with no escaping, as string values do below. The result
      // is valid JSON only while the tree hands out Key and Text as they were spelled in the
      // source, escapes included.
      out += "\"" + std::string((*it)->Key) + "\":" + Reversed(Tree, *it);
    }
    return out + "}";
  }
  if (Node->Kind == TLWJsonTree::jkArray) {
    // Arrays keep their order, since the sequence of legs, steps and points has a meaning; only
    // the objects inside them are turned round.
    std::string out = "[";
    Tree.ForEach(Node, [&](const TLWJsonTree::TNode* c) {
      if (out.size() > 1) out += ",";
      out += Reversed(Tree, c);
    });
    return out + "]";
  }
  if (Node->Kind == TLWJsonTree::jkString) return "\"" + std::string(Node->Text) + "\"";
  // Whatever is not an object, an array or a string is written bare, in the spelling the tree
  // holds.
  return std::string(Node->Text);
}
std::string Reordered(const std::string& Json) {
  TLWJsonTree tree;
  // A parse failure is recorded without ending the test, and a tree with no root gives an empty
  // text. The nodes belong to the local tree, so the rewritten text is built completely before
  // returning.
  EXPECT_TRUE(tree.Parse(Json));
  return tree.Root() ? Reversed(tree, tree.Root()) : std::string();
}

// The three forms every answer is read in.
std::vector<std::pair<std::string, std::string>> Forms(const std::string& Json) {
  return {{"as published", Json}, {"compact", Compact(Json)}, {"members reordered", Reordered(Json)}};
}

// ---- Google ----------------------------------------------------------------------------------

TEST(GoogleDirectionsReader, LegsAndPointsOfEveryProducerAndForm) {
  struct TCase {
    const char* File;
    // Totals over all legs: the third file expects 245014 + 513377 = 758391 and 9617 + 19266 =
    // 28883, so a reader that stops at the first leg fails there.
    int32_t Distance, Duration;
    // With the joints taken out once, the three files give 29, 12 and 3 points.
    size_t Points;
    double FirstLat, FirstLng, LastLat, LastLng;
  };
  // Points: the steps' decoded points, each joint once (2 + 14 + 15 points in three steps of
  // the first file, 8 + 5 in the second, 2 + 2 in the third).
  const TCase cases[] = {
      {"google_disneyland.json", 58716, 3499, 2 + 14 + 15 - 2, 33.81609, -117.92252, 33.81628, -117.92424},
      {"google_delft_reordered.json", 11244, 906, 8 + 5 - 1, 52.08001, 4.32717, 52.08102, 4.33011},
      {"google_two_legs.json", 245014 + 513377, 9617 + 19266, 3, 38.5, -120.2, 43.252, -126.453},
  };
  for (const TCase& c : cases) {
    // The fixture text is a temporary, but Forms returns its own copies, so each form and text
    // stays valid for the whole loop.
    for (const auto& [form, text] : Forms(DirectionsFixture(c.File))) {
      SCOPED_TRACE(std::string(c.File) + ", " + form);
      const TDirectionsRoute r = ReadGoogleDirections(text);
      ASSERT_TRUE(r.Found) << r.Error;
      EXPECT_EQ(r.Distance, c.Distance);
      EXPECT_EQ(r.Duration, c.Duration);
      // This has to stop the test on a mismatch: front() and back() below are undefined on an
      // empty list.
      ASSERT_EQ(r.Points.size(), c.Points);
      EXPECT_NEAR(r.Points.front().Lat, c.FirstLat, 1e-5);
      EXPECT_NEAR(r.Points.front().Lng, c.FirstLng, 1e-5);
      EXPECT_NEAR(r.Points.back().Lat, c.LastLat, 1e-5);
      EXPECT_NEAR(r.Points.back().Lng, c.LastLng, 1e-5);
      // No two neighbouring points may be equal, which is how a joint kept twice, as the end of
      // one step and the start of the next, would show.
      for (size_t i = 1; i < r.Points.size(); ++i)
        EXPECT_FALSE(r.Points[i].Lat == r.Points[i - 1].Lat && r.Points[i].Lng == r.Points[i - 1].Lng) << "point " << i;
    }
  }
}

TEST(GoogleDirectionsReader, AnswersWithoutARouteSayWhy) {
  const TDirectionsRoute notFound = ReadGoogleDirections(DirectionsFixture("google_not_found.json"));
  EXPECT_FALSE(notFound.Found);
  EXPECT_EQ(notFound.Distance, 0);
  EXPECT_NE(notFound.Error.find("NOT_FOUND"), std::string::npos) << notFound.Error;
  // The cut leaves objects and arrays open, so the text is no longer JSON at all. That is reported
  // differently from a well-formed answer whose status is a refusal.
  const std::string cut = DirectionsFixture("google_two_legs.json").substr(0, 900);
  EXPECT_EQ(ReadGoogleDirections(cut).Error, "the answer is not JSON");
  const TDirectionsRoute denied = ReadGoogleDirections(
      R"({"error_message":"The provided API key is invalid.","routes":[],"status":"REQUEST_DENIED"})");
  EXPECT_FALSE(denied.Found);
  EXPECT_NE(denied.Error.find("REQUEST_DENIED: The provided API key is invalid."), std::string::npos) << denied.Error;
}

// ---- Bing ------------------------------------------------------------------------------------

TEST(BingDirectionsReader, TheRouteResourceTotalInItsUnit) {
  struct TCase {
    const char* File;
    // Metres and seconds, whatever unit the answer uses. The miles case also pins the rounding:
    // 4.537252 × 1609.344 is 7301.9993, so cutting off the decimals would give 7301 instead of
    // 7302.
    int32_t Distance, Duration;
  };
  // The truck answer is in miles and its first travelDistance is an itinerary item's (0.126 mi):
  // the route's own 4.537252 mi are 7302 m.
  const TCase cases[] = {{"bing_truck_miles.json", 7302, 555}, {"bing_compact_km.json", 22473, 1247}};
  for (const TCase& c : cases) {
    const std::string published = DirectionsFixture(c.File);
    std::string noTraffic = published;
    const size_t at = noTraffic.find("\"trafficDataUsed\"");
    // Without this stop, a fixture lacking the member would make erase throw on a position outside
    // the text.
    ASSERT_NE(at, std::string::npos);
    // Removes the member from its opening quote through the next comma, so the neighbours still
    // join correctly. This holds while its value contains no comma and another member follows it.
    noTraffic.erase(at, noTraffic.find(',', at) + 1 - at);
    auto forms = Forms(published);
    forms.emplace_back("without trafficDataUsed", noTraffic);
    for (const auto& [form, text] : forms) {
      SCOPED_TRACE(std::string(c.File) + ", " + form);
      const TDirectionsRoute r = ReadBingDirections(text);
      ASSERT_TRUE(r.Found) << r.Error;
      EXPECT_EQ(r.Distance, c.Distance);
      EXPECT_EQ(r.Duration, c.Duration);
    }
  }
  const TDirectionsRoute error = ReadBingDirections(DirectionsFixture("bing_error.json"));
  EXPECT_FALSE(error.Found);
  EXPECT_NE(error.Error.find("400: Bad Request"), std::string::npos) << error.Error;
}

// ---- HERE ------------------------------------------------------------------------------------

TEST(HereDirectionsReader, TheSummaryNotTheFirstLeg) {
  for (const auto& [form, text] : Forms(DirectionsFixture("here_72_two_legs.json"))) {
    SCOPED_TRACE(form);
    const TDirectionsRoute r = ReadHereDirections(text);
    ASSERT_TRUE(r.Found) << r.Error;
    EXPECT_EQ(r.Distance, 1425);  // the first "length" of the text is the first leg's 683
    EXPECT_EQ(r.Duration, 352);
  }
  // Without a summary, the legs.
  std::string noSummary = DirectionsFixture("here_72_two_legs.json");
  // The 9 is the length of the name with both quotes. Renaming the member instead of cutting it
  // out keeps the document well formed while hiding it from a lookup by name.
  noSummary.replace(noSummary.find("\"summary\""), 9, "\"resume\"");
  const TDirectionsRoute legs = ReadHereDirections(noSummary);
  EXPECT_EQ(legs.Distance, 683 + 742);
  // The durations show which source was read: the legs add up to 151 + 188 = 339 while the summary
  // says 352. The distances cannot show it, as 683 + 742 equals the summary's 1425.
  EXPECT_EQ(legs.Duration, 151 + 188);
  const TDirectionsRoute error = ReadHereDirections(DirectionsFixture("here_72_error.json"));
  EXPECT_FALSE(error.Found);
  EXPECT_NE(error.Error.find("NoRouteFound"), std::string::npos) << error.Error;
}

// ---- Clients against the loopback server ----------------------------------------------------

class DirectionsClientTest : public ::testing::Test {
protected:
  void Serve(const std::string& Path, const std::string& Body, int Status = 200) {
    // The handler runs after Serve has returned, so it holds its own copies of the body and the
    // status.
    server.On(Path, [Body, Status](const TRecordedRequest&, TTestResponse& a) {
      a.Status = Status;
      a.ContentType = "application/json";
      a.Body = Body;
    });
  }
  std::string LastTarget() const {
    const auto r = server.Requests();
    // The most recent request with its query, or an empty text when the server has received none,
    // so a comparison fails instead of reading an empty list.
    return r.empty() ? std::string() : r.back().Target;
  }
  // GoogleTest builds a new fixture object for each test, so paths and request counts start afresh
  // every time.
  TestServer server;
};

TEST_F(DirectionsClientTest, GoogleRequestAndRoute) {
  Serve("/maps/api/directions/json", DirectionsFixture("google_two_legs.json"));
  TlwGoogleDirection g;
  g.setApi(server.Url("/maps/api/directions/json?"));
  // This call has to come before the setters. It also leaves an error behind, and the empty
  // LastError after the good answer below shows that a success clears it.
  EXPECT_EQ(g.Direction(), 0);  // no origin: nothing asked
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_EQ(g.LastError(), "no origin or no destination");
  g.setOrigin("Reno, NV");
  g.setDestination("A&B=C");
  // The separator between way points is a bare "|", while one inside a way point is sent as %7C,
  // so "x|y" stays a single point. The optimize mark goes in front of the first way point.
  g.WayPoints() = {"Lake Tahoe", "x|y"};
  g.setOptimize(true);
  g.setKey("k1");
  // The sum of both legs, 245014 + 513377.
  EXPECT_EQ(g.Direction(), 758391);
  EXPECT_EQ(LastTarget(),
            "/maps/api/directions/json?origin=Reno%2C%20NV&destination=A%26B%3DC"
            "&waypoints=optimize:true|Lake%20Tahoe|x%7Cy&key=k1");
  EXPECT_EQ(g.Duration(), 28883);
  EXPECT_EQ(g.Points().size(), 3u);
  EXPECT_EQ(g.LastError(), "");
  EXPECT_GT(g.JSon().size(), 100u);
  EXPECT_EQ(g.JSon().front(), "{");
}

TEST_F(DirectionsClientTest, BingAndHereRequests) {
  Serve("/REST/V1/Routes/Driving", DirectionsFixture("bing_truck_miles.json"));
  TlwBingDirection b;
  // This address already carries a parameter, so the request goes on with "&" straight away; the
  // Google and HERE addresses end in "?" instead.
  b.setApi(server.Url("/REST/V1/Routes/Driving?o=json"));
  b.setOrigin("590 Crane Ave, Pittsburgh");
  b.setDestination("Walker Rd");
  // One numbering runs through the whole route: the origin is 0, the way points 1 and 2, the
  // destination 3. Only the way points in between get the "vwp" prefix.
  b.WayPoints() = {"a b", "c"};
  EXPECT_EQ(b.Direction(), 7302);
  EXPECT_EQ(LastTarget(), "/REST/V1/Routes/Driving?o=json&wp.0=590%20Crane%20Ave%2C%20Pittsburgh&vwp.1=a%20b&vwp.2=c"
                          "&wp.3=Walker%20Rd");
  EXPECT_EQ(b.Duration(), 555);

  Serve("/routing/7.2/calculateroute.json", DirectionsFixture("here_72_two_legs.json"));
  TlwHereDirection h;
  h.setApi(server.Url("/routing/7.2/calculateroute.json?"));
  // No origin or destination is set for this client: the first and last way points are the ends of
  // the route. Their commas are escaped, the "!" is not.
  h.WayPoints() = {"geo!50.10951,8.68951", "geo!50.10703,8.68222", "geo!50.11092,8.68213"};
  h.setApp_id("id");
  h.setApp_code("code");
  EXPECT_EQ(h.Direction(), 1425);
  EXPECT_EQ(h.Duration(), 352);
  EXPECT_EQ(LastTarget(), "/routing/7.2/calculateroute.json?waypoint0=geo!50.10951%2C8.68951"
                          "&waypoint1=geo!50.10703%2C8.68222&waypoint2=geo!50.11092%2C8.68213&app_id=id&app_code=code"
                          "&mode=fastest;car;traffic:enabled&departure=now");
}

TEST_F(DirectionsClientTest, FailuresAnswerZeroWithTheReason) {
  // Kept in scope to the end of the test, so it covers both loops and the last client.
  test::TTightServiceLimits tight;
  // An error status: the status and what the service says, not the answer's raw text.
  const struct {
    const char* Name;
    // A std::string because some bodies are read from fixtures at run time; a pointer into such a
    // temporary would dangle.
    std::string Body;
    int Status;
    const char* Reason;  // the end of LastError
  } refused[] = {
      {"Bing", R"({"statusCode":401,"statusDescription":"Unauthorized"})", 401, "HTTP status 401: Unauthorized"},
      {"Bing", DirectionsFixture("bing_error.json"), 400,
       "HTTP status 400: Bad Request: One or more locations specified in the waypoint parameter are invalid or "
       "require more information."},
      {"HERE", DirectionsFixture("here_72_error.json"), 400, "HTTP status 400: NoRouteFound: Error is NGEO_ERROR_GRAPH_DISCONNECTED"},
      {"HERE", "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1>"
               "</center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n", 502, "HTTP status 502: 502 Bad Gateway"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.Status));
    // The same path is served anew on each pass, so this must come before the client asks.
    Serve("/refused", c.Body, c.Status);
    std::string error;
    if (std::string(c.Name) == "Bing") {
      TlwBingDirection b;
      b.setOrigin("a");
      b.setDestination("b");
      b.setApi(server.Url("/refused?o=json"));
      EXPECT_EQ(b.Direction(), 0);
      error = b.LastError();
    } else {
      TlwHereDirection h;
      // Two way points are the least this client accepts; with fewer it would fail before sending
      // anything and the status would never be seen.
      h.WayPoints() = {"geo!50.1,8.6", "geo!50.2,8.7"};
      h.setApi(server.Url("/refused?"));
      EXPECT_EQ(h.Direction(), 0);
      error = h.LastError();
    }
    const std::string reason = c.Reason;
    // Only the end is compared, so LastError may put other text in front of the reason. The size
    // test comes first because the subtraction would wrap round on a shorter error.
    EXPECT_TRUE(error.size() >= reason.size() && error.compare(error.size() - reason.size(), reason.size(), reason) == 0)
        << error;
  }
  for (const test::TServiceFault& f : test::kServiceFaults) {
    SCOPED_TRACE(f.Path);
    TlwGoogleDirection g;
    g.setOrigin("a");
    g.setDestination("b");
    g.setApi(server.Url(std::string(f.Path) + "?"));
    EXPECT_EQ(g.Direction(), 0);
    EXPECT_EQ(g.Distance(), 0);
    EXPECT_NE(g.LastError().find(f.Reason), std::string::npos) << g.LastError();
  }
  TlwHereDirection h;
  // Refused before any request, so no address needs to be set for this client.
  h.WayPoints() = {"only one"};
  EXPECT_EQ(h.Direction(), 0);
  EXPECT_EQ(h.LastError(), "fewer than two way points");
}

// ---- MapQuest route parameters -----------------------------------------------------------------

TEST(MapQuestRouteParams, TravelModesAndParameterTexts) {
  EXPECT_EQ(ConvertOMQTravelMode("WALKING"), "pedestrian");
  EXPECT_EQ(ConvertOMQTravelMode("BICYCLING"), "bicycle");
  EXPECT_EQ(ConvertOMQTravelMode("DRIVING"), "fastest");
  // Mode names are matched with their case; any other spelling gets the same answer as DRIVING.
  EXPECT_EQ(ConvertOMQTravelMode("walking"), "fastest");
  // Ends in an open "routeType=", to which each case adds its converted mode.
  const std::string tail = "&outFormat=json&timeType=1&enhancedNarrative=true&shapeFormat=raw&generalize=0&unit=k&routeType=";
  struct TCase {
    double FromLat, FromLng, ToLat, ToLng;
    const char* Mode;
    const char* WayPoints;
    bool Limited, Toll;
    std::string Expected;
  };
  // In the way point list "46.1, 4.9,47.2,3.5,9" the blank is dropped, the numbers are taken in
  // pairs, and the leftover 9 gives no "to=". The expected texts have no "from=" where FromLat is
  // 0 and no "to=" for the 0,0 destination.
  const TCase cases[] = {
      {0, 5, 48.5, 2.25, "WALKING", "", true, true,
       "avoids=Limited Access&avoids=Toll Road&&to=48.5,2.25" + tail + "pedestrian"},
      {45.75, 4.85, 48.5, 2.25, "DRIVING", "46.1, 4.9,47.2,3.5,9", false, false,
       "from=45.75,4.85&to=46.1,4.9&to=47.2,3.5&to=48.5,2.25" + tail + "fastest"},
      {45.75, 4.85, 0, 0, "BICYCLING", "", false, true, "avoids=Toll Road&from=45.75,4.85" + tail + "bicycle"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(URLEncodeOMQRoute(c.FromLat, c.FromLng, c.ToLat, c.ToLng, c.Mode, true, c.WayPoints, c.Limited, c.Toll),
              c.Expected);
}

}  // namespace
}  // namespace orvane
