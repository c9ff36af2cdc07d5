// What a host asks about the library itself: its version, why a start failed, its log, and
// every signal by name.
#include "core/info.h"
#include "core/log.h"
#include "core/log_sink.h"
#include "exports/guard.h"
#include "run/lifecycle.h"

// A constant: no gate.
extern "C" ZRN_API int zrnGetVersion(void) { return ZRNTELVO_VERSION; }

extern "C" ZRN_API const char* zrnGetLastStartError(void) {
  return zrn::guarded<const char*>("", [] { return zrn::lastStartError(); });
}

extern "C" ZRN_API const char* zrnGetSignalNameAt(int index) {
  return zrn::guarded<const char*>("END", [&] { return zrn::signalNameAt(index); });
}

// Copied under the log's lock into a text of the calling thread: no gate, so it answers
// during a start too.
extern "C" ZRN_API const char* zrnGetLogFileName(void) {
  thread_local char name[64];
  zrn::copyLogFileName(name, sizeof name);
  return name;
}

// The sink has a lock of its own and touches no record: no gate, so a host may set or
// remove its callback during a start or close on another thread.
extern "C" ZRN_API bool zrnSetLogCallback(ZrnLogCallback callback, void* context, bool writeFile) {
  return zrn::setLogCallback(callback, context, writeFile);
}
