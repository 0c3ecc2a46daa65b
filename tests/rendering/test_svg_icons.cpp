// Path data drawn by the surface against the same icons drawn by librsvg: the two renderings of
// each icon (fitted to the same box, even-odd fill) must agree within antialiasing differences.
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "canvas_probe.h"
#include "rendering/ulwGraphics.h"
#include "support/lwTestSupport.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Each line holds a name, a tab and path data; blank lines, lines starting with # and lines
// without a tab are skipped. A file that can't be opened yields an empty list, which the caller's
// minimum count turns into a failure.
std::vector<std::pair<std::string, std::string>> Icons() {
  std::vector<std::pair<std::string, std::string>> icons;
  std::ifstream f(DataFile("rendering/icons.txt"));
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    icons.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return icons;
}

// librsvg draws the path with the transform that maps its bounds onto Box.
TBitmap RenderWithRsvg(const std::string& data, const TRectF& bounds, const TRectF& box, int size) {
  // Both extents of the bounds are divisors, so the path must have some width and height.
  const double sx = (box.Right - box.Left) / (bounds.Right - bounds.Left);
  const double sy = (box.Bottom - box.Top) / (bounds.Bottom - bounds.Top);
  std::ostringstream svg;
  // The default of six significant digits would round the matrix and shift the reference picture.
  svg.precision(17);
  // The translation cancels the scaled origin: bounds from 2 to 22 in a box from 8 to 88 give a
  // scale of 4 and an offset of 8 - 2 * 4 = 0, so 2 lands on 8 and 22 on 88.
  svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << size << "' height='" << size << "'>"
      << "<path fill='#000' fill-rule='evenodd' transform='matrix(" << sx << " 0 0 " << sy << " "
      << box.Left - bounds.Left * sx << " " << box.Top - bounds.Top * sy << ")' d='" << data << "'/></svg>";
  const std::string doc = svg.str();
  TBitmap out(size, size);
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(doc.data()), doc.size(), &error);
  EXPECT_NE(handle, nullptr) << (error ? error->message : "");
  // EXPECT_NE doesn't stop the function, so a failed parse returns the bitmap undrawn.
  if (!handle) {
    if (error) g_error_free(error);
    return out;
  }
  cairo_t* cr = cairo_create(out.Surface());
  RsvgRectangle viewport{0, 0, static_cast<double>(size), static_cast<double>(size)};
  EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, &error)) << (error ? error->message : "");
  if (error) g_error_free(error);
  cairo_destroy(cr);
  // Cairo may hold back drawing; the flush completes it before the pixels are read directly.
  cairo_surface_flush(out.Surface());
  g_object_unref(handle);
  return out;
}

}  // namespace

TEST(LWCanvasSvgIcons, DrawDataAgreesWithLibrsvg) {
  const auto icons = Icons();
  ASSERT_GE(icons.size(), 8u);
  constexpr int kSize = 96;
  const TRectF box{8, 8, 88, 88};
  for (const auto& [name, data] : icons) {
    SCOPED_TRACE(name);
    TLWCanvas c(1.0);
    c.setSize(kSize, kSize);
    c.Clear(0);
    c.setFontColor(0xFF000000);
    // The reference path has no stroke, so an outline here would add coverage at the edges.
    c.Pen().Kind = TBrushKind::None;
    c.DrawData(data, box);
    const TRectF bounds = TPathData(data).GetBounds();
    const TBitmap expected = RenderWithRsvg(data, bounds, box, kSize);
    int covered = 0, far = 0;
    double sum = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const int a = Alpha(c.Bitmap()->GetPixel(x, y));
        const int b = Alpha(expected.GetPixel(x, y));
        // Counted on librsvg's picture, so a blank reference can't pass by matching a blank
        // canvas.
        covered += b > 128;
        const int d = std::abs(a - b);
        sum += d;
        far += d > 40;
      }
    }
    EXPECT_GT(covered, kSize * kSize / 20);  // the icon is really there
    // Integer division: 9216 / 500 allows 18 pixels.
    EXPECT_LE(far, kSize * kSize / 500) << "pixels that differ by more than 40 levels";
    EXPECT_LT(sum / (kSize * kSize), 1.5) << "mean difference";
  }
}
