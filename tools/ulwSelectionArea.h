// TLWSelectArea: the map's editable selection zone, a rectangle or a circle, that the user moves
// and resizes with the mouse while the tool keeps its geographic bounds, its width, height and
// area and a text of these figures up to date.
//
// Everything it shows is an ordinary shape of the map's group "TLWSelectArea": the zone (a polygon
// for the rectangle, a point of interest sized in metres for the circle), the eight square handles
// of the rectangle (tags 0 north, 1 south, 2 east, 3 west edge middles, 4 north-west, 5 south-west,
// 6 north-east, 7 south-east corners) and the labels of the lists.
//
// The figures are those of the zone on the ground, whatever the zoom: the rectangle's bounds are
// those of its ring of vertices, the circle's those of its centre and its radius in metres (half
// its width). Width is the great-circle length of the north edge, Height that of the west edge
// (km); a circle's area is pi r^2 with r = Width / 2, a rectangle's the area of its polygon (km^2).
//
// The map makes the tool on first use of SelectArea and frees it with itself; the tool lets go
// of the map (its group, its shapes) when the map announces that it goes.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "shapes/ulwNativeShape.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWShapes;
class TLWShapePOI;
class TLWShapePolygone;

enum TLWAreaType : uint8_t { atRectangle, atCircle };

// May rewrite the text of the figures before it becomes the zone's label.
using TOnUpdateMetric = std::function<void(TObject* Sender, std::string& value)>;

class TLWSelectArea : public TObject {
public:
  // The group "TLWSelectArea" of Map, a hidden rectangle, opaque black, figures shown.
  explicit TLWSelectArea(TOrvaneControl* Map);
  // Frees the handles, forgets the zone and removes the group from the map.
  ~TLWSelectArea() override;
  TLWSelectArea(const TLWSelectArea&) = delete;
  TLWSelectArea& operator=(const TLWSelectArea&) = delete;

  TLWAreaType AreaType() const noexcept { return FAreaType; }
  // Nothing when unchanged; otherwise the old zone goes and the new one is made with the same
  // visibility, and the figures are renewed.
  void setAreatType(TLWAreaType Value);
  void setAreaType(TLWAreaType Value) { setAreatType(Value); }

  bool Visible() const;
  // Showing places the zone over the middle half of the view (a circle keeps its centre and
  // becomes 1000 m wide) and reports a change; hiding empties the rectangle.
  void setVisible(bool Value);
  bool ShowMetrics() const noexcept { return FShowMetrics; }
  // The figures' label and the handles' hints follow it.
  void setShowMetrics(bool Value);
  TAlphaColor Color() const noexcept { return FColor; }
  // Outline, fill (at opacity 10) and label colours.
  void setColor(TAlphaColor Value);

  // The bounds as last stored (degrees).
  double NELat() const noexcept { return FNELat; }
  double NELng() const noexcept { return FNELng; }
  double SWLat() const noexcept { return FSWLat; }
  double SWLng() const noexcept { return FSWLng; }
  TLatLng Center() const noexcept { return FCenter; }
  // The figures of the zone: km, km and km^2.
  double Width() const noexcept { return FWidth; }
  double Height() const noexcept { return FHeight; }
  double Area() const noexcept { return FArea; }
  // The text of the figures as last shown (the zone's description).
  const std::string& MetricText() const noexcept { return FMetricText; }
  TLWShapes* Group() const noexcept { return FGroup; }
  TOrvaneControl* Map() const noexcept { return FMap; }
  // The zone shape (nil once the map went) and the rectangle's handle of a tag (nil when none).
  TLWShape* Shape() const noexcept { return FShape; }
  TLWShapePOI* Handle(int32_t Tag) const;

  // Moves the zone's centre there.
  void setPosition(double Lat, double Lng);
  // Sets the zone's bounds; a circle is centred in the box, as wide as the box's south edge.
  void Boundary(double dNELat, double dNELng, double dSWLat, double dSWLng);
  // Fits the map to the zone.
  void fitBounds();

  TNotifyEvent OnChange, OnClick, OnDblClick, OnRightClick, OnLongPress;
  TOnUpdateMetric OnUpdateMetric;

private:
  void makeShape();
  void wireShape();
  void applyColor();
  void applyLabels();
  void freeHandles();
  void addHandles();
  void showHandles(bool Value);
  void placeHandles(double N, double E, double S, double W);
  void setRing(double N, double E, double S, double W);
  // The zone's bounds on the ground: the rectangle's ring, the circle's centre and radius.
  bool zoneBounds(double& N, double& E, double& S, double& W);
  void storeZoneBounds();
  void moveStep();
  void changeStep();
  void updateFigures();
  void doShapeDrag();
  void doHandleDrag(TLWShape* Handle);
  void doHandleDragEnd(TLWShape* Handle);
  void doCircleResize();
  // The circle's width and height in metres, without a report of the resize.
  void sizeCircle(int32_t Meters);
  void circleEdit(bool Value);
  void removeZone();
  void mapGoes();

  TOrvaneControl* FMap;
  TLWShapes* FGroup = nullptr;
  TLWShape* FShape = nullptr;
  std::array<TLWShapePOI*, 8> FHandles{};
  std::unique_ptr<TOrvaneObserver> FObserver;
  TLWAreaType FAreaType = atRectangle;
  TAlphaColor FColor = 0xFF000000;
  bool FShowMetrics = true;
  bool FMoved = false;
  bool FSilentResize = false;
  bool FPlacingHandles = false;
  bool FRemaking = false;
  double FNELat = 0, FNELng = 0, FSWLat = 0, FSWLng = 0;
  TLatLng FCenter{};
  double FWidth = 0, FHeight = 0, FArea = 0;
  std::string FMetricText;
};

}  // namespace orvane
ORVANE_PUBLIC_END
