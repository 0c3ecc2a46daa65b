// The manager's SVG store and the markers that draw from it; the busy indicator of a marker whose
// picture loads.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "groups/ulwShapesGroup_svg.h"
#include "groups/ulwShapesGroup_wait.h"
#include "marker_fixture.h"
#include "support/lwTestServer.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane {
namespace {

using test::kViewLat;
using test::kViewLng;
using test::SameRgb;

constexpr TAlphaColor kSvgRed = 0xFFFF0000;
// The run of blanks and the line break between the two paths are part of the expected text,
// because extracted data is compared character for character.
const std::string kPinData = "M0 0 L20 0           L20 12 L0 12 Z\r\nM9 5 L11 5 L11 7 Z";

// Binary mode keeps the file's line breaks as they are. A file that cannot be opened gives an
// empty string, which shows up as a failed comparison in the test.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ORVANE_TEST_DATA) + "/svg/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SvgWaitTest : public test::MapViewTest {
protected:
  TLWShapeMarkerList& markers() { return *group->Markers(); }
  TLWShapeMarker* Add() {
    TLWShapeMarker* m = markers().AddMarker(kViewLat, kViewLng);
    m->UpdateStyle();
    return m;
  }
  void DrawAll() {
    ClearCanvas();
    for (TLWShapeMarker* m : markers()) {
      m->UpdateStyle();
      m->ShowOnMap(false);
    }
    markers().Draw();
  }
  // The cast gives null both for a marker without an animation and for one with another kind, so
  // both count as not waiting.
  static bool Waiting(const TLWShapeMarker* m) {
    return dynamic_cast<TLWAnimationGraphicWait*>(m->Animation()) != nullptr;
  }
};

