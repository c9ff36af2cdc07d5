// Machine controls and brake retarder: the reset row, the retarder stages, the emulated
// ignition key on the test clock, the speed-adaptive steering and the squared brake.
#include <gtest/gtest.h>

#include <cmath>

#include "cabin/cabin_state.h"
#include "core/state.h"
#include "tests/unit/cabin_fixture.h"

namespace zrn::testing {
namespace {

// Every name here is latched to 1 and must read 0 after one cycle with RESET at 1. OTHER is left
// out on purpose: it shows that the reset clears this row and not every signal.
constexpr const char* kControls[] = {"PARADA", "FMANO",     "LUZWORK",   "RALENTI",  "LIEBRE", "KEY1", "KEY2",
                                     "BOOM",   "SWING",     "PESADA",    "POTENCIA1", "POTENCIA2", "BLOQAGUI",
                                     "WIPER"};

class Machine : public CabinFixture {};

TEST_F(Machine, ResetReleasesTheRowOfControlsOnlyAtExactlyOne) {
  test::CabinConfig c = cabinConfig();
  c.set("OTHER_SETTINGS", "KOLDRUM_LITE_HACK", "true");
  load(c);
  auto latchAll = [] {
    for (const char* n : kControls) setValue(n, 1);
    setValue("OTHER", 1);
  };
  latchAll();
  set("RESET", 0.99f);
  cycle();
  for (const char* n : kControls) EXPECT_EQ(raw(n), 1) << n;
  set("RESET", 1);
  // The controls are latched again before each cycle while RESET stays at 1, so the reset has to
  // act on its level and not only on the change to 1.
  for (int i = 0; i < 3; ++i) {
    latchAll();
    cycle();
    for (const char* n : kControls) EXPECT_EQ(raw(n), 0) << n << " cycle " << i;
    EXPECT_EQ(raw("OTHER"), 1);
  }
}

// The same RESET value without KOLDRUM_LITE_HACK must leave PARADA latched.
TEST_F(Machine, ResetNeedsItsOption) {
  load(cabinConfig());
  setValue("PARADA", 1);
  set("RESET", 1);
  cycle();
  EXPECT_EQ(raw("PARADA"), 1);
}

TEST_F(Machine, RetarderStagesFollowTheBrakeWhileMoving) {
  test::CabinConfig c = cabinConfig();
  c.set("OTHER_SETTINGS", "BRAKE_RETARDER", "true").set("OTHER_SETTINGS", "PARABOLIC_BRAKE", "false");
  load(c);
  addVirtual("BRAKE");
  // Stages fill up from RET1, so 3 stages means RET1 to RET3 on and RET4 and RET5 off. A brake of
  // 0.05 still gives none and 0.08 gives one. The speed limit is strict too: with the brake at
  // 0.45, speed byte 25 gives no stage and 26 gives all five.
  const struct {
    float brake;
    int speed;
    int stages;
  } cases[] = {{0.08f, 200, 1}, {0.25f, 200, 3}, {0.35f, 200, 4}, {0.45f, 200, 5}, {0.9f, 200, 5},
               {0.04f, 200, 0}, {0.05f, 200, 0}, {0.45f, 25, 0},  {0.45f, 26, 5}, {0.45f, 0, 0}};
  for (const auto& k : cases) {
    setValue("BRAKE", k.brake);
    process.ffb.speedByte = static_cast<uint8_t>(k.speed);
    cycle();
    const char* names[] = {"RET1", "RET2", "RET3", "RET4", "RET5"};
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(val(names[i]), i < k.stages ? 1.0f : 0.0f) << names[i] << " brake " << k.brake << " speed " << k.speed;
  }
}

TEST_F(Machine, RetarderWidthOfZeroGivesAllStagesWithoutDividing) {
  test::CabinConfig c = cabinConfig();
  c.set("OTHER_SETTINGS", "BRAKE_RETARDER", "true")
      .set("OTHER_SETTINGS", "BRAKE_RETARDER_WIDTH", "0")
      .set("OTHER_SETTINGS", "PARABOLIC_BRAKE", "false");
  load(c);
  addVirtual("BRAKE");
  setValue("BRAKE", 0.5f);
  process.ffb.speedByte = 200;
  cycle();
  EXPECT_EQ(val("RET5"), 1.0f);
}

// Each test starts with the key button configured, the engine signal at 0 and the clock at 10000
// ms. Time moves only through clock.advanceMs, either in trace or in the test itself, so the edges
// of each delay can be hit exactly.
class KeyButton : public CabinFixture {
 protected:
  void SetUp() override {
    CabinFixture::SetUp();
    test::CabinConfig c = cabinConfig();
    c.set("OTHER_SETTINGS", "KEY_WITH_BUTTON", "true").set("OTHER_SETTINGS", "PARABOLIC_BRAKE", "false");
    load(c);
    addVirtual("BRAKE");
    addVirtual("GEAR");
    setValue("ENGINEON", 0);
    clock.setMs(10000.0);  // well after the time fields' zero
  }
  void press(bool on) { set("KEY", on ? 1.0f : 0.0f); }
  // Cycles every 10 ms of the test clock; returns the (KEY1, KEY2) trace at each change.
  std::vector<std::pair<double, std::pair<float, float>>> trace(double ms) {
    std::vector<std::pair<double, std::pair<float, float>>> out;
    const double t0 = clock.nowMs();
    // No key state looks like this pair, so the first cycle is recorded even when both keys read
    // 0.
    std::pair<float, float> last{-1, -1};
    // The end is included and the clock advances after each cycle: trace(1200) runs 121 cycles and
    // leaves the clock 1210 ms further on.
    for (double t = 0; t <= ms; t += 10) {
      cycle();
      std::pair<float, float> now{val("KEY1"), val("KEY2")};
      if (now != last) out.push_back({clock.nowMs() - t0, now});
      last = now;
      clock.advanceMs(10);
    }
    return out;
  }
};

// On the 10 ms grid the changes fall at 0, 510 and 1020 ms. The next would come at 1530 ms, past
// the 1200 ms traced, hence exactly three entries.
TEST_F(KeyButton, HeldButtonTogglesIgnitionEveryHalfSecond) {
  press(true);
  const auto t = trace(1200);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].first, 0.0);
  EXPECT_EQ(t[0].second, std::make_pair(1.0f, 0.0f));
  EXPECT_GT(t[1].first, 500.0);  // more than 0.5 s after the toggle, at the next cycle
  EXPECT_LE(t[1].first, 510.0);
  EXPECT_EQ(t[1].second, std::make_pair(0.0f, 0.0f));
  EXPECT_GT(t[2].first - t[1].first, 500.0);
  EXPECT_LE(t[2].first - t[1].first, 510.0);
}

