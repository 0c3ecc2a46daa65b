// Off-screen screenshots (control/ulwOffScreenScreenShot.h) and the map's service of them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "control/ulwOffScreenScreenShot.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "furniture/ulwGraticule.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane {

namespace {
// Splits the first Fields fields of a queue line off; the rest (after the last separator read) is
// the name. False when the line has fewer fields.
bool splitLine(const std::string& Line, size_t Fields, std::vector<std::string>& Out, std::string& Name) {
  Out.clear();
  size_t from = 0;
  for (size_t i = 0; i < Fields; ++i) {
    const size_t bar = Line.find('|', from);
    if (bar == std::string::npos) return false;
    Out.push_back(Line.substr(from, bar - from));
    from = bar + 1;
  }
  Name = Line.substr(from);
  return true;
}

// Fields written one after the other into a text, each text behind its length, so that two lists
// of fields give the same text only when they are equal field by field.
class TKeyText {
public:
  TKeyText& operator<<(std::string_view Value) {
    FText += std::to_string(Value.size());
    FText += ':';
    FText.append(Value);
    return *this;
  }
  TKeyText& operator<<(const std::string& Value) { return *this << std::string_view(Value); }
  TKeyText& operator<<(const char* Value) { return *this << std::string_view(Value); }
  template <typename T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
  TKeyText& operator<<(T Value) {
    if constexpr (std::is_floating_point_v<T>) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(Value));
      FText += buf;
    } else {
      FText += std::to_string(static_cast<unsigned long long>(Value));
    }
    FText += ';';
    return *this;
  }
  std::string Text() && { return std::move(FText); }

private:
  std::string FText;
};

// The settings a full copy (TOrvaneControl::Assign) takes from Map, as one text: a map whose text
// is the same as at its last copy still holds what that copy gave. The base source's callbacks
// (URL builder, tile stream) cannot be compared: the revision of its settings stands for them. Its
// graticule and tile time-out are not here: they are given again with every picture.
std::string copiedSettings(TOrvaneControl& Map) {
  TKeyText k;
  k << Map.LocalCache() << Map.SSL() << Map.getScaleMarkerToZoom() << Map.OnlyLocal() << Map.TileServer()
    << Map.MaxDayInCache();
  k << Map.getBingKey() << Map.getMapQuestKey() << Map.getHereID() << Map.getVectorMapZenKey() << Map.getTomTomKey()
    << Map.getMapBoxKey() << Map.getIgnKey() << Map.getOpenCycleMapKey() << Map.getDigitalGlobeToken()
    << Map.getAzureKey() << Map.getHereParam() << Map.getMaptilerKey() << Map.getStadiaMapsKey()
    << Map.getTraceStrackKey();
  k << Map.OverlayTiles().Count();
  if (TOrvaneServer* server = Map.MapServer()) {
    k << server->HereApp_code() << server->GoogleKey() << (server->MapZip() != nullptr);
    if (const TTileServerInfo* info = server->TileServerInfo())
      k << info->Name() << info->MinZoom.load() << info->MaxZoom.load() << info->Style() << info->CopyRight.get()
        << info->TileFormat() << info->Revision();
  }
  if (Map.ShapesGroup() != nullptr)
    if (const TLWFilterColor* filter = Map.ShapesGroup()->BaseMapColorsFilter()) {
      k << filter->Filter() << filter->LightValue() << filter->DarkValue() << filter->Colors().size();
      for (const uint32_t c : filter->Colors()) k << c;
#if !LW_VCL
      k << filter->ActionColor() << filter->Tolerance();
#endif
    }
  k << Map.Dark() << Map.Light() << Map.CopyrightColor() << Map.CopyrightSize();
  if (const TLWWorldInfo* world = Map.WorldInfo())
    k << world->OnProjectionLatLngToXY().target_type().name() << world->OnProjectionXYToLatLng().target_type().name();
  return std::move(k).Text();
}
}  // namespace


// ---- The map's service -------------------------------------------------------------------------

TLWOffScreenScreenShot* TOrvaneControl::ScreenShots() {
  if (FScreenShots == nullptr && !Destroying()) FScreenShots = std::make_unique<TLWOffScreenScreenShot>(this);
  return FScreenShots.get();
}

void TOrvaneControl::FreeScreenShots() { FScreenShots.reset(); }

// ---- Life --------------------------------------------------------------------------------------

TLWOffScreenScreenShot::TLWOffScreenScreenShot(TOrvaneControl* Map)
    : FMap(Map), FTileServer(Map != nullptr ? Map->TileServer() : tsNone) {
  FTimer = std::make_unique<ui::TUITimer>(static_cast<uint32_t>(kPumpMs), [this] { ProcessMessages(); });
  FTimer->setPaused(true);
}

