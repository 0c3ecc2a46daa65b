// The control's life: construction, first parenting, Loaded, destruction, Assign, observers and
// overlays. The loop (timers, animations, deferred messages) is in ulwOrvaneControl_loop.cpp.
#include "core/ulwMapUtil_messages.h"
#include "control/ulwOrvaneControl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <utility>

#include "core/ulwDisplayMapTiles.h"
#include "core/ulwMapUtil_caches.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_text.h"
#include "furniture/ulwGraticule.h"
#include "furniture/ulwNativeScaleMap.h"
#include "layers/ulwNativeLayer_bubble.h"
#include "layers/ulwNativeLayer_chart.h"
#include "layers/ulwNativeLayer_wfs.h"
#include "layers/ulwNativeLayer_wms.h"
#include "groups/ulwGeofences.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics.h"
#include "services/ulwRouting.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "tiles/ulwMapZip.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane {

namespace {

// The map's geocoding front, owned as one of its components: freed by the map's destruction
// before the shape manager that calls it.
class TGeoLocaliseComponent final : public ui::TComponent {
public:
  TGeoLocaliseComponent(ui::TComponent* AOwner, std::unique_ptr<TLWGeoLocaliseFront> Front)
      : ui::TComponent(AOwner), front(std::move(Front)) {}
  const std::unique_ptr<TLWGeoLocaliseFront> front;
};

TGeoLocaliseComponent* geoLocaliseComponent(const ui::TComponent& Map) {
  for (int32_t i = 0; i < Map.ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TGeoLocaliseComponent*>(Map.Components(i))) return c;
  return nullptr;
}
constexpr TAlphaColor kBaseServerBackground = 0xFFD3D3D3;
}  // namespace

TGeoLocaliseMaker& GeoLocaliseMaker() {
  static TGeoLocaliseMaker maker;
  return maker;
}

TLWGeoLocaliseFront* TOrvaneControl::GeoLocalise() const {
  return FShapesGroup != nullptr ? FShapesGroup->FGeoLocalise : ownGeoLocalise();
}

TLWGeoLocaliseFront* TOrvaneControl::ownGeoLocalise() const {
  const TGeoLocaliseComponent* c = geoLocaliseComponent(*this);
  return c != nullptr ? c->front.get() : nullptr;
}

// ---- Construction ----------------------------------------------------------------------------

TOrvaneControl::TOrvaneControl(ui::TComponent* AOwner, bool ADesigning) : ui::TControl(AOwner) {
  if (ADesigning) setDesigning(true);
  FToTxtType = TToTxtType{ttaMap, ttaOverlays, ttaReplace, ttaGeofences, ttaGrids};
  FTimeExternControlIDLE = NowMs();
  CreateOwnedObjects(AOwner);
#if !LW_VCL
  // The layout over the map, at run time, unless the owner is itself a map (a secondary or
  // split map has none). Loaded places it on the map's parent.
  if (!Designing() && dynamic_cast<TOrvaneControl*>(AOwner) == nullptr) {
    FOverlayScreen = std::make_unique<TLayoutMap>(this);
    FOverlayScreen->OnResize = [this] { doMapLayoutResize(this); };
  }
#endif
  FMapComponents = std::make_unique<TLWMapComponents>(this);
  SetDefaults();
  // Nothing renders until the construction is complete.
  FDoDraw = 1;
  ControlParent(dynamic_cast<ui::TControl*>(AOwner));
  createMeasureTool();
  FDoDraw = 0;
}

void TOrvaneControl::CreateOwnedObjects(ui::TComponent* AOwner) {
  FQueryCache = std::make_unique<TLWQueryDataCacheList>();
  FWorld18 = std::make_unique<TLWWorldInfo>();
  FWorld18->SetTileSize(256);
  FWorld18->setZoom(18);
  FThreadRest = TThreadRest::Create(false);
  FLWWMSLayers = std::make_unique<TLWWMSLayers>(this);
  FLWWFSLayers = std::make_unique<TLWWFSLayers>(this);
  FLWChartLayers = std::make_unique<TLWChartLayers>(this);
  FLWBubbleLayers = std::make_unique<TLWBubbleLayers>(this);
  FObserver = std::make_unique<TOrvaneObserver>();
  FScaleBar = std::make_unique<TLWScaleBar>(this);
  // The docked components keep out of the scale bar's corner.
  OnScaleBarExtent = [this] {
    TScaleBarExtent e;
    const TLWScaleBar* bar = FScaleBar.get();
    const TLWNativeScaleMap* drawer = bar != nullptr ? bar->Drawer() : nullptr;
    if (drawer == nullptr) return e;
    e.Visible = drawer->Visible();
    e.AnchorPosition = drawer->AnchorPosition();
    e.Top = drawer->Top();
    e.Height = drawer->Height();
    e.ScaleWidth = drawer->ScaleWidth();
    e.XMargin = drawer->XMargin();
    e.YMargin = drawer->YMargin();
    return e;
  };
  FDisplayMapTiles = std::make_unique<TDisplayMapTiles>();
  FWorldInfo = std::make_unique<TLWWorldInfo>();
  FPriveWorldInfo = std::make_unique<TLWWorldInfo>();
  FWorldInfo->OnWorldMoveTo = [this](TObject*, double Lat, double Lng) { WorldMoveTo(Lat, Lng); };
  // The screen's metrics, from the host of the owner's tree when there is one.
  const auto* ownerControl = dynamic_cast<const ui::TControl*>(AOwner);
  if (const ui::THost* host = ownerControl != nullptr ? ownerControl->Host() : nullptr) {
    FScreenScale = host->ScreenScale();
    FPixelPerInch = static_cast<int32_t>(Round(host->PixelsPerInch()));
    FMaxBitmapSide = host->MaxBitmapSide();
  }
  FLWCanvas = std::make_unique<TLWCanvas>(FScreenScale > 0 ? FScreenScale : 1.0);
  FLWCanvas->OnRepaint = [this](TObject*) { LW_Repaint(); };
  FGraticule = std::make_unique<TLWGraticule>(this);
}

