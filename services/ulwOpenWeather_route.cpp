// The weather job along a line or inside a polygon, and the manager's and line's weather members
// that need the weather client.
#include "services/ulwOpenWeather_route.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/ulwMapUtil_text.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

// Samples a line at fixed distances, asks the weather client for each position on a detached
// worker, and draws markers and coloured stretches from the results. Create copies positions and
// bounding box out of the line before the thread starts, so Execute works on the job's own data.
// Execute sends results back through the dispatcher to addStations and addStep, which run on the
// main thread and look the target group up again. Cancel sets a flag, cancels the token and wakes
// Pause. The line and manager members at the end start jobs, read records back from markers and
// forward clicks.
std::atomic<int32_t> TThreadWeatherRoute::StepMs{250};
// Atomic because workers read it while another thread may set it; a running job sees a change the
// next time it reads the value.
std::atomic<int32_t> TThreadWeatherRoute::PolygonPauseMs{1000};

// The ranges do not overlap, so the order of the tests is free. 804 still takes the first colour,
// while 805, 500 and the 0 of a record without a condition fall to the last.
uint32_t WeatherIdColor(int64_t WeatherId) {
  if (WeatherId >= 800 && WeatherId <= 804) return 0xFF01AA46;
  if (WeatherId >= 900 && WeatherId <= 999) return 0xFFDC2B28;
  return 0xFFFF6E00;
}

std::shared_ptr<TThreadWeatherRoute> TThreadWeatherRoute::Create(std::shared_ptr<TLWOpenWeather> Weather,
                                                                 const std::string& WeatherGroupName,
                                                                 TLWShapeLine* Line, double KmDistance,
                                                                 int32_t DateTimeIndex) {
  std::shared_ptr<TThreadWeatherRoute> job(new TThreadWeatherRoute());
  job->FWeather = std::move(Weather);
  job->FWeatherGroupName = WeatherGroupName;
  job->FLine = Line;
  job->FPolygon = dynamic_cast<TLWShapePolygone*>(Line) != nullptr;
  // Zero, negative and NaN distances fail the comparison and become 25 km, so the sampling loop
  // below always has a positive step.
  job->FKMDistance = KmDistance > 0 ? KmDistance : 25;
  job->FDateTimeIndex = DateTimeIndex;
  // The positions are taken here, on the main thread: the worker never reads the line.
  const int32_t count = Line->Count();
  for (int32_t i = 0; i < count; ++i) {
    const TLWPointLine* p = Line->Path(i);
    // The box starts from the first point, not from its zero defaults, which would otherwise
    // stretch it to latitude and longitude 0.
    if (i == 0) {
      job->FBoxNELat = job->FBoxSWLat = p->FLat;
      job->FBoxNELng = job->FBoxSWLng = p->FLng;
    }
    job->FBoxNELat = std::max(job->FBoxNELat, p->FLat);
    job->FBoxSWLat = std::min(job->FBoxSWLat, p->FLat);
    job->FBoxNELng = std::max(job->FBoxNELng, p->FLng);
    job->FBoxSWLng = std::min(job->FBoxSWLng, p->FLng);
  }
  if (count > 1) {
    const double lengthM = Line->Distance() * 1000.0;
    const double stepM = job->FKMDistance * 1000.0;
    const TLWPointLine* last = Line->Path(count - 1);
    double lat = 0, lng = 0;
    int32_t id = 0, heading = 0;
    bool end = false;
    // One step per position. A 60 km line at 25 km gives m = 0, 25000 and 50000; the first two
    // stretches end at the next position, and the third, whose next would be 75000, ends at the
    // line's last point.
    for (double m = 0; m <= lengthM; m += stepM) {
      if (!Line->getLatLngFromMeter(true, static_cast<int32_t>(m), lat, lng, id, heading, end)) break;
      TStep step{lat, lng, last->FLat, last->FLng};
      if (m + stepM < lengthM) {
        double toLat = 0, toLng = 0;
        if (Line->getLatLngFromMeter(true, static_cast<int32_t>(m + stepM), toLat, toLng, id, heading, end)) {
          step.ToLat = toLat;
          step.ToLng = toLng;
        }
      }
      job->FSteps.push_back(step);
    }
    // When the last sample is not the line's end, as at 50 of 60 km, one more step is added there
    // with a stretch of no length. Execute recognises it by this flag and asks for current weather
    // instead of a forecast.
    job->FEndsBeforeLineEnd = !job->FSteps.empty() && (job->FSteps.back().Lat != last->FLat ||
                                                       job->FSteps.back().Lng != last->FLng);
    if (job->FEndsBeforeLineEnd) job->FSteps.push_back({last->FLat, last->FLng, last->FLat, last->FLng});
  }
  if (TLWShapes* g = job->group()) g->setZIndex(Line->getGroup()->ZIndex() + 10);
  // The lambda's shared pointer keeps the detached job alive until Execute returns, even if the
  // line drops its own. The steps and box are filled before this point, so the worker reads them
  // without a lock.
  std::thread([job] { job->Execute(); }).detach();
  return job;
}

