// The shape base class TLWShape and the base shape list TLWShapeList.
//
// A shape is an object the map draws above its tiles. It belongs to one shape list
// (TLWShapeList), which belongs to one named group (TLWShapes), which belongs to the map's shape
// manager (TLWShapesGroup). The shape reaches the map only through these owners; it keeps plain
// back-pointers to them and owns only its property bag, its saved look, its animation and, when
// OwnItem is set, its item.
//
// Notifications reach the map in two ways: at once through the manager's OnNotify (3054 moved,
// 3056 description, 3057 hint, 3058 being freed, 3064 properties) and, on a later turn, through
// the control's deferred queue (the manager's FNotify: 3065 pan to, 3070 show all, 3071 show hint,
// 3083 brought to front). While a shape is not Ready it sends no notification, fires no move
// event and asks for no redraw.
//
// Lifetime: a list creates, owns and frees its shapes. Before deleting a shape the list runs the
// shape's BeforeDestruction, while the shape is still whole, so that handlers of OnDestroy and of
// message 3058 see a live shape; BeforeDestruction then drops every reference that the list, the
// group, the manager, the selection and the deferred queue keep to the shape. The destructor
// repeats that unlinking (without events) for a shape deleted some other way.
//
// Positions: -77 stands for a coordinate that is not placed, -9999 for a missing altitude and
// -7777 for an anchor at half the width or height. World pixels are 64-bit; screen positions are
// 32-bit and held within kScreenReach pixels of the view's corner (ScreenPixel).
//
// Threads: shapes have no lock of their own and are used on the main thread; loader threads fill
// new shapes while their group is loading. The list's name index is changed under the list's lock.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_world.h"
#include "platform/lwBitmap.h"
#include "platform/lwDateUtils.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"
#include "shapes/ulwNativeShape_slab.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TCanvas;                // rendering/lwCanvas.h
class TLWCanvas;              // rendering/ulwGraphics.h
class TOrvaneControl;         // control/ulwOrvaneControl.h
class TLWShapes;              // groups/ulwShapesGroup.h
class TLWShapesGroup;         // groups/ulwShapesGroup.h
class TLWSelectedShapesList;  // groups/ulwShapesGroup.h
class TLWAnimationShape;      // groups/ulwShapesGroup.h
// Whether Animation moves its shape along a line (TLWAnimationMoveOnPath), which turns the
// shape's angle the other way (setAngle). Defined with the animations.
bool MovesOnPath(const TLWAnimationShape* Animation) noexcept;
class TPropertyValue;         // groups/ulwPropertyValue.h
class TPropertyLayout;        // groups/ulwPropertyValue.h
class TLWCartoStyles;         // groups/ulwCartoStyles.h
class TLWTextSink;            // formats/ulwMapFile.h
class TLWShape;
class TLWShapeList;
class TLWShapeInfoWindow;  // shapes/ulwNativeShape_infowindow.h
class TLabelShape;         // shapes/ulwNativeShape_label.h
class TLWRecordReader;     // shapes/ulwNativeShape_txt.cpp: one record being read

// The z-index of the groups that hold the shapes of vector tiles: drawn apart, never edited.
inline constexpr int32_t kVectorTileZIndex = -120;

// A record of a list text that was read with a fault: its 1-based line, the field and why. The
// line was still read, the field taking its default (or the line was skipped, as Reason says).
struct TLWTextIssue {
  int32_t Line = 0;
  std::string Field;
  std::string Reason;
};

// The record number a shape has in the list text being written (-1: not written), for records
// that refer to other shapes of the same text.
using TLWRecordIndex = std::function<int32_t(const TLWShape*)>;

// The built-in icon styles of a marker.
enum TLWStyleIcon : uint8_t {
  si3D, siFlat, siFlatNoBorder, siSVG, siOwnerDraw, siDirection, siText, siSVGPinGHole, siRoundSVGPinGHole
};

// Sentinels of the shape's fields.
constexpr double kShapeNotPlaced = -77;        // a latitude or longitude not set yet
constexpr double kShapeNoAltitude = -9999;     // no altitude known
constexpr int32_t kShapeAnchorHalf = -7777;    // anchor at half the width or height

// A position on the globe: finite, the latitude within -90..90, the longitude within -180..180.
// A reader leaves out whole the shape or record with a position elsewhere, and says so with
// PositionOffGlobe: "the position (Lat, Lng) lies outside the globe".
bool OnGlobe(double Lat, double Lng) noexcept;
std::string PositionOffGlobe(double Lat, double Lng);

// Screen positions, in pixels from the view's top-left corner. The world at the deepest zoom
// with 512-pixel tiles is 2^32 pixels wide and high, more than 32 bits hold: every screen
// position of a shape (its point, its box, a vertex) is held within -kScreenReach..kScreenReach,
// far outside any view, so that the sum or difference of two positions, or of a position and a
// view's coordinate, always fits in 32 bits. A position with an offset (a size, an anchor) is
// computed in 64 bits and held again: ScreenPixel(int64_t{Left} + Width), and one in floating
// point rounded first: ScreenPixel(SafeRound(X)).
constexpr int32_t kScreenReach = (1 << 30) - 1;
// A world pixel coordinate of a position in the world's unit square (0..1 on the globe) in a
// world of Size pixels: rounded, and held within +/-TLWWorldInfo::kMaxWorldPixel as the world's
// own conversions hold theirs (NaN as 0), so that it less the view's corner never overflows.
inline int64_t WorldPixel(double Unit, double Size) noexcept {
  constexpr int64_t reach = TLWWorldInfo::kMaxWorldPixel;
  const double v = Unit * Size;
  if (v >= static_cast<double>(reach)) return reach;
  if (v <= -static_cast<double>(reach)) return -reach;
  return SafeRound(v);
}
constexpr int32_t ScreenPixel(int64_t Value) noexcept {
  return static_cast<int32_t>(Value < -kScreenReach ? -kScreenReach : Value > kScreenReach ? kScreenReach : Value);
}
// Position moved by Offset (a size, an anchor, a margin), held the same way.
constexpr int32_t ScreenPixel(int32_t Position, int64_t Offset) noexcept { return ScreenPixel(int64_t{Position} + Offset); }

// An event handler held in one pointer: an empty event costs 8 bytes where a std::function costs
// 32, and most events of most shapes are never set. It is used as a std::function of its
// signature Fn is: assigned a callable or nullptr, tested, called (an empty one raises
// std::bad_function_call), copied (the copy has its own handler) and read as an Fn. A handler
// owned elsewhere, for as long as the event may call it, is shared without a copy (share).
template <class Fn>
class TLWEvent {
public:
  TLWEvent() noexcept = default;
  TLWEvent(std::nullptr_t) noexcept {}
  template <class C, std::enable_if_t<!std::is_same_v<std::decay_t<C>, TLWEvent> &&
                                          !std::is_same_v<std::decay_t<C>, std::nullptr_t> &&
                                          std::is_constructible_v<Fn, C&&>,
                                      int> = 0>
  TLWEvent(C&& Handler) {
    assign(Fn(std::forward<C>(Handler)));
  }
  TLWEvent(const TLWEvent& Other) {
    if (Other.owned())
      assign(Fn(*Other.get()));
    else
      FBits = Other.FBits;
  }
  TLWEvent(TLWEvent&& Other) noexcept : FBits(std::exchange(Other.FBits, 0)) {}
  ~TLWEvent() { reset(); }
  TLWEvent& operator=(const TLWEvent& Other) {
    if (this != &Other) {
      TLWEvent copy(Other);
      std::swap(FBits, copy.FBits);
    }
    return *this;
  }
  TLWEvent& operator=(TLWEvent&& Other) noexcept {
    if (this != &Other) {
      reset();
      FBits = std::exchange(Other.FBits, 0);
    }
    return *this;
  }
  TLWEvent& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  template <class C, std::enable_if_t<!std::is_same_v<std::decay_t<C>, TLWEvent> &&
                                          !std::is_same_v<std::decay_t<C>, std::nullptr_t> &&
                                          std::is_constructible_v<Fn, C&&>,
                                      int> = 0>
  TLWEvent& operator=(C&& Handler) {
    assign(Fn(std::forward<C>(Handler)));
    return *this;
  }
  // Calls Handler, which stays owned by its caller and must outlive the event's use of it.
  void share(const Fn* Handler) noexcept {
    reset();
    if (Handler != nullptr && *Handler) FBits = reinterpret_cast<uintptr_t>(Handler) | 1u;
  }
  explicit operator bool() const noexcept { return FBits != 0; }
  template <class... Args>
  decltype(auto) operator()(Args&&... args) const {
    return function()(std::forward<Args>(args)...);
  }
  // The handler (an empty Fn when none).
  const Fn& function() const noexcept {
    static const Fn none;
    return FBits != 0 ? *get() : none;
  }
  operator const Fn&() const noexcept { return function(); }
  friend bool operator==(const TLWEvent& Event, std::nullptr_t) noexcept { return !Event; }

private:
  const Fn* get() const noexcept { return reinterpret_cast<const Fn*>(FBits & ~uintptr_t{1}); }
  bool owned() const noexcept { return FBits != 0 && (FBits & 1u) == 0; }
  void assign(Fn&& Handler) {
    if (!Handler) {
      reset();
      return;
    }
    auto* held = new Fn(std::move(Handler));
    reset();
    FBits = reinterpret_cast<uintptr_t>(held);
  }
  void reset() noexcept {
    if (owned()) delete get();
    FBits = 0;
  }
  uintptr_t FBits = 0;  // the handler's address; bit 0 set: shared, not owned
};

// A text that is most often empty, held in one pointer (8 bytes where a std::string takes 32). It
// reads as a const std::string& (an empty one while unset) and is assigned, compared and cleared
// as the string was.
class TLWText {
public:
  TLWText() noexcept = default;
  TLWText(const TLWText& Other) { assign(Other.str()); }
  TLWText(TLWText&&) noexcept = default;
  TLWText& operator=(const TLWText& Other) {
    if (this != &Other) assign(Other.str());
    return *this;
  }
  TLWText& operator=(TLWText&&) noexcept = default;
  TLWText& operator=(std::string_view Value) {
    assign(Value);
    return *this;
  }
  TLWText& operator=(const std::string& Value) {
    assign(Value);
    return *this;
  }
  TLWText& operator=(const char* Value) {
    assign(Value);
    return *this;
  }
  // Takes the text over (its characters are not copied).
  TLWText& operator=(std::string&& Value) {
    if (Value.empty())
      FText.reset();
    else if (FText)
      *FText = std::move(Value);
    else
      FText = std::make_unique<std::string>(std::move(Value));
    return *this;
  }
  void assign(std::string_view Value) {
    if (Value.empty())
      FText.reset();
    else if (FText)
      FText->assign(Value);
    else
      FText = std::make_unique<std::string>(Value);
  }
  void clear() noexcept { FText.reset(); }
  // Gives the text away, its characters and their buffer, and is left empty.
  std::string release() noexcept {
    if (!FText) return {};
    std::string text = std::move(*FText);
    FText.reset();
    return text;
  }
  bool empty() const noexcept { return !FText || FText->empty(); }
  size_t size() const noexcept { return FText ? FText->size() : 0; }
  const std::string& str() const noexcept { return FText ? *FText : none(); }
  // The empty text every unset text reads as.
  static const std::string& none() noexcept {
    static const std::string empty;
    return empty;
  }
  operator const std::string&() const noexcept { return str(); }
  operator std::string_view() const noexcept { return str(); }
  friend bool operator==(const TLWText& Text, std::string_view Value) noexcept { return std::string_view(Text.str()) == Value; }

private:
  std::unique_ptr<std::string> FText;
};

