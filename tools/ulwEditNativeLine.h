// The line editors: a temporary editing layer over a line or polygon of a map that leaves the
// shape's own data alone until a result is taken.
// - TlwSelectPointNativeLine: holds one line, highlights it and shows a handle (Select) that
//   follows the mouse along it; the host learns where the handle is and when it is clicked.
// - TlwNativeLineToRoute: markers "A" and "B" at the ends of the line, way points made by dragging
//   the handle off the line, and every change re-routes the line through A, the way points and B
//   (the shape manager's routing queue, into the same line).
// - TlwNativeLineSelect: two ends placed on the line (clicks or SelectionFrom) and the stretch
//   between them as points, a length, or a copy into another line.
//
// The handle, the markers and the way points are points of interest in companion groups of the
// manager ("_selection_" + id and "_waypoints_" + id), emptied when the line is given back.
//
// Threads: main thread only. Route answers reach the line editor on the main thread (the
// manager's queue hands its completions to the dispatcher). A route that fails, or that has not
// arrived within RouteTimeOut milliseconds (the library's clock), gives the line back as it was
// before the request and unlocks the markers; the answer of a request given up never reaches the
// line. An editor freed, or given another line, while a route is pending leaves no handler of its
// own behind on the line or in the queue. The editors follow the map of their line: a line freed
// while held is forgotten, and a map being freed releases the line first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapePOI;
class TLWShapes;
class TLWShapesGroup;
class TOrvaneControl;
class TLWRouting;

// ---- The base: a handle that follows the line ------------------------------------------------
class TlwSelectPointNativeLine : public TObject {
public:
  TlwSelectPointNativeLine();
  // Gives the line back.
  ~TlwSelectPointNativeLine() override;
  TlwSelectPointNativeLine(const TlwSelectPointNativeLine&) = delete;
  TlwSelectPointNativeLine& operator=(const TlwSelectPointNativeLine&) = delete;

  // The line held (a TLWShapePolygone is taken as its outline); nil gives the line back.
  TLWShapeLine* Line() const noexcept { return FLine; }
  virtual void setLine(TLWShapeLine* Value);
  // The handle (nil while no line is held).
  TLWShapePOI* Select() const noexcept { return FSelect; }
  // The companion group of the handle and markers (nil while no line is held).
  TLWShapes* Group() const;
  // The handle to the nearest point of the line, or to the point DistanceMeter metres along it
  // from its start. Nothing without a line or while the handle moves; shown when it may be.
  void setPosition(double Lat, double Lng);
  void setPosition(double DistanceMeter);
  // The held line is a polygon.
  bool isPolygon() const noexcept { return FIsPolygon; }

  TOnShapeMousePoint OnClick;      // the handle was clicked (sender: the line)
  TOnShapeMousePoint OnMouseOver;  // the handle went to a point under the mouse (sender: the line)
  TOnShapeMouseEvent OnshapeMouseOut;
  TOnShapeMouseEvent OnshapeMove;  // the handle moved (sender: the editor, item: the handle)

protected:
  // The map of the line (nil once the map announced its end).
  TOrvaneControl* Map() const noexcept { return FMap; }
  TLWShapesGroup* Manager() const;
  // The line is given back: its companion group emptied, its look and handlers restored.
  void releaseLine();
  // Moves the handle to (Lat, Lng) with its ready flag cleared meanwhile.
  void moveHandle(double Lat, double Lng);
  void hideHandle();
  void showHandle();
  // The nearest point of the line's path (or outline) to (Lat, Lng); false when none.
  bool nearestOnLine(double Lat, double Lng, double& nLat, double& nLng, int32_t* Segment = nullptr);
  // A fresh name suffix of the companion groups.
  static std::string freshId();
  // Messages of the map, for the descendants.
  virtual void lineFreed() {}
  virtual void mapMessage(uint32_t /*Msg*/, TObject* /*Param*/) {}
  // The line's mouse-over-point, mouse-out and click as the editor handles them.
  virtual void doLineMouseOverPoint(double Lat, double Lng);
  virtual void doHandleMouseOver();
  void doMouseOut(TLWShape* Item);

  TLWShapeLine* FLine = nullptr;
  TLWShapePOI* FSelect = nullptr;
  // The calls the editor queued to the main thread, dropped when it goes.
  TDispatchToken FToken;
  std::string FGroupName;
  bool FIsPolygon = false;
  bool ShowSelect = false;

private:
  void attachMap(TOrvaneControl* Map);
  void detachMap();
  void onShapeFree(TObject* Shape);

  TOrvaneControl* FMap = nullptr;
  std::unique_ptr<TOrvaneObserver> FObserver;
  // What the line is given back.
  struct TSaved {
    bool Visible = true;
    bool ShowText = false;
    int32_t BorderSize = 0;
    TAlphaColor BorderColor = 0, HoverBorder = 0;
    double Scale = 1;
    bool Focusable = true;
    TOnShapeMousePoint OnMouseOverPoint;
    TOnShapeMouseEvent OnMouseOut, OnClick;
    std::string StartImage, EndImage;
  } FSaved;
};

// ---- A line re-routed through dragged way points ---------------------------------------------
class TlwNativeLineToRoute : public TlwSelectPointNativeLine {
public:
  TlwNativeLineToRoute();
  ~TlwNativeLineToRoute() override;

