// The map control. TOrvaneControl owns the world state, the drawing surface, the base tile
// server, the overlay tile layers, the observers and the deferred message queue; TLWOrvane is
// the registered descendant that applications place on a form.
//
// Life: the constructor builds the owned objects, sets the defaults and parents the control to
// its owner (when the owner is a control); the first ControlParent creates the shape manager,
// the base tile server, the deferred queue and the two timers. Loaded completes a control
// streamed by a form; a control created in code (not in its loading state) gets the same on its
// first repaint tick. The destructor tears everything down in order and tells the observers (3030)
// while they are still attached.
//
// The loop: two 16 ms timers on the dispatcher (platform/ui/lwUI.h): the repaint tick
// (doThreadTimer) renders when repaints are pending, and the animation tick
// (doThreadPumpRotation) steps the zoom, pan and rotation animations and queues one pump of the
// deferred queue to the main thread's next turn. A host that drives its own loop pauses both
// (useExternControlIDLE) and calls ProcessMessages.
// The timers run only while the map has work: after a tick that leaves nothing to do (no repaint
// pending, no animation, coasting, deferred message, stale style or running shape animation) the
// loop sleeps with both timers paused. Work that is due later (a delayed repaint or label pass,
// the tile time-out, the cache trim, a preload, the overlays' completeness check, a long press or
// a mouse stop) arms a one-shot wake-up at its time; anything that makes new work (a repaint
// request, input, an animation started, a deferred message posted from any thread) wakes the
// loop at once. While it runs, the ticks keep the intervals above.
//
// Threads: everything runs on the dispatcher's main thread. Workers reach the control only
// through the dispatcher or the deferred queue (TLwNotify, which any thread may post to).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/ulwMapComponents.h"
#include "control/ulwOffScreenScreenShot.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_world.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwThreads.h"
#include "platform/ui/lwUI.h"
#if LW_VCL
#include "platform/ui/lwUI_messages.h"
#endif
#include "rendering/lwCanvas.h"
#include "tiles/ulwOverlayTileLayer.h"
#include "tiles/ulwThreadGraphics_rest.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TObject;
class TOrvaneObserver;
class TLWOverlayTileLayer;
class TLWWMSLayers;
class TLWWFSLayers;
class TLWChartLayers;
class TLWBubbleLayers;
class TTileServerInfo;
class TOrvaneServer;
class TLWWorldInfo;
class TLWShapesGroup;
class TLWShape;
class TLWShapes;
class TLWCluster;
class TLWShapeLine;
class TLWCanvas;
class TLWGeoLocaliseFront;
class TCanvas;
class TBitmap;
class TSpanPicture;
class TDisplayMapTiles;
class TLWQueryDataCacheList;
class TThreadRest;
class TLWMapZip;
class TLWShape;
class TLWShapes;
class TLWShapePOI;
class TLWShapeMarker;
class TLWShapeInfoWindow;
class TLWShapeLine;
class TLWShapePolygone;
class TLWRoutePathSource;
class TLWSelectedShapesList;
class TLWCartoStyles;
class TLWImageList;
class TLWTextSink;
struct TlwOLC_CODEAREA;
enum TNativeShape : uint8_t;
struct TlwOLC_CODEAREA;
class TCSlopeColors;
class TLWFilterColor;
class TLWGraticule;
class TLWScaleBar;
class TLWRouting;
class TLWGeoLocalise;
class TLWOpenWeather;
class TLWOverPass;
class TLWBoundary;
class TLWPTV;
class TLWXapiLayer;
class TLWGoogle;
class TLWAirQuality;
class TLWTomTom;
class TLWRoutePath;
class TLWGeofences;
class TLWBaseGeofence;
class TLWNativeFreeHand;  // tools/ulwNativeFreeHand.h
class TLWSnapDrag;        // tools/ulwSnapDrag.h
class TLWNativeMeasureMap;  // tools/ulwNativeMeasureMap.h
class TLWSelectArea;  // tools/ulwSelectionArea.h
class TLWGrids;       // tools/ulwGrids.h
class TLWDrawPath;    // tools/ulwDrawPath.h

// A map file whose format cannot be read or written.
class EMapFileError : public Exception {
public:
  using Exception::Exception;
};
using TOnGetScale = std::function<void(TLWShape* Shape, double& Scale)>;
// Lets the host make the point shape a GeoJSON reader is about to add to Group (as in the
// shape manager).
using TOnCreateJSONPoint = std::function<void(TObject* Sender, TLWShapes* Group, TLWShape*& JSONPoint, double Lat,
                                              double Lng, const std::string& Properties)>;

// Raised when an overlay cannot be added as asked.
class EOverlayError : public Exception {
public:
  using Exception::Exception;
};

// The running animation of the view.
enum TMapAnimation : uint8_t { maNone, maZoom, maPinchZoom, maPan };
// What last changed the view.
enum TLastAction : uint8_t { laNone, laZoomPlus, laZoomMoins, laPan, laTile, laAnimation, laZoomAnim };
// What a repaint request is for (doRepaint takes it as its value; every request counts the same).
enum TFrameKey : uint8_t { fkBasemap, fkShapestoDraw, fkShapesDraw, fkMapDraw };

// Events of the control.
using TOnChangeMapBounds = std::function<void(TObject* Sender)>;
using TOnMapLoad = std::function<void(TObject* Sender, const std::string& GroupName, bool Finished)>;
// A route found by an asynchronous route-path request: Route is the map's until the event
// returns (the map frees it then); Params is the text given with it.
using TOnRoutePath = std::function<void(TObject* Sender, const std::string& Params, TLWRoutePath* Route)>;
using TOnShapeFocus = std::function<void(TObject* Shape)>;
using TOnMapLatLng = std::function<void(TObject* Sender, double Lat, double Lng)>;
// Where a position lies on the view: outside, or in one of the nine thirds.
enum TPositionOnMap : uint8_t {
  pmOutside, pmTopLeft, pmTop, pmTopRight, pmLeft, pmCenter, pmRight, pmBottomLeft, pmBottom, pmBottomRight
};
// What the drag rectangle does, and what a shape drag moves.
enum TDragRect : uint8_t { drNone, drZoom, drSelect, drManualSelect };
enum TShapeDragMode : uint8_t { sdmShape, sdmMultiShapes };
using TOnMapMouseWheel = std::function<void(TObject* Sender, int32_t WheelDelta)>;
using TOnMapSelect = std::function<void(TObject* Sender, double SWLat, double SWLng, double NELat, double NELng)>;
using TOnMapShapeEvent = std::function<void(TObject* Sender, TLWShape* Shape)>;
using TOnMapShapeDrag = std::function<void(TObject* Sender, TLWShape* Shape, bool& Cancel)>;
// A shape (Item) entered or left a geofence of the map.
using TOnMapGeofence = std::function<void(TObject* Sender, TLWBaseGeofence* Geofence, TLWShape* Item)>;
// A touch list event: the fingers' positions (control pixels) and what happened.
enum TTouchAction : uint8_t { taNone, taUp, taDown, taMove, taCancel };
// A gesture event of the host: zoom (pinch), rotate, double tap or two-finger tap, with its begin
// and end flags. The map takes zoom, rotate and double tap; the VCL build zoom and two-finger tap.
enum TGestureKind : uint8_t { gkZoom, gkRotate, gkDoubleTap, gkTwoFingerTap };
struct TGestureEvent {
  TGestureKind Kind = gkZoom;
  bool Begin = false;
  bool End = false;
  ui::TPointF Location{};
  double Distance = 0;
  double Angle = 0;
};

// The maker of a map's geocoding front, installed at start-up by the module of the web services;
// while it is empty, maps are made without a front.
using TGeoLocaliseMaker = std::function<std::unique_ptr<TLWGeoLocaliseFront>()>;
TGeoLocaliseMaker& GeoLocaliseMaker();

class TOrvaneControl : public ui::TControl, public TObject, public TLWOverlayMap {
public:
  // Builds the owned objects with their defaults and parents the control to AOwner when it is a
  // control (the first ControlParent). At design time no timers run.
  explicit TOrvaneControl(ui::TComponent* AOwner, bool ADesigning = false);
  ~TOrvaneControl() override;

  // Sets the parent; the first call also completes the construction (once).
  void ControlParent(ui::TControl* Value);
  void setParent(ui::TControl* Value) override;
  bool Parented() const noexcept { return FParented; }
  // Completes a control whose properties a form streamer has set (see the top of this file).
  void Loaded() override;
  bool LoadedDone() const noexcept { return FLoadedDone; }
  // Copies the settings of another map; any other source is ignored.
  void Assign(const TObject* Source);

  // Observers -------------------------------------------------------------------------------
  // Sends map message Msg to the observers whose zoom range holds the map's zoom, from the most
  // recently attached to the first; nothing while the map is not active or is being destroyed
  // (but the announcement 3030 that it is being freed, which every observer receives).
  void Notify(uint32_t Msg, TObject* Obj);
  void Attach(TOrvaneObserver* observer) override;
  void Detach(TOrvaneObserver* observer) override;
  int32_t ObserverCount() const noexcept { return static_cast<int32_t>(FObservers.size()); }
  TOrvaneObserver* OwnObserver() const noexcept { return FObserver.get(); }

  // Owned objects ---------------------------------------------------------------------------
  TLWShapesGroup* ShapesGroup() const noexcept { return FShapesGroup.get(); }
  TOrvaneServer* MapServer() const noexcept { return FMapServer.get(); }
  TOrvaneServer* BaseTileServer() override { return FMapServer.get(); }
  TLwNotify* DeferredQueue() const noexcept { return FNotify.get(); }
  TLWWorldInfo* WorldInfo() const noexcept { return FWorldInfo.get(); }
  TLWCanvas* LWCanvas() const noexcept { return FLWCanvas.get(); }
  // The latitude and longitude grid, drawn after the shapes while visible.
  TLWGraticule* Graticule() const noexcept { return FGraticule.get(); }
  // The scale bar with its compass and radius scale, painted above the map.
  TLWScaleBar* ScaleBar() const noexcept { return FScaleBar.get(); }
  // The measure tool (tools/ulwNativeMeasureMap.h) of the group "MeasureTool", made with the
  // map; while it is visible a click on the map raises no OnMapClick.
  TLWNativeMeasureMap* MeasureTool() const noexcept { return FMeasureTool.get(); }
  // The pointer is over the map (it entered or moved over it and has not left).
  bool MouseOver() const noexcept { return FMouseEnter; }
  // Paints the scale bar, compass and radius scale on Canvas, whose origin is the top-left
  // corner of the visible map, in the map's drawing pixels.
  void PaintFurniture(TCanvas& Canvas);
  TDisplayMapTiles* DisplayMapTiles() const noexcept { return FDisplayMapTiles.get(); }
  TLWQueryDataCacheList* QueryCache() const noexcept { return FQueryCache.get(); }
  TThreadRest* ThreadRest() const noexcept { return FThreadRest.get(); }
  // The map's WMS layers (layers/ulwNativeLayer_wms.h).
  TLWWMSLayers* WMSLayers() const noexcept { return FLWWMSLayers.get(); }
  // The map's WFS layers.
  TLWWFSLayers* WFSLayers() const noexcept { return FLWWFSLayers.get(); }
  // The map's chart and bubble layers by name (layers/ulwNativeLayer_chart.h, _bubble.h).
  TLWChartLayers* ChartLayers() const noexcept { return FLWChartLayers.get(); }
  TLWBubbleLayers* BubbleLayers() const noexcept { return FLWBubbleLayers.get(); }
  // The geocoding front in use: the one given to setGeoLocalise, else the map's own, made at
  // construction (run time only; nil at design time or when no maker is installed). The shape
  // manager answers its altitude, address and routing queries through it.
  TLWGeoLocaliseFront* GeoLocalise() const;
  // Uses Value (not owned; it must outlive its use by the map) as the map's geocoding front: it
  // takes the map's locale and, at run time, the map's local cache folder when it has none, and
  // the shape manager asks it. Nil goes back to the map's own front.
  void setGeoLocalise(TLWGeoLocalise* Value);
  // Centres the map on the first result of a free-text search of the address (nothing without a
  // front or when nothing is found).
  void setAddress(const std::string& Address);
  // The address of the map's centre by reverse geocoding (empty without a front or an answer).
  std::string getAddress();
  // The routing front (services/ulwRouting.h): engine, requests, route styling, itinerary,
  // turn-by-turn and isochrones. Made at first parenting with the OpenStreetMap engine and the
  // route type rtCar; nil before.
  TLWRouting* Routing() const noexcept { return FRouting.get(); }
  ui::TUITimer* RepaintTimer() const noexcept { return FThreadedTimer.get(); }
  ui::TUITimer* AnimationTimer() const noexcept { return FThreadedPumpRotation.get(); }
  // The loop sleeps: both timers are paused until work comes (see the top of this file).
  bool LoopAsleep() const noexcept { return FLoopAsleep; }
  // The one-shot wake-up of a sleeping loop that has work due later; paused when none is due.
  ui::TUITimer* WakeUpTimer() const noexcept { return FWakeUpTimer.get(); }

