// The image marker TLWShapeMarker and the font of its text pictures, TLWTextFont.
//
// A marker pins a picture to one geographic point by an anchor. Its picture is, in order of
// precedence: a bitmap set directly, an icon of the image list, a file, http(s) address or
// "data:image/png;base64," URI fetched through the process-wide image pool, SVG path data
// (style siSVG with the path text as file name), a text rendered into a bitmap, or one of the
// built-in pins drawn by the canvas.
//
// Ownership: every picture is held through a std::shared_ptr. A picture from the image pool is
// shared with the pool and with the other markers of the same name; a bitmap given with
// OwnsGraphic set becomes the marker's own; one given without it is only referred to (the
// caller keeps it alive), as are image-list icons. So a marker never frees a picture it does
// not own, whatever the pool does meanwhile (Remove, ClearAndFree, the end of the pool).
//
// A picture that fails for good in the pool (not an image, broken Base64, missing file, HTTP
// error, time-out) leaves a 32 x 32 marker drawn as the built-in pin with an empty file name;
// GraphicError tells why.
//
// Main thread only (loader threads fill new markers while their group is loading).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_observer.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_poistamps.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapeMarkerList;

// A minimal image list: the icons a marker can show by index (not owned by the markers).
class TLWImageList : public TObject {
public:
  int32_t Count() const noexcept { return static_cast<int32_t>(Images.size()); }
  std::vector<std::shared_ptr<TBitmap>> Images;
  // Icon Index at W x H pixels: the icon itself at its own size (or for a size of 0 or less),
  // else a resampled copy the list keeps for later calls (remade when the icon is replaced).
  // nullptr for an index the list does not have or an empty icon.
  std::shared_ptr<TBitmap> Bitmap(int32_t Index, int32_t W, int32_t H);

private:
  struct TSized {
    int32_t Index, W, H;
    std::weak_ptr<TBitmap> Source;
    std::shared_ptr<TBitmap> Picture;
  };
  std::vector<TSized> FSized;
};

// Font of a text marker; a change raises OnChange (the marker renders its text again).
class TLWTextFont : public TObject {
public:
  explicit TLWTextFont(TNotifyEvent Notify) : FOnchange(std::move(Notify)) {}
  bool Bold() const noexcept { return FFontBold; }
  bool Italic() const noexcept { return FFontItalic; }
  int32_t Size() const noexcept { return FFontSize; }
  const std::string& Family() const noexcept { return FFontFamily; }
  void setBold(bool Value);
  void setItalic(bool Value);
  void setSize(int32_t Value);
  void setFamily(const std::string& Value);

private:
  friend class TLWShapeMarker;
  void doChange();
  bool FFontItalic = false;
  bool FFontBold = false;
  int32_t FFontSize = 11;
  std::string FFontFamily;
  TNotifyEvent FOnchange;
};

// Opening of a field-of-view cone in degrees: 0..360.
using TLWAngleFov = uint16_t;

// What a marker keeps of the state most markers never set, made on first use: its text font,
// its field-of-view outline and look, why its picture failed, its saved picture name, its track
// line, a hit box set by hand, the turned copy of its picture and the origin of its picture in a
// sprite sheet.
struct TLWMarkerCold : TLWSlabAllocated {
  std::unique_ptr<TLWTextFont> TextFont;
  std::vector<TPoint> FovPts;
  std::string GraphicError;
  std::string SavedGraphic;  // picture name saved with the look ("hide" hides the marker)
  TLWShape* TrackLine = nullptr;
  std::unique_ptr<TBitmap> RotateBitmap;  // the picture turned by BufAngle degrees
  const TBitmap* RotateSource = nullptr;  // the picture RotateBitmap was made from
  double BufAngle = -600;
  int32_t HitX = -1, HitY = 0, HitW = 0, HitH = 0;  // HitX -1: the whole picture
  int32_t OriginX = 0, OriginY = 0;  // the picture's corner in its sprite sheet
  int32_t FovRadius = 30;
  TLWAngleFov Fov = 0;  // the field of view in degrees, 0: none
  uint8_t FovOpacity = 50;
  bool FovHit = false;
  bool HasSavedGraphic = false;
  TLWEvent<TNotifyEvent> OnLoad;
};

