// Docked pictures in the classic framework's build: the map has no layout over it, so the
// pictures docked on it are painted by the map itself on its drawing surface, after the shapes,
// through an observer of the map that exists while at least one picture is docked.
#include "control/ulwMapComponents.h"

#if LW_VCL

#include <algorithm>

#include "control/ulwOrvaneControl.h"
#include "platform/ui/lwUI_widgets.h"
#include "rendering/ulwGraphics.h"

namespace orvane {

namespace {

// A docked entry's control as a picture, nil for any other control.
ui::TImage* pictureOf(const TLWComponent* Entry) {
  return Entry != nullptr ? dynamic_cast<ui::TImage*>(Entry->Component()) : nullptr;
}

}  // namespace

// The observer on the map, and the docked pictures whose own painting is off (opacity 0) while
// the map paints them.
class TLWMapComponents::TImagePaint {
public:
  TImagePaint(TOrvaneControl* Map, TLWMapComponents& Owner) : FMap(Map) {
    FObserver.OnShapesPaint = [&Owner](TObject* Sender) {
      if (auto* surface = dynamic_cast<TLWCanvas*>(Sender)) Owner.doTImagePaint(*surface);
    };
    FObserver.OnMapFree = [this](TObject*) {
      if (FMap != nullptr) FMap->Detach(&FObserver);
      FMap = nullptr;
    };
    if (FMap != nullptr) FMap->Attach(&FObserver);
  }
  ~TImagePaint() {
    if (FMap != nullptr) FMap->Detach(&FObserver);
    while (!FImages.empty()) release(FImages.size() - 1);
  }
  TImagePaint(const TImagePaint&) = delete;
  TImagePaint& operator=(const TImagePaint&) = delete;

  TOrvaneObserver& Observer() noexcept { return FObserver; }
  // The pictures docked now: those not silenced yet are, those silenced and no longer docked get
  // their opacity back.
  void Follow(const std::vector<ui::TImage*>& Docked) {
    for (size_t i = FImages.size(); i-- > 0;)
      if (std::find(Docked.begin(), Docked.end(), FImages[i].Image) == Docked.end()) release(i);
    for (ui::TImage* image : Docked) {
      const bool known = std::any_of(FImages.begin(), FImages.end(), [image](const TSilenced& s) { return s.Image == image; });
      if (known) continue;
      TSilenced s{image, image->Opacity(), 0};
      s.FreeNotification = image->AddFreeNotification([this, image](ui::TComponent*) {
        const auto it = std::find_if(FImages.begin(), FImages.end(), [image](const TSilenced& x) { return x.Image == image; });
        if (it != FImages.end()) FImages.erase(it);
      });
      image->setOpacity(0);
      FImages.push_back(s);
    }
  }

private:
  struct TSilenced {
    ui::TImage* Image;
    float Opacity;
    int32_t FreeNotification;
  };
  void release(size_t Index) {
    const TSilenced s = FImages[Index];
    FImages.erase(FImages.begin() + static_cast<std::ptrdiff_t>(Index));
    s.Image->RemoveFreeNotification(s.FreeNotification);
    s.Image->setOpacity(s.Opacity);
  }

  TOrvaneControl* FMap;
  TOrvaneObserver FObserver;
  std::vector<TSilenced> FImages;
};

void TLWMapComponents::freeImagePaint(TImagePaint* Value) { delete Value; }

TOrvaneObserver* TLWMapComponents::ImagePaintObserver() const noexcept {
  return FImagePaint != nullptr ? &FImagePaint->Observer() : nullptr;
}

void TLWMapComponents::checkImagePaint() {
  std::vector<ui::TImage*> docked;
  for (int32_t i = 0; i < FLWComponents->Count(); ++i)
    if (ui::TImage* image = pictureOf(FLWComponents->getComponent(i))) docked.push_back(image);
  if (docked.empty()) {
    // The last picture went: the observer is detached and freed.
    FImagePaint.reset();
    return;
  }
  if (FImagePaint == nullptr) FImagePaint.reset(new TImagePaint(FMap, *this));
  FImagePaint->Follow(docked);
  if (FMap != nullptr) FMap->Invalidate();
}

void TLWMapComponents::doTImagePaint(TLWCanvas& Canvas) {
  for (int32_t i = 0; i < FLWComponents->Count(); ++i) {
    const TLWComponent* entry = FLWComponents->getComponent(i);
    const ui::TImage* image = pictureOf(entry);
    if (image == nullptr || !image->Visible() || image->Bitmap().IsEmpty()) continue;
    const float opacity = Canvas.getOpacity();
    Canvas.setOpacity(image->Tag >= 1 ? static_cast<float>(image->Tag) : 100.0f);
    Canvas.Draw(entry->Left(), entry->Top(), image->Bitmap());
    Canvas.setOpacity(opacity);
  }
}

}  // namespace orvane

#endif  // LW_VCL