  // Tiles -----------------------------------------------------------------------------------
  // Tile report of the base tile server: at the current zoom, status 0 marks the tile's cell as
  // asked (and the screen as incomplete), 1 as arrived, and a repaint is requested; a negative
  // status (an error) raises OnTilesTimeout. Ignored while the server is paused or cancelled.
  void doOnLoadTile(TObject* sender, int32_t x, int32_t y, int32_t z, int32_t t);
  // The base server lost its connection: every download queue is emptied, OnErrorConnexion.
  void doErrorConnexion(TObject* Sender);
  // Tile settings of the base tile server.
  TTileServerInfo* getTileServerInfo();
  // The base server's cache was cleared: the bounds changed; a new qualified cache name is
  // announced to the observers (3087) and to OnChangeTileServer.
  void TileServerChanged(TObject* server);
  // Switches the map to a vector tile server described by a style document: a local file, or an
  // address fetched on the calling thread with the short limits of a tile-setup request
  // (skTileSetup, core/ulwHttp_service.h), as is the TileJSON document its source names. False,
  // changing nothing, when the document cannot be read or is empty, LastServiceError then
  // saying why for an address; a TileJSON document that cannot be fetched, or whose answer holds
  // no "tiles" list (a page sent with 200), leaves its reason there too. What the style itself refuses is in LWCanvas()->VectorStyles() (LastError,
  // Messages).
  bool setVMTTileServer(const std::string& VMTStyleUrl, const std::string& StyleName,
                        const TOnMapServerTilePath& TileFilename);
  TTileServer TileServer() const noexcept { return FTileServer; }
  // Selects the provider of the base server.
  void setTileServer(TTileServer Value);
  int64_t MaximumTilesTimeout() const noexcept { return FMaximumTilesTimeout; }
  void setMaximumTilesTimeout(int64_t Value) noexcept { FMaximumTilesTimeout = Value; }

  // Overlays --------------------------------------------------------------------------------
  TLWOverlayTileLayerList& OverlayTiles() override { return FOverlays; }
  TLWOverlayTileLayer* getOverlayTilesByName(const std::string& value) override;
  TLWOverlayTileLayer* AddOverlayTiles(const TOnMapServerTilePath& getOverlayTiles, const std::string& Name,
                                       uint8_t MaxZoom, uint8_t MinZoom, TTileServer aTileServer) override;
  void RemoveOverlayTiles(TLWOverlayTileLayer* overlay);

  // View model (control/ulwOrvaneControl_view.cpp) -------------------------------------------
  // The view: centre, integer zoom plus a fractional factor in hundredths of a level, the drawn
  // tile size, and the screen position (FX, FY) of the world's top-left pixel. Screen positions
  // here are the control's unrotated pixels times the display scale; world pixels are 64-bit.
  double latitude() const noexcept { return FLatitude; }
  double longitude() const noexcept { return FLongitude; }
  void setlatitude(double Value);
  void setlongitude(double Value);
  TLatLng GetCenter() const noexcept { return TLatLng{FLongitude, FLatitude}; }
  TLatLng Center() const noexcept { return GetCenter(); }
  // Stores the centre (FNewCenter) and centres on it.
  void setCenter(double Lat, double Lng);
  // The centring step: moves the view so that LatLng is in its middle and updates the bounds.
  void _SetCenter(const TLatLng& LatLng);
  // The world state's move request: centres on (Lat, Lng).
  void WorldMoveTo(double Lat, double Lng) { setCenter(Lat, Lng); }
  // Centres one tenth of the way towards a near target, at once on a far one.
  void Scrollto(double Lat, double Lng);
  // Pans in 250 ms to the point DistanceKM away from the centre along the bearing Direction
  // (degrees clockwise from north).
  void Move(double Direction, double DistanceKM);
  // Zoom, always within MinZoom..MaxZoom (MaxZoom never above 23).
  void SetZoom(uint8_t zoom);
  uint8_t Zoom() const noexcept { return FZoom; }
  uint8_t MaxZoom() const noexcept { return FMaxZoom; }
  uint8_t MinZoom() const noexcept { return FMinZoom; }
  void setMaxZoom(uint8_t Value);
  void setMinZoom(uint8_t Value);
  // One level towards NewZoom, the point LatLngZoom staying where it is on the screen.
  void ZoomAround(const TLatLng& LatLngZoom, uint8_t NewZoom);
  // Fractional zoom, in hundredths of a level (-999..899).
  int32_t ZoomScaleFactor() const noexcept { return FZoomScaleFactor; }
  void setZoomScaleFactor(int32_t Value);
  void _setZoomScaleFactor(int32_t F);
  void ZoomScaleFactorAround(const TLatLng& P, int32_t F);
  void ZoomScaleFactorAroundFix(const TLatLng& P, int32_t F);
  double NumericalZoom() const noexcept;
  void setNumericalZoom(double Value);
  int32_t TileSize() const noexcept { return FTileSize; }
  void setTileSize(int32_t N);
  int32_t TilePPI() const noexcept { return FTilePPI; }
  void setTilePPI(int32_t N);
  float ScaleFactor() const;
  void setScaleFactor(float x);
  // The map drawn as a square larger than its parent (its larger side plus two tiles), centred on
  // it, so that a rotation leaves no empty corners. Only inside a parent that is not the host's
  // form; the bounds are those of the part the parent shows.
  bool OverSizeForRotation() const noexcept { return FOverSizeForRotation; }
  void setOverSizeForRotation(bool Value);
  // Re-applies the square size after the parent's size changed.
  void doOverSizeResize();
  // High-resolution tiles (320 pixels per inch) at display scale 1; the shapes stay as they are.
  bool HiRes() const noexcept { return FHiRes; }
  void setHiRes(bool Value);
  // Bounds of the view.
  double NorthEastLatitude() const;
  double NorthEastLongitude() const;
  double SouthWestLatitude() const;
  double SouthWestLongitude() const;
  // Fits the box in the view (the zoom goes down from MaxZoom until the box is seen whole).
  void fitBounds(double NELat, double NELng, double SWLat, double SWLng);
  void fitBounds();
  // The area of a plus code.
  void fitBounds(const TlwOLC_CODEAREA& Area);
  // The box of the first group holding shapes, widened by every further visible group holding
  // shapes; nothing when no group holds any.
  void fitBounds(const std::vector<TLWShapes*>& Groups);
  void fitBoundsRadius(double dLat, double dLng, double dRadiusKm);
  // Fits the view in the box (the zoom goes up from MinZoom until a corner leaves the view).
  void Bounds(double NELat, double NELng, double SWLat, double SWLng);
  void Bounds(const TBoundsLatLng& Box);
  // Limits the view to a box; UnBoundingBox gives back the whole world.
  void BoundingBox(double NELat, double NELng, double SWLat, double SWLng);
  void UnBoundingBox();
  double _min_Latitude() const noexcept { return F_min_Latitude; }
  double _max_Latitude() const noexcept { return F_max_Latitude; }
  double _min_longitude() const noexcept { return F_min_longitude; }
  double _max_longitude() const noexcept { return F_max_longitude; }
  bool LimitBoxFlagged() const noexcept { return Flag_LimitBox; }
  bool LimitBorder() const noexcept { return FLimitBorder; }
  // Bounds update; UpdateBounds does nothing while a centring runs. Answers whether the tile
  // window changed.
  bool UpdateBounds(bool ANotify);
  bool _UpdateBounds(bool ANotify);
  // Screen pixel -> position (clamped to the world and to the limit box, which it flags).
  TLatLng FromXYToLatLng(int64_t X, int64_t Y);
  // Position -> screen pixel.
  void FromLatLngToXY(double Lat, double Lng, int64_t& X, int64_t& Y) const;
  void FromLatLngToXY(const TLatLng& LatLng, int64_t& X, int64_t& Y) const;
  // World pixel under a screen pixel, clamped to the world.
  void GetMouseMapPixel(int64_t X, int64_t Y, int64_t& WX, int64_t& WY) const;
  // World pixel of the view's top-left corner.
  void WorldLeftTop(int64_t& X, int64_t& Y) const;
  void setWorldLeftTop(int64_t X, int64_t Y);
  int64_t ScreenX() const noexcept { return FX; }
  int64_t ScreenY() const noexcept { return FY; }
  // Scrolls by a screen vector (turned by the rotation).
  void ScrollXY(int32_t X, int32_t Y);
  TLatLng ScrollLatLngXY(double Lat, double Lng, int32_t X, int32_t Y);
  TPositionOnMap GetPositionOnMap(double Lat, double Lng);
  void FromLatLngToBoundingBoxTile(double Lat, double Lng, double& NELat, double& NELng, double& SWLat,
                                   double& SWLng, int32_t aTileSize = 0);
  void BoundingBoxTiles(double& NELat, double& NELng, double& SWLat, double& SWLng);
  void BoundingBoxTilesScreen(double& NELat, double& NELng, double& SWLat, double& SWLng);
  void setProjection(TOnProjectionLatLngToXY ProjLatLngToXY, TOnProjectionXYToLatLng ProjXYToLatLng);
  // Screen point of the rotated control -> unrotated control pixel, and back (about the centre).
  ui::TPointF UnrotatePoint(ui::TPointF P) const;
  ui::TPointF RotatePoint(ui::TPointF P) const;
  // Raised when the view had to be brought back into the limit box.
  TNotifyEvent OnOutOfBounds;
  TOnMapLatLng OnMapMove;
  TNotifyEvent OnBeforeChangeMapZoom;
  TNotifyEvent OnChangeMapZoom;
  float RotationAngle() const noexcept { return FRotationAngle; }
  void setRotationAngle(float Value);
  // Asks for a repaint (the counter the repaint tick reads) and disarms a delayed one; ignored
  // while shapes are destroyed. The value (a TFrameKey) is not used.
  void doRepaint(int32_t value) override;
  int32_t RepaintRequests() const noexcept { return FDoRepaint; }
  void LW_Repaint();

  // Painting (control/ulwOrvaneControl_paint.cpp) --------------------------------------------
  // The control paints from the bitmap of its drawing surface (LWCanvas). A render
  // (RepaintMap(false)) fills that bitmap: the empty-tile colour, the tiles of the last complete
  // zoom scaled up while the current zoom loads (from the caches only), the base grid walked from
  // its last column and row to its first with each cell's overlay tiles right after its base tile,
  // the vector-tile icons and labels once every base tile is drawn, 3059 and OnMapPaint, the
  // shapes, 3060 and OnShapesPaint, the reticle; then it copies the bitmap to the screen, takes one
  // inertia step and, once every asked tile (base and overlays) was drawn, sends 3069 and raises
  // OnCompleteTiles. A paint with a valid bitmap only copies it. The host's paint (Paint) calls the
  // render; an error raised inside it is handed to the dispatcher's exception handler (the frame
  // still shows the previous bitmap) and the next frame renders again.
  //
  // A program that renders a picture without a window does this (the repaint timer drives the
  // renders; tiles arrive through the dispatcher):
  //   ui::THeadlessHost host(1920, 1080);
  //   auto* map = new TOrvaneControl(host.Form());          // freed with the host's form
  //   map->SetBounds(0, 0, 1920, 1080);
  //   map->Loaded();                                         // complete it before choosing tiles
  //   map->setTileServer(...) / map->setLocalArchive(...) / getTileServerInfo()->setGetTileStream(...);
  //   map->setCenter(lat, lng); map->SetZoom(z); map->setRotationAngle(a);
  //   bool done = false; map->OnCompleteTiles = [&](TObject*) { done = true; };
  //   map->Invalidate();
  //   Dispatcher().pumpUntil([&] { return done; }, timeoutMs);   // false: some tiles are missing
  // (the timers run on the library clock; pumpUntil waits in real time). Without the timers,
  // map->RepaintMap(false) renders once into LWCanvas()->Bitmap() (setOffScreen(true) skips the
  // copy to the screen).
  //   TBitmap* picture = map->ScreenShot();                  // or LWCanvas()->Bitmap()
  //   picture->SaveToFile("map.png");
  // OnTilesTimeout reports a tile that failed; the picture then shows the empty-tile colour there.
  void RepaintMap(bool UseBitmap = false);
  // The host's paint and size change.
  void Paint(cairo_t* cr) override;
  void Resize() override;
  // Raised by Resize once the view has its new size.
  TNotifyEvent OnResize;
  // Clears the tile grid, marks the bounds changed and makes the bitmap invalid; off screen the
  // render runs at once, on screen (unless drawing is locked) a repaint is requested.
  void Invalidate();
  // Arms one repaint after the given time unless one is armed already.
  void Delayed_Repaint(int64_t repaint_after_ms);
  bool OkDraw() const noexcept { return FDoDraw == 0; }
  // Tile report of an overlay's server: an arrived tile asks for a repaint.
  void doOnLoadOverlayTile(TObject* Sender, int32_t x, int32_t y, int32_t z, int32_t t);
  // Which overlays may draw in this render (an overlay that waits for completeness draws only
  // once its whole screen is cached, or while the map moves).
  void CheckOverlaysReady();
  // Whether the base server holds the whole screen (Moving: at once true while the map moves).
  bool isBaseMapReady(bool Moving);
  bool isBaseMapReady(double Lat, double Lng, uint8_t Zoom);
  // Start tile of the view at another zoom (and its screen offset in FLowFX, FLowFY).
  TPoint getLowLevelStartXY(uint8_t Zoom);
  // Preloading of the neighbouring zooms (only with PrechargingTiles on; errors are ignored).
  void LoadScreenZoom(double Lat, double Lng);
  void LoadScreenZoom(uint8_t Zoom, double Lat, double Lng);
  void LoadScreenZoomAround(const TLatLng& LatLng, uint8_t Zoom);
  void LoadScreenZoom(TLWOverlayTileLayer* Overlay);
  // Stops the running move (one repaint follows); ends a started map drag (OnMapDragEnd, 3050).
  void StopMove();
  void StopDrag();
  // The reticle (while the right button is down or a zoom runs) and the attribution text.
  void Draw_Reticle();
  std::string AttributionText() const;
  void FMXDraw_Copyright(TCanvas& Canvas);
  // Where the attribution text goes with Canvas's font scale (also AttributionBox), measured
  // without painting: the furniture drawn before it keeps clear of it.
  TRectF MeasureAttribution(TCanvas& Canvas);
  // The visible part of the view at true size, from the drawing surface's bitmap (on screen as
  // off screen). Owned by the control; nil before the first size.
  TBitmap* ScreenShot();
  TBitmap* getBitmap() { return ScreenShot(); }
  // Render off screen (no copy to the screen; a render runs at once on Invalidate).
  // Pictures of other places rendered by hidden maps (control/ulwOffScreenScreenShot.h): made on
  // first use (nil while the control is being destroyed), freed with the control.
  TLWOffScreenScreenShot* ScreenShots();
  // Frees the service now: what renders is cancelled, what waits is dropped, the pool is freed.
  void FreeScreenShots();
  bool OffScreen() const noexcept { return FOffScreen; }
  void setOffScreen(bool Value) noexcept { FOffScreen = Value; }
  bool DirectPaintToForm() const noexcept { return FDirectPaintToForm; }
  void setDirectPaintToForm(bool Value) noexcept { FDirectPaintToForm = Value; }
  // The base server's flag, set on every server.
  bool DirectLoadLocalTile() const;
  void setDirectLoadLocalTile(bool Value);
  TAlphaColor EmptyTileColor() const noexcept { return FEmptyTileColor; }
  void setEmptyTileColor(TAlphaColor Value);
  bool HideShapesWhenWaitingTile() const noexcept { return FHideShapesWhenWaitingTile; }
  void setHideShapesWhenWaitingTile(bool Value) noexcept { FHideShapesWhenWaitingTile = Value; }
  bool HideShapesWhenZoom() const noexcept { return FHideShapesWhenZoom; }
  void setHideShapesWhenZoom(bool Value) noexcept { FHideShapesWhenZoom = Value; }
  bool DrawOverlayTilesWhenMoving() const noexcept { return FDrawOverlayTilesWhenMoving; }
  void setDrawOverlayTilesWhenMoving(bool Value) noexcept { FDrawOverlayTilesWhenMoving = Value; }
  // State of the last render.
  bool Valide_Map() const noexcept { return FValide_Map; }
  bool BackgroundComplete() const noexcept { return FBackgroundComplete; }
  bool ScreenCompleted() const noexcept { return FScreenComplete; }
  bool ScreenCompleteBaseTile() const noexcept { return FScreenCompleteBaseTile; }
  int32_t RequestTiles() const noexcept { return FRequestTiles; }
  int32_t DrawTiles() const noexcept { return FDrawTiles; }
  int32_t DrawBaseTiles() const noexcept { return FDrawBaseTiles; }
  int32_t GridMaxX() const noexcept { return FMaxX; }
  int32_t GridMaxY() const noexcept { return FMaxY; }
  int32_t MaxTiles() const noexcept { return FMaxTiles; }
  int32_t StartX() const noexcept { return startX; }
  int32_t StartY() const noexcept { return startY; }
  uint8_t LowZoom() const noexcept { return FLowZoom; }
  // The zoom whose base tiles the view shows: the view's zoom, or the base source's deepest zoom
  // when the view lies deeper (its tiles are then drawn larger, and the screen is complete once
  // they are all drawn).
  uint8_t BaseTileZoom() const;
  bool InPaint() const noexcept { return inPaint; }
  uint64_t RenderCount() const noexcept { return FRenderCount; }
  // Starts coasting as a released drag does: Vector pixels moved in Duration ms.
  void StartInertia(int32_t VectorX, int32_t VectorY, int64_t Duration);
  using TOnMapPaint = std::function<void(TObject* Sender, TLWCanvas* Canvas)>;
  using TOnReticlePaint = std::function<void(TObject* Sender, TLWCanvas* Canvas, int32_t X, int32_t Y)>;
  TOnMapPaint OnMapPaint, OnShapesPaint;
  TOnReticlePaint OnReticlePaint;
  TNotifyEvent OnCompleteTiles;

