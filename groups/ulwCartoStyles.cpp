// The style sheet and its range-by-zoom values.
#include "groups/ulwCartoStyles.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

// An optional sign and decimal digits, nothing else, within 32 bits.
bool readInt(std::string_view S, int32_t& Value) {
  S = TrimBlanksView(S);
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  if (S.empty()) return false;
  const auto [end, ec] = std::from_chars(S.data(), S.data() + S.size(), Value);
  return ec == std::errc() && end == S.data() + S.size();
}

bool readDouble(std::string_view S, double& Value) {
  S = TrimBlanksView(S);
  if (S.empty()) return false;
  double d;
  if (!IsNumeric(S, d)) return false;
  Value = d;
  return true;
}

// A zoom of an entry: 0..255, else 0.
uint8_t readZoom(std::string_view S) {
  int32_t z;
  if (!readInt(S, z) || z < 0 || z > 255) return 0;
  return static_cast<uint8_t>(z);
}

// The names of an enumeration in style text, by ordinal; an empty name has no text.
template <size_t N>
bool readEnumName(std::string_view S, const std::array<std::string_view, N>& Names, int32_t& Ordinal) {
  S = TrimBlanksView(S);
  for (size_t i = 0; i < N; ++i) {
    if (!Names[i].empty() && SameText(S, Names[i])) {
      Ordinal = static_cast<int32_t>(i);
      return true;
    }
  }
  // The ordinal itself, for a value that has a name.
  int32_t i;
  if (readInt(S, i) && i >= 0 && static_cast<size_t>(i) < N && !Names[static_cast<size_t>(i)].empty()) {
    Ordinal = i;
    return true;
  }
  return false;
}

constexpr std::array<std::string_view, 7> kStyleIconNames = {"3D",        "Flat",      "FlatNoBorder", "SVG",
                                                             "OwnerDraw", "Direction", "Text"};
constexpr std::array<std::string_view, 14> kPoiShapeNames = {
    "Ellipse", "Star", "Rect",  "Triangle",  "OwnerDraw", "Hexagon",       "Diamond",
    "Text",    "Arrow", "",     "Cross",     "DiagCross", "DirectionSign", "None"};
constexpr std::array<std::string_view, 4> kLineTypeNames = {"straight", "bezier", "dot", "dotline"};
constexpr std::array<std::string_view, 5> kPenStyleNames = {"solid", "dot", "dash", "dashdot", "userstyle"};
constexpr std::array<std::string_view, 9> kBrushStyleNames = {"",           "Clear",     "Cross",
                                                              "DiagCross",  "BDiagonal", "Horizontal",
                                                              "FDiagonal",  "Vertical",  "Graphic"};

template <typename E, size_t N>
bool readEnum(std::string_view S, const std::array<std::string_view, N>& Names, E& Value) {
  int32_t ordinal;
  if (!readEnumName(S, Names, ordinal)) return false;
  Value = static_cast<E>(ordinal);
  return true;
}


// "[name]" (the text begins with "["): the name without the first and last characters.
bool propertyReference(std::string_view S, std::string& Name) {
  if (S.empty() || S.front() != '[') return false;
  Name = S.size() >= 2 ? std::string(S.substr(1, S.size() - 2)) : std::string();
  return true;
}

// Reads "a-b=v,c=w" into Entries with ReadValue (which gives the fallback on failure).
template <typename T, typename F>
void readEntries(std::string_view S, std::vector<TRangeZoomEntry<T>>& Entries, F ReadValue) {
  size_t pos = 0;
  while (pos <= S.size()) {
    size_t comma = S.find(',', pos);
    if (comma == std::string_view::npos) comma = S.size();
    const std::string_view item = S.substr(pos, comma - pos);
    pos = comma + 1;
    if (TrimBlanksView(item).empty()) continue;
    TRangeZoomEntry<T> entry;
    const size_t eq = item.find('=');
    const std::string_view zooms = eq == std::string_view::npos ? item : item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    const size_t dash = zooms.find('-');
    if (dash == std::string_view::npos) {
      entry.First = entry.Last = readZoom(zooms);
    } else {
      entry.First = readZoom(zooms.substr(0, dash));
      const std::string_view last = TrimBlanksView(zooms.substr(dash + 1));
      entry.Last = last.empty() ? entry.First : readZoom(last);
    }
    entry.Value = ReadValue(value);
    Entries.push_back(entry);
  }
}

