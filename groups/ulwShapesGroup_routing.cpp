// The shape manager's routing requests: the engine selection, the queue that runs one request at
// a time, the download worker, the disk cache and archive entry, and the end of a request.
//
// A request goes through two stages. The fetch stage (URL, the host's check of it, the disk
// cache, the map's archive, the download) runs on a TThreadLWDirection worker for an
// asynchronous request, on the caller's thread for a synchronous one. The finish stage (the
// answer read into the line, the cache written, the map told, the next request started) runs on
// the main thread: a worker posts it through the dispatcher with the manager's token, so it is
// dropped when the manager goes. The queue and the running flag change together under one lock,
// so a request queued while another ends is always started.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "platform/lwThreads_scope.h"
#include "routing/ReHere.h"
#include "routing/ReMapBox.h"
#include "routing/ReOpenStreetMap.h"
#include "routing/RePTV.h"
#include "routing/ReTomTom.h"
#include "routing/ReValhalla.h"
#include "routing/ulwRoutePath.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "tiles/ulwMapZip.h"

namespace orvane {

namespace {

// Longest error body kept in a request's reason.
constexpr size_t kShownAnswer = 512;

}  // namespace

// The MapQuest engine's URL texts: by addresses and by positions.
using TLWRoutingAddressUrlBuilder = std::function<std::string(
    const std::string& Start, const std::string& End, TMQRouteType RouteType, const std::string& Locale,
    const std::string& Params)>;
using TLWRoutingLatLngUrlBuilder = std::function<std::string(const std::vector<double>& dLatLngs, int32_t Precision,
                                                             TMQRouteType RouteType, const std::string& Locale,
                                                             const std::string& Params)>;
// How a request is run: by the engine hooks, or handed to the MapQuest directions service.
enum TLWRoutingRun : uint8_t { rrEngine, rrMapQuest };

// "from=lat,lng&to=lat,lng&to=...&" with Precision decimals.
std::string ArrayLatLngToUrl(const std::vector<double>& dLatLngs, int32_t Precision) {
  std::string url;
  for (size_t i = 0; i + 1 < dLatLngs.size(); i += 2) {
    url += i == 0 ? "from=" : "to=";
    url += DoubleToStrDigit(dLatLngs[i], Precision) + "," + DoubleToStrDigit(dLatLngs[i + 1], Precision) + "&";
  }
  return url;
}

namespace {

const char kMapQuestFixed[] = "&outFormat=json&timeType=1&enhancedNarrative=true&shapeFormat=raw&generalize=0&unit=k&";

std::string mapQuestRouteType(TMQRouteType RouteType) { return rtToStr(RouteType == rtCar ? rtFastest : RouteType); }

std::string mapQuestAddressUrl(const std::string& Start, const std::string& End, TMQRouteType RouteType,
                               const std::string& Locale, const std::string& Params) {
  return "@" + Start + "|" + End + "@" + "locale=" + Locale + kMapQuestFixed + "routeType=" +
         mapQuestRouteType(RouteType) + "&" + Params;
}

std::string mapQuestLatLngUrl(const std::vector<double>& dLatLngs, int32_t Precision, TMQRouteType RouteType,
                              const std::string& Locale, const std::string& Params) {
  return ArrayLatLngToUrl(dLatLngs, Precision) + "locale=" + Locale + kMapQuestFixed + "routeType=" +
         mapQuestRouteType(RouteType) + "&" + Params;
}

}  // namespace

// A route owned by the manager while its request is in progress.
class TLWNativeRoutePath : public TLWRoutePath {
public:
  explicit TLWNativeRoutePath(TLWShapesGroup::TLWRoutingState* Owner);
  ~TLWNativeRoutePath() override;

private:
  TLWShapesGroup::TLWRoutingState* FOwner;
};

// The download worker of one asynchronous request: runs the fetch stage, then posts the finish
// stage to the main thread. Joined by the manager.
class TThreadLWDirection {
public:
  TThreadLWDirection(TLWShapesGroup* Manager, TLWThreadDataRoute* Request);
  ~TThreadLWDirection();
  TThreadLWDirection(const TThreadLWDirection&) = delete;
  TThreadLWDirection& operator=(const TThreadLWDirection&) = delete;
  TLWThreadDataRoute* Request() const noexcept { return FRequest; }

private:
  TLWThreadDataRoute* FRequest;
  std::thread FThread;
};

// One request with what the manager remembers of its line.
struct TRouteJob {
  std::unique_ptr<TLWThreadDataRoute> Request;
  std::unique_ptr<TLWNativeRoutePath> Path;
  bool HeldUpdates = false;
  std::string CacheFile;        // where a valid answer is written ("" : not cached)
  bool Downloaded = false;      // the answer came from the server (not from a cache)
  bool ByService = false;       // the MapQuest directions service read the answer
};

struct TLWShapesGroup::TLWRoutingState {
  TLWRoutingAddressUrlBuilder FAddressUrlBuilder;
  TLWRoutingLatLngUrlBuilder FLatLngUrlBuilder;
  TLWRoutingRun FRoutingRun = rrEngine;
  TLWThreadRoutingUrl FOnRoutingUrl;
  TLWThreadRoutingUrl FOnValidRoutingUrl;
  TLWThreadRoutingDownload FOnRoutingDownload;
  TLWThreadRoutingExecute FOnRoutingExecute;
  std::string FRoutingEngineKey;
  std::string FRoutingEngineName;

