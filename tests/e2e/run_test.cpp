// The library against the module simulator on loopback: discovery, both exchange modes,
// the silence rule, values on the wire in both directions, close and restart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/state.h"
#include "platform/platform.h"
#include "run/cycle.h"
#include "tests/e2e/cabin.h"
#include "tests/support/test_clock.h"
#include "tools/sim/codec.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

namespace pf = zrn::platform;
using zrn::sim::Faults;

TEST(Discovery, EveryModuleAnsweringStartsWithOne) {
  Cabin cabin(twoModules(), {});
  ASSERT_EQ(cabin.start(), 1);
  EXPECT_EQ(getModuleStatus_ZRNTelvo(0), 1);
  EXPECT_EQ(getModuleStatus_ZRNTelvo(1), 1);
  const std::string log = cabin.log();
  EXPECT_EQ(countOf(log, "checkModulos: Encontrado modulo 0"), 1);
  EXPECT_EQ(countOf(log, "checkModulos: Encontrado modulo 1"), 1);
  EXPECT_TRUE(cabin.close());
}

TEST(Discovery, ModuleAnsweringAtTheThirdAttemptIsFound) {
  Cabin cabin(twoModules(), {});
  Faults late;
  late.answerFrom = 3;
  cabin.sim().setFaults(1, late);
  ASSERT_EQ(cabin.start(), 1);
  EXPECT_EQ(getModuleStatus_ZRNTelvo(1), 1);
  const std::string log = cabin.log();
  EXPECT_EQ(countOf(log, "checkModulos: Buscando modulo: 1"), 1);
  EXPECT_EQ(countOf(log, "checkModulos: Encontrado modulo 1"), 1);
  // One search line per attempt: two unanswered, the third answered.
  const std::size_t from = log.find("checkModulos: Buscando modulo: 1");
  EXPECT_EQ(countOf(log.substr(from), "receiveUDPforHelo: Entro en m"), 3);
  EXPECT_EQ(countOf(log, "Imposible encontrar"), 0);
}

TEST(Discovery, WrongSenderAddressDoesNotCountAsAnswer) {
  CabinOptions o;
  o.forcedMode = true;
  Cabin cabin(twoModules(), o);
  Faults wrong;
  wrong.wrongAddress = true;
  cabin.sim().setFaults(1, wrong);
  ASSERT_EQ(cabin.start(), 1);  // FORCED_MODE: started, answering 1 although module 1 is missing
  EXPECT_EQ(getModuleStatus_ZRNTelvo(0), 1);
  EXPECT_EQ(getModuleStatus_ZRNTelvo(1), 0);
  EXPECT_EQ(countOf(cabin.log(), "checkModulos: Error. Imposible encontrar modulo 1"), 1);
}

TEST(Discovery, MissingModuleGivesMinusThreeAndIsLinkedLater) {
  CabinOptions o;
  o.commDelay = 1;
  Cabin cabin(twoModules(), o);
  Faults silent;
  silent.silent = true;
  cabin.sim().setFaults(0, silent);
  ASSERT_EQ(cabin.start(), -3);
  EXPECT_EQ(getModuleStatus_ZRNTelvo(0), 0);
  EXPECT_EQ(getModuleStatus_ZRNTelvo(1), 1);  // the search went on after the missing module
  EXPECT_EQ(MP_getParameter(0), -3.0f);
  EXPECT_EQ(getStatus_ZRNTelvo(), 1);
  cabin.sim().setFaults(0, Faults{});
  EXPECT_TRUE(eventually([] { return getModuleStatus_ZRNTelvo(0) == 1; }, 8000));
}

// A cabin switched on after the host, or one whose modules all fell silent, is taken up
// again in either mode, although no linked module is left to receive for the others.
class Relink : public ::testing::TestWithParam<int> {
 protected:
  static bool bothLinked() { return getModuleStatus_ZRNTelvo(0) == 1 && getModuleStatus_ZRNTelvo(1) == 1; }
  // An unlinked module is asked every 1000 cycles, and an answer that has come is taken at
  // the latest by the next ask: both are linked within two such intervals, however long
  // cycles take on a busy machine, once the simulator has had a few seconds to answer
  // (cycles with nothing linked take microseconds). The minute only guards against a hang.
  static bool bothLinkedWithinTwoRepolls() {
    const uint64_t from = completedCycles();
    const double t0 = pf::processClockMs();
    eventually(
        [&] {
          return bothLinked() ||
                 (completedCycles() > from + 2 * 1001 + 10 && pf::processClockMs() - t0 > 3000.0);
        },
        60000);
    std::printf("relink: %llu cycles, %.0f ms\n", static_cast<unsigned long long>(completedCycles() - from),
                pf::processClockMs() - t0);
    return bothLinked();
  }
};

