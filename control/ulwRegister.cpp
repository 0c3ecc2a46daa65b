// The component palette registry.
#include "control/ulwRegister.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "control/ulwOrvaneControl_registered.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

// One process-wide palette holds the class entries and the modules' registration procedures, both
// guarded by a single lock that each function here takes for its own access.
struct TPalette {
  std::mutex Lock;
  std::vector<TRegisteredComponent> Entries;
  std::vector<TRegisterProc> Procs;
};

// Built on the first call, so a module may add its procedure during static initialisation,
// whatever the order of the source files.
TPalette& sharedPalette() {
  static TPalette palette;
  return palette;
}

}  // namespace

void RegisterComponent(const std::string& Page, const std::string& ClassName, TComponentFactory Factory) {
  TPalette& p = sharedPalette();
  const std::lock_guard<std::mutex> lock(p.Lock);
  for (TRegisteredComponent& e : p.Entries)
    if (SameText(e.ClassName, ClassName)) {
      // The entry keeps its place and the first spelling of its class name; only page and factory
      // change.
      e.Page = Page;
      e.Factory = std::move(Factory);
      return;
    }
  p.Entries.push_back(TRegisteredComponent{Page, ClassName, std::move(Factory)});
}

std::vector<TRegisteredComponent> RegisteredComponents() {
  TPalette& p = sharedPalette();
  const std::lock_guard<std::mutex> lock(p.Lock);
  return p.Entries;
}

TComponentFactory FindComponentFactory(const std::string& ClassName) {
  TPalette& p = sharedPalette();
  const std::lock_guard<std::mutex> lock(p.Lock);
  for (const TRegisteredComponent& e : p.Entries)
    if (SameText(e.ClassName, ClassName)) return e.Factory;
  // Calling an empty factory throws std::bad_function_call, so test the result first.
  return {};
}

void AddRegisterProc(TRegisterProc Proc) {
  if (Proc == nullptr) return;
  TPalette& p = sharedPalette();
  const std::lock_guard<std::mutex> lock(p.Lock);
  if (std::find(p.Procs.begin(), p.Procs.end(), Proc) == p.Procs.end()) p.Procs.push_back(Proc);
}

void Register() {
  RegisterComponent("RIZidi", "TLWOrvane", [](ui::TComponent* AOwner, bool Designing) -> ui::TComponent* {
    return new TLWOrvane(AOwner, Designing);
  });
  // The procedures run from a copy, after the lock is released: one that calls RegisterComponent
  // would otherwise lock the same non-recursive mutex twice. One added meanwhile waits for the
  // next Register.
  std::vector<TRegisterProc> procs;
  {
    TPalette& p = sharedPalette();
    const std::lock_guard<std::mutex> lock(p.Lock);
    procs = p.Procs;
  }
  for (TRegisterProc proc : procs) proc();
}

}  // namespace orvane
