#include <cmath>
#include <string>

#include "calibration/input_calibration.h"
#include "calibration/declaration_file.h"
#include "core/analog.h"
#include "core/blocks.h"
#include "core/cabin_settings.h"
#include "core/clock.h"
#include "core/gate.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"
#include "core/watchdog_state.h"
#include "link/ffb_channel.h"
#include "link/frames.h"

namespace zrn {
namespace {

constexpr float kCentreMargin = 0.25f;  // volts a resting control keeps from half the width and both ends

struct Range {
  float lo, hi, width;
};

// The measured ends less the calibration dead zone on each side.
Range formRange(float first, float second) noexcept {
  const float dz = cabin.settings.options.calibrationDeadZone;
  Range r;
  r.lo = (first < second ? first : second) + dz;
  r.hi = (first < second ? second : first) - dz;
  r.width = static_cast<float>(std::fabs(static_cast<double>(first) - static_cast<double>(second)));
  return r;
}

// The range and type checks; false (logged) refuses the calibration.
bool rangeAccepted(const SignalRecord& r, float first, float second, const Range& range) noexcept {
  // A NaN or infinite end would pass every comparison below and reach the file.
  if (!std::isfinite(first) || !std::isfinite(second)) {
    logf("setCalibration_ZRNTelvo: Error al calibrar señal %s con valores %f - %f. Valores no validos", r.name,
         static_cast<double>(first), static_cast<double>(second));
    return false;
  }
  if (range.width < cabin.settings.options.calibrationMinRange) {
    logf("setCalibration_ZRNTelvo: Error al calibrar señal %s con valores %f - %f. Por debajo de valor minimo", r.name,
         static_cast<double>(first), static_cast<double>(second));
    return false;
  }
  if (r.signalType != kAI) {
    logf("setCalibration_ZRNTelvo: Error al calibrar señal %s. La señal no figura como AI", r.name);
    return false;
  }
  return true;
}

// Threshold and raw behaviours (2 and up) keep the middle third of the range.
void narrowForBehaviour(Range* range, int governing) noexcept {
  if (governing < 2) return;
  const float t = (range->hi - range->lo) / 3.0f;
  range->lo = range->lo + t;
  range->hi = range->hi - t;
}

// The resting reading becomes the centre point when it is clear of half the measured width
// and of both ends; 0 means no centre.
float centrePoint(float v, float width, float first, float second) noexcept {
  auto clear = [](float d) { return static_cast<float>(std::fabs(static_cast<double>(d))) > kCentreMargin; };
  return clear(width * 0.5f - v) && clear(v - first) && clear(v - second) ? v : 0.0f;
}

float clampVolts(float v) noexcept {
  if (v <= 0.0f) return 0.0f;
  if (v >= 5.0f) return 5.0f;
  return v;
}

uint8_t byteOf(float x) noexcept {
  if (!(x > 0.0f)) return 0;
  if (x >= 1.0f) return 255;
  return static_cast<uint8_t>(x * 255.0f);
}

std::string analogueFields(float lo, float hi, const std::string& deadzoneField, int behaviour) {
  return fixed6(lo) + ":" + fixed6(hi) + ":" + deadzoneField + ":" + std::to_string(behaviour);
}

std::string deadzoneField(float deadzone, float centre) {
  return centre < 0.01f ? fixed6(deadzone) : fixed6(deadzone) + "@" + fixed6(centre);
}

// A cycle's planned waits, in ms: one COMM_DELAY per module in turn.
double cycleMs() noexcept {
  const int32_t count = cabin.moduleCount;
  const int32_t delay = cabin.settings.options.commDelay.load();
  return static_cast<double>(count > 0 ? count : 1) * (delay > 0 ? delay : 0);
}

// The exchange burst. While the communication thread cycles, its cycles are the burst:
// the host thread waits for them (two cycles' time each, and a second), holding nothing
// the cycle takes, so a host thread stopped here never stops the cycle. Otherwise the host
// thread exchanges itself.
void exchangeBurst() noexcept {
  if (!commThreadCycles()) return moduleExchangeBurst();
  const double bound = 1000.0 + 2.0 * kBurstPasses * cycleMs();
  if (!awaitCommCycles(kBurstPasses, static_cast<uint32_t>(bound)))
    logf("setCalibration_ZRNTelvo: el hilo de comunicaciones no completo %d ciclos en %.0f ms", kBurstPasses,
         bound);
}

// The longest a steering-column calibration takes while its thread runs: the wheel's 5 s
// and three bursts.
double steeringCalibrationMs() noexcept { return 5000.0 + 3 * (1000.0 + 2.0 * kBurstPasses * cycleMs()) + 1000.0; }

bool isSteeringColumn(const char* name) noexcept { return equalsIgnoreCase(name, cabin.settings.ffb.signalName); }

// Drives the wheel to its centre through the force-feedback block, measures it there and
// writes the range around it; the record in memory keeps its values until the next start.
int calibrateSteeringColumn(const SignalRecord& r) {
  process.ffb.ffbActive = 1;
  process.ffb.ffbLock = 0;
  process.ffb.vehicleStartedByte = 1;
  process.ffb.ffbStrengthByte = 127;
  process.ffb.ffbSpeedByte = 255;
  ffbDynamicParametersUngated(1, 0, 0, 0, 0);
  process.ffb.roadByte1 = 127;
  process.ffb.roadByte2 = 0;
  exchangeBurst();
  clockSleepMs(5000);
  exchangeBurst();
  const float c = rawToVolts(r);
  if (std::fabs(5.0f - c) > 1.0f) {
    logf("setCalibration_ZRNTelvo: Error al calibrar columna de dirección: %s. El volante esta alejado del centro: %f",
         r.name, static_cast<double>(c));
    return 0;
  }
  const float run = cabin.settings.ffb.voltageRunForCalibration;
  const float lo = c - run * 0.5f;
  const float hi = c + run * 0.5f;
  logf("setCalibration_ZRNTelvo: Columna de dirección calibrada con valores %f - %f", static_cast<double>(lo),
       static_cast<double>(hi));
  process.ffb.ffbSpeedByte = byteOf(cabin.settings.ffb.speed);
  process.ffb.ffbStrengthByte = byteOf(cabin.settings.ffb.strength);
  process.ffb.ffbActive = 1;
  process.ffb.ffbLock = 0;
  process.ffb.vehicleStartedByte = 1;
  ffbDynamicParametersUngated(0, 0, 0, 0, 0);
  ffbRoadParametersUngated(0, 0);
  exchangeBurst();
  const std::string fields = analogueFields(lo, hi, fixed6(r.deadzone), r.behaviour);
  if (!checkDeclaration(r, r.channel, fields, RewriteVoice::kAnalogue)) return 0;
  return rewriteDeclaration(r, fields, RewriteVoice::kAnalogue);
}

// setCalibration and setCalibration2 (behaviour and deadzone given).
int calibrateFromHost(const char* name, float first, float second, const int* behaviour, const int* deadzone) {
  SignalRecord* r = cabin.signals.find(name);
  if (!r) return -1;
  const float v = rawToVolts(*r);
  if (isSteeringColumn(name)) return calibrateSteeringColumn(*r);
  Range range = formRange(first, second);
  const float centre = centrePoint(v, range.width, first, second);
  // The behaviour argument is stored before the checks, so a refused range keeps it; a
  // signal that is not analogue keeps its own (it would change a digital inversion).
  if (behaviour && r->signalType == kAI) r->behaviour = *behaviour;
  if (!rangeAccepted(*r, first, second, range)) return 0;
  const int governing = behaviour ? *behaviour : r->behaviour.load();
  narrowForBehaviour(&range, governing);
  const float dz = deadzone ? static_cast<float>(*deadzone) : r->deadzone.load();
  const std::string fields = analogueFields(range.lo, range.hi, deadzoneField(dz, centre), governing);
  if (!checkDeclaration(*r, r->channel, fields, RewriteVoice::kAnalogue)) return 0;
  r->minValue = range.lo;
  r->maxValue = range.hi;
  r->center = centre;
  if (deadzone) r->deadzone = dz;
  const double lo = range.lo, hi = range.hi, c = centre;
  if (!deadzone) {
    if (centre < 0.01f)
      logf("setCalibration_ZRNTelvo: Señal %s calibrada con valores min:%f - max:%f", r->name, lo, hi);
    else
      logf("setCalibration_ZRNTelvo: Señal %s calibrada con valores min:%f - max:%f - center:%f", r->name, lo, hi, c);
  } else {
    if (centre < 0.01f)
      logf("setCalibration_ZRNTelvo: Señal %s calibrada con valores min:%f - max:%f - deadzone:%d", r->name, lo, hi,
           *deadzone);
    else
      logf("setCalibration_ZRNTelvo: Señal %s calibrada con valores min:%f - max:%f - center:%f - deadzone:%d",
           r->name, lo, hi, c, *deadzone);
  }
  return rewriteDeclaration(*r, fields, RewriteVoice::kAnalogue);
}

}  // namespace

float calibrationReading(const char* name) noexcept {
  const SignalRecord* r = cabin.signals.find(name);
  return r && r->signalType == kAI ? rawToVolts(*r) : -1.0f;
}

int calibrateAnalogueRange(const char* name, float first, float second, int behaviour) noexcept {
  try {
    SignalRecord* r = cabin.signals.find(name);
    if (!r) return -1;
    first = clampVolts(first);
    second = clampVolts(second);
    if (isSteeringColumn(name)) return 0;
    Range range = formRange(first, second);
    if (!rangeAccepted(*r, first, second, range)) return 0;
    narrowForBehaviour(&range, r->behaviour);
    // The dead zone and any centre point are kept as the file writes them.
    DeclarationEdit edit(*r, RewriteVoice::kAnalogue);
    const int rc = edit.read();
    const DeclarationSpot* spot = edit.spot();
    const std::string dzField = spot ? std::string(spot->fields[3]) : deadzoneField(r->deadzone, r->center);
    const std::string fields = analogueFields(range.lo, range.hi, dzField, behaviour);
    if (!checkDeclaration(*r, spot ? spot->channel : static_cast<int>(r->channel), fields, RewriteVoice::kAnalogue)) return 0;
    r->minValue = range.lo;
    r->maxValue = range.hi;
    r->behaviour = behaviour;
    logf("setCalibration_ZRNTelvo: Señal %s calibrada con valores %f - %f - %d", r->name,
         static_cast<double>(range.lo), static_cast<double>(range.hi), behaviour);
    return rc == 1 ? edit.write(fields) : rc;
  } catch (...) {
    return -2;  // out of memory while reading the file: nothing was written
  }
}

int setCalibration(const char* name, float first, float second) noexcept {
  const HostInside inside(steeringCalibrationMs());  // the steering column takes seconds
  try {
    return calibrateFromHost(name, first, second, nullptr, nullptr);
  } catch (...) {
    return -2;
  }
}

int setCalibration2(const char* name, float first, float second, int behaviour, int deadzone) noexcept {
  const HostInside inside(steeringCalibrationMs());  // the steering column takes seconds
  try {
    return calibrateFromHost(name, first, second, &behaviour, &deadzone);
  } catch (...) {
    return -2;
  }
}

int setCalibrationMBSeat() noexcept {
  const float delta = cabin.settings.motorbike.deltaSeatCalibration;
  for (const char* name : {"LWEIGHT", "RWEIGHT"}) {
    const float low = calibrationReading(name) - delta;
    const float high = calibrationReading(name) + delta;
    calibrateAnalogueRange(name, low, high, 0);
  }
  return 1;
}

}  // namespace zrn
