// The group's GeoJSON reader on files of several megabytes (read into room of their own in one
// piece, in large pages from 4 MiB on, in two halves at once from 32 MiB on): the shapes are
// those of the same text given as a text, whatever the file's size against the room's pages and
// the sizes from which large pages and two reads are used, also for a file that is not UTF-8
// (read as Windows-1252).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "core/ulwMapUtil_world.h"
#include "groups/ulwGeoJSONGeometryParser.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwShapeListing.h"
#include "support/lwTestSupport.h"

using namespace orvane;

namespace {

// A collection of Count mixed features (points, lines, polygons with a hole), Pad bytes of name
// padding each, Name the name of the first one.
std::string Collection(int Count, size_t Pad, const std::string& Name) {
  std::string text = R"({"type":"FeatureCollection","features":[)";
  for (int i = 0; i < Count; ++i) {
    const std::string x = std::to_string(-170 + i % 340), y = std::to_string(-80 + i % 160);
    text += i ? ",\n" : "\n";
    text += R"({"type":"Feature","properties":{"name":")" + (i == 0 ? Name : "f" + std::to_string(i)) +
            std::string(Pad, 'x') + R"(","n":)" + std::to_string(i) + R"(},"geometry":)";
    switch (i % 3) {
      case 0: text += R"({"type":"Point","coordinates":[)" + x + ".5," + y + ".25]}}"; break;
      case 1: text += R"({"type":"LineString","coordinates":[[)" + x + "," + y + "],[" + x + ".5," + y + ".5]]}}"; break;
      default:
        text += R"({"type":"Polygon","coordinates":[[[)" + x + "," + y + "],[" + x + ".9," + y + "],[" + x + ".9," + y +
                ".9],[" + x + "," + y + "]],[[" + x + ".1," + y + ".1],[" + x + ".2," + y + ".1],[" + x + ".2," + y +
                ".2],[" + x + ".1," + y + ".1]]]}}";
    }
  }
  return text + "\n]}\n";
}

std::string Listing(TLWShapes& g) {
  std::string out = test::ShapeListing(g, test::ldHints);
  for (TLWShapeList* list : {static_cast<TLWShapeList*>(g.Markers()), static_cast<TLWShapeList*>(g.Lines()),
                             static_cast<TLWShapeList*>(g.Polygones())})
    for (int32_t i = 0; i < list->Count(); ++i) out += "\n" + list->getShape(i)->getProperties();
  return out;
}

TEST(GeoJsonFiles, LargeFilesGiveTheShapesOfTheirText) {
  TLWWorldInfo world;
  TLWShapesGroup manager(nullptr, nullptr, &world);
  test::TempDir dir;
  struct Case {
    const char* what;
    int count;
    size_t pad;
    std::string name;   // of the first feature, as the file holds it
    std::string text;   // that name as the reader reads it
    size_t size = 0;    // the file padded with blanks to this size (0: as it is)
    size_t lead = 0;    // blanks before the collection
  } cases[] = {
      {"under the size read in large pages", 3000, 20, "first", "first"},
      {"a few large pages and a part", 30000, 60, "first", "first"},
      {"exactly whole large pages", 30000, 60, "first", "first"},
      {"not UTF-8", 30000, 60, "caf\xE9", "caf\xC3\xA9"},
      {"a byte below the size read in large pages", 15000, 60, "first", "first", (size_t{4} << 20) - 1},
      {"the size from which large pages are asked for", 15000, 60, "first", "first", size_t{4} << 20},
      {"not UTF-8 at that size", 15000, 60, "caf\xE9", "caf\xC3\xA9", size_t{4} << 20},
      // From 32 MiB on the file is read in two halves at once, meeting at 16 MiB: inside a feature.
      {"read in two halves", 30000, 60, "first", "first", (size_t{32} << 20) + 1, size_t{14} << 20},
      {"not UTF-8, read in two halves", 30000, 60, "caf\xE9", "caf\xC3\xA9", size_t{32} << 20, size_t{14} << 20},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = std::string(c.lead, ' ') + Collection(c.count, c.pad, c.name);
    if (std::string(c.what) == "exactly whole large pages") {
      const size_t huge = size_t{2} << 20;
      file.append(huge - file.size() % huge, ' ');
      ASSERT_EQ(file.size() % huge, 0u);
    }
    if (c.size > 0) {
      ASSERT_LE(file.size(), c.size);
      file.append(c.size - file.size(), ' ');
    }
    const std::string path = dir.file("collection.geojson");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;

    TLWShapes& fromFile = *manager.getShapes("file");
    fromFile.Clear();
    ASSERT_TRUE(fromFile.GeoJSONParser()->LoadFromFile(path));
    TLWShapes& fromText = *manager.getShapes("text");
    fromText.Clear();
    fromText.GeoJSONParser()->setJSON(Collection(c.count, c.pad, c.text));

    EXPECT_TRUE(fromFile.GeoJSONParser()->Complete());
    EXPECT_EQ(fromFile.Markers()->Count(), (c.count + 2) / 3);
    EXPECT_EQ(fromFile.Polygones()->Count(), 2 * (c.count / 3));
    EXPECT_EQ(fromFile.Markers()->getShape(0)->getValue("name"), c.text + std::string(c.pad, 'x'));
    // Listings of tens of thousands of shapes: where they part, rather than a diff of them all.
    const std::string fileShapes = Listing(fromFile), textShapes = Listing(fromText);
    const size_t at = static_cast<size_t>(
        std::mismatch(fileShapes.begin(), fileShapes.end(), textShapes.begin(), textShapes.end()).first -
        fileShapes.begin());
    EXPECT_EQ(fileShapes.substr(at, 200), textShapes.substr(at, 200)) << "the listings part at byte " << at;
    EXPECT_EQ(fileShapes.size(), textShapes.size());
  }
}

}  // namespace
