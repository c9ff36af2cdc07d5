// The steering and motion parameters a host sets before the first start, or between a
// close and the next start, as the controller frames and motion commands of that start
// carry them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/state.h"
#include "tests/e2e/cabin.h"
#include "tools/sim/codec.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

constexpr int kMotion = 2;  // the type-5 module: force-feedback section at 30, motion at 46
constexpr std::size_t kMotionFrame = 104;

// The first controller frame the simulator received since recording began.
std::vector<uint8_t> firstFrame(Cabin& cabin) {
  EXPECT_TRUE(eventually([&] { return !cabin.sim().recordedOutputs(kMotion).empty(); }, 2000));
  for (const auto& f : cabin.sim().recordedOutputs(kMotion))
    if (f.size() == kMotionFrame) return f;
  return {};
}

struct Expected {
  uint8_t active, lock, road1, road2, speed, wheel1, wheel2, dyn2, dyn3, dyn4, dyn5, wheel3;
  uint8_t rumbleEffect, live2;
  uint16_t rumbleFrequency, rumbleIntensity;
};

void expectFrame(const std::vector<uint8_t>& f, const Expected& e) {
  ASSERT_EQ(f.size(), kMotionFrame);
  EXPECT_EQ(f[30], e.active);  // FFB_ENABLED on
  EXPECT_EQ(f[31], 63);   // FFB_STRONGNESS 0.25: the configuration sets it at every start
  EXPECT_EQ(f[32], 191);  // FFB_SPEED 0.75
  EXPECT_EQ(f[33], e.lock);
  EXPECT_EQ(f[34], e.road1);
  EXPECT_EQ(f[35], e.road2);
  EXPECT_EQ(f[36], 1);  // FFB_setVehicleStarted
  EXPECT_EQ(f[37], e.speed);
  EXPECT_EQ(f[38], e.wheel1);
  EXPECT_EQ(f[39], e.wheel2);
  EXPECT_EQ(f[40], e.dyn4);
  EXPECT_EQ(f[41], e.dyn2);
  EXPECT_EQ(f[42], e.dyn5);
  EXPECT_EQ(f[43], e.dyn3);
  EXPECT_EQ(f[44], e.wheel3);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(zrn::sim::getWord(f.data(), 46 + 2 * i), 2047) << i;  // start: 0.5
  EXPECT_EQ(f[56], e.rumbleEffect);
  EXPECT_EQ(zrn::sim::getWord(f.data(), 58), e.rumbleFrequency);
  EXPECT_EQ(zrn::sim::getWord(f.data(), 60), e.rumbleIntensity);
  EXPECT_EQ(f[90], e.live2);
}

const std::vector<uint8_t> kBaseCommand = {2, 1, 127, 38, 0, 127, 127, 0};  // the configuration's

TEST(HostParameters, SetBeforeAStartTheyTravelInItsFirstFramesAndStayForTheNext) {
  auto modules = twoModules();
  modules.push_back(motionModule("127.0.0.5"));
  CabinOptions o;
  o.extra = "[FFB_SETTINGS]\nFFB_ENABLED=true\nFFB_STRONGNESS=0.25\nFFB_SPEED=0.75\n";
  Cabin cabin(modules, o, /*listenCommands=*/true);

  // Every parameter, before the start.
  FFB_setStrongness(0.875f);  // the start's configuration wins over these two
  FFB_setSpeed(0.125f);
  FFB_setActive(1);
  FFB_setLock(1);
  FFB_setVehicleStarted(1);
  FFB_updateWheelParameters(0.125f, 0.25f, 0.375f);
  FFB_updateSteeringPosition(0.5f);
  FFB_updateRoadParameters(0.5f, 0.625f);
  FFB_updateDynamicParameters(0.75f, 0.875f, 1.0f, 0.0625f, 0.25f);
  MP_updateRumble(3, 0.25f, 0.75f);
  MP_updateLiveParameter(2, 0.5f);
  MP_updateDynamicParameters(0.1f, 0.2f, 0.3f, 0.4f, 0.6f);  // a start sets them to 0.5
  MP_updateDynamicParameters2(0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f, 0.8f);
  MP_updateMotionParameters(1, 2, 0.25f, 0.5f, 0.75f, 1.0f);  // a command before a start reaches nobody
  MP_sendCommand(5);

  cabin.sim().recordOutputs(kMotion, 8);
  ASSERT_EQ(cabin.start(), 1);
  Expected e{1, 1, 127, 159, 191, 31, 63, 223, 255, 15, 63, 95, 3, 127, 1023, 3071};
  expectFrame(firstFrame(cabin), e);
  EXPECT_EQ(process.ffb.ffbPosition, 2047);  // carried by type 8 only
  EXPECT_EQ(process.vehicleSpeedRaw, 0.75f);
  ASSERT_TRUE(eventually([&] { return cabin.sim().commandCount() == 5; }, 1000));
  EXPECT_EQ(cabin.sim().lastCommand(), kBaseCommand);  // the start's base parameters only
  ASSERT_TRUE(cabin.close());

  // Some changed between the close and the next start; the others stay.
  FFB_setLock(0);
  FFB_updateRoadParameters(0.0625f, 1.0f);
  MP_updateRumble(7, 0.5f, 0.125f);
  MP_updateLiveParameter(2, 1.0f);
  MP_updateDynamicParameters(0.9f, 0.9f, 0.9f, 0.9f, 0.9f);
  MP_sendCommand(1);

  cabin.sim().recordOutputs(kMotion, 0);
  cabin.sim().recordOutputs(kMotion, 8);
  ASSERT_EQ(cabin.start(), 1);
  e.active = 0;  // close switched the steering force off
  e.lock = 0;
  e.road1 = 15;
  e.road2 = 255;
  e.rumbleEffect = 7;
  e.rumbleFrequency = 2047;
  e.rumbleIntensity = 511;
  e.live2 = 255;
  expectFrame(firstFrame(cabin), e);
  EXPECT_EQ(process.ffb.ffbPosition, 2047);
  ASSERT_TRUE(eventually([&] { return cabin.sim().commandCount() == 10; }, 1000));
  EXPECT_EQ(cabin.sim().lastCommand(), kBaseCommand);
  EXPECT_TRUE(cabin.close());
}

}  // namespace
}  // namespace zrn::e2e
