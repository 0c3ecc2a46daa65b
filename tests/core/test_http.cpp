// TulwHttp and its client against the loopback server: statuses, time-outs, proxy, headers,
// POST of JSON, redirects, large bodies and abort.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string_view>
#include <thread>
#include <vector>

#include "core/ulwHttp.h"
#include "core/ulwMapUtil.h"
#include "platform/lwStreams.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using test::TestServer;
using test::TSetting;
using Clock = std::chrono::steady_clock;

std::string StreamText(TMemoryStream& s) { return std::string(s.Bytes().begin(), s.Bytes().end()); }

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sets the package's WinINet switch for the life of the object.
class TUseWinInet {
public:
  TUseWinInet() : FOld(_USE_WININET.exchange(true)) {}
  ~TUseWinInet() { _USE_WININET.store(FOld); }

private:
  bool FOld;
};

// getString wants a 200; PostJson hands over the body of any answer (a service's error text
// comes with an error status), the status in ResponseCode.
TEST(TulwHttp, StatusReachesTheCallerAndOnlyA200IsAText) {
  TestServer server;
  struct Case {
    int status;
  } cases[] = {{200}, {401}, {404}, {500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string url = server.Url("/status/" + std::to_string(c.status));
    TulwHttp http;
    TMemoryStream body;
    EXPECT_EQ(http.Get(url, &body), c.status);
    EXPECT_EQ(http.ResponseCode(), c.status);
    EXPECT_EQ(StreamText(body), "status " + std::to_string(c.status));
    const std::string expected = c.status == 200 ? "status 200" : "";
    EXPECT_EQ(http.getString(url), expected);
    EXPECT_EQ(http.PostJson(url, "{}"), "status " + std::to_string(c.status));
    EXPECT_EQ(http.ResponseCode(), c.status);
  }
}

TEST(TulwHttp, FailuresGiveMinusOneAndNeverRaise) {
  test::TRefusingPort refusing;
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/x";
  const std::string urls[] = {refused, "", "not a url", "ftp://127.0.0.1/x", "file:///etc/hostname"};
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    TulwHttp http;
    TMemoryStream body;
    EXPECT_EQ(http.Get(url, &body), -1);
    EXPECT_EQ(http.ResponseCode(), -1);
    EXPECT_EQ(body.Size(), 0);
    EXPECT_EQ(http.getString(url), "");
    EXPECT_EQ(http.PostJson(url, "{}"), "");
  }
}

TEST(TulwHttp, FollowsRedirectsWithinABoundAndOnlyToHttp) {
  TestServer server;
  TulwHttp http;
  TMemoryStream body;
  EXPECT_EQ(http.Get(server.Url("/redirect/3"), &body), 200);
  EXPECT_EQ(StreamText(body), "redirected");
  EXPECT_EQ(server.RequestCount(), 4u);

  body.Clear();
  EXPECT_EQ(http.Get(server.Url("/redirect/" + std::to_string(THttpClient::MaxRedirects + 1)), &body), -1);

  // A redirect must not lead the client to a local file.
  body.Clear();
  EXPECT_EQ(http.Get(server.Url("/redirect-to?url=file%3A%2F%2F%2Fetc%2Fhostname"), &body), -1);
  EXPECT_EQ(StreamText(body), "");
}

TEST(TulwHttp, ReadTimeOutEndsASilentServer) {
  TestServer server;
  TulwHttp http;
  http.setResponseTimout(300);

  // Silent before the answer, then silent in the middle of the body: the server would keep the
  // client for 30 s each time.
  for (const std::string path : {"/slow/30000", "/stall-body/30000"}) {
    SCOPED_TRACE(path);
    TMemoryStream body;
    const auto start = Clock::now();
    EXPECT_EQ(http.Get(server.Url(path), &body), -1);
    EXPECT_LT(SecondsSince(start), 10.0);
  }

  // An answer that comes within the time-out is not cut short.
  http.setResponseTimout(5000);
  EXPECT_EQ(http.getString(server.Url("/stall-body/200")), "0123456789");
}

