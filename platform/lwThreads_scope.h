// Brackets closed by scope: BeginUpdate/EndUpdate, Lock/UnLock, and any closing call.
#pragma once

#include <exception>
#include <tuple>
#include <utility>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Brackets closed by scope: the closing call runs when the scope ends, whether it ends normally or
// an exception leaves it. On the normal path an exception thrown by the closing call propagates,
// as it would from a call written at the end of the scope; while another exception is leaving
// the scope, that one wins and a failure of the closing call is dropped.
template <class Close>
class TScopeExit {
public:
  explicit TScopeExit(Close close) : close_(std::move(close)) {}
  ~TScopeExit() noexcept(false) {
    if (std::uncaught_exceptions() > unwinding_) {
      try {
        close_();
      } catch (...) {  // NOLINT(bugprone-empty-catch): the exception already leaving wins
      }
      return;
    }
    close_();
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

private:
  Close close_;
  const int unwinding_ = std::uncaught_exceptions();
};

// BeginUpdate now, EndUpdate when the scope ends (a group, a list, a canvas, the map):
// `const auto updating = UpdateScope(list);`. The arguments after the target are the closing
// call's, for a bracket whose EndUpdate takes them (a group's `EndUpdate(bool ResetUpdate)`):
// `const auto updating = UpdateScope(group, false);`.
template <class T, class... Args>
struct TEndUpdate {
  T* target;
  std::tuple<Args...> args;
  void operator()() const {
    std::apply([this](const Args&... a) { target->EndUpdate(a...); }, args);
  }
};
template <class T, class... Args>
[[nodiscard]] TScopeExit<TEndUpdate<T, Args...>> UpdateScope(T& target, Args... closeArgs) {
  target.BeginUpdate();
  return TScopeExit<TEndUpdate<T, Args...>>(TEndUpdate<T, Args...>{&target, {std::move(closeArgs)...}});
}

// Lock now, UnLock when the scope ends (a shape list, the group manager):
// `const auto locked = LockScope(list);`.
template <class T>
struct TUnLock {
  T* target;
  void operator()() const { target->UnLock(); }
};
template <class T>
[[nodiscard]] TScopeExit<TUnLock<T>> LockScope(T& target) {
  target.Lock();
  return TScopeExit<TUnLock<T>>(TUnLock<T>{&target});
}

}  // namespace orvane
ORVANE_PUBLIC_END
