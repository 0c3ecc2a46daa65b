// Points of interest and markers drawn as stamps of their look: the same pixels as drawing each
// symbol as a path (markers with their labels too), overlaps in drawing order (also across bands
// of rows and around a point that cannot be stamped), and the surfaces that take stamps.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "groups/ulwShapesGroup_animations.h"
#include "groups/ulwShapesGroup_wait.h"
#include "marker_fixture.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics_stamp.h"
#include "shapes/ulwNativeShape_label.h"
#include "shapes/ulwNativeShape_poistamps.h"

namespace orvane {
namespace {

struct Look {
  TPOIShape shape;
  int w, h, border;
  TAlphaColor fill, pen;
  int fillOpacity;
  TPenStyle penStyle;
  bool hover;
};

// Points laid over the view: overlapping, across the row bands (multiples of 32), and partly
// outside every edge.
struct Place {
  int x, y;
};
constexpr Place kPlaces[] = {{100, 100}, {108, 104}, {300, 31}, {305, 33}, {310, 64}, {-6, 200},
                             {400, -5},  {797, 300}, {500, 598}, {0, 0},   {640, 320}, {646, 326}};

class PoiStampTest : public test::MapViewTest {
protected:
  TLWShapePOIList& pois() { return *group->Pois(); }

  void Lay(const Look& look, bool withText = false) {
    pois().Clear();
    int k = 0;
    for (const Place& place : kPlaces) {
      double lat, lng;
      world.XYToLatLng(place.x, place.y, lat, lng);
      TLWShapePOI* p = pois().AddPoi(lat, lng);
      p->setShape(withText && k == 1 ? poiText : look.shape);
      p->setDescription("Tx");
      p->setWidthHeight(look.w + k % 3, look.h + k % 2);
      p->setBorderSize(look.border);
      p->setColor(k % 2 == 0 ? look.fill : 0xC0E08020);
      p->setBorderColor(look.pen);
      p->setHoverColor(0xFF00E0E0);
      p->setHoverBorder(0xFF000080);
      p->setFillOpacity(look.fillOpacity);
      p->setPenStyle(look.penStyle);
      p->setHover(look.hover);
      ++k;
    }
  }

  std::vector<uint32_t> Draw() {
    ClearCanvas();
    for (TLWShapePOI* p : pois()) {
      p->UpdateStyle();
      p->ShowOnMap(false);
    }
    pois().Draw();
    return Pixels();
  }

  // What draw() gives with List drawing every shape as a path: a drawing handler, even one that
  // does nothing, turns its stamps off.
  template <typename List, typename DrawFn>
  static std::vector<uint32_t> AsPaths(List& list, DrawFn draw) {
    list.OnBeforeDraw = [](TLWCanvas&, TRect&, TLWShape*) {};
    std::vector<uint32_t> pixels = draw();
    list.OnBeforeDraw = nullptr;
    return pixels;
  }

  // The canvas's pixels, row after row.
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> pixels;
    TBitmapData data;
    EXPECT_TRUE(canvas.Bitmap()->Map(TMapAccess::Read, data));
    for (int y = 0; y < data.Height(); ++y) {
      const uint32_t* row = data.Scanline(y);
      pixels.insert(pixels.end(), row, row + data.Width());
    }
    return pixels;
  }

  // The largest difference of one channel between the two pictures.
  static int MaxDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                         static_cast<int>((b[i] >> shift) & 0xFF)));
    return a.size() == b.size() ? worst : 255;
  }
};

TEST_F(PoiStampTest, StampsGiveThePixelsOfDrawingEachSymbol) {
  const Look looks[] = {
      {poiEllipse, 14, 14, 1, 0xFF3060C0, 0xFF102050, 100, psSolid, false},
      {poiEllipse, 23, 9, 3, 0x803060C0, 0xC0102050, 60, psSolid, false},
      {poiEllipse, 20, 20, 2, 0xFF3060C0, 0xFF102050, 100, psDash, true},
      {poiStar, 24, 24, 2, 0xFFE0C020, 0xFF403000, 100, psSolid, false},
      {poiRect, 16, 12, 4, 0xFF20A040, 0xFF000000, 40, psSolid, false},
      {poiTriangle, 18, 18, 3, 0xFF20A040, 0xFF000000, 100, psSolid, false},
      {poiHexagon, 22, 20, 1, 0xFFA02080, 0xFFFFFFFF, 100, psDot, false},
      {poiDiamond, 15, 25, 2, 0xFFA02080, 0xFFFFFFFF, 100, psSolid, false},
      {poiArrow, 20, 20, 2, 0xFF208080, 0xFF000000, 100, psSolid, false},
      {poiArrowHead, 20, 20, 2, 0xFF208080, 0xFF000000, 100, psSolid, false},
      {poiCross, 16, 16, 3, 0xFF208080, 0xFF800000, 100, psSolid, false},
      {poiDiagCross, 16, 16, 2, 0xFF208080, 0xFF800000, 100, psSolid, false},
      {poiDirectionSign, 26, 14, 2, 0xFF208080, 0xFF000000, 100, psDashDot, false},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(psToStr(look.shape));
    Lay(look);
    const std::vector<uint32_t> stamped = Draw();
    EXPECT_GT(pois().Stamps().Count(), 0u);
    pois().Stamps().Clear();
    const std::vector<uint32_t> drawn = AsPaths(pois(), [&] { return Draw(); });
    EXPECT_EQ(pois().Stamps().Count(), 0u);
    // Fill and border are blended as one picture instead of one after the other: the two
    // roundings differ by a few units where the edges are faint.
    EXPECT_LE(MaxDifference(stamped, drawn), 8);
    EXPECT_GT(std::count_if(drawn.begin(), drawn.end(), [](uint32_t p) { return p != 0; }), 100);
  }
}

