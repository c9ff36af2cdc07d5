// A host may end with the library started, closed or never started, and may unload it
// after close: the process must end cleanly every time (no hang, no crash). Each case runs
// in a child process, this test binary itself in a mode named by an environment variable.
#if defined(__linux__)
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/e2e/cabin.h"
#include "tests/support/testdir.h"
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

INSTANTIATE_TEST_SUITE_P(Modes, ProcessExit,
                         ::testing::Values("never", "started", "closed", "unload", "stuck-log-callback"));

// A host that ends right after its last call still gets the lines queued for its callback.
TEST(ProcessExitLog, QueuedLinesReachTheCallbackAtExit) {
  test::TempDir dir;
  const std::string out = dir.file("lines.txt");
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  ASSERT_EQ(runProgram({exe, "--gtest_filter=ProcessExitChild.DISABLED_Run", "--gtest_also_run_disabled_tests"},
                       {"ZRN_EXIT_MODE=log-callback"}, out, 20000),
            0);
  const std::string lines = test::readFile(out);
  EXPECT_NE(lines.find("callback: " ), std::string::npos);
  EXPECT_NE(lines.find("Libreria TELVO inicializada"), std::string::npos);
  // the last line close logs, queued just before the exit
  EXPECT_NE(lines.find("Fin secuencia CLOSE."), std::string::npos);
}

void printLine(const char* line, void*) { std::printf("callback: %s\n", line); }

void stuckLine(const char*, void*) {
  for (;;) zrn::platform::sleepMs(1000);  // a host runtime that is gone
}


// The child side. Exits from inside the test, the way a host ends.
TEST(ProcessExitChild, DISABLED_Run) {
  const char* m = std::getenv("ZRN_EXIT_MODE");
  const std::string mode = m ? m : "";
  if (mode == "never") std::exit(0);
  if (mode == "log-callback" || mode == "stuck-log-callback") {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    zrnSetLogCallback(mode == "log-callback" ? &printLine : &stuckLine, nullptr, false);
  }
  Cabin* cabin = new Cabin(twoModules(), {});
  gRunningCabin = cabin;
  if (mode == "started" || mode == "closed" || mode == "log-callback" || mode == "stuck-log-callback") {
    if (cabin->start() != 1) std::exit(3);
    if (mode != "started" && !cabin->close()) std::exit(4);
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
