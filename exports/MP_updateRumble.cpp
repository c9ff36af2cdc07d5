/*
 * Passes effect, frequency and intensity to mpUpdateRumble; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/motion_channel.h"

extern "C" ZRN_API void MP_updateRumble(int effect, float frequency, float intensity) {
  zrn::guardedVoid([&] { zrn::mpUpdateRumble(effect, frequency, intensity); });
}
