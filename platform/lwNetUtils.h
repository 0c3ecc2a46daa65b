// Base64 (RFC 4648, standard alphabet) for the internet helpers and the data URIs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Base64 of Size bytes: standard alphabet, "=" filling the last group, no line breaks.
std::string Base64Encode(const uint8_t* Data, size_t Size);
inline std::string Base64Encode(std::string_view Bytes) {
  return Base64Encode(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

// Decodes Base64 text into Out (replacing its content). CR and LF are skipped wherever they
// appear. The text must otherwise consist of alphabet characters in groups of four, the last
// group possibly shortened to two or three characters or filled with "=" up to four; "=" is
// refused anywhere else, as is any other character. Returns false (Out emptied) for such text.
bool Base64Decode(std::string_view Text, std::vector<uint8_t>& Out);

}  // namespace orvane
ORVANE_PUBLIC_END
