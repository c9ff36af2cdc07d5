#include "core/traffic.h"

#include <algorithm>
#include <cstring>

namespace zrn {

void noteAnswered(ModuleTraffic& t, double nowMs, double arrivedMs) noexcept {
  const double sent = t.lastSendMs;
  if (sent <= 0 || sent == t.answeredSendMs.load() || nowMs < sent) return;
  // Arrived before the frame went out: the late answer to an earlier frame, no round trip.
  if (arrivedMs < sent - kStampSlackMs) return;
  t.answeredSendMs = sent;
  const double arrived = arrivedMs < sent ? sent : arrivedMs > nowMs ? nowMs : arrivedMs;
  const float rtt = static_cast<float>(arrived - sent);
  uint32_t bits;
  std::memcpy(&bits, &rtt, sizeof bits);
  const uint64_t at = static_cast<uint32_t>(nowMs);
  const uint32_t i = t.nextRoundTrip;
  // A sample of 0 would read as an empty slot: an answer in the first millisecond keeps 1.
  t.roundTrips[i % kRoundTripSamples] = (at << 32 | bits) == 0 ? 1 : (at << 32 | bits);
  t.nextRoundTrip = i + 1;
}

RoundTripFigures roundTripFigures(const ModuleTraffic& t, double nowMs, double windowMs) noexcept {
  float kept[kRoundTripSamples];
  int n = 0;
  for (int i = 0; i < kRoundTripSamples; ++i) {
    const uint64_t s = t.roundTrips[i];
    if (s == 0) continue;
    const double at = static_cast<double>(s >> 32);
    if (at > nowMs || nowMs - at > windowMs) continue;
    const uint32_t bits = static_cast<uint32_t>(s);
    std::memcpy(&kept[n], &bits, sizeof bits);
    ++n;
  }
  RoundTripFigures f;
  f.samples = n;
  if (n == 0) return f;
  // With 1, 2, 3, 9 mid holds 3 and the lower half's maximum is 2, so the median is 2.5.
  float* mid = kept + n / 2;
  std::nth_element(kept, mid, kept + n);
  f.medianMs = *mid;
  if (n % 2 == 0) f.medianMs = (f.medianMs + *std::max_element(kept, mid)) / 2;
  f.worstMs = *std::max_element(kept, kept + n);
  return f;
}

}  // namespace zrn