TEST_P(Relink, ModulesPoweredOnAfterStartAreLinked) {
  CabinOptions o;
  o.commMode = GetParam();
  Cabin cabin(twoModules(), o);
  Faults late;
  late.answerFrom = 11;  // discovery's ten attempts go unanswered
  cabin.sim().setFaults(0, late);
  cabin.sim().setFaults(1, late);
  ASSERT_EQ(cabin.start(), -3);  // neither found; the cycle may take them up at once
  EXPECT_TRUE(bothLinkedWithinTwoRepolls());
  cabin.sim().setDigitalInput(1, 0, true);  // DOOR: the answers are decoded, not only counted
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("DOOR") == 1.0f; }, 2000));
}

TEST_P(Relink, EveryModuleSilentThenBackIsLinkedAgain) {
  CabinOptions o;
  o.commMode = GetParam();
  Cabin cabin(twoModules(), o);
  ASSERT_EQ(cabin.start(), 1);
  Faults silent;
  silent.silent = true;
  cabin.sim().setFaults(0, silent);
  cabin.sim().setFaults(1, silent);
  // The silence rule's second, with room for a busy machine's slow cycles.
  ASSERT_TRUE(eventually([] { return getModuleStatus_ZRNTelvo(0) == 0 && getModuleStatus_ZRNTelvo(1) == 0; }, 10000));
  cabin.sim().setFaults(0, Faults{});
  cabin.sim().setFaults(1, Faults{});
  EXPECT_TRUE(bothLinkedWithinTwoRepolls());
}

INSTANTIATE_TEST_SUITE_P(BothModes, Relink, ::testing::Values(0, 1));

// Counts of the library read between two cycles, so that they agree with each other.
struct Exchange {
  uint64_t cycles = 0, sent0 = 0, sent1 = 0;
  int32_t poll1 = 0;  // cycles since module 1's last re-poll
};
Exchange exchangeNow() {
  return betweenCycles([] {
    return Exchange{completedCycles(), zrn::cabin.modules[0].traffic.framesSent, zrn::cabin.modules[1].traffic.framesSent,
                    zrn::cabin.modules[1].pollCounter};
  });
}

TEST(Cycle, OneByOneRepollsAnUnlinkedModuleEvery1001Cycles) {
  CabinOptions o;
  o.commDelay = 1;
  o.forcedMode = true;
  Cabin cabin(twoModules(), o);
  Faults silent;
  silent.silent = true;
  cabin.sim().setFaults(1, silent);
  ASSERT_EQ(cabin.start(), 1);
  ASSERT_EQ(getModuleStatus_ZRNTelvo(1), 0);
  const Exchange a = exchangeNow();
  ASSERT_TRUE(eventually([&] { return exchangeNow().cycles >= a.cycles + 3100; }, 60000));
  const Exchange b = exchangeNow();
  const uint64_t cycles = b.cycles - a.cycles;
  // Module 0 gets one frame per cycle; module 1 one every 1001 cycles, counted on from
  // where its re-poll count stood.
  EXPECT_EQ(b.sent0 - a.sent0, cycles);
  EXPECT_EQ(b.sent1 - a.sent1, (static_cast<uint64_t>(a.poll1) + cycles) / 1001) << cycles << " cycles";
  EXPECT_EQ(static_cast<uint64_t>(b.poll1), (static_cast<uint64_t>(a.poll1) + cycles) % 1001);
  // The re-polls went out on the wire: 10 frames from discovery, then at least three.
  EXPECT_TRUE(cabin.sim().waitFrames(1, 13, 20000));
  EXPECT_EQ(getModuleStatus_ZRNTelvo(0), 1);
}

class Silence : public ::testing::TestWithParam<int> {};

TEST_P(Silence, ModuleSilentForASecondIsUnlinkedAndPlatformFails) {
  CabinOptions o;
  o.commMode = GetParam();
  Cabin cabin(twoModules(), o);
  ASSERT_EQ(cabin.start(), 1);
  ASSERT_TRUE(cabin.sim().waitFrames(1, 20, 3000));
  EXPECT_EQ(MP_getParameter(0), 0.0f);
  Faults silent;
  silent.silent = true;
  cabin.sim().setFaults(1, silent);
  ASSERT_TRUE(eventually([] { return getModuleStatus_ZRNTelvo(1) == 0; }, 10000));
  // Unlinked only once a whole second has passed since the last answer taken.
  EXPECT_GT(zrn::platform::processClockMs() - zrn::cabin.modules[1].lastContact.load(), 1000.0);
  EXPECT_EQ(MP_getParameter(0), -3.0f);
  EXPECT_EQ(getModuleStatus_ZRNTelvo(0), 1);
}

