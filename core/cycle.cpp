#include "core/cycle.h"
// PLACEHOLDER: replaced by the communication thread.
namespace zrn {
void preciseWait(int64_t) noexcept {}
bool createCommThread(int* e) noexcept { *e = 0; return false; }
bool createCalibThread(int* e) noexcept { *e = 0; return false; }
void releaseCommThread() noexcept {}
void releaseCalibThread() noexcept {}
void stopWorkers() noexcept {}
}
