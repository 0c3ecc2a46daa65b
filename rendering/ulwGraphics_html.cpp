// TLWCanvas: the entry points of the HTML-subset text.
#include "rendering/kvHTMLGraphics.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwGraphics.h"

namespace orvane {

bool TLWCanvas::DrawHTML(const std::string& HtmlText, bool bdRightToLeft, TRect& vRect, int32_t ckvFlags,
                         const TGetDrawGraphic& doGetDrawGraphic, const TGetAreaAnchor& doGetAreaAnchor,
                         int32_t HitID, double _scale) {
  const bool began = BeginUpdate();
  bool result = false;
  // EndUpdate runs only if this call's BeginUpdate returned true, and then on every way out, an
  // exception included.
  const TScopeExit updating([&] { if (began) EndUpdate(); });
#if LW_VCL
  _scale = 1.0;  // the classic canvas lays HTML out unscaled
#endif
  // The text gets a trailing space here, which TextHTML and HTMLRect do not add, so the same
  // string is not laid out from identical input.
  result = kvDrawHTMLText(*_Canvas, HtmlText + " ", bdRightToLeft, vRect, ckvFlags, 1.0, 0, 0, doGetDrawGraphic,
                          doGetAreaAnchor, HitID, _scale);
  return result;
}

void TLWCanvas::TextHTML(const std::string& HtmlText, TRect& vRect) {
  const bool began = BeginUpdate();
  const TScopeExit updating([&] { if (began) EndUpdate(); });
  kvDrawHTMLText(*_Canvas, HtmlText, false, vRect, 0, 1.0, 10, 10, FGetDrawGraphic, TGetAreaAnchor(), -1,
                 htmlScale());
}

void TLWCanvas::TextHTML(const std::string& HtmlText, int32_t X, int32_t Y) {
  // The last two values are the right and bottom edges, not a size: X = 30 with FWidth = 200
  // leaves 170 pixels. The rectangle is local, so changes to it are lost.
  TRect r{X, Y, FWidth, FHeight};
  TextHTML(HtmlText, r);
}

TRect TLWCanvas::HTMLRect(const std::string& HtmlText) {
  TRect r{0, 0, FWidth, FHeight};
  // Apart from kvMeasureOnly the arguments match TextHTML's; change both together or measured and
  // drawn layouts differ.
  kvDrawHTMLText(*_Canvas, HtmlText, false, r, kvMeasureOnly, 1.0, 10, 10, FGetDrawGraphic, TGetAreaAnchor(), -1,
                 htmlScale());
  return r;
}

}  // namespace orvane
