/*
 * Checks the options read from OTHER_SETTINGS: their defaults, the values in the main file, and
 * the changes made by two optional overlay files. LoadRun::load takes the main text, then the
 * default overlay, then the local one, and the later file wins. The overlays reach a limited set
 * of options, so several tests prove that a key in them is ignored. The results are read from
 * cabin.settings.options, which each load fills anew.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../support/cabin_config.h"
#include "core/records.h"
#include "core/state.h"

namespace zrn {
namespace {

using test::CabinConfig;
using test::LoadRun;

// One module and no option set: the least that loads, so what a test finds in the options comes
// from the defaults or from what it adds.
CabinConfig minimal() {
  CabinConfig c;
  c.modules(1).module(0, "127.0.0.1", 1);
  return c;
}

// Text for an overlay that sets a single option, which leaves the others to the files read before
// it.
std::string overlayWith(const char* key, const char* value) {
  return CabinConfig().set("OTHER_SETTINGS", key, value).text();
}

// Absent options are no error, and neither are absent overlays: the load succeeds and each option
// gets its default.
TEST(Options, DefaultsWithoutOtherSettings) {
  LoadRun run;
  ASSERT_TRUE(run.load(minimal().text()));
  EXPECT_EQ(cabin.settings.options.commMode, 1);
  EXPECT_EQ(cabin.settings.options.commDelay, 1);
  EXPECT_FALSE(cabin.settings.options.debugMode);
  EXPECT_FALSE(cabin.settings.options.forcedMode);
  EXPECT_FALSE(cabin.settings.options.usbEnabled);
  EXPECT_STREQ(cabin.settings.options.zazoName, "");
  EXPECT_TRUE(cabin.settings.options.parabolicBrake);
  EXPECT_TRUE(cabin.settings.options.rafagasBypass);
  EXPECT_FALSE(cabin.settings.options.brakeRetarder);
  EXPECT_FALSE(cabin.settings.options.manetasFake);
  EXPECT_FLOAT_EQ(cabin.settings.options.spanVoltage, 5.0f);
  EXPECT_FLOAT_EQ(cabin.settings.options.calibrationDeadZone, 0.05f);
  EXPECT_FLOAT_EQ(cabin.settings.options.fanatecClutchMotor, 2.0f);
  EXPECT_STREQ(cabin.settings.options.calibActivationSignal1, "ESPLEFT");
  EXPECT_STREQ(cabin.settings.options.monitorComPort, "COM1");
  // Neither overlay present: two lines, the load goes on.
  int missing = 0;
  // Adds 1 for each line that matches exactly. The main file's own message has another wording, so
  // it cannot be counted by mistake.
  for (const auto& l : run.log()) missing += l == "Archivo no encontrado...";
  EXPECT_EQ(missing, 2);
}

// Pins down how texts are converted. Only the word "true" switches an option on, in any case;
// "yes" and "1" both read as false.
TEST(Options, MainFileValues) {
  CabinConfig c = minimal();
  c.set("OTHER_SETTINGS", "DEBUG_MODE", "TRUE")
      .set("OTHER_SETTINGS", "COMM_MODE", "2")
      .set("OTHER_SETTINGS", "COMM_DELAY", "-5")
      .set("OTHER_SETTINGS", "FANATEC_CLUTCH_MOTOR", "1.7")
      .set("OTHER_SETTINGS", "ZAZO_NAME", "CABINA 3")
      .set("OTHER_SETTINGS", "USB_ENABLED", "true")
      .set("OTHER_SETTINGS", "FORCED_MODE", "yes")
      .set("OTHER_SETTINGS", "HISTERESIS", "0.02")
      .set("OTHER_SETTINGS", "KEY_WITH_BUTTON_SIGNALNAME", "IGNITION")
      .set("OTHER_SETTINGS", "CAT_STEERING_FEEDBACK_MODE", "3")
      .set("OTHER_SETTINGS", "MANETAS_FAKE", "True");
  LoadRun run;
  ASSERT_TRUE(run.load(c.text()));
  EXPECT_TRUE(cabin.settings.options.debugMode);
  EXPECT_EQ(cabin.settings.options.commMode, 2);
  // A negative delay is stored as given, with no range check during the load.
  EXPECT_EQ(cabin.settings.options.commDelay, -5);
  // Stored as a real but read as an integer, so 1.7 becomes 1.
  EXPECT_FLOAT_EQ(cabin.settings.options.fanatecClutchMotor, 1.0f);
  EXPECT_STREQ(cabin.settings.options.zazoName, "CABINA 3");
  EXPECT_TRUE(cabin.settings.options.usbEnabled);
  EXPECT_FALSE(cabin.settings.options.forcedMode);
  EXPECT_FLOAT_EQ(cabin.settings.options.histeresis, 0.02f);
  EXPECT_STREQ(cabin.settings.options.keyWithButtonSignal, "IGNITION");
  EXPECT_EQ(cabin.settings.options.catSteeringFeedbackMode, 3);
  EXPECT_TRUE(cabin.settings.options.manetasFake);

  // "1" replaces a value that was true in the load before, so false here also shows that the old
  // value did not survive.
  c.set("OTHER_SETTINGS", "DEBUG_MODE", "1");
  ASSERT_TRUE(run.load(c.text()));
  EXPECT_FALSE(cabin.settings.options.debugMode);
}

TEST(Options, OverlaysApplyInOrderToTheirSetOnly) {
  CabinConfig c = minimal();
  // Seven decimals, one more than the overlay step keeps, so that the rounding shows: 0.1234567
  // becomes 0.123457.
  c.set("OTHER_SETTINGS", "DEAD_ZONE_FOR_CALIBRATION", "0.1234567");
  LoadRun run;
  // local over default over main
  ASSERT_TRUE(run.load(c.text(), overlayWith("COMM_DELAY", "5"), overlayWith("COMM_DELAY", "8")));
  EXPECT_EQ(cabin.settings.options.commDelay, 8);
  // An overlay that lacks a real setting rewrites it through six decimals.
  EXPECT_EQ(cabin.settings.options.calibrationDeadZone, 0.123457f);
  ASSERT_TRUE(run.load(c.text(), overlayWith("COMM_DELAY", "5")));
  EXPECT_EQ(cabin.settings.options.commDelay, 5);
  // BRAKE_SIGNALNAME is outside the set that overlays may change, so "X" is ignored. The one
  // overlay present still rounds the dead zone.
  ASSERT_TRUE(run.load(c.text(), std::nullopt, overlayWith("BRAKE_SIGNALNAME", "X")));
  EXPECT_STREQ(cabin.settings.options.brakeSignal, "BRAKE_HW");
  EXPECT_EQ(cabin.settings.options.calibrationDeadZone, 0.123457f);
  ASSERT_TRUE(run.load(c.text()));
  EXPECT_EQ(cabin.settings.options.calibrationDeadZone, 0.1234567f);  // no overlay: read once, exactly

  // Integers stored as reals keep their whole part through an overlay.
  c.set("OTHER_SETTINGS", "FANATEC_BRAKE_MOTOR", "3");
  // Each overlay sets a different option. The brake motor value of 3 is in neither and must pass
  // through both, and the true from the first must survive the second.
  ASSERT_TRUE(run.load(c.text(), overlayWith("DEBUG_MODE", "true"), overlayWith("FANATEC_CLUTCH_MOTOR", "4")));
  EXPECT_FLOAT_EQ(cabin.settings.options.fanatecBrakeMotor, 3.0f);
  EXPECT_FLOAT_EQ(cabin.settings.options.fanatecClutchMotor, 4.0f);
  EXPECT_TRUE(cabin.settings.options.debugMode);

  // Module declarations come from the main file alone.
  std::string moduleOverlay = CabinConfig().modules(5).module(0, "127.0.0.99", 1).text();
  // The overlay announces five modules and a new address for module 0, and is passed in both
  // places. Neither place may change the modules.
  ASSERT_TRUE(run.load(c.text(), moduleOverlay, moduleOverlay));
  EXPECT_EQ(cabin.moduleCount, 1);
  EXPECT_STREQ(cabin.modules[0].address, "127.0.0.1");
}

TEST(Options, OverlayLinesInOrder) {
  LoadRun run;
  // Only the default overlay exists, so the log must show one overlay found and the other missing.
  ASSERT_TRUE(run.load(minimal().text(), overlayWith("COMM_DELAY", "5")));
  auto log = run.log();
  std::vector<std::string> expected = {
      "Cargando datos configuracion fichero: " + run.dir().file("default1.ini"), "Ok...",
      "Cargando datos configuracion fichero: " + run.dir().file("local1.ini"), "Archivo no encontrado..."};
  // Searches for the four lines as one unbroken run. This checks their order and that nothing is
  // logged between them, whatever comes before or after.
  auto it = std::search(log.begin(), log.end(), expected.begin(), expected.end());
  EXPECT_NE(it, log.end());
}

TEST(Options, KoldrumHackLoggedOnceFromTheMainFileOnly) {
  CabinConfig c = minimal();
  c.set("OTHER_SETTINGS", "KOLDRUM_LITE_HACK", "true");
  LoadRun run;
  // The overlays disagree with each other, but neither counts: the option stays true and the line
  // appears once, not once per file.
  ASSERT_TRUE(run.load(c.text(), overlayWith("KOLDRUM_LITE_HACK", "false"), overlayWith("KOLDRUM_LITE_HACK", "true")));
  int n = 0;
  for (const auto& l : run.log()) n += l == "Detectado comando KOLDRUM_LITE_HACK";
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(cabin.settings.options.koldrumLiteHack);
  ASSERT_TRUE(run.load(minimal().text(), overlayWith("KOLDRUM_LITE_HACK", "true")));
  // The first load did log this line, so the check relies on LoadRun's log covering the latest
  // load alone.
  EXPECT_FALSE(run.logged("Detectado comando KOLDRUM_LITE_HACK"));
  EXPECT_FALSE(cabin.settings.options.koldrumLiteHack);
}

// An option that names a signal must fit whole, because a shortened name could match another
// signal. The load then fails and the option keeps its default.
TEST(Options, OverlongSignalNameFailsTheLoadUncut) {
  CabinConfig c = minimal();
  c.set("OTHER_SETTINGS", "CALIBMODE_ACTIVATION_SIGNALNAME1", "ESPLEFT_EXTRA");  // 13 > 11
  LoadRun run;
  EXPECT_FALSE(run.load(c.text()));
  EXPECT_STREQ(cabin.settings.options.calibActivationSignal1, "ESPLEFT");
  EXPECT_TRUE(run.logged("Error parseando fichero. Bloque OTHER_SETTINGS. El valor de CALIBMODE_ACTIVATION_SIGNALNAME1 "
                         "(ESPLEFT_EXTRA) tiene más de 11 caracteres. Un nombre recortado podría nombrar otra señal."));
  // The same from an overlay.
  EXPECT_FALSE(run.load(minimal().text(), std::nullopt, overlayWith("KEY_WITH_BUTTON_SIGNALNAME", std::string(50, 'K').c_str())));
  // An overlay is held to the same rule: 50 characters are refused and no part of them replaces
  // KEY.
  EXPECT_STREQ(cabin.settings.options.keyWithButtonSignal, "KEY");
  // A display text is cut instead.
  c = minimal();
  c.set("OTHER_SETTINGS", "ZAZO_NAME", "A_VERY_LONG_CABIN_NAME_1234");
  EXPECT_TRUE(run.load(c.text()));
  // 27 characters become the first 19. The name is only shown, so the cut does no harm and the
  // load succeeds.
  EXPECT_STREQ(cabin.settings.options.zazoName, "A_VERY_LONG_CABIN_N");
}

}  // namespace
}  // namespace zrn
