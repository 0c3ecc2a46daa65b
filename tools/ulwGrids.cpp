// Grids: the table and polygon grids, their editing, events and texts, and the map's list.
#include "tools/ulwGrids.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_label.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

// cellEvent picks the handler pair by this kind. Its switch names the first three, and a long
// press is the default branch.
enum TCellEventKind { ceClick, ceDblClick, ceRightClick, ceLongPress };

constexpr TAlphaColor kGridWhite = 0xFFFFFFFF, kGridBlack = 0xFF000000;
constexpr TAlphaColor kFocusColor = 0xFFCD5C5C;

std::string gridPositionHint(double Lat, double Lng) {
  return DoubleToStrDigit(Lat, 3) + " , " + DoubleToStrDigit(Lng, 3);
}

// Opaque colours as "#RRGGBB"; a translucent one as "$AARRGGBB", which the record reader takes
// with its alpha.
std::string colorText(TAlphaColor C) {
  // Opaque red 0xFFFF0000 goes through ColorToHTML, while half-transparent red 0x80FF0000 becomes
  // "$80FF0000", one hex digit per four bits from the top.
  if ((C >> 24) == 0xFF) return ColorToHTML(C);
  static const char* const digits = "0123456789ABCDEF";
  std::string out = "$";
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(digits[(C >> shift) & 0xF]);
  return out;
}

// A value that is not finite or is over the limit becomes kMaxGridCells + 1, so the cast to
// int32_t cannot overflow and the room check that follows refuses the grid. Other values go to the
// nearest integer, so 10.4 gives 10.
int32_t roundCount(double Value) {
  if (!std::isfinite(Value) || Value > static_cast<double>(kMaxGridCells)) return static_cast<int32_t>(kMaxGridCells) + 1;
  return static_cast<int32_t>(std::nearbyint(Value));
}

// The counts come in as 64-bit values so that the product of two large 32-bit counts is compared
// before it could overflow.
void checkCells(int64_t Cols, int64_t Rows) {
  if (Cols * Rows > kMaxGridCells)
    throw EGridError("A grid of " + std::to_string(Cols) + " x " + std::to_string(Rows) + " cells is more than " +
                     std::to_string(kMaxGridCells) + " cells");
}

// The polygon's vertices in a grid text are rounded to this many decimals (the encoded form's
// precision): half a unit of the last one, and what that rounding can move the distance from the
// centroid to an edge (the edge and the centroid each by that much in latitude and longitude).
constexpr double kEncodedHalfUnit = 0.5e-5 * (1 + 1e-9);
constexpr double kEncodedSlackMeters = 4 * 0.5e-5 * 111320;

// Handle tags: 0 north edge, 1 south edge, 2 east edge, 3 west edge, 4 north-west, 5 south-west, 6
// north-east and 7 south-east corner. applyEditable gives them out, and reshapeBorder and
// doHandleDrag decide by them which edges move.
bool isCornerTag(int32_t Tag) { return Tag >= 4 && Tag <= 7; }

// The vertices exactly as given (SetPath would close the ring once more).
void setVertices(TLWShapeLine* Line, const std::vector<double>& Values) {
  Line->Clear();
  Line->Add(Values);
}

}  // namespace

// =============================================================================================
// TLWGrid

TLWGrid::TLWGrid(TOrvaneControl* Map, const std::string& Name, TLWGrids* List)
    : FMap(Map), FList(List), FName(Name) {
  // Everything below goes through the map, so a null one is refused before any member is used.
  if (FMap == nullptr) throw EArgumentException("TLWGrid needs a map");
  FGroup = FMap->getShapesGroup(Name);
  // The grid owns the group: a host clearing its own groups leaves it, as it leaves the tools'.
  FGroup->setProtectToExternClear(true);
  FGroup->setZIndex(-10);
  FGroup->FSerialize = false;
  TLabelShape* points = FGroup->Pois()->Labels();
  points->setLabelType(ltPosition);
  points->setMinZoom(1);
  points->setShowOnlyIf(lsoPressed);
  points->setVisible(true);
  TLabelShape* cells = FGroup->Polygones()->Labels();
  cells->setLabelType(ltDescription);
  cells->setMinZoom(1);
  cells->setShowOnlyIf(lsoHover);
  cells->setColor(FHoverColor);
  cells->setVisible(true);
  // Puts the grid on the current view with a 1000 m cell size but builds no cells; those come with
  // the first Update, setSize, Boundary or PolygonToGrid.
  Clear();
}

// The pending applyBorder call is cancelled first, since it holds a pointer to this grid. When the
// map went earlier, mapGoes has already dropped the shapes and nothing is left to remove.
TLWGrid::~TLWGrid() {
  FToken.cancel();
  if (FMap == nullptr) return;
  if (FList != nullptr) {
    // Going through setFocusedGrid takes the focus border off and tells OnFocusedGrid, so this has
    // to run while the group is still held. TLWGrids::Clear resets both list pointers beforehand,
    // and its grids skip these two steps.
    if (FList->FFocusedGrid == this) FList->setFocusedGrid(nullptr);
    if (FList->FEditableGrid == this) FList->FEditableGrid = nullptr;
  }
  removeEditShapes();
  TLWShapes* group = FGroup;
  FGroup = nullptr;
  FCells.clear();
  // Removed by the host meanwhile, the group is not this grid's to remove any more (a group may
  // be recycled for another name).
  if (group != nullptr && FMap->ShapesGroup()->isExistsShapes(FName) && FMap->getShapesGroup(FName) == group)
    group->Remove();
}

// The map is ending and its shapes with it, so the pointers are forgotten without any Remove call.
// With FMap null, the methods that build or edit return at once, and the destructor leaves the
// group alone.
void TLWGrid::mapGoes() {
  FToken.cancel();
  FMap = nullptr;
  FGroup = nullptr;
  FCells.clear();
  FHandles.clear();
  FEditBorder = FFocusBorder = FPolyCopy = nullptr;
}

// With fixed counts the stored size is 0 and the width is worked out along the southern edge: a 10
// km wide box with 5 columns gives 2000. The result describes the columns; rows may have another
// height.
int32_t TLWGrid::CellSizeMeter() const {
  if (FCellSizeMeter > 0 || FCol <= 0) return FCellSizeMeter;
  return static_cast<int32_t>(std::nearbyint(DistanceFrom(FSWLat, FSWLng, FSWLat, FNELng) * 1000 / FCol));
}

// Back to a table grid over the visible part of the map, with no cells and no remembered polygon.
// FEditable keeps its value, so the edit border and handles come back with the next table build if
// it was set.
void TLWGrid::Clear() {
  if (FMap == nullptr) return;
  FCol = FRow = 0;
  removeEditShapes();
  removeShapes();
  FGridType = gtTable;
  FPolyPath.clear();
  FStated = TStated{};
  FCellSizeMeter = 1000;
  FNELat = FMap->NorthEastLatitude();
  FNELng = FMap->NorthEastLongitude();
  FSWLat = FMap->SouthWestLatitude();
  FSWLng = FMap->SouthWestLongitude();
}

