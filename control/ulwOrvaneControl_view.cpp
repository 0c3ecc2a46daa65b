// The view model: centring, the bounds update, zoom (whole, animated, around a point,
// fractional), tile size and resolution, fitting a box, the limit box, scrolling and the
// conversions between screen pixels, world pixels and positions.
//
// Screen pixels are the control's unrotated pixels times the display scale: (FX, FY) is where the
// world's top-left pixel lies on that screen, so the world pixel under a screen pixel (X, Y) is
// (X - FX, Y - FY). A rotated control turns its picture about its centre; UnrotatePoint and
// RotatePoint map between the two.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ulwMapUtil_messages.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwDisplayMapTiles.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwOpenLocationCode.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane {

namespace {
// Range of the fractional zoom factor, in hundredths of a level. At 899 a 256-pixel tile is drawn
// at 256 + 256 * 899 / 100 = 2557 pixels. _setZoomScaleFactor keeps a factor of 100 or more only
// at FMaxZoom, because below it the map goes up a level instead.
constexpr int32_t kMinFactor = -999;
constexpr int32_t kMaxFactor = 899;
constexpr uint8_t kMaxZoomLimit = 23;
// The latitude at which the Web Mercator world becomes a square, used with 180 degrees of
// longitude when the limit box is lifted.
constexpr double kWorldLat = 85.05112878;

constexpr int32_t kMovePanMs = 250;

int32_t clampFactor(int32_t F) { return std::clamp(F, kMinFactor, kMaxFactor); }

// Size of a tile drawn with factor F (hundredths of a level) over tiles of s pixels.
int32_t factorSize(int32_t s, int32_t F) { return static_cast<int32_t>(Round(s + static_cast<double>(s * F / 100))); }

// Rounds down to a multiple of step, also below zero, where plain division would round towards
// zero: -1 with step 256 gives -256, not 0. This keeps tile edges right when the view begins left
// of or above the world. A step of zero or less returns v unchanged.
int64_t floorTo(int64_t v, int64_t step) {
  if (step <= 0) return v;
  int64_t q = v / step;
  if (v % step != 0 && v < 0) --q;
  return q * step;
}
}  // namespace

// ---- Helpers ---------------------------------------------------------------------------------

int32_t TOrvaneControl::viewWidth() const {
  // The display scale turns the control's own units into screen pixels: a width of 800 at scale
  // 1.5 gives 1200. A scale that is not positive counts as 1, so the view never collapses because
  // of it.
  return static_cast<int32_t>(Round(Width() * (FWorldInfo->FScale > 0 ? FWorldInfo->FScale : 1.0f)));
}

int32_t TOrvaneControl::viewHeight() const {
  return static_cast<int32_t>(Round(Height() * (FWorldInfo->FScale > 0 ? FWorldInfo->FScale : 1.0f)));
}

// Takes the control's present size into the half sizes and the world state. It has to run before
// anything derived from FAlfWidth and FAlfHeight, such as FX and FY, or the centre would be placed
// for the previous size.
void TOrvaneControl::refreshViewSize() {
  const int32_t w = viewWidth(), h = viewHeight();
  FAlfWidth = w / 2;
  FAlfHeight = h / 2;
  TLWWorldInfo& world = *FWorldInfo;
  world.FWidth = w;
  world.FHeight = h;
  // An over-size map shows only the part inside its parent: that part is the true size, and the
  // margins are a quarter of what lies outside it on each axis.
  world.FTrueWidth = w;
  world.FTrueHeight = h;
  world.FDeltaWidth = world.FDeltaHeight = 0;
  if (FOverSizeForRotation && Parent() != nullptr) {
    const float scale = FWorldInfo->FScale > 0 ? FWorldInfo->FScale : 1.0f;
    world.FTrueWidth = std::min(w, static_cast<int32_t>(Round(Parent()->Width() * scale)));
    world.FTrueHeight = std::min(h, static_cast<int32_t>(Round(Parent()->Height() * scale)));
    // With a view 1512 pixels wide in a parent of 1000, the margin is (1512 - 1000) / 4 = 128.
    world.FDeltaWidth = (w - world.FTrueWidth) / 4;
    world.FDeltaHeight = (h - world.FTrueHeight) / 4;
  }
}

// The tile size at factor 0, from which the fractional sizes are computed. The base server's size
// comes first, then the world state's largest, then 256, so the result is always positive.
int32_t TOrvaneControl::baseTileSize() const {
  if (FMapServer != nullptr) {
    const int32_t s = FMapServer->IntTileSize();
    if (s > 0) return s;
  }
  return FWorldInfo->MaxTileSize() > 0 ? FWorldInfo->MaxTileSize() : 256;
}

// True once a projection callback is set. Zooming by factor around a point is then refused, and
// ZoomAround changes level without the animation.
bool TOrvaneControl::hasOwnProjection() const {
  return static_cast<bool>(FWorldInfo->OnProjectionLatLngToXY());
}

namespace {
// P turned by Degrees about (cx, cy).
ui::TPointF turnAbout(ui::TPointF P, double Degrees, double cx, double cy) {
  // Screen y grows downwards, so a positive angle turns clockwise as seen: at 90 degrees a point
  // 10 to the right of the centre lands 10 below it.
  const double a = Degrees * M_PI / 180.0;
  const double dx = P.X - cx, dy = P.Y - cy;
  return ui::TPointF{static_cast<float>(cx + dx * std::cos(a) - dy * std::sin(a)),
                     static_cast<float>(cy + dx * std::sin(a) + dy * std::cos(a))};
}

// A screen vector in the map's own axes: turned back by the rotation, rounded.
void unrotateVector(float Angle, int32_t& X, int32_t& Y) {
  if (Angle == 0) return;
  const double a = Angle * M_PI / 180.0;
  // Both inputs are copied first because X is overwritten before Y is computed. At 90 degrees the
  // vector (10, 0) becomes (0, -10).
  const int32_t x = X, y = Y;
  X = static_cast<int32_t>(Round(x * std::cos(a) + y * std::sin(a)));
  Y = static_cast<int32_t>(Round(y * std::cos(a) - x * std::sin(a)));
}
}  // namespace

// Works in the control's own unscaled units, since the centre is half of Width and Height. Screen
// pixels have to be divided by the display scale before they come here or to RotatePoint, as
// GetPositionOnMap does.
ui::TPointF TOrvaneControl::UnrotatePoint(ui::TPointF P) const {
  if (FRotationAngle == 0) return P;
  return turnAbout(P, -FRotationAngle, Width() / 2.0, Height() / 2.0);
}

ui::TPointF TOrvaneControl::RotatePoint(ui::TPointF P) const {
  if (FRotationAngle == 0) return P;
  return turnAbout(P, FRotationAngle, Width() / 2.0, Height() / 2.0);
}

// ---- Rotation --------------------------------------------------------------------------------

