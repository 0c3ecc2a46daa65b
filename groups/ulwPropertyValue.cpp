// The key:value property bag.
#include "groups/ulwPropertyValue.h"

#include <algorithm>
#include <array>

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

size_t TPropertyValue::findKeyLine(const std::string& KeyColon) const {
  size_t pos = 0;
  while ((pos = FProperties.find(KeyColon, pos)) != std::string::npos) {
    if (pos == 0 || FProperties[pos - 1] == '\n') return pos;
    ++pos;
  }
  return std::string::npos;
}

std::string TPropertyValue::getProperty(std::string_view Key) const {
  if (FProperties.empty() || Key.empty()) return {};
  const std::string keyColon = escapeKey(Key) + ":";
  const size_t line = findKeyLine(keyColon);
  if (line == std::string::npos) return {};
  const size_t start = line + keyColon.size();
  size_t end = FProperties.find_first_of("\r,", start);
  if (end == std::string::npos) end = FProperties.size();
  std::string value = decodeText(std::string_view(FProperties).substr(start, end - start));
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
  if (at != std::string::npos) {
    size_t end = FProperties.find('\r', at);
    if (end == std::string::npos) end = FProperties.size();
    FProperties.replace(at, end - at, line);
  } else {
    if (!FProperties.empty()) {
      FProperties += "\r\n";
      if (FCountProperties >= 0) ++FCountProperties;
    }
    FProperties += line;
  }
  return true;
}

void TPropertyValue::setProperties(std::string_view Value) {
  if (FProperties == Value) return;
  FProperties.assign(Value);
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
  if (FProperties.empty()) return false;
  if (PropertiesFindNext(Key, Value)) return false;
  if (Key.empty()) return !PropertiesFindNext(Key, Value);
  return true;
}

bool TPropertyValue::PropertiesFindNext(std::string& Key, std::string& Value) {
  // Each line is looked at once, so the loop ends with the text.
  for (;;) {
    if (FIndexFindNextProperties <= 0 ||
        FIndexFindNextProperties > static_cast<int64_t>(FProperties.size()))
      return true;
    const size_t start = static_cast<size_t>(FIndexFindNextProperties - 1);
    size_t end = FProperties.find('\n', start);
    if (end == std::string::npos) end = FProperties.size();
    FIndexFindNextProperties = static_cast<int64_t>(end) + 2;
    const std::string_view line = std::string_view(FProperties).substr(start, end - start);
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
    FCountProperties = static_cast<int32_t>(std::count(FProperties.begin(), FProperties.end(), '\r'));
  return FCountProperties;
}

}  // namespace orvane
