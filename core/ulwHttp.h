// The HTTP client of the map library: THttpClient runs requests over libcurl (connections kept
// and reused between the requests of one object), and TulwHttp is the client object that tile
// servers, the REST worker, the image pool and the web-service clients create for their
// requests: a GET into a stream or a string, a POST of JSON, with user agent, referer,
// authorisation, custom headers, time-outs and proxy.
//
// Only http and https addresses are fetched (also after a redirect). Redirects are followed, up
// to THttpClient::MaxRedirects. Network errors never raise out of these objects: requests end
// with -1, the empty text or false. A status outside 200..299 is never reported as a successful
// download, nor is a body shorter than its announced length or longer than the size cap. A
// failed request leaves no partial body in the caller's stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwStreams.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The answer of one request: the status and the headers of the final response (after
// redirects), in the order received.
class THttpResponse {
public:
  int32_t StatusCode = 0;
  std::vector<std::pair<std::string, std::string>> Headers;

  // The value of the first header of that name (letter case ignored); empty when there is none.
  std::string HeaderValue(std::string_view Name) const;
};

enum THttpMethod : uint8_t { hmGet, hmPost };

// One HTTP client. Use it from one thread at a time; Wake may be called from any thread.
//
// Time-outs: the connect time-out bounds name resolution, connection and TLS handshake; the
// read time-out bounds every wait for data once the connection is made (the request is being
// sent, the answer awaited or its body received): a server that stays silent longer ends the
// request. A time-out of 0 or less stands for NoTimeOutLimitMs, so no request waits for ever.
// The request deadline bounds the whole request, so a server that keeps sending a byte now and
// then cannot hold the caller either (0 or less: DefaultRequestDeadlineMs).
//
// Size cap: an answer whose announced length is above the cap (or is no number) is refused
// before its body is read, and a body that grows beyond it ends the request, whatever the
// output (0 or less: DefaultMaxBodySize).
//
// Low-speed cut (off unless set): once the first byte of the answer has arrived, a request that
// receives fewer than BytesPerSecond x Ms / 1000 bytes (headers and body) in Ms milliseconds
// ends. The wait for the first byte is the read time-out's, so a server that takes its time to
// produce an answer and then sends it briskly is not cut.
class THttpClient {
public:
  static constexpr int32_t MaxRedirects = 5;
  static constexpr int32_t NoTimeOutLimitMs = 300000;
  static constexpr int32_t DefaultRequestDeadlineMs = 900000;
  static constexpr int64_t DefaultMaxBodySize = int64_t{1} << 30;

  // Time-outs from the package settings _IDHTTP_CONNECTTIMEOUT and _IDHTTP_READTIMEOUT, the
  // deadline from _HTTP_REQUEST_DEADLINE and the size cap from _HTTP_MAX_BODY_SIZE; no user
  // agent, no custom header; the proxy of the environment (http_proxy, https_proxy, no_proxy)
  // until setProxy is called.
  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  void setUserAgent(const std::string& Value);
  const std::string& UserAgent() const noexcept;

  // Custom request headers, sent as "Name: Value" exactly as set (a custom header replaces the
  // client's own header of that name). Setting a name again (letter case ignored) replaces its
  // value in place; an empty value removes the header. A name that is empty or holds anything
  // but visible ASCII other than ":", or a value holding CR, LF or NUL, is refused: false and
  // nothing changes.
  bool setCustomHeader(const std::string& Name, const std::string& Value);
  // The same from one "Name: Value" line (spaces after the ":" and around the line ignored).
  bool addHeaderLine(std::string_view Line);
  void ClearCustomHeaders() noexcept;
  const std::vector<std::pair<std::string, std::string>>& CustomHeaders() const noexcept;
  // The custom headers as one text: "Name: Value" lines joined by CR LF.
  std::string CustomHeadersText() const;

  void setConnectTimeout(int32_t Ms) noexcept;
  void setReadTimeout(int32_t Ms) noexcept;
  int32_t ConnectTimeout() const noexcept;
  int32_t ReadTimeout() const noexcept;
  void setRequestDeadline(int32_t Ms) noexcept;
  int32_t RequestDeadline() const noexcept;
  void setMaxBodySize(int64_t Bytes) noexcept;
  int64_t MaxBodySize() const noexcept;
  // BytesPerSecond or Ms of 0 or less turns the cut off.
  void setLowSpeedCut(int64_t BytesPerSecond, int32_t Ms) noexcept;
  int64_t LowSpeedLimit() const noexcept;
  int32_t LowSpeedTime() const noexcept;

  // An HTTP proxy for every request: host (or "http://host"), port (80 when outside
  // 1..65535), and Basic credentials when Username is not empty. An empty Server means no proxy
  // at all, also none from the environment.
  void setProxy(const std::string& Server, int32_t Port, const std::string& Username,
                const std::string& Password);
  // Speak HTTP/1.0 instead of HTTP/1.1.
  void setHttp10(bool Value) noexcept;
  // Takes Other's settings: user agent, custom headers, time-outs, deadline, size cap,
  // low-speed cut, proxy and HTTP version (not its abort flag, nor its connections).
  void CopySettingsFrom(const THttpClient& Other);

  // The flag checked while a request runs: once it is set, the request ends with -1.
  void setAbortFlag(const std::atomic<bool>* Flag) noexcept;
  // Makes a running request look at its abort flag now (any thread).
  void Wake() noexcept;