void TOrvaneControl::SetDefaults() {
  FUserAgent = _IDHTTP_REQUEST_USERAGENT.get();
  FTileServer = _DEF_TILE_SERVER.load();
  FMaxTimeForDrawMoving = _MAX_MILLISECOND_BEFORE_STOP_DRAW_MOVING.load();
#if LW_VCL
  // Plain colours of this build (red in the low byte, no alpha): black, grey and the highlight of
  // grey by 96.
  FReticleColor = 0x000000;
  FCopyrightColor = 0x808080;
  FEmptyTileColor = GetHighlightColorBy(0x808080, 96);
#else
  FEmptyTileColor = GetHighlightColorBy(0xFF808080, 96);
#endif
  TLWWorldInfo& w = *FWorldInfo;
  w.FScale = 1;
  w.FScreenScale = FScreenScale;
  w.SetTileSize(FTileSize);
  w.FScaleTileSize = FTileSize;
  w.FPixelPerInch = FPixelPerInch;
  w.FMinZoom = FMinZoom;
  w.FMaxZoom = FMaxZoom;
  w.setZoom(FZoom);
  w.FMax_Latitude = F_max_Latitude;
  w.FMin_Latitude = F_min_Latitude;
  w.FMax_longitude = F_max_longitude;
  w.FMin_longitude = F_min_longitude;
  FPriveWorldInfo->SetTileSize(FTileSize);
  FPriveWorldInfo->setZoom(FZoom);
}

void TOrvaneControl::setParent(ui::TControl* Value) { ControlParent(Value); }

void TOrvaneControl::ControlParent(ui::TControl* Value) {
  ui::TControl::setParent(Value);
#if !LW_VCL
  // A placed layout goes along with the map.
  if (FOverlayScreen != nullptr && FOverlayScreen->Parent() != nullptr && FOverlayScreen->Parent() != Value) {
    FOverlayScreen->setParent(Value);
    placeOverlayScreen();
  }
#endif
  if (FParented) return;
  FParented = true;
  FirstParenting();
}

