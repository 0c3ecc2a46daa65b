// HTTP client over libcurl, and the TulwHttp client object.
//
// Each THttpClient owns one curl easy handle and one multi handle, so the connections of its
// requests are kept and reused. libcurl (with its TLS, Kerberos and LDAP libraries) is loaded
// when the first request of the process is made, not when the program starts: a program that
// never goes to the network never pays for it, and one where it cannot be loaded gets a request
// that fails with the reason. Requests run in a loop of short waits, which lets the client
// apply its read time-out to every silence of the server and look at the abort flag often.
#include "core/ulwHttp.h"

// The functions are called through pointers: the type-checking macros would hide their names.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <type_traits>

#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_internet.h"
#include "platform/lwEncoding.h"
#include "platform/lwRuntimeLibrary.h"

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

// The libcurl functions the client calls, found in the library loaded at the first request.
struct TCurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
};

// Set once libcurl is loaded and initialised; a client calls through it only once it holds
// handles, which it gets only after a successful load.
const TCurlApi* Curl = nullptr;

// Loads and initialises libcurl once for the process. Null with the reason when it cannot be
// loaded or lacks a function (older than 7.68); the reason stays for every later call.
const TCurlApi* loadCurl(std::string& Why) {
  static std::once_flag once;
  static TCurlApi api;
  static std::string failure;
  std::call_once(once, [] {
    TRuntimeLibrary lib;
    if (!lib.Load({"libcurl.so.4"}, "libcurl")) {
      failure = lib.Failure();
      return;
    }
    bool complete = true;
    complete &= lib.Bind(api.global_init, "curl_global_init");
    complete &= lib.Bind(api.easy_init, "curl_easy_init");
    complete &= lib.Bind(api.easy_cleanup, "curl_easy_cleanup");
    complete &= lib.Bind(api.easy_reset, "curl_easy_reset");
    complete &= lib.Bind(api.easy_setopt, "curl_easy_setopt");
    complete &= lib.Bind(api.easy_getinfo, "curl_easy_getinfo");
    complete &= lib.Bind(api.easy_strerror, "curl_easy_strerror");
    complete &= lib.Bind(api.slist_append, "curl_slist_append");
    complete &= lib.Bind(api.slist_free_all, "curl_slist_free_all");
    complete &= lib.Bind(api.multi_init, "curl_multi_init");
    complete &= lib.Bind(api.multi_cleanup, "curl_multi_cleanup");
    complete &= lib.Bind(api.multi_add_handle, "curl_multi_add_handle");
    complete &= lib.Bind(api.multi_remove_handle, "curl_multi_remove_handle");
    complete &= lib.Bind(api.multi_perform, "curl_multi_perform");
    complete &= lib.Bind(api.multi_info_read, "curl_multi_info_read");
    complete &= lib.Bind(api.multi_poll, "curl_multi_poll");
    complete &= lib.Bind(api.multi_wakeup, "curl_multi_wakeup");
    if (!complete) {
      failure = lib.Failure();
      return;  // the library stays loaded: unloading TLS libraries is not safe
    }
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      failure = "libcurl could not be initialised";
      return;
    }
    Curl = &api;
  });
  if (Curl == nullptr) Why = failure;
  return Curl;
}

int32_t effectiveTimeOut(int32_t Ms) { return Ms > 0 ? Ms : THttpClient::NoTimeOutLimitMs; }
int32_t effectiveDeadline(int32_t Ms) { return Ms > 0 ? Ms : THttpClient::DefaultRequestDeadlineMs; }
int64_t effectiveMaxBody(int64_t Bytes) { return Bytes > 0 ? Bytes : THttpClient::DefaultMaxBodySize; }

// The value of a Content-Length header: its decimal digits, or -1 when it is no number or is
// above Limit (which also covers numbers of any length).
int64_t announcedLength(std::string_view v, int64_t Limit) {
  if (v.empty()) return -1;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
    if (n > Limit) return -1;
  }
  return n;
}

bool isHeaderNameChar(unsigned char c) { return c > 0x20 && c < 0x7F && c != ':'; }

