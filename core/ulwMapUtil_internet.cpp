// Internet helpers: one-shot downloads, the WinINet-style session helpers, stream sniffing,
// Base64, URL parsing and encoding, data URIs, temporary files and opening a URL.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwBitmap.h"
#include "platform/lwEncoding.h"
#include "platform/lwNetUtils.h"
#include "platform/lwStreams.h"

// Fetches addresses over HTTP, hands the bodies on as streams, text, bitmaps, files or data URIs,
// and takes URLs apart or encodes them. A download builds a call, passes it through helperRequest,
// which applies the limits and records the outcome, and then copies the body out if the answer is
// good. One-shot requests create their own client, while the WinINet-style ones share a client per
// thread that is tied to hSession. The session pointer is atomic, the client and the last error
// text are thread-local, and the replaceable browser starter sits behind a mutex. Exceptions in
// the download paths are turned into false or empty results.
extern char** environ;

namespace orvane {

namespace {

std::string textOfBytes(const std::vector<uint8_t>& bytes) {
  return BytesToUtf8Text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The error_code overload reports a failed lookup as false instead of throwing, so an address that
// names no file simply falls through to the download branch of the callers.
bool isExistingFile(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// Every line of a header text ("Name: value" lines separated by CR LF or LF) as a custom
// header of the client; lines that are not headers are left out.
void addHeaderLines(THttpClient& client, std::string_view text) {
  // With "A: 1\r\nB: 2" the client receives "A: 1\r" and then "B: 2": the split is at LF and the
  // CR stays on the line passed on. A text that ends in LF leaves nothing after remove_prefix, so
  // no extra empty line is passed.
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    client.addHeaderLine(text.substr(0, eol));
    if (eol == std::string_view::npos) break;
    text.remove_prefix(eol + 1);
  }
}

// The client of the session requests made on this thread, kept between them so that their
// connections are reused. A new one comes with a new session.
struct TSessionClient {
  // Compared by address in sessionClient. Holding a reference keeps that address from being reused
  // by a later session while this thread still remembers the old one.
  std::shared_ptr<TInternetSession> session;
  std::unique_ptr<TulwHttp> http;
};
// One per thread, so the client is used without a lock.
thread_local TSessionClient tlsSessionClient;

TulwHttp& sessionClient(const std::shared_ptr<TInternetSession>& session) {
  TSessionClient& tls = tlsSessionClient;
  // A session that was closed and reopened is a different object, so the comparison fails and the
  // old client goes, together with its connections. This is how a thread notices a CloseInternet
  // made by another one.
  if (!tls.http || tls.session != session) {
    tls.http.reset();
    tls.http = std::make_unique<TulwHttp>();
    tls.session = session;
  }
  THttpClient& client = tls.http->Client();
  // The client outlives a request, so what the previous one may have changed is set again here:
  // headers added by WinInetDownloadToStream would otherwise go out with the next DownloadURL, and
  // its TimeOut would persist. Callers must therefore add their headers and time-out after this
  // call.
  client.setUserAgent(session->Agent);
  client.ClearCustomHeaders();
  client.setConnectTimeout(_IDHTTP_CONNECTTIMEOUT.load());
  client.setReadTimeout(_WINDOWS_INTERNET_TIMEOUT.load());
  return *tls.http;
}

// The download helpers' request: Call with Http given the limits of Kind; why it failed ("" when
// it did not) becomes LastServiceError.
TServiceAnswer helperRequest(TulwHttp& Http, TServiceKind Kind, const TServiceCall& Call) {
  ApplyServiceLimits(Http.Client(), Kind);
  TServiceAnswer got = ServiceRequest(Http, "", Call);
  // Stored after a success too, where the empty text wipes the reason left by an earlier failure
  // on this thread.
  SetLastServiceError(got.Error);
  return got;
}

// Leaves the other fields of the call at their defaults; Https_Post sets the method and the body
// itself.
TServiceCall getOf(const std::string& Url) {
  TServiceCall call;
  call.Url = Url;
  return call;
}

// Url's body written to Stream at its position (a request of Kind); false, with the stream cut
// back to its former size and position, when that fails.
bool downloadInto(const std::string& Url, TStream* Stream, TServiceKind Kind, int32_t TimeOut,
                  const std::string& Headers) {
  if (!Stream) return false;
  // Declared outside the try block because the rollback after it needs both values.
  int64_t start = 0;
  int64_t size = 0;
  try {
    start = Stream->Position();
    size = Stream->Size();
    TulwHttp http;
    http.setUserAgent(_IDHTTP_REQUEST_USERAGENT.get());
    if (TimeOut > 0) http.setResponseTimout(TimeOut);
    addHeaderLines(http.Client(), Headers);
    const TServiceAnswer got = helperRequest(http, Kind, getOf(Url));
    // The whole body is in memory before the stream is touched, so a failed answer writes nothing.
    // The rollback below matters when WriteBuffer itself throws: a stream of 100 bytes that had
    // grown to 140 is cut back to 100.
    if (got.Ok()) {
      Stream->WriteBuffer(got.Body.data(), static_cast<int64_t>(got.Body.size()));
      return true;
    }
  } catch (const std::exception&) {
  }
  // The rollback has its own try block, so a stream that cannot be resized still ends in a plain
  // false.
  try {
    Stream->setSize(size);
    Stream->setPosition(start);
  } catch (const std::exception&) {
  }
  return false;
}

// Empties the stream, downloads Url into it (a request of Kind) and rewinds it.
bool downloadAfresh(const std::string& Url, TMemoryStream* Stream, TServiceKind Kind) {
  if (!Stream) return false;
  // Emptying first means that the rollback in downloadInto returns to size 0, so a failed download
  // leaves an empty stream. The rewind below happens in both cases, and LoadBitmapFromUrl relies
  // on it because decoding starts at the current position.
  Stream->Clear();
  const bool ok = downloadInto(Url, Stream, Kind, 0, "");
  Stream->setPosition(0);
  return ok;
}

std::shared_ptr<TInternetSession> openedSession() {
  std::shared_ptr<TInternetSession> session = hSession.load();
  if (!session) {
    OpenInternet();
    // Read again because another thread's session may have been the one stored. The result can
    // still be null when CloseInternet runs in between, which is why callers test it.
    session = hSession.load();
  }
  return session;
}

}  // namespace

// ---- Stream sniffing -------------------------------------------------------------------------------

TStreamType GetStreamType(TStream* Stream) {
  if (!Stream) return stNone;
  // Ten bytes cover the furthest signature: four characters at offset 6.
  uint8_t b[10] = {};
  int64_t n = 0;
  if (Stream->Seek(0, soFromBeginning) == 0) n = Stream->Read(b, sizeof b);
  Stream->Seek(0, soFromBeginning);
  if (n < 0) n = 0;
  // Compares only within the n bytes really read, so a short stream cannot match on the zero
  // filling. With 5 bytes read, "JFIF" at offset 6 needs 10 and is refused.
  auto at = [&](int64_t offset, std::string_view bytes) {
    if (offset + static_cast<int64_t>(bytes.size()) > n) return false;
    return std::equal(bytes.begin(), bytes.end(), b + offset,
                      [](char c, uint8_t v) { return static_cast<uint8_t>(c) == v; });
  };
  if (at(6, "JFIF") || at(6, "Exif")) return stJpeg;
  // Catches JPEG data that has neither name at offset 6; the length test keeps b[3] from being
  // judged when it was not read.
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && (b[3] == 0xDB || b[3] == 0xE0 || b[3] == 0xE1))
    return stJpeg;
  if (n >= 1 && b[0] == 0x1A) return stVMT;
  if (at(1, "PNG")) return stPng;
  return stNone;
}

// ---- Downloads through the HTTP client ---------------------------------------------------------------

bool DownloadToStream(const std::string& Url, TStream* Stream, int32_t TimeOut, const std::string& Headers) {
  return downloadInto(Url, Stream, skMapData, TimeOut, Headers);
}

bool UrlToStream(const std::string& Url, TMemoryStream* Stream) { return downloadAfresh(Url, Stream, skMapData); }

bool LoadBitmapFromStream(TBitmap* Bitmap, TStream* Stream) {
  if (!Bitmap || !Stream) return false;
  try {
    // A decoder that throws and one that returns false look the same to the caller.
    return Bitmap->LoadFromStream(*Stream);
  } catch (const std::exception&) {
    return false;
  }
}

bool LoadBitmapFromUrl(TBitmap* Bitmap, const std::string& Url) {
  if (!Bitmap || Url.empty()) return false;
  TMemoryStream stream;
  if (!downloadAfresh(Url, &stream, skPicture)) return false;
  return LoadBitmapFromStream(Bitmap, &stream);
}

std::string DownloadToString(const std::string& FileOrUrl, const std::string& SaveTo) {
  try {
    TMemoryStream stream;
    // An existing file wins over a download, even if its name begins like an address. SaveTo is
    // not used on this path, and a file that cannot be read gives the empty text without trying
    // the network.
    if (isExistingFile(FileOrUrl)) {
      try {
        stream.LoadFromFile(FileOrUrl);
      } catch (const EStreamError&) {
        return {};
      }
      return textOfBytes(stream.Bytes());
    }
    if (!isUrl(FileOrUrl)) return {};
    TulwHttp http;
    http.setUserAgent(_IDHTTP_REQUEST_USERAGENT.get());
    const TServiceAnswer got = helperRequest(http, skMapData, getOf(FileOrUrl));
    if (!got.Ok()) return {};
    if (!SaveTo.empty()) {
      // A failed save is swallowed on purpose of the result: the text was downloaded and is still
      // returned. What is saved is the raw body, not the converted text.
      try {
        stream.WriteBuffer(got.Body.data(), static_cast<int64_t>(got.Body.size()));
        stream.SaveToFile(SaveTo);
      } catch (const EStreamError&) {
      }
    }
    return got.Text();
  } catch (const std::exception&) {
    return {};
  }
}

std::string UTFStreamToString(TStream* Stream) {
  std::string text;
  if (!Stream) return text;
  if (Stream->Seek(0, soFromBeginning) != 0) return text;
  uint8_t buffer[4096];
  for (;;) {
    const int64_t n = Stream->Read(buffer, sizeof buffer);
    if (n <= 0) break;
    for (int64_t i = 0; i < n; ++i) {
      // A zero byte ends the whole text, not just this block.
      if (buffer[i] == 0) return text;
      // The byte is taken as a character code, not as part of a UTF-8 sequence: E9 becomes U+00E9,
      // which is stored as the two bytes C3 A9.
      AppendUtf8(text, buffer[i]);
    }
  }
  return text;
}

// ---- WinINet-style helpers -------------------------------------------------------------------------------

std::atomic<std::shared_ptr<TInternetSession>> hSession;

void OpenInternet() {
  if (hSession.load()) return;
  auto session = std::make_shared<TInternetSession>();
  session->Agent = "TLWOrvane/5.5";
  std::shared_ptr<TInternetSession> none;
  // Two threads may both find hSession empty. The exchange succeeds only while it still is, so the
  // later thread drops its own session and the one already in use stays.
  hSession.compare_exchange_strong(none, std::move(session));
}

void CloseInternet() {
  // Requests under way hold their own reference to the session, so emptying the pointer does not
  // pull it from under them.
  hSession.store(nullptr);
  // This thread's connections go at once; other threads drop theirs at their next request.
  tlsSessionClient = TSessionClient();
}

bool DetectionConnexion() { return true; }

bool WinInetDownloadToStream(const std::string& Url, TStream* Stream, int32_t TimeOut, const std::string& Headers) {
  if (!Stream) return false;
  try {
    Stream->setPosition(0);
    const std::shared_ptr<TInternetSession> session = openedSession();
    if (!session) return false;
    TulwHttp& http = sessionClient(session);
    // Must follow sessionClient, which clears the custom headers and resets the read time-out.
    addHeaderLines(http.Client(), Headers);
    if (TimeOut > 0) http.Client().setReadTimeout(TimeOut);
    const TServiceAnswer got = helperRequest(http, skMapData, getOf(Url));
    // The old content is dropped once the request has returned, whether or not the answer is good;
    // only a good answer then fills the stream. If something throws, the handler below empties it
    // as well.
    Stream->setSize(0);
    if (got.Ok()) Stream->WriteBuffer(got.Body.data(), static_cast<int64_t>(got.Body.size()));
    Stream->setPosition(0);
    return got.Ok();
  } catch (const std::exception&) {
    try {
      Stream->setSize(0);
      Stream->setPosition(0);
    } catch (const std::exception&) {
    }
    return false;
  }
}

void Https_Post(const std::string& Url, const std::string& Headers, const std::string& Data,
                std::string& Response) {
  Response.clear();
  try {
    std::string rest = TrimBlanks(Url);
    if (rest.empty()) return;
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos) rest.erase(0, scheme + 3);
    const size_t slash = rest.find('/');
    // For "host:8443/a/b" the host part is "host:8443" and the path "/a/b". Without a slash,
    // substr takes the whole rest as the host and the path becomes "/".
    const std::string host = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    // An address such as "/a" has no host. Returning here sends no request and leaves
    // LastServiceError as it was.
    if (host.empty()) return;
    // A port written after the host is the one connected to (443 otherwise).
    TulwHttp http;
    http.Client().setHttp10(true);
    addHeaderLines(http.Client(), Headers);
    TServiceCall call;
    call.Method = hmPost;
    call.Url = "https://" + host + path;
    call.Body = Data;
    const TServiceAnswer got = helperRequest(http, skTileSetup, call);
    if (got.Ok()) Response = got.Text();
  } catch (const std::exception&) {
    Response.clear();
  }
}