TEST_F(PoiStampTest, APointThatCannotBeStampedKeepsItsPlaceInTheDrawingOrder) {
  // The second point is a text symbol, drawn as text between stamped points that overlap it.
  const Look look{poiEllipse, 24, 24, 2, 0xFF3060C0, 0xFF102050, 100, psSolid, false};
  Lay(look, true);
  const std::vector<uint32_t> mixed = Draw();
  const std::vector<uint32_t> drawn = AsPaths(pois(), [&] { return Draw(); });
  EXPECT_LE(MaxDifference(mixed, drawn), 8);
}

// Each point keeps the stamp it drew last: a change between two frames must reach the next one.
TEST_F(PoiStampTest, AChangeBetweenFramesReachesTheNextStampedFrame) {
  const Look look{poiEllipse, 18, 18, 2, 0xFF3060C0, 0xFF102050, 100, psSolid, false};
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"moved",
       [this] {
         double lat, lng;
         world.XYToLatLng(200, 450, lat, lng);
         pois()[0]->SetPosition(lat, lng);
       }},
      {"recoloured", [this] { pois()[2]->setColor(0xFF20C040); }},
      {"border recoloured", [this] { pois()[4]->setBorderColor(0xFFFF0000); }},
      {"resized", [this] { pois()[10]->setWidthHeight(30, 12); }},
      {"other symbol", [this] { pois()[11]->setShape(poiStar); }},
      {"hovered", [this] { pois()[10]->setHover(true); }},
      {"faded", [this] { pois()[0]->setFillOpacity(30); }},
      {"reordered", [this] { pois().Exchange(10, 11); }},
      {"zoomed", [this] { View(11); }},
      {"scrolled",
       [this] {
         world.FLeft += 37;
         world.FTop -= 11;
       }},
      {"stamps forgotten, then recoloured",
       [this] {
         pois().Stamps().Clear();
         for (TLWShapePOI* p : pois()) p->setColor(0xFFC03060);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View(10);
    Lay(look);
    const std::vector<uint32_t> before = Draw();
    c.change();
    const std::vector<uint32_t> stamped = Draw();
    const std::vector<uint32_t> drawn = AsPaths(pois(), [&] { return Draw(); });
    EXPECT_LE(MaxDifference(stamped, drawn), 8);
    EXPECT_GT(MaxDifference(before, drawn), 8);  // the change shows
  }
}

TEST_F(PoiStampTest, OnlyAWholePixelViewOfTheOwnBitmapTakesStamps) {
  struct Case {
    const char* name;
    TMatrix matrix;
    bool clip;
    bool canTake;
  } cases[] = {
      {"identity", TMatrix::Identity(), false, true},
      {"moved by whole pixels", TMatrix::CreateTranslation(-7, 12), false, true},
      {"moved by half a pixel", TMatrix::CreateTranslation(0.5, 0), false, false},
      {"scaled", TMatrix::CreateScaling(2, 2), false, false},
      {"turned", TMatrix::CreateRotation(0.3), false, false},
      {"clipped to whole pixels", TMatrix::Identity(), true, true},
      {"clipped to whole pixels, moved", TMatrix::CreateTranslation(3, -4), true, true},
      {"clipped to half a pixel", TMatrix::CreateTranslation(0.5, 0), true, false},
  };
  for (const Case& c : cases) {
    TLWCanvas surface(1.0);
    surface.setSize(64, 64);
    if (c.clip) {
      surface.Canvas()->SetMatrix(c.matrix);
      surface.Canvas()->IntersectClipRect(TRectF{0, 0, 10, 10});
      surface.Canvas()->SetMatrix(TMatrix::Identity());
    } else {
      surface.Canvas()->SetMatrix(c.matrix);
    }
    EXPECT_EQ(surface.CanDrawStamps(), c.canTake) << c.name;
  }
  TLWCanvas turnedClip(1.0);
  turnedClip.setSize(64, 64);
  turnedClip.Canvas()->SetMatrix(TMatrix::CreateRotation(0.3));
  turnedClip.Canvas()->IntersectClipRect(TRectF{0, 0, 10, 10});
  turnedClip.Canvas()->SetMatrix(TMatrix::Identity());
  EXPECT_FALSE(turnedClip.CanDrawStamps());
  TLWCanvas hiDpi(2.0);
  hiDpi.setSize(64, 64);
  EXPECT_FALSE(hiDpi.CanDrawStamps());
  TLWCanvas other(1.0);
  other.setSize(64, 64);
  TBitmap foreign(32, 32);
  TCairoCanvas foreignCanvas(foreign);
  other.setCanvas(&foreignCanvas);
  EXPECT_FALSE(other.CanDrawStamps());
  EXPECT_FALSE(other.DrawStamps(nullptr, 0));
}


// Markers whose built-in icon is composited from a stamp give the pixels of drawing each icon,
// also overlapping, across the row bands and over every edge; a marker that cannot be stamped
// (a picture of its own) keeps its place in the order.
class MarkerStampTest : public PoiStampTest {
protected:
  TLWShapeMarkerList& markers() { return *group->Markers(); }
  // A marker at each place (the list emptied first), set up by Fill with its index.
  void LayMarkers(const std::function<void(TLWShapeMarker&, int)>& Fill) {
    markers().Clear();
    int k = 0;
    for (const Place& place : kPlaces) {
      double lat, lng;
      world.XYToLatLng(place.x, place.y, lat, lng);
      Fill(*markers().AddMarker(lat, lng), k++);
    }
  }
  std::vector<uint32_t> DrawMarkers() {
    ClearCanvas();
    for (TLWShapeMarker* m : markers()) {
      m->UpdateStyle();
      m->ShowOnMap(false);
    }
    markers().Draw();
    return Pixels();
  }
};

