// Shared records, enumerations and helpers of the map library: positions and boxes, tile sources,
// styles, the number and text conversions used by every reader and writer, and the world state
// of a map with its Web-Mercator projection.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwSysUtils.h"

namespace orvane {

// ===== Records, enumerations and their text forms =============================================
// (section: records)

// ===== Number and text conversions ============================================================
// (section: conversions)
// Numbers are written and read with "." as the decimal separator, whatever the locale.
std::string DoubleToStr(double X);
double StrToDoubleDef(std::string_view S, double Default);
std::string BoolToStr(bool B);
// Returns the text before the first Separator and removes it (and the separator) from S.
std::string strToken(std::string& S, char Separator);

// ===== World state and Web-Mercator projection ================================================
// (section: world)

}  // namespace orvane
