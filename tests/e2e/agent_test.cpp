// The cabin agent against a running cabin: the library on its diagnostics channel, the
// module simulator, and zrntelvo-agent in a process of its own, scraped over HTTP. Its
// metrics follow the faults the simulator injects, its bundle holds the frames around a
// fault, and bad input changes nothing.
#if defined(__linux__)
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/monitor/beast.h"

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "tests/e2e/cabin.h"
#include "tests/support/testdir.h"
#include "run/diagnostics_fleet.h"
#include "run/diagnostics_wire.h"
#include "tools/agent/bundle.h"
#include "tools/agent/metrics.h"
#include "tools/agent/recorder.h"
#include "tools/agent/watcher.h"
#include "tools/sim/codec.h"
#include "tools/sim/pcap.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

namespace pf = zrn::platform;
namespace http = boost::beast::http;

constexpr uint16_t kChannelPort = 1517;
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

CabinOptions withChannel(const std::string& more = "") {
  CabinOptions o;
  o.commMode = 1;
  o.extra = "DIAGNOSTICS_PORT=" + std::to_string(kChannelPort) + "\n" + more;
  return o;
}

struct Reply {
  int status = -1;
  std::string body, contentType;
};

Reply get(uint16_t port, const std::string& target, const std::string& token = "", http::verb verb = http::verb::get,
          const std::string& body = "") {
  boost::asio::io_context io;
  boost::beast::tcp_stream stream(io);
  boost::beast::error_code ec;
  stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return {};
  http::request<http::string_body> req(verb, target, 11);
  req.set(http::field::host, "127.0.0.1");
  if (!token.empty()) req.set("X-Token", token);
  if (!body.empty()) req.set(http::field::content_type, "application/json");
  req.body() = body;
  req.prepare_payload();
  stream.expires_after(std::chrono::seconds(10));
  http::write(stream, req, ec);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(std::size_t{1} << 30);
  http::read(stream, buffer, parser, ec);
  if (ec) return {};
  const auto& res = parser.get();
  return {static_cast<int>(res.result_int()), res.body(), std::string(res[http::field::content_type])};
}

// A sample's value by its name and a part of its labels; -1 when absent.
double sample(const std::string& text, const std::string& name, const std::string& labelsPart = "") {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.compare(0, name.size(), name) != 0) continue;
    if (line.size() <= name.size() || (line[name.size()] != '{' && line[name.size()] != ' ')) continue;
    if (!labelsPart.empty() && line.find(labelsPart) == std::string::npos) continue;
    return std::atof(line.c_str() + line.rfind(' ') + 1);
  }
  return -1;
}

// zrntelvo-agent in a process of its own, on an HTTP port of its choosing.
class AgentProcess {
 public:
  explicit AgentProcess(std::vector<std::string> extra) {
    const std::string exe = builtFile("zrntelvo-agent");
    if (exe.empty()) return;
    const std::string tokenFile = dir_.file("token");
    const std::string t = std::string(kToken) + "\n";
    pf::fileReplace(tokenFile.c_str(), t.data(), t.size());
    std::vector<std::string> argv = {exe, "--channel", std::to_string(kChannelPort), "--http", "127.0.0.1:0",
                                     "--cabin", "cabin-7", "--token-file", tokenFile, "--seconds", "120"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    out_ = dir_.file("agent.txt");
    pid_ = startProgram(argv, {}, out_);
    for (int i = 0; i < 1000 && port_ == 0 && pid_ > 0; ++i) {
      const std::string text = zrn::test::readFile(out_);
      const std::size_t at = text.find("metrics: http://127.0.0.1:");
      if (at != std::string::npos) port_ = static_cast<uint16_t>(std::atoi(text.c_str() + at + 26));
      pf::sleepMs(10);
    }
  }
  ~AgentProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitProgram(pid_, 10000);
    }
  }
  uint16_t port() const { return port_; }
  std::string output() const { return zrn::test::readFile(out_); }
  std::string metrics() const { return get(port_, "/metrics").body; }
  // Polls /metrics until cond holds on its text (at most timeoutMs).
  template <class F>
  bool until(F cond, int timeoutMs, std::string* last = nullptr) const {
    std::string text;
    const bool ok = eventually([&] { return cond(text = metrics()); }, timeoutMs);
    if (last) *last = text;
    return ok;
  }

 private:
  zrn::test::TempDir dir_;
  std::string out_;
  int pid_ = -1;
  uint16_t port_ = 0;
};

