// What readers of large files hand to shapes in bulk, and what they keep of it: a line's vertices
// with their altitudes made together in blocks, then edited and freed; a marker's rarely used
// state (its hand-set hit box, its turned picture, its origin in a sprite sheet) kept apart from
// it; the property bags of many shapes set, changed, iterated and given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "shapes/ulwNativeShape_slab.h"
#include "groups/ulwPropertyValue.h"
#include "marker_fixture.h"

namespace orvane {
namespace {

struct BulkScene {
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapes* group = manager.getShapes("bulk");
};

std::vector<TLWVertex> Vertices(const TLWShapeLine& Line) {
  std::vector<TLWVertex> v;
  for (int32_t i = 0; i < Line.Count(); ++i) v.push_back({Line.Path(i)->FLat, Line.Path(i)->FLng, Line.Path(i)->FAlt});
  return v;
}

void ExpectSameVertices(const std::vector<TLWVertex>& Got, const std::vector<TLWVertex>& Want) {
  ASSERT_EQ(Got.size(), Want.size());
  for (size_t i = 0; i < Got.size(); ++i) {
    EXPECT_EQ(Got[i].Lat, Want[i].Lat) << i;
    EXPECT_EQ(Got[i].Lng, Want[i].Lng) << i;
    EXPECT_EQ(Got[i].Alt, Want[i].Alt) << i;
  }
}

TEST(LineVerticesInBlocks, TakenTogetherTheyAreWhatAddingEachInTurnMakes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<TLWVertex> given;
  };
  std::vector<TLWVertex> many;  // more than one block holds
  for (int i = 0; i < 2500; ++i) many.push_back({45 + i * 1e-4, 5 - i * 1e-4, i % 3 == 0 ? kShapeNoAltitude : i * 0.5});
  const std::vector<Case> cases = {
      {"altitudes and none", {{45, 5, 120.5}, {45.1, 5.1, kShapeNoAltitude}, {45.2, 5.2, -3}}},
      {"off the globe left out", {{91, 5, 1}, {45, 5, 2}, {45, 181, 3}, {nan, 5, 4}, {46, 6, 5}, {-90, -180, 6}}},
      {"none on the globe", {{95, 5, 1}, {45, nan, 2}}},
      {"one", {{0, 0, 0}}},
      {"many", many},
  };
  BulkScene s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLWShapeLine* bulk = s.group->AddLine();
    TLWShapeLine* each = s.group->AddLine();
    // Some vertices already there: the new ones follow them.
    bulk->Add(44, 4, 7);
    each->Add(44, 4, 7);
    int32_t last = -1;
    for (const TLWVertex& v : c.given) {
      const int32_t i = each->Add(v.Lat, v.Lng, v.Alt);
      if (i >= 0) last = i;
    }
    EXPECT_EQ(bulk->AddVertices(c.given.data(), c.given.size()), last);
    ExpectSameVertices(Vertices(*bulk), Vertices(*each));
    EXPECT_EQ(bulk->PathChange(), each->PathChange());
    EXPECT_EQ(bulk->PathIndexChange(), each->PathIndexChange());
    EXPECT_DOUBLE_EQ(bulk->Distance(), each->Distance());
  }
}