bool DownloadURL(const std::string& Url, std::string& Response) {
  Response.clear();
  try {
    // The local reference keeps the session alive for the whole request, even if hSession is
    // closed meanwhile.
    const std::shared_ptr<TInternetSession> session = openedSession();
    if (!session) return false;
    const TServiceAnswer got = helperRequest(sessionClient(session), skMapData, getOf(Url));
    if (!got.Ok()) return false;
    Response = got.Text();
    return true;
  } catch (const std::exception&) {
    Response.clear();
    return false;
  }
}

bool DownloadFile(const std::string& Url, const std::string& FileName) {
  if (Url.empty() || FileName.empty()) return false;
  // Into a new file next to the target, renamed over it once the download is complete.
  const auto download = [&Url](const std::string& part, std::string&) {
    bool ok = false;
    {
      // The inner block ends the stream's life before the lambda returns, so the file is closed by
      // the time ReplaceFile acts on the result.
      TFileStream file(part, fmOpenWrite);
      TulwHttp http;
      http.setUserAgent(_IDHTTP_REQUEST_USERAGENT.get());
      const TServiceAnswer got = helperRequest(http, skMapData, getOf(Url));
      ok = got.Ok();
      if (ok) file.WriteBuffer(got.Body.data(), static_cast<int64_t>(got.Body.size()));
    }
    return ok;
  };
  try {
    return ReplaceFile(FileName, download);
  } catch (const std::exception&) {
    return false;
  }
}

