// The cabin logic against the module simulator: inputs arrive in frames, results leave in
// frames or are read through the exports. Time-driven behaviour runs on a clock the test
// moves forward (the cycles themselves run in real time).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "core/blocks.h"
#include "core/clock.h"
#include "core/sound.h"
#include "core/state.h"
#include "platform/platform.h"
#include "tests/e2e/cabin.h"
#include "tests/support/testdir.h"
#include "tools/sim/codec.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

namespace pf = zrn::platform;

// Real time plus an offset the test adds to: waits and sleeps are real, so the modules keep
// answering, while the library's time jumps forward when the test says so. Held, the real
// part stands still and the library's time moves only by the test's jumps.
class JumpClock final : public ClockSource {
 public:
  double nowMs() noexcept override {
    const double held = heldAtMs_.load();
    return (held >= 0 ? held : pf::processClockMs()) + offsetMs_.load();
  }
  int64_t counter() noexcept override { return pf::perfCounter(); }
  int64_t counterFrequency() noexcept override {
    int64_t f = 0;
    return pf::perfFrequency(&f) ? f : 0;
  }
  void sleepMs(uint32_t ms) noexcept override { pf::sleepMs(ms); }
  void hold() { heldAtMs_.store(pf::processClockMs()); }
  // Moves the library's time on in steps shorter than the silence limit, letting a few
  // cycles see each step. Held, each step lasts until the module has answered at its time,
  // however slowly the machine runs, so no silence is ever seen.
  void jump(double ms) {
    while (ms > 0) {
      const double step = ms > 500 ? 500 : ms;
      offsetMs_.store(offsetMs_.load() + step);
      ms -= step;
      if (heldAtMs_.load() < 0) {
        pf::sleepMs(15);
      } else {
        const double at = nowMs();
        EXPECT_TRUE(eventually([&] { return cabin.modules[0].lastContact.load() >= at; }, 10000))
            << "no answer taken at the new time";
      }
    }
  }

 private:
  std::atomic<double> heldAtMs_{-1};
  // Kept from one test to the next: the library's time never steps back within a process.
  static inline std::atomic<double> offsetMs_{0};
};

class RecordingSound final : public SoundSink {
 public:
  void start(const char* file) noexcept override { add(file); }
  void stop() noexcept override { add(""); }
  std::vector<std::pair<std::string, double>> events() {
    std::lock_guard<std::mutex> g(mu_);
    return events_;
  }

 private:
  void add(const char* f) {
    std::lock_guard<std::mutex> g(mu_);
    events_.push_back({f, clockMs()});
  }
  std::mutex mu_;
  std::vector<std::pair<std::string, double>> events_;
};

// One type-15 module (1023 counts are 5 V) with the cabin's controls.
constexpr int kModule = 0;
enum Bo { kParada, kFmano, kGlock, kOther };
enum Bi { kIgnition, kClaxon, kEspLeft, kEspSel, kReset, kKey, kLockMod0, kLockMod1 };
enum Ai { kClutch, kGas, kBrakeHw, kGearX, kGearY, kPedal };

ModuleDecl cabinModule() {
  ModuleDecl m;
  m.type = 15;
  m.address = "127.0.0.2";
  m.bo = "PARADA,0,FMANO,0,GLOCK,0,OTHER,0";
  m.bi = "IGNITION,0,CLAXON,0,ESPLEFT,0,ESPSEL,0,RESET,0,KEY,0,LOCKMOD0,0,LOCKMOD1,0";
  m.ai = "CLUTCH,0,5,0,0,GAS,0,5,0,0,BRAKE_HW,0,5,0,0,GEARX,0,5,0,0,GEARY,0,5,0,0,PEDAL,0,5,0,0";
  m.pwm = "STEER_POS_PWM,1";
  return m;
}

int16_t counts(float share) { return static_cast<int16_t>(std::lround(share * 1023.0f)); }

