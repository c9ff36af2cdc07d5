// Opening and closing the socket set (the set itself is process state, core/process.h).
#pragma once
#include <cstdint>

#include "core/state.h"
#include "link/tap.h"
#include "platform/platform.h"

namespace zrn {

// Opens every socket and endpoint of the declared modules; false on the first fatal
// failure (the caller then runs closeSockets).
bool initCommSystem() noexcept;
// Closes the module, calibrator and command sockets (50 attempts each); true when every
// one closed. The receive sockets stay open for the next start.
bool closeSockets() noexcept;

// The endpoint of a dotted address (an address that does not parse gives
// 255.255.255.255, which the socket layer refuses to send to without broadcast rights).
platform::Endpoint endpointOf(const char* dotted, uint16_t port) noexcept;

}  // namespace zrn
