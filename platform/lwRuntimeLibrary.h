// TRuntimeLibrary: a shared library loaded while the program runs (dlopen), for functions that
// only some paths call, so that a program that never takes them does not load the library and
// what it depends on. Once loaded it stays loaded for the process.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TRuntimeLibrary {
public:
  // Loads the first of Names that loads. False, with Failure "<Label> cannot be loaded: <why>",
  // when none does.
  bool Load(std::initializer_list<const char*> Names, const std::string& Label);
  // Binds Fn to the library's Symbol. False when the library has no such symbol; Failure then
  // names the first one missing ("<Label> cannot be used: it has no <symbol>").
  template <class TFunction>
  bool Bind(TFunction& Fn, const char* Symbol) {
    Fn = reinterpret_cast<TFunction>(symbol(Symbol));
    return Fn != nullptr;
  }
  const std::string& Failure() const { return FFailure; }

private:
  void* symbol(const char* Name);
  void* FHandle = nullptr;
  std::string FLabel, FFailure;
};

}  // namespace orvane
ORVANE_PUBLIC_END