// The control's transform changed: the observers hear 3042, the world state takes the angle and
// the map is drawn again (DoMatrixChanged). The rotation animation steps through here too.
void TOrvaneControl::setRotationAngle(float Value) {
  if (Value == FRotationAngle) return;
  FRotationAngle = Value;
  DoMatrixChanged(this);
}

// ---- State the animations move ---------------------------------------------------------------

// The animations move the centre without changing what the last action was.
void TOrvaneControl::applyCenter(double Lat, double Lng) {
  const TLastAction keep = FLastAction;
  _SetCenter(TLatLng{Lng, Lat});
  FLastAction = keep;
}

void TOrvaneControl::applyScaleTileSize(int32_t Size) { FWorldInfo->FScaleTileSize = Size; }

// Sets a level without the work of changeZoom: no zoom message, no zoom event and no reset of the
// fractional factor. A level outside the allowed range is ignored rather than clamped. The centre
// is applied again because its world pixel differs at each level.
void TOrvaneControl::applyZoom(uint8_t Value) {
  if (Value < FMinZoom || Value > FMaxZoom) return;
  FZoom = Value;
  FWorldInfo->setZoom(Value);
  FPriveWorldInfo->setZoom(Value);
  applyCenter(FLatitude, FLongitude);
}

// ---- Centring --------------------------------------------------------------------------------

void TOrvaneControl::setCenter(double Lat, double Lng) {
  FNewCenter = TLatLng{Lng, Lat};
  _SetCenter(FNewCenter);
}

// At design time the value is only stored, and no view is computed from it.
void TOrvaneControl::setlatitude(double Value) {
  if (Designing()) {
    FLatitude = Value;
    return;
  }
  setCenter(Value, FLongitude);
}

void TOrvaneControl::setlongitude(double Value) {
  if (Designing()) {
    FLongitude = Value;
    return;
  }
  setCenter(FLatitude, Value);
}

// The central step of every pan and zoom: it stores the position, derives the screen origin FX, FY
// from it, updates the bounds and asks for a repaint. With no shapes group, or while the control
// is being destroyed, the position is only stored.
void TOrvaneControl::_SetCenter(const TLatLng& LatLng) {
  if (FShapesGroup == nullptr || Destroying()) {
    FLatitude = LatLng.Lat;
    FLongitude = LatLng.Lng;
    return;
  }
  // Nothing during a render. A secondary view's shape manager stays marked as drawing from its
  // bounds update to its next draw: outside the view's own render a centring is not dropped.
  if (FShapesGroup->FInDraw && (inPaint || FShapesGroup->MasterGroup() == nullptr)) return;
  // A centring asked for while one runs (the limit box bringing the view back) is applied once
  // the running one ends.
  if (FinSetCenter) {
    FPendingCenter = LatLng;
    FCenterPending = true;
    return;
  }
  FinSetCenter = true;
  refreshViewSize();
  FWorldInfo->FChangeBounds = true;
  FShapesGroup->FForceBounds = true;
  FLatitude = LatLng.Lat;
  FLongitude = LatLng.Lng;
  int64_t px = 0, py = 0;
  FWorldInfo->LatLngToWorldXY(LatLng.Lat, LatLng.Lng, px, py);
  // Puts the centre's world pixel in the middle of the view. With a view 800 wide and the centre
  // at world pixel 1000, FX is 400 - 1000 = -600, so world pixel 600 lies at the left edge.
  FX = FAlfWidth - px;
  FY = FAlfHeight - py;
  // A zoom that centres on its way stays recorded as a zoom; every other action becomes a pan.
  if (FLastAction != laZoomPlus && FLastAction != laZoomMoins && FLastAction != laZoomAnim) FLastAction = laPan;
  FShapesGroup->FScreenComplete = false;
  // _UpdateBounds compares the size of FX with FLeft to see whether the view moved. Going from
  // FLeft 100 to FX 100 crosses the world's edge, yet both read 100; with the sign turned, -100
  // differs from 100 and the move is noticed. The same holds for the top.
  if (FX > 0 && FWorldInfo->FLeft > 0) FWorldInfo->FLeft = -FWorldInfo->FLeft;
  if (FY > 0 && FWorldInfo->FTop > 0) FWorldInfo->FTop = -FWorldInfo->FTop;
  FLimitBorder = FX > 0 || (FY > 0 && !FShapesGroup->isBeginUpdate());
  _UpdateBounds(true);
  // The flag was set by _UpdateBounds just above, when a corner of the view had to be clamped to
  // the limit box.
  if (Flag_LimitBox) FLimitBorder = true;
  FinSetCenter = false;
  doRepaint(1);
  if (OnMapMove && FShapesGroup->GroupList().getShapes(0) != nullptr) OnMapMove(this, FLatitude, FLongitude);
  if (FCenterPending) {
    FCenterPending = false;
    const TLatLng next = FPendingCenter;
    // The pending centre normally comes from _UpdateBounds, which asks for the middle of the
    // clamped corners while FinSetCenter is still set. If it equals the present centre there is
    // nothing left to do.
    if (next.Lat != FLatitude || next.Lng != FLongitude) {
      // One more pass at most: the bounds it finds are not brought back again from inside it.
      FinSetCenter = true;
      refreshViewSize();
      FLatitude = next.Lat;
      FLongitude = next.Lng;
      FWorldInfo->LatLngToWorldXY(next.Lat, next.Lng, px, py);
      FX = FAlfWidth - px;
      FY = FAlfHeight - py;
      _UpdateBounds(true);
      // A request made during this second pass is dropped, which ends the chain even when the view
      // is larger than the limit box and cannot fit inside it.
      FCenterPending = false;
      FinSetCenter = false;
    }
  }
}

// Meant to be called repeatedly: a target less than one view away is approached by a tenth of the
// remaining distance per call, a farther one is reached in one jump. From longitude 10 towards 12
// the first step gives 10.2, the next 10.38. FIsMoving keeps _UpdateBounds from reporting the end
// of the move at every step.
void TOrvaneControl::Scrollto(double Lat, double Lng) {
  FShapesGroup->FIsMoving = true;
  const double spanLat = NorthEastLatitude() - SouthWestLatitude();
  const double spanLng = NorthEastLongitude() - SouthWestLongitude();
  if (std::abs(Lat - FLatitude) < spanLat && std::abs(Lng - FLongitude) < spanLng)
    _SetCenter(TLatLng{FLongitude + (Lng - FLongitude) / 10, FLatitude + (Lat - FLatitude) / 10});
  else
    _SetCenter(TLatLng{Lng, Lat});
}

// The target is computed from a bearing and a distance in metres, then reached by a timed pan. A
// result that is not finite leaves the map where it is. Crossing the date line wraps the
// longitude: 190 becomes -170.
void TOrvaneControl::Move(double Direction, double DistanceKM) {
  double lat = 0, lng = 0;
  LatLonFromDistanceBearing(FLatitude, FLongitude, Direction, DistanceKM * 1000, lat, lng);
  if (!std::isfinite(lat) || !std::isfinite(lng)) return;
  lng = std::remainder(lng, 360.0);  // back into -180..180
  PanTo(lat, lng, kMovePanMs);
}

