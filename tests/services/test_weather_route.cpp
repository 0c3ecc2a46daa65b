// The weather along a line and inside a polygon, drawn by the weather job with the real weather
// client against the loopback server: markers every N km, stretches coloured by the forecast, the
// stations inside a polygon, and a line freed while its job runs.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "rendering/ulwGraphics.h"
#include "services/ulwOpenWeather.h"
#include "services/ulwOpenWeather_route.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

std::string WeatherFixture(const std::string& Name) {
  std::ifstream in(DataFile("weather/" + Name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WeatherRouteTest : public ::testing::Test {
protected:
  WeatherRouteTest() {
    savedApi = _OPENWEATHER_API_URL;
    _OPENWEATHER_API_URL = server.Url("/data/2.5/");
    savedStep = TThreadWeatherRoute::StepMs;
    TThreadWeatherRoute::StepMs = 0;
    TThreadWeatherRoute::PolygonPauseMs = 0;
    server.OnPrefix("/data/2.5/forecast", [](const TRecordedRequest&, TTestResponse& out) {
      out.ContentType = "application/json";
      out.Body = WeatherFixture("forecast.json");
    });
    server.OnPrefix("/data/2.5/weather", [](const TRecordedRequest&, TTestResponse& out) {
      out.ContentType = "application/json";
      out.Body = WeatherFixture("current.json");
    });
    server.OnPrefix("/data/2.5/box/city", [](const TRecordedRequest&, TTestResponse& out) {
      out.ContentType = "application/json";
      out.Body = WeatherFixture("box.json");
    });
    world.SetTileSize(256);
    world.setZoom(8);
    manager = std::make_unique<TLWShapesGroup>(&canvas, nullptr, &world);
    manager->OpenWeather().setMaxCallByMinute(1000);
  }
  ~WeatherRouteTest() override {
    manager.reset();
    _OPENWEATHER_API_URL = savedApi;
    TThreadWeatherRoute::StepMs = savedStep;
    TThreadWeatherRoute::PolygonPauseMs = 1000;
  }
  // A line due north from (45, 10) of about Km km.
  TLWShapeLine* NorthLine(double Km) {
    TLWShapeLine* line = manager->getShapes("trip")->Lines()->AddLine();
    const int32_t n = 20;
    for (int32_t i = 0; i <= n; ++i) line->Add(45.0 + (Km / 111.195) * i / n, 10.0);
    line->setBorderSize(3);
    return line;
  }
  bool Wait(const bool& Done) {
    return Dispatcher().pumpUntil([&] { return Done; }, 15000);
  }

  TestServer server;
  std::string savedApi;
  int32_t savedStep = 250;
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  std::unique_ptr<TLWShapesGroup> manager;
};

TEST_F(WeatherRouteTest, ALineIsColouredByTheForecastEveryNKilometres) {
  struct Row {
    int32_t DateIndex;
    uint32_t Colour;  // the forecast entry's condition: 500 rain, 804 clouds
  };
  for (const Row row : {Row{0, 0xFFFF6E00}, Row{3, 0xFF01AA46}}) {
    SCOPED_TRACE(row.DateIndex);
    TLWShapeLine* line = NorthLine(210);
    line->setWeatherDateIndex(row.DateIndex);
    line->setKmDistanceBetweenWeatherStations(50);
    bool done = false;
    line->OnWeatherComplete = [&](TObject* sender) { done = sender == line; };
    line->setShowWeather(true);
    EXPECT_TRUE(line->isWeatherRunning());
    line->setShowWeather(true);  // refused while the job runs
    ASSERT_TRUE(Wait(done));
    EXPECT_FALSE(line->isWeatherRunning());
    ASSERT_TRUE(line->ShowWeather());
    // Forecast markers at 0, 50, 100, 150 and 200 km, then the current weather at the end.
    ASSERT_EQ(line->WeatherStationCount(), 6);
    TLWShapes* weather = manager->getShapes(line->Shapes()->Name() + "-weather");
    EXPECT_EQ(weather->ZIndex(), line->getGroup()->ZIndex() + 10);
    for (int32_t i = 0; i < 5; ++i) {
      const TOpenWeatherData data = line->getWeatherData(i);
      EXPECT_EQ(data.weather.id, row.DateIndex == 0 ? 500 : 804);
      EXPECT_NEAR((*weather->Markers())[i]->Latitude(), 45.0 + 50.0 * i / 111.195, 0.01);
    }
    EXPECT_EQ(line->getWeatherData(5).weather.id, 501);  // current weather at the line's end
    EXPECT_EQ(line->getWeatherData(6).weather.id, 0);
    // A stretch after each forecast marker, in its colour, together covering the line.
    ASSERT_EQ(weather->Lines()->Count(), 5);
    double km = 0;
    for (int32_t i = 0; i < 5; ++i) {
      TLWShapeLine* stretch = (*weather->Lines())[i];
      EXPECT_EQ(stretch->Color(), row.Colour);
      EXPECT_EQ(stretch->BorderSize(), 3);
      EXPECT_FALSE(stretch->Serialize());
      EXPECT_EQ(stretch->item(), line);
      km += stretch->Distance();
    }
    EXPECT_NEAR(km, line->Distance(), 0.5);
    // Edit mode is refused while the weather shows; switching it off empties the group.
    line->setEditable(true);
    EXPECT_FALSE(line->Editable());
    line->setShowWeather(false);
    EXPECT_FALSE(line->ShowWeather());
    EXPECT_EQ(line->WeatherStationCount(), 0);
    manager->Remove(line);
  }
}

TEST_F(WeatherRouteTest, BeginUpdateSwitchesTheWeatherOffAndEndUpdateRedrawsIt) {
  TLWShapeLine* line = NorthLine(60);
  line->setKmDistanceBetweenWeatherStations(50);
  int completions = 0;
  line->OnWeatherComplete = [&](TObject*) { ++completions; };
  line->setShowWeather(true);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return completions == 1; }, 15000));
  line->BeginUpdate();
  EXPECT_FALSE(line->ShowWeather());
  line->Add(45.7, 10.0);
  line->EndUpdate();
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return completions == 2; }, 15000));
  EXPECT_TRUE(line->ShowWeather());
}

