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

/* ---- version ----
 * The version of this header, which is that of the library, of its CMake package and
 * pkg-config file, of the DLL's version resource and of both bindings. The major number
 * is the binary interface's (the Linux SONAME libzrntelvo.so.1): a library of the same
 * major number serves every host built against this header, a later minor number adds
 * functions. zrnGetVersion answers the loaded library's ZRNTELVO_VERSION. */
#define ZRNTELVO_VERSION_MAJOR 1
#define ZRNTELVO_VERSION_MINOR 1
#define ZRNTELVO_VERSION_PATCH 0
#define ZRNTELVO_VERSION_STRING "1.1.0"
#define ZRNTELVO_VERSION (ZRNTELVO_VERSION_MAJOR * 10000 + ZRNTELVO_VERSION_MINOR * 100 + ZRNTELVO_VERSION_PATCH)

/* ---- threads ----
 * Every function may be called from any number of host threads at any time.
 * - Start and close run one at a time; each waits for the calls already under way on other
 *   threads, and a call made on another thread while a start or close runs does not wait:
 *   it changes nothing and answers its failure value (getValue and the int getters -1,
 *   writes false, texts "" or "END", getModuleNumber, FFB_getStatus and MP_getParameter
 *   0, the calibrations -2 and setCalibrationMBSeat its constant 1). So a call sees the
 *   old cabin, the new one or none, never a half-freed one. A close waits for a
 *   calibration in progress on another thread.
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
#  if defined(ZRNTELVO_STATIC) /* linked into a program, which exports nothing */
#    define ZRN_API
#  elif defined(ZRNTELVO_BUILD)
#    define ZRN_API __declspec(dllexport)
#  else
#    define ZRN_API __declspec(dllimport)
#  endif
#else
#  define ZRN_API __attribute__((visibility("default")))
#endif

/* Every export is cdecl, also for a host compiled with another default convention. */
#if defined(_WIN32)
#  define ZRN_CALL __cdecl
#else
#  define ZRN_CALL
#endif

/* ---- conventions (every function below) ----
 * Texts: every char* in and out is a NUL-terminated string of Windows-1252 bytes (one
 *   byte a character: "Señal" is 53 65 F1 61 6C), also on Linux. Never pass UTF-8 with
 *   non-ASCII characters. A NULL text argument counts as "".
 * Returned texts belong to the library: never free, write or keep them past the point
 *   each function states. A C# host declares such a result as IntPtr and decodes it
 *   itself (Windows-1252); declared as string, the marshaller would free the library's
 *   memory and abort the host. A Python host declares restype c_void_p or c_char_p.
 * Names: signal names hold at most 49 characters and compare case-insensitively (ASCII
 *   letters only: "gear" finds GEAR; "ñ" does not find "Ñ").
 * Failures are results, never exceptions or aborts; no function keeps a pointer the host
 *   passed once it returns.
 * Threads: the library runs two threads of its own (the I/O cycle and the calibrator
 *   report) and never calls into the host. Unless a function says otherwise it only reads
 *   or writes memory and returns within microseconds; the values written reach the
 *   modules with the next I/O cycle (COMM_DELAY ms or so per module). Before start and
 *   after close every function may still be called; it answers from what the library
 *   holds. */

