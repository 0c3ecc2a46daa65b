// The itinerary of a route line and turn-by-turn guidance along it.
#include <algorithm>
#include <cmath>
#include <string>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geodesy.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwRouting.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"

namespace orvane {

namespace {
constexpr const char* kItineraryGroup = "TLWItinerary";
}  // namespace

// ---- Itinerary ------------------------------------------------------------------------------

TLWItinerary::TLWItinerary() : FObserver(std::make_unique<TOrvaneObserver>()) {
  // The handler captures this, so the observer has to be detached before the itinerary goes;
  // setMap(nullptr) in the destructor does that.
  FObserver->OnMapShapeClick = [this](TObject* Shape) { doShapeClick(Shape); };
}

TLWItinerary::~TLWItinerary() { setMap(nullptr); }

// Passing the current map again also tears everything down and rebuilds it. The route is released
// first, while FMap and FSelected_segment are still set, because releaseRoute uses both to hide
// the highlight and the hint.
void TLWItinerary::setMap(TOrvaneControl* Map) {
  if (FMap != nullptr) {
    releaseRoute();
    FMap->Detach(FObserver.get());
    if (FSelected_segment != nullptr) FMap->Remove(FSelected_segment);
    FSelected_segment = nullptr;
  }
  FMap = Map;
  // A map without a shapes group is treated as no map, after the old one has been let go.
  if (Map == nullptr || Map->ShapesGroup() == nullptr) {
    FMap = nullptr;
    return;
  }
  Map->Attach(FObserver.get());
  TLWShapes* group = Map->getShapesGroup(kItineraryGroup);
  // FSelected_segment is kept as a raw pointer to a line in this group, hence the protection
  // against clearing from outside.
  group->setProtectToExternClear(true);
  group->FSerialize = false;
  FSelected_segment = group->AddLine();
  FSelected_segment->setVisible(false);
}

// Gives the route back the destroy handler and simplification threshold that setRoute replaced,
// and hides the highlight and hint. With no route selected it only does the hiding.
void TLWItinerary::releaseRoute() {
  if (FSelected_route != nullptr) {
    FSelected_route->OnDestroy = FOldOnDestroy;
    FSelected_route->setMinPointForUseDouglasPeucker(FOldMinPointForUseDouglasPeucker);
    FOldOnDestroy = nullptr;
  }
  FSelected_route = nullptr;
  if (FSelected_segment != nullptr) FSelected_segment->setVisible(false);
  if (FMap != nullptr)
    if (TLWShapeInfoWindow* hint = FMap->getHintInfoWindow()) hint->setVisible(false);
}

void TLWItinerary::setRoute(TLWShapeLine* Line) {
  // Needed even when the same line is set again: otherwise the itinerary's own handler would be
  // saved as the old one, and would end up calling itself.
  releaseRoute();
  if (Line == nullptr) return;
  FSegments.clear();
  FSegmentIndex = -1;
  FSelected_route = Line;
  FOldMinPointForUseDouglasPeucker = Line->MinPointForUseDouglasPeucker();
  // Segments refer to points by index, so the threshold is put above the line's own count: 500
  // points give 510.
  Line->setMinPointForUseDouglasPeucker(Line->Count() + 10);
  FOldOnDestroy = Line->OnDestroy.function();
  // The route going away lets the itinerary go first, then runs its own handler.
  Line->OnDestroy = [this](TObject* Sender) {
    // Copied first, because setRoute(nullptr) goes through releaseRoute, which empties
    // FOldOnDestroy.
    TNotifyEvent old = FOldOnDestroy;
    setRoute(nullptr);
    if (old) old(Sender);
  };
  // Each point with text, except the last point of the line, opens a segment that runs to the next
  // instruction or, failing that, to the end. With ten points and text at 0 and 4, the segments
  // are 0 to 4 and 4 to 9, sharing point 4.
  const int32_t last = Line->Count() - 1;
  for (int32_t i = 0; i < last; ++i) {
    const TLWPointLine* p = Line->Path(i);
    if (p->FText.empty()) continue;
    const int32_t next = Line->NextIndexInstruction(i + 1);
    auto s = std::make_unique<TLWItinerarySegment>();
    s->a = i;
    s->b = next < 0 ? last : next;
    const TLWPointLine* q = Line->Path(s->b);
    s->FKm = Line->DistanceBetweenIndexPoint(s->a, s->b);
    s->FInstruction = p->FText;
    s->FManoeuver = p->FManeuver;
    // The braces take longitude first, unlike SetPosition and Add, which take latitude first.
    s->FPointA = TLatLng{p->FLng, p->FLat};
    s->FPointB = TLatLng{q->FLng, q->FLat};
    FSegments.push_back(std::move(s));
  }
  // If the pointer is already over the route, that segment is selected at once; otherwise nothing
  // is selected yet.
  const int32_t hovered = SegmentOfPoint(Line->HoverPoint());
  if (hovered >= 0) setSegmentIndex(hovered);
}

// Both ends are inclusive, so a shared point belongs to the earlier segment: with 0 to 4 and 4 to
// 9, index 4 gives segment 0. Returns -1 when no segment holds the index.
int32_t TLWItinerary::SegmentOfPoint(int32_t Index) const {
  for (size_t i = 0; i < FSegments.size(); ++i)
    if (FSegments[i]->a <= Index && Index <= FSegments[i]->b) return static_cast<int32_t>(i);
  return -1;
}

// The segment stays owned by FSegments, so the pointer is valid only until setRoute next fills the
// list. An index out of range gives null.
TLWItinerarySegment* TLWItinerary::getSegment(int32_t Index) const {
  return Index >= 0 && Index < getCount() ? FSegments[static_cast<size_t>(Index)].get() : nullptr;
}

std::string TLWItinerary::getStart() const { return FSegments.empty() ? "" : FSegments.front()->FInstruction; }
std::string TLWItinerary::getArrival() const { return FSegments.empty() ? "" : FSegments.back()->FInstruction; }

// Redraws the highlight line over the chosen segment. Choosing the current segment again does
// nothing and raises no event, and an invalid index, such as -1 from SegmentOfPoint, leaves the
// previous selection in place.
void TLWItinerary::setSegmentIndex(int32_t Index) {
  if (Index == FSegmentIndex || FSelected_route == nullptr || FSelected_segment == nullptr) return;
  const TLWItinerarySegment* s = getSegment(Index);
  if (s == nullptr) return;
  FSegmentIndex = Index;
  TLWShapeLine& seg = *FSelected_segment;
  TLWShapeLine& route = *FSelected_route;
  {
    // The inner block ends the update as soon as the points are in, before the styling starts.
    const auto updating = UpdateScope(seg);
    seg.Clear();
    for (int32_t i = s->a; i <= s->b; ++i) {
      const TLWPointLine* p = route.Path(i);
      seg.Add(p->FLat, p->FLng);
    }
  }
  // The highlight has to lie above the route both within a group and between groups, so both
  // z-indexes are raised by one.
  seg.setZIndex(route.ZIndex() + 1);
  if (TLWShapes* group = seg.getGroup(); group != nullptr && route.getGroup() != nullptr)
    group->setZIndex(route.getGroup()->ZIndex() + 1);
  // The look is derived from the route at the moment of selection: a route of weight 5 gets a
  // highlight of weight 7. Later changes to the route's style show at the next selection.
  const TAlphaColor c = GetHighlightColorBy(route.Color(), 96);
  seg.setColor(c);
  seg.setBorderColor(GetShadowColorBy(c, 32));
  seg.setHoverColor(GetShadowColorBy(c, 64));
  seg.setWeight(route.Weight() + 2);
  seg.setBorderSize(route.BorderSize() + 2);
  seg.setVisible(true);
  // Raised last, so the handler already sees the new index and the finished highlight.
  if (OnSelectedItinerarySegment) OnSelectedItinerarySegment(this);
}

void TLWItinerary::ShowSegment(int32_t Index) {
  const TLWItinerarySegment* s = getSegment(Index);
  if (FSelected_route == nullptr || s == nullptr || FMap == nullptr) return;
  // The box spans only the segment's two end points, largest latitude and longitude first, so a
  // bend between them may reach outside it. The selection does not change.
  FMap->fitBounds(std::max(s->FPointA.Lat, s->FPointB.Lat), std::max(s->FPointA.Lng, s->FPointB.Lng),
                  std::min(s->FPointA.Lat, s->FPointB.Lat), std::min(s->FPointA.Lng, s->FPointB.Lng));
}

void TLWItinerary::ShowInstruction(int32_t Index) {
  const TLWItinerarySegment* s = getSegment(Index);
  if (FSelected_route == nullptr || s == nullptr || FMap == nullptr) return;
  TLWShapeInfoWindow* hint = FMap->getHintInfoWindow();
  if (hint == nullptr) return;
  hint->setContent(s->FInstruction);
  hint->SetPosition(s->FPointA.Lat, s->FPointA.Lng);
  hint->setVisible(true);
}

// A click on the route picks the segment under the pointer, a click on a shape of the route's own
// group picks one by its tag, and a click on another line is offered through OnChangeRoute.
void TLWItinerary::doShapeClick(TObject* Object) {
  auto* shape = dynamic_cast<TLWShape*>(Object);
  if (shape == nullptr || FSelected_route == nullptr) return;
  if (shape == FSelected_route) {
    setSegmentIndex(SegmentOfPoint(FSelected_route->HoverPoint()));
    return;
  }
  // The null test keeps a shape without a group from matching a route without one. Tag is read as
  // a point index on the route.
  if (shape->getGroup() != nullptr && shape->getGroup() == FSelected_route->getShapes()) {
    setSegmentIndex(SegmentOfPoint(shape->Tag()));
    return;
  }
  if (shape != FSelected_segment && dynamic_cast<TLWShapeLine*>(shape) != nullptr && OnChangeRoute)
    OnChangeRoute(shape);
}

// ---- Turn by turn ---------------------------------------------------------------------------

TLWTurnByTurn::~TLWTurnByTurn() { releaseLine(); }

void TLWTurnByTurn::releaseLine() {
  if (FLine != nullptr) FLine->OnDestroy = FOldOnDestroy;
  FOldOnDestroy = nullptr;
  FLine = nullptr;
}

// Setting the line already followed changes nothing, and null only disconnects. The old line gets
// its own destroy handler back before OnDeconnectRoute runs.
void TLWTurnByTurn::setLine(TLWShapeLine* Line) {
  if (FLine != nullptr && FLine != Line) {
    TLWShapeLine* old = FLine;
    releaseLine();
    if (OnDeconnectRoute) OnDeconnectRoute(old);
  }
  if (Line == nullptr || Line == FLine) return;
  FLine = Line;
  FOldOnDestroy = Line->OnDestroy.function();
  // The line going away is let go before anything else runs.
  Line->OnDestroy = [this](TObject* Sender) {
    // Copied first, because releaseLine empties FOldOnDestroy. OnDeconnectRoute is not raised on
    // this path.
    TNotifyEvent old = FOldOnDestroy;
    releaseLine();
    if (old) old(Sender);
  };
  FFlagError = 0;
  // With -1, nearbySegment declines and the first position is looked up on the whole line.
  FLastSegment = -1;
  FFlagInstruction = false;
  FLastFlagInstruction.clear();
  if (Line->Count() > 0) {
    FNextInstruction.clear();
    FNextManeuver.clear();
    FNextInstructionInKm = 0;
    const TLWPointLine* first = Line->Path(0);
    FNextInstructionPosition = TLatLng{first->FLng, first->FLat};
    if (OnConnectRoute) OnConnectRoute(Line);
  }
}

namespace {
// Segments searched behind and ahead of the last one found before the whole line is.
constexpr int32_t kSegmentsBehind = 20;
constexpr int32_t kSegmentsAhead = 200;
// Metres per degree of latitude on the sphere of DistanceFrom.
constexpr double kMetresPerDegree = 6378137.0 * 3.14159265358979323846 / 180;
}  // namespace

// Finds the closest segment around the last one found. It returns -1 without touching nrLat and
// nrLng when there is no usable last segment or none within ErrorDistance, and position then
// searches the whole line.
int32_t TLWTurnByTurn::nearbySegment(double Lat, double Lng, double& nrLat, double& nrLng) const {
  const int32_t last = FLine->Count() - 2;
  if (FLastSegment < 0 || FLastSegment > last) return -1;
  // A plane around the position (metres east and north), exact enough over a few kilometres.
  const double kx = kMetresPerDegree * std::cos(Lat * 3.14159265358979323846 / 180), ky = kMetresPerDegree;
  // With 50 as the last segment, 30 to 250 are searched, cut to the ends of the line.
  const int32_t from = std::max(0, FLastSegment - kSegmentsBehind);
  const int32_t to = std::min(last, FLastSegment + kSegmentsAhead);
  // Distances are compared squared, which avoids square roots. Starting at the tolerance rejects
  // anything farther off.
  double best = static_cast<double>(ErrorDistance) * ErrorDistance;
  int32_t found = -1;
  const TLWPointLine* a = FLine->Path(from);
  for (int32_t i = from; i <= to; ++i) {
    const TLWPointLine* b = FLine->Path(i + 1);
    const double ax = (a->FLng - Lng) * kx, ay = (a->FLat - Lat) * ky;
    const double dx = (b->FLng - a->FLng) * kx, dy = (b->FLat - a->FLat) * ky;
    const double len = dx * dx + dy * dy;
    // Projects the position, which is the origin of the plane, onto the segment. From (-10,5) to
    // (30,5), t is 400/1600 = 0.25 and the foot is (0,5). Clamping keeps the foot between the
    // ends, and a zero-length segment uses its start instead of dividing by zero.
    double t = len > 0 ? -(ax * dx + ay * dy) / len : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = ax + t * dx, ey = ay + t * dy;
    const double d = ex * ex + ey * ey;
    // On a tie the later segment wins, so at a shared point guidance moves on to the segment
    // ahead.
    if (d <= best) {
      best = d;
      found = i;
      nrLat = a->FLat + t * (b->FLat - a->FLat);
      nrLng = a->FLng + t * (b->FLng - a->FLng);
    }
    a = b;
  }
  return found;
}

// Call this for each new position. False means no usable line or no segment found; being off the
// route still returns true and is reported through OnError.
bool TLWTurnByTurn::position(double Lat, double Lng) {
  if (FLine == nullptr || FLine->Count() < 2) return false;
  double nLat = Lat, nLng = Lng;
  int32_t segment = nearbySegment(Lat, Lng, nLat, nLng);
  if (segment < 0) segment = FLine->IndexAndPositionOfNearestPointTo(Lat, Lng, nLat, nLng);
  FLastSegment = segment;
  if (segment < 0) {
    if (OnError) OnError(this, Lat, Lng, FFlagError);
    return false;
  }
  // DistanceFrom gives kilometres, the limits are metres. FFlagError counts misses in a row and
  // returns to zero at the next position on the route; the next instruction stays as it was
  // meanwhile.
  if (DistanceFrom(Lat, Lng, nLat, nLng) * 1000 > ErrorDistance) {
    ++FFlagError;
    if (OnError) OnError(this, Lat, Lng, FFlagError);
    return true;
  }
  FFlagError = 0;
  // The search starts at the end point of the current segment, so on segment 3 it begins with
  // point 4.
  const int32_t next = FLine->NextIndexInstruction(segment + 1);
  if (next < 0) return true;
  const TLWPointLine* p = FLine->Path(next);
  FNextInstruction = p->FText;
  FNextManeuver = p->FManeuver;
  FNextInstructionPosition = TLatLng{p->FLng, p->FLat};
  // A straight-line distance, not the length along the route.
  FNextInstructionInKm = DistanceFrom(Lat, Lng, p->FLat, p->FLng);
  const TLWPointLine* last = FLine->Path(FLine->Count() - 1);
  // Arrival comes before alerts and instructions and suppresses them. It is raised again for each
  // position within range.
  if (DistanceFrom(Lat, Lng, last->FLat, last->FLng) * 1000 <= ArrivalDistance) {
    if (OnArrival) OnArrival(this);
    return true;
  }
  const double d = FNextInstructionInKm * 1000;
  if (d <= ExecutionDistance) {
    // The place is stored only on entering the range, while OnInstruction below is raised for each
    // position inside it.
    if (!FFlagInstruction) {
      FLastInstructionPos = FNextInstructionPosition;
      FFlagInstruction = true;
    }
    FLastFlagInstruction = FNextInstruction;
    if (OnInstruction) OnInstruction(this, FNextInstruction, FNextInstructionInKm);
  } else if (d <= AlertDistance && FNextInstruction != FLastFlagInstruction) {
    if (OnAlert) OnAlert(this, FNextInstruction, FNextInstructionInKm);
  } else if (FFlagInstruction &&
             DistanceFrom(Lat, Lng, FLastInstructionPos.Lat, FLastInstructionPos.Lng) * 1000 >
                 ExecutionDistance / 2) {
    // Clearing the flag makes this event fire once per instruction, after moving away by more than
    // half of ExecutionDistance: over 15 m if that is 30.
    FFlagInstruction = false;
    if (OnAfterInstruction) OnAfterInstruction(this, "", 0);
  }
  return true;
}

}  // namespace orvane
