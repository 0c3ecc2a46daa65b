// TLWShapeListHeatMap: the heat-map view of a marker or point-of-interest list. It shows the
// list's shapes as a heat map through a heat-map layer of the list's map (made on first use),
// fills that layer with the shapes' positions and weights, and switches between the heat map and
// the shapes by zoom: up to the heat map's MaxZoom the heat map shows and the list hides, above
// it the list shows and the heat map hides.
//
// The layer is the layer module's TLWHeatmapLayer (layers/ulwNativeLayer_heatmap.h), reached
// here through TLWHeatmapLayerFront, what this view needs of it; the layer module installs the
// maker at start-up. A list of a group without a map control, or a build without that module,
// gets no layer: the view then does nothing and reads its defaults.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/ulwMapUtil_observer.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "rendering/ulwHeatmap.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;  // control/ulwOrvaneControl.h
class TLWShapeList;    // shapes/ulwNativeShape.h

// What the heat-map view of a list uses of a heat-map layer (implemented by TLWHeatmapLayer).
class TLWHeatmapLayerFront : public TObject {
public:
  ~TLWHeatmapLayerFront() override = default;
  // The points: cleared, a size hint, one point added (latitude, longitude, weight).
  virtual void Clear() = 0;
  virtual void setSize(int32_t AValue) = 0;
  virtual void Add(double Lat, double Lng, double Value) = 0;
  // The zoom range in which the heat map shows.
  virtual uint8_t getMinZoom() const = 0;
  virtual void setMinZoom(uint8_t Value) = 0;
  virtual uint8_t getMaxZoom() const = 0;
  virtual void setMaxZoom(uint8_t Value) = 0;
  virtual int32_t getRadius() const = 0;
  virtual void setRadius(int32_t Value) = 0;
  virtual THeatPalette& getPalette() const = 0;
  // The layer is on (it follows the map), and its group is shown.
  virtual bool getVisible() const = 0;
  virtual void setVisible(bool Value) = 0;
  virtual bool getShow() const = 0;
  virtual void setShow(bool Value) = 0;
  // The map's zoom (0 without a map).
  virtual uint8_t MapZoom() const = 0;
  // A calculation ended and its image shows (sender: the layer); the map's zoom changed.
  TNotifyEvent OnUpdate;
  TNotifyEvent OnChangeZoom;
};

// The maker of a map's heat-map layer, installed at start-up by the layer module; while it is
// empty, lists get no layer.
using THeatmapLayerMaker = std::function<std::unique_ptr<TLWHeatmapLayerFront>(TOrvaneControl* Map)>;
THeatmapLayerMaker& HeatmapLayerMaker();

class TLWShapeListHeatMap : public TObject {
public:
  explicit TLWShapeListHeatMap(TLWShapeList* AShapeList);
  // Frees the layer.
  ~TLWShapeListHeatMap() override;
  TLWShapeListHeatMap(const TLWShapeListHeatMap&) = delete;
  TLWShapeListHeatMap& operator=(const TLWShapeListHeatMap&) = delete;

  // Makes the layer when there is none (on the map of the list's group), its zoom change bound
  // to doOnChangeZoom and its update to doOnUpdate. Every operation below calls it first.
  void CheckInitialize();

  // Forwarded to the layer (defaults without one: zoom 2 to 23, radius 25, the default palette).
  uint8_t getMinZoom();
  void setMinZoom(uint8_t Value);
  uint8_t getMaxZoom();
  // Forwards, then (while the view is visible) the zoom switch: the list shows when Value is
  // below the map's zoom, the heat map otherwise.
  void setMaxZoom(uint8_t Value);
  int32_t getRadius();
  void setRadius(int32_t Value);
  void setSize(int32_t Value);
  THeatPalette& getPalette();
  uint8_t MinZoom() { return getMinZoom(); }
  uint8_t MaxZoom() { return getMaxZoom(); }
  int32_t Radius() { return getRadius(); }
  THeatPalette& Palette() { return getPalette(); }

  bool Visible() const noexcept { return FVisible; }
  // The layer's Visible and this flag become Value; showing remembers the list's Show, hiding
  // gives it back to the list.
  void setVisible(bool Value);

  // Refills the layer from the list: cleared; with shapes, each one's position and its weight,
  // the value of its property KeyWeight (its own, else its group's) read as an integer, 1 when
  // missing or not a number; then the zoom switch.
  void Update(const std::string& KeyWeight);

  // The zoom switch, while the view is visible: the list shows above the layer's MaxZoom, the
  // layer's group up to it. A hidden view leaves the list's Show as its owner set it.
  void doOnChangeZoom(TObject* Sender);
  // doOnChangeZoom, then OnUpdate(this).
  void doOnUpdate(TObject* Sender);

  TLWShapeList* ShapeList() const noexcept { return FShapeList; }
  // The layer (nil before the first use, and for a list without a map).
  TLWHeatmapLayerFront* HeatMapLayer() const noexcept { return FHeatMapLayer.get(); }
  TNotifyEvent OnUpdate;

private:
  TOrvaneControl* map() const;

  TLWShapeList* FShapeList;
  std::unique_ptr<TLWHeatmapLayerFront> FHeatMapLayer;
  bool FShow = true;
  bool FVisible = false;
  bool FInitialized = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
