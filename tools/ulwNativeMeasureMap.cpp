// TLWNativeMeasureMap: the tool's shapes, handles, settings and figures.
#include "tools/ulwNativeMeasureMap.h"

#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_label.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

// Pixels of the first side of a new measure.
constexpr int32_t kStartPixels = 100;
// Step handed to GetHighlightColorBy and GetShadowColorBy wherever a shade is derived from one of
// the tool's colours.
constexpr int32_t kHoverLighter = 32;

}  // namespace

// FName is set in the initializer list because setMap already needs it for the group and the style
// rules. An object that is not a TOrvaneControl casts to null: the tool then has no group, and
// setVisible does nothing.
TLWNativeMeasureMap::TLWNativeMeasureMap(TObject* Map, const std::string& Name) : FName(Name) {
  FIntermediateDistances = true;
  FMeasureType = mtDistance;
  setMap(dynamic_cast<TOrvaneControl*>(Map));
  FShowLabel = true;
}

// Hiding comes first because it works through FLine and FPolygon, which release sets to null.
TLWNativeMeasureMap::~TLWNativeMeasureMap() {
  setVisible(false);
  // Nothing of the shapes calls back into a freed tool.
  release(FLine);
  release(FPolygon);
}

// Takes off the four handlers that capture the tool. The scale handler set in wire captures
// nothing, so it can stay on the handles. Shape is a copy of the pointer, so clearing the member
// here does not disturb the caller's argument.
void TLWNativeMeasureMap::release(TLWShapeLine* Shape) {
  if (Shape == nullptr) return;
  Shape->OnChangeEditable = nullptr;
  Shape->OnShapePathChange = nullptr;
  Shape->OnCreateShapeLinePoint = nullptr;
  Shape->OnDestroy = nullptr;
  if (Shape == FLine) FLine = nullptr;
  if (Shape == FPolygon) FPolygon = nullptr;
}

// =============================================================================================
// Map and settings

void TLWNativeMeasureMap::setMap(TOrvaneControl* Value) {
  if (FMap != nullptr) {
    if (FGroup != nullptr) FGroup->Clear();
    restoreSettings();
  }
  FMap = Value;
  // These pointers belong to the previous map's group. Null makes createLine and createPolygon add
  // and wire new shapes in the new one.
  FGroup = nullptr;
  FLine = nullptr;
  FPolygon = nullptr;
  if (FMap == nullptr) return;
  FGroup = FMap->getShapesGroup(FName);
  if (FGroup == nullptr) return;
  FGroup->FShowHint = true;
  FGroup->setProtectToExternClear(true);
  FGroup->FSerialize = false;
  FGroup->setZIndex(10000);
  resetStyle();
  saveAndForceSettings();
}

void TLWNativeMeasureMap::saveAndForceSettings() {
  if (FMap == nullptr) return;
  FSavedAddPointByClick = FMap->EditableAddPointByClickOnMap();
  FSavedExitClickLastPoint = FMap->ExitEditableClickLastPointLine();
  FMap->setEditableAddPointByClickOnMap(true);
  FMap->setExitEditableClickLastPointLine(false);
}

void TLWNativeMeasureMap::restoreSettings() {
  if (FMap == nullptr) return;
  FMap->setEditableAddPointByClickOnMap(FSavedAddPointByClick);
  FMap->setExitEditableClickLastPointLine(FSavedExitClickLastPoint);
}

// The rules are keyed by the tool's name. The third one selects the handles through their "parent"
// property, which makeHandle sets to FName: the two must stay in step or the handles lose their 12
// by 12 size.
void TLWNativeMeasureMap::resetStyle() {
  if (FMap == nullptr) return;
  TLWCartoStyles* sheet = FMap->getCartoStyles();
  if (sheet == nullptr) return;
  sheet->ClearAddRule("#" + FName + ".line {weight:4;bsize:4;penStyle:dash}");
  sheet->ClearAddRule("#" + FName + ".polygone {weight:4;bsize:4;penStyle:dash}");
  sheet->ClearAddRule(".Poi.parent:" + FName + " {height:12;width:12}");
}

