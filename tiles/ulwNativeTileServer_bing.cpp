// TOrvaneServer: the Bing sources. The server owns one Bing imagery client, created by the first
// Bing row it selects and kept for its life; the client supplies the tile URL builder and the
// attribution, and follows the source's style (map layers) and SSL choice.
#include <memory>
#include <string>

#include "core/ulwHttp_background.h"
#include "core/ulwMapUtil_globals.h"
#include "platform/lwEncoding.h"
#include "tiles/ulwBingRest.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane {

void TOrvaneServer::useBingImagery(TBingImagerySet Set) {
  TTileServerInfo& info = *FTileServerInfo;
  if (!FlwBingRest) FlwBingRest = std::make_shared<TlwBingRest>(_BingKey.get());
  info.FBing = true;
  TlwBingRest& client = *FlwBingRest;
  client.setOnMetadata([this] { bingSetupArrived(); });
  client.setSSL(info.SSL());
  client.setLocale(Locale());
  client.SetImagery(Set);
  // The builder keeps the client alive for as long as a download thread may still call it.
  info.setGetTileFilename([bing = FlwBingRest](std::string& TileFilename, int32_t X, int32_t Y, int32_t z) {
    bing->TileFilename(TileFilename, X, Y, z);
  });
  info.CopyRight = client.Copyright();
}

void TOrvaneServer::updateBingLayers() {
  if (!FlwBingRest) return;
  TlwBingRest& client = *FlwBingRest;
  const std::string style = FTileServerInfo->Style();
  const bool traffic = SameText(style, "traffic");
  // The four layer flags are set together and the metadata is asked for once.
  client.setLayers(traffic, SameText(style, "buildings"), SameText(style, "foreground"),
                   SameText(style, "background"));
  // Traffic tiles are never kept on disk.
  if (traffic)
    switchDiskCacheOff();
  else
    restoreDiskCache();
  FTileServerInfo->CopyRight = client.Copyright();
}

void TOrvaneServer::bingSetupArrived() {
  if (!FTileServerInfo->Bing() || !FlwBingRest) return;
  FTileServerInfo->CopyRight = FlwBingRest->Copyright();
  // The tiles of the view were not asked for while the template was on its way.
  Repaint();
}

bool TOrvaneServer::SetupPending() const {
  if (FTileServer == tsGoogle && FGoogleSessionRequest && FGoogleSessionRequest->Pending()) return true;
  return FTileServerInfo->Bing() && FlwBingRest && FlwBingRest->MetadataPending();
}

void TOrvaneServer::UpdateSSL() {
  if (!FlwBingRest) return;
  const bool ssl = FTileServerInfo->SSL();
  if (FlwBingRest->SSL() != ssl) FlwBingRest->setSSL(ssl);
}

}  // namespace orvane