TEST(LineVerticesInBlocks, EditedInsertedRemovedAndFreedAfterwardsTheLineStaysWhole) {
  BulkScene s;
  std::vector<TLWVertex> given;
  for (int i = 0; i < 1200; ++i) given.push_back({10 + i * 1e-3, 20 + i * 1e-3, 100.0 + i});
  TLWShapeLine* line = s.group->AddLine();
  ASSERT_EQ(line->AddVertices(given.data(), given.size()), 1199);
  std::vector<TLWVertex> want = given;

  line->setPoint(3, 11, 21, 5);  // a vertex of a block changed in place
  want[3] = {11, 21, 5};
  line->Insert(500, 12, 22, 6);  // a lone vertex among those of a block
  want.insert(want.begin() + 500, TLWVertex{12, 22, 6});
  for (int32_t at : {0, 700, -1}) {  // the first, one inside a block and the last freed
    const int32_t i = at < 0 ? line->Count() - 1 : at;
    line->Delete(i);
    want.erase(want.begin() + i);
  }
  line->Path(10)->FText = "turn left";  // a vertex of a block holds its own text
  ExpectSameVertices(Vertices(*line), want);
  EXPECT_EQ(line->Path(10)->FText.str(), "turn left");

  // Every vertex of a block but one freed: the one left keeps its block.
  while (line->Count() > 1) line->Delete(0);
  EXPECT_EQ(line->Path(0)->FLat, want.back().Lat);
  EXPECT_EQ(line->Path(0)->FAlt, want.back().Alt);
  line->AddVertices(given.data(), 2);
  EXPECT_EQ(line->Count(), 3);
  EXPECT_EQ(line->Path(2)->FAlt, given[1].Alt);

  // A polygon taking its ring in blocks, and both freed with their group's shapes.
  TLWShapePolygone* polygon = s.group->AddPolygone();
  const std::vector<TLWVertex> ring = {{0, 0, 1}, {0, 1, 2}, {1, 1, 3}, {1, 0, 4}};
  EXPECT_EQ(polygon->AddVertices(ring.data(), ring.size()), 3);
  ExpectSameVertices(Vertices(*polygon), ring);
  line->Remove();
  polygon->Remove();
  EXPECT_EQ(s.group->Count(), 0);
}

// A reader's few vertices lie in the text blocks and go back there with their last vertex (freed
// one by one, with the line, or made on another thread); vertices added otherwise stay on the
// general heap, whose room is handed out again at once.
TEST(LineVerticesInBlocks, AReadersFewVerticesLieInTheTextBlocksUntilTheirLastGoes) {
  if (!TLWShapeSlab::Pooled()) GTEST_SKIP() << "texts come from the general allocator in this build";
  BulkScene s;
  const auto texts = [] { return TLWTextSlab::Counts().Slots; };
  const std::vector<TLWVertex> given = {{1, 1, 10}, {1, 2, 20}, {2, 2, 30}, {2, 1, 40}};
  const size_t before = texts();

  TLWShapeLine* line = s.group->AddLine();
  line->AddVertices(given.data(), given.size());
  EXPECT_EQ(texts(), before + 1) << "one block in the text blocks";
  line->Add(std::vector<double>{3, 3, 4, 4});
  line->Add(line);
  EXPECT_EQ(texts(), before + 1) << "vertices added as pairs or copied took text blocks";
  const std::vector<TLWVertex> all = Vertices(*line);
  ASSERT_EQ(all.size(), 12u);
  ExpectSameVertices(std::vector<TLWVertex>(all.begin(), all.begin() + 4), given);
  line->Delete(0);
  line->Delete(2);  // a copied vertex
  line->Delete(0);
  EXPECT_EQ(texts(), before + 1);
  line->Delete(0);  // the last of the reader's
  EXPECT_EQ(texts(), before) << "the block stayed after its last vertex";

  // Made on another thread, freed with the line on this one.
  TLWShapeLine* other = s.group->AddLine();
  std::thread([&] { other->AddVertices(given.data(), given.size()); }).join();
  EXPECT_EQ(texts(), before + 1);
  ExpectSameVertices(Vertices(*other), given);
  other->Remove();
  line->Remove();
  EXPECT_EQ(texts(), before);
}