bool isAcceptableHeaderValue(std::string_view v) {
  return v.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Owns a curl header list.
struct TSlist {
  curl_slist* list = nullptr;
  TSlist() = default;
  TSlist(const TSlist&) = delete;
  TSlist& operator=(const TSlist&) = delete;
  ~TSlist() {
    if (list) Curl->slist_free_all(list);
  }
  bool append(const std::string& line) {
    curl_slist* next = Curl->slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

}  // namespace

// ---- THttpResponse -------------------------------------------------------------------------------

std::string THttpResponse::HeaderValue(std::string_view Name) const {
  for (const auto& h : Headers)
    if (h.first.size() == Name.size() && AsciiLowerCase(h.first) == AsciiLowerCase(Name)) return h.second;
  return {};
}

// ---- THttpClient -------------------------------------------------------------------------------

struct THttpClient::TImpl {
  // Made at the first request (with the loading of libcurl); the multi handle is read by Wake
  // from other threads.
  CURL* easy = nullptr;
  std::atomic<CURLM*> multi{nullptr};

  std::string userAgent;
  std::vector<std::pair<std::string, std::string>> headers;
  int32_t connectMs = 0;
  int32_t readMs = 0;
  int32_t deadlineMs = 0;
  int64_t maxBody = 0;
  int64_t lowSpeedBytes = 0;  // per second
  int32_t lowSpeedMs = 0;
  bool proxySet = false;
  std::string proxy;
  int32_t proxyPort = 80;
  std::string proxyUser;
  std::string proxyPassword;
  bool http10 = false;
  const std::atomic<bool>* abortFlag = nullptr;
  std::string lastError;

  // State of the running request.
  TStream* out = nullptr;
  int64_t cap = 0;
  int64_t written = 0;   // body bytes of the final response (also without an Out)
  int64_t announced = -1;  // its Content-Length; -1 when it has none
  bool chunked = false;
  THttpResponse* response = nullptr;
  bool connected = false;
  Clock::time_point lastActivity;
  curl_off_t lastUpload = 0;
  std::string writeError;
  std::exception_ptr foreign;  // something that is not a std::exception, thrown by the stream
  // Bytes of the answer (headers and body) received so far, and the low-speed window: its start
  // (set by the first byte) and the count at its start.
  int64_t received = 0;
  bool receiving = false;
  Clock::time_point windowStart;
  int64_t windowBase = 0;

  bool aborted() const { return abortFlag && abortFlag->load(); }
  bool lowSpeedCutOn() const { return lowSpeedBytes > 0 && lowSpeedMs > 0; }

  void noteReceived(size_t n) {
    received += static_cast<int64_t>(n);
    if (!receiving) {
      receiving = true;
      windowStart = Clock::now();
      windowBase = received;
    }
  }

  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<TImpl*>(user);
    const size_t n = size * count;
    self->lastActivity = Clock::now();
    self->noteReceived(n);
    if (self->aborted()) return CURL_WRITEFUNC_ERROR;
    if (self->written + static_cast<int64_t>(n) > self->cap) {
      self->writeError = "answer larger than " + std::to_string(self->cap) + " bytes";
      return CURL_WRITEFUNC_ERROR;
    }
    if (!self->out) {
      self->written += static_cast<int64_t>(n);
      return n;
    }
    try {
      self->out->WriteBuffer(data, static_cast<int64_t>(n));
    } catch (const std::exception& e) {
      self->writeError = e.what();
      return CURL_WRITEFUNC_ERROR;
    } catch (...) {
      self->foreign = std::current_exception();
      return CURL_WRITEFUNC_ERROR;
    }
    self->written += static_cast<int64_t>(n);
    return n;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<TImpl*>(user);
    const size_t n = size * count;
    self->lastActivity = Clock::now();
    self->noteReceived(n);
    std::string_view line(data, n);
    if (line.substr(0, 5) == "HTTP/") {
      // A new response (after a redirect or an interim answer): only the last one counts.
      self->response->Headers.clear();
      self->announced = -1;
      self->chunked = false;
      return n;
    }
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // Continuation of the previous header's value.
      std::string_view more = trimSpaces(line);
      if (!self->response->Headers.empty() && !more.empty()) {
        auto& value = self->response->Headers.back().second;
        value += ' ';
        value += more;
      }
      return n;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;  // the blank line ending the headers
    std::string name(trimSpaces(line.substr(0, colon)));
    std::string value(trimSpaces(line.substr(colon + 1)));
    const std::string key = AsciiLowerCase(name);
    if (key == "content-length") {
      // Refused before any of the body is read: a length that is no number (or overflows) and
      // one above the cap.
      self->announced = announcedLength(value, self->cap);
      if (self->announced < 0) {
        self->writeError = "announced length '" + value.substr(0, 40) + "' is not acceptable (cap " +
                           std::to_string(self->cap) + " bytes)";
        return 0;
      }
    } else if (key == "transfer-encoding") {
      self->chunked = AsciiLowerCase(value).find("chunked") != std::string::npos;
    }
    self->response->Headers.emplace_back(std::move(name), std::move(value));
    return n;
  }

  static int OnPrereq(void* user, char*, char*, int, int) {
    auto* self = static_cast<TImpl*>(user);
    self->connected = true;
    self->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* self = static_cast<TImpl*>(user);
    if (ulnow != self->lastUpload) {
      self->lastUpload = ulnow;
      self->lastActivity = Clock::now();
    }
    return self->aborted() ? 1 : 0;
  }

  // ---- The steps of a request (Execute) ----

  // The state of a new request, its answer going to Out and Response.
  void beginRequest(TStream* Out, THttpResponse& Response) {
    Response.StatusCode = 0;
    Response.Headers.clear();
    lastError.clear();
    out = Out;
    cap = effectiveMaxBody(maxBody);
    written = 0;
    announced = -1;
    chunked = false;
    response = &Response;
    connected = false;
    lastActivity = Clock::now();
    lastUpload = 0;
    writeError.clear();
    foreign = nullptr;
    received = 0;
    receiving = false;
    windowBase = 0;
  }

  // The handles of the client, made at its first request; false with the reason in lastError.
  bool makeHandles() {
    if (easy != nullptr) return true;
    std::string why;
    if (loadCurl(why) == nullptr) {
      lastError = why;
      return false;
    }
    CURL* e = Curl->easy_init();
    CURLM* m = Curl->multi_init();
    if (!e || !m) {
      if (e) Curl->easy_cleanup(e);
      if (m) Curl->multi_cleanup(m);
      lastError = "the HTTP client could not be created";
      return false;
    }
    easy = e;
    multi.store(m);
    return true;
  }

  // The request's headers: the client's own, then its content type (ContentType wins over a
  // custom one; a POST without any sends none rather than libcurl's form type). False when the
  // list cannot be made.
  bool fillHeaderList(TSlist& List, THttpMethod Method, std::string_view ContentType) const {
    bool hasContentType = false;
    bool listOk = true;
    for (const auto& h : headers) {
      if (AsciiLowerCase(h.first) == "content-type") {
        if (!ContentType.empty()) continue;  // the request's own content type wins
        hasContentType = true;
      }
      listOk = listOk && List.append(h.first + ": " + h.second);
    }
    if (!ContentType.empty()) {
      listOk = listOk && List.append("Content-Type: " + std::string(ContentType));
    } else if (Method == hmPost && !hasContentType) {
      // libcurl would describe a POST body as a form; without a content type none is sent.
      listOk = listOk && List.append("Content-Type:");
    }
    return listOk;
  }

  // The options of the request on the easy handle (reset before); false when one is refused.
  bool setOptions(THttpMethod Method, const std::string& Url, std::string_view Body, const TSlist& Headers) {
    CURL* e = easy;
    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
      if (Curl->easy_setopt(e, option, value) != CURLE_OK) ok = false;
    };
    set(CURLOPT_URL, Url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, static_cast<long>(MaxRedirects));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(effectiveTimeOut(connectMs)));
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
    if (!userAgent.empty()) set(CURLOPT_USERAGENT, userAgent.c_str());
    set(CURLOPT_HTTPHEADER, Headers.list);
    set(CURLOPT_WRITEFUNCTION, &TImpl::OnWrite);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_HEADERFUNCTION, &TImpl::OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_PREREQFUNCTION, &TImpl::OnPrereq);
    set(CURLOPT_PREREQDATA, static_cast<void*>(this));
    set(CURLOPT_XFERINFOFUNCTION, &TImpl::OnProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
    set(CURLOPT_NOPROGRESS, 0L);
    if (http10) set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    if (proxySet) {
      set(CURLOPT_PROXY, proxy.c_str());  // "" turns the environment's proxy off
      if (!proxy.empty()) {
        set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        set(CURLOPT_PROXYPORT, static_cast<long>(proxyPort));
        if (!proxyUser.empty()) {
          set(CURLOPT_PROXYUSERNAME, proxyUser.c_str());
          set(CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
        }
      }
    }
    if (Method == hmPost) {
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body.size()));
      set(CURLOPT_POSTFIELDS, Body.data());
    } else {
      set(CURLOPT_HTTPGET, 1L);
    }
    return ok;
  }

  // Runs the transfer (the easy handle in the multi handle) in short waits until it ends: ""
  // with its Result once it finished, else why it was stopped (a transfer error, the abort flag,
  // the read time-out after a silence, the request's deadline, the low-speed cut).
  std::string runTransfer(Clock::time_point Started, CURLcode& Result) {
    CURLM* m = multi.load();
    const int32_t readLimitMs = effectiveTimeOut(readMs);
    const int32_t deadlineLimitMs = effectiveDeadline(deadlineMs);
    for (;;) {
      int running = 0;
      if (Curl->multi_perform(m, &running) != CURLM_OK) return "transfer error";
      if (running == 0) return takeResult(Result) ? std::string() : "transfer ended without a result";
      if (aborted()) return "aborted";
      const auto now = Clock::now();
      const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastActivity);
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - Started);
      if (connected && idle.count() >= readLimitMs) return "read time-out (" + std::to_string(readLimitMs) + " ms)";
      if (elapsed.count() >= deadlineLimitMs)
        return "request deadline (" + std::to_string(deadlineLimitMs) + " ms)";
      int64_t waitMs = std::min<int64_t>(100, deadlineLimitMs - elapsed.count());
      if (connected) waitMs = std::min<int64_t>(waitMs, readLimitMs - idle.count());
      if (std::string slow = tooSlow(now, waitMs); !slow.empty()) return slow;
      Curl->multi_poll(m, nullptr, 0, static_cast<int>(std::max<int64_t>(waitMs, 1)), nullptr);
    }
  }

  // The result of the ended transfer of the easy handle; false when the multi handle has none.
  bool takeResult(CURLcode& Result) {
    bool finished = false;
    int pending = 0;
    while (CURLMsg* msg = Curl->multi_info_read(multi.load(), &pending))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        Result = msg->data.result;
        finished = true;
      }
    return finished;
  }

  // The low-speed cut, once the answer has begun: when a window is over, the reason if fewer
  // bytes came in it than the limit asks for, else a new window starts; before that, WaitMs is
  // shortened to the window's end.
  std::string tooSlow(Clock::time_point Now, int64_t& WaitMs) {
    if (!lowSpeedCutOn() || !receiving) return {};
    const int64_t window = std::chrono::duration_cast<std::chrono::milliseconds>(Now - windowStart).count();
    if (window < lowSpeedMs) {
      WaitMs = std::min<int64_t>(WaitMs, lowSpeedMs - window);
      return {};
    }
    // In floating point: a huge limit must not overflow (it then cuts every request).
    const double wanted = static_cast<double>(lowSpeedBytes) * lowSpeedMs / 1000.0;
    const int64_t needed = wanted >= 9e18 ? INT64_MAX : static_cast<int64_t>(wanted);
    if (received - windowBase < needed)
      return "too slow: " + std::to_string(received - windowBase) + " bytes in " + std::to_string(window) + " ms, " +
             std::to_string(needed) + " needed";
    windowStart = Now;
    windowBase = received;
    return {};
  }

  // Why a finished transfer with Result and HTTP Status failed ("" when it did not): the abort
  // flag, the reason the body was refused, the transfer layer's error, no HTTP answer, or a
  // body cut short of its announced length.
  std::string failureOf(CURLcode Result, long Status) const {
    if (Result != CURLE_OK) {
      if (aborted()) return "aborted";
      if (!writeError.empty()) return writeError;
      return Curl->easy_strerror(Result);
    }
    if (Status <= 0) return "no HTTP answer";
    // A body cut short is a failure, whatever the transfer layer made of it.
    const bool hasBody = Status >= 200 && Status != 204 && Status != 304;
    if (hasBody && announced >= 0 && !chunked && written != announced)
      return "answer of " + std::to_string(written) + " bytes, " + std::to_string(announced) + " announced";
    return {};
  }
};


