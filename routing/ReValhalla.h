// The Valhalla routing adapter: the request URL (the route request as JSON in the query), and
// the answer read into the route line (the shapes of every leg of the trip, the manoeuvres, the
// trip's time).
#pragma once

#include "core/ulwMapUtil_globals.h"
#include "platform/lwExport.h"
#include "routing/ulwRoutePath.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Scheme and host of the service ("https://valhalla1.openstreetmap.de").
extern TLWGlobalString _VALHALLA_ROUTING_URL;

// "/route?json=" + the percent-encoded object {"locations":[{"lat":..,"lon":..},
// {"lat":..,"lon":..,"type":"through"},...],"costing":"auto",
// "directions_options":{"language":"xx"}} + "&api_key=key" [+ "&Params"].
void MapZenRoutingUrl(TLWThreadDataRoute* sender);
// Not valid without the trip's summary time (0 or more) and a shape for every leg. The line: the
// legs' shapes (precision 6) joined; the point where each manoeuvre ends gets as Text the next
// manoeuvre's verbal pre-transition instruction, a blank and its post-transition instruction,
// and as Maneuver that next manoeuvre's text. Duration: the trip's time.
void MapZenRoutingExecute(TLWThreadDataRoute* sender, bool& valid);

}  // namespace orvane
ORVANE_PUBLIC_END
