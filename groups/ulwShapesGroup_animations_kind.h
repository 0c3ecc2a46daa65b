// The kind of a shape (a line, a point of interest, a polygon), asked at every step of an
// animation and at every change a group hears of. dynamic_cast finds it by comparing the names of
// the types along the object's class chain: a cast that fails costs a few hundred instructions,
// as much as the rest of a step. The answer depends only on the object's dynamic type, so the
// dynamic types found not to be of the kind are remembered and answered at once.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <typeinfo>

namespace orvane {

// dynamic_cast<Kind*>(Object): nullptr for a null object and for one that is not a Kind. The last
// few dynamic types found not to be Kinds are kept per Kind (any thread may add one; a type is
// recognised by the address of its type_info, so a type seen under another address is only
// asked of dynamic_cast again).
template <class Kind, class Base>
Kind* KindOf(Base* Object) {
  if (Object == nullptr) return nullptr;
  constexpr size_t kKept = 4;
  static std::array<std::atomic<const std::type_info*>, kKept> others{};
  static std::atomic<size_t> next{0};
  const std::type_info* type = &typeid(*Object);
  for (const auto& other : others)
    if (other.load(std::memory_order_relaxed) == type) return nullptr;
  Kind* kind = dynamic_cast<Kind*>(Object);
  if (kind == nullptr) others[next.fetch_add(1, std::memory_order_relaxed) % kKept].store(type, std::memory_order_relaxed);
  return kind;
}

}  // namespace orvane
