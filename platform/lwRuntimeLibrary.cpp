#include "platform/lwRuntimeLibrary.h"

#include <dlfcn.h>

namespace orvane {

bool TRuntimeLibrary::Load(std::initializer_list<const char*> Names, const std::string& Label) {
  FLabel = Label;
  FFailure.clear();
  std::string why;
  for (const char* name : Names) {
    FHandle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (FHandle != nullptr) return true;
    const char* e = dlerror();
    if (why.empty()) why = e != nullptr ? e : std::string(name) + " not found";
  }
  FFailure = Label + " cannot be loaded: " + why;
  return false;
}

void* TRuntimeLibrary::symbol(const char* Name) {
  void* fn = FHandle != nullptr ? dlsym(FHandle, Name) : nullptr;
  if (fn == nullptr && FFailure.empty()) FFailure = FLabel + " cannot be used: it has no " + Name;
  return fn;
}

}  // namespace orvane
