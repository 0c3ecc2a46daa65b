// The streaming GeoJSON reader of a group over any bytes, as one text and line by line (GeoJSON
// lines): every shape it leaves is complete and on the globe.
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/ulwMapUtil_world.h"
#include "fuzz_input.h"
#include "groups/ulwGeoJSONGeometryParser.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace {

void Check(orvane::TLWShapes& group) {
  using namespace orvane;
  for (TLWShapeList* list : {static_cast<TLWShapeList*>(group.Lines()), static_cast<TLWShapeList*>(group.Polygones())})
    for (int32_t i = 0; i < list->Count(); ++i) {
      auto* line = static_cast<TLWShapeLine*>(list->Shape(i));
      if (!line->Ready() || line->Count() == 0) std::abort();
      for (int32_t k = 0; k < line->Count(); ++k) {
        const TLWPointLine* p = line->Path(k);
        if (!(std::fabs(p->Lat()) <= 90) || !(std::fabs(p->Lng()) <= 180)) std::abort();
      }
    }
  for (int32_t i = 0; i < group.Markers()->Count(); ++i) {
    TLWShape* m = group.Markers()->Shape(i);
    if (!(std::fabs(m->Latitude()) <= 85.06) || !(std::fabs(m->Longitude()) <= 180)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static orvane::TLWWorldInfo world;
  static orvane::TLWShapesGroup manager(nullptr, nullptr, &world);
  const std::string text = orvane::fuzz::Text(Data, Size);
  orvane::TLWShapes& group = *manager.getShapes("fuzz");
  group.GeoJSONParser()->setJSON(text);
  Check(group);
  group.Clear();
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    group.GeoJSONParser()->setJSON(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  Check(group);
  group.GeoJSONParser()->setESPG(4326);
  group.Clear();
  return 0;
}
