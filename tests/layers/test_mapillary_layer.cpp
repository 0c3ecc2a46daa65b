// The street-level imagery layer on a map over the loopback service (fixture tiles of
// tests/data/mapillary): the groups and style rules it makes, nothing asked below its minimum
// zoom, sequences drawn as lines with a marker per image at the positions of the tiles, traffic
// signs, the nearby-image searches at whole metres, clicks, the last view winning while the map
// keeps moving, and the layer or its map freed while a request runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "layers/layer_fixture.h"
#include "layers/ulwMapillary.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

constexpr int32_t kTileX = 8298, kTileY = 5636;

// The position at fraction (Fx, Fy) of tile (X, Y) of zoom 14.
TLatLng InTile(int32_t X, int32_t Y, double Fx, double Fy) {
  TLatLng p;
  const double n = 1 << 14;
  p.Lng = (X + Fx) / n * 360 - 180;
  p.Lat = std::atan(std::sinh(3.14159265358979323846 * (1 - 2 * (Y + Fy) / n))) * 180 / 3.14159265358979323846;
  return p;
}

class MapillaryLayerTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    const auto tiles = [this](const std::string& Prefix, const char* Suffix) {
      return [this, Prefix, Suffix](const TRecordedRequest& R, TTestResponse& A) {
        ++waiting;
        for (int i = 0; i < 4000 && hold; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --waiting;
        A.ContentType = "application/vnd.mapbox-vector-tile";
        A.Body = ReadDataFile("mapillary/coverage/14/" + R.Path.substr(Prefix.size()) + Suffix);
      };
    };
    server.OnPrefix("/cov/2/14/", tiles("/cov/2/14/", ""));
    server.OnPrefix("/sign/2/14/", tiles("/sign/2/14/", ".sign"));
    map = NewMap();
    map->setIdle(true);
    map->setZoomEffect(false);
    map->Loaded();
    const TLatLng c = InTile(kTileX, kTileY, 0.26, 0.31);
    map->setCenter(c.Lat, c.Lng);
    map->SetZoom(16);
    host->Pump();
  }
  void TearDown() override {
    hold = false;
    layer.reset();
    delete map;
    map = nullptr;
    LayerTest::TearDown();
  }
  void MakeLayer() {
    layer = std::make_unique<TLWMapillaryLayer>(map, "mly");
    layer->Mapillary()->setCoverageUrl(server.Url("/cov"));
    layer->Mapillary()->setTrafficSignUrl(server.Url("/sign"));
    layer->OnBeginRequest = [this](TObject*) { ++begun; };
    layer->OnEndRequest = [this](TObject*) { ++ended; };
  }
  bool Settle() {
    Step(*map, 150);
    return WaitFor([&] { return !layer->isActiveRequest(); });
  }
  std::vector<std::string> CoverageAsked() const {
    std::vector<std::string> out;
    for (const TRecordedRequest& r : server.Requests())
      if (r.Path.rfind("/cov/2/14/", 0) == 0) out.push_back(r.Path.substr(10));
    return out;
  }
  TLWShapeMarker* Marker(TLWShapes* Group, int32_t I) {
    return dynamic_cast<TLWShapeMarker*>(Group->Markers()->getShape(I));
  }

  TestServer server;
  std::atomic<bool> hold{false};
  std::atomic<int> waiting{0};
  std::unique_ptr<TLWMapillaryLayer> layer;
  int32_t begun = 0, ended = 0;
};

