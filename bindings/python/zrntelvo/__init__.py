"""Python host binding of the ZRNTelvo cabin library (ctypes).

    import zrntelvo

    with zrntelvo.cabin("ZRNTelvoConfig.ini") as z:
        gas = z["GAS"]                    # 0..1 after calibration; NoSuchSignalError if unknown
        z["FAN"] = gas                    # PWM: 0..1 of full duty
        z["DISPLAY"] = "Señal 1"          # texts are str; Windows-1252 on the wire
        z.wait_for("KEY_SW", 1, timeout=5.0)

The library is one per process: start it once, close it once. Texts cross the boundary
as Windows-1252 bytes; this module encodes and decodes them, and a text that has no
Windows-1252 form is refused with ValueError before anything is called. Where the C
functions answer with a result code, the methods raise ZRNTelvoError (or a subclass).
"""

import atexit
import contextlib
import ctypes
import ctypes.util
import enum
import math
import os
import sys
import time
from ctypes import c_bool, c_char_p, c_float, c_int, c_void_p
from typing import Any, Callable, Dict, Iterator, List, NamedTuple, Optional, Tuple, Union

__version__ = "1.1.0"

__all__ = [
    "ZRNTelvoError", "LibraryNotFoundError", "StartError", "SignalError", "NoSuchSignalError", "CalibrationError",
    "WaitTimeoutError", "StartResult", "SignalType", "ChannelKind", "ListKind", "Direction", "MotionCommand",
    "ModuleInfo", "SignalInfo", "Library", "cabin", "default_library", "encode_text", "decode_text", "ENCODING",
    "LIBRARY_VARIABLE",
]

ENCODING = "cp1252"
# The environment variable that names the library's file.
LIBRARY_VARIABLE = "ZRNTELVO_LIBRARY"

TextArg = Union[str, bytes, None]
PathArg = Union[str, bytes, "os.PathLike[str]"]


class ZRNTelvoError(Exception):
    """A call the library refused; `code` is its result where it gives one."""

    def __init__(self, message: str, code: Optional[int] = None) -> None:
        super().__init__(message)
        self.code = code


class LibraryNotFoundError(ZRNTelvoError, OSError):
    """The shared library could not be loaded (`path` is what was tried)."""

    def __init__(self, message: str, path: str) -> None:
        ZRNTelvoError.__init__(self, message)
        self.path = path

    def __str__(self) -> str:
        return str(self.args[0])


class StartError(ZRNTelvoError):
    """start answered a failure. `code` is a StartResult, `reason` the library's text of
    the failure ("" when it gives none), `log_file` the log that explains it (None when
    the library has not made one)."""

    code: "StartResult"

    def __init__(self, message: str, code: "StartResult", reason: str = "", log_file: Optional[str] = None) -> None:
        super().__init__(message, code)
        self.code = code
        self.reason = reason
        self.log_file = log_file


class SignalError(ZRNTelvoError):
    """A write was refused: a signal of another type, or one the library computes."""


class NoSuchSignalError(SignalError, KeyError):
    """The configuration declares no signal of this name (`name`)."""

    def __init__(self, name: str) -> None:
        SignalError.__init__(self, "no such signal: %r (not in the started configuration)" % (name,))
        self.name = name

    def __str__(self) -> str:  # KeyError would show the message quoted
        return str(self.args[0])


class CalibrationError(ZRNTelvoError):
    """A calibration was refused (`code`: 0 refused, -1 unknown name, -2 file or type)."""


class WaitTimeoutError(ZRNTelvoError, TimeoutError):
    """wait_for ran out of time; `name`, and `value`, the last value read."""

    def __init__(self, message: str, name: str, value: float) -> None:
        ZRNTelvoError.__init__(self, message)
        self.name = name
        self.value = value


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


class Direction(str, enum.Enum):
    """Seen from the host: IN is read (the cabin's controls), OUT is written."""
    IN = "in"
    OUT = "out"


class MotionCommand(enum.IntEnum):
    """Codes of mp_send_command; 2 carries the motion parameters, the others mean what the
    platform controller makes of them."""
    COMMAND_0 = 0
    COMMAND_1 = 1
    MOTION_PARAMETERS = 2
    COMMAND_3 = 3
    COMMAND_5 = 5


