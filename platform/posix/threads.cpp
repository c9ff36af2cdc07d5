/*
 * Builds mutexes, semaphores, condition variables and threads on pthreads and POSIX semaphores.
 * Timeouts become absolute deadlines in monotonicDeadline, so a resumed wait keeps its end time.
 * threadCreate stores the address of a heap Control in the Thread's handle; trampoline runs the
 * function and marks its end there, threadJoinFor waits for that mark, and joinAndRelease frees
 * the Control. A started thread therefore needs a join, or its Control stays allocated.
 */
#include <cerrno>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include "platform/platform.h"

namespace zrn::platform {
namespace {

pthread_mutex_t* mx(void* p) { return static_cast<pthread_mutex_t*>(p); }
static_assert(sizeof(pthread_mutex_t) <= 64 && sizeof(pthread_cond_t) <= 64);

// Shared by a thread and whoever joins it: the thread marks its end under the lock, so a
// timed join can wait on the monotonic clock (pthread_timedjoin_np only counts on the wall
// clock, which may step). Freed by the join, after the thread has ended.
struct Control {
  ThreadFn fn = nullptr;
  void* arg = nullptr;
  pthread_t id{};
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  // Set up in threadCreate, since the static initializer would leave it on the wall clock.
  pthread_cond_t ended{};
  bool done = false;
};

void* trampoline(void* p) {
  auto* c = static_cast<Control*>(p);
  c->fn(c->arg);
  // Under the lock, the mark cannot fall between a joiner's test of done and its wait, where the
  // broadcast would be lost.
  pthread_mutex_lock(&c->lock);
  c->done = true;
  pthread_cond_broadcast(&c->ended);
  pthread_mutex_unlock(&c->lock);
  return nullptr;
}

timespec monotonicDeadline(uint32_t timeoutMs) noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += timeoutMs / 1000;
  ts.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  // 1500 ms from 10.7 s gives 11 s and 1200000000 ns, carried to 12 s and 200000000 ns. Both parts
  // were below a second, so one carry is enough.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

Control* control(const Thread* t) { return reinterpret_cast<Control*>(t->handle); }

bool joinAndRelease(Thread* t) {
  Control* c = control(t);
  // The join comes first: until the thread has returned it may still be using the lock and the
  // condition variable.
  int rc = pthread_join(c->id, nullptr);
  pthread_cond_destroy(&c->ended);
  pthread_mutex_destroy(&c->lock);
  delete c;
  t->handle = 0;
  return rc == 0;
}

}  // namespace

Mutex::Mutex() noexcept { pthread_mutex_init(mx(storage_), nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(mx(storage_)); }
void Mutex::lock() noexcept { pthread_mutex_lock(mx(storage_)); }
bool Mutex::tryLock() noexcept { return pthread_mutex_trylock(mx(storage_)) == 0; }
void Mutex::unlock() noexcept { pthread_mutex_unlock(mx(storage_)); }

static_assert(sizeof(sem_t) <= 64);
sem_t* sm(void* p) { return static_cast<sem_t*>(p); }

Semaphore::Semaphore() noexcept { sem_init(sm(storage_), 0, 0); }
Semaphore::~Semaphore() { sem_destroy(sm(storage_)); }
void Semaphore::post() noexcept { sem_post(sm(storage_)); }

// Posts are counted, so one made before the wait is not lost; a timeout of 0 takes a pending post
// or gives up.
bool Semaphore::wait(uint32_t timeoutMs) noexcept {
  const timespec ts = monotonicDeadline(timeoutMs);
  for (;;) {
    if (sem_clockwait(sm(storage_), CLOCK_MONOTONIC, &ts) == 0) return true;
    if (errno != EINTR) return false;  // a signal handler ran: wait on to the same deadline
  }
}

CondVar::CondVar() noexcept {
  pthread_condattr_t a;
  pthread_condattr_init(&a);
  // Must match monotonicDeadline: measured on the wall clock, its deadlines would lie long past
  // and timed waits would end at once.
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  pthread_cond_init(reinterpret_cast<pthread_cond_t*>(storage_), &a);
  pthread_condattr_destroy(&a);
}
CondVar::~CondVar() { pthread_cond_destroy(reinterpret_cast<pthread_cond_t*>(storage_)); }

void CondVar::wait(Mutex& m) noexcept {
  pthread_cond_wait(reinterpret_cast<pthread_cond_t*>(storage_), mx(m.native()));
}

// The caller holds m and has it again on return, even after a timeout. True may be a spurious
// wakeup, so the condition needs testing again; each call starts a fresh timeout.
bool CondVar::wait(Mutex& m, uint32_t timeoutMs) noexcept {
  const timespec ts = monotonicDeadline(timeoutMs);
  return pthread_cond_timedwait(reinterpret_cast<pthread_cond_t*>(storage_), mx(m.native()), &ts) !=
         ETIMEDOUT;
}

void CondVar::notifyAll() noexcept { pthread_cond_broadcast(reinterpret_cast<pthread_cond_t*>(storage_)); }

bool threadCreate(Thread* t, ThreadFn fn, void* arg, int* errorCode) noexcept {
  auto* c = new (std::nothrow) Control;
  if (!c) {
    if (errorCode) *errorCode = ENOMEM;
    return false;
  }
  c->fn = fn;
  c->arg = arg;
  pthread_condattr_t a;
  pthread_condattr_init(&a);
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  pthread_cond_init(&c->ended, &a);
  pthread_condattr_destroy(&a);
  int rc = pthread_create(&c->id, nullptr, trampoline, c);
  if (rc != 0) {
    pthread_cond_destroy(&c->ended);
    delete c;
    if (errorCode) *errorCode = rc;
    // pthread_create returns its error instead of setting errno, which lastErrorCode reads.
    errno = rc;
    return false;
  }
  t->handle = reinterpret_cast<uintptr_t>(c);
  return true;
}

bool threadJoin(Thread* t) noexcept {
  if (t->handle == 0) return false;
  return joinAndRelease(t);
}

// After a timeout the handle stays valid and the thread can be joined later.
bool threadJoinFor(Thread* t, uint32_t timeoutMs) noexcept {
  if (t->handle == 0) return false;
  Control* c = control(t);
  const timespec until = monotonicDeadline(timeoutMs);
  pthread_mutex_lock(&c->lock);
  int rc = 0;
  while (!c->done && rc != ETIMEDOUT) rc = pthread_cond_timedwait(&c->ended, &c->lock, &until);
  // done decides, not rc: a thread that ends just as the time runs out is still joined.
  bool ended = c->done;
  pthread_mutex_unlock(&c->lock);
  // Once it has marked its end the thread only returns: the join does not wait for long.
  return ended && joinAndRelease(t);
}

int lastErrorCode() noexcept { return errno; }

}  // namespace zrn::platform
