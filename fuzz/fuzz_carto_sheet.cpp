// The CSS-like style sheet of the shapes over any bytes, then applied to one shape of each kind.
#include "core/ulwMapUtil_world.h"
#include "fuzz_input.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static orvane::TLWWorldInfo world;
  static orvane::TLWShapesGroup manager(nullptr, nullptr, &world);
  static orvane::TLWShapes* g = [] {
    orvane::TLWShapes* group = manager.getShapes("g");
    group->Markers()->Add(48.85, 2.35);
    group->Pois()->Add(48.85, 2.35);
    group->Lines()->Add(std::vector<double>{48.85, 2.35, 48.86, 2.36});
    group->Polygones()->Add(std::vector<double>{48.85, 2.35, 48.86, 2.35, 48.85, 2.36});
    return group;
  }();
  orvane::TLWCartoStyles& sheet = *manager.Styles();
  try {
    sheet.setTextRules(orvane::fuzz::Text(Data, Size));
    sheet.SetStyle(g->Markers()->getMarker(0));
    sheet.SetStyle(g->Pois()->getPoi(0));
    sheet.SetStyle(g->Lines()->getLine(0));
    sheet.SetStyle(g->Polygones()->getPoly(0));
  } catch (const orvane::Exception&) {
  }
  return 0;
}
