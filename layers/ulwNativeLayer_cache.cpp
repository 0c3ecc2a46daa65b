#include "layers/ulwNativeLayer_cache.h"

#include "platform/lwClock.h"

namespace orvane {

TLWBBoxDataCacheList::TLWBBoxDataCacheList() = default;

TLWBBoxDataCacheList::~TLWBBoxDataCacheList() = default;

void TLWBBoxDataCacheList::Get(double NELat, double NELng, double SWLat, double SWLng, const std::string& Query,
                               std::string& result) {
  const int64_t now = NowMs();
  result.clear();
  if (Query.empty()) return;
  for (const auto& entry : FList) {
    if (entry->NELat != NELat || entry->NELng != NELng || entry->SWLat != SWLat || entry->SWLng != SWLng ||
        entry->Query != Query)
      continue;
    if (entry->Age + FCacheTime > now)
      result = entry->Data;
    else
      entry->Data.clear();
    return;
  }
}

void TLWBBoxDataCacheList::Add(double NELat, double NELng, double SWLat, double SWLng, const std::string& Data,
                               const std::string& Query) {
  if (Data.empty()) return;
  const int64_t now = NowMs();
  TLWBBoxData* target = nullptr;
  for (const auto& entry : FList)
    if (entry->Age + FCacheTime < now) {
      target = entry.get();
      break;
    }
  if (target == nullptr) target = FList.emplace_back(std::make_unique<TLWBBoxData>()).get();
  target->NELat = NELat;
  target->NELng = NELng;
  target->SWLat = SWLat;
  target->SWLng = SWLng;
  target->Query = Query;
  target->Data = Data;
  target->Age = now;
}

TLWBBoxData* TLWBBoxDataCacheList::getData(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FList[static_cast<size_t>(Index)].get();
}

void TLWBBoxDataCacheList::Clear() { FList.clear(); }

}  // namespace orvane
