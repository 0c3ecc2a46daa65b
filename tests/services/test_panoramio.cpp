// Panoramio photo search: answers of both published forms read by member name, the request of a
// box and of its pages, the memory cache (pages apart, the oldest answer dropped after 60), a
// search asked for while one runs, failures (not cached) and the search object freed while its
// worker waits for an answer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ulwMapUtil_internet.h"
#include "platform/lwDispatcher.h"
#include "services/ulwPanoramio.h"
#include "support/lwServiceFaults.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using test::TestServer;
using test::TRecordedRequest;
using test::TTestResponse;

std::string PanoramioFixture(const std::string& Name) { return test::ReadDataFile("panoramio/" + Name); }

// Items form a flat list with eight strings to a photo: date, photo id, longitude, latitude,
// title, owner id, owner name, picture URL. Index 12 is therefore 8 + 4, the second photo's title.
TEST(PanoramioReader, BothPublishedFormsByMemberName) {
  std::vector<std::string> items;
  bool more = false;
  std::string error;
  ASSERT_TRUE(ReadPanoramioPhotos(PanoramioFixture("panoramio_published.json"), items, more, error)) << error;
  EXPECT_TRUE(more);
  ASSERT_EQ(items.size(), 16u);
  // Copying eight items is valid because the ASSERT on the size above has already ended the test
  // on a shorter list.
  const std::vector<std::string> first(items.begin(), items.begin() + 8);
  EXPECT_EQ(first, (std::vector<std::string>{"22 January 2007", "532693", "11.280727", "59.643198",
                                             "Wheatfield in afternoon light", "39160", "Snemann",
                                             "http://static2.bareka.com/photos/medium/532693.jpg"}));
  EXPECT_EQ(items[12], "Etangs pr\xC3\xA8s de Dijon & \"\xC3\xA9t\xC3\xA9\"");
  // The reader appends to the list it is given: 16 items from the first form plus 8 from this one
  // make 24, so the new photo begins at index 16 and its id is at 17. The flag, in contrast, is
  // overwritten.
  ASSERT_TRUE(ReadPanoramioPhotos(PanoramioFixture("panoramio_page2.json"), items, more, error));
  EXPECT_FALSE(more);
  ASSERT_EQ(items.size(), 24u);
  EXPECT_EQ(items[17], "7700001");
  EXPECT_EQ(items[21], "101");
  EXPECT_EQ(items[20], "Place de la Lib\xC3\xA9ration");
  std::vector<std::string> none;
  EXPECT_FALSE(ReadPanoramioPhotos("<html>gone</html>", none, more, error));
  EXPECT_EQ(error, "the answer is not JSON");
  // Well-formed JSON without a photo list still fails, with a different error text from an answer
  // that isn't JSON.
  EXPECT_FALSE(ReadPanoramioPhotos(R"({"error":"bad box"})", none, more, error));
  EXPECT_EQ(error, "no photo list in the answer");
}

