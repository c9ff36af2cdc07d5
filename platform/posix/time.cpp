#include <ctime>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zrn::platform {
namespace {

// The monotonic clock: setting the system time (a time-service step, a date put right by
// hand) must not move the silence rule's clock.
double monotonicMs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Taken when the library is loaded: close enough to the process start for every use,
// and what the log prefix and the module silence rule measure from.
const double gStartMs = monotonicMs();

}  // namespace

double processClockMs() noexcept { return monotonicMs() - gStartMs; }

int64_t perfCounter() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool perfFrequency(int64_t* ticksPerSecond) noexcept {
  *ticksPerSecond = 1000000000LL;
  return true;
}

void sleepMs(uint32_t ms) noexcept {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&req, &req) != 0) {
  }
}

LocalTime localTime() noexcept {
  time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

}  // namespace zrn::platform
