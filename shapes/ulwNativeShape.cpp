// The shape base: construction, owners, the destruction protocol, position and layout.
#include "shapes/ulwNativeShape.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwPropertyValue.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/lwThreads_scope.h"
#include "platform/lwStringList.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_move.h"
#include "shapes/ulwNativeShape_vcl.h"

namespace orvane {

std::atomic<bool> gShapeOwnScaleCallbacks{false};

namespace {

constexpr TAlphaColor kDefaultHoverColor = ShapeColor(0xFF44CA55);
TAlphaColor defaultHoverBorder() noexcept {
  static const TAlphaColor border = GetShadowColorBy(kDefaultHoverColor, 32);
  return border;
}

TLWShapeList* requireList(TLWShapeList* List) {
  if (List == nullptr) throw EArgumentException("A shape needs the list that owns it");
  return List;
}

// The one copy of each class name, by its number (a shape keeps the number); a few names live for
// the whole program, at most kClassNames. A thread that makes many shapes of one class in a row
// finds the name it used last without the lock (initial-exec, as the move hand below: a plain
// access at every shape made).
constexpr size_t kClassNames = 256;
std::atomic<const std::string*> gClassNames[kClassNames];
[[gnu::tls_model("initial-exec")]] thread_local const std::string* tLastClassName = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local uint8_t tLastClassIndex = 0;

// Text equal to Name's: a class name of 8 to 16 bytes is compared as two words that may overlap.
bool sameName(const std::string& Name, std::string_view Text) noexcept {
  const size_t n = Text.size();
  if (Name.size() != n) return false;
  if (n < 8 || n > 16) return std::char_traits<char>::compare(Name.data(), Text.data(), n) == 0;
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, Name.data(), 8);
  std::memcpy(&a1, Name.data() + n - 8, 8);
  std::memcpy(&b0, Text.data(), 8);
  std::memcpy(&b1, Text.data() + n - 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

uint8_t internClassName(std::string_view Name) {
  if (const std::string* last = tLastClassName; last != nullptr && sameName(*last, Name)) return tLastClassIndex;
  static std::mutex lock;
  static std::map<std::string, uint8_t, std::less<>> names;
  std::lock_guard<std::mutex> guard(lock);
  auto found = names.find(Name);
  if (found == names.end()) {
    if (names.size() == kClassNames)
      throw std::length_error("A shape's class name beyond the " + std::to_string(kClassNames) +
                              " names a process may use: " + std::string(Name));
    const auto index = static_cast<uint8_t>(names.size());
    found = names.emplace(std::string(Name), index).first;
    gClassNames[index].store(&found->first, std::memory_order_release);
  }
  tLastClassName = &found->first;
  tLastClassIndex = found->second;
  return found->second;
}

// The border colour of a shape of the colour Color: its shadow, kept for the last colour asked
// (the default colour, which every new shape takes) beside it in one word.
TAlphaColor shadowBorderOf(TAlphaColor Color) noexcept {
  static std::atomic<uint64_t> last{uint64_t{kDefaultHoverColor} << 32 | GetShadowColorBy(kDefaultHoverColor, 32)};
  const uint64_t known = last.load(std::memory_order_relaxed);
  if (static_cast<TAlphaColor>(known >> 32) == Color) return static_cast<TAlphaColor>(known);
  const TAlphaColor border = GetShadowColorBy(Color, 32);
  last.store(uint64_t{Color} << 32 | border, std::memory_order_relaxed);
  return border;
}

// What the moves under way on this thread are handed: the point worked out with the move
// (SetPositionProjected), and the time of the pass that makes them (TLWMovePass).
struct TMoveHand {
  double Lat = 0, Lng = 0;
  TDPoint Point;
  bool Armed = false;
  bool TimeRead = false;  // the pass's time is read
  int32_t Passes = 0;     // passes open
  TDateTime Time = 0;
  // The second of the clock the zone offset was asked at, and the offset (local milliseconds of
  // the date-time scale minus Unix ones).
  int64_t OffsetSecond = std::numeric_limits<int64_t>::min();
  int64_t Offset = 0;
  // The millisecond of the clock last read and its local time: the shapes a loader places within
  // one millisecond take it without working it out again.
  int64_t LastMSecs = std::numeric_limits<int64_t>::min();
  TDateTime LastTime = 0;
};
// Initial-exec TLS (as the projection's memo): every move reads it, and a plain segment-relative
// access replaces a call each time; the entry is small enough for the static TLS reserve.
[[gnu::tls_model("initial-exec")]] thread_local TMoveHand tMove;

// The local time now, as Now() gives it. A loader places many shapes a second: the zone offset
// is asked of the system once per second of the clock (it does not change within one second, but
// for a change of the process's zone setting, seen from the next second on).
TDateTime clockTime(TMoveHand& Hand) {
  const int64_t ms = UnixNowMSecs();
  if (ms == Hand.LastMSecs) return Hand.LastTime;
  const int64_t s = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  if (s != Hand.OffsetSecond) {
    Hand.Offset = DateTimeToMSecs(UnixMSecsToLocalDateTime(s * 1000)) - s * 1000;
    Hand.OffsetSecond = s;
  }
  Hand.LastMSecs = ms;
  Hand.LastTime = MSecsToDateTime(ms + Hand.Offset);
  return Hand.LastTime;
}

// The time of a move: the clock's, or inside a pass the pass's (read at its first move).
TDateTime moveTime(TMoveHand& Hand) {
  if (Hand.Passes == 0) return clockTime(Hand);
  if (!Hand.TimeRead) {
    Hand.Time = clockTime(Hand);
    Hand.TimeRead = true;
  }
  return Hand.Time;
}

// The length (km) and the bearing (whole degrees, -180..180) of a move.
double moveDistance(double Lat1, double Lng1, double Lat2, double Lng2) { return DistanceFrom(Lat1, Lng1, Lat2, Lng2); }
int32_t moveDirection(double Lat1, double Lng1, double Lat2, double Lng2) {
  const double bearing = dbearing(Lat1, Lng1, Lat2, Lng2);  // [0, 360)
  return SafeRound32(bearing > 180 ? bearing - 360 : bearing);
}

// What a cancelled move puts back of the move before it, worked out or not.
struct TMoveState {
  TDateTime PrevTime = 0;
  double Distance = 0, ToLat = 0, ToLng = 0;
  int32_t Direction = 0;
  bool Pending = false;
};
TMoveState moveStateOf(const TLWShapeCold& C) {
  return {C.PrevTime, C.MoveDistance, C.MoveToLat, C.MoveToLng, C.MoveDirection, C.MovePending};
}
void restoreMoveState(TLWShapeCold& C, const TMoveState& M) {
  C.PrevTime = M.PrevTime;
  C.MoveDistance = M.Distance;
  C.MoveToLat = M.ToLat;
  C.MoveToLng = M.ToLng;
  C.MoveDirection = M.Direction;
  C.MovePending = M.Pending;
}

}  // namespace

bool OnGlobe(double Lat, double Lng) noexcept { return Lat >= -90 && Lat <= 90 && Lng >= -180 && Lng <= 180; }

std::string PositionOffGlobe(double Lat, double Lng) {
  return "the position (" + DoubleToStr(Lat) + ", " + DoubleToStr(Lng) + ") lies outside the globe";
}

// =============================================================================================
// Construction and destruction

namespace {
// What the shapes the thread makes apart from their lists take from them (nil: none made apart).
[[gnu::tls_model("initial-exec")]] thread_local const TLWApartDefaults* tApart = nullptr;
}  // namespace

TLWApartDefaults::TLWApartDefaults(const TLWShapeList& List) : World(List.World()) {
  const TLWShapes* group = List.Parent();
  const TLWShapesGroup* manager = group->owner();
  Rotation = group->DefaultRotationShape();
  Visible = group->DefaultVisibilityShape();
  Canvas = manager->Canvas();
  TileSize = manager->getTileSize();
  if (World != nullptr && World->FScreenScale > 0) ScreenScale = World->FScreenScale;
}

TLWShape::TMadeApart::TMadeApart(const TLWApartDefaults& Defaults) noexcept : FBefore(tApart) { tApart = &Defaults; }
TLWShape::TMadeApart::~TMadeApart() { tApart = FBefore; }

TLWShape::TLWShape(TLWShapeList* AOwner) : TLWShape(AOwner, "TLWShape") {}

const std::string& TLWShape::ClassName() const noexcept {
  return *gClassNames[FClassIndex].load(std::memory_order_acquire);
}

TLWShape::TLWShape(TLWShapeList* AOwner, std::string AClassName)
    : TLWShape(AOwner, std::string_view(AClassName), TNamedByText{}) {}

TLWShape::TLWShape(TLWShapeList* AOwner, std::string_view AClassName, TNamedByText)
    : FParentList(requireList(AOwner)), FClassIndex(internClassName(AClassName)) {
  if (const TLWApartDefaults* apart = tApart) {
    FApart = true;
    FReady = false;
    FRotation = apart->Rotation;
    FVisible = apart->Visible;
    FECCanvas = apart->Canvas;
    FPTileSize = apart->TileSize;
    FWorldInfo = apart->World;
  } else {
    TLWShapes* group = FParentList->Parent();
    TLWShapesGroup* manager = group->owner();
    FRotation = group->FDefaultRotationShape;
    FVisible = group->FDefaultVisibilityShape;
    FECCanvas = manager->Canvas();
    FPTileSize = manager->getTileSize();
    FWorldInfo = FParentList->World();
    _id = FParentList->getID();
  }
  FCOlor = _SHAPE_COLOR_DEFAULT.load();
  FBorderColor = shadowBorderOf(FCOlor);
  FHoverColor = kDefaultHoverColor;
  FHoverBorder = defaultHoverBorder();
}

TLWShape::~TLWShape() {
  // One made apart and never taken in is known to nothing of its list, group or manager.
  if (!FApart) detachFromOwners();
  if (TObject* owned = item(); FOwnItem && owned != nullptr && dynamic_cast<TLWShape*>(owned) == nullptr) {
    keepItem(nullptr);
    delete owned;
  }
  delete std::exchange(FCold.P, nullptr);
  TLWSavedLooks::Release(FSavedLook);
}

namespace {
std::atomic<size_t> gLiveColdBlocks{0};
}  // namespace

TLWShapeCold::TLWShapeCold() { gLiveColdBlocks.fetch_add(1, std::memory_order_relaxed); }
TLWShapeCold::~TLWShapeCold() { gLiveColdBlocks.fetch_sub(1, std::memory_order_relaxed); }
size_t TLWShapeCold::Live() noexcept { return gLiveColdBlocks.load(std::memory_order_relaxed); }

TPropertyValue& TLWShape::bag() const {
  if (!FPropertyValue) {
    std::string line;
    appendClassLine(line);
    FPropertyValue = std::make_unique<TPropertyValue>();
    FPropertyValue->setProperties(line);
  }
  return *FPropertyValue;
}

void TLWShape::appendProperties(std::string& Out) const {
  if (FPropertyValue) FPropertyValue->appendText(Out);
  else appendClassLine(Out);
}

void TLWShape::BeforeDestruction() {
  if (FDestructionStarted) return;
  FDestructionStarted = true;
  FReady = false;
  TLWShapes* group = getGroup();
  TLWShapesGroup* manager = group->owner();
  removeAnimation();
  forgetLocation();
  if (OnDestroy) OnDestroy(this);
  if (manager->OnNotify) manager->OnNotify(kMsgShapeFree, this);
  group->forgetShapes({this}, true);
  {
    const auto updating = UpdateScope(*group, false);
    FParentList->unindexName(FName, this);
    // A shape that goes leaves edit mode; another shape's edit mode is not its business.
    if (FEditable || manager->FEditShape == this) setEditable(false);
    setSelected(false);
    detachFromOwners();
    if (TObject* owned = item(); FOwnItem && owned != nullptr && dynamic_cast<TLWShape*>(owned) == nullptr) {
      keepItem(nullptr);
      delete owned;
    }
  }
  group->setModified(true);
}

void TLWShape::detachFromOwners() noexcept {
  TLWShapes* group = FParentList->Parent();
  TLWShapesGroup* manager = group->owner();
  group->forgetShapes({this});
  if (group->FShapeHover == this) group->FShapeHover = nullptr;
  if (group->FShapeDrag == this) group->FShapeDrag = nullptr;
  if (manager->FShapeBringToFront == this) manager->FShapeBringToFront = nullptr;
  // Earlier tooltips waiting on the manager's stack; the last of them replaces this one on top.
  std::erase(manager->FToolTipsList, this);
  if (manager->FtoolTipsBringToFront == this) {
    manager->FtoolTipsBringToFront = nullptr;
    if (!manager->FToolTipsList.empty()) {
      manager->FtoolTipsBringToFront = manager->FToolTipsList.back();
      manager->FToolTipsList.pop_back();
    }
  }
  if (manager->FHintBringToFront == this) manager->FHintBringToFront = nullptr;
  // The hint window showing this shape's hint forgets the shape.
  if (TLWShape* hint = manager->getHintWindow(); hint != nullptr && hint->item() == this) hint->keepItem(nullptr);
  if (manager->FShapeHover == this) manager->FShapeHover = nullptr;
  if (manager->FShapeDrag == this) manager->FShapeDrag = nullptr;
  if (manager->FEditShape == this) manager->FEditShape = nullptr;
  if (TLWSelectedShapesList* selection = manager->SelectedShapes()) selection->forget(this);
  FSelected = false;
  FParentList->unindexName(FName, this);
  // The linked info window (owned by its list) forgets this shape.
  if (auto* linked = dynamic_cast<TLWShapeInfoWindow*>(item()); linked != nullptr && linked->FLinkedShape == this)
    linked->FLinkedShape = nullptr;
  // A linked window being freed hands its item (and its ownership) back to its shape.
  if (auto* self = dynamic_cast<TLWShapeInfoWindow*>(this); self != nullptr && self->FLinkedShape != nullptr) {
    if (self->FLinkedShape->item() == this) {
      self->FLinkedShape->keepItem(item());
      self->FLinkedShape->FOwnItem = FOwnItem;
      keepItem(nullptr);
      FOwnItem = false;
    }
    self->FLinkedShape = nullptr;
  }
  if (manager->FLastOpenInfoWindow == this) manager->FLastOpenInfoWindow = nullptr;
  // Deferred messages still waiting with this shape as their parameter would reach a freed
  // object: they are marked aborted, so the queue frees them unfired.
  if (TLwNotify* queue = manager->FNotify) queue->AbortFor(this);
  if (FCold.P != nullptr && FCold.P->AnimationShape) {
    std::unique_ptr<TLWAnimationShape> animation = std::move(FCold.P->AnimationShape);
    try {
      animation->setShape(nullptr);
    } catch (...) {
      // The shape goes away whatever the animation does.
    }
  }
}

// =============================================================================================
// Owners

TLWShapesGroup* TLWShape::getOwnerShapes() const { return getGroup()->owner(); }

TOrvaneControl* TLWShape::getOwnerMap() const { return getOwnerShapes()->Parent(); }

std::string TLWShape::getOwnerName() const { return getGroup()->Name(); }

int32_t TLWShape::IndexOf() const { return FParentList->IndexOfLive(this); }

bool TLWShape::groupUpdating() const { return getGroup()->UpdateCount() > 0; }

double TLWShape::apartScreenScale() const noexcept {
  // On the thread that makes it: the scale it was given; elsewhere the world's.
  if (tApart != nullptr) return tApart->ScreenScale;
  return FWorldInfo != nullptr && FWorldInfo->FScreenScale > 0 ? FWorldInfo->FScreenScale : 1.0;
}

void TLWShape::notify(uint32_t Msg) {
  TLWShapesGroup* manager = getOwnerShapes();
  if (manager->OnNotify) manager->OnNotify(Msg, this);
}

void TLWShape::notifyDeferred(uint32_t Msg) {
  if (TLwNotify* queue = getOwnerShapes()->FNotify) queue->NotifyMessage(Msg, this, nullptr);
}

// =============================================================================================
// Position

TLWMovePass::TLWMovePass() noexcept {
  TMoveHand& hand = tMove;
  // The outermost pass's time holds for the passes inside it.
  if (hand.Passes++ == 0) hand.TimeRead = false;
}

TLWMovePass::~TLWMovePass() { --tMove.Passes; }

void SetPositionProjected(TLWShape& Shape, double Lat, double Lng, const TDPoint& Mercator01) {
  TMoveHand& hand = tMove;
  hand.Lat = Lat;
  hand.Lng = Lng;
  hand.Point = Mercator01;
  hand.Armed = true;
  Shape.SetPosition(Lat, Lng);
  // Taken by the move (placeAt); left by a descendant that refused the move.
  hand.Armed = false;
}

void TLWShape::SetPosition(double dLat, double dLng) { placeAt(dLat, dLng); }

bool TLWShape::placeAt(double dLat, double dLng) {
  TMoveHand& hand = tMove;
  // The point handed with this move, taken before a move event's own moves could see it.
  const TMoveHand given = hand;
  const bool handed = given.Armed && given.Lat == dLat && given.Lng == dLng;
  hand.Armed = false;
  if (FCold.P != nullptr) FCold.P->Address.clear();
  // What a cancelled move puts back.
  const double oldLat = FLat, oldLng = FLng, oldPrevLat = PrevLatitude(), oldPrevLng = PrevLongitude();
  const bool oldPlaced = FPlaced;
  const TDateTime oldTime = FTime;
  // The last move's state as it stands, worked out or not.
  const bool hadCold = FCold.P != nullptr;
  const TMoveState oldMove = hadCold ? moveStateOf(*FCold.P) : TMoveState{};

  // The move; the first placement starts from where it lands.
  const bool first = FLat == kShapeNotPlaced;
  const double prevLat = first ? dLat : FLat, prevLng = first ? dLng : FLng;
  const TDateTime prevTime = FTime;
  FLat = dLat;
  FLng = dLng;
  FTime = moveTime(hand);
  FPlaced = true;
  keepPrevPosition(prevLat, prevLng);

  // Great-circle length of the move in km (haversine, R = 6378.137 km) and its initial bearing
  // in whole degrees, -180..180. A shape that stays where it was has direction 0. A shape with a
  // cold block (an animated one among them) leaves both to their first reader: a shape stepped
  // at every frame pays for them only when they are asked for.
  if (prevLat != FLat || prevLng != FLng) {
    if (FCold.P != nullptr) {
      TLWShapeCold& c = *FCold.P;
      c.PrevTime = prevTime;
      c.MoveToLat = FLat;
      c.MoveToLng = FLng;
      c.MovePending = true;
    } else {
      setMoveState(prevTime, moveDistance(prevLat, prevLng, FLat, FLng), moveDirection(prevLat, prevLng, FLat, FLng));
    }
  } else {
    setMoveState(prevTime, 0, 0);
  }

  if (FApart) {
    // Known to nothing yet (no event, no redraw): the zoom-free position and the bounds; the
    // list's bounds and the layout follow when the list takes the shape in.
    if (FWorldInfo != nullptr) FWorldInfo->LatLngTo_0_1_WorldMercator(FLat, FLng, FW01Pt);
    FPZoom = 100;
    if (FCold.P != nullptr) FCold.P->Address.clear();
    getBounds();
    return Dispatcher().isMainThread();
  }

  // Notification and move events.
  TLWShapes* group = getGroup();
  TLWShapesGroup* manager = group->owner();
  bool cancel = false;
  if (FReady && dLat != kShapeNotPlaced && dLng != kShapeNotPlaced) {
    if (manager->OnNotify) manager->OnNotify(kMsgShapeMove, this);
    if (group->UpdateCount() == 0 && OnShapeMove) OnShapeMove(group, this, cancel);
    if (!manager->FFreeHand && group->ShapeDrag() != this && group->UpdateCount() == 0 && group->OnMove)
      group->OnMove(group, this, cancel);
  }

  // Cancelled: everything as before the call.
  if (cancel) {
    FLat = oldLat;
    FLng = oldLng;
    FPlaced = oldPlaced;
    keepPrevPosition(oldPrevLat, oldPrevLng);
    FTime = oldTime;
    if (FCold.P != nullptr) restoreMoveState(*FCold.P, oldMove);
    return Dispatcher().isMainThread();
  }

  // Bounds of the list, screen cache. The map's zoom and view belong to the main thread: a shape
  // placed by a loader's worker keeps only its zoom-free position and is laid out on the main
  // thread (the group's completion, or its next draw).
  FParentList->ChangeBounds();
  FParentList->GeometryChanged();
  const bool mainThread = Dispatcher().isMainThread();
  if (FWorldInfo != nullptr && !mainThread) {
    FWorldInfo->LatLngTo_0_1_WorldMercator(FLat, FLng, FW01Pt);  // reads nothing of the world state
    FPZoom = 100;  // above any zoom: the next layout starts from the position
  } else if (FWorldInfo != nullptr) {
    if (FWorldInfo->OnProjectionLatLngToXY()) {
      FWorldInfo->LatLngToWorldXY(FLat, FLng, FWX, FWY);
    } else {
      if (handed && FLat == dLat && FLng == dLng)
        FW01Pt = given.Point;
      else
        FWorldInfo->LatLngTo_0_1_WorldMercator(FLat, FLng, FW01Pt);
      FPZoom = FWorldInfo->Zoom();
      const double size = static_cast<double>(FWorldInfo->TileSize()) * FWorldInfo->P2Zoom();
      FWX = WorldPixel(FW01Pt.X, size);
      FWY = WorldPixel(FW01Pt.Y, size);
    }
    layoutAfterMove();
  }

  // 11.
  if (FCold.P != nullptr) FCold.P->Address.clear();
  getBounds();

  // 12, 13. Redraw when the move shows: the new position is in view, or the shape was in view at
  // its last layout (its old picture must go).
  const bool wasInView = FIsInView;
  if (group->ShapeDrag() == this) group->setModified(true);
  if (mainThread && group->getReady() && !group->Modified() && ShowOnMap(false)) group->setModified(true);
  if (mainThread && !manager->FFreeHand && FWorldInfo != nullptr) {
    if (group->ShapeDrag() == this || (group->Modified() && group->UpdateCount() == 0)) {
      const TLWWorldInfo& w = *FWorldInfo;
      const bool inView = isInArea(w.FSouthWestLatitude, w.FSouthWestLongitude, w.FNorthEastLatitude,
                                   w.FNorthEastLongitude);
      if (inView || wasInView) manager->Repaint(false);
    }
  }

  // 14. A linked info window follows the shape (chains of linked windows are cut short).
  if (TObject* linked = item(); linked != nullptr && typeid(*linked) == typeid(TLWShapeInfoWindow)) {
    static thread_local int depth = 0;
    if (depth < 8) {
      ++depth;
      try {
        static_cast<TLWShapeInfoWindow*>(linked)->SetPosition(dLat, dLng);
      } catch (...) {
        // Moving the window never stops the shape's move.
      }
      --depth;
    }
  }
  return mainThread;
}

void TLWShape::settleMove() const noexcept {
  TLWShapeCold& c = *FCold.P;
  c.MovePending = false;
  c.MoveDistance = moveDistance(PrevLatitude(), PrevLongitude(), c.MoveToLat, c.MoveToLng);
  c.MoveDirection = moveDirection(PrevLatitude(), PrevLongitude(), c.MoveToLat, c.MoveToLng);
}

void TLWShape::SetDirection(double dLat, double dLng) {
  const double oldLat = FLat, oldLng = FLng;
  SetPosition(dLat, dLng);
  if (FLat == oldLat && FLng == oldLng) return;
  const double rotation = FWorldInfo != nullptr ? FWorldInfo->FRotationAngle : 0.0;
  setAngle(MoveDirection() - SafeRound32(rotation));
}

void TLWShape::SetDistanceBearing(double Kilometers, double Bearing, bool vincenty) {
  double lat2 = FLat, lng2 = FLng;
  if (vincenty) {
    if (!VincentyDirectDistance(FLat, FLng, Bearing, Kilometers, lat2, lng2)) return;
  } else {
    LatLonFromDistanceBearing(FLat, FLng, Bearing, Kilometers * 1000, lat2, lng2);
  }
  SetPosition(lat2, lng2);
}

double TLWShape::DistanceTo(const TLWShape* value) const {
  if (value == nullptr) return 0;
  return DistanceFrom(FLat, FLng, value->FLat, value->FLng);
}

int32_t TLWShape::PixelDistanceTo(const TLWShape* value) const {
  if (value == nullptr || FWorldInfo == nullptr) return 0;
  return FWorldInfo->MeterToPixel(SafeRound32(DistanceTo(value) * 1000), FLat);
}

TLocationDirection TLWShape::LocationDirectionTo(const TLWShape* value) const {
  if (value == nullptr) return ldUnknown;
  return LocationDirection(FLat, FLng, value->FLat, value->FLng);
}

bool TLWShape::Contains(double dLat, double dLng) const {
  return FWorldInfo != nullptr && FWorldInfo->ContainsLatLng(dLat, dLng);
}

bool TLWShape::isInArea(double SWALat, double SWALng, double NEALat, double NEALng) {
  FIsInView = FLat >= SWALat && FLat <= NEALat && FLng >= SWALng && FLng <= NEALng;
  return FIsInView;
}

void TLWShape::getBounds() {
  FNorthEastLatitude = FLat;
  FNorthEastLongitude = FLng;
  FSouthWestLatitude = FLat;
  FSouthWestLongitude = FLng;
}

void TLWShape::CenterOnMap() {
  if (FWorldInfo == nullptr) return;
  FWorldInfo->MoveTo((FNorthEastLatitude + FSouthWestLatitude) / 2, (FNorthEastLongitude + FSouthWestLongitude) / 2);
}

void TLWShape::ZoomTo() {
  TLWShapesGroup* manager = getOwnerShapes();
  if (TOrvaneControl* map = manager != nullptr ? manager->Parent() : nullptr) map->SetZoom(map->MaxZoom());
  CenterOnMap();
}

void TLWShape::PanTo() { notifyDeferred(kDeferredPanTo); }

void TLWShape::AlignToRoute() {
  double lat = FLat, lng = FLng;
  if (getOwnerShapes()->AlignLatLngToRoute(lat, lng)) SetPosition(lat, lng);
}

void TLWShape::ShowAll() { notifyDeferred(kDeferredShowAll); }

int32_t TLWShape::SpeedKmH() const {
  // The whole time between the two moves counts, days included, to the millisecond.
  const double ms = std::nearbyint((FTime - PrevTime()) * 86400000.0);
  const double hours = ms / 3600000.0;
  if (!(hours != 0) || !std::isfinite(hours)) return 0;
  const double speed = MoveDistance() / hours;
  if (!std::isfinite(speed) || std::fabs(speed) > std::numeric_limits<int32_t>::max()) return 0;
  return Round32(speed);
}

// =============================================================================================
// Layout

void TLWShape::layoutFromWorld() { layoutFromWorld(getScale()); }

void TLWShape::sizeAtScale(double /*DisplayScale*/, int32_t& W, int32_t& H) {
  W = getWidth();
  H = getHeight();
}

void TLWShape::layoutFromWorld(double DisplayScale) {
  const int64_t x = FWX - FWorldInfo->FLeft, y = FWY - FWorldInfo->FTop;
  FX = ScreenPixel(x);
  FY = ScreenPixel(y);
  const double s = DisplayScale * screenScale();
  FLeft = ScreenPixel(x - SafeRound32(s * getXAnchor()));
  FTop = ScreenPixel(y - SafeRound32(s * getYAnchor()));
}

// The collection walk places plain markers with a copy of this and of what it calls
// (TLWShapeMarker::showInWalk): a change here goes there too (MarkersPlacedInWalk compares them).
bool TLWShape::ShowOnMap(bool /*isMoving*/) {
  FIsInView = false;
  if (!getVisible() || FWorldInfo == nullptr) return false;
  TLWWorldInfo& w = *FWorldInfo;
  const uint8_t zoom = w.Zoom();
  const int32_t tileSize = w.TileSize();
  if (w.OnProjectionLatLngToXY()) {
    if (FPZoom != zoom || w.FChangeProjection || FPTileSize != tileSize || FEditable)
      w.LatLngToWorldXY(FLat, FLng, FWX, FWY);
  } else {
    // A move projects the new position itself (placeAt), a move on another thread leaves FPZoom
    // above any zoom: an animated shape is projected again only when it moved, not at every frame.
    if (FPZoom > 50 || w.FChangeProjection || FPTileSize != tileSize || FDragStart || FEditable)
      w.LatLngTo_0_1_WorldMercator(FLat, FLng, FW01Pt);
    const double size = static_cast<double>(tileSize) * w.P2Zoom();
    FWX = WorldPixel(FW01Pt.X, size);
    FWY = WorldPixel(FW01Pt.Y, size);
  }
  // The display scale asked once for the box and its size.
  const double scale = getScale();
  layoutFromWorld(scale);
  FPZoom = zoom;
  FPTileSize = tileSize;
  int32_t width = 0, height = 0;
  sizeAtScale(scale, width, height);
  const int64_t left = FLeft, top = FTop;
  const bool inView = !(left > int64_t{w.FWidth} - w.FDeltaWidth || left + width < w.FDeltaWidth ||
                        top > int64_t{w.FHeight} - w.FDeltaHeight || top + height < w.FDeltaHeight);
  FIsInView = inView;
  return inView;
}

void TLWShape::Update() {
  // A shape changed on a loader's worker is measured and drawn after the load's completion, at
  // the map's zoom and scale of the main thread.
  // Nor one apart from its list: it is laid out when the list takes it in.
  if (FApart || !Dispatcher().isMainThread()) return;
  if (!isMinimalSize()) return;
  TLWShapes* group = getGroup();
  TLWShapesGroup* manager = group->owner();
  if (!manager->FFreeHand && !Contains(FLat, FLng)) return;
  if (!group->Modified() && (manager->FFreeHand || ShowOnMap(false))) group->setModified(true);
  if (FReady) group->Update(this);
}

// =============================================================================================
// Removal and copies

void TLWShape::Remove() {
  try {
    TLWShapeList* list = FParentList;
    const int32_t index = list->IndexOfLive(this);
    if (index < 0) return;
    FReady = false;
    removeAnimation();
    list->Delete(index);  // frees this shape
  } catch (...) {
    // Removal never fails for the caller.
  }
}

TLWShape* TLWShape::CopyToGroup(TLWShapes* /*group*/) {
  AssertionFailed("Can not be used in base class, call from child class", __FILE__, __LINE__);
}

TLWShape* TLWShape::CopyToGroupAndRemove(TLWShapes* /*group*/) {
  AssertionFailed("Can not be used in base class, call from child class", __FILE__, __LINE__);
}

}  // namespace orvane
