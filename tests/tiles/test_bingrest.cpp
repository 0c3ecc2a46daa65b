// The Bing imagery client against the loopback server: metadata address and answer, tile
// addresses from the template, quadkeys, elevations in chunks, and the Bing providers of the tile
// server drawing a whole view.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ulwHttp_background.h"
#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwServiceFaults.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwBingRest.h"
#include "tiles/ulwDownLoadTiles.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwTileHosts.h"

namespace orvane {
namespace {

using test::TestServer;

std::string ReadFixture(const std::string& Name) {
  std::ifstream in(std::string(ORVANE_TEST_DATA) + "/bing/" + Name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Replace(std::string Text, const std::string& Old, const std::string& New) {
  for (size_t at = Text.find(Old); at != std::string::npos; at = Text.find(Old, at + New.size()))
    Text.replace(at, Old.size(), New);
  return Text;
}

std::string QueryValue(const std::string& Query, const std::string& Name) {
  const std::string prefix = Name + "=";
  size_t at = 0;
  while (at < Query.size()) {
    size_t end = Query.find('&', at);
    if (end == std::string::npos) end = Query.size();
    if (Query.compare(at, prefix.size(), prefix) == 0) return Query.substr(at + prefix.size(), end - at - prefix.size());
    at = end + 1;
  }
  return {};
}

// Tile numbers of a quadkey (the inverse of QuadKey).
void FromQuadKey(const std::string& Key, int32_t& X, int32_t& Y, int32_t& Z) {
  X = Y = 0;
  Z = static_cast<int32_t>(Key.size());
  for (char c : Key) {
    const int digit = c - '0';
    X = X * 2 + (digit & 1);
    Y = Y * 2 + ((digit >> 1) & 1);
  }
}

TAlphaColor ColourOf(int32_t x, int32_t y) {
  return 0xFF000000u | (static_cast<uint32_t>(x * 37) & 0xFF) << 16 | (static_cast<uint32_t>(y * 53) & 0xFF) << 8 | 0x33u;
}

std::string PngTile(TAlphaColor Colour) {
  TBitmap bitmap(256, 256);
  bitmap.Clear(Colour);
  std::vector<uint8_t> bytes;
  bitmap.SaveToBytes(bytes);
  return std::string(bytes.begin(), bytes.end());
}

bool Near(TAlphaColor a, TAlphaColor b) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
  return true;
}

// A loopback Bing service: metadata from the fixture (with the server's port in its template),
// elevations answering one value per point (100 + the point's index in the request), tiles
// coloured by their numbers. The metadata of the Aerial set is held back until the test opens
// Gate, and its template names the path "/bing/late-<key>-<map layer>".
class BingTest : public ::testing::Test {
protected:
  void SetUp() override {
    SavedHost = _TILE_HOST_BING_REST.get();
    _TILE_HOST_BING_REST.set("127.0.0.1:" + std::to_string(Web.Port()));
    SavedWinInet = _USE_WININET.load();
    _USE_WININET.store(false);
    const std::string metadata = Replace(ReadFixture("metadata.xml"), "{PORT}", std::to_string(Web.Port()));
    const std::string elevations = ReadFixture("elevations.json");
    Web.On("/REST/V1/Imagery/Metadata/RoadOnDemand", [metadata](const test::TRecordedRequest&, test::TTestResponse& r) {
      r.ContentType = "application/xml";
      r.Body = metadata;
    });
    Web.On("/REST/V1/Imagery/Metadata/Aerial", [metadata, gate = Gate](const test::TRecordedRequest& q,
                                                                       test::TTestResponse& r) {
      gate->Pass();
      r.ContentType = "application/xml";
      r.Body = Replace(metadata, "/bing/tile",
                       "/bing/late-" + QueryValue(q.Query, "key") + "-" + QueryValue(q.Query, "ml"));
    });
    Web.On("/REST/v1/Elevation/List", [elevations](const test::TRecordedRequest& q, test::TTestResponse& r) {
      const std::string points = QueryValue(q.Query, "points");
      const size_t numbers = static_cast<size_t>(std::count(points.begin(), points.end(), ',')) + 1;
      std::string values;
      for (size_t i = 0; i < numbers / 2; ++i) values += (i ? "," : "") + std::to_string(100 + i) + ".4";
      r.ContentType = "application/json";
      r.Body = Replace(elevations, "{ELEVATIONS}", values);
    });
    const auto tile = [](const test::TRecordedRequest& q, test::TTestResponse& r) {
      int32_t x = 0, y = 0, z = 0;
      FromQuadKey(QueryValue(q.Query, "q"), x, y, z);
      r.ContentType = "image/png";
      r.Body = PngTile(ColourOf(x, y));
    };
    Web.On("/bing/tile", tile);
    Web.OnPrefix("/bing/late", tile);
  }
  void TearDown() override {
    Gate->Open();
    EXPECT_TRUE(AllEnded());
    _TILE_HOST_BING_REST.set(SavedHost);
    _USE_WININET.store(SavedWinInet);
  }

  // The client's metadata request has ended and its answer has been applied.
  static bool Settled(const TlwBingRest& Bing) {
    return Dispatcher().pumpUntil([&] { return !Bing.MetadataPending(); }, 30000);
  }
  // Every request on a worker has ended, abandoned ones too, and what they handed to the main
  // thread has run.
  static bool AllEnded() {
    const bool ended = Dispatcher().pumpUntil([] { return TBackgroundRequest::Running() == 0; }, 30000);
    Dispatcher().pump();
    return ended;
  }

  // The requests to a path, in order.
  std::vector<test::TRecordedRequest> RequestsTo(const std::string& Path) const {
    std::vector<test::TRecordedRequest> found;
    for (const test::TRecordedRequest& r : Web.Requests())
      if (r.Path == Path) found.push_back(r);
    return found;
  }

  std::shared_ptr<test::TGate> Gate = std::make_shared<test::TGate>();
  TestServer Web;
  std::string SavedHost;
  bool SavedWinInet = true;
};

// A view of a server's tiles at zoom 10, drawn on a screen of its own.
struct TBingView {
  static constexpr int32_t kZoom = 10;
  TBingView(TOrvaneServer& Server, int32_t Width, int32_t Height)
      : FServer(Server), Cells(ViewTiles(518LL * 256 + 40, 352LL * 256 + 90, Width, Height, 256)),
        Screen(Width, Height), FCanvas(Screen) {
    FServer.setCanvas(&FCanvas);
    FServer.setDraw(true);
  }
  // One paint; true when every cell was drawn.
  bool Paint() {
    bool all = true;
    FServer.BeginDraw();
    for (const TViewTile& cell : Cells) {
      TBitmap*& tile = FLast[{cell.X, cell.Y}];
      FServer.DrawTile(true, cell.X, cell.Y, kZoom, 256, cell.Rect, tile, true);
      if (FServer.TileOK())
        tile = FServer.GraphicTile();
      else
        all = false;
    }
    FServer.EndDraw();
    return all;
  }
  // Paints until every cell is drawn, letting the tiles (counted by Arrived) come in between.
  bool PaintUntilComplete(const int& Arrived) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool complete = false;
    while (!(complete = Paint()) && std::chrono::steady_clock::now() < limit) {
      const int before = Arrived;
      Dispatcher().pumpUntil([&] { return Arrived > before; }, 2000);
    }
    return complete;
  }

  TOrvaneServer& FServer;
  const std::vector<TViewTile> Cells;
  TBitmap Screen;
  TCairoCanvas FCanvas;
  std::map<std::pair<int64_t, int64_t>, TBitmap*> FLast;
};

TEST(BingQuadKey, DigitsFromTheHighestLevelDown) {
  struct Case {
    int32_t x, y, z;
    const char* key;
  };
  const Case cases[] = {
      {3, 5, 3, "213"},   {0, 0, 1, "0"},     {1, 0, 1, "1"},          {0, 1, 1, "2"},
      {1, 1, 1, "3"},     {0, 0, 0, "0"},     {1, 1, 0, "3"},          {0, 0, -4, "0"},
      {7, 7, 3, "333"},   {2, 0, 3, "010"},   {35210, 21493, 16, "1202102332221212"},
  };
  for (const Case& c : cases) EXPECT_EQ(TlwBingRest::QuadKey(c.x, c.y, c.z), c.key) << c.x << "," << c.y << "," << c.z;
}

TEST_F(BingTest, MetadataAddressFollowsSchemeKeyAndFirstLayer) {
  TlwBingRest bing("KEY1");
  const std::string host = _TILE_HOST_BING_REST.get();
  EXPECT_EQ(bing.MetadataUrl(bisRoad),
            "https://" + host + "/REST/V1/Imagery/Metadata/RoadOnDemand?output=xml&key=KEY1&uriScheme=https");
  bing.setTraffic(true);
  bing.setBuildings(true);
  EXPECT_EQ(bing.MetadataUrl(bisAerial),
            "https://" + host + "/REST/V1/Imagery/Metadata/Aerial?output=xml&key=KEY1&ml=TrafficFlow&uriScheme=https");
  bing.setTraffic(false);
  EXPECT_EQ(bing.MetadataUrl(bisAerial),
            "https://" + host + "/REST/V1/Imagery/Metadata/Aerial?output=xml&key=KEY1&ml=Buildings&uriScheme=https");
  bing.setBuildings(false);
  bing.setSSL(false);
  EXPECT_EQ(bing.MetadataUrl(bisCanvasGray), "http://" + host + "/REST/V1/Imagery/Metadata/CanvasGray?output=xml&key=KEY1");
  bing.setBackGround(true);
  EXPECT_EQ(bing.MetadataUrl(bisCanvasDark),
            "http://" + host + "/REST/V1/Imagery/Metadata/CanvasDark?output=xml&key=KEY1&ml=Background");

  // The request the server saw is the address as built (SSL off reaches the loopback server).
  ASSERT_TRUE(Settled(bing));
  const std::vector<test::TRecordedRequest> seen = RequestsTo("/REST/V1/Imagery/Metadata/RoadOnDemand");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().Query, "output=xml&key=KEY1&ml=Background");
}

TEST_F(BingTest, MetadataAnswerGivesTemplateAndAttribution) {
  TlwBingRest bing("K");
  // Created with SSL on: the https request cannot reach the loopback server, nothing is known.
  ASSERT_TRUE(Settled(bing));
  EXPECT_EQ(bing.ImageUrl(), "");
  EXPECT_NE(bing.LastError(), "");
  std::string url = "unchanged";
  bing.TileFilename(url, 1, 2, 3);
  EXPECT_EQ(url, "");

  bing.setSSL(false);
  ASSERT_TRUE(Settled(bing));
  EXPECT_EQ(bing.LastError(), "");
  EXPECT_EQ(bing.Copyright(), "Copyright © 2026 Test Imagery Corporation and its suppliers.");
  EXPECT_EQ(bing.ImageUrl().find("{culture}"), std::string::npos);
  EXPECT_EQ(bing.ImageUrl().find("{Culture}"), std::string::npos);

  bing.TileFilename(url, 3, 5, 3);
  const std::string port = std::to_string(Web.Port());
  const std::string tail = ".localhost:" + port + "/bing/tile?q=213&mkt=&it=G,L&shading=hill";
  ASSERT_GT(url.size(), tail.size());
  EXPECT_EQ(url.substr(url.size() - tail.size()), tail);
  EXPECT_EQ(url.substr(0, 8), "http://t");
  EXPECT_TRUE(url[8] >= '0' && url[8] <= '3') << url;

  // A failed answer keeps what the last good one gave.
  Web.On("/REST/V1/Imagery/Metadata/Aerial", [](const test::TRecordedRequest&, test::TTestResponse& r) {
    r.Status = 500;
    r.Body = "<ImageUrl>http://wrong</ImageUrl>";
  });
  bing.SetImagery(bisAerial);
  ASSERT_TRUE(Settled(bing));
  EXPECT_NE(bing.LastError().find("HTTP status 500"), std::string::npos) << bing.LastError();
  EXPECT_NE(bing.ImageUrl().find("/bing/tile"), std::string::npos);
  EXPECT_EQ(bing.Copyright(), "Copyright © 2026 Test Imagery Corporation and its suppliers.");
}

TEST_F(BingTest, ElevationsOfOnePointAndFailure) {
  TlwBingRest bing("K");
  bing.setSSL(false);
  EXPECT_DOUBLE_EQ(bing.Altitude(48.5, 2.25), 100.4);
  const std::vector<test::TRecordedRequest> seen = RequestsTo("/REST/v1/Elevation/List");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Query, "points=48.5,2.25&key=K");

