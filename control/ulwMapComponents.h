// Docked components and the overlay layout of a map.
//
// Tools and host controls are docked on the map: TLWComponents keeps the docked entries
// (TLWComponent) in a list and places their controls along the edges and corners of a free
// rectangle, in list order, clear of the scale bar's corner; TLWMapComponents is the map's front
// for it (TOrvaneControl::Components()); TLWCustomTool is the base of docked tools.
//
// TLayoutMap is the transparent layout laid over the map in the FMX build (the map's
// OverlayScreen): it holds the docked controls, takes no input itself, and paints the
// attribution, legend images at eight positions and the paint callbacks other parts register.
// It sits beside the map on the map's parent, so it does not turn with a rotated map. The VCL
// build docks the controls on the map itself and has no overlay layout.
//
// Positions are whole pixels of the layout (the map's control pixels). Halves are integer
// divisions that truncate toward zero.
//
// Life: the map owns its TLWMapComponents (which owns the list and its entries) and its layout.
// Docked controls belong to whoever made them (a spacer belongs to the map): an entry whose
// control is freed keeps its place in the list without a control and takes no room; a tool
// whose map is freed forgets the map and its entry.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/ui/lwUI.h"
#include "tiles/ulwNativeTileServer_values.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TCanvas;
class TBitmap;
class TTileServerInfo;
class TLWComponents;
class TLWCustomTool;
class TLWCanvas;

// Where a docked control goes: the first word names the edge along which entries stack, the
// second the corner they start from; the lwAl values also stretch the control across the free
// length of that edge. The order is part of the interface.
enum TLWComponentAlign : uint8_t {
  lwNone,
  lwTopLeft,
  lwTopRight,
  lwBottomLeft,
  lwBottomRight,
  lwLeftTop,
  lwRightTop,
  lwLeftBottom,
  lwRightBottom,
  lwTopCenter,
  lwBottomCenter,
  lwLeftCenter,
  lwRightCenter,
  lwAlTopLeft,
  lwAlTopRight,
  lwAlBottomLeft,
  lwAlBottomRight,
  lwAlLeftTop,
  lwAlRightTop,
  lwAlLeftBottom,
  lwAlRightBottom
};

enum TLWCustomToolLayout : uint8_t { ctlVertical, ctlHorizontal };

class TLWComponent;
using TLWComponentRemove = std::function<void(TLWComponent* Component)>;
using TLWComponentMove = std::function<void(TLWComponent* Component, int32_t NewIndex)>;

// What the docked layout reads of the map's scale bar: whether it shows, the corner it occupies,
// the extent of its last drawing (Top, Height) and its width and margins (pixels).
struct TScaleBarExtent {
  bool Visible = false;
  TAnchorPosition AnchorPosition = apBottomLeft;
  int32_t Top = 0;
  int32_t Height = 0;
  int32_t ScaleWidth = 0;
  int32_t XMargin = 10;
  int32_t YMargin = 10;
};

// One docked entry: a name, a control (not owned) and its alignment.
class TLWComponent : public TObject {
public:
  TLWComponent() = default;
  ~TLWComponent() override;
  TLWComponent(const TLWComponent&) = delete;
  TLWComponent& operator=(const TLWComponent&) = delete;

  const std::string& Name() const noexcept { return FName; }
  // The docked control; nil once that control was freed.
  ui::TControl* Component() const noexcept { return FComponent; }
  void setComponent(ui::TControl* Value);
  TLWComponentAlign Align() const noexcept { return FAlign; }
  void setAlign(TLWComponentAlign Value);
  // Position of the control, rounded; setting it moves the control only when the entry is not
  // aligned (lwNone). 0 without a control.
  int32_t Left() const;
  int32_t Top() const;
  void setLeft(int32_t Value);
  void setTop(int32_t Value);
  // Size of the control, rounded.
  int32_t Width() const;
  int32_t Height() const;
  void setWidth(int32_t Value);
  void setHeight(int32_t Value);
  bool Visible() const;
  void setVisible(bool Value);
#if !LW_VCL
  float Opacity() const;
  void setOpacity(float Value);
#endif
  // The fill of a plain rectangle (the VCL build's panel); 0 for any other control.
  TAlphaColor Color() const;
  void setColor(TAlphaColor Value);
  // Takes the entry out of its list (which frees it), or moves it to NewIndex there.
  void Remove();
  void Move(int32_t NewIndex);