bool promtoolAccepts(const std::string& text, std::string* remarks) {
  if (runProgram({"/bin/sh", "-c", "command -v promtool"}, {}, "", 10000) != 0) return true;
  zrn::test::TempDir dir;
  const std::string in = dir.file("m.txt"), out = dir.file("out.txt");
  pf::fileReplace(in.c_str(), text.data(), text.size());
  const int rc = runProgram({"/bin/sh", "-c", "promtool check metrics < '" + in + "' 2>&1"}, {}, out, 30000);
  *remarks = zrn::test::readFile(out);
  return rc == 0 && remarks->empty();
}

const char* const kModule0 = "module=\"0\"";
const char* const kModule1 = "module=\"1\"";

TEST(CabinAgent, MetricsFollowInjectedFaultsAndABundleHoldsTheFramesAroundAnUnlink) {
  Cabin cabin(twoModules(), withChannel("HOST_TIMEOUT=400\n"));
  ASSERT_EQ(cabin.start(), 1);
  zrn::test::TempDir bundles;
  AgentProcess agent({"--bundle-dir", bundles.path(), "--freeze-after", "0.5"});
  if (builtFile("zrntelvo-agent").empty()) GTEST_SKIP() << "no zrntelvo-agent next to the tests";
  ASSERT_NE(agent.port(), 0) << agent.output();
  std::string m;
  // Attached: up, started, both modules linked, answers counted.
  ASSERT_TRUE(agent.until(
      [](const std::string& t) {
        return sample(t, "zrntelvo_up") == 1 && sample(t, "zrntelvo_module_answers_total", kModule0) > 50 &&
               sample(t, "zrntelvo_module_answers_total", kModule1) > 50 &&
               sample(t, "zrntelvo_module_round_trip_seconds_count", kModule0) > 0;
      },
      20000, &m))
      << m << agent.output();
  std::string remarks;
  EXPECT_TRUE(promtoolAccepts(m, &remarks)) << remarks;
  EXPECT_EQ(sample(m, "zrntelvo_started"), 1);
  EXPECT_EQ(sample(m, "zrntelvo_module_linked", kModule0), 1);
  EXPECT_EQ(sample(m, "zrntelvo_build_info", "version=\"" ZRNTELVO_VERSION_STRING "\""), 1);
  EXPECT_GT(sample(m, "zrntelvo_cycles_total"), 0);
  EXPECT_GT(sample(m, "zrntelvo_cycle_period_seconds_count"), 0);
  EXPECT_GT(sample(m, "zrntelvo_log_lines_total", "level=\"info\""), 0);
  EXPECT_NE(m.find("cabin=\"cabin-7\""), std::string::npos);

  // The host writes nothing: the watchdog holds the cabin safe, and the agent shows it.
  ASSERT_TRUE(agent.until([](const std::string& t) { return sample(t, "zrntelvo_host_safe_state") == 1; }, 10000, &m))
      << m;
  EXPECT_GE(sample(m, "zrntelvo_host_safe_entries_total"), 1);
  ASSERT_TRUE(agent.until(
      [](const std::string& t) { return sample(t, "zrntelvo_bundles_frozen_total", "reason=\"safe_state\"") == 1; },
      10000, &m))
      << m;
  EXPECT_GT(sample(m, "zrntelvo_host_last_write_age_seconds"), 0.3);
  // It writes again: out of the safe state.
  ASSERT_TRUE(agent.until(
      [](const std::string& t) { return setValue_ZRNTelvo("LAMP1", 0), sample(t, "zrntelvo_host_safe_state") == 0; },
      10000, &m))
      << m;

  // Module 0 drops half its answers: its lost answers grow, module 1's do not.
  const double lost0 = sample(m, "zrntelvo_module_answers_lost_total", kModule0);
  const double lost1 = sample(m, "zrntelvo_module_answers_lost_total", kModule1);
  sim::Faults drop;
  drop.dropShare = 0.5;
  cabin.sim().setFaults(0, drop);
  ASSERT_TRUE(agent.until(
      [&](const std::string& t) {
        setValue_ZRNTelvo("LAMP1", 0);
        return sample(t, "zrntelvo_module_answers_lost_total", kModule0) > lost0 + 100;
      },
      20000, &m))
      << m;
  // Module 1 may lose a few on a loaded machine (answers late past COMM_DELAY), never as many.
  const double grew0 = sample(m, "zrntelvo_module_answers_lost_total", kModule0) - lost0;
  const double grew1 = sample(m, "zrntelvo_module_answers_lost_total", kModule1) - lost1;
  EXPECT_LT(grew1 * 5, grew0) << m;

  // Module 0 falls silent: unlinked after its second of silence, a bundle frozen.
  sim::Faults silent;
  silent.silent = true;
  cabin.sim().setFaults(0, silent);
  const double silentAt = pf::processClockMs();
  ASSERT_TRUE(agent.until(
      [](const std::string& t) {
        setValue_ZRNTelvo("LAMP1", 0);
        return sample(t, "zrntelvo_module_linked", kModule0) == 0 &&
               sample(t, "zrntelvo_bundles_frozen_total", "reason=\"unlink\"") >= 1;
      },
      20000, &m))
      << m << agent.output();
  EXPECT_GE(sample(m, "zrntelvo_module_unlinks_total", kModule0), 1);
  EXPECT_EQ(sample(m, "zrntelvo_module_linked", kModule1), 1);
  EXPECT_GT(pf::processClockMs() - silentAt, 900);

  // The frozen bundle: module 0 answered until the fault, then a second of frames to it
  // with no answer, while module 1 answered all along.
  std::string bundlePath;
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(bundles.path(), ec))
          // The name's end: the file being written is NAME.tar.gz.XXXXXX until its rename.
          if (const std::string n = e.path().filename().string();
              n.size() > 14 && n.compare(n.size() - 14, 14, "-unlink.tar.gz") == 0)
            bundlePath = e.path().string();
        return !bundlePath.empty();
      },
      10000))
      << agent.output();
  std::map<std::string, std::string> files;
  std::string error;
  ASSERT_TRUE(agent::readTarGz(zrn::test::readFile(bundlePath), &files, &error)) << error;
  for (const char* f : {"README.txt", "capture.pcap", "log-tail.txt", "figures.jsonl", "metrics.txt", "versions.txt",
                        "devices.txt"})
    EXPECT_EQ(files.count(f), 1u) << f;
  EXPECT_NE(files["log-tail.txt"].find("Canal de diagnostico"), std::string::npos) << files["log-tail.txt"];
  EXPECT_NE(files["metrics.txt"].find("zrntelvo_module_linked"), std::string::npos);
  std::vector<sim::Datagram> capture;
  ASSERT_TRUE(sim::parseCapture(reinterpret_cast<const uint8_t*>(files["capture.pcap"].data()),
                                files["capture.pcap"].size(), &capture, &error))
      << error;
  uint32_t a0 = 0, a1 = 0;
  pf::parseIPv4("127.0.0.2", &a0);
  pf::parseIPv4("127.0.0.3", &a1);
  int64_t lastFrom0 = 0, lastFrom1 = 0, lastTo0 = 0;
  int from0 = 0, to0 = 0;
  for (const sim::Datagram& d : capture) {
    if (d.srcAddr == a0) lastFrom0 = d.timeUs, ++from0;
    if (d.srcAddr == a1) lastFrom1 = d.timeUs;
    if (d.dstAddr == a0) lastTo0 = d.timeUs, ++to0;
  }
  EXPECT_GT(from0, 100);  // its answers before the fault
  EXPECT_GT(to0, from0);  // frames to it that went unanswered
  EXPECT_GT(lastFrom1 - lastFrom0, 900000) << "module 1 answered on after module 0 fell silent";
  EXPECT_GT(lastTo0, lastFrom0);
  EXPECT_TRUE(cabin.close());
}

