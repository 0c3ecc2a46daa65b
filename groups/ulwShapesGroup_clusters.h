// Clusters of a group: the markers and points of interest of a clusterable group (TLWShapes)
// that lie close together on the screen are gathered, during the group's collection pass, into
// clusters drawn as one symbol with their number of members (or a pie of categories) in place of
// the shapes themselves.
//
// Ownership: each group owns one TLWClusterManager (settings, categories, pie and picture caches,
// events), one TLWClusterList of TLWCluster objects, and a TLWClusters read-only view of that
// list for the host. Clusters live from one collection pass of their group to the next: every
// rebuild clears the list and forms it anew. A cluster holds plain pointers to shapes of its
// group; the group drops them when those shapes are freed.
//
// Pictures: on a surface that takes stamps (its own bitmap at scale 1), a cluster is drawn by
// compositing a picture of its symbol and count text, made once per look (everything its pixels
// depend on) and kept by the manager, in place of filling, stroking and laying out its text each
// frame; the pictures of a frame are composited together, in drawing order, by the stamp stream
// that composites markers (rendering/ulwGraphics_stamp.h). The symbol under the text is painted
// once per look less its text and copied under each count's text.
//
// Threads: everything here runs on the main thread, inside the group's passes and the control's
// mouse handling, but the forming of a large pass, which may run on a helper thread beside the
// collection walk (see TLWClusterForming). The purge of freed shapes (forgetShape) runs under the
// group's draw-list lock and calls nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_observer.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics_stamp.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_vcl.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShape;      // shapes/ulwNativeShape.h
class TLWShapes;     // groups/ulwShapesGroup.h
class TLWWorldInfo;  // core/ulwMapUtil_world.h
class TLWCanvas;     // rendering/ulwGraphics.h
class TLWStamp;      // rendering/ulwGraphics_stamp.h
struct TLWStampAt;   // rendering/ulwGraphics_stamp.h
class TLWClusterManager;

// The symbol of a cluster. csCategories: a pie of the members' categories; csZIndex: the member
// with the highest z-index is drawn instead of a symbol.
enum TClusterStyle : uint8_t {
  csEllipse, csStar, csRect, csTriangle, csTriangleDown, csHexagon, csDiamond, csCategories, csZIndex
};
// Order of the pie's slices and of the lines of the category hint.
enum TLWCategorieSort : uint8_t { ctsNone, ctsAscending, ctsDescending };

// A category of the pie: the value of the manager's CategorieKey property that selects it
// (compared ignoring case) and its colour.
struct TLWClusterCategorie {
  std::string Categorie;
  TAlphaColor Color = 0;
};

// ---- One cluster ---------------------------------------------------------------------------
class alignas(64) TLWCluster : public TObject {
public:
  explicit TLWCluster(TLWShapes* Group) : FGroup(Group) {}
  TLWCluster(const TLWCluster&) = delete;
  TLWCluster& operator=(const TLWCluster&) = delete;

