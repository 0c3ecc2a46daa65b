// The weather answer reader: one pass of the JSON event scanner, which keeps the path of keys
// from the top-level object to the value in hand and files each value by that path.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/lwtJSON.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwEncoding.h"
#include "platform/lwSysUtils.h"
#include "services/ulwOpenWeather_reader.h"

namespace orvane {

namespace {

// A number of the answer; false for anything else (null, text, NaN, overflow).
bool numberOf(const std::string& Text, double& Value) {
  const double v = StrToDoubleDef(Text, NAN);
  if (!std::isfinite(v)) return false;
  Value = v;
  return true;
}

// Rounded to one decimal; values too large to carry a decimal stay as they are.
double rounded(double V) { return std::fabs(V) < 1e15 ? RoundTo(V, -1) : V; }

std::string textOf(const std::string& Raw) { return UnicodeLowerCase(UTF8Escape(Raw)); }

// Rain or snow: the 3-hour volume wins over the 1-hour one, whatever their order.
struct TVolume {
  double Value = 0;
  int32_t Rank = 0;  // 0 none, 1 "1h", 2 a plain number, 3 "3h"
  void offer(double V, int32_t R) {
    if (R >= Rank) {
      Value = V;
      Rank = R;
    }
  }
};

// One record being read, with the count of objects its weather array opened.
struct TRecordState {
  TOpenWeatherItem* Item = nullptr;
  int32_t WeatherObjects = 0;
  TVolume Rain;
  TVolume Snow;
};

// How a value is read: as a number (a value that is none leaves the field alone) or as text.
enum TValueKind : uint8_t { vkNumber, vkText };

// Where one value of a record goes: its path below the record (keys joined by "/", an array
// item's key being ""), how it is read, and what it sets (N for a number, Text for a text).
struct TFieldRule {
  std::string_view Path;
  TValueKind Kind;
  bool FirstWeatherOnly;  // a member of the weather array's objects: read in its first only
  void (*Set)(TRecordState& R, double N, const std::string& Text);
};

TOpenWeatherData& dataOf(TRecordState& R) { return R.Item->Data; }

constexpr TFieldRule kFieldRules[] = {
    // Members of the record itself (daily forecasts carry temp, pressure, wind... here).
    {"name", vkText, false,
     [](TRecordState& R, double, const std::string& T) {
       dataOf(R).name = T;
       R.Item->HasName = true;
     }},
    {"dt", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) {
       dataOf(R).UTCDateTime = UnixToDateTime(SafeTrunc(N));
       R.Item->HasDt = true;
     }},
    {"id", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) {
       dataOf(R).id = SafeTrunc(N);
       R.Item->HasId = true;
     }},
    {"visibility", vkNumber, false, [](TRecordState& R, double N, const std::string&) { dataOf(R).visibility = N; }},
    {"temp", vkNumber, false, [](TRecordState& R, double N, const std::string&) { dataOf(R).temp = rounded(N); }},
    {"pressure", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).pressure = rounded(N); }},
    {"sea_level", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).sea_level = rounded(N); }},
    {"grnd_level", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).grnd_level = rounded(N); }},
    {"humidity", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).humidity = SafeRound32(N); }},
    {"speed", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).wind.speed = rounded(N); }},
    {"deg", vkNumber, false, [](TRecordState& R, double N, const std::string&) { dataOf(R).wind.deg = rounded(N); }},
    {"clouds", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).clouds_all = SafeRound32(N); }},
    {"rain", vkNumber, false, [](TRecordState& R, double N, const std::string&) { R.Rain.offer(rounded(N), 2); }},
    {"snow", vkNumber, false, [](TRecordState& R, double N, const std::string&) { R.Snow.offer(rounded(N), 2); }},
    // The first object of the weather array.
    {"weather//id", vkNumber, true,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).weather.id = SafeTrunc(N); }},
    {"weather//main", vkText, true, [](TRecordState& R, double, const std::string& T) { dataOf(R).weather.main = T; }},
    {"weather//description", vkText, true,
     [](TRecordState& R, double, const std::string& T) { dataOf(R).weather.description = T; }},
    {"weather//icon", vkText, true, [](TRecordState& R, double, const std::string& T) { dataOf(R).weather.icon = T; }},
    // Objects of the record.
    {"coord/lon", vkNumber, false, [](TRecordState& R, double N, const std::string&) { dataOf(R).coord.Lng = N; }},
    {"coord/lat", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) {
       dataOf(R).coord.Lat = N;
       R.Item->HasLat = true;
     }},
    {"main/temp", vkNumber, false, [](TRecordState& R, double N, const std::string&) { dataOf(R).temp = rounded(N); }},
    {"main/temp_min", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).temp_min = rounded(N); }},
    {"main/temp_max", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).temp_max = rounded(N); }},
    {"main/pressure", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).pressure = rounded(N); }},
    {"main/sea_level", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).sea_level = rounded(N); }},
    {"main/grnd_level", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).grnd_level = rounded(N); }},
    {"main/humidity", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).humidity = SafeRound32(N); }},
    {"temp/day", vkNumber, false, [](TRecordState& R, double N, const std::string&) { dataOf(R).temp = rounded(N); }},
    {"temp/min", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).temp_min = rounded(N); }},
    {"temp/max", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).temp_max = rounded(N); }},
    {"wind/speed", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).wind.speed = rounded(N); }},
    {"wind/deg", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).wind.deg = rounded(N); }},
    {"clouds/all", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).clouds_all = SafeRound32(N); }},
    {"clouds/today", vkNumber, false,
     [](TRecordState& R, double N, const std::string&) { dataOf(R).clouds_all = SafeRound32(N); }},
    {"rain/3h", vkNumber, false, [](TRecordState& R, double N, const std::string&) { R.Rain.offer(rounded(N), 3); }},
    {"rain/1h", vkNumber, false, [](TRecordState& R, double N, const std::string&) { R.Rain.offer(rounded(N), 1); }},
    {"snow/3h", vkNumber, false, [](TRecordState& R, double N, const std::string&) { R.Snow.offer(rounded(N), 3); }},
    {"snow/1h", vkNumber, false, [](TRecordState& R, double N, const std::string&) { R.Snow.offer(rounded(N), 1); }},
};

