/*
 * ZRNTelvo: host-side driver library for simulator cabins.
 *
 * Load the library, call start_ZRNTelvo once, read and write signals by name, call
 * close_ZRNTelvo. None throws, none blocks for long (start and close excepted). Texts
 * returned are owned by the library and must not be freed or written.
 *
 * Valid C99 and C++. For P/Invoke hosts: cdecl, bool is one byte, texts are char*.
 */
#ifndef ZRNTELVO_H
#define ZRNTELVO_H

/* ---- threads ----
 * Every function may be called from any number of host threads at any time.
 * - Start and close run one at a time; each waits for the calls already under way on other
 *   threads, and a call made on another thread while a start or close runs does not wait:
 *   it changes nothing and answers its failure value (getValue and the int getters -1,
 *   writes false, texts "" or "END", getModuleNumber, FFB_getStatus and MP_getParameter
 *   0). So a call sees the old cabin, the new one or none, never a half-freed one.
 * - Writes of different threads to one signal: the last one stays. A read made while
 *   another thread writes sees the old or the new value.
 * - Each motion command (MP_sendCommand, MP_updateMotionParameters) leaves whole, never
 *   mixed with another thread's.
 * - A returned text stays readable for the life of the process, but its content may change
 *   with the next start (names) or the next call on the same thread (getLastCommError).
 * - getStatus_ZRNTelvo and getLastCommError_ZRNTelvo answer also during a start or close. */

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