  TLWShapes* Group() const noexcept { return FGroup; }
  // The centre: the mean of the members' positions (degrees).
  double Latitude() const noexcept { return FLat; }
  double Longitude() const noexcept { return FLng; }
  // The box of the members' positions (degrees).
  double LatNE() const noexcept { return FlatNE; }
  double LngNE() const noexcept { return FlngNE; }
  double LatSW() const noexcept { return FlatSW; }
  double LngSW() const noexcept { return FlngSW; }
  int32_t Count() const noexcept { return FCount; }
  // The centre's view pixel.
  int32_t X() const noexcept { return FX; }
  int32_t Y() const noexcept { return FY; }
  // The symbol's rectangle, set when the cluster is drawn.
  int32_t Left() const noexcept { return FLeft; }
  int32_t Top() const noexcept { return FTop; }
  int32_t Width() const noexcept { return FWidth; }
  int32_t Height() const noexcept { return FHeight; }
  // Copied from the manager when the cluster is drawn.
  bool Clickable() const noexcept { return FClickable; }
  void setClickable(bool Value) noexcept { FClickable = Value; }
  bool ZoomWhenClicked() const noexcept { return FZoomWhenClicked; }
  void setZoomWhenClicked(bool Value) noexcept { FZoomWhenClicked = Value; }
  bool Hover() const noexcept { return FHover; }
  void setHover(bool Value) noexcept { FHover = Value; }
  // For csCategories with categories, rebuilt at each drawing as the category lines.
  const std::string& Hint() const noexcept { return FHint; }
  void setHint(std::string Value) { FHint = std::move(Value); }
  // The shape that opened the cluster while it is alone in it (drawn on its own); nil once a
  // second shape joined.
  TLWShape* FirstItem() const noexcept { return FFirstItem; }
  // The members, kept only when the manager's FillClusterList is on.
  const std::vector<TLWShape*>& Shapes() const noexcept { return FShapes; }
  // For csZIndex: the member with the highest z-index (the first of equals).
  TLWShape* ShapecsZIndex() const noexcept { return FShapecsZIndex; }
  // One series item per category (its count, colours and legend), the total, the index order,
  // the chart type and colours of the pie.
  const TLWAGraphInfo& Categories() const noexcept { return FGraphCategorie; }
  // Free for the host; not owned.
  TObject* Data() const noexcept { return FData; }
  void setData(TObject* Value) noexcept { FData = Value; }
  TLWCluster* Prev() const noexcept { return FPrev; }
  TLWCluster* Next() const noexcept { return FNext; }
  // The symbol's rectangle contains the pixel (edges included).
  bool Contains(int32_t iX, int32_t iY) const noexcept {
    return iX >= FLeft && iX <= FLeft + FWidth && iY >= FTop && iY <= FTop + FHeight;
  }

private:
  friend class TLWClusterList;
  friend class TLWClusterManager;
  friend class TLWClusterForming;
  // What a join reads and writes comes first, in the object's first two lines (the class is
  // aligned to a line): the forming goes through hundreds of clusters in turn.
  double FLat = 0, FLng = 0;
  int32_t FCount = 0;
  int32_t FX = 0, FY = 0;
  int32_t FOrder = 0;         // position in the list while it is formed
  TLWShape* FFirstItem = nullptr;
  int32_t FFirstItemAt = -1;  // the first item's entry in the draw list being collected
  // The centre (degrees) when its view pixel was last worked out, its view position then before
  // rounding and the view pixels it moves per degree of latitude there: the pixel of a centre
  // close to it follows from these while it lies clear of the rounding edges.
  bool FProjected = false;
  double FProjectedLat = 0, FProjectedLng = 0, FProjectedX = 0, FProjectedY = 0, FProjectedSlope = 0;
  double FlatNE = 0, FlngNE = 0, FlatSW = 0, FlngSW = 0;
  TLWShapes* FGroup;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FClickable = true;
  bool FZoomWhenClicked = true;
  bool FHover = false;
  std::string FHint;
  std::vector<TLWShape*> FShapes;
  TLWShape* FShapecsZIndex = nullptr;
  int32_t FTopZIndex = 0;  // the z-index of FShapecsZIndex when it joined
  TLWAGraphInfo FGraphCategorie;
  TObject* FData = nullptr;
  TLWCluster* FPrev = nullptr;
  TLWCluster* FNext = nullptr;
};

// ---- The clusters of a group -----------------------------------------------------------------
// A doubly linked list that owns its clusters. With FOwnsObjects (false by default) it frees the
// clusters' Data objects too.
class TLWClusterList : public TObject {
public:
  TLWClusterList() = default;
  ~TLWClusterList() override;
  TLWClusterList(const TLWClusterList&) = delete;
  TLWClusterList& operator=(const TLWClusterList&) = delete;

  TLWCluster* Head() const noexcept { return FHead; }
  TLWCluster* Last() const noexcept { return FLast; }
  int32_t Count() const noexcept { return FCount; }
  // Appends (taking ownership).
  void Add(TLWCluster* Cluster);
  // Unlinks and frees the cluster (and its Data when owning).
  void Delete(TLWCluster* Cluster);
  // Frees every cluster.
  void Clear();
  // Every reference of the clusters to the freed shapes (sorted by address) is dropped.
  void forgetShapes(const std::vector<const TLWShape*>& sorted) noexcept;
  bool FOwnsObjects = false;

private:
  TLWCluster* FHead = nullptr;
  TLWCluster* FLast = nullptr;
  int32_t FCount = 0;
};

