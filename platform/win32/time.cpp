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
// system time is adjusted. Taken when the library is loaded.
struct ProcessClock {
  int64_t base = qpcNow();
  int64_t freq = qpcFrequency();
  double offsetMs = 0.0;  // process age at load time
  ProcessClock() noexcept {
    FILETIME created, exited, kernel, user, now;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
      GetSystemTimeAsFileTime(&now);
      uint64_t c = fileTimeTicks(created), n = fileTimeTicks(now);
      if (n > c) offsetMs = static_cast<double>(n - c) / 10000.0;
    }
  }
};
const ProcessClock gClock;

}  // namespace

double processClockMs() noexcept {
  if (gClock.freq == 0) return gClock.offsetMs + static_cast<double>(GetTickCount64());
  return gClock.offsetMs +
         static_cast<double>(qpcNow() - gClock.base) * 1000.0 / static_cast<double>(gClock.freq);
}

int64_t perfCounter() noexcept { return qpcNow(); }

bool perfFrequency(int64_t* ticksPerSecond) noexcept {
  int64_t f = qpcFrequency();
  if (f == 0) return false;
  *ticksPerSecond = f;
  return true;
}

void sleepMs(uint32_t ms) noexcept {
  // Sleep may wake up to one timer tick early; sleep again for what is left so the
  // promise "at least ms" holds.
  if (ms == 0 || gClock.freq == 0) {
    Sleep(ms);
    return;
  }
  const int64_t start = qpcNow();
  const int64_t need = static_cast<int64_t>(ms) * gClock.freq / 1000;
  DWORD left = ms;
  for (;;) {
    Sleep(left);
    int64_t done = qpcNow() - start;
    if (done >= need) return;
    int64_t remainingMs = ((need - done) * 1000 + gClock.freq - 1) / gClock.freq;
    left = static_cast<DWORD>(remainingMs > 0 ? remainingMs : 1);
  }
}

LocalTime localTime() noexcept {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace zrn::platform
