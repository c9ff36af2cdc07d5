/*
 * Checks how the force feedback exports turn floats and flags into the bytes of a shared block,
 * and how that block reaches the output frames. The export calls write into process.ffb,
 * ffbBlockBytes lays those fields out in order, and build returns a module's frame with the block
 * inside. Two calibration flags decide which exports may write. The fixture resets the shared
 * records around each test, but within a test the values carry over from step to step.
 */
#include <cmath>
#include <limits>

#include "core/state.h"
#include "frames_fixture.h"
#include "link/ffb_channel.h"

namespace zrn {
namespace {

class Ffb : public test::LinkTest {};

TEST_F(Ffb, ScalingOfBytesAndFlags) {
  struct Case {
    float x;
    uint8_t byte;
  } cases[] = {{0.5f, 127}, {1.7f, 255}, {-2.0f, 0}, {1.0f, 255}, {0.0f, 0}, {0.999f, 254},
               {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) {
    // Each export must limit to 0..1, multiply by 255 and cut the fraction: 0.999 gives 254.745,
    // hence 254. NaN has to end as 0, since converting it straight to an integer is undefined.
    ffbSetStrongness(c.x);
    EXPECT_EQ(process.ffb.ffbStrengthByte, c.byte) << c.x;
    ffbSetSpeed(c.x);
    EXPECT_EQ(process.ffb.ffbSpeedByte, c.byte) << c.x;
    ffbUpdateWheelParameters(c.x, 0.0f, c.x);
    EXPECT_EQ(process.ffb.wheelByte1, c.byte);
    EXPECT_EQ(process.ffb.wheelByte3, c.byte);
    ffbUpdateRoadParameters(0.0f, c.x);
    EXPECT_EQ(process.ffb.roadByte2, c.byte);
  }
  ffbSetStrongness(1.7f);
  // The stored setting is the limited value, not the 1.7 passed in.
  EXPECT_EQ(cabin.settings.ffb.strength, 1.0f);
  ffbSetSpeed(0.25f);
  EXPECT_EQ(cabin.settings.ffb.speed, 0.25f);
  for (int n : {5, 1, 0, -3}) {
    ffbSetActive(n);
    ffbSetLock(n);
    ffbSetVehicleStarted(n);
    // Any count from 1 up means on, while zero and negative numbers mean off.
    const uint8_t want = n >= 1 ? 1 : 0;
    EXPECT_EQ(process.ffb.ffbActive, want);
    EXPECT_EQ(process.ffb.ffbLock, want);
    EXPECT_EQ(process.ffb.vehicleStartedByte, want);
  }
  process.ffb.ffbStatus = -7;
  EXPECT_EQ(ffbGetStatus(), -7);
}

TEST_F(Ffb, SpeedByteMathBehaviours) {
  struct Case {
    int behaviour;
    float mul, add, a;
    uint8_t want;
  } cases[] = {
      {4, 1, 0, 0.5f, 63},    // 0.25 x 255
      {3, 2, 0, 0.36f, 255},  // 1.2, clamped
      {0, 1, 0, 0.5f, 127},   {1, 0.5f, 0, 0.0f, 127},  // e^0 x 0.5
      {2, 1, 0, -1.0f, 0},    // log of a negative: NaN gives 0
      {2, 1, 1, 1.0f, 255},   {0, 1, -0.5f, 0.75f, 63}, {9, 1, 0, 0.2f, 51},
  };
  // The behaviour is applied first, then the multiplier, the addend and the limits: behaviour 2
  // takes log 1 = 0, adds 1 and gives 255. An unknown behaviour such as 9 acts like 0 and passes
  // the value on, so 0.2 gives 51.
  for (const Case& c : cases) {
    process.ffb.ffbMathBehavior = c.behaviour;
    process.ffb.mathMultiplier = c.mul;
    process.ffb.mathAddend = c.add;
    ffbUpdateDynamicParameters(c.a, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(process.ffb.speedByte, c.want) << c.behaviour << " " << c.a;
    EXPECT_EQ(process.vehicleSpeedRaw, c.a);
  }
  // Only the first argument goes through the behaviour. The other four are just scaled, for
  // example 0.1 x 255 = 25.5, cut to 25.
  EXPECT_EQ(process.ffb.dynamicByte2, 25);
  EXPECT_EQ(process.ffb.dynamicByte3, 51);
  EXPECT_EQ(process.ffb.dynamicByte4, 76);
  EXPECT_EQ(process.ffb.dynamicByte5, 102);
}

TEST_F(Ffb, CalibrationFlagsGateTheExports) {
  // While this flag is set, the road, dynamic and on/off exports write nothing, but the strength
  // still gets through.
  cabin.autoCalActive = true;
  ffbUpdateRoadParameters(1, 1);
  ffbSetActive(1);
  ffbSetLock(1);
  ffbSetVehicleStarted(1);
  ffbUpdateDynamicParameters(0.7f, 1, 1, 1, 1);
  ffbSetStrongness(1.0f);
  EXPECT_EQ(process.ffb.roadByte1, 0);
  EXPECT_EQ(process.ffb.ffbActive + process.ffb.ffbLock + process.ffb.vehicleStartedByte, 0);
  EXPECT_EQ(process.ffb.dynamicByte2, 0);
  EXPECT_EQ(process.vehicleSpeedRaw, 0.7f);  // recorded even while gated
  EXPECT_EQ(process.ffb.ffbStrengthByte, 255);
  // The ungated forms act regardless.
  ffbRoadParametersUngated(1, 0.5f);
  ffbDynamicParametersUngated(1, 1, 0, 0, 0);
  EXPECT_EQ(process.ffb.roadByte1, 255);
  EXPECT_EQ(process.ffb.roadByte2, 127);
  EXPECT_EQ(process.ffb.speedByte, 255);
  cabin.autoCalActive = false;

  // This flag closes a different set: strength, speed and the active flag are held, while road and
  // wheel stay open.
  cabin.autoCalBusy = true;
  ffbSetStrongness(0.0f);
  ffbSetSpeed(1.0f);
  ffbSetActive(1);
  ffbUpdateRoadParameters(0, 0);
  // Still the 255 from the first half, so the call with 0 was dropped.
  EXPECT_EQ(process.ffb.ffbStrengthByte, 255);
  EXPECT_EQ(process.ffb.ffbSpeedByte, 0);
  EXPECT_EQ(process.ffb.ffbActive, 0);
  EXPECT_EQ(process.ffb.roadByte1, 0);  // road parameters still work while busy
  ffbUpdateWheelParameters(1, 1, 1);  // never gated
  EXPECT_EQ(process.ffb.wheelByte2, 255);
}

TEST_F(Ffb, SteeringPosition) {
  // The position is scaled by 4095: 0.5 gives 2047.5, cut to 2047.
  ffbUpdateSteeringPosition(0.5f);
  EXPECT_EQ(process.ffb.ffbPosition, 2047);
  ffbUpdateSteeringPosition(2.0f);  // not clamped without the rig deviation: low 16 bits of 8190
  EXPECT_EQ(process.ffb.ffbPosition, 8190);
  ffbUpdateSteeringPosition(std::numeric_limits<float>::infinity());
  EXPECT_EQ(process.ffb.ffbPosition, 0xFFFF);  // saturated, then the low 16 bits
  cabin.settings.rmBike.rmBike = true;
  cabin.settings.rmBike.rmSteeringDesviation = 0.1f;
  // With the rig on, the deviation is added and the sum limited: 0.95 + 0.1 = 1.05 becomes 1,
  // hence 4095.
  ffbUpdateSteeringPosition(0.95f);
  EXPECT_EQ(process.ffb.ffbPosition, 4095);
  ffbUpdateSteeringPosition(-0.5f);
  EXPECT_EQ(process.ffb.ffbPosition, 0);
  cabin.settings.rmBike.rmBike = false;
  cabin.settings.rmBike.rmSteeringDesviation = 0.0f;
}

TEST_F(Ffb, BlockBytesAndFrameMask) {
  ffbSetActive(1);
  ffbSetStrongness(1.0f);
  ffbSetLock(1);
  ffbUpdateSteeringPosition(1.0f);
  process.ffb.ffbMathBehavior = 3;
  process.ffb.mathMultiplier = 2.0f;  // 0x40000000
  process.ffb.ffbStatus = -2;
  ffbUpdateWheelParameters(0, 0, 1);
  uint8_t b[kFfbBlockSize];
  ffbBlockBytes(b);
  // Multi-byte fields are little-endian: position 4095 is FF 0F at offset 4, and the multiplier
  // 0x40000000 ends in 0x40 at offset 15. The status closes the block with its low byte, so -2
  // reads FE.
  const uint8_t want[kFfbBlockSize] = {1, 255, 0, 0, 0xFF, 0x0F, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0,
                                       1, 0,   0, 0, 0,    0,    0, 0, 0, 0, 0, 255, 0xFE};
  for (int i = 0; i < kFfbBlockSize; ++i) EXPECT_EQ(b[i], want[i]) << i;

  // FFB_ENABLED off masks the active byte in types 2, 4, 5, 7 but not in type 8.
  cabin.settings.ffb.enabled = false;
  const int types[] = {2, 4, 5, 7, 8};
  // Offset of the active byte, the first of the block, in the frame of each type above.
  const int activeAt[] = {32, 22, 30, 52, 34};
  for (int i = 0; i < 5; ++i) {
    addModule(i, types[i]);
    // at() throws when a frame comes back empty or too short, so a missing frame fails the test
    // instead of reading past its end.
    EXPECT_EQ(build(i).at(activeAt[i]), types[i] == 8 ? 1 : 0) << types[i];
  }
  cabin.settings.ffb.enabled = true;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(build(i).at(activeAt[i]), 1) << types[i];
}

}  // namespace
}  // namespace zrn
