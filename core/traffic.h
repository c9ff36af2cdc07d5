// Per-module traffic counters, for diagnostics tools inside the process (no export shows
// them). The frame senders and receivers write them, serialised by their own locks, so each
// counter has one writer at a time; anyone may read them.
#pragma once
#include <cstdint>

#include "core/shared.h"

namespace zrn {

// Why a datagram on the receive socket was not taken as a module's answer.
enum RejectReason : int {
  kRejectWrongAddress = 0,  // byte 1 names the module, the sender is another address
  kRejectBadIndex = 1,      // from the module's address, byte 1 names no declared module
  kRejectLate = 2,          // the module's answer came while another module's was awaited
  kRejectReasons = 3,
};

struct ModuleTraffic {
  Shared<uint64_t> framesSent;
  Shared<uint64_t> sendErrors;
  Shared<uint64_t> answersAccepted;  // taken and decoded
  Shared<uint64_t> rejected[kRejectReasons];
  Shared<uint64_t> silentPeriods;  // times the module was marked unlinked after its silence
};

inline const char* rejectReasonName(int reason) noexcept {
  switch (reason) {
    case kRejectWrongAddress: return "address";
    case kRejectBadIndex: return "index";
    case kRejectLate: return "late";
    default: return "?";
  }
}

}  // namespace zrn