void TOrvaneControl::FirstParenting() {
  FShapesGroup = std::make_unique<TLWShapesGroup>(
      FLWCanvas.get(), this, FWorldInfo.get(), TNotifyEvent{}, TNotifyEvent{},
      [this](TObject* Sender, TLWShape* Shape, bool& Cancel) { doOnMove(Sender, Shape, Cancel); });
  FMapServer = std::make_unique<TOrvaneServer>(FShapesGroup.get(), this, 16, kBaseServerBackground);
  FMapServer->TileServerInfo()->setUserAgent(FUserAgent);
  FMapServer->SetTileServer(FTileServer);
  FMapServer->OnLoadTile = [this](TObject* s, int32_t x, int32_t y, int32_t z, int32_t t) { doOnLoadTile(s, x, y, z, t); };
  FMapServer->OnErrorConnexion = [this](TObject* s) { doErrorConnexion(s); };

  FShapesGroup->OnRePaint = [this](TObject*) { LW_Repaint(); };
  FShapesGroup->OnChangeTileServer = [this](TObject* server) { TileServerChanged(server); };
  FShapesGroup->MarginHint = FMarginHint;
  FShapesGroup->OnChangeFilterColors = [this](TObject* s) { FilterColorsChanged(s); };
  bindShapeEvents();
  FMapServer->OnClearCache = [this](TObject* s) { doOnServerClearCache(s); };

  FMaximumTilesTimeout = 5000;
  FTimeLastTile = FLastCheckCacheSize = NowMs();
  FOKCheckCacheSize = true;

  FNotify = std::make_unique<TLwNotify>();
  FNotify->OnFitBounds = [this](TObject* s) { LW_FitBounds(s); };
  FNotify->OnShowHint = [this](TObject* s) { LW_ShowHint(s); };
  FNotify->OnShowAll = [this](TObject* s) { LW_ShowAll(s); };
  FNotify->OnSetRotation = [this](TObject* s) { LW_Set_Rotation(s); };
  FNotify->OnPanTo = [this](TObject* s) { LW_PanTo(s); };
  FNotify->OnLoad = [this](TObject* s) { LW_ONLOAD(s); };
  FNotify->OnFocus = [this](TObject* s) { LW_ONFOCUS(s); };
  FNotify->OnBounds = [this](TObject* s) { LW_Bounds(s); };
  FNotify->OnDirection = [this](TObject* s) { LW_OnDirection(s); };
  FNotify->OnCenter = [this](TObject* s) { LW_Center(s); };
  // A message posted from any thread wakes the sleeping loop that pumps it.
  FNotify->OnQueued = [this] { WakeLoop(); };
#if LW_VCL
  // This build posts them to the control's window instead.
  bindDeferredWindowMessages();
#endif
  FShapesGroup->FNotify = FNotify.get();
  FMapServer->setNotify(FNotify.get());

  // At run time: the geocoding front, which the shape manager calls.
  if (!Designing() && GeoLocaliseMaker())
    if (std::unique_ptr<TLWGeoLocaliseFront> front = GeoLocaliseMaker()())
      FShapesGroup->FGeoLocalise = (new TGeoLocaliseComponent(this, std::move(front)))->front.get();
  // The map's SSL setting (on for a new map) holds for its front from the start.
  servicesSSL(FSSL);

  FShapesGroup->OnNotify = [this](uint32_t Msg, TObject* Obj) { Notify(Msg, Obj); };
  TLWShapes* dragZoom = FShapesGroup->getShapes("_DRAGZOOM_");
  dragZoom->FForceDraw = true;

  FShapesGroup->FScreenComplete = false;
  FLastPrecharging = NowMs();
  FSuperZoom = true;
#if LW_VCL
  // The first size of a map in this build.
  SetBounds(X(), Y(), 256, 256);
#endif

  if (!Designing()) {
    FThreadedTimer = std::make_unique<ui::TUITimer>(16, nullptr);
    FThreadedPumpRotation = std::make_unique<ui::TUITimer>(16, nullptr);
    FWakeUpTimer = std::make_unique<ui::TUITimer>(16, nullptr);
    FWakeUpTimer->setPaused(true);
    FMapActive = 0;
    BindTimers();
    FMaxDayInCache = 30;
    FMapServer->setMaxDayInCache(FMaxDayInCache);
  }
  FRouting = std::make_unique<TLWRouting>();
  // The OpenStreetMap engine and the route type rtCar are the routing object's defaults.
  FRouting->setMap(this);
  Notify(kMsgResize, this);
  Notify(kMsgEndMove, this);
}

void TOrvaneControl::Loaded() {
  ++FDoDraw;
  ui::TControl::Loaded();
  const double lat = FLatitude, lng = FLongitude;
  const float w = static_cast<float>(Round(Width())), h = static_cast<float>(Round(Height()));
#if !LW_VCL
  if (FOverlayScreen != nullptr && Parent() != nullptr && FOverlayScreen->Parent() == nullptr) {
    FOverlayScreen->setParent(Parent());
    placeOverlayScreen();
  }
#endif
  setTileServer(FTileServer);
  applyZoom(FZoom);
  FLowZoom = FZoom;
  // The streamed zoom scale factor is applied by the animation tick 100 ms from now.
  FDelayZoomScaleFactor = FZoomScaleFactor;
  FStart_Delayed_ZoomScaleFactor = NowMs();
  FZoomScaleFactor = 0;
  setScaleMarkerToZoom(true);
  applyCenter(lat, lng);
  SetBounds(X(), Y(), w, h);
#if LW_VCL
  // This build takes the control off its parent and gives the parent back (the map comes on top
  // of its siblings, and the form's hook follows the parent), in place of placing the layout.
  if (ui::TControl* parent = Parent()) {
    ui::TControl::setParent(nullptr);
    ControlParent(parent);
  }
#endif
  --FDoDraw;
  FLoadedDone = true;
#if LW_VCL
  // No application events in this build.
  FuseExternControlEvents = false;
#else
  SetuseExternControlEvents(false);
#endif
}

// ---- Destruction -----------------------------------------------------------------------------

