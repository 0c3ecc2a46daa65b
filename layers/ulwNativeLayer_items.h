// What the items of chart and bubble layers share: their property text.
#pragma once

#include <string>
#include <string_view>

namespace orvane::layeritems {

// The property-bag text of "key=value" pairs separated by ",": CR and LF escaped ("#13#",
// "#10#"), then each "," a line break (CR LF) and each "=" a ":".
inline std::string PropertiesText(std::string_view Pairs) {
  std::string out;
  out.reserve(Pairs.size() + 8);
  for (const char c : Pairs) {
    switch (c) {
      case '\r': out += "#13#"; break;
      case '\n': out += "#10#"; break;
      case ',': out += "\r\n"; break;
      case '=': out += ':'; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace orvane::layeritems
