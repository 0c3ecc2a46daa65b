// Snapping dragged markers and points of interest onto guide lines.
//
// TLWSnapDrag follows a map through an observer of its own: while the user drags one of its
// snap markers it shows, in the group "TLWSnapDrag", a target line from where the drag began to
// the dragged position and, when a guide line lies within SnapDistance, a line to the nearest
// point of that guide and a point on it; at the end of the drag the marker lands on that point.
//
// A guide is its whole outline: for a polygon, the side from its last vertex back to the first
// counts as the others do.
//
// Distances are exact: the nearest point of a guide is found on the screen's plane (Web
// Mercator), its distance is measured in pixels at the map's zoom, or, with MeterDistance, in
// metres on the ellipsoid; nothing is rounded on the way. A guide is a candidate when its
// distance is above 0 and below SnapDistance; among candidates the first in list order wins, and
// a later one only when nearer by more than a thousandth of a pixel (a millimetre in metres), so
// that guides placed at equal distances keep the order they were added in. A marker that lies
// on a guide within that margin counts as on it (distance 0) and does not snap.
//
// Binding: the first marker or guide added binds the tool to its map (observer attached, snap
// group taken from the map); every later element must belong to that map, else EAssertionFailed (in every build)
// "All elements must belong to the same map" and nothing is added. When both lists are empty
// again, the tool lets the map go (observer detached, snap group removed). Shapes the map frees
// leave the lists; when the map itself goes, the tool forgets it.
//
// The guides' extents are measured when a drag (or SnapMarker) begins and when the list
// changes; a guide whose vertices move during a drag is searched at its extent of the drag's
// start.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/ulwMapUtil_observer.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWShape;
class TLWShapes;
class TLWShapeLine;
class TLWShapePOI;

// A guide found for the dragged shape, and where the shape would land on it.
using TOnFutureSnap = std::function<void(TObject* Sender, TLWShape* Guide, double Lat, double Lng)>;

class TLWSnapDrag : public TObject {
public:
  TLWSnapDrag();
  // Clears both lists (letting the map go) and frees the observer.
  ~TLWSnapDrag() override;
  TLWSnapDrag(const TLWSnapDrag&) = delete;
  TLWSnapDrag& operator=(const TLWSnapDrag&) = delete;

  // A marker or point of interest becomes a snap marker: false for any other shape, nil, or one
  // already listed. Binds the tool on first use (see the top of this file).
  bool AddMarker(TLWShape* Marker);
  // A line becomes a guide: false for nil or one already listed.
  bool AddGuide(TLWShapeLine* Guide);
  void RemoveMarker(TLWShape* Marker);
  void RemoveGuide(TLWShapeLine* Guide);
  void ClearMarker();
  void ClearGuide();
  // Makes Marker (a listed snap marker) the snap shape and snaps it at once, as at the end of a
  // drag.
  void SnapMarker(TLWShape* Marker);
  // Puts the dragged shape back where it was when the drag began (with MultipleSelection and a
  // selected snap shape, every selected snap marker back to its own place) and clears the
  // feedback.
  void CancelSnap();

  // Settings.
  bool TargetLine() const noexcept { return FTargetLine; }
  // Stores the flag and clears the feedback.
  void setTargetLine(bool Value);
  bool MultipleSelection() const noexcept { return FMultipleSelection; }
  void setMultipleSelection(bool Value) noexcept { FMultipleSelection = Value; }
  bool MeterDistance() const noexcept { return FMeterDistance; }
  void setMeterDistance(bool Value) noexcept { FMeterDistance = Value; }
  // Pixels, or metres with MeterDistance.
  int32_t SnapDistance() const noexcept { return FSnapDistance; }
  void setSnapDistance(int32_t Value) noexcept { FSnapDistance = Value; }

  // The shape being dragged (the last snap marker pressed) and the guide found last.
  TLWShape* SnapShape() const noexcept { return FSnapShape; }
  TLWShape* SnapGuide() const noexcept { return FSnapGuide; }
  // The bound map (nil while unbound) and the lists.
  TOrvaneControl* Map() const noexcept { return FMap; }
  const std::vector<TLWShape*>& SnapMarkers() const noexcept { return FSnapMarkers; }
  const std::vector<TLWShape*>& GuideLines() const noexcept { return FGuideLines; }
  // The feedback group of the bound map (nil while unbound).
  TLWShapes* SnapGroup();
  // The snap point of the guide found last.
  double SnapLat() const noexcept { return NLat; }
  double SnapLng() const noexcept { return NLng; }

  // Searches the guide nearest to the snap shape (see the top of this file): SnapGuide, SnapLat
  // and SnapLng; nil when none is a candidate.
  TLWShape* FindNearestGuide();
  // The exact distance from (Lat, Lng) to the nearest point of Guide (a polygon's closing side
  // included), in pixels at the map's zoom or in metres, with that point; false for a line of
  // fewer than two points or without a map.
  bool DistanceToGuide(TLWShapeLine* Guide, double Lat, double Lng, bool Meters, double& Distance,
                       double& NearLat, double& NearLng) const;

  TNotifyEvent OnSnap;
  TNotifyEvent OnNoSnap;
  TOnFutureSnap OnFutureSnap;

private:
  void bindTo(TLWShape* Shape);
  void unbindWhenEmpty();
  void forget(TObject* Shape);
  void clearFeedback();
  void doShapeMouseDown(TObject* Sender);
  void doShapeDrag(TObject* Sender);
  void doShapeDragEnd(TObject* Sender);
  void endOfDrag();
  bool isSnapMarker(const TLWShape* Shape) const;
  void setSnapProperty(TLWShape* Guide, bool Value);

  std::unique_ptr<TOrvaneObserver> FObserver;
  TOrvaneControl* FMap = nullptr;
  TLWShapeLine* FSnapLine = nullptr;  // the target line last drawn (in the snap group)
  TLWShapePOI* FSnapPOI = nullptr;    // the snap point last drawn (in the snap group)
  std::vector<TLWShape*> FSnapMarkers;
  std::vector<TLWShape*> FGuideLines;
  TLWShape* FSnapGuide = nullptr;
  TLWShape* FSnapShape = nullptr;
  double NLat = 0, NLng = 0;
  double FPrevLat = 0, FPrevLng = 0;
  // Where each selected snap marker was when the drag began.
  struct TPlace {
    TLWShape* Shape;
    double Lat, Lng;
  };
  std::vector<TPlace> FPrevPlaces;
  // The boxes of the guides (degrees), in list order, measured when a drag or a snap begins and
  // after the list changed: the search passes over the guides whose box is out of reach.
  struct TBox {
    double South, North, West, East;
  };
  std::vector<TBox> FBoxes;
  void measureGuides();
  bool FTargetLine = true;
  bool FMultipleSelection = false;
  bool FMeterDistance = false;
  int32_t FSnapDistance = 15;
};

}  // namespace orvane
ORVANE_PUBLIC_END
