// The key:value property bag.
#include "groups/ulwPropertyValue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Appends Value escaped: most values escape nothing and are copied at once, up to their first
// character to escape.
void appendEscapedValue(std::string& Text, std::string_view Value) {
  size_t plain = 0;
  while (plain < Value.size() && !kValueEscaped[static_cast<unsigned char>(Value[plain])]) ++plain;
  Text.append(Value.substr(0, plain));
  if (plain < Value.size()) AppendEncodeCar(Text, kValueChars, Value.substr(plain));
}

// The whole text of a bag given values, made again at each read of the thread.
thread_local std::string tWholeText;

}  // namespace

struct TPropertyLayout::TData {
  std::atomic<size_t> Refs{1};
  std::string Head;
  std::vector<std::string> Prefixes;

  void release() noexcept {
    if (Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // The whole text Values stand for, appended to Out.
  void appendText(std::string& Out, std::string_view Values) const {
    Out.append(Head);
    bool lines = !Head.empty();  // a line break goes before each line but a first one
    size_t key = 0;
    for (size_t at = 0; at < Values.size() && key < Prefixes.size(); ++key) {
      if (Values[at] == '\n') {
        ++at;
        continue;
      }
      size_t end = Values.find('\r', at);
      if (end == std::string_view::npos) end = Values.size();
      if (lines) Out.append("\r\n");
      lines = true;
      Out.append(Prefixes[key]);
      Out.append(Values.substr(at, end - at));
      at = end + 1;
    }
  }
};

TPropertyLayout::TPropertyLayout(std::string_view Head, const std::vector<std::string>& Prefixes) {
  auto data = std::make_unique<TData>();
  data->Head = Head;
  data->Prefixes = Prefixes;
  F = data.release();
}

TPropertyLayout::TPropertyLayout(const TPropertyLayout& Other) noexcept : F(Other.F) {
  F->Refs.fetch_add(1, std::memory_order_relaxed);
}

TPropertyLayout::~TPropertyLayout() { F->release(); }

TPropertyValue::~TPropertyValue() { dropText(); }

TPropertyLayout::TData* TPropertyValue::layout() const noexcept {
  TPropertyLayout::TData* data = nullptr;
  std::memcpy(&data, FText, sizeof data);
  return data;
}

std::string_view TPropertyValue::text() const {
  if (!FValues) return {FText, FSize};
  std::string& whole = tWholeText;
  whole.clear();
  layout()->appendText(whole, values());
  return whole;
}

void TPropertyValue::appendText(std::string& Out) const {
  if (FValues) layout()->appendText(Out, values());
  else Out.append(FText, FSize);
}

TPropertyText TPropertyValue::properties() const {
  // The view stays valid until the bag changes: it is a view of the bag's own text.
  const_cast<TPropertyValue*>(this)->own();
  return TPropertyText(text());
}

void TPropertyValue::dropText() noexcept {
  if (FValues) layout()->release();
  TLWTextSlab::Free(std::exchange(FText, nullptr), FCapacity);
  FSize = FCapacity = 0;
  FValues = 0;
}

void TPropertyValue::own() {
  if (!FValues) return;
  std::string whole;
  appendText(whole);
  dropText();
  replaceText(0, 0, whole);
}

void TPropertyValue::AppendValue(std::string& Values, std::string_view Value) {
  if (Value.empty()) {
    Values += '\n';
    return;
  }
  size_t plain = 0;
  while (plain < Value.size() && !kValueEscaped[static_cast<unsigned char>(Value[plain])]) ++plain;
  if (plain == Value.size()) {
    // Most values escape nothing: the value and its end written at once.
    const size_t at = Values.size();
    Values.resize(at + plain + 1);
    std::memcpy(Values.data() + at, Value.data(), plain);
    Values[at + plain] = '\r';
    return;
  }
  Values.append(Value.substr(0, plain));
  AppendEncodeCar(Values, kValueChars, Value.substr(plain));
  Values += '\r';
}

namespace {

// Whether a byte of the N bytes at P is escaped in a value (kValueChars); eight bytes at a time.
bool escapesAny(const char* P, size_t N) noexcept {
  static_assert(kValueChars == "#,:\r\n", "the words below look for exactly these bytes");
  constexpr uint64_t kOnes = 0x0101010101010101u, kLows = 0x7F7F7F7F7F7F7F7Fu;
  // Each byte of W that is zero marked by its high bit (no borrow runs between bytes).
  const auto zeros = [](uint64_t W) { return ~(((W & kLows) + kLows) | W | kLows); };
  uint64_t marks = 0;
#if defined(__SSE2__)
  const __m128i hash = _mm_set1_epi8('#'), comma = _mm_set1_epi8(','), colon = _mm_set1_epi8(':');
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; N >= 16; P += 16, N -= 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, hash), _mm_cmpeq_epi8(w, comma)),
                                      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, colon), _mm_cmpeq_epi8(w, cr)),
                                                   _mm_cmpeq_epi8(w, lf)));
    if (_mm_movemask_epi8(hits) != 0) return true;
  }
