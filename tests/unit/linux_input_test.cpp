// The Linux joystick and key backends on stand-in device files fed with the kernel's event
// records byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/input_events.h"
#include "platform/platform.h"
#include "tests/support/stand_in_devices.h"
#include "tests/support/test_clock.h"

namespace zrn {
namespace {

namespace pf = zrn::platform;
using test::jsAxis;
using test::jsButton;
using test::jsEvent;
using test::keyEvent;
using test::StandInDevices;

constexpr uint8_t kInit = 0x80;

pf::JoystickState read(unsigned id) {
  pf::JoystickState s;
  EXPECT_TRUE(pf::joystickRead(id, &s));
  return s;
}

TEST(LinuxJoystick, AxesButtonsAndHatFoldIntoTheExtendedState) {
  StandInDevices dev;
  // The kernel's initial events (flag 0x80) for six axes, a hat and two buttons.
  std::string init;
  for (uint8_t a = 0; a < 8; ++a) init += jsEvent(0, 2 | kInit, a);
  init += jsEvent(0, 1 | kInit, 0) + jsEvent(1, 1 | kInit, 1);
  const std::string js0 = dev.joystickFile(0, init);
  ASSERT_TRUE(pf::joystickAvailable(0));
  EXPECT_EQ(dev.linesWith("Joystick 0 encontrado: " + js0), 1);
  pf::JoystickState s = read(0);
  EXPECT_EQ(s.x, 32767u);
  EXPECT_EQ(s.buttons, 0b10u);
  EXPECT_EQ(s.buttonNumber, 1u);
  EXPECT_EQ(s.pov, pf::kHatCentred);

  // Positions -32767..32767 become 0..65535; a reading beyond the end is limited to it.
  struct {
    uint8_t axis;
    int16_t value;
    uint32_t expected;
  } axes[] = {{0, -32767, 0}, {1, -16384, 16383}, {2, 0, 32767}, {3, 16384, 49151}, {4, 32767, 65535}, {5, -32768, 0}};
  std::string live;
  for (const auto& a : axes) live += jsAxis(a.axis, a.value);
  live += jsButton(0, true) + jsButton(31, true) + jsButton(1, false) + jsButton(40, true);  // 40: no bit
  ASSERT_TRUE(StandInDevices::append(js0, live));
  s = read(0);
  const uint32_t got[6] = {s.x, s.y, s.z, s.r, s.u, s.v};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], axes[i].expected) << "axis " << i;
  EXPECT_EQ(s.buttons, 0x80000001u);
  EXPECT_EQ(s.buttonNumber, 2u);

  // The hat: axes 6 (X) and 7 (Y) of a file that does not answer the axis-map query.
  struct {
    int16_t x, y;
    uint32_t pov;
  } hats[] = {{0, -32767, 0},        {0, 32767, 18000}, {32767, 0, 9000}, {-32767, 0, 27000},
              {32767, -32767, 0},    {-32767, 32767, 18000}, {0, 0, pf::kHatCentred}};
  for (const auto& h : hats) {
    ASSERT_TRUE(StandInDevices::append(js0, jsAxis(6, h.x) + jsAxis(7, h.y)));
    EXPECT_EQ(read(0).pov, h.pov) << h.x << "," << h.y;
  }
}

TEST(LinuxJoystick, AbsentDeviceFileIsLoggedWithPathAndReason) {
  StandInDevices dev;
  EXPECT_FALSE(pf::joystickAvailable(3));
  EXPECT_EQ(dev.linesWith("Joystick 3 ausente: " + dev.path("/dev/input/js3") + ": No such file or directory"), 1);
  pf::JoystickState s;
  s.x = 7;
  EXPECT_FALSE(pf::joystickRead(3, &s));
  EXPECT_EQ(s.x, 7u);  // untouched
  EXPECT_FALSE(pf::joystickRead(6, &s));  // beyond the table
  EXPECT_FALSE(pf::joystickAvailable(6));
}

TEST(LinuxJoystick, EventCutInTheMiddleWaitsForItsRest) {
  StandInDevices dev;
  const std::string js0 = dev.joystickFile(0, jsButton(2, true));
  ASSERT_TRUE(pf::joystickAvailable(0));
  EXPECT_EQ(read(0).buttons, 0b100u);
  const std::string release = jsButton(2, false) + jsAxis(0, 32767);
  ASSERT_TRUE(StandInDevices::append(js0, release.substr(0, 11)));  // one event and a half
  pf::JoystickState s = read(0);
  EXPECT_EQ(s.buttons, 0u);
  EXPECT_EQ(s.x, 0u);  // the cut event is not applied
  read(0);
  EXPECT_EQ(dev.linesWith("evento incompleto"), 1);  // once, not once per read
  ASSERT_TRUE(StandInDevices::append(js0, release.substr(11)));
  EXPECT_EQ(read(0).x, 65535u);
}