// ---- Bounds ----------------------------------------------------------------------------------

double TOrvaneControl::NorthEastLatitude() const { return FWorldInfo->FNorthEastLatitude; }
double TOrvaneControl::NorthEastLongitude() const { return FWorldInfo->FNorthEastLongitude; }
double TOrvaneControl::SouthWestLatitude() const { return FWorldInfo->FSouthWestLatitude; }
double TOrvaneControl::SouthWestLongitude() const { return FWorldInfo->FSouthWestLongitude; }

// Refused while a centring runs, because _SetCenter updates the bounds itself and its origin may
// not be set yet.
bool TOrvaneControl::UpdateBounds(bool ANotify) {
  if (FinSetCenter) return false;
  return _UpdateBounds(ANotify);
}

// Recomputes the visible corners, and if the origin moved also the world offsets and the range of
// tiles, then tells the observers. The result says whether the tile range changed, not whether the
// view moved: a pan within the same tiles returns false.
bool TOrvaneControl::_UpdateBounds(bool ANotify) {
  TLWWorldInfo& world = *FWorldInfo;
  FOKCheckCacheSize = true;
  FDisplayMapTiles->Clear();
  // Cleared here so that the two corner conversions below decide it alone; FromXYToLatLng sets the
  // flag but never clears it.
  Flag_LimitBox = false;
  // While a zoom or an animation runs, the messages and the limit box correction below are held
  // back. changeZoom sends its own messages once the level is set.
  const bool still = !FZooming && FMapAnimation == maNone;
  refreshViewSize();
  const int32_t w = viewWidth(), h = viewHeight();
  // An over-size map shows only the part inside its parent.
  int32_t mx = 0, my = 0;
  if (FOverSizeForRotation && Parent() != nullptr) {
    const float scale = FWorldInfo->FScale > 0 ? FWorldInfo->FScale : 1.0f;
    // An over-size map starts at a negative position in its parent, and that hidden strip is left
    // out of the bounds. At X = -256 and scale 1 the corners are read 256 pixels in from the left
    // and right edges.
    mx = std::max(0, static_cast<int32_t>(Round(-X() * scale)));
    my = std::max(0, static_cast<int32_t>(Round(-Y() * scale)));
  }
  const TLatLng ne = FromXYToLatLng(w - mx, my);
  const TLatLng sw = FromXYToLatLng(mx, h - my);
  world.FNorthEastLatitude = ne.Lat;
  world.FNorthEastLongitude = ne.Lng;
  world.FSouthWestLatitude = sw.Lat;
  world.FSouthWestLongitude = sw.Lng;

  // The corners above are refreshed even when the origin has not moved; the tile range and the
  // messages are not. A negative FLeft or FTop can never match here, so a view reaching past the
  // world's left or top edge counts as moved each time.
  if (std::llabs(FX) == world.FLeft && std::llabs(FY) == world.FTop) return false;

  // Old offset minus new: going from 600 to 650 gives -50. It has to be read before FLeft and FTop
  // are overwritten.
  world.FMoveLeft = world.FLeft - std::llabs(FX);
  world.FMoveTop = world.FTop - std::llabs(FY);
  world.FLeft = -FX;
  world.FTop = -FY;
  // World pixels need 64 bits: with 256-pixel tiles the world at zoom 23 is 2^31 pixels wide, one
  // more than INT32_MAX. The canvas takes 32-bit offsets, so they are clamped instead of wrapping
  // round.
  FLWCanvas->setLeft(static_cast<int32_t>(std::clamp<int64_t>(world.FLeft, INT32_MIN, INT32_MAX)));
  FLWCanvas->setTop(static_cast<int32_t>(std::clamp<int64_t>(world.FTop, INT32_MIN, INT32_MAX)));

  const int64_t ts = std::max(1, FWorldInfo->TileSize());
  const auto tileEdge = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
  // With FLeft 600, tiles of 256 and a view 800 wide, the left edge is 512 and the right one 512 +
  // 256 * (800 / 256 + 1) = 1536. Edges before the world's start become 0.
  const int64_t sx = floorTo(world.FLeft, ts);
  const int64_t ny = floorTo(world.FTop, ts);
  const int32_t nSX = tileEdge(sx), nNX = tileEdge(sx + ts * (w / ts + 1));
  const int32_t nNY = tileEdge(ny), nSY = tileEdge(ny + ts * (h / ts + 1));
  const bool changed = nSX != world.FTileSX || nNX != world.FTileNX || nNY != world.FTileNY || nSY != world.FTileSY;
  world.FTileSX = nSX;
  world.FTileNX = nNX;
  world.FTileNY = nNY;
  world.FTileSY = nSY;
  world.FChangeBounds = changed;
  world.FTickMove = NowMs();

  // The observers hear the tile range change first, then the new bounds, then the end of the move.
  // ANotify governs the deferred message and the end of the move only; the bounds message goes out
  // whenever the map is still.
  if (still && changed) Notify(kMsgChangeBounds, this);
  if (ANotify && still && DeferredPostAllowed() && FNotify) FNotify->NotifyMessage(kDeferredBounds, nullptr, nullptr);
  if (still) Notify(kMsgBounds, this);
  if (ANotify && still && !FShapesGroup->FIsMoving) Notify(kMsgEndMove, this);

  // The clamped corners give the new centre. With a lower longitude limit of -10, a view from -15
  // to 5 reads as -10 to 5 and is centred on -2.5 instead of -5. Called from within _SetCenter,
  // this request is kept pending and applied there.
  if (Flag_LimitBox && still) {
    _SetCenter(TLatLng{(world.FNorthEastLongitude + world.FSouthWestLongitude) / 2,
                       (world.FNorthEastLatitude + world.FSouthWestLatitude) / 2});
    if (OnOutOfBounds) OnOutOfBounds(this);
  }
  return changed;
}

// ---- Conversions -----------------------------------------------------------------------------

void TOrvaneControl::GetMouseMapPixel(int64_t X, int64_t Y, int64_t& WX, int64_t& WY) const {
  // With FX at -600, screen pixel 50 is world pixel 650. A point beyond the world is moved to its
  // nearest edge, so the projection is not asked for pixels outside the world.
  const int64_t size = FWorldInfo->MaxXY();
  WX = std::clamp<int64_t>(X - FX, 0, size);
  WY = std::clamp<int64_t>(Y - FY, 0, size);
}