THttpClient::THttpClient() : FImpl(std::make_unique<TImpl>()) {
  FImpl->connectMs = _IDHTTP_CONNECTTIMEOUT.load();
  FImpl->readMs = _IDHTTP_READTIMEOUT.load();
  FImpl->deadlineMs = _HTTP_REQUEST_DEADLINE.load();
  FImpl->maxBody = _HTTP_MAX_BODY_SIZE.load();
}

THttpClient::~THttpClient() {
  if (FImpl->easy) Curl->easy_cleanup(FImpl->easy);
  if (CURLM* m = FImpl->multi.load()) Curl->multi_cleanup(m);
}

void THttpClient::setUserAgent(const std::string& Value) { FImpl->userAgent = Value; }
const std::string& THttpClient::UserAgent() const noexcept { return FImpl->userAgent; }

bool THttpClient::setCustomHeader(const std::string& Name, const std::string& Value) {
  if (Name.empty() || !std::all_of(Name.begin(), Name.end(), [](char c) {
        return isHeaderNameChar(static_cast<unsigned char>(c));
      }))
    return false;
  if (!isAcceptableHeaderValue(Value)) return false;
  auto& headers = FImpl->headers;
  const std::string key = AsciiLowerCase(Name);
  auto it = std::find_if(headers.begin(), headers.end(),
                         [&](const auto& h) { return AsciiLowerCase(h.first) == key; });
  if (Value.empty()) {
    if (it != headers.end()) headers.erase(it);
  } else if (it != headers.end()) {
    it->second = Value;
  } else {
    headers.emplace_back(Name, Value);
  }
  return true;
}