  // Raised after a size, visibility, alignment or control change (after the re-alignment).
  TNotifyEvent OnChange;

private:
  friend class TLWComponents;
  friend class TLWCustomTool;
  // The re-alignment of the list, then OnChange.
  void changed();
  // Takes Value as the control, watching for its end.
  void attach(ui::TControl* Value);

  std::string FName;
  ui::TControl* FComponent = nullptr;
  int32_t FFreeNotification = 0;  // on FComponent
  TLWComponentAlign FAlign = lwNone;
  TNotifyEvent FOnUpdate;
  TLWComponentRemove FdoRemove;
  TLWComponentMove FdoMove;
  std::function<void()> FOnFree;  // the tool that keeps this entry
};

// The docked entries of a map and their placement inside the free rectangle (FLeft, FTop,
// FRight, FBottom) with the margin FMargin between them.
class TLWComponents : public TObject {
public:
  explicit TLWComponents(TOrvaneControl* AMap);
  // Clears the list (every control is hidden).
  ~TLWComponents() override;
  TLWComponents(const TLWComponents&) = delete;
  TLWComponents& operator=(const TLWComponents&) = delete;

  // Docks AComponent under AName: an entry of that name is reused (its former control hidden),
  // otherwise one is appended. The control is made visible and the list re-aligns.
  TLWComponent* Add(const std::string& AName, ui::TControl* AComponent, TLWComponentAlign AAlign);
  // The first entry of that name (case-sensitive); nil for an empty name or none.
  TLWComponent* Find(const std::string& AName) const;
  int32_t IndexOf(const std::string& AName) const;
  int32_t IndexOf(const TLWComponent* AComponent) const;
  // Nil outside the list.
  TLWComponent* getComponent(int32_t index) const;
  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  // Only when both indexes are inside the list; no re-alignment (the next change does it).
  void Move(int32_t CurIndex, int32_t NewIndex);
  // Remove by name: the control is hidden, the entry freed, the list re-aligned.
  void Remove(const std::string& AName);
  // Remove by index: the control is hidden and loses its parent, the entry is freed, the list
  // re-aligns; nothing outside the list.
  void Remove(int32_t index);
  void Remove(TLWComponent* AComponent);
  // Hides every control and frees every entry; no re-alignment.
  void Clear();

  int32_t Top() const noexcept { return FTop; }
  int32_t Left() const noexcept { return FLeft; }
  int32_t Bottom() const noexcept { return FBottom; }
  int32_t Right() const noexcept { return FRight; }
  int32_t Margin() const noexcept { return FMargin; }
  // Each stores the value and re-aligns.
  void setTop(int32_t Value);
  void setLeft(int32_t Value);
  void setBottom(int32_t Value);
  void setRight(int32_t Value);
  void setMargin(int32_t Value);
  // Places every entry that has no name or whose control is visible, in list order.
  void doCheckAlign();
  // The rectangles of the docked controls that show (visible, of a size above 0), in their
  // parent's coordinates: what the map's own drawings keep out of.
  std::vector<TRectF> Occupied() const;

private:
  void bind(TLWComponent& Entry);
  void placeAll();

  TOrvaneControl* FMap;
  std::vector<std::unique_ptr<TLWComponent>> FList;
  int32_t FTop = 3, FLeft = 3, FBottom = 0, FRight = 0;
  int32_t FMargin = 3;
  bool FAligning = false, FAlignAgain = false;
};

// The map's front for its docked components.
class TLWMapComponents : public TObject {
public:
  explicit TLWMapComponents(TOrvaneControl* AMap);
  ~TLWMapComponents() override;
  TLWMapComponents(const TLWMapComponents&) = delete;
  TLWMapComponents& operator=(const TLWMapComponents&) = delete;