// Every shape of the group goes; the references to them with it.
void TLWGrid::removeShapes() {
  // The pointers are dropped before the group is emptied, so none of them outlives its shape. The
  // edit border and handles live in the same group, which is why callers take them off with
  // removeEditShapes first.
  FCells.clear();
  FFocusBorder = nullptr;
  FPolyCopy = nullptr;
  if (FGroup != nullptr) FGroup->Clear();
}

// The members are emptied before the shapes are removed, so code that runs during a Remove finds
// no half-removed handle or border through this grid.
void TLWGrid::removeEditShapes() {
  std::vector<TLWShapePOI*> handles;
  handles.swap(FHandles);
  for (TLWShapePOI* h : handles) h->Remove();
  if (FEditBorder != nullptr) {
    TLWShapePolygone* border = FEditBorder;
    FEditBorder = nullptr;
    border->Remove();
  }
}

// Rebuilds every cell from the stored settings. The cell pointers a host got from getCell are
// stale afterwards.
void TLWGrid::Update() {
  if (FGridType == gtPolygon)
    buildPolygon();
  else
    BuildGridTable();
}

// ---- Labels --------------------------------------------------------------------------------------

std::string TLWGrid::colLabel(int32_t Index) const {
  // The default label can be replaced by a handler, which receives it by reference. The list's
  // handler takes precedence; the grid's own one is asked when the list has none.
  std::string value = NumberToAlphabet(Index);
  if (FList != nullptr && FList->OnHeaderColLabel)
    FList->OnHeaderColLabel(Index, value);
  else if (OnHeaderColLabel)
    OnHeaderColLabel(Index, value);
  return value;
}

std::string TLWGrid::rowLabel(int32_t Index) const {
  // Index is zero-based and counted from the north, so the top row is "1" by default.
  std::string value = std::to_string(Index + 1);
  if (FList != nullptr && FList->OnHeaderRowLabel)
    FList->OnHeaderRowLabel(Index, value);
  else if (OnHeaderRowLabel)
    OnHeaderRowLabel(Index, value);
  return value;
}

// ---- Table grid -----------------------------------------------------------------------------------

void TLWGrid::BuildGridTable() {
  // The label handlers run host code in the middle of the build. If that code changes a setting
  // and so calls Update, FBuilding turns the nested call into a no-op instead of clearing the
  // cells being made.
  if (FMap == nullptr || FBuilding) return;
  FBuilding = true;
  const TScopeExit done([this] { FBuilding = false; });
  // Read before the edit shapes are taken off, so that the border and handles can be put back
  // around the new cells at the end.
  const bool editable = FEditable;
  removeEditShapes();
  {
    const auto updating = UpdateScope(*FGroup, true);
    removeShapes();
    // A cell size, when there is one, decides the counts, and earlier counts are overwritten.
    // Fixed counts are used as they are when the size is 0.
    if (FCol <= 0 || FRow <= 0 || FCellSizeMeter > 0) {
      if (FCellSizeMeter <= 0) {
        // Neither a size nor counts: nothing to build from.
        FCol = FRow = 0;
      } else {
        // At least one column and one row, however small the box.
        const double height = DistanceFrom(FNELat, FSWLng, FSWLat, FSWLng) * 1000;
        const double width = DistanceFrom(FSWLat, FSWLng, FSWLat, FNELng) * 1000;
        // The box keeps its exact bounds and the cells stretch to fill it: 10.4 km of height at
        // 1000 m gives 10 rows of 1040 m. A height of 300 m rounds to 0 and is raised to 1 row.
        FRow = std::max(1, roundCount(height / FCellSizeMeter));
        FCol = std::max(1, roundCount(width / FCellSizeMeter));
      }
    }
    if (FCol > 0 && FRow > 0) {
      // The old cells are already gone here. The counts go back to 0 on a refusal, so they agree
      // with the empty FCells and the grid takes no room in the list's total.
      try {
        checkRoom(FCol, FRow);
      } catch (...) {
        FCol = FRow = 0;
        throw;
      }
    }
    const double dLng = FCol > 0 ? (FNELng - FSWLng) / FCol : 0;
    const double dLat = FRow > 0 ? (FNELat - FSWLat) / FRow : 0;
    // Indexed by column first, then row, with column 0 in the west and row 0 in the north.
    FCells.assign(static_cast<size_t>(FCol), std::vector<TLWShapePolygone*>(static_cast<size_t>(FRow), nullptr));
    std::vector<std::string> rows(static_cast<size_t>(FRow));
    // Row labels are asked for once and kept, so a row's cells and its two header labels share one
    // text. Column labels are asked for again when the headers are made, so a column handler can
    // run twice in one build.
    for (int32_t i = 0; i < FRow; ++i) rows[static_cast<size_t>(i)] = rowLabel(i);
    for (int32_t j = 0; j < FCol; ++j) {
      const std::string column = colLabel(j);
      const double w = FSWLng + j * dLng, e = w + dLng;
      for (int32_t i = 0; i < FRow; ++i) {
        // Each edge is worked out from the box and the index, not from the neighbouring cell, so
        // rounding does not add up over many rows.
        const double n = FNELat - i * dLat, s = n - dLat;
        TLWShapePolygone* cell = FGroup->Polygones()->AddPoly();
        // Five points: the ring starts in the north-west, runs clockwise and repeats its first
        // point to close.
        setVertices(cell, {n, w, n, e, s, e, s, w, n, w});
        cell->setZIndex(FZIndex);
        cell->setProperty("cell-col", std::to_string(j));
        cell->setProperty("cell-row", std::to_string(i));
        cell->setDescription(column + rows[static_cast<size_t>(i)]);
        wireCell(cell, true);
        FCells[static_cast<size_t>(j)][static_cast<size_t>(i)] = cell;
      }
    }
    if (FShowHeaderLabel && FCol > 0 && FRow > 0) {
      const int32_t size = static_cast<int32_t>(std::nearbyint(HeaderFont.Size));
      const auto label = [&](double Lat, double Lng, const std::string& Text, const char* Key, int32_t Index,
                             const char* Pos, int32_t XAnchor, int32_t YAnchor) {
        TLWShapePOI* l = FGroup->Pois()->AddPoi(Lat, Lng);
        l->setShape(poiText);
        l->setFontBold(false);
        l->setFontFamily(HeaderFont.Family);
        l->setFontSize(size);
        l->setWidth(0);
        l->setColor(HeaderFontColor);
        l->setHoverColor(FHoverColor);
        l->setXAnchor(XAnchor);
        l->setYAnchor(YAnchor);
        l->setDescription(Text);
        // headerClick reads these properties back: cell-col or cell-row holds the index and tells
        // a column label from a row label, and cell-pos is 0 for top or left and 1 for bottom or
        // right.
        l->setProperty(Key, std::to_string(Index));
        l->setProperty("cell-pos", Pos);
        l->setProperty("_lwt_label", "1");
        l->setProperty("grid-lbl", "1");
        l->OnShapeClick = [this](TObject*, TLWShape* shape) { headerClick(shape); };
      };
      for (int32_t j = 0; j < FCol; ++j) {
        const double mid = FSWLng + j * dLng + dLng / 2;
        const std::string text = colLabel(j);
        // Each column gets a label at the middle of its top edge and one at the bottom, with
        // opposite vertical anchors of one font size. The rows do the same with horizontal anchors
        // at the east and west edges.
        label(FNELat, mid, text, "cell-col", j, "0", 0, size);
        label(FSWLat, mid, text, "cell-col", j, "1", 0, -size);
      }
      for (int32_t i = 0; i < FRow; ++i) {
        const double mid = FNELat - i * dLat - dLat / 2;
        const std::string& text = rows[static_cast<size_t>(i)];
        label(mid, FNELng, text, "cell-row", i, "1", -size, 0);
        label(mid, FSWLng, text, "cell-row", i, "0", size, 0);
      }
    }
  }
  FGroup->UpdateBounds();
  // removeShapes emptied the whole group, focus border included, so the focused grid has to draw
  // it again on the new bounds.
  if (FList != nullptr && FList->FFocusedGrid == this) addFocusBorder();
  // applyEditable also ends in focus(), so rebuilding an editable grid of a list raises
  // OnFocusedGrid too.
  if (editable) {
    FEditable = true;
    applyEditable();
  }
}

