// The I/O cycle the communication thread repeats.
#pragma once
#include <cstdint>

#include "core/clock.h"
#include "core/gate.h"
#include "run/workers.h"

namespace zrn {

// One I/O cycle, as the communication thread runs it (tests and benchmarks call it while
// the thread is stopped or held).
void ioCycle() noexcept;

// Cycles the communication thread has completed since the process started (diagnostics).
uint64_t completedCycles() noexcept;

}  // namespace zrn
