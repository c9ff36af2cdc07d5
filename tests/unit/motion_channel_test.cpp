// The MP_ operations: clamping, interpolation, axis handling and the command buffer.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "../support/cabin_config.h"
#include "core/state.h"
#include "link/link_state.h"
#include "link/motion.h"
#include "link/motion_channel.h"

namespace zrn {
namespace {

// The motion records and settings are globals, so they are reset on both sides of each test. The
// helpers copy a block's values into a vector so that a whole block can be compared at once.
class Motion : public ::testing::Test {
 protected:
  void SetUp() override { test::resetRecords(); }
  void TearDown() override { test::resetRecords(); }
  static std::vector<float> dynamic() {
    std::vector<float> v;
    for (const auto& x : process.motion.motionDynamic) v.push_back(x);
    return v;
  }
  static std::vector<float> bike() {
    std::vector<float> v;
    for (const auto& x : process.bikeMotion.bikeDynamic) v.push_back(x);
    return v;
  }
};

TEST_F(Motion, RumbleIsClampedIntoTheSelectedBlock) {
  // The effect is limited to 0 through 10, and frequency and intensity to 0 through 1.
  mpUpdateRumble(15, 2.0f, -1.0f);
  EXPECT_EQ(process.motion.rumbleEffect, 10);
  EXPECT_EQ(process.motion.rumbleFrequency, 1.0f);
  EXPECT_EQ(process.motion.rumbleIntensity, 0.0f);
  // This setting chooses the block that the calls below write to.
  cabin.settings.rmBike.rmBike = true;
  mpUpdateRumble(-3, 0.25f, 0.75f);
  EXPECT_EQ(process.bikeMotion.rumbleEffect, 0);
  EXPECT_EQ(process.bikeMotion.rumbleFrequency, 0.25f);
  EXPECT_EQ(process.bikeMotion.rumbleIntensity, 0.75f);
  EXPECT_EQ(process.motion.rumbleEffect, 10);  // the other block is left alone
  mpStopRumble();
  EXPECT_EQ(process.bikeMotion.rumbleEffect, 0);
  // Intensity is the telling check, since it was 0.75 before the stop; the effect was already 0
  // from the clamped -3.
  EXPECT_EQ(process.bikeMotion.rumbleIntensity, 0.0f);
}

TEST_F(Motion, PlayRumbleInterpolatesTheTableEntryEitherWay) {
  // The entry holds the effect, then intensity at level 0 and 1, then frequency at level 0 and 1.
  // Level 0.5 gives 0.8 + 0.5 * (0.2 - 0.8) = 0.5 and 0.1 + 0.5 * 0.4 = 0.3, one falling and one
  // rising.
  process.rumbleEffects[9] = RumbleEffect{4, 0.8f, 0.2f, 0.1f, 0.5f};
  mpPlayRumble(12, 0.5f);  // index clamped to 9
  EXPECT_EQ(process.motion.rumbleEffect, 4);
  EXPECT_FLOAT_EQ(process.motion.rumbleIntensity, 0.5f);
  EXPECT_FLOAT_EQ(process.motion.rumbleFrequency, 0.3f);
  mpPlayRumble(9, 3.0f);  // level clamped to 1
  EXPECT_FLOAT_EQ(process.motion.rumbleIntensity, 0.2f);
  EXPECT_FLOAT_EQ(process.motion.rumbleFrequency, 0.5f);
}

TEST_F(Motion, DynamicParametersFollowTheAxisSettings) {
  struct Case {
    // Permuting swaps the first value with the second and the third with the fourth. Inverting x
    // turns v into 1 - v for the second and third values, inverting y does so for the first and
    // fourth, and ignoring z holds the fifth at 0.5.
    bool permuted, xInv, yInv, zIgnored;
    float bottom0;
    std::vector<float> in, want;
  };
  const Case cases[] = {
      {false, false, false, false, 0, {0.1f, 0.9f, 0.2f, 0.8f, 0.3f}, {0.1f, 0.9f, 0.2f, 0.8f, 0.3f}},
      {true, false, false, false, 0, {0.1f, 0.9f, 0.2f, 0.8f, 0.5f}, {0.9f, 0.1f, 0.8f, 0.2f, 0.5f}},
      {false, true, false, false, 0, {0.1f, 0.9f, 0.2f, 0.8f, 0.3f}, {0.1f, 0.1f, 0.8f, 0.8f, 0.3f}},
      {false, false, true, true, 0, {0.1f, 0.9f, 0.2f, 0.8f, 0.3f}, {0.9f, 0.9f, 0.2f, 0.2f, 0.5f}},
      {false, false, false, false, 0.2f, {0.0f, 1.5f, 0.1f, -1.0f, 0.3f}, {0.2f, 1.0f, 0.2f, 0.0f, 0.3f}},
  };
  for (const auto& c : cases) {
    // Every switch is written for each case, because the settings would otherwise carry over from
    // the case before.
    cabin.settings.motion.permutedAxisXY = c.permuted;
    cabin.settings.motion.xAxisInverted = c.xInv;
    cabin.settings.motion.yAxisInverted = c.yInv;
    cabin.settings.motion.zAxisIgnored = c.zIgnored;
    // This limit is a floor for the first and third values: with 0.2, inputs 0.0 and 0.1 both
    // become 0.2, while the fourth still goes down to 0.
    cabin.settings.motion.axisLimits[0] = c.bottom0;
    mpUpdateDynamicParameters(c.in[0], c.in[1], c.in[2], c.in[3], c.in[4]);
    auto got = dynamic();
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-6f) << "case " << (&c - cases) << " k " << k;
  }
}

TEST_F(Motion, BikeParametersAddTheDeviationAndDeriveTheFourth) {
  cabin.settings.rmBike.rmBikeDesviation = 0.1f;
  // With a deviation of 0.1 the second value becomes 0.3 + 0.1 = 0.4, and the fourth 0.5 - 0.4 +
  // 0.6 = 0.7.
  mpUpdateDynamicParameters2(0.2f, 0.3f, 0.4f, 0.6f, 0.7f, 0.4f, 0.9f);
  // b gets the deviation; fourth = 0.5 - f + d.
  std::vector<float> want = {0.2f, 0.4f, 0.4f, 0.7f, 0.7f, 0.4f, 0.9f};
  auto got = bike();
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(got[k], want[k], 1e-6f) << k;
  cabin.settings.motion.axisLimits[5] = 0.3f;  // AXIS2 top: the third axis stays at or below 0.7
  mpUpdateDynamicParameters2(0.2f, 0.3f, 0.9f, 0.6f, 0.7f, 0.4f, 0.9f);
  EXPECT_NEAR(process.bikeMotion.bikeDynamic[2], 0.7f, 1e-6f);
  // The seventh value is held by the same top limit, 1 - 0.3.
  EXPECT_NEAR(process.bikeMotion.bikeDynamic[6], 0.7f, 1e-6f);
}

TEST_F(Motion, CommandBufferCarriesTheLastMotionParameters) {
  for (auto& v : process.motion.motionDynamic) v = 0.9f;
  updateMotionParameters(3, 7, 0.5f, 1.2f, 0.0f, 0.25f);
  // Byte 0 is the command code. Bytes 1 and 4 carry the whole numbers, limited to 2 and 1; the
  // others are levels clamped to 0 through 1, times 255 and cut, not rounded: 127.5 gives 127 and
  // 63.75 gives 63.
  const std::vector<uint8_t> want = {2, 2, 127, 255, 1, 0, 63, 0};
  EXPECT_EQ(std::vector<uint8_t>(linkProcess.motionCommand, linkProcess.motionCommand + 8), want);
  // The same call also brings the dynamic values back to the centre, 0.5.
  EXPECT_EQ(dynamic(), std::vector<float>(5, 0.5f));
  mpSendCommand(4);
  EXPECT_EQ(linkProcess.motionCommand[0], 2);  // ignored code: nothing changes
  mpSendCommand(5);
  EXPECT_EQ(linkProcess.motionCommand[0], 5);
  // Sending a code replaces byte 0 only, so the parameters written earlier go out with it.
  EXPECT_EQ(linkProcess.motionCommand[6], 63);

  cabin.settings.rmBike.rmBike = true;
  for (auto& v : process.bikeMotion.bikeDynamic) v = 0.9f;
  updateMotionParameters(-1, -5, -1.0f, 0.0f, 2.0f, 1.0f);
  EXPECT_EQ(std::vector<uint8_t>(linkProcess.motionCommand, linkProcess.motionCommand + 8),
            (std::vector<uint8_t>{2, 0, 0, 0, 0, 255, 255, 0}));
  EXPECT_EQ(bike(), (std::vector<float>{0.5f, 0.5f, 0.9f, 0.5f, 0.5f, 0.5f, 0.9f}));  // 3 and 7 kept

  // A NaN from the host has no byte value; it must not become an undefined conversion.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  updateMotionParameters(1, 1, nan, 0.5f, nan, nan);
  // The NaN levels become 0, and the 0.5 between them still gives 127.
  EXPECT_EQ(std::vector<uint8_t>(linkProcess.motionCommand, linkProcess.motionCommand + 8),
            (std::vector<uint8_t>{2, 1, 0, 127, 1, 0, 0, 0}));
}

TEST_F(Motion, LiveParametersAndFeedbackReadBack) {
  mpUpdateLiveParameter(3, 0.5f);
  mpUpdateLiveParameter(16, 1.0f);  // ignored
  mpUpdateLiveParameter(-1, 1.0f);
  EXPECT_EQ(process.motion.live[3], 127);
  process.motion.platformStatus = -3;
  process.motion.feedbackInt[1] = -7;
  // Parameter numbers run 3 ahead of this array's index, in the bike block too, where parameter 15
  // reads index 12. Numbers 16 and 18 read settings in the normal mode, but 16 reads 0 in bike
  // mode.
  process.motion.feedback[10] = 0.25f;  // feedback 13
  EXPECT_EQ(mpGetParameter(0), -3.0f);
  EXPECT_EQ(mpGetParameter(2), -7.0f);
  EXPECT_EQ(mpGetParameter(13), 0.25f);
  EXPECT_EQ(mpGetParameter(14), 0.0f);
  EXPECT_EQ(mpGetParameter(16), cabin.settings.motion.baseSpeed);
  EXPECT_EQ(mpGetParameter(18), cabin.settings.motion.baseParLateral);
  cabin.settings.rmBike.rmBike = true;
  process.bikeMotion.feedback[12] = 0.75f;  // feedback 15
  EXPECT_EQ(mpGetParameter(15), 0.75f);
  EXPECT_EQ(mpGetParameter(16), 0.0f);
  mpUpdateLiveParameter(0, 1.0f);
  EXPECT_EQ(process.bikeMotion.live[0], 255);
  // These fields were written directly, so they are put back by hand; the checks above are
  // EXPECTs, which don't return early, so this point is reached.
  process.motion.platformStatus = 0;
  process.motion.feedbackInt[1] = 0;
  process.motion.feedback[10] = 0;
  process.motion.live[3] = 0;
  process.bikeMotion.feedback[12] = 0;
  process.bikeMotion.live[0] = 0;
}

}  // namespace
}  // namespace zrn
