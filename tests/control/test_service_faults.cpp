// The map's own service requests under faulty servers: isochrones and map matching end a
// dripping, an endless and an oversized answer by the limits of a route request, and the map's
// REST worker ends them by the limits of a map-service request, while a healthy server's answer
// is not held behind a dripping one.
//
// The faults come from the loopback server's /drip, /endless and /oversized routes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/registered_fixture.h"
#include "core/ulwHttp_service.h"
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

// The REST worker of a map: a dripping, an endless and an oversized answer each end without an
// answer, and the answer of a healthy server queued after them arrives before the first of them
// ends.
TEST_F(ServiceFaultTest, TheRestWorkerEndsFaultyAnswersAndServesOtherHostsMeanwhile) {
  TestServer healthy;
  healthy.On("/caps", [](const TRecordedRequest&, TTestResponse& r) { r.Body = "<WMS_Capabilities/>"; });
  TThreadRestPtr rest = TThreadRest::Create(false);
  std::vector<std::string> order;
  std::vector<int32_t> codes;
  auto note = [&](const std::string& Who) {
    return [&, Who](TObject* Sender) {
      order.push_back(Who);
      codes.push_back(static_cast<TRestData*>(Sender)->ResponseCode());
    };
  };
  for (const TServiceFault& f : kServiceFaults)
    ASSERT_GE(rest->Add(faults.Url(std::string(f.Path) + "/wms?request=GetCapabilities"), note(f.Path), nullptr), 0);
  ASSERT_GE(rest->Add(healthy.Url("/caps?service=WFS&request=GetCapabilities"), note("healthy"), nullptr), 0);
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 4; }));
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "healthy") << "another host's answer waits for none of the faulty server's";
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(codes[i], order[i] == "healthy" ? 200 : -1) << order[i];
  rest->doTermine();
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
           {"post:x@https://api.example.org/v1?{\"a\":1}", "https://api.example.org"},
           {"an address without a host", ""},
       })
    EXPECT_EQ(TThreadRest::LaneOf(c.Url), c.Lane) << c.Url;
}

}  // namespace
}  // namespace orvane::test
