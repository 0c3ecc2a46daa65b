// The shape animations: each changes its shape a little at every step of the group's animation
// pass (TLWShapes::AnimationShapes, driven by the map's animation timer) and then, unless said
// otherwise, runs the step of the animation chained to it (TLWAnimationShape::Animations).
//
// Looks: TlwAnimationDash (the dash pattern runs along the outline), TlwAnimationBlink,
// TLWAnimationFade, TLWAnimationScale, TLWAnimationFadePOI, TLWAnimationRadiusFov,
// TLWAnimationSwapColorBorderColor, TLWAnimationShapeColor, TLWAnimationMarkerFilename (a flip
// book of pictures), TLWAnimationMarkerZoomFilename (a picture per zoom). Host code:
// TLWAnimationCustom. Lines: TLWAnimationDrawPath draws a line progressively. Movers:
// TLWAnimationMoveToDirection (a constant compass heading) and TLWAnimationMoveOnPath (along a
// line). The hint animations (auto-show, auto-hide) are in groups/ulwShapesGroup.h, the busy
// indicator in groups/ulwShapesGroup_wait.h.
//
// Time: every animation reads the library clock (platform/lwClock.h) through
// TLWAnimationShape::StepNowMs: the group's pass reads it once and all the animations it steps
// step at that time. What an animation does at a time depends on that time, not on how often the
// timer stepped it: fades and the line drawing
// follow the time since they began, and the movers keep fractional speeds and distances, so a
// mover at 3 km/h stepped every 16 ms moves, and a 1 km run at 36 km/h takes 100 s at any
// cadence.
//
// Paths: a mover goes along rhumb lines (constant compass heading), the lines a map in Web
// Mercator draws straight. TLWAnimationMoveToDirection keeps its heading; TLWAnimationMoveOnPath
// follows each segment of its line as the map draws it, between the vertices, and measures
// lengths along those rhumb lines on the sphere of radius 6378.137 km.
//
// End: an animation taken off a shape (by the host, by its MaxAnimation budget, or when it ends
// itself) undoes what it changed: the saved sizes, colours, opacity or scale come back, a blinking
// shape is left visible and a line being drawn is drawn whole. A shape being freed is left alone.
//
// Wrong kinds of shape: TLWAnimationFadePOI raises "only TLWShapePOI ! " when attached to
// anything but a point of interest, TLWAnimationRadiusFov detaches itself and raises
// "only TLWShapeMarker ! " for anything but a marker; the others do nothing on the shapes they
// do not apply to (Dash detaches itself).
//
// Threads: the main thread, under the manager's lock, like the pass that steps them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil_colors.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapeLine;    // shapes/ulwNativeShape_line.h
class TLWShapeList;    // shapes/ulwNativeShape.h

// ---- Looks ----------------------------------------------------------------------------------

// The dash pattern of a point of interest, line or polygon turns by one dash and gap (two
// entries) toward its end at every step. Other shapes: the animation detaches itself.
class TlwAnimationDash : public TLWAnimationShape {
public:
  explicit TlwAnimationDash(int64_t Value = 0) : TLWAnimationShape(Value) {}
  void InitAnimation() override;
  void Animation() override;
};

// The shape's visibility toggles at every step (a line keeps its vertex texts hidden). No chain.
// Ending leaves the shape visible.
class TlwAnimationBlink : public TLWAnimationShape {
public:
  explicit TlwAnimationBlink(int64_t Value = 0) : TLWAnimationShape(Value) {}
  ~TlwAnimationBlink() override;
  void InitAnimation() override;
  void Animation() override;
  void FreeAnimation() override;

private:
  bool FShown = true;
};

// The opacity (and the fill opacity of polygons and points of interest) falls from StartOpacity
// to MinOpacity in ValueDuration ms per StartOpacity points, then rises back at the same pace,
// and so on; each phase follows the time since it began. A duration of 0 or less swings the
// whole range at every step. Ending puts StartOpacity back.
class TLWAnimationFade : public TLWAnimationShape {
public:
  explicit TLWAnimationFade(int64_t ValueDuration);
  ~TLWAnimationFade() override;
  void InitAnimation() override;
  void Animation() override;
  void FreeAnimation() override;

