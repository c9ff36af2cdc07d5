// The communication thread, the calibrator thread and the I/O cycle.
#pragma once
#include <cstdint>

#include "core/clock.h"

namespace zrn {

// Creates the communication thread; false with the OS error code on failure.
bool createCommThread(int* errorCode) noexcept;
bool createCalibThread(int* errorCode) noexcept;
// Sets the run flags and wakes the idle workers.
void releaseCommThread() noexcept;
void releaseCalibThread() noexcept;
// Clears both run flags and returns once neither worker is inside a cycle.
void stopWorkers() noexcept;

// Keeps the communication thread between two cycles until resumeCommThread: it finishes
// the cycle in progress first and starts no other meanwhile. Not reentrant.
void holdCommThread() noexcept;
void resumeCommThread() noexcept;

// One I/O cycle, as the communication thread runs it (tests and benchmarks call it while
// the thread is stopped or held).
void ioCycle() noexcept;

// Cycles the communication thread has completed since the process started (diagnostics).
uint64_t completedCycles() noexcept;

// Stops and joins both workers for good (process exit, library unload). Idempotent.
void shutdownWorkers() noexcept;

}  // namespace zrn
