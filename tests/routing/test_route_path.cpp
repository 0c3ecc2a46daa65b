// The route model: a route point's plain text and its GPX and KML forms (also opened by GDAL's
// ogrinfo as whole documents), the route path's list operations, and a request's defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/ulwMapUtil_kml.h"
#include "routing/ulwRoutePath.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

// Each row pairs raw instruction HTML with the plain text expected of it. Tags go whatever their
// case, entities are decoded and outer white space is trimmed. A closing div becomes one CR LF,
// even when another div opens right after it, and leaves nothing when it ends the text.
TEST(RoutePathPoint, TextFlattensTheInstructionHtml) {
  const struct {
    const char* instructions;
    const char* text;
  } cases[] = {
      {"", ""},
      {R"(<div style="font-size:0.9em">Turn left</div>)", "Turn left"},
      {R"(<DIV STYLE="FONT-SIZE:0.9EM">Turn left</DIV>)", "Turn left"},
      {R"(Turn <b>left</b></div><div style="font-size:0.9em">onto Rue &amp; Co</div>)", "Turn left\r\nonto Rue & Co"},
      {"Head north</div>Continue", "Head north\r\nContinue"},
      {"  \t<b>Arrive</b>\r\n ", "Arrive"},
  };
  for (const auto& c : cases) {
    TLWRoutePathPoint p(1, 2, -9999, 0, c.instructions);
    EXPECT_EQ(p.Text(), c.text) << c.instructions;
  }
}

TEST(RoutePathPoint, GpxAndKmlFormsKeepTheirXmlWhateverTheText) {
  // A point without instructions leaves name and desc out of its GPX, but keeps both elements,
  // empty, in its KML. The altitude -9999 is written as 0 in the KML coordinates, which put
  // longitude first.
  TLWRoutePathPoint bare(48.5, -2.25, -9999, 0, "");
  EXPECT_EQ(bare.ToGpx(), R"(<wpt lat="48.5" lon="-2.25"></wpt>)");
  EXPECT_EQ(bare.ToKml(),
            "<Placemark><name><![CDATA[]]></name><description><![CDATA[]]></description>"
            "<Point><coordinates>-2.25,48.5,0</coordinates></Point></Placemark>");
  // "]]>" would end a CDATA section early, so it is split over two: "]]" closes the first and ">"
  // opens the next. The name holds the flattened text and desc the HTML as given. The small
  // latitude comes out in exponent form, 1E-5.
  TLWRoutePathPoint p(0.00001, 179.5, 12, 30, "<b>Exit ]]> here</b>");
  EXPECT_EQ(p.ToGpx(),
            R"(<wpt lat="1E-5" lon="179.5"><name><![CDATA[Exit ]]]]><![CDATA[> here]]></name>)"
            R"(<desc><![CDATA[<b>Exit ]]]]><![CDATA[> here</b>]]></desc></wpt>)");
}

using test::RunTool;