TEST_F(MarkerStampTest, BuiltInIconsGiveThePixelsOfDrawingEachIcon) {
  struct Case {
    const char* name;
    TLWStyleIcon icon;
    int size, border, opacity;
    bool hover, withPicture;
  } cases[] = {
      {"3D", si3D, 16, 1, 100, false, false},
      {"3D large, hovered", si3D, 30, 2, 100, true, false},
      {"3D translucent", si3D, 16, 1, 60, false, false},
      {"flat", siFlat, 14, 2, 100, false, false},
      {"flat translucent", siFlat, 20, 3, 60, false, false},
      {"flat without border", siFlatNoBorder, 18, 1, 100, false, false},
      {"between pictures", si3D, 16, 1, 100, false, true},
  };
  TBitmap picture(10, 10);
  picture.Clear(0xFF20C040);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    markers().Clear();
    int k = 0;
    for (const Place& place : kPlaces) {
      double lat, lng;
      world.XYToLatLng(place.x, place.y, lat, lng);
      TLWShapeMarker* m = markers().AddMarker(lat, lng);
      m->setStyleIcon(c.icon);
      m->setWidth(c.size + k % 3);
      m->setHeight(c.size + k % 3);
      m->setBorderSize(c.border);
      m->setColor(k % 2 == 0 ? 0xFF3060C0 : 0xC0E08020);
      m->setBorderColor(0xFF102050);
      m->setHoverColor(0xFF00E0E0);
      m->setHoverBorder(0xFF000080);
      m->setOpacity(c.opacity);
      m->setHover(c.hover);
      if (c.withPicture && k % 4 == 1) {
        m->setOwnsGraphic(false);
        m->setGraphic(&picture);
      }
      ++k;
    }
    const std::vector<uint32_t> stamped = DrawMarkers();
    EXPECT_GT(markers().Stamps().Count(), 0u);
    markers().Stamps().Clear();
    const std::vector<uint32_t> drawn = AsPaths(markers(), [&] { return DrawMarkers(); });
    EXPECT_EQ(markers().Stamps().Count(), 0u);
    EXPECT_LE(MaxDifference(stamped, drawn), 8);
    EXPECT_GT(std::count_if(drawn.begin(), drawn.end(), [](uint32_t p) { return p != 0; }), 100);
  }
  markers().Clear();  // before the picture they refer to goes
}

// Markers showing a picture as it is are composited from a stamp of the picture made for the
// pass: the pixels of drawing each picture, with the markers that scale, fade or cut their picture
// drawn in their place, and a picture changed in place between two frames shows its change.
TEST_F(MarkerStampTest, PicturesDrawnAsTheyAreGiveThePixelsOfDrawingEachPicture) {
  auto solid = std::make_shared<TBitmap>(12, 10);
  solid->Clear(0xFF20C040);
  auto soft = std::make_shared<TBitmap>(21, 17);
  {
    cairo_t* cr = cairo_create(soft->Surface());
    cairo_set_source_rgba(cr, 0.8, 0.2, 0.5, 0.7);
    cairo_arc(cr, 10.5, 8.5, 7.7, 0, 6.3);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(soft->Surface());
  }
  const auto lay = [&] {
    markers().Clear();
    int k = 0;
    for (const Place& place : kPlaces) {
      double lat, lng;
      world.XYToLatLng(place.x, place.y, lat, lng);
      TLWShapeMarker* m = markers().AddMarker(lat, lng);
      m->setGraphic(k % 2 == 0 ? soft : solid);
      if (k == 3) m->setOpacity(60);
      if (k == 5) m->setScale(2);
      ++k;
    }
  };
  lay();
  const std::vector<uint32_t> stamped = DrawMarkers();
  const std::vector<uint32_t> drawn = AsPaths(markers(), [&] { return DrawMarkers(); });
  EXPECT_LE(MaxDifference(stamped, drawn), 2);
  EXPECT_GT(std::count_if(drawn.begin(), drawn.end(), [](uint32_t p) { return p != 0; }), 1000);

  solid->Clear(0xFF0000C0);  // in place, between frames
  const std::vector<uint32_t> changed = DrawMarkers();
  const std::vector<uint32_t> changedDrawn = AsPaths(markers(), [&] { return DrawMarkers(); });
  EXPECT_LE(MaxDifference(changed, changedDrawn), 2);
  EXPECT_GT(MaxDifference(changed, stamped), 100);
  markers().Clear();
}

// Markers with an animation, stepped by the manager's animation pass on a hand-driven clock.
class AnimatedMarkerStampTest : public MarkerStampTest {
protected:
  AnimatedMarkerStampTest() { SetClock(clock); }
  ~AnimatedMarkerStampTest() override { ResetClock(); }
  // The next frame's animation step, 100 ms on.
  void Step() {
    clock->AdvanceMs(100);
    manager.ShapesToDraw();
    manager.AnimationShapes();
  }
  // Each channel of P times A / 255, rounded to nearest.
  static uint32_t Scaled(uint32_t p, uint32_t a) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t t = ((p >> shift) & 0xFF) * a + 0x80;
      out |= ((t + (t >> 8)) >> 8) << shift;
    }
    return out;
  }
  // Forty frames of the fades already set on List's shapes: the stamped way gives the full way's
  // pixels, the fades pass more than thirty opacities, and the store keeps as many stamps as looks.
  template <class List, class DrawFn>
  void FadeThroughEveryOpacity(List& list, DrawFn draw, size_t looks) {
    std::vector<int> seen;
    for (int frame = 0; frame < 40; ++frame) {
      SCOPED_TRACE(frame);
      Step();
      const std::vector<uint32_t> stamped = draw();
      for (auto* shape : list) seen.push_back(shape->Opacity());
      if (frame % 4 == 0) {
        EXPECT_EQ(MaxDifference(stamped, AsPaths(list, draw)), 0);
      }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 30);
    EXPECT_EQ(list.Stamps().Count(), looks);
    list.Clear();
  }
  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000);
};

