#include "exports/guard.h"
#include "core/log.h"

// Copied under the log's lock into a text of the calling thread: no gate, so it answers
// during a start too.
extern "C" ZRN_API const char* zrnGetLogFileName(void) {
  thread_local char name[64];
  zrn::copyLogFileName(name, sizeof name);
  return name;
}
