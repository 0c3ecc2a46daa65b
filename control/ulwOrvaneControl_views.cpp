// Secondary views (other maps that show this map's shapes) and the split map (a second map to
// the right of this one that continues its picture).
//
// Life: the control's own observer is attached to each of its views, so a view that goes first
// tells it (3030) and leaves the list; a control that goes first releases every view (their
// shape managers forget the master, its observer leaves them), so a view that outlives it never
// calls into it. The split map's right map, splitter and two observers belong to this control
// and go with it.
#include <algorithm>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_observer.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_lists.h"
#include "platform/lwSysUtils.h"

namespace orvane {

namespace {
constexpr float kSplitterWidth = 5;
}

// ---- Secondary views -------------------------------------------------------------------------

void TOrvaneControl::AddView(TOrvaneControl* View) {
  if (View == nullptr || View == this) return;
  // A secondary view cannot take views of its own. The observer is attached only once the view
  // is accepted, so a refused view keeps nothing that points here.
  if (FShapesGroup->MasterGroup() != nullptr) throw Exception("Impossible because the control is a secondary view");
  FObserver->OnMapFree = [this](TObject* Sender) { WM_Subject_Destroy(Sender); };
  FObserver->OnMapShapeMove = [this](TObject* Shape) { WM_Shape_Move(Shape); };
  View->Attach(FObserver.get());
  {
    const auto updating = UpdateScope(*FShapesGroup);
    if (std::find(FViewList.begin(), FViewList.end(), View) == FViewList.end()) FViewList.push_back(View);
    FShapesGroup->FIsMaster = !FViewList.empty();
    View->ShapesGroup()->setMasterGroup(FShapesGroup.get());
  }
  View->doRepaint(1);
}

void TOrvaneControl::ReleaseView(TOrvaneControl* View) {
  if (View == nullptr) return;
  const auto it = std::find(FViewList.begin(), FViewList.end(), View);
  if (it == FViewList.end()) return;
  {
    const auto updating = UpdateScope(*View->ShapesGroup());
    FViewList.erase(it);
    FShapesGroup->FIsMaster = !FViewList.empty();
    View->ShapesGroup()->setMasterGroup(nullptr);
    View->Detach(FObserver.get());
  }
  Invalidate();
  doRepaint(1);
}

void TOrvaneControl::ReleaseAllView() {
  const std::vector<TOrvaneControl*> views = FViewList;
  FViewList.clear();
  for (TOrvaneControl* view : views) {
    view->ShapesGroup()->setMasterGroup(nullptr);
    view->Detach(FObserver.get());
    view->Invalidate();
    view->doRepaint(1);
  }
  if (FShapesGroup != nullptr) FShapesGroup->FIsMaster = false;
}

TOrvaneControl* TOrvaneControl::View(int32_t Index) const noexcept {
  if (Index < 0 || Index >= ViewCount()) return nullptr;
  return FViewList[static_cast<size_t>(Index)];
}

void TOrvaneControl::RepaintView() {
  if (FViewList.empty()) return;
  ++FDoDraw;
  FInPaintView = true;
  const TScopeExit atEnd([&] { FInPaintView = false; --FDoDraw; });
  for (TOrvaneControl* view : FViewList) {
    view->UpdateBounds(false);
    view->doRepaint(1);
  }
}

void TOrvaneControl::WM_Subject_Destroy(TObject* Sender) {
  const auto it = std::find(FViewList.begin(), FViewList.end(), dynamic_cast<TOrvaneControl*>(Sender));
  if (it == FViewList.end()) return;
  FViewList.erase(it);
  if (FShapesGroup != nullptr) FShapesGroup->FIsMaster = !FViewList.empty();
}

// A shape moved in a view: the description window showing it follows it.
void TOrvaneControl::WM_Shape_Move(TObject* Shape) {
  auto* shape = dynamic_cast<TLWShape*>(Shape);
  if (shape == nullptr || FShapesGroup == nullptr || shape != FDescriptionShape) return;
  TLWShapeInfoWindow* window = FShapesGroup->GetPrivateServiceGroup()->InfoWindows()->getInfoWindow(0);
  if (window == nullptr || !window->Visible()) return;
  window->SetPosition(shape->Latitude(), shape->Longitude());
  doRepaint(1);
}

void TOrvaneControl::setOnAddShapeToView(TOnAddShapeToView Value) {
  FOnAddShapeToView = std::move(Value);
  if (FShapesGroup == nullptr) return;
  if (!FOnAddShapeToView) {
    FShapesGroup->OnAddShapeToView = nullptr;
    return;
  }
  FShapesGroup->OnAddShapeToView = [this](TObject*, TLWShape* Shape, bool& Cancel) {
    if (FOnAddShapeToView) FOnAddShapeToView(this, Shape, Cancel);
  };
}

// ---- Split map -------------------------------------------------------------------------------

void TOrvaneControl::setSplitMap(bool Value) {
  if (Value == SplitMap()) return;
  if (Value) {
    setOverSizeForRotation(false);
    FWidthBeforeSplit = Width();
    FMapRight = std::make_unique<TOrvaneControl>(nullptr, Designing());
    // The right-hand map belongs to this one: it has no layout of its own.
    FMapRight->FOverlayScreen.reset();
    if (Parent() != nullptr) FMapRight->setParent(Parent());
    FMapRight->setIdle(FuseExternControlIDLE);
    FSplitterMap = std::make_unique<ui::TControl>(nullptr);
    if (Parent() != nullptr) FSplitterMap->setParent(Parent());
    const float whole = Width();
    const float left = static_cast<float>(static_cast<int32_t>(whole / 2)) + kSplitterWidth;
    SetBounds(X(), Y(), left, Height());
    FSplitterMap->SetBounds(X() + left, Y(), kSplitterWidth, Height());
    FMapRight->SetBounds(X() + left + kSplitterWidth, Y(), std::max(0.0f, whole - left - kSplitterWidth), Height());
    FMapRight->setTileServer(FTileServer);
    FMapRight->Loaded();
    FMapRight->setMinZoom(FMinZoom);
    FMapRight->setMaxZoom(FMaxZoom);

    FLeftObserver = std::make_unique<TOrvaneObserver>();
    FLeftObserver->OnMapzoom = [this](TObject* s) { LeftChangeMapZoom(s); };
    FLeftObserver->OnMapChangeBounds = [this](TObject* s) { LeftMapMove(s); };
    FLeftObserver->OnMapBounds = [this](TObject* s) { LeftMapMove(s); };
    Attach(FLeftObserver.get());
    FRightObserver = std::make_unique<TOrvaneObserver>();
    FRightObserver->OnMapzoom = [this](TObject* s) { RightChangeMapZoom(s); };
    FRightObserver->OnMapChangeBounds = [this](TObject* s) { RightMapMove(s); };
    FRightObserver->OnMapBounds = [this](TObject* s) { RightMapMove(s); };
    FMapRight->Attach(FRightObserver.get());
    LeftMapMove(this);
    LeftChangeMapZoom(this);
    return;
  }
  Detach(FLeftObserver.get());
  if (FMapRight != nullptr) FMapRight->Detach(FRightObserver.get());
  FLeftObserver.reset();
  FRightObserver.reset();
  FMapRight.reset();
  FSplitterMap.reset();
  if (!Destroying()) {
    if (Parent() != nullptr)
      SetBounds(X(), Y(), Parent()->Width() - X(), Height());
    else
      SetBounds(X(), Y(), FWidthBeforeSplit, Height());
  }
}

void TOrvaneControl::LeftMapMove(TObject* /*Sender*/) {
  if (FMapRight == nullptr || FMapRight->Zoom() != FZoom || FLeftObserver == nullptr) return;
  // The right map's answer to this move comes back to this map: ignored while it is placed.
  TNotifyEvent changeBounds = std::move(FLeftObserver->OnMapChangeBounds);
  TNotifyEvent bounds = std::move(FLeftObserver->OnMapBounds);
  FLeftObserver->OnMapChangeBounds = nullptr;
  FLeftObserver->OnMapBounds = nullptr;
  const int64_t left = FWorldInfo->FLeft + viewWidth() + static_cast<int64_t>(kSplitterWidth * ScaleFactor());
  FMapRight->setWorldLeftTop(left, FWorldInfo->FTop);
  FLeftObserver->OnMapChangeBounds = std::move(changeBounds);
  FLeftObserver->OnMapBounds = std::move(bounds);
}

void TOrvaneControl::RightMapMove(TObject* /*Sender*/) {
  if (FMapRight == nullptr || FMapRight->Zoom() != FZoom || FRightObserver == nullptr) return;
  TNotifyEvent changeBounds = std::move(FRightObserver->OnMapChangeBounds);
  TNotifyEvent bounds = std::move(FRightObserver->OnMapBounds);
  FRightObserver->OnMapChangeBounds = nullptr;
  FRightObserver->OnMapBounds = nullptr;
  const int64_t left =
      FMapRight->WorldInfo()->FLeft - viewWidth() - static_cast<int64_t>(kSplitterWidth * ScaleFactor());
  setWorldLeftTop(left, FMapRight->WorldInfo()->FTop);
  FRightObserver->OnMapChangeBounds = std::move(changeBounds);
  FRightObserver->OnMapBounds = std::move(bounds);
}

void TOrvaneControl::LeftChangeMapZoom(TObject* Sender) {
  if (FMapRight == nullptr) return;
  if (FZoom < FMapRight->MinZoom() || FZoom > FMapRight->MaxZoom()) {
    SetZoom(FMapRight->Zoom());
    return;
  }
  FMapRight->SetZoom(FZoom);
  LeftMapMove(Sender);
}

void TOrvaneControl::RightChangeMapZoom(TObject* Sender) {
  if (FMapRight == nullptr) return;
  if (FMapRight->Zoom() < FMinZoom || FMapRight->Zoom() > FMaxZoom) {
    FMapRight->SetZoom(FZoom);
    return;
  }
  SetZoom(FMapRight->Zoom());
  RightMapMove(Sender);
}

}  // namespace orvane
