/* A host built against the installed packages: starts the library on the cabin the module
 * simulator plays (one panel), lights a lamp and sounds the horn until the simulator has
 * seen them, reads an input, and closes.   consumer CONFIG */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <time.h>

#include "zrntelvo.h"

int main(int argc, char** argv) {
  const struct timespec tick = {0, 100 * 1000000L};
  int result, i, linked = 0;
  float key;
  if (argc != 2) return 2;
  if (zrnGetVersion() / 10000 != ZRNTELVO_VERSION_MAJOR) {
    fprintf(stderr, "consumer: library version %d against header %d\n", zrnGetVersion(), ZRNTELVO_VERSION);
    return 1;
  }
  result = start_ZRNTelvo2(argv[1], "no_default.ini", "no_local.ini");
  if (result != ZRN_START_OK) {
    fprintf(stderr, "consumer: start %d: %s\n", result, zrnGetLastStartError());
    return 1;
  }
  setValue_ZRNTelvo("LAMP", 1.0f);
  setValue_ZRNTelvo("HORN", 1.0f);
  for (i = 0; i < 30 && !linked; ++i) { /* at most 3 s */
    nanosleep(&tick, NULL);
    linked = getModuleStatus_ZRNTelvo(0) == 1 && getModuleNumberOfPackets_ZRNTelvo(0) > 10;
  }
  nanosleep(&tick, NULL);
  key = getValue_ZRNTelvo("KEY");
  if (!close_ZRNTelvo()) fprintf(stderr, "consumer: close left sockets open\n");
  if (!linked || (key != 0.0f && key != 1.0f)) {
    fprintf(stderr, "consumer: linked %d, KEY %g\n", linked, key);
    return 1;
  }
  printf("consumer: passed\n");
  return 0;
}
