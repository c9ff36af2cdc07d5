// The commissioning tools against the module simulator: the monitor running the cabin in a
// child process (loss figures, output tester, CSV), and a recording replayed by the
// simulator into a second run.
#if defined(__linux__)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/state.h"
#include "core/traffic.h"
#include "tests/e2e/cabin.h"
#include "tests/support/testdir.h"
#include "tools/monitor/stats.h"
#include "tools/sim/codec.h"
#include "tools/sim/pcap.h"

namespace zrn::e2e {
namespace {

std::string monitor() { return builtFile("zrntelvo-monitor"); }

// Runs the monitor on a cabin's configuration; its exit code, its standard output in *out.
int runMonitor(const Cabin& cabin, std::vector<std::string> args, std::string* out = nullptr) {
  zrn::test::TempDir dir;
  const std::string file = dir.file("stdout.txt");
  std::vector<std::string> argv = {monitor(), "--host", cabin.folder() + "/cabin.ini", "--default",
                                   cabin.folder() + "/none.ini", "--local", cabin.folder() + "/none.ini"};
  argv.insert(argv.end(), args.begin(), args.end());
  const int rc = runProgram(argv, {}, file, 30000);
  if (out) *out = zrn::test::readFile(file);
  return rc;
}

struct Csv {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  int column(const std::string& name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i] == name) return static_cast<int>(i);
    return -1;
  }
  // The values of a column with repeats folded: the order in which they changed.
  std::vector<std::string> changes(const std::string& name) const {
    std::vector<std::string> out;
    const int c = column(name);
    for (const auto& r : rows)
      if (c >= 0 && c < static_cast<int>(r.size()) && (out.empty() || out.back() != r[static_cast<std::size_t>(c)]))
        out.push_back(r[static_cast<std::size_t>(c)]);
    return out;
  }
};

Csv readCsv(const std::string& path) {
  Csv csv;
  std::istringstream in(zrn::test::readFile(path));
  std::string line;
  auto split = [](const std::string& l) {
    std::vector<std::string> cells;
    std::stringstream s(l);
    for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
    return cells;
  };
  if (std::getline(in, line)) csv.columns = split(line);
  while (std::getline(in, line)) csv.rows.push_back(split(line));
  return csv;
}

// The cells of module m's row in the monitor's closing table.
std::vector<std::string> moduleRow(const std::string& out, int m) {
  const std::size_t table = out.rfind("over ");
  std::istringstream in(table == std::string::npos ? out : out.substr(table));
  for (std::string line; std::getline(in, line);) {
    std::istringstream cells(line);
    std::vector<std::string> c;
    for (std::string cell; cells >> cell;) c.push_back(cell);
    if (c.size() >= 9 && c[0] == std::to_string(m)) return c;
  }
  return {};
}

// The LOST% of module m in the monitor's closing table (the eighth column).
double lostShare(const std::string& out, int m) {
  const auto row = moduleRow(out, m);
  return row.size() >= 8 ? std::atof(row[7].c_str()) : -1;
}

class Tools : public ::testing::Test {
 protected:
  void SetUp() override {
    if (monitor().empty()) GTEST_SKIP() << "no zrntelvo-monitor next to the tests";
  }
};

