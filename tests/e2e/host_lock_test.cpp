// One host per cabin: a second process that starts the library on the receive port of a
// running one is refused and told who holds it, and a host killed with the port held
// leaves nothing behind that keeps the next one from starting. The processes share one
// network namespace.
#if defined(__linux__)
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/e2e/cabin.h"
#include "tests/support/testdir.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::string childArg() { return "--gtest_filter=HostLockChild.DISABLED_Run"; }

class HostLock : public ::testing::Test {};

E2E_TEST_F_IN_FRESH_PROCESS(HostLock, SecondHostIsRefusedAndAKilledHostRestartsAtOnce) {
  test::TempDir dir;
  const std::string ready = dir.file("ready");
  const int holder = startProgram({self(), childArg(), "--gtest_also_run_disabled_tests"},
                                  {"ZRN_HOSTLOCK_MODE=hold", "ZRN_HOSTLOCK_READY=" + ready, "ZRN_SAME_NETWORK=1"}, "");
  ASSERT_GT(holder, 0);
  const bool up = eventually([&] { return std::filesystem::exists(ready); }, 20000);
  Cabin cabin(twoModules(), {});
  if (up) {
    // The child holds port 1234: this start is refused and names it.
    EXPECT_EQ(cabin.start(), -2);
    const std::string line = "ERROR SOCKETS S2x12: el puerto 1234 ya lo recibe otro proceso con ZRNTelvo (pid " +
                             std::to_string(holder) + ")";
    EXPECT_EQ(countOf(cabin.log(), line), 1) << cabin.log();
    EXPECT_EQ(std::string(zrnGetLastStartError()),
              "the UDP sockets could not be opened: the receive port is held by another process of the library (its "
              "library may be closed, but the process holds the port until it ends): port 1234, process " +
                  std::to_string(holder));
    // However many starts it refused, the holder is still named.
    int named = 0;
    for (int i = 0; i < 100; ++i) {
      int pid = 0;
      named += platform::hostLockTake(1234, &pid) == 0 && pid == holder;
    }
    EXPECT_EQ(named, 100);
  }
  kill(holder, SIGKILL);
  waitProgram(holder, 10000);
  ASSERT_TRUE(up) << "the holding child did not start";
  // Killed with the port held: the next start takes it at once.
  EXPECT_EQ(cabin.start(), 1);
  EXPECT_EQ(getModuleStatus_ZRNTelvo(1), 1);

  // A second host beside this one is refused and names this process.
  EXPECT_EQ(runProgram({self(), childArg(), "--gtest_also_run_disabled_tests"},
                       {"ZRN_HOSTLOCK_MODE=second", "ZRN_SAME_NETWORK=1",
                        "ZRN_HOSTLOCK_HOLDER=" + std::to_string(getpid())},
                       "", 20000),
            0)
      << "1: not refused; 2: no log line naming this process";
  // And took nothing from it: the modules still answer this host.
  const int seen = getModuleNumberOfPackets_ZRNTelvo(1);
  EXPECT_TRUE(eventually([&] { return getModuleNumberOfPackets_ZRNTelvo(1) > seen + 20; }, 2000));
  EXPECT_EQ(getModuleStatus_ZRNTelvo(0), 1);
  EXPECT_TRUE(cabin.close());
}

// The child side, in the mode its parent names.
TEST(HostLockChild, DISABLED_Run) {
  const char* m = std::getenv("ZRN_HOSTLOCK_MODE");
  const std::string mode = m ? m : "";
  Cabin cabin({fakeModule("10.0.0.1")}, {});
  if (mode == "hold") {
    if (cabin.start() != 1) std::exit(3);
    const char* ready = std::getenv("ZRN_HOSTLOCK_READY");
    if (!ready || !test::writeFile(ready, "up")) std::exit(4);
    for (int i = 0; i < 3000; ++i) platform::sleepMs(10);
    std::exit(5);
  }
  if (mode == "second") {
    const char* holder = std::getenv("ZRN_HOSTLOCK_HOLDER");
    if (cabin.start() != -2) std::exit(1);
    const std::string line = std::string("ERROR SOCKETS S2x12: el puerto 1234 ya lo recibe otro proceso con "
                                         "ZRNTelvo (pid ") + (holder ? holder : "?") + ")";
    std::exit(countOf(cabin.log(), line) == 1 ? 0 : 2);
  }
  std::exit(6);
}

}  // namespace
}  // namespace zrn::e2e
#endif
