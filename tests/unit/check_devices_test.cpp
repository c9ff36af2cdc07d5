// zrntelvo-check --devices on stand-in device trees: the table of plugged joysticks with
// the index each gets, and the binding lines to paste.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/cabin_config.h"
#include "tests/support/stand_in_devices.h"
#include "tests/support/testdir.h"
#include "tools/check/devices.h"

namespace zrn {
namespace {

TEST(CheckDevices, ListsEveryJoystickWithItsIndexAndTheLinesThatBindIt) {
  test::StandInDevices dev;
  dev.joystickFile(0, "");
  dev.joystickIdentity(0, "Pedals", 0x0eb7, 0x1839, "PD-001", "usb-1");
  dev.joystickFile(1, "");
  dev.joystickIdentity(1, "Wheel", 0x046d, 0xc29b, "", "usb-2");
  dev.joystickFile(2, "");  // nothing known about it
  test::TempDir dir;
  test::CabinConfig c;
  // The binding takes index 0 away from joystick 0, which would have it by plug order. Joystick 2
  // still gets index 2, while the Pedals are left with none and show "-".
  c.modules(1).module(0, "127.0.0.1", 1).set("OTHER_SETTINGS", "JOYSTICK0_DEVICE", "046d:c29b path=usb-2");
  ASSERT_TRUE(test::writeFile(dir.file("cabin.ini"), c.text()));

  const std::string bound = check::deviceReport({dir.file("cabin.ini"), dir.file("no1.ini"), dir.file("no2.ini")});
  // The Pedals have both a serial and a path, and their line uses the serial; the Wheel has no
  // serial, so its line falls back to the path. The line for a joystick without an index starts
  // with "#", so pasting it binds nothing.
  EXPECT_EQ(bound,
            "Bindings from " + dir.file("cabin.ini") +
                "\n"
                "index  joystick  vendor:product  serial               path                             name\n"
                "-      0         0eb7:1839       PD-001               usb-1                            Pedals\n"
                "0      1         046d:c29b       -                    usb-2                            Wheel\n"
                "2      2         0000:0000       -                    -                                -\n"
                "\n"
                "Lines for OTHER_SETTINGS that keep each index on its device wherever it is plugged:\n"
                "# joystick 0 has no index (0 to 5 are taken or bound elsewhere): JOYSTICK<n>_DEVICE=0eb7:1839 "
                "serial=PD-001\n"
                "JOYSTICK0_DEVICE=046d:c29b path=usb-2\n"
                "JOYSTICK2_DEVICE=0000:0000\n");

  // Without a configuration: plug order.
  const std::string plain = check::deviceReport({dir.file("none.ini")});
  EXPECT_NE(plain.find("No configuration at " + dir.file("none.ini") + ": plug order only\n"), std::string::npos);
  // One search spans both lines, so it also proves that they are adjacent and in plug order.
  EXPECT_NE(plain.find("JOYSTICK0_DEVICE=0eb7:1839 serial=PD-001\nJOYSTICK1_DEVICE=046d:c29b path=usb-2\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zrn
