/*
 * Trims texts at both ends and tests trimmed texts for numbers; the view forms return a part of
 * the caller's text and are valid only as long as it is, while TrimBlanks returns a copy.
 */
#include "core/ulwMapUtil_blanks.h"

#include "core/ulwMapUtil_text.h"

namespace orvane {

std::string_view TrimBlanksView(std::string_view S) noexcept {
  while (!S.empty() && IsBlankOrControl(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlankOrControl(S.back())) S.remove_suffix(1);
  return S;
}

std::string TrimBlanks(std::string_view S) { return std::string(TrimBlanksView(S)); }

std::string_view TrimLineBlanks(std::string_view S) noexcept {
  while (!S.empty() && IsLineBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsLineBlank(S.back())) S.remove_suffix(1);
  return S;
}

bool IsTrimmedNumeric(std::string_view S, double& D) { return IsNumeric(TrimBlanksView(S), D); }

}  // namespace orvane
