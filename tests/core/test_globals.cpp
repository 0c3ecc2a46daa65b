// Package-wide settings: their defaults and reading them from a worker while they change.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "core/ulwMapUtil.h"

namespace orvane {
namespace {

// Reads the package globals as they stand, with no setup, so it holds only while no earlier test
// in the same process has left one changed; the worker test below puts back what it alters for
// that reason. Each table row pairs a name with a live global and its expected default.
TEST(Globals, DefaultNumbersAndSwitches) {
  struct IntCase {
    const char* name;
    // Held by reference because std::atomic can't be copied; the value is read when the loop calls
    // load(), not when the table is built.
    const std::atomic<int32_t>& value;
    int32_t expected;
  };
  const IntCase ints[] = {
      {"_MAX_GEOJSON_LINE", _MAX_GEOJSON_LINE, 5000000},
      {"_WINDOWS_INTERNET_TIMEOUT", _WINDOWS_INTERNET_TIMEOUT, 1000},
      {"_MAX_LINE_POINTS_MOVING", _MAX_LINE_POINTS_MOVING, 80000},
      {"_MAX_RECYCLE_SHAPES", _MAX_RECYCLE_SHAPES, 200},
      {"_MAX_TIME_PAN", _MAX_TIME_PAN, 250},
      {"_MAX_MILLISECOND_BEFORE_STOP_DRAW", _MAX_MILLISECOND_BEFORE_STOP_DRAW, 1000},
      {"_MAX_POLYGONFILL_MOVING", _MAX_POLYGONFILL_MOVING, 1000},
      {"_MAX_MILLISECOND_BEFORE_STOP_DRAW_MOVING", _MAX_MILLISECOND_BEFORE_STOP_DRAW_MOVING, 200},
      {"_MAX_MILLISECOND_BEFORE_STOP_CALCDRAW_MOVING", _MAX_MILLISECOND_BEFORE_STOP_CALCDRAW_MOVING,
       200},
      {"_MAX_MILLISECOND_BEFORE_STOP_CALCDRAW", _MAX_MILLISECOND_BEFORE_STOP_CALCDRAW, 750},
      {"_MAX_MILLISECOND_FOR_CHECK_TILES", _MAX_MILLISECOND_FOR_CHECK_TILES, 25},
      {"_MAX_VECTOR_SHAPES_DRAW", _MAX_VECTOR_SHAPES_DRAW, 40000000},
      {"_MAX_MILLISECOND_FOR_DIRECT_LOAD", _MAX_MILLISECOND_FOR_DIRECT_LOAD, 150},
      {"_MAX_MILLISECOND_FOR_STYLES", _MAX_MILLISECOND_FOR_STYLES, 64},
      {"_MAX_MILLISECOND_BEFORE_PROCESSMESSAGES", _MAX_MILLISECOND_BEFORE_PROCESSMESSAGES, 80},
      {"_MINIMAL_SIZE_GEOPOINT", _MINIMAL_SIZE_GEOPOINT, 4},
      {"_MINIMAL_SIZE_GEOPATH", _MINIMAL_SIZE_GEOPATH, 4},
      {"_TIMER_TILES_WAIT", _TIMER_TILES_WAIT, 250},
      {"_MILLISECOND_WAIT_BEFORE_AUTO_REPAINT", _MILLISECOND_WAIT_BEFORE_AUTO_REPAINT, 16},
      {"_MILLISECOND_WAIT_BEFORE_CHECK_CACHE_SIZE", _MILLISECOND_WAIT_BEFORE_CHECK_CACHE_SIZE,
       10000},
      {"_DELTA_BEFORE_TEST_TIMING_DRAW", _DELTA_BEFORE_TEST_TIMING_DRAW, 2},
      {"_IDHTTP_PROXIPORT", _IDHTTP_PROXIPORT, 80},
      {"_MAX_RELOAD_ERROR_TILE", _MAX_RELOAD_ERROR_TILE, 3},
      {"_IDHTTP_CONNECTTIMEOUT", _IDHTTP_CONNECTTIMEOUT, 3000},
      {"_IDHTTP_READTIMEOUT", _IDHTTP_READTIMEOUT, 3000},
  };
  // The rows share this one assertion, so the name is streamed to tell which setting failed.
  // EXPECT lets the remaining rows run after a mismatch.
  for (const IntCase& c : ints) EXPECT_EQ(c.value.load(), c.expected) << c.name;

  struct BoolCase {
    const char* name;
    const std::atomic<bool>& value;
    bool expected;
  };
  const BoolCase bools[] = {
      {"_USE_WININET", _USE_WININET, false},
      {"_GlobalDisable", _GlobalDisable, false},
      {"_HighSpeed_Bitmap", _HighSpeed_Bitmap, false},
      {"_USE_LOCALCACHE_FOR_GEOCODING", _USE_LOCALCACHE_FOR_GEOCODING, true},
  };
  for (const BoolCase& c : bools) EXPECT_EQ(c.value.load(), c.expected) << c.name;

#if LW_VCL
  // Only one of the two branches is compiled, so a changed default in the other one shows up only
  // in a build with the opposite LW_VCL setting.
  EXPECT_EQ(_SHAPE_COLOR_DEFAULT.load(), 0x004848FFu);
#else
  EXPECT_EQ(_SHAPE_COLOR_DEFAULT.load(), 0xFFCD5C5Cu);
#endif
  EXPECT_EQ(_MAX_AREA_XAPI.load(), 50.0);
  EXPECT_EQ(_DEF_TILE_SERVER.load(), tsOSM);
  // Nothing in this test starts the stopwatch: it must already be running by the time the test
  // reads it.
  EXPECT_TRUE(FStopwatch.IsRunning());
}

TEST(Globals, DefaultTexts) {
  struct TextCase {
    const char* name;
    const TLWGlobalString& value;
    const char* expected;
  };
  const TextCase texts[] = {
      {"_BingKey", _BingKey, " Pq7Lm2Xa_Vw9Nt4Kr-Ez6Hd1Bc8Jf3Gs5Uy0Oi_Qt7Wn2Lx9Mv4Zk-Rb6Ya1Ce8D"},
      {"_CloudMadeKey", _CloudMadeKey, "a9e2d7f04b6c1835e2f9a0d4c7b13e68"},
      {"_MapQuestKey", _MapQuestKey, "Hn4Tq8Wv2Zk6Rm1Xp9Lb3Dy7Jc5Gf0Sa"},
      {"_HereId", _HereId, ""},
      {"_HereCode", _HereCode, ""},
      {"_MapBoxAccessToken", _MapBoxAccessToken, ""},
      {"_IDHTTP_REQUEST_USERAGENT", _IDHTTP_REQUEST_USERAGENT, "TLWOrvane/5.5"},
      {"_IDHTTP_PROXISERVER", _IDHTTP_PROXISERVER, ""},
      {"_IDHTTP_PROXIUSERNAME", _IDHTTP_PROXIUSERNAME, ""},
      {"_IDHTTP_PROXIPASSWORD", _IDHTTP_PROXIPASSWORD, ""},
      {"_IDHTTP_CHECKCONNEXION_URL", _IDHTTP_CHECKCONNEXION_URL, "https://www.openstreetmap.org/"},
      {"_PLATEFORM_", _PLATEFORM_, "windows"},
      {"_Locale", _Locale, ""},
  };
  for (const TextCase& c : texts) EXPECT_EQ(c.value.get(), c.expected) << c.name;
  // The 65 characters include the leading space in the expected text above; trimming it would
  // leave 64 and fail both checks.
  EXPECT_EQ(_BingKey.get().size(), 65u);

  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with"
  // and a scheme found further along doesn't count.
  const std::string referer = _IDHTTP_REQUEST_REFERER;
  EXPECT_EQ(referer.rfind("https://", 0), 0u) << referer;

  // Paths and query keys of the elevation and routing services.
  struct EndsCase {
    const char* name;
    const TLWGlobalString& value;
    const char* scheme;
    const char* ending;
  };
  // An empty ending makes everything after the scheme count as host, so that row also requires an
  // address with no slash after the host, not even a trailing one.
  const EndsCase endings[] = {
      {"_URL_OPEN_ELEVATION", _URL_OPEN_ELEVATION, "https://", "/api/v1/lookup?locations="},
      {"_URL_OPEN_TOPODATA", _URL_OPEN_TOPODATA, "https://", "/v1/mapzen?locations="},
      {"_URL_OPEN_ROUTESERVICE", _URL_OPEN_ROUTESERVICE, "https://", ""},
      {"_NOMINATIM_WEB_SERVICE", _NOMINATIM_WEB_SERVICE, "http://",
       "/nominatim/v1/search?format=xml&q="},
      {"_NOMINATIM_REVERSE_WEB_SERVICE", _NOMINATIM_REVERSE_WEB_SERVICE, "http://",
       "/nominatim/v1/reverse?format=xml&"},
      {"_DIRECTION_WEB_SERVICE", _DIRECTION_WEB_SERVICE, "http://", "/directions/v2/"},
      {"_GUIDANCE_WEB_SERVICE", _GUIDANCE_WEB_SERVICE, "http://", "/guidance/v1/route?"},
      {"_ALTITUDES_WEB_SERVICE", _ALTITUDES_WEB_SERVICE, "http://",
       "/elevation/v1/profile?&shapeFormat=raw&latLngCollection="},
      {"_STATICMAP_WEB_SERVICE", _STATICMAP_WEB_SERVICE, "http://", "/staticmap/v4/getmap?"},
  };
  std::string sharedHost;
  for (const EndsCase& c : endings) {
    SCOPED_TRACE(c.name);
    const std::string url = c.value;
    const std::string scheme = c.scheme;
    const std::string ending = c.ending;
    ASSERT_EQ(url.rfind(scheme, 0), 0u) << url;
    // Guards the unsigned subtractions below, which would wrap round on an address shorter than
    // scheme plus ending. ASSERT leaves the test at once, so the later rows aren't checked either.
    ASSERT_GE(url.size(), scheme.size() + ending.size());
    EXPECT_EQ(url.substr(url.size() - ending.size()), ending);
    // The host is what lies between the scheme and the path; the six plain-HTTP addresses share it.
    const std::string host = url.substr(scheme.size(), url.size() - scheme.size() - ending.size());
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(host.find('/'), std::string::npos) << host;
    if (scheme == "http://") {
      // The first plain-HTTP row supplies the reference host and so matches itself; the rows after
      // it are compared with that one. The https rows never take part.
      if (sharedHost.empty()) sharedHost = host;
      EXPECT_EQ(host, sharedHost);
    }
  }
}

TEST(GlobalString, ReadsAndAssignmentsLikeAText) {
  TLWGlobalString text{"default value"};
  TLWGlobalString other{"other"};
  EXPECT_EQ(text.get(), "default value");
  text = std::string("a value longer than the short-string buffer");
  const std::string read = text;
  EXPECT_EQ(read, "a value longer than the short-string buffer");
  text = other;
  EXPECT_EQ(text.get(), "other");
  text.set("");
  EXPECT_EQ(text.get(), "");  // an empty text is a value, not a return to the default
}

// A worker reads the texts in a loop while the main thread sets them: every read gives one of the
// values set, never a torn or freed one (ThreadSanitizer runs this test).
TEST(GlobalString, WorkerReadsWhileTheMainThreadSets) {
  // The two agents differ in length and the two hosts only in their port digits, so a read mixing
  // both, such as port 8090, equals neither and is counted.
  const std::string agentA = "agent A, long enough to live on the heap";
  const std::string agentB = "agent B, long enough to live on the heap too";
  const std::string hostA = "http://127.0.0.1:8080/api/v1/lookup?locations=";
  const std::string hostB = "http://127.0.0.1:9090/api/v1/lookup?locations=";
  // These globals outlive the test, so their values are kept here and put back at the end.
  const std::string savedAgent = _IDHTTP_REQUEST_USERAGENT;
  const std::string savedHost = _URL_OPEN_ELEVATION;
  const int32_t savedTimeout = _IDHTTP_READTIMEOUT;
  // Set before the worker starts, since its check accepts only the A and B texts. The timeout
  // isn't preset, which is why the check also allows savedTimeout.
  _IDHTTP_REQUEST_USERAGENT = agentA;
  _URL_OPEN_ELEVATION = hostA;

  std::atomic<bool> started{false};
  std::atomic<int> badReads{0};
  std::thread worker([&] {
    started = true;
    for (int i = 0; i < 20000; ++i) {
      const std::string agent = _IDHTTP_REQUEST_USERAGENT;
      const std::string host = _URL_OPEN_ELEVATION.get();
      const int32_t timeout = _IDHTTP_READTIMEOUT;
      // Each value is checked on its own, not as a set: the three reads are separate, so agent A
      // together with host B is a valid result when the main thread is between two assignments.
      if ((agent != agentA && agent != agentB) || (host != hostA && host != hostB) ||
          (timeout != 1000 && timeout != 2000 && timeout != savedTimeout)) {
        ++badReads;
      }
    }
  });
  while (!started) std::this_thread::yield();
  // Even passes write the B texts and 2000, odd ones the A texts and 1000, so the last pass, i =
  // 4999, leaves A and 1000 behind.
  for (int i = 0; i < 5000; ++i) {
    _IDHTTP_REQUEST_USERAGENT = (i % 2 == 0) ? agentB : agentA;
    _URL_OPEN_ELEVATION.set((i % 2 == 0) ? hostB : hostA);
    _IDHTTP_READTIMEOUT = (i % 2 == 0) ? 2000 : 1000;
  }
  // Must come before the restore: a worker still looping would read the saved texts, which are
  // neither A nor B, and count them as bad. It also keeps the locals captured by reference alive
  // for as long as the thread uses them.
  worker.join();
  EXPECT_EQ(badReads.load(), 0);

  _IDHTTP_REQUEST_USERAGENT = savedAgent;
  _URL_OPEN_ELEVATION = savedHost;
  _IDHTTP_READTIMEOUT = savedTimeout;
  // Confirms that the default is back for other tests, which also requires that it was in place
  // when this test began.
  EXPECT_EQ(_IDHTTP_REQUEST_USERAGENT.get(), "TLWOrvane/5.5");
}

}  // namespace
}  // namespace orvane