// Gives a fresh cell its look and handlers, for both grid types. MouseDown is false for polygon
// grids, which cannot be edited and so have no border to drag.
void TLWGrid::wireCell(TLWShapePolygone* Cell, bool MouseDown) {
  Cell->setItem(Cell);
  Cell->setColor(CellColor);
  Cell->setHoverBorder(FHoverColor);
  Cell->setFillOpacity(0);
  Cell->setWeight(FCellWeight);
  Cell->setOpacity(FOpacity);
  Cell->OnShapeClick = [this](TObject*, TLWShape* s) { cellEvent(ceClick, dynamic_cast<TLWShapePolygone*>(s)); };
  Cell->OnShapeDblClick = [this](TObject*, TLWShape* s) { cellEvent(ceDblClick, dynamic_cast<TLWShapePolygone*>(s)); };
  Cell->OnShapeRightClick = [this](TObject*, TLWShape* s) {
    cellEvent(ceRightClick, dynamic_cast<TLWShapePolygone*>(s));
  };
  Cell->OnShapeLongPress = [this](TObject*, TLWShape* s) {
    // The drag is handed to the edit border before the host hears of the long press, so the whole
    // grid moves and not the single cell. doBorderDragEnd later turns the border's new place into
    // bounds.
    if (FEditable && FEditBorder != nullptr) FMap->setDragShape(FEditBorder);
    cellEvent(ceLongPress, dynamic_cast<TLWShapePolygone*>(s));
  };
  if (MouseDown)
    Cell->OnShapeMouseDown = [this](TObject*, TLWShape*) {
      // The whole grid follows a drag that starts on a cell of an editable grid.
      if (FEditable && FEditBorder != nullptr) FMap->setDragShape(FEditBorder);
    };
}

// ---- Polygon grid ---------------------------------------------------------------------------------

void TLWGrid::PolygonToGrid(TLWShapePolygone* P, int32_t aCellSizeMeter) {
  // The vertices are copied before anything is removed, because P may itself be a shape of this
  // grid's group that removeShapes would delete.
  if (P == nullptr || aCellSizeMeter < 1 || FMap == nullptr) return;
  std::vector<double> path;
  path.reserve(static_cast<size_t>(P->Count()) * 2);
  for (int32_t i = 0; i < P->Count(); ++i) {
    path.push_back(P->Path(i)->FLat);
    path.push_back(P->Path(i)->FLng);
  }
  // Runs before the type changes, so the border and handles of a former table grid are gone and
  // the list no longer holds this grid as its editable one.
  setEditable(false);
  removeShapes();
  FPolyPath = std::move(path);
  // Bounds and a count stated by an earlier text belong to another polygon and must not influence
  // this build.
  FStated = TStated{};
  FGridType = gtPolygon;
  FCellSizeMeter = aCellSizeMeter;
  buildPolygon();
}