TEST(LinuxJoystick, VanishedJoystickKeepsItsStateAndIsReadAgainWhenItComesBack) {
  test::TestClock clock;
  test::ScopedClock scoped(clock);
  StandInDevices dev;
  int writer = dev.joystickFifo(1);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(StandInDevices::write(writer, jsButton(4, true) + jsAxis(1, 32767)));
  ASSERT_TRUE(pf::joystickAvailable(1));
  EXPECT_EQ(read(1).buttons, 0b10000u);

  dev.close(writer);  // unplugged: the stream ends
  pf::JoystickState s;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(pf::joystickRead(1, &s));
  EXPECT_EQ(dev.linesWith("Joystick 1 desconectado: " + dev.path("/dev/input/js1")), 1);
  EXPECT_EQ(dev.linesWith("conectado de nuevo"), 0);

  clock.advanceMs(1500);
  writer = dev.joystickFifo(1);  // plugged in again under the same id
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(StandInDevices::write(writer, jsButton(4, false) + jsButton(5, true)));
  s = read(1);
  EXPECT_EQ(s.buttons, 0b100000u);
  EXPECT_EQ(s.y, 65535u);  // kept from before the unplug
  read(1);
  EXPECT_EQ(dev.linesWith("Joystick 1 conectado de nuevo: " + dev.path("/dev/input/js1")), 1);
}

TEST(LinuxJoystick, ChatteringConnectorLogsOnceASecondAndThenTheStateItEndsIn) {
  test::TestClock clock;
  test::ScopedClock scoped(clock);
  StandInDevices dev;
  int writer = dev.joystickFifo(2);
  ASSERT_TRUE(pf::joystickAvailable(2));
  pf::JoystickState s;
  for (int flap = 0; flap < 10; ++flap) {  // 20 changes within one second
    dev.close(writer);
    EXPECT_FALSE(pf::joystickRead(2, &s));
    writer = dev.joystickFifo(2);
    ASSERT_TRUE(StandInDevices::write(writer, jsButton(0, flap % 2 == 0)));
    EXPECT_TRUE(pf::joystickRead(2, &s));
    clock.advanceMs(40);
  }
  EXPECT_EQ(dev.linesWith("Joystick 2 desconectado"), 1);
  EXPECT_EQ(dev.linesWith("Joystick 2 conectado de nuevo"), 0);
  clock.advanceMs(700);
  EXPECT_TRUE(pf::joystickRead(2, &s));
  EXPECT_EQ(s.buttons, 0u);  // the last event: released
  EXPECT_EQ(dev.linesWith("Joystick 2: conectado tras 19 cambios de conexión en poco tiempo: " +
                          dev.path("/dev/input/js2")),
            1);
  EXPECT_TRUE(pf::joystickRead(2, &s));
  EXPECT_EQ(dev.lines().size(), 3u);  // found, the first loss, the summary
}

TEST(LinuxJoystick, ListTellsWhoEachPluggedJoystickIs) {
  StandInDevices dev;
  dev.joystickFile(3, "");
  dev.joystickIdentity(3, "Stand-in wheel", 0x046d, 0xc29b, "", "usb-0000:00:14.0-2/input0");
  dev.joystickFile(0, "");
  dev.joystickIdentity(0, "Stand-in pedals", 0x0eb7, 0x1839, "PD-001", "usb-0000:00:14.0-1/input0");
  dev.joystickFile(1, "");  // no sysfs entry: nothing known but its number
  pf::JoystickIdentity list[pf::kJoystickIds];
  ASSERT_EQ(pf::joystickList(list, pf::kJoystickIds), 3);
  EXPECT_EQ(list[0].id, 0u);
  EXPECT_STREQ(list[0].name, "Stand-in pedals");
  EXPECT_EQ(list[0].vendor, 0x0eb7);
  EXPECT_EQ(list[0].product, 0x1839);
  EXPECT_STREQ(list[0].serial, "PD-001");
  EXPECT_STREQ(list[0].path, "usb-0000:00:14.0-1/input0");
  EXPECT_EQ(list[1].id, 1u);
  EXPECT_STREQ(list[1].name, "");
  EXPECT_EQ(list[1].vendor, 0);
  EXPECT_EQ(list[2].id, 3u);
  EXPECT_STREQ(list[2].serial, "");
  EXPECT_EQ(pf::joystickList(list, 2), 2);
}

