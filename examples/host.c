/* A small host: starts the library on a cabin configuration, blinks a lamp, lets the key
 * switch drive another lamp and the gas pedal drive the fan, prints a few live inputs,
 * and closes after the given number of seconds (default 20) or on Ctrl-C.
 *
 *   zrntelvo-host [CONFIG] [SECONDS]
 */
#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zrntelvo.h"

static volatile sig_atomic_t stopRequested = 0;

static void onSignal(int sig) {
  (void)sig;
  stopRequested = 1;
}

static void sleepMs(long ms) {
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = (ms % 1000) * 1000000L;
  nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
  const char* config = argc > 1 ? argv[1] : "ZRNTelvoConfig.ini";
  const int seconds = argc > 2 ? atoi(argv[2]) : 20;
  int result, tick, m;

  signal(SIGINT, onSignal);
  signal(SIGTERM, onSignal);

  result = start_ZRNTelvo2(config, "ZRNTelvoConfigDefault.ini", "ZRNTelvoConfigLocal.ini");
  printf("start: %d (1 all modules found, -3 some missing, other values: see the log)\n", result);
  if (result != ZRN_START_OK) printf("  %s (log %s)\n", zrnGetLastStartError(), zrnGetLogFileName());
  if (result != ZRN_START_OK && result != ZRN_START_MODULES_MISSING) return 1;
  for (m = 0; m < getModuleNumber_ZRNTelvo(); ++m)
    printf("  module %d %-10s %-10s linked %d\n", m, getModuleName_ZRNTelvo(m), getModuleIP_ZRNTelvo(m),
           getModuleStatus_ZRNTelvo(m));

  MP_sendCommand(1);
  for (tick = 0; !stopRequested && tick < seconds * 10; ++tick) {
    float key = getValue_ZRNTelvo("KEY_SW");
    float gas = getValue_ZRNTelvo("GAS");
    setValue_ZRNTelvo("LAMP1", (tick / 5) % 2 ? 1.0f : 0.0f); /* blinks once a second */
    setValue_ZRNTelvo("LAMP2", key);
    /* A PWM output takes 0..1 of full duty; GAS is 0..1 after calibration (-1 if absent). */
    setValue_ZRNTelvo("FAN", gas < 0.0f ? 0.0f : gas);
    MP_updateDynamicParameters(0.5f + 0.3f * gas, 0.5f, 0.5f, 0.5f, 0.5f);
    if (tick % 5 == 0)
      printf("t=%4.1fs KEY_SW %.0f HORN %.0f LIGHTS_SW %.0f  GAS %.3f CLUTCH %.3f BRAKE_HW %.3f  WHEEL_HW %.3f"
             "  packets %d/%d/%d  %s\n",
             tick / 10.0, key, getValue_ZRNTelvo("HORN"), getValue_ZRNTelvo("LIGHTS_SW"), gas,
             getValue_ZRNTelvo("CLUTCH"), getValue_ZRNTelvo("BRAKE_HW"), getValue_ZRNTelvo("WHEEL_HW"),
             getModuleNumberOfPackets_ZRNTelvo(0), getModuleNumberOfPackets_ZRNTelvo(1),
             getModuleNumberOfPackets_ZRNTelvo(2), getLastCommError_ZRNTelvo());
    fflush(stdout);
    sleepMs(100);
  }
  MP_sendCommand(0);
  printf("close: %s\n", close_ZRNTelvo() ? "all sockets closed" : "some sockets did not close");
  return 0;
}
