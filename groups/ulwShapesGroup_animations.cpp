// The shape animations that change a shape's look, and the animation that runs host code.
#include "groups/ulwShapesGroup_animations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/lwSysUtils.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t roundToInt(double Value) { return static_cast<int32_t>(std::lround(Value)); }

// The border colour of the kinds of shape that have one of their own.
void setBorder(TLWShape* Shape, TAlphaColor Value) {
  // A kind not tested here, such as a polygon, is left as it is.
  if (auto* poi = KindOf<TLWShapePOI>(Shape))
    poi->setBorderColor(Value);
  else if (auto* line = KindOf<TLWShapeLine>(Shape))
    line->setBorderColor(Value);
  else if (auto* marker = KindOf<TLWShapeMarker>(Shape))
    marker->setBorderColor(Value);
  else if (auto* window = KindOf<TLWShapeInfoWindow>(Shape))
    window->setBorderColor(Value);
}

// The fill opacity of the kinds of shape that fill.
void setFill(TLWShape* Shape, int32_t Value) {
  // Lines and markers fall through unchanged, so a fade moves only their overall opacity.
  if (auto* poi = KindOf<TLWShapePOI>(Shape))
    poi->setFillOpacity(Value);
  else if (auto* polygon = KindOf<TLWShapePolygone>(Shape))
    polygon->setFillOpacity(Value);
}

}  // namespace

// =============================================================================================
// Dash

void TlwAnimationDash::InitAnimation() {
  // Any other kind is let go without an error, unlike TLWAnimationRadiusFov, which throws for a
  // shape it cannot use.
  if (KindOf<TLWShapePOI>(FShape) == nullptr && KindOf<TLWShapeLine>(FShape) == nullptr) FShape = nullptr;
}

void TlwAnimationDash::Animation() {
  // Works on its own copy and moves the last two entries to the front: {10, 5, 2, 5} becomes {2,
  // 5, 10, 5}. Moving by two keeps each length in its even or odd place, so dashes stay dashes and
  // gaps stay gaps. Fewer than two entries come back unchanged; the test also keeps rbegin() + 2
  // within the list.
  const auto rotated = [](TDashStyle Dash) {
    if (Dash.size() >= 2) std::rotate(Dash.rbegin(), Dash.rbegin() + 2, Dash.rend());
    return Dash;
  };
  if (auto* poi = KindOf<TLWShapePOI>(FShape)) {
    poi->setCustomDash(rotated(poi->DashStyle()));
    poi->Update();
  } else if (auto* line = KindOf<TLWShapeLine>(FShape)) {
    line->setCustomDash(rotated(line->DashStyle()));
    line->Update();
  }
  TLWAnimationShape::Animation();
}

// =============================================================================================
// Blink

TlwAnimationBlink::~TlwAnimationBlink() { FreeAnimation(); }

// A blink starts shown: its first step hides the shape.
void TlwAnimationBlink::InitAnimation() { FShown = true; }

void TlwAnimationBlink::Animation() {
  // Released before the shape is tested, so it goes even when no shape is left.
  FRetired.reset();
  if (FShape == nullptr) return;
  // Flipped before it is applied: from the true set by InitAnimation, the steps hide, show, hide
  // and so on.
  FShown = !FShown;
  FShape->setVisible(FShown);
  if (auto* line = KindOf<TLWShapeLine>(FShape)) line->setShowText(false);
}

// A blink stopped on a hidden step would leave the shape invisible, so visibility is forced on
// whatever FShown says.
void TlwAnimationBlink::FreeAnimation() {
  if (FShape != nullptr && FShape->Ready()) FShape->setVisible(true);
}

// =============================================================================================
// Fade

TLWAnimationFade::TLWAnimationFade(int64_t ValueDuration) : TLWAnimationShape(0), FDuration(ValueDuration) {}

// Called here because a base destructor can no longer reach this class's FreeAnimation. A second
// call does no harm: it writes the same end values again.
TLWAnimationFade::~TLWAnimationFade() { FreeAnimation(); }

// Needs a shape: FShape is used untested. FOpacity keeps the last value written, which step()
// compares with the next one.
void TLWAnimationFade::apply(int32_t Opacity) {
  FOpacity = Opacity;
  FShape->setOpacity(Opacity);
  setFill(FShape, Opacity);
}

