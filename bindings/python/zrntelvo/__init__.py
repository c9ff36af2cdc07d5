"""Python host binding of the ZRNTelvo cabin library (ctypes).

    import zrntelvo

    with zrntelvo.cabin("ZRNTelvoConfig.ini") as z:
        gas = z.get_value("GAS")          # 0..1 after calibration
        z.set_value("FAN", gas)           # PWM: 0..1 of full duty
        z.set_text("DISPLAY", "Señal 1")  # texts are str; Windows-1252 on the wire

The library is one per process: start it once, close it once. Texts cross the boundary
as Windows-1252 bytes; this module encodes and decodes them, and a text that has no
Windows-1252 form is refused with ValueError before anything is called. Where the C
functions answer with a result code, the methods raise ZRNTelvoError (or a subclass).
"""

import contextlib
import ctypes
import ctypes.util
import enum
import os
import sys
from collections import namedtuple
from ctypes import c_bool, c_char_p, c_float, c_int, c_void_p

__all__ = [
    "ZRNTelvoError", "StartError", "SignalError", "CalibrationError", "StartResult", "SignalType", "ChannelKind", "ListKind",
    "MotionCommand", "ModuleInfo", "Library", "cabin", "encode_text", "decode_text", "ENCODING",
]

ENCODING = "cp1252"


class ZRNTelvoError(Exception):
    """A call the library refused; `code` is its result where it gives one."""

    def __init__(self, message, code=None):
        super().__init__(message)
        self.code = code


class StartError(ZRNTelvoError):
    """start answered a failure (`code` is a StartResult)."""


class SignalError(ZRNTelvoError):
    """A write was refused: unknown name, or a signal of another type."""


class CalibrationError(ZRNTelvoError):
    """A calibration was refused (`code`: 0 refused, -1 unknown name, -2 file or type)."""


class StartResult(enum.IntEnum):
    OK = 1
    THREAD_FAILED = 0
    CONFIG_FAILED = -1
    SOCKETS_FAILED = -2
    MODULES_MISSING = -3
    ALREADY_STARTED = -4


class SignalType(enum.IntEnum):
    BO = 0
    BI = 1
    AI = 2
    PWM = 3
    RELAY = 4
    VIRTUAL = 5
    FREE = 6
    CHAR = 7
    INPUT_SIGNAL_BIN = 10
    OUTPUT_SIGNAL_BIN = 11
    INPUT_SIGNAL_FLOAT = 12
    OUTPUT_SIGNAL_FLOAT = 13
    OUTPUT_SIGNAL_CHAR = 14


class ChannelKind(enum.IntEnum):
    """Kinds of signal_name for a module of type below 99 (channels 0..99)."""
    BO = 0
    BI = 1
    AI = 2
    PWM = 3
    RELAY = 4
    CHAR = 7


class ListKind(enum.IntEnum):
    """Kinds of signal_name for a VIRTUAL module, type 99 and above (channels 0..399)."""
    OUTPUT_SIGNAL_BIN = 0
    INPUT_SIGNAL_BIN = 1
    INPUT_SIGNAL_FLOAT = 2
    OUTPUT_SIGNAL_FLOAT = 3
    OUTPUT_SIGNAL_CHAR = 4


class MotionCommand(enum.IntEnum):
    """Codes of mp_send_command; 2 carries the motion parameters, the others mean what the
    platform controller makes of them."""
    COMMAND_0 = 0
    COMMAND_1 = 1
    MOTION_PARAMETERS = 2
    COMMAND_3 = 3
    COMMAND_5 = 5


ModuleInfo = namedtuple("ModuleInfo", "index name ip type linked last_comm_ms packets")

_END = "END"
_MAX_CHANNELS = 400  # the longest name table (VIRTUAL modules)
_PARAMETER_BEHAVIOUR, _PARAMETER_TYPE, _PARAMETER_DEADZONE = 0, 1, 2

