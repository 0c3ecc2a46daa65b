// The collection pass's placing of plain markers in one call (TLWShapeMarker::placeInWalk) against
// the pass asking every marker's own calls: two maps made alike and changed alike, frame after
// frame, give the same draw list (order included), the same clusters, the same pixels, the same
// places and view flags of the markers, the same group bounds and the same cluster events, while
// markers are added, removed, moved, resized, hidden, made transparent or unclusterable, given
// another z-index or fitted to bounds, the sheet is changed, the list gets a scale callback, the
// view pans by one pixel or more and the zoom changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_budget.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

constexpr int32_t kWidth = 640, kHeight = 480;

// One map: its view, canvas, manager and clusterable group, and its markers in the order made.
struct TMap {
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  std::unique_ptr<TLWShapesGroup> manager;
  TLWShapes* group = nullptr;
  std::vector<TLWShapeMarker*> markers;  // nil once removed
  std::unordered_map<const TLWShape*, size_t> index;
  int32_t clusterChanges = 0;

  TMap() {
    world.FScreenScale = 1;
    canvas.setSize(kWidth, kHeight);
    manager = std::make_unique<TLWShapesGroup>(&canvas, nullptr, &world);
    manager->Styles()->setTextRules("#w.marker {width:12;height:12}");
    group = manager->getShapes("w");
    group->setClusterable(true);
    group->ClusterManager()->setFillClusterList(true);
    group->OnClusterChange = [this](TObject*) { ++clusterChanges; };
  }

  TLWShapeMarker* add(double Lat, double Lng) {
    auto* m = group->Markers()->getMarker(group->Markers()->Add(Lat, Lng));
    index[m] = markers.size();
    markers.push_back(m);
    return m;
  }

  std::string name(const TLWShape* s) const {
    if (s == nullptr) return "-";
    const auto it = index.find(s);
    return it == index.end() ? "?" : std::to_string(it->second);
  }

  // Everything a frame leaves that a host reads.
  std::vector<std::string> Describe() const {
    std::vector<std::string> out;
    std::string drawn = "drawn";
    for (const TLWShape* s : group->FShapesDraw) drawn += " " + name(s);
    out.push_back(std::move(drawn));
    for (TLWCluster* c = group->ClusterList()->Head(); c != nullptr; c = c->Next()) {
      char centre[128];
      std::snprintf(centre, sizeof centre, " centre %a %a", c->Latitude(), c->Longitude());
      std::string line = std::to_string(c->Count()) + " at " + std::to_string(c->X()) + "," + std::to_string(c->Y()) +
                         centre + " first " + name(c->FirstItem()) + ":";
      for (const TLWShape* s : c->Shapes()) line += " " + name(s);
      out.push_back(std::move(line));
    }
    for (size_t i = 0; i < markers.size(); ++i) {
      const TLWShapeMarker* m = markers[i];
      if (m == nullptr) continue;
      out.push_back(std::to_string(i) + (m->isInView() ? " in " : " out ") + std::to_string(m->X()) + "," +
                    std::to_string(m->Y()) + " box " + std::to_string(m->Left()) + "," + std::to_string(m->Top()));
    }
    char bounds[160];
    const TLWShapeList& list = *group->Markers();
    std::snprintf(bounds, sizeof bounds, "bounds %a %a %a %a list %a %a %a %a", group->NorthEastLatitude(),
                  group->NorthEastLongitude(), group->SouthWestLatitude(), group->SouthWestLongitude(),
                  list.NorthEastLatitude(), list.NorthEastLongitude(), list.SouthWestLatitude(), list.SouthWestLongitude());
    out.emplace_back(bounds);
    out.push_back("cluster changes " + std::to_string(clusterChanges));
    return out;
  }

  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> out;
    out.reserve(static_cast<size_t>(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) out.push_back(canvas.Bitmap()->GetPixel(x, y));
    return out;
  }
};

// A frame as a map makes it: the canvas cleared and drawn (the first of a new map with nothing
// styled before), or with the idle style passes first.
void Frame(TMap& Map, bool StylesFirst, bool PlacedInWalk) {
  detail::gMarkersPlacedInWalk = PlacedInWalk;
  Map.canvas.Clear(0xFFFFFFFF);
  if (StylesFirst) {
    Map.manager->ShapesReady = true;
    for (int i = 0; i < 100 && (Map.manager->isUpdateStyles || i == 0); ++i) Map.manager->UpdateStyles();
    Map.canvas.Clear(0xFFFFFFFF);
  }
  Map.manager->Draw();
  detail::gMarkersPlacedInWalk = true;
}

void Pan(TLWWorldInfo& World, int32_t Dx, int32_t Dy) {
  World.FLeft += Dx;
  World.FTop += Dy;
  World.XYToLatLng(0, 0, World.FNorthEastLatitude, World.FSouthWestLongitude);
  World.XYToLatLng(kWidth, kHeight, World.FSouthWestLatitude, World.FNorthEastLongitude);
}

