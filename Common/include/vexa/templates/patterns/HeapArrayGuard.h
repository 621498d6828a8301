#pragma once

#include "vexa/templates/patterns/Guard.h"

namespace vexa::templates::patterns {

// Owns an array allocated with new[] for one scope: deletes it at the end of the scope while
// the guard is armed, so the array is freed on every path out, exceptions included. A holder
// that hands the array on disarms the guard first.
template <typename Element>
class HeapArrayGuard : public Guard<Element*> {
 public:
  explicit HeapArrayGuard(Element* array) : Guard<Element*>(array) {}
  ~HeapArrayGuard() override {
    if (this->armed_) delete[] this->target_;
  }
};

}  // namespace vexa::templates::patterns