  Web.On("/REST/v1/Elevation/List", [](const test::TRecordedRequest&, test::TTestResponse& r) { r.Body = "{}"; });
  EXPECT_DOUBLE_EQ(bing.Altitude(48.5, 2.25), -9999);
  std::string raw = "kept";
  bing.getElevation("1,2", raw);
  EXPECT_EQ(raw, "kept");
}

// A polyline's points as the elevation requests see them.
class TLine : public TBingAltitudeTarget {
public:
  explicit TLine(int32_t N) : Alt(static_cast<size_t>(N), -9999) {}
  int32_t Count() const override { return static_cast<int32_t>(Alt.size()); }
  void Point(int32_t Index, double& Lat, double& Lng) const override {
    Lat = Index % 80;
    Lng = 5;
  }
  void setAlt(int32_t Index, double Value) override { Alt[static_cast<size_t>(Index)] = Value; }
  std::vector<double> Alt;
};

TEST_F(BingTest, LineAltitudesInOverlappingChunks) {
  TlwBingRest bing("K");
  bing.setSSL(false);
  struct Case {
    int32_t points;
    std::vector<size_t> perRequest;  // points in each request
    std::vector<int32_t> events;     // Start given to the event after each chunk
  };
  const Case cases[] = {
      {2, {2}, {1}},
      {1, {}, {}},
      {1025, {1025}, {1024}},
      {2050, {1025, 1025, 2}, {1024, 2048, 2049}},
  };
  for (const Case& c : cases) {
    Web.ClearRequests();
    TLine line(c.points);
    std::vector<int32_t> events;
    bing.getAltitudes(&line, [&](TBingAltitudeTarget& l, int32_t start, bool&) {
      EXPECT_EQ(&l, &line);
      events.push_back(start);
    });
    std::vector<size_t> perRequest;
    for (const test::TRecordedRequest& r : RequestsTo("/REST/v1/Elevation/List")) {
      const std::string points = QueryValue(r.Query, "points");
      perRequest.push_back((static_cast<size_t>(std::count(points.begin(), points.end(), ',')) + 1) / 2);
    }
    EXPECT_EQ(perRequest, c.perRequest) << c.points;
    EXPECT_EQ(events, c.events) << c.points;
    if (c.points == 2050) {
      // Each point gets the value of its place in its (last) request, rounded to whole metres.
      EXPECT_EQ(line.Alt[0], 100);
      EXPECT_EQ(line.Alt[1023], 1123);
      EXPECT_EQ(line.Alt[1024], 100);  // requested again as the first point of the next chunk
      EXPECT_EQ(line.Alt[2049], 101);
    }
  }

  // A true Cancel ends the loop after the first chunk.
  Web.ClearRequests();
  TLine line(3000);
  bing.getAltitudes(&line, [](TBingAltitudeTarget&, int32_t, bool& cancel) { cancel = true; });
  EXPECT_EQ(RequestsTo("/REST/v1/Elevation/List").size(), 1u);
  bing.getAltitudes(static_cast<TBingAltitudeTarget*>(nullptr), nullptr);
}

