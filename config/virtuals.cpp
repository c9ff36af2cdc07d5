// Step 9 of the load: the signals no module carries. Retarder and key-button names
// replace explicit declarations; configured virtual names must be free.
#include <string_view>

#include "config/devices.h"
#include "config/loader_steps.h"
#include "config/setting_readers.h"
#include "config/settings.h"
#include "core/log.h"
#include "core/records.h"

namespace zrn {
namespace {

constexpr const char* kDuplicate =
    "Error parseando fichero. Revise declaración de señales virtuales. Señal %s duplicada. Una virtual no se "
    "puede llamar como una real. Si no ha declarado explicitamente la señal, es posible que este nombre de señal "
    "este reservado.";
constexpr const char* kFfbDuplicate =
    "Error parseando fichero. Revise declaración de señales virtuales. FFB_SMARTDEADZONE_ENABLED=true y señal %s "
    "duplicada. Una virtual no se puede llamar como una real. Si no ha declarado explicitamente la señal, es "
    "posible que este nombre de señal este reservado.";

void addVirtual(std::string_view name) {
  if (SignalRecord* r = signalMap.insert(name)) r->signalType = kVirtual;
}

// A virtual of a configured or reserved name: the name must be free. A setting left empty
// names no signal: nothing is added and the feature finds no signal to work on.
bool addFreshVirtual(const char* name, const char* duplicateMessage, bool* added = nullptr) {
  if (added) *added = false;
  if (name[0] == '\0') {
    logf("Warning parseando fichero. Revise declaración de señales virtuales. Una señal virtual configurada no "
         "tiene nombre y no se declara.");
    return true;
  }
  if (signalMap.find(name)) {
    logf(duplicateMessage, name);
    return false;
  }
  addVirtual(name);
  if (added) *added = true;
  return true;
}

void forgetInNameTables(const char* name) {
  static constexpr int kKinds[] = {kKindBO, kKindBI, kKindAI, kKindPWM, kKindRELAY};
  for (auto& module : channelNames)
    for (int kind : kKinds)
      for (auto& slot : module[kind])
        if (equalsIgnoreCase(slot, name)) copyText(slot, sizeof slot, "VOID");
}

void brakeRetarderSignals() {
  static constexpr const char* kNames[] = {"RET1", "RET2", "RET3", "RET4", "RET5"};
  for (const char* n : kNames) {
    if (!signalMap.find(n)) continue;
    signalMap.erase(n);
    forgetInNameTables(n);
    logf("Warning parseando fichero. Se ha activado la función BRAKERETARDER y sin embargo %s esta declarada "
         "explicitamente. En este modo estas señales deben ser virtuales y por tanto no pueden ser declaradas. Se "
         "obviará la declaración explicita",
         n);
  }
  for (const char* n : kNames) addVirtual(n);
}

void keyButtonSignals() {
  static constexpr const char* kNames[] = {"KEY1", "KEY2"};
  for (const char* n : kNames) {
    if (!signalMap.find(n)) continue;
    signalMap.erase(n);
    logf("Warning parseando fichero. Se ha activado la función KEY_WITH_BUTTON y sin embargo %s esta declarada "
         "explicitamente. En este modo estas señales deben ser virtuales y por tanto no pueden ser declaradas. Se "
         "obviará la declaración explicita",
         n);
  }
  for (const char* n : kNames) addVirtual(n);
}

// The gear signal of the first enabled method, with its registration line.
bool gearSignal() {
  const char* name = nullptr;
  const char* mode = nullptr;
  if (gearLever.gear) name = gearLever.gearName, mode = "TELVO";
  else if (gearDevices.usbGear) name = gearDevices.usbGearSignal, mode = "USB";
  else if (gearDevices.keyboardGear) name = gearDevices.keyboardGearSignal, mode = "KEYBOARD";
  if (!name) return true;
  bool added = false;
  if (!addFreshVirtual(name, kDuplicate, &added)) return false;
  if (added)
    logf("Registrada señal %s como señal virtual para manejo de cambio de marchas en modo %s", name, mode);
  return true;
}

bool configuredVirtuals() {
  const GearLockSettings& g = gearLockSettings;
  return addFreshVirtual(g.activationVirtualSignal, kDuplicate) &&
         addFreshVirtual(g.gearEngagedVirtualSignal, kDuplicate) &&
         addFreshVirtual(g.rpmVirtualSignal, kDuplicate) && gearSignal() &&
         addFreshVirtual(g.splitterVirtualSignal, kDuplicate) && addFreshVirtual(g.gamaVirtualSignal, kDuplicate) &&
         (!ffbSettings.smartDeadzoneEnabled || addFreshVirtual(ffbSettings.virtualSignalName, kFfbDuplicate)) &&
         (!options.parabolicBrake || addFreshVirtual(options.brakeVirtualSignal, kDuplicate));
}

void engineOn() {
  if (signalMap.find("ENGINEON")) return;
  addVirtual("ENGINEON");
  logf("Warning parseando fichero. No existe señal ENGINEON declarada explicitamente. Se incluye en el mapa de "
       "señales virtuales.");
}

bool bodyTracking() {
  if (!motorbikeSettings.kinectModeMotorbike) return true;
  logf("Declarado modo KINECT para moto. Declarando señales virtuales para RWEIGHT, LWEIGHT, KINECT_DEVICE_FOUND, "
       "KINECT_BODY_LEAN, KINECT_BODY_FOUND, KINECT_BODY_POS. No declare estas señales explicitamente en el "
       "fichero.");
  static constexpr const char* kNames[] = {"RWEIGHT",           "LWEIGHT",         "KINECT_BODY_LEAN",
                                           "KINECT_BODY_FOUND", "KINECT_BODY_POS", "KINECT_DEVICE_FOUND"};
  for (const char* n : kNames)
    if (!addFreshVirtual(n, kDuplicate)) return false;
  return true;
}

bool steeringFeedback() {
  if (!options.catSteeringActivated) return true;
  logf("CAT_STEERING activo. Declarando señal STEER_POS_ACT para recepción feedback posición mando.");
  return addFreshVirtual("STEER_POS_ACT", kDuplicate);
}

}  // namespace

bool finishSettingsAndVirtuals() {
  clampClutchFeedback();
  // A setting rejected while the files were read (its message already logged).
  if (settingErrorPending()) return false;
  if (options.brakeRetarder) brakeRetarderSignals();
  if (options.keyWithButton) keyButtonSignals();
  if (!configuredVirtuals()) return false;
  engineOn();
  return bodyTracking() && steeringFeedback();
}

}  // namespace zrn
