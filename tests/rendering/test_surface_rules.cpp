// The drawing surface's colour, opacity and brush rules in this deliverable (the VCL program runs
// the same table with its own column).
#include "support/lwSurfaceRules.h"

using namespace orvane::surface_rules;

TEST(SurfaceRules, PixelsOfTheSameCalls) { RunPixelCases(); }
TEST(SurfaceRules, OpacitiesSizesAndGrey) { RunStateCases(); }
TEST(SurfaceRules, TextTakesTheFontColour) { RunFontColourCase(); }
