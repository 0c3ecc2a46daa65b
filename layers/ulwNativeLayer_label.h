// The label layer (FMX framework only): an info window showing a shape's hint, tied to each shape
// added to the layer, that follows the shape when it moves, is dragged or its path changes.
//
// A labelled shape points to its label through its second item (_Item) and its own hint is
// switched off; a line's label stands at its middle vertex, a polygon's at its centroid, any
// other shape's at its position. The labels are the layer's group's info windows: neither saved
// nor clickable, without a close button, their content centred.
//
// Failures. Add raises EArgumentException ("TLWShape._Item assigned !") for a shape whose
// second item is already taken by something else; nil and a shape labelled already are ignored.
//
// Threads: main thread.
#pragma once

#include "platform/lwExport.h"

#if !LW_VCL

#include <cstdint>
#include <string>

#include "layers/ulwNativeLayer.h"
#include "shapes/ulwNativeShape_infowindow.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShape;
class TLWShapeInfoWindow;

class TLWNativeLabelLayer : public TLWNativeLayer {
public:
  // Style transparent, colour $00FFFFFC, opacity 100, width 250, vertical anchor automatic (0);
  // the group above every other group of the map.
  TLWNativeLabelLayer(TOrvaneControl* Map, const std::string& Name);
  ~TLWNativeLabelLayer() override;

  // Labels Shape (see the top of this file).
  void Add(TLWShape* Shape);
  // Removes the shape's label when it has one of this layer.
  void Remove(TLWShape* Shape);
  // The width of the shape's label.
  void setWidth(TLWShape* Shape, int32_t Value);
  // The shape's label when it belongs to this layer's group, else nil.
  TLWShapeInfoWindow* getWindow(TLWShape* Shape) const;

  void doOnShapeHint(TObject* Sender) override;
  void doOnShapeMove(TObject* Sender) override;
  void doOnShapeDrag(TObject* Sender) override;
  void doOnPathChange(TObject* Sender) override;

  // Settings of the labels added afterwards.
  TInfoWindowStyle Style() const noexcept { return FStyle; }
  void setStyle(TInfoWindowStyle Value) noexcept { FStyle = Value; }
  TAlphaColor Color() const noexcept { return FColor; }
  void setColor(TAlphaColor Value) noexcept { FColor = Value; }
  uint8_t LabelOpacity() const noexcept { return FOpacity; }
  void setLabelOpacity(uint8_t Value) noexcept { FOpacity = Value; }
  int32_t Width() const noexcept { return FWidth; }
  void setWidth(int32_t Value) noexcept { FWidth = Value; }
  // 0: automatic (10 for a polygon, minus half the shape's height otherwise).
  int32_t YAnchor() const noexcept { return FYAnchor; }
  void setYAnchor(int32_t Value) noexcept { FYAnchor = Value; }

private:
  // Where the label of Shape stands: a polygon's centroid, a line's middle vertex (FollowPath),
  // the shape's position otherwise.
  static bool labelPosition(TLWShape* Shape, bool LineMiddle, double& Lat, double& Lng);
  // The label of Shape when it is one of this layer's windows.
  TLWShapeInfoWindow* labelOf(const TLWShape* Shape) const;
  void moveLabel(TObject* Sender, bool LineMiddle);

  TInfoWindowStyle FStyle = iwsTransparent;
  TAlphaColor FColor = 0x00FFFFFC;
  uint8_t FOpacity = 100;
  int32_t FWidth = 250;
  int32_t FYAnchor = 0;
};

}  // namespace orvane
ORVANE_PUBLIC_END

#endif  // !LW_VCL
