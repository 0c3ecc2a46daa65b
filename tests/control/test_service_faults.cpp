// The map's own service requests under faulty servers: isochrones and map matching end a
// dripping, an endless and an oversized answer by the limits of a route request, the map's REST
// worker ends them (GET and POST) by the limits of a map-service request, while a healthy
// server's answer is not held behind a dripping one, and a vector style and its TileJSON by the
// limits of a tile source's setup.
//
// The faults come from the loopback server's /drip, /endless and /oversized routes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/registered_fixture.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_internet.h"
#include "platform/lwDispatcher.h"
#include "services/ulwRouting.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwServiceFaults.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane::test {
namespace {

// A map's fixture with every kind's limits made tight and a server of faulty answers.
class ServiceFaultTest : public RegisteredTest {
protected:
  bool PumpUntil(const std::function<bool()>& Done) { return Dispatcher().pumpUntil(Done, 10000); }

  TTightServiceLimits tight;
  TestServer faults;
};

TEST_F(ServiceFaultTest, IsochronesAndMapMatchingEndAFaultyAnswerWithTheReason) {
  TLWOrvane* map = NewOrvane();
  TLWRouting& routing = *map->Routing();
  TLWShapes* group = map->getShapesGroup("areas");
  for (const TServiceFault& f : kServiceFaults) {
    SCOPED_TRACE(f.Path);
    TLWIsoChrone& iso = *routing.IsoChrone();
    iso.setServerURL(faults.Url(std::string(f.Path) + "/isochrone"));
    std::vector<TLWShape*> shapes{group->Polygones()->AddPoly()};
    EXPECT_FALSE(iso.Time(40.059, -76.3058, shapes, {15}, rtCar));
    EXPECT_NE(iso.LastError().find(f.Reason), std::string::npos) << iso.LastError();
    EXPECT_NE(iso.LastError().find("no answer from isochrone service Valhalla at 127.0.0.1:"), std::string::npos)
        << iso.LastError();
    routing.setOSMR_Match_Url(faults.Url(std::string(f.Path) + "/match/v1/driving/"));
    TLWShapeLine* line = map->getShapes()->AddLine(std::vector<double>{48.85, 2.35, 48.86, 2.36});
    EXPECT_FALSE(routing.Match({48.85, 2.35, 48.86, 2.36}, line));
    EXPECT_EQ(line->Count(), 0);
  }
}

// The REST worker of a map: a dripping, an endless and an oversized answer, to a GET or a POST,
// each end without an answer and with the transport's reason, and the answer of a healthy server
// queued after them arrives before the first of them ends.
TEST_F(ServiceFaultTest, TheRestWorkerEndsFaultyAnswersAndServesOtherHostsMeanwhile) {
  TestServer healthy;
  healthy.On("/caps", [](const TRecordedRequest&, TTestResponse& r) { r.Body = "<WMS_Capabilities/>"; });
  TThreadRestPtr rest = TThreadRest::Create(false);
  std::vector<std::string> order, errors;
  std::vector<int32_t> codes;
  auto note = [&](const std::string& Who) {
    return [&, Who](TObject* Sender) {
      order.push_back(Who);
      codes.push_back(static_cast<TRestData*>(Sender)->ResponseCode());
      errors.push_back(static_cast<TRestData*>(Sender)->Error());
    };
  };
  for (const TServiceFault& f : kServiceFaults) {
    ASSERT_GE(rest->Add(faults.Url(std::string(f.Path) + "/wms?request=GetCapabilities"), note(f.Path), nullptr), 0);
    ASSERT_GE(rest->Add(ServicePostAddress(faults.Url(std::string(f.Path) + "/api"), "{\"a\":1}"),
                        note(std::string(f.Path) + " POST"), nullptr),
              0);
  }
  ASSERT_GE(rest->Add(healthy.Url("/caps?service=WFS&request=GetCapabilities"), note("healthy"), nullptr), 0);
  const size_t all = 2 * std::size(kServiceFaults) + 1;
  ASSERT_TRUE(PumpUntil([&] { return order.size() == all; }));
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "healthy") << "another host's answer waits for none of the faulty server's";
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(codes[i], order[i] == "healthy" ? 200 : -1);
    if (order[i] == "healthy") {
      EXPECT_EQ(errors[i], "");
      continue;
    }
    for (const TServiceFault& f : kServiceFaults)
      if (order[i] == f.Path || order[i] == std::string(f.Path) + " POST") {
        EXPECT_NE(errors[i].find(f.Reason), std::string::npos) << errors[i];
      }
    EXPECT_EQ(errors[i].rfind("no answer from 127.0.0.1:", 0), 0u) << errors[i];
  }
  rest->doTermine();
}