  int64_t Duration() const noexcept { return FDuration; }
  int32_t StartOpacity = 50;
  int32_t MinOpacity = 0;
  // 1 while falling, -1 while rising.
  int32_t Direction() const noexcept { return FDirection; }

private:
  void apply(int32_t Opacity);
  void step(int32_t Opacity);
  int64_t FDuration;
  int32_t FDirection = 1;
  int32_t FOpacity = 50;
};

// The scale grows from StartScale to MaxScale in Step steps, then shrinks back, and so on; it
// turns at both ends without passing them. Ending puts StartScale back.
class TLWAnimationScale : public TLWAnimationShape {
public:
  explicit TLWAnimationScale(int64_t Value = 0) : TLWAnimationShape(Value) {}
  ~TLWAnimationScale() override;
  void Animation() override;
  void FreeAnimation() override;

  int32_t Step = 5;
  double StartScale = 1.0;
  double MaxScale = 1.5;
  int32_t Direction() const noexcept { return FDirection; }

private:
  int32_t FDirection = 1;
};

// A point of interest pulses: its width and height grow by round((MaxSize - StartSize) / Step x
// scale) pixels per step until one passes MaxSize, then shrink until one is below StartSize; with
// StartOpacity not 0 its fill opacity follows the same way within 0..StartOpacity. Attaching
// saves the fill opacity, width and height; taking it off puts them back. Attached to anything
// else it raises Exception "only TLWShapePOI ! ".
class TLWAnimationFadePOI : public TLWAnimationShape {
public:
  explicit TLWAnimationFadePOI(int64_t Value = 0) : TLWAnimationShape(Value) {}
  ~TLWAnimationFadePOI() override;
  void setShape(TLWShape* Value) override;
  void InitAnimation() override;
  void Animation() override;
  void FreeAnimation() override;

  int32_t Step = 10;
  int32_t StartSize = 10;
  int32_t MaxSize = 20;
  int32_t StartOpacity = 50;
  int32_t Direction() const noexcept { return FDirection; }

private:
  void pulse();
  void restore();
  int32_t FDirection = 1;
  int32_t FSavedWidth = 0, FSavedHeight = 0, FSavedFillOpacity = 0;
  bool FSaved = false;
};

// A marker's field-of-view radius goes from StartSize to MaxSize and back by
// round((MaxSize - StartSize) / Step x scale) pixels per step. Attached to anything else it
// detaches itself and raises Exception "only TLWShapeMarker ! ".
class TLWAnimationRadiusFov : public TLWAnimationShape {
public:
  explicit TLWAnimationRadiusFov(int64_t Value = 0) : TLWAnimationShape(Value) {}
  void InitAnimation() override;
  void Animation() override;

  int32_t Step = 10;
  int32_t StartSize = 10;
  int32_t MaxSize = 30;
  int32_t Direction() const noexcept { return FDirection; }

private:
  int32_t FDirection = 1;
};

// Host code run by TLWAnimationCustom with the shape.
using TOnExecuteAnimationCustom = std::function<void(TLWShape* Shape)>;

// Runs OnExecute with the shape at every step once more than Timing ms have passed since the
// last Reset (creation resets). Exceptions of the host code are swallowed.
class TLWAnimationCustom : public TLWAnimationShape {
public:
  explicit TLWAnimationCustom(int64_t Value = 0);
  void Animation() override;
  // Starts the wait again and un-stops the animation.
  void Reset();

  TOnExecuteAnimationCustom OnExecute;
};

// The shape's colour and border colour change places at every step.
class TLWAnimationSwapColorBorderColor : public TLWAnimationShape {
public:
  explicit TLWAnimationSwapColorBorderColor(int64_t Value = 0) : TLWAnimationShape(Value) {}
  void Animation() override;
};

// The shape's colour and hover colour change places at every step (the border colour stays).
// Ending puts both colours back as they were when the animation was attached.
class TLWAnimationShapeColor : public TLWAnimationShape {
public:
  explicit TLWAnimationShapeColor(int64_t Value = 0) : TLWAnimationShape(Value) {}
  ~TLWAnimationShapeColor() override;
  void InitAnimation() override;
  void Animation() override;
  void FreeAnimation() override;

private:
  TAlphaColor FSavedColor = 0, FSavedHoverColor = 0;
  bool FSaved = false;
};