// Lays a square of cells around the polygon's centroid, large enough to reach its farthest bound,
// and keeps those that pass the inside test. The work starts from FPolyPath, so it can be repeated
// after removeShapes.
void TLWGrid::buildPolygon() {
  if (FMap == nullptr || FBuilding) return;
  FBuilding = true;
  const TScopeExit done([this] { FBuilding = false; });
  {
    const auto updating = UpdateScope(*FGroup, true);
    removeShapes();
    // The hidden copy of the polygon, the group's first polygon.
    FPolyCopy = FGroup->Polygones()->AddPoly();
    if (!FPolyPath.empty()) setVertices(FPolyCopy, FPolyPath);
    FPolyCopy->setVisible(false);
    FPolyCopy->setClickable(false);
    FPolyCopy->setFocusable(false);
    FCol = FRow = 0;
    // With fewer than three vertices or no size, the grid stays without cells and with counts of
    // 0, but the hidden copy remains, so toTxt can still write the polygon. The scope guard resets
    // FBuilding on this return too.
    if (FPolyCopy->Count() < 3 || FCellSizeMeter < 1) return;
    // Everything from the vertices: the same cells at any zoom.
    double n = -1e9, s = 1e9, e = -1e9, w = 1e9;
    for (size_t k = 0; k + 1 < FPolyPath.size(); k += 2) {
      n = std::max(n, FPolyPath[k]);
      s = std::min(s, FPolyPath[k]);
      e = std::max(e, FPolyPath[k + 1]);
      w = std::min(w, FPolyPath[k + 1]);
    }
    // Bounds a text stated in full, where its rounded polygon puts them.
    const auto near = [](double Stated, double Read) { return std::fabs(Stated - Read) <= kEncodedHalfUnit; };
    // All four have to agree. A stated 48.123456 against a read 48.12346 differs by 0.000004,
    // which is within half a unit of the fifth decimal, so the stated value is used.
    if (FStated.Bounds && near(FStated.N, n) && near(FStated.E, e) && near(FStated.S, s) && near(FStated.W, w)) {
      n = FStated.N;
      e = FStated.E;
      s = FStated.S;
      w = FStated.W;
    }
    // The grid's bounds are those of the polygon, and the focus border follows them; the cells may
    // reach beyond.
    FNELat = n;
    FNELng = e;
    FSWLat = s;
    FSWLng = w;
    TLatLng c = FPolyCopy->Centroid();
    // When the shape yields no centroid, the middle of the bounding box stands in for it.
    if (c.Lat == kShapeNotPlaced) c = TLatLng{w + (e - w) / 2, s + (n - s) / 2};
    // Half the side of the square, in metres: the largest distance from the centre to one of the
    // four bounds. With 3 km to the west, 5 km to the east and 2 km both ways in latitude it is
    // 5000, and cells of 1000 m give 10 by 10.
    const double d = 1000 * std::max({DistanceFrom(c.Lat, c.Lng, s, c.Lng), DistanceFrom(c.Lat, c.Lng, c.Lat, w),
                                      DistanceFrom(c.Lat, c.Lng, n, c.Lng), DistanceFrom(c.Lat, c.Lng, c.Lat, e)});
    int32_t count = roundCount(2 * d / FCellSizeMeter);
    // The count a text stated, when the rounding of its polygon can account for the difference.
    if (FStated.Count > 0 &&
        std::fabs(static_cast<double>(FStated.Count) * FCellSizeMeter - 2 * d) <= FCellSizeMeter / 2.0 + kEncodedSlackMeters)
      count = FStated.Count;
    // Asked while the counts are still 0 and before the corners are allocated, so a refusal leaves
    // the grid empty and consistent.
    checkRoom(count, count);
    FCol = FRow = count;
    const double cs = FCellSizeMeter;
    double lat = 0, lng = 0, nwLat = 0, nwLng = 0;
    // From the centre d metres west and then d metres north gives the north-west corner of the
    // square.
    LatLonFromDistanceBearing(c.Lat, c.Lng, 270, d, lat, lng);
    LatLonFromDistanceBearing(lat, lng, 0, d, nwLat, nwLng);
    // The corners row by row: each row's first corner one cell south of the previous one, each
    // corner one cell east of the previous one along its row.
    const size_t side = static_cast<size_t>(count) + 1;
    std::vector<TLatLng> corners(side * side);
    for (size_t i = 0; i < side; ++i) {
      TLatLng& first = corners[i * side];
      if (i == 0)
        first = TLatLng{nwLng, nwLat};
      else
        LatLonFromDistanceBearing(corners[(i - 1) * side].Lat, corners[(i - 1) * side].Lng, 180, cs, first.Lat, first.Lng);
      for (size_t j = 1; j < side; ++j) {
        const TLatLng& prev = corners[i * side + j - 1];
        TLatLng& next = corners[i * side + j];
        LatLonFromDistanceBearing(prev.Lat, prev.Lng, 90, cs, next.Lat, next.Lng);
      }
    }
    FCells.assign(static_cast<size_t>(count), std::vector<TLWShapePolygone*>(static_cast<size_t>(count), nullptr));
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
      for (size_t j = 0; j < static_cast<size_t>(count); ++j) {
        const TLatLng tl = corners[i * side + j], tr = corners[i * side + j + 1];
        const TLatLng br = corners[(i + 1) * side + j + 1], bl = corners[(i + 1) * side + j];
        TLWShapePolygone* cell = FGroup->Polygones()->AddPoly();
        setVertices(cell, {tl.Lat, tl.Lng, tr.Lat, tr.Lng, br.Lat, br.Lng, bl.Lat, bl.Lng, tl.Lat, tl.Lng});
        // The cell has to exist as a shape before the tests can run. A rejected one is removed
        // again and its place in FCells stays null, although the counts still cover the full
        // square.
        bool keep = false;
        if (IgnoreCellCentroidOutsidePolygon) {
          // Strict mode: the cell's centroid has to lie inside the polygon. Otherwise one of its
          // four corners inside is enough.
          const TLatLng m = cell->Centroid();
          keep = m.Lat != kShapeNotPlaced && FPolyCopy->ContainsLatLng(m.Lat, m.Lng);
        } else {
          for (const TLatLng& p : {tl, tr, br, bl}) keep = keep || FPolyCopy->ContainsLatLng(p.Lat, p.Lng);
        }
        if (!keep) {
          cell->Remove();
          continue;
        }
        // Zero-based column and row with a dash, such as "0-3" for the first column and fourth
        // row; the label handlers are not asked here.
        cell->setDescription(std::to_string(j) + "-" + std::to_string(i));
        cell->setProperty("cell-col", std::to_string(j));
        cell->setProperty("cell-row", std::to_string(i));
        cell->setZIndex(FZIndex);
        wireCell(cell, false);
        FCells[j][i] = cell;
      }
    }
  }
  FGroup->UpdateBounds();
  if (FList != nullptr && FList->FFocusedGrid == this) addFocusBorder();
}

// ---- Cells ---------------------------------------------------------------------------------------

TLWShapePolygone* TLWGrid::getCell(int32_t ColIndex, int32_t RowIndex) const {
  // Null for an index out of range, and also for a place in a polygon grid whose cell was
  // rejected, so callers have to test the result.
  if (ColIndex < 0 || RowIndex < 0 || ColIndex >= static_cast<int32_t>(FCells.size())) return nullptr;
  const auto& column = FCells[static_cast<size_t>(ColIndex)];
  if (RowIndex >= static_cast<int32_t>(column.size())) return nullptr;
  return column[static_cast<size_t>(RowIndex)];
}

// Searches column by column and returns the first hit, so the cost grows with the number of cells.
// It reads FCells and not the group, which keeps the focus and edit borders out of the result.
TLWShapePolygone* TLWGrid::getCellAt(double Lat, double Lng) const {
  for (const auto& column : FCells)
    for (TLWShapePolygone* cell : column)
      if (cell != nullptr && cell->ContainsLatLng(Lat, Lng)) return cell;
  return nullptr;
}

// ---- Sizes and places ----------------------------------------------------------------------------

void TLWGrid::checkRoom(int64_t Cols, int64_t Rows) const {
  // Within a list the limit applies to all its grids together; a grid without a list is measured
  // alone.
  if (FList != nullptr)
    FList->checkRoom(this, Cols, Rows);
  else
    checkCells(Cols, Rows);
}

// The counts are cleared because they are derived from the size, and a count stated by a text
// applied to the old one. If the new size gives too many cells, EGridError comes after the old
// cells were removed, and the grid is left empty.
void TLWGrid::setCellSizeMeter(int32_t Value) {
  if (Value < 1 || Value == FCellSizeMeter) return;
  FCellSizeMeter = Value;
  FCol = FRow = 0;
  FStated.Count = 0;
  Update();
}

void TLWGrid::setSize(int32_t icol, int32_t irow) {
  if (icol <= 0 || irow <= 0 || (icol == FCol && irow == FRow && FCellSizeMeter == 0)) return;
  // Checked before any member changes, so a refused size leaves the grid and its cells as they
  // were.
  checkRoom(icol, irow);
  FCol = icol;
  FRow = irow;
  // A size of 0 marks the counts as fixed; with a positive one BuildGridTable would work them out
  // anew and discard those just set.
  FCellSizeMeter = 0;
  Boundary(FNELat, FNELng, FSWLat, FSWLng);
}

// In cell-size mode new bounds change the counts, with fixed counts they change the cells.
// Widening 10 km to 12 km gives 12 columns at 1000 m, or 5 fixed columns of 2400 m. The change is
// reported while the grid is editable, after the rebuild succeeded.
void TLWGrid::Boundary(double dNELat, double dNELng, double dSWLat, double dSWLng) {
  FNELat = dNELat;
  FNELng = dNELng;
  FSWLat = dSWLat;
  FSWLng = dSWLng;
  BuildGridTable();
  if (FEditable) {
    if (FList != nullptr && FList->OnEditChange)
      FList->OnEditChange(this);
    else if (OnEditChange)
      OnEditChange(this);
  }
}

// Moves the edit border and applies it at once. No event of the border is running here, so the
// delay that the drag ends need is not required.
void TLWGrid::setPosition(double Lat, double Lng) {
  if (!FEditable || FEditBorder == nullptr || FGridType != gtTable) return;
  FEditBorder->SetPosition(Lat, Lng);
  applyBorder();
}

void TLWGrid::fitBounds() {
  if (FMap != nullptr) FMap->fitBounds(FNELat, FNELng, FSWLat, FSWLng);
}