  // Input (control/ulwOrvaneControl_input.cpp) ------------------------------------------------
  // Pointer input in control pixels (the FMX-style overrides round them and call these).
  void MouseDownInit(ui::TMouseButton Button, int32_t X, int32_t Y);
  void MouseMoveInit(int32_t X, int32_t Y);
  void MouseUpInit(ui::TMouseButton Button, int32_t X, int32_t Y);
  // The host's double click (between the second press and its release).
  void DblClick() override;
  bool isMouseDownButton(ui::TMouseButton Button) const noexcept { return FMouseDown && FMouseDownButton == Button; }
  bool PointInObject(float X, float Y) const;
  void MoveMapIfMouseReachesEdge(int32_t Margin);
  // Rebuilds the line drawn from the edited line's last vertex to the pointer (and on to the
  // first vertex for a polygon).
  void DrawEditShadowLine();
  // Two-finger touches and the host's gestures.
  void doOnTouch(const std::vector<ui::TPointF>& Touches, TTouchAction Action);
  void doZoomTouch(const std::vector<ui::TPointF>& Touches, TTouchAction Action);
  void doMapGesture(const TGestureEvent& Event);
  bool Draggable() const noexcept { return FDraggable; }
  void setDraggable(bool Value) noexcept { FDraggable = Value; }
  TDragRect DragRect() const noexcept { return FDragRect; }
  void setDragRect(TDragRect Value) noexcept { FDragRect = Value; }
  ui::TMouseButton MouseButtonDragZoom() const noexcept { return FMouseButtonDragZoom; }
  void setMouseButtonDragZoom(ui::TMouseButton Value) noexcept { FMouseButtonDragZoom = Value; }
  bool MouseWheelZoom() const noexcept { return FMouseWheelZoom; }
  void setMouseWheelZoom(bool Value) noexcept { FMouseWheelZoom = Value; }
  int32_t WheelZoomScaleFactorIncrement() const noexcept { return FWheelZoomScaleFactorIncrement; }
  void setWheelZoomScaleFactorIncrement(int32_t Value) noexcept { FWheelZoomScaleFactorIncrement = Value; }
  bool SuperZoom() const noexcept { return FSuperZoom; }
  void setSuperZoom(bool Value) noexcept { FSuperZoom = Value; }
  bool DblClickZoom() const noexcept { return FDblClickZoom; }
  void setDblClickZoom(bool Value) noexcept { FDblClickZoom = Value; }
  bool InertiaScroll() const noexcept { return FInertiaScroll; }
  void setInertiaScroll(bool Value) noexcept { FInertiaScroll = Value; }
  bool ReverseScrollingDirection() const noexcept { return FScrollingDirection < 0; }
  void setReverseScrollingDirection(bool Value) noexcept { FScrollingDirection = Value ? -1 : 1; }
  TShapeDragMode ShapeDragMode() const noexcept { return FShapeDragMode; }
  void setShapeDragMode(TShapeDragMode Value) noexcept { FShapeDragMode = Value; }
  int64_t TimeLongClick() const noexcept { return FTimeLongClick; }
  void setTimeLongClick(int64_t Value) noexcept { FTimeLongClick = Value; }
  bool TouchZoom_NoPan() const noexcept { return FTouchZoom_NoPan; }
  void setTouchZoom_NoPan(bool Value) noexcept { FTouchZoom_NoPan = Value; }
  bool EnableTouchRotation() const noexcept { return FEnableTouchRotation; }
  void setEnableTouchRotation(bool Value) noexcept { FEnableTouchRotation = Value; }
  int32_t SpeedRotation() const noexcept { return FSpeedRotation; }
  void setSpeedRotation(int32_t Value) noexcept { FSpeedRotation = Value; }
  bool TwoOrMoreFingers() const noexcept { return FTwoOrMoreFingers; }
  bool ZoomEffectEnabled() const noexcept { return FZoomEffect; }
  void setZoomEffect(bool Value) noexcept { FZoomEffect = Value; }
  // The coasting a release left: the drag vector and the drag time (0: no coasting).
  int32_t InertiaVectorX() const noexcept { return FVectorX; }
  int32_t InertiaVectorY() const noexcept { return FVectorY; }
  int64_t InertiaDivisor() const noexcept { return FSpeed; }
  TLatLng MouseLatLng() const noexcept { return FMouseLatLng; }
  // The button of the last press (kept after its release).
  ui::TMouseButton MouseDownButton() const noexcept { return FMouseDownButton; }
  // Forgets the time of the last press (no long click can come of it).
  void ResetMouseDownTime() noexcept { FDownTime = 0; }
  // The free-hand drawing and lasso tool (tools/ulwNativeFreeHand.h), made on first use once the
  // shape manager exists (nil before); Clear makes its shapes again.
  TLWNativeFreeHand* FreeHand();
  // The snapping of dragged markers onto guide lines (tools/ulwSnapDrag.h), made on first use.
  TLWSnapDrag* SnapDrag();
  bool InDblClick() const noexcept { return FDblClick; }
  bool MapDragStarted() const noexcept { return FDragStart; }
  double SelectedArea() const noexcept { return FSelectedArea; }
  TOnMapLatLng OnMapMouseDown, OnMapMouseUp, OnMapMouseMove, OnMapClick, OnMapLongClick, OnMapRightClick,
      OnMapDblClick, OnEditMapClick;
  TOnMapMouseWheel OnMapMouseWheel;
  TNotifyEvent OnMapDragStart, OnMapDrag, OnMapDragEnd, OnMapEnter, OnMapLeave;
  TOnMapSelect OnMapSelectRect, OnMapSelectChange;
  TOnMapShapeEvent OnShapeMouseDown, OnShapeMouseUp, OnShapeMouseOver, OnShapeMouseOut, OnShapeClick,
      OnShapeLongClick, OnShapeRightClick, OnShapeDblClick, OnShapeDragEnd;
  TOnMapShapeDrag OnShapeDrag;
  // A left click on a cluster (before the map zooms to the cluster's box when the cluster zooms
  // when clicked and the zoom is below MaxZoom).
  std::function<void(TObject* Sender, TLWCluster* Cluster)> OnClusterClick;
  // A click on the map with an edited line and no OnEditMapClick appends the point to the line.
  bool EditableAddPointByClickOnMap() const noexcept { return FEditableAddPointByClickOnMap; }
  void setEditableAddPointByClickOnMap(bool Value) noexcept { FEditableAddPointByClickOnMap = Value; }
  // The end of a zoom gesture drops the fractional zoom and gives the tile size back.
  bool FullZoomAfterGestureZoom() const noexcept { return FFullZoomAfterGestureZoom; }
  void setFullZoomAfterGestureZoom(bool Value) noexcept { FFullZoomAfterGestureZoom = Value; }
  // The colour of the drawing surface's pixel under a point of the view (scaled pixels, as
  // FromXYToLatLng takes them) or under the pointer; 0 without a picture or outside it.
  TAlphaColor GetXYColor(int32_t X, int32_t Y) const;
  TAlphaColor GetMouseColor() const;
  // The long press of the animation tick: a button held without moving for TimeLongClick ms.
  // A hovered editable line takes a point at the pointer first (before its hovered segment,
  // offered to its OnDblClickEditLine); then OnLongPress (sender: the hovered shape, else the
  // control) and, over a shape, 3081 and the shape's OnShapeLongPress.
  void doLongPress();
  TNotifyEvent OnLongPress;
  // The host's zoom gesture while TouchZoom_NoPan is on: the drawn tile size follows the
  // fingers between half and one and a half times its start size, and the zoom level changes
  // when it passes either bound. setViewZoom applies one step; true when the zoom changed.
  void handleGestureZoom(const TGestureEvent& Event);
  bool setViewZoom(int32_t StartSize, int32_t NewSize, const TLatLng& StartCenter, const TLatLng& ZoomPoint,
                   uint8_t TargetZoom, int32_t Threshold);

  // Secondary views and split map (control/ulwOrvaneControl_views.cpp) ----------------------
  // A secondary view shows this control's shapes (its shape manager takes this one as master).
  // A view is detached from this control when either of them goes first.
  void AddView(TOrvaneControl* View);
  void ReleaseView(TOrvaneControl* View);
  void ReleaseAllView();
  TOrvaneControl* View(int32_t Index) const noexcept;
  TOrvaneControl* getView(int32_t Index) const noexcept { return View(Index); }
  int32_t ViewCount() const noexcept { return static_cast<int32_t>(FViewList.size()); }
  void RepaintView();
  // The own observer's events, attached to the views.
  void WM_Subject_Destroy(TObject* Sender);
  void WM_Shape_Move(TObject* Shape);
  // While this control is a secondary view: offered each master's shape the view would show
  // (sender: this control); Cancel leaves it out of the view. Handed to the shape manager.
  using TOnAddShapeToView = std::function<void(TObject* Sender, TLWShape* Shape, bool& Cancel)>;
  const TOnAddShapeToView& OnAddShapeToView() const noexcept { return FOnAddShapeToView; }
  void setOnAddShapeToView(TOnAddShapeToView Value);
  // A second map to the right of this one, continuing its picture; freed with this control.
  bool SplitMap() const noexcept { return FMapRight != nullptr; }
  void setSplitMap(bool Value);
  TOrvaneControl* RightMap() const noexcept { return FMapRight.get(); }
  ui::TControl* SplitterMap() const noexcept { return FSplitterMap.get(); }
  void LeftMapMove(TObject* Sender);
  void RightMapMove(TObject* Sender);
  void LeftChangeMapZoom(TObject* Sender);
  void RightChangeMapZoom(TObject* Sender);

  // Main loop -------------------------------------------------------------------------------
  // Repaint tick and animation tick.
  void doThreadTimer();
  void doThreadPumpRotation();
  // One step of the running zoom and pan animations; stops the running animation.
  void doAnimationZoom();
  void doAnimationPan();
  void doStopAnimation();
  TMapAnimation MapAnimation() const noexcept { return FMapAnimation; }
  TLastAction LastAction() const noexcept { return FLastAction; }
  // Pans to (Lat, Lng) in max_time_pan ms (250 when not positive).
  void PanTo(double Lat, double Lng, int32_t max_time_pan = 0);
  int32_t MaxTimePan() const noexcept { return FMaxTimePan; }
  // Starts a rotation animation to value; false when one runs or when it was applied at once.
  bool AnimRotationAngleTo(int32_t value);
  bool isMoving() const;
  // Stores the centre and queues its application (3061) while the map is active.
  void DelayCenter(double Lat, double Lng);

