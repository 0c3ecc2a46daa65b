// The weather client against the loopback server: the URLs it asks for, the records it reads
// from the service's published example answers, the minute cache, the archive, the call limit,
// one thread at a time, and the answers it must refuse.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwHttp.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwClock.h"
#include "platform/lwSysUtils.h"
#include "services/ulwOpenWeather.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwMapZip.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::DataFile;
using test::TempDir;
using test::TestServer;
using test::TRecordedRequest;
using test::TTestResponse;

std::string ReadFixture(const std::string& Name) {
  std::ifstream in(DataFile("weather/" + Name), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A server that answers every request below /data/2.5/ with the answer of the moment, and the
// three clients pointed at it with the key "KEY".
class WeatherTest : public ::testing::Test {
protected:
  void SetUp() override {
    server.OnPrefix("/data/2.5/", [this](const TRecordedRequest& Request, TTestResponse& Response) {
      std::lock_guard<std::mutex> g(answerLock);
      if (route) {
        route(Request, Response);
        return;
      }
      Response.Status = status;
      Response.ContentType = contentType;
      Response.Body = body;
    });
    weather.setKey("KEY");
    for (TLWBaseOpenWeather* c : clients()) c->setApi(server.Url("/data/2.5/"));
  }

  std::vector<TLWBaseOpenWeather*> clients() { return {&weather.Now(), &weather.Forecast(), &weather.Daily()}; }

  void Answer(const std::string& Body, int Status = 200, const std::string& ContentType = "application/json") {
    std::lock_guard<std::mutex> g(answerLock);
    body = Body;
    status = Status;
    contentType = ContentType;
  }

  // The path and query of the last request.
  std::string LastTarget() {
    const auto requests = server.Requests();
    return requests.empty() ? std::string() : requests.back().Target;
  }

  TestServer server;  // first: it outlives the clients' connections
  TLWOpenWeather weather;
  std::mutex answerLock;
  std::string body = ReadFixture("current.json");
  int status = 200;
  std::string contentType = "application/json";
  std::function<void(const TRecordedRequest&, TTestResponse&)> route;
};

// ---- URLs ----------------------------------------------------------------------------------------

TEST_F(WeatherTest, EachRequestAsksForItsExactUrl) {
  struct TCase {
    const char* Name;
    std::function<int32_t(TLWOpenWeather&)> Run;
    const char* Target;
  };
  const std::string tail = "&appid=KEY&lang=fr&units=metric";
  const TCase cases[] = {
      {"city", [](TLWOpenWeather& w) { return w.Now().ByCity("Paris"); }, "/data/2.5/weather?q=Paris"},
      {"city and country", [](TLWOpenWeather& w) { return w.Now().ByCity("London,uk"); },
       "/data/2.5/weather?q=London,uk"},
      {"postal code", [](TLWOpenWeather& w) { return w.Now().ByZipCode("94040,us"); },
       "/data/2.5/weather?zip=94040,us"},
      {"id text", [](TLWOpenWeather& w) { return w.Now().ById(std::string("2172797")); },
       "/data/2.5/weather?id=2172797"},
      {"id number", [](TLWOpenWeather& w) { return w.Now().ById(2172797); }, "/data/2.5/weather?id=2172797"},
      {"position", [](TLWOpenWeather& w) { return w.Now().ByLatLng(44.34, 10.99); },
       "/data/2.5/weather?lat=44.34&lon=10.99"},
      {"group", [](TLWOpenWeather& w) { return w.Now().ByGroupId("524901,703448,2643743"); },
       "/data/2.5/group?id=524901,703448,2643743"},
      {"box", [](TLWOpenWeather& w) { return w.Now().ByBox(32.5, 15, 30, 12.25, 10); },
       "/data/2.5/box/city?bbox=12.25,30,15,32.5,10"},
      {"around, at most 50 cities", [](TLWOpenWeather& w) { return w.Now().Around(55.5, 37.5, 80); },
       "/data/2.5/find?lat=55.5&lon=37.5&cnt=50"},
      {"around, 3 cities", [](TLWOpenWeather& w) { return w.Now().Around(-33.9, 18.4, 3); },
       "/data/2.5/find?lat=-33.9&lon=18.4&cnt=3"},
      {"after a box, current weather again",
       [](TLWOpenWeather& w) {
         w.Now().ByBox(1, 1, 0, 0, 5);
         return w.Now().ByCity("Paris");
       },
       "/data/2.5/weather?q=Paris"},
      {"forecast", [](TLWOpenWeather& w) { return w.Forecast().ByLatLng(44.34, 10.99); },
       "/data/2.5/forecast?lat=44.34&lon=10.99"},
      {"forecast by city", [](TLWOpenWeather& w) { return w.Forecast().ByCity("Zocca"); },
       "/data/2.5/forecast?q=Zocca"},
      {"daily by id", [](TLWOpenWeather& w) { return w.Daily().ById(3163858); },
       "/data/2.5/forecast/daily?id=3163858"},
      {"daily by position", [](TLWOpenWeather& w) { return w.Daily().ByLatLng(44.34, 10.99); },
       "/data/2.5/forecast/daily?lat=44.34&lon=10.99"},
      {"daily by city", [](TLWOpenWeather& w) { return w.Daily().ByCity("Zocca"); },
       "/data/2.5/forecast/daily?q=Zocca"},
      // Values are percent-encoded, so that they cannot end or add a parameter.
      {"city with blanks, accents and &", [](TLWOpenWeather& w) { return w.Now().ByCity("Saint-Étienne & co"); },
       "/data/2.5/weather?q=Saint-%C3%89tienne%20%26%20co"},
      {"id text with a parameter in it", [](TLWOpenWeather& w) { return w.Now().ById(std::string("1&units=x")); },
       "/data/2.5/weather?id=1%26units%3Dx"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Run(weather);
    EXPECT_EQ(LastTarget(), std::string(c.Target) + tail);
  }
}

TEST_F(WeatherTest, UnitsLanguageAndKeyEndTheUrl) {
  struct TCase {
    TOpenWeatherUnits Units;
    const char* Lang;
    const char* Key;
    const char* Tail;
  };
  const TCase cases[] = {
      {metric, "fr", "KEY", "&appid=KEY&lang=fr&units=metric"},
      {imperial, "en", "KEY", "&appid=KEY&lang=en&units=imperial"},
      {standard, "zh_cn", "KEY", "&appid=KEY&lang=zh_cn"},
      {standard, "de", "a&b=c d", "&appid=a%26b%3Dc%20d&lang=de"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Tail);
    weather.setUnits(c.Units);
    weather.setLang(c.Lang);
    weather.setKey(c.Key);
    weather.Now().ByCity("Paris");
    EXPECT_EQ(LastTarget(), std::string("/data/2.5/weather?q=Paris") + c.Tail);
  }
}

TEST_F(WeatherTest, AroundNoCityAsksNothingAndClearsTheLastAnswer) {
  ASSERT_EQ(weather.Now().ByCity("Zocca"), 1);
  EXPECT_EQ(weather.Now().Around(44.34, 10.99, 0), 0);
  EXPECT_EQ(weather.Now().Around(44.34, 10.99, -3), 0);
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(weather.Now().Count(), 0);
  EXPECT_TRUE(weather.Now().Data().empty());
  EXPECT_EQ(weather.Now().JSonResponse(), "");
}

TEST_F(WeatherTest, APositionThatIsNoNumberAsksNothing) {
  EXPECT_EQ(weather.Now().ByLatLng(NAN, 10), 0);
  EXPECT_EQ(weather.Forecast().ByLatLng(45, INFINITY), 0);
  EXPECT_EQ(weather.Daily().ByLatLng(NAN, NAN), 0);
  EXPECT_EQ(weather.Now().ByBox(NAN, 1, 0, 0, 10), 0);
  EXPECT_EQ(weather.Now().Around(1, NAN, 5), 0);
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_NE(weather.Now().LastError(), "");
}

// ---- Records of the published answers -------------------------------------------------------------

struct TExpected {
  int64_t Dt;
  int64_t Id;
  const char* Name;
  double Lat, Lng;
  int64_t WeatherId;
  const char* Main;
  const char* Description;
  const char* Icon;
  double Temp, TempMin, TempMax, Pressure;
  int32_t Humidity;
  double SeaLevel, GrndLevel, Visibility, Speed, Deg;
  int32_t Clouds;
  double Rain, Snow;
};

void ExpectRecord(const TOpenWeatherData& d, const TExpected& e, const std::string& IconBase) {
  EXPECT_DOUBLE_EQ(d.UTCDateTime, UnixToDateTime(e.Dt));
  EXPECT_EQ(d.id, e.Id);
  EXPECT_EQ(d.name, e.Name);
  EXPECT_DOUBLE_EQ(d.coord.Lat, e.Lat);
  EXPECT_DOUBLE_EQ(d.coord.Lng, e.Lng);
  EXPECT_EQ(d.weather.id, e.WeatherId);
  EXPECT_EQ(d.weather.main, e.Main);
  EXPECT_EQ(d.weather.description, e.Description);
  EXPECT_EQ(d.weather.icon, e.Icon);
  EXPECT_EQ(d.weather.FilenameIcon, IconBase + e.Icon + ".png");
  EXPECT_NEAR(d.temp, e.Temp, 1e-9);
  EXPECT_NEAR(d.temp_min, e.TempMin, 1e-9);
  EXPECT_NEAR(d.temp_max, e.TempMax, 1e-9);
  EXPECT_NEAR(d.pressure, e.Pressure, 1e-9);
  EXPECT_EQ(d.humidity, e.Humidity);
  EXPECT_NEAR(d.sea_level, e.SeaLevel, 1e-9);
  EXPECT_NEAR(d.grnd_level, e.GrndLevel, 1e-9);
  EXPECT_NEAR(d.visibility, e.Visibility, 1e-9);
  EXPECT_NEAR(d.wind.speed, e.Speed, 1e-9);
  EXPECT_NEAR(d.wind.deg, e.Deg, 1e-9);
  EXPECT_EQ(d.clouds_all, e.Clouds);
  EXPECT_NEAR(d.rain, e.Rain, 1e-9);
  EXPECT_NEAR(d.snow, e.Snow, 1e-9);
}

// Zocca's current weather, as both the compact and the reordered answer give it: the city's id
// (not the condition's 501 nor the station's 2075663), texts in lower case, the last hour's
// rain, values rounded to one decimal (half to even: 300.05 gives 300).
const TExpected kZocca{1661870592, 3163858, "zocca", 44.34, 10.99, 501, "rain", "moderate rain", "10d",
                       298.5, 297.6, 300, 1015, 64, 1015, 933, 10000, 0.6, 349, 100, 3.2, 0};

TEST_F(WeatherTest, ReadsThePublishedAnswersByMemberName) {
  // Each request runs on a client of the facade and gives that client.
  using TRun = std::function<TLWBaseOpenWeather*(TLWOpenWeather&)>;
  const TRun nowAt = [](TLWOpenWeather& w) {
    w.Now().ByLatLng(44.34, 10.99);
    return &w.Now();
  };
  const TRun forecastAt = [](TLWOpenWeather& w) {
    w.Forecast().ByLatLng(44.34, 10.99);
    return &w.Forecast();
  };
  const TRun dailyById = [](TLWOpenWeather& w) {
    w.Daily().ById(3163858);
    return &w.Daily();
  };
  const TRun box = [](TLWOpenWeather& w) {
    w.Now().ByBox(33, 13, 32, 12, 10);
    return &w.Now();
  };
  const TRun around = [](TLWOpenWeather& w) {
    w.Now().Around(57, -2.2, 2);
    return &w.Now();
  };
  const TRun group = [](TLWOpenWeather& w) {
    w.Now().ByGroupId("524901,703448");
    return &w.Now();
  };
  struct TCase {
    const char* Fixture;
    TRun Run;
    int32_t Count;
    size_t Index;
    TExpected Record;
  };
  const TCase cases[] = {
      {"current.json", nowAt, 1, 0, kZocca},
      {"current_reordered.json", nowAt, 1, 0, kZocca},
      // Forecast items carry no place: each takes the city block's.
      {"forecast.json", forecastAt, 4, 0,
       {1661871600, 3163858, "zocca", 44.34, 10.99, 500, "rain", "light rain", "10d", 296.8, 296.8, 297.9, 1015, 69,
        1015, 933, 10000, 0.6, 349, 100, 0.3, 0}},
      {"forecast.json", forecastAt, 4, 3,
       {1662292800, 3163858, "zocca", 44.34, 10.99, 804, "clouds", "overcast clouds", "04d", 294.9, 294.9, 294.9,
        1018, 64, 1018, 935, 10000, 1.1, 17, 88, 0, 0}},
      // Daily items: no main block, temp an object, wind and clouds at the item's level.
      {"daily.json", dailyById, 2, 0,
       {1661857200, 3163858, "zocca", 44.34, 10.99, 500, "rain", "light rain", "10d", 299.7, 288.9, 299.7, 1017, 44,
        0, 0, 0, 2.7, 209, 53, 2.5, 0}},
      {"daily.json", dailyById, 2, 1,
       {1661943600, 3163858, "zocca", 44.34, 10.99, 500, "rain", "light rain", "10d", 295.8, 287.7, 295.8, 1014, 60,
        0, 0, 0, 2.3, 215, 60, 4.5, 0}},
      {"box.json", box, 2, 0,
       {1485784451, 2208791, "yafran", 32.06329, 12.52859, 500, "rain", "light rain", "10d", 9.7, 9.7, 9.7, 961,
        85, 1036.8, 961, 0, 4, 356.5, 88, 0.3, 0}},
      {"box.json", box, 2, 1,
       {1485784452, 2208425, "zuwarah", 32.931198, 12.08199, 803, "clouds", "broken clouds", "04d", 15.4, 15.4,
        15.4, 1027, 90, 1027.1, 1027, 0, 5.5, 30, 56, 0, 0}},
      {"find.json", around, 2, 0,
       {1647610710, 2641549, "newtonhill", 57.0333, -2.15, 600, "snow", "light snow", "13n", 275.2, 275.2, 275.2,
        1010, 93, 0, 0, 0, 3.1, 230, 100, 0, 0.5}},
      {"find.json", around, 2, 1,
       {1647610714, 2655138, "bridge of dee", 57.1167, -2.2167, 804, "clouds", "overcast clouds", "04n", 274.3,
        273.7, 274.8, 1010, 96, 0, 0, 0, 3.1, 230, 100, 0, 0}},
      {"group.json", group, 2, 1,
       {1485793175, 703448, "kyiv", 50.45, 30.52, 804, "clouds", "overcast clouds", "04n", -11, -15, -9, 1033, 61,
        0, 0, 10000, 3, 150, 90, 0, 0}},
  };
  const std::string iconBase = "https://openweathermap.org/img/w/";
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Fixture) + " #" + std::to_string(c.Index));
    const std::string text = ReadFixture(c.Fixture);
    Answer(text);
    TLWBaseOpenWeather* client = c.Run(weather);
    EXPECT_EQ(client->LastError(), "");
    EXPECT_EQ(client->JSonResponse(), text);
    ASSERT_EQ(client->Count(), c.Count);
    const TOpenWeatherDataArray data = client->Data();
    ASSERT_EQ(data.size(), static_cast<size_t>(c.Count));
    ExpectRecord(data[c.Index], c.Record, iconBase);
  }
}