TOrvaneControl::~TOrvaneControl() {
  setDestroying();
  // The hidden maps of the screenshot pool go first: they are secondary views of this map.
  FScreenShots.reset();
  Dispatcher().cancel(FToken);
  // From here on no tile reaches the host: the waits below serve the main thread's queue, and a
  // tile handed back meanwhile would call the host's tile events, whose data the host may have
  // freed before the map.
  if (FMapServer != nullptr) FMapServer->BeginDestruction();
  for (int32_t i = 0; i < FOverlays.Count(); ++i)
    if (TOrvaneServer* s = FOverlays.Items(i)->MapServer()) s->BeginDestruction();
  const bool runTime = !Designing();
  const bool mainThread = Dispatcher().isMainThread();
  // The split map's right map, splitter and observers go with this control.
  setSplitMap(false);
  FQueryCache.reset();
  FRouting.reset();
  bindTrafficFront(nullptr);

  // Give the screen a bounded chance to complete. The wait serves the main thread's queue, so
  // tiles handed back meanwhile can arrive; it ends as soon as the screen is complete.
  if (runTime && Active() && mainThread && FCheckBackgroundComplete && FShapesGroup != nullptr)
    Dispatcher().pumpUntil([this] { return !FCheckBackgroundComplete || FShapesGroup->FScreenComplete; },
                           FDestroyScreenWait);

  // The measure tool gives the map its edit settings back while its shapes are still there.
  FMeasureTool.reset();
  FWorld18.reset();
  FShapesGroup->setShapeHover(nullptr);
  // The layout goes first; the docked controls it held lose their parent (their makers own
  // them).
  FOverlayScreen.reset();
  FShapesGroup->FWaitingForDestruction = true;
  FShapesGroup->FFlagDestroy = true;
  ++FDoDraw;

  FMapServer->ClearThread();
  for (int32_t i = 0; i < FOverlays.Count(); ++i)
    if (TOrvaneServer* s = FOverlays.Items(i)->MapServer()) s->ClearThread();

  // Timers: the handler first, so that a firing already due runs nothing.
  for (auto* timer : {FThreadedTimer.get(), FThreadedPumpRotation.get(), FWakeUpTimer.get()})
    if (timer != nullptr) timer->setOnTimer({});
  FThreadedTimer.reset();
  FThreadedPumpRotation.reset();
  FWakeUpTimer.reset();

  // The WMS layers go while the map still serves them; their requests' answers then reach none.
  FLWWMSLayers->DisableTimeDimension();
  FLWWMSLayers->Clear();
  // The WFS layers abort and join their loaders first.
  FLWWFSLayers->Clear();
  // The chart and bubble layers take their groups away while the map still has them.
  FLWChartLayers->Clear();
  FLWBubbleLayers->Clear();

  // The Overpass client and the boundary finder go first: they abort their fetches on the REST
  // worker (whose hand-backs then reach nobody), so the join below does not wait for them.
  FOverPassApiRef = nullptr;
  FBoundaryRef = nullptr;
  FOverPassApi.reset();
  FBoundary.reset();
  FTomTomRef = nullptr;
  FTomTom.reset();
  // The REST worker: stopped and joined; the join runs the worker's pending hand-back.
  FThreadRest->Clear();
  FThreadRest->doTermine();

  FShapesGroup->setEditShape(nullptr);

  // The observers learn that the map goes while they are still attached.
  Notify(kMsgMapFree, this);
  // The weather overlays heard it too: they leave the map's overlay list to the map.
  FOpenWeatherTilesLayer.reset();
  FRoutePaths.clear();
  // The scale bar and the graticule left the map on hearing it.
  FScaleBar.reset();
  FGraticule.reset();

  FShapesGroup->OnRePaint = nullptr;
  FShapesGroup->OnChangeTileServer = nullptr;
  FDestroy = true;
  FSpeed = 0;
  FOverlays.Clear();
  ++FDoDraw;

  // The geocoding front goes before the base server is switched off, once no routing request
  // of the shape manager (whose worker asks the front) runs any more.
  FShapesGroup->stopRouting();
  if (TGeoLocaliseComponent* c = geoLocaliseComponent(*this)) {
    if (FShapesGroup->FGeoLocalise == c->front.get()) FShapesGroup->FGeoLocalise = nullptr;
    delete c;
  }
  FMapServer->SetTileServer(tsNone);
  FMapServer->ClearThread();
  FMapServer->setPause(true);

  FThreadRest.reset();
  // Views forget this map as their master (a view that outlives it never calls into it); the
  // maps owned by this one go before the shape manager they drew from.
  ReleaseAllView();
  for (int32_t i = ComponentCount() - 1; i >= 0; --i)
    if (auto* view = dynamic_cast<TOrvaneControl*>(Components(i))) delete view;
  FObserver.reset();
  // The entries go; their controls are hidden (a spacer goes with the map's components).
  FMapComponents.reset();

  RegisterAppEvents(false);
  FShapesGroup->FNotify = nullptr;
  FMapServer->setNotify(nullptr);
  FMapServer->setCancel(true);
  FNotify.reset();
  for (TOrvaneObserver* o : FObservers) o->CancelPending();
  FObservers.clear();

  // The map's own tile store goes once no observer is called any more (its observer is one of
  // them, and it no longer detaches from a map that announced its end), before the server it
  // hooks into.
  FLocalTileCache.reset();
  FMapServer.reset();
  FShapesGroup->setParent(nullptr);
  FShapesGroup->OnNotify = nullptr;
  FShapesGroup.reset();

  FDisplayMapTiles.reset();
  FWorldInfo.reset();
  FPriveWorldInfo.reset();
  FLWCanvas.reset();
}

