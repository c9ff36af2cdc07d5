// How the monitor names what the records hold: the signals of the loaded cabin, their kind,
// module, direction and value as a host reads them. Shared by the terminal view and the
// dashboard.
#pragma once
#include <string>
#include <vector>

#include "core/records.h"

namespace zrn::monitor {

const char* kindName(int signalType);
// The kind shown for a record: a joystick or key mapping names its source.
const char* kindOf(const SignalRecord& r);
bool isOutput(int signalType);
bool isText(int signalType);
std::string textOf(const SignalRecord& r);
// The module's name, "joystick" or "keyboard" for mapped signals, empty for virtual ones.
std::string moduleOf(const SignalRecord& r);
const char* directionOf(const SignalRecord& r);  // "in", "out" or "" (virtual)
// A value as the host reads it; digital outputs show what was written (their records keep
// it as the raw bit, the host's reads give the input side's field).
float shownValue(const SignalRecord& r);
// The signals of the loaded cabin, in the map's order, without the free-channel placeholder:
// module signals, virtual ones, and those only a joystick or a key drives (they keep the
// free type, their input type tells them apart).
std::vector<SignalRecord*> cabinSignals();

}  // namespace zrn::monitor