// Every step of an animation gives, on the stamped way, the pixels of drawing each marker the full
// way: the built-in icons moved, turned to their heading, faded, blinking, grown and shrunk or
// recoloured come from the store's stamps, and so do pictures moved or flipped through; a picture
// turned to its heading or faded, a field-of-view cone and the busy bar are drawn the full way
// (a marker with the busy bar among stamped ones keeps its place in the order).
TEST_F(AnimatedMarkerStampTest, EveryStepGivesThePixelsOfDrawingEachMarkerTheFullWay) {
  enum TLook { kIcon3D, kIconFlat, kPicture };
  // kKept: the built-in icons are the store's stamps; kNone: nothing is stamped; kAny: pictures
  // (their stamps live only through the pass).
  enum TStamps { kKept, kNone, kAny };
  using TMake = std::function<std::unique_ptr<TLWAnimationShape>(int k)>;
  const auto mover = [](bool heading, bool fades) {
    return [heading, fades](int k) -> std::unique_ptr<TLWAnimationShape> {
      // About 5 pixels a step at zoom 10, each marker on its own heading.
      auto move = std::make_unique<TLWAnimationMoveToDirection>(20000, 37.0 * k);
      move->Heading = heading;
      if (fades && k % 2 == 0) move->setAnimations(std::make_unique<TLWAnimationFade>(600));
      move->Start();
      return move;
    };
  };
  struct Case {
    const char* name;
    TLook look;
    TMake make;
    TStamps stamps;
    bool fov;
  } cases[] = {
      {"mover", kIcon3D, mover(false, false), kKept, false},
      {"mover turned to its heading", kIconFlat, mover(true, false), kKept, false},
      {"mover with a fade", kIcon3D, mover(true, true), kKept, false},
      {"fade, 3D", kIcon3D, [](int) { return std::make_unique<TLWAnimationFade>(1000); }, kKept, false},
      {"fade, flat", kIconFlat, [](int) { return std::make_unique<TLWAnimationFade>(700); }, kKept, false},
      {"blink", kIconFlat, [](int) { return std::make_unique<TlwAnimationBlink>(); }, kKept, false},
      {"scale, 3D", kIcon3D, [](int) { return std::make_unique<TLWAnimationScale>(); }, kKept, false},
      {"scale, flat",
       kIconFlat,
       [](int) {
         auto scale = std::make_unique<TLWAnimationScale>();
         scale->Step = 3;
         scale->MaxScale = 2.2;
         return scale;
       },
       kKept, false},
      {"colour and border swapped", kIcon3D,
       [](int) { return std::make_unique<TLWAnimationSwapColorBorderColor>(); }, kKept, false},
      {"colour and hover colour swapped", kIconFlat, [](int) { return std::make_unique<TLWAnimationShapeColor>(); },
       kKept, false},
      {"picture moved", kPicture, mover(false, false), kAny, false},
      {"picture turned to its heading", kPicture, mover(true, false), kAny, false},
      {"picture faded", kPicture, [](int) { return std::make_unique<TLWAnimationFade>(1000); }, kAny, false},
      {"pictures flipped through", kPicture,
       [](int k) {
         auto book = std::make_unique<TLWAnimationMarkerFilename>();
         book->Filenames = {k % 2 == 0 ? "frame-a" : "frame-b", "frame-c", k % 2 == 0 ? "frame-b" : "frame-a"};
         return book;
       },
       kAny, false},
      {"field-of-view radius", kIcon3D, [](int) { return std::make_unique<TLWAnimationRadiusFov>(); }, kNone, true},
      {"busy bar", kIcon3D, [](int) { return std::make_unique<TLWAnimationGraphicWait>(); }, kNone, false},
      {"busy bar beside movers", kIconFlat,
       [&](int k) -> std::unique_ptr<TLWAnimationShape> {
         if (k % 4 == 1) return std::make_unique<TLWAnimationGraphicWait>();
         return mover(false, true)(k);
       },
       kKept, false},
      // Stamped again once the busy bars are gone.
      {"mover after the busy bars", kIcon3D, mover(true, false), kKept, false},
  };
  const auto picture = [](int w, int h, double r, double g, double b) {
    auto p = std::make_shared<TBitmap>(w, h);
    cairo_t* cr = cairo_create(p->Surface());
    cairo_set_source_rgba(cr, r, g, b, 0.8);
    cairo_arc(cr, w / 2.0, h / 2.0, h / 2.0 - 0.7, 0, 6.3);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(p->Surface());
    return p;
  };
  manager.setGraphic("frame-a", picture(14, 12, 0.9, 0.2, 0.2));
  manager.setGraphic("frame-b", picture(17, 15, 0.2, 0.8, 0.3));
  manager.setGraphic("frame-c", picture(12, 18, 0.2, 0.3, 0.9));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayMarkers([&](TLWShapeMarker& m, int k) {
      if (c.look == kPicture) {
        m.setFilename(k % 2 == 0 ? "frame-a" : "frame-b");
      } else {
        m.setStyleIcon(c.look == kIcon3D ? si3D : siFlat);
        m.setWidth(14 + k % 3);
        m.setHeight(14 + k % 3);
        m.setBorderSize(2);
      }
      m.setColor(k % 2 == 0 ? 0xFF3060C0 : 0xC0E08020);
      m.setBorderColor(0xFF102050);
      m.setHoverColor(0xFF00E0E0);
      if (c.fov) m.setFOV(90);
      m.setAnimationShape(c.make(k));
    });
    // Over the frames: a blink hides every marker at once.
    long painted = 0;
    size_t kept = 0;
    for (int frame = 0; frame < 6; ++frame) {
      SCOPED_TRACE(frame);
      Step();
      markers().Stamps().Clear();
      const std::vector<uint32_t> stamped = DrawMarkers();
      kept += markers().Stamps().Count();
      const std::vector<uint32_t> drawn = AsPaths(markers(), [&] { return DrawMarkers(); });
      EXPECT_LE(MaxDifference(stamped, drawn), 8);
      painted += std::count_if(drawn.begin(), drawn.end(), [](uint32_t p) { return p != 0; });
    }
    EXPECT_GT(painted, 1000);
    if (c.stamps == kKept) {
      EXPECT_GE(kept, 6u);
    } else if (c.stamps == kNone) {
      EXPECT_EQ(kept, 0u);
    }
  }
  markers().Clear();
}

