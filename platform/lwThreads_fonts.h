// The set-up of a thread's fonts done on a helper thread while the thread goes on.
#pragma once

#include <functional>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Starts the calling thread's font set-up: Prepare runs on the calling thread and answers the
// work a helper thread then does (Work runs on the calling thread when no thread can be
// started). Once per thread, one set-up at a time in the process: false, and nothing run, when
// the thread's fonts were set up or used before (AwaitFontSetup), or another thread's set-up is
// running.
bool BeginFontSetup(const std::function<std::function<void()>()>& Prepare);

// Before the calling thread uses its fonts: marks them in use (no set-up replaces them after)
// and waits for the helper of a set-up the thread started, if it has not ended.
void AwaitFontSetup();

}  // namespace orvane
ORVANE_PUBLIC_END
