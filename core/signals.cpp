#include "core/signals.h"
// PLACEHOLDER: replaced by signal access.
namespace zrn {
float readSignal(const char*) noexcept { return -1; }
bool writeSignal(const char*, float) noexcept { return false; }
float getValue(const char*) noexcept { return -1; }
bool setValue(const char*, float) noexcept { return false; }
bool setValueChar(const char*, const char*) noexcept { return false; }
}
