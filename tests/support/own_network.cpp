// Each threads and end-to-end test process takes a private network namespace before main,
// when it may, so that every thread it creates is inside: the library's fixed ports and
// their host locks then never meet another test or program, and ctest runs these tests
// side by side. Elsewhere they share the loopback and take turns (tests/CMakeLists.txt).
// With ZRN_NETNS=required (ctest sets it where the build found namespaces) a process that
// cannot make one stops rather than meet its neighbours' ports. A child started with
// ZRN_SAME_NETWORK set stays in its parent's namespace, beside the parent's library.
#include "tests/support/own_network.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/sim/netns.h"

namespace {

bool isolate() {
  if (std::getenv("ZRN_SAME_NETWORK")) return false;
  const bool own = zrn::sim::isolateNetwork();
  const char* need = std::getenv("ZRN_NETNS");
  if (!own && need && std::strcmp(need, "required") == 0) {
    std::fputs("ZRN_NETNS=required: this test process could not make a network namespace of its own\n", stderr);
    std::_Exit(1);
  }
  return own;
}

const bool gOwnNetwork = isolate();

}  // namespace

namespace zrn::test {

bool ownNetwork() noexcept { return gOwnNetwork; }

}  // namespace zrn::test