// A polyline's vertices get the altitudes of their places in the request.
TEST_F(BingTest, PolylineVerticesGetTheirAltitudes) {
  TlwBingRest bing("K");
  bing.setSSL(false);
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapeLine* line = manager.getShapes("g")->Lines()->AddLine({45, 5, 45.1, 5.1, 45.2, 5.2});
  ASSERT_EQ(line->Count(), 3);
  Web.ClearRequests();
  bing.getAltitudes(line, nullptr);
  EXPECT_EQ(RequestsTo("/REST/v1/Elevation/List").size(), 1u);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(line->Path(i)->FAlt, 100 + i) << i;
  bing.getAltitudes(static_cast<TLWShapeLine*>(nullptr), nullptr);
}

// ----- The Bing providers of the tile server ------------------------------------------------------

TEST_F(BingTest, BingRowsUseTheClientAndFollowStyleAndSsl) {
  const std::string savedKey = _BingKey.get();
  _BingKey.set("GLOBALKEY");
  {
    TOrvaneServer server(nullptr, nullptr, 16, 0xFFFFFFFF);
    server.setLocalCache("/tmp/orvane-bing-cache");
    server.TileServerInfo()->setSSL(false);
    server.SetTileServer(tsBingRoad);
    TTileServerInfo& info = *server.TileServerInfo();
    ASSERT_NE(server.BingRest(), nullptr);
    ASSERT_TRUE(Settled(*server.BingRest()));
    EXPECT_TRUE(info.Bing());
    EXPECT_EQ(server.BingRest()->Key(), "GLOBALKEY");
    EXPECT_FALSE(server.BingRest()->SSL());
    EXPECT_EQ(info.Name(), "BING-ROAD");
    EXPECT_EQ(info.CopyRight.get(), "Copyright © 2026 Test Imagery Corporation and its suppliers.");
    EXPECT_EQ(info.MapStyles().Count(), 1);
    EXPECT_NE(server.getUrlTile(3, 5, 3).find("q=213"), std::string::npos);

    // The traffic style asks for the traffic layer and keeps tiles off the disk.
    Web.ClearRequests();
    info.setStyle("traffic");
    ASSERT_TRUE(Settled(*server.BingRest()));
    std::vector<test::TRecordedRequest> seen = RequestsTo("/REST/V1/Imagery/Metadata/RoadOnDemand");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Query, "output=xml&key=GLOBALKEY&ml=TrafficFlow");
    EXPECT_EQ(server.LocalCache(), "");
    info.setStyle("");
    EXPECT_EQ(server.LocalCache(), "/tmp/orvane-bing-cache");

    // Leaving a Bing source while its traffic layer is on gives the disk cache back.
    info.setStyle("traffic");
    server.SetTileServer(tsOSM);
    EXPECT_EQ(server.LocalCache(), "/tmp/orvane-bing-cache");
    EXPECT_FALSE(info.Bing());

    // SSL follows the settings.
    server.SetTileServer(tsbingCanvasGray);
    info.setSSL(true);
    EXPECT_TRUE(server.BingRest()->SSL());
    EXPECT_EQ(server.BingRest()->Imagery(), bisCanvasGray);
  }
  _BingKey.set(savedKey);
}

