// The library's one budget of threads for the passes that split their work over threads.
#pragma once

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The library's one budget of threads for its parallel passes (painting kept vector tiles,
// compositing large batches of stamps, compressing a PNG's strips, reading large CSV and GeoJSON
// files, forming a large group's clusters beside its collection walk): how many threads one pass
// uses at most, the calling thread included. By default the processor's count (each pass stops
// below it where more threads no longer pay: four for the painting, the compositing and the PNG
// strips, five for CSV, two for the clusters); an application that keeps cores
// for itself sets a smaller budget (1: every pass runs on its calling thread alone), 0 restores
// the default. Any thread.
unsigned HelperThreadBudget() noexcept;
void SetHelperThreadBudget(unsigned Threads) noexcept;

}  // namespace orvane
ORVANE_PUBLIC_END
