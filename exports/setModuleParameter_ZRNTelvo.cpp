/*
 * Exports the setting of a module parameter by position, false as fallback.
 */
#include "exports/guard.h"
#include "core/info.h"

extern "C" ZRN_API bool setModuleParameter_ZRNTelvo(int position, int value) {
  return zrn::guarded<bool>(false, [&] { return zrn::setModuleParameter(position, value); });
}