// A route's worth of vertices (several blocks of a huge page each, then ordinary ones): each
// vertex where it was given, on both sides of every block's end, and the blocks freed whichever
// vertex goes last.
TEST(LineVerticesInBlocks, ARouteOfManyVerticesReadsBackAndFreesItsBlocksInAnyOrder) {
  BulkScene s;
  std::vector<double> pairs;
  std::vector<TLWVertex> want;
  for (int i = 0; i < 40000; ++i) {
    pairs.insert(pairs.end(), {-60 + i * 2e-3, 170 - i * 8e-3});
    want.push_back({pairs[pairs.size() - 2], pairs.back(), kShapeNoAltitude});
  }
  TLWShapeLine* line = s.group->AddLine();
  ASSERT_EQ(line->Add(pairs), 39999);
  ExpectSameVertices(Vertices(*line), want);
  line->Path(16383)->FManeuver = "keep right";  // a vertex in a later block holds its own text

  // Vertices freed from the middle of a block, from the end (whole blocks) and the first.
  for (int32_t at : {20000, 20001, 16382, 0}) {
    line->Delete(at);
    want.erase(want.begin() + at);
  }
  line->BeginUpdate();
  while (line->Count() > 30000) {
    line->Delete(line->Count() - 1);
    want.pop_back();
  }
  line->EndUpdate();
  ExpectSameVertices(Vertices(*line), want);
  EXPECT_EQ(line->Path(16381)->FManeuver.str(), "keep right");

  // A second line in bulk while the first still holds its blocks, both freed with their group.
  TLWShapeLine* other = s.group->AddLine();
  ASSERT_EQ(other->AddVertices(want.data(), want.size()), static_cast<int32_t>(want.size()) - 1);
  ExpectSameVertices(Vertices(*other), want);
  line->Remove();
  other->Remove();
  EXPECT_EQ(s.group->Count(), 0);
}

// A reader that decodes its points straight into the line: the pairs it is asked for, a few at a
// time, make what Add of the whole list makes; an invalid coordinate anywhere, or a reader that
// fails on the way, leaves the line as it was, whatever blocks it had begun.
TEST(LineVerticesInBlocks, PairsAskedOfAReaderMakeWhatAddMakesAndAFailureLeavesTheLine) {
  BulkScene s;
  for (const size_t count : {size_t{1}, size_t{256}, size_t{257}, size_t{40000}}) {
    SCOPED_TRACE(count);
    std::vector<double> pairs;
    for (size_t i = 0; i < count; ++i) pairs.insert(pairs.end(), {-60 + i * 2e-3, 170 - i * 8e-3});
    TLWShapeLine* byList = s.group->AddLine();
    TLWShapeLine* byReader = s.group->AddLine();
    for (TLWShapeLine* l : {byList, byReader}) l->Add(44, 4, 7);  // the new ones follow these
    byList->Add(pairs);
    size_t given = 0;
    const auto reader = [&](double* Pairs, size_t N) {
      ASSERT_LE(given + N, count) << "asked beyond the count";
      std::copy_n(pairs.begin() + static_cast<std::ptrdiff_t>(given * 2), N * 2, Pairs);
      given += N;
    };
    EXPECT_EQ(byReader->AddPairs(count, reader), static_cast<int32_t>(count));
    EXPECT_EQ(given, count);
    ExpectSameVertices(Vertices(*byReader), Vertices(*byList));
    EXPECT_EQ(byReader->PathChange(), byList->PathChange());
    EXPECT_DOUBLE_EQ(byReader->Distance(), byList->Distance());

    // Failures at the first pair, at a chunk's edge and at the last, after the line's vertices.
    const std::vector<TLWVertex> before = Vertices(*byReader);
    for (const size_t bad : {size_t{0}, size_t{255}, size_t{256}, count - 1}) {
      if (bad >= count) continue;
      SCOPED_TRACE(bad);
      std::vector<double> off = pairs;
      off[bad * 2] = 91;
      given = 0;
      EXPECT_THROW(byReader->AddPairs(count, [&](double* Pairs, size_t N) {
        std::copy_n(off.begin() + static_cast<std::ptrdiff_t>(given * 2), N * 2, Pairs);
        given += N;
      }),
                   EArgumentException);
      ExpectSameVertices(Vertices(*byReader), before);
      given = 0;
      EXPECT_THROW(byReader->AddPairs(count, [&](double* Pairs, size_t N) {
        if (given + N > bad) throw std::runtime_error("the reader failed");
        reader(Pairs, N);
      }),
                   std::runtime_error);
      ExpectSameVertices(Vertices(*byReader), before);
      // In place of the line's vertices: the same failures leave the old ones.
      given = 0;
      EXPECT_THROW(byReader->ReplacePairs(count, [&](double* Pairs, size_t N) {
        std::copy_n(off.begin() + static_cast<std::ptrdiff_t>(given * 2), N * 2, Pairs);
        given += N;
      }),
                   EArgumentException);
      ExpectSameVertices(Vertices(*byReader), before);
      given = 0;
      EXPECT_THROW(byReader->ReplacePairs(count, [&](double* Pairs, size_t N) {
        if (given + N > bad) throw std::runtime_error("the reader failed");
        reader(Pairs, N);
      }),
                   std::runtime_error);
      ExpectSameVertices(Vertices(*byReader), before);
    }
    // Replaced: what Clear and Add of the list make, and the line marked changed as they mark it.
    byList->Clear();
    byList->Add(pairs);
    given = 0;
    EXPECT_EQ(byReader->ReplacePairs(count, reader), static_cast<int32_t>(count) - 1);
    EXPECT_EQ(given, count);
    ExpectSameVertices(Vertices(*byReader), Vertices(*byList));
    EXPECT_EQ(byReader->PathChange(), byList->PathChange());
    EXPECT_DOUBLE_EQ(byReader->Distance(), byList->Distance());
    byList->Remove();
    byReader->Remove();
  }
  EXPECT_EQ(s.group->Count(), 0);
}