// The host's read-only view of a group's cluster list.
class TLWClusters : public TObject {
public:
  explicit TLWClusters(const TLWClusterList* List) : FList(List) {}
  TLWCluster* Head() const noexcept { return FList != nullptr ? FList->Head() : nullptr; }
  TLWCluster* Last() const noexcept { return FList != nullptr ? FList->Last() : nullptr; }
  // -1 without a list.
  int32_t Count() const noexcept { return FList != nullptr ? FList->Count() : -1; }

private:
  const TLWClusterList* FList;
};

// ---- Events of the cluster manager -----------------------------------------------------------
// A shape is about to join (or open) the cluster; Cancel refuses it.
using TOnAddShapeToCluster = std::function<void(TLWCluster* Cluster, TLWShape* Shape, bool& Cancel)>;
// Draws the cluster in Rect instead of the built-in symbol and text.
using TOnDrawCluster = std::function<void(TLWCanvas& Canvas, const TRect& Rect, TLWCluster* Cluster)>;
// Replaces the count text.
using TOnClusterGetText = std::function<void(TLWCluster* Cluster, std::string& Text)>;
// Colours, sizes (pixels, already scaled) and style of one cluster, changed before it is drawn.
using TOnColorSizeCluster =
    std::function<void(TLWCluster* Cluster, TAlphaColor& Color, TAlphaColor& BorderColor, TAlphaColor& TextColor,
                       int32_t& WidthHeight, int32_t& FontSize, int32_t& BorderSize, TClusterStyle& Style)>;
using TOnNotifyEventCluster = std::function<void(TLWCluster* Cluster)>;

// ---- The settings, categories, pie cache and events of a group's clusters ------------------
// Every setter stores the value only when it changes and then updates the group (a repaint).
// The setters of Style, MaxPixelDistance, WidthHeight, MinWidthHeight and CategorieSort also
// empty the pie cache; those of the look (style, sizes, colours, opacity) empty the pictures.
class TLWClusterManager : public TObject {
public:
  // The size of the counts' font (bold) unless set otherwise, before the screen's scale.
  static constexpr int32_t kDefaultFontSize = 11;
  // Group: the parent; OnUpdate: called after every change (bound to the group's Update).
  TLWClusterManager(TLWShapes* Group, TNotifyEvent OnUpdate);
  ~TLWClusterManager() override;
  TLWClusterManager(const TLWClusterManager&) = delete;
  TLWClusterManager& operator=(const TLWClusterManager&) = delete;

  TLWShapes* Group() const noexcept { return FGroup; }
  // The group's defaults: colour _SHAPE_COLOR_DEFAULT, text and border colour white, border 3,
  // distance 60, zooms 1 to 17, font 11, size 48, opacity 80, drawn while moving. A recycled
  // group also loses its categories, category key, hint, events and cached pies.
  void resetDefaults();

  TClusterStyle Style() const noexcept { return FClusterStyle; }
  void setStyle(TClusterStyle Value);
  // How far (pixels at pixel scale 1) a shape may lie from a cluster's centre to join it.
  int32_t MaxPixelDistance() const noexcept { return FMaxPixelDistance; }
  void setMaxPixelDistance(int32_t Value);
  // Zooms at which clustering is active (see ActiveAtZoom).
  uint8_t MinZoom() const noexcept { return FMinZoom; }
  void setMinZoom(uint8_t Value);
  uint8_t MaxZoom() const noexcept { return FMaxZoom; }
  void setMaxZoom(uint8_t Value);
  // Symbol size in pixels at pixel scale 1, and the smallest with Proportional.
  int32_t WidthHeight() const noexcept { return FWidthHeight; }
  void setWidthHeight(int32_t Value);
  int32_t MinWidthHeight() const noexcept { return FMinWidthHeight; }
  void setMinWidthHeight(int32_t Value);
  // Symbol size, font size and border follow the member count (against MaxCount).
  bool Proportional() const noexcept { return FProportional; }
  void setProportional(bool Value);
  int32_t FontSize() const noexcept { return FFontSize; }
  void setFontSize(int32_t Value);
  int32_t BorderSize() const noexcept { return FBorderSize; }
  void setBorderSize(int32_t Value);
  TAlphaColor Color() const noexcept { return FColor; }
  void setColor(TAlphaColor Value);
  TAlphaColor BorderColor() const noexcept { return FBorderColor; }
  void setBorderColor(TAlphaColor Value);
  TAlphaColor TextColor() const noexcept { return FTextColor; }
  void setTextColor(TAlphaColor Value);
  // Percent.
  uint8_t Opacity() const noexcept { return FOpacity; }
  void setOpacity(uint8_t Value);
  bool DrawWhenMoving() const noexcept { return FDrawWhenMoving; }
  void setDrawWhenMoving(bool Value);
  // Copied to each cluster when it is drawn.
  bool Clickable() const noexcept { return FClickable; }
  void setClickable(bool Value);
  bool ZoomWhenClicked() const noexcept { return FZoomWhenClicked; }
  void setZoomWhenClicked(bool Value);
  // Keep the member list of each cluster.
  bool FillClusterList() const noexcept { return FFillClusterList; }
  void setFillClusterList(bool Value);
  // Shown when the mouse is over a cluster without a hint of its own.
  const std::string& Hint() const noexcept { return FHint; }
  void setHint(const std::string& Value);
  // The property whose value (the shape's own, else its group's) puts a member in a category.
  const std::string& CategorieKey() const noexcept { return FCategorieKey; }
  void setCategorieKey(const std::string& Value);
  const std::vector<TLWClusterCategorie>& Categories() const noexcept { return FCategories; }
  // Font size of the category hint lines, also kept as text.
  int32_t CategorieFontSize() const noexcept { return FCategorieFontSize; }
  const std::string& CategorieFontSizeText() const noexcept { return FCategorieFontSizeStr; }
  void setCategorieFontSize(int32_t Value);
  TLWCategorieSort CategorieSort() const noexcept { return FCategorieSort; }
  void setCategorieSort(TLWCategorieSort Value);
  // The largest member count of the last collection pass.
  int32_t MaxCount() const noexcept { return FMaxCount; }

