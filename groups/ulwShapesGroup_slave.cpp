// A secondary view's manager (MasterGroup set): it draws its own vector-tile groups and its
// master's shapes, placed in its own world state and drawn on its own canvas. A master shape is
// borrowed only for the time of one draw or hover test and always handed back as it was.
#include <algorithm>

#include "core/ulwMapUtil_globals.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_line.h"

namespace orvane {

namespace {


}  // namespace

// A master shape moved into a secondary view: its world state, canvas and screen caches are
// saved, and put back when the guard goes, whatever happens in between.
class TLWShapesGroup::TBorrowedShape {
public:
  TBorrowedShape(TLWShape& Shape, TLWWorldInfo* World, TLWCanvas* Canvas) : FShape(Shape), FSaved(Shape) {
    FShape.FWorldInfo = World;
    FShape.FECCanvas = Canvas;
    FShape.FPZoom = 255;  // world positions are recomputed in the view's world
    markLineStale();
  }
  ~TBorrowedShape() {
    TLWShape& s = FShape;
    s.FWorldInfo = FSaved.FWorldInfo;
    s.FECCanvas = FSaved.FECCanvas;
    s.FX = FSaved.FX;
    s.FY = FSaved.FY;
    s.FLeft = FSaved.FLeft;
    s.FTop = FSaved.FTop;
    s.RLeft = FSaved.RLeft;
    s.RTop = FSaved.RTop;
    s.RWidth = FSaved.RWidth;
    s.RHeight = FSaved.RHeight;
    s.FWX = FSaved.FWX;
    s.FWY = FSaved.FWY;
    s.FPZoom = FSaved.FPZoom;
    s.FPTileSize = FSaved.FPTileSize;
    s.FW01Pt = FSaved.FW01Pt;
    s.keepHoverOffset(FSaved.FXHover, FSaved.FYHover);
    s.FIsInView = FSaved.FIsInView;
    markLineStale();
  }
  TBorrowedShape(const TBorrowedShape&) = delete;
  TBorrowedShape& operator=(const TBorrowedShape&) = delete;

private:
  struct TSaved {
    explicit TSaved(const TLWShape& s)
        : FWorldInfo(s.FWorldInfo), FECCanvas(s.FECCanvas), FX(s.FX), FY(s.FY), FLeft(s.FLeft), FTop(s.FTop),
          RLeft(s.RLeft), RTop(s.RTop), RWidth(s.RWidth), RHeight(s.RHeight), FWX(s.FWX), FWY(s.FWY),
          FPZoom(s.FPZoom), FPTileSize(s.FPTileSize), FW01Pt(s.FW01Pt), FXHover(s.XHover()), FYHover(s.YHover()),
          FIsInView(s.FIsInView) {}
    TLWWorldInfo* FWorldInfo;
    TLWCanvas* FECCanvas;
    int32_t FX, FY, FLeft, FTop, RLeft, RTop, RWidth, RHeight;
    int64_t FWX, FWY;
    uint8_t FPZoom;
    int32_t FPTileSize;
    TDPoint FW01Pt;
    int32_t FXHover, FYHover;
    bool FIsInView;
  };

  // A line's screen path belongs to one world state: rebuilt on both moves.
  void markLineStale() {
    if (auto* line = dynamic_cast<TLWShapeLine*>(&FShape)) {
      line->FPathModified = true;
      line->FScreenStale = true;
      line->FWorldStale = true;
      line->getBounds();
    }
  }

