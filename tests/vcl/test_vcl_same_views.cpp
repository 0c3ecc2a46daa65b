// The VCL deliverable draws the shared views (shared_views.h) pixel for pixel as the FMX
// deliverable does: orvane_fmx_views writes the FMX pictures, this test draws the same views with
// the VCL deliverable and compares. Among them a map of even width whose view is set before the
// dispatcher's first turn, and the same map centred again, or deactivated and activated again,
// once its first picture is complete.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "apps/program_run.h"
#include "platform/lwBitmap.h"
#include "support/lwTestSupport.h"
#include "vcl/shared_views.h"

namespace orvane::test {
namespace {

TEST(SameViewsVCL, EachViewIsDrawnAsTheFMXDeliverableDrawsIt) {
  TempDir dir;
  const TRun run = RunProgram(ORVANE_FMX_VIEWS_EXE, {dir.path().string()}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  for (const TSharedView& view : SharedViews()) {
    SCOPED_TRACE(view.Name);
    std::string error;
    const TBitmap vcl = RenderSharedView(view, error);
    ASSERT_TRUE(error.empty()) << error;
    TBitmap fmx;
    ASSERT_TRUE(fmx.LoadFromFile(dir.file(std::string(view.Name) + ".png")));
    ASSERT_EQ(vcl.Width(), fmx.Width());
    ASSERT_EQ(vcl.Height(), fmx.Height());
    int64_t differ = 0;
    int32_t firstX = -1, firstY = -1;
    for (int32_t y = 0; y < vcl.Height(); ++y)
      for (int32_t x = 0; x < vcl.Width(); ++x)
        if (vcl.GetPixel(x, y) != fmx.GetPixel(x, y) && differ++ == 0) {
          firstX = x;
          firstY = y;
        }
    EXPECT_EQ(differ, 0) << "first at " << firstX << "," << firstY << ": VCL " << std::hex
                         << (firstX >= 0 ? vcl.GetPixel(firstX, firstY) : 0u) << ", FMX "
                         << (firstX >= 0 ? fmx.GetPixel(firstX, firstY) : 0u);
  }
}

}  // namespace
}  // namespace orvane::test