  // Appends a category; the new number of categories. Empties the pie cache and updates.
  int32_t AddCategorie(const std::string& Categorie, TAlphaColor Color);
  void ClearCategorie();
  // The first category of that name (letter case kept); nothing when none.
  void DeleteCategorie(const std::string& Categorie);
  // Nothing outside 0..count-1.
  void DeleteCategorie(int32_t indexCategorie);

  // The cached pie of Size pixels for the chart, made (PieGraphToBitmap, radius Size / 2) and
  // kept on first use. The key is the size, the legends of the non-empty categories in index
  // order and the colours of the slices and of the pie, so that a cluster whose colours were
  // changed gets its own pie. Nil for a size below 2. Owned by the cache.
  TBitmap* getGraphicCategorie(int32_t Size, const TLWAGraphInfo& Graph);
  void ClearCacheGraphicCategorie();
  int32_t CacheGraphicCategorieCount() const noexcept { return static_cast<int32_t>(FCacheGraphicCategorie.size()); }

  // The pictures of clusters kept (see the head of this file), by look: at most
  // MaxCachedPictures, every one forgotten when a new one would pass that number or 32 MB.
  static constexpr int32_t MaxCachedPictures = 1024;
  int32_t CachePictureCount() const noexcept { return static_cast<int32_t>(FPictures.size()); }
  void ClearCachePictures();

  // The cluster under the mouse. Another cluster than the previous one gets: OnMouseOutCluster
  // for the previous one; for a new (non-nil) cluster its hint, else the manager's, shown at its
  // centre for 2000 ms lifted by half its height, then OnMouseOverCluster.
  TLWCluster* HoverCluster() const noexcept { return FHoverCluster; }
  void setHoverCluster(TLWCluster* Value);
  // The hovered cluster is forgotten without any event (its list is being cleared).
  void forgetHoverCluster() noexcept { FHoverCluster = nullptr; }

  // Clustering is active at Zoom for a world of zooms WorldMin to WorldMax: Zoom lies from the
  // larger of MinZoom and WorldMin up to the smaller of MaxZoom and WorldMax - 1 (a cluster at the
  // world's deepest zoom could not be opened by zooming in).
  bool ActiveAtZoom(int32_t Zoom, int32_t WorldMin, int32_t WorldMax) const noexcept;

  // Draws the clusters of List with more than one member on Canvas (pixel scale Scale, map
  // rotation RotationAngle degrees). The canvas state is saved before and restored after.
  void DrawClusters(TLWCanvas& Canvas, TLWClusterList& List, float Scale, float RotationAngle);

