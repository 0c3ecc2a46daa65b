// The component palette: the classes a host's designer offers, by page and name, each with the
// factory that makes one on an owner. Register puts the map control on the page "RIZidi", then
// runs the registrations that other modules of the deliverable added (the VCL deliverable's
// address edit).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/lwExport.h"
#include "platform/ui/lwUI.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Makes a component on its owner (the owner frees it); Designing: made in a designer.
using TComponentFactory = std::function<ui::TComponent*(ui::TComponent* AOwner, bool Designing)>;

struct TRegisteredComponent {
  std::string Page;
  std::string ClassName;
  TComponentFactory Factory;
};

// Registers a class on a palette page; registering a class name again replaces its entry.
void RegisterComponent(const std::string& Page, const std::string& ClassName, TComponentFactory Factory);
// The registered classes in the order of their first registration (a copy).
std::vector<TRegisteredComponent> RegisteredComponents();
// The factory of a class name (case-insensitive); empty when it was never registered.
TComponentFactory FindComponentFactory(const std::string& ClassName);
// A module's own registration of its classes. A module that has one adds it when the library
// loads; adding the same procedure again keeps one.
using TRegisterProc = void (*)();
void AddRegisterProc(TRegisterProc Proc);
// Registers TLWOrvane on the page "RIZidi", then runs the added registrations in the order they
// were added.
void Register();

}  // namespace orvane
ORVANE_PUBLIC_END
