// The path drawing tool: activation, points, routed segments, undo, the path handed over and the
// centre cursor.
#include "tools/ulwDrawPath.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_messages.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwGraphics.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwRouting.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane {

namespace {

// A target in a box of 10000 x 10000 units centred on (5000, 5000): a ring (two circles, the
// inner one its hole under the even-odd rule), a dot in it, and four bars above, below, left and
// right of the ring. Six closed sub-paths.
const char kTarget[] =
    "M 8000 5000 A 3000 3000 0 1 1 2000 5000 A 3000 3000 0 1 1 8000 5000 Z "
    "M 7300 5000 A 2300 2300 0 1 1 2700 5000 A 2300 2300 0 1 1 7300 5000 Z "
    "M 5700 5000 A 700 700 0 1 1 4300 5000 A 700 700 0 1 1 5700 5000 Z "
    "M 4650 200 L 5350 200 L 5350 1800 L 4650 1800 Z "
    "M 4650 8200 L 5350 8200 L 5350 9800 L 4650 9800 Z "
    "M 200 4650 L 1800 4650 L 1800 5350 L 200 5350 Z "
    "M 8200 4650 L 9800 4650 L 9800 5350 L 8200 5350 Z";

// Straight paths have no route type of their own and would fall into the pedestrian default, so
// both callers test for dptStraight before asking.
TMQRouteType routeTypeOf(TLWDrawPathType Type) {
  switch (Type) {
    case dptBicycle: return rtBicycle;
    case dptCar: return rtCar;
    default: return rtPedestrian;
  }
}

}  // namespace

// The routing settings activation changes, given back at deactivation. The routes are heard
// through the map's messages, as every tool hears them: the host's route events stay its own.
struct TLWDrawPath::TRoutingSaved {
  TRoutingEngine Engine = reOpenStreetMap;
  std::string EngineKey;
  TMQRouteType RouteType = rtCar;
  // Set when activation has stored the three values above and dropped once they are given back, so
  // that a second restore cannot overwrite routing settings the host has changed since.
  bool Taken = false;
};

// One string built at the first call and shared by reference for the rest of the program. It is
// the cursor of a new tool and what setCursorData falls back to for an empty value.
const std::string& TLWDrawPath::DefaultCursorData() {
  static const std::string data = kTarget;
  return data;
}

// Hooks up only the two observer events that must work even while the tool is inactive: the map
// going away and a shape being freed. The drawing events are added by wireObserver at activation.
TLWDrawPath::TLWDrawPath(TOrvaneControl* Map)
    : FMap(Map), FObserver(std::make_unique<TOrvaneObserver>()), FSaved(std::make_unique<TRoutingSaved>()),
      FCursorData(DefaultCursorData()) {
  if (TLWShapes* group = Group()) {
    group->FClickable = false;
    group->FSerialize = false;
  }
  if (FMap != nullptr) {
    if (TLWCartoStyles* styles = FMap->getCartoStyles()) {
      // This rule picks out the work line, whose "dash" property is set to "true" at activation.
      // Routed segments and the straight path lack the property and take only the plain line rule
      // below.
      styles->addRule("#" + FGroupName + ".line.dash:true {bsize:1;bcolor:white;opacity:90;penStyle:dash;}");
      styles->addRule("#" + FGroupName + ".line {color:rgb(98,188,255);bcolor:white}");
    }
  }
  // The map goes: the tool lets it go while its shapes still exist (the routing has gone).
  FObserver->OnMapFree = [this](TObject*) {
    stopTimer();
    wireObserver(false);
    if (FActivate && FMap != nullptr) {
      restoreRouting();
      if (TLWShapes* group = Group()) group->Clear();
    }
    FActivate = false;
    FWorkLine = FDirectPath = FPending = nullptr;
    // Detaching needs the map, so it comes before the pointer is cleared. With FMap null the
    // destructor later stops right after cancelling its token, and the other methods return early
    // or do without the map.
    if (FMap != nullptr) FMap->Detach(FObserver.get());
    FMap = nullptr;
  };
  // A line of the group freed from outside is forgotten.
  FObserver->OnMapShapeFree = [this](TObject* Shape) {
    if (Shape == nullptr) return;
    if (Shape == FWorkLine) FWorkLine = nullptr;
    if (Shape == FDirectPath) FDirectPath = nullptr;
    // No answer can be matched to a segment that is gone. Without becoming ready here the tool
    // would stay blocked, since adding points, undo, GetPath and deactivation are all refused
    // while FisReady is false.
    if (Shape == FPending) {
      FPending = nullptr;
      stopTimer();
      ready(true);
    }
  };
  if (FMap != nullptr) FMap->Attach(FObserver.get());
  setPathType(dptPedestrian);
  FisReady = true;
  FisUndo = false;
}

