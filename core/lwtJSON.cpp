#include "core/lwtJSON.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "core/ulwMapUtil_ascii.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane {

namespace {

bool isHexDigit(char c) {
  return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Eight bytes read at once.
uint64_t load8(const char* At) noexcept {
  uint64_t word;
  std::memcpy(&word, At, sizeof word);
  return word;
}

// The index (0 to 7) in the text of the first byte of a word loaded by load8 whose high bit
// Highs holds (Highs not 0).
size_t firstMarked(uint64_t Highs) noexcept {
  if constexpr (std::endian::native == std::endian::little) return static_cast<size_t>(std::countr_zero(Highs)) / 8;
  else return static_cast<size_t>(std::countl_zero(Highs)) / 8;
}

constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u, kLows = 0x7f7f7f7f7f7f7f7fu;
constexpr uint64_t kBlanks = kOnes * ' ', kQuotes = kOnes * '"', kBackslashes = kOnes * '\\';

// The high bit of each byte of Word that is not zero (exactly those bytes).
uint64_t nonZeroBytes(uint64_t Word) noexcept { return (((Word & kLows) + kLows) | Word) & kHighs; }

// The index (0 to 8) of the first of the eight bytes at At that is not the byte repeated in Byte.
size_t firstByteNotIn(const char* At, uint64_t Byte) noexcept {
  const uint64_t other = nonZeroBytes(load8(At) ^ Byte);
  return other == 0 ? 8 : firstMarked(other);
}

// The index (0 to 8) of the first of the eight bytes at At that is either byte repeated in A or B.
size_t firstByteOf(const char* At, uint64_t A, uint64_t B) noexcept {
  const uint64_t word = load8(At);
  const uint64_t found = ~(nonZeroBytes(word ^ A) & nonZeroBytes(word ^ B)) & kHighs;
  return found == 0 ? 8 : firstMarked(found);
}

// The high bit of each byte of Word that is N (1 to 127) or more, or has its high bit set.
uint64_t bytesAtLeast(uint64_t Word, unsigned N) noexcept {
  return (((Word & kLows) + kOnes * (128 - N)) | Word) & kHighs;
}

// The number of ASCII digits from At on, up to End: eight bytes at a time, so that a number's
// digits cost one test instead of one per digit.
size_t digitRun(const char* At, const char* End) noexcept {
  const char* p = At;
  for (; End - p >= 8; p += 8) {
    const uint64_t word = load8(p);
    const uint64_t other = (~bytesAtLeast(word, '0') | bytesAtLeast(word, '9' + 1)) & kHighs;
    if (other != 0) return static_cast<size_t>(p - At) + firstMarked(other);
  }
  while (p < End && IsAsciiDigit(*p)) ++p;
  return static_cast<size_t>(p - At);
}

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
void TSAJ::ValueScanned(std::string_view) {}

bool TSAJ::ParseJSON(std::string_view Txt) {
  FTxt = Txt;
  FPos = 0;
  FDepth = 0;
  FLenTxt = static_cast<int32_t>(
      std::min<size_t>(Txt.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
  SkipBlanks();
  if (FPos >= FTxt.size() || FTxt[FPos] != '{') return false;
  FQuietValue = false;
  return ParseObject<false>();
}

namespace {

// The blanks and comments from At on, and the position after them. Rare in a compact text, the
// bulk of a pretty-printed one: kept out of the callers' way.
[[gnu::noinline]] size_t skipBlanksFrom(const char* Text, size_t Size, size_t At) noexcept {
  size_t p = At;
#if defined(__SSE2__)
  // Sixteen bytes at a time, any of the five blanks: a line's end and the indent after it, in
  // a pretty-printed text, most often in one step.
  const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                ff = _mm_set1_epi8('\f'), cr = _mm_set1_epi8('\r');
  while (p + 16 <= Size) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + p));
    const __m128i blanks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, lf)),
                                        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, cr)),
                                                     _mm_cmpeq_epi8(v, ff)));
    const auto other = static_cast<unsigned>(~_mm_movemask_epi8(blanks)) & 0xFFFFu;
    if (other == 0) {
      p += 16;
      continue;
    }
    p += static_cast<size_t>(std::countr_zero(other));
    if (Text[p] != '#') return p;
    while (p < Size && Text[p] != '\n' && Text[p] != '\r') ++p;  // a comment
  }
#endif
  while (p < Size) {
    const char c = Text[p];
    if (c == ' ') {
      // A run of blanks, as the indent of a pretty-printed text: eight at a time.
      ++p;
      while (p + 8 <= Size) {
        const size_t other = firstByteNotIn(Text + p, kBlanks);
        p += other;
        if (other < 8) break;
      }
    } else if (c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      ++p;
    } else if (c == '#') {
      while (p < Size && Text[p] != '\n' && Text[p] != '\r') ++p;
    } else {
      break;
    }
  }
  return p;
}

}  // namespace