TLWOffScreenScreenShot::~TLWOffScreenScreenShot() {
  FTimer.reset();
  FToken.cancel();
  FWaitList.Clear();
  const std::vector<TActive> active = FActiveOffScreenMaps;
  for (const TActive& a : active) detach(a.Map);
  FActiveOffScreenMaps.clear();
  // The pooled maps go while the visible map still holds them as children.
  FOffScreenMaps.clear();
}

int32_t TLWOffScreenScreenShot::clampSide(int32_t Value) noexcept {
  return std::clamp(Value, 1, kMaxSide);
}

// ---- Requests ----------------------------------------------------------------------------------

void TLWOffScreenScreenShot::queue(const std::string& Line) {
  FWaitList.Add(Line);
  wakePump();
}

void TLWOffScreenScreenShot::wakePump() {
  if (FTimer != nullptr && FTimer->Paused()) FTimer->setPaused(false);
}

void TLWOffScreenScreenShot::ScreenShot(double Latitude, double Longitude, int32_t Zoom, const std::string& Name) {
  if (!FActiveOffScreenMaps.empty()) {
    queue("1|" + DoubleToStr(Latitude) + "|" + DoubleToStr(Longitude) + "|" + std::to_string(Zoom) + "|" + Name);
    return;
  }
  TOrvaneControl* map = start(Name);
  if (map == nullptr) return;
  map->SetZoom(static_cast<uint8_t>(std::clamp(Zoom, 0, 23)));
  map->setCenter(Latitude, Longitude);
  DrawOffScreen(map);
}

void TLWOffScreenScreenShot::ScreenShot(double NELat, double NELng, double SWLat, double SWLng,
                                        const std::string& Name) {
  if (!FActiveOffScreenMaps.empty()) {
    queue("2|" + DoubleToStr(NELat) + "|" + DoubleToStr(NELng) + "|" + DoubleToStr(SWLat) + "|" + DoubleToStr(SWLng) +
          "|" + Name);
    return;
  }
  TOrvaneControl* map = start(Name);
  if (map == nullptr) return;
  map->fitBounds(NELat, NELng, SWLat, SWLng);
  DrawOffScreen(map);
}

void TLWOffScreenScreenShot::ScreenShot(double dLat, double dLng, double dRadiusKm, const std::string& Name) {
  if (!FActiveOffScreenMaps.empty()) {
    queue("3|" + DoubleToStr(dLat) + "|" + DoubleToStr(dLng) + "|" + DoubleToStr(dRadiusKm) + "|" + Name);
    return;
  }
  TOrvaneControl* map = start(Name);
  if (map == nullptr) return;
  map->fitBoundsRadius(dLat, dLng, dRadiusKm);
  DrawOffScreen(map);
}

TOrvaneControl* TLWOffScreenScreenShot::getOffScreenMap() {
  if (FMap == nullptr || FMap->ui::TComponent::Destroying()) return nullptr;
  if (FMap->MapServer() != nullptr && FMap->MapServer()->Projection() != nullptr)
    throw Exception("work only for spherical Mercator projection");
  TPooled pooled;
  if (!FOffScreenMaps.empty()) {
    pooled = std::move(FOffScreenMaps.front());
    FOffScreenMaps.erase(FOffScreenMaps.begin());
  } else {
    pooled.Map = std::make_unique<TOrvaneControl>(nullptr);
    pooled.Map->ControlParent(FMap);
    pooled.Map->setVisible(false);
    pooled.Map->setDirectPaintToForm(false);
    pooled.Map->Loaded();
    pooled.Map->setZoomEffect(false);
  }
  TOrvaneControl* m = pooled.Map.get();
  m->setVisible(false);
  // A full copy clears the hidden map's tiles in memory: it is made only when the visible map's
  // settings (or the service's provider, or the visible map's size that places its attribution)
  // changed since the last one, or when something changed them on the hidden map since.
  TKeyText sourceKey;
  sourceKey << copiedSettings(*FMap) << FTileServer << FMap->Width() << FMap->Height();
  std::string source = std::move(sourceKey).Text();
  const bool holds = !pooled.Source.empty() && pooled.Source == source && pooled.Held == copiedSettings(*m);
  if (holds) {
    if (m->Graticule() != nullptr && FMap->Graticule() != nullptr) m->Graticule()->Assign(FMap->Graticule());
    m->setMaximumTilesTimeout(FMap->MaximumTilesTimeout());
  } else {
    m->Assign(FMap);
    if (m->TileServer() != FTileServer) m->setTileServer(FTileServer);
    // The visible map's tile format (Assign carries its callbacks, not the format).
    if (m->getTileServerInfo() != nullptr && FMap->getTileServerInfo() != nullptr &&
        m->getTileServerInfo()->TileFormat() != FMap->getTileServerInfo()->TileFormat())
      m->getTileServerInfo()->setStreamType(FMap->getTileServerInfo()->TileFormat());
  }
  // The visible map's tile size (a vector style's 512 pixels): a box or a circle is fitted at it.
  if (FMap->MapServer() != nullptr && m->MapServer() != nullptr &&
      (m->MapServer()->IntTileSize() != FMap->MapServer()->IntTileSize() ||
       (m->ZoomScaleFactor() == 0 && m->TileSize() != FMap->MapServer()->IntTileSize()))) {
    m->MapServer()->setTileSize(FMap->MapServer()->TileSize());
    m->setTileSize(FMap->MapServer()->IntTileSize());
  }
  m->setDirectLoadLocalTile(false);
  m->SetBounds(0, 0, static_cast<float>(FWidth), static_cast<float>(FHeight));
  m->setScaleFactor(static_cast<float>(FScaleFactor));
  if (m->ShapesGroup() != nullptr) m->ShapesGroup()->isOffScreen = true;
  m->setOffScreen(true);
  m->OnTilesTimeout = [this](TObject* Sender) { doTilesTimeout(Sender); };
  // Overlays are not kept by a resting map: a source with overlays is copied whole every time.
  if (!holds) {
    pooled.Source = FMap->OverlayTiles().Count() == 0 ? std::move(source) : std::string();
    pooled.Held = copiedSettings(*m);
  }
  FOffScreenMaps.push_back(std::move(pooled));
  return m;
}

