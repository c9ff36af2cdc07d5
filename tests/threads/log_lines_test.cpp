#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/records.h"
#include "core/state.h"
#include "tests/support/testdir.h"

namespace zrn {
namespace {

// Lines written at the same time from several threads reach the file whole, one per line.
TEST(LogThreads, LinesFromSeveralThreadsNeverMix) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  process.logCreated = false;
  ASSERT_TRUE(createLogFile());
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      const std::string body(300 + 700 * t, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) logf("T%d %d %s", t, i, body.c_str());
    });
  for (auto& th : threads) th.join();

  std::istringstream in(test::readFile(process.logFileName));
  std::string line;
  int count[kThreads] = {};
  while (std::getline(in, line)) {
    int t = -1, i = -1;
    char body[4096] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "%*d: T%d %d %4095s", &t, &i, body), 3) << line.substr(0, 80);
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(std::string(body), std::string(300 + 700 * t, static_cast<char>('a' + t)));
    EXPECT_EQ(i, count[t]++);  // each thread's lines in its own order
  }
  for (int c : count) EXPECT_EQ(c, kLines);
  process.logCreated = false;
}

}  // namespace
}  // namespace zrn
