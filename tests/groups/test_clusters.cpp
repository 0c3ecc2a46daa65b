// Clusters of a clusterable group: greedy forming during the collection pass, the zoom range,
// drawing per style on the recording canvas and on Cairo, the category pie with its hint, and
// the hover of clusters. Shapes are placed by view pixel so that distances are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "support/lwRecordingCanvas.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

// Centre of the view for the fixture and for most tests. Tests that change the zoom centre here
// again, so a view pixel such as (100, 100) stays meaningful at every zoom.
constexpr double kClusterLat = 48.85;
constexpr double kClusterLng = 2.35;

// One expected cluster: its members by name in joining order and its centre pixel.
struct TExpectedCluster {
  // Compared with the cluster's member list including the order, so a shape that joins too early
  // or too late fails the case.
  std::vector<std::string> Members;
  // View pixels, checked with a tolerance of one.
  int32_t X, Y;
};

// One manager with one clusterable group, "c", on an 800 x 600 view at zoom 12. A test places
// shapes with At(), runs Frame(), and then reads three results: list() for the clusters, drawn for
// the shapes that were drawn themselves, and texts() or rec for what reached the canvas.
class ClusterTest : public ::testing::Test {
protected:
  ClusterTest() {
    // The clock is replaced globally, which is why the destructor has to call ResetClock(): a
    // later test would otherwise run on this fixture's clock.
    SetClock(clock);
    world.FScreenScale = 1;
    test::CentreView(world, kClusterLat, kClusterLng, 12, 800, 600);
    manager.Styles()->setTextRules(".marker {width:10;height:10} .poi {width:10;height:10}");
    canvas.setCanvas(&rec);
    group = manager.getShapes("c");
    group->setClusterable(true);
    clusters()->setFillClusterList(true);
  }
  ~ClusterTest() override {
    // Members are destroyed in reverse order: manager, then canvas, then rec. Detaching the
    // recorder first means that nothing done while the manager is torn down is sent to it.
    canvas.setCanvas(nullptr);
    ResetClock();
  }

  TLWClusterManager* clusters() const { return group->ClusterManager(); }

  // The result depends on the view at the moment of the call. A test that changes the centre or
  // the zoom must do so before it places shapes, or they end up on other pixels.
  void latLngOf(int32_t X, int32_t Y, double& Lat, double& Lng) const { world.XYToLatLng(X, Y, Lat, Lng); }

  // A marker (or a point of interest) of the group at the view pixel (X, Y) that records its
  // drawing.
  TLWShape* At(const std::string& Name, int32_t X, int32_t Y, bool Poi = false, TLWShapes* g = nullptr) {
    // Null stands for the fixture's group; a test with a second group passes that group.
    if (g == nullptr) g = group;
    double lat = 0, lng = 0;
    latLngOf(X, Y, lat, lng);
    // Add() gives an index, which is turned into the shape at once, before another Add() or a
    // Clear() could change what it refers to.
    TLWShape* s = Poi ? static_cast<TLWShape*>(g->Pois()->getPoi(g->Pois()->Add(lat, lng)))
                      : static_cast<TLWShape*>(g->Markers()->getMarker(g->Markers()->Add(lat, lng)));
    s->setName(Name);
    // Name is captured by value because the callback runs long after the argument is gone. The
    // callback fires when the shape itself is drawn, so a shape absorbed by a cluster leaves no
    // entry in drawn.
    s->OnAfterDraw = [this, Name](TLWCanvas&, TRect&, TLWShape*) { drawn.push_back(Name); };
    return s;
  }
  void Frame() {
    // Both logs are emptied first, so that after Frame() they describe this one frame. Tests that
    // call manager.Draw() directly must clear rec themselves.
    drawn.clear();
    rec.ClearRecords();
    test::StyledFrame(manager);
  }
  std::vector<TLWCluster*> list() const {
    std::vector<TLWCluster*> out;
    // Follows the links from the head, so the result has the list's own order, which the forming
    // cases rely on. The pointers belong to the group: forming deletes clusters, so take the list
    // again after another Frame().
    for (TLWCluster* c = group->ClusterList()->Head(); c != nullptr; c = c->Next()) out.push_back(c);
    return out;
  }
  static std::vector<std::string> names(const std::vector<TLWShape*>& shapes) {
    std::vector<std::string> out;
    for (const TLWShape* s : shapes) out.push_back(s->Name());
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    // Recording order, hence drawing order. With the default settings these are the member counts,
    // one per cluster.
    for (const TCanvasRecord* r : rec.RecordsOf(TCanvasRecordKind::FillText)) out.push_back(r->Text);
    return out;
  }

  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000);
  TLWWorldInfo world;
  TRecordingCanvas rec{800, 600};
  TLWCanvas canvas{1.0};
  // The manager keeps working with the canvas and the world through the addresses given here, so
  // both must be declared above it: they are then built before it and destroyed after it.
  TLWShapesGroup manager{&canvas, nullptr, &world};
  // Obtained from the manager by name and never deleted here.
  TLWShapes* group = nullptr;
  // Names pushed by the OnAfterDraw callbacks that At() installs, in drawing order.
  std::vector<std::string> drawn;
};

// ---- Greedy forming -------------------------------------------------------------------------

struct TFormingCase {
  // Printed with each failed check, since all cases run in one test.
  const char* Name;
  // Shapes in the order they are added: name, view pixel, point of interest.
  struct TPlaced {
    const char* Name;
    int32_t X, Y;
    bool Poi;
  };
  std::vector<TPlaced> Shapes;
  // In list order, which is the order in which the clusters were opened.
  std::vector<TExpectedCluster> Clusters;
  std::vector<std::string> Drawn;  // shapes drawn alone, in drawing order
};

