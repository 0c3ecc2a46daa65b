// Service requests on a worker thread, their answers handed to the main thread.
#include "core/ulwHttp_background.h"

#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "core/ulwHttp.h"
#include "platform/lwDispatcher.h"

namespace orvane {

namespace {

std::atomic<int32_t> gRunning{0};

}  // namespace

// What the worker shares with its owner. The worker uses only the client; the owner's side
// (OnAnswer, Done) is touched on the main thread alone.
struct TBackgroundRequest::TJob {
  TulwHttp Http;
  TDispatchToken Token;
  TOnAnswer OnAnswer;
  bool Done = false;

  // The answer to the owner, unless the request was abandoned (main thread).
  void HandOver(const TServiceAnswer& Answer) {
    if (Done) return;
    Done = true;
    const TOnAnswer handler = std::move(OnAnswer);
    OnAnswer = nullptr;
    if (handler) handler(Answer);
  }
};

TBackgroundRequest::~TBackgroundRequest() { Cancel(); }

void TBackgroundRequest::Cancel() {
  if (!FJob) return;
  const std::shared_ptr<TJob> job = std::move(FJob);
  job->Done = true;
  job->Token.cancel();
  job->Http.setAbort(true);
  job->OnAnswer = nullptr;
}

bool TBackgroundRequest::Pending() const { return FJob && !FJob->Done; }

int32_t TBackgroundRequest::Running() { return gRunning.load(); }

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
  ++gRunning;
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
      job.reset();
      --gRunning;
    }).detach();
  } catch (const std::exception& e) {
    // No thread: the answer is a failure, handed over like any other.
    --gRunning;
    TServiceAnswer answer;
    answer.Error = ServiceLabel(Service, Call.Url) + ": " + e.what();
    Dispatcher().postNextTurn([job, answer] { job->HandOver(answer); }, &job->Token);
  }
}

}  // namespace orvane
