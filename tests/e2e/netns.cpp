// Each end-to-end process takes a private network namespace when it may: the library's
// fixed ports then never meet another test or program on the machine. Elsewhere the tests
// share the loopback and rely on running one at a time.
#include "tools/sim/netns.h"

namespace {

// Runs before main, so every thread of the process is created inside the namespace.
[[maybe_unused]] const bool gIsolated = zrn::sim::isolateNetwork();

}  // namespace
