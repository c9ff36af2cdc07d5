#include "run/workers.h"

#include "cabin/cabin.h"
#include "core/clock.h"
#include "core/gate.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"
#include "platform/platform.h"
#include "run/cycle.h"
#include "run/run_state.h"

namespace zrn {
namespace {

constexpr uint32_t kCalibPeriodMs = 100;

// One worker thread and the gate it holds for each of its cycles.
struct Worker {
  Worker(CycleGate& g, Shared<bool>* flag) noexcept : gate(g), run(flag) { g.runFlag.store(flag); }
  CycleGate& gate;
  Shared<bool>* run;
  platform::Thread thread;
  bool exit ZRN_GUARDED_BY(gate.mu) = false;

  // Waits until the run flag is set and nobody else wants the worker. False when the
  // worker is to end.
  bool waitTurn() noexcept ZRN_REQUIRES(gate.mu) {
    while (!exit && (!run->load() || gate.wanted())) gate.cv.wait(gate.mu);
    return !exit;
  }
};

// Built on first use, after every record of the library exists, so it is destroyed before
// them: the workers are joined while the records they use are still alive.
struct Workers {
  CycleGate calibGate;
  Worker comm{commGate(), &runProcess.commThreadRun};
  Worker calib{calibGate, &runProcess.calibThreadRun};
  Workers() noexcept { commGate().cycles.store(&runProcess.cyclesDone); }
  ~Workers();
};

Workers& workers() noexcept {
  static Workers w;
  return w;
}

void commThreadBody(void*) {
  Worker& w = workers().comm;
  logNeverWaits();  // a host thread stopped while it writes a line must not stop the cycle
  w.gate.mu.lock();
  while (w.waitTurn()) {
    ioCycle();
    runProcess.cyclesDone += 1;
    // Between two cycles: let a waiting close or command send in.
    w.gate.mu.unlock();
    w.gate.mu.lock();
  }
  w.gate.mu.unlock();
}

void calibratorStep() noexcept {
  flushDeferredLogLines();  // the cycle's lines that found the log taken
  platform::socketClearError();
  calibratorLinkStep();
  process.lastCommError = 0;
  const int code = platform::socketLastError();
  process.lastCommError = code;
  if (code != 0 && code != platform::kSocketWouldBlock) logf("Error en comunicaciones 0x01: %d", code);
}

void calibThreadBody(void*) {
  Worker& w = workers().calib;
  w.gate.mu.lock();
  while (w.waitTurn()) {
    // The pause gives up the mutex, so a close never waits for it.
    const double until = clockMs() + kCalibPeriodMs;
    bool stillRunning = true;
    for (;;) {
      const double left = until - clockMs();
      if (left <= 0) break;
      w.gate.cv.wait(w.gate.mu, static_cast<uint32_t>(left) + 1);
      if (w.exit || !w.run->load()) {
        stillRunning = false;
        break;
      }
    }
    if (stillRunning && !w.gate.wanted()) calibratorStep();
    w.gate.mu.unlock();
    w.gate.mu.lock();
  }
  w.gate.mu.unlock();
}

bool create(Worker& w, platform::ThreadFn fn, int* errorCode) noexcept {
  {
    platform::LockGuard g(w.gate.mu);
    if (w.thread.handle != 0) return true;
    w.exit = false;
  }
  int code = 0;
  if (!platform::threadCreate(&w.thread, fn, nullptr, &code)) {
    if (errorCode) *errorCode = code;
    return false;
  }
  if (errorCode) *errorCode = 0;
  return true;
}

void release(Worker& w) noexcept {
  w.gate.take();
  w.run->store(true);
  w.gate.give();
}

void stop(Worker& w) noexcept {
  w.gate.take();  // returns once the cycle in progress has ended
  w.run->store(false);
  w.gate.give();
}

void end(Worker& w) noexcept {
  w.gate.take();
  w.exit = true;
  const bool joinable = w.thread.handle != 0;
  w.gate.give();
  if (joinable) platform::threadJoin(&w.thread);
}

Workers::~Workers() {
  end(comm);
  end(calib);
}

}  // namespace

bool createCommThread(int* errorCode) noexcept { return create(workers().comm, &commThreadBody, errorCode); }
bool createCalibThread(int* errorCode) noexcept { return create(workers().calib, &calibThreadBody, errorCode); }
void releaseCommThread() noexcept { release(workers().comm); }
void releaseCalibThread() noexcept { release(workers().calib); }

void stopWorkers() noexcept {
  stop(workers().comm);
  stop(workers().calib);
}

void shutdownWorkers() noexcept {
  Workers& w = workers();
  end(w.comm);
  end(w.calib);
}

}  // namespace zrn
