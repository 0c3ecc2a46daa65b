// Grids: named, clickable cells laid over an area of the map.
//
// A TLWGrid is either a table of cells equal in degrees over a box (gtTable), which the user can
// move and resize through an edit border and its handles, or square cells of a fixed size in
// metres covering a polygon (gtPolygon). Cells, borders, handles and header labels are ordinary
// shapes of the map's group named after the grid (never saved with the shapes). Every cell is a
// polygon with the properties "cell-col" and "cell-row" (indexes from 0) and the cell as its item.
//
// TLWGrids is the map's named list of grids and their text, the "[grids]" section of the map
// text: one line per grid, name + "=" + the grid's text, each ended by CR LF. A grid's text is
// ";"-separated key=value fields in a fixed order (gt, cm, cc, hc, cw, col, row, ftn, fts, ftc,
// iccop, shl, nelat, nelng, swlat, swlng, then poly for a polygon grid).
//
// Sizes are on the ground: a table's counts come from its box and CellSizeMeter (at least one
// column and one row), or are fixed (CellSizeMeter 0, the text then carries "cm=0" and the
// counts); a polygon grid's cells come from the polygon's vertices, whatever the zoom.
//
// Bounds on cells: a grid of more than kMaxGridCells cells is refused (EGridError), and so is a
// grid that would bring the grids of its list, together, over kMaxGridCells (each grid counts
// col x row: a polygon grid makes every cell of its square before it drops those outside). A
// grid text that gives some of its four bounds but not all (a corner without the opposite one,
// the rest taken from the view) is refused too; one that gives none lies over the view.
//
// A polygon grid's text holds its polygon at the encoded form's precision (5 decimals) and its
// bounds and counts in full: read back, the bounds and counts it states are kept when they fit
// the polygon read (the bounds within the encoded form's rounding, the counts within what that
// rounding can change), so that the grid is written again as it was read.
//
// The user's edits (a handle's or the border's drag end) are applied on the dispatcher's next
// turn: the shapes whose drag just ended are rebuilt then, never inside their own events.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil_observer.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "rendering/lwCanvas.h"
#include "shapes/ulwNativeShape.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWShapes;
class TLWShapePOI;
class TLWShapePolygone;
class TLWGrid;
class TLWGrids;

enum TLWGridType : uint8_t { gtTable, gtPolygon };
enum TLWHeaderLabelPosition : uint8_t { hlpTop, hlpBottom, hlpLeft, hlpRight };

// A grid that cannot be made: more cells than kMaxGridCells, alone or with the other grids of its
// list, or a text that gives a corner without the opposite one.
class EGridError : public Exception {
public:
  using Exception::Exception;
};

constexpr int64_t kMaxGridCells = 100000;

using TOnCellEvent = std::function<void(TLWGrid* Grid, TLWShapePolygone* Cell)>;
using TOnEditChange = std::function<void(TLWGrid* Grid)>;
using TOnHeaderLabel = std::function<void(int32_t index, std::string& value)>;
using TOnHeaderClick =
    std::function<void(TLWGrid* Grid, const std::string& Text, int32_t index, TLWHeaderLabelPosition position)>;

class TLWGrid : public TObject {
public:
  // The grid Name of Map (its group fetched or made), empty, over the map's view. List: the list
  // it belongs to (nil for a grid of its own).
  TLWGrid(TOrvaneControl* Map, const std::string& Name, TLWGrids* List = nullptr);
  ~TLWGrid() override;
  TLWGrid(const TLWGrid&) = delete;
  TLWGrid& operator=(const TLWGrid&) = delete;

  const std::string& Name() const noexcept { return FName; }
  TLWShapes* Group() const noexcept { return FGroup; }
  TLWGridType GridType() const noexcept { return FGridType; }
  // The size in metres; with fixed counts (0 stored) the south edge's length / col, rounded.
  int32_t CellSizeMeter() const;
  // Ignored below 1 or unchanged: the counts follow the size and the grid is rebuilt.
  void setCellSizeMeter(int32_t Value);
  int32_t col() const noexcept { return FCol; }
  int32_t row() const noexcept { return FRow; }
  double NELat() const noexcept { return FNELat; }
  double NELng() const noexcept { return FNELng; }
  double SWLat() const noexcept { return FSWLat; }
  double SWLng() const noexcept { return FSWLng; }