// Every record of every fixture against the table that Python's JSON parser made of them
// (scripts/make_weather_tables.py): values as the answer gives them, rounded here as the client
// rounds them.
TEST_F(WeatherTest, EveryRecordMatchesTheReferenceTable) {
  std::ifstream table(DataFile("weather/records.csv"));
  ASSERT_TRUE(table) << "tests/data/weather/records.csv";
  std::string line;
  std::getline(table, line);  // header
  std::string fixture;
  TOpenWeatherDataArray data;
  int rows = 0;
  while (std::getline(table, line)) {
    std::vector<std::string> f;
    for (size_t start = 0;;) {
      const size_t comma = line.find(',', start);
      f.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    ASSERT_EQ(f.size(), 25u) << line;
    SCOPED_TRACE(f[0] + " #" + f[1]);
    if (f[0] != fixture) {
      fixture = f[0];
      Answer(ReadFixture(fixture));
      // The kind of answer is the start of the file's name (below real/ for the answers the
      // service really sent).
      const std::string kind = fixture.substr(fixture.rfind('/') + 1);
      const auto is = [&](const char* k) { return kind.rfind(k, 0) == 0; };
      TLWBaseOpenWeather* client = &weather.Now();
      if (is("forecast")) client = &weather.Forecast();
      if (is("daily")) client = &weather.Daily();
      if (is("box")) weather.Now().ByBox(1, 1, 0, 0, 10);
      else if (is("find")) weather.Now().Around(57, -2, 10);
      else if (is("group")) weather.Now().ByGroupId("524901,703448");
      else client->Query("q=x");
      data = client->Data();
      EXPECT_EQ(client->Count(), std::stoi(f[2]));
    }
    const size_t index = std::stoul(f[1]);
    ASSERT_LT(index, data.size());
    const TOpenWeatherData& d = data[index];
    const auto num = [&](size_t i) { return f[i].empty() ? 0.0 : std::stod(f[i]); };
    const auto round1 = [&](size_t i) { return RoundTo(num(i), -1); };
    EXPECT_DOUBLE_EQ(d.UTCDateTime, UnixToDateTime(std::stoll(f[3])));
    EXPECT_EQ(d.id, std::stoll(f[4]));
    EXPECT_EQ(d.name, f[5]);
    EXPECT_DOUBLE_EQ(d.coord.Lat, f[6].empty() ? -77 : num(6));
    EXPECT_DOUBLE_EQ(d.coord.Lng, f[6].empty() ? -77 : num(7));
    EXPECT_EQ(d.weather.id, std::stoll(f[8]));
    EXPECT_EQ(d.weather.main, f[9]);
    EXPECT_EQ(d.weather.description, f[10]);
    EXPECT_EQ(d.weather.icon, f[11]);
    EXPECT_DOUBLE_EQ(d.temp, round1(12));
    EXPECT_DOUBLE_EQ(d.temp_min, round1(13));
    EXPECT_DOUBLE_EQ(d.temp_max, round1(14));
    EXPECT_DOUBLE_EQ(d.pressure, round1(15));
    EXPECT_EQ(d.humidity, static_cast<int32_t>(num(16)));
    EXPECT_DOUBLE_EQ(d.sea_level, round1(17));
    EXPECT_DOUBLE_EQ(d.grnd_level, round1(18));
    EXPECT_DOUBLE_EQ(d.visibility, num(19));
    EXPECT_DOUBLE_EQ(d.wind.speed, round1(20));
    EXPECT_DOUBLE_EQ(d.wind.deg, round1(21));
    EXPECT_EQ(d.clouds_all, static_cast<int32_t>(num(22)));
    EXPECT_DOUBLE_EQ(d.rain, round1(23));
    EXPECT_DOUBLE_EQ(d.snow, round1(24));
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

TEST_F(WeatherTest, WeatherGivesTheFirstRecordOrAnEmptyOne) {
  const TOpenWeatherData zocca = weather.Now().Weather(44.34, 10.99);
  EXPECT_EQ(zocca.name, "zocca");
  EXPECT_EQ(zocca.id, 3163858);
  EXPECT_EQ(weather.Now().Weather("Zocca").name, "zocca");
  EXPECT_EQ(weather.Now().Weather(3163858).weather.id, 501);
  Answer(R"({"cod":"404","message":"city not found"})", 404);
  const TOpenWeatherData none = weather.Now().Weather("Nowhere");
  EXPECT_EQ(none.name, "");
  EXPECT_EQ(none.UTCDateTime, 0);
  EXPECT_EQ(none.coord.Lat, -77);
}

// Members that an answer leaves out read as their defaults; they make no error.
TEST(WeatherRecord, MissingMembersAndTheirDefaults) {
  struct TCase {
    const char* Json;
    bool Result;  // JsonToOpenWeatherData
    double Dt;
    double Lat;
    double Temp;
    double Rain;
    int64_t Id;
  };
  const double day = UnixToDateTime(1661870592);
  const TCase cases[] = {
      {R"({})", false, 0, -77, 0, 0, 0},
      {R"({"weather":[{"id":500}],"main":{"temp":1}})", false, 0, -77, 0, 0, 0},  // no dt: nothing read
      {R"({"dt":1661870592,"main":{"temp":21.26},"wind":{"speed":2}})", false, day, -77, 21.3, 0, 0},
      {R"({"dt":1661870592,"weather":[]})", false, day, -77, 0, 0, 0},
      {R"({"dt":1661870592,"weather":[{}],"coord":{"lon":3}})", true, day, -77, 0, 0, 0},
      {R"({"dt":1661870592,"weather":[{"id":800}],"coord":{"lat":0,"lon":0}})", true, day, 0, 0, 0, 0},
      // Rain: the last 3 hours when given, else the last hour, whatever the order.
      {R"({"dt":1661870592,"rain":{"1h":1.04,"3h":2.56}})", false, day, -77, 0, 2.6, 0},
      {R"({"dt":1661870592,"rain":{"3h":2.56,"1h":1.04}})", false, day, -77, 0, 2.6, 0},
      {R"({"dt":1661870592,"rain":{"1h":1.04}})", false, day, -77, 0, 1.0, 0},
      // Values that are no numbers are left out.
      {R"({"dt":1661870592,"main":{"temp":null},"rain":null,"coord":{"lat":"x","lon":1},"id":"abc"})", false, day,
       -77, 0, 0, 0},
      {R"({"dt":1661870592,"main":{"temp":1e999},"id":99999999999})", false, day, -77, 0, 0, 99999999999},
      // The city's id, not the condition's nor the station's.
      {R"({"weather":[{"id":500}],"sys":{"id":7},"dt":1661870592,"id":42})", true, day, -77, 0, 0, 42},
      // Only the first condition of the weather array is read.
      {R"({"dt":1661870592,"weather":[{"id":500,"main":"Rain"},{"id":701,"main":"Mist"}]})", true, day, -77, 0, 0, 0},
  };
  TLWWeather client;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Json);
    TOpenWeatherData d;
    d.name = "left over";
    EXPECT_EQ(client.JsonToOpenWeatherData(c.Json, d), c.Result);
    EXPECT_DOUBLE_EQ(d.UTCDateTime, c.Dt);
    EXPECT_DOUBLE_EQ(d.coord.Lat, c.Lat);
    EXPECT_NEAR(d.temp, c.Temp, 1e-9);
    EXPECT_NEAR(d.rain, c.Rain, 1e-9);
    EXPECT_EQ(d.id, c.Id);
    EXPECT_EQ(d.name, "");
  }
  TOpenWeatherData first;
  EXPECT_TRUE(client.JsonToOpenWeatherData(
      R"({"dt":1,"weather":[{"id":500,"main":"Rain"},{"id":701,"main":"Mist"}],"name":"S\u00C3O \"Paulo\""})", first));
  EXPECT_EQ(first.weather.id, 500);
  EXPECT_EQ(first.weather.main, "rain");
  EXPECT_EQ(first.name, "são \"paulo\"");
}

TEST(WeatherRecord, ThePlaceOfAnAnswerIsItsOwnOrItsCitys) {
  struct TCase {
    const char* Name;
    std::string Json;
    int64_t Id;
    const char* City;
    double Lat, Lng;
  };
  const TCase cases[] = {
      {"current", ReadFixture("current.json"), 3163858, "zocca", 44.34, 10.99},
      {"reordered", ReadFixture("current_reordered.json"), 3163858, "zocca", 44.34, 10.99},
      {"forecast", ReadFixture("forecast.json"), 3163858, "zocca", 44.34, 10.99},
      {"daily", ReadFixture("daily.json"), 3163858, "zocca", 44.34, 10.99},
      {"nothing", "{\"cod\":\"200\"}", 5, "kept", -77, -77},
  };
  TLWForecast client;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOpenWeatherData d;
    d.id = 5;
    d.name = "kept";
    d.temp = 12;
    client.JsonToOpenWeatherDataIdNameCoord(c.Json, d, false);
    EXPECT_EQ(d.id, c.Id);
    EXPECT_EQ(d.name, c.City);
    EXPECT_DOUBLE_EQ(d.coord.Lat, c.Lat);
    EXPECT_DOUBLE_EQ(d.coord.Lng, c.Lng);
    EXPECT_EQ(d.temp, 12);
    client.JsonToOpenWeatherDataIdNameCoord(c.Json, d, true);
    EXPECT_EQ(d.temp, 0);
  }
}

