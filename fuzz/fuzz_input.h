// What every fuzz target shares: the input as text, and a bound on its size so that one input
// stays a fraction of a second (the readers are linear; this only keeps the fuzzer's pace up).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::fuzz {

constexpr size_t kMaxInput = 256 * 1024;

inline std::string Text(const uint8_t* Data, size_t Size) {
  return std::string(reinterpret_cast<const char*>(Data), Size < kMaxInput ? Size : kMaxInput);
}

}  // namespace orvane::fuzz