// Events of shapes.
using TOnDrawShape = std::function<void(TLWCanvas& canvas, TRect& rect, TLWShape* item)>;
using TOnShapeMouseEvent = std::function<void(TObject* sender, TLWShape* item)>;
using TOnShapeMove = std::function<void(TObject* sender, TLWShape* item, bool& cancel)>;
using TOnShapeMousePoint = std::function<void(TObject* sender, double Lat, double Lng)>;
class TLWGeoResult;  // services/ulwgeoLocalise.h
// A reverse-geocoding answer of Location: the result, and whether it answers the shape's request.
using TOnShapeLocation = std::function<void(TLWShape* sender, TLWGeoResult* GeoResult, bool Valid)>;
using TOnGetScale = std::function<void(TLWShape* Shape, double& Scale)>;

// The look a shape saves (TLWShape::SaveState) and puts back (RestoreState).
struct TLWSavedLook {
  double Scale = 1;
  int32_t Zindex = 0;
  int32_t Width = 0, Height = 0;
  int32_t XAnchor = 0, YAnchor = 0;
  int32_t BorderSize = 0;
  TAlphaColor Color = 0, HoverColor = 0, BorderColor = 0, HoverBorder = 0;
  int16_t Angle = 0;
  uint8_t StyleIcon = 0;
  uint8_t Opacity = 0;
  bool Visible = true;
  bool Rotation = false;
  // The same look (the scale compared bit for bit).
  friend bool operator==(const TLWSavedLook& A, const TLWSavedLook& B) noexcept;
};

// The looks shapes saved, each kept once for all the shapes that saved it, so that a million
// shapes styled alike cost one look. A look is kept while a shape holds it; its id (1 to
// kMaxLooks) is taken again by another look once no shape holds it. Any thread.
class TLWSavedLooks {
public:
  static constexpr uint16_t kMaxLooks = 65535;
  // The id of Look, held once more; 0 when kMaxLooks other looks are held (the caller keeps the
  // look itself).
  static uint16_t Hold(const TLWSavedLook& Look);
  // Gives back one hold of Id (0 does nothing).
  static void Release(uint16_t Id) noexcept;
  // Count holds more of Id (not 0), which the caller holds: given out to shapes one by one
  // without the store's lock; and Count holds given back at once.
  static void HoldMore(uint16_t Id, uint32_t Count) noexcept;
  static void ReleaseMore(uint16_t Id, uint32_t Count) noexcept;
  // The look of Id (not 0), which the caller holds.
  static const TLWSavedLook& Look(uint16_t Id) noexcept;
  // Distinct looks held now.
  static size_t Count() noexcept;
};

// What a shape keeps of the state most shapes never set, in a block made on first use
// (TLWShape::cold): its events but OnUpdate, its animation, its saved look (when the shared looks
// are all taken, see TLWSavedLooks), its hint and hint
// timings, its address, its altitude, its host data and second item, and what its last move
// left beside the previous position (time, length, bearing). A shape without it reads the
// defaults.
struct TLWShapeCold : TLWSlabAllocated {
  TLWShapeCold();
  ~TLWShapeCold();
  TLWShapeCold(const TLWShapeCold&) = delete;
  TLWShapeCold& operator=(const TLWShapeCold&) = delete;
  // Cold blocks of shapes alive now (of every shape of the process).
  static size_t Live() noexcept;

  // What the placing of a shape on the view reads of the block when the shape has an animation
  // or any shape was given a scale callback of its own: side by side at the front (see
  // PrefetchShapeCold).
  std::unique_ptr<TLWAnimationShape> AnimationShape;
  TLWEvent<TOnGetScale> OnGetScale;
  // What the drawing of an animated shape reads of the block (whether its drawing is the host's):
  // in the block's first 32 bytes, which the collection and the draw ask for a few shapes ahead
  // (PrefetchShapeCold), instead of a line of their own the draw waited for at every animated
  // shape.
  TLWEvent<TOnDrawShape> OnAfterDraw, OnBeforeDraw;
  // What a move reads and writes of the block (TLWShape::placeAt), right after them: a pass that
  // moves thousands of animated shapes a frame finds them in the block's first 112 bytes (two or
  // three cache lines, as the block lies) instead of on four lines spread over the block.
  TLWEvent<TOnShapeMove> OnShapeMove;
  TObject* Item = nullptr;  // the item (see TLWShape::setItem)
  TLWText Address;
  // The previous position, while it is not the shape's position (TLWShape::FPrevKept).
  double PrevLat = kShapeNotPlaced, PrevLng = kShapeNotPlaced;
  TDateTime PrevTime = 0;
  // Of the last move; while MovePending, still to be worked out from the previous position to
  // MoveToLat, MoveToLng (SetPosition leaves it to the first reader).
  double MoveDistance = 0;
  double MoveToLat = 0, MoveToLng = 0;
  int32_t MoveDirection = 0;
  bool MovePending = false;
  bool LocationPending = false;  // a Location request waits for its answer
  bool LocationAsked = false;    // the front keeps an answer for this shape
  TLWEvent<TOnDrawShape> OnOwnerDraw;
  TLWEvent<TOnShapeMousePoint> OnShapeMouseOverPoint;
  TLWEvent<TOnShapeLocation> OnShapeLocation;
  TLWEvent<TNotifyEvent> OnShapeOverIntent, OnDestroy, OnShapeDragEnd, OnChangeEditable, OnShapeResize;
  TLWEvent<TOnShapeMove> OnShapeDrag;
  TLWEvent<TOnShapeMouseEvent> OnShapeMouseDown, OnShapeMouseup, OnShapeClick, OnShapeLongClick, OnShapeLongPress,
      OnShapeRightClick, OnShapeDblClick, OnShapeMouseOut, OnShapeMouseOver;
  std::unique_ptr<TLWSavedLook> SavedLook;  // the saved look, when no shared one was free
  double Alt = kShapeNoAltitude;
  TObject* _FItem = nullptr;  // the second item reference (_Item)
  TObject* TagObject = nullptr;
  TLWText Hint, Description;
  int32_t Tag = 0;
  int32_t MaxShowHint = 0;
  uint32_t DelayHint = 0;
  uint32_t ShowHintAfter = 0;
  int32_t XHover = 0, YHover = 0;  // see TLWShape::XHover
};

// Set for good once any shape is given a display-scale callback of its own: until then no shape
// has one, and placing a shape reads nothing of its cold block for it (see TLWShape::getScale).
extern std::atomic<bool> gShapeOwnScaleCallbacks;

// The pointer to a cold block (a TLWShapeCold, or the state of a kind of shape that most shapes
// of the kind never set), as each event kept there (TLWColdEvent) starts with it.
template <class Block>
struct TLWColdRef {
  Block* P;
};

// An event of a shape kept in a cold block of the shape. The events and the pointer to the block
// share one union, each event starting with that pointer, so that an event takes no room of its
// own in the shape. Used as TLWEvent is: assigned a callable or nullptr (a handler makes the cold
// block), tested (an unset event makes nothing), called (an empty one raises
// std::bad_function_call), assigned the same event of another shape (a copy of its handler) and
// read as an Fn. It cannot be copied out as an object: read it as an Fn (function()).
template <class Block, class Fn, TLWEvent<Fn> Block::*Slot>
struct TLWColdEvent;
template <class T>
struct TLWIsColdEvent : std::false_type {};
template <class Block, class Fn, TLWEvent<Fn> Block::*Slot>
struct TLWIsColdEvent<TLWColdEvent<Block, Fn, Slot>> : std::true_type {};

template <class Block, class Fn, TLWEvent<Fn> Block::*Slot>
struct TLWColdEvent {
  Block* P;

  TLWColdEvent() = default;
  TLWColdEvent(const TLWColdEvent&) = delete;
  TLWColdEvent& operator=(const TLWColdEvent& Other) {
    if (this != &Other) {
      if (Other)
        event() = Other.P->*Slot;
      else
        *this = nullptr;
    }
    return *this;
  }
  // Another event of the same signature: a copy of its handler.
  template <class OtherBlock, TLWEvent<Fn> OtherBlock::*OtherSlot>
  TLWColdEvent& operator=(const TLWColdEvent<OtherBlock, Fn, OtherSlot>& Other) {
    if (Other)
      event() = Other.P->*OtherSlot;
    else
      *this = nullptr;
    return *this;
  }
  TLWColdEvent& operator=(const TLWEvent<Fn>& Other) {
    if (Other)
      event() = Other;
    else
      *this = nullptr;
    return *this;
  }
  TLWColdEvent& operator=(std::nullptr_t) noexcept {
    if (P != nullptr) P->*Slot = nullptr;
    return *this;
  }
  template <class C, std::enable_if_t<!TLWIsColdEvent<std::decay_t<C>>::value &&
                                          !std::is_same_v<std::decay_t<C>, TLWEvent<Fn>> &&
                                          !std::is_same_v<std::decay_t<C>, std::nullptr_t> &&
                                          std::is_constructible_v<Fn, C&&>,
                                      int> = 0>
  TLWColdEvent& operator=(C&& Handler) {
    Fn handler(std::forward<C>(Handler));
    if (handler)
      event() = std::move(handler);
    else
      *this = nullptr;
    return *this;
  }
  // Calls Handler, which stays owned by its caller (see TLWEvent::share).
  void share(const Fn* Handler) {
    if (Handler != nullptr && *Handler)
      event().share(Handler);
    else
      *this = nullptr;
  }
  explicit operator bool() const noexcept { return P != nullptr && static_cast<bool>(P->*Slot); }
  template <class... Args>
  decltype(auto) operator()(Args&&... args) const {
    return function()(std::forward<Args>(args)...);
  }
  // The handler (an empty Fn when none).
  const Fn& function() const noexcept {
    static const Fn none;
    return P != nullptr ? (P->*Slot).function() : none;
  }
  operator const Fn&() const noexcept { return function(); }
  friend bool operator==(const TLWColdEvent& Event, std::nullptr_t) noexcept { return !Event; }
  // The event in the cold block, the block made when the shape has none.
  TLWEvent<Fn>& event() {
    if (P == nullptr) P = new Block;
    if constexpr (std::is_same_v<Block, TLWShapeCold> && std::is_same_v<Fn, TOnGetScale>)
      gShapeOwnScaleCallbacks.store(true, std::memory_order_relaxed);
    return P->*Slot;
  }
};

