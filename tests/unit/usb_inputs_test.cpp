// Mapped USB and keyboard signals: the dead-zone function, the push-on/push-off machine,
// and the evaluation of buttons, hats, axes and keys from a stand-in input source.
#include <gtest/gtest.h>

#include <string>

#include "cabin/cabin_state.h"
#include "cabin/usb_inputs.h"
#include "config/loader_steps.h"
#include "config/profile.h"
#include "core/devices.h"
#include "core/records.h"
#include "core/state.h"
#include "tests/support/cabin_config.h"
#include "tests/support/testdir.h"

namespace zrn {
namespace {

// The band is z percent wide and centred on 0.5. With 20 it runs from 0.4 to 0.6: 0.39 becomes
// 0.39 / 0.4 * 0.5 = 0.4875, and 0.70 becomes 0.5 + 0.1 / 0.4 * 0.5 = 0.625. A width of zero or
// less returns the input untouched, even above 1. From 100 up the band covers the whole travel.
TEST(DeadZone, CentreBandReadsHalfAndTheRestIsStretched) {
  struct {
    float a, z, expected;
  } cases[] = {
      {0.0f, 20, 0.0f},   {0.45f, 20, 0.5f},  {0.39f, 20, 0.4875f}, {0.70f, 20, 0.625f}, {1.0f, 20, 1.0f},
      {0.4f, 20, 0.5f},   {0.6f, 20, 0.5f},   {0.3f, 0, 0.3f},      {1.7f, 0, 1.7f},     {0.3f, -5, 0.3f},
      {0.2f, 150, 0.5f},  {1.5f, 100, 1.0f},  {0.25f, 50, 0.5f},    {0.0f, 50, 0.0f},
  };
  for (const auto& c : cases) EXPECT_NEAR(deadZone(c.a, c.z), c.expected, 1e-6) << c.a << " with " << c.z << " %";
}

TEST(ToggleMachine, SecondPressSwitchesOffFromTheNextCycle) {
  // press, hold, release, press (on during that cycle), hold (off), release, press
  const bool presses[] = {true, true, false, true, true, false, true, false};
  const bool on[] = {true, true, true, true, false, false, true, true};
  int32_t state = 0;
  // sizeof serves as the number of steps because a bool takes one byte here; with a wider element
  // type it would have to be divided by the element size.
  for (std::size_t i = 0; i < sizeof presses; ++i) {
    const ToggleStep s = toggleStep(state, presses[i]);
    EXPECT_EQ(s.on, on[i]) << "step " << i;
    // toggleStep keeps nothing between calls. The caller stores the returned state and hands it to
    // the next step, and without this line each press would look like the first.
    state = s.state;
  }
  EXPECT_FALSE(toggleStep(0, false).on);
  EXPECT_EQ(toggleStep(7, true).state, 0);  // a state the machine never writes starts over
}

// Its devices sit at fixed ids and it does not override devicesChanged or listJoysticks, so these
// tests run on the base class's answers for both.
class StubInput final : public InputSource {
 public:
  bool joystickPresent(unsigned id) noexcept override { return id < kJoysticks && present[id]; }
  bool readJoystick(unsigned id, JoystickEntry* out) noexcept override {
    // Counted before the checks, so failed and out-of-range reads are included.
    ++reads;
    if (id >= kJoysticks || failing) return false;
    *out = state[id];
    return true;
  }
  bool keyPressed(int vk) noexcept override { return vk >= 0 && vk < 256 && keys[vk]; }

