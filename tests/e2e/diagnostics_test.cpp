// The diagnostics channel of a running library: a viewer that subscribes gets the signal
// catalogue, the module figures and every cycle's frame; the monitor attached to it serves
// the same dashboard read-only.
#if defined(__linux__)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/monitor/beast.h"
#include <nlohmann/json.hpp>

#include "core/cycle_trace.h"
#include "core/state.h"
#include "platform/platform.h"
#include "run/cycle.h"
#include "run/diagnostics_wire.h"
#include "run/diagnostics_viewers.h"
#include "tests/e2e/cabin.h"
#include "tests/support/peer_network.h"
#include "tests/support/testdir.h"
#include "tools/sim/codec.h"

namespace zrn::e2e {
namespace {

namespace pf = zrn::platform;
namespace http = boost::beast::http;
using nlohmann::json;

// Runs a cabin of two modules with the diagnostics channel open on this port and looks at it from
// two sides. The first test is itself the viewer: it subscribes over UDP, sorts the datagrams by
// tag and counts frames to show that no cycle is missing. The second starts the monitor program
// attached to the same channel, learns its HTTP port from its console text, then reads the
// dashboard and tries a write that must be refused. Only after the cabin closes does it check the
// simulator for the effect of that write.
constexpr uint16_t kPort = 1516;

CabinOptions withChannel() {
  CabinOptions o;
  o.commMode = 1;
  o.extra = "DIAGNOSTICS_PORT=" + std::to_string(kPort) + "\n";
  return o;
}

// Serves both directions: kPort addresses the library's channel, while port 0 in a bind lets the
// system pick a free port.
pf::Endpoint loopback(uint16_t port) {
  uint32_t a = 0;
  pf::parseIPv4("127.0.0.1", &a);
  return pf::Endpoint{a, port};
}

TEST(DiagnosticsChannel, ASubscriberGetsTheCatalogueFiguresAndEveryCycle) {
  Cabin cabin(twoModules(), withChannel());
  cabin.sim().setDigitalInput(0, 0, true);  // KEY_SW
  ASSERT_EQ(cabin.start(), 1);
  pf::Socket s = pf::udpSocket();
  // Without non-blocking mode a quiet channel would hold the loop in the receive, past its end
  // time and past the next subscription.
  ASSERT_TRUE(pf::socketNonBlocking(s));
  ASSERT_TRUE(pf::socketBind(s, loopback(0)));
  std::set<std::string> names;
  int keyIndex = -1, signalCount = 0, catalogueParts = 0;
  uint64_t firstFrame = 0, nextFrame = 0, frames = 0, gaps = 0;
  float keyValue = -1;
  uint64_t modulesSent = 0;
  static uint8_t buf[diag::kMaxDatagram + 16];
  const double end = pf::processClockMs() + 1500;
  // Zero makes the first subscription go out as soon as the process clock is beyond 500 ms.
  double lastSubscribe = 0;
  while (pf::processClockMs() < end) {
    if (pf::processClockMs() - lastSubscribe > 500) {
      pf::socketSendTo(s, diag::kSubscribe, 4, loopback(kPort));
      lastSubscribe = pf::processClockMs();
    }
    const int n = pf::socketRecvFrom(s, buf, sizeof buf, nullptr, nullptr);
    if (n < 0) {
      pf::sleepMs(1);
      continue;
    }
    diag::Reader r(buf, static_cast<std::size_t>(n));
    // This only steps the reader over the tag, which is compared on the raw buffer below.
    r.get<uint32_t>();
    r.get<uint32_t>();  // generation
    if (diag::tagIs(buf, static_cast<std::size_t>(n), diag::kCatalogue)) {
      r.get<uint16_t>();
      catalogueParts = r.get<uint16_t>();
      const int count = r.get<uint16_t>();
      for (int i = 0; i < count; ++i) {
        const std::string name = r.text();
        // The five numbers are not needed, but must be read so that the next text() starts at the
        // next name.
        for (int k = 0; k < 5; ++k) r.get<int32_t>();  // codes, module, range
        if (name == "KEY_SW") keyIndex = static_cast<int>(names.size());
        names.insert(name);
      }
      ASSERT_FALSE(r.bad());
    } else if (diag::tagIs(buf, static_cast<std::size_t>(n), diag::kModules)) {
      // Only the first module's entry is read, as far as its count of frames sent; the second
      // entry is left unread.
      ASSERT_EQ(r.get<uint16_t>(), 2);
      r.text();
      r.get<int32_t>();
      r.text();
      r.get<int32_t>();
      modulesSent = r.get<uint64_t>();
    } else if (diag::tagIs(buf, static_cast<std::size_t>(n), diag::kFrames)) {
      const uint64_t first = r.get<uint64_t>();
      const int count = r.get<uint16_t>();
      signalCount = r.get<uint16_t>();
      // After frames 40 to 44 nextFrame is 45, so a datagram starting at 47 adds 2 gaps. A step
      // back wraps as unsigned and is cancelled by the step forward after it: 40-44, 50-54, 45-49,
      // 55 adds 5, -10 and 5, which is 0. Reordering alone is therefore not counted as loss.
      if (frames == 0) firstFrame = first;
      else if (first != nextFrame) gaps += first - nextFrame;
      nextFrame = first + static_cast<uint64_t>(count);
      frames += static_cast<uint64_t>(count);
      for (int f = 0; f < count; ++f) {
        r.get<double>();
        for (int i = 0; i < signalCount; ++i) {
          // Each signal has two floats in a frame; the first is read to get past it and the second
          // is the one compared.
          r.get<float>();
          const float v = r.get<float>();
          if (i == keyIndex) keyValue = v;
        }
      }
      ASSERT_FALSE(r.bad());
      // Nothing left over means that count and signalCount together account for the whole
      // datagram.
      ASSERT_EQ(r.left(), 0u);
    }
  }
  pf::socketSendTo(s, diag::kUnsubscribe, 4, loopback(kPort));
  pf::socketClose(s);
  EXPECT_EQ(catalogueParts, 1);
  for (const char* name : {"LAMP1", "LAMP2", "KEY_SW", "HORN", "WHEEL_HW", "FAN", "STARTER", "DOOR", "GAS"})
    EXPECT_EQ(names.count(name), 1u) << name;
  // The set holds a repeated name once, so this also requires the catalogue names to be unique.
  EXPECT_EQ(signalCount, static_cast<int>(names.size()));
  EXPECT_GT(modulesSent, 0u);
  // The starting value -1 keeps a signal that was never seen apart from one that reads 0.
  EXPECT_EQ(keyValue, 1.0f);
  // Every cycle from the first frame on, none missing: the frames count the cycles.
  EXPECT_GT(frames, 100u);
  EXPECT_EQ(gaps, 0u);
  EXPECT_EQ(nextFrame - firstFrame, frames);
  EXPECT_TRUE(cabin.close());
}


// One viewer of the channel speaking the subscription protocol by hand: what it sent and
// received, by kind.
struct Viewer {
  pf::Socket s = pf::kInvalidSocket;
  pf::Endpoint channel;
  diag::Subscription sub;
  bool answerChallenges = true;  // false: a forged source, which never sees the challenge
  bool bare = false;             // the 4-byte subscribe of a loopback viewer
  std::size_t sent = 0, received = 0, challenges = 0, welcomes = 0, catalogues = 0, frames = 0;
  diag::Refusal refusal{};
  double firstDataMs = 0, lastDataMs = 0;