/* ---- options beyond the historic configuration (OTHER_SETTINGS; all off by default) ----
 * Host watchdog. HOST_TIMEOUT=<ms> (default 0: off): when a started library hears no
 *   write from the host for that long (setValue_ZRNTelvo, setValueChar_ZRNTelvo, any FFB_
 *   or MP_ function but FFB_getStatus and MP_getParameter), it holds the cabin safe and
 *   logs one line: every output sends its safe value, the steering force's strength falls
 *   to 0 over HOST_TIMEOUT_FFB_RAMP ms (default 500) and the force is then switched off,
 *   the motion platform's rumble stops, and the platform is sent the command
 *   HOST_TIMEOUT_MOTION_COMMAND once (0, 1, 2, 3 or 5, as MP_sendCommand; default none).
 *   HOST_TIMEOUT_SAFE_VALUES=NAME:value,... (default none) gives an output its safe value,
 *   as setValue_ZRNTelvo would write it (LAMP1:0,FAN:0,STARTER:0); outputs not listed
 *   send 0. The host's own values are kept: its next write ends the safe state and every
 *   value it has set goes out again. Display texts are not changed; the force is left to
 *   the automatic calibration while that holds it.
 * Joysticks. The library finds joysticks and keyboards plugged in, unplugged or plugged
 *   back while it runs. USB_VANISHED_RELEASED=true: a joystick that is lost reads released
 *   and centred (buttons 0, axes at their centre, hat neutral), with one log line, instead
 *   of its last state. JOYSTICK<n>_DEVICE (n 0..5; default unset: index n is the n-th
 *   joystick in plug order) binds joystick index n of the mappings to one device wherever
 *   it is plugged: its USB ids, "046d:c29b", optionally with " serial=<text>",
 *   " path=<port path>" or " name=<text>". Two matching devices are both logged and the
 *   first by port path is read; no matching device reads as absent. zrntelvo-check
 *   --devices lists the joysticks plugged in with the lines to paste. */

/* Results of start_ZRNTelvo and start_ZRNTelvo2. */
enum ZrnStartResult {
  ZRN_START_OK = 1,                /* started, every module answered (or FORCED_MODE) */
  ZRN_START_THREAD_FAILED = 0,     /* a worker thread could not be created */
  ZRN_START_CONFIG_FAILED = -1,    /* the configuration could not be read: see the log */
  ZRN_START_SOCKETS_FAILED = -2,   /* the UDP sockets could not be opened (port in use?) */
  ZRN_START_MODULES_MISSING = -3,  /* started, but some modules did not answer; they are
                                      taken up as soon as they do */
  ZRN_START_ALREADY_STARTED = -4   /* started before and not closed: nothing changed */
};

/* Signal types: getSignalParameter_ZRNTelvo(name, ZRN_PARAMETER_TYPE). */
enum ZrnSignalType {
  ZRN_SIGNAL_BO = 0,                   /* digital output of a module */
  ZRN_SIGNAL_BI = 1,                   /* digital input of a module */
  ZRN_SIGNAL_AI = 2,                   /* analogue input of a module */
  ZRN_SIGNAL_PWM = 3,                  /* PWM output of a module */
  ZRN_SIGNAL_RELAY = 4,                /* relay output of a module */
  ZRN_SIGNAL_VIRTUAL = 5,              /* computed by the library or written by the host */
  ZRN_SIGNAL_FREE = 6,                 /* placeholder "VOID"; USB and keyboard signals */
  ZRN_SIGNAL_CHAR = 7,                 /* display text of a module */
  ZRN_SIGNAL_INPUT_SIGNAL_BIN = 10,    /* binary input of a VIRTUAL module */
  ZRN_SIGNAL_OUTPUT_SIGNAL_BIN = 11,   /* binary output of a VIRTUAL module */
  ZRN_SIGNAL_INPUT_SIGNAL_FLOAT = 12,  /* float input of a VIRTUAL module */
  ZRN_SIGNAL_OUTPUT_SIGNAL_FLOAT = 13, /* float output of a VIRTUAL module */
  ZRN_SIGNAL_OUTPUT_SIGNAL_CHAR = 14   /* text output of a VIRTUAL module */
};

/* Kinds of getSignalName_ZRNTelvo. A module of type below 99 has channel kinds (channels
 * 0..99); a VIRTUAL module (type 99 and above, getModuleParameter_ZRNTelvo kind 0) has
 * list kinds (channels 0..399). Kinds 5, 6, 8 and 9 of a module hold no names. */
enum ZrnChannelKind {
  ZRN_KIND_BO = 0,
  ZRN_KIND_BI = 1,
  ZRN_KIND_AI = 2,
  ZRN_KIND_PWM = 3,
  ZRN_KIND_RELAY = 4,
  ZRN_KIND_CHAR = 7,
  ZRN_LIST_OUTPUT_SIGNAL_BIN = 0,
  ZRN_LIST_INPUT_SIGNAL_BIN = 1,
  ZRN_LIST_INPUT_SIGNAL_FLOAT = 2,
  ZRN_LIST_OUTPUT_SIGNAL_FLOAT = 3,
  ZRN_LIST_OUTPUT_SIGNAL_CHAR = 4
};