void TSAJ::SkipBlanks() {
  if (FPos < FTxt.size()) {
    const auto c = static_cast<unsigned char>(FTxt[FPos]);
    if (c > ' ' && c != '#') return;
  }
  FPos = skipBlanksFrom(FTxt.data(), FTxt.size(), FPos);
}

void TSAJ::Enter() {
  if (FDepth >= MaxDepth)
    throw ESAJError("JSON nested deeper than " + std::to_string(MaxDepth) + " levels");
  ++FDepth;
}

template <bool Quiet>
bool TSAJ::ParseObject() {
  const size_t start = FPos;
  Enter();
  TDepthGuard guard(FDepth);
  ++FPos;  // "{"
  if constexpr (!Quiet) StartObject();
  std::string_view key;
  for (;;) {
    SkipBlanks();
    if (FPos >= FTxt.size()) break;
    if (FTxt[FPos] == '}') {
      ++FPos;
      if constexpr (!Quiet) EndObject();
      return true;
    }
    if (FTxt[FPos] != '"' || !ParseString(key)) break;
    if constexpr (!Quiet) StartElementView(key);
    SkipBlanks();
    if (FPos >= FTxt.size() || FTxt[FPos] != ':') break;
    ++FPos;
    SkipBlanks();
    if constexpr (Quiet) {
      if (!ParseValue<true>()) break;
    } else {
      bool scanned = false;
      if (FQuietValue) [[unlikely]] {
        FQuietValue = false;
        if (FPos < FTxt.size() && (FTxt[FPos] == '{' || FTxt[FPos] == '[')) {
          const size_t from = FPos;
          if (!(FTxt[FPos] == '{' ? ParseObject<true>() : ParseArray<true>())) break;
          ValueScanned(FTxt.substr(from, FPos - from));
          scanned = true;
        }
      }
      if (!scanned && !ParseValue<false>()) break;
      EndElement();
    }
    SkipBlanks();
    if (FPos < FTxt.size() && FTxt[FPos] == ',') ++FPos;
  }
  FPos = start;
  return false;
}

template <bool Quiet>
bool TSAJ::ParseArray() {
  const size_t start = FPos;
  Enter();
  TDepthGuard guard(FDepth);
  ++FPos;  // "["
  if constexpr (!Quiet) StartElementView({});
  for (;;) {
    SkipBlanks();
    if (FPos >= FTxt.size()) break;
    if (FTxt[FPos] == ']') {
      ++FPos;
      if constexpr (!Quiet) EndElement();
      return true;
    }
    if (!ParseValue<Quiet>()) break;
    SkipBlanks();
    if (FPos < FTxt.size() && FTxt[FPos] == ',') ++FPos;
  }
  FPos = start;
  return false;
}

template <bool Quiet>
bool TSAJ::ParseValue() {
  if (FPos >= FTxt.size()) return false;
  const char c = FTxt[FPos];
  std::string_view text;
  switch (c) {
    case '{':
      return ParseObject<Quiet>();
    case '[':
      return ParseArray<Quiet>();
    case '"':
      if (!ParseString(text)) return false;
      if constexpr (!Quiet) SetElementValueView(text);
      return true;
    case 'f': case 'F': case 'n': case 'N': case 't': case 'T':
      return ParseWord<Quiet>();
    default:
      if (c == '+' || c == '-' || IsAsciiDigit(c)) {
        if (!ParseNumber(text)) return false;
        if constexpr (!Quiet) SetElementValueView(text);
        return true;
      }
      return false;
  }
}

bool TSAJ::ParseString(std::string_view& Raw) {
  const size_t start = FPos;
  const char* const text = FTxt.data();
  const size_t size = FTxt.size();
  size_t p = FPos + 1;
  while (p < size) {
    // Plain characters eight at a time, up to the next quote or backslash.
    while (p + 8 <= size) {
      const size_t plain = firstByteOf(text + p, kQuotes, kBackslashes);
      p += plain;
      if (plain < 8) break;
    }
    if (p >= size) break;
    const char c = text[p];
    if (c == '"') {
      Raw = FTxt.substr(start + 1, p - start - 1);
      FPos = p + 1;
      return true;
    }
    if (c == '\\') {
      if (p + 1 >= size) break;
      if (text[p + 1] == 'u') {
        if (p + 6 > size) break;
        bool hex = true;
        for (size_t k = p + 2; k < p + 6; ++k) hex = hex && isHexDigit(text[k]);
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
    const size_t run = digitRun(FTxt.data() + p, FTxt.data() + FTxt.size());
    p += run;
    return run > 0;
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

template <bool Quiet>
bool TSAJ::ParseWord() {
  static constexpr std::string_view kWords[] = {"false", "null", "true"};
  const char first = AsciiLowerChar(FTxt[FPos]);
  for (std::string_view word : kWords) {
    if (word[0] != first) continue;
    if (FTxt.size() - FPos < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if (AsciiLowerChar(FTxt[FPos + k]) != word[k]) return false;
    FPos += word.size();
    if constexpr (!Quiet) SetElementValueView(word);
    return true;
  }
  return false;
}

}  // namespace orvane