  TOnAddShapeToCluster OnAddShapeToCluster;
  TOnDrawCluster OnDrawCluster;
  TOnClusterGetText OnClusterGetText;
  TOnColorSizeCluster OnColorSizeCluster;
  TOnNotifyEventCluster OnMouseOverCluster;
  TOnNotifyEventCluster OnMouseOutCluster;

private:
  friend class TLWClusterForming;
  friend class TLWShapes;  // readyPictures, as the group becomes clusterable
  void changed();
  void changedPies();
  void changedLook();
  // The pie of a csCategories cluster: colours, order and total; the hint lines rebuilt.
  void prepareCategories(TLWCluster& Cluster, TAlphaColor Color, TAlphaColor BorderColor);
  // Everything the pixels of a cluster's symbol and text depend on.
  struct TLook {
    TClusterStyle Style = csEllipse;
    int32_t Size = 0, FontSize = 0, BorderSize = 0;
    int32_t Angle = 0;  // the canvas angle, 0 on a map that is not turned
    TAlphaColor Color = 0, Border = 0, Text = 0;
    uint8_t Opacity = 0;
    TStrokeCap Cap = TStrokeCap::Flat;  // of the canvas's pen
    TStrokeJoin Join = TStrokeJoin::Miter;
    TFont Font;         // the canvas's font as the text is drawn (bold, at FontSize)
    std::string Label;  // the count, or the host's text
    std::string Pie;    // the key of the pie drawn, empty for a symbol
    bool operator==(const TLook&) const = default;
  };
  struct TLookHash {
    size_t operator()(const TLook& Look) const noexcept;
  };
  // The look of every cluster at the pixel scale and map rotation, before the host's event and the
  // proportional sizes (its font's size not yet set, its text empty).
  TLook baseLook(const TLWCanvas& Canvas, float Scale, float RotationAngle) const;
  // About the bytes of the pictures a frame of List makes when none is kept: one a count of a
  // cluster (the pictures of one look differ by their text), each the symbol's square with its
  // border at Scale.
  size_t expectedPictureBytes(const TLWClusterList& List, float Scale) const;
  // Readies the painting of the first pictures (the scratch surface made, the text engine set up
  // for the clusters' font, the symbol of the manager's look painted and kept), when the group's
  // clusters are to be pictured and nothing was painted before: about 2.5 ms of a new process's
  // first frame, done as the walk ends, while the forming beside it catches up.
  void preparePictures();
  // The group became clusterable: the pictures' first block is readied beside (their memory
  // made present by a helper thread while the host goes on adding shapes), unless the pictures
  // would not be made (the host draws its clusters, z-index clusters, no canvas taking stamps).
  void readyPictures() noexcept;
  // Draws the cluster: its picture queued on Pictures when that is given and a picture can be had
  // (what is queued is composited first otherwise), else painted in full.
  void drawCluster(TLWCanvas& Canvas, TLWCluster& Cluster, float Scale, float RotationAngle,
                   std::vector<TLWStampAt>* Pictures);
  // What paintCluster paints: the symbol and the text, the symbol only, or the text only (over a
  // symbol painted before); the canvas is set up the same way for each.
  enum class TPaint : uint8_t { All, Symbol, Text };
  // Paints the symbol and text of Look with the rectangle's corner at (L, T); Pie when drawn.
  // The text is measured unless its width and height are given.
  void paintCluster(TLWCanvas& Canvas, const TLook& Look, int32_t L, int32_t T, TBitmap* Pie,
                    const int32_t* TextWidth = nullptr, const int32_t* TextHeight = nullptr,
                    TPaint What = TPaint::All);
  // The picture of Look (its origin the rectangle's corner), made on first need; nil when the
  // look cannot be pictured (too large), or not at the cluster's place (below).
  const TLWStamp* picture(const TLook& Look, TLWCanvas& Canvas, const TLWCluster& Cluster, std::vector<TLWStampAt>& Queue);
  // Paints the picture of Look, whose text is TextWidth x TextHeight, on the scratch surface with
  // Pen as the canvas's pen (the symbol copied from the one kept for the look, else painted and
  // kept); the rectangle's corner on it in L and T. False, nothing painted, when it would be too
  // large.
  bool paintPicture(const TLook& Look, const TStrokeBrush& Pen, int32_t TextWidth, int32_t TextHeight, TBitmap* Pie,
                    int32_t& L, int32_t& T);
  // A picture and the extent of its text.
  struct TPicture {
    std::unique_ptr<TLWStamp> Stamp;
    int32_t TextWidth = 0, TextHeight = 0;
  };
  // A symbol painted without its text on the scratch surface: the look (its text left empty),
  // the surface's size and the rectangle's corner on it.
  struct TSymbolKey {
    TLook Look;
    int32_t Width = 0, Height = 0, L = 0, T = 0;
    bool operator==(const TSymbolKey&) const = default;
  };
  struct TSymbolKeyHash {
    size_t operator()(const TSymbolKey& Key) const noexcept;
  };
  // Whether the symbol and text of Look painted at the cluster's place give the pixels of its
  // picture moved there: the corners of a star and the text's place are divided toward zero.
  static bool picturedAt(const TLook& Look, const TLWCluster& Cluster, int32_t TextWidth, int32_t TextHeight) noexcept;
  // The key of the cached pie of Size pixels for the chart.
  static std::string pieKey(int32_t Size, const TLWAGraphInfo& Graph);
  TBitmap* pieOf(const std::string& Key, int32_t Size, const TLWAGraphInfo& Graph);