constexpr int kVkShift = 0x10, kVkReturn = 0x0D, kVkLShift = 0xA0, kVkRShift = 0xA1;
constexpr uint16_t kKeyA = 30, kKeyRightShift = 54, kKeyKpEnter = 96;

TEST(LinuxKeys, KeyIsHeldFromItsPressToItsRelease) {
  StandInDevices dev;
  const std::string kb = dev.eventFile(2, true, keyEvent(kKeyA, 1));
  EXPECT_TRUE(pf::keyDown('A'));
  EXPECT_EQ(dev.linesWith("Teclado encontrado: " + kb + ", \"Stand-in keyboard\""), 1);
  ASSERT_TRUE(StandInDevices::append(kb, keyEvent(kKeyA, 2)));  // auto-repeat: still held
  EXPECT_TRUE(pf::keyDown('A'));
  ASSERT_TRUE(StandInDevices::append(kb, test::inputEvent(0, 0, 0) + keyEvent(kKeyA, 0)));
  EXPECT_FALSE(pf::keyDown('A'));

  // Virtual keys served by two kernel keys, and the one that names one side.
  ASSERT_TRUE(StandInDevices::append(kb, keyEvent(kKeyRightShift, 1) + keyEvent(kKeyKpEnter, 1)));
  EXPECT_TRUE(pf::keyDown(kVkShift));
  EXPECT_TRUE(pf::keyDown(kVkRShift));
  EXPECT_FALSE(pf::keyDown(kVkLShift));
  EXPECT_TRUE(pf::keyDown(kVkReturn));
  EXPECT_FALSE(pf::keyDown(0x01));  // a mouse button: not read
  EXPECT_FALSE(pf::keyDown(300));
}

TEST(LinuxKeys, DevicesWithoutTypingKeysAreNotRead) {
  StandInDevices dev;
  dev.eventFile(0, false, keyEvent(kKeyA, 1), "Stand-in mouse");
  EXPECT_FALSE(pf::keyDown('A'));
  EXPECT_EQ(dev.linesWith("Teclado"), 0);
}

TEST(LinuxKeys, VanishedKeyboardReleasesItsKeys) {
  StandInDevices dev;
  const int writer = dev.eventFifo(5, true);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(StandInDevices::write(writer, keyEvent(kKeyA, 1)));
  EXPECT_TRUE(pf::keyDown('A'));
  dev.close(writer);
  EXPECT_FALSE(pf::keyDown('A'));
  EXPECT_FALSE(pf::keyDown('A'));
  EXPECT_EQ(dev.linesWith("Teclado desconectado: " + dev.path("/dev/input/event5")), 1);
}

// A keyboard whose stream ends while its file stays (a hub reset, a driver rebind) is read
// again once the stream resumes, without a new device file or a new start.
TEST(LinuxKeys, KeyboardWhoseStreamEndsIsReadAgainWhenItResumes) {
  test::TestClock clock;
  test::ScopedClock scoped(clock);
  StandInDevices dev;
  int writer = dev.eventFifo(6, true);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(StandInDevices::write(writer, keyEvent(kKeyA, 1)));
  EXPECT_TRUE(pf::keyDown('A'));
  dev.close(writer);  // the stream ends; /dev/input/event6 stays
  EXPECT_FALSE(pf::keyDown('A'));
  clock.advanceMs(100);
  EXPECT_FALSE(pf::keyDown('A'));  // tried again: still silent
  clock.advanceMs(1500);
  writer = dev.resumeFifo("/dev/input/event6");
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(StandInDevices::write(writer, keyEvent(kKeyA, 1)));
  EXPECT_TRUE(pf::keyDown('A'));
  ASSERT_TRUE(StandInDevices::write(writer, keyEvent(kKeyA, 0)));
  EXPECT_FALSE(pf::keyDown('A'));
  const std::string kb = dev.path("/dev/input/event6");
  EXPECT_EQ(dev.linesWith("Teclado desconectado: " + kb), 1);
  EXPECT_EQ(dev.linesWith("Teclado conectado de nuevo: " + kb), 1);
  EXPECT_EQ(dev.linesWith("Teclado encontrado: " + kb), 1);

  // Ending and resuming many times a second: one line, then the state it ends in.
  for (int flap = 0; flap < 10; ++flap) {
    dev.close(writer);
    EXPECT_FALSE(pf::keyDown('B'));
    clock.advanceMs(50);
    writer = dev.resumeFifo("/dev/input/event6");
    ASSERT_TRUE(StandInDevices::write(writer, keyEvent(kKeyA, 1)));
    EXPECT_TRUE(pf::keyDown('A'));
    ASSERT_TRUE(StandInDevices::write(writer, keyEvent(kKeyA, 0)));
    clock.advanceMs(50);
  }
  EXPECT_EQ(dev.linesWith("Teclado desconectado: " + kb), 1);  // within a second of the line before
  clock.advanceMs(1000);
  EXPECT_FALSE(pf::keyDown('A'));
  EXPECT_EQ(dev.linesWith("Teclado conectado tras "), 1);
}