TEST(TulwHttp, ConnectTimeOutAndRefusedConnection) {
  test::TStalledListener stalled;
  TulwHttp http;
  http.setConnexionTimout(300);
  http.setResponseTimout(60000);
  TMemoryStream body;
  const auto start = Clock::now();
  EXPECT_EQ(http.Get("http://127.0.0.1:" + std::to_string(stalled.Port()) + "/", &body), -1);
  EXPECT_LT(SecondsSince(start), 10.0);

  test::TRefusingPort refusing;
  EXPECT_EQ(http.Get("http://127.0.0.1:" + std::to_string(refusing.Port()) + "/", &body), -1);
}

TEST(TulwHttp, ProxyIsHonouredWithItsCredentials) {
  TestServer proxy;
  TulwHttp http;
  // Port 1 of a loopback name: without the proxy, nothing answers.
  const std::string url = "http://tiles.localhost:1/status/200";
  EXPECT_EQ(http.Get(url, nullptr), -1);
  EXPECT_EQ(proxy.RequestCount(), 0u);

  http.setProxyParams("127.0.0.1", proxy.Port(), "s3cret", "alice");
  EXPECT_EQ(http.getString(url), "status 200");
  const auto seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].ViaProxy);
  EXPECT_EQ(seen[0].Target, url);
  EXPECT_EQ(seen[0].HeaderValue("Host"), "tiles.localhost:1");
  EXPECT_EQ(seen[0].HeaderValue("Proxy-Authorization"), "Basic " + Encode64String("alice:s3cret"));

  http.setProxyParams("", 0, "", "");
  EXPECT_EQ(http.Get(url, nullptr), -1);
  EXPECT_EQ(proxy.RequestCount(), 1u);
}

TEST(TulwHttp, CustomHeadersArriveExactlyAsSet) {
  TestServer server;
  TulwHttp http;
  http.setWininet(true);
  http.setUserAgent("MapTest/1.0 (loopback)");
  http.setReferer("https://maps.example.org/view?x=1");
  http.setAuthorization("Bearer abc.DEF-123");
  http.setHeader("X-Api-Key", "k=1;v=\"two\"");
  EXPECT_FALSE(http.Wininet());
  http.setHeader("X-Replaced", "old");
  http.setHeader("x-replaced", "new");
  http.setHeader("X-Removed", "gone soon");
  http.setHeader("X-Removed", "");
  // Attempts to smuggle another header or request are refused.
  http.setHeader("X-Evil", "a\r\nX-Injected: 1");
  http.setHeader("X-Bad:Name", "v");
  http.setHeader("", "v");

  ASSERT_EQ(http.Get(server.Url("/headers"), nullptr), 200);
  const auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  const auto& r = seen[0];
  EXPECT_EQ(r.HeaderValue("User-Agent"), "MapTest/1.0 (loopback)");
  EXPECT_EQ(r.HeaderValue("Referer"), "https://maps.example.org/view?x=1");
  EXPECT_EQ(r.HeaderValue("Authorization"), "Bearer abc.DEF-123");
  EXPECT_EQ(r.HeaderValue("X-Api-Key"), "k=1;v=\"two\"");
  EXPECT_EQ(r.HeaderValue("X-Replaced"), "new");
  size_t replaced = 0;
  for (const auto& h : r.Headers) replaced += (h.first == "X-Replaced" || h.first == "x-replaced");
  EXPECT_EQ(replaced, 1u);
  EXPECT_FALSE(r.HasHeader("X-Removed"));
  EXPECT_FALSE(r.HasHeader("X-Evil"));
  EXPECT_FALSE(r.HasHeader("X-Injected"));
  EXPECT_FALSE(r.HasHeader("X-Bad"));

  // Removing referer and authorisation.
  http.setReferer("");
  http.setAuthorization("");
  server.ClearRequests();
  ASSERT_EQ(http.Get(server.Url("/headers"), nullptr), 200);
  EXPECT_FALSE(server.Requests().at(0).HasHeader("Referer"));
  EXPECT_FALSE(server.Requests().at(0).HasHeader("Authorization"));
}

