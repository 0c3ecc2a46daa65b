// The WKT reader over any text: a geometry or EWKTParseException, nothing else; a geometry holds
// only finite coordinates.
#include <cmath>
#include <cstdlib>

#include "formats/ulwWKTParser.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  try {
    TWKTParser parser;
    auto geometry = parser.Parse(fuzz::Text(Data, Size));
    if (!geometry) std::abort();
    check(geometry.get());
  } catch (const EWKTParseException&) {
  }
  return 0;
}