TEST(CabinAgent, BadInputGetsAClearErrorAndChangesNothing) {
  const std::string exe = builtFile("zrntelvo-agent");
  if (exe.empty()) GTEST_SKIP() << "no zrntelvo-agent next to the tests";
  zrn::test::TempDir dir;
  const std::string out = dir.file("out.txt");
  // Arguments.
  EXPECT_EQ(runProgram({exe, "--version"}, {}, out, 10000), 0);
  EXPECT_EQ(zrn::test::readFile(out), "zrntelvo-agent " ZRNTELVO_VERSION_STRING "\n");
  EXPECT_EQ(runProgram({exe, "--help"}, {}, out, 10000), 0);
  for (const char* option : {"--channel", "--http", "--token-file", "--safety-net", "--bundle-dir", "--version"})
    EXPECT_NE(zrn::test::readFile(out).find(option), std::string::npos) << option;
  EXPECT_EQ(runProgram({exe}, {}, out, 10000), 2);  // no channel
  EXPECT_EQ(runProgram({exe, "--channel", "10.1.2.3:1599"}, {}, out, 10000), 2);  // not this PC
  EXPECT_EQ(runProgram({exe, "--channel", "1599", "--http", "nowhere"}, {}, out, 10000), 2);
  EXPECT_EQ(runProgram({exe, "--channel", "1599", "--record-mb", "x"}, {}, out, 10000), 2);
  EXPECT_EQ(runProgram({exe, "--channel", "1599", "--safety-net"}, {}, out, 10000), 2);  // no configuration

  // No library running: the agent serves on, up 0.
  AgentProcess agent({});
  ASSERT_NE(agent.port(), 0) << agent.output();
  std::string m;
  ASSERT_TRUE(agent.until([](const std::string& t) { return sample(t, "zrntelvo_up") == 0; }, 5000, &m)) << m;
  EXPECT_EQ(sample(m, "zrntelvo_module_linked"), -1);
  const Reply none = get(agent.port(), "/api/info");
  EXPECT_EQ(none.status, 503);
  EXPECT_NE(none.body.find("DIAGNOSTICS_PORT"), std::string::npos) << none.body;
  // The bundle wants the token: none 401, a wrong one 403, the right one a bundle.
  EXPECT_EQ(get(agent.port(), "/api/bundle").status, 401);
  EXPECT_EQ(get(agent.port(), "/api/bundle", "wrong-token-wrong-token-wrong-tok").status, 403);
  EXPECT_EQ(get(agent.port(), "/api/bundle?token=wrong").status, 403);
  EXPECT_EQ(get(agent.port(), "/api/bundles").status, 401);
  const Reply b = get(agent.port(), "/api/bundle", kToken);
  ASSERT_EQ(b.status, 200);
  EXPECT_EQ(b.contentType, "application/gzip");
  std::map<std::string, std::string> files;
  std::string error;
  EXPECT_TRUE(agent::readTarGz(b.body, &files, &error)) << error;
  EXPECT_EQ(get(agent.port(), "/metrics", "", http::verb::post).status, 401);  // a write without the token
  EXPECT_EQ(get(agent.port(), "/metrics", kToken, http::verb::post).status, 405);
  EXPECT_EQ(get(agent.port(), "/api/bundles/../../etc/passwd", kToken).status, 404);

  // The library starts under the agent, restarts: the agent follows each start.
  Cabin cabin(twoModules(), withChannel());
  ASSERT_EQ(cabin.start(), 1);
  ASSERT_TRUE(agent.until(
      [](const std::string& t) { return sample(t, "zrntelvo_up") == 1 && sample(t, "zrntelvo_module_linked", kModule0) == 1; },
      20000, &m))
      << m << agent.output();
  const double starts = sample(m, "zrntelvo_library_starts_total");
  ASSERT_TRUE(cabin.close());
  ASSERT_TRUE(agent.until([](const std::string& t) { return sample(t, "zrntelvo_up") == 0; }, 10000, &m)) << m;
  ASSERT_EQ(cabin.start(), 1);
  ASSERT_TRUE(agent.until(
      [&](const std::string& t) {
        return sample(t, "zrntelvo_up") == 1 && sample(t, "zrntelvo_library_starts_total") == starts + 1 &&
               sample(t, "zrntelvo_module_answers_total", kModule0) > 10;
      },
      20000, &m))
      << m;
  // The dashboard of the new start, read-only: a write with the token is refused and never
  // reaches the module.
  ASSERT_TRUE(eventually([&] { return get(agent.port(), "/api/info").status == 200; }, 10000));
  const Reply set = get(agent.port(), "/api/set", kToken, http::verb::post, R"({"signal":"LAMP1","value":1})");
  EXPECT_EQ(set.status, 403) << set.body;
  EXPECT_TRUE(cabin.close());
  const auto frame = cabin.sim().lastOutput(0);
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(zrn::sim::outputBit(0, frame.data(), frame.size(), 0), 0);
}

