/* A host written in C99 against the installed header and library. */
#include <stdio.h>
#include <string.h>

#include "zrntelvo.h"

/* C99 has no static assertion, so an array size of -1 stops the build wherever bool is not one
   byte. */
typedef char bool_is_one_byte[sizeof(bool) == 1 ? 1 : -1];

static int failures = 0;

/* A failed check is counted and the run goes on, so one run reports them all; the do-while makes
   the macro a single statement. */
#define CHECK(cond)                                            \
  do {                                                         \
    if (!(cond)) {                                             \
      fprintf(stderr, "host: check failed: %s\n", #cond);      \
      ++failures;                                              \
    }                                                          \
  } while (0)

int main(void) {
  const char* text;
  CHECK(getStatus_ZRNTelvo() == 0);
  CHECK(!close_ZRNTelvo());
  CHECK(getValue_ZRNTelvo("NO_SUCH_SIGNAL") == -1.0f);
  CHECK(getValue_ZRNTelvo("") == -1.0f);
  CHECK(getValue_ZRNTelvo(NULL) == -1.0f);
  /* Unlike the unknown, empty and null names above, this signal reads 2 before any start. */
  CHECK(getValue_ZRNTelvo("SCD_CABINA_CAJA_VELOCIDADES_FASE") == 2.0f);
  CHECK(!setValue_ZRNTelvo("NO_SUCH_SIGNAL", 1.0f));
  CHECK(!setValueChar_ZRNTelvo("NO_SUCH_SIGNAL", "text"));
  text = getLastCommError_ZRNTelvo();
  CHECK(text != NULL && strcmp(text, "ZRNTelvoCommError: Sin errores de comunicacion detectados") == 0);
  CHECK(zrnGetVersion() == ZRNTELVO_VERSION);
  /* Must precede the failing start below, which sets this text. */
  CHECK(strcmp(zrnGetLastStartError(), "") == 0);
  CHECK(start_ZRNTelvo2("no_main.ini", "no_default.ini", "no_local.ini") == -1);
  CHECK(strcmp(zrnGetLastStartError(), "no_main.ini: the main configuration file cannot be found or opened") == 0);
  /* A failed start leaves the status and the close result as they were before it. */
  CHECK(getStatus_ZRNTelvo() == 0);
  CHECK(!close_ZRNTelvo());
  if (failures == 0) printf("host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
