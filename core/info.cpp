#include "core/info.h"

#include <climits>

#include "core/clock.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/state.h"
#include "platform/platform.h"

namespace zrn {
namespace {

bool validModule(int module) noexcept { return module >= 0 && module < kMaxModules; }

const char* endOrName(const char* slot) noexcept { return equalsIgnoreCase(slot, "END") ? "END" : slot; }

int truncateToInt(double v) noexcept { return saturatingInt(v, -1); }

}  // namespace

int moduleNumber() noexcept { return cabin.moduleCount; }

const char* moduleName(int module) noexcept { return validModule(module) ? cabin.modules[module].name : ""; }

const char* moduleIP(int module) noexcept { return validModule(module) ? cabin.modules[module].address : ""; }

int moduleStatus(int module) noexcept { return validModule(module) ? cabin.modules[module].linkState.load() : -1; }

int moduleLastComm(int module) noexcept {
  if (!validModule(module)) return -1;
  return truncateToInt(clockMs() - cabin.modules[module].lastContact.load());
}

int moduleNumberOfPackets(int module) noexcept {
  return validModule(module) ? cabin.modules[module].packetCount.load() : -1;
}

int moduleParameter(int module, int kind) noexcept {
  if (!validModule(module) || kind != 0) return -1;
  return cabin.modules[module].type;
}

bool setModuleParameter(int position, int value) noexcept {
  if (position < 0 || position > 1 || value > 255) return false;
  cabin.moduleParameter[position] = static_cast<uint8_t>(value & 0xFF);
  return true;
}

const char* signalName(int module, int kind, int channel) noexcept {
  if (!validModule(module) || kind < 0 || channel < 0) return "END";
  if (isVirtualModule(cabin.modules[module].type)) {
    if (kind >= kListKinds || channel >= kListChannels) return "END";
    return endOrName(cabin.names.list(module, kind, channel));
  }
  if (kind >= kChannelKinds || channel >= kChannelsPerKind) return "END";
  return endOrName(cabin.names.channel(module, kind, channel));
}

const char* signalNameAt(int index) noexcept {
  // A copy for the caller's thread: close empties the map, so a pointer into it would
  // not outlive the next close.
  thread_local char name[64];
  if (index < 0) return "END";
  // "VOID" marks a free channel: no host reads or writes it, so the list leaves it out
  // (getSignalName_ZRNTelvo still answers it for that channel).
  int i = 0;
  for (const auto& entry : cabin.signals) {
    if (equalsIgnoreCase(entry.second.name, "VOID")) continue;
    if (i++ == index) {
      copyText(name, sizeof name, entry.second.name);
      return name;
    }
  }
  return "END";
}

int signalParameter(const char* name, int kind) noexcept {
  const SignalRecord* r = cabin.signals.find(name);
  if (!r) return -1;
  switch (kind) {
    case 0: return r->behaviour;
    case 1: return r->signalType;
    case 2: return truncateToInt(r->deadzone.load());
    default: return -1;
  }
}

const char* zazoName() noexcept { return cabin.settings.options.zazoName; }

}  // namespace zrn