// The name of a marker's picture and what the picture pool last answered for it, held in one
// pointer (most markers have no name): the pool the picture was found in (nullptr: ask again) and
// the pool's removal count then. It reads, is assigned and cleared as a TLWText; a name assigned
// forgets the pool's answer.
class TLWPictureName {
public:
  TLWPictureName& operator=(std::string_view Value) {
    if (Value.empty()) {
      F.reset();
      return *this;
    }
    if (!F) F = std::make_unique<TData>();
    F->Name.assign(Value);
    F->ValidPool = nullptr;
    F->ValidRemovals = 0;
    return *this;
  }
  void clear() noexcept { F.reset(); }
  bool empty() const noexcept { return !F; }
  const std::string& str() const noexcept { return F ? F->Name : TLWText::none(); }
  operator const std::string&() const noexcept { return str(); }
  operator std::string_view() const noexcept { return str(); }
  // The pool's last answer for the name (nullptr and 0 without a name).
  const void* validPool() const noexcept { return F ? F->ValidPool : nullptr; }
  uint32_t validRemovals() const noexcept { return F ? F->ValidRemovals : 0; }
  // Keeps the pool's answer (nothing without a name).
  void keepValid(const void* Pool, uint32_t Removals) noexcept {
    if (F) F->ValidPool = Pool, F->ValidRemovals = Removals;
  }
  void forgetValid() noexcept { keepValid(nullptr, 0); }

private:
  struct TData {
    std::string Name;
    const void* ValidPool = nullptr;
    uint32_t ValidRemovals = 0;
  };
  std::unique_ptr<TData> F;
};

namespace detail {
// The collection pass places plain markers with TLWShapeMarker::placeInWalk; cleared by tests
// that compare it with the pass asking every marker's own calls.
extern bool gMarkersPlacedInWalk;
}  // namespace detail

class TLWShapeMarker : public TLWShape {
public:
  static constexpr TLWShapeKind ShapeKind = skMarker;
  TLWShapeKinds Kinds() const noexcept override { return {skMarker}; }
  // ---- Copies (shapes/ulwNativeShape_copy.cpp)
  TLWShapeMarker* CopyToGroup(TLWShapes* group) override;
  TLWShapeMarker* CopyToGroupAndRemove(TLWShapes* group) override;

  explicit TLWShapeMarker(TLWShapeList* AOwner);
  ~TLWShapeMarker() override;

  // ---- Picture
  const std::string& filename() const noexcept { return FFilename.str(); }
  // Chooses the picture source: a decimal number selects that image-list icon; otherwise the
  // name is kept and, unless the style is siSVG, the picture is asked of the image pool (it
  // arrives later through Draw when it is not there yet). A name starting with "/" or "\" that
  // is no existing file is looked up in the local file cache folder (LocalCacheFolder).
  void setFilename(const std::string& Value);
  int32_t Icon() const noexcept { return FIcon; }
  void setIcon(int32_t Value);
  const TBitmap* Graphic() const noexcept { return FGraphic.get(); }
  // A bitmap the marker owns (OwnsGraphic true), or refers to without owning (OwnsGraphic false:
  // the caller keeps it alive). Nil drops the picture.
  void setGraphic(TBitmap* Value);
  // A shared picture (the image pool's, an image-list icon's).
  void setGraphic(std::shared_ptr<TBitmap> Value);
  bool OwnsGraphic() const noexcept { return FOwnsGraphic; }
  void setOwnsGraphic(bool Value) noexcept { FOwnsGraphic = Value; }
  // Why the named picture could not be shown (empty while none failed).
  const std::string& GraphicError() const noexcept { return FMarkerCold.P ? FMarkerCold.P->GraphicError : TLWText::none(); }
  // Renders Text into the marker's own picture (style siText).
  void setText(const std::string& Text, int32_t FSize, bool FBold, const std::string& FFamily, bool FItalic);
  void setStyleIcon(TLWStyleIcon Value);
  TLWTextFont* TextFont() const noexcept { return FMarkerCold.P ? FMarkerCold.P->TextFont.get() : nullptr; }
  int32_t OriginX() const noexcept { return FMarkerCold.P ? FMarkerCold.P->OriginX : 0; }
  int32_t OriginY() const noexcept { return FMarkerCold.P ? FMarkerCold.P->OriginY : 0; }
  void setOriginX(int32_t Value);
  void setOriginY(int32_t Value);
  bool WaitAnimation() const noexcept { return FWaitAnimation; }
  void setWaitAnimation(bool Value) noexcept { FWaitAnimation = Value; }
  // The rotated picture is cached (angle -600: nothing cached; 777: released).
  double BufAngle() const noexcept;
  // Frees the rotated-picture cache.
  void FreeTempCache();

