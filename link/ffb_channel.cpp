/*
 * Turns force-feedback calls into the bytes of the shared block that ffbBlockBytes serialises. The
 * setters note the host write first, even if calibration then makes them drop the value. Their
 * gates differ: strength and speed test autoCalBusy, road values autoCalActive, the on/off flags
 * and dynamic values both, while wheel and steering values pass at any time. The Ungated forms
 * skip both the note and the tests.
 */
#include "link/ffb_channel.h"

#include <cmath>

#include "core/cabin_settings.h"
#include "core/state.h"
#include "core/watchdog_state.h"
#include "link/ffb.h"

namespace zrn {
namespace {

float clamp01(float x) noexcept {
  if (x <= 0.0f) return 0.0f;
  if (x >= 1.0f) return 1.0f;
  return x == x ? x : 0.0f;  // NaN carries no setting: treat it as 0
}

// The fraction is cut off, not rounded: 0.5 gives 127, and 1 or more gives 255.
uint8_t byteOf(float x) noexcept { return static_cast<uint8_t>(clamp01(x) * 255.0f); }

uint8_t flagOf(int n) noexcept { return n >= 1 ? 1 : 0; }

bool busy() noexcept { return cabin.autoCalBusy; }
bool busyOrActive() noexcept { return cabin.autoCalBusy || cabin.autoCalActive; }

// Clamping comes after the multiplier and addend, so the curve itself may leave 0 to 1. In mode 4,
// a = 0.5 with multiplier 2 and addend 0 gives 0.5, byte 127. A NaN, as from the root of a
// negative number, ends as 0.
uint8_t speedByteOf(float a) noexcept {
  float t;
  switch (process.ffb.ffbMathBehavior.load()) {
    case 1: t = std::exp(a); break;
    case 2: t = std::log(a); break;
    case 3: t = std::sqrt(a); break;
    case 4: t = a * a; break;
    default: t = a; break;
  }
  return byteOf(t * process.ffb.mathMultiplier + process.ffb.mathAddend);
}

}  // namespace

int ffbGetStatus() noexcept { return process.ffb.ffbStatus.load(); }

void ffbSetStrongness(float x) noexcept {
  noteHostWrite();
  if (busy()) return;
  cabin.settings.ffb.strength = clamp01(x);
  process.ffb.ffbStrengthByte = byteOf(x);
}

void ffbSetSpeed(float x) noexcept {
  noteHostWrite();
  if (busy()) return;
  cabin.settings.ffb.speed = clamp01(x);
  process.ffb.ffbSpeedByte = byteOf(x);
}

void ffbSetActive(int n) noexcept {
  noteHostWrite();
  if (!busyOrActive()) process.ffb.ffbActive = flagOf(n);
}

void ffbSetLock(int n) noexcept {
  noteHostWrite();
  if (!busyOrActive()) process.ffb.ffbLock = flagOf(n);
}

void ffbSetVehicleStarted(int n) noexcept {
  noteHostWrite();
  if (!busyOrActive()) process.ffb.vehicleStartedByte = flagOf(n);
}

void ffbUpdateWheelParameters(float a, float b, float c) noexcept {
  noteHostWrite();
  process.ffb.wheelByte1 = byteOf(a);
  process.ffb.wheelByte2 = byteOf(b);
  process.ffb.wheelByte3 = byteOf(c);
}

void ffbUpdateSteeringPosition(float x) noexcept {
  noteHostWrite();
  const float dev = cabin.settings.rmBike.rmSteeringDesviation;
  // Only a corrected position is clamped: 0.9 with a deviation of 0.2 becomes 1, hence 4095.
  if (cabin.settings.rmBike.rmBike && dev != 0.0f) x = clamp01(x + dev);
  // Unclamped positions keep the low 16 bits; out-of-range values saturate first.
  const float t = x * 4095.0f;
  // Stays 0 for NaN, which fails all three tests below.
  int32_t p = 0;
  if (t >= 2147483647.0f)
    p = 2147483647;
  else if (t <= -2147483648.0f)
    p = -2147483647 - 1;
  else if (t == t)
    p = static_cast<int32_t>(t);
  // Without a correction, x = -1 gives -4095, stored as 61441.
  process.ffb.ffbPosition = static_cast<uint16_t>(p);
}

void ffbUpdateRoadParameters(float a, float b) noexcept {
  noteHostWrite();
  if (!cabin.autoCalActive) ffbRoadParametersUngated(a, b);
}

void ffbUpdateDynamicParameters(float a, float b, float c, float d, float e) noexcept {
  noteHostWrite();
  if (busyOrActive()) {
    // The raw speed stays current while calibration keeps the bytes from changing.
    process.vehicleSpeedRaw = a;
    return;
  }
  ffbDynamicParametersUngated(a, b, c, d, e);
}

void ffbRoadParametersUngated(float a, float b) noexcept {
  process.ffb.roadByte1 = byteOf(a);
  process.ffb.roadByte2 = byteOf(b);
}

void ffbDynamicParametersUngated(float a, float b, float c, float d, float e) noexcept {
  process.vehicleSpeedRaw = a;
  process.ffb.speedByte = speedByteOf(a);
  process.ffb.dynamicByte2 = byteOf(b);
  process.ffb.dynamicByte3 = byteOf(c);
  process.ffb.dynamicByte4 = byteOf(d);
  process.ffb.dynamicByte5 = byteOf(e);
}

}  // namespace zrn
