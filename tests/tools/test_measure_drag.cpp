// Dragging a handle of a long measured line: the frames of the drag stroke only the segments
// about the dragged vertex, and show the same picture as the whole line drawn anew.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "measure_fixture.h"
#include "core/ulwMapUtil_geodesy.h"
#include "platform/lwThreads_budget.h"
#include "shapes/ulwNativeShape_line.h"
#include "tools/ulwNativeMeasureMap.h"

namespace orvane::test {
namespace {

constexpr int kVertices = 700;

class MeasureDragTest : public MeasureTest {
protected:
  void SetUp() override {
    MeasureTest::SetUp();
    tool->setVisible(true);
    line = tool->Line();
    ASSERT_NE(line, nullptr);
    // A walk over the view, a vertex every few pixels, crossing itself many times.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(-6, 6);
    std::vector<double> pts;
    double px = 40, py = 40;
    for (int i = 0; i < kVertices; ++i) {
      px = std::clamp(px + step(rng) + 0.3, 20.0, 380.0);
      py = std::clamp(py + step(rng) + (i % 200 < 100 ? 0.3 : -0.3), 20.0, 280.0);
      const TLatLng p = map->FromXYToLatLng(static_cast<int32_t>(px), static_cast<int32_t>(py));
      pts.push_back(p.Lat);
      pts.push_back(p.Lng);
    }
    line->BeginUpdate();
    line->Clear();
    line->Add(pts);
    line->EndUpdate();
    line->UpdateShapeText();
    points = pts;
    Render();
  }
  // The frame rendered anew, its pixels.
  std::vector<uint32_t> Frame() {
    map->RepaintMap(false);
    const TBitmap* picture = map->LWCanvas()->Bitmap();
    cairo_surface_t* s = picture->Surface();
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    std::vector<uint32_t> out;
    out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * stride);
      out.insert(out.end(), row, row + w);
    }
    return out;
  }
  // The frame rendered anew without the edit handles (shown again after), which a drag lights
  // and a rebuild of them orders and colours anew: the pixels of the line and its texts.
  std::vector<uint32_t> LineFrame() {
    line->Shapes()->setVisible(false);
    std::vector<uint32_t> out = Frame();
    line->Shapes()->setVisible(true);
    return out;
  }
  // Pixels of the two frames whose channels differ by more than Tolerance, but for those within
  // 10 pixels of Handle (the dragged handle is drawn lit during the drag).
  static int Differing(const std::vector<uint32_t>& A, const std::vector<uint32_t>& B, int Tolerance,
                       std::pair<float, float> Handle = {-100.0f, -100.0f}) {
    EXPECT_EQ(A.size(), B.size());
    const int width = 400;
    int n = 0;
    for (size_t i = 0; i < std::min(A.size(), B.size()); ++i) {
      const float x = static_cast<float>(static_cast<int>(i) % width);
      const float y = static_cast<float>(static_cast<int>(i) / width);
      if (std::abs(x - Handle.first) <= 10 && std::abs(y - Handle.second) <= 10) continue;
      for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((A[i] >> shift) & 0xFF), b = static_cast<int>((B[i] >> shift) & 0xFF);
        if (std::abs(a - b) > Tolerance) {
          ++n;
          break;
        }
      }
    }
    return n;
  }
  // Pixels where the line shows in the frame (not the map's empty colour).
  static int Drawn(const std::vector<uint32_t>& A) {
    return static_cast<int>(std::count_if(A.begin(), A.end(), [&](uint32_t p) { return p != A.front(); }));
  }
  // Presses on the handle of vertex Index and starts the drag (the map takes the pointer's offset
  // at the first move, of one pixel).
  std::pair<float, float> Press(int32_t Index) {
    const auto at = At(line->Path(Index));
    MoveTo(at.first, at.second);
    MoveTo(at.first, at.second);
    Down(at.first, at.second);
    MoveTo(at.first + 1, at.second);
    return {at.first + 1, at.second};
  }

  TLWShapeLine* line = nullptr;
  std::vector<double> points;  // the line's vertices as made, (lat, lng) pairs
};