// What the checker finds in the cabin's configuration, listed for the desk (with the token)
// and kept in every bundle.
TEST(CabinAgent, ListsTheConfigurationsFindings) {
  if (builtFile("zrntelvo-agent").empty()) GTEST_SKIP() << "no zrntelvo-agent next to the tests";
  zrn::test::TempDir dir;
  const std::string config = dir.file("cabin.ini");
  ASSERT_TRUE(zrn::test::writeFile(config, "[HW_SETTINGS]\nMODULE_NUMBER=15\n"));
  AgentProcess agent({"--config", config});
  ASSERT_NE(agent.port(), 0) << agent.output();
  EXPECT_EQ(get(agent.port(), "/api/findings").status, 401);
  const Reply f = get(agent.port(), "/api/findings", kToken);
  ASSERT_EQ(f.status, 200) << f.body;
  const auto found = nlohmann::json::parse(f.body);
  EXPECT_FALSE(found["ok"].get<bool>());
  ASSERT_FALSE(found["findings"].empty());
  EXPECT_EQ(found["findings"][0]["code"], "module-count-range");
  EXPECT_EQ(found["findings"][0]["line"], 2);
  const Reply b = get(agent.port(), "/api/bundle", kToken);
  std::map<std::string, std::string> files;
  std::string error;
  ASSERT_TRUE(agent::readTarGz(b.body, &files, &error)) << error;
  EXPECT_EQ(files["findings.json"], f.body);
  AgentProcess without({});
  EXPECT_EQ(get(without.port(), "/api/findings", kToken).status, 404);
}