TEST_F(SvgWaitTest, PathDataIsExtractedFromEveryPathElement) {
  // A path element without a d attribute is passed over and the next one supplies the data. A
  // value whose closing quote is missing yields nothing, not the rest of the text.
  struct Case {
    const char* what;
    std::string text;
    std::string data;
  } cases[] = {
      {"the fixture", ReadFixture("pin.svg"), kPinData},
      {"no path", "<svg><rect width=\"3\" height=\"3\"/></svg>", ""},
      {"path without d", "<svg><path fill=\"red\"/><path d=\"M1 1\"/></svg>", "M1 1"},
      {"an attribute ending in d is not d", "<path id=\"x\" pd=\"M9 9\" d=\"M2 2\"/>", "M2 2"},
      {"no closing quote", "<path d=\"M3 3", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TLWSVGDataManager::ExtractData(c.text), c.data) << c.what;
}

TEST_F(SvgWaitTest, StoreKeysTextsAndSourcesOnce) {
  test::TestServer server;
  server.On("/pin.svg", [](const test::TRecordedRequest&, test::TTestResponse& r) { r.Body = ReadFixture("pin.svg"); });
  server.On("/page.svg", [](const test::TRecordedRequest&, test::TTestResponse& r) { r.Body = "<html>no</html>"; });
  TLWSVGDataManager& store = manager.svgdata();
  EXPECT_EQ(&store, &manager.SvgData());
  const int32_t a = store.Add("M0 0 L1 1");
  // The text with a line break gets the same index as the text without it, so breaks are dropped
  // before the lookup.
  EXPECT_EQ(store.Add("M0 0\r\n L1 1"), store.Add("M0 0 L1 1")) << "line breaks do not make a new entry";
  EXPECT_EQ(store.Add("M0 0 L1 1"), a);
  EXPECT_NE(store.Add("M0 0 L2 2"), a);
  // A name without ".svg" is path data; it and the same text added later share one entry.
  const int32_t b = store.Load("M5 5 L6 6");
  EXPECT_EQ(store.getData(b), "M5 5 L6 6");
  EXPECT_EQ(store.Add("M5 5 L6 6"), b);
  // A file and an address are read once.
  const int32_t file = store.Load(std::string(ORVANE_TEST_DATA) + "/svg/pin.svg");
  EXPECT_EQ(store.getData(file), kPinData);
  const int32_t url = store.Load(server.Url("/pin.svg"));
  EXPECT_EQ(store.getData(url), kPinData);
  EXPECT_EQ(store.Load(server.Url("/pin.svg")), url);
  // The address was loaded twice but requested once: the second Load returned the stored index.
  // This check must stay ahead of the request for /page.svg, which would raise the count.
  EXPECT_EQ(server.RequestCount(), 1u);
  // Nothing stored: a missing file, a page without path data.
  const int32_t count = store.Count();
  EXPECT_EQ(store.Load("/no/such/file.svg"), -1);
  EXPECT_EQ(store.Load(server.Url("/page.svg")), -1);
  EXPECT_EQ(store.Count(), count);
  EXPECT_EQ(store.getData(-1), "");
  EXPECT_EQ(store.getData(count), "");
}

TEST_F(SvgWaitTest, MarkerDrawsAnSvgSourceFromTheStoreAndFallsBackToThePin) {
  TLWShapeMarker* m = Add();
  m->setColor(kSvgRed);
  m->setFilename(std::string(ORVANE_TEST_DATA) + "/svg/PIN.SVG.missing");
  EXPECT_EQ(m->filename(), "");
  EXPECT_NE(m->GraphicError().find("no SVG path data"), std::string::npos);
  EXPECT_EQ(m->StyleIcon(), si3D);
  DrawAll();
  EXPECT_GT(Alpha(400, 300), 0) << "the pin";

  const std::string name = std::string(ORVANE_TEST_DATA) + "/svg/pin.svg";
  m->setFilename(name);
  EXPECT_EQ(m->StyleIcon(), siSVG);
  // For an SVG source, Icon is the index of the path data in the manager's store, which is how two
  // markers of one file come to share an entry.
  ASSERT_GE(m->Icon(), 0);
  EXPECT_EQ(manager.svgdata().getData(m->Icon()), kPinData);
  EXPECT_EQ(m->filename(), name);
  DrawAll();
  // The middle of the 20 x 12 shape, (10, 6), falls on the slanted edge of the small second path,
  // so the wide tolerance allows for blended pixels.
  EXPECT_TRUE(SameRgb(Pixel(400, 300), kSvgRed, 40)) << std::hex << Pixel(400, 300);
  EXPECT_EQ(Alpha(400, 300 - 30), 0);
  // A second marker of the same file shares the entry.
  TLWShapeMarker* other = Add();
  other->setFilename(name);
  EXPECT_EQ(other->Icon(), m->Icon());
}

TEST_F(SvgWaitTest, BusyIndicatorStepsBackAndForthAndDrawsItsBar) {
  TLWAnimationGraphicWait wait(0);
  EXPECT_EQ(wait.Timing(), 250);
  // The position climbs from 0 to 3 and goes back down without repeating either end. The sequence
  // stops at 2, the position that the drawing checks below are worked out for.
  const int expected[] = {1, 2, 3, 2, 1, 0, 1, 2};
  for (int want : expected) {
    wait.Animation();
    EXPECT_EQ(wait.Position(), want);
  }
  // Position 2: the bar spans the rectangle 11..22 pixels below its top, the block 8..16 from
  // its left.
  ClearCanvas();
  wait.Opacity = 100;
  canvas.setFillOpacity(100);
  wait.Draw(canvas, TRect{100, 100, 140, 140}, nullptr);
  // The rectangle starts at (100, 100). Row 116 is 16 below its top, inside the bar's 11..22,
  // while 108 and 126 are outside it. Column 112 is 12 from the left, inside the block's 8..16;
  // 102 and 138 show the bar beside it.
  struct Probe {
    int x, y;
    TAlphaColor colour;  // 0: untouched
  } probes[] = {
      {102, 116, wait.BackgroundColor}, {138, 116, wait.BackgroundColor}, {112, 116, wait.Color},
      {102, 108, 0},                    {102, 126, 0},                    {145, 116, 0},
  };
  for (const Probe& p : probes) {
    if (p.colour == 0)
      EXPECT_EQ(Alpha(p.x, p.y), 0) << p.x << "," << p.y;
    else
      EXPECT_TRUE(SameRgb(Pixel(p.x, p.y), p.colour, 8)) << p.x << "," << p.y << std::hex << " " << Pixel(p.x, p.y);
  }
}

TEST_F(SvgWaitTest, BusyIndicatorShowsOnlyWhileAPictureLoads) {
  test::TestServer server;
  server.On("/slow.png", [](const test::TRecordedRequest&, test::TTestResponse& r) {
    // The delay keeps the picture pending long enough for the test to see the indicator straight
    // after setFilename.
    r.DelayMs = 100;
    TBitmap b(6, 6);
    b.Clear(kSvgRed);
    std::vector<uint8_t> png;
    b.SaveToBytes(png);
    r.Body.assign(png.begin(), png.end());
  });
  server.On("/gone.png", [](const test::TRecordedRequest&, test::TTestResponse& r) { r.Status = 404; });
  manager.GraphicPool()->setMaxAttempts(1);
  struct Case {
    const char* what;
    std::string name;
    bool waitsFirst;
  } cases[] = {
      {"slow picture", server.Url("/slow.png"), true},
      {"missing picture", server.Url("/gone.png"), true},
      {"data URI", "data:image/png;base64,iVBORw0KGgo=", false},
  };
  for (const Case& c : cases) {
    markers().Clear();
    TLWShapeMarker* m = Add();
    m->setWaitAnimation(true);
    m->setFilename(c.name);
    EXPECT_EQ(Waiting(m), c.waitsFirst) << c.what;
    // Drawn over the marker while it waits; gone once the picture arrived or failed for good.
    EXPECT_TRUE(PumpUntil([&] { return m->Graphic() != nullptr || m->filename().empty(); }, [&] { DrawAll(); }))
        << c.what;
    DrawAll();
    EXPECT_FALSE(Waiting(m)) << c.what;
  }
  // Without WaitAnimation nothing is attached.
  markers().Clear();
  TLWShapeMarker* m = Add();
  // The added query makes this a different name from the first case, so the picture is not already
  // in the pool and really has to load.
  m->setFilename(server.Url("/slow.png?again"));
  EXPECT_FALSE(Waiting(m));
}

}  // namespace
}  // namespace orvane
