/*
 * Returns moduleNumberOfPackets for the module, or -1 if refused.
 */
#include "exports/guard.h"
#include "core/info.h"

extern "C" ZRN_API int getModuleNumberOfPackets_ZRNTelvo(int module) {
  return zrn::guarded<int>(-1, [&] { return zrn::moduleNumberOfPackets(module); });
}