TEST(RoutePathPoint, GdalOpensTheGpxAndKmlOfARoute) {
  if (!test::HaveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  TLWRoutePath path;
  // Accents, quotes, "]]>" and entities together: the name must come back decoded, while desc
  // still shows &amp; and &lt; as written.
  path.add(52.517037, 13.38886, -9999, 0, R"(<div style="font-size:0.9em">Départ ]]> "A" &amp; &lt;B&gt;</div>)");
  path.add(52.5205, 13.3905, 35, 400, "Turn left");
  path.add(52.529407, 13.397634, -9999, 1500, "");
  std::string gpx, kml;
  for (int32_t i = 0; i < path.count(); ++i) {
    gpx += path.getPoint(i)->ToGpx();
    kml += path.getPoint(i)->ToKml();
  }
  test::TempDir dir;
  // The temporary stream closes at the end of its statement, so the file is complete on disk
  // before ogrinfo opens it.
  std::ofstream(dir.file("route.gpx")) << GpxDocument(gpx);
  std::ofstream(dir.file("route.kml")) << KmlDocument(kml);
  const auto [gs, gout] = RunTool("ogrinfo -ro -q '" + dir.file("route.gpx") + "' waypoints");
  ASSERT_EQ(gs, 0) << gout;
  EXPECT_NE(gout.find("POINT (13.38886 52.517037)"), std::string::npos) << gout;
  EXPECT_NE(gout.find("name (String) = Départ ]]> \"A\" & <B>"), std::string::npos) << gout;
  EXPECT_NE(gout.find("desc (String) = <div style=\"font-size:0.9em\">Départ ]]> \"A\" &amp; &lt;B&gt;</div>"),
            std::string::npos)
      << gout;
  EXPECT_NE(gout.find("POINT (13.397634 52.529407)"), std::string::npos) << gout;
  const auto [ks, kout] = RunTool("ogrinfo -ro -q -al '" + dir.file("route.kml") + "'");
  ASSERT_EQ(ks, 0) << kout;
  EXPECT_EQ(std::count(kout.begin(), kout.end(), '\n') > 0, true);
  EXPECT_NE(kout.find("Name (String) = Turn left"), std::string::npos) << kout;
  EXPECT_NE(kout.find("Name (String) = Départ ]]> \"A\" & <B>"), std::string::npos) << kout;
  // This point was added with altitude 35, yet its KML height reads 0.
  EXPECT_NE(kout.find("POINT Z (13.3905 52.5205 0)"), std::string::npos) << kout;
}

TEST(RoutePath, ListOperationsAndLookups) {
  TLWRoutePath path;
  EXPECT_EQ(path.add(1.5, 2.5, -9999, 0, "a"), 0);
  EXPECT_EQ(path.add(3.5, 4.5, 10, 120, "b"), 1);
  path.setDistance(1200);
  path.setDuration(300);
  EXPECT_EQ(path.count(), 2);
  EXPECT_EQ(path.getPoint(1)->Instructions(), "b");
  EXPECT_EQ(path.getPoint(1)->Altitude(), 10);
  EXPECT_EQ(path.getPoint(1)->Distance(), 120);
  EXPECT_EQ(path.getPoint(-1), nullptr);
  EXPECT_EQ(path.getPoint(path.count()), nullptr);
  EXPECT_EQ(path.IndexOfLatLng(3.5, 4.5), 1);
  // The lookup compares coordinates exactly: the next double above 4.5 already finds nothing.
  EXPECT_EQ(path.IndexOfLatLng(3.5, std::nextafter(4.5, 5.0)), -1);
  // As a line reads it.
  TLWRoutePoint p;
  // Through the base class, getPoint copies the point into p and reports by its result whether the
  // index exists, where the path's own getPoint gives a pointer or null.
  ASSERT_TRUE(static_cast<const TLWRoutePathSource&>(path).getPoint(0, p));
  EXPECT_EQ(p.Latitude, 1.5);
  EXPECT_EQ(p.Instructions, "a");
  EXPECT_FALSE(static_cast<const TLWRoutePathSource&>(path).getPoint(2, p));
  path.clear();
  EXPECT_EQ(path.count(), 0);
  // clear() drops the points only; the distance and duration set above stay.
  EXPECT_EQ(path.Distance(), 1200);
  EXPECT_EQ(path.Duration(), 300);
}

TEST(ThreadDataRoute, StartsValidAsynchronousAndEmpty) {
  TLWThreadDataRoute r(nullptr);
  EXPECT_TRUE(r.Valid());
  EXPECT_TRUE(r.ASynchronous());
  ASSERT_NE(r.Http(), nullptr);
  ASSERT_NE(r.AddressWayPoints(), nullptr);
  ASSERT_NE(r.LatLngWayPoints(), nullptr);
  EXPECT_EQ(r.AddressWayPoints()->Count(), 0);
  EXPECT_FALSE(r.AddRoute() || r.OnlyLocal() || r.SSL() || r.OptimizedRoute());
  EXPECT_TRUE(r.Url().empty() && r.EngineName().empty() && r.RequestResult().empty());
  EXPECT_EQ(r.Line(), nullptr);
  EXPECT_EQ(r.RoutePath(), nullptr);
  EXPECT_EQ(r.RouteType(), rtFastest);
  EXPECT_FALSE(r.OnRoutingUrl || r.OnRoutingExecute || r.OnTerminate);
}

TEST(RouteRequest, TheAnswerIsKeptAsGivenWhateverItsSize) {
  // Small answers in ordinary memory, answers of megabytes in huge pages (a short end past the
  // last whole one in small pages, an end of 2 MiB exactly in none); each replaces the last.
  TLWThreadDataRoute r(nullptr);
  constexpr size_t kMiB = size_t{1} << 20;
  // Large and small sizes alternate, so an answer meets what a bigger or smaller one left behind;
  // the closing 0 must empty the 4 MiB before it.
  for (const size_t size : {size_t{1}, size_t{300}, 5 * kMiB, size_t{64}, 2 * kMiB + kMiB / 10, 4 * kMiB, size_t{0}}) {
    std::string answer(size, ' ');
    // Marks 4093 bytes apart fall 3 bytes earlier in each following 4096-byte block, and their
    // letters change too, so a block missing or out of place shows in the comparison.
    for (size_t i = 0; i < size; i += 4093) answer[i] = static_cast<char>('a' + i % 26);
    // The last byte is marked so that a lost end shows; an empty string has no back() to write to.
    if (size > 0) answer.back() = '}';
    r.setRequestResult(answer);
    EXPECT_EQ(r.RequestResult().size(), size);
    // Compared inside EXPECT_TRUE, so a failure prints the size and not megabytes of text.
    EXPECT_TRUE(r.RequestResult() == answer) << size;
  }
  EXPECT_TRUE(r.RequestResult().empty());
}

}  // namespace
}  // namespace orvane