// A marker runs through the pictures of Filenames: at each step, once the current picture has
// loaded, it shows the current frame, then moves on by as many frames as Timing periods have
// passed since the previous step (one at the first step), back to the first after the last.
class TLWAnimationMarkerFilename : public TLWAnimationShape {
public:
  explicit TLWAnimationMarkerFilename(int64_t Value = 0) : TLWAnimationShape(Value) {}
  void Animation() override;

  std::vector<std::string> Filenames;
  int32_t Frame() const noexcept { return FFrame; }

private:
  int32_t FFrame = 0;
  bool FStepped = false;
};

// A marker shows the picture named for the map's zoom (Add), else DefaultFilename. No chain.
class TLWAnimationMarkerZoomFilename : public TLWAnimationShape {
public:
  static constexpr int32_t kZooms = 33;  // zooms 0..32
  explicit TLWAnimationMarkerZoomFilename(const std::string& DefaultFilename);
  // Names the picture of Zoom (below 33; others are ignored).
  void Add(int32_t Zoom, const std::string& Filename);
  void Animation() override;

  std::string DefaultFilename;
  const std::string& Filename(int32_t Zoom) const;

private:
  std::array<std::string, kZooms> FFilenames;
};

// ---- Lines ----------------------------------------------------------------------------------

// A line draws itself from its start to its end over ValueDuration ms: attaching shows 1 % of it
// (the line visible, its vertex texts hidden); each step shows the share of the time passed,
// and Latitude/Longitude give the last vertex drawn. At 100 % the animation ends after the step
// (MaxAnimation 1) and OnDraw is raised with the line. A duration of 0 or less draws it at the
// first step. Taken off before its end, the line is drawn whole; its vertex texts show again.
// Other shapes: nothing.
class TLWAnimationDrawPath : public TLWAnimationShape {
public:
  explicit TLWAnimationDrawPath(int64_t ValueDuration);
  ~TLWAnimationDrawPath() override;
  void InitAnimation() override;
  void Animation() override;
  void FreeAnimation() override;

  int64_t Duration() const noexcept { return FDuration; }
  double Latitude() const noexcept { return FLatitude; }
  double Longitude() const noexcept { return FLongitude; }
  // Percentage drawn so far.
  int32_t Percentage() const noexcept { return FPercent; }
  // Sender: the line.
  TNotifyEvent OnDraw;

private:
  int64_t FDuration;
  int64_t FStart = 0;
  double FLatitude = 0, FLongitude = 0;
  int32_t FPercent = 0;
  bool FEnded = false;
  bool FTextsHidden = false;
};

// ---- Movers ---------------------------------------------------------------------------------

// A shape moves along the compass heading DirectionAngle (degrees from north, clockwise) at
// SpeedInKmH. Made stopped: Start (or un-stopping) sets it going and shows the shape. Each step
// moves it by the distance its speed covers in the time since the previous step, along the rhumb
// line of its heading; with Heading the shape turns to it (markers: plus the map's rotation).
// With TimeOut above 0 it stops after the first step that comes more than TimeOut ms after
// Start. Near a pole it stops at latitude +/-89.9999.
class TLWAnimationMoveToDirection : public TLWAnimationShape {
public:
  TLWAnimationMoveToDirection(double SpeedInKmH, double DirectionAngle);
  void Animation() override;
  // Distance 0 and going from now.
  void Start();
  // Un-stopping restarts the step time (the stopped time is not covered) and shows the shape.
  void setStop(bool Value) override;

  double Speed() const noexcept { return FSpeedKmH; }
  void setSpeed(double KmH) noexcept { FSpeedKmH = KmH; }
  double Direction() const noexcept { return FDirection; }
  void setDirection(double Degrees) noexcept { FDirection = Degrees; }
  // Metres covered since Start.
  double Distance() const noexcept { return FDistance; }
  int64_t TimeOut = 0;
  bool Heading = false;

private:
  double FSpeedKmH;
  double FDirection;
  double FDistance = 0;
  int64_t FStartTime = 0;
  int64_t FStepTime = 0;
  // Kept between steps: the heading's cosine and sine (for FTrigDirection), and the sine, cosine
  // and isometric latitude of the latitude the last step put the shape at (FPlacedLat, degrees),
  // carried from one short step to the next and worked out afresh every so many steps
  // (FCarried counts them), after a long step, or when the shape was put elsewhere.
  double FTrigDirection = std::numeric_limits<double>::quiet_NaN();
  double FCos = 1, FSin = 0;
  double FPlacedLat = std::numeric_limits<double>::quiet_NaN();
  double FPlacedSin = 0, FPlacedCos = 1, FPlacedPsi = 0;
  int32_t FCarried = 0;
};

