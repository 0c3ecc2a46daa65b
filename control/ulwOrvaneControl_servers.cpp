// The control's tile servers: the base provider, the overlay layers (built-in provider, tile-path
// callback, tile-stream callback, WMS), and the keys, connection and cache settings that are set
// once on the map and fanned out to the base server and to the server of every overlay. An
// overlay made later receives them when it is created.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/ulwMapUtil_messages.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwDisplayMapTiles.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "tiles/ulwBingRest.h"
#include "tiles/ulwMapZip.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"

namespace orvane {

namespace {
// Background handed to the constructor of each overlay server built in newOverlay.
constexpr TAlphaColor kServerBackground = 0xFFD3D3D3;
// Built-in keys restored by an empty value.
constexpr const char* kDefaultBingKey = "AoLwOrvaneDefaultBingKey0000000000000000000000000000000000000000";
constexpr const char* kDefaultCloudMadeKey = "a9e2d7f04b6c1835e2f9a0d4c7b13e68";
constexpr const char* kDefaultMapQuestKey = "Hn4Tq8Wv2Zk6Rm1Xp9Lb3Dy7Jc5Gf0Sa";
constexpr const char* kDefaultHereApiKey = "lwOrvaneDefaultHereApiKey";

// Compares the class of the two projections by typeid, not the parameters they hold. Two null
// projections count as equal; a null against a set one counts as different. AddOverlayTileServer
// uses the result to accept or refuse an overlay.
bool sameProjection(const TOrvaneServer& A, const TOrvaneServer& B) {
  const TLWProjection* pa = A.Projection();
  const TLWProjection* pb = B.Projection();
  if (pa == nullptr || pb == nullptr) return pa == pb;
  return typeid(*pa) == typeid(*pb);
}
}  // namespace

// ---- Fan-out ---------------------------------------------------------------------------------

void TOrvaneControl::forEachServer(const std::function<void(TOrvaneServer&)>& Fn) {
  // The base server comes first, then the overlay servers in list order; a missing base or an
  // overlay without a server is skipped. The loop reads the list live by index, so Fn must not add
  // or remove overlays: removing one would make the next one be passed over.
  if (FMapServer != nullptr) Fn(*FMapServer);
  for (int32_t i = 0; i < FOverlays.Count(); ++i)
    if (TOrvaneServer* s = FOverlays.Items(i)->MapServer()) Fn(*s);
}

// A WMS overlay's tile covers a cell of the base's grid: its GetMap image is asked at the
// cell's pixels (512 over vector tiles), never stretched from a smaller one.
void TOrvaneControl::followBaseTileSize() {
  // Without a base server there is no size to follow. The size is written only where it differs,
  // so calling this again after each provider change or WMS addition costs no needless
  // setTileSize.
  if (FMapServer == nullptr) return;
  const std::string size = FMapServer->TileSize();
  for (int32_t i = 0; i < FOverlays.Count(); ++i)
    if (TOrvaneServer* s = FOverlays.Items(i)->MapServer())
      if (s->TileServerInfo()->IsWMS() && s->TileSize() != size) s->setTileSize(size);
}

// The keys a new overlay server receives. Full: every key the map keeps (overlays of a built-in
// provider); otherwise the keys of the callback and WMS overlays.
void TOrvaneControl::reapplyKeys(TOrvaneServer& Server, bool Full) {
  // These values come from the map's own fields and shared settings, which hold the last value set
  // even when no overlay existed then. A key added to the fan-out setters below must also be added
  // here, or overlays created later will lack it.
  Server.setThunderForestKey(FOpenCycleMapKey);
  Server.setMapBoxToken(FMapBoxKey);
  Server.setTomTomKey(FTomTomKey);
  Server.setHereApp_id(_HereId.get());
  if (TlwBingRest* bing = Server.BingRest()) bing->setKey(_BingKey.get());
  // The Google key is read back from the base server, so with no base server the overlay keeps its
  // own value.
  if (FMapServer != nullptr) Server.setGoogleKey(FMapServer->GoogleKey());
  if (!Full) return;
  Server.setStadiaMapsKey(FStadiaMapsKey);
  Server.setGeoApifyKey(FTraceStrackKey);
  Server.setAzureKey(FAzureKey);
  Server.setMaptilerKey(FMaptilerKey);
  Server.setDigitalGlobeToken(FDigitalGlobeToken);
  Server.setVectorMapZenKey(FVectorMapZenKey);
  Server.setHereParam(FHereParam);
  Server.setPTVKey(FPTVKey);
  // setAqicnKey and setIgnKey write to the servers and to no map field, so the base server is the
  // source for a new overlay.
  if (FMapServer != nullptr) {
    Server.setAqicnKey(FMapServer->AqicnKey());
    Server.setIgnKey(FMapServer->IgnKey());
  }
}

// ---- Base provider ---------------------------------------------------------------------------

TTileServer TOrvaneControl::getTileServer() const {
  // While designing, setTileServer only records the choice and leaves the server as it was, so the
  // recorded field is the one to report.
  if (FMapServer != nullptr && !Designing()) return FMapServer->TileServer();
  return FTileServer;
}

// Switches the base provider and brings the map's projection, zoom range, attribution and overlays
// in line with it. While designing, or with no base server, only the choice is stored and the last
// steps after the block run. Inside the block the order matters: the server is switched before its
// projection, tile size and zoom limits are read.
void TOrvaneControl::setTileServer(TTileServer Value) {
  FTileServer = Value;
  if (FMapServer != nullptr && !Designing()) {
    // This reference is taken before SetTileServer and read after it, so it relies on the server
    // keeping the same info object when its provider changes.
    TTileServerInfo& info = *FMapServer->TileServerInfo();
    // The vector-tile shapes of the previous provider are not drawn again.
    FShapesGroup->ClearFirstDraw();
    // A projection set by the host stays only with the sources it may describe.
    if (Value != tsNone && Value != tsOwnerDraw && Value != tsCustom && hasOwnProjection()) setProjection({}, {});
    // Selecting the provider again would drop what was set on the server since.
    if (FMapServer->TileServer() != Value) FMapServer->SetTileServer(Value);
    // A provider whose tiles are in a projection of their own brings it to the map, so that the
    // shapes and the tiles stand at the same place.
    if (FMapServer->Projection() != nullptr)
      setProjection(FMapServer->getProjLatLngToXY(), FMapServer->getProjXYToLatLng());
    // GeoJSON tiles need the map's style sheet, and FLowBaseTile keeps its former value for them;
    // other formats take it from the server's tile size.
    if (info.TileFormat() == stGeoJSON)
      installTileStyleSheet();
    else
      FLowBaseTile = FMapServer->IntTileSize();
    FTilePPI = FHiRes ? 320 : 72;
    FMinZoom = std::max<uint8_t>(info.MinZoom.load(), 0);
    // A provider maximum of 0 keeps the map's former maximum, while the minimum is always taken
    // over. The next line then restores min <= max: with a new minimum of 5, no maximum and a
    // former maximum of 3, FMinZoom becomes 3.
    if (info.MaxZoom.load() > 0) FMaxZoom = info.MaxZoom.load();
    if (FMinZoom > FMaxZoom) FMinZoom = FMaxZoom;
    // The world info holds its own copy of the limits, and the marker scaling set up in
    // setScaleMarkerToZoom divides by its FMaxZoom, so both copies must change together.
    FWorldInfo->FMinZoom = FMinZoom;
    FWorldInfo->FMaxZoom = FMaxZoom;
    FMapServer->setLocalCache(FMapServer->LocalCache());
    // std::clamp requires its lower bound not to exceed the upper one, which the correction of
    // FMinZoom above guarantees. A map at zoom 18 moving to a provider limited to 16 gets
    // SetZoom(16); a zoom already in range is left alone.
    if (FZoom > FMaxZoom || FZoom < FMinZoom) SetZoom(std::clamp(FZoom, FMinZoom, FMaxZoom));
    FShapesGroup->FScreenComplete = false;
    FDisplayMapTiles->Clear();
    FMapServer->setLocale(FShapesGroup->getLocale());
    // Measured only now, after the provider change, since the text may differ from one provider to
    // the next and its size decides where the attribution box starts.
    measureAttribution(0);
    Resize();
    FValide_Map = false;
    info.setSSL(FSSL);
    // The Bing REST object has an SSL flag apart from the one in the server info, so both are set,
    // as in setSSL.
    if (TlwBingRest* bing = FMapServer->BingRest()) bing->setSSL(FSSL);
    ++FDoRepaint;
    Notify(kMsgTileServer, FMapServer.get());
  }
  // From here on the steps also run while designing or without a base server; followBaseTileSize
  // then returns by itself if there is no server to follow.
  FChangeTileServer = true;
  followBaseTileSize();
  applyColorFilter();
  doMapLayoutResize(this);
}

// The bounds flag and the display clearing apply to any call, even when the object is not a tile
// server. The notification and the host's event go out only when the qualified name is not empty
// and differs from the last one announced, so repeated calls for the same provider stay silent.
void TOrvaneControl::TileServerChanged(TObject* server) {
  FWorldInfo->FChangeBounds = true;
  FDisplayMapTiles->Clear();
  auto* s = dynamic_cast<TOrvaneServer*>(server);
  if (s == nullptr) return;
  const std::string name = s->getQualifiedName();
  if (name.empty() || name == FServerQualifiedName) return;
  FServerQualifiedName = name;
  FChangeTileServer = true;
  Notify(kMsgTileServerChanged, s);
  if (OnChangeTileServer) OnChangeTileServer(s);
}

double TOrvaneControl::getTileServerOpacity() const { return FMapServer != nullptr ? FMapServer->Opacity() : 1; }

// The opacity is held by the base server alone: with no base server the value is dropped, and the
// getter answers 1.
void TOrvaneControl::setTileServerOpacity(double Value) {
  if (FMapServer != nullptr) FMapServer->setOpacity(Value);
  ++FDoRepaint;
}

// The shapes of GeoJSON tiles are styled by the map's sheet: its rules become the built-in sheet.
void TOrvaneControl::installTileStyleSheet() {
  // The sheet is stored first and then handed over as text rules, so FTileStyleSheet is up to date
  // even when there is no styles object to receive it. Called by setTileServer and
  // AddOverlayTileServer when the tile format is GeoJSON.
  FTileStyleSheet = GeoJSONTileStyleSheet();
  if (TLWCartoStyles* styles = getCartoStyles()) styles->setTextRules(FTileStyleSheet);
}

// Computes the attribution's size and its box in the bottom right corner. Without a canvas nothing
// can be measured, and the former size and box remain. ExtraHeight adds room above the text;
// setCopyrightTile asks for 4.
void TOrvaneControl::measureAttribution(int32_t ExtraHeight) {
  TCanvas* canvas = FLWCanvas != nullptr ? FLWCanvas->Canvas() : nullptr;
  if (canvas == nullptr) return;
  // Measured in the attribution font; the drawing surface keeps its own font.
  const TFont saved = canvas->Font;
  canvas->Font.Size = static_cast<float>(FCopyrightSize);
  canvas->Font.Style = TFontStyles{};
  const TPointF size = canvas->TextSize(AttributionText());
  canvas->Font = saved;
  FCopyrightWidth = static_cast<int32_t>(Round(size.X));
  FCopyrightHeight = static_cast<int32_t>(Round(size.Y)) + ExtraHeight;
  const int32_t w = FWorldInfo->FTrueWidth, h = FWorldInfo->FTrueHeight;
  // The 4 pixels are a gap between the text and the right edge, and the box includes them. On an
  // 800 x 600 map with text of 120 x 12 and ExtraHeight 4, the height is 16, the origin is (676,
  // 584) and the box runs from there to (800, 600).
  FXCopyrightTile = w - FCopyrightWidth - 4;
  FYCopyrightTile = h - FCopyrightHeight;
  FAttributionBox = TRectF{static_cast<float>(FXCopyrightTile), static_cast<float>(FYCopyrightTile),
                           static_cast<float>(w), static_cast<float>(h)};
}

// ---- Overlays --------------------------------------------------------------------------------

TLWOverlayTileLayer* TOrvaneControl::getOverlayTilesByName(const std::string& value) {
  return FOverlays.FindByName(value);
}

// A new overlay layer with its server, taking what every overlay takes from the map: cache
// folder and archive, memory-cache size, pause state, proxy, user agent.
TLWOverlayTileLayer* TOrvaneControl::newOverlay(const std::string& Name) {
  // Returns a configured overlay that is not in FOverlays yet. The caller owns the raw pointer and
  // must wrap it at once, as the Add methods do, so that an exception before FOverlays.Add frees
  // it. FMapServer is read directly, so the base server must exist.
  auto overlay = std::make_unique<TLWOverlayTileLayer>(this);
  auto server = std::make_unique<TOrvaneServer>(FShapesGroup.get(), this, 16, kServerBackground);
  bindOverlayServer(*server);
  server->setPause(FMapServer->Pause());
  server->setECanvas(FLWCanvas.get());
  server->setLocalCache(LocalCache());
  // The archive stays owned by FMapZip; the server gets a plain pointer, null when no archive is
  // set. setLocalArchive renews that pointer in each server whenever the archive changes.
  server->setMapZip(FMapZip.get());
  server->SetCacheSize(FMapServer->CacheSize());
  server->setProxyParams(_IDHTTP_PROXISERVER.get(), _IDHTTP_PROXIPORT.load(), _IDHTTP_PROXIUSERNAME.get(),
                         _IDHTTP_PROXIPASSWORD.get());
  server->setUseWinINET(_USE_WININET.load());
  server->TileServerInfo()->setUserAgent(FUserAgent);
  // Ownership of the server passes to the overlay here, so the local pointer is empty from now on
  // and callers reach the server through MapServer().
  overlay->setMapServer(std::move(server));
  overlay->setName(Name);
  overlay->setVisible(true);
  overlay->setUSerAgent(FUserAgent);
  return overlay.release();
}

// The overlay is named after its provider. Asking again for a provider that is already there
// returns the existing layer and adds nothing; the same name held by an overlay of another
// provider raises EOverlayError.
TLWOverlayTileLayer* TOrvaneControl::AddOverlayTileServer(TTileServer Value) {
  const std::string name = tsToString(Value);
  if (TLWOverlayTileLayer* existing = getOverlayTilesByName(name)) {
    if (existing->TileServer() == Value) return existing;
    throw EOverlayError(std::string("An overlay named '").append(name).append("' already exists"));
  }
  std::unique_ptr<TLWOverlayTileLayer> overlay(newOverlay(name));
  TOrvaneServer& server = *overlay->MapServer();
  server.setLocale(FMapServer->Locale());
  FTilePPI = FHiRes ? 320 : 72;
  overlay->SetTileServer(Value);
  // The name must end up as the tsToString text, because the lookup above and
  // RemoveOverlayTiles(TTileServer) find the overlay by it.
  overlay->setName(name);
  TTileServerInfo& info = *server.TileServerInfo();
  info.setSSL(FSSL);
  if (TlwBingRest* bing = server.BingRest()) bing->setSSL(FSSL);
  // The limits are copied from the server info, so this has to follow SetTileServer, which selects
  // the provider they describe.
  overlay->setMinZoom(info.MinZoom.load());
  overlay->setMaxZoom(info.MaxZoom.load());
  reapplyKeys(server, true);
  if (info.TileFormat() == stGeoJSON) installTileStyleSheet();
  // Checked before the overlay joins the list: on a mismatch the exception destroys the overlay
  // and FOverlays is unchanged. It can't be checked sooner, as the projection compared is the one
  // the server has after SetTileServer.
  if (!sameProjection(server, *FMapServer))
    throw EOverlayError("Overlays must use the same projection as the base map !");
  TLWOverlayTileLayer* added = FOverlays.Add(std::move(overlay));
  FDisplayMapTiles->Clear();
  ++FDoRepaint;
  return added;
}

// Adds a layer whose tile paths come from the host's callback. The name identifies it: a second
// call with the same name, provider, zoom range and callback returns the existing layer, and any
// other difference raises EOverlayError.
TLWOverlayTileLayer* TOrvaneControl::AddOverlayTiles(const TOnMapServerTilePath& getOverlayTiles,
                                                     const std::string& Name, uint8_t MaxZoom, uint8_t MinZoom,
                                                     TTileServer aTileServer) {
  if (TLWOverlayTileLayer* existing = getOverlayTilesByName(Name)) {
    const TTileServerInfo& info = *existing->MapServer()->TileServerInfo();
    // A call without a callback accepts whatever callback the existing overlay has, so only
    // provider and zoom range decide then.
    const bool sameCallback = !getOverlayTiles || SameHandlerCode(info.GetTileFilename(), getOverlayTiles);
    if (existing->TileServer() == aTileServer && sameCallback &&
        existing->MaxZoom() == MaxZoom && existing->MinZoom() == MinZoom)
      return existing;
    throw EOverlayError(std::string("An overlay named '").append(Name).append("' already exists"));
  }
  std::unique_ptr<TLWOverlayTileLayer> overlay(newOverlay(Name));
  overlay->SetTileServer(aTileServer);
  TOrvaneServer& server = *overlay->MapServer();
  TTileServerInfo& info = *server.TileServerInfo();
  info.setName(Name);
  if (getOverlayTiles) info.setGetTileFilename(getOverlayTiles);
  info.setStreamType(stPng);
  info.setSSL(FSSL);
  server.setOnlyLocal(FOnlyLocal);
  server.setMaxDayInCache(FMaxDayInCache);
  overlay->setMaxZoom(MaxZoom);
  overlay->setMinZoom(MinZoom);
  // Asks for the shorter set of keys; the remaining ones are for overlays of a built-in provider.
  reapplyKeys(server, false);
  TLWOverlayTileLayer* added = FOverlays.Add(std::move(overlay));
  FDisplayMapTiles->Clear();
  ++FDoRepaint;
  return added;
}

// Adds a layer whose tile images the host supplies as streams. The repeat rule is that of
// AddOverlayTiles, without a provider to compare. No keys are applied, since the callback delivers
// the tiles itself.
TLWOverlayTileLayer* TOrvaneControl::AddOverlayStreamTiles(const TOnMapServerTileStream& getOverlayStreamTiles,
                                                           const std::string& Name, uint8_t MaxZoom,
                                                           uint8_t MinZoom) {
  if (TLWOverlayTileLayer* existing = getOverlayTilesByName(Name)) {
    if (SameHandlerCode(existing->TileStream(), getOverlayStreamTiles) && existing->MaxZoom() == MaxZoom &&
        existing->MinZoom() == MinZoom)
      return existing;
    throw EOverlayError(std::string("An overlay named '").append(Name).append("' already exists"));
  }
  std::unique_ptr<TLWOverlayTileLayer> overlay(newOverlay(Name));
  overlay->setTileStream(getOverlayStreamTiles);
  overlay->setName(Name);
  overlay->MapServer()->TileServerInfo()->setStreamType(stPng);
  overlay->setMaxZoom(MaxZoom);
  overlay->setMinZoom(MinZoom);
  TLWOverlayTileLayer* added = FOverlays.Add(std::move(overlay));
  FDisplayMapTiles->Clear();
  ++FDoRepaint;
  return added;
}

// The layer list doubles as the overlay's name. No existing overlay is looked up here, so a second
// call with the same layers builds another overlay instead of returning the first.
TLWOverlayTileLayer* TOrvaneControl::AddOverlayTileServerWMS(const std::string& Url, const std::string& layers,
                                                             int32_t ESPG) {
  std::unique_ptr<TLWOverlayTileLayer> overlay(newOverlay(layers));
  overlay->SetTileServer(tsCustom);
  overlay->AddWMSLayer(Url, layers, ESPG);
  overlay->setName(layers);
  TOrvaneServer& server = *overlay->MapServer();
  TTileServerInfo& info = *server.TileServerInfo();
  info.setStreamType(stPng);
  info.setSSL(FSSL);
  server.setDraw(true);
  server.setOnlyLocal(FOnlyLocal);
  server.setMaxDayInCache(FMaxDayInCache);
  // A WMS overlay takes the zoom range the map has at this moment, not one from its own server
  // info.
  overlay->setMinZoom(FMinZoom);
  overlay->setMaxZoom(FMaxZoom);
  reapplyKeys(server, false);
  TLWOverlayTileLayer* added = FOverlays.Add(std::move(overlay));
  // Must follow Add: followBaseTileSize walks FOverlays, so it would miss an overlay that is not
  // in the list yet.
  followBaseTileSize();
  FDisplayMapTiles->Clear();
  ++FDoRepaint;
  return added;
}

// The other overloads all end here. An index outside the list, such as the -1 passed for a null
// overlay, removes nothing but still asks for a repaint.
void TOrvaneControl::RemoveOverlayTiles(int32_t Index) {
  FShapesGroup->FScreenComplete = false;
  if (Index < 0 || Index >= FOverlays.Count()) {
    doRepaint(1);
    return;
  }
  // The overlay's legend leaves the layout with the server that describes it.
  if (FOverlayScreen != nullptr)
    if (TOrvaneServer* s = FOverlays.Items(Index)->MapServer()) FOverlayScreen->Delete(s->TileServerInfo());
  // Comes after the legend's removal because the list owns the overlay and, through it, the server
  // info that FOverlayScreen uses to find the legend.
  FOverlays.Delete(Index);
  doRepaint(1);
}

void TOrvaneControl::RemoveOverlayTiles(TLWOverlayTileLayer* overlay) {
  // The position is the overlay's own in this list: an overlay of another map, or one of the
  // same name elsewhere in the list, never takes one of ours with it.
  RemoveOverlayTiles(overlay != nullptr ? FOverlays.IndexOfObject(overlay) : -1);
}

void TOrvaneControl::RemoveOverlayTiles(const std::string& Name) { RemoveOverlayTiles(FOverlays.IndexOfName(Name)); }

// Matches by the provider's name, not by the provider itself: an overlay made by AddOverlayTiles
// with this provider but under another name is not found.
void TOrvaneControl::RemoveOverlayTiles(TTileServer Value) { RemoveOverlayTiles(tsToString(Value)); }

void TOrvaneControl::RemoveAllOverlayTiles() {
  FShapesGroup->FScreenComplete = false;
  FShapesGroup->ClearFirstDraw();
  // Same order as for a single overlay: the legends are taken out while the server infos they are
  // found by still exist, then the list is cleared.
  if (FOverlayScreen != nullptr)
    for (int32_t i = 0; i < FOverlays.Count(); ++i)
      if (TOrvaneServer* s = FOverlays.Items(i)->MapServer()) FOverlayScreen->Delete(s->TileServerInfo());
  FOverlays.Clear();
  doRepaint(1);
}

void TOrvaneControl::TileServerWMS(const std::string& Url, const std::string& layers, int32_t ESPG) {
  if (TTileServerInfo* info = getTileServerInfo()) info->AddWMSLayer(Url, layers, ESPG);
}

void TOrvaneControl::WMS_Legend(bool show, TLegendPosition position, uint8_t Opacity, int32_t XMargin,
                                int32_t YMargin) {
  TTileServerInfo* info = getTileServerInfo();
  if (info == nullptr) return;
  info->setLegendPosition(position);
  info->setOpacityLegendWMS(Opacity);
  info->setLegendXMarginWMS(XMargin);
  info->setLegendYMarginWMS(YMargin);
  // Set last, so that position, opacity and margins are already in place when the legend is
  // switched on.
  info->setLegendWMS(show);
}

std::string TOrvaneControl::getTimeTileServerWMS() const {
  return FMapServer != nullptr ? FMapServer->TileServerInfo()->WMS_Time() : "";
}

void TOrvaneControl::setTimeTileServerWMS(const std::string& Value) {
  if (FMapServer != nullptr) FMapServer->TileServerInfo()->setTimeWMS(Value);
}

void TOrvaneControl::AddStreamTile(TMemoryStream* TileStream, int32_t X, int32_t Y, int32_t Z,
                                   TLWOverlayTileLayer* OverlayTile) {
  // A null OverlayTile means the base map. The tile is filed under the server's current provider,
  // so it belongs to that provider's cache entries and not to those of one selected later.
  TOrvaneServer* server = OverlayTile != nullptr ? OverlayTile->MapServer() : FMapServer.get();
  if (server == nullptr || TileStream == nullptr) return;
  server->AddToCache(server->TileServer(), X, Y, Z, TileStream);
  FDisplayMapTiles->Clear();
  ++FDoRepaint;
}

void TOrvaneControl::setCopyrightTile(const std::string& Value) {
  // The text is changed before the measuring so that the box, and the layout built after it, match
  // the new attribution.
  if (TTileServerInfo* info = getTileServerInfo()) info->CopyRight = Value;
  measureAttribution(4);
  doMapLayoutResize(this);
  UpdateComponents();
  Invalidate();
}

std::string TOrvaneControl::XYZToGeoBaseTile(int32_t X, int32_t Y, int32_t Z, const std::string& geoStreamServerURL,
                                             int32_t geoTilesPerSuperTile, bool geoSatellite) const {
  return gettileURLGeoBase(X, Y, Z, geoStreamServerURL, FTileSize, geoTilesPerSuperTile, geoSatellite);
}

std::string TOrvaneControl::CopyrightTile() const {
  return FMapServer != nullptr ? FMapServer->TileServerInfo()->CopyRight.get() : "";
}

// ---- Keys ------------------------------------------------------------------------------------

std::string TOrvaneControl::getBingKey() const { return _BingKey.get(); }
// An empty value brings back the built-in key. The servers are given the stored key and not Value,
// so they too receive the built-in one in that case. Servers without a Bing REST object are
// skipped.
void TOrvaneControl::setBingKey(const std::string& Value) {
  _BingKey = Value.empty() ? std::string(kDefaultBingKey) : Value;
  const std::string key = _BingKey.get();
  forEachServer([&](TOrvaneServer& s) {
    if (TlwBingRest* bing = s.BingRest()) bing->setKey(key);
  });
}
std::string TOrvaneControl::getCloudMadeKey() const { return _CloudMadeKey.get(); }
// Only the shared setting is written; unlike the Bing and Here keys, nothing is sent to the
// servers from here. setMapQuestKey works the same way.
void TOrvaneControl::setCloudMadeKey(const std::string& Value) {
  _CloudMadeKey = Value.empty() ? std::string(kDefaultCloudMadeKey) : Value;
}
std::string TOrvaneControl::getMapQuestKey() const { return _MapQuestKey.get(); }
void TOrvaneControl::setMapQuestKey(const std::string& Value) {
  _MapQuestKey = Value.empty() ? std::string(kDefaultMapQuestKey) : Value;
}
std::string TOrvaneControl::getHereID() const { return _HereId.get(); }
// Follows setBingKey: an empty value restores the built-in key, and the key actually stored is
// what each server receives.
void TOrvaneControl::setHereID(const std::string& Value) {
  _HereId = Value.empty() ? std::string(kDefaultHereApiKey) : Value;
  const std::string key = _HereId.get();
  forEachServer([&](TOrvaneServer& s) { s.setHereApp_id(key); });
}

// Generates a setter that stores the value and then sends it to the base and overlay servers. The
// field serves reapplyKeys for overlays made later. An empty value has no built-in replacement
// here: it is stored and passed on as it is.
#define LW_FAN_OUT_KEY(Setter, Field, ServerSetter)                    \
  void TOrvaneControl::Setter(const std::string& Value) {              \
    Field = Value;                                                     \
    forEachServer([&](TOrvaneServer& s) { s.ServerSetter(Value); });   \
  }
// This line yields setMapBoxKey, which writes FMapBoxKey and calls setMapBoxToken on the servers.
// The map's name and the server's name for a key can differ, as with setTraceStrackKey and
// setGeoApifyKey, so the pairs must agree with those in reapplyKeys.
LW_FAN_OUT_KEY(setMapBoxKey, FMapBoxKey, setMapBoxToken)
LW_FAN_OUT_KEY(setOpenCycleMapKey, FOpenCycleMapKey, setThunderForestKey)
LW_FAN_OUT_KEY(setStadiaMapsKey, FStadiaMapsKey, setStadiaMapsKey)
LW_FAN_OUT_KEY(setAzureKey, FAzureKey, setAzureKey)
LW_FAN_OUT_KEY(setMapTilerKey, FMaptilerKey, setMaptilerKey)
LW_FAN_OUT_KEY(setDigitalGlobeToken, FDigitalGlobeToken, setDigitalGlobeToken)
LW_FAN_OUT_KEY(setVectorMapZenKey, FVectorMapZenKey, setVectorMapZenKey)
LW_FAN_OUT_KEY(setHereParam, FHereParam, setHereParam)
LW_FAN_OUT_KEY(setPTVKey, FPTVKey, setPTVKey)
LW_FAN_OUT_KEY(setTraceStrackKey, FTraceStrackKey, setGeoApifyKey)
LW_FAN_OUT_KEY(setTomTomKey, FTomTomKey, setTomTomKey)
#undef LW_FAN_OUT_KEY

std::string TOrvaneControl::getAqicnKey() const { return FMapServer != nullptr ? FMapServer->AqicnKey() : ""; }
// The value lives in the servers only, and the getter reads it from the base server. Set while
// there is no base server, it reaches the existing overlays and the getter still answers an empty
// string. setIgnKey behaves alike.
void TOrvaneControl::setAqicnKey(const std::string& Value) {
  forEachServer([&](TOrvaneServer& s) { s.setAqicnKey(Value); });
}
std::string TOrvaneControl::getIgnKey() const { return FMapServer != nullptr ? FMapServer->IgnKey() : ""; }
void TOrvaneControl::setIgnKey(const std::string& Value) {
  forEachServer([&](TOrvaneServer& s) { s.setIgnKey(Value); });
}
// Kept by the geocoding front, which this map does not have yet.
std::string TOrvaneControl::getOpenRouteServiceKey() const { return ""; }
void TOrvaneControl::setOpenRouteServiceKey(const std::string& /*Value*/) {}

// ---- Connection settings ---------------------------------------------------------------------

void TOrvaneControl::setProxyParams(const std::string& Server, int32_t port, const std::string& username,
                                    const std::string& password) {
  // The shared settings are written as well as the present servers, because newOverlay reads the
  // proxy from them for overlays made later.
  _IDHTTP_PROXISERVER = Server;
  _IDHTTP_PROXIPORT = port;
  _IDHTTP_PROXIUSERNAME = username;
  _IDHTTP_PROXIPASSWORD = password;
  forEachServer([&](TOrvaneServer& s) { s.setProxyParams(Server, port, username, password); });
}

void TOrvaneControl::setUseWinINET(bool Value) {
  _USE_WININET = Value;
  forEachServer([&](TOrvaneServer& s) { s.setUseWinINET(Value); });
}

void TOrvaneControl::setTileHeader(const std::string& Name, const std::string& Value) {
  // An empty name or value is ignored, so a header can't be cleared by passing an empty value. The
  // pair is stored in no map field here; it goes to the servers that exist at the time of the
  // call.
  if (Name.empty() || Value.empty()) return;
  forEachServer([&](TOrvaneServer& s) { s.setCustomHeader(Name, Value); });
}

void TOrvaneControl::setUserAgent(const std::string& Value) {
  if (Value == FUserAgent) return;
  FUserAgent = Value;
  forEachServer([&](TOrvaneServer& s) { s.TileServerInfo()->setUserAgent(Value); });
  // The overlay layer keeps a user agent besides the one in its server's info, so both are
  // updated, just as newOverlay sets both.
  for (int32_t i = 0; i < FOverlays.Count(); ++i) FOverlays.Items(i)->setUSerAgent(Value);
}

void TOrvaneControl::setSSL(bool Value) {
  FSSL = Value;
  servicesSSL(Value);
  forEachServer([&](TOrvaneServer& s) {
    s.TileServerInfo()->setSSL(Value);
    if (TlwBingRest* bing = s.BingRest()) bing->setSSL(Value);
  });
}

void TOrvaneControl::setOnlyLocal(bool Value) {
  // An unchanged value ends here, so the manager and the servers are only written when the setting
  // really changes.
  if (Value == FOnlyLocal) return;
  FOnlyLocal = Value;
  // The shapes, their routes and their geocoding read it from their manager.
  if (FShapesGroup != nullptr) FShapesGroup->OnlyLocal = Value;
  forEachServer([&](TOrvaneServer& s) { s.setOnlyLocal(Value); });
}

// ---- Caches ----------------------------------------------------------------------------------

std::string TOrvaneControl::LocalCache() const { return FMapServer != nullptr ? FMapServer->LocalCache() : ""; }

// Checks and creates the folder before anything is changed: if an exception is thrown, the servers
// keep their former cache. An empty value skips the checks and is passed on as no folder.
void TOrvaneControl::setLocalCache(const std::string& Value) {
  namespace fs = std::filesystem;
  if (!Value.empty()) {
    // A folder part: a separator that is not the only character of the name.
    const size_t sep = Value.find_last_of('/');
    // "tiles" is refused because it has no separator and "/" because it is nothing else, while
    // "./tiles" and "/tiles" pass.
    if (sep == std::string::npos || Value == "/")
      throw EArgumentException(std::string("Invalid path for localCache : '").append(Value).append("'"));
    std::error_code ec;
    fs::create_directories(fs::path(Value), ec);
    // An error from create_directories is tolerated when the folder is there all the same; only a
    // path that is still not a directory is refused.
    if (ec && !fs::is_directory(fs::path(Value)))
      throw EArgumentException(std::string("Invalid path for localCache : '").append(Value).append("'"));
  }
  // The servers must have the new folder before the archive is reopened below, since
  // setLocalArchive asks LocalCache(), which reads it from the base server.
  forEachServer([&](TOrvaneServer& s) { s.setLocalCache(Value); });
  servicesLocalCache(Value);
  // The archive extracts into the new folder.
  if (!FMapZipName.empty()) {
    // An archive can't be open without a cache folder: setLocalArchive with a file name would
    // throw, so the archive is closed when the folder is taken away.
    if (Value.empty())
      setLocalArchive("");
    else
      setLocalArchive(FMapZipName);
  }
}

std::string TOrvaneControl::getLocalArchive() const { return FMapZip != nullptr ? FMapZipName : ""; }

// Opens an archive for all its users, or closes it for an empty value. FMapZip is the owner;
// servers, shapes manager and the front hold plain pointers. A new kind of holder must therefore
// be served in both branches, or it would keep a pointer to a freed archive. The checks throw
// before anything is replaced.
void TOrvaneControl::setLocalArchive(const std::string& Value) {
  namespace fs = std::filesystem;
  if (!Value.empty()) {
    // A local copy, since trailing slashes are trimmed below: "/data/cache//" becomes
    // "/data/cache", while a lone "/" is kept by the size test.
    std::string cache = LocalCache();
    if (cache.empty()) throw EArgumentException("You must set a localCache !");
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(Value), ec)) throw EArgumentException("File does not exist!");
    while (cache.size() > 1 && cache.back() == '/') cache.pop_back();
    auto zip = std::make_unique<TLWMapZip>(Value, cache);
    forEachServer([&](TOrvaneServer& s) { s.setMapZip(zip.get()); });
    if (FShapesGroup) FShapesGroup->setMapZip(zip.get());
    frontMapZip(zip.get());
    // The previous archive is freed once no holder has it.
    FMapZip = std::move(zip);
    // Value can be FMapZipName itself when setLocalCache reopens the archive; assigning a
    // std::string to itself leaves it intact.
    FMapZipName = Value;
    return;
  }
  // The holders let go of the pointer first, and only then is the archive destroyed by the reset
  // below.
  forEachServer([&](TOrvaneServer& s) { s.setMapZip(nullptr); });
  if (FShapesGroup) FShapesGroup->setMapZip(nullptr);
  frontMapZip(nullptr);
  FMapZip.reset();
  FMapZipName.clear();
}