TEST_F(MapillaryLayerTest, MadeWithItsGroupsAndStyleRules) {
  try {
    TLWMapillaryLayer orphan(nullptr, "x");
    FAIL() << "a layer without a map";
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.Message(), "MapControl not assigned !");
  }
  MakeLayer();
  TLWShapes* g = layer->Shapes();
  ASSERT_NE(g, nullptr);
  ASSERT_NE(layer->TrafficShapes(), nullptr);
  EXPECT_EQ(layer->TrafficShapes()->Name(), "mly_traffic");
  EXPECT_FALSE(layer->TrafficShapes()->getVisible());
  EXPECT_FALSE(g->FSerialize);
  EXPECT_EQ(g->ZIndex(), -1);
  EXPECT_TRUE(g->FClickable);
  EXPECT_EQ(layer->MinZoom(), 15);
  EXPECT_EQ(layer->AccessToken(), "MLY|7316052948172635|3e9b1c7a5f2d8e4b0c6a9f1d3b7e5c2a");
  EXPECT_EQ(layer->MaxDayInCache(), map->MaxDayInCache());
  const std::string& rules = map->getCartoStyles()->Rules();
  for (const char* rule : {"#mly.marker {zindex:5;fov:0;width:0-15=0,16-21=12;scale:0-15=0,16-21=1}",
                           "#mly.marker:hover,#mly.marker:pressed {if:pano=1;zindex:10;fov:360;width:12;scale:1.2}",
                           "#mly.marker:selected {zindex:10;fov:30;width:12;scale:1.2}",
                           "#mly.line {weight:0-10=2,11-15=4,16-21=1}",
                           "#mly_traffic.marker {zindex:5;styleicon:flat;width:0-15=0,16-21=12;color:black}"})
    EXPECT_NE(rules.find(rule), std::string::npos) << rule;
  EXPECT_TRUE(map->getCartoStyles()->Messages().empty());
}

// Below MinZoom nothing is asked; at zoom 16 the view's tile becomes lines and markers at the
// positions of the tile, in capture order, with the sequence's colour.
TEST_F(MapillaryLayerTest, SequencesBecomeLinesWithAMarkerPerImage) {
  MakeLayer();
  map->SetZoom(14);
  host->Pump();
  layer->setVisible(true);
  Settle();
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_EQ(begun, 0);

  TAlphaColor asked = 0;
  layer->OnSequenceColor = [&](TLWMapillaryLayer*, TMapillarySequence* S, TAlphaColor& C) {
    if (S->Sequence_id() == "Hq5oE7xzYdP1jRcL2wBfNs") C = asked = 0xFF00FF00;
  };
  map->SetZoom(16);
  host->Pump();
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(WaitFor([&] { return ended >= 1; }));
  EXPECT_EQ(CoverageAsked(), std::vector<std::string>{"8298/5636"});
  EXPECT_GE(begun, 1);
  TLWShapes* g = layer->Shapes();
  ASSERT_EQ(g->Lines()->Count(), 2);
  EXPECT_EQ(g->Markers()->Count(), 9);
  TMapillaryTile* tile = nullptr;
  ASSERT_TRUE(layer->Tiles().TryGetValue("8298-5636", tile));
  EXPECT_TRUE(tile->Show());
  for (int32_t l = 0; l < 2; ++l) {
    auto* line = dynamic_cast<TLWShapeLine*>(g->Lines()->getShape(l));
    ASSERT_NE(line, nullptr);
    auto* sequence = dynamic_cast<TMapillarySequence*>(line->getItem());
    ASSERT_NE(sequence, nullptr);
    ASSERT_EQ(line->Count(), sequence->Count());
    const TAlphaColor want =
        sequence->Sequence_id() == "Hq5oE7xzYdP1jRcL2wBfNs" ? asked : GetHashColor(sequence->Sequence_id());
    EXPECT_EQ(line->Color(), want);
    EXPECT_EQ(sequence->Color(), want);
    EXPECT_EQ(line->HoverColor(), GetShadowColorBy(want, 32));
    for (int32_t i = 0; i < line->Count(); ++i) {
      EXPECT_DOUBLE_EQ(line->Path(i)->Lat(), sequence->getImage(i)->Lat());
      EXPECT_DOUBLE_EQ(line->Path(i)->Lng(), sequence->getImage(i)->Lng());
    }
  }
  int32_t panoramas = 0;
  for (int32_t m = 0; m < g->Markers()->Count(); ++m) {
    TLWShapeMarker* marker = Marker(g, m);
    auto* sequence = dynamic_cast<TMapillarySequence*>(marker->getItem());
    ASSERT_NE(sequence, nullptr);
    const TMapillaryImage* image = sequence->getImage(marker->Tag());
    ASSERT_NE(image, nullptr);
    EXPECT_DOUBLE_EQ(marker->Latitude(), image->Lat());
    EXPECT_DOUBLE_EQ(marker->Longitude(), image->Lng());
    EXPECT_EQ(marker->FovRadius(), 24);
    EXPECT_EQ(marker->StyleIcon(), siFlat);
    if (marker->getProperty("pano") == "1") ++panoramas;
  }
  EXPECT_EQ(panoramas, 1);
  // Traffic signs are not shown until asked for; then they are shown from the tiles in memory.
  EXPECT_FALSE(layer->TrafficShapes()->getVisible());
  layer->setTrafficSignVisible(true);
  EXPECT_TRUE(layer->TrafficShapes()->getVisible());
  ASSERT_EQ(layer->TrafficShapes()->Markers()->Count(), 3);
  TLWShapeMarker* sign = Marker(layer->TrafficShapes(), 1);
  EXPECT_EQ(sign->Hint(), "warning--pedestrians-crossing--g4");
  EXPECT_EQ(sign->getProperty("value"), "warning--pedestrians-crossing--g4");
  EXPECT_EQ(g->Lines()->Count(), 2);
  layer->setTrafficSignVisible(false);
  EXPECT_FALSE(layer->TrafficShapes()->getVisible());
  EXPECT_EQ(g->Lines()->Count(), 2);
  EXPECT_EQ(g->Markers()->Count(), 9);
  EXPECT_EQ(server.RequestCount(), 2u) << "shown again from memory";

  // Clear keeps the tiles, ClearAll frees them.
  layer->Clear();
  EXPECT_EQ(g->Markers()->Count(), 0);
  EXPECT_EQ(layer->Tiles().Count(), 1);
  layer->ClearAll();
  EXPECT_EQ(layer->Tiles().Count(), 0);
}

