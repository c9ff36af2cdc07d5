/*
 * Returns getValue for the name, or -1 if the gate refuses.
 */
#include "exports/guard.h"
#include "core/signals.h"

extern "C" ZRN_API float getValue_ZRNTelvo(const char* name) {
  return zrn::guarded<float>(-1.0f, [&] { return zrn::getValue(name); });
}
