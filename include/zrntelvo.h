/*
 * ZRNTelvo: host-side driver library for simulator cabins.
 *
 * Load the library, call start_ZRNTelvo once, read and write signals by name, call
 * close_ZRNTelvo. Every function may be called from one host thread at any time; none
 * throws, none blocks for long (start and close excepted). Texts returned are owned by
 * the library and must not be freed or written.
 *
 * Valid C99 and C++. For P/Invoke hosts: cdecl, bool is one byte, texts are char*.
 */
#ifndef ZRNTELVO_H
#define ZRNTELVO_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#  if defined(ZRNTELVO_BUILD)
#    define ZRN_API __declspec(dllexport)
#  elif defined(ZRNTELVO_STATIC)
#    define ZRN_API
#  else
#    define ZRN_API __declspec(dllimport)
#  endif
#else
#  define ZRN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- lifecycle ----
 * start results: 1 started; -1 configuration not read; -2 sockets not opened;
 * -3 started although some modules were not found; -4 already started;
 * 0 a worker thread could not be created. */
ZRN_API int start_ZRNTelvo(void);
ZRN_API int start_ZRNTelvo2(const char* mainConfig, const char* defaultConfig, const char* localConfig);
ZRN_API bool close_ZRNTelvo(void);       /* true when every socket closed; false when not started */
ZRN_API int getStatus_ZRNTelvo(void);    /* 1 once a start has reached its end, else 0 */
ZRN_API const char* getLastCommError_ZRNTelvo(void);

/* ---- signals ----
 * Names compare case-insensitively. An unknown name reads -1 and writes false. */
ZRN_API float getValue_ZRNTelvo(const char* name);
ZRN_API bool setValue_ZRNTelvo(const char* name, float value);
ZRN_API bool setValueChar_ZRNTelvo(const char* name, const char* text); /* keeps at most 200 characters */

/* ---- module and signal information ----
 * Module indexes run from 0 to getModuleNumber_ZRNTelvo() - 1. For an index outside
 * 0..13 the text getters answer "" (getSignalName_ZRNTelvo: "END"), the int getters -1. */
ZRN_API int getModuleNumber_ZRNTelvo(void);
ZRN_API const char* getModuleName_ZRNTelvo(int module);
ZRN_API const char* getModuleIP_ZRNTelvo(int module);
ZRN_API int getModuleStatus_ZRNTelvo(int module);          /* 1 linked, 0 not */
ZRN_API int getModuleLastComm_ZRNTelvo(int module);        /* ms since the module's last frame */
ZRN_API int getModuleNumberOfPackets_ZRNTelvo(int module);
ZRN_API int getModuleParameter_ZRNTelvo(int module, int kind); /* kind 0: module type; else -1 */
ZRN_API bool setModuleParameter_ZRNTelvo(int position, int value); /* position 0 or 1, value <= 255 */
ZRN_API const char* getSignalName_ZRNTelvo(int module, int kind, int channel); /* "END" past the last */
ZRN_API int getSignalParameter_ZRNTelvo(const char* name, int kind); /* 0 behaviour, 1 type, 2 dead zone */
ZRN_API const char* getZAZOName_ZRNTelvo(void);

/* ---- calibration ----
 * Calibrations run on the host's thread. A new calibration applies at once and is
 * written into the signal's declaration in the main configuration file, so the next
 * start reads it; only that declaration changes, and the file is replaced in one step
 * (never left half written). A calibration that the next start would reject (for
 * example a minimum above the maximum once the dead zone is taken off) is refused with
 * 0, the file untouched. Rewrites by the host and by the library's own automatic
 * calibration never overlap: a call may wait for one in progress (milliseconds).
 * Results: 1 done; 0 refused (range below MIN_RANGE_FOR_CALIBRATION, not an analogue
 * input, a declaration the next start would reject, steering column off centre);
 * -1 unknown name; -2 the configuration file could not be read or replaced (the new
 * values then stay active until the next start). Voltages are volts at the input. */

