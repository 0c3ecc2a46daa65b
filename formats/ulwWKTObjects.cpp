#include "formats/ulwWKTObjects.h"

#include <string>

#include "platform/lwSysUtils.h"

namespace orvane {

void TWKTGeometryCollection::Add(std::unique_ptr<TWKTGeometry> AGeometry) {
  FGeometries.push_back(std::move(AGeometry));
}

TWKTGeometry* TWKTGeometryCollection::GetItem(size_t Index) const {
  if (Index >= FGeometries.size())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FGeometries[Index].get();
}

}  // namespace orvane