TLWDrawPath::~TLWDrawPath() {
  // The timeout timer captures this object and is registered under FToken. Cancelling comes first,
  // ahead of the early return, so it also happens when the map has already gone.
  Dispatcher().cancel(FToken);
  if (FMap == nullptr) return;
  // Detached before the group is emptied, so that freeing the lines does not come back through the
  // shape-free handler and raise OnReady from a tool being destroyed.
  FMap->Detach(FObserver.get());
  // Whatever is pending, the routing gets its own handlers back and the group is emptied (a
  // segment's line freed there ends its request in the queue).
  if (FActivate) deactivate();
}

// Looks the group up by name at each call instead of keeping a pointer. The result is null without
// a map or without the map's shapes group, so callers have to test it.
TLWShapes* TLWDrawPath::Group() const {
  return FMap != nullptr && FMap->ShapesGroup() != nullptr ? FMap->getShapesGroup(FGroupName) : nullptr;
}

void TLWDrawPath::repaint() const {
  if (FMap != nullptr) FMap->doRepaint(1);
}

void TLWDrawPath::stopTimer() {
  if (FTimer != 0) Dispatcher().removeTimer(FTimer);
  FTimer = 0;
}

// Stores the state before telling the host, so a handler that calls back into the tool, for
// instance to add the next point, already sees the new value. Callers therefore call it once their
// own state is settled.
void TLWDrawPath::ready(bool Value) {
  FisReady = Value;
  if (OnReady) OnReady(this, Value);
}

// ---- Settings -----------------------------------------------------------------------------------

void TLWDrawPath::setCursorData(const std::string& Value) {
  FCursorData = Value.empty() ? DefaultCursorData() : Value;
  repaint();
}

void TLWDrawPath::setOnPaintCursor(TLWDrawPathPaintCursor Value) {
  FOnPaintCursor = std::move(Value);
  repaint();
}

// Only a straight path has a line of its own, FDirectPath, which collects all its points. Routed
// types use one line per segment, so the pointer is dropped first and made anew only for
// dptStraight, where the next point starts a new path.
void TLWDrawPath::setPathType(TLWDrawPathType Value) {
  FDirectPath = nullptr;
  if (Value == dptStraight) {
    if (TLWShapes* group = Group()) FDirectPath = group->AddLine();
    FEditStartLine = true;
  } else if (FActivate && FMap != nullptr && FMap->Routing() != nullptr) {
    // The map's routing takes the tool's route type only while the tool draws (activation gives
    // it, deactivation takes it back).
    FMap->Routing()->routeType = routeTypeOf(Value);
  }
  FPathType = Value;
}

// The cross cursor is shown only while the tool is active. Activation calls this again with the
// stored value, so a setting made beforehand takes effect then.
void TLWDrawPath::setAddPointOnClick(bool Value) {
  FAddPointOnClick = Value;
  if (FMap == nullptr) return;
  if (Value) {
    if (FActivate) FMap->Cursor = ui::crCross;
  } else {
    FMap->Cursor = ui::crDefault;
  }
}

// While inactive this only records the choice, and wireObserver reads it at the next activation.
// While active the paint handler is swapped at once.
void TLWDrawPath::setShowCursor(bool Value) {
  FShowCursor = Value;
  if (FActivate) FObserver->OnShapesPaint = Value ? TNotifyEvent([this](TObject* Canvas) {
    if (auto* canvas = dynamic_cast<TLWCanvas*>(Canvas)) doDrawCross(*canvas);
  })
                                                  : TNotifyEvent();
}