TOrvaneControl* TLWOffScreenScreenShot::start(const std::string& Name) {
  const int32_t pooled = PoolCount();
  TOrvaneControl* map = getOffScreenMap();
  if (map == nullptr) return nullptr;
  FActiveOffScreenMaps.push_back(TActive{map, Name, NowMs()});
  // Activated before the view is placed: the activation sizes the map again, which would move
  // a view placed before it. A pooled map rests active: activating it again only sized its
  // drawing surface down and up (two new surfaces) and asked its loop for one more render.
  if (PoolCount() > pooled || !map->Active()) map->setMapActive(true);
  wakePump();
  return map;
}

void TLWOffScreenScreenShot::DrawOffScreen(TOrvaneControl* Map) {
  // The view was placed before: the map becomes a secondary view of the visible map's shapes now.
  if (FShowShapes && FMap->ShapesGroup() != nullptr && FMap->ShapesGroup()->MasterGroup() == nullptr)
    FMap->AddView(Map);
  if (OnBeforeScreenShot) OnBeforeScreenShot(Map);
  // The request may have been cancelled by the handler.
  if (indexOfMap(Map) < 0) return;
  if (Map->ShapesGroup() != nullptr) Map->ShapesGroup()->UpdateStyles();
  Map->OnCompleteTiles = [this](TObject* Sender) { doCompleteTiles(Sender); };
  Map->setOffScreen(true);
  Map->Invalidate();
}

// ---- Endings -----------------------------------------------------------------------------------

int32_t TLWOffScreenScreenShot::indexOfMap(const TObject* Map) const noexcept {
  for (size_t i = 0; i < FActiveOffScreenMaps.size(); ++i)
    if (static_cast<const TObject*>(FActiveOffScreenMaps[i].Map) == Map) return static_cast<int32_t>(i);
  return -1;
}

void TLWOffScreenScreenShot::doCompleteTiles(TObject* Sender) {
  const int32_t index = indexOfMap(Sender);
  if (index < 0) return;
  TOrvaneControl* map = FActiveOffScreenMaps[static_cast<size_t>(index)].Map;
  const std::string name = FActiveOffScreenMaps[static_cast<size_t>(index)].Name;
  // The render that raised this is still on the stack: the picture goes out now, the map goes
  // back to the pool on the next turn.
  map->OnCompleteTiles = nullptr;
  if (OnScreenShot) {
    FMap->Notify(kMsgScreenShots, map);
    OnScreenShot(name, map->ScreenShot());
  }
  Dispatcher().postNextTurn([this, map] { release(map, false); }, &FToken);
}

void TLWOffScreenScreenShot::doTilesTimeout(TObject* Sender) {
  const int32_t index = indexOfMap(Sender);
  if (index < 0) return;
  const TActive& active = FActiveOffScreenMaps[static_cast<size_t>(index)];
  TOrvaneControl* map = active.Map;
  // A pooled map may still count the wait of its previous picture: only a wait of this request
  // ends it.
  if (NowMs() - active.Start <= map->MaximumTilesTimeout()) return;
  map->OnCompleteTiles = nullptr;
  Dispatcher().postNextTurn([this, map] { release(map, true); }, &FToken);
}