TEST_F(ClusterTest, GreedyFormingGivesTheseClustersInWalkOrder) {
  // The distance setting is left at its default, and the cases pin the limit at 60 after rounding:
  // offsets 57 and 20 give 60.4 and join, while 60 and 11 give exactly 61 and do not. Distance is
  // taken to the current centre. With a at 100 and b at 150 the centre is 125, so c at 200 is 75
  // away and stays out; with b at 160 the centre is 130, so c at 185 is 55 away and joins,
  // although it is 85 from a.
  const std::vector<TFormingCase> cases = {
      {"50 pixels apart join", {{"a", 100, 100, false}, {"b", 150, 100, false}}, {{{"a", "b"}, 125, 100}}, {}},
      {"70 pixels apart stay alone", {{"a", 100, 100, false}, {"b", 170, 100, false}}, {}, {"a", "b"}},
      {"the joining distance is rounded: 60.4 joins",
       {{"a", 100, 100, false}, {"b", 157, 120, false}},
       {{{"a", "b"}, 129, 110}},
       {}},
      {"61 pixels stay alone", {{"a", 100, 100, false}, {"b", 160, 111, false}}, {}, {"a", "b"}},
      {"the centre moves away from a third shape",
       {{"a", 100, 100, false}, {"b", 150, 100, false}, {"c", 200, 100, false}},
       {{{"a", "b"}, 125, 100}},
       {"c"}},
      {"the centre moves towards a third shape",
       {{"a", 100, 100, false}, {"b", 160, 100, false}, {"c", 185, 100, false}},
       {{{"a", "b", "c"}, 148, 100}},
       {}},
      {"between two equally near clusters the first in list order wins",
       {{"a", 100, 100, false}, {"b", 200, 100, false}, {"c", 150, 100, false}},
       {{{"a", "c"}, 125, 100}},
       {"b"}},
      {"points of interest are walked before markers",
       {{"m", 100, 100, false}, {"n", 175, 100, false}, {"p", 140, 100, true}},
       {{{"p", "m", "n"}, 138, 100}},
       {}},
      {"two separate clusters",
       {{"a", 100, 100, false}, {"b", 500, 400, false}, {"c", 120, 110, false}, {"d", 510, 380, false}},
       {{{"a", "c"}, 110, 105}, {{"b", "d"}, 505, 390}},
       {}},
  };
  for (const auto& tc : cases) {
    // Each case starts from an empty group; shapes left from the previous one would join the new
    // clusters.
    group->Clear();
    // The order of adding matters within a kind, but not between kinds. In the case with p, the
    // markers m and n are added first and are 75 apart, so walking them first would open two
    // clusters; p walked first pulls the centre to 120 after m, which leaves n 55 away.
    for (const auto& p : tc.Shapes) At(p.Name, p.X, p.Y, p.Poi);
    Frame();
    const std::vector<TLWCluster*> got = list();
    // Must stop the test on a mismatch, because the loop below indexes tc.Clusters with positions
    // from got.
    ASSERT_EQ(got.size(), tc.Clusters.size()) << tc.Name;
    for (size_t i = 0; i < got.size(); ++i) {
      const TLWCluster& c = *got[i];
      const TExpectedCluster& want = tc.Clusters[i];
      EXPECT_EQ(names(c.Shapes()), want.Members) << tc.Name;
      EXPECT_EQ(c.Count(), static_cast<int32_t>(want.Members.size())) << tc.Name;
      // One pixel of tolerance covers the rounding of the mean: members at 100, 160 and 185
      // average 148.33, and members at 100 and 157 average 128.5.
      EXPECT_NEAR(c.X(), want.X, 1) << tc.Name;
      EXPECT_NEAR(c.Y(), want.Y, 1) << tc.Name;
      // The centre is the mean of the members' positions and the bounds are theirs.
      double lat = 0, lng = 0, latN = -90, latS = 90, lngE = -180, lngW = 180;
      for (const TLWShape* s : c.Shapes()) {
        // Every term is divided before it is added, so the sum is the mean. The cluster may reach
        // it by another order of operations, hence the 1e-9 below instead of equality.
        lat += s->Latitude() / c.Count();
        lng += s->Longitude() / c.Count();
        // The starting values are the opposite extremes of the coordinate ranges, so the first
        // member replaces them.
        latN = std::max(latN, s->Latitude());
        latS = std::min(latS, s->Latitude());
        lngE = std::max(lngE, s->Longitude());
        lngW = std::min(lngW, s->Longitude());
      }
      EXPECT_NEAR(c.Latitude(), lat, 1e-9) << tc.Name;
      EXPECT_NEAR(c.Longitude(), lng, 1e-9) << tc.Name;
      // Bounds are compared exactly, since they are coordinates of members and not computed
      // values.
      EXPECT_EQ(c.LatNE(), latN) << tc.Name;
      EXPECT_EQ(c.LatSW(), latS) << tc.Name;
      EXPECT_EQ(c.LngNE(), lngE) << tc.Name;
      EXPECT_EQ(c.LngSW(), lngW) << tc.Name;
      // Checked on clusters of at least two members: none of them still holds a first item once
      // the pass is over.
      EXPECT_EQ(c.FirstItem(), nullptr) << tc.Name;
    }
    EXPECT_EQ(drawn, tc.Drawn) << tc.Name;
    std::vector<std::string> counts;
    // The expected texts are the member counts in list order. Shapes drawn alone must add no text.
    for (const TExpectedCluster& want : tc.Clusters) counts.push_back(std::to_string(want.Members.size()));
    EXPECT_EQ(texts(), counts) << tc.Name;
  }
}