// The shape's property Name as a number; false when the shape has none that reads as one.
bool shapeNumber(TLWShape* Shape, const std::string& Name, double& Value) {
  if (Shape == nullptr) return false;
  return readDouble(Shape->getProperty(Name), Value);
}

}  // namespace

// ---- The range-by-zoom values ------------------------------------------------------------------

// What sets the kinds apart: whether setData keeps the text it already holds (and trims a new
// one), whether "[name]" is read, how a single value and an entry value are read, and what the
// single value gives.
namespace {

template <typename T>
struct TRangeKind;

template <>
struct TRangeKind<int32_t> {
  static constexpr bool kKeepsItsText = true;
  static constexpr bool kPropertyReference = true;
  static bool readSingle(std::string_view S, int32_t& Value) { return readInt(S, Value); }
  static int32_t entryValue(std::string_view S) {
    int32_t i;
    return readInt(S, i) ? i : 0;
  }
  static int32_t fromProperty(double Value) { return SafeRound32(Value); }
  static int32_t single(int32_t Value, int32_t) { return Value; }
};

template <>
struct TRangeKind<double> {
  static constexpr bool kKeepsItsText = false;
  static constexpr bool kPropertyReference = true;
  static bool readSingle(std::string_view S, double& Value) { return readDouble(S, Value); }
  static double entryValue(std::string_view S) {
    double d;
    return readDouble(S, d) ? d : 0.0;
  }
  static double fromProperty(double Value) { return Value; }
  static double single(double Value, double) { return Value; }
};

// The enumeration kinds: a name or an ordinal; an entry value that is neither gives Fallback.
template <typename E, size_t N, const std::array<std::string_view, N>& Names, E Fallback>
struct TEnumRangeKind {
  static constexpr bool kKeepsItsText = false;
  static constexpr bool kPropertyReference = false;
  static bool readSingle(std::string_view S, int32_t& Value) { return readEnumName(S, Names, Value); }
  static E entryValue(std::string_view S) {
    E e;
    return readEnum(S, Names, e) ? e : Fallback;
  }
  static E single(int32_t Value, E Default) {
    if (Value < 0 || static_cast<size_t>(Value) >= N) return Default;
    return static_cast<E>(Value);
  }
};

template <>
struct TRangeKind<TLWStyleIcon> : TEnumRangeKind<TLWStyleIcon, 7, kStyleIconNames, si3D> {
  // The two pin styles have no name but are kept as single values.
  static TLWStyleIcon single(int32_t Value, TLWStyleIcon Default) {
    if (Value < 0 || Value > siRoundSVGPinGHole) return Default;
    return static_cast<TLWStyleIcon>(Value);
  }
};
template <>
struct TRangeKind<TPOIShape> : TEnumRangeKind<TPOIShape, 14, kPoiShapeNames, PoiNone> {};
template <>
struct TRangeKind<TLWLineType> : TEnumRangeKind<TLWLineType, 4, kLineTypeNames, ltStraight> {};

}  // namespace

template <typename T>
void TRangeZoom<T>::setData(std::string_view Value) {
  using K = TRangeKind<T>;
  if constexpr (K::kKeepsItsText) {
    if (Value == FData) return;
    Value = TrimBlanksView(Value);
  }
  FValues.clear();
  FData = std::string(Value);
  FValue = kNoRangeValue;
  if (TrimBlanksView(FData).empty()) return;
  TSingle single;
  if (K::readSingle(FData, single)) {
    FValue = single;
    return;
  }
  if constexpr (K::kPropertyReference) {
    std::string name;
    if (propertyReference(TrimBlanksView(FData), name)) return;
  }
  readEntries<T>(FData, FValues, K::entryValue);
}

template <typename T>
bool TRangeZoom<T>::ReadsShape() const {
  if constexpr (TRangeKind<T>::kPropertyReference) {
    std::string name;
    return FValues.empty() && propertyReference(TrimBlanksView(FData), name);
  }
  return false;
}

template <typename T>
T TRangeZoom<T>::getValueForZoom(uint8_t Zoom, T Default, [[maybe_unused]] TLWShape* Shape) const {
  using K = TRangeKind<T>;
  if (!FValues.empty()) {
    for (const auto& e : FValues)
      if (e.First <= Zoom && Zoom <= e.Last) return e.Value;
    return Default;
  }
  if constexpr (K::kPropertyReference) {
    std::string name;
    double d;
    if (Shape != nullptr && propertyReference(TrimBlanksView(FData), name) && shapeNumber(Shape, name, d))
      return K::fromProperty(d);
  }
  return K::single(FValue, Default);
}