void TLWAnimationFade::step(int32_t Opacity) {
  // A step within the same whole opacity (a slow fade, a quick timer) changes nothing.
  if (Opacity == FOpacity && FShape->Opacity() == Opacity) {
    // Kinds without a fill keep the wanted value here and so pass the comparison below. The
    // shape's own values are read again because other code may have changed them since the last
    // step; a difference makes the step write them back.
    int32_t fill = Opacity;
    if (auto* poi = KindOf<TLWShapePOI>(FShape))
      fill = poi->FillOpacity();
    else if (auto* polygon = KindOf<TLWShapePolygone>(FShape))
      fill = polygon->FillOpacity();
    if (fill == Opacity) return;
  }
  apply(Opacity);
}

// The first phase falls, timed from now, so the shape has to stand at StartOpacity before the
// first step.
void TLWAnimationFade::InitAnimation() {
  FDirection = 1;
  FStartTick = StepNowMs();
  apply(StartOpacity);
}

void TLWAnimationFade::Animation() {
  if (FShape != nullptr) {
    const int64_t now = StepNowMs();
    // The share of the swing the time since this phase began covers: the opacity follows the
    // time, not the number of steps.
    const int64_t elapsed = std::max<int64_t>(0, now - FStartTick);
    // With StartOpacity 100 and FDuration 1000, 250 ms into a phase gives d = 25: a fall shows 75,
    // a rise MinOpacity + 25. A duration of zero or less covers the whole swing at once, so each
    // step jumps to the other end.
    int64_t d = FDuration > 0 ? std::llround(static_cast<double>(StartOpacity) * static_cast<double>(elapsed) /
                                             static_cast<double>(FDuration))
                              : StartOpacity;
    // A late step can cover more than the swing: 5000 ms in the example above gives 500, cut to
    // 100. The cut comes before the narrowing to 32 bits below.
    d = std::min<int64_t>(d, StartOpacity);
    int32_t opacity = FDirection > 0 ? StartOpacity - static_cast<int32_t>(d) : MinOpacity + static_cast<int32_t>(d);
    // Reaching an end turns: the swing is capped at StartOpacity, so a fall to 0 never goes below.
    if (FDirection > 0 && opacity <= MinOpacity) {
      opacity = MinOpacity;
      FDirection = -1;
      // The new phase is timed from this step, so time overrun in the old phase is dropped and the
      // opacity leaves from the end itself.
      FStartTick = now;
    } else if (FDirection < 0 && opacity >= StartOpacity) {
      opacity = StartOpacity;
      FDirection = 1;
      FStartTick = now;
    }
    step(opacity);
  }
  TLWAnimationShape::Animation();
}

void TLWAnimationFade::FreeAnimation() {
  if (FShape != nullptr && FShape->Ready()) apply(StartOpacity);
}

// =============================================================================================
// Scale

TLWAnimationScale::~TLWAnimationScale() { FreeAnimation(); }

void TLWAnimationScale::Animation() {
  if (FShape != nullptr) {
    // The size of one step, without sign, as FDirection carries the sign. From 1.0 to 1.5 with
    // Step 5 it is 0.1. A Step of 0 counts as 1, which avoids the division by zero and crosses the
    // range in one step.
    const double inc = std::fabs((MaxScale - StartScale) / (Step != 0 ? Step : 1));
    // Within a hair of an end counts as the end: 1.0 + 5 x 0.1 is 1.5, not just above it.
    const double eps = 1e-9 * std::max(1.0, std::fabs(MaxScale));
    // Goes on from the scale the shape has now, so a scale set elsewhere between steps is the new
    // starting point.
    double scale = FShape->Scale() + FDirection * inc;
    if (scale >= MaxScale - eps) {
      scale = MaxScale;
      FDirection = -1;
    } else if (scale <= StartScale + eps) {
      scale = StartScale;
      FDirection = 1;
    }
    FShape->setScale(scale);
  }
  TLWAnimationShape::Animation();
}

void TLWAnimationScale::FreeAnimation() {
  if (FShape != nullptr && FShape->Ready()) FShape->setScale(StartScale);
}

// =============================================================================================
// FadePOI

TLWAnimationFadePOI::~TLWAnimationFadePOI() { FreeAnimation(); }

// The look is saved before the first pulse changes it, for restore() to put back. A wrong kind
// throws before anything is saved or handed on, so the previous shape and its saved values stay.
void TLWAnimationFadePOI::setShape(TLWShape* Value) {
  if (Value != nullptr) {
    auto* poi = KindOf<TLWShapePOI>(Value);
    if (poi == nullptr) throw Exception("only TLWShapePOI ! ");
    // Sizes are kept whole: a point wider than 255 pixels comes back as it was.
    FSavedWidth = poi->OriginalWidth();
    FSavedHeight = poi->OriginalHeight();
    FSavedFillOpacity = poi->FillOpacity();
    FSaved = true;
  }
  TLWAnimationShape::setShape(Value);
}

