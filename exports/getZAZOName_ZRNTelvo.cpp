/*
 * Returns zazoName, or the fallback text if the gate refuses.
 */
#include "exports/guard.h"
#include "core/info.h"

extern "C" ZRN_API const char* getZAZOName_ZRNTelvo(void) {
  return zrn::guarded<const char*>("", [&] { return zrn::zazoName(); });
}