  // Active: the deactivation counter is 0. Each deactivation needs one activation.
  bool Active() const noexcept { return FMapActive == 0; }
  void setMapActive(bool Value);
  int32_t MapActiveCounter() const noexcept { return FMapActive; }
  // Both timers' interval; never below 16 ms.
  uint32_t TimerSpeed() const;
  void setTimerSpeed(uint32_t Value);
  // The host drives the loop: the timers are paused and ProcessMessages runs both ticks.
  bool useExternControlIDLE() const noexcept { return FuseExternControlIDLE; }
  void setIdle(bool Value);
  void ProcessMessages();
  // The host handles application events itself (true) or the control listens to its host.
  bool UseExternControlEvents() const noexcept { return FuseExternControlEvents; }
  void SetuseExternControlEvents(bool Value);
  bool Foreground() const noexcept { return FForeground; }
  bool HandleAppEvent(ui::TApplicationEvent Event, void* Context);

  // Deferred-queue handlers.
  void LW_Set_Rotation(TObject* Sender);
  void LW_PanTo(TObject* Sender);
  void LW_ONLOAD(TObject* Sender);
  void LW_ONFOCUS(TObject* Sender);
  void LW_Bounds(TObject* Sender);
  void LW_OnDirection(TObject* Sender);
  void LW_Center(TObject* Sender);
  // Fits the view to a group, a shape list, a line or the selection (nil: into the limit box),
  // then 3078, OnMapFitBounds and 3041. Objects of another map, and groups or lists freed since
  // the message was posted, are ignored.
  void LW_FitBounds(TObject* Sender);
  // Scrolls the view until the shape of this map is wholly in it.
  void LW_ShowAll(TObject* Sender);
  // Shows the shape's hint in the hint window above it, hidden after the shape's hint delay.
  void LW_ShowHint(TObject* Sender);
  // Events of the loop: the view was fitted to an object (sender: the object); the pointer
  // stopped TimeMouseStop ms over a shape (sender: the shape) or over the map. (The long press
  // is OnLongPress, with the input's doLongPress.)
  TNotifyEvent OnMapFitBounds;
  TNotifyEvent OnShapeOverIntent;
  TOnMapLatLng OnMapMouseStop;
  int64_t TimeMouseStop() const noexcept { return FTimeForMouseStop; }
  void setTimeMouseStop(int64_t Value) noexcept { FTimeForMouseStop = Value; }

  // Settings of this Part -------------------------------------------------------------------
  int32_t ZoomEffectDelay() const noexcept { return FZoomEffectDelay; }
  void setZoomEffectDelay(int32_t Value) noexcept { FZoomEffectDelay = Value; }
  bool ZoomEffect() const noexcept { return FZoomEffect; }
  bool CancelAnimationWhenRotation() const noexcept { return FCancelAnimationWhenRotation; }
  void setCancelAnimationWhenRotation(bool Value) noexcept { FCancelAnimationWhenRotation = Value; }
  bool SSL() const noexcept { return FSSL; }
  void setSSL(bool Value);
  // LocalCache: the base server's disk-cache folder (empty when none).
  std::string LocalCache() const;
  std::string getLocalCache() const { return LocalCache(); }
  void setLocalCache(const std::string& Value);
  float ScreenScale() const noexcept { return FScreenScale; }
  int32_t PixelsPerInch() const noexcept { return FPixelPerInch; }
  int32_t MaxBitmapSide() const noexcept { return FMaxBitmapSide; }

  // The map's HTTP user agent, copied by new overlays.
  std::string UserAgent() const override { return FUserAgent; }

  // Providers, overlays, keys and caches (ulwOrvaneControl_servers.cpp) ---------------------
  // "All servers": the base tile server and the server of every overlay. Settings made before
  // an overlay exists reach it when it is created.
  void SetTileServer(TTileServer Value) { setTileServer(Value); }
  TTileServer getTileServer() const;
  // TileServerOpacity: the base server's tile opacity.
  double getTileServerOpacity() const;
  void setTileServerOpacity(double Value);
  // Adds an overlay of a built-in provider (named after it); the same provider again returns the
  // first layer. Raises EOverlayError when the provider's projection differs from the base map's.
  TLWOverlayTileLayer* AddOverlayTileServer(TTileServer Value);
  // Adds an overlay fed by a tile-stream callback.
  TLWOverlayTileLayer* AddOverlayStreamTiles(const TOnMapServerTileStream& getOverlayStreamTiles,
                                             const std::string& Name, uint8_t MaxZoom, uint8_t MinZoom);
  // Adds a WMS overlay (always a new layer, named after its layers).
  TLWOverlayTileLayer* AddOverlayTileServerWMS(const std::string& Url, const std::string& layers, int32_t ESPG);
  void RemoveOverlayTiles(TTileServer Value);
  void RemoveOverlayTiles(const std::string& Name);
  void RemoveOverlayTiles(int32_t Index);
  void RemoveAllOverlayTiles();
  void TileServerWMS(const std::string& Url, const std::string& layers, int32_t ESPG);
  void WMS_Legend(bool show, TLegendPosition position, uint8_t Opacity, int32_t XMargin, int32_t YMargin);
  std::string getTimeTileServerWMS() const;
  void setTimeTileServerWMS(const std::string& Value);
  // Puts a tile into the memory cache of the overlay's server (of the base server when nil).
  void AddStreamTile(TMemoryStream* TileStream, int32_t X, int32_t Y, int32_t Z, TLWOverlayTileLayer* OverlayTile);
  // The base provider's attribution text; written, the attribution is measured again and the
  // docked components follow.
  void setCopyrightTile(const std::string& Value);
  std::string CopyrightTile() const;
  // The address of tile (X, Y, Z) of a server that numbers tiles from the centre of the world,
  // for the map's tile size (empty when the tile lies off the map).
  std::string XYZToGeoBaseTile(int32_t X, int32_t Y, int32_t Z, const std::string& geoStreamServerURL,
                               int32_t geoTilesPerSuperTile, bool geoSatellite) const;
  void XYZToGeoBaseTile(int32_t X, int32_t Y, int32_t Z, const std::string& geoStreamServerURL,
                        int32_t geoTilesPerSuperTile, bool geoSatellite, std::string& out) const {
    out = XYZToGeoBaseTile(X, Y, Z, geoStreamServerURL, geoTilesPerSuperTile, geoSatellite);
  }

  // Service keys.
  std::string getBingKey() const;
  void setBingKey(const std::string& Value);
  // CloudMadKey.
  std::string getCloudMadeKey() const;
  void setCloudMadeKey(const std::string& Value);
  std::string getMapQuestKey() const;
  void setMapQuestKey(const std::string& Value);
  std::string getHereID() const;
  void setHereID(const std::string& Value);
  std::string getMapBoxKey() const { return FMapBoxKey; }
  void setMapBoxKey(const std::string& Value);
  std::string getOpenCycleMapKey() const { return FOpenCycleMapKey; }
  void setOpenCycleMapKey(const std::string& Value);
  std::string getStadiaMapsKey() const { return FStadiaMapsKey; }
  void setStadiaMapsKey(const std::string& Value);
  std::string getAzureKey() const { return FAzureKey; }
  void setAzureKey(const std::string& Value);
  std::string getMaptilerKey() const { return FMaptilerKey; }
  void setMapTilerKey(const std::string& Value);
  std::string getDigitalGlobeToken() const { return FDigitalGlobeToken; }
  void setDigitalGlobeToken(const std::string& Value);
  std::string getVectorMapZenKey() const { return FVectorMapZenKey; }
  void setVectorMapZenKey(const std::string& Value);
  std::string getHereParam() const { return FHereParam; }
  void setHereParam(const std::string& Value);
  std::string getPTVKey() const { return FPTVKey; }
  void setPTVKey(const std::string& Value);
  std::string getTraceStrackKey() const { return FTraceStrackKey; }
  void setTraceStrackKey(const std::string& Value);
  std::string getTomTomKey() const { return FTomTomKey; }
  void setTomTomKey(const std::string& Value);
  std::string getAqicnKey() const;
  void setAqicnKey(const std::string& Value);
  std::string getIgnKey() const;
  void setIgnKey(const std::string& Value);
  // OpenRouteServiceKey: kept by the geocoding front; ignored and read empty without one.
  std::string getOpenRouteServiceKey() const;
  void setOpenRouteServiceKey(const std::string& Value);

  // Connection settings.
  void setProxyParams(const std::string& Server, int32_t port, const std::string& username,
                      const std::string& password);
  void setUseWinINET(bool Value);
  void setTileHeader(const std::string& Name, const std::string& Value);
  void setUserAgent(const std::string& Value);
  bool OnlyLocal() const noexcept { return FOnlyLocal; }
  void setOnlyLocal(bool Value);

  // Caches. LocalCache raises EArgumentException for a name without a folder part; the archive
  // needs a local cache and an existing file.
  // LocalArchive: the file name of the open archive, empty when none.
  std::string getLocalArchive() const;
  void setLocalArchive(const std::string& Value);
  TLWMapZip* MapArchive() const noexcept { return FMapZip.get(); }
  double MaxDayInCache() const noexcept { return FMaxDayInCache; }
  void setMaxDayInCache(double Value);
  // TileCacheSize: tiles of the memory cache, the base server's value, given to all servers.
  uint16_t getCacheSize() const;
  void SetCacheSize(uint16_t Value);
  void ClearTilesThread();
  void ClearMemoryCache();

private:
  // The web services' share of the cache settings (ulwOrvaneControl_front.cpp): the folder for the
  // weather client, and for the geocoding front when it has none of its own; the archive for the
  // front (nil closes it).
  void servicesLocalCache(const std::string& Value);
  void servicesMaxDayInCache(double Value);
  void frontMapZip(TLWMapZip* Value);
  // The SSL flag for the geocoding fronts (the one in use and the map's own), and the scheme of
  // their place search's address when it holds "overpass".
  void servicesSSL(bool Value);

public:
  void ClearMemoryCacheAndDisconnect();
  void CheckCacheSize();
  // Tiles of the screen are fetched again instead of read from the disk cache; the paint that
  // completes the base map calls EndForceRefreshDisplayedTiles.
  void ForceRefreshDisplayedTiles();
  bool ForcingRefreshDisplayedTiles() const noexcept { return FForceRefreshDisplayedTiles; }
  void EndForceRefreshDisplayedTiles();

  // Marker scaling, hints. ScaleMarkerToZoom: the shapes' scale follows the zoom (a scale hook
  // is installed in the shape manager; reads true whenever a hook is set).
  bool getScaleMarkerToZoom() const;
  void setScaleMarkerToZoom(bool Value);
  TOnGetScale getOnGetScale() const;
  void setOnGetScale(const TOnGetScale& Value);
  bool DontScaleMarkerToZoomIfSelected() const;
  void setDontScaleMarkerToZoomIfSelected(bool Value);
  bool ReadyToClose() const;
  void ShowHintAtPos(double Lat, double Lng, const std::string& Hint, int32_t DelayHint);
  // The style sheet text given to maps whose tiles are GeoJSON documents.
  static const std::string& GeoJSONTileStyleSheet();
  // The sheet text installed for GeoJSON tiles (empty: none).
  const std::string& InstalledTileStyleSheet() const noexcept { return FTileStyleSheet; }