/* Kinds of getSignalParameter_ZRNTelvo and getModuleParameter_ZRNTelvo. */
enum ZrnParameterKind {
  ZRN_PARAMETER_BEHAVIOUR = 0, /* signal: 0 normal, 1 inverted; analogue inputs 0..4:
                                  2 on at or above MAX, 3 on at or below it, 4 raw count */
  ZRN_PARAMETER_TYPE = 1,      /* signal: an enum ZrnSignalType */
  ZRN_PARAMETER_DEADZONE = 2,  /* signal: dead zone in percent, 0..100, integer part */
  ZRN_MODULE_TYPE = 0          /* module: its type code; below 0 FAKE (never searched),
                                  99 and above VIRTUAL */
};

/* Codes of MP_sendCommand. 2 carries the motion parameters (MP_updateMotionParameters
 * sends it); what 0, 1, 3 and 5 do is the platform controller's (the example host sends
 * 1 when it begins and 0 when it ends). Other codes are ignored. */
enum ZrnMotionCommand {
  ZRN_MP_COMMAND_0 = 0,
  ZRN_MP_COMMAND_1 = 1,
  ZRN_MP_COMMAND_MOTION_PARAMETERS = 2,
  ZRN_MP_COMMAND_3 = 3,
  ZRN_MP_COMMAND_5 = 5
};