bool THttpClient::addHeaderLine(std::string_view Line) {
  Line = trimSpaces(Line);
  const size_t colon = Line.find(':');
  if (colon == std::string_view::npos) return false;
  return setCustomHeader(std::string(trimSpaces(Line.substr(0, colon))),
                         std::string(trimSpaces(Line.substr(colon + 1))));
}

void THttpClient::ClearCustomHeaders() noexcept { FImpl->headers.clear(); }

const std::vector<std::pair<std::string, std::string>>& THttpClient::CustomHeaders() const noexcept {
  return FImpl->headers;
}

std::string THttpClient::CustomHeadersText() const {
  std::string text;
  for (const auto& h : FImpl->headers) {
    if (!text.empty()) text += "\r\n";
    text += h.first + ": " + h.second;
  }
  return text;
}

void THttpClient::setConnectTimeout(int32_t Ms) noexcept { FImpl->connectMs = Ms; }
void THttpClient::setReadTimeout(int32_t Ms) noexcept { FImpl->readMs = Ms; }
int32_t THttpClient::ConnectTimeout() const noexcept { return FImpl->connectMs; }
int32_t THttpClient::ReadTimeout() const noexcept { return FImpl->readMs; }
void THttpClient::setRequestDeadline(int32_t Ms) noexcept { FImpl->deadlineMs = Ms; }
int32_t THttpClient::RequestDeadline() const noexcept { return FImpl->deadlineMs; }
void THttpClient::setMaxBodySize(int64_t Bytes) noexcept { FImpl->maxBody = Bytes; }
int64_t THttpClient::MaxBodySize() const noexcept { return FImpl->maxBody; }
void THttpClient::setLowSpeedCut(int64_t BytesPerSecond, int32_t Ms) noexcept {
  FImpl->lowSpeedBytes = BytesPerSecond;
  FImpl->lowSpeedMs = Ms;
}
int64_t THttpClient::LowSpeedLimit() const noexcept { return FImpl->lowSpeedBytes; }
int32_t THttpClient::LowSpeedTime() const noexcept { return FImpl->lowSpeedMs; }

