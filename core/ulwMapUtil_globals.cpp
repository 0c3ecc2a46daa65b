// Package-wide settings and their defaults.
//
// Every setting is constant-initialised: it holds its default before any code of the library or
// of the host runs, whatever the order in which shared libraries start, and it cannot be reset
// by a second start-up. The sine and cosine tables are built when the library loads; texts are
// released when it unloads. There is no start-up or shut-down call for the host to make.
//
// There is no WinINet session handle among the settings: the HTTP client keeps its own sessions.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_records.h"

namespace orvane {

// ---- TLWGlobalString ---------------------------------------------------------------------------

std::string TLWGlobalString::get() const {
  std::shared_ptr<const std::string> value;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FValue) return FDefault;
    value = FValue;
  }
  return *value;  // copied outside the lock; the text itself is never changed
}

void TLWGlobalString::set(std::string Value) {
  auto value = std::make_shared<const std::string>(std::move(Value));
  {
    std::lock_guard<std::mutex> lock(FLock);
    FValue.swap(value);
  }
  // The previous text is released here, outside the lock.
}

// ---- Switches ----------------------------------------------------------------------------------

constinit std::atomic<bool> _USE_WININET{false};
constinit std::atomic<bool> _GlobalDisable{false};
constinit std::atomic<bool> _HighSpeed_Bitmap{false};

// ---- Keys --------------------------------------------------------------------------------------

constinit TLWGlobalString _BingKey{
    " Pq7Lm2Xa_Vw9Nt4Kr-Ez6Hd1Bc8Jf3Gs5Uy0Oi_Qt7Wn2Lx9Mv4Zk-Rb6Ya1Ce8D"};
constinit TLWGlobalString _CloudMadeKey{"a9e2d7f04b6c1835e2f9a0d4c7b13e68"};
constinit TLWGlobalString _MapQuestKey{"Hn4Tq8Wv2Zk6Rm1Xp9Lb3Dy7Jc5Gf0Sa"};
constinit TLWGlobalString _HereId{""};
constinit TLWGlobalString _HereCode{""};
constinit TLWGlobalString _MapBoxAccessToken{""};

// ---- Drawing, timing and shape limits ----------------------------------------------------------

constinit std::atomic<int32_t> _MAX_GEOJSON_LINE{5000000};
constinit std::atomic<int32_t> _WINDOWS_INTERNET_TIMEOUT{1000};
constinit std::atomic<int32_t> _MAX_LINE_POINTS_MOVING{80000};
constinit std::atomic<int32_t> _MAX_RECYCLE_SHAPES{200};
constinit std::atomic<int32_t> _MAX_TIME_PAN{250};
constinit std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_STOP_DRAW{1000};
constinit std::atomic<int32_t> _MAX_POLYGONFILL_MOVING{1000};
constinit std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_STOP_DRAW_MOVING{200};
constinit std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_STOP_CALCDRAW_MOVING{200};
constinit std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_STOP_CALCDRAW{750};
constinit std::atomic<int32_t> _MAX_MILLISECOND_FOR_CHECK_TILES{25};
constinit std::atomic<int32_t> _MAX_VECTOR_SHAPES_DRAW{40000000};
constinit std::atomic<int32_t> _MAX_MILLISECOND_FOR_DIRECT_LOAD{150};
constinit std::atomic<int32_t> _MAX_MILLISECOND_FOR_STYLES{64};
constinit std::atomic<bool> _USE_LOCALCACHE_FOR_GEOCODING{true};
constinit std::atomic<int32_t> _MAX_MILLISECOND_BEFORE_PROCESSMESSAGES{80};

// ---- Colour and minimal sizes ------------------------------------------------------------------

#if LW_VCL
constinit std::atomic<uint32_t> _SHAPE_COLOR_DEFAULT{0x004848FFu};  // blue-green-red
#else
constinit std::atomic<uint32_t> _SHAPE_COLOR_DEFAULT{0xFFCD5C5Cu};  // opaque, alpha-red-green-blue
#endif
constinit std::atomic<int32_t> _MINIMAL_SIZE_GEOPOINT{4};
constinit std::atomic<int32_t> _MINIMAL_SIZE_GEOPATH{4};

// ---- Timers ------------------------------------------------------------------------------------

