#include "core/log_sink.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/clock.h"
#include "platform/platform.h"

namespace zrn {
namespace {

// Room for the lines of a whole start (the signal-map report included) while the host's
// callback is slow, e.g. a game engine's console during its first frame.
constexpr std::size_t kQueueBytes = 256 * 1024;
constexpr std::size_t kMaxLine = 4095;  // longer lines reach the callback cut
// At process exit the delivery thread hands over the lines still queued, or may be inside a
// callback that cannot return any more (a host runtime that has shut down): the exit waits
// for it this long, then goes on.
constexpr uint32_t kExitWaitMs = 1000;
// How long the delivery thread waits for more lines before it sleeps until woken: the
// longest a line waits for its delivery.
constexpr uint32_t kLingerMs = 5;

struct Sink {
  platform::Mutex mu;
  platform::CondVar cv;  // a line queued, the callback changed, a delivery ended, exit
  // Guarded by mu.
  LogCallbackFn callback = nullptr;
  void* context = nullptr;
  char* queue = nullptr;  // kQueueBytes of records: a 4-byte length, then the bytes
  std::size_t head = 0;   // next record to deliver
  std::size_t used = 0;
  unsigned long dropped = 0;
  unsigned long lines = 0;  // lines in the queue
  // A callback removed while lines were lost or still queued: told how many, as its last line.
  LogCallbackFn finalCallback = nullptr;
  void* finalContext = nullptr;
  unsigned long finalLost = 0;
  double exitDeadlineMs = 0;  // at exit, when the lines still queued give way to the loss count
  unsigned generation = 0;  // counts the callbacks set
  bool delivering = false;
  unsigned deliveringGeneration = 0;  // whose callback is running
  bool running = false;  // the delivery thread is alive; it ends when the callback is removed
  bool sleeping = false;  // it waits for a line to be woken by (not lingering after a burst)
  bool exit = false;
  platform::Thread thread;  // guarded by gSetterMu (and read at exit)
};

// Made on first use and never freed, so that a delivery thread still inside a callback at
// process exit never meets freed memory.
std::atomic<Sink*> gSink{nullptr};
// The tests of every log line, without the sink's lock.
std::atomic<bool> gActive{false};
std::atomic<bool> gFileWanted{true};
thread_local bool tOnDeliveryThread = false;
// Serialises the host threads that set a callback (the delivery thread, which may set one
// from inside the callback, never takes it): they make and join the delivery thread.
platform::Mutex gSetterMu;

void copyIn(Sink& s, std::size_t at, const void* data, std::size_t n) noexcept {
  at %= kQueueBytes;
  const std::size_t first = n < kQueueBytes - at ? n : kQueueBytes - at;
  std::memcpy(s.queue + at, data, first);
  std::memcpy(s.queue, static_cast<const char*>(data) + first, n - first);
}

void copyOut(const Sink& s, std::size_t at, void* data, std::size_t n) noexcept {
  at %= kQueueBytes;
  const std::size_t first = n < kQueueBytes - at ? n : kQueueBytes - at;
  std::memcpy(data, s.queue + at, first);
  std::memcpy(static_cast<char*>(data) + first, s.queue, n - first);
}

// With s.mu held: the oldest line into out (kMaxLine + 1 bytes), terminated.
void popLine(Sink& s, char* out) noexcept {
  uint32_t len = 0;
  copyOut(s, s.head, &len, sizeof len);
  copyOut(s, s.head + sizeof len, out, len);
  out[len] = '\0';
  s.head = (s.head + sizeof len + len) % kQueueBytes;
  s.used -= sizeof len + len;
  s.lines -= 1;
}

// With s.mu held: the lines still queued are given up and counted as lost.
void discardQueue(Sink& s) noexcept {
  s.dropped += s.lines;
  s.head = s.used = s.lines = 0;
}

void lossLine(char* line, unsigned long lost) noexcept {
  std::snprintf(line, kMaxLine + 1, "%.0f: ZRNTelvo: %lu log lines did not reach the log callback (it did not "
                "keep up)", clockMs(), lost);
}

// Runs while a callback is set, so that no thread of ours stays inside a host's runtime
// once the host removed its callback (a managed runtime waits for such threads at exit).
void deliveryBody(void* arg) {
  Sink& s = *static_cast<Sink*>(arg);
  tOnDeliveryThread = true;
  static char line[kMaxLine + 1];  // this thread's alone
  s.mu.lock();
  auto idle = [&s] { return !s.exit && s.callback && s.used == 0 && s.dropped == 0; };
  for (;;) {
    if (idle()) {
      // Lines come in bursts (a start logs hundreds): after one, the thread lingers without
      // being woken, so that the logging threads pay for one wake a burst, not one a line.
      s.cv.wait(s.mu, kLingerMs);
      if (idle()) {
        s.sleeping = true;
        while (s.sleeping && idle()) s.cv.wait(s.mu);
        s.sleeping = false;
      }
      continue;
    }
    LogCallbackFn fn = s.callback;
    void* context = s.context;
    if (!fn) {
      // Removed: the callback's last line tells what it lost.
      if (!s.finalCallback) break;
      fn = s.finalCallback;
      context = s.finalContext;
      lossLine(line, s.finalLost);
      s.finalCallback = nullptr;
    } else {
      // At process exit the lines already queued are still delivered, for half the exit's
      // wait; then the rest gives way to the count of lines lost, the last line delivered.
      if (s.exit && s.used > 0 && platform::processClockMs() > s.exitDeadlineMs) discardQueue(s);
      if (s.exit && s.used == 0 && s.dropped == 0) break;
      if (s.used > 0) {
        popLine(s, line);
      } else {
        lossLine(line, s.dropped);
        s.dropped = 0;
      }
    }
    s.delivering = true;
    s.deliveringGeneration = s.generation;
    s.mu.unlock();
    fn(line, context);
    s.mu.lock();
    s.delivering = false;
    s.cv.notifyAll();
  }
  s.running = false;
  s.cv.notifyAll();
  s.mu.unlock();
}

// Ends the delivery thread at process exit, before the library's earlier statics go.
struct SinkEnd {
  SinkEnd() = default;
  SinkEnd(const SinkEnd&) = delete;
  SinkEnd& operator=(const SinkEnd&) = delete;
  ~SinkEnd() {
    Sink* s = gSink.load(std::memory_order_acquire);
    if (!s) return;
    {
      platform::LockGuard g(s->mu);
      s->exit = true;
      s->exitDeadlineMs = platform::processClockMs() + kExitWaitMs / 2;
      s->cv.notifyAll();
    }
    if (s->thread.handle != 0) platform::threadJoinFor(&s->thread, kExitWaitMs);
    platform::LockGuard g(s->mu);
    s->callback = nullptr;
    gActive.store(false, std::memory_order_release);
    gFileWanted.store(true, std::memory_order_release);
  }
};

Sink* sinkObject() noexcept {
  static Sink* const s = [] {
    Sink* made = new (std::nothrow) Sink;
    gSink.store(made, std::memory_order_release);
    return made;
  }();
  static SinkEnd end;
  return s;
}

}  // namespace

namespace {

// With s.mu held.
void install(Sink& s, LogCallbackFn callback, void* context, bool writeFile) noexcept {
  s.callback = callback;
  s.context = context;
  ++s.generation;
  s.head = 0;
  s.used = 0;
  s.lines = 0;
  s.dropped = 0;
  gActive.store(callback != nullptr, std::memory_order_release);
  gFileWanted.store(callback == nullptr || writeFile, std::memory_order_release);
  s.cv.notifyAll();
}

}  // namespace

bool setLogCallback(LogCallbackFn callback, void* context, bool writeFile) noexcept {
  Sink* s = sinkObject();
  if (!s) return false;
  if (tOnDeliveryThread) {
    // From inside the callback: this thread goes on delivering, or ends once the callback
    // returns when it was removed.
    platform::LockGuard g(s->mu);
    if (s->exit) return false;
    install(*s, callback, context, writeFile);
    return true;
  }
  platform::LockGuard setter(gSetterMu);
  {
    platform::LockGuard g(s->mu);
    if (s->exit) return false;
    if (callback && !s->running) {
      // A thread that ended has let go of the lock for good: joining under it is safe.
      if (s->thread.handle != 0) platform::threadJoin(&s->thread);
      if (!s->queue) s->queue = new (std::nothrow) char[kQueueBytes];
      int code = 0;
      if (!s->queue || !platform::threadCreate(&s->thread, &deliveryBody, s, &code)) return false;
      s->running = true;
    }
    if (!callback && s->callback && s->dropped + s->lines > 0) {
      s->finalCallback = s->callback;
      s->finalContext = s->context;
      s->finalLost = s->dropped + s->lines;
    }
    install(*s, callback, context, writeFile);
    const unsigned generation = s->generation;
    // The callback set before may be running: it is done with once this returns.
    while (s->delivering && s->deliveringGeneration != generation) s->cv.wait(s->mu);
    // Still set: given now, or by the callback itself while it finished.
    if (s->callback) return true;
  }
  // Removed: the delivery thread ends now (only the callback could set another, and none
  // runs any more), and it is joined, so that it is gone when this returns.
  if (s->thread.handle != 0) platform::threadJoin(&s->thread);
  return true;
}

bool logFileWanted() noexcept { return gFileWanted.load(std::memory_order_acquire); }

bool logCallbackSet() noexcept { return gActive.load(std::memory_order_acquire); }

void queueLogLine(const char* line, std::size_t len) noexcept {
  if (!gActive.load(std::memory_order_acquire)) return;
  Sink* s = gSink.load(std::memory_order_acquire);
  bool wake = false;
  {
    platform::LockGuard g(s->mu);
    if (!s->callback) return;
    if (len > kMaxLine) len = kMaxLine;
    const uint32_t n = static_cast<uint32_t>(len);
    // Only a sleeping delivery thread is woken: a wake for every line would cost the
    // logging thread a system call each (and often its processor for a while).
    wake = s->sleeping;
    s->sleeping = false;
    if (s->used + sizeof n + len > kQueueBytes) {
      ++s->dropped;
    } else {
      const std::size_t tail = s->head + s->used;
      copyIn(*s, tail, &n, sizeof n);
      copyIn(*s, tail + sizeof n, line, len);
      s->used += sizeof n + len;
      s->lines += 1;
    }
  }
  // Outside the lock, so that the woken thread does not wait for it at once.
  if (wake) s->cv.notifyAll();
}

}  // namespace zrn
