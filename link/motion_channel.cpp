#include "link/motion_channel.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "core/gate.h"
#include "core/settings.h"
#include "core/ticket_lock.h"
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
  const float v = clampf(x * 255.0f, 0.0f, 255.0f);
  return v == v ? static_cast<uint8_t>(v) : 0;
}

int clampInt(int v, int lo, int hi) noexcept {
  return static_cast<int>(clampf(static_cast<float>(v), static_cast<float>(lo), static_cast<float>(hi)));
}

float mirrored(float v) noexcept { return static_cast<float>(std::fabs(1.0 - static_cast<double>(v))); }

float lowLimit(int axis) noexcept { return motionSettings.axisLimits[2 * axis]; }
float highLimit(int axis) noexcept { return 1.0f - motionSettings.axisLimits[2 * axis + 1]; }
float limited(float v, int axis) noexcept { return clampf(v, lowLimit(axis), highLimit(axis)); }

float interpolate(float lo, float hi, float t) noexcept {
  if (hi >= lo) return clampf(lo + (hi - lo) * t, lo, hi);
  return clampf(lo - (lo - hi) * t, hi, lo);
}

// Served in turn: a thread sending commands in a loop cannot keep another waiting for
// more than its one command in progress.
TicketLock& commandLock() noexcept {
  static TicketLock l;
  return l;
}

// Writes the command bytes and sends them as one step, so that two host threads never mix
// their bytes in one datagram; holds the communication thread between two cycles while the
// command goes out.
template <class Fill>
void sendCommand(Fill fill) noexcept {
  TicketGuard g(commandLock());
  fill();
  if (sockets.motionCommandEndpoint.port == 0) return;  // no motion controller declared
  holdCommThread();
  for (int i = 0; i < kCommandCopies; ++i)
    sendDatagram(sockets.remoteSocketCommand, motionCommand, sizeof motionCommand, sockets.motionCommandEndpoint);
  resumeCommThread();
}

}  // namespace

int motionCommandsQueued() noexcept { return commandLock().queued(); }

void mpUpdateRumble(int effect, float frequency, float intensity) noexcept {
  const int32_t e = clampInt(effect, 0, 10);
  const float f = clampf(frequency, 0, 1);
  const float in = clampf(intensity, 0, 1);
  if (rmBikeSettings.rmBike) {
    bikeMotionBlock.rumbleEffect = e;
    bikeMotionBlock.rumbleFrequency = f;
    bikeMotionBlock.rumbleIntensity = in;
  } else {
    motionBlock.rumbleEffect = e;
    motionBlock.rumbleFrequency = f;
    motionBlock.rumbleIntensity = in;
  }
}

void mpPlayRumble(int index, float level) noexcept {
  const RumbleEffect& e = rumbleEffectTable[clampInt(index, 0, 9)];
  const float t = clampf(level, 0, 1);
  mpUpdateRumble(e.type, interpolate(e.minFreq, e.maxFreq, t), interpolate(e.minInt, e.maxInt, t));
}

void mpStopRumble() noexcept { mpUpdateRumble(0, 0, 0); }

float mpGetParameter(int index) noexcept {
  if (rmBikeSettings.rmBike) {
    const BikeMotionBlock& b = bikeMotionBlock;
    if (index == 0) return static_cast<float>(b.platformStatus.load());
    if (index == 1 || index == 2) return static_cast<float>(b.feedbackInt[index - 1].load());
    if (index >= 3 && index <= 15) return b.feedback[index - 3];
    return 0;
  }
  const MotionBlock& m = motionBlock;
  if (index == 0) return static_cast<float>(m.platformStatus.load());
  if (index == 1 || index == 2) return static_cast<float>(m.feedbackInt[index - 1].load());
  if (index >= 3 && index <= 13) return m.feedback[index - 3];
  if (index == 16) return motionSettings.baseSpeed;
  if (index == 17) return motionSettings.baseParFrontal;
  if (index == 18) return motionSettings.baseParLateral;
  return 0;
}