// The old vertices' texts handed back by a replacement, for a reader that reads route after
// route: all the texts they held (a vertex made in a block or alone, a text or a manoeuvre or
// both), none of an empty one; only once the new vertices are all in, so that a failure leaves
// the line with its texts and hands back nothing.
TEST(LineVerticesInBlocks, AReplacementHandsBackTheOldTextsOnlyWhenItIsDone) {
  BulkScene s;
  for (const size_t count : {size_t{3}, size_t{3000}}) {  // one block, then several
    SCOPED_TRACE(count);
    TLWShapeLine* line = s.group->AddLine();
    std::vector<double> pairs;
    for (size_t i = 0; i < count; ++i) pairs.insert(pairs.end(), {10 + i * 1e-3, 20 - i * 1e-3});
    line->Add(pairs);
    line->Insert(1, 11, 21);  // a vertex of its own between the block's first two
    std::vector<std::string> held;
    const auto text = [&](int32_t Index, const char* Text, const char* Maneuver) {
      line->Path(Index)->FText = Text;
      line->Path(Index)->FManeuver = Maneuver;
      for (const char* t : {Text, Maneuver})
        if (*t != '\0') held.emplace_back(t);
    };
    text(0, "depart", "{\"type\":\"depart\"}");
    text(1, "alone", "");
    text(2, "", "{\"type\":\"turn\"}");
    text(line->Count() - 1, "arrive", "{\"type\":\"arrive\",\"modifier\":\"a text longer than a short one\"}");
    const std::vector<TLWVertex> before = Vertices(*line);
    std::sort(held.begin(), held.end());

    std::vector<std::string> old;
    const auto fill = [&](size_t Bad) {
      return [&, Bad, given = size_t{0}](double* Pairs, size_t N) mutable {
        for (size_t i = 0; i < N; ++i, ++given) {
          Pairs[2 * i] = given == Bad ? 95 : -30 + given * 1e-4;
          Pairs[2 * i + 1] = 40;
        }
      };
    };
    EXPECT_THROW(line->ReplacePairs(500, fill(499), &old), EArgumentException);
    EXPECT_TRUE(old.empty());
    ExpectSameVertices(Vertices(*line), before);
    EXPECT_EQ(line->Path(0)->FText.str(), "depart");
    EXPECT_EQ(line->Path(2)->FManeuver.str(), "{\"type\":\"turn\"}");

    EXPECT_EQ(line->ReplacePairs(500, fill(500), &old), 499);
    std::sort(old.begin(), old.end());
    EXPECT_EQ(old, held);
    for (int32_t i = 0; i < line->Count(); ++i) {
      EXPECT_TRUE(line->Path(i)->FText.empty()) << i;
      EXPECT_TRUE(line->Path(i)->FManeuver.empty()) << i;
    }
    // Without the list the texts go with their vertices.
    line->Path(3)->FText = "again";
    EXPECT_EQ(line->ReplacePairs(2, fill(2)), 1);
    EXPECT_EQ(old.size(), held.size());
    line->Remove();
  }
  EXPECT_EQ(s.group->Count(), 0);
}