class ModuleInfo(NamedTuple):
    index: int
    name: str
    ip: str
    type: int
    linked: bool
    last_comm_ms: int
    packets: int


class SignalInfo(NamedTuple):
    """A signal of the started configuration. On a module's channel: `module`, `kind` (a
    ChannelKind for modules of type below 99, a ListKind for VIRTUAL modules) and `channel`;
    elsewhere (virtual signals, USB and keyboard inputs) those are None and `module_name`
    is "". `direction` is None for a virtual signal, which the library computes or the host
    writes. `type` is a SignalType."""
    name: str
    module: Optional[int]
    module_name: str
    kind: Optional[Union[ChannelKind, ListKind]]
    channel: Optional[int]
    direction: Optional[Direction]
    type: Union[SignalType, int]


_CHANNEL_DIRECTIONS = {
    ChannelKind.BO: Direction.OUT, ChannelKind.BI: Direction.IN, ChannelKind.AI: Direction.IN,
    ChannelKind.PWM: Direction.OUT, ChannelKind.RELAY: Direction.OUT, ChannelKind.CHAR: Direction.OUT,
}
_LIST_DIRECTIONS = {
    ListKind.OUTPUT_SIGNAL_BIN: Direction.OUT, ListKind.INPUT_SIGNAL_BIN: Direction.IN,
    ListKind.INPUT_SIGNAL_FLOAT: Direction.IN, ListKind.OUTPUT_SIGNAL_FLOAT: Direction.OUT,
    ListKind.OUTPUT_SIGNAL_CHAR: Direction.OUT,
}
# The direction of a module signal's type, for one that no channel names (a type the
# loader gave a name it did not put on a channel).
_TYPE_DIRECTIONS = {
    SignalType.BO: Direction.OUT, SignalType.BI: Direction.IN, SignalType.AI: Direction.IN,
    SignalType.PWM: Direction.OUT, SignalType.RELAY: Direction.OUT, SignalType.CHAR: Direction.OUT,
    SignalType.INPUT_SIGNAL_BIN: Direction.IN, SignalType.OUTPUT_SIGNAL_BIN: Direction.OUT,
    SignalType.INPUT_SIGNAL_FLOAT: Direction.IN, SignalType.OUTPUT_SIGNAL_FLOAT: Direction.OUT,
    SignalType.OUTPUT_SIGNAL_CHAR: Direction.OUT,
}
_VIRTUAL_MODULE_TYPE = 99
_MAX_MODULES = 14

_END = "END"
_VOID = "VOID"
_MAX_CHANNELS = 400  # the longest name table (VIRTUAL modules)
_MAX_SIGNALS = 100000  # a bound on the walk over every signal
_PARAMETER_BEHAVIOUR, _PARAMETER_TYPE, _PARAMETER_DEADZONE = 0, 1, 2

# A log callback: (line, context), cdecl.
_LOG_CALLBACK = ctypes.CFUNCTYPE(None, c_char_p, c_void_p)

# Every export: (result type, argument types). Returned texts are c_void_p: they belong to
# the library and are copied out, never freed.
_PROTOTYPES: Dict[str, Tuple[Any, List[Any]]] = {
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
    "getAIValueForCalibration_ZRNTelvo": (c_float, [c_char_p]),
    "setCalibration_ZRNTelvo": (c_int, [c_char_p, c_float, c_float]),
    "setCalibration_ZRNTelvo2": (c_int, [c_char_p, c_float, c_float, c_int, c_int]),
    "setCalibrationMBSeat_ZRNTelvo": (c_int, []),
    "setCalibrationDigitalSignal_ZRNTelvo": (c_int, [c_char_p, c_int]),
}

# The host-information functions of version 1.1; bound when the library has them (a 1.0
# library works without: version, log_file and the log handler then answer None or raise).
_HOST_PROTOTYPES: Dict[str, Tuple[Any, List[Any]]] = {
    "zrnGetVersion": (c_int, []),
    "zrnGetLastStartError": (c_void_p, []),
    "zrnGetLogFileName": (c_void_p, []),
    "zrnSetLogCallback": (c_bool, [_LOG_CALLBACK, c_void_p, c_bool]),
    "zrnGetSignalNameAt": (c_void_p, [c_int]),
}