TEST_F(WeatherRouteTest, APolygonShowsTheStationsInsideItThenItsOutlineWeather) {
  // box.json holds Yafran (32.063, 12.529) and Zuwarah (32.931, 12.082); the polygon holds Yafran.
  TLWShapePolygone* polygon = manager->getShapes("area")->AddPolygone();
  for (const auto& [lat, lng] : {std::pair{31.8, 12.3}, {31.8, 12.8}, {32.3, 12.8}, {32.3, 12.3}, {31.8, 12.3}})
    polygon->Add(lat, lng);
  polygon->setKmDistanceBetweenWeatherStations(1000);
  bool done = false;
  polygon->OnWeatherComplete = [&](TObject*) { done = true; };
  polygon->setShowWeather(true);
  ASSERT_TRUE(Wait(done));
  // The station inside, then the outline's forecast at its start (the ring ends where it starts:
  // no current-weather marker at its end).
  ASSERT_EQ(polygon->WeatherStationCount(), 2);
  const TOpenWeatherData station = polygon->getWeatherData(0);
  EXPECT_TRUE(station.name == "Yafran" || station.name == "yafran") << station.name;
  EXPECT_EQ(polygon->getWeatherData(1).weather.id, 500);
  TLWShapes* weather = manager->getShapes(polygon->Shapes()->Name() + "-weather");
  const std::string hint = (*weather->Markers())[0]->getHint();
  EXPECT_EQ(hint.rfind("<h2>" + station.name + "</h2>", 0), 0u) << hint;
  EXPECT_NE(hint.find("<br>T : "), std::string::npos) << hint;
  EXPECT_EQ(server.Requests()[0].Path, "/data/2.5/box/city");
}

TEST_F(WeatherRouteTest, ALineFreedWhileItsWeatherIsDrawnIsClean) {
  TThreadWeatherRoute::StepMs = 200;
  TLWShapeLine* line = NorthLine(210);
  line->setKmDistanceBetweenWeatherStations(10);
  bool completed = false;
  line->OnWeatherComplete = [&](TObject*) { completed = true; };
  line->setShowWeather(true);
  Dispatcher().pumpUntil([&] { return server.RequestCount() >= 2; }, 5000);
  manager->Remove(line);
  Dispatcher().pumpUntil([] { return false; }, 400);
  EXPECT_FALSE(completed);
  manager.reset();  // the manager and its client go while the job's thread may still run
  Dispatcher().pumpUntil([] { return false; }, 400);
}

}  // namespace
}  // namespace orvane::test