// The agent's watcher against a channel played by the test, on a clock of the test's: a
// cycle count that stops while started shows a stall and freezes a bundle, a long period
// too, but not while the automatic calibration runs (it stalls the cycle by design).
TEST(CabinAgent, AStalledCycleIsShownAndFreezesABundleOutsideTheAutomaticCalibration) {
  uint32_t loop = 0;
  pf::parseIPv4("127.0.0.1", &loop);
  pf::Socket channel = pf::udpSocket();
  ASSERT_TRUE(pf::socketNonBlocking(channel));
  ASSERT_TRUE(pf::socketBind(channel, pf::Endpoint{loop, kChannelPort}));
  agent::FlightRecorder recorder(agent::RecorderLimits{});
  agent::WatchOptions o;
  o.channel = pf::Endpoint{loop, kChannelPort};
  o.cabin = "c";
  o.stallMs = 100;
  o.record = false;
  agent::Watcher watcher(o, recorder, kToken);
  std::string error;
  ASSERT_TRUE(watcher.open(&error)) << error;
  double now = 1000;
  watcher.poll(now);  // subscribes: the channel learns where the watcher is
  pf::Endpoint viewer;
  uint8_t in[256];
  ASSERT_TRUE(eventually([&] { return pf::socketRecvFrom(channel, in, sizeof in, &viewer, nullptr) >= 0; }, 2000));
  // One status; long: periods at or above the stall limit so far.
  auto status = [&](uint64_t cycles, bool calibrating, uint64_t longPeriods) {
    uint8_t b[512];
    diag::Writer w(b, sizeof b);
    w.bytes(diag::kStatus, 4);
    w.put<uint32_t>(1);
    w.put<double>(now);
    w.put<uint8_t>(1);
    w.put<uint8_t>(calibrating ? 1 : 0);
    w.put<uint64_t>(cycles);
    w.put<int32_t>(0);
    w.put<uint8_t>(0);
    w.put<uint64_t>(0);
    w.put<double>(-1);
    for (int l = 0; l < 4; ++l) w.put<uint64_t>(0);
    w.put<uint16_t>(diag::kPeriodBuckets);
    for (double bound : diag::kPeriodBoundsMs) w.put<double>(bound);
    for (int k = 0; k <= diag::kPeriodBuckets; ++k)
      w.put<uint64_t>(k == 2 ? cycles : k == 11 ? longPeriods : 0);  // bucket 11: from 100 ms to 250 ms
    w.put<double>(0);
    w.text("1.1.0");
    pf::socketSendTo(channel, b, w.used(), viewer);
    // Taken at the test's time (each status at a time of its own): poll until it came.
    std::vector<std::string> freeze;
    for (int i = 0; i < 2000 && watcher.lastHeardMs() != now; ++i) {
      const agent::WatchEvents ev = watcher.poll(now);
      freeze.insert(freeze.end(), ev.freeze.begin(), ev.freeze.end());
      if (watcher.lastHeardMs() != now) pf::sleepMs(1);
    }
    EXPECT_EQ(watcher.lastHeardMs(), now) << "the status never came";
    return freeze;
  };
  // Running: a status every 250 ms with more cycles.
  uint64_t cycles = 100;
  for (int i = 0; i < 4; ++i) {
    now += 250, cycles += 250;
    EXPECT_TRUE(status(cycles, false, 0).empty());
  }
  EXPECT_FALSE(watcher.figures().stalled);
  // The count stops: stalled, one bundle frozen, then no more while it stays stalled.
  now += 250;
  EXPECT_EQ(status(cycles, false, 0), std::vector<std::string>{"stall"});
  EXPECT_TRUE(watcher.figures().stalled);
  EXPECT_NE(agent::renderMetrics(watcher.figures()).find("zrntelvo_cycle_stalled{cabin=\"c\"} 1"), std::string::npos);
  now += 250;
  EXPECT_TRUE(status(cycles, false, 0).empty());
  now += 250, cycles += 250;
  EXPECT_TRUE(status(cycles, false, 0).empty());  // the cycle is back; the long period it took:
  now += 250, cycles += 250;
  EXPECT_EQ(status(cycles, false, 1), std::vector<std::string>{"stall"});
  EXPECT_FALSE(watcher.figures().stalled);
  // The automatic calibration stalls the cycle: shown, no bundle.
  now += 250;
  EXPECT_TRUE(status(cycles, true, 1).empty());
  now += 250;
  EXPECT_TRUE(status(cycles, true, 2).empty());
  EXPECT_TRUE(watcher.figures().stalled);
  EXPECT_TRUE(watcher.figures().calibrating);
  pf::socketClose(channel);
}

