// The viewer's zoom bar and legend of layers.
#include "viewer_companions.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "companions/ulwLegendComponent.h"
#include "companions/ulwZoomBarComponent.h"
#include "control/ulwOrvaneControl.h"
#include "furniture/ulwGraticule.h"
#include "furniture/ulwNativeScaleMap.h"
#include "groups/ulwShapesGroup.h"
#include "layers/ulwNativeLayer_wms.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"
#include "viewer_layers.h"

using namespace orvane;

namespace viewer {
namespace {

// One row of the legend and the layer behind it.
struct TLayerRow {
  const void* Layer;  // what the row stands for, to add each layer once
  TItemLegend* Row;
  std::string Caption;
  std::function<bool()> Shown;
  std::function<void(bool)> Show;
};

class TViewerCompanions final : public TCompanions {
public:
  explicit TViewerCompanions(TOrvaneControl& Map) : FMap(Map) {
    FZoomBar = std::make_unique<TZoomBarComponent>(&Map);
    FLegend = std::make_unique<TLegendComponent>(&Map);
    TPanelLegend& panel = *FLegend->Legend();
    panel.setTitle("Layers");
    panel.setTitleFontSize(14);
    panel.setItemFontSize(12);
    panel.setItemCheckBox(true);
    panel.setVisualWidth(20);
    panel.setFill(0xF0FFFFFF);
    panel.setStroke(0xFFB0B0B0);
    FLegend->setXYRadius(4);
    // Top left: clear of the compass ring around the centre and of the scale bar at the bottom.
    FLegend->setAlign(lwTopLeft);
    panel.OnItemCheckBoxChange = [this](TObject* Sender) {
      for (TLayerRow& r : FRows)
        if (r.Row == Sender) r.Show(r.Row->ItemChecked());
    };
    Sync();
  }
  ~TViewerCompanions() override {
    FLegend.reset();
    FZoomBar.reset();
  }

  void Sync() override {
    if (FLegend->Legend() == nullptr) return;
    bool added = false;
    added |= addRow(FMap.Graticule(), "Grid", 0xFF606060, vsDotLine, [this] { return FMap.Graticule()->Visible(); },
                    [this](bool On) {
                      // The grid and the compass are never shown together.
                      FMap.Graticule()->setVisible(On);
                      if (!On) FMap.ScaleBar()->setCompass(true);
                    });
    added |= addRow(FMap.ScaleBar(), "Scale bar", 0xFF000000, vsSolidLine, [this] { return FMap.ScaleBar()->Visible(); },
                    [this](bool On) { FMap.ScaleBar()->setVisible(On); });
    if (TLWWMSLayers* wms = FMap.WMSLayers())
      for (int32_t i = 0; i < wms->Count(); ++i) {
        TLWNativeWMS* layer = wms->getLayer(i);
        added |= addRow(layer, "WMS " + layer->Name(), 0xFF3070C0, vsFillRect, [layer] { return layer->Visible(); },
                        [layer](bool On) { layer->setVisible(On); });
      }
    // The user's layers by their names, once they hold shapes; the map's and the tools' own
    // groups are none of them.
    for (const TUserLayer& layer : UserLayers()) {
      TLWShapes* group = layer.Group;
      if (group->Count() == 0) continue;
      TAlphaColor color = 0xFFD7261E;
      TVisualStyle style = vsFrame;
      if (group->Polygones()->Count() > 0) {
        style = vsFillRect;
        color = (*group->Polygones())[0]->Color();
      } else if (group->Lines()->Count() > 0) {
        style = vsSolidLine;
        color = (*group->Lines())[0]->Color();
      }
      if ((color >> 24) == 0) color |= 0xFF000000;
      added |= addRow(group, layer.Name, color, style, [group] { return group->Visible(); }, [this, group](bool On) {
        group->setVisible(On);
        FMap.Invalidate();
      });
    }
    for (TLayerRow& r : FRows) r.Row->setItemChecked(r.Shown());
    if (added) fit();
  }

  std::vector<std::string> Captions() const override {
    std::vector<std::string> captions;
    for (const TLayerRow& r : FRows) captions.push_back(r.Caption);
    return captions;
  }

private:
  bool addRow(const void* Layer, const std::string& Caption, TAlphaColor Color, TVisualStyle Style,
              std::function<bool()> Shown, std::function<void(bool)> Show) {
    if (Layer == nullptr) return false;
    for (const TLayerRow& r : FRows)
      if (r.Layer == Layer) return false;
    TItemLegend* row = FLegend->Legend()->Add(Caption, Color, Style);
    FRows.push_back(TLayerRow{Layer, row, Caption, std::move(Shown), std::move(Show)});
    return true;
  }
  // As high as the title and the rows need and as wide as the longest name (about 7 pixels a
  // character at the rows' 12 points, after the check box and the sample), at most half the map
  // each way.
  void fit() {
    TPanelLegend& panel = *FLegend->Legend();
    float h = panel.Padding.Top + panel.Padding.Bottom + 2;
    if (panel.TitleLabel()->Visible()) h += panel.TitleLabel()->Height();
    for (int32_t i = 0; i < panel.Count(); ++i) h += panel.Items(i)->Height();
    FLegend->setHeight(static_cast<int32_t>(std::min(h, FMap.Height() / 2)));
    size_t longest = 0;
    for (const TLayerRow& r : FRows) longest = std::max(longest, r.Caption.size());
    const float w = std::max(160.0f, 60.0f + 7.0f * static_cast<float>(longest));
    FLegend->setWidth(static_cast<int32_t>(std::min(w, FMap.Width() / 2)));
  }

  TOrvaneControl& FMap;
  std::unique_ptr<TZoomBarComponent> FZoomBar;
  std::unique_ptr<TLegendComponent> FLegend;
  std::vector<TLayerRow> FRows;
};

}  // namespace

std::unique_ptr<TCompanions> ShowCompanions(TOrvaneControl& Map, bool Show) {
  if (!Show) return nullptr;
  return std::make_unique<TViewerCompanions>(Map);
}

}  // namespace viewer