  // Settings (ulwOrvaneControl_settings.cpp) -------------------------------------------------
  TNbrThreadTile NbrThreadTile() const;
  void setNbrThreadTile(TNbrThreadTile Value);
  int32_t Count() const;
  int32_t ShapesCount() const;
  int32_t MaxTimeForDrawMoving() const noexcept { return FMaxTimeForDrawMoving; }
  // Also the package-wide value, so it applies to every map.
  void setMaxTimeForDrawMoving(int32_t Value);
  // The shape manager's maximum of shapes collected per pass while moving; the remembered
  // initial maximum grows with it.
  int32_t MaxShapeShowOnMoveMap() const noexcept { return FMaxShapeShowOnMoveMap; }
  void setMaxShapeShowOnMoveMap(int32_t Value);
  // Stored settings with no further effect.
  int32_t MaxShapesForDirectCenter() const noexcept { return FMaxShapesForDirectCenter; }
  void setMaxShapesForDirectCenter(int32_t Value) noexcept { FMaxShapesForDirectCenter = Value; }
  bool AntiFreezeOnLoad() const noexcept { return FAntiFreezeOnLoad; }
  void setAntiFreezeOnLoad(bool Value) noexcept { FAntiFreezeOnLoad = Value; }
  int32_t InertiaThreshold() const noexcept { return FInertiaThreshold; }
  void setInertiaThreshold(int32_t Value) noexcept { FInertiaThreshold = Value; }
  int32_t MaxInertiaSpeed() const noexcept { return FMaxInertiaSpeed; }
  void setMaxInertiaSpeed(int32_t Value) noexcept { FMaxInertiaSpeed = Value; }
  int32_t PrechargingTilesDepth() const noexcept { return FPrechargingTilesDepth; }
  void setPrechargingTilesDepth(int32_t Value) noexcept { FPrechargingTilesDepth = Value; }
  // Preloading of the screens of the zooms around the current one (on by default), at most once
  // per PrechargingTilesDelay ms (100).
  bool PrechargingTiles() const noexcept { return FPrechargingTiles; }
  void setPrechargingTiles(bool Value) noexcept { FPrechargingTiles = Value; }
  int64_t PrechargingTilesDelay() const noexcept { return FPrechargingDelay; }
  void setPrechargingTilesDelay(int64_t Value) noexcept { FPrechargingDelay = Value; }
  // The world state's conversions for EPSG codes it does not know: to the code, and back.
  const TOnConversionESPG& LatLngToEPSG() const;
  void setLatLngToEPSG(TOnConversionESPG Value);
  const TOnConversionESPG& EPSGToLatLng() const;
  void setEPSGToLatLng(TOnConversionESPG Value);
  // Settings kept by the shape manager (an empty event, false or nil without one).
  TNotifyEvent OnChangeEditable() const;
  void setOnChangeEditable(TNotifyEvent Value);
  // The shape manager is being destroyed (reads true without a shape manager).
  bool WaitingForDestruction() const;
  void setWaitingForDestruction(bool Value);
  // Info windows are not turned with the map.
  bool NoInfowindowRotation() const;
  void setNoInfowindowRotation(bool Value);
  // The slope ranges and colours of the lines' slope stretches.
  TCSlopeColors& SlopeColors();
  // The hovered shape; written, it becomes the shape manager's hovered shape.
  TLWShape* MouseOverShape() const;
  void setMouseOverShape(TLWShape* Value);
  // A click on the last point of a line being edited ends its editing.
  bool ExitEditableClickLastPointLine() const;
  void setExitEditableClickLastPointLine(bool Value);
  // The shape drawn above all others; written, the map repaints.
  TLWShape* ShapeBringToFront() const;
  void setShapeBringToFront(TLWShape* Value);
  // Pictures of the handles of the first, last and other points of lines being edited.
  std::string FilenameStartEditLine() const;
  void setFilenameStartEditLine(const std::string& Value);
  std::string FilenameEndEditLine() const;
  void setFilenameEndEditLine(const std::string& Value);
  std::string FilenamePointEditLine() const;
  void setFilenamePointEditLine(const std::string& Value);
  // The shape manager's event that lets the host make the point shapes of the GeoJSON readers.
  TOnCreateJSONPoint OnCreateJSONPoint() const;
  void setOnCreateJSONPoint(TOnCreateJSONPoint Value);
  // A user tile store, owned by the map: a new one frees the previous one.
  TCustomTileCache* LocalTileCache() const noexcept { return FLocalTileCache.get(); }
  void setLocalTileCache(std::unique_ptr<TCustomTileCache> Value);
  bool getOnlyOneOpenInfoWindow() const;
  void setOnlyOneOpenInfoWindow(bool Value);
  bool DrawVectorTiles() const;
  void setDrawVectorTiles(bool Value);
  // Pauses or resumes the timers and every server (only while the map is active).
  void PauseTiles(bool Value);
  // Queues a request on the map's REST worker and returns its id: Notify runs on the main thread
  // with the request as sender (Execute, when given, runs on the worker instead of the fetch). A
  // request for an address already waiting is not queued again: its Notify is added to the
  // waiting request's, which answers both, and that request's id is returned. -1 once the
  // worker has ended.
  int64_t ASyncLoad(const std::string& Url, TObject* TagObject, const TNotifyEvent& Notify);
  int64_t ASyncLoad(const std::string& Url, TObject* TagObject, const TRestExecute& Execute,
                    const TNotifyEvent& Notify);
  void Lock();
  void UnLock();
  // The map address "#zoom/latitude/longitude"; written, it moves the map, and any other text is
  // opened in the browser when it is an http or https address (never through a shell).
  std::string getUrl() const;
  void setUrl(const std::string& Value);
  // OSMShortLink: the short-link code of the centre and zoom; written, the map goes there.
  std::string getOSMShortLink() const;
  void setOSMShortLink(const std::string& Value);
  bool Dark() const noexcept { return FDark; }
  void setDark(bool Value);
  bool Light() const noexcept { return FLight; }
  void setLight(bool Value);
  // The base-map colour filter (the shape manager's), and the reaction to its changes.
  TLWFilterColor* ColorFilter() const;
  void FilterColorsChanged(TObject* Sender);
  bool TrafficLayer() const noexcept { return FTrafficLayer; }
  void setTrafficLayer(bool Value);
  bool FocusedShapeWhenHovering() const noexcept { return FFocusedShapeWhenHovering; }
  void setFocusedShapeWhenHovering(bool Value);
  bool FocusedShapeWhenClicking() const noexcept { return FFocusedShapeWhenClicking; }
  void setFocusedShapeWhenClicking(bool Value) noexcept { FFocusedShapeWhenClicking = Value; }
  TAlphaColor CopyrightColor() const noexcept { return FCopyrightColor; }
  void setCopyrightColor(TAlphaColor Value);
  int32_t CopyrightSize() const noexcept { return FCopyrightSize; }
  void setCopyrightSize(int32_t Value);
  // The shape manager's move event: OnShapeMove, then the geofence check and 3054.
  void doOnMove(TObject* Sender, TLWShape* Shape, bool& Cancel);
  void doOnServerClearCache(TObject* Sender);
  void doOnLoadShapes(TObject* Sender, const std::string& ShapeType, int32_t index, int32_t max, bool& cancel);
  void doOnOSMLoaded(TObject* Sender);
  // A link of an info window without a handler of its own: the map address takes it.
  void doOnHotSpot(TObject* Sender, const std::string& Url);
  // The docked-component area above the map follows the layout's size (the map's own where it
  // has no placed layout), less the attribution; the docked components are aligned again.
  void doMapLayoutResize(TObject* Sender);
  void UpdateComponents();
  // Docked components (control/ulwMapComponents.h).
  using ui::TComponent::Components;
  TLWMapComponents* Components() const noexcept { return FMapComponents.get(); }
  // The transparent layout over the map that holds the docked controls and paints the
  // attribution, legend images and paint callbacks: made at run time in the FMX build unless
  // the map's owner is a map, and placed beside the map on its parent by Loaded (it then follows
  // the map's bounds and parent; for a map over-sized for rotation, the part its parent shows).
  // Nil otherwise.
  TLayoutMap* OverlayScreen() const noexcept { return FOverlayScreen.get(); }
  // The attribution is painted on the overlay layout.
  bool ShowCopyrightTile() const noexcept { return FShowCopyrightTile; }
  void setShowCopyrightTile(bool Value);
  // Where the docked components and the layout's images read the scale bar: its visibility,
  // corner and extent. Without a reader no scale bar is shown.
  std::function<TScaleBarExtent()> OnScaleBarExtent;
  TScaleBarExtent ScaleBarExtent() const { return OnScaleBarExtent ? OnScaleBarExtent() : TScaleBarExtent{}; }
  // The bounds; the placed overlay layout follows them.
  void SetBounds(float AX, float AY, float AWidth, float AHeight) override;
  TRectF DockedArea() const noexcept { return FDockedArea; }
  // Where the attribution text goes (bottom right), as last measured.
  TRectF AttributionBox() const noexcept { return FAttributionBox; }
  // The map's rotation changed.
  void DoMatrixChanged(TObject* Sender);
  std::string GetVMTTile(int32_t x, int32_t y, int32_t z) const;
  void GetVMTTile(std::string& Url, int32_t x, int32_t y, int32_t z) const { Url = GetVMTTile(x, y, z); }
  std::string VMTTileUrl() const { return FVMTTileUrl; }

  using TOnBeforeUrl = std::function<void(TObject* Sender, std::string& Url)>;
  using TOnShapeMoveEvent = std::function<void(TObject* Sender, TLWShape* Shape, bool& Cancel)>;
  using TOnLoadShapesEvent = std::function<void(TObject* Sender, const std::string& ShapeType, int32_t index,
                                                int32_t max, bool& cancel)>;
  TOnBeforeUrl OnBeforeUrl;
  TOnShapeMoveEvent OnShapeMove;
  TOnLoadShapesEvent OnLoadShapes;
  // Shape events kept by the control and handed to its shape manager (also when the manager is
  // made, at first parenting): a line's path change without a handler of its own, an info
  // window closed by its close button, and the auto-show and auto-hide of hints (sender: the
  // shape's item).
  const TNotifyEvent& OnShapePathChange() const noexcept { return FOnShapePathChange; }
  void setOnShapePathChange(TNotifyEvent Value);
  const TNotifyEvent& OnCloseInfoWindow() const noexcept { return FOnCloseInfoWindow; }
  void setOnCloseInfoWindow(TNotifyEvent Value);
  const TNotifyEvent& OnShapeAutoShow() const noexcept { return FOnShapeAutoShow; }
  void setOnShapeAutoShow(TNotifyEvent Value);
  const TNotifyEvent& OnShapeAutoHide() const noexcept { return FOnShapeAutoHide; }
  void setOnShapeAutoHide(TNotifyEvent Value);
  // A traffic answer was read into the traffic overlay (sender: the shape manager).
  const TNotifyEvent& OnTraffic() const noexcept { return FOnTraffic; }
  void setOnTraffic(TNotifyEvent Value);

private:
  // Hands the events above and the control's handlers to the shape manager.
  void bindShapeEvents();
  // The geocoding front whose traffic answers go to the shape manager's overlay; its event is
  // given back when the map goes or the overlay moves to another front.
  void bindTrafficFront(TLWGeoLocalise* Front);
  TLWGeoLocalise* FTrafficFront = nullptr;
  TNotifyEvent FOnShapePathChange, FOnCloseInfoWindow, FOnShapeAutoShow, FOnShapeAutoHide, FOnTraffic;

public:

  // Map text and files (ulwOrvaneControl_maptext.cpp) -----------------------------------------
  // The sections that the map text writes and reads: an empty set means all, and a set without
  // ttaMap and ttaOverlays gets both.
  TToTxtType ToTxtType() const noexcept { return FToTxtType; }
  void setToTxtType(TToTxtType Value);
  // The map text: "[map]" (the map's settings), the groups, "[geofences]" and "[grids]".
  std::string getToTxt();
  void setToTxt(const std::string& Value);
  // Empties the map: grids, shapes and geofences (the geofence list then exists). The free-hand
  // tool is made anew, keeping only its selection mode; a ready path tool is made anew (a host
  // asks FreeHand() and DrawPath() again: the tools it held are freed, with their events).
  void Clear();
  // The shape manager's exports of every serialised group, and its imports into the default
  // group (setToKml first gives the manager the map's base folder for relative references). The
  // imports run on the group's background loaders: the group announces itself (OnLoad) once
  // read, and a failure reaches the manager's OnLoadError (TLWShapesGroup::WaitForLoads waits).
  std::string getToKml();
  void setToKml(const std::string& Value);
  std::string getToGPX();
  void setToGpx(const std::string& Value);
  std::string getToWKT();
  void setToWKT(const std::string& Value);
  std::string getToGeoJSon();
  void setToGeoJSon(const std::string& Value);
  // Saves or loads by extension (".gpx", ".wkt", ".kml", ".json" and ".geojson" through the
  // exports above; anything else the map text); a format whose reader or writer is not part of
  // this build raises EMapFileError naming it. Loading a name that is not an existing file looks
  // for it in the cache folder and the map's archive; a missing file changes nothing. GeoJSON,
  // KML, GPX and WKT files load on the default group's background loaders, OpenStreetMap files
  // on the manager's loader; CSV files and the map text are read before the call returns.
  void SaveToFile(const std::string& Filename);
  void LoadFromFile(const std::string& Filename);
  std::string BaseDir() const { return FBaseDir; }
  // The map's geofences (groups/ulwGeofences.h), made on first use (or by Clear). The list
  // exists from then on; only then does the map text hold "[geofences]".
  TLWGeofences* Geofences();
  bool GeofencesExist() const noexcept { return FGeofences != nullptr; }
  // The geofences' text (empty while the list does not exist); setting it makes the list.
  std::string GeofencesText() const;
  void setGeofencesText(const std::string& Value);
  // The check of a moved shape against the geofences, when they are active: OnEnterGeofence for
  // each fence it entered, OnLeaveGeofence for each fence it left (shapes of "_hint_" are not
  // checked).
  void doGeofences(TLWShape* Value);
  TOnMapGeofence OnEnterGeofence, OnLeaveGeofence;
  // The map's grids (tools/ulwGrids.h): the "[grids]" section of the map text.
  TLWGrids* Grids();
  // The grids' text, and a new set of grids from such a text.
  std::string GridsText();
  void setGridsText(const std::string& Value);
  // The map's selection area (tools/ulwSelectionArea.h), made on first use.
  TLWSelectArea* SelectArea();
  bool SelectAreaExists() const noexcept { return FSelectArea != nullptr; }
  // The map's path drawing tool (tools/ulwDrawPath.h) of the group "_DrawPath_", made on first
  // use once the shape manager exists (nil before, and once the map is being freed).
  TLWDrawPath* DrawPath();
  // What the last setToTxt or LoadFromFile left out or changed ("line 12: ..."): values out of
  // range taking their default, records skipped, sections not read. Empty after a clean read.
  const std::vector<std::string>& LoadMessages() const noexcept { return FLoadMessages; }
  bool Reticle() const noexcept { return FReticle; }
  void setReticle(bool Value);
  TAlphaColor ReticleColor() const noexcept { return FReticleColor; }
  void setReticleColor(TAlphaColor Value);
  bool NotMoveMapIfMouseReachesEdge() const noexcept { return FNotMoveMapIfMouseReachesEdge; }
  void setNotMoveMapIfMouseReachesEdge(bool Value) noexcept { FNotMoveMapIfMouseReachesEdge = Value; }
  bool UseInfoWindowDescription() const noexcept { return FUseInfoWindowDescription; }
  void setUseInfoWindowDescription(bool Value) noexcept { FUseInfoWindowDescription = Value; }
  int32_t MarginHint() const noexcept { return FMarginHint; }
  void setMarginHint(int32_t Value);
  std::string getDefaultHintProperty() const;
  void setDefaultHintProperty(const std::string& Value);
  int32_t MinLowZoom() const noexcept { return FMinLowZoom; }
  void setMinLowZoom(int32_t Value) noexcept { FMinLowZoom = Value; }
  bool UseLowZoom() const noexcept { return FUseLowZoom; }
  void setUseLowZoom(bool Value) noexcept { FUseLowZoom = Value; }