  TLWShapes* FGroup;
  TNotifyEvent FOnUpdate;
  TClusterStyle FClusterStyle = csEllipse;
  int32_t FMaxPixelDistance = 60;
  uint8_t FMinZoom = 1;
  uint8_t FMaxZoom = 17;
  // The manager's own default symbol size, 64, differs on purpose from the group default 48:
  // a manager starts at 64 and its group's reset (resetProperty, which calls resetDefaults as
  // the group is made or recycled) sets 48, so every group's clusters show at 48 and only a
  // manager made outside a group keeps 64.
  int32_t FWidthHeight = 64;
  int32_t FMinWidthHeight = 32;
  bool FProportional = false;
  int32_t FFontSize = kDefaultFontSize;
  int32_t FBorderSize = 3;
  TAlphaColor FColor = 0;
  TAlphaColor FBorderColor = ShapeColor(0xFFFFFFFF);
  TAlphaColor FTextColor = ShapeColor(0xFFFFFFFF);
  uint8_t FOpacity = 80;
  bool FDrawWhenMoving = true;
  bool FClickable = true;
  bool FZoomWhenClicked = true;
  bool FFillClusterList = false;
  std::string FHint;
  std::string FCategorieKey;
  std::vector<TLWClusterCategorie> FCategories;
  int32_t FCategorieFontSize = 12;
  std::string FCategorieFontSizeStr = "12";
  TLWCategorieSort FCategorieSort = ctsAscending;
  int32_t FMaxCount = 0;
  // The numbers of clusters and of clustered shapes of the previous collection pass.
  int32_t FLastClusterCount = 0;
  int32_t FLastClusteredShapes = 0;
  TLWCluster* FHoverCluster = nullptr;
  // Pies by key, in the order they were made.
  std::vector<std::pair<std::string, std::unique_ptr<TBitmap>>> FCacheGraphicCategorie;
  // Pictures by look, their bytes, and the surface they are painted on. Their pixels lie in the
  // arena (declared first: it outlives them), forgotten with them.
  TLWStampArena FPictureArena;
  std::unordered_map<TLook, TPicture, TLookHash> FPictures;
  size_t FPictureBytes = 0;
  std::unique_ptr<TLWCanvas> FScratch;
  // The symbols painted for pictures, by look less text, and their bytes; forgotten with the
  // pictures.
  std::unordered_map<TSymbolKey, std::unique_ptr<TBitmap>, TSymbolKeyHash> FSymbols;
  size_t FSymbolBytes = 0;
  // What the walk hands the forming beside it of each entry (TLWClusterForming::TOfferValue),
  // kept from one pass to the next so that a frame writes into memory present already.
  struct TOfferRoom;
  std::unique_ptr<TOfferRoom> FOfferRoom;
};

