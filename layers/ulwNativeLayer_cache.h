// Answers of data queries kept by view box and query text, so that a layer asked again for the
// same box and query (a pan back, a repaint of the same view, a second layer with the same
// request) takes the answer from memory instead of the network.
//
// An entry is keyed by the exact box (floating-point equality, no tolerance) and the query text,
// and lives CacheTime milliseconds (five minutes) from the moment it was stored. Ages are read
// from the library's 64-bit millisecond clock (platform/lwClock.h), which never wraps.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// One cached answer.
class TLWBBoxData : public TObject {
public:
  double NELat = 0;  // north-east corner of the box (degrees)
  double NELng = 0;
  double SWLat = 0;  // south-west corner of the box (degrees)
  double SWLng = 0;
  int64_t Age = 0;    // clock time (ms) at which the answer was stored
  std::string Query;  // the request, e.g. a URL
  std::string Data;   // the answer text
};

// The cache: entries in the order they were added, owned by the list. The list has no size
// bound; an expired entry is reused by the next Add, so it grows only while every entry is
// younger than CacheTime (one entry per distinct view and query of the last five minutes).
// Lookups are a linear scan.
class TLWBBoxDataCacheList : public TObject {
public:
  // Empty, with a lifetime of 300000 ms.
  TLWBBoxDataCacheList();
  // Frees every entry.
  ~TLWBBoxDataCacheList() override;
  TLWBBoxDataCacheList(const TLWBBoxDataCacheList&) = delete;
  TLWBBoxDataCacheList& operator=(const TLWBBoxDataCacheList&) = delete;

  // result: the answer stored for exactly this box and query, or empty. Only the first entry
  // whose four corners and query equal the arguments is looked at; an empty query matches
  // nothing. A matching entry that is no longer live (stored CacheTime ms ago or earlier) loses
  // its data and stays in the list; the result is then empty.
  void Get(double NELat, double NELng, double SWLat, double SWLng, const std::string& Query, std::string& result);
  // Stores an answer; nothing for empty Data. The first expired entry (stored more than
  // CacheTime ms ago) takes the new box, query, data and age; when none has expired a new entry
  // is appended.
  void Add(double NELat, double NELng, double SWLat, double SWLng, const std::string& Data, const std::string& Query);
  // Entries, live or expired.
  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  // The entry at Index; nil when Index is negative or past the end.
  TLWBBoxData* getData(int32_t Index) const;
  // Frees all entries.
  void Clear();
  // Lifetime of an entry in milliseconds.
  int64_t CacheTime() const noexcept { return FCacheTime; }

private:
  std::vector<std::unique_ptr<TLWBBoxData>> FList;
  int64_t FCacheTime = 300000;
};

}  // namespace orvane
ORVANE_PUBLIC_END
