// The OSRM protocol (v1) adapters: the OpenStreetMap routing servers (one server per profile
// folder) and the OSRM server, and the one answer reader of both.
#pragma once

#include "core/ulwMapUtil_globals.h"
#include "platform/lwExport.h"
#include "routing/ulwRoutePath.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Schemes and hosts: the OpenStreetMap routing servers ("https://routing.openstreetmap.de") and
// the OSRM server ("https://router.project-osrm.org").
extern TLWGlobalString _OPENSTREETMAP_ROUTING_URL;
extern TLWGlobalString _OSRM_ROUTING_URL;

// "/routed-car|routed-foot|routed-bike/route|trip/v1/driving/lng,lat;lng,lat
// ?steps=true&geometries=polyline6&overview=full[&roundtrip=false&source=first][&Params]".
void OpenStreetMapRoutingUrl(TLWThreadDataRoute* sender);
// The same without the profile folder, on the OSRM server.
void OSRMRoutingUrl(TLWThreadDataRoute* sender);
// Not valid unless "code" is "Ok" and the first route ("trips" when optimised, else "routes")
// has a geometry of its own. The line: that geometry (precision 6); each step's manoeuvre, placed
// at the nearest segment to its location, gives the segment's first point its Text (type,
// modifier, road name; the exit number after a roundabout's type) and Maneuver. Duration: the
// route's duration.
void OSRMRoutingExecute(TLWThreadDataRoute* sender, bool& valid);

}  // namespace orvane
ORVANE_PUBLIC_END
