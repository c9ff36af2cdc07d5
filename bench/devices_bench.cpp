// What the devices cost the I/O cycle: one joystick poll of the Linux backend with nothing
// new, the poll of a vanished joystick, and the evaluation of the mapped signals over a
// signal map of a few hundred records.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cabin/cabin_state.h"
#include "cabin/usb_inputs.h"
#include "core/devices.h"
#include "core/records.h"
#include "core/state.h"
#include "platform/platform.h"

namespace {

namespace pf = zrn::platform;
namespace fs = std::filesystem;

// A stand-in /dev/input/js0: a FIFO whose writer stays open, so every read finds nothing.
struct StandInJoystick {
  fs::path root = fs::temp_directory_path() / ("zrn_bench_js_" + std::to_string(::getpid()));
  int writer = -1;
  pf::MessageSink previousSink = nullptr;
  StandInJoystick() {
    fs::create_directories(root / "dev/input");
    const std::string js = (root / "dev/input/js0").string();
    ::mkfifo(js.c_str(), 0600);
    writer = ::open(js.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    previousSink = pf::setMessageSink(nullptr);  // the vanished joystick's lines stay out of the log
    pf::setDeviceRoot(root.c_str());
  }
  ~StandInJoystick() {
    if (writer >= 0) ::close(writer);
    pf::setDeviceRoot(nullptr);
    pf::setMessageSink(previousSink);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_JoystickPollNothingNew(benchmark::State& state) {
  StandInJoystick js;
  if (!pf::joystickAvailable(0)) {
    state.SkipWithError("no stand-in joystick");
    return;
  }
  pf::JoystickState s;
  for (auto _ : state) benchmark::DoNotOptimize(pf::joystickRead(0, &s));
}
BENCHMARK(BM_JoystickPollNothingNew);

void BM_JoystickPollVanished(benchmark::State& state) {
  StandInJoystick js;
  if (!pf::joystickAvailable(0)) {
    state.SkipWithError("no stand-in joystick");
    return;
  }
  ::close(js.writer);
  js.writer = -1;
  fs::remove(js.root / "dev/input/js0");
  pf::JoystickState s;
  for (auto _ : state) benchmark::DoNotOptimize(pf::joystickRead(0, &s));
}
BENCHMARK(BM_JoystickPollVanished);

class Fixed final : public zrn::InputSource {
 public:
  bool joystickPresent(unsigned) noexcept override { return true; }
  bool readJoystick(unsigned, zrn::JoystickEntry*) noexcept override { return true; }
  bool keyPressed(int vk) noexcept override { return vk % 2 == 0; }
};

// 300 module signals and 30 mappings: ten buttons, ten axes, five hats, five keys.
void BM_EvaluateMappedSignals(benchmark::State& state) {
  Fixed source;
  zrn::setInputSource(&source);
  zrn::cabin.signals.clear();
  for (int i = 0; i < 300; ++i) zrn::cabin.signals.insert("MODULE_SIGNAL_" + std::to_string(i));
  for (int i = 0; i < 30; ++i) {
    zrn::SignalRecord& r = *zrn::cabin.signals.insert("MAPPED_" + std::to_string(i));
    r.inputType = i < 25 ? 1 : 2;
    r.joystickId = i % 6;
    r.axisRange = 65535;
    r.inputCode = i < 10 ? i + 1 : i < 20 ? -(i % 6) - 1 : i < 25 ? 100 + i % 4 : 65 + i;
    r.toggle = i % 3 == 0;
    r.deadzone = 10;
    zrn::cabin.signals.markMapped(&r);
  }
  for (auto& j : zrn::logicCabin.usb.joystickTable) j.x = j.y = 40000;
  for (auto _ : state) zrn::evaluateMappedSignals();
  zrn::cabin.signals.clear();
  zrn::setInputSource(nullptr);
}
BENCHMARK(BM_EvaluateMappedSignals);

}  // namespace