// While a vertex is dragged, a frame strokes the few segments about it (the rest is painted from
// pictures made once), whether the vertex moved since the last frame or not; the drag's end
// strokes the whole line again.
TEST_F(MeasureDragTest, DragFramesStrokeOnlyTheSegmentsAboutTheVertex) {
  Frame();
  EXPECT_EQ(line->StrokedSegments(), 2 * (kVertices - 1)) << "the border and the dashed line, whole";
  auto at = Press(kVertices / 2);
  Frame();  // the first frame of the drag
  for (int step = 0; step < 6; ++step) {
    at = {at.first + (step % 2 == 0 ? 3.0f : -2.0f), at.second + 2.0f};
    MoveTo(at.first, at.second);
    Frame();
    EXPECT_LE(line->StrokedSegments(), 8) << "a drag step " << step;
    Frame();
    EXPECT_LE(line->StrokedSegments(), 8) << "a repaint during the drag " << step;
  }
  Up(at.first, at.second);
  Frame();
  EXPECT_EQ(line->StrokedSegments(), 2 * (kVertices - 1)) << "after the drag, the whole line";
}

// The frames of a drag show what the whole strokes show: the pictures, the moving segments and
// their joins in their layers, for vertices at the start, inside and at the end of the line, and
// after the view moved during the drag (the pictures made again). The reference is the frame
// after the drag ended at the same place, drawn whole. Small differences are the antialiased
// edges of the neighbouring segments, painted twice.
TEST_F(MeasureDragTest, DragFramesMatchTheWholeLine) {
  struct Case {
    const char* name;
    int32_t vertex;
    bool pan;
  };
  for (const Case& c : {Case{"first vertex", 0, false}, Case{"inside", kVertices / 3, false},
                        Case{"last vertex", kVertices - 1, false}, Case{"view moved", kVertices / 2, true}}) {
    SCOPED_TRACE(c.name);
    const auto at = Press(c.vertex);
    if (c.pan) {
      Frame();
      map->setCenter(map->latitude() + 0.001, map->longitude() + 0.002);
    }
    Frame();
    const std::vector<uint32_t> first = Frame();  // the pictures in use
    EXPECT_LE(line->StrokedSegments(), 8);
    Up(at.first, at.second);
    const std::vector<uint32_t> whole = Frame();
    EXPECT_EQ(line->StrokedSegments(), 2 * (kVertices - 1));
    ASSERT_GT(Drawn(whole), 10000) << "the line covers much of the view";
    EXPECT_LT(Differing(first, whole, 8, at), 24);
    EXPECT_LT(Differing(first, whole, 80, at), 12);
    Render();
  }
}

