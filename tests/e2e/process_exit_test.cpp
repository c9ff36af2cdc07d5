// A host may end with the library started, closed or never started, and may unload it
// after close: the process must end cleanly every time (no hang, no crash). Each case runs
// in a child process, this test binary itself in a mode named by an environment variable.
#if defined(__linux__)
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/e2e/cabin.h"
#include "zrntelvo.h"

namespace zrn::e2e {

// Left running on purpose, as a host would; reachable, so not a leak.
Cabin* volatile gRunningCabin = nullptr;

namespace {

std::string sharedLibrary() { return builtFile("libzrntelvo.so"); }

int runChild(const std::string& mode) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  return runProgram({exe, "--gtest_filter=ProcessExitChild.DISABLED_Run", "--gtest_also_run_disabled_tests"},
                    {"ZRN_EXIT_MODE=" + mode}, "", 20000);
}

class ProcessExit : public ::testing::TestWithParam<const char*> {};

TEST_P(ProcessExit, EndsCleanly) {
  if (std::string(GetParam()).rfind("unload", 0) == 0 && sharedLibrary().empty())
    GTEST_SKIP() << "no shared library next to the tests";
  EXPECT_EQ(runChild(GetParam()), 0) << "mode " << GetParam()
                                     << " (-1: hung and killed; 1000 + n: ended by signal n)";
}

INSTANTIATE_TEST_SUITE_P(Modes, ProcessExit, ::testing::Values("never", "started", "closed", "unload"));


// The child side. Exits from inside the test, the way a host ends.
TEST(ProcessExitChild, DISABLED_Run) {
  const char* m = std::getenv("ZRN_EXIT_MODE");
  const std::string mode = m ? m : "";
  if (mode == "never") std::exit(0);
  Cabin* cabin = new Cabin(twoModules(), {});
  gRunningCabin = cabin;
  if (mode == "started" || mode == "closed") {
    if (cabin->start() != 1) std::exit(3);
    if (mode == "closed" && !cabin->close()) std::exit(4);
    std::exit(0);
  }
  if (mode == "unload") {
    void* h = dlopen(sharedLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) std::exit(5);
    using Start2 = int (*)(const char*, const char*, const char*);
    using Close = bool (*)();
    auto start2 = reinterpret_cast<Start2>(dlsym(h, "start_ZRNTelvo2"));
    auto close = reinterpret_cast<Close>(dlsym(h, "close_ZRNTelvo"));
    if (!start2 || !close) std::exit(6);
    const std::string cfg = cabin->folder() + "/cabin.ini";
    if (start2(cfg.c_str(), "no_default.ini", "no_local.ini") != 1) std::exit(7);
    if (!close()) std::exit(8);
    if (dlclose(h) != 0) std::exit(9);
    zrn::platform::sleepMs(300);  // threads left behind would now run unmapped code
    delete cabin;
    std::exit(0);
  }
  std::exit(2);
}

}  // namespace
}  // namespace zrn::e2e
#endif