// Connects or disconnects the events needed while drawing. OnMapFree and OnMapShapeFree are left
// alone in both directions, because the pointers to the map and its lines need guarding at all
// times.
void TLWDrawPath::wireObserver(bool On) {
  if (!On) {
    FObserver->OnShapesPaint = nullptr;
    FObserver->OnMapBounds = nullptr;
    FObserver->OnMapMouseClick = nullptr;
    FObserver->OnMapMouseMove = nullptr;
    FObserver->OnMapChangeRoute = nullptr;
    FObserver->OnMapErrorRoute = nullptr;
    return;
  }
  if (FShowCursor)
    FObserver->OnShapesPaint = [this](TObject* Canvas) {
      if (auto* canvas = dynamic_cast<TLWCanvas*>(Canvas)) doDrawCross(*canvas);
    };
  FObserver->OnMapBounds = [this](TObject*) { doChangeMapBounds(); };
  FObserver->OnMapMouseClick = [this](TObject*) { doMapClick(); };
  FObserver->OnMapMouseMove = [this](TObject*) { doMouseMove(); };
  FObserver->OnMapChangeRoute = [this](TObject* Data) {
    if (auto* r = dynamic_cast<TLWThreadDataRoute*>(Data)) doOnChangeRoute(r->Line());
  };
  FObserver->OnMapErrorRoute = [this](TObject* Data) { doOnErrorRoute(Data); };
}

// ---- Activation ---------------------------------------------------------------------------------

void TLWDrawPath::setActivate(bool Value) {
  if (Value == FActivate || FMap == nullptr) return;
  if (!Value) {
    // Not while a segment's route is pending.
    if (!FisReady) return;
    deactivate();
  } else {
    TLWRouting* routing = FMap->Routing();
    // The host's engine, key and route type have to be read before the tool sets its own below,
    // otherwise deactivation would give back the tool's values.
    if (routing != nullptr) {
      FSaved->Engine = routing->RoutingEngine();
      FSaved->EngineKey = routing->EngineKey();
      FSaved->RouteType = routing->routeType;
      FSaved->Taken = true;
    }
    wireObserver(true);
    // Saved before setAddPointOnClick runs at the end of this branch, since that call changes the
    // map's cursor. deactivate puts this one back.
    FOldCursor = FMap->Cursor;
    if (routing != nullptr) {
      routing->Engine(reOpenStreetMap);
      if (FPathType != dptStraight) routing->routeType = routeTypeOf(FPathType);
    }
    // Must be set before setAddPointOnClick below, which shows the cross cursor only when the tool
    // is active.
    FActivate = true;
    FisReady = true;
    FisUndo = false;
    TLWShapes* group = Group();
    // The work line is the dashed line from the last point to the map centre. It lives in the same
    // group as the segments, so code that walks or counts the group's lines has to allow for it.
    FWorkLine = group->AddLine();
    FWorkLine->setProperty("dash", "true");
    // A straight path is made again at every activation (the previous one went with the group).
    if (FPathType == dptStraight && FDirectPath == nullptr) FDirectPath = group->AddLine();
    FEditStartLine = true;
    setAddPointOnClick(FAddPointOnClick);
  }
  if (FMap != nullptr) {
    if (OnActivate) OnActivate(this, FActivate);
    if (OnReady) OnReady(this, FisReady);
  }
}

// Gives the saved settings back at most once per activation. It does nothing if the routing is
// gone or nothing was saved.
void TLWDrawPath::restoreRouting() {
  TLWRouting* routing = FMap != nullptr ? FMap->Routing() : nullptr;
  if (routing == nullptr || !FSaved->Taken) return;
  routing->Engine(FSaved->Engine, FSaved->EngineKey);
  routing->routeType = FSaved->RouteType;
  FSaved->Taken = false;
}

// Undoes activation without calling the host's events; setActivate does that afterwards, and the
// destructor does not. It uses FMap unchecked, so callers make sure there is a map. Clearing the
// group frees the lines, hence the three line pointers are reset here.
void TLWDrawPath::deactivate() {
  stopTimer();
  wireObserver(false);
  restoreRouting();
  if (TLWShapes* group = Group()) group->Clear();
  FMap->Cursor = FOldCursor;
  FActivate = false;
  if (TLWRouting* routing = FMap->Routing()) routing->Itinerary().setRoute(nullptr);
  FWorkLine = nullptr;
  FDirectPath = nullptr;
  FPending = nullptr;
  FisReady = false;
  FisUndo = false;
}

// ---- Mouse and view -----------------------------------------------------------------------------

bool TLWDrawPath::isMouseCenter(int32_t X, int32_t Y) const {
  if (FMap == nullptr) return false;
  int64_t cx = 0, cy = 0;
  FMap->FromLatLngToXY(FMap->Center(), cx, cy);
  return std::llabs(X - cx) <= kCursorHalfSide && std::llabs(Y - cy) <= kCursorHalfSide;
}