TEST(TulwHttp, PostJsonSendsUtf8AndReadsTheAnswerAsUtf8) {
  TestServer server;
  TulwHttp http;
  http.setHeader("X-Session", "42");
  const std::string json = "{\"name\":\"Zo\xC3\xAB \xE2\x9C\x93 \xF0\x9D\x84\x9E\",\"city\":\"Montr\xC3\xA9" "al\"}";
  EXPECT_EQ(http.PostJson(server.Url("/echo"), json), json);
  EXPECT_EQ(http.ResponseCode(), 200);
  const auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Method, "POST");
  EXPECT_EQ(seen[0].Body, json);
  EXPECT_EQ(seen[0].HeaderValue("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].HeaderValue("X-Session"), "42");

  // The content type belongs to the POST: a later GET does not send it.
  server.ClearRequests();
  ASSERT_EQ(http.Get(server.Url("/headers"), nullptr), 200);
  EXPECT_FALSE(server.Requests().at(0).HasHeader("Content-Type"));
}

TEST(TulwHttp, LargeBodyArrivesIntact) {
  TestServer server;
  TulwHttp http;
  // The server makes the whole body before its first byte: slow builds and loaded machines
  // take more than the default read time-out for that.
  http.setResponseTimout(60000);
  constexpr size_t kSize = 8u << 20;
  TMemoryStream body;
  ASSERT_EQ(http.Get(server.Url("/bytes/" + std::to_string(kSize)), &body), 200);
  ASSERT_EQ(body.Size(), static_cast<int64_t>(kSize));
  size_t wrong = 0;
  for (size_t i = 0; i < kSize; ++i) wrong += body.Bytes()[i] != TestServer::PatternByte(i);
  EXPECT_EQ(wrong, 0u);
}

TEST(TulwHttp, KeepsItsConnectionBetweenRequests) {
  TestServer server;
  TulwHttp http;
  ASSERT_EQ(http.Get(server.Url("/status/200"), nullptr), 200);
  ASSERT_EQ(http.Get(server.Url("/status/404"), nullptr), 404);
  ASSERT_EQ(http.PostJson(server.Url("/echo"), "[1]"), "[1]");
  const auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].RemotePort, seen[0].RemotePort);
  EXPECT_EQ(seen[2].RemotePort, seen[0].RemotePort);
}

TEST(TulwHttp, BodyIsWrittenAtTheStreamPositionAndHeadersAreKept) {
  TestServer server;
  TulwHttp http;
  TStringStream body("prefix:");
  body.Seek(0, soFromEnd);
  ASSERT_EQ(http.Get(server.Url("/response-headers?X-Tile-Id=42&Cache-Control=max-age%3D60"), &body), 200);
  EXPECT_EQ(body.DataString(), "prefix:ok");
  EXPECT_EQ(http.HeaderValue("x-tile-id"), "42");
  EXPECT_EQ(http.HeaderValue("Cache-Control"), "max-age=60");
  EXPECT_EQ(http.HeaderValue("X-Missing"), "");

  // The headers are those of the final answer of a redirect chain, and none after a failure.
  ASSERT_EQ(http.Get(server.Url("/redirect/1"), nullptr), 200);
  EXPECT_EQ(http.HeaderValue("Location"), "");
  test::TRefusingPort refusing;
  ASSERT_EQ(http.Get("http://127.0.0.1:" + std::to_string(refusing.Port()) + "/", nullptr), -1);
  EXPECT_EQ(http.HeaderValue("Content-Type"), "");
}

TEST(TulwHttp, AbortEndsARunningRequestAndStopsGetString) {
  TestServer server;
  TulwHttp http;
  http.setResponseTimout(60000);
  auto result = std::async(std::launch::async, [&] { return http.Get(server.Url("/slow/30000"), nullptr); });
  // Wait (bounded) until the request has reached the server.
  for (int i = 0; i < 500 && server.RequestCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.RequestCount(), 1u);
  http.setAbort(true);
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), -1);

  // While Abort is set nothing is fetched.
  server.ClearRequests();
  EXPECT_EQ(http.getString(server.Url("/status/200")), "");
  EXPECT_EQ(server.RequestCount(), 0u);
  http.setAbort(false);
  EXPECT_EQ(http.getString(server.Url("/status/200")), "status 200");
}