TEST_F(ClusterTest, ShapesThatCannotClusterAreDrawnAndTheDraggedShapeStaysOut) {
  At("a", 100, 100);
  TLWShape* b = At("b", 110, 100);
  TLWShape* c = At("c", 120, 100);
  At("line-free", 400, 400);
  static_cast<TLWShapeMarker*>(c)->setClusterable(false);
  // Setting the drag field directly is enough to mark b as dragged; no mouse events are needed.
  // All three shapes lie within 20 pixels, so distance alone would put them in one cluster.
  manager.FShapeDrag = b;
  Frame();
  // b is dragged and c refuses clustering: a stays alone, its cluster of one is deleted.
  EXPECT_TRUE(list().empty());
  // The order equals the order of adding: a was held by a cluster for a while, yet it is drawn
  // ahead of b and c and not after them.
  EXPECT_EQ(drawn, (std::vector<std::string>{"a", "b", "c", "line-free"}));
  manager.FShapeDrag = nullptr;
  Frame();
  ASSERT_EQ(list().size(), 1u);
  // With the drag over, b joins again in the next frame, while c still refuses by its own setting.
  EXPECT_EQ(names(list()[0]->Shapes()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(drawn, (std::vector<std::string>{"c", "line-free"}));
}

TEST_F(ClusterTest, TheGroupSettingOffDrawsEveryShape) {
  At("a", 100, 100);
  At("b", 110, 100);
  // The shapes are only 10 pixels apart, so nothing but the group setting keeps them separate.
  group->setClusterable(false);
  Frame();
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(drawn, (std::vector<std::string>{"a", "b"}));
}

// The active zoom range, from the larger of MinZoom and the world's minimum to MaxZoom, and never
// to the world's maximum: a cluster there could not be opened by zooming in.
TEST_F(ClusterTest, ClustersFormOnlyInTheActiveZoomRange) {
  // Each row isolates one bound. World maximum 18 with MaxZoom 17 is refused at 18 by MaxZoom.
  // World maximum 17 with MaxZoom 20 is refused at 17 by the world, and allowed at 16. MinZoom 13
  // refuses 12 and allows 13, so the lower bound is inclusive.
  const struct {
    uint8_t WorldMax, MinZoom, MaxZoom, Zoom;
    bool Clusters;
  } cases[] = {
      {18, 1, 17, 12, true},  {18, 1, 17, 17, true},  {18, 1, 17, 18, false}, {17, 1, 17, 16, true},
      {17, 1, 17, 17, false}, {17, 1, 20, 17, false}, {17, 1, 20, 16, true},
      {16, 1, 17, 15, true},  {16, 1, 17, 16, false}, {12, 1, 17, 11, true},  {12, 1, 17, 12, false},
      {18, 13, 17, 12, false}, {18, 13, 17, 13, true},
  };
  for (const auto& tc : cases) {
    world.FMaxZoom = tc.WorldMax;
    clusters()->setMinZoom(tc.MinZoom);
    clusters()->setMaxZoom(tc.MaxZoom);
    test::CentreView(world, kClusterLat, kClusterLng, tc.Zoom, 800, 600);
    // Shapes are placed anew after the view has changed: the 30 pixels between them hold only at
    // the zoom for which their coordinates were computed.
    group->Clear();
    At("a", 100, 100);
    At("b", 130, 100);
    Frame();
    // The casts make the zooms print as numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(!list().empty(), tc.Clusters) << int(tc.WorldMax) << " " << int(tc.Zoom);
    // The predicate is asked directly as well, so that it and the forming pass cannot drift apart.
    EXPECT_EQ(clusters()->ActiveAtZoom(tc.Zoom, world.FMinZoom, tc.WorldMax), tc.Clusters);
  }
}

TEST_F(ClusterTest, ATopMemberStandsForItsClusterWithTheZIndexStyle) {
  clusters()->setStyle(csZIndex);
  TLWShape* a = At("a", 100, 100);
  TLWShape* b = At("b", 120, 100);
  TLWShape* c = At("c", 140, 100);
  At("alone", 400, 300);
  a->setZIndex(1);
  // b and c share the highest z-index. The one that joined first, b, stays on top, so a later
  // member needs a strictly greater value to replace it.
  b->setZIndex(5);
  c->setZIndex(5);
  Frame();
  ASSERT_EQ(list().size(), 1u);
  EXPECT_EQ(list()[0]->ShapecsZIndex(), b);
  // The top member is drawn in place of a symbol, once; no count text.
  EXPECT_EQ(drawn, (std::vector<std::string>{"alone", "b"}));
  // The lone shape came before b in drawn although b was added earlier: the member standing for a
  // cluster is drawn with the clusters, after the single shapes.
  EXPECT_TRUE(texts().empty());
}

TEST_F(ClusterTest, AFreedMemberLeavesNoReferenceInItsCluster) {
  clusters()->setStyle(csZIndex);
  TLWShape* a = At("a", 100, 100);
  TLWShape* b = At("b", 120, 100);
  // Makes b the top member, so that the cluster refers to it twice: as a member and as the shape
  // to draw.
  b->setZIndex(3);
  Frame();
  ASSERT_EQ(list().size(), 1u);
  b->Remove();
  // Read without a new frame, so the cluster formed with b is still there. Its top member becomes
  // null; it does not fall back to a until clusters are formed again.
  EXPECT_EQ(list()[0]->ShapecsZIndex(), nullptr);
  EXPECT_EQ(names(list()[0]->Shapes()), (std::vector<std::string>{"a"}));
  manager.Draw();  // the stale cluster draws nothing through a freed shape
  (void)a;
}

// ---- Drawing --------------------------------------------------------------------------------

TEST_F(ClusterTest, TwoMarkersDrawAsOneEllipseOfTheDefaultSizeWithTheirCount) {
  At("a", 100, 100);
  At("b", 150, 100);
  Frame();
  ASSERT_EQ(list().size(), 1u);
  const TLWCluster& c = *list()[0];
  EXPECT_EQ(c.Width(), 48);
  // The symbol is centred on the centre pixel: half of 48 is 24, so a centre at 125 gives a left
  // edge at 101.
  EXPECT_EQ(c.Left(), c.X() - 24);
  EXPECT_EQ(c.Top(), c.Y() - 24);
  const auto fills = rec.RecordsOf(TCanvasRecordKind::FillPath);
  ASSERT_EQ(fills.size(), 1u);
  const TRectF box = fills[0]->Path.GetBounds();
  EXPECT_FLOAT_EQ(box.Left, c.Left());
  // The path spans the full 48 pixels, not 47: right is left plus width.
  EXPECT_FLOAT_EQ(box.Right, c.Left() + 48);
  // The default colour is a shared atomic value, so the test reads the current one instead of
  // repeating a literal.
  EXPECT_EQ(fills[0]->Fill.Color, _SHAPE_COLOR_DEFAULT.load());
  EXPECT_FLOAT_EQ(fills[0]->Opacity, 0.8f);
  const auto strokes = rec.RecordsOf(TCanvasRecordKind::DrawPath);
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0]->Stroke.Color, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(strokes[0]->Stroke.Thickness, 3);
  const auto text = rec.RecordsOf(TCanvasRecordKind::FillText);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0]->Text, "2");
  EXPECT_EQ(text[0]->Color, 0xFFFFFFFFu);
  EXPECT_TRUE(text[0]->Font.Style.contains(fsBold));
  EXPECT_FLOAT_EQ(text[0]->Font.Size, 11);
  // Neither marker is drawn itself once the symbol stands for both.
  EXPECT_TRUE(drawn.empty());
}

