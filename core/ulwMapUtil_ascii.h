// ASCII character classes the readers of formats share: a decimal digit and a letter's lower
// case, byte by byte, whatever the locale. The blanks are in core/ulwMapUtil_blanks.h, the text
// forms of letter case in platform/lwEncoding.h (AsciiLowerCase).
//
// Threads: any.
#pragma once

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// '0'..'9' only.
constexpr bool IsAsciiDigit(char C) noexcept { return C >= '0' && C <= '9'; }
// C with 'A'..'Z' made 'a'..'z'; every other byte, the bytes of UTF-8 sequences among them,
// unchanged.
constexpr char AsciiLowerChar(char C) noexcept {
  return C >= 'A' && C <= 'Z' ? static_cast<char>(C + ('a' - 'A')) : C;
}

}  // namespace orvane
ORVANE_PUBLIC_END