void TOrvaneControl::setMaxDayInCache(double Value) {
  FMaxDayInCache = Value;
  servicesMaxDayInCache(Value);
  forEachServer([&](TOrvaneServer& s) { s.setMaxDayInCache(Value); });
}

uint16_t TOrvaneControl::getCacheSize() const { return FMapServer != nullptr ? FMapServer->CacheSize() : 0; }

// Sets the same size on each server, whereas getCacheSize reports the base server's. An overlay
// made later copies the base server's size in newOverlay.
void TOrvaneControl::SetCacheSize(uint16_t Value) {
  forEachServer([&](TOrvaneServer& s) { s.SetCacheSize(Value); });
}

void TOrvaneControl::ClearTilesThread() {
  forEachServer([](TOrvaneServer& s) { s.ClearThread(); });
}

void TOrvaneControl::ClearMemoryCache() {
  {
    // The scope object ends at the closing brace, so clearing the servers, vector-tile shapes and
    // display forms one update of the shapes manager, finished before the repaint is counted.
    const auto updating = UpdateScope(*FShapesGroup);
    forEachServer([](TOrvaneServer& s) { s.ClearCache(); });
    FShapesGroup->ClearNoOnMapVectorTiles();
    FDisplayMapTiles->Clear();
  }
  ++FDoRepaint;
}