TEST(TulwHttp, GetStringReadsFilesAndDecodesEachTextOnItsOwn) {
  TestServer server;
  TulwHttp http;
  const std::string utf8 = "{\"name\":\"Zo\xC3\xAB\",\"symbol\":\"\xE2\x9C\x93\"}\r\n";
  EXPECT_EQ(http.getString(test::DataFile("http/style.json")), utf8);
  EXPECT_EQ(http.StringStream().DataString(), utf8);
  // Windows-1252 bytes become their characters...
  EXPECT_EQ(http.getString(test::DataFile("http/cp1252.txt")),
            "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC 1\r\n");
  // ...and a UTF-8 text read afterwards is still read as UTF-8.
  EXPECT_EQ(http.getString(server.Url("/files/http/style.json")), utf8);
  EXPECT_EQ(http.getString(server.Url("/files/http/cp1252.txt")),
            "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC 1\r\n");
  // Neither a file nor a URL.
  EXPECT_EQ(http.getString("ftp://127.0.0.1/x"), "");
  EXPECT_EQ(http.getString(test::DataFile("http")), "");
}

TEST(TulwHttp, WinInetPathSendsTheCustomHeadersAsRealHeaders) {
  TestServer server;
  TUseWinInet wininet;
  TulwHttp http;
  http.setUserAgent("Ignored/1.0");
  http.setHeader("X-One", "1");
  http.setHeader("X-Two", "two words");
  http.setWininet(true);
  TMemoryStream body;
  EXPECT_EQ(http.Get(server.Url("/status/200"), &body), 200);
  EXPECT_EQ(StreamText(body), "status 200");
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].HeaderValue("X-One"), "1");
  EXPECT_EQ(seen[0].HeaderValue("X-Two"), "two words");
  EXPECT_EQ(seen[0].HeaderValue("User-Agent"), "TLWOrvane/5.5");

  // An error answer is a failure on this path too.
  body.Clear();
  EXPECT_EQ(http.Get(server.Url("/status/401"), &body), -1);
  EXPECT_EQ(body.Size(), 0);
  CloseInternet();
}

// ---- Hostile servers ------------------------------------------------------------------------------

// A memory stream that counts the bytes ever written to it.
class TCountingStream : public TMemoryStream {
public:
  int64_t Write(const void* Buffer, int64_t Count) override {
    Written += Count;
    return TMemoryStream::Write(Buffer, Count);
  }
  int64_t Written = 0;
};

TMemoryStream StreamHolding(std::string_view Text) {
  TMemoryStream s;
  s.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
  return s;
}

struct TRawAnswer {
  const char* Name;
  std::string Head;  // status line and header lines, CR LF separated, without the blank line
  std::string Body;  // sent at once; the connection is closed after it
};

