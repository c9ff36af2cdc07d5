#include "link/motion_channel.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "core/cabin_settings.h"
#include "core/gate.h"
#include "core/log.h"
#include "core/state.h"
#include "core/ticket_lock.h"
#include "core/watchdog_state.h"
#include "link/link_state.h"
#include "link/motion.h"
#include "link/sockets.h"
#include "platform/platform.h"

namespace zrn {
namespace {

constexpr int kCommandCopies = 5;

// Lower bound tested first: a value at or below lo gives lo even when lo is above hi.
float clampf(float v, float lo, float hi) noexcept {
  if (v <= lo) return lo;
  if (v >= hi) return hi;
  return v;
}

// NaN passes every clamp and has no integer part: it goes out as 0.
uint8_t byteOf(float x) noexcept {
  // The conversion truncates: 0.5 becomes 127.5 and goes out as 127.
  const float v = clampf(x * 255.0f, 0.0f, 255.0f);
  return v == v ? static_cast<uint8_t>(v) : 0;
}

int clampInt(int v, int lo, int hi) noexcept {
  return static_cast<int>(clampf(static_cast<float>(v), static_cast<float>(lo), static_cast<float>(hi)));
}

float mirrored(float v) noexcept { return static_cast<float>(std::fabs(1.0 - static_cast<double>(v))); }

// axisLimits holds two margins per axis, one from each end: 0.1 and 0.2 confine the axis to 0.1 to
// 0.8.
float lowLimit(int axis) noexcept { return cabin.settings.motion.axisLimits[2 * axis]; }
float highLimit(int axis) noexcept { return 1.0f - cabin.settings.motion.axisLimits[2 * axis + 1]; }
float limited(float v, int axis) noexcept { return clampf(v, lowLimit(axis), highLimit(axis)); }

// Falling ranges work too: from 0.8 to 0.2, t = 0.25 gives 0.65. The clamp needs the smaller bound
// first, hence the two branches.
float interpolate(float lo, float hi, float t) noexcept {
  if (hi >= lo) return clampf(lo + (hi - lo) * t, lo, hi);
  return clampf(lo - (lo - hi) * t, hi, lo);
}

bool knownCommand(int code) noexcept { return code == 0 || code == 1 || code == 2 || code == 3 || code == 5; }

// Host threads take turns at handing a command over, in the order they came. No thread of
// the library ever waits for this lock.
TicketLock& commandTurns() noexcept {
  static TicketLock l;
  return l;
}

// Posted by the cycle for every command it sent; the host thread whose turn it is waits on it.
platform::Semaphore& commandSent() noexcept {
  static platform::Semaphore s;
  return s;
}

void sendCopies() noexcept {
  for (int i = 0; i < kCommandCopies; ++i)
    sendDatagram(linkProcess.sockets.remoteSocketCommand, linkProcess.motionCommand, sizeof linkProcess.motionCommand,
                 linkProcess.sockets.motionCommandEndpoint);
}

struct Command {
  uint8_t code = 0;
  bool withParameters = false;
  uint8_t parameters[7] = {};
};

// Into the datagram: the code, and the motion parameters when the command carries them.
void apply(const Command& c) noexcept {
  linkProcess.motionCommand[0] = c.code;
  if (c.withParameters)
    for (int i = 0; i < 7; ++i) linkProcess.motionCommand[1 + i] = c.parameters[i];
}

// Longest a host thread waits for the cycle to take its command: two cycles of the
// configured length, and some room for a busy machine.
uint32_t commandWaitMs() noexcept {
  const int32_t delay = cabin.settings.options.commDelay.load();
  const int32_t count = cabin.moduleCount;
  const int32_t modules = count > 0 ? count : 1;
  const int64_t cycle = static_cast<int64_t>(delay > 0 ? delay : 0) * modules;
  const int64_t ms = 200 + 2 * cycle;
  return static_cast<uint32_t>(ms < 10000 ? ms : 10000);
}

// Waits until the cycle has sent command number n, at most until deadline (clock ms).
bool awaitSent(MotionHandOver& h, uint64_t n, double deadline) noexcept {
  while (h.sent.load(std::memory_order_acquire) < n) {
    const double left = deadline - platform::processClockMs();
    if (left <= 0) return h.sent.load(std::memory_order_acquire) >= n;
    commandSent().wait(static_cast<uint32_t>(left) + 1);  // a post of an earlier command wakes it early
  }
  return true;
}

// The command goes out five times in a row, never between the datagrams of a cycle: while
// the communication thread cycles, it sends the command itself, between two exchanges, and
// the host thread only waits (bounded) for that. Returns once the command went out or the
// wait ended; a command not yet taken then goes out with the cycle that takes it.
void sendCommand(const Command& c) noexcept {
  TicketGuard turn(commandTurns());
  if (linkProcess.sockets.motionCommandEndpoint.port == 0) {  // no motion controller
    apply(c);
    return;
  }
  if (!commThreadCycles()) {  // no cycle runs: nothing to interleave with
    apply(c);
    sendCopies();
    return;
  }
  MotionHandOver& h = linkCabin.motionHandOver;
  const uint32_t waitMs = commandWaitMs();
  const double deadline = platform::processClockMs() + waitMs;
  const uint64_t before = h.handed.load(std::memory_order_relaxed);
  // A command an earlier call gave up waiting for still occupies the slot.
  if (!awaitSent(h, before, deadline)) {
    logf("MP_sendCommand: orden %d no enviada: el hilo de comunicaciones no tomo la anterior en %u ms", c.code,
         waitMs);
    return;
  }
  h.code = c.code;
  h.withParameters = c.withParameters;
  for (int i = 0; i < 7; ++i) h.parameters[i] = c.parameters[i];
  h.handed.store(before + 1, std::memory_order_release);
  if (!awaitSent(h, before + 1, deadline))
    logf("MP_sendCommand: orden %d aun no enviada tras %u ms: saldra cuando el hilo de comunicaciones la tome",
         c.code, waitMs);
}

}  // namespace

int motionCommandsQueued() noexcept { return commandTurns().queued(); }

void mpUpdateRumble(int effect, float frequency, float intensity) noexcept {
  noteHostWrite();
  const int32_t e = clampInt(effect, 0, 10);
  const float f = clampf(frequency, 0, 1);
  const float in = clampf(intensity, 0, 1);
  if (cabin.settings.rmBike.rmBike) {
    process.bikeMotion.rumbleEffect = e;
    process.bikeMotion.rumbleFrequency = f;
    process.bikeMotion.rumbleIntensity = in;
  } else {
    process.motion.rumbleEffect = e;
    process.motion.rumbleFrequency = f;
    process.motion.rumbleIntensity = in;
  }
}

void mpPlayRumble(int index, float level) noexcept {
  // The index is clamped, so 12 plays entry 9.
  const RumbleEffect& e = process.rumbleEffects[clampInt(index, 0, 9)];
  const float t = clampf(level, 0, 1);
  mpUpdateRumble(e.type, interpolate(e.minFreq, e.maxFreq, t), interpolate(e.minInt, e.maxInt, t));
}

void mpStopRumble() noexcept { mpUpdateRumble(0, 0, 0); }

// Indexes from 3 up read feedback[index - 3]: 13 values for the bike block, 11 for the other. The
// base settings at 16 to 18 are answered only without rmBike, and an index with no value gives 0.
float mpGetParameter(int index) noexcept {
  if (cabin.settings.rmBike.rmBike) {
    if (index == 0) return static_cast<float>(process.bikeMotion.platformStatus.load());
    if (index == 1 || index == 2) return static_cast<float>(process.bikeMotion.feedbackInt[index - 1].load());
    if (index >= 3 && index <= 15) return process.bikeMotion.feedback[index - 3];
    return 0;
  }
  if (index == 0) return static_cast<float>(process.motion.platformStatus.load());
  if (index == 1 || index == 2) return static_cast<float>(process.motion.feedbackInt[index - 1].load());
  if (index >= 3 && index <= 13) return process.motion.feedback[index - 3];
  if (index == 16) return cabin.settings.motion.baseSpeed;
  if (index == 17) return cabin.settings.motion.baseParFrontal;
  if (index == 18) return cabin.settings.motion.baseParLateral;
  return 0;
}

void mpUpdateLiveParameter(int position, float value) noexcept {
  noteHostWrite();
  if (position < 0 || position > 15) return;
  float x = value * 255.0f;
  if (!(x > -2147483648.0f && x < 2147483648.0f)) x = 0;  // no defined low byte: send 0
  // Keeps the low byte instead of clamping: 1.0 gives 255, but 2.0 gives 510, which goes out as
  // 254.
  const auto b = static_cast<uint8_t>(static_cast<int32_t>(x) & 0xFF);
  if (cabin.settings.rmBike.rmBike)
    process.bikeMotion.live[position] = b;
  else
    process.motion.live[position] = b;
}

// The order of steps matters: the swap comes first, so the inversions act on output positions,
// whichever input landed there. With permuted axes and yAxisInverted, a = 0.2 and b = 0.7 become a
// = 0.7, mirrored to 0.3, and b = 0.2, before the axis limits apply.
void mpUpdateDynamicParameters(float a, float b, float c, float d, float e) noexcept {
  noteHostWrite();
  if (cabin.settings.motion.zAxisIgnored) e = 0.5f;
  if (cabin.settings.motion.permutedAxisXY) {
    std::swap(a, b);
    std::swap(c, d);
  }
  if (cabin.settings.motion.xAxisInverted) {
    b = mirrored(b);
    c = mirrored(c);
  }
  if (cabin.settings.motion.yAxisInverted) {
    a = mirrored(a);
    d = mirrored(d);
  }
  a = clampf(a, 0, 1);
  b = clampf(b, 0, 1);
  c = clampf(c, 0, 1);
  d = clampf(d, 0, 1);
  e = clampf(e, 0, 1);
  process.motion.motionDynamic[0] = limited(a, 0);
  process.motion.motionDynamic[1] = limited(b, 1);
  process.motion.motionDynamic[2] = limited(c, 0);
  process.motion.motionDynamic[3] = limited(d, 1);
  process.motion.motionDynamic[4] = limited(e, 2);
}

void mpUpdateDynamicParameters2(float a, float b, float c, float d, float e, float f, float g) noexcept {
  noteHostWrite();
  // The deviation must reach p2, which is taken from a when the axes are permuted and from b
  // otherwise.
  if (cabin.settings.motion.permutedAxisXY)
    a = a + cabin.settings.rmBike.rmBikeDesviation;
  else
    b = b + cabin.settings.rmBike.rmBikeDesviation;
  if (cabin.settings.motion.zAxisIgnored) f = 0.5f;
  float p1, p2, p4, p5;
  if (cabin.settings.motion.permutedAxisXY) {
    p1 = b, p2 = a, p4 = e, p5 = d;
  } else {
    p1 = a, p2 = b, p4 = d, p5 = e;
  }
  float p3 = c;
  if (cabin.settings.motion.xAxisInverted) {
    p4 = mirrored(p4);
    p2 = mirrored(p2);
  }
  if (cabin.settings.motion.yAxisInverted) {
    p1 = mirrored(p1);
    p5 = mirrored(p5);
  }
  p1 = clampf(p1, 0, 1);
  p2 = clampf(p2, 0, 1);
  p3 = clampf(p3, 0, 1);
  p4 = clampf(p4, 0, 1);
  p5 = clampf(p5, 0, 1);
  f = clampf(f, 0, 1);
  g = clampf(g, 0, 1);
  // f shifts p4 around the centre: f = 0.5 leaves p4 unchanged, while f = 0.7 turns 0.6 into 0.4.
  // An ignored z axis has already fixed f at 0.5, so it shifts nothing.
  double td = 0.5 - static_cast<double>(f) + static_cast<double>(p4);
  td = td <= 0 ? 0 : (td >= 1 ? 1 : td);
  const float t = static_cast<float>(td);
  process.bikeMotion.bikeDynamic[0] = limited(p1, 0);
  process.bikeMotion.bikeDynamic[1] = limited(p2, 1);
  process.bikeMotion.bikeDynamic[2] = limited(p3, 2);
  process.bikeMotion.bikeDynamic[3] = limited(t, 0);
  process.bikeMotion.bikeDynamic[4] = limited(p5, 1);
  process.bikeMotion.bikeDynamic[5] = limited(f, 2);
  process.bikeMotion.bikeDynamic[6] = limited(g, 2);
}

void mpSendCommand(int code) noexcept {
  noteHostWrite();
  if (!knownCommand(code)) return;
  Command c;
  c.code = static_cast<uint8_t>(code);
  sendCommand(c);
}

void sendMotionCommandFromCycle(int code) noexcept {
  if (!knownCommand(code)) return;
  linkProcess.motionCommand[0] = static_cast<uint8_t>(code);
  if (linkProcess.sockets.motionCommandEndpoint.port != 0) sendCopies();
}

void sendHandedMotionCommand() noexcept {
  MotionHandOver& h = linkCabin.motionHandOver;
  const uint64_t handed = h.handed.load(std::memory_order_acquire);
  if (handed == h.sent.load(std::memory_order_relaxed)) return;
  Command c;
  c.code = h.code;
  c.withParameters = h.withParameters;
  for (int i = 0; i < 7; ++i) c.parameters[i] = h.parameters[i];
  apply(c);
  if (linkProcess.sockets.motionCommandEndpoint.port != 0) sendCopies();
  h.sent.store(handed, std::memory_order_release);
  commandSent().post();
}

void updateMotionParameters(int optimisation, int motionType, float speed, float accelerationCurve,
                            float frontal, float lateral) noexcept {
  noteHostWrite();
  Command c;
  c.code = 2;
  c.withParameters = true;
  c.parameters[0] = static_cast<uint8_t>(clampInt(motionType, 0, 2));
  c.parameters[1] = byteOf(speed);
  c.parameters[2] = byteOf(accelerationCurve);
  c.parameters[3] = static_cast<uint8_t>(clampInt(optimisation, 0, 1));
  c.parameters[4] = byteOf(frontal);
  c.parameters[5] = byteOf(lateral);
  c.parameters[6] = 0;
  if (cabin.settings.rmBike.rmBike) {
    for (int k : {0, 1, 3, 4, 5}) process.bikeMotion.bikeDynamic[k] = 0.5f;
  } else {
    for (auto& v : process.motion.motionDynamic) v = 0.5f;
  }
  sendCommand(c);
}

}  // namespace zrn
