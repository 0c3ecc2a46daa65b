// TLWSVGDataManager: the shape manager's store of SVG path data for markers. An entry is the path
// data ("M 0 0 L ...") that a marker of style siSVG draws; a marker names it by its index.
//
// Entries are keyed by the CRC-32 text (Crc32Str) of their source with CR and LF removed, so
// the same text or the same file name gives the same index. Keys and data stay in step: the
// key at an index belongs to the data at that index.
//
// Main thread only (markers call it while their picture is set). Load reads a file or downloads
// an address on the calling thread (DownloadToString, with the HTTP client's time-outs).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWSVGDataManager {
public:
  // Index of svgdata, added when its key is new.
  int32_t Add(const std::string& svgdata);
  // Index of the data of svgfilename: known key, its index; a name without ".svg" (in any letter
  // case) is path data itself (Add); otherwise the file or address is read and the path data
  // extracted from it is stored under the name's key. -1 when nothing was stored: nothing read,
  // or no path data in what was read.
  int32_t Load(const std::string& svgfilename);
  // The d attribute of every <path element (CR and LF removed), joined with CRLF.
  static std::string ExtractData(std::string_view text);
  // The data at index; empty out of range.
  std::string getData(int32_t index) const;
  int32_t Count() const noexcept { return static_cast<int32_t>(FDatas.size()); }

private:
  int32_t indexOfKey(const std::string& key) const;
  int32_t store(std::string key, std::string data);

  std::vector<std::string> FKeys;
  std::vector<std::string> FDatas;
};

}  // namespace orvane
ORVANE_PUBLIC_END