_CALIBRATION_FAILURES = {
    0: "refused (range too small, not an analogue input, or the steering column off centre)",
    -1: "unknown signal",
    -2: "the configuration file could not be read or written (or not a digital module signal)",
}


def encode_text(text: TextArg) -> Optional[bytes]:
    """str -> Windows-1252 bytes for the library (None stays None, bytes pass as given)."""
    if text is None or isinstance(text, bytes):
        return text
    try:
        return text.encode(ENCODING)
    except UnicodeEncodeError as e:
        raise ValueError("text has no Windows-1252 form: %r (character %r at %d)"
                         % (text, text[e.start], e.start)) from e


def decode_text(data: bytes) -> str:
    """Windows-1252 bytes from the library -> str. The five bytes that code page leaves
    undefined become the control characters of the same number, as on Windows."""
    try:
        return data.decode(ENCODING)
    except UnicodeDecodeError:
        return "".join(chr(b) if b in _CP1252_UNDEFINED else bytes([b]).decode(ENCODING) for b in data)


_CP1252_UNDEFINED = frozenset((0x81, 0x8D, 0x8F, 0x90, 0x9D))


def _library_path() -> str:
    path = os.environ.get(LIBRARY_VARIABLE)
    if path:
        return path
    if sys.platform == "win32":
        return "ZRNTelvo.dll"
    if sys.platform == "darwin":
        return ctypes.util.find_library("zrntelvo") or "libzrntelvo.dylib"
    return "libzrntelvo.so.1"