bool TLWDrawPath::mousePoint(int32_t& X, int32_t& Y) const {
  if (FMap == nullptr) return false;
  int64_t x = 0, y = 0;
  FMap->FromLatLngToXY(FMap->MouseLatLng(), x, y);
  X = static_cast<int32_t>(x);
  Y = static_cast<int32_t>(y);
  return true;
}

void TLWDrawPath::doMouseMove() {
  int32_t x = 0, y = 0;
  if (!mousePoint(x, y)) return;
  if (isMouseCenter(x, y)) {
    // The cursor is remembered only on entering the square. On further moves inside it the map
    // already shows the hand, and saving that would leave the hand in place after the mouse moves
    // out.
    if (FMap->Cursor != ui::crHandPoint) FOldCursorMove = FMap->Cursor;
    FMap->Cursor = ui::crHandPoint;
  } else {
    FMap->Cursor = FAddPointOnClick ? ui::crCross : FOldCursorMove;
  }
}

// A click on the centre cursor adds the map centre itself, not the spot under the mouse, and works
// even when FAddPointOnClick is off. Clicks elsewhere count only when it is on.
void TLWDrawPath::doMapClick() {
  int32_t x = 0, y = 0;
  if (!mousePoint(x, y)) return;
  if (isMouseCenter(x, y)) {
    AddPoint();
  } else if (FAddPointOnClick) {
    const TLatLng mouse = FMap->MouseLatLng();
    AddPoint(mouse.Lat, mouse.Lng);
  }
}

void TLWDrawPath::redrawWorkLine() {
  if (FWorkLine == nullptr || FMap == nullptr) return;
  const TLatLng centre = FMap->Center();
  FWorkLine->SetPath({FEditLineLastPoint.Lat, FEditLineLastPoint.Lng, centre.Lat, centre.Lng});
}

void TLWDrawPath::doChangeMapBounds() {
  // Before the first point there is nothing to draw from, so the work line follows the centre only
  // once FEditStartLine is false.
  if (FWorkLine != nullptr && !FEditStartLine) redrawWorkLine();
}

// ---- Points -------------------------------------------------------------------------------------

void TLWDrawPath::AddPoint() {
  if (FMap == nullptr) return;
  const TLatLng centre = FMap->Center();
  doAddPoint(centre.Lat, centre.Lng);
}

void TLWDrawPath::AddPoint(double Lat, double Lng) { doAddPoint(Lat, Lng); }

// The first point only sets the start. Each later one extends the straight path at once, or
// creates a segment from the previous point and asks the routing for it. While a segment is
// pending FisReady is false and further points are ignored.
void TLWDrawPath::doAddPoint(double Lat, double Lng) {
  if (!FActivate || !FisReady || FMap == nullptr) return;
  FisUndo = true;
  if (FEditStartLine) {
    FEditStartLine = false;
    // TLatLng takes the longitude first, whereas Add, AddLine, SetPath and Request take latitude
    // before longitude. Swapping them here would mirror the start of the next segment.
    FEditLineLastPoint = TLatLng{Lng, Lat};
    if (FPathType == dptStraight && FDirectPath != nullptr) FDirectPath->Add(Lat, Lng, kShapeNoAltitude);
    return;
  }
  const TLatLng a = FEditLineLastPoint;
  FEditLineLastPoint = TLatLng{Lng, Lat};
  if (FPathType == dptStraight) {
    if (FDirectPath != nullptr) FDirectPath->Add(Lat, Lng, kShapeNoAltitude);
    ready(true);
    return;
  }
  TLWRouting* routing = FMap->Routing();
  TLWShapes* group = Group();
  if (routing == nullptr || group == nullptr) return;
  TLWShapeLine* segment = group->AddLine({a.Lat, a.Lng, Lat, Lng});
  segment->setProperty("waiting", "true");
  // The pending segment, the not-ready state and the timer are all set up before the request goes
  // out, so that an answer finds the tool waiting for exactly this line. With RouteTimeOut at zero
  // or below no timer runs and the wait has no limit.
  FPending = segment;
  ready(false);
  if (RouteTimeOut > 0)
    FTimer = Dispatcher().addTimer(
        RouteTimeOut,
        [this] {
          // Removes the timer on its first tick, so the timeout fires once per segment. The null
          // request tells dropPendingSegment that no routing error is behind it.
          stopTimer();
          if (FPending != nullptr) dropPendingSegment(nullptr);
        },
        &FToken);
  routing->Request(std::vector<double>{a.Lat, a.Lng, Lat, Lng}, "", segment);
}

