// Shared fixture of the cabin-logic tests: a cabin loaded from a configuration (one module
// carrying every control the logic reads), the test clock, a sound sink and a key source
// that record or answer what the test says, and helpers to set inputs and run cycles.
#pragma once
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cabin/cabin.h"
#include "cabin/steps.h"
#include "core/blocks.h"
#include "core/cabin_settings.h"
#include "core/devices.h"
#include "core/records.h"
#include "core/signals.h"
#include "core/sound.h"
#include "core/state.h"
#include "tests/support/cabin_config.h"
#include "tests/support/test_clock.h"

namespace zrn::testing {

struct SoundEvent {
  std::string file;  // empty: a stop
  double ms;         // library clock at the call
};

class RecordingSound final : public SoundSink {
 public:
  void start(const char* file) noexcept override { events.push_back({file, clockMs()}); }
  void stop() noexcept override { events.push_back({"", clockMs()}); }
  std::vector<SoundEvent> events;
};

class HeldKeys final : public InputSource {
 public:
  bool joystickPresent(unsigned) noexcept override { return false; }
  bool readJoystick(unsigned, JoystickEntry*) noexcept override { return false; }
  bool keyPressed(int vk) noexcept override { return down.count(vk) != 0; }
  std::set<int> down;
};

class CabinFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setSoundSink(&sound);
    setInputSource(&keys);
    clearBlock();
  }
  void TearDown() override {
    setSoundSink(nullptr);
    setInputSource(nullptr);
    test::resetRecords();
  }

  // One type-15 module with every control the cabin logic reads or drives.
  static test::CabinConfig cabinConfig() {
    test::CabinConfig c;
    c.modules(1).module(0, "127.0.0.2", 15, "CABIN");
    c.block(0, "BO",
            "PARADA,0,FMANO,0,LUZWORK,0,RALENTI,0,LIEBRE,0,KEY1,0,KEY2,0,BOOM,0,SWING,0,PESADA,0,POTENCIA1,0,"
            "POTENCIA2,0,BLOQAGUI,0,WIPER,0,GLOCK,0,OTHER,0");
    c.block(0, "BI",
            "IGNITION,0,CLAXON,0,ESPLEFT,0,ESPSEL,0,RESET,0,KEY,0,GAMASW_HW,0,GEARSW_HW,0,LOCKMOD0,0,LOCKMOD1,0,"
            "SPLITTER_HW,0,GAMA_HW,0");
    c.block(0, "AI",
            "CLUTCH,0,5,0,0,GAS,0,5,0,0,BRAKE_HW,0,5,0,0,GEARX,0,5,0,0,GEARY,0,5,0,0,WHEEL_HW,0,5,0,0,"
            "LWEIGHT,0,5,0,0,RWEIGHT,0,5,0,0");
    c.block(0, "PWM", "STEER_POS_PWM,1");
    return c;
  }

  void load(const test::CabinConfig& c) {
    ASSERT_TRUE(run_.load(c.text())) << "the test cabin must load: " << lastLogLine();
    clearBlock();
  }
  // A virtual signal the configuration does not declare (the host's "GEAR", for instance).
  static void addVirtual(const char* name) { cabin.signals.insert(name)->signalType = kVirtual; }

  static SignalRecord* sig(const char* name) {
    SignalRecord* r = cabin.signals.find(name);
    EXPECT_NE(r, nullptr) << name;
    return r;
  }
  static void set(const char* name, float v) {
    if (SignalRecord* r = sig(name)) r->value = v;
  }
  static float val(const char* name) {
    const SignalRecord* r = sig(name);
    return r ? r->value.load() : -99.0f;
  }
  static int raw(const char* name) {
    const SignalRecord* r = sig(name);
    return r ? r->rawValue.load() : -99;
  }
  static void cycle(int n = 1) {
    for (int i = 0; i < n; ++i) {
      cabinFeedbackSteps();
      cabinControlSteps();
    }
  }
  // Runs cycles every stepMs of the test clock for totalMs.
  void runFor(double totalMs, double stepMs) {
    for (double t = 0; t < totalMs; t += stepMs) {
      cycle();
      clock.advanceMs(stepMs);
    }
  }
  bool logged(const char* utf8) const { return run_.logged(utf8); }
  int loggedCount(const char* utf8) const {
    int n = 0;
    const std::string want = test::cp1252(utf8);
    for (const auto& l : run_.log()) n += l == want;
    return n;
  }
  const test::LoadRun& loadRun() const { return run_; }
  std::string lastLogLine() const {
    const auto lines = run_.log();
    return lines.empty() ? std::string() : lines.back();
  }

  // The force-feedback bytes the load derives from the settings, back to 0.
  static void clearBlock() {
    process.ffb.ffbActive = 0;
    process.ffb.ffbLock = 0;
    process.ffb.ffbStrengthByte = 0;
    process.ffb.ffbSpeedByte = 0;
    process.ffb.vehicleStartedByte = 0;
    process.ffb.speedByte = 0;
    process.ffb.roadByte1 = 0;
    process.ffb.roadByte2 = 0;
    process.ffb.ffbMathBehavior = 0;
    process.ffb.mathMultiplier = 1.0f;
    process.ffb.mathAddend = 0.0f;
    process.vehicleSpeedRaw = 0.0f;
    cabin.autoCalBusy = false;
    cabin.autoCalActive = false;
  }

  test::TestClock clock{1000.0};
  test::ScopedClock scopedClock{clock};
  RecordingSound sound;
  HeldKeys keys;

 private:
  test::LoadRun run_;
};

}  // namespace zrn::testing
