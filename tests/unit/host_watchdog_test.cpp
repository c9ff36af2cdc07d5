// The host watchdog: the safe values of its configuration, the frames it holds safe on the
// test clock, the motion command it sends, and a host that writes on or comes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/cabin_config.h"
#include "../support/test_clock.h"
#include "../support/testdir.h"
#include "cabin/host_watchdog.h"
#include "core/signals.h"
#include "link/ffb_channel.h"
#include "link/motion_channel.h"
#include "tests/unit/frames_fixture.h"
#include "cabin/computed_signals.h"

namespace zrn {
namespace {

using test::CabinConfig;
using test::LoadRun;

TEST(WatchdogSettings, SafeValuesAreStoredAsTheHostWouldWriteThemAndMistakesAreLogged) {
  CabinConfig c;
  c.modules(2).module(0, "127.0.0.10", 3).module(1, "127.0.0.11", 99);
  c.block(0, "BO", "LAMP1,0,STARTER,0").block(0, "BI", "KEY,0").block(0, "PWM", "FAN,0.5").block(0, "RELAY", "HORN");
  c.block(1, "PORT", "1800").block(1, "OUTPUT_SIGNAL_FLOAT0", "GAUGE");
  c.set("OTHER_SETTINGS", "HOST_TIMEOUT", "250")
      .set("OTHER_SETTINGS", "HOST_TIMEOUT_MOTION_COMMAND", "4")
      .set("OTHER_SETTINGS", "HOST_TIMEOUT_SAFE_VALUES",
           "LAMP1:1, FAN:0.5,HORN:1,GAUGE:-2.5,KEY:1,NOPE:1,STARTER:x,,STARTER");
  LoadRun run;
  ASSERT_TRUE(run.load(c.text()));
  EXPECT_EQ(cabin.settings.watchdog.hostTimeoutMs, 250);
  EXPECT_EQ(cabin.settings.watchdog.ffbRampMs, 500);
  EXPECT_EQ(cabin.settings.watchdog.motionCommand, -1);  // 4 is no command of the platform
  EXPECT_EQ(cabin.signals.find("LAMP1")->safeRaw, 1);
  EXPECT_EQ(cabin.signals.find("FAN")->safeRaw, 255);  // 0.5 x 1023 x 0.5
  EXPECT_EQ(cabin.signals.find("HORN")->safeRaw, 1);
  EXPECT_FLOAT_EQ(cabin.signals.find("GAUGE")->safeValue, -2.5f);
  EXPECT_EQ(cabin.signals.find("STARTER")->safeRaw, 0);
  EXPECT_EQ(cabin.signals.find("KEY")->safeRaw, 0);
  EXPECT_EQ(cabin.signals.find("LAMP1")->rawValue, 0);  // the host's value is not touched
  int warnings = 0;
  for (const std::string& l : run.log()) warnings += l.find("HOST_TIMEOUT") != std::string::npos;
  EXPECT_EQ(warnings, 5);  // the command, KEY, NOPE, "STARTER:x", "STARTER"
  EXPECT_TRUE(run.logged("Watchdog del host: 250 ms sin escrituras llevan la cabina al estado seguro (rampa de "
                         "fuerza 500 ms, comando de plataforma -1, 4 valores seguros declarados)"));

  // Off by default: nothing is logged and no write stores a stamp.
  LoadRun off;
  ASSERT_TRUE(off.load(CabinConfig().modules(1).module(0, "127.0.0.1", 1).text()));
  EXPECT_EQ(cabin.settings.watchdog.hostTimeoutMs, 0);
  for (const std::string& l : off.log()) EXPECT_EQ(l.find("Watchdog"), std::string::npos) << l;
}

// A type-5 controller (8 BO, one PWM, force feedback in order B, motion section) whose host
// has set lamps, a blower, the force and a rumble.
class Watchdog : public test::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    copyText(process.logFileName, sizeof process.logFileName, dir_.file("log.txt"));
    process.logCreated = true;
    addModule(0, 5, "127.0.0.2");
    slot(0, kKindBO, 0, "LAMP1", kBO);
    slot(0, kKindBO, 1, "FAN", kBO);
    slot(0, kKindBO, 2, "STARTER", kBO);
    slot(0, kKindPWM, 0, "BLOWER", kPWM)->pwmScale = 1.0f;
    cabin.settings.ffb.enabled = true;
    cabin.settings.watchdog.hostTimeoutMs = 1000;
    cabin.settings.watchdog.ffbRampMs = 400;
    cabin.settings.watchdog.motionCommand = 5;
    SignalRecord* lamp = cabin.signals.find("LAMP1");
    lamp->safeRaw = 1;
    SignalRecord* blower = cabin.signals.find("BLOWER");
    blower->safeRaw = hostWrite(*blower, 0.5f).rawValue;
    armHostWatchdog();
    hostWrites();
    watchHost();  // the cycle that sees them
  }
  void TearDown() override {
    if (receiver_ != platform::kInvalidSocket) platform::socketClose(receiver_);
    if (linkProcess.sockets.remoteSocketCommand != platform::kInvalidSocket)
      platform::socketClose(linkProcess.sockets.remoteSocketCommand);
    linkProcess.sockets.remoteSocketCommand = platform::kInvalidSocket;
    linkProcess.sockets.motionCommandEndpoint = {};
    process.logCreated = false;
    LinkTest::TearDown();
  }
  static void hostWrites() {
    setValue("LAMP1", 0);
    setValue("FAN", 1);
    setValue("STARTER", 1);
    setValue("BLOWER", 0.25f);
    ffbSetStrongness(1.0f);
    ffbSetActive(1);
    mpUpdateRumble(3, 0.5f, 0.25f);
  }
  // Command datagrams go to a socket of the test on loopback.
  void listenForCommands() {
    receiver_ = platform::udpSocket();
    ASSERT_NE(receiver_, platform::kInvalidSocket);
    platform::socketNonBlocking(receiver_);
    uint16_t port = 0;
    for (uint16_t p = 44510; p < 44610 && port == 0; ++p)
      if (platform::socketBind(receiver_, platform::Endpoint{test::endpointAddr("127.0.0.1"), p})) port = p;
    ASSERT_NE(port, 0);
    linkProcess.sockets.remoteSocketCommand = platform::udpSocket();
    linkProcess.sockets.motionCommandEndpoint = platform::Endpoint{test::endpointAddr("127.0.0.1"), port};
  }
  std::vector<std::vector<uint8_t>> commands() {
    std::vector<std::vector<uint8_t>> out;
    uint8_t buf[64];
    for (int i = 0; i < 20; ++i) {
      const int n = platform::socketRecvFrom(receiver_, buf, sizeof buf, nullptr, nullptr);
      if (n < 0) break;
      out.emplace_back(buf, buf + n);
    }
    return out;
  }
  // The bytes of the frame that differ from `from`, as {offset, new byte}.
  static std::vector<std::pair<int, int>> changes(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
      if (from[i] != to[i]) out.emplace_back(static_cast<int>(i), to[i]);
    return out;
  }

