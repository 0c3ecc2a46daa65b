// The mini map: a small second map in a corner of a main map. In overview mode it shows a wider
// area (the main zoom minus DeltaZoom) with the main view drawn on it as a translucent polygon;
// in loupe mode it shows the area under the pointer magnified (the main zoom plus DeltaZoom),
// following the pointer at most every 500 ms. Dragging the overview moves the main map and
// zooming it zooms the main map; a click centres it on the clicked place.
//
// The control is a framework shape filled with BorderColor (the frame) holding a full map of its
// own, inset by BorderSize; it sits on a transparent rectangle laid over the main map (the
// overlay, which takes no input), in the corner AnchorPosition at XMargin and YMargin from the
// main map's edges. A main map made larger than its parent for rotation has its corner moved in
// by half the size difference, so that the mini map stays in the visible corner. The overlay is
// a sibling of the main map and is composed upright, so the mini map does not turn with a rotated
// main map; the overlay's RotationAngle records the counter-turn (minus the main map's angle).
//
// Driving: while one map drives the other, a private flag of the driven side keeps it from
// driving back (the maps' Tag values are the host's and stay untouched).
//
// In the VCL build the control is a panel of BorderColor whose border is BorderSize wide, with
// the mini map filling it; it is placed without the over-size correction and has no overlay
// rotation.
//
// Life: created on a map (the owner), the control binds to it at once; freed with its owner, or
// alone (it then leaves the main map). A main map freed first unbinds it (Map becomes nil).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/ui/lwUI.h"
#include "tiles/ulwNativeTileServer.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneObserver;
class TLWShapePolygone;

class TLWNativeMiniMap : public ui::TControl {
public:
  // The least time between two loupe refreshes that follow the pointer.
  static constexpr int64_t kLoupeGapMs = 500;

  // On a map: bound to it, drawing from the main map's own tile source (TileServer tsOwnerDraw
  // with the main map's tile callbacks). With any other owner: hidden until Map is set.
  explicit TLWNativeMiniMap(ui::TComponent* AOwner);
  ~TLWNativeMiniMap() override;

  // The main map (nil: unbound and hidden).
  TOrvaneControl* Map() const noexcept { return FMap; }
  void setMap(TOrvaneControl* Value);
  // The mini map proper (nil until bound once).
  TOrvaneControl* MiniMap() const noexcept { return FMiniMap; }
  // The transparent rectangle laid over the main map that holds the control.
  ui::TLayout* Overlay() const noexcept { return FOverlay; }
  // The counter-turn of the overlay: minus the main map's rotation (degrees).
  float OverlayRotationAngle() const noexcept { return FOverlayRotation; }

  TAlphaColor BorderColor() const noexcept { return FBorderColor; }
  void setBorderColor(TAlphaColor Value);
  uint8_t BorderSize() const noexcept { return FBorderSize; }
  void setBorderSize(uint8_t Value);
  int32_t XMargin() const noexcept { return FXMargin; }
  void setXMargin(int32_t Value);
  int32_t YMargin() const noexcept { return FYMargin; }
  void setYMargin(int32_t Value);
  TAnchorPosition AnchorPosition() const noexcept { return FAnchorPosition; }
  void setAnchorPosition(TAnchorPosition Value);
  // tsNone: the mini map follows the main map's tile server; anything else is used as it is.
  TTileServer TileServer() const noexcept { return FTileServer; }
  void setTileServer(TTileServer Value);
  // The mini map's tile server settings (nil without a mini map).
  TTileServerInfo* TileServerInfo() const;
  TAlphaColor ViewColor() const noexcept { return FViewColor; }
  void setViewColor(TAlphaColor Value);
  // 0..100 (larger values become 100); 0 hides the view polygon.
  uint8_t ViewOpacity() const noexcept { return FViewOpacity; }
  void setViewOpacity(uint8_t Value);
  // 2..8 (values outside are brought into the range).
  uint8_t DeltaZoom() const noexcept { return FDeltaZoom; }
  void setDeltaZoom(uint8_t Value);
  bool Loupe() const noexcept { return FLoupe; }
  void setLoupe(bool Value);
  // The mini map's current picture (nil without a mini map).
  TBitmap* ScreenShot() const;
  // A header sent with the mini map's tile requests.
  void setTileHeader(const std::string& Name, const std::string& Value);

  // The view polygon (nil before the first refresh) and whether it shows.
  TLWShapePolygone* ViewPolygon() const noexcept { return FViewPolygon; }
  bool ViewPolygonVisible() const;
  // The refresh from the main map (see the top of this file); nothing while the mini map drives.
  void UpdateMiniMap();
  // Places the control in its corner of the main map.
  void Placement();

protected:
  void Paint(cairo_t* cr) override;
  void Resize() override;

private:
  void copyParameters();
  void followTileServer();
  void layOverlay();
  void layMiniMap();
  void showViewPolygon();
  void drawViewPolygon();
  void routeMouseMove(bool Value);
  void doMapFree();
  void doMapMouseMove();
  void doMiniZoom();
  void doMiniMove(double Lat, double Lng);
  void doMiniClick(double Lat, double Lng);

  TOrvaneControl* FMap = nullptr;
  TOrvaneControl* FMiniMap = nullptr;  // owned (a component of this control)
  ui::TLayout* FOverlay = nullptr;     // owned
  std::unique_ptr<TOrvaneObserver> FObserver;
  TLWShapePolygone* FViewPolygon = nullptr;
  bool FFirstUpdate = true;
  int64_t FLoupeTick = 0;
  // The re-entrancy guards: the main map, or the mini map, is being driven by the other.
  bool FMainDriven = false;
  bool FMiniDriven = false;
  // While set, moves of the mini map are the refresh's own.
  bool FMiniMoveRouted = true;
  float FOverlayRotation = 0;

  TAlphaColor FBorderColor = 0xFFFFFFFF;
  uint8_t FBorderSize = 4;
  int32_t FXMargin = 3;
  int32_t FYMargin = 20;
  TAnchorPosition FAnchorPosition = apBottomRight;
  TTileServer FTileServer = tsNone;
  TAlphaColor FViewColor = 0xFFFF0000;
  uint8_t FViewOpacity = 50;
  uint8_t FDeltaZoom = 5;
  bool FLoupe = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