// The toggle at 0 ms starts the half second. The second press at 300 ms falls inside it and is
// ignored, but as the button stays down, the cycle at 600 ms switches KEY1 off.
TEST_F(KeyButton, ShortPressCloseToTheLastToggleIsIgnored) {
  press(true);
  cycle();
  press(false);
  clock.advanceMs(300);
  cycle();
  press(true);
  cycle();
  EXPECT_EQ(val("KEY1"), 1.0f);  // not toggled back
  clock.advanceMs(300);
  cycle();
  EXPECT_EQ(val("KEY1"), 0.0f);
}

// The button is down for a single cycle and the clock does not move before the trace, so the
// sequence must carry on without the button. Cranking starts at 510 ms and ends at 3020 ms, inside
// the 4000 ms traced.
TEST_F(KeyButton, StartSequenceWithTheBrakePressedCranksAndReleases) {
  setValue("BRAKE", 0.5f);
  setValue("GEAR", 0);
  press(true);
  cycle();
  press(false);
  const auto t = trace(4000);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].second, std::make_pair(1.0f, 0.0f));  // ignition at once
  EXPECT_GT(t[1].first, 500.0);  // cranking after more than 0.5 s
  EXPECT_LE(t[1].first, 510.0);
  EXPECT_EQ(t[1].second, std::make_pair(1.0f, 1.0f));
  EXPECT_GT(t[2].first - t[1].first, 2500.0);  // and 2.5 s more
  EXPECT_LE(t[2].first - t[1].first, 2510.0);
  EXPECT_EQ(t[2].second, std::make_pair(1.0f, 0.0f));
  EXPECT_FALSE(logicProcess.keySequenceActive);
}

