// The base of the map layers that show their data as shapes and follow the map through an
// observer (WMS, WFS, UTF-grid, place and label layers, imagery layers).
//
// A layer owns one named shape group of its map, one observer (Observer) attached to the map
// while the layer is visible, and one bounding-box answer cache (CacheBox). It turns the map's
// messages into calls of its virtual handlers, throttles the end-of-move handler, and offers
// visibility, z-order, opacity, zoom range, clickability, a shape budget and one info window on
// top of its group. A new layer is hidden and receives no map message until Visible is set.
//
// End-of-move throttle: the end of a move, a change of bounds and a change of zoom each pass
// through one throttle that lets doOnMapEndMove run at most once every MinTiming ms (100). A call
// that comes sooner is not lost: one trailing call is kept and runs as soon as MinTiming ms have
// passed since the last run, when the view then differs from the one the last run saw, so the
// layer always ends up showing the last view (and a pan that ends with both a change of bounds
// and an end of move still loads once). Hiding the layer or the map going away drops the
// trailing call.
//
// Lifetime: the layer and its map may be freed in either order. The layer also keeps a second,
// handler-less observer attached from creation to destruction, through which it learns that the
// map is being freed (message 3030) even while hidden. From then on the layer acts as a layer
// without a map: Map() and Shapes() answer nil and nothing calls into the freed map or its
// group. A layer freed first detaches its observers and removes its group from the map.
//
// Threads: main thread only. Handlers run on the main thread, at once or on its next turn as
// the observer delivers each message (core/ulwMapUtil_observer.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_observer.h"
#include "layers/ulwNativeLayer_cache.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "shapes/ulwNativeShape.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWCanvas;
class TLWShapes;
class TLWShapeInfoWindow;

class TLWNativeLayer : public TObject {
public:
  using TOnMapPaint = TOrvaneControl::TOnMapPaint;

  // Creates the cache; with a map, the observer wired to the handlers below and the map's group
  // named Name (created when missing), hidden and not scaled with the zoom. MaxShapes 1000,
  // MinTiming 100.
  TLWNativeLayer(TOrvaneControl* Map, const std::string& Name);
  // Drops the trailing call; while the map lives, detaches the observers and removes the group
  // from the map. Frees the cache and the observers.
  ~TLWNativeLayer() override;
  TLWNativeLayer(const TLWNativeLayer&) = delete;
  TLWNativeLayer& operator=(const TLWNativeLayer&) = delete;

  // ---- Virtual operations (descendants override them)
  // The group's z-index; 0 without a map.
  virtual int32_t getZindex();
  // Sets the group's z-index; nothing without a map.
  virtual void setZindex(int32_t Value);
  // The group's opacity (0-100; a group whose opacity was never set reads 100); 100 without a
  // map.
  virtual uint8_t getOpacity();
  // Sets the group's opacity; nothing without a map.
  virtual void setOpacity(uint8_t Value);
  // Nothing without a map. Inside one update of the group: sets the group's visibility; showing
  // attaches the observer, hiding detaches it, drops the trailing call and empties the group.
  // Then calls doOnMapEndMove(this) at once, outside the throttle.
  virtual void setVisible(bool Value);
  // When the group holds more shapes than MaxShapes, calls its ClearNoOnMap (which keeps every
  // shape).
  virtual void doOnMapEndMove(TObject* Sender);
  virtual void doOnMapCompleteTiles(TObject* Sender);
  // Same as doOnMapEndMove.
  virtual void doOnMapChangeBounds(TObject* Sender);
  virtual void doOnMapChangeZoom(TObject* Sender);
  // The map is being freed (it still exists while this runs).
  virtual void doOnMapFree(TObject* Sender);
  // The shape events take the shape as Sender and raise the layer's event: OnShapeClick,
  // OnMapShapeDescription and OnMapShapehint (with the shape as sender), OnShapeMove,
  // OnShapeDrag, OnShapeRightClick. A Sender that is not a shape raises EInvalidCast.
  virtual void doOnShapeClick(TObject* Sender);
  virtual void doOnShapeDescription(TObject* Sender);
  virtual void doOnShapeHint(TObject* Sender);
  virtual void doOnShapeMove(TObject* Sender);
  virtual void doOnShapeDrag(TObject* Sender);
  virtual void doOnShapeRightClick(TObject* Sender);
  virtual void doOnMapMouseMove(TObject* Sender);
  virtual void doOnMapMouseClick(TObject* Sender);
  virtual void doOnMapLoad(TObject* Sender);
  // The paint events take the map's drawing surface as Sender (EInvalidCast otherwise) and
  // raise OnMapPaint, respectively OnShapesPaint, with the layer and the surface.
  virtual void doOnMapPaint(TObject* Sender);
  virtual void doOnShapesPaint(TObject* Sender);
  // Raise OnMapHiResChange, respectively OnPathChange, with the layer as sender.
  virtual void doOnMapHiResChange(TObject* Sender);
  virtual void doOnPathChange(TObject* Sender);
  // Empties the group (nothing without a map).
  virtual void Clear();