// Every way to fetch a URL fails on these answers: the caller sees an error and no partial body,
// and no file is left behind. The size cap is 1000 bytes here.
TEST(HostileServer, BodiesThatBreakTheirLengthOrTheCapAreErrors) {
  TSetting<int64_t> cap(_HTTP_MAX_BODY_SIZE, 1000);
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
  const TRawAnswer answers[] = {
      {"length beyond any integer", ok + "Content-Length: 99999999999999999999999", "abc"},
      {"length of 2^64", ok + "Content-Length: 18446744073709551616", "abc"},
      {"length above the cap", ok + "Content-Length: 1001", "abc"},
      {"length that is no number", ok + "Content-Length: 3x", "abc"},
      {"body shorter than its length", ok + "Content-Length: 10", "abc"},
      {"body beyond the cap, no length", ok + "Connection: close", std::string(1500, 'x')},
      {"error status with a short body", "HTTP/1.1 500 Oops\r\nContent-Length: 50", "abc"},
  };
  test::TempDir dir;
  for (const TRawAnswer& a : answers) {
    SCOPED_TRACE(a.Name);
    test::TRawServer server([&](test::TRawServer::TConnection& c) {
      c.ReadRequest();
      c.Send(a.Head + "\r\n\r\n" + a.Body);
    });
    const std::string url = server.Url("/x");

    TulwHttp http;
    TMemoryStream body = StreamHolding("keep");
    EXPECT_EQ(http.Get(url, &body), -1);
    EXPECT_EQ(http.ResponseCode(), -1);
    EXPECT_EQ(StreamText(body), "keep");
    EXPECT_EQ(body.Position(), 4);
    EXPECT_EQ(http.getString(url), "");
    EXPECT_EQ(http.StringStream().Size(), 0);
    EXPECT_EQ(http.PostJson(url, "{}"), "");
    EXPECT_EQ(http.ResponseCode(), -1);

    TMemoryStream download = StreamHolding("keep");
    EXPECT_FALSE(DownloadToStream(url, &download));
    EXPECT_EQ(StreamText(download), "keep");

    EXPECT_FALSE(DownloadFile(url, dir.file("answer.txt")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }

  // The same server with an honest answer: every way succeeds.
  test::TRawServer honest([&](test::TRawServer::TConnection& c) {
    c.ReadRequest();
    c.Send(ok + "Content-Length: 3\r\n\r\nabc");
  });
  TulwHttp http;
  TMemoryStream body = StreamHolding("keep");
  EXPECT_EQ(http.Get(honest.Url("/x"), &body), 200);
  EXPECT_EQ(StreamText(body), "keepabc");
  EXPECT_EQ(http.getString(honest.Url("/x")), "abc");
  EXPECT_EQ(http.PostJson(honest.Url("/x"), "{}"), "abc");
  TMemoryStream download;
  EXPECT_TRUE(DownloadToStream(honest.Url("/x"), &download));
  EXPECT_EQ(StreamText(download), "abc");
  EXPECT_TRUE(DownloadFile(honest.Url("/x"), dir.file("answer.txt")));
  EXPECT_EQ(std::filesystem::file_size(dir.file("answer.txt")), 3u);
}

// An announced length above the cap ends the request on the headers: not one byte of the body
// reaches the stream, although the server sends some and keeps the connection open.
TEST(HostileServer, AnnouncedLengthAboveTheCapIsRefusedBeforeReading) {
  test::TRawServer server([](test::TRawServer::TConnection& c) {
    c.ReadRequest();
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(500, 'x'))) return;
    c.Pause(5000);  // ends as soon as the client hangs up
  });
  THttpClient client;
  client.setMaxBodySize(1000);
  EXPECT_EQ(client.MaxBodySize(), 1000);
  TCountingStream out;
  THttpResponse response;
  EXPECT_EQ(client.Execute(hmGet, server.Url("/x"), {}, &out, response), -1);
  EXPECT_EQ(out.Written, 0);
  EXPECT_NE(client.LastError().find("5000"), std::string::npos) << client.LastError();

  // Within the cap the same answer is read.
  client.setMaxBodySize(5000);
  test::TRawServer fits([](test::TRawServer::TConnection& c) {
    c.ReadRequest();
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'x'));
  });
  EXPECT_EQ(client.Execute(hmGet, fits.Url("/x"), {}, &out, response), 200);
  EXPECT_EQ(out.Size(), 5000);
}

