/*
 * Exports the start without arguments; -1 is the guard's fallback result.
 */
#include "exports/guard.h"
#include "run/lifecycle.h"

extern "C" ZRN_API int start_ZRNTelvo(void) {
  return zrn::guarded<int>(-1, [&] { return zrn::startLibrary(); });
}
