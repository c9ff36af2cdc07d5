// Channel diagnosis from every cycle's readings: per analogue input its observed range,
// its rest value and noise (mean and spread around a straight line of the stretches of
// readings that drift less than kRestDriftVolts: the quietest of them), judged against its
// calibrated range; per digital input how often it changed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/monitor/dashboard.h"

namespace zrn::monitor {

inline constexpr int kRestBlock = 200;        // readings in one stretch judged for rest
inline constexpr double kRestDriftVolts = 0.05;  // a stretch drifting less than this is at rest
inline constexpr double kNoisyVolts = 0.02;   // standard deviation at rest above this is noise
inline constexpr double kBeyondVolts = 0.1;   // readings this far past the range are beyond it

class Diagnosis {
 public:
  explicit Diagnosis(const std::vector<SignalInfo>& signals);
  // One cycle's raw readings (volts for analogue inputs), one per signal.
  void add(const float* raw);
  void reset();
  // Per diagnosed signal: {"signal", "min", "max", "rest", "noise", "flags"} for analogue
  // inputs, {"signal", "changes"} for digital ones.
  nlohmann::json report() const;

 private:
  struct Channel {
    int signal = -1;
    bool analogue = false;
    uint64_t count = 0;
    double min = 0, max = 0;
    double sumY = 0, sumYY = 0, sumIY = 0;  // over the current stretch, i its reading's place
    int blockCount = 0;
    double rest = 0, noise = -1;  // of the quietest stretch at rest; -1 before one
    float last = 0;
    uint64_t changes = 0;
  };
  const std::vector<SignalInfo>& signals_;
  std::vector<Channel> channels_;
};

}  // namespace zrn::monitor