// ---- Browser and temporary files ----------------------------------------------------------------------

namespace {

std::mutex gSpawnerLock;
TOpenUrlSpawner gSpawner;  // guarded by gSpawnerLock; empty: defaultSpawn

bool defaultSpawn(const std::vector<std::string>& argv) {
  // The pointers borrow from the strings in argv, which must outlive the call; the null pointer
  // added last marks the end of the list for posix_spawnp.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH and returns an error number directly rather than through errno, so
  // anything other than 0 is a failure.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  // The browser may run as long as it likes; the child is reaped in the background.
  std::thread([pid] {
    int status = 0;
    // Waiting collects the exit status; without it a finished child would stay behind as a zombie
    // while this process runs. A wait interrupted by a signal is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool isBrowsableUrl(const std::string& url) {
  const std::string lower = AsciiLowerCase(url.substr(0, 8));
  size_t prefix = 0;
  if (lower.rfind("http://", 0) == 0)
    prefix = 7;
  else if (lower.rfind("https://", 0) == 0)
    prefix = 8;
  else
    return false;
  if (url.size() <= prefix) return false;
  // The cast matters where char is signed: UTF-8 bytes from 80 up would be negative there and be
  // mistaken for control characters.
  for (const char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

void setOpenUrlSpawner(TOpenUrlSpawner Spawner) {
  std::lock_guard<std::mutex> lock(gSpawnerLock);
  gSpawner = std::move(Spawner);
}

void OpenUrl(const std::string& Url) {
  if (!isBrowsableUrl(Url)) return;
  const std::vector<std::string> argv{"xdg-open", Url};
  TOpenUrlSpawner spawner;
  {
    std::lock_guard<std::mutex> lock(gSpawnerLock);
    // Copied under the lock and called after it is released, so a slow starter blocks nobody and
    // one that calls setOpenUrlSpawner does not deadlock.
    spawner = gSpawner;
  }
  try {
    // The starter's result is not used, so the caller of OpenUrl does not learn whether the
    // program started.
    if (spawner)
      spawner(argv);
    else
      defaultSpawn(argv);
  } catch (const std::exception&) {
  }
}

std::string LWMapTempFileName() {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also guarantees that path.back() below has a character
  // to look at.
  std::string path = (env && *env) ? env : "/tmp";
  if (path.back() != '/') path += '/';
  path += "lwmapXXXXXX.tmp";
  // Replaces the six X in place and creates the file in the same step, so no other process can
  // take the name in between. The 4 is the length of the ".tmp" suffix that must stay unchanged.
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0) {
    // Saved first because building the message may change errno.
    const int error = errno;
    throw Exception("GetTempFileName API failed. " + std::system_category().message(error));
  }
  // Only the descriptor is closed; the empty file stays, and removing it is up to the caller.
  close(fd);
  return path;
}

// ---- Base64 ---------------------------------------------------------------------------------------------

std::string Encode64String(const std::string& Text) { return Base64Encode(Text); }

std::string Decode64String(const std::string& Text) {
  std::vector<uint8_t> bytes;
  // Decoding failure, invalid UTF-8 and an empty input all give the empty text, so a caller cannot
  // tell them apart.
  if (!Base64Decode(Text, bytes)) return {};
  std::string text(bytes.begin(), bytes.end());
  if (!IsValidUtf8(text)) return {};
  return text;
}

bool Decode64ToStream(const std::string& Text, TStream* Output) {
  if (!Output) return false;
  std::vector<uint8_t> bytes;
  // Decoding is finished before Output is touched, so text that is not Base64 leaves it unchanged.
  if (!Base64Decode(Text, bytes)) return false;
  try {
    Output->setPosition(0);
    Output->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Cuts off what is left of longer earlier content: 4 decoded bytes written over a stream of 10
    // leave 4.
    Output->setSize(static_cast<int64_t>(bytes.size()));
    Output->setPosition(0);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string EncodeStreamTo64(TStream* Stream) {
  std::string text;
  if (!Stream) return text;
  // Blocks of a multiple of 3 bytes: only the last one ends with "=".
  constexpr int64_t kBlock = 5700;
  std::vector<uint8_t> block(kBlock);
  for (;;) {
    int64_t filled = 0;
    // A read may deliver less than asked for, so the block is filled up before it is encoded; a
    // short block then really means the end of the stream.
    while (filled < kBlock) {
      const int64_t n = Stream->Read(block.data() + filled, kBlock - filled);
      if (n <= 0) break;
      filled += n;
    }
    if (filled > 0) text += Base64Encode(block.data(), static_cast<size_t>(filled));
    // For a stream of exactly 5700 bytes the first block is full, the second pass reads nothing,
    // adds nothing and stops here.
    if (filled < kBlock) break;
  }
  return text;
}

// ---- URLs -----------------------------------------------------------------------------------------------

void ParseURL(const std::string& Url, std::string& Protocol, std::string& User, std::string& Password,
              std::string& Host, std::string& Port, std::string& Path, std::string& Query,
              std::string& FullPath) {
  Protocol = "http";
  User.clear();
  Password.clear();
  Query.clear();
  Port = "80";
  std::string rest;
  const size_t scheme = Url.find("://");
  if (scheme != std::string::npos) {
    Protocol = Url.substr(0, scheme);
    rest = Url.substr(scheme + 3);
  } else {
    rest = Url;
  }
  const std::string upper = AsciiUpperCase(Protocol);
  if (upper == "HTTPS")
    Port = "443";
  else if (upper == "FTP")
    Port = "21";

  size_t slash = rest.find('/');
  const size_t at = rest.find('@');
  // An "@" after the first slash belongs to the path, as in "host/a@b", and is left there.
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
    const std::string userInfo = rest.substr(0, at);
    rest.erase(0, at + 1);
    // Split at the first colon, so "u:p:q@host" gives the user "u" and the password "p:q".
    const size_t colon = userInfo.find(':');
    if (colon != std::string::npos) {
      User = userInfo.substr(0, colon);
      Password = userInfo.substr(colon + 1);
    } else {
      User = userInfo;
    }
  }

  std::string hostPart;
  std::string path;
  // Searched again because removing the user information has shifted the positions.
  slash = rest.find('/');
  if (slash != std::string::npos) {
    hostPart = rest.substr(0, slash);
    path = rest.substr(slash + 1);
  } else {
    hostPart = rest;
  }

  // An IPv6 address contains colons itself, so the port is looked for after the bracket:
  // "[::1]:8080" gives the host "::1" and the port "8080".
  if (!hostPart.empty() && hostPart.front() == '[') {
    const size_t close = hostPart.find(']');
    if (close != std::string::npos) {
      Host = hostPart.substr(1, close - 1);
      if (close + 1 < hostPart.size() && hostPart[close + 1] == ':') Port = hostPart.substr(close + 2);
    } else {
      Host = hostPart.substr(1);
    }
  } else if (const size_t colon = hostPart.find(':'); colon != std::string::npos) {
    Host = hostPart.substr(0, colon);
    Port = hostPart.substr(colon + 1);
  } else {
    Host = hostPart;
  }

  // The path was stored without its leading slash, which is put back here. "a/b?x=1" gives
  // FullPath "/a/b?x=1", Path "/a/b" and Query "x=1"; an empty path gives "/".
  FullPath.assign(1, '/').append(path);
  const size_t question = path.find('?');
  if (question != std::string::npos) {
    Path.assign(1, '/').append(path, 0, question);
    Query = path.substr(question + 1);
  } else {
    Path = FullPath;
  }
  if (Host.empty()) Host = "localhost";
}

std::string UrlHostName(const std::string& Url) {
  std::string protocol, user, password, host, port, path, query, fullPath;
  ParseURL(Url, protocol, user, password, host, port, path, query, fullPath);
  return protocol + "://" + host;
}

bool isUrl(const std::string& Text) {
  // Looks at four characters only, so a name like "httpd.txt" passes too; DownloadToString checks
  // for an existing file before it asks.
  const std::string lower = AsciiLowerCase(Text.substr(0, 4));
  return lower == "http" || lower == "www.";
}

namespace {

std::string dataUri(const std::string& prefix, const std::string& FileOrUrl, TServiceKind Kind) {
  TMemoryStream stream;
  try {
    if (isExistingFile(FileOrUrl))
      stream.LoadFromFile(FileOrUrl);
    else
      downloadAfresh(FileOrUrl, &stream, Kind);
  } catch (const std::exception&) {
    // Drops whatever a failed read may have left, so the result is the bare prefix. A failed
    // download ends the same way because downloadAfresh leaves the stream empty.
    stream.Clear();
  }
  return prefix + Base64Encode(stream.Memory(), stream.Bytes().size());
}

}  // namespace

std::string UrlStreamToDataUri(const std::string& FileOrUrl) {
  return dataUri("data:Application/json;base64,", FileOrUrl, skMapData);
}

std::string UrlImageToDataUri(const std::string& FileOrUrl) {
  // Decided by the name and not by the bytes, and anywhere in it, so "MAP.PNG?v=2" counts as PNG.
  const bool png = AsciiLowerCase(FileOrUrl).find(".png") != std::string::npos;
  return dataUri(png ? "data:image/png;base64," : "data:image/jpeg;base64,", FileOrUrl, skPicture);
}

std::string PercentEncode(std::string_view Text, std::string_view Kept, bool KeepEscapes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const char ch = Text[i];
    // The ranges are spelled out so that the locale has no say and bytes from 80 up are not taken
    // for letters. With KeepEscapes "%41" stays as it is, whereas the incomplete "%4" becomes
    // "%254".
    const bool kept = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                      Kept.find(ch) != std::string_view::npos ||
                      (KeepEscapes && ch == '%' && i + 2 < Text.size() && isHex(Text[i + 1]) && isHex(Text[i + 2]));
    if (kept) {
      out += ch;
    } else {
      // Unsigned, so that the shift gives a table index from 0 to 15: the byte C3 yields 12 and 3,
      // written as "%C3".
      const auto c = static_cast<unsigned char>(ch);
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Existing escapes are encoded again: "%20" becomes "%2520". Pass raw text, not text that is
// already encoded.
std::string doURLEncode(const std::string& Text) { return PercentEncode(Text, "!'()*-._~", false); }

std::string EncodeQueryValue(std::string_view Text, std::string_view Marker) {
  static constexpr std::string_view kKept = "-._~,:/|@";
  // Handled apart because an empty marker would be found at every position without moving start,
  // and the loop below would not end.
  if (Marker.empty()) return PercentEncode(Text, kKept, true);
  std::string out;
  out.reserve(Text.size() + Text.size() / 2);
  size_t start = 0;
  // With the marker "&label=", "A&B&label=C" becomes "A%26B&label=C": the first "&" is data and is
  // encoded, the marker is copied as written.
  for (size_t at = Text.find(Marker); at != std::string_view::npos; at = Text.find(Marker, start)) {
    out += PercentEncode(Text.substr(start, at - start), kKept, true);
    out += Marker;
    start = at + Marker.size();
  }
  out += PercentEncode(Text.substr(start), kKept, true);
  return out;
}

namespace {
thread_local std::string tlsLastServiceError;
}  // namespace

void SetLastServiceError(std::string Reason) { tlsLastServiceError = std::move(Reason); }

// Refers to the calling thread's own string, which its next recorded request overwrites; copy the
// text to keep it longer.
const std::string& LastServiceError() noexcept { return tlsLastServiceError; }

}  // namespace orvane