// ---- Forming clusters during a group's collection pass --------------------------------------
// One pass: Prepare, then Absorb for each collected clusterable shape in collection order, then
// Finish. Greedy: a shape joins the nearest cluster whose centre lies within the joining distance
// D (MaxPixelDistance x pixel scale, rounded) of its view pixel, the first in list order among
// equally near ones; otherwise it opens a new cluster at its own view pixel. The nearest cluster
// is found through a grid of cluster centres with cells of at least D + 1 pixels, which gives
// the same cluster as a walk over the whole list (UseGrid = false).
//
// Beside the walk: a pass over many shapes may have the clusters formed on a helper thread while
// the caller goes on walking (FormBeside, then Appended after each shape appended to Target, in
// place of Absorb). The helper reads the entries appended in order, offers to the clusters those
// that the walk would have offered (clusterable, not the dragged shape) and forms exactly the
// clusters Absorb would, making nil the entries of the shapes that joined a cluster and of the
// lone items that a second member joined. Target's room is fixed meanwhile: the caller ends the
// helper (EndBeside) before an append that would move its entries. The cluster list is the
// helper's until Settle or EndBeside. The walk hands over what the forming reads of each shape
// offered (its position and view pixel as appended) by value, so that the helper does not read
// the shapes the walk has just written on another core; the object keeps what the walk reads
// while the helper runs on a line of its own.
class alignas(64) TLWClusterForming {
public:
  TLWClusterForming(TLWClusterManager& Manager, TLWClusterList& List);
  ~TLWClusterForming();
  TLWClusterForming(const TLWClusterForming&) = delete;
  TLWClusterForming& operator=(const TLWClusterForming&) = delete;

  // Zoom range, joining distance and symbol size of this pass; MaxCount reset. Whether
  // clustering is active.
  bool Prepare();
  bool Active() const noexcept { return FActive; }
  // What became of a shape offered to the clusters.
  enum TAbsorb : uint8_t {
    abDraw,     // append it to the draw list (a cluster was opened with it, or refused)
    abJoined,   // it joined a cluster and is not drawn
    abSkipped,  // the cluster refused it: neither clustered nor drawn in this pass
  };
  // Offers the shape, which takes the next entry of Target when the answer is abDraw. When a
  // second shape joins a cluster, the entry of its first item in Target becomes nil.
  TAbsorb Absorb(TLWShape* Shape, std::vector<TLWShape*>& Target);
  // Starts forming on a helper thread, for a pass that may append up to Shapes shapes to Target
  // (room made for them), when that pays and nothing of the host's would run on it or while it
  // runs (no joining handler, no categories, no projection of the host's, no scale callback of a
  // shape's own). Call after a Prepare that answered true, before any Absorb. Whether it started.
  bool FormBeside(std::vector<TLWShape*>& Target, size_t Shapes);
  bool Beside() const noexcept { return FBeside != nullptr; }
  // Called after each append to Target while forming beside, with the shape appended when it is
  // offered to the clusters (collected, clusterable, not the dragged shape; nil otherwise): its
  // position and view pixel are read now. The entries are handed over a batch at a time.
  void Appended(const std::vector<TLWShape*>& Target, TLWShape* Offered) {
    TOfferValue& v = FOffers[Target.size() - 1];
    v.Shape = Offered;
    if (Offered != nullptr) {
      v.Lat = Offered->Latitude();
      v.Lng = Offered->Longitude();
      v.X = Offered->X();
      v.Y = Offered->Y();
    }
    if (Target.size() % kHandOver == 0) handOver(Target.size());
  }
  // Waits until the helper has formed from every entry appended. The number of entries Target
  // would hold had Absorb been called instead (nil entries included).
  size_t Settle(const std::vector<TLWShape*>& Target);
  // Settles and ends the helper: whatever comes next goes to Absorb. What failed on the helper is
  // thrown here.
  void EndBeside(const std::vector<TLWShape*>& Target);
  // Raises the group's OnClusterChange when the numbers of clusters or clustered shapes changed
  // since the previous pass; appends the top members of csZIndex clusters to Target; stores
  // both numbers. Whether anything was appended. Ends the helper first (see EndBeside).
  bool Finish(std::vector<TLWShape*>& Target);
  int32_t JoiningDistance() const noexcept { return FDistance; }
  int32_t ClusteredShapes() const noexcept { return FClusteredShapes; }
  // Entries of Target made nil by joins.
  int32_t Holes() const noexcept { return FHoles; }