TThreadWeatherRoute::~TThreadWeatherRoute() = default;

void TThreadWeatherRoute::Cancel() {
  FCancelled = true;
  FToken.cancel();
  // The flag is set first and the lock taken before notifying: a waiter has then either seen the
  // flag or is already asleep and gets the wake-up. Without the lock, a Cancel between its test
  // and its sleep would be missed until the time ran out.
  const std::lock_guard<std::mutex> lock(FWaitLock);
  FWake.notify_all();
}

bool TThreadWeatherRoute::Pause(int32_t Ms) {
  std::unique_lock<std::mutex> lock(FWaitLock);
  // The predicate covers spurious wake-ups and a cancellation made before the wait. A negative Ms,
  // from a step that took longer than StepMs, becomes no wait.
  FWake.wait_for(lock, std::chrono::milliseconds(std::max(Ms, 0)), [this] { return FCancelled.load(); });
  return !FCancelled;
}

// Goes through FLine, so it belongs to the main thread; Create calls it before the worker exists.
TLWShapes* TThreadWeatherRoute::group() { return FLine->getOwnerShapes()->getShapes(FWeatherGroupName); }

void TThreadWeatherRoute::Execute() {
  const std::shared_ptr<TThreadWeatherRoute> self = shared_from_this();
  try {
    if (FPolygon && !FCancelled) {
      TLWWeather& now = FWeather->Now();
      TOpenWeatherDataArray stations;
      {
        // The lock spans the request and the copy of its records, because the client object is
        // shared and another user's request could replace them in between.
        const TLWOpenWeatherLock lock(now);
        if (now.ByBox(FBoxNELat, FBoxNELng, FBoxSWLat, FBoxSWLng, 10) > 0) stations = now.Data();
      }
      Dispatcher().post([self, stations] { self->addStations(stations); }, &FToken);
      // The result can be ignored here, since the loop condition tests FCancelled before the first
      // step.
      Pause(PolygonPauseMs);
    }
    for (size_t i = 0; i < FSteps.size() && !FCancelled; ++i) {
      const auto begin = std::chrono::steady_clock::now();
      const TStep step = FSteps[i];
      const bool final = FEndsBeforeLineEnd && i + 1 == FSteps.size();
      TOpenWeatherData data;
      bool found = false;
      if (final) {
        data = FWeather->Now().Weather(step.Lat, step.Lng);
        found = !data.weather.icon.empty() || data.weather.id != 0;
      } else {
        TLWForecast& forecast = FWeather->Forecast();
        const TLWOpenWeatherLock lock(forecast);
        // The call's result must exceed the index for that entry to exist: index 3 needs at least
        // 4 entries. A shorter forecast leaves the step without a marker or coloured stretch.
        if (forecast.ByLatLng(step.Lat, step.Lng) > FDateTimeIndex) {
          data = forecast.Data()[static_cast<size_t>(FDateTimeIndex)];
          found = true;
        }
      }
      if (found)
        Dispatcher().post([self, step, data, final] { self->addStep(step, data, !final, final); }, &FToken);
      const auto spent = std::chrono::steady_clock::now() - begin;
      // The time already spent counts towards StepMs: a request of 100 ms with StepMs at 250
      // pauses for 150 ms. The closing step needs no pause.
      if (!final && !Pause(StepMs - static_cast<int32_t>(
                                        std::chrono::duration_cast<std::chrono::milliseconds>(spent).count())))
        break;
    }
  } catch (...) {
    // A failed request ends the job like its end.
  }
  Dispatcher().post([self] { self->FLine->doWeatherComplete(); }, &FToken);
}

namespace {

// A weather marker: the record as item (owned), its description as hint, its icon as image; a
// click on it goes to the manager, which hands the record to the weather client's click event.
TLWShapeMarker* addWeatherMarker(TLWShapesGroup* Manager, TLWShapes& Group, double Lat, double Lng,
                                 const TOpenWeatherData& Data, const std::string& Icon, const std::string& Hint) {
  TLWShapeMarker* marker = Group.AddMarker(Lat, Lng);
  marker->setOwnItem(true);
  // The marker gets its own copy of the record, so it does not depend on the posted data.
  // getWeatherData and doWeatherShapeClick find it again by this type.
  marker->setItem(new TOpenWeatherStationData(Data));
  marker->setHint(Hint);
  marker->setFilename(Icon);
  marker->OnShapeClick = [Manager](TObject* sender, TLWShape* shape) { Manager->doWeatherShapeClick(sender, shape); };
  return marker;
}

}  // namespace