// Takes scaled, unrotated screen pixels; a point on a turned map needs UnrotatePoint first. The
// result is held inside the limit box, and touching a limit sets Flag_LimitBox. That side effect
// is why the method is not const.
TLatLng TOrvaneControl::FromXYToLatLng(int64_t X, int64_t Y) {
  int64_t wx = 0, wy = 0;
  GetMouseMapPixel(X, Y, wx, wy);
  TLatLng r{};
  FWorldInfo->WorldXYToLatLng(wx, wy, r.Lat, r.Lng);
  if (r.Lat > F_max_Latitude) {
    r.Lat = F_max_Latitude;
    Flag_LimitBox = true;
  } else if (r.Lat < F_min_Latitude) {
    r.Lat = F_min_Latitude;
    Flag_LimitBox = true;
  }
  if (r.Lng > F_max_longitude) {
    r.Lng = F_max_longitude;
    Flag_LimitBox = true;
  } else if (r.Lng < F_min_longitude) {
    r.Lng = F_min_longitude;
    Flag_LimitBox = true;
  }
  return r;
}

// Unlike the reverse conversion nothing is clamped: a position outside the view gives negative
// coordinates or ones beyond its size.
void TOrvaneControl::FromLatLngToXY(double Lat, double Lng, int64_t& X, int64_t& Y) const {
  int64_t wx = 0, wy = 0;
  FWorldInfo->LatLngToWorldXY(Lat, Lng, wx, wy);
  X = wx + FX;
  Y = wy + FY;
}

void TOrvaneControl::FromLatLngToXY(const TLatLng& LatLng, int64_t& X, int64_t& Y) const {
  FromLatLngToXY(LatLng.Lat, LatLng.Lng, X, Y);
}

void TOrvaneControl::WorldLeftTop(int64_t& X, int64_t& Y) const {
  X = FWorldInfo->FLeft;
  Y = FWorldInfo->FTop;
}

// Takes the world pixel for the view's top-left corner and turns it into a centre, half a view
// further on, which setCenter then applies. During a draw the centre is left alone and only the
// origin moves.
void TOrvaneControl::setWorldLeftTop(int64_t X, int64_t Y) {
  const double lat = FLatitude, lng = FLongitude;
  FX = -X;
  FY = -Y;
  refreshViewSize();
  TLatLng c{};
  FWorldInfo->WorldXYToLatLng(X + FAlfWidth, Y + FAlfHeight, c.Lat, c.Lng);
  FDisplayMapTiles->Clear();
  if (!FShapesGroup->FInDraw) {
    setCenter(c.Lat, c.Lng);
    if (Flag_LimitBox || FX > 0) {
      FLatitude = lat;
      FLongitude = lng;
    } else if (FDoDraw == 0) {
      doRepaint(1);
    }
  }
  if (OnMapMove) OnMapMove(this, FLatitude, FLongitude);
}

// A positive X moves the picture to the right, so the left offset shrinks: 600 scrolled by 50
// becomes 550. On a turned map the screen vector is first brought into the map's axes, so that the
// picture follows the pointer.
void TOrvaneControl::ScrollXY(int32_t X, int32_t Y) {
  int32_t x = X, y = Y;
  unrotateVector(FRotationAngle, x, y);
  int64_t l = 0, t = 0;
  WorldLeftTop(l, t);
  setWorldLeftTop(l - x, t - y);
}

// Gives the position that would stand where Lat, Lng is now after scrolling by (X, Y). The
// subtraction matches ScrollXY, but the view itself does not move.
TLatLng TOrvaneControl::ScrollLatLngXY(double Lat, double Lng, int32_t X, int32_t Y) {
  int32_t x = X, y = Y;
  unrotateVector(FRotationAngle, x, y);
  int64_t wx = 0, wy = 0;
  FWorldInfo->LatLngToWorldXY(Lat, Lng, wx, wy);
  TLatLng r{};
  FWorldInfo->WorldXYToLatLng(wx - x, wy - y, r.Lat, r.Lng);
  return r;
}

TPositionOnMap TOrvaneControl::GetPositionOnMap(double Lat, double Lng) {
  if (!FWorldInfo->ContainsLatLng(Lat, Lng)) return pmOutside;
  int64_t x = 0, y = 0;
  FromLatLngToXY(Lat, Lng, x, y);
  const float scale = FWorldInfo->FScale > 0 ? FWorldInfo->FScale : 1.0f;
  // The position comes in scaled, unrotated pixels. It is unscaled, then turned, so that the grid
  // below describes the picture as the user sees it.
  ui::TPointF p = RotatePoint(ui::TPointF{static_cast<float>(x / scale), static_cast<float>(y / scale)});
  // The thirds are rounded: a width of 800 gives 267, so the columns end at 267, 534 and 800. A
  // point exactly on a dividing line belongs to the left or upper cell.
  const double w3 = Round(Width() / 3), h3 = Round(Height() / 3);
  int col, row;
  if (p.X < 0) return pmOutside;
  if (p.X <= w3) col = 0;
  else if (p.X <= 2 * w3) col = 1;
  else if (p.X <= Width()) col = 2;
  else return pmOutside;
  if (p.Y < 0) return pmOutside;
  if (p.Y <= h3) row = 0;
  else if (p.Y <= 2 * h3) row = 1;
  else if (p.Y <= Height()) row = 2;
  else return pmOutside;
  static constexpr TPositionOnMap grid[3][3] = {{pmTopLeft, pmTop, pmTopRight},
                                                {pmLeft, pmCenter, pmRight},
                                                {pmBottomLeft, pmBottom, pmBottomRight}};
  return grid[row][col];
}

void TOrvaneControl::FromLatLngToBoundingBoxTile(double Lat, double Lng, double& NELat, double& NELng,
                                                 double& SWLat, double& SWLng, int32_t aTileSize) {
  const int64_t size = aTileSize > 0 ? aTileSize : FWorldInfo->TileSize();
  int64_t wx = 0, wy = 0;
  FWorldInfo->LatLngToWorldXY(Lat, Lng, wx, wy);
  // World y grows southwards, so the north-east corner is (x + size, y) and the south-west one (x,
  // y + size). For world x 600 and size 256 the tile runs from 512 to 768.
  const int64_t x = floorTo(wx, size), y = floorTo(wy, size);
  FWorldInfo->WorldXYToLatLng(x + size, y, NELat, NELng);
  FWorldInfo->WorldXYToLatLng(x, y + size, SWLat, SWLng);
}

void TOrvaneControl::BoundingBoxTiles(double& NELat, double& NELng, double& SWLat, double& SWLng) {
  double a, b, c, d;
  FromLatLngToBoundingBoxTile(NELat, NELng, a, b, c, d);
  // The first result is copied because the second call overwrites all four variables. The box then
  // runs from the north-east corner of one tile to the south-west corner of the other, widening
  // the given box to whole tiles.
  const double neLat = a, neLng = b;
  FromLatLngToBoundingBoxTile(SWLat, SWLng, a, b, c, d);
  NELat = neLat;
  NELng = neLng;
  SWLat = c;
  SWLng = d;
}

void TOrvaneControl::BoundingBoxTilesScreen(double& NELat, double& NELng, double& SWLat, double& SWLng) {
  NELat = NorthEastLatitude();
  NELng = NorthEastLongitude();
  SWLat = SouthWestLatitude();
  SWLng = SouthWestLongitude();
  BoundingBoxTiles(NELat, NELng, SWLat, SWLng);
}

