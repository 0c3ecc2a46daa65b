// The weather along a line or inside a polygon, drawn by a worker thread with the weather client:
// markers with the forecast every few kilometres and the line's stretches coloured by it, or the
// current weather of the stations inside a polygon.
//
// The worker only asks the weather client (which it shares, so freeing the manager's client
// handle under it is harmless); everything that touches shapes runs on the main thread, posted
// with the job's token. The line cancels its job when it goes, and the weather group is looked
// up by name at each step, so the job never holds a pointer to a shape or group that may be
// freed under it.
//
// Failures. A failed weather request leaves its step of the line, or the polygon, without a
// marker; nothing raises and no event reports it (the weather client's LastError tells the last
// reason).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "services/ulwOpenWeather.h"
#include "shapes/ulwNativeShape_line.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The item of a weather marker: the weather record it shows (owned by the marker).
class TOpenWeatherStationData : public TObject {
public:
  explicit TOpenWeatherStationData(const TOpenWeatherData& Data) : FData(Data) {}
  const TOpenWeatherData& Data() const noexcept { return FData; }

private:
  TOpenWeatherData FData;
};

// The colour of a stretch for a weather condition: 800 to 804 "#01aa46", 900 to 999 "#dc2b28",
// any other "#ff6e00".
uint32_t WeatherIdColor(int64_t WeatherId);

class TThreadWeatherRoute : public TLWLineWeatherJob, public std::enable_shared_from_this<TThreadWeatherRoute> {
public:
  // Starts the job at once (main thread) for Line (a polygon: its stations first, then its
  // outline) into the group named WeatherGroupName: every KmDistance km a forecast (entry
  // DateTimeIndex) gives a marker and colours the stretch up to the next position. At the end
  // Line->doWeatherComplete() runs on the main thread.
  static std::shared_ptr<TThreadWeatherRoute> Create(std::shared_ptr<TLWOpenWeather> Weather,
                                                     const std::string& WeatherGroupName, TLWShapeLine* Line,
                                                     double KmDistance, int32_t DateTimeIndex);
  ~TThreadWeatherRoute() override;
  void Cancel() override;
  // Least time of one step along the line, and the pause after a polygon's stations (ms).
  static std::atomic<int32_t> StepMs;
  static std::atomic<int32_t> PolygonPauseMs;

private:
  struct TStep {
    double Lat, Lng;    // the forecast's position
    double ToLat, ToLng;  // the end of its stretch
  };
  TThreadWeatherRoute() = default;
  void Execute();
  // Sleeps Ms unless cancelled; false when cancelled.
  bool Pause(int32_t Ms);
  // The main-thread side of each result.
  void addStations(const TOpenWeatherDataArray& Stations);
  void addStep(const TStep& Step, const TOpenWeatherData& Data, bool Stretch, bool Current);
  TLWShapes* group();

  std::shared_ptr<TLWOpenWeather> FWeather;
  std::string FWeatherGroupName;
  TLWShapeLine* FLine = nullptr;  // read on the main thread only, while the token is live
  bool FPolygon = false;
  double FKMDistance = 25;
  int32_t FDateTimeIndex = 0;
  std::vector<TStep> FSteps;
  bool FEndsBeforeLineEnd = false;
  double FBoxNELat = 0, FBoxNELng = 0, FBoxSWLat = 0, FBoxSWLng = 0;
  TDispatchToken FToken;
  std::mutex FWaitLock;
  std::condition_variable FWake;
  std::atomic<bool> FCancelled{false};
};

}  // namespace orvane
ORVANE_PUBLIC_END