void TLWAnimationFadePOI::pulse() {
  auto* poi = KindOf<TLWShapePOI>(FShape);
  if (poi == nullptr) return;
  // Pixels per step: from 10 to 30 with Step 10 is 2 at scale 1, and 4 at scale 2.
  const int32_t d = roundToInt(static_cast<double>(MaxSize - StartSize) / (Step != 0 ? Step : 1) * poi->Scale());
  const int32_t w = std::max(0, poi->OriginalWidth() + d * FDirection);
  const int32_t h = std::max(0, poi->OriginalHeight() + d * FDirection);
  poi->setWidthHeight(w, h);
  if (StartOpacity != 0) {
    // Within 0..StartOpacity: never negative, never above what the point may show.
    const int32_t top = std::clamp(StartOpacity, 0, 100);
    // The fill moves by the same number as the size, so a step of 2 pixels is also 2 points of
    // opacity, in the same direction.
    poi->setFillOpacity(std::clamp(poi->FillOpacity() + d * FDirection, 0, top));
  }
  // The comparisons are strict, so the turn comes one step past the limit: with MaxSize 30 and
  // steps of 2, the size reaches 32 and then shrinks. One side past its limit is enough to turn
  // both.
  if (w > MaxSize || h > MaxSize)
    FDirection = -1;
  else if (w < StartSize || h < StartSize)
    FDirection = 1;
}

void TLWAnimationFadePOI::InitAnimation() { pulse(); }

void TLWAnimationFadePOI::Animation() {
  pulse();
  TLWAnimationShape::Animation();
}

// Without FSaved the saved fields hold nothing taken from a point, so nothing is written.
void TLWAnimationFadePOI::restore() {
  auto* poi = KindOf<TLWShapePOI>(FShape);
  if (poi == nullptr || !FSaved) return;
  poi->setWidthHeight(FSavedWidth, FSavedHeight);
  poi->setFillOpacity(FSavedFillOpacity);
}

void TLWAnimationFadePOI::FreeAnimation() {
  if (FShape != nullptr && FShape->Ready()) restore();
}

// =============================================================================================
// RadiusFov

void TLWAnimationRadiusFov::InitAnimation() {
  auto* marker = KindOf<TLWShapeMarker>(FShape);
  if (marker == nullptr) {
    // Let go before the throw, so that later steps find no shape of the wrong kind.
    FShape = nullptr;
    throw Exception("only TLWShapeMarker ! ");
  }
  marker->setFovRadius(StartSize);
}

void TLWAnimationRadiusFov::Animation() {
  if (auto* marker = KindOf<TLWShapeMarker>(FShape)) {
    const int32_t d = roundToInt(static_cast<double>(MaxSize - StartSize) / (Step != 0 ? Step : 1) * marker->Scale());
    // Radii stop exactly on the limits: from 10 to 50 with Step 4 at scale 1, a rise gives 20, 30,
    // 40, 50, and the next step 40.
    int32_t radius = marker->FovRadius() + d * FDirection;
    if (radius >= MaxSize) {
      radius = MaxSize;
      FDirection = -1;
    } else if (radius <= StartSize) {
      radius = StartSize;
      FDirection = 1;
    }
    marker->setFovRadius(radius);
  }
  TLWAnimationShape::Animation();
}

// =============================================================================================
// Custom

TLWAnimationCustom::TLWAnimationCustom(int64_t Value) : TLWAnimationShape(Value) { Reset(); }

// Starts the waiting time again, so the host code runs only once more than FTiming has passed from
// here.
void TLWAnimationCustom::Reset() {
  FStartTick = StepNowMs();
  FStop = false;
}

void TLWAnimationCustom::Animation() {
  // The delay must be exceeded: with FTiming 500, a step at 500 ms does nothing and one at 501
  // runs the code. This method does not move FStartTick itself.
  if (FShape != nullptr && OnExecute && StepNowMs() - FStartTick > FTiming) {
    try {
      OnExecute(FShape);
    } catch (...) {
      // Host code cannot break the pass.
    }
  }
  TLWAnimationShape::Animation();
}

// =============================================================================================
// Colours

void TLWAnimationSwapColorBorderColor::Animation() {
  if (FShape != nullptr) {
    // Both colours are read before either is written; otherwise the border would receive the
    // fill's new colour. Two steps bring the first look back.
    const TAlphaColor color = FShape->Color();
    const TAlphaColor border = FShape->BorderColor();
    FShape->setColor(border);
    setBorder(FShape, color);
  }
  TLWAnimationShape::Animation();
}

