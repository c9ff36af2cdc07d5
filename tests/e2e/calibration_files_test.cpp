// The calibration's rewrite of the configuration and the file system around it, one row
// per case: links followed and kept, a file its user may not write refused, owner, group
// and mode kept, a folder that takes no new file, a stale temporary, two processes
// calibrating one file. Each calibration runs in a child process with a cabin of its own
// against the module simulator; where permissions matter, the child is an unprivileged
// user (under root it drops to nobody).
#if defined(__linux__)
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "calibration/declaration_file.h"
#include "platform/platform.h"
#include "tests/e2e/cabin.h"
#include "tests/support/testdir.h"
#include "tools/sim/sim.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kStaff = 4242;  // a group the child is a member of, not its own
constexpr int kRounds = 60;     // calibrations per writer in the two-writer row

std::vector<ModuleDecl> modules() {
  ModuleDecl a{0, "127.0.0.2", "", "", "LEVER,0,10,0,0", "", "", 0, {}};
  ModuleDecl b{3, "127.0.0.3", "", "", "GAS,0,5,0,0", "", "", 0, {}};
  return {a, b};
}

std::string config() {
  CabinOptions o;
  o.extra = "DEAD_ZONE_FOR_CALIBRATION=0\nMIN_RANGE_FOR_CALIBRATION=0.1\n";
  return cabinIni(modules(), o);
}

// The minimum the file declares for signal, or -1.
double declaredMin(const std::string& text, const std::string& signal) {
  const std::size_t at = text.find(signal + ":");
  return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + signal.size() + 1);
}

bool isRoot() { return geteuid() == 0; }

std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

// Runs the calibrating child: start a cabin on config, calibrate signal rounds times, each
// time checking first that the file still holds what its previous calibration wrote.
int startWriter(const std::string& configPath, const std::string& logDir, const std::string& signal, int rounds,
                bool unprivileged, std::vector<gid_t> groups = {}) {
  std::vector<std::string> env = {"ZRN_FS_CONFIG=" + configPath, "ZRN_FS_LOGDIR=" + logDir,
                                  "ZRN_FS_SIGNAL=" + signal, "ZRN_FS_ROUNDS=" + std::to_string(rounds)};
  if (unprivileged && isRoot()) {
    std::string g;
    for (gid_t x : groups) g += std::to_string(x) + ",";
    env.push_back("ZRN_FS_DROP=" + g);
  }
  return startProgram({self(), "--gtest_filter=CalibrationFileChild.DISABLED_Run", "--gtest_also_run_disabled_tests"},
                      env, "");
}

struct Files {
  std::string root;    // the row's folder
  std::string config;  // the path the cabin is started with
  std::string logDir;  // where the child writes its log
};

struct Row {
  const char* name;
  bool needsRoot;       // the setup gives files to other users
  bool unprivileged;    // the child runs as a normal user
  std::function<void(const Files&)> setup;
  int writers;          // 1, or 2 calibrating at once (GAS and LEVER)
  int expect;           // setCalibration_ZRNTelvo's result
  const char* logged;   // a text the child's log must hold, or nullptr
  std::function<void(const Files&, const std::string& before)> check;
};

void giveTo(const std::string& path, uid_t u, gid_t g) { ASSERT_EQ(chown(path.c_str(), u, g), 0) << path; }

std::string logOf(const std::string& dir) {
  std::string all;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("ZRNTelvoLogfile_", 0) == 0) all += test::readFile(e.path().string());
  return all;
}

// Nothing but the file and what the row made lies in its folder.
void noTemporaries(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_EQ(e.path().filename().string().find(".rewrite-"), std::string::npos) << e.path();
}

