/*
 * Returns lastCommErrorText, or the fallback text if the gate refuses.
 */
#include "exports/guard.h"
#include "run/lifecycle.h"

extern "C" ZRN_API const char* getLastCommError_ZRNTelvo(void) {
  return zrn::guarded<const char*>("", [&] { return zrn::lastCommErrorText(); });
}
