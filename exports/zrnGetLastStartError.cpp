/*
 * Exports the last start's error text; the fallback is empty, not null.
 */
#include "exports/guard.h"
#include "run/lifecycle.h"

extern "C" ZRN_API const char* zrnGetLastStartError(void) {
  return zrn::guarded<const char*>("", [] { return zrn::lastStartError(); });
}