  // Docks a control: nil for a nil control; an empty name becomes the control's class name. The
  // control's parent becomes the layout above the map (the map itself in the VCL build, or when
  // the map has no layout).
  TLWComponent* Add(const std::string& AName, ui::TControl* AComponent, TLWComponentAlign AAlign);
  // A spacer: a hidden square of AMargin pixels, docked without a name, that takes room.
  TLWComponent* Add(int32_t AMargin, TLWComponentAlign AAlign);
  void Remove(TLWComponent* AComponent) {
    FLWComponents->Remove(AComponent);
    checkImagePaint();
  }
  void Remove(const std::string& AName) {
    FLWComponents->Remove(AName);
    checkImagePaint();
  }
  void Remove(int32_t index) {
    FLWComponents->Remove(index);
    checkImagePaint();
  }
  int32_t IndexOf(const std::string& AName) const { return FLWComponents->IndexOf(AName); }
  void Move(int32_t CurIndex, int32_t NewIndex) { FLWComponents->Move(CurIndex, NewIndex); }
  void Clear() {
    FLWComponents->Clear();
    checkImagePaint();
  }
  int32_t Count() const noexcept { return FLWComponents->Count(); }
  TLWComponent* getComponent(int32_t index) const { return FLWComponents->getComponent(index); }
  TLWComponents* LWComponents() const noexcept { return FLWComponents.get(); }
#if LW_VCL
  // Docked pictures (ui::TImage) are painted by the map on its own surface, after its shapes:
  // each visible one with a picture at its entry's left and top, at its own size, at its Tag as
  // opacity (per cent) when Tag is 1 or more, else opaque. The image control itself draws nothing
  // while it is docked (its opacity is 0); it keeps its place and takes its input.
  void doTImagePaint(TLWCanvas& Canvas);
  // The observer that calls doTImagePaint, attached to the map while a picture is docked; nil
  // while none is.
  TOrvaneObserver* ImagePaintObserver() const noexcept;
#endif

private:
  // Attaches the picture observer when the first picture is docked, detaches and frees it when
  // none is left (nothing in the other build).
#if LW_VCL
  void checkImagePaint();
  // The observer and the pictures it silenced (ulwMapComponents_vcl.cpp); freeing it detaches
  // the observer and gives the pictures that still exist their opacity back.
  class TImagePaint;
  static void freeImagePaint(TImagePaint* Value);
  std::unique_ptr<TImagePaint, void (*)(TImagePaint*)> FImagePaint{nullptr, &freeImagePaint};
#else
  void checkImagePaint() {}
#endif
  TOrvaneControl* FMap;
  std::unique_ptr<TLWComponents> FLWComponents;
};

// The base of docked tools (zoom bar, legend panel): a control docked through the map's
// components under the tool's name, and what the tool may change of its entry.
class TLWCustomTool : public TObject {
public:
  explicit TLWCustomTool(TOrvaneControl* Map);
  TLWCustomTool(TOrvaneControl* Map, const std::string& Name);
  // Removes the tool's entry (when the map still has it).
  ~TLWCustomTool() override;
  TLWCustomTool(const TLWCustomTool&) = delete;
  TLWCustomTool& operator=(const TLWCustomTool&) = delete;

  virtual void setLayout(TLWCustomToolLayout Value);
  // A change of the entry's alignment or size; descendants rebuild themselves here.
  virtual void doChange() {}

  // Docks AComponent under Name followed by the tool's name, and keeps the entry.
  TLWComponent* Add(const std::string& Name, ui::TControl* AComponent, TLWComponentAlign AAlign);
  // The map; nil once it was freed.
  TOrvaneControl* Map() const noexcept { return FMap; }
  // The tool's entry; nil before Add and once the entry was removed or the map freed.
  TLWComponent* Component() const noexcept { return FComponent; }
  const std::string& Name() const noexcept { return FName; }
  TLWCustomToolLayout Layout() const noexcept { return FLayout; }
  // The entry's values; setting Align, Width or Height calls doChange afterwards.
  TLWComponentAlign Align() const;
  void setAlign(TLWComponentAlign Value);
  int32_t Width() const;
  void setWidth(int32_t Value);
  int32_t Height() const;
  void setHeight(int32_t Value);
  bool Visible() const;
  void setVisible(bool Value);
#if !LW_VCL
  float Opacity() const;
  void setOpacity(float Value);
#else
  TAlphaColor getColor() const;
  void setColor(TAlphaColor Value);
#endif
  // The docked control, and the entry's name.
  ui::TControl* getParent() const;
  std::string getSubName() const;

protected:
  TOrvaneControl* FMap;
  TLWComponent* FComponent = nullptr;
  std::string FName;
  TLWCustomToolLayout FLayout = ctlVertical;

private:
  void keep(TLWComponent* Entry);
  int32_t FMapFreeNotification = 0;
};