// An event of TLWShape, kept in its TLWShapeCold.
template <class Fn, TLWEvent<Fn> TLWShapeCold::*Slot>
using TLWShapeEvent = TLWColdEvent<TLWShapeCold, Fn, Slot>;

// =============================================================================================
// What a shape made apart from its group (TLWShape::TMadeApart) takes from the group, its
// manager and the map: the group's default rotation and visibility, the manager's canvas and
// tile size, the list's world and the map's screen scale, as they stood when List was read.
struct TLWApartDefaults {
  explicit TLWApartDefaults(const TLWShapeList& List);
  bool Rotation = false;
  bool Visible = true;
  TLWCanvas* Canvas = nullptr;
  int32_t TileSize = 256;
  TLWWorldInfo* World = nullptr;
  double ScreenScale = 1.0;
};

// The kinds of shape that code elsewhere branches on, as a set: a shape is of its class's kind
// and of those of the classes it descends from (a polygon is a line too).
enum TLWShapeKind : uint8_t { skLine, skPolygone, skPOI, skMarker, skInfoWindow };
using TLWShapeKinds = TSet<TLWShapeKind>;

class TLWShape : public TObject {
protected:
  // What every frame reads and writes of a shape, kept together at the front of the object so
  // that the passes over many shapes touch few cache lines per shape.
  TLWShapeList* const FParentList;
  TLWWorldInfo* FWorldInfo = nullptr;
  TLWCanvas* FECCanvas = nullptr;
  double FLat = kShapeNotPlaced, FLng = kShapeNotPlaced;
  double FNorthEastLatitude = kShapeNotPlaced, FNorthEastLongitude = kShapeNotPlaced;
  double FSouthWestLatitude = kShapeNotPlaced, FSouthWestLongitude = kShapeNotPlaced;
  double FScale = 1.0;
  int64_t FWX = 0, FWY = 0;
  TDPoint FW01Pt;
  int32_t FTop = 0, FLeft = 0;
  int32_t FX = 0, FY = 0;
  int32_t FW = 0, FH = 0;
  int32_t FXAnchor = kShapeAnchorHalf, FYAnchor = kShapeAnchorHalf;
  int32_t FPTileSize = 0;
  int32_t FZindex = 0;
  int32_t FBorderSize = 0;
  TAlphaColor FHoverColor = 0, FCOlor = 0, FBorderColor = 0, FHoverBorder = 0;
  TLWStyleIcon FStyleIcon = si3D;
  int16_t FAngle = 0;
  uint8_t FPZoom = 100;
  uint8_t FZindexOrderClass = 0;
  uint8_t FOpacity = 100;
  bool FIsInView = false;
  bool FVisible = true;
  bool FHover = false;
  bool FSelected = false;
  bool FMinimalSize = false;
  bool FIsDrawTo = false;
  bool FRotation = false;
  bool FDragStart = false;
  bool FEditable = false;
  bool FReady = true;
  bool FAnimated = false;  // the cold block holds an animation (read by every placing)
  uint16_t FSavedLook = 0;  // the shared saved look held (TLWSavedLooks), 0: none

public:
  // The events: the pointer to the cold block they are kept in, shared by all of them (see
  // TLWColdEvent), next to the fields every frame reads, which asks whether a shape has draw
  // events.
  union {
    TLWColdRef<TLWShapeCold> FCold{nullptr};  // the cold block (see cold())
    TLWShapeEvent<TOnDrawShape, &TLWShapeCold::OnAfterDraw> OnAfterDraw;
    TLWShapeEvent<TOnDrawShape, &TLWShapeCold::OnBeforeDraw> OnBeforeDraw;
    // The shape's own display-scale callback (see getScale).
    TLWShapeEvent<TOnGetScale, &TLWShapeCold::OnGetScale> OnGetScale;
    TLWShapeEvent<TOnShapeMousePoint, &TLWShapeCold::OnShapeMouseOverPoint> OnShapeMouseOverPoint;
    TLWShapeEvent<TOnShapeLocation, &TLWShapeCold::OnShapeLocation> OnShapeLocation;
    TLWShapeEvent<TNotifyEvent, &TLWShapeCold::OnShapeOverIntent> OnShapeOverIntent;
    TLWShapeEvent<TNotifyEvent, &TLWShapeCold::OnDestroy> OnDestroy;
    TLWShapeEvent<TNotifyEvent, &TLWShapeCold::OnShapeDragEnd> OnShapeDragEnd;
    TLWShapeEvent<TNotifyEvent, &TLWShapeCold::OnChangeEditable> OnChangeEditable;
    TLWShapeEvent<TOnDrawShape, &TLWShapeCold::OnOwnerDraw> OnOwnerDraw;
    TLWShapeEvent<TOnShapeMove, &TLWShapeCold::OnShapeDrag> OnShapeDrag;
    TLWShapeEvent<TOnShapeMove, &TLWShapeCold::OnShapeMove> OnShapeMove;
    TLWShapeEvent<TOnShapeMouseEvent, &TLWShapeCold::OnShapeMouseDown> OnShapeMouseDown;
    TLWShapeEvent<TOnShapeMouseEvent, &TLWShapeCold::OnShapeMouseup> OnShapeMouseup;
    TLWShapeEvent<TOnShapeMouseEvent, &TLWShapeCold::OnShapeClick> OnShapeClick;
    TLWShapeEvent<TOnShapeMouseEvent, &TLWShapeCold::OnShapeLongClick> OnShapeLongClick;
    TLWShapeEvent<TOnShapeMouseEvent, &TLWShapeCold::OnShapeLongPress> OnShapeLongPress;
    TLWShapeEvent<TOnShapeMouseEvent, &TLWShapeCold::OnShapeRightClick> OnShapeRightClick;
    TLWShapeEvent<TOnShapeMouseEvent, &TLWShapeCold::OnShapeDblClick> OnShapeDblClick;
    TLWShapeEvent<TOnShapeMouseEvent, &TLWShapeCold::OnShapeMouseOut> OnShapeMouseOut;
    TLWShapeEvent<TOnShapeMouseEvent, &TLWShapeCold::OnShapeMouseOver> OnShapeMouseOver;
    TLWShapeEvent<TNotifyEvent, &TLWShapeCold::OnShapeResize> OnShapeResize;
  };
  TLWEvent<TNotifyEvent> OnUpdate;  // set by the list

  // A shape of the list AOwner (required: EArgumentException for nil). Defaults: ready, visible
  // and rotation from the group's defaults, scale 1, opacity 100, focusable, clickable, hint and
  // hover enabled, not clusterable, not draggable, serialised, icon style si3D, colour
  // _SHAPE_COLOR_DEFAULT and hover colour $FF44CA55 with their shadow borders, position and
  // previous position -77/-77, altitude -9999, tile size and canvas from the manager. The shape
  // takes its id from the list; the bag holds the one line "lwshape:" + the class name. The shape
  // is not in the list yet (TLWShapeList::AddItem).
  explicit TLWShape(TLWShapeList* AOwner);
  ~TLWShape() override;
  // While a thread holds one, the shapes it makes stand apart from their list until the list
  // takes them in (TLWShapeList::adoptShapes): they take what they need of their group, its
  // manager and the map from Defaults (read beforehand where reading them is safe) and read
  // nothing else of them; they take no id (the list gives them theirs in the order it takes them
  // in), are not ready, and a change of theirs reports nothing. Freed before they are taken in,
  // they leave their list, group and manager untouched. So any thread may make and free them
  // while the main thread changes the map.
  class TMadeApart {
  public:
    explicit TMadeApart(const TLWApartDefaults& Defaults) noexcept;
    ~TMadeApart();
    TMadeApart(const TMadeApart&) = delete;
    TMadeApart& operator=(const TMadeApart&) = delete;

  private:
    const TLWApartDefaults* FBefore;
  };
  TLWShape(const TLWShape&) = delete;
  TLWShape& operator=(const TLWShape&) = delete;
  // Shapes live in the blocks of their size (TLWShapeSlab), whichever class they are.
  static void* operator new(size_t Size) { return TLWShapeSlab::Allocate(Size); }
  static void operator delete(void* Shape, size_t Size) noexcept { TLWShapeSlab::Free(Shape, Size); }

  // The destruction protocol, run by the list before it frees the shape (once; later calls do
  // nothing): Ready cleared; the animation detached; OnDestroy(shape); the manager's
  // OnNotify(3058, shape); the shape leaves the group's draw list; inside the group's
  // BeginUpdate/EndUpdate: its name leaves the list's name index, its edit mode is switched off,
  // it leaves the selection, and every manager and group reference to it is cleared; the item is
  // freed when owned; the group is marked modified. Messages still queued for it in the deferred
  // queue are dropped. Descendants that override it call this last.
  virtual void BeforeDestruction();

  // The run-time class name ("TLWShape" for the base).
  const std::string& ClassName() const noexcept;
  // The kinds the shape is of (none for the base); KindOf asks it.
  virtual TLWShapeKinds Kinds() const noexcept { return {}; }

  // ---- Owners (read-only)
  TLWShapeList* Parent() const noexcept { return FParentList; }
  TLWShapes* getGroup() const;
  TLWShapes* Group() const { return getGroup(); }
  TLWShapesGroup* getOwnerShapes() const;
  TLWShapesGroup* OwnerShapes() const { return getOwnerShapes(); }
  TOrvaneControl* getOwnerMap() const;
  TOrvaneControl* OwnerMap() const { return getOwnerMap(); }
  std::string getOwnerName() const;
  std::string OwnerName() const { return getOwnerName(); }
  TLWWorldInfo* World() const noexcept { return FWorldInfo; }
  int64_t Id() const noexcept { return _id; }
  // Position in the list, -1 when absent.
  int32_t IndexOf() const;

  // ---- Position
  double Latitude() const noexcept { return FLat; }
  double Longitude() const noexcept { return FLng; }
  // Where the last move started: the position itself after a first placement, -77 before any.
  double PrevLatitude() const noexcept { return FPrevKept ? FCold.P->PrevLat : FPlaced ? FLat : kShapeNotPlaced; }
  double PrevLongitude() const noexcept { return FPrevKept ? FCold.P->PrevLng : FPlaced ? FLng : kShapeNotPlaced; }
  TDateTime Time() const noexcept { return FTime; }
  TDateTime PrevTime() const noexcept { return FCold.P != nullptr ? FCold.P->PrevTime : 0; }
  // Length in km and bearing in whole degrees (-180..180) of the last move.
  double MoveDistance() const noexcept {
    if (FCold.P == nullptr) return 0;
    if (FCold.P->MovePending) settleMove();
    return FCold.P->MoveDistance;
  }
  int32_t MoveDirection() const noexcept {
    if (FCold.P == nullptr) return 0;
    if (FCold.P->MovePending) settleMove();
    return FCold.P->MoveDirection;
  }
  double NorthEastLat() const noexcept { return FNorthEastLatitude; }
  double NorthEastLng() const noexcept { return FNorthEastLongitude; }
  double SouthWestLat() const noexcept { return FSouthWestLatitude; }
  double SouthWestLng() const noexcept { return FSouthWestLongitude; }

