/*
 * Turns a Fault code into the fixed severity and texts that a finding is reported with. A reader
 * calls found(), which fetches the entry through faultKind and passes it to noteFinding with the
 * offending value. Some entries leave the allowed text empty because the limit depends on the
 * field being read; the caller can then supply it, for instance from atMostCharacters. Table and
 * enum are tied by position alone, so they must change together.
 */
#include "config/faults.h"

#include <cstdio>

namespace zrn {
namespace {

// Short names keep the table rows readable. The severity in a row is the usual one: for an overlay
// file the loader reports path-too-long as a warning through noteFindingAs.
constexpr Severity F = Severity::kFatal;
constexpr Severity W = Severity::kWarning;

// In the order of Fault.
constexpr FindingKind kKinds[] = {
    {"file-missing", F, "the main configuration file cannot be found or opened", "",
     "check the path given to the start (relative paths start at the host's working folder)"},
    {"file-not-regular", F, "this is not a regular file (a device, a FIFO or a folder): the library refuses it", "",
     ""},
    {"file-too-large", F, "the file is larger than the library reads", "at most 16 MiB", ""},
    {"path-too-long", F, "the path of the file is too long", "at most 254 characters", ""},
    {"module-count-range", F, "the number of modules is out of range", "1 to 14", ""},
    {"key-missing", F, "the key is missing", "", ""},
    {"address-invalid", F, "not a valid IPv4 address of a host",
     "a.b.c.d, at most 15 characters, not 0.x.x.x, multicast or broadcast", ""},
    {"module-name-cut", W, "the module name is cut", "", ""},
    {"port-range", F, "the port is out of range", "1 to 65535", ""},
    {"list-missing", F, "the key is missing",
     "", "write it with an empty value when the module has no such signals"},
    {"list-too-long", F, "the list is longer than the loader reads", "", ""},
    {"name-too-long", F, "a signal name is too long", "", ""},
    {"signal-duplicate", F, "a signal name is declared twice", "", ""},
    {"signal-limit", F, "more signals of this kind than the library holds", "", ""},
    {"channel-limit", F, "more channels than a module has", "", ""},
    {"field-missing", F, "a field of a declaration is missing", "", ""},
    {"digital-value-invalid", F, "a digital signal's value must be 0 (normal) or 1 (inverted)", "0 or 1", ""},
    {"analogue-min-range", F, "an analogue minimum is out of range", "", ""},
    {"analogue-max-range", F, "an analogue maximum is out of range", "", ""},
    {"analogue-min-above-max", F, "an analogue minimum is not below its maximum", "", ""},
    {"analogue-deadzone-range", F, "an analogue dead zone is out of range", "0 to 100", ""},
    {"analogue-center-range", F, "an analogue centre is out of range", "between the minimum and the maximum", ""},
    {"analogue-behaviour-invalid", F, "an analogue behaviour is not allowed", "0, 1, 2, 3 or 4", ""},
    {"pwm-factor-range", F, "a PWM factor is out of range", "0 to 1", ""},
    {"void-reserved", F, "the name VOID is reserved for free channels", "", "give the signal another name"},
    {"mapping-invalid", F, "a mapped input's declaration is malformed", "", ""},
    {"setting-name-too-long", F, "the signal name is too long: cut, it could name another signal", "", ""},
    {"text-cut", W, "the text is cut", "", ""},
    {"joystick-device-invalid", W, "not a joystick device: the joystick reads no device",
     "vendor:product, then serial=, path= or name=", "zrntelvo-check --devices prints the lines"},
    {"calibrator-address-invalid", W, "not a valid IPv4 address of a host: the earlier address is kept",
     "a.b.c.d", ""},
    {"safe-value-form", W, "a safe value is not NAME:value: it is ignored", "NAME:value,...", ""},
    {"safe-value-unknown", W, "a safe value names no declared output: it is ignored", "", ""},
    {"safe-motion-command", W, "not a command of the motion platform: none is sent", "0, 1, 2, 3 or 5", ""},
    {"virtual-nameless", W, "a configured virtual signal has no name and is not declared", "", ""},
    {"declared-virtual-ignored", W,
     "this signal must be virtual in the mode switched on: its declaration is ignored", "", ""},
    {"engineon-implicit", W, "no signal ENGINEON is declared: it is added as a virtual signal", "",
     "declare ENGINEON where the host's engine-running state belongs"},
};
// Stops the build when a Fault is added without a row, or a row without a Fault. It compares
// counts only: two swapped rows still compile and would report the wrong text, so insert a new row
// at the position its enumerator has.
static_assert(sizeof kKinds / sizeof kKinds[0] == static_cast<std::size_t>(Fault::kCount));

}  // namespace

// Indexes the table directly with no range check, so kCount, one past the last row, must not be
// passed. The reference stays valid for the whole run.
const FindingKind& faultKind(Fault f) noexcept { return kKinds[static_cast<int>(f)]; }

const char* atMostCharacters(std::size_t n) noexcept {
  // Each thread has its own buffer, and the next call on that thread overwrites it. Use or copy
  // the text before calling again; two results held together would both show the later number.
  thread_local char text[40];
  // The longest 64-bit count has 20 digits: 8 + 20 + 11 characters and the terminator fill the 40
  // bytes exactly.
  std::snprintf(text, sizeof text, "at most %zu characters", n);
  return text;
}

}  // namespace zrn
