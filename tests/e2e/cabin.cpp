/*
 * Builds a working cabin out of module declarations: they become an ini file in a temporary
 * folder, the simulator takes its modules from that file, and the library is later started on the
 * same file, so both sides agree. The simulator runs from construction until after the library is
 * closed. The free functions wait on conditions, compare frame counts on both sides of the link,
 * and read process figures from /proc.
 */
#include "tests/e2e/cabin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/state.h"
#include "link/link_state.h"
#include "platform/platform.h"
#include "tests/support/own_network.h"
#include "zrntelvo.h"

namespace zrn::e2e {

// Types below 99 get all five block keys, even when empty; from 99 up, only the port and the
// declared keys. The extra text comes last, so it can continue OTHER_SETTINGS or open a section of
// its own.
std::string cabinIni(const std::vector<ModuleDecl>& modules, const CabinOptions& o) {
  std::ostringstream s;
  s << "[HW_SETTINGS]\nMODULE_NUMBER=" << modules.size() << "\n[IP_SETTINGS]\n";
  for (std::size_t i = 0; i < modules.size(); ++i) s << "IP_" << i << "=" << modules[i].address << "\n";
  s << "[VP_MAP_SETTINGS]\n";
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const ModuleDecl& m = modules[i];
    s << "IP_" << i << "_TYPE=" << m.type << "\nIP_" << i << "_NAME=M" << i << "\n";
    if (m.type >= 99) {
      s << "IP_" << i << "_PORT=" << m.port << "\n";
      for (const auto& k : m.keys) s << "IP_" << i << "_" << k << "\n";
      continue;
    }
    s << "IP_" << i << "_BO=" << m.bo << "\nIP_" << i << "_BI=" << m.bi << "\nIP_" << i << "_AI=" << m.ai
      << "\nIP_" << i << "_PWM=" << m.pwm << "\nIP_" << i << "_RELAY=" << m.relay << "\n";
  }
  s << "[OTHER_SETTINGS]\nDEBUG_MODE=" << (o.debugMode ? "true" : "false") << "\nCOMM_MODE=" << o.commMode << "\nCOMM_DELAY=" << o.commDelay
    << "\nFORCED_MODE=" << (o.forcedMode ? "true" : "false") << "\nUSB_ENABLED=false\n" << o.extra;
  return s.str();
}

std::vector<ModuleDecl> twoModules() {
  ModuleDecl a{0, "127.0.0.2", "LAMP1,0,[VOID],LAMP2,0", "KEY_SW,0,HORN,1", "WHEEL_HW,0,10,0,0", "FAN,1", "STARTER", 0, {}};
  ModuleDecl b{3, "127.0.0.3", "", "DOOR,0", "GAS,0,5,0,0", "", "", 0, {}};
  return {a, b};
}

// Type -1 is also what the Cabin constructor gives to modules that are not to be simulated.
ModuleDecl fakeModule(const char* address) { return ModuleDecl{-1, address, "", "", "", "", "", 0, {}}; }
ModuleDecl motionModule(const char* address) {
  return ModuleDecl{5, address, "SEATBELT_LAMP,0", "", "", "", "", 0, {}};
}

Cabin::Cabin(const std::vector<ModuleDecl>& modules, const CabinOptions& o, bool listenCommands) {
  config_ = dir_.file("cabin.ini");
  EXPECT_TRUE(zrn::test::writeFile(config_, cabinIni(modules, o)));
  cd_ = std::make_unique<zrn::test::ScopedChdir>(dir_.path());
  std::vector<zrn::sim::ModuleSpec> specs;
  std::string error;
  EXPECT_TRUE(zrn::sim::readModules(config_.c_str(), &specs, &error)) << error;
  // Modules outside the loopback net stand for hardware that is not there: not simulated.
  for (auto& decl : specs)
    if (decl.address.rfind("127.", 0) != 0) decl.type = -1;
  sim_ = std::make_unique<zrn::sim::Simulator>(specs);
  sim_->setScenario(false);
  sim_->listenCommands(listenCommands);
  EXPECT_TRUE(sim_->start(&error)) << error;
}

// The library closes first, while the simulated modules can still answer it.
Cabin::~Cabin() {
  if (started_) close_ZRNTelvo();
  sim_->stop();
}

int Cabin::start() {
  const int r = start_ZRNTelvo2(config_.c_str(), dir_.file("no_default.ini").c_str(), dir_.file("no_local.ini").c_str());
  // Both results leave something for the destructor to close; after any other result it makes no
  // close call.
  started_ = r == 1 || r == -3;
  return r;
}

bool Cabin::close() {
  // Cleared first, so the destructor does not close a second time.
  started_ = false;
  return close_ZRNTelvo();
}

// Joins the matching files in directory order, which is unspecified: count matches, but do not
// rely on order across files.
std::string Cabin::log() const {
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    if (e.path().filename().string().rfind("ZRNTelvoLogfile_", 0) == 0) all += zrn::test::readFile(e.path().string());
  return all;
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0.
bool eventuallyImpl(bool (*cond)(void*), void* ctx, int timeoutMs) {
  const double end = zrn::platform::processClockMs() + timeoutMs;
  for (;;) {
    if (cond(ctx)) return true;
    if (zrn::platform::processClockMs() > end) return false;
    zrn::platform::sleepMs(5);
  }
}

uint64_t framesSentTo(int m) {
  return betweenCycles([m] { return zrn::cabin.modules[m].traffic.framesSent.load(); });
}

bool simulatorCaughtUp(Cabin& cabin, int m, int timeoutMs) {
  // The target is read once, before waiting; frames sent later do not raise it.
  return cabin.sim().waitFrames(m, framesSentTo(m), timeoutMs);
}

void runInFreshProcess(const std::string& test) {
  if (!zrn::test::ownNetwork() && zrn::linkProcess.sockets.receiveSocketsCreated)
    GTEST_SKIP() << "this process holds the receive port and the child would share its loopback: run " << test
                 << " alone";
  EXPECT_EQ(zrn::test::runTestInFreshProcess(test), 0) << test << " in a fresh process";
}

// Matches do not overlap: "aa" in "aaaa" counts 2. The needle must not be empty, or the search
// would never advance.
int countOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + needle.size())) ++n;
  return n;
}

// The count includes the descriptor that the listing itself holds open, so compare two counts
// rather than reading one as exact.
int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

namespace {
// Parsing skips the blanks after the colon and stops at the unit: "VmRSS:   5120 kB" gives 5120. A
// missing field or unreadable file gives -1.
long statusField(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(f, line))
    if (line.rfind(k, 0) == 0) return std::atol(line.c_str() + k.size());
  return -1;
}
}  // namespace

#if defined(__linux__)
std::string builtFile(const std::string& name) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  // Two levels up from the executable: /b/tests/run looks for /b/name.
  auto f = exe.parent_path().parent_path() / name;
  return std::filesystem::exists(f) ? f.string() : "";
}
#endif

int threadCount() { return static_cast<int>(statusField("Threads")); }
long residentKb() { return statusField("VmRSS"); }

}  // namespace zrn::e2e
