/*
 * Turns raw analogue counts into volts and then into the normalised value of a signal. The module
 * type picks the full-scale count, and type and channel together pick the full-scale voltage.
 * convertAnalogue maps the volts onto a 0 to full-scale range through the calibration, applies the
 * behaviour, divides by full scale and filters the result against lastValue in the map's record.
 * That stored value is the state carried from one call to the next.
 */
#include "core/analog.h"

#include <cstring>
#include <string_view>

#include "core/cabin_settings.h"
#include "core/state.h"

namespace zrn {

// Indexed by module type, like the rows of channelFullVolts; both tables need an entry for each
// type below kScaleTypes.
const int fullScaleCounts[kScaleTypes] = {1023,  32767, 32767, 32767, 32767, 32767, 32767, 1023, 32767,
                                          32767, 1023,  1023,  1023,  1023,  1023,  1023,  1023};

namespace {

// The module type of a record, or -1 when it is FAKE or outside the scale tables.
int scaleType(const SignalRecord& r) noexcept {
  // The module number is checked before it indexes cabin.modules, and the type before it indexes
  // the tables.
  const int m = r.module;
  if (m < 0 || m >= kMaxModules) return -1;
  const int t = cabin.modules[m].type;
  return t >= 0 && t < kScaleTypes ? t : -1;
}

// Channels past the table's last column keep that column's voltage.
float fullVolts(int type, int channel) noexcept {
  if (channel < 0) channel = 0;
  if (channel >= kScaleChannels) channel = kScaleChannels - 1;
  return static_cast<float>(channelFullVolts[type][channel]);
}

}  // namespace

const int channelFullVolts[kScaleTypes][kScaleChannels] = {
    {10, 10, 10, 10, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24},  // type 0
    {10, 10, 10, 10, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24},  // type 1
    {10, 10, 10, 10, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24},  // type 2
    {5, 5, 5, 5, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24},  // type 3
    {10, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24},  // type 4
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},  // type 5
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},  // type 6
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},  // type 7
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},  // type 8
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},  // type 9
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},  // type 10
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},  // type 11
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},  // type 12
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},  // type 13
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},  // type 14
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},  // type 15
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},  // type 16
};

float rawToVolts(const SignalRecord& r) noexcept {
  const int t = scaleType(r);
  if (t < 0) return 0.0f;
  const float full = fullVolts(t, r.channel);
  // For type 0, channel 4, a raw 512 gives 512 / 1023 * 24, about 12.01 V.
  float v = static_cast<float>(r.rawValue.load()) / static_cast<float>(fullScaleCounts[t]) * full;
  if (cabin.settings.options.nonLinealAI) {
    // Stretches the offset-to-span part of the input over the full voltage. With offset 0.5, span
    // 4.5 and full 5, an input of 1.0 V becomes 5 / 4 * 0.5 = 0.625 V. Inputs outside that part
    // are held at 0 or full.
    v = full / (cabin.settings.options.spanVoltage - cabin.settings.options.offsetVoltage) *
        (v - cabin.settings.options.offsetVoltage);
    if (v < 0.0f) v = 0.0f;
    if (v > full) v = full;
  }
  return v;
}

// The length is bounded by kNameSlot, so a name that fills its slot without a terminator is still
// read within it.
float convertAnalogue(const SignalRecord& r) noexcept {
  return convertAnalogue(r, cabin.signals.find(std::string_view(r.name, strnlen(r.name, kNameSlot))));
}

float convertAnalogue(const SignalRecord& r, SignalRecord* mapRecord) noexcept {
  const int t = scaleType(r);
  if (r.signalType == kFree || t < 0) return 0.0f;
  const float F = static_cast<float>(fullScaleCounts[t]);
  const float h = F * 0.5f;
  const float minV = r.minValue, maxV = r.maxValue, dz = r.deadzone, center = r.center;
  float v, out;
  // A center below 0.1 means none is calibrated, and the midpoint of minValue and maxValue serves
  // instead.
  if (static_cast<double>(center) < 0.1) {
    v = rawToVolts(r);
    // The deadzone is a percentage of the range, and below 1 it is ignored here. With 0 to 10 V
    // and 10, d is 0.5: 4.5 to 5.5 V gives half scale, and each side is stretched to still reach
    // its end.
    if (dz >= 1.0f) {
      const float mid = (maxV - minV) * 0.5f + minV;
      const float d = (maxV - minV) * dz / 100.0f * 0.5f;
      const float a = mid - d, b = d + mid;
      const float k = (a - minV) / h;
      if (a <= v && v <= b)
        out = h;
      else if (v < a)
        out = (v - minV) / k;
      else
        out = (v - b) / k + h;
    } else {
      out = (v - minV) / ((maxV - minV) / F);
    }
  } else {
    // Plain volts: the offset and span correction of rawToVolts is not applied when a center is
    // set.
    v = fullVolts(t, r.channel) * (static_cast<float>(r.rawValue.load()) / F);
    // Not halved as above, so d is the full percentage on each side. With 0 to 10 V, center 4 and
    // deadzone 5, 3.5 to 4.5 V rests at half scale; 1.75 V gives a quarter and 7.25 V three
    // quarters.
    const float d = (maxV - minV) * dz / 100.0f;
    if (center - d < v && v < center + d)
      out = h;
    else if (v <= center - d)
      out = (v - minV) / ((center - d) - minV) * h;
    else
      out = (v - (center + d)) / (maxV - (center + d)) * h + h;
  }
  if (out > F) out = F;
  if (out < 0.0f) out = 0.0f;
  // Behaviour 1 inverts the scaled value. Behaviours 2 and 3 compare the volts with maxValue and
  // return at once, so they skip the filter, leave lastValue alone and do not need mapRecord.
  switch (r.behaviour.load()) {
    case 1: out = F - out; break;
    case 2: return v >= maxV ? 1.0f : 0.0f;
    case 3: return v <= maxV ? 1.0f : 0.0f;
    default: break;
  }
  const float n = out / static_cast<float>(fullScaleCounts[t]);
  if (!mapRecord) return -1.0f;
  const float last = mapRecord->lastValue;
  const float hys = cabin.settings.options.histeresis;
  // Exactly 0.5 passes whatever the hysteresis, so a control back in its deadzone reads as
  // centred. Otherwise, with hysteresis 0.02 and last 0.40, 0.41 still returns 0.40, while 0.43 is
  // stored and returned.
  if (n == 0.5f || n > last + hys || n < last - hys) {
    mapRecord->lastValue = n;
    return n;
  }
  return last;
}

}  // namespace zrn
