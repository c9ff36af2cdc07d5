// Channel diagnosis from every cycle's readings: per analogue input its observed range,
// its rest value and noise (mean, and spread around a straight line, of the stretches of
// readings whose two halves each drift less than kRestDriftVolts: the quietest of them; a
// control moved steadily or turning round is not at rest), judged against its calibrated
// range; per digital input how often it changed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/monitor/dashboard.h"

namespace zrn::monitor {

inline constexpr int kRestHalf = 100;            // readings in each half of a stretch judged for rest
inline constexpr double kRestDriftVolts = 0.1;   // a half drifting less than this is at rest
inline constexpr double kNoisyVolts = 0.02;   // standard deviation at rest above this is noise
inline constexpr double kBeyondVolts = 0.1;   // readings this far past the range are beyond it
// An end counts as reached this close to it: a share of the calibrated span, at least
// kEndFloorVolts (a pedal at 4.995 of 5.000 V has reached its end).
inline constexpr double kEndShare = 0.02;
inline constexpr double kEndFloorVolts = 0.01;

class Diagnosis {
 public:
  explicit Diagnosis(const std::vector<SignalInfo>& signals);
  // One cycle's raw readings (volts for analogue inputs), one per signal.
  void add(const float* raw);
  void reset();
  // Per diagnosed signal: {"signal", "min", "max", "rest", "noise", "flags"} for analogue
  // inputs, {"signal", "changes"} for digital ones; those with findings first (by their
  // first finding), then the other analogue inputs, then the digital ones.
  nlohmann::json report() const;

 private:
  struct Channel {
    int signal = -1;
    bool analogue = false;
    uint64_t count = 0;
    double min = 0, max = 0;
    struct Half {
      double sumY = 0, sumYY = 0, sumIY = 0;  // i the reading's place in the half
    } half[2];
    int blockCount = 0;  // readings of the current stretch
    double rest = 0, noise = -1;  // of the quietest stretch at rest; -1 before one
    float last = 0;
    uint64_t changes = 0;
  };
  const std::vector<SignalInfo>& signals_;  // outlives this
  std::vector<Channel> channels_;
};

}  // namespace zrn::monitor
