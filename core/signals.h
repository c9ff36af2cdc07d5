// Signal access by name: the exported read and writes and the internal forms.
#pragma once

#include <cstdint>

namespace zrn {

struct SignalRecord;

// What setValue stores into a record for a value: rawValue when raw, value when value.
struct HostWrite {
  bool raw = false, value = false;
  int32_t rawValue = 0;
  float valueValue = 0.0f;
};
HostWrite hostWrite(const SignalRecord& r, float value) noexcept;

float readSignal(const char* name) noexcept;              // value, or -1 when absent
bool writeSignal(const char* name, float value) noexcept; // true when the name exists
bool setValue(const char* name, float value) noexcept;
bool setValueChar(const char* name, const char* text) noexcept;

}  // namespace zrn