struct TWalkCase {
  const char* Name;
  bool Towns;  // clumped around a few places, else spread evenly
  int32_t Markers;
  uint32_t Seed;
};

const TWalkCase kWalkCases[] = {
    {"towns, helper beside the walk", true, 6000, 11},
    {"even, helper beside the walk", false, 6000, 12},
    {"towns, walk alone", true, 1500, 13},
    {"even, walk alone, other seed", false, 1500, 14},
};

// The style budget lifted while a test lives: the two maps compared must style the same markers
// in each frame, which a budget running out at a moment of the clock (a slow or loaded run) would
// not give.
struct TStyleBudgetLifted {
  const int32_t Kept = _MAX_MILLISECOND_FOR_STYLES.load();
  TStyleBudgetLifted() { _MAX_MILLISECOND_FOR_STYLES = 1 << 30; }
  ~TStyleBudgetLifted() { _MAX_MILLISECOND_FOR_STYLES = Kept; }
};

// A change applied alike to both maps between frames; a pan or zoom applies to the view.
using TChange = std::function<void(TMap&)>;

TEST(MarkersPlacedInWalk, GiveWhatTheMarkersOwnCallsGive) {
  const TStyleBudgetLifted lifted;
  SetHelperThreadBudget(2);
  const bool ownScaleCallbacks = gShapeOwnScaleCallbacks.load();
  gShapeOwnScaleCallbacks.store(false);
  for (const TWalkCase& c : kWalkCases) {
    SCOPED_TRACE(c.Name);
    TMap maps[2];
    std::mt19937 rng(c.Seed);
    std::uniform_int_distribution<int32_t> x(-40, kWidth + 40), y(-40, kHeight + 40);
    std::normal_distribution<double> around(0, 20);
    std::vector<std::pair<int32_t, int32_t>> towns;
    for (int i = 0; i < 30; ++i) towns.emplace_back(x(rng), y(rng));
    const auto point = [&](double& Lat, double& Lng) {
      int32_t px = x(rng), py = y(rng);
      if (c.Towns && px % 4 != 0) {
        const auto& t = towns[static_cast<size_t>(py) % towns.size()];
        px = t.first + static_cast<int32_t>(around(rng));
        py = t.second + static_cast<int32_t>(around(rng));
      }
      maps[0].world.XYToLatLng(px, py, Lat, Lng);
    };
    for (TMap& m : maps) test::CentreView(m.world, 45.5, 6.2, 12, kWidth, kHeight);
    std::vector<std::pair<double, double>> at(static_cast<size_t>(c.Markers));
    for (auto& [lat, lng] : at) point(lat, lng);
    for (TMap& m : maps) {
      m.group->BeginUpdate();
      for (const auto& [lat, lng] : at) m.add(lat, lng);
      m.group->EndUpdate(false);
    }
    // Picks a live marker (the same in both maps).
    const auto pick = [&]() -> size_t {
      std::uniform_int_distribution<size_t> any(0, maps[0].markers.size() - 1);
      for (;;)
        if (const size_t i = any(rng); maps[0].markers[i] != nullptr) return i;
    };
    // Each step: the changes made before its frame (drawn from the same random numbers for both
    // maps), and whether the idle style passes run first.
    const auto changes = [&](int Step) {
      std::vector<TChange> out;
      const auto some = [&](int N, const std::function<TChange()>& Make) {
        for (int k = 0; k < N; ++k) out.push_back(Make());
      };
      switch (Step) {
        case 0: break;  // the first frame, from nothing
        case 1: out.push_back([](TMap& m) { Pan(m.world, 1, 0); }); break;
        case 2:
          some(40, [&] {
            double lat = 0, lng = 0;
            point(lat, lng);
            return [lat, lng](TMap& m) { m.add(lat, lng); };
          });
          some(30, [&] {
            const size_t i = pick();
            return [i](TMap& m) {
              if (m.markers[i] == nullptr) return;  // picked twice
              m.markers[i]->Remove();
              m.markers[i] = nullptr;
            };
          });
          out.push_back([](TMap& m) { Pan(m.world, -1, 1); });
          break;
        case 3:
          some(60, [&] {
            const size_t i = pick();
            double lat = 0, lng = 0;
            point(lat, lng);
            return [i, lat, lng](TMap& m) { m.markers[i]->SetPosition(lat, lng); };
          });
          out.push_back([](TMap& m) { Pan(m.world, 37, -23); });
          break;
        case 4:
          some(20, [&] {
            const size_t i = pick();
            return [i](TMap& m) { m.markers[i]->setVisible(false); };
          });
          some(20, [&] {
            const size_t i = pick();
            return [i](TMap& m) { m.markers[i]->setOpacity(0); };
          });
          some(40, [&] {
            const size_t i = pick();
            return [i](TMap& m) { m.markers[i]->setClusterable(false); };
          });
          some(20, [&] {
            const size_t i = pick();
            const int32_t z = static_cast<int32_t>(i % 5) - 2;
            return [i, z](TMap& m) { m.markers[i]->setZIndex(z); };
          });
          out.push_back([](TMap& m) { Pan(m.world, 1, 0); });
          break;
        case 5:
          some(20, [&] {
            const size_t i = pick();
            const double s = 0.5 + static_cast<double>(i % 4);
            return [i, s](TMap& m) { m.markers[i]->setScale(s); };
          });
          some(10, [&] {
            const size_t i = pick();
            return [i](TMap& m) {
              TLWShapeMarker& k = *m.markers[i];
              k.setBounds(k.Latitude() + 0.01, k.Longitude() + 0.01, k.Latitude() - 0.01, k.Longitude() - 0.01);
            };
          });
          out.push_back([](TMap& m) { Pan(m.world, 0, -1); });
          break;
        case 6:  // a new sheet: every marker styled again (some larger)
          out.push_back([](TMap& m) {
            m.manager->Styles()->setTextRules("#w.marker {width:12;height:12} #w.marker[zindex>0] {width:20;height:16}");
          });
          out.push_back([](TMap& m) { Pan(m.world, 1, 0); });
          break;
        case 7:  // the list's scale callback: every marker placed its own way
          out.push_back([](TMap& m) {
            m.group->Markers()->FOnGetScale = [](TLWShape*, double& Scale) { Scale *= 1.5; };
            Pan(m.world, -1, 0);
          });
          break;
        case 8:
          out.push_back([](TMap& m) {
            m.group->Markers()->FOnGetScale = nullptr;
            Pan(m.world, 1, 0);
          });
          break;
        case 9:  // another zoom
          out.push_back([](TMap& m) { test::CentreView(m.world, 45.5, 6.2, 13, kWidth, kHeight); });
          break;
        default: out.push_back([](TMap& m) { Pan(m.world, -1, 0); }); break;
      }
      return out;
    };
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      for (const TChange& change : changes(step))
        for (TMap& m : maps) change(m);
      const bool stylesFirst = step != 0 && step % 3 != 0;
      Frame(maps[0], stylesFirst, true);
      Frame(maps[1], stylesFirst, false);
      const std::vector<std::string> walked = maps[0].Describe();
      ASSERT_GT(walked.size(), 100u);
      ASSERT_EQ(walked, maps[1].Describe());
      ASSERT_TRUE(maps[0].Pixels() == maps[1].Pixels()) << "the pixels differ";
    }
  }
  gShapeOwnScaleCallbacks.store(ownScaleCallbacks);
  SetHelperThreadBudget(0);
}

