// Views that both deliverables must draw alike, and how one is set up and drawn. This header is
// compiled into the VCL tests (against LWOrvane) and into orvane_fmx_views (against FMX.LWOrvane),
// which writes the FMX deliverable's pictures as PNG files for the VCL tests to compare with their
// own: one program cannot link both deliverables.
//
// Each view is set up as a host application sets up a map: a map of the view's size on a headless
// host, completed, given its tiles, zoom and centre before the dispatcher's first turn. Its tiles
// come from the application's tile stream: every pixel of a tile tells where it lies in it (red
// and green) and which tile it belongs to (blue), so a picture moved by one pixel differs almost
// everywhere. The picture is the map's own once its screen is complete (3069), and again after
// the view's second step when it has one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "platform/lwBitmap.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "platform/ui/lwUI.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane::test {

struct TSharedView {
  enum TThen { thNothing, thCentreAgain, thActivateAgain };
  const char* Name;  // also the PNG file's name
  int32_t Width, Height;
  double Lat, Lng;
  uint8_t Zoom;
  TThen Then;  // what happens once the first picture is complete, before the picture is taken
};

inline const std::vector<TSharedView>& SharedViews() {
  static const std::vector<TSharedView> views = {
      {"even_width", 320, 200, 10, 20, 5, TSharedView::thNothing},
      {"even_width_square", 256, 256, 45.5, 5.25, 9, TSharedView::thNothing},
      {"odd_width", 321, 201, 10, 20, 5, TSharedView::thNothing},
      {"even_width_centred_again", 320, 200, 10, 20, 5, TSharedView::thCentreAgain},
      {"even_width_activated_again", 320, 200, -33.9, 151.2, 7, TSharedView::thActivateAgain},
  };
  return views;
}

// The tile (X, Y) of zoom Z as a PNG picture.
inline void WriteSharedTile(TMemoryStream& Stream, int32_t X, int32_t Y, int32_t Z) {
  TBitmap tile(256, 256);
  const auto blue = static_cast<uint32_t>(X * 37 + Y * 101 + Z * 13) & 0xFF;
  for (int32_t j = 0; j < 256; ++j)
    for (int32_t i = 0; i < 256; ++i)
      tile.SetPixel(i, j, 0xFF000000u | static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(j) << 8 | blue);
  std::vector<uint8_t> png;
  tile.SaveToBytes(png);
  Stream.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
}

// Draws View and answers its picture; an empty picture (with the reason in Error) when the screen
// did not complete (or, after the second step, was not drawn again) within a generous bound. Runs on the main thread with the dispatcher and the
// library clock to itself (both are reset).
inline TBitmap RenderSharedView(const TSharedView& View, std::string& Error) {
  Dispatcher().reset();
  const auto clock = std::make_shared<TManualClock>(100000);
  SetClock(clock);
  TBitmap picture;
  {
    ui::THeadlessHost host(View.Width, View.Height);
    auto* map = new TOrvaneControl(host.Form());  // freed with the host's form
    map->SetBounds(0, 0, static_cast<float>(View.Width), static_cast<float>(View.Height));
    map->Loaded();
    map->setZoomEffect(false);
    map->setTileServer(tsOwnerDraw);
    TTileServerInfo& info = *map->getTileServerInfo();
    info.setStreamType(stPng);
    info.setGetTileStream([](int32_t, TMemoryStream& s, int32_t x, int32_t y, int32_t z) { WriteSharedTile(s, x, y, z); });
    map->SetZoom(View.Zoom);
    map->setCenter(View.Lat, View.Lng);
    bool complete = false, rendered = false;
    map->OnCompleteTiles = [&complete](TObject*) { complete = true; };
    map->OnMapPaint = [&rendered](TObject*, TLWCanvas*) { rendered = true; };
    // The repaint timer renders (the host paints the map) until Done holds; tiles come back
    // meanwhile.
    const auto paintUntil = [&](const std::function<bool()>& Done) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!Done() && std::chrono::steady_clock::now() < limit) {
        clock->AdvanceMs(17);
        host.Pump();
        Dispatcher().pumpUntil([&] { return Done() || map->RepaintRequests() > 0; }, 20);
      }
      return Done();
    };
    bool done = paintUntil([&] { return complete; });
    // The second step: its tiles are in the memory cache, so the renders it asks for draw them all.
    const auto redrawn = [&] { return rendered && map->RepaintRequests() == 0; };
    if (done && View.Then == TSharedView::thCentreAgain) {
      rendered = false;
      map->setCenter(View.Lat, View.Lng);
      done = paintUntil(redrawn);
    } else if (done && View.Then == TSharedView::thActivateAgain) {
      rendered = false;
      map->setMapActive(false);
      map->setMapActive(true);
      done = paintUntil(redrawn);
    }
    if (!done)
      Error = std::string(View.Name) + ": the screen did not complete";
    else if (TBitmap* shot = map->ScreenShot())
      picture.Assign(*shot);
    else
      Error = std::string(View.Name) + ": the map has no picture";
  }
  ResetClock();
  Dispatcher().reset();
  return picture;
}

}  // namespace orvane::test