INSTANTIATE_TEST_SUITE_P(BothModes, Silence, ::testing::Values(0, 1, 2));

class FakeModule : public ::testing::TestWithParam<int> {};

// A FAKE module takes no part in the exchange: nothing is sent to it, it is never timed
// out and it leaves the platform status alone.
TEST_P(FakeModule, StaysLinkedAndQuiet) {
  CabinOptions o;
  o.commMode = GetParam();
  auto modules = twoModules();
  modules.push_back(fakeModule("127.0.0.4"));
  Cabin cabin(modules, o);
  // Listen where the FAKE module would be.
  zrn::platform::Socket ear = zrn::platform::udpSocket();
  ASSERT_NE(ear, zrn::platform::kInvalidSocket);
  zrn::platform::socketNonBlocking(ear);
  zrn::platform::socketReuseAddress(ear);
  uint32_t addr = 0;
  zrn::platform::parseIPv4("127.0.0.4", &addr);
  ASSERT_TRUE(zrn::platform::socketBind(ear, zrn::platform::Endpoint{addr, 1234}));
  ASSERT_EQ(cabin.start(), 1);
  EXPECT_EQ(getModuleStatus_ZRNTelvo(2), 1);
  zrn::platform::sleepMs(1500);
  EXPECT_EQ(getModuleStatus_ZRNTelvo(2), 1);
  EXPECT_EQ(MP_getParameter(0), 0.0f);
  uint8_t buf[2000];
  EXPECT_LT(zrn::platform::socketRecvFrom(ear, buf, sizeof buf, nullptr, nullptr), 0);
  EXPECT_TRUE(cabin.close());
  zrn::platform::socketClose(ear);
}

INSTANTIATE_TEST_SUITE_P(BothModes, FakeModule, ::testing::Values(0, 1));

class Wire : public ::testing::TestWithParam<int> {};

TEST_P(Wire, HostValueReachesItsBitAndInputsReachTheHost) {
  CabinOptions o;
  o.commMode = GetParam();
  Cabin cabin(twoModules(), o);
  ASSERT_EQ(cabin.start(), 1);
  ASSERT_TRUE(setValue_ZRNTelvo("LAMP2", 1));
  auto bit = [&](int channel) {
    auto f = cabin.sim().lastOutput(0);
    return zrn::sim::outputBit(0, f.data(), f.size(), channel);
  };
  EXPECT_TRUE(eventually([&] { return bit(2) == 1; }, 1000));
  EXPECT_EQ(bit(0), 0);  // LAMP1
  EXPECT_EQ(bit(1), 0);  // the free channel
  ASSERT_TRUE(setValue_ZRNTelvo("lamp2", 0));
  EXPECT_TRUE(eventually([&] { return bit(2) == 0; }, 1000));

  cabin.sim().setDigitalInput(0, 0, true);   // KEY_SW
  cabin.sim().setDigitalInput(0, 1, false);  // HORN, declared inverted
  cabin.sim().setAnalogInput(0, 0, 511);     // WHEEL_HW, type 0: 1023 counts are 10 V
  cabin.sim().setDigitalInput(1, 0, true);   // DOOR on the second module
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("KEY_SW") == 1.0f; }, 1000));
  EXPECT_EQ(getValue_ZRNTelvo("HORN"), 1.0f);
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("DOOR") == 1.0f; }, 1000));
  EXPECT_TRUE(eventually([] { return std::fabs(getValue_ZRNTelvo("WHEEL_HW") - 511.0f / 1023.0f) < 0.01f; }, 1000))
      << getValue_ZRNTelvo("WHEEL_HW");
  cabin.sim().setDigitalInput(0, 0, false);
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("KEY_SW") == 0.0f; }, 1000));
  EXPECT_GT(getModuleNumberOfPackets_ZRNTelvo(0), 0);
}

INSTANTIATE_TEST_SUITE_P(BothModes, Wire, ::testing::Values(0, 1));