// ---- Assign ----------------------------------------------------------------------------------

void TOrvaneControl::Assign(const TObject* Source) {
  const auto* src = dynamic_cast<const TOrvaneControl*>(Source);
  if (src == nullptr || src == this) return;
  setLocalCache(src->LocalCache());
  setSSL(src->FSSL);
  setScaleMarkerToZoom(src->getScaleMarkerToZoom());
  setOnlyLocal(src->FOnlyLocal);
  if (FGraticule != nullptr && src->FGraticule != nullptr) FGraticule->Assign(src->FGraticule.get());
  if (src->FTileServer != FTileServer) setTileServer(src->FTileServer);
  SetBounds(X(), Y(), src->Width(), src->Height());
  setScaleFactor(src->ScaleFactor());
  setMaxDayInCache(src->FMaxDayInCache);

  // Keys of the providers: the package-wide ones given again to this map's servers (an empty
  // one stays empty), the others kept by this map and given to its servers.
  for (const auto& [value, set] : {std::pair{src->getBingKey(), &TOrvaneControl::setBingKey},
                                   std::pair{src->getMapQuestKey(), &TOrvaneControl::setMapQuestKey},
                                   std::pair{src->getHereID(), &TOrvaneControl::setHereID}})
    if (!value.empty()) (this->*set)(value);
  setVectorMapZenKey(src->FVectorMapZenKey);
  setTomTomKey(src->FTomTomKey);
  setMapBoxKey(src->FMapBoxKey);
  setIgnKey(src->getIgnKey());
  setOpenCycleMapKey(src->FOpenCycleMapKey);
  setDigitalGlobeToken(src->FDigitalGlobeToken);
  setAzureKey(src->FAzureKey);
  setHereParam(src->FHereParam);
  setMapTilerKey(src->FMaptilerKey);
  setStadiaMapsKey(src->FStadiaMapsKey);
  setTraceStrackKey(src->FTraceStrackKey);
  FMapServer->setHereApp_code(src->FMapServer->HereApp_code());
  FMapServer->setGoogleKey(src->FMapServer->GoogleKey());
  FMaximumTilesTimeout = src->FMaximumTilesTimeout;

  // A new overlay of the same name and provider for each overlay of the source, on this map.
  for (int32_t i = 0; i < src->FOverlays.Count(); ++i) {
    const TLWOverlayTileLayer* o = src->FOverlays.Items(i);
    auto overlay = std::make_unique<TLWOverlayTileLayer>(this);
    auto server = std::make_unique<TOrvaneServer>(FShapesGroup.get(), this, 0, kBaseServerBackground);
    bindOverlayServer(*server);
    overlay->setMapServer(std::move(server));
    overlay->SetTileServer(o->TileServer());
    overlay->setName(o->Name());
    overlay->setVisible(true);
    overlay->setMinZoom(o->MinZoom());
    overlay->setMaxZoom(o->MaxZoom());
    overlay->setLocalCache(o->LocalCache());
    overlay->MapServer()->setECanvas(FLWCanvas.get());
    FOverlays.Add(std::move(overlay));
  }

  // The base server's settings, in one update.
  TTileServerInfo& info = *FMapServer->TileServerInfo();
  const TTileServerInfo& srcInfo = *src->FMapServer->TileServerInfo();
  // The URL builder a built-in provider installs works on the server it was made for (its keys,
  // hosts and session): this map keeps the one its own server made for the same provider. A
  // builder of other code is the host's, and is shared, as is the host's tile stream (the one an
  // archive installs reads through the source's server, and stays there).
  const TOnMapServerTilePath srcBuilder = srcInfo.GetTileFilename();
  const auto ownProviderBuilder = [&] { return SameHandlerCode(srcBuilder, info.GetTileFilename()); };
  bool shareBuilder = static_cast<bool>(srcBuilder) && !ownProviderBuilder();
  if (shareBuilder && FTileServer != tsCustom && FTileServer != tsNone) {
    // This map's builder may be a host's of an earlier copy: its provider's own is made anew.
    FMapServer->SetTileServer(FTileServer);
    shareBuilder = !ownProviderBuilder();
  }
  info.beginupdate();
  info.setName(srcInfo.Name());
  info.MinZoom = srcInfo.MinZoom.load();
  info.MaxZoom = srcInfo.MaxZoom.load();
  if (shareBuilder) info.setGetTileFilename(srcBuilder);
  if (src->FMapServer->MapZip() == nullptr) info.setGetTileStream(srcInfo.GetTileStream());
  info.setStyle(srcInfo.Style());
  info.CopyRight = srcInfo.CopyRight.get();
  info.endupdate();

  // The base map's colour filter, then the dark and light modes the source has on.
  TLWFilterColor& filter = *FShapesGroup->BaseMapColorsFilter();
  const TLWFilterColor& srcFilter = *src->FShapesGroup->BaseMapColorsFilter();
#if !LW_VCL
  filter.Colors() = srcFilter.Colors();
  filter.setActionColor(srcFilter.ActionColor());
  filter.setTolerance(srcFilter.Tolerance());
#endif
  filter.setLightValue(srcFilter.LightValue());
  filter.setDarkValue(srcFilter.DarkValue());
  filter.setFilter(srcFilter.Filter());
  if (src->FDark) setDark(true);
  if (src->FLight) setLight(true);

  // The attribution: colour, font size, its measure and its place in the source.
  setCopyrightColor(src->FCopyrightColor);
  setCopyrightSize(src->FCopyrightSize);
  FCopyrightWidth = src->FCopyrightWidth;
  FCopyrightHeight = src->FCopyrightHeight;
  FXCopyrightTile = static_cast<int32_t>(Round(src->Width())) - FCopyrightWidth - 4;
  FYCopyrightTile = static_cast<int32_t>(Round(src->Height())) - FCopyrightHeight;
  FAttributionBox = src->FAttributionBox;

  // The source's projection; the one its provider brought is this map's provider's own (the
  // source's works on the source's world and goes with it).
  if (FMapServer->Projection() != nullptr && src->FMapServer->Projection() != nullptr) {
    setProjection(FMapServer->getProjLatLngToXY(), FMapServer->getProjXYToLatLng());
  } else {
    FWorldInfo->setOnProjectionLatLngToXY(src->FWorldInfo->OnProjectionLatLngToXY());
    FWorldInfo->setOnProjectionXYToLatLng(src->FWorldInfo->OnProjectionXYToLatLng());
  }

  // The package-wide proxy, on every server of this map.
  forEachServer([](TOrvaneServer& s) {
    s.setProxyParams(_IDHTTP_PROXISERVER.get(), _IDHTTP_PROXIPORT.load(), _IDHTTP_PROXIUSERNAME.get(),
                     _IDHTTP_PROXIPASSWORD.get());
  });
}

