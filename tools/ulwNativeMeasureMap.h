// TLWNativeMeasureMap: measuring a distance along a line, or the area of a polygon, that the user
// edits on the map.
//
// The tool draws nothing itself: it keeps one editable line and one editable polygon in a shape
// group of the map named after the tool ("MeasureTool" for the tool the map makes), shows the
// one that fits the measure type, and turns its geometry into figures and texts after every
// change of its vertices. While it is shown it takes over two edit settings of the map (a click
// on the map adds a vertex; a click on the last handle does not end the editing) and gives the
// host's values back when it is hidden.
//
// Figures:
// - Distance: the length of the edited line in the large unit of the system: kilometres
//   (metric), statute miles (imperial), nautical miles of 1852 m (nautical). In area mode it is
//   the perimeter of the polygon, its closing side included. Lengths are great-circle lengths
//   (the line's own Distance, sphere of radius 6378.137 km).
// - Area: the area of the polygon on the WGS 84 ellipsoid, in km² (metric, nautical) or square
//   miles (imperial, km² / 2.59). It depends on the vertices only, never on the zoom or the view.
// Texts: see MeasureDistanceText, MeasureMeterToString and MeasureAreaText below.
//
// Threads: main thread (the map's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWShape;
class TLWShapes;
class TLWShapeLine;
class TLWShapePolygone;

enum TLWMeasureType : uint8_t { mtDistance, mtArea };

// ---- Texts and figures -------------------------------------------------------------------------

// Distance for a length of Km kilometres: Km (metric), miles (imperial), nautical miles of
// 1852 m (nautical).
double MeasureDistanceValue(TMesureSystem System, double Km);
// The text of a length of Meters metres:
// - metric: below 1000 m the whole metres ("735 m"), else km with 2 decimals ("1.23 km");
// - imperial: up to 5280 ft the whole feet ("5280 ft"), beyond it miles with 2 decimals
//   ("1.00 mi");
// - nautical: tenths of a nautical mile brought to a round figure (leading digit 1, 2, 3 or 5,
//   or the next power of ten), "0.5 nm" below one nautical mile, "5 nm" from there; a length
//   below a tenth of a nautical mile (185.2 m), which no such figure shows, reads in whole
//   metres ("150 m").
std::string MeasureDistanceText(TMesureSystem System, double Meters);
// The text of a vertex at Meters (whole metres) from the start of the line: as
// MeasureDistanceText, except that metric lengths below 1000 m are written as the whole number
// given and 1000 m already reads "1.00 km".
std::string MeasureMeterToString(TMesureSystem System, int32_t Meters);
// The Area figure of an area of Km2 km²: square miles (imperial, Km2 / 2.59), else Km2.
double MeasureAreaValue(TMesureSystem System, double Km2);
// The text of an area of Km2 km²:
// - metric and nautical: below 0.5 km² the square metres with 2 decimals ("400000.00 m²"), else
//   km² with 2 decimals ("0.50 Km²");
// - imperial: square miles with 2 decimals ("0.39 mi²"); an area that would read "0.00 mi²"
//   (below 0.005 mi², about 0.013 km²) reads in whole square feet ("107639 ft²").
std::string MeasureAreaText(TMesureSystem System, double Km2);

// Area in km² of the ring of vertices (the ring closes by itself) on the WGS 84 ellipsoid: the
// vertices are carried to the sphere of the same area (authalic latitudes) and the spherical
// area of the ring taken with great-circle sides. A ring of fewer than three vertices, or with a
// coordinate that is not finite, measures 0. Sides are taken the short way round in longitude,
// so a ring across the antimeridian measures as drawn. A ring that goes round a pole measures
// the part towards the pole of its own hemisphere.
double GeodesicPolygonArea(const std::vector<TLatLng>& Ring);
// What a measure of a ring keeps for the next measure of the same ring changed at a few vertices
// (a dragged vertex): the ring measured, the pole its triangles were taken with, and the
// spherical excess of each side.
struct TGeodesicAreaTerms {
  std::vector<TLatLng> Ring;
  std::vector<double> Excess;
  double Pole = 0;
};
// GeodesicPolygonArea(Ring), the same figure to the last bit, working out again only the sides
// of the vertices that differ from those Terms kept; Terms then keep Ring's.
double GeodesicPolygonArea(const std::vector<TLatLng>& Ring, TGeodesicAreaTerms& Terms);

// ---- The tool -------------------------------------------------------------------------------

class TLWNativeMeasureMap : public TObject {
public:
  // Bound to Map (a TOrvaneControl) at once; Name is the name of its shape group.
  TLWNativeMeasureMap(TObject* Map, const std::string& Name);
  // Hidden, its shapes let go and the map's edit settings given back.
  ~TLWNativeMeasureMap() override;
  TLWNativeMeasureMap(const TLWNativeMeasureMap&) = delete;
  TLWNativeMeasureMap& operator=(const TLWNativeMeasureMap&) = delete;

