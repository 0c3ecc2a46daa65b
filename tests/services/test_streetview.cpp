// Street-view pictures and static map addresses: the fetcher's requests (position, panorama id,
// heading of travel, the smallest move), its sizes, and its failures keeping the last picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/lwBitmap.h"
#include "services/ulwStreetView.h"
#include "support/lwServiceFaults.h"
#include "support/lwTestServer.h"

namespace orvane {
namespace {

using test::TestServer;
using test::TRecordedRequest;
using test::TTestResponse;

TEST(StaticGoogleUrls, StreetViewAndStaticMap) {
  const std::string host = _GOOGLE_STREETVIEW_SERVER.get();
  EXPECT_EQ(UrlStaticGoogleStreetView(48.8584, 2.2945, 400, 300, "KEY"),
            host + "/maps/api/streetview?location=48.8584,2.2945&size=400x300&sensor=false&key=KEY");
  EXPECT_EQ(UrlStaticGoogleMap(-33.5, 151.25, 12, 640, 480, "KEY", "satellite"),
            _GOOGLE_STATICMAP_SERVER.get() +
                "/maps/api/staticmap?center=-33.5,151.25&zoom=12&size=640x480&sensor=false&format=jpg-baseline&key=KEY"
                "&maptype=satellite");
}

class StreetViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    TBitmap picture(4, 3);
    picture.Clear(0xFF336699);
    std::vector<uint8_t> png;
    ASSERT_TRUE(picture.SaveToBytes(png));
    body.assign(png.begin(), png.end());
    server.On("/maps/api/streetview", [this](const TRecordedRequest&, TTestResponse& a) {
      a.ContentType = "image/png";
      a.Body = body;
    });
    view.setApiUrl(server.Url("/maps/api/streetview"));
    view.setApiKey("K");
  }
  std::string LastTarget() const {
    const auto r = server.Requests();
    return r.empty() ? std::string() : r.back().Target;
  }
  TestServer server;
  std::string body;
  TlwGoogleStreetViewBitmap view;
};

TEST_F(StreetViewTest, SizesAreKeptWithinTheServiceLimits) {
  for (const auto& [asked, kept] : std::vector<std::pair<int, int>>{{5, 640}, {800, 640}, {10, 10}, {320, 320}}) {
    view.setWidth(asked);
    view.setHeight(asked);
    EXPECT_EQ(view.Width(), kept);
    EXPECT_EQ(view.Height(), kept);
    EXPECT_EQ(view.Bitmap()->Width(), kept);
  }
}

TEST_F(StreetViewTest, MovesFetchAPictureLookingTheWayOfTravel) {
  // The first position has no way of travel: the service chooses the heading.
  ASSERT_TRUE(view.setPosition(48.8584, 2.2945)) << view.LastError();
  EXPECT_EQ(LastTarget(), "/maps/api/streetview?location=48.8584,2.2945&size=640x640&fov=90&pitch=0&key=K");
  EXPECT_EQ(view.Bitmap()->Width(), 4);
  EXPECT_EQ(view.BitmapUrl(), server.Url(LastTarget()));
  // 80 m north: below MinMeters, nothing asked, the picture kept.
  EXPECT_FALSE(view.setPosition(48.8584 + 80 / 111195.0, 2.2945));
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_DOUBLE_EQ(view.latitude(), 48.8584);
  // 1 km east: looks east (90), and Heading stays -1.
  ASSERT_TRUE(view.setPosition(48.8584, 2.2945 + 1000 / (111195.0 * 0.6578)));
  EXPECT_NE(LastTarget().find("&heading=90&"), std::string::npos) << LastTarget();
  EXPECT_EQ(view.Heading(), -1);
  // A fixed heading and a panorama id, which is a text.
  view.setHeading(45.5);
  view.setPano("CAoSLEFGMVFpcE1fS3Q");
  view.setMinMeters(0);
  ASSERT_TRUE(view.setPosition(view.latitude(), view.longitude()));
  EXPECT_EQ(LastTarget(), "/maps/api/streetview?pano=CAoSLEFGMVFpcE1fS3Q&size=640x640&heading=45.5&fov=90&pitch=0&key=K");
}

TEST_F(StreetViewTest, AFailedFetchKeepsThePicture) {
  ASSERT_TRUE(view.setPosition(10, 10));
  body = "<html>quota exceeded</html>";
  EXPECT_FALSE(view.setPosition(11, 10));
  EXPECT_EQ(view.LastError(), "the answer is not a picture");
  EXPECT_EQ(view.Bitmap()->Width(), 4);
  test::TTightServiceLimits tight;
  TlwGoogleStreetViewBitmap slow;
  slow.setApiUrl(server.Url("/drip"));
  EXPECT_FALSE(slow.setPosition(1, 1));
  EXPECT_NE(slow.LastError().find("too slow"), std::string::npos) << slow.LastError();
}

}  // namespace
}  // namespace orvane