#endif
  for (; N >= 8; P += 8, N -= 8) {
    uint64_t w = 0;
    std::memcpy(&w, P, 8);
    marks |= zeros(w ^ (kOnes * '#')) | zeros(w ^ (kOnes * ',')) | zeros(w ^ (kOnes * ':')) |
             zeros(w ^ (kOnes * '\r')) | zeros(w ^ (kOnes * '\n'));
  }
  bool any = marks != 0;
  for (; N > 0; ++P, --N) any = any || kValueEscaped[static_cast<unsigned char>(*P)];
  return any;
}

}  // namespace

bool TPropertyValue::AppendValues(std::string& Values, std::span<const std::string_view> Record) {
  size_t room = 0;
  for (const std::string_view value : Record) room += value.size() + 1;
  const size_t start = Values.size();
  Values.resize(start + room);
  // The values one after another, each followed by a byte that escapes nothing, looked at once
  // for a byte to escape; then the end marks written in those places.
  char* out = Values.data() + start;
  // Values that lie one after another a byte apart (a line split in place) are copied at once
  // with the bytes between them, which the placeholders then replace.
  bool apart = false;
  // (Compared as addresses: a view may be empty with no data at all.)
  const auto at = [](const char* P) { return reinterpret_cast<uintptr_t>(P); };
  for (size_t k = 1; k < Record.size() && !apart; ++k)
    apart = at(Record[k].data()) != at(Record[k - 1].data()) + Record[k - 1].size() + 1;
  if (!apart && room > 1 && Record.front().data() != nullptr) {
    std::memcpy(out, Record.front().data(), room - 1);
    for (const std::string_view value : Record) {
      out += value.size();
      *out++ = ' ';
    }
  } else {
    for (const std::string_view value : Record) {
      if (!value.empty()) std::memcpy(out, value.data(), value.size());
      out += value.size();
      *out++ = ' ';
    }
  }
  if (escapesAny(Values.data() + start, room)) {
    Values.resize(start);
    for (const std::string_view value : Record) AppendValue(Values, value);
    return Values.size() > start + Record.size();  // not all of them empty
  }
  out = Values.data() + start;
  bool any = false;
  for (const std::string_view value : Record) {
    out += value.size();
    *out++ = value.empty() ? '\n' : '\r';
    any = any || !value.empty();
  }
  return any;
}

void TPropertyValue::setValues(const TPropertyLayout& Layout, std::string_view Values) {
  if (Values.size() > UINT32_MAX - sizeof(void*)) throw std::length_error("property text beyond 4 GiB");
  const size_t room = sizeof(void*) + Values.size();
  char* text = TLWTextSlab::Allocate(room);
  std::memcpy(text, &Layout.F, sizeof Layout.F);
  std::memcpy(text + sizeof(void*), Values.data(), Values.size());
  Layout.F->Refs.fetch_add(1, std::memory_order_relaxed);
  dropText();
  FText = text;
  FSize = static_cast<uint32_t>(Values.size());
  FCapacity = static_cast<uint32_t>(room);
  FValues = 1;
  FCountProperties = -1;  // counted on its first use
  FIndexFindNextProperties = 0;
}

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

size_t TPropertyValue::findKeyLine(std::string_view Text, std::string_view KeyColon) {
  size_t pos = 0;
  while ((pos = Text.find(KeyColon, pos)) != std::string_view::npos) {
    if (pos == 0 || Text[pos - 1] == '\n') return pos;
    ++pos;
  }
  return std::string_view::npos;
}

std::string TPropertyValue::getProperty(std::string_view Key) const {
  const std::string_view t = text();
  if (t.empty() || Key.empty()) return {};
  const std::string keyColon = escapeKey(Key) + ":";
  const size_t line = findKeyLine(t, keyColon);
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
  appendEscapedValue(Text, Value);
}

bool TPropertyValue::HoldsKey(std::string_view Text, std::string_view Prefix) {
  for (size_t pos = 0; (pos = Text.find(Prefix, pos)) != std::string_view::npos; ++pos)
    if (pos == 0 || Text[pos - 1] == '\n') return true;
  return false;
}

bool TPropertyValue::setProperty(std::string_view Key, std::string_view Value) {
  if (getProperty(Key) == Value) return false;
  own();
  FIndexFindNextProperties = 0;
  const std::string keyColon = escapeKey(Key) + ":";
  const std::string line = keyColon + EncodeCar(kValueChars, Value);
  const size_t at = findKeyLine(text(), keyColon);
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
  if (FValues) {
    const std::string copy(Value);  // Value may be the thread's whole text of another bag
    dropText();
    replaceText(0, 0, copy);
  } else if (Value.size() <= FCapacity || FText == nullptr) {
    replaceText(0, FSize, Value);
  } else {
    // A whole new text takes a room of its size, without the margin of a growing one.
    const std::string copy(Value);  // Value may lie in the text
    dropText();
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
  if (FValues ? text().empty() : FSize == 0) return false;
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
    // A line starting beyond 2 GiB of text is past what an iteration reaches: it ends there.
    FIndexFindNextProperties = end + 2 <= INT32_MAX ? static_cast<uint32_t>(end + 2) : 0;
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
  if (FCountProperties < 0) {
    const std::string_view t = text();
    FCountProperties = static_cast<int32_t>(std::count(t.begin(), t.end(), '\r'));
  }
  return FCountProperties;
}

}  // namespace orvane
