// Tile requests, their factories and the memory-stream pool. The threads are in
// ulwThreadGraphics_pool.cpp (download pools) and ulwThreadGraphics_workers.cpp (disk writer,
// hand-back worker).
#include "tiles/ulwThreadGraphics.h"

#include <algorithm>
#include <string_view>

#include "platform/lwEncoding.h"
#include "platform/lwImageCodecs.h"

namespace orvane {

TStreamType DetectTileStreamType(TStream* Stream) {
  const TStreamType Kind = GetStreamType(Stream);
  if (Kind != stNone || !Stream) return Kind;
  // Text tiles: the first significant character opens a JSON object or array. Only the head of
  // the stream is looked at.
  uint8_t Head[512];
  int64_t N = Stream->Read(Head, sizeof Head);
  Stream->Seek(0, soFromBeginning);
  if (N <= 0) return stNone;
  int64_t I = 0;
  if (N >= 3 && Head[0] == 0xEF && Head[1] == 0xBB && Head[2] == 0xBF) I = 3;
  while (I < N && (Head[I] == ' ' || Head[I] == '\t' || Head[I] == '\r' || Head[I] == '\n')) ++I;
  if (I < N && (Head[I] == '{' || Head[I] == '[')) return stGeoJSON;
  return stNone;
}

// ---------------------------------------------------------------------------------------------
// TTileInfo

TTileInfo::TTileInfo() : FStream(std::make_unique<TMemoryStream>()) {}

TTileInfo::~TTileInfo() = default;

void TTileInfo::Release() {
  // Keep the factory alive for the duration of the call: this request may hold its last
  // reference, and the factory may free the request (and itself) while keeping it.
  std::shared_ptr<TTileInfoFactory> Factory = FTileInfoFactory;
  if (!Factory) {
    delete this;
    return;
  }
  Factory->ReleaseTileInfo(this);
}

std::string TTileInfo::DataString() {
  // JSON counts as text here: an error message of a server is often JSON.
  if (GetStreamType(FStream.get()) != stNone) return {};
  const auto& Bytes = FStream->Bytes();
  std::string_view Text(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
  if (!IsValidUtf8(Text)) return "binary file";
  return std::string(Text);
}

void TTileInfo::LoadTileVMT(TStream& AStream, int32_t TileSize) {
  if (!FTileVMT) FTileVMT = std::make_unique<TDecodedTile>();
  FTileVMT->LoadFromStream(AStream, TileSize);
}

std::unique_ptr<TDecodedTile> TTileInfo::PopTileVMT() { return std::move(FTileVMT); }

bool TTileInfo::LoadTileBitmap() {
  ClearTileBitmap();
  const int64_t Size = FStream->Size();
  FTileBitmapState = tbsFailed;
  std::string Why;
  try {
    auto Bitmap = std::make_unique<TBitmap>();
    if (Size <= 0)
      Why = "no image bytes";
    else if (!DecodeImage(FStream->Memory(), static_cast<size_t>(Size), *Bitmap, &Why) || Bitmap->IsEmpty())
      Why = Why.empty() ? std::string("empty image") : Why;
    else
      FTileBitmap = std::move(Bitmap);
  } catch (...) {
    Why = "out of memory while decoding";
  }
  if (!FTileBitmap) {
    // Left alone, bytes that never decode would be asked for again at every paint.
    FError = true;
    FErrorCode = TILE_ERROR_NO_DATA;
    FErrorReason = "the tile does not decode: " + Why;
    return false;
  }
  FTileBitmapState = tbsDecoded;
  return true;
}

std::unique_ptr<TBitmap> TTileInfo::PopTileBitmap() {
  FTileBitmapState = tbsNone;
  return std::move(FTileBitmap);
}

void TTileInfo::ClearTileBitmap() noexcept {
  FTileBitmap.reset();
  FTileBitmapState = tbsNone;
}

std::unique_ptr<TMemoryStream> TTileInfo::setStream(std::unique_ptr<TMemoryStream> AStream) {
  if (!AStream) AStream = std::make_unique<TMemoryStream>();
  std::swap(FStream, AStream);
  ClearTileBitmap();
  return AStream;
}

TStreamType TTileInfo::UpdateStreamType() {
  FStreamType = DetectTileStreamType(FStream.get());
  return FStreamType;
}

// ---------------------------------------------------------------------------------------------
// TTileInfoFactory

TTileInfoFactory::TTileInfoFactory() {
  FTiles.reserve(FMaxCache);
  for (int32_t I = 0; I < FMaxCache; ++I) FTiles.push_back(new TTileInfo());
}

TTileInfoFactory::~TTileInfoFactory() { Clear(); }

TTileInfo* TTileInfoFactory::GetTileInfo() {
  TTileInfo* Result = nullptr;
  {
    TLockGuard Guard(FCritSect);
    if (!FTiles.empty()) {
      Result = FTiles.front();
      FTiles.erase(FTiles.begin());
      Result->FServerName.clear();
      Result->FStyle.clear();
    }
  }
  if (!Result) Result = new TTileInfo();
  Result->FMaxReloadErrorTile = 0;
  Result->FHttpStatus = 0;
  Result->FErrorCode = 0;
  Result->FErrorReason.clear();
  Result->FTileInfoFactory = weak_from_this().lock();
  return Result;
}

void TTileInfoFactory::ReleaseTileInfo(TTileInfo* Value) {
  if (!Value) return;
  // A kept request holds no reference to its factory (the factory owns it). When this was the
  // last reference, the factory is freed once the lock is left, after its last use here.
  std::shared_ptr<TTileInfoFactory> Reference = std::move(Value->FTileInfoFactory);
  // A kept request holds no decoded tile: whatever it carried is freed here, by the thread that
  // releases it and outside the lock.
  Value->FTileVMT.reset();
  Value->ClearTileBitmap();
  bool Keep = false;
  {
    TLockGuard Guard(FCritSect);
    if (static_cast<int32_t>(FTiles.size()) < FMaxCache) {
      Value->FStream->Seek(0, soFromBeginning);
      Value->FMaxReloadErrorTile = 0;
      FTiles.push_back(Value);
      Keep = true;
    }
  }
  if (!Keep) delete Value;
}

void TTileInfoFactory::Clear() {
  std::vector<TTileInfo*> Tiles;
  {
    TLockGuard Guard(FCritSect);
    Tiles.swap(FTiles);
  }
  for (TTileInfo* T : Tiles) delete T;
}

int32_t TTileInfoFactory::Count() const {
  TLockGuard Guard(FCritSect);
  return static_cast<int32_t>(FTiles.size());
}

// ---------------------------------------------------------------------------------------------
// TMemoryStreamFactory

TMemoryStreamFactory::~TMemoryStreamFactory() {
  for (TMemoryStream* S : FStreams) delete S;
}

TMemoryStream* TMemoryStreamFactory::GetMemoryStream() {
  {
    TLockGuard Guard(FCritSect);
    if (!FStreams.empty()) {
      TMemoryStream* Result = FStreams.front();
      FStreams.erase(FStreams.begin());
      return Result;
    }
  }
  return new TMemoryStream();
}

void TMemoryStreamFactory::ReleaseMemoryStream(TMemoryStream* Value) {
  if (!Value) return;
  {
    TLockGuard Guard(FCritSect);
    if (static_cast<int32_t>(FStreams.size()) < MaxCache) {
      Value->Clear();
      FStreams.push_back(Value);
      return;
    }
  }
  delete Value;
}

int32_t TMemoryStreamFactory::Count() const {
  TLockGuard Guard(FCritSect);
  return static_cast<int32_t>(FStreams.size());
}

}  // namespace orvane
