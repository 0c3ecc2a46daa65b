// The place layer on a real map against a loopback extended-API server: a search per settled
// view, the shapes it builds (markers, lines, polygons with their "polyid" marker), MaxPlaces,
// a descendant's own shapes, errors while building, the last view winning while the map moves,
// and the layer, its searcher and the map freed in every order; the label layer's labels
// following their shapes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "layers/layer_fixture.h"
#include "layers/ulwNativeLayer_label.h"
#include "layers/ulwNativeLayer_place.h"
#include "services/ulwPlaces.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

std::string PlaceFixture(const std::string& Name) { return ReadDataFile("places/" + Name); }

// An answer of Count tagged cafés.
std::string Cafes(int Count) {
  std::string s = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n";
  for (int i = 0; i < Count; ++i)
    s += "<node id='" + std::to_string(i + 1) + "' lat='49." + std::to_string(100 + i) + "' lon='3." +
         std::to_string(100 + i) + "'><tag k='amenity' v='cafe'/><tag k='name' v='Cafe " + std::to_string(i) +
         "'/></node>\n";
  return s + "</osm>\n";
}

class PlaceLayerTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    saved = _XAPI_SERVER.get();
    _XAPI_SERVER = server.Url("/api/xapi?");
    server.OnPrefix("/api/", [this](const TRecordedRequest&, TTestResponse& a) {
      std::lock_guard<std::mutex> g(lock);
      a.ContentType = "application/osm3s+xml";
      a.Body = body;
      a.DelayMs = delay;
    });
    OpenMap(49, 3, 12);
  }
  void TearDown() override {
    layer.reset();
    delete map;
    map = nullptr;
    _XAPI_SERVER = saved;
    LayerTest::TearDown();
  }
  void Serve(const std::string& Body, int Delay = 0) {
    std::lock_guard<std::mutex> g(lock);
    body = Body;
    delay = Delay;
  }
  std::unique_ptr<TLWNativePlaceLayer> NewLayer() {
    auto l = std::make_unique<TLWNativePlaceLayer>(map, "places");
    l->OnPlaces = [this](TObject*) { ++places; };
    l->OnPlacesError = [this](TObject*, const std::string& e) { errors.push_back(e); };
    return l;
  }
  int32_t Markers() const { return layer->Shapes()->Markers()->Count(); }

  TestServer server;
  std::mutex lock;
  std::string body, saved;
  int delay = 0;
  int places = 0;
  std::vector<std::string> errors;
  std::unique_ptr<TLWNativePlaceLayer> layer;
};

TEST_F(PlaceLayerTest, SearchesTheViewAndShowsItsPlaces) {
  Serve(PlaceFixture("xapi_nodes.osm"));
  layer = NewLayer();
  int started = 0;
  layer->OnStartSearch = [&](TObject*) { ++started; };
  layer->setSearch("node[amenity=cafe]");
  EXPECT_EQ(server.RequestCount(), 0u);  // hidden: no search
  layer->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return places == 1; }));
  EXPECT_EQ(started, 1);
  // The view's box, five decimals.
  const TRecordedRequest r = server.Requests().at(0);
  EXPECT_EQ(r.Query, "node[amenity=cafe][bbox=" + DoubleToStrDigit(map->SouthWestLongitude(), 5) + "," +
                         DoubleToStrDigit(map->SouthWestLatitude(), 5) + "," +
                         DoubleToStrDigit(map->NorthEastLongitude(), 5) + "," +
                         DoubleToStrDigit(map->NorthEastLatitude(), 5) + "]");
  // Three tagged places, one untagged node left out.
  ASSERT_EQ(Markers(), 3);
  auto* cafe = dynamic_cast<TLWShapeMarker*>(layer->Shapes()->Markers()->getShape(0));
  ASSERT_NE(cafe, nullptr);
  EXPECT_EQ(cafe->Hint(), "Café de l'Esplanade");
  EXPECT_DOUBLE_EQ(cafe->Latitude(), 48.8584);
  EXPECT_EQ(cafe->getProperty("amenity"), "cafe");
  EXPECT_EQ(cafe->StyleIcon(), siFlat);
  auto* item = dynamic_cast<TLWPlaceResult*>(cafe->item());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->getResult("name"), "Café de l'Esplanade");

  // A click on a place reaches the host.
  TLWShape* clicked = nullptr;
  layer->OnPLaceClick = [&](TObject*, TLWShape* s) { clicked = s; };
  cafe->OnShapeClick(cafe, cafe);
  EXPECT_EQ(clicked, cafe);

  // A failed search empties the layer and says why.
  Serve("<html>down</html>");
  layer->Bound(49.1, 3.1, 49, 3);
  ASSERT_TRUE(WaitFor([&] { return places == 2; }));
  EXPECT_EQ(Markers(), 0);
  EXPECT_NE(layer->LastError(), "");
  // An empty filter stops searching and keeps the shapes.
  layer->setSearch("");
  EXPECT_FALSE(layer->Places()->isSearching());
}