  bool present[kJoysticks] = {};
  JoystickEntry state[kJoysticks];
  bool keys[256] = {};
  bool failing = false;
  int reads = 0;
};

class MappedSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    test::resetRecords();
    copyText(process.logFileName, sizeof process.logFileName, dir_.file("log.txt"));
    process.logCreated = true;
    setInputSource(&input_);
  }
  // The cabin records are global and outlive the fixture. Options, presence flags and signals are
  // put back here so that later tests in the same program do not inherit them.
  void TearDown() override {
    setInputSource(nullptr);
    process.logCreated = false;
    cabin.settings.options.usbEnabled = false;
    cabin.settings.options.debugMode = false;
    cabin.joystickCount = 0;
    for (auto& p : cabin.joystickPresent) p = false;
    cabin.signals.clear();
  }
  // The type is 1 for a joystick and 2 for a key. For a joystick, codes up to 32 are buttons, 100
  // to 103 hat directions, and negative codes axes, such as -1 for X and -6 for V. For a key the
  // code is the virtual key.
  SignalRecord& map(const char* name, int type, int id, int range, int code, bool toggle = false, int inverted = 0,
                    float deadzone = 0) {
    SignalRecord& r = *cabin.signals.insert(name);
    r.signalType = kFree;
    r.inputType = type;
    r.joystickId = id;
    r.axisRange = range;
    r.inputCode = code;
    r.toggle = toggle;
    r.behaviour = inverted;
    r.deadzone = deadzone;
    // evaluateMappedSignals walks the marked records only; without this call the record would
    // exist but keep its initial value.
    cabin.signals.markMapped(&r);
    return r;
  }
  // The joysticks as the platform gives them, read into the table as the cycle does.
  void poll() {
    cabin.settings.options.usbEnabled = true;
    for (unsigned i = 0; i < kJoysticks; ++i) input_.present[i] = true;
    // Detection has to come before the read, since only joysticks found present are read into the
    // table.
    detectJoysticks();
    readJoysticks();
  }
  int logged(const std::string& text) const {
    const std::string log = test::readFile(dir_.file("log.txt"));
    int n = 0;
    for (std::size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }

  test::TempDir dir_;
  StubInput input_;
};

TEST_F(MappedSignals, ButtonsOnAndOffInvertedAndChannelZero) {
  // Button n is bit n - 1 of the mask: button 3 answers to 0b100 and button 32 to 0x80000000.
  SignalRecord& horn = map("HORN", 1, 0, 1, 3);
  SignalRecord& hornInv = map("HORN_INV", 1, 0, 1, 3, false, 1);
  SignalRecord& top = map("TOP", 1, 0, 1, 32);
  SignalRecord& zero = map("ZERO", 1, 0, 1, 0);
  input_.state[0].buttons = 0b100;
  poll();
  evaluateMappedSignals();
  EXPECT_EQ(horn.value, 1.0f);
  EXPECT_EQ(hornInv.value, 0.0f);
  EXPECT_EQ(top.value, 0.0f);
  EXPECT_EQ(zero.value, 1.0f);  // the empty mask: pressed whatever the buttons
  input_.state[0].buttons = 0x80000000u;
  // Presence was settled by poll(), so refreshing the table is enough here.
  readJoysticks();
  evaluateMappedSignals();
  EXPECT_EQ(horn.value, 0.0f);
  EXPECT_EQ(hornInv.value, 1.0f);
  EXPECT_EQ(top.value, 1.0f);
  EXPECT_EQ(zero.value, 1.0f);
}

TEST_F(MappedSignals, HatDirectionsReadOneOnlyAtTheirExactReading) {
  SignalRecord* hat[4] = {&map("FWD", 1, 1, 1, 100), &map("BACK", 1, 1, 1, 101), &map("LEFT", 1, 1, 1, 102),
                          &map("RIGHT", 1, 1, 1, 103, true, 1)};  // toggle and inversion do not apply
  SignalRecord& beyond = map("BEYOND", 1, 1, 1, 104);
  // Seeded with a value no hat reading produces, so that both a write of 0 and a write of 1 would
  // show.
  beyond.value = 0.25f;
  struct {
    uint32_t pov;
    // The hat is given in hundredths of a degree, so 9000 is right and 18000 is back. A diagonal
    // such as 4500 lights neither of its neighbours, and 65535 is the centred hat.
    float expected[4];
  } cases[] = {{0, {1, 0, 0, 0}},     {18000, {0, 1, 0, 0}}, {27000, {0, 0, 1, 0}},
               {9000, {0, 0, 0, 1}},  {4500, {0, 0, 0, 0}},  {65535, {0, 0, 0, 0}}};
  for (const auto& c : cases) {
    input_.state[1].pov = c.pov;
    poll();
    evaluateMappedSignals();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(hat[i]->value, c.expected[i]) << "hat " << c.pov << " channel " << 100 + i;
  }
  EXPECT_EQ(beyond.value, 0.25f);  // channels 104 and above do nothing
}

TEST_F(MappedSignals, AxesScaleByTheirRangeWithDeadZoneAndInversion) {
  // The reading is divided by the range, then goes through the dead zone, and inversion comes last
  // as 1 - value. With range 100 and 20 %, a reading of 45 is 0.45, inside the band, and gives 0.5
  // both ways.
  SignalRecord& x = map("STEER", 1, 0, 100, -1, false, 0, 20);
  SignalRecord& xInv = map("STEER_INV", 1, 0, 100, -1, false, 1, 20);
  SignalRecord& v = map("THROTTLE", 1, 0, 65535, -6, false, 1, 0);
  struct {
    uint32_t reading;
    float expected;
  } cases[] = {{0, 0.0f}, {45, 0.5f}, {39, 0.4875f}, {70, 0.625f}, {100, 1.0f}};
  for (const auto& c : cases) {
    input_.state[0].x = c.reading;
    poll();
    evaluateMappedSignals();
    EXPECT_NEAR(x.value, c.expected, 1e-6) << c.reading;
    EXPECT_NEAR(xInv.value, 1.0f - c.expected, 1e-6) << c.reading;
    EXPECT_EQ(x.rawValue, static_cast<int32_t>(c.reading));
  }
  input_.state[0].v = 16384;
  readJoysticks();
  evaluateMappedSignals();
  EXPECT_NEAR(v.value, 1.0f - 16384.0f / 65535.0f, 1e-6);
  EXPECT_EQ(v.rawValue, 1 - 16384);  // the V axis inverted keeps 1 - r as its raw reading

  // A reading beyond the range passes as a value above 1, with one line for the start.
  input_.state[0].x = 150;
  readJoysticks();
  evaluateMappedSignals();
  evaluateMappedSignals();
  // 150 / 100 = 1.5 is not clamped: the upper half of the dead zone carries on in a straight line,
  // 0.5 + (1.5 - 0.6) / 0.4 * 0.5 = 1.625.
  EXPECT_NEAR(x.value, 1.625f, 1e-6);
  EXPECT_EQ(logged("STEER lee 150"), 1);
}

TEST_F(MappedSignals, KeysDirectAndPushOnPushOff) {
  constexpr int kH = 'H', kL = 'L';  // virtual-key codes of letters are their capitals
  SignalRecord& h = map("HORN", 2, 0, 1, kH);
  SignalRecord& light = map("LIGHT", 2, 0, 1, kL, true);
  const bool presses[] = {true, false, true, true, false, true};
  const float lightOn[] = {1, 1, 1, 0, 0, 1};
  for (std::size_t i = 0; i < sizeof presses; ++i) {
    // Both keys get the same presses, so any difference between the two signals comes from the
    // toggle flag.
    input_.keys[kH] = input_.keys[kL] = presses[i];
    evaluateMappedSignals();
    EXPECT_EQ(h.value, presses[i] ? 1.0f : 0.0f) << i;
    // In the third step the second press still reads on; the light goes off in the fourth, while
    // the key is held, and the sixth step switches it on again.
    EXPECT_EQ(light.value, lightOn[i]) << i;
  }
  EXPECT_EQ(input_.reads, 0);  // keys never read the joysticks
}

TEST_F(MappedSignals, MappingsBeyondTheTableReadReleasedAndAreLoggedOnce) {
  SignalRecord& farId = map("FAR_ID", 1, 9, 1, 1, false, 1);
  SignalRecord& farButton = map("FAR_BUTTON", 1, 0, 65535, 40);
  SignalRecord& farAxis = map("FAR_AXIS", 1, 7, 65535, -2);
  SignalRecord& other = map("OTHER", 4, 0, 1, 1);  // an input kind that is neither: nothing
  other.value = 0.75f;
  farAxis.value = 0.5f;
  // With all bits set, a button number that wrapped around the 32 bits would read as pressed: 40
  // would land on bit 7. Zero therefore proves that it was refused.
  input_.state[0].buttons = 0xFFFFFFFFu;
  poll();
  for (int i = 0; i < 3; ++i) evaluateMappedSignals();
  EXPECT_EQ(farId.value, 1.0f);  // released, inverted
  EXPECT_EQ(farButton.value, 0.0f);
  // An axis out of the table is left alone, unlike a button, which is forced to released.
  EXPECT_EQ(farAxis.value, 0.5f);
  EXPECT_EQ(other.value, 0.75f);
  // FAR_ID was inserted first, but FAR_AXIS comes before it by name. Joystick numbers out of range
  // share one warning; the button number out of range has its own.
  EXPECT_EQ(logged("FAR_AXIS usa el joystick 7"), 1);  // the first of them in map order
  EXPECT_EQ(logged("usa el joystick"), 1);
  EXPECT_EQ(logged(test::cp1252("FAR_BUTTON usa el botón 40")), 1);
}

// The cycle walks only the records the loader mapped: each once, in the map's order (which
// decides which one a warning names), and a record leaves that walk with the record itself.
TEST_F(MappedSignals, LoadedMappingsAreWalkedOnceInMapOrderAndLeaveWithTheirRecord) {
  cabin.signals.insert("LAMP")->signalType = kBO;  // a module signal nobody maps
  cabin.signals.insert("Gas")->signalType = kAI;
  IniFile f;
  f.parse("[USB_KEY_MAPPED_SIGNALS]\nSIGNAL0=zed,2,0,1,65,0,0,0\nSIGNAL1=GAS,2,0,1,66,0,0,0\n"
          "SIGNAL2=alpha,1,9,1,1,0,0,0\nSIGNAL3=Zed,2,0,1,67,0,0,0\nSIGNAL4=BETA,1,8,1,1,0,0,0\n");
  // The names are matched ignoring case: GAS maps the existing Gas, and Zed maps zed a second
  // time. Five mappings therefore leave four records, each with the spelling it was created with.
  ASSERT_TRUE(readDeviceSettings(f));
  std::string order;
  for (const SignalRecord* r : cabin.signals.mapped()) order += std::string(r->name) + ",";
  EXPECT_EQ(order, "alpha,BETA,Gas,zed,");
  // Key 65, from the first mapping of zed, stays up. ZED reading 1 below shows that the later
  // mapping, key 67, replaced it.
  input_.keys[66] = input_.keys[67] = true;  // GAS and the second mapping of ZED
  evaluateMappedSignals();
  EXPECT_EQ(cabin.signals.find("GAS")->value, 1.0f);
  EXPECT_EQ(cabin.signals.find("ZED")->value, 1.0f);
  EXPECT_EQ(cabin.signals.find("LAMP")->value, 0.0f);
  // alpha and BETA both name a joystick that does not exist; alpha is walked first and takes the
  // only warning.
  EXPECT_EQ(logged("alpha usa el joystick 9"), 1);
  EXPECT_EQ(logged("usa el joystick"), 1);

  ASSERT_TRUE(cabin.signals.erase("gas"));
  ASSERT_EQ(cabin.signals.mapped().size(), 3u);
  EXPECT_EQ(cabin.signals.find("GAS"), nullptr);
  evaluateMappedSignals();  // nothing of the erased record is touched (ASan)
  cabin.signals.clear();
  EXPECT_TRUE(cabin.signals.mapped().empty());
}

TEST_F(MappedSignals, FailedReadKeepsTheEntryAndLogsOncePerFailure) {
  SignalRecord& horn = map("HORN", 1, 2, 1, 1);
  input_.state[2].buttons = 1;
  poll();
  evaluateMappedSignals();
  EXPECT_EQ(horn.value, 1.0f);
  cabin.settings.options.debugMode = true;
  input_.failing = true;
  // The source now says released, but its read returns before copying anything. The table has to
  // keep the 1 from the last good read.
  input_.state[2].buttons = 0;
  for (int i = 0; i < 4; ++i) readJoysticks();
  evaluateMappedSignals();
  EXPECT_EQ(horn.value, 1.0f);  // the last good state
  EXPECT_EQ(logicCabin.usb.joystickTable[2].buttons, 1u);
  EXPECT_EQ(logged("Error reading joystick ID: 2!\n"), 1);
  input_.failing = false;
  // One good read ends the failure, so the next failing read is a new one and is logged again: two
  // lines in total.
  readJoysticks();
  input_.failing = true;
  readJoysticks();
  EXPECT_EQ(logged("Error reading joystick ID: 2!\n"), 2);
}

TEST_F(MappedSignals, OnlyPresentJoysticksAreReadAndUsbOffLogsItsLine) {
  input_.present[3] = true;
  cabin.settings.options.usbEnabled = true;
  detectJoysticks();
  // The count is the number of slots in the table, not of connected devices: only joystick 3 is
  // present, and the log line also says 6.
  EXPECT_EQ(cabin.joystickCount, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cabin.joystickPresent[i].load(), i == 3);
  readJoysticks();
  EXPECT_EQ(input_.reads, 1);
  EXPECT_EQ(logged("startZRNTelvo: Modo USB habilitado"), 1);
  EXPECT_EQ(logged("startZRNTelvo: Encontrado 6 dispositivos USB..."), 1);
  cabin.settings.options.usbEnabled = false;
  detectJoysticks();
  EXPECT_EQ(logged("startZRNTelvo: Modo USB NO habilitado"), 1);
}

}  // namespace
}  // namespace zrn
