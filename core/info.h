// Module and signal information for diagnostics; indexes outside the tables answer safely.
#pragma once

namespace zrn {

int moduleNumber() noexcept;
const char* moduleName(int module) noexcept;
const char* moduleIP(int module) noexcept;
int moduleStatus(int module) noexcept;
int moduleLastComm(int module) noexcept;
int moduleNumberOfPackets(int module) noexcept;
int moduleParameter(int module, int kind) noexcept;
bool setModuleParameter(int position, int value) noexcept;
const char* signalName(int module, int kind, int channel) noexcept;
// The index-th signal of the map in name order (case-insensitive); "END" past the last.
const char* signalNameAt(int index) noexcept;
int signalParameter(const char* name, int kind) noexcept;
const char* zazoName() noexcept;

}  // namespace zrn