  void setLine(TLWShapeLine* Value) override;
  // A way point at (lat, lng), rounded to the geocoding front's DecimalPrecision decimals; a
  // draggable one re-routes when dragged and goes on a double click.
  void AddWayPoint(double lat, double lng, bool isDraggable);
  // The way points in their order (latitude, longitude pairs).
  std::vector<double> WayPoints() const;

  // Markers, handle and way points may be dragged.
  bool Enabled() const noexcept { return FEnabled; }
  void setEnabled(bool Value);
  // A change re-routes the held line at once.
  TMQRouteType RouteType() const noexcept { return FRouteType; }
  void setRouteType(TMQRouteType Value);
  // A routed path has replaced the line since it was taken.
  bool Modified() const noexcept { return FModified; }
  // A route request is pending.
  bool Routing() const noexcept { return FRouting; }
  // Milliseconds after which a route that has not arrived is given up (default 30000; 0: never).
  uint32_t RouteTimeOut = 30000;

  TNotifyEvent OnChange;  // a route replaced the line (sender: the line)
  TNotifyEvent OnError;   // a route failed or was given up; the line is as it was (sender: the line)

  // The re-route step (drag end of the handle, a marker or a way point).
  void Route(TLWShape* Dragged);

protected:
  void mapMessage(uint32_t Msg, TObject* Param) override;
  void lineFreed() override;
  void doLineMouseOverPoint(double Lat, double Lng) override;

private:
  void releaseRoute();
  void routeArrived();
  void routeFailed();
  // The request given up: its answer never reaches the line; the line's updates and handler back.
  void abandonRequest();
  void restoreLook();
  void placeMarkers();
  TLWShapePOI* newMarker(const char* Letter, double Lat, double Lng);
  TLWShapes* wayPointGroup() const;
  void removeWayPoint(TLWShapePOI* WayPoint);
  void stopTimer();

  bool FEnabled = true;
  TMQRouteType FRouteType = rtFastest;
  bool FModified = false;
  bool FRouting = false;
  std::string FWayGroupName;
  TLWShapePOI* FStart = nullptr;
  TLWShapePOI* FEnd = nullptr;
  std::vector<TLWShapePOI*> FWayPoints;
  TLWShapePOI* FAddedWayPoint = nullptr;  // made by the pending request's handle drag
  TPenStyle FSavedPenStyle = psSolid;
  int32_t FSavedBorderSize = 0;
  bool FPathChangeTaken = false;
  TNotifyEvent FSavedPathChange;
  TTimerId FTimer = 0;
};

// ---- A stretch of the line between two ends --------------------------------------------------
class TlwNativeLineSelect : public TlwSelectPointNativeLine {
public:
  TlwNativeLineSelect();
  ~TlwNativeLineSelect() override;

  void setLine(TLWShapeLine* Value) override;
  // Both ends at once, projected onto the line; then OnSelect.
  void SelectionFrom(double ALat, double ALng, double BLat, double BLng);
  // Both ends removed, the selection cleared; OnDeselect.
  void Deselect();
  // NewShape emptied and given every selected point (position, altitude, time, text, manoeuvre).
  void SelectionTo(TLWShapeLine* NewShape);
  // The selection from B to A into NewShape (for a polygon the other arc of the outline, for a
  // line the same stretch); the selection itself stays A to B. Only with both ends.
  void ReverseSelectionTo(TLWShapeLine* NewShape);
  // Great-circle length of the selection in km, 3 decimals; 0 when empty.
  double SelectionDistance() const;
  int32_t Count() const noexcept { return static_cast<int32_t>(FSelection.size()); }
  const TLWPointLine* getPoints(int32_t index) const;
  // The ends placed (0, 1 or 2).
  int32_t EndCount() const noexcept { return (FEndA != nullptr) + (FEndB != nullptr); }
  TLWShapePOI* EndA() const noexcept { return FEndA; }
  TLWShapePOI* EndB() const noexcept { return FEndB; }

  TNotifyEvent OnSelect;
  TNotifyEvent OnDeselect;

  // An end placed at the handle's position (as a click on the handle does).
  void PlaceEnd(double Lat, double Lng);
  // An end removed (as a click on it does).
  void RemoveEnd(TLWShapePOI* End);

protected:
  void lineFreed() override;
  void doLineMouseOverPoint(double Lat, double Lng) override;
  void doHandleMouseOver() override;

private:
  struct TEnd {
    double Lat, Lng;
    int32_t Segment;
    double Along;  // km from the start of the path
  };
  TLWShapePOI* addEnd(double Lat, double Lng, int32_t BorderSize);
  TEnd endOf(const TLWShapePOI* End) const;
  // The selection from First to Second (a polygon runs forward from First round the outline).
  void build(const TEnd& First, const TEnd& Second);
  void buildFromEnds(bool Reverse);
  void clearSelection() { FSelection.clear(); }
  void restorePathChange();
  void copyTo(TLWShapeLine* NewShape) const;

  std::vector<std::unique_ptr<TLWPointLine>> FSelection;
  TLWShapePOI* FEndA = nullptr;  // the first placed
  TLWShapePOI* FEndB = nullptr;
  bool FFollow = true;
  bool FPathChangeTaken = false;
  TNotifyEvent FSavedPathChange;
  TLWShapeLine* FPathChangeLine = nullptr;
};

// The route-line editor of a map's routing front (its EditRoute line; nil without one).
TlwNativeLineToRoute* LineToRouteOf(const TLWRouting* Routing);

}  // namespace orvane
ORVANE_PUBLIC_END