  // ---- Address and altitude through the map's geocoding front (shapes/ulwNativeShape_geocode.cpp)
  // The altitude in metres. While none is known and the manager has a geocoding front, the
  // front is asked for the elevation at the position (blocking) and a good answer is kept.
  double getAltitude();
  double Altitude() { return getAltitude(); }
  // The address. While none is known and the manager has a geocoding front, the position is
  // reverse geocoded (blocking; only the front's caches when the map is OnlyLocal) and the
  // answer kept.
  std::string getAddress();
  std::string Address() { return getAddress(); }
  // An unchanged address does nothing. With a geocoding front the address is searched (blocking)
  // and the shape moves to the first result found; then the address is stored.
  void setAddress(const std::string& s);
  // Asynchronous reverse geocoding of the position: the answer goes to OnShapeLocation (the
  // shape's, else its group's) on the main thread, and a valid one becomes the address. Nothing
  // while a request waits, without a geocoding front, or without a handler.
  void Location();
  // The answer of Location.
  void doLocation(TLWGeoResult* Result, bool Valid, const std::string& DisplayName);
  // The key of the shape's Location requests (the CRC-32 text of a number that identifies it).
  std::string LocationKey() const;
  // The shape goes: the front drops its answer and never calls back.
  void forgetLocation();

  // Moves the shape: the current position and time become the previous ones (on the first
  // placement the previous position becomes the new one), distance and bearing of the move are
  // computed, then, when the shape is ready and neither coordinate is -77, the manager's
  // OnNotify(3054) and the move events run; a handler that sets cancel puts every value back and
  // ends the move. Then the screen cache and bounds are refreshed and, when useful, the map
  // repaints. The address no longer holds: it is cleared.
  virtual void SetPosition(double dLat, double dLng);
  // SetPosition, then, when the position really changed, the angle turns toward the move.
  virtual void SetDirection(double dLat, double dLng);
  // Moves Kilometers along Bearing: Vincenty's direct formula on WGS 84, or the great circle.
  void SetDistanceBearing(double Kilometers, double Bearing, bool vincenty);
  // Great-circle distance in km to value (0 for nil).
  double DistanceTo(const TLWShape* value) const;
  // That distance in whole metres converted to pixels at this shape's latitude (0 for nil).
  int32_t PixelDistanceTo(const TLWShape* value) const;
  // Compass direction to value (ldUnknown for nil).
  TLocationDirection LocationDirectionTo(const TLWShape* value) const;
  // The point lies in the map view (world bounds, inclusive).
  bool Contains(double dLat, double dLng) const;
  // The shape's position lies in the box (inclusive); the answer is kept in isInView.
  virtual bool isInArea(double SWALat, double SWALng, double NEALat, double NEALng);
  // Refreshes the geographic bounds: for the base, both corners at the position.
  virtual void getBounds();
  // Centres the map on the middle of the shape's bounds.
  void CenterOnMap();
  // Sets the map's zoom to its maximum zoom, then centres the map on the shape.
  void ZoomTo();
  // Deferred 3065 (pan to the shape).
  void PanTo();
  // Asks the manager to snap the shape's position onto the current route (AlignLatLngToRoute)
  // and, when it can, moves the shape there (SetPosition).
  void AlignToRoute();
  // Deferred 3070 (show the shape whole).
  virtual void ShowAll();
  // MoveDistance over the time between PrevTime and Time, in km/h, rounded; 0 when no time
  // passed or the result is not a number.
  int32_t SpeedKmH() const;

  // ---- Size, anchor, scale
  // Store the size, refresh MinimalSize and, unless in edit mode, fire OnShapeResize.
  virtual void setWidth(int32_t Value);
  virtual int32_t getWidth() { return FW; }
  int32_t Width() { return getWidth(); }
  virtual void setHeight(int32_t Value);
  virtual int32_t getHeight() { return FH; }
  int32_t Height() { return getHeight(); }
  int32_t OriginalWidth() const noexcept { return FW; }
  int32_t OriginalHeight() const noexcept { return FH; }
  // The anchor; -7777 reads as half the size (truncated).
  int32_t getXAnchor() const noexcept { return FXAnchor == kShapeAnchorHalf ? FW / 2 : FXAnchor; }
  int32_t getYAnchor() const noexcept { return FYAnchor == kShapeAnchorHalf ? FH / 2 : FYAnchor; }
  int32_t XAnchor() const noexcept { return getXAnchor(); }
  int32_t YAnchor() const noexcept { return getYAnchor(); }
  // Store a changed value, then Update.
  void setXAnchor(int32_t Value);
  void setYAnchor(int32_t Value);
  // The plain size factor.
  double Scale() const noexcept { return FScale; }
  // An unchanged value does nothing; 0 or less becomes 1; Update.
  virtual void setScale(double Value);
  // The display scale: Scale / screen scale, asked of the OnGetScale callbacks (shape, list,
  // manager) unless the group or the selection keeps the size.
  virtual double getScale();
  // Width or height at least _MINIMAL_SIZE_GEOPOINT; kept in MinimalSize.
  virtual bool isMinimalSize();
  bool MinimalSize() const noexcept { return FMinimalSize; }
  // Screen positions of the geographic point and of the box, and where the last hover test that
  // hit the shape found the point (relative to the box; 0, 0 before any).
  int32_t X() const noexcept { return FX; }
  int32_t Y() const noexcept { return FY; }
  int32_t Left() const noexcept { return FLeft; }
  int32_t Top() const noexcept { return FTop; }
  int32_t XHover() const noexcept { return FCold.P != nullptr ? FCold.P->XHover : 0; }
  int32_t YHover() const noexcept { return FCold.P != nullptr ? FCold.P->YHover : 0; }

  // ---- State
  // Visible: the flag, Scale not 0, Opacity above 0, the list visible and the zoom within the
  // group's range. Restyles the shape first when its style is stale (time-boxed).
  virtual bool getVisible();
  bool Visible() { return getVisible(); }
  // getVisible without the restyle: what the shape shows as it is styled now.
  bool visibleAsStyled() const;
  virtual void setVisible(bool Value);
  bool Selected() const noexcept { return FSelected; }
  // Adds to / removes from the manager's selection; Update.
  virtual void setSelected(bool Value);
  bool Pressed() const noexcept { return FPressed; }
  virtual void setPressed(bool Value);
  bool Draggable() const noexcept { return FDraggable; }
  // Refused in a group whose z-index is -120.
  void setDraggable(bool Value);
  uint8_t Opacity() const noexcept { return FOpacity; }
  // 0..100 (values beyond are clamped); Update.
  void setOpacity(int32_t Value);
  bool Rotation() const noexcept { return FRotation; }
  void setRotation(bool Value);
  int16_t Angle() const noexcept { return FAngle; }
  // An unchanged value does nothing; the angle is kept as Value mod 360 (sign kept); Update.
  virtual void setAngle(int32_t Value);
  int32_t ZIndex() const noexcept { return FZindex; }
  // At least -20; the draw key follows; Update.
  virtual void setZIndex(int32_t Value);
  // Draw key: id / 1,000,000 + ZIndex + (draggable ? 0.1 : 0) + ZindexOrderClass, worked out when
  // read (kept, it cost every shape 8 bytes).
  double ZindexOrder() const noexcept {
    return static_cast<double>(_id) / 1000000.0 + FZindex + (FDraggable ? 1 : 0) / 10.0 + FZindexOrderClass;
  }
  uint8_t ZindexOrderClass() const noexcept { return FZindexOrderClass; }

  bool Editable() const noexcept { return FEditable; }
  // Edit mode. Switching on needs isEditable; either way the manager's edit shape is switched off
  // first, so no other shape stays in edit mode; switching off also detaches the animation.
  virtual void setEditable(bool Value);
  // The shape's and the group's editable flags, and the group's z-index is not -120.
  bool getIsEditable() const;
  bool isEditable() const { return getIsEditable(); }
  void setIsEditable(bool Value) noexcept { FIsEditable = Value; }
  bool NoOnChangeEdit() const noexcept { return FNoOnChangeEdit; }
  void setNoOnChangeEdit(bool Value) noexcept { FNoOnChangeEdit = Value; }

  // Own flag and the group's flag.
  virtual bool getClickable() const;
  bool Clickable() const { return getClickable(); }
  void setClickable(bool Value) noexcept { FClickable = Value; }
  virtual bool getClusterable() const { return FClusterable; }
  bool Clusterable() const { return getClusterable(); }
  void setClusterable(bool Value) noexcept { FClusterable = Value; }
  // Own flag and the group's flag.
  bool getSerialize() const;
  bool Serialize() const { return getSerialize(); }
  void setSerialize(bool Value) noexcept { FSerialize = Value; }

  // Focusable: the flag, visible, list shown, group shown.
  bool getFocusable();
  bool Focusable() { return getFocusable(); }
  // Stores the flag; switching off the focused shape unfocuses it.
  void setFocusable(bool Value);
  // The shape is the manager's front shape.
  bool Focused() const;
  // Hovered (and dragged when draggable), then brought to front; only for a visible, focusable
  // shape not in edit mode whose group is shown.
  void setFocus();
  // Becomes the manager's front shape and restyles for the focused state; deferred 3083.
  void BringToFront();
  // For the front shape: no longer front, restyled, saved look restored.
  void SendToBack();
  // For the front shape: drag released, hover cleared, SendToBack, the shape under the mouse
  // looked up again.
  void unFocus();

  bool Hover() const noexcept { return FHover; }
  void setHover(bool Value) noexcept { FHover = Value; }
  bool DragStart() const noexcept { return FDragStart; }
  void setDragStart(bool Value) noexcept { FDragStart = Value; }
  // Construction finished: notifications and redraw requests only while set.
  bool Ready() const noexcept { return FReady; }
  void setReady(bool Value) noexcept { FReady = Value; }
  bool EnabledHover() const noexcept { return FEnabledHover; }
  void setEnabledHover(bool Value) noexcept { FEnabledHover = Value; }
  bool EnabledHint() const noexcept { return FEnabledHint; }
  void setEnabledHint(bool Value) noexcept { FEnabledHint = Value; }
  // Result of the last on-screen test.
  bool isInView() const noexcept { return FIsInView; }