class CabinLogicE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    setClockSource(&clock_);
    setSoundSink(&sound_);
  }
  void TearDown() override {
    cabin_.reset();
    setSoundSink(nullptr);
    setClockSource(nullptr);
  }
  void startCabin(const std::string& extra) {
    CabinOptions o;
    o.commDelay = 1;
    o.extra = extra;
    cabin_ = std::make_unique<Cabin>(std::vector<ModuleDecl>{cabinModule()}, o);
    ASSERT_EQ(cabin_->start(), 1);
  }
  sim::Simulator& sim() { return cabin_->sim(); }
  void ai(int ch, float share) { sim().setAnalogInput(kModule, ch, counts(share)); }
  void bi(int ch, bool on) { sim().setDigitalInput(kModule, ch, on); }
  int outBit(int ch) {
    const auto f = sim().lastOutput(kModule);
    return sim::outputBit(15, f.data(), f.size(), ch);
  }
  int outPwm(int ch) {
    const auto f = sim().lastOutput(kModule);
    return sim::outputPwm(15, f.data(), f.size(), ch);
  }
  // The three buttons that start and finish the automatic calibration.
  void activation(bool on) {
    for (int ch : {kEspLeft, kEspSel, kClaxon}) bi(ch, on);
  }
  template <class F>
  bool soon(F cond) {
    return eventually(cond, 3000);
  }
  // Press and release: the collection runs; the pedal is moved through the given positions,
  // then the second press begins the finish (the wheel driven to its centre).
  void calibrateThrough(std::initializer_list<float> pedal) {
    activation(true);
    ASSERT_TRUE(soon([] { return cabin.autoCalActive.load(); }));
    activation(false);
    ASSERT_TRUE(soon([&] { return countOf(cabin_->log(), "Comando calibraci") == 1; }));
    for (float p : pedal) {
      ai(kPedal, p);
      pf::sleepMs(50);
    }
    activation(true);
    ASSERT_TRUE(soon([] { return process.ffb.ffbSpeedByte == 255; }));
  }

  JumpClock clock_;
  RecordingSound sound_;
  std::unique_ptr<Cabin> cabin_;
};

TEST_F(CabinLogicE2e, ResetButtonReleasesTheMachineControlsOnTheWire) {
  startCabin("KOLDRUM_LITE_HACK=true\n");
  setValue_ZRNTelvo("PARADA", 1);
  setValue_ZRNTelvo("FMANO", 1);
  setValue_ZRNTelvo("OTHER", 1);
  ASSERT_TRUE(soon([&] { return outBit(kParada) == 1 && outBit(kFmano) == 1; }));
  bi(kReset, true);
  ASSERT_TRUE(soon([&] { return outBit(kParada) == 0 && outBit(kFmano) == 0; }));
  EXPECT_EQ(outBit(kOther), 1);
  setValue_ZRNTelvo("PARADA", 1);  // held: released again on every cycle
  EXPECT_TRUE(soon([&] { return outBit(kParada) == 0; }));
}

TEST_F(CabinLogicE2e, BrakeFromTheFrameShapesTheBrakeAndTheRetarderStages) {
  startCabin("BRAKE_RETARDER=true\n");
  FFB_updateDynamicParameters(0.5f, 0, 0, 0, 0);  // moving: speed byte 127
  ai(kBrakeHw, 0.5f);  // shaped brake 0.25: stages 1 to 3 of a 0.5 travel
  ASSERT_TRUE(soon([] { return std::fabs(getValue_ZRNTelvo("BRAKE") - 0.25f) < 0.002f; }));
  EXPECT_TRUE(soon([] {
    return getValue_ZRNTelvo("RET3") == 1 && getValue_ZRNTelvo("RET4") == 0 && getValue_ZRNTelvo("RET1") == 1;
  }));
  FFB_updateDynamicParameters(0.05f, 0, 0, 0, 0);  // at rest: no stage
  EXPECT_TRUE(soon([] { return getValue_ZRNTelvo("RET1") == 0; }));
}

