// TLWOverlayTileLayerList and TLWOverlayTileLayer: the overlay handle and the map's list.
#include "tiles/ulwOverlayTileLayer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "core/ulwMapUtil_globals.h"
#include "platform/lwEncoding.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane {

// ----- TLWOverlayTileLayerList -----------------------------------------------------------------

TLWOverlayTileLayerList::~TLWOverlayTileLayerList() { Clear(); }

// The list keeps ownership; the pointer is only lent. FindByName relies on the range check: a name
// not found gives -1, which becomes nullptr here.
TLWOverlayTileLayer* TLWOverlayTileLayerList::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)].get();
}

// Takes ownership and appends at the end without sorting, so ZIndex has no effect on the place
// until the next Sort. The returned pointer survives reordering, as only the owning pointers move,
// and ends with Delete or Clear.
TLWOverlayTileLayer* TLWOverlayTileLayerList::Add(std::unique_ptr<TLWOverlayTileLayer> Value) {
  if (!Value) return nullptr;
  FItems.push_back(std::move(Value));
  return FItems.back().get();
}

// Compares addresses without reading through Value, so a pointer to an overlay that is not in the
// list simply gives -1.
int32_t TLWOverlayTileLayerList::IndexOfObject(const TLWOverlayTileLayer* Value) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Value) return static_cast<int32_t>(i);
  return -1;
}

// When several overlays share a name, the one with the lowest index wins.
int32_t TLWOverlayTileLayerList::IndexOfName(const std::string& Value) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameText(FItems[i]->Name(), Value)) return static_cast<int32_t>(i);
  return -1;
}

TLWOverlayTileLayer* TLWOverlayTileLayerList::FindByName(const std::string& Value) const {
  return Items(IndexOfName(Value));
}

// To is the index the overlay has afterwards. Moving 0 to 2 in A, B, C first leaves B, C and then
// inserts at 2, giving B, C, A. To may be the last index, because inserting at the end of the
// shortened list is valid.
void TLWOverlayTileLayerList::Move(int32_t From, int32_t To) {
  if (From < 0 || From >= Count() || To < 0 || To >= Count() || From == To) return;
  // Ownership is taken out first, so erase removes an empty slot and does not free the overlay.
  std::unique_ptr<TLWOverlayTileLayer> item = std::move(FItems[static_cast<size_t>(From)]);
  FItems.erase(FItems.begin() + From);
  FItems.insert(FItems.begin() + To, std::move(item));
}

// Unlike Move, the overlays in between keep their places: exchanging 0 and 2 in A, B, C gives C,
// B, A.
void TLWOverlayTileLayerList::Exchange(int32_t A, int32_t B) {
  if (A < 0 || A >= Count() || B < 0 || B >= Count()) return;
  std::swap(FItems[static_cast<size_t>(A)], FItems[static_cast<size_t>(B)]);
}

void TLWOverlayTileLayerList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  // Taken out of the list before it is freed, so the list never holds a dying overlay.
  std::unique_ptr<TLWOverlayTileLayer> item = std::move(FItems[static_cast<size_t>(Index)]);
  FItems.erase(FItems.begin() + Index);
  item.reset();
}

// Deletes from the end, so no remaining overlay has to shift, and each one leaves the list before
// it is freed.
void TLWOverlayTileLayerList::Clear() {
  while (!FItems.empty()) Delete(Count() - 1);
}

// Ascending by ZIndex. The sort is stable, so overlays with equal values keep their order: A(1),
// B(0), C(1) becomes B, A, C.
void TLWOverlayTileLayerList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const std::unique_ptr<TLWOverlayTileLayer>& A, const std::unique_ptr<TLWOverlayTileLayer>& B) {
                     return A->ZIndex() < B->ZIndex();
                   });
}

// ----- TLWOverlayTileLayer ---------------------------------------------------------------------

TLWOverlayTileLayer::TLWOverlayTileLayer(TLWOverlayMap* Map) : FMap(Map) {
  FWaitForComplete = false;
  // The global time-outs are copied once; changing them later does not affect an overlay that
  // already exists.
  FConnexionTimeOut = _IDHTTP_CONNECTTIMEOUT.load();
  FResponseTimeOut = _IDHTTP_READTIMEOUT.load();
  if (FMap != nullptr) FUserAgent = FMap->UserAgent();
}

