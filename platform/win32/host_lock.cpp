// The host lock is a named mutex in the machine-wide namespace, held only by existing: its
// handle stays open until the process ends, however it ends, and the name goes with the
// last handle. Ownership is not used, so the lock does not depend on which thread took it.
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace zrn::platform {
namespace {

constexpr int kMaxHeld = 8;

Mutex gHeldLock;
uint16_t gHeldPort[kMaxHeld];
int gHeldCount = 0;  // under gHeldLock

}  // namespace

int hostLockTake(uint16_t port, int* holderPid) noexcept {
  *holderPid = 0;
  LockGuard g(gHeldLock);
  for (int i = 0; i < gHeldCount; ++i)
    if (gHeldPort[i] == port) return 1;
  if (gHeldCount == kMaxHeld) return -1;
  char name[64];
  std::snprintf(name, sizeof name, "Global\\ZRNTelvo.host.%u", port);
  HANDLE h = CreateMutexA(nullptr, FALSE, name);
  const DWORD e = GetLastError();
  if (!h) {
    if (e == ERROR_ACCESS_DENIED) return 0;  // made by a process of another user
    *holderPid = static_cast<int>(e);
    return -1;
  }
  if (e == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    return 0;  // the holder's id is not known from a mutex
  }
  gHeldPort[gHeldCount++] = port;  // the handle stays open until the process ends
  return 1;
}

}  // namespace zrn::platform
