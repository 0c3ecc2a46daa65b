// The animations of lines and the movers: a line drawn progressively, a shape moving along a
// heading, a shape moving along a line. Positions follow rhumb lines on the sphere of radius
// 6378.137 km, the lines a Web-Mercator map draws straight.
#include <algorithm>
#include <cmath>

#include "core/ulwMapUtil_world.h"
#include "core/ulwMapUtil_angles.h"
#include "groups/ulwShapesGroup_animations.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_move.h"

namespace orvane {

namespace {

constexpr double kRadius = 6378137.0;
constexpr double kRad = kPi / 180.0;
// Factors a heading mover's step multiplies by where a division would cost more than the rest of
// the arithmetic (within a unit of the last place of the quotients).
constexpr double kDeg = 180.0 / kPi;
constexpr double kInvRadius = 1.0 / kRadius;
constexpr double kKmHToMetersPerMs = 1.0 / 3600.0;
constexpr double kMaxLat = 89.9999;
// Below this difference of isometric latitude a rhumb line counts as running east-west.
constexpr double kFlat = 1e-12;

double isometric(double Phi) { return std::log(std::tan(kPi / 4 + Phi / 2)); }

double normalLng(double Lng) {
  if (Lng >= -180.0 && Lng < 180.0) return Lng;
  double l = std::fmod(Lng + 180.0, 360.0);
  if (l < 0) l += 360.0;
  return l - 180.0;
}

double normalAzimuth(double Deg) {
  double a = std::fmod(Deg, 360.0);
  if (a < 0) a += 360.0;
  return a;
}

// The point at Fraction of the rhumb line from A to B, as drawn (no antimeridian shortcut).
void alongSegment(double LatA, double LngA, double LatB, double LngB, double Fraction, double& Lat, double& Lng) {
  const double phiA = LatA * kRad, phiB = LatB * kRad;
  const double phi = phiA + Fraction * (phiB - phiA);
  const double dPsi = isometric(phiB) - isometric(phiA);
  // The longitude runs in step with the isometric latitude: a straight segment of the map.
  const double t = std::fabs(dPsi) > kFlat ? (isometric(phi) - isometric(phiA)) / dPsi : Fraction;
  Lat = phi / kRad;
  Lng = normalLng(LngA + t * (LngB - LngA));
}

}  // namespace

void RhumbInverse(double Lat1, double Lng1, double Lat2, double Lng2, double& Meters, double& AzimuthDeg) {
  const double phi1 = Lat1 * kRad, phi2 = Lat2 * kRad;
  const double dPhi = phi2 - phi1;
  const double dLambda = (Lng2 - Lng1) * kRad;
  const double dPsi = isometric(phi2) - isometric(phi1);
  const double q = std::fabs(dPsi) > kFlat ? dPhi / dPsi : std::cos(phi1);
  Meters = std::sqrt(dPhi * dPhi + q * q * dLambda * dLambda) * kRadius;
  AzimuthDeg = normalAzimuth(std::atan2(dLambda, dPsi) / kRad);
}

namespace {

// RhumbDestination from the cosine and sine of the azimuth and the isometric latitude of the start,
// which a mover keeps from one step to the next; Psi2 is that of the end.
void rhumbStep(double Lat, double Lng, double CosTheta, double SinTheta, double Psi1, double Meters, double& Lat2,
               double& Lng2, double& Psi2, bool& Clamped) {
  const double phi1 = Lat * kRad;
  double delta = Meters / kRadius;
  double phi2 = phi1 + delta * CosTheta;
  Clamped = false;
  if (std::fabs(phi2) > kMaxLat * kRad) {
    // Held short of the pole, where a rhumb line winds without end: the distance shrinks to match.
    phi2 = std::copysign(kMaxLat * kRad, phi2);
    delta = std::fabs(CosTheta) > 0 ? (phi2 - phi1) / CosTheta : delta;
    Clamped = true;
  }
  Psi2 = isometric(phi2);
  const double dPsi = Psi2 - Psi1;
  const double q = std::fabs(dPsi) > kFlat ? (phi2 - phi1) / dPsi : std::cos(phi1);
  const double dLambda = q != 0 ? delta * SinTheta / q : 0;
  Lat2 = phi2 / kRad;
  Lng2 = normalLng(Lng + dLambda / kRad);
}

// A heading mover works the sine, cosine and isometric latitude of where it stands out afresh
// after this many short steps carried by series, so that rounding cannot pile up.
constexpr int32_t kCarriedSteps = 64;
// A short step changes the latitude by at most this many radians (about 640 m), and by at most
// kShortStepSec x the cosine of the latitude: the series of shortStep then leave out less than
// 1e-13 of the step.
constexpr double kShortStep = 1e-4;
constexpr double kShortStepSec = 1e-3;

// A short step along a rhumb line that changes the latitude by DPhi (radians), from a latitude
// whose sine and cosine are Sin1 and Cos1, by series in DPhi: the sine and cosine of the latitude
// reached, the change of isometric latitude (the integral of sec over the step: its value at
// the middle latitude times DPhi, and the term in DPhi^3) and InvQ = DPsi / DPhi, which turns the
// step's east-west part into longitude (the secant of the latitude for a step due east or west).
// One division (the secant): the step runs for every mover at every frame, and a chain of
// divisions was most of its time.
void shortStep(double Sin1, double Cos1, double DPhi, double& Sin2, double& Cos2, double& DPsi, double& InvQ) {
  constexpr double kSixth = 1.0 / 6, kTwentyFourth = 1.0 / 24;
  const double h = DPhi / 2;
  const double cosMid = Cos1 * (1 - h * h / 2) - Sin1 * h * (1 - h * h * kSixth);
  const double secMid = 1 / cosMid;
  const double d2 = DPhi * DPhi;
  const double factor = 1 + d2 * (2 * secMid * secMid - 1) * kTwentyFourth;
  InvQ = secMid * factor;
  DPsi = DPhi * InvQ;
  const double c = 1 - d2 / 2, s = DPhi * (1 - d2 * kSixth);
  Sin2 = Sin1 * c + Cos1 * s;
  Cos2 = Cos1 * c - Sin1 * s;
}

}  // namespace

void RhumbDestination(double Lat, double Lng, double AzimuthDeg, double Meters, double& Lat2, double& Lng2,
                      bool* Clamped) {
  const double theta = AzimuthDeg * kRad;
  double psi2 = 0;
  bool clamped = false;
  rhumbStep(Lat, Lng, std::cos(theta), std::sin(theta), isometric(Lat * kRad), Meters, Lat2, Lng2, psi2, clamped);
  if (Clamped != nullptr) *Clamped = clamped;
}

// =============================================================================================
// DrawPath

TLWAnimationDrawPath::TLWAnimationDrawPath(int64_t ValueDuration) : TLWAnimationShape(0), FDuration(ValueDuration) {}

TLWAnimationDrawPath::~TLWAnimationDrawPath() { FreeAnimation(); }

void TLWAnimationDrawPath::InitAnimation() {
  auto* line = KindOf<TLWShapeLine>(FShape);
  if (line == nullptr) return;
  FEnded = false;
  FPercent = 1;
  line->setVisiblePercentage(1);
  line->setVisible(true);
  // The vertex texts wait for the whole line.
  if (TLWShapesGroup* manager = line->getOwnerShapes();
      manager != nullptr && !line->NameShapes().empty() && manager->isExistsShapes(line->NameShapes())) {
    TLWShapes* texts = manager->getShapes(line->NameShapes());
    if (texts->Visible()) {
      texts->setVisible(false);
      FTextsHidden = true;
    }
  }
  if (line->Count() > 0) {
    FLatitude = line->Path(0)->FLat;
    FLongitude = line->Path(0)->FLng;
  }
  FStart = StepNowMs();
}

void TLWAnimationDrawPath::Animation() {
  auto* line = KindOf<TLWShapeLine>(FShape);
  if (line == nullptr || FEnded) {
    TLWAnimationShape::Animation();
    return;
  }
  const int64_t elapsed = std::max<int64_t>(0, StepNowMs() - FStart);
  const int64_t percent =
      FDuration > 0 ? std::min<int64_t>(100, std::llround(100.0 * static_cast<double>(elapsed) / static_cast<double>(FDuration)))
                    : 100;
  FPercent = static_cast<int32_t>(std::max<int64_t>(1, percent));
  line->setVisiblePercentage(FPercent);
  if (const int32_t count = line->Count(); count > 0) {
    const int32_t last = std::clamp(count * FPercent / 100 - 1, 0, count - 1);
    FLatitude = line->Path(last)->FLat;
    FLongitude = line->Path(last)->FLng;
  }
  if (FPercent < 100) {
    TLWAnimationShape::Animation();
    return;
  }
  FEnded = true;
  FMaxAnimation = 1;  // the pass ends the animation after this step
  FreeAnimation();    // the vertex texts show again
  TLWAnimationShape::Animation();
  // Last: the host may do anything with the line.
  if (OnDraw) OnDraw(line);
}

void TLWAnimationDrawPath::FreeAnimation() {
  auto* line = KindOf<TLWShapeLine>(FShape);
  if (line == nullptr || !line->Ready()) return;
  if (!FEnded) line->setVisiblePercentage(100);
  if (FTextsHidden) {
    FTextsHidden = false;
    if (TLWShapesGroup* manager = line->getOwnerShapes();
        manager != nullptr && manager->isExistsShapes(line->NameShapes()))
      manager->getShapes(line->NameShapes())->setVisible(true);
  }
}

// =============================================================================================
// MoveToDirection

TLWAnimationMoveToDirection::TLWAnimationMoveToDirection(double SpeedInKmH, double DirectionAngle)
    : TLWAnimationShape(0), FSpeedKmH(SpeedInKmH), FDirection(DirectionAngle) {
  FStop = true;
}

void TLWAnimationMoveToDirection::Start() {
  FDistance = 0;
  FStartTime = StepNowMs();
  FStop = true;  // so that un-stopping below starts the step time and shows the shape
  setStop(false);
}

void TLWAnimationMoveToDirection::setStop(bool Value) {
  if (!Value && FStop) {
    FStepTime = StepNowMs();
    if (FShape != nullptr) FShape->setVisible(true);
  }
  FStop = Value;
}

void TLWAnimationMoveToDirection::Animation() {
  if (FShape == nullptr || FStop) {
    TLWAnimationShape::Animation();
    return;
  }
  const int64_t now = StepNowMs();
  const bool timedOut = TimeOut > 0 && now - FStartTime > TimeOut;
  // The whole time since the previous step, however short: a slow mover advances by fractions.
  const double meters = FSpeedKmH * static_cast<double>(now - FStepTime) * kKmHToMetersPerMs;
  FStepTime = now;
  bool clamped = false;
  if (meters != 0) {
    // The heading's cosine and sine, and the sine, cosine and isometric latitude of where the
    // previous step put the shape, are kept: a short step costs no trigonometry, and hands the
    // move the map point it works out on the way.
    if (FDirection != FTrigDirection) {
      const double theta = FDirection * kRad;
      FCos = std::cos(theta);
      FSin = std::sin(theta);
      FTrigDirection = FDirection;
    }
    const double from = FShape->Latitude();
    const double phi1 = from * kRad;
    if (from != FPlacedLat) {
      FPlacedSin = std::sin(phi1);
      FPlacedCos = std::cos(phi1);
      FPlacedPsi = isometric(phi1);
      FPlacedLat = from;
      FCarried = 0;
    }
    const double delta = meters * kInvRadius;
    const double dPhi = delta * FCos;
    double lat = 0, lng = 0, psi = 0, sin2 = 0, cos2 = 1;
    bool carried = false;
    if (std::fabs(dPhi) <= kShortStep && std::fabs(dPhi) <= kShortStepSec * FPlacedCos &&
        std::fabs(phi1 + dPhi) <= kMaxLat * kRad) {
      double dPsi = 0, invQ = 1;
      shortStep(FPlacedSin, FPlacedCos, dPhi, sin2, cos2, dPsi, invQ);
      psi = FPlacedPsi + dPsi;
      lat = (phi1 + dPhi) * kDeg;
      lng = normalLng(FShape->Longitude() + delta * FSin * invQ * kDeg);
      carried = ++FCarried < kCarriedSteps;
    } else {
      rhumbStep(from, FShape->Longitude(), FCos, FSin, FPlacedPsi, meters, lat, lng, psi, clamped);
    }
    if (!carried) {
      sin2 = std::sin(lat * kRad);
      cos2 = std::cos(lat * kRad);
      psi = isometric(lat * kRad);
      FCarried = 0;
    }
    FDistance += meters;
    if (Heading) {
      if (auto* marker = KindOf<TLWShapeMarker>(FShape)) {
        const double rotation = marker->World() != nullptr ? marker->World()->FRotationAngle : 0.0;
        marker->setAngle(static_cast<int32_t>(std::lround(FDirection + rotation)));
      } else {
        FShape->setAngle(static_cast<int32_t>(std::lround(normalAzimuth(FDirection))));
      }
    }
    // The 0..1 Web-Mercator point of the new position, from its isometric latitude.
    TDPoint mercator;
    mercator.X = lng * (1.0 / 360) + 0.5;
    mercator.Y = std::clamp(0.5 - psi * (0.5 / kPi), 0.0, 1.0);
    SetPositionProjected(*FShape, lat, lng, mercator);
    // Where the shape stands now (a host's move event may have put it elsewhere or kept it).
    if (FShape != nullptr && FShape->Latitude() == lat) {
      FPlacedLat = lat;
      FPlacedSin = sin2;
      FPlacedCos = cos2;
      FPlacedPsi = psi;
    }
  }
  if (timedOut || clamped) FStop = true;
  TLWAnimationShape::Animation();
}

// =============================================================================================
// MoveOnPath

TLWAnimationMoveOnPath::TLWAnimationMoveOnPath(TLWShapeLine* AShapeLine, double Position, double SpeedInKmH)
    : TLWAnimationShape(0), FSpeedKmH(SpeedInKmH), FDistance(std::max(0.0, Position)) {
  FStop = true;
  setShapeLine(AShapeLine);
}

bool MovesOnPath(const TLWAnimationShape* Animation) noexcept {
  return dynamic_cast<const TLWAnimationMoveOnPath*>(Animation) != nullptr;
}

void TLWAnimationMoveOnPath::setShapeLine(TLWShapeLine* Value) {
  FLine = Value;
  FLineList = Value != nullptr ? Value->Parent() : nullptr;
  FLineManager = Value != nullptr ? Value->getOwnerShapes() : nullptr;
  FLineId = Value != nullptr ? Value->Id() : 0;
  FLineGroup = Value != nullptr ? Value->getGroup()->Name() : std::string();
  FVertexCount = -1;
  FCumulative.clear();
  if (Value == nullptr) return;
  if (auto* next = dynamic_cast<TLWAnimationMoveOnPath*>(FAnimations.get())) next->setShapeLine(Value);
}

bool TLWAnimationMoveOnPath::lineAlive() {
  if (FLine == nullptr || FLineManager == nullptr) return false;
  // The group, then the list, then the line, each found from the manager before it is read: a
  // freed line (or group) is never touched.
  if (!FLineManager->isExistsShapes(FLineGroup)) return false;
  TLWShapes* group = FLineManager->getShapes(FLineGroup);
  TLWShapeList* list = nullptr;
  if (static_cast<TLWShapeList*>(group->Lines()) == FLineList)
    list = group->Lines();
  else if (static_cast<TLWShapeList*>(group->Polygones()) == FLineList)
    list = group->Polygones();
  if (list == nullptr || list->IndexOf(FLine) < 0) return false;
  return FLine->Id() == FLineId;
}

void TLWAnimationMoveOnPath::forgetLine() {
  FLine = nullptr;
  FLineList = nullptr;
  FLineManager = nullptr;
  FStop = true;
  setAnimations(nullptr);
}

TLWShapeLine* TLWAnimationMoveOnPath::ShapeLine() {
  if (FLine != nullptr && !lineAlive()) forgetLine();
  return FLine;
}

void TLWAnimationMoveOnPath::refreshLengths() {
  const TLWShapeLine& line = *FLine;
  const int32_t count = line.Count();
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += line.Path(i)->FLat + 3.0 * line.Path(i)->FLng;
  if (count == FVertexCount && sum == FVertexSum) return;
  FVertexCount = count;
  FVertexSum = sum;
  FCumulative.assign(count > 0 ? static_cast<size_t>(count) : 0, 0.0);
  for (int32_t i = 1; i < count; ++i) {
    double meters = 0, azimuth = 0;
    RhumbInverse(line.Path(i - 1)->FLat, line.Path(i - 1)->FLng, line.Path(i)->FLat, line.Path(i)->FLng, meters,
                 azimuth);
    FCumulative[static_cast<size_t>(i)] = FCumulative[static_cast<size_t>(i - 1)] + meters;
  }
}

double TLWAnimationMoveOnPath::PathLength() {
  if (ShapeLine() == nullptr) return 0;
  refreshLengths();
  return FCumulative.empty() ? 0 : FCumulative.back();
}

namespace {

// The position Meters along the line whose cumulative segment lengths are Cumulative.
bool positionOn(const TLWShapeLine& Line, const std::vector<double>& Cumulative, double Meters, double& Lat,
                double& Lng, int32_t& Segment, double& HeadingDeg) {
  const int32_t count = Line.Count();
  if (count == 0) return false;
  if (count == 1) {
    Lat = Line.Path(0)->FLat;
    Lng = Line.Path(0)->FLng;
    Segment = 0;
    HeadingDeg = 0;
    return true;
  }
  const double m = std::clamp(Meters, 0.0, Cumulative.back());
  // The segment holding m: the first whose end lies beyond it (the last one at the very end).
  const auto it = std::upper_bound(Cumulative.begin() + 1, Cumulative.end(), m);
  const auto seg = static_cast<int32_t>(std::min<std::ptrdiff_t>(it - Cumulative.begin(), count - 1) - 1);
  const TLWPointLine& a = *Line.Path(seg);
  const TLWPointLine& b = *Line.Path(seg + 1);
  const double length = Cumulative[static_cast<size_t>(seg) + 1] - Cumulative[static_cast<size_t>(seg)];
  const double fraction = length > 0 ? (m - Cumulative[static_cast<size_t>(seg)]) / length : 1.0;
  alongSegment(a.FLat, a.FLng, b.FLat, b.FLng, fraction, Lat, Lng);
  double meters = 0;
  RhumbInverse(a.FLat, a.FLng, b.FLat, b.FLng, meters, HeadingDeg);
  Segment = seg;
  return true;
}

}  // namespace

bool TLWAnimationMoveOnPath::PositionOnPath(const TLWShapeLine& Line, double Meters, double& Lat, double& Lng,
                                            int32_t& Segment, double& HeadingDeg) {
  std::vector<double> cumulative(static_cast<size_t>(std::max(Line.Count(), 0)), 0.0);
  for (int32_t i = 1; i < Line.Count(); ++i) {
    double meters = 0, azimuth = 0;
    RhumbInverse(Line.Path(i - 1)->FLat, Line.Path(i - 1)->FLng, Line.Path(i)->FLat, Line.Path(i)->FLng, meters,
                 azimuth);
    cumulative[static_cast<size_t>(i)] = cumulative[static_cast<size_t>(i - 1)] + meters;
  }
  return positionOn(Line, cumulative, Meters, Lat, Lng, Segment, HeadingDeg);
}

void TLWAnimationMoveOnPath::Start() {
  FDistance = 0;
  FStop = true;  // so that un-stopping below starts the step time and shows the shape
  setStop(false);
}

void TLWAnimationMoveOnPath::setStop(bool Value) {
  if (Value) {
    FStop = true;
    return;
  }
  TLWShapeLine* line = ShapeLine();
  if (line == nullptr || line->LineType() != ltStraight) {
    FStop = true;
    return;
  }
  if (FStop) {
    FStepTime = StepNowMs();
    if (FShape != nullptr) FShape->setVisible(true);
  }
  FStop = false;
}

void TLWAnimationMoveOnPath::Animation() {
  if (FShape == nullptr || FStop) {
    TLWAnimationShape::Animation();
    return;
  }
  TLWShapeLine* line = ShapeLine();
  if (line == nullptr) return;  // freed: so is the chain
  if (!line->Ready() || line->Count() == 0) {
    TLWAnimationShape::Animation();
    return;
  }
  TLWShape* shape = FShape;
  refreshLengths();
  const double length = FCumulative.back();
  const int64_t now = StepNowMs();
  double step = FSpeedKmH / 3.6 * static_cast<double>(now - FStepTime) / 1000.0;
  if (ComeBack) step = -step;
  if (step != 0) FStepTime = now;
  FDistance = std::clamp(FDistance + step, 0.0, length);
  const bool ended = ComeBack ? FDistance <= 0 : FDistance >= length;
  double lat = 0, lng = 0, heading = 0;
  int32_t segment = 0;
  if (ended) {
    FStop = true;
    const TLWPointLine& end = ComeBack ? *line->Path(0) : *line->Path(line->Count() - 1);
    lat = end.FLat;
    lng = end.FLng;
    FSegment = ComeBack ? 0 : std::max(0, line->Count() - 2);
    if (Heading) shape->setAngle(0);
  } else {
    positionOn(*line, FCumulative, FDistance, lat, lng, segment, heading);
    FSegment = segment;
    if (Heading) {
      if (ComeBack) heading = normalAzimuth(heading + 180.0);
      if (auto* marker = KindOf<TLWShapeMarker>(shape)) {
        const double rotation = marker->World() != nullptr ? marker->World()->FRotationAngle : 0.0;
        marker->setAngle(static_cast<int32_t>(std::lround(heading - rotation)));
      } else {
        shape->setAngle(-static_cast<int32_t>(std::lround(heading)));
      }
    }
  }
  shape->SetPosition(lat, lng);
  TLWAnimationShape::Animation();
  // Last, and nothing of this animation afterwards: the host may free the shape.
  const TNotifyEvent onDriveUp = ended ? OnDriveUp : TNotifyEvent();
  if (OnMove) {
    const TNotifyEvent onMove = OnMove;
    onMove(shape);
  }
  if (onDriveUp) onDriveUp(shape);
}

}  // namespace orvane