class MarkerApartTest : public test::MapViewTest {
protected:
  TLWShapeMarker* Add() {
    TLWShapeMarker* m = group->Markers()->AddMarker(test::kViewLat, test::kViewLng);
    m->UpdateStyle();
    m->ShowOnMap(false);
    return m;
  }
};

TEST_F(MarkerApartTest, AHitBoxSetByHandDecidesTheHoverElseTheWholePictureAsItIsNow) {
  auto picture = std::make_shared<TBitmap>(20, 10);
  picture->Clear(0xFFFF0000);
  TLWShapeMarker* m = Add();
  m->setGraphic(picture);
  m->ShowOnMap(false);
  const int32_t left = m->Left(), top = m->Top();
  // The whole picture, without a block made for it.
  EXPECT_TRUE(m->IsHover(left + 19, top + 9));
  EXPECT_FALSE(m->IsHover(left + 21, top + 5));
  EXPECT_FALSE(m->HasMarkerCold());
  // A box set by hand: its left, top, right and bottom edges.
  m->setHitBox(5, 2, 8, 6);
  EXPECT_TRUE(m->IsHover(left + 6, top + 3));
  EXPECT_FALSE(m->IsHover(left + 12, top + 3));
  EXPECT_FALSE(m->IsHover(left + 6, top + 8));
  // A new size forgets it: the whole picture again, at its new size.
  m->setWidth(40);
  m->ShowOnMap(false);
  EXPECT_TRUE(m->IsHover(m->Left() + 30, m->Top() + 5));
  // A larger picture is hovered whole, not by the size it had when first hovered.
  auto larger = std::make_shared<TBitmap>(50, 30);
  larger->Clear(0xFF0000FF);
  m->setGraphic(larger);
  m->ShowOnMap(false);
  EXPECT_TRUE(m->IsHover(m->Left() + 45, m->Top() + 25));
}

TEST_F(MarkerApartTest, TheTurnedPictureIsKeptApartAndItsCacheReadsAsBefore) {
  auto picture = std::make_shared<TBitmap>(20, 10);
  picture->Clear(0xFFFF0000);
  struct Case {
    const char* name;
    std::function<void(TLWShapeMarker&)> step;
    double bufAngle;
  };
  TLWShapeMarker* m = Add();
  m->setGraphic(picture);
  const std::vector<Case> cases = {
      {"new", [](TLWShapeMarker&) {}, -600},
      {"released before any turn", [](TLWShapeMarker& x) { x.FreeTempCache(); }, 777},
      {"a new picture", [&](TLWShapeMarker& x) { x.setGraphic(picture); }, -600},
      {"turned and drawn", [&](TLWShapeMarker& x) {
         x.setAngle(30);
         x.ShowOnMap(false);
         x.Draw();
       }, 30},
      {"released", [](TLWShapeMarker& x) { x.FreeTempCache(); }, 777},
      {"drawn again", [](TLWShapeMarker& x) { x.Draw(); }, 30},
      {"a new picture after a turn", [&](TLWShapeMarker& x) { x.setGraphic(picture); }, -600},
  };
  for (const Case& c : cases) {
    c.step(*m);
    EXPECT_EQ(m->BufAngle(), c.bufAngle) << c.name;
  }
  // Only the turn made the block; a marker never turned has none.
  EXPECT_TRUE(m->HasMarkerCold());
  TLWShapeMarker* plain = Add();
  plain->setGraphic(picture);
  plain->Draw();
  plain->FreeTempCache();
  EXPECT_FALSE(plain->HasMarkerCold());
}