void TOrvaneControl::setProjection(TOnProjectionLatLngToXY ProjLatLngToXY, TOnProjectionXYToLatLng ProjXYToLatLng) {
  FWorldInfo->setOnProjectionLatLngToXY(std::move(ProjLatLngToXY));
  FWorldInfo->setOnProjectionXYToLatLng(std::move(ProjXYToLatLng));
  refreshViewSize();
  int64_t px = 0, py = 0;
  // The same position has another world pixel under the new projection, so the origin is derived
  // again from the stored centre; the old offsets would show a different place.
  FWorldInfo->LatLngToWorldXY(FLatitude, FLongitude, px, py);
  setWorldLeftTop(px - FAlfWidth, py - FAlfHeight);
}

// ---- Zoom ------------------------------------------------------------------------------------

void TOrvaneControl::setMaxZoom(uint8_t Value) {
  // A value above 23 is ignored, not clamped. Both world states take the limit before SetZoom, so
  // the map is brought inside the new range when its level lies above it.
  if (Value > kMaxZoomLimit) return;
  FMaxZoom = Value;
  FWorldInfo->FMaxZoom = Value;
  FPriveWorldInfo->FMaxZoom = Value;
  if (FZoom > Value) SetZoom(Value);
}

void TOrvaneControl::setMinZoom(uint8_t Value) {
  if (Value > kMaxZoomLimit) return;
  FMinZoom = Value;
  FWorldInfo->FMinZoom = Value;
  FPriveWorldInfo->FMinZoom = Value;
  if (FZoom < Value) SetZoom(Value);
}

void TOrvaneControl::SetZoom(uint8_t zoom) {
  if (Designing()) {
    FZoom = zoom;
    return;
  }
  // Asking for the current level changes nothing, but it still ends a move in progress.
  if (zoom == FZoom) {
    FShapesGroup->FIsMoving = false;
    return;
  }
  if (FDoDraw == 0 && OnBeforeChangeMapZoom) OnBeforeChangeMapZoom(this);
  // A line being edited leaves edit mode while the zoom changes and comes back to it (its edit
  // handles and shadow line are made again at the new zoom).
  auto* edited = FShapesGroup != nullptr ? dynamic_cast<TLWShapeLine*>(FShapesGroup->EditShape()) : nullptr;
  // A line that was not editable is forgotten here, so that the end of the zoom does not switch
  // editing on for it.
  if (edited != nullptr && edited->Editable())
    edited->setEditable(false);
  else
    edited = nullptr;
  const auto backToEditing = [&] {
    if (edited == nullptr) return;
    edited->setEditable(true);
    DrawEditShadowLine();
  };
  // Tied to the scope, so editing also comes back when changeZoom returns early, for instance
  // after starting an animation.
  const TScopeExit atEnd([&] { backToEditing(); });
  changeZoom(zoom);
}

void TOrvaneControl::changeZoom(uint8_t zoom) {
  const bool drawAllowed = FDoDraw == 0;
  const TLatLng center = GetCenter();
  FWorldInfo->FNextZoom = 0;
  FZoomTime = NowMs();

  // The animation starts only inside ZoomAround, which has stored the fixed point and the starting
  // centre. In that case this method returns with the level unchanged. A level out of range is not
  // animated but goes on to the clamping below.
  if (drawAllowed && FZoomEffect && FAutorizeZoomAnim && !FWorldInfo->FInGesture) {
    if (zoom >= FMinZoom && zoom <= FMaxZoom && FMapAnimation != maZoom && FInZoomAround) {
      FShapesGroup->FIsMoving = true;
      FZoomScaleFactor = 0;
      StartZoomAnimation(zoom, FLastZoomPoint.Lat, FLastZoomPoint.Lng);
      return;
    }
    if (FZoomAnimFromSize > 0) applyScaleTileSize(FZoomAnimFromSize);
  }
  // The permission serves one zoom: the next one is animated only if a caller such as ZoomAround
  // grants it again.
  FAutorizeZoomAnim = false;
  const uint8_t z = std::clamp(zoom, FMinZoom, FMaxZoom);
  if (z == FZoom) {
    FShapesGroup->FIsMoving = false;
    return;
  }
  // Set until the end so that _UpdateBounds, reached through _SetCenter, sends no messages of its
  // own; the ones below follow once the level, the tile size and the centre agree.
  FZooming = true;
  if (z < FZoom) {
    FLastAction = FMapAnimation != maNone ? laZoomAnim : laZoomMoins;
  } else if (!FGestureZoomPlus) {
    FLastAction = laZoomPlus;
    FPrevZoom = FZoom;
  }
  FZoom = z;
  FWorldInfo->setZoom(z);
  FPriveWorldInfo->setZoom(z);
  _setZoomScaleFactor(0);
  // When _setZoomScaleFactor itself asked for this level it had already set the factor to 0, so
  // the call above returned at once and the enlarged tile size remained. It is put back here.
  if (FZoomScaleFactor == 0 && FTileSize != baseTileSize() && FMapAnimation == maNone) {
    FTileSize = baseTileSize();
    FWorldInfo->SetTileSize(FTileSize);
  }
  FZoomChanged = true;
  const TLastAction keep = FLastAction;
  _SetCenter(center);
  FLastAction = keep;

  if (FDoDraw == 0) {
    Notify(kMsgBounds, this);
    if (DeferredPostAllowed() && FNotify) FNotify->NotifyMessage(kDeferredBounds, nullptr, nullptr);
  }
  if (FMapAnimation == maNone) FShapesGroup->FIsMoving = false;
  // The style sheet takes the rules of the new zoom.
  FShapesGroup->ZoomChanged();
  Notify(kMsgZoom, this);
  if (FDoDraw == 0 && OnChangeMapZoom) OnChangeMapZoom(this);
  if (!FInZoomAround) FShapesGroup->FForceBounds = true;
  doRepaint(1);
  Notify(kMsgEndMove, this);
  FZooming = false;
  FShapesGroup->FIsMoving = false;
}

