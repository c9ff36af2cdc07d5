/* A host linked as Visual Studio links one: compiled for the MSVC target, linked by
 * lld-link against ZRNTelvo.lib and kernel32 alone, without a C runtime. Exit code 0 when
 * every call through the import library answers as documented: the names, the cdecl
 * convention (also for a float result) and the texts. */
#include "zrntelvo.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
int _fltused = 0; /* the MSVC target's marker of floating point, normally the runtime's */

static int same(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

void __cdecl mainCRTStartup(void) {
  unsigned int failed = 0;
  failed |= (zrnGetVersion() != ZRNTELVO_VERSION) << 0;
  failed |= (getValue_ZRNTelvo("NO_SUCH_SIGNAL") != -1.0f) << 1;
  failed |= (setValue_ZRNTelvo("NO_SUCH_SIGNAL", 1.0f) != false) << 2;
  failed |= (start_ZRNTelvo2("no_main.ini", "no_default.ini", "no_local.ini") != ZRN_START_CONFIG_FAILED) << 3;
  failed |= !same(zrnGetLastStartError(), "no_main.ini: the main configuration file cannot be found or opened") << 4;
  failed |= (getStatus_ZRNTelvo() != 0) << 5;
  ExitProcess(failed); /* one bit per failed check */
}
