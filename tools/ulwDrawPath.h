// The path drawing tool of a map: the user draws a path point by point, by clicking on the map
// (AddPointOnClick) or by moving the map under the cursor drawn at its centre and clicking that
// cursor. Between two points the path is a straight segment (dptStraight) or a route of the map's
// routing for walking, cycling or driving. A dashed work line joins the last point to the map's
// centre while the map moves; points are undone one by one; GetPath hands the path over as one
// line. Everything is drawn in the map's group "_DrawPath_" (not clickable, not saved).
//
// Routed segments. Each routed segment is a line of the group marked "waiting" = "true" until its
// route fills it; meanwhile the tool is not ready (no point is added, no undo, no deactivation).
// The route answers reach the tool on the main thread, as the map's route messages (the host's
// route events are left bound, and the routing raises none for the tool's segments). A route
// that fails, or that has not arrived
// within RouteTimeOut milliseconds (the library's clock), takes its segment away again (the path
// ends where it ended before that point), makes the tool ready and raises OnError; a late answer
// of a segment given up is never drawn. A deactivation while a route is pending is ignored; a tool
// freed meanwhile gives the map's routing its engine and route type back and leaves nothing of its
// own in the routing queue.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/ui/lwUI.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWCanvas;
class TLWShapeLine;
class TLWShapes;
class TOrvaneControl;

enum TLWDrawPathType : uint8_t { dptStraight, dptPedestrian, dptBicycle, dptCar };

using TLWDrawPathReady = std::function<void(TObject* Sender, bool Ready)>;
using TLWDrawPathActivate = std::function<void(TObject* Sender, bool Activate)>;
// The host draws the centre cursor at the screen point (X, Y); the canvas pen has the work
// line's colour.
using TLWDrawPathPaintCursor = std::function<void(TObject* Sender, TLWCanvas& Canvas, int32_t X, int32_t Y)>;

class TLWDrawPath : public TObject {
public:
  // Half the side of the square around the map's centre in which the cursor takes the mouse.
  static constexpr int32_t kCursorHalfSide = 24;

  explicit TLWDrawPath(TOrvaneControl* Map);
  ~TLWDrawPath() override;
  TLWDrawPath(const TLWDrawPath&) = delete;
  TLWDrawPath& operator=(const TLWDrawPath&) = delete;

  // A point at the map's centre; a point at (Lat, Lng). Only while active and ready.
  void AddPoint();
  void AddPoint(double Lat, double Lng);
  // Takes the last point away (only while active, ready and isUndo).
  void Undo();
  // Line emptied and given the path's points in order (and its colour); the tool then
  // deactivates. False, changing nothing, unless active, ready and Line is given.
  bool GetPath(TLWShapeLine* Line);

  // The mouse at the screen point (X, Y) lies on the centre cursor (a square of 48 pixels
  // around the map's centre, edges included).
  bool isMouseCenter(int32_t X, int32_t Y) const;

  // SVG path data of the centre cursor; an empty value restores the built-in drawing.
  const std::string& CursorData() const noexcept { return FCursorData; }
  void setCursorData(const std::string& Value);
  // The built-in drawing: a target (a ring, a dot in it and four bars around it).
  static const std::string& DefaultCursorData();
  // The group's name, "_DrawPath_".
  const std::string& Name() const noexcept { return FGroupName; }
  bool Activate() const noexcept { return FActivate; }
  void setActivate(bool Value);
  bool AddPointOnClick() const noexcept { return FAddPointOnClick; }
  void setAddPointOnClick(bool Value);
  bool isReady() const noexcept { return FisReady; }
  bool isUndo() const noexcept { return FisUndo; }
  TLWDrawPathType PathType() const noexcept { return FPathType; }
  void setPathType(TLWDrawPathType Value);
  bool ShowCursor() const noexcept { return FShowCursor; }
  void setShowCursor(bool Value);
  const TLWDrawPathPaintCursor& OnPaintCursor() const noexcept { return FOnPaintCursor; }
  void setOnPaintCursor(TLWDrawPathPaintCursor Value);
  // The group of the tool (nil once the map is gone), its work line and straight path (nil
  // while inactive, and in routed mode for the straight path).
  TLWShapes* Group() const;
  TLWShapeLine* WorkLine() const noexcept { return FWorkLine; }
  TLWShapeLine* DirectPath() const noexcept { return FDirectPath; }
  // Milliseconds after which a routed segment whose route has not arrived is given up (default
  // 30000; 0: never).
  uint32_t RouteTimeOut = 30000;

  TLWDrawPathActivate OnActivate;
  TNotifyEvent OnError;  // a route failed or was given up (sender: the failed request, or the tool)
  TLWDrawPathReady OnReady;

private:
  struct TRoutingSaved;

  void doAddPoint(double Lat, double Lng);
  void doDrawCross(TLWCanvas& Canvas);
  void doChangeMapBounds();
  void doMapClick();
  void doMouseMove();
  void doOnChangeRoute(TLWShapeLine* Line);
  void doOnErrorRoute(TObject* Request);
  // The pending segment failed or was given up: it goes, the path ends where it ended before it.
  void dropPendingSegment(TObject* Request);
  void wireObserver(bool On);
  void deactivate();
  void restoreRouting();
  void redrawWorkLine();
  void ready(bool Value);
  void stopTimer();
  // The mouse as a screen point of the map.
  bool mousePoint(int32_t& X, int32_t& Y) const;
  void repaint() const;

  TOrvaneControl* FMap;
  std::unique_ptr<TOrvaneObserver> FObserver;
  std::unique_ptr<TRoutingSaved> FSaved;
  TLWShapeLine* FWorkLine = nullptr;
  TLWShapeLine* FDirectPath = nullptr;
  TLWShapeLine* FPending = nullptr;  // the routed segment whose route is awaited
  TLWDrawPathType FPathType = dptPedestrian;
  TLWDrawPathPaintCursor FOnPaintCursor;
  bool FActivate = false;
  bool FAddPointOnClick = false;
  bool FisReady = true;
  bool FisUndo = false;
  bool FEditStartLine = false;
  TLatLng FEditLineLastPoint{};
  bool FShowCursor = true;
  ui::TCursor FOldCursor = ui::crDefault, FOldCursorMove = ui::crDefault;
  std::string FCursorData;
  std::string FGroupName = "_DrawPath_";
  TTimerId FTimer = 0;
  TDispatchToken FToken;
};

}  // namespace orvane
ORVANE_PUBLIC_END