  TAlphaColor CellColor = 0xFF000000;
  TAlphaColor HoverColor() const noexcept { return FHoverColor; }
  void setHoverColor(TAlphaColor Value);
  uint8_t CellWeight() const noexcept { return FCellWeight; }
  void setCellWeight(uint8_t Value);
  uint8_t Opacity() const noexcept { return FOpacity; }
  void setOpacity(uint8_t Value);
  int32_t ZIndex() const noexcept { return FZIndex; }
  void setZIndex(int32_t Value);
  bool ShowHeaderLabel() const noexcept { return FShowHeaderLabel; }
  void setShowHeaderLabel(bool Value);
  TFont HeaderFont;
  TAlphaColor HeaderFontColor = 0xFF000000;
  bool IgnoreCellCentroidOutsidePolygon = true;
  bool Editable() const noexcept { return FEditable; }
  // Table grids only: the edit border and its handles; the grid becomes the list's editable and
  // focused grid.
  void setEditable(bool Value);

  // The grid's text, and the grid rebuilt from such a text.
  std::string toTxt() const;
  void setToTxt(const std::string& Value);

  // No cells, no shapes, 1000-metre cells over the map's view.
  void Clear();
  // Rebuilds the cells.
  void Update();
  // Editable table grids: the grid moves its centre there.
  void setPosition(double Lat, double Lng);
  // New bounds, the cells rebuilt (OnEditChange when editable).
  void Boundary(double dNELat, double dNELng, double dSWLat, double dSWLng);
  // Fixed counts: ignored when unchanged or not positive.
  void setSize(int32_t icol, int32_t irow);
  void fitBounds();
  // Square cells of aCellSizeMeter metres covering P (ignored for nil or a size below 1).
  void PolygonToGrid(TLWShapePolygone* P, int32_t aCellSizeMeter);
  // The cell under the position (nil when none); the cell at the indexes (nil outside or dropped).
  TLWShapePolygone* getCellAt(double Lat, double Lng) const;
  TLWShapePolygone* getCell(int32_t ColIndex, int32_t RowIndex) const;

  // The edit border and its handles (nil / empty while not editable), the focus border.
  TLWShapePolygone* EditBorder() const noexcept { return FEditBorder; }
  const std::vector<TLWShapePOI*>& EditHandles() const noexcept { return FHandles; }
  TLWShapePolygone* FocusBorder() const noexcept { return FFocusBorder; }
  TLWGrids* List() const noexcept { return FList; }

  TOnCellEvent OnCellClick, OnCellDblClick, OnCellRightClick, OnCellLongPress;
  TOnShapeMouseEvent OnEditHandleClick;
  TOnEditChange OnEditChange;
  TOnHeaderLabel OnHeaderColLabel, OnHeaderRowLabel;
  TOnHeaderClick OnHeaderClick;

private:
  friend class TLWGrids;
  void BuildGridTable();
  // Refuses Cols x Rows cells for this grid (see the top of this file).
  void checkRoom(int64_t Cols, int64_t Rows) const;
  void buildPolygon();
  void removeShapes();
  void removeEditShapes();
  void applyEditable();
  void addFocusBorder();
  void removeFocusBorder();
  TLWShapePolygone* addBorder(double N, double E, double S, double W);
  void wireCell(TLWShapePolygone* Cell, bool MouseDown);
  void cellEvent(int Kind, TLWShapePolygone* Cell);
  void borderEvent(int Kind);
  void headerClick(TLWShape* Label);
  std::string colLabel(int32_t Index) const;
  std::string rowLabel(int32_t Index) const;
  void doHandleDrag(TLWShape* Handle);
  void doHandleDragEnd(TLWShape* Handle);
  void doBorderDragEnd();
  // Applies the edit border's bounds on the next turn.
  void applyBorderLater();
  void applyBorder();
  void reshapeBorder(int32_t Tag, double Lat, double Lng);
  void focus();
  void mapGoes();

