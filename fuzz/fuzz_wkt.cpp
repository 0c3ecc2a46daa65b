// The WKT reader over any text: a geometry or EWKTParseException, nothing else; a geometry holds
// only finite coordinates. The same text loaded into a group (as a text of geometries one after
// the other): shapes only at positions on the globe, and the group left out of its load.
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/ulwMapUtil_world.h"
#include "formats/ulwMapFile_data.h"
#include "formats/ulwWKTParser.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_lists.h"
#include "fuzz_input.h"

namespace {

using namespace orvane;

void checkPoints(const TLineStringWKT& Points) {
  for (const TWKTPointF& p : Points)
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) std::abort();
}

void check(const TWKTGeometry* G) {
  if (auto* p = dynamic_cast<const TWKTPoint*>(G)) checkPoints({p->Point});
  else if (auto* l = dynamic_cast<const TWKTLineString*>(G)) checkPoints(l->Points);
  else if (auto* m = dynamic_cast<const TWKTMultiPoint*>(G)) checkPoints(m->Points);
  else if (auto* pg = dynamic_cast<const TWKTPolygon*>(G)) for (auto& r : pg->Rings) checkPoints(r);
  else if (auto* ml = dynamic_cast<const TWKTMultiLineString*>(G)) for (auto& r : ml->LineStrings) checkPoints(r);
  else if (auto* mp = dynamic_cast<const TWKTMultiPolygon*>(G)) {
    for (auto& pg2 : mp->Polygons) for (auto& r : pg2) checkPoints(r);
  } else if (auto* c = dynamic_cast<const TWKTGeometryCollection*>(G)) {
    for (size_t i = 0; i < c->Count(); ++i) check(c->GetItem(i));
  } else std::abort();
}

void load(std::string Text) {
  static TLWWorldInfo world;
  static TLWShapesGroup manager{nullptr, nullptr, &world};
  TLWShapes& group = *manager.getShapes("wkt");
  group.Clear();
  // A text, never a file or address by name.
  if (Text.starts_with('!') || Text.starts_with('@')) Text.insert(0, " ");
  try {
    group.ReadWKT(Text);
  } catch (const EWKTParseException&) {
  } catch (const EMapDataFormatError&) {
  }
  if (group.isLoading() || group.UpdateCount() != 0) std::abort();
  for (int32_t i = 0; i < group.Markers()->Count(); ++i) {
    const TLWShape* s = group.Markers()->Shape(i);
    if (!(std::fabs(s->Latitude()) <= 90 && std::fabs(s->Longitude()) <= 180)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text = fuzz::Text(Data, Size);
  try {
    TWKTParser parser;
    auto geometry = parser.Parse(text);
    if (!geometry) std::abort();
    check(geometry.get());
  } catch (const EWKTParseException&) {
  }
  load(text);
  return 0;
}
