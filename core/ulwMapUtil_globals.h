// Configuration globals.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/ulwMapUtil_records.h"
#include "platform/lwClock.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Package-wide settings: network, drawing and timing limits, built-in service keys, default
// service addresses and the default tile provider. They hold their defaults from the moment the
// library is loaded (no start-up call is needed) and the host may change them at any time; a
// reader sees either the old or the new value. Numbers and switches are atomics; texts are
// TLWGlobalString, which a worker may read while the main thread sets it.

// A text setting shared between threads. Reads return a copy; a change is seen by the next read.
class TLWGlobalString {
public:
  constexpr explicit TLWGlobalString(const char* Default) noexcept : FDefault(Default) {}
  TLWGlobalString(const TLWGlobalString&) = delete;
  TLWGlobalString& operator=(const TLWGlobalString& Other) {
    if (this != &Other) set(Other.get());
    return *this;
  }
  TLWGlobalString& operator=(std::string Value) {
    set(std::move(Value));
    return *this;
  }

  std::string get() const;
  void set(std::string Value);
  operator std::string() const { return get(); }

private:
  mutable std::mutex FLock;
  const char* FDefault;                       // the value until the first set
  std::shared_ptr<const std::string> FValue;  // guarded by FLock
};

extern std::atomic<bool> _USE_WININET;   // HTTP through the WinINet path where allowed
extern std::atomic<bool> _GlobalDisable;
extern std::atomic<bool> _HighSpeed_Bitmap;  // fast bitmap path for tiles and sprites

// Built-in service keys.
extern TLWGlobalString _BingKey;
extern TLWGlobalString _CloudMadeKey;
extern TLWGlobalString _MapQuestKey;
extern TLWGlobalString _HereId;
extern TLWGlobalString _HereCode;
extern TLWGlobalString _MapBoxAccessToken;

// Drawing, timing and shape limits (times in ms).
extern std::atomic<int32_t> _MAX_GEOJSON_LINE;
extern std::atomic<int32_t> _WINDOWS_INTERNET_TIMEOUT;  // receive time-out of WinINet downloads
extern std::atomic<int32_t> _MAX_LINE_POINTS_MOVING;
extern std::atomic<int32_t> _MAX_RECYCLE_SHAPES;
extern std::atomic<int32_t> _MAX_TIME_PAN;  // duration of an animated pan
extern std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_STOP_DRAW;
extern std::atomic<int32_t> _MAX_POLYGONFILL_MOVING;
// Time budget for drawing shapes while the map moves.
extern std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_STOP_DRAW_MOVING;
extern std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_STOP_CALCDRAW_MOVING;
extern std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_STOP_CALCDRAW;
extern std::atomic<int32_t> _MAX_MILLISECOND_FOR_CHECK_TILES;
extern std::atomic<int32_t> _MAX_VECTOR_SHAPES_DRAW;
extern std::atomic<int32_t> _MAX_MILLISECOND_FOR_DIRECT_LOAD;
// Time limit that governs when shapes restyle themselves from the style sheet.
extern std::atomic<int32_t> _MAX_MILLISECOND_FOR_STYLES;
extern std::atomic<bool> _USE_LOCALCACHE_FOR_GEOCODING;
extern std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_PROCESSMESSAGES;  // long text-loading loops
// Default colour of new shapes: ARGB in the FMX build, the framework's BGR in the VCL build.
extern std::atomic<uint32_t> _SHAPE_COLOR_DEFAULT;
extern std::atomic<int32_t> _MINIMAL_SIZE_GEOPOINT;  // smaller shapes (pixels) count as too small
extern std::atomic<int32_t> _MINIMAL_SIZE_GEOPATH;
extern std::atomic<int32_t> _TIMER_TILES_WAIT;
extern std::atomic<int32_t> _MILLISECOND_WAIT_BEFORE_AUTO_REPAINT;
extern std::atomic<int32_t> _MILLISECOND_WAIT_BEFORE_CHECK_CACHE_SIZE;
extern std::atomic<int32_t> _DELTA_BEFORE_TEST_TIMING_DRAW;

// HTTP settings.
extern TLWGlobalString _IDHTTP_REQUEST_USERAGENT;
extern TLWGlobalString _IDHTTP_REQUEST_REFERER;
extern TLWGlobalString _IDHTTP_PROXISERVER;
extern TLWGlobalString _IDHTTP_PROXIUSERNAME;
extern TLWGlobalString _IDHTTP_PROXIPASSWORD;
extern std::atomic<int32_t> _IDHTTP_PROXIPORT;
extern std::atomic<int32_t> _MAX_RELOAD_ERROR_TILE;  // reload attempts of a failed tile
extern TLWGlobalString _IDHTTP_CHECKCONNEXION_URL;
extern std::atomic<int32_t> _IDHTTP_CONNECTTIMEOUT;
extern std::atomic<int32_t> _IDHTTP_READTIMEOUT;
// Largest answer body (bytes) a request accepts, in memory or into a file; a longer answer, or
// one announced as longer, fails the request. 1 GiB by default.
extern std::atomic<int64_t> _HTTP_MAX_BODY_SIZE;
// Longest time (ms) one request may take from start to end, however steadily data arrives
// (a server dripping its answer never trips the read time-out). 15 minutes by default.
extern std::atomic<int32_t> _HTTP_REQUEST_DEADLINE;
// Tile and picture requests (download pools, the offline download, the shared image pool):
// longest time (ms) one request may take, 20 s by default; largest answer body (bytes), 32 MiB
// by default; the low-speed cut: once the answer has begun, fewer than _TILE_LOW_SPEED_LIMIT
// bytes a second over _TILE_LOW_SPEED_TIME ms end the request (512 bytes a second over 5 s by
// default; 0 turns the cut off). A server that drips its answer then fails its own tiles and
// holds a download thread no longer than that.
extern std::atomic<int32_t> _TILE_REQUEST_DEADLINE;
extern std::atomic<int64_t> _TILE_MAX_BODY_SIZE;
extern std::atomic<int32_t> _TILE_LOW_SPEED_LIMIT;
extern std::atomic<int32_t> _TILE_LOW_SPEED_TIME;

// Default service addresses (a test points them at its loopback server).
extern TLWGlobalString _URL_OPEN_ELEVATION;
extern TLWGlobalString _URL_OPEN_ROUTESERVICE;
extern TLWGlobalString _URL_OPEN_TOPODATA;
extern TLWGlobalString _NOMINATIM_WEB_SERVICE;
extern TLWGlobalString _NOMINATIM_REVERSE_WEB_SERVICE;
extern TLWGlobalString _DIRECTION_WEB_SERVICE;
extern TLWGlobalString _GUIDANCE_WEB_SERVICE;
extern TLWGlobalString _ALTITUDES_WEB_SERVICE;
extern TLWGlobalString _STATICMAP_WEB_SERVICE;

extern std::atomic<double> _MAX_AREA_XAPI;  // largest area of an extended-API query
extern std::atomic<TTileServer> _DEF_TILE_SERVER;  // tile provider of a new map control
extern TLWGlobalString _PLATEFORM_;
extern TLWGlobalString _Locale;

// The package's stopwatch, started when the library loads (on the installed clock). Use it from
// one thread.
extern TStopwatch FStopwatch;

}  // namespace orvane
ORVANE_PUBLIC_END
