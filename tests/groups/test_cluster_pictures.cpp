// The pictures of clusters: a cluster painted on the map's own bitmap is composited from a
// picture kept per look (style, size, colours, count text, rotation) and must give the pixels
// that painting its symbol and count there gives. The reference frame is painted through a Cairo
// canvas over another bitmap, where every cluster is painted the full way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

constexpr int32_t kW = 800, kH = 600;

// Where two frames differ: the largest difference of one channel, and the pixels that differ.
struct TDifference {
  int32_t Largest = 0;
  int32_t Pixels = 0;
  int32_t X = -1, Y = -1;  // the first pixel with the largest difference
  int32_t Over2 = 0;
};

TDifference Compare(const TBitmap& A, const TBitmap& B) {
  TDifference d;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const TAlphaColor a = A.GetPixel(x, y), b = B.GetPixel(x, y);
      if (a == b) continue;
      ++d.Pixels;
      bool over = false;
      for (int shift : {0, 8, 16, 24}) {
        const int32_t diff = std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF));
        over = over || diff > 2;
        if (diff > d.Largest) {
          d.Largest = diff;
          d.X = x;
          d.Y = y;
        }
      }
      d.Over2 += over ? 1 : 0;
    }
  return d;
}

class ClusterPicturesTest : public ::testing::Test {
protected:
  ClusterPicturesTest() {
    SetClock(clock);
    world.FScreenScale = 1;
    test::CentreView(world, 48.85, 2.35, 12, kW, kH);
    canvas.setSize(kW, kH);
    manager.Styles()->setTextRules(".marker {width:10;height:10}");
    group = manager.getShapes("c");
    group->setClusterable(true);
  }
  ~ClusterPicturesTest() override {
    canvas.setCanvas(nullptr);
    ResetClock();
  }
  TLWClusterManager& clusters() const { return *group->ClusterManager(); }

  // Count markers at the view pixel (X, Y), each with the property kind of Kinds in turn.
  void Cluster(int32_t X, int32_t Y, int32_t Count, const std::vector<std::string>& Kinds = {}) {
    double lat = 0, lng = 0;
    world.XYToLatLng(X, Y, lat, lng);
    for (int32_t i = 0; i < Count; ++i) {
      TLWShape* s = group->Markers()->getMarker(group->Markers()->Add(lat, lng));
      if (!Kinds.empty()) s->setProperty("kind", Kinds[static_cast<size_t>(i) % Kinds.size()]);
    }
  }
  // A frame painted with the pictures on the canvas's own bitmap.
  const TBitmap& Pictured() {
    canvas.setCanvas(nullptr);
    canvas.Clear(0xFFF0E8D8);
    test::StyledFrame(manager);
    return *canvas.Bitmap();
  }
  // The same frame painted the full way, on another bitmap.
  const TBitmap& Painted() {
    reference.SetSize(kW, kH);
    direct = std::make_unique<TCairoCanvas>(reference);
    direct->Clear(0xFFF0E8D8);
    canvas.setCanvas(direct.get());
    test::StyledFrame(manager);
    canvas.setCanvas(nullptr);
    return reference;
  }
  // Both frames, which must show the same clusters within a blit's rounding: Cairo rounds each
  // layer (fill, border, text) to 8 bits, on the map or, for a picture, on a transparent surface
  // that is then composited, so an antialiased edge pixel may come out a few units apart. A
  // symbol or text one pixel off shows as a difference of a hundred units and more.
  void ExpectSamePixels(const std::string& What) {
    const TBitmap& painted = Painted();
    const int32_t clustersPainted = group->ClusterList()->Count();
    const TBitmap& pictured = Pictured();
    ASSERT_EQ(group->ClusterList()->Count(), clustersPainted) << What;
    const TDifference d = Compare(painted, pictured);
    EXPECT_LE(d.Largest, 4) << What << ": " << d.Pixels << " pixels differ, the most at " << d.X << "," << d.Y << ": "
                            << std::hex << painted.GetPixel(d.X, d.Y) << " painted, " << pictured.GetPixel(d.X, d.Y)
                            << " from the picture";
    EXPECT_LE(d.Over2, 12) << What << ": pixels that differ by more than 2 units";
  }

  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000);
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TBitmap reference;
  std::unique_ptr<TCairoCanvas> direct;
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapes* group = nullptr;
};