  // Shape API: every shape goes to the named group (created when missing; "" the default one).
  TLWShapes* getShapes();
  TLWShapes* getShapesGroup(const std::string& Name);
  TLWShapes* getShapesGroup(int32_t Index);
  bool isGroupExists(const std::string& Name);
  TLWShapePOI* AddPOI(double Lat, double Lng, const std::string& GroupName = "");
  TLWShapePOI* AddPOI(double SWLat, double SWLng, double NELat, double NELng, const std::string& GroupName = "");
  TLWShapeMarker* AddMarker(double Lat, double Lng, const std::string& GroupName = "");
  TLWShapeInfoWindow* AddInfoWindow(double Lat, double Lng, const std::string& GroupName = "");
  TLWShapeLine* AddLine(double Lat, double Lng, const std::string& GroupName = "");
  TLWShapeLine* AddLine(const std::string& GroupName = "");
  TLWShapeLine* AddLine(const TLWShapeLine* dLine, const std::string& GroupName);
  // Latitude, longitude pairs; an odd count raises EIncompleteData before anything is added.
  TLWShapeLine* AddLine(const std::vector<double>& dLatLngs, const std::string& GroupName);
  TLWShapePolygone* AddPolygone(double Lat, double Lng, const std::string& GroupName = "");
  TLWShapePolygone* AddPolygone(const std::string& GroupName = "");
  TLWShapePolygone* AddPolygone(const TLWShapeLine* dLine, const std::string& GroupName);
  TLWShapePolygone* AddPolygone(const std::vector<double>& dLatLngs, const std::string& GroupName);
  TLWShapePolygone* AddPolygone(const TLatLng& SouthWest, const TLatLng& NorthEast, const std::string& GroupName);
  // A new line or polygon with the points of the free-hand tool's drawn line (a nil tool gives
  // an empty line and no polygon).
  TLWShapeLine* AddLine(TLWNativeFreeHand* vFreeHand, const std::string& GroupName);
  TLWShapePolygone* AddPolygone(TLWNativeFreeHand* vFreeHand, const std::string& GroupName);
  // The lines, or the polygons, of the places the boundary service (Boundary()) finds for the
  // address, at most 50 results: each result of that kind becomes a new shape of the group with
  // its points (a polygon with its holes) and properties, its hint the result's "display_name";
  // the service's own group is emptied. Answers the shape made for the last result; nil when the
  // last result is of another kind or nothing was found (Boundary()->LastError() says why).
  TLWShapeLine* AddLineFromAddress(const std::string& address, const std::string& GroupName = "");
  TLWShapePolygone* AddPolygoneFromAddress(const std::string& address, const std::string& GroupName = "");
  // A route line: nil for a route of no distance; otherwise the map centres on its start, the
  // line is built under the shape and draw locks, and observers hear 3036.
  TLWShapeLine* AddRoute(const TLWRoutePathSource* routePath, const std::string& GroupName = "");
  void Remove(TLWShape* shape);
  // True when the point is inside the view, borders included.
  bool isVisible(double Lat, double Lng) const;
  void BeginUpdate();
  void EndUpdate();
  std::string getLocale();
  // The shape manager's locale; the servers take it with "-" for "_".
  void setLocale(const std::string& Value);
  // The shape manager's weather client (made on first use).
  TLWOpenWeather* getOpenWeather();
  TLWOpenWeather* OpenWeather() { return getOpenWeather(); }
  // The weather tile overlays of this map (made on first use).
  TLWOpenWeatherTilesLayer* getOpenWeatherTilesLayer();
  TLWOpenWeatherTilesLayer* OpenWeatherTilesLayer() { return getOpenWeatherTilesLayer(); }
  // The map's Overpass client (services/ulwOverPass.h) and boundary finder
  // (services/ulwBoundary.h), made on first use; nil once the map is being freed.
  TLWOverPass* OverPassApi();
  TLWBoundary* Boundary();
  // The map's PTV tiles (services/ulwPTV.h), XAPI layer (layers/ulwNativeLayer_xapi.h), Google
  // settings (services/ulwGoogle.h) and air quality (services/ulwAirQuality.h), made on first
  // use; nil once the map is being freed.
  TLWPTV* PTV();
  TLWXapiLayer* XapiLayer();
  TLWGoogle* Google();
  TLWAirQuality* AirQuality();
  // The map's TomTom search and traffic-incident layer (services/ulwTomTom.h), made on first
  // use; nil once the map is being freed.
  TLWTomTom* TomTom();
  // The shape manager's searches: key/value matches appended to ShapeList; the shapes in a box
  // (no sender group), within a distance in km, or of the whole world kept by Filter (0 and the
  // list untouched without a filter). Each answers its count.
  int32_t FindByKeyValue(const std::string& key, const std::string& value, std::vector<TLWShape*>* ShapeList);
  int32_t FindByKeyValue(TLWShapes* G, const std::string& key, const std::string& value,
                         std::vector<TLWShape*>* ShapeList);
  int32_t FindShapeByArea(double SWALat, double SWALng, double NEALat, double NEALng,
                          std::vector<TLWShape*>* ShapeList, TSet<TNativeShape> FilterShapes = {},
                          const std::function<void(TLWShape* shape, bool& cancel)>& Filter = {});
  int32_t FindShapeByKMDistance(double FLat, double FLng, double FKMDistance, std::vector<TLWShape*>* ShapeList,
                                TSet<TNativeShape> FilterShapes = {},
                                const std::function<void(TLWShape* shape, bool& cancel)>& Filter = {});
  int32_t FindShapeByFilter(std::vector<TLWShape*>* ShapeList, TSet<TNativeShape> FilterShapes,
                            const std::function<void(TLWShape* shape, bool& cancel)>& Filter);
  // Route paths (control/ulwOrvaneControl_routepaths.cpp). The synchronous forms block until the router
  // answered and give the route, or nil when it found none; EndAdress may hold further way
  // points after "|"; dLatLngs holds latitude, longitude pairs. A hidden line of the hint group
  // receives the route and never stays. The asynchronous forms return at once; the route comes
  // to OnRoutePath on the main thread.
  std::unique_ptr<TLWRoutePath> GetRoutePathByAdress(const std::string& StartAdress, const std::string& EndAdress,
                                                     TMQRouteType routeType, const std::string& Params = "");
  std::unique_ptr<TLWRoutePath> GetRoutePathFrom(const std::vector<double>& dLatLngs, TMQRouteType routeType,
                                                 const std::string& Params = "");
  void GetASyncRoutePathByAdress(const std::string& StartAdress, const std::string& EndAdress,
                                 TMQRouteType routeType, const std::string& Params = "");
  void GetASyncRoutePathFrom(const std::vector<double>& dLatLngs, TMQRouteType routeType,
                             const std::string& Params = "");
  // The route line of an asynchronous request changed: a line with points becomes a route
  // path handed to doOnDirection, and the hidden line goes.
  void doASyncPathChange(TObject* Sender);
  // Keeps the route for the deferred route-found message (3028, raising OnRoutePath), posted
  // when the map is active; otherwise the route is freed.
  void doOnDirection(TObject* Sender, const std::string& Params, std::unique_ptr<TLWRoutePath> Path);
  // Route paths found and not yet handed to OnRoutePath.
  int32_t PendingRoutePaths() const noexcept { return static_cast<int32_t>(FRoutePaths.size()); }
  TLWShapeLine* getEditShadowLine();
  // The circle is a point of interest without fill and with a border of 3 pixels.
  TLWShapePOI* AddCircle(double Lat, double Lng, const std::string& GroupName = "");
  // Shapes decoded from an encoded polyline of that precision.
  TLWShapeLine* AddEncodedLine(const std::string& EncodedLine, uint8_t precision, const std::string& GroupName = "");
  TLWShapePolygone* AddEncodedPolygone(const std::string& EncodedLine, uint8_t precision,
                                       const std::string& GroupName = "");
  // The single description window (made on first use in the private service group).
  TLWShapeInfoWindow* getInfoWindowDescription();
  // Shows the description of the shape (nothing for nil or an empty description) in the
  // description window at the point, above the shape when the window has no anchor yet.
  void ShowInfoWindowDescription(double Lat, double Lng, TLWShape* shape);
  void ShowInfoWindowDescription(TLWShape* shape);
  // Shows the HTML content in the description window at the point (nothing for empty content).
  void ShowInfoWindow(double Lat, double Lng, const std::string& Content);
  // The same; UpdateItem is not used (the window always shows the shape's description anew).
  void ShowInfoWindowDescription(double Lat, double Lng, TLWShape* shape, bool UpdateItem);
  void ShowInfoWindowDescription(TLWShape* shape, bool UpdateItem);

  // Shape API, further forms. A shape of the kind at the point.
  TLWShape* Add(TNativeShape shape, double Lat, double Lng, const std::string& GroupName = "");
  // A point of interest of colour 0xFFCD5C5C, size 10, border 2.
  TLWShapePOI* AddPoint(double Lat, double Lng, const std::string& GroupName = "");
  TLWShapePOI* AddPoint(const TLatLng& LatLng, const std::string& GroupName = "");
  TLWShapeMarker* AddMarker(const TLatLng& LatLng, const std::string& GroupName = "");
  TLWShapePOI* AddCircle(double SWLat, double SWLng, double NELat, double NELng, const std::string& GroupName = "");
  // The area of a location code as a closed ring: north-east, north-west, south-west,
  // south-east, north-east.
  TLWShapePolygone* AddPolygone(const TlwOLC_CODEAREA& olcArea, const std::string& GroupName = "");
  // The great-circle line between the points in steps of at most maxSegmentLength metres.
  TLWShapeLine* AddGeodesicLine(double SLat, double SLng, double ELat, double ELng, const std::string& GroupName,
                                int32_t maxSegmentLength);
  // The manager's groups in list order.
  std::vector<TLWShapes*> getShapesGroups();
  TLWSelectedShapesList* getSelected();
  TLWCartoStyles* getCartoStyles();
  TLWShape* getEditShape();
  TLWShape* getDragShape();
  // Only nil or a draggable shape is taken; it becomes the dragged and the hovered shape.
  void setDragShape(TLWShape* shape);
  // The first info window of the hint group (nil when there is none).
  TLWShapeInfoWindow* getHintInfoWindow();
  int32_t TopGroupZIndex();
  // The shared marker-image pool.
  void PreLoadGraphic(const std::string& Filename);
  std::shared_ptr<TBitmap> getGraphic(const std::string& Filename);
  bool IsValidGraphic(const std::string& Filename);
  // Nothing for an empty name; when shared, every marker showing it gets an empty file name
  // first; then the pool forgets it.
  void RemoveGraphic(const std::string& value, bool shared);
  // Every marker showing a picture of the pool gets an empty file name; the pool is emptied.
  void ClearGraphics();
  // Whether lines are saved as encoded polylines.
  bool getSaveEncodedPolyline();
  void setSaveEncodedPolyline(bool Value);
  // The image list of marker icons (not owned); setting it repaints.
  TLWImageList* getIcons();
  void setIcons(TLWImageList* Value);
  // Reloads the tiles of every server (and the shapes' images when asked) and announces the view.
  void ReLoad(bool reloadGraphicThreadPool);
  void LockDraw() noexcept { ++FDoDraw; }
  // The last unlock gives the shapes the repaint they asked for while drawing was locked.
  void UnLockDraw() noexcept;
  int64_t DrawLockCount() const noexcept { return FDoDraw; }

  // Events ------------------------------------------------------------------------------------
  TOnChangeMapBounds OnChangeMapBounds;
  TNotifyEvent OnChangeMapActive;
  TNotifyEvent OnTilesTimeout;
  TNotifyEvent OnErrorConnexion;
  TNotifyEvent OnChangeTileServer;
  TOnMapLoad OnLoad;
  TOnRoutePath OnRoutePath;
  TOnShapeFocus OnShapeFocus;

  // Every default a new control starts with, as (name, value text) pairs in a fixed order; for
  // diagnostics and tests.
  std::vector<std::pair<std::string, std::string>> DefaultsReport() const;

#if LW_VCL
  // ---- Window plumbing of this build (ulwOrvaneControl_vcl.cpp) ----------------------------
  // The control hooks the window procedure of the form that contains it (from its first parenting
  // at run time until the form goes, the control moves to another form or is freed), so that the
  // mouse wheel zooms the map under the cursor wherever the form receives it.
  // Re-install the hook at every position change of the control (default false).
  bool UpdateParentFormWindowProc() const noexcept { return FUpdateParentFormWindowProc; }
  void setUpdateParentFormWindowProc(bool Value) noexcept { FUpdateParentFormWindowProc = Value; }
  // The drawing surface's accelerated switch: there is no accelerated canvas here, so it reads
  // false whatever was set; setting it invalidates the map.
  bool Use2DCanvas() const noexcept;
  void setUse2DCanvas(bool Value);
  // The shape manager's flag to draw shapes with the plain canvas while the map moves.
  bool UseGDICanvasWhenMove() const noexcept;
  void setUseGDICanvasWhenMove(bool Value);
  // The hooked form (nil: none) and the procedure the hook replaced.
  ui::TCustomForm* ParentForm() const noexcept { return FParentForm; }
  const ui::TWndMethod& OldWindowProc() const noexcept { return FOldWindowProc; }
  // The form that contains Control (its topmost parent); else that parent's owner when that is a
  // form; else nil.
  static ui::TCustomForm* _getParentForm(const ui::TControl* Control);
  // Hooks the form that contains Value (nothing for nil).
  void ForceParent(ui::TControl* Value);
  // Unhooks the previous form and hooks the form of the new parent.
  void ParentChanged();
  // Parents the control; at run time a change of the containing form moves the hook; the mouse
  // timer runs from then on.
  void SetParent(ui::TControl* AParent);
  // The hook: runs for every message of the hooked form.
  void MyWindowProc(ui::TMessage& Message);
  // The control's own window procedure.
  void WndProc(ui::TMessage& Message);
  void WMSize(ui::TMessage& Message);
  void WMEraseBkgnd(ui::TMessage& Message);
  void HandleDlgCode(ui::TMessage& Message);
  void WMPosChanging(ui::TMessage& Message);
  // Every 100 ms while parented: notices the mouse leaving the map.
  void doTimerMouse();
  ui::TUITimer* TimerMouse() const noexcept { return FTimerMouse.get(); }
  bool MouseLeave() const noexcept { return FMouseLeave; }
  // Draws one server's WMS legend image in its corner (the render calls it after the shapes).
  void Draw_WMS_Legend(TTileServerInfo* TileServerInfo);
  // The map that last received a mouse move (nil: none, or it was freed).
  static TOrvaneControl* LastMouseMoveMap() noexcept;

#endif
protected:
  // Host input, in control pixels.
  void MouseDown(ui::TMouseButton Button, ui::TShiftState Shift, float X, float Y) override;
  void MouseMove(ui::TShiftState Shift, float X, float Y) override;
  void MouseUp(ui::TMouseButton Button, ui::TShiftState Shift, float X, float Y) override;
  void MouseWheel(ui::TShiftState Shift, int32_t WheelDelta, bool& Handled) override;
  void DoMouseEnter() override;
  void DoMouseLeave() override;

