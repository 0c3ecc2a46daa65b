// Overlay tile layers over a base map, the weather overlay manager, the satellite URL maker and
// the user tile cache, through a small fake map that plays the control's part: it owns the
// overlay list, creates overlays with their own tile servers, walks its observers and paints
// each cell's base tile and then its overlays in list order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "rendering/lwCanvas.h"
#include "support/lwTestServer.h"
#include "groups/ulwShapesGroup.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"
#include "tiles/ulwTileHosts.h"

namespace orvane {
namespace {

using test::TestServer;

// The draw tests use this one zoom, which lies inside the 2 to 18 range that their overlays are
// created with.
constexpr int32_t kOverlayZoom = 12;
constexpr int32_t kOverlayTile = 256;
// Twice the tile size, so a paint covers columns 2074 and 2075 and rows 1408 and 1409. The
// expected count of four served tiles in the user cache test depends on this.
constexpr int32_t kView = 512;
constexpr int64_t kOverlayLeft = 2074LL * kOverlayTile;  // on a tile edge: four whole cells
constexpr int64_t kOverlayTop = 1408LL * kOverlayTile;

// The alpha byte comes first and is 0xFF in all three colours. They differ from one another by far
// more than the tolerance of NearOverlayColour, so a probe can match only one of them.
constexpr TAlphaColor kBase = 0xFF20A040;
constexpr TAlphaColor kOverlayRed = 0xFFE01010;
constexpr TAlphaColor kBlue = 0xFF1020E0;

// A tile whose top half (Half 0) or left half (Half 1) is Colour; the rest is transparent.
std::string HalfTile(TAlphaColor Colour, int Half) {
  TBitmap bitmap(kOverlayTile, kOverlayTile);
  // Zero alpha in the part left unpainted lets the layers below show through, which the quarter
  // probes rely on.
  bitmap.Clear(0);
  for (int32_t y = 0; y < kOverlayTile; ++y)
    for (int32_t x = 0; x < kOverlayTile; ++x)
      if ((Half == 0 && y < kOverlayTile / 2) || (Half == 1 && x < kOverlayTile / 2)) bitmap.SetPixel(x, y, Colour);
  std::vector<uint8_t> bytes;
  bitmap.SaveToBytes(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Encodes an opaque tile of a single colour. As a base tile it covers the white that Paint clears
// the screen to.
std::string FullTile(TAlphaColor Colour) {
  TBitmap bitmap(kOverlayTile, kOverlayTile);
  bitmap.Clear(Colour);
  std::vector<uint8_t> bytes;
  bitmap.SaveToBytes(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Compares alpha, red, green and blue separately, and each may differ by up to 3. Against
// 0xFF20A040, 0xFF23A040 passes and 0xFF24A040 fails. The casts to int come before the
// subtraction, since an unsigned difference would wrap instead of going negative.
bool NearOverlayColour(TAlphaColor a, TAlphaColor b) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3) return false;
  return true;
}

// The control's side of overlays.
class FakeMap : public TLWOverlayMap {
public:
  FakeMap() : Base(std::make_unique<TOrvaneServer>(nullptr, nullptr, 16, 0xFFFFFFFF)) {}
  // Overlays go first, while the observer list and the base server still exist. Then message 3030
  // tells the observers, newest first, that the map is going away. The list is walked in place
  // here, so a handler of 3030 must not change it.
  ~FakeMap() override {
    Overlays.Clear();
    for (auto it = observers.rbegin(); it != observers.rend(); ++it) (*it)->Send(3030, nullptr);
  }

  TLWOverlayTileLayerList& OverlayTiles() override { return Overlays; }
  TLWOverlayTileLayer* AddOverlayTiles(const TOnMapServerTilePath& Builder, const std::string& Name, uint8_t MaxZoom,
                                       uint8_t MinZoom, TTileServer aTileServer) override {
    // A name that is already taken returns the existing overlay untouched, and the builder, zoom
    // limits and provider passed in are ignored. The weather manager test depends on this when it
    // adds the same kind twice.
    if (TLWOverlayTileLayer* existing = getOverlayTilesByName(Name)) return existing;
    auto overlay = std::make_unique<TLWOverlayTileLayer>(this);
    // The server has to be in place before the calls below: the tile server info belongs to it,
    // and MapServer() is dereferenced without a check.
    overlay->setMapServer(std::make_unique<TOrvaneServer>(nullptr, nullptr, 16, 0xFFFFFFFF));
    overlay->SetTileServer(aTileServer);
    // The overlay's own name, stream type and URL builder are written after the provider is
    // chosen, so they have the last word over what SetTileServer sets up.
    TTileServerInfo& info = *overlay->MapServer()->TileServerInfo();
    info.setSSL(false);
    info.setName(Name);
    info.setStreamType(stPng);
    info.setGetTileFilename(Builder);
    overlay->setMaxZoom(MaxZoom);
    overlay->setMinZoom(MinZoom);
    overlay->setLocalCache(Base->LocalCache());
    // The list takes ownership. The raw pointer handed back is good only until the overlay is
    // removed or the map is destroyed.
    return Overlays.Add(std::move(overlay));
  }
  void doRepaint(int32_t) override { ++Repaints; }
  // A second Attach of the same observer is ignored, so a message reaches each observer once.
  void Attach(TOrvaneObserver* o) override {
    if (std::find(observers.begin(), observers.end(), o) == observers.end()) observers.push_back(o);
  }
  // The observer leaves the list before its pending messages are cancelled, so a later walk of the
  // list cannot send it new ones.
  void Detach(TOrvaneObserver* o) override {
    std::erase(observers, o);
    o->CancelPending();
  }
  TOrvaneServer* BaseTileServer() override { return Base.get(); }
  std::string UserAgent() const override { return "fake-map/1.0"; }

  // The map announces a provider change of its base server (map message 3087).
  void TileServerChanged() {
    // The walk uses a copy because a handler may attach or detach while it runs. The newest
    // observer is told first. An observer detached during the walk is still reached through the
    // copy, so it must stay alive until the walk ends.
    const std::vector<TOrvaneObserver*> walk = observers;
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) (*it)->Send(3087, Base.get());
  }

  std::unique_ptr<TOrvaneServer> Base;
  TLWOverlayTileLayerList Overlays;
  // Plain pointers that the map does not own, in order of attachment. An observer that dies before
  // the map has to detach itself.
  std::vector<TOrvaneObserver*> observers;
  int Repaints = 0;
};

// An overlay with its own server but no builder, added by name.
TLWOverlayTileLayer* AddNamed(FakeMap& Map, const std::string& Name, int32_t ZIndex = 0) {
  // With a null builder the overlay has no URL source of its own, which is enough for tests that
  // never paint.
  TLWOverlayTileLayer* o = Map.AddOverlayTiles(nullptr, Name, 18, 2, tsOSM);
  o->setZindex(ZIndex);
  return o;
}

// Reads the names in list order, which is also the order in which overlays are painted, from
// bottom to top.
std::vector<std::string> Names(FakeMap& Map) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < Map.Overlays.Count(); ++i) names.push_back(Map.Overlays.Items(i)->Name());
  return names;
}

TEST(OverlayTileLayer, ListOrderByZIndexMoveAndExchange) {
  FakeMap map;
  TLWOverlayTileLayer* a = AddNamed(map, "A", 10);
  TLWOverlayTileLayer* b = AddNamed(map, "B", 5);
  // The lower z-index comes first: B with 5 goes under A with 10, although A was added earlier. C
  // with 7 then lands between them.
  EXPECT_EQ(Names(map), (std::vector<std::string>{"B", "A"}));
  TLWOverlayTileLayer* c = AddNamed(map, "C", 7);
  EXPECT_EQ(Names(map), (std::vector<std::string>{"B", "C", "A"}));

  // MoveTo changes only the position. A now leads the list while its z-index is still 10, so list
  // order and z-index can disagree until the next sort.
  a->MoveTo(0);
  EXPECT_EQ(Names(map), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(a->ZIndex(), 10);
  // Three overlays make 0 to 2 the valid positions, so 3 is the first one past the end.
  a->MoveTo(3);  // out of range: nothing
  a->MoveTo(-1);
  EXPECT_EQ(Names(map), (std::vector<std::string>{"A", "B", "C"}));
  // Swaps two places without shifting the rest: C at 2 and A at 0 trade positions and B stays in
  // the middle.
  c->ExChange(0);
  EXPECT_EQ(Names(map), (std::vector<std::string>{"C", "B", "A"}));
  // The next z-index change sorts again.
  b->setZindex(1);
  // The sort discards the manual moves and goes by z-index alone: B 1, C 7, A 10.
  EXPECT_EQ(Names(map), (std::vector<std::string>{"B", "C", "A"}));

  // IndexOf goes by name, ignoring case: the second of two same-named overlays finds the first.
  TLWOverlayTileLayer* lower = AddNamed(map, "x", 20);
  // This overlay knows the map but is never added to its list, so IndexOf can only succeed by
  // matching names. It finds "x", which has the highest z-index and so sits last, at index 3.
  TLWOverlayTileLayer upper(&map);
  // The name is kept in the server's info, so an overlay needs a server before it can be given
  // one.
  upper.setMapServer(std::make_unique<TOrvaneServer>(nullptr, nullptr, 16, 0xFFFFFFFF));
  upper.setName("X");
  EXPECT_EQ(upper.IndexOf(), map.Overlays.IndexOfObject(lower));
  upper.setName("nowhere");
  EXPECT_EQ(upper.IndexOf(), -1);
  TLWOverlayTileLayer orphan(nullptr);
  EXPECT_EQ(orphan.IndexOf(), -1);
  EXPECT_EQ(map.getOverlayTilesByName("c"), c);
}

TEST(OverlayTileLayer, WithoutServerEverythingIsNeutral) {
  FakeMap map;
  TLWOverlayTileLayer overlay(&map);
  // With no server to ask, the user agent comes from the map and the two timeouts from the global
  // settings.
  EXPECT_EQ(overlay.USerAgent(), "fake-map/1.0");
  EXPECT_EQ(overlay.ConnexionTimeOut(), _IDHTTP_CONNECTTIMEOUT.load());
  EXPECT_EQ(overlay.ResponseTimeOut(), _IDHTTP_READTIMEOUT.load());
  EXPECT_FALSE(overlay.WaitForComplete());
  EXPECT_EQ(overlay.TileServer(), tsNone);
  EXPECT_EQ(overlay.Name(), "");
  EXPECT_EQ(overlay.LocalCache(), "");
  EXPECT_EQ(overlay.Opacity(), 0);
  EXPECT_EQ(overlay.MaxDayInCache(), 0);
  EXPECT_FALSE(overlay.TileFilename());
  // Without a server these setters and MoveTo have nothing to act on. They must return quietly and
  // must not ask the map to repaint, as the count below checks.
  overlay.setWMS_Time("2020-01-01");
  overlay.setTileStream([](int32_t, TMemoryStream&, int32_t, int32_t, int32_t) {});
  overlay.MoveTo(0);
  EXPECT_EQ(map.Repaints, 0);
}

TEST(OverlayTileLayer, WmsTimeIsTheCacheKeySuffixAndRepaints) {
  FakeMap map;
  TLWOverlayTileLayer* o = AddNamed(map, "radar");
  o->setWMS_Time("2020-01-01");
  EXPECT_EQ(o->WMS_Time(), "2020-01-01");
  // The time has ten characters and ends the tile key, so tiles of different times get different
  // keys and cannot be mistaken for one another in the cache.
  const std::string key = o->MapServer()->TileKey(1, 2, 3, true);
  EXPECT_EQ(key.substr(key.size() - 10), "2020-01-01");
  // Creating the overlay and giving it z-index 0 caused no repaint, so the count is exactly one
  // here. The version change adds the second.
  EXPECT_EQ(map.Repaints, 1);
  o->setWMS_Version("1.3.0");
  EXPECT_EQ(o->WMS_Version(), "1.3.0");
  EXPECT_EQ(map.Repaints, 2);

  // A tile stream source makes the overlay an owner-drawn source.
  o->setTileStream([](int32_t, TMemoryStream&, int32_t, int32_t, int32_t) {});
  // The overlay was created with tsOSM; setting a stream source replaces that provider.
  EXPECT_EQ(o->TileServer(), tsOwnerDraw);
  EXPECT_TRUE(o->TileStream());
  EXPECT_TRUE(o->MapServer()->IsOverlay());
}

TEST(OverlayTileLayer, WmsOverlayKeepsItsDiskCacheOff) {
  TLWWorldInfo world;
  // The group is declared before the overlay that owns the server, so it is destroyed after the
  // server that refers to it.
  TLWShapesGroup group(nullptr, nullptr, &world);
  TLWOverlayTileLayer overlay(nullptr);
  overlay.setMapServer(std::make_unique<TOrvaneServer>(&group, nullptr, 16, 0xFFFFFFFF));
  overlay.setLocalCache("/tmp/orvane-wms");
  EXPECT_EQ(overlay.LocalCache(), "/tmp/orvane-wms");
  // Adding the layer clears the folder set above, and while the layer exists a new folder is
  // refused as well. DeleteWMSLayer lifts the block, after which the folder has to be set again.
  overlay.AddWMSLayer("http://127.0.0.1:1/wms?", "layer", 4326);
  EXPECT_EQ(overlay.LocalCache(), "");
  overlay.setLocalCache("/tmp/orvane-wms");
  EXPECT_EQ(overlay.LocalCache(), "");
  overlay.WMS_Legend(true, lpBottomRight, 70, 5, 6);
  const TTileServerInfo& info = *overlay.MapServer()->TileServerInfo();
  EXPECT_TRUE(info.WMS_Legend());
  EXPECT_EQ(info.WMS_LegendPosition(), lpBottomRight);
  EXPECT_EQ(info.WMS_OpacityLegend(), 70);
  EXPECT_EQ(info.WMS_LegendXMargin(), 5);
  EXPECT_EQ(info.WMS_LegendYMargin(), 6);
  overlay.DeleteWMSLayer();
  overlay.setLocalCache("/tmp/orvane-wms");
  EXPECT_EQ(overlay.LocalCache(), "/tmp/orvane-wms");
}

TEST(OpenWeatherTilesLayer, UrlsByKindAndServerLetter) {
  // The host is a setting that can change at run time, so the table holds {h} and the loop fills
  // in the current value.
  const std::string host = _TILE_HOST_OPENWEATHER.get();
  TLWOpenWeatherTilesLayer weather(nullptr);
  weather.setKey("KEY");
  struct Case {
    TOWTileServer kind;
    int32_t x, y;
    const char* name;
    const char* url;  // after "https://"
  };
  // The server letter follows the parity of x and y: both odd gives a, only x odd gives b, only y
  // odd gives c, both even gives d. So 3/3 shares a with 1/1, and 0/0 shares d with 2/2. Only some
  // kinds carry the _new suffix in their path, so the path cannot be built from the overlay name
  // alone.
  const Case cases[] = {
      {owPrecipitation, 1, 1, "Precipitation", "a.{h}/map/precipitation_new/5/1/1.png?appid=KEY"},
      {owSnow, 1, 2, "snow", "b.{h}/map/snow_new/5/1/2.png?appid=KEY"},
      {owClouds, 2, 1, "clouds", "c.{h}/map/clouds/5/2/1.png?appid=KEY"},
      {owPressure, 2, 2, "pressure", "d.{h}/map/pressure/5/2/2.png?appid=KEY"},
      {owTemp, 3, 3, "temp", "a.{h}/map/temp_new/5/3/3.png?appid=KEY"},
      {owWind, 0, 0, "wind", "d.{h}/map/wind/5/0/0.png?appid=KEY"},
  };
  for (const Case& c : cases) {
    std::string expected = c.url;
    expected.replace(expected.find("{h}"), 3, host);
    EXPECT_EQ(weather.TileUrl(c.kind, c.x, c.y, 5), "https://" + expected);
    EXPECT_EQ(OWOverlayName(c.kind), c.name);
  }
  std::string url;
  // The per-kind method writes the URL into its first argument, the shape a tile path builder has,
  // and must agree with TileUrl.
  weather.getTemp(url, 3, 3, 5);
  EXPECT_EQ(url, weather.TileUrl(owTemp, 3, 3, 5));

  TLWVaneTiles vane("APP");
  // The condition goes into the URL as given, and the empty order and op still keep their
  // parameter names.
  vane.setWhere("cloud<10");
  const std::string sat = _TILE_HOST_OPENWEATHER_SAT.get();
  EXPECT_EQ(vane.getTiles(1, 1, 4), "https://a." + sat + "/sql/4/1/1?select=b2,b3,b4&from=s2&where=cloud<10&order=&op=&APPID=APP");
  EXPECT_EQ(vane.getTiles(1, 2, 4).substr(0, 10), "https://b.");
  EXPECT_EQ(vane.getTiles(2, 1, 4).substr(0, 10), "https://c.");
}

TEST(OpenWeatherTilesLayer, AddGetRemoveAndMapFreed) {
  // Held by pointer so that the map can be destroyed while the manager is still alive.
  auto map = std::make_unique<FakeMap>();
  map->Base->setLocalCache("/tmp/orvane-overlay-cache");
  TLWOpenWeatherTilesLayer weather(map.get());
  TLWOverlayTileLayer* temp = weather.Add(owTemp);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->Name(), "temp");
  // AddOverlayTiles copies the base map's folder into every new overlay, so an empty folder here
  // means the manager cleared it afterwards.
  EXPECT_EQ(temp->LocalCache(), "");
  EXPECT_DOUBLE_EQ(temp->Opacity(), 0.5);
  EXPECT_EQ(temp->MaxZoom(), 18);
  EXPECT_EQ(temp->MinZoom(), 2);
  temp->setOpacity(0.8);
  // Adding a kind that is already there returns the same overlay and leaves the user's opacity of
  // 0.8 alone instead of going back to 0.5.
  EXPECT_EQ(weather.Add(owTemp), temp);
  EXPECT_DOUBLE_EQ(temp->Opacity(), 0.8);
  std::string url;
  temp->TileFilename()(url, 3, 3, 5);
  EXPECT_EQ(url, weather.TileUrl(owTemp, 3, 3, 5));

  weather.Add(owWind);
  EXPECT_EQ(weather.Get(owWind)->Name(), "wind");
  EXPECT_EQ(map->Overlays.Count(), 2);
  weather.Remove(owTemp);
  EXPECT_EQ(weather.Get(owTemp), nullptr);
  EXPECT_EQ(map->Overlays.Count(), 1);

  // After the map is freed the manager no longer touches it.
  map.reset();
  // The map's destructor sent 3030, and the manager dropped its pointer in response. Add, Get and
  // RemoveAll must then cope with having no map.
  EXPECT_EQ(weather.Map(), nullptr);
  EXPECT_EQ(weather.Add(owSnow), nullptr);
  EXPECT_EQ(weather.Get(owSnow), nullptr);
  weather.RemoveAll();
}

TEST(OpenWeatherTilesLayer, FreeingTheManagerRemovesItsOverlays) {
  FakeMap map;
  AddNamed(map, "other");
  {
    // The inner scope ends the manager before the map. It must take away its own two overlays,
    // leave "other" in place and detach from the map.
    TLWOpenWeatherTilesLayer weather(&map);
    weather.Add(owClouds);
    weather.Add(owPressure);
    EXPECT_EQ(map.Overlays.Count(), 3);
    EXPECT_EQ(map.observers.size(), 1u);
  }
  EXPECT_EQ(Names(map), (std::vector<std::string>{"other"}));
  EXPECT_TRUE(map.observers.empty());
}

// ----- Drawing -----------------------------------------------------------------------------------

class OverlayDrawTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The transport switch and the tile host are process-wide, so they are saved here and put back
    // in TearDown; otherwise later tests would use this fixture's server.
    SavedWinInet = _USE_WININET.load();
    _USE_WININET.store(false);
    SavedOsmHost = _TILE_HOST_OSM.get();
    _TILE_HOST_OSM.set("127.0.0.1:" + std::to_string(Web.Port()));
    // The base tiles are registered by exact path, such as /12/2074/1408.png.
    for (const TViewTile& cell : ViewTiles(kOverlayLeft, kOverlayTop, kView, kView, kOverlayTile))
      Web.On("/" + std::to_string(kOverlayZoom) + "/" + std::to_string(cell.X) + "/" + std::to_string(cell.Y) + ".png",
             [](const test::TRecordedRequest&, test::TTestResponse& r) {
               r.ContentType = "image/png";
               r.Body = FullTile(kBase);
             });
    // One handler serves the whole layer, because Builder puts z, x and y in the query and leaves
    // the path the same for every tile.
    Web.On("/red", [](const test::TRecordedRequest&, test::TTestResponse& r) {
      r.ContentType = "image/png";
      r.Body = HalfTile(kOverlayRed, 0);
    });
    Web.On("/blue", [](const test::TRecordedRequest&, test::TTestResponse& r) {
      r.ContentType = "image/png";
      r.Body = HalfTile(kBlue, 1);
    });
    Map.Base->TileServerInfo()->setSSL(false);
    Map.Base->SetTileServer(tsOSM);
  }
  void TearDown() override {
    _TILE_HOST_OSM.set(SavedOsmHost);
    _USE_WININET.store(SavedWinInet);
  }

  TOnMapServerTilePath Builder(const std::string& Path) {
    // The lambda keeps its own copy of the address, since the overlay calls it long after Path is
    // gone. For "/red" the first cell's URL ends in /red?z=12&x=2074&y=1408.
    const std::string base = Web.Url(Path);
    return [base](std::string& url, int32_t x, int32_t y, int32_t z) {
      url = base + "?z=" + std::to_string(z) + "&x=" + std::to_string(x) + "&y=" + std::to_string(y);
    };
  }

  // One paint of the view: each cell's base tile, then its visible overlays in list order.
  bool Paint() {
    Screen.Clear(0xFFFFFFFF);
    bool all = true;
    // The drawing order: the base map first, then the visible overlays from the bottom of the list
    // to the top.
    std::vector<TOrvaneServer*> servers{Map.Base.get()};
    for (int32_t i = 0; i < Map.Overlays.Count(); ++i)
      if (Map.Overlays.Items(i)->Visible()) servers.push_back(Map.Overlays.Items(i)->MapServer());
    // Each paint holds every server's visible-tiles list from BeginDraw to EndDraw: they are
    // taken in one fixed order (by address), whatever the drawing order.
    std::vector<TOrvaneServer*> locking = servers;
    // std::less gives a total order over unrelated pointers, which the plain < operator does not
    // promise.
    std::sort(locking.begin(), locking.end(), std::less<TOrvaneServer*>());
    for (TOrvaneServer* s : locking) {
      s->setCanvas(&Canvas);
      s->setDraw(true);
      s->BeginDraw();
    }
    // Cells form the outer loop, so each cell gets its base tile and then its overlays on top
    // before the next cell starts.
    for (const TViewTile& cell : ViewTiles(kOverlayLeft, kOverlayTop, kView, kView, kOverlayTile))
      for (TOrvaneServer* s : servers) {
        // The key combines server and cell: 2074 and 1408 give 207401408. Rows at zoom 12 stay
        // below 4096, so two cells cannot share a key. A new entry starts as null, and the
        // reference stays valid while the map grows.
        TBitmap*& last = Last[{s, cell.X * 100000 + cell.Y}];
        s->DrawTile(true, cell.X, cell.Y, kOverlayZoom, kOverlayTile, cell.Rect, last, true);
        // A drawn tile is remembered and passed to DrawTile in the next paint. One tile that is
        // not ready, in the base map or in an overlay, makes the whole paint incomplete.
        if (s->TileOK())
          last = s->GraphicTile();
        else
          all = false;
      }
    for (auto it = locking.rbegin(); it != locking.rend(); ++it) (*it)->EndDraw();
    return all;
  }

  // Paints at least once, and returns false when the view is still incomplete after 30 seconds.
  bool PaintUntilComplete() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Paint()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      // The condition is never true, so this handles dispatcher work for about 20 ms, giving
      // finished downloads a chance to be delivered before the next paint.
      Dispatcher().pumpUntil([] { return false; }, 20);
    }
    return true;
  }

  // Declared before the map, so it is destroyed after it: the tile servers are gone before the web
  // server they load from.
  TestServer Web;
  FakeMap Map;
  TBitmap Screen{kView, kView};
  TCairoCanvas Canvas{Screen};
  std::map<std::pair<TOrvaneServer*, int64_t>, TBitmap*> Last;
  std::string SavedOsmHost;
  bool SavedWinInet = true;
};