  // Runs one request. The body of the answer is written to Out at its position (discarded for a
  // null Out); a POST sends Body. ContentType, when not empty, is sent as the Content-Type of
  // this request in place of a custom one; a POST without either sends none. Returns the
  // status of the final response, or -1 when the request failed (no answer, time-out,
  // deadline, abort, a body shorter than announced or beyond the size cap, a stream that
  // refused the data); Response receives the status and headers either way. After a failure Out
  // is back at its former position with nothing written (a body appended at its end is cut
  // off; one written inside it cuts it at that position). LastError tells why a request failed.
  int32_t Execute(THttpMethod Method, const std::string& Url, std::string_view Body, TStream* Out,
                  THttpResponse& Response, std::string_view ContentType = {});
  const std::string& LastError() const noexcept;

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// Gives Client the limits of a tile or picture request from the package settings: the request
// deadline _TILE_REQUEST_DEADLINE, the body cap _TILE_MAX_BODY_SIZE and the low-speed cut
// _TILE_LOW_SPEED_LIMIT over _TILE_LOW_SPEED_TIME.
void ApplyTileRequestLimits(THttpClient& Client) noexcept;

// The client object of the services and tile servers. It belongs to one thread at a time; Abort
// may be set from any thread.
class TulwHttp : public TObject {
public:
  // User agent "TLWOrvane/5.5", time-outs from _IDHTTP_CONNECTTIMEOUT and _IDHTTP_READTIMEOUT,
  // no proxy, WinINet path not allowed.
  TulwHttp();
  ~TulwHttp() override;
  TulwHttp(const TulwHttp&) = delete;
  TulwHttp& operator=(const TulwHttp&) = delete;

  // A caller's request to abandon work: while it is set, getString answers the empty text and a
  // running or new request ends with -1. It stays set until the caller clears it.
  bool Abort() const noexcept { return FAbort.load(); }
  void setAbort(bool Value) noexcept;
  bool KeepAlive() const noexcept { return FKeepAlive; }
  // Status of the last Get or PostJson; -1 after a failure.
  int32_t ResponseCode() const noexcept { return FResponseCode; }
  const std::string& UserAgent() const noexcept { return FUserAgent; }
  const std::string& Referer() const noexcept { return FReferer; }
  const std::string& Authorization() const noexcept { return FAuthorization; }
  int32_t ConnexionTimeOut() const noexcept { return FConnexionTimeOut; }
  int32_t ResponseTimeOut() const noexcept { return FResponseTimeOut; }
  // The bytes of the last getString answer (or file).
  TStringStream& StringStream() noexcept { return *FStringStream; }
  // This client may use the WinINet path (when _USE_WININET is set too).
  bool Wininet() const noexcept { return FWininet; }
  void setWininet(bool Value) noexcept { FWininet = Value; }
  // The client that runs the requests.
  THttpClient& Client() noexcept { return *IdHTTP; }

  void setUserAgent(const std::string& S);
  // Custom header "Referer" / "Authorization" (an empty value removes it).
  void setReferer(const std::string& S);
  void setAuthorization(const std::string& S);
  // Sets a custom header (see THttpClient::setCustomHeader; an unacceptable name or value is
  // ignored) and disallows the WinINet path.
  void setHeader(const std::string& Header, const std::string& Value);
  // Time-outs in milliseconds, applied to the following requests.
  void setConnexionTimout(int32_t Ms);
  void setResponseTimout(int32_t Ms);
  // Connections are always kept between requests; nothing to change.
  void setKeepAlive(bool Value);
  // The HTTP proxy of the following requests (an empty Server: none).
  void setProxyParams(const std::string& Server, int32_t Port, const std::string& Password,
                      const std::string& Username);

  // The value of that header in the answer of the last Get; empty when there is none.
  std::string HeaderValue(const std::string& Name) const;

  // GETs Url into Stream (at its position; a null Stream discards the body). Returns the status
  // of the answer, or -1 when the request failed. With _USE_WININET and Wininet both set, the
  // request goes through WinInetDownloadToStream with this client's custom headers, and the
  // result is 200 when that succeeds, else -1.
  int32_t Get(const std::string& Url, TStream* Stream);
  // The text of an existing file, or the body of a GET of a URL (isUrl) answered with 200.
  // Texts are read as UTF-8, or as Windows-1252 when they are not valid UTF-8 (a UTF-8 or
  // UTF-16 byte-order mark is honoured). The empty text on any failure and while Abort is set.
  std::string getString(const std::string& FileOrUrl);
  // POSTs Json (UTF-8) with content type "application/json"; the body of the answer as text
  // whatever its status (services send their error text with an error status), ResponseCode
  // holding the status. The empty text when the request failed (ResponseCode -1).
  std::string PostJson(const std::string& Url, const std::string& Json);

private:
  std::unique_ptr<TStringStream> FStringStream;
  bool FWininet = false;
  std::atomic<bool> FAbort{false};
  std::string FUserAgent;
  std::string FReferer;
  std::string FAuthorization;
  std::unique_ptr<THttpClient> IdHTTP;
  std::shared_ptr<THttpResponse> IdResponse;
  int32_t FConnexionTimeOut = 0;
  int32_t FResponseTimeOut = 0;
  int32_t FResponseCode = -1;
  bool FKeepAlive = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