TEST(CalibrationFiles, RewriteRespectsTheFileSystem) {
  const std::vector<Row> rows = {
      {"symbolic link: the target changes, the link stays", false, false,
       [](const Files& f) {
         fs::create_directory(f.root + "/real");
         ASSERT_TRUE(test::writeFile(f.root + "/real/cabin.ini", config()));
         fs::create_symlink("real/cabin.ini", f.config);
       },
       1, 1, nullptr,
       [](const Files& f, const std::string&) {
         EXPECT_TRUE(fs::is_symlink(f.config));
         EXPECT_NEAR(declaredMin(test::readFile(f.root + "/real/cabin.ini"), "GAS"), 0.5, 1e-6);
         noTemporaries(f.root);
         noTemporaries(f.root + "/real");
       }},
      {"hard link: both names see the new content", false, false,
       [](const Files& f) {
         ASSERT_TRUE(test::writeFile(f.config, config()));
         fs::create_hard_link(f.config, f.root + "/twin.ini");
       },
       1, 1, "se escribe en su sitio",
       [](const Files& f, const std::string&) {
         EXPECT_TRUE(fs::equivalent(f.config, f.root + "/twin.ini"));
         EXPECT_EQ(fs::hard_link_count(f.config), 2u);
         EXPECT_NEAR(declaredMin(test::readFile(f.root + "/twin.ini"), "GAS"), 0.5, 1e-6);
       }},
      {"mode 444 in a writable folder: refused, untouched", false, true,
       [](const Files& f) {
         ASSERT_TRUE(test::writeFile(f.config, config()));
         if (isRoot()) giveTo(f.config, kNobody, kNogroup), giveTo(f.root, kNobody, kNogroup);
         ASSERT_EQ(chmod(f.config.c_str(), 0444), 0);
       },
       1, -2, "en modo escritura",
       [](const Files& f, const std::string& before) {
         EXPECT_EQ(test::readFile(f.config), before);
         EXPECT_EQ(fs::status(f.config).permissions() & fs::perms::all, fs::perms(0444));
       }},
      {"another owner's file the user's group may write: owner, group and mode kept", true, true,
       [](const Files& f) {
         ASSERT_TRUE(test::writeFile(f.config, config()));
         giveTo(f.config, 0, kStaff);
         giveTo(f.root, kNobody, kNogroup);  // a new file could be made here, but not given to root
         ASSERT_EQ(chmod(f.config.c_str(), 0664), 0);
       },
       1, 1, "se escribe en su sitio",
       [](const Files& f, const std::string&) {
         struct stat st {};
         ASSERT_EQ(stat(f.config.c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, 0u);
         EXPECT_EQ(st.st_gid, kStaff);
         EXPECT_EQ(st.st_mode & 07777, 0664u);
         EXPECT_NEAR(declaredMin(test::readFile(f.config), "GAS"), 0.5, 1e-6);
       }},
      {"a writable file in a folder the user may not write", false, true,
       [](const Files& f) {
         ASSERT_TRUE(test::writeFile(f.config, config()));
         if (isRoot()) giveTo(f.config, kNobody, kNogroup);
         ASSERT_EQ(chmod(f.root.c_str(), 0555), 0);
       },
       1, 1, "se escribe en su sitio",
       [](const Files& f, const std::string&) {
         EXPECT_NEAR(declaredMin(test::readFile(f.config), "GAS"), 0.5, 1e-6);
         chmod(f.root.c_str(), 0755);
       }},
      {"a temporary left by an interrupted rewrite is removed", false, false,
       [](const Files& f) {
         ASSERT_TRUE(test::writeFile(f.config, config()));
         ASSERT_TRUE(test::writeFile(f.config + ".rewrite-Ab3xYz", config()));
       },
       1, 1, nullptr,
       [](const Files& f, const std::string&) {
         EXPECT_FALSE(fs::exists(f.config + ".rewrite-Ab3xYz"));
         noTemporaries(f.root);
         EXPECT_NEAR(declaredMin(test::readFile(f.config), "GAS"), 0.5, 1e-6);
       }},
      {"two processes calibrating one file lose no update", false, false,
       [](const Files& f) { ASSERT_TRUE(test::writeFile(f.config, config())); }, 2, 1, nullptr,
       [](const Files& f, const std::string&) {
         const std::string text = test::readFile(f.config);
         EXPECT_NEAR(declaredMin(text, "GAS"), 0.5 + 0.001 * (kRounds - 1), 1e-6);
         EXPECT_NEAR(declaredMin(text, "LEVER"), 0.5 + 0.001 * (kRounds - 1), 1e-6);
         noTemporaries(f.root);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needsRoot && !isRoot()) {
      std::printf("[ SKIPPED  ] row \"%s\": giving files to other users needs root\n", row.name);
      continue;
    }
    if (row.writers > 1 && !isRoot()) {
      std::printf("[ SKIPPED  ] row \"%s\": two cabins at once need a network namespace each (root)\n", row.name);
      continue;
    }
    test::TempDir dir;
    const Files f{dir.path() + "/cabin", dir.path() + "/cabin/cabin.ini", dir.path() + "/log"};
    fs::create_directory(f.root);
    fs::create_directory(f.logDir);
    fs::permissions(dir.path(), fs::perms(0755));
    if (isRoot() && row.unprivileged) giveTo(f.logDir, kNobody, kNogroup);
    row.setup(f);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string before = test::readFile(f.config);
    std::vector<int> pids;
    pids.push_back(startWriter(f.config, f.logDir, "GAS", row.writers > 1 ? kRounds : 1, row.unprivileged, {kStaff}));
    if (row.writers > 1) {
      const std::string second = dir.path() + "/log2";
      fs::create_directory(second);
      pids.push_back(startWriter(f.config, second, "LEVER", kRounds, row.unprivileged));
    }
    for (int pid : pids) {
      ASSERT_GT(pid, 0);
      // 10 + the result; 3, 5, 6 and 51 to 54: the cabin did not start; 4: privileges not
      // dropped; 20: an update lost; 21: refused before waiting out the other's lock; 22:
      // refused again and again
      EXPECT_EQ(waitProgram(pid, 60000), 10 + row.expect);
    }
    if (row.logged) {
      EXPECT_NE(logOf(f.logDir).find(row.logged), std::string::npos) << logOf(f.logDir);
    }
    row.check(f, before);
  }
}

// The child side: a cabin on the given configuration and its calibrations.
TEST(CalibrationFileChild, DISABLED_Run) {
  const char* configPath = std::getenv("ZRN_FS_CONFIG");
  const char* logDir = std::getenv("ZRN_FS_LOGDIR");
  const char* signal = std::getenv("ZRN_FS_SIGNAL");
  const char* rounds = std::getenv("ZRN_FS_ROUNDS");
  if (!configPath || !logDir || !signal || !rounds) std::exit(2);
  if (const char* drop = std::getenv("ZRN_FS_DROP")) {
    std::vector<gid_t> groups;
    for (const char* p = drop; *p;) {
      groups.push_back(static_cast<gid_t>(std::atol(p)));
      while (*p && *p != ',') ++p;
      if (*p == ',') ++p;
    }
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0) std::exit(4);
  }
  test::ScopedChdir cd(logDir);
  std::vector<sim::ModuleSpec> specs;
  std::string error;
  if (!sim::readModules(configPath, &specs, &error)) std::exit(3);
  sim::Simulator simulator(specs);
  simulator.setScenario(false);
  if (!simulator.start(&error)) std::exit(5);
  const std::string none = std::string(logDir) + "/none.ini";
  const int started = start_ZRNTelvo2(configPath, none.c_str(), none.c_str());
  if (started != 1) std::exit(started < 0 ? 50 - started : 6);
  const int n = std::atoi(rounds);
  int rc = 0;
  for (int r = 0; r < n; ++r) {
    const double lo = 0.5 + 0.001 * r;
    if (r > 0 && std::abs(declaredMin(test::readFile(configPath), signal) - (lo - 0.001)) > 1e-6) std::exit(20);
    // Beside another writer, a rewrite waits a bounded time for the other's lock; on a busy
    // machine (a slow fsync) the other may hold it longer, and the calibration is refused,
    // not lost. A refusal that came before that wait was over is a fault.
    for (int attempt = 0;; ++attempt) {
      const double began = platform::processClockMs();
      rc = setCalibration_ZRNTelvo(signal, static_cast<float>(lo), 4.5f);
      if (rc == 1 || n == 1) break;
      if (platform::processClockMs() - began < DeclarationEdit::kEditWaitMs) {
        const std::string log = logOf(logDir);
        std::fprintf(stderr, "refused with %d after %.0f ms; the log ends:\n%s\n", rc, platform::processClockMs() - began,
                     log.substr(log.size() > 800 ? log.size() - 800 : 0).c_str());
        std::exit(21);
      }
      if (attempt == 4) std::exit(22);
    }
  }
  close_ZRNTelvo();
  simulator.stop();
  std::exit(10 + rc);
}

}  // namespace
}  // namespace zrn::e2e
#endif
