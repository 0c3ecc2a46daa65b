// The isochrone answer reader over any text: the error check, the group's GeoJSON reader and
// the contours handed to two polygons and two lines of a map made once.
#include <memory>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "fuzz_input.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwRouting.h"
#include "shapes/ulwNativeShape_lists.h"

namespace {

struct TFixture {
  TFixture() { map->setOnlyLocal(true); }  // no tile is fetched: the target stays off the network
  std::unique_ptr<orvane::ui::THeadlessHost> host = std::make_unique<orvane::ui::THeadlessHost>(256, 256);
  orvane::TOrvaneControl* map = new orvane::TOrvaneControl(host->Form());
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TFixture* f = new TFixture;
  orvane::TLWIsoChrone& iso = *f->map->Routing()->IsoChrone();
  orvane::TLWShapes* group = f->map->getShapesGroup("areas");
  group->Clear();
  const std::string text = orvane::fuzz::Text(Data, Size);
  iso.setRoutingEngine(Size % 2 == 0 ? orvane::reValhalla : orvane::reMapBox);
  iso.ReadAnswer(text, {group->Polygones()->AddPoly(), group->Polygones()->AddPoly()}, true);
  iso.ReadAnswer(text, {group->Lines()->AddLine(), group->Lines()->AddLine()}, false);
  orvane::Dispatcher().pumpUntil([] { return false; }, 0);
  return 0;
}
