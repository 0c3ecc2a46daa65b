// TOrvaneServer: the zipped tile archive as a tile source.
//
// While an archive is set, the settings' tile stream source is getTileStreamZ: a download thread
// asks it for a tile it has no recent disk file of, and it reads the archive entry Name/z/X/Y
// (extracted into the archive's cache folder). Locks: getTileStreamZ holds the server lock, then
// the archive takes its own; the archive read is plain file work and waits for no other thread.
// setMapZip changes FMapZip under the server lock, so once it returns no download thread still
// reads the previous archive. The archive also tells the source's deepest zoom (DeepestZoom):
// the deepest of its tile entries, worked out once from its directory.
#include <cstdint>
#include <string>

#include "tiles/ulwMapZip.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane {

std::string TOrvaneServer::ZipEntryName(int32_t X, int32_t Y, int32_t z) const {
  return FTileServerInfo->Name() + "/" + std::to_string(z) + "/" + std::to_string(X) + "/" + std::to_string(Y);
}

void TOrvaneServer::getTileStreamZ(int32_t, TMemoryStream& TileStream, int32_t X, int32_t Y, int32_t z) {
  Lock();
  struct TUnlock {
    TOrvaneServer* Server;
    ~TUnlock() { Server->UnLock(); }
  } unlock{this};
  if (FMapZip == nullptr) return;  // no archive: the stream is left as it came
  // A missing or unreadable entry leaves the stream empty: the pool reports the tile as missing.
  FMapZip->ReadAndExtractToCache(ZipEntryName(X, Y, z), TileStream);
}

int32_t TOrvaneServer::DeepestZoom() {
  const TTileServerInfo& info = *FTileServerInfo;
  if (info.IsWMS()) return NoDeepestZoom;
  TTileServerLock lock(*this);
  // The archive's own content first: it is the whole source while it is in use.
  int32_t lowest = -1, deepest = -1;
  if (FMapZip != nullptr && FMapZip->TileZooms(info.Name(), lowest, deepest)) return deepest;
  const int32_t described = info.MaxZoom.load();
  return described > 0 ? described : NoDeepestZoom;
}

void TOrvaneServer::setMapZip(TLWMapZip* Value) {
  TTileServerInfo& info = *FTileServerInfo;
  if (Value != nullptr) {
    // The settings in force before the archive are kept once: switching from one archive to
    // another must not take the first archive's source for the host's own.
    if (FMapZip == nullptr) {
      FSaveTileFilename = info.GetTileFilename();
      FSaveTileStream = info.GetTileStream();
      FSaveName = info.Name();
      FSaveCopyright = info.CopyRight.get();
      FSaveTileServer = FTileServer;
    }
    Lock();
    FMapZip = Value;
    UnLock();
    info.setGetTileStream(
        [this](int32_t ThreadIndex, TMemoryStream& TileStream, int32_t X, int32_t Y, int32_t z) {
          getTileStreamZ(ThreadIndex, TileStream, X, Y, z);
        });
    return;
  }

  if (FMapZip == nullptr) return;  // no archive in use: nothing was saved, nothing to restore
  Lock();
  FMapZip = nullptr;
  UnLock();
  info.setGetTileStream(nullptr);
  if (FSaveTileServer == tsCustom) {
    info.setGetTileFilename(FSaveTileFilename);
    info.setGetTileStream(FSaveTileStream);
    FTileServer = FSaveTileServer;
    info.CopyRight = FSaveCopyright;
    info.setName(FSaveName);
  } else if (FSaveTileServer != FTileServer) {
    SetTileServer(FSaveTileServer);
  }
}

}  // namespace orvane