// A fade or a scale makes one stamp per picture it shows, not one per step: once every step of
// their cycles was drawn, the next cycles are drawn from the same stamps, none made or forgotten.
TEST_F(AnimatedMarkerStampTest, FadesAndScalesMakeOneStampPerPictureTheyShow) {
  LayMarkers([&](TLWShapeMarker& m, int k) {
    m.setStyleIcon(k % 2 == 0 ? si3D : siFlat);
    m.setWidth(14 + k % 3);
    m.setHeight(14 + k % 3);
    m.setColor(0xFF3060C0);
    if (k % 3 == 0)
      m.setAnimationShape(std::make_unique<TLWAnimationScale>());
    else
      m.setAnimationShape(std::make_unique<TLWAnimationFade>(k % 3 == 1 ? 1000 : 700));
  });
  // The fades turn every 10 and 7 steps, the scales every 5: 140 steps run each cycle whole.
  const auto run = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      Step();
      DrawMarkers();
    }
  };
  run(140);
  const size_t count = markers().Stamps().Count();
  const uint64_t generation = markers().Stamps().Generation();
  EXPECT_GT(count, 0u);
  run(140);
  EXPECT_EQ(markers().Stamps().Count(), count);
  EXPECT_EQ(markers().Stamps().Generation(), generation);
  markers().Clear();
}

// A translucent 3D icon fades as a whole: drawn the full way (on the map or into a bitmap of its
// own) it is the opaque icon composited at the marker's opacity (its discs do not show through
// one another), and the stamped way
// composites the opaque stamp of its size at that opacity, with the same pixels. Fades through
// every opacity make one stamp per size.
TEST_F(AnimatedMarkerStampTest, AFading3DIconIsItsOpaqueStampCompositedAtItsOpacity) {
  // Twelve markers of three sizes, apart from one another (some across a band of rows), on the
  // transparent canvas.
  const auto lay = [&](const std::function<void(TLWShapeMarker&, int)>& Fill) {
    markers().Clear();
    for (int k = 0; k < 12; ++k) {
      double lat, lng;
      world.XYToLatLng(40 + 70 * (k % 6), 64 + 90 * (k / 6) + k % 3, lat, lng);
      TLWShapeMarker& m = *markers().AddMarker(lat, lng);
      m.setStyleIcon(si3D);
      m.setWidth(14 + k % 3);
      m.setHeight(14 + k % 3);
      m.setColor(k % 3 == 1 ? 0xC0E08020 : 0xFF3060C0);  // a look per size
      m.setBorderColor(0xFF102050);
      Fill(m, k);
    }
  };
  // The picture of a marker drawn into a bitmap of its own (DrawTo), row after row.
  const auto own = [](TLWShapeMarker& m) {
    std::vector<uint32_t> pixels;
    const std::unique_ptr<TBitmap> bitmap = m.ToBitmap();
    TBitmapData data;
    EXPECT_TRUE(bitmap->Map(TMapAccess::Read, data));
    for (int y = 0; y < data.Height(); ++y)
      pixels.insert(pixels.end(), data.Scanline(y), data.Scanline(y) + data.Width());
    return pixels;
  };
  lay([](TLWShapeMarker&, int) {});
  const std::vector<uint32_t> opaque = AsPaths(markers(), [&] { return DrawMarkers(); });
  const std::vector<uint32_t> opaqueOwn = own(*markers().getMarker(1));
  for (int opacity : {99, 73, 50, 37, 1}) {
    SCOPED_TRACE(opacity);
    lay([&](TLWShapeMarker& m, int) { m.setOpacity(opacity); });
    const std::vector<uint32_t> drawn = AsPaths(markers(), [&] { return DrawMarkers(); });
    int wrong = 0;
    for (size_t i = 0; i < opaque.size(); ++i) wrong += drawn[i] != Scaled(opaque[i], OpacityAlpha(opacity));
    EXPECT_EQ(wrong, 0);
    const std::vector<uint32_t> faded = own(*markers().getMarker(1));
    ASSERT_EQ(faded.size(), opaqueOwn.size());
    wrong = 0;
    for (size_t i = 0; i < faded.size(); ++i) wrong += faded[i] != Scaled(opaqueOwn[i], OpacityAlpha(opacity));
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(std::count_if(faded.begin(), faded.end(), [](uint32_t p) { return p != 0; }), 100);
    markers().Stamps().Clear();
    const std::vector<uint32_t> stamped = DrawMarkers();
    EXPECT_EQ(MaxDifference(stamped, drawn), 0);
    EXPECT_EQ(markers().Stamps().Count(), 3u);
  }
  markers().Stamps().Clear();
  lay([](TLWShapeMarker& m, int k) { m.setAnimationShape(std::make_unique<TLWAnimationFade>(300 + 70 * k)); });
  FadeThroughEveryOpacity(markers(), [&] { return DrawMarkers(); }, 3);
}

// Points of interest stepped by the animation pass.
class AnimatedPoiStampTest : public AnimatedMarkerStampTest {};

