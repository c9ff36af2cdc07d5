/*
 * Checks which virtual signals a configuration load adds to the cabin's signal map, and what it
 * does when a declaration already uses one of their names. A test declares its real signals and
 * sets options first, then runs finish over INI text, and last reads back the records, the channel
 * names and the log. Records, options and channel names live in the global cabin and the log in a
 * file. Tests that load several times therefore call resetRecords between loads, and remove the
 * log wherever an earlier load's lines could satisfy or spoil a check.
 */
#include <cctype>

#include "core/state.h"
#include "features_fixture.h"

namespace zrn::testing {
namespace {

class Virtuals : public ConfigFixture {
 protected:
  // The settings and virtual-signal steps of a load over settings given as INI text, the
  // options set by hand.
  bool finish(const std::string& text = "") {
    IniFile f = ini(text);
    // A failure here also gives false, so a test that expects finish to fail checks the log line
    // too, which shows that the virtual signals were the cause.
    if (!readDeviceSettings(f)) return false;
    readFeatureSettings(f);
    return finishSettingsAndVirtuals();
  }
  static bool isVirtual(const char* name) {
    SignalRecord* r = cabin.signals.find(name);
    // The type alone would not show a full replacement: "ret4", declared on module 2, would still
    // carry module 2 if only its type were changed. A missing name answers false.
    return r && r->signalType == kVirtual && r->module == 0 && r->channel == 0 && r->inputType == 0;
  }
};

// The name goes in exactly as passed, so callers give the spelling the log should carry: "RET4"
// even where the declaration said "ret4".
std::string retarderWarning(const char* name) {
  return std::string("Warning parseando fichero. Se ha activado la función BRAKERETARDER y sin embargo ") + name +
         " esta declarada explicitamente. En este modo estas señales deben ser virtuales y por tanto no pueden ser "
         "declaradas. Se obviará la declaración explicita";
}
std::string keyWarning(const char* name) {
  return std::string("Warning parseando fichero. Se ha activado la función KEY_WITH_BUTTON y sin embargo ") + name +
         " esta declarada explicitamente. En este modo estas señales deben ser virtuales y por tanto no pueden ser "
         "declaradas. Se obviará la declaración explicita";
}
// The clash over WHEEL has a wording of its own, written out in the test that provokes it.
std::string duplicate(const char* name) {
  return std::string("Error parseando fichero. Revise declaración de señales virtuales. Señal ") + name +
         " duplicada. Una virtual no se puede llamar como una real. Si no ha declarado explicitamente la señal, es "
         "posible que este nombre de señal este reservado.";
}

TEST_F(Virtuals, BrakeRetarderReplacesDeclarations) {
  cabin.settings.options.brakeRetarder = true;
  // Three kinds of declaration: the exact name, the same name in another case, and a longer name
  // that merely starts with a reserved one and must survive untouched.
  declare("RET2", kBI, 0, 4);
  declare("ret4", kRELAY, 2, 0);
  declare("RET2X", kBI, 0, 5);
  ASSERT_TRUE(finish());
  for (const char* n : {"RET1", "RET2", "RET3", "RET4", "RET5"}) EXPECT_TRUE(isVirtual(n)) << n;
  EXPECT_TRUE(logged(retarderWarning("RET2")));
  EXPECT_TRUE(logged(retarderWarning("RET4")));
  EXPECT_FALSE(logged(retarderWarning("RET1")));
  // The channel's slot is blanked along with the record, so input 4 of module 0 no longer names a
  // signal that is now virtual.
  EXPECT_STREQ(cabin.names.channel(0, kKindBI, 4), "VOID");
  EXPECT_STREQ(cabin.names.channel(2, kKindRELAY, 0), "VOID");
  EXPECT_STREQ(cabin.names.channel(0, kKindBI, 5), "RET2X");
  EXPECT_EQ(cabin.signals.find("RET2X")->signalType.load(), kBI);
}

TEST_F(Virtuals, BrakeRetarderOffLeavesDeclarations) {
  declare("RET1", kBO, 0, 0);
  ASSERT_TRUE(finish());
  EXPECT_EQ(cabin.signals.find("RET1")->signalType.load(), kBO);
  EXPECT_EQ(cabin.signals.find("RET2"), nullptr);
  EXPECT_STREQ(cabin.names.channel(0, kKindBO, 0), "RET1");
}

TEST_F(Virtuals, KeyButtonReplacesRecordsButNotSlots) {
  cabin.settings.options.keyWithButton = true;
  declare("KEY1", kBO, 0, 1);
  ASSERT_TRUE(finish());
  EXPECT_TRUE(isVirtual("KEY1"));
  EXPECT_TRUE(isVirtual("KEY2"));
  EXPECT_TRUE(logged(keyWarning("KEY1")));
  EXPECT_FALSE(logged(keyWarning("KEY2")));
  // Unlike the retarder's names, the slot keeps its name here while the record becomes virtual;
  // treating both features alike would break one of the two tests.
  EXPECT_STREQ(cabin.names.channel(0, kKindBO, 1), "KEY1");
}

TEST_F(Virtuals, ConfiguredNamesMustBeFree) {
  // Rows with empty settings clash with default names. The "glockv" row shows two things at once:
  // the clash ignores case, and the name stays reserved with LOCK_SYSTEM_ENABLED=false.
  struct {
    const char* declared;
    const char* settings;
  } cases[] = {
      {"GLOCKV", ""},
      {"glockv", "[GEAR2AXIS_SETTINGS]\nLOCK_SYSTEM_ENABLED=false\n"},
      {"GEARIN", ""},
      {"RPM_NORM", ""},
      {"GEARSW_M", ""},
      {"GAMASW", ""},
      {"BRAKE", ""},
      {"LOCKV2", "[GEAR2AXIS_SETTINGS]\nLOCK_SYSTEM_ACTIVATION_VIRTUALSIGNALNAME=LOCKV2\n"},
      {"GEAR", "[GEAR2AXIS_SETTINGS]\nGEAR=true\n"},
      {"SHIFT", "[USB_KEY_MAPPED_SIGNALS]\nUSB_GEAR=true\nUSB_GEAR_SIGNALNAME=SHIFT\n"},
      {"KGEAR", "[USB_KEY_MAPPED_SIGNALS]\nKEYBOARD_GEAR=true\nKEYBOARD_GEAR_SIGNALNAME=KGEAR\n"},
  };
  for (const auto& c : cases) {
    resetRecords();
    // The first two rows expect the same GLOCKV message, so a log left from the first would let
    // the second pass without having written anything.
    std::remove(log_.c_str());
    declare(c.declared, kBO, 0, 0);
    EXPECT_FALSE(finish(c.settings)) << c.declared;
    // The message names the configured spelling.
    std::string upper(c.declared);
    // The names in the table are configured in capitals, so "glockv" becomes the expected
    // "GLOCKV". The cast is needed because toupper is undefined for negative values other than
    // EOF.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(logged(duplicate(upper.c_str()))) << c.declared;
  }
  // Two settings naming the same virtual: the second is the duplicate.
  resetRecords();
  EXPECT_FALSE(finish("[GEAR2AXIS_SETTINGS]\nGEAR_ENGAGED_VIRTUALSIGNALNAME=rpm_norm\n"));
  // The message carries the later spelling: rpm_norm was already added when the default RPM_NORM
  // was refused.
  EXPECT_TRUE(logged(duplicate("RPM_NORM")));
  EXPECT_TRUE(isVirtual("GEARIN") || isVirtual("rpm_norm"));
  // A configured virtual left without a name adds nothing, with a warning.
  resetRecords();
  std::remove(log_.c_str());
  EXPECT_TRUE(finish("[GEAR2AXIS_SETTINGS]\nGEAR_GAMA_VIRTUALSIGNALNAME=\nGEAR=true\nGEAR_NAME=\n"));
  // One warning for each empty name, GEAR_GAMA_VIRTUALSIGNALNAME and GEAR_NAME; the load still
  // succeeds.
  EXPECT_EQ(linesContaining("no tiene nombre y no se declara"), 2);
  EXPECT_EQ(linesContaining("Registrada señal"), 0);
  EXPECT_EQ(cabin.signals.find(""), nullptr);
  EXPECT_TRUE(isVirtual("GEARSW_M"));
}

TEST_F(Virtuals, SwitchedOffFeaturesReserveNoName) {
  declare("BRAKE", kAI, 0, 0);
  declare("WHEEL", kAI, 0, 1);
  cabin.settings.options.parabolicBrake = false;
  ASSERT_TRUE(finish("[FFB_SETTINGS]\nFFB_SMARTDEADZONE_ENABLED=false\n"));
  EXPECT_EQ(cabin.signals.find("WHEEL")->signalType.load(), kAI);
  EXPECT_EQ(cabin.signals.find("BRAKE")->signalType.load(), kAI);

  resetRecords();
  declare("WHEEL", kAI, 0, 1);
  // The same declaration of WHEEL passed above with the dead zone switched off; without that
  // setting the name is reserved.
  EXPECT_FALSE(finish());
  EXPECT_TRUE(logged("Error parseando fichero. Revise declaración de señales virtuales. FFB_SMARTDEADZONE_ENABLED=true "
                     "y señal WHEEL duplicada. Una virtual no se puede llamar como una real. Si no ha declarado "
                     "explicitamente la señal, es posible que este nombre de señal este reservado."));
  // The signals added before the failure stay.
  EXPECT_TRUE(isVirtual("GAMASW"));
  // The step stops at the first clash, so BRAKE, which comes after WHEEL, is not added.
  EXPECT_EQ(cabin.signals.find("BRAKE"), nullptr);
}

// GEAR wins over USB_GEAR, and USB_GEAR over KEYBOARD_GEAR; each row drops the winner of the row
// before.
TEST_F(Virtuals, GearSignalOfTheFirstEnabledMethod) {
  struct {
    const char* settings;
    const char* name;
    const char* mode;
  } cases[] = {
      {"[GEAR2AXIS_SETTINGS]\nGEAR=true\nGEAR_NAME=G2A\n[USB_KEY_MAPPED_SIGNALS]\nUSB_GEAR=true\n"
       "USB_GEAR_SIGNALNAME=GUSB\nKEYBOARD_GEAR=true\n",
       "G2A", "TELVO"},
      {"[USB_KEY_MAPPED_SIGNALS]\nUSB_GEAR=true\nUSB_GEAR_SIGNALNAME=GUSB\nKEYBOARD_GEAR=true\n"
       "KEYBOARD_GEAR_SIGNALNAME=GKEY\n",
       "GUSB", "USB"},
      {"[USB_KEY_MAPPED_SIGNALS]\nKEYBOARD_GEAR=true\nKEYBOARD_GEAR_SIGNALNAME=GKEY\n", "GKEY", "KEYBOARD"},
  };
  for (const auto& c : cases) {
    resetRecords();
    std::remove(log_.c_str());
    ASSERT_TRUE(finish(c.settings)) << c.name;
    EXPECT_TRUE(isVirtual(c.name));
    EXPECT_TRUE(logged(std::string("Registrada señal ") + c.name +
                       " como señal virtual para manejo de cambio de marchas en modo " + c.mode));
    // Exactly one line also rules out a keyboard signal under its default name in the first row,
    // which the lookups below would not notice.
    EXPECT_EQ(linesContaining("Registrada señal"), 1);
    for (const char* other : {"G2A", "GUSB", "GKEY"}) {
      if (std::strcmp(other, c.name) != 0) {
        EXPECT_EQ(cabin.signals.find(other), nullptr) << other;
      }
    }
  }
  resetRecords();
  std::remove(log_.c_str());
  ASSERT_TRUE(finish());
  EXPECT_EQ(cabin.signals.find("GEAR"), nullptr);
  EXPECT_EQ(linesContaining("Registrada señal"), 0);
}

TEST_F(Virtuals, EngineOn) {
  ASSERT_TRUE(finish());
  EXPECT_TRUE(isVirtual("ENGINEON"));
  const char* warning = "Warning parseando fichero. No existe señal ENGINEON declarada explicitamente. Se incluye en "
                        "el mapa de señales virtuales.";
  EXPECT_TRUE(logged(warning));

  resetRecords();
  std::remove(log_.c_str());
  // ENGINEON may be declared, unlike the reserved names: the declaration is kept, and the nonzero
  // channel 7 proves that the record was not replaced by a virtual one.
  declare("EngineOn", kBI, 1, 7);
  ASSERT_TRUE(finish());
  EXPECT_EQ(cabin.signals.find("ENGINEON")->signalType.load(), kBI);
  EXPECT_EQ(cabin.signals.find("ENGINEON")->channel.load(), 7);
  EXPECT_FALSE(logged(warning));
}

TEST_F(Virtuals, BodyTrackingAndSteeringFeedback) {
  const char* kinectLine = "Declarado modo KINECT para moto. Declarando señales virtuales para RWEIGHT, LWEIGHT, "
                           "KINECT_DEVICE_FOUND, KINECT_BODY_LEAN, KINECT_BODY_FOUND, KINECT_BODY_POS. No declare "
                           "estas señales explicitamente en el fichero.";
  const char* steerLine = "CAT_STEERING activo. Declarando señal STEER_POS_ACT para recepción feedback posición mando.";
  const char* kinect[] = {"RWEIGHT",           "LWEIGHT",         "KINECT_BODY_LEAN",
                          "KINECT_BODY_FOUND", "KINECT_BODY_POS", "KINECT_DEVICE_FOUND"};
  ASSERT_TRUE(finish());
  for (const char* n : kinect) EXPECT_EQ(cabin.signals.find(n), nullptr);
  EXPECT_EQ(cabin.signals.find("STEER_POS_ACT"), nullptr);

  resetRecords();
  cabin.settings.options.catSteeringActivated = true;
  ASSERT_TRUE(finish("[MOTORBIKE_SETTINGS]\nKINECT_MODE_MOTORBIKE=true\n"));
  for (const char* n : kinect) EXPECT_TRUE(isVirtual(n)) << n;
  EXPECT_TRUE(isVirtual("STEER_POS_ACT"));
  EXPECT_TRUE(logged(kinectLine));
  EXPECT_TRUE(logged(steerLine));

  for (const char* n : {"LWEIGHT", "KINECT_DEVICE_FOUND", "STEER_POS_ACT"}) {
    resetRecords();
    std::remove(log_.c_str());
    // Set again after each resetRecords, so that no round relies on the option surviving it.
    cabin.settings.options.catSteeringActivated = true;
    declare(n, kAI, 0, 2);
    EXPECT_FALSE(finish("[MOTORBIKE_SETTINGS]\nKINECT_MODE_MOTORBIKE=true\n")) << n;
    EXPECT_TRUE(logged(duplicate(n))) << n;
  }
  // The line announcing the body-tracking signals comes before their checks.
  EXPECT_TRUE(logged(kinectLine));
}

}  // namespace
}  // namespace zrn::testing
