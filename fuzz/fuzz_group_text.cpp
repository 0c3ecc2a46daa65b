// The shape manager's whole-map section text ("[groupes]" records and one section per group and
// kind) and one group's own section text, over any bytes.
#include "core/ulwMapUtil_world.h"
#include "fuzz_input.h"
#include "groups/ulwShapesGroup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static orvane::TLWWorldInfo world;
  static orvane::TLWShapesGroup manager(nullptr, nullptr, &world);
  const std::string text = orvane::fuzz::Text(Data, Size);
  try {
    manager.setTotxt(text);
    (void)manager.getToTxt();
  } catch (const orvane::Exception&) {
  }
  try {
    manager.getShapes("fuzz")->_setToTxt(text);
  } catch (const orvane::Exception&) {
  }
  manager.Clear();
  return 0;
}