TEST_F(CabinLogicE2e, LeverInFramesGivesTheGearAndDrivesTheLock) {
  startCabin(
      "[GEAR2AXIS_SETTINGS]\nGEAR=true\nGEAR_TYPE=1\nLOCK_SYSTEM_ENABLED=true\nLOCK_MODE=0\n");
  bi(kLockMod0, true);  // clutch lock
  ai(kGearX, 0.6f);
  ai(kGearY, 0.9f);  // gear 4, engaged
  ASSERT_TRUE(soon([] { return getValue_ZRNTelvo("GEAR") == 4; }));
  EXPECT_TRUE(soon([&] { return outBit(kGlock) == 1; })) << "clutch released: locked";
  ai(kClutch, 0.9f);
  EXPECT_TRUE(soon([&] { return outBit(kGlock) == 0; })) << "clutch pressed: free";
  ai(kGearY, 0.5f);
  EXPECT_TRUE(soon([] { return getValue_ZRNTelvo("GEAR") == 0; }));
}

TEST_F(CabinLogicE2e, CatSteeringFeedbackLeavesInThePwmChannel) {
  startCabin("CAT_STEERING_ACTIVATED=true\nCAT_STEERING_FEEDBACK_MODE=1\n");
  setValue_ZRNTelvo("WHEEL", 0.5f);
  setValue_ZRNTelvo("STEER_POS_ACT", 0.2f);
  EXPECT_TRUE(soon([&] { return outPwm(0) == 818; }));  // 0.8 of 1023
  setValue_ZRNTelvo("STEER_POS_ACT", 0.45f);
  EXPECT_TRUE(soon([&] { return outPwm(0) == 511; }));
}

TEST_F(CabinLogicE2e, KeyButtonInFramesRunsTheStartSequenceOnTheLibraryClock) {
  startCabin("KEY_WITH_BUTTON=true\n[GEAR2AXIS_SETTINGS]\nGEAR=true\n");
  // The sequence's times are the library's alone: however long the checks below take on a
  // busy machine, the key sees exactly the jumps.
  clock_.hold();
  ai(kBrakeHw, 0.9f);  // brake pressed, lever in neutral
  ai(kGearX, 0.5f);
  ai(kGearY, 0.5f);
  setValue_ZRNTelvo("ENGINEON", 0);
  clock_.jump(1100);  // more than a second after the last button action
  bi(kKey, true);
  ASSERT_TRUE(soon([] { return getValue_ZRNTelvo("KEY1") == 1; }));
  bi(kKey, false);
  EXPECT_EQ(getValue_ZRNTelvo("KEY2"), 0);
  clock_.jump(600);
  ASSERT_TRUE(soon([] { return getValue_ZRNTelvo("KEY2") == 1; })) << "cranking after 0.5 s";
  clock_.jump(1500);
  EXPECT_EQ(getValue_ZRNTelvo("KEY2"), 1) << "still cranking 1.5 s later";
  clock_.jump(1100);
  EXPECT_TRUE(soon([] { return getValue_ZRNTelvo("KEY2") == 0; })) << "released after 2.5 s";
  EXPECT_EQ(getValue_ZRNTelvo("KEY1"), 1);
}

TEST_F(CabinLogicE2e, ClutchSoundRestartsEveryFiveSecondsOfTheLibraryClock) {
  startCabin("CLUTCH_SHAKER=true\n[GEAR2AXIS_SETTINGS]\nGEAR=true\n");
  clock_.hold();  // no restart from real time passing while the machine is slow
  FFB_setVehicleStarted(1);
  ai(kGearX, 0.2f);
  ai(kGearY, 0.1f);  // first gear
  ai(kClutch, 0.5f);
  auto starts = [&] {
    int n = 0;
    for (const auto& e : sound_.events()) n += e.first == "clutch_vibration.wav";
    return n;
  };
  ASSERT_TRUE(soon([&] { return starts() == 1; }));
  clock_.jump(5000);
  EXPECT_TRUE(soon([&] { return starts() == 2; }));
  clock_.jump(2000);
  EXPECT_EQ(starts(), 2);
  ai(kClutch, 0.8f);
  EXPECT_TRUE(soon([&] { return !sound_.events().empty() && sound_.events().back().first.empty(); }));
  pf::sleepMs(50);
  int stops = 0;
  for (const auto& e : sound_.events()) stops += e.first.empty();
  EXPECT_EQ(stops, 1);
}