TEST_F(PlaceLayerTest, MaxPlacesBoundsTheMarkers) {
  layer = NewLayer();
  layer->setMaxPlaces(5);
  EXPECT_EQ(layer->MaxPlaces(), 10);
  layer->setMaxPlaces(30);
  Serve(Cafes(40));
  layer->setVisible(true);
  layer->setSearch("node[amenity=cafe]");
  ASSERT_TRUE(WaitFor([&] { return places == 1; }));
  EXPECT_EQ(Markers(), 30);
}

TEST_F(PlaceLayerTest, WaysBecomeLinesAndPolygonsWithAMarker) {
  Serve(PlaceFixture("ways_mixed.osm"));
  layer = NewLayer();
  layer->setJunction(true);
  layer->setVisible(true);
  layer->setSearch("*[highway=*]");
  ASSERT_TRUE(WaitFor([&] { return places == 1; }));
  TLWShapes* g = layer->Shapes();
  ASSERT_EQ(g->Lines()->Count(), 2);
  ASSERT_EQ(g->Polygones()->Count(), 1);
  auto* road = dynamic_cast<TLWShapeLine*>(g->Lines()->getShape(0));
  EXPECT_EQ(road->Count(), 3);
  EXPECT_EQ(road->getProperty("name"), "Via Roma");
  EXPECT_EQ(dynamic_cast<TLWShapeLine*>(g->Lines()->getShape(1))->Count(), 3);  // its missing node left out
  auto* building = dynamic_cast<TLWShapePolygone*>(g->Polygones()->getShape(0));
  EXPECT_EQ(building->getProperty("building"), "yes");
  // The bakery outside the ways, and the polygon's marker.
  ASSERT_EQ(g->Markers()->Count(), 3);
  int polyMarkers = 0;
  for (int32_t i = 0; i < g->Markers()->Count(); ++i)
    if (g->Markers()->getShape(i)->getProperty("polyid") == std::to_string(building->Id())) ++polyMarkers;
  EXPECT_EQ(polyMarkers, 1);
}

// A descendant's own shapes, and one whose shapes cannot be made.
class CircleLayer : public TLWNativePlaceLayer {
public:
  using TLWNativePlaceLayer::TLWNativePlaceLayer;
  TLWShape* doCreateShape(TLWPlaceResult* Result) override {
    if (Fail && ++Made > 1) throw std::runtime_error("no picture for this place");
    TLWShape* s = Map()->Add(nsPoi, Result->Latitude(), Result->Longitude(), Shapes()->Name());
    s->setHint("poi " + Result->getResult("name"));
    return s;
  }
  bool Fail = false;
  int Made = 0;
};

TEST_F(PlaceLayerTest, DescendantsMakeTheirOwnShapes) {
  Serve(PlaceFixture("xapi_nodes.osm"));
  auto own = std::make_unique<CircleLayer>(map, "own");
  int done = 0;
  std::vector<std::string> failed;
  own->OnPlaces = [&](TObject*) { ++done; };
  own->OnPlacesError = [&](TObject*, const std::string& e) { failed.push_back(e); };
  own->setVisible(true);
  own->setSearch("node[amenity=cafe]");
  ASSERT_TRUE(WaitFor([&] { return done == 1; }));
  EXPECT_EQ(own->Shapes()->Markers()->Count(), 0);
  ASSERT_EQ(own->Shapes()->Pois()->Count(), 3);
  EXPECT_EQ(own->Shapes()->Pois()->getShape(1)->Hint(), "poi Le Jules & Verne");

  // An error while the shapes are made: nothing half made stays, the host is told.
  own->Fail = true;
  own->Bound(49.2, 3.2, 49, 3);
  ASSERT_TRUE(WaitFor([&] { return !failed.empty(); }));
  EXPECT_EQ(failed[0], "no picture for this place");
  EXPECT_EQ(own->Shapes()->Pois()->Count(), 0);
  EXPECT_EQ(own->LastError(), "no picture for this place");
  EXPECT_EQ(done, 1);
}