  // ---- Texts
  // The hint; an empty hint of a ready shape reads as the property named by the manager's
  // DefaultHintProperty.
  std::string getHint();
  std::string Hint() { return getHint(); }
  // An unchanged value does nothing; else stored, 3057 when ready and the group is not inside
  // BeginUpdate, Update.
  void setHint(std::string_view Value);
  int32_t MaxShowHint() const noexcept { return FCold.P != nullptr ? FCold.P->MaxShowHint : 0; }
  void setMaxShowHint(int32_t Value);  // also enables the hint
  uint32_t ShowHintAfter() const noexcept { return FCold.P != nullptr ? FCold.P->ShowHintAfter : 0; }
  void setShowHintAfter(uint32_t Value);  // also enables the hint
  uint32_t DelayHint() const noexcept { return FCold.P != nullptr ? FCold.P->DelayHint : 0; }
  void setDelayHint(uint32_t Value) {
    if (Value != 0 || FCold.P != nullptr) cold().DelayHint = Value;
  }
  // Deferred 3071 when the group is attached to a map control.
  void ShowHint();
  // Hides the first info window of the manager's hint group, when that group holds one.
  void HideHint();
  const std::string& getDescription() const noexcept {
    return FCold.P != nullptr ? FCold.P->Description.str() : TLWText::none();
  }
  const std::string& Description() const noexcept { return getDescription(); }
  // As setHint, with 3056.
  virtual void setDescription(std::string_view Value);
  const std::string& Name() const noexcept { return FName; }
  // An empty name changes nothing. A name free in the list's index moves the shape's entry to
  // it; a name held by another shape is stored in the shape (and its "name" property) while the
  // index keeps the other shape. Either way the shape's entry under its previous name goes.
  void setName(std::string_view Value);

  // ---- Properties
  // The bag's value, else the group's property of that key.
  std::string getProperty(std::string_view Key) const;
  std::string getValue(std::string_view Key) const { return getProperty(Key); }
  // Stores through the bag; a change of a ready shape outside the group's BeginUpdate sends 3064.
  void setProperty(std::string_view Key, std::string_view Value);
  // The bag's text while ready, else empty.
  std::string getProperties() const;
  std::string properties() const { return getProperties(); }
  // Replaces the bag's text, marks the style stale; 3064 when ready and outside BeginUpdate.
  void setProperties(std::string_view Value);
  std::string PropertyFormat(std::string_view Mask) const;
  bool PropertiesFindFirst(std::string& Key, std::string& Value);
  bool PropertiesFindNext(std::string& Key, std::string& Value);
  int32_t getCountProperties();
  int32_t CountProperties() { return getCountProperties(); }

  // ---- Colours
  TAlphaColor getColor() const noexcept { return FCOlor; }
  TAlphaColor Color() const noexcept { return FCOlor; }
  // Stores the colour, the border becomes its shadow by 32; Update.
  virtual void setColor(TAlphaColor Value);
  TAlphaColor HoverColor() const noexcept { return FHoverColor; }
  virtual void setHoverColor(TAlphaColor Value);
  TAlphaColor BorderColor() const noexcept { return FBorderColor; }
  TAlphaColor HoverBorderColor() const noexcept { return FHoverBorder; }
  int32_t BorderSize() const noexcept { return FBorderSize; }
  TLWStyleIcon StyleIcon() const noexcept { return FStyleIcon; }

  // ---- Host data
  int32_t Tag() const noexcept { return FCold.P != nullptr ? FCold.P->Tag : 0; }
  void setTag(int32_t Value) {
    if (Value != 0 || FCold.P != nullptr) cold().Tag = Value;
  }
  TObject* TagObject() const noexcept { return FCold.P != nullptr ? FCold.P->TagObject : nullptr; }
  void setTagObject(TObject* Value) {
    if (Value != nullptr || FCold.P != nullptr) cold().TagObject = Value;
  }
  TObject* getItem() const noexcept { return item(); }
  TObject* item() const noexcept {
    if (FItemSelf) return const_cast<TLWShape*>(this);
    return FCold.P != nullptr ? FCold.P->Item : nullptr;
  }
  // With OwnItem, the previous item is freed when Value is another object.
  void setItem(TObject* Value);
  // The second item reference (not owned): the line of the handle of a line's last vertex.
  TObject* _Item() const noexcept { return FCold.P != nullptr ? FCold.P->_FItem : nullptr; }
  void set_Item(TObject* Value) {
    if (Value != nullptr || FCold.P != nullptr) cold()._FItem = Value;
  }
  bool OwnItem() const noexcept { return FOwnItem; }
  void setOwnItem(bool Value) noexcept { FOwnItem = Value; }
  // Links an info window to the shape. Content not empty: a new, closed window at the shape's
  // position with that content in the group's info-window list; empty: as infoWindow(nullptr).
  void infoWindow(const std::string& content);
  // With a window: it is closed, takes the shape's item (and its ownership) and becomes the
  // shape's item. With nil: a linked window is closed and hands its item back; any other item
  // is dropped (freed with OwnItem). Never raises.
  void infoWindow(TLWShapeInfoWindow* win);
  // The linked info window (the item, when it is one), else nil.
  TLWShapeInfoWindow* getInfoWindow() const;

  // ---- Animation
  TLWAnimationShape* Animation() const noexcept { return FCold.P != nullptr ? FCold.P->AnimationShape.get() : nullptr; }
  // Whether the shape has an animation, read without the cold block.
  bool Animated() const noexcept { return FAnimated; }
  // Attaches Value (binding it to the shape and entering the group's animated shapes), or with
  // nil ends the current animation (FreeAnimation, leaves the animated shapes, Update). The
  // previous animation object is freed, unless it is Value itself. Under the manager's lock.
  void setAnimationShape(std::unique_ptr<TLWAnimationShape> Value);
  // Unbinds the animation, then setAnimationShape(nil).
  void removeAnimation();

  // ---- Style sheet
  // Applies the style sheet when the shape is stale, the group is neither loading nor updating
  // and the manager draws vector tiles.
  virtual void CheckStyleUpdate();
  // Applies the style sheet now; the group is modified, the manager changed, the look saved.
  virtual void UpdateStyle();
  // Stamp cleared, UpdateStyle.
  void InvalidStyle();
  // The stamp equals the sheet's change time.
  bool getStyleUpdated() const;
  bool StyleUpdated() const { return getStyleUpdated(); }
  // Saves / restores the look. A look saved is shared by the shapes that saved the same one
  // (TLWSavedLooks): saving takes no memory of the shape's own. Restoring without a saved look
  // does nothing.
  virtual void SaveState();
  virtual void RestoreState();

  // ---- Hit testing and layout
  // False for a hidden shape; else the point against the box (or the rotated hit rectangle),
  // bounds inclusive; the position in the box goes to XHover/YHover.
  virtual bool IsHover(int32_t iX, int32_t iY);
  // IsHover, a changed answer kept with an Update.
  virtual bool isHit(int32_t x, int32_t y);
  // Hovering changes the look.
  virtual bool isRepaintHover() const;
  // The base handles no click itself.
  virtual bool HandledCLick(int32_t x, int32_t y);
  // Lays the shape out on the screen and answers whether it is in view (false for a hidden
  // shape, without laying it out).
  virtual bool ShowOnMap(bool isMoving);
  // Asks the group for a redraw when useful.
  virtual void Update();

  // ---- Drawing
  // Calls OnAfterDraw(canvas, rect at (X, Y) of getWidth x getHeight, shape) on the manager's
  // surface; an exception raised there becomes EAssertionFailed "TLWShape.Draw".
  virtual void Draw();
  // The built-in disc icons (si3D, siFlat, siFlatNoBorder, siDirection) on the manager's surface.
  // With GroupOpacity (percent) below 100, the 3D icon is drawn opaque and composited as one
  // picture at that opacity (its discs do not show through one another), on a canvas that keeps
  // groups; the surface's opacities are then left at 100.
  void DrawIcon(int32_t GroupOpacity = 100);
  // Draws the shape at (left, top) into canvas through the manager's surface.
  virtual void DrawTo(int32_t left, int32_t top, TCanvas& canvas);
  // A new bitmap of (FW + 4) x (FH + 4) with the shape drawn at (2, 2).
  std::unique_ptr<TBitmap> ToBitmap();
  // The same at the screen scale.
  virtual std::unique_ptr<TBitmap> CreateBitmap();

  // ---- Text record
  // The shape's record of name=value fields (empty when the shape is not serialised), and the
  // reader of such a record: missing fields and values that are not numbers take their
  // defaults; a record never raises.
  virtual std::string getToTxt();
  virtual void setTotxt(std::string_view Value);
  std::string toTxt() { return getToTxt(); }

  // ---- Exports, copies, removal
  // WKT of the shape: empty for the base.
  // ---- Exchange formats (shapes/ulwNativeShape_export.cpp)
  // Fragments of GPX 1.1, KML 2.2, GeoJSON and WKT; the group and map exports wrap them into
  // documents. User text is escaped for its place (XML text, CDATA, JSON strings). The base
  // writes a point: a "wpt" (empty when hidden), a placemark (empty when hidden) referring to the
  // manager's shared colour style, a GeoJSON "Point" feature (also when hidden); its WKT is empty.
  virtual std::string getToGpx();
  virtual std::string getToKml();
  virtual std::string getToGeoJSON();
  virtual std::string getToWkt() { return {}; }
  std::string ToGpx() { return getToGpx(); }
  std::string ToKml() { return getToKml(); }
  std::string ToGeoJSon() { return getToGeoJSON(); }
  std::string ToWKT() { return getToWkt(); }
  // The members of a JSON object from the property bag in its order ("key":value joined by ","),
  // the class marker "lwshape" included; a value that is a JSON number is written bare, any
  // other as a string. Empty for an empty bag.
  std::string getPropertiesJSON();

  // ---- Copies, removal
  // EAssertionFailed in the base: only copyable descendants provide them. A descendant's copy
  // is a new shape of its kind in the group's list with this shape's text form and event
  // handlers; without a group the shape itself is returned. CopyToGroupAndRemove then removes
  // this shape (which frees it) and returns the copy.
  virtual TLWShape* CopyToGroup(TLWShapes* group);
  virtual TLWShape* CopyToGroupAndRemove(TLWShapes* group);
  // Deletes the shape from its list (which frees it); exceptions are swallowed. The caller must
  // not use the shape afterwards.
  void Remove();

  // ---- Events: declared with the fields every frame reads.

protected:
  // The record's fields appended to Out (RecordOf numbers the shapes of the text being written)
  // and read from a record. Each class writes and reads its own fields after its base's.
  virtual void writeRecord(std::string& Out, const TLWRecordIndex& RecordOf);
  virtual void readRecord(TLWRecordReader& Reader);

