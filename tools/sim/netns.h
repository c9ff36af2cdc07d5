#pragma once

namespace zrn::sim {

// Moves the calling thread (and every thread it creates later) into a private network
// namespace with its own loopback, where that is allowed (root on Linux), so that the
// library's fixed ports meet no other program. False where it is not: the machine's
// loopback is then shared.
bool isolateNetwork();

}  // namespace zrn::sim
