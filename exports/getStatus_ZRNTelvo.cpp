#include "exports/guard.h"
#include "core/records.h"

// One atomic field, kept through start and close: no gate, so a start in progress on
// another thread does not hide the status an earlier start reached.
extern "C" ZRN_API int getStatus_ZRNTelvo(void) { return zrn::lib.status.load(); }