// ---- Look ---------------------------------------------------------------------------------------

void TLWGrid::setHoverColor(TAlphaColor Value) {
  FHoverColor = Value;
  // The hover label takes its colour from the label layer, which a rebuild does not touch, while
  // the cells get the new colour in wireCell.
  if (FGroup != nullptr) FGroup->Polygones()->Labels()->setColor(Value);
  Update();
}

// The weight goes to the cells through Update and to the style sheet for this group. The old rules
// are cleared first so that repeated calls do not pile them up. A weight of 2 gives a hover weight
// of 5.
void TLWGrid::setCellWeight(uint8_t Value) {
  FCellWeight = Value;
  if (FMap != nullptr && FGroup != nullptr) {
    TLWCartoStyles* sheet = FMap->getCartoStyles();
    const std::string selector = "#" + FGroup->Name() + ".Polygone";
    sheet->ClearSelector(selector, false);
    sheet->ClearSelector(selector + ":hover", false);
    sheet->addRule(selector + " {if:cell-col>-1;weight:" + std::to_string(Value) + "}");
    sheet->addRule(selector + ":hover {if:cell-col>-1;weight:" + std::to_string(2 * Value + 1) + "}");
  }
  Update();
}

void TLWGrid::setOpacity(uint8_t Value) {
  FOpacity = Value;
  if (FGroup == nullptr) return;
  // Set directly without a rebuild, so cell pointers stay valid. It reaches every polygon of the
  // group, borders included; later cells get the value in wireCell.
  for (TLWShapePolygone* p : *FGroup->Polygones()) p->setOpacity(Value);
}

// Moves the whole group at once. Cells, edit border and handles take their own z-index from
// FZIndex when they are next created.
void TLWGrid::setZIndex(int32_t Value) {
  FZIndex = Value;
  if (FGroup != nullptr) FGroup->setZIndex(Value);
}

void TLWGrid::setShowHeaderLabel(bool Value) {
  if (Value == FShowHeaderLabel) return;
  FShowHeaderLabel = Value;
  Update();
}

// ---- Focus ---------------------------------------------------------------------------------------

TLWShapePolygone* TLWGrid::addBorder(double N, double E, double S, double W) {
  TLWShapePolygone* border = FGroup->Polygones()->AddPoly();
  setVertices(border, {N, W, N, E, S, E, S, W, N, W});
  border->setFillOpacity(0);
  return border;
}

void TLWGrid::addFocusBorder() {
  if (FGroup == nullptr) return;
  // Replaces any border already there, so focusing the same grid again does not leave two behind.
  removeFocusBorder();
  FFocusBorder = addBorder(FNELat, FNELng, FSWLat, FSWLng);
  FFocusBorder->setZIndex(-10);
  // Without clicks and focus of its own, the border does not take mouse events meant for the
  // cells.
  FFocusBorder->setClickable(false);
  FFocusBorder->setFocusable(false);
  // The style rule added by the TLWGrids constructor matches this property, and removeFocusBorder
  // checks it before removing the shape.
  FFocusBorder->setProperty("GRID-FOCUS", "1");
}

void TLWGrid::removeFocusBorder() {
  if (FFocusBorder == nullptr) return;
  TLWShapePolygone* border = FFocusBorder;
  // The pointer is forgotten before the shape goes, so a second call finds nothing to do.
  FFocusBorder = nullptr;
  if (border->getProperty("GRID-FOCUS") == "1") border->Remove();
}

void TLWGrid::focus() {
  if (FList != nullptr) FList->setFocusedGrid(this);
}

// ---- Editing -------------------------------------------------------------------------------------

void TLWGrid::setEditable(bool Value) {
  // Polygon grids cannot be edited, so a request to do so is turned into switching off.
  if (FMap == nullptr) return;
  if (FGridType == gtPolygon) Value = false;
  FEditable = Value;
  applyEditable();
}

// Makes the border and handles agree with FEditable. Old ones are removed first, so it can be
// called again after each rebuild.
void TLWGrid::applyEditable() {
  removeEditShapes();
  if (!FEditable) {
    if (FList != nullptr && FList->FEditableGrid == this) FList->FEditableGrid = nullptr;
    return;
  }
  if (FList != nullptr && FList->FEditableGrid != this) {
    TLWGrid* previous = FList->FEditableGrid;
    // The list is pointed at this grid before the previous one is switched off. The other way
    // round, the previous grid's own applyEditable would find itself still registered and clear
    // the entry.
    FList->FEditableGrid = this;
    if (previous != nullptr) previous->setEditable(false);
  }
  FEditBorder = addBorder(FNELat, FNELng, FSWLat, FSWLng);
  FEditBorder->setFocusable(true);
  FEditBorder->setClickable(true);
  FEditBorder->setDraggable(true);
  FEditBorder->setColor(kGridBlack);
  FEditBorder->setBorderSize(2);
  FEditBorder->setZIndex(FZIndex + 1);
  FEditBorder->setProperty("GRID-BORDER-EDIT", "1");
  FEditBorder->OnShapeClick = [this](TObject*, TLWShape*) { borderEvent(ceClick); };
  FEditBorder->OnShapeDblClick = [this](TObject*, TLWShape*) { borderEvent(ceDblClick); };
  FEditBorder->OnShapeRightClick = [this](TObject*, TLWShape*) { borderEvent(ceRightClick); };
  FEditBorder->OnShapeLongPress = [this](TObject*, TLWShape*) {
    // The FEditBorder read here is the border that owns this handler, so the long press starts a
    // drag of the grid itself.
    FMap->setDragShape(FEditBorder);
    borderEvent(ceLongPress);
  };
  FEditBorder->OnShapeDragEnd = [this](TObject*) { doBorderDragEnd(); };
  // Builds one square handle, 12 pixels wide on a corner and 8 on an edge. It sits above the edit
  // border, with FZIndex + 20 against FZIndex + 1.
  const auto handle = [this](double Lat, double Lng, int32_t Tag, int32_t Col, int32_t Row) {
    TLWShapePOI* h = FGroup->Pois()->AddPoi(Lat, Lng);
    const int32_t size = isCornerTag(Tag) ? 12 : 8;
    h->setShape(poiRect);
    h->setWidthHeight(size, size);
    h->setBorderSize(1);
    h->setColor(kGridWhite);
    h->setHoverColor(kGridWhite);
    h->setBorderColor(kGridBlack);
    h->setHoverBorder(kGridBlack);
    h->setDraggable(true);
    h->setZIndex(FZIndex + 20);
    h->setTag(Tag);
    h->setHint(gridPositionHint(Lat, Lng));
    h->setProperty("cell-col", std::to_string(Col));
    h->setProperty("cell-row", std::to_string(Row));
    h->OnShapeDrag = [this](TObject*, TLWShape* shape, bool&) { doHandleDrag(shape); };
    h->OnShapeDragEnd = [this](TObject* sender) { doHandleDragEnd(dynamic_cast<TLWShape*>(sender)); };
    h->OnShapeClick = [this](TObject* sender, TLWShape* shape) {
      if (FList != nullptr && FList->OnEditHandleClick)
        FList->OnEditHandleClick(sender, shape);
      else if (OnEditHandleClick)
        OnEditHandleClick(sender, shape);
    };
    FHandles.push_back(h);
  };
  handle(FNELat, FSWLng, 4, -1, -1);
  handle(FSWLat, FSWLng, 5, -1, -1);
  handle(FNELat, FNELng, 6, -1, -1);
  handle(FSWLat, FNELng, 7, -1, -1);
  const double dLng = FCol > 0 ? (FNELng - FSWLng) / FCol : 0;
  const double dLat = FRow > 0 ? (FNELat - FSWLat) / FRow : 0;
  // Two handles for each inner column line and two for each inner row line. With 5 columns and 3
  // rows that makes 4 + 8 + 4 = 16 with the corners; a grid without cells gets the corners alone.
  for (int32_t k = 1; k < FCol; ++k) {
    handle(FNELat, FSWLng + k * dLng, 0, k - 1, -1);
    handle(FSWLat, FSWLng + k * dLng, 1, k - 1, -1);
  }
  for (int32_t k = 1; k < FRow; ++k) {
    handle(FNELat - k * dLat, FNELng, 2, -1, k - 1);
    handle(FNELat - k * dLat, FSWLng, 3, -1, k - 1);
  }
  focus();
}