// =============================================================================================
// Showing and hiding

void TLWNativeMeasureMap::setVisible(bool Value) {
  if (Value == FVisible || FGroup == nullptr) return;
  if (Value) {
    // Set before the shapes are made, since pathChange returns at once while the tool is not
    // visible.
    FVisible = true;
    saveAndForceSettings();
    createLine();
    createPolygon();
    const bool distance = FMeasureType == mtDistance;
    // Making the polygon may leave a count of 3 here. Without the reset, the line's 2 vertices
    // would look like a removal (2 < 3) and pathChange could move the map's view.
    FPrevCount = 0;
    FLine->setEditable(distance);
    FLine->setVisible(distance);
    FPolygon->setEditable(!distance);
    FPolygon->setVisible(!distance);
    // Making a shape editable rebuilt its handles, which measured it; a shape whose group
    // refused edit mode is measured here.
    pathChange(distance ? FLine : static_cast<TLWShapeLine*>(FPolygon));
    // pathChange raises OnChange too when it runs to its end, so a host must expect several calls
    // for one showing. This one comes even if pathChange returned early.
    if (OnChange) OnChange(this);
    return;
  }
  // Both flags change before the shapes are touched: leaving edit mode and clearing the vertices
  // call back into editableChanged and pathChange, which must not hide the tool again or measure a
  // shape being emptied.
  FHiding = true;
  FVisible = false;
  // Either pointer may be null if the host freed the shape. The shapes are emptied but kept, and
  // the next showing fills them again.
  for (TLWShapeLine* shape : {FLine, static_cast<TLWShapeLine*>(FPolygon)}) {
    if (shape == nullptr) continue;
    shape->setEditable(false);
    shape->setVisible(false);
    shape->Clear();
  }
  FHiding = false;
  restoreSettings();
}

// Switching the type while visible starts a new measure: hiding clears the vertices, and showing
// places new ones at the map's centre. While hidden, only the type is stored.
void TLWNativeMeasureMap::setMeasureArea(bool Value) {
  const TLWMeasureType type = Value ? mtArea : mtDistance;
  if (type == FMeasureType) return;
  FMeasureType = type;
  if (!FVisible) return;
  setVisible(false);
  setVisible(true);
}

// The shape of the current mode, null before the first showing or after the host has freed it.
TLWShapeLine* TLWNativeMeasureMap::measured() const {
  return FMeasureType == mtDistance ? FLine : static_cast<TLWShapeLine*>(FPolygon);
}

// Decides whether a change of edit mode ends the measure. It ends at once if the shape has left
// the tool's group or another shape is being edited; otherwise the decision waits for the next
// turn, since edit mode may be back by then.
void TLWNativeMeasureMap::editableChanged(TObject* Sender) {
  if (!FVisible || FHiding) return;
  auto* shape = dynamic_cast<TLWShapeLine*>(Sender);
  // The shape of the other mode is switched out of edit mode during a showing, and that must not
  // end the measure.
  if (shape == nullptr || shape != measured()) return;
  if (shape->getGroup() != FGroup) {
    setVisible(false);
    return;
  }
  if (shape->Editable()) return;
  const TLWShape* edited = FMap != nullptr ? FMap->getEditShape() : nullptr;
  if (edited != nullptr && edited != shape) {
    setVisible(false);
    return;
  }
  // One posted check is enough for several changes within a turn, because it reads the state as it
  // is when it runs.
  if (FEndCheckPending) return;
  FEndCheckPending = true;
  Dispatcher().postNextTurn(
      [this] {
        FEndCheckPending = false;
        // Read again instead of captured: the mode may have changed or the shape been freed since
        // the check was posted.
        TLWShapeLine* shape = measured();
        if (FVisible && (shape == nullptr || !shape->Editable())) setVisible(false);
      },
      &FToken);
}

// =============================================================================================
// The shapes

