// Running a program, or one test of this test binary in a fresh process of its own: what
// happens only once per process (the first start, the thread creation, the pedal probe)
// is tested there, whatever the tests before it did in this one.
#pragma once
#include <string>
#include <vector>

namespace zrn::test {

// Runs a program with extra environment entries ("NAME=value"), its standard output into
// outputFile when not empty. Its exit status; 1000 + n when ended by signal n; -1 when it
// had to be killed after timeoutMs; -2 when it could not be started.
int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
               const std::string& outputFile, int timeoutMs);
// runProgram in two steps: the started program's process id (-1 when it could not be
// started), and its end as runProgram tells it.
int startProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                 const std::string& outputFile);
int waitProgram(int pid, int timeoutMs);

// Runs the disabled test `test` (Suite.DISABLED_Name) of this binary alone in a child
// process, its output beside this one's; the child's exit status as runProgram gives it
// (0: the test passed).
int runTestInFreshProcess(const std::string& test, int timeoutMs = 60000);

}  // namespace zrn::test
