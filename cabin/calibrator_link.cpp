/*
 * Packs up to 400 signals into one fixed-size block and sends it as a datagram. The block holds
 * three parallel arrays, so slot n has its name, reading and value at the same index in each. The
 * buffer belongs to the process and is refilled in place, so only one thread may build or send at
 * a time.
 */
#include "cabin/calibrator_link.h"

#include <cstring>

#include "cabin/cabin.h"
#include "cabin/cabin_state.h"
#include "core/analog.h"
#include "core/records.h"
#include "core/state.h"
#include "link/link_state.h"
#include "link/sockets.h"
#include "platform/platform.h"

namespace zrn {
namespace {

constexpr int kSlots = 400;
constexpr int kReadingsOffset = kSlots * kNameSlot;          // 20000
constexpr int kValuesOffset = kReadingsOffset + kSlots * 4;  // 21600
constexpr int kReportSize = kValuesOffset + kSlots * 4;
static_assert(kReportSize == kCalibratorReportSize);

// Writes the float's bits lowest byte first, whatever the byte order of the machine.
void putFloat(int offset, float v) noexcept {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  for (int i = 0; i < 4; ++i) logicProcess.calibratorReport[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

}  // namespace

const unsigned char* buildCalibratorReport() noexcept {
  int slot = 0;
  for (auto& entry : cabin.signals) {
    // Signals past the 400th are left out of the report.
    if (slot == kSlots) break;
    const SignalRecord& r = entry.second;
    char* name = reinterpret_cast<char*>(logicProcess.calibratorReport + slot * kNameSlot);
    // The name and its terminator; the rest of the slot keeps what it held.
    std::memcpy(name, r.name, std::strlen(r.name) + 1);
    float reading = 0, value = 0;
    // A VOID signal keeps its slot and name but reports 0 twice, so later signals do not move up.
    if (!equalsIgnoreCase(r.name, "VOID")) {
      if (r.signalType == kAI && r.inputType == 0)
        reading = rawToVolts(r);
      else
        reading = static_cast<float>(r.rawValue.load());
      value = r.value;
    }
    putFloat(kReadingsOffset + 4 * slot, reading);
    putFloat(kValuesOffset + 4 * slot, value);
    ++slot;
  }
  // An empty name ends the list; with all 400 slots in use there is no end marker.
  if (slot < kSlots) {
    logicProcess.calibratorReport[slot * kNameSlot] = 0;
    putFloat(kReadingsOffset + 4 * slot, 0);
    putFloat(kValuesOffset + 4 * slot, 0);
  }
  return logicProcess.calibratorReport;
}

int sendCalibratorReport() noexcept {
  buildCalibratorReport();
  return sendDatagram(linkProcess.sockets.calibratorSocket, logicProcess.calibratorReport,
                      sizeof logicProcess.calibratorReport, linkProcess.sockets.calibratorEndpoint);
}

void calibratorLinkStep() noexcept { sendCalibratorReport(); }

}  // namespace zrn