TEST_F(BingTest, BingProviderDrawsAFullView) {
  TOrvaneServer server(nullptr, nullptr, 16, 0xFFFFFFFF);
  server.TileServerInfo()->setSSL(false);
  server.SetTileServer(tsBingRoad);
  ASSERT_TRUE(Settled(*server.BingRest()));
  // The package's default key (with its leading blank) is sent without the blank.
  EXPECT_EQ(RequestsTo("/REST/V1/Imagery/Metadata/RoadOnDemand").back().Query.find("key=%20"), std::string::npos);
  EXPECT_EQ(RequestsTo("/REST/V1/Imagery/Metadata/RoadOnDemand").back().Query.find("key= "), std::string::npos);
  int arrived = 0;
  server.OnLoadTile = [&](TObject*, int32_t, int32_t, int32_t, int32_t t) { arrived += t > 0 ? 1 : 0; };
  server.OnErrorTile = [&](TObject*, int32_t x, int32_t y, int32_t, int32_t t) { ADD_FAILURE() << "error " << x << "/" << y << " " << t; };

  constexpr int32_t kWidth = 1024, kHeight = 768;
  TBingView view(server, kWidth, kHeight);
  ASSERT_TRUE(view.PaintUntilComplete(arrived));
  const std::vector<TViewTile>& cells = view.Cells;
  const TBitmap& screen = view.Screen;
  for (const TViewTile& cell : cells) {
    const float cx = (std::max(cell.Rect.Left, 0.0f) + std::min(cell.Rect.Right, static_cast<float>(kWidth))) / 2;
    const float cy = (std::max(cell.Rect.Top, 0.0f) + std::min(cell.Rect.Bottom, static_cast<float>(kHeight))) / 2;
    EXPECT_TRUE(Near(screen.GetPixel(static_cast<int32_t>(cx), static_cast<int32_t>(cy)),
                     ColourOf(static_cast<int32_t>(cell.X), static_cast<int32_t>(cell.Y))))
        << cell.X << "/" << cell.Y;
  }
  // Every tile came through the template's subdomain hosts with the tile's quadkey.
  for (const test::TRecordedRequest& r : RequestsTo("/bing/tile")) {
    EXPECT_EQ(QueryValue(r.Query, "q").size(), static_cast<size_t>(TBingView::kZoom));
    EXPECT_EQ(r.HeaderValue("Host").substr(0, 1), "t");
  }
}