// ---- Observers -------------------------------------------------------------------------------

void TOrvaneControl::Notify(uint32_t Msg, TObject* Obj) {
  const bool mapFree = Msg == kMsgMapFree;
  if (Msg == kMsgShapeFree && Obj != nullptr && Obj == static_cast<TObject*>(FDescriptionShape))
    FDescriptionShape = nullptr;
  // The fences forget a freed shape whether or not the map is active.
  if (Msg == kMsgShapeFree && Obj != nullptr && FGeofences != nullptr)
    FGeofences->ShapeFreed(static_cast<const TLWShape*>(Obj));
  if (!mapFree && (!Active() || Destroying())) return;
  // The traffic overlay follows the view: every end of a move asks for the new box's incidents.
  if (Msg == kMsgEndMove && FShapesGroup != nullptr && FShapesGroup->TrafficLayer()) FShapesGroup->MapEndMove();
  // Observers of a property change read the shape's look as its new properties style it.
  if (Msg == kMsgShapeProperties)
    if (auto* shape = dynamic_cast<TLWShape*>(Obj); shape != nullptr && shape->Group() != nullptr) shape->UpdateStyle();
  const bool wasInNotify = FinNotify;
  FinNotify = true;
  // Observers may detach themselves or others while the walk runs: walk a copy and skip those
  // that left. The copy of the usual few observers stays on the stack: a notice goes out for
  // every shape freed, and a copy on the heap cost each removed shape an allocation.
  constexpr size_t kInlineObservers = 16;
  std::array<TOrvaneObserver*, kInlineObservers> inlineWalk;
  std::vector<TOrvaneObserver*> heapWalk;
  std::span<TOrvaneObserver* const> walk;
  if (FObservers.size() <= kInlineObservers) {
    std::copy(FObservers.begin(), FObservers.end(), inlineWalk.begin());
    walk = std::span<TOrvaneObserver* const>(inlineWalk.data(), FObservers.size());
  } else {
    heapWalk = FObservers;
    walk = heapWalk;
  }
  for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
    TOrvaneObserver* o = *it;
    if (std::find(FObservers.begin(), FObservers.end(), o) == FObservers.end()) continue;
    if (!mapFree && (o->MinZoom() > FZoom || FZoom > o->MaxZoom())) continue;
    o->Send(Msg, Obj);
  }
  FinNotify = wasInNotify;
}

