#include <windows.h>

#include <atomic>
#include <new>

#include "platform/platform.h"

namespace zrn::platform {
namespace {

SRWLOCK* srw(void* p) noexcept { return static_cast<SRWLOCK*>(p); }
CONDITION_VARIABLE* cv(void* p) noexcept { return static_cast<CONDITION_VARIABLE*>(p); }
static_assert(sizeof(SRWLOCK) <= 64 && sizeof(CONDITION_VARIABLE) <= 64);

struct Start {
  ThreadFn fn;
  void* arg;
};

DWORD WINAPI trampoline(LPVOID p) {
  Start s = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  s.fn(s.arg);
  return 0;
}

// The worker threads live until the process ends, also after close: if the host unloaded
// the library then, their code would vanish under them. Before the first thread starts,
// the library pins itself, so FreeLibrary leaves it mapped.
void pinLibrary() noexcept {
  static std::atomic<bool> pinned{false};  // pinning twice is harmless, so no lock
  if (pinned.load(std::memory_order_relaxed)) return;
  HMODULE self = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCSTR>(&pinLibrary), &self))
    pinned.store(true, std::memory_order_relaxed);
}

// True once the process has begun to end (ExitProcess is unloading the libraries). The
// query is looked up at load time, long before it can be needed.
using ShutdownQuery = BOOLEAN(WINAPI*)();
const ShutdownQuery gShutdownInProgress = reinterpret_cast<ShutdownQuery>(
    reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress")));
bool processEnding() noexcept { return gShutdownInProgress && gShutdownInProgress(); }

}  // namespace

// A slim reader/writer lock taken only exclusively: no kernel object, nothing to destroy.
Mutex::Mutex() noexcept { InitializeSRWLock(srw(storage_)); }
Mutex::~Mutex() = default;
void Mutex::lock() noexcept {
  if (TryAcquireSRWLockExclusive(srw(storage_))) return;
  // When the process ends, Windows stops every other thread first, wherever it is, and
  // then runs the library's static destructors. A lock still held then belongs to a thread
  // that no longer exists: waiting for it would hang the host's exit. Nobody else runs,
  // so the caller goes on without it (its unlock frees the dead thread's hold).
  if (processEnding()) return;
  AcquireSRWLockExclusive(srw(storage_));
}
bool Mutex::tryLock() noexcept { return TryAcquireSRWLockExclusive(srw(storage_)) != 0; }
void Mutex::unlock() noexcept { ReleaseSRWLockExclusive(srw(storage_)); }

CondVar::CondVar() noexcept { InitializeConditionVariable(cv(storage_)); }
CondVar::~CondVar() = default;

void CondVar::wait(Mutex& m) noexcept { SleepConditionVariableSRW(cv(storage_), srw(m.native()), INFINITE, 0); }

bool CondVar::wait(Mutex& m, uint32_t timeoutMs) noexcept {
  // INFINITE is 0xFFFFFFFF: a caller asking for that long still gets a bounded wait.
  DWORD t = timeoutMs == INFINITE ? INFINITE - 1 : timeoutMs;
  if (SleepConditionVariableSRW(cv(storage_), srw(m.native()), t, 0)) return true;
  return GetLastError() != ERROR_TIMEOUT;
}

void CondVar::notifyAll() noexcept { WakeAllConditionVariable(cv(storage_)); }

HANDLE& semaphoreHandle(unsigned char* storage) noexcept { return *reinterpret_cast<HANDLE*>(storage); }

Semaphore::Semaphore() noexcept { semaphoreHandle(storage_) = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr); }
Semaphore::~Semaphore() {
  if (semaphoreHandle(storage_)) CloseHandle(semaphoreHandle(storage_));
}
void Semaphore::post() noexcept { ReleaseSemaphore(semaphoreHandle(storage_), 1, nullptr); }
bool Semaphore::wait(uint32_t timeoutMs) noexcept {
  const DWORD t = timeoutMs == INFINITE ? INFINITE - 1 : timeoutMs;
  return WaitForSingleObject(semaphoreHandle(storage_), t) == WAIT_OBJECT_0;
}

bool threadCreate(Thread* t, ThreadFn fn, void* arg, int* errorCode) noexcept {
  pinLibrary();
  auto* s = new (std::nothrow) Start{fn, arg};
  if (!s) {
    if (errorCode) *errorCode = ERROR_NOT_ENOUGH_MEMORY;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  HANDLE h = CreateThread(nullptr, 0, trampoline, s, 0, nullptr);
  if (!h) {
    DWORD e = GetLastError();
    delete s;
    if (errorCode) *errorCode = static_cast<int>(e);
    SetLastError(e);
    return false;
  }
  t->handle = reinterpret_cast<uintptr_t>(h);
  return true;
}

bool threadJoin(Thread* t) noexcept {
  if (t->handle == 0) return false;
  HANDLE h = reinterpret_cast<HANDLE>(t->handle);
  bool ok = WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0;
  CloseHandle(h);
  t->handle = 0;
  return ok;
}

bool threadJoinFor(Thread* t, uint32_t timeoutMs) noexcept {
  if (t->handle == 0) return false;
  HANDLE h = reinterpret_cast<HANDLE>(t->handle);
  if (WaitForSingleObject(h, timeoutMs) != WAIT_OBJECT_0) return false;
  CloseHandle(h);
  t->handle = 0;
  return true;
}

int lastErrorCode() noexcept { return static_cast<int>(GetLastError()); }

bool processBarrierEnable() noexcept { return true; }

// Interrupts every processor that runs a thread of the process, which drains its stores.
void processBarrier() noexcept { FlushProcessWriteBuffers(); }

}  // namespace zrn::platform
