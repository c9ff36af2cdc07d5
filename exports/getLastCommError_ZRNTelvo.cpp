#include "exports/guard.h"
#include "run/lifecycle.h"

// Reads one atomic field into a text of the calling thread: no gate needed.
extern "C" ZRN_API const char* getLastCommError_ZRNTelvo(void) {
  try {
    return zrn::lastCommErrorText();
  } catch (...) {
    return "";
  }
}