void TLWDrawPath::doOnChangeRoute(TLWShapeLine* Line) {
  // Only the segment this tool waits for: other lines of the map are routed too.
  if (Line == nullptr || Line != FPending) return;
  stopTimer();
  FPending = nullptr;
  if (FWorkLine != nullptr) FWorkLine->Clear();
  Line->setProperty("waiting", "");
  // Called last because the host may add the next point from its OnReady handler, which needs
  // FPending already cleared. The emptied work line is drawn again at the next change of the map's
  // bounds.
  ready(true);
}

void TLWDrawPath::doOnErrorRoute(TObject* Request) {
  auto* r = dynamic_cast<TLWThreadDataRoute*>(Request);
  if (r == nullptr || FPending == nullptr || r->Line() != FPending) return;
  // The segment is freed here, while the other observers of this message (the routing front)
  // are still to hear it: the request no longer names it.
  r->setLine(nullptr);
  dropPendingSegment(Request);
}

// Common end of a routing error and a timeout: the segment is removed and drawing resumes from the
// point before it. If A to B was fetched and B to C fails, the last point goes back from C to B,
// and the user can try another C.
void TLWDrawPath::dropPendingSegment(TObject* Request) {
  stopTimer();
  TLWShapeLine* segment = FPending;
  // Cleared before the line is deleted below, so the shape-free handler does not take it for a
  // pending segment freed from outside and report ready a second time, too early.
  FPending = nullptr;
  if (FWorkLine != nullptr) FWorkLine->Clear();
  if (segment != nullptr && segment->Count() > 0) {
    const TLWPointLine* first = segment->Path(0);
    FEditLineLastPoint = TLatLng{first->FLng, first->FLat};
  }
  // Freeing the line ends its request in the routing queue: a late answer reaches no line.
  if (segment != nullptr && segment->Parent() != nullptr) {
    const int32_t index = segment->IndexOf();
    if (index >= 0) segment->Parent()->Delete(index);
  }
  TLWShapes* group = Group();
  const int32_t lines = group != nullptr ? group->Lines()->Count() : 0;
  // If the very first segment fails, only the work line is left and the count is 1, but the start
  // point still stands. The second condition keeps undo available for it.
  FisUndo = lines > 1 || !FEditStartLine;
  redrawWorkLine();
  ready(true);
  // A timeout has no request to pass on, so the host receives the tool itself as the sender.
  if (OnError) OnError(Request != nullptr ? Request : this);
}

// Takes back one step. In a routed path that is the whole last segment with all its points, in a
// straight path the last point only.
void TLWDrawPath::Undo() {
  if (!FActivate || !FisReady || !FisUndo || FMap == nullptr) return;
  TLWShapes* group = Group();
  if (group == nullptr) return;
  TLWShapeLineList* lines = group->Lines();
  // The work line is always in the group while drawing, so a count of 1 means no segment exists
  // yet.
  if (FPathType != dptStraight && lines->Count() <= 1) {
    // Only the first point was set: back to the start.
    FEditStartLine = true;
    if (FWorkLine != nullptr) FWorkLine->Clear();
    FisUndo = false;
    ready(true);
    return;
  }
  if (FPathType != dptStraight) {
    TLWShapeLine* last = lines->getLine(lines->Count() - 1);
    if (last == FWorkLine || last->getProperty("waiting") == "true") return;
    if (last->Count() > 0) {
      const TLWPointLine* first = last->Path(0);
      // The start of the removed segment becomes the last point again: with A to B and B to C
      // drawn, undo deletes the second line and the work line runs from B.
      FEditLineLastPoint = TLatLng{first->FLng, first->FLat};
    }
    lines->Delete(lines->Count() - 1);
    redrawWorkLine();
    FisUndo = lines->Count() > 1;
    if (OnReady) OnReady(this, FisReady);
    return;
  }
  if (FDirectPath == nullptr || FDirectPath->Count() == 0) return;
  FDirectPath->Delete(FDirectPath->Count() - 1);
  if (FDirectPath->Count() == 0) {
    FEditStartLine = true;
    if (FWorkLine != nullptr) FWorkLine->Clear();
  } else {
    const TLWPointLine* last = FDirectPath->Path(FDirectPath->Count() - 1);
    FEditLineLastPoint = TLatLng{last->FLng, last->FLat};
    redrawWorkLine();
  }
  FisUndo = FDirectPath->Count() > 1;
  if (OnReady) OnReady(this, FisReady);
}

