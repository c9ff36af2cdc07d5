/*
 * Exports the writing of a number to a named signal, false as fallback.
 */
#include "exports/guard.h"
#include "core/signals.h"

extern "C" ZRN_API bool setValue_ZRNTelvo(const char* name, float value) {
  return zrn::guarded<bool>(false, [&] { return zrn::setValue(name, value); });
}
