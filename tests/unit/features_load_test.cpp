// The device, feature and virtual-signal settings through the whole loader, on files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/cabin_config.h"
#include "config/devices.h"
#include "core/records.h"
#include "core/state.h"
#include "features_fixture.h"
#include "link/ffb.h"
#include "link/motion.h"

namespace zrn {
namespace {

using test::CabinConfig;
using test::LoadRun;

// One physical module with one BO signal LAMP; every setting at its default.
CabinConfig lampCabin() {
  // Returned by value, so a test can add blocks and settings to its own copy.
  CabinConfig c;
  c.modules(1).module(0, "127.0.0.1", 1, "PANEL").block(0, "BO", "LAMP,0");
  return c;
}

TEST(FeaturesLoad, DefaultCabinWithOneOutputReportsTheVirtualSignals) {
  LoadRun run;
  ASSERT_TRUE(run.load(lampCabin().text()));
  const std::vector<std::string> log = run.log();
  // The end of the log: the summary, the header and one line per record in map order.
  const std::vector<std::string> tail = testing::lampCabinReport();
  // The comparison below steps back tail.size() lines from the end; on a shorter log that iterator
  // would fall before the beginning.
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(tail.size()), log.end()), tail);
  // The ENGINEON warning belongs to the virtual-signal checks, before the summary.
  const std::string engineOn = test::cp1252(
      "Warning parseando fichero. No existe señal ENGINEON declarada explicitamente. Se incluye en el mapa de "
      "señales virtuales.");
  EXPECT_EQ(log[log.size() - tail.size() - 1], engineOn);
}

TEST(FeaturesLoad, ReportLineOfAnAnalogueInputAndAMapping) {
  CabinConfig c = lampCabin();
  c.block(0, "AI", "PEDAL,0.5,4.5,5@2.5,1").set("USB_KEY_MAPPED_SIGNALS", "SIGNAL0", "PEDAL,1,0,65535,-2,0,0,5");
  // SIGNAL1 to SIGNAL3 are absent, yet HORN is registered as number 1: the logged number is a
  // running count, not the key's suffix.
  c.set("USB_KEY_MAPPED_SIGNALS", "SIGNAL4", "HORN,2,0,1,72,0,1,0");
  LoadRun run;
  ASSERT_TRUE(run.load(c.text()));
  EXPECT_TRUE(run.logged("PEDAL:1:2:0.500:4.500:2.500:5.000"));
  // HORN is in no channel block, so this record comes from the mapping alone.
  EXPECT_TRUE(run.logged("HORN:2:6:0.000:0.000:0.000:0.000"));
  EXPECT_TRUE(run.logged("Señal USB/KEY 0 registrada >> PEDAL - 0"));
  EXPECT_TRUE(run.logged("Señal USB/KEY 1 registrada >> HORN - 1"));
}

TEST(FeaturesLoad, RejectedMappingEndsTheLoadBeforeTheReport) {
  CabinConfig c = lampCabin();
  c.set("USB_KEY_MAPPED_SIGNALS", "SIGNAL1", "X,1,0,0,1,0,0,0");
  LoadRun run;
  EXPECT_FALSE(run.load(c.text()));
  EXPECT_TRUE(run.logged("Error parseando el fichero (param 3.2). Bloque USB_KEY_MAPPED_SIGNALS. Problema en la "
                         "declaración de la señal X"));
  // As the last line, it shows that the load stopped there: a summary or report would have
  // followed it.
  EXPECT_EQ(run.log().back(), test::cp1252("Error parseando el fichero (param 3.2). Bloque USB_KEY_MAPPED_SIGNALS. "
                                           "Problema en la declaración de la señal X"));
}

