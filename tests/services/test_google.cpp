// The Google settings of a map: the key fanned out to the street-view fetcher and to every tile
// server, and the language, region and styles that the base server's Google session asks for
// (a loopback session service records the request).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "control/control_fixture.h"
#include "core/ulwHttp_background.h"
#include "platform/lwDispatcher.h"
#include "services/ulwGoogle.h"
#include "services/ulwStreetView.h"
#include "support/lwTestServer.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"
#include "tiles/ulwTileHosts.h"

namespace orvane::test {
namespace {

class GoogleTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    savedHost = _TILE_HOST_GOOGLE.get();
    _TILE_HOST_GOOGLE = "127.0.0.1:" + std::to_string(web.Port());
    web.OnPrefix("/v1/createSession", [this](const TRecordedRequest& r, TTestResponse& a) {
      std::lock_guard<std::mutex> g(lock);
      sessions.push_back(r.Body);
      a.ContentType = "application/json";
      a.Body = R"({"session":"s)" + std::to_string(sessions.size()) + R"(","expiry":"1700000000","tileWidth":256})";
    });
    map = NewMap();
    map->Loaded();
    map->setSSL(false);
    google = map->Google();
    ASSERT_NE(google, nullptr);
  }
  void TearDown() override {
    delete map;
    _TILE_HOST_GOOGLE = savedHost;
    ControlTest::TearDown();
  }
  std::vector<std::string> Sessions() {
    std::lock_guard<std::mutex> g(lock);
    return sessions;
  }
  TestServer web;
  std::mutex lock;
  std::vector<std::string> sessions;
  std::string savedHost;
  TestMap* map = nullptr;
  TLWGoogle* google = nullptr;
};

TEST_F(GoogleTest, TheKeyReachesEveryServerAndTheStreetView) {
  TLWOverlayTileLayer* before = map->AddOverlayTileServer(tsOpenTopoMap);
  google->setKey("gk");
  EXPECT_EQ(google->APiKey(), "gk");
  EXPECT_EQ(google->StreetView()->ApiKey(), "gk");
  EXPECT_EQ(map->BaseTileServer()->GoogleKey(), "gk");
  EXPECT_EQ(before->MapServer()->GoogleKey(), "gk");
  // An overlay added later takes it from the map.
  TLWOverlayTileLayer* after = map->AddOverlayTileServer(tsCyclOSM);
  EXPECT_EQ(after->MapServer()->GoogleKey(), "gk");
}

TEST_F(GoogleTest, LanguageRegionAndStylesGoWithTheSession) {
  // Styles set while the provider is not Google stay here.
  google->setStyles(R"([{"stylers":[{"hue":"#00ff00"}]}])");
  EXPECT_EQ(map->BaseTileServer()->GoogleStyles(), "");
  google->setKey("gk");
  map->setTileServer(tsGoogle);
  google->setLang("fr-FR");
  google->setRegion("FR");
  EXPECT_EQ(google->Lang(), "fr-FR");
  EXPECT_EQ(google->Region(), "FR");
  google->setStyles(R"([{"stylers":[{"hue":"#ff0000"}]}])");
  EXPECT_EQ(map->BaseTileServer()->GoogleStyles(), R"([{"stylers":[{"hue":"#ff0000"}]}])");
  // The session is asked on a worker; its answer is kept on the main thread.
  ASSERT_TRUE(Dispatcher().pumpUntil(
      [&] { return !map->BaseTileServer()->SetupPending() && TBackgroundRequest::Running() == 0; }, 30000));
  const std::vector<std::string> s = Sessions();
  ASSERT_FALSE(s.empty());
  EXPECT_NE(s.back().find(R"("language": "fr-FR")"), std::string::npos) << s.back();
  EXPECT_NE(s.back().find(R"("region": "FR")"), std::string::npos) << s.back();
  EXPECT_NE(s.back().find(R"("styles":[{"stylers":[{"hue":"#ff0000"}]}])"), std::string::npos) << s.back();
  EXPECT_EQ(web.Requests().back().Param("key"), "gk");
  // The tiles carry the key and the session.
  std::string url;
  map->getTileServerInfo()->GetTileFilename()(url, 1, 2, 3);
  EXPECT_NE(url.find("key=gk"), std::string::npos) << url;
  EXPECT_NE(url.find("session=s" + std::to_string(s.size())), std::string::npos) << url;
}

}  // namespace
}  // namespace orvane::test
