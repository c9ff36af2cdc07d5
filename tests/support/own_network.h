// Whether this test process runs in a network namespace of its own (own_network.cpp, a
// source of the threads and end-to-end test programs).
#pragma once

namespace zrn::test {

// True when the process took a private network namespace before main: the library's
// fixed ports and the host locks of its receive ports are then this process's alone.
bool ownNetwork() noexcept;

}  // namespace zrn::test
