// The TomTom search and the readers of its answers: the position of the first result read by
// member name (never the summary's geoBias nor a viewport corner), in every layout of the
// published answers; the search request, its answer cache and its failures; the incidents of an
// incident answer as GeoJSON the group's reader turns into shapes.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "control/control_fixture.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "services/ulwTomTom.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

std::string TomTomFixture(const std::string& Name) { return ReadDataFile("tomtom/" + Name); }

// ---- Readers -----------------------------------------------------------------------------------

TEST(TomTomAnswers, TheFirstResultsOwnPositionInEveryLayout) {
  struct TCase {
    const char* File;
    bool Found;
    double Lat, Lng;
  };
  for (const TCase& c : {
           // the summary's geoBias comes first in the text
           TCase{"search_goiania_pretty.json", true, -16.68, -49.25},
           // compact, results first, the viewport before the position, "lon" before "lat"
           TCase{"search_redmond_compact_reordered.json", true, 47.63988, -122.12438},
           // no result: the bias is no position
           TCase{"search_no_results.json", false, -77, -77},
           TCase{"search_position_without_lon.json", false, 41.8781, -77},
           TCase{"incidents_empty.json", false, -77, -77},
       }) {
    SCOPED_TRACE(c.File);
    const std::string text = TomTomFixture(c.File);
    ASSERT_FALSE(text.empty());
    double lat = 1, lng = 1;
    EXPECT_EQ(TomTomSearchPosition(text, lat, lng), c.Found);
    EXPECT_DOUBLE_EQ(lat, c.Lat);
    EXPECT_DOUBLE_EQ(lng, c.Lng);
  }
  // Not an answer at all.
  for (const char* text : {"", "<html><body>Developer Inactive</body></html>", "{\"results\":[{\"position\":{\"lat\":1,"}) {
    double lat = 1, lng = 1;
    EXPECT_FALSE(TomTomSearchPosition(text, lat, lng)) << text;
    EXPECT_EQ(lat, -77);
  }
}

// The incidents become a feature collection the group's reader reads whole: lines and points,
// with their properties.
TEST(TomTomAnswers, IncidentsReadAsShapesWithTheirProperties) {
  struct TCase {
    const char* File;
    int32_t Lines, Markers;
  };
  TLWWorldInfo world;
  TLWShapesGroup manager(nullptr, nullptr, &world);
  TLWShapes* group = manager.getShapes("incidents");
  for (const TCase& c : {TCase{"incidents_chicago_pretty.json", 2, 1},
                         TCase{"incidents_chicago_compact_reordered.json", 3, 0}, TCase{"incidents_empty.json", 0, 0}}) {
    SCOPED_TRACE(c.File);
    std::string features;
    ASSERT_TRUE(TomTomIncidentFeatures(TomTomFixture(c.File), features));
    group->Clear();
    group->ReadGeoJSon(features);
    EXPECT_EQ(group->Lines()->Count(), c.Lines);
    EXPECT_EQ(group->Markers()->Count(), c.Markers);
  }
  // Properties as the layer reads them, whatever their order in the text.
  group->Clear();
  std::string features;
  ASSERT_TRUE(TomTomIncidentFeatures(TomTomFixture("incidents_chicago_compact_reordered.json"), features));
  group->ReadGeoJSon(features);
  TLWShape* accident = group->Lines()->getShape(0);
  EXPECT_EQ(accident->getProperty("magnitudeOfDelay"), "2");
  EXPECT_EQ(accident->getProperty("iconCategory"), "1");
  EXPECT_EQ(accident->getProperty("from"), "W Jackson Blvd");
  EXPECT_EQ(accident->getProperty("to"), "Ida B. Wells Dr");
  EXPECT_EQ(StrToDouble(accident->getProperty("length")), 1234.5);

  for (const std::string& text : {TomTomFixture("error_invalid_request.json"), std::string("Developer Inactive"),
                                  std::string("{\"incidents\":{}}"), std::string("{\"incidents\":[{\"type\":\"Fea")}) {
    EXPECT_FALSE(TomTomIncidentFeatures(text, features)) << text;
    EXPECT_EQ(features, "");
  }
}

// ---- Search over the loopback server --------------------------------------------------------------

class TomTomSearchTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    server.OnPrefix("/search/2/search/", [this](const TRecordedRequest&, TTestResponse& a) {
      std::lock_guard<std::mutex> g(lock);
      a.Status = status;
      a.ContentType = "application/json";
      a.Body = body;
    });
    saved = _TOMTOM_SEARCH_URL.get();
    _TOMTOM_SEARCH_URL = server.Url("");
    map = NewMap();
    map->setTomTomKey("tt-key");
  }
  void TearDown() override {
    _TOMTOM_SEARCH_URL = saved;
    delete map;
    ControlTest::TearDown();
  }
  void Serve(const std::string& Body, int Status = 200) {
    std::lock_guard<std::mutex> g(lock);
    body = Body;
    status = Status;
  }

  TestServer server;
  std::mutex lock;
  std::string body;
  int status = 200;
  std::string saved;
  TestMap* map = nullptr;
};

