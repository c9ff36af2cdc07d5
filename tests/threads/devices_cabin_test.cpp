// The library started on stand-in devices, with its real threads: joystick and key events
// reach the host as mapped signals, and the cycle keeps running while a joystick vanishes
// and the pedals' writer hangs.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cabin/pedals.h"
#include "core/records.h"
#include "core/state.h"
#include "link/link_state.h"
#include "link/sockets.h"
#include "platform/common/pedals.h"
#include "run/cycle.h"
#include "tests/support/cabin_config.h"
#include "tests/support/stand_in_devices.h"
#include "tests/support/test_clock.h"
#include "tests/support/testdir.h"
#include "zrntelvo.h"
#include "run/run_state.h"

namespace zrn {
namespace {

using test::jsAxis;
using test::jsButton;
using test::StandInDevices;

template <class F>
bool eventually(F cond, int timeoutMs = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A cabin whose only module is FAKE (never searched), on a free receive port, with USB on
// and joystick 0's button 2, X axis, forward hat, Z and button 1 and the H key mapped.
class DevicesCabin : public ::testing::Test {
 protected:
  void SetUp() override {
    linkProcess.sockets.generalReceivePort = 0;
    process.logCreated = false;
  }
  void TearDown() override {
    if (runProcess.dllStarted) close_ZRNTelvo();
    process.logCreated = false;
  }
  // More keys of USB_KEY_MAPPED_SIGNALS, as "KEY=value".
  int start(const std::vector<std::string>& usbKeys = {}, const std::string& otherSettings = "") {
    test::CabinConfig c;
    c.modules(1).module(0, "127.0.0.1", -1, "FAKE0");
    c.set("OTHER_SETTINGS", "FORCED_MODE", "true").set("OTHER_SETTINGS", "COMM_DELAY", "1");
    c.set("OTHER_SETTINGS", "USB_ENABLED", "true");
    const char* mappings[] = {"HORN,1,0,1,2,0,0,0",       "STEER,1,0,65535,-1,0,0,10", "HAT_UP,1,0,1,100,0,0,0",
                              "CLUTCH,1,0,65535,-3,0,0,0", "GEAR,1,0,1,1,0,0,0",        "KEY_H,2,0,1,72,0,0,0"};
    for (int i = 0; i < 6; ++i) c.set("USB_KEY_MAPPED_SIGNALS", "SIGNAL" + std::to_string(i), mappings[i]);
    for (const std::string& kv : usbKeys)
      c.set("USB_KEY_MAPPED_SIGNALS", kv.substr(0, kv.find('=')), kv.substr(kv.find('=') + 1));
    for (std::size_t at = 0; at < otherSettings.size();) {
      const std::size_t end = otherSettings.find('\n', at);
      const std::string kv = otherSettings.substr(at, end - at);
      c.set("OTHER_SETTINGS", kv.substr(0, kv.find('=')), kv.substr(kv.find('=') + 1));
      at = end == std::string::npos ? otherSettings.size() : end + 1;
    }
    const std::string main = dir_.file("main.ini");
    EXPECT_TRUE(test::writeFile(main, c.text()));
    return start_ZRNTelvo2(main.c_str(), dir_.file("none1.ini").c_str(), dir_.file("none2.ini").c_str());
  }
  std::string log() const { return test::readFile(process.logFileName); }

  StandInDevices dev_{false};  // its lines go to the library's log
  test::TempDir dir_;
  test::ScopedChdir cd_{dir_.path()};
  test::TestClock clock_;  // the pedal test vibration passes at once
  test::ScopedClock scoped_{clock_};
};

TEST_F(DevicesCabin, JoystickAndKeyEventsReachTheHost) {
  const int js = dev_.joystickFifo(0);
  ASSERT_GE(js, 0);
  const std::string keyboard = dev_.eventFile(1, true, "");
  ASSERT_EQ(start(), 1) << log();
  EXPECT_TRUE(cabin.joystickPresent[0]);
  EXPECT_FALSE(cabin.joystickPresent[1]);

  ASSERT_TRUE(StandInDevices::write(js, jsButton(1, true) + jsAxis(0, 32767) + jsAxis(7, -32767)));
  ASSERT_TRUE(StandInDevices::append(keyboard, test::keyEvent(35, 1)));  // the H key
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("HORN") == 1.0f; }));
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("STEER") == 1.0f; }));
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("HAT_UP") == 1.0f; }));
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("KEY_H") == 1.0f; }));

  ASSERT_TRUE(StandInDevices::write(js, jsButton(1, false) + jsAxis(0, 0) + jsAxis(7, 32767)));
  ASSERT_TRUE(StandInDevices::append(keyboard, test::keyEvent(35, 0)));
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("HORN") == 0.0f; }));
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("STEER") == 0.5f; }));  // centre, in the dead zone
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("HAT_UP") == 0.0f; }));
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("KEY_H") == 0.0f; }));
  EXPECT_TRUE(close_ZRNTelvo());

  const std::string text = log();
  EXPECT_EQ(count(text, "Joystick 0 encontrado: " + dev_.path("/dev/input/js0")), 1);
  EXPECT_EQ(count(text, "Joystick 1 ausente: " + dev_.path("/dev/input/js1") + ": No such file or directory"), 1);
  EXPECT_EQ(count(text, "startZRNTelvo: Encontrado 6 dispositivos USB...\n"), 1);
}

