// Service requests on a worker thread, their answers handed to the main thread.
#include "core/ulwHttp_background.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/ulwHttp.h"
#include "platform/lwDispatcher.h"

namespace orvane {

// What the worker shares with its owner. The worker uses only the client; OnAnswer is the main
// thread's.
struct TBackgroundRequest::TJob {
  TulwHttp Http;
  TDispatchToken Token;
  TOnAnswer OnAnswer;
  std::atomic<bool> Done{false};

  // The answer to the owner, unless the request was abandoned (main thread).
  void HandOver(const TServiceAnswer& Answer) {
    if (Done.exchange(true)) return;
    const TOnAnswer handler = std::move(OnAnswer);
    OnAnswer = nullptr;
    if (handler) handler(Answer);
  }
};

namespace {

using TJobPtr = std::shared_ptr<TBackgroundRequest::TJob>;

// The workers not yet ended, so that the end of the process can abort their transfers and let
// them go before the libraries they are in are torn down.
struct TWorkers {
  std::mutex Lock;
  std::condition_variable Ended;
  std::vector<TJobPtr> Jobs;
};

TWorkers& workers() {
  static TWorkers* all = new TWorkers;  // never destroyed: workers may outlive static objects
  return *all;
}

// The longest the end of the process waits for aborted workers.
constexpr auto kExitWait = std::chrono::seconds(2);

void abortWorkersAtExit() {
  TWorkers& w = workers();
  std::unique_lock<std::mutex> guard(w.Lock);
  for (const TJobPtr& job : w.Jobs) job->Http.setAbort(true);
  w.Ended.wait_for(guard, kExitWait, [&w] { return w.Jobs.empty(); });
}

void addWorker(const TJobPtr& Job) {
  static const bool abortAtExit = std::atexit(abortWorkersAtExit) == 0;
  (void)abortAtExit;
  TWorkers& w = workers();
  const std::lock_guard<std::mutex> guard(w.Lock);
  w.Jobs.push_back(Job);
}

void removeWorker(const TBackgroundRequest::TJob* Job) {
  TWorkers& w = workers();
  TJobPtr last;  // released outside the lock
  {
    const std::lock_guard<std::mutex> guard(w.Lock);
    const auto it = std::find_if(w.Jobs.begin(), w.Jobs.end(), [Job](const TJobPtr& j) { return j.get() == Job; });
    if (it != w.Jobs.end()) {
      last = std::move(*it);
      w.Jobs.erase(it);
    }
    w.Ended.notify_all();
  }
}

}  // namespace

TBackgroundRequest::~TBackgroundRequest() { Cancel(); }

void TBackgroundRequest::Cancel() {
  if (!FJob) return;
  const std::shared_ptr<TJob> job = std::move(FJob);
  // Once the token is cancelled no answer of the job runs or will run (from another thread,
  // cancel waits for one that is running).
  job->Token.cancel();
  job->Done.store(true);
  job->Http.setAbort(true);
  job->OnAnswer = nullptr;
}

bool TBackgroundRequest::Pending() const { return FJob && !FJob->Done.load(); }

int32_t TBackgroundRequest::Running() {
  TWorkers& w = workers();
  const std::lock_guard<std::mutex> guard(w.Lock);
  return static_cast<int32_t>(w.Jobs.size());
}

void TBackgroundRequest::Start(TServiceKind Kind, const std::string& Service, const TServiceCall& Call,
                               TOnAnswer OnAnswer) {
  Cancel();
  if (!Dispatcher().isMainThread()) {
    TulwHttp http;
    ApplyServiceLimits(http.Client(), Kind);
    const TServiceAnswer answer = ServiceRequest(http, Service, Call);
    if (OnAnswer) OnAnswer(answer);
    return;
  }
  auto job = std::make_shared<TJob>();
  ApplyServiceLimits(job->Http.Client(), Kind);
  job->OnAnswer = std::move(OnAnswer);
  FJob = job;
  addWorker(job);
  try {
    std::thread([job, Service, Call]() mutable {
      TServiceAnswer answer;
      try {
        answer = ServiceRequest(job->Http, Service, Call);
      } catch (const std::exception& e) {
        answer = TServiceAnswer{};
        answer.Error = ServiceLabel(Service, Call.Url) + ": " + e.what();
      } catch (...) {
        answer = TServiceAnswer{};
        answer.Error = ServiceLabel(Service, Call.Url) + ": the request failed";
      }
      Dispatcher().post([job, answer = std::move(answer)] { job->HandOver(answer); }, &job->Token);
      // The job may end here, on this thread: nothing of the owner is left in it.
      const TJob* ended = job.get();
      job.reset();
      removeWorker(ended);
    }).detach();
  } catch (const std::exception& e) {
    // No thread: the answer is a failure, handed over like any other.
    removeWorker(job.get());
    TServiceAnswer answer;
    answer.Error = ServiceLabel(Service, Call.Url) + ": " + e.what();
    Dispatcher().postNextTurn([job, answer] { job->HandOver(answer); }, &job->Token);
  }
}

}  // namespace orvane