void TOrvaneControl::ClearMemoryCacheAndDisconnect() {
  // The map is switched off while the servers disconnect and switched on again afterwards. The
  // former state is remembered so that a map that was inactive stays inactive.
  const bool wasActive = Active();
  if (wasActive) setMapActive(false);
  {
    const auto updating = UpdateScope(*FShapesGroup);
    forEachServer([](TOrvaneServer& s) { s.Disconnect(); });
    FShapesGroup->ClearNoOnMapVectorTiles();
    FDisplayMapTiles->Clear();
  }
  if (wasActive) setMapActive(true);
  ++FDoRepaint;
}

void TOrvaneControl::CheckCacheSize() {
  if (FMapServer == nullptr) return;
  forEachServer([](TOrvaneServer& s) { s.CheckCacheSize(); });
}

// Empties the memory caches and puts the base server's local cache in lcsWrite until
// EndForceRefreshDisplayedTiles restores it. The overlay servers lose their memory cache but keep
// their local cache setting.
void TOrvaneControl::ForceRefreshDisplayedTiles() {
  if (FMapServer == nullptr) return;
  forEachServer([](TOrvaneServer& s) { s.ClearCache(); });
  // Saved only on the first of several calls. A second call would otherwise store lcsWrite as the
  // setting to restore, and the end call would leave the server in that mode.
  if (!FForceRefreshDisplayedTiles) LCS1 = FMapServer->LocalCacheSetting();
  FMapServer->setLocalCacheSetting(lcsWrite);
  FForceRefreshDisplayedTiles = true;
  FDisplayMapTiles->Clear();
  ++FDoRepaint;
}

