// Run-time state of the frame codecs for one cabin: the signal slots resolved at start,
// the output frame records, and the reset pulse received from the motorbike rig. Only
// link/ reads and writes it; it lives in the cabin (core/state.h) so that a start resets
// it with the rest.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/records.h"
#include "core/shared.h"

namespace zrn {

inline constexpr int kFrameRecordSize = 1604;  // the longest frame of any module type

// The records the frame walks use, resolved once per start (link/frames.h).
struct SignalSlots {
  SignalRecord* channel[kMaxModules][kChannelKinds][kChannelsPerKind];
  int16_t channelCount[kMaxModules][kChannelKinds];
  SignalRecord* list[kMaxModules][kListKinds][kListChannels];
  int16_t listCount[kMaxModules][kListKinds];
  std::size_t mapSize;
};

struct LinkState {
  SignalSlots slots = {};
  std::atomic<bool> slotsValid{false};
  // One output frame record per module, cleared when the module's type changes.
  uint8_t frames[kMaxModules][kFrameRecordSize] = {};
  int frameType[kMaxModules] = {};
  bool frameUsed[kMaxModules] = {};
  // The DO_Dizezavez reset pulse: 0 idle, 1 once a reset command arrived (the motorbike
  // logic moves it on and back to 0).
  Shared<int32_t> rmResetState;
  Shared<double> rmResetTime;
};

// Short names of the reset pulse in cabin.link.
extern Shared<int32_t>& rmResetState;
extern Shared<double>& rmResetTime;

}  // namespace zrn