template class TRangeZoom<int32_t>;
template class TRangeZoom<double>;
template class TRangeZoom<TLWStyleIcon>;
template class TRangeZoom<TPOIShape>;
template class TRangeZoom<TLWLineType>;

// ---- Names of the enumerations -------------------------------------------------------------------

bool StyleTextToStyleIcon(std::string_view S, TLWStyleIcon& Value) { return readEnum(S, kStyleIconNames, Value); }
bool StyleTextToPoiShape(std::string_view S, TPOIShape& Value) { return readEnum(S, kPoiShapeNames, Value); }
bool StyleTextToLineType(std::string_view S, TLWLineType& Value) { return readEnum(S, kLineTypeNames, Value); }

std::string LineTypeToStyleText(TLWLineType Value) {
  return Value < kLineTypeNames.size() ? std::string(kLineTypeNames[Value]) : std::string(kLineTypeNames[0]);
}

TPenStyle StyleTextToPenStyle(std::string_view S) {
  static constexpr std::array<TPenStyle, 5> kStyles = {psSolid, psDot, psDash, psDashDot, psUserStyle};
  int32_t i;
  return readEnumName(S, kPenStyleNames, i) ? kStyles[static_cast<size_t>(i)] : psSolid;
}

TBrushStyle StyleTextToBrushStyle(std::string_view S) {
  int32_t i;
  if (!readEnumName(S, kBrushStyleNames, i)) return bsSolid;
#if LW_VCL
  // The framework has no picture brush.
  if (i == bsGraphic) return bsSolid;
#endif
  return static_cast<TBrushStyle>(i);
}

// ---- TLWCartoStyles ----------------------------------------------------------------------------

// ---- Rule lists ----------------------------------------------------------------------------------

uint64_t TLWCartoRuleList::hashOf(std::string_view Selector) {
  // FNV-1a over the ASCII-lowered text; text beyond ASCII is case-folded first.
  auto fnv = [](std::string_view S) {
    uint64_t h = 14695981039346656037ull;
    for (const char ch : S) {
      auto c = static_cast<unsigned char>(ch);
      if (c >= 'A' && c <= 'Z') c += 32;
      h = (h ^ c) * 1099511628211ull;
    }
    return h;
  };
  for (const char ch : Selector)
    if (static_cast<unsigned char>(ch) >= 0x80) return fnv(CaseFold(Selector));
  return fnv(Selector);
}

namespace {
uint32_t tagOf(uint64_t Hash) { return static_cast<uint32_t>(Hash >> 32); }
}  // namespace

size_t TLWCartoRuleList::slotOf(std::string_view Selector, uint64_t Hash) const {
  const size_t mask = FIndex.size() - 1;
  const uint32_t tag = tagOf(Hash);
  for (size_t i = Hash & mask;; i = (i + 1) & mask) {
    const TSlot& s = FIndex[i];
    if (s.Entry == 0) return i;
    if (s.Tag == tag && SameText(FEntries[s.Entry - 1].Selector, Selector)) return i;
  }
}

void TLWCartoRuleList::Reserve(size_t Count) {
  if (Count > FEntries.capacity()) FEntries.reserve(Count);
  if (Count * 2 <= FIndex.size()) return;
  // The slots are placed again by their selectors' hashes.
  FIndex.assign(std::bit_ceil(Count * 2), TSlot{});
  const size_t mask = FIndex.size() - 1;
  for (size_t e = 0; e < FEntries.size(); ++e) {
    const uint64_t hash = hashOf(FEntries[e].Selector);
    size_t i = hash & mask;
    while (FIndex[i].Entry != 0) i = (i + 1) & mask;
    FIndex[i] = {tagOf(hash), static_cast<uint32_t>(e + 1)};
  }
}

void TLWCartoRuleList::insertSlot(uint64_t Hash, uint32_t Entry) {
  // At most half of the slots are used; growing doubles the entries' room.
  if ((FEntries.size() + 1) * 2 > FIndex.size()) Reserve(std::max<size_t>(8, (FEntries.size() + 1) * 2));
  const size_t mask = FIndex.size() - 1;
  size_t i = Hash & mask;
  while (FIndex[i].Entry != 0) i = (i + 1) & mask;
  FIndex[i] = {tagOf(Hash), Entry};
}

int32_t TLWCartoRuleList::IndexOf(std::string_view Selector) const {
  if (FIndex.empty()) return -1;
  const TSlot& s = FIndex[slotOf(Selector, hashOf(Selector))];
  return static_cast<int32_t>(s.Entry) - 1;
}