void TOrvaneControl::Attach(TOrvaneObserver* observer) {
  if (observer == nullptr) return;
  if (std::find(FObservers.begin(), FObservers.end(), observer) == FObservers.end()) FObservers.push_back(observer);
}

void TOrvaneControl::Detach(TOrvaneObserver* observer) {
  const auto it = std::find(FObservers.begin(), FObservers.end(), observer);
  if (it == FObservers.end()) return;
  FObservers.erase(it);
  observer->CancelPending();
}

// ---- Tiles and overlays ----------------------------------------------------------------------

TTileServerInfo* TOrvaneControl::getTileServerInfo() {
  return FMapServer != nullptr ? FMapServer->TileServerInfo() : nullptr;
}

void TOrvaneControl::doOnLoadTile(TObject* /*sender*/, int32_t x, int32_t y, int32_t z, int32_t t) {
  if (FMapServer == nullptr || FMapServer->Pause() || FMapServer->Cancel()) return;
  if (z == FZoom) {
    if (t == 0) {
      FDisplayMapTiles->setTile(x, y, dtsAsked);
      FShapesGroup->FScreenComplete = false;
      FBackgroundComplete = false;
    } else if (t == 1) {
      FDisplayMapTiles->setTile(x, y, dtsArrived);
      FTimeLastTile = NowMs();
    }
    // A tile the render itself has just asked for brings no news: its arrival asks for the
    // repaint. (Otherwise every frame with a missing tile would ask for the next one.)
    if (!(t == 0 && inPaint)) doRepaint(1);
  } else if (t > 0 && z < FZoom && z == BaseTileZoom()) {
    // A tile of the source's deepest zoom, which this deeper view shows larger.
    FTimeLastTile = NowMs();
    doRepaint(1);
  }
  if (t < 0) {
    if (OnTilesTimeout) OnTilesTimeout(this);
    FTimeLastTile = NowMs();
  }
}

void TOrvaneControl::doErrorConnexion(TObject* Sender) {
  FMapServer->ClearThread();
  for (int32_t i = 0; i < FOverlays.Count(); ++i)
    if (TOrvaneServer* s = FOverlays.Items(i)->MapServer()) s->ClearThread();
  if (OnErrorConnexion) OnErrorConnexion(Sender);
  ++FDoRepaint;
}

// ---- Repaint requests ------------------------------------------------------------------------

void TOrvaneControl::doRepaint(int32_t /*value*/) {
  if (FShapesGroup != nullptr && FShapesGroup->FWaitingForDestruction) return;
  ++FDoRepaint;
  FStart_Delayed_Repaint = 0;  // the repaint asked for now makes an armed delayed one needless
}

void TOrvaneControl::LW_Repaint() {
  // The secondary views' repaint would come back here; nothing is drawn under the draw lock
  // (the last UnLockDraw makes up for it).
  if (Destroying() || FInPaintView) return;
  if (FDoDraw > 0) {
    FRepaintWhileLocked = true;
    return;
  }
  FRepaintWhileLocked = false;
  Notify(kMsgShapesChange, this);
  FDisplayMapTiles->Clear();
  doRepaint(0);
  RepaintView();
}

void TOrvaneControl::UnLockDraw() noexcept {
  if (FDoDraw > 0) --FDoDraw;
  if (FDoDraw != 0 || !FRepaintWhileLocked) return;
  try {
    LW_Repaint();
  } catch (...) {
    // A view that failed to take its repaint: this map repaints all the same.
    ++FDoRepaint;
  }
}

// ---- Host ------------------------------------------------------------------------------------

ui::THost* TOrvaneControl::AppHost() const { return Host(); }

void TOrvaneControl::RegisterAppEvents(bool Value) {
  if (FAppEventHost != nullptr) {
    FAppEventHost->RemoveAppEventHandler(FAppEventId);
    FAppEventHost = nullptr;
    FAppEventId = 0;
  }
  if (!Value) return;
  if (ui::THost* host = AppHost()) {
    FAppEventHost = host;
    FAppEventId = host->AddAppEventHandler(
        [this](ui::TApplicationEvent Event, void* Context) { return HandleAppEvent(Event, Context); });
  }
}

void TOrvaneControl::SetuseExternControlEvents(bool Value) {
  FuseExternControlEvents = Value;
  if (Designing()) return;
  RegisterAppEvents(!Value);
  if (Value) FForeground = true;
}