TLWAnimationShapeColor::~TLWAnimationShapeColor() { FreeAnimation(); }

// The steps exchange the two colours, so stopping after an odd number would leave them swapped;
// FreeAnimation puts this pair back.
void TLWAnimationShapeColor::InitAnimation() {
  FSavedColor = FShape->Color();
  FSavedHoverColor = FShape->HoverColor();
  FSaved = true;
}

void TLWAnimationShapeColor::Animation() {
  if (FShape != nullptr) {
    const TAlphaColor color = FShape->Color();
    // Read before the fill changes and written back after, so the border keeps its colour whatever
    // setColor does to it.
    const TAlphaColor border = FShape->BorderColor();
    FShape->setColor(FShape->HoverColor());
    FShape->setHoverColor(color);
    setBorder(FShape, border);
  }
  TLWAnimationShape::Animation();
}

void TLWAnimationShapeColor::FreeAnimation() {
  // Without FSaved no colours were taken from the shape, and writing the fields would replace its
  // real ones.
  if (FShape == nullptr || !FShape->Ready() || !FSaved) return;
  const TAlphaColor border = FShape->BorderColor();
  FShape->setColor(FSavedColor);
  FShape->setHoverColor(FSavedHoverColor);
  setBorder(FShape, border);
}

// =============================================================================================
// Marker pictures

void TLWAnimationMarkerFilename::Animation() {
  if (auto* marker = KindOf<TLWShapeMarker>(FShape)) {
    const auto count = static_cast<int32_t>(Filenames.size());
    // The current picture has loaded (or the marker shows none): the next frame may come.
    const bool loaded = marker->filename().empty() || marker->Graphic() != nullptr;
    // FFrame is the frame due at this step; it moves on below even while a picture is still
    // loading, so a slow picture costs frames, not time. The range test also covers an empty list.
    if (FFrame >= 0 && FFrame < count && loaded) {
      const std::string& name = Filenames[static_cast<size_t>(FFrame)];
      if (name != marker->filename()) marker->setFilename(name);
    }
    // As many frames as periods passed since the previous step; one at the first step.
    int64_t advance = 1;
    // With FTiming 100, a step 290 ms after the last moves on 3 frames, and one after 20 ms still
    // moves 1. FStepped marks that FLastTick can be measured from.
    if (FStepped && FTiming > 0) advance = std::max<int64_t>(1, std::llround(static_cast<double>(StepNowMs() - FLastTick) / FTiming));
    FStepped = true;
    const int64_t next = FFrame + advance;
    // Running past the end goes to the first frame, without carrying the excess: frame 2 of 4 plus
    // 3 gives 0, not 1.
    FFrame = next >= count ? 0 : static_cast<int32_t>(next);
  }
  TLWAnimationShape::Animation();
}

TLWAnimationMarkerZoomFilename::TLWAnimationMarkerZoomFilename(const std::string& ADefaultFilename)
    : TLWAnimationShape(0), DefaultFilename(ADefaultFilename) {}

// A zoom outside 0 to kZooms - 1 is ignored. An empty name puts that zoom back on DefaultFilename.
void TLWAnimationMarkerZoomFilename::Add(int32_t Zoom, const std::string& Filename) {
  if (Zoom >= 0 && Zoom < kZooms) FFilenames[static_cast<size_t>(Zoom)] = Filename;
}

// Returns a reference into this object, so a later Add for the same zoom changes what the caller
// holds.
const std::string& TLWAnimationMarkerZoomFilename::Filename(int32_t Zoom) const {
  if (Zoom < 0 || Zoom >= kZooms || FFilenames[static_cast<size_t>(Zoom)].empty()) return DefaultFilename;
  return FFilenames[static_cast<size_t>(Zoom)];
}

void TLWAnimationMarkerZoomFilename::Animation() {
  FRetired.reset();
  auto* marker = KindOf<TLWShapeMarker>(FShape);
  if (marker == nullptr || marker->World() == nullptr) return;
  const int32_t zoom = marker->World()->Zoom();
  // Past the table the marker keeps its present picture, although Filename would answer with the
  // default.
  if (zoom >= kZooms) return;
  const std::string& name = Filename(zoom);
  // Set only when the name differs, so an unchanged zoom does not assign the same picture at each
  // step.
  if (name != marker->filename()) marker->setFilename(name);
  marker->Update();
}

}  // namespace orvane
