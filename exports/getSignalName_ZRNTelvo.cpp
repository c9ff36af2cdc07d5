#include "exports/guard.h"
#include "core/info.h"

extern "C" ZRN_API const char* getSignalName_ZRNTelvo(int module, int kind, int channel) {
  return zrn::guarded<const char*>("END", [&] { return zrn::signalName(module, kind, channel); });
}
