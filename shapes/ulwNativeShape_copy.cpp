// Copies of shapes into another group: a new shape of the same kind in the group's list takes
// this shape's text form and its event handlers.
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

// The handlers every copy takes along.
void copyShapeEvents(const TLWShape& from, TLWShape& to) {
  // Plain assignments: the source keeps its handlers, and whatever the copy had is overwritten,
  // also by an unset one. A handler missing from this list is missing on copies unless the kind's
  // own CopyToGroup sets it.
  to.OnOwnerDraw = from.OnOwnerDraw;
  to.OnAfterDraw = from.OnAfterDraw;
  to.OnBeforeDraw = from.OnBeforeDraw;
  to.OnShapeMove = from.OnShapeMove;
  to.OnShapeDrag = from.OnShapeDrag;
  to.OnShapeDragEnd = from.OnShapeDragEnd;
  to.OnShapeMouseOver = from.OnShapeMouseOver;
  to.OnShapeMouseOut = from.OnShapeMouseOut;
  to.OnShapeClick = from.OnShapeClick;
  to.OnShapeLongClick = from.OnShapeLongClick;
  to.OnShapeLongPress = from.OnShapeLongPress;
  to.OnShapeRightClick = from.OnShapeRightClick;
  to.OnShapeDblClick = from.OnShapeDblClick;
  to.OnShapeMouseOverPoint = from.OnShapeMouseOverPoint;
  to.OnShapeResize = from.OnShapeResize;
}

// The new shape takes the source's text form (which places it) and its common handlers.
template <class Shape>
Shape* finishCopy(Shape* source, Shape* copy) {
  // The text goes in before the handlers, so placing the copy does not run the source's handlers
  // through it.
  copy->setTotxt(source->getToTxt());
  copyShapeEvents(*source, *copy);
  return copy;
}

// Copies, then removes the source (which frees it).
template <class Shape>
Shape* copyAndRemove(Shape* source, TLWShapes* group) {
  Shape* copy = source->CopyToGroup(group);
  // With a null group CopyToGroup hands back the source itself; without this test that shape would
  // be freed and then returned as a dangling pointer.
  if (copy != source) source->Remove();
  return copy;
}

}  // namespace

TLWShapeLine* TLWShapeLine::CopyToGroup(TLWShapes* group) {
  // No group, no copy: the caller gets this same line back, so a non-null result does not prove
  // that a new shape exists.
  if (group == nullptr) return this;
  TLWShapeLineList* list = group->Lines();
  // Add gives an index, used at once to fetch the new line. The 0, 0 is only a starting position
  // until the text form places the line.
  TLWShapeLine* copy = finishCopy(this, (*list)[list->Add(0, 0)]);
  copy->OnShapePathChange = OnShapePathChange;
  copy->OnCreateShapeLinePoint = OnCreateShapeLinePoint;
  copy->OnWeatherComplete = OnWeatherComplete;
  return copy;
}

// Unless group is null, this line is freed before the call returns; go on with the returned
// pointer only.
TLWShapeLine* TLWShapeLine::CopyToGroupAndRemove(TLWShapes* group) { return copyAndRemove(this, group); }

TLWShapePolygone* TLWShapePolygone::CopyToGroup(TLWShapes* group) {
  if (group == nullptr) return this;
  TLWShapePolygoneList* list = group->Polygones();
  TLWShapePolygone* copy = finishCopy(this, (*list)[list->Add(0, 0)]);
  // These handlers are not in copyShapeEvents, which sees both shapes only as TLWShape.
  copy->OnShapePathChange = OnShapePathChange;
  copy->OnCreateShapeLinePoint = OnCreateShapeLinePoint;
  copy->OnWeatherComplete = OnWeatherComplete;
  return copy;
}

TLWShapePolygone* TLWShapePolygone::CopyToGroupAndRemove(TLWShapes* group) {
  return copyAndRemove(this, group);
}

TLWShapeMarker* TLWShapeMarker::CopyToGroup(TLWShapes* group) {
  if (group == nullptr) return this;
  TLWShapeMarkerList* list = group->Markers();
  // Markers take just the common handlers, so the result of finishCopy is returned as it is.
  return finishCopy(this, (*list)[list->Add(0, 0)]);
}

TLWShapeMarker* TLWShapeMarker::CopyToGroupAndRemove(TLWShapes* group) { return copyAndRemove(this, group); }

TLWShapePOI* TLWShapePOI::CopyToGroup(TLWShapes* group) {
  if (group == nullptr) return this;
  // AddPoi returns the new point itself, so no index lookup is needed here.
  TLWShapePOI* copy = finishCopy(this, group->Pois()->AddPoi(0, 0));
  copy->OnGetScale = OnGetScale;
  copy->OnShapeFont = OnShapeFont;
  return copy;
}

TLWShapePOI* TLWShapePOI::CopyToGroupAndRemove(TLWShapes* group) { return copyAndRemove(this, group); }

TLWShapeInfoWindow* TLWShapeInfoWindow::CopyToGroup(TLWShapes* group) {
  if (group == nullptr) return this;
  TLWShapeInfoWindow* copy = finishCopy(this, group->InfoWindows()->AddInfoWindow(0, 0, ""));
  // Set after the text form is applied, like the other handlers.
  copy->OnOpen = OnOpen;
  return copy;
}

TLWShapeInfoWindow* TLWShapeInfoWindow::CopyToGroupAndRemove(TLWShapes* group) {
  return copyAndRemove(this, group);
}

}  // namespace orvane