  int logLinesWith(const char* text) const {
    std::string log;
    platform::fileRead(dir_.file("log.txt").c_str(), &log);
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  test::TempDir dir_;
  test::TestClock clock_{1000.0};
  test::ScopedClock scoped_{clock_};
  platform::Socket receiver_ = platform::kInvalidSocket;
};

using Changes = std::vector<std::pair<int, int>>;

TEST_F(Watchdog, SilentHostGetsSafeFramesARampedForceAndOneMotionCommand) {
  listenForCommands();
  const std::vector<uint8_t> host = build(0);
  ASSERT_EQ(host.size(), 104u);
  ASSERT_EQ(host[6], 0b110);  // FAN and STARTER on
  ASSERT_EQ(host[30], 1);     // force on, full strength
  ASSERT_EQ(host[31], 255);

  clock_.advanceMs(1000);  // silent for exactly the timeout: not yet
  watchHost();
  EXPECT_EQ(build(0), host);
  EXPECT_TRUE(commands().empty());

  clock_.advanceMs(1);
  watchHost();
  // LAMP1 to its safe 1, FAN and STARTER to 0; BLOWER from 255 to its safe 511 (only the
  // high byte changes); the force keeps its strength at the start of the ramp; rumble
  // effect 3, frequency 2047 and intensity 1023 stop.
  EXPECT_EQ(changes(host, build(0)),
            (Changes{{6, 0b001}, {29, 0x01}, {56, 0}, {58, 0}, {59, 0}, {60, 0}, {61, 0}}));
  const auto sent = commands();
  ASSERT_EQ(sent.size(), 5u);
  for (const auto& c : sent) EXPECT_EQ(c, (std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0}));

  clock_.advanceMs(100);  // a quarter of the ramp
  watchHost();
  EXPECT_EQ(build(0)[31], 191);
  EXPECT_EQ(build(0)[30], 1);
  clock_.advanceMs(300);
  watchHost();
  EXPECT_EQ(build(0)[31], 0);
  EXPECT_EQ(build(0)[30], 0);  // the force is off at the ramp's end

  clock_.advanceMs(60000);  // it stays safe, and the command went out once
  watchHost();
  EXPECT_EQ(build(0)[6], 0b001);
  EXPECT_TRUE(commands().empty());
  EXPECT_EQ(logLinesWith("cabina en estado seguro"), 1);
  // The host's own values were never touched.
  EXPECT_EQ(cabin.signals.find("STARTER")->rawValue, 1);
  EXPECT_EQ(process.ffb.ffbStrengthByte, 255);
}