void mpUpdateLiveParameter(int position, float value) noexcept {
  if (position < 0 || position > 15) return;
  float x = value * 255.0f;
  if (!(x > -2147483648.0f && x < 2147483648.0f)) x = 0;  // no defined low byte: send 0
  const auto b = static_cast<uint8_t>(static_cast<int32_t>(x) & 0xFF);
  if (rmBikeSettings.rmBike)
    bikeMotionBlock.live[position] = b;
  else
    motionBlock.live[position] = b;
}

void mpUpdateDynamicParameters(float a, float b, float c, float d, float e) noexcept {
  if (motionSettings.zAxisIgnored) e = 0.5f;
  if (motionSettings.permutedAxisXY) {
    std::swap(a, b);
    std::swap(c, d);
  }
  if (motionSettings.xAxisInverted) {
    b = mirrored(b);
    c = mirrored(c);
  }
  if (motionSettings.yAxisInverted) {
    a = mirrored(a);
    d = mirrored(d);
  }
  a = clampf(a, 0, 1);
  b = clampf(b, 0, 1);
  c = clampf(c, 0, 1);
  d = clampf(d, 0, 1);
  e = clampf(e, 0, 1);
  motionBlock.motionDynamic[0] = limited(a, 0);
  motionBlock.motionDynamic[1] = limited(b, 1);
  motionBlock.motionDynamic[2] = limited(c, 0);
  motionBlock.motionDynamic[3] = limited(d, 1);
  motionBlock.motionDynamic[4] = limited(e, 2);
}

void mpUpdateDynamicParameters2(float a, float b, float c, float d, float e, float f, float g) noexcept {
  if (motionSettings.permutedAxisXY)
    a = a + rmBikeSettings.rmBikeDesviation;
  else
    b = b + rmBikeSettings.rmBikeDesviation;
  if (motionSettings.zAxisIgnored) f = 0.5f;
  float p1, p2, p4, p5;
  if (motionSettings.permutedAxisXY) {
    p1 = b, p2 = a, p4 = e, p5 = d;
  } else {
    p1 = a, p2 = b, p4 = d, p5 = e;
  }
  float p3 = c;
  if (motionSettings.xAxisInverted) {
    p4 = mirrored(p4);
    p2 = mirrored(p2);
  }
  if (motionSettings.yAxisInverted) {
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
  double td = 0.5 - static_cast<double>(f) + static_cast<double>(p4);
  td = td <= 0 ? 0 : (td >= 1 ? 1 : td);
  const float t = static_cast<float>(td);
  bikeMotionBlock.bikeDynamic[0] = limited(p1, 0);
  bikeMotionBlock.bikeDynamic[1] = limited(p2, 1);
  bikeMotionBlock.bikeDynamic[2] = limited(p3, 2);
  bikeMotionBlock.bikeDynamic[3] = limited(t, 0);
  bikeMotionBlock.bikeDynamic[4] = limited(p5, 1);
  bikeMotionBlock.bikeDynamic[5] = limited(f, 2);
  bikeMotionBlock.bikeDynamic[6] = limited(g, 2);
}

void mpSendCommand(int code) noexcept {
  if (code != 0 && code != 1 && code != 2 && code != 3 && code != 5) return;
  sendCommand([&] { motionCommand[0] = static_cast<uint8_t>(code); });
}

void updateMotionParameters(int optimisation, int motionType, float speed, float accelerationCurve,
                            float frontal, float lateral) noexcept {
  sendCommand([&] {
    motionCommand[0] = 2;
    motionCommand[1] = static_cast<uint8_t>(clampInt(motionType, 0, 2));
    motionCommand[2] = byteOf(speed);
    motionCommand[3] = byteOf(accelerationCurve);
    motionCommand[4] = static_cast<uint8_t>(clampInt(optimisation, 0, 1));
    motionCommand[5] = byteOf(frontal);
    motionCommand[6] = byteOf(lateral);
    motionCommand[7] = 0;
    if (rmBikeSettings.rmBike) {
      for (int k : {0, 1, 3, 4, 5}) bikeMotionBlock.bikeDynamic[k] = 0.5f;
    } else {
      for (auto& v : motionBlock.motionDynamic) v = 0.5f;
    }
  });
}

}  // namespace zrn
