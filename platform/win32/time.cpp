#include <windows.h>

#include "platform/platform.h"

namespace zrn::platform {
namespace {

int64_t qpcNow() noexcept {
  LARGE_INTEGER v;
  QueryPerformanceCounter(&v);  // never fails on Windows XP and later
  return v.QuadPart;
}

int64_t qpcFrequency() noexcept {
  LARGE_INTEGER f;
  if (!QueryPerformanceFrequency(&f) || f.QuadPart <= 0) return 0;
  return f.QuadPart;
}

uint64_t fileTimeTicks(const FILETIME& ft) noexcept {  // 100 ns ticks
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The clock counts from the creation of the process, as the C runtime's clock() does on
// this platform, but advances on the performance counter so that it never steps when the
// system time is adjusted. Set up on first use, which may come from another library
// object's static initialiser.
struct ProcessClock {
  int64_t base = qpcNow();
  int64_t freq = qpcFrequency();
  ULONGLONG baseTicks = GetTickCount64();  // only when there is no performance counter
  double offsetMs = 0.0;  // age of the process when the clock was set up
  ProcessClock() noexcept {
    FILETIME created, exited, kernel, user, now;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
      GetSystemTimeAsFileTime(&now);
      uint64_t c = fileTimeTicks(created), n = fileTimeTicks(now);
      if (n > c) offsetMs = static_cast<double>(n - c) / 10000.0;
    }
  }
};
const ProcessClock& theClock() noexcept {
  static const ProcessClock c;
  return c;
}

}  // namespace

double processClockMs() noexcept {
  const ProcessClock& c = theClock();
  if (c.freq == 0) return c.offsetMs + static_cast<double>(GetTickCount64() - c.baseTicks);
  return c.offsetMs + static_cast<double>(qpcNow() - c.base) * 1000.0 / static_cast<double>(c.freq);
}

int64_t perfCounter() noexcept { return qpcNow(); }

bool perfFrequency(int64_t* ticksPerSecond) noexcept {
  int64_t f = qpcFrequency();
  if (f == 0) return false;
  *ticksPerSecond = f;
  return true;
}

void sleepMs(uint32_t ms) noexcept {
  const ProcessClock& c = theClock();
  // Sleep may wake up to one timer tick early; sleep again for what is left so the
  // promise "at least ms" holds.
  if (ms == 0 || c.freq == 0) {
    Sleep(ms);
    return;
  }
  // Whole seconds and the rest apart: ms x freq overflows 64 bits for long sleeps on a
  // counter that runs at the processor's clock rate.
  const int64_t start = qpcNow();
  const int64_t need = static_cast<int64_t>(ms / 1000) * c.freq + static_cast<int64_t>(ms % 1000) * c.freq / 1000;
  // Sleep(INFINITE) would never return.
  DWORD left = ms == INFINITE ? INFINITE - 1 : ms;
  for (;;) {
    Sleep(left);
    const int64_t rest = need - (qpcNow() - start);
    if (rest <= 0) return;
    const int64_t remainingMs = rest / c.freq * 1000 + ((rest % c.freq) * 1000 + c.freq - 1) / c.freq;
    left = static_cast<DWORD>(remainingMs < 1 ? 1 : remainingMs >= INFINITE ? INFINITE - 1 : remainingMs);
  }
}

bool sleepUntilCounter(int64_t target) noexcept {
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
  constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION = 0x00000002;  // Windows 10 1803 and later
#endif
  const ProcessClock& c = theClock();
  if (c.freq == 0) return false;
  // One timer per thread that waits (in practice the communication thread), kept for the
  // thread's life. Older systems have no high-resolution timer: the caller busy-waits.
  thread_local const HANDLE timer =
      CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (!timer) return false;
  const int64_t rest = target - qpcNow();
  if (rest <= 0) return true;
  LARGE_INTEGER due;
  due.QuadPart = -(rest / c.freq * 10000000 + (rest % c.freq) * 10000000 / c.freq);  // relative, 100 ns units
  if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) return false;
  return WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
}

LocalTime localTime() noexcept {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace zrn::platform