const TLWCartoCSSValues* TLWCartoRuleList::Find(std::string_view Selector) const {
  const int32_t i = IndexOf(Selector);
  return i < 0 ? nullptr : FEntries[static_cast<size_t>(i)].Rule.get();
}

void TLWCartoRuleList::Add(std::string_view Selector, std::unique_ptr<TLWCartoCSSValues> Rule) {
  forgetVerdicts();
  const uint64_t hash = hashOf(Selector);
  if (!FIndex.empty()) {
    if (const TSlot& s = FIndex[slotOf(Selector, hash)]; s.Entry != 0) {
      TLWCartoCSSValues* last = FEntries[s.Entry - 1].Rule.get();
      while (last->FNext) last = last->FNext.get();
      last->FNext = std::move(Rule);
      return;
    }
  }
  insertSlot(hash, static_cast<uint32_t>(FEntries.size() + 1));
  FEntries.push_back({std::string(Selector), std::move(Rule)});
}

void TLWCartoRuleList::Delete(int32_t Index) {
  FEntries.erase(FEntries.begin() + Index);
  reindex();
}

void TLWCartoRuleList::reindex() {
  forgetVerdicts();
  std::vector<TEntry> entries = std::move(FEntries);
  FEntries.clear();
  FIndex.clear();
  for (TEntry& e : entries) {
    insertSlot(hashOf(e.Selector), static_cast<uint32_t>(FEntries.size() + 1));
    FEntries.push_back(std::move(e));
  }
}

// ---- The sheet ------------------------------------------------------------------------------------

TLWCartoStyles::TLWCartoStyles(TLWShapesGroup* value) : FParent(value) {
  FParams.setNameValueSeparator(U'=');
  newChangeTime();
}

TLWCartoStyles::~TLWCartoStyles() = default;

void TLWCartoStyles::newChangeTime() {
  // A generation, not a clock reading: two changes within one millisecond still differ, and the
  // stamp never wraps back onto an old value. 0 stays "never styled".
  ++FTimeChanged;
  revise();
}

void TLWCartoStyles::UpdateStyles(bool ForceUpdate) {
  if (FParent == nullptr || !(FChanged || ForceUpdate)) return;
  FParent->isUpdateStyles = true;
  newChangeTime();
  FChanged = false;
  FParent->Invalidate();
}

void TLWCartoStyles::UpdateStylesZoom() {
  if (FParent == nullptr) return;
  newChangeTime();
  FChanged = false;
}

const TLWCartoRuleList* TLWCartoStyles::ZoomRules(std::string_view Key) const {
  for (const auto& [key, list] : FZoomRules)
    if (SameText(key, Key)) return list.get();
  return nullptr;
}

TLWCartoRuleList& TLWCartoStyles::zoomList(const std::string& Key) {
  for (auto& [key, list] : FZoomRules)
    if (SameText(key, Key)) return *list;
  revise();
  FZoomRules.emplace_back(Key, std::make_unique<TLWCartoRuleList>());
  return *FZoomRules.back().second;
}

void TLWCartoStyles::setActualZoom(int32_t Zoom) {
  revise();
  FActualZoom = std::string("zoom ").append(std::to_string(Zoom));
}

void TLWCartoStyles::setGraphicDirectory(std::string_view value) {
  revise();
  FGraphicDirectory = std::string(value);
  if (!FGraphicDirectory.empty() && FGraphicDirectory.back() != '/') FGraphicDirectory.push_back('/');
}

void TLWCartoStyles::ClearSelector(std::string_view Name, bool Partial) {
  revise();
  if (Partial) {
    FRules.DeleteIf([&](const std::string& Selector) { return Selector.starts_with(Name); });
    return;
  }
  const int32_t i = FRules.IndexOf(TrimBlanksView(Name));
  if (i >= 0) FRules.Delete(i);
}

void TLWCartoStyles::Clear() {
  revise();
  FZoomRules.clear();
  FRules.Clear();
  FTextRules.clear();
  FMessages.clear();
  FIndexConditions = false;
}

bool TLWCartoStyles::LoadFromFile(const std::string& filename) {
  std::ifstream in(filename, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  setTextRules(text.str());
  return true;
}

bool TLWCartoStyles::SaveToFile(const std::string& filename) const {
  std::ofstream out(filename, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << FTextRules;
  out.close();
  return !out.fail();
}

}  // namespace orvane
