/* The fleet test's host: starts the library on a cabin configuration and writes a lamp and
 * the fan every 20 ms until SIGTERM or SIGINT, then closes. SIGUSR1 stops its writes while
 * the library runs on, as a simulator whose own loop hangs; SIGUSR2 resumes them.
 *
 *   zrn_fleet_host CONFIG SECONDS
 */
#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zrntelvo.h"

static volatile sig_atomic_t stopRequested = 0;
static volatile sig_atomic_t writing = 1;

static void onStop(int sig) {
  (void)sig;
  stopRequested = 1;
}
static void onHang(int sig) { writing = sig == SIGUSR2; }

int main(int argc, char** argv) {
  struct timespec tick = {0, 20 * 1000000L};
  long n, limit;
  int result;
  if (argc != 3) {
    fprintf(stderr, "usage: zrn_fleet_host CONFIG SECONDS\n");
    return 2;
  }
  limit = atol(argv[2]) * 50;
  signal(SIGINT, onStop);
  signal(SIGTERM, onStop);
  signal(SIGUSR1, onHang);
  signal(SIGUSR2, onHang);
  result = start_ZRNTelvo2(argv[1], "none-default.ini", "none-local.ini");
  printf("start: %d\n", result);
  fflush(stdout);
  if (result != ZRN_START_OK && result != ZRN_START_MODULES_MISSING) {
    fprintf(stderr, "%s\n", zrnGetLastStartError());
    return 1;
  }
  for (n = 0; !stopRequested && n < limit; ++n) {
    if (writing) {
      setValue_ZRNTelvo("LAMP1", (n / 25) % 2 ? 1.0f : 0.0f);
      setValue_ZRNTelvo("FAN", 0.5f);
    }
    nanosleep(&tick, NULL);
  }
  close_ZRNTelvo();
  return 0;
}