E2E_TEST_F_IN_FRESH_PROCESS(Tools, MonitorLossFollowsDroppedAnswers) {
  CabinOptions o;
  o.commMode = 1;
  Cabin cabin(twoModules(), o);
  zrn::sim::Faults drop;
  drop.dropShare = 0.3;
  cabin.sim().setFaults(1, drop);
  zrn::sim::Faults slow;  // module 0 answers 1 ms late, within the cycle's 2 ms wait
  slow.delayMs = 1;
  cabin.sim().setFaults(0, slow);
  std::string out;
  ASSERT_EQ(runMonitor(cabin, {"--seconds", "2.5"}, &out), 0) << out;
  // What the simulator really left unanswered, against the monitor's figure. The drops
  // come from the module's own generator, which starts alike in every run: over its first
  // 200 frames or more it leaves 23 % to 31 % unanswered, nearing 30 % only over thousands,
  // so a slow machine that runs fewer cycles sees less. The monitor must match the
  // simulator's count; the lower bound only shows the fault was applied.
  const double received = static_cast<double>(cabin.sim().framesReceived(1));
  ASSERT_GT(received, 200) << out;
  const double injected = 100.0 * (1.0 - static_cast<double>(cabin.sim().framesAnswered(1)) / received);
  std::printf("module 1: %.0f frames, %.1f %% dropped by the simulator, %.1f %% lost by the monitor\n", received,
              injected, lostShare(out, 1));
  EXPECT_GT(injected, 20.0) << out;
  EXPECT_NEAR(lostShare(out, 1), injected, 3.0) << out;
  EXPECT_LT(lostShare(out, 0), 3.0) << out;
  EXPECT_GE(lostShare(out, 0), 0.0) << out;
  // Round trips end at the answer's arrival, not at the read after the cycle's wait: the
  // slow module shows more than the prompt one, and the prompt one less than the wait. (How
  // near the slow one comes to its 1 ms depends on how late a loaded machine stamps the send.)
  double median[2] = {}, worst[2] = {};
  for (int m = 0; m < 2; ++m) {
    const auto row = moduleRow(out, m);
    ASSERT_FALSE(row.empty()) << out;
    ASSERT_EQ(std::sscanf(row[8].c_str(), "%lf/%lf", &median[m], &worst[m]), 2) << out;
    EXPECT_LE(median[m], worst[m]) << out;
  }
  EXPECT_LT(median[1], median[0]) << out;
  EXPECT_LT(median[1], o.commDelay) << out;
}

E2E_TEST_F_IN_FRESH_PROCESS(Tools, SetDrivesOutputsTheModuleSees) {
  Cabin cabin(twoModules(), {});
  std::string out;
  ASSERT_EQ(runMonitor(cabin, {"--seconds", "1", "--set", "LAMP2=1", "--set", "fan=0.5", "--set", "STARTER=1"}, &out),
            0)
      << out;
  const auto frame = cabin.sim().lastOutput(0);
  ASSERT_FALSE(frame.empty());
  // LAMP2 sits on channel 2 (channel 1 is free); FAN is 0.5 of 1023.
  EXPECT_EQ(zrn::sim::outputBit(0, frame.data(), frame.size(), 2), 1);
  EXPECT_EQ(zrn::sim::outputBit(0, frame.data(), frame.size(), 0), 0);
  EXPECT_EQ(zrn::sim::outputPwm(0, frame.data(), frame.size(), 0), 511);
  EXPECT_EQ(zrn::sim::outputRelay(0, frame.data(), frame.size()), 1);
}

TEST_F(Tools, BadInputChangesNothing) {
  Cabin cabin(twoModules(), {});
  struct Case {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{"--set", "NO_SUCH_LAMP=1"}, "unknown signal"},
      {{"--set", "KEY_SW=1"}, "an input"},
      {{"--set", "LAMP1=on"}, "not a number"},
      {{"--csv", cabin.folder() + "/no/such/folder/values.csv"}, "CSV not writable"},
      {{"--record", cabin.folder() + "/no/such/folder/cap.pcap"}, "capture not writable"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--seconds", "1"});
    EXPECT_EQ(runMonitor(cabin, args), 2) << c.why;
  }
  // Refused before the cabin started: no module heard a frame.
  EXPECT_EQ(cabin.sim().framesReceived(0), 0u);
}