TEST(Wire, ShortAndGarbageAnswersAreSurvived) {
  CabinOptions o;
  o.forcedMode = true;
  Cabin cabin(twoModules(), o);
  ASSERT_EQ(cabin.start(), 1);
  Faults shortFrames;
  shortFrames.shortFrames = true;
  cabin.sim().setFaults(0, shortFrames);
  Faults garbage;
  garbage.garbage = true;
  cabin.sim().setFaults(1, garbage);
  const uint64_t seen = cabin.sim().framesReceived(0);
  EXPECT_TRUE(cabin.sim().waitFrames(0, seen + 100, 5000));
  cabin.sim().setFaults(0, Faults{});
  cabin.sim().setFaults(1, Faults{});
  cabin.sim().setDigitalInput(0, 0, true);
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("KEY_SW") == 1.0f; }, 3000));
  EXPECT_TRUE(cabin.close());
}

TEST(Lifecycle, NoFrameAfterClose) {
  Cabin cabin(twoModules(), {});
  ASSERT_EQ(cabin.start(), 1);
  ASSERT_TRUE(cabin.sim().waitFrames(0, 20, 3000));
  ASSERT_TRUE(cabin.close());
  const uint64_t n0 = cabin.sim().framesReceived(0), n1 = cabin.sim().framesReceived(1);
  zrn::platform::sleepMs(300);
  EXPECT_EQ(cabin.sim().framesReceived(0), n0);
  EXPECT_EQ(cabin.sim().framesReceived(1), n1);
}

TEST(Lifecycle, StartCloseStartAnswersLikeTheFirstStart) {
  Cabin cabin(twoModules(), {});
  ASSERT_EQ(cabin.start(), 1);
  const int threads = threadCount();
  ASSERT_TRUE(cabin.close());
  const std::size_t closedAt = cabin.log().size();
  ASSERT_EQ(cabin.start(), 1);
  EXPECT_EQ(threadCount(), threads);  // the workers are reused, not created again
  const uint64_t n = cabin.sim().framesReceived(0);
  EXPECT_TRUE(cabin.sim().waitFrames(0, n + 20, 3000));
  ASSERT_TRUE(setValue_ZRNTelvo("LAMP1", 1));
  EXPECT_TRUE(eventually([&] {
    auto f = cabin.sim().lastOutput(0);
    return zrn::sim::outputBit(0, f.data(), f.size(), 0) == 1;
  }, 1000));
  EXPECT_EQ(start_ZRNTelvo(), -4);
  // The second start finds the receive socket of the process (the first may have too, when
  // an earlier test of this process started).
  EXPECT_EQ(countOf(cabin.log().substr(closedAt), "SOCKET servidor ya estaba creado"), 1);
  EXPECT_TRUE(cabin.close());
}

TEST(Lifecycle, TwoHundredRoundsLeakNoSocketThreadOrMemory) {
  CabinOptions o;
  o.forcedMode = true;  // on the test clock discovery does not wait for the answers
  Cabin cabin(twoModules(), o);
  ASSERT_EQ(cabin.start(), 1);  // the first round creates what lives for the process
  ASSERT_TRUE(cabin.close());
  const int fds = openDescriptors();
  const int threads = threadCount();
  const long rss = residentKb();
  {
    // The rounds' sockets, threads and memory are real; their pauses (discovery's, close's
    // 200 ms) run on the test clock and take no time.
    zrn::test::TestClock clock(pf::processClockMs());
    zrn::test::ScopedClock installed(clock);
    for (int round = 0; round < 200; ++round) {
      ASSERT_EQ(cabin.start(), 1) << "round " << round;
      ASSERT_TRUE(cabin.close()) << "round " << round;
    }
  }
  EXPECT_EQ(openDescriptors(), fds);
  EXPECT_EQ(threadCount(), threads);
#if !defined(__SANITIZE_ADDRESS__)  // its quarantine holds freed memory; its leak check counts
  EXPECT_LT(residentKb() - rss, 4096);  // no growth with the rounds (a few pages of slack)
#else
  (void)rss;
#endif
}

}  // namespace
}  // namespace zrn::e2e