  Viewer(pf::Socket socket, pf::Endpoint to) : s(socket), channel(to) {}
  ~Viewer() {
    if (s != pf::kInvalidSocket) pf::socketClose(s);
  }
  void subscribe() {
    uint8_t buf[diag::kSubscribeBytes];
    const std::size_t n = bare ? 4 : diag::writeSubscribe(buf, sub);
    if (bare) std::memcpy(buf, diag::kSubscribe, 4);
    if (pf::socketSendTo(s, buf, n, channel) > 0) sent += n;
  }
  // Takes what came; answers a challenge at once when it may.
  void take() {
    static uint8_t buf[diag::kMaxDatagram + 16];
    for (int i = 0; i < 1000; ++i) {
      const int got = pf::socketRecvFrom(s, buf, sizeof buf, nullptr, nullptr);
      if (got < 0) return;
      const std::size_t n = static_cast<std::size_t>(got);
      received += n;
      diag::Reader r(buf, n);
      r.get<uint32_t>();
      if (diag::tagIs(buf, n, diag::kChallenge)) {
        ++challenges;
        r.get<uint16_t>();
        const uint64_t cookie = r.get<uint64_t>();
        if (answerChallenges) sub.cookie = cookie, subscribe();
      } else if (diag::tagIs(buf, n, diag::kWelcome)) {
        ++welcomes;
      } else if (diag::tagIs(buf, n, diag::kRefused)) {
        r.get<uint16_t>();
        refusal = static_cast<diag::Refusal>(r.get<uint8_t>());
      } else {
        if (firstDataMs == 0) firstDataMs = pf::processClockMs();
        lastDataMs = pf::processClockMs();
        if (diag::tagIs(buf, n, diag::kCatalogue)) ++catalogues;
        if (diag::tagIs(buf, n, diag::kFrames)) ++frames;
      }
    }
  }
};

// Runs the viewers for ms: each subscribes every period (the forgers faster than any
// viewer would) and takes what comes.
void watch(std::vector<Viewer*> viewers, int ms, int periodMs = 125) {
  const double end = pf::processClockMs() + ms;
  double next = 0;
  while (pf::processClockMs() < end) {
    if (pf::processClockMs() >= next) {
      for (Viewer* v : viewers) v->subscribe();
      next = pf::processClockMs() + periodMs;
    }
    for (Viewer* v : viewers) v->take();
    pf::sleepMs(2);
  }
  for (Viewer* v : viewers) v->take();
}

class ChannelBeyondLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!peer_.open(&why)) GTEST_SKIP() << why;
    uint32_t range = 0;
    pf::parseIPv4("127.200.0.0", &range);
    diag::setNetworkRangeForTests(range, 24);
  }
  void TearDown() override { diag::setNetworkRangeForTests(0, 0); }
  pf::Endpoint channelThere() const {
    uint32_t a = 0;
    pf::parseIPv4(test::PeerNetwork::kHere, &a);
    return pf::Endpoint{a, kPort};
  }
  test::PeerNetwork peer_;
};

