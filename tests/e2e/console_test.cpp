// What discovery prints on the console while DEBUG_MODE is on, seen from a child process.
#if defined(__linux__)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/state.h"
#include "tests/e2e/cabin.h"
#include "tests/support/testdir.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

// Starts this same test binary again as a child, with its console going to a file, and searches
// that file for the discovery lines. The child is the disabled test below: it builds a cabin with
// one module per outcome and reports through its exit code, which must be 0 before the text is
// looked at.
TEST(DiscoveryConsole, DotPerAttemptThenOkOrError) {
  zrn::test::TempDir dir;
  const std::string out = dir.file("console.txt");
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  ASSERT_EQ(runProgram({exe, "--gtest_filter=DiscoveryConsoleChild.DISABLED_Run", "--gtest_also_run_disabled_tests"},
                       {}, out, 20000),
            0);
  const std::string text = zrn::test::readFile(out);
  EXPECT_NE(text.find("\nBuscando modulo: 0.OK"), std::string::npos) << text;
  EXPECT_NE(text.find("\nBuscando modulo: 1...OK"), std::string::npos) << text;  // found at the third
  EXPECT_NE(text.find("\nBuscando modulo: 2..........ERROR\nImposible encontrar modulo 2"), std::string::npos)
      << text;
  // Console text is Windows-1252, like the log.
  EXPECT_NE(text.find("\ncheckModulos: No se buscar\xe1 modulo: 3 - Declarado como modulo FAKE"), std::string::npos)
      << text;
}

TEST(DiscoveryConsoleChild, DISABLED_Run) {
  auto modules = twoModules();
  // Declaration order gives the module numbers in the expected text: this one is 2 and the fake
  // one is 3.
  modules.push_back(ModuleDecl{0, "127.0.0.8", "", "", "", "", "", 0, {}});
  modules.push_back(fakeModule("127.0.0.4"));
  CabinOptions o;
  o.debugMode = true;
  Cabin cabin(modules, o);
  zrn::sim::Faults late;
  late.answerFrom = 3;
  cabin.sim().setFaults(1, late);
  zrn::sim::Faults silent;
  silent.silent = true;
  cabin.sim().setFaults(2, silent);
  // Module 2 never answers, so start must return -3; exit codes 3 and 4 tell the parent which step
  // failed.
  if (cabin.start() != -3) std::exit(3);
  if (!cabin.close()) std::exit(4);
}

}  // namespace
}  // namespace zrn::e2e
#endif
