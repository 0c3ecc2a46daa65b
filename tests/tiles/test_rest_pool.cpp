// The REST worker (reply cache, POST form, error answers) and the process-wide image pool
// (keys of every kind, failures, sharing, listeners) against the loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil.h"
#include "platform/lwDispatcher.h"
#include "platform/lwImageCodecs.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane {
namespace {

using test::TestServer;

// The size doubles as an identity in these tests: a picture is recognised later by its width. A
// failed encode is recorded as a test failure, but the function still returns whatever bytes it
// has.
std::string PngBytes(int w, int h, TAlphaColor color) {
  TBitmap bitmap(w, h);
  bitmap.Clear(color);
  std::vector<uint8_t> out;
  EXPECT_TRUE(EncodePng(bitmap, out));
  return std::string(out.begin(), out.end());
}

// Waits by running the main thread's queued calls, which is how completion methods reach the
// tests; a plain sleep would leave them undelivered. A predicate that is never true turns this
// into pumping for a fixed time, and the false result is then ignored.
bool PumpUntil(const std::function<bool()>& pred, uint32_t ms = 10000) { return Dispatcher().pumpUntil(pred, ms); }

// ---- REST worker --------------------------------------------------------------------------------
struct RestFixture : ::testing::Test {
  TestServer server;
  TThreadRestPtr rest = TThreadRest::Create(false);
  std::vector<std::string> answers;
  std::vector<int32_t> codes;
  // One entry goes into each vector per answer, so answers[i] and codes[i] belong to the same
  // request. Neither vector has a lock: this relies on being called while the main thread pumps.
  TNotifyEvent collect = [this](TObject* sender) {
    auto* data = static_cast<TRestData*>(sender);
    answers.push_back(data->DataStringResponse());
    codes.push_back(data->ResponseCode());
  };
  void SetUp() override {
    server.On("/answer", [](const test::TRecordedRequest&, test::TTestResponse& r) { r.Body = "forty-two"; });
  }
  // The worker must be ended here and not left to the destructor: answers, codes and collect are
  // declared after rest and so are destroyed before it. The queue test has already ended its
  // worker by itself, so a second call has to be harmless.
  void TearDown() override { rest->doTermine(); }
};

TEST_F(RestFixture, TheWorkerStartsItsThreadWithItsFirstRequest) {
  EXPECT_FALSE(rest->Started());
  // Add returns the id of the request, or -1 when it is refused. Asserting it first stops the test
  // at once, where waiting for an answer to a refused request would use up the whole 10 seconds.
  ASSERT_GE(rest->Add(server.Url("/answer"), collect, nullptr), 0);
  EXPECT_TRUE(rest->Started());
  ASSERT_TRUE(PumpUntil([&] { return answers.size() == 1; }));
  EXPECT_EQ(answers[0], "forty-two");
}

TEST_F(RestFixture, ACachedAnswerSendsNoSecondRequestUntilItExpires) {
  const std::string url = server.Url("/answer");
  ASSERT_GE(rest->Add(url, collect, nullptr), 0);
  ASSERT_TRUE(PumpUntil([&] { return answers.size() == 1; }));
  ASSERT_GE(rest->Add(url, collect, nullptr), 0);
  ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }));
  // Two answers against one request show that the second came from the reply cache. The counter is
  // what proves it, as the text is the same either way.
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(answers[1], "forty-two");
  EXPECT_EQ(codes[1], 0);  // served from the cache
  rest->RemoveFromCache(url);  // the entry's age limit is reached
  ASSERT_GE(rest->Add(url, collect, nullptr), 0);
  ASSERT_TRUE(PumpUntil([&] { return answers.size() == 3; }));
  EXPECT_EQ(server.RequestCount(), 2u);
  EXPECT_EQ(answers[2], "forty-two");
}

TEST_F(RestFixture, AnErrorAnswerIsReportedAndAskedForAgain) {
  const std::string url = server.Url("/status/500");
  // The second round asks for the same URL. Had the first 500 been kept in the reply cache, the
  // request count would stay at 1 in round 2.
  for (int round = 1; round <= 2; ++round) {
    ASSERT_GE(rest->Add(url, collect, nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == static_cast<size_t>(round); }));
    EXPECT_EQ(codes.back(), 500);
    EXPECT_EQ(server.RequestCount(), static_cast<size_t>(round));
  }
}

