// Once every file is read: the signals no module carries. Retarder and key-button names
// replace explicit declarations; configured virtual names must be free.
#include <string_view>

#include "config/devices.h"
#include "config/faults.h"
#include "config/load_scratch.h"
#include "config/loader_steps.h"
#include "config/setting_readers.h"
#include "config/values.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"

namespace zrn {
namespace {

// Settles the signals that exist only in the map, in two ways. Retarder and key-button names that
// an enabled option takes over are erased if declared and added again as virtual; the other names,
// configured or fixed, must be free, and the first one already taken ends the run with false. Both
// ways work on the shared cabin.signals, so a name added by one step counts as taken for the steps
// after it. ENGINEON is the lenient case: a declared one stays and a missing one is added.
constexpr const char* kDuplicate =
    "Error parseando fichero. Revise declaración de señales virtuales. Señal %s duplicada. Una virtual no se "
    "puede llamar como una real. Si no ha declarado explicitamente la señal, es posible que este nombre de señal "
    "este reservado.";
constexpr const char* kFfbDuplicate =
    "Error parseando fichero. Revise declaración de señales virtuales. FFB_SMARTDEADZONE_ENABLED=true y señal %s "
    "duplicada. Una virtual no se puede llamar como una real. Si no ha declarado explicitamente la señal, es "
    "posible que este nombre de señal este reservado.";

// Makes no check of its own, so callers first see that the name is free, by a find or by erasing
// the old record.
void addVirtual(std::string_view name) {
  if (SignalRecord* r = cabin.signals.insert(name)) r->signalType = kVirtual;
}

// A virtual of a configured or reserved name: the name must be free. A setting left empty
// names no signal: nothing is added and the feature finds no signal to work on.
bool addFreshVirtual(const char* name, const char* duplicateMessage, bool* added = nullptr) {
  // Cleared before the early returns, because true covers both an added signal and a skipped empty
  // name; this flag tells them apart.
  if (added) *added = false;
  if (name[0] == '\0') {
    logf("Warning parseando fichero. Revise declaración de señales virtuales. Una señal virtual configurada no "
         "tiene nombre y no se declara.");
    notePlaceKey("", "");  // checked after every file: the setting's file is not known
    found(Fault::kVirtualNameless);
    return true;
  }
  if (cabin.signals.find(name)) {
    // The message is itself the format string, so each one passed in must hold exactly one %s.
    logf(duplicateMessage, name);
    notePlaceKey("", "");
    found(Fault::kSignalDuplicate, name, "", "a virtual signal cannot take the name of a declared one");
    return false;
  }
  addVirtual(name);
  if (added) *added = true;
  return true;
}

// Channels refer to signals by name, so erasing the record alone would leave a channel tied to the
// name that is added again as virtual. The walk goes on after a match: a name given to two
// channels becomes VOID in both.
void forgetInNameTables(const char* name) {
  static constexpr int kKinds[] = {kKindBO, kKindBI, kKindAI, kKindPWM, kKindRELAY};
  for (int module = 0; module < kMaxModules; ++module)
    for (int kind : kKinds)
      for (int ch = 0; ch < kChannelsPerKind; ++ch)
        if (equalsIgnoreCase(cabin.names.channel(module, kind, ch), name))
          cabin.names.setChannel(module, kind, ch, "VOID");
}

// With only RET2 declared, the first pass erases it, voids its channels and logs one warning; the
// second pass then adds all five names.
void brakeRetarderSignals() {
  static constexpr const char* kNames[] = {"RET1", "RET2", "RET3", "RET4", "RET5"};
  for (const char* n : kNames) {
    if (!cabin.signals.find(n)) continue;
    cabin.signals.erase(n);
    forgetInNameTables(n);
    logf("Warning parseando fichero. Se ha activado la función BRAKERETARDER y sin embargo %s esta declarada "
         "explicitamente. En este modo estas señales deben ser virtuales y por tanto no pueden ser declaradas. Se "
         "obviará la declaración explicita",
         n);
    notePlaceKey("OTHER_SETTINGS", "BRAKE_RETARDER");
    found(Fault::kDeclaredVirtualIgnored, n);
  }
  for (const char* n : kNames) addVirtual(n);
}

// A declared KEY1 or KEY2 costs a warning, not the load: nothing is returned that could stop it.
void keyButtonSignals() {
  static constexpr const char* kNames[] = {"KEY1", "KEY2"};
  for (const char* n : kNames) {
    if (!cabin.signals.find(n)) continue;
    cabin.signals.erase(n);
    logf("Warning parseando fichero. Se ha activado la función KEY_WITH_BUTTON y sin embargo %s esta declarada "
         "explicitamente. En este modo estas señales deben ser virtuales y por tanto no pueden ser declaradas. Se "
         "obviará la declaración explicita",
         n);
    notePlaceKey("OTHER_SETTINGS", "KEY_WITH_BUTTON");
    found(Fault::kDeclaredVirtualIgnored, n);
  }
  for (const char* n : kNames) addVirtual(n);
}

// The gear signal of the first enabled method, with its registration line.
bool gearSignal() {
  const char* name = nullptr;
  const char* mode = nullptr;
  // The order is the priority: with both gear and usbGear set, only gearName is added, in mode
  // TELVO. The three names all default to GEAR, so adding more than one would end in a duplicate.
  if (cabin.settings.gearLever.gear)
    name = cabin.settings.gearLever.gearName, mode = "TELVO";
  else if (cabin.settings.gearDevices.usbGear)
    name = cabin.settings.gearDevices.usbGearSignal, mode = "USB";
  else if (cabin.settings.gearDevices.keyboardGear)
    name = cabin.settings.gearDevices.keyboardGearSignal, mode = "KEYBOARD";
  // No gear method enabled is a valid setup, not a failure.
  if (!name) return true;
  bool added = false;
  if (!addFreshVirtual(name, kDuplicate, &added)) return false;
  if (added)
    logf("Registrada señal %s como señal virtual para manejo de cambio de marchas en modo %s", name, mode);
  return true;
}

bool configuredVirtuals() {
  // The chain stops at the first taken name, so later ones are neither added nor reported. Two
  // settings sharing a name also collide: with the keyboard gear on as GEAR, a gamaVirtualSignal
  // of GEAR is refused, since gearSignal has already added it.
  return addFreshVirtual(cabin.settings.gearLock.activationVirtualSignal, kDuplicate) &&
         addFreshVirtual(cabin.settings.gearLock.gearEngagedVirtualSignal, kDuplicate) &&
         addFreshVirtual(cabin.settings.gearLock.rpmVirtualSignal, kDuplicate) && gearSignal() &&
         addFreshVirtual(cabin.settings.gearLock.splitterVirtualSignal, kDuplicate) &&
         addFreshVirtual(cabin.settings.gearLock.gamaVirtualSignal, kDuplicate) &&
         (!cabin.settings.ffb.smartDeadzoneEnabled ||
          addFreshVirtual(cabin.settings.ffb.virtualSignalName, kFfbDuplicate)) &&
         (!cabin.settings.options.parabolicBrake ||
          addFreshVirtual(cabin.settings.options.brakeVirtualSignal, kDuplicate));
}

// Runs after the configured names, so one of them called ENGINEON is found here and kept; run
// earlier, this step would make that setting a duplicate.
void engineOn() {
  if (cabin.signals.find("ENGINEON")) return;
  addVirtual("ENGINEON");
  logf("Warning parseando fichero. No existe señal ENGINEON declarada explicitamente. Se incluye en el mapa de "
       "señales virtuales.");
  notePlaceKey("", "");
  found(Fault::kEngineOnImplicit);
}

bool bodyTracking() {
  if (!cabin.settings.motorbike.kinectModeMotorbike) return true;
  logf("Declarado modo KINECT para moto. Declarando señales virtuales para RWEIGHT, LWEIGHT, KINECT_DEVICE_FOUND, "
       "KINECT_BODY_LEAN, KINECT_BODY_FOUND, KINECT_BODY_POS. No declare estas señales explicitamente en el "
       "fichero.");
  static constexpr const char* kNames[] = {"RWEIGHT",           "LWEIGHT",         "KINECT_BODY_LEAN",
                                           "KINECT_BODY_FOUND", "KINECT_BODY_POS", "KINECT_DEVICE_FOUND"};
  // Names added before a failure stay in the map: if KINECT_BODY_LEAN is taken, RWEIGHT and
  // LWEIGHT are already there when false is returned.
  for (const char* n : kNames)
    if (!addFreshVirtual(n, kDuplicate)) return false;
  return true;
}

bool steeringFeedback() {
  if (!cabin.settings.options.catSteeringActivated) return true;
  logf("CAT_STEERING activo. Declarando señal STEER_POS_ACT para recepción feedback posición mando.");
  return addFreshVirtual("STEER_POS_ACT", kDuplicate);
}

}  // namespace

bool finishSettingsAndVirtuals() {
  clampClutchFeedback();
  // A setting rejected while the files were read (its message already logged).
  if (loadScratch.settingRejected) return false;
  // Replacement comes before the configured names, so it erases only what was there before this
  // step. A configured virtual called RET1 is then refused as a duplicate instead of being erased
  // and replaced.
  if (cabin.settings.options.brakeRetarder) brakeRetarderSignals();
  if (cabin.settings.options.keyWithButton) keyButtonSignals();
  if (!configuredVirtuals()) return false;
  engineOn();
  return bodyTracking() && steeringFeedback();
}

}  // namespace zrn