// Titles come with the character references of HTML: every named one and the numeric ones,
// decoded once (a decoded "&" starts nothing), unknown or malformed ones left as written.
TEST(PanoramioReader, TitlesDecodeTheCharacterReferencesOfHtml) {
  // The last row holds the edge cases: "&amp;egrave;" stops at "&egrave;" instead of going on to
  // the letter, "&AMP;" works in capitals, and a surrogate code point, an unknown name, a missing
  // semicolon and an empty reference stay as written.
  const struct {
    const char* Written;
    const char* Read;
  } cases[] = {
      {"Etangs pr&egrave;s de Dijon", "Etangs pr\xC3\xA8s de Dijon"},
      {"For&ecirc;t d&#39;&Eacute;pinal", "For\xC3\xAAt d'\xC3\x89pinal"},
      {"Caf&eacute; &ndash; 5&nbsp;&euro;", "Caf\xC3\xA9 \xE2\x80\x93 5\xC2\xA0\xE2\x82\xAC"},
      {"&Aring;lesund &amp; &#xE9;t&#233; &copy;", "\xC3\x85lesund & \xC3\xA9t\xC3\xA9 \xC2\xA9"},
      {"&amp;egrave; &AMP; &unknown; &#xD800; &egrave &;", "&egrave; & &unknown; &#xD800; &egrave &;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Written);
    // The title is pasted into the JSON unescaped, so a new case must not contain a raw quote or
    // backslash.
    const std::string answer = std::string(R"({"count":1,"has_more":false,"photos":[{"photo_title":")") + c.Written + "\"}]}";
    std::vector<std::string> items;
    bool more = true;
    std::string error;
    ASSERT_TRUE(ReadPanoramioPhotos(answer, items, more, error)) << error;
    // A photo that has nothing but a title still fills all eight places, which keeps the title at
    // index 4.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[4], c.Read);
  }
}

// The size is a directory in the path, so asking for another one replaces "medium" and leaves host
// and file name alone.
TEST(PanoramioUrls, PhotoSizes) {
  const std::string url = "http://mw2.google.com/mw-panoramio/photos/medium/7700001.jpg";
  EXPECT_EQ(PanoramioPhotoUrlSize(url, pimMedium), url);
  EXPECT_EQ(PanoramioPhotoUrlSize(url, pimMini_square), "http://mw2.google.com/mw-panoramio/photos/mini_square/7700001.jpg");
  EXPECT_EQ(PanoramioPhotoUrlSize(url, pimSquare), "http://mw2.google.com/mw-panoramio/photos/square/7700001.jpg");
  EXPECT_EQ(PanoramioPhotoUrlSize(url, pimThumbnail), "http://mw2.google.com/mw-panoramio/photos/thumbnail/7700001.jpg");
  EXPECT_EQ(PanoramioPhotoUrlSize(url, pimSmall), "http://mw2.google.com/mw-panoramio/photos/small/7700001.jpg");
  EXPECT_EQ(PanoramioPhotoUrlSize(url, pimOriginal), "http://mw2.google.com/mw-panoramio/photos/original/7700001.jpg");
}

class PanoramioTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The server address is a global that outlives the test. It is kept here and put back in
    // TearDown, so later tests don't inherit the address of a stopped server.
    saved = _PANORAMIO_SERVER.get();
    _PANORAMIO_SERVER = server.Url("");
    server.On("/map/get_panoramas.php", [this](const TRecordedRequest& r, TTestResponse& a) {
      std::lock_guard<std::mutex> g(lock);
      a.ContentType = "application/json";
      a.Status = status;
      a.DelayMs = delay;
      // The page is picked by the start offset alone. Box and user id play no part, so a test has
      // to tell searches apart by the recorded query or the request count.
      a.Body = r.Query.find("from=100") != std::string::npos ? PanoramioFixture("panoramio_page2.json")
                                                             : PanoramioFixture("panoramio_published.json");
    });
  }
  void TearDown() override { _PANORAMIO_SERVER = saved; }
  // Pumps the dispatcher until the condition holds, and gives false after ten seconds, so a lost
  // completion fails the test instead of hanging it.
  bool Wait(const std::function<bool()>& Done) { return Dispatcher().pumpUntil(Done, 10000); }
  size_t Requests() const { return server.RequestCount(); }
  std::string LastQuery() const {
    const auto r = server.Requests();
    // Calling back() on an empty list is undefined, hence the empty string before the first
    // request.
    return r.empty() ? std::string() : r.back().Query;
  }
  // Sets a box one degree wide between latitudes 47 and 48. West alone tells boxes apart: 5 gives
  // minx=5, maxx=6.
  void Box(TLWNativePanoramio& P, double West) {
    P.setLatSW(47);
    P.setLngSW(West);
    P.setLatNE(48);
    P.setLngNE(West + 1);
  }
  TestServer server;
  std::string saved;
  // Held by the handler while it reads status and delay; a test that changes either after its
  // first request must take it too.
  std::mutex lock;
  int status = 200;
  int delay = 0;
};

TEST_F(PanoramioTest, PagesAndTheMemoryCache) {
  TLWNativePanoramio p;
  int events = 0;
  p.OnPanoramio = [&](TObject*) { ++events; };
  Box(p, 5);
  p.Search();
  ASSERT_TRUE(Wait([&] { return events == 1; }));
  EXPECT_EQ(LastQuery(), "order=popularity&set=full&from=0&to=100&minx=5&miny=47&maxx=6&maxy=48&size=medium&mapfilter=true");
  ASSERT_EQ(p.count(), 2);
  EXPECT_TRUE(p.HasMore());
  EXPECT_EQ(p.getPhotoId(1), "505229");
  EXPECT_DOUBLE_EQ(p.getLatitude(0), 59.643198);
  // Two photos make index 2 the first one out of range: the latitude falls back to -77 and the
  // texts to an empty string.
  EXPECT_EQ(p.getLatitude(2), -77);
  EXPECT_EQ(p.getOwnerName(2), "");
  EXPECT_EQ(p.PhotoSize(0, pimThumbnail), "http://static2.bareka.com/photos/thumbnail/532693.jpg");
  EXPECT_NE(p.HtmlCopyright(1).find("href=\"" + server.Url("/photo/505229") + "\""), std::string::npos);
  EXPECT_EQ(p.HtmlCopyright(2), "");
  // The next page is another request, not the first page from the cache.
  p.NextSearch();
  ASSERT_TRUE(Wait([&] { return events == 2; }));
  EXPECT_NE(LastQuery().find("from=100&to=200"), std::string::npos) << LastQuery();
  // The offset advances by the page size of 100, not by the two photos the first page really held.
  EXPECT_EQ(p.Start(), 100);
  ASSERT_EQ(p.count(), 1);
  EXPECT_EQ(p.getPhotoTitle(0), "Place de la Lib\xC3\xA9ration");
  EXPECT_FALSE(p.HasMore());
  p.NextSearch();  // no more photos: nothing
  EXPECT_EQ(Requests(), 2u);
  // Both pages come back from the cache, at once.
  p.Search();
  // A cached answer raises the event inside Search itself, so the count is checked without
  // pumping.
  EXPECT_EQ(events, 3);
  EXPECT_EQ(p.count(), 2);
  p.NextSearch();
  EXPECT_EQ(events, 4);
  EXPECT_EQ(p.count(), 1);
  EXPECT_EQ(Requests(), 2u);
  // A user's photos are another set.
  p.setUserId("78506");
  p.Search();
  ASSERT_TRUE(Wait([&] { return events == 5; }));
  EXPECT_NE(LastQuery().find("set=78506&from=0"), std::string::npos);
  // 60 answers are kept: the oldest goes first.
  p.setUserId("");
  // Three answers are cached by now: two pages of the first box and one of the user's. Sixty new
  // boxes, with West from 6 to 65, push all three out.
  for (int i = 1; i <= 60; ++i) {
    Box(p, 5 + i);
    p.Search();
    ASSERT_TRUE(Wait([&] { return events == 5 + i; }));
  }
  EXPECT_EQ(p.CacheCount(), kPanoramioCacheSize);
  const size_t before = Requests();
  Box(p, 5);
  p.Search();  // the first box's first page was dropped
  // The loop ended at 65 events, so this search makes the 66th.
  ASSERT_TRUE(Wait([&] { return events == 66; }));
  EXPECT_EQ(Requests(), before + 1);
}