// A point whose two opacities are one (as a fade sets them) fades as a whole: drawn the full way it
// is the opaque symbol composited at that opacity (its border does not show the fill through it),
// and the stamped way composites the opaque stamp of its look at that opacity, with the same
// pixels; fades through every opacity make one stamp per look.
TEST_F(AnimatedPoiStampTest, APointFadingAsAWholeIsItsOpaqueStampCompositedAtItsOpacity) {
  const TPOIShape shapes[] = {poiEllipse, poiRect, poiTriangle, poiDiamond, poiStar, poiCross};
  // Twelve points apart from one another (some across a band of rows), a look per k % 6.
  const auto lay = [&](const std::function<void(TLWShapePOI&, int)>& Fill) {
    pois().Clear();
    for (int k = 0; k < 12; ++k) {
      double lat, lng;
      world.XYToLatLng(40 + 70 * (k % 6), 64 + 90 * (k / 6) + k % 3, lat, lng);
      TLWShapePOI& p = *pois().AddPoi(lat, lng);
      p.setShape(shapes[k % 6]);
      p.setWidthHeight(14 + k % 2, 14 + k % 2);
      p.setBorderSize(1 + k % 2);
      p.setColor(k % 3 == 1 ? 0xC0E08020 : 0xFF3060C0);
      p.setBorderColor(0xFF102050);
      Fill(p, k);
    }
  };
  lay([](TLWShapePOI&, int) {});
  const std::vector<uint32_t> opaque = AsPaths(pois(), [&] { return Draw(); });
  for (int opacity : {99, 73, 50, 37, 1, 0}) {
    SCOPED_TRACE(opacity);
    lay([&](TLWShapePOI& p, int) {
      p.setOpacity(opacity);
      p.setFillOpacity(opacity);
    });
    const std::vector<uint32_t> drawn = AsPaths(pois(), [&] { return Draw(); });
    int wrong = 0;
    for (size_t i = 0; i < opaque.size(); ++i) wrong += drawn[i] != Scaled(opaque[i], OpacityAlpha(opacity));
    EXPECT_EQ(wrong, 0);
    pois().Stamps().Clear();
    EXPECT_EQ(MaxDifference(Draw(), drawn), 0);
    EXPECT_EQ(pois().Stamps().Count(), 6u);
  }
  pois().Stamps().Clear();
  lay([](TLWShapePOI& p, int k) { p.setAnimationShape(std::make_unique<TLWAnimationFade>(300 + 70 * k)); });
  FadeThroughEveryOpacity(pois(), [&] { return Draw(); }, 6);
}

// Fades out of step over many colours need more looks in one frame than the store keeps: it
// empties itself as it fills, within the pass, and the frame still gives the full way's pixels.
TEST_F(AnimatedMarkerStampTest, AFrameNeedingMoreLooksThanTheStoreKeepsGivesTheFullWaysPixels) {
  markers().Clear();
  for (int k = 0; k < 1200; ++k) {
    double lat, lng;
    world.XYToLatLng(10 + 20 * (k % 40), 10 + 20 * (k / 40), lat, lng);
    TLWShapeMarker* m = markers().AddMarker(lat, lng);
    m->setStyleIcon(siFlat);
    m->setWidth(14);
    m->setHeight(14);
    m->setColor(0xFF000000 | static_cast<TAlphaColor>(k % 40) * 0x050301);
    // Each row starts its fade 30 ms after the one above.
    if (k % 40 == 0) clock->AdvanceMs(30);
    m->setAnimationShape(std::make_unique<TLWAnimationFade>(1000));
  }
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    Step();
    const uint64_t before = markers().Stamps().Generation();
    const std::vector<uint32_t> stamped = DrawMarkers();
    EXPECT_NE(markers().Stamps().Generation(), before);  // emptied within the pass
    EXPECT_LE(markers().Stamps().Count(), 1024u);
    const std::vector<uint32_t> drawn = AsPaths(markers(), [&] { return DrawMarkers(); });
    EXPECT_LE(MaxDifference(stamped, drawn), 8);
  }
  markers().Clear();
}

// The manager's draw pass queues the stamps of a run of points (or of markers) and composites them
// before anything else is drawn: points, markers and lines interleaved by their z-index come out
// as drawing each shape as a path in that order, also within a second group drawn above.
TEST_F(MarkerStampTest, TheManagerKeepsTheDrawingOrderAcrossPointsMarkersAndLines) {
  TLWShapes* above = manager.getShapes("above");
  above->setZIndex(5);
  const auto at = [this](int x, int y, double& lat, double& lng) { world.XYToLatLng(x, y, lat, lng); };
  int z = 0;
  for (TLWShapes* g : {group, above}) {
    for (int k = 0; k < 12; ++k) {
      const int x = 120 + 45 * k + (g == above ? 12 : 0), y = 200 + (k % 3) * 9 + (g == above ? 7 : 0);
      double lat, lng, lat2, lng2;
      at(x, y, lat, lng);
      TLWShape* shape = nullptr;
      switch (k % 3) {
        case 0: {
          TLWShapePOI* p = g->Pois()->AddPoi(lat, lng);
          p->setWidthHeight(30, 30);
          p->setColor(0xFF3060C0);
          shape = p;
          break;
        }
        case 1: {
          TLWShapeMarker* m = g->Markers()->AddMarker(lat, lng);
          m->setStyleIcon(siFlat);
          m->setWidth(28);
          m->setHeight(28);
          m->setColor(0xFFE08020);
          shape = m;
          break;
        }
        default: {
          at(x - 40, y + 4, lat, lng);
          at(x + 40, y - 4, lat2, lng2);
          TLWShapeLine* l = g->Lines()->getLine(g->Lines()->Add(std::vector<double>{lat, lng, lat2, lng2}));
          l->setWeight(9);
          l->setColor(0xFF20A040);
          shape = l;
          break;
        }
      }
      shape->setZIndex(++z);
    }
  }
  const auto frame = [this] {
    ClearCanvas();
    manager.Draw();
    return Pixels();
  };
  frame();  // styles the shapes
  const std::vector<uint32_t> stamped = frame();
  EXPECT_GT(group->Pois()->Stamps().Count(), 0u);
  EXPECT_GT(group->Markers()->Stamps().Count(), 0u);
  for (TLWShapes* g : {group, above}) {
    g->Pois()->OnBeforeDraw = [](TLWCanvas&, TRect&, TLWShape*) {};
    g->Markers()->OnBeforeDraw = [](TLWCanvas&, TRect&, TLWShape*) {};
  }
  const std::vector<uint32_t> drawn = frame();
  EXPECT_LE(MaxDifference(stamped, drawn), 8);
  EXPECT_GT(std::count_if(drawn.begin(), drawn.end(), [](uint32_t p) { return p != 0; }), 5000);
}

