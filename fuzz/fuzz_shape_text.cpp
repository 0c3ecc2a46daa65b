// The shape lists' record text (";"-closed name=value fields, one shape a line) over any bytes,
// read into each of the five lists of one group, then written out again.
#include "core/ulwMapUtil_world.h"
#include "fuzz_input.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static orvane::TLWWorldInfo world;
  static orvane::TLWShapesGroup manager(nullptr, nullptr, &world);
  const std::string text = orvane::fuzz::Text(Data, Size);
  orvane::TLWShapes* g = manager.getShapes("fuzz");
  try {
    g->Pois()->setTotxt(text);
    g->Markers()->setTotxt(text);
    g->Lines()->setTotxt(text);
    g->Polygones()->setTotxt(text);
    g->InfoWindows()->setTotxt(text);
    (void)g->getToTxt();
  } catch (const orvane::Exception&) {
  }
  g->Clear();
  return 0;
}