class TWeatherReader : public TSAJ {
 public:
  TWeatherReader(TOpenWeatherAnswer& Answer, size_t MaxItems) : FAnswer(Answer), FMaxItems(MaxItems) {
    FTop.Item = &FAnswer.Top;
    FCity.Item = &FAnswer.City;
  }

  void finish(const std::string& BaseFilenameIcon) {
    finishRecord(FTop, BaseFilenameIcon);
    finishRecord(FCity, BaseFilenameIcon);
    for (size_t i = 0; i < FItemStates.size(); ++i) {
      FItemStates[i].Item = &FAnswer.Items[i];
      finishRecord(FItemStates[i], BaseFilenameIcon);
    }
  }

protected:
  void StartElement(const std::string& Name) override { FPath.push_back(AsciiLowerCase(Name)); }
  void EndElement() override {
    if (!FPath.empty()) FPath.pop_back();
  }
  void StartObject() override {
    ++FDepth;
    // An object of the top-level list is a new item.
    if (FDepth == 2 && FPath.size() == 2 && FPath[0] == "list" && FPath[1].empty() &&
        FAnswer.Items.size() < FMaxItems) {
      FAnswer.Items.emplace_back();
      FItemStates.emplace_back();
      FInItem = true;
      return;
    }
    size_t from = 0;
    TRecordState* r = recordOf(from);
    if (r != nullptr && FPath.size() == from + 2 && FPath[from] == "weather" && FPath[from + 1].empty()) {
      if (++r->WeatherObjects == 1) r->Item->HasWeather = true;
    }
  }
  void EndObject() override {
    if (FDepth == 2 && FPath.size() == 2 && FPath[0] == "list") FInItem = false;
    --FDepth;
  }
  void SetElementValue(const std::string& Value) override {
    if (FPath.size() == 1) topLevel(FPath[0], Value);
    size_t from = 0;
    TRecordState* r = recordOf(from);
    if (r != nullptr) file(*r, from, Value);
  }

private:
  // The record the current path belongs to, and where its own path begins.
  TRecordState* recordOf(size_t& From) {
    if (FPath.empty()) return nullptr;
    if (FPath[0] == "list") {
      if (FPath.size() >= 2 && FPath[1].empty() && FInItem && !FItemStates.empty()) {
        From = 2;
        FItemStates.back().Item = &FAnswer.Items.back();
        return &FItemStates.back();
      }
      return nullptr;
    }
    if (FPath[0] == "city") {
      From = 1;
      return &FCity;
    }
    From = 0;
    return &FTop;
  }

