// CSV import over any bytes, in the three column modes (names, one combined column, a WKT
// column): shapes only at positions on the globe. The record reader's fields as views are its
// fields as strings, and a record's values written at once are its values written one by one.
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil_readers.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwPropertyValue.h"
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

  // Small buffers put records across their ends; large ones hold them whole (split in place).
  TStringStream a(text), b(text);
  TlwCSVReader strings, views;
  for (TlwCSVReader* reader : {&strings, &views}) {
    reader->setBuffetSize(Size > 2 && Data[2] % 2 ? 7 : 65536);
    reader->setDelimiter(Size > 1 && Data[1] % 2 ? U';' : U',');
  }
  strings.OpenStream(&a);
  views.OpenStream(&b);
  std::vector<std::string> fields;
  std::vector<std::string_view> fieldViews;
  for (;;) {
    const int32_t count = strings.ReadFields(fields);
    if (views.ReadFieldViews(fieldViews) != count || strings.Unterminated() != views.Unterminated() ||
        !std::equal(fields.begin(), fields.end(), fieldViews.begin(), fieldViews.end()))
      std::abort();
    std::string oneByOne, atOnce;
    bool any = false;
    for (const std::string& field : fields) {
      TPropertyValue::AppendValue(oneByOne, field);
      any = any || !field.empty();
    }
    if (TPropertyValue::AppendValues(atOnce, fieldViews) != any || atOnce != oneByOne) std::abort();
    if (count == 0) break;
    if (strings.SkipLineBreaks() != views.SkipLineBreaks()) std::abort();
  }
  return 0;
}
