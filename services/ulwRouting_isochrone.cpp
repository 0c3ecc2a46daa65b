// Isochrone and isodistance areas from the Mapbox or Valhalla services, and map matching
// against an OSRM server.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwGeoJSONGeometryParser.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwStreams.h"
#include "routing/ulwRouteAnswer.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwRouting.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

// This host is read once, when a TLWIsoChrone is constructed, and then lives on in FServerUrl. The
// Mapbox host below is read again each time a URL is built.
constinit TLWGlobalString _VALHALLA_ISOCHRONE_URL{"https://valhalla1.openstreetmap.de/isochrone"};
constinit TLWGlobalString _MAPBOX_ISOCHRONE_URL{"https://api.mapbox.com"};

namespace {

// Caps the shapes, not the values. Six shapes with four values pass, and the last two shapes are
// ignored; six shapes with six values are refused, because the capped count of 4 differs from 6.
constexpr size_t kMaxContours = 4;
constexpr const char* kIsoChroneGroup = "ISOCHRONES";

// GETs Url with the limits of a route request: the body of a 2xx answer, else false with the
// reason.
bool fetch(TulwHttp& Http, std::string_view Service, const std::string& Url, std::string& Body, std::string& Reason) {
  // Body and Reason are both overwritten whatever the outcome, and success is judged solely by an
  // empty error text. A caller can therefore pass its own error field as Reason and find it empty
  // after a good request.
  TServiceAnswer got = ServiceRequest(Http, Service, Url);
  Body = std::move(got.Body);
  Reason = std::move(got.Error);
  return Reason.empty();
}

// A null shape is neither polygon nor line, since dynamic_cast of null gives null. isLine rules
// out polygons first, so a class that is both counts as a polygon.
bool isPolygon(const TLWShape* Shape) { return dynamic_cast<const TLWShapePolygone*>(Shape) != nullptr; }
bool isLine(const TLWShape* Shape) { return !isPolygon(Shape) && dynamic_cast<const TLWShapeLine*>(Shape) != nullptr; }

}  // namespace

// Returns true when the answer is a failure. Reason may be null, and it is left untouched when the
// answer is usable.
bool IsoChroneAnswerFailed(std::string_view Answer, std::string* Reason) {
  TLWRouteAnswer a;
  if (!a.Parse(Answer) || a.Root() == nullptr || a.Root()->Kind != TLWRouteAnswer::jkObject) {
    if (Reason != nullptr) *Reason = "the answer is not a JSON object";
    return true;
  }
  const auto* error = a.Member(a.Root(), "error");
  // Mapbox reports errors with a message and no features.
  const auto* message = a.Member(a.Root(), "message");
  // A message alone means failure, but a message beside features does not: {"message":"x"} fails,
  // while {"message":"x","features":[]} goes on to be read. An error member fails in either case.
  if (error == nullptr && (message == nullptr || a.Member(a.Root(), "features") != nullptr)) return false;
  if (Reason != nullptr) *Reason = TLWRouteAnswer::String(error != nullptr ? error : message);
  return true;
}

// ---- Isochrones -----------------------------------------------------------------------------

TLWIsoChrone::TLWIsoChrone(TOrvaneControl* Map)
    : FMap(Map),
      FServerUrl(_VALHALLA_ISOCHRONE_URL.get()),
      FHttp(std::make_unique<TulwHttp>()),
      FRoutingEngine(reValhalla) {
  ApplyServiceLimits(FHttp->Client(), skRoute);
}

TLWIsoChrone::~TLWIsoChrone() = default;

