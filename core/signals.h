// Signal access by name: the exported read and writes and the internal forms.
#pragma once

namespace zrn {

float readSignal(const char* name) noexcept;              // value, or -1 when absent
bool writeSignal(const char* name, float value) noexcept; // true when the name exists
float getValue(const char* name) noexcept;                // with the special names
bool setValue(const char* name, float value) noexcept;
bool setValueChar(const char* name, const char* text) noexcept;

}  // namespace zrn