  // ---- Size and geometry
  int32_t getWidth() override;
  int32_t getHeight() override;
  void sizeAtScale(double DisplayScale, int32_t& W, int32_t& H) override;
  // A marker's width and height are never below the minimal size.
  bool isMinimalSize() override;
  void setWidth(int32_t Value) override;
  void setHeight(int32_t Value) override;
  void setScale(double Value) override;
  // Limited to -360..360 (not reduced modulo 360); without a file name the cone follows.
  void setAngle(int32_t Value) override;
  void setBounds(double NorthEastLatitude, double NorthEastLongitude, double SouthWestLatitude,
                 double SouthWestLongitude);
  bool fitBounds() const noexcept { return FFitBounds; }
  void setFitBounds(bool Value);
  bool isInArea(double SWALat, double SWALng, double NEALat, double NEALng) override;
  bool ShowOnMap(bool isMoving) override;
  void getBounds() override;
  void SetPosition(double dLat, double dLng) override;
  bool getClusterable() const override { return FClusterable; }
  void setClusterable(bool Value);

  // ---- The collection pass's placing (groups/ulwShapesGroup_draw.cpp)
  // What placing a marker reads of its list, its group, its manager and the world, read once for
  // a walk over the list: the world, the style sheet's generation, whether the list is shown at
  // the zoom, the zoom, the tile size and the world's size in pixels.
  struct TWalkPlacing {
    TLWWorldInfo* World = nullptr;
    uint64_t StyleGeneration = 0;
    bool Shown = false;
    bool ChangeProjection = false;
    uint8_t Zoom = 0;
    int32_t TileSize = 0;
    double WorldSize = 0;
  };
  // Fills Placing for the markers of List, when placing one of them asks nothing of the host: a
  // style sheet, no projection of the host's, no display-scale callback (the list's, the
  // manager's, any shape's own). False otherwise: the pass asks each marker's own calls.
  static bool WalkPlacing(const TLWShapeList& List, TWalkPlacing& Placing);
  // What the collection pass of a group that is not a master asks of a shape in its walk, for a
  // marker of this class itself, styled with the sheet's generation, placed at the walk's world
  // and not fitted to bounds, in one call: the flag of the view cleared, the bounds against the
  // view (View, the group's world), the placing of ShowOnMap and the minimal size. The same
  // fields are written as by those calls. General, with nothing written, for any other marker.
  enum class TWalkPlace : uint8_t { General, Hidden, Shown };
  TWalkPlace placeInWalk(const TWalkPlacing& Placing, const TLWWorldInfo& View);
  // ShowOnMap alone for such a marker (Shown: in view), once the pass styled it; General, with
  // nothing written, for any other marker.
  TWalkPlace showOnMapInWalk(const TWalkPlacing& Placing);
  // Styled with that generation of the style sheet (TLWCartoStyles::TimeChanged).
  bool styledWith(uint64_t Generation) const noexcept { return FTimeStyleChanged == Generation; }
  // visibleAsStyled, with what it reads of the list and the group read in Placing.
  bool visibleInWalk(const TWalkPlacing& Placing) const noexcept {
    if (FWorldInfo != Placing.World) return visibleAsStyled();
    return FVisible && FScale != 0 && FOpacity != 0 && Placing.Shown;
  }

private:
  // A marker of this class itself, styled with the sheet's generation, at the walk's world,
  // placed once and not fitted to bounds.
  bool plainIn(const TWalkPlacing& Placing) const;
  // ShowOnMap of such a marker.
  bool showInWalk(const TWalkPlacing& Placing);

public:
  // ---- Hit box and field of view
  // Left, top, right and bottom edges in picture pixels from the picture's top-left corner.
  void setHitBox(int32_t ValueHitX, int32_t ValueHitY, int32_t ValueHitW, int32_t ValueHitH);
  TLWAngleFov Fov() const noexcept { return FMarkerCold.P ? FMarkerCold.P->Fov : 0; }
  // Rounded down to even; the outline gets Fov + 2 points (360 for a full circle).
  void setFOV(int32_t Value);
  int16_t FovAngle() const noexcept { return FFovAngle; }
  void setFovAngle(int16_t Value);
  uint8_t FovOpacity() const noexcept { return FMarkerCold.P ? FMarkerCold.P->FovOpacity : 50; }
  void setFovOpacity(uint8_t Value);
  int32_t FovRadius() const noexcept { return FMarkerCold.P ? FMarkerCold.P->FovRadius : 30; }
  void setFovRadius(int32_t Value);
  bool FovHit() const noexcept { return FMarkerCold.P && FMarkerCold.P->FovHit; }
  const std::vector<TPoint>& FovPoints() const noexcept { return FMarkerCold.P ? FMarkerCold.P->FovPts : noPoints(); }
  // The marker's own cold block is made (a diagnostic: most markers never need one).
  bool HasMarkerCold() const noexcept { return FMarkerCold.P != nullptr; }
  bool IsHover(int32_t x, int32_t y) override;
  bool isHit(int32_t x, int32_t y) override;
  bool isRepaintHover() const override { return FGraphic == nullptr; }