// Builds the request for the current engine without sending it. An empty string means the
// arguments were refused, which run turns into an error text. Only the first shape decides between
// polygons and lines here; ReadAnswer checks that the others are of the same kind.
std::string TLWIsoChrone::IsoChroneUrl(double Lat, double Lng, const std::vector<TLWShape*>& Shapes,
                                       const std::vector<double>& Values, bool IsTime,
                                       TMQRouteType routeType) const {
  const size_t counted = std::min(Shapes.size(), kMaxContours);
  if (counted == 0 || counted != Values.size() || Shapes[0] == nullptr) return {};
  std::string polygons;
  if (isPolygon(Shapes[0]))
    polygons = "true";
  else if (isLine(Shapes[0]))
    polygons = "false";
  else
    return {};
  if (FRoutingEngine == reMapBox) {
    // Any type other than pedestrian or bicycle becomes driving here, whereas the Valhalla branch
    // keeps car apart and sends the rest as multimodal.
    const char* profile = routeType == rtPedestrian ? "walking" : routeType == rtBicycle ? "cycling" : "driving";
    // Mapbox takes longitude before latitude in the path, the reverse of this method's parameters.
    std::string url = _MAPBOX_ISOCHRONE_URL.get() + "/isochrone/v1/mapbox/" + profile + "/" + DoubleToStr(Lng) + "," +
                      DoubleToStr(Lat) + "?" + (IsTime ? "contours_minutes=" : "contours_meters=");
    // Distances arrive in kilometres and Mapbox wants metres, so 2.5 goes out as 2500. Minutes
    // pass unchanged. ReadAnswer divides by the same 1000, so the two factors must change
    // together.
    for (size_t i = 0; i < Values.size(); ++i)
      url += (i ? "," : "") + DoubleToStr(IsTime ? Values[i] : Values[i] * 1000);
    return url + "&polygons=" + polygons + "&denoise=0.5&access_token=" + FKey;
  }
  const char* costing = routeType == rtPedestrian ? "pedestrian"
                        : routeType == rtBicycle  ? "bicycle"
                        : routeType == rtCar      ? "auto"
                                                  : "multimodal";
  // Valhalla reads its request as JSON in the json parameter, where %7B stands for an opening
  // brace and %22 for a quote.
  std::string url = FServerUrl + "?denoise=0.5&json=%7B%22locations%22:[%7B%22lat%22:" + DoubleToStr(Lat) +
                    ",%22lon%22:" + DoubleToStr(Lng) + "}],%22costing%22:%22" + costing +
                    "%22,%22polygons%22:" + polygons + ",%22contours%22:[";
  // One object per value, with a comma before all but the first: times 5 and 10 give
  // {"time":5},{"time":10}. Distances stay in kilometres for this engine.
  for (size_t i = 0; i < Values.size(); ++i)
    url += std::string(i ? "," : "") + "{\"" + (IsTime ? "time" : "distance") + "\":" + DoubleToStr(Values[i]) + "}";
  return url + "]}";
}

// Shared by the Time and Distance overloads. The arguments are checked and the URL built before
// anything is sent, so a refused call costs no request. In each failing case the reason is left in
// FLastError.
bool TLWIsoChrone::run(double Lat, double Lng, const std::vector<TLWShape*>& Shapes,
                       const std::vector<double>& Values, bool IsTime, TMQRouteType routeType) {
  FLastError.clear();
  const size_t counted = std::min(Shapes.size(), kMaxContours);
  // Only the shapes that will be filled are checked, so a null in fifth place goes unnoticed.
  for (size_t i = 0; i < counted; ++i)
    if (Shapes[i] == nullptr) {
      FLastError = "a shape is missing";
      return false;
    }
  const std::string url = IsoChroneUrl(Lat, Lng, Shapes, Values, IsTime, routeType);
  if (url.empty()) {
    FLastError = "one polygon or line is needed per value (at most four)";
    return false;
  }
  std::string answer;
  if (!fetch(*FHttp, FRoutingEngine == reMapBox ? "isochrone service Mapbox" : "isochrone service Valhalla", url,
             answer, FLastError))
    return false;
  // The list is cut to the counted shapes because ReadAnswer refuses more than four and expects
  // exactly one contour per shape.
  return ReadAnswer(answer, std::vector<TLWShape*>(Shapes.begin(), Shapes.begin() + static_cast<ptrdiff_t>(counted)),
                    IsTime);
}

// Parses the answer into a working group on the map, then copies each contour into the caller's
// shape. It makes no request itself, but the engine must still be the one that produced the
// answer, since it decides the unit of distance contours.
bool TLWIsoChrone::ReadAnswer(std::string_view Answer, const std::vector<TLWShape*>& Shapes, bool IsTime) {
  FLastError.clear();
  if (Shapes.empty() || Shapes.size() > kMaxContours || Shapes[0] == nullptr) {
    FLastError = "one to four shapes are needed";
    return false;
  }
  if (IsoChroneAnswerFailed(Answer, &FLastError)) return false;
  const size_t counted = Shapes.size();
  // The group is found by a fixed name, so calls on the same map share it. It is cleared before
  // parsing, so that leftovers do not upset the count, and again once the contours are copied.
  TLWShapes* group = FMap->getShapesGroup(kIsoChroneGroup);
  group->Clear();
  TGeoJSONGeometryParser* reader = group->GeoJSONParser();
  // The mode is chosen by a plain text search of the answer and set before the JSON is handed
  // over.
  reader->setChunckBlock(Answer.find("\"features\"") == std::string_view::npos);
  reader->setJSON(Answer);
  const bool polygons = isPolygon(Shapes[0]);
  TLWShapeList* made = polygons ? static_cast<TLWShapeList*>(group->Polygones()) : group->Lines();
  // All checks come before the first copy, so a wrong number of contours or a mix of lines and
  // polygons leaves the caller's shapes unchanged.
  bool ok = made->Count() == static_cast<int32_t>(counted);
  for (size_t i = 0; ok && i < counted; ++i) ok = Shapes[i] != nullptr && isPolygon(Shapes[i]) == polygons;
  if (ok) {
    // Mapbox gives its distance contours in metres.
    const double scale = !IsTime && FRoutingEngine == reMapBox ? 1000 : 1;
    // Contours are paired with shapes by position. The label comes from the contour property in
    // the answer, not from the value that was requested.
    for (size_t i = 0; i < counted; ++i) {
      TLWShape* source = made->getShape(static_cast<int32_t>(i));
      const std::string contour = source->getProperty("contour");
      Shapes[i]->setTotxt(source->getToTxt());
      Shapes[i]->setProperties("");
      double value = 0;
      // IsNumeric fills value before the division uses it: a Mapbox distance of 2500 becomes 2.5.
      // Text that is not a number, and contours that need no scaling, are kept as received.
      const std::string text = scale != 1 && IsNumeric(contour, value) ? DoubleToStr(value / scale) : contour;
      Shapes[i]->setProperty(IsTime ? "isotime" : "isodistance", text);
    }
  } else {
    FLastError = "the answer holds " + std::to_string(made->Count()) + " contours for " + std::to_string(counted);
  }
  group->Clear();
  return ok;
}

