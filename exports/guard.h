// Exports never let an exception cross the library boundary, and reach the records only
// through the host gate (core/host_gate.h), so that any host thread may call any of them at
// any time.
#pragma once
#include "core/host_gate.h"
#include "zrntelvo.h"

namespace zrn {

// Runs f alongside other calls; onFailure while a start or close is under way.
template <class R, class F>
R guarded(R onFailure, F&& f) noexcept {
  GateCounter* const passage = enterShared();
  if (!passage) return onFailure;
  try {
    R r = f();
    leaveShared(passage);
    return r;
  } catch (...) {
    leaveShared(passage);
    return onFailure;
  }
}

template <class F>
void guardedVoid(F&& f) noexcept {
  GateCounter* const passage = enterShared();
  if (!passage) return;
  try {
    f();
  } catch (...) {
  }
  leaveShared(passage);
}

// Start and close: alone, once every call in progress has left.
template <class R, class F>
R guardedSole(R onFailure, F&& f) noexcept {
  enterSole();
  try {
    R r = f();
    leaveSole();
    return r;
  } catch (...) {
    leaveSole();
    return onFailure;
  }
}

}  // namespace zrn