TEST_F(OverlayDrawTest, TwoOverlaysOverTheBaseMapRedrawInTheNewOrder) {
  TLWOverlayTileLayer* red = Map.AddOverlayTiles(Builder("/red"), "red", 18, 2, tsOSM);
  TLWOverlayTileLayer* blue = Map.AddOverlayTiles(Builder("/blue"), "blue", 18, 2, tsOSM);
  red->setZindex(1);
  blue->setZindex(2);
  ASSERT_TRUE(PaintUntilComplete());

  // In each cell: top-left quarter under both overlays, top-right red only, bottom-left blue only,
  // bottom-right the base map.
  const auto probe = [&](int32_t cellX, int32_t cellY, int32_t qx, int32_t qy) {
    // Probes the centre of a quarter, 64 pixels away from the edge between the halves. Cell 1 with
    // quarter 1 gives 256 + 128 + 64 = 448.
    return Screen.GetPixel(cellX * kOverlayTile + qx * kOverlayTile / 2 + kOverlayTile / 4, cellY * kOverlayTile + qy * kOverlayTile / 2 + kOverlayTile / 4);
  };
  for (int32_t cx = 0; cx < 2; ++cx)
    for (int32_t cy = 0; cy < 2; ++cy) {
      EXPECT_TRUE(NearOverlayColour(probe(cx, cy, 0, 0), kBlue)) << std::hex << probe(cx, cy, 0, 0);
      EXPECT_TRUE(NearOverlayColour(probe(cx, cy, 1, 0), kOverlayRed));
      EXPECT_TRUE(NearOverlayColour(probe(cx, cy, 0, 1), kBlue));
      EXPECT_TRUE(NearOverlayColour(probe(cx, cy, 1, 1), kBase));
    }

  // Red above blue: the shared quarter turns red once the map paints again.
  red->setZindex(3);
  // The new z-index of 3 passes blue's 2 and sorts the list at once; the last of the two places is
  // the top one.
  ASSERT_EQ(Map.Overlays.Items(1), red);
  // A single paint has to be enough, because a new order or a hidden overlay needs no tile that is
  // not already loaded.
  ASSERT_TRUE(Paint());
  for (int32_t cx = 0; cx < 2; ++cx)
    for (int32_t cy = 0; cy < 2; ++cy) {
      EXPECT_TRUE(NearOverlayColour(probe(cx, cy, 0, 0), kOverlayRed)) << std::hex << probe(cx, cy, 0, 0);
      EXPECT_TRUE(NearOverlayColour(probe(cx, cy, 1, 1), kBase));
    }

  // An invisible overlay is not drawn.
  red->setVisible(false);
  ASSERT_TRUE(Paint());
  // With red gone, the shared quarter goes back to blue and the quarter that only red covered
  // shows the base map.
  EXPECT_TRUE(NearOverlayColour(probe(0, 0, 0, 0), kBlue));
  EXPECT_TRUE(NearOverlayColour(probe(0, 0, 1, 0), kBase));
}

