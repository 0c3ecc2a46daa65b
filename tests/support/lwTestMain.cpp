// Entry point of every test program: the thread that runs the tests is the main thread.
#include <gtest/gtest.h>

#include "platform/lwDispatcher.h"

int main(int argc, char** argv) {
  orvane::Dispatcher().setMainThread();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
