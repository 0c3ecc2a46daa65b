// The reader of the weather service's JSON answers, by member name: the records of a
// current-weather answer, of the items of a "list" (forecasts, groups, boxes, neighbourhoods)
// and the place of the answer (its own id, name and position, or its "city" block).
//
// Item members read (keys in any letter case; a path below an item):
//   dt; coord.lon, coord.lat; the first object of weather: id, main, description, icon;
//   main.temp, main.temp_min, main.temp_max, main.pressure, main.sea_level, main.grnd_level,
//   main.humidity; temp as a number or as the object of a daily forecast (day, min, max);
//   pressure, humidity, sea_level, grnd_level at the item's level (daily forecasts);
//   id, name, visibility; wind.speed, wind.deg, or speed and deg (daily forecasts);
//   clouds.all, clouds.today or clouds as a number; rain and snow as "3h", else "1h", or a
//   number (daily forecasts).
// Values that are not numbers where numbers are expected (null, text, NaN, overflow) leave the
// field as it was; a position is kept only when it is a finite number. Texts are decoded from
// their JSON escapes and lower-cased.
//
// Failures. The reader never raises: a text that is no complete JSON object answers false with
// the reason in Error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"
#include "services/ulwOpenWeather.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// One record as read, with what it held.
struct TOpenWeatherItem {
  TOpenWeatherData Data;
  bool HasDt = false;
  bool HasWeather = false;
  bool HasLat = false;
  bool HasId = false;
  bool HasName = false;
};

struct TOpenWeatherAnswer {
  TOpenWeatherItem Top;                 // the answer read as one record
  std::vector<TOpenWeatherItem> Items;  // the objects of the top-level "list", in order
  TOpenWeatherItem City;                // the "city" block (id, name, coord)
  bool HasCount = false;  // a top-level "cnt" or, failing that, "count"
  int64_t ListCount = 0;
  std::string Cod;      // the top-level "cod" as written ("" when absent)
  std::string Message;  // the top-level "message", decoded
};

// Reads Text (a JSON object) into Answer. BaseFilenameIcon gives each record's FilenameIcon
// ("%s" = its icon code). At most MaxItems list items are kept. False with the reason in Error
// when Text is no complete JSON object (nothing is then guaranteed about Answer).
bool ReadOpenWeatherAnswer(std::string_view Text, const std::string& BaseFilenameIcon,
                           TOpenWeatherAnswer& Answer, std::string& Error,
                           size_t MaxItems = 100000);

}  // namespace orvane
ORVANE_PUBLIC_END
