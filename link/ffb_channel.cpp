#include "link/ffb_channel.h"

#include <cmath>

#include "core/settings.h"
#include "core/watchdog_state.h"
#include "link/ffb.h"

namespace zrn {
namespace {

float clamp01(float x) noexcept {
  if (x <= 0.0f) return 0.0f;
  if (x >= 1.0f) return 1.0f;
  return x == x ? x : 0.0f;  // NaN carries no setting: treat it as 0
}

uint8_t byteOf(float x) noexcept { return static_cast<uint8_t>(clamp01(x) * 255.0f); }

uint8_t flagOf(int n) noexcept { return n >= 1 ? 1 : 0; }

bool busy() noexcept { return autoCalBusy; }
bool busyOrActive() noexcept { return autoCalBusy || autoCalActive; }

uint8_t speedByteOf(float a) noexcept {
  float t;
  switch (ffbBlock.ffbMathBehavior.load()) {
    case 1: t = std::exp(a); break;
    case 2: t = std::log(a); break;
    case 3: t = std::sqrt(a); break;
    case 4: t = a * a; break;
    default: t = a; break;
  }
  return byteOf(t * ffbBlock.mathMultiplier + ffbBlock.mathAddend);
}

}  // namespace

int ffbGetStatus() noexcept { return ffbBlock.ffbStatus.load(); }

void ffbSetStrongness(float x) noexcept {
  noteHostWrite();
  if (busy()) return;
  ffbSettings.strength = clamp01(x);
  ffbBlock.ffbStrengthByte = byteOf(x);
}

void ffbSetSpeed(float x) noexcept {
  noteHostWrite();
  if (busy()) return;
  ffbSettings.speed = clamp01(x);
  ffbBlock.ffbSpeedByte = byteOf(x);
}

void ffbSetActive(int n) noexcept {
  noteHostWrite();
  if (!busyOrActive()) ffbBlock.ffbActive = flagOf(n);
}

void ffbSetLock(int n) noexcept {
  noteHostWrite();
  if (!busyOrActive()) ffbBlock.ffbLock = flagOf(n);
}

void ffbSetVehicleStarted(int n) noexcept {
  noteHostWrite();
  if (!busyOrActive()) ffbBlock.vehicleStartedByte = flagOf(n);
}

void ffbUpdateWheelParameters(float a, float b, float c) noexcept {
  noteHostWrite();
  ffbBlock.wheelByte1 = byteOf(a);
  ffbBlock.wheelByte2 = byteOf(b);
  ffbBlock.wheelByte3 = byteOf(c);
}

void ffbUpdateSteeringPosition(float x) noexcept {
  noteHostWrite();
  const float dev = rmBikeSettings.rmSteeringDesviation;
  if (rmBikeSettings.rmBike && dev != 0.0f) x = clamp01(x + dev);
  // Unclamped positions keep the low 16 bits; out-of-range values saturate first.
  const float t = x * 4095.0f;
  int32_t p = 0;
  if (t >= 2147483647.0f)
    p = 2147483647;
  else if (t <= -2147483648.0f)
    p = -2147483647 - 1;
  else if (t == t)
    p = static_cast<int32_t>(t);
  ffbBlock.ffbPosition = static_cast<uint16_t>(p);
}

void ffbUpdateRoadParameters(float a, float b) noexcept {
  noteHostWrite();
  if (!autoCalActive) ffbRoadParametersUngated(a, b);
}

void ffbUpdateDynamicParameters(float a, float b, float c, float d, float e) noexcept {
  noteHostWrite();
  if (busyOrActive()) {
    vehicleSpeedRaw = a;
    return;
  }
  ffbDynamicParametersUngated(a, b, c, d, e);
}

void ffbRoadParametersUngated(float a, float b) noexcept {
  ffbBlock.roadByte1 = byteOf(a);
  ffbBlock.roadByte2 = byteOf(b);
}

void ffbDynamicParametersUngated(float a, float b, float c, float d, float e) noexcept {
  vehicleSpeedRaw = a;
  ffbBlock.speedByte = speedByteOf(a);
  ffbBlock.dynamicByte2 = byteOf(b);
  ffbBlock.dynamicByte3 = byteOf(c);
  ffbBlock.dynamicByte4 = byteOf(d);
  ffbBlock.dynamicByte5 = byteOf(e);
}

}  // namespace zrn