// ----- The metadata does not hold the main thread ----------------------------------------------------

// Each setting change returns while the server holds its answer back, the former template
// staying; the answer that comes late is applied then, and the owner is told once.
TEST_F(BingTest, ASettingChangeReturnsBeforeTheMetadataAndItsLateAnswerIsApplied) {
  struct Case {
    const char* Name;
    std::function<void(TlwBingRest&)> Before;  // with the server answering at once
    std::function<void(TlwBingRest&)> Change;
    const char* Template;  // part of the template of the late answer
  };
  const Case cases[] = {
      {"imagery set", [](TlwBingRest&) {}, [](TlwBingRest& b) { b.SetImagery(bisAerial); }, "/bing/late-K-?"},
      {"key", [](TlwBingRest& b) { b.SetImagery(bisAerial); }, [](TlwBingRest& b) { b.setKey("K2"); },
       "/bing/late-K2-?"},
      {"map layers", [](TlwBingRest& b) { b.SetImagery(bisAerial); },
       [](TlwBingRest& b) { b.setLayers(true, false, false, false); }, "/bing/late-K-TrafficFlow?"},
      {"background", [](TlwBingRest& b) { b.SetImagery(bisAerial); }, [](TlwBingRest& b) { b.setBackGround(true); },
       "/bing/late-K-Background?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TlwBingRest bing("K");
    bing.setSSL(false);
    Gate->Open();
    c.Before(bing);
    ASSERT_TRUE(Settled(bing));
    const std::string before = bing.ImageUrl();
    ASSERT_NE(before, "");
    Gate->Close();
    const int passed = Gate->Passed();
    int events = 0;
    bing.setOnMetadata([&] { ++events; });

    c.Change(bing);
    EXPECT_TRUE(bing.MetadataPending());
    EXPECT_EQ(bing.ImageUrl(), before);
    EXPECT_EQ(bing.LastError(), "");
    EXPECT_EQ(events, 0);

    ASSERT_TRUE(Dispatcher().pumpUntil([&] { return Gate->Passed() > passed; }, 30000)) << "never asked";
    Gate->Open();
    ASSERT_TRUE(Settled(bing));
    EXPECT_EQ(events, 1);
    EXPECT_EQ(bing.LastError(), "");
    EXPECT_NE(bing.ImageUrl().find(c.Template), std::string::npos) << bing.ImageUrl();
  }
}

// A server that says nothing: the change returns at once, and the failure, when the request's
// deadline ends it, keeps its reason and tells the owner.
TEST_F(BingTest, ASilentServerFailsLaterWithItsReason) {
  const test::TKindDeadlines deadlines;
  TlwBingRest bing("K");
  ASSERT_TRUE(Settled(bing));
  _TILE_HOST_BING_REST.set("127.0.0.1:" + std::to_string(Web.Port()) + "/silent");
  int events = 0;
  bing.setOnMetadata([&] { ++events; });
  bing.setSSL(false);
  EXPECT_TRUE(bing.MetadataPending());
  ASSERT_TRUE(Settled(bing));
  EXPECT_EQ(events, 1);
  EXPECT_NE(bing.LastError().find(test::TKindDeadlines::Reason(skTileSetup)), std::string::npos) << bing.LastError();
  EXPECT_NE(bing.LastError().find("Bing imagery metadata"), std::string::npos) << bing.LastError();
  EXPECT_EQ(bing.ImageUrl(), "");
}

// A newer change wins over an older one still on its way, whichever answer comes last.
TEST_F(BingTest, ANewerChangeWinsOverAnOlderLateAnswer) {
  TlwBingRest bing("K");
  bing.setSSL(false);
  ASSERT_TRUE(Settled(bing));
  int events = 0;
  bing.setOnMetadata([&] { ++events; });
  bing.SetImagery(bisAerial);  // held back by the server
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return Gate->Passed() > 0; }, 30000));
  bing.SetImagery(bisRoad);  // answered at once
  ASSERT_TRUE(Settled(bing));
  EXPECT_NE(bing.ImageUrl().find("/bing/tile?"), std::string::npos) << bing.ImageUrl();

  Gate->Open();  // the older answer comes now
  ASSERT_TRUE(AllEnded());
  EXPECT_NE(bing.ImageUrl().find("/bing/tile?"), std::string::npos) << bing.ImageUrl();
  EXPECT_EQ(bing.Imagery(), bisRoad);
  EXPECT_EQ(bing.LastError(), "");
  EXPECT_EQ(events, 1);
}