// The press on a handle makes the pictures of the drag that may follow (on helper threads, or at
// the press itself with a budget of one thread): the first frame of the drag strokes only the
// segments about the vertex, a frame drawn between the press and the first move (the handle shown
// pressed) keeps them, and that first frame shows what the whole line drawn anew shows. A line,
// view or look changed between the press and the first move, or a click (a press without a drag)
// before, never has the first frame draw from pictures of the line as it was: they are made again
// in the frame.
TEST_F(MeasureDragTest, TheFirstDragFrameDrawsFromPicturesMadeAtThePress) {
  enum TChange { None, Pan, Zoom, MoveVertex, AddVertex, Colour, ClickBefore };
  struct Case {
    const char* name;
    unsigned threads;  // the helper thread budget (0: the default)
    bool pressFrame;   // a frame between the press and the first move
    TChange change;    // between the press and the first move
  };
  const Case cases[] = {
      {"helper threads", 0, false, None},
      {"helper threads, frame at the press", 0, true, None},
      {"one helper thread", 2, false, None},
      {"at the press", 1, false, None},
      {"at the press, frame at the press", 1, true, None},
      {"view panned", 0, true, Pan},
      {"view zoomed", 0, false, Zoom},
      {"another vertex moved", 0, false, MoveVertex},
      {"vertex added", 0, true, AddVertex},
      {"border colour changed", 0, false, Colour},
      {"border colour changed, at the press", 1, false, Colour},
      {"a click, then the view panned", 0, false, ClickBefore},
  };
  struct RestoreBudget {
    ~RestoreBudget() { SetHelperThreadBudget(0); }
  } restoreBudget;
  const int32_t vertex = kVertices / 2;
  const TAlphaColor border = line->BorderColor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetHelperThreadBudget(c.threads);
    auto at = At(line->Path(vertex));
    if (c.change == ClickBefore) {
      MoveTo(at.first, at.second);
      MoveTo(at.first, at.second);
      Down(at.first, at.second);
      Up(at.first, at.second);
      Frame();
      EXPECT_EQ(line->StrokedSegments(), 2 * (kVertices - 1)) << "a click, no drag";
      clock->AdvanceMs(2000);  // no double click with the press below
      map->setCenter(map->latitude() - 0.002, map->longitude() + 0.001);
      Render();
      at = At(line->Path(vertex));
    }
    MoveTo(at.first, at.second);
    MoveTo(at.first, at.second);
    Down(at.first, at.second);
    if (c.pressFrame) {
      Frame();
      EXPECT_EQ(line->StrokedSegments(), 2 * (kVertices - 1)) << "the press's frame, before any move";
    }
    switch (c.change) {
      case Pan:
        map->setCenter(map->latitude() + 0.001, map->longitude() + 0.002);
        break;
      case Zoom:
        map->SetZoom(13);
        break;
      case MoveVertex:
        line->setPoint(vertex + 40, line->Path(vertex + 40)->FLat + 0.002, line->Path(vertex + 40)->FLng);
        break;
      case AddVertex:
        line->Add(line->Path(line->Count() - 1)->FLat + 0.0002, line->Path(line->Count() - 1)->FLng + 0.0002);
        break;
      case Colour:
        line->setBorderColor(0xFFFFD000);
        break;
      case None:
      case ClickBefore:
        break;
    }
    MoveTo(at.first + 1, at.second);
    const std::vector<uint32_t> first = LineFrame();
    const bool stale = c.change != None && c.change != ClickBefore;
    if (stale) {
      EXPECT_GT(line->StrokedSegments(), 8) << "pictures of the line as it was are not shown";
    } else {
      EXPECT_LE(line->StrokedSegments(), 8) << "the pictures were made at the press";
    }
    // The reference: the same vertices drawn whole once the drag is over (the release may have
    // moved the vertex, or added one where no drag started: they are put back).
    std::vector<double> shown;
    for (int32_t i = 0; i < line->Count(); ++i) {
      shown.push_back(line->Path(i)->FLat);
      shown.push_back(line->Path(i)->FLng);
    }
    Up(at.first + 1, at.second);
    Render();
    line->BeginUpdate();
    line->Clear();
    line->Add(shown);
    line->EndUpdate();
    line->UpdateShapeText();
    const std::vector<uint32_t> whole = LineFrame();
    EXPECT_GE(line->StrokedSegments(), 2 * (kVertices - 1)) << "after the drag, the whole line";
    ASSERT_GT(Drawn(whole), 10000) << "the line covers much of the view";
    EXPECT_LT(Differing(first, whole, 8, at), 24);
    EXPECT_LT(Differing(first, whole, 80, at), 12);
    // The next case starts from the same line and view.
    line->setBorderColor(border);
    map->SetZoom(12);
    map->setCenter(45, 5);
    line->BeginUpdate();
    line->Clear();
    line->Add(points);
    line->EndUpdate();
    line->UpdateShapeText();
    MoveTo(2, 2);
    clock->AdvanceMs(2000);
    Render();
  }
}

// After a drag of several steps the line is drawn whole again, its dashes in their exact phase:
// the same picture as the same vertices set anew (which draws without any drag picture).
TEST_F(MeasureDragTest, AfterTheDragTheLineIsDrawnExactly) {
  auto at = Press(kVertices / 2);
  for (int step = 0; step < 5; ++step) {
    at = {at.first + 3.0f, at.second + 1.0f};
    MoveTo(at.first, at.second);
    Frame();
  }
  Up(at.first, at.second);
  MoveTo(2, 2);  // off the handle, which is drawn lit while hovered
  const std::vector<uint32_t> afterDrag = Frame();
  std::vector<double> pts;
  for (int32_t i = 0; i < line->Count(); ++i) {
    pts.push_back(line->Path(i)->FLat);
    pts.push_back(line->Path(i)->FLng);
  }
  line->BeginUpdate();
  line->Clear();
  line->Add(pts);
  line->EndUpdate();
  Render();
  const std::vector<uint32_t> anew = Frame();
  EXPECT_EQ(Differing(afterDrag, anew, 0), 0);
}

