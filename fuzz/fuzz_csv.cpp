// CSV import over any bytes, in the three column modes (names, one combined column, a WKT
// column): shapes only at positions on the globe.
#include <cstdlib>

#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwStreams.h"
#include "shapes/ulwNativeShape_csv.h"
#include "shapes/ulwNativeShape_lists.h"
#include "fuzz_input.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TLWWorldInfo world;
  static TLWShapesGroup manager{nullptr, nullptr, &world};
  TLWShapes& group = *manager.getShapes("csv");
  TlwCSV& csv = *group.getCsv();
  const std::string text = fuzz::Text(Data, Size);
  const uint8_t mode = Size > 0 ? Data[0] % 3 : 0;
  csv.setFieldNameLatitude(mode == 0 ? "lat" : mode == 1 ? "pos" : "");
  csv.setFieldNameLongitude(mode == 0 ? "lng" : "");
  csv.setFieldNameWKT(mode == 2 ? "wkt" : "");
  csv.setDelimiter(Size > 1 && Data[1] % 2 ? U';' : U',');
  group.Clear();
  TStringStream stream(text);
  csv.LoadFromStream(&stream);
  TLWShapeList* lists[] = {group.Markers(), group.Lines(), group.Polygones()};
  for (TLWShapeList* list : lists)
    for (int32_t i = 0; i < list->Count(); ++i) {
      TLWShape* s = list->Shape(i);
      if (list == group.Markers() && (s->Latitude() < -90 || s->Latitude() > 90 || s->Longitude() < -180 ||
                                      s->Longitude() > 180))
        std::abort();
    }
  csv.getToCSV();
  return 0;
}
