// Paths of the canvas: SVG path data reading, bounds, fitting and transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "rendering/lwPathData.h"

using namespace orvane;

namespace {

TPathData Parse(const std::string& d) { return TPathData(d); }

void ExpectRect(const TRectF& r, float l, float t, float rt, float b, float tol = 1e-3f) {
  EXPECT_NEAR(r.Left, l, tol);
  EXPECT_NEAR(r.Top, t, tol);
  EXPECT_NEAR(r.Right, rt, tol);
  EXPECT_NEAR(r.Bottom, b, tol);
}

}  // namespace

TEST(PathData, CommandsAndTheirRelativeFormsRead) {
  struct Case {
    const char* data;
    const char* expected;  // absolute form written back
  };
  const Case cases[] = {
      {"M1 2L3 4", "M1,2 L3,4"},
      {"m1 2l3 4", "M1,2 L4,6"},
      {"M1 2H5V7h-1v-2", "M1,2 L5,2 L5,7 L4,7 L4,5"},
      // a move followed by more pairs draws lines (relative after a relative move)
      {"M0 0 10 0 10 10", "M0,0 L10,0 L10,10"},
      {"m1 1 2 0 0 2", "M1,1 L3,1 L3,3"},
      // commands repeat with their own argument count
      {"M0 0L1 1 2 2 3 3", "M0,0 L1,1 L2,2 L3,3"},
      {"M0 0C1 1 2 2 3 3", "M0,0 C1,1 2,2 3,3"},
      {"M1 1c1 0 2 1 2 2", "M1,1 C2,1 3,2 3,3"},
      // S reflects the previous second control point about the current point
      {"M0 0C0 10 10 10 10 0S20 -10 20 0", "M0,0 C0,10 10,10 10,0 C10,-10 20,-10 20,0"},
      // S without a preceding curve uses the current point
      {"M0 0S5 5 10 0", "M0,0 C0,0 5,5 10,0"},
      // Q becomes the equivalent cubic; T reflects its control point
      {"M0 0Q3 6 6 0T12 0", "M0,0 C2,4 4,4 6,0 C8,-4 10,-4 12,0"},
      // after Z the next figure starts where the closed one began
      {"M1 1L5 1L5 5ZL0 9", "M1,1 L5,1 L5,5 Z L0,9"},
      {"M1 1L5 1zm2 2l1 0", "M1,1 L5,1 Z M3,3 L4,3"},
      // number syntax: signs as separators, exponents, ".5.5" is two numbers, commas
      {"M-1-2L1e1,2E-1", "M-1,-2 L10,0.2"},
      {"M.5.5L1.5.5", "M0.5,0.5 L1.5,0.5"},
      {"M+1 +2", "M1,2"},
      {"  \t\nM 1 , 2 \r\n L 3,4 ", "M1,2 L3,4"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(Parse(c.data).Data(), c.expected);
  }
}

TEST(PathData, ArcsBecomeCurvesThroughTheirEndPoints) {
  // Half circle of radius 10 from (0, 10) to (20, 10), clockwise (sweep 1) over the top.
  TPathData p = Parse("M0 10A10 10 0 0 1 20 10");
  ASSERT_GE(p.Count(), 4u);
  EXPECT_EQ(p.LastPoint(), (TPointF{20, 10}));
  ExpectRect(p.GetBounds(), 0, 0, 20, 10, 0.05f);
  // Sweep 0 goes under.
  ExpectRect(Parse("M0 10A10 10 0 0 0 20 10").GetBounds(), 0, 10, 20, 20, 0.05f);
  // Radii too small are scaled up until the arc reaches the end point.
  ExpectRect(Parse("M0 10A1 1 0 0 1 20 10").GetBounds(), 0, 0, 20, 10, 0.05f);
  // The large-arc flag takes the long way round a circle of radius 10 through both points.
  const TRectF large = Parse("M0 0A10 10 0 1 1 10 0").GetBounds();
  EXPECT_GT(large.Bottom - large.Top, 15);
  const TRectF small = Parse("M0 0A10 10 0 0 1 10 0").GetBounds();
  EXPECT_LT(small.Bottom - small.Top, 3);
  // A rotated ellipse: the x radius turned by 90 degrees becomes vertical; clockwise from the
  // top to the bottom passes on the right.
  ExpectRect(Parse("M0 0A10 2 90 0 1 0 20").GetBounds(), 0, 0, 2, 20, 0.05f);
  // Flags need no separators.
  EXPECT_EQ(Parse("M0 10a10 10 0 0120 0").LastPoint(), (TPointF{20, 10}));
  // A zero radius is a straight line; an arc to its own start is left out.
  EXPECT_EQ(Parse("M0 0A0 5 0 0 1 10 10").Data(), "M0,0 L10,10");
  EXPECT_EQ(Parse("M3 3A5 5 0 0 1 3 3").Data(), "M3,3");
  // The curve ends of an arc lie on its circle.
  const TPathData circle = Parse("M10 0A10 10 0 1 1 -10 0A10 10 0 1 1 10 0");
  ASSERT_EQ(circle.Count() % 3, 1u);
  for (size_t i = 3; i < circle.Count(); i += 3) {
    EXPECT_NEAR(std::hypot(circle[i].Point.X, circle[i].Point.Y), 10, 1e-3) << i;
  }
}

TEST(PathData, MalformedDataGivesAClearErrorAndKeepsThePath) {
  struct Case {
    const char* data;
    const char* message;
  };
  const Case cases[] = {
      {"L1 1", "must begin with a move command at character 1"},
      {"M1", "a number is missing at the end at character 3"},
      {"M1 2L", "a number is missing at the end at character 6"},
      {"M1 2 X", "unexpected character 'X' at character 6"},
      {"M1 2Z3", "numbers after a close command at character 6"},
      {"M1 2A1 1 0 2 1 5 5", "an arc flag must be 0 or 1 at character 12"},
      {"M1 2L3 4,", "expected a number at character 10"},
      {"M1 2L,3 4", "expected a number at character 6"},
      {"M1e400 0", "number out of range at character 2"},
      {"Minf 0", "expected a number at character 2"},
      {"M1 2L3 -", "expected a number at character 8"},
      {"M1 2\x01", "unexpected character '\\x01' at character 5"},
      {"M1 2L3e 4", "expected a number at character 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    TPathData p = Parse("M5 5L6 6");
    try {
      p.setData(c.data);
      ADD_FAILURE() << "no error";
    } catch (const EPathDataError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("Invalid path data: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(p.Data(), "M5,5 L6,6");
  }
  // Huge input is refused before reading.
  EXPECT_THROW(TPathData(std::string(TPathData::MaxDataLength + 1, ' ')), EPathDataError);
  // Coordinates that overflow a float are refused.
  EXPECT_THROW(Parse("M3e38 0l3e38 0"), EPathDataError);
}

TEST(PathData, BoundsFollowTheDrawnOutlineOfCurves) {
  // The control points reach y = 10, the curve itself only 7.5.
  const TPathData p = Parse("M0 0C0 10 10 10 10 0");
  ExpectRect(p.GetBounds(), 0, 0, 10, 7.5f);
  EXPECT_EQ(TPathData().GetBounds(), TRectF{});
  TPathData e;
  e.AddEllipse({10, 20, 30, 60});
  ExpectRect(e.GetBounds(), 10, 20, 30, 60);
}

TEST(PathData, FitToRectMapsTheBoundsOntoTheRectangle) {
  TPathData p = Parse("M10 10L30 10L30 50Z");
  p.FitToRect({0, 0, 100, 20});
  EXPECT_EQ(p.Data(), "M0,0 L100,0 L100,20 Z");
  // An axis without extent is moved to the middle of the rectangle.
  TPathData line = Parse("M0 5L10 5");
  line.FitToRect({0, 0, 20, 40});
  EXPECT_EQ(line.Data(), "M0,20 L20,20");
  TPathData empty;
  empty.FitToRect({0, 0, 1, 1});
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(PathData, ShapesAndMatrices) {
  TPathData r;
  r.AddRectangle({10, 10, 30, 20}, 6, 2);
  ExpectRect(r.GetBounds(), 10, 10, 30, 20);
  // Radii are limited to half the sides.
  TPathData big;
  big.AddRectangle({0, 0, 10, 4}, 50, 50);
  ExpectRect(big.GetBounds(), 0, 0, 10, 4);
  EXPECT_EQ(big[0].Point, (TPointF{5, 0}));

  const TMatrix rot = TMatrix::CreateRotation(std::numbers::pi / 2);
  const TPointF p = rot.Transform(TPointF{1, 0});
  EXPECT_NEAR(p.X, 0, 1e-6);
  EXPECT_NEAR(p.Y, 1, 1e-6);  // clockwise on screen
  // Row-vector order: rotate first, then move.
  const TPointF q = (rot * TMatrix::CreateTranslation(10, 0)).Transform(TPointF{1, 0});
  EXPECT_NEAR(q.X, 10, 1e-6);
  EXPECT_NEAR(q.Y, 1, 1e-6);
  EXPECT_FALSE(TMatrix::CreateScaling(0, 1).IsInvertible());
  EXPECT_FALSE(TMatrix::CreateTranslation(NAN, 0).IsInvertible());
  EXPECT_TRUE(TMatrix::CreateScaling(2, 3).IsAxisAligned());
  EXPECT_FALSE(rot.IsAxisAligned());
}
