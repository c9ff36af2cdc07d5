/*
 * Exports the start with three configuration texts, passed on in order; -1 is the fallback.
 */
#include "exports/guard.h"
#include "run/lifecycle.h"

extern "C" ZRN_API int start_ZRNTelvo2(const char* mainConfig, const char* defaultConfig, const char* localConfig) {
  return zrn::guarded<int>(-1, [&] { return zrn::startLibrary2(mainConfig, defaultConfig, localConfig); });
}
