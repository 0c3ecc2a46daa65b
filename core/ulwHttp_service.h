// Requests to web services and the disk cache of their answers.
//
// Every service request goes through ServiceRequest: one GET or POST with limits fit for the kind
// of answer, the status checked, and an error text that names the service and says what went
// wrong.
//
// Addresses. A request that travels as one text (the REST worker's queue, the Overpass client's
// cache keys) is written as an address: a URL is a GET of it, and "post@<URL>?<body>" a POST of
// <body> to <URL> (ServicePostAddress writes one, ServiceCallOf reads one). The body is sent as
// JSON when it begins with "{" or "[", else as a form (application/x-www-form-urlencoded).
//
// Limits. Each kind of request has a deadline for the whole request, a cap on the body and a
// low-speed cut (THttpClient), so that a server that drips its answer or never ends it cannot
// hold a worker, a queue or a lock for long, nor fill the memory. ApplyServiceLimits gives a
// client the limits of its kind when the client is made; SetServiceLimits changes them for the
// clients made afterwards (a program that must end in time lowers them once at its start), and a
// client's own setters change one client. The read and connect time-outs stay the client's
// (_IDHTTP_READTIMEOUT, _IDHTTP_CONNECTTIMEOUT).
//
// Answer cache. A service that keeps its answers on disk keeps each in one file named after the
// CRC-32 of its request, below a folder of its own; a file is written through a temporary file
// of a name no other writer uses, so that a reader never sees half an answer and a failed write
// leaves no file. An answer older than the service's age limit is not read; a service with an
// archive of answers reads the archive's entry when the file gives nothing.
//
// Threads: SetServiceLimits and ServiceLimits may be called from any thread. ServiceRequest runs
// on the caller's thread and uses the caller's client (one thread at a time per client).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/ulwHttp.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The kinds of service requests, each with limits of its own.
enum TServiceKind : uint8_t {
  skGeocoding,   // geocoding, reverse geocoding, elevations, IP location, address search
  skWeather,     // weather data
  skRoute,       // routes, isochrones, map matching
  skMapService,  // the map's REST worker: WMS and WFS capabilities, feature types and features,
                 // feature information
  skPicture,     // pictures of a service (static maps)
  skPlaces,      // place searches (OpenStreetMap answers of an extended-API server) and traffic
                 // incidents
  skImagery,     // street-level imagery: coverage and traffic-sign vector tiles, image metadata,
                 // detections and image bitmaps
  skTileSetup,   // what a tile source needs before its tiles: imagery metadata, tile sessions,
                 // vector style documents, their sprites and TileJSON documents. Asked when a
                 // setting changes, on the caller's thread (often the main thread): short limits
  skMapData,     // map-data documents read by address: map-data files, GPX, KML, GeoJSON and SVG
                 // documents (DownloadToString)
};
inline constexpr int kServiceKindCount = 9;

// The kinds of OpenStreetMap element an Overpass query asks for, and how several tag filters of
// one query combine (the Overpass client and its live layer share them).
enum TOSMData : uint8_t { odNode, odWay, odRel };
using TSetOSMData = TSet<TOSMData>;
enum TBinaryFilterOSM : uint8_t { bfAnd, bfOr };

struct TServiceLimits {
  int32_t DeadlineMs = 0;             // the whole request, dripping answers included
  int64_t MaxBodySize = 0;            // bytes; a larger answer ends the request
  int64_t LowSpeedBytesPerSecond = 0; // once the answer has begun, fewer bytes a second than
  int32_t LowSpeedTimeMs = 0;         // this over that time end the request (0: no cut)
};

// The limits a kind has until SetServiceLimits changes them.
constexpr TServiceLimits DefaultServiceLimits(TServiceKind Kind) noexcept {
  switch (Kind) {
    case skGeocoding: return {30000, int64_t{8} << 20, 256, 10000};
    case skWeather: return {60000, int64_t{4} << 20, 256, 10000};
    case skRoute: return {60000, int64_t{64} << 20, 256, 10000};
    case skMapService: return {60000, int64_t{32} << 20, 256, 10000};
    case skPicture: return {20000, int64_t{32} << 20, 512, 5000};
    case skPlaces: return {60000, int64_t{64} << 20, 256, 10000};
    case skImagery: return {30000, int64_t{8} << 20, 512, 10000};
    case skTileSetup: return {10000, int64_t{16} << 20, 1024, 3000};
    case skMapData: return {60000, int64_t{64} << 20, 1024, 10000};
  }
  return {60000, int64_t{8} << 20, 256, 10000};
}