// The outline of every style in the rectangle of a 48-pixel cluster whose centre is (cx, cy),
// and where the count text goes.
TEST_F(ClusterTest, EveryStyleDrawsItsOutlineAndPlacesTheCount) {
  // Two shapes on the same pixel keep the centre exactly at (200, 200), which allows the outlines
  // to be compared as text.
  At("a", 200, 200);
  At("b", 200, 200);
  const struct {
    TClusterStyle Style;
    const char* Path;  // with L = 176, T = 176, R = B = 224, w2 = 24
    // Centring gives left 176 + (48 - 6) / 2 = 197 for every style, and a top of 176 + 17.5, seen
    // as 193, for the rectangle and the diamond. The triangles shift the text towards their wide
    // side: down to 200, or up to 187 when the tip points down.
    float TextTop;     // fixed metrics: "2" at size 11 measures 6 x 13
  } cases[] = {
      {csRect, "M176,176 L224,176 L224,224 L176,224 L176,176 L176,176 Z", 193},
      {csTriangle, "M200,176 L224,224 L176,224 L200,176 Z", 200},
      {csTriangleDown, "M200,224 L224,176 L176,176 L200,224 Z", 187},
      {csDiamond, "M200,176 L224,200 L200,224 L176,200 L200,176 Z", 193},
  };
  for (const auto& tc : cases) {
    clusters()->setStyle(tc.Style);
    Frame();
    const auto fills = rec.RecordsOf(TCanvasRecordKind::FillPath);
    ASSERT_EQ(fills.size(), 1u) << int(tc.Style);
    // The comparison covers the whole path string, including the repeated start point before Z, so
    // a change in how outlines are closed shows up here even if the picture is the same.
    EXPECT_EQ(fills[0]->Path.Data(), tc.Path) << int(tc.Style);
    const auto text = rec.RecordsOf(TCanvasRecordKind::FillText);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_FLOAT_EQ(text[0]->Rect.Top, tc.TextTop) << int(tc.Style);
    EXPECT_FLOAT_EQ(text[0]->Rect.Left, 197) << int(tc.Style);
  }
  // The ellipse fills the rectangle; the star and the hexagon lie inside it.
  for (TClusterStyle style : {csEllipse, csStar, csHexagon}) {
    clusters()->setStyle(style);
    Frame();
    const auto fills = rec.RecordsOf(TCanvasRecordKind::FillPath);
    ASSERT_EQ(fills.size(), 1u) << int(style);
    const TRectF box = fills[0]->Path.GetBounds();
    // The ellipse has to reach all four edges, while the star and the hexagon may fall up to 5
    // pixels short of them.
    const float slack = style == csEllipse ? 0.01f : 5.0f;
    EXPECT_NEAR(box.Left, 176, slack) << int(style);
    EXPECT_NEAR(box.Right, 224, slack) << int(style);
    EXPECT_NEAR(box.Top, 176, slack) << int(style);
    EXPECT_NEAR(box.Bottom, 224, slack) << int(style);
    // No slack outwards on these two sides: the outline may fall short of the left and bottom
    // edges, but not cross them.
    EXPECT_GE(box.Left, 176) << int(style);
    EXPECT_LE(box.Bottom, 224) << int(style);
  }
}

TEST_F(ClusterTest, ProportionalSizesFollowTheMemberCount) {
  clusters()->setProportional(true);
  // Two members here against ten at the other place, so the first cluster scales by 2/10 and the
  // second by 10/10.
  At("a1", 100, 100);
  At("a2", 100, 100);
  for (int i = 0; i < 10; ++i) At("b" + std::to_string(i), 500, 400);
  Frame();
  ASSERT_EQ(list().size(), 2u);
  // The largest cluster sets the scale and therefore keeps the full size of 48.
  EXPECT_EQ(clusters()->MaxCount(), 10);
  // 48 x 2/10 rounds to 10, below the smallest size 32; the font and the border keep their floors.
  EXPECT_EQ(list()[0]->Width(), 32);
  EXPECT_EQ(list()[1]->Width(), 48);
  const auto text = rec.RecordsOf(TCanvasRecordKind::FillText);
  ASSERT_EQ(text.size(), 2u);
  // Scaling by 2/10 would give a font of 2.2 and a border of 0.6, so the small cluster shows the
  // floors, 10 and 1, and the large one the unscaled 11 and 3.
  EXPECT_FLOAT_EQ(text[0]->Font.Size, 10);
  EXPECT_FLOAT_EQ(text[1]->Font.Size, 11);
  const auto strokes = rec.RecordsOf(TCanvasRecordKind::DrawPath);
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_FLOAT_EQ(strokes[0]->Stroke.Thickness, 1);
  EXPECT_FLOAT_EQ(strokes[1]->Stroke.Thickness, 3);
}

TEST_F(ClusterTest, TheHostMayDrawAClusterOrChangeItsLookAndText) {
  At("a", 100, 100);
  At("b", 100, 100);
  // The look is passed by reference: what the handler assigns is used for this cluster, and what
  // it leaves alone, such as the border, keeps its value.
  clusters()->OnColorSizeCluster = [](TLWCluster*, TAlphaColor& Color, TAlphaColor&, TAlphaColor& Text, int32_t& Size,
                                      int32_t&, int32_t&, TClusterStyle& Style) {
    Color = 0xFF00FF00;
    Text = 0xFF000000;
    Size = 20;
    Style = csRect;
  };
  clusters()->OnClusterGetText = [](TLWCluster* c, std::string& Text) { Text = std::to_string(c->Count()) + "+"; };
  Frame();
  auto fills = rec.RecordsOf(TCanvasRecordKind::FillPath);
  ASSERT_EQ(fills.size(), 1u);
  // The changed size is centred again: 20 pixels around (100, 100) run from 90 to 110.
  EXPECT_EQ(fills[0]->Path.Data(), "M90,90 L110,90 L110,110 L90,110 L90,90 L90,90 Z");
  EXPECT_EQ(fills[0]->Fill.Color, 0xFF00FF00u);
  EXPECT_EQ(texts(), (std::vector<std::string>{"2+"}));
  EXPECT_EQ(rec.RecordsOf(TCanvasRecordKind::FillText)[0]->Color, 0xFF000000u);

  std::vector<TRect> owned;
  // With this handler set, the host does all the drawing: the symbol and the count text are both
  // left out, although the two handlers above are still installed. It refers to the local vector,
  // so no frame may be drawn after this test body ends.
  clusters()->OnDrawCluster = [&owned](TLWCanvas&, const TRect& Rect, TLWCluster*) { owned.push_back(Rect); };
  Frame();
  EXPECT_EQ(owned.size(), 1u);
  EXPECT_TRUE(rec.RecordsOf(TCanvasRecordKind::FillPath).empty());
  EXPECT_TRUE(texts().empty());
}

