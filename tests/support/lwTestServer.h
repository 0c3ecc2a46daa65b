// The loopback HTTP server of the test suite (cpp-httplib on 127.0.0.1, ephemeral port).
//
// Built-in routes (any method unless said otherwise):
//   /status/<code>           answers <code> with the body "status <code>" (text/plain); a 401
//                            also carries WWW-Authenticate: Basic realm="test"
//   /slow/<ms>               waits <ms> milliseconds, then answers 200 "slow"
//   /stall-body/<ms>         answers 200 and sends "01234", waits <ms>, then sends "56789"
//   /redirect/<n>            302 to /redirect/<n-1>; /redirect/0 answers 200 "redirected"
//   /redirect-to?url=<url>   302 to <url> (percent-encoded in the query)
//   /bytes/<n>               200 with n bytes: byte i is PatternByte(i) (n at most 256 MiB)
//   /headers                 200, the request's headers as received, one "Name: value" CR LF
//                            line each (in name order)
//   /echo                    200, the request's body as the body, its Content-Type as the
//                            Content-Type, and X-Echo-Method: the request's method
// Every method is accepted on every route (a POST body is recorded whole, and a form body's
// parameters read by Params as a query's are).
//   /response-headers?N=V&.. 200 "ok" with each query pair as a response header
//   /files/<path>            the fixture tests/data/<path> (content type by extension); 404
//                            when missing or when the path holds ".."
// Faulty answers, whatever follows the name in the path (so that a client that builds its own
// path from a base URL can be pointed at them):
//   /silent...               nothing at all for 5 s, then 200 "late"
//   /drip...                 200 chunked, "{" then one space every 100 ms, ending after 30 s
//   /endless...              200 chunked, "[" then 64 KiB blocks of spaces without end
//   /oversized...            200 announcing a Content-Length of 1 TiB, then spaces
//   /truncated...            200 announcing a Content-Length of 1000, 10 bytes, then the
//                            connection closes
//   /redirect-loop...        302 back to the same address (query included), for ever
//   /error-page...           503 with an HTML page ("503 Service Unavailable")
//   /html-page...            200 with an HTML page (a sign-in portal's)
// Anything else answers 404 "not found". Routes added with On take precedence, then those added
// with OnPrefix (the longest prefix first).
//
// Proxy: a request whose request line carries an absolute URI ("GET http://host:port/path
// HTTP/1.1", as sent to a plain HTTP forward proxy) is recorded with ViaProxy set and answered
// from the routes above by its path, whatever host it names: nothing is forwarded, so a test can
// name a host that does not exist. (Host names ending in ".localhost" never reach the DNS:
// libcurl resolves them to the loopback address.)
//
// Waits (/slow, /stall-body, DelayMs) end early when the server stops, so a test never waits
// for them at tear-down. An idle connection that a client keeps open delays Stop by up to 1 s
// (the server's keep-alive time-out): free clients before the server (declare the server first).
// What a handler reads or writes must outlive the server: declare it before the server (or stop
// the server first), since a request in progress, for instance a map's tile thread still asking
// as a test's body ends, runs its handler until the server's end.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::test {

// A request as the server saw it.
struct TRecordedRequest {
  std::string Method;
  std::string Target;  // as on the request line
  std::string Path;    // without the query (and without scheme and host for a proxy request)
  std::string Query;   // after "?", not decoded
  std::string Version;
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;  // in name order
  bool ViaProxy = false;
  int RemotePort = 0;  // the client's port: equal for requests over one kept connection

  // The value of the first header of that name (letter case ignored); empty when absent.
  std::string HeaderValue(const std::string& Name) const;
  bool HasHeader(const std::string& Name) const;
  // The parameters of the request, percent-decoded ("+" a blank), in order: those of the query,
  // then, for a body sent as application/x-www-form-urlencoded (a form POST), those of the body.
  std::vector<std::pair<std::string, std::string>> Params() const;
  // The decoded value of the first parameter of that name (exact case); "<none>" when absent.
  std::string Param(const std::string& Name) const;
};