// A user tile store that serves every tile from memory, counting its concurrent callers.
class TMemoryTileCache : public TCustomTileCache {
public:
  using TCustomTileCache::TCustomTileCache;
  // The hooks are cut here rather than left to the base class, because by then this class's
  // members and overrides would already be gone while a pool thread might still call them.
  ~TMemoryTileCache() override { DisconnectHooks(); }

  void doLoadLocalStream(TObject*, int32_t X, int32_t Y, int32_t z, TMemoryStream& stream, bool& AHandled) override {
    // Raises the maximum without a lock. A failed exchange loads the current maximum into seen,
    // and the loop ends once that is at least now, so a smaller count cannot overwrite a larger
    // one.
    const int now = ++Active;
    int seen = MaxActive.load();
    while (now > seen && !MaxActive.compare_exchange_weak(seen, now)) {
    }
    // Long enough for the four pools to overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    {
      // The lock covers only the two sets. The sleep stays outside it, since sleeping under the
      // lock would make the callers wait for one another.
      std::lock_guard<std::mutex> lock(Lock);
      Threads.insert(std::this_thread::get_id());
      Served.insert(std::to_string(z) + "/" + std::to_string(X) + "/" + std::to_string(Y));
    }
    stream.WriteBuffer(Tile.data(), static_cast<int64_t>(Tile.size()));
    // Marks the tile as served, so the server does not go to the network for it.
    AHandled = true;
    --Active;
  }
  void doSaveLocalStream(TObject*, int32_t, int32_t, int32_t, TMemoryStream&, bool& AHandled) override {
    ++Saves;
    AHandled = true;
  }

  std::string Tile = FullTile(0xFF808000);
  std::atomic<int> Active{0};
  std::atomic<int> MaxActive{0};
  std::atomic<int> Saves{0};
  std::mutex Lock;
  std::set<std::thread::id> Threads;
  std::set<std::string> Served;
};

