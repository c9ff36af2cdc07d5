// Pedal rumble through the platform's pedal device on stand-in hidraw files: the wheel
// bases found, the reports byte for byte, the probe and the clutch rumble, and a writer
// that fails or hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cabin/pedals.h"
#include "core/cabin_settings.h"
#include "core/records.h"
#include "core/state.h"
#include "platform/common/pedals.h"
#include "platform/platform.h"
#include "tests/support/cabin_config.h"
#include "tests/support/stand_in_devices.h"
#include "tests/support/test_clock.h"

namespace zrn {
namespace {

namespace pf = zrn::platform;
using test::reportsIn;
using test::rumbleDescriptor;
using test::StandInDevices;
using Reports = std::vector<std::string>;

constexpr uint16_t kVendor = pf::pedals::kWheelBaseVendorId;

// The reports recorded so far, once the writer thread has written at least `count`
// (bounded wait: the writer needs no more than a moment).
Reports reportsOnceThere(const std::string& file, std::size_t count) {
  std::string bytes;
  for (int i = 0; i < 400; ++i) {
    bytes = test::readFile(file);
    if (bytes.size() >= 8 * count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return reportsIn(bytes);
}

std::u16string nameOf(pf::PedalDevice* d) {
  pf::PedalDeviceInfo info;
  EXPECT_TRUE(d->getDeviceInfo(&info));
  return std::u16string(info.name);
}

TEST(RumbleReport, FoundInTheReportDescriptor) {
  struct Case {
    std::vector<uint8_t> descriptor;
    bool found;
    uint8_t id;
  } cases[] = {
      {rumbleDescriptor(3), true, 3},
      {rumbleDescriptor(1), true, 1},
      // No report ids: 7 bytes out.
      {{0x06, 0x00, 0xFF, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x07, 0x91, 0x02, 0xC0}, true, 0},
      // 8 bytes after the id: not the rumble report.
      {{0x85, 0x05, 0x75, 0x08, 0x95, 0x08, 0x91, 0x02}, false, 0},
      // Two output items of one report: 4 + 3 bytes; a long item before them is passed over.
      {{0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x85, 0x07, 0x75, 0x08, 0x95, 0x04, 0x91, 0x02, 0x95, 0x03, 0x91, 0x02}, true, 7},
      // Push and pop of the globals: the pushed size 8 comes back for report 9.
      {{0x75, 0x08, 0xA4, 0x75, 0x01, 0xB4, 0x85, 0x09, 0x95, 0x07, 0x91, 0x02}, true, 9},
      // Input reports only, and descriptors that end in the middle of an item.
      {{0x85, 0x02, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02}, false, 0},
      {{0x85, 0x02, 0x75, 0x08, 0x95}, false, 0},
      {{0xFE, 0x40}, false, 0},
      {{}, false, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    uint8_t id = 0xEE;
    EXPECT_EQ(pf::pedals::findRumbleReport(cases[i].descriptor.data(), cases[i].descriptor.size(), &id), cases[i].found)
        << "case " << i;
    if (cases[i].found) {
      EXPECT_EQ(id, cases[i].id) << "case " << i;
    }
  }
}

TEST(PedalDevice, WheelBaseIsListedFirstThenItsPedals) {
  StandInDevices dev;
  dev.hidraw(0, 0x046D, rumbleDescriptor(3));  // another maker
  dev.hidraw(2, kVendor, {0x85, 0x01, 0x75, 0x08, 0x95, 0x10, 0x81, 0x02});  // no rumble report
  dev.hidraw(5, kVendor, rumbleDescriptor(3));
  pf::PedalDevice* base = pf::enumeratePedalDevice(0);
  ASSERT_NE(base, nullptr);
  uint32_t caps = 99;
  EXPECT_TRUE(base->getDeviceCaps(&caps));
  EXPECT_EQ(caps, 0u);
  EXPECT_NE(nameOf(base), u"FSDevicePedalCSP");
  pf::PedalRumble* none = reinterpret_cast<pf::PedalRumble*>(&caps);
  EXPECT_FALSE(base->queryInterface(pf::kPedalRumbleInterface, &none));
  EXPECT_EQ(none, nullptr);
  base->release();
  pf::PedalDevice* pedals = pf::enumeratePedalDevice(1);
  ASSERT_NE(pedals, nullptr);
  EXPECT_EQ(nameOf(pedals), u"FSDevicePedalCSP");
  EXPECT_TRUE(pedals->getDeviceCaps(&caps));
  EXPECT_EQ(caps, pf::kPedalCapRumble);
  pedals->release();
  EXPECT_EQ(pf::enumeratePedalDevice(2), nullptr);  // one wheel base only: hidraw5
}

TEST(PedalDevice, ReportsGoOutOnlyWhenAnIntensityChanged) {
  StandInDevices dev;
  const std::string file = dev.hidraw(0, kVendor, rumbleDescriptor(3));
  pf::PedalDevice* pedals = pf::enumeratePedalDevice(1);
  ASSERT_NE(pedals, nullptr);
  pf::PedalRumble* rumble = nullptr;
  ASSERT_TRUE(pedals->queryInterface(pf::kPedalRumbleInterface, &rumble));
  ASSERT_NE(rumble, nullptr);
  EXPECT_EQ(rumble->motorCount(), 2);
  EXPECT_EQ(reportsOnceThere(file, 1), (Reports{"03 F8 09 01 03 00 00 01"}));  // enabled on opening

  rumble->setMotorIntensity(0, 100);
  rumble->submitToDevice();
  rumble->setMotorIntensity(0, 100);  // unchanged: no report
  rumble->submitToDevice();
  rumble->submitToDevice();
  EXPECT_FALSE(rumble->setMotorIntensity(2, 50));  // no such motor
  EXPECT_FALSE(rumble->setMotorIntensity(-1, 50));
  rumble->submitToDevice();
  rumble->setMotorIntensity(1, 50);
  rumble->setMotorIntensity(0, 250);  // limited to 100: unchanged
  rumble->submitToDevice();
  rumble->setMotorIntensity(0, -3);
  rumble->setMotorIntensity(1, 1);
  rumble->submitToDevice();
  EXPECT_EQ(reportsOnceThere(file, 4), (Reports{"03 F8 09 01 03 00 00 01", "03 F8 09 01 04 00 FF 01",
                                                "03 F8 09 01 04 7F FF 01", "03 F8 09 01 04 02 00 01"}));
  pedals->release();
}

// The child runs this test binary itself (a fresh process, no thread of this one), in the
// disabled case below, on the stand-in folder named by the environment.
TEST(PedalDevice, RumbleIsDisabledWhenTheProcessEnds) {
  StandInDevices dev;
  const std::string file = dev.hidraw(1, kVendor, rumbleDescriptor(4));
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("ZRN_PEDAL_ROOT", dev.root().c_str(), 1);
    execl(exe.c_str(), exe.c_str(), "--gtest_filter=PedalExitChild.DISABLED_Run", "--gtest_also_run_disabled_tests",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(reportsIn(test::readFile(file)),
            (Reports{"04 F8 09 01 03 00 00 01", "04 F8 09 01 04 FF 00 01", "04 F8 09 01 03 00 00 00"}));
}

TEST(PedalExitChild, DISABLED_Run) {
  const char* root = std::getenv("ZRN_PEDAL_ROOT");
  if (!root) std::exit(2);
  pf::setDeviceRoot(root);
  pf::PedalDevice* pedals = pf::enumeratePedalDevice(1);
  pf::PedalRumble* rumble = nullptr;
  if (!pedals || !pedals->queryInterface(pf::kPedalRumbleInterface, &rumble)) std::exit(3);
  pedals->release();  // the rumble interface stays open
  rumble->setMotorIntensity(1, 100);
  rumble->submitToDevice();
  std::exit(0);  // the process's end destroys the rumble interface
}

TEST(PedalDevice, FailingWritesAreLoggedOnceAndNeverHoldTheCaller) {
  StandInDevices dev;
  const int reader = dev.hidrawFifo(0, kVendor, rumbleDescriptor(3));
  ASSERT_GE(reader, 0);
  pf::PedalDevice* pedals = pf::enumeratePedalDevice(1);
  ASSERT_NE(pedals, nullptr);
  pf::PedalRumble* rumble = nullptr;
  ASSERT_TRUE(pedals->queryInterface(pf::kPedalRumbleInterface, &rumble));
  dev.close(reader);  // the device is gone: every write fails
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) {
    rumble->setMotorIntensity(i % 2, (i / 2) % 2 ? 100 : 0);
    rumble->submitToDevice();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  for (int i = 0; i < 400 && dev.linesWith("Pedales: error al escribir en") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(dev.linesWith("Pedales: error al escribir en " + dev.path("/dev/hidraw0")), 1);
  pedals->release();
}

TEST(PedalDevice, AbsentWheelBaseFileIsLogged) {
  StandInDevices dev;
  const std::string file = dev.hidraw(0, kVendor, rumbleDescriptor(3));
  ASSERT_EQ(::unlink(file.c_str()), 0);  // listed by sysfs, but no device file
  pf::PedalDevice* pedals = pf::enumeratePedalDevice(1);
  ASSERT_NE(pedals, nullptr);
  pf::PedalRumble* rumble = nullptr;
  EXPECT_FALSE(pedals->queryInterface(pf::kPedalRumbleInterface, &rumble));
  EXPECT_EQ(dev.linesWith("Pedales: no se puede abrir " + file + ": No such file or directory"), 1);
  pedals->release();
}

// The cabin's side: the probe at start and the clutch rumble of every cycle.
class PedalCabin : public ::testing::Test {
 protected:
  void SetUp() override {
    test::resetRecords();
    copyText(process.logFileName, sizeof process.logFileName, dir_.file("log.txt"));
    process.logCreated = true;
    for (const char* name : {"CLUTCH", "GEAR", "RPM_NORM"}) cabin.signals.insert(name)->signalType = kVirtual;
  }
  void TearDown() override {
    process.logCreated = false;
    process.pedalsFound = false;
    cabin.settings.options = OptionSettings{};
    cabin.signals.clear();
  }
  void set(float clutch, float gear, float rpm) {
    cabin.signals.find("CLUTCH")->value = clutch;
    cabin.signals.find("GEAR")->value = gear;
    cabin.signals.find("RPM_NORM")->value = rpm;
  }
  std::string log() const { return test::readFile(dir_.file("log.txt")); }

  test::TempDir dir_;
  test::TestClock clock_;
  test::ScopedClock scoped_{clock_};
  StandInDevices dev_;
};

const Reports kProbeReports = {"03 F8 09 01 03 00 00 01", "03 F8 09 01 04 00 FF 01", "03 F8 09 01 04 FF FF 01",
                               "03 F8 09 01 04 FF 00 01", "03 F8 09 01 04 00 00 01"};

TEST_F(PedalCabin, ProbeUsesThePedalsAfterTheWheelBaseAndShakesBothMotorsForASecond) {
  const std::string file = dev_.hidraw(0, kVendor, rumbleDescriptor(3));
  const double before = clock_.nowMs();
  ASSERT_TRUE(probePedals());
  EXPECT_GE(clock_.nowMs() - before, 1000.0);
  EXPECT_EQ(reportsOnceThere(file, 5), kProbeReports);
  EXPECT_NE(log().find(test::cp1252("Encontrada pedalera: FSDevicePedalCSP. Detectados 2 motores de vibración...")),
            std::string::npos);
}

TEST_F(PedalCabin, ProbeWithoutWheelBaseFindsNothingAndShakesNothing) {
  dev_.hidraw(0, 0x1234, rumbleDescriptor(3));
  const double before = clock_.nowMs();
  EXPECT_FALSE(probePedals());
  EXPECT_EQ(clock_.nowMs(), before);
  EXPECT_EQ(log().find("Encontrada pedalera"), std::string::npos);
}

TEST_F(PedalCabin, ClutchRumbleOnTheChosenMotorsOnlyWhenTheBandIsEnteredOrLeft) {
  struct Case {
    float motor;
    Reports entering, leaving;
  } cases[] = {
      {2.0f, {"03 F8 09 01 04 00 FF 01", "03 F8 09 01 04 FF FF 01"}, {"03 F8 09 01 04 FF 00 01", "03 F8 09 01 04 00 00 01"}},
      {0.0f, {"03 F8 09 01 04 00 FF 01"}, {"03 F8 09 01 04 00 00 01"}},
      {1.0f, {"03 F8 09 01 04 FF 00 01"}, {"03 F8 09 01 04 00 00 01"}},
  };
  for (const Case& c : cases) {
    StandInDevices dev;
    const std::string file = dev.hidraw(0, kVendor, rumbleDescriptor(3));
    ASSERT_TRUE(probePedals());
    process.pedalsFound = true;
    cabin.settings.options.fanatecClutchMotor = c.motor;
    Reports expected = kProbeReports;
    set(0.5f, 0, 0.3f);  // no gear: outside
    driveClutchRumble();
    set(0.4f, 1, 0.3f);  // not above the minimum
    driveClutchRumble();
    set(0.5f, 1, 0.0f);  // engine stopped
    driveClutchRumble();
    set(0.5f, 1, 0.3f);  // in the band, in gear, engine running: full strength
    for (int i = 0; i < 3; ++i) driveClutchRumble();
    expected.insert(expected.end(), c.entering.begin(), c.entering.end());
    set(0.6f, 1, 0.3f);  // not below the maximum
    for (int i = 0; i < 3; ++i) driveClutchRumble();
    expected.insert(expected.end(), c.leaving.begin(), c.leaving.end());
    EXPECT_EQ(reportsOnceThere(file, expected.size()), expected) << "motor setting " << c.motor;
  }
}

TEST_F(PedalCabin, ClutchRumbleDoesNothingWithoutPedals) {
  const std::string file = dev_.hidraw(0, kVendor, rumbleDescriptor(3));
  ASSERT_TRUE(probePedals());
  process.pedalsFound = false;
  set(0.5f, 1, 0.3f);
  driveClutchRumble();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(reportsOnceThere(file, 5), kProbeReports);
}

}  // namespace
}  // namespace zrn