  // The shape's own draw event, or else its list's, with the surface and the drawn rectangle.
  void fireBeforeDraw(TLWCanvas& Canvas, TRect& Rect);
  void fireAfterDraw(TLWCanvas& Canvas, TRect& Rect);

  // For descendants: the run-time class name (its "lwshape:" line in the bag). A name given as
  // text (a class's literal name) is found among the names known without a string made of it.
  TLWShape(TLWShapeList* AOwner, std::string AClassName);
  TLWShape(TLWShapeList* AOwner, const char* AClassName)
      : TLWShape(AOwner, std::string_view(AClassName), TNamedByText{}) {}
  // Sets the class part of the draw key.
  void setZindexOrderClass(uint8_t Value);
  // The world state's screen scale (1 while it is not set). Inline: every placing reads it.
  double screenScale() const noexcept {
    if (FApart) [[unlikely]]
      return apartScreenScale();
    return FWorldInfo != nullptr && FWorldInfo->FScreenScale > 0 ? FWorldInfo->FScreenScale : 1.0;
  }
  // The group is inside BeginUpdate.
  bool groupUpdating() const;
  // Notifications: at once through the manager's OnNotify, and deferred through its queue.
  void notify(uint32_t Msg);
  void notifyDeferred(uint32_t Msg);
  // The screen position from the world pixel, then the box from the anchor and the scale.
  void layoutFromWorld();
  // The same with the display scale (getScale) already asked.
  void layoutFromWorld(double DisplayScale);
  // The move of the base's SetPosition, for descendants that add to it: answers whether it ran
  // on the main thread.
  bool placeAt(double dLat, double dLng);
  // The screen box after a move on the main thread, from the world pixel just computed, laid out
  // as the frame lays out the kind (by default layoutFromWorld): the bounds taken next are those
  // the frame uses.
  virtual void layoutAfterMove() { layoutFromWorld(); }
  // The box's width and height with the display scale (getScale) already asked; by default
  // getWidth and getHeight.
  virtual void sizeAtScale(double DisplayScale, int32_t& W, int32_t& H);
  // The manager's and groups' references to the shape dropped, without events.
  void detachFromOwners() noexcept;
  // The property bag as name/value pairs in its order, without the class marker "lwshape".
  std::vector<std::pair<std::string, std::string>> kmlPropertyPairs();
  // The id of the manager's shared KML colour style for (Color, Opacity); empty without a manager.
  std::string kmlColorStyle(TAlphaColor AColor, int32_t AOpacity) const;

  // The property bag, made on first use with its one line "lwshape:" + the class marker (most
  // shapes are never asked for their properties).
  TPropertyValue& bag() const;
  // Appends the bag's first line, "lwshape:" and what it holds until the bag is made: the class
  // name.
  virtual void appendClassLine(std::string& Out) const { Out.append("lwshape:").append(ClassName()); }
  // Appends the property text getProperties answers (the class line alone while the bag is not
  // made), without making the bag.
  void appendProperties(std::string& Out) const;
  // Gives the shape the properties of Values (TPropertyValue::setValues), as setProperties gives
  // it the whole text they stand for.
  void setPropertyValues(const TPropertyLayout& Layout, std::string_view Values);
  mutable std::unique_ptr<TPropertyValue> FPropertyValue;
  // The look as it stands, and the look saved (nullptr when none).
  TLWSavedLook currentLook() const noexcept;
  const TLWSavedLook* savedLook() const noexcept;
  // Keeps Look as the saved look (an unchanged one costs nothing).
  void saveLook(const TLWSavedLook& Look);
  // The cold block, made on first use; its fields read through FCold.P while it may be missing.
  TLWShapeCold& cold() {
    if (FCold.P == nullptr) FCold.P = new TLWShapeCold;
    return *FCold.P;
  }
  // The altitude (kShapeNoAltitude while none is set).
  double altitude() const noexcept { return FCold.P != nullptr ? FCold.P->Alt : kShapeNoAltitude; }
  void setAltitude(double Value) {
    if (Value != kShapeNoAltitude || FCold.P != nullptr) cold().Alt = Value;
  }
  // The hint and the address as stored (empty while none is set).
  const std::string& hintText() const noexcept { return FCold.P != nullptr ? FCold.P->Hint.str() : TLWText::none(); }
  const std::string& addressText() const noexcept {
    return FCold.P != nullptr ? FCold.P->Address.str() : TLWText::none();
  }
  void setHintText(std::string_view Value) {
    if (!Value.empty() || FCold.P != nullptr) cold().Hint.assign(Value);
  }
  void setAddressText(std::string_view Value) {
    if (!Value.empty() || FCold.P != nullptr) cold().Address.assign(Value);
  }
  // The description as stored, without the notification and redraw of setDescription.
  void setDescriptionText(std::string_view Value) {
    if (!Value.empty() || FCold.P != nullptr) cold().Description.assign(Value);
  }
  // Where a hover test that hit found the point, relative to the box (XHover, YHover).
  void keepHoverOffset(int64_t X, int64_t Y) {
    if (X == 0 && Y == 0 && FCold.P == nullptr) return;
    TLWShapeCold& c = cold();
    c.XHover = static_cast<int32_t>(std::clamp<int64_t>(X, INT32_MIN, INT32_MAX));
    c.YHover = static_cast<int32_t>(std::clamp<int64_t>(Y, INT32_MIN, INT32_MAX));
  }
  // The item as stored, without freeing an owned one (see setItem).
  // A shape that is its own item (what the file readers set) keeps no cold block for it.
  void keepItem(TObject* Value) {
    FItemSelf = Value != nullptr && Value == static_cast<TObject*>(this);
    if (FItemSelf) Value = nullptr;
    if (Value != nullptr || FCold.P != nullptr) cold().Item = Value;
  }
  // Keeps (Lat, Lng) as the previous position: in the cold block unless it is what
  // PrevLatitude/PrevLongitude answer without one (the position of a placed shape, -77 of one
  // never placed). Always: in the cold block whatever the position is (for a caller that moves
  // the shape next without placeAt).
  void keepPrevPosition(double Lat, double Lng, bool Always = false) {
    if (!Always && (FPlaced ? Lat == FLat && Lng == FLng : Lat == kShapeNotPlaced && Lng == kShapeNotPlaced)) {
      FPrevKept = false;
      return;
    }
    TLWShapeCold& c = cold();
    c.PrevLat = Lat;
    c.PrevLng = Lng;
    FPrevKept = true;
  }
  // What the last move left beside the previous position.
  void setMoveState(TDateTime PrevTime, double Distance, int32_t Direction) {
    if (PrevTime == 0 && Distance == 0 && Direction == 0 && FCold.P == nullptr) return;
    TLWShapeCold& c = cold();
    c.PrevTime = PrevTime;
    c.MoveDistance = Distance;
    c.MoveDirection = Direction;
    c.MovePending = false;
  }
  // The move's length and bearing, from the previous position to the stored end, worked out.
  void settleMove() const noexcept;
  bool FNoOnChangeEdit = false;
  bool FIsCreateBitmapCache = false;
  bool FIsEditable = true;
  bool FEnabledHover = true;
  bool FClusterable = false;
  bool FEnabledHint = true;
  bool FHit = false;
  bool FChangeDescription = false;
  bool FOwnItem = false;
  bool FSerialize = true;
  bool FPressed = false;
  bool FClickable = true;
  bool FDraggable = false;
  bool FFocusable = true;

private:
  // Beside the flags above, in what would be padding (so that the shapes take no more room).
  bool FDestructionStarted : 1 = false;
  // Made apart from its list and not taken in yet (TMadeApart).
  bool FApart : 1 = false;
  // Placed at least once (placeAt); the previous position is kept in the cold block (while it is
  // not what PrevLatitude answers without one, see keepPrevPosition).
  bool FPlaced : 1 = false;
  bool FPrevKept : 1 = false;
  // The shape is its own item (keepItem): the cold block's item is then null.
  bool FItemSelf : 1 = false;
  // The class name's number among the names of the process (one byte: beside the flags, where
  // the compiler would leave padding; ClassName).
  const uint8_t FClassIndex;
  // screenScale of a shape made apart: the scale it was given on the thread that makes it.
  double apartScreenScale() const noexcept;
  struct TNamedByText {};
  TLWShape(TLWShapeList* AOwner, std::string_view AClassName, TNamedByText);

protected:
  int32_t RLeft = 0, RTop = 0, RWidth = 0, RHeight = 0;
  TDateTime FTime = 0;
  int64_t _id = 0;
  // A text most shapes leave empty (the description, the item and the previous position live in
  // the cold block).
  TLWText FName;

private:
  friend class TLWShapeList;
  friend class TLWShapes;
  friend class TGeoJSONGeometryParser;
  friend class TLWShapesGroup;
  friend class TLWSelectedShapesList;
  friend class TLWCartoStyles;
  friend class TLWShapeInfoWindow;
  friend class TlwCSV;

  friend class TLWShapeSlots;

  // Where the shape stands: its slot among its list's entries (TLWShapeSlots) and its index in
  // its group's draw list (-1: not in it). Both are checked before use.
  int64_t FListPos = 0;
  int32_t FDrawIndex = -1;

protected:
  // The generation of the style sheet (TLWCartoStyles::TimeChanged) when the shape was last
  // styled; 0: never. A generation beyond 32 bits is kept as 0, so that it never matches.
  uint32_t FTimeStyleChanged = 0;
  void keepStyleGeneration(uint64_t Generation) noexcept {
    FTimeStyleChanged = Generation <= UINT32_MAX ? static_cast<uint32_t>(Generation) : 0;
  }
};

// Shape as a Kind (TLWShapeLine, TLWShapePolygone, TLWShapePOI, TLWShapeMarker,
// TLWShapeInfoWindow: each names its kind in ShapeKind), or nullptr for null and for a shape of
// another kind: what dynamic_cast answers, from one virtual call. Kind must be complete where it
// is asked.
template <class Kind>
Kind* KindOf(TLWShape* Shape) noexcept {
  return Shape != nullptr && Shape->Kinds().contains(Kind::ShapeKind) ? static_cast<Kind*>(Shape) : nullptr;
}
template <class Kind>
const Kind* KindOf(const TLWShape* Shape) noexcept {
  return Shape != nullptr && Shape->Kinds().contains(Kind::ShapeKind) ? static_cast<const Kind*>(Shape) : nullptr;
}

// Asks the processor for the fields every frame reads of Shape: those of every shape at the front
// of the object, and those of its kind right after the base's. The shapes lie apart in memory, so
// a pass over many of them calls this a few shapes ahead. Forced inline: as a call, the compiler
// takes it for a function without effect and drops it.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void PrefetchShape(const TLWShape* Shape) noexcept {
  const char* p = reinterpret_cast<const char*>(Shape);
  for (size_t k = 0; k < 320; k += 64) __builtin_prefetch(p + k);
  for (size_t k = sizeof(TLWShape); k < sizeof(TLWShape) + 128; k += 64) __builtin_prefetch(p + k);
}