# Every export: (result type, argument types). Returned texts are c_void_p: they belong to
# the library and are copied out, never freed.
_PROTOTYPES = {
    "start_ZRNTelvo": (c_int, []),
    "start_ZRNTelvo2": (c_int, [c_char_p, c_char_p, c_char_p]),
    "close_ZRNTelvo": (c_bool, []),
    "getStatus_ZRNTelvo": (c_int, []),
    "getLastCommError_ZRNTelvo": (c_void_p, []),
    "getValue_ZRNTelvo": (c_float, [c_char_p]),
    "setValue_ZRNTelvo": (c_bool, [c_char_p, c_float]),
    "setValueChar_ZRNTelvo": (c_bool, [c_char_p, c_char_p]),
    "getModuleNumber_ZRNTelvo": (c_int, []),
    "getModuleName_ZRNTelvo": (c_void_p, [c_int]),
    "getModuleIP_ZRNTelvo": (c_void_p, [c_int]),
    "getModuleStatus_ZRNTelvo": (c_int, [c_int]),
    "getModuleLastComm_ZRNTelvo": (c_int, [c_int]),
    "getModuleNumberOfPackets_ZRNTelvo": (c_int, [c_int]),
    "getModuleParameter_ZRNTelvo": (c_int, [c_int, c_int]),
    "setModuleParameter_ZRNTelvo": (c_bool, [c_int, c_int]),
    "getSignalName_ZRNTelvo": (c_void_p, [c_int, c_int, c_int]),
    "getSignalParameter_ZRNTelvo": (c_int, [c_char_p, c_int]),
    "getZAZOName_ZRNTelvo": (c_void_p, []),
    "FFB_getStatus": (c_int, []),
    "FFB_setStrongness": (None, [c_float]),
    "FFB_setSpeed": (None, [c_float]),
    "FFB_setActive": (None, [c_int]),
    "FFB_setLock": (None, [c_int]),
    "FFB_setVehicleStarted": (None, [c_int]),
    "FFB_updateWheelParameters": (None, [c_float, c_float, c_float]),
    "FFB_updateSteeringPosition": (None, [c_float]),
    "FFB_updateRoadParameters": (None, [c_float, c_float]),
    "FFB_updateDynamicParameters": (None, [c_float] * 5),
    "MP_updateRumble": (None, [c_int, c_float, c_float]),
    "MP_playRumble": (None, [c_int, c_float]),
    "MP_stopRumble": (None, []),
    "MP_getParameter": (c_float, [c_int]),
    "MP_updateLiveParameter": (None, [c_int, c_float]),
    "MP_updateDynamicParameters": (None, [c_float] * 5),
    "MP_updateDynamicParameters2": (None, [c_float] * 7),
    "MP_sendCommand": (None, [c_int]),
    "MP_updateMotionParameters": (None, [c_int, c_int, c_float, c_float, c_float, c_float]),
}

# The calibration exports; bound when the library has them.
_CALIBRATION_PROTOTYPES = {
    "getAIValueForCalibration_ZRNTelvo": (c_float, [c_char_p]),
    "setCalibration_ZRNTelvo": (c_int, [c_char_p, c_float, c_float]),
    "setCalibration_ZRNTelvo2": (c_int, [c_char_p, c_float, c_float, c_int, c_int]),
    "setCalibrationMBSeat_ZRNTelvo": (c_int, []),
    "setCalibrationDigitalSignal_ZRNTelvo": (c_int, [c_char_p, c_int]),
}
_CALIBRATION_FAILURES = {
    0: "refused (range too small, not an analogue input, or the steering column off centre)",
    -1: "unknown signal",
    -2: "the configuration file could not be read or written (or not a digital module signal)",
}


def encode_text(text):
    """str -> Windows-1252 bytes for the library (None stays None, bytes pass as given)."""
    if text is None or isinstance(text, bytes):
        return text
    try:
        return text.encode(ENCODING)
    except UnicodeEncodeError as e:
        raise ValueError("text has no Windows-1252 form: %r" % (text,)) from e


def decode_text(data):
    """Windows-1252 bytes from the library -> str. The five bytes that code page leaves
    undefined become the control characters of the same number, as on Windows."""
    try:
        return data.decode(ENCODING)
    except UnicodeDecodeError:
        return "".join(chr(b) if b in _CP1252_UNDEFINED else bytes([b]).decode(ENCODING) for b in data)


_CP1252_UNDEFINED = frozenset((0x81, 0x8D, 0x8F, 0x90, 0x9D))


def _library_path():
    path = os.environ.get("ZRNTELVO_LIBRARY")
    if path:
        return path
    if sys.platform == "win32":
        return "ZRNTelvo.dll"
    if sys.platform == "darwin":
        return ctypes.util.find_library("zrntelvo") or "libzrntelvo.dylib"
    return "libzrntelvo.so.1"


