// The loopback HTTP server of the test suite.
#include "support/lwTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/lwTestSupport.h"

namespace orvane::test {

namespace {

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start < query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(start, end - start);
    const size_t eq = item.find('=');
    if (!item.empty())
      pairs.emplace_back(PercentDecode(item.substr(0, eq)),
                         eq == std::string::npos ? std::string() : PercentDecode(item.substr(eq + 1)));
    start = end + 1;
  }
  return pairs;
}

bool ToInt(const std::string& s, long long& value) {
  if (s.empty() || s.size() > 12) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

std::string ContentTypeOf(const std::string& path) {
  const std::string ext = Lower(std::filesystem::path(path).extension().string());
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".json" || ext == ".geojson") return "application/json";
  if (ext == ".pbf" || ext == ".mvt") return "application/x-protobuf";
  if (ext == ".txt") return "text/plain";
  if (ext == ".xml" || ext == ".kml" || ext == ".gpx") return "application/xml";
  return "application/octet-stream";
}

// Pseudo headers that cpp-httplib adds to every request it receives.
bool IsPseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Proxy settings of the environment would send the loopback requests elsewhere; the test
// programs never use them.
[[maybe_unused]] const bool kNoEnvironmentProxy = [] {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
  return true;
}();

}  // namespace

std::string TRecordedRequest::HeaderValue(const std::string& Name) const {
  const std::string key = Lower(Name);
  for (const auto& h : Headers)
    if (Lower(h.first) == key) return h.second;
  return {};
}

std::vector<std::pair<std::string, std::string>> TRecordedRequest::Params() const {
  std::vector<std::pair<std::string, std::string>> all = QueryPairs(Query);
  if (Lower(HeaderValue("Content-Type")).rfind("application/x-www-form-urlencoded", 0) == 0) {
    std::vector<std::pair<std::string, std::string>> body = QueryPairs(Body);
    all.insert(all.end(), body.begin(), body.end());
  }
  return all;
}

std::string TRecordedRequest::Param(const std::string& Name) const {
  for (const auto& [name, value] : Params())
    if (name == Name) return value;
  return "<none>";
}

bool TRecordedRequest::HasHeader(const std::string& Name) const {
  const std::string key = Lower(Name);
  return std::any_of(Headers.begin(), Headers.end(), [&](const auto& h) { return Lower(h.first) == key; });
}