// The edit border on the stored bounds with the edges the handle's tag moves put at its place.
void TLWGrid::reshapeBorder(int32_t Tag, double Lat, double Lng) {
  // Starts from the stored bounds each time, so a drag does not accumulate earlier steps. An edge
  // handle moves one edge and a corner handle two: tag 4 sets north and west and leaves south and
  // east.
  if (FEditBorder == nullptr) return;
  double n = FNELat, e = FNELng, s = FSWLat, w = FSWLng;
  if (Tag == 0 || Tag == 4 || Tag == 6) n = Lat;
  if (Tag == 1 || Tag == 5 || Tag == 7) s = Lat;
  if (Tag == 2 || Tag == 6 || Tag == 7) e = Lng;
  if (Tag == 3 || Tag == 4 || Tag == 5) w = Lng;
  setVertices(FEditBorder, {n, w, n, e, s, e, s, w, n, w});
}

void TLWGrid::doHandleDrag(TLWShape* Handle) {
  if (Handle == nullptr || FEditBorder == nullptr) return;
  // The other handles still mark the old lines, so they are hidden for the length of the drag; the
  // rebuild at its end creates new ones.
  for (TLWShapePOI* h : FHandles)
    if (h != Handle) h->setVisible(false);
  const int32_t tag = Handle->Tag();
  reshapeBorder(tag, Handle->Latitude(), Handle->Longitude());
  Handle->setHint(gridPositionHint(Handle->Latitude(), Handle->Longitude()));
  // Handles of the same edge follow in the one coordinate that moves, latitude for north and
  // south, longitude for east and west, and keep their place along the edge.
  for (TLWShapePOI* h : FHandles) {
    if (h == Handle || h->Tag() != tag) continue;
    if (tag == 0 || tag == 1) h->SetPosition(Handle->Latitude(), h->Longitude());
    if (tag == 2 || tag == 3) h->SetPosition(h->Latitude(), Handle->Longitude());
  }
}

void TLWGrid::doHandleDragEnd(TLWShape* Handle) {
  if (Handle == nullptr || FEditBorder == nullptr) return;
  if (isCornerTag(Handle->Tag())) reshapeBorder(Handle->Tag(), Handle->Latitude(), Handle->Longitude());
  applyBorderLater();
}

void TLWGrid::doBorderDragEnd() { applyBorderLater(); }

void TLWGrid::applyBorderLater() {
  // The rebuild deletes the very handle or border whose drag event is still running, so it waits
  // for the next turn of the main thread. FToken drops the call if the grid or its map goes first.
  Dispatcher().postNextTurn([this] { applyBorder(); }, &FToken);
}

// The grid takes the edit border's bounds and is rebuilt, editable again (OnEditChange once).
void TLWGrid::applyBorder() {
  // Editing may have been switched off between the drag end and this turn; then there is no border
  // and nothing to apply.
  if (FEditBorder == nullptr || FEditBorder->Count() == 0) return;
  // Taking the extremes puts the bounds in order when an edge was dragged past the opposite one: a
  // north edge moved from 50 to 47 over a south edge at 48 gives north 48 and south 47.
  double n = -1e9, s = 1e9, e = -1e9, w = 1e9;
  for (int32_t i = 0; i < FEditBorder->Count(); ++i) {
    n = std::max(n, FEditBorder->Path(i)->FLat);
    s = std::min(s, FEditBorder->Path(i)->FLat);
    e = std::max(e, FEditBorder->Path(i)->FLng);
    w = std::min(w, FEditBorder->Path(i)->FLng);
  }
  // The bounds are passed as copies because the rebuild removes the border they were read from.
  Boundary(n, e, s, w);
}

// ---- Events --------------------------------------------------------------------------------------

void TLWGrid::cellEvent(int Kind, TLWShapePolygone* Cell) {
  // Focus comes first, so OnFocusedGrid runs before the cell handler, and that handler already
  // sees this grid as the focused one.
  focus();
  const TOnCellEvent* list = nullptr;
  const TOnCellEvent* own = nullptr;
  switch (Kind) {
    case ceClick:
      list = FList != nullptr ? &FList->OnCellClick : nullptr;
      own = &OnCellClick;
      break;
    case ceDblClick:
      list = FList != nullptr ? &FList->OnCellDblClick : nullptr;
      own = &OnCellDblClick;
      break;
    case ceRightClick:
      list = FList != nullptr ? &FList->OnCellRightClick : nullptr;
      own = &OnCellRightClick;
      break;
    default:
      list = FList != nullptr ? &FList->OnCellLongPress : nullptr;
      own = &OnCellLongPress;
      break;
  }
  // One handler at most is called: the list's if it is set, otherwise the grid's own. Cell can be
  // null when the event came through the edit border.
  if (list != nullptr && *list)
    (*list)(this, Cell);
  else if (*own)
    (*own)(this, Cell);
}

void TLWGrid::borderEvent(int Kind) {
  // The edit border takes the click in place of the cell beneath it, so the cell is looked up from
  // the mouse position. Where no cell lies there, the handler receives null.
  const TLatLng at = FMap->MouseLatLng();
  cellEvent(Kind, getCellAt(at.Lat, at.Lng));
}

void TLWGrid::headerClick(TLWShape* Label) {
  if (Label == nullptr) return;
  const bool column = !Label->getProperty("cell-col").empty();
  const bool second = Label->getProperty("cell-pos") == "1";
  // An index that does not read as a number is passed on as -1.
  const int32_t index = SecureStrToInt(Label->getProperty(column ? "cell-col" : "cell-row"), -1);
  const TLWHeaderLabelPosition position = column ? (second ? hlpBottom : hlpTop) : (second ? hlpRight : hlpLeft);
  const std::string text = Label->getDescription();
  if (FList != nullptr && FList->OnHeaderClick)
    FList->OnHeaderClick(this, text, index, position);
  else if (OnHeaderClick)
    OnHeaderClick(this, text, index, position);
}

// ---- Text ----------------------------------------------------------------------------------------

