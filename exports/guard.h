// Exports never let an exception cross the library boundary.
#pragma once
#include "zrntelvo.h"

namespace zrn {

template <class R, class F>
R guarded(R onFailure, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return onFailure;
  }
}

template <class F>
void guardedVoid(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace zrn
