// Input-device and gear settings: the calibrator address, the USB and keyboard mapped
// signals, the keyboard and USB gear keys and the two-axis lever keys.
#include "config/devices.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/declarations.h"
#include "config/faults.h"
#include "config/loader_steps.h"
#include "config/setting_readers.h"
#include "config/values.h"
#include "core/log.h"
#include "core/records.h"
#include "platform/platform.h"
#include "core/state.h"

namespace zrn {

namespace {

// The section serves two readers: readMappedSignals takes its SIGNAL%d keys and readGearKeys the
// keyboard and USB gear keys beside them.
constexpr const char* kUsbSection = "USB_KEY_MAPPED_SIGNALS";
constexpr const char* kLeverSection = "GEAR2AXIS_SETTINGS";
constexpr const char* kCalibratorSection = "CALIBRATOR_CONFIGURATION";

// Leading blanks, an optional sign and the leading digits; anything else reads as 0.
// Saturates instead of overflowing, so a huge number fails its range check.
int32_t tokenInt(std::string_view t) noexcept {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool neg = false;
  // The index moves past either sign, but only "-" sets neg; a sign with no digits after it still
  // reads as 0.
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  int64_t v = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    v = v * 10 + (t[i] - '0');
    // The clamp sits inside the loop so that v * 10 stays far within 64 bits however many digits
    // follow. The ceiling is INT_MAX + 1 rather than INT_MAX because that magnitude is still
    // needed for INT_MIN once the sign is applied; without a minus, the check below brings it down
    // to INT_MAX.
    if (v > static_cast<int64_t>(INT_MAX) + 1) v = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (neg) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(v);
}

// Both bounds are inclusive: with {0, 10} a joystick number of 10 passes and 11 is refused.
struct ParamRule {
  int32_t lo, hi;
};
// Parameters 1 to 7 of a mapping: input kind, joystick, axis full scale, input code,
// push-on/push-off, inversion, dead zone.
constexpr ParamRule kParamRules[7] = {{1, 2}, {0, 10}, {1, INT_MAX}, {-6, 255}, {0, 1}, {0, 1}, {0, 100}};

// The index counts from 0 and matches kParamRules, so index 0 is the token after the name. Nothing
// is checked here: mapSignal has already held v against its rule. The default case is index 6, the
// last that the caller's loop reaches.
void storeParam(SignalRecord& r, int index, int32_t v) noexcept {
  switch (index) {
    case 0: r.inputType = v; break;
    case 1: r.joystickId = v; break;
    case 2: r.axisRange = v; break;
    case 3: r.inputCode = v; break;
    case 4:
      r.toggle = v != 0;
      // A push-on/push-off input starts in the off state, even when the record already existed.
      r.toggleState = 0;
      break;
    case 5: r.behaviour = v; break;
    default: r.deadzone = static_cast<float>(v); break;
  }
}

// "Señal USB/KEY %d registrada >> %s - %d", built by hand: printf's conversions were a
// third of reading the mapped inputs.
void logMapped(int number, std::string_view name, int behaviour) {
  if (!logLinesWanted()) return;
  char line[kNameSlot + 64];
  utf8ToCp1252("Señal USB/KEY ", line, sizeof line);  // log lines are Windows-1252
  char* p = line + std::strlen(line);
  // One byte is held back for the terminator. Each part is cut to the room left before end, so a
  // long name shortens the line instead of overrunning it.
  char* const end = line + sizeof line - 1;
  p = std::to_chars(p, end, number).ptr;
  for (std::string_view part : {std::string_view(" registrada >> "), name, std::string_view(" - ")}) {
    const std::size_t n = std::min(part.size(), static_cast<std::size_t>(end - p));
    std::memcpy(p, part.data(), n);
    p += n;
  }
  p = std::to_chars(p, end, behaviour).ptr;
  *p = '\0';
  logLine(line);
}

// One SIGNAL%d value that maps something; number is the mapping's count from 0.
bool mapSignal(std::string_view value, int number) {
  // "HORN,2,0,1,65,0,0,0" gives the name HORN and the seven parameters 2, 0, 1, 65, 0, 0, 0. An
  // empty field does not hold its place, since a run of separators counts as one: in "HORN,2,,1"
  // the 1 becomes the second parameter.
  std::vector<std::string_view> t = splitList(value);  // the syntax of the declarations
  // The caller skips empty values, so this catches a value made of nothing but separators.
  if (t.empty()) {
    logf("Error parseando el fichero. Bloque USB_KEY_MAPPED_SIGNALS. Problema de cadena vacia");
    found(Fault::kMappingInvalid, value, "NAME,input type,joystick,axis range,code,toggle,behaviour,dead zone");
    return false;
  }
  const std::string name(t[0]);
  if (name.size() > static_cast<std::size_t>(kMaxNameLen)) {
    logf("Error parseando el fichero. Bloque USB_KEY_MAPPED_SIGNALS. El nombre de señal %s tiene más de %d "
         "caracteres",
         name.c_str(), kMaxNameLen);
    found(Fault::kNameTooLong, name, atMostCharacters(kMaxNameLen));
    return false;
  }
  // The placeholder marks free channels; a device driving it would drive them all.
  if (equalsIgnoreCase(name, "VOID")) {
    logf("Error parseando el fichero. Bloque USB_KEY_MAPPED_SIGNALS. La señal VOID esta reservada para canales "
         "libres");
    found(Fault::kVoidReserved, name);
    return false;
  }
  // The modules' declarations are read before this, so the name may already belong to a module's
  // signal. That record is then reused with its signalType, and the mapping only adds the input
  // fields. A name seen for the first time gets a new record marked kFree.
  SignalRecord* r = cabin.signals.find(name);
  if (!r) {
    r = cabin.signals.insert(name);
    if (!r) return false;
    r->signalType = kFree;
  }
  // Parameter p sits in token p + 1 because token 0 is the name; messages count parameters from 1.
  // In the log, ".1" after the number means missing and ".2" means out of range. Tokens after the
  // eighth are ignored. Parameters before the failing one are already stored, which does no
  // lasting harm as false ends the load.
  for (int p = 0; p < 7; ++p) {
    if (static_cast<std::size_t>(p) + 1 >= t.size()) {
      logf("Error parseando el fichero (param %d.1). Bloque USB_KEY_MAPPED_SIGNALS. Problema en la declaración de "
           "la señal %s",
           p + 1, name.c_str());
      char subject[80];
      std::snprintf(subject, sizeof subject, "parameter %d of %.49s is missing", p + 1, name.c_str());
      found(Fault::kMappingInvalid, value, "NAME and 7 numbers", subject);
      return false;
    }
    // A token without digits reads as 0, which the rules refuse for the input kind and the axis
    // full scale, whose ranges start at 1.
    int32_t v = tokenInt(t[static_cast<std::size_t>(p) + 1]);
    if (v < kParamRules[p].lo || v > kParamRules[p].hi) {
      logf("Error parseando el fichero (param %d.2). Bloque USB_KEY_MAPPED_SIGNALS. Problema en la declaración de "
           "la señal %s",
           p + 1, name.c_str());
      char allowed[48];
      // An upper bound of INT_MAX stands for no limit, so the report says "1 or more" instead of
      // showing the number.
      if (kParamRules[p].hi == INT_MAX)
        std::snprintf(allowed, sizeof allowed, "%d or more", kParamRules[p].lo);
      else
        std::snprintf(allowed, sizeof allowed, "%d to %d", kParamRules[p].lo, kParamRules[p].hi);
      char subject[72];
      std::snprintf(subject, sizeof subject, "parameter %d of %.49s", p + 1, name.c_str());
      found(Fault::kMappingInvalid, t[static_cast<std::size_t>(p) + 1], allowed, subject);
      return false;
    }
    storeParam(*r, p, v);
  }
  r->rawValue = 0;
  // Marking comes last, so a declaration refused above is not marked as mapped.
  cabin.signals.markMapped(r);
  logMapped(number, name, static_cast<int>(r->behaviour));
  return true;
}

// Tries SIGNAL0 to SIGNAL99 and tolerates gaps: an absent, empty or VOID key is skipped, not taken
// as the end of the list. The number logged counts the mappings found, not the keys: with only
// SIGNAL0 and SIGNAL5 in use, the log shows 0 and 1.
bool readMappedSignals(const IniFile& f) {
  const SectionReads usb(f, kUsbSection);
  int count = 0;
  char key[16] = "SIGNAL";
  for (int j = 0; j < 100; ++j) {
    *std::to_chars(key + 6, key + sizeof key - 1, j).ptr = '\0';  // "SIGNAL%d"
    const std::string_view v = readTextView(usb, key, "VOID");
    if (v.empty() || equalsIgnoreCase(v, "VOID")) continue;
    ++count;
    if (!mapSignal(v, count - 1)) return false;
  }
  return true;
}

// Integer and flag keys fall back to their defaults, but a signal name that does not fit its field
// stops the reading at once and ends the load.
bool readGearKeys(const IniFile& f) {
  cabin.settings.gearDevices.keyboardGear = readFlag(f, kUsbSection, "KEYBOARD_GEAR", false);
  if (!readNameSetting(f, kUsbSection, "KEYBOARD_GEAR_SIGNALNAME", "GEAR",
                       cabin.settings.gearDevices.keyboardGearSignal,
                       sizeof cabin.settings.gearDevices.keyboardGearSignal))
    return false;
  cabin.settings.gearDevices.keyForGearUp = readInt(f, kUsbSection, "KEY_FOR_GEARUP", 38);
  cabin.settings.gearDevices.keyForGearDown = readInt(f, kUsbSection, "KEY_FOR_GEARDOWN", 40);
  cabin.settings.gearDevices.keyForGearNeutral = readInt(f, kUsbSection, "KEY_FOR_GEARNEUTRAL", 39);
  cabin.settings.gearDevices.usbGear = readFlag(f, kUsbSection, "USB_GEAR", false);
  cabin.settings.gearDevices.usbGearType = readInt(f, kUsbSection, "USB_GEAR_TYPE", 0);
  if (!readNameSetting(f, kUsbSection, "USB_GEAR_SIGNALNAME", "GEAR", cabin.settings.gearDevices.usbGearSignal,
                       sizeof cabin.settings.gearDevices.usbGearSignal))
    return false;
  cabin.settings.gearDevices.gearUsbId = readInt(f, kUsbSection, "GEAR_USB_ID", 0);
  // The row order is the index order of gearMask, so GEAR1 is entry 0 and GEARR entry 6. The
  // values are button numbers, not masks.
  static const struct {
    const char* key;
    int32_t def;
  } kButtons[kGearMaskCount] = {{"GEAR1", 1}, {"GEAR2", 2},  {"GEAR3", 4}, {"GEAR4", 8},
                                {"GEAR5", 16}, {"GEAR6", 32}, {"GEARR", 64}};
  int32_t button[kGearMaskCount];
  for (int i = 0; i < kGearMaskCount; ++i) button[i] = readInt(f, kUsbSection, kButtons[i].key, kButtons[i].def);
  if (!readNameSetting(f, kUsbSection, "GAMA_SIGNALNAME", "GAMA_HW", cabin.settings.gearDevices.gamaSignal,
                       sizeof cabin.settings.gearDevices.gamaSignal) ||
      !readNameSetting(f, kUsbSection, "SPLITTER_SIGNALNAME", "SPLITTER_HW", cabin.settings.gearDevices.splitterSignal,
                       sizeof cabin.settings.gearDevices.splitterSignal))
    return false;
  // Numbers become masks only after both remaining names are accepted, so a refused name leaves
  // gearMask untouched. GEAR1=3 is stored as mask 4.
  for (int i = 0; i < kGearMaskCount; ++i) cabin.settings.gearDevices.gearMask[i] = buttonMask(button[i]);
  return true;
}

bool readLeverKeys(const IniFile& f) {
  cabin.settings.gearLever.gear = readFlag(f, kLeverSection, "GEAR", false);
  cabin.settings.gearLever.gearType = readInt(f, kLeverSection, "GEAR_TYPE", 0);
  // The names are read left to right and the first that does not fit stops the rest.
  if (!readNameSetting(f, kLeverSection, "GEAR_NAME", "GEAR", cabin.settings.gearLever.gearName,
                       sizeof cabin.settings.gearLever.gearName) ||
      !readNameSetting(f, kLeverSection, "GEARX_SIGNALNAME", "GEARX", cabin.settings.gearLever.gearXSignal,
                       sizeof cabin.settings.gearLever.gearXSignal) ||
      !readNameSetting(f, kLeverSection, "GEARY_SIGNALNAME", "GEARY", cabin.settings.gearLever.gearYSignal,
                       sizeof cabin.settings.gearLever.gearYSignal))
    return false;
  cabin.settings.gearLever.xNeutralZone = readReal(f, kLeverSection, "GEARX_NEUTRALZONE", 0.2f);
  cabin.settings.gearLever.yNeutralZone = readReal(f, kLeverSection, "GEARY_NEUTRALZONE", 0.2f);
  cabin.settings.gearLever.xR = readReal(f, kLeverSection, "GEARX_R", 0.0f);
  cabin.settings.gearLever.x1 = readReal(f, kLeverSection, "GEARX_1", 0.2f);
  cabin.settings.gearLever.x3 = readReal(f, kLeverSection, "GEARX_3", 0.6f);
  cabin.settings.gearLever.x5 = readReal(f, kLeverSection, "GEARX_5", 0.8f);
  cabin.settings.gearLever.x7 = readReal(f, kLeverSection, "GEARX_7", 1.0f);
  return true;
}

}  // namespace

uint32_t buttonMask(int32_t button) noexcept {
  // The range test must come first: button 33 would give 2^32, which does not fit the 32-bit
  // result. Button 1 gives 1, button 4 gives 8 and button 32 gives 2^31, which a double holds
  // exactly.
  if (button < 1 || button > 32) return 0;
  return static_cast<uint32_t>(std::ldexp(1.0, button - 1));
}

bool validCalibratorAddress(const char* text) noexcept {
  if (!text) return false;
  // Counting stops at 15, so no character past the fifteenth is read. An address with three digits
  // in every octet has 15 characters and is refused here, while the loader's own check of module
  // addresses accepts that length.
  std::size_t n = 0;
  while (text[n] != '\0' && n <= 14) ++n;
  if (n > 14) return false;
  uint32_t addr = 0;
  if (!platform::parseIPv4(text, &addr)) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(&addr);  // network order: first octet first
  return b[0] != 0 && b[0] < 224;  // no "this network", multicast or broadcast address
}

void readCalibratorAddress(const IniFile& f) {
  // The current address is the default, so a file without the key keeps it. An invalid text also
  // keeps it, with a warning, and the load goes on.
  std::string v = readText(f, kCalibratorSection, "IP", cabin.settings.calibrator.ip);
  if (validCalibratorAddress(v.c_str())) {
    copyText(cabin.settings.calibrator.ip, sizeof cabin.settings.calibrator.ip, v);
    return;
  }
  logf("Warning parseando fichero. Bloque CALIBRATOR_CONFIGURATION. IP=%.60s no es una dirección IPv4 válida de "
       "un equipo. Se mantiene %s",
       v.c_str(), cabin.settings.calibrator.ip);
  found(Fault::kCalibratorAddressInvalid, v);
}

bool readNameSetting(const IniFile& f, const char* section, const char* key, const char* def, char* dst,
                     std::size_t size) {
  std::string v = readText(f, section, key, def);
  // The limit is noted before the length check, so it is recorded for accepted values too.
  noteTextLimit(section, key, size - 1);
  // size includes the terminator: a 32-byte field takes 31 characters and refuses 32. On refusal
  // dst keeps what it held.
  if (v.size() + 1 > size) {
    logf("Error parseando fichero. Bloque %s. El valor de %s (%.60s) tiene más de %d caracteres. Un nombre "
         "recortado podría nombrar otra señal.",
         section, key, v.c_str(), static_cast<int>(size - 1));
    found(Fault::kSettingNameTooLong, v, atMostCharacters(size - 1));
    return false;
  }
  copyText(dst, size, v);
  return true;
}

bool readDeviceSettings(const IniFile& main) {
  readCalibratorAddress(main);
  // Evaluation stops at the first reader that fails, so after a bad mapping neither the gear nor
  // the lever keys are read.
  return readMappedSignals(main) && readGearKeys(main) && readLeverKeys(main);
}

}  // namespace zrn
