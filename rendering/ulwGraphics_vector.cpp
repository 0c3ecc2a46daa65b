// The vector-tile entry points of the drawing surface: painting the tiles of one repaint, then
// placing and drawing the labels and icons they collected.
#include <algorithm>
#include <exception>

#include "core/ulwMapUtil_globals.h"
#include "platform/lwEncoding.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwVectorStyles.h"
#include "tiles/vector_tile.h"

namespace orvane {

namespace {

// Side of the square a tile is decoded into.
constexpr double kDecodeSquare = 512.0;
// While the map moves, at most this many features of a layer are painted per rule.
constexpr size_t kFeaturesInMove = 21;

// Places Item among the accepted items: an item that overlaps none is appended; one that wins
// against every accepted item it overlaps takes the place of the first of them and the others
// are dropped; otherwise it is dropped. So no two accepted items ever overlap.
template <typename T, typename Wins>
void placeItem(std::vector<T*>& Accepted, T* Item, Wins&& wins) {
  size_t first = Accepted.size();
  for (size_t i = 0; i < Accepted.size(); ++i) {
    if (!RectsOverlap(Item->FRect, Accepted[i]->FRect)) continue;
    if (!wins(*Item, *Accepted[i])) return;
    if (first == Accepted.size()) first = i;
  }
  if (first == Accepted.size()) {
    Accepted.push_back(Item);
    return;
  }
  Accepted[first] = Item;
  const auto beaten = std::remove_if(Accepted.begin() + static_cast<std::ptrdiff_t>(first) + 1, Accepted.end(),
                                     [&](T* other) { return RectsOverlap(Item->FRect, other->FRect); });
  Accepted.erase(beaten, Accepted.end());
}

}  // namespace

bool TLWCanvas::addVectorLabel(const std::string& Text) {
  if (!FVectorLabelKeys.insert(CaseFold(Text)).second) return false;
  FVectorLabelList.push_back(Text);
  return true;
}

void TLWCanvas::BeginVMt() {
  FDrawVectorIconList.clear();
  FDrawVectorTextList.clear();
  FVectorIconList.clear();
  FVectorTextList.clear();
  FVectorLabelList.clear();
  FVectorLabelKeys.clear();
}

void TLWCanvas::DrawVMT(int32_t X, int32_t Y, double MapZoom, double Zoom, TDecodedTile& Tile, bool DrawBackGround) {
  const double side = kDecodeSquare * Zoom;
  Clip(X, Y, side, side);
  if (DrawBackGround) {
    const TAlphaColor color = FVectorStyles->BackGroundColor(MapZoom);
    _Canvas->Fill.Kind = TBrushKind::Solid;
    _Canvas->Fill.Color = color;
    _Canvas->Stroke.Color = color;
    FillRectangle(TRectF{static_cast<float>(X), static_cast<float>(Y), static_cast<float>(SafeRound(X + side)),
                         static_cast<float>(SafeRound(Y + side))});
  }
  const double zoom = static_cast<double>(SafeRound(MapZoom));
  TVectorLayers& sourceLayers = FVectorStyles->Layers();
  for (const auto& layer : Tile.Layers()) {
    if (!layer || !layer->Layer()) continue;
    const std::string& name = layer->Layer()->name;
    const TVectorLayer* source = sourceLayers.IndexOf(name);
    if (!source || !source->Visible() || MapZoom < source->MinZoom() ||
        (MapZoom > source->MaxZoom() && MapZoom < 15))
      continue;
    TVectorLayerStyleRules* rules = FVectorStyles->findVectorLayerStyleRules(name);
    if (!rules) continue;
    SaveCanvas();
    for (const auto& rule : *rules) {
      // A rule's max zoom is not applied above zoom 14.
      if (!rule->FVisible || rule->FMinZoom > MapZoom || (rule->FMaxZoom < MapZoom && MapZoom <= 14)) continue;
      FRule = rule.get();
      const std::span<TDecodedFeature> features = layer->Features();
      const size_t count = FisInMove ? std::min(features.size(), kFeaturesInMove) : features.size();
      try {
        for (size_t i = 0; i < count; ++i) {
          TDecodedFeature& feature = features[i];
          feature.Transform(X, Y, Zoom);
          if (rule->FPainter && rule->isShow(zoom, feature, FisInMove)) rule->FPainter->Paint(*this, zoom, feature);
        }
      } catch (const std::exception&) {
        // A rule that cannot be painted is skipped; the other rules still paint.
      }
    }
    FRule = nullptr;
    RestoreCanvas();
  }
  UnClip();
}

void TLWCanvas::DrawVMTIcons() {
  SaveCanvas();
  FDrawVectorIconList.clear();
  for (const auto& icon : FVectorIconList) {
    if (!RectsOverlap(icon->FRect, RectView)) continue;
    placeItem(FDrawVectorIconList, icon.get(),
              [](const TVectorIcon& New, const TVectorIcon& Old) { return New.FZindex >= Old.FZindex; });
  }
  const TBitmap& sheet = FVectorStyles->Sprite().Sheet();
  if (!sheet.IsEmpty() && FOpacity > 0) {
    for (const TVectorIcon* icon : FDrawVectorIconList) {
      // The sprite's own rectangle of the sheet, wherever it lies (also at the sheet's origin).
      const TRectF source{static_cast<float>(icon->FIX), static_cast<float>(icon->FIY),
                          static_cast<float>(icon->FIX + icon->FW), static_cast<float>(icon->FIY + icon->FH)};
      const TRectF dest{static_cast<float>(icon->FX), static_cast<float>(icon->FY),
                        static_cast<float>(icon->FX + SafeRound32(icon->FW * icon->FIW)),
                        static_cast<float>(icon->FY + SafeRound32(icon->FH * icon->FIH))};
      _Canvas->DrawBitmap(sheet, source, dest, FOpacity, _HighSpeed_Bitmap.load());
    }
  }
  RestoreCanvas();
}

void TLWCanvas::DrawVMTLabels() {
  SaveCanvas();
  FDrawVectorTextList.clear();
  for (const auto& text : FVectorTextList) {
    if (!RectsOverlap(text->FRect, RectView)) continue;
    // A greater z-index wins; at an equal one the larger font, but never against the place of an
    // icon (font size 0).
    placeItem(FDrawVectorTextList, text.get(), [](const TVectorText& New, const TVectorText& Old) {
      return New.FZindex > Old.FZindex ||
             (New.FZindex == Old.FZindex && Old.FFontSize > 0 && Old.FFontSize < New.FFontSize);
    });
  }
  for (const TVectorText* text : FDrawVectorTextList) {
    if (text->FText.empty()) continue;
    setFontSize(static_cast<float>(SafeRound32(text->FFontSize)));
    if (!text->FFontName.empty()) _Canvas->Font.Family = text->FFontName;
    const TRect& r = text->FRect;
    setCenterRotation({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    _Canvas->Fill.Kind = TBrushKind::Solid;
#if LW_VCL
    setFontColor(vclColor(text->FColor));  // style colours carry an alpha; the font takes this build's
#else
    setFontColor(text->FColor);
#endif
    _Canvas->Stroke.Kind = TBrushKind::Solid;
    _Canvas->Stroke.Color = text->FStrokeColor;
    _Canvas->Stroke.Dash = TStrokeDash::Solid;
    PenWidth(SafeRound32(text->FStrokeWith));
    const TRectF box{static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Right),
                     static_cast<float>(r.Bottom)};
#if LW_VCL
    DrawText(text->FText, box, TTextAlign::Center);
#else
    DrawStrokeFillText(text->FText, box, TTextAlign::Center);
#endif
  }
  RestoreCanvas();
}

}  // namespace orvane
