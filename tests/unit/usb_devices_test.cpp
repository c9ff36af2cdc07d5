// Joystick indexes bound to devices by who they are, and joysticks that come and go while
// the cabin runs, on a stand-in input source whose devices the test plugs and unplugs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/cabin_config.h"
#include "../support/test_clock.h"
#include "../support/testdir.h"
#include "cabin/cabin_state.h"
#include "cabin/usb_inputs.h"
#include "core/devices.h"
#include "core/joystick_binding.h"
#include "core/state.h"

namespace zrn {
namespace {

using platform::JoystickIdentity;

// Every text field goes through copyText with the size of its own array. An empty serial or path
// stands for a device that reports none, which is what makes formatJoystickBinding fall back to
// the next qualifier.
JoystickIdentity device(unsigned id, const char* name, uint16_t vendor, uint16_t product, const char* serial,
                        const char* path) {
  JoystickIdentity d;
  d.id = id;
  copyText(d.name, sizeof d.name, name);
  d.vendor = vendor;
  d.product = product;
  copyText(d.serial, sizeof d.serial, serial);
  copyText(d.path, sizeof d.path, path);
  return d;
}

TEST(JoystickBindingText, ParsesItsFormsAndRefusesTheRest) {
  struct {
    const char* text;
    bool ok;
    uint16_t vendor = 0, product = 0;
    JoystickBinding::By by = JoystickBinding::By::kIds;
    const char* qualifier = "";
  } cases[] = {
      {"046d:c29b", true, 0x046d, 0xc29b, JoystickBinding::By::kIds, ""},
      {" 46D:C29B  ", true, 0x046d, 0xc29b, JoystickBinding::By::kIds, ""},
      {"0eb7:1839 serial=PD-001", true, 0x0eb7, 0x1839, JoystickBinding::By::kSerial, "PD-001"},
      {"0eb7:1839 path=usb-0000:00:14.0-1/input0", true, 0x0eb7, 0x1839, JoystickBinding::By::kPath,
       "usb-0000:00:14.0-1/input0"},
      {"0000:0000 name=Stand-in wheel ", true, 0, 0, JoystickBinding::By::kName, "Stand-in wheel"},
      {"046d", false}, {"046d:", false}, {"12345:1", false}, {"046d:c29b serial=", false},
      {"046d:c29b color=red", false}, {"g46d:c29b", false}, {"", false},
  };
  for (const auto& c : cases) {
    JoystickBinding b;
    ASSERT_EQ(parseJoystickBinding(c.text, &b), c.ok) << c.text;
    // After a refusal only the return value is checked, so nothing here pins down what the parser
    // leaves in the binding.
    if (!c.ok) continue;
    EXPECT_EQ(b.vendor, c.vendor) << c.text;
    EXPECT_EQ(b.product, c.product) << c.text;
    EXPECT_EQ(b.by, c.by) << c.text;
    EXPECT_STREQ(b.text, c.qualifier) << c.text;
  }

  // The line to paste names the serial, else the port path, else the name; it binds back.
  const JoystickIdentity withSerial = device(0, "Wheel", 0x46d, 0xc29b, "W1", "usb-1");
  const JoystickIdentity withPath = device(1, "Wheel", 0x46d, 0xc29b, "", "usb-2");
  const JoystickIdentity nameOnly = device(2, "Wheel", 0x46d, 0xc29b, "", "");
  const JoystickIdentity nothing = device(3, "", 0, 0, "", "");
  char line[200];
  const struct {
    const JoystickIdentity* d;
    const char* line;
  } lines[] = {{&withSerial, "046d:c29b serial=W1"}, {&withPath, "046d:c29b path=usb-2"},
               {&nameOnly, "046d:c29b name=Wheel"}, {&nothing, "0000:0000"}};
  // Each formatted line is parsed again and must match the device it came from. The device without
  // names or ids gives the bare 0000:0000, which is still a valid binding by ids.
  for (const auto& l : lines) {
    formatJoystickBinding(*l.d, line, sizeof line);
    EXPECT_STREQ(line, l.line);
    JoystickBinding b;
    ASSERT_TRUE(parseJoystickBinding(line, &b));
    EXPECT_TRUE(bindingMatches(b, *l.d)) << line;
  }
  JoystickBinding b;
  ASSERT_TRUE(parseJoystickBinding("046d:c29b serial=W1", &b));
  // Both devices have the ids 046d:c29b, but this one has no serial. Equal ids are not enough once
  // the binding carries a qualifier.
  EXPECT_FALSE(bindingMatches(b, withPath));
  ASSERT_TRUE(parseJoystickBinding("046d:c29b name=WHEEL", &b));  // names compare ignoring case
  EXPECT_TRUE(bindingMatches(b, nameOnly));
}

// Devices plugged at platform ids; each change of the set is a device change.
class PluggedInput final : public InputSource {
 public:
  // The counter lets a test prove that a cycle without a device change asks for no presence again.
  bool joystickPresent(unsigned id) noexcept override {
    ++queries;
    return find(id) != nullptr;
  }
  bool readJoystick(unsigned id, JoystickEntry* out) noexcept override {
    // A device can be listed and present and still fail to read, which is how a lost joystick is
    // played without touching the change counter.
    if (!find(id) || failing) return false;
    // Bit number id is set, so id 3 gives buttons 8 and readFrom gets 3 back by counting trailing
    // zeros. Ids must stay below 32 for the shift to be valid.
    out->buttons = 1u << id;  // tells which device was read
    out->x = 1000 + id;
    return true;
  }
  bool keyPressed(int) noexcept override { return false; }
  unsigned devicesChanged() noexcept override { return changes; }
  int listJoysticks(JoystickIdentity* out, int cap) noexcept override {
    int n = 0;
    for (const auto& d : plugged)
      if (n < cap) out[n++] = d;
    return n;
  }
  // The set given replaces the previous one whole, so a device left out is unplugged. The counter
  // must move with it, since a new set alone is not reported through devicesChanged.
  void plug(std::vector<JoystickIdentity> set) {
    plugged = std::move(set);
    ++changes;
  }
  const JoystickIdentity* find(unsigned id) const {
    for (const auto& d : plugged)
      if (d.id == id) return &d;
    return nullptr;
  }

