// Free-hand drawing and lasso selection on the map.
//
// TLWNativeFreeHand follows its map through an observer of its own (attached while Draw or
// Selection is on). A press of MouseButton places a cursor (a point of interest drawn as a
// cross) under the pointer and focuses it, so that the map drags it; the cursor's track line is
// the drawn line, which follows the pointer. At the release, in drawing mode OnDraw is raised
// (the host copies the line with AddLine or AddPolygone); in selection mode the drawn line closes
// into a lasso and the shapes whose position lies inside the lasso, as it was drawn on the
// screen, are selected (SelectionList).
//
// The lasso (TLWLasso) is the figure as the screen shows it: its edges are straight on the
// map's plane (Web Mercator, or the map's own projection), not in degrees; consecutive vertices
// more than half the world apart in longitude are joined across the antimeridian, the way a
// pointer drawing continuously crosses it; self-crossings follow the even-odd rule.
//
// Its shapes live in the group "TLWNativeFreeHand" (not saved, z-index MaxInt - 100); when the
// map's shapes are cleared the tool makes them again at its next use.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/ui/lwUI.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWShape;
class TLWShapes;
class TLWShapeLine;
class TLWShapePolygone;

// Asked before a free-hand press or release is acted on; Valid starts true.
using TOnFreeHandPermission = std::function<void(TObject* Sender, bool& Valid)>;

// A closed figure drawn on the map, prepared for many point tests: the edges are kept in
// horizontal bands of the plane, so that a test reads only the edges of its band.
class TLWLasso {
public:
  // Plane of the screen: (Lat, Lng) to (X, Y) with X growing eastwards and Y in any consistent
  // direction; nil: Web Mercator.
  using TProjector = std::function<void(double Lat, double Lng, double& X, double& Y)>;
  struct TBox {
    double SWLat, SWLng, NELat, NELng;
  };

  // The figure of the vertices (closed implicitly); fewer than three vertices make an empty
  // figure, which contains nothing. With a projector of its own the longitudes are taken as
  // they are (no crossing of the antimeridian).
  void Assign(const std::vector<TLatLng>& Ring, const TProjector& Projector = {});
  bool Empty() const noexcept { return FEdges.empty(); }
  // Whether the position lies inside the figure (even-odd).
  bool Contains(double Lat, double Lng) const;
  // Boxes in degrees (longitudes within -180..180) that together cover the figure: one, or two
  // when it crosses the antimeridian. None when empty.
  const std::vector<TBox>& Boxes() const noexcept { return FBoxes; }

private:
  struct TEdge {
    double X1, Y1, X2, Y2;
  };
  bool containsXY(double X, double Y) const;
  void plane(double Lat, double Lng, double& X, double& Y) const;
  void makeCells(const std::vector<TEdge>& Flat);

  TProjector FProjector;
  std::vector<TEdge> FEdges;
  std::vector<std::vector<uint32_t>> FBands;
  // Web Mercator only: a grid over the figure's box whose cells no edge comes near are known to
  // be inside or outside, so that a position in them is answered without its projection. Rows
  // are found by latitude (FRowLat, with the plane's Y of each boundary in FRowY), columns by
  // longitude.
  std::vector<double> FRowLat, FRowY;
  std::vector<uint32_t> FRowAt;  // the row at even steps of latitude, where a search starts
  double FRowAtStep = 1;
  std::vector<uint8_t> FCells;  // row by row: kOutside, kInside or kNearEdge
  size_t FColumns = 0;
  double FColumnWidth = 1;
  double FMinX = 0, FMaxX = 0, FMinY = 0, FMaxY = 0, FBandHeight = 1;
  bool FUnwrapped = false;  // longitudes continue across the antimeridian (Web Mercator only)
  std::vector<TBox> FBoxes;
};