TEST_F(KeyButton, NoStartInGear) {
  setValue("BRAKE", 0.5f);
  setValue("GEAR", 2);
  press(true);
  trace(2000);
  EXPECT_EQ(val("KEY1"), 0.0f);
  EXPECT_EQ(val("KEY2"), 0.0f);
}

// After the first sequence ends near 3020 ms the held button starts another, and at 3100 ms that
// one is still in its half second of ignition, so KEY2 is 0. The second trace runs past its end,
// where the button meets a running engine.
TEST_F(KeyButton, HeldButtonAfterTheSequenceRestartsOrStopsTheEngine) {
  setValue("BRAKE", 0.5f);
  setValue("GEAR", 0);
  press(true);
  trace(3100);  // the first sequence ends after about 3 s; the button is still held
  EXPECT_TRUE(logicProcess.keySequenceActive) << "a new sequence starts at once";
  EXPECT_EQ(val("KEY2"), 0.0f);
  setValue("ENGINEON", 1);  // the engine runs before the second sequence ends
  trace(3200);
  EXPECT_FALSE(logicProcess.keySequenceActive);
  EXPECT_EQ(val("KEY1"), 0.0f) << "the held button stops the running engine";
  EXPECT_EQ(val("KEY2"), 0.0f);
}

// KEY1 is put back to 1 by hand to make a second stop visible. At 900 ms the stop is held back; at
// 1100 ms it is allowed again.
TEST_F(KeyButton, EngineStopAtMostOncePerSecond) {
  setValue("ENGINEON", 1);
  setValue("KEY1", 1);
  press(true);
  cycle();
  EXPECT_EQ(val("KEY1"), 0.0f);
  setValue("KEY1", 1);
  clock.advanceMs(900);
  cycle();
  EXPECT_EQ(val("KEY1"), 1.0f);
  clock.advanceMs(200);
  cycle();
  EXPECT_EQ(val("KEY1"), 0.0f);
}

// With the signal present, a held button toggles at 0, 510 and 1020 ms and would leave KEY1 at 1
// after 1500 ms. Reading 0 here therefore shows that no toggling took place.
TEST_F(KeyButton, MissingEngineSignalNeverToggles) {
  cabin.signals.erase("ENGINEON");
  press(true);
  trace(1500);
  EXPECT_EQ(val("KEY1"), 0.0f);
}

TEST_F(Machine, SpeedAdaptiveSteeringAndSquaredBrake) {
  test::CabinConfig c = cabinConfig();
  c.set("FFB_SETTINGS", "FFB_ENABLED", "true").set("FFB_SETTINGS", "ADAPTATIVE_WHEEL_SIGNAL_MULTIPLIER", "1");
  load(c);
  // At speed 1 the distance from the middle, 0.5, is squared and keeps its side: 1.0 gives 0.5 +
  // 0.25 = 0.75, and 0.25 gives 0.5 - 0.0625 = 0.4375. Speed 0 and a speed that is not a number
  // pass the wheel through unchanged.
  const struct {
    float speed, hw, wheel;
  } cases[] = {{1, 1.0f, 0.75f}, {1, 0.75f, 0.5625f}, {1, 0.25f, 0.4375f}, {1, 0.5f, 0.5f},
               {0, 0.8f, 0.8f},  {0, 0.1f, 0.1f},     {NAN, 0.8f, 0.8f}};
  for (const auto& k : cases) {
    process.vehicleSpeedRaw = k.speed;
    set("WHEEL_HW", k.hw);
    set("BRAKE_HW", k.hw);
    cycle();
    EXPECT_FLOAT_EQ(val("WHEEL"), k.wheel) << "speed " << k.speed << " hardware " << k.hw;
    EXPECT_FLOAT_EQ(val("BRAKE"), k.hw * k.hw) << k.hw;
  }
}

}  // namespace
}  // namespace zrn::testing