  TLWShape& FShape;
  TSaved FSaved;
};


bool TLWShapesGroup::acceptedInView(TLWShape* Shape) {
  if (!OnAddShapeToView) return true;
  bool cancel = false;
  OnAddShapeToView(this, Shape, cancel);
  return !cancel;
}

void TLWShapesGroup::slaveShapesToDraw() {
  TLWShapesGroup* master = FMasterGroup;
  if (master->isBeginUpdate() || master->FInDraw) return;
  FInDraw = true;
  const TScopeExit endDraw([this] { FInDraw = false; });
  DrawCount = 0;
  FShapesFirstDraw.clear();
  FZIndexShapes.clear();
  const bool drag = dragRect();
  // While a shape of this view is hovered, the view collects as at rest.
  const bool moving = (isMoving() || FFreeHand) && FShapeHover == nullptr;
  const int64_t start = NowMs();
  bool stopped = false;
  {
    LockList();
    const TScopeExit unlocked([this] { UnlockList(); });
    for (auto& owned : FList) {
      TLWShapes* g = owned.get();
      g->FIsMoving = moving;
      if (!g->getVisible() || g->isLoading()) continue;
      if (g->ZIndex() == kVectorTileZIndex) DrawCount += g->ShapesFirstToDraw(FShapesFirstDraw);
      else FZIndexShapes.push_back(g);
      if (drag) continue;
      const int64_t elapsed = NowMs() - start;
      if (moving ? DrawCount >= MAxShapesToDraw || elapsed > _MAX_MILLISECOND_BEFORE_STOP_CALCDRAW_MOVING.load()
                 : elapsed > _MAX_MILLISECOND_BEFORE_STOP_CALCDRAW.load()) {
        stopped = true;
        break;
      }
    }
  }
  std::stable_sort(FShapesFirstDraw.begin(), FShapesFirstDraw.end(), [](const TLWShape* a, const TLWShape* b) {
    if (a->ZindexOrder() != b->ZindexOrder()) return a->ZindexOrder() < b->ZindexOrder();
    return a->ZindexOrderClass() < b->ZindexOrderClass();
  });
  std::stable_sort(FZIndexShapes.begin(), FZIndexShapes.end(),
                   [](const TLWShapes* a, const TLWShapes* b) { return a->ZIndex() < b->ZIndex(); });

  // The master's shapes inside this view: the master's area search, with this view as the sender
  // (its OnAddShapeToView may leave a shape out), takes the master's lock.
  FMasterShapeList.clear();
  if (FWorld != nullptr)
    master->FindByArea(this, FWorld->FSouthWestLatitude, FWorld->FSouthWestLongitude, FWorld->FNorthEastLatitude,
                       FWorld->FNorthEastLongitude, &FMasterShapeList);
  std::stable_sort(FMasterShapeList.begin(), FMasterShapeList.end(), [](const TLWShape* a, const TLWShape* b) {
    const int32_t za = a->getGroup()->ZIndex();
    const int32_t zb = b->getGroup()->ZIndex();
    if (za != zb) return za < zb;
    if (a->ZindexOrder() != b->ZindexOrder()) return a->ZindexOrder() < b->ZindexOrder();
    return a->ZindexOrderClass() < b->ZindexOrderClass();
  });
  if (stopped && !moving) Repaint();
}

void TLWShapesGroup::drawMasterShape(TLWShape& Shape, bool Record) {
  std::unique_ptr<TLWMasterShape> record;
  {
    TBorrowedShape borrowed(Shape, FWorld, FLWCanvas);
    Shape.ShowOnMap(false);
    Shape.Draw();
    if (Record) {
      record = std::make_unique<TLWMasterShape>();
      record->Shape = &Shape;
      record->Left = Shape.Left();
      record->Top = Shape.Top();
      record->Left2 = Shape.X();
      record->Top2 = Shape.Y();
    }
  }
  if (record) FMasterFakeShapeList.push_back(std::move(record));
}

void TLWShapesGroup::slaveDraw() {
  FMasterFakeShapeList.clear();
  ShapesReady = false;
  struct TReady {
    TLWShapesGroup& M;
    ~TReady() {
      M.FInDraw = false;
      M.ShapesReady = true;
    }
  } ready{*this};
  slaveShapesToDraw();
  DrawCount = 0;
  FInDraw = true;
  FStartDraw = NowMs();
  const bool drag = dragRect();
  const bool moving = isMoving();

  // 1. The view's own vector-tile shapes: at most a share of the last entries.
  const auto total = static_cast<int64_t>(FShapesFirstDraw.size());
  const int64_t limit = drag ? total : (moving ? _MAX_VECTOR_SHAPES_DRAW.load() / 2 : _MAX_VECTOR_SHAPES_DRAW.load());
  const int64_t first = std::max<int64_t>(0, total - limit);
  const int64_t stopMs = moving ? _MAX_MILLISECOND_BEFORE_STOP_DRAW_MOVING.load() : _MAX_MILLISECOND_BEFORE_STOP_DRAW.load();
  for (int64_t i = first; i < total; ++i) {
    TLWShape* s = FShapesFirstDraw[static_cast<size_t>(i)];
    if (s->getStyleUpdated()) s->Draw();
    if (drag) continue;
    const int64_t elapsed = NowMs() - FStartDraw;
    if (elapsed > stopMs) break;
    // Late at rest and still in the first third: the top of the list matters most.
    if (!moving && elapsed > stopMs / 2 && i < first + (total - first) / 3) i = first + 2 * (total - first) / 3 - 1;
  }

  // 2. The master's shapes, in this view's world state.
  size_t visited = 0;
  for (TLWShape* s : FMasterShapeList) {
    ++visited;
    if (s->getStyleUpdated()) drawMasterShape(*s, true);
    if (static_cast<int64_t>(visited) >= MAxShapesToDraw &&
        (moving || NowMs() - FStartDraw > _MAX_MILLISECOND_BEFORE_STOP_DRAW.load()))
      break;
  }
  if (visited < FMasterShapeList.size()) Repaint();
}

void TLWShapesGroup::UpdateView() {
  if (FMasterGroup == nullptr) return;
  for (TLWShape* s : FMasterShapeList)
    if (s->getStyleUpdated()) drawMasterShape(*s, false);
}

void TLWShapesGroup::slaveUpdateStyles() {
  TLWShapesGroup* master = FMasterGroup;
  TLWCartoStyles* styles = master->Styles();
  if (styles == nullptr) return;
  master->BeginUpdate();
  TLWWorldInfo* masterWorld = master->FWorld;
  const uint8_t masterZoom = masterWorld != nullptr ? masterWorld->Zoom() : 0;
  const TScopeExit restore([master, masterWorld, masterZoom] {
    if (masterWorld != nullptr) masterWorld->setZoom(masterZoom);
    master->DecEndUpdate();
  });
  if (masterWorld != nullptr && FWorld != nullptr) masterWorld->setZoom(FWorld->Zoom());
  isUpdateStyles = false;
  styles->setTimeInStyle(0);
  FTickTimeStyles = NowMs();
  const bool moving = isMoving();
  bool unfinished = false;
  for (TLWShape* s : FMasterShapeList) {
    if (s->getStyleUpdated()) continue;
    styles->SetStyle(s);
    if (!s->FSelected && !s->FHover) s->SaveState();  // the rest look (TLWShape::UpdateStyle)
    if (moving || NowMs() - FTickTimeStyles >= _MAX_MILLISECOND_FOR_STYLES.load()) {
      unfinished = true;
      break;
    }
  }
  if (unfinished) {
    isUpdateStyles = true;
    Invalidate();
  }
}

TLWShape* TLWShapesGroup::slaveShapeByHover(int32_t iX, int32_t iY) {
  TLWShape* found = nullptr;
  for (const auto& record : FMasterFakeShapeList) {
    TLWShape& s = *record->Shape;
    bool hit;
    {
      TBorrowedShape borrowed(s, FWorld, FLWCanvas);
      s.ShowOnMap(false);
      hit = s.IsHover(iX, iY) && s.getClickable();
    }
    if (hit) {
      found = &s;
      break;
    }
  }
  if (found != nullptr) {
    if (!found->getSerialize())
      if (auto* owner = dynamic_cast<TLWShape*>(found->getItem())) found = owner;
    if (found->getVisible()) {
      setShapeHover(found);
      found->FTimeStyleChanged = 0;
      found->UpdateStyle();
    }
    return found;
  }
  for (size_t i = FShapesFirstDraw.size(); i-- > 0;) {
    TLWShape* s = FShapesFirstDraw[i];
    if (s->getClickable() && s->IsHover(iX, iY)) return s;
  }
  return nullptr;
}

}  // namespace orvane
