// A service request that the main thread does not wait for.
//
// A setting change that needs an answer of a web service (a tile source's setup: imagery
// metadata, a tile session) starts the request here and returns. The request runs on a worker
// thread of its own with a client of its own (ServiceRequest with the limits of its kind), and
// its answer is handed to the main thread (platform/lwDispatcher.h), where the owner applies it.
//
// One request at a time per object: a newer Start abandons the one still running (its transfer
// is aborted and its answer, should one come, is never handed over), so a late answer never wins
// over a newer setting. Cancel, and the destructor, abandon the running request the same way
// without waiting for it: the worker holds only its own state, never the owner, and once Cancel
// has returned on the main thread no answer of that request reaches the owner.
//
// Threads. Start, Cancel, Pending and the destructor belong to the owner's thread. Started on the
// main thread, the request runs on a worker; started on any other thread (a worker that owns a
// hidden map, a program without a main-thread loop), it runs on the caller's thread and the
// answer is handed over before Start returns, as a worker may wait for it without holding the
// main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/ulwHttp_service.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TBackgroundRequest {
public:
  using TOnAnswer = std::function<void(const TServiceAnswer& Answer)>;

  TBackgroundRequest() = default;
  // Cancel().
  ~TBackgroundRequest();
  TBackgroundRequest(const TBackgroundRequest&) = delete;
  TBackgroundRequest& operator=(const TBackgroundRequest&) = delete;

  // Runs Call with a client that has the limits of Kind (Service names the service in the error
  // text, as ServiceRequest does) and gives the answer to OnAnswer on the main thread. The request
  // still running, if any, is abandoned first.
  void Start(TServiceKind Kind, const std::string& Service, const TServiceCall& Call, TOnAnswer OnAnswer);
  // Abandons the running request; nothing when none runs.
  void Cancel();
  // A request was started and its answer has not been handed over (nor the request abandoned).
  bool Pending() const;

  // The workers of every background request that have not ended yet (abandoned ones included):
  // lets a test, or a program about to end, wait until none holds a connection. At the end of
  // the process the transfers of those still running are aborted, and they are given a moment
  // to end.
  static int32_t Running();

  // The state a worker shares with its owner (core/ulwHttp_background.cpp).
  struct TJob;

private:
  std::shared_ptr<TJob> FJob;
};

}  // namespace orvane
ORVANE_PUBLIC_END
