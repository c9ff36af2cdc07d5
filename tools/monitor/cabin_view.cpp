/*
 * Turns signal types and input codes into the names, directions and units the monitor shows. The
 * functions that take a SignalRecord serve a cabin living in this process, while describeSignal
 * works from plain values and so also suits signals known only from a datagram. Both routes share
 * the same helpers for kind and direction, so a change to one of those shows in both.
 */
#include "tools/monitor/cabin_view.h"

#include <string_view>

#include "core/state.h"
#include "zrntelvo.h"

namespace zrn::monitor {

const char* kindName(int t) {
  switch (t) {
    case kBO: return "BO";
    case kBI: return "BI";
    case kAI: return "AI";
    case kPWM: return "PWM";
    case kRELAY: return "RELAY";
    case kVirtual: return "VIRTUAL";
    case kCHAR: return "CHAR";
    case kInputSignalBin: return "IN_BIN";
    case kOutputSignalBin: return "OUT_BIN";
    case kInputSignalFloat: return "IN_FLOAT";
    case kOutputSignalFloat: return "OUT_FLOAT";
    case kOutputSignalChar: return "OUT_CHAR";
    default: return "?";
  }
}

// inputType decides first: 0 is named by signal type, 2 is a key, and other values are taken as a
// joystick. There the code tells the part: -1 is USB_AXIS, 5 USB_BUTTON, 100 USB_HAT.
const char* kindOf(int signalType, int inputType, int inputCode) {
  if (inputType == 0) return kindName(signalType);
  if (inputType == 2) return "KEY";
  return inputCode < 0 ? "USB_AXIS" : inputCode >= 100 ? "USB_HAT" : "USB_BUTTON";
}

const char* kindOf(const SignalRecord& r) { return kindOf(r.signalType, r.inputType, r.inputCode); }

bool isOutput(int t) {
  return t == kBO || t == kPWM || t == kRELAY || t == kCHAR || t == kOutputSignalBin || t == kOutputSignalFloat ||
         t == kOutputSignalChar;
}
bool isText(int t) { return t == kCHAR || t == kOutputSignalChar; }

std::string textOf(const SignalRecord& r) {
  std::string s;
  // Text that fills all kTextLen characters needs no null at its end.
  for (int i = 0; i < kTextLen; ++i) {
    const char c = r.text[i];
    if (c == '\0') break;
    s += c;
  }
  return s;
}

std::string moduleOf(const SignalRecord& r) {
  if (r.inputType == 1) return "joystick";
  if (r.inputType == 2) return "keyboard";
  // One copy, so the value tested is also the one used as index.
  const int mod = r.module;
  if (r.signalType == kVirtual || mod < 0 || mod >= kMaxModules) return "";
  return cabin.modules[mod].name;
}

const char* directionOf(int t) {
  if (t == kVirtual) return "";
  return isOutput(t) ? "out" : "in";
}
const char* directionOf(const SignalRecord& r) { return directionOf(r.signalType); }

float shownValue(const SignalRecord& r) {
  const int t = r.signalType;
  if (t == kBO || t == kRELAY) return static_cast<float>(r.rawValue.load());
  return getValue_ZRNTelvo(r.name);
}

std::vector<SignalRecord*> cabinSignals() {
  std::vector<SignalRecord*> out;
  // The pointers lead into cabin.signals itself and hold only while its entries stay there.
  for (auto& [name, r] : cabin.signals)
    if (r.signalType != kFree || r.inputType != 0) out.push_back(&r);
  return out;
}

}  // namespace zrn::monitor

namespace zrn::monitor {

SignalInfo describeSignal(const std::string& name, int t, int inputType, int inputCode, const std::string& moduleName,
                          float calMin, float calMax) {
  SignalInfo s;
  s.name = name;
  s.module = moduleName;
  s.kind = kindOf(t, inputType, inputCode);
  // Joystick and keyboard signals are inputs whatever their signal type, which is why output also
  // asks for inputType 0.
  s.dir = inputType != 0 ? "in" : directionOf(t);
  s.output = isOutput(t) && inputType == 0;
  s.text = isText(t);
  // For joysticks the sign of the code decides: buttons and hats count as digital, an axis with
  // its negative code does not.
  s.digital = t == kBO || t == kBI || t == kRELAY || t == kInputSignalBin || t == kOutputSignalBin ||
              (inputType != 0 && inputCode >= 0);
  s.pwm = t == kPWM;
  s.analogue = t == kAI && inputType == 0;
  // One assignment from a view: GCC 12 at -O3 sees a false overlap in several from literals.
  const std::string_view unit = s.analogue                               ? "V"
                                : t == kPWM                              ? "counts"
                                : t == kBO || t == kBI || t == kRELAY ? "bit"
                                                                         : "";
  s.unit.assign(unit.data(), unit.size());
  s.calMin = calMin;
  s.calMax = calMax;
  return s;
}

}  // namespace zrn::monitor