/* The input's present voltage (volts, 0 up to the channel's full scale), or -1 for an
 * unknown name or a signal that is not an analogue input. Does not block. */
ZRN_API float getAIValueForCalibration_ZRNTelvo(const char* name);
/* name: an analogue input; first, second: its voltages at the two ends of the travel,
 * in any order. The range is [lower + DEAD_ZONE_FOR_CALIBRATION, higher -
 * DEAD_ZONE_FOR_CALIBRATION], its middle third for behaviours 2 and above; the present
 * reading becomes the centre point when it is more than 0.25 V from half the measured
 * width and from both ends. Blocks for the file rewrite (milliseconds).
 * The steering column (FFB_SIGNALNAME, default "WHEEL_HW") is calibrated instead by
 * driving the wheel to its centre through the force feedback: first and second are not
 * used, the call blocks for more than 5 s (two frame bursts, 5 s, one burst) while the
 * I/O cycle goes on, answers 0 when the centre reads more than 1 V from 5 V, and writes
 * a range of FFB_VOLTAGERUN_FORCALIBRATION volts around the centre, taking effect at the
 * next start only. */
ZRN_API int setCalibration_ZRNTelvo(const char* name, float first, float second);
/* As setCalibration_ZRNTelvo, also storing behaviour (0 normal, 1 inverted, 2 on at or
 * above the maximum, 3 on at or below it, 4 raw count) and deadzone (percent, 0..100).
 * The behaviour stays stored when the range is then refused. For the steering column
 * both are not used. */
ZRN_API int setCalibration_ZRNTelvo2(const char* name, float first, float second, int behaviour, int deadzone);
/* The seat-weight inputs "LWEIGHT" and "RWEIGHT": each calibrated to its present reading
 * +- DELTA_SEATCALIBRATION volts (limited to 0..5 V), behaviour 0, dead zone and centre
 * kept. Always 1 (each input's own result is logged). Blocks for two file rewrites. */
ZRN_API int setCalibrationMBSeat_ZRNTelvo(void);
/* name: a digital input or output of a module; inversion: 0 normal, 1 inverted (below 0
 * counts as 0, above 1 as 1), applied from the next frame. 1 done; -1 unknown name; -2
 * not a digital module signal (nothing changes), or the file could not be read or
 * replaced (the inversion stays active until the next start). Blocks for the file
 * rewrite (milliseconds). */
ZRN_API int setCalibrationDigitalSignal_ZRNTelvo(const char* name, int inversion);

/* ---- steering force feedback ---- */
ZRN_API int FFB_getStatus(void);
ZRN_API void FFB_setStrongness(float strength);
ZRN_API void FFB_setSpeed(float speed);
ZRN_API void FFB_setActive(int active);
ZRN_API void FFB_setLock(int locked);
ZRN_API void FFB_setVehicleStarted(int started);
ZRN_API void FFB_updateWheelParameters(float a, float b, float c);
ZRN_API void FFB_updateSteeringPosition(float position);
ZRN_API void FFB_updateRoadParameters(float a, float b);
ZRN_API void FFB_updateDynamicParameters(float speed, float b, float c, float d, float e);

/* ---- motion platform ---- */
ZRN_API void MP_updateRumble(int effect, float frequency, float intensity);
ZRN_API void MP_playRumble(int index, float level);
ZRN_API void MP_stopRumble(void);
ZRN_API float MP_getParameter(int index);
ZRN_API void MP_updateLiveParameter(int position, float value);
ZRN_API void MP_updateDynamicParameters(float a, float b, float c, float d, float e);
ZRN_API void MP_updateDynamicParameters2(float a, float b, float c, float d, float e, float f, float g);
ZRN_API void MP_sendCommand(int code);
ZRN_API void MP_updateMotionParameters(int optimisation, int motionType, float speed,
                                       float accelerationCurve, float frontal, float lateral);

#ifdef __cplusplus
}
#endif

#endif /* ZRNTELVO_H */