// Unless told otherwise the channel listens on loopback: another PC reaches nothing.
TEST_F(ChannelBeyondLoopback, ByDefaultNothingReachesItFromAnotherPc) {
  CabinOptions o = withChannel();
  o.extra += "DIAGNOSTICS_TOKEN=secret\n";
  Cabin cabin(twoModules(), o);
  ASSERT_EQ(cabin.start(), 1) << cabin.log();
  Viewer bare(peer_.socketThere(), channelThere()), token(peer_.socketThere(), channelThere());
  ASSERT_NE(bare.s, pf::kInvalidSocket);
  bare.bare = true;
  token.sub.token = "secret";
  watch({&bare, &token}, 1000);
  EXPECT_EQ(bare.received + token.received, 0u);
  // This PC's own viewer is served as before, with no token.
  Viewer local(pf::udpSocket(), loopback(kPort));
  ASSERT_TRUE(pf::socketNonBlocking(local.s) && pf::socketBind(local.s, loopback(0)));
  local.bare = true;
  watch({&local}, 600);
  EXPECT_GT(local.frames, 0u);
  EXPECT_TRUE(cabin.close());
}

// Open to the cabin network: a subscription whose source is forged (it never sees the
// challenge), or that lacks the token, gets less than it sent, and takes no slot from a
// real viewer, which confirms its address and gets everything.
TEST_F(ChannelBeyondLoopback, AForgedSubscriptionGetsLessThanItSentAndLocksNobodyOut) {
  CabinOptions o = withChannel();
  o.extra += "DIAGNOSTICS_ADDRESS=0.0.0.0\nDIAGNOSTICS_TOKEN=secret\n";
  Cabin cabin(twoModules(), o);
  ASSERT_EQ(cabin.start(), 1);
  std::vector<std::unique_ptr<Viewer>> forged;
  std::vector<Viewer*> all;
  for (int i = 0; i < diag::kMaxSubscribers + 2; ++i) {
    forged.push_back(std::make_unique<Viewer>(peer_.socketThere(), channelThere()));
    ASSERT_NE(forged.back()->s, pf::kInvalidSocket);
    forged.back()->answerChallenges = false;
    forged.back()->sub.token = "secret";  // even with the token
    forged.back()->bare = i == 0;         // and the bare loopback form
    all.push_back(forged.back().get());
  }
  Viewer noToken(peer_.socketThere(), channelThere()), wrong(peer_.socketThere(), channelThere());
  wrong.sub.token = "secreT";
  all.push_back(&noToken);
  all.push_back(&wrong);
  watch(all, 1500);
  for (const Viewer* v : all) {
    EXPECT_LE(v->received, v->sent);
    EXPECT_EQ(v->frames + v->catalogues, 0u);
  }
  EXPECT_GT(forged[1]->challenges, 0u);
  EXPECT_EQ(wrong.refusal, diag::Refusal::kToken);
  EXPECT_EQ(noToken.refusal, diag::Refusal::kToken);
  // The real viewer, beside the forgers that go on.
  Viewer real(peer_.socketThere(), channelThere());
  real.sub.token = "secret";
  all.push_back(&real);
  watch(all, 1000);
  EXPECT_EQ(real.welcomes, 1u);
  EXPECT_GT(real.catalogues, 0u);
  EXPECT_GT(real.frames, 0u);
  EXPECT_GT(real.received, 10 * real.sent);
  for (const auto& v : forged) EXPECT_LE(v->received, v->sent);
  EXPECT_TRUE(cabin.close());
}

