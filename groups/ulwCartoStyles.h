// The style sheet of a shape manager and the records it works with.
//
// - The range-by-zoom values (TIntegerRangeZoom, TDoubleRangeZoom, TStyleIconRangeZoom): a value
//   that is either one value, a property reference "[name]", or a list of zoom ranges
//   "a-b=v,c=w,...".
// - TLWCartoCSSValues: the declarations of one rule; a shape also keeps one as its saved look
//   (SaveState / RestoreState).
// - TLWCartoStyles: the sheet itself, owned by the shape manager. It keeps the time of its last
//   change; a shape whose style stamp differs from it restyles itself (SetStyle). The sheet holds
//   no rules yet: SetStyle stamps the shape and applies no declaration.
//
// Threads: main thread; SetStyle holds the sheet's lock while it works on a shape.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"
#include "shapes/ulwNativeShape.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapesGroup;

// The value of a range type that was given no readable single value.
constexpr int32_t kNoRangeValue = -777;

// ---- Range-by-zoom values --------------------------------------------------------------------
// Text forms: a single value; "[name]", the value of the shape's property name; or a comma-
// separated list of entries "a-b=v" or "a=v" (zoom a to b inclusive; "a=v" is a to a). In an
// entry a missing or unreadable zoom gives 0 (the last zoom defaults to the first) and an
// unreadable value gives the type's fallback. The empty text gives no entries and the single
// value -777.
template <typename T>
struct TRangeZoomEntry {
  uint8_t First = 0;
  uint8_t Last = 0;
  T Value{};
};

// The three kinds share one template over the value type. The icon-style kind keeps its single
// value as a TLWStyleIcon ordinal (int32_t, -777 when there is none). Icon styles are read by
// name: "3D", "Flat", "FlatNoBorder", "SVG", "OwnerDraw", "Direction", "Text" (letter case
// ignored); a single text that is no name is read as entries, and an entry value that is no name
// gives si3D. Only the integer and number kinds know the "[name]" form.
template <typename T>
class TRangeZoom {
public:
  using TSingle = std::conditional_t<std::is_enum_v<T>, int32_t, T>;

  // Integers: nothing when Value equals the stored text; otherwise the trimmed text is stored and
  // read. Numbers ("." as the decimal separator) and icon styles: the text is stored as given and
  // read.
  void setData(std::string_view Value);
  const std::string& Data() const noexcept { return FData; }
  // With entries: the value of the first entry whose range holds Zoom, else Default. Without: for
  // "[name]" and a shape, that shape's property read as a number, rounded for integers (the single
  // value when it is not one); otherwise the single value (icon styles: Default when there is
  // none). Icon styles never read Shape.
  T getValueForZoom(uint8_t Zoom, T Default, TLWShape* Shape = nullptr) const;

  std::string FData;
  TSingle FValue = kNoRangeValue;
  std::vector<TRangeZoomEntry<T>> FValues;
};

using TIntegerRangeZoom = TRangeZoom<int32_t>;
using TDoubleRangeZoom = TRangeZoom<double>;
using TStyleIconRangeZoom = TRangeZoom<TLWStyleIcon>;

extern template class TRangeZoom<int32_t>;
extern template class TRangeZoom<double>;
extern template class TRangeZoom<TLWStyleIcon>;

// ---- The declarations of one rule, or the saved look of a shape -------------------------------
// Only the members that a shape's saved look uses are kept here.
class TLWCartoCSSValues : public TObject {
public:
  TLWCartoCSSValues() = default;

  TStyleIconRangeZoom FStyleIcon;
  TDoubleRangeZoom FScale;
  int32_t FAngle = 0;
  int32_t FZindex = 0;
  TAlphaColor FCOlor = 0;
  std::string FVisible;  // "true" / "false"
  TIntegerRangeZoom FWidth;
  TIntegerRangeZoom FHeight;
  TIntegerRangeZoom FBorderSize;
  int32_t FXAnchor = -7777;
  int32_t FYAnchor = -7777;
  uint8_t FOpacity = 100;
  bool FRotate = false;
  TAlphaColor FHoverColor = 0;
  TAlphaColor FBorderColor = 0;
  TAlphaColor FHoverBorderColor = 0;
};

// ---- The style sheet -------------------------------------------------------------------------
class TLWCartoStyles : public TObject {
public:
  // A sheet of the manager value (may be nil: such a sheet never asks for repaints). Its change
  // time starts at the current tick, so every new shape (stamp 0) is stale.
  explicit TLWCartoStyles(TLWShapesGroup* value);
  ~TLWCartoStyles() override;
  TLWCartoStyles(const TLWCartoStyles&) = delete;
  TLWCartoStyles& operator=(const TLWCartoStyles&) = delete;

  void Lock() { FCritSect.Enter(); }
  void UnLock() { FCritSect.Leave(); }

  // Tick (32-bit millisecond count, never 0) of the last change: a shape whose stamp differs is
  // stale.
  int64_t TimeChanged() const noexcept { return FTimeChanged; }
  // Milliseconds spent in SetStyle since the counter was last reset (the passes reset it).
  int64_t TimeInStyle() const noexcept { return FTimeInStyle; }
  void setTimeInStyle(int64_t Value) noexcept { FTimeInStyle = Value; }
  // The rules changed since the last UpdateStyles.
  bool Changed() const noexcept { return FChanged; }

  // With an owner, when the sheet changed or ForceUpdate: the owner's isUpdateStyles is set,
  // TimeChanged becomes the current tick, Changed is cleared and the owner is invalidated
  // (repaint). Every shape is stale afterwards.
  void UpdateStyles(bool ForceUpdate);
  // With an owner: a new TimeChanged and Changed cleared, without a repaint.
  void UpdateStylesZoom();

  // Styles one shape: its stamp becomes TimeChanged, then the rules are applied (there are none
  // yet). The time spent is added to TimeInStyle. Nothing for nil.
  void SetStyle(TLWShape* item);

private:
  void newChangeTime();

  TLWShapesGroup* FParent;
  TCriticalSection FCritSect;
  int64_t FTimeChanged = 0;
  int64_t FTimeInStyle = 0;
  bool FChanged = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