// Clusters of counts of one, two and three digits, apart and overlapping, inside the view and
// across each of its edges, for every symbol, size, rotation and opacity below.
TEST_F(ClusterPicturesTest, PicturesGiveThePixelsOfPaintingEachClusterInFull) {
  const std::vector<std::string> kinds{"bar", "shop", "shop", "cafe", "bar"};
  Cluster(200, 200, 2, kinds);
  Cluster(400, 300, 12, kinds);
  Cluster(600, 160, 150, kinds);
  Cluster(300, 450, 5, kinds);
  Cluster(370, 470, 7, kinds);  // overlaps the one before when the symbols are large
  Cluster(8, 300, 3, kinds);
  Cluster(400, 6, 4, kinds);
  Cluster(796, 420, 9, kinds);
  Cluster(520, 596, 31, kinds);
  const struct {
    const char* Name;
    TClusterStyle Style;
    int32_t WidthHeight;
    float Rotation;
    uint8_t Opacity;
    bool Proportional;
  } cases[] = {
      {"ellipse", csEllipse, 48, 0, 80, false},
      {"star", csStar, 48, 0, 80, false},
      {"rectangle", csRect, 48, 0, 80, false},
      {"triangle", csTriangle, 48, 0, 80, false},
      {"triangle down", csTriangleDown, 48, 0, 80, false},
      {"hexagon", csHexagon, 48, 0, 80, false},
      {"diamond", csDiamond, 48, 0, 80, false},
      {"pie", csCategories, 48, 0, 80, false},
      {"odd size, opaque", csDiamond, 37, 0, 100, false},
      {"large, overlapping", csEllipse, 120, 0, 60, false},
      {"proportional", csTriangle, 48, 0, 80, true},
      {"turned ellipse", csEllipse, 48, 30, 80, false},
      {"turned star", csStar, 48, 30, 80, false},
      {"turned pie", csCategories, 56, 300, 80, false},
  };
  for (const auto& tc : cases) {
    clusters().setStyle(tc.Style);
    clusters().setWidthHeight(tc.WidthHeight);
    clusters().setOpacity(tc.Opacity);
    clusters().setProportional(tc.Proportional);
    clusters().ClearCategorie();
    if (tc.Style == csCategories) {
      clusters().setCategorieKey("kind");
      clusters().AddCategorie("bar", 0xFFE03020);
      clusters().AddCategorie("shop", 0xFF2040E0);
      clusters().AddCategorie("cafe", 0xFF20A040);
    }
    world.FRotationAngle = tc.Rotation;
    ExpectSamePixels(tc.Name);
    // Nine clusters of nine counts: one picture each, kept for the frames that follow. Those
    // at the top and left edges may be painted in full (corners and text places are halved
    // toward zero there).
    const int32_t pictures = clusters().CachePictureCount();
    EXPECT_GE(pictures, 7) << tc.Name;
    EXPECT_LE(pictures, 9) << tc.Name;
    Pictured();
    EXPECT_EQ(clusters().CachePictureCount(), pictures) << tc.Name;
  }
}