  bool Visible() const noexcept { return FVisible; }
  // True: the map's two edit settings are saved and forced, a new line or polygon starts at the
  // centre of the view, OnChange. False: the shapes are emptied and hidden, the settings given
  // back. An unchanged value does nothing.
  void setVisible(bool Value);
  bool MeasureArea() const noexcept { return FMeasureType == mtArea; }
  // A change while shown starts a new measure of the other kind at the centre of the view.
  void setMeasureArea(bool Value);
  TLWMeasureType MeasureType() const noexcept { return FMeasureType; }
  TMesureSystem UnitMeasure() const noexcept { return FUnitMeasure; }
  // While shown: the vertex texts and figures follow at once; OnChange.
  void setUnitMeasure(TMesureSystem Value);
  bool IntermediateDistances() const noexcept { return FIntermediateDistances; }
  void setIntermediateDistances(bool Value);
  bool ShowLabel() const noexcept { return FShowLabel; }
  void setShowLabel(bool Value);
  TAlphaColor Color() const noexcept { return FColor; }
  void setColor(TAlphaColor Value);
  TAlphaColor FillColor() const noexcept { return FFillColor; }
  void setFillColor(TAlphaColor Value);
  TAlphaColor PointColor() const noexcept { return FPointColor; }
  void setPointColor(TAlphaColor Value);
  TPenStyle PenStyle() const noexcept { return FPenStyle; }
  void setPenStyle(TPenStyle Value);
  TPOIShape Pointer() const noexcept { return FPointer; }
  void setPointer(TPOIShape Value);

  // The tool's shape group (nil without a map).
  TLWShapes* Group() const noexcept { return FGroup; }
  // The measured line and polygon (nil until first shown).
  TLWShapeLine* Line() const noexcept { return FLine; }
  TLWShapePolygone* Polygon() const noexcept { return FPolygon; }
  TOrvaneControl* Map() const noexcept { return FMap; }

  double Distance() const noexcept { return FDistance; }
  const std::string& DistanceText() const noexcept { return FDistanceText; }
  double Area() const noexcept { return FArea; }
  const std::string& AreaText() const noexcept { return FAreaText; }

  // The tool's rules of the map's style sheet, given again.
  void resetStyle();

  // Raised when shown, after each change of the measured shape and after a unit change.
  TNotifyEvent OnChange;

private:
  // Binds the tool to a map (nil: none): the previous map gets its settings back.
  void setMap(TOrvaneControl* Value);
  void saveAndForceSettings();
  void restoreSettings();
  void createLine();
  void createPolygon();
  // Wires the events of a new line or polygon of the tool.
  void wire(TLWShapeLine* Shape);
  // The start of a new measure: Shape emptied and filled with the centre and the points at
  // 100 pixels to the north-east (and to the east for the polygon).
  void startAtCentre(TLWShapeLine* Shape, bool Polygon);
  void applyColors();
  // The line's point-creation event: the handle of vertex Index.
  void makeHandle(TLWShapeLine* Line, TLWShapes* Handles, TLWShape*& Handle, double Lat, double Lng, int32_t Index);
  // After a change of the vertices of Shape (its handles made first when they are missing).
  void pathChange(TLWShapeLine* Shape);
  // Shape is edited and has not one handle per vertex.
  bool handlesMissing(TLWShapeLine* Shape) const;
  // A shape of the tool stopped being edited: the tool hides, at once when another shape is
  // edited now or the shape left the tool's group, else on the next turn unless edit mode came
  // back meanwhile (the map takes it away while it changes the zoom, and gives it back).
  void editableChanged(TObject* Sender);
  // The measured shape (the line or the polygon, by the measure type).
  TLWShapeLine* measured() const;
  void doCalc();
  void doCalcArea();
  // The text of a vertex Meters from the start, in the tool's unit (MeasureMeterToString).
  std::string MeterToString(int32_t Meters) const { return MeasureMeterToString(FUnitMeasure, Meters); }
  // The handle of the last vertex of Shape, nil when its handles are not there.
  TLWShape* lastHandle(TLWShapeLine* Shape) const;
  // Vertex texts rebuilt (handles of the visible shape).
  void rebuildTexts();
  // Releases the events of a shape and forgets it.
  void release(TLWShapeLine* Shape);

  TOrvaneControl* FMap = nullptr;
  std::string FName;
  TLWShapes* FGroup = nullptr;
  TLWShapeLine* FLine = nullptr;
  TLWShapePolygone* FPolygon = nullptr;
  TLWMeasureType FMeasureType = mtDistance;
  TMesureSystem FUnitMeasure = msMetric;
  bool FVisible = false;
  bool FHiding = false;
  bool FIntermediateDistances = true;
  bool FShowLabel = true;
  TAlphaColor FColor = 0xFF000000;
  TAlphaColor FFillColor = 0xFF000000;
  TAlphaColor FPointColor = 0xFFFFFFFF;
  TPenStyle FPenStyle = psDash;
  TPOIShape FPointer = poiEllipse;
  int32_t FPrevCount = 0;
  bool FSavedAddPointByClick = false;
  bool FSavedExitClickLastPoint = false;
  double FDistance = 0;
  std::string FDistanceText;
  double FArea = 0;
  std::string FAreaText;
  // The polygon's ring and sides as last measured (a drag step measures two sides anew).
  std::vector<TLatLng> FAreaRing;
  TGeodesicAreaTerms FAreaTerms;
  bool FEndCheckPending = false;
  bool FMakingHandles = false;  // inside the making of handles (a handle, or all of them)
  TDispatchToken FToken;  // the pending end-of-editing check
};

}  // namespace orvane
ORVANE_PUBLIC_END
