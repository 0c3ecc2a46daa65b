// Service requests with limits per kind of answer, and the disk cache of their answers.
#include "core/ulwHttp_service.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <system_error>

#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwEncoding.h"
#include "platform/lwStreams.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;

// One lock guards the whole table, so ServiceLimits copies four values that belong together, never
// a mix of an old and a new set.
struct TLimitTable {
  std::mutex Lock;
  std::array<TServiceLimits, kServiceKindCount> Limits;
  TLimitTable() {
    for (int k = 0; k < kServiceKindCount; ++k) Limits[static_cast<size_t>(k)] = DefaultServiceLimits(TServiceKind(k));
  }
};

// The local static is built by the first call, so code that runs during static initialisation
// already finds the default limits filled in.
TLimitTable& limitTable() {
  static TLimitTable table;
  return table;
}

// A value outside the enumeration maps to slot 0, the limits of skGeocoding, so the noexcept
// functions that use it never index past the array.
size_t indexOf(TServiceKind Kind) noexcept {
  const auto k = static_cast<size_t>(Kind);
  return k < static_cast<size_t>(kServiceKindCount) ? k : 0;
}

std::string textOf(std::string_view Bytes) { return BytesToUtf8Text(Bytes); }

// The host (and port) of a URL; "" when it has none.
std::string_view hostOf(std::string_view Url) {
  const size_t scheme = Url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = Url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');  // credentials never reach a text
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  return rest;
}

}  // namespace

TServiceLimits ServiceLimits(TServiceKind Kind) noexcept {
  TLimitTable& t = limitTable();
  const std::lock_guard<std::mutex> lock(t.Lock);
  return t.Limits[indexOf(Kind)];
}

void SetServiceLimits(TServiceKind Kind, const TServiceLimits& Limits) noexcept {
  TLimitTable& t = limitTable();
  const std::lock_guard<std::mutex> lock(t.Lock);
  t.Limits[indexOf(Kind)] = Limits;
}

void ApplyServiceLimits(THttpClient& Client, const TServiceLimits& Limits) noexcept {
  Client.setRequestDeadline(Limits.DeadlineMs);
  // The package-wide cap bounds every request; a kind may only cap lower.
  const int64_t packageCap = _HTTP_MAX_BODY_SIZE.load();
  // The smaller cap wins when both are above 0: 64 MiB for the kind and 16 MiB for the package
  // give 16 MiB. If either is 0 or less, the kind's own value goes to the client unchanged.
  Client.setMaxBodySize(Limits.MaxBodySize > 0 && packageCap > 0 ? std::min(Limits.MaxBodySize, packageCap)
                                                                 : Limits.MaxBodySize);
  Client.setLowSpeedCut(Limits.LowSpeedBytesPerSecond, Limits.LowSpeedTimeMs);
}

void ApplyServiceLimits(THttpClient& Client, TServiceKind Kind) noexcept {
  ApplyServiceLimits(Client, ServiceLimits(Kind));
}

std::string TServiceAnswer::Text() const { return textOf(Body); }

std::string ServiceLabel(std::string_view Service, std::string_view Url) {
  const std::string_view host = hostOf(Url);
  if (Service.empty()) return host.empty() ? std::string("the service") : std::string(host);
  if (host.empty()) return std::string(Service);
  return std::string(Service) + " at " + std::string(host);
}

namespace {
constexpr std::string_view kPostPrefix = "post@";
}  // namespace

TServiceCall ServiceCallOf(const std::string& Address) {
  TServiceCall call;
  // The prefix is matched case-sensitively, and an address shorter than it compares unequal, so
  // both "POST@..." and "" become a GET.
  if (Address.compare(0, kPostPrefix.size(), kPostPrefix) != 0) {
    call.Url = Address;
    return call;
  }
  const std::string_view rest = std::string_view(Address).substr(kPostPrefix.size());
  const size_t q = rest.find('?');
  call.Method = hmPost;
  call.Url = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) call.Body = std::string(rest.substr(q + 1));
  // Leading blanks are skipped only to choose the content type; the body is sent with them. An
  // empty or blank body counts as a form.
  const size_t first = call.Body.find_first_not_of(" \t\r\n");
  const bool json = first != std::string::npos && (call.Body[first] == '{' || call.Body[first] == '[');
  call.ContentType = json ? "application/json" : "application/x-www-form-urlencoded";
  return call;
}

