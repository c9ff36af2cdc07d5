#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/records.h"
#include "core/state.h"
#include "tests/support/child_process.h"
#include "tests/support/testdir.h"
#include "zrntelvo.h"

namespace zrn {
namespace {

using namespace std::chrono_literals;

// Waits for a delivery that is bound to come; the bound only keeps a broken build from
// hanging.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

struct Received {
  std::mutex mu;
  std::vector<std::string> lines;
  void add(const char* line) {
    std::lock_guard<std::mutex> g(mu);
    lines.emplace_back(line);
  }
  std::size_t size() {
    std::lock_guard<std::mutex> g(mu);
    return lines.size();
  }
  std::vector<std::string> copy() {
    std::lock_guard<std::mutex> g(mu);
    return lines;
  }
};

void collect(const char* line, void* context) { static_cast<Received*>(context)->add(line); }

class LogCallback : public ::testing::Test {
 protected:
  void SetUp() override {
    process.logCreated = false;
    ASSERT_TRUE(createLogFile());
  }
  void TearDown() override {
    zrnSetLogCallback(nullptr, nullptr, true);
    process.logCreated = false;
  }
  std::string fileText() const { return test::readFile(process.logFileName); }
  test::TempDir dir_;
  test::ScopedChdir cd_{dir_.path()};
};

// Lines logged at once on several threads reach the callback whole, each thread's in its
// order, exactly as the file gets them; with writeFile false the file gets none, and once
// the callback is removed the file is written again.
TEST_F(LogCallback, EveryLineFromEveryThreadAsTheFileHasIt) {
  for (bool writeFile : {true, false}) {
    SCOPED_TRACE(writeFile ? "file written" : "file not written");
    Received got;
    const std::string before = fileText();
    ASSERT_TRUE(zrnSetLogCallback(&collect, &got, writeFile));
    constexpr int kThreads = 4, kLines = 100;  // about 170 KB: within the queue, however slow the callback
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        const std::string body(100 + 200 * t, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) logf("T%d %d %s", t, i, body.c_str());
      });
    for (auto& th : threads) th.join();
    ASSERT_TRUE(eventually([&] { return got.size() >= kThreads * kLines; }));
    ASSERT_TRUE(zrnSetLogCallback(nullptr, nullptr, true));

    int count[kThreads] = {};
    std::string asFile;
    for (const std::string& line : got.copy()) {
      int t = -1, i = -1;
      char body[4096] = {};
      ASSERT_EQ(std::sscanf(line.c_str(), "%*d: T%d %d %4095s", &t, &i, body), 3) << line.substr(0, 80);
      ASSERT_TRUE(t >= 0 && t < kThreads);
      EXPECT_EQ(std::string(body), std::string(100 + 200 * t, static_cast<char>('a' + t)));
      EXPECT_EQ(i, count[t]++);
      asFile += line + "\n";
    }
    for (int c : count) EXPECT_EQ(c, kLines);
    EXPECT_EQ(fileText(), writeFile ? before + asFile : before);
  }
  logf("after");
  EXPECT_NE(fileText().find(": after\n"), std::string::npos);
}