// Capability bitmaps as sysfs writes them, the highest word first; text that is not a word
// ends the bitmap without moving the words before it.
TEST(LinuxSysfs, CapabilityBitmapsAreReadFromTheLowestWordUp) {
  struct Case {
    const char* text;
    uint64_t w0, w1;
    bool keyboard;
  } cases[] = {
      {"10000000 0\n", 0, 0x10000000, false},
      {"2 40000000\n", 0x40000000, 2, true},  // KEY_A is bit 30
      {"100000000000000\n", 1ull << 56, 0, false},
      {"  10000000   1\n", 1, 0x10000000, false},
      {"10000000 zz", 0x10000000, 0, true},  // KEY_ENTER is bit 28
      {"", 0, 0, false},
      {"fffffffffffffffff", ~0ull, 0, true},  // beyond 64 bits: strtoull's limit
  };
  for (const Case& c : cases) {
    uint64_t w[2] = {7, 7};
    pf::linuxdev::parseBitmap(c.text, w, 2);
    EXPECT_EQ(w[0], c.w0) << c.text;
    EXPECT_EQ(w[1], c.w1) << c.text;
    EXPECT_EQ(pf::linuxdev::hasKeyboardKeys(c.text), c.keyboard) << c.text;
  }
  unsigned bus = 0, vendor = 0, product = 0;
  EXPECT_TRUE(pf::linuxdev::ueventHidId("DRIVER=hid\nHID_ID=0003:00000EB7:00000004\n", &bus, &vendor, &product));
  EXPECT_EQ(vendor, 0x0EB7u);
  EXPECT_EQ(product, 4u);
  EXPECT_FALSE(pf::linuxdev::ueventHidId("HID_ID=0003:0EB7\n", &bus, &vendor, &product));
}

TEST(LinuxKeys, KeyboardsPluggedLaterOrPluggedBackAreRead) {
  test::TestClock clock;
  test::ScopedClock scoped(clock);
  StandInDevices dev;
  EXPECT_FALSE(pf::keyDown('A'));  // no keyboard yet, /dev/input not even there
  const int first = dev.eventFifo(4, true);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(StandInDevices::write(first, keyEvent(kKeyA, 1)));
  // /dev/input came after the first query: the watch is tried again a second later.
  EXPECT_FALSE(pf::keyDown('A'));
  clock.advanceMs(1000);
  EXPECT_TRUE(pf::keyDown('A'));
  EXPECT_EQ(dev.linesWith("Teclado encontrado: " + dev.path("/dev/input/event4")), 1);

  dev.close(first);  // unplugged
  EXPECT_FALSE(pf::keyDown('A'));
  dev.remove("/dev/input/event4");
  EXPECT_FALSE(pf::keyDown('A'));
  const int back = dev.eventFifo(4, true);  // plugged back under the same number
  ASSERT_TRUE(StandInDevices::write(back, keyEvent(kKeyA, 1)));
  EXPECT_TRUE(pf::keyDown('A'));
  const int second = dev.eventFifo(7, true);  // and a second keyboard
  ASSERT_TRUE(StandInDevices::write(back, keyEvent(kKeyA, 0)) && StandInDevices::write(second, keyEvent(kKeyA, 1)));
  EXPECT_TRUE(pf::keyDown('A'));
  ASSERT_TRUE(StandInDevices::write(second, keyEvent(kKeyA, 0)));
  EXPECT_FALSE(pf::keyDown('A'));
  EXPECT_EQ(dev.linesWith("Teclado encontrado: " + dev.path("/dev/input/event4")), 2);
  EXPECT_EQ(dev.linesWith("Teclado encontrado: " + dev.path("/dev/input/event7")), 1);
}

}  // namespace
}  // namespace zrn