  void topLevel(const std::string& Key, const std::string& Value) {
    double n = 0;
    if (Key == "cnt" && numberOf(Value, n)) {
      FAnswer.HasCount = true;
      FAnswer.ListCount = SafeTrunc(n);
      FHasCnt = true;
    } else if (Key == "count" && !FHasCnt && numberOf(Value, n)) {
      FAnswer.HasCount = true;
      FAnswer.ListCount = SafeTrunc(n);
    } else if (Key == "cod") {
      FAnswer.Cod = Value;
    } else if (Key == "message") {
      FAnswer.Message = UTF8Escape(Value);
    }
  }

  // The path below the record (From on) is Path, whose keys are joined by "/".
  bool pathIs(size_t From, std::string_view Path) const {
    for (size_t i = From; i < FPath.size(); ++i) {
      const size_t slash = Path.find('/');
      if (FPath[i] != Path.substr(0, slash)) return false;
      if (slash == std::string_view::npos) return i + 1 == FPath.size();
      Path.remove_prefix(slash + 1);
    }
    return false;
  }

  // Files one value by its path below the record (From on), as the table of fields says.
  void file(TRecordState& R, size_t From, const std::string& Value) {
    for (const TFieldRule& rule : kFieldRules) {
      if (!pathIs(From, rule.Path)) continue;
      // Only the first object of the weather array is read.
      if (rule.FirstWeatherOnly && R.WeatherObjects != 1) return;
      double n = 0;
      if (rule.Kind == vkText) rule.Set(R, n, textOf(Value));
      else if (numberOf(Value, n)) rule.Set(R, n, {});
      return;
    }
  }

  static void finishRecord(TRecordState& R, const std::string& BaseFilenameIcon) {
    TOpenWeatherData& d = R.Item->Data;
    if (R.Rain.Rank > 0) d.rain = R.Rain.Value;
    if (R.Snow.Rank > 0) d.snow = R.Snow.Value;
    // A position needs its latitude; a longitude alone is no position.
    if (!R.Item->HasLat) d.coord = TLatLng{-77, -77};
    if (!d.weather.icon.empty()) {
      std::string url = BaseFilenameIcon;
      const size_t at = url.find("%s");
      if (at != std::string::npos) url.replace(at, 2, d.weather.icon);
      d.weather.FilenameIcon = std::move(url);
    }
  }

  TOpenWeatherAnswer& FAnswer;
  size_t FMaxItems;
  std::vector<std::string> FPath;
  int32_t FDepth = 0;
  bool FInItem = false;
  bool FHasCnt = false;
  TRecordState FTop;
  TRecordState FCity;
  std::vector<TRecordState> FItemStates;
};

}  // namespace

bool ReadOpenWeatherAnswer(std::string_view Text, const std::string& BaseFilenameIcon,
                           TOpenWeatherAnswer& Answer, std::string& Error, size_t MaxItems) {
  Answer = TOpenWeatherAnswer{};
  Error.clear();
  TWeatherReader reader(Answer, MaxItems);
  bool ok = false;
  try {
    ok = reader.ParseJSON(Text);
  } catch (const ESAJError& e) {
    Error = std::string("the answer nests too deep: ") + e.what();
    return false;
  }
  if (!ok) {
    Error = "the answer is not a complete JSON object";
    return false;
  }
  reader.finish(BaseFilenameIcon);
  return true;
}

}  // namespace orvane
