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

// ---- TIntegerRangeZoom -------------------------------------------------------------------------

void TIntegerRangeZoom::setData(std::string_view Value) {
  if (Value == FData) return;
  FValues.clear();
  FData = std::string(trimmed(Value));
  FValue = kNoRangeValue;
  if (FData.empty()) return;
  int32_t single;
  if (readInt(FData, single)) {
    FValue = single;
    return;
  }
  std::string name;
  if (propertyReference(FData, name)) return;
  readEntries<int32_t>(FData, FValues, [](std::string_view v) {
    int32_t i;
    return readInt(v, i) ? i : 0;
  });
}

int32_t TIntegerRangeZoom::getValueForZoom(uint8_t Zoom, int32_t Default, TLWShape* Shape) const {
  if (!FValues.empty()) {
    for (const auto& e : FValues)
      if (e.First <= Zoom && Zoom <= e.Last) return e.Value;
    return Default;
  }
  std::string name;
  double d;
  if (propertyReference(FData, name) && Shape != nullptr) {
    if (shapeNumber(Shape, name, d)) return SafeRound32(d);
    return FValue;
  }
  return FValue;
}

// ---- TDoubleRangeZoom --------------------------------------------------------------------------

void TDoubleRangeZoom::setData(std::string_view Value) {
  FValues.clear();
  FData = std::string(Value);
  FValue = kNoRangeValue;
  if (trimmed(FData).empty()) return;
  double single;
  if (readDouble(FData, single)) {
    FValue = single;
    return;
  }
  std::string name;
  if (propertyReference(trimmed(FData), name)) return;
  readEntries<double>(FData, FValues, [](std::string_view v) {
    double d;
    return readDouble(v, d) ? d : 0.0;
  });
}

double TDoubleRangeZoom::getValueForZoom(uint8_t Zoom, double Default, TLWShape* Shape) const {
  if (!FValues.empty()) {
    for (const auto& e : FValues)
      if (e.First <= Zoom && Zoom <= e.Last) return e.Value;
    return Default;
  }
  std::string name;
  double d;
  if (propertyReference(trimmed(FData), name) && Shape != nullptr) {
    if (shapeNumber(Shape, name, d)) return d;
    return FValue;
  }
  return FValue;
}

// ---- TStyleIconRangeZoom -----------------------------------------------------------------------

void TStyleIconRangeZoom::setData(std::string_view Value) {
  FValues.clear();
  FData = std::string(Value);
  FValue = kNoRangeValue;
  if (trimmed(FData).empty()) return;
  TLWStyleIcon single;
  if (readStyleIcon(FData, single)) {
    FValue = single;
    return;
  }
  readEntries<TLWStyleIcon>(FData, FValues, [](std::string_view v) {
    TLWStyleIcon s;
    return readStyleIcon(v, s) ? s : si3D;
  });
}

TLWStyleIcon TStyleIconRangeZoom::getValueForZoom(uint8_t Zoom, TLWStyleIcon Default) const {
  if (!FValues.empty()) {
    for (const auto& e : FValues)
      if (e.First <= Zoom && Zoom <= e.Last) return e.Value;
    return Default;
  }
  if (FValue < 0 || FValue > siRoundSVGPinGHole) return Default;
  return static_cast<TLWStyleIcon>(FValue);
}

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