// The ninth viewer is told that every slot is taken, and --attach says so.
TEST(DiagnosticsChannel, AFullTableTellsTheRefusedViewer) {
  Cabin cabin(twoModules(), withChannel());
  ASSERT_EQ(cabin.start(), 1);
  std::vector<std::unique_ptr<Viewer>> viewers;
  std::vector<Viewer*> all;
  for (int i = 0; i <= diag::kMaxSubscribers; ++i) {
    viewers.push_back(std::make_unique<Viewer>(pf::udpSocket(), loopback(kPort)));
    ASSERT_TRUE(pf::socketNonBlocking(viewers.back()->s) && pf::socketBind(viewers.back()->s, loopback(0)));
    if (i < diag::kMaxSubscribers) all.push_back(viewers.back().get());
  }
  watch(all, 400, 250);
  for (const Viewer* v : all) EXPECT_EQ(v->welcomes, 1u);
  Viewer& ninth = *viewers.back();
  all.push_back(&ninth);
  watch(all, 400, 250);
  EXPECT_EQ(ninth.refusal, diag::Refusal::kFull);
  EXPECT_EQ(ninth.frames, 0u);
  const std::string monitor = builtFile("zrntelvo-monitor");
  if (!monitor.empty()) {
    zrn::test::TempDir dir;
    const std::string out = dir.file("monitor.txt");
    int rc = -100;
    std::thread run([&] {
      // Its error goes to the standard error, which the file takes as well.
      rc = runProgram({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", monitor, "--attach",
                       "127.0.0.1:" + std::to_string(kPort), "--http", "127.0.0.1:0", "--timeout", "8"},
                      {}, out, 20000);
    });
    all.pop_back();
    watch(all, 2500, 250);  // the eight stay subscribed meanwhile
    run.join();
    EXPECT_EQ(rc, 1);
    EXPECT_NE(zrn::test::readFile(out).find("all viewer slots taken"), std::string::npos) << zrn::test::readFile(out);
  }
  EXPECT_TRUE(cabin.close());
}

// A viewer that asks for few bytes a second gets no more than that (and the budget's
// burst): beyond it frames are skipped.
TEST(DiagnosticsChannel, EachViewerGetsAtMostItsBytesASecond) {
  CabinOptions o = withChannel();
  o.commDelay = 1;
  Cabin cabin(twoModules(), o);
  ASSERT_EQ(cabin.start(), 1);
  Viewer capped(pf::udpSocket(), loopback(kPort)), unlimited(pf::udpSocket(), loopback(kPort));
  for (Viewer* v : {&capped, &unlimited}) ASSERT_TRUE(pf::socketNonBlocking(v->s) && pf::socketBind(v->s, loopback(0)));
  capped.sub.bytesPerS = diag::kMinViewerBytesPerS;
  const double start = pf::processClockMs();
  watch({&capped, &unlimited}, 3000, 250);
  const double seconds = (pf::processClockMs() - start) / 1000.0;
  EXPECT_GT(capped.frames, 0u);
  // The budget holds at most a quarter second's worth, or the catalogue, the figures
  // and one datagram of frames.
  const double burst = std::max(diag::kMinViewerBytesPerS / 4.0, 4096.0 + 2 * diag::kMaxDatagram);
  EXPECT_LE(static_cast<double>(capped.received), diag::kMinViewerBytesPerS * seconds + burst);
  EXPECT_GT(unlimited.received, capped.received);
  EXPECT_TRUE(cabin.close());
}

// The dashboard of the monitor that runs the cabin takes a trace of its own: the channel's
// viewers still get every cycle's values.
TEST(DiagnosticsChannel, AnotherTraceOfTheCyclesStarvesNoViewer) {
  Cabin cabin(twoModules(), withChannel());
  cabin.sim().setDigitalInput(0, 0, true);  // KEY_SW
  ASSERT_EQ(cabin.start(), 1);
  std::vector<SignalRecord*> records;
  for (auto& [name, r] : zrn::cabin.signals) records.push_back(&r);
  CycleTrace mine(records, 64);
  ASSERT_TRUE(addCycleTrace(&mine));
  Viewer local(pf::udpSocket(), loopback(kPort));
  ASSERT_TRUE(pf::socketNonBlocking(local.s) && pf::socketBind(local.s, loopback(0)));
  watch({&local}, 800, 250);
  removeCycleTrace(&mine);
  EXPECT_GT(mine.written(), 100u);
  EXPECT_GT(local.frames, 0u);
  EXPECT_TRUE(cabin.close());
}