  // Starts a zoom animation to Target around the fixed point (the view model's zoom setter).
  void StartZoomAnimation(uint8_t Target, double FixedLat, double FixedLng);
  // Moves the view's centre and drawn tile size (the view model recomputes the view from them).
  void applyCenter(double Lat, double Lng);
  void applyScaleTileSize(int32_t Size);
  // Sets the zoom level without animation.
  void applyZoom(uint8_t Value);
  // The spare world state of conversions at other zooms.
  TLWWorldInfo* World18() const noexcept { return FWorld18.get(); }

  // Screen-complete watch of the painting (the last render left base tiles missing).
  bool FCheckBackgroundComplete = false;
  // Waits in destruction: the screen-complete wait (ms, at most) and its step.
  uint32_t FDestroyScreenWait = 1000;

private:
  void CreateOwnedObjects(ui::TComponent* AOwner);
  void SetDefaults();
  void FirstParenting();
  void BindTimers();
  void PauseTimers(bool Value);
  void QueueDeferredPump();
  // Resumes the sleeping loop's timers (an inactive map, or one whose host drives the loop, is
  // left as it is). Any thread: from another one the wake-up is posted to the main thread.
  void WakeLoop();
  // After a tick: puts the loop to sleep when nothing is left to do, with the wake-up armed at
  // the next work due.
  void SleepWhenIdle();
  // The loop's work at Now: 0 when a tick is due now, the time of the next work due later, or
  // -1 when there is none.
  int64_t LoopWorkDue(int64_t Now);
  // A tile of this map's servers is queued or downloading, or a server's setup is on its way.
  bool TilesUnderWay();
  // The animation tick's long press and mouse stop.
  void MouseStopStep(int64_t Now);
  // The move kept back by the throttle, once its turn came (AtRelease: now, the button is let go).
  void applyPendingMove(bool AtRelease);
  // When the kept-back move's turn comes; -1 without one.
  int64_t PendingMoveDue() const noexcept;
  void RotationStep();
  bool Destroying() const noexcept { return FDestroy || ui::TComponent::Destroying(); }
  ui::THost* AppHost() const;
  void RegisterAppEvents(bool Value);

  // Owned objects, in the order of their creation.
  std::unique_ptr<TLWQueryDataCacheList> FQueryCache;
  std::unique_ptr<TLWWorldInfo> FWorld18;
  TThreadPtr<TThreadRest> FThreadRest;
  std::unique_ptr<TLWWMSLayers> FLWWMSLayers;
  std::unique_ptr<TLWWFSLayers> FLWWFSLayers;
  std::unique_ptr<TLWChartLayers> FLWChartLayers;
  std::unique_ptr<TLWBubbleLayers> FLWBubbleLayers;
  std::unique_ptr<TOrvaneObserver> FObserver;
  std::unique_ptr<TLWScaleBar> FScaleBar;
  std::unique_ptr<TLWGraticule> FGraticule;
  struct TMeasureToolDeleter {
    void operator()(TLWNativeMeasureMap* Value) const noexcept;
  };
  std::unique_ptr<TLWNativeMeasureMap, TMeasureToolDeleter> FMeasureTool;
  // The measure tool, made once the shape manager exists; whether it is shown.
  void createMeasureTool();
  bool measureToolVisible() const;
  std::vector<TOrvaneControl*> FViewList;  // secondary views (owned through the component tree)
  TLWOverlayTileLayerList FOverlays;
  std::unique_ptr<TDisplayMapTiles> FDisplayMapTiles;
  std::unique_ptr<TLWWorldInfo> FWorldInfo;
  std::unique_ptr<TLWWorldInfo> FPriveWorldInfo;
  std::unique_ptr<TLWCanvas> FLWCanvas;
  std::vector<TOrvaneObserver*> FObservers;  // not owned
  std::unique_ptr<TLWShapesGroup> FShapesGroup;
  std::unique_ptr<TLWRouting> FRouting;
  std::unique_ptr<TOrvaneServer> FMapServer;
  std::unique_ptr<TLwNotify> FNotify;
  std::unique_ptr<ui::TUITimer> FThreadedTimer;
  std::unique_ptr<ui::TUITimer> FThreadedPumpRotation;
  std::unique_ptr<ui::TUITimer> FWakeUpTimer;
  bool FLoopAsleep = false;
  // The deferred pumps queued to the next turn, dropped when the control goes.
  TDispatchToken FToken;

  // Life
  bool FParented = false;
  bool FLoadedDone = false;
  bool FDestroy = false;
  bool FinNotify = false;
  int32_t FAppEventId = 0;
  ui::THost* FAppEventHost = nullptr;

  // Defaults and settings
  double FLatitude = 43.232951;
  double FLongitude = 0.078082;
  uint8_t FZoom = 14, FMinZoom = 2, FMaxZoom = 18, FLowZoom = 14;
  int32_t FZoomScaleFactor = 0, FWheelZoomScaleFactorIncrement = 10;
  bool FZoomEffect = true;
  int32_t FZoomEffectDelay = 500;
  int32_t FTileSize = 256, FTilePPI = 72, FTileZoomSize = 256, FMaxTileSize = 16384;
  TTileServer FTileServer = tsOSM;
  double F_min_Latitude = -85.05112878, F_max_Latitude = 85.05112878;
  double F_min_longitude = -180, F_max_longitude = 180;
  bool FDraggable = true, FDblClickZoom = true, FMouseWheelZoom = true;
  bool FFocusedShapeWhenClicking = true, FFocusedShapeWhenHovering = false;
  bool FHideShapesWhenZoom = false, FHideShapesWhenWaitingTile = false;
  bool FDrawOverlayTilesWhenMoving = true;
  int32_t FScrollingDirection = 1;
  int32_t FSpeedRotation = 6;
  int64_t FTimeLongClick = 500, FTimeForMouseStop = 250;
  bool FPrechargingTiles = true;
  int64_t FPrechargingDelay = 100;
  int32_t FPrechargingTilesDepth = 1;
  bool FInertiaScroll = true;
  int32_t FInertiaThreshold = 32, FMaxInertiaSpeed = 200;
  int32_t FMaxShapeShowOnMoveMap = 40000, FMaxShapesForDirectCenter = 800000, FInitMaxShapeShowOnMoveMap = 40000;
  int32_t FMaxTimeForDrawMoving = 200;
  TAlphaColor FReticleColor = 0xFF000000;
  TToTxtType FToTxtType;
  // getToTxt written to Sink (SaveToFile hands it to the file a chunk at a time).
  void writeMapText(TLWTextSink& Sink);
  TAlphaColor FCopyrightColor = 0xFF808080;
  int32_t FCopyrightSize = 12;
  bool FShowCopyrightTile = true;
  TAlphaColor FEmptyTileColor = 0;
  ui::TMouseButton FMouseButtonDragZoom = ui::mbRight;
  int32_t FMarginHint = 7;
  int32_t FMinLowZoom = 1;
  bool FUseLowZoom = true, FSuperZoom = false;
  bool FTouchZoom_NoPan = false, FEnableTouchRotation = true, FCancelAnimationWhenRotation = false;
  bool FHiRes = false, FAntiFreezeOnLoad = false, FDirectPaintToForm = false;
  std::string FUserAgent;
  bool FSSL = true;
  int64_t FMaximumTilesTimeout = 5000;
  double FMaxDayInCache = 30;
  int32_t FPixelPerInch = 96;
  float FScreenScale = 1;
  int32_t FMaxBitmapSide = 32767;
  double FGestureZoomScale = 1.0;
  float FRotationAngle = 0;
  std::string FServerQualifiedName;  // the last provider identity announced

  // Providers, overlays, keys and caches.
  void forEachServer(const std::function<void(TOrvaneServer&)>& Fn);
  TLWOverlayTileLayer* newOverlay(const std::string& Name);
  void reapplyKeys(TOrvaneServer& Server, bool Full);
  void installTileStyleSheet();
  // The attribution box measured again with the attribution font (ExtraHeight added to the
  // text's height).
  void measureAttribution(int32_t ExtraHeight);
  // The base server filters colours exactly when the base-map filter has a kind.
  void applyColorFilter();
  // An overlay server's tile reports go to the overlay tile handler.
  void bindOverlayServer(TOrvaneServer& Server);
  std::unique_ptr<TCustomTileCache> FLocalTileCache;
  std::unique_ptr<TLWMapZip> FMapZip;
  std::string FMapZipName;
  bool FOnlyLocal = false;
  bool FForceRefreshDisplayedTiles = false;
  TLocalCacheSetting LCS1 = lcsReadWrite;
  std::string FMapBoxKey, FOpenCycleMapKey, FStadiaMapsKey, FAzureKey, FMaptilerKey, FTraceStrackKey;
  std::string FDigitalGlobeToken, FVectorMapZenKey, FHereParam, FPTVKey, FTomTomKey;
  std::string FTileStyleSheet;
  int32_t FLowBaseTile = 256;

  // Settings.
  struct TAsyncWaiting;
  std::map<std::string, std::shared_ptr<TAsyncWaiting>> FAsyncWaiting;
  bool FDark = false, FLight = false, FTrafficLayer = false;
  bool FInFilterColorsChanged = false;
  TRectF FDockedArea{};
  TRectF FAttributionBox{};
  std::unique_ptr<TLayoutMap> FOverlayScreen;
  std::unique_ptr<TLWMapComponents> FMapComponents;
  // Keeps the placed overlay layout over the map.
  void placeOverlayScreen();
  std::string FVMTTileUrl;

  // Map text.
  std::string FBaseDir;
  struct TGeofencesDeleter {
    void operator()(TLWGeofences* Value) const noexcept;
  };
  std::unique_ptr<TLWGeofences, TGeofencesDeleter> FGeofences;
  struct TFreeHandToolsDeleter {
    void operator()(TLWNativeFreeHand* Value) const noexcept;
    void operator()(TLWSnapDrag* Value) const noexcept;
  };
  std::unique_ptr<TLWNativeFreeHand, TFreeHandToolsDeleter> FFreeHand;
  std::unique_ptr<TLWSnapDrag, TFreeHandToolsDeleter> FSnapDrag;
  // The free-hand tool draws or selects with Button (it takes that button's presses).
  bool freeHandTakes(ui::TMouseButton Button) const;
  // The free-hand tool draws or selects.
  bool freeHandActive() const;
  // Shape is the free-hand tool's own (its cursor).
  bool freeHandShape(const TLWShape* Shape) const;
  struct TGridsDeleter {
    void operator()(TLWGrids* Value) const noexcept;
  };
  std::unique_ptr<TLWGrids, TGridsDeleter> FLWGrids;
  struct TSelectAreaDeleter {
    void operator()(TLWSelectArea* Value) const noexcept;
  };
  std::unique_ptr<TLWSelectArea, TSelectAreaDeleter> FSelectArea;
  struct TDrawPathDeleter {
    void operator()(TLWDrawPath* Value) const noexcept;
  };
  std::unique_ptr<TLWDrawPath, TDrawPathDeleter> FDrawPath;
  std::vector<std::string> FLoadMessages;  // of the last map text read
  bool FReticle = false, FNotMoveMapIfMouseReachesEdge = false, FUseInfoWindowDescription = false;

  // Loop state
  int32_t FMapActive = 0;
  // Repaint requests pending: a counter that wakes the sleeping loop when it is raised.
  class TRepaintRequests {
  public:
    explicit TRepaintRequests(TOrvaneControl& Owner) noexcept : FOwner(Owner) {}
    TRepaintRequests(const TRepaintRequests&) = delete;
    operator int32_t() const noexcept { return FCount; }
    TRepaintRequests& operator=(int32_t Value);
    TRepaintRequests& operator=(const TRepaintRequests&) = delete;
    TRepaintRequests& operator++();