void TOrvaneControl::EndForceRefreshDisplayedTiles() {
  // Without a preceding ForceRefreshDisplayedTiles, LCS1 holds no setting saved for this purpose,
  // so nothing is restored.
  if (!FForceRefreshDisplayedTiles) return;
  FForceRefreshDisplayedTiles = false;
  if (FMapServer != nullptr) FMapServer->setLocalCacheSetting(LCS1);
}

// ---- Marker scaling and hints ----------------------------------------------------------------

bool TOrvaneControl::getScaleMarkerToZoom() const {
  // Answers true for a handler installed by setOnGetScale too, as both setters share the one
  // FOnGetScale slot.
  return FShapesGroup != nullptr && static_cast<bool>(FShapesGroup->FOnGetScale);
}

// Installs or removes a scale handler on the shapes manager. Either way the handler the host may
// have set through setOnGetScale is replaced, and passing false clears it.
void TOrvaneControl::setScaleMarkerToZoom(bool Value) {
  if (FShapesGroup == nullptr) return;
  if (Value) {
    // The handler keeps this plain pointer, so it must not be called once FWorldInfo has been
    // destroyed or replaced.
    TLWWorldInfo* world = FWorldInfo.get();
    // The zoom belongs to the main thread: a loader's worker that measures a shape gets its own
    // scale, and the load's completion measures it again at the map's zoom.
    FShapesGroup->FOnGetScale = [world](TLWShape* Shape, double& Scale) {
      // A missing shape or a scale of 0 counts as 1, so the shape is never reduced to nothing by
      // its own factor.
      const double own = Shape != nullptr && Shape->Scale() != 0 ? Shape->Scale() : 1.0;
      if (!Dispatcher().isMainThread()) {
        Scale = own;
        return;
      }
      // The shape's own scale is multiplied by the share of the maximum zoom reached: zoom 9 of 18
      // with an own scale of 2 gives 0.5 * 2 = 1, and at zoom 18 the result is the full 2. The
      // test on FMaxZoom avoids dividing by zero.
      Scale = world->FMaxZoom > 0 ? static_cast<double>(world->Zoom()) / world->FMaxZoom * own : own;
    };
  } else {
    FShapesGroup->FOnGetScale = nullptr;
  }
  ++FDoRepaint;
}

