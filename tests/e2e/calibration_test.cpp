// Calibration against the module simulator: the exchange bursts of the host's thread
// beside the running cycle, and the steering-column calibration with its frames and file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/state.h"
#include "link/frames.h"
#include "platform/platform.h"
#include "run/cycle.h"
#include "tests/e2e/cabin.h"
#include "tools/sim/codec.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

namespace pf = zrn::platform;

// Module 0 of type 2 (48-byte frames with a force-feedback section from byte 32).
std::vector<ModuleDecl> steeringCabin() {
  auto m = twoModules();
  m[0].type = 2;
  return m;
}

struct Toggler {
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
};

void toggleLamp(void* p) {
  auto* t = static_cast<Toggler*>(p);
  for (int i = 0; i < 100000 && !t->stop; ++i) {
    setValue_ZRNTelvo("LAMP1", static_cast<float>(i & 1));
    t->writes += 1;
    pf::sleepMs(1);
  }
}

TEST(CalibrationBurst, EveryFrameBesideTheCycleIsWhole) {
  Cabin cabin(steeringCabin(), {});
  ASSERT_EQ(cabin.start(), 1);
  ASSERT_TRUE(setValue_ZRNTelvo("LAMP2", 1));
  ASSERT_TRUE(setValue_ZRNTelvo("FAN", 0.5f));
  ASSERT_TRUE(setValue_ZRNTelvo("STARTER", 1));
  FFB_setStrongness(0.8f);
  auto settled = [&] {
    auto f = cabin.sim().lastOutput(0);
    return f.size() == 48 && zrn::sim::getWord(f.data(), 28) == 511 && f[30] == 1 && f[33] == 204;
  };
  ASSERT_TRUE(eventually(settled, 2000));
  const std::vector<uint8_t> reference = cabin.sim().lastOutput(0);

  cabin.sim().recordOutputs(0, 200000);
  Toggler toggler;
  pf::Thread t;
  int error = 0;
  ASSERT_TRUE(pf::threadCreate(&t, toggleLamp, &toggler, &error));
  const uint64_t cyclesBefore = completedCycles();
  moduleExchangeBurst();  // on this, the host's, thread
  const uint64_t cyclesDuring = completedCycles() - cyclesBefore;
  toggler.stop = true;
  ASSERT_TRUE(pf::threadJoin(&t));
  ASSERT_TRUE(simulatorCaughtUp(cabin, 0));
  const auto frames = cabin.sim().recordedOutputs(0);
  cabin.sim().recordOutputs(0, 0);

  EXPECT_GT(cyclesDuring, 0u) << "the cycle did not run beside the burst";
  EXPECT_GT(toggler.writes.load(), 0);
  ASSERT_GE(frames.size(), 100u + cyclesDuring / 2);
  int lampOn = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::vector<uint8_t> f = frames[i];
    ASSERT_EQ(f.size(), 48u) << "frame " << i;
    lampOn += f[4] & 1;
    f[4] = static_cast<uint8_t>((f[4] & ~1) | (reference[4] & 1));  // LAMP1 is the one field that moves
    ASSERT_EQ(f, reference) << "frame " << i << " of " << frames.size() << " is not whole";
  }
  EXPECT_GT(lampOn, 0);
  EXPECT_TRUE(cabin.close());
}

TEST(CalibrationSteering, ColumnDrivenToItsCentreIsWrittenAroundIt) {
  Cabin cabin(steeringCabin(), {});
  ASSERT_EQ(cabin.start(), 1);
  FFB_setStrongness(0.2f);
  FFB_setSpeed(0.4f);
  cabin.sim().setAnalogInput(0, 0, 16384);  // WHEEL_HW at 5.0002 V on a 10 V channel
  ASSERT_TRUE(eventually([] { return getAIValueForCalibration_ZRNTelvo("WHEEL_HW") > 4.9f; }, 2000));
  const float centre = getAIValueForCalibration_ZRNTelvo("WHEEL_HW");
  cabin.sim().recordOutputs(0, 200000);
  EXPECT_EQ(setCalibration_ZRNTelvo("WHEEL_HW", 0.0f, 0.0f), 1);
  ASSERT_TRUE(simulatorCaughtUp(cabin, 0));
  const auto frames = cabin.sim().recordedOutputs(0);
  cabin.sim().recordOutputs(0, 0);

  // The frames carried the centring drive (strength 127, speed 255, road 127), then the
  // host's own strength and speed again.
  int driven = 0;
  for (const auto& f : frames)
    if (f.size() == 48 && f[33] == 127 && f[34] == 255 && f[36] == 127) ++driven;
  EXPECT_GE(driven, 200);  // two bursts of 100, and the cycle between them
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back()[33], 51);  // 0.2 x 255
  EXPECT_EQ(frames.back()[34], 102);
  EXPECT_EQ(frames.back()[36], 0);

  // Not in memory before the next start; in the file at once.
  EXPECT_EQ(zrn::cabin.signals.find("WHEEL_HW")->minValue.load(), 0.0f);
  EXPECT_EQ(zrn::cabin.signals.find("WHEEL_HW")->maxValue.load(), 10.0f);
  const std::string run = std::to_string(centre - 3.5f).substr(0, 4);  // FFB_VOLTAGERUN_FORCALIBRATION 7
  const std::string text = zrn::test::readFile(cabin.folder() + "/cabin.ini");
  const std::size_t at = text.find("IP_0_AI=WHEEL_HW:");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.compare(at, 21, "IP_0_AI=WHEEL_HW:" + run), 0) << text.substr(at, 60);
  EXPECT_NE(text.find(":0.000000:0\n", at), std::string::npos) << text.substr(at, 60);
  EXPECT_NE(cabin.log().find("setCalibration_ZRNTelvo: Columna de direcci"), std::string::npos);
  // The next start reads it.
  EXPECT_TRUE(cabin.close());
  ASSERT_EQ(cabin.start(), 1);
  EXPECT_NEAR(zrn::cabin.signals.find("WHEEL_HW")->minValue.load(), centre - 3.5f, 1e-5);
  EXPECT_NEAR(zrn::cabin.signals.find("WHEEL_HW")->maxValue.load(), centre + 3.5f, 1e-5);
  EXPECT_TRUE(cabin.close());
}

}  // namespace
}  // namespace zrn::e2e
