// The cabin logic's own steps and its order: CAT steering feedback, the seat-weight
// shortcut and the automatic calibration (with their early ends, which never skip the
// second routine), the friction-point feedback, and the clutch and retarder sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "cabin/cabin_state.h"
#include "calibration/input_calibration.h"
#include "core/state.h"
#include "tests/support/testdir.h"
#include "tests/unit/cabin_fixture.h"
#include "zrntelvo.h"

namespace zrn::testing {
namespace {

class Logic : public CabinFixture {
 protected:
  // Raw counts of a type-15 input for a voltage (1023 counts are 5 V).
  static void volts(const char* name, float v) { sig(name)->rawValue = static_cast<int32_t>(std::lround(v / 5.0f * 1023.0f)); }
  static void activation(bool on) {
    for (const char* n : {"ESPLEFT", "ESPSEL", "CLAXON"}) set(n, on ? 1.0f : 0.0f);
  }
  // Calibrations take the readings as they come: no dead zone, no minimum range.
  static test::CabinConfig calibrationCabin() {
    test::CabinConfig c = cabinConfig();
    c.set("OTHER_SETTINGS", "DEAD_ZONE_FOR_CALIBRATION", "0").set("OTHER_SETTINGS", "MIN_RANGE_FOR_CALIBRATION", "0");
    return c;
  }
};

TEST_F(Logic, CatSteeringFeedbackDrivesThePwmOutput) {
  const struct {
    int mode;
    float force, act, wheel;
    int raw;  // PWM counts at scale 1: value x 1023
  } cases[] = {
      {1, 1, 0.45f, 0.5f, 511},   // e 0.05: centre
      {1, 1, 0.2f, 0.5f, 818},    // e 0.3, 1 - act above the wheel: 0.8
      {1, 1, 0.8f, 0.5f, 204},    // e 0.3, below: 0.2
      {1, 2, 0.2f, 0.5f, 1125},   // not clamped: 1.1
      {0, 1, 0.2f, 0.5f, 511},    // mode 0: always the centre
  };
  for (const auto& k : cases) {
    test::CabinConfig c = cabinConfig();
    c.set("OTHER_SETTINGS", "CAT_STEERING_ACTIVATED", "true")
        .set("OTHER_SETTINGS", "CAT_STEERING_FEEDBACK_MODE", std::to_string(k.mode))
        .set("OTHER_SETTINGS", "CAT_STEERING_FORCE", std::to_string(k.force));
    load(c);
    setValue("STEER_POS_ACT", k.act);
    setValue("WHEEL", k.wheel);
    cabinFeedbackSteps();
    EXPECT_EQ(raw("STEER_POS_PWM"), k.raw) << "mode " << k.mode << " act " << k.act;
  }
}

TEST_F(Logic, SeatShortcutCalibratesBothWeightsAndEndsTheFirstRoutine) {
  test::CabinConfig c = calibrationCabin();
  c.set("GEAR2AXIS_SETTINGS", "GEAR", "true");
  load(c);
  volts("LWEIGHT", 2.0f);
  volts("RWEIGHT", 4.0f);
  set("GEARX", 0.2f);
  set("GEARY", 0.1f);  // the lever says 1, but the gear step must not run
  set("BRAKE_HW", 0.5f);
  set("IGNITION", 1);
  activation(true);  // CLAXON is also an activation button: the shortcut comes first
  for (int i = 0; i < 3; ++i) cycle();
  const float l = calibrationReading("LWEIGHT"), r = calibrationReading("RWEIGHT");
  EXPECT_FLOAT_EQ(sig("LWEIGHT")->minValue, l - 1.5f);
  EXPECT_FLOAT_EQ(sig("LWEIGHT")->maxValue, l + 1.5f);
  EXPECT_FLOAT_EQ(sig("RWEIGHT")->minValue, r - 1.5f);
  EXPECT_FLOAT_EQ(sig("RWEIGHT")->maxValue, 5.0f);  // the upper end is limited to 5 V
  EXPECT_FALSE(cabin.autoCalActive);
  EXPECT_EQ(val("GEAR"), 0.0f);
  EXPECT_FLOAT_EQ(val("BRAKE"), 0.25f) << "the second routine still runs";
}

TEST_F(Logic, SeatShortcutNeedsBothSignalsAboveHalf) {
  const struct {
    float ignition, claxon;
    bool present;
    bool fires;
  } cases[] = {{1, 1, true, true}, {0.6f, 0.51f, true, true}, {0.5f, 1, true, false}, {1, 0.5f, true, false},
               {1, 1, false, false}};
  for (const auto& k : cases) {
    load(calibrationCabin());
    volts("LWEIGHT", 2.0f);
    set("IGNITION", k.ignition);
    set("CLAXON", k.claxon);
    if (!k.present) cabin.signals.erase("IGNITION");  // a missing signal reads -1
    const float before = sig("LWEIGHT")->minValue;
    EXPECT_EQ(seatCalibrationShortcut(), k.fires) << k.ignition << " " << k.claxon << " " << k.present;
    EXPECT_EQ(sig("LWEIGHT")->minValue != before, k.fires);
  }
}

class AutoCal : public Logic {
 protected:
  void SetUp() override {
    Logic::SetUp();
    test::CabinConfig c = calibrationCabin();
    c.set("GEAR2AXIS_SETTINGS", "GEAR", "true");
    load(c);
    volts("CLUTCH", 4.5f);  // rests at its top
    volts("GAS", 0.5f);     // rests at its bottom
    volts("BRAKE_HW", 2.0f);
    set("GEARX", 0.2f);
    set("GEARY", 0.1f);
  }
  // Press, hold, release: the collection runs from the release on.
  void startCollecting() {
    activation(true);
    cycle(3);
    activation(false);
    cycle();
  }
};

TEST_F(AutoCal, PressReleaseCollectPressWritesEveryRange) {
  activation(true);
  cycle();
  EXPECT_TRUE(cabin.autoCalBusy);
  EXPECT_TRUE(cabin.autoCalActive);
  EXPECT_EQ(process.ffb.ffbStrengthByte, 51);
  EXPECT_EQ(process.ffb.ffbSpeedByte, 76);
  EXPECT_EQ(process.ffb.roadByte2, 51);
  EXPECT_EQ(process.ffb.speedByte, 25);  // 0.1 x 255
  cycle(5);
  EXPECT_EQ(loggedCount("Comando calibración automatica detectado..."), 0) << "not while held";
  activation(false);
  cycle();
  EXPECT_EQ(loggedCount("Comando calibración automatica detectado..."), 1);
  ASSERT_EQ(logicProcess.autoCalCount, 8);
  const char* order[] = {"BRAKE_HW", "CLUTCH", "GAS", "GEARX", "GEARY", "LWEIGHT", "RWEIGHT", "WHEEL_HW"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(logicProcess.autoCalTable[i].name, order[i]);

  const float clutchTop = calibrationReading("CLUTCH"), gasBottom = calibrationReading("GAS");
  volts("CLUTCH", 0.7f);
  volts("GAS", 4.2f);
  cycle();
  volts("CLUTCH", 2.0f);
  volts("GAS", 1.0f);
  set("GEARX", 0.9f);  // the lever moves: no gear step while collecting
  cycle(3);
  EXPECT_EQ(val("GEAR"), 0.0f);
  volts("CLUTCH", 0.7f);
  volts("GAS", 4.2f);
  const float clutchLow = calibrationReading("CLUTCH"), gasHigh = calibrationReading("GAS");
  volts("CLUTCH", 3.0f);  // the second press comes with the pedal elsewhere
  volts("GAS", 2.0f);
  const double before = clock.nowMs();
  activation(true);
  cycle();
  EXPECT_GE(clock.nowMs() - before, 5000.0) << "the pause runs on the library clock";
  EXPECT_FALSE(cabin.autoCalBusy);
  EXPECT_FALSE(cabin.autoCalActive);
  EXPECT_EQ(loggedCount("Finalizado proceso de calibración automatica..."), 1);

  EXPECT_FLOAT_EQ(sig("CLUTCH")->minValue, clutchLow);
  EXPECT_FLOAT_EQ(sig("CLUTCH")->maxValue, clutchTop);
  EXPECT_EQ(sig("CLUTCH")->behaviour, 1) << "rests at the top, moved down: inverted";
  EXPECT_FLOAT_EQ(sig("GAS")->minValue, gasBottom);
  EXPECT_FLOAT_EQ(sig("GAS")->maxValue, gasHigh);
  EXPECT_EQ(sig("GAS")->behaviour, 0);
  // Never moved: an empty range, which the calibration refuses; the declaration stays.
  EXPECT_FLOAT_EQ(sig("BRAKE_HW")->minValue, 0.0f);
  EXPECT_FLOAT_EQ(sig("BRAKE_HW")->maxValue, 5.0f);
  const std::string ini = test::readFile(loadRun().dir().file("main1.ini"));
  EXPECT_NE(ini.find("BRAKE_HW,0,5,0,0"), std::string::npos) << ini;

  // The block goes back to the host's strength and speed.
  EXPECT_EQ(process.ffb.ffbStrengthByte, 127);
  EXPECT_EQ(process.ffb.ffbSpeedByte, 127);
  EXPECT_EQ(process.ffb.ffbActive, 1);
  EXPECT_EQ(process.ffb.roadByte1, 0);
  EXPECT_EQ(process.ffb.speedByte, 0);
  // Still pressed after finishing: a new calibration starts only on the next cycle's press,
  // and the gear step runs again in the meantime.
  activation(false);
  cycle();
  EXPECT_EQ(val("GEAR"), 5.0f);
}

TEST_F(AutoCal, HostCannotUndoTheCalibrationDrive) {
  startCollecting();
  FFB_setStrongness(1.0f);
  FFB_setActive(0);
  FFB_updateRoadParameters(1, 1);
  EXPECT_EQ(process.ffb.ffbStrengthByte, 51);
  EXPECT_EQ(process.ffb.ffbActive, 1);
  EXPECT_EQ(process.ffb.roadByte2, 51);
}

TEST_F(AutoCal, OnlyTheFirstHundredAnalogueInputsInNameOrder) {
  // The loader admits 100 declared inputs; more can only be records of other origins.
  for (int i = 99; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "A%03d", i);
    cabin.signals.insert(name)->signalType = kAI;  // sorts before the cabin's eight inputs
  }
  startCollecting();
  ASSERT_EQ(logicProcess.autoCalCount, 100);
  EXPECT_STREQ(logicProcess.autoCalTable[0].name, "A000");
  EXPECT_STREQ(logicProcess.autoCalTable[99].name, "A099");
}

// A clock whose sleeps stand for the time passing while close comes in: after the given
// time asleep it asks the cabin logic to stop, as close does.
class CloseDuringPause final : public ClockSource {
 public:
  explicit CloseDuringPause(test::TestClock& c, double afterMs) : c_(c), afterMs_(afterMs) {}
  double nowMs() noexcept override { return c_.nowMs(); }
  int64_t counter() noexcept override { return c_.counter(); }
  int64_t counterFrequency() noexcept override { return c_.counterFrequency(); }
  void sleepMs(uint32_t ms) noexcept override {
    c_.sleepMs(ms);
    slept_ += ms;
    if (armed && slept_ >= afterMs_) interruptCabinLogic();
  }
  bool armed = false;

