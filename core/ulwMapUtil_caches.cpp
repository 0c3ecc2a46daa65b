// Query caches: answers by request, texts by key for some minutes, case-insensitive lists.
#include "core/ulwMapUtil_caches.h"

#include <algorithm>

#include "core/ulwMapUtil_text.h"
#include "platform/lwClock.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {
// EncodeCar and DecodeCar must be given the same characters, or a stored text would not come back
// as it was.
constexpr std::string_view kLineBreak = "\r\n";

// The entries' objects of a TStringDataCacheList.
class TStringDataCache : public TObject {
public:
  std::string FData;
  uint32_t FTime = 0;
};
}  // namespace

// =============================================================================================
TLWQueryDataCacheList::~TLWQueryDataCacheList() = default;

int32_t TLWQueryDataCacheList::indexOfHash(std::string_view Query, const std::string& hash) const {
  for (size_t i = 0; i < FList.size(); ++i) {
    const TLWQueryData& entry = *FList[i];
    // Blanked entries have an empty Query and never match, since IndexOf and Add both turn away an
    // empty request before they get here.
    if (entry.QueryHash == hash && entry.Query == Query) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TLWQueryDataCacheList::IndexOf(std::string_view Query) const {
  if (Query.empty()) return -1;
  return indexOfHash(Query, Crc32Str(Query));
}

// Every entry behind index moves down by one, so indexes taken earlier no longer hold. The entry
// object itself stays where it is in memory, so a pointer from getData still points to it.
void TLWQueryDataCacheList::moveToEnd(int32_t index) {
  auto entry = std::move(FList[static_cast<size_t>(index)]);
  FList.erase(FList.begin() + index);
  FList.push_back(std::move(entry));
}

std::string TLWQueryDataCacheList::Get(std::string_view Query) {
  const int32_t index = IndexOf(Query);
  if (index < 0) return {};
  TLWQueryData& entry = *FList[static_cast<size_t>(index)];
  // With a cache time of 500, an entry stored at 1000 is returned up to 1499 and blanked from 1500
  // on. Blanking leaves Age alone, so Add can still recognise the entry as expired.
  if (entry.Age + FCacheTime > NowMs()) return entry.Data;
  entry.Data.clear();
  entry.Query.clear();
  entry.QueryHash.clear();
  return {};
}

void TLWQueryDataCacheList::Add(std::string_view Data, std::string_view Query) {
  if (Data.empty() || Query.empty()) return;
  const int64_t now = NowMs();
  const std::string hash = Crc32Str(Query);
  // The same request is looked for first, expired or not, so that it never gets a second entry.
  int32_t index = indexOfHash(Query, hash);
  if (index >= 0) {
    FList[static_cast<size_t>(index)]->Data = std::string(Data);
    FList[static_cast<size_t>(index)]->Age = now;
    moveToEnd(index);
    return;
  }
  auto fill = [&](TLWQueryData& entry) {
    entry.Data = std::string(Data);
    entry.Query = std::string(Query);
    entry.QueryHash = hash;
    entry.Age = now;
  };
  for (size_t i = 0; i < FList.size(); ++i) {
    if (FList[i]->Age + FCacheTime < now) {
      fill(*FList[i]);
      moveToEnd(static_cast<int32_t>(i));
      return;
    }
  }
  if (Count() < FMaxEntry) {
    auto entry = std::make_unique<TLWQueryData>();
    fill(*entry);
    FList.push_back(std::move(entry));
    return;
  }
  // The list can be empty here when MaxEntry is 0 or less; then nothing is stored.
  if (!FList.empty()) fill(*FList.front());
}

void TLWQueryDataCacheList::Remove(std::string_view Query) {
  const int32_t index = IndexOf(Query);
  // Backdating is enough: at 2000 with a cache time of 500, Age becomes 1500, and Get's test 1500
  // + 500 > 2000 fails at once. The text stays in memory until Get blanks it or Add overwrites it.
  if (index >= 0) FList[static_cast<size_t>(index)]->Age = NowMs() - FCacheTime;
}

// The list keeps ownership; the pointer ends with Clear or the list, and a later Add may fill the
// same object with another request.
TLWQueryData* TLWQueryDataCacheList::getData(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FList[static_cast<size_t>(index)].get();
}

void TLWQueryDataCacheList::Clear() { FList.clear(); }

// =============================================================================================
TStringDataCacheList::TStringDataCacheList(uint32_t FMinutValid)
    : FTimeMinutValid(FMinutValid * 60000u), FList(dupIgnore, true, false) {
  // The list deletes the objects that setData creates with new.
  FList.setOwnsObjects(true);
}

TStringDataCacheList::~TStringDataCacheList() = default;

std::string TStringDataCacheList::getData(std::string_view Index) const {
  int index = -1;
  if (!FList.Find(Index, index)) return {};
  const auto* entry = static_cast<const TStringDataCache*>(FList.Objects(index));
  // A text stored at tick 4294967000 and read at tick 704, after the wrap, has an age of 1000 ms.
  if (entry == nullptr || static_cast<uint32_t>(GetTickCount() - entry->FTime) >= FTimeMinutValid) return {};
  return DecodeCar(kLineBreak, entry->FData);
}

void TStringDataCacheList::setData(std::string_view Index, std::string_view Value) {
  int index = -1;
  // A known key keeps its object and only gets a new text and time, so its validity starts again.
  if (!FList.Find(Index, index)) index = FList.AddObject(std::string(Index), new TStringDataCache());
  auto* entry = static_cast<TStringDataCache*>(FList.Objects(index));
  entry->FData = EncodeCar(kLineBreak, Value);
  entry->FTime = GetTickCount();
}

// =============================================================================================
bool TFStringList::Find(std::string_view S, int& Index) const {
  // The list must be in CompareText order. With duplicates accepted, an equal line only lowers hi,
  // so the search goes on to the first one: for "b" in a, B, b, c it meets index 1, then 0, and
  // ends with Index 1. Otherwise lo = mid ends the loop at the equal line just met.
  int lo = 0;
  int hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = CompareText(Get(mid), S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (Duplicates() != dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

int TFStringList::IndexOf(std::string_view S) const {
  if (!Sorted()) {
    for (int i = 0; i < Count(); ++i)
      if (SameText(Get(i), S)) return i;
    return -1;
  }
  int index = -1;
  // Find sets index to the insertion point even on a miss, so its result decides, not index.
  return Find(S, index) ? index : -1;
}

// An empty S is found in any line, so it gives 0 unless the list is empty.
int TFStringList::SubIndexOf(std::string_view S) const {
  for (int i = 0; i < Count(); ++i)
    if (Get(i).find(S) != std::string::npos) return i;
  return -1;
}

}  // namespace orvane
