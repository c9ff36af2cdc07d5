/*
 * Returns closeLibrary's result, or false if refused or it throws.
 */
#include "exports/guard.h"
#include "run/lifecycle.h"

extern "C" ZRN_API bool close_ZRNTelvo(void) {
  return zrn::guarded<bool>(false, [&] { return zrn::closeLibrary(); });
}