// A batch large enough to be composited on several threads gives the pixels of drawing its stamps
// one by one in order, also where they pile up across band borders and hang over every edge.
// The store answers each look with the stamp kept for that very look: among many looks that
// differ in one field only (more than its memo of the looks found last has places), after a look
// is given a new stamp, and once the store forgot everything (a forgotten stamp is never handed
// out again).
TEST(PoiStampStoreTest, EachLookFindsItsOwnStampAndNoneOnceForgotten) {
  TLWPOIStamps store;
  const auto stampOf = [](int32_t Side) {
    TBitmap source(Side, Side);
    source.Clear(0xFF102030);
    return TLWStamp(source, 0, 0);
  };
  std::vector<TLWPOILook> looks;
  for (int k = 0; k < 300; ++k) {
    TLWPOILook look;
    look.Icon = si3D;
    look.Width = look.Height = 6 + k % 11;
    look.Opacity = look.FillOpacity = static_cast<float>(k / 11);
    if (k % 7 == 0) look.Fill = 0xFF000000u | static_cast<TAlphaColor>(k);
    if (k % 13 == 0) look.Dash = {2, static_cast<float>(k % 5 + 1)};
    looks.push_back(look);
  }
  std::vector<const TLWKeptStamp*> kept;
  for (size_t k = 0; k < looks.size(); ++k) kept.push_back(store.Add(looks[k], stampOf(1 + static_cast<int32_t>(k % 9))));
  for (int pass = 0; pass < 2; ++pass) {  // the second pass finds what the first one left in the memo
    for (size_t k = 0; k < looks.size(); ++k) {
      SCOPED_TRACE(k);
      const TLWKeptStamp* found = store.Find(looks[k]);
      ASSERT_EQ(found, kept[k]);
      EXPECT_TRUE(*found->Look == looks[k]);
      EXPECT_EQ(found->Stamp->Width(), 1 + static_cast<int32_t>(k % 9));
    }
  }
  TLWPOILook absent = looks[5];
  absent.Opacity = 99.5f;
  EXPECT_EQ(store.Find(absent), nullptr);
  // A look given a new stamp is found with it.
  const TLWKeptStamp* again = store.Add(looks[40], stampOf(20));
  EXPECT_EQ(store.Find(looks[40]), again);
  EXPECT_EQ(store.Find(looks[40])->Stamp->Width(), 20);
  store.Clear();
  for (const TLWPOILook& look : looks) EXPECT_EQ(store.Find(look), nullptr);
  const TLWKeptStamp* fresh = store.Add(looks[3], stampOf(4));
  EXPECT_EQ(store.Find(looks[3]), fresh);
  EXPECT_EQ(store.Find(looks[14]), nullptr);
}