// ServiceCallOf undoes this only while Url has no "?" of its own; otherwise the split falls inside
// Url and the rest of its query lands in the body.
std::string ServicePostAddress(std::string_view Url, std::string_view Body) {
  std::string address(kPostPrefix);
  address.append(Url).append("?").append(Body);
  return address;
}

std::string ServiceCallUrl(const std::string& Address) { return ServiceCallOf(Address).Url; }

TServiceAnswer ServiceRequest(TulwHttp& Http, std::string_view Service, const TServiceCall& Call) {
  TServiceAnswer answer;
  TMemoryStream body;
  if (Call.Method == hmPost) {
    THttpResponse response;
    answer.Status = Http.Client().Execute(hmPost, Call.Url, Call.Body, &body, response, Call.ContentType);
  } else {
    answer.Status = Http.Get(Call.Url, &body);
  }
  // A negative status means that no answer came; whatever part of a body had arrived is dropped
  // and Body stays empty.
  if (answer.Status < 0) {
    const std::string& reason = Http.Client().LastError();
    answer.Error =
        "no answer from " + ServiceLabel(Service, Call.Url) + (reason.empty() ? std::string() : ": " + reason);
    return answer;
  }
  const auto& bytes = body.Bytes();
  answer.Body.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Any status outside 200 to 299 sets Error, which makes Ok() false, but Body keeps the full
  // answer, so a caller can still read the service's own error document.
  if (answer.Status < 200 || answer.Status > 299) {
    std::string shown = textOf(std::string_view(answer.Body).substr(0, kServiceErrorBodyChars * 2));
    if (shown.size() > kServiceErrorBodyChars) shown.resize(kServiceErrorBodyChars);
    answer.Error =
        ServiceLabel(Service, Call.Url) + ": HTTP status " + std::to_string(answer.Status) + ": " + shown;
  }
  return answer;
}

TServiceAnswer ServiceRequest(TulwHttp& Http, std::string_view Service, const std::string& Address) {
  return ServiceRequest(Http, Service, ServiceCallOf(Address));
}

TServiceAnswer ServiceRequest(TServiceKind Kind, std::string_view Service, const std::string& Address) {
  TulwHttp http;
  // The limits are read anew for each call, before the request runs, so a change by
  // SetServiceLimits takes effect with the next call.
  ApplyServiceLimits(http.Client(), Kind);
  return ServiceRequest(http, Service, Address);
}

// ---- Answer cache ----------------------------------------------------------------------------

std::string ServiceCacheFile(const std::string& LocalCache, const std::string& Folder, std::string_view Request) {
  if (LocalCache.empty()) return {};
  // Folder must be a relative path: the "/" of std::filesystem drops LocalCache when its right
  // side is absolute.
  return (fs::path(LocalCache) / Folder / Crc32Str(Request)).string();
}

// Text changes only on success. An empty file counts as a success with an empty text, which is why
// TServiceCacheEntry::Read tests for emptiness itself.
bool ReadServiceCache(const std::string& FileName, std::string& Text) {
  if (FileName.empty()) return false;
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  Text = textOf(bytes);
  return true;
}

void WriteServiceCache(const std::string& FileName, std::string_view Text) {
  if (FileName.empty()) return;
  std::error_code ec;
  const fs::path target(FileName);
  // A bare file name has no folder to make. The error_code form keeps a failed creation from
  // throwing, so the caller's request does not fail because of its cache.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  ReplaceFile(FileName, Text);
}

bool TServiceCacheEntry::Read(std::string& Text) const {
  std::string text;
  // The tests run from cheap to costly, so a file that is too old is never opened. The local text
  // keeps the caller's Text untouched when nothing is found.
  if (!File.empty() && IsRecentFile(File, MaxAgeDays) && ReadServiceCache(File, text) && !text.empty()) {
    Text = std::move(text);
    return true;
  }
  text.clear();
  // An unset Archive is skipped, as calling an empty std::function throws. MaxAgeDays does not
  // apply to the archive's answer, and that answer is not written to the file here.
  if (Archive && Archive(text) && !text.empty()) {
    Text = std::move(text);
    return true;
  }
  return false;
}

}  // namespace orvane
