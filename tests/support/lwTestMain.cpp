// Entry point of every test program: the thread that runs the tests is the main thread. A test
// program that dies of a signal (a crash, or the C library's abort on a corrupted heap) writes
// the stack of the thread that died before it goes, so that a rare failure under load leaves
// more than its exit status. Sanitizer builds keep their own reports.
#include <execinfo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/lwDispatcher.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_TEST_SANITIZED 1
#endif

namespace {

#ifndef ORVANE_TEST_SANITIZED
void writeStackAndDie(int Signal) {
  const char* name = strsignal(Signal);
  const char head[] = "\nfatal signal: ";
  (void)!write(STDERR_FILENO, head, sizeof head - 1);
  if (name) (void)!write(STDERR_FILENO, name, strlen(name));
  (void)!write(STDERR_FILENO, "\n", 1);
  void* frames[64];
  const int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, STDERR_FILENO);
  std::signal(Signal, SIG_DFL);
  std::raise(Signal);
}

void reportFatalSignals() {
  void* warm[1];
  backtrace(warm, 1);  // loads the unwinder now, not inside the handler
  struct sigaction action {};
  action.sa_handler = writeStackAndDie;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &action, nullptr);
}
#else
void reportFatalSignals() {}
#endif

}  // namespace

int main(int argc, char** argv) {
  reportFatalSignals();
  orvane::Dispatcher().setMainThread();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