TEST(StampBatchTest, ALargeBatchGivesThePixelsOfDrawingEachStampInTurn) {
  std::vector<TLWStamp> looks;
  for (int k = 0; k < 6; ++k) {
    TBitmap source(12 + 3 * k, 10 + 2 * k);
    cairo_t* cr = cairo_create(source.Surface());
    cairo_set_source_rgba(cr, 0.15 * k, 0.9 - 0.1 * k, 0.5, 0.35 + 0.1 * k);
    cairo_arc(cr, source.Width() / 2.0, source.Height() / 2.0, source.Height() / 2.0 - 0.5, 0, 6.3);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(source.Surface());
    looks.emplace_back(source, source.Width() / 2, source.Height() / 2);
  }
  std::vector<TLWStampAt> items;
  uint32_t seed = 12345;
  const auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  for (int i = 0; i < 30000; ++i)
    items.push_back(TLWStampAt{&looks[static_cast<size_t>(i % 6)], next(360) - 20, next(300) - 20});
  const auto pixels = [](TLWCanvas& c) {
    std::vector<uint32_t> out;
    TBitmapData data;
    EXPECT_TRUE(c.Bitmap()->Map(TMapAccess::Read, data));
    for (int y = 0; y < data.Height(); ++y) out.insert(out.end(), data.Scanline(y), data.Scanline(y) + data.Width());
    return out;
  };
  TLWCanvas batch(1.0), single(1.0);
  for (TLWCanvas* c : {&batch, &single}) {
    c->setSize(320, 260);
    c->Clear(0xFF204060);
  }
  ASSERT_TRUE(batch.DrawStamps(items.data(), items.size()));
  for (const TLWStampAt& item : items) ASSERT_TRUE(single.DrawStamps(&item, 1));
  const std::vector<uint32_t> whole = pixels(batch);
  EXPECT_TRUE(whole == pixels(single));
  // Within a clip box of whole pixels: the same pixels inside it, the background outside.
  const int cx0 = 37, cy0 = 45, cx1 = 251, cy1 = 199;
  TLWCanvas clipped(1.0);
  clipped.setSize(320, 260);
  clipped.Clear(0xFF204060);
  clipped.Canvas()->SetMatrix(TMatrix::CreateTranslation(7, 5));
  clipped.Canvas()->IntersectClipRect(TRectF{cx0 - 7.0f, cy0 - 5.0f, cx1 - 7.0f, cy1 - 5.0f});
  clipped.Canvas()->SetMatrix(TMatrix::Identity());
  ASSERT_TRUE(clipped.DrawStamps(items.data(), items.size()));
  const std::vector<uint32_t> inBox = pixels(clipped);
  int wrong = 0;
  for (int y = 0; y < 260; ++y)
    for (int x = 0; x < 320; ++x) {
      const size_t i = static_cast<size_t>(y) * 320 + static_cast<size_t>(x);
      const bool inside = x >= cx0 && x < cx1 && y >= cy0 && y < cy1;
      if (inside ? inBox[i] != whole[i] : inBox[i] != inBox[0]) ++wrong;
    }
  EXPECT_EQ(wrong, 0);

  // Handed over in runs of any size while helper threads composite the earlier ones, and fed
  // again after a finish: the same pixels.
  TLWCanvas streamed(1.0);
  streamed.setSize(320, 260);
  streamed.Clear(0xFF204060);
  {
    TLWStampStream stream(streamed);
    const size_t half = items.size() / 2;
    size_t at = 0;
    for (size_t run : {size_t{1}, size_t{7}, size_t{5000}, size_t{3}, size_t{0}, half - 5011}) {
      ASSERT_TRUE(stream.Add(items.data() + at, run));
      at += run;
    }
    EXPECT_EQ(stream.Pending(), half);
    stream.Finish();
    EXPECT_EQ(stream.Pending(), 0u);
    ASSERT_TRUE(stream.Add(items.data() + at, items.size() - at));
  }  // finished by the destructor
  EXPECT_TRUE(pixels(streamed) == whole);

  // A drawing pass queueing stamps one at a time hands long runs to a stream as it goes.
  TLWCanvas queued(1.0);
  queued.setSize(320, 260);
  queued.Clear(0xFF204060);
  TLWPOIStamps store;
  store.BeginBatch(queued);
  for (const TLWStampAt& item : items) ASSERT_TRUE(store.Draw(queued, *item.Stamp, item.X, item.Y));
  store.EndBatch();
  EXPECT_TRUE(pixels(queued) == whole);

  // A canvas that takes no stamps takes no run either.
  TLWCanvas other(1.0);
  other.setSize(50, 50);
  TBitmap foreign(32, 32);
  TCairoCanvas foreignCanvas(foreign);
  other.setCanvas(&foreignCanvas);
  TLWStampStream refused(other);
  EXPECT_FALSE(refused.Add(items.data(), 10));
}


// Labelled markers composited from stamps give the pixels of drawing each marker and its label
// the full way, in the same order: a label under the markers drawn after it (the places overlap)
// and over those drawn before, in every box style and side, with a connector, as outlined text,
// keeping the canvas's opacities, and beside pictures.
TEST_F(MarkerStampTest, LabelledMarkersGiveThePixelsOfDrawingEachMarkerAndItsLabel) {
  struct Case {
    const char* name;
    TLabelShapeStyle style;
    TLabelShapeAlign align;
    TLabelShapeColorType colors;
    bool connector, shadowText, transparent;
    int markerOpacity;
    TLWStyleIcon icon;
    bool withPicture;
  } cases[] = {
      {"box above", lsRectangle, laTop, lcShape, false, false, false, 100, si3D, false},
      {"rounded box on the right, connector", lsRoundRect, laRight, lcContrasting, true, false, false, 100, siFlat, false},
      {"outlined text below", lsTransparent, laBottom, lcColor, false, true, false, 100, si3D, false},
      {"canvas opacities, translucent 3D", lsRectangle, laLeft, lcInvertShape, true, false, true, 60, si3D, false},
      {"canvas opacities, translucent flat", lsRectangle, laCenter, lcShape, false, false, true, 60, siFlatNoBorder, false},
      {"beside pictures", lsRectangle, laTop, lcShape, true, false, true, 100, siFlat, true},
  };
  auto picture = std::make_shared<TBitmap>(12, 10);
  picture->Clear(0xFF20C040);
  TLabelShape& labels = *markers().Labels();
  labels.setVisible(true);
  labels.setFontSize(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    labels.setStyle(c.style);
    labels.setAlign(c.align);
    labels.setColorType(c.colors);
    labels.setConnectorLine(c.connector);
    labels.setShadowText(c.shadowText);
    labels.setTransparent(c.transparent);
    labels.setFillOpacity(70);
    LayMarkers([&](TLWShapeMarker& m, int k) {
      m.setDescription("Label " + std::to_string(k));
      m.setStyleIcon(c.icon);
      m.setWidth(16 + k % 3);
      m.setHeight(16 + k % 3);
      m.setColor(k % 2 == 0 ? 0xFF3060C0 : 0xC0E08020);
      m.setBorderColor(0xFF102050);
      m.setOpacity(c.markerOpacity);
      if (c.withPicture && k % 2 == 1) m.setGraphic(picture);
    });
    labels.BeginPass();
    const std::vector<uint32_t> stamped = DrawMarkers();
    const int32_t stampedLabels = labels.FCount_Draw;
    EXPECT_GT(markers().Stamps().Count(), 0u);
    markers().Stamps().Clear();
    labels.BeginPass();
    const std::vector<uint32_t> drawn = AsPaths(markers(), [&] { return DrawMarkers(); });
    EXPECT_EQ(markers().Stamps().Count(), 0u);
    EXPECT_EQ(stampedLabels, labels.FCount_Draw);
    EXPECT_GT(stampedLabels, 6);
    EXPECT_LE(MaxDifference(stamped, drawn), 8);
  }
  markers().Clear();
}

}  // namespace
}  // namespace orvane
