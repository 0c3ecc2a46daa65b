// What the whole tile test program needs before its first test.
#include <gtest/gtest.h>

#include "core/ulwHttp.h"
#include "platform/lwStreams.h"
#include "support/lwTestServer.h"

namespace orvane {
namespace {

// The loopback server's library (cpp-httplib) is a prebuilt, uninstrumented library that builds
// some function-local statics on its first requests. ThreadSanitizer cannot see the guard of such
// a static when uninstrumented code reads it, so the first worker thread that reads one another
// worker built is reported as a data race, a false report that depends on which test first sends
// concurrent requests. One server answers a few requests of each kind and is stopped, its threads
// joined, before any test: every thread started later is ordered after those statics.
class THttpServerWarmUp : public ::testing::Environment {
public:
  void SetUp() override {
    test::TestServer server;
    THttpClient client;
    THttpResponse response;
    TMemoryStream body;
    client.Execute(hmGet, server.Url("/files/tiles/tile.png"), {}, &body, response);
    client.Execute(hmGet, server.Url("/status/404"), {}, &body, response);
    client.Execute(hmPost, server.Url("/echo"), "{\"a\": 1}", &body, response, "application/json");
  }
};

[[maybe_unused]] ::testing::Environment* const WarmUp = ::testing::AddGlobalTestEnvironment(new THttpServerWarmUp);

}  // namespace
}  // namespace orvane
