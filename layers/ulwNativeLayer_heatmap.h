// TLWHeatmapLayer: a heat map of weighted points drawn as one picture stretched over the view.
//
// The layer keeps its points (latitude, longitude, weight), and, while it is on (Visible) and the
// map's zoom lies within MinZoom..MaxZoom, follows the map: after each move it spreads the points
// that lie in the view into a heat-map raster (rendering/ulwHeatmap.h) computed on a worker, and
// when that ends the picture goes into one marker of the map's group "_HEATMAP_" (not saved, not
// clickable, left alone by the manager's Clear), stretched over the view the raster was computed
// for. Changes made while a calculation runs are kept and computed once it has ended.
//
// The heat-map view of a marker or point-of-interest list (shapes/ulwNativeShape_heatmap.h) makes
// one layer per list; several layers share the group, each with its own marker.
//
// Lifetime: the layer and its map may be freed in either order; once the map announced its end
// (3030), the layer acts as a layer without a map (nothing shows, getValue answers -2). The
// destructor stops a running calculation (the raster's worker is cancelled and joined) and takes
// the layer's marker out of the group.
//
// Threads: main thread only; the raster's worker touches only the raster.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_observer.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "shapes/ulwNativeShape_heatmap.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TlwHeatMap;       // rendering/ulwHeatmap.h
class TLWShapes;        // groups/ulwShapesGroup.h
class TLWShapeMarker;   // shapes/ulwNativeShape_marker.h

class TLWHeatmapLayer : public TLWHeatmapLayerFront {
public:
  // The raster (10 x 10 until the first calculation); with a map, its group "_HEATMAP_" and the
  // layer's hidden marker. MinZoom 2, MaxZoom the map's maximum zoom (23 without a map).
  explicit TLWHeatmapLayer(TOrvaneControl* _FMap);
  ~TLWHeatmapLayer() override;
  TLWHeatmapLayer(const TLWHeatmapLayer&) = delete;
  TLWHeatmapLayer& operator=(const TLWHeatmapLayer&) = delete;

  // ---- Points
  // Appends a point; a larger weight raises MaxValue. Marks the layer changed; updates with
  // AutomaticUpdate.
  void Add(double Lat, double Lng, double Value) override;
  // Removes the first point equal in all three; whether one was found.
  bool Delete(double Lat, double Lng, double Value);
  // Removes the point whose three numbers start at position Index of the point array (point k
  // starts at 3k); a position that starts no point is ignored.
  void Delete(int32_t Index);
  // No point, MaxValue 0.
  void Clear() override;
  // Reserves room for 300 more numbers (AValue, a number of points, is only a hint).
  void setSize(int32_t AValue) override;
  // Numbers in the point array (3 per point), the points, and the largest weight added since the
  // last Clear.
  int32_t Count() const noexcept { return static_cast<int32_t>(FPoints.size()); }
  int32_t PointCount() const noexcept { return Count() / 3; }
  double MaxValue() const noexcept { return FMaxValue; }
  const std::vector<double>& Points() const noexcept { return FPoints; }

  // ---- Computing and reading
  // Computes the raster of the view when something changed, no calculation runs and the layer
  // is effectively visible; otherwise, when something changed, the update waits (it is made as
  // soon as it can be).
  void Update();
  // The heat at the position: -2 while a calculation runs or waits, when the layer is not
  // effectively visible, when the position lies outside the view or the view is not the one the
  // raster was computed for; -1 outside the raster; else the computed heat.
  int32_t getValue(double Lat, double Lng) const;
  // When effectively visible: the map fits the box of all the points.
  void fitBounds();
  // No calculation runs.
  bool Ready() const;