TOnGetScale TOrvaneControl::getOnGetScale() const {
  return FShapesGroup != nullptr ? FShapesGroup->FOnGetScale : TOnGetScale{};
}
void TOrvaneControl::setOnGetScale(const TOnGetScale& Value) {
  // Takes the place of the handler from setScaleMarkerToZoom. Unlike that method, it doesn't count
  // a repaint, so the new scale shows at the next one.
  if (FShapesGroup != nullptr) FShapesGroup->FOnGetScale = Value;
}

bool TOrvaneControl::DontScaleMarkerToZoomIfSelected() const {
  return FShapesGroup != nullptr && FShapesGroup->FDontScaleToZoomIfSelected;
}
void TOrvaneControl::setDontScaleMarkerToZoomIfSelected(bool Value) {
  if (FShapesGroup != nullptr) FShapesGroup->FDontScaleToZoomIfSelected = Value;
}

// One group still loading is enough to answer false; null entries in the list are skipped, and a
// map without a shapes manager is ready.
bool TOrvaneControl::ReadyToClose() const {
  if (FShapesGroup == nullptr) return true;
  for (TLWShapes* g : FShapesGroup->GroupList())
    if (g != nullptr && g->isLoading()) return false;
  return true;
}

// The manager's hint window shows the text at the point for DelayHint ms (no group, its own
// anchor).
void TOrvaneControl::ShowHintAtPos(double Lat, double Lng, const std::string& Hint, int32_t DelayHint) {
  if (FShapesGroup == nullptr) return;
  // A negative delay is raised to 0 before the cast; converted directly, -1 would become the
  // largest uint32_t, a delay of about 49 days.
  FShapesGroup->ShowHintAtPos(Lat, Lng, Hint, static_cast<uint32_t>(std::max(DelayHint, 0)), nullptr, -7777);
  ++FDoRepaint;
}

}  // namespace orvane
