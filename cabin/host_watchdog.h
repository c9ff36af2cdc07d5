// The host watchdog's step of the I/O cycle (core/watchdog_state.h holds its state).
#pragma once

namespace zrn {

// Start: the host counts as having written now.
void armHostWatchdog() noexcept;
// Every cycle, before the frames are built: enters the safe state when the host has been
// silent for its timeout, ramps the force feedback down, leaves when the host writes again.
void watchHost() noexcept;

}  // namespace zrn