 private:
  test::TestClock& c_;
  double afterMs_;
  double slept_ = 0;
};

TEST_F(AutoCal, CloseDuringThePauseEndsItAndWritesNothing) {
  startCollecting();
  volts("CLUTCH", 0.7f);
  cycle();
  const std::string file = loadRun().dir().file("main1.ini");
  const std::string before = test::readFile(file);
  CloseDuringPause closing(clock, 1000.0);
  setClockSource(&closing);
  const float min = sig("CLUTCH")->minValue, max = sig("CLUTCH")->maxValue;
  const double t0 = clock.nowMs();
  closing.armed = true;
  activation(true);
  cycle();
  const double spent = clock.nowMs() - t0;
  setClockSource(&clock);
  EXPECT_LT(spent, 2000.0) << "one burst and a second of pause, then no further burst";
  EXPECT_EQ(test::readFile(file), before);
  EXPECT_FALSE(cabin.autoCalBusy);
  EXPECT_FALSE(cabin.autoCalActive);
  EXPECT_EQ(sig("CLUTCH")->minValue, min);
  EXPECT_EQ(sig("CLUTCH")->maxValue, max);
  EXPECT_EQ(loggedCount("Finalizado proceso de calibración automatica..."), 0);
  EXPECT_EQ(process.ffb.ffbActive, 0) << "the steering force stays off for the close";
  EXPECT_EQ(process.ffb.ffbStrengthByte, 127);
  // While close is under way the buttons start nothing new.
  activation(false);
  cycle();
  activation(true);
  cycle();
  EXPECT_FALSE(cabin.autoCalActive);
}

class Friction : public Logic {
 protected:
  // The feedback enabled with these ramps, the lever in first or second gear.
  void loadFeedback(float begin, float finish, float width, float gasForMax, bool second) {
    test::CabinConfig c = cabinConfig();
    const char* s = "CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS";
    c.set(s, "ENABLED", "true")
        .set(s, "FEEDBACK_BEGIN", std::to_string(begin))
        .set(s, "FEEDBACK_FINISH", std::to_string(finish))
        .set(s, "FEEDBACK_MAX_WIDTH", std::to_string(width))
        .set(s, "FEEDBACK_GASBLOCK_GASVALUE_FORMAXSENSATION", std::to_string(gasForMax));
    load(c);
    addVirtual("CLUTCH_F");
    set("GEARX", 0.2f);
    set("GEARY", second ? 0.9f : 0.1f);
  }
};

TEST_F(Friction, FeedbackRampsToThePlateauAndBack) {
  const struct {
    float begin, finish, width, gasForMax;
    float clutch, gas;
    int gearX;  // 0: lever in first, 1: in second
    int started;
    float out;
  } cases[] = {
      // B 0.2, F 0.8, W 0.2: plateau 0.4..0.6
      {0.2f, 0.8f, 0.2f, 0.4f, 0.5f, 0, 0, 1, 1.0f},
      {0.2f, 0.8f, 0.2f, 0.4f, 0.3f, 0, 0, 1, 0.75f},
      {0.2f, 0.8f, 0.2f, 0.4f, 0.7f, 0, 0, 1, 0.75f},
      {0.2f, 0.8f, 0.2f, 0.4f, 0.1f, 0, 0, 1, 0.0f},
      {0.2f, 0.8f, 0.2f, 0.4f, 0.85f, 0, 0, 1, 0.0f},
      {0.2f, 0.8f, 0.2f, 0.4f, 0.3f, 0.2f, 0, 1, 0.8625f},  // gas adds 0.15 of itself
      {0.2f, 0.8f, 0.2f, 0.0f, 0.3f, 0.2f, 0, 1, 0.975f},   // gas block at 0 (stored 1e-6): full 0.3
      {0.2f, 0.8f, 0.2f, 0.4f, 0.5f, 0, 1, 1, 0.0f},        // second gear
      {0.2f, 0.8f, 0.2f, 0.4f, 0.5f, 0, 0, 0, 0.0f},        // vehicle not started
      // FEEDBACK_FINISH at the plateau's end and the plateau at the begin: both ramps empty
      {0.2f, 0.6f, 0.4f, 0.4f, 0.5f, 0, 0, 1, 1.0f},
      {0.2f, 0.6f, 0.4f, 0.4f, 0.65f, 0, 0, 1, 0.0f},
      {0.2f, 0.6f, 0.4f, 0.4f, 0.1f, 0, 0, 1, 0.0f},
  };
  for (const auto& k : cases) {
    loadFeedback(k.begin, k.finish, k.width, k.gasForMax, k.gearX == 1);
    set("CLUTCH", k.clutch);
    set("GAS", k.gas);
    process.ffb.vehicleStartedByte = static_cast<uint8_t>(k.started);
    cabinFeedbackSteps();
    const float v = val("CLUTCH_F");
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(v, k.out, 1e-5) << "clutch " << k.clutch << " finish " << k.finish << " gas " << k.gas;
  }
  EXPECT_FALSE(setValue("CLUTCH_F", 0.3f)) << "the host cannot write the computed feedback";
}

TEST_F(Friction, DegenerateRampsGiveFiniteValuesForEveryClutchPosition) {
  const struct {
    float begin, finish, width;
  } cases[] = {{0.2f, 0.6f, 0.4f}, {0.3f, 0.3f, 0.000001f}, {0.5f, 0.5f, 1.0f}, {0.1f, 0.9f, 0.8f}};
  for (const auto& k : cases) {
    loadFeedback(k.begin, k.finish, k.width, 0.4f, false);
    process.ffb.vehicleStartedByte = 1;
    for (int i = 0; i <= 1000; ++i) {
      set("CLUTCH", static_cast<float>(i) / 1000.0f);
      cabinFeedbackSteps();
      const float v = val("CLUTCH_F");
      ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "clutch " << i / 1000.0 << " begin " << k.begin << " finish " << k.finish;
    }
  }
}

TEST_F(Friction, SpeedTermUsesTheForceFeedbackSpeedByte) {
  loadFeedback(0.3f, 0.6f, 0.2f, 0.4f, false);  // the defaults: plateau 0.35..0.55
  set("GAS", 0.0f);
  process.ffb.vehicleStartedByte = 1;
  process.ffb.ffbSpeedByte = 0;
  set("CLUTCH", 0.3001f);  // just above the begin: close to Imin 0.5
  cabinFeedbackSteps();
  const float still = val("CLUTCH_F");
  process.ffb.ffbSpeedByte = 255;
  cabinFeedbackSteps();
  EXPECT_NEAR(val("CLUTCH_F"), still * 1.3f, 1e-4);
}

class Sounds : public Logic {
 protected:
  void loadSounds() {
    test::CabinConfig c = cabinConfig();
    c.set("OTHER_SETTINGS", "CLUTCH_SHAKER", "true").set("OTHER_SETTINGS", "BRAKE_RETARDER_SOUND", "true");
    load(c);
    addVirtual("GEAR");
    for (const char* n : {"RET1", "RET2", "RET3", "RET4", "RET5"}) addVirtual(n);
  }
  std::vector<double> startsOf(const char* file, double t0) const {
    std::vector<double> out;
    for (const auto& e : sound.events)
      if (e.file == file) out.push_back(e.ms - t0);
    return out;
  }
  int stops() const {
    int n = 0;
    for (const auto& e : sound.events) n += e.file.empty();
    return n;
  }
};

TEST_F(Sounds, ClutchSoundRestartsEveryFiveSecondsAndStopsOnce) {
  loadSounds();
  const double t0 = clock.nowMs();
  set("CLUTCH", 0.5f);
  setValue("GEAR", 1);
  process.ffb.vehicleStartedByte = 1;
  runFor(12000, 100);
  EXPECT_EQ(startsOf("clutch_vibration.wav", t0), (std::vector<double>{0, 5000, 10000}));
  EXPECT_EQ(stops(), 0);
  set("CLUTCH", 0.7f);  // within 5 s of the last start
  runFor(3000, 100);
  EXPECT_EQ(stops(), 1);
  set("CLUTCH", 0.5f);  // starts again at once
  cycle();
  EXPECT_EQ(startsOf("clutch_vibration.wav", t0).size(), 4u);
}

TEST_F(Sounds, ClutchConditionNeedsEveryPart) {
  const struct {
    float clutch, gear;
    int started;
    bool plays;
  } cases[] = {{0.5f, 1, 1, true}, {0.4f, 1, 1, false}, {0.6f, 1, 1, false}, {0.5f, 2, 1, false},
               {0.5f, 1, 0, false}};
  for (const auto& k : cases) {
    loadSounds();
    sound.events.clear();
    set("CLUTCH", k.clutch);
    setValue("GEAR", k.gear);
    process.ffb.vehicleStartedByte = static_cast<uint8_t>(k.started);
    cabinFeedbackSteps();
    EXPECT_EQ(startsOf("clutch_vibration.wav", 0).size(), k.plays ? 1u : 0u) << k.clutch << " " << k.gear;
  }
}

TEST_F(Sounds, RetarderSoundWhileAStageIsOnAndTheVehicleMoves) {
  const struct {
    const char* stage;
    int speed;
    bool plays;
  } cases[] = {{"RET1", 1, true}, {"RET5", 255, true}, {"RET3", 0, false}, {nullptr, 200, false}};
  for (const auto& k : cases) {
    loadSounds();
    sound.events.clear();
    if (k.stage) setValue(k.stage, 1);
    process.ffb.speedByte = static_cast<uint8_t>(k.speed);
    cabinFeedbackSteps();
    EXPECT_EQ(startsOf("brake_retarder.wav", 0).size(), k.plays ? 1u : 0u) << (k.stage ? k.stage : "none");
  }
}

TEST_F(Sounds, ConditionEndingLongAfterTheStartStopsNothing) {
  loadSounds();
  setValue("RET2", 1);
  process.ffb.speedByte = 100;
  cabinFeedbackSteps();
  setValue("RET2", 0);
  clock.advanceMs(4000);
  cabinFeedbackSteps();  // 4 s after the start: stopped
  EXPECT_EQ(stops(), 1);
  setValue("RET2", 1);
  cabinFeedbackSteps();
  clock.advanceMs(5000);
  setValue("RET2", 0);
  cabinFeedbackSteps();  // 5 s after the start: the sound has ended by itself
  EXPECT_EQ(stops(), 1);
}

}  // namespace
}  // namespace zrn::testing
