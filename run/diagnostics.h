// The diagnostics channel (DIAGNOSTICS_PORT, off by default): while the library runs, a
// thread of its own publishes every cycle's signal values and the module figures to the
// viewers that subscribed on that UDP port (run/diagnostics_wire.h). The cycle only copies
// its values into a ring allocated at start (core/cycle_trace.h); the thread sends without
// ever waiting, so a slow or absent viewer costs the cycle nothing.
#pragma once

namespace zrn {

// At start, after the load: opens the port and starts the thread when the key asks for it.
// A failure is logged and the start goes on without the channel.
void startDiagnosticsChannel() noexcept;
// At close, once the workers stopped: ends the thread and frees the ring.
void stopDiagnosticsChannel() noexcept;

}  // namespace zrn