void ApplyTileRequestLimits(THttpClient& Client) noexcept {
  Client.setRequestDeadline(_TILE_REQUEST_DEADLINE.load());
  Client.setMaxBodySize(_TILE_MAX_BODY_SIZE.load());
  Client.setLowSpeedCut(_TILE_LOW_SPEED_LIMIT.load(), _TILE_LOW_SPEED_TIME.load());
}

void THttpClient::setProxy(const std::string& Server, int32_t Port, const std::string& Username,
                           const std::string& Password) {
  FImpl->proxySet = true;
  FImpl->proxy = Server;
  FImpl->proxyPort = (Port >= 1 && Port <= 65535) ? Port : 80;
  FImpl->proxyUser = Username;
  FImpl->proxyPassword = Password;
}

void THttpClient::setHttp10(bool Value) noexcept { FImpl->http10 = Value; }

void THttpClient::CopySettingsFrom(const THttpClient& Other) {
  if (&Other == this) return;
  const TImpl& o = *Other.FImpl;
  TImpl& d = *FImpl;
  d.userAgent = o.userAgent;
  d.headers = o.headers;
  d.connectMs = o.connectMs;
  d.readMs = o.readMs;
  d.deadlineMs = o.deadlineMs;
  d.maxBody = o.maxBody;
  d.lowSpeedBytes = o.lowSpeedBytes;
  d.lowSpeedMs = o.lowSpeedMs;
  d.proxySet = o.proxySet;
  d.proxy = o.proxy;
  d.proxyPort = o.proxyPort;
  d.proxyUser = o.proxyUser;
  d.proxyPassword = o.proxyPassword;
  d.http10 = o.http10;
}
void THttpClient::setAbortFlag(const std::atomic<bool>* Flag) noexcept { FImpl->abortFlag = Flag; }
void THttpClient::Wake() noexcept {
  if (CURLM* m = FImpl->multi.load()) Curl->multi_wakeup(m);
}
const std::string& THttpClient::LastError() const noexcept { return FImpl->lastError; }