namespace zrn::e2e {
namespace {

namespace pf = zrn::platform;

TEST(Wire, VirtualModulesOnTheirOwnPorts) {
  auto modules = twoModules();
  ModuleDecl ints{99, "127.0.0.6", "", "", "", "", "", 1705, {"INPUT_SIGNAL_BIN0=COUNT_IN", "OUTPUT_SIGNAL_BIN0=COUNT_OUT"}};
  ModuleDecl mixed{100, "127.0.0.7", "", "", "", "", "", 1706,
                   {"INPUT_SIGNAL_BIN0=VBIT_IN", "INPUT_SIGNAL_FLOAT0=SPEED_IN", "OUTPUT_SIGNAL_FLOAT0=SPEED_OUT"}};
  modules.push_back(ints);
  modules.push_back(mixed);
  Cabin cabin(modules, {});
  cabin.sim().setVirtualInt(2, 0, -123456);
  cabin.sim().setVirtualBit(3, 0, true);
  cabin.sim().setVirtualFloat(3, 0, 2.75f);
  ASSERT_EQ(cabin.start(), 1);
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("COUNT_IN") == -123456.0f; }, 1000));
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("SPEED_IN") == 2.75f; }, 1000));
  EXPECT_EQ(getValue_ZRNTelvo("VBIT_IN"), 1.0f);
  ASSERT_TRUE(setValue_ZRNTelvo("COUNT_OUT", 77));  // a host write of a binary output gives 1
  ASSERT_TRUE(setValue_ZRNTelvo("SPEED_OUT", 0.25f));
  EXPECT_TRUE(eventually([&] {
    auto f = cabin.sim().lastOutput(2);
    return f.size() == 1604 && zrn::sim::getInt(f.data(), 804) == 1;
  }, 1000));
  EXPECT_TRUE(eventually([&] {
    auto f = cabin.sim().lastOutput(3);
    return f.size() == 348 && zrn::sim::getFloat(f.data(), 60) == 0.25f;
  }, 1000));
  EXPECT_TRUE(cabin.close());
}

// Would-block, the normal end of every receive poll, is recorded but never logged; a real
// error of the cycle's last socket call is logged while DEBUG_MODE is on.
TEST(Cycle, SocketErrorsAreRecordedAndOnlyRealOnesLogged) {
  // Without a route to 10.0.0.1 (a private network namespace) a send there fails at once.
  pf::Socket probe = pf::udpSocket();
  uint32_t far = 0;
  pf::parseIPv4("10.0.0.1", &far);
  const bool unreachable = pf::socketSendTo(probe, "x", 1, pf::Endpoint{far, 1234}) < 0;
  pf::socketClose(probe);
  if (!unreachable) GTEST_SKIP() << "10.0.0.1 is reachable from here";

  CabinOptions o;
  o.commDelay = 0;
  o.debugMode = true;
  o.forcedMode = true;
  auto modules = twoModules();
  modules[1].address = "10.0.0.1";  // the last module, re-polled every 1001 cycles
  Cabin cabin(modules, o);
  ASSERT_EQ(cabin.start(), 1);
  EXPECT_TRUE(eventually([&] { return countOf(cabin.log(), "Error en comunicaciones 0x02: ") >= 2; }, 5000));
  // Between re-polls the last call is a receive that found nothing.
  EXPECT_TRUE(eventually([] {
    return std::string(getLastCommError_ZRNTelvo()) == "ZRNTelvoCommError: Sin errores de comunicacion detectados";
  }, 1000));
  EXPECT_TRUE(cabin.close());
  const std::string log = cabin.log();
  EXPECT_GE(countOf(log, "Error en comunicaciones 0x02: "), 2);
  EXPECT_EQ(countOf(log, "Error en comunicaciones 0x02: " + std::to_string(pf::kSocketWouldBlock) + "\n"), 0);
  EXPECT_EQ(countOf(log, "Error en comunicaciones 0x01"), 0);  // the calibrator's sends went out
}

}  // namespace
}  // namespace zrn::e2e

namespace zrn::e2e {
namespace {

TEST(Cycle, SendAllGivesEveryModuleOneFramePerCycleLinkedOrNot) {
  CabinOptions o;
  o.commMode = 1;
  Cabin cabin(twoModules(), o);
  ASSERT_EQ(cabin.start(), 1);
  zrn::sim::Faults silent;
  silent.silent = true;
  cabin.sim().setFaults(1, silent);
  ASSERT_TRUE(eventually([] { return getModuleStatus_ZRNTelvo(1) == 0; }, 10000));
  const Exchange a = exchangeNow();
  const uint64_t seen1 = cabin.sim().framesReceived(1);
  ASSERT_TRUE(eventually([&] { return exchangeNow().cycles >= a.cycles + 200; }, 20000));
  const Exchange b = exchangeNow();
  EXPECT_EQ(b.sent0 - a.sent0, b.cycles - a.cycles);
  EXPECT_EQ(b.sent1 - a.sent1, b.cycles - a.cycles);
  EXPECT_TRUE(cabin.sim().waitFrames(1, seen1 + 100, 20000));  // the unlinked module's frames go out
}

}  // namespace
}  // namespace zrn::e2e