constinit std::atomic<int32_t> _TIMER_TILES_WAIT{250};
constinit std::atomic<int32_t> _MILLISECOND_WAIT_BEFORE_AUTO_REPAINT{16};
constinit std::atomic<int32_t> _MILLISECOND_WAIT_BEFORE_CHECK_CACHE_SIZE{10000};
constinit std::atomic<int32_t> _DELTA_BEFORE_TEST_TIMING_DRAW{2};

// ---- HTTP --------------------------------------------------------------------------------------

constinit TLWGlobalString _IDHTTP_REQUEST_USERAGENT{"TLWOrvane/5.5"};
constinit TLWGlobalString _IDHTTP_REQUEST_REFERER{"https://www.google.com/"};
constinit TLWGlobalString _IDHTTP_PROXISERVER{""};
constinit TLWGlobalString _IDHTTP_PROXIUSERNAME{""};
constinit TLWGlobalString _IDHTTP_PROXIPASSWORD{""};
constinit std::atomic<int32_t> _IDHTTP_PROXIPORT{80};
constinit std::atomic<int32_t> _MAX_RELOAD_ERROR_TILE{3};
constinit TLWGlobalString _IDHTTP_CHECKCONNEXION_URL{"https://www.openstreetmap.org/"};
constinit std::atomic<int32_t> _IDHTTP_CONNECTTIMEOUT{3000};
constinit std::atomic<int32_t> _IDHTTP_READTIMEOUT{3000};
constinit std::atomic<int64_t> _HTTP_MAX_BODY_SIZE{int64_t{1} << 30};
constinit std::atomic<int32_t> _HTTP_REQUEST_DEADLINE{900000};
constinit std::atomic<int32_t> _TILE_REQUEST_DEADLINE{20000};
constinit std::atomic<int64_t> _TILE_MAX_BODY_SIZE{int64_t{32} << 20};
constinit std::atomic<int32_t> _TILE_LOW_SPEED_LIMIT{512};
constinit std::atomic<int32_t> _TILE_LOW_SPEED_TIME{5000};

// ---- Service addresses -------------------------------------------------------------------------

constinit TLWGlobalString _URL_OPEN_ELEVATION{
    "https://api.open-elevation.com/api/v1/lookup?locations="};
constinit TLWGlobalString _URL_OPEN_ROUTESERVICE{"https://api.openrouteservice.org"};
constinit TLWGlobalString _URL_OPEN_TOPODATA{"https://api.opentopodata.org/v1/mapzen?locations="};

// The six addresses of the hosted open services share one plain-HTTP host.
#define LW_OPEN_SERVICES_HOST "http://open.mapquestapi.com"
constinit TLWGlobalString _NOMINATIM_WEB_SERVICE{LW_OPEN_SERVICES_HOST
                                                 "/nominatim/v1/search?format=xml&q="};
constinit TLWGlobalString _NOMINATIM_REVERSE_WEB_SERVICE{LW_OPEN_SERVICES_HOST
                                                         "/nominatim/v1/reverse?format=xml&"};
constinit TLWGlobalString _DIRECTION_WEB_SERVICE{LW_OPEN_SERVICES_HOST "/directions/v2/"};
constinit TLWGlobalString _GUIDANCE_WEB_SERVICE{LW_OPEN_SERVICES_HOST "/guidance/v1/route?"};
constinit TLWGlobalString _ALTITUDES_WEB_SERVICE{
    LW_OPEN_SERVICES_HOST "/elevation/v1/profile?&shapeFormat=raw&latLngCollection="};
constinit TLWGlobalString _STATICMAP_WEB_SERVICE{LW_OPEN_SERVICES_HOST "/staticmap/v4/getmap?"};
#undef LW_OPEN_SERVICES_HOST

// ---- Other settings ----------------------------------------------------------------------------

constinit std::atomic<double> _MAX_AREA_XAPI{50.0};
constinit std::atomic<TTileServer> _DEF_TILE_SERVER{tsOSM};
// The library does not read the platform name; it keeps the value hosts already test for.
constinit TLWGlobalString _PLATEFORM_{"windows"};
constinit TLWGlobalString _Locale{""};

// Started when the library loads; the clock's own state is constant-initialised, so reading it
// here is safe whatever the start-up order.
TStopwatch FStopwatch = TStopwatch::StartNew();

}  // namespace orvane
