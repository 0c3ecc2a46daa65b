// The HERE routing adapter (routing v8): the request URL of a routing request, and the answer
// read into its route line (flexible polyline geometry, turn-by-turn actions, duration, tolls).
#pragma once

#include "core/ulwMapUtil_globals.h"
#include "platform/lwExport.h"
#include "routing/ulwRoutePath.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Scheme and host of the service ("https://router.hereapi.com").
extern TLWGlobalString _HERE_ROUTING_URL;
// Name of the engine, which is also the folder of its cached answers: its own, so that HERE
// answers never mix with another engine's.
inline constexpr const char* HERE_ENGINE_NAME = "HERE";

// "/v8/routes?transportMode=...&origin=lat,lng&destination=lat,lng[&via=lat,lng!passThrough=true]
// [&Params]&return=polyline,turnbyturnactions,summary,tolls&apiKey=key". No URL without two way
// points (the request is then not valid).
void HereRoutingUrl(TLWThreadDataRoute* sender);
// Every section of the first route, in order: its polyline appended to the line, its actions
// placed at their offsets (Maneuver: the action; Text: the direction, a blank and the next
// road's first name), its duration added. The property "toll" gets the first section's tolls.
void HereRoutingExecute(TLWThreadDataRoute* sender, bool& valid);

}  // namespace orvane
ORVANE_PUBLIC_END