// A drag step measures only the segments about the moved vertex; the figures stay those of the
// vertices measured anew, in distance mode (the length, then every vertex's distance from the
// start) and in area mode (the area and the perimeter), for vertices at the ends and inside.
TEST_F(MeasureDragTest, TheFiguresOfADragAreThoseOfTheVerticesMeasuredAnew) {
  std::vector<double> pts;
  for (int32_t i = 0; i < line->Count(); ++i) {
    pts.push_back(line->Path(i)->FLat);
    pts.push_back(line->Path(i)->FLng);
  }
  TLWShapes* reference = map->ShapesGroup()->getShapes("reference");
  const auto ringOf = [](TLWShapeLine* Shape) {
    std::vector<TLatLng> ring;
    for (int32_t i = 0; i < Shape->Count(); ++i) ring.push_back(TLatLng{Shape->Path(i)->FLng, Shape->Path(i)->FLat});
    return ring;
  };
  const auto pathOf = [](TLWShapeLine* Shape) {
    std::vector<double> path;
    for (int32_t i = 0; i < Shape->Count(); ++i) {
      path.push_back(Shape->Path(i)->FLat);
      path.push_back(Shape->Path(i)->FLng);
    }
    return path;
  };
  struct Case {
    const char* name;
    bool area;
    int32_t vertex;
  };
  for (const Case& c : {Case{"distance, first vertex", false, 0}, Case{"distance, inside", false, kVertices / 2},
                        Case{"distance, last vertex", false, kVertices - 1}, Case{"area, first vertex", true, 0},
                        Case{"area, inside", true, kVertices / 3}}) {
    SCOPED_TRACE(c.name);
    tool->setMeasureArea(c.area);
    TLWShapeLine* shape = c.area ? static_cast<TLWShapeLine*>(tool->Polygon()) : tool->Line();
    ASSERT_NE(shape, nullptr);
    shape->BeginUpdate();
    shape->Clear();
    shape->Add(pts);
    shape->EndUpdate();
    shape->UpdateShapeText();
    Render();
    auto at = At(shape->Path(c.vertex));
    MoveTo(at.first, at.second);
    MoveTo(at.first, at.second);
    Down(at.first, at.second);
    for (int step = 0; step < 8; ++step) {
      at = {at.first + (step % 3 == 0 ? -4.0f : 3.0f), at.second + (step % 2 == 0 ? 2.0f : -5.0f)};
      MoveTo(at.first, at.second);
      Frame();
      // The same vertices measured anew, by a line of their own.
      TLWShapeLine* fresh = reference->AddLine();
      fresh->Add(pathOf(shape));
      double km = fresh->Distance();
      if (c.area) {
        const TLWPointLine* first = shape->Path(0);
        const TLWPointLine* last = shape->Path(shape->Count() - 1);
        km += DistanceFrom(last->FLat, last->FLng, first->FLat, first->FLng);
        const double km2 = GeodesicPolygonArea(ringOf(shape));
        EXPECT_NEAR(tool->Area(), km2, km2 * 1e-9) << "step " << step;
      }
      EXPECT_NEAR(tool->Distance(), km, km * 1e-9) << "step " << step;
      if (!c.area) {
        shape->Distance();
        for (int32_t i = 0; i < shape->Count(); i += 97)
          ASSERT_EQ(shape->Path(i)->FDistance, fresh->Path(i)->FDistance) << "vertex " << i << ", step " << step;
        ASSERT_EQ(shape->Path(shape->Count() - 1)->FDistance, fresh->Path(fresh->Count() - 1)->FDistance);
      }
      reference->Clear();
    }
    EXPECT_NE(pathOf(shape), pts) << "the vertex moved";
    Up(at.first, at.second);
    Render();
  }
}

}  // namespace
}  // namespace orvane::test