  // Under FLock: the waiting requests (oldest first), the running flag and the running job, the
  // route paths in progress.
  mutable std::mutex FLock;
  std::deque<std::unique_ptr<TRouteJob>> FASyncWaitingRoutes;
  bool FFindingRoute = false;
  std::unique_ptr<TRouteJob> FRunning;
  std::vector<TLWNativeRoutePath*> FLWRoutePathList;
  // The worker of the running asynchronous request (main thread only).
  std::unique_ptr<TThreadLWDirection> FWorker;
  // The finish stages posted by workers, dropped with the manager.
  TDispatchToken FToken;
  std::atomic<bool> FStopping{false};
};

TLWNativeRoutePath::TLWNativeRoutePath(TLWShapesGroup::TLWRoutingState* Owner) : FOwner(Owner) {
  const std::lock_guard<std::mutex> lock(FOwner->FLock);
  FOwner->FLWRoutePathList.push_back(this);
}

TLWNativeRoutePath::~TLWNativeRoutePath() {
  const std::lock_guard<std::mutex> lock(FOwner->FLock);
  auto& list = FOwner->FLWRoutePathList;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

namespace {

// The fetch stage: URL, the host's check, the disk cache, the archive, the download. Fills the
// request's answer, or leaves it empty with the reason in Error.
void fetchRoute(TRouteJob& Job, TLWGeoLocaliseFront* Front, TLWMapZip* MapZip) {
  TLWThreadDataRoute& r = *Job.Request;
  r.setRequestResult({});
  if (r.OnRoutingUrl) r.OnRoutingUrl(&r);
  if (r.OnValidRoutingUrl) r.OnValidRoutingUrl(&r);
  if (!r.Valid()) return;  // a way point found nothing: the reason is in Error
  if (r.Url().empty()) {
    if (r.Error().empty()) r.setError("no request URL");
    return;
  }
  TServiceCacheEntry cache;
  if (!r.EngineName().empty()) {
    const std::string folder = Front != nullptr ? Front->CacheFolder() : std::string();
    cache.File = ServiceCacheFile(folder, r.EngineName(), r.Url());
    cache.MaxAgeDays = r.MaxDayInCache();
    cache.Archive = ArchivedAnswer(MapZip, r.EngineName() + "/" + Crc32Str(r.Url()));
  }
  Job.CacheFile = cache.File;
  std::string cached;
  if (cache.Read(cached)) {
    r.setRequestResult(cached);
    return;
  }
  if (!r.ASynchronous() && r.OnRoutingDownload) {
    TStringStream stream;
    r.OnRoutingDownload(&r, &stream);
    r.setRequestResult(stream.DataString());
    if (r.RequestResult().empty() && r.Error().empty()) r.setError("the download gave no answer");
    Job.Downloaded = !r.RequestResult().empty();
    return;
  }
  if (r.OnlyLocal()) {
    r.setError("no answer in the cache or the archive, and nothing is downloaded (OnlyLocal)");
    return;
  }
  Job.Downloaded = r.Fetch();
}

}  // namespace

TThreadLWDirection::TThreadLWDirection(TLWShapesGroup* Manager, TLWThreadDataRoute* Request) : FRequest(Request) {
  TLWShapesGroup::TLWRoutingState* state = Manager->FRouting.get();
  TLWGeoLocaliseFront* front = Manager->FGeoLocalise;
  TLWMapZip* zip = Manager->FMapZip;
  TRouteJob* job = state->FRunning.get();
  FThread = std::thread([Manager, state, job, front, zip] {
    try {
      fetchRoute(*job, front, zip);
    } catch (const std::exception& e) {
      job->Request->setError(e.what());
      job->Request->setRequestResult({});
    } catch (...) {
      job->Request->setError("the request failed");
      job->Request->setRequestResult({});
    }
    Dispatcher().post([Manager] { Manager->doOnDirectionsRequest(); }, &state->FToken);
  });
}

TThreadLWDirection::~TThreadLWDirection() {
  if (FThread.joinable()) FThread.join();
}

// ---- Engine selection ---------------------------------------------------------------------------

namespace {

void selectEngine(TLWShapesGroup::TLWRoutingState& s, const char* Name, TLWShapesGroup::TLWThreadRoutingUrl Url,
                  TLWShapesGroup::TLWThreadRoutingExecute Execute) {
  s.FAddressUrlBuilder = nullptr;
  s.FLatLngUrlBuilder = nullptr;
  s.FOnRoutingDownload = nullptr;
  s.FRoutingRun = rrEngine;
  s.FOnRoutingUrl = std::move(Url);
  s.FOnRoutingExecute = std::move(Execute);
  s.FRoutingEngineName = Name;
}

}  // namespace

TLWShapesGroup::TLWRoutingState& TLWShapesGroup::routing() {
  if (!FRouting) {
    FRouting = std::make_shared<TLWRoutingState>();
    selectEngine(*FRouting, "OSRM", OSRMRoutingUrl, OSRMRoutingExecute);
  }
  return *FRouting;
}

void TLWShapesGroup::setMQRoutingEngine() {
  TLWRoutingState& s = routing();
  s.FAddressUrlBuilder = mapQuestAddressUrl;
  s.FLatLngUrlBuilder = mapQuestLatLngUrl;
  s.FOnRoutingUrl = nullptr;
  s.FOnRoutingExecute = nullptr;
  s.FOnRoutingDownload = nullptr;
  s.FRoutingRun = rrMapQuest;
  s.FRoutingEngineKey.clear();
  s.FRoutingEngineName = "MapQuest";
}
void TLWShapesGroup::setMapZenRoutingEngine() {
  selectEngine(routing(), "MapZenTurnByTurn", MapZenRoutingUrl, MapZenRoutingExecute);
}
void TLWShapesGroup::setOSRMRoutingEngine() { selectEngine(routing(), "OSRM", OSRMRoutingUrl, OSRMRoutingExecute); }
void TLWShapesGroup::setOpenStreetMapRoutingEngine() {
  selectEngine(routing(), "Routing.OpenStreetMap", OpenStreetMapRoutingUrl, OSRMRoutingExecute);
}
void TLWShapesGroup::setMapBoxRoutingEngine() {
  selectEngine(routing(), "MapBox", MapBoxRoutingUrl, MapBoxRoutingExecute);
}
void TLWShapesGroup::setTomTomRoutingEngine() {
  selectEngine(routing(), "TomTom", TomTomRoutingUrl, TomTomRoutingExecute);
}
void TLWShapesGroup::setPTVRoutingEngine() { selectEngine(routing(), "PTV", PTVRoutingUrl, PTVRoutingExecute); }
void TLWShapesGroup::setHereRoutingEngine() {
  selectEngine(routing(), HERE_ENGINE_NAME, HereRoutingUrl, HereRoutingExecute);
}
void TLWShapesGroup::setCustomRoutingEngine() {
  selectEngine(routing(), "Custom", nullptr, nullptr);
  routing().FOnValidRoutingUrl = nullptr;
}

const TLWShapesGroup::TLWThreadRoutingUrl& TLWShapesGroup::RoutingEngineUrl() { return routing().FOnRoutingUrl; }
void TLWShapesGroup::setRoutingEngineUrl(TLWThreadRoutingUrl Value) { routing().FOnRoutingUrl = std::move(Value); }
const TLWShapesGroup::TLWThreadRoutingUrl& TLWShapesGroup::RoutingEngineValidUrl() {
  return routing().FOnValidRoutingUrl;
}
void TLWShapesGroup::setRoutingEngineValidUrl(TLWThreadRoutingUrl Value) {
  routing().FOnValidRoutingUrl = std::move(Value);
}
const TLWShapesGroup::TLWThreadRoutingDownload& TLWShapesGroup::RoutingEngineDownload() {
  return routing().FOnRoutingDownload;
}
void TLWShapesGroup::setRoutingEngineDownload(TLWThreadRoutingDownload Value) {
  routing().FOnRoutingDownload = std::move(Value);
}
const TLWShapesGroup::TLWThreadRoutingExecute& TLWShapesGroup::RoutingEngineExecute() {
  return routing().FOnRoutingExecute;
}
void TLWShapesGroup::setRoutingEngineExecute(TLWThreadRoutingExecute Value) {
  routing().FOnRoutingExecute = std::move(Value);
}
std::string TLWShapesGroup::RoutingEngineKey() { return routing().FRoutingEngineKey; }
void TLWShapesGroup::setRoutingEngineKey(const std::string& Value) { routing().FRoutingEngineKey = Value; }
std::string TLWShapesGroup::RoutingEngineName() { return routing().FRoutingEngineName; }
void TLWShapesGroup::setRoutingEngineName(const std::string& Value) { routing().FRoutingEngineName = Value; }

bool TLWShapesGroup::AlignLatLngToRoute(double& dLatitude, double& dLongitude) {
  return FGeoLocalise != nullptr && FGeoLocalise->AlignLatLngToRoute(dLatitude, dLongitude);
}

// ---- Requests ---------------------------------------------------------------------------------

namespace {

std::vector<std::string> splitWayPoints(const std::string& Text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bar = Text.find('|', start);
    parts.push_back(Text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

}  // namespace

std::unique_ptr<TRouteJob> TLWShapesGroup::newRouteJob(TMQRouteType RouteType, int32_t RouteDrawingTime,
                                                       TLWShapeLine*& Line, const std::string& params,
                                                       std::string_view GroupName, bool Asynchronous) {
  TLWRoutingState& s = routing();
  auto job = std::make_unique<TRouteJob>();
  job->Request = std::make_unique<TLWThreadDataRoute>(FGeoLocalise);
  TLWThreadDataRoute& r = *job->Request;
  r.setASynchronous(Asynchronous);
  r.setOnlyLocal(OnlyLocal);
  r.setEngineKey(s.FRoutingEngineKey);
  r.setEngineName(s.FRoutingEngineName);
  r.OnValidRoutingUrl = s.FOnValidRoutingUrl;
  r.setParams(params);
  r.setLocale(getLocale());
  r.setMaxDayInCache(FGeoLocalise != nullptr ? FGeoLocalise->MaxDayInCache() : 0);
  r.setRouteDrawingTime(RouteDrawingTime);
  r.setAddRoute(Line == nullptr);
  if (Line == nullptr) Line = getShapes(GroupName)->Lines()->AddLine();
  r.setLine(Line);
  job->Path = std::make_unique<TLWNativeRoutePath>(&s);
  r.setRoutePath(job->Path.get());
  r.setRouteType(RouteType);
  r.setOptimizedRoute(FGeoLocalise != nullptr && FGeoLocalise->OptimizeRoute());
  r.setSSL(FGeoLocalise == nullptr || FGeoLocalise->SSL());
  r.OnRoutingUrl = s.FOnRoutingUrl;
  r.OnRoutingExecute = s.FOnRoutingExecute;
  // The end of the run: the MapQuest directions service calls it; the manager's own runners
  // end the request themselves.
  r.OnTerminate = [this](TObject*) { doOnDirectionsRequest(); };
  return job;
}

void TLWShapesGroup::RoutingRequest(const std::string& StartAdress, const std::string& EndAdress,
                                    TMQRouteType RouteType, int32_t RouteDrawingTime, TLWShapeLine* Line,
                                    const std::string& params, std::string_view GroupName, bool Asynchronous) {
  std::unique_ptr<TRouteJob> job = newRouteJob(RouteType, RouteDrawingTime, Line, params, GroupName, Asynchronous);
  TLWRoutingState& s = routing();
  TLWThreadDataRoute& r = *job->Request;
  r.setAddRoute(true);
  // The line's handler hears only the end of the request, as in the position form.
  r.OnLinePathChange = Line->OnShapePathChange.function();
  Line->OnShapePathChange = nullptr;
  Line->setFocusable(false);
  Line->Clear();
  Line->BeginUpdate();
  job->HeldUpdates = true;
  r.OnRoutingDownload = s.FOnRoutingDownload;
  if (s.FAddressUrlBuilder && !s.FOnRoutingUrl)
    r.setUrl(s.FAddressUrlBuilder(StartAdress, EndAdress, RouteType, r.Locale(), params));
  r.AddressWayPoints()->Add(StartAdress);
  for (const std::string& part : splitWayPoints(EndAdress)) r.AddressWayPoints()->Add(part);
  startRouteJob(std::move(job));
}

void TLWShapesGroup::RoutingRequest(const std::vector<double>& dLatLngs, TMQRouteType RouteType,
                                    int32_t RouteDrawingTime, TLWShapeLine* Line, const std::string& params,
                                    std::string_view GroupName, bool Asynchronous) {
  std::unique_ptr<TRouteJob> job = newRouteJob(RouteType, RouteDrawingTime, Line, params, GroupName, Asynchronous);
  TLWRoutingState& s = routing();
  TLWThreadDataRoute& r = *job->Request;
  if (r.AddRoute()) Line->Clear();
  Line->BeginUpdate();
  job->HeldUpdates = true;
  r.OnLinePathChange = Line->OnShapePathChange.function();
  Line->OnShapePathChange = nullptr;
  const int32_t precision = FGeoLocalise != nullptr ? FGeoLocalise->DecimalPrecision() : 5;
  if (s.FLatLngUrlBuilder && !s.FOnRoutingUrl)
    r.setUrl(s.FLatLngUrlBuilder(dLatLngs, precision, RouteType, r.Locale(), params));
  for (const double v : dLatLngs) r.LatLngWayPoints()->Add(DoubleToStrDigit(v, precision));
  startRouteJob(std::move(job));
}

void TLWShapesGroup::startRouteJob(std::unique_ptr<TRouteJob> Job) {
  TLWRoutingState& s = routing();
  {
    const std::lock_guard<std::mutex> lock(s.FLock);
    if (s.FFindingRoute || s.FStopping) {
      s.FASyncWaitingRoutes.push_back(std::move(Job));
      return;
    }
    s.FFindingRoute = true;
    s.FRunning = std::move(Job);
  }
  runRouteJob();
}

void TLWShapesGroup::runRouteJob() {
  TLWRoutingState& s = *FRouting;
  TRouteJob& job = *s.FRunning;
  TLWThreadDataRoute& r = *job.Request;
  if (s.FRoutingRun == rrMapQuest) {
    // The front's MapQuest directions service reads these texts and ends the request through
    // its OnTerminate; without a front, or when the host's check refused the request, it fails.
    if (r.OnValidRoutingUrl) r.OnValidRoutingUrl(&r);
    if (!r.Valid()) {
      if (r.Error().empty()) r.setError("the request was refused");
    } else if (r.Url().empty()) {
      r.setError("no request URL");
    } else {
      try {
        job.ByService = true;
        if (FGeoLocalise != nullptr && FGeoLocalise->MapQuestDirections(&r)) return;
        job.ByService = false;
        r.setError("the MapQuest directions service is not available");
      } catch (const std::exception& e) {
        r.setError(e.what());
      }
    }
    doOnDirectionsRequest();
    return;
  }
  if (r.ASynchronous()) {
    s.FWorker = std::make_unique<TThreadLWDirection>(this, &r);
    return;
  }
  try {
    fetchRoute(job, FGeoLocalise, FMapZip);
  } catch (const std::exception& e) {
    r.setError(e.what());
    r.setRequestResult({});
  }
  doOnDirectionsRequest();
}

void TLWShapesGroup::finishRouteJob(TRouteJob& Job) {
  TLWThreadDataRoute& r = *Job.Request;
  TLWShapeLine* line = r.Line();
  bool valid = false;
  if (line == nullptr) {
    if (r.Error().empty()) r.setError("the route's line was freed");
  } else if (Job.ByService) {
    valid = r.Valid();
  } else if (!r.RequestResult().empty()) {
    if (r.OnRoutingExecute) {
      try {
        r.OnRoutingExecute(&r, valid);
      } catch (const std::exception& e) {
        valid = false;
        r.setError(e.what());
      }
      if (!valid && r.Error().empty())
        r.setError("the answer gives no route: " + std::string(r.RequestResult().substr(0, kShownAnswer)));
    } else {
      r.setError("the routing engine has no answer reader");
    }
  }
  r.setValid(valid);
  if (valid && Job.Downloaded && !Job.CacheFile.empty()) WriteServiceCache(Job.CacheFile, r.RequestResult());

  const bool success = valid && line != nullptr && r.RoutePath() != nullptr &&
                       (r.RoutePath()->Distance() > 0 || line->Count() > 0);
  if (line != nullptr) {
    if (success && (Job.ByService || line->Count() == 0)) line->setRoutePath(r.RoutePath());
    if (Job.HeldUpdates) line->EndUpdate();
    Job.HeldUpdates = false;
    line->OnShapePathChange = r.OnLinePathChange;
    if (r.OnLinePathChange) r.OnLinePathChange(line);
  }
  if (OnNotify) {
    try {
      OnNotify(success ? (r.AddRoute() ? 3036u : 3038u) : 3037u, &r);
    } catch (...) {
      // An observer's failure does not stop the queue.
    }
  }
}

void TLWShapesGroup::doOnDirectionsRequest() {
  TLWRoutingState& s = *FRouting;
  if (s.FWorker) s.FWorker.reset();  // its thread has posted this call: it is ending
  std::unique_ptr<TRouteJob> job;
  {
    const std::lock_guard<std::mutex> lock(s.FLock);
    job = std::move(s.FRunning);
  }
  if (job) finishRouteJob(*job);
  job.reset();  // the request and its route path are freed once the map was told
  {
    const std::lock_guard<std::mutex> lock(s.FLock);
    s.FFindingRoute = false;
    if (s.FStopping || s.FASyncWaitingRoutes.empty()) return;
    s.FRunning = std::move(s.FASyncWaitingRoutes.front());
    s.FASyncWaitingRoutes.pop_front();
    s.FFindingRoute = true;
  }
  runRouteJob();
}

int32_t TLWShapesGroup::PendingRoutingRequests() const {
  if (!FRouting) return 0;
  const std::lock_guard<std::mutex> lock(FRouting->FLock);
  return static_cast<int32_t>(FRouting->FASyncWaitingRoutes.size());
}

bool TLWShapesGroup::isFindingRoute() const {
  if (!FRouting) return false;
  const std::lock_guard<std::mutex> lock(FRouting->FLock);
  return FRouting->FFindingRoute;
}

int32_t TLWShapesGroup::RoutePathCount() const {
  if (!FRouting) return 0;
  const std::lock_guard<std::mutex> lock(FRouting->FLock);
  return static_cast<int32_t>(FRouting->FLWRoutePathList.size());
}

namespace {

void releaseLine(TRouteJob& Job) {
  TLWShapeLine* line = Job.Request->Line();
  if (line == nullptr) return;
  if (Job.HeldUpdates) line->EndUpdate();
  Job.HeldUpdates = false;
  line->OnShapePathChange = Job.Request->OnLinePathChange;
}

}  // namespace

void TLWShapesGroup::ClearPendingRoutingRequests() {
  if (!FRouting) return;
  std::deque<std::unique_ptr<TRouteJob>> waiting;
  {
    const std::lock_guard<std::mutex> lock(FRouting->FLock);
    waiting.swap(FRouting->FASyncWaitingRoutes);
  }
  for (auto& job : waiting) releaseLine(*job);
}

void TLWShapesGroup::forgetRouteLine(const TLWShapeLine* Line) {
  if (!FRouting || Line == nullptr) return;
  const std::lock_guard<std::mutex> lock(FRouting->FLock);
  auto forget = [Line](TRouteJob* job) {
    if (job != nullptr && job->Request->Line() == Line) {
      job->Request->setLine(nullptr);
      job->HeldUpdates = false;
    }
  };
  forget(FRouting->FRunning.get());
  for (auto& job : FRouting->FASyncWaitingRoutes) forget(job.get());
}

void TLWShapesGroup::stopRouting() {
  if (!FRouting) return;
  TLWRoutingState& s = *FRouting;
  s.FStopping = true;
  std::deque<std::unique_ptr<TRouteJob>> waiting;
  {
    const std::lock_guard<std::mutex> lock(s.FLock);
    waiting.swap(s.FASyncWaitingRoutes);
    if (s.FRunning) s.FRunning->Request->Http()->setAbort(true);
  }
  waiting.clear();    // their route paths leave the list under the lock
  s.FToken.cancel();  // drops a finish stage already posted
  s.FWorker.reset();  // joins: the aborted download ends at once
  std::unique_ptr<TRouteJob> running;
  {
    const std::lock_guard<std::mutex> lock(s.FLock);
    running = std::move(s.FRunning);
    s.FFindingRoute = false;
  }
  // The directions service holds the request it reads: it lets it go before it is freed.
  if (running && running->ByService && FGeoLocalise != nullptr)
    FGeoLocalise->ForgetMapQuestDirections(running->Request.get());
}

}  // namespace orvane
