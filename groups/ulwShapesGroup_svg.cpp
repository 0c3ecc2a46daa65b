// The manager's SVG path-data store.
#include "groups/ulwShapesGroup_svg.h"

#include <algorithm>
#include <memory>

#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

std::string withoutLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

}  // namespace

// Scans from the front, so a lookup takes longer as the store grows; -1 means the key is unknown.
int32_t TLWSVGDataManager::indexOfKey(const std::string& key) const {
  const auto it = std::find(FKeys.begin(), FKeys.end(), key);
  return it == FKeys.end() ? -1 : static_cast<int32_t>(it - FKeys.begin());
}

// Entries are only appended, both lists together, so an index already handed out keeps naming the
// same data.
int32_t TLWSVGDataManager::store(std::string key, std::string data) {
  FKeys.push_back(std::move(key));
  FDatas.push_back(std::move(data));
  return static_cast<int32_t>(FDatas.size()) - 1;
}

// The key is taken after the line breaks are dropped: "M 0 0\r\n L 5 5" and "M 0 0 L 5 5" share
// one entry.
int32_t TLWSVGDataManager::Add(const std::string& svgdata) {
  std::string data = withoutLineBreaks(svgdata);
  std::string key = Crc32Str(data);
  const int32_t known = indexOfKey(key);
  return known >= 0 ? known : store(std::move(key), std::move(data));
}

int32_t TLWSVGDataManager::Load(const std::string& svgfilename) {
  const std::string name = withoutLineBreaks(svgfilename);
  // The extension may stand anywhere in the name, so "pin.svg?v=2" is still read as a file or
  // address.
  if (AsciiLowerCase(name).find(".svg") == std::string::npos) return Add(name);
  std::string key = Crc32Str(name);
  const int32_t known = indexOfKey(key);
  // A known name returns before any read, so a source that has changed since is not fetched again.
  if (known >= 0) return known;
  const std::string text = DownloadToString(svgfilename);
  // A failure stores nothing under the key, so the next call with this name tries the read again.
  if (text.empty()) return -1;
  std::string data = ExtractData(text);
  if (data.empty()) return -1;
  return store(std::move(key), std::move(data));
}

std::string TLWSVGDataManager::ExtractData(std::string_view text) {
  std::string out;
  size_t at = 0;
  while ((at = text.find("<path", at)) != std::string_view::npos) {
    const size_t end = text.find('>', at);
    const std::string_view element = text.substr(at, end == std::string_view::npos ? text.npos : end - at);
    // Moving past "<path" here lets each continue below go on to the next element instead of
    // finding this one again.
    at += 5;
    // The attribute may sit on a new line: look for d=" after any white space.
    size_t d = 0;
    bool found = false;
    // In <path id="a" d="M0 0"> the first hit is at 7, inside id=, and is passed over; the next,
    // at 13, follows a space, so the data starts at 16.
    while ((d = element.find("d=\"", d)) != std::string_view::npos) {
      if (d > 0 && (element[d - 1] == ' ' || element[d - 1] == '\t' || element[d - 1] == '\r' || element[d - 1] == '\n')) {
        found = true;
        break;
      }
      d += 3;
    }
    if (!found) continue;
    const size_t from = d + 3;
    const size_t to = element.find('"', from);
    if (to == std::string_view::npos) continue;
    if (!out.empty()) out += "\r\n";
    out += withoutLineBreaks(element.substr(from, to - from));
  }
  return out;
}

// An index of -1 from a failed Load can be passed in and gives an empty text.
std::string TLWSVGDataManager::getData(int32_t index) const {
  if (index < 0 || index >= Count()) return {};
  return FDatas[static_cast<size_t>(index)];
}

#if !LW_VCL
TLWSVGDataManager& TLWShapesGroup::svgdata() {
  if (!FSvgData) FSvgData = std::make_shared<TLWSVGDataManager>();
  return *FSvgData;
}
#endif

}  // namespace orvane
