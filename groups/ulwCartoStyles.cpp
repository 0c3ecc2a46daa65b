// The style sheet and its range-by-zoom values.
#include "groups/ulwCartoStyles.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

std::string_view trimmed(std::string_view S) {
  size_t first = 0;
  size_t last = S.size();
  while (first < last && static_cast<unsigned char>(S[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(S[last - 1]) <= 32) --last;
  return S.substr(first, last - first);
}

// An optional sign and decimal digits, nothing else, within 32 bits.
bool readInt(std::string_view S, int32_t& Value) {
  S = trimmed(S);
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  if (S.empty()) return false;
  const auto [end, ec] = std::from_chars(S.data(), S.data() + S.size(), Value);
  return ec == std::errc() && end == S.data() + S.size();
}

bool readDouble(std::string_view S, double& Value) {
  S = trimmed(S);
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

constexpr std::array<std::string_view, 7> kStyleIconNames = {"3D",        "Flat",      "FlatNoBorder", "SVG",
                                                             "OwnerDraw", "Direction", "Text"};

bool readStyleIcon(std::string_view S, TLWStyleIcon& Value) {
  S = trimmed(S);
  for (size_t i = 0; i < kStyleIconNames.size(); ++i) {
    if (SameText(S, kStyleIconNames[i])) {
      Value = static_cast<TLWStyleIcon>(i);
      return true;
    }
  }
  return false;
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
    if (trimmed(item).empty()) continue;
    TRangeZoomEntry<T> entry;
    const size_t eq = item.find('=');
    const std::string_view zooms = eq == std::string_view::npos ? item : item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    const size_t dash = zooms.find('-');
    if (dash == std::string_view::npos) {
      entry.First = entry.Last = readZoom(zooms);
    } else {
      entry.First = readZoom(zooms.substr(0, dash));
      const std::string_view last = trimmed(zooms.substr(dash + 1));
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

template <>
struct TRangeKind<TLWStyleIcon> {
  static constexpr bool kKeepsItsText = false;
  static constexpr bool kPropertyReference = false;
  static bool readSingle(std::string_view S, int32_t& Value) {
    TLWStyleIcon icon;
    if (!readStyleIcon(S, icon)) return false;
    Value = icon;
    return true;
  }
  static TLWStyleIcon entryValue(std::string_view S) {
    TLWStyleIcon icon;
    return readStyleIcon(S, icon) ? icon : si3D;
  }
  static TLWStyleIcon single(int32_t Value, TLWStyleIcon Default) {
    if (Value < 0 || Value > siRoundSVGPinGHole) return Default;
    return static_cast<TLWStyleIcon>(Value);
  }
};

}  // namespace

template <typename T>
void TRangeZoom<T>::setData(std::string_view Value) {
  using K = TRangeKind<T>;
  if constexpr (K::kKeepsItsText) {
    if (Value == FData) return;
    Value = trimmed(Value);
  }
  FValues.clear();
  FData = std::string(Value);
  FValue = kNoRangeValue;
  if (trimmed(FData).empty()) return;
  TSingle single;
  if (K::readSingle(FData, single)) {
    FValue = single;
    return;
  }
  if constexpr (K::kPropertyReference) {
    std::string name;
    if (propertyReference(trimmed(FData), name)) return;
  }
  readEntries<T>(FData, FValues, K::entryValue);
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
    if (Shape != nullptr && propertyReference(trimmed(FData), name) && shapeNumber(Shape, name, d))
      return K::fromProperty(d);
  }
  return K::single(FValue, Default);
}

template class TRangeZoom<int32_t>;
template class TRangeZoom<double>;
template class TRangeZoom<TLWStyleIcon>;

// ---- TLWCartoStyles ----------------------------------------------------------------------------

TLWCartoStyles::TLWCartoStyles(TLWShapesGroup* value) : FParent(value) { newChangeTime(); }

TLWCartoStyles::~TLWCartoStyles() = default;

void TLWCartoStyles::newChangeTime() {
  // Shapes compare their 32-bit stamp with this time, and a stamp of 0 means "never styled":
  // every change gets a time of its own, never 0, even within one tick.
  uint32_t t = GetTickCount();
  if (t == static_cast<uint32_t>(FTimeChanged)) ++t;
  if (t == 0) ++t;
  if (t == static_cast<uint32_t>(FTimeChanged)) ++t;
  FTimeChanged = t;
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

void TLWCartoStyles::SetStyle(TLWShape* item) {
  if (item == nullptr) return;
  const int64_t start = NowMs();
  TLockGuard lock(FCritSect);
  item->FTimeStyleChanged = static_cast<uint32_t>(FTimeChanged);
  FTimeInStyle += NowMs() - start;
}

}  // namespace orvane
