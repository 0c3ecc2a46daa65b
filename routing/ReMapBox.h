// The Mapbox routing adapter (directions v5, optimized trips v1): the request URL, and the
// answer read into the route line (the route's geometry with each manoeuvre inserted where it
// projects onto it, the duration).
#pragma once

#include "core/ulwMapUtil_globals.h"
#include "platform/lwExport.h"
#include "routing/ulwRoutePath.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Scheme and host of the service ("https://api.mapbox.com").
extern TLWGlobalString _MAPBOX_ROUTING_URL;

// "/directions/v5/mapbox/driving|walking|cycling/lng,lat;lng,lat[;lng,lat].json?language=xx
// &overview=full&steps=true&geometries=polyline6&access_token=key[&Params]", or
// "/optimized-trips/v1/..." with "&roundtrip=false&source=first&destination=last". With exactly
// two way points the destination is written twice.
void MapBoxRoutingUrl(TLWThreadDataRoute* sender);
// The first route (directions) or trip (optimised): not valid without its "weight_name" or
// without a geometry of its own. Duration: its duration. Each step's manoeuvre, in order, is
// projected onto the line and inserted there as a new point whose Text is the "instruction" and
// Maneuver the manoeuvre's text; the walk stops at the first one without location or
// instruction.
void MapBoxRoutingExecute(TLWThreadDataRoute* sender, bool& valid);

}  // namespace orvane
ORVANE_PUBLIC_END
