// A cabin on loopback for the end-to-end tests: a configuration in a fresh folder, the
// module simulator answering for its modules, and the library started against it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/gate.h"
#include "tests/support/child_process.h"
#include "tests/support/testdir.h"
#include "tools/sim/sim.h"

namespace zrn::e2e {

struct ModuleDecl {
  int type = 0;
  std::string address;
  // Physical modules: the five block keys.
  std::string bo, bi, ai, pwm, relay;
  // VIRTUAL modules (type 99 and above): their port and keys without the IP_%d_ prefix,
  // such as "INPUT_SIGNAL_FLOAT0=SPEED".
  int port = 0;
  std::vector<std::string> keys;
};

struct CabinOptions {
  int commMode = 0;
  int commDelay = 2;
  bool forcedMode = false;
  bool debugMode = false;
  std::string extra;  // more lines for OTHER_SETTINGS
};

std::string cabinIni(const std::vector<ModuleDecl>& modules, const CabinOptions& o);

// Two answering modules: 0 of type 0 at 127.0.0.2 (BO LAMP1, [VOID], LAMP2; BI KEY_SW,
// HORN inverted; AI WHEEL_HW; PWM FAN; RELAY STARTER) and 1 of type 3 at 127.0.0.3 (BI
// DOOR; AI GAS).
std::vector<ModuleDecl> twoModules();
ModuleDecl fakeModule(const char* address);
ModuleDecl motionModule(const char* address);  // type 5

class Cabin {
 public:
  Cabin(const std::vector<ModuleDecl>& modules, const CabinOptions& o, bool listenCommands = false);
  ~Cabin();
  int start();        // start_ZRNTelvo2 with this cabin's configuration
  bool close();       // close_ZRNTelvo
  zrn::sim::Simulator& sim() { return *sim_; }
  std::string log() const;  // the run-time log written in this cabin's folder
  const std::string& folder() const { return dir_.path(); }

 private:
  zrn::test::TempDir dir_;
  std::unique_ptr<zrn::test::ScopedChdir> cd_;
  std::unique_ptr<zrn::sim::Simulator> sim_;
  std::string config_;
  bool started_ = false;
};

// Polls cond every 5 ms until it holds or timeoutMs passed.
template <class F>
bool eventually(F cond, int timeoutMs);
bool eventuallyImpl(bool (*cond)(void*), void* ctx, int timeoutMs);
template <class F>
bool eventually(F cond, int timeoutMs) {
  return eventuallyImpl([](void* c) { return (*static_cast<F*>(c))(); }, &cond, timeoutMs);
}

int countOf(const std::string& text, const std::string& needle);

// Runs f while the communication thread is held between two cycles, so that what f reads
// of the library's records and counters belongs to one moment of the exchange.
template <class F>
auto betweenCycles(F f) {
  zrn::holdCommThread();
  auto r = f();
  zrn::resumeCommThread();
  return r;
}

// Frames the library has sent to module m since the start, read between two cycles.
uint64_t framesSentTo(int m);
// Waits until the simulator has received every frame the library has sent to module m so
// far (the cabin started once): what it recorded is then complete up to this moment.
bool simulatorCaughtUp(Cabin& cabin, int m, int timeoutMs = 20000);

using zrn::test::runProgram;
using zrn::test::startProgram;
using zrn::test::waitProgram;
// A test whose process must not hold the receive port's host lock yet: it runs the library
// in a second process beside this one's simulator (the monitor, a second host). Run whole,
// the tests before it left the lock held, as a process does until it exits; so its body,
// written after the macro, runs as Fixture.DISABLED_InChildName in a fresh child of its own.
#define E2E_TEST_F_IN_FRESH_PROCESS(fixture, name)                                              \
  TEST_F(fixture, name) { ::zrn::e2e::runInFreshProcess(#fixture ".DISABLED_InChild" #name); } \
  TEST_F(fixture, DISABLED_InChild##name)
// Runs that test in a child and expects it to pass; skips when the child could only share
// this process's loopback and this process already holds the lock.
void runInFreshProcess(const std::string& test);

// A file built next to the tests' folder (the library, the tools), or "" when absent.
std::string builtFile(const std::string& name);

// Process resources, for leak checks.
int openDescriptors();
int threadCount();
long residentKb();

}  // namespace zrn::e2e