void TLWNativeMeasureMap::wire(TLWShapeLine* Shape) {
  // Run once for each shape added, not when an emptied one is used again, so the handlers last
  // from one showing to the next.
  Shape->OnChangeEditable = [this](TObject* Sender) { editableChanged(Sender); };
  Shape->OnCreateShapeLinePoint = [this, Shape](TObject*, TLWShapes* Handles, TLWShape*& Handle, double Lat,
                                                double Lng, int32_t Index) {
    makeHandle(Shape, Handles, Handle, Lat, Lng, Index);
  };
  Shape->OnShapePathChange = [this, Shape](TObject*) { pathChange(Shape); };
  // A shape freed by the host (its group removed) is forgotten.
  Shape->OnDestroy = [this, Shape](TObject*) {
    if (Shape == FLine) FLine = nullptr;
    if (Shape == FPolygon) FPolygon = nullptr;
  };
  // The handles keep their size whatever the zoom and the map's marker scale.
  Shape->getShapes()->Pois()->FOnGetScale = [](TLWShape*, double& Scale) { Scale = 1; };
}

// Expects an empty shape and a map. The first vertex is the map's centre, the second lies 100
// pixels' distance away at bearing 45, and a polygon gets a third at the same distance at bearing
// 90, so it starts as a triangle with two equal sides.
void TLWNativeMeasureMap::startAtCentre(TLWShapeLine* Shape, bool Polygon) {
  const double lat = FMap->latitude(), lng = FMap->longitude();
  const double d = FMap->WorldInfo()->PixelToMeter(kStartPixels, lat, -2);
  double lat45 = lat, lng45 = lng, lat90 = lat, lng90 = lng;
  LatLonFromDistanceBearing(lat, lng, 45, d, lat45, lng45);
  LatLonFromDistanceBearing(lat, lng, 90, d, lat90, lng90);
  Shape->Add(lat, lng, kShapeNoAltitude);
  Shape->Add(lat45, lng45, kShapeNoAltitude);
  if (Polygon) Shape->Add(lat90, lng90, kShapeNoAltitude);
}

// Needs FGroup, which setVisible has tested. The line is not yet put in edit mode here, and doCalc
// measures the shape being edited, so the showing is measured again once setVisible has made it
// editable.
void TLWNativeMeasureMap::createLine() {
  if (FLine != nullptr) {
    FLine->Clear();
  } else {
    FLine = FGroup->AddLine();
    wire(FLine);
  }
  // The labels belong to the group's list of lines, not to this one line.
  TLabelShape* labels = FGroup->Lines()->Labels();
  labels->setMinZoom(1);
  labels->setMaxZoom(28);
  labels->setVisible(FShowLabel);
  FGroup->setDontScaleToZoom(true);
  FLine->setPenStyle(FPenStyle);
  FLine->setDraggable(false);
  startAtCentre(FLine, false);
  applyColors();
  FGroup->Invalidate();
  pathChange(FLine);
}

void TLWNativeMeasureMap::createPolygon() {
  if (FPolygon != nullptr) {
    FPolygon->Clear();
  } else {
    FPolygon = FGroup->AddPolygone();
    wire(FPolygon);
  }
  TLabelShape* labels = FGroup->Polygones()->Labels();
  labels->setMinZoom(1);
  labels->setMaxZoom(28);
  labels->setVisible(FShowLabel);
  FGroup->setDontScaleToZoom(true);
  FPolygon->setPenStyle(FPenStyle);
  FPolygon->setDraggable(false);
  // Three vertices from the start, so that there is an area to measure.
  startAtCentre(FPolygon, true);
  applyColors();
  FGroup->Invalidate();
  pathChange(FPolygon);
}

void TLWNativeMeasureMap::applyColors() {
  if (FLine != nullptr) {
    FLine->setColor(FColor);
    FLine->setHoverColor(FColor);
    FLine->setBorderColor(FPointColor);
    FLine->setHoverBorder(FPointColor);
  }
  if (FPolygon != nullptr) {
    FPolygon->setColor(FColor);
    FPolygon->setBorderColor(FColor);
    FPolygon->setHoverColor(FPointColor);
    FPolygon->setFillColor(FFillColor);
    // The hover colour that stays is the lightened fill, the same one setFillColor derives.
    FPolygon->setHoverColor(GetHighlightColorBy(FFillColor, kHoverLighter));
  }
}

