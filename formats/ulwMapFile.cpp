// Map-data text: the record reader.
#include "formats/ulwMapFile.h"

#include <cstdint>
#include <string>
#include <string_view>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/ulwMapUtil_text.h"

namespace orvane {

namespace {

void checkSeparator(char Sep) {
  if (static_cast<unsigned char>(Sep) >= 0x80)
    throw EArgumentException("The record separator must be an ASCII character");
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint32_t hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  return static_cast<uint32_t>(c - 'A' + 10);
}

}  // namespace

void ReserveText(std::string& Text, size_t Size) {
  Text.reserve(Size);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (Size < 2 * kHuge) return;
  // The whole huge pages inside the room; the pages already written keep what they hold.
  const auto begin = reinterpret_cast<uintptr_t>(Text.data());
  const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t last = (begin + Text.capacity()) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

TLWParamParser::TLWParamParser(std::string_view Buf, char Sep) {
  checkSeparator(Sep);
  FSeparator = Sep;
  setBuffer(Buf);
}

TLWParamParser::~TLWParamParser() = default;

void TLWParamParser::setBuffer(std::string_view Text) {
  std::string buffer;
  buffer.reserve(Text.size() + 2);
  buffer.push_back(FSeparator);
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
      buffer.push_back(FSeparator);
      ++i;
    } else if (c == '\n') {
      buffer.push_back(FSeparator);
    } else {
      buffer.push_back(c);
    }
  }
  buffer.push_back(FSeparator);
  FBuffer = std::move(buffer);
}

void TLWParamParser::setSeparator(char Sep) {
  checkSeparator(Sep);
  FSeparator = Sep;
  setBuffer(FBuffer + Sep);
}

std::string TLWParamParser::getParam(std::string_view ValueName) const {
  std::string key;
  key.reserve(ValueName.size() + 2);
  key.push_back(FSeparator);
  key.append(ValueName);
  key.push_back('=');
  const size_t at = FBuffer.find(key);
  if (at == std::string::npos) return std::string();
  const size_t start = at + key.size();
  // The buffer always ends with the separator, so the last field ends there.
  size_t end = FBuffer.find(FSeparator, start);
  if (end == std::string::npos) end = FBuffer.size();
  return FBuffer.substr(start, end - start);
}

void TLWParamParser::setParam(std::string_view /*ValueName*/, std::string_view /*Value*/) {}

std::string TLWParamParser::EncodeValue(std::string_view Text, std::string_view Extra) {
  std::string out;
  out.reserve(Text.size() + 8);
  const auto code = [&out](unsigned char c) {
    out.push_back('#');
    out.append(std::to_string(c));
    out.push_back('#');
  };
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == ';' || c == '=' || c == '\r' || c == '\n' || Extra.find(c) != std::string_view::npos)
      code(static_cast<unsigned char>(c));
    else if (c == '#' && i + 1 < Text.size() && Text[i + 1] >= '0' && Text[i + 1] <= '9')
      code('#');
    else
      out.push_back(c);
  }
  return out;
}

std::string TLWParamParser::DecodeValue(std::string_view Value) {
  if (Value.find('#') == std::string_view::npos) return std::string(Value);
  std::string out;
  out.reserve(Value.size());
  size_t i = 0;
  while (i < Value.size()) {
    const char c = Value[i];
    if (c == '#') {
      // "#" + two digits + "#" with one of the codes this format writes.
      if (i + 3 < Value.size() && Value[i + 3] == '#' && Value[i + 1] >= '0' && Value[i + 1] <= '9' &&
          Value[i + 2] >= '0' && Value[i + 2] <= '9') {
        const int n = (Value[i + 1] - '0') * 10 + (Value[i + 2] - '0');
        if (n == 13 || n == 10 || n == 61 || n == 59 || n == 35 || n == 94) {
          out.push_back(static_cast<char>(n));
          i += 4;
          continue;
        }
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::string TLWParamParser::ToStr(std::string_view ValueName) const {
  return DecodeValue(getParam(ValueName));
}

int32_t TLWParamParser::ToInt(std::string_view ValueName, int32_t DefValue) const {
  return SecureStrToInt(getParam(ValueName), DefValue);
}

double TLWParamParser::ToDouble(std::string_view ValueName, double DefValue) const {
  const std::string value = getParam(ValueName);
  if (value.empty()) return DefValue;
  return StrToDouble(value);
}

bool TLWParamParser::ToBool(std::string_view ValueName, bool DefValue) const {
  const std::string value = getParam(ValueName);
  if (value.empty()) return DefValue;
  if (value.size() != 4) return false;
  static constexpr std::string_view kTrue = "true";
  for (size_t i = 0; i < 4; ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTrue[i]) return false;
  }
  return true;
}

uint32_t TLWParamParser::ToColor(std::string_view ValueName, uint32_t DefValue) const {
  return ColorValue(getParam(ValueName), DefValue);
}

uint32_t TLWParamParser::ColorValue(std::string_view value, uint32_t DefValue) {
  if (value.empty()) return DefValue;
  if (value[0] == '#') {
    if (value.size() != 7) return DefValue;
    for (size_t i = 1; i < 7; ++i)
      if (!isHexDigit(value[i])) return DefValue;
    const uint32_t r = hexValue(value[1]) << 4 | hexValue(value[2]);
    const uint32_t g = hexValue(value[3]) << 4 | hexValue(value[4]);
    const uint32_t b = hexValue(value[5]) << 4 | hexValue(value[6]);
#if LW_VCL
    return r | g << 8 | b << 16;
#else
    return 0xFF000000u | r << 16 | g << 8 | b;
#endif
  }
  return static_cast<uint32_t>(SecureStrToInt(value, static_cast<int32_t>(DefValue)));
}

}  // namespace orvane