TEST(FeaturesLoad, OverlaysFollowTheirOwnKeySets) {
  CabinConfig main = lampCabin();
  main.set("MOTION_SETTINGS", "BASE_SPEED", "0.25")
      .set("MOTORBIKE_SETTINGS", "KINECT_PORT", "8000")
      .set("CALIBRATOR_CONFIGURATION", "IP", "10.0.0.5")
      .set("FFB_SETTINGS", "FFB_STRONGNESS", "0.1234567");
  CabinConfig defaults;
  defaults.set("FFB_SETTINGS", "FFB_VIRTUALSIGNALNAME", "WHEEL_D").set("MOTION_SETTINGS", "MOTION_TYPE", "7");
  CabinConfig local;
  local.set("MOTION_SETTINGS", "BASE_SPEED", "1.5")
      .set("MOTORBIKE_SETTINGS", "KINECT_PORT", "9000")
      .set("FFB_SETTINGS", "FFB_VIRTUALSIGNALNAME", "WHEEL_L")
      .set("CALIBRATOR_CONFIGURATION", "IP", "10.0.0.6")
      .set("USB_KEY_MAPPED_SIGNALS", "SIGNAL0", "HORN,2,0,1,72,0,0,0");
  LoadRun run;
  ASSERT_TRUE(run.load(main.text(), defaults.text(), local.text()));
  EXPECT_EQ(cabin.settings.motion.baseSpeed, 1.0f);
  EXPECT_EQ(cabin.settings.motion.motionType, 2);
  // The main file's 8000 holds against local's 9000, while the calibrator address below does
  // follow local: what a file may override depends on the setting.
  EXPECT_EQ(cabin.settings.motorbike.kinectPort, 8000);
  EXPECT_STREQ(cabin.settings.ffb.virtualSignalName, "WHEEL_D");
  // Only the winning name gets a record: WHEEL_D from the defaults file, neither local's WHEEL_L
  // nor the built-in WHEEL.
  EXPECT_NE(cabin.signals.find("WHEEL_D"), nullptr);
  EXPECT_EQ(cabin.signals.find("WHEEL_L"), nullptr);
  EXPECT_EQ(cabin.signals.find("WHEEL"), nullptr);
  EXPECT_STREQ(cabin.settings.calibrator.ip, "10.0.0.6");
  EXPECT_EQ(cabin.signals.find("HORN"), nullptr);  // mappings come from the main file alone
  // 0.1234567 is rounded to six decimals on the way in, so the exact comparison needs the rounded
  // literal.
  EXPECT_EQ(cabin.settings.ffb.strength.load(), 0.123457f);
}

TEST(FeaturesLoad, BrakeRetarderTakesOverADeclaredInput) {
  CabinConfig c = lampCabin();
  c.block(0, "BI", "DOOR,0,RET2,1").set("OTHER_SETTINGS", "BRAKE_RETARDER", "true");
  LoadRun run;
  ASSERT_TRUE(run.load(c.text()));
  EXPECT_TRUE(run.logged("Warning parseando fichero. Se ha activado la función BRAKERETARDER y sin embargo RET2 esta "
                         "declarada explicitamente. En este modo estas señales deben ser virtuales y por tanto no "
                         "pueden ser declaradas. Se obviará la declaración explicita"));
  ASSERT_NE(cabin.signals.find("RET2"), nullptr);
  EXPECT_EQ(cabin.signals.find("RET2")->signalType.load(), kVirtual);
  // The channel is blanked to VOID, not removed, so DOOR keeps channel 0 and the slot numbers
  // hold.
  EXPECT_STREQ(cabin.names.channel(0, kKindBI, 1), "VOID");
  EXPECT_STREQ(cabin.names.channel(0, kKindBI, 0), "DOOR");
  EXPECT_TRUE(run.logged("RET5:0:5:0.000:0.000:0.000:0.000"));
}

TEST(FeaturesLoad, InclinationByteAndDerivedForceFeedbackValues) {
  // The process blocks outlive a single test, so both bytes are cleared: the 127 below must then
  // come from this load.
  process.motion.live[0] = 0;
  process.bikeMotion.live[0] = 0;
  CabinConfig c = lampCabin();
  c.set("MOTORBIKE_SETTINGS", "MAX_INCLINATION", "0.5")
      .set("RM_BIKE_SETTINGS", "RM_BIKE", "true")
      .set("FFB_SETTINGS", "FFB_STRONGNESS", "2")
      .set("FFB_SETTINGS", "FFB_MATHBEHAVIOR", "3.7");
  LoadRun run;
  ASSERT_TRUE(run.load(c.text()));
  // 0.5 x 255 = 127.5, cut to 127. With RM_BIKE on, the byte lands in the bike block and the other
  // block's byte stays 0.
  EXPECT_EQ(process.bikeMotion.live[0].load(), 127);
  EXPECT_EQ(process.motion.live[0].load(), 0);
  // A strength of 2 ends at the byte's maximum instead of wrapping, and the 3.7 below is cut to 3,
  // not rounded.
  EXPECT_EQ(process.ffb.ffbStrengthByte.load(), 255);
  EXPECT_EQ(process.ffb.ffbMathBehavior.load(), 3);
}