void TLWOffScreenScreenShot::detach(TOrvaneControl* Map) {
  Map->OnCompleteTiles = nullptr;
  Map->setOffScreen(false);
  Map->RemoveAllOverlayTiles();
  if (FMap != nullptr && !FMap->ui::TComponent::Destroying()) FMap->ReleaseView(Map);
  const int32_t index = indexOfMap(Map);
  if (index >= 0) FActiveOffScreenMaps.erase(FActiveOffScreenMaps.begin() + index);
}

void TLWOffScreenScreenShot::release(TOrvaneControl* Map, bool TimedOut) {
  if (indexOfMap(Map) < 0) return;
  detach(Map);
  // The map rests active at the size of its last picture; its loop sleeps while it has no work.
  if (TimedOut) Map->setTileServer(tsNone);
  FOkForNextScreenShoot = true;
  // The next waiting request starts on the next turn, not on the pump's next tick: the one that
  // ended may still be on the stack (a cancel from a handler).
  if (FWaitList.Count() > 0) Dispatcher().postNextTurn([this] { startWaiting(); }, &FToken);
}

void TLWOffScreenScreenShot::cancel(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  release(FActiveOffScreenMaps[static_cast<size_t>(Index)].Map, false);
}

void TLWOffScreenScreenShot::cancel(const std::string& Name) {
  for (size_t i = 0; i < FActiveOffScreenMaps.size(); ++i)
    if (FActiveOffScreenMaps[i].Name == Name) {
      cancel(static_cast<int32_t>(i));
      return;
    }
}

void TLWOffScreenScreenShot::CancelAll() {
  FWaitList.Clear();
  while (!FActiveOffScreenMaps.empty()) cancel(0);
}

// ---- State -------------------------------------------------------------------------------------

TOrvaneControl* TLWOffScreenScreenShot::ActiveMap(int32_t Index) const noexcept {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FActiveOffScreenMaps[static_cast<size_t>(Index)].Map;
}

std::string TLWOffScreenScreenShot::ActiveName(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return {};
  return FActiveOffScreenMaps[static_cast<size_t>(Index)].Name;
}

int32_t TLWOffScreenScreenShot::Progress(int32_t Index) const {
  const TOrvaneControl* map = ActiveMap(Index);
  if (map == nullptr) return 0;
  const int32_t asked = map->RequestTiles();
  if (asked <= 0) return 0;
  const int32_t drawn = std::clamp(map->DrawTiles(), 0, asked);
  return static_cast<int32_t>(std::lround(100.0 * drawn / asked));
}

int32_t TLWOffScreenScreenShot::Progress(const std::string& Name) const {
  for (size_t i = 0; i < FActiveOffScreenMaps.size(); ++i)
    if (FActiveOffScreenMaps[i].Name == Name) return Progress(static_cast<int32_t>(i));
  return 0;
}

// ---- The pump ----------------------------------------------------------------------------------

void TLWOffScreenScreenShot::startWaiting() {
  if (FOkForNextScreenShoot && FActiveOffScreenMaps.empty() && FWaitList.Count() > 0) {
    const std::string line = FWaitList.GetStrings(0);
    FWaitList.Delete(0);
    FOkForNextScreenShoot = false;
    std::vector<std::string> f;
    std::string name;
    const char kind = line.empty() ? '\0' : line[0];
    if (kind == '1' && splitLine(line, 4, f, name))
      ScreenShot(StrToDoubleDef(f[1], 0), StrToDoubleDef(f[2], 0),
                 static_cast<int32_t>(StrToDoubleDef(f[3], 0)), name);
    else if (kind == '2' && splitLine(line, 5, f, name))
      ScreenShot(StrToDoubleDef(f[1], 0), StrToDoubleDef(f[2], 0), StrToDoubleDef(f[3], 0), StrToDoubleDef(f[4], 0),
                 name);
    else if (kind == '3' && splitLine(line, 4, f, name))
      ScreenShot(StrToDoubleDef(f[1], 0), StrToDoubleDef(f[2], 0), StrToDoubleDef(f[3], 0), name);
    else
      FOkForNextScreenShoot = true;  // a line of no kind is dropped
  }
}

void TLWOffScreenScreenShot::ProcessMessages() {
  startWaiting();
  const int64_t now = NowMs();
  if (now - FTime > kPumpMs - 1) {
    FTime = now;
    const std::vector<TActive> active = FActiveOffScreenMaps;
    for (const TActive& a : active) {
      a.Map->setOffScreen(true);
      a.Map->ProcessMessages();
    }
  }
  if (FActiveOffScreenMaps.empty() && FWaitList.Count() == 0 && FTimer != nullptr) FTimer->setPaused(true);
}

}  // namespace orvane