TEST_F(CabinLogicE2e, AutomaticCalibrationWritesTheRangesMeasuredInFrames) {
  startCabin("DEAD_ZONE_FOR_CALIBRATION=0\nMIN_RANGE_FOR_CALIBRATION=0.5\n");
  ai(kPedal, 0.9f);  // rests at its top
  ASSERT_NO_FATAL_FAILURE(calibrateThrough({0.1f, 0.5f}));
  activation(false);  // the finish has begun: a press held on would start the next one
  // The pause runs on the library clock: moving it on ends the pause. Each step gives the
  // calibration's thread a moment to take it, since on a busy machine it may reach the pause
  // only after many steps.
  for (int i = 0; i < 80 && countOf(cabin_->log(), "Finalizado proceso") == 0; ++i) {
    clock_.jump(500);
    pf::sleepMs(50);
  }
  ASSERT_TRUE(soon([&] { return countOf(cabin_->log(), "Finalizado proceso") == 1; }));
  EXPECT_FALSE(cabin.autoCalBusy.load());
  const std::string ini = test::readFile(cabin_->folder() + "/cabin.ini");
  // 0.1 and 0.9 of 5 V, the dead zone as declared, inverted: the pedal rested at its top
  // and was moved down. The inputs never moved keep their declarations.
  const bool written = ini.find("PEDAL:0.498534:4.501466:0:1\n") != std::string::npos ||
                       ini.find("PEDAL,0.498534,4.501466,0,1\n") != std::string::npos;
  EXPECT_TRUE(written) << ini;
  EXPECT_NE(ini.find("CLUTCH,0,5,0,0"), std::string::npos) << ini;
  EXPECT_TRUE(cabin_->close());
}

TEST_F(CabinLogicE2e, CloseDuringTheCalibrationPauseReturnsAtOnceAndWritesNothing) {
  startCabin("DEAD_ZONE_FOR_CALIBRATION=0\n");
  const std::string before = test::readFile(cabin_->folder() + "/cabin.ini");
  ASSERT_NO_FATAL_FAILURE(calibrateThrough({0.8f}));
  // The first burst ends when the module stops receiving frames: the pause has begun.
  uint64_t last = sim().framesReceived(kModule);
  bool paused = false;
  for (int i = 0; i < 100 && !paused; ++i) {
    pf::sleepMs(40);
    const uint64_t now = sim().framesReceived(kModule);
    paused = now == last;
    last = now;
  }
  ASSERT_TRUE(paused) << "the calibration never paused";
  const double t0 = pf::processClockMs();
  EXPECT_TRUE(cabin_->close());
  const double took = pf::processClockMs() - t0;
  // Its own wait is 200 ms; had it waited for the 5 s pause, it would take seconds.
  EXPECT_LT(took, 2500.0) << "close waited for the pause";
  std::printf("close during the calibration pause took %.0f ms\n", took);
  EXPECT_FALSE(cabin.autoCalBusy.load());
  EXPECT_FALSE(cabin.autoCalActive.load());
  EXPECT_EQ(test::readFile(cabin_->folder() + "/cabin.ini"), before);
  EXPECT_EQ(countOf(cabin_->log(), "Finalizado proceso"), 0);
  EXPECT_EQ(countOf(cabin_->log(), "interrumpida por cierre"), 1);
}

}  // namespace
}  // namespace zrn::e2e