  TOrvaneControl* FMap;
  TLWGrids* FList;
  TLWShapes* FGroup = nullptr;
  std::string FName;
  TLWGridType FGridType = gtTable;
  int32_t FCellSizeMeter = 1000;
  int32_t FCol = 0, FRow = 0;
  double FNELat = 0, FNELng = 0, FSWLat = 0, FSWLng = 0;
#if LW_VCL
  TAlphaColor FHoverColor = 0xFFFF4848;  // the VCL framework's red 4737279
#else
  TAlphaColor FHoverColor = 0xFFCD5C5C;
#endif
  uint8_t FCellWeight = 2;
  uint8_t FOpacity = 100;
  int32_t FZIndex = -10;
  bool FShowHeaderLabel = true;
  bool FEditable = false;
  bool FBuilding = false;
  std::vector<double> FPolyPath;  // a polygon grid's polygon: lat, lng pairs
  // What a polygon grid's text stated beside its polygon: the bounds (when it gave all four) and
  // the count of cells a side (0: none).
  struct TStated {
    bool Bounds = false;
    double N = 0, E = 0, S = 0, W = 0;
    int32_t Count = 0;
  };
  TStated FStated;
  std::vector<std::vector<TLWShapePolygone*>> FCells;  // [col][row]
  std::vector<TLWShapePOI*> FHandles;
  TLWShapePolygone* FEditBorder = nullptr;
  TLWShapePolygone* FFocusBorder = nullptr;
  TLWShapePolygone* FPolyCopy = nullptr;
  TDispatchToken FToken;
};

class TLWGrids : public TObject {
public:
  // Adds the grids' rules to the map's style sheet.
  explicit TLWGrids(TOrvaneControl* Map);
  ~TLWGrids() override;
  TLWGrids(const TLWGrids&) = delete;
  TLWGrids& operator=(const TLWGrids&) = delete;

  void Clear();
  // A new table grid over the map's view, under GridName (made unique).
  TLWGrid* Add(const std::string& GridName);
  // A polygon grid (nil for a nil polygon).
  TLWGrid* Add(TLWShapePolygone* Poly, int32_t CellSizeMeter, const std::string& GridName);
  // A table grid of fixed counts (nil when either is not positive).
  TLWGrid* Add(int32_t col, int32_t row, const std::string& GridName);
  int32_t Count() const noexcept { return static_cast<int32_t>(FGrids.size()); }
  // Nil out of range or for an absent name (names compare without regard to letter case).
  TLWGrid* getGrid(int32_t Index) const;
  TLWGrid* getGrid(const std::string& Name) const;
  // The grids' names.
  void getList(std::vector<std::string>& aList) const;

  TLWGrid* FocusedGrid() const noexcept { return FFocusedGrid; }
  void setFocusedGrid(TLWGrid* Value);
  TLWGrid* EditableGrid() const noexcept { return FEditableGrid; }
  void setEditableGrid(TLWGrid* Value);

  std::string toTxt() const;
  // Replaces the grids by those of the text; OnChange once.
  void setToTxt(const std::string& Value);
  // What the last setToTxt left out (a grid it could not make), one line each.
  const std::vector<std::string>& LoadMessages() const noexcept { return FLoadMessages; }

  // Seeds the letters appended to names already taken (a fixed seed by default).
  void setNameSeed(uint32_t Seed) noexcept { FSeed = Seed; }

  TNotifyEvent OnFocusedGrid, OnChange;
  TOnCellEvent OnCellClick, OnCellDblClick, OnCellRightClick, OnCellLongPress;
  TOnShapeMouseEvent OnEditHandleClick;
  TOnEditChange OnEditChange;
  TOnHeaderLabel OnHeaderColLabel, OnHeaderRowLabel;
  TOnHeaderClick OnHeaderClick;

private:
  friend class TLWGrid;
  std::string uniqueName(const std::string& Name);
  // Refuses Cols x Rows cells for a grid of the list other than Except (nil: a new grid).
  void checkRoom(const TLWGrid* Except, int64_t Cols, int64_t Rows) const;
  TLWGrid* addGrid(const std::string& Name);
  void removeGrid(TLWGrid* Grid);
  void changed();
  void mapGoes();

  TOrvaneControl* FMap;
  std::vector<std::unique_ptr<TLWGrid>> FGrids;
  TLWGrid* FFocusedGrid = nullptr;
  TLWGrid* FEditableGrid = nullptr;
  std::unique_ptr<TOrvaneObserver> FObserver;
  std::vector<std::string> FLoadMessages;
  uint32_t FSeed = 20240611;
  bool FClearing = false;
  bool FMuted = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
