// The motion platform channel: rumble, live and dynamic parameters, commands.
#include "exports/guard.h"
#include "link/motion_channel.h"

// The void calls of this channel have no result, so a host is not told when the guard kept one
// from running or cut it short.
extern "C" ZRN_API void MP_updateRumble(int effect, float frequency, float intensity) {
  zrn::guardedVoid([&] { zrn::mpUpdateRumble(effect, frequency, intensity); });
}

extern "C" ZRN_API void MP_playRumble(int index, float level) {
  zrn::guardedVoid([&] { zrn::mpPlayRumble(index, level); });
}

extern "C" ZRN_API void MP_stopRumble(void) {
  zrn::guardedVoid([&] { zrn::mpStopRumble(); });
}

// The fallback 0.0f is also an ordinary parameter value, so a host cannot tell the two apart from
// the result alone.
extern "C" ZRN_API float MP_getParameter(int index) {
  return zrn::guarded<float>(0.0f, [&] { return zrn::mpGetParameter(index); });
}

extern "C" ZRN_API void MP_updateLiveParameter(int position, float value) {
  zrn::guardedVoid([&] { zrn::mpUpdateLiveParameter(position, value); });
}

// The five values are told apart by position only; reordering them here would compile and send
// each to the wrong place.
extern "C" ZRN_API void MP_updateDynamicParameters(float a, float b, float c, float d, float e) {
  zrn::guardedVoid([&] { zrn::mpUpdateDynamicParameters(a, b, c, d, e); });
}

// A separate export with seven values, because C linkage allows no overload of the five-value
// call.
extern "C" ZRN_API void MP_updateDynamicParameters2(float a, float b, float c, float d, float e, float f, float g) {
  zrn::guardedVoid([&] { zrn::mpUpdateDynamicParameters2(a, b, c, d, e, f, g); });
}

extern "C" ZRN_API void MP_sendCommand(int code) {
  zrn::guardedVoid([&] { zrn::mpSendCommand(code); });
}

// Two ints come first, then four floats; a swap within either group goes unnoticed by the
// compiler.
extern "C" ZRN_API void MP_updateMotionParameters(int optimisation, int motionType, float speed,
                                                  float accelerationCurve, float frontal, float lateral) {
  zrn::guardedVoid(
      [&] { zrn::updateMotionParameters(optimisation, motionType, speed, accelerationCurve, frontal, lateral); });
}
