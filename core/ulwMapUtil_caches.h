// Small in-memory caches of text: the answers of web services keyed by their request, texts
// kept by key for a number of minutes, and a string list with case-insensitive lookups.
//
// None of them locks: each belongs to one owner, and an owner that shares one between threads
// guards it itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwStringList.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// One cached answer. Age: milliseconds of the library clock (NowMs) when it was stored;
// QueryHash: Crc32Str(Query), eight upper-case hexadecimal digits.
class TLWQueryData : public TObject {
public:
  int64_t Age = 0;
  std::string Query;
  std::string QueryHash;
  std::string Data;
};

// Answers of web services keyed by their request text, valid for CacheTime milliseconds,
// at most MaxEntry entries (existing entries are not trimmed when the limit is lowered).
//
// An entry is found by the CRC-32 of the request and then confirmed by the request text itself,
// so two requests whose CRCs collide never share an answer. Times are 64-bit milliseconds of the
// library clock, which does not wrap.
//
// Overflow: when no entry has expired and the cache is full, the entry at index 0 is
// overwritten in place and stays at index 0 (new, refreshed and reused entries go to the end).
class TLWQueryDataCacheList : public TObject {
public:
  TLWQueryDataCacheList() = default;
  ~TLWQueryDataCacheList() override;

  // Index of the entry of that request, -1 when none or when Query is empty.
  int32_t IndexOf(std::string_view Query) const;
  // The answer while its entry is valid (Age + CacheTime > now). An expired entry is blanked
  // (data, query and hash emptied; it stays in the list for reuse) and the empty text returned.
  std::string Get(std::string_view Query);
  // Stores an answer; nothing for an empty Data or Query. An entry of the same request is
  // refreshed and moved to the end; else the first expired entry is reused and moved to the end;
  // else a new entry is appended while Count < MaxEntry; else index 0 is overwritten in place.
  void Add(std::string_view Data, std::string_view Query);
  // Makes the entry of that request expire now.
  void Remove(std::string_view Query);
  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  // The entry, nil out of range.
  TLWQueryData* getData(int32_t index) const;
  void Clear();

  int64_t CacheTime() const noexcept { return FCacheTime; }
  void setCacheTime(int64_t Value) noexcept { FCacheTime = Value; }
  int32_t MaxEntry() const noexcept { return FMaxEntry; }
  void setMaxEntry(int32_t Value) noexcept { FMaxEntry = Value; }

private:
  int32_t indexOfHash(std::string_view Query, const std::string& hash) const;
  void moveToEnd(int32_t index);

  std::vector<std::unique_ptr<TLWQueryData>> FList;
  int64_t FCacheTime = 10800000;
  int32_t FMaxEntry = 50;
};

// Texts kept by key (case-insensitive, sorted) for a number of minutes. Line breaks are stored
// escaped (EncodeCar with CR LF) and restored on reading. Ticks are the 32-bit millisecond tick;
// ages are unsigned differences, which survive its wrap.
class TStringDataCacheList : public TObject {
public:
  explicit TStringDataCacheList(uint32_t FMinutValid);
  ~TStringDataCacheList() override;

  // The text of the key while (now - stored time) < validity, else the empty text (an expired
  // entry stays in the list).
  std::string getData(std::string_view Index) const;
  void setData(std::string_view Index, std::string_view Value);
  int32_t Count() const noexcept { return FList.Count(); }

private:
  uint32_t FTimeMinutValid;
  TStringList FList;
};

// A string list whose lookups ignore letter case (Unicode folded) and that finds a line by a
// substring.
class TFStringList : public TStringList {
public:
  using TStringList::TStringList;
  using TStringList::Get;

  // Bisection with the case-insensitive comparison; Index receives the insertion point, or the
  // first equal line unless duplicates are accepted.
  bool Find(std::string_view S, int& Index) const override;
  // Unsorted: linear case-insensitive search; sorted: Find. -1 when absent.
  int IndexOf(std::string_view S) const override;
  // Index of the first line containing S (case-sensitive), -1 when none.
  int SubIndexOf(std::string_view S) const;
};

}  // namespace orvane
ORVANE_PUBLIC_END