class Library:
    """The loaded library; every export as a method with a Pythonic name."""

    def __init__(self, path=None):
        # cdecl on every platform: CDLL, also on 32-bit Windows.
        self._dll = ctypes.CDLL(path or _library_path())
        self.raw = self._dll
        for name, (restype, argtypes) in _PROTOTYPES.items():
            f = getattr(self._dll, name)
            f.restype = restype
            f.argtypes = argtypes
        for name, (restype, argtypes) in _CALIBRATION_PROTOTYPES.items():
            f = getattr(self._dll, name, None)
            if f is not None:
                f.restype = restype
                f.argtypes = argtypes

    def _text(self, pointer):
        return "" if not pointer else decode_text(ctypes.string_at(pointer))

    # ---- lifecycle ----
    def start(self, main_config=None, default_config="ZRNTelvoConfigDefault.ini",
              local_config="ZRNTelvoConfigLocal.ini", require_all_modules=False):
        """Starts on the given configuration (the library's default files when main_config
        is None). Returns StartResult.OK or MODULES_MISSING (started all the same); raises
        StartError for every other result, and for MODULES_MISSING when
        require_all_modules is set (after closing again). Takes up to a few seconds."""
        if main_config is None:
            code = self._dll.start_ZRNTelvo()
        else:
            code = self._dll.start_ZRNTelvo2(encode_text(os.fspath(main_config)),
                                              encode_text(os.fspath(default_config)),
                                              encode_text(os.fspath(local_config)))
        result = StartResult(code) if code in StartResult._value2member_map_ else code
        if result == StartResult.MODULES_MISSING and require_all_modules:
            self._dll.close_ZRNTelvo()
            raise StartError("some modules did not answer", result)
        if result not in (StartResult.OK, StartResult.MODULES_MISSING):
            raise StartError("start failed with %s (see the library's log file)" % (result,), result)
        return result

    def close(self):
        """Stops the library; False when it was not started or a socket did not close."""
        return bool(self._dll.close_ZRNTelvo())

    @contextlib.contextmanager
    def session(self, main_config=None, **options):
        """start ... close, as a context manager yielding this library."""
        self.start(main_config, **options)
        try:
            yield self
        finally:
            self.close()

    @property
    def status(self):
        return self._dll.getStatus_ZRNTelvo()

    @property
    def last_comm_error(self):
        return self._text(self._dll.getLastCommError_ZRNTelvo())

    # ---- signals ----
    def get_value(self, name):
        """The signal's value; -1.0 for an unknown name (see has_signal)."""
        return self._dll.getValue_ZRNTelvo(encode_text(name))

    def set_value(self, name, value):
        if not self._dll.setValue_ZRNTelvo(encode_text(name), float(value)):
            raise SignalError("setValue refused for %r (unknown, a text signal or computed by the library)"
                              % (name,))

    def set_text(self, name, text):
        if not self._dll.setValueChar_ZRNTelvo(encode_text(name), encode_text(text)):
            raise SignalError("setValueChar refused for %r (unknown or not a text signal)" % (name,))

    def has_signal(self, name):
        return self._dll.getSignalParameter_ZRNTelvo(encode_text(name), _PARAMETER_TYPE) != -1

    def _signal_parameter(self, name, kind):
        v = self._dll.getSignalParameter_ZRNTelvo(encode_text(name), kind)
        if v == -1:
            raise KeyError(name)
        return v

    def signal_type(self, name):
        v = self._signal_parameter(name, _PARAMETER_TYPE)
        return SignalType(v) if v in SignalType._value2member_map_ else v

    def signal_behaviour(self, name):
        return self._signal_parameter(name, _PARAMETER_BEHAVIOUR)

    def signal_deadzone(self, name):
        return self._signal_parameter(name, _PARAMETER_DEADZONE)

    # ---- modules ----
    @property
    def module_count(self):
        return self._dll.getModuleNumber_ZRNTelvo()

    def module_name(self, module):
        return self._text(self._dll.getModuleName_ZRNTelvo(module))

    def module_ip(self, module):
        return self._text(self._dll.getModuleIP_ZRNTelvo(module))

    def module_linked(self, module):
        return self._dll.getModuleStatus_ZRNTelvo(module) == 1

    def module_last_comm_ms(self, module):
        return self._dll.getModuleLastComm_ZRNTelvo(module)

    def module_packets(self, module):
        return self._dll.getModuleNumberOfPackets_ZRNTelvo(module)

    def module_type(self, module):
        return self._dll.getModuleParameter_ZRNTelvo(module, 0)

    def modules(self):
        return [ModuleInfo(m, self.module_name(m), self.module_ip(m), self.module_type(m), self.module_linked(m),
                           self.module_last_comm_ms(m), self.module_packets(m))
                for m in range(max(0, min(self.module_count, 14)))]

    def set_module_parameter(self, position, value):
        if not self._dll.setModuleParameter_ZRNTelvo(position, value):
            raise ValueError("module parameter: position 0 or 1 and a value up to 255")

    def signal_name(self, module, kind, channel):
        return self._text(self._dll.getSignalName_ZRNTelvo(module, int(kind), channel))

    def signal_names(self, module, kind):
        """The names on a module's channels of one kind, from channel 0 to the last one."""
        names = []
        for channel in range(_MAX_CHANNELS):
            n = self.signal_name(module, kind, channel)
            if n == _END:
                break
            names.append(n)
        return names

    @property
    def zazo_name(self):
        return self._text(self._dll.getZAZOName_ZRNTelvo())

    # ---- calibration (writes the main configuration file) ----
    def _calibration(self, name, *args):
        code = getattr(self._dll, name)(*args)
        if code != 1:
            raise CalibrationError("%s: %s" % (name, _CALIBRATION_FAILURES.get(code, "result %d" % code)), code)

    def ai_value_for_calibration(self, name):
        """The analogue input's present voltage in volts; -1.0 when it is not one."""
        return self._dll.getAIValueForCalibration_ZRNTelvo(encode_text(name))

    def calibrate(self, name, first, second, behaviour=None, deadzone=None):
        """Calibrates an analogue input from its voltages at both ends of the travel (and
        stores behaviour and dead zone in percent when given). The steering column takes
        more than 5 s. Raises CalibrationError when refused."""
        if behaviour is None and deadzone is None:
            self._calibration("setCalibration_ZRNTelvo", encode_text(name), first, second)
        else:
            if behaviour is None or deadzone is None:
                raise TypeError("behaviour and deadzone go together")
            self._calibration("setCalibration_ZRNTelvo2", encode_text(name), first, second, behaviour, deadzone)

    def calibrate_seat(self):
        self._calibration("setCalibrationMBSeat_ZRNTelvo")

    def calibrate_digital(self, name, inverted):
        self._calibration("setCalibrationDigitalSignal_ZRNTelvo", encode_text(name), 1 if inverted else 0)

    # ---- steering force feedback (floats 0..1, flags as bool) ----
    @property
    def ffb_status(self):
        return self._dll.FFB_getStatus()

    def ffb_set_strength(self, strength):
        self._dll.FFB_setStrongness(strength)

    def ffb_set_speed(self, speed):
        self._dll.FFB_setSpeed(speed)

    def ffb_set_active(self, active):
        self._dll.FFB_setActive(1 if active else 0)

    def ffb_set_lock(self, locked):
        self._dll.FFB_setLock(1 if locked else 0)

    def ffb_set_vehicle_started(self, started):
        self._dll.FFB_setVehicleStarted(1 if started else 0)

    def ffb_update_wheel_parameters(self, parameter1, parameter2, parameter3):
        self._dll.FFB_updateWheelParameters(parameter1, parameter2, parameter3)

    def ffb_update_steering_position(self, position):
        self._dll.FFB_updateSteeringPosition(position)

    def ffb_update_road_parameters(self, parameter1, parameter2):
        self._dll.FFB_updateRoadParameters(parameter1, parameter2)

    def ffb_update_dynamic_parameters(self, vehicle_speed, parameter2, parameter3, parameter4, parameter5):
        self._dll.FFB_updateDynamicParameters(vehicle_speed, parameter2, parameter3, parameter4, parameter5)

    # ---- motion platform ----
    def mp_update_rumble(self, effect, frequency, intensity):
        self._dll.MP_updateRumble(effect, frequency, intensity)

    def mp_play_rumble(self, index, level):
        self._dll.MP_playRumble(index, level)

    def mp_stop_rumble(self):
        self._dll.MP_stopRumble()

    def mp_parameter(self, index):
        return self._dll.MP_getParameter(index)

    def mp_update_live_parameter(self, position, value):
        self._dll.MP_updateLiveParameter(position, value)

    def mp_update_positions(self, x1, y1, x2, y2, z):
        self._dll.MP_updateDynamicParameters(x1, y1, x2, y2, z)

    def mp_update_rig_positions(self, x1, y1, z1, x2, y2, z2, z3):
        self._dll.MP_updateDynamicParameters2(x1, y1, z1, x2, y2, z2, z3)

    def mp_send_command(self, code):
        self._dll.MP_sendCommand(int(code))

    def mp_update_motion_parameters(self, optimisation, motion_type, speed, acceleration_curve, frontal, lateral):
        self._dll.MP_updateMotionParameters(optimisation, motion_type, speed, acceleration_curve, frontal, lateral)


_default = None


def default_library():
    """The library loaded once for the process (ZRNTELVO_LIBRARY names another file)."""
    global _default
    if _default is None:
        _default = Library()
    return _default


def cabin(main_config=None, library=None, **options):
    """Context manager: starts the library on main_config and closes it at the end.

        with zrntelvo.cabin("cabin.ini") as z:
            z.set_value("LAMP1", 1)
    """
    return (library or default_library()).session(main_config, **options)