TEST_F(OverlayDrawTest, UserTileCacheServesThePoolThreadsConcurrently) {
  // No server is given, so the cache takes the map's base server. As a local it is destroyed
  // before the fixture's map, which it is attached to.
  TMemoryTileCache cache(&Map, nullptr);
  ASSERT_EQ(cache.Server(), Map.Base.get());
  ASSERT_TRUE(Map.Base->TileServerInfo()->OnLoadLocalStream());
  ASSERT_TRUE(PaintUntilComplete());
  // No request at all shows that the tiles came from the cache, although the web server has
  // handlers for the same four cells.
  EXPECT_EQ(Web.RequestCount(), 0u);
  EXPECT_EQ(cache.Served.size(), 4u);
  // At least two callers must have overlapped, which proves that loads are not run one after
  // another; four is the number of pools and of tiles.
  EXPECT_GE(cache.MaxActive.load(), 2);
  EXPECT_LE(cache.MaxActive.load(), 4);
  EXPECT_TRUE(NearOverlayColour(Screen.GetPixel(10, 10), 0xFF808000));
}

TEST(CustomTileCache, HooksAfterProviderChanges) {
  FakeMap map;
  TCustomTileCache cache(&map, nullptr);
  // The info object stays the same when the provider changes, so this reference sees the hooks
  // come and go.
  TTileServerInfo& info = *map.Base->TileServerInfo();
  ASSERT_TRUE(info.OnLoadLocalStream());
  ASSERT_TRUE(info.OnSaveLocalStream());

  // A provider switch removes the hooks; the map's 3087 gives them back.
  map.Base->SetTileServer(tsOpenTopoMap);
  EXPECT_FALSE(info.OnLoadLocalStream());
  map.TileServerChanged();
  EXPECT_TRUE(info.OnLoadLocalStream());
  EXPECT_TRUE(info.OnSaveLocalStream());
  // Selecting the same provider again (no 3087, the name is unchanged) removes them.
  map.Base->SetTileServer(tsOpenTopoMap);
  EXPECT_FALSE(info.OnLoadLocalStream());
  // setServer installs them again; a message about another server changes nothing.
  cache.setServer(map.Base.get());
  EXPECT_TRUE(info.OnLoadLocalStream());
  TOrvaneServer other(nullptr, nullptr, 16, 0xFFFFFFFF);
  // The cache compares the announced server with its own and ignores others, so this one gets no
  // hooks.
  cache.doChangeTileServer(&other);
  EXPECT_FALSE(other.TileServerInfo()->OnLoadLocalStream());

  // Without a map only the given server gets the hooks.
  TCustomTileCache alone(nullptr, &other);
  EXPECT_TRUE(other.TileServerInfo()->OnLoadLocalStream());
  // The cache without a map has not attached itself anywhere; the one observer is the first cache.
  EXPECT_TRUE(map.observers.size() == 1u);
}