// ---- Answers that are errors ------------------------------------------------------------------------

TEST_F(WeatherTest, AnAnswerThatIsNoWeatherIsAnErrorAndIsNotCached) {
  TempDir cache;
  weather.setLocalCache(cache.path().string());
  std::string nested;
  for (int i = 0; i < 1000; ++i) nested += "{\"a\":";
  const std::string current = ReadFixture("current.json");
  struct TCase {
    const char* Name;
    int Status;
    const char* ContentType;
    std::string Body;
    int32_t LastStatus;
    const char* Reason;  // a part of LastError
  };
  const TCase cases[] = {
      {"truncated", 200, "application/json", current.substr(0, current.size() / 2), 200, "not a complete JSON object"},
      {"HTML page with 200", 200, "text/html", "<html><body><h1>Service unavailable</h1></body></html>", 200,
       "<h1>Service unavailable</h1>"},
      {"empty", 200, "application/json", "", 200, "not a complete JSON object"},
      {"NaN", 200, "application/json", R"({"dt":1,"main":{"temp":NaN}})", 200, "not a complete JSON object"},
      {"a top-level array", 200, "application/json", "[" + current + "]", 200, "not a complete JSON object"},
      {"nested too deep", 200, "application/json", nested, 200, "nests too deep"},
      {"error code in a 200 answer", 200, "application/json", R"({"cod":"404","message":"city not found"})", 200,
       "404: city not found"},
      {"error code that is no number", 200, "application/json", R"({"cod":"x","message":"bad \"key\""})", 200,
       "the service answered x: bad \"key\""},
      {"unknown city", 404, "application/json", R"({"cod":"404","message":"city not found"})", 404,
       "HTTP status 404: {\"cod\":\"404\",\"message\":\"city not found\"}"},
      {"bad key", 401, "application/json",
       R"({"cod":401, "message": "Invalid API key. Please see https://openweathermap.org/faq#error401 for more info."})",
       401, "HTTP status 401: {\"cod\":401, \"message\": \"Invalid API key."},
      {"server error page", 500, "text/html", "<html>Internal error</html>", 500, "HTTP status 500: <html>"},
      {"too large", 200, "application/json", std::string(10 << 20, ' ') + current, -1, "no answer from"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Answer(c.Body, c.Status, c.ContentType);
    EXPECT_EQ(weather.Now().ByCity("Zocca"), 0);
    EXPECT_EQ(weather.Now().Count(), 0);
    EXPECT_TRUE(weather.Now().Data().empty());
    EXPECT_EQ(weather.Now().JSonResponse(), "");
    EXPECT_EQ(weather.Now().LastStatus(), c.LastStatus);
    EXPECT_NE(weather.Now().LastError().find(c.Reason), std::string::npos) << weather.Now().LastError();
    EXPECT_EQ(weather.Now().Weather("Zocca").name, "");
    EXPECT_FALSE(fs::exists(cache.path() / "OPENWEATHER") && !fs::is_empty(cache.path() / "OPENWEATHER"));
  }
  // The next good answer is read and cached.
  Answer(current);
  EXPECT_EQ(weather.Now().ByCity("Zocca"), 1);
  EXPECT_EQ(weather.Now().LastError(), "");
  EXPECT_EQ(weather.Now().LastStatus(), 200);
  EXPECT_FALSE(fs::is_empty(cache.path() / "OPENWEATHER"));
}