TEST_F(TomTomSearchTest, AsksThePathOfTheTextAndKeepsTheAnswer) {
  TempDir cache;
  map->setLocalCache(cache.path().string());
  TLWTomTom* tomtom = map->TomTom();
  ASSERT_NE(tomtom, nullptr);
  EXPECT_EQ(tomtom->key(), "tt-key");
  Serve(TomTomFixture("search_goiania_pretty.json"));
  double lat = 0, lng = 0;
  ASSERT_TRUE(tomtom->Search("prefeitura de goiânia/centro?", lat, lng));
  EXPECT_DOUBLE_EQ(lat, -16.68);
  EXPECT_DOUBLE_EQ(lng, -49.25);
  ASSERT_EQ(server.RequestCount(), 1u);
  const TRecordedRequest asked = server.Requests()[0];
  // The text is one path segment: its "/" and "?" cannot end it.
  EXPECT_EQ(asked.Path, "/search/2/search/" + doURLEncode("prefeitura de goiânia/centro?") + ".json");
  EXPECT_EQ(asked.Param("key"), "tt-key");
  EXPECT_TRUE(std::filesystem::exists(cache.path() / "TomTom" / Crc32Str("prefeitura de goiânia/centro?")));

  // The same text again is read from the cache, whatever the server says now.
  Serve("{}", 500);
  lat = lng = 0;
  ASSERT_TRUE(tomtom->Search("prefeitura de goiânia/centro?", lat, lng));
  EXPECT_DOUBLE_EQ(lat, -16.68);
  EXPECT_EQ(server.RequestCount(), 1u);

  // An answer without a position is not kept.
  Serve(TomTomFixture("search_no_results.json"));
  EXPECT_FALSE(tomtom->Search("zzqqxx", lat, lng));
  EXPECT_EQ(lat, -77);
  EXPECT_EQ(lng, -77);
  EXPECT_FALSE(std::filesystem::exists(cache.path() / "TomTom" / Crc32Str("zzqqxx")));

  // The key set on the services is the map's.
  tomtom->setKey("other-key");
  EXPECT_EQ(map->getTomTomKey(), "other-key");
}

// No answer, or an error answer: false, the position untouched, the reason said.
// An answer that gives no position says why: the service's error document (sent with HTTP 200
// too) and an empty answer are failures of the service; no result, or a result without a
// position, is an answer that found nothing.
TEST_F(TomTomSearchTest, AnAnswerWithoutAPositionSaysWhy) {
  TLWTomTom* tomtom = map->TomTom();
  const struct {
    const char* Name;
    std::string Body;
    const char* Reason;  // part of LastError
    bool Failure;        // LastServiceError tells it too
  } cases[] = {
      {"error document", TomTomFixture("error_invalid_request.json"),
       "TomTom search: INVALID_REQUEST: Invalid value for parameter 'bbox': the area is too large", true},
      {"older error document", R"({"errorText":"Error parsing 'language': Language tag 'xx' not supported","httpStatusCode":"400"})",
       "TomTom search: Error parsing 'language': Language tag 'xx' not supported", true},
      {"empty answer", "", "TomTom search: empty answer", true},
      {"not JSON", "<html><body>Bad gateway</body></html>", "TomTom search: the answer is not JSON", true},
      {"JSON of another shape", R"({"summary":{"query":"pizza"},"status":"maintenance"})",
       "TomTom search: the answer holds no result list", true},
      {"results that are no list", R"({"results":{"position":{"lat":1,"lon":2}}})",
       "TomTom search: the answer holds no result list", true},
      {"no result", TomTomFixture("search_no_results.json"), "TomTom search: no result", false},
      {"no longitude", TomTomFixture("search_position_without_lon.json"), "TomTom search: the first result has no position",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Serve(c.Body);
    double lat = 12.5, lng = 7.25;
    SetLastServiceError("stale");
    EXPECT_FALSE(tomtom->Search(std::string("pizza ") + c.Name, lat, lng));
    EXPECT_EQ(tomtom->LastError().rfind(c.Reason, 0), 0u) << tomtom->LastError();
    EXPECT_EQ(LastServiceError(), c.Failure ? tomtom->LastError() : "") << LastServiceError();
  }
  Serve(TomTomFixture("search_goiania_pretty.json"));
  double lat = 0, lng = 0;
  EXPECT_TRUE(tomtom->Search("goiania", lat, lng));
  EXPECT_EQ(tomtom->LastError(), "");
}

TEST_F(TomTomSearchTest, FailuresLeaveThePositionAlone) {
  TLWTomTom* tomtom = map->TomTom();
  for (const int code : {400, 403, 503}) {
    SCOPED_TRACE(code);
    Serve(TomTomFixture("error_invalid_request.json"), code);
    double lat = 12.5, lng = 7.25;
    SetLastServiceError("");
    EXPECT_FALSE(tomtom->Search("pizza", lat, lng));
    EXPECT_EQ(lat, 12.5);
    EXPECT_EQ(lng, 7.25);
    EXPECT_NE(LastServiceError().find(std::to_string(code)), std::string::npos) << LastServiceError();
  }
  Serve("");
  double lat = 12.5, lng = 7.25;
  EXPECT_FALSE(tomtom->Search("pizza", lat, lng));
  EXPECT_EQ(lat, 12.5);
  // An empty text asks nothing.
  const size_t asked = server.RequestCount();
  EXPECT_FALSE(tomtom->Search("", lat, lng));
  EXPECT_EQ(server.RequestCount(), asked);
  // A server that is gone.
  server.Stop();
  EXPECT_FALSE(tomtom->Search("pizza", lat, lng));
  EXPECT_EQ(lat, 12.5);
  EXPECT_NE(LastServiceError(), "");
}

}  // namespace
}  // namespace orvane::test
