// The drawing surface's colour, opacity and brush rules in the VCL deliverable (the FMX program runs
// the same table with its own column).
#include "support/lwSurfaceRules.h"

static_assert(LW_VCL == 1, "this program is built against the VCL deliverable");

using namespace orvane::surface_rules;

TEST(SurfaceRules, PixelsOfTheSameCalls) { RunPixelCases(); }
TEST(SurfaceRules, OpacitiesSizesAndGrey) { RunStateCases(); }
TEST(SurfaceRules, TextTakesTheFontColour) { RunFontColourCase(); }
