#include "core/lwtJSON.h"

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Leaves one level of nesting when it goes out of scope.
class TDepthGuard {
public:
  explicit TDepthGuard(int32_t& depth) : depth_(depth) {}
  ~TDepthGuard() { --depth_; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

private:
  int32_t& depth_;
};

}  // namespace

TSAJ::TSAJ() = default;
TSAJ::~TSAJ() = default;

void TSAJ::StartElement(const std::string&) {}
void TSAJ::SetElementValue(const std::string&) {}
void TSAJ::StartElementView(std::string_view Name) { StartElement(std::string(Name)); }
void TSAJ::SetElementValueView(std::string_view Value) { SetElementValue(std::string(Value)); }
void TSAJ::EndElement() {}
void TSAJ::StartObject() {}
void TSAJ::EndObject() {}

bool TSAJ::ParseJSON(std::string_view Txt) {
  FTxt = Txt;
  FPos = 0;
  FDepth = 0;
  FLenTxt = static_cast<int32_t>(
      std::min<size_t>(Txt.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
  SkipBlanks();
  if (FPos >= FTxt.size() || FTxt[FPos] != '{') return false;
  return ParseObject();
}

void TSAJ::SkipBlanks() {
  while (FPos < FTxt.size()) {
    const char c = FTxt[FPos];
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
      ++FPos;
    } else if (c == '#') {
      while (FPos < FTxt.size() && FTxt[FPos] != '\n' && FTxt[FPos] != '\r') ++FPos;
    } else {
      break;
    }
  }
}

void TSAJ::Enter() {
  if (FDepth >= MaxDepth)
    throw ESAJError("JSON nested deeper than " + std::to_string(MaxDepth) + " levels");
  ++FDepth;
}

bool TSAJ::ParseObject() {
  const size_t start = FPos;
  Enter();
  TDepthGuard guard(FDepth);
  ++FPos;  // "{"
  StartObject();
  std::string_view key;
  for (;;) {
    SkipBlanks();
    if (FPos >= FTxt.size()) break;
    if (FTxt[FPos] == '}') {
      ++FPos;
      EndObject();
      return true;
    }
    if (FTxt[FPos] != '"' || !ParseString(key)) break;
    StartElementView(key);
    SkipBlanks();
    if (FPos >= FTxt.size() || FTxt[FPos] != ':') break;
    ++FPos;
    SkipBlanks();
    if (!ParseValue()) break;
    EndElement();
    SkipBlanks();
    if (FPos < FTxt.size() && FTxt[FPos] == ',') ++FPos;
  }
  FPos = start;
  return false;
}

bool TSAJ::ParseArray() {
  const size_t start = FPos;
  Enter();
  TDepthGuard guard(FDepth);
  ++FPos;  // "["
  StartElementView({});
  for (;;) {
    SkipBlanks();
    if (FPos >= FTxt.size()) break;
    if (FTxt[FPos] == ']') {
      ++FPos;
      EndElement();
      return true;
    }
    if (!ParseValue()) break;
    SkipBlanks();
    if (FPos < FTxt.size() && FTxt[FPos] == ',') ++FPos;
  }
  FPos = start;
  return false;
}

bool TSAJ::ParseValue() {
  if (FPos >= FTxt.size()) return false;
  const char c = FTxt[FPos];
  std::string_view text;
  switch (c) {
    case '{':
      return ParseObject();
    case '[':
      return ParseArray();
    case '"':
      if (!ParseString(text)) return false;
      SetElementValueView(text);
      return true;
    case 'f': case 'F': case 'n': case 'N': case 't': case 'T':
      return ParseWord();
    default:
      if (c == '+' || c == '-' || IsDigit(c)) {
        if (!ParseNumber(text)) return false;
        SetElementValueView(text);
        return true;
      }
      return false;
  }
}

bool TSAJ::ParseString(std::string_view& Raw) {
  const size_t start = FPos;
  size_t p = FPos + 1;
  while (p < FTxt.size()) {
    const char c = FTxt[p];
    if (c == '"') {
      Raw = FTxt.substr(start + 1, p - start - 1);
      FPos = p + 1;
      return true;
    }
    if (c == '\\') {
      if (p + 1 >= FTxt.size()) break;
      if (FTxt[p + 1] == 'u') {
        if (p + 6 > FTxt.size()) break;
        bool hex = true;
        for (size_t k = p + 2; k < p + 6; ++k) hex = hex && IsHexDigit(FTxt[k]);
        if (!hex) break;
        p += 6;
      } else {
        p += 2;
      }
      continue;
    }
    ++p;
  }
  FPos = start;
  return false;
}

bool TSAJ::ParseNumber(std::string_view& Text) {
  const size_t start = FPos;
  size_t p = FPos;
  auto digits = [&]() {
    const size_t first = p;
    while (p < FTxt.size() && IsDigit(FTxt[p])) ++p;
    return p > first;
  };
  if (FTxt[p] == '+' || FTxt[p] == '-') ++p;
  bool ok = digits();
  if (ok && p < FTxt.size() && FTxt[p] == '.') {
    ++p;
    ok = digits();
  }
  if (ok && p < FTxt.size() && (FTxt[p] == 'e' || FTxt[p] == 'E')) {
    ++p;
    if (p < FTxt.size() && (FTxt[p] == '+' || FTxt[p] == '-')) ++p;
    ok = digits();
  }
  if (!ok) {
    FPos = start;
    return false;
  }
  Text = FTxt.substr(start, p - start);
  FPos = p;
  return true;
}

bool TSAJ::ParseWord() {
  static constexpr std::string_view kWords[] = {"false", "null", "true"};
  const char first = Lower(FTxt[FPos]);
  for (std::string_view word : kWords) {
    if (word[0] != first) continue;
    if (FTxt.size() - FPos < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if (Lower(FTxt[FPos + k]) != word[k]) return false;
    FPos += word.size();
    SetElementValueView(word);
    return true;
  }
  return false;
}

}  // namespace orvane
