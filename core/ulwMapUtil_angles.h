// The circle's constant and the factors between degrees and radians, one definition for every
// room (each source file used to keep its own copy, with the same values).
//
// Threads: any.
#pragma once

#include <numbers>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kDegToRad = std::numbers::pi / 180.0;
inline constexpr double kRadToDeg = 180.0 / std::numbers::pi;

}  // namespace orvane
ORVANE_PUBLIC_END
