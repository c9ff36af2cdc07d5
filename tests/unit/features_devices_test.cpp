/*
 * Checks how the device sections of the ini file become signal records and settings. A test builds
 * a text, passes it to readDeviceSettings and then looks at the shared cabin state and at the
 * lines written to the log. Since both outlast a load, tests that load several times call
 * resetRecords, and some also remove the log, so that one case can't pass on the leftovers of
 * another. The last test also applies overlays on top of settings already loaded.
 */
#include <climits>

#include "core/state.h"
#include "features_fixture.h"

namespace zrn::testing {
namespace {

using Devices = ConfigFixture;

// Only adds the section header, so body may hold several KEY=value lines, each with its own line
// end.
std::string usb(const std::string& body) { return "[USB_KEY_MAPPED_SIGNALS]\n" + body; }

// HORN was not declared before, so the mapping creates it as kFree with module 0. The lookup in
// lower case finds it.
TEST_F(Devices, KeyboardMappingMakesANewRecord) {
  ASSERT_TRUE(readDeviceSettings(ini(usb("SIGNAL0=HORN,2,0,1,72,0,0,0\n"))));
  SignalRecord* r = cabin.signals.find("horn");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->signalType.load(), kFree);
  EXPECT_EQ(r->inputType.load(), 2);
  EXPECT_EQ(r->inputCode.load(), 72);
  EXPECT_EQ(r->module.load(), 0);
  EXPECT_TRUE(logged("Señal USB/KEY 0 registrada >> HORN - 0"));
}

TEST_F(Devices, JoystickMappingKeepsTheModuleFields) {
  SignalRecord* gas = declare("GAS", kAI, 1, 3);
  gas->minValue = 0.5f;
  gas->maxValue = 4.5f;
  // A value left from before, to show that mapping a device sets it back to 0 while module,
  // channel and range stay.
  gas->rawValue = 77;
  // After the name come input type, joystick id, axis range, input code, toggle, behaviour and
  // dead zone: here 1, 0, 65535, -2, 1, 1 and 5.
  ASSERT_TRUE(readDeviceSettings(ini(usb("SIGNAL5=GAS,1,0,65535,-2,1,1,5\n"))));
  EXPECT_EQ(gas->signalType.load(), kAI);
  EXPECT_EQ(gas->module.load(), 1);
  EXPECT_EQ(gas->channel.load(), 3);
  EXPECT_EQ(gas->minValue.load(), 0.5f);
  EXPECT_EQ(gas->inputType.load(), 1);
  EXPECT_EQ(gas->joystickId.load(), 0);
  EXPECT_EQ(gas->axisRange.load(), 65535);
  EXPECT_EQ(gas->inputCode.load(), -2);
  EXPECT_TRUE(gas->toggle.load());
  EXPECT_EQ(gas->behaviour.load(), 1);
  EXPECT_EQ(gas->deadzone.load(), 5.0f);
  EXPECT_EQ(gas->rawValue.load(), 0);
  // The 0 counts registered mappings and is not the 5 of SIGNAL5; the number at the end is the
  // behaviour.
  EXPECT_TRUE(logged("Señal USB/KEY 0 registrada >> GAS - 1"));
}

// In "(param N.M)" N is the field's place after the name; M is 1 for a missing field and 2 for one
// out of range. So "X,1,0" gives 3.1 and "X,3,..." gives 1.2. Accepted cases show the bounds from
// inside, such as id 10, codes -6 and 255 and dead zone 100. Commas and colons both separate,
// repeated ones count once, and a ninth field is ignored.
TEST_F(Devices, MappingErrors) {
  struct {
    const char* value;
    const char* message;  // empty: the load goes on
  } cases[] = {
      {"X,3,0,1,1,0,0,0", "(param 1.2)"},   {"X,0,0,1,1,0,0,0", "(param 1.2)"},
      {"X,1,11,1,1,0,0,0", "(param 2.2)"},  {"X,1,-1,1,1,0,0,0", "(param 2.2)"},
      {"X,1,0,0,1,0,0,0", "(param 3.2)"},   {"X,1,0,1,256,0,0,0", "(param 4.2)"},
      {"X,1,0,1,-7,0,0,0", "(param 4.2)"},  {"X,1,0,1,1,2,0,0", "(param 5.2)"},
      {"X,1,0,1,1,0,2,0", "(param 6.2)"},   {"X,1,0,1,1,0,0,101", "(param 7.2)"},
      {"X,1,0,1,1,0,0", "(param 7.1)"},     {"X", "(param 1.1)"},
      {"X,1,0", "(param 3.1)"},             {"X,1,0,99999999999,1,0,0,0", ""},
      {"X,1,0,1,1,0,0,-1", "(param 7.2)"},  {"X,1,10,1,-6,1,1,100,junk", ""},
      {"X:1::0,1,255,0,0,0", ""},           {"X,abc,0,1,1,0,0,0", "(param 1.2)"},
      {"X,1,0,1,1,0,0, 7", ""},
  };
  for (const auto& c : cases) {
    resetRecords();
    // Without this an error logged by an earlier case could satisfy logged() for a later one.
    std::remove(log_.c_str());
    bool ok = readDeviceSettings(ini(usb(std::string("SIGNAL1=") + c.value + "\n")));
    if (c.message[0] == '\0') {
      EXPECT_TRUE(ok) << c.value;
      continue;
    }
    EXPECT_FALSE(ok) << c.value;
    std::string want = std::string("Error parseando el fichero ") + c.message +
                       ". Bloque USB_KEY_MAPPED_SIGNALS. Problema en la declaración de la señal X";
    EXPECT_TRUE(logged(want)) << c.value;
    // The record made for the mapping stays, as a failed load leaves it.
    EXPECT_NE(cabin.signals.find("X"), nullptr) << c.value;
  }
  // Blanks are part of a name.
  resetRecords();
  ASSERT_TRUE(readDeviceSettings(ini(usb("SIGNAL0=MY HORN ,2,0,1,72,0,0,0\n"))));
  EXPECT_NE(cabin.signals.find("MY HORN "), nullptr);
}

// Empty, "void" and absent entries are skipped without ending the scan, and they use up no number:
// SIGNAL0, 3 and 99 are logged as 0, 1 and 2.
TEST_F(Devices, EmptyNamesAndGaps) {
  const char* text = "SIGNAL0=A,2,0,1,65,0,0,0\nSIGNAL1=\nSIGNAL2=void\nSIGNAL3=B,2,0,1,66,0,1,0\n"
                     "SIGNAL99=C,2,0,1,67,0,0,0\nSIGNAL100=D,2,0,1,68,0,0,0\n";
  ASSERT_TRUE(readDeviceSettings(ini(usb(text))));
  EXPECT_TRUE(logged("Señal USB/KEY 0 registrada >> A - 0"));
  EXPECT_TRUE(logged("Señal USB/KEY 1 registrada >> B - 1"));
  EXPECT_TRUE(logged("Señal USB/KEY 2 registrada >> C - 0"));
  EXPECT_EQ(cabin.signals.find("D"), nullptr);  // only SIGNAL0..SIGNAL99 are read

  resetRecords();
  // Unlike an empty value, one made of separators alone is an error, since no name can be taken
  // from it.
  EXPECT_FALSE(readDeviceSettings(ini(usb("SIGNAL0=,,:\n"))));
  EXPECT_TRUE(logged("Error parseando el fichero. Bloque USB_KEY_MAPPED_SIGNALS. Problema de cadena vacia"));
}

TEST_F(Devices, NamesThatCannotBeStoredFailTheLoad) {
  const std::string name50(50, 'N');
  EXPECT_FALSE(readDeviceSettings(ini(usb("SIGNAL0=" + name50 + ",2,0,1,65,0,0,0\n"))));
  EXPECT_EQ(cabin.signals.size(), 1u);  // nothing inserted, nothing cut
  EXPECT_EQ(linesContaining("tiene más de 49 caracteres"), 1);

  // The free-channel placeholder cannot be driven by a device.
  resetRecords();
  // "void" by itself is skipped, as in the test above, but with device fields after it the load
  // fails, and the placeholder's input type stays 0.
  EXPECT_FALSE(readDeviceSettings(ini(usb("SIGNAL0=void,2,0,1,65,0,0,0\n"))));
  EXPECT_EQ(cabin.signals.find("VOID")->inputType.load(), 0);

  // Gear signal names longer than their storage are not cut into another name.
  resetRecords();
  // This name has 16 characters, one more than fits, so the default GEAR stays. The name without
  // its final A has 15 and is accepted further down.
  EXPECT_FALSE(readDeviceSettings(ini(usb("KEYBOARD_GEAR_SIGNALNAME=GEAR_0123456789A\n"))));
  EXPECT_STREQ(cabin.settings.gearDevices.keyboardGearSignal, "GEAR");
  EXPECT_EQ(linesContaining("KEYBOARD_GEAR_SIGNALNAME (GEAR_0123456789A) tiene más de 15 caracteres"), 1);
  resetRecords();
  EXPECT_TRUE(readDeviceSettings(ini(usb("KEYBOARD_GEAR_SIGNALNAME=GEAR_0123456789\n"))));
  EXPECT_STREQ(cabin.settings.gearDevices.keyboardGearSignal, "GEAR_0123456789");
  resetRecords();
  // GEAR_NAME has a tighter limit than the signal names: these 12 characters are already too many.
  EXPECT_FALSE(readDeviceSettings(ini("[GEAR2AXIS_SETTINGS]\nGEAR_NAME=GEAR_MARCHAS\n")));
}

TEST_F(Devices, GearKeysAndButtonMasks) {
  ASSERT_TRUE(readDeviceSettings(ini("")));
  // Button n is bit n - 1, so these defaults stand for buttons 1, 2, 4, 8, 16 and 32, and 0 means
  // no button. The last entry belongs to GEARR.
  const uint32_t defaults[] = {1u, 2u, 8u, 128u, 32768u, 0x80000000u, 0u};
  for (int i = 0; i < kGearMaskCount; ++i) EXPECT_EQ(cabin.settings.gearDevices.gearMask[i], defaults[i]) << i;
  EXPECT_EQ(cabin.settings.gearDevices.keyForGearUp, 38);
  EXPECT_EQ(cabin.settings.gearDevices.keyForGearDown, 40);
  EXPECT_EQ(cabin.settings.gearDevices.keyForGearNeutral, 39);
  EXPECT_STREQ(cabin.settings.gearDevices.splitterSignal, "SPLITTER_HW");

  ASSERT_TRUE(readDeviceSettings(ini(usb("USB_GEAR=true\nUSB_GEAR_TYPE=1\nGEAR_USB_ID=3\nGEAR1=3\nGEAR2=0\n"
                                         "GEAR3=-1\nGEAR4=32\nGEAR5=33\nGEAR6=31\nGEARR=7\n"
                                         "GAMA_SIGNALNAME=RANGE\nSPLITTER_SIGNALNAME=SPLIT\n"))));
  // GEAR1=3 gives 1 << 2 = 4 and GEARR=7 gives 1 << 6 = 64. 32 is the highest button a 32-bit mask
  // can hold, so 33 gives 0, as do 0 and -1.
  const uint32_t masks[] = {4u, 0u, 0u, 0x80000000u, 0u, 0x40000000u, 64u};
  for (int i = 0; i < kGearMaskCount; ++i) EXPECT_EQ(cabin.settings.gearDevices.gearMask[i], masks[i]) << i;
  EXPECT_TRUE(cabin.settings.gearDevices.usbGear);
  EXPECT_EQ(cabin.settings.gearDevices.usbGearType, 1);
  EXPECT_EQ(cabin.settings.gearDevices.gearUsbId, 3);
  EXPECT_STREQ(cabin.settings.gearDevices.gamaSignal, "RANGE");
  EXPECT_STREQ(cabin.settings.gearDevices.splitterSignal, "SPLIT");
  // Out of range numbers must be turned away before any shift: shifting by 32 or more is
  // undefined, and INT_MIN - 1 overflows.
  for (int32_t n : {INT_MIN, -1, 0, 33, INT_MAX}) EXPECT_EQ(buttonMask(n), 0u) << n;
}

TEST_F(Devices, LeverKeys) {
  ASSERT_TRUE(readDeviceSettings(ini("[GEAR2AXIS_SETTINGS]\nGEAR=TRUE\nGEAR_TYPE=3\nGEAR_NAME=MARCHA\n"
                                     "GEARX_SIGNALNAME=LX\nGEARY_SIGNALNAME=LY\nGEARX_NEUTRALZONE=0.3\n"
                                     "GEARX_R=0.05\nGEARX_7=-2\n")));
  EXPECT_TRUE(cabin.settings.gearLever.gear);
  EXPECT_EQ(cabin.settings.gearLever.gearType, 3);
  EXPECT_STREQ(cabin.settings.gearLever.gearName, "MARCHA");
  EXPECT_STREQ(cabin.settings.gearLever.gearXSignal, "LX");
  EXPECT_STREQ(cabin.settings.gearLever.gearYSignal, "LY");
  EXPECT_FLOAT_EQ(cabin.settings.gearLever.xNeutralZone, 0.3f);
  // The file doesn't set this key, so the default remains beside the changed X zone.
  EXPECT_FLOAT_EQ(cabin.settings.gearLever.yNeutralZone, 0.2f);
  EXPECT_FLOAT_EQ(cabin.settings.gearLever.xR, 0.05f);
  EXPECT_FLOAT_EQ(cabin.settings.gearLever.x3, 0.6f);
  EXPECT_FLOAT_EQ(cabin.settings.gearLever.x7, -2.0f);  // lever keys are not clamped
}

TEST_F(Devices, CalibratorAddress) {
  struct {
    const char* value;
    const char* stored;
  } cases[] = {
      {"192.168.1.20", "192.168.1.20"}, {"10.0.0.255", "10.0.0.255"},   {"127.0.0.1", "127.0.0.1"},
      {"garbage", "127.0.0.1"},         {"192.168.1", "127.0.0.1"},     {"192.168.1.2.3", "127.0.0.1"},
      {"1.2.3.256", "127.0.0.1"},       {"255.255.255.255", "127.0.0.1"}, {"224.0.0.1", "127.0.0.1"},
      {"0.0.0.0", "127.0.0.1"},         {"192.168.100.10", "192.168.100.10"}, {"192.168.100.100", "127.0.0.1"},  // 14 characters at most
      {"", "127.0.0.1"},                {" 10.0.0.1x", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    resetRecords();
    std::remove(log_.c_str());
    ASSERT_TRUE(readDeviceSettings(ini(std::string("[CALIBRATOR_CONFIGURATION]\nIP=") + c.value + "\n")));
    EXPECT_STREQ(cabin.settings.calibrator.ip, c.stored) << c.value;
    // strcmp is nonzero when the stored address differs from the given one, so a replacement must
    // be logged exactly once and an accepted address not at all.
    EXPECT_EQ(linesContaining("Bloque CALIBRATOR_CONFIGURATION. IP="), std::strcmp(c.value, c.stored) ? 1 : 0)
        << c.value;
  }
  // An overlay's invalid address keeps the address in force.
  resetRecords();
  ASSERT_TRUE(readDeviceSettings(ini("[CALIBRATOR_CONFIGURATION]\nIP=10.1.1.1\n")));
  // The fallback here is the address already loaded, not loopback as in a full load. The overlays
  // below show that a valid address does replace it and that an empty overlay changes nothing.
  overlayFeatureSettings(ini("[CALIBRATOR_CONFIGURATION]\nIP=10.1.1.x\n"), true);
  EXPECT_STREQ(cabin.settings.calibrator.ip, "10.1.1.1");
  overlayFeatureSettings(ini("[calibrator_configuration]\nip=10.2.2.2\n"), false);
  EXPECT_STREQ(cabin.settings.calibrator.ip, "10.2.2.2");
  overlayFeatureSettings(ini(""), false);
  EXPECT_STREQ(cabin.settings.calibrator.ip, "10.2.2.2");
}

}  // namespace
}  // namespace zrn::testing
