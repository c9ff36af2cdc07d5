#include "core/info.h"
// PLACEHOLDER: replaced by the information exports.
namespace zrn {
int moduleNumber() noexcept { return 0; }
const char* moduleName(int) noexcept { return ""; }
const char* moduleIP(int) noexcept { return ""; }
int moduleStatus(int) noexcept { return -1; }
int moduleLastComm(int) noexcept { return -1; }
int moduleNumberOfPackets(int) noexcept { return -1; }
int moduleParameter(int, int) noexcept { return -1; }
bool setModuleParameter(int, int) noexcept { return false; }
const char* signalName(int, int, int) noexcept { return "END"; }
int signalParameter(const char*, int) noexcept { return -1; }
const char* zazoName() noexcept { return ""; }
}