// One HTTP request to the monitor; status and body.
std::pair<int, std::string> request(uint16_t port, http::verb verb, const std::string& target,
                                    const std::string& body = "", const std::string& token = "") {
  boost::asio::io_context io;
  boost::beast::tcp_stream stream(io);
  boost::beast::error_code ec;
  stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
  // A failed connection or read gives status -1 with the error text as the body, so the caller's
  // status check fails with a reason.
  if (ec) return {-1, ec.message()};
  http::request<http::string_body> req(verb, target, 11);
  req.set(http::field::host, "127.0.0.1");
  if (!body.empty()) req.set(http::field::content_type, "application/json");
  if (!token.empty()) req.set("X-Token", token);
  req.body() = body;
  // Must follow the body, since it derives the Content-Length header from it.
  req.prepare_payload();
  stream.expires_after(std::chrono::seconds(5));
  http::write(stream, req, ec);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res, ec);
  if (ec) return {-1, ec.message()};
  return {static_cast<int>(res.result_int()), res.body()};
}

TEST(DiagnosticsChannel, TheAttachedDashboardIsReadOnly) {
  const std::string monitor = builtFile("zrntelvo-monitor");
  if (monitor.empty()) GTEST_SKIP() << "no zrntelvo-monitor next to the tests";
  Cabin cabin(twoModules(), withChannel());
  ASSERT_EQ(cabin.start(), 1);
  zrn::test::TempDir dir;
  const std::string out = dir.file("monitor.txt");
  int rc = -100;
  // runProgram returns only when the monitor has ended, so it runs beside the requests; rc is read
  // only after the join.
  std::thread run([&] {
    rc = runProgram({monitor, "--attach", "127.0.0.1:" + std::to_string(kPort), "--http", "127.0.0.1:0", "--seconds",
                     "4"},
                    {}, out, 20000);
  });
  uint16_t port = 0;
  for (int i = 0; i < 500 && port == 0; ++i) {
    const std::string text = zrn::test::readFile(out);
    const std::size_t at = text.find("dashboard: http://127.0.0.1:");
    // 28 is the length of the text searched for, so atoi starts at the first digit of the port and
    // stops at the first character that is not a digit. Until the line appears port stays 0 and
    // the loop tries again, for about five seconds at least.
    if (at != std::string::npos) port = static_cast<uint16_t>(std::atoi(text.c_str() + at + 28));
    pf::sleepMs(10);
  }
  ASSERT_NE(port, 0) << zrn::test::readFile(out);
  const auto [infoStatus, infoBody] = request(port, http::verb::get, "/api/info");
  ASSERT_EQ(infoStatus, 200);
  const json info = json::parse(infoBody);
  EXPECT_TRUE(info["readOnly"].get<bool>());
  EXPECT_EQ(info["modules"].size(), 2u);
  bool gas = false;
  for (const auto& s : info["signals"]) gas |= s["name"] == "GAS" && s["analogue"].get<bool>();
  EXPECT_TRUE(gas) << infoBody;
  pf::sleepMs(1500);  // a window of module figures
  const json state = json::parse(request(port, http::verb::get, "/api/state").second);
  EXPECT_GT(state["modules"][0]["sentPerS"].get<double>(), 50) << state.dump();
  EXPECT_EQ(state["modules"][0]["link"], 1);
  const auto [setStatus, setBody] =
      request(port, http::verb::post, "/api/set", R"({"signal":"LAMP1","value":1})", "any");
  EXPECT_EQ(setStatus, 403) << setBody;
  // The summary line and the exit code are complete only once the monitor has ended.
  run.join();
  EXPECT_EQ(rc, 0) << zrn::test::readFile(out);
  EXPECT_NE(zrn::test::readFile(out).find("frames missed on the way: 0"), std::string::npos)
      << zrn::test::readFile(out);
  EXPECT_TRUE(cabin.close());
  // The refused write never reached the module: LAMP1 (channel 0) stayed off.
  const auto frame = cabin.sim().lastOutput(0);
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(zrn::sim::outputBit(0, frame.data(), frame.size(), 0), 0);
}

}  // namespace
}  // namespace zrn::e2e
#endif
