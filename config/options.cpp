#include "config/options.h"

#include <string>

#include "config/faults.h"
#include "config/load_scratch.h"
#include "config/values.h"
#include "core/clock.h"
#include "core/numbers.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"

namespace zrn {
namespace {

constexpr const char* kSection = "OTHER_SETTINGS";

// Every read takes the setting's current value as its default: after the resets that is
// the default of the key, and in an overlay file it is what the earlier files gave.
void flag(const IniFile& f, const char* k, bool& v) { v = readFlag(f, kSection, k, v); }
void flag(const IniFile& f, const char* k, Shared<bool>& v) { v = readFlag(f, kSection, k, v.load()); }
void real(const IniFile& f, const char* k, float& v) { v = readReal(f, kSection, k, v); }
void integer(const IniFile& f, const char* k, int32_t& v) { v = readInt(f, kSection, k, v); }
void integer(const IniFile& f, const char* k, Shared<int32_t>& v) { v = readInt(f, kSection, k, v.load()); }

// Integers stored as real numbers; the default is the whole part of the current value.
void integerAsReal(const IniFile& f, const char* k, float& v) {
  v = static_cast<float>(readInt(f, kSection, k, saturatingInt(v)));
}

// A signal name that does not fit its setting is refused whole (a cut name could name
// another signal): the setting keeps its value and the load fails.
template <std::size_t N>
void name(const IniFile& f, const char* k, char (&dst)[N]) {
  std::string v = readText(f, kSection, k, dst);
  noteTextLimit(kSection, k, N - 1);
  if (v.size() > N - 1) {
    logf("Error parseando fichero. Bloque %s. El valor de %s (%.60s) tiene más de %d caracteres. Un nombre "
         "recortado podría nombrar otra señal.",
         kSection, k, v.c_str(), static_cast<int>(N - 1));
    found(Fault::kSettingNameTooLong, v, atMostCharacters(N - 1));
    loadScratch.optionRejected = true;
    return;
  }
  copyText(dst, N, v);
}

// Texts that name no signal are cut to their storage.
template <std::size_t N>
void text(const IniFile& f, const char* k, char (&dst)[N]) {
  std::string v = readText(f, kSection, k, dst);
  noteTextLimit(kSection, k, N - 1);
  if (v.size() > N - 1) {
    logf("Warning parseando fichero. Bloque %s. El valor de %s tiene más de %d caracteres. Se recorta.", kSection,
         k, static_cast<int>(N - 1));
    found(Fault::kTextCut, v, atMostCharacters(N - 1));
  }
  copyText(dst, N, v);
}

// A binding that is not of its form binds the index to nothing: plug order could hand it
// the wrong device.
void binding(const IniFile& f, const char* k, JoystickBinding& b) {
  const std::string v = readText(f, kSection, k, b.value);
  if (v.empty()) {
    b = JoystickBinding{};
    return;
  }
  if (parseJoystickBinding(v.c_str(), &b)) return;
  logf("Warning parseando fichero. Bloque %s. %s=%.60s no es vendedor:producto [serial=|path=|name=texto]; el "
       "joystick no lee ningún dispositivo",
       kSection, k, v.c_str());
  found(Fault::kJoystickDeviceInvalid, v);
  b = JoystickBinding{};
  b.set = b.broken = true;
  copyText(b.value, sizeof b.value, v);
}

struct Option {
  const char* key;
  bool overlay;
  void (*read)(const IniFile&, const char*);
};

// In the order of the file's description; the overlay keys are read again, in this order,
// from the default and the local file.
const Option kOptions[] = {
    {"DEBUG_MODE", true, [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.debugMode); }},
    {"MONITOR_COM_ACTIVATED", true,
     [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.monitorComActivated); }},
    {"MONITOR_COM_PORT", true,
     [](const IniFile& f, const char* k) { text(f, k, cabin.settings.options.monitorComPort); }},
    {"ZAZO_NAME", true, [](const IniFile& f, const char* k) { text(f, k, cabin.settings.options.zazoName); }},
    {"COMM_DELAY", true, [](const IniFile& f, const char* k) { integer(f, k, cabin.settings.options.commDelay); }},
    {"COMM_MODE", true, [](const IniFile& f, const char* k) { integer(f, k, cabin.settings.options.commMode); }},
    {"FORCED_MODE", true, [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.forcedMode); }},
    {"DEAD_ZONE_FOR_CALIBRATION", true,
     [](const IniFile& f, const char* k) { real(f, k, cabin.settings.options.calibrationDeadZone); }},
    {"MIN_RANGE_FOR_CALIBRATION", true,
     [](const IniFile& f, const char* k) { real(f, k, cabin.settings.options.calibrationMinRange); }},
    {"CALIBMODE_ACTIVATION_SIGNALNAME1", true,
     [](const IniFile& f, const char* k) { name(f, k, cabin.settings.options.calibActivationSignal1); }},
    {"CALIBMODE_ACTIVATION_SIGNALNAME2", true,
     [](const IniFile& f, const char* k) { name(f, k, cabin.settings.options.calibActivationSignal2); }},
    {"CALIBMODE_ACTIVATION_SIGNALNAME3", true,
     [](const IniFile& f, const char* k) { name(f, k, cabin.settings.options.calibActivationSignal3); }},
    {"USB_ENABLED", true, [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.usbEnabled); }},
    {"MIT_MODE", true, [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.mitMode); }},
    {"KEY_WITH_BUTTON", true,
     [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.keyWithButton); }},
    {"KEY_WITH_BUTTON_SIGNALNAME", true,
     [](const IniFile& f, const char* k) { name(f, k, cabin.settings.options.keyWithButtonSignal); }},
    {"CLUTCH_SHAKER", true, [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.clutchShaker); }},
    {"CLUTCH_SHAKER_MIN", true,
     [](const IniFile& f, const char* k) { real(f, k, cabin.settings.options.clutchShakerMin); }},
    {"CLUTCH_SHAKER_MAX", true,
     [](const IniFile& f, const char* k) { real(f, k, cabin.settings.options.clutchShakerMax); }},
    {"CLUTCH_SHAKER_GAS", true,
     [](const IniFile& f, const char* k) { real(f, k, cabin.settings.options.clutchShakerGas); }},
    {"FANATEC_BRAKE_MOTOR", true,
     [](const IniFile& f, const char* k) { integerAsReal(f, k, cabin.settings.options.fanatecBrakeMotor); }},
    {"FANATEC_CLUTCH_MOTOR", true,
     [](const IniFile& f, const char* k) { integerAsReal(f, k, cabin.settings.options.fanatecClutchMotor); }},
    {"BRAKE_RETARDER", true, [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.brakeRetarder); }},
    {"BRAKE_RETARDER_WIDTH", true,
     [](const IniFile& f, const char* k) { real(f, k, cabin.settings.options.brakeRetarderWidth); }},
    {"BRAKE_RETARDER_SOUND", true,
     [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.brakeRetarderSound); }},
    {"KOLDRUM_LITE_HACK", false,
     [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.koldrumLiteHack); }},
    {"PARABOLIC_BRAKE", false,
     [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.parabolicBrake); }},
    {"BRAKE_SIGNALNAME", false,
     [](const IniFile& f, const char* k) { name(f, k, cabin.settings.options.brakeSignal); }},
    {"BRAKE_VIRTUALSIGNALNAME", false,
     [](const IniFile& f, const char* k) { name(f, k, cabin.settings.options.brakeVirtualSignal); }},
    {"RAFAGAS_BYPASS", false,
     [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.rafagasBypass); }},
    {"HISTERESIS", true, [](const IniFile& f, const char* k) { real(f, k, cabin.settings.options.histeresis); }},
    {"NON_LINEAL_AI", false, [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.nonLinealAI); }},
    {"OFFSET_VOLTAGE", false,
     [](const IniFile& f, const char* k) { real(f, k, cabin.settings.options.offsetVoltage); }},
    {"SPAN_VOLTAGE", false, [](const IniFile& f, const char* k) { real(f, k, cabin.settings.options.spanVoltage); }},
    {"GAS_BRAKE_COMBINED_PEDALS", false,
     [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.gasBrakeCombinedPedals); }},
    {"GAS_BRAKE_COMBINED_PEDALS_SIGNALNAME", false,
     [](const IniFile& f, const char* k) { name(f, k, cabin.settings.options.gasBrakeCombinedSignal); }},
    {"HACK_VESKAN", false, [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.hackVeskan); }},
    {"HACK_REZIZIV", false, [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.hackReziziv); }},
    {"CAT_STEERING_FORCE", false,
     [](const IniFile& f, const char* k) { real(f, k, cabin.settings.options.catSteeringForce); }},
    // Not in the historic files: the busy-wait stays the default.
    {"LOW_CPU_WAIT", true, [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.lowCpuWait); }},
    // The host watchdog (cabin/host_watchdog.cpp), not in the historic files either; off by
    // default. HOST_TIMEOUT: ms without a write from the host (setValue, FFB_, MP_) after
    // which the cabin is held safe, 0 off. HOST_TIMEOUT_FFB_RAMP: ms over which the force
    // strength falls to 0 before the force is switched off (default 500). HOST_TIMEOUT_
    // MOTION_COMMAND: command code sent to the motion platform on entry (0, 1, 2, 3 or 5;
    // default none). HOST_TIMEOUT_SAFE_VALUES: "NAME:value,..." the outputs send meanwhile,
    // as setValue would write them; outputs not listed send 0.
    {"HOST_TIMEOUT", true,
     [](const IniFile& f, const char* k) { integer(f, k, cabin.settings.watchdog.hostTimeoutMs); }},
    {"HOST_TIMEOUT_FFB_RAMP", true,
     [](const IniFile& f, const char* k) { integer(f, k, cabin.settings.watchdog.ffbRampMs); }},
    {"HOST_TIMEOUT_MOTION_COMMAND", true,
     [](const IniFile& f, const char* k) { integer(f, k, cabin.settings.watchdog.motionCommand); }},
    {"HOST_TIMEOUT_SAFE_VALUES", true,
     [](const IniFile& f, const char* k) {
       cabin.settings.watchdog.safeValues = readText(f, kSection, k, cabin.settings.watchdog.safeValues.c_str());
     }},
    // Joysticks that come and go (cabin/usb_devices.cpp); off or unset by default.
    // USB_VANISHED_RELEASED: a joystick that is lost reads released and centred instead of
    // its last state. JOYSTICK<n>_DEVICE: joystick index n reads the device of these USB
    // ids, "046d:c29b" with " serial=...", " path=..." (port path) or " name=...", wherever
    // it is plugged; unset, index n is the n-th joystick in plug order (zrntelvo-check
    // --devices prints the lines).
    {"USB_VANISHED_RELEASED", true,
     [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.usbDevices.vanishedReleased); }},
    {"JOYSTICK0_DEVICE", true,
     [](const IniFile& f, const char* k) { binding(f, k, cabin.settings.usbDevices.bindings[0]); }},
    {"JOYSTICK1_DEVICE", true,
     [](const IniFile& f, const char* k) { binding(f, k, cabin.settings.usbDevices.bindings[1]); }},
    {"JOYSTICK2_DEVICE", true,
     [](const IniFile& f, const char* k) { binding(f, k, cabin.settings.usbDevices.bindings[2]); }},
    {"JOYSTICK3_DEVICE", true,
     [](const IniFile& f, const char* k) { binding(f, k, cabin.settings.usbDevices.bindings[3]); }},
    {"JOYSTICK4_DEVICE", true,
     [](const IniFile& f, const char* k) { binding(f, k, cabin.settings.usbDevices.bindings[4]); }},
    {"JOYSTICK5_DEVICE", true,
     [](const IniFile& f, const char* k) { binding(f, k, cabin.settings.usbDevices.bindings[5]); }},
    // Not in the historic files either: the diagnostics channel stays off unless asked for.
    {"DIAGNOSTICS_PORT", true,
     [](const IniFile& f, const char* k) { integer(f, k, cabin.settings.options.diagnosticsPort); }},
    // The channel listens on loopback unless DIAGNOSTICS_ADDRESS names another address
    // (0.0.0.0: every one); a viewer beyond this PC must give DIAGNOSTICS_TOKEN.
    {"DIAGNOSTICS_ADDRESS", true,
     [](const IniFile& f, const char* k) { text(f, k, cabin.settings.options.diagnosticsAddress); }},
    {"DIAGNOSTICS_TOKEN", true,
     [](const IniFile& f, const char* k) { text(f, k, cabin.settings.options.diagnosticsToken); }},
};

const Option kLateOptions[] = {
    {"MANETAS_FAKE", false, [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.manetasFake); }},
    {"CAT_STEERING_ACTIVATED", false,
     [](const IniFile& f, const char* k) { flag(f, k, cabin.settings.options.catSteeringActivated); }},
    {"CAT_STEERING_FEEDBACK_MODE", false,
     [](const IniFile& f, const char* k) { integer(f, k, cabin.settings.options.catSteeringFeedbackMode); }},
};

}  // namespace

void readOptions(const IniFile& main) {
  for (const Option& opt : kOptions) opt.read(main, opt.key);
  if (cabin.settings.options.koldrumLiteHack) logf("Detectado comando KOLDRUM_LITE_HACK");
  setLowCpuWait(cabin.settings.options.lowCpuWait);
}

void readLateOptions(const IniFile& main) {
  for (const Option& opt : kLateOptions) opt.read(main, opt.key);
}

void overlayOptions(const IniFile& overlay) {
  for (const Option& opt : kOptions)
    if (opt.overlay) opt.read(overlay, opt.key);
  setLowCpuWait(cabin.settings.options.lowCpuWait);
}

}  // namespace zrn