// Moves one level per call however far NewZoom lies: at level 10 a request for 15 gives 11.
// FInZoomAround blocks a second call from a handler and tells changeZoom that the animation may
// start. At the end of the range the level stays and only a repaint follows.
void TOrvaneControl::ZoomAround(const TLatLng& LatLngZoom, uint8_t NewZoom) {
  if (FMapAnimation == maZoom || FInZoomAround) return;
  FShapesGroup->FStopDraw = true;
  FInZoomAround = true;
  FAutorizeZoomAnim = FZoomEffect && !hasOwnProjection();
  FLastZoomPoint = LatLngZoom;
  const TLatLng c = GetCenter();
  const TLatLng& p = LatLngZoom;
  const bool effect = FAutorizeZoomAnim && FDoDraw == 0;
  if (NewZoom < FZoom && FZoom > FMinZoom) {
    if (effect) {
      FZoomCenterStart = c;
    } else {
      // Zooming out doubles the distance from the centre to the fixed point: centre 10 and point
      // 14 give 10 - 4 = 6. The raised FDoDraw hides this shift, which would otherwise show at the
      // old level first.
      ++FDoDraw;
      FLastAction = laZoomMoins;
      _SetCenter(TLatLng{c.Lng - (p.Lng - c.Lng), c.Lat - (p.Lat - c.Lat)});
      --FDoDraw;
    }
    SetZoom(static_cast<uint8_t>(FZoom - 1));
  } else if (NewZoom > FZoom && FZoom < FMaxZoom) {
    if (effect) {
      FZoomCenterStart = c;
    } else {
      // Zooming in halves that distance: centre 10 and point 14 give 12. SetZoom then keeps this
      // shifted centre.
      ++FDoDraw;
      FLastAction = laZoomPlus;
      _SetCenter(TLatLng{c.Lng + (p.Lng - c.Lng) / 2, c.Lat + (p.Lat - c.Lat) / 2});
      --FDoDraw;
    }
    SetZoom(static_cast<uint8_t>(FZoom + 1));
  }
  FInZoomAround = false;
  FShapesGroup->FStopDraw = false;
  FShapesGroup->FForceBounds = true;
  doRepaint(1);
}

// ---- Fractional zoom -------------------------------------------------------------------------

void TOrvaneControl::setZoomScaleFactor(int32_t Value) { ZoomScaleFactorAround(GetCenter(), Value); }

// Turns a factor into a tile size or a change of level. A negative factor goes one level down and
// 100 or more, below FMaxZoom, one level up; both end at factor 0, so -30 at level 10 gives level
// 9, not 9.7. Otherwise the tiles grow: 50 over 256 pixels gives 384.
void TOrvaneControl::_setZoomScaleFactor(int32_t F) {
  if (F == FZoomScaleFactor) return;
  F = clampFactor(F);
  FZoomScaleFactor = F;
  if (F < 0) {
    FZoomScaleFactor = 0;
    if (FZoom > FMinZoom) SetZoom(static_cast<uint8_t>(FZoom - 1));
    return;
  }
  if (F >= 100 && FZoom < FMaxZoom) {
    // Cleared before SetZoom because changeZoom calls back here with 0, and that call then returns
    // at once.
    FZoomScaleFactor = 0;
    SetZoom(static_cast<uint8_t>(FZoom + 1));
    return;
  }
  FShapesGroup->FIsMoving = true;
  const int32_t s = baseTileSize();
  const int32_t size = factorSize(s, F);
  if (size != 2 * s) {
    FTileSize = size;
    FWorldInfo->SetTileSize(size);
  } else if (F > 0 && FZoom < FMaxZoom) {
    FZoomScaleFactor = 0;
    SetZoom(static_cast<uint8_t>(FZoom + 1));
    return;
  }
  FWorldInfo->FZoomScaleFactor = FZoomScaleFactor;
  Notify(kMsgZoom, this);
  if (OnChangeMapZoom) OnChangeMapZoom(this);
}

void TOrvaneControl::ZoomScaleFactorAround(const TLatLng& P, int32_t F) {
  if (F == FZoomScaleFactor || hasOwnProjection()) return;
  FShapesGroup->FStopDraw = true;
  FShapesGroup->FIsMoving = true;
  F = clampFactor(F);
  const int32_t s = baseTileSize();
  const int32_t size = F == 0 ? s : factorSize(s, F);
  const TLatLng c = GetCenter();
  FZoomCenterStart = c;
  // Tiles growing from 256 to 384 give a ratio of 1.5: with point 14 and centre 10 the new centre
  // is 14 - 4 / 1.5, about 11.33, so the point keeps its place on the screen. A ratio of zero is
  // replaced by 1 to avoid dividing by it.
  double ratio = FTileSize != 0 ? static_cast<double>(size) / FTileSize : 1.0;
  if (ratio == 0) ratio = 1;
  TLatLng n{};
  if (size > FTileSize) {
    n = TLatLng{P.Lng - (P.Lng - c.Lng) / ratio, P.Lat - (P.Lat - c.Lat) / ratio};
  } else {
    n = TLatLng{P.Lng + (c.Lng - P.Lng) / ratio, P.Lat + (c.Lat - P.Lat) / ratio};
  }
  // The tile size first, so that the new centre is placed in the world being shown.
  _setZoomScaleFactor(F);
  _SetCenter(FZoom > FMaxZoom ? c : n);
  FShapesGroup->FStopDraw = false;
}

void TOrvaneControl::ZoomScaleFactorAroundFix(const TLatLng& P, int32_t F) {
  // The zoom effect is off for the whole call. With it on, ZoomAround would only start an
  // animation, and the factor would be applied before the level had changed. The small guard
  // object restores the setting on the early return as well.
  const bool effect = FZoomEffect;
  FZoomEffect = false;
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{FZoomEffect, effect};
  if (F == FZoomScaleFactor || hasOwnProjection()) return;
  FShapesGroup->FStopDraw = true;
  FShapesGroup->FIsMoving = true;
  const TLatLng c = GetCenter();
  F = clampFactor(F);
  const int32_t s = baseTileSize();
  // Sets the factor and size directly, without _setZoomScaleFactor and its changes of level. A
  // factor of 99 therefore arrives as -1 one level higher and is kept, with tiles of 256 - 2 = 254
  // pixels.
  const auto apply = [&](int32_t f, const TLatLng& C) {
    const int32_t size = factorSize(s, f);
    const double ratio = FTileSize != 0 ? static_cast<double>(size) / FTileSize : 1.0;
    FZoomScaleFactor = f;
    FWorldInfo->FZoomScaleFactor = f;
    FTileSize = size;
    FWorldInfo->SetTileSize(size);
    _SetCenter(TLatLng{P.Lng - (P.Lng - C.Lng) / ratio, P.Lat - (P.Lat - C.Lat) / ratio});
    Notify(kMsgZoom, this);
    if (OnChangeMapZoom) OnChangeMapZoom(this);
  };
  // Here the remainder carries over into the next level: -30 at level 10 becomes level 9 with
  // factor 70, and 120 becomes level 11 with factor 20. At the first or last level nothing happens
  // in these two cases.
  if (F < 0) {
    FLastAction = laZoomMoins;
    if (FZoom > FMinZoom) {
      ZoomAround(P, static_cast<uint8_t>(FZoom - 1));
      ZoomScaleFactorAround(P, F + 100);
    }
  } else if (F < 99) {
    FLastAction = laZoomPlus;
    apply(F, c);
  } else {
    FLastAction = laZoomPlus;
    if (FZoom < FMaxZoom) {
      ZoomAround(P, static_cast<uint8_t>(FZoom + 1));
      apply(F - 100, GetCenter());
    }
  }
  FShapesGroup->FStopDraw = false;
}

