// Off-screen screenshots (control/ulwOffScreenScreenShot.h) and the map's service of them.
#include <algorithm>
#include <cmath>

#include "control/ulwOffScreenScreenShot.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_text.h"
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
  std::unique_ptr<TOrvaneControl> map;
  if (!FOffScreenMaps.empty()) {
    map = std::move(FOffScreenMaps.front());
    FOffScreenMaps.erase(FOffScreenMaps.begin());
  } else {
    map = std::make_unique<TOrvaneControl>(nullptr);
    map->ControlParent(FMap);
    map->setVisible(false);
    map->setDirectPaintToForm(false);
    map->Loaded();
    map->setZoomEffect(false);
  }
  TOrvaneControl* m = map.get();
  m->setVisible(false);
  m->Assign(FMap);
  if (m->TileServer() != FTileServer) m->setTileServer(FTileServer);
  // The visible map's tile format (Assign carries its callbacks, not the format).
  if (m->getTileServerInfo() != nullptr && FMap->getTileServerInfo() != nullptr &&
      m->getTileServerInfo()->TileFormat() != FMap->getTileServerInfo()->TileFormat())
    m->getTileServerInfo()->setStreamType(FMap->getTileServerInfo()->TileFormat());
  m->setDirectLoadLocalTile(false);
  m->SetBounds(0, 0, static_cast<float>(FWidth), static_cast<float>(FHeight));
  m->setScaleFactor(static_cast<float>(FScaleFactor));
  if (m->ShapesGroup() != nullptr) m->ShapesGroup()->isOffScreen = true;
  m->setOffScreen(true);
  m->OnTilesTimeout = [this](TObject* Sender) { doTilesTimeout(Sender); };
  FOffScreenMaps.push_back(std::move(map));
  return m;
}

TOrvaneControl* TLWOffScreenScreenShot::start(const std::string& Name) {
  TOrvaneControl* map = getOffScreenMap();
  if (map == nullptr) return nullptr;
  FActiveOffScreenMaps.push_back(TActive{map, Name, NowMs()});
  // Activated before the view is placed: the activation sizes the map again, which would move
  // a view placed before it.
  map->setMapActive(true);
  wakePump();
  return map;
}

void TLWOffScreenScreenShot::DrawOffScreen(TOrvaneControl* Map) {
  // The view is placed first: a secondary view does not take a centre of its own while its
  // master holds its shapes.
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
  Map->Invalidate();
  if (TimedOut) Map->setTileServer(tsNone);
  FOkForNextScreenShoot = true;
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

void TLWOffScreenScreenShot::ProcessMessages() {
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
