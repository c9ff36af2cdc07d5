// The end of a load: the closing summary and the signal-map report, in map order.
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
  for (auto& [key, r] : cabin.signals)
    logf("%s:%d:%d:%0.3f:%0.3f:%0.3f:%0.3f", r.name, static_cast<int>(r.inputType), static_cast<int>(r.signalType),
         static_cast<double>(r.minValue), static_cast<double>(r.maxValue), static_cast<double>(r.center),
         static_cast<double>(r.deadzone));
}

}  // namespace zrn