// A "post@" address is POSTed to its URL: a JSON body as JSON, any other body as a form.
TEST_F(RestFixture, APostAddressSendsItsBodyToItsUrl) {
  struct TCase {
    std::string Body;
    const char* ContentType;
  };
  const TCase cases[] = {
      {"{\"a\":1}", "application/json"},
      {"[1,2]", "application/json"},
      {"data=node%5Bamenity%3Dcafe%5D%3Bout%3B", "application/x-www-form-urlencoded"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body);
    server.ClearRequests();
    // Answers pile up over the cases while the server's record is cleared for each one, so the
    // wait is relative to this size and the request count below is absolute.
    const size_t before = answers.size();
    ASSERT_GE(rest->Add(ServicePostAddress(server.Url("/echo"), c.Body), collect, nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == before + 1; }));
    // The echoed body must match byte for byte: the form text keeps its %5B and %3D as they are
    // and is not encoded a second time.
    EXPECT_EQ(answers.back(), c.Body);
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].Method, "POST");
    EXPECT_EQ(server.Requests()[0].Path, "/echo");
    EXPECT_EQ(server.Requests()[0].HeaderValue("Content-Type"), c.ContentType);
  }
}

TEST_F(RestFixture, QueuedDuplicatesAreRefusedAndIdsAreUnique) {
  // The fixture's own worker is ended before its pointer is replaced, and TearDown then ends the
  // new one.
  rest->doTermine();
  rest = TThreadRest::Create(true);  // not started: requests stay queued
  const int64_t a = rest->Add(server.Url("/answer"), collect, nullptr);
  // Differs from the queued address in letter case alone, so the duplicate check ignores case. A
  // different query, as in the next two requests, makes a separate entry.
  EXPECT_EQ(rest->Add(server.Url("/ANSWER"), collect, nullptr), -1);
  const int64_t b = rest->Add(server.Url("/answer?2"), collect, nullptr);
  const int64_t c = rest->Add(server.Url("/answer?3"), collect, nullptr);
  EXPECT_GT(b, a);
  EXPECT_GT(c, b);
  // Three and not four: the refused duplicate left no entry behind.
  EXPECT_EQ(rest->Count(), 3);
  rest->Remove(server.Url("/answer?2"));
  EXPECT_EQ(rest->Count(), 2);
  rest->doTermine();
  EXPECT_EQ(rest->Count(), 0);
  // The queue is empty by now, so this address is no duplicate; it is refused because the worker
  // has ended.
  EXPECT_EQ(rest->Add(server.Url("/answer"), collect, nullptr), -1);
}

TEST_F(RestFixture, AWorkerMethodFillsTheAnswerOnTheWorker) {
  // Atomic because the worker writes it and the main thread reads it. It turns true only if the
  // method ran, and ran off the main thread.
  std::atomic<bool> onWorker{false};
  // With a worker method the first argument is just the name of the request: "job" is never
  // fetched, which the request count of 0 confirms at the end.
  rest->Add(
      "job", collect,
      [&](TRestData* data) {
        onWorker = !Dispatcher().isMainThread();
        data->setDataStringResponse("done");
      },
      nullptr);
  ASSERT_TRUE(PumpUntil([&] { return answers.size() == 1; }));
  EXPECT_TRUE(onWorker);
  EXPECT_EQ(answers[0], "done");
  EXPECT_EQ(server.RequestCount(), 0u);
}

