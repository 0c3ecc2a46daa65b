// The first frame of many clusters, when none of their pictures is kept yet: the pictures it
// makes (the symbol painted once for every count of one look, each count's text painted over a
// copy of it) must give exactly the pixels of the frames after it and of each picture made alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "platform/lwClock.h"
#include "platform/lwThreads_budget.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

constexpr int32_t kColdW = 900, kColdH = 640;
constexpr uint32_t kGround = 0xFFF0E8D8;

// The first pixel where two frames differ, or none.
std::string FirstDifference(const TBitmap& A, const TBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return "frames of other sizes";
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x)
      if (A.GetPixel(x, y) != B.GetPixel(x, y))
        return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(A.GetPixel(x, y)) + " and " +
               std::to_string(B.GetPixel(x, y));
  return {};
}

// A map of its own: clusters of the given counts on a grid of places 100 pixels apart (their
// symbols never touch), the first at (60, 60); markers of each cluster get the kinds in turn.
struct TClusterMap {
  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000);
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapes* group = nullptr;

  struct TLookCase {
    const char* Name;
    TClusterStyle Style;
    int32_t WidthHeight;
    float Rotation;
    bool Proportional;
  };

  TClusterMap(const TLookCase& Look, const std::vector<int32_t>& Counts, const std::vector<int32_t>& Places) {
    SetClock(clock);
    world.FScreenScale = 1;
    test::CentreView(world, 48.85, 2.35, 12, kColdW, kColdH);
    world.FRotationAngle = Look.Rotation;
    canvas.setSize(kColdW, kColdH);
    manager.Styles()->setTextRules(".marker {width:10;height:10}");
    group = manager.getShapes("c");
    group->setClusterable(true);
    TLWClusterManager& clusters = *group->ClusterManager();
    clusters.setStyle(Look.Style);
    clusters.setWidthHeight(Look.WidthHeight);
    clusters.setProportional(Look.Proportional);
    if (Look.Style == csCategories) {
      clusters.setCategorieKey("kind");
      clusters.AddCategorie("bar", 0xFFE03020);
      clusters.AddCategorie("shop", 0xFF2040E0);
      clusters.AddCategorie("cafe", 0xFF20A040);
    }
    const std::vector<std::string> kinds{"bar", "shop", "shop", "cafe", "bar", "cafe", "cafe"};
    for (size_t i = 0; i < Counts.size(); ++i) {
      const int32_t place = Places[i];
      double lat = 0, lng = 0;
      world.XYToLatLng(60 + 100 * (place % 9), 60 + 100 * (place / 9), lat, lng);
      for (int32_t k = 0; k < Counts[i]; ++k) {
        TLWShape* s = group->Markers()->getMarker(group->Markers()->Add(lat, lng));
        s->setProperty("kind", kinds[static_cast<size_t>(k) % kinds.size()]);
      }
    }
  }
  ~TClusterMap() { ResetClock(); }
  TClusterMap(const TClusterMap&) = delete;
  TClusterMap& operator=(const TClusterMap&) = delete;

  // A frame; every picture forgotten before it when Cold.
  const TBitmap& Frame(bool Cold) {
    if (Cold) group->ClusterManager()->ClearCachePictures();
    canvas.Clear(kGround);
    test::StyledFrame(manager);
    return *canvas.Bitmap();
  }
};

const TClusterMap::TLookCase kLooks[] = {
    {"ellipse", csEllipse, 48, 0, false},
    {"star", csStar, 48, 0, false},
    {"triangle down", csTriangleDown, 44, 0, false},
    {"pie", csCategories, 48, 0, false},
    {"proportional hexagon", csHexagon, 60, 0, true},
    {"turned diamond", csDiamond, 48, 25, false},
};

// 54 clusters of 54 counts (one, two and three digits, apart from each other): as many pictures
// to make in the first frame.
std::vector<int32_t> ManyCounts() {
  std::vector<int32_t> counts;
  for (int32_t i = 0; i < 54; ++i) counts.push_back(2 + (i * 37) % 160);
  return counts;
}

