// The PTV routing adapter (routing v1): the request URL, and the answer read into the route
// line (the GeoJSON line of "polyline", manoeuvre events placed by their distance from the
// start, travel time and cost properties).
#pragma once

#include "core/ulwMapUtil_globals.h"
#include "platform/lwExport.h"
#include "routing/ulwRoutePath.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Scheme and host of the service ("https://api.myptv.com").
extern TLWGlobalString _PTV_ROUTING_URL;

// "/routing/v1/routes?waypoints=lat,lng;includeLastMeters&...[&options[language]=xx][&profile=...]
// [&results=...][&options[trafficMode]=AVERAGE][&Params]&apiKey=key".
void PTVRoutingUrl(TLWThreadDataRoute* sender);
// Not valid without a positive "travelTime" or without the coordinates of "polyline" (a GeoJSON
// line string, given as an object or as a string holding one). The properties "toll",
// "violated", "trafficDelay" and "monetaryCosts" get the raw texts of those members. Each event
// with a "maneuver" and a distance from the start of 0 or more marks the point of the line at
// that distance: Maneuver the manoeuvre's text, Text its "description".
void PTVRoutingExecute(TLWThreadDataRoute* sender, bool& valid);

}  // namespace orvane
ORVANE_PUBLIC_END
