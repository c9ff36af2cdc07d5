/*
 * Returns moduleParameter for module and kind, or -1 if refused.
 */
#include "exports/guard.h"
#include "core/info.h"

extern "C" ZRN_API int getModuleParameter_ZRNTelvo(int module, int kind) {
  return zrn::guarded<int>(-1, [&] { return zrn::moduleParameter(module, kind); });
}
