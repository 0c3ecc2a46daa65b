// Included by a benchmark program whose cases allocate tens of megabytes or more: freed memory
// (of the general allocator and of the blocks shapes live in) stays with the process for the
// next iteration or repetition, so that only a case's first run pays for the system's first
// touch of its pages (very slow on some virtual machines) and the cases compare the work they
// do. With ORVANE_BENCH_FREE_MEMORY set in the environment, freed memory goes back to the system
// as usual (to measure what a case keeps).
#pragma once

#include <malloc.h>

#include <cstdlib>
#include <limits>

#include "shapes/ulwNativeShape_slab.h"

namespace orvane::bench {

inline const bool kHeapKept = [] {
  if (std::getenv("ORVANE_BENCH_FREE_MEMORY") != nullptr) return false;
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  TLWShapeSlab::setSpareBlocks(std::numeric_limits<size_t>::max());
  return true;
}();

}  // namespace orvane::bench