// The map moves on while searches are on their way: the layer ends up showing the last view.
TEST_F(PlaceLayerTest, LastViewWinsWhileTheMapMoves) {
  Serve(PlaceFixture("xapi_nodes.osm"), 60);
  layer = NewLayer();
  layer->setMinTiming(0);
  layer->setVisible(true);
  layer->setSearch("node[amenity=cafe]");
  for (int i = 0; i < 40; ++i) {
    map->setCenter(49 + i * 0.01, 3);
    Step(*map, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string last = "[bbox=" + DoubleToStrDigit(map->SouthWestLongitude(), 5) + "," +
                           DoubleToStrDigit(map->SouthWestLatitude(), 5) + ",";
  ASSERT_TRUE(WaitFor([&] {
    const auto rs = server.Requests();
    return places >= 1 && !layer->Places()->isSearching() && !rs.empty() &&
           rs.back().Query.find(last) != std::string::npos;
  }));
  EXPECT_EQ(Markers(), 3);
  EXPECT_LT(server.RequestCount(), 40u);
}

// Freeing the layer, the searcher's map or both, in each order, while a search is on its way.
TEST_F(PlaceLayerTest, FreedInEveryOrderWhileSearching) {
  Serve(PlaceFixture("xapi_nodes.osm"), 200);
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order);
    if (map == nullptr) {
      map = NewMap();
      map->setIdle(true);
      map->Loaded();
    }
    layer = NewLayer();
    layer->setVisible(true);
    layer->setSearch("node[amenity=cafe]");
    ASSERT_TRUE(layer->Places()->isSearching());
    if (order == 0) {
      layer.reset();
    } else if (order == 1) {
      delete map;
      map = nullptr;
      host->Pump();
      EXPECT_EQ(layer->Map(), nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      Dispatcher().pumpUntil([] { return false; }, 50);
      layer.reset();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      layer.reset();
      delete map;
      map = nullptr;
    }
    EXPECT_EQ(places, 0);
  }
}

TEST_F(PlaceLayerTest, LocalFileIsShownWhenTheLayerIsShown) {
  layer = NewLayer();
  EXPECT_FALSE(layer->LoadFromFile(DataFile("places/none.osm")));
  ASSERT_TRUE(layer->LoadFromFile(DataFile("places/ways_mixed.osm")));
  layer->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return places == 1; }));
  EXPECT_EQ(layer->Shapes()->Lines()->Count(), 2);
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_EQ(layer->LocalFilename(), "");
}

#if !LW_VCL
class LabelLayerTest : public PlaceLayerTest {};

TEST_F(LabelLayerTest, LabelsFollowTheirShapes) {
  TLWShapes* g = map->ShapesGroup()->getShapes(std::string_view("data"));
  auto* marker = dynamic_cast<TLWShapeMarker*>(map->Add(nsMarker, 49, 3, "data"));
  marker->setHint("the marker");
  TLWShapeLine* line = g->AddLine({49, 3, 49.1, 3.1, 49.2, 3.2});
  line->setHint("the line");
  TLWNativeLabelLayer labels(map, "labels");
  labels.setVisible(true);
  labels.Add(marker);
  labels.Add(marker);  // once only
  labels.Add(line);
  ASSERT_EQ(labels.Shapes()->InfoWindows()->Count(), 2);
  TLWShapeInfoWindow* label = labels.getWindow(marker);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->content(), "the marker");
  EXPECT_FALSE(marker->EnabledHint());
  // A dragged marker carries its label along.
  marker->SetPosition(49.05, 3.05);
  labels.doOnShapeDrag(marker);
  EXPECT_DOUBLE_EQ(label->Latitude(), 49.05);
  EXPECT_DOUBLE_EQ(label->Longitude(), 3.05);
  // A line whose points change has its label at its middle point.
  line->setPoint(1, 48.5, 2.5);
  labels.doOnPathChange(line);
  EXPECT_DOUBLE_EQ(labels.getWindow(line)->Latitude(), 48.5);
  // A shape whose item is taken cannot be labelled; a removed label frees the item.
  auto* other = map->Add(nsMarker, 49, 3, "data");
  other->set_Item(marker);
  EXPECT_THROW(labels.Add(other), EArgumentException);
  labels.Remove(marker);
  EXPECT_EQ(marker->_Item(), nullptr);
  EXPECT_EQ(labels.Shapes()->InfoWindows()->Count(), 1);
  other->set_Item(nullptr);
}

// A label layer freed while a helper thread makes groups and fills them, as the loaders do: the
// layer's walk over the map's groups (to give the labelled shapes their hints back) holds the
// locks the loaders take.
TEST_F(LabelLayerTest, FreedWhileALoaderMakesGroups) {
  TLWShapes* data = map->ShapesGroup()->getShapes(std::string_view("data"));
  auto* marker = dynamic_cast<TLWShapeMarker*>(map->Add(nsMarker, 49, 3, "data"));
  marker->setHint("labelled");
  for (int round = 0; round < 10; ++round) {
    auto labels = std::make_unique<TLWNativeLabelLayer>(map, "labels");
    labels->Add(marker);
    std::atomic<bool> started{false};
    std::thread loader([&, round] {
      for (int i = 0; i < 50; ++i) {
        TLWShapes* g = map->ShapesGroup()->getShapes("loaded " + std::to_string(round) + "." + std::to_string(i));
        g->BeginUpdate();
        g->Markers()->Add(49 + i * 1e-5, 3);
        g->DecEndUpdate();
        started = true;
      }
    });
    while (!started) std::this_thread::yield();
    labels.reset();
    loader.join();
    EXPECT_EQ(marker->_Item(), nullptr);
    EXPECT_TRUE(marker->EnabledHint());
  }
  int32_t loaded = 0;
  for (int round = 0; round < 10; ++round)
    for (int i = 0; i < 50; ++i)
      loaded += map->ShapesGroup()->isExistsShapes("loaded " + std::to_string(round) + "." + std::to_string(i)) ? 1 : 0;
  EXPECT_EQ(loaded, 10 * 50);
  EXPECT_EQ(data->Markers()->Count(), 1);
}
#endif

}  // namespace
}  // namespace orvane::test
