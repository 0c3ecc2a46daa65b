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

  // Files one value by its path below the record (From on).
  void file(TRecordState& R, size_t From, const std::string& Value) {
    const size_t depth = FPath.size() - From;
    const std::string& k0 = FPath[From];
    const std::string empty;
    const std::string& k1 = depth >= 2 ? FPath[From + 1] : empty;
    TOpenWeatherItem& it = *R.Item;
    TOpenWeatherData& d = it.Data;
    double n = 0;
    if (depth == 1) {
      if (k0 == "name") {
        d.name = textOf(Value);
        it.HasName = true;
        return;
      }
      if (!numberOf(Value, n)) return;
      if (k0 == "dt") {
        d.UTCDateTime = UnixToDateTime(SafeTrunc(n));
        it.HasDt = true;
      } else if (k0 == "id") {
        d.id = SafeTrunc(n);
        it.HasId = true;
      } else if (k0 == "visibility") {
        d.visibility = n;
      } else if (k0 == "temp") {
        d.temp = rounded(n);
      } else if (k0 == "pressure") {
        d.pressure = rounded(n);
      } else if (k0 == "sea_level") {
        d.sea_level = rounded(n);
      } else if (k0 == "grnd_level") {
        d.grnd_level = rounded(n);
      } else if (k0 == "humidity") {
        d.humidity = SafeRound32(n);
      } else if (k0 == "speed") {
        d.wind.speed = rounded(n);
      } else if (k0 == "deg") {
        d.wind.deg = rounded(n);
      } else if (k0 == "clouds") {
        d.clouds_all = SafeRound32(n);
      } else if (k0 == "rain") {
        R.Rain.offer(rounded(n), 2);
      } else if (k0 == "snow") {
        R.Snow.offer(rounded(n), 2);
      }
      return;
    }
    if (depth == 3 && k0 == "weather" && k1.empty()) {
      if (R.WeatherObjects != 1) return;
      const std::string& k2 = FPath[From + 2];
      if (k2 == "id") {
        if (numberOf(Value, n)) d.weather.id = SafeTrunc(n);
      } else if (k2 == "main") {
        d.weather.main = textOf(Value);
      } else if (k2 == "description") {
        d.weather.description = textOf(Value);
      } else if (k2 == "icon") {
        d.weather.icon = textOf(Value);
      }
      return;
    }
    if (depth != 2 || !numberOf(Value, n)) return;
    if (k0 == "coord") {
      if (k1 == "lon") {
        d.coord.Lng = n;
      } else if (k1 == "lat") {
        d.coord.Lat = n;
        it.HasLat = true;
      }
    } else if (k0 == "main") {
      if (k1 == "temp") d.temp = rounded(n);
      else if (k1 == "temp_min") d.temp_min = rounded(n);
      else if (k1 == "temp_max") d.temp_max = rounded(n);
      else if (k1 == "pressure") d.pressure = rounded(n);
      else if (k1 == "sea_level") d.sea_level = rounded(n);
      else if (k1 == "grnd_level") d.grnd_level = rounded(n);
      else if (k1 == "humidity") d.humidity = SafeRound32(n);
    } else if (k0 == "temp") {
      if (k1 == "day") d.temp = rounded(n);
      else if (k1 == "min") d.temp_min = rounded(n);
      else if (k1 == "max") d.temp_max = rounded(n);
    } else if (k0 == "wind") {
      if (k1 == "speed") d.wind.speed = rounded(n);
      else if (k1 == "deg") d.wind.deg = rounded(n);
    } else if (k0 == "clouds") {
      if (k1 == "all" || k1 == "today") d.clouds_all = SafeRound32(n);
    } else if (k0 == "rain" || k0 == "snow") {
      TVolume& v = k0 == "rain" ? R.Rain : R.Snow;
      if (k1 == "3h") v.offer(rounded(n), 3);
      else if (k1 == "1h") v.offer(rounded(n), 1);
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
