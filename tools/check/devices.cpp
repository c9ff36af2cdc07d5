/*
 * Lists the plugged-in joysticks with the index each would get, and returns that as plain text.
 * The configuration is loaded first, so that its bindings are in place before the positions are
 * worked out. The same device list then feeds both the table and the binding lines, which keeps
 * the two in step.
 */
#include "devices.h"

#include <cstdarg>
#include <cstdio>

#include "cabin/usb_devices.h"
#include "check.h"
#include "core/state.h"
#include "platform/platform.h"
#include "run/lifecycle.h"

namespace zrn::check {
namespace {

std::string formatted(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* fmt, ...) {
  // Longer text is cut to 599 characters plus the terminating null.
  char line[600];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  return line;
}

const char* orDash(const char* s) { return s[0] ? s : "-"; }

}  // namespace

std::string deviceReport(const std::vector<std::string>& paths) {
  std::string out;
  const std::string main = paths.empty() ? "./ZRNTelvoConfig.ini" : paths[0];
  resetCabin();
  if (platform::fileExists(main.c_str())) {
    const Report r = checkConfiguration(paths);
    out += r.ok ? "Bindings from " + main + "\n" : "Configuration " + main + " does not load: plug order only\n";
    // A failed load may leave part of its bindings behind, and the line above has just promised
    // plug order only.
    if (!r.ok) resetCabin();
  } else {
    out += "No configuration at " + main + ": plug order only\n";
  }
  platform::JoystickIdentity list[platform::kJoystickIds];
  const int n = platform::joystickList(list, static_cast<int>(platform::kJoystickIds));
  if (n == 0) return out + "No joystick plugged in.\n";
  int pos[kJoysticks];
  joystickPositions(list, n, pos);
  int index[platform::kJoystickIds];
  // pos goes from index to joystick id; this turns it round, with -1 for a device that got no
  // index. If pos[2] is 5, the device whose id is 5 gets index 2.
  for (int k = 0; k < n; ++k) {
    index[k] = -1;
    for (int i = 0; i < kJoysticks; ++i)
      if (pos[i] == static_cast<int>(list[k].id)) index[k] = i;
  }
  out += formatted("%-6s %-9s %-15s %-20s %-32s %s\n", "index", "joystick", "vendor:product", "serial", "path", "name");
  for (int k = 0; k < n; ++k) {
    const platform::JoystickIdentity& d = list[k];
    char ids[16];
    // Four hex digits each, zero-padded: vendor 0x12 and product 0xab give 0012:00ab.
    std::snprintf(ids, sizeof ids, "%04x:%04x", d.vendor, d.product);
    out += formatted("%-6s %-9u %-15s %-20s %-32s %s\n", index[k] >= 0 ? std::to_string(index[k]).c_str() : "-", d.id,
                     ids, orDash(d.serial), orDash(d.path), orDash(d.name));
  }
  out += "\nLines for OTHER_SETTINGS that keep each index on its device wherever it is plugged:\n";
  for (int k = 0; k < n; ++k) {
    char binding[300];
    formatJoystickBinding(list[k], binding, sizeof binding);
    if (index[k] >= 0)
      out += formatted("JOYSTICK%d_DEVICE=%s\n", index[k], binding);
    else
      out += formatted("# joystick %u has no index (0 to 5 are taken or bound elsewhere): JOYSTICK<n>_DEVICE=%s\n",
                    list[k].id, binding);
  }
  return out;
}

}  // namespace zrn::check