// The client, or the tile server that owns it, may go while the metadata is on its way: the late
// answer reaches neither. A download thread may keep the client (through the tile address
// builder) after its server has gone: the client then takes its answer for itself alone.
TEST_F(BingTest, DestroyedWithTheMetadataOnItsWay) {
  struct Case {
    const char* Name;
    // Ends with the owner destroyed; returns what outlives it (the server's address builder).
    std::function<TOnMapServerTilePath(int& Events)> Run;
    const char* Template;  // the builder's address once the late answer came
  };
  const Case cases[] = {
      {"client",
       [this](int& Events) {
         const int passed = Gate->Passed();
         auto bing = std::make_unique<TlwBingRest>("K");
         bing->setSSL(false);
         EXPECT_TRUE(Settled(*bing));
         bing->setOnMetadata([&Events] { ++Events; });
         bing->SetImagery(bisAerial);
         EXPECT_TRUE(bing->MetadataPending());
         EXPECT_TRUE(Dispatcher().pumpUntil([&] { return Gate->Passed() > passed; }, 30000));
         return TOnMapServerTilePath();
       },
       ""},
      {"tile server",
       [this](int&) {
         const int passed = Gate->Passed();
         auto server = std::make_unique<TOrvaneServer>(nullptr, nullptr, 16, 0xFFFFFFFF);
         server->TileServerInfo()->setSSL(false);
         server->SetTileServer(tsBingAerial);
         EXPECT_TRUE(server->SetupPending());
         EXPECT_TRUE(Dispatcher().pumpUntil([&] { return Gate->Passed() > passed; }, 30000));
         return server->TileServerInfo()->GetTileFilename();
       },
       "/bing/late-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Gate->Close();
    const int passed = Gate->Passed();
    int events = 0;
    const TOnMapServerTilePath kept = c.Run(events);
    EXPECT_GT(Gate->Passed(), passed);
    Gate->Open();
    ASSERT_TRUE(AllEnded());
    EXPECT_EQ(events, 0);
    if (kept) {
      std::string url;
      kept(url, 3, 5, 3);
      EXPECT_NE(url.find(c.Template), std::string::npos) << url;
    }
  }
}

// Tiles of a view painted while the metadata is on its way are not asked for (nor failed):
// its arrival repaints, and the view is drawn from the new template.
TEST_F(BingTest, AViewPaintedBeforeTheMetadataIsDrawnOnceItComes) {
  Gate->Close();
  TOrvaneServer server(nullptr, nullptr, 16, 0xFFFFFFFF);
  server.TileServerInfo()->setSSL(false);
  int arrived = 0;
  int errors = 0;
  server.OnLoadTile = [&](TObject*, int32_t, int32_t, int32_t, int32_t t) { arrived += t > 0 ? 1 : 0; };
  server.OnErrorTile = [&](TObject*, int32_t, int32_t, int32_t, int32_t) { ++errors; };
  server.SetTileServer(tsBingAerial);
  ASSERT_TRUE(server.SetupPending());

  TBingView view(server, 512, 384);
  EXPECT_FALSE(view.Paint());
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return Gate->Passed() > 0; }, 30000));
  Web.ClearRequests();
  EXPECT_FALSE(view.Paint());
  Dispatcher().pump();
  EXPECT_EQ(server.LoadingTiles(), 0);
  EXPECT_EQ(errors, 0);

  Gate->Open();
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return !server.SetupPending(); }, 30000));
  EXPECT_EQ(server.TileServerInfo()->CopyRight.get(), "Copyright © 2026 Test Imagery Corporation and its suppliers.");
  ASSERT_TRUE(view.PaintUntilComplete(arrived));
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(RequestsTo("/bing/tile").size(), 0u);
  size_t late = 0;
  for (const test::TRecordedRequest& r : Web.Requests()) late += r.Path.rfind("/bing/late-", 0) == 0 ? 1 : 0;
  EXPECT_GE(late, view.Cells.size());
}

