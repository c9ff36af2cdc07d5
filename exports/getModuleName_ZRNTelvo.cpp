/*
 * Returns moduleName for the module, or the fallback text if refused.
 */
#include "exports/guard.h"
#include "core/info.h"

extern "C" ZRN_API const char* getModuleName_ZRNTelvo(int module) {
  return zrn::guarded<const char*>("", [&] { return zrn::moduleName(module); });
}