// The server is told to cancel and to pause while it is still whole, and is freed last. Keep this
// order.
TLWOverlayTileLayer::~TLWOverlayTileLayer() {
  if (!FOrvaneServer) return;
  FOrvaneServer->CancelActiveThread();
  FOrvaneServer->setCancel(true);
  FOrvaneServer->setPause(true);
  FOrvaneServer.reset();
}

// Takes ownership, and a server held before is freed by the assignment. Null is accepted: the
// getters that read from the server then return defaults, and the setters that only forward to it
// do nothing.
void TLWOverlayTileLayer::setMapServer(std::unique_ptr<TOrvaneServer> Value) { FOrvaneServer = std::move(Value); }

TTileServer TLWOverlayTileLayer::TileServer() const {
  return FOrvaneServer ? FOrvaneServer->TileServer() : tsNone;
}

void TLWOverlayTileLayer::SetTileServer(TTileServer Value) {
  if (!FOrvaneServer) return;
  FOrvaneServer->SetTileServer(Value);
  // Marked after every change of source, so the server counts as an overlay whichever source was
  // chosen.
  FOrvaneServer->setIsOverlay(true);
}

// Sorts the whole list, so the index of this and of other overlays may change; look up any index
// held from before again.
void TLWOverlayTileLayer::setZindex(int32_t Value) {
  FZIndex = Value;
  if (FMap != nullptr) FMap->OverlayTiles().Sort();
}

int32_t TLWOverlayTileLayer::IndexOf() const {
  if (FMap == nullptr) return -1;
  return FMap->OverlayTiles().IndexOfName(Name());
}

// Changes the place in the list but not FZIndex, so the next Sort, which setZindex on any overlay
// of the map triggers, can undo the move.
void TLWOverlayTileLayer::MoveTo(int32_t Value) {
  if (!FOrvaneServer || FMap == nullptr) return;
  TLWOverlayTileLayerList& list = FMap->OverlayTiles();
  // Searched by address rather than by name, so another overlay with the same name cannot be moved
  // by mistake. The result is -1 while this overlay is not in the map's list.
  const int32_t at = list.IndexOfObject(this);
  if (at < 0 || Value < 0 || Value >= list.Count() || Value == at) return;
  list.Move(at, Value);
}

// Swaps places with the overlay at Value. As with MoveTo, both keep their ZIndex, so a later Sort
// may reorder them.
void TLWOverlayTileLayer::ExChange(int32_t Value) {
  if (!FOrvaneServer || FMap == nullptr) return;
  TLWOverlayTileLayerList& list = FMap->OverlayTiles();
  const int32_t at = list.IndexOfObject(this);
  if (at < 0 || Value < 0 || Value >= list.Count() || Value == at) return;
  list.Exchange(at, Value);
}

std::string TLWOverlayTileLayer::Name() const {
  return FOrvaneServer ? FOrvaneServer->TileServerInfo()->Name() : std::string();
}

// The name lives in the server's settings. Without a server the value is dropped, not kept for a
// server set later.
void TLWOverlayTileLayer::setName(const std::string& Value) {
  if (FOrvaneServer) FOrvaneServer->TileServerInfo()->setName(Value);
}

std::string TLWOverlayTileLayer::MapStyle() const {
  return FOrvaneServer ? FOrvaneServer->TileServerInfo()->Style() : std::string();
}

void TLWOverlayTileLayer::setMapStyle(const std::string& Value) {
  if (FOrvaneServer) FOrvaneServer->TileServerInfo()->setStyle(Value);
}

std::string TLWOverlayTileLayer::WMS_Version() const {
  return FOrvaneServer ? FOrvaneServer->TileServerInfo()->WMS_Version() : std::string();
}

void TLWOverlayTileLayer::setWMS_Version(const std::string& Value) {
  if (!FOrvaneServer) return;
  FOrvaneServer->TileServerInfo()->setVersionWMS(Value);
  if (FMap != nullptr) FMap->doRepaint(0);
}

std::string TLWOverlayTileLayer::WMS_Time() const {
  return FOrvaneServer ? FOrvaneServer->TileServerInfo()->WMS_Time() : std::string();
}

// The time goes to the server as its variable name and to its settings as the WMS time. Pass it
// raw, since it is encoded when the tile address is built.
void TLWOverlayTileLayer::setWMS_Time(const std::string& Value) {
  if (!FOrvaneServer) return;
  FOrvaneServer->setVariableName(Value);
  FOrvaneServer->TileServerInfo()->setTimeWMS(Value);
  if (FMap != nullptr) FMap->doRepaint(0);
}

