// Base64 codec.
#include "platform/lwNetUtils.h"

#include <array>

namespace orvane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecode = makeDecodeTable();

}  // namespace

std::string Base64Encode(const uint8_t* Data, size_t Size) {
  std::string out;
  if (Size == 0 || Data == nullptr) return out;
  out.reserve((Size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= Size; i += 3) {
    const uint32_t v = (uint32_t{Data[i]} << 16) | (uint32_t{Data[i + 1]} << 8) | Data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = Size - i;
  if (rest == 1) {
    const uint32_t v = uint32_t{Data[i]} << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t v = (uint32_t{Data[i]} << 16) | (uint32_t{Data[i + 1]} << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool Base64Decode(std::string_view Text, std::vector<uint8_t>& Out) {
  Out.clear();
  Out.reserve(Text.size() / 4 * 3 + 3);
  uint32_t acc = 0;
  int count = 0;    // alphabet characters in the current group
  int padding = 0;  // "=" seen (only in the last group)
  for (const char c : Text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Filling starts after two or three characters of a group and completes it.
      if (count < 2 || count + padding >= 4) {
        Out.clear();
        return false;
      }
      ++padding;
      continue;
    }
    const int8_t v = kDecode[static_cast<uint8_t>(c)];
    if (v < 0 || padding > 0) {
      Out.clear();
      return false;
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      Out.push_back(static_cast<uint8_t>(acc >> 16));
      Out.push_back(static_cast<uint8_t>(acc >> 8));
      Out.push_back(static_cast<uint8_t>(acc));
      acc = 0;
      count = 0;
    }
  }
  if (padding > 0 && count + padding != 4) {
    Out.clear();
    return false;
  }
  switch (count) {
    case 0:
      break;
    case 1:  // six bits cannot make a byte
      Out.clear();
      return false;
    case 2:
      Out.push_back(static_cast<uint8_t>(acc >> 4));
      break;
    case 3:
      Out.push_back(static_cast<uint8_t>(acc >> 10));
      Out.push_back(static_cast<uint8_t>(acc >> 2));
      break;
    default:
      break;
  }
  return true;
}

}  // namespace orvane