TEST(WeatherServer, AServerThatResetsOrNeverAnswersEndsTheRequestWithAnError) {
  struct TCase {
    const char* Name;
    test::TRawServer::THandler Handler;
  };
  const TCase cases[] = {
      {"closes without answer", [](test::TRawServer::TConnection& c) { c.ReadRequest(); }},
      {"never answers",
       [](test::TRawServer::TConnection& c) {
         c.ReadRequest();
         c.Pause(5000);
       }},
      {"drips its answer",
       [](test::TRawServer::TConnection& c) {
         c.ReadRequest();
         if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n")) return;
         for (int i = 0; i < 50 && c.Send(" ") && c.Pause(100); ++i) {
         }
       }},
      {"stops in the middle of the body",
       [](test::TRawServer::TConnection& c) {
         c.ReadRequest();
         c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n{\"dt\":1,");
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir cache;
    test::TRawServer server(c.Handler);
    TLWWeather client;
    client.setApi(server.Url("/data/2.5/"));
    client.setLocalCache(cache.path().string());
    client.Http().setResponseTimout(300);
    client.Http().Client().setRequestDeadline(800);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.ByCity("Zocca"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(client.LastStatus(), -1);
    EXPECT_NE(client.LastError().find("no answer from"), std::string::npos) << client.LastError();
    EXPECT_EQ(client.Count(), 0);
    EXPECT_FALSE(fs::exists(cache.path() / "OPENWEATHER") && !fs::is_empty(cache.path() / "OPENWEATHER"));
  }
}

// ---- Cache, archive --------------------------------------------------------------------------------

TEST_F(WeatherTest, ACachedAnswerServesForItsMinutes) {
  TempDir cache;
  weather.setLocalCache(cache.path().string() + "/");
  EXPECT_EQ(weather.Now().LocalCache(), cache.path().string() + "/OPENWEATHER/");
  ASSERT_EQ(weather.Now().ByCity("Zocca"), 1);
  ASSERT_EQ(server.RequestCount(), 1u);
  const std::string url = server.Url("/data/2.5/weather?q=Zocca&appid=KEY&lang=fr&units=metric");
  const fs::path file = cache.path() / "OPENWEATHER" / Crc32Str(url);
  ASSERT_TRUE(fs::exists(file));

  struct TCase {
    int32_t MaxMinutes;
    int AgeMinutes;
    size_t Requests;  // made by this row
  };
  const TCase cases[] = {
      {60, 0, 0}, {60, 59, 0}, {60, 61, 1}, {10, 11, 1}, {10, 9, 0}, {0, 60 * 24 * 30, 0}, {-1, 60 * 24 * 30, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.MaxMinutes) + " min, " + std::to_string(c.AgeMinutes) + " min old");
    weather.setMaxMinutesInCache(c.MaxMinutes);
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(c.AgeMinutes));
    server.ClearRequests();
    ASSERT_EQ(weather.Now().ByCity("Zocca"), 1);
    EXPECT_EQ(weather.Now().Data()[0].name, "zocca");
    EXPECT_EQ(weather.Now().LastStatus(), 200);
    EXPECT_EQ(server.RequestCount(), c.Requests);
  }
  // A damaged cache file is fetched again.
  std::ofstream(file, std::ios::trunc) << "{\"dt\":";
  server.ClearRequests();
  EXPECT_EQ(weather.Now().ByCity("Zocca"), 1);
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(weather.Now().LastError(), "");
  // No cache folder: every request goes out.
  weather.setLocalCache("");
  EXPECT_EQ(weather.Now().LocalCache(), "");
  server.ClearRequests();
  weather.Now().ByCity("Zocca");
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(WeatherTest, AnArchiveEntryAnswersWithoutTheNetwork) {
  TempDir source, cache;
  const std::string url = server.Url("/data/2.5/forecast?q=Zocca&appid=KEY&lang=fr&units=metric");
  fs::create_directories(source.path() / "OPENWEATHER");
  std::ofstream(source.path() / "OPENWEATHER" / Crc32Str(url)) << ReadFixture("forecast.json");
  const std::string zipFile = (cache.path() / "map.zip").string();
  TLWMapZip::CreateMapZipFromDirectory(zipFile, source.path().string());
  TLWMapZip zip(zipFile, cache.path().string());
  weather.setLocalCache(cache.path().string());
  weather.setMapZip(&zip);
  Answer("down", 503, "text/plain");
  EXPECT_EQ(weather.Forecast().ByCity("Zocca"), 4);
  EXPECT_EQ(weather.Forecast().Data()[3].weather.id, 804);
  EXPECT_EQ(server.RequestCount(), 0u);
  // An entry the archive lacks goes to the network.
  EXPECT_EQ(weather.Forecast().ByCity("Modena"), 0);
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(weather.Forecast().LastStatus(), 503);
  weather.setMapZip(nullptr);
}

// ---- Calls per minute, threads ----------------------------------------------------------------------

class WeatherClockTest : public WeatherTest {
protected:
  void SetUp() override {
    WeatherTest::SetUp();
    SetClock(clock);
  }
  void TearDown() override { ResetClock(); }

  // Whether the request count reaches N within a second.
  bool RequestsReach(size_t N) {
    for (int i = 0; i < 200 && server.RequestCount() < N; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return server.RequestCount() >= N;
  }

  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000000);
};

TEST_F(WeatherClockTest, MaxCallByMinuteHoldsARequestUntilTheMinuteHasPassed) {
  weather.setMaxCallByMinute(2);
  EXPECT_EQ(weather.Now().MaxCallByMinute(), 2);
  EXPECT_EQ(weather.Now().ByCity("A"), 1);
  clock->AdvanceMs(30000);
  EXPECT_EQ(weather.Now().ByCity("B"), 1);
  std::atomic<int32_t> third{-1};
  std::thread worker([&] { third = weather.Now().ByCity("C"); });
  EXPECT_FALSE(RequestsReach(3));  // the third waits: two requests in the last minute
  clock->AdvanceMs(30001);         // the first one leaves the window
  worker.join();
  EXPECT_EQ(third.load(), 1);
  EXPECT_EQ(server.RequestCount(), 3u);
  // Each client counts its own requests.
  EXPECT_EQ(weather.Forecast().ByCity("A"), 1);
}

TEST_F(WeatherClockTest, AbortEndsTheWaitForTheMinute) {
  weather.setMaxCallByMinute(1);
  EXPECT_EQ(weather.Now().ByCity("A"), 1);
  std::atomic<int32_t> second{-1};
  std::thread worker([&] { second = weather.Now().ByCity("B"); });
  EXPECT_FALSE(RequestsReach(2));
  weather.Now().Http().setAbort(true);
  worker.join();
  EXPECT_EQ(second.load(), 0);
  EXPECT_EQ(weather.Now().LastStatus(), -1);
  EXPECT_NE(weather.Now().LastError().find("abandoned"), std::string::npos);
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(WeatherClockTest, CachedAnswersAndNoLimitDoNotWait) {
  TempDir cache;
  weather.setLocalCache(cache.path().string());
  weather.setMaxCallByMinute(1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(weather.Now().ByCity("Zocca"), 1);
  EXPECT_EQ(server.RequestCount(), 1u);
  weather.setLocalCache("");
  weather.setMaxCallByMinute(0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(weather.Now().ByCity("Zocca"), 1);
  EXPECT_EQ(server.RequestCount(), 6u);
}

TEST_F(WeatherTest, ThreadsSharingAClientEachReadTheirOwnAnswer) {
  route = [](const TRecordedRequest& Request, TTestResponse& Response) {
    const size_t at = Request.Query.find("q=");
    const std::string city = Request.Query.substr(at + 2, Request.Query.find('&', at) - at - 2);
    Response.ContentType = "application/json";
    Response.Body = R"({"dt":1,"weather":[{"id":800,"icon":"01d"}],"name":")" + city + R"(","id":1})";
  };
  TLWWeather& client = weather.Now();
  client.setMaxCallByMinute(0);
  std::atomic<int> wrong{0};
  auto work = [&](const std::string& City) {
    for (int i = 0; i < 20; ++i) {
      if (client.Weather(City).name != City) ++wrong;
      TLWOpenWeatherLock hold(client);
      if (client.ByCity(City) != 1 || client.Data()[0].name != City || client.JSonResponse().find(City) == std::string::npos)
        ++wrong;
    }
  };
  std::thread a(work, "aa"), b(work, "bb");
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(server.RequestCount(), 80u);
}

// ---- The facade ----------------------------------------------------------------------------------

TEST(WeatherFacade, SettingsReachTheThreeClients) {
  TLWOpenWeather w;
  TempDir cache;
  // Defaults.
  EXPECT_EQ(w.Lang(), "fr");
  EXPECT_EQ(w.Units(), metric);
  EXPECT_EQ(w.MaxCallByMinute(), 60);
  EXPECT_EQ(w.MaxMinutesInCache(), 60);
  w.setKey("k1");
  w.setLang("en");
  w.setLocalCache(cache.path().string());
  w.setUnits(imperial);
  w.setMaxCallByMinute(7);
  w.setMaxMinutesInCache(15);
  EXPECT_EQ(w.Key(), "k1");
  EXPECT_EQ(w.Lang(), "en");
  EXPECT_EQ(w.LocalCache(), cache.path().string());
  EXPECT_EQ(w.Units(), imperial);
  EXPECT_EQ(w.MaxCallByMinute(), 7);
  EXPECT_EQ(w.MaxMinutesInCache(), 15);
  const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  for (TLWBaseOpenWeather* c : std::vector<TLWBaseOpenWeather*>{&w.Now(), &w.Forecast(), &w.Daily()}) {
    EXPECT_EQ(c->Key(), "k1");
    EXPECT_EQ(c->Lang(), "en");
    EXPECT_EQ(c->LocalCache(), cache.path().string() + sep + "OPENWEATHER" + sep);
    EXPECT_EQ(c->Units(), imperial);
    EXPECT_EQ(c->MaxCallByMinute(), 7);
    EXPECT_EQ(c->MaxMinutesInCache(), 15);
    EXPECT_EQ(c->Api(), "https://api.openweathermap.org/data/2.5/");
    EXPECT_EQ(c->BaseFilenameIcon(), "https://openweathermap.org/img/w/%s.png");
  }
  EXPECT_EQ(w.Now().ApiUrl(), "https://api.openweathermap.org/data/2.5/weather?");
  EXPECT_EQ(w.Forecast().ApiUrl(), "https://api.openweathermap.org/data/2.5/forecast?");
  EXPECT_EQ(w.Daily().ApiUrl(), "https://api.openweathermap.org/data/2.5/forecast/daily?");
}

}  // namespace
}  // namespace orvane