// A handler of the host's that runs in the walk (a marker joining a cluster on the walking thread)
// and changes what the placing reads: the markers after it are placed as their own calls place
// them, though the walk styled the markers before it from nothing and placed them with one reading.
struct TJoinCase {
  const char* Name;
  std::function<void(TMap&)> Change;
};

TEST(MarkersPlacedInWalk, AJoinHandlerThatChangesThePlacingReachesTheMarkersAfterIt) {
  const TStyleBudgetLifted lifted;
  const TJoinCase cases[] = {
      {"the markers' list hidden", [](TMap& m) { m.group->Markers()->setVisible(false); }},
      {"the group's zooms ending below the view's", [](TMap& m) { m.group->setMaxZoom(11); }},
      {"the view zoomed in", [](TMap& m) { test::CentreView(m.world, 45.5, 6.2, 13, kWidth, kHeight); }},
      {"the sheet changed", [](TMap& m) { m.manager->Styles()->setTextRules("#w.marker {width:20;height:16}"); }},
  };
  for (const TJoinCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMap maps[2];
    std::mt19937 rng(21);
    std::uniform_int_distribution<int32_t> x(0, kWidth - 1), y(0, kHeight - 1);
    std::vector<std::pair<double, double>> at(1500);
    for (TMap& m : maps) test::CentreView(m.world, 45.5, 6.2, 12, kWidth, kHeight);
    for (auto& [lat, lng] : at) maps[0].world.XYToLatLng(x(rng), y(rng), lat, lng);
    for (TMap& m : maps) {
      m.group->BeginUpdate();
      for (const auto& [lat, lng] : at) m.add(lat, lng);
      m.group->EndUpdate(false);
      m.group->ClusterManager()->OnAddShapeToCluster = [&m, &c, joins = 0](TLWCluster*, TLWShape*, bool&) mutable {
        if (++joins == 200) c.Change(m);
      };
    }
    Frame(maps[0], false, true);
    Frame(maps[1], false, false);
    const std::vector<std::string> walked = maps[0].Describe();
    ASSERT_EQ(walked, maps[1].Describe());
    ASSERT_TRUE(maps[0].Pixels() == maps[1].Pixels()) << "the pixels differ";
  }
}

}  // namespace
}  // namespace orvane