struct TestServer::TImpl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  std::vector<TRecordedRequest> requests;
  std::map<std::string, THandler> routes;
  std::map<std::string, THandler> prefixRoutes;

  // Waits up to ms; false when the server stops first.
  bool Sleep(int ms) {
    std::unique_lock<std::mutex> guard(lock);
    return !wake.wait_for(guard, std::chrono::milliseconds(ms), [&] { return stopping; });
  }

  TRecordedRequest Record(const httplib::Request& req) {
    TRecordedRequest r;
    r.Method = req.method;
    r.Target = req.target;
    r.Version = req.version;
    r.Body = req.body;
    r.RemotePort = req.remote_port;
    for (const auto& h : req.headers)
      if (!IsPseudoHeader(h.first)) r.Headers.emplace_back(h.first, h.second);
    std::string target = req.target;
    const std::string lower = Lower(target.substr(0, 8));
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) {
      r.ViaProxy = true;
      const size_t authority = target.find("://") + 3;
      const size_t slash = target.find_first_of("/?", authority);
      target = slash == std::string::npos ? "/" : target.substr(slash);
      if (target.front() == '?') target.insert(target.begin(), '/');
    }
    const size_t question = target.find('?');
    r.Path = target.substr(0, question);
    if (question != std::string::npos) r.Query = target.substr(question + 1);
    std::lock_guard<std::mutex> guard(lock);
    requests.push_back(r);
    return r;
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    const TRecordedRequest r = Record(req);
    THandler custom;
    {
      std::lock_guard<std::mutex> guard(lock);
      auto it = routes.find(r.Path);
      if (it != routes.end()) {
        custom = it->second;
      } else {
        // The longest prefix sorts last among those that match.
        for (const auto& [prefix, handler] : prefixRoutes)
          if (r.Path.rfind(prefix, 0) == 0) custom = handler;
      }
    }
    if (custom) {
      TTestResponse answer;
      custom(r, answer);
      if (answer.DelayMs > 0 && !Sleep(answer.DelayMs)) {
        res.status = 503;
        return;
      }
      res.status = answer.Status;
      for (const auto& h : answer.Headers) res.set_header(h.first, h.second);
      res.set_content(answer.Body, answer.ContentType.c_str());
      return;
    }
    Builtin(r, res);
  }

  void Builtin(const TRecordedRequest& r, httplib::Response& res) {
    auto argument = [&](const std::string& prefix, long long& value) {
      return r.Path.rfind(prefix, 0) == 0 && ToInt(r.Path.substr(prefix.size()), value);
    };
    long long n = 0;
    if (argument("/status/", n) && n >= 100 && n <= 999) {
      res.status = static_cast<int>(n);
      if (n == 401) res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
      res.set_content("status " + std::to_string(n), "text/plain");
    } else if (argument("/slow/", n)) {
      if (!Sleep(static_cast<int>(n))) {
        res.status = 503;
        return;
      }
      res.set_content("slow", "text/plain");
    } else if (argument("/stall-body/", n)) {
      const int ms = static_cast<int>(n);
      res.set_chunked_content_provider("text/plain", [this, ms, sent = 0](size_t, httplib::DataSink& sink) mutable {
        if (sent == 0) {
          sink.write("01234", 5);
          sent = 1;
          return true;
        }
        if (!Sleep(ms)) return false;
        sink.write("56789", 5);
        sink.done();
        return true;
      });
    } else if (r.Path.rfind("/silent", 0) == 0) {
      // Not a byte for 5 s (a client gives up long before), then a late answer.
      if (Sleep(5000)) res.set_content("late", "text/plain");
    } else if (r.Path.rfind("/drip", 0) == 0) {
      // One byte every 100 ms for 30 s at the most, whatever follows "/drip" in the path.
      res.set_chunked_content_provider("application/json", [this, sent = 0](size_t, httplib::DataSink& sink) mutable {
        if (sent > 0 && !Sleep(100)) return false;
        if (sent++ >= 300) {
          sink.done();
          return true;
        }
        return sink.write(sent == 1 ? "{" : " ", 1);
      });
    } else if (r.Path.rfind("/endless", 0) == 0) {
      // 64 KiB chunks of spaces after "[" until the client goes or the server stops.
      res.set_chunked_content_provider("application/json", [this, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
        static const std::string block(64 << 10, ' ');
        if (sent++ == 0) return sink.write("[", 1);
        if ((sent & 63) == 0 && !Sleep(0)) return false;
        return sink.write(block.data(), block.size());
      });
    } else if (r.Path.rfind("/oversized", 0) == 0) {
      // A length of 1 TiB announced, then spaces sent for as long as the client reads.
      constexpr size_t kAnnounced = size_t{1} << 40;
      res.set_content_provider(kAnnounced, "application/json", [this](size_t, size_t length, httplib::DataSink& sink) {
        static const std::string block(64 << 10, ' ');
        if (!Sleep(0)) return false;
        return sink.write(block.data(), std::min(length, block.size()));
      });
    } else if (r.Path.rfind("/truncated", 0) == 0) {
      // A length of 1000 bytes announced, 10 sent, then the connection closes.
      res.set_content_provider(1000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;
        return sink.write("{\"cut\":   ", 10);
      });
    } else if (r.Path.rfind("/error-page", 0) == 0) {
      // A proxy's error page in place of the service's answer.
      res.status = 503;
      res.set_content("<html><head><title>503 Service Unavailable</title></head><body>upstream down</body></html>",
                      "text/html");
    } else if (r.Path.rfind("/html-page", 0) == 0) {
      // A portal's page sent with 200 in place of the service's answer.
      res.set_content("<html><head><title>Sign in</title></head><body>Sign in to continue</body></html>",
                      "text/html");
    } else if (r.Path.rfind("/redirect-loop", 0) == 0) {
      // Sent back to the same address, for ever.
      res.status = 302;
      res.set_header("Location", r.Target.substr(r.Target.find("/redirect-loop")));
      res.set_content("moved", "text/plain");
    } else if (argument("/redirect/", n)) {
      if (n == 0) {
        res.set_content("redirected", "text/plain");
      } else {
        res.status = 302;
        res.set_header("Location", "/redirect/" + std::to_string(n - 1));
        res.set_content("moved", "text/plain");
      }
    } else if (r.Path == "/redirect-to") {
      std::string url;
      for (const auto& q : QueryPairs(r.Query))
        if (q.first == "url") url = q.second;
      res.status = 302;
      res.set_header("Location", url);
      res.set_content("moved", "text/plain");
    } else if (argument("/bytes/", n) && n <= (256LL << 20)) {
      std::string body(static_cast<size_t>(n), '\0');
      for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(PatternByte(i));
      res.set_content(std::move(body), "application/octet-stream");
    } else if (r.Path == "/headers") {
      std::string body;
      for (const auto& h : r.Headers) body += h.first + ": " + h.second + "\r\n";
      res.set_content(body, "text/plain");
    } else if (r.Path == "/echo") {
      const std::string type = r.HeaderValue("Content-Type");
      res.set_header("X-Echo-Method", r.Method);
      res.set_content(r.Body, type.empty() ? "application/octet-stream" : type.c_str());
    } else if (r.Path == "/response-headers") {
      for (const auto& q : QueryPairs(r.Query)) res.set_header(q.first, q.second);
      res.set_content("ok", "text/plain");
    } else if (r.Path.rfind("/files/", 0) == 0 && r.Path.find("..") == std::string::npos) {
      std::ifstream file(DataFile(PercentDecode(r.Path.substr(7))), std::ios::binary);
      if (!file) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      std::ostringstream data;
      data << file.rdbuf();
      res.set_content(data.str(), ContentTypeOf(r.Path).c_str());
    } else {
      res.status = 404;
      res.set_content("not found", "text/plain");
    }
  }
};

