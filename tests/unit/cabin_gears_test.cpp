// Gear selection: the two-axis decoder by lever type, the range and splitter latches, the
// clutch hysteresis, the clutch and engine-speed locks, the keyboard gear, the USB lever.
#include <gtest/gtest.h>

#include "cabin/cabin_state.h"
#include "config/devices.h"
#include "core/state.h"
#include "tests/unit/cabin_fixture.h"

namespace zrn::testing {
namespace {

class Gears : public CabinFixture {
 protected:
  void loadLever(int type, const char* extra = nullptr, const char* extraValue = nullptr) {
    test::CabinConfig c = cabinConfig();
    c.set("GEAR2AXIS_SETTINGS", "GEAR", "true").set("GEAR2AXIS_SETTINGS", "GEAR_TYPE", std::to_string(type));
    if (extra) c.set("GEAR2AXIS_SETTINGS", extra, extraValue);
    load(c);
  }
  // Lever type 1 with the engine-speed lock, selected by the mode signals too.
  void loadEngineSpeedLock() {
    test::CabinConfig c = cabinConfig();
    c.set("GEAR2AXIS_SETTINGS", "GEAR", "true")
        .set("GEAR2AXIS_SETTINGS", "GEAR_TYPE", "1")
        .set("GEAR2AXIS_SETTINGS", "LOCK_SYSTEM_ENABLED", "true")
        .set("GEAR2AXIS_SETTINGS", "LOCK_MODE", "1");
    load(c);
    set("LOCKMOD0", 1);
    set("LOCKMOD1", 1);
  }
  void lever(float x, float y) {
    set("GEARX", x);
    set("GEARY", y);
  }
};

struct LeverCase {
  int type;
  float x, y;
  int gear;
};

TEST_F(Gears, DecoderGivesTheGearOfEachLeverPosition) {
  const LeverCase cases[] = {
      // three fixed columns
      {0, 0.2f, 0.1f, 1}, {0, 0.2f, 0.9f, 2}, {0, 0.5f, 0.1f, 3}, {0, 0.5f, 0.9f, 4},
      {0, 0.9f, 0.1f, 5}, {0, 0.9f, 0.9f, -1}, {0, 0.1f, 0.5f, 0}, {0, 0.9f, 0.58f, 0},
      // configurable columns, range not latched
      {1, 0.2f, 0.1f, 1}, {1, 0.0f, 0.9f, -2}, {1, 0.0f, 0.1f, -1}, {1, 0.4f, 0.1f, 0},
      {1, 0.6f, 0.9f, 4}, {1, 0.8f, 0.1f, 5}, {1, 1.0f, 0.9f, 8}, {1, 0.2f, 0.5f, 0},
      // one axis
      {2, 0.0f, 0.8f, 3}, {2, 0.0f, 0.75f, 2}, {2, 0.0f, 0.5f, 1}, {2, 0.9f, 0.25f, 0},
      // six speeds: any other column is 5 and 6, reverse only backwards
      {3, 0.9f, 0.1f, 5}, {3, 0.9f, 0.9f, 6}, {3, 0.0f, 0.9f, -1}, {3, 0.0f, 0.1f, 0},
      {3, 0.6f, 0.9f, 4},
      // unknown layout
      {7, 0.2f, 0.1f, 0},
  };
  for (const LeverCase& c : cases) {
    loadLever(c.type);
    lever(c.x, c.y);
    EXPECT_EQ(twoAxisLeverGear(), c.gear) << "type " << c.type << " x " << c.x << " y " << c.y;
  }
}

TEST_F(Gears, EngagedSignalFollowsTheLeverEndsForTypesWithColumns) {
  const struct {
    int type;
    float y;
    float engaged;
  } cases[] = {{1, 0.1f, 1}, {1, 0.95f, 1}, {1, 0.5f, 0}, {1, 0.7f, 0}, {3, 0.85f, 1}, {0, 0.1f, 0}};
  for (const auto& c : cases) {
    loadLever(c.type);
    lever(0.4f, c.y);  // no column: the gear is 0, the engaged signal is written anyway
    twoAxisLeverGear();
    EXPECT_EQ(val("GEARIN"), c.engaged) << "type " << c.type << " y " << c.y;
  }
}

TEST_F(Gears, MissingAxisGivesNeutral) {
  loadLever(0, "GEARX_SIGNALNAME", "NOSUCH");
  lever(0.2f, 0.1f);
  EXPECT_EQ(twoAxisLeverGear(), 0);
  cycle();
  EXPECT_EQ(val("GEAR"), 0.0f);
}

TEST_F(Gears, RangeLatchesOnlyInNeutralAndAddsFour) {
  loadLever(1, "LOCK_SYSTEM_ENABLED", "false");
  set("GAMASW_HW", 1);
  lever(0.2f, 0.1f);  // in gear: the switch is not taken yet
  cycle();
  EXPECT_EQ(val("GEAR"), 1.0f);
  EXPECT_EQ(val("GAMASW"), 0.0f);
  lever(0.2f, 0.5f);  // neutral: latched
  cycle();
  EXPECT_EQ(val("GAMASW"), 1.0f);
  lever(0.2f, 0.1f);
  cycle();
  EXPECT_EQ(val("GEAR"), 5.0f);
  set("GAMASW_HW", 0);  // moved while in gear: no effect
  cycle();
  EXPECT_EQ(val("GEAR"), 5.0f);
}

TEST_F(Gears, SplitterFollowsOnlyWithTheClutchPressed) {
  loadLever(1);
  set("GEARSW_HW", 1);
  set("CLUTCH", 0.0f);
  cycle();
  EXPECT_EQ(val("GEARSW_M"), 0.0f);
  set("CLUTCH", 0.9f);
  cycle();
  EXPECT_EQ(val("GEARSW_M"), 1.0f);
}

TEST_F(Gears, ClutchHysteresisKeepsItsStateInsideTheBand) {
  loadLever(0);
  const struct {
    float clutch;
    bool pressed;
  } steps[] = {{0.6f, false}, {0.75f, true}, {0.4f, true}, {0.31f, true}, {0.25f, false}, {0.6f, false}};
  for (const auto& s : steps) {
    set("CLUTCH", s.clutch);
    cycle();
    EXPECT_EQ(logicCabin.lockClutchPressed, s.pressed) << s.clutch;
  }
}

TEST_F(Gears, LockModeSignalsAndTheClutchLock) {
  loadLever(1, "LOCK_SYSTEM_ENABLED", "true");
  lever(0.2f, 0.1f);  // gear 1, engaged
  // Clutch lock (mode 0): gear only while engaged; locked while the clutch is released.
  set("LOCKMOD0", 1);
  set("LOCKMOD1", 0);
  cycle();
  EXPECT_EQ(val("GEAR"), 1.0f);
  EXPECT_EQ(raw("GLOCK"), 1);
  set("CLUTCH", 0.9f);
  cycle();
  EXPECT_EQ(raw("GLOCK"), 0);
  // Both mode signals 0: lock off, the gear passes, output 0.
  set("LOCKMOD0", 0);
  cycle();
  EXPECT_FALSE(logicCabin.lockEnabled);
  EXPECT_EQ(raw("GLOCK"), 0);
  // 0 and 1 is no mode: nothing changes.
  set("LOCKMOD1", 1);
  cycle();
  EXPECT_FALSE(logicCabin.lockEnabled);
  // The host's request forces the lock whatever the mode.
  setValue("GLOCKV", 1);
  cycle();
  EXPECT_EQ(raw("GLOCK"), 1);
}

TEST_F(Gears, InvertedLockOutputIsZeroWhenLocked) {
  test::CabinConfig c = cabinConfig();
  c.set("GEAR2AXIS_SETTINGS", "GEAR", "true")
      .set("GEAR2AXIS_SETTINGS", "GEAR_TYPE", "1")
      .set("GEAR2AXIS_SETTINGS", "LOCK_SYSTEM_INVERTED", "true");
  load(c);
  setValue("GLOCKV", 1);
  cycle();
  EXPECT_EQ(raw("GLOCK"), 0);
  setValue("GLOCKV", 0);
  cycle();  // lock system off (the default): not locked, inverted output 1
  EXPECT_EQ(raw("GLOCK"), 1);
}

TEST_F(Gears, EngineSpeedLockWalksThroughAShift) {
  loadEngineSpeedLock();
  process.ffb.speedByte = 100;  // moving: the standstill window stays shut
  auto expect = [&](int state, float gear, int out, const char* what) {
    EXPECT_EQ(logicCabin.lockState, state) << what;
    EXPECT_EQ(val("GEAR"), gear) << what;
    EXPECT_EQ(raw("GLOCK"), out) << what;
  };
  lever(0.4f, 0.5f);
  setValue("RPM_NORM", 0.5f);
  cycle();
  expect(0, 0, 0, "engine on, neutral: state 0 from now on");
  cycle();
  expect(0, 0, 1, "held in neutral");
  logicCabin.lastEngagedGear = 2;  // gear 2 was the last held
  set("CLUTCH", 0.9f);
  lever(0.6f, 0.3f);  // decoded as 3, not yet engaged
  cycle();
  expect(1, 0, 1, "3 after 2 inside the up window: free");
  cycle();
  expect(1, 0, 0, "lever free");
  lever(0.6f, 0.1f);  // engaged
  set("CLUTCH", 0.0f);
  cycle();
  expect(2, 0, 0, "engaged, clutch released");
  cycle();
  expect(2, 3, 1, "in gear, held");
  EXPECT_EQ(logicCabin.lastEngagedGear, 3.0f);
  set("CLUTCH", 0.9f);
  cycle();
  expect(3, 3, 1, "clutch pressed in gear");
  lever(0.4f, 0.5f);  // back to neutral with the clutch held: blocked
  cycle();
  expect(0, 0, 0, "left the gear");
  EXPECT_TRUE(logicCabin.lockBlocked);
  lever(0.2f, 0.3f);  // 1 after 3: inside the down window, but blocked
  cycle(2);
  expect(0, 0, 1, "blocked until the clutch is released once");
  setValue("RPM_NORM", 0);
  for (int i = 0; i < 3; ++i) {
    cycle();
    expect(-1, 0, 0, "engine stopped");
  }
  lever(0.4f, 0.5f);
  setValue("RPM_NORM", 0.5f);
  cycle(2);
  expect(0, 0, 1, "a stopped engine clears the block and the last gear");
  EXPECT_FALSE(logicCabin.lockBlocked);
  EXPECT_EQ(logicCabin.lastEngagedGear, 0.0f);
}

TEST_F(Gears, UnlockWindowsByDirectionAndStandstill) {
  const struct {
    float last, gear, rpm;
    int speed;
    bool unlocks;
  } cases[] = {
      {3, 3, 0.5f, 100, true},   {3, 3, 0.35f, 100, false},  // same gear: DD 0.4 ..UU 1
      {3, 2, 0.9f, 100, true},   {3, 2, 0.3f, 100, false},   // down: DD 0.4 .. DU 1
      {2, 3, 0.3f, 100, true},   {2, 3, 0.2f, 100, false},   // up: UD 0.3 .. UU 1
      {5, 1, 0.05f, 0, true},    {5, -1, 0.05f, 0, true},    // at rest, first gears and reverse
      {5, 3, 0.05f, 0, false},
  };
  for (const auto& c : cases) {
    loadEngineSpeedLock();
    process.ffb.speedByte = static_cast<uint8_t>(c.speed);
    setValue("RPM_NORM", c.rpm);
    lever(0.4f, 0.5f);
    cycle();  // state 0
    logicCabin.lastEngagedGear = c.last;
    set("CLUTCH", 0.9f);
    const float x = c.gear == -1 ? 0.0f : c.gear == 1 || c.gear == 2 ? 0.2f : c.gear <= 4 ? 0.6f : 0.8f;
    const bool forward = c.gear == -1 || static_cast<int>(c.gear) % 2 == 1;
    lever(x, forward ? 0.3f : 0.7f);
    cycle();
    EXPECT_EQ(logicCabin.lockState == 1, c.unlocks) << c.last << " -> " << c.gear << " at " << c.rpm;
  }
}

TEST_F(Gears, KeyboardGearCountsEachPressOnceAndClamps) {
  test::CabinConfig c = cabinConfig();
  c.set("USB_KEY_MAPPED_SIGNALS", "KEYBOARD_GEAR", "true");
  load(c);
  keys.down = {38};  // up, held for many cycles
  cycle(20);
  EXPECT_EQ(val("GEAR"), 1.0f);
  keys.down = {};
  cycle();
  keys.down = {38, 40};  // both: only the down key counts
  cycle();
  EXPECT_EQ(val("GEAR"), 0.0f);
  for (int i = 0; i < 9; ++i) {
    keys.down = {};
    cycle();
    keys.down = {40};
    cycle();
  }
  EXPECT_EQ(val("GEAR"), -2.0f);
  keys.down = {39};
  cycle();
  EXPECT_EQ(val("GEAR"), 0.0f);
}

TEST_F(Gears, UsbLeverByMasks) {
  const struct {
    int type;
    const char* gear1;  // GEAR1 and GEARR buttons in the file
    const char* gearR;
    uint32_t buttons;
    float range, splitter;
    float gear, splitterOut;
  } cases[] = {
      {0, "1", "64", 0u, 0, 0.5f, -1, 0},                // GEARR 64 is the mask 0: always matches
      {0, "1", "7", 0u, 0, 0.5f, 0, 0},                  // no match
      {0, "1", "7", 1u << 6, 0, 0.5f, -1, 0},
      {0, "1", "7", 1u << 0, 0, 0.5f, 1, 0},
      {0, "1", "7", 1u << 3, 0, 0.5f, 3, 0},             // GEAR3 is button 4
      {0, "1", "7", (1u << 0) | (1u << 3), 0, 0.5f, 1, 0},  // the first match decides
      {0, "0", "7", 1u << 3, 0, 0.5f, 1, 0},             // a mask of 0 always matches
      {1, "1", "7", 1u << 0, 0, 1, -1, 1},
      {1, "1", "7", 1u << 1, 0, 0, -2, 0},
      {1, "1", "7", 1u << 3, 0, 1, 1, 1},                // GEAR3, low range
      {1, "1", "7", 1u << 3, 1, 0, 5, 0},                // the high range adds 4
      {1, "1", "7", 1u << 31, 1, 0.5f, 8, 0},            // GEAR6 is button 32; splitter 0.5 writes nothing
  };
  for (const auto& c : cases) {
    test::CabinConfig cfg = cabinConfig();
    cfg.set("USB_KEY_MAPPED_SIGNALS", "USB_GEAR", "true")
        .set("USB_KEY_MAPPED_SIGNALS", "USB_GEAR_TYPE", std::to_string(c.type))
        .set("USB_KEY_MAPPED_SIGNALS", "GEAR1", c.gear1)
        .set("USB_KEY_MAPPED_SIGNALS", "GEARR", c.gearR);
    load(cfg);
    logicCabin.usb.joystickTable[0].buttons = c.buttons;
    set("GAMA_HW", c.range);
    set("SPLITTER_HW", c.splitter);
    cycle();
    EXPECT_EQ(val("GEAR"), c.gear) << "type " << c.type << " buttons " << c.buttons;
    EXPECT_EQ(val("GEARSW_M"), c.splitterOut) << "type " << c.type << " buttons " << c.buttons;
  }
}

TEST_F(Gears, UsbStepWinsOverTheLeverOnTheSameSignal) {
  test::CabinConfig c = cabinConfig();
  c.set("GEAR2AXIS_SETTINGS", "GEAR", "true").set("USB_KEY_MAPPED_SIGNALS", "USB_GEAR", "true");
  load(c);
  lever(0.2f, 0.1f);  // lever: 1
  logicCabin.usb.joystickTable[0].buttons = 1u << 1;  // shifter: 2
  cycle();
  EXPECT_EQ(val("GEAR"), 2.0f);
}

}  // namespace
}  // namespace zrn::testing