  // ---- Settings
  bool getVisible() const override { return FVisible; }
  // With a map only: follows the map (or stops), hides the picture, stores the flag, and when
  // effectively visible computes.
  void setVisible(bool Value) override;
  bool Visible() const noexcept { return FVisible; }
  // Visible, with a map whose zoom lies within MinZoom..MaxZoom.
  bool EffectiveVisible() const;
  // The group "_HEATMAP_" shown (true by default).
  bool getShow() const override { return FShow; }
  void setShow(bool Value) override;
  uint8_t getMinZoom() const override { return FMinZoom; }
  // Raised to 2 when lower; applies Visible again.
  void setMinZoom(uint8_t Value) override;
  uint8_t getMaxZoom() const override { return FMaxZoom; }
  void setMaxZoom(uint8_t Value) override;
  uint8_t MinZoom() const noexcept { return FMinZoom; }
  uint8_t MaxZoom() const noexcept { return FMaxZoom; }
  int32_t getRadius() const override;
  // A changed value marks the layer changed and updates.
  void setRadius(int32_t Value) override;
  int32_t Radius() const { return getRadius(); }
  bool PointIsDisc() const;
  void setPointIsDisc(bool Value);
  THeatPalette& getPalette() const override;
  THeatPalette& Palette() const { return getPalette(); }
  // Changes update the picture at most every 100 ms of animation ticks, and each Add, Delete and
  // Clear updates at once.
  bool AutomaticUpdate() const noexcept { return FAutomaticUpdate; }
  void setAutomaticUpdate(bool Value) noexcept { FAutomaticUpdate = Value; }
  // The marker's opacity (0..100) and z-index, the group's z-index.
  uint8_t Opacity() const noexcept { return FOpacity; }
  void setOpacity(uint8_t Value);
  int32_t ZIndex() const noexcept { return FZIndex; }
  void setZIndex(int32_t Value);
  int32_t GroupZIndex() const;
  void setGroupZIndex(int32_t Value);
  uint8_t MapZoom() const override;

  // ---- Parts
  // Nil without a map and once it was freed.
  TOrvaneControl* Map() const noexcept { return FMap; }
  // The marker that shows the picture, and its group (nil without a map).
  TLWShapeMarker* HeatMarker() const;
  TLWShapes* Shapes() const;
  TlwHeatMap& HeatMap() const noexcept { return *FHeatMap; }
  TOrvaneObserver* Observer() const noexcept { return FObserver.get(); }
  // The view bounds of the last calculation.
  double NorthEastLatitude() const noexcept { return FNELat; }
  double NorthEastLongitude() const noexcept { return FNELng; }
  double SouthWestLatitude() const noexcept { return FSWLat; }
  double SouthWestLongitude() const noexcept { return FSWLng; }
  // Something changed since the last calculation; an update waits for the raster.
  bool Changed() const noexcept { return FChanged; }
  bool UpdateWaits() const noexcept { return FUpdateWhenReady; }

private:
  void changed();
  // The map's messages.
  void doChangeBounds(TObject* Sender);
  void doAnimation(TObject* Sender);
  void doChangeZoom(TObject* Sender);
  void mapGone(TObject* Sender);
  // The end of a calculation (the raster's OnUpdate).
  void doCalcDone(TObject* Sender);
  // The group, made with its settings when missing; the marker, made hidden when missing.
  TLWShapes* group() const;
  TLWShapeMarker* marker() const;
  void attach(bool Value);
  bool viewIsStored() const;
  // Radius and spot shape set while the raster computed, given to it once it is done.
  void applyPending();

  TOrvaneControl* FMap = nullptr;
  std::vector<double> FPoints;
  double FMaxValue = 0;
  std::unique_ptr<TlwHeatMap> FHeatMap;
  mutable TLWShapeMarker* FHeatMarker = nullptr;
  std::unique_ptr<TOrvaneObserver> FObserver;
  std::unique_ptr<TOrvaneObserver> FMapWatch;
  bool FAttached = false;
  double FNELat = 0, FNELng = 0, FSWLat = 0, FSWLng = 0;
  double FStoredZoom = -1;
  bool FChanged = false;
  bool FUpdateWhenReady = false;
  bool FPictureFresh = false;  // the marker shows the raster of the stored view
  int64_t FLastUpdate = 0;
  uint8_t FMinZoom = 2;
  uint8_t FMaxZoom = 23;
  bool FAutomaticUpdate = false;
  bool FVisible = false;
  bool FShow = true;
  uint8_t FOpacity = 100;
  int32_t FZIndex = 0;
  int32_t FPendingRadius = -1;
  int8_t FPendingDisc = -1;
};

}  // namespace orvane
ORVANE_PUBLIC_END
