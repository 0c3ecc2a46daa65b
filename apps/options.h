// Reading the programs' command-line options: numbers and pairs of numbers within a range, route
// points, and the error that a program reports with its usage text.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace orvane::cli {

// A fault in the arguments: the program prints the message with its usage text.
struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The value of an option as a number from lo to hi; anything else is a usage error.
inline double number(const std::string& option, const std::string& text, double lo, double hi) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || p != end || !std::isfinite(v))
    throw TUsageError(option + ": \"" + text + "\" is not a number");
  if (v < lo || v > hi) {
    char range[96];
    std::snprintf(range, sizeof range, " is out of range (%g to %g)", lo, hi);
    throw TUsageError(option + ": " + text + range);
  }
  return v;
}

// The value of an option as a whole number from lo to hi.
inline int wholeNumber(const std::string& option, const std::string& text, int lo, int hi) {
  const double v = number(option, text, lo, hi);
  if (v != std::floor(v)) throw TUsageError(option + ": \"" + text + "\" is not a whole number");
  return static_cast<int>(v);
}

// "A<sep>B" as two numbers.
inline std::pair<double, double> pair(const std::string& option, const std::string& text, char sep, double lo1,
                                      double hi1, double lo2, double hi2) {
  const size_t at = text.find(sep);
  if (at == std::string::npos)
    throw TUsageError(option + ": \"" + text + "\" must be two numbers separated by '" + std::string(1, sep) + "'");
  return {number(option, text.substr(0, at), lo1, hi1), number(option, text.substr(at + 1), lo2, hi2)};
}

// The points of a route, "LAT,LNG;LAT,LNG[;...]" or "ADDRESS;ADDRESS[;...]": positions when every
// point reads as one, else addresses.
struct TRoutePoints {
  std::vector<double> positions;  // latitude, longitude pairs
  std::vector<std::string> addresses;
};

inline TRoutePoints routePoints(const std::string& option, const std::string& text) {
  std::vector<std::string> points;
  size_t start = 0;
  for (;;) {
    const size_t semi = text.find(';', start);
    points.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  if (points.size() < 2) throw TUsageError(option + ": at least two points are needed");
  TRoutePoints route;
  try {
    for (const std::string& point : points) {
      const auto [lat, lng] = pair(option, point, ',', -90, 90, -180, 180);
      route.positions.push_back(lat);
      route.positions.push_back(lng);
    }
  } catch (const TUsageError&) {
    route.positions.clear();
    for (const std::string& point : points) {
      if (point.find_first_not_of(" \t") == std::string::npos) throw TUsageError(option + ": an empty address");
      route.addresses.push_back(point);
    }
  }
  return route;
}

}  // namespace orvane::cli