std::string TLWGrid::toTxt() const {
  // Writes key=value pairs separated by semicolons, which setToTxt reads back by key. Values of
  // free text, such as the font family, are encoded first.
  std::string out;
  const auto field = [&out](const char* Key, const std::string& Value) {
    if (!out.empty()) out.push_back(';');
    out.append(Key).append("=").append(Value);
  };
  field("gt", std::to_string(static_cast<int>(FGridType)));
  // Fixed counts are written as such ("cm=0" with col and row), so that they read back.
  field("cm", std::to_string(FCellSizeMeter));
  field("cc", colorText(CellColor));
  field("hc", colorText(FHoverColor));
  field("cw", std::to_string(FCellWeight));
  // Derived counts are written too: for a polygon grid they come back as the stated count, which
  // steadies the rebuild against the rounding of its vertices.
  field("col", std::to_string(FCol));
  field("row", std::to_string(FRow));
  field("ftn", TLWParamParser::EncodeValue(HeaderFont.Family));
  field("fts", std::to_string(static_cast<int32_t>(std::nearbyint(HeaderFont.Size))));
  field("ftc", colorText(HeaderFontColor));
  field("iccop", BoolToStr(IgnoreCellCentroidOutsidePolygon));
  field("shl", BoolToStr(FShowHeaderLabel));
  field("nelat", DoubleToStr(FNELat));
  field("nelng", DoubleToStr(FNELng));
  field("swlat", DoubleToStr(FSWLat));
  field("swlng", DoubleToStr(FSWLng));
  if (FGridType == gtPolygon && FPolyCopy != nullptr) out.append(";poly=").append(FPolyCopy->EncodeGeometry());
  return out;
}

void TLWGrid::setToTxt(const std::string& Value) {
  if (FMap == nullptr) return;
  const TLWParamParser p(Value, ';');
  // The four bounds come together: a corner alone would take the rest of the box from the view.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN marks a bound that is missing or unreadable, so that a real 0 still counts as given.
  const double bounds[4] = {p.ToDouble("nelat", nan), p.ToDouble("nelng", nan), p.ToDouble("swlat", nan),
                            p.ToDouble("swlng", nan)};
  const auto given = std::count_if(std::begin(bounds), std::end(bounds), [](double v) { return std::isfinite(v); });
  // Thrown before any member changes. With none of the four given, the grid keeps its present
  // bounds.
  if (given != 0 && given != 4)
    throw EGridError("its bounds give a corner without the opposite corner (nelat, nelng, swlat and swlng go together)");
  setEditable(false);
  // Editing is off by now, so the rebuild at the end adds no handles. A type other than 1 reads as
  // a table.
  FGridType = p.ToInt("gt", 0) == 1 ? gtPolygon : gtTable;
  FCellSizeMeter = std::max(0, p.ToInt("cm", 0));
  // Colours missing from the text keep their current values, while the weight, font size and
  // switches fall back to fixed defaults.
  CellColor = p.ToColor("cc", CellColor);
  FHoverColor = p.ToColor("hc", FHoverColor);
  FGroup->Polygones()->Labels()->setColor(FHoverColor);
  // Clamped before the cast: 300 becomes 255, where the cast alone would wrap it to 44.
  FCellWeight = static_cast<uint8_t>(std::clamp(p.ToInt("cw", 2), 0, 255));
  FCol = std::max(0, p.ToInt("col", 0));
  FRow = std::max(0, p.ToInt("row", 0));
  HeaderFont.Family = p.ToStr("ftn");
  HeaderFont.Size = static_cast<float>(p.ToInt("fts", 11));
  HeaderFontColor = p.ToColor("ftc", HeaderFontColor);
  IgnoreCellCentroidOutsidePolygon = p.ToBool("iccop", false);
  if (given == 4) {
    FNELat = bounds[0];
    FNELng = bounds[1];
    FSWLat = bounds[2];
    FSWLng = bounds[3];
  }
  FShowHeaderLabel = p.ToBool("shl", false);
  FPolyPath.clear();
  // The count is kept when columns and rows agree, as they do in a polygon grid; 0 means none was
  // stated. buildPolygon reads this record, table grids do not.
  FStated = TStated{given == 4, FNELat, FNELng, FSWLat, FSWLng, FCol == FRow ? FCol : 0};
  if (FGridType == gtPolygon) {
    const std::string encoded = p.getParam("poly");
    // A temporary polygon does the decoding and is removed on both paths. The vertices are copied
    // out first, since buildPolygon works from FPolyPath.
    TLWShapePolygone* decoded = FGroup->Polygones()->AddPoly();
    try {
      decoded->DecodeGeometry(encoded);
    } catch (...) {
      decoded->Remove();
      throw;
    }
    for (int32_t i = 0; i < decoded->Count(); ++i) {
      FPolyPath.push_back(decoded->Path(i)->FLat);
      FPolyPath.push_back(decoded->Path(i)->FLng);
    }
    decoded->Remove();
  }
  Update();
}

// =============================================================================================
// TLWGrids

TLWGrids::TLWGrids(TOrvaneControl* Map) : FMap(Map) {
  // Prepares the style rules shared by the grids of this map and listens for the map's end.
  if (FMap == nullptr) throw EArgumentException("TLWGrids needs a map");
  if (TLWCartoStyles* sheet = FMap->getCartoStyles()) {
    sheet->addRule(".GRID-FOCUS:1 {penStyle:solid;color:" + ColorToHTML(kFocusColor) + "}");
    sheet->addRule(".GRID-BORDER-EDIT:1 {penStyle:dash;bordersize:2;}");
    sheet->addRule(".polygone {if:cell-col>-1;color:dark(gray,16);}");
  }
  FObserver = std::make_unique<TOrvaneObserver>();
  // Set before Attach, so the handler is in place once the map knows the observer.
  FObserver->OnMapFree = [this](TObject*) { mapGoes(); };
  FMap->Attach(FObserver.get());
}

TLWGrids::~TLWGrids() {
  // Muted so that the Clear below does not call OnChange on a list that is going away. The
  // observer is detached before it is destroyed.
  FMuted = true;
  if (FMap != nullptr) FMap->Detach(FObserver.get());
  Clear();
}

void TLWGrids::mapGoes() {
  // Each grid forgets its map first; with FMap null afterwards, addGrid returns null and no new
  // grid can be made.
  for (auto& g : FGrids) g->mapGoes();
  FFocusedGrid = FEditableGrid = nullptr;
  FMap = nullptr;
}

void TLWGrids::Clear() {
  FClearing = true;
  // Reset before the grids go, so their destructors do not call back into the list to move the
  // focus. The vector is swapped out for the same reason: lookups during the destruction find an
  // empty list.
  FFocusedGrid = FEditableGrid = nullptr;
  std::vector<std::unique_ptr<TLWGrid>> grids;
  grids.swap(FGrids);
  grids.clear();
  FClearing = false;
  changed();
}

void TLWGrids::changed() {
  if (!FMuted && OnChange) OnChange(this);
}

