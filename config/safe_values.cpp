/*
 * Turns the host watchdog's text settings into numbers stored in the signal records.
 * resolveSafeValues settles the motion command and the force ramp, then cuts the list at its
 * commas and hands each non-empty entry to resolveOne, which checks it, finds the signal and fills
 * its record. A bad entry is logged, reported as a fault and skipped, so the entries after it
 * still count. It works on the shared cabin state, so settings and signals must be loaded first.
 */
#include "config/safe_values.h"

#include <string>
#include <string_view>

#include "config/faults.h"
#include "config/values.h"
#include "core/log.h"
#include "core/signals.h"
#include "core/state.h"

namespace zrn {
namespace {

constexpr const char* kKey = "HOST_TIMEOUT_SAFE_VALUES";

std::string_view trimmed(std::string_view v) noexcept {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// These signal types alone may carry a safe value; a new output type must be added here or its
// entries are refused as unknown.
bool isOutput(const SignalRecord& r) noexcept {
  switch (r.signalType.load()) {
    case kBO:
    case kPWM:
    case kRELAY:
    case kOutputSignalBin:
    case kOutputSignalFloat: return true;
    default: return false;
  }
}

bool resolveOne(std::string_view entry) noexcept {
  const std::size_t colon = entry.find(':');
  // Without a colon, substr(0, npos) takes the whole entry as the name, and the number stays
  // empty, which the form check refuses.
  const std::string_view name = trimmed(entry.substr(0, colon));
  const std::string_view number =
      colon == std::string_view::npos ? std::string_view() : trimmed(entry.substr(colon + 1));
  // The view has no terminating null, so the log's %s needs this copy, cut at 60 characters.
  const std::string shown(entry.substr(0, 60));
  // The whole text must be a number: for "0.5x" the reader takes 3 of 4 characters, so the entry
  // is refused. An empty number would pass that comparison as 0 == 0, hence its own test.
  if (name.empty() || number.empty() || leadingRealLength(number) != number.size()) {
    logf("Warning parseando fichero. Bloque OTHER_SETTINGS. %s: \"%s\" no es NOMBRE:valor; se ignora", kKey,
         shown.c_str());
    notePlaceKey("OTHER_SETTINGS", kKey);
    found(Fault::kSafeValueForm, entry);
    return false;
  }
  SignalRecord* r = cabin.signals.find(name);
  if (!r || !isOutput(*r)) {
    logf("Warning parseando fichero. Bloque OTHER_SETTINGS. %s: %s no es una salida declarada; se ignora", kKey,
         shown.c_str());
    notePlaceKey("OTHER_SETTINGS", kKey);
    found(Fault::kSafeValueUnknown, entry);
    return false;
  }
  const HostWrite w = hostWrite(*r, narrowToFloat(parseLeadingReal(number)));
  r->safeRaw = w.rawValue;
  r->safeValue = w.valueValue;
  return true;
}

}  // namespace

void resolveSafeValues() noexcept {
  // Noted before the early return, so an observer learns the bounds even with the timeout off.
  noteBounds("OTHER_SETTINGS", "HOST_TIMEOUT_FFB_RAMP", 0, 1e31);  // below 0 counts as 0
  if (cabin.settings.watchdog.hostTimeoutMs <= 0) return;
  // -1 means no command and passes without a warning; a 4, for example, is logged and becomes -1.
  if (cabin.settings.watchdog.motionCommand != -1 && cabin.settings.watchdog.motionCommand != 0 &&
      cabin.settings.watchdog.motionCommand != 1 && cabin.settings.watchdog.motionCommand != 2 &&
      cabin.settings.watchdog.motionCommand != 3 && cabin.settings.watchdog.motionCommand != 5) {
    logf(
        "Warning parseando fichero. Bloque OTHER_SETTINGS. HOST_TIMEOUT_MOTION_COMMAND %d no es un comando de la "
        "plataforma (0, 1, 2, 3, 5); no se envía ninguno",
        cabin.settings.watchdog.motionCommand);
    notePlaceKey("OTHER_SETTINGS", "HOST_TIMEOUT_MOTION_COMMAND");
    found(Fault::kSafeMotionCommand, std::to_string(cabin.settings.watchdog.motionCommand));
    cabin.settings.watchdog.motionCommand = -1;
  }
  if (cabin.settings.watchdog.ffbRampMs < 0) cabin.settings.watchdog.ffbRampMs = 0;
  std::string_view list = cabin.settings.watchdog.safeValues;
  int listed = 0;
  // For "A:1,,B:0" the passes see "A:1", an empty entry that is skipped silently, and "B:0". After
  // the last comma the list becomes empty and the loop ends.
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view entry = trimmed(list.substr(0, comma));
    if (!entry.empty() && resolveOne(entry)) ++listed;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  logf(
      "Watchdog del host: %d ms sin escrituras llevan la cabina al estado seguro (rampa de fuerza %d ms, comando "
      "de plataforma %d, %d valores seguros declarados)",
      cabin.settings.watchdog.hostTimeoutMs, cabin.settings.watchdog.ffbRampMs, cabin.settings.watchdog.motionCommand,
      listed);
}

}  // namespace zrn
