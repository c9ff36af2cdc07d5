/*
 * Looks up one parameter of a named signal through the gate, and checks at compile time that the
 * public signal codes equal the internal ones, so records' codes can go out untranslated and
 * renumbering one side alone stops the build.
 */
#include "exports/guard.h"
#include "core/info.h"
#include "core/records.h"

// The public header names the codes hosts see; they are the records' own.
static_assert(+ZRN_SIGNAL_BO == +zrn::kBO && +ZRN_SIGNAL_BI == +zrn::kBI && +ZRN_SIGNAL_AI == +zrn::kAI &&
              +ZRN_SIGNAL_PWM == +zrn::kPWM && +ZRN_SIGNAL_RELAY == +zrn::kRELAY && +ZRN_SIGNAL_VIRTUAL == +zrn::kVirtual &&
              +ZRN_SIGNAL_FREE == +zrn::kFree && +ZRN_SIGNAL_CHAR == +zrn::kCHAR &&
              +ZRN_SIGNAL_INPUT_SIGNAL_BIN == +zrn::kInputSignalBin && +ZRN_SIGNAL_OUTPUT_SIGNAL_BIN == +zrn::kOutputSignalBin &&
              +ZRN_SIGNAL_INPUT_SIGNAL_FLOAT == +zrn::kInputSignalFloat &&
              +ZRN_SIGNAL_OUTPUT_SIGNAL_FLOAT == +zrn::kOutputSignalFloat &&
              +ZRN_SIGNAL_OUTPUT_SIGNAL_CHAR == +zrn::kOutputSignalChar);

// The guard's -1 covers both a refused call and an exception.
extern "C" ZRN_API int getSignalParameter_ZRNTelvo(const char* name, int kind) {
  return zrn::guarded<int>(-1, [&] { return zrn::signalParameter(name, kind); });
}