// A requester done with an answer gives the request back from its completion method (Release or
// Abort): the request is emptied at once and comes back from its creator as a fresh one.
TEST_F(RestFixture, ARequestReleasedByItsRequesterIsEmptiedAndReused) {
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "Abort" : "Release");
    TRestData* seen = nullptr;
    // Serves twice: as the counter the wait looks at, and by its address as a non-null tag, so
    // that finding TagObject null afterwards means it was cleared. The tag points to an int and
    // must not be used as an object.
    int32_t tagged = 0;
    ASSERT_GE(rest->Add(server.Url("/answer"),
                        [&](TObject* sender) {
                          auto* data = static_cast<TRestData*>(sender);
                          seen = data;
                          // The text has to be read before the request is given back, since
                          // Release and Abort empty it at once, while this method is still
                          // running.
                          EXPECT_EQ(data->getDataString(), "forty-two");
                          if (abort)
                            data->Abort();
                          else
                            data->Release();
                          EXPECT_EQ(data->TickCount(), -1);
                          EXPECT_EQ(data->Url(), "");
                          EXPECT_EQ(data->getDataString(), "");
                          EXPECT_EQ(data->TagObject, nullptr);
                          // Counted last, so the wait cannot end before the checks above have run.
                          ++tagged;
                        },
                        reinterpret_cast<TObject*>(&tagged)),
              0);
    ASSERT_TRUE(PumpUntil([&] { return tagged == 1; }));
    // Drops any reply kept from the Release round, so that the Abort round starts from the same
    // state.
    rest->RemoveFromCache(server.Url("/answer"));
  }
  // Without a creator nothing happens.
  TRestData lone(nullptr);
  lone.setDataStringResponse("kept");
  lone.Release();
  EXPECT_EQ(lone.getDataString(), "kept");
  EXPECT_EQ(lone.StringResponse(), "kept");
}

// The single-request threads: a tile address into a stream, a file or address into a Base64
// text put into a template; each calls back on the main thread unless cancelled.
TEST(SingleRequestThreads, TileAndUriStreamCallBackOnceUnlessCancelled) {
  TestServer server;
  const std::string png = PngBytes(3, 2, 0xFF112233u);
  // The picture is captured by value because the server, declared first, is destroyed after the
  // local string and still holds this handler.
  server.On("/t.png", [png](const test::TRecordedRequest&, test::TTestResponse& r) {
    r.ContentType = "image/png";
    r.Body = png;
  });
  test::TempDir dir;
  const std::string file = dir.file("abc.bin");
  // The stream is a temporary: it is flushed and closed at the end of the statement, so the file
  // is complete before a thread opens it.
  std::ofstream(file, std::ios::binary) << "abc";

  int tiles = 0;
  int32_t status = 0;
  std::string bytes;
  TThreadTilePtr tile = TThreadTile::Start(server.Url("/t.png"), [&](TThreadTile* sender) {
    EXPECT_TRUE(Dispatcher().isMainThread());
    EXPECT_FALSE(sender->Busy());
    status = sender->Status();
    // The stream belongs to the request, so its bytes are copied out here for the checks that
    // follow.
    const auto& b = sender->Stream().Bytes();
    bytes.assign(b.begin(), b.end());
    ++tiles;
  });
  EXPECT_EQ(tile->Url(), server.Url("/t.png"));
  ASSERT_TRUE(PumpUntil([&] { return tiles == 1; }));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(bytes, png);

  // An error status still calls back, but with an empty stream. The variable holds the PNG from
  // the first tile, so finding it empty shows that this call back replaced it.
  TThreadTilePtr missing = TThreadTile::Start(server.Url("/status/404"), [&](TThreadTile* sender) {
    status = sender->Status();
    bytes.assign(sender->Stream().Bytes().begin(), sender->Stream().Bytes().end());
    ++tiles;
  });
  ASSERT_TRUE(PumpUntil([&] { return tiles == 2; }));
  EXPECT_EQ(status, 404);
  EXPECT_EQ(bytes, "");

  TThreadTilePtr cancelled = TThreadTile::Start(server.Url("/slow/5000"), [&](TThreadTile*) { ++tiles; });
  cancelled->Cancel();

  // Each case gives the source, the expected Base64 text and the filled template. The bytes "abc"
  // encode to YWJj, and both %data% marks are replaced, giving a=YWJj;b=YWJj. A file that cannot
  // be read still calls back, with an empty Uri and the template left as it was.
  struct TUriCase {
    std::string Source;
    std::string Uri;
    std::string Data;
  } uris[] = {
      {file, "YWJj", "a=YWJj;b=YWJj"},
      {server.Url("/t.png"), Encode64String(png), "a=" + Encode64String(png) + ";b=" + Encode64String(png)},
      {dir.file("missing.bin"), "", "a=%data%;b=%data%"},
  };
  for (const TUriCase& c : uris) {
    SCOPED_TRACE(c.Source);
    int done = 0;
    std::string uri, data;
    TThreadUriStreamPtr request = TThreadUriStream::Start(c.Source, "a=%data%;b=%data%", [&](TThreadUriStream* sender) {
      EXPECT_TRUE(Dispatcher().isMainThread());
      uri = sender->Uri();
      data = sender->Data();
      ++done;
    });
    ASSERT_TRUE(PumpUntil([&] { return done == 1; }));
    EXPECT_EQ(uri, c.Uri);
    EXPECT_EQ(data, c.Data);
  }
  // The cancelled tile never called back; its aborted transfer ends.
  PumpUntil([] { return false; }, 300);
  // Two are the good tile and the 404; a call back from the cancelled one would have made it
  // three.
  EXPECT_EQ(tiles, 2);
  EXPECT_FALSE(cancelled->Busy());
}

