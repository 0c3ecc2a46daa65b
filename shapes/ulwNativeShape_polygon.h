// The filled polygon shape TLWShapePolygone.
//
// A polygon is a line whose ring closes from the last vertex back to the first. It is stroked
// with the line's pen and filled with its own colour at its own fill opacity (or with a bitmap
// read from a file or a data URI). It adds the screen polygon and its closed path, the area and
// the centroid, point-in-polygon tests, ray exits, nearest positions that include the closing
// side, hole links and a pseudo-3D extrusion (walls and roof in the group "LEVEL_" + Id).
//
// A hole ring is a polygon of its own in the same list, linked to its outer polygon through
// HoleParent. The outer polygon's fill leaves the interiors of its rings in the same list empty
// (even-odd fill of the outer ring with its rings); a ring is outlined with its own pen and not
// filled, and it is hovered on its outline only.
//
// Geometry: Area is a planar shoelace over kilometre offsets measured with great-circle
// distances from the south-west corner of the vertices' box, cached until the next change;
// Centroid is the planar centroid in degrees; ContainsLatLng is an even-odd crossing count in
// degrees with half-open edges (a point on a southern edge is inside, on a northern edge
// outside).
//
// Threads: main thread, as lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "rendering/lwCanvas.h"
#include "rendering/lwPathData.h"
#include "shapes/ulwNativeShape_line.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {


class TLWShapePolygone : public TLWShapeLine {
public:
  static constexpr TLWShapeKind ShapeKind = skPolygone;
  TLWShapeKinds Kinds() const noexcept override { return TLWShapeLine::Kinds() + TLWShapeKinds{skPolygone}; }
  // ---- Copies (shapes/ulwNativeShape_copy.cpp)
  TLWShapePolygone* CopyToGroup(TLWShapes* group) override;
  TLWShapePolygone* CopyToGroupAndRemove(TLWShapes* group) override;

  // A polygon of the list AOwner: colour and fill colour _SHAPE_COLOR_DEFAULT, fill opacity 50,
  // solid fill, flat; size unknown (-1); draw-key class 1.
  explicit TLWShapePolygone(TLWShapeList* AOwner);
  ~TLWShapePolygone() override;

  // ---- Geometry ------------------------------------------------------------------------------
  // Area in km²; 0 below three vertices.
  double Area();
  // Centroid; (-77, -77) below three vertices and for a ring of zero area.
  TLatLng Centroid();
  // Even-odd test with half-open edges; false below three vertices and for NaN.
  bool ContainsLatLng(double Lat, double Lng) const;
  // From an inside start, walks the great circle of Bearing in steps of deltaKM until it leaves
  // the polygon: the index of the crossed side and the hit point on it. -1, outputs untouched,
  // when the start is outside, deltaKM is not above 0, or the walk does not leave within half the
  // Earth's circumference.
  int32_t PathGetHitLatLng(double startlat, double startlng, double Bearing, double& HitLat, double& HitLng,
                           double deltaKM);
  // The same walk until it leaves the polygon's box: the first point outside it. False under the
  // same conditions.
  bool BoxGetHitLatLng(double startlat, double startlng, double Bearing, double& HitLat, double& HitLng,
                       double deltaKM);

  // ---- Fill ----------------------------------------------------------------------------------
  TAlphaColor FillColor() const noexcept { return FFillColor; }
  void setFillColor(TAlphaColor Value);
  uint8_t FillOpacity() const noexcept { return FFillOpacity; }
  // Clamped to 0..100.
  void setFillOpacity(int32_t Value);
  TBrushStyle Style() const noexcept { return FPolygoneStyle; }
  void SetStyle(TBrushStyle Value);
  // A file name or a "data:" URI of a PNG or JPEG picture. Nothing when unchanged and loaded;
  // otherwise the picture is read again (a picture that cannot be read leaves the plain fill).
  const std::string& BrushFilename() const noexcept { return FBrushFilename; }
  void setBrushFilename(std::string_view Value);
  // The bitmap of the bitmap fill (nil while none is loaded).
  TBitmap* Graphic() const noexcept { return FGraphic.get(); }

