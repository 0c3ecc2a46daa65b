#include "layers/ulwNativeLayer_utf.h"

#include <algorithm>

#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane {

namespace {
constexpr TAlphaColor kServerBackground = 0xFFD3D3D3;  // light grey
}  // namespace

TLWNativeUTFLayer::TLWNativeUTFLayer(TOrvaneControl* Map, const std::string& Name, TOnMapServerTilePath FTilePath)
    : TLWNativeLayer(Map, Name),
      FTlwUTFJson(std::make_unique<TlwUTFJson>()),
      FData(std::make_unique<TStringList>()) {
  if (Map == nullptr) return;
  FServer = std::make_unique<TOrvaneServer>(nullptr, Map, 10, kServerBackground);
  FServer->OnLoadTile = [this](TObject* s, int32_t x, int32_t y, int32_t z, int32_t t) { doOnLoadTile(s, x, y, z, t); };
  if (!Map->LocalCache().empty()) FServer->setLocalCache(Map->LocalCache());
  TTileServerInfo& info = *FServer->TileServerInfo();
  info.setName(Name);
  info.setGetTileFilename(std::move(FTilePath));
  FServer->setStringGrid(true);
}

TLWNativeUTFLayer::~TLWNativeUTFLayer() {
  if (FServer) {
    FServer->BeginDestruction();
    FServer->ClearThread();
  }
  FServer.reset();
}

void TLWNativeUTFLayer::doOnMapFree(TObject* Sender) {
  TLWNativeLayer::doOnMapFree(Sender);
  if (FServer) {
    FServer->BeginDestruction();
    FServer->ClearThread();
  }
  FServer.reset();
  FData->Clear();
  FDataMouseOn.clear();
}

bool TLWNativeUTFLayer::pointer(TPointer& P) const {
  TOrvaneControl* map = Map();
  if (map == nullptr) return false;
  const TLWWorldInfo& world = *map->WorldInfo();
  const int64_t size = world.MaxXY();
  const int32_t zoom = map->Zoom();
  const int64_t tiles = int64_t{1} << zoom;
  if (size <= 0) return false;
  int64_t wx = 0, wy = 0;
  map->GetMouseMapPixel(world.FMouseX, world.FMouseY, wx, wy);
  // The world's last pixel row and column belong to the last tile.
  wx = std::min(wx, size - 1);
  wy = std::min(wy, size - 1);
  // The tile's side in world pixels: 256 or 512, scaled by a fractional zoom.
  P.Size = std::max<int64_t>(1, size / tiles);
  P.X = static_cast<int32_t>(std::min(wx / P.Size, tiles - 1));
  P.Y = static_cast<int32_t>(std::min(wy / P.Size, tiles - 1));
  P.Z = zoom;
  P.PX = std::min(wx - P.X * P.Size, P.Size - 1);
  P.PY = std::min(wy - P.Y * P.Size, P.Size - 1);
  return true;
}

void TLWNativeUTFLayer::ExtractData(const std::string& Text, const TPointer& P) {
  FData->Clear();
  if (Text.empty()) return;
  FTlwUTFJson->setJSon(Text);
  const int32_t rows = FTlwUTFJson->RowCount();
  if (rows <= 0) return;
  FResolution = static_cast<uint8_t>(std::clamp<int64_t>(P.Size / rows, 1, 255));
  // The cell by proportion of the tile, so that a side that is not a multiple of the rows (a
  // fractional zoom) still maps its last pixel to the last cell.
  const auto row = static_cast<int32_t>(P.PY * rows / P.Size);
  const auto col = static_cast<int32_t>(P.PX * rows / P.Size);
  const std::string key = FTlwUTFJson->KeyAt(row, col);
  if (key.empty()) return;
  const auto* fields = FTlwUTFJson->Fields(key);
  if (fields == nullptr) return;
  for (const TlwUTFJson::TField& f : *fields) FData->Add(f.Name + "=" + f.Value);
}

std::string TLWNativeUTFLayer::readTile(const TPointer& P) {
  // A tile read from the disk cache is announced as loaded from inside this call: that
  // announcement is this read, not a new arrival.
  FReading = true;
  const TScopeExit reading([this] { FReading = false; });
  return FServer->GetStringTile(P.X, P.Y, P.Z);
}

void TLWNativeUTFLayer::followPointer() {
  TPointer p;
  if (!pointer(p) || !FServer) return;
  ExtractData(readTile(p), p);
  const std::string text = FData->Text();
  if (text != FDataMouseOn) {
    const bool wasOver = !FDataMouseOn.empty();
    FDataMouseOn = text;
    if (wasOver && OnMouseOut) OnMouseOut(this);
    if (!text.empty() && OnMouseOver) OnMouseOver(this);
  } else if (OnMouseMove) {
    OnMouseMove(this);
  }
}

void TLWNativeUTFLayer::doOnMapMouseMove(TObject* /*Sender*/) { followPointer(); }

void TLWNativeUTFLayer::doOnMapMouseClick(TObject* /*Sender*/) {
  TPointer p;
  if (!pointer(p) || !FServer) return;
  ExtractData(readTile(p), p);
  if (OnMouseClick) OnMouseClick(this);
}

void TLWNativeUTFLayer::doOnLoadTile(TObject* /*Sender*/, int32_t X, int32_t Y, int32_t Z, int32_t Status) {
  if (Status != 1 || FReading || Map() == nullptr || !getVisible()) return;
  TPointer p;
  if (!pointer(p) || p.X != X || p.Y != Y || p.Z != Z) return;
  TLWShapesGroup* shapes = Map()->ShapesGroup();
  const auto locked = LockScope(*shapes);
  followPointer();
}

std::string TLWNativeUTFLayer::getData(const std::string& Index) const {
  const std::string prefix = Index + "=";
  for (int32_t i = 0; i < FData->Count(); ++i) {
    const std::string& line = (*FData)[i];
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  }
  return {};
}

}  // namespace orvane
