// The four configuration value readers. None fails: an absent key gives the default.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/profile.h"

namespace zrn {

int32_t readInt(const IniFile& f, const char* section, const char* key, int32_t def);
bool readFlag(const IniFile& f, const char* section, const char* key, bool def);
float readReal(const IniFile& f, const char* section, const char* key, float def);
// The value, at most 1499 characters, or def when absent.
std::string readText(const IniFile& f, const char* section, const char* key, const char* def);

}  // namespace zrn