TEST(CustomTileCache, HooksLeftOnAServerDoNothingOnceTheCacheIsFreed) {
  TOrvaneServer server(nullptr, nullptr, 16, 0xFFFFFFFF);
  // Lives outside the cache, so it can still be read after the cache is gone.
  int calls = 0;
  struct TCounting : TCustomTileCache {
    TCounting(TOrvaneServer* s, int& c) : TCustomTileCache(nullptr, s), Calls(c) {}
    ~TCounting() override { DisconnectHooks(); }
    void doLoadLocalStream(TObject*, int32_t, int32_t, int32_t, TMemoryStream&, bool& h) override {
      ++Calls;
      h = true;
    }
    int& Calls;
  };
  TMemoryStream stream;
  bool handled = false;
  {
    TCounting cache(&server, calls);
    // Calls the hook directly, the way the server would when it needs a tile.
    server.TileServerInfo()->OnLoadLocalStream()(&server, 1, 2, 3, stream, handled);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(handled);
  // Cleared so that the next call can show whether anything handled it.
  handled = false;
  // The hook is still installed and callable, but the cache behind it is gone. It must return
  // without reaching that object and leave handled false, so that the server can look for the tile
  // elsewhere.
  server.TileServerInfo()->OnLoadLocalStream()(&server, 1, 2, 3, stream, handled);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace orvane