// Asks for the front of Shape's cold block (its animation and its own scale callback) when its
// placing will read it. Reads the shape's front: call it for a shape whose front PrefetchShape
// asked for a few shapes earlier.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void PrefetchShapeCold(const TLWShape* Shape) noexcept {
  const TLWShapeCold* cold = Shape->FCold.P;
  if (cold != nullptr && (Shape->Animated() || gShapeOwnScaleCallbacks.load(std::memory_order_relaxed))) {
    // Its first 32 bytes, on one line or two as the block lies.
    __builtin_prefetch(cold);
    __builtin_prefetch(reinterpret_cast<const char*>(cold) + 31);
  }
}

// =============================================================================================
// The entries of a shape list, in list order. An entry taken out leaves a hole where it stood, so
// that a removal from anywhere moves no other entry; the holes are closed in one pass once they
// are as many as the entries (an entry taken from the end takes the holes before it along at
// once). While there are holes, a tree of sums over the slots (a Fenwick tree) finds the slot of
// an index and the index of a slot in logarithmic time, and a walk in index order finds each next
// slot from the one before. Each entry's shape keeps its slot (FListPos), set again whenever the
// entry moves, so that a live shape's index is found without a scan.
//
// Not thread-safe: its list reads and changes it under the list's lock (reading an entry by index
// moves the walk's place).
class TLWShapeSlots {
public:
  using value_type = std::unique_ptr<TLWShape>;
  // The entries in order, holes skipped.
  class const_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TLWShapeSlots::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;
    const_iterator() = default;
    const_iterator(const value_type* At, const value_type* End) noexcept : FAt(At), FEnd(End) { skip(); }
    reference operator*() const noexcept { return *FAt; }
    pointer operator->() const noexcept { return FAt; }
    const_iterator& operator++() noexcept {
      ++FAt;
      skip();
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& A, const const_iterator& B) noexcept { return A.FAt == B.FAt; }

  private:
    void skip() noexcept {
      while (FAt != FEnd && !*FAt) ++FAt;
    }
    const value_type* FAt = nullptr;
    const value_type* FEnd = nullptr;
  };

  size_t size() const noexcept { return FLive; }
  bool empty() const noexcept { return FLive == 0; }
  value_type& operator[](size_t Index) noexcept { return FData[slotOf(Index)]; }
  const value_type& operator[](size_t Index) const noexcept { return FData[slotOf(Index)]; }
  const value_type& front() const noexcept { return (*this)[0]; }
  const value_type& back() const noexcept { return FData.back(); }  // the last slot is never a hole
  const_iterator begin() const noexcept { return {FData.data(), FData.data() + FData.size()}; }
  const_iterator end() const noexcept { return {FData.data() + FData.size(), FData.data() + FData.size()}; }
  // Appends the shape (not nil).
  void push_back(value_type Shape);
  // Room for Count slots in all, so that the appends up to that number move no entry.
  void reserve(size_t Count) { FData.reserve(Count); }
  // Takes the entry at Index (below size) out, the later ones keeping their order.
  value_type take(size_t Index);
  // Swaps two entries (both below size).
  void swapEntries(size_t Index1, size_t Index2) noexcept;
  // Every entry, in order; the slots are left empty.
  std::vector<value_type> takeAll();
  // The index of Shape, which must be a live object; -1 when it is not an entry.
  int32_t find(const TLWShape* Shape) const noexcept;
  // The index of the entry holding Shape, compared by address only (it may be no more), looked
  // for from the last entry; -1 when none.
  int32_t findAddress(const TLWShape* Shape) const noexcept;
  // Slots left by entries taken out and not closed yet.
  size_t holes() const noexcept { return FData.size() - FLive; }
  // Entries moved to another slot so far, by removals and by the closing of holes (a diagnostic:
  // removals in any order move each entry a bounded number of times on average).
  uint64_t moves() const noexcept { return FMoves; }

private:
  static constexpr size_t kNoCursor = static_cast<size_t>(-1);
  size_t slotOf(size_t Index) const noexcept { return holes() == 0 ? Index : slotOfWithHoles(Index); }
  size_t slotOfWithHoles(size_t Index) const noexcept;
  size_t indexOfSlot(size_t Slot) const noexcept;
  // Entries in slots [0, Slot), from the tree.
  size_t liveBefore(size_t Slot) const noexcept;
  void buildTree();
  void treeAdd(size_t Slot, int32_t Delta) noexcept;
  // Closes every hole; each shape is told its new slot.
  void compact();

  std::vector<value_type> FData;  // nil: a hole
  size_t FLive = 0;
  // While there are holes: FTree[k] counts the entries in slots [k - lowbit(k), k) (k from 1).
  std::vector<uint32_t> FTree;
  // The last index read and its slot (kNoCursor: none), from which the next index is found.
  mutable size_t FCursorIndex = kNoCursor, FCursorSlot = 0;
  uint64_t FMoves = 0;
};

// =============================================================================================
// The base shape list: it owns its shapes, hands out their ids, keeps the name index (names
// compared without regard to letter case, Unicode folded; the first shape to take a name keeps
// it), the geographic bounds of its shapes and the settings the shapes read (visibility, zoom
// range, scale, edit and draw callbacks). The typed lists (shapes/ulwNativeShape_lists.h) add
// factories, typed access and the bounds of their kind.
//
// Threads: a re-entrant lock guards the entries, the name index, the id counter and the bounds
// while they are computed; every operation that reads or changes them takes it, and releases it
// when an exception passes. Lock order: the manager's lock, then its group list's, then a shape
// list's, then the style sheet's (shapes are styled while their list is locked). A list
// therefore never frees a shape under its lock: the entry leaves the list under the lock, and
// the shape's destruction, which takes the manager's locks, runs after the lock is released.
class TLWShapeList : public TObject {
public:
  // A list of the group ParentShapes (required: EArgumentException for nil) on the world state
  // dWorld, reporting its changes to FEvent (the group's Update). Zoom range from the group.
  TLWShapeList(TLWShapes* ParentShapes, TLWWorldInfo* dWorld, TNotifyEvent FEvent);
  // The update handler is detached first, then every shape is freed as by Clear.
  ~TLWShapeList() override;
  TLWShapeList(const TLWShapeList&) = delete;
  TLWShapeList& operator=(const TLWShapeList&) = delete;

  void Lock() { FCritSect.Enter(); }
  void UnLock() { FCritSect.Leave(); }

  // The next id (0, 1, 2, ...; 64-bit), under the lock.
  int64_t getID();
  // The item counter, kept by adding, deleting and clearing; read without the lock, so that the
  // group and the manager may count while holding the manager's locks.
  int32_t Count() const;
  // EListError outside 0..Count-1.
  TLWShape* getShape(int32_t index) const;
  TLWShape* Shape(int32_t index) const { return getShape(index); }
  // The shape at index for a caller that holds the lock and keeps index within 0..Count-1 (the
  // passes over every shape of the list, which take the lock once).
  TLWShape* ShapeLocked(int32_t index) const noexcept { return FList[static_cast<size_t>(index)].get(); }
  // -1 when absent. Item is compared by address only: it may be a shape that is no more.
  int32_t IndexOf(const TLWShape* item) const;
  // The index of Shape, a live shape, found from the slot it keeps (without a scan); -1 when
  // absent.
  int32_t IndexOfLive(const TLWShape* Shape) const;
  // Entries moved within the list so far (a diagnostic, see TLWShapeSlots::moves).
  uint64_t EntryMoves() const;
  // Takes the shape (nil does nothing): appended, given the list's world state and update hook;
  // a named shape enters the name index; the bounds become stale. Returns the shape.
  TLWShape* AddItem(std::unique_ptr<TLWShape> value);
  // Frees the shape at index and reports the change. The entry leaves the list under the lock;
  // the shape's BeforeDestruction and freeing run after the lock is released, so handlers that
  // edit the list meanwhile neither find the shape nor shift the entry being removed, and the
  // destruction may take the group's and the manager's locks. EListError outside 0..Count-1.
  virtual void Delete(int32_t index);
  // Swaps two entries (drawing order); Update. EListError outside 0..Count-1.
  void Exchange(int32_t Index1, int32_t Index2);
  // Takes every entry out under the lock, then frees the shapes in list order after releasing it;
  // empties the name index and restarts the ids at 0; reports the change.
  virtual void Clear();
  // Base: reports the change only. The typed lists free the shapes that are not on screen.
  virtual void ClearNoOnMap();
  // Calls the update handler given at creation with the list as sender.
  virtual void Update(TObject* sender);
  // The shape of that name from the index, nil when absent.
  virtual TLWShape* getName(std::string_view name) const;
  // Scanning from the last entry to the first, the first shape placed exactly at (Lat, Lng);
  // nil when none.
  virtual TLWShape* ShapeByLatLng(double Lat, double Lng) const;

  // ---- Texts of the shapes: empty for the base list.
  virtual std::string getToTxt() { return {}; }
  // getToTxt appended to Out, without a copy of the list's text.
  virtual void writeToTxt(TLWTextSink& Out);
  virtual void setTotxt(std::string_view /*Value*/) {}
  std::string toTxt() { return getToTxt(); }
  // The records of the last setTotxt that had a fault (missing position, a value that is not a
  // number, a cut point list, a line skipped); Clear empties them with the shapes.
  const std::vector<TLWTextIssue>& TextIssues() const noexcept { return FTextIssues; }
  virtual std::string getToGpx() { return {}; }
  virtual std::string getToKml() { return {}; }
  virtual std::string getToGeoJSON() { return {}; }
  virtual std::string getToWKT() { return {}; }