// The load event is kept in the marker's cold block: a marker given a handler is told once its
// named picture is shown, a handler taken away tells nothing more, and a marker never given one
// makes no block for it.
TEST_F(MarkerApartTest, TheLoadEventIsKeptApartAndRaisedWhenTheNamedPictureIsShown) {
  auto red = std::make_shared<TBitmap>(12, 9);
  red->Clear(0xFFFF0000);
  manager.setGraphic("apart-load", red);
  TLWShapeMarker* told = Add();
  std::vector<TObject*> loaded;
  told->OnLoad = [&](TObject* Sender) { loaded.push_back(Sender); };
  EXPECT_TRUE(told->OnLoad);
  EXPECT_TRUE(told->HasMarkerCold());
  told->setFilename("apart-load");
  ASSERT_EQ(told->Graphic(), red.get());
  EXPECT_EQ(loaded, std::vector<TObject*>{told});
  told->OnLoad = nullptr;
  EXPECT_FALSE(told->OnLoad);
  told->setFilename("");
  told->setFilename("apart-load");
  EXPECT_EQ(told->Graphic(), red.get());
  EXPECT_EQ(loaded.size(), 1u);

  TLWShapeMarker* plain = Add();
  plain->setFilename("apart-load");
  EXPECT_EQ(plain->Graphic(), red.get());
  EXPECT_FALSE(plain->OnLoad);
  EXPECT_FALSE(plain->HasMarkerCold());
}

// A picture cut out of a sprite sheet: the origin, kept apart from the marker, picks the cell
// drawn, and an origin of 0 (the default) makes no block.
TEST_F(MarkerApartTest, TheOriginPicksTheCellOfASpriteSheet) {
  const TAlphaColor red = 0xFFFF0000, blue = 0xFF0000FF, green = 0xFF00FF00, grey = 0xFF808080;
  auto sheet = std::make_shared<TBitmap>(40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) sheet->SetPixel(x, y, y < 20 ? (x < 20 ? red : blue) : (x < 20 ? green : grey));
  TLWShapeMarker* m = Add();
  m->setOriginX(0);
  m->setOriginY(0);
  EXPECT_FALSE(m->HasMarkerCold());
  m->setGraphic(sheet);
  m->setWidth(20);
  m->setHeight(20);
  struct Case {
    int32_t X, Y;
    TAlphaColor Want;
  };
  for (const Case& c : {Case{20, 0, blue}, Case{0, 20, green}, Case{20, 20, grey}, Case{0, 0, red}}) {
    SCOPED_TRACE(testing::Message() << "origin " << c.X << "," << c.Y);
    m->setOriginX(c.X);
    m->setOriginY(c.Y);
    EXPECT_EQ(m->OriginX(), c.X);
    EXPECT_EQ(m->OriginY(), c.Y);
    ClearCanvas();
    m->ShowOnMap(false);
    m->Draw();
    EXPECT_TRUE(test::SameRgb(Pixel(m->Left() + 2, m->Top() + 2), c.Want));
    EXPECT_TRUE(test::SameRgb(Pixel(m->Left() + 17, m->Top() + 17), c.Want));
  }
}

TEST(PropertyBag, IteratesCountsAndChangesAsOneTextWhateverItsHistory) {
  TPropertyValue bag;
  std::string key, value;
  EXPECT_TRUE(bag.PropertiesFindNext(key, value));  // no iteration started: over at once
  bag.setProperties("lwshape:TLWShapeMarker\r\nname:a#44#b\r\nkind:town");
  std::vector<std::string> seen;
  if (bag.PropertiesFindFirst(key, value)) do {
      seen.push_back(key + "=" + value);
    } while (!bag.PropertiesFindNext(key, value));
  EXPECT_EQ(seen, (std::vector<std::string>{"name=a,b", "kind=town"}));
  EXPECT_EQ(bag.Count(), 2);
  EXPECT_TRUE(bag.setProperty("kind", "city"));
  EXPECT_TRUE(bag.setProperty("height", "12"));
  EXPECT_EQ(bag.Count(), 3);
  EXPECT_TRUE(bag.PropertiesFindNext(key, value));  // a change ends the iteration
  EXPECT_EQ(bag.properties(), "lwshape:TLWShapeMarker\r\nname:a#44#b\r\nkind:city\r\nheight:12");
  // Parts of its own text given back to it, shorter and longer.
  const std::string_view whole = bag.properties();
  bag.setProperties(whole.substr(24, 12));
  EXPECT_EQ(bag.properties(), "name:a#44#b\r");
  bag.setProperties("k:v");
  const std::string_view small = bag.properties();
  EXPECT_TRUE(bag.setProperty("w", small));
  EXPECT_EQ(bag.properties(), "k:v\r\nw:k#58#v");
  EXPECT_EQ(bag.getProperty("w"), "k:v");
  bag.setProperties("");
  EXPECT_TRUE(bag.properties().empty());
  EXPECT_EQ(bag.Count(), 0);
}

