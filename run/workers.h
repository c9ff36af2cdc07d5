// The communication thread and the calibrator thread. Both live until the process ends;
// close only stops them between two cycles, and the next start releases them again.
#pragma once

namespace zrn {

// Creates the communication thread; false with the OS error code on failure.
bool createCommThread(int* errorCode) noexcept;
bool createCalibThread(int* errorCode) noexcept;
// Sets the run flags and wakes the idle workers.
void releaseCommThread() noexcept;
void releaseCalibThread() noexcept;
// Clears both run flags and returns once neither worker is inside a cycle.
void stopWorkers() noexcept;

// Stops and joins both workers for good (process exit, library unload). Idempotent.
void shutdownWorkers() noexcept;

}  // namespace zrn