class TLWNativeFreeHand : public TObject {
public:
  // Bound to Map (not nil): takes the group "TLWNativeFreeHand", adds the line style rule to the
  // map's style sheet and makes the drawn line, the hidden lasso polygon and the hidden cursor.
  // Detached until Draw or Selection is turned on.
  explicit TLWNativeFreeHand(TOrvaneControl* Map);
  // Detaches and frees the observer and frees the selection list.
  ~TLWNativeFreeHand() override;
  TLWNativeFreeHand(const TLWNativeFreeHand&) = delete;
  TLWNativeFreeHand& operator=(const TLWNativeFreeHand&) = delete;

  // Drawing mode: on leaves selection mode and attaches the observer, off detaches it. Reads
  // true when attached and not selecting.
  bool getDraw() const noexcept { return FAttached && !FisSelection; }
  bool Draw() const noexcept { return getDraw(); }
  void setDraw(bool Value);
  // Selection mode: on a change Draw takes the value, then selection mode. Reads true when
  // attached and selecting.
  bool getSelection() const noexcept { return FAttached && FisSelection; }
  bool Selection() const noexcept { return getSelection(); }
  void setSelection(bool Value);
  // Attached in either mode.
  bool Active() const noexcept { return FAttached; }

  // The cursor shape; a new one (nil ignored) replaces the old one, which leaves its group. The
  // new one is draggable and not clickable; a marker or point of interest takes the drawn line
  // as its track line.
  TLWShape* Cursor();
  void setCursor(TLWShape* Value);
  // The drawn line and the lasso polygon (hidden), in the tool's group.
  TLWShapeLine* Line();
  TLWShapePolygone* PolygoneSelection();
  TLWShapes* Group();

  // Copies the drawn line into a new line or polygon of the named group. EAssertionFailed when
  // the tool has no map.
  TLWShapeLine* AddLine(const std::string& GroupName);
  TLWShapePolygone* AddPolygone(const std::string& GroupName);

  // The shapes the last lasso selected (owned list of shapes the map owns).
  const std::vector<TLWShape*>& SelectionList() const noexcept { return FSelectionList; }
  // The last lasso, as tested.
  const TLWLasso& Lasso() const noexcept { return FLasso; }
  // Runs the lasso selection over the line's current points, as at a release in selection mode.
  void SelectByLasso();

  // Filter of the lasso's candidates: setting cancel leaves the shape out.
  TOnShapeFilter SelectionFilter;
  ui::TMouseButton MouseButton() const noexcept { return FMouseButton; }
  void setMouseButton(ui::TMouseButton Value) noexcept { FMouseButton = Value; }
  // The map scrolls when the cursor nears its edge.
  bool AutomaticMapMovement() const noexcept { return FAutomaticMapMovement; }
  void setAutomaticMapMovement(bool Value) noexcept { FAutomaticMapMovement = Value; }
  // Asks OnPermission (true without one).
  bool Permitted();
  // The map (nil once it has gone).
  TOrvaneControl* Map() const noexcept { return FMap; }
  // Makes the shapes of the group again when the map's shapes were cleared.
  void Rebuild();

  TNotifyEvent OnDraw;
  TNotifyEvent OnSelection;
  TNotifyEvent OnValidSelection;
  TOnFreeHandPermission OnPermission;

private:
  void attach(bool Value);
  void ensureShapes();
  bool ownShape(const TLWShape* Shape);
  void doMapMouseDown(TObject* Sender);
  void doMapMouseUp(TObject* Sender);

  std::unique_ptr<TOrvaneObserver> FObserver;
  TOrvaneControl* FMap = nullptr;
  TLWShapes* FGroup = nullptr;
  TLWShapeLine* FLine = nullptr;
  TLWShapePolygone* FPoly = nullptr;
  TLWShape* FCursor = nullptr;
  TLWShape* FPrevFocus = nullptr;
  std::vector<TLWShape*> FSelectionList;
  std::vector<const TObject*> FSelectionSet;  // the same shapes, sorted, for look-ups
  TLWLasso FLasso;
  ui::TMouseButton FMouseButton = ui::mbRight;
  bool FAutomaticMapMovement = true;
  bool FAttached = false;
  bool FisSelection = false;
  bool FPressed = false;  // a press of MouseButton was taken
};

}  // namespace orvane
ORVANE_PUBLIC_END
