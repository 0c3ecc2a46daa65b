// The control's settings: map address and short link, dark and light modes, forwarded values,
// the map's REST requests and the vector-tile style server.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_projections.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_marker.h"
#include "platform/lwBitmap.h"
#include "platform/lwImageCodecs.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwVectorStyles.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane::test {
namespace {

// Checks that a value written on the map control lands where it is used: in the shape manager, the
// tile server, the world state, the canvas styles or an observer. Each test makes its own map,
// writes through the map's setters, then reads the result back from the map or its holder, or
// counts events and repaint requests. Work that needs time, such as loading or an HTTP answer,
// finishes only while the test turns the map's loop, so those results are read after stepping. A
// local test server and temporary directories stand in for remote services and the disk cache.
struct SettingsViewAccess : TestMap {
  using TOrvaneControl::applyCenter;
  using TOrvaneControl::applyZoom;
};
SettingsViewAccess& SettingsView(TestMap& map) { return static_cast<SettingsViewAccess&>(map); }

class SettingsTest : public ControlTest {
protected:
  // The spawner is set outside the map and its lambda refers to a vector local to one test. It is
  // removed here, before the base class takes its own parts down, so that no later test calls into
  // a vector that is gone.
  void TearDown() override {
    setOpenUrlSpawner({});
    ControlTest::TearDown();
  }
  // Runs the loop until Done or a bounded number of turns.
  template <typename F>
  void PumpUntil(TOrvaneControl& map, F Done) {
    // The bound is ten seconds of steady time, not a count of turns. Reaching it reports nothing,
    // so a caller has to check its own result afterwards.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Done() && std::chrono::steady_clock::now() < limit) {
      Step(map);
      // The short pause gives worker threads and the test server time to make progress, where a
      // tight loop would keep a processor busy.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

// The address joins the zoom and its scale factor as a decimal: zoom 12 with factor 50 is written
// 12.5, followed by latitude and longitude with six decimals.
TEST_F(SettingsTest, MapAddressIsReadAndWritten) {
  std::unique_ptr<TestMap> map(NewMap());
  map->setIdle(true);
  for (int i = 0; i < 10; ++i) Step(*map);  // loaded
  SettingsView(*map).applyZoom(12);
  map->setZoomScaleFactor(50);
  SettingsView(*map).applyCenter(43.5, 1.25);
  EXPECT_EQ(map->getUrl(), "#12.5/43.500000/1.250000");

  // For a row that moves, the decimals of the zoom become the factor: "#9.25/45.5/4.75" gives zoom
  // 9 and factor 25, and "#7" gives factor 0. Blanks around the address are ignored. The other
  // rows fail on a zoom or latitude that is not a number, a missing longitude, or an empty text.
  const struct {
    const char* Text;
    bool Moves;
    uint8_t Zoom;
    int32_t Factor;
    double Lat, Lng;
  } cases[] = {
      {"#9.25/45.5/4.75", true, 9, 25, 45.5, 4.75},
      {"  #7/-33.9/18.4  ", true, 7, 0, -33.9, 18.4},
      {"#abc/1/2", false, 0, 0, 0, 0},
      {"#3/1", false, 0, 0, 0, 0},
      {"#3/x/2", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The view is put back to the same start before each row, so a refused address can be told
    // from one that moved the map, and no row profits from the row before it.
    SettingsView(*map).applyZoom(12);
    map->setZoomScaleFactor(50);
    SettingsView(*map).applyCenter(43.5, 1.25);
    Step(*map);
    map->setUrl(c.Text);
    // Thirty turns let a move that spreads over several turns finish, and give a refused address
    // the same chance to show an unwanted effect.
    for (int i = 0; i < 30; ++i) Step(*map);
    if (!c.Moves) {
      // A refused address changes no part of the view: comparing the whole written address covers
      // zoom, factor and both coordinates at once.
      EXPECT_EQ(map->getUrl(), "#12.5/43.500000/1.250000");
      continue;
    }
    EXPECT_EQ(map->Zoom(), c.Zoom);
    EXPECT_EQ(map->ZoomScaleFactor(), c.Factor);
    EXPECT_NEAR(map->latitude(), c.Lat, 1e-6);
    EXPECT_NEAR(map->longitude(), c.Lng, 1e-6);
  }
}

// Text that is not a map address (as a link in a loaded file writes it) opens only web
// addresses, as one argument of the browser launcher.
TEST_F(SettingsTest, OtherAddressesOpenOnlyWebPagesWithoutAShell) {
  std::unique_ptr<TestMap> map(NewMap());
  std::vector<std::vector<std::string>> started;
  // The replacement only records the argument list and reports success, so the test starts no real
  // browser.
  setOpenUrlSpawner([&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return true;
  });
  // The last row begins like a web address but holds blanks, a line break and shell characters. It
  // must be refused as a whole, since a check of the scheme alone would let it pass.
  const struct {
    const char* Text;
    bool Opened;
  } cases[] = {
      {"https://example.org/page?a=1&b=2", true},
      {"http://example.org/", true},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"calc.exe", false},
      {"https://example.org/$(touch /tmp/x)\n;reboot", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    started.clear();
    map->setUrl(c.Text);
    if (c.Opened) {
      ASSERT_EQ(started.size(), 1u);
      // The comparison is of the full argument list: the launcher's name, then the address as one
      // element. The "&" in the first row therefore reaches the launcher as plain text and splits
      // nothing.
      EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", c.Text}));
    } else {
      EXPECT_TRUE(started.empty());
    }
  }
  // The host may rewrite or drop the text first.
  map->OnBeforeUrl = [](TObject*, std::string& url) { url = url == "drop" ? "" : "https://example.org/" + url; };
  // The handler turns "drop" into an empty text, which opens nothing, and "x" into a full address.
  // Two calls must therefore leave exactly one launch, and the scheme check must see the rewritten
  // text, since "x" alone would be refused.
  started.clear();
  map->setUrl("drop");
  map->setUrl("x");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0][1], "https://example.org/x");
}

TEST_F(SettingsTest, ShortLinkBothWays) {
  std::unique_ptr<TestMap> map(NewMap());
  const struct {
    double Lat, Lng;
    uint8_t Zoom;
  } cases[] = {{48.8584, 2.2945, 16}, {-33.8568, 151.2153, 12}, {43.232951, 0.078082, 5}, {0, 0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Zoom);
    SettingsView(*map).applyCenter(c.Lat, c.Lng);
    SettingsView(*map).applyZoom(c.Zoom);
    const std::string code = map->getOSMShortLink();
    EXPECT_EQ(code, CodeOSMShortLink(c.Lat, c.Lng, c.Zoom));
    // The view is moved away before the code is applied; otherwise the checks below would pass
    // even if setting the link did nothing.
    SettingsView(*map).applyCenter(10, 10);
    SettingsView(*map).applyZoom(2);
    map->setOSMShortLink(code);
    double lat = 0, lng = 0;
    int32_t zoom = 0;
    // A short link stores the position in steps, so the original coordinates do not come back
    // exactly. The map is compared exactly with what the decoder gives for the same code, and only
    // nearly with the coordinates that went in.
    DecodeOSMShortLink(code, lat, lng, zoom);
    EXPECT_EQ(map->Zoom(), c.Zoom);
    EXPECT_DOUBLE_EQ(map->latitude(), lat);
    EXPECT_DOUBLE_EQ(map->longitude(), lng);
    // The decoded cell holds the position.
    EXPECT_NEAR(map->latitude(), c.Lat, 180.0 / (1 << c.Zoom));
    // The tolerance halves with each zoom level. At zoom 16 it is 360 / 65536, about 0.0055
    // degrees of longitude, and half of that for the latitude.
    EXPECT_NEAR(map->longitude(), c.Lng, 360.0 / (1 << c.Zoom));
  }
  // The zoom goes through the view's setter: the host hears of it and the map's range holds.
  int zoomEvents = 0;
  map->OnChangeMapZoom = [&](TObject*) { ++zoomEvents; };
  // The loop above left the map at zoom 3, so the new limit itself changes no zoom. The link asks
  // for 18, is held at 15, and that single change from 3 to 15 raises the one event.
  map->setMaxZoom(15);
  map->setOSMShortLink(CodeOSMShortLink(48.8584, 2.2945, 18));
  EXPECT_EQ(map->Zoom(), 15);
  EXPECT_EQ(zoomEvents, 1);
  EXPECT_EQ(map->ShapesGroup()->Styles()->ActualZoom(), "zoom 15");  // the sheet follows
}

// The shape events set on the map reach its shape manager; the manager's load progress and
// OpenStreetMap hand-over come back to the map.
TEST_F(SettingsTest, ShapeEventsAreHandedToTheShapeManager) {
  std::unique_ptr<TestMap> map(NewMap());
  std::vector<std::string> heard;
  map->setOnShapeAutoShow([&](TObject*) { heard.push_back("show"); });
  map->setOnShapeAutoHide([&](TObject*) { heard.push_back("hide"); });
  map->setOnCloseInfoWindow([&](TObject*) { heard.push_back("close"); });
  map->setOnShapePathChange([&](TObject*) { heard.push_back("path"); });
  map->OnLoadShapes = [&](TObject*, const std::string& type, int32_t, int32_t, bool& cancel) {
    heard.push_back("load " + type);
    cancel = true;
  };
  // The end of an OpenStreetMap load is heard through an attached observer, unlike the other
  // events here, which have a handler on the map.
  RecordingObserver watch;
  watch.OnMapShapesOSMLoad = [&](TObject*) { heard.push_back("osm"); };
  map->Attach(&watch);

  TLWShapesGroup& manager = *map->ShapesGroup();
  // This check ends the test at once, because the lines below call these handlers directly and an
  // unset one could not be called.
  ASSERT_TRUE(manager.OnShapeAutoShow && manager.OnShapeAutoHide && manager.FOnCloseInfoWindow &&
              manager.OnShapePathChange && manager.OnLoadShapes && manager.OnOSMLoaded);
  manager.OnShapeAutoShow(nullptr);
  manager.OnShapeAutoHide(nullptr);
  manager.FOnCloseInfoWindow(nullptr);
  manager.OnShapePathChange(nullptr);
  // The flag travels by reference through the manager's handler to the map's and back: it goes in
  // false, and the map's handler must be able to turn it true to stop a load.
  bool cancel = false;
  manager.OnLoadShapes(&manager, "TLWShapeMarker", 1, 2, cancel);
  EXPECT_TRUE(cancel);
  manager.doOnOSMLoaded(map->getShapesGroup("osm"));
  EXPECT_EQ(heard, (std::vector<std::string>{"show", "hide", "close", "path", "load TLWShapeMarker", "osm"}));
  // Cleared on the map, cleared in the manager.
  map->setOnShapeAutoShow(nullptr);
  EXPECT_FALSE(manager.OnShapeAutoShow);
  // The observer is detached while both objects still exist. It was declared after the map and is
  // destroyed first, so the map would otherwise keep a pointer to a dead observer.
  map->Detach(&watch);
}

TEST_F(SettingsTest, DarkAndLightSwitchTheBaseMapFilter) {
  std::unique_ptr<TestMap> map(NewMap());
  TLWFilterColor& filter = *map->ShapesGroup()->BaseMapColorsFilter();
  // The rows are a sequence on one map, and their order matters. Turning one mode on turns the
  // other off, while turning a mode off resets the filter kind but keeps the last light value: 24
  // after light, 40 after dark.
  const struct {
    const char* Step;
    std::function<void()> Do;
    bool Dark, Light;
    TFilterColor Kind;
    uint8_t LightValue;
    bool ServerFilters;
  } steps[] = {
      {"dark", [&] { map->setDark(true); }, true, false, fcInvert, 40, true},
      {"then light", [&] { map->setLight(true); }, false, true, fcGrey, 24, true},
      {"light off", [&] { map->setLight(false); }, false, false, fcNone, 24, false},
      {"dark again", [&] { map->setDark(true); }, true, false, fcInvert, 40, true},
      {"dark off", [&] { map->setDark(false); }, false, false, fcNone, 40, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Step);
    // The counter is read just before the step and must only have grown, because one switch may
    // ask for more than one repaint.
    const int32_t repaints = map->RepaintRequests();
    s.Do();
    EXPECT_EQ(map->Dark(), s.Dark);
    EXPECT_EQ(map->Light(), s.Light);
    EXPECT_EQ(filter.Filter(), s.Kind);
    EXPECT_EQ(filter.LightValue(), s.LightValue);
    EXPECT_EQ(filter.DarkValue(), 0);
    EXPECT_EQ(map->MapServer()->FilterColors(), s.ServerFilters);
    EXPECT_GT(map->RepaintRequests(), repaints);
  }
}

// Tiles that reach the map while a mode is on are drawn through its filter; switching a mode
// empties the memory cache so that no tile keeps the former look.
TEST_F(SettingsTest, DarkAndLightFilterTheTilesThatArrive) {
  std::unique_ptr<TestMap> map(NewMap());
  TOrvaneServer& server = *map->MapServer();
  TMemoryStream png;
  png.LoadFromFile(std::string(ORVANE_TEST_DATA) + "/tiles/tile.png");
  // Brings the same picture in as tile column x at row 7, zoom 5, then fetches it through the
  // cache as drawing would. The stream is rewound first, since an earlier use may have left its
  // position at the end.
  const auto tileAt = [&](int32_t x) -> TBitmap* {
    png.setPosition(0);
    map->AddStreamTile(&png, x, 7, 5, nullptr);
    EXPECT_TRUE(server.GetTileFromCache(false, server.TileKey(x, 7, 5, false)));
    return server.GraphicTile();
  };
  TBitmap* plain = tileAt(1);
  ASSERT_NE(plain, nullptr);
  const int32_t probes[][2] = {{0, 0}, {17, 101}, {128, 128}, {255, 255}};
  // Pixel values are copied out now because the mode switches below empty the cache, after which
  // the first tile's bitmap may no longer be read.
  std::vector<TAlphaColor> original;
  for (const auto& p : probes) original.push_back(plain->GetPixel(p[0], p[1]));

  const struct {
    const char* Mode;
    std::function<void()> Set;
  } modes[] = {{"dark", [&] { map->setDark(true); }}, {"light", [&] { map->setLight(true); }}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.Mode);
    m.Set();
    EXPECT_EQ(server.CacheCount(), 0);  // emptied by the switch
    // Column 2 serves both modes. That works only because each switch empties the cache; a tile
    // left from dark mode would otherwise answer the lookup in light mode.
    TBitmap* shown = tileAt(2);
    ASSERT_NE(shown, nullptr);
    // The expected look: the original tile through the map's filter.
    TBitmap expected;
    // The expected picture is built separately: the same PNG bytes are decoded again and passed
    // through the map's current filter, so the probes compare the stored tile with a fresh result.
    ASSERT_TRUE(DecodeImage(static_cast<const uint8_t*>(png.Memory()), static_cast<size_t>(png.Size()), expected));
    FilterColorsBitmap(&expected, map->ShapesGroup()->BaseMapColorsFilter());
    // Equality alone would also hold if the filter left both pictures as they were. At least one
    // probe must differ from the unfiltered tile to show that the mode had an effect.
    bool changed = false;
    for (size_t i = 0; i < std::size(probes); ++i) {
      const TAlphaColor got = shown->GetPixel(probes[i][0], probes[i][1]);
      EXPECT_EQ(got, expected.GetPixel(probes[i][0], probes[i][1]));
      changed |= got != original[i];
    }
    EXPECT_TRUE(changed);
  }
  // Light was the last mode set and had already turned dark off, so switching it off leaves no
  // filter and a new tile shows the original pixels again.
  map->setLight(false);
  TBitmap* again = tileAt(3);
  for (size_t i = 0; i < std::size(probes); ++i) EXPECT_EQ(again->GetPixel(probes[i][0], probes[i][1]), original[i]);
}

TEST_F(SettingsTest, ForwardedAndStoredSettings) {
  std::unique_ptr<TestMap> map(NewMap());
  std::unique_ptr<TestMap> other(NewMap());
  // The limit is one value for the whole process, not a member of the map. It is saved here and
  // put back after the check so that later tests keep their timing.
  const int32_t saved = _MAX_MILLISECOND_BEFORE_STOP_DRAW_MOVING.load();
  map->setMaxTimeForDrawMoving(321);
  EXPECT_EQ(_MAX_MILLISECOND_BEFORE_STOP_DRAW_MOVING.load(), 321);  // every map uses it
  map->setMaxTimeForDrawMoving(saved);

  const int32_t repaints = map->RepaintRequests();
  // Setting the colour it already has must not ask for a repaint, while a really different colour
  // must ask for exactly one.
  map->setCopyrightColor(map->CopyrightColor());
  EXPECT_EQ(map->RepaintRequests(), repaints);
  map->setCopyrightColor(0xFF123456);
  EXPECT_EQ(map->RepaintRequests(), repaints + 1);

  map->setNbrThreadTile(ttTwo);
  EXPECT_EQ(map->NbrThreadTile(), ttTwo);
  map->setReverseScrollingDirection(true);
  EXPECT_TRUE(map->ReverseScrollingDirection());
  map->setOnlyOneOpenInfoWindow(true);
  EXPECT_TRUE(map->ShapesGroup()->OnlyOneOpenInfoWindow);
  EXPECT_EQ(map->Count(), map->ShapesGroup()->GroupList().Count());
}

// Assign copies every setting the other map has: a row per setting, read on both maps; each row
// differs before and is the same after.
TEST_F(SettingsTest, AssignCopiesEverySetting) {
  TempDir dir;
  std::unique_ptr<TestMap> source(NewMap());
  std::unique_ptr<TestMap> target(NewMap());
  // These three are read from a new map and are not set below. The target must still hold the same
  // values after the copy.
  const std::string bing = source->getBingKey(), here = source->getHereID(), mapQuest = source->getMapQuestKey();

  source->setLocalCache(dir.file("cache"));
  source->setSSL(false);
  source->setScaleMarkerToZoom(true);
  source->setOnlyLocal(true);
  source->setTileServer(tsOpenTopoMap);
  source->SetBounds(0, 0, 320, 200);
  source->setScaleFactor(2);
  source->setMaxDayInCache(7);
  source->setMaximumTilesTimeout(7000);
  source->setVectorMapZenKey("zen");
  source->setTomTomKey("tomtom");
  source->setMapBoxKey("mapbox");
  source->setIgnKey("ign");
  source->setOpenCycleMapKey("thunderforest");
  source->setDigitalGlobeToken("globe");
  source->setAzureKey("azure");
  source->setHereParam("here-param");
  source->setMapTilerKey("maptiler");
  source->setStadiaMapsKey("stadia");
  source->setTraceStrackKey("geoapify");
  source->MapServer()->setGoogleKey("google");
  TTileServerInfo& info = *source->getTileServerInfo();
  info.setName("topo");
  info.MaxZoom = 16;
  info.setStyle("night");
  info.CopyRight = "© Topo";
  TLWFilterColor& filter = *source->ColorFilter();
  filter.Colors() = {0xFF0000FF, 0xFF00FF00};
  filter.setTolerance(0.25);
  // Dark mode also sets the filter's kind and light value, so it feeds the colour filter row as
  // well as its own.
  source->setDark(true);
  source->setCopyrightColor(0xFF102030);
  source->setCopyrightSize(15);
  // The two functions are placeholders: the projection row compares only whether a conversion is
  // set, not what it computes.
  source->setProjection([](double, double, double& x, double& y) { x = y = 0; },
                        [](double, double, double& lat, double& lng) { lat = lng = 0; });

  using Read = std::function<std::string(TestMap&)>;
  // Turns numbers, flags and enumeration values alike into text by way of a double, so that every
  // row can be compared as a string.
  const auto text = [](auto v) { return DoubleToStr(static_cast<double>(v)); };
  // Makes a row reader from a getter of the tile server, which checks that the key reached the
  // server and not just the map.
  const auto key = [](std::string (TOrvaneServer::*get)() const) {
    return Read([get](TestMap& m) { return (m.MapServer()->*get)(); });
  };
  // Some rows join the map's value with that of a second holder, as for SSL, local-only mode and
  // cache age. After the copy both parts have to agree. A new setting that Assign should copy
  // needs a line above that changes it on the source and a row here.
  const std::pair<const char*, Read> rows[] = {
      {"local cache", [](TestMap& m) { return m.LocalCache(); }},
      {"SSL", [&](TestMap& m) { return text(m.SSL()) + text(m.getTileServerInfo()->SSL()); }},
      {"markers scaled to the zoom", [&](TestMap& m) { return text(m.getScaleMarkerToZoom()); }},
      {"only local", [&](TestMap& m) { return text(m.OnlyLocal()) + text(m.MapServer()->OnlyLocal()); }},
      {"provider", [&](TestMap& m) { return text(m.getTileServer()); }},
      {"size", [&](TestMap& m) { return text(m.Width()) + "x" + text(m.Height()); }},
      {"scale factor", [&](TestMap& m) { return text(m.ScaleFactor()); }},
      {"cache age", [&](TestMap& m) { return text(m.MaxDayInCache()) + text(m.MapServer()->MaxDayInCache()); }},
      {"tile time-out", [&](TestMap& m) { return text(m.MaximumTilesTimeout()); }},
      {"vector MapZen", key(&TOrvaneServer::VectorMapZenKey)},
      {"TomTom", key(&TOrvaneServer::TomTomKey)},
      {"MapBox", key(&TOrvaneServer::MapBoxToken)},
      {"IGN", key(&TOrvaneServer::IgnKey)},
      {"Thunderforest", key(&TOrvaneServer::ThunderForestKey)},
      {"DigitalGlobe", key(&TOrvaneServer::DigitalGlobeToken)},
      {"Azure", key(&TOrvaneServer::AzureKey)},
      {"HERE parameters", key(&TOrvaneServer::HereParam)},
      {"MapTiler", key(&TOrvaneServer::MaptilerKey)},
      {"Stadia Maps", key(&TOrvaneServer::StadiaMapsKey)},
      {"GeoApify", key(&TOrvaneServer::GeoApifyKey)},
      {"Google", key(&TOrvaneServer::GoogleKey)},
      {"keys kept by the map",
       [](TestMap& m) {
         // The map's own getters are read here in one string, besides the server's getters in the
         // rows above, so a key that reaches only one of the two places is noticed.
         return m.getVectorMapZenKey() + m.getTomTomKey() + m.getMapBoxKey() + m.getOpenCycleMapKey() +
                m.getDigitalGlobeToken() + m.getAzureKey() + m.getHereParam() + m.getMaptilerKey() +
                m.getStadiaMapsKey() + m.getTraceStrackKey();
       }},
      {"provider name", [](TestMap& m) { return m.getTileServerInfo()->Name(); }},
      {"zoom range", [&](TestMap& m) { return text(m.getTileServerInfo()->MaxZoom.load()); }},
      {"style", [](TestMap& m) { return m.getTileServerInfo()->Style(); }},
      {"attribution text", [](TestMap& m) { return m.CopyrightTile(); }},
      {"colour filter",
       [&](TestMap& m) {
         const TLWFilterColor& f = *m.ColorFilter();
         // The slashes keep neighbouring numbers apart; without them 4 and 0 would read the same
         // as 40.
         return text(f.Filter()) + "/" + text(f.LightValue()) + "/" + text(f.DarkValue()) + "/" +
                text(f.Tolerance()) + "/" + text(f.Colors().size());
       }},
      {"dark mode", [&](TestMap& m) { return text(m.Dark()); }},
      {"attribution colour and size", [&](TestMap& m) { return text(m.CopyrightColor()) + text(m.CopyrightSize()); }},
      {"projection", [&](TestMap& m) { return text(static_cast<bool>(m.WorldInfo()->OnProjectionLatLngToXY())); }},
  };
  // Every row must differ before the copy. A row that was already equal would pass afterwards even
  // if Assign skipped that setting.
  for (const auto& [name, read] : rows) EXPECT_NE(read(*source), read(*target)) << "before: " << name;
  target->Assign(source.get());
  for (const auto& [name, read] : rows) EXPECT_EQ(read(*source), read(*target)) << name;
  EXPECT_EQ(target->getBingKey(), bing);
  EXPECT_EQ(target->getHereID(), here);
  EXPECT_EQ(target->getMapQuestKey(), mapQuest);
}

// A map completed by its form scales its markers with the zoom.
TEST_F(SettingsTest, LoadedScalesMarkersToTheZoom) {
  std::unique_ptr<TestMap> map(NewMap());
  // The setting has to start off, or the check after Loaded would prove nothing.
  ASSERT_FALSE(map->getScaleMarkerToZoom());
  map->Loaded();
  EXPECT_TRUE(map->getScaleMarkerToZoom());
}

// Settings of the map that live in the shape manager or the world state: written on the map,
// they reach their holder; read on the map, they give the holder's value.
TEST_F(SettingsTest, SettingsHeldByTheShapeManagerAndTheWorldState) {
  std::unique_ptr<TestMap> map(NewMap());
  TLWShapesGroup& manager = *map->ShapesGroup();
  TLWShapeMarker* marker = map->AddMarker(45, 5);
  manager.ShapesReady = true;  // as after a draw pass: hovering is allowed

  int edits = 0;
  map->setOnChangeEditable([&](TObject*) { ++edits; });
  ASSERT_TRUE(static_cast<bool>(manager.OnChangeEditable));
  manager.OnChangeEditable(nullptr);
  EXPECT_EQ(edits, 1);
  EXPECT_TRUE(static_cast<bool>(map->OnChangeEditable()));

  // The point is handed over as a reference to a pointer: it goes in null, and the map's handler
  // fills in the marker that the manager's caller then receives.
  TLWShape* made = nullptr;
  map->setOnCreateJSONPoint([&](TObject*, TLWShapes*, TLWShape*& point, double, double, const std::string&) {
    point = marker;
  });
  ASSERT_TRUE(static_cast<bool>(manager.OnCreateJSONPoint));
  manager.OnCreateJSONPoint(nullptr, map->getShapes(), made, 1, 2, "");
  EXPECT_EQ(made, marker);

  // The test sets the opposite of the present value, so it holds whatever the default is.
  const bool rotation = manager.FNoRotateInfoWindow;
  map->setNoInfowindowRotation(!rotation);
  EXPECT_EQ(manager.FNoRotateInfoWindow, !rotation);
  EXPECT_EQ(map->NoInfowindowRotation(), !rotation);
  // Nothing downloaded: the manager's routes and the shapes' geocoding read it there.
  map->setOnlyLocal(true);
  EXPECT_TRUE(manager.OnlyLocal);
  map->setOnlyLocal(false);
  EXPECT_FALSE(manager.OnlyLocal);
  map->setExitEditableClickLastPointLine(true);
  EXPECT_TRUE(manager.ExitEditableClickLastPointLine);
  map->setFilenameStartEditLine("start.png");
  map->setFilenameEndEditLine("end.png");
  map->setFilenamePointEditLine("point.png");
  // Joining the three names checks them together, and a swap between start, end and point would
  // change the order of the text.
  EXPECT_EQ(manager.FilenameStartEditLine + manager.FilenameEndEditLine + manager.FilenamePointEditLine,
            "start.pngend.pngpoint.png");
  EXPECT_EQ(map->FilenameStartEditLine() + map->FilenameEndEditLine() + map->FilenamePointEditLine(),
            "start.pngend.pngpoint.png");
  // Addresses are compared, not contents: the map must hand out the manager's own object, so that
  // a change made through the map is seen by the manager.
  EXPECT_EQ(&map->SlopeColors(), &manager.SlopeColors());
  map->setMaxShapeShowOnMoveMap(1234);
  EXPECT_EQ(manager.MAxShapesToDraw, 1234);

  map->setMouseOverShape(marker);
  EXPECT_EQ(manager.ShapeHover(), marker);
  EXPECT_EQ(map->MouseOverShape(), marker);
  const int32_t repaints = map->RepaintRequests();
  map->setShapeBringToFront(marker);
  EXPECT_EQ(manager.ShapeBringToFront(), marker);
  EXPECT_EQ(map->ShapeBringToFront(), marker);
  EXPECT_GT(map->RepaintRequests(), repaints);
  // Both references to the marker are dropped before the test goes on, so the map no longer holds
  // it as hovered or in front.
  map->setMouseOverShape(nullptr);
  map->setShapeBringToFront(nullptr);

  EXPECT_FALSE(map->WaitingForDestruction());
  map->setWaitingForDestruction(true);
  EXPECT_TRUE(manager.FWaitingForDestruction);
  // The flag is lowered again so that the remaining checks and the map's teardown run in the usual
  // state.
  map->setWaitingForDestruction(false);

  // EPSG codes the world state does not know go through the map's conversions.
  map->setLatLngToEPSG([](double& lat, double& lng, int32_t code) { lat = lng = code; });
  map->setEPSGToLatLng([](double& lat, double& lng, int32_t code) { lat = lng = -code; });
  // The stubs write the code itself into both coordinates, with a minus sign on the way back. The
  // values 31370 and -31370 therefore show which of the two functions ran and that the code was
  // passed on.
  double lat = 1, lng = 2;
  map->WorldInfo()->LatLngToESPG(lat, lng, 31370);
  EXPECT_EQ(lat, 31370);
  map->WorldInfo()->ESPGToLatLng(lat, lng, 31370);
  EXPECT_EQ(lng, -31370);
  EXPECT_TRUE(static_cast<bool>(map->LatLngToEPSG()));
  EXPECT_TRUE(static_cast<bool>(map->EPSGToLatLng()));
}

// A shape moved on the map raises the map's OnShapeMove, which may put it back.
TEST_F(SettingsTest, ShapeMovesReachTheMapWhichMayCancelThem) {
  std::unique_ptr<TestMap> map(NewMap());
  TLWShapeMarker* marker = map->AddMarker(45, 5, "fleet");
  std::vector<TLWShape*> moved;
  // The handler reads this variable by reference at each call, so one handler can first allow a
  // move and later refuse one.
  bool cancel = false;
  map->OnShapeMove = [&](TObject*, TLWShape* shape, bool& Cancel) {
    moved.push_back(shape);
    Cancel = cancel;
  };
  marker->SetPosition(45.5, 5.5);
  EXPECT_EQ(moved, std::vector<TLWShape*>{marker});
  cancel = true;
  marker->SetPosition(46, 6);
  // The refused move is still announced, hence two entries, but the marker is back at 45.5, 5.5,
  // the position of the last accepted move.
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_DOUBLE_EQ(marker->Latitude(), 45.5);
  EXPECT_DOUBLE_EQ(marker->Longitude(), 5.5);
}

// The map's turn changed: observers hear it, from the setter and again when the world state has
// another angle, which it then takes, the map repainting as after a pan.
TEST_F(SettingsTest, ARotationChangeReachesObserversAndTheWorldState) {
  std::unique_ptr<TestMap> map(NewMap());
  int turns = 0;
  TOrvaneObserver watcher;
  watcher.OnMapRotation = [&](TObject*) { ++turns; };
  map->Attach(&watcher);
  map->setRotationAngle(30);
  // The count is read only after the host's loop has run, so a notification that waits in the loop
  // is counted too.
  host->Pump();
  EXPECT_EQ(turns, 1);
  // The world state's angle is changed behind the map's back, 10 against the map's 30, to create
  // the disagreement that DoMatrixChanged has to notice and settle in favour of the map's angle.
  map->WorldInfo()->FRotationAngle = 10;
  const int32_t repaints = map->RepaintRequests();
  map->DoMatrixChanged(map.get());
  host->Pump();
  EXPECT_EQ(turns, 2);
  EXPECT_FLOAT_EQ(map->WorldInfo()->FRotationAngle, 30);
  EXPECT_EQ(map->LastAction(), laPan);
  EXPECT_GT(map->RepaintRequests(), repaints);
  map->Detach(&watcher);
}

// Links of info windows without a handler of their own move the map (the map address).
TEST_F(SettingsTest, AWindowLinkIsTheMapAddress) {
  std::unique_ptr<TestMap> map(NewMap());
  ASSERT_TRUE(static_cast<bool>(map->ShapesGroup()->FOnHotSpot));
  // The link handler is called directly, with no sender, so it must work from the text alone.
  map->ShapesGroup()->FOnHotSpot(nullptr, "#9/44.5/2.25");
  EXPECT_EQ(map->Zoom(), 9);
}

// Two callers of one address: the waiting request is fetched once and answers both.
TEST_F(SettingsTest, ASecondRequestForAWaitingAddressStillGetsItsAnswer) {
  TestServer web;
  std::unique_ptr<TestMap> map(NewMap());
  map->setIdle(true);
  // The worker is busy with a slow request, so the next one waits in its queue.
  map->ASyncLoad(web.Url("/slow/300"), nullptr, nullptr);
  std::vector<std::string> answers;
  // Makes an answer handler that records who was called and the text received. A sender that is
  // not a request's data is recorded as "?", which makes the comparison fail with a readable text
  // instead of a crash.
  auto note = [&](const char* who) {
    return [&answers, who](TObject* Sender) {
      auto* data = dynamic_cast<TRestData*>(Sender);
      answers.push_back(std::string(who) + ":" + (data != nullptr ? data->DataStringResponse() : "?"));
    };
  };
  const std::string url = web.Url("/response-headers?X-A=1");
  const int64_t first = map->ASyncLoad(url, nullptr, note("first"));
  const int64_t second = map->ASyncLoad(url, nullptr, note("second"));
  // This check comes first because two failed calls could return the same negative number and pass
  // the equality below.
  ASSERT_GE(first, 0);
  EXPECT_EQ(second, first);
  PumpUntil(*map, [&] { return answers.size() >= 2; });
  EXPECT_EQ(answers, (std::vector<std::string>{"first:ok", "second:ok"}));
  // The server's record is the proof of a single fetch, since two answers alone could come from
  // two requests. The recorded path is compared without the query "?X-A=1".
  size_t fetched = 0;
  for (const TRecordedRequest& r : web.Requests()) fetched += r.Path == "/response-headers" ? 1 : 0;
  EXPECT_EQ(fetched, 1u);
  // Once answered, the address can be asked again.
  EXPECT_GE(map->ASyncLoad(url, nullptr, note("third")), 0);
  PumpUntil(*map, [&] { return answers.size() >= 3; });
  EXPECT_EQ(answers.back(), "third:ok");
}

TEST_F(SettingsTest, VectorTileServerFromAStyleAndItsTileJSON) {
  TestServer web;
  // The tile description supplies the values checked later: the attribution, whose link markup
  // must be stripped to leave "© Example", the highest zoom 14 taken from its layer, and the tile
  // address pattern.
  const std::string tileJson = std::string(R"({"tilejson":"2.2.0","name":"base",)") +
                               R"("attribution":"<a href=\"https://example.org\">© Example</a>",)" +
                               R"("vector_layers":[{"id":"water","minzoom":0,"maxzoom":14}],)" + R"("tiles":[")" +
                               web.Url("/vt/{z}/{x}/{y}.pbf") + R"("]})";
  web.On("/tiles.json", [&](const TRecordedRequest&, TTestResponse& r) {
    r.ContentType = "application/json";
    r.Body = tileJson;
  });
  // The style names its source by address only, so the tile pattern has to come from a second
  // request. Its raw tabs and line breaks check that a style need not be on one line.
  const std::string style = std::string("{\n\t\"version\":8,\"name\":\"plain\",\"sources\":{\"openmaptiles\":{") +
                            "\"type\":\"vector\",\"url\":\"" + web.Url("/tiles.json") + "\"}},\n" +
                            R"("layers":[{"id":"water","type":"fill","source":"openmaptiles","source-layer":"water",)" +
                            R"("paint":{"fill-color":"#3388ff"}}]})";
  web.On("/style.json", [&](const TRecordedRequest&, TTestResponse& r) {
    r.ContentType = "application/json";
    r.Body = style;
  });
  web.On("/empty.json", [](const TRecordedRequest&, TTestResponse& r) { r.Body = " \t\n"; });

  std::unique_ptr<TestMap> map(NewMap());
  // An answer of nothing but blanks and an address the server has no page for both return false.
  // They are tried before the good style, so the provider checked next is still the default one.
  EXPECT_FALSE(map->setVMTTileServer(web.Url("/empty.json"), "", nullptr));
  EXPECT_FALSE(map->setVMTTileServer(web.Url("/missing.json"), "", nullptr));
  EXPECT_EQ(map->getTileServer(), tsOSM);  // nothing changed

  ASSERT_TRUE(map->setVMTTileServer(web.Url("/style.json"), "night", nullptr));
  TTileServerInfo& info = *map->getTileServerInfo();
  EXPECT_EQ(map->getTileServer(), tsCustom);
  EXPECT_EQ(info.TileFormat(), stVMT);
  // The name comes from the key of the source in the style, not from the style's own name "plain"
  // or the tile description's "base".
  EXPECT_EQ(info.Name(), "openmaptiles");
  EXPECT_EQ(info.Style(), "night");
  EXPECT_EQ(info.CopyRight.get(), "© Example");
  EXPECT_EQ(info.MaxZoom.load(), 14);
  EXPECT_EQ(map->MapServer()->IntTileSize(), 512);
  EXPECT_EQ(map->MapServer()->CacheSize(), 64);
  // The arguments are x, y and zoom, while the pattern puts the zoom first: 3, 5, 7 becomes
  // /vt/7/3/5.pbf. The provider's file name callback below must fill the same pattern in the same
  // way.
  EXPECT_EQ(map->GetVMTTile(3, 5, 7), web.Url("/vt/7/3/5.pbf"));
  std::string url;
  info.GetTileFilename()(url, 1, 2, 3);
  EXPECT_EQ(url, web.Url("/vt/3/1/2.pbf"));
  TVectorStyles& styles = map->LWCanvas()->VectorStyles();
  // Loading the style must also fill the canvas: the layer is found by its id and at least one
  // drawing rule exists.
  EXPECT_NE(styles.Layers().IndexOf("water"), nullptr);
  EXPECT_GT(styles.RuleCount(), 0u);
}

