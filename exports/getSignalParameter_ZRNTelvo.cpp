#include "exports/guard.h"
#include "core/info.h"

extern "C" ZRN_API int getSignalParameter_ZRNTelvo(const char* name, int kind) {
  return zrn::guarded<int>(-1, [&] { return zrn::signalParameter(name, kind); });
}
