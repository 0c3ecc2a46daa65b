// The TomTom routing adapter (routing 1, calculateRoute): the request URL, and the answer read
// into the route line (the points of every leg, the guidance instructions, the travel time).
#pragma once

#include "core/ulwMapUtil_globals.h"
#include "platform/lwExport.h"
#include "routing/ulwRoutePath.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Scheme and host of the service ("https://api.tomtom.com").
extern TLWGlobalString _TOMTOM_ROUTING_URL;

// "/routing/1/calculateRoute/lat%2Clng%3Alat%2Clng/json?computeBestOrder=...&routeRepresentation=
// polyline&computeTravelTimeFor=all&instructionsType=text&language=xx&travelMode=...
// [&routeType=...][&traffic=true][&Params]&key=key".
void TomTomRoutingUrl(TLWThreadDataRoute* sender);
// The first route: not valid when its travel time is missing or 0. The points of its legs in
// order (a point without latitude or longitude is left out); each guidance instruction whose
// "pointIndex" lies on the line gives that point its Maneuver (the instruction's text) and Text
// ("message"). Duration: the travel time.
void TomTomRoutingExecute(TLWThreadDataRoute* sender, bool& valid);

}  // namespace orvane
ORVANE_PUBLIC_END