// The limits of a kind now.
TServiceLimits ServiceLimits(TServiceKind Kind) noexcept;
// Changes the limits of a kind for the clients given them afterwards. A value of 0 or less turns
// a deadline or cap into the HTTP client's own default, and the low-speed cut off.
void SetServiceLimits(TServiceKind Kind, const TServiceLimits& Limits) noexcept;
// Gives Client the limits of Kind (or Limits).
void ApplyServiceLimits(THttpClient& Client, TServiceKind Kind) noexcept;
void ApplyServiceLimits(THttpClient& Client, const TServiceLimits& Limits) noexcept;

// The outcome of a service request.
struct TServiceAnswer {
  // The status of the answer; -1 when none came (time-out, deadline, cap, abort, no server).
  int32_t Status = -1;
  // The body of the answer as received (also of an error answer).
  std::string Body;
  // "" after a 2xx answer; otherwise "no answer from <service>: <reason>" or
  // "<service>: HTTP status <status>: <start of the body as text>".
  std::string Error;

  bool Ok() const noexcept { return Error.empty(); }
  // The body as text: UTF-8, or Windows-1252 when it is not valid UTF-8.
  std::string Text() const;
};

// The longest start of an error answer's body kept in its error text.
inline constexpr size_t kServiceErrorBodyChars = 512;

// One request of a service: a GET of Url, or a POST of Body.
struct TServiceCall {
  THttpMethod Method = hmGet;
  std::string Url;
  std::string Body;         // POST only
  std::string ContentType;  // POST only: "application/json" or "application/x-www-form-urlencoded"
};

// The request an address names (see Addresses above): "post@<URL>?<body>" a POST of the text
// after the first "?" to the URL before it (an empty body without "?"), anything else a GET.
TServiceCall ServiceCallOf(const std::string& Address);
// "post@" + Url + "?" + Body: the address of a POST of Body to Url (Url without a query).
std::string ServicePostAddress(std::string_view Url, std::string_view Body);
// The URL an address asks (a POST address's URL without its body).
std::string ServiceCallUrl(const std::string& Address);

// Runs Call with Http (whose limits are the caller's: see ApplyServiceLimits). Service names the
// service in the error text ("" names it by the URL's host); the text never holds the URL or the
// body, which may carry a key.
TServiceAnswer ServiceRequest(TulwHttp& Http, std::string_view Service, const TServiceCall& Call);
// The request of an address (ServiceCallOf).
TServiceAnswer ServiceRequest(TulwHttp& Http, std::string_view Service, const std::string& Address);
// The same with a client of its own that has the limits of Kind.
TServiceAnswer ServiceRequest(TServiceKind Kind, std::string_view Service, const std::string& Address);

// "<Service> at <host>", or the host alone without a Service; Service alone when Url has no host.
std::string ServiceLabel(std::string_view Service, std::string_view Url);

// ---- Answer cache ----------------------------------------------------------------------------

// The cache file of a request: <LocalCache>/<Folder>/<CRC-32 of Request> ("" without a
// LocalCache; Folder may be empty).
std::string ServiceCacheFile(const std::string& LocalCache, const std::string& Folder, std::string_view Request);
// The text of a cache file (UTF-8, or Windows-1252 when it is not valid UTF-8); false when it
// cannot be read or FileName is empty.
bool ReadServiceCache(const std::string& FileName, std::string& Text);
// Writes Text to FileName (its folders made) through a temporary file of a name of its own in
// the same folder, then renamed over FileName. Nothing for an empty FileName; a failure leaves
// no file behind (the cache is only an optimisation).
void WriteServiceCache(const std::string& FileName, std::string_view Text);

// One cached request of a service: where its answer is kept, for how long, and where else it
// may be found.
struct TServiceCacheEntry {
  std::string File;       // "" : not cached
  double MaxAgeDays = 0;  // an older file is not read (0 or less: any age)
  // The answer of an archive of answers when the file gives none (false: none there).
  std::function<bool(std::string& Text)> Archive;

  // The answer from the file when it exists, is recent enough and is not empty, else from the
  // archive; false when neither gives a non-empty answer.
  bool Read(std::string& Text) const;
  void Write(std::string_view Text) const { WriteServiceCache(File, Text); }
};

}  // namespace orvane
ORVANE_PUBLIC_END