TEST_F(Watchdog, ReturningHostGetsItsOwnValuesBackWithItsNextWrite) {
  clock_.advanceMs(2000);
  watchHost();
  ASSERT_TRUE(cabin.watchdog.safe);
  clock_.advanceMs(2000);
  watchHost();
  ASSERT_EQ(build(0)[30], 0);

  setValue("FAN", 0);  // the host is back
  watchHost();
  EXPECT_FALSE(cabin.watchdog.safe);
  EXPECT_EQ(logLinesWith("el host vuelve a escribir tras 2000 ms"), 1);
  const std::vector<uint8_t> f = build(0);
  EXPECT_EQ(f[6], 0b100);  // STARTER as it left it, FAN as it wrote now
  EXPECT_EQ(f[28], 0xFF);
  EXPECT_EQ(f[29], 0x00);
  EXPECT_EQ(f[30], 1);
  EXPECT_EQ(f[31], 255);
  EXPECT_EQ(f[56], 3);

  // Silent again: a second entry, with a fresh ramp from the strength then.
  ffbSetStrongness(0.5f);
  watchHost();
  clock_.advanceMs(1001);
  watchHost();
  EXPECT_TRUE(cabin.watchdog.safe);
  EXPECT_EQ(build(0)[31], 127);
}

// A timeout below the host's write period: the cabin goes safe between two frames of the
// host, every frame. Every entry is counted for the tools; the log gets at most one entry
// line a second, which tells how many it held back, and a leaving line only for those.
TEST_F(Watchdog, AHostWritingSlowerThanTheTimeoutIsCountedNotLoggedEveryFrame) {
  cabin.settings.watchdog.hostTimeoutMs = 10;
  uint64_t entries = 0;
  bool wasSafe = false;
  for (int ms = 4; ms <= 20000; ms += 4) {  // a cycle every 4 ms, a host frame every 16
    clock_.advanceMs(4);
    if (ms % 16 == 0) setValue("LAMP1", 1);
    watchHost();
    entries += cabin.watchdog.safe && !wasSafe;
    wasSafe = cabin.watchdog.safe;
  }
  EXPECT_GT(entries, 1000u);
  EXPECT_EQ(cabin.watchdog.safeEntries.load(), entries);
  const int logged = logLinesWith("cabina en estado seguro");
  EXPECT_GE(logged, 20);
  EXPECT_LE(logged, 21);  // one a second over 20 s
  EXPECT_EQ(logLinesWith("veces mas sin registrar"), logged - 1);
  EXPECT_EQ(logLinesWith("el host vuelve a escribir"), logged);
}

TEST_F(Watchdog, HostThatKeepsWritingNeverTriggersIt) {
  // Cycles every 10 ms; writes 990 ms apart, each kind of writing export in turn.
  int kind = 0;
  for (int ms = 10; ms <= 120000; ms += 10) {
    clock_.advanceMs(10);
    if (ms % 990 == 0) {
      switch (kind++ % 5) {
        case 0: setValue("LAMP1", static_cast<float>(kind % 2)); break;
        case 1: setValueChar("LAMP1", "x"); break;
        case 2: ffbUpdateRoadParameters(0.1f, 0.2f); break;
        case 3: ffbSetLock(0); break;
        default: mpUpdateDynamicParameters(0.5f, 0.5f, 0.5f, 0.5f, 0.5f); break;
      }
    }
    watchHost();
    ASSERT_FALSE(cabin.watchdog.safe) << ms;
  }
  // A host call that lasts seconds (the steering column's calibration) counts as writing,
  // for as long as it can take: a thread stopped inside it gets the safe state after that.
  {
    const HostInside calibrating(5000);
    for (int ms = 10; ms <= 5000; ms += 10) {
      clock_.advanceMs(10);
      watchHost();
      ASSERT_FALSE(cabin.watchdog.safe) << ms;
    }
    int late = 0;
    for (; late < 2000 && !cabin.watchdog.safe; late += 10) {
      clock_.advanceMs(10);
      watchHost();
    }
    EXPECT_TRUE(cabin.watchdog.safe);
    EXPECT_GT(late, 0);
    EXPECT_LE(late, 10 + cabin.settings.watchdog.hostTimeoutMs);
    setValue("LAMP1", 1);  // back
    watchHost();
    ASSERT_FALSE(cabin.watchdog.safe);
  }
  // Reads are no writes.
  for (int ms = 10; ms <= 1010; ms += 10) {
    clock_.advanceMs(10);
    getValue("LAMP1");
    ffbGetStatus();
    mpGetParameter(0);
    watchHost();
  }
  EXPECT_TRUE(cabin.watchdog.safe);
}

TEST_F(Watchdog, OffByDefaultAndLeavesTheForceToTheAutomaticCalibration) {
  cabin.settings.watchdog.hostTimeoutMs = 0;
  clock_.advanceMs(100000);
  watchHost();
  EXPECT_FALSE(cabin.watchdog.safe);

  cabin.settings.watchdog.hostTimeoutMs = 1000;
  cabin.autoCalActive = true;
  clock_.advanceMs(100000);  // counted from the last stamp, long ago
  watchHost();
  ASSERT_TRUE(cabin.watchdog.safe);
  clock_.advanceMs(1000);
  watchHost();
  const std::vector<uint8_t> f = build(0);
  EXPECT_EQ(f[6], 0b001);  // outputs are held safe
  EXPECT_EQ(f[30], 1);     // the calibration keeps the force
  EXPECT_EQ(f[31], 255);
}

}  // namespace
}  // namespace zrn
