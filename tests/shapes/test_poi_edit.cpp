// The resize handles of a point of interest in edit mode: placement on its edges, resizing in
// metres and pixels by dragging, hiding while pressed, following zoom changes, and letting go of
// a POI that is deleted.
#include <gtest/gtest.h>

#include <cmath>

#include "core/ulwMapUtil_geodesy.h"
#include "groups/ulwShapesGroup_editpoi.h"
#include "marker_fixture.h"

namespace orvane {
namespace {

using test::kViewLat;
using test::kViewLng;

class PoiEditTest : public test::MapViewTest {
protected:
  TEditShapePOI& editor() { return manager.EditShapePOI(); }

  TLWShapePOI* AddPoi(TPOIUnit unit, int w, int h) {
    TLWShapePOI* p = group->Pois()->AddPoi(kViewLat, kViewLng);
    p->setUnit(unit);
    p->setWidthHeight(w, h);
    p->UpdateStyle();
    return p;
  }

  // Moves a handle to Distance km from the POI's centre on Bearing and drags it there.
  void DragTo(TLWShapePOI* handle, double Bearing, double Distance) {
    TLatLng to;
    LatLngFromBearingDistance(TLatLng{kViewLng, kViewLat}, Bearing, Distance, to);
    handle->SetPosition(to.Lat, to.Lng);
    bool cancel = false;
    editor().doShapeDrag(handle, handle, cancel);
  }
};

TEST_F(PoiEditTest, HandlesSitOnTheTopAndRightEdges) {
  TLWShapePOI* p = AddPoi(puPixel, 20, 40);
  p->setEditable(true);
  ASSERT_EQ(editor().Cible(), p);
  TLWShapePOI* h = editor().HPoi();
  TLWShapePOI* w = editor().WPoi();
  ASSERT_NE(h, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Tag(), 1);
  EXPECT_EQ(h->POIShape(), poiRect);
  EXPECT_EQ(h->Width(), 8);
  // Above every other group of the manager (the hint and service groups too), handles included.
  for (TLWShapes* other : manager.GroupList()) {
    if (other == editor().Shapes()) continue;
    EXPECT_LT(other->ZIndex(), editor().Shapes()->ZIndex()) << other->Name();
  }
  EXPECT_EQ(h->ZIndex(), editor().Shapes()->ZIndex());
  EXPECT_FALSE(editor().Shapes()->FSerialize);
  EXPECT_TRUE(editor().Shapes()->FDontScaleToZoom);
  for (TLWShapePOI* handle : {h, w}) handle->ShowOnMap(false);
  // Centres: the height handle 20 pixels above the point, the width handle 10 to its right.
  EXPECT_EQ(h->Left() + 4, 400);
  EXPECT_EQ(h->Top() + 4, 300 - 20);
  EXPECT_EQ(w->Left() + 4, 400 + 10);
  EXPECT_EQ(w->Top() + 4, 300);
  EXPECT_TRUE(h->Visible());
  p->setEditable(false);
  EXPECT_EQ(editor().Cible(), nullptr);
  EXPECT_FALSE(h->Visible());
  EXPECT_FALSE(w->Visible());
}

TEST_F(PoiEditTest, DraggingAHandleResizesInTheUnitOfThePoi) {
  struct Case {
    const char* what;
    TPOIUnit unit;
    int w, h;
    bool widthHandle;
    double km;
    int wantW, wantH;  // -1: the pixels that many metres cover
  } cases[] = {
      {"metres, square: both sides", puMeter, 100, 100, true, 0.080, 160, 160},
      {"metres, height only", puMeter, 100, 50, false, 0.040, 100, 80},
      {"pixels, height only", puPixel, 20, 40, false, 0.060, 20, -120},
      {"pixels, width only", puPixel, 20, 40, true, 0.030, -60, 40},
  };
  for (const Case& c : cases) {
    group->Pois()->Clear();
    TLWShapePOI* p = AddPoi(c.unit, c.w, c.h);
    int resized = 0;
    p->OnShapeResize = [&](TObject*) { ++resized; };
    p->setEditable(true);
    TLWShapePOI* handle = c.widthHandle ? editor().WPoi() : editor().HPoi();
    DragTo(handle, c.widthHandle ? 90 : 0, c.km);
    const auto side = [&](int want) { return want >= 0 ? want : world.MeterToPixel(-want, kViewLat); };
    EXPECT_EQ(p->getWidth(), side(c.wantW)) << c.what;
    EXPECT_EQ(p->getHeight(), side(c.wantH)) << c.what;
    EXPECT_EQ(p->getProperty("lw-drag"), "1") << c.what;
    EXPECT_EQ(resized, 1) << c.what;
    // The other handle is out of sight while one is dragged; both are back when it ends.
    TLWShapePOI* other = c.widthHandle ? editor().HPoi() : editor().WPoi();
    EXPECT_EQ(other->getYAnchor(), -10000) << c.what;
    editor().doShapeEndDrag(handle);
    EXPECT_EQ(p->getProperty("lw-drag"), "") << c.what;
    EXPECT_EQ(resized, 2) << c.what;
    EXPECT_NE(other->getYAnchor(), -10000) << c.what;
  }
}

TEST_F(PoiEditTest, PressingHidesTheHandlesAndAZoomPutsThemBackOnTheEdges) {
  TLWShapePOI* p = AddPoi(puMeter, 400, 400);
  p->ShowOnMap(false);
  p->setEditable(true);
  const int32_t before = editor().HPoi()->getYAnchor();
  p->setPressed(true);
  EXPECT_FALSE(editor().Shapes()->Visible());
  p->setPressed(false);
  EXPECT_TRUE(editor().Shapes()->Visible());
  EXPECT_EQ(editor().Cible(), p);
  View(11);  // twice the pixels for the same metres
  manager.ZoomChanged();
  EXPECT_TRUE(p->Editable());
  ASSERT_EQ(editor().Cible(), p);
  p->ShowOnMap(false);
  EXPECT_EQ(editor().HPoi()->getYAnchor(), p->PixelHeight() / 2);
  EXPECT_NEAR(editor().HPoi()->getYAnchor(), 2 * before, 1);
}

TEST_F(PoiEditTest, ARightClickEndsEditingAndADeletedPoiIsLetGo) {
  TLWShapePOI* p = AddPoi(puPixel, 20, 20);
  p->setEditable(true);
  editor().doShapeRightClick(editor().HPoi(), editor().HPoi());
  EXPECT_FALSE(p->Editable());
  EXPECT_EQ(editor().Cible(), nullptr);
  p->setEditable(true);
  ASSERT_EQ(editor().Cible(), p);
  group->Pois()->Clear();
  EXPECT_EQ(editor().Cible(), nullptr);
  bool cancel = false;
  editor().doShapeDrag(editor().WPoi(), editor().WPoi(), cancel);  // nothing to resize: no effect
  // A new POI gets the handles again.
  TLWShapePOI* q = AddPoi(puPixel, 10, 10);
  q->setEditable(true);
  EXPECT_EQ(editor().Cible(), q);
}

}  // namespace
}  // namespace orvane
