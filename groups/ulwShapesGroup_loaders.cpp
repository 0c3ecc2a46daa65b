// TLWShapes: the background loaders a group owns (shapes/ulwNativeShape_loaders.h). Everything
// here runs on the main thread.
#include <algorithm>
#include <utility>

#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_loaders.h"

namespace orvane {

void TLWShapes::AddLoader(std::unique_ptr<TThreadShapes, TThreadDeleter> Loader) {
  if (Loader) FToTxtThreads.push_back(std::move(Loader));
}

std::unique_ptr<TThreadShapes, TThreadDeleter> TLWShapes::takeLoader(TThreadShapes* Loader) {
  const auto it = std::find_if(FToTxtThreads.begin(), FToTxtThreads.end(),
                               [Loader](const auto& l) { return l.get() == Loader; });
  if (it == FToTxtThreads.end()) return nullptr;
  std::unique_ptr<TThreadShapes, TThreadDeleter> taken = std::move(*it);
  FToTxtThreads.erase(it);
  return taken;
}

void TLWShapes::dropLoader(TThreadShapes* Loader) {
  std::unique_ptr<TThreadShapes, TThreadDeleter> taken = takeLoader(Loader);
  if (!taken) return;
  taken->Abort();
  const bool opened = taken->OpensUpdate();
  taken.reset();  // joins the worker; its completion, still queued, is dropped with it
  if (opened) DecEndUpdate();
}

void TLWShapes::StopLoaders() {
  // All stop together, then each is joined.
  for (const auto& loader : FToTxtThreads) loader->Abort();
  while (!FToTxtThreads.empty()) dropLoader(FToTxtThreads.back().get());
  FisLoading = false;
}

bool TLWShapes::ASyncLoadFromGeoJSONStream(TStream* Stream) {
  if (Stream == nullptr) return false;
  FisLoading = true;
  if (FThreadShapesgeoJson != nullptr) dropLoader(FThreadShapesgeoJson);
  Clear();
  AddLoader(TThread::New<TThreadShapesgeoJson>(false, Stream, std::string(), this));
  return true;
}

}  // namespace orvane
