// The end of a load: the closing summary and the signal-map report, in map order.
#include <charconv>
#include <cstring>

#include "config/loader_steps.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"

namespace zrn {

void logSummaryAndReport() {
  logf("Lectura de ficheros de configuración realizada correctamente :)");
  logf("COMM_MODE seleccionado: %d", cabin.settings.options.commMode == 1 ? 1 : 0);
  logf("COMM_DELAY: %d", static_cast<int>(cabin.settings.options.commDelay));
  logf("Mostrando mapa de señales disponibles");
  logf("NOMBRE:INPUT_TYPE:SIGNAL_TYPE:MIN:MAX:CENTER:DEADZONE");
  if (!logLinesWanted()) return;
  // A line per signal, "%s:%d:%d:%0.3f:%0.3f:%0.3f:%0.3f", built by hand: printf's
  // conversions were most of a logged load's time.
  char line[kNameSlot + 2 * 12 + 4 * kFixed3Cap + 8];
  for (auto& [key, r] : cabin.signals) {
    char* p = line;
    const std::size_t n = std::strlen(r.name);
    std::memcpy(p, r.name, n);
    p += n;
    for (int32_t v : {r.inputType.load(), static_cast<int32_t>(r.signalType.load())}) {
      *p++ = ':';
      p = std::to_chars(p, p + 11, v).ptr;  // "%d"
    }
    for (float v : {r.minValue.load(), r.maxValue.load(), r.center.load(), r.deadzone.load()}) {
      *p++ = ':';
      p += formatFixed3(v, p);
    }
    *p = '\0';
    logLine(line);
  }
}

}  // namespace zrn