TestServer::TestServer() : FImpl(std::make_unique<TImpl>()) {
  TImpl& d = *FImpl;
  d.server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  d.server.set_keep_alive_timeout(1);
  d.server.set_payload_max_length(64u << 20);
  auto handler = [&d](const httplib::Request& req, httplib::Response& res) { d.Handle(req, res); };
  d.server.Get(".*", handler);
  d.server.Post(".*", handler);
  d.server.Put(".*", handler);
  d.server.Delete(".*", handler);
  d.server.Patch(".*", handler);
  d.server.Options(".*", handler);
  d.port = d.server.bind_to_any_port("127.0.0.1");
  if (d.port <= 0) throw std::runtime_error("the test server could not listen on 127.0.0.1");
  d.thread = std::thread([&d] { d.server.listen_after_bind(); });
  // stop() before the listen loop runs would be lost and leave the loop running for ever:
  // return only once the server is up.
  for (int i = 0; i < 5000 && !d.server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!d.server.is_running()) throw std::runtime_error("the test server did not start");
}

TestServer::~TestServer() { Stop(); }

void TestServer::Stop() {
  TImpl& d = *FImpl;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    d.stopping = true;
  }
  d.wake.notify_all();
  d.server.stop();
  if (d.thread.joinable()) d.thread.join();
}

int TestServer::Port() const { return FImpl->port; }

std::string TestServer::Url(const std::string& PathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(FImpl->port) + PathAndQuery;
}

std::vector<TRecordedRequest> TestServer::Requests() const {
  std::lock_guard<std::mutex> guard(FImpl->lock);
  return FImpl->requests;
}

size_t TestServer::RequestCount() const {
  std::lock_guard<std::mutex> guard(FImpl->lock);
  return FImpl->requests.size();
}

