"""The Python binding against the library and the module simulator (tests/hosts/cabin.ini).

Environment (set by tests/hosts.cmake): ZRNTELVO_LIBRARY the shared library,
ZRNTELVO_SIM the simulator program, ZRNTELVO_CABIN the cabin configuration.
"""
import os
import re
import shutil
import subprocess
import time

import pytest

import zrntelvo
from zrntelvo import (CalibrationError, ChannelKind, Direction, ListKind, NoSuchSignalError, SignalError, SignalInfo,
                      SignalType, StartError, StartResult, WaitTimeoutError)

SIM = os.environ["ZRNTELVO_SIM"]


def wait_for(what, condition, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    pytest.fail("timed out waiting for " + what)


@pytest.fixture(scope="module")
def workdir(tmp_path_factory):
    # The library writes its log file into the working directory of its first start.
    d = tmp_path_factory.mktemp("host")
    old = os.getcwd()
    os.chdir(d)
    yield d
    os.chdir(old)


@pytest.fixture(scope="module")
def config(workdir):
    # A copy: calibration rewrites the configuration the library started on.
    return shutil.copy(os.environ["ZRNTELVO_CABIN"], workdir / "cabin.ini")


@pytest.fixture(scope="module")
def sim(workdir, config):
    out = open(workdir / "sim.out", "wb")
    p = subprocess.Popen([SIM, str(config), "--print", "--seconds", "120"], stdout=out, stderr=subprocess.STDOUT)
    report = workdir / "sim.out"
    try:
        wait_for("the simulator", lambda: b"modules from" in report.read_bytes() or p.poll() is not None)
        assert p.poll() is None, report.read_bytes()
        yield lambda: report.read_bytes()
    finally:
        p.terminate()
        p.wait(10)
        out.close()


@pytest.fixture(scope="module")
def lib():
    return zrntelvo.Library()


def test_the_library_is_this_bindings_version(lib):
    assert lib.version == zrntelvo.__version__
    assert lib.version_number == 10000 * int(lib.version.split(".")[0]) + 100 * int(lib.version.split(".")[1]) + \
        int(lib.version.split(".")[2])


def test_a_library_that_is_not_there_names_the_variable(tmp_path):
    missing = str(tmp_path / "libzrntelvo.so.1")
    with pytest.raises(zrntelvo.LibraryNotFoundError) as e:
        zrntelvo.Library(missing)
    assert e.value.path == missing
    assert missing in str(e.value) and "ZRNTELVO_LIBRARY" in str(e.value)


def test_a_missing_configuration_is_a_start_error_with_reason_and_log(lib, workdir):
    with pytest.raises(StartError) as e:
        lib.start(str(workdir / "absent.ini"))
    assert e.value.code == StartResult.CONFIG_FAILED
    assert str(e.value).startswith("start failed with CONFIG_FAILED (-1): ")
    assert "absent.ini" in e.value.reason
    assert e.value.log_file and os.path.isfile(e.value.log_file)
    assert e.value.reason in str(e.value) and os.path.abspath(e.value.log_file) in str(e.value)
    assert lib.last_start_error == e.value.reason
    assert not lib.close()


def test_a_configuration_error_names_file_line_and_key(lib, workdir):
    bad = workdir / "bad.ini"
    bad.write_bytes(b"[HW_SETTINGS]\r\nMODULE_NUMBER=2\r\n[IP_SETTINGS]\r\nIP_0=127.0.0.41\r\nIP_1=300.1.2.3\r\n"
                    b"[VP_MAP_SETTINGS]\r\nIP_0_TYPE=0\r\nIP_0_BO=\r\nIP_0_BI=\r\nIP_0_AI=\r\nIP_0_PWM=\r\nIP_0_RELAY=\r\n")
    with pytest.raises(StartError) as e:
        lib.start(bad)
    assert e.value.code == StartResult.CONFIG_FAILED
    assert re.search(r"bad\.ini:5: \[IP_SETTINGS\] IP_1: ", e.value.reason), e.value.reason


def test_log_lines_reach_a_handler_with_or_without_the_file(lib, workdir):
    lines = []
    lib.set_log_handler(lambda line: lines.append((line, lib.status)))  # calls back into the library
    try:
        with pytest.raises(StartError):
            lib.start(str(workdir / "absent.ini"))
        wait_for("the start's lines", lambda: any("absent.ini" in line for line, _ in lines))
        assert all(re.match(r"[0-9]+: ", line) for line, _ in lines), lines
        assert not any(line.endswith("\n") for line, _ in lines), lines  # the start line ends in two of its own

        log = lib.log_file
        size = os.path.getsize(log)
        lib.set_log_handler(lambda line: lines.append((line, 0)), write_file=False)
        lines.clear()
        assert not lib.close()  # logs its refusal
        wait_for("the close's line", lambda: len(lines) > 0)
        assert os.path.getsize(log) == size
    finally:
        lib.set_log_handler(None)
    lines.clear()
    assert not lib.close()
    time.sleep(0.2)
    assert lines == []
    assert os.path.getsize(lib.log_file) > size  # the file is written again


def test_cabin_start_read_write_texts_close(lib, sim, config):
    with lib.session(config, require_all_modules=True) as z:
        with pytest.raises(StartError) as again:
            z.start(config)
        assert again.value.code == StartResult.ALREADY_STARTED
        assert z.status == 1

        # Texts out: the module name arrives as Windows-1252 and reads as str.
        assert z.module_count == 2
        assert z.module_name(0) == "PAÑEL"
        assert z.module_ip(0) == "127.0.0.41"
        assert z.module_type(1) == 100
        assert z.signal_names(0, ChannelKind.BO) == ["LAMP_A", "LAMP_B"]
        assert z.signal_names(0, ChannelKind.AI) == ["LEVER_A"]
        assert z.signal_type("lever_a") == SignalType.AI
        assert z.has_signal("KEY_A") and not z.has_signal("NO_SUCH")
        assert z.last_comm_error.startswith("ZRNTelvoCommError: ")

        # Reading: the simulator toggles the key and sweeps the lever.
        keys, levers = set(), set()

        def inputs_moved():
            keys.add(z.get_value("KEY_A"))
            levers.add(round(z.get_value("LEVER_A"), 3))
            return keys == {0.0, 1.0} and len(levers) >= 3

        wait_for("the key to toggle and the lever to move", inputs_moved)
        assert all(0.0 <= v <= 1.0 for v in levers)
        assert all(m.linked for m in z.modules())
        assert z.module_packets(0) > 0

        # Writing, and a text in with a non-ASCII character.
        for name in ("LAMP_A", "LAMP_B", "HORN_A", "VBIT_A"):
            z.set_value(name, 1)
        z.set_value("FAN_A", 0.5)
        z.set_value("VFLOAT_A", 0.25)
        z.set_text("VTEXT_A", "Señal 1")
        panel_on = re.compile(rb"PA\xd1EL .* BO 1000000000000000  PWM 511  RELAY 1")
        bridge_on = re.compile(rb'BRIDGE .* BITS 0000000000000001 FLOAT 0\.250 .* TEXT "Se\xf1al 1"')
        wait_for("the simulator to see the outputs",
                 lambda: panel_on.search(sim()) is not None and bridge_on.search(sim()) is not None)
        # A PWM value far outside 0..1 goes out as full duty.
        z.set_value("FAN_A", 64)
        wait_for("full duty", lambda: re.search(rb"PA\xd1EL .*  PWM 1023  RELAY 1", sim()) is not None)

        # Refusals are exceptions; an unknown name is told apart from a refused write.
        with pytest.raises(NoSuchSignalError):
            z.set_value("NO_SUCH", 1)
        with pytest.raises(SignalError) as refused:
            z.set_text("FAN_A", "text")
        assert not isinstance(refused.value, NoSuchSignalError)
        with pytest.raises(ValueError):
            z.set_text("VTEXT_A", "漢字")
        with pytest.raises(ValueError):
            z.set_module_parameter(2, 0)
        z.set_module_parameter(0, 255)
    assert not lib.close()  # the session closed it


def test_the_context_manager_closes_on_an_exception(lib, sim, config):
    with pytest.raises(RuntimeError):
        with zrntelvo.cabin(config, library=lib) as z:
            assert z.module_name(0) == "PAÑEL"
            raise RuntimeError("host failure")
    assert not lib.close()


def test_calibration_rewrites_the_started_configuration(lib, sim, config):
    with lib.session(config) as z:
        wait_for("a lever reading", lambda: z.ai_value_for_calibration("LEVER_A") > 0)
        assert z.ai_value_for_calibration("KEY_A") == -1.0
        with pytest.raises(CalibrationError) as unknown:
            z.calibrate("NO_SUCH", 0.5, 4.5)
        assert unknown.value.code == -1
        with pytest.raises(CalibrationError) as digital:
            z.calibrate("KEY_A", 0.5, 4.5)
        assert digital.value.code == 0
        with pytest.raises(CalibrationError) as analogue:
            z.calibrate_digital("LEVER_A", True)
        assert analogue.value.code == -2

        z.calibrate_digital("KEY_B", True)
        assert z.signal_behaviour("KEY_B") == 1
        # The ends take in every reading, so a present one that becomes the centre is valid.
        z.calibrate("LEVER_A", 0.0, 10.0, behaviour=0, deadzone=7)
        assert z.signal_deadzone("LEVER_A") == 7
    text = open(config, "rb").read()
    assert re.search(rb"IP_0_BI=KEY_A,0,KEY_B[,:]1\r\n", text), text
    assert re.search(rb"IP_0_AI=LEVER_A:[0-9.]+:[0-9.]+:7\.0+(@[0-9.]+)?:0\r\n", text), text
    assert b"IP_0_NAME=PA\xd1EL\r\n" in text  # the rest of the file as it was


def test_mapping_access_signal_list_and_wait_for(lib, sim, config):
    with lib.session(config) as z:
        listed = z.signals()
        assert listed[:10] == [
            SignalInfo("LAMP_A", 0, "PAÑEL", ChannelKind.BO, 0, Direction.OUT, SignalType.BO),
            SignalInfo("LAMP_B", 0, "PAÑEL", ChannelKind.BO, 1, Direction.OUT, SignalType.BO),
            SignalInfo("KEY_A", 0, "PAÑEL", ChannelKind.BI, 0, Direction.IN, SignalType.BI),
            SignalInfo("KEY_B", 0, "PAÑEL", ChannelKind.BI, 1, Direction.IN, SignalType.BI),
            SignalInfo("LEVER_A", 0, "PAÑEL", ChannelKind.AI, 0, Direction.IN, SignalType.AI),
            SignalInfo("FAN_A", 0, "PAÑEL", ChannelKind.PWM, 0, Direction.OUT, SignalType.PWM),
            SignalInfo("HORN_A", 0, "PAÑEL", ChannelKind.RELAY, 0, Direction.OUT, SignalType.RELAY),
            SignalInfo("VBIT_A", 1, "BRIDGE", ListKind.OUTPUT_SIGNAL_BIN, 0, Direction.OUT, SignalType.OUTPUT_SIGNAL_BIN),
            SignalInfo("VFLOAT_A", 1, "BRIDGE", ListKind.OUTPUT_SIGNAL_FLOAT, 0, Direction.OUT,
                       SignalType.OUTPUT_SIGNAL_FLOAT),
            SignalInfo("VTEXT_A", 1, "BRIDGE", ListKind.OUTPUT_SIGNAL_CHAR, 0, Direction.OUT,
                       SignalType.OUTPUT_SIGNAL_CHAR),
        ]
        # Then the signals of no module, in name order: ENGINEON, not declared, is one the
        # load adds as a virtual signal.
        rest = listed[10:]
        assert SignalInfo("ENGINEON", None, "", None, None, None, SignalType.VIRTUAL) in rest
        assert [s.name for s in rest] == sorted((s.name for s in rest), key=str.upper)
        assert all(s.module is None for s in rest)
        every = z.signal_names_all()
        assert sorted(every, key=str.upper) == every
        assert "VOID" not in every  # the free-channel mark is no signal
        assert sorted(s.name for s in listed) == sorted(every)

        z["LAMP_A"] = 1
        z["VTEXT_A"] = "Mapa ñ"
        wait_for("the mapped writes", lambda: re.search(rb'PA\xd1EL .* BO 1.*TEXT "Mapa \xf1"', sim(), re.S) is not None)
        assert "KEY_A" in z and "key_a" in z and "NO_SUCH" not in z
        with pytest.raises(KeyError):  # NoSuchSignalError is a KeyError too
            z["NO_SUCH"]
        with pytest.raises(NoSuchSignalError) as unknown:
            z["NO_SUCH"] = 1
        assert "no such signal" in str(unknown.value) and unknown.value.name == "NO_SUCH"

        # The simulator toggles KEY_A: both values come, each within the bound.
        assert z.wait_for("KEY_A", 1, timeout=10.0) == 1.0
        assert z.wait_for("KEY_A", lambda v: v == 0.0, timeout=10.0) == 0.0
        started = time.monotonic()
        with pytest.raises(WaitTimeoutError) as late:
            z.wait_for("LEVER_A", lambda v: v > 1.0, timeout=0.2)  # never: 0..1 after calibration
        assert time.monotonic() - started >= 0.2 and late.value.name == "LEVER_A"
        assert 0.0 <= late.value.value <= 1.0
        with pytest.raises(NoSuchSignalError):
            z.wait_for("NO_SUCH", 0, timeout=5.0)