E2E_TEST_F_IN_FRESH_PROCESS(Tools, CsvHoldsTheValuesTheSimulatorSent) {
  auto modules = twoModules();
  modules.push_back(ModuleDecl{100, "127.0.0.4", "", "", "", "", "", 1704, {"INPUT_SIGNAL_FLOAT0=SPEED"}});
  CabinOptions o;
  // Signals only a key or a joystick drives belong in the table and the CSV too.
  o.extra = "[USB_KEY_MAPPED_SIGNALS]\nSIGNAL0=PAUSE_KEY,2,0,1,80,0,1,0\nSIGNAL1=STICK_X,1,0,1000,-1,0,0,0\n";
  Cabin cabin(modules, o);
  cabin.sim().setDigitalInput(0, 0, true);   // KEY_SW
  cabin.sim().setDigitalInput(0, 1, false);  // HORN, inverted: reads 1
  cabin.sim().setDigitalInput(1, 0, true);   // DOOR
  cabin.sim().setVirtualFloat(2, 0, 12.25f);
  zrn::test::TempDir dir;
  const std::string path = dir.file("values.csv");
  std::string out;
  ASSERT_EQ(runMonitor(cabin, {"--seconds", "1", "--csv", path, "--rate", "50"}, &out), 0);
  const Csv csv = readCsv(path);
  ASSERT_GE(csv.rows.size(), 5u);
  EXPECT_EQ(csv.columns.front(), "time_ms");
  for (const char* name : {"KEY_SW", "HORN", "DOOR", "SPEED", "LAMP1", "PAUSE_KEY", "STICK_X"})
    ASSERT_GE(csv.column(name), 0) << name;
  EXPECT_NE(out.find("PAUSE_KEY"), std::string::npos) << out;
  EXPECT_NE(out.find("keyboard"), std::string::npos) << out;
  EXPECT_NE(out.find("USB_AXIS"), std::string::npos) << out;
  // From the first answers on every row holds what the modules sent.
  const auto& last = csv.rows.back();
  EXPECT_EQ(last[static_cast<std::size_t>(csv.column("KEY_SW"))], "1");
  EXPECT_EQ(last[static_cast<std::size_t>(csv.column("HORN"))], "1");
  EXPECT_EQ(last[static_cast<std::size_t>(csv.column("DOOR"))], "1");
  EXPECT_EQ(last[static_cast<std::size_t>(csv.column("SPEED"))], "12.25");
  EXPECT_EQ(last[static_cast<std::size_t>(csv.column("PAUSE_KEY"))], "1");  // released, inverted
  const auto speed = csv.changes("SPEED");  // 0 only in rows before the first answer
  EXPECT_LE(speed.size(), 2u);
  EXPECT_EQ(speed.back(), "12.25");
  // Rows come at most at the given rate, times rising: a monitor that falls behind (a busy
  // machine) writes fewer rows, never a burst of them.
  const double span = std::atof(last[0].c_str()) - std::atof(csv.rows.front()[0].c_str());
  EXPECT_LE(static_cast<double>(csv.rows.size()), span / 20.0 + 2.0) << csv.rows.size() << " rows in " << span << " ms";
  for (std::size_t i = 1; i < csv.rows.size(); ++i)
    EXPECT_GT(std::atof(csv.rows[i][0].c_str()), std::atof(csv.rows[i - 1][0].c_str())) << "row " << i;
}