// Called for each vertex in turn to make its handle, returned through Handle. The first is a
// rectangle, the last a rotatable ellipse and those between plain ellipses: with four vertices,
// index 0, index 3, and 1 and 2.
void TLWNativeMeasureMap::makeHandle(TLWShapeLine* Line, TLWShapes* Handles, TLWShape*& Handle, double Lat,
                                     double Lng, int32_t Index) {
  // The line's handles are being made: what this runs of the path-change step (a distance read
  // brings pending vertex changes in) makes none of them again.
  const bool making = FMakingHandles;
  // The previous value is put back, not false: when pathChange asked for the handles, the flag is
  // already true and must stay so until pathChange itself is done.
  FMakingHandles = true;
  const TScopeExit made([this, making] { FMakingHandles = making; });
  TLWShapePOI* poi = Handles->AddPoi(Lat, Lng);
  poi->setProperty("parent", FName);
  poi->setBorderSize(1);
  const int32_t last = Line->Count() - 1;
  // Tested before the last index, so a lone vertex (index 0, last 0) gets the start handle and
  // none is marked "last".
  if (Index == 0) {
    poi->setShape(poiRect);
    poi->setProperty("idx", "0");
    poi->setColor(FColor);
    poi->setHoverColor(GetHighlightColorBy(FColor, kHoverLighter));
    poi->setBorderColor(FPointColor);
    poi->setHoverBorder(GetHighlightColorBy(FPointColor, kHoverLighter));
  } else if (Index == last) {
    poi->setYAnchor(0);
    poi->setShape(poiEllipse);
    // lastHandle recognises the end handle by this mark, and pathChange then turns it along the
    // last segment.
    poi->setProperty("idx", "last");
    poi->setRotation(true);
    poi->setColor(GetShadowColorBy(FPointColor, kHoverLighter));
    poi->setHoverColor(GetHighlightColorBy(FPointColor, kHoverLighter));
    poi->setBorderColor(FColor);
    poi->setHoverBorder(GetHighlightColorBy(FColor, kHoverLighter));
  } else {
    poi->setYAnchor(0);
    poi->setShape(poiEllipse);
    poi->setColor(FPointColor);
    poi->setHoverColor(GetHighlightColorBy(FPointColor, kHoverLighter));
    poi->setBorderColor(FColor);
    poi->setHoverBorder(GetHighlightColorBy(FColor, kHoverLighter));
  }
  // The vertex's text is the handle's hint: its distance from the start in distance mode.
  if (Index > 0 && Index < last) {
    TLWPointLine* p = Line->Path(Index);
    if (FMeasureType == mtDistance && FIntermediateDistances && Line == FLine) {
      Line->Distance();  // writes each vertex's distance from the start
      p->FText = MeterToString(p->FDistance);
    } else {
      // Removes a distance written earlier, for instance before intermediate distances were turned
      // off.
      p->FText.clear();
    }
  }
  Handle = poi;
  // The handles are made first to last: with the last one the figures and its hint follow. The
  // line gives each handle its vertex's text as hint: the last vertex carries the length.
  if (Index == last) {
    // Must run before the text is set, because it brings FDistanceText up to date. FMakingHandles
    // is true here, so it does not start making handles again.
    pathChange(Line);
    if (Index > 0)
      Line->Path(Index)->FText =
          FMeasureType == mtDistance && FIntermediateDistances && Line == FLine ? FDistanceText : std::string();
  }
}

