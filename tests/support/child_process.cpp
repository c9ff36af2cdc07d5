/*
 * Starts a program with posix_spawn, polls for its end and folds the outcome into one integer.
 * runProgram chains startProgram and waitProgram, and runTestInFreshProcess uses it to run this
 * same binary again for one test. The code is compiled on Linux only.
 */
#include "tests/support/child_process.h"

#if defined(__linux__)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/platform.h"

extern char** environ;

namespace zrn::test {

int startProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                 const std::string& outputFile) {
  // posix_spawn takes pointers to mutable text, so the strings are copied; the copies must outlive
  // the call that reads a and e.
  std::vector<std::string> args = argv, vars = extraEnv;
  std::vector<char*> a, e;
  for (auto& x : args) a.push_back(x.data());
  a.push_back(nullptr);
  for (char** v = environ; *v; ++v) e.push_back(*v);
  for (auto& x : vars) e.push_back(x.data());
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!outputFile.empty())
    posix_spawn_file_actions_addopen(&fa, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// pid must be a started child: waitpid and kill give -1 a wider meaning, so runProgram passes on
// only values above 0.
int waitProgram(int pid, int timeoutMs) {
  const double end = platform::processClockMs() + timeoutMs;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (platform::processClockMs() > end) {
      kill(pid, SIGKILL);
      // This wait blocks until the killed child is reaped, so no zombie stays behind.
      waitpid(pid, &status, 0);
      return -1;
    }
    platform::sleepMs(10);
  }
  // Exit statuses end at 255, so a signal stays distinct: SIGSEGV, 11, gives 1011.
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
               const std::string& outputFile, int timeoutMs) {
  const int pid = startProgram(argv, extraEnv, outputFile);
  return pid > 0 ? waitProgram(pid, timeoutMs) : -2;
}

int runTestInFreshProcess(const std::string& test, int timeoutMs) {
  std::error_code ec;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return -2;
  // The filter alone would select a disabled test without running it; the second flag makes it
  // run.
  return runProgram({exe, "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"}, {}, "", timeoutMs);
}

}  // namespace zrn::test
#endif
