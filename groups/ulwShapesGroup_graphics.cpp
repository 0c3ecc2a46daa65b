// The shape manager's pictures (the process-wide image pool), its REST worker and the release of
// the markers' rotated-picture caches.
#include "core/ulwMapUtil_messages.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_marker.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane {

namespace {
}

// Registers this manager with the pool; the same pointer is the key when releaseGraphicPool or
// reload releases it. The callback brings arriving pictures to doGetGraphic.
void TLWShapesGroup::acquireGraphicPool() {
  FThreadRest = TThreadRest::Create(false);
  FGraphicPool = TThreadGraphicPool::GetThreadGraphicPool(this, [this](TObject* obj) { doGetGraphic(obj); });
}

// Clears the worker before ending it. The object itself stays until releaseGraphicPool resets it.
void TLWShapesGroup::stopWorkers() {
  if (FThreadRest) {
    FThreadRest->Clear();
    FThreadRest->doTermine();
  }
}

// Once the pool pointer is null, the picture methods here do nothing or return an empty result, so
// late calls need no check of their own.
void TLWShapesGroup::releaseGraphicPool() {
  FThreadRest.reset();
  if (FGraphicPool != nullptr) TThreadGraphicPool::ReleaseThreadGraphicPool(this);
  FGraphicPool = nullptr;
}

// Releases this manager's registration and takes a new one under FCritSect. The pool pointer may
// differ afterwards, which is why isValidGraphic compares it with the one its caller kept.
void TLWShapesGroup::reload() {
  TLockGuard lock(FCritSect);
  if (FGraphicPool != nullptr) TThreadGraphicPool::ReleaseThreadGraphicPool(this);
  FGraphicPool = TThreadGraphicPool::GetThreadGraphicPool(this, [this](TObject* obj) { doGetGraphic(obj); });
}

std::shared_ptr<TBitmap> TLWShapesGroup::getGraphic(const std::string& filename) {
  if (FGraphicPool == nullptr || filename.empty()) return nullptr;
  return FGraphicPool->getGraphic(filename);
}

void TLWShapesGroup::setGraphic(const std::string& filename, std::shared_ptr<TBitmap> Graphic) {
  if (FGraphicPool != nullptr) FGraphicPool->setGraphic(filename, std::move(Graphic));
}

void TLWShapesGroup::RemoveGraphic(const std::string& filename) {
  if (FGraphicPool != nullptr) FGraphicPool->Remove(filename, true);
}

bool TLWShapesGroup::isValidGraphic(const std::string& filename) const {
  return FGraphicPool != nullptr && FGraphicPool->isValid(filename);
}

// Spares the pool lookup while neither the pool nor its removal count has changed. The shortcut
// does not look at filename, so a caller must keep a separate Pool and Removals pair for each
// name.
bool TLWShapesGroup::isValidGraphic(const std::string& filename, const void*& Pool, uint64_t& Removals) const {
  if (FGraphicPool == nullptr) return false;
  // Read before isValid: a removal that comes in between leaves an old count with the caller, and
  // the next call asks the pool again.
  const uint64_t removals = TThreadGraphicPool::Removals();
  if (Pool == FGraphicPool && Removals == removals) return true;
  const bool valid = FGraphicPool->isValid(filename);
  // Only a positive answer is remembered. Null never equals the live pool, so a picture that is
  // still loading is looked up at every call until it is valid.
  Pool = valid ? FGraphicPool : nullptr;
  Removals = removals;
  return valid;
}

std::string TLWShapesGroup::getGraphicError(const std::string& filename) const {
  return FGraphicPool != nullptr ? FGraphicPool->getError(filename) : std::string();
}

void TLWShapesGroup::PreLoadGraphic(const std::string& filename) {
  if (FGraphicPool != nullptr) FGraphicPool->Add(filename);
}

bool TLWShapesGroup::Pause() const { return FGraphicPool != nullptr && FGraphicPool->Pause(); }

void TLWShapesGroup::setPause(bool Value) {
  if (FGraphicPool != nullptr) FGraphicPool->setPause(Value);
}

// Listeners hear of the picture before the repaint is requested. Without a parent, or during
// destruction, the arrival is dropped.
void TLWShapesGroup::doGetGraphic(TObject* obj) {
  if (FParent == nullptr || FWaitingForDestruction) return;
  if (OnNotify) OnNotify(kMsgLoadGraphic, obj);
  Repaint(false);
}

void TLWShapesGroup::FreeTempCache() {
  // Held for the whole walk, while each group locks its own marker list inside it. Code that needs
  // both locks should take them in this order.
  TLockGuard lock(FListLock);
  for (const auto& group : FList) group->FreeTempCache();
}

void TLWShapes::FreeTempCache() {
  TLWShapeMarkerList* markers = Markers();
  const auto locked = LockScope(*markers);
  for (TLWShapeMarker* marker : *markers) marker->FreeTempCache();
}

// Without a worker nothing is queued: the result is -1 and Notify is not called.
int64_t TLWShapesGroup::ASyncLoad(const std::string& Url, TNotifyEvent Notify, TObject* TagObject) {
  if (!FThreadRest) return -1;
  return FThreadRest->Add(Url, std::move(Notify), TagObject);
}

int64_t TLWShapesGroup::ASyncLoad(const std::string& Url, TNotifyEvent Notify,
                                  std::function<void(TRestData*)> Execute, TObject* TagObject) {
  if (!FThreadRest) return -1;
  return FThreadRest->Add(Url, std::move(Notify), std::move(Execute), TagObject);
}

void TLWShapesGroup::getDrawHTMLGraphic(const std::string& filename, TBitmap*& Bitmap, int32_t Width,
                                        int32_t /*Height*/, int32_t& W, int32_t& H) {
  // The pool keeps the picture alive while it holds the name; the canvas only draws it now.
  const std::shared_ptr<TBitmap> graphic = getGraphic(filename);
  Bitmap = graphic.get();
  // A Width of -1 asks for the natural size, so a 64 by 32 picture sets W to 64 and H to 32.
  // Otherwise, or with no picture yet, W and H keep the caller's values.
  if (Bitmap != nullptr && Width == -1) {
    W = Bitmap->Width();
    H = Bitmap->Height();
  }
  // A picture still on its way repaints when it arrives (doGetGraphic); asking for a repaint on
  // every call would paint again and again while HTML text with pictures is on screen.
}

}  // namespace orvane
