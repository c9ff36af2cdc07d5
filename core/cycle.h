// The communication thread, the calibrator thread and the I/O cycle.
#pragma once
#include <cstdint>

namespace zrn {

void preciseWait(int64_t microseconds) noexcept;
// Creates the communication thread; false with the OS error code on failure.
bool createCommThread(int* errorCode) noexcept;
bool createCalibThread(int* errorCode) noexcept;
// Sets the run flags and wakes the idle workers.
void releaseCommThread() noexcept;
void releaseCalibThread() noexcept;
// Clears both run flags and returns once neither worker is inside a cycle.
void stopWorkers() noexcept;

}  // namespace zrn
