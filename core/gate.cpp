#include "core/gate.h"

namespace zrn {

// Built on first use: the workers build it before themselves, so it outlives them.
CycleGate& commGate() noexcept {
  static CycleGate gate;
  return gate;
}

}  // namespace zrn