// The callback may call back into the library, log, and remove itself; removal from
// another thread waits for a call in progress, and after it no call comes.
TEST_F(LogCallback, ReentrantCallsAndRemoval) {
  struct Context {
    Received got;
    std::atomic<bool> removerCalling{false}, removerReturned{false}, returnedEarly{false};
    std::atomic<int> calls{0};
  } c;
  auto reentrant = [](const char* line, void* p) {
    auto& ctx = *static_cast<Context*>(p);
    ctx.calls += 1;
    ctx.got.add(line);
    if (std::string(line).find("first") != std::string::npos) {
      logf("logged from the callback while it had version %d", zrnGetVersion());
      (void)getValue_ZRNTelvo("NO_SUCH");
    }
    if (std::string(line).find("last") != std::string::npos) {
      // Stays inside until the remover on the other thread has made its call: it must not
      // return before this call ends.
      for (int i = 0; i < 2000 && !ctx.removerCalling; ++i) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(20ms);
      if (ctx.removerReturned) ctx.returnedEarly = true;
    }
  };
  ASSERT_TRUE(zrnSetLogCallback(reentrant, &c, true));
  logf("first");
  ASSERT_TRUE(eventually([&] { return c.got.size() >= 2; }));
  EXPECT_NE(c.got.copy()[1].find("logged from the callback while it had version " + std::to_string(ZRNTELVO_VERSION)),
            std::string::npos);

  logf("last");
  ASSERT_TRUE(eventually([&] { return c.got.size() >= 3; }));
  std::thread remover([&] {
    c.removerCalling = true;
    zrnSetLogCallback(nullptr, nullptr, true);
    c.removerReturned = true;
  });
  remover.join();
  EXPECT_FALSE(c.returnedEarly);
  const int calls = c.calls;
  logf("not delivered");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(c.calls, calls);

  // Removed from inside itself: returns at once, and no further call comes.
  auto selfRemoving = [](const char*, void* p) {
    static_cast<Context*>(p)->calls += 1;
    zrnSetLogCallback(nullptr, nullptr, true);
  };
  c.calls = 0;
  ASSERT_TRUE(zrnSetLogCallback(selfRemoving, &c, true));
  logf("one");
  logf("two");
  ASSERT_TRUE(eventually([&] { return c.calls >= 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(c.calls, 1);
}

// A callback that does not return never holds up the threads that log: lines beyond the
// queue are dropped, and the callback is told how many once it catches up.
TEST_F(LogCallback, AStuckCallbackNeverBlocksTheLog) {
  struct Context {
    std::atomic<bool> release{false};
    Received got;
  } c;
  auto stuck = [](const char* line, void* p) {
    auto& ctx = *static_cast<Context*>(p);
    while (!ctx.release) std::this_thread::sleep_for(1ms);
    ctx.got.add(line);
  };
  ASSERT_TRUE(zrnSetLogCallback(stuck, &c, false));
  constexpr int kLines = 5000;  // about 1 MB: four times the queue
  const std::string body(200, 'x');
  std::atomic<bool> logged{false};
  std::thread logger([&] {
    for (int i = 0; i < kLines; ++i) logf("%d %s", i, body.c_str());
    logged = true;
  });
  const bool finished = eventually([&] { return logged.load(); });
  c.release = true;
  logger.join();
  EXPECT_TRUE(finished) << "logging waited for the callback";

  ASSERT_TRUE(eventually([&] {
    const auto lines = c.got.copy();
    return !lines.empty() && lines.back().find("log lines did not reach the log callback") != std::string::npos;
  }));
  const auto lines = c.got.copy();
  unsigned long dropped = 0;
  ASSERT_EQ(std::sscanf(lines.back().c_str(), "%*d: ZRNTelvo: %lu log lines", &dropped), 1) << lines.back();
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(lines.size() - 1 + dropped, static_cast<std::size_t>(kLines));
  // Those delivered in order, from the first (what was dropped is a gap between them).
  int last = -1;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const int n = std::atoi(lines[i].substr(lines[i].find(": ") + 2).c_str());
    ASSERT_GT(n, last) << lines[i].substr(0, 40);
    last = n;
  }
  EXPECT_EQ(std::atoi(lines[0].substr(lines[0].find(": ") + 2).c_str()), 0);
}

// Lines come before any log file exists, too: the callback is where a host sees them.
TEST_F(LogCallback, LinesBeforeTheLogFileExists) {
  process.logCreated = false;
  Received got;
  ASSERT_TRUE(zrnSetLogCallback(&collect, &got, true));
  EXPECT_FALSE(close_ZRNTelvo());
  ASSERT_TRUE(eventually([&] { return got.size() >= 1; }));
  EXPECT_NE(got.copy()[0].find("closeZRNTelvo: Llamada a m\xE9todo close_ZRNTelvo sin la DLL iniciada"),
            std::string::npos);
}

// The lines a callback lost, from the loss lines among them; the others are counted too.
struct Tally {
  unsigned long delivered = 0, lost = 0;
  bool lastIsLoss = false;
};
Tally tally(const std::vector<std::string>& lines) {
  Tally t;
  for (const auto& l : lines) {
    unsigned long n = 0;
    t.lastIsLoss = std::sscanf(l.c_str(), "%*d: ZRNTelvo: %lu log lines did not reach", &n) == 1;
    if (t.lastIsLoss)
      t.lost += n;
    else
      t.delivered += 1;
  }
  return t;
}

// A slow callback removed, or the process ending, right after a flood: the last line the
// callback gets says how many lines it lost, queued ones included, so that every line
// logged is either delivered or counted.
TEST_F(LogCallback, LinesLostToARemovedCallbackAreCountedInItsLastLine) {
  auto slow = [](const char* line, void* p) {
    std::this_thread::sleep_for(200us);
    collect(line, p);
  };
  Received got;
  ASSERT_TRUE(zrnSetLogCallback(slow, &got, false));
  constexpr int kLines = 5000;  // about 1 MB: four times the queue
  const std::string body(200, 'x');
  for (int i = 0; i < kLines; ++i) logf("%d %s", i, body.c_str());
  ASSERT_TRUE(zrnSetLogCallback(nullptr, nullptr, true));
  const Tally t = tally(got.copy());
  EXPECT_TRUE(t.lastIsLoss);
  EXPECT_GT(t.lost, 0u);
  EXPECT_EQ(t.delivered + t.lost, static_cast<unsigned long>(kLines));
}

TEST(LogCallbackExit, LinesLostAtProcessExitAreCountedInTheLastLine) {
  test::TempDir dir;
  const std::string out = dir.file("lines.txt");
  ASSERT_EQ(setenv("ZRN_LOG_LINES", out.c_str(), 1), 0);
  EXPECT_EQ(test::runTestInFreshProcess("LogCallbackExitChild.DISABLED_FloodAndExit"), 0);
  unsetenv("ZRN_LOG_LINES");
  std::vector<std::string> lines;
  std::istringstream in(test::readFile(out));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  const Tally t = tally(lines);
  EXPECT_TRUE(t.lastIsLoss);
  EXPECT_GT(t.lost, 0u);
  EXPECT_EQ(t.delivered + t.lost, 5000u);
}

// The child: a slow callback writing each line to a file, a flood, and the process ends.
TEST(LogCallbackExitChild, DISABLED_FloodAndExit) {
  static FILE* f = std::fopen(std::getenv("ZRN_LOG_LINES"), "w");
  ASSERT_NE(f, nullptr);
  auto slow = [](const char* line, void*) {
    std::this_thread::sleep_for(1ms);
    std::fprintf(f, "%s\n", line);
    std::fflush(f);
  };
  ASSERT_TRUE(zrnSetLogCallback(slow, nullptr, false));
  const std::string body(200, 'x');
  for (int i = 0; i < 5000; ++i) logf("%d %s", i, body.c_str());
  std::exit(0);
}

}  // namespace
}  // namespace zrn