// The gear selection reads the same joystick table and key state as the mapped signals.
TEST_F(DevicesCabin, UsbGearLeverAndKeyboardGearReadTheDevices) {
  const int js = dev_.joystickFifo(0);
  ASSERT_GE(js, 0);
  const std::string keyboard = dev_.eventFile(1, true, "");
  ASSERT_EQ(start({"USB_GEAR=true", "USB_GEAR_SIGNALNAME=SHIFT", "GEAR3=5"}), 1) << log();
  ASSERT_TRUE(StandInDevices::write(js, jsButton(4, true)));  // button 5: the third gear
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("SHIFT") == 3.0f; }));
  ASSERT_TRUE(StandInDevices::write(js, jsButton(4, false) + jsButton(0, true)));  // button 1: the first
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("SHIFT") == 1.0f; }));
  EXPECT_TRUE(close_ZRNTelvo());

  ASSERT_EQ(start({"KEYBOARD_GEAR=true", "KEYBOARD_GEAR_SIGNALNAME=KGEAR"}), 1) << log();
  constexpr uint16_t kUp = 103, kDown = 108, kRight = 106;  // the keys of virtual keys 38, 40, 39
  // Each press and release seen by a cycle before the next one is written.
  const auto key = [&](uint16_t code, bool down) {
    ASSERT_TRUE(StandInDevices::append(keyboard, test::keyEvent(code, down ? 1 : 0)));
    const uint64_t now = completedCycles();
    ASSERT_TRUE(eventually([now] { return completedCycles() >= now + 3; }));
  };
  const struct {
    uint16_t code;
    float gear;
  } steps[] = {{kUp, 1}, {kUp, 2}, {kDown, 1}, {kUp, 2}, {kRight, 0}};
  for (const auto& st : steps) {
    key(st.code, true);
    EXPECT_EQ(getValue_ZRNTelvo("KGEAR"), st.gear) << "after key " << st.code;
    key(st.code, false);
  }
}

