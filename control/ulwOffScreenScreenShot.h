// Off-screen screenshots: pictures of other places than the one a map shows, rendered by hidden
// maps that copy the visible map's settings and handed to the host once their tiles are in.
//
// One picture renders at a time. A request made while a picture renders waits in a text queue,
// one line per request, fields separated by "|" (numbers in the package's decimal form):
//   "1|" latitude "|" longitude "|" zoom "|" name
//   "2|" NELat "|" NELng "|" SWLat "|" SWLng "|" name
//   "3|" latitude "|" longitude "|" radius in km "|" name
// The name is the rest of the line after the fields its kind reads, so it may hold "|" itself.
//
// A request takes a hidden map from the pool (or makes one: a map without owner, parented to the
// visible map, invisible, rendering off screen), copies the visible map's settings into it (a
// pooled map that still holds the settings of its last copy, changed neither on the visible map
// nor on it since, keeps them and its tiles in memory), sizes it Width x Height, shows the
// visible map's shapes in it (ShowShapes: it becomes a secondary view), places the view, raises
// OnBeforeScreenShot and renders. When the hidden map's screen is
// complete (its OnCompleteTiles), the visible map's observers get 3077 with the hidden map and
// OnScreenShot receives the name and the picture (owned by the hidden map, valid during the
// call); the hidden map then goes back to the pool (100 x 100, inactive, no overlays). When its
// tiles time out (its OnTilesTimeout) it goes back without a picture. A cancelled request also
// gives its map back without a picture. Whichever way a request ends, the oldest waiting one
// starts on the dispatcher's next turn.
//
// The pump (ProcessMessages) runs every 200 ms on a dispatcher timer of the service while work
// is queued or a picture renders; the hidden maps' own loops are dispatcher timers too, paused
// while a map rests in the pool.
//
// Life: made on first use by the visible map (TOrvaneControl::ScreenShots()) and freed with it;
// freeing it cancels what renders, drops what waits and frees the pool. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_timer.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/ui/lwUI.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;

// Raised with the hidden map before it renders (the host may add its own settings).
using TOnBeforeScreenShot = std::function<void(TOrvaneControl* Map)>;
// Raised with a finished picture; the bitmap belongs to the hidden map and is valid during the
// call only.
using TOnScreenShot = std::function<void(const std::string& Name, TBitmap* ScreenShot)>;

class TLWOffScreenScreenShot : public TObject {
public:
  // The largest side of a picture; larger sizes are brought down to it.
  static constexpr int32_t kMaxSide = 8192;
  // The gap between two pumps.
  static constexpr int64_t kPumpMs = 200;

  explicit TLWOffScreenScreenShot(TOrvaneControl* Map);
  ~TLWOffScreenScreenShot() override;
  TLWOffScreenScreenShot(const TLWOffScreenScreenShot&) = delete;
  TLWOffScreenScreenShot& operator=(const TLWOffScreenScreenShot&) = delete;

  // A picture centred on a point at a zoom.
  void ScreenShot(double Latitude, double Longitude, int32_t Zoom, const std::string& Name);
  // A picture of a box (the view fitted to it).
  void ScreenShot(double NELat, double NELng, double SWLat, double SWLng, const std::string& Name);
  // A picture of a circle of dRadiusKm around a point.
  void ScreenShot(double dLat, double dLng, double dRadiusKm, const std::string& Name);

  // Cancels the active request at Index (nothing for an index outside the active list), the
  // active request of that name, or every active request and every waiting one. No picture
  // follows; the next waiting request starts on the next pump.
  void cancel(int32_t Index);
  void cancel(const std::string& Name);
  void CancelAll();

  // The share of the active request's asked tiles that are drawn, 0..100 (0 before a tile is
  // asked, and for an unknown index or name).
  int32_t Progress(int32_t Index) const;
  int32_t Progress(const std::string& Name) const;

  // One pump: starts the oldest waiting request when none renders, then steps the active maps
  // (at most once per kPumpMs).
  void ProcessMessages();

  // Active requests (0 or 1), waiting requests, hidden maps made so far.
  int32_t Count() const noexcept { return static_cast<int32_t>(FActiveOffScreenMaps.size()); }
  int32_t WaitCount() const { return FWaitList.Count(); }
  std::string WaitLine(int32_t Index) const { return FWaitList.GetStrings(Index); }
  int32_t PoolCount() const noexcept { return static_cast<int32_t>(FOffScreenMaps.size()); }
  // The hidden map rendering the request at Index (nil outside the active list).
  TOrvaneControl* ActiveMap(int32_t Index) const noexcept;
  // The name of the request at Index of the active list (empty outside it).
  std::string ActiveName(int32_t Index) const;
  // The pump's timer runs (a picture renders or a request waits).
  bool Pumping() const noexcept { return FTimer != nullptr && !FTimer->Paused(); }

  int32_t Width() const noexcept { return FWidth; }
  void setWidth(int32_t Value) noexcept { FWidth = clampSide(Value); }
  int32_t Height() const noexcept { return FHeight; }
  void setHeight(int32_t Value) noexcept { FHeight = clampSide(Value); }
  double ScaleFactor() const noexcept { return FScaleFactor; }
  void setScaleFactor(double Value) noexcept { FScaleFactor = Value; }
  bool ShowShapes() const noexcept { return FShowShapes; }
  void setShowShapes(bool Value) noexcept { FShowShapes = Value; }
  TTileServer TileServer() const noexcept { return FTileServer; }
  void setTileServer(TTileServer Value) noexcept { FTileServer = Value; }
  // The next waiting request may start (false until a request ended).
  bool OkForNextScreenShoot() const noexcept { return FOkForNextScreenShoot; }

  TOnBeforeScreenShot OnBeforeScreenShot;
  TOnScreenShot OnScreenShot;

private:
  struct TActive {
    TOrvaneControl* Map;
    std::string Name;
    int64_t Start;  // tick of the request's start
  };
  // A hidden map of the pool and what its last full copy of the visible map's settings read:
  // the visible map's copied settings then (Source), and the hidden map's own once the copy was
  // made and the service's settings were applied over it (Held). Empty before a first copy.
  struct TPooled {
    std::unique_ptr<TOrvaneControl> Map;
    std::string Source;
    std::string Held;
  };
  static int32_t clampSide(int32_t Value) noexcept;
  void queue(const std::string& Line);
  TOrvaneControl* getOffScreenMap();
  TOrvaneControl* start(const std::string& Name);
  void DrawOffScreen(TOrvaneControl* Map);
  void doCompleteTiles(TObject* Sender);
  void doTilesTimeout(TObject* Sender);
  // Takes the map out of the active list and gives it back to the pool.
  void release(TOrvaneControl* Map, bool TimedOut);
  void detach(TOrvaneControl* Map);
  void wakePump();
  int32_t indexOfMap(const TObject* Map) const noexcept;
  // Starts the oldest waiting request when none renders and a request ended since the last start.
  void startWaiting();

  TOrvaneControl* FMap;
  int64_t FTime = 0;
  bool FOkForNextScreenShoot = false;
  TThreadStringList FWaitList;
  std::vector<TActive> FActiveOffScreenMaps;
  std::vector<TPooled> FOffScreenMaps;
  int32_t FWidth = 800;
  int32_t FHeight = 600;
  double FScaleFactor = 1.0;
  bool FShowShapes = true;
  TTileServer FTileServer;
  std::unique_ptr<ui::TUITimer> FTimer;
  TDispatchToken FToken;
};

}  // namespace orvane
ORVANE_PUBLIC_END
