// The diagnostics channel of a running library: a viewer that subscribes gets the signal
// catalogue, the module figures and every cycle's frame; the monitor attached to it serves
// the same dashboard read-only.
#if defined(__linux__)
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/monitor/beast.h"
#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "run/cycle.h"
#include "run/diagnostics_wire.h"
#include "tests/e2e/cabin.h"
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
