// Blanks around texts: which characters count as blanks, and texts trimmed of them.
//
// Two sets are in use, and each reader says which one it takes:
// - blanks and controls: every character of code 32 or less, as the platform's Trim takes them
//   (IsBlankOrControl, TrimBlanks, TrimBlanksView);
// - line blanks: the space, the tab, the carriage return and the line feed only, as XML and the
//   record formats take them; another control character is text there (IsLineBlank,
//   TrimLineBlanks).
#pragma once

#include <string>
#include <string_view>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

constexpr bool IsBlankOrControl(char C) noexcept { return static_cast<unsigned char>(C) <= ' '; }
constexpr bool IsLineBlank(char C) noexcept { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

// S without the blanks and control characters at its ends.
std::string_view TrimBlanksView(std::string_view S) noexcept;
std::string TrimBlanks(std::string_view S);
// S without the line blanks at its ends.
std::string_view TrimLineBlanks(std::string_view S) noexcept;

// IsNumeric (core/ulwMapUtil_text.h) of S without the blanks and control characters at its ends:
// " 5 " is a number, "" and " " are not.
bool IsTrimmedNumeric(std::string_view S, double& D);

}  // namespace orvane
ORVANE_PUBLIC_END