// An offline job of a Bing source fetches its tiles once the metadata asked when it began has
// come, none of them without an address.
TEST_F(BingTest, AnOfflineJobWaitsForTheMetadata) {
  test::TempDir dir;
  Gate->Close();
  TLWDownLoadTiles job(16);
  job.setSSL(false);
  job.setDirectoryTiles(dir.path().string());
  job.setTileServer(tsBingAerial);
  int stored = 0, failed = 0, ends = 0;
  job.OnDownLoad = [&](TObject*) { ++stored; };
  job.OnErrorLoadTiles = [&](TObject*, int32_t, int32_t, int32_t, bool&) { ++failed; };
  job.OnEndDownLoad = [&](TObject*) { ++ends; };
  double north = 0, west = 0, south = 0, east = 0;
  TileXY2LatLon(518, 352, 10, north, west);
  TileXY2LatLon(520, 353, 10, south, east);  // two tiles: columns 518 and 519 of row 352
  job.DownLoadTiles(10, 10, north - 0.001, east - 0.001, south + 0.001, west + 0.001);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return Gate->Passed() > 0; }, 30000));
  EXPECT_EQ(stored + failed + ends, 0);
  Gate->Open();
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends > 0; }, 60000));
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(stored, 2);
  size_t late = 0;
  for (const test::TRecordedRequest& r : Web.Requests()) late += r.Path.rfind("/bing/late-", 0) == 0 ? 1 : 0;
  EXPECT_EQ(late, 2u);
}

}  // namespace
}  // namespace orvane
