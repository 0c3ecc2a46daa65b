// A reading of the clock for timing many short spans that are added up (the style sheet's
// budget).
#pragma once

#include <cstdint>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Without an installed clock, the system's coarse monotonic clock where it has one (the steady
// clock's time as of its last tick), read in a few nanoseconds but moving in ticks of a few
// milliseconds. A span then counts the ticks it crossed, often none: the sum of many spans equals
// theirs on average, and is never more than the time from the first one's start to the last one's
// end, plus a tick. With an installed clock, or on a system without a coarse clock, NowUs.
int64_t CoarseNowUs();

}  // namespace orvane
ORVANE_PUBLIC_END