  // ---- Info window (the group's first info window)
  // Shows the layer's info window at the position with the HTML content and width, above every
  // group, focused, the map scrolled so that the whole window is in view.
  void OpenWindow(double Lat, double Lng, const std::string& Content, int32_t Width);
  // Hides the layer's info window when the layer has one.
  void CloseWindow();
  // The layer's info window, added to the group when the group holds none; nil without a map.
  TLWShapeInfoWindow* getInfoWindow();
  TLWShapeInfoWindow* InfoWindow() { return getInfoWindow(); }

  // ---- Properties
  // The map and the group; nil without a map and once the map was freed.
  TOrvaneControl* Map() const noexcept { return FMap; }
  TLWShapes* Shapes() const noexcept { return FShapes; }
  TLWBBoxDataCacheList* CacheBox() const noexcept { return FCacheBox.get(); }
  // Nil for a layer created without a map.
  TOrvaneObserver* Observer() const noexcept { return FObserver.get(); }
  // Whether the map is moving; false without a map.
  bool getIsMoving() const;
  bool isMoving() const { return getIsMoving(); }
  // The group's visibility (which also needs the map's zoom within the group's zoom range);
  // false without a map.
  bool getVisible() const;
  bool Visible() const { return getVisible(); }
  // Shape budget. Setting it calls the group's ClearNoOnMap when the group holds more shapes.
  int32_t MaxShapes() const noexcept { return FMaxShapes; }
  void setMaxShapes(int32_t Value);
  // The zoom range, kept in the observer (the map calls no handler outside it) and given to the
  // group (its shapes hide outside it). The getters read the observer: 0 and 23 without a map.
  uint8_t getMinZoom() const;
  uint8_t getMaxZoom() const;
  uint8_t MinZoom() const { return getMinZoom(); }
  uint8_t MaxZoom() const { return getMaxZoom(); }
  void setMinZoom(uint8_t Value);
  void setMaxZoom(uint8_t Value);
  int32_t ZIndex() { return getZindex(); }
  uint8_t Opacity() { return getOpacity(); }
  // The group's clickable flag; false and unchangeable without a map.
  bool getClickable() const;
  bool Clickable() const { return getClickable(); }
  void setClickable(bool Value);
  // Minimum gap in ms between two runs of doOnMapEndMove.
  uint32_t MinTiming() const noexcept { return FMinTiming; }
  void setMinTiming(uint32_t Value) noexcept { FMinTiming = Value; }

  // ---- Events to the host
  TOnShapeMouseEvent OnShapeClick;
  TOnShapeMouseEvent OnShapeMove;
  TOnShapeMouseEvent OnShapeDrag;
  TOnShapeMouseEvent OnShapeRightClick;
  // Raised by layers that override the mouse handlers.
  TNotifyEvent OnMouseMove;
  TNotifyEvent OnMouseClick;
  TNotifyEvent OnMapHiResChange;
  TNotifyEvent OnPathChange;
  // Raised by layers that load data of their own when it arrives.
  TNotifyEvent OnMapLoad;
  TOnMapPaint OnMapPaint;
  TOnMapPaint OnShapesPaint;
  TNotifyEvent OnMapShapeDescription;
  TNotifyEvent OnMapShapehint;

protected:
  // The observer handlers: the throttle and the handlers that pass through it.
  void _doOnMapEndMove(TObject* Sender);
  void _doOnMapCompleteTiles(TObject* Sender);
  void _doOnMapChangeBounds(TObject* Sender);
  void _doOnMapChangeZoom(TObject* Sender);

private:
  // The map announced its end: forget it and its group.
  void mapGone(TObject* Sender);
  void runEndMove(TObject* Sender);
  // The map's view (corners and zoom) as the last end-of-move handler saw it.
  struct TViewSeen {
    double NELat = 0, NELng = 0, SWLat = 0, SWLng = 0, Zoom = -1;
    bool operator==(const TViewSeen&) const = default;
  };
  TViewSeen currentView() const;
  void dropTrailingCall();
  // The group's first info window, added when the group holds none.
  TLWShapeInfoWindow* firstInfoWindow();
  template <class T>
  static T* checkedCast(TObject* Sender);
  // Raise the event with the layer and Sender taken as a shape, respectively a drawing surface.
  void raiseShapeEvent(const TOnShapeMouseEvent& Event, TObject* Sender);
  void raisePaintEvent(const TOnMapPaint& Event, TObject* Sender);

  std::unique_ptr<TOrvaneObserver> FObserver;
  TLWShapes* FShapes = nullptr;
  TOrvaneControl* FMap = nullptr;
  std::unique_ptr<TLWBBoxDataCacheList> FCacheBox;
  TLWShapeInfoWindow* FInfoWindows = nullptr;
  int32_t FMaxShapes = 1000;
  uint32_t FLastMove = 0;
  uint32_t FMinTiming = 100;
  // Attached from creation to destruction: tells the layer that the map goes while it is hidden.
  std::unique_ptr<TOrvaneObserver> FMapWatch;
  bool FAttached = false;
  // The trailing call of the throttle: its timer, token and sender.
  TDispatchToken FTrailToken;
  TTimerId FTrailTimer = 0;
  TObject* FTrailSender = nullptr;
  TViewSeen FViewSeen;
};

}  // namespace orvane
ORVANE_PUBLIC_END
