// The range-by-zoom values of the style sheet: reading their text forms and picking the value
// for a zoom, for the integer, number and icon-style kinds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

// The manager only tests whether it has a map control; it never calls into it. The parent is the
// address of storage that holds no control and is never dereferenced.
using test::FakeParent;

// One shape with a few properties, for the "[name]" form.
class RangeZoomTest : public ::testing::Test {
protected:
  RangeZoomTest() {
    TLWShapes* group = manager.getShapes("g");
    list = std::make_unique<TLWShapeList>(group, &world, [group](TObject* sender) { group->Update(sender); });
    shape = list->AddItem(std::make_unique<TLWShape>(list.get()));
    shape->setProperty("half", "12.5");
    shape->setProperty("odd", "13.5");
    shape->setProperty("word", "wide");
  }
  ~RangeZoomTest() override { list.reset(); }

  TLWWorldInfo world;
  TLWShapesGroup manager{nullptr, FakeParent(), &world};
  std::unique_ptr<TLWShapeList> list;
  TLWShape* shape = nullptr;
};

// What a text reads as, checked at a few zooms (Default -1 / -1.0 / siText shows "no entry").
struct TZoomCheck {
  uint8_t Zoom;
  double Expected;
};
struct TNumberCase {
  std::string Text;
  std::string Data;  // the stored text
  double Single;     // FValue
  size_t Entries;
  bool WithShape;
  std::vector<TZoomCheck> Checks;
};

// Reads each case's text into a fresh TRange and checks what it holds and gives, with Default
// standing for "no entry holds the zoom".
template <typename TRange, typename TValue>
void CheckNumberCases(const std::vector<TNumberCase>& Cases, TValue Default, TLWShape* Shape) {
  for (const TNumberCase& c : Cases) {
    SCOPED_TRACE("\"" + c.Text + "\"");
    TRange r;
    r.setData(c.Text);
    EXPECT_EQ(r.Data(), c.Data);
    EXPECT_EQ(r.FValue, c.Single);
    EXPECT_EQ(r.FValues.size(), c.Entries);
    for (const TZoomCheck& z : c.Checks)
      EXPECT_EQ(r.getValueForZoom(z.Zoom, Default, c.WithShape ? Shape : nullptr), z.Expected) << "zoom " << int(z.Zoom);
  }
}

TEST_F(RangeZoomTest, IntegerTextForms) {
  const std::vector<TNumberCase> cases = {
      {"5", "5", 5, 0, false, {{0, 5}, {20, 5}}},
      {"  -7 ", "-7", -7, 0, false, {{3, -7}}},
      {"", "", kNoRangeValue, 0, false, {{3, kNoRangeValue}}},
      {"0-12=1,13=2,14-=3, ,x=4", "0-12=1,13=2,14-=3, ,x=4", kNoRangeValue, 4, false,
       {{0, 1}, {12, 1}, {13, 2}, {14, 3}, {15, -1}}},
      {"3=abc,4-2=9", "3=abc,4-2=9", kNoRangeValue, 2, false, {{3, 0}, {4, -1}, {2, -1}}},
      {"1.5", "1.5", kNoRangeValue, 1, false, {{0, 0}, {1, -1}}},  // not an integer: one entry "1.5"
      // "[name]": the shape's property, rounded half to even; not a number gives the single value.
      {"[half]", "[half]", kNoRangeValue, 0, true, {{9, 12}}},
      {"[odd]", "[odd]", kNoRangeValue, 0, true, {{9, 14}}},
      {"[word]", "[word]", kNoRangeValue, 0, true, {{9, kNoRangeValue}}},
      {"[half]", "[half]", kNoRangeValue, 0, false, {{9, kNoRangeValue}}},
  };
  CheckNumberCases<TIntegerRangeZoom>(cases, int32_t{-1}, shape);
}

TEST_F(RangeZoomTest, IntegerIgnoresTheTextItAlreadyHolds) {
  TIntegerRangeZoom r;
  r.setData("5");
  r.FValue = 9;
  r.setData("5");
  EXPECT_EQ(r.FValue, 9);
  r.setData(" 5");  // a different text, trimmed to the same: read again
  EXPECT_EQ(r.FValue, 5);
  EXPECT_EQ(r.Data(), "5");
}

TEST_F(RangeZoomTest, DoubleTextForms) {
  const std::vector<TNumberCase> cases = {
      {"1.5", "1.5", 1.5, 0, false, {{0, 1.5}}},
      {" 2.25 ", " 2.25 ", 2.25, 0, false, {{7, 2.25}}},  // stored as given
      {"  ", "  ", kNoRangeValue, 0, false, {{7, kNoRangeValue}}},
      {"0-12=0,13=1.5,15-16=1.9,17=x", "0-12=0,13=1.5,15-16=1.9,17=x", kNoRangeValue, 4, false,
       {{12, 0}, {13, 1.5}, {14, -1}, {16, 1.9}, {17, 0}}},
      {" [half] ", " [half] ", kNoRangeValue, 0, true, {{3, 12.5}}},
      {"[word]", "[word]", kNoRangeValue, 0, true, {{3, kNoRangeValue}}},
  };
  CheckNumberCases<TDoubleRangeZoom>(cases, -1.0, shape);
  // The same text is read again.
  TDoubleRangeZoom r;
  r.setData("1.5");
  r.FValue = 9;
  r.setData("1.5");
  EXPECT_EQ(r.FValue, 1.5);
}

TEST_F(RangeZoomTest, StyleIconTextForms) {
  struct TIconCase {
    std::string Text;
    int32_t Single;
    size_t Entries;
    std::vector<std::pair<uint8_t, TLWStyleIcon>> Checks;  // Default siText
  };
  const std::vector<TIconCase> cases = {
      {"flat", siFlat, 0, {{0, siFlat}}},
      {" TEXT ", siText, 0, {{5, siText}}},
      {"", kNoRangeValue, 0, {{5, siText}}},
      {"0-10=svg,11=bogus,12=Direction", kNoRangeValue, 3, {{4, siSVG}, {11, si3D}, {12, siDirection}, {13, siText}}},
      {"[flat]", kNoRangeValue, 1, {{0, si3D}, {1, siText}}},  // no property form: one entry at zoom 0
  };
  for (const TIconCase& c : cases) {
    SCOPED_TRACE("\"" + c.Text + "\"");
    TStyleIconRangeZoom r;
    r.setData(c.Text);
    EXPECT_EQ(r.Data(), c.Text);
    EXPECT_EQ(r.FValue, c.Single);
    EXPECT_EQ(r.FValues.size(), c.Entries);
    for (const auto& [zoom, expected] : c.Checks) EXPECT_EQ(r.getValueForZoom(zoom, siText), expected);
  }
  // A single value set directly: the styles without a name still count, beyond them the default.
  TStyleIconRangeZoom r;
  r.FValue = siRoundSVGPinGHole;
  EXPECT_EQ(r.getValueForZoom(3, siText), siRoundSVGPinGHole);
  r.FValue = siRoundSVGPinGHole + 1;
  EXPECT_EQ(r.getValueForZoom(3, siText), siText);
}

}  // namespace
}  // namespace orvane