  // ---- Holes and extrusion ----------------------------------------------------------------------
  bool asHole() const noexcept { return FasHole; }
  void setAsHole(bool Value) noexcept { FasHole = Value; }
  TLWShapePolygone* HoleParent() const noexcept { return FHoleParent; }
  // Links this ring to its outer polygon (set by the readers); the outer polygon is marked as
  // having holes. Nil unlinks.
  void setHoleParent(TLWShapePolygone* Value);
  int32_t Level() const noexcept { return FLevel; }
  // Builds the extrusion for a height in metres above 0, hides it otherwise.
  void setLevel(int32_t Value);
  // The group of walls and roof (nil before the first setLevel).
  TLWShapes* LevelShapes() const noexcept { return FLevelShapes; }

  // ---- Overrides --------------------------------------------------------------------------------
  void setEditable(bool Value) override;
  void setBorderColor(TAlphaColor Value) override;
  void setBorderSize(int32_t Value) override;
  void Update() override;
  void Draw() override;
  bool IsHover(int32_t iX, int32_t iY) override;
  bool isMinimalSize() override;
  void SaveState() override;
  void RestoreState() override;
  bool UpdateWorldXYPoints() override;
  void UpdateXYPoints() override;
  void BeforeDestruction() override;

  // ---- Exchange formats (shapes/ulwNativeShape_export.cpp)
  // Empty for a hidden polygon or one without vertices. The ring is written closed (the first
  // vertex repeated unless the last already equals it). GPX: a closed track; KML: a placemark
  // referring to the list's style; GeoJSON and WKT: a polygon, empty below three vertices. A hole
  // ring is written as a polygon of its own, as it is kept in its list.
  std::string getToGpx() override;
  std::string getToKml() override;
  std::string getToGeoJSON() override;
  std::string getToWkt() override;

  // The screen polygon (floating-point screen pixels) and its closed path.
  const TPolygon& PXYPoints() const noexcept { return FPXYPoints; }

  // ---- Text record
  // The record: the line record, then brush, fill, style, level and the hole link.
protected:
  void writeRecord(std::string& Out, const TLWRecordIndex& RecordOf) override;
  void readRecord(TLWRecordReader& Reader) override;
public:
  // Reads the record; its "hole" field links the polygon at that position of the list.
  void setTotxt(std::string_view Value) override;

protected:
  bool closedRing() const override { return true; }

private:
  friend class TLWShapePolygoneList;
  // The walk of the ray exits; false for a start outside or a bad step.
  template <class Stop>
  bool walk(double startlat, double startlng, double Bearing, double deltaKM, Stop&& stop, double& lat, double& lng);

  bool FasHole = false;
  TLWShapePolygone* FHoleParent = nullptr;
  // The rings whose outer polygon this is (FHoleParent == this), in the order they were linked;
  // made for the first ring. Painting, hit tests and the destruction of an outer polygon go
  // through them instead of through the whole list of polygons (a list of many polygons with
  // holes was walked once per polygon: its time grew with the square of their number).
  std::unique_ptr<std::vector<TLWShapePolygone*>> FRings;
  int32_t FReadHole = -1;  // the "hole" field of the record read last (-1: none)
  TAlphaColor FFillColor = 0;
  TBrushStyle FPolygoneStyle = bsSolid;
  int32_t FLevel = 0;
  TLWShapes* FLevelShapes = nullptr;
  TPolygon FPXYPoints;
  std::unique_ptr<TPathData> FPathData;
  std::unique_ptr<TBitmap> FGraphic;
  std::string FBrushFilename;
  uint8_t FFillOpacity = 50;
  // The fill saved with SaveState.
  bool FSavedFill = false;
  uint8_t FSavedFillOpacity = 50;
  TAlphaColor FSavedFillColor = 0;
  TPenStyle FSavedPolyPen = psSolid;
  bool FSavedPolyMeterWeight = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