TEST_F(ClusterTest, ClustersAreDrawnWhileMovingOnlyWhenAsked) {
  At("a", 100, 100);
  At("b", 100, 100);
  // The clusters are formed while the map stands still. The loop then only draws, so both passes
  // show the same clusters and differ in nothing but the setting.
  Frame();
  manager.FIsMoving = true;
  for (bool when : {true, false}) {
    clusters()->setDrawWhenMoving(when);
    // Draw() is called without Frame() here, so the recorder has to be emptied by hand, or the
    // texts of the previous pass would be counted too.
    rec.ClearRecords();
    manager.Draw();
    EXPECT_EQ(texts().size(), when ? 1u : 0u);
  }
  manager.FIsMoving = false;
}

// ---- Categories -----------------------------------------------------------------------------

TEST_F(ClusterTest, CategoriesCountTheirMembersAndMakeTheHint) {
  clusters()->setStyle(csCategories);
  clusters()->setCategorieKey("kind");
  clusters()->AddCategorie("bar", 0xFFFF0000);
  clusters()->AddCategorie("cafe", 0xFF00FF00);
  clusters()->AddCategorie("shop", 0xFF0000FF);
  // Values match category names regardless of case: "Cafe", "CAFE" and "cafe" count 3 for cafe,
  // the two "bar" count 2, and shop gets none.
  const char* kinds[] = {"Cafe", "bar", "CAFE", "cafe", "bar"};
  for (int i = 0; i < 5; ++i) At("m" + std::to_string(i), 100, 100)->setProperty("kind", kinds[i]);
  Frame();
  ASSERT_EQ(list().size(), 1u);
  // A reference into the cluster, valid until clusters are formed again; the checks after the
  // second Frame() do not use it.
  const TLWAGraphInfo& g = list()[0]->Categories();
  // The series keeps one entry per category in the order of AddCategorie(), including those with a
  // count of 0. Sorting affects the hint, not this order.
  ASSERT_EQ(g.Serie.size(), 3u);
  EXPECT_EQ(g.Serie[0].Value, 2);
  EXPECT_EQ(g.Serie[1].Value, 3);
  EXPECT_EQ(g.Serie[2].Value, 0);
  EXPECT_EQ(g.Total, 5);
  EXPECT_EQ(g.Graph, ctFillDonut);
  EXPECT_EQ(g.Serie[0].BorderColor, GetShadowColorBy(0xFFFF0000, 8));
  // Ascending: the lines follow the counts up; empty categories have no line.
  const std::string line = "<tab=6><font size=12 bkcolor=%s>  </font>  <font size=12>%s</font><br><font size=1> </font><br>";
  // Fills the two placeholders from left to right: once the first %s is replaced by the colour,
  // the next search finds the one for the legend.
  const auto lineOf = [&line](const std::string& hex, const std::string& legend) {
    std::string s = line;
    s.replace(s.find("%s"), 2, hex);
    s.replace(s.find("%s"), 2, legend);
    return s;
  };
  // The colours appear without their alpha byte, and shop, with 0 members, has no line.
  EXPECT_EQ(list()[0]->Hint(), "<br>" + lineOf("FF0000", "2 bar") + lineOf("00FF00", "3 cafe") + "<br>");
  // The pie is drawn from the cache, sized to the symbol.
  const auto bitmaps = rec.RecordsOf(TCanvasRecordKind::DrawBitmap);
  ASSERT_EQ(bitmaps.size(), 1u);
  EXPECT_EQ(bitmaps[0]->BitmapWidth, 48);
  // One cluster has been drawn, so the cache holds a single picture.
  EXPECT_EQ(clusters()->CacheGraphicCategorieCount(), 1);
  EXPECT_EQ(texts(), (std::vector<std::string>{"5"}));

  clusters()->setCategorieSort(ctsDescending);
  clusters()->setCategorieFontSize(9);
  Frame();
  EXPECT_EQ(clusters()->CategorieFontSizeText(), "9");
  std::string nine = lineOf("00FF00", "3 cafe") + lineOf("FF0000", "2 bar");
  // Changes the size of the text but not of the spacer, whose "size=1" does not contain "size=12".
  // The loop ends because the replacement does not contain the searched text either.
  for (size_t at = nine.find("size=12"); at != std::string::npos; at = nine.find("size=12")) nine.replace(at, 7, "size=9");
  EXPECT_EQ(list()[0]->Hint(), "<br>" + nine + "<br>");
}

TEST_F(ClusterTest, EqualPiesAreRenderedOnceAndSettingsThatChangePiesEmptyTheCache) {
  clusters()->setStyle(csCategories);
  clusters()->setCategorieKey("kind");
  clusters()->AddCategorie("bar", 0xFFFF0000);
  clusters()->AddCategorie("cafe", 0xFF00FF00);
  // Each place gets one bar and one cafe. The two clusters therefore have equal counts in every
  // category and can share one picture.
  for (int i = 0; i < 2; ++i) {
    At("a" + std::to_string(i), 100, 100)->setProperty("kind", i == 0 ? "bar" : "cafe");
    At("b" + std::to_string(i), 500, 400)->setProperty("kind", i == 0 ? "bar" : "cafe");
  }
  Frame();
  EXPECT_EQ(list().size(), 2u);
  EXPECT_EQ(clusters()->CacheGraphicCategorieCount(), 1);
  // The cache is emptied by the setter itself, before any frame: pictures of the old size must not
  // be used for the new one.
  clusters()->setWidthHeight(40);
  EXPECT_EQ(clusters()->CacheGraphicCategorieCount(), 0);
  Frame();
  EXPECT_EQ(clusters()->CacheGraphicCategorieCount(), 1);
  clusters()->DeleteCategorie("cafe");
  EXPECT_EQ(clusters()->Categories().size(), 1u);
  EXPECT_EQ(clusters()->CacheGraphicCategorieCount(), 0);
  clusters()->DeleteCategorie("CAFE");  // names are compared as written
  // An index past the end is ignored; the one category left, bar, stays.
  clusters()->DeleteCategorie(5);
  EXPECT_EQ(clusters()->Categories().size(), 1u);
  clusters()->ClearCategorie();
  EXPECT_TRUE(clusters()->Categories().empty());
  // Without categories the pie style draws an ellipse.
  Frame();
  EXPECT_TRUE(rec.RecordsOf(TCanvasRecordKind::DrawBitmap).empty());
  // One ellipse per cluster: the style is still the category style, but no pie can be made without
  // categories.
  EXPECT_EQ(rec.RecordsOf(TCanvasRecordKind::FillPath).size(), 2u);
}

// ---- Events and hover -----------------------------------------------------------------------

