// A program built outside the library's build against an installed deliverable: a map with a
// marker and a line, drawn on a headless host and written to a PNG file. Its tiles are drawn by
// the program itself (plain land), so it needs no network.
// Usage: orvane-host [FILE]   (default map.png); exit status 0 once the picture is written.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "platform/ui/lwUI.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_vcl.h"
#include "tiles/ulwNativeTileServer.h"

using namespace orvane;

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : "map.png";
  Dispatcher().setMainThread();
  ui::THeadlessHost host(480, 320);
  auto* map = new TOrvaneControl(host.Form());  // freed with the host's form
  map->SetBounds(0, 0, 480, 320);
  map->Loaded();

  map->setTileServer(tsOwnerDraw);
  map->getTileServerInfo()->setStreamType(stPng);
  map->getTileServerInfo()->setGetTileStream([](int32_t, TMemoryStream& Stream, int32_t, int32_t, int32_t) {
    TBitmap tile(256, 256);
    tile.Clear(0xFFEEEAE2);
    std::vector<uint8_t> png;
    tile.SaveToBytes(png);
    Stream.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  });
  map->SetZoom(5);
  map->setCenter(46.5, 3.5);
  map->setScaleMarkerToZoom(false);  // shapes at their own sizes, not smaller at a low zoom

  map->AddMarker(48.85, 2.35)->setColor(ShapeColor(0xFF0000FF));
  TLWShapeLine* line = map->AddLine(std::vector<double>{48.85, 2.35, 45.76, 4.84, 43.30, 5.37}, "");
  line->setColor(ShapeColor(0xFFFF0000));  // red in the colour form of either deliverable
  line->setWeight(5);

  // The map renders on its repaint timer, and says when its screen is complete.
  bool complete = false;
  map->OnCompleteTiles = [&complete](TObject*) { complete = true; };
  map->Invalidate();
  Dispatcher().pumpUntil([&complete] { return complete; }, 60000);
  TBitmap* picture = complete ? map->ScreenShot() : nullptr;
  if (picture == nullptr || !picture->SaveToFile(file)) {
    std::fprintf(stderr, "orvane-host: %s\n", complete ? "the picture cannot be written" : "the map did not complete");
    return 1;
  }
  return 0;
}