TEST_F(ClusterPicturesTest, EqualClustersShareAPictureAndAChangedLookShowsAtTheNextFrame) {
  Cluster(150, 150, 4);
  Cluster(450, 150, 4);
  Cluster(300, 400, 6);
  Pictured();
  EXPECT_EQ(clusters().CachePictureCount(), 2);
  // Every setting of the look, and the host's own colours and text, show at the next frame.
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"colour", [this] { clusters().setColor(0xFF208020); }},
      {"border colour", [this] { clusters().setBorderColor(0xFF000000); }},
      {"text colour", [this] { clusters().setTextColor(0xFFFFFF00); }},
      {"border", [this] { clusters().setBorderSize(6); }},
      {"font size", [this] { clusters().setFontSize(17); }},
      {"size", [this] { clusters().setWidthHeight(70); }},
      {"style", [this] { clusters().setStyle(csHexagon); }},
      {"opacity", [this] { clusters().setOpacity(45); }},
      {"host's colours",
       [this] {
         clusters().OnColorSizeCluster = [](TLWCluster* c, TAlphaColor& Color, TAlphaColor&, TAlphaColor&, int32_t& Size,
                                            int32_t&, int32_t&, TClusterStyle& Style) {
           if (c->Count() == 6) {
             Color = 0xFFC000C0;
             Size = 30;
             Style = csRect;
           }
         };
       }},
      {"host's text", [this] { clusters().OnClusterGetText = [](TLWCluster* c, std::string& Text) { Text = std::to_string(c->Count()) + " pl."; }; }},
      {"rotation", [this] { world.FRotationAngle = 45; }},
  };
  for (const auto& [what, change] : changes) {
    TBitmap before;
    before.Assign(Pictured());
    change();
    const TBitmap& after = Pictured();
    EXPECT_GT(Compare(before, after).Pixels, 0) << what;
    ExpectSamePixels(what);
  }
}

TEST_F(ClusterPicturesTest, ThePicturesKeptStayBounded) {
  Cluster(300, 300, 2);
  int frame = 0;
  clusters().OnClusterGetText = [&frame](TLWCluster*, std::string& Text) { Text = std::to_string(frame); };
  // A new text at every frame: a new picture each time, never more than the bound kept.
  for (frame = 0; frame < TLWClusterManager::MaxCachedPictures + 50; ++frame) {
    Pictured();
    ASSERT_LE(clusters().CachePictureCount(), TLWClusterManager::MaxCachedPictures);
  }
  EXPECT_GT(clusters().CachePictureCount(), 0);
  ExpectSamePixels("after the cache was emptied");
  clusters().ClearCachePictures();
  EXPECT_EQ(clusters().CachePictureCount(), 0);
}

// A host that draws its clusters itself, and a surface that takes no pictures (a scale of 2),
// keep painting every cluster the full way.
TEST_F(ClusterPicturesTest, NoPictureIsMadeForAHostDrawnClusterOrASurfaceThatTakesNone) {
  Cluster(150, 150, 4);
  std::vector<TRect> owned;
  clusters().OnDrawCluster = [&owned](TLWCanvas&, const TRect& Rect, TLWCluster*) { owned.push_back(Rect); };
  Pictured();
  EXPECT_EQ(owned.size(), 1u);
  EXPECT_EQ(clusters().CachePictureCount(), 0);
  clusters().OnDrawCluster = nullptr;
  TLWCanvas doubled(2.0);
  doubled.setSize(kW, kH);
  TLWShapesGroup other(&doubled, nullptr, &world);
  other.Styles()->setTextRules(".marker {width:10;height:10}");
  TLWShapes* g = other.getShapes("c");
  g->setClusterable(true);
  double lat = 0, lng = 0;
  world.XYToLatLng(150, 150, lat, lng);
  for (int i = 0; i < 3; ++i) g->Markers()->Add(lat, lng);
  doubled.Clear(0xFFFFFFFF);
  test::StyledFrame(other);
  ASSERT_EQ(g->ClusterList()->Count(), 1);
  EXPECT_EQ(g->ClusterManager()->CachePictureCount(), 0);
  // The symbol's fill is there all the same (device pixels at twice the view pixels).
  EXPECT_NE(doubled.Bitmap()->GetPixel(2 * 150 - 30, 2 * 150), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace orvane