TEST(TextSlab, TextsWrittenOnSeveralThreadsKeepTheirBytesAndTheirBlocksGoBackWithTheLast) {
  const auto before = TLWTextSlab::Counts();
  struct Text {
    char* At;
    size_t Size;
    char Fill;
  };
  // Sizes across the granule, a block's end and the largest text kept in blocks.
  const std::vector<size_t> sizes = {1, 7, 8, 9, 137, 4000, TLWTextSlab::kLargestText, TLWTextSlab::kLargestText + 1};
  std::vector<std::vector<Text>> made(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < made.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        const size_t size = sizes[static_cast<size_t>(i) % sizes.size()];
        const char fill = static_cast<char>('a' + (t * 7 + static_cast<size_t>(i)) % 26);
        char* at = TLWTextSlab::Allocate(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % 8, 0u);
        std::memset(at, fill, size);
        made[t].push_back({at, size, fill});
      }
    });
  for (std::thread& t : threads) t.join();  // the threads end before their texts are freed
  if (TLWShapeSlab::Pooled()) {
    EXPECT_EQ(TLWTextSlab::Counts().Slots, before.Slots + 4 * 3000 - 4 * 375);  // the largest size aside
  }
  // Freed here, in another order than made: every text still holds its own bytes.
  for (size_t t = made.size(); t-- > 0;)
    for (const Text& x : made[t]) {
      EXPECT_EQ(std::string(x.At, x.Size), std::string(x.Size, x.Fill));
      TLWTextSlab::Free(x.At, x.Size);
    }
  const auto after = TLWTextSlab::Counts();
  EXPECT_EQ(after.Slots, before.Slots);
  EXPECT_LE(after.Blocks, before.Blocks + TLWShapeSlab::kDefaultSpareBlocks);
}

TEST(PropertyBag, ShapesSetChangeAndGiveBackTheirPropertiesInAnyOrder) {
  const auto before = TLWShapeSlab::Counts();
  const auto texts = TLWTextSlab::Counts();
  {
    BulkScene s;
    s.group->BeginUpdate();
    std::vector<TLWShapeMarker*> markers;
    for (int i = 0; i < 3000; ++i) {
      TLWShapeMarker* m = s.group->AddMarker(45 + i * 1e-4, 5);
      m->setProperties("lwshape:TLWShapeMarker\r\nname:place " + std::to_string(i));
      markers.push_back(m);
    }
    s.group->EndUpdate(false);
    // Changed after the load, longer and shorter, and one in three removed from the middle.
    for (int i = 0; i < 3000; ++i) {
      if (i % 2 == 0) markers[i]->setProperty("note", std::string(static_cast<size_t>(i % 300), 'x'));
      else markers[i]->setProperties("lwshape:TLWShapeMarker");
    }
    for (int i = 2999; i >= 0; i -= 3) markers[i]->Remove();
    for (int i = 0; i < 3000; ++i) {
      if (i % 3 == 2) continue;
      const std::string want = i % 2 == 0 ? std::string(static_cast<size_t>(i % 300), 'x') : std::string();
      EXPECT_EQ(markers[i]->getProperty("note"), want) << i;
      EXPECT_EQ(markers[i]->getProperty("name"), i % 2 == 0 ? "place " + std::to_string(i) : std::string()) << i;
    }
  }
  // The group freed gives back every slot and every text.
  EXPECT_EQ(TLWShapeSlab::Counts().Slots, before.Slots);
  EXPECT_EQ(TLWTextSlab::Counts().Slots, texts.Slots);
}

}  // namespace
}  // namespace orvane
