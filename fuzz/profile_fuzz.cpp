// The INI reader on any bytes: parse, then look keys up the way the loader does.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zrn::IniFile f;
  f.parse(text);
  // Every header and key-looking run of the input is looked up, in both cases.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '[') continue;
    const std::size_t end = text.find(']', i);
    if (end == std::string_view::npos) break;
    const std::string_view section = text.substr(i + 1, end - i - 1);
    const bool has = f.hasSection(section);
    // The line after the header, up to its "=", as a key of that section.
    const std::size_t nl = text.find('\n', end);
    if (nl == std::string_view::npos) continue;
    const std::size_t eq = text.find('=', nl);
    const std::size_t next = text.find('\n', nl + 1);
    if (eq == std::string_view::npos || (next != std::string_view::npos && next < eq)) continue;
    if (f.find(section, text.substr(nl + 1, eq - nl - 1)) && !has) {
      std::fprintf(stderr, "a key was found in a section that does not exist\n");
      std::abort();
    }
  }
  f.find("OTHER_SETTINGS", "COMM_MODE");
  return 0;
}