#ifdef __cplusplus
extern "C" {
#endif

/* ---- lifecycle ---- */

/* Reads ./ZRNTelvoConfig.ini (with the overlays ./ZRNTelvoConfigDefault.ini and
 * ./ZRNTelvoConfigLocal.ini, relative to the working directory), opens the UDP sockets
 * (host port 1234), searches every module and starts the library's threads. Returns an
 * enum ZrnStartResult; 1 and -3 mean started. The first start of the process creates the
 * log ./ZRNTelvoLogfile_YYYYMMDD_HHMMSS.log, where every failure is explained.
 * Blocks: the configuration read, then for each module up to 10 attempts of about 20 ms.
 * A cabin whose modules all answer starts in well under a second; every module that does
 * not answer adds some 0.2 to 0.3 s, so 14 silent modules take about 4 s. */
ZRN_API int ZRN_CALL start_ZRNTelvo(void);
/* As start_ZRNTelvo with the three configuration files given: mainConfig, defaultConfig
 * and localConfig are paths (Windows-1252, at most 254 characters used; relative to the
 * working directory). The overlays may be absent. While started it answers -4 and keeps
 * the paths of the running start. */
ZRN_API int ZRN_CALL start_ZRNTelvo2(const char* mainConfig, const char* defaultConfig, const char* localConfig);
/* Switches the steering force off, stops the I/O cycle, closes the sockets and forgets
 * every signal. true when every socket closed; false when not started (nothing changes)
 * or when a socket did not close. Blocks at least 200 ms (the last frames go out) and
 * until the running I/O cycle ends. Afterwards start may be called again. */
ZRN_API bool ZRN_CALL close_ZRNTelvo(void);
/* 1 once a start has reached its end (result 1 or -3), before that 0; close does not
 * reset it. */
ZRN_API int ZRN_CALL getStatus_ZRNTelvo(void);
/* "ZRNTelvoCommError: Error en comunicaciones %d" with the last socket error code (the
 * Windows Sockets code, also on Linux), or "ZRNTelvoCommError: Sin errores de
 * comunicacion detectados". The text stays valid until the next call of this function. */
ZRN_API const char* ZRN_CALL getLastCommError_ZRNTelvo(void);

/* ---- signals ----
 * name: a signal of the configuration. Values as the host sees them: analogue inputs
 * 0..1 after calibration (the raw count with behaviour 4), digital signals 0 or 1, gears
 * as numbers (0 neutral, 1..8 forward, -1 and -2 reverse), virtual and float signals any
 * float. */

/* The signal's value, or -1 for an unknown name. A few names are computed when their
 * option is on (for example GEAR, GAS and BRAKE of combined pedals, RET1..RET5).
 * -1 is also a valid value (reverse gear, a virtual signal): to tell an unknown name
 * apart, ask getSignalParameter_ZRNTelvo(name, ZRN_PARAMETER_TYPE) when the value is -1;
 * it answers -1 only for a name the configuration does not declare. (A computed name
 * never reads -1.) The bindings raise a "no such signal" error this way. */
ZRN_API float ZRN_CALL getValue_ZRNTelvo(const char* name);
/* Writes an output; true when accepted, false for an unknown name, a text signal, or the
 * clutch signal that the library computes itself (CLUTCH_FEEDBACK_SIGNALNAME while the
 * clutch feedback is on). By the signal's type:
 *   BO, RELAY: on when value is exactly 1, off otherwise;
 *   PWM: value 0..1 of full duty (times the signal's PWM scale); outside 0..1 it
 *     saturates at 0 and at full duty (1023 counts);
 *   OUTPUT_SIGNAL_BIN: on when the integer part of value is 1 or more;
 *   OUTPUT_SIGNAL_FLOAT, virtual: value as given;
 *   inputs and placeholders: nothing changes, the result is true. */
ZRN_API bool ZRN_CALL setValue_ZRNTelvo(const char* name, float value);
/* Sets the text of a CHAR or OUTPUT_SIGNAL_CHAR signal: at most 200 bytes are kept (the
 * module shows as many as its display holds). false for an unknown name or another type. */
ZRN_API bool ZRN_CALL setValueChar_ZRNTelvo(const char* name, const char* text);

/* ---- module and signal information ----
 * module: 0 to getModuleNumber_ZRNTelvo() - 1 (at most 13). For a module outside 0..13
 * the text getters answer "" (getSignalName_ZRNTelvo: "END") and the int getters -1.
 * Returned names and addresses stay valid until the next start. */

/* Number of modules of the configuration (MODULE_NUMBER, 1..14). */
ZRN_API int ZRN_CALL getModuleNumber_ZRNTelvo(void);
/* The module's name (IP_n_NAME, at most 51 characters, "NONAME" if not given). */
ZRN_API const char* ZRN_CALL getModuleName_ZRNTelvo(int module);
/* The module's IPv4 address in dotted text (IP_n). */
ZRN_API const char* ZRN_CALL getModuleIP_ZRNTelvo(int module);
/* 1 while frames arrive from the module (FAKE modules: always), 0 when it never answered
 * or has been silent for more than 1000 ms. */
ZRN_API int ZRN_CALL getModuleStatus_ZRNTelvo(int module);
/* Milliseconds since the module's last frame (since the process started when none came). */
ZRN_API int ZRN_CALL getModuleLastComm_ZRNTelvo(int module);
/* Frames received from the module since the start. */
ZRN_API int ZRN_CALL getModuleNumberOfPackets_ZRNTelvo(int module);
/* kind ZRN_MODULE_TYPE (0): the module's type code; any other kind: -1. */
ZRN_API int ZRN_CALL getModuleParameter_ZRNTelvo(int module, int kind);
/* Sets one of the two bytes that travel in the modules' output frames: position 0 or 1,
 * value up to 255 (its low byte is stored, so -1 stores 255). false and nothing changes
 * for another position or a value above 255. Every start resets both to 0. */
ZRN_API bool ZRN_CALL setModuleParameter_ZRNTelvo(int position, int value);
/* The name of the signal on a channel: kind an enum ZrnChannelKind (ZRN_KIND_* for a
 * module of type below 99, ZRN_LIST_* for a VIRTUAL one), channel from 0. "END" past the
 * last declared channel (walk from 0 until "END"), "VOID" for a free channel. */
ZRN_API const char* ZRN_CALL getSignalName_ZRNTelvo(int module, int kind, int channel);
/* kind an enum ZrnParameterKind: ZRN_PARAMETER_BEHAVIOUR, ZRN_PARAMETER_TYPE (an enum
 * ZrnSignalType) or ZRN_PARAMETER_DEADZONE; -1 for an unknown name or another kind. */
ZRN_API int ZRN_CALL getSignalParameter_ZRNTelvo(const char* name, int kind);
/* The installation's name (ZAZO_NAME, at most 19 characters, "" if not given); valid
 * until the next start. */
ZRN_API const char* ZRN_CALL getZAZOName_ZRNTelvo(void);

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
ZRN_API float ZRN_CALL getAIValueForCalibration_ZRNTelvo(const char* name);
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
ZRN_API int ZRN_CALL setCalibration_ZRNTelvo(const char* name, float first, float second);
/* As setCalibration_ZRNTelvo, also storing behaviour (0 normal, 1 inverted, 2 on at or
 * above the maximum, 3 on at or below it, 4 raw count) and deadzone (percent, 0..100).
 * The behaviour stays stored when the range is then refused. For the steering column
 * both are not used. */
ZRN_API int ZRN_CALL setCalibration_ZRNTelvo2(const char* name, float first, float second, int behaviour,
                                              int deadzone);
/* The seat-weight inputs "LWEIGHT" and "RWEIGHT": each calibrated to its present reading
 * +- DELTA_SEATCALIBRATION volts (limited to 0..5 V), behaviour 0, dead zone and centre
 * kept. Always 1 (each input's own result is logged). Blocks for two file rewrites. */
ZRN_API int ZRN_CALL setCalibrationMBSeat_ZRNTelvo(void);
/* name: a digital input or output of a module; inversion: 0 normal, 1 inverted (below 0
 * counts as 0, above 1 as 1), applied from the next frame. 1 done; -1 unknown name; -2
 * not a digital module signal (nothing changes), or the file could not be read or
 * replaced (the inversion stays active until the next start). Blocks for the file
 * rewrite (milliseconds). */
ZRN_API int ZRN_CALL setCalibrationDigitalSignal_ZRNTelvo(const char* name, int inversion);

/* ---- steering force feedback ----
 * The values go to the force-feedback controller (a module of type 2, 4, 5, 7 or 8) in
 * every output frame; nothing is sent by the calls themselves. Each float is clamped to
 * 0..1 and sent as a byte (0..255); each int is a flag (1 or more on, 0 or less off).
 * What the wheel, road and dynamic parameters do is the controller's. While the
 * library's automatic steering calibration runs, it owns the controller: the calls
 * marked "held" then change nothing. */

/* The status byte the controller reports, -128..127 (0 before any frame). */
ZRN_API int ZRN_CALL FFB_getStatus(void);
/* Force strength 0..1 (held). */
ZRN_API void ZRN_CALL FFB_setStrongness(float strength);
/* Force speed 0..1 (held). */
ZRN_API void ZRN_CALL FFB_setSpeed(float speed);
/* Force feedback on (1) or off (0) (held). close switches it off. */
ZRN_API void ZRN_CALL FFB_setActive(int active);
/* Wheel locked (1) or free (0) (held). */
ZRN_API void ZRN_CALL FFB_setLock(int locked);
/* Engine running (1) or not (0) (held). */
ZRN_API void ZRN_CALL FFB_setVehicleStarted(int started);
/* The three wheel parameters, each 0..1. */
ZRN_API void ZRN_CALL FFB_updateWheelParameters(float wheelParameter1, float wheelParameter2, float wheelParameter3);
/* Steering position 0..1, sent as 0..4095 to type-8 controllers. Keep it within 0..1:
 * it is not clamped (only with RM_BIKE, where RM_STEERING_DESVIATION is added first, is
 * the sum clamped to 0..1). */
ZRN_API void ZRN_CALL FFB_updateSteeringPosition(float position);
/* The two road parameters, each 0..1 (held). */
ZRN_API void ZRN_CALL FFB_updateRoadParameters(float roadParameter1, float roadParameter2);
/* vehicleSpeed 0..1 (transformed by FFB_MATHBEHAVIOR, _MOD and _SUM of the configuration
 * before it is clamped and sent) and four dynamic parameters, each 0..1 (held; the speed
 * is still recorded for the cabin logic). */
ZRN_API void ZRN_CALL FFB_updateDynamicParameters(float vehicleSpeed, float dynamicParameter2, float dynamicParameter3,
                                                  float dynamicParameter4, float dynamicParameter5);

/* ---- motion platform ----
 * The platform controller is a module of type 5 or 7; with RM_BIKE on, the motorbike rig
 * of type 8. Positions and rumble travel in every output frame (floats 0..1 sent as
 * 0..4095); commands go as a separate datagram to port 1510 of the controller.
 * Arguments outside their range are clamped. */

/* Rumble: effect 0..10 (0 none), frequency 0..1, intensity 0..1. */
ZRN_API void ZRN_CALL MP_updateRumble(int effect, float frequency, float intensity);
/* Plays rumble effect index 0..9 of the configuration (RUMBLE_EFFECTS: type, frequency
 * and intensity ranges) at level 0..1 within those ranges. */
ZRN_API void ZRN_CALL MP_playRumble(int index, float level);
/* Stops the rumble (effect 0, frequency 0, intensity 0). */
ZRN_API void ZRN_CALL MP_stopRumble(void);
/* The platform's feedback: index 0 its status (-1, -2, -3 after a failed start or a
 * silent module), 1 and 2 integer values, 3..13 (rig: 3..15) float values, as the
 * controller reports them; with RM_BIKE off also 16 BASE_SPEED, 17 BASE_PAR_FRONTAL,
 * 18 BASE_PAR_LATERAL of the configuration. Any other index: 0. */
ZRN_API float ZRN_CALL MP_getParameter(int index);
/* Live parameter byte at position 0..15 = value x 255 (value 0..1); other positions are
 * ignored. */
ZRN_API void ZRN_CALL MP_updateLiveParameter(int position, float value);
/* Platform positions, each 0..1 with 0.5 the middle: x1 and x2 on axis 0 (X), y1 and y2
 * on axis 1 (Y), z on axis 2 (Z); each kept within its axis' AXISn_LIMIT_BOTTOM and
 * AXISn_LIMIT_TOP. PERMUTED_AXIS_XY swaps x with y, X_AXIS_INVERTED turns y1 and x2 into
 * 1 - v, Y_AXIS_INVERTED x1 and y2, Z_AXIS_IGNORED holds z at 0.5. */
ZRN_API void ZRN_CALL MP_updateDynamicParameters(float x1, float y1, float x2, float y2, float z);
/* Motorbike rig positions, each 0..1 with 0.5 the middle: x1, x2 (axis 0), y1, y2
 * (axis 1), z1, z2, z3 (axis 2); RM_BIKE_DESVIATION is added to y1 (to x1 with
 * PERMUTED_AXIS_XY, which also swaps x with y), and the rig's second X channel carries
 * 0.5 - z2 + x2. X_AXIS_INVERTED, Y_AXIS_INVERTED and Z_AXIS_IGNORED (z2) as above. */
ZRN_API void ZRN_CALL MP_updateDynamicParameters2(float x1, float y1, float z1, float x2, float y2, float z2,
                                                  float z3);
/* Sends command code (an enum ZrnMotionCommand) with the motion parameters last set.
 * Blocks until the running I/O cycle ends (at most one cycle, some milliseconds), then
 * sends five datagrams. Threads sending commands at once take turns: each also waits
 * for the commands that other threads asked for before it, one per thread. */
ZRN_API void ZRN_CALL MP_sendCommand(int code);
/* Base motion parameters, sent at once as command 2 (start sends those of the
 * configuration): optimisation 0..1, motionType 0..2, speed, accelerationCurve, frontal,
 * lateral each 0..1. Also puts the positions back to the middle (0.5). Blocks as
 * MP_sendCommand. */
ZRN_API void ZRN_CALL MP_updateMotionParameters(int optimisation, int motionType, float speed,
                                                float accelerationCurve, float frontal, float lateral);

/* ---- host information (version 1.1 and later) ----
 * Functions beyond the cabin's own, all named zrn... so that they never meet a name of
 * the _ZRNTelvo, FFB_ and MP_ families. A host that must run with a 1.0 library looks
 * them up at run time (GetProcAddress, dlsym) before it calls them. */

/* The loaded library's ZRNTELVO_VERSION (major * 10000 + minor * 100 + patch), to compare
 * with the header the host was built with. */
ZRN_API int ZRN_CALL zrnGetVersion(void);
/* Why the last start did not answer 1, as one line a host can show without opening the
 * log: for -1 the configuration file, line, section and key at fault and the log's error
 * line ("cabin.ini:7: [IP_SETTINGS] IP_1: Error parseando el fichero. ..."; a missing key
 * says "(not in the file)"); for -2 the socket error; for -3 the modules that did not
 * answer ("2 GHOST 127.0.0.25, ..."); for -4 that the library is already started; for 0
 * the thread error. "" after a start that answered 1 and before any start. Windows-1252
 * text, valid until the next start; "" while a start or close runs on another thread. */
ZRN_API const char* ZRN_CALL zrnGetLastStartError(void);
/* The log file's name as the library opens it (relative to the working directory of the
 * first start, "./ZRNTelvoLogfile_YYYYMMDD_HHMMSS.log"), or "" before the first start
 * made it. The text belongs to the calling thread and stays valid until its next call of
 * this function. Answers also during a start or close. */
ZRN_API const char* ZRN_CALL zrnGetLogFileName(void);

/* The name of the index-th signal of the started configuration, every kind included
 * (module channels, virtual signals, USB and keyboard inputs; not "VOID", the mark of a
 * free channel), in the order of names compared without case; "END" past the last one, and before a start or after a close
 * (walk from 0 until "END"). With getSignalParameter_ZRNTelvo a host lists every signal
 * and its type; getSignalName_ZRNTelvo gives the module and channel of those on a module.
 * The text belongs to the calling thread and stays valid until its next call of this
 * function; "END" while a start or close runs on another thread. */
ZRN_API const char* ZRN_CALL zrnGetSignalNameAt(int index);

/* A host's receiver of log lines: line is one log line as the file gets it, without its
 * final line feed ("1234: start_ZRNTELVO: ..."; Windows-1252, may hold line feeds of its
 * own), valid only during the call; context is the pointer given to zrnSetLogCallback. */
typedef void (ZRN_CALL *ZrnLogCallback)(const char* line, void* context);
/* Sends every log line to callback from now on, also lines the file does not get (those
 * before the first start made the file); NULL ends it. writeFile false keeps the lines out
 * of the log file while the callback is set (the file is still made at the first start);
 * with NULL the file is written again. Answers true, or false when the delivery thread
 * could not be created (nothing changes then). Answers also during a start or close.
 * - Threads: lines come from the I/O cycle, the calibrator thread and host threads; the
 *   library queues each one (a copy, never waiting for the host) and calls callback on a
 *   thread of its own, one line at a time, in the order they were logged, some
 *   milliseconds (at most about 5) after they were logged. So a slow callback never slows
 *   the cycle. When it falls more than 256 KB of lines behind,
 *   further lines are dropped (the file still gets them when written), and the next
 *   call says how many were lost.
 * - Reentrancy: callback holds no lock of the library and may call any function,
 *   zrnSetLogCallback included (start and close too, though a console has no need).
 * - Ending: once zrnSetLogCallback returns, the callback set before is neither running
 *   nor called again (called from inside that callback, it returns at once instead), so
 *   the host may free context or unload the code (a Unity domain reload) afterwards.
 *   Queued lines not yet delivered are dropped; with NULL, the callback's last call then
 *   says how many lines it lost, before zrnSetLogCallback returns. With NULL the delivery
 *   thread ends before the call returns (a managed runtime may wait at its exit for a
 *   native thread that has run its code: remove the callback before the runtime shuts
 *   down). At process exit the lines still queued are delivered for half a second at
 *   most; the last call then says how many were lost (the exit waits one second at most). */
ZRN_API bool ZRN_CALL zrnSetLogCallback(ZrnLogCallback callback, void* context, bool writeFile);

#ifdef __cplusplus
}
#endif

#endif /* ZRNTELVO_H */
