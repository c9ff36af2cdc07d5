// How the monitor names what the records hold: the signals of the loaded cabin, their kind,
// module, direction and value as a host reads them. Shared by the terminal view and the
// dashboard.
#pragma once
#include <string>
#include <vector>

#include "core/records.h"
#include "tools/monitor/dashboard.h"

namespace zrn::monitor {

const char* kindName(int signalType);
// The kind of a signal from its codes: a joystick or key mapping names its source.
const char* kindOf(int signalType, int inputType, int inputCode);
// The kind shown for a record: a joystick or key mapping names its source.
const char* kindOf(const SignalRecord& r);
bool isOutput(int signalType);
bool isText(int signalType);
std::string textOf(const SignalRecord& r);
// The module's name, "joystick" or "keyboard" for mapped signals, empty for virtual ones.
std::string moduleOf(const SignalRecord& r);
const char* directionOf(int signalType);  // "in", "out" or "" (virtual)
const char* directionOf(const SignalRecord& r);
// A value as the host reads it; digital outputs show what was written (their records keep
// it as the raw bit, the host's reads give the input side's field).
float shownValue(const SignalRecord& r);
// The signals of the loaded cabin, in the map's order, without the free-channel placeholder:
// module signals, virtual ones, and those only a joystick or a key drives (they keep the
// free type, their input type tells them apart).
std::vector<SignalRecord*> cabinSignals();
// What the dashboard shows of a signal, from the codes of its record (here or sent over the
// diagnostics channel); moduleName as moduleOf gives it.
SignalInfo describeSignal(const std::string& name, int signalType, int inputType, int inputCode,
                          const std::string& moduleName, float calMin, float calMax);

}  // namespace zrn::monitor