double TOrvaneControl::NumericalZoom() const noexcept {
  // Whole hundreds count as levels: level 19 with factor 250 reads 19 + 2 + 0.5 = 21.5.
  return FZoom + FZoomScaleFactor / 100 + (FZoomScaleFactor % 100) / 100.0;
}

void TOrvaneControl::setNumericalZoom(double Value) {
  if (!std::isfinite(Value)) return;
  char text[64];
  // Two fixed decimals make the digits after the point hundredths: 12.5 becomes "12.50", hence
  // level 12 and factor 50, not 5. A number too large for an int leaves the current level in
  // place.
  std::snprintf(text, sizeof text, "%.2f", Value);
  const std::string s(text);
  const size_t dot = s.find('.');
  int32_t zoom = FZoom, hundredths = 0;
  try {
    zoom = std::stoi(s.substr(0, dot));
  } catch (...) {
    zoom = FZoom;
  }
  try {
    if (dot != std::string::npos) hundredths = std::stoi(s.substr(dot + 1));
  } catch (...) {
    hundredths = 0;
  }
  if (zoom < FMinZoom) return;
  if (zoom > FMaxZoom) {
    // Levels past the maximum become factor: 20.25 with FMaxZoom 19 gives level 19 and factor 125.
    // A value below FMinZoom was ignored above.
    hundredths += (zoom - FMaxZoom) * 100;
    SetZoom(FMaxZoom);
  } else {
    SetZoom(static_cast<uint8_t>(zoom));
  }
  setZoomScaleFactor(hundredths);
}

// ---- Tile size and resolution ----------------------------------------------------------------

void TOrvaneControl::setTileSize(int32_t N) {
  if (N <= 0) return;
  const TLatLng c = GetCenter();
  const int32_t previous = FTileSize;
  // The map, the shapes, both world states and the tile display each hold the size and have to
  // agree, so they are set together, also when a failure brings the previous size back.
  const auto applySize = [this](int32_t Size) {
    FTileSize = Size;
    if (FShapesGroup != nullptr) FShapesGroup->setTileSize(Size);
    FWorldInfo->SetTileSize(Size);
    FPriveWorldInfo->SetTileSize(Size);
    FDisplayMapTiles->setTileSize(Size);
  };
  try {
    applySize(N);
    // The servers are told only of sizes in steps of 256 and without a fractional zoom: 512 is
    // passed on, while 384 merely stretches the tiles.
    if (FMapServer != nullptr && N % 256 == 0 && FZoomScaleFactor == 0)
      forEachServer([N](TOrvaneServer& Server) { Server.setTileSize(std::to_string(N)); });
    // The grid and the picture take the new size.
    ++FDoDraw;
    {
      const TScopeExit atEnd([&] { --FDoDraw; });
      Resize();
    }
  } catch (...) {
    applySize(previous);
  }
  _SetCenter(c);
}

// Given to every server as text: the providers that serve tiles by resolution put it in their
// addresses.
void TOrvaneControl::setTilePPI(int32_t N) {
  FTilePPI = N;
  forEachServer([N](TOrvaneServer& Server) { Server.setPPI(std::to_string(N)); });
}

float TOrvaneControl::ScaleFactor() const { return FWorldInfo != nullptr ? FWorldInfo->FScale : 1.0f; }

void TOrvaneControl::setScaleFactor(float x) {
  // Accepts scales above 0 and up to 3; others are ignored and the present scale stays.
  if (FWorldInfo == nullptr || x == FWorldInfo->FScale || x > 3 || x <= 0) return;
  const TLatLng c = GetCenter();
  const auto apply = [this](float Scale) {
    // The render works in the view's scaled pixels and the shapes enlarge their own sizes by the
    // world state's scale, so the drawing surface itself draws unscaled (see Resize).
    FWorldInfo->FScale = Scale;
    setTilePPI(Scale > 1 ? 320 : 72);
    // Derived from the unscaled FCopyrightSize each time, so repeated changes do not add up: 10 at
    // scale 1.5 gives 15.
    FCopyrightFont.Size = static_cast<float>(Round(FCopyrightSize * Scale));
  };
  apply(x);
  Notify(kMsgHiResChange, this);
  // The grid, the picture and the bounds take the new scale; a size the picture cannot take
  // falls back to scale 1.
  try {
    Resize();
  } catch (...) {
    apply(1);
    Resize();
  }
  refreshViewSize();
  _SetCenter(c);
}

void TOrvaneControl::setHiRes(bool Value) {
  if (Value == FHiRes) return;
  setMapActive(false);
  // Stays off while the map paints directly to the form, whatever was asked for.
  FHiRes = Value && !FDirectPaintToForm;
  const TLatLng c = GetCenter();
  const bool scaled = FWorldInfo->FScale != 1;
  FWorldInfo->FScale = 1;
  FLWCanvas->setScale(1);
  if (scaled) setTilePPI(FHiRes ? 320 : 72);
  // Resized once the map is active again (an inactive map does not resize).
  setMapActive(true);
  Resize();
  refreshViewSize();
  _SetCenter(c);
  // The shapes, groups and their handlers stay in place: only the view is scaled again.
  // Told once the map is active again (an inactive map tells its observers nothing).
  Notify(kMsgHiResChange, this);
}

void TOrvaneControl::setOverSizeForRotation(bool Value) {
  if (Value == FOverSizeForRotation) return;
  ui::TControl* parent = Parent();
  // Refused without a parent, and when the parent is the host's form itself, since the parent is
  // what cuts off the overhanging part.
  if (parent == nullptr || (Host() != nullptr && parent == Host()->Form())) return;
  const TLatLng c = GetCenter();
  FOverSizeForRotation = Value;
  if (Value) {
    FOldX = X();
    FOldY = Y();
    FOldWidth = Width();
    FOldHeight = Height();
    parent->ClipChildren = true;
    ClipChildren = false;
    doOverSizeResize();
  } else {
    SetBounds(0, 0, parent->Width(), parent->Height());
  }
  refreshViewSize();
  _SetCenter(c);
}

void TOrvaneControl::doOverSizeResize() {
  ui::TControl* parent = Parent();
  if (!FOverSizeForRotation || parent == nullptr) return;
  // The control becomes a square centred over its parent. For a parent of 800 by 600 and tiles of
  // 256 the side is 800 + 512 = 1312, placed at (-256, -356). _UpdateBounds reads those negative
  // positions to find the visible part.
  const float side = std::max(parent->Width(), parent->Height()) + 2.0f * static_cast<float>(FTileSize);
  SetBounds((parent->Width() - side) / 2, (parent->Height() - side) / 2, side, side);
}

// ---- Fitting and the limit box ---------------------------------------------------------------