// Adds one new line or polygon per value, up to four, and passes them to run. Five values make
// four shapes, which the count check then refuses. A null list fails both casts and ends in the
// error below.
bool TLWIsoChrone::runList(double Lat, double Lng, TLWShapeList* Shapes, const std::vector<double>& Values,
                           bool IsTime, TMQRouteType routeType) {
  std::vector<TLWShape*> shapes;
  const size_t n = std::min(Values.size(), kMaxContours);
  if (auto* lines = dynamic_cast<TLWShapeLineList*>(Shapes)) {
    for (size_t i = 0; i < n; ++i) shapes.push_back(lines->AddLine());
  } else if (auto* polys = dynamic_cast<TLWShapePolygoneList*>(Shapes)) {
    for (size_t i = 0; i < n; ++i) shapes.push_back(polys->AddPoly());
  } else {
    FLastError = "isochrones are made in a line or polygon list";
    return false;
  }
  return run(Lat, Lng, shapes, Values, IsTime, routeType);
}

bool TLWIsoChrone::Time(double Lat, double Lng, const std::vector<TLWShape*>& Shapes,
                        const std::vector<double>& mnTime, TMQRouteType routeType) {
  return run(Lat, Lng, Shapes, mnTime, true, routeType);
}
// Values are kilometres for both engines, just as the Time overloads take minutes.
bool TLWIsoChrone::Distance(double Lat, double Lng, const std::vector<TLWShape*>& Shapes,
                            const std::vector<double>& kmDistance, TMQRouteType routeType) {
  return run(Lat, Lng, Shapes, kmDistance, false, routeType);
}
bool TLWIsoChrone::Time(double Lat, double Lng, TLWShapeList* Shapes, const std::vector<double>& mnTime,
                        TMQRouteType routeType) {
  return runList(Lat, Lng, Shapes, mnTime, true, routeType);
}
bool TLWIsoChrone::Distance(double Lat, double Lng, TLWShapeList* Shapes, const std::vector<double>& kmDistance,
                            TMQRouteType routeType) {
  return runList(Lat, Lng, Shapes, kmDistance, false, routeType);
}

// ---- Map matching ---------------------------------------------------------------------------

bool TLWRouting::Match(const std::vector<double>& dLatLngs, TLWShapeLine* Line) {
  if (Line == nullptr) return false;
  // Clearing comes before any step that can fail, so the previous points are gone even when the
  // result is false.
  Line->Clear();
  const int32_t digits = FMap != nullptr && FMap->GeoLocalise() != nullptr ? FMap->GeoLocalise()->DecimalPrecision() : 5;
  std::string points;
  // The input is a flat list of latitude, longitude pairs, while OSRM expects longitude first,
  // with semicolons between points. A trailing odd number is dropped: five numbers give two
  // points.
  for (size_t i = 0; i + 1 < dLatLngs.size(); i += 2) {
    if (i) points += ';';
    points += DoubleToStrDigit(dLatLngs[i + 1], digits);
    points += ',';
    points += DoubleToStrDigit(dLatLngs[i], digits);
  }
  // The geometry is asked for in the precision the line decodes (OSRM knows 5 and 6).
  if (Line->EncodePrecision() != 6) Line->setEncodePrecision(5);
  // The format in the query must match the precision the line decodes with; polyline6 read with
  // five digits would give coordinates ten times too large.
  const std::string url =
      FOSMR_MATCH_URL + points + (Line->EncodePrecision() == 6 ? "?geometries=polyline6" : "?geometries=polyline");
  std::string answer, reason;
  if (!fetch(*FHttp, "map-matching service OSRM", url, answer, reason)) return false;
  TLWRouteAnswer a;
  if (!a.Parse(answer)) return false;
  // Only the first matching is used, even if OSRM splits the trace into several.
  const std::string geometry =
      TLWRouteAnswer::String(a.Member(a.Item(a.Member(a.Root(), "matchings"), 0), "geometry"));
  if (geometry.empty()) return false;
  // A geometry that cannot be decoded is reported as false, like a failed request, so that
  // exception does not reach the caller.
  try {
    Line->DecodeGeometry(geometry);
  } catch (const std::exception&) {
    return false;
  }
  return Line->Count() > 0;
}

}  // namespace orvane