  // ---- Look
  void setBorderColor(TAlphaColor Value);
  void setBorderSize(int32_t Value);
  void setHoverBorder(TAlphaColor Value);
  void setDescription(std::string_view Value) override;
  void setColor(TAlphaColor Value) override;
  void setHoverColor(TAlphaColor Value) override;
  void setSelected(bool Value) override;
  void SaveState() override;
  void RestoreState() override;

  // ---- Exchange formats (shapes/ulwNativeShape_export.cpp)
  // KML: a placemark also when hidden, styled by its picture (an address, or a local file by its
  // name) or else by its colour; GeoJSON: a point feature with its picture as "icon", also when
  // hidden; WKT: a POINT, empty when hidden.
  std::string getToKml() override;
  std::string getToGeoJSON() override;
  std::string getToWkt() override;

  // ---- Track line: a line of the marker's group that records its positions.
  // Created on first use. The line class records the points; here the marker keeps the line.
  TLWShape* getTrackLine();
  // The previous line is removed from its group, unless it is Value itself.
  void setTrackLine(TLWShape* Value);
  bool isTrackLineActive() const;

  // ---- Drawing
  void Draw() override;
  // Draws the marker; a built-in icon that can be is composited from List's stamps.
  void drawIn(TLWShapeMarkerList* List);
  // Draws the marker unscaled and upright at (left, top) into a foreign canvas.
  void DrawTo(int32_t left, int32_t top, TCanvas& canvas) override;

  // The local file cache folder for names starting with "/" or "\"; empty: none.
  static void setLocalCacheFolder(const std::string& Folder);