// A server that sends a byte every 100 ms never trips the read time-out (3 s); the request
// deadline (1 s here) ends the request, in the headers or in the body, and nothing of the body
// stays behind.
TEST(HostileServer, ADrippingServerIsCutOffByTheRequestDeadline) {
  TSetting<int32_t> deadline(_HTTP_REQUEST_DEADLINE, 1000);
  TSetting<int32_t> readTimeOut(_IDHTTP_READTIMEOUT, 3000);
  struct TDrip {
    const char* Name;
    std::string Prefix;  // sent at once
    std::string Drip;    // then one byte every 100 ms
  } drips[] = {
      {"in the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", std::string(100, 'x')},
      {"in the headers", "HTTP/1.1 200 OK\r\nX-Slow: ", std::string(100, 'y')},
  };
  test::TempDir dir;
  for (const TDrip& d : drips) {
    SCOPED_TRACE(d.Name);
    test::TRawServer server([&](test::TRawServer::TConnection& c) {
      c.ReadRequest();
      if (!c.Send(d.Prefix)) return;
      for (char byte : d.Drip)
        if (!c.Pause(100) || !c.Send(std::string_view(&byte, 1))) return;
    });
    THttpClient client;
    EXPECT_EQ(client.RequestDeadline(), 1000);
    TMemoryStream body = StreamHolding("keep");
    THttpResponse response;
    EXPECT_EQ(client.Execute(hmGet, server.Url("/x"), {}, &body, response), -1);
    EXPECT_NE(client.LastError().find("deadline"), std::string::npos) << client.LastError();
    EXPECT_EQ(StreamText(body), "keep");

    EXPECT_FALSE(DownloadFile(server.Url("/x"), dir.file("drip.txt")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

// The low-speed cut (here 200 bytes a second over 300 ms) ends a request whose answer, once
// begun, comes too slowly, long before the request deadline (20 s); an answer that is slow to
// begin but then comes briskly is read, and so is anything with the cut off.
TEST(HostileServer, TheLowSpeedCutEndsAnAnswerThatComesTooSlowly) {
  TSetting<int32_t> readTimeOut(_IDHTTP_READTIMEOUT, 3000);
  struct TCase {
    const char* Name;
    int StartMs;     // wait before the first byte
    int EveryMs;     // then one 20-byte piece every EveryMs ms
    int Pieces;
    bool CutOn;
    bool Read;
  } cases[] = {
      {"20 bytes a second", 0, 1000, 10, true, false},
      {"20 bytes every 200 ms (100 bytes/s)", 0, 200, 20, true, false},
      {"slow to begin, then brisk", 700, 5, 50, true, true},
      {"20 bytes every 50 ms (400 bytes/s)", 0, 50, 20, true, true},
      {"133 bytes/s with the cut off", 0, 150, 5, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string body(static_cast<size_t>(20 * c.Pieces), 'x');
    test::TRawServer server([&](test::TRawServer::TConnection& conn) {
      conn.ReadRequest();
      if (c.StartMs > 0 && !conn.Pause(c.StartMs)) return;
      if (!conn.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n")) return;
      for (int i = 0; i < c.Pieces; ++i)
        if (!conn.Pause(c.EveryMs) || !conn.Send(std::string(20, 'x'))) return;
    });
    THttpClient client;
    client.setRequestDeadline(20000);
    if (c.CutOn) client.setLowSpeedCut(200, 300);
    EXPECT_EQ(client.LowSpeedLimit(), c.CutOn ? 200 : 0);
    TMemoryStream out;
    THttpResponse response;
    const auto started = std::chrono::steady_clock::now();
    const int32_t status = client.Execute(hmGet, server.Url("/x"), {}, &out, response);
    const auto took = std::chrono::steady_clock::now() - started;
    if (c.Read) {
      EXPECT_EQ(status, 200) << client.LastError();
      EXPECT_EQ(out.Size(), static_cast<int64_t>(body.size()));
    } else {
      EXPECT_EQ(status, -1);
      EXPECT_NE(client.LastError().find("too slow"), std::string::npos) << client.LastError();
      EXPECT_EQ(out.Size(), 0);
      EXPECT_LT(took, std::chrono::seconds(3));
    }
  }
}

// Tile and picture clients take their limits from the tile settings, not the generic ones.
TEST(HttpClient, TileRequestLimitsComeFromTheTileSettings) {
  TSetting<int32_t> deadline(_TILE_REQUEST_DEADLINE, 4321);
  TSetting<int64_t> cap(_TILE_MAX_BODY_SIZE, 12345);
  TSetting<int32_t> limit(_TILE_LOW_SPEED_LIMIT, 77);
  TSetting<int32_t> time(_TILE_LOW_SPEED_TIME, 888);
  THttpClient client;
  EXPECT_EQ(client.RequestDeadline(), _HTTP_REQUEST_DEADLINE.load());
  EXPECT_EQ(client.LowSpeedLimit(), 0);
  ApplyTileRequestLimits(client);
  EXPECT_EQ(client.RequestDeadline(), 4321);
  EXPECT_EQ(client.MaxBodySize(), 12345);
  EXPECT_EQ(client.LowSpeedLimit(), 77);
  EXPECT_EQ(client.LowSpeedTime(), 888);
}

}  // namespace
}  // namespace orvane