  std::vector<JoystickIdentity> plugged;
  unsigned changes = 0;
  int queries = 0;
  bool failing = false;
};

class FollowedJoysticks : public ::testing::Test {
 protected:
  // The log goes to the test's own temporary directory, so the counts made by logged() start from
  // zero in each test.
  void SetUp() override {
    test::resetRecords();
    copyText(process.logFileName, sizeof process.logFileName, dir_.file("log.txt"));
    process.logCreated = true;
    cabin.settings.options.usbEnabled = true;
    setInputSource(&input_);
  }
  void TearDown() override {
    // The source is a member of the fixture and the global pointer would outlive it, so it is
    // detached before the fixture is destroyed.
    setInputSource(nullptr);
    process.logCreated = false;
    test::resetRecords();
  }
  void bind(int index, const char* value) {
    // A failing ASSERT in a helper returns from the helper only; the test that called it carries
    // on with the index unbound.
    ASSERT_TRUE(parseJoystickBinding(value, &cabin.settings.usbDevices.bindings[index]));
  }
  // Which platform id index i read last (-1: none read).
  int readFrom(int i) const {
    // A zero mask must be ruled out before __builtin_ctz, whose result for zero is undefined. For
    // that reason -1 covers both an index that is not present and one that is present but was not
    // read in this cycle.
    const uint32_t b = logicCabin.usb.joystickTable[i].buttons;
    return cabin.joystickPresent[i] && b ? __builtin_ctz(b) : -1;
  }
  void cycle() {
    // The masks are wiped first because a failed or skipped read may leave the old entry in place,
    // and readFrom would then report the device of an earlier cycle.
    for (auto& j : logicCabin.usb.joystickTable) j.buttons = 0;
    readJoysticks();
  }
  int logged(const std::string& utf8) const {
    const std::string log = test::readFile(dir_.file("log.txt"));
    // The expected text is written here in UTF-8 and converted to code page 1252 before the
    // search, because the comparison is made byte by byte and accented letters differ between the
    // two.
    const std::string text = test::cp1252(utf8.c_str());
    int n = 0;
    for (std::size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }

  test::TempDir dir_;
  test::TestClock clock_;
  // It holds on to clock_, so it has to be declared after it: members are built in this order and
  // destroyed in reverse.
  test::ScopedClock scoped_{clock_};
  PluggedInput input_;
  const JoystickIdentity pedals_ = device(0, "Pedals", 0x0eb7, 0x1839, "PD-001", "usb-1");
  const JoystickIdentity wheel_ = device(1, "Wheel", 0x046d, 0xc29b, "W-77", "usb-2");
  const JoystickIdentity box_ = device(2, "Button box", 0x1234, 0x0001, "", "usb-3");
};

TEST_F(FollowedJoysticks, BoundIndexFollowsItsDeviceAcrossReplugAndOtherDevices) {
  // The pedals have id 0 and the wheel id 1. Binding index 0 to the wheel leaves the pedals
  // without a reader, because index 1 does not take over the number that index 0 gave up.
  input_.plug({pedals_, wheel_});
  bind(0, "046d:c29b serial=W-77");
  detectJoysticks();
  cycle();
  EXPECT_EQ(readFrom(0), 1);   // the wheel, wherever plug order put it
  EXPECT_EQ(readFrom(1), -1);  // index 1's own number is the wheel's: taken
  EXPECT_EQ(readFrom(2), -1);

  // Replugged in another order with a third device: index 0 still reads the wheel.
  auto wheelAt3 = wheel_;
  wheelAt3.id = 3;
  auto boxAt1 = box_;
  boxAt1.id = 1;
  // Now the pedals are at 0, the box at 1 and the wheel at 3. No new detectJoysticks call is made:
  // readJoysticks has to notice the change by itself.
  input_.plug({pedals_, boxAt1, wheelAt3});
  cycle();
  EXPECT_EQ(readFrom(0), 3);
  EXPECT_EQ(readFrom(1), 1);  // its number is free again: the box
  EXPECT_EQ(readFrom(3), -1);
  EXPECT_EQ(logged("USB: el joystick 0 sigue a su dispositivo: joystick 3"), 1);

  // The wheel unplugged, its number left empty: index 0 waits there, reading nothing.
  input_.plug({pedals_, boxAt1});
  cycle();
  EXPECT_EQ(readFrom(0), -1);
  // The index still counts as present while it waits, so the -1 above comes from the empty button
  // mask and not from the presence flag.
  EXPECT_TRUE(cabin.joystickPresent[0]);
  // Another device takes that number: index 0 does not read it.
  auto pedalsAt3 = pedals_;
  pedalsAt3.id = 3;
  clock_.advanceMs(1500);
  input_.plug({boxAt1, pedalsAt3});
  cycle();
  // Id 3 is occupied again, but by the pedals, whose identity does not fit the binding. The index
  // gives the number up and index 3 can use it.
  EXPECT_FALSE(cabin.joystickPresent[0]);
  EXPECT_EQ(readFrom(3), 3);  // index 3 reads its own number in plug order
  EXPECT_EQ(logged("USB: el joystick 0 no lee ningún dispositivo"), 1);
}

TEST_F(FollowedJoysticks, TwoMatchesAreBothLoggedAndTheFirstByPortPathWins) {
  auto a = wheel_, b = wheel_;
  a.id = 0, b.id = 1;
  // Without serials the two wheels differ only in id and port path. The paths run against the ids:
  // usb-4 belongs to id 1 and usb-9 to id 0, so a choice by id or by list order would give 0
  // instead of 1.
  a.serial[0] = b.serial[0] = '\0';
  copyText(a.path, sizeof a.path, "usb-9");
  copyText(b.path, sizeof b.path, "usb-4");
  input_.plug({a, b});
  bind(2, "046d:c29b");
  bind(3, "1234:0001");  // nothing plugged matches
  bind(4, "1234:0001 serial=X");
  detectJoysticks();
  cycle();
  EXPECT_EQ(readFrom(2), 1);
  EXPECT_EQ(logged("USB: JOYSTICK2_DEVICE=046d:c29b coincide con 2 dispositivos: \"Wheel\" en usb-4 (joystick 1), "
                   "\"Wheel\" en usb-9 (joystick 0); se usa el primero por puerto"),
            1);
  EXPECT_EQ(logged("USB: JOYSTICK3_DEVICE=1234:0001: ningún dispositivo conectado coincide"), 1);
  EXPECT_EQ(logged("USB: JOYSTICK4_DEVICE=1234:0001 serial=X: ningún dispositivo conectado coincide"), 1);
  // A bound index whose device is missing does not fall back to the device of its own number.
  EXPECT_FALSE(cabin.joystickPresent[3]);
  EXPECT_EQ(readFrom(0), 0);  // unbound, its number free
  EXPECT_EQ(readFrom(1), -1);  // taken by index 2
}

TEST_F(FollowedJoysticks, JoystickPluggedAfterStartIsFoundAndAVanishedOneReadsReleasedWhenAsked) {
  detectJoysticks();  // nothing plugged
  cycle();
  EXPECT_FALSE(cabin.joystickPresent[0]);
  input_.plug({pedals_});
  cycle();
  EXPECT_EQ(readFrom(0), 0);
  // The count is taken after the cycle that handled the plugging, so any increase would come from
  // the quiet cycle that follows.
  const int queries = input_.queries;
  cycle();  // no change: no new query
  EXPECT_EQ(input_.queries, queries);

  // Lost: by default the last state stays.
  input_.failing = true;
  // The value 0b101 is one the source would not write for id 0. readJoysticks is called directly
  // because cycle() would wipe the mask that has to survive.
  logicCabin.usb.joystickTable[0].buttons = 0b101;
  readJoysticks();
  EXPECT_EQ(logicCabin.usb.joystickTable[0].buttons, 0b101u);
  EXPECT_EQ(logicCabin.usb.joystickTable[0].x, 1000u);

  // With the option, released and centred, one line however long it stays lost.
  input_.failing = false;
  // A good read puts back buttons 1 and x 1000, so the zeros and centred axes expected below can
  // only come from the option.
  readJoysticks();
  cabin.settings.usbDevices.vanishedReleased = true;
  input_.failing = true;
  logicCabin.usb.joystickTable[0].pov = 9000;
  // Fifty failed reads in a row count as one loss and must leave one line in the log.
  for (int i = 0; i < 50; ++i) readJoysticks();
  const JoystickEntry& j = logicCabin.usb.joystickTable[0];
  EXPECT_EQ(j.buttons, 0u);
  // 32767 is the middle of an axis running from 0 to 65535. Zero would mean the axis pushed fully
  // to one end.
  EXPECT_EQ(j.x, 32767u);
  EXPECT_EQ(j.v, 32767u);
  EXPECT_EQ(j.pov, platform::kHatCentred);
  EXPECT_EQ(logged("USB: joystick 0 perdido; se lee suelto y centrado"), 1);
}

TEST(JoystickBindingSettings, KeysAreReadAndAMalformedOneBindsToNothing) {
  test::CabinConfig c;
  c.modules(1).module(0, "127.0.0.1", 1);
  c.set("OTHER_SETTINGS", "JOYSTICK1_DEVICE", "046d:c29b serial=W-77")
      .set("OTHER_SETTINGS", "JOYSTICK4_DEVICE", "wheel")
      .set("OTHER_SETTINGS", "USB_VANISHED_RELEASED", "true");
  test::LoadRun run;
  ASSERT_TRUE(run.load(c.text()));
  EXPECT_TRUE(cabin.settings.usbDevices.vanishedReleased);
  EXPECT_FALSE(cabin.settings.usbDevices.bindings[0].set);
  EXPECT_TRUE(cabin.settings.usbDevices.bindings[1].set);
  EXPECT_STREQ(cabin.settings.usbDevices.bindings[1].text, "W-77");
  EXPECT_TRUE(cabin.settings.usbDevices.bindings[4].set);
  // A malformed value is kept as set and broken, instead of being treated as absent, so the index
  // does not quietly return to reading its own number.
  EXPECT_TRUE(cabin.settings.usbDevices.bindings[4].broken);
  // The identity tried here has no ids and no texts; the broken binding must refuse even that one.
  EXPECT_FALSE(bindingMatches(cabin.settings.usbDevices.bindings[4], JoystickIdentity{}));
  EXPECT_TRUE(run.logged("Warning parseando fichero. Bloque OTHER_SETTINGS. JOYSTICK4_DEVICE=wheel no es "
                         "vendedor:producto [serial=|path=|name=texto]; el joystick no lee ningún dispositivo"));
}

}  // namespace
}  // namespace zrn