int32_t THttpClient::Execute(THttpMethod Method, const std::string& Url, std::string_view Body,
                             TStream* Out, THttpResponse& Response, std::string_view ContentType) {
  TImpl& d = *FImpl;
  const Clock::time_point started = Clock::now();
  d.beginRequest(Out, Response);
  if (d.aborted()) {
    d.lastError = "aborted";
    return -1;
  }
  if (Url.empty() || Url.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    d.lastError = "invalid URL";
    return -1;
  }
  if (!d.makeHandles()) return -1;
  // Every request starts from a clean set of options; the connections stay.
  Curl->easy_reset(d.easy);
  TSlist headerList;
  if (!d.fillHeaderList(headerList, Method, ContentType)) {
    d.lastError = "out of memory";
    return -1;
  }
  if (!d.setOptions(Method, Url, Body, headerList)) {
    d.lastError = "the request could not be prepared";
    return -1;
  }

  if (Curl->multi_add_handle(d.multi.load(), d.easy) != CURLM_OK) {
    d.lastError = "the request could not be started";
    return -1;
  }
  // The handle leaves the multi handle however the request ends (before the header list goes).
  struct TRemove {
    TImpl& d;
    ~TRemove() {
      Curl->multi_remove_handle(d.multi.load(), d.easy);
      d.out = nullptr;
      d.response = nullptr;
    }
  } remove{d};
  // Where the body goes in Out, so that a failed request can take back what it wrote.
  int64_t outStart = -1, outSize = -1;
  if (Out) {
    try {
      outStart = Out->Position();
      outSize = Out->Size();
    } catch (const std::exception&) {
      outStart = -1;
    }
  }
  const auto fail = [&](std::string Why) {
    d.lastError = std::move(Why);
    if (Out && outStart >= 0 && d.written > 0) {
      try {
        Out->setSize(outStart >= outSize ? outSize : outStart);
        Out->setPosition(outStart);
      } catch (const std::exception&) {
      }
    }
    return -1;
  };
  CURLcode result = CURLE_OK;
  std::string stopped = d.runTransfer(started, result);
  if (d.foreign) {
    fail("the output stream raised");
    std::rethrow_exception(d.foreign);
  }
  if (!stopped.empty()) return fail(std::move(stopped));

  long status = 0;
  Curl->easy_getinfo(d.easy, CURLINFO_RESPONSE_CODE, &status);
  Response.StatusCode = static_cast<int32_t>(status);
  if (std::string failure = d.failureOf(result, status); !failure.empty()) return fail(std::move(failure));
  return Response.StatusCode;
}

