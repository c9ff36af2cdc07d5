#include <cerrno>
#include <new>
#include <pthread.h>
#include <time.h>

#include "platform/platform.h"

namespace zrn::platform {
namespace {

pthread_mutex_t* mx(void* p) { return static_cast<pthread_mutex_t*>(p); }
static_assert(sizeof(pthread_mutex_t) <= 64 && sizeof(pthread_cond_t) <= 64);

struct Start {
  ThreadFn fn;
  void* arg;
};

void* trampoline(void* p) {
  Start s = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  s.fn(s.arg);
  return nullptr;
}

}  // namespace

Mutex::Mutex() noexcept { pthread_mutex_init(mx(storage_), nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(mx(storage_)); }
void Mutex::lock() noexcept { pthread_mutex_lock(mx(storage_)); }
void Mutex::unlock() noexcept { pthread_mutex_unlock(mx(storage_)); }

CondVar::CondVar() noexcept {
  pthread_condattr_t a;
  pthread_condattr_init(&a);
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  pthread_cond_init(reinterpret_cast<pthread_cond_t*>(storage_), &a);
  pthread_condattr_destroy(&a);
}
CondVar::~CondVar() { pthread_cond_destroy(reinterpret_cast<pthread_cond_t*>(storage_)); }

void CondVar::wait(Mutex& m) noexcept {
  pthread_cond_wait(reinterpret_cast<pthread_cond_t*>(storage_), mx(m.native()));
}

bool CondVar::wait(Mutex& m, uint32_t timeoutMs) noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += timeoutMs / 1000;
  ts.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return pthread_cond_timedwait(reinterpret_cast<pthread_cond_t*>(storage_), mx(m.native()), &ts) !=
         ETIMEDOUT;
}

void CondVar::notifyAll() noexcept { pthread_cond_broadcast(reinterpret_cast<pthread_cond_t*>(storage_)); }

bool threadCreate(Thread* t, ThreadFn fn, void* arg, int* errorCode) noexcept {
  auto* s = new (std::nothrow) Start{fn, arg};
  if (!s) {
    if (errorCode) *errorCode = ENOMEM;
    return false;
  }
  pthread_t id{};
  int rc = pthread_create(&id, nullptr, trampoline, s);
  if (rc != 0) {
    delete s;
    if (errorCode) *errorCode = rc;
    errno = rc;
    return false;
  }
  t->handle = static_cast<uintptr_t>(id);
  return true;
}

bool threadJoin(Thread* t) noexcept {
  if (t->handle == 0) return false;
  int rc = pthread_join(static_cast<pthread_t>(t->handle), nullptr);
  t->handle = 0;
  return rc == 0;
}

bool threadJoinFor(Thread* t, uint32_t timeoutMs) noexcept {
  if (t->handle == 0) return false;
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);  // pthread_timedjoin_np counts on this clock
  until.tv_sec += timeoutMs / 1000;
  until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  if (pthread_timedjoin_np(static_cast<pthread_t>(t->handle), nullptr, &until) != 0) return false;
  t->handle = 0;
  return true;
}

int lastErrorCode() noexcept { return errno; }

}  // namespace zrn::platform