// The answer of a route added with On.
struct TTestResponse {
  int Status = 200;
  std::string ContentType = "text/plain";
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;
  int DelayMs = 0;  // wait before answering
};

class TestServer {
public:
  using THandler = std::function<void(const TRecordedRequest& Request, TTestResponse& Response)>;

  // Starts listening on 127.0.0.1 at a free port.
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int Port() const;
  // "http://127.0.0.1:<port>" + PathAndQuery (which starts with "/").
  std::string Url(const std::string& PathAndQuery) const;

  // Every request seen so far, in arrival order (recorded before it is answered).
  std::vector<TRecordedRequest> Requests() const;
  size_t RequestCount() const;
  void ClearRequests();

  // Answers requests whose path is exactly Path with Handler.
  void On(const std::string& Path, THandler Handler);
  // Answers requests whose path starts with Prefix with Handler (a tile tree "/z/x/y.ext").
  void OnPrefix(const std::string& Prefix, THandler Handler);

  // Stops listening and ends the waits; the destructor does it too.
  void Stop();

  // Byte i of the /bytes route.
  static uint8_t PatternByte(size_t i) { return static_cast<uint8_t>((i * 31 + (i >> 8)) & 0xFF); }

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// A port on 127.0.0.1 whose queue of connections is full: a connection attempt to it is
// neither accepted nor refused, so the client waits until its connect time-out.
class TStalledListener {
public:
  TStalledListener();
  ~TStalledListener();
  TStalledListener(const TStalledListener&) = delete;
  TStalledListener& operator=(const TStalledListener&) = delete;
  int Port() const { return FPort; }

private:
  int FListener = -1;
  std::vector<int> FFillers;
  int FPort = 0;
};

// A bare TCP server on 127.0.0.1 (ephemeral port) for answers that no HTTP library would send:
// wrong lengths, bytes dripped one at a time. Each accepted connection is handed to the handler
// on the server's own thread, one connection at a time, and closed when the handler returns.
// Handlers keep their loops bounded and end early when Send or Pause returns false (the client
// has gone or the server is stopping), so tear-down never waits long.
class TRawServer {
public:
  class TConnection {
  public:
    // The request head up to its blank line, and the body its Content-Length announces (at
    // most 64 KiB in all, waiting at most 2 s); what arrived when the client stops early.
    std::string ReadRequest();
    // Sends the bytes; false when they could not all be sent.
    bool Send(std::string_view Bytes);
    // Waits Ms milliseconds; false at once when the client closes or the server stops.
    bool Pause(int Ms);

  private:
    friend class TRawServer;
    TConnection(int Socket, const std::atomic<bool>& Stop) : FSocket(Socket), FStop(Stop) {}
    int FSocket;
    const std::atomic<bool>& FStop;
  };
  using THandler = std::function<void(TConnection& Connection)>;

  explicit TRawServer(THandler Handler);
  ~TRawServer();
  TRawServer(const TRawServer&) = delete;
  TRawServer& operator=(const TRawServer&) = delete;

  int Port() const { return FPort; }
  // "http://127.0.0.1:<port>" + PathAndQuery.
  std::string Url(const std::string& PathAndQuery) const;
  // Connections accepted so far.
  size_t ConnectionCount() const { return FConnections.load(); }

private:
  void Run();
  THandler FHandler;
  int FListener = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<size_t> FConnections{0};
  std::thread FThread;
};

// A port on 127.0.0.1 that is held but never listened on: connections to it are refused.
class TRefusingPort {
public:
  TRefusingPort();
  ~TRefusingPort();
  TRefusingPort(const TRefusingPort&) = delete;
  TRefusingPort& operator=(const TRefusingPort&) = delete;
  int Port() const { return FPort; }

private:
  int FSocket = -1;
  int FPort = 0;
};

}  // namespace orvane::test
