#include "exports/guard.h"
#include "core/records.h"

extern "C" ZRN_API int getStatus_ZRNTelvo(void) {
  return zrn::guarded<int>(0, [&] { return zrn::lib.status.load(); });
}
