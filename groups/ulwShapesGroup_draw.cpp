// The per-frame passes of the shape manager and its groups: collection, drawing, the
// incremental style pass and the animation step. All run on the main thread; every time limit
// reads the injectable clock.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/ulwMapUtil_globals.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_label.h"
#include "platform/lwClock.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_move.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_poistamps.h"

namespace orvane {

namespace {


// Draw order: z-index, then z-order key, then kind key.
bool drawsBefore(const TLWShape* a, const TLWShape* b) {
  if (a->ZIndex() != b->ZIndex()) return a->ZIndex() < b->ZIndex();
  // Of one z-index, drag flag and class, the z-order key grows with the id (each step of its sum
  // rounds in order): a shape of a later id never draws before.
  if (a->Draggable() == b->Draggable() && a->ZindexOrderClass() == b->ZindexOrderClass() && a->Id() >= b->Id())
    return false;
  if (a->ZindexOrder() != b->ZindexOrder()) return a->ZindexOrder() < b->ZindexOrder();
  return a->ZindexOrderClass() < b->ZindexOrderClass();
}

// The shape's bounds meet the view's on both axes (closed comparisons).
bool meetsView(const TLWShape& s, const TLWWorldInfo& w) {
  return s.SouthWestLat() <= w.FNorthEastLatitude && s.NorthEastLat() >= w.FSouthWestLatitude &&
         s.SouthWestLng() <= w.FNorthEastLongitude && s.NorthEastLng() >= w.FSouthWestLongitude;
}

// The five lists in collection order.
std::array<TLWShapeList*, 5> listsOf(const TLWShapes& g) {
  return {g.Lines(), g.Polygones(), g.Pois(), g.Markers(), g.InfoWindows()};
}

struct TManagerListLock {
  explicit TManagerListLock(const TLWShapesGroup& m) : FManager(m) { FManager.LockList(); }
  ~TManagerListLock() { FManager.UnlockList(); }
  TManagerListLock(const TManagerListLock&) = delete;
  TManagerListLock& operator=(const TManagerListLock&) = delete;
  const TLWShapesGroup& FManager;
};

}  // namespace

// =============================================================================================
// Group

int32_t TLWShapes::ShapesToDraw() {
  // An invalidation asked for since the last pass: bounds again and a restyle of every shape.
  if (FSignalInvalide) doInvalidate();
  if (FInDraw || FBeginUpdate > 0 || FisLoading) return 0;
  try {
    TLWShapesGroup* manager = FOwner;
    const bool collect = !FIsMoving || FClusterable || FForceDraw || FModified || manager->FIsMaster;
    if (!FIsMoving || manager->FForceBounds) {
      // A collection recomputes the bounds of every list but the info windows' first: their walk
      // here would be done twice.
      if (collect)
        InfoWindows()->getBounds(false);
      else
        for (TLWShapeList* l : listsOf(*this)) l->getBounds(false);
    }
    if (collect) {
      FStartIndexUpdateStyles = 0;
      // Collected apart (in the room of the last list) and put in place under the draw-list lock.
      std::vector<TLWShape*> drawn = takeDrawList();
      clearClusters();
      const bool inOrder = ShapeListToDraw(drawn);
      FModified = false;
      FStartIndexUpdateStyles = static_cast<int32_t>(drawn.size()) - 1;
      if (FClusterable) deleteLoneClusters();
      // Lists walked in id order are mostly in drawing order already.
      if (!inOrder) std::stable_sort(drawn.begin(), drawn.end(), drawsBefore);
      setDrawList(std::move(drawn));
    } else {
      for (TLWShape* s : FShapesDraw) {
        if (s == nullptr) continue;
        if (s->ZindexOrderClass() > 2) s->ShowOnMap(true);
        s->getBounds();
      }
    }
    return ShapesDrawCount();
  } catch (const std::exception&) {
    return 0;
  }
}

bool TLWShapes::ShapeListToDraw(std::vector<TLWShape*>& Target) {
  TLWShapesGroup* manager = FOwner;
  const bool drag = manager->dragRect();
  const auto maxShapes = static_cast<size_t>(std::max(manager->MAxShapesToDraw, 0));
  // Whether Target stays in drawing order, checked on each shape added against the one before
  // (while both are at hand).
  bool inOrder = true;
  const TLWShape* previous = Target.empty() ? nullptr : Target.back();
  if (FisLoading || FBeginUpdate > 0) return true;
  if (!(drag || manager->FShapeHover != nullptr || !FIsMoving || Target.size() <= maxShapes)) return true;
  FAllStylesUpdate = false;
  TLWClusterForming clusters(*FClusterManager, *FClusters);
  const bool clustering = FClusterable && clusters.Prepare();
  TLWShape* const dragged = manager->FShapeDrag;
  // The group's bounds, but those of the points and the markers: this walk visits them anyway
  // and works them out on the way, while each is at hand (as the bounds walk inside the group's
  // update bracket would).
  TLWShapePOIList* pois = Pois();
  TLWShapeMarkerList* markers = Markers();
  boundsOfLists(false, {pois, markers});
  // The bounds of a list walked apart, in the update bracket.
  const auto boundsApart = [this](TLWShapeList& deferred) {
    {
      const auto updating = UpdateScope(*this, false);
      deferred.getBounds(false);
    }
  };
  bool poiBoundsDone = false;
  bool markerBoundsDone = false;
  Target.reserve(static_cast<size_t>(Count()));
  // Markers of the sort the sheet recorded styled one after another (getVisible for the others).
  TLWCartoStyles::TAlikeRun alike(manager->Styles());
  // A large pass forms its clusters on a helper thread while this walk goes on.
  if (clustering) clusters.FormBeside(Target, static_cast<size_t>(Count()));
  // Plain markers are placed in one call each (TLWShapeMarker::placeInWalk) with what their
  // placing reads of the list, the group and the world read once; read again after anything that
  // may run the host's code (a shape's own calls, a join on this thread).
  TLWShapeMarker::TWalkPlacing placing;
  bool placingRead = false, placingUsable = false;
  // ShowOnMap of a shape of a group that is not a master, after the walk styled it: a marker
  // styled now is placed as the plain ones are, with the placing read again (the styling may have
  // run the host's code), unless Kept: the run styled it (which runs none) and nothing since the
  // placing of the marker before it could run the host's code (below).
  const auto showStyled = [&](TLWShape* s, bool OfMarkers, bool Kept) {
    if (OfMarkers && FWorld != nullptr) {
      auto* m = static_cast<TLWShapeMarker*>(s);
      const TLWCartoStyles* sheet = manager->Styles();
      if (sheet != nullptr && m->styledWith(sheet->TimeChanged()) &&
          (Kept || TLWShapeMarker::WalkPlacing(*markers, placing))) {
        const auto shown = m->showOnMapInWalk(placing);
        if (shown != TLWShapeMarker::TWalkPlace::General) {
          placingRead = placingUsable = true;
          return shown == TLWShapeMarker::TWalkPlace::Shown;
        }
      }
    }
    return s->ShowOnMap(FIsMoving);
  };
  // A shape to be drawn or offered to the clusters, styled and of its minimal size: appended to
  // Target unless it joins a cluster. False when a join was asked on this thread (the host's
  // joining handler may have run).
  const auto appendShown = [&](TLWShape* s) {
    if (FIsMoving || manager->FForceBounds) s->getBounds();
    const bool offered = clustering && s != dragged && s->getClusterable();
    // The helper forming beside the walk writes into Target: ended before Target would move.
    if (clusters.Beside() && Target.size() == Target.capacity()) clusters.EndBeside(Target);
    // Gathered into a cluster, or refused by it, the shape is not drawn itself. Beside the walk
    // it is appended, its entry made nil if it joins a cluster (the entries that stay are in the
    // same order).
    const bool here = offered && !clusters.Beside();
    if (here && clusters.Absorb(s, Target) != TLWClusterForming::abDraw) return false;
    if (previous != nullptr && inOrder && drawsBefore(s, previous)) inOrder = false;
    previous = s;
    Target.push_back(s);
    if (clusters.Beside()) clusters.Appended(Target, offered ? s : nullptr);
    FAllStylesUpdate = false;
    FCheckAllStyles = false;
    return !here;
  };
  for (TLWShapeList* list : listsOf(*this)) {
    // A single marker sets the list's bounds its own way: walked apart before the pass reaches it.
    if (list == markers && markers->Count() <= 1) {
      boundsApart(*markers);
      markerBoundsDone = true;
    }
    const auto lock = LockScope(*list);
    const bool poiBounds = list == pois;
    const bool markerBounds = list == markers && !markerBoundsDone;
    if (poiBounds) pois->beginBoundsWalk();
    if (markerBounds) markers->beginBoundsWalk();
    // The marker before was styled by the run and placed with the placing read, and nothing that
    // may run the host's code ran since (no join on this thread).
    bool runChain = false;
    // Count read each time: a shape's handler may delete shapes of the list meanwhile.
    for (int32_t i = 0; i < list->Count(); ++i) {
      // The shapes ahead asked for, and the cold blocks of those asked for before.
      const int32_t count = list->Count();
      if (i + 6 < count) PrefetchShape(list->ShapeLocked(i + 6));
      if (i + 3 < count) PrefetchShapeCold(list->ShapeLocked(i + 3));
      TLWShape* s = list->ShapeLocked(i);
      const bool chained = std::exchange(runChain, false);
      bool runStyledNow = false;
      if (poiBounds) pois->boundsWalkAdd(*static_cast<const TLWShapePOI*>(s), false);
      if (list == markers && !manager->FIsMaster && FWorld != nullptr) {
        auto* m = static_cast<TLWShapeMarker*>(s);
        // A marker still to be styled goes the general way: the placing is read again for the
        // next styled one.
        if (!placingRead) {
          const TLWCartoStyles* sheet = manager->Styles();
          if (sheet != nullptr && m->styledWith(sheet->TimeChanged())) {
            placingUsable = TLWShapeMarker::WalkPlacing(*markers, placing);
            placingRead = true;
          }
        }
        const bool usable = placingRead && placingUsable;
        if (markerBounds) {
          if (usable)
            markers->boundsWalkAdd(*m, false, m->visibleInWalk(placing));
          else
            markers->boundsWalkAdd(*m, false);
        }
        const auto placed = usable ? m->placeInWalk(placing, *FWorld) : TLWShapeMarker::TWalkPlace::General;
        if (placed == TLWShapeMarker::TWalkPlace::Hidden) continue;
        if (placed == TLWShapeMarker::TWalkPlace::Shown) {
          if (!appendShown(s)) placingRead = false;
          continue;
        }
        placingRead = false;
      } else if (markerBounds) {
        markers->boundsWalkAdd(*static_cast<const TLWShapeMarker*>(s), false);
      }
      s->FIsInView = false;
      // The placing read for the marker before holds for this one while nothing may have run the
      // host's code: not a first placing (getBounds below), not a styling through the sheet.
      const bool quiet = chained && s->SouthWestLat() != kShapeNotPlaced;
      // A path's bounds come from its vertices, computed on first need.
      if (s->SouthWestLat() == kShapeNotPlaced) s->getBounds();
      bool candidate;
      if (manager->FIsMaster) {
        alike.StyleBeforeShowing(*s);
        candidate = s->ShowOnMap(FIsMoving);
      } else {
        candidate = FWorld == nullptr || meetsView(*s, *FWorld);
        if (candidate) {
          if (s->ZindexOrderClass() > 2) {
            const bool runStyled = alike.StyleBeforeShowing(*s, quiet);
            candidate = showStyled(s, list == markers, runStyled && quiet);
            runChain = runStyled && list == markers && placingRead;
            // Styled by the run and placed in the walk, which runs none of the host's code: it
            // stays styled with the sheet's generation.
            runStyledNow = runChain;
          } else {
            s->FIsInView = true;
            const auto* line = dynamic_cast<const TLWShapeLine*>(s);
            candidate = (alike.Style(*s) ? s->visibleAsStyled() : s->getVisible()) && (line == nullptr || line->Weight() > 0);
          }
        }
      }
      const bool stale = !runStyledNow && !s->getStyleUpdated();
      if (!candidate && s->FIsInView && stale) candidate = true;
      if (!candidate || !s->isMinimalSize()) {
        if (stale) {
          FAllStylesUpdate = false;
          FCheckAllStyles = false;
        }
        continue;
      }
      if (!appendShown(s)) placingRead = runChain = false;
    }
    if (poiBounds) {
      pois->endBoundsWalk();
      poiBoundsDone = true;
    }
    if (markerBounds) {
      markers->endBoundsWalk();
      markerBoundsDone = true;
    }
    // Beside the walk, Target holds the shapes that joined clusters too until they are counted.
    if (!drag && FIsMoving && Target.size() > maxShapes && clusters.Settle(Target) > maxShapes) break;
  }
  alike.End();
  // The walk ended before the points or the markers: their bounds are walked apart.
  if (!poiBoundsDone) boundsApart(*pois);
  if (!markerBoundsDone) boundsApart(*markers);
  if (pois->Count() > 0) widenByList(*pois);
  if (markers->Count() > 0) widenByList(*markers);
  if (FClusterable && clusters.Finish(Target)) inOrder = false;
  return inOrder;
}

int32_t TLWShapes::ShapesFirstToDraw(std::vector<TLWShape*>& List) {
  if (FInDraw || FBeginUpdate > 0 || FisLoading) return 0;
  const size_t before = List.size();
  for (TLWShapeList* l : listsOf(*this)) l->getBounds(false);
  for (TLWShapeList* l : listsOf(*this)) GetShapeList(*l, List);
  return static_cast<int32_t>(List.size() - before);
}

void TLWShapes::GetShapeList(TLWShapeList& List, std::vector<TLWShape*>& Target) {
  if (FisLoading || FBeginUpdate > 0) return;
  const auto maxShapes = static_cast<size_t>(std::max(FOwner->MAxShapesToDraw, 0));
  if (FIsMoving && Target.size() > maxShapes) return;
  Target.reserve(Target.size() + static_cast<size_t>(List.Count()));
  if (List.Count() == 0) return;
  if (!((FWorld != nullptr && FWorld->FScreenScale >= 2) || List.ShowOnMap(FIsMoving))) return;
  const auto lock = LockScope(List);
  for (int32_t i = 0; i < List.Count(); ++i) {
    TLWShape* s = List.getShape(i);
    if ((FWorld == nullptr || meetsView(*s, *FWorld)) && s->ShowOnMap(FIsMoving)) Target.push_back(s);
    if (FIsMoving && Target.size() > maxShapes) break;
  }
}

int32_t TLWShapes::Draw() {
  if (FBeginUpdate > 0 || FisLoading || FInDraw) return 0;
  TLWShapesGroup* manager = FOwner;
  const bool limited = manager->isMoving() && !manager->dragRect();
  int32_t drawn = 0;
  FInDraw = true;
  for (TLWShapeList* list : {static_cast<TLWShapeList*>(FMarkers.get()), static_cast<TLWShapeList*>(FPois.get()),
                             static_cast<TLWShapeList*>(FPolys.get()), static_cast<TLWShapeList*>(FLines.get())})
    if (TLabelShape* labels = list->LabelsIfAny()) labels->BeginPass();
  // Points and markers drawn from stamps are queued while shapes of the same list follow each
  // other, and composited together (keeping their order) before anything else is drawn.
  TLWCanvas* surface = manager->Canvas();
  TLWPOIStamps* batch = nullptr;
  const auto batchFor = [&](const TLWShape* s) {
    TLWPOIStamps* wanted = nullptr;
    if (surface != nullptr) {
      if (s->Parent() == Pois())
        wanted = &Pois()->Stamps();
      else if (s->Parent() == Markers())
        wanted = &Markers()->Stamps();
    }
    if (wanted == batch) return;
    if (batch != nullptr) batch->EndBatch();
    batch = wanted;
    if (batch != nullptr) batch->BeginBatch(*surface);
  };
  {
    const TScopeExit atEnd([&] { FInDraw = false; if (batch != nullptr) batch->EndBatch(); });
    for (size_t i = 0; i < FShapesDraw.size(); ++i) {
      TLWShape* s = FShapesDraw[i];
      if (i + 4 < FShapesDraw.size() && FShapesDraw[i + 4] != nullptr) PrefetchShape(FShapesDraw[i + 4]);
      // An animated shape's drawing reads the front of its cold block (its draw events).
      if (i + 2 < FShapesDraw.size() && FShapesDraw[i + 2] != nullptr) PrefetchShapeCold(FShapesDraw[i + 2]);
      if (s != nullptr && s->getStyleUpdated() && s->Parent()->Show() && s->getVisible() && s->Scale() > 0) {
        batchFor(s);
        s->Draw();
        ++drawn;
      }
      if (limited && NowMs() - manager->FStartDraw > _MAX_MILLISECOND_BEFORE_STOP_DRAW_MOVING.load()) {
        manager->Repaint();
        break;
      }
    }
  }
  drawClusters();
  return drawn;
}

void TLWShapes::UpdateStyles() {
  if (FBeginUpdate > 0 || FisLoading) return;
  TLWShapesGroup* manager = FOwner;
  TLWCartoStyles* styles = manager->Styles();
  if (styles == nullptr) return;
  std::vector<TLWShape*>& list = FShapesDraw;
  const auto count = static_cast<int32_t>(list.size());
  if (FStartIndexUpdateStyles < 0 || FStartIndexUpdateStyles >= count) FStartIndexUpdateStyles = count - 1;
  // The clock is read every n-th shape: a quarter of the remaining walk, at most 100 shapes, so
  // that a large group still looks at the clock often enough to keep the budget.
  const int32_t n = std::clamp(FStartIndexUpdateStyles / 4, 1, 100);
  const bool moving = manager->isMoving();
  FAllStylesUpdate = true;
  FCheckAllStyles = true;
  bool styled = false;
  bool stopped = false;
  for (int32_t i = FStartIndexUpdateStyles; i >= 0; --i) {
    TLWShape* s = list[static_cast<size_t>(i)];
    if (s != nullptr && !s->getStyleUpdated()) {
      styles->SetStyle(s);
      if (!s->FSelected && !s->FHover) s->SaveState();  // the rest look (TLWShape::UpdateStyle)
      styled = true;
      FModified = true;
      manager->FChanged = true;
      manager->FForceBounds = true;
    }
    const bool due = moving || (i % n == 0 && NowMs() - manager->FTickTimeStyles >= _MAX_MILLISECOND_FOR_STYLES.load());
    if (due && i > 0) {
      FStartIndexUpdateStyles = i - 1;
      FCheckAllStyles = false;
      stopped = true;
      break;
    }
  }
  if (!stopped) FStartIndexUpdateStyles = count - 1;
  FAllStylesUpdate = FCheckAllStyles;
  if (styled || stopped) manager->Repaint();
}

int32_t TLWShapes::AnimationCount() {
  const auto locked = LockScope(*FOwner);
  if (!getVisible()) return 0;
  return static_cast<int32_t>(std::count_if(FShapesAnim.begin(), FShapesAnim.end(), [](TLWShape* s) { return s != nullptr; }));
}

namespace {

// The animation pass asks for what a step reads some shapes ahead, in stages, each stage reading
// only what the one before asked for: the shape's fields (kAnimShapeAhead steps ahead), then the
// front of its cold block, where the animation and what a move reads sit (kAnimColdAhead), then
// the animation itself (kAnimStepAhead). A frame's drawing has pushed all of them out of the
// processor's caches, and a step reads them one after the other, each read waiting for the one
// before.
constexpr int32_t kAnimShapeAhead = 16, kAnimColdAhead = 8, kAnimStepAhead = 4;

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void prefetchAnimationAhead(const std::vector<TLWShape*>& Shapes, int32_t I) noexcept {
  const auto at = [&Shapes](int32_t K) -> const TLWShape* {
    return K >= 0 && static_cast<size_t>(K) < Shapes.size() ? Shapes[static_cast<size_t>(K)] : nullptr;
  };
  if (const TLWShape* s = at(I - kAnimShapeAhead)) PrefetchShape(s);
  if (const TLWShape* s = at(I - kAnimColdAhead); s != nullptr && s->FCold.P != nullptr) {
    // The block's first 112 bytes, on two or three lines as the block lies.
    const char* cold = reinterpret_cast<const char*>(s->FCold.P);
    __builtin_prefetch(cold);
    __builtin_prefetch(cold + 64);
    __builtin_prefetch(cold + 111);
  }
  if (const TLWShape* s = at(I - kAnimStepAhead)) {
    // The animation's fields (a heading mover's 256 bytes lie on four or five lines; a fade
    // chained to it is often made right after it).
    if (const TLWAnimationShape* a = s->Animation()) {
      const char* p = reinterpret_cast<const char*>(a);
      for (size_t k = 0; k < 320; k += 64) __builtin_prefetch(p + k);
    }
  }
}

}  // namespace

int32_t TLWShapes::AnimationShapes() {
  if (FisLoading) return 0;
  const auto locked = LockScope(*FOwner);
  // One reading of the clock for the pass: every animation steps at that time, and every move
  // made in it is stamped with one time.
  const int64_t now = NowMs();
  const TLWAnimationShape::TStepTime stepTime(now);
  const TLWMovePass movePass;
  int32_t stepped = 0;
  for (auto i = static_cast<int32_t>(FShapesAnim.size()) - 1; i >= 0; --i) {
    if (static_cast<size_t>(i) >= FShapesAnim.size()) continue;
    prefetchAnimationAhead(FShapesAnim, i);
    TLWShape* s = FShapesAnim[static_cast<size_t>(i)];
    if (s == nullptr) continue;
    // A step and the host's events may free the shape (a freed shape leaves this list) or its
    // animation: after each of them, the shape is looked for again before it is touched.
    const auto alive = [&] {
      if (static_cast<size_t>(i) < FShapesAnim.size() && FShapesAnim[static_cast<size_t>(i)] == s) return true;
      return std::find(FShapesAnim.begin(), FShapesAnim.end(), s) != FShapesAnim.end();
    };
    TLWAnimationShape* a = s->Animation();
    if (a == nullptr || a->Stop()) continue;
    if (now - a->FLastTick < a->FTiming) continue;
    a->Animation();
    if (!alive()) continue;
    // A step may replace its own animation (a shown hint gets its auto-hide): the replaced one
    // is gone, and the new one starts on its own clock.
    if (s->Animation() != a) {
      if (s->isInView()) ++stepped;
      continue;
    }
    a->FLastTick = now;
    if (s->isInView()) ++stepped;
    if (a->OnAnimation) {
      a->OnAnimation(s);
      if (!alive() || s->Animation() != a) continue;
    }
    if (a->FMaxAnimation > 0 && --a->FMaxAnimation == 0) {
      if (a->OnEndAnimation) {
        a->OnEndAnimation(s);
        if (!alive() || s->Animation() != a) continue;
      }
      s->removeAnimation();
    }
  }
  return stepped;
}

// =============================================================================================
// Manager

bool TLWShapesGroup::dragRect() const { return FWorld != nullptr && FWorld->FDragRect; }

void TLWShapesGroup::ShapesToDraw() {
  if (FMasterGroup != nullptr) {
    slaveShapesToDraw();
    return;
  }
  if (isBeginUpdate()) return;
  FShapesFirstDraw.clear();
  FZIndexShapes.clear();
  FChanged = false;
  DrawCount = 0;
  const bool drag = dragRect();
  const bool moving = isMoving();
  const int64_t start = NowMs();
  if (FWorld != nullptr) {
    // Groups that left their zoom range are emptied first, outside the group list's lock: freeing
    // a shape may take the manager's lock, which comes before it. A shape event may remove a
    // group meanwhile: only a group still listed is cleared.
    const uint8_t zoom = FWorld->Zoom();
    const auto zoomedOut = [zoom](const TLWShapes& g) {
      return g.FRemoveIfZoomOut && (zoom < g.MinZoom() || zoom > g.MaxZoom()) && g.Count() > 0;
    };
    std::vector<TLWShapes*> toClear;
    {
      TManagerListLock lock(*this);
      for (const auto& g : FList)
        if (zoomedOut(*g)) toClear.push_back(g.get());
    }
    for (TLWShapes* g : toClear) {
      bool listed = false;
      {
        TManagerListLock lock(*this);
        listed = std::any_of(FList.begin(), FList.end(), [g](const std::unique_ptr<TLWShapes>& l) { return l.get() == g; });
      }
      if (listed) g->Clear();
    }
  }
  {
    TManagerListLock lock(*this);
    const size_t groups = (moving && !drag && MAxShapesToDraw <= 0) ? std::min<size_t>(1, FList.size()) : FList.size();
    for (size_t gi = 0; gi < groups; ++gi) {
      TLWShapes* g = FList[gi].get();
      g->FIsMoving = moving;
      if (g->FRemoveIfZoomOut && FWorld != nullptr) {
        const uint8_t zoom = FWorld->Zoom();
        if (zoom < g->MinZoom() || zoom > g->MaxZoom()) {
          // Emptied above; a shape a handler added since stays until the next pass.
          g->FVisible = false;
        } else {
          g->FVisible = zoom == g->FTag;
        }
      }
      if (!g->getVisible()) continue;
      if (g->ZIndex() != kVectorTileZIndex) {
        DrawCount += g->ShapesToDraw();
        if (!g->isLoading()) FZIndexShapes.push_back(g);
      } else if (!g->isLoading()) {
        DrawCount += g->ShapesFirstToDraw(FShapesFirstDraw);
      }
      if (drag) continue;
      const int64_t elapsed = NowMs() - start;
      if (moving) {
        if (DrawCount >= MAxShapesToDraw || elapsed > _MAX_MILLISECOND_BEFORE_STOP_CALCDRAW_MOVING.load()) break;
      } else if (elapsed > _MAX_MILLISECOND_BEFORE_STOP_CALCDRAW.load()) {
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
}

void TLWShapesGroup::Draw() {
  if (FInUpdateStyles) return;
  if (FMasterGroup != nullptr) {
    slaveDraw();
    return;
  }
  ShapesReady = false;
  FMovingDrawPolygon = _MAX_POLYGONFILL_MOVING.load();
  FInDraw = true;
  if (FStyles) FStyles->setTimeInStyle(0);
  // A zoom that reached the world state without the map's zoom setter (the steps of a zoom
  // animation) still selects the sheet's rules of that zoom. (Before any zoom change the sheet
  // has no zoom key and styles by the world's zoom.)
  if (FStyles && FWorld != nullptr && !FStyles->ActualZoom().empty() &&
      FStyles->ActualZoom() != std::string("zoom ").append(std::to_string(FWorld->Zoom())))
    ZoomChanged();
  setShapeHover(nullptr);
  struct TReady {
    TLWShapesGroup& M;
    ~TReady() {
      M.FInDraw = false;
      M.ShapesReady = true;
    }
  } ready{*this};

  ShapesToDraw();
  DrawCount = 0;
  FStartDraw = NowMs();
  const bool drag = dragRect();
  const bool moving = isMoving();

  if (FDrawVectorTiles) {
    const int64_t phase = NowMs();
    for (TLWShape* s : FShapesFirstDraw) {
      if (s->getStyleUpdated()) s->Draw();
      if (drag) continue;
      if (moving ? NowMs() - FStartDraw > _MAX_MILLISECOND_BEFORE_STOP_DRAW_MOVING.load()
                 : NowMs() - phase > _MAX_MILLISECOND_BEFORE_STOP_DRAW.load())
        break;
    }
  }

  for (size_t gi = 0; gi < FZIndexShapes.size(); ++gi) {
    if (moving && !drag && DrawCount >= MAxShapesToDraw) break;
    TLWShapes* g = FZIndexShapes[gi];
    const int64_t groupStart = NowMs();
    if (g->Show() && g->getVisible()) DrawCount += g->Draw();
    if (drag) continue;
    const bool timeUp = moving ? NowMs() - FStartDraw > _MAX_MILLISECOND_BEFORE_STOP_DRAW_MOVING.load()
                               : NowMs() - groupStart > _MAX_MILLISECOND_BEFORE_STOP_DRAW.load();
    if (timeUp) {
      // The groups after this one are not drawn in this pass: ask for another one so that they
      // do not wait for an unrelated repaint.
      if (gi + 1 < FZIndexShapes.size()) Invalidate();
      break;
    }
  }

  // Front shapes on top.
  auto front = [](TLWShape* s) {
    if (s == nullptr) return false;
    s->getBounds();
    return s->ShowOnMap(false) && s->getStyleUpdated();
  };
  if (TLWShape* s = FShapeBringToFront; s != nullptr && front(s) && s->Parent()->Show()) {
    s->Draw();
    // A line in front keeps its arrows and its edit handles above it.
    if (auto* line = dynamic_cast<TLWShapeLine*>(s)) {
      const auto drawCompanions = [this](const std::string& Name) {
        if (Name.empty() || !isExistsShapes(Name)) return;
        TLWShapes* g = getShapes(Name);
        if (g->Show() && g->getVisible()) g->Draw();
      };
      if (line->ShowDirection()) drawCompanions(std::string("_direc_").append(line->NameShapes()));
      if (line->Editable()) drawCompanions(line->NameShapes());
    }
  }
  if (TLWShape* s = FtoolTipsBringToFront; front(s)) s->Draw();
  if (TLWShape* s = FHintBringToFront; front(s)) s->Draw();
  if (TLWShape* s = FShapeDrag; s != nullptr && s->Draggable() && s->getStyleUpdated()) s->Draw();

  if (FWorld != nullptr) FWorld->FChangeProjection = false;
  FForceBounds = false;
}

void TLWShapesGroup::UpdateStyles() {
  if (!ShapesReady || FInDraw || FInUpdateStyles) return;
  FInUpdateStyles = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FInUpdateStyles};
  if (FMasterGroup != nullptr) {
    slaveUpdateStyles();
    return;
  }
  isUpdateStyles = false;
  if (FStyles) FStyles->setTimeInStyle(0);
  FTickTimeStyles = NowMs();
  const bool moving = isMoving();
  bool unfinished = false;
  TLWShapes* last = nullptr;
  for (auto it = FZIndexShapes.rbegin(); it != FZIndexShapes.rend(); ++it) {
    TLWShapes* g = *it;
    bool ran = false;
    if (g->getVisible() && g->UpdateCount() == 0 && !g->FAllStylesUpdate) {
      g->UpdateStyles();
      last = g;
      ran = true;
      if (!g->FAllStylesUpdate) unfinished = true;
    }
    const bool more = std::next(it) != FZIndexShapes.rend();
    if (!more) break;
    // While moving, one group's pass per call.
    if ((moving && ran) || NowMs() - FTickTimeStyles >= _MAX_MILLISECOND_FOR_STYLES.load()) {
      unfinished = true;
      break;
    }
  }
  if (unfinished || (last != nullptr && !last->FCheckAllStyles)) {
    isUpdateStyles = true;
    Invalidate();
  }
}

int32_t TLWShapesGroup::AnimationShapesCount() {
  if (FStopAnim) return 0;
  // Each group counts under the manager's lock, which comes before the group list's.
  TLockGuard managerLock(FCritSect);
  TManagerListLock lock(*this);
  int32_t n = 0;
  for (TLWShapes* g : FZIndexShapes) n += g->AnimationCount();
  return n;
}

bool TLWShapesGroup::AnimationShapes() {
  if (FMasterGroup != nullptr) return false;
  TLockGuard lock(FCritSect);
  if (FInDraw || AnimationShapesCount() == 0) return false;
  const TLWMovePass movePass;  // the groups' moves share one time
  int32_t stepped = 0;
  for (auto it = FZIndexShapes.rbegin(); it != FZIndexShapes.rend(); ++it)
    if ((*it)->getVisible()) stepped += (*it)->AnimationShapes();
  if (stepped > 0) Repaint();
  return true;
}

void TLWShapesGroup::getBounds() {
  if (FMasterGroup != nullptr) {
    if (FMasterGroup->isBeginUpdate() || FMasterGroup->FInDraw) return;
    // Drawing until the next draw pass of this view.
    FInDraw = true;
    DrawCount = 0;
    TManagerListLock lock(*this);
    for (auto& g : FList)
      if (g->getVisible()) g->ChangeBounds();
  }
  TManagerListLock lock(*this);
  const bool limited = (isMoving() || FFreeHand) && DrawCount >= MAxShapesToDraw;
  if (limited) {
    if (!FList.empty()) FList.front()->ChangeBounds();
    return;
  }
  for (auto& g : FList) g->ChangeBounds();
}

void TLWShapesGroup::UpdateBounds() {
  TManagerListLock lock(*this);
  for (auto& g : FList) g->UpdateBounds();
}

void TLWShapesGroup::setShapeBringToFront(TLWShape* Value) {
  if (Value == FShapeBringToFront) return;
  if (FShapeBringToFront != nullptr) FShapeBringToFront->SendToBack();
  if (Value != nullptr) Value->BringToFront();
  FShapeBringToFront = Value;
}

}  // namespace orvane
