#include "core/state.h"

namespace zrn {

// The cabin is defined before the process state, so destroyed after it.
CabinState cabin;
ProcessState process;

}  // namespace zrn