def _version_text(number: int) -> str:
    return "%d.%d.%d" % (number // 10000, number // 100 % 100, number % 100)


class Library:
    """The loaded library; every export as a method with a Pythonic name. Signals can be
    read and written as a mapping: lib["LAMP1"] = 1, lib["GAS"], "GAS" in lib."""

    def __init__(self, path: Optional[str] = None) -> None:
        where = path or _library_path()
        try:
            # cdecl on every platform: CDLL, also on 32-bit Windows.
            self._dll = ctypes.CDLL(where)
        except OSError as e:
            named = LIBRARY_VARIABLE + "=" + os.environ[LIBRARY_VARIABLE] if os.environ.get(LIBRARY_VARIABLE) else \
                "%s is not set" % LIBRARY_VARIABLE
            raise LibraryNotFoundError(
                "cannot load the ZRNTelvo library %r: %s. Set %s to the library's file (libzrntelvo.so.1 or "
                "ZRNTelvo.dll) or put its folder on the system's library path (%s)"
                % (where, e, LIBRARY_VARIABLE, named), where) from e
        self.path = where
        self.raw = self._dll
        for name, (restype, argtypes) in _PROTOTYPES.items():
            f = getattr(self._dll, name)
            f.restype = restype
            f.argtypes = argtypes
        self._host: Dict[str, Any] = {}
        for name, (restype, argtypes) in _HOST_PROTOTYPES.items():
            f = getattr(self._dll, name, None)
            if f is not None:
                f.restype = restype
                f.argtypes = argtypes
                self._host[name] = f
        self._log_callback: Optional[Any] = None  # kept alive while the library may call it
        self._exit_hooked = False
        number = self.version_number
        if number is not None and number // 10000 != int(__version__.split(".")[0]):
            raise ZRNTelvoError("%s is version %s; this binding (%s) needs major version %s"
                                % (where, _version_text(number), __version__, __version__.split(".")[0]))

    def _text(self, pointer: Optional[int]) -> str:
        return "" if not pointer else decode_text(ctypes.string_at(pointer))

    # ---- host information ----
    @property
    def version_number(self) -> Optional[int]:
        """The library's ZRNTELVO_VERSION (10100 for 1.1.0); None for a library before 1.1."""
        f = self._host.get("zrnGetVersion")
        return None if f is None else int(f())

    @property
    def version(self) -> Optional[str]:
        """The library's version, "1.1.0"; None for a library before 1.1."""
        number = self.version_number
        return None if number is None else _version_text(number)

    @property
    def log_file(self) -> Optional[str]:
        """The log file the library writes (relative to the working directory of its first
        start), or None before one exists."""
        f = self._host.get("zrnGetLogFileName")
        name = "" if f is None else self._text(f())
        return name or None

    @property
    def last_start_error(self) -> str:
        """Why the last start failed: file, line, section and key where the configuration
        is at fault; "" after a start that worked or before any."""
        f = self._host.get("zrnGetLastStartError")
        return "" if f is None else self._text(f())

    def set_log_handler(self, handler: Optional[Callable[[str], None]], write_file: bool = True) -> None:
        """Every log line (without its line feed) goes to handler(line) as well, or instead
        of the log file when write_file is False. handler runs on a thread of the library,
        one line at a time, and may call back into it; an exception it raises is dropped.
        None ends it: once this returns, handler is no longer called."""
        f = self._host.get("zrnSetLogCallback")
        if f is None:
            raise ZRNTelvoError("%s has no log callback (version 1.1 or later needed)" % (self.path,))
        if handler is None:
            f(_LOG_CALLBACK(), None, True)
            self._log_callback = None
            return

        def deliver(line: Optional[bytes], _context: Optional[int]) -> None:
            try:
                # A line may carry line feeds of its own at its end; a handler adds its own.
                handler(decode_text(line or b"").rstrip("\r\n"))
            except Exception:  # noqa: BLE001 - nothing may unwind into the library's thread
                pass

        callback = _LOG_CALLBACK(deliver)
        if not f(callback, None, bool(write_file)):
            raise ZRNTelvoError("the library could not start its log delivery thread")
        if self._log_callback is None and not self._exit_hooked:
            # At interpreter exit the callback could no longer run Python code.
            atexit.register(self._remove_log_handler)
            self._exit_hooked = True
        self._log_callback = callback

    def _remove_log_handler(self) -> None:
        if self._log_callback is not None:
            self.set_log_handler(None)

    # ---- lifecycle ----
    def start(self, main_config: Optional[PathArg] = None, default_config: PathArg = "ZRNTelvoConfigDefault.ini",
              local_config: PathArg = "ZRNTelvoConfigLocal.ini", require_all_modules: bool = False) -> StartResult:
        """Starts on the given configuration (the library's default files when main_config
        is None). Returns StartResult.OK or MODULES_MISSING (started all the same); raises
        StartError for every other result, and for MODULES_MISSING when
        require_all_modules is set (after closing again). Takes up to a few seconds."""
        if main_config is None:
            code = self._dll.start_ZRNTelvo()
        else:
            code = self._dll.start_ZRNTelvo2(*(encode_text(os.fsdecode(p))
                                               for p in (main_config, default_config, local_config)))
        if code not in StartResult._value2member_map_:
            raise ZRNTelvoError("start answered %d, which no version of the library answers" % (code,), code)
        result = StartResult(code)
        if result == StartResult.MODULES_MISSING and require_all_modules:
            reason = self.last_start_error
            self._dll.close_ZRNTelvo()
            raise self._start_error(result, reason)
        if result not in (StartResult.OK, StartResult.MODULES_MISSING):
            raise self._start_error(result, self.last_start_error)
        return result

    def _start_error(self, result: StartResult, reason: str) -> StartError:
        log = self.log_file
        # By name and number: an IntEnum prints as a bare number on some Python versions.
        message = "start failed with %s (%d)" % (result.name, result.value)
        if reason:
            message += ": " + reason
        if log:
            message += " (log file %s)" % (os.path.abspath(log),)
        else:
            message += " (no log file was made)"
        return StartError(message, result, reason, log)

    def close(self) -> bool:
        """Stops the library; False when it was not started or a socket did not close."""
        return bool(self._dll.close_ZRNTelvo())

    @contextlib.contextmanager
    def session(self, main_config: Optional[PathArg] = None, **options: Any) -> Iterator["Library"]:
        """start ... close, as a context manager yielding this library."""
        self.start(main_config, **options)
        try:
            yield self
        finally:
            self.close()

    @property
    def status(self) -> int:
        return self._dll.getStatus_ZRNTelvo()

    @property
    def last_comm_error(self) -> str:
        return self._text(self._dll.getLastCommError_ZRNTelvo())

    # ---- signals ----
    def get_value(self, name: TextArg) -> float:
        """The signal's value; -1.0 for an unknown name, as the C function (read() raises)."""
        return self._dll.getValue_ZRNTelvo(encode_text(name))

    def read(self, name: str) -> float:
        """The signal's value; NoSuchSignalError when the configuration has no such signal.
        -1 is also a valid value (a reverse gear), so only then is the name looked up."""
        value = self._dll.getValue_ZRNTelvo(encode_text(name))
        if value == -1.0 and not self.has_signal(name):
            raise NoSuchSignalError(name)
        return value

    def set_value(self, name: TextArg, value: float) -> None:
        if not self._dll.setValue_ZRNTelvo(encode_text(name), float(value)):
            if not self.has_signal(name):
                raise NoSuchSignalError(str(name))
            raise SignalError("setValue refused for %r (a text signal, or computed by the library)" % (name,))

    def set_text(self, name: TextArg, text: TextArg) -> None:
        if not self._dll.setValueChar_ZRNTelvo(encode_text(name), encode_text(text)):
            if not self.has_signal(name):
                raise NoSuchSignalError(str(name))
            raise SignalError("setValueChar refused for %r (not a text signal)" % (name,))

    def __getitem__(self, name: str) -> float:
        return self.read(name)

    def __setitem__(self, name: str, value: Union[float, int, bool, str]) -> None:
        if isinstance(value, str):
            self.set_text(name, value)
        else:
            self.set_value(name, value)

    def __contains__(self, name: object) -> bool:
        return isinstance(name, (str, bytes)) and self.has_signal(name)

    def has_signal(self, name: TextArg) -> bool:
        return self._dll.getSignalParameter_ZRNTelvo(encode_text(name), _PARAMETER_TYPE) != -1

    def _signal_parameter(self, name: str, kind: int) -> int:
        v = self._dll.getSignalParameter_ZRNTelvo(encode_text(name), kind)
        if v == -1:
            raise NoSuchSignalError(name)
        return v

    def signal_type(self, name: str) -> Union[SignalType, int]:
        v = self._signal_parameter(name, _PARAMETER_TYPE)
        return SignalType(v) if v in SignalType._value2member_map_ else v

    def signal_behaviour(self, name: str) -> int:
        return self._signal_parameter(name, _PARAMETER_BEHAVIOUR)

    def signal_deadzone(self, name: str) -> int:
        return self._signal_parameter(name, _PARAMETER_DEADZONE)

    def signal_names_all(self) -> List[str]:
        """Every signal name of the started configuration, in name order (without case);
        [] before a start and after a close. Needs a 1.1 library."""
        f = self._host.get("zrnGetSignalNameAt")
        if f is None:
            raise ZRNTelvoError("%s cannot list its signals (version 1.1 or later needed)" % (self.path,))
        names = []
        for index in range(_MAX_SIGNALS):
            name = self._text(f(index))
            if name == _END:
                break
            names.append(name)
        return names

    def signals(self) -> List[SignalInfo]:
        """Every signal with its module, kind, direction and type: first those on the
        channels of the modules, in module and channel order, then the others (virtual
        signals, USB and keyboard inputs) in name order. A 1.0 library lists only the
        former."""
        found = []
        on_modules = set()
        for m in range(max(0, min(self.module_count, _MAX_MODULES))):
            module_name = self.module_name(m)
            directions = _LIST_DIRECTIONS if self.module_type(m) >= _VIRTUAL_MODULE_TYPE else _CHANNEL_DIRECTIONS
            for kind, direction in directions.items():
                for channel, name in enumerate(self.signal_names(m, kind)):
                    if name != _VOID:
                        found.append(SignalInfo(name, m, module_name, kind, channel, direction, self.signal_type(name)))
                        on_modules.add(name.upper())
        if "zrnGetSignalNameAt" in self._host:
            for name in self.signal_names_all():
                if name.upper() in on_modules or name.upper() == _VOID:
                    continue
                kind_of = self.signal_type(name)
                direction: Optional[Direction] = None  # VIRTUAL: computed, or written by the host
                if kind_of == SignalType.FREE:  # USB and keyboard inputs
                    direction = Direction.IN
                elif kind_of != SignalType.VIRTUAL:
                    direction = _TYPE_DIRECTIONS.get(kind_of)
                found.append(SignalInfo(name, None, "", None, None, direction, kind_of))
        return found

    def wait_for(self, name: str, predicate: Union[Callable[[float], bool], float], timeout: float,
                 interval: float = 0.005) -> float:
        """Reads the signal until predicate(value) holds (a number: until the value equals
        it) and returns that value; WaitTimeoutError after timeout seconds, with the last
        value. The values are the library's, as read(): NoSuchSignalError for an unknown
        name, at once."""
        if not (timeout >= 0 and math.isfinite(timeout)):
            raise ValueError("timeout must be a finite number of seconds, not %r" % (timeout,))
        test = predicate if callable(predicate) else (lambda v, want=float(predicate): v == want)
        deadline = time.monotonic() + timeout
        while True:
            value = self.read(name)
            if test(value):
                return value
            left = deadline - time.monotonic()
            if left <= 0:
                raise WaitTimeoutError("%s did not reach the awaited value within %g s (last value %g)"
                                       % (name, timeout, value), name, value)
            time.sleep(min(interval, left))

    # ---- modules ----
    @property
    def module_count(self) -> int:
        return self._dll.getModuleNumber_ZRNTelvo()

    def module_name(self, module: int) -> str:
        return self._text(self._dll.getModuleName_ZRNTelvo(module))

    def module_ip(self, module: int) -> str:
        return self._text(self._dll.getModuleIP_ZRNTelvo(module))

    def module_linked(self, module: int) -> bool:
        return self._dll.getModuleStatus_ZRNTelvo(module) == 1

    def module_last_comm_ms(self, module: int) -> int:
        return self._dll.getModuleLastComm_ZRNTelvo(module)

    def module_packets(self, module: int) -> int:
        return self._dll.getModuleNumberOfPackets_ZRNTelvo(module)

    def module_type(self, module: int) -> int:
        return self._dll.getModuleParameter_ZRNTelvo(module, 0)

    def modules(self) -> List[ModuleInfo]:
        return [ModuleInfo(m, self.module_name(m), self.module_ip(m), self.module_type(m), self.module_linked(m),
                           self.module_last_comm_ms(m), self.module_packets(m))
                for m in range(max(0, min(self.module_count, _MAX_MODULES)))]

    def set_module_parameter(self, position: int, value: int) -> None:
        if not self._dll.setModuleParameter_ZRNTelvo(position, value):
            raise ValueError("module parameter: position 0 or 1 and a value up to 255")

    def signal_name(self, module: int, kind: Union[ChannelKind, ListKind, int], channel: int) -> str:
        return self._text(self._dll.getSignalName_ZRNTelvo(module, int(kind), channel))

    def signal_names(self, module: int, kind: Union[ChannelKind, ListKind, int]) -> List[str]:
        """The names on a module's channels of one kind, from channel 0 to the last one."""
        names = []
        for channel in range(_MAX_CHANNELS):
            n = self.signal_name(module, kind, channel)
            if n == _END:
                break
            names.append(n)
        return names

    @property
    def zazo_name(self) -> str:
        return self._text(self._dll.getZAZOName_ZRNTelvo())

    # ---- calibration (writes the main configuration file) ----
    def _calibration(self, name: str, *args: Any) -> None:
        code = getattr(self._dll, name)(*args)
        if code != 1:
            raise CalibrationError("%s: %s" % (name, _CALIBRATION_FAILURES.get(code, "result %d" % code)), code)

    def ai_value_for_calibration(self, name: str) -> float:
        """The analogue input's present voltage in volts; -1.0 when it is not one."""
        return self._dll.getAIValueForCalibration_ZRNTelvo(encode_text(name))

    def calibrate(self, name: str, first: float, second: float, behaviour: Optional[int] = None,
                  deadzone: Optional[int] = None) -> None:
        """Calibrates an analogue input from its voltages at both ends of the travel (and
        stores behaviour and dead zone in percent when given). The steering column takes
        more than 5 s. Raises CalibrationError when refused."""
        if behaviour is None and deadzone is None:
            self._calibration("setCalibration_ZRNTelvo", encode_text(name), first, second)
        else:
            if behaviour is None or deadzone is None:
                raise TypeError("behaviour and deadzone go together")
            self._calibration("setCalibration_ZRNTelvo2", encode_text(name), first, second, behaviour, deadzone)

    def calibrate_seat(self) -> None:
        self._calibration("setCalibrationMBSeat_ZRNTelvo")

    def calibrate_digital(self, name: str, inverted: bool) -> None:
        self._calibration("setCalibrationDigitalSignal_ZRNTelvo", encode_text(name), 1 if inverted else 0)

    # ---- steering force feedback (floats 0..1, flags as bool) ----
    @property
    def ffb_status(self) -> int:
        return self._dll.FFB_getStatus()

    def ffb_set_strength(self, strength: float) -> None:
        self._dll.FFB_setStrongness(strength)

    def ffb_set_speed(self, speed: float) -> None:
        self._dll.FFB_setSpeed(speed)

    def ffb_set_active(self, active: bool) -> None:
        self._dll.FFB_setActive(1 if active else 0)

    def ffb_set_lock(self, locked: bool) -> None:
        self._dll.FFB_setLock(1 if locked else 0)

    def ffb_set_vehicle_started(self, started: bool) -> None:
        self._dll.FFB_setVehicleStarted(1 if started else 0)

    def ffb_update_wheel_parameters(self, parameter1: float, parameter2: float, parameter3: float) -> None:
        self._dll.FFB_updateWheelParameters(parameter1, parameter2, parameter3)

    def ffb_update_steering_position(self, position: float) -> None:
        self._dll.FFB_updateSteeringPosition(position)

    def ffb_update_road_parameters(self, parameter1: float, parameter2: float) -> None:
        self._dll.FFB_updateRoadParameters(parameter1, parameter2)

    def ffb_update_dynamic_parameters(self, vehicle_speed: float, parameter2: float, parameter3: float,
                                      parameter4: float, parameter5: float) -> None:
        self._dll.FFB_updateDynamicParameters(vehicle_speed, parameter2, parameter3, parameter4, parameter5)

    # ---- motion platform ----
    def mp_update_rumble(self, effect: int, frequency: float, intensity: float) -> None:
        self._dll.MP_updateRumble(effect, frequency, intensity)

    def mp_play_rumble(self, index: int, level: float) -> None:
        self._dll.MP_playRumble(index, level)

    def mp_stop_rumble(self) -> None:
        self._dll.MP_stopRumble()

    def mp_parameter(self, index: int) -> float:
        return self._dll.MP_getParameter(index)

    def mp_update_live_parameter(self, position: int, value: float) -> None:
        self._dll.MP_updateLiveParameter(position, value)

    def mp_update_positions(self, x1: float, y1: float, x2: float, y2: float, z: float) -> None:
        self._dll.MP_updateDynamicParameters(x1, y1, x2, y2, z)

    def mp_update_rig_positions(self, x1: float, y1: float, z1: float, x2: float, y2: float, z2: float,
                                z3: float) -> None:
        self._dll.MP_updateDynamicParameters2(x1, y1, z1, x2, y2, z2, z3)

    def mp_send_command(self, code: Union[MotionCommand, int]) -> None:
        self._dll.MP_sendCommand(int(code))

    def mp_update_motion_parameters(self, optimisation: int, motion_type: int, speed: float,
                                    acceleration_curve: float, frontal: float, lateral: float) -> None:
        self._dll.MP_updateMotionParameters(optimisation, motion_type, speed, acceleration_curve, frontal, lateral)


_default: Optional[Library] = None


def default_library() -> Library:
    """The library loaded once for the process (ZRNTELVO_LIBRARY names another file)."""
    global _default
    if _default is None:
        _default = Library()
    return _default


def cabin(main_config: Optional[PathArg] = None, library: Optional[Library] = None,
          **options: Any) -> "contextlib.AbstractContextManager[Library]":
    """Context manager: starts the library on main_config and closes it at the end.

        with zrntelvo.cabin("cabin.ini") as z:
            z["LAMP1"] = 1
    """
    return (library or default_library()).session(main_config, **options)