// An empty or taken name is replaced by "Grid " and the number of grids, and letters are added
// while that is taken too. With "Grid 0" removed and "Grid 1" left, the next number is 1 again, so
// the new name becomes "Grid 1" plus a letter. Case does not distinguish names.
std::string TLWGrids::uniqueName(const std::string& Name) {
  std::string name = Name.empty() || getGrid(Name) != nullptr ? "Grid " + std::to_string(Count()) : Name;
  while (getGrid(name) != nullptr) {
    FSeed = FSeed * 1103515245u + 12345u;
    name.push_back(static_cast<char>('A' + (FSeed >> 16) % 26));
  }
  return name;
}

TLWGrid* TLWGrids::addGrid(const std::string& Name) {
  if (FMap == nullptr) return nullptr;
  // The list owns the grid, and the returned pointer stays valid when the vector grows, because
  // the vector holds pointers. The new grid has counts of 0 and takes no room until it is built.
  FGrids.push_back(std::make_unique<TLWGrid>(FMap, uniqueName(Name), this));
  return FGrids.back().get();
}

TLWGrid* TLWGrids::Add(const std::string& GridName) {
  TLWGrid* grid = addGrid(GridName);
  if (grid == nullptr) return nullptr;
  // Over a view that holds too many cells of the size (a low zoom), the grid starts without
  // cells until it is given its bounds or a size.
  try {
    grid->Update();
  } catch (const EGridError&) {
  }
  changed();
  return grid;
}

TLWGrid* TLWGrids::Add(TLWShapePolygone* Poly, int32_t CellSizeMeter, const std::string& GridName) {
  if (Poly == nullptr) return nullptr;
  TLWGrid* grid = addGrid(GridName);
  if (grid == nullptr) return nullptr;
  // A polygon that needs too many cells takes its new grid out of the list again and passes the
  // error on, unlike the overload over the view. A size below 1 leaves the grid listed without
  // cells.
  try {
    grid->PolygonToGrid(Poly, CellSizeMeter);
  } catch (...) {
    removeGrid(grid);
    throw;
  }
  changed();
  return grid;
}

TLWGrid* TLWGrids::Add(int32_t col, int32_t row, const std::string& GridName) {
  if (col <= 0 || row <= 0) return nullptr;
  // Checked before the grid exists, so a refusal leaves the list unchanged. The cells then divide
  // the view the constructor took as bounds.
  checkRoom(nullptr, col, row);
  TLWGrid* grid = addGrid(GridName);
  if (grid == nullptr) return nullptr;
  grid->setSize(col, row);
  changed();
  return grid;
}

// Except is the grid being rebuilt: its old counts are about to be replaced and must not be added
// to the new ones. With another grid of 10 x 10, a request for 20 x 5 totals 200. Polygon grids
// count their full square, rejected cells included.
void TLWGrids::checkRoom(const TLWGrid* Except, int64_t Cols, int64_t Rows) const {
  checkCells(Cols, Rows);
  int64_t total = Cols * Rows;
  for (const auto& g : FGrids)
    if (g.get() != Except) total += static_cast<int64_t>(g->FCol) * g->FRow;
  if (total > kMaxGridCells)
    throw EGridError("A grid of " + std::to_string(Cols) + " x " + std::to_string(Rows) +
                     " cells would bring the map's grids to " + std::to_string(total) + " cells, more than " +
                     std::to_string(kMaxGridCells));
}

void TLWGrids::removeGrid(TLWGrid* Grid) {
  const auto it = std::find_if(FGrids.begin(), FGrids.end(), [Grid](const auto& g) { return g.get() == Grid; });
  if (it == FGrids.end()) return;
  // Taken out of the list before it is destroyed, so its destructor, which may call setFocusedGrid
  // and so host code, runs when lookups no longer find it. OnChange is not raised here.
  std::unique_ptr<TLWGrid> gone = std::move(*it);
  FGrids.erase(it);
}

TLWGrid* TLWGrids::getGrid(int32_t Index) const {
  return Index >= 0 && Index < Count() ? FGrids[static_cast<size_t>(Index)].get() : nullptr;
}

TLWGrid* TLWGrids::getGrid(const std::string& Name) const {
  // Both sides are case-folded, so "Roads" and "roads" are the same grid, and uniqueName relies on
  // that.
  const std::string key = CaseFold(Name);
  for (const auto& g : FGrids)
    if (CaseFold(g->Name()) == key) return g.get();
  return nullptr;
}

void TLWGrids::getList(std::vector<std::string>& aList) const {
  aList.clear();
  for (const auto& g : FGrids) aList.push_back(g->Name());
}

void TLWGrids::setFocusedGrid(TLWGrid* Value) {
  // Focusing the same grid again skips this removal, but its border is still redrawn and
  // OnFocusedGrid raised, so a handler should expect repeats.
  if (FFocusedGrid != nullptr && FFocusedGrid != Value) FFocusedGrid->removeFocusBorder();
  FFocusedGrid = Value;
  if (Value != nullptr) Value->addFocusBorder();
  if (OnFocusedGrid) OnFocusedGrid(Value);
}

void TLWGrids::setEditableGrid(TLWGrid* Value) {
  if (Value == FEditableGrid) return;
  if (Value == nullptr) {
    if (FEditableGrid != nullptr) FEditableGrid->setEditable(false);
    FEditableGrid = nullptr;
    return;
  }
  // The grid registers itself through applyEditable and switches the previous one off. A polygon
  // grid turns the request down, and the previous grid stays editable.
  Value->setEditable(true);
}

std::string TLWGrids::toTxt() const {
  std::string out;
  // One line for each grid. The name is encoded because setToTxt splits at the first equals sign
  // and decodes what stands before it.
  for (const auto& g : FGrids)
    out.append(TLWParamParser::EncodeValue(g->Name())).append("=").append(g->toTxt()).append("\r\n");
  return out;
}

void TLWGrids::setToTxt(const std::string& Value) {
  // Muted over Clear and the whole load, so the host gets a single OnChange at the end.
  FMuted = true;
  Clear();
  FLoadMessages.clear();
  size_t start = 0, number = 0;
  while (start < Value.size()) {
    size_t end = Value.find_first_of("\r\n", start);
    if (end == std::string::npos) end = Value.size();
    const std::string line = Value.substr(start, end - start);
    start = end + 1;
    // CR and LF together end one line; either alone ends one as well. Empty lines are counted, so
    // the numbers in the messages match the text.
    if (end < Value.size() && Value[end] == '\r' && start < Value.size() && Value[start] == '\n') ++start;
    ++number;
    const size_t eq = line.find('=');
    // A line without an equals sign or with nothing before it is skipped without a message.
    if (eq == 0 || eq == std::string::npos) continue;
    const std::string name = TLWParamParser::DecodeValue(line.substr(0, eq));
    // The name can change here: a second grid of the same name in the text is renamed by
    // uniqueName, not merged or refused.
    TLWGrid* grid = addGrid(name);
    if (grid == nullptr) break;
    try {
      grid->setToTxt(line.substr(eq + 1));
    } catch (const std::exception& e) {
      // A grid that cannot be read or would exceed the cell limit is removed and noted, and
      // loading goes on. The grids loaded before it already count, so the order of lines decides
      // which one no longer fits.
      FLoadMessages.push_back("line " + std::to_string(number) + ": grid \"" + name + "\" left out: " + e.what());
      removeGrid(grid);
    }
  }
  FMuted = false;
  changed();
}

}  // namespace orvane
