// Drawing one feature of a decoded vector tile with the painter of a style rule.
//
// The painter sets every piece of surface state it draws with (brush, pen, opacities, dash), so
// a feature never shows a colour, width or opacity left over from the rule painted before it.
#include <algorithm>
#include <cmath>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwEncoding.h"
#include "platform/lwSysUtils.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwVectorPaint.h"
#include "rendering/ulwVectorStyles.h"
#include "tiles/vector_tile.h"

namespace orvane {

namespace {

// Black as a style colour of this build (its colours have no alpha in the VCL build).
constexpr TAlphaColor kStyleBlack = LW_VCL ? 0 : 0xFF000000;

double numberOf(const TCustomVectorExpressionValue& v, double Default) {
  if (v.EType == etDouble) return std::isfinite(v.toDouble) ? v.toDouble : Default;
  if (v.EType == etInteger) return v.toInteger;
  return Default;
}

double numberOf(const std::unique_ptr<TDoubleVectorExpression>& P, double Zoom, TDecodedFeature* F, double Default) {
  return P ? numberOf(P->GetValue(Zoom, F), Default) : Default;
}

// The point a property gives (whole pixels), or false when it does not evaluate to a point.
bool pointOf(const std::unique_ptr<TDoubleVectorExpression>& P, double Zoom, TDecodedFeature* F, TPoint& Point) {
  if (!P) return false;
  const TCustomVectorExpressionValue v = P->GetValue(Zoom, F);
  if (v.EType != etPoint) return false;
  Point = {v.toPoint.X, v.toPoint.Y};
  return true;
}

TAlphaColor paintColorOf(const std::unique_ptr<TColorVectorExpression>& P, double Zoom, TDecodedFeature* F,
                    TAlphaColor Default) {
  if (!P) return Default;
  const TCustomVectorExpressionValue v = P->GetValue(Zoom, F);
  return v.EType == etColor ? v.toColor : 0;
}

// The colour with its alpha multiplied by Opacity (0..1).
// The style's colours as the platform canvas takes them: the VCL build reads style colours as its
// own (red in the low byte, no alpha), which the canvas would draw fully transparent.
TAlphaColor canvasColor(TAlphaColor Color) {
#if LW_VCL
  if (Color == 0x1FFFFFFF) return 0;  // "no colour"
  const uint32_t c = GetShadowColorBy(Color, 0) & 0xFFFFFF;  // system colours resolved
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
#else
  return Color;
#endif
}

TAlphaColor withOpacity(TAlphaColor Color, double Opacity) {
  const double a = static_cast<double>(Color >> 24) * std::clamp(Opacity, 0.0, 1.0);
  return (Color & 0x00FFFFFFu) | (static_cast<TAlphaColor>(SafeRound(a)) << 24);
}

// The text of a value: a text as it is, numbers in their "." decimal form, booleans as
// "true"/"false"; anything else empty.
std::string textOf(const TCustomVectorExpressionValue& v) {
  switch (v.EType) {
    case etString: return v.toString;
    case etDouble: return DoubleToStr(v.toDouble);
    case etInteger: return std::to_string(v.toInteger);
    case etBoolean: return v.toBoolean ? "true" : "false";
    default: return {};
  }
}

// The number a sort key gives (a number, or a text holding one), 0 otherwise.
double sortKeyOf(const TExpressionNode& Node, double Zoom, TDecodedFeature* F) {
  if (!Node) return 0;
  const TCustomVectorExpressionValue v = Node->GetValue(Zoom, F);
  if (v.EType == etDouble || v.EType == etInteger) return numberOf(v, 0);
  double d = 0;
  if (v.EType == etString && IsNumeric(v.toString, d) && std::isfinite(d)) return d;
  return 0;
}

// The name of a rule's icon for a feature, empty without one.
std::string iconNameOf(const TVectorLayerStyleRule& Rule, double Zoom, TDecodedFeature* F, bool isInMove) {
  if (Rule.FImage) {
    if (isInMove) return {};
    TCustomVectorExpressionValue v = Rule.FImage->GetValue(Zoom, F);
    if (v.EType == etExpression && v.Expression) v = v.Expression->GetValue(Zoom, F);
    return v.EType == etString ? v.toString : std::string();
  }
  return Rule.FImageName;
}

// The top-left corner of an icon of W x H whose anchor is at (x, y).
TPoint anchoredCorner(TIconAnchor Anchor, int32_t x, int32_t y, int32_t W, int32_t H) {
  switch (Anchor) {
    case iaTop: return {x - W / 2, y};
    case iaBottom: return {x - W / 2, y - H};
    case iaLeft: return {x, y - H / 2};
    case iaRight: return {x - W, y - H / 2};
    case iaTopLeft: return {x, y};
    case iaTopRight: return {x - W, y};
    case iaBottomLeft: return {x, y - H};
    case iaBottomRight: return {x - W, y - H};
    case iaCenter:
    default: return {x - W / 2, y - H / 2};
  }
}

// Every part of the feature as one path, moved by (DX, DY); rings are closed.
void buildPath(TPathData& Path, TDecodedFeature& F, float DX, float DY, bool Close) {
  Path.Clear();
#if !LW_VCL
  for (const auto& part : F.PathDatas()) {
    if (!part || part->Points.empty()) continue;
    const std::vector<TPointF>& pts = part->Points;
    Path.MoveTo({pts[0].X + DX, pts[0].Y + DY});
    for (size_t i = 1; i < pts.size(); ++i) Path.LineTo({pts[i].X + DX, pts[i].Y + DY});
    if (Close || part->Closed) Path.ClosePath();
  }
#else
  for (TArrayPoint part : F.Points()) {
    if (part.empty()) continue;
    Path.MoveTo({static_cast<float>(part[0].X) + DX, static_cast<float>(part[0].Y) + DY});
    for (size_t i = 1; i < part.size(); ++i)
      Path.LineTo({static_cast<float>(part[i].X) + DX, static_cast<float>(part[i].Y) + DY});
    if (Close) Path.ClosePath();
  }
#endif
}

bool strictlyInside(const TPoint& P, const TRect& R) {
  return P.X > R.Left && P.X < R.Right && P.Y > R.Top && P.Y < R.Bottom;
}

}  // namespace

TRect VectorLabelRect(int32_t TextWidth, int32_t TextHeight, int32_t FontSize, int32_t X, int32_t Y, int32_t MaxWidth,
                      int32_t Padding) {
  int32_t w = TextWidth + FontSize;
  int32_t h = TextHeight;
  if (MaxWidth < w) {
    h = 2 * h * (w / MaxWidth + 1);
    w = std::min(MaxWidth, w);
  }
  return {X - w / 2 - Padding, Y - Padding, X + w / 2 + Padding, Y + h + Padding};
}

void FitVectorIcon(TIconTextFit Fit, int32_t W, int32_t H, TRect& Label, double& SX, double& SY) {
  const int32_t lw = Label.Right - Label.Left;
  const int32_t lh = Label.Bottom - Label.Top;
  if (Fit == itfWidth || Fit == itfBoth) SX = (lw + 4) / W;
  if (Fit == itfHeight || Fit == itfBoth) SY = (lh + 4) / H;
  const int32_t down = SafeRound32(H * SY / 2);
  Label.Top += down;
  Label.Bottom += down;
}

int CompareVectorText(const TVectorText& A, const TVectorText& B) noexcept {
  if (A.FZindex != B.FZindex) return A.FZindex < B.FZindex ? -1 : 1;
  if (A.FFontSize != B.FFontSize) return A.FFontSize < B.FFontSize ? -1 : 1;
  return 0;
}

int CompareVectorIcon(const TVectorIcon& A, const TVectorIcon& B) noexcept {
  if (A.FZindex != B.FZindex) return A.FZindex < B.FZindex ? -1 : 1;
  return 0;
}

// =============================================================================================
// TVectorPaint

void TVectorPaint::Paint(TLWCanvas& ACanvas, double Zoom, TDecodedFeature& DecodedFeature) {
  const TFeature* feature = DecodedFeature.featuresList();
  if (!feature) return;
  switch (feature->type) {
    case VMT_POINT: paintPoint(ACanvas, Zoom, DecodedFeature); break;
    case VMT_LINESTRING: paintLine(ACanvas, Zoom, DecodedFeature); break;
    case VMT_POLYGON: paintPolygon(ACanvas, Zoom, DecodedFeature); break;
    default: break;
  }
}

bool TVectorPaint::isInView(TLWCanvas& ACanvas, double, TDecodedFeature& DecodedFeature) {
  const TFeature* feature = DecodedFeature.featuresList();
  if (!feature) return false;
  const TRect& view = ACanvas.RectView;
  for (TArrayPoint part : DecodedFeature.Points()) {
    if (part.empty()) continue;
    if (feature->type == VMT_POINT) {
      if (strictlyInside(part[0], view)) return true;
      continue;
    }
    TRect bounds{part[0].X, part[0].Y, part[0].X, part[0].Y};
    for (const TPoint& p : part) {
      bounds.Left = std::min(bounds.Left, p.X);
      bounds.Top = std::min(bounds.Top, p.Y);
      bounds.Right = std::max(bounds.Right, p.X);
      bounds.Bottom = std::max(bounds.Bottom, p.Y);
    }
    if (RectsOverlap(bounds, view)) return true;
  }
  return false;
}

void TVectorPaint::paintPoint(TLWCanvas& C, double Zoom, TDecodedFeature& F) {
  const TVectorLayerStyleRule* rule = C.FRule;
  for (TArrayPoint part : F.Points()) {
    if (part.empty()) continue;
    int32_t x = part[0].X;
    int32_t y = part[0].Y;
    if (!strictlyInside(part[0], C.RectView)) continue;

    // The label: collected once per text and repaint, hanging below the point.
    std::unique_ptr<TVectorText> label;
    if (!C.FisInMove && FTextField) {
      const std::string text = textOf(FTextField->GetValue(Zoom, &F));
      if (!text.empty() && C.addVectorLabel(text)) {
        label = std::make_unique<TVectorText>();
        const TTextTransform transform = rule ? rule->FText_Transform : ttNone;
        label->FText = transform == ttUpperCase   ? UnicodeUpperCase(text)
                       : transform == ttLowerCase ? UnicodeLowerCase(text)
                                                  : text;
        TPoint move;
        if (pointOf(FTextTranslateXY, Zoom, &F, move)) x += move.X, y += move.Y;
        if (pointOf(FTextOffset, Zoom, &F, move)) x += move.X, y += move.Y;
        // Labels keep canvas colours, as lines and fills do (the style's own in the VCL build
        // have no alpha byte and read as "no colour" when the label is drawn).
        label->FColor = canvasColor(paintColorOf(FTextColor, Zoom, &F, kStyleBlack));
        label->FStrokeColor = FTextHaloColor ? canvasColor(paintColorOf(FTextHaloColor, Zoom, &F, 0)) : 0;
        label->FStrokeWith = numberOf(FtextHaloWidth, Zoom, &F, 0);
        label->FZindex = sortKeyOf(FTextSortKey, Zoom, &F);
        label->FFontSize = FtextSize ? numberOf(FtextSize, Zoom, &F, 0) / 1.33 : 0;
        label->FFontName = FFontName;
        C.setFontSize(static_cast<float>(SafeRound32(label->FFontSize)));
        if (!FFontName.empty()) C.Font().Family = FFontName;
        // A cell painter leaves the measure of the text to its owner (see TLWCanvas::noteLabel).
        TSize extent;
        if (C.FontSize() > 0 && !C.FCellPainter) extent = C.TextExtent(text);
        // A maximum width below one pixel would divide by zero.
        const int32_t m = FTextMaxWidth ? std::max(1, SafeRound32(numberOf(FTextMaxWidth, Zoom, &F, 9) * 10)) : 90;
        const int32_t p = FTextPadding ? SafeRound32(numberOf(FTextPadding, Zoom, &F, 2)) : 2;
        label->FRect = VectorLabelRect(extent.cx, extent.cy, C.FontSize(), x, y, m, p);
        C.noteLabelPlace(x, y, m, p);
      }
    }

    // The icon, and its place among the labels.
    if (rule) {
      const std::string name = iconNameOf(*rule, Zoom, &F, C.FisInMove);
      TVectorStyles* styles = rule->FParent ? rule->FParent : &C.paintStyles();
      const TVectorIndexSprite* sprite = name.empty() ? nullptr : styles->Sprite().IndexOf(name);
      // A sprite without area draws nothing (and would divide by zero when fitted to a text).
      if (sprite && sprite->Width > 0 && sprite->Height > 0) {
        TPoint move;
        if (pointOf(FIconTranslateXY, Zoom, &F, move)) x += move.X, y += move.Y;
        const int32_t W = sprite->Width;
        const int32_t H = sprite->Height;
        const TPoint corner = anchoredCorner(rule->FImageAnchor, x, y, W, H);
        double sx = 1, sy = 1;
        if (FIconSize) {
          sx = sy = numberOf(FIconSize, Zoom, &F, 1);
        } else if (label) {
          FitVectorIcon(rule->FIconTextFit, W, H, label->FRect, sx, sy);
          C.noteFittedIcon(rule->FIconTextFit);
        }
        const TRect r{corner.X, corner.Y, corner.X + SafeRound32(W * sx), corner.Y + SafeRound32(H * sy)};
        auto placeHolder = std::make_unique<TVectorText>();
        placeHolder->FRect = r;
        C.FVectorTextList.push_back(std::move(placeHolder));
        auto icon = std::make_unique<TVectorIcon>();
        icon->FRect = r;
        icon->FX = corner.X;
        icon->FY = corner.Y;
        icon->FW = W;
        icon->FH = H;
        icon->FIX = sprite->X;
        icon->FIY = sprite->Y;
        icon->FIW = sx;
        icon->FIH = sy;
        C.FVectorIconList.push_back(std::move(icon));
      }
    }

    // The circle: every piece of its state comes from the painter (fill black and opaque, no
    // outline, unless the style says otherwise). It is drawn on the platform canvas with the
    // style's colours and its opacities as fractions, as lines and fills are, in both builds.
    if (FCircleRadius) {
      const int32_t r = SafeRound32(numberOf(FCircleRadius, Zoom, &F, 0));
      const double fill = std::clamp(numberOf(FCircleOpacity, Zoom, &F, 1), 0.0, 1.0);
      C.Brush().Kind = TBrushKind::Solid;
      C.Brush().Color = canvasColor(paintColorOf(FCircleFillColor, Zoom, &F, kStyleBlack));
      C.setFillOpacity(fill > 0 ? 100.0f : 0.0f);
      const int32_t strokeWidth = SafeRound32(numberOf(FCircleStrokeWidth, Zoom, &F, 0));
      const bool outlined = FCircleStrokeColor && strokeWidth > 0;
      double stroke = 0;
      if (outlined) {
        C.Pen().Kind = TBrushKind::Solid;
        C.Pen().Color = canvasColor(paintColorOf(FCircleStrokeColor, Zoom, &F, 0));
        C.Pen().Dash = TStrokeDash::Solid;
        C.PenWidth(strokeWidth);
        stroke = std::clamp(numberOf(FCircleStrokeOpacity, Zoom, &F, 1), 0.0, 1.0);
      }
      C.setOpacity(stroke > 0 ? 100.0f : 0.0f);
      TPathData circle;
      circle.AddEllipse({static_cast<float>(x - r), static_cast<float>(y - r), static_cast<float>(x + r),
                         static_cast<float>(y + r)});
      if (fill > 0) C.Canvas()->FillPath(circle, static_cast<float>(fill));
      if (stroke > 0) C.Canvas()->DrawPath(circle, static_cast<float>(stroke));
    }

    if (label) {
      C.noteLabel();
      C.FVectorTextList.push_back(std::move(label));
    }
  }
}

void TVectorPaint::paintLine(TLWCanvas& C, double Zoom, TDecodedFeature& F) {
  TStrokeBrush& pen = C.Pen();
  pen.Cap = FStrokeCap;
  pen.Join = FStrokeJoin;
  const int32_t width = getLineWidth(Zoom, &F);
  if (width <= 0) return;
  // The dash follows the width of this line.
  C.PenWidth(width);
  if (!FDash.empty() && FDash.size() % 2 == 0) {
    TDashStyle dash;
    dash.reserve(FDash.size());
    for (float d : FDash) dash.push_back(static_cast<float>(SafeRound(static_cast<double>(d) * 2 * C.FWeight)));
    pen.SetCustomDash(dash, 0);
    C.FDash = std::move(dash);
  } else {
    pen.Dash = TStrokeDash::Solid;
    C.FDash.clear();
  }
  const double opacity = std::clamp(getLineOpacity(Zoom, &F), 0.0, 1.0);
  pen.Kind = TBrushKind::Solid;
  pen.Color = withOpacity(canvasColor(FLineColor ? getLineColor(Zoom, &F) : kStyleBlack), opacity);
  C.setOpacity(opacity > 0 ? 100 : 0);
  if (!(C.FOpacity > 0)) return;
  buildPath(C.FVectorPath, F, 0, 0, false);
  C.Canvas()->DrawPath(C.FVectorPath, C.FOpacity);
}

void TVectorPaint::paintPolygon(TLWCanvas& C, double Zoom, TDecodedFeature& F) {
  const double f = std::clamp(getFillOpacity(Zoom, &F), 0.0, 1.0);
  TBrush& brush = C.Brush();
  TBitmap* pattern = nullptr;
  if (!FPattern.empty()) {
    std::string name = FPattern;
    if (FPatternExpression) name = textOf(FPatternExpression->GetValue(Zoom, &F));
    TVectorStyles* styles = C.FRule && C.FRule->FParent ? C.FRule->FParent : &C.paintStyles();
#if !LW_VCL
    if (!name.empty()) pattern = styles->Sprite().getPattern(name);
#else
    (void)styles;
#endif
  }
  if (pattern) {
    brush.Kind = TBrushKind::Bitmap;
    brush.setBitmap(*pattern);
    C.setFillOpacity(static_cast<float>(f));
  } else {
    brush.Kind = TBrushKind::Solid;
    brush.Color = withOpacity(canvasColor(getFillColor(Zoom, &F)), f);
    C.setFillOpacity(f > 0 ? 100.0f : 0.0f);
  }
  // The outline is drawn only with an outline colour, one pixel wide and solid.
  const bool outlined = FBorderColor != nullptr;
  if (outlined) {
    TStrokeBrush& pen = C.Pen();
    pen.Kind = TBrushKind::Solid;
    pen.Color = canvasColor(getBorderColor(Zoom, &F));
    pen.Dash = TStrokeDash::Solid;
    C.PenWidth(1);
    C.setOpacity(static_cast<float>(SafeRound(getLineOpacity(Zoom, &F) * 100)));
  }
  TPoint move;
  const bool moved = pointOf(FFillTranslateXY, Zoom, &F, move);
  buildPath(C.FVectorPath, F, moved ? static_cast<float>(move.X) : 0.0f, moved ? static_cast<float>(move.Y) : 0.0f,
            true);
  if (C.FFillOpacity > 0) C.Canvas()->FillPath(C.FVectorPath, C.FFillOpacity);
  if (outlined && C.FOpacity > 0) C.Canvas()->DrawPath(C.FVectorPath, C.FOpacity);
}

}  // namespace orvane
