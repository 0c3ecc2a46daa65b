// What the routing answer targets share: one route line on a real manager (made once), and the
// run of an engine's answer reader over the input, alternately as a route and as an optimised
// trip. A reader may refuse any input; it must never crash, leave the line not ready, or give a
// valid route with a position outside the world.
#pragma once

#include <cmath>
#include <cstdlib>

#include "core/ulwMapUtil.h"
#include "fuzz_input.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "routing/ulwRoutePath.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane::fuzz {

inline int RunRouteReader(const uint8_t* Data, size_t Size, void (*Execute)(TLWThreadDataRoute*, bool&)) {
  static TLWWorldInfo world;
  static TLWCanvas canvas{1.0};
  static TLWShapesGroup manager{&canvas, nullptr, &world};
  static TLWShapeLine* line = [] {
    world.SetTileSize(256);
    world.setZoom(12);
    return manager.getShapes("route")->Lines()->AddLine();
  }();
  TLWThreadDataRoute request(nullptr);
  request.setLine(line);
  request.setOptimizedRoute(Size > 0 && (Data[0] & 1) != 0);
  request.setRequestResult(Text(Data, Size));
  bool valid = false;
  Execute(&request, valid);
  if (!line->Ready()) std::abort();
  if (valid) {
    for (int32_t i = 0; i < line->Count(); ++i) {
      const TLWPointLine* p = line->Path(i);
      if (!(std::fabs(p->FLat) <= 90 && std::fabs(p->FLng) <= 180)) std::abort();
    }
  }
  return 0;
}

}  // namespace orvane::fuzz