// A shape moves along ShapeLine at SpeedInKmH from Position metres after its first vertex. Made
// stopped: Start goes from the first vertex (distance 0), un-stopping from where it stands. Each
// step moves it by the distance its speed covers in the time since the previous step (backward
// with ComeBack), following each segment as the map draws it; Segment is the index of the
// segment it is on. With Heading the shape turns along the line (markers: the heading less the
// map's rotation; other shapes: its opposite). OnMove is raised after each move. At the line's
// end (its first vertex with ComeBack) the shape is put on that vertex, its angle reset with
// Heading, the animation stops and OnDriveUp is raised. A line freed meanwhile detaches the
// animation from it (and frees the chain); a line of a type other than straight cannot be
// followed: the animation stays stopped. The line belongs to the same map as the shape.
class TLWAnimationMoveOnPath : public TLWAnimationShape {
public:
  TLWAnimationMoveOnPath(TLWShapeLine* ShapeLine, double Position, double SpeedInKmH);
  void Animation() override;
  void Start();
  void setStop(bool Value) override;

  // The line followed (nil when none, or when it was freed). Setting it hands it to the chained
  // animation when that is a mover on a path too.
  TLWShapeLine* ShapeLine();
  void setShapeLine(TLWShapeLine* Value);
  double Speed() const noexcept { return FSpeedKmH; }
  void setSpeed(double KmH) noexcept { FSpeedKmH = KmH; }
  // Metres from the line's first vertex, along the line.
  double Distance() const noexcept { return FDistance; }
  // The line's length as followed, in metres.
  double PathLength();
  int32_t Segment() const noexcept { return FSegment; }
  bool ComeBack = false;
  bool Heading = false;
  // Sender: the shape.
  TNotifyEvent OnMove;
  TNotifyEvent OnDriveUp;

  // The position Meters along the rhumb lines between the vertices of Line (clamped to the line),
  // with the index of its segment and the heading there (degrees, 0..360). False for a line
  // without vertices.
  static bool PositionOnPath(const TLWShapeLine& Line, double Meters, double& Lat, double& Lng,
                             int32_t& Segment, double& HeadingDeg);

private:
  // The line is still one of its list's (checked by address and id, never through the pointer).
  bool lineAlive();
  void forgetLine();
  void refreshLengths();
  TLWShapeLine* FLine = nullptr;
  TLWShapeList* FLineList = nullptr;
  TLWShapesGroup* FLineManager = nullptr;
  int64_t FLineId = 0;
  std::string FLineGroup;
  double FSpeedKmH;
  double FDistance;
  int64_t FStepTime = 0;
  int32_t FSegment = 0;
  // Lengths of the segments from the first vertex (metres), and the vertices they were made of.
  std::vector<double> FCumulative;
  double FVertexSum = 0;
  int32_t FVertexCount = -1;
};

// ---- The geometry of the movers ---------------------------------------------------------------

// The point Meters along the rhumb line leaving (Lat, Lng) at AzimuthDeg, on the sphere of
// radius 6378.137 km. The latitude stays within +/-89.9999 (Clamped tells when it was held).
void RhumbDestination(double Lat, double Lng, double AzimuthDeg, double Meters, double& Lat2, double& Lng2,
                      bool* Clamped = nullptr);
// Length (metres) and azimuth (degrees, 0..360) of the rhumb line from point 1 to point 2 as a
// Web-Mercator map draws it: the longitudes are not brought across the antimeridian.
void RhumbInverse(double Lat1, double Lng1, double Lat2, double Lng2, double& Meters, double& AzimuthDeg);

}  // namespace orvane
ORVANE_PUBLIC_END