void TThreadWeatherRoute::addStations(const TOpenWeatherDataArray& Stations) {
  auto* polygon = dynamic_cast<TLWShapePolygone*>(FLine);
  if (polygon == nullptr) return;
  TLWShapes* g = group();
  const auto updating = UpdateScope(*g, false);
  for (const TOpenWeatherData& station : Stations) {
    // The request covered the bounding box, which is larger than most polygons, so stations in its
    // corners are dropped here, as are those without an icon.
    if (station.weather.FilenameIcon.empty() || !polygon->ContainsLatLng(station.coord.Lat, station.coord.Lng))
      continue;
    TLWShapeMarker* marker = addWeatherMarker(
        FLine->getOwnerShapes(), *g, station.coord.Lat, station.coord.Lng, station, station.weather.FilenameIcon,
        "<h2>" + station.name + "</h2>" + station.weather.description + "<br>T : " + DoubleToStr(station.temp) +
            "\u00B0");
    marker->setHitBox(15, 15, 20, 20);
  }
}

void TThreadWeatherRoute::addStep(const TStep& Step, const TOpenWeatherData& Data, bool Stretch, bool Current) {
  std::string icon = Data.weather.FilenameIcon;
  uint32_t color = WeatherIdColor(Data.weather.id);
  // The handler gets icon and color as variables it may change, so it must run before either is
  // used below.
  if (FWeather->OnAdaptToWeatherId) FWeather->OnAdaptToWeatherId(static_cast<int32_t>(Data.weather.id), icon, color);
  TLWShapes* g = group();
  const auto updating = UpdateScope(*g, false);
  // A forecast position gets its marker even without an icon, which keeps its record reachable;
  // the closing one at the line's end needs an icon.
  if (!icon.empty() || !Current) {
    TLWShapeMarker* marker =
        addWeatherMarker(FLine->getOwnerShapes(), *g, Step.Lat, Step.Lng, Data, icon, Data.weather.description);
    if (Current) {
      marker->setHitBox(15, 15, 20, 20);
    } else {
      marker->setWidth(32);
      marker->setHeight(32);
    }
    // Markers lie above the stretches: with the line at 5, stretches get 15 and markers 25.
    marker->setZIndex(FLine->ZIndex() + 20);
  }
  if (Stretch) {
    TLWShapeLine* stretch = g->Lines()->AddLine();
    FLine->Slice(Step.Lat, Step.Lng, Step.ToLat, Step.ToLng, stretch);
    stretch->setColor(color);
    stretch->setBorderSize(FLine->BorderSize());
    stretch->setZIndex(FLine->ZIndex() + 10);
    stretch->setSerialize(false);
    stretch->setItem(FLine);
  }
}

// ---- The line's and the manager's weather members --------------------------------------------

void TLWShapeLine::startWeatherJob(TLWShapes* WeatherGroup) {
  // The group is passed by name, and the client as a shared pointer that the job keeps for as long
  // as it runs.
  FThreadWeatherRoute = TThreadWeatherRoute::Create(getOwnerShapes()->OpenWeatherShared(), WeatherGroup->Name(),
                                                    this, KmDistanceBetweenWeatherStations(), WeatherDateIndex());
}

TOpenWeatherData TLWShapeLine::getWeatherData(int32_t index) {
  TLWShapes* g = weatherGroup(false);
  // A missing group, an index out of range or a marker with another kind of item gives an empty
  // record, not an error.
  if (g == nullptr || index < 0 || index >= g->Markers()->Count()) return {};
  const auto* data = dynamic_cast<const TOpenWeatherStationData*>(g->Markers()->getMarker(index)->item());
  return data != nullptr ? data->Data() : TOpenWeatherData{};
}

std::shared_ptr<TLWOpenWeather> TLWShapesGroup::OpenWeatherShared() {
  // The client is made at the first request for it and then shared with the jobs.
  if (!FLWOpenWeather) FLWOpenWeather = std::make_shared<TLWOpenWeather>();
  return FLWOpenWeather;
}

TLWOpenWeather& TLWShapesGroup::OpenWeather() { return *OpenWeatherShared(); }

void TLWShapesGroup::doWeatherShapeClick(TObject* sender, TLWShape* shape) {
  // Tests the handle directly instead of calling OpenWeatherShared, so a click does not create a
  // client.
  if (shape == nullptr || !FLWOpenWeather || !FLWOpenWeather->OnWeatherClick) return;
  if (const auto* data = dynamic_cast<const TOpenWeatherStationData*>(shape->item()))
    FLWOpenWeather->OnWeatherClick(sender, data->Data());
}

}  // namespace orvane
