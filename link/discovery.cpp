/*
 * Searches for the cabin's modules one after another at start and records for each whether it is
 * linked. The output frame serves as the request: discoverModules sends it, pauses, then has
 * receiveUDPforHelo read the shared receive socket until isDiscoveryAnswer accepts a datagram.
 * Datagrams that fail that test are consumed and lost, including late answers of other modules.
 */
#include "link/discovery.h"

#include <cstring>
#include <string_view>

#include "core/clock.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/sockets.h"
#include "platform/platform.h"

namespace zrn {
namespace {

constexpr int kAttempts = 10;
// Bounds the reads of one attempt, not its time; a silent module costs up to 10 x 10000 reads plus
// 10 pauses of 10 ms.
constexpr int kPolls = 10000;
constexpr uint32_t kAnswerPauseMs = 10;

}  // namespace

bool receiveUDPforHelo(int module) noexcept {
  logf("receiveUDPforHelo: Entro en método bara buscar para module Id %d", module);
  static uint8_t buf[2000];  // discovery runs on one thread at a time
  for (int poll = 0; poll < kPolls; ++poll) {
    char from[16];
    const int n = receiveDatagram(linkProcess.sockets.generalReceiveSocket, buf, sizeof buf, nullptr, from,
                                  linkProcess.sockets.generalReceivePort);
    if (n < 1) continue;
    if (isDiscoveryAnswer(buf, n, from, module)) return true;
  }
  return false;
}

bool isDiscoveryAnswer(const uint8_t* data, int len, const char* fromAddr, int module) noexcept {
  if (!data || !fromAddr || module < 0 || module >= kMaxModules) return false;
  // The index byte is read as signed, so 0x80 and above turn negative and match no module. strnlen
  // bounds an address that fills its array without a terminator.
  const ModuleRecord& m = cabin.modules[module];
  // Byte 1 names the module; a datagram of one byte has no such byte and never matches.
  return len >= 2 && static_cast<int8_t>(data[1]) == module &&
         equalsIgnoreCase(fromAddr, std::string_view(m.address, strnlen(m.address, sizeof m.address)));
}

bool discoverModules() noexcept {
  const int count = cabin.moduleCount;
  logf("checkModulos: Inicio del método. Se buscarán %d módulos", count);
  // An answer carries nothing that ties it to a request, so one left in the queue would pass for a
  // reply to this search.
  dropQueuedInput();
  bool all = true;
  for (int i = 0; i < count; ++i) {
    ModuleRecord& m = cabin.modules[i];
    if (isFakeModule(m.type)) {
      consolef("\ncheckModulos: No se buscará modulo: %d - Declarado como modulo FAKE", i);
      logf("checkModulos: No se buscara modulo %d - Declarado como FAKE", i);
      m.linkState = kLinked;
      continue;
    }
    consolef("\nBuscando modulo: %d", i);
    logf("checkModulos: Buscando modulo: %d", i);
    bool found = false;
    for (int attempt = 0; attempt < kAttempts && !found; ++attempt) {
      consolef(".");
      sendOutputFrame(i);
      clockSleepMs(kAnswerPauseMs);
      if (receiveUDPforHelo(i)) {
        found = true;
        m.linkState = kLinked;
        // The answer is a contact: the silence rule counts from here, not from process start.
        m.lastContact = clockMs();
        consolef("OK");
        logf("checkModulos: Encontrado modulo %d", i);
      } else {
        // A later successful attempt does not clear this value.
        process.lastCommError = platform::socketLastError();
      }
    }
    if (!found) {
      consolef("ERROR\nImposible encontrar modulo %d", i);
      logf("checkModulos: Error. Imposible encontrar modulo %d", i);
      m.linkState = kUnlinked;
      // The search goes on, so the remaining modules still get their link state.
      all = false;
    }
  }
  return all;
}

}  // namespace zrn