// The position, opacity and margins are handed over even when show is false.
void TLWOverlayTileLayer::WMS_Legend(bool show, TLegendPosition position, uint8_t fopacity, int32_t XMargin,
                                     int32_t YMargin) {
  if (!FOrvaneServer) return;
  TTileServerInfo& info = *FOrvaneServer->TileServerInfo();
  info.setLegendWMS(show);
  info.setLegendPosition(position);
  info.setOpacityLegendWMS(fopacity);
  info.setLegendXMarginWMS(XMargin);
  info.setLegendYMarginWMS(YMargin);
}

void TLWOverlayTileLayer::AddWMSLayer(const std::string& Url, const std::string& layers, int32_t ESPG) {
  if (!FOrvaneServer) return;
  FOrvaneServer->TileServerInfo()->AddWMSLayer(Url, layers, ESPG);
  FOrvaneServer->setLocalCache("");
}

// Does not bring back a cache folder that was set before AddWMSLayer; the caller has to set it
// again.
void TLWOverlayTileLayer::DeleteWMSLayer() {
  if (FOrvaneServer) FOrvaneServer->TileServerInfo()->DeleteWMSLayer();
}

std::string TLWOverlayTileLayer::LocalCache() const {
  return FOrvaneServer ? FOrvaneServer->LocalCache() : std::string();
}

void TLWOverlayTileLayer::setLocalCache(const std::string& Value) {
  if (!FOrvaneServer) return;
  // A folder given while a WMS source is in use is not passed on, nor remembered for later.
  FOrvaneServer->setLocalCache(FOrvaneServer->TileServerInfo()->IsWMS() ? std::string() : Value);
}

double TLWOverlayTileLayer::MaxDayInCache() const { return FOrvaneServer ? FOrvaneServer->MaxDayInCache() : 0; }

void TLWOverlayTileLayer::setMaxDayInCache(double Value) {
  if (FOrvaneServer) FOrvaneServer->setMaxDayInCache(Value);
}

// Without a server the result is 0, the same value as for a fully transparent overlay.
double TLWOverlayTileLayer::Opacity() const { return FOrvaneServer ? FOrvaneServer->Opacity() : 0; }

void TLWOverlayTileLayer::setOpacity(double Value) {
  if (FOrvaneServer) FOrvaneServer->setOpacity(Value);
}

// Kept in the handle as well as passed on, so unlike the name it is not lost when there is no
// server yet.
void TLWOverlayTileLayer::setConnexionTimeOut(int32_t Value) {
  FConnexionTimeOut = Value;
  if (FOrvaneServer) FOrvaneServer->TileServerInfo()->setConnexionTimout(Value);
}

void TLWOverlayTileLayer::setResponseTimeOut(int32_t Value) {
  FResponseTimeOut = Value;
  if (FOrvaneServer) FOrvaneServer->TileServerInfo()->setResponseTimeout(Value);
}

void TLWOverlayTileLayer::setUSerAgent(const std::string& Value) {
  FUserAgent = Value;
  if (FOrvaneServer) FOrvaneServer->TileServerInfo()->setUserAgent(Value);
}

// Returns an empty function when there is no server; test it before calling.
TOnMapServerTilePath TLWOverlayTileLayer::TileFilename() const {
  return FOrvaneServer ? FOrvaneServer->TileServerInfo()->GetTileFilename() : TOnMapServerTilePath();
}

void TLWOverlayTileLayer::setTileFilename(const TOnMapServerTilePath& Value) {
  if (FOrvaneServer) FOrvaneServer->TileServerInfo()->setGetTileFilename(Value);
}

TOnMapServerTileStream TLWOverlayTileLayer::TileStream() const {
  return FOrvaneServer ? FOrvaneServer->TileServerInfo()->GetTileStream() : TOnMapServerTileStream();
}

void TLWOverlayTileLayer::setTileStream(const TOnMapServerTileStream& Value) {
  if (!FOrvaneServer) return;
  // The source is switched first and the function set afterwards, so the switch cannot overwrite
  // it. The switch happens even when Value is empty.
  SetTileServer(tsOwnerDraw);
  FOrvaneServer->TileServerInfo()->setGetTileStream(Value);
}

}  // namespace orvane