void TOrvaneControl::fitBounds(double NELat, double NELng, double SWLat, double SWLng) {
  // Four zeros count as no box, and the view stays.
  if (NELat == 0 && NELng == 0 && SWLat == 0 && SWLng == 0) return;
  _SetCenter(TLatLng{(NELng + SWLng) / 2, (NELat + SWLat) / 2});
  ++FDoDraw;
  // The zoom goes to MaxZoom and down from there; MaxZoom itself does not change.
  SetZoom(FMaxZoom);
  // All four corners have to be inside the view. The search goes down from the highest level, so
  // it ends at the closest one that shows the whole box, or at the lowest level allowed. FDoDraw
  // holds back repaints and zoom events meanwhile; the messages after the loop report the result.
  const auto seen = [&] {
    const TLWWorldInfo& w = *FWorldInfo;
    return w.ContainsLatLng(NELat, NELng) && w.ContainsLatLng(SWLat, SWLng) && w.ContainsLatLng(NELat, SWLng) &&
           w.ContainsLatLng(SWLat, NELng);
  };
  while (!seen() && FZoom > FMinZoom && FZoom > 1) SetZoom(static_cast<uint8_t>(FZoom - 1));
  --FDoDraw;
  UpdateBounds(false);
  FZooming = false;
  Notify(kMsgChangeBounds, this);
  if (DeferredPostAllowed() && FNotify) FNotify->NotifyMessage(kDeferredBounds, nullptr, nullptr);
  Notify(kMsgEndMove, this);
  Notify(kMsgZoom, this);
  if (OnChangeMapZoom) OnChangeMapZoom(this);
}

void TOrvaneControl::fitBounds() {
  fitBounds(NorthEastLatitude(), NorthEastLongitude(), SouthWestLatitude(), SouthWestLongitude());
}

void TOrvaneControl::fitBounds(const TlwOLC_CODEAREA& Area) {
  fitBounds(Area.latitudeHi, Area.longitudeHi, Area.latitudeLo, Area.longitudeLo);
}

void TOrvaneControl::fitBounds(const std::vector<TLWShapes*>& Groups) {
  // The box of the first group that holds shapes, widened by every further visible one.
  bool any = false;
  FShapesGroup->FForceBounds = true;
  double neLat = 0, neLng = 0, swLat = 0, swLng = 0;
  for (TLWShapes* group : Groups) {
    if (group == nullptr || group->Count() == 0 || (any && !group->Visible())) continue;
    // The group's corners are valid only after this call, so it comes before they are read.
    group->getBounds(true);  // every shape, in the view or not
    if (!any) {
      neLat = group->NorthEastLatitude();
      neLng = group->NorthEastLongitude();
      swLat = group->SouthWestLatitude();
      swLng = group->SouthWestLongitude();
      any = true;
      continue;
    }
    neLat = std::max(neLat, group->NorthEastLatitude());
    neLng = std::max(neLng, group->NorthEastLongitude());
    swLat = std::min(swLat, group->SouthWestLatitude());
    swLng = std::min(swLng, group->SouthWestLongitude());
  }
  if (any) fitBounds(neLat, neLng, swLat, swLng);
}

void TOrvaneControl::fitBoundsRadius(double dLat, double dLng, double dRadiusKm) {
  double latSW = 0, lngSW = 0, latNE = 0, lngNE = 0;
  // The south-west corner comes out first here, while fitBounds takes the north-east one first.
  boundingCoordinates(dLat, dLng, dRadiusKm, latSW, lngSW, latNE, lngNE);
  fitBounds(latNE, lngNE, latSW, lngSW);
}

void TOrvaneControl::Bounds(double NELat, double NELng, double SWLat, double SWLng) {
  {
    const auto locked = LockScope(*FShapesGroup);
    ++FDoDraw;
    const TScopeExit drawing([this] { --FDoDraw; });
    // The corners may come in any order. The search runs the other way from fitBounds: it climbs
    // from FMinZoom while the box is wholly visible and stops at the first level where it is not.
    // If levels up to 8 show the box, this ends at 9 and fitBounds at 8, unless FMaxZoom comes
    // first.
    const double neLat = std::max(NELat, SWLat), swLat = std::min(NELat, SWLat);
    const double neLng = std::max(NELng, SWLng), swLng = std::min(NELng, SWLng);
    _SetCenter(TLatLng{(neLng + swLng) / 2, (neLat + swLat) / 2});
    SetZoom(FMinZoom);
    const auto seen = [&] {
      const TLWWorldInfo& w = *FWorldInfo;
      return w.ContainsLatLng(neLat, neLng) && w.ContainsLatLng(swLat, swLng) && w.ContainsLatLng(neLat, swLng) &&
             w.ContainsLatLng(swLat, neLng);
    };
    while (seen() && FZoom < FMaxZoom) SetZoom(static_cast<uint8_t>(FZoom + 1));
    UpdateBounds(false);
    Notify(kMsgChangeBounds, this);
    if (DeferredPostAllowed() && FNotify) FNotify->NotifyMessage(kDeferredBounds, nullptr, nullptr);
  }
  // Outside the block, once the lock and FDoDraw are released, so that the finished view is
  // painted once.
  doRepaint(1);
}

void TOrvaneControl::Bounds(const TBoundsLatLng& Box) { Bounds(Box.NELat, Box.NELng, Box.SWLat, Box.SWLng); }

void TOrvaneControl::BoundingBox(double NELat, double NELng, double SWLat, double SWLng) {
  // The limits are stored before the view moves, because FromXYToLatLng clamps against them while
  // the bounds are computed. Bounds goes to the box first; fitBounds then settles the final level,
  // so that the whole box is visible.
  F_max_Latitude = std::max(NELat, SWLat);
  F_min_Latitude = std::min(NELat, SWLat);
  F_max_longitude = std::max(NELng, SWLng);
  F_min_longitude = std::min(NELng, SWLng);
  TLWWorldInfo& w = *FWorldInfo;
  w.FMax_Latitude = F_max_Latitude;
  w.FMin_Latitude = F_min_Latitude;
  w.FMax_longitude = F_max_longitude;
  w.FMin_longitude = F_min_longitude;
  Bounds(F_max_Latitude, F_max_longitude, F_min_Latitude, F_min_longitude);
  fitBounds(F_max_Latitude, F_max_longitude, F_min_Latitude, F_min_longitude);
}

void TOrvaneControl::UnBoundingBox() {
  const TLatLng c = GetCenter();
  // The visible corners are read before the limits are lifted and the view moves. Bounds may
  // choose another level for them, and the centre is put back last.
  const double neLat = NorthEastLatitude(), neLng = NorthEastLongitude();
  const double swLat = SouthWestLatitude(), swLng = SouthWestLongitude();
  F_max_Latitude = kWorldLat;
  F_min_Latitude = -kWorldLat;
  F_max_longitude = 180;
  F_min_longitude = -180;
  TLWWorldInfo& w = *FWorldInfo;
  w.FMax_Latitude = F_max_Latitude;
  w.FMin_Latitude = F_min_Latitude;
  w.FMax_longitude = F_max_longitude;
  w.FMin_longitude = F_min_longitude;
  Bounds(neLat, neLng, swLat, swLng);
  _SetCenter(c);
}

}  // namespace orvane