TEST_F(PanoramioTest, SearchAtBoxAndTheSearchAskedForWhileOneRuns) {
  // Keeps the first search unanswered long enough for the two below to be asked for while it runs.
  delay = 300;
  TLWNativePanoramio p;
  int events = 0;
  std::vector<std::string> queries;
  p.OnPanoramio = [&](TObject*) {
    ++events;
    queries.push_back(LastQuery());
  };
  p.SearchAt(47.3, 5.0, 10);
  EXPECT_LT(p.LatSW(), 47.3);
  EXPECT_GT(p.LngNE(), 5.0);
  EXPECT_TRUE(p.IsSearch());
  Box(p, 7);
  p.Search();  // remembered
  Box(p, 9);
  // One waiting search is held at most, so the box at 7 is never requested: two requests in all,
  // for SearchAt's box and the one at 9.
  p.Search();  // replaces it
  ASSERT_TRUE(Wait([&] { return events == 2; }));
  // The 400 ms exceed the server's 300 ms delay, giving an unwanted third search time to finish.
  // Running into the timeout is the expected result, so the return value is ignored.
  Dispatcher().pumpUntil([&] { return events == 3; }, 400);  // a third completion would be a fault
  EXPECT_EQ(events, 2);
  EXPECT_EQ(Requests(), 2u);
  EXPECT_NE(queries.back().find("minx=9&"), std::string::npos) << queries.back();
}

TEST_F(PanoramioTest, FailuresAreReportedAndNotCached) {
  // The handler still sends the photo list as the body, so the zero count below shows that the
  // status decides, not the content.
  status = 503;
  TLWNativePanoramio p;
  int events = 0;
  p.OnPanoramio = [&](TObject*) { ++events; };
  Box(p, 5);
  p.Search();
  ASSERT_TRUE(Wait([&] { return events == 1; }));
  EXPECT_EQ(p.count(), 0);
  EXPECT_FALSE(p.HasMore());
  EXPECT_NE(p.LastError().find("HTTP status 503"), std::string::npos) << p.LastError();
  EXPECT_EQ(p.CacheCount(), 0u);
  {
    std::lock_guard<std::mutex> g(lock);
    status = 200;
  }
  // Same box as before: had the failure been cached, this search would not reach the server and
  // get its two photos.
  p.Search();
  ASSERT_TRUE(Wait([&] { return events == 2; }));
  EXPECT_EQ(p.count(), 2);
  EXPECT_EQ(p.LastError(), "");
}

TEST_F(PanoramioTest, FreedWhileItsWorkerWaitsForTheAnswer) {
  delay = 2000;
  std::atomic<bool> called{false};
  auto p = std::make_unique<TLWNativePanoramio>();
  p->OnPanoramio = [&](TObject*) { called = true; };
  Box(*p, 5);
  p->Search();
  // Once the server has counted the request, the worker is inside its download, with up to two
  // seconds left to wait.
  ASSERT_TRUE(Wait([&] { return server.RequestCount() == 1; }));
  p.reset();  // abandons the download and joins; the completion is never raised
  // The condition is never true, so this pumps for the full 50 ms and gives a completion that was
  // still queued its chance to show up.
  Dispatcher().pumpUntil([] { return false; }, 50);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace orvane
