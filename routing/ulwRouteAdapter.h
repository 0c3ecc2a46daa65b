// What the routing engine adapters share: the way points of a request, the query text of the
// caller's parameters, and the frame of every answer reader.
//
// Way points come in two forms. With two or more AddressWayPoints, each address is geocoded by
// the request's geocoding front (OpenStreetMapSearch with the request's OnlyLocal) and the first
// result's position written with the front's DecimalPrecision; an address that finds nothing
// makes the request not valid (no way point is silently dropped), its Error "address not found:"
// and the address, or, when the front recorded why its service failed (LastServiceError of
// core/ulwMapUtil_internet.h), "the geocoding service failed for" the address and that reason.
// Otherwise LatLngWayPoints holds latitude and longitude texts alternately; each must read as a
// number (a text that is not one would be written into the URL as it stands), and at least two
// pairs are needed.
//
// The reader frame: Valid starts False; without a route line nothing more happens; an answer
// that does not read as one JSON object changes nothing. Otherwise the line's points change in
// a batch (BeginUpdate/EndUpdate) with its ready flag False, and the flag is True again when the
// reader ends, also when it stops early. Any exception while reading is caught: not valid.
//
// Threads. The URL builders (the engines' ...RoutingUrl, with the geocoding of address way
// points) run in the fetch stage of the shape manager's routing queue: on the request's worker
// thread for an asynchronous request, on the caller's thread for a synchronous one. The answer
// readers (the engines' ...RoutingExecute) run in the finish stage, on the main thread (the
// caller's thread for a synchronous request). One thread at a time has the request.
//
// Failures. A builder that cannot make a request marks it not valid with Error set; a reader of
// an answer that does not read leaves it not valid. Neither raises.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"
#include "routing/FlexiblePolyline.h"
#include "routing/ulwRouteAnswer.h"
#include "routing/ulwRoutePath.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

struct TRouteWayPoint {
  std::string Latitude;   // decimal text, "." as separator
  std::string Longitude;
};

// The way points of the request, start first. False when there are fewer than two, or an
// address found nothing, or a coordinate text is not a number: the request is then marked not
// valid and Error says why.
bool GetRouteWayPoints(TLWThreadDataRoute* sender, std::vector<TRouteWayPoint>& Points);

// "&" + the caller's parameters, each name and value percent-encoded where it holds a character
// that may not stand in a query as it is (blanks, quotes, "#", "<", ">", braces, non-ASCII, a
// "%" that starts no escape...); letters, digits, "-._~!$'()*+,;:@/?" and existing "%XX" escapes
// are kept, and so are "[" and "]" in names. "" for empty Params.
std::string RouteParamsQuery(const std::string& Params);

// The reader frame around Read (see above); Read answers whether the answer gave a route. Members
// named in Unread are members Read never reads: the answer keeps each whole, without nodes for
// its insides (TLWJsonTree::Parse).
void RunRouteReader(TLWThreadDataRoute* sender, bool& valid,
                    const std::function<bool(const TLWRouteAnswer& Answer, TLWShapeLine& Line)>& Read,
                    std::span<const std::string_view> Unread = {});

// Whether the answer's top-level "code" is "Ok" (OSRM and Mapbox answers); a missing code passes
// unless Required. Otherwise false, with "the service answered <code>: <message>" as Error.
bool RouteAnswerCodeOk(TLWThreadDataRoute* sender, const TLWRouteAnswer& Answer, bool Required);
// Replaces the line's points by Points (altitude -9999). Raises EArgumentException before
// changing anything when a point is not a valid position.
void ReplaceRoutePoints(TLWShapeLine& Line, const TAFlexiblePolylinePoint& Points);
// The same for an encoded polyline at Precision decimals (TPolylineReader; Escaped: as written
// inside a JSON string whose only escapes are "\\"): its points decoded straight into the line,
// with no list of them. Raises EFlexiblePolyline or EArgumentException before changing anything.
// Seen, when given, is shown the pairs as they go into the line, in order, a few at a time.
// OldTexts, when given, receives the texts of the line's old vertices (ReplacePairs).
void ReplaceRoutePolyline(TLWShapeLine& Line, std::string_view Encoded, int32_t Precision, bool Escaped,
                          const std::function<void(const double* Pairs, size_t N)>& Seen = {},
                          std::vector<std::string>* OldTexts = nullptr);
// Appends the points of one leg (section) to Route, all of them: where a leg starts at the
// point where the one before ends, that joint stands twice, once as the arrival of the first
// leg and once as the departure of the next, so that each keeps its own instruction. The index
// in Route of Points' first point.
size_t AppendRouteLeg(TAFlexiblePolylinePoint& Route, const TAFlexiblePolylinePoint& Points);

// An instruction of an answer and the vertex of the line it belongs to.
struct TRouteInstruction {
  size_t Index;           // vertex of the line as the reader made it
  std::string Text;       // what the user is shown
  std::string Maneuver;   // the answer's own text of the manoeuvre
};
// Gives each instruction its vertex: the text and manoeuvre of the vertex at its Index. The line
// keeps its points: where several instructions fall on one vertex (an arrival at a via point
// and the departure from it), they share it (AddRouteInstruction), in the order given, so none
// overwrites another and the route has no point the answer does not have. Instructions are
// taken in the order of their indexes (those of one vertex in the order given); an index beyond
// the line is left out.
void PlaceRouteInstructions(TLWShapeLine& Line, std::vector<TRouteInstruction> Instructions);
// Gives the vertex one more instruction. A vertex without one takes Text and Maneuver as they
// are; a vertex that has one keeps it and adds this one after it: the texts one a line (joined
// by CR LF), the manoeuvres as one JSON array of the manoeuvre objects ("[{...},{...}]"), or,
// where a manoeuvre is no JSON object (HERE's action names), one a line as the texts.
void AddRouteInstruction(TLWPointLine& Point, std::string Text, std::string Maneuver);
// The vertex of Line a manoeuvre at (Lat, Lng) belongs to, for the readers that place
// manoeuvres by position (OSRM, Mapbox): the first vertex at or after From that stands at its
// place (FindRouteVertex); else the nearest segment (IndexAndPositionOfNearestPointTo) and the
// position on it: a position within a metre of one of the segment's ends is that end; any other
// is, with Insert, a point of its own inserted there (on the line, which keeps its look and
// length), without Insert the segment's start. -1 when the line has no segment near.
int32_t RouteManeuverVertex(TLWShapeLine& Line, int32_t From, double Lat, double Lng, bool Insert);
// The first vertex of Line at or after From that stands at (Lat, Lng), within 1.5e-6 degrees
// (the services write both at 6 decimals); -1 when none does. Manoeuvres come in route order, so
// searching on from the previous one's vertex finds each in one pass, loops included.
int32_t FindRouteVertex(const TLWShapeLine& Line, int32_t From, double Lat, double Lng) noexcept;
// Whether a vertex at (VertexLat, VertexLng) stands at (Lat, Lng), as FindRouteVertex takes it.
bool AtRouteVertex(double VertexLat, double VertexLng, double Lat, double Lng) noexcept;
// The number rounded half to even into the Integer range (0 for a missing value).
int32_t RoundInteger(double Value) noexcept;

}  // namespace orvane
ORVANE_PUBLIC_END
