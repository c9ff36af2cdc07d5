#include "exports/guard.h"

// A constant: no gate.
extern "C" ZRN_API int zrnGetVersion(void) { return ZRNTELVO_VERSION; }