  // The nearest-cluster search walks the whole list instead of the grid (for comparison).
  bool UseGrid = true;

private:
  friend class TLWClusterManager;  // keeps the room of the values handed over
  // A shape as the forming reads it, and its entry in the draw list being collected.
  struct TOffer {
    TLWShape* Shape;
    double Lat, Lng;
    int32_t X, Y;
    int32_t ZIndex;  // read for csZIndex only
    uint32_t At;
  };
  // What the walk hands over of an entry: the shape when it is offered (else nil), its position
  // and view pixel.
  struct TOfferValue {
    TLWShape* Shape;
    double Lat, Lng;
    int32_t X, Y;
  };
  struct TBeside;  // the helper, what was handed over to it and what it found
  // Absorb for one offer: with Target, on the caller's thread; without, on the helper.
  TAbsorb absorb(const TOffer& Offer, std::vector<TLWShape*>* Target);
  static constexpr size_t kHandOver = 64;
  void handOver(size_t Entries);
  void formBeside();  // the helper's loop
  void stopHelper() noexcept;
  TLWCluster* nearest(int32_t X, int32_t Y);
  TLWCluster* nearestInGrid(int32_t X, int32_t Y) const noexcept;
  void gridAdd(const TLWCluster& Cluster);
  void gridMove(const TLWCluster& Cluster, int32_t OldX, int32_t OldY);
  void gridRemove(const TLWCluster& Cluster, size_t Cell);
  size_t cellOf(int32_t X, int32_t Y) const noexcept;
  bool joins(int64_t d2) const noexcept;
  void countCategorie(TLWCluster& Cluster, TLWShape& Shape) const;
  // The view pixel of the cluster's (moved) centre.
  void place(TLWCluster& Cluster, const TLWWorldInfo& World) const;
  // Whether the pixels a centre moves per degree follow spherical Mercator in this view.
  bool mercatorSlopes(const TLWWorldInfo& World, double PerLng, double Curvature) const;
  void takeMember(TLWCluster& Cluster, const TOffer& Offer);

  TLWClusterManager& FManager;
  TLWClusterList& FList;
  // The group's manager and world (fixed for the group's life), read once.
  TLWShapesGroup* FOwner = nullptr;
  const TLWWorldInfo* FWorld = nullptr;
  bool FActive = false;
  int32_t FDistance = 0;
  int32_t FSize = 0;
  int32_t FClusteredShapes = 0;
  // The largest squared distance (view pixels) at which a shape joins a centre; -1 for none.
  int64_t FJoinLimit2 = -1;
  // Grid of cluster centres over the view, cells clamped at its edges, with a ring of empty
  // cells around it so that every search reads the same 3 x 3 cells. A cell keeps its first
  // centres by value, one row of cells after the other (unused entries far away, so that a
  // search reads them all without branching), any further ones and those far outside the view
  // in a list of its own.
  struct TCentre {
    int32_t X, Y;
    uint32_t Order;
  };
  static constexpr int32_t kCellEntries = 2;
  struct TCell {
    int32_t Count = 0;  // entries in use
    int32_t Spill = -1;  // the cell's list in FSpill once it had one
  };
  int32_t FCell = 1;
  int32_t FColumns = 1, FRows = 1;
  std::vector<TCentre> FGrid;
  // The pixels of FGrid in 16 bits each (x in the low half) and their orders, read by the vector
  // search.
  std::vector<uint32_t> FGridPixels;
  std::vector<uint32_t> FGridOrders;
  std::vector<TCell> FCells;
  // Whether each cell had a list of its own (its Spill set), read by the search.
  std::vector<uint8_t> FSpilled;
  std::vector<std::vector<TCentre>> FSpill;
  // The clamped span of pixels (columns x cell, rows x cell), and the cell's reciprocal in 32.32
  // fixed point, exact across the span (else zero: the search divides).
  int64_t FSpanX = 1, FSpanY = 1;
  uint64_t FCellReciprocal = 0;
  // The clusters by Order.
  std::vector<TLWCluster*> FByOrder;
  int32_t FNextOrder = 0;
  // View pixels moved per degree of longitude, and a bound of half the change per degree of the
  // view pixels moved per degree of latitude up to FLatitudeLimit; zero under a projection of
  // the host's (every centre then projected anew).
  double FPixelsPerLng = 0, FLatitudeLimit = 0, FCurvature = 0;
  // Draw-list entries made nil by joins.
  int32_t FHoles = 0;
  // What the walk reads while the helper forms, on a line the helper does not write.
  alignas(64) std::unique_ptr<TBeside> FBeside;
  TOfferValue* FOffers = nullptr;  // one per entry of Target's room
};

}  // namespace orvane
ORVANE_PUBLIC_END