  // ---- Text record
  // The record: the base fields, then anchor, icon, colours, fit, scale, bounds, icon style and text font.
protected:
  void writeRecord(std::string& Out, const TLWRecordIndex& RecordOf) override;
  void readRecord(TLWRecordReader& Reader) override;
public:

private:
  friend class TLWCartoStyles;  // a marker of a sort styled already takes its fields as they are

  void resetHitBox() noexcept {
    if (FMarkerCold.P) FMarkerCold.P->HitX = -1;
  }
  // Forgets the turned picture; Released tells whether it was released on purpose (FreeTempCache).
  void dropRotated(bool Released) noexcept;
  void applyPoolPicture();
  // Detaches the busy indicator when that is the animation attached.
  void detachWaitAnimation();
  // What a siSVG marker draws: the SVG store's entry Icon, else the name itself.
  std::string svgPathData();
  void renderText();
  void drawPicture(bool forDrawTo);
  // A built-in disc icon with no handler, cone or busy bar (other animations change only what
  // its look holds): composited from the stamp of its look; false (nothing drawn) when the marker
  // must draw itself.
  bool drawStamped(TLWShapeMarkerList& List);
  // The same for a picture drawn as it is (whole, unscaled, unturned, opaque).
  bool drawPictureStamped(TLWShapeMarkerList& List);
  // The label of a marker just composited from a stamp: the stamps queued so far go down first,
  // then the label, on the canvas state drawPicture leaves it.
  void drawStampedLabel(TLWShapeMarkerList& List);
  void DrawFov();
  // Builds the rotated copy of the picture by Degrees (positive: clockwise on screen).
  void rotatePicture(double Degrees);
  bool mapRotated() const;
  double mapRotation() const;
  TLWShapesGroup* manager() const { return getOwnerShapes(); }
  TLWMarkerCold& markerCold() {
    if (FMarkerCold.P == nullptr) FMarkerCold.P = new TLWMarkerCold;
    return *FMarkerCold.P;
  }
  static const std::vector<TPoint>& noPoints() noexcept;

  // Whether the picture named FFilename is in the manager's pool (asked of the pool again only
  // after a removal from it).
  bool validPicture();

  // A picture cut out of a sprite sheet (an origin set).
  bool hasOrigin() const noexcept { return FMarkerCold.P && (FMarkerCold.P->OriginX != 0 || FMarkerCold.P->OriginY != 0); }

  // What every placing of the marker on the view reads, first: the front of the marker's own
  // fields is what PrefetchShape asks for. The small fields come first, in the room the base's
  // last fields leave (a marker takes 400 bytes, a slot of its slab without rounding).
  bool FFitBounds = false;
  bool FOwnsGraphic = true;
  // The look was saved without a picture name while the marker had no cold block (kept here
  // instead of in one).
  bool FSavedNoGraphic = false;
  // FreeTempCache released the turned picture of a marker without a cold block.
  bool FRotateReleased = false;
  bool FWaitAnimation = false;
  bool FInFilename = false;
  int16_t FFovAngle = 0;
  int32_t FIcon = -1;
  // The stamp drawn last and its look, valid while the store's generation is the same (a
  // generation beyond 32 bits is never kept: the store is asked again).
  uint32_t FStampGeneration = 0;
  std::shared_ptr<TBitmap> FGraphic;
  const TLWKeptStamp* FStamp = nullptr;
  // Most markers have none. The pool's answer it keeps is asked again after a removal from the
  // pool; a removal count beyond 32 bits is never kept.
  TLWPictureName FFilename;

public:
  // The marker's cold block, made on first use (see markerCold), and the event kept in it, which
  // starts with the same pointer (see TLWColdEvent).
  union {
    TLWColdRef<TLWMarkerCold> FMarkerCold{nullptr};
    // Raised when the picture named by the file name has arrived and is shown.
    TLWColdEvent<TLWMarkerCold, TNotifyEvent, &TLWMarkerCold::OnLoad> OnLoad;
  };
};

}  // namespace orvane
ORVANE_PUBLIC_END
