// TLWShapeLine altitudes and slope colours.
//
// The altitude requests run on the manager's REST worker over a copy of the vertices taken on the
// main thread; the answers are collected in the job and written into the vertices by the job's
// completion on the main thread, only while the line still exists and only into vertices that
// are still where they were asked for. A line that goes cancels its jobs: the worker stops at
// its next step and the completion finds no line.
#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>

#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "platform/lwThreads.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane {

// One altitude request of a line.
struct TLWShapeLine::TAltitudeJob {
  TLWShapeLine* Line = nullptr;  // main thread only; nil once the line went
  TLWGeoLocaliseFront* Front = nullptr;
  std::vector<TLatLng> Points;   // the vertices when asked
  std::vector<double> Alts;      // their altitudes: as asked, then as answered
  int32_t MaxRequest = 50;
  int32_t WaitMs = 250;
  std::atomic<bool> Cancelled{false};
  TEvent Wake{true, false};  // set on cancel: ends the pauses at once
};

namespace {

using TJob = TLWShapeLine::TAltitudeJob;

bool missingAltitudes(const std::vector<double>& alts) {
  return !alts.empty() && (alts.front() == kShapeNoAltitude || alts.back() == kShapeNoAltitude);
}

// Waits Ms milliseconds unless the job is cancelled first; true when it may go on.
bool pause(TJob& job, int32_t Ms) {
  if (Ms >= 1) job.Wake.WaitFor(static_cast<uint32_t>(Ms));
  return !job.Cancelled.load();
}

// The batches: vertices a..a+n (n <= MaxRequest, consecutive batches share a vertex); an empty
// answer is asked once more after 1000 ms; at most n + 1 values of an answer are used, in order,
// rounded to whole metres; a value that is not a number leaves its vertex as it was. Progress
// (a) after each batch: false stops.
void runBatches(TJob& job, const std::function<bool(int32_t)>& Progress) {
  if (job.Front == nullptr || !missingAltitudes(job.Alts)) return;
  const int32_t last = static_cast<int32_t>(job.Points.size()) - 1;
  int32_t a = 0;
  while (a < last && !job.Cancelled.load()) {
    const int32_t n = std::min(job.MaxRequest, last - a);
    std::string query;
    for (int32_t i = a; i <= a + n; ++i) {
      if (i > a) query += ',';
      query.append(DoubleToStr(job.Points[static_cast<size_t>(i)].Lat))
          .append(",")
          .append(DoubleToStr(job.Points[static_cast<size_t>(i)].Lng));
    }
    std::string answer = job.Front->Altitudes(query);
    if (answer.empty() && pause(job, 1000)) answer = job.Front->Altitudes(query);
    if (job.Cancelled.load()) return;
    int32_t i = a;
    size_t start = 0;
    while (!answer.empty() && i <= a + n) {
      const size_t comma = answer.find(',', start);
      const std::string_view value =
          std::string_view(answer).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      const size_t first = value.find_first_not_of(" \t\r\n");
      const size_t end = value.find_last_not_of(" \t\r\n");
      double v;
      if (first != std::string_view::npos && isStrToDouble(value.substr(first, end - first + 1), v)) job.Alts[static_cast<size_t>(i)] = static_cast<double>(SafeRound(v));
      ++i;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    a += n;
    if (Progress && !Progress(a)) return;
    if (a < last && !pause(job, job.WaitMs)) return;
  }
}

}  // namespace

void TLWShapeLine::cancelAltitudes() {
  if (!FExtras) return;
  for (const auto& job : FExtras->AltitudeJobs) {
    job->Line = nullptr;
    job->Cancelled.store(true);
    job->Wake.SetEvent();
  }
  FExtras->AltitudeJobs.clear();
}

namespace {

std::shared_ptr<TJob> newJob(TLWShapeLine& line, const TLWPointLines& points,
                             TLWGeoLocaliseFront* front) {
  auto job = std::make_shared<TJob>();
  job->Line = &line;
  job->Front = front;
  job->MaxRequest = line.MaxAltitudesRequest();
  job->WaitMs = line.WaitBeforeAltitudesRequest();
  job->Points.reserve(points.size());
  job->Alts.reserve(points.size());
  for (const auto& p : points) {
    TLatLng ll;
    ll.Lat = p->FLat;
    ll.Lng = p->FLng;
    job->Points.push_back(ll);
    job->Alts.push_back(p->FAlt);
  }
  return job;
}

// The answers into the vertices that are still where they were asked for.
void applyAltitudes(const TJob& job, TLWPointLines& points) {
  const size_t n = std::min(points.size(), job.Points.size());
  for (size_t i = 0; i < n; ++i) {
    TLWPointLine& p = *points[i];
    if (p.FLat == job.Points[i].Lat && p.FLng == job.Points[i].Lng) p.FAlt = job.Alts[i];
  }
}

}  // namespace

void TLWShapeLine::queueAltitudes(std::function<void()> Done) {
  TLWShapesGroup* manager = getOwnerShapes();
  std::shared_ptr<TJob> job = newJob(*this, FPoints, manager->FGeoLocalise);
  extras().AltitudeJobs.push_back(job);
  const bool ask = job->Front != nullptr && missingAltitudes(job->Alts);
  TRestExecute execute = [job, ask](TRestData*) {
    if (ask) runBatches(*job, {});
  };
  TNotifyEvent completion = [job, Done = std::move(Done)](TObject*) {
    TLWShapeLine* line = job->Line;
    if (line == nullptr) return;
    std::erase(line->extras().AltitudeJobs, job);
    applyAltitudes(*job, line->FPoints);
    if (Done) Done();
  };
  TThreadRest* rest = manager->ThreadRest();
  const std::string key =
      std::string("line-altitudes:").append(std::to_string(Id())).append(":").append(std::to_string(++extras().AltitudeSerial));
  if (rest == nullptr || rest->Add(key, completion, execute, nullptr) < 0) {
    // No worker to run it: nothing is asked, the caller hears at once.
    job->Cancelled.store(true);
    completion(nullptr);
  }
}

void TLWShapeLine::getAltitudes(TNotifyEvent Notify) {
  queueAltitudes([this, Notify = std::move(Notify)] {
    if (Notify) Notify(this);
  });
}

void TLWShapeLine::getAltitudes(const TOnGetAltitude& Event) {
  std::shared_ptr<TJob> job = newJob(*this, FPoints, getOwnerShapes()->FGeoLocalise);
  if (Event)
    runBatches(*job, [&](int32_t a) {
      bool cancel = false;
      Event(this, a, cancel);
      return !cancel;
    });
  else
    runBatches(*job, {});
  applyAltitudes(*job, FPoints);
}

// =============================================================================================
// Slope colours

void TLWShapeLine::getSlopeColors(TNotifyEvent Notify, TLWShapes* GroupSlopeColors) {
  if (!FReady) return;
  // The group is found again by name when the answers are in: it may be gone by then.
  const std::string name = GroupSlopeColors != nullptr ? GroupSlopeColors->Name() : NameShapes();
  FReady = false;
  queueAltitudes([this, name, Notify = std::move(Notify)] {
    FReady = true;
    colourBySlope(name == NameShapes() ? getShapes() : getOwnerShapes()->getShapes(name));
    if (Notify) Notify(this);
  });
}

void TLWShapeLine::colourBySlope(TLWShapes* group) {
  const TCSlopeColors& table = getOwnerShapes()->SlopeColors();
  const int32_t segments = Count() - 1;
  if (segments < 1) return;
  constexpr int32_t kNone = -1, kFlat = -2;
  // The range of each segment: none without both altitudes or outside the table. A segment of
  // zero length has no slope of its own: it belongs to the run before it (the first such
  // segments to the run after them).
  std::vector<int32_t> range(static_cast<size_t>(segments), kNone);
  std::vector<TSlopeColor> colour(static_cast<size_t>(segments));
  for (int32_t i = 0; i < segments; ++i) {
    const TLWPointLine& a = *FPoints[static_cast<size_t>(i)];
    const TLWPointLine& b = *FPoints[static_cast<size_t>(i) + 1];
    if (a.FAlt == kShapeNoAltitude || b.FAlt == kShapeNoAltitude) continue;
    const double metres = DistanceFrom(a.FLat, a.FLng, b.FLat, b.FLng) * 1000.0;
    if (!(metres > 0)) {
      range[static_cast<size_t>(i)] = kFlat;
      continue;
    }
    range[static_cast<size_t>(i)] = table.Find((b.FAlt - a.FAlt) * 100.0 / metres, colour[static_cast<size_t>(i)]);
  }
  for (int32_t i = 1; i < segments; ++i)
    if (range[static_cast<size_t>(i)] == kFlat && range[static_cast<size_t>(i) - 1] != kFlat) {
      range[static_cast<size_t>(i)] = range[static_cast<size_t>(i) - 1];
      colour[static_cast<size_t>(i)] = colour[static_cast<size_t>(i) - 1];
    }
  for (int32_t i = segments - 2; i >= 0; --i)
    if (range[static_cast<size_t>(i)] == kFlat && range[static_cast<size_t>(i) + 1] != kFlat) {
      range[static_cast<size_t>(i)] = range[static_cast<size_t>(i) + 1];
      colour[static_cast<size_t>(i)] = colour[static_cast<size_t>(i) + 1];
    }
  // One stretch per run of segments in the same range: vertices s..e cover segments s..e-1.
  const auto updating = UpdateScope(*group, false);
  int32_t s = 0;
  for (int32_t i = 1; i <= segments; ++i) {
    if (i < segments && range[static_cast<size_t>(i)] == range[static_cast<size_t>(s)]) continue;
    if (range[static_cast<size_t>(s)] >= 0) {
      TLWShapeLine* stretch = group->Lines()->AddLine();
      Slice(s, i, stretch);
      stretch->setZIndex(FZindex + 1);
      stretch->setColor(colour[static_cast<size_t>(s)].Color);
      stretch->setWeight(table.Weight);
      stretch->setOpacity(table.Opacity);
    }
    s = i;
  }
  group->setZIndex(getGroup()->ZIndex() + 1);
}

}  // namespace orvane