// Null unless the final handle carries the "last" mark, so callers must test the result: a shape
// with one vertex, or one without handles, has none.
TLWShape* TLWNativeMeasureMap::lastHandle(TLWShapeLine* Shape) const {
  if (Shape == nullptr || FMap == nullptr || !FMap->isGroupExists(Shape->NameShapes())) return nullptr;
  TLWShapePOIList* pois = Shape->getShapes()->Pois();
  if (pois->Count() == 0) return nullptr;
  TLWShapePOI* poi = pois->getPoi(pois->Count() - 1);
  return poi->getProperty("idx") == "last" ? poi : nullptr;
}

// Compares counts only: an editable shape with 5 vertices and 4 handles is missing some. No handle
// group counts as 0 handles, so an empty shape misses none.
bool TLWNativeMeasureMap::handlesMissing(TLWShapeLine* Shape) const {
  if (!Shape->Editable() || FMap == nullptr) return false;
  const bool made = FMap->isGroupExists(Shape->NameShapes());
  return (made ? Shape->getShapes()->Pois()->Count() : 0) != Shape->Count();
}

// The step every change of vertices leads to: it completes the handles, measures, turns the end
// handle, adjusts the view and tells the host. Hidden tools and hidden shapes are left alone.
void TLWNativeMeasureMap::pathChange(TLWShapeLine* Shape) {
  if (Shape == nullptr || !FVisible || !Shape->Visible()) return;
  // Vertices given inside the shape's own batch have no handles yet when the batch closes: they
  // are made now, and the last one's making runs this step.
  if (!FMakingHandles && handlesMissing(Shape)) {
    {
      FMakingHandles = true;
      const TScopeExit made([this] { FMakingHandles = false; });
      Shape->UpdateShapeText();
    }
    // With the handles complete, making the last one has already run the rest of this step, and
    // going on would do it twice. If some are still missing, the shape is measured here without
    // them.
    if (!handlesMissing(Shape)) return;
  }
  if (FLine != nullptr && FLine->Visible())
    doCalc();
  else if (FPolygon != nullptr && FPolygon->Visible())
    doCalcArea();
  const int32_t n = Shape->Count();
  if (n >= 2) {
    if (TLWShape* handle = lastHandle(Shape)) {
      const TLWPointLine* a = Shape->Path(n - 2);
      const TLWPointLine* b = Shape->Path(n - 1);
      handle->setAngle(-bearing(a->FLat, a->FLng, b->FLat, b->FLng));
    }
  }
  // The view moves only after vertices were removed, say from 5 to 4, and then only if ShowOnMap
  // reports false. Adding or dragging a vertex leaves it alone.
  if (n < FPrevCount && !Shape->ShowOnMap(false)) FGroup->fitBounds();
  FPrevCount = n;
  if (OnChange) OnChange(this);
}

// =============================================================================================
// Figures

void TLWNativeMeasureMap::doCalc() {
  // Cleared first, so the figures read zero and empty when no line is being edited. What is
  // measured is the map's edited shape, which in area mode is the polygon: the distance is then
  // its perimeter.
  FDistance = 0;
  FDistanceText.clear();
  auto* line = FMap != nullptr ? dynamic_cast<TLWShapeLine*>(FMap->getEditShape()) : nullptr;
  if (line == nullptr) return;
  // Kept through the moves of single vertices (a drag step measures the two segments moved).
  double km = line->Length();
  // A polygon's length is its perimeter: the closing side counts.
  if (dynamic_cast<TLWShapePolygone*>(line) != nullptr && line->Count() > 2) {
    // Length covers the sides between consecutive vertices. For a triangle that is 0-1 and 1-2,
    // and side 2-0 is added here. With two vertices the closing side would count the same segment
    // twice, hence the test for more than 2.
    const TLWPointLine* first = line->Path(0);
    const TLWPointLine* last = line->Path(line->Count() - 1);
    km += DistanceFrom(last->FLat, last->FLng, first->FLat, first->FLng);
  }
  FDistance = MeasureDistanceValue(FUnitMeasure, km);
  // The text takes metres while the value above takes kilometres: 1.5 km goes in as 1500 here and
  // as 1.5 there.
  FDistanceText = MeasureDistanceText(FUnitMeasure, km * 1000);
  line->setDescription(FDistanceText);
  if (FMeasureType == mtDistance && FIntermediateDistances && line == FLine)
    if (TLWShape* handle = lastHandle(line)) handle->setHint(FDistanceText);
}