// Copies the drawn path into the caller's line, replacing its content, and then ends the drawing.
// False means nothing was touched: the tool is inactive, a segment is pending, or there is no line
// or group.
bool TLWDrawPath::GetPath(TLWShapeLine* Line) {
  if (!FActivate || !FisReady || Line == nullptr) return false;
  TLWShapes* group = Group();
  if (group == nullptr) return false;
  {
    const auto updating = UpdateScope(*Line);
    Line->Clear();
    // Where two segments meet their common point is taken once; every other point is taken as
    // it stands.
    auto append = [Line](const TLWPointLine* p, bool Junction) {
      // Only a segment's first point is tested, and only against an exact match. Segments A, B, C
      // and C, D give A, B, C, D, while a route that starts slightly off the previous end keeps
      // both points.
      if (Junction && Line->Count() > 0) {
        const TLWPointLine* last = Line->Path(Line->Count() - 1);
        if (last->FLat == p->FLat && last->FLng == p->FLng) return;
      }
      Line->Add(p->FLat, p->FLng, p->FAlt);
    };
    if (FPathType == dptStraight) {
      if (FDirectPath != nullptr) {
        for (int32_t i = 0; i < FDirectPath->Count(); ++i) append(FDirectPath->Path(i), false);
        Line->setColor(FDirectPath->Color());
      }
    } else {
      TLWShapeLineList* lines = group->Lines();
      for (int32_t l = 0; l < lines->Count(); ++l) {
        TLWShapeLine* segment = lines->getLine(l);
        // The work line is a drawing aid and not part of the path, so it is left out of the
        // result.
        if (segment == FWorkLine || segment == FDirectPath) continue;
        for (int32_t i = 0; i < segment->Count(); ++i) append(segment->Path(i), i == 0);
      }
      if (lines->Count() > 1) Line->setColor(lines->getLine(1)->Color());
    }
  }
  // Deactivation empties the group, so it has to follow the copying. The inner block has closed by
  // then, which ends the update of the caller's line before the host hears OnActivate.
  setActivate(false);
  return true;
}

// ---- The centre cursor ----------------------------------------------------------------------------

void TLWDrawPath::doDrawCross(TLWCanvas& Canvas) {
  if (FMap == nullptr) return;
  int64_t cx = 0, cy = 0;
  FMap->FromLatLngToXY(FMap->Center(), cx, cy);
  const int32_t x = static_cast<int32_t>(cx), y = static_cast<int32_t>(cy);
  const TAlphaColor color = FWorkLine != nullptr ? FWorkLine->Color() : 0xFF62BCFF;
  const TAlphaColor border = FWorkLine != nullptr ? FWorkLine->BorderColor() : 0xFFFFFFFF;
  if (FOnPaintCursor) {
    Canvas.Pen().Color = color;
    FOnPaintCursor(this, Canvas, x, y);
    return;
  }
  const int32_t angle = Canvas.Angle();
  const TPoint centre = Canvas.CenterRotation();
  // Turns the canvas against the map's rotation about the cursor's own centre: a map at 30 degrees
  // gives an angle of 330.
  Canvas.setAngle(static_cast<int32_t>(std::lround(360 - FMap->RotationAngle())));
  Canvas.PenWidth(1);
  Canvas.Pen().Color = border;
  Canvas.Brush().Color = color;
  Canvas.setCenterRotation(TPoint{x, y});
  const TRectF box{static_cast<float>(x - kCursorHalfSide), static_cast<float>(y - kCursorHalfSide),
                   static_cast<float>(x + kCursorHalfSide), static_cast<float>(y + kCursorHalfSide)};
  // The exception is caught here so that the angle and rotation centre below are restored even for
  // unreadable data; otherwise whatever is painted next on this canvas would come out turned.
  try {
    Canvas.DrawData(FCursorData, box);
  } catch (const EPathDataError&) {
    // A host's drawing that cannot be read draws nothing.
  }
  Canvas.setAngle(angle);
  Canvas.setCenterRotation(centre);
}

}  // namespace orvane
