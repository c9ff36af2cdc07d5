#include "exports/guard.h"
#include "core/log_sink.h"

// The sink has a lock of its own and touches no record: no gate, so a host may set or
// remove its callback during a start or close on another thread.
extern "C" ZRN_API bool zrnSetLogCallback(ZrnLogCallback callback, void* context, bool writeFile) {
  return zrn::setLogCallback(callback, context, writeFile);
}