E2E_TEST_F_IN_FRESH_PROCESS(Tools, RecordingReplaysToTheSameInputs) {
  zrn::test::TempDir dir;
  const std::string capture = dir.file("run.pcap");
  const std::string first = dir.file("first.csv"), second = dir.file("second.csv");
  CabinOptions o;
  o.commMode = 1;
  std::vector<zrn::sim::ModuleSpec> specs;
  {
    Cabin cabin(twoModules(), o);
    cabin.sim().setScenario(true);  // digital inputs toggle every 0.5 to 2 s
    ASSERT_EQ(runMonitor(cabin, {"--seconds", "2.5", "--record", capture, "--csv", first}), 0);
    for (int m = 0; m < cabin.sim().moduleCount(); ++m) specs.push_back(cabin.sim().module(m));
  }
  std::vector<zrn::sim::Datagram> recorded;
  std::string error;
  ASSERT_TRUE(zrn::sim::readPcap(capture, &recorded, &error)) << error;
  auto frames = zrn::sim::replayFrames(recorded, specs);
  ASSERT_GT(frames.size(), 500u);
  // The host's side as the network saw it, not 0.0.0.0 port 0: filters by address and
  // port find both ways of an exchange.
  uint32_t host = 0, module0 = 0;
  zrn::platform::parseIPv4("127.0.0.1", &host);
  zrn::platform::parseIPv4("127.0.0.2", &module0);
  int toModule = 0, fromModule = 0;
  for (const auto& d : recorded) {
    if (d.dstAddr == module0 && d.dstPort == 1234) {
      ++toModule;
      EXPECT_EQ(d.srcAddr, host);
      EXPECT_NE(d.srcPort, 0);
    } else if (d.srcAddr == module0 && d.srcPort == 1234) {
      ++fromModule;
      EXPECT_EQ(d.dstAddr, host);
      EXPECT_EQ(d.dstPort, 1234);
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(toModule, 100);
  EXPECT_GT(fromModule, 100);
  {
    Cabin cabin(twoModules(), o);  // a fresh cabin whose modules only replay
    cabin.sim().stop();
    zrn::sim::Simulator replay(specs);
    replay.setReplay(frames);
    ASSERT_TRUE(replay.start(&error)) << error;
    // The recording's 2.5 s with room for a start slowed by a busy machine (the replay
    // follows the host's frames, so a late start only delays it).
    ASSERT_EQ(runMonitor(cabin, {"--seconds", "7", "--csv", second}), 0);
    EXPECT_TRUE(replay.replayDone());
  }
  const Csv a = readCsv(first), b = readCsv(second);
  for (const char* name : {"KEY_SW", "HORN", "DOOR"}) {
    const auto was = a.changes(name), again = b.changes(name);
    ASSERT_GE(was.size(), 3u) << name;  // the scenario changed it during the recording
    // The same values in the same order; the replay may show one more change recorded
    // after the first run's last row.
    ASSERT_GE(again.size(), was.size()) << name;
    EXPECT_LE(again.size(), was.size() + 1) << name;
    EXPECT_EQ(std::vector<std::string>(again.begin(), again.begin() + static_cast<long>(was.size())), was) << name;
  }
}

// What the library took from each module over a run: frames sent, answers accepted.
struct Taken {
  uint64_t sent = 0, accepted = 0, late = 0;
};
std::vector<Taken> takenByModule(int modules) {
  std::vector<Taken> out;
  for (int m = 0; m < modules; ++m) {
    const auto c = zrn::monitor::readCounters(m);
    out.push_back(Taken{c.framesSent, c.answersAccepted, c.rejected[kRejectLate]});
  }
  return out;
}

// A replay answers as the recording did: module 1 left a fifth of its frames unanswered,
// module 0 none; replayed, the library gets the same answers of the same frames and loses
// no more of them, in both exchange modes.
TEST_F(Tools, ReplayReproducesTheRecordedLosses) {
  zrn::test::TempDir dir;
  const std::string capture = dir.file("run.pcap");
  for (int mode : {0, 1}) {
    SCOPED_TRACE("COMM_MODE " + std::to_string(mode));
    CabinOptions o;
    o.commMode = mode;
    // Answers of a module polled alone must come within the wait: 3 ms leave room for a
    // loaded machine's scheduling, live and replayed.
    o.commDelay = mode == 0 ? 3 : 1;
    const uint64_t frames = mode == 0 ? 500 : 1000;
    std::vector<zrn::sim::ModuleSpec> specs;
    std::vector<Taken> live, again;
    std::string error;
    {
      Cabin cabin(twoModules(), o);
      zrn::sim::Faults drop;
      drop.dropShare = 0.2;
      cabin.sim().setFaults(1, drop);
      zrn::monitor::Recorder recorder;
      ASSERT_TRUE(recorder.open(capture, &error)) << error;
      ASSERT_EQ(cabin.start(), 1);
      // A few seconds of frames at most; the recorder's buffer holds far more.
      EXPECT_TRUE(cabin.sim().waitFrames(0, frames, 20000));
      ASSERT_TRUE(cabin.close());
      live = takenByModule(2);
      ASSERT_TRUE(recorder.close());
      for (int m = 0; m < cabin.sim().moduleCount(); ++m) specs.push_back(cabin.sim().module(m));
    }
    std::vector<zrn::sim::Datagram> recorded;
    ASSERT_TRUE(zrn::sim::readPcap(capture, &recorded, &error)) << error;
    {
      Cabin cabin(twoModules(), o);
      cabin.sim().stop();
      zrn::sim::Simulator replay(specs);
      replay.setReplay(zrn::sim::replayFrames(recorded, specs));
      ASSERT_TRUE(replay.start(&error)) << error;
      ASSERT_EQ(cabin.start(), 1);
      // Past the recording's last frame: the frames after it have no recorded answer.
      for (int m = 0; m < 2; ++m) EXPECT_TRUE(replay.waitFrames(m, live[static_cast<std::size_t>(m)].sent + 20, 20000));
      ASSERT_TRUE(cabin.close());
      again = takenByModule(2);
      EXPECT_TRUE(replay.replayDone());
    }
    for (std::size_t m = 0; m < 2; ++m) {
      const double ratio = static_cast<double>(again[m].accepted) / static_cast<double>(live[m].accepted);
      std::printf("COMM_MODE %d module %zu: live %llu of %llu frames answered (%llu late), replayed %llu (%llu late); "
                  "ratio replay/live %.4f\n",
                  mode, m, static_cast<unsigned long long>(live[m].accepted),
                  static_cast<unsigned long long>(live[m].sent), static_cast<unsigned long long>(live[m].late),
                  static_cast<unsigned long long>(again[m].accepted), static_cast<unsigned long long>(again[m].late),
                  ratio);
      // Which frames are answered is the recording's; when an answer comes is the machine's:
      // a busy one delays some past the host's wait (taken up later, as late), more in one
      // run than in the other. So the answers that came, in time or late, are the same in
      // both runs, up to the two or so still in flight when the live run closed.
      const uint64_t liveAnswered = live[m].accepted + live[m].late;
      const uint64_t againAnswered = again[m].accepted + again[m].late;
      EXPECT_NEAR(static_cast<double>(againAnswered), static_cast<double>(liveAnswered), 3.0);
    }
    const double liveShare =
        static_cast<double>(live[1].accepted + live[1].late) / static_cast<double>(live[1].sent);
    EXPECT_NEAR(liveShare, 0.8, 0.06);
  }
}

// A host that stops before the recording does leaves answers that wait for its frames:
// the replay ends a second after the host's last frame all the same.
TEST_F(Tools, AReplayEndsWhenTheHostStopsFirst) {
  const std::string sim = builtFile("zrntelvo-sim");
  if (sim.empty()) GTEST_SKIP() << "no zrntelvo-sim next to the tests";
  zrn::test::TempDir dir;
  const std::string config = dir.file("cabin.ini");
  ASSERT_TRUE(zrn::test::writeFile(config, cabinIni(twoModules(), {})));
  uint32_t host = 0, module0 = 0;
  zrn::platform::parseIPv4("127.0.0.1", &host);
  zrn::platform::parseIPv4("127.0.0.2", &module0);
  zrn::sim::PcapWriter w;
  std::string error;
  ASSERT_TRUE(w.open(dir.file("long.pcap"), &error)) << error;
  const uint8_t frame[16] = {}, answer[32] = {0, 0};
  for (int i = 0; i < 2000; ++i) {  // two seconds of exchanges with module 0
    ASSERT_TRUE(w.write(1000000 + i * 1000, host, 40000, module0, 1234, frame, sizeof frame));
    ASSERT_TRUE(w.write(1000000 + i * 1000 + 300, module0, 1234, host, 1234, answer, sizeof answer));
  }
  ASSERT_TRUE(w.close());
  const std::string out = dir.file("out.txt");
  const int pid = zrn::test::startProgram({sim, config, "--replay", dir.file("long.pcap")}, {}, out);
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 500 && zrn::test::readFile(out).find("modules from") == std::string::npos; ++i)
    zrn::platform::sleepMs(10);
  zrn::platform::Socket s = zrn::platform::udpSocket();
  ASSERT_TRUE(zrn::platform::socketBind(s, zrn::platform::Endpoint{host, 0}));
  for (int i = 0; i < 20; ++i) {  // twenty frames of the two thousand, then the host stops
    zrn::platform::socketSendTo(s, frame, sizeof frame, zrn::platform::Endpoint{module0, 1234});
    zrn::platform::sleepMs(5);
  }
  zrn::platform::socketClose(s);
  EXPECT_EQ(zrn::test::waitProgram(pid, 10000), 0) << zrn::test::readFile(out);
  EXPECT_NE(zrn::test::readFile(out).find("frames 20"), std::string::npos) << zrn::test::readFile(out);
}

TEST_F(Tools, SimulatorRefusesABrokenCapture) {
  const std::string sim = builtFile("zrntelvo-sim");
  if (sim.empty()) GTEST_SKIP() << "no zrntelvo-sim next to the tests";
  zrn::test::TempDir dir;
  const std::string config = dir.file("cabin.ini");
  ASSERT_TRUE(zrn::test::writeFile(config, cabinIni(twoModules(), {})));
  // A capture with one answer of module 0, then the same cut inside its packet.
  zrn::sim::PcapWriter w;
  std::string error;
  ASSERT_TRUE(w.open(dir.file("good.pcap"), &error)) << error;
  uint32_t module0 = 0x0200007Fu;  // 127.0.0.2, network order
  const uint8_t answer[32] = {0, 0};
  ASSERT_TRUE(w.write(1000000, module0, 1234, 0, 1234, answer, sizeof answer));
  ASSERT_TRUE(w.close());
  const std::string good = zrn::test::readFile(dir.file("good.pcap"));
  ASSERT_TRUE(zrn::test::writeFile(dir.file("cut.pcap"), good.substr(0, good.size() - 10)));
  ASSERT_TRUE(zrn::test::writeFile(dir.file("text.pcap"), "[HW_SETTINGS]\nMODULE_NUMBER=1\n"));
  std::vector<zrn::sim::Datagram> back;
  ASSERT_TRUE(zrn::sim::readPcap(dir.file("good.pcap"), &back, &error)) << error;
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].srcAddr, module0);
  EXPECT_EQ(back[0].payload.size(), sizeof answer);
  // A FIFO without a writer and an endless device: refused at once, not waited for.
  ASSERT_EQ(::mkfifo(dir.file("fifo.pcap").c_str(), 0600), 0);
  for (const std::string& bad : {dir.file("cut.pcap"), dir.file("text.pcap"), dir.file("absent.pcap"),
                                 dir.file("fifo.pcap"), std::string("/dev/zero")}) {
    const std::string out = dir.file("out.txt");
    EXPECT_EQ(runProgram({sim, config, "--replay", bad, "--seconds", "1"}, {}, out, 10000), 1) << bad;
    EXPECT_FALSE(zrn::sim::readPcap(bad, &back, &error)) << bad;
  }
  EXPECT_EQ(runProgram({sim, dir.file("fifo.pcap"), "--seconds", "1"}, {}, dir.file("out.txt"), 10000), 1);
}

}  // namespace
}  // namespace zrn::e2e
#endif
