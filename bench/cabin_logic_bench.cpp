// One pass of the cabin logic (cabinLogicA then cabinLogicB) on the largest cabin with
// every feature on: the loader's maximum of USB and keyboard mappings, the pedals found and
// their rumble driven; with the allocations of the pass counted. The same pass with the
// signal map grown to twice and four times that size by records no step uses, in turn in
// one run, shows what the map's size costs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_count.h"
#include "bench_support.h"
#include "cabin/cabin.h"
#include "cabin/cabin_state.h"
#include "cabin/pedals.h"
#include "config/loader.h"
#include "core/blocks.h"
#include "core/devices.h"
#include "core/records.h"
#include "core/signals.h"
#include "core/sound.h"
#include "core/state.h"
#include "run/lifecycle.h"
#include "largest_cabin.h"
#include "platform/common/pedals.h"
#include "platform/platform.h"
#include "tests/support/stand_in_devices.h"
#include "tests/support/test_clock.h"

namespace {

namespace zb = zrn::bench;

// The pass starts no sound of the platform: the benchmark measures the logic.
class QuietSound final : public zrn::SoundSink {
 public:
  void start(const char*) noexcept override {}
  void stop() noexcept override {}
};

// Every joystick present and moved off centre, every third key down.
class Inputs final : public zrn::InputSource {
 public:
  bool joystickPresent(unsigned) noexcept override { return true; }
  bool readJoystick(unsigned, zrn::JoystickEntry*) noexcept override { return true; }
  bool keyPressed(int vk) noexcept override { return vk % 3 == 0; }
};

// The largest cabin loaded, a pedal set with rumble motors found (its one-second test shake
// on a test clock), a vehicle on the move: clutch in the friction band, first gear, braking.
// Leaves the library as it found it: no pedals, no input source or sound sink, an empty cabin.
class LoadedCabin {
 public:
  LoadedCabin() : folder_(zb::largestCabinText()) {
    zb::useFolder(folder_, false);
    zrn::resetCabin();
    zrn::cabin.signals.clear();
    ok = zrn::loadConfiguration();
    if (!ok) return;
    // The gear signals of the keyboard and the USB lever and the friction-point feedback,
    // as the host's virtual signals.
    for (const char* n : {"KGEAR", "UGEAR", "CLUTCH_F"})
      if (!zrn::cabin.signals.find(n)) zrn::cabin.signals.insert(n)->signalType = zrn::kVirtual;
    {
      zrn::test::ScopedClock scoped(clock_);
      devices_.hidraw(0, zrn::platform::pedals::kWheelBaseVendorId, zrn::test::rumbleDescriptor(3));
      zrn::process.pedalsFound = zrn::probePedals();
    }
    ok = zrn::process.pedalsFound;
    zrn::setInputSource(&inputs_);
    zrn::setSoundSink(&sound_);
    for (auto& j : zrn::logicCabin.usb.joystickTable) {
      j.x = j.y = j.z = 40000;
      j.buttons = 0x5555;
      j.pov = 18000;
    }
    auto set = [](const char* n, float v) {
      if (zrn::SignalRecord* r = zrn::cabin.signals.find(n)) r->value = v;
    };
    set("CLUTCH", 0.45f);
    set("GAS", 0.2f);
    set("BRAKE_HW", 0.55f);
    set("GEARX", 0.2f);
    set("GEARY", 0.1f);
    set("WHEEL_HW", 0.7f);
    set("LOCKMOD0", 1);  // clutch lock
    set("LOCKMOD1", 0);
    set("SPLITTER_HW", 1);
    zrn::setValue("RPM_NORM", 0.5f);
    zrn::setValue("ENGINEON", 1);
    zrn::process.ffb.vehicleStartedByte = 1;
    zrn::process.ffb.speedByte = 100;
    zrn::process.vehicleSpeedRaw = 0.4f;
  }
  ~LoadedCabin() {
    zrn::setSoundSink(nullptr);
    zrn::setInputSource(nullptr);
    {
      zrn::test::StandInDevices none;
      zrn::probePedals();  // finds nothing and lets go of the stand-in pedals
    }
    zrn::process.pedalsFound = false;
    zrn::cabin.signals.clear();
    zrn::resetCabin();
  }
  bool ok = false;

 private:
  zb::CabinFolder folder_;
  zrn::test::StandInDevices devices_;
  zrn::test::TestClock clock_;
  QuietSound sound_;
  Inputs inputs_;
};

void pass() {
  zrn::cabinFeedbackSteps();
  zrn::cabinControlSteps();
}

using zb::nowUs;

// Records no step reads, so that the map holds `factor` times the cabin's signals.
void growTo(std::size_t base, int factor, std::vector<std::string>& extra) {
  const std::size_t want = base * static_cast<std::size_t>(factor - 1);
  while (extra.size() > want) {
    zrn::cabin.signals.erase(extra.back());
    extra.pop_back();
  }
  while (extra.size() < want) {
    extra.push_back("UNUSED_RECORD_" + std::to_string(extra.size()));
    zrn::cabin.signals.insert(extra.back())->signalType = zrn::kVirtual;
  }
}

// Rounds of 100 passes at 1x, 2x and 4x the map in turn. Targets: at most 10 us a pass at
// 1x, at most 1.2 times that at 4x, no allocation.
void BM_CabinLogicPass(benchmark::State& state) {
  LoadedCabin cabin;
  if (!cabin.ok) return state.SkipWithError("the cabin did not load with its pedals");
  pass();  // first pass: the lock and sound state settle
  const std::size_t base = zrn::cabin.signals.size();
  const int factors[3] = {1, 2, 4};
  std::vector<std::string> extra;
  std::vector<double> us[3];
  uint64_t allocs = 0;
  for (auto _ : state) {
    for (int f = 0; f < 3; ++f) {
      growTo(base, factors[f], extra);
      for (int i = 0; i < 10; ++i) pass();
      const uint64_t a0 = zb::allocationCount();
      const double t0 = nowUs();
      for (int i = 0; i < 100; ++i) pass();
      const double t1 = nowUs();
      allocs += zb::allocationCount() - a0;
      us[f].push_back((t1 - t0) / 100);
    }
  }
  growTo(base, 1, extra);
  const double at1 = zb::median(us[0]);
  state.counters["signals"] = static_cast<double>(base);
  state.counters["us_2x"] = zb::median(us[1]);
  state.counters["us_4x"] = zb::median(us[2]);
  ZRN_EXPECT_AT_MOST(state, "us_1x", at1, 10);
  ZRN_EXPECT_AT_MOST(state, "ratio_4x", zb::median(us[2]) / at1, 1.2);
  ZRN_EXPECT_AT_MOST(state, "allocs", static_cast<double>(allocs), 0);
  if (zrn::readSignal("RET3") != 1.0f || zrn::readSignal("GEAR") != 1.0f || zrn::readSignal("USB_MAPPED_4") != 1.0f)
    state.SkipWithError("the pass did not run every feature");
}
BENCHMARK(BM_CabinLogicPass)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