// A vector style that the map's setting asks for, and the TileJSON document its source names:
// each ends a faulty answer by the short limits of a tile source's setup (the main thread waits
// for them), with the reason in LastServiceError.
TEST_F(ServiceFaultTest, AVectorStyleAndItsTileJSONEndAFaultyAnswerWithTheReason) {
  TLWOrvane* map = NewOrvane();
  std::string style;
  TestServer healthy;
  healthy.On("/style.json", [&](const TRecordedRequest&, TTestResponse& r) {
    r.ContentType = "application/json";
    r.Body = style;
  });
  const auto styleOf = [](const std::string& TileJson) {
    return R"({"version":8,"sources":{"v":{"type":"vector","url":")" + TileJson +
           R"("}},"layers":[{"id":"water","type":"fill","source":"v","source-layer":"water",)" +
           R"("paint":{"fill-color":"#3388ff"}}]})";
  };
  const std::string host = "127.0.0.1:" + std::to_string(faults.Port());
  for (const TServiceFault& f : kServiceFaults) {
    SCOPED_TRACE(f.Path);
    SetLastServiceError("stale");
    EXPECT_FALSE(map->setVMTTileServer(faults.Url(std::string(f.Path) + "/style.json"), "", nullptr));
    EXPECT_NE(LastServiceError().find(f.Reason), std::string::npos) << LastServiceError();
    EXPECT_NE(LastServiceError().find("no answer from style server at " + host), std::string::npos)
        << LastServiceError();
    style = styleOf(faults.Url(std::string(f.Path) + "/tiles.json"));
    EXPECT_TRUE(map->setVMTTileServer(healthy.Url("/style.json"), "", nullptr));
    EXPECT_NE(LastServiceError().find(f.Reason), std::string::npos) << LastServiceError();
    EXPECT_NE(LastServiceError().find("no answer from TileJSON server at " + host), std::string::npos)
        << LastServiceError();
  }
  TKindDeadlines deadlines;
  EXPECT_FALSE(map->setVMTTileServer(faults.Url("/drip/style.json"), "", nullptr));
  EXPECT_NE(LastServiceError().find(TKindDeadlines::Reason(skTileSetup)), std::string::npos) << LastServiceError();
  style = styleOf(faults.Url("/drip/tiles.json"));
  EXPECT_TRUE(map->setVMTTileServer(healthy.Url("/style.json"), "", nullptr));
  EXPECT_NE(LastServiceError().find(TKindDeadlines::Reason(skTileSetup)), std::string::npos) << LastServiceError();
}

TEST(RestLanes, AnAddressesLaneIsItsSchemeHostAndPort) {
  struct TCase {
    const char* Url;
    const char* Lane;
  };
  for (const TCase& c : std::vector<TCase>{
           {"https://Maps.Example.org/wms?request=GetCapabilities", "https://maps.example.org"},
           {"http://127.0.0.1:8080/a/b", "http://127.0.0.1:8080"},
           {"http://127.0.0.1:8081", "http://127.0.0.1:8081"},
           {"post@https://api.example.org/v1?{\"a\":1}", "https://api.example.org"},
           {"an address without a host", ""},
       })
    EXPECT_EQ(TThreadRest::LaneOf(c.Url), c.Lane) << c.Url;
}

}  // namespace
}  // namespace orvane::test