TEST_F(SettingsTest, VectorTileServerFromALocalStyleFile) {
  TempDir dir;
  {
    // The inner block closes the stream, which writes the text to disk before the map opens the
    // file.
    std::ofstream out(dir.file("style.json"), std::ios::binary);
    out << R"({"version":8,"sources":{"world":{"type":"vector","tiles":["world/{z}/{x}/{y}"]}},)"
        << R"("layers":[{"id":"land","type":"fill","source":"world","source-layer":"countries",)"
        << R"("paint":{"fill-color":"#eeeeee"}}]})";
  }
  {
    std::ofstream blank(dir.file("blank.json"), std::ios::binary);
    blank << "  \n";
  }
  std::unique_ptr<TestMap> map(NewMap());
  // A missing or blank file changes nothing.
  EXPECT_FALSE(map->setVMTTileServer(dir.file("missing.json"), "", nullptr));
  EXPECT_FALSE(map->setVMTTileServer(dir.file("blank.json"), "", nullptr));
  EXPECT_EQ(map->getTileServer(), tsOSM);

  ASSERT_TRUE(map->setVMTTileServer(dir.file("style.json"), "", nullptr));
  EXPECT_EQ(map->getTileServer(), tsCustom);
  EXPECT_EQ(map->getTileServerInfo()->TileFormat(), stVMT);
  // This style lists its tile pattern directly, so no second document is needed. The relative path
  // is kept as written, with only the numbers filled in: 1, 2, 3 gives zoom 3, column 1, row 2.
  EXPECT_EQ(map->GetVMTTile(1, 2, 3), "world/3/1/2");
  EXPECT_GT(map->LWCanvas()->VectorStyles().RuleCount(), 0u);
}

}  // namespace
}  // namespace orvane::test