// Devices that come after start, through the running cabin: a bound joystick plugged at
// another number, a keyboard plugged in, and an unplugged joystick that reads released.
TEST_F(DevicesCabin, DevicesPluggedAfterStartAreFoundAndABoundIndexFollowsItsDevice) {
  dev_.eventFile(9, false, "", "Stand-in mouse");  // /dev/input exists, with no keyboard
  ASSERT_EQ(start(), 1) << log();
  // Index 0 bound to the wheel, which is not plugged yet.
  EXPECT_FALSE(cabin.joystickPresent[0]);
  EXPECT_EQ(count(log(), "USB: JOYSTICK0_DEVICE=046d:c29b serial=W-77: ning"), 0);
  EXPECT_TRUE(close_ZRNTelvo());
  ASSERT_EQ(start({}, "JOYSTICK0_DEVICE=046d:c29b serial=W-77\nUSB_VANISHED_RELEASED=true\n"), 1) << log();
  EXPECT_FALSE(cabin.joystickPresent[0]);
  EXPECT_EQ(count(log(), "USB: JOYSTICK0_DEVICE=046d:c29b serial=W-77: ning"), 1);

  dev_.joystickIdentity(3, "Stand-in wheel", 0x046d, 0xc29b, "W-77", "usb-0000:00:14.0-2/input0");
  const int js = dev_.joystickFifo(3);
  ASSERT_GE(js, 0);
  ASSERT_TRUE(StandInDevices::write(js, jsButton(1, true)));
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("HORN") == 1.0f; }));
  EXPECT_EQ(count(log(), "USB: el joystick 0 sigue a su dispositivo: joystick 3"), 1);

  const int keyboard = dev_.eventFifo(6, true);
  ASSERT_GE(keyboard, 0);
  ASSERT_TRUE(StandInDevices::write(keyboard, test::keyEvent(35, 1)));  // the H key
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("KEY_H") == 1.0f; }));

  dev_.close(js);  // unplugged with the button held: it reads released
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("HORN") == 0.0f; }));
  EXPECT_TRUE(close_ZRNTelvo());
  EXPECT_EQ(count(log(), "USB: joystick 0 perdido; se lee suelto y centrado"), 1);
}

TEST_F(DevicesCabin, CycleKeepsRunningWithAVanishedJoystickAndAHangingPedalWriter) {
  const int js = dev_.joystickFifo(0);
  ASSERT_GE(js, 0);
  // The wheel base takes no more bytes: its pipe is full and nobody reads it.
  const int reader = dev_.hidrawFifo(0, platform::pedals::kWheelBaseVendorId, test::rumbleDescriptor(3));
  ASSERT_GE(reader, 0);
  const int filler = ::open(dev_.path("/dev/hidraw0").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'x');
  long filled = 0;
  for (int rounds = 0; rounds < 1000; ++rounds) {
    const ssize_t n = ::write(filler, block.data(), block.size());
    if (n <= 0) break;
    filled += n;
  }
  ASSERT_EQ(errno, EAGAIN);
  ::close(filler);

  if (runProcess.threadsCreated()) process.pedalsFound = probePedals();  // an earlier test of this process probed
  ASSERT_EQ(start(), 1) << log();
  ASSERT_TRUE(process.pedalsFound);
  // In the clutch band, in gear, engine running; then out of it: reports for the stuck writer.
  ASSERT_TRUE(setValue_ZRNTelvo("RPM_NORM", 0.3f));
  ASSERT_TRUE(StandInDevices::write(js, jsAxis(2, 0) + jsButton(0, true) + jsButton(1, true)));
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("CLUTCH") > 0.4f && getValue_ZRNTelvo("CLUTCH") < 0.6f; }));
  ASSERT_TRUE(StandInDevices::write(js, jsAxis(2, 32767)));
  EXPECT_TRUE(eventually([] { return getValue_ZRNTelvo("CLUTCH") == 1.0f; }));

  dev_.close(js);  // unplugged
  const uint64_t before = completedCycles();
  EXPECT_TRUE(eventually([before] { return completedCycles() >= before + 200; }, 20000))
      << "cycles completed: " << completedCycles() - before;
  int queued = 0;
  ASSERT_EQ(::ioctl(reader, FIONREAD, &queued), 0);
  EXPECT_EQ(queued, filled);  // no report got through: the writer hangs all along
  EXPECT_EQ(getValue_ZRNTelvo("HORN"), 1.0f);  // the last good state
  EXPECT_EQ(getValue_ZRNTelvo("CLUTCH"), 1.0f);
  EXPECT_TRUE(close_ZRNTelvo());
  EXPECT_EQ(count(log(), "Joystick 0 desconectado: " + dev_.path("/dev/input/js0")), 1);
}

}  // namespace
}  // namespace zrn