  // ---- Bounds (degrees)
  // The box a shape gives its list's bounds (degrees), taken before the shape is removed.
  struct TRemovedBox {
    double South = 0, West = 0, North = 0, East = 0;
    bool Known = false;
  };
  // The box the shape at index gives the bounds (the position of a point of interest or of a
  // marker without fixed bounds, else its bounds), under the
  // lock; not Known outside 0..Count-1.
  TRemovedBox removedBox(int32_t index) const;
  // The bounds after the removal of a shape whose box was Box. They stay as they are when they
  // were fresh, at least two shapes remain and Box lay strictly inside them (the bounds enclose
  // the other shapes' boxes, so such a removal leaves them as they are). Otherwise they are marked
  // stale: inside an update bracket of the group or of the manager they are recomputed once when
  // the bracket closes (recomputePendingBounds); outside, by the next getBounds.
  void boundsAfterRemoval(const TRemovedBox& Box);
  // Recomputes (getBounds(false)) the bounds left stale by removals inside an update bracket.
  void recomputePendingBounds();
  // Takes in, in their order and under one lock, shapes of this list made apart from it by a
  // thread holding a TLWShape::TMadeApart and not ready yet: each gets its id, the list's
  // world state and update hook, enters the name index when named and becomes ready; the bounds
  // are marked stale. Shapes is left empty. The list's update is not reported (the caller does).
  void adoptShapes(std::vector<std::unique_ptr<TLWShape>>& Shapes);
  // Room for Count entries in all, asked for before a load takes in that many (an estimate:
  // the room beyond what is used is never written).
  void reserveShapes(size_t Count);
  // A release store (a plain store on x86): every move marks its list, and a sequentially
  // consistent store is a locked exchange, a full barrier in each move of an animation pass.
  void ChangeBounds() noexcept { FChangedBounds.store(true, std::memory_order_release); }
  bool ChangedBounds() const noexcept { return FChangedBounds; }
  // Moves on at every change of where the list's shapes are found: an entry added, removed or
  // swapped, a shape moved, a line's vertices changed, a point of interest's or a marker's box
  // changed. The list's area index (AreaIndex) is made again after it moved on.
  uint64_t GeometryStamp() const noexcept { return FGeometryStamp.load(std::memory_order_relaxed); }
  void GeometryChanged() noexcept { FGeometryStamp.fetch_add(1, std::memory_order_relaxed); }
  // The list's shapes by their boxes, for the manager's area searches (made and read there,
  // groups/ulwShapesGroup_select.cpp, under the manager's and the list's locks).
  struct TAreaIndex;
  struct TAreaIndexDelete {
    void operator()(TAreaIndex* P) const noexcept;
  };
  std::unique_ptr<TAreaIndex, TAreaIndexDelete> AreaIndex;
  double SouthWestLatitude() const noexcept { return FlatSW; }
  double SouthWestLongitude() const noexcept { return FlngSW; }
  double NorthEastLatitude() const noexcept { return FlatNE; }
  double NorthEastLongitude() const noexcept { return FlngNE; }
  // Base: the bounds start as the map view's. When they are stale or inView is set and the list
  // is not empty: one visible shape gives the box of 0.5 km around its position; with more, the
  // visible shapes (inView: all visible shapes, else those too) give the box enclosing their
  // positions. Without a visible shape the view's bounds stay.
  virtual void getBounds(bool inView);
  // The list's bounds meet the box (closed comparisons).
  bool isInArea(double SWLat, double SWLng, double NELat, double NELng) const;
  // The list is visible and, with a world state, its bounds meet the map view.
  virtual bool ShowOnMap(bool isMoving);
  // Marks the bounds stale and, when the group is attached to a map control and the manager has
  // a deferred queue, posts 3029 (fit bounds) with the list.
  virtual void fitBounds();

  // ---- Settings
  TLWShapes* Parent() const noexcept { return FParent; }
  TLWWorldInfo* World() const noexcept { return FWorldInfo; }

  bool Show() const noexcept { return FShow; }
  // The group is marked modified when the value changes; Update.
  void setShow(bool Value);
  // The flag, the group visible and the map's zoom within MinZoom..MaxZoom.
  bool getVisible() const;
  bool Visible() const { return getVisible(); }
  // The group is marked modified when the value changes (a pending modification stays marked);
  // Update.
  void setVisible(bool Value);
  uint8_t MinZoom() const noexcept { return FMinZoom; }
  uint8_t MaxZoom() const noexcept { return FMaxZoom; }
  // Kept within the group's range; an unchanged value does nothing; Update.
  void setMinZoom(uint8_t Value);
  void setMaxZoom(uint8_t Value);
  // Any shape selected (under the lock).
  bool getSelected() const;
  bool Selected() const { return getSelected(); }
  // Every shape (de)selected inside the group's BeginUpdate/EndUpdate, then the group is
  // marked modified.
  void setSelected(bool Value);
  // The list is saved and exported.
  bool Serialize() const noexcept { return FSerialize; }
  void setSerialize(bool Value) noexcept { FSerialize = Value; }
  // Most points of a line drawn while the map moves.
  int32_t MaxPointsShowOnMove() const noexcept { return FMaxPointsShowOnMove; }
  void setMaxPointsShowOnMove(int32_t Value) noexcept { FMaxPointsShowOnMove = Value; }

  // The list's scale callback, else the manager's.
  TOnGetScale getOnGetScale() const;
  // Scale callback for the list's shapes without their own.
  TOnGetScale FOnGetScale;
  // Edit-mode change of a shape of the list without its own handler.
  TNotifyEvent OnChangeEditable;
  // Kept for the host; the list itself never raises it.
  TNotifyEvent OnChange;
  // Draw events for the shapes of the list that have none of their own.
  TOnDrawShape OnOwnerDraw;
  TOnDrawShape OnAfterDraw;
  TOnDrawShape OnBeforeDraw;

  // The labels beside the list's shapes, made hidden on first use (centred on the shape for lines
  // and polygons, above it for the others).
  TLabelShape* Labels();
  // The labels when made, else nil (a list whose labels were never asked for draws none).
  TLabelShape* LabelsIfAny() const noexcept { return FLabelShape.get(); }
  // The label of Shape after the shape's drawing, when the list's labels allow it (nothing when
  // the labels were never made).
  void DrawLabel(TLWCanvas& Canvas, TRect& Rect, TLWShape* Shape);

protected:
  // Appends a shape made by a factory of a typed list: it gets the list's world state and update
  // hook and a named shape enters the name index. The bounds are left as they are. Under the lock.
  TLWShape* appendShape(std::unique_ptr<TLWShape> value);
  // The shape's own visible flag (without the list, group and zoom tests).
  static bool visibleFlag(const TLWShape* Shape) noexcept { return Shape->FVisible; }
  // Neither coordinate is the "not placed" sentinel: shapes not placed give no bounds.
  static bool isPlaced(double Lat, double Lng) noexcept { return Lat != kShapeNotPlaced && Lng != kShapeNotPlaced; }
  // Sets the four bounds.
  void setBoundsTo(double latSW, double lngSW, double latNE, double lngNE) noexcept;
  // Widens the four bounds to hold the box.
  void widenBounds(double latSW, double lngSW, double latNE, double lngNE) noexcept;
  // The four bounds become the map view's (nothing without a world state).
  void boundsFromView() noexcept;
  void setChangedBounds(bool Value) noexcept { FChangedBounds = Value; }
  // The group's manager forces bounds and screen caches for every shape.
  bool forceBounds() const;
  // Takes the shape's entry out of the list under the lock and hands the shape over (nil when it
  // is not in the list).
  std::unique_ptr<TLWShape> takeShape(TLWShape* shape);
  // Frees a shape whose factory failed and that takeShape took out, without reporting it (it
  // never was complete). Call it without holding the list's lock.
  void discardShape(std::unique_ptr<TLWShape> shape);
  // Every shape that is not on screen (its ShowOnMap(false) is false, asked under the lock) is
  // deleted through the virtual Delete, in list order, outside the lock; then the change is
  // reported once more.
  void clearOffScreen();
  // Under the lock, every shape's Draw in list order. With failure set, an exception raised by a
  // shape's drawing ends the pass and becomes EAssertionFailed(failure); without it the exception
  // passes to the caller.
  void drawShapes(const char* failure);
  // As drawShapes, each shape drawn by Draw instead of its own Draw.
  void drawShapes(const char* failure, const std::function<void(TLWShape&)>& Draw);
  // Bounds of a list of lines or polygons, only when stale or forced by the manager and only
  // while the group and the list are visible: the box enclosing the bounds of the shapes whose
  // own visible flag is set and that were on screen at their last layout (or all of them with
  // inView), each refreshing its bounds first; with none counting, the map view's bounds. The
  // bounds are then fresh (also when nothing was computed).
  void pathBounds(bool inView);
  // Index when the entry there is still Shape, else where Shape stands now (compared by address:
  // it may be no more); -1 when it is not an entry.
  int32_t entryAtOrFind(int32_t Index, const TLWShape* Shape) const;
  // The critical section, for the typed lists' guards.
  TCriticalSection& critSect() const noexcept { return FCritSect; }
  // The list text: the record of every serialised shape in list order, each followed by CR LF,
  // under the lock. A shape that is not serialised leaves no line.
  std::string writeShapesText();
  // The same text appended to Out, a record at a time.
  void writeShapesText(TLWTextSink& Out);
  // How readShapesText makes, appends and reports the shapes of one list.
  struct TReadShapes {
    std::function<std::unique_ptr<TLWShape>()> Make;  // a new shape of the list's class
    bool AppendFirst = false;  // the shape enters the list before it reads its record
    bool Progress = true;      // the manager's load-progress hooks are called
    std::function<void(TLWShape*)> Added;  // after each shape entered the list
    bool Positioned = false;   // a record without a valid "lat" and "lng" is skipped unread
  };
  // Reads one shape per non-empty line (CR LF, CR or LF) and appends it; empty lines are
  // skipped. Answers the shape of every line (nil for a skipped one) so that records that refer
  // to others by record number can be linked. Faults go to TextIssues.
  std::vector<TLWShape*> readShapesText(std::string_view Text, const TReadShapes& How);

private:
  friend class TLWShape;
  // Name index changes, under the lock. The entry is removed only when it names Shape.
  void indexName(const std::string& Name, TLWShape* Shape);
  void unindexName(const std::string& Name, const TLWShape* Shape);
  // FCount follows the entries (after each change, under the lock).
  void syncCount() noexcept;

  mutable TCriticalSection FCritSect;
  std::atomic<int32_t> FCount{0};
  // Set by adds on a loader thread, read before the lock by the bounds passes.
  std::atomic<bool> FChangedBounds{false};
  std::atomic<uint64_t> FGeometryStamp{0};
  std::unique_ptr<TLabelShape> FLabelShape;
  bool FShow = true;
  int32_t FMaxPointsShowOnMove;
  TLWShapes* const FParent;
  bool FSerialize = true;
  bool FVisible = true;
  int64_t Fid = 0;
  uint8_t FMinZoom = 2;
  uint8_t FMaxZoom = 25;
  TLWWorldInfo* FWorldInfo;
  // Case-folded name -> shape.
  std::map<std::string, TLWShape*> FNames;
  TLWShapeSlots FList;
  std::vector<TLWTextIssue> FTextIssues;
  double FlatSW = 0, FlngSW = 0, FlatNE = 0, FlngNE = 0;
  // Every shape's OnUpdate: the list's Update.
  const TNotifyEvent FUpdateHook = [this](TObject* sender) { Update(sender); };
  // Removals inside an update bracket left the bounds to recompute when it closes.
  std::atomic<bool> FBoundsPending{false};
  TNotifyEvent FOnUpdate;
};

inline TLWShapes* TLWShape::getGroup() const { return FParentList->Parent(); }

}  // namespace orvane
ORVANE_PUBLIC_END
