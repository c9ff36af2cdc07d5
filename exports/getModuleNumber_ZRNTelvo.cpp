/*
 * Returns moduleNumber, or 0 while a start or close runs.
 */
#include "exports/guard.h"
#include "core/info.h"

extern "C" ZRN_API int getModuleNumber_ZRNTelvo(void) {
  return zrn::guarded<int>(0, [&] { return zrn::moduleNumber(); });
}