TEST_F(ClusterTest, ARefusedShapeIsNeitherClusteredNorDrawn) {
  At("a", 100, 100);
  At("b", 110, 100);
  At("c", 120, 100);
  // The handler is asked for each shape that is about to enter a cluster. Cancel is assigned on
  // every call, so a and c are let in explicitly.
  clusters()->OnAddShapeToCluster = [](TLWCluster*, TLWShape* Shape, bool& Cancel) { Cancel = Shape->Name() == "b"; };
  Frame();
  ASSERT_EQ(list().size(), 1u);
  // A refusal does not end the cluster: c comes after b and still joins a.
  EXPECT_EQ(names(list()[0]->Shapes()), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(drawn.empty());
}

TEST_F(ClusterTest, TheChangeEventFollowsTheNumbersOfClustersAndClusteredShapes) {
  int changes = 0;
  group->OnClusterChange = [&changes](TObject*) { ++changes; };
  At("a", 100, 100);
  At("b", 110, 100);
  Frame();
  EXPECT_EQ(changes, 1);
  Frame();
  // The second frame forms the clusters anew, but with the same numbers, so no event is raised. A
  // change event for every frame would fail here.
  EXPECT_EQ(changes, 1);
  At("c", 400, 300);  // a new cluster of one: one more cluster and one more clustered shape
  Frame();
  EXPECT_EQ(changes, 2);
}

TEST_F(ClusterTest, TheClusterUnderThePointerIsHoveredAndShowsItsHint) {
  // An empty group with a higher z-index lies above the clusters; the search for the hovered
  // cluster has to pass it and go on to the group below.
  TLWShapes* top = manager.getShapes("top");
  top->setZIndex(5);
  At("a", 100, 100);
  At("b", 110, 100);
  clusters()->setHint("many");
  std::vector<std::string> events;
  clusters()->OnMouseOverCluster = [&events](TLWCluster* c) { events.push_back("over " + std::to_string(c->Count())); };
  clusters()->OnMouseOutCluster = [&events](TLWCluster* c) { events.push_back("out " + std::to_string(c->Count())); };
  Frame();
  ASSERT_EQ(list().size(), 1u);
  // Valid up to the next Frame(); after that one the test takes the cluster from the list again.
  TLWCluster* c = list()[0];
  // Edges included.
  EXPECT_EQ(manager.HoverCluster(c->Left(), c->Top() + c->Height()), c);
  // Hovering is recorded in three places that must agree: the flag on the cluster, the cluster
  // manager of the group, and the shapes manager, which also owns the hint window.
  EXPECT_TRUE(c->Hover());
  EXPECT_EQ(clusters()->HoverCluster(), c);
  TLWShapeInfoWindow* hint = manager.HintWindow();
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->getVisible());
  EXPECT_NE(hint->content().find("many"), std::string::npos);
  EXPECT_EQ(manager.HoverCluster(c->X(), c->Y()), c);  // still over it: no second event
  // One pixel left of the edge is already outside, and leaving clears the flag and raises the out
  // event.
  EXPECT_EQ(manager.HoverCluster(c->Left() - 1, c->Y()), nullptr);
  EXPECT_FALSE(c->Hover());
  // Three calls gave two events: entering and leaving count, staying does not.
  EXPECT_EQ(events, (std::vector<std::string>{"over 2", "out 2"}));
  // A cluster under the pointer: no shape of its group is hovered and the hint stays.
  EXPECT_EQ(manager.ShapeByHover(c->X(), c->Y()), nullptr);
  // The call returned no shape, yet it left the cluster as the hovered one. A caller has to look
  // at ClusterHover() before it takes a null shape for empty map.
  EXPECT_EQ(manager.ClusterHover(), c);
  // Not clickable: not found.
  clusters()->setClickable(false);
  Frame();
  EXPECT_EQ(manager.HoverCluster(list()[0]->X(), list()[0]->Y()), nullptr);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// ---- Faults the clusters do not have ----------------------------------------------------------

TEST_F(ClusterTest, AClusterRefusedAtItsOpeningCountsNoShape) {
  int changes = 0;
  group->OnClusterChange = [&changes](TObject*) { ++changes; };
  // Here even the first shape is refused, so no cluster is opened and the shape is drawn normally.
  // That differs from a shape refused by a cluster that already exists, which is not drawn at all.
  clusters()->OnAddShapeToCluster = [](TLWCluster*, TLWShape*, bool& Cancel) { Cancel = true; };
  At("a", 100, 100);
  At("b", 110, 100);
  Frame();
  // No cluster was kept: nothing changed, and both shapes are drawn.
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(drawn, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ClusterTest, APieWhoseColoursTheHostChangedIsNotTakenFromTheCacheOfAnother) {
  clusters()->setStyle(csCategories);
  clusters()->setCategorieKey("kind");
  clusters()->AddCategorie("bar", 0xFFFF0000);
  // Both places hold two bars, so the category counts of the two clusters are equal and only the
  // colours set by the handler can tell their pies apart.
  At("a1", 100, 100)->setProperty("kind", "bar");
  At("a2", 100, 100)->setProperty("kind", "bar");
  At("b1", 500, 400)->setProperty("kind", "bar");
  At("b2", 500, 400)->setProperty("kind", "bar");
  clusters()->OnColorSizeCluster = [](TLWCluster* c, TAlphaColor& Color, TAlphaColor& Border, TAlphaColor&, int32_t&,
                                      int32_t&, int32_t&, TClusterStyle&) {
    // Applies to the cluster at x = 500 alone; the one at x = 100 keeps the default colours.
    if (c->X() > 300) {
      Color = 0xFF00FF00;
      Border = 0xFF0000FF;
    }
  };
  Frame();
  ASSERT_EQ(list().size(), 2u);
  // Two pictures: the colours must be part of what identifies a cached pie, or the second cluster
  // would show the first one's picture.
  EXPECT_EQ(clusters()->CacheGraphicCategorieCount(), 2);
}

TEST_F(ClusterTest, AValueThatMatchesNoCategoryIsCountedInNone) {
  clusters()->setStyle(csCategories);
  clusters()->setCategorieKey("kind");
  clusters()->AddCategorie("bar", 0xFFFF0000);
  clusters()->AddCategorie("shop", 0xFF0000FF);
  // The shape named known always adds one bar, so a value without a category leaves the counts at
  // 1 and 0. "BAR" raises the first to 2 and "shop" the second to 1.
  const struct {
    const char* Value;
    double Bar, Shop;
  } cases[] = {{"BAR", 2, 0}, {"pub", 1, 0}, {"", 1, 0}, {"shop", 1, 1}};
  for (const auto& tc : cases) {
    group->Clear();
    At("known", 100, 100)->setProperty("kind", "bar");
    At("other", 100, 100)->setProperty("kind", tc.Value);
    Frame();
    // A shape whose value fits no category still joins the cluster; it is missing from the counts
    // only.
    ASSERT_EQ(list().size(), 1u) << tc.Value;
    const TLWAGraphInfo& g = list()[0]->Categories();
    EXPECT_EQ(g.Serie[0].Value, tc.Bar) << tc.Value;
    EXPECT_EQ(g.Serie[1].Value, tc.Shop) << tc.Value;
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// ---- Real pictures ------------------------------------------------------------------------------

// The same clusters painted by Cairo on the canvas's own bitmap (white background).
class ClusterPictureTest : public ClusterTest {
protected:
  // The base constructor has already attached the recorder. Taking it off again makes the canvas
  // paint on its own bitmap, which needs a size of its own.
  ClusterPictureTest() {
    canvas.setCanvas(nullptr);
    canvas.setSize(800, 600);
  }
  TAlphaColor Pixel(int32_t X, int32_t Y) const { return canvas.Bitmap()->GetPixel(X, Y); }
  void Paint() {
    // The white ground has to be laid before the frame, because over() computes the expected
    // colours as a blend with white.
    canvas.Clear(0xFFFFFFFF);
    Frame();
  }
  // Each channel of Color laid over white at Opacity.
  static int32_t over(TAlphaColor Color, int shift, double Opacity) {
    // A channel of 0 at opacity 0.8 becomes 0 + 255 x 0.2 = 51, and a channel of 255 stays 255.
    return static_cast<int32_t>(std::lround(((Color >> shift) & 0xFF) * Opacity + 255 * (1 - Opacity)));
  }
  static void ExpectColour(TAlphaColor Got, TAlphaColor Color, double Opacity, const char* What) {
    // Compares red, green and blue; alpha is left out. The tolerance of 3 allows for rounding in
    // the blending.
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(static_cast<int32_t>((Got >> shift) & 0xFF), over(Color, shift, Opacity), 3) << What << " " << std::hex << Got;
  }
};

TEST_F(ClusterPictureTest, AnEllipseClusterIsPaintedWithItsCountOverIt) {
  At("a", 200, 200);
  At("b", 200, 200);
  Paint();
  ASSERT_EQ(list().size(), 1u);
  // 15 pixels left of the centre: inside the radius of 24 and clear of the count text, which
  // starts near x = 197.
  ExpectColour(Pixel(185, 200), _SHAPE_COLOR_DEFAULT.load(), 0.8, "inside the ellipse");
  // The rectangle begins at x = 176, and half of the 3-pixel border reaches 1.5 pixels further
  // out, so x = 170 is untouched background.
  ExpectColour(Pixel(170, 200), 0xFFFFFFFF, 1, "outside the ellipse");
  // The white border, 3 pixels wide on the rectangle's edge, over the fill.
  EXPECT_GT((Pixel(200, 176) >> 8) & 0xFF, 220u) << std::hex << Pixel(200, 176);
  // The white count text lightens some pixels at the centre.
  int light = 0;
  // Scans a small box around the centre (200, 200). The check asks only for more than 5 light
  // pixels, since the exact shape of the digit depends on the font.
  for (int32_t y = 192; y <= 208; ++y)
    for (int32_t x = 194; x <= 206; ++x)
      if (((Pixel(x, y) >> 8) & 0xFF) > 200) ++light;
  EXPECT_GT(light, 5);
}

TEST_F(ClusterPictureTest, ACategoryPieShowsEachCategoryOnItsShareOfTheRing) {
  clusters()->setStyle(csCategories);
  clusters()->setCategorieKey("kind");
  clusters()->AddCategorie("bar", 0xFFFF0000);
  clusters()->AddCategorie("shop", 0xFF0000FF);
  // Three shops and one bar give shares of 3/4 and 1/4.
  At("a", 200, 200)->setProperty("kind", "shop");
  At("b", 200, 200)->setProperty("kind", "bar");
  At("c", 200, 200)->setProperty("kind", "shop");
  At("d", 200, 200)->setProperty("kind", "shop");
  Paint();
  ASSERT_EQ(list().size(), 1u);
  // Ascending: the smaller share first, clockwise from 12 o'clock (a quarter), then the other.
  ExpectColour(Pixel(214, 186), 0xFFFF0000, 0.8, "upper right of the ring");
  // The bar's quarter ends at 3 o'clock. The pixel (221, 200) lies just below that line, so it
  // already belongs to the shops, as do those at 9 and 6 o'clock.
  for (const auto& [x, y] : {std::pair{221, 200}, std::pair{179, 200}, std::pair{200, 221}})
    ExpectColour(Pixel(x, y), 0xFF0000FF, 0.8, "the rest of the ring");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// ---- The grid of centres ------------------------------------------------------------------------

// What one forming pass over Shapes gives: per cluster its members, count, pixel and box.
std::vector<std::string> FormClusters(TLWClusterManager& Manager, const std::vector<TLWShape*>& Shapes, bool UseGrid) {
  // Runs the forming pass on a list of its own, without a frame and without touching the group's
  // clusters. The result is plain text, so it outlives the local list and two runs can be compared
  // as a whole.
  TLWClusterList list;
  std::vector<TLWShape*> target;
  TLWClusterForming forming(Manager, list);
  // Chooses between the grid and the walk over the whole list, and is set before Prepare().
  forming.UseGrid = UseGrid;
  // An empty result means that forming did not run. Callers check the size of the result, so two
  // empty results cannot pass as equal.
  if (!forming.Prepare()) return {};
  for (TLWShape* s : Shapes)
    if (forming.Absorb(s, target) == TLWClusterForming::abDraw) target.push_back(s);
  // Finish() receives the target as well, so the number of drawn shapes is read after it.
  forming.Finish(target);
  std::vector<std::string> out;
  for (TLWCluster* c = list.Head(); c != nullptr; c = c->Next()) {
    // A cluster that moved sits at the view pixel of its centre.
    if (c->Count() > 1) {
      int64_t px = 0, py = 0;
      Manager.Group()->World()->LatLngToXY(c->Latitude(), c->Longitude(), px, py);
      EXPECT_EQ(c->X(), px);
      EXPECT_EQ(c->Y(), py);
    }
    std::string line = std::to_string(c->Count()) + " at " + std::to_string(c->X()) + "," + std::to_string(c->Y()) + ":";
    for (const TLWShape* s : c->Shapes()) line += " " + s->Name();
    line += " box " + DoubleToStr(c->LatSW()) + " " + DoubleToStr(c->LngSW()) + " " + DoubleToStr(c->LatNE()) + " " +
            DoubleToStr(c->LngNE());
    out.push_back(line);
  }
  // Adds a last line to every completed run; a result of n lines thus describes n - 1 clusters.
  out.push_back("drawn " + std::to_string(target.size()));
  return out;
}

TEST_F(ClusterTest, TheGridOfCentresFindsTheSameClustersAsAWalkOverTheWholeList) {
  // A fixed seed repeats the engine's numbers on every run, though the distributions may map them
  // differently in another standard library.
  std::mt19937 rng(20240601);
  // Shapes over the view and beyond its edges (the grid clamps them into its border cells), in
  // clumps, with repeated pixels.
  std::uniform_int_distribution<int32_t> x(-300, 1100), y(-300, 900), near(-40, 40), pick(0, 3);
  // Views near the equator, far north at a small zoom, far south across the antimeridian at a
  // large zoom: the pixel a centre moves per degree differs in each.
  struct View {
    double lat, lng;
    uint8_t zoom;
  };
  for (const View& view : {View{kClusterLat, kClusterLng, 12}, View{70, 20, 4}, View{-60, -179.99, 17}}) {
    SCOPED_TRACE(std::to_string(view.lat) + " " + std::to_string(view.lng) + " zoom " + std::to_string(view.zoom));
    test::CentreView(world, view.lat, view.lng, view.zoom, 800, 600);
    // Runs from 0, where only shapes with no rounded distance between them can join, up to 400,
    // half the width of the view.
    for (int32_t distance : {0, 1, 7, 60, 61, 180, 254, 400}) {
      clusters()->setMaxPixelDistance(distance);
      for (int round = 0; round < 4; ++round) {
        std::vector<TLWShape*> shapes;
        std::vector<std::pair<int32_t, int32_t>> placed;
        for (int i = 0; i < 300; ++i) {
          int32_t px = x(rng), py = y(rng);
          // Three shapes in four are placed near an earlier one. Each axis then keeps the earlier
          // coordinate in one case of four, which yields repeated pixels and shapes in the same
          // row or column.
          if (!placed.empty() && pick(rng) > 0) {
            // bx and by refer into placed, so they must be used before the emplace_back below,
            // which may move its elements.
            const auto& [bx, by] = placed[std::uniform_int_distribution<size_t>(0, placed.size() - 1)(rng)];
            px = bx + (pick(rng) == 1 ? 0 : near(rng));
            py = by + (pick(rng) == 1 ? 0 : near(rng));
          }
          placed.emplace_back(px, py);
          TLWShape* s = At("s" + std::to_string(i), px, py);
          s->ShowOnMap(false);
          shapes.push_back(s);
        }
        // Both runs take the same shapes in the same order. The first must leave nothing behind in
        // the shapes or the manager, or the second would differ.
        const std::vector<std::string> walked = FormClusters(*clusters(), shapes, false);
        const std::vector<std::string> gridded = FormClusters(*clusters(), shapes, true);
        // At least two clusters must have formed, since the last line counts the drawn shapes;
        // equality of near-empty results would prove little.
        ASSERT_GT(walked.size(), 2u) << distance;
        EXPECT_EQ(gridded, walked) << "distance " << distance << " round " << round;
        // Frees the shapes, so the pointers in the vector are unusable from here; the results hold
        // only text.
        group->Clear();
      }
    }
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST_F(ClusterTest, ShapesFarOutsideTheViewFindTheSameClustersInTheGridAsInTheWalk) {
  // Clumps on both sides of the pixels where the grid stops searching in 32 bits, and far
  // beyond them, so that near and far centres share the grid's edge cells.
  test::CentreView(world, kClusterLat, kClusterLng, 17, 800, 600);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> near(-70, 70), pick(0, 5);
  // The pairs at 15990 and 16010 lie closer together than the spread of 70, so their shapes mix
  // across 16000. The remaining clumps put shapes beyond one edge, beyond two edges at once, and
  // inside the view.
  const std::vector<std::pair<int32_t, int32_t>> clumps = {
      {15990, 300}, {16010, 300}, {-15990, 100}, {-16010, 100}, {400, 16005}, {400, -16005},
      {200000, 200000}, {-200000, 300}, {16000, -16000}, {400, 300}};
  for (int32_t distance : {5, 60, 254}) {
    clusters()->setMaxPixelDistance(distance);
    std::vector<TLWShape*> shapes;
    for (int i = 0; i < 400; ++i) {
      // Goes through the ten clumps in turn, 40 shapes each, so neighbours in the walk are usually
      // far apart and many clusters are open at the same time.
      const auto& [cx, cy] = clumps[static_cast<size_t>(i) % clumps.size()];
      TLWShape* s = At("s" + std::to_string(i), cx + near(rng), cy + (pick(rng) == 0 ? 0 : near(rng)));
      s->ShowOnMap(false);
      shapes.push_back(s);
    }
    const std::vector<std::string> walked = FormClusters(*clusters(), shapes, false);
    ASSERT_GT(walked.size(), 3u) << distance;
    EXPECT_EQ(FormClusters(*clusters(), shapes, true), walked) << "distance " << distance;
    group->Clear();
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST_F(ClusterTest, ARemovedGroupLeavesNoHoveredClusterBehind) {
  TLWShapes* other = manager.getShapes("other");
  other->setClusterable(true);
  At("a", 100, 100, false, other);
  At("b", 110, 100, false, other);
  Frame();
  ASSERT_EQ(other->ClusterList()->Count(), 1);
  // The cluster belongs to the group that is about to be removed, so the pointer is used only
  // before Remove().
  const TLWCluster* c = other->ClusterList()->Head();
  ASSERT_EQ(manager.HoverCluster(c->X(), c->Y()), c);
  other->Remove();
  // The manager's reference to the hovered cluster must go with the group; the next pointer move
  // would otherwise reach a deleted cluster.
  EXPECT_EQ(manager.ClusterHover(), nullptr);
  // A group recycled under another name starts without clusters or cluster settings.
  TLWShapes* again = manager.getShapes("again");
  EXPECT_EQ(again->ClusterList()->Count(), 0);
  // Clusterable was switched on for the removed group, so this is the check that would show a
  // setting carried over.
  EXPECT_FALSE(again->Clusterable());
  EXPECT_EQ(again->ClusterManager()->WidthHeight(), 48);
}

}  // namespace
}  // namespace orvane
