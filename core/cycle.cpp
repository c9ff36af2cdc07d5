#include "core/cycle.h"

#include <atomic>

#include "cabin/cabin.h"
#include "config/settings.h"
#include "core/log.h"
#include "core/records.h"
#include "link/frames.h"
#include "link/motion.h"
#include "platform/platform.h"

namespace zrn {
namespace {

constexpr double kSilenceLimitMs = 1000.0;
constexpr int32_t kRepollInterval = 1000;
constexpr uint32_t kCalibPeriodMs = 100;
Shared<uint64_t> cyclesDone;

// One worker thread. The mutex is held by the worker for the whole of each cycle, so
// whoever takes it (close, the motion command send, process exit) finds the worker between
// two cycles; the worker gives it up while it idles or sleeps. `waiters` makes the worker
// step aside between cycles instead of taking the mutex straight back.
struct Worker {
  platform::Mutex mu;
  platform::CondVar cv;
  platform::Thread thread;
  std::atomic<int> waiters{0};
  bool exit = false;  // guarded by mu
  Shared<bool>* run = nullptr;

  void take() noexcept {
    waiters.fetch_add(1, std::memory_order_acq_rel);
    mu.lock();
  }
  void give() noexcept {
    waiters.fetch_sub(1, std::memory_order_acq_rel);
    cv.notifyAll();
    mu.unlock();
  }
  // With mu held: waits until the run flag is set and nobody else wants the worker.
  // False when the worker is to end.
  bool waitTurn() noexcept {
    while (!exit && (!run->load() || waiters.load(std::memory_order_acquire) > 0)) cv.wait(mu);
    return !exit;
  }
};

// Built on first use, after every record of the library exists, so it is destroyed before
// them: the workers are joined while the records they use are still alive.
struct Workers {
  Worker comm;
  Worker calib;
  Workers() noexcept {
    comm.run = &lib.commThreadRun;
    calib.run = &lib.calibThreadRun;
  }
  ~Workers();
};

Workers& workers() noexcept {
  static Workers w;
  return w;
}

// Takes a value of the clock once per call: the silence rule.
bool silentTooLong(int i) noexcept {
  return platform::processClockMs() - moduleTable[i].lastContact.load() > kSilenceLimitMs;
}

void exchangeOneByOne() noexcept {
  const int n = moduleCount;
  const int64_t delayUs = static_cast<int64_t>(lib.commDelay.load()) * 1000;
  for (int i = 0; i < n; ++i) {
    ModuleRecord& m = moduleTable[i];
    if (m.type < 0) continue;  // FAKE: stays as discovery left it
    if (m.linkState == 1) {
      sendOutputFrame(i);
      preciseWait(delayUs);
      receiveModuleFrame(i);
    }
    if (m.linkState == 0) {
      if (m.pollCounter >= kRepollInterval) {
        sendOutputFrame(i);
        preciseWait(delayUs);
        m.pollCounter = 0;
      } else {
        m.pollCounter += 1;
      }
    }
  }
}

void exchangeAllAtOnce() noexcept {
  const int n = moduleCount;
  for (int i = 0; i < n; ++i)
    if (moduleTable[i].type >= 0) sendOutputFrame(i);
  preciseWait(static_cast<int64_t>(lib.commDelay.load()) * 1000);
  for (int i = 0; i < n; ++i) {
    receiveAllFrames();
    if (moduleTable[i].type < 0) continue;
    if (silentTooLong(i)) {
      setPlatformStatus(-3);
      if (moduleTable[i].linkState == 1) moduleTable[i].traffic.silentPeriods += 1;
      moduleTable[i].linkState = 0;
    }
  }
}

void commThreadBody(void*) {
  Worker& w = workers().comm;
  w.mu.lock();
  while (w.waitTurn()) {
    ioCycle();
    cyclesDone += 1;
    // Between two cycles: let a waiting close or command send in.
    w.mu.unlock();
    w.mu.lock();
  }
  w.mu.unlock();
}

void calibratorStep() noexcept {
  platform::socketClearError();
  calibratorLinkStep();
  lib.lastCommError = 0;
  const int code = platform::socketLastError();
  lib.lastCommError = code;
  if (code != 0 && code != platform::kSocketWouldBlock) logf("Error en comunicaciones 0x01: %d", code);
}

void calibThreadBody(void*) {
  Worker& w = workers().calib;
  w.mu.lock();
  while (w.waitTurn()) {
    // The pause gives up the mutex, so a close never waits for it.
    const double until = platform::processClockMs() + kCalibPeriodMs;
    bool stillRunning = true;
    for (;;) {
      const double left = until - platform::processClockMs();
      if (left <= 0) break;
      w.cv.wait(w.mu, static_cast<uint32_t>(left) + 1);
      if (w.exit || !w.run->load()) {
        stillRunning = false;
        break;
      }
    }
    if (stillRunning && w.waiters.load(std::memory_order_acquire) == 0) calibratorStep();
    w.mu.unlock();
    w.mu.lock();
  }
  w.mu.unlock();
}

bool create(Worker& w, platform::ThreadFn fn, int* errorCode) noexcept {
  {
    platform::LockGuard g(w.mu);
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
  w.take();
  w.run->store(true);
  w.give();
}

void stop(Worker& w) noexcept {
  w.take();  // returns once the cycle in progress has ended
  w.run->store(false);
  w.give();
}

void end(Worker& w) noexcept {
  w.take();
  w.exit = true;
  const bool joinable = w.thread.handle != 0;
  w.give();
  if (joinable) platform::threadJoin(&w.thread);
}

Workers::~Workers() {
  end(comm);
  end(calib);
}

}  // namespace

void ioCycle() noexcept {
  platform::socketClearError();  // the cycle reports its own socket errors
  if (motorbikeSettings.kinectModeMotorbike) receiveBodyTracking();
  const int32_t mode = lib.commMode;
  if (mode == 0)
    exchangeOneByOne();
  else
    exchangeAllAtOnce();
  if (lib.joystickCount > 0 && lib.usbEnabled) readJoysticks();
  cabinLogicA();
  cabinLogicB();
  const int code = platform::socketLastError();
  lib.lastCommError = code;
  if (code != 0 && code != platform::kSocketWouldBlock && lib.debugMode) {
    if (mode == 0)
      logf("Error en comunicaciones 0x02: %d", code);
    else
      logf("Error en comunicaciones 0x03: %d", code);
  }
}

bool createCommThread(int* errorCode) noexcept { return create(workers().comm, &commThreadBody, errorCode); }
bool createCalibThread(int* errorCode) noexcept { return create(workers().calib, &calibThreadBody, errorCode); }
void releaseCommThread() noexcept { release(workers().comm); }
void releaseCalibThread() noexcept { release(workers().calib); }

void stopWorkers() noexcept {
  stop(workers().comm);
  stop(workers().calib);
}

uint64_t completedCycles() noexcept { return cyclesDone; }

void holdCommThread() noexcept { workers().comm.take(); }
void resumeCommThread() noexcept { workers().comm.give(); }

void shutdownWorkers() noexcept {
  Workers& w = workers();
  end(w.comm);
  end(w.calib);
}

}  // namespace zrn
