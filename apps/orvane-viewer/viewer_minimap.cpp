// The viewer's mini map.
#include "viewer_minimap.h"

#include <filesystem>
#include <string>

#include "companions/ulwNativeMiniMap.h"
#include "control/ulwOrvaneControl.h"
#include "tiles/ulwNativeTileServer.h"

using namespace orvane;

namespace viewer {

std::unique_ptr<TLWNativeMiniMap> ShowMiniMap(TOrvaneControl& Map, bool Show) {
  if (!Show) return nullptr;
  auto mini = std::make_unique<TLWNativeMiniMap>(&Map);
  mini->setAnchorPosition(apBottomRight);
  mini->setViewColor(0xFFD7261E);
  // The mini map follows the map's tile server and its cache; the bundled world map is vector
  // tiles read from an archive through a style document, which the mini map is given as well.
  TOrvaneControl& own = *mini->MiniMap();
  if (Map.getTileServerInfo() != nullptr && Map.getTileServerInfo()->Name() == "world") {
    const std::string dir = ORVANE_WORLD_DIR;
    if (own.setVMTTileServer(std::filesystem::absolute(dir + "/style.json").string(), "", nullptr)) {
      own.getTileServerInfo()->setName("world");
      own.setLocalArchive(Map.getLocalArchive());
    }
  }
  mini->UpdateMiniMap();
  own.Invalidate();
  return mini;
}

}  // namespace viewer