void TestServer::ClearRequests() {
  std::lock_guard<std::mutex> guard(FImpl->lock);
  FImpl->requests.clear();
}

void TestServer::On(const std::string& Path, THandler Handler) {
  std::lock_guard<std::mutex> guard(FImpl->lock);
  FImpl->routes[Path] = std::move(Handler);
}

void TestServer::OnPrefix(const std::string& Prefix, THandler Handler) {
  std::lock_guard<std::mutex> guard(FImpl->lock);
  FImpl->prefixRoutes[Prefix] = std::move(Handler);
}

// ---- TStalledListener --------------------------------------------------------------------------

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

int BoundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

}  // namespace

TStalledListener::TStalledListener() {
  FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = Loopback(0);
  if (FListener < 0 || bind(FListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(FListener, 0) != 0)
    throw std::runtime_error("the stalled listener could not be set up");
  FPort = BoundPort(FListener);
  addr = Loopback(FPort);
  // Connections that are never accepted fill the queue; the kernel then drops further
  // connection requests instead of answering them.
  for (int i = 0; i < 4; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    FFillers.push_back(fd);
  }
  // The first one is queued once its handshake is complete (at once on the loopback).
  if (!FFillers.empty()) {
    pollfd p{FFillers.front(), POLLOUT, 0};
    poll(&p, 1, 2000);
  }
}

TStalledListener::~TStalledListener() {
  for (int fd : FFillers) close(fd);
  if (FListener >= 0) close(FListener);
}

TRefusingPort::TRefusingPort() {
  FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = Loopback(0);
  if (FSocket < 0 || bind(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("no free port");
  FPort = BoundPort(FSocket);
}

TRefusingPort::~TRefusingPort() {
  if (FSocket >= 0) close(FSocket);
}

// ---- TRawServer --------------------------------------------------------------------------------

TRawServer::TRawServer(THandler Handler) : FHandler(std::move(Handler)) {
  FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = Loopback(0);
  if (FListener < 0 || bind(FListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(FListener, 8) != 0) {
    if (FListener >= 0) close(FListener);
    throw std::runtime_error("the raw test server could not listen");
  }
  FPort = BoundPort(FListener);
  FThread = std::thread([this] { Run(); });
}

TRawServer::~TRawServer() {
  FStop.store(true);
  if (FThread.joinable()) FThread.join();
  close(FListener);
}

std::string TRawServer::Url(const std::string& PathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(FPort) + PathAndQuery;
}

void TRawServer::Run() {
  while (!FStop.load()) {
    pollfd p{FListener, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const int fd = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++FConnections;
    TConnection connection(fd, FStop);
    try {
      FHandler(connection);
    } catch (...) {
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }
}

std::string TRawServer::TConnection::ReadRequest() {
  std::string text;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  size_t wanted = std::string::npos;  // the whole request's length, once the head is in
  char buffer[4096];
  while (text.size() < 65536 && !FStop.load() && std::chrono::steady_clock::now() < until) {
    if (wanted == std::string::npos) {
      const size_t end = text.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length = 0;
        const std::string head = Lower(text.substr(0, end));
        const size_t at = head.find("\r\ncontent-length:");
        if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
        wanted = end + 4 + std::min<size_t>(length, 65536);
      }
    }
    if (wanted != std::string::npos && text.size() >= wanted) break;
    pollfd p{FSocket, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = recv(FSocket, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

bool TRawServer::TConnection::Send(std::string_view Bytes) {
  while (!Bytes.empty()) {
    if (FStop.load()) return false;
    const ssize_t n = send(FSocket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    Bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool TRawServer::TConnection::Pause(int Ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (std::chrono::steady_clock::now() < until) {
    if (FStop.load()) return false;
    pollfd p{FSocket, POLLRDHUP, 0};
    if (poll(&p, 1, 10) > 0) {
      if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // unread bytes: no busy loop
    }
  }
  return true;
}

}  // namespace orvane::test
