/*
 * Sets the inversion of a digital input or output at run time: the record in memory changes first,
 * then the declaration in the file is rewritten, so a failed rewrite returns -2 with the new
 * inversion already working.
 */
#include <string>

#include "calibration/input_calibration.h"
#include "calibration/declaration_file.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"

namespace zrn {

int setCalibrationDigitalSignal(const char* name, int inversion) noexcept {
  try {
    SignalRecord* r = cabin.signals.find(name);
    if (!r) {
      logf("setCalibrationDigitalSignal_ZRNTelvo: Error al intentar calibrar señal %s. No existe.", name ? name : "");
      return -1;
    }
    if (r->signalType > kBI || r->signalType < kBO) {
      logf("setCalibrationDigitalSignal_ZRNTelvo: Error al intentar calibrar señal %s. No es BIN.", r->name);
      return -2;
    }
    // Out-of-range requests are limited, not refused: 7 is stored as 1, -3 as 0.
    const int inv = inversion < 0 ? 0 : inversion > 1 ? 1 : inversion;
    r->behaviour = inv;  // the next frame sent or received works with it
    if (rewriteDeclaration(*r, std::to_string(inv), RewriteVoice::kDigital) != 1) return -2;
    logf("setCalibrationDigitalSignal_ZRNTelvo: Señal %s calibrada con valor inversion: %d", r->name, inv);
    return 1;
  } catch (...) {
    return -2;
  }
}

}  // namespace zrn