// ---- TulwHttp ----------------------------------------------------------------------------------

namespace {

// Text of answer or file bytes: UTF-8, or Windows-1252 when they are not valid UTF-8.
std::string bodyText(const std::vector<uint8_t>& bytes) {
  return BytesToUtf8Text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

TulwHttp::TulwHttp()
    : FStringStream(std::make_unique<TStringStream>()), IdHTTP(std::make_unique<THttpClient>()) {
  IdHTTP->setAbortFlag(&FAbort);
  setConnexionTimout(_IDHTTP_CONNECTTIMEOUT.load());
  setResponseTimout(_IDHTTP_READTIMEOUT.load());
  setUserAgent("TLWOrvane/5.5");
  setKeepAlive(true);
}

TulwHttp::~TulwHttp() = default;

void TulwHttp::setAbort(bool Value) noexcept {
  FAbort.store(Value);
  if (Value) IdHTTP->Wake();
}

void TulwHttp::setUserAgent(const std::string& S) {
  IdHTTP->setUserAgent(S);
  FUserAgent = S;
}

void TulwHttp::setReferer(const std::string& S) {
  IdHTTP->setCustomHeader("Referer", S);
  FReferer = S;
}

void TulwHttp::setAuthorization(const std::string& S) {
  IdHTTP->setCustomHeader("Authorization", S);
  FAuthorization = S;
}

void TulwHttp::setHeader(const std::string& Header, const std::string& Value) {
  IdHTTP->setCustomHeader(Header, Value);
  FWininet = false;
}

void TulwHttp::setConnexionTimout(int32_t Ms) {
  FConnexionTimeOut = Ms;
  IdHTTP->setConnectTimeout(Ms);
}

void TulwHttp::setResponseTimout(int32_t Ms) {
  FResponseTimeOut = Ms;
  IdHTTP->setReadTimeout(Ms);
}

void TulwHttp::setKeepAlive(bool) {}

void TulwHttp::setProxyParams(const std::string& Server, int32_t Port, const std::string& Password,
                              const std::string& Username) {
  IdHTTP->setProxy(Server, Port, Username, Password);
}

std::string TulwHttp::HeaderValue(const std::string& Name) const {
  return IdResponse ? IdResponse->HeaderValue(Name) : std::string();
}

int32_t TulwHttp::Get(const std::string& Url, TStream* Stream) {
  FResponseCode = -1;
  IdResponse.reset();
  try {
    if (_USE_WININET.load() && FWininet) {
      if (!WinInetDownloadToStream(Url, Stream, 0, IdHTTP->CustomHeadersText())) return -1;
      FResponseCode = 200;
      return FResponseCode;
    }
    auto response = std::make_shared<THttpResponse>();
    const int32_t status = IdHTTP->Execute(hmGet, Url, {}, Stream, *response);
    IdResponse = std::move(response);
    FResponseCode = status;
    return status;
  } catch (const std::exception&) {
    FResponseCode = -1;
    return -1;
  }
}

std::string TulwHttp::getString(const std::string& FileOrUrl) {
  try {
    FStringStream->Clear();
    std::error_code ec;
    if (!FileOrUrl.empty() && std::filesystem::is_regular_file(FileOrUrl, ec)) {
      try {
        FStringStream->LoadFromFile(FileOrUrl);
      } catch (const EStreamError&) {
        return {};
      }
      return bodyText(FStringStream->Bytes());
    }
    if (Abort() || !isUrl(FileOrUrl)) return {};
    if (Get(FileOrUrl, FStringStream.get()) != 200 || Abort()) return {};
    return bodyText(FStringStream->Bytes());
  } catch (const std::exception&) {
    return {};
  }
}

std::string TulwHttp::PostJson(const std::string& Url, const std::string& Json) {
  FResponseCode = -1;
  try {
    // JSON travels as UTF-8, the encoding of every text here.
    THttpResponse response;
    TMemoryStream answer;
    const int32_t status = IdHTTP->Execute(hmPost, Url, Json, &answer, response, "application/json");
    FResponseCode = status;
    if (status < 0) return {};
    return bodyText(answer.Bytes());
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace orvane
