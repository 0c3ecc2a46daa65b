// The faulty answers of the loopback server (lwTestServer.h: /drip, /endless, /oversized,
// /truncated, /redirect-loop, and the pages /error-page and /html-page) with the reason each must
// end with, and tight limits for every kind
// of service request, so that a test of a service client sees each fault end in well under a
// second.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/ulwHttp_service.h"

namespace orvane::test {

struct TServiceFault {
  const char* Path;    // the route of the loopback server
  const char* Reason;  // part of the client's error text
};

// Within kTightServiceLimits, a dripping answer falls under the low-speed cut, an endless one
// under the body cap, and an oversized one is refused on its announced length before its body;
// an answer cut short and a loop of redirects fail whatever the limits.
inline constexpr TServiceFault kServiceFaults[] = {
    {"/drip", "too slow"},
    {"/endless", "answer larger than 262144 bytes"},
    {"/oversized", "announced length '1099511627776' is not acceptable"},
    {"/truncated", "partial file"},
    {"/redirect-loop", "redirects"},
};

// Pages that stand in for a service's answer: an error status with a proxy's page, and a
// portal's page sent with 200. A client says why it has no answer ("" Reason: in its own words).
inline constexpr TServiceFault kServicePages[] = {
    {"/error-page", "HTTP status 503"},
    {"/html-page", ""},
};

inline constexpr TServiceLimits kTightServiceLimits{3000, int64_t{256} << 10, 100, 500};

// Gives every kind the limits Of(kind) while it lives, and their former limits back afterwards.
class TScopedServiceLimits {
public:
  template <typename TOf>
  explicit TScopedServiceLimits(TOf Of) {
    for (int k = 0; k < kServiceKindCount; ++k) {
      FSaved[static_cast<size_t>(k)] = ServiceLimits(TServiceKind(k));
      SetServiceLimits(TServiceKind(k), Of(TServiceKind(k)));
    }
  }
  ~TScopedServiceLimits() {
    for (int k = 0; k < kServiceKindCount; ++k) SetServiceLimits(TServiceKind(k), FSaved[static_cast<size_t>(k)]);
  }
  TScopedServiceLimits(const TScopedServiceLimits&) = delete;
  TScopedServiceLimits& operator=(const TScopedServiceLimits&) = delete;

private:
  std::array<TServiceLimits, kServiceKindCount> FSaved{};
};

// Every kind with kTightServiceLimits.
class TTightServiceLimits : public TScopedServiceLimits {
public:
  TTightServiceLimits() : TScopedServiceLimits([](TServiceKind) { return kTightServiceLimits; }) {}
};

// Each kind with a deadline of its own (KindDeadlineMs) and no low-speed cut, so that a dripping
// answer ends with "request deadline (<ms> ms)" and the text tells which kind's limits the
// client took.
class TKindDeadlines : public TScopedServiceLimits {
public:
  static constexpr int32_t KindDeadlineMs(TServiceKind Kind) { return 600 + 20 * static_cast<int32_t>(Kind); }
  static std::string Reason(TServiceKind Kind) {
    return "request deadline (" + std::to_string(KindDeadlineMs(Kind)) + " ms)";
  }
  TKindDeadlines()
      : TScopedServiceLimits([](TServiceKind Kind) { return TServiceLimits{KindDeadlineMs(Kind), int64_t{256} << 10, 0, 0}; }) {}
};

}  // namespace orvane::test