void TLWNativeMeasureMap::doCalcArea() {
  // Runs first because it writes the perimeter as the edited shape's description, which the area
  // replaces at the end.
  doCalc();
  FArea = 0;
  FAreaText.clear();
  if (FPolygon == nullptr) return;
  std::vector<TLatLng>& ring = FAreaRing;
  ring.resize(static_cast<size_t>(FPolygon->Count()));
  for (int32_t i = 0; i < FPolygon->Count(); ++i) {
    const TLWPointLine* p = FPolygon->Path(i);
    // The longitude goes first, as in the free-hand tool's ring.
    ring[static_cast<size_t>(i)] = TLatLng{p->FLng, p->FLat};
  }
  const double km2 = GeodesicPolygonArea(ring, FAreaTerms);
  // Value and text both take square kilometres, unlike the pair for distances.
  FArea = MeasureAreaValue(FUnitMeasure, km2);
  FAreaText = MeasureAreaText(FUnitMeasure, km2);
  FPolygon->setDescription(FAreaText);
}

// =============================================================================================
// Settings

void TLWNativeMeasureMap::rebuildTexts() {
  // Updating the line makes its handles again, and makeHandle rewrites each vertex's text. The
  // polygon is left out because its vertices carry no text.
  if (FLine != nullptr) FLine->UpdateShapeText();
}

void TLWNativeMeasureMap::setUnitMeasure(TMesureSystem Value) {
  FUnitMeasure = Value;
  // While hidden the unit is only stored; the next showing measures with it.
  if (!FVisible) return;
  rebuildTexts();
  if (FLine != nullptr && FLine->Visible())
    doCalc();
  else if (FPolygon != nullptr && FPolygon->Visible())
    doCalcArea();
  if (OnChange) OnChange(this);
}

void TLWNativeMeasureMap::setIntermediateDistances(bool Value) {
  FIntermediateDistances = Value;
  rebuildTexts();
}

void TLWNativeMeasureMap::setShowLabel(bool Value) {
  // Stored even without a group, since createLine and createPolygon apply it to the labels later.
  FShowLabel = Value;
  if (FGroup == nullptr) return;
  FGroup->Lines()->Labels()->setVisible(Value);
  FGroup->Polygones()->Labels()->setVisible(Value);
}

void TLWNativeMeasureMap::setPenStyle(TPenStyle Value) {
  FPenStyle = Value;
  // A polygon takes the new style at the next showing, in createPolygon.
  if (FLine != nullptr) FLine->setPenStyle(Value);
}

void TLWNativeMeasureMap::setPointer(TPOIShape Value) {
  FPointer = Value;
  if (FLine != nullptr) FLine->Update();
}

void TLWNativeMeasureMap::setColor(TAlphaColor Value) {
  FColor = Value;
  if (FLine != nullptr) {
    FLine->setColor(Value);
    FLine->setHoverColor(Value);
  }
  if (FPolygon != nullptr) {
    FPolygon->setColor(Value);
    FPolygon->setBorderColor(Value);
  }
}

void TLWNativeMeasureMap::setFillColor(TAlphaColor Value) {
  FFillColor = Value;
  if (FPolygon == nullptr) return;
  FPolygon->setFillColor(Value);
  FPolygon->setHoverColor(GetHighlightColorBy(Value, kHoverLighter));
}

void TLWNativeMeasureMap::setPointColor(TAlphaColor Value) {
  FPointColor = Value;
  if (FLine != nullptr) {
    FLine->setBorderColor(Value);
    FLine->setHoverBorder(Value);
    // The handles take their colours only in makeHandle, so they are made again to show the new
    // one.
    rebuildTexts();
  }
  if (FPolygon != nullptr) {
    FPolygon->setHoverColor(Value);
    // Brings the hover colour back to the lightened fill.
    setFillColor(FFillColor);
  }
}

}  // namespace orvane