TEST(FeaturesLoad, DuplicateVirtualAndOverlongNameFailTheLoad) {
  CabinConfig c = lampCabin();
  c.block(0, "BO", "LAMP,0,GLOCKV,0");
  LoadRun run;
  EXPECT_FALSE(run.load(c.text()));
  // GLOCKV is a name the loader wants for its own virtual signal, so a BO of that name fails the
  // load, whereas the declared RET2 only drew a warning.
  EXPECT_TRUE(run.logged("Error parseando fichero. Revise declaración de señales virtuales. Señal GLOCKV duplicada. "
                         "Una virtual no se puede llamar como una real. Si no ha declarado explicitamente la señal, "
                         "es posible que este nombre de señal este reservado."));
  EXPECT_FALSE(run.logged("Lectura de ficheros de configuración realizada correctamente :)"));

  CabinConfig local;
  local.set("GEAR2AXIS_SETTINGS", "RPM_VIRTUALSIGNALNAME", "RPM_NORMALISED");
  EXPECT_FALSE(run.load(lampCabin().text(), std::nullopt, local.text()));
  // RPM_NORMALISED is too long: the setting keeps its default, and the lookup of the first 11
  // characters shows that no shortened record was made.
  EXPECT_STREQ(cabin.settings.gearLock.rpmVirtualSignal, "RPM_NORM");
  EXPECT_EQ(cabin.signals.find("RPM_NORMALI"), nullptr);
}

TEST(FeaturesLoad, SecondLoadStartsFromDefaults) {
  CabinConfig c = lampCabin();
  c.set("FFB_SETTINGS", "FFB_STRONGNESS", "0.2")
      .set("CALIBRATOR_CONFIGURATION", "IP", "10.0.0.9")
      .set("USB_KEY_MAPPED_SIGNALS", "GEAR1", "5")
      .set("USB_KEY_MAPPED_SIGNALS", "KEYBOARD_GEAR", "true")
      .set("RUMBLE_EFFECTS", "RUMBLE_EFFECT1_TYPE", "4")
      .set("GEAR2AXIS_SETTINGS", "RPM_VIRTUALSIGNALNAME", "ENGINE_RPM");
  LoadRun run;
  ASSERT_TRUE(run.load(c.text()));
  // Shows that the first load took effect; otherwise the defaults checked after the second would
  // prove little.
  EXPECT_NE(cabin.signals.find("GEAR"), nullptr);
  // None of the earlier keys is present now, so the values below must have been put back, in
  // cabin.settings and in the process blocks alike.
  ASSERT_TRUE(run.load(lampCabin().text()));
  EXPECT_EQ(cabin.settings.ffb.strength.load(), 0.5f);
  // Follows the restored strength: 0.5 x 255 = 127.5, cut to 127; the first load's 0.2 would have
  // left about 51.
  EXPECT_EQ(process.ffb.ffbStrengthByte.load(), 127);
  EXPECT_STREQ(cabin.settings.calibrator.ip, "127.0.0.1");
  EXPECT_EQ(cabin.settings.gearDevices.gearMask[kGear1], 1u);
  EXPECT_FALSE(cabin.settings.gearDevices.keyboardGear);
  EXPECT_EQ(process.rumbleEffects[1].type, 0);
  EXPECT_STREQ(cabin.settings.gearLock.rpmVirtualSignal, "RPM_NORM");
  EXPECT_EQ(run.log().back(), "WHEEL:0:5:0.000:0.000:0.000:0.000");
}

}  // namespace
}  // namespace zrn
