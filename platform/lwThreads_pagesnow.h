// Fresh memory made present on the calling thread (platform/lwThreads_pages.h does it on a helper).
#pragma once

#include <cstddef>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Makes the pages of [Data, Data + Bytes) present, as TPagesReadied's helper does: the contents
// never change (a page already present is left as it is, a new one is zeroed as the first write
// would have found it); the range is widened to whole pages. False where the system cannot
// populate pages on request.
bool ReadyPagesHere(void* Data, size_t Bytes) noexcept;
// Whether the page holding Data is present in memory (false where the system cannot tell).
bool PagePresent(const void* Data) noexcept;

}  // namespace orvane
ORVANE_PUBLIC_END