// A paint callback of the overlay layout: the code to run with the layout's canvas, and the
// object it belongs to. Two callbacks are the same when they belong to the same object and run
// the same code.
struct TOnDrawToLayoutMap {
  const void* Object = nullptr;
  std::function<void(TCanvas& Canvas)> Code;
  bool operator==(const TOnDrawToLayoutMap& Other) const;
};

// One image the overlay layout paints: a WMS legend (TileServerInfo set) or an image of the
// host, from a bitmap (not owned) or a file or address read through the map's image pool.
class TLayoutMapItemDraw {
public:
  std::string Name;
  TLegendPosition position = lpTopLeft;
  TTileServerInfo* TileServerInfo = nullptr;
  uint8_t Opacity = 100;  // per cent
  TBitmap* FBitmap = nullptr;
  std::string FUrlBitmap;

private:
  friend class TLayoutMap;
  std::shared_ptr<TBitmap> FPoolBitmap;  // the image pool's picture, held while painted
};

// The transparent layout over the map (FMX build).
class TLayoutMap : public ui::TLayout {
public:
  explicit TLayoutMap(TOrvaneControl* AMap);
  ~TLayoutMap() override;

  TOrvaneControl* Map() const noexcept { return FMap; }
  // Registers a paint callback once / unregisters it; both invalidate the map.
  void Add(const TOnDrawToLayoutMap& AValue);
  void Delete(const TOnDrawToLayoutMap& AValue);
  // Adds or updates the item named after the tile server (nothing for nil): it keeps the server
  // description, its WMS legend opacity and its legend bitmap.
  void Add(TTileServerInfo* TileServerInfo);
  // Adds or updates the item of that name with an image read from a file or address, or a
  // bitmap (not owned); the other source is cleared and the server description dropped.
  void Add(const std::string& Name, TLegendPosition position, uint8_t Opacity, const std::string& Url);
  void Add(const std::string& Name, TLegendPosition position, uint8_t Opacity, TBitmap* Bitmap);
  // Frees the first item of that name (case-sensitive).
  void Delete(const std::string& Name);
  // Frees every item that shows the legend of this server description (its server goes).
  void Delete(const TTileServerInfo* TileServerInfo);
  // Sets the opacity (per cent) of the first item of that name; no repaint of its own.
  void UpdateOpacity(const std::string& Name, uint8_t Opacity);
  // Frees every item and forgets every callback.
  void Clear();
  int32_t ItemCount() const noexcept { return static_cast<int32_t>(FDrawList.size()); }
  TLayoutMapItemDraw* Item(int32_t Index) const noexcept;
  int32_t CallbackCount() const noexcept { return static_cast<int32_t>(FDrawToList.size()); }
  // Where the items whose image is there go at the next paint, in the paint's coordinates (the
  // map's drawing pixels), in list order.
  std::vector<TRectF> ItemRects();

protected:
  // The attribution, the images, then the callbacks, on a canvas over the host's picture.
  void Paint(cairo_t* cr) override;

private:
  TLayoutMapItemDraw* find(const std::string& Name) const;
  TLayoutMapItemDraw& findOrAdd(const std::string& Name);
  void invalidateMap();
  // The picture of an item now (nil while its image is not there).
  const TBitmap* picture(TLayoutMapItemDraw& Item);
  // Each item whose image is there, with its picture and where it goes, in list order.
  struct TPlacedItem {
    TLayoutMapItemDraw* Item;
    const TBitmap* Picture;
    TRectF Rect;
  };
  std::vector<TPlacedItem> placeItems();

  TOrvaneControl* FMap;
  std::vector<std::unique_ptr<TLayoutMapItemDraw>> FDrawList;
  std::vector<TOnDrawToLayoutMap> FDrawToList;
  // The canvas on the host's surface, kept from one paint to the next.
  std::unique_ptr<TCanvas> FCanvas;
  void* FCanvasTarget = nullptr;
};

// Text with "," ";" ":" CR and LF escaped, for values written into style texts.
std::string EncodeStyleValue(const std::string& text);

}  // namespace orvane
ORVANE_PUBLIC_END