std::vector<int32_t> Places(size_t Count) {
  std::vector<int32_t> places;
  for (size_t i = 0; i < Count; ++i) places.push_back(static_cast<int32_t>(i));
  return places;
}

TEST(ClusterPicturesColdTest, TheFirstFrameGivesThePixelsOfTheFramesAfterIt) {
  const std::vector<int32_t> counts = ManyCounts();
  for (const auto& look : kLooks) {
    TClusterMap map(look, counts, Places(counts.size()));
    TBitmap first;
    first.Assign(map.Frame(true));
    ASSERT_EQ(map.group->ClusterList()->Count(), static_cast<int32_t>(counts.size())) << look.Name;
    const int32_t pictures = map.group->ClusterManager()->CachePictureCount();
    EXPECT_GE(pictures, static_cast<int32_t>(counts.size()) - 2) << look.Name;
    EXPECT_EQ(FirstDifference(first, map.Frame(false)), "") << look.Name;
    EXPECT_EQ(map.group->ClusterManager()->CachePictureCount(), pictures) << look.Name;
  }
}

// Each picture made among many others of its look (its symbol taken from the one painted for an
// earlier count) gives the pixels of the same picture made alone, in a frame of its own.
TEST(ClusterPicturesColdTest, APictureMadeAmongOthersGivesThePixelsOfOneMadeAlone) {
  const std::vector<int32_t> counts = ManyCounts();
  for (const auto& look : kLooks) {
    TClusterMap many(look, counts, Places(counts.size()));
    const TBitmap& together = many.Frame(true);
    for (size_t i = 0; i < counts.size(); i += 5) {
      // The count alone at its place; with proportional sizes, beside the largest count, which
      // sets the sizes of the others.
      std::vector<int32_t> one{counts[i]}, at{static_cast<int32_t>(i)};
      if (look.Proportional) {
        const size_t largest = static_cast<size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
        if (largest != i) {
          one.push_back(counts[largest]);
          at.push_back(static_cast<int32_t>(largest));
        }
      }
      TClusterMap single(look, one, at);
      const TBitmap& alone = single.Frame(true);
      const int32_t cx = 60 + 100 * (static_cast<int32_t>(i) % 9), cy = 60 + 100 * (static_cast<int32_t>(i) / 9);
      for (int32_t y = cy - 50; y < cy + 50; ++y)
        for (int32_t x = cx - 50; x < cx + 50; ++x)
          ASSERT_EQ(together.GetPixel(x, y), alone.GetPixel(x, y))
              << look.Name << ", count " << counts[i] << ", at " << x << "," << y;
    }
  }
}

// With thousands of markers the clusters are formed on a helper thread, and the walking thread
// readies the first pictures' painting (the text engine, the look's symbol) meanwhile: the
// first frame gives the pixels of the same frame formed and painted on one thread.
TEST(ClusterPicturesColdTest, PaintingReadiedBesideTheFormingGivesThePixelsOfOneThread) {
  std::vector<int32_t> counts = ManyCounts();
  for (int32_t& c : counts) c *= 2;
  int32_t markers = 0;
  for (const int32_t c : counts) markers += c;
  ASSERT_GE(markers, 4096) << "enough markers to form beside the walk";
  struct TBudgetReset {
    ~TBudgetReset() { SetHelperThreadBudget(0); }
  } reset;
  for (const auto& look : kLooks) {
    TBitmap frames[2];
    for (const unsigned threads : {1u, 2u}) {
      SetHelperThreadBudget(threads);
      TClusterMap map(look, counts, Places(counts.size()));
      frames[threads - 1].Assign(map.Frame(true));
      ASSERT_EQ(map.group->ClusterList()->Count(), static_cast<int32_t>(counts.size())) << look.Name;
    }
    EXPECT_EQ(FirstDifference(frames[1], frames[0]), "") << look.Name;
  }
}

}  // namespace
}  // namespace orvane
