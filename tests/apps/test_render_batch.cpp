// The renderer's list of pictures (--batch): each good line gives a picture equal to the single
// run of its view, a bad line is named with its number and the rest still rendered.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "program_run.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// Share of pixels of two pictures of the same size whose channels differ by more than 8.
double DifferentShare(const TPicture& A, const TPicture& B) {
  if (A.width() != B.width() || A.height() != B.height()) return 1.0;
  int differ = 0;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x) {
      const uint32_t a = A.rgb(x, y), b = B.rgb(x, y);
      for (int sh = 0; sh < 24; sh += 8)
        if (std::abs(static_cast<int>((a >> sh) & 255) - static_cast<int>((b >> sh) & 255)) > 8) {
          ++differ;
          break;
        }
    }
  return static_cast<double>(differ) / (A.width() * A.height());
}

// A picture of a batch run and the view rendered alone, at one size.
struct TBatchView {
  const char* file;    // the batch's picture, under the run's folder
  const char* center;  // "lat,lng"
  const char* zoom;
};

// Each batch picture equals (within 1% of its pixels) the single run of its view at Size.
void ExpectEachIsItsViewAlone(const fs::path& Dir, std::initializer_list<TBatchView> Views, const std::string& Size) {
  for (const TBatchView& v : Views) {
    TPicture batch(Dir / v.file);
    ASSERT_TRUE(batch.ok()) << v.file;
    const TRun single = Render({"--center", v.center, "--zoom", v.zoom, "--size", Size, "-o", "single.png", "-q"}, Dir);
    ASSERT_EQ(single.status, 0) << single.err;
    TPicture alone(Dir / "single.png");
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(batch.width(), alone.width()) << v.file;
    EXPECT_EQ(batch.height(), alone.height()) << v.file;
    EXPECT_LT(DifferentShare(batch, alone), 0.01) << v.file;
  }
}

TEST(RenderBatch, GoodLinesArePicturesOfTheirViewsAndABadLineIsNamed) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  // A plain line of a fractional zoom, a bad line, a line of the first kind (its name with a space).
  Write(dir.path() / "views.txt", "48.85|2.35|4.5|paris\n48.85|north|3|nowhere\n1|-33.9|18.4|3|cape town\n");
  const TRun run = Render({"--batch", "views.txt", "--size", "320x200", "-o", "out/map.png", "-q"}, dir.path());
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("--batch views.txt line 2: longitude \"north\" is not a number"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "nowhere.png"));
  // Written next to --output; no single picture besides.
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "map.png"));

  ExpectEachIsItsViewAlone(dir.path(), {{"out/paris.png", "48.85,2.35", "4.5"}, {"out/cape town.png", "-33.9,18.4", "3"}},
                           "320x200");
}

TEST(RenderBatch, EveryKindOfLineIsReadAndBadOnesAreReportedEachWithItsReason) {
  TempDir dir;
  Write(dir.path() / "b.txt",
        "# boxes and circles\n"
        "2|52|12|42|-6|box\n"
        "3|45.75|4.85|400|circle\n"
        "\n"
        "2|40|-6|42|12|upside\n"
        "91|0|3|toofar\n"
        "10|20|3|a/b\n"
        "10|20|3|box\n"
        "10|20\n"
        // A circle or a box that does not read is not taken for a plain line whose name holds
        // the rest: no name holds a character that a file name must not hold.
        "3|10|20|-5|negr\n"
        "3|10|20|0|zero\n"
        "2|52|x|42|-6|nobox\n"
        "10|20|3|a:b\n"
        "10|20|3|why?\n"
        "10|20|3|tab\there\n");
  const TRun run = Render({"--batch", "b.txt", "--size", "200x160", "-q"}, dir.path());
  EXPECT_EQ(run.status, 3) << run.err;
  for (const char* said : {"line 5: the north-east latitude is not north of the south-west one",
                           "line 6: latitude 91 is out of range", "line 7: the name \"a/b\" holds a '/'",
                           "line 8: the name \"box\" is already used by line 2",
                           "line 9: not of the form lat|lng|zoom|name", "line 10: radius -5 is out of range",
                           "line 11: the radius must be more than 0 km",
                           "line 12: north-east longitude \"x\" is not a number", "line 13: the name \"a:b\" holds a ':'",
                           "line 14: the name \"why?\" holds a '?'", "line 15: the name holds a control character"})
    EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
  // Only the two good lines gave pictures.
  int pictures = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) pictures += e.path().extension() == ".png";
  EXPECT_EQ(pictures, 2);
  for (const char* file : {"box.png", "circle.png"}) {
    TPicture p(dir.path() / file);
    ASSERT_TRUE(p.ok()) << file;
    EXPECT_EQ(p.width(), 200);
    // Land of several colours, not an empty view.
    std::set<uint32_t> colours;
    for (int y = 0; y < p.height(); y += 4)
      for (int x = 0; x < p.width(); x += 4) colours.insert(p.rgb(x, y));
    EXPECT_GT(colours.size(), 5u) << file;
  }
}

// The bundled archive holds zooms 0 to 5: deeper pictures show its deepest tiles enlarged, the
// run's first picture as well as the later ones.
TEST(RenderBatch, PicturesDeeperThanTheArchivesTilesAreTheirViews) {
  TempDir dir;
  Write(dir.path() / "views.txt", "48.85|2.35|9|paris\n46.5|9|6|alps\n38.72|-9.14|12|lisbon\n");
  const TRun run = Render({"--batch", "views.txt", "--size", "256x192", "-q"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectEachIsItsViewAlone(dir.path(),
                           {{"paris.png", "48.85,2.35", "9"}, {"alps.png", "46.5,9", "6"}, {"lisbon.png", "38.72,-9.14", "12"}},
                           "256x192");
}

TEST(RenderBatch, OptionsThatGiveAViewOfTheirOwnAreRefused) {
  TempDir dir;
  Write(dir.path() / "b.txt", "0|0|1|x\n");
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"--zoom", "3"}, {"--rotation", "20"},
                                                {"--scale-bar"}})
    {
    std::vector<std::string> args{"--batch", "b.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(Render(args, dir.path()).status, 2) << extra[0];
  }
  EXPECT_EQ(Render({"--batch", "missing.txt"}, dir.path()).status, 3);
}

}  // namespace
}  // namespace orvane::test
