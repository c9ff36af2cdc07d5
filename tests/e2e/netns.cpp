// Each end-to-end process takes a private network namespace when it may: the library's
// fixed ports then never meet another test or program on the machine. Elsewhere the tests
// share the loopback and rely on running one at a time. A child started with
// ZRN_SAME_NETWORK set stays in its parent's namespace, beside the parent's library.
#include <cstdlib>

#include "tools/sim/netns.h"

namespace {

// Runs before main, so every thread of the process is created inside the namespace.
[[maybe_unused]] const bool gIsolated = !std::getenv("ZRN_SAME_NETWORK") && zrn::sim::isolateNetwork();

}  // namespace
