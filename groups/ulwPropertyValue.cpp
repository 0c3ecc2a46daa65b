// The key:value property bag.
#include "groups/ulwPropertyValue.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/ulwMapUtil_text.h"

namespace orvane {

namespace {

// Characters escaped in a key and in a value. "#" comes first so that the escapes written for
// the others are not escaped again.
constexpr std::string_view kKeyChars = ",:";
constexpr std::string_view kValueChars = "#,:\r\n";
// The bytes of kValueChars, one flag each.
constexpr auto kValueEscaped = [] {
  std::array<bool, 256> flags{};
  for (char c : kValueChars) flags[static_cast<unsigned char>(c)] = true;
  return flags;
}();
// Escapes decoded when reading a key or a value.
constexpr std::string_view kDecodedChars = "\n\r#,:;=";
constexpr std::string_view kClassMarkerKey = "lwshape";

std::string escapeKey(std::string_view Key) { return EncodeCar(kKeyChars, Key); }

// Decodes the escapes and drops control characters at both ends.
std::string decodeText(std::string_view S) {
  size_t first = 0;
  size_t last = S.size();
  while (first < last && static_cast<unsigned char>(S[first]) < 32) ++first;
  while (last > first && static_cast<unsigned char>(S[last - 1]) < 32) --last;
  return DecodeCar(kDecodedChars, S.substr(first, last - first));
}

}  // namespace

TPropertyValue::~TPropertyValue() { TLWTextSlab::Free(FText, FCapacity); }

void TPropertyValue::replaceText(size_t At, size_t Length, std::string_view With) {
  const size_t size = size_t{FSize} - Length + With.size();
  if (size > UINT32_MAX) throw std::length_error("property text beyond 4 GiB");
  if (size <= FCapacity) {
    // In place: the tail moves first when it moves right, With is copied after (memmove keeps
    // a With that lies in the text whole only when it lies before At).
    if (With.data() >= FText && With.data() < FText + FSize && With.data() + With.size() > FText + At) {
      const std::string copy(With);
      replaceText(At, Length, copy);
      return;
    }
    std::memmove(FText + At + With.size(), FText + At + Length, FSize - At - Length);
    if (!With.empty()) std::memmove(FText + At, With.data(), With.size());
    FSize = static_cast<uint32_t>(size);
    return;
  }
  // A new room: exact for a first text, with a margin for one that grows again.
  size_t capacity = size;
  if (FText != nullptr) capacity = std::min<size_t>(UINT32_MAX, std::max(size, size_t{FCapacity} + FCapacity / 2));
  capacity = (capacity + 7) & ~size_t{7};
  if (capacity > UINT32_MAX) capacity = size;
  char* text = TLWTextSlab::Allocate(capacity);
  if (At > 0) std::memcpy(text, FText, At);
  if (!With.empty()) std::memcpy(text + At, With.data(), With.size());
  if (FSize > At + Length) std::memcpy(text + At + With.size(), FText + At + Length, FSize - At - Length);
  TLWTextSlab::Free(FText, FCapacity);
  FText = text;
  FSize = static_cast<uint32_t>(size);
  FCapacity = static_cast<uint32_t>(capacity);
}

size_t TPropertyValue::findKeyLine(std::string_view KeyColon) const {
  const std::string_view t = text();
  size_t pos = 0;
  while ((pos = t.find(KeyColon, pos)) != std::string_view::npos) {
    if (pos == 0 || t[pos - 1] == '\n') return pos;
    ++pos;
  }
  return std::string_view::npos;
}

std::string TPropertyValue::getProperty(std::string_view Key) const {
  const std::string_view t = text();
  if (t.empty() || Key.empty()) return {};
  const std::string keyColon = escapeKey(Key) + ":";
  const size_t line = findKeyLine(keyColon);
  if (line == std::string_view::npos) return {};
  const size_t start = line + keyColon.size();
  size_t end = t.find_first_of("\r,", start);
  if (end == std::string_view::npos) end = t.size();
  std::string value = decodeText(t.substr(start, end - start));
  if (value == "null") value.clear();
  return value;
}

std::string TPropertyValue::KeyPrefix(std::string_view Key) {
  std::string prefix;
  AppendEncodeCar(prefix, kKeyChars, Key);
  prefix += ':';
  return prefix;
}

void TPropertyValue::AppendPropertyLine(std::string& Text, std::string_view Prefix, std::string_view Value) {
  if (Value.empty()) return;
  if (!Text.empty()) Text += "\r\n";
  Text += Prefix;
  // Most values escape nothing: they are copied at once, up to their first character to escape.
  size_t plain = 0;
  while (plain < Value.size() && !kValueEscaped[static_cast<unsigned char>(Value[plain])]) ++plain;
  Text.append(Value.substr(0, plain));
  if (plain < Value.size()) AppendEncodeCar(Text, kValueChars, Value.substr(plain));
}

bool TPropertyValue::HoldsKey(std::string_view Text, std::string_view Prefix) {
  for (size_t pos = 0; (pos = Text.find(Prefix, pos)) != std::string_view::npos; ++pos)
    if (pos == 0 || Text[pos - 1] == '\n') return true;
  return false;
}

bool TPropertyValue::setProperty(std::string_view Key, std::string_view Value) {
  if (getProperty(Key) == Value) return false;
  FIndexFindNextProperties = 0;
  const std::string keyColon = escapeKey(Key) + ":";
  const std::string line = keyColon + EncodeCar(kValueChars, Value);
  const size_t at = findKeyLine(keyColon);
  if (at != std::string_view::npos) {
    size_t end = text().find('\r', at);
    if (end == std::string_view::npos) end = FSize;
    replaceText(at, end - at, line);
  } else if (FSize == 0) {
    replaceText(0, 0, line);
  } else {
    replaceText(FSize, 0, "\r\n" + line);
    if (FCountProperties >= 0) ++FCountProperties;
  }
  return true;
}

void TPropertyValue::setProperties(std::string_view Value) {
  if (text() == Value) return;
  if (Value.size() <= FCapacity || FText == nullptr) {
    replaceText(0, FSize, Value);
  } else {
    // A whole new text takes a room of its size, without the margin of a growing one.
    const std::string copy(Value);  // Value may lie in the text
    TLWTextSlab::Free(std::exchange(FText, nullptr), FCapacity);
    FSize = FCapacity = 0;
    replaceText(0, 0, copy);
  }
  FCountProperties = -1;
  FIndexFindNextProperties = 0;
}

std::string TPropertyValue::Format(std::string_view MaskFormat) const {
  std::string out;
  out.reserve(MaskFormat.size());
  size_t pos = 0;
  while (pos < MaskFormat.size()) {
    const size_t open = MaskFormat.find('[', pos);
    if (open == std::string_view::npos) {
      out.append(MaskFormat.substr(pos));
      break;
    }
    out.append(MaskFormat.substr(pos, open - pos));
    const size_t close = MaskFormat.find(']', open + 1);
    if (close == std::string_view::npos) {
      // The lone "[" is dropped; the rest is copied as it is.
      out.append(MaskFormat.substr(open + 1));
      break;
    }
    const std::string_view key = MaskFormat.substr(open + 1, close - open - 1);
    const std::string value = getProperty(key);
    if (value.empty()) out.append(MaskFormat.substr(open, close - open + 1));
    else out.append(value);
    pos = close + 1;
  }
  return out;
}

bool TPropertyValue::PropertiesFindFirst(std::string& Key, std::string& Value) {
  FIndexFindNextProperties = 1;
  if (FSize == 0) return false;
  if (PropertiesFindNext(Key, Value)) return false;
  if (Key.empty()) return !PropertiesFindNext(Key, Value);
  return true;
}

bool TPropertyValue::PropertiesFindNext(std::string& Key, std::string& Value) {
  // Each line is looked at once, so the loop ends with the text.
  for (;;) {
    const std::string_view t = text();
    if (FIndexFindNextProperties == 0 || FIndexFindNextProperties > t.size()) return true;
    const size_t start = FIndexFindNextProperties - 1;
    size_t end = t.find('\n', start);
    if (end == std::string_view::npos) end = t.size();
    // A line starting beyond 4 GiB of text is past what an iteration reaches: it ends there.
    FIndexFindNextProperties = end + 2 <= UINT32_MAX ? static_cast<uint32_t>(end + 2) : 0;
    const std::string_view line = t.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    Key = decodeText(line.substr(0, colon));
    Value = decodeText(line.substr(colon + 1));
    if (Key == kClassMarkerKey) continue;
    return false;
  }
}

int32_t TPropertyValue::getCountProperties() {
  if (FCountProperties < 0)
    FCountProperties = static_cast<int32_t>(std::count(text().begin(), text().end(), '\r'));
  return FCountProperties;
}

}  // namespace orvane