// Module 0's LAMP1 (BO channel 0) and LAMP2 (channel 2) in the last frame it received.
std::pair<int, int> lamps(Cabin& cabin) {
  const auto f = cabin.sim().lastOutput(0);
  if (f.empty()) return {-1, -1};
  return {zrn::sim::outputBit(0, f.data(), f.size(), 0), zrn::sim::outputBit(0, f.data(), f.size(), 2)};
}

// The safety net for a frozen host: the host is a process of its own (zrntelvo-monitor
// --host holding LAMP1 on); stopped, killed, resumed and restarted under the agent. In a
// fresh process of this binary: the library's receive port must not be held by a start of
// this one.
TEST(CabinAgent, TheSafetyNetHoldsAFrozenOrKilledHostsCabinSafeAndNeverSendsBesideALiveOne) {
  EXPECT_EQ(zrn::test::runTestInFreshProcess("CabinAgentChild.DISABLED_SafetyNet", 120000), 0);
}

TEST(CabinAgentChild, DISABLED_SafetyNet) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "timing test (a sanitized host's stream has gaps the net takes for a freeze): the release build "
                  "runs it";
#endif
  const std::string monitor = builtFile("zrntelvo-monitor");
  if (monitor.empty() || builtFile("zrntelvo-agent").empty()) GTEST_SKIP() << "no tools next to the tests";
  Cabin cabin(twoModules(), withChannel("HOST_TIMEOUT_SAFE_VALUES=LAMP2:1\n"));
  const std::string config = cabin.folder() + "/cabin.ini";
  auto startHost = [&](const std::string& seconds, const std::string& out) {
    return startProgram({monitor, "--host", config, "--set", "LAMP1=1", "--seconds", seconds}, {},
                        cabin.folder() + "/" + out);
  };
  int host = startHost("60", "host1.txt");
  ASSERT_GT(host, 0);
  ASSERT_TRUE(eventually([&] { return lamps(cabin) == std::make_pair(1, 0); }, 20000))
      << zrn::test::readFile(cabin.folder() + "/host1.txt");
  // Half a second of silence: a loaded machine's stream may pause for less than that.
  AgentProcess agent({"--config", config, "--safety-net", "--net-silence-ms", "500", "--net-every-ms", "20"});
  ASSERT_NE(agent.port(), 0) << agent.output();
  EXPECT_NE(agent.output().find("safety net armed"), std::string::npos) << agent.output();
  std::string m;
  ASSERT_TRUE(agent.until(
      [](const std::string& t) { return sample(t, "zrntelvo_up") == 1 && sample(t, "zrntelvo_started") == 1; }, 20000,
      &m))
      << m << agent.output();
  EXPECT_EQ(sample(m, "zrntelvo_safety_net_armed"), 1);
  EXPECT_EQ(sample(m, "zrntelvo_safety_net_active"), 0);

  // The whole host stops for 1.15 s: its last outputs would stay; the net sends the safe
  // state (LAMP1 off, LAMP2 on) from its own socket, and stops when the host resumes.
  kill(host, SIGSTOP);
  const double stoppedAt = pf::processClockMs();
  ASSERT_TRUE(eventually([&] { return lamps(cabin) == std::make_pair(0, 1); }, 1100));
  const double timeToSafe = pf::processClockMs() - stoppedAt;
  RecordProperty("time_to_safe_ms", std::to_string(static_cast<int>(timeToSafe)));
  std::printf("time to safe after SIGSTOP: %.0f ms (net silence 500 ms)\n", timeToSafe);
  while (pf::processClockMs() - stoppedAt < 1150) pf::sleepMs(5);
  kill(host, SIGCONT);
  ASSERT_TRUE(eventually([&] { return lamps(cabin) == std::make_pair(1, 0); }, 5000));
  ASSERT_TRUE(agent.until([](const std::string& t) { return sample(t, "zrntelvo_safety_net_active") == 0; }, 5000, &m))
      << m;
  EXPECT_EQ(sample(m, "zrntelvo_safety_net_activations_total"), 1);
  EXPECT_GT(sample(m, "zrntelvo_safety_net_frames_sent_total"), 10);
  EXPECT_GT(sample(m, "zrntelvo_safety_net_time_to_safe_seconds"), 0.49);
  EXPECT_LT(sample(m, "zrntelvo_safety_net_time_to_safe_seconds"), 1.0);
  // Beside the live host the net sends nothing: every frame module 0 gets is the host's.
  pf::sleepMs(200);
  cabin.sim().recordOutputs(0, 100000);
  pf::sleepMs(1000);
  const auto frames = cabin.sim().recordedOutputs(0);
  cabin.sim().recordOutputs(0, 0);
  ASSERT_GT(frames.size(), 100u);
  int safeFrames = 0;
  for (const auto& f : frames) safeFrames += zrn::sim::outputBit(0, f.data(), f.size(), 0) == 0;
  EXPECT_EQ(safeFrames, 0);

  // Killed: the net holds the cabin safe until a new host starts; that host's own close
  // says it closed, and the net stays quiet after it.
  kill(host, SIGKILL);
  EXPECT_EQ(waitProgram(host, 10000), 1000 + SIGKILL);
  ASSERT_TRUE(eventually([&] { return lamps(cabin) == std::make_pair(0, 1); }, 2000));
  pf::sleepMs(500);
  EXPECT_EQ(lamps(cabin), std::make_pair(0, 1));
  host = startHost("3", "host2.txt");
  ASSERT_TRUE(eventually([&] { return lamps(cabin) == std::make_pair(1, 0); }, 20000))
      << zrn::test::readFile(cabin.folder() + "/host2.txt");
  EXPECT_EQ(waitProgram(host, 20000), 0) << zrn::test::readFile(cabin.folder() + "/host2.txt");
  const double closedAt = pf::processClockMs();
  ASSERT_TRUE(agent.until([](const std::string& t) { return sample(t, "zrntelvo_up") == 0; }, 5000, &m)) << m;
  const uint64_t framesBefore = cabin.sim().framesReceived(0);
  while (pf::processClockMs() - closedAt < 1500) pf::sleepMs(10);
  m = agent.metrics();
  // At least the kill's; a pause of the new host's stream while it starts may add one.
  EXPECT_GE(sample(m, "zrntelvo_safety_net_activations_total"), 2) << m;
  EXPECT_EQ(sample(m, "zrntelvo_safety_net_active"), 0);
  EXPECT_EQ(cabin.sim().framesReceived(0), framesBefore) << "frames after the host closed";
}

}  // namespace
}  // namespace zrn::e2e
#endif