  private:
    TOrvaneControl& FOwner;
    int32_t FCount = 0;
  };
  TRepaintRequests FDoRepaint{*this};
  int64_t FDoDraw = 1;
  int64_t FSpeed = 0;
  int64_t FLastdoPaint = 0, FLastdoZoom = 0, FLastdoPan = 0, FLastdoTick = 0, FLastDoStyles = 0;
  int64_t FLastCheckCacheSize = 0, FLastPrecharging = 0, FTimeLastTile = 0;
  int64_t FStart_Delayed_Repaint = 0, FRepaint_after_ms = 0;
  int64_t FStart_Delayed_VMTLabel = 0, FVMTLabel_after_ms = 0;
  bool FDoDrawVMTLabel = false;
  int32_t FDelayZoomScaleFactor = 0;
  int64_t FStart_Delayed_ZoomScaleFactor = 0;
  TMapAnimation FMapAnimation = maNone;
  TLastAction FLastAction = laNone;
  bool FZooming = false;
  bool FAnimationStartForbidden = false;
  int32_t FZoomAnimNext = 0, FZoomAnimFromSize = 0, FZoomAnimToSize = 0;
  int64_t FZoomAnimTimeStart = 0, FZoomAnimDelay = 0;
  TLatLng FZoomLatLngStart{}, FZoomLatLng{};
  uint8_t FPrevZoom = 0;
  double FLatEndPan = 0, FLngEndPan = 0, FLatDeltaPan = 0, FLngDeltaPan = 0;
  int64_t FStartPan = 0;
  int32_t FMaxTimePan = 250;
  bool FAnimAngle = false;
  int32_t FNextAngle = 0, FMaxAngle = 0, FIncAngle = 0;
  int64_t FStartRotation = 0;
  bool FCancelThisFrame = true;
  bool FuseExternControlIDLE = false;
  int64_t FTimeExternControlIDLE = 0;
  bool FuseExternControlEvents = true;
  bool FForeground = true;
  bool FChangeTileServer = false;
  bool FPrechargingScreen = false;
  bool FOKCheckCacheSize = true;
  bool Flag_LimitBox = false;
  bool FUpdatingStyles = false;  // the idle restyle runs
  // Secondary views and split map.
  bool FInPaintView = false;
  std::unique_ptr<TOrvaneControl> FMapRight;
  std::unique_ptr<ui::TControl> FSplitterMap;
  std::unique_ptr<TOrvaneObserver> FLeftObserver, FRightObserver;
  float FWidthBeforeSplit = 0;
  // Input state.
  bool FMouseDown = false;
  ui::TMouseButton FMouseDownButton = ui::mbLeft;
  int32_t FDownPosX = 0, FDownPosY = 0;
  int64_t FDownTime = 0, FMoveTime = 0, FPressTime = 0;
  int32_t FDownStateX = 0, FDownStateY = 0, FDownClicPosX = 0, FDownClicPosY = 0;
  int32_t FOffsetX = 0, FOffsetY = 0;
  int32_t FMouseX = 0, FMouseY = 0;
  TLatLng FMouseLatLng{};
  int64_t FWorldX = 0, FWorldY = 0;
  int64_t FTimeMouseMove = 0, _LastMouseMove = 0;
  // A move that came within the throttle after the one before: applied on the loop's next turn
  // (or at the release), so that neither the pointer's last position nor the fact that it moved
  // is lost.
  bool FMovePending = false, FForcedMove = false;
  int32_t FPendingMoveX = 0, FPendingMoveY = 0;
  int32_t FTakenMoveX = INT32_MIN, FTakenMoveY = INT32_MIN;  // the last move applied
  bool FInMouseMove = false, FInMouseWheel = false, FDblClick = false, FZoomEffectBeforeDblClick = true;
  bool FDragStart = false, FDownRight = false, FShapeDragStarted = false, FDraggableBeforeDown = true;
  double FDownRightLat = 0, FDownRightLng = 0, FSelectedArea = 0;
  double FDeltaLatDrag = 0, FDeltaLngDrag = 0;
  int32_t FCenterZoomX = 0, FCenterZoomY = 0;
  bool FBeginGesture = false, FInRotation = false, FTwoOrMoreFingers = false, FMouseEnter = false;
  std::vector<ui::TPointF> FLastTouches;
  double FLastTouchDistance = 0;
  TLatLng FTouchZoomPoint{};
  int32_t FVectorX = 0, FVectorY = 0;
  TDragRect FDragRect = drZoom;
  bool FEditableAddPointByClickOnMap = false, FFullZoomAfterGestureZoom = false;
  // Zoom gesture: its start tile size and centre, the point under the fingers, the last
  // distance between them and the zoom it aims at.
  bool FInZoom = false, FInGestureZoom = false;
  int32_t FGestureStartSize = 0, FLastDistanceGestureZoom = 0;
  uint8_t FActualZoomGesture = 0;
  TLatLng FGestureZoomLatLngStart{}, FTouchZoomCenterStart{};
  int32_t FCenterZoomX2 = 0, FCenterZoomY2 = 0;
  double FScaleGestureZoom = 1.0;
  // The shape the description window shows (nil: none); forgotten when that shape is freed.
  TLWShape* FDescriptionShape = nullptr;
  TOnAddShapeToView FOnAddShapeToView;
  void hoverAt();
  bool shapeClick(TLWShape* Shape, const TLatLng& Point, bool LongClick);
  void mapClick(const TLatLng& Point, bool LongClick);
  bool insertPointAtHoveredSegment(TLWShapeLine& Line, const TLatLng& P);
  bool FPressConsumed = false;  // the long press of this press inserted a point
  bool FRepaintWhileLocked = false;  // the shapes asked for a repaint while drawing was locked
  TShapeDragMode FShapeDragMode = sdmShape;
  TLWShapeLine* FDragZoomLine = nullptr;
  bool FOverSizeForRotation = false;
  float FOldX = 0, FOldY = 0, FOldWidth = 0, FOldHeight = 0;
  // View model state.
  int64_t FX = 0, FY = 0;
  int32_t FAlfWidth = 0, FAlfHeight = 0;
  bool FLimitBorder = false;
  TLatLng FNewCenter{};
  bool FinSetCenter = false, FInZoomAround = false, FAutorizeZoomAnim = false, FZoomChanged = false;
  bool FCenterPending = false;
  TLatLng FPendingCenter{};
  int64_t FZoomTime = 0;
  TLatLng FLastZoomPoint{};
  TLatLng FZoomCenterStart{};
  bool FGestureZoomPlus = false;
  void refreshViewSize();
  void changeZoom(uint8_t zoom);
  int32_t baseTileSize() const;
  // Gives the WMS overlays' servers the base server's tile size.
  void followBaseTileSize();
  bool hasOwnProjection() const;
  int32_t viewWidth() const;
  int32_t viewHeight() const;
  double FDelayLat = 0, FDelayLng = 0;
  // Painting state.
  // One render of the view into the bitmap, in its steps.
  void renderFull();
  void prepareRenderSurface(TLWCanvas& Surface);
  void renderTiles(TLWCanvas& Surface, TOrvaneServer& Base, bool DrawOverlays);
  void drawLowZoomTiles(TOrvaneServer& Base, int32_t TileSize, uint8_t Zoom);
  bool gridCellInView(int64_t X, int64_t Y, int32_t TileSize) const;
  TRectF gridCellRect(int64_t X, int64_t Y, int32_t TileSize) const;
  void drawCellOverlays(int64_t X, int64_t Y, const TRectF& Cell, int32_t TileSize);
  void drawTileGrid(TOrvaneServer& Base, int32_t TileSize, bool DrawOverlays);
  void drawDeeperTileGrid(TOrvaneServer& Base, int32_t TileSize, uint8_t TileZoom, bool DrawOverlays);
  void reportTilesDrawn(TLWCanvas& Surface, TOrvaneServer& Base, bool BackgroundWasComplete);
  void paintOverTiles(TLWCanvas& Surface);
  void copyToScreen();
  void inertiaStep(bool& Moved, bool& CoastEnded);
  int32_t paintTileSize() const;
  // The first tile of a screen centred on (Lat, Lng) at Zoom, in the base provider's tiles;
  // leaves the private world at Zoom. Needs a base provider.
  TPoint screenStartTile(double Lat, double Lng, uint8_t Zoom);
  cairo_t* FPaintCr = nullptr;  // the host's context during Paint
  bool FCopied = false;          // the bitmap reached the screen in this paint
  int32_t startX = 0, startY = 0;
  int32_t FMaxX = 0, FMaxY = 0, FMaxTiles = 0;
  int32_t FRequestTiles = 0, FDrawTiles = 0, FDrawBaseTiles = 0;
  int32_t FLowTileSize = 256;
  TPoint FLowStartXY{};
  int64_t FLowFX = 0, FLowFY = 0;
  bool FValide_Map = false;
  bool inPaint = false, FFirstPaint = true, FInitSize = false, FResizing = false;
  bool FBackgroundComplete = false, FScreenComplete = false, FScreenCompleteBaseTile = false;
  bool FOffScreen = false;
  bool FBackgroundRaise = false;  // the background was incomplete since the last report
  int64_t FTicks = 0;
  int64_t FLastDraw = 0;
  uint64_t FRenderCount = 0;
  TRectF FRectMap{}, FViewPort{};
  int32_t _Width = 0, _Height = 0;
  std::unique_ptr<TBitmap> FTrueSizeScreenShot;
  int32_t FCopyrightWidth = 0, FCopyrightHeight = 0, FXCopyrightTile = 0, FYCopyrightTile = 0;
  // The attribution's measured size and kept picture, with the text and look they are for.
  std::string FCopyrightSizeKey;
  TPointF FCopyrightTextSize{};
  std::shared_ptr<TSpanPicture> FCopyrightPicture;
  TFont FCopyrightFont;  // the attribution's font: its family, and its size at the display scale
  // Routes found, each with its parameters, oldest first, waiting for the 3028 message that
  // hands them to OnRoutePath; the hidden lines of finished asynchronous requests, removed on
  // the next turn.
  std::vector<std::pair<std::string, std::unique_ptr<TObject>>> FRoutePaths;
  std::vector<TLWShapeLine*> FFinishedRouteLines;
  std::unique_ptr<TLWOpenWeatherTilesLayer> FOpenWeatherTilesLayer;
  // The Overpass client and the boundary finder (held as their base: their classes stand in
  // services/, which this header does not include).
  std::unique_ptr<TObject> FOverPassApi, FBoundary;
  TLWOverPass* FOverPassApiRef = nullptr;
  TLWBoundary* FBoundaryRef = nullptr;
  // The PTV tiles, the XAPI layer, the Google settings and the air quality (held as their base:
  // their classes stand in services/ and layers/). They hear the map go and touch nothing of it
  // when they are freed after the destructor's body.
  std::unique_ptr<TObject> FPTV, FXapiLayer, FGoogle, FAirQuality;
  TLWPTV* FPTVRef = nullptr;
  TLWXapiLayer* FXapiLayerRef = nullptr;
  TLWGoogle* FGoogleRef = nullptr;
  TLWAirQuality* FAirQualityRef = nullptr;
  // The TomTom services (held as their base, as above).
  std::unique_ptr<TObject> FTomTom;
  TLWTomTom* FTomTomRef = nullptr;
  // The front the map made for itself (nil at design time or without a maker).
  TLWGeoLocaliseFront* ownGeoLocalise() const;
  // Builds a route path of a route line's points; nil for a line without points.
  std::unique_ptr<TLWRoutePath> routePathOf(TLWShapeLine* Line);
  // The hidden route line of a route-path request, in the hint group.
  TLWShapeLine* newHiddenRouteLine();
  // Runs Request on a hidden line and gives its route; the line goes in every case.
  std::unique_ptr<TLWRoutePath> routePathBy(const std::function<void(TLWShapeLine*)>& Request);
  // Runs Request on a hidden line whose end goes to doASyncPathChange.
  void asyncRoutePathBy(const std::function<void(TLWShapeLine*)>& Request);

  // Whether the control posts its own deferred messages (3025, 3061) now: while the map is
  // active; in the VCL build always (window messages). ulwOrvaneControl_vcldiff.cpp.
  bool DeferredPostAllowed() const noexcept;
  // A colour of the control (reticle, empty tiles, attribution) as a canvas colour: the same in
  // this build; the VCL build's colours are the framework's (red in the low byte, no alpha).
  static TAlphaColor CanvasColorOf(TAlphaColor C) noexcept;
#if LW_VCL
  // The other differences of this build (ulwOrvaneControl_vcldiff.cpp): the deferred messages
  // become window messages of the control, posted from any thread and carried out by its window
  // procedure (DeliverDeferred: false when the queue has no record of the message); the render
  // filters the whole picture with the base map's colour filter after the tiles.
  void bindDeferredWindowMessages();
  bool DeliverDeferred(ui::TMessage& Message);
  void ApplyBaseColorFilter();
  // The attribution drawn on the picture (this build has no layout over the map).
  void DrawAttributionVCL();
  // The WMS legends of the base server and of the overlays shown, after the shapes.
  void DrawWMSLegends();
  void HookForm(ui::TCustomForm* Form);
  void UnhookForm();
  // The mouse-move handler makes this map the last one that received a mouse move.
  void noteMouseMoveVCL() noexcept;
  ui::TCustomForm* FParentForm = nullptr;
  ui::TWndMethod FOldWindowProc;
  int32_t FParentFormFreeNotification = 0;
  bool FUpdateParentFormWindowProc = false;
  std::unique_ptr<ui::TUITimer> FTimerMouse;
  bool FMouseLeave = false, FGraticuleDraw = false;
  bool FUseGDICanvasWhenMove = false;
  // Running offsets of the legend images in the four corners during one paint.
  int32_t FNextTopLeft = 0, FNextTopRight = 0, FNextBottomLeft = 0, FNextBottomRight = 0;
  // Legend images read through the image pool, by address.
  std::map<std::string, std::shared_ptr<TBitmap>> FLegendImages;
  // Installs the window procedure and the mouse timer when the control is made, and removes the
  // hook and the timer before the control's own teardown: the last member, made last and freed
  // first.
  struct TVCLWindowLife {
    explicit TVCLWindowLife(TOrvaneControl& Map);
    ~TVCLWindowLife();
    TVCLWindowLife(const TVCLWindowLife&) = delete;
    TVCLWindowLife& operator=(const TVCLWindowLife&) = delete;
    TOrvaneControl& FMap;
  };
  TVCLWindowLife FVCLWindowLife{*this};
#endif
  // The off-screen screenshot service; the last member, so that it goes first of them.
  std::unique_ptr<TLWOffScreenScreenShot> FScreenShots;
};

}  // namespace orvane
ORVANE_PUBLIC_END
