/*
 * Feeds INI text straight to the setting readers, without files or the whole loader, and checks
 * what they leave in the global records. A main text goes through readFeatureSettings, overlays go
 * on top through overlayFeatureSettings, whose flag is true for the default file and false for the
 * local one, and finishSettingsAndVirtuals closes the load after the device settings have been
 * read. Some limits apply on reading and others only at that close, so the order of calls matters.
 * State survives from one call to the next: tests reset the records where they need a fresh start
 * and skip the reset where they check what persists.
 */
#include <functional>

#include "core/state.h"
#include "features_fixture.h"

namespace zrn::testing {
namespace {

using Features = ConfigFixture;

// One INI line and the value it must produce. The result is fetched through a function because it
// has to be read after the line has been parsed, and as a float so that integers, bytes and
// atomics fit in one table.
struct BoundCase {
  const char* section;
  const char* line;
  std::function<float()> stored;
  float expected;
};

// Every value is read through the main file, then each derived value is checked.
TEST_F(Features, BoundsAndDerivedValues) {
  // Ratios are limited to 0..1 and scaled by 255 with the fraction cut: 2 gives 255, 0.5 gives
  // 127, 0.2 gives 51. Integers are cut before they are limited, so 3.7 becomes 3. axisLimits
  // holds bottom and top in pairs, at index 2 x axis plus 1 for the top: AXIS1_LIMIT_TOP is entry
  // 3, and its 0.8 is limited to 0.5. Values such as BASE_PAR_FRONTAL=7 or a steering deviation of
  // -0.25 pass unchanged. The RUMBLE_EFFECT2_MININT row reads effect 3, which must keep its
  // default minFreq.
  const BoundCase cases[] = {
      {"FFB_SETTINGS", "FFB_STRONGNESS=2", [] { return cabin.settings.ffb.strength.load(); }, 1.0f},
      {"FFB_SETTINGS", "FFB_STRONGNESS=2", [] { return float(process.ffb.ffbStrengthByte.load()); }, 255},
      {"FFB_SETTINGS", "FFB_STRONGNESS=0.5", [] { return float(process.ffb.ffbStrengthByte.load()); }, 127},
      {"FFB_SETTINGS", "FFB_STRONGNESS=-3", [] { return float(process.ffb.ffbStrengthByte.load()); }, 0},
      {"FFB_SETTINGS", "FFB_SPEED=0.2", [] { return float(process.ffb.ffbSpeedByte.load()); }, 51},
      {"FFB_SETTINGS", "FFB_SPEED=1e300", [] { return cabin.settings.ffb.speed.load(); }, 1.0f},
      {"FFB_SETTINGS", "FFB_MATHBEHAVIOR=3.7", [] { return float(process.ffb.ffbMathBehavior.load()); }, 3},
      {"FFB_SETTINGS", "FFB_MATHBEHAVIOR=9", [] { return float(process.ffb.ffbMathBehavior.load()); }, 4},
      {"FFB_SETTINGS", "FFB_MATHBEHAVIOR=-1", [] { return float(process.ffb.ffbMathBehavior.load()); }, 0},
      {"FFB_SETTINGS", "FFB_MATHBEHAVIOR_MOD=12", [] { return process.ffb.mathMultiplier.load(); }, 10},
      {"FFB_SETTINGS", "FFB_MATHBEHAVIOR_SUM=-1", [] { return process.ffb.mathAddend.load(); }, 0},
      {"FFB_SETTINGS", "FFB_MATHBEHAVIOR_SUM=2.5", [] { return process.ffb.mathAddend.load(); }, 2.5f},
      {"FFB_SETTINGS", "FFB_VOLTAGERUN_FORCALIBRATION=-1", [] { return cabin.settings.ffb.voltageRunForCalibration; },
       0},
      {"FFB_SETTINGS", "FFB_VOLTAGERUN_FORCALIBRATION=12", [] { return cabin.settings.ffb.voltageRunForCalibration; },
       10},
      {"FFB_SETTINGS", "ADAPTATIVE_WHEEL_SIGNAL_MULTIPLIER=3",
       [] { return cabin.settings.ffb.adaptativeWheelMultiplier; }, 1},
      {"MOTION_SETTINGS", "MOTION_TYPE=5", [] { return float(cabin.settings.motion.motionType); }, 2},
      {"MOTION_SETTINGS", "OPTIMIZATION_TYPE=-3", [] { return float(cabin.settings.motion.optimizationType); }, 0},
      {"MOTION_SETTINGS", "OPTIMIZATION_TYPE=1", [] { return float(cabin.settings.motion.optimizationType); }, 1},
      {"MOTION_SETTINGS", "BASE_SPEED=1.5", [] { return cabin.settings.motion.baseSpeed; }, 1},
      {"MOTION_SETTINGS", "BASE_ACCELERATION_CURVE=-0.5", [] { return cabin.settings.motion.baseAccelerationCurve; },
       0},
      {"MOTION_SETTINGS", "BASE_PAR_FRONTAL=7", [] { return cabin.settings.motion.baseParFrontal; }, 7},
      {"MOTION_SETTINGS", "AXIS1_LIMIT_TOP=0.8", [] { return cabin.settings.motion.axisLimits[3]; }, 0.5f},
      {"MOTION_SETTINGS", "AXIS2_LIMIT_BOTTOM=0.25", [] { return cabin.settings.motion.axisLimits[4]; }, 0.25f},
      {"MOTION_SETTINGS", "AXIS0_LIMIT_TOP=-1", [] { return cabin.settings.motion.axisLimits[1]; }, 0},
      {"RUMBLE_EFFECTS", "RUMBLE_EFFECT2_MININT=0.4", [] { return process.rumbleEffects[3].minFreq; }, 0.0001f},
      {"RUMBLE_EFFECTS", "RUMBLE_EFFECT3_TYPE=12", [] { return float(process.rumbleEffects[3].type); }, 10},
      {"RUMBLE_EFFECTS", "RUMBLE_EFFECT9_MAXFREQ=3", [] { return process.rumbleEffects[9].maxFreq; }, 1},
      {"RUMBLE_EFFECTS", "RUMBLE_EFFECT0_MAXINT=0.75", [] { return process.rumbleEffects[0].maxInt; }, 0.75f},
      {"RUMBLE_EFFECTS", "RUMBLE_EFFECT0_MININT=-2", [] { return process.rumbleEffects[0].minInt; }, 0},
      {"MOTORBIKE_SETTINGS", "DELTA_SEATCALIBRATION=2.5", [] { return cabin.settings.motorbike.deltaSeatCalibration; },
       2.5f},
      {"MOTORBIKE_SETTINGS", "KINECT_PORT=9000", [] { return float(cabin.settings.motorbike.kinectPort); }, 9000},
      {"MOTORBIKE_SETTINGS", "MAX_INCLINATION=-1", [] { return cabin.settings.motorbike.maxInclination; }, 0},
      {"GEAR2AXIS_SETTINGS", "LOCK_MODE=1", [] { return float(cabin.settings.gearLock.lockMode); }, 1},
      {"GEAR2AXIS_SETTINGS", "RPM_GEARDOWN_UNLOCK_DOWN_RATIO=7",
       [] { return cabin.settings.gearLock.rpmGearDownUnlockDownRatio; }, 7},
      {"RM_BIKE_SETTINGS", "RM_STEERING_DESVIATION=-0.25", [] { return cabin.settings.rmBike.rmSteeringDesviation; },
       -0.25f},
  };
  for (const auto& c : cases) {
    // Several rows set the same field, so without a reset a row could pass on the value left by
    // the one before it.
    resetRecords();
    // The text holds a single section with a single key, so all other settings are read at their
    // defaults.
    readFeatureSettings(ini(std::string("[") + c.section + "]\n" + c.line + "\n"));
    // The comparison allows for float rounding. The INI line is added to the message because a
    // failure would otherwise not tell which row it came from.
    EXPECT_FLOAT_EQ(c.stored(), c.expected) << c.line;
  }
}

TEST_F(Features, Defaults) {
  // An empty text is valid input: each missing key falls back to its default, and the derived
  // bytes are still computed, here 0.5 x 255 cut to 127.
  readFeatureSettings(ini(""));
  EXPECT_EQ(process.ffb.ffbStrengthByte.load(), 127);
  EXPECT_EQ(process.ffb.ffbSpeedByte.load(), 127);
  EXPECT_EQ(process.ffb.mathMultiplier.load(), 1.0f);
  EXPECT_TRUE(cabin.settings.ffb.smartDeadzoneEnabled);
  EXPECT_TRUE(cabin.settings.ffb.adaptativeWheelWithSpeed);
  EXPECT_STREQ(cabin.settings.ffb.virtualSignalName, "WHEEL");
  EXPECT_STREQ(cabin.settings.gearLock.gamaVirtualSignal, "GAMASW");
  EXPECT_EQ(cabin.settings.motion.motionType, 1);
  for (const auto& e : process.rumbleEffects) {
    // The frequencies default to the smallest value accepted, 0.0001, and not to 0, whereas the
    // intensities may be 0.
    EXPECT_EQ(e.minFreq, 0.0001f);
    EXPECT_EQ(e.maxFreq, 0.0001f);
    EXPECT_EQ(e.minInt, 0.0f);
  }
  EXPECT_EQ(cabin.settings.motorbike.kinectPort, 7777);
  EXPECT_STREQ(cabin.settings.rmBike.rmResetButtonSignal, "RESETBUTTON");
  EXPECT_EQ(process.motion.live[0].load(), 0);  // MAX_INCLINATION 0 writes nothing
  EXPECT_EQ(process.bikeMotion.live[0].load(), 0);
}

TEST_F(Features, MaxInclinationByteFollowsTheRigOfEachFile) {
  // RM_BIKE stands after MAX_INCLINATION in the text and still decides which block receives the
  // byte, so the choice does not depend on the order of the sections.
  readFeatureSettings(ini("[MOTORBIKE_SETTINGS]\nMAX_INCLINATION=0.5\n[RM_BIKE_SETTINGS]\nRM_BIKE=true\n"));
  EXPECT_EQ(process.bikeMotion.live[0].load(), 127);
  EXPECT_EQ(process.motion.live[0].load(), 0);

  resetRecords();
  // This ratio has no upper limit of 1, unlike the force feedback ones: 1.2 x 255 = 306, and 306 -
  // 256 leaves 50.
  readFeatureSettings(ini("[MOTORBIKE_SETTINGS]\nMAX_INCLINATION=1.2\n"));  // 306: low 8 bits
  EXPECT_EQ(process.motion.live[0].load(), 50);
  // An overlay that switches the rig on writes the value in force into the rig's block.
  overlayFeatureSettings(ini("[RM_BIKE_SETTINGS]\nRM_BIKE=true\n"), false);
  // The overlay does not mention MAX_INCLINATION. The 1.2 from the main text is still in force and
  // is written again, this time to the bike block.
  EXPECT_EQ(process.bikeMotion.live[0].load(), 50);

  resetRecords();
  // The 9 is a marker. A write of 0 would otherwise look the same as no write at all.
  process.motion.live[0] = 9;
  readFeatureSettings(ini("[MOTORBIKE_SETTINGS]\nMAX_INCLINATION=-0.5\n"));
  EXPECT_EQ(process.motion.live[0].load(), 9);  // counts as 0: nothing written
  // There is no reset before this read, so the marker has to survive both texts.
  readFeatureSettings(ini("[MOTORBIKE_SETTINGS]\nMAX_INCLINATION=1e300\n"));
  EXPECT_EQ(process.motion.live[0].load(), 9);  // no byte for a value out of range either
}

TEST_F(Features, OverlaysApplyTheSameBounds) {
  // These are the values in force before any overlay. Some of them can be overridden later and
  // others, such as the axis limits and the Kinect keys, cannot.
  readFeatureSettings(ini("[MOTION_SETTINGS]\nBASE_SPEED=0.25\nAXIS0_LIMIT_BOTTOM=0.1\n"
                          "[FFB_SETTINGS]\nFFB_STRONGNESS=0.1234567\n"
                          "[MOTORBIKE_SETTINGS]\nKINECT_PORT=8000\nKINECT_MODE_MOTORBIKE=true\n"));
  // Straight from the main text the real keeps its full precision. The rounding appears only once
  // an overlay has been applied.
  EXPECT_EQ(cabin.settings.ffb.strength.load(), 0.1234567f);
  overlayFeatureSettings(ini("[MOTION_SETTINGS]\nAXIS0_LIMIT_BOTTOM=0.3\n"), true);
  // A real the overlay lacks is rewritten through its six-decimal text.
  EXPECT_EQ(cabin.settings.ffb.strength.load(), 0.123457f);
  // 0.25 goes through the same rewriting unharmed, since six decimals hold it exactly.
  EXPECT_EQ(cabin.settings.motion.baseSpeed, 0.25f);
  EXPECT_FLOAT_EQ(cabin.settings.motion.axisLimits[0], 0.1f);  // not in the overlay set
  // Each value here breaks a limit, has a fraction to cut or belongs to the main file alone, so
  // one overlay covers the three cases.
  overlayFeatureSettings(ini("[MOTION_SETTINGS]\nBASE_SPEED=1.5\nMOTION_TYPE=-4\n[FFB_SETTINGS]\nFFB_SPEED=3\n"
                             "FFB_MATHBEHAVIOR=2.9\n[RUMBLE_EFFECTS]\nRUMBLE_EFFECT4_MINFREQ=0\n"
                             "[MOTORBIKE_SETTINGS]\nKINECT_PORT=9000\nKINECT_MODE_MOTORBIKE=false\n"),
                         false);
  EXPECT_EQ(cabin.settings.motion.baseSpeed, 1.0f);
  // -4 is raised to 0, the lower end of the range whose upper end is 2.
  EXPECT_EQ(cabin.settings.motion.motionType, 0);
  EXPECT_EQ(cabin.settings.ffb.speed.load(), 1.0f);
  // The derived byte is computed again after an overlay: 3 is limited to 1, which scales to 255.
  EXPECT_EQ(process.ffb.ffbSpeedByte.load(), 255);
  EXPECT_EQ(process.ffb.ffbMathBehavior.load(), 2);
  // A frequency of 0 is raised to 0.0001, so an overlay cannot bring it down to zero either.
  EXPECT_EQ(process.rumbleEffects[4].minFreq, 0.0001f);
  EXPECT_EQ(cabin.settings.motorbike.kinectPort, 8000);  // main file only
  EXPECT_TRUE(cabin.settings.motorbike.kinectModeMotorbike);
}

TEST_F(Features, VirtualWheelNameComesFromTheDefaultFileOnly) {
  // Both names start from the main text, and the two overlays then try to change both. The pair
  // shows that the restriction applies to the virtual name and not to the hardware one.
  readFeatureSettings(ini("[FFB_SETTINGS]\nFFB_VIRTUALSIGNALNAME=W0\nFFB_SIGNALNAME=HW0\n"));
  overlayFeatureSettings(ini("[FFB_SETTINGS]\nFFB_VIRTUALSIGNALNAME=W1\nFFB_SIGNALNAME=HW1\n"), true);
  EXPECT_STREQ(cabin.settings.ffb.virtualSignalName, "W1");
  EXPECT_STREQ(cabin.settings.ffb.signalName, "HW1");
  // With the flag false the virtual name is ignored and W1 from the default file stays, while
  // FFB_SIGNALNAME is taken as usual.
  overlayFeatureSettings(ini("[FFB_SETTINGS]\nFFB_VIRTUALSIGNALNAME=W2\nFFB_SIGNALNAME=HW2\n"), false);
  EXPECT_STREQ(cabin.settings.ffb.virtualSignalName, "W1");
  EXPECT_STREQ(cabin.settings.ffb.signalName, "HW2");
}

TEST_F(Features, ClutchFeedbackIsBoundedOnceAfterAllFiles) {
  // The values lie below, above and inside the range, so that the closing step has something to
  // raise, something to lower and something to leave alone.
  readFeatureSettings(ini("[CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS]\nFEEDBACK_SPEEDBLOCK_SPEEDVALUE_FORMAXSENSATION=0\n"
                          "FEEDBACK_BEGIN=-2\nFEEDBACK_FINISH=5\nFEEDBACK_MAX_WIDTH=0.25\n"));
  // Not yet bounded while files are read.
  EXPECT_EQ(cabin.settings.clutchFeedback.finish, 5.0f);
  overlayFeatureSettings(ini("[CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS]\nFEEDBACK_INTENSITY_MULTIPLIER=0\n"), false);
  // The overlay's 0 is stored as it is. Code that runs before the closing step can therefore still
  // see a zero here.
  EXPECT_EQ(cabin.settings.clutchFeedback.intensityMultiplier, 0.0f);
  readDeviceSettings(ini(""));
  // The limits are applied in this call, to the result of all the texts together: 0 and -2 become
  // 0.000001, 5 becomes 1, and 0.25 stays.
  ASSERT_TRUE(finishSettingsAndVirtuals());
  EXPECT_EQ(cabin.settings.clutchFeedback.speedBlockSpeedValueForMaxSensation, 0.000001f);
  EXPECT_EQ(cabin.settings.clutchFeedback.begin, 0.000001f);
  EXPECT_EQ(cabin.settings.clutchFeedback.finish, 1.0f);
  EXPECT_EQ(cabin.settings.clutchFeedback.maxWidth, 0.25f);
  EXPECT_EQ(cabin.settings.clutchFeedback.intensityMultiplier, 0.000001f);
  // No text sets this key, so its default of 0.3 comes through the limits unchanged.
  EXPECT_EQ(cabin.settings.clutchFeedback.gasBlockIntensityMultiplier, 0.3f);
}

TEST_F(Features, OverlongNamesFailTheLoadUncut) {
  ASSERT_TRUE(readDeviceSettings(ini("")));
  // CLUTCH_FEEDBACK has 15 characters where 11 are allowed. The reader goes on and keeps the
  // default name, and the load is refused at the closing step.
  readFeatureSettings(ini("[CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS]\nCLUTCH_FEEDBACK_SIGNALNAME=CLUTCH_FEEDBACK\n"));
  EXPECT_STREQ(cabin.settings.clutchFeedback.feedbackSignal, "CLUTCH_F");
  EXPECT_FALSE(finishSettingsAndVirtuals());
  EXPECT_TRUE(logged("Error parseando fichero. Bloque CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS. El valor de "
                     "CLUTCH_FEEDBACK_SIGNALNAME (CLUTCH_FEEDBACK) tiene más de 11 caracteres. Un nombre "
                     "recortado podría nombrar otra señal."));
  EXPECT_EQ(cabin.signals.find("ENGINEON"), nullptr);  // stopped before the virtual signals

  // Also from an overlay, and exactly at the limit is accepted.
  resetRecords();
  ASSERT_TRUE(readDeviceSettings(ini("")));
  // The limit differs from key to key: this name has 23 characters and is stored whole.
  readFeatureSettings(ini("[RM_BIKE_SETTINGS]\nRM_RESETBUTTON_SIGNALNAME=RESET_BUTTON_0123456789\n"));
  EXPECT_STREQ(cabin.settings.rmBike.rmResetButtonSignal, "RESET_BUTTON_0123456789");
  // The name has 16 characters, too many for this key. The refusal is remembered although the main
  // text read before it was fine, and the closing step then returns false.
  overlayFeatureSettings(ini("[GEAR2AXIS_SETTINGS]\nGEAR_GAMA_VIRTUALSIGNALNAME=GAMMA_SWITCH_V12\n"), false);
  EXPECT_STREQ(cabin.settings.gearLock.gamaVirtualSignal, "GAMASW");
  EXPECT_FALSE(finishSettingsAndVirtuals());

  // The next load starts clean.
  resetRecords();
  ASSERT_TRUE(readDeviceSettings(ini("")));
  // Nothing of the two refusals may carry over: after a reset and a new read the closing step
  // succeeds.
  readFeatureSettings(ini(""));
  EXPECT_TRUE(finishSettingsAndVirtuals());
}

}  // namespace
}  // namespace zrn::testing