// Nearby images by haversine distance in whole metres: 12 m away is found within 12 m, not 11.
TEST_F(MapillaryLayerTest, NearbyImagesAtWholeMetres) {
  MakeLayer();
  layer->setVisible(true);
  ASSERT_TRUE(Settle());
  ASSERT_EQ(layer->Tiles().Count(), 1);
  TMapillaryTile* tile = layer->Tiles().getTile(0);
  TMapillarySequence* s = tile->Sequences().getMapillaryImageListName("zUmTvAQSDaX3hNbuPcMkWe");
  ASSERT_NE(s, nullptr);
  const TMapillaryImage* image = s->getImage(0);
  // 12.4 m due north of the first image.
  const double lat = image->Lat() + 12.4 / 6378137.0 * 180 / 3.14159265358979323846, lng = image->Lng();
  ASSERT_NEAR(DistanceFrom(lat, lng, image->Lat(), image->Lng()) * 1000, 12.4, 1e-6);
  struct TCase {
    int32_t Within;
    bool Found;
  };
  for (const TCase& c : {TCase{12, true}, TCase{11, false}, TCase{13, true}}) {
    SCOPED_TRACE(c.Within);
    TMapillarySequence* seq = nullptr;
    int32_t index = 7;
    const int32_t d = layer->FindImageClose(lat, lng, c.Within, seq, index);
    if (c.Found) {
      EXPECT_EQ(d, 12);
      EXPECT_EQ(seq, s);
      EXPECT_EQ(index, 0);
    } else {
      EXPECT_EQ(d, 0);
      EXPECT_EQ(seq, nullptr);
      EXPECT_EQ(index, -1);
    }
  }
  std::vector<TSequenceImage> list;
  EXPECT_EQ(layer->SearchImageClose(lat, lng, 12, &list), 1);
  EXPECT_EQ(layer->SearchImageClose(lat, lng, 0.0115, &list), 2) << "appends; 0.0115 km rounds to 12 m";
  EXPECT_EQ(layer->SearchImageClose(lat, lng, 0.011, &list), 2);
  EXPECT_EQ(layer->SearchImageClose(lat, lng, 12, nullptr), 0);
  list.clear();
  // Every image of the sequence lies within 200 m of its first one.
  EXPECT_EQ(layer->SearchImageClose(image->Lat(), image->Lng(), 200, &list), 4);
  for (const TSequenceImage& si : list) EXPECT_EQ(si.Sequence, s);
}