std::vector<std::pair<std::string, std::string>> TOrvaneControl::DefaultsReport() const {
  auto num = [](double v) { return DoubleToStr(v); };
  auto flag = [](bool v) { return std::string(v ? "True" : "False"); };
  return {
      {"latitude", num(FLatitude)},
      {"longitude", num(FLongitude)},
      {"Zoom", num(FZoom)},
      {"MinZoom", num(FMinZoom)},
      {"MaxZoom", num(FMaxZoom)},
      {"WorldZoom", num(FWorldInfo->Zoom())},
      {"ZoomScaleFactor", num(FZoomScaleFactor)},
      {"WheelZoomScaleFactorIncrement", num(FWheelZoomScaleFactorIncrement)},
      {"ZoomEffect", flag(FZoomEffect)},
      {"ZoomEffectDelay", num(FZoomEffectDelay)},
      {"TileSize", num(FTileSize)},
      {"TilePPI", num(FTilePPI)},
      {"TileZoomSize", num(FTileZoomSize)},
      {"TileServer", num(FTileServer)},
      {"_min_Latitude", num(FWorldInfo->FMin_Latitude)},
      {"_max_Latitude", num(FWorldInfo->FMax_Latitude)},
      {"_min_longitude", num(FWorldInfo->FMin_longitude)},
      {"_max_longitude", num(FWorldInfo->FMax_longitude)},
      {"Draggable", flag(FDraggable)},
      {"DblClickZoom", flag(FDblClickZoom)},
      {"MouseWheelZoom", flag(FMouseWheelZoom)},
      {"FocusedShapeWhenClicking", flag(FFocusedShapeWhenClicking)},
      {"FocusedShapeWhenHovering", flag(FFocusedShapeWhenHovering)},
      {"HideShapesWhenZoom", flag(FHideShapesWhenZoom)},
      {"HideShapesWhenWaitingTile", flag(FHideShapesWhenWaitingTile)},
      {"DrawOverlayTilesWhenMoving", flag(FDrawOverlayTilesWhenMoving)},
      {"ScrollingDirection", num(FScrollingDirection)},
      {"SpeedRotation", num(FSpeedRotation)},
      {"TimeLongClick", num(static_cast<double>(FTimeLongClick))},
      {"TimeMouseStop", num(static_cast<double>(FTimeForMouseStop))},
      {"PrechargingTiles", flag(FPrechargingTiles)},
      {"PrechargingTilesDelay", num(static_cast<double>(FPrechargingDelay))},
      {"PrechargingTilesDepth", num(FPrechargingTilesDepth)},
      {"InertiaScroll", flag(FInertiaScroll)},
      {"InertiaThreshold", num(FInertiaThreshold)},
      {"MaxInertiaSpeed", num(FMaxInertiaSpeed)},
      {"MaxShapeShowOnMoveMap", num(FMaxShapeShowOnMoveMap)},
      {"MaxShapesForDirectCenter", num(FMaxShapesForDirectCenter)},
      {"MaxTimeForDrawMoving", num(FMaxTimeForDrawMoving)},
      {"ReticleColor", num(FReticleColor)},
      {"ToTxtType", num(static_cast<double>(FToTxtType.raw()))},
      {"CopyrightColor", num(FCopyrightColor)},
      {"CopyrightSize", num(FCopyrightSize)},
      {"ShowCopyrightTile", flag(FShowCopyrightTile)},
      {"EmptyTileColor", num(FEmptyTileColor)},
      {"MouseButtonDragZoom", num(FMouseButtonDragZoom)},
      {"MarginHint", num(FMarginHint)},
      {"MinLowZoom", num(FMinLowZoom)},
      {"UseLowZoom", flag(FUseLowZoom)},
      {"SuperZoom", flag(FSuperZoom)},
      {"TouchZoom_NoPan", flag(FTouchZoom_NoPan)},
      {"EnableTouchRotation", flag(FEnableTouchRotation)},
      {"CancelAnimationWhenRotation", flag(FCancelAnimationWhenRotation)},
      {"HiRes", flag(FHiRes)},
      {"AntiFreezeOnLoad", flag(FAntiFreezeOnLoad)},
      {"DirectPaintToForm", flag(FDirectPaintToForm)},
      {"useExternControlIDLE", flag(FuseExternControlIDLE)},
      {"UserAgent", FUserAgent},
      {"SSL", flag(FSSL)},
      {"MaximumTilesTimeout", num(static_cast<double>(FMaximumTilesTimeout))},
      {"MaxDayInCache", num(FMaxDayInCache)},
      {"PixelsPerInch", num(FPixelPerInch)},
      {"ScreenScale", num(FScreenScale)},
      {"MaxBitmapSide", num(FMaxBitmapSide)},
      {"GestureZoomScale", num(FGestureZoomScale)},
      {"TimerSpeed", num(TimerSpeed())},
  };
}

}  // namespace orvane
