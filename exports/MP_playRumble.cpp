/*
 * Passes index and level to mpPlayRumble; dropped during start or close.
 */
#include "exports/guard.h"
#include "link/motion_channel.h"

extern "C" ZRN_API void MP_playRumble(int index, float level) {
  zrn::guardedVoid([&] { zrn::mpPlayRumble(index, level); });
}