// Clicks: a marker gives its sequence and image index, a line the index of its point nearest the
// pointer, a sign marker its tile's sign list and index.
TEST_F(MapillaryLayerTest, ClicksNameTheImageOrTheSign) {
  MakeLayer();
  layer->setTrafficSignVisible(true);
  layer->setVisible(true);
  ASSERT_TRUE(Settle());
  struct TClick {
    TLWShape* Item = nullptr;
    TMapillarySequence* Sequence = nullptr;
    TListTrafficSign* Signs = nullptr;
    int32_t Index = -9;
  } got;
  layer->OnClick = [&](TLWMapillaryLayer*, TLWShape* Item, TMapillarySequence* S, int32_t I) { got = {Item, S, nullptr, I}; };
  layer->OnTrafficSignClick = [&](TLWMapillaryLayer*, TLWShape* Item, TListTrafficSign* L, int32_t I) {
    got = {Item, nullptr, L, I};
  };
  TLWShapeMarker* marker = Marker(layer->Shapes(), 3);
  layer->doOnShapeClick(marker);
  EXPECT_EQ(got.Item, marker);
  EXPECT_EQ(got.Sequence, marker->getItem());
  EXPECT_EQ(got.Index, marker->Tag());

  auto* line = dynamic_cast<TLWShapeLine*>(layer->Shapes()->Lines()->getShape(0));
  ASSERT_NE(line, nullptr);
  const TLWPointLine* third = line->Path(2);
  int64_t x = 0, y = 0;
  map->FromLatLngToXY(third->Lat(), third->Lng(), x, y);
  map->ShapesGroup()->ShapesReady = true;
  clock->AdvanceMs(30);
  host->InjectMouseMove(static_cast<float>(x), static_cast<float>(y));
  host->Pump();
  layer->doOnShapeClick(line);
  EXPECT_EQ(got.Item, line);
  EXPECT_EQ(got.Index, 2);

  ASSERT_EQ(layer->TrafficShapes()->Markers()->Count(), 3);
  TLWShapeMarker* sign = Marker(layer->TrafficShapes(), 2);
  layer->doOnShapeClick(sign);
  EXPECT_EQ(got.Item, sign);
  ASSERT_NE(got.Signs, nullptr);
  EXPECT_EQ(got.Index, 2);
  EXPECT_EQ((*got.Signs)[2].value, "regulatory--maximum-speed-limit-30--g1");
}

// The map moves every 10 ms while the first request is held: once it is let go, the last view
// is the one asked and shown.
TEST_F(MapillaryLayerTest, TheLastViewWinsWhileTheMapMoves) {
  MakeLayer();
  hold = true;
  layer->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return waiting.load() > 0; }));
  for (int32_t i = 1; i <= 30; ++i) {
    const TLatLng c = InTile(kTileX + 1 + i / 10, kTileY, 0.5, 0.5);
    map->setCenter(c.Lat, c.Lng);
    Step(*map, 10);
  }
  EXPECT_EQ(CoverageAsked().size(), 1u);
  hold = false;
  ASSERT_TRUE(WaitFor([&] { return !layer->isActiveRequest() && CoverageAsked().size() >= 2; }));
  Settle();
  const std::vector<std::string> asked = CoverageAsked();
  EXPECT_EQ(asked.front(), "8298/5636");
  EXPECT_EQ(asked.back(), "8302/5636") << "the last view";
  EXPECT_LE(asked.size(), 3u);
  TMapillaryTile* last = nullptr;
  EXPECT_TRUE(layer->Tiles().TryGetValue("8302-5636", last));
}

// Freed while a request waits for its answer: the layer first, then its map; and the map first.
TEST_F(MapillaryLayerTest, FreedWhileARequestRuns) {
  MakeLayer();
  hold = true;
  layer->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return waiting.load() > 0; }));
  layer.reset();
  EXPECT_EQ(map->getShapesGroup("mly_traffic")->Markers()->Count(), 0);
  hold = false;
  Step(*map, 50);

  MakeLayer();
  hold = true;
  layer->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return waiting.load() > 0; }));
  delete map;
  map = nullptr;
  EXPECT_EQ(layer->Map(), nullptr);
  layer->Abort();
  hold = false;
  layer.reset();
}

}  // namespace
}  // namespace orvane::test
