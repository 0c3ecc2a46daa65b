// The faulty answers of the loopback server (lwTestServer.h: /drip, /endless, /oversized) with
// the reason each must end with, and tight limits for every kind of service request, so that a
// test of a service client sees each fault end in well under a second.
#pragma once

#include <array>
#include <cstdint>

#include "core/ulwHttp_service.h"

namespace orvane::test {

struct TServiceFault {
  const char* Path;    // the route of the loopback server
  const char* Reason;  // part of the client's error text
};

// Within kTightServiceLimits, a dripping answer falls under the low-speed cut, an endless one
// under the body cap, and an oversized one is refused on its announced length before its body.
inline constexpr TServiceFault kServiceFaults[] = {
    {"/drip", "too slow"},
    {"/endless", "answer larger than 262144 bytes"},
    {"/oversized", "announced length '1099511627776' is not acceptable"},
};

inline constexpr TServiceLimits kTightServiceLimits{3000, int64_t{256} << 10, 100, 500};

// Gives every kind kTightServiceLimits while it lives, and their former limits back afterwards.
class TTightServiceLimits {
public:
  TTightServiceLimits() {
    for (int k = 0; k < kServiceKindCount; ++k) {
      FSaved[static_cast<size_t>(k)] = ServiceLimits(TServiceKind(k));
      SetServiceLimits(TServiceKind(k), kTightServiceLimits);
    }
  }
  ~TTightServiceLimits() {
    for (int k = 0; k < kServiceKindCount; ++k) SetServiceLimits(TServiceKind(k), FSaved[static_cast<size_t>(k)]);
  }
  TTightServiceLimits(const TTightServiceLimits&) = delete;
  TTightServiceLimits& operator=(const TTightServiceLimits&) = delete;

private:
  std::array<TServiceLimits, kServiceKindCount> FSaved{};
};

}  // namespace orvane::test