// Destroying a request's owner at any moment leaves no thread behind and never calls back:
// while the transfer runs (it is aborted, not waited for to its end), once it has ended with its
// call back still queued, and from inside the call back itself.
TEST(SingleRequestThreads, TheOwnerMayDestroyARequestAtAnyMoment) {
  TestServer server;
  test::TempDir dir;
  const std::string file = dir.file("abc.bin");
  std::ofstream(file, std::ios::binary) << "abc";
  int calls = 0;

  const auto start = std::chrono::steady_clock::now();
  // Both requests are destroyed at the end of each pass. The sleeps of 0, 20, 40 and 60 ms make
  // that happen at different stages of the transfer, from barely started to waiting for the
  // answer.
  for (int i = 0; i < 4; ++i) {
    TThreadTilePtr tile = TThreadTile::Start(server.Url("/slow/20000"), [&](TThreadTile*) { ++calls; });
    TThreadUriStreamPtr uri = TThreadUriStream::Start(server.Url("/slow/20000"), "%data%", [&](TThreadUriStream*) { ++calls; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
  }
  // The bound covers all eight destructions together; the sleeps add only 120 ms to it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  {
    TThreadTilePtr tile = TThreadTile::Start(server.Url("/status/404"), [&](TThreadTile*) { ++calls; });
    TThreadUriStreamPtr uri = TThreadUriStream::Start(file, "%data%", [&](TThreadUriStream*) { ++calls; });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sleeps instead of pumping on purpose: the transfers end while their call backs stay queued
    // for the main thread, which is the state the handles must be destroyed in when this block
    // closes. The time limit keeps a stuck thread from hanging the test.
    while ((tile->Busy() || uri->Busy()) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(tile->Busy());
    EXPECT_FALSE(uri->Busy());
  }
  // Runs whatever is still queued. A call back left over from any of the ten destroyed requests
  // would show up in the counter.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(calls, 0);

  // Declared apart from its assignment so that the call back can refer to it. The call back waits
  // for the main thread to pump, so the pointer is set by the time it runs.
  TThreadTilePtr tile;
  tile = TThreadTile::Start(server.Url("/status/404"), [&](TThreadTile* sender) {
    EXPECT_EQ(sender, tile.get());
    tile.reset();
    ++calls;
  });
  TThreadUriStreamPtr uri;
  uri = TThreadUriStream::Start(file, "%data%", [&](TThreadUriStream* sender) {
    // Checked before the reset below, which destroys the sender; nothing may be read from it after
    // that.
    EXPECT_EQ(sender->Data(), "YWJj");
    uri.reset();
    ++calls;
  });
  ASSERT_TRUE(PumpUntil([&] { return calls == 2; }));
  EXPECT_EQ(tile, nullptr);
  EXPECT_EQ(uri, nullptr);
}

TEST(RestData, DataStringResponseReadsTheSameTextTwice) {
  TRestDataCreator creator;
  auto data = creator.getRestData("u", nullptr, nullptr, nullptr);
  // Three bytes for two characters, as é takes two in UTF-8. The second read must give the full
  // text again, so reading may not use up the stream.
  data->Response().Write("h\xC3\xA9", 3);
  EXPECT_EQ(data->DataStringResponse(), "h\xC3\xA9");
  EXPECT_EQ(data->DataStringResponse(), "h\xC3\xA9");
  for (int i = 0; i < 7; ++i) creator.releaseRestData(creator.getRestData("u", nullptr, nullptr, nullptr));
  EXPECT_LE(creator.CachedCount(), 5);
}

// ---- Image pool ---------------------------------------------------------------------------------
struct PoolFixture : ::testing::Test {
  TestServer server;
  // Its address is the key under which the listener is registered; TearDown must pass the same
  // address to detach it. The value is not used.
  int owner = 0;
  int notified = 0;
  // Borrowed from the process-wide pool and never deleted here: releasing the last owner frees it.
  TThreadGraphicPool* pool = nullptr;
  void SetUp() override {
    pool = TThreadGraphicPool::GetThreadGraphicPool(&owner, [this](TObject*) { ++notified; });
    pool->setPause(false);
    // Picture i is 4 + i wide, so number 7 is 11 x 3 and a mix-up between keys shows in the width.
    // The colour i * 10 reaches 190 at most and stays within the lowest byte.
    for (int i = 0; i < 20; ++i) {
      // Local to one pass of the loop, hence the copy in the handler, which runs long after the
      // pass has ended.
      const std::string body = PngBytes(4 + i, 3, 0xFF000000u | static_cast<uint32_t>(i * 10));
      server.On("/pic/" + std::to_string(i) + ".png", [body](const test::TRecordedRequest&, test::TTestResponse& r) {
        r.ContentType = "image/png";
        r.Body = body;
      });
    }
    server.On("/notimage.png", [](const test::TRecordedRequest&, test::TTestResponse& r) { r.Body = "<html>"; });
  }
  // The listener captures this fixture, so it must be detached before the fixture is destroyed.
  // When this is the last owner, the pool goes too, and the next test starts with a new one.
  void TearDown() override { TThreadGraphicPool::ReleaseThreadGraphicPool(&owner); }
  // Asks every key until all are held or failed.
  bool Settle(const std::vector<std::string>& keys) {
    // getGraphic both looks up and asks: it returns the picture if held, and otherwise requests it
    // and returns null. The loop does not stop at the first key that is not ready, so each pass
    // asks for all of them. A failed key counts as settled, so callers must check which of the two
    // happened.
    return PumpUntil([&] {
      bool all = true;
      for (const auto& k : keys)
        if (!pool->getGraphic(k) && !pool->isFailed(k)) all = false;
      return all;
    });
  }
};

TEST_F(PoolFixture, ThousandMarkersSharingTenUrlsMakeTenRequestsAndA404FailsOnce) {
  std::vector<std::string> keys;
  for (int i = 0; i < 9; ++i) keys.push_back(server.Url("/pic/" + std::to_string(i) + ".png"));
  keys.push_back(server.Url("/missing.png"));  // answered 404
  // Each of the ten keys is asked for 100 times while its picture is still on the way, so repeated
  // asking must join the pending request.
  for (int marker = 0; marker < 1000; ++marker) pool->getGraphic(keys[static_cast<size_t>(marker) % keys.size()]);
  ASSERT_TRUE(Settle(keys));
  // Fifty more rounds with pumping in between give a failed key every chance to be requested
  // again; the 404 must stay failed.
  for (int again = 0; again < 50; ++again) {
    for (const auto& k : keys) pool->getGraphic(k);
    Dispatcher().pump();
  }
  // Nine pictures and one 404, each requested once.
  EXPECT_EQ(server.RequestCount(), 10u);
  for (size_t i = 0; i < 9; ++i) {
    auto bitmap = pool->getGraphic(keys[i]);
    ASSERT_TRUE(bitmap) << keys[i];
    EXPECT_EQ(bitmap->Width(), static_cast<int>(4 + i));
  }
  EXPECT_EQ(pool->getError(keys[9]), "HTTP 404");
  // Just a lower bound: the test does not fix how many pictures one notification may cover.
  EXPECT_GE(notified, 1);
}

TEST_F(PoolFixture, BadKeysFailForGoodWithTheirReason) {
  test::TempDir dir;
  const std::string notPng = dir.file("text.png");
  std::ofstream(notPng) << "plain text";
  const std::string goodFile = dir.file("good.png");
  std::ofstream(goodFile, std::ios::binary) << PngBytes(5, 6, 0xFF00FF00u);
  struct Case {
    std::string key;
    std::string error;  // empty: a picture
  } cases[] = {
      {"data:image/png;base64,!!!not base64!!!", "broken Base64 data"},
      {dir.file("missing.png"), "file not found"},
      {notPng, "not an image"},
      {server.Url("/notimage.png"), "not an image"},
      {goodFile, ""},
      {"data:image/png;base64," + Encode64String(PngBytes(2, 2, 0xFFFF0000u)), ""},
  };
  std::vector<std::string> keys;
  for (const auto& c : cases) keys.push_back(c.key);
  ASSERT_TRUE(Settle(keys));
  for (const auto& c : cases) {
    if (c.error.empty()) {
      EXPECT_TRUE(pool->getGraphic(c.key)) << c.key;
    } else {
      EXPECT_FALSE(pool->getGraphic(c.key)) << c.key;
      // rfind with position 0 tests for a prefix, so the reason may go on with details after the
      // expected words.
      EXPECT_EQ(pool->getError(c.key).rfind(c.error, 0), 0u) << c.key << ": " << pool->getError(c.key);
    }
  }
  // Forgetting a failure allows a new attempt.
  pool->Remove(keys[1]);
  EXPECT_FALSE(pool->isFailed(keys[1]));
}

TEST_F(PoolFixture, AStalledUrlTimesOutAndDoesNotHoldBackOtherPictures) {
  test::TStalledListener stalled;
  pool->setTimeouts(300, 600);
  // With a single attempt, the first timeout settles the stalled address as failed; retries would
  // lengthen the wait.
  pool->setMaxAttempts(1);
  const std::string stall = "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/x.png";
  const std::string good = server.Url("/pic/1.png");
  pool->getGraphic(stall);
  pool->getGraphic(good);
  ASSERT_TRUE(Settle({stall, good}));
  EXPECT_TRUE(pool->getGraphic(good));
  EXPECT_TRUE(pool->isFailed(stall));
  // These settings belong to the pool and not to the fixture, so any other owner sharing it would
  // keep the short limits.
  pool->setTimeouts(3000, 0);
  pool->setMaxAttempts(3);
}

// With its default limits the one worker of the pool cuts a server that drips a picture after
// the tile low-speed time (0.4 s here), not after 15 s, and the pictures queued behind it come.
TEST_F(PoolFixture, ADrippingPictureIsCutSoonAndDoesNotHoldBackOtherPictures) {
  // exchange sets the short limit and hands back the old value, which is put back at the end
  // because these settings are global to the process.
  const int32_t oldLimit = _TILE_LOW_SPEED_LIMIT.exchange(100);
  const int32_t oldTime = _TILE_LOW_SPEED_TIME.exchange(400);
  test::TRawServer drip([](test::TRawServer::TConnection& c) {
    c.ReadRequest();
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 200\r\n\r\n")) return;
    // One byte every 100 ms makes 20 seconds for the promised 200 bytes, so the 4 second bound
    // below can be met only if the transfer is cut. The loop ends early once the connection is
    // closed.
    for (int i = 0; i < 200; ++i)
      if (!c.Pause(100) || !c.Send("x")) return;
  });
  pool->setMaxAttempts(1);
  const std::string slow = drip.Url("/slow.png");
  const std::string good = server.Url("/pic/3.png");
  const auto started = std::chrono::steady_clock::now();
  pool->getGraphic(good);
  pool->getGraphic(slow);  // newest first: fetched before the good one
  ASSERT_TRUE(Settle({slow, good}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_TRUE(pool->getGraphic(good));
  EXPECT_TRUE(pool->isFailed(slow));
  pool->setMaxAttempts(3);
  _TILE_LOW_SPEED_LIMIT.store(oldLimit);
  _TILE_LOW_SPEED_TIME.store(oldTime);
}

TEST_F(PoolFixture, APictureOutlivesItsRemovalFromThePoolWhileHeld) {
  const std::string key = server.Url("/pic/2.png");
  ASSERT_TRUE(Settle({key}));
  // This shared pointer keeps the bitmap alive by itself; Remove and ClearAndFree can give up no
  // more than the pool's own hold on it.
  std::shared_ptr<TBitmap> held = pool->getGraphic(key);
  pool->Remove(key, true);
  pool->ClearAndFree();
  EXPECT_FALSE(pool->isValid(key));
  EXPECT_EQ(held->Width(), 6);  // still whole
}

TEST_F(PoolFixture, QueueRulesRefuseEmptyAtAndKnownKeysAndStayBounded) {
  // Paused so that the worker takes nothing from the queue and the counts below are exact.
  pool->setPause(true);
  pool->Add("");
  pool->Add("@icons-3");
  EXPECT_EQ(pool->Count(), 0);
  for (int i = 0; i < 201; ++i) pool->Add("k" + std::to_string(i));
  EXPECT_EQ(pool->Count(), 201);
  // 201 entries are still accepted whole, but the next Add cuts the queue back: 100 of the waiting
  // keys stay and k201 makes 101. Adding k201 again changes nothing, which shows that the new key
  // survived the cut.
  pool->Add("k201");
  EXPECT_EQ(pool->Count(), 101);
  pool->Add("k201");
  EXPECT_EQ(pool->Count(), 101);
  // Emptied before the pause is lifted, or the worker would start on keys that name no picture.
  pool->Clear();
  pool->setPause(false);
}

TEST(ImagePoolSharing, ListenersOfTwoMapsAndTheLastReleaseFreesThePool) {
  TestServer server;
  server.On("/p.png", [](const test::TRecordedRequest&, test::TTestResponse& r) { r.Body = PngBytes(3, 3, 0xFF0000FFu); });
  int a = 0, b = 0;
  // Two separate variables, since the address is what tells one owner from the other.
  int ownerA = 0, ownerB = 0;
  TThreadGraphicPool* poolA = TThreadGraphicPool::GetThreadGraphicPool(&ownerA, [&](TObject*) { ++a; });
  TThreadGraphicPool* poolB = TThreadGraphicPool::GetThreadGraphicPool(&ownerB, [&](TObject*) { ++b; });
  ASSERT_EQ(poolA, poolB);
  EXPECT_EQ(TThreadGraphicPool::SharedPoolReferences(), 2);
  EXPECT_FALSE(poolA->Started());  // no thread before the first picture is asked for
  poolA->getGraphic(server.Url("/p.png"));
  EXPECT_TRUE(poolA->Started());
  // One fetched picture notifies both owners, as they share the pool.
  ASSERT_TRUE(PumpUntil([&] { return a == 1 && b == 1; }));
  TThreadGraphicPool::ReleaseThreadGraphicPool(&ownerA);
  EXPECT_EQ(TThreadGraphicPool::SharedPool(), poolB);
  // The query makes this a new key; the first picture is already held and would cause no further
  // notification.
  poolB->getGraphic(server.Url("/p.png?2"));
  ASSERT_TRUE(PumpUntil([&] { return b == 2; }));
  EXPECT_EQ(a, 1);  // detached: not called any more
  // The second and last release frees the pool, so neither poolA nor poolB may be used from here
  // on.
  TThreadGraphicPool::ReleaseThreadGraphicPool(&ownerB);
  EXPECT_EQ(TThreadGraphicPool::SharedPool(), nullptr);
  EXPECT_EQ(TThreadGraphicPool::SharedPoolReferences(), 0);
}

}  // namespace
}  // namespace orvane
