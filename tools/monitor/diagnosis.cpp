/*
 * Judges input channels from a stream of raw cycle readings without storing them. The constructor
 * picks the inputs to watch, each add() folds one cycle into extremes, change counts and
 * regression sums, and report() turns those into JSON. No lock is taken here, so a caller with
 * several threads has to keep add(), reset() and report() apart.
 */
#include "tools/monitor/diagnosis.h"

#include <algorithm>
#include <cmath>

namespace zrn::monitor {

Diagnosis::Diagnosis(const std::vector<SignalInfo>& signals) : signals_(signals) {
  for (std::size_t i = 0; i < signals.size(); ++i) {
    const SignalInfo& s = signals[i];
    if (s.output || (!s.analogue && !s.digital)) continue;
    Channel c;
    c.signal = static_cast<int>(i);
    c.analogue = s.analogue;
    channels_.push_back(c);
  }
}

void Diagnosis::reset() {
  for (Channel& c : channels_) {
    const int signal = c.signal;
    const bool analogue = c.analogue;
    c = Channel{};
    c.signal = signal;
    c.analogue = analogue;
  }
}

void Diagnosis::add(const float* raw) {
  for (Channel& c : channels_) {
    const float v = raw[c.signal];
    // A NaN or infinity would stay in the sums and spoil the whole stretch, so such a reading is
    // not counted at all.
    if (!std::isfinite(v)) continue;
    if (c.count == 0) {
      c.min = c.max = v;
    } else {
      c.min = std::min<double>(c.min, v);
      c.max = std::max<double>(c.max, v);
      if (!c.analogue && v != c.last) ++c.changes;
    }
    c.last = v;
    ++c.count;
    if (!c.analogue) continue;
    // Readings 0 to 99 of a stretch go to the first half, 100 to 199 to the second; i restarts at
    // 0 in each.
    Channel::Half& h = c.half[c.blockCount / kRestHalf];
    const int i = c.blockCount % kRestHalf;
    h.sumY += v;
    h.sumYY += static_cast<double>(v) * v;
    h.sumIY += static_cast<double>(i) * v;
    if (++c.blockCount < 2 * kRestHalf) continue;
    constexpr double n = kRestHalf;
    constexpr double meanI = (n - 1) / 2;
    constexpr double sxx = n * (n * n - 1) / 12;  // sum of (i - meanI)^2
    bool still = true;
    double variance = 0, mean = 0;
    for (const Channel::Half& x : c.half) {
      const double meanY = x.sumY / n;
      const double sxy = x.sumIY - meanI * x.sumY;
      const double syy = std::max(0.0, x.sumYY - n * meanY * meanY);
      // sxy / sxx is the slope of the fitted line per reading, so times n it is the drift over the
      // half: 0.002 V a reading gives 0.2 V, too much for rest.
      still = still && std::fabs(sxy / sxx) * n < kRestDriftVolts;
      variance += std::max(0.0, syy - sxy * sxy / sxx) / n / 2;
      mean += meanY / 2;
    }
    const double spread = std::sqrt(variance);
    if (still && (c.noise < 0 || spread < c.noise)) c.noise = spread, c.rest = mean;
    c.half[0] = c.half[1] = Channel::Half{};
    c.blockCount = 0;
  }
}

nlohmann::json Diagnosis::report() const {
  nlohmann::json out = nlohmann::json::array();
  for (const Channel& c : channels_) {
    if (c.count == 0) continue;
    const SignalInfo& s = signals_[static_cast<std::size_t>(c.signal)];
    if (!c.analogue) {
      out.push_back({{"signal", s.name}, {"changes", c.changes}});
      continue;
    }
    const double lo = std::min(s.calMin, s.calMax), hi = std::max(s.calMin, s.calMax);
    nlohmann::json flags = nlohmann::json::array();
    if (c.min < lo - kBeyondVolts || c.max > hi + kBeyondVolts) flags.push_back("beyond its calibrated range");
    // For a range of 0.5 to 4.5 V the tolerance is 4 x 0.02 = 0.08 V, so the readings must get up
    // to 4.42 and down to 0.58.
    const double tolerance = std::max(kEndFloorVolts, (hi - lo) * kEndShare);
    if (c.max < hi - tolerance || c.min > lo + tolerance) flags.push_back("never reached its end");
    if (c.noise > kNoisyVolts) flags.push_back("noisy");
    nlohmann::json j = {{"signal", s.name}, {"min", c.min}, {"max", c.max}, {"flags", flags}};
    if (c.noise >= 0) j["rest"] = c.rest, j["noise"] = c.noise;
    out.push_back(j);
  }
  // Findings first: on a large cabin the few channels that need a look lead the list.
  const auto rank = [](const nlohmann::json& j) {
    // '~' sorts after the letters in ASCII, which puts channels without findings behind those
    // whose first flag is their key.
    if (!j.contains("flags")) return std::string("~2");
    return j["flags"].empty() ? std::string("~1") : j["flags"][0].get<std::string>();
  };
  std::stable_sort(out.begin(), out.end(), [&](const nlohmann::json& a, const nlohmann::json& b) { return rank(a) < rank(b); });
  return out;
}

}  // namespace zrn::monitor
