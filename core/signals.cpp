/*
 * Reads and writes cabin signals by name, each call looking up its record in the shared signal
 * map. Numeric writes turn a float into the integer and float fields of the record according to
 * its signal type. There are two rule sets: writeSignal applies its own, while setValue first
 * refuses the clutch feedback and text signals, then stores what hostWrite works out. Text goes
 * through setValueChar, which accepts the two character types only.
 */
#include "core/signals.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/cabin_settings.h"
#include "core/numbers.h"
#include "core/log.h"
#include "core/records.h"
#include "core/watchdog_state.h"
#include "core/state.h"

// These run on the host's thread and inside the I/O cycle: no allocation, no lock.
namespace zrn {
namespace {

// Integer part toward zero. NaN gives 0 and values beyond int32 saturate, so a bad
// float from the host never becomes an undefined conversion.
int32_t integerPart(double v) noexcept { return saturatingInt(v); }

// The signal the clutch friction-point feedback computes. Most names differ from it in their
// first letter already.
bool isClutchFeedback(std::string_view n) noexcept {
  const char* f = cabin.settings.clutchFeedback.feedbackSignal;
  auto first = [](const char* s) { return CaseInsensitiveLess::fold(static_cast<unsigned char>(*s)); };
  if (first(n.data()) != first(f)) return false;
  // The length is bounded by the field size, so a setting that fills its field without a
  // terminator is not read past its end.
  return equalsIgnoreCase(n, std::string_view(f, strnlen(f, sizeof cabin.settings.clutchFeedback.feedbackSignal)));
}

}  // namespace

// Gives -1 for an unknown name, which a caller cannot tell from a signal whose value is -1.
float readSignal(const char* name) noexcept {
  const SignalRecord* r = cabin.signals.find(name);
  return r ? r->value.load() : -1.0f;
}

bool writeSignal(const char* name, float value) noexcept {
  SignalRecord* r = cabin.signals.find(name);
  if (!r) return false;
  switch (r->signalType.load()) {
    case kBO:
      // Fractions do not round up: 0.9 gives 0, while 1 and anything above give 1; NaN gives 0.
      r->rawValue = value < 0.0f ? 0 : value > 1.0f ? 1 : value == 1.0f ? 1 : 0;
      break;
    case kPWM:
      // With a scale of 1, 0.5 becomes 511.5 and is stored as 511. Only rawValue changes here;
      // hostWrite also hands back the float for this type.
      r->rawValue = integerPart(value * 1023.0f * r->pwmScale.load());
      break;
    case kRELAY:
      r->rawValue = value == 1.0f ? 1 : 0;
      break;
    case kVirtual:
      r->value = value;
      r->rawValue = integerPart(value);
      break;
    case kFree:
      r->toggleState = 0;
      r->value = value;
      r->rawValue = integerPart(value);
      break;
    default:
      break;
  }
  // True means the record exists: types without a case above are left untouched and still report
  // success.
  return true;
}

// Changes nothing itself: it returns which of the two fields to store and their contents. Unlike
// writeSignal, kBO here needs exactly 1, so 2 gives 0.
HostWrite hostWrite(const SignalRecord& r, float value) noexcept {
  switch (r.signalType.load()) {
    case kOutputSignalBin: {
      // Truncation comes first, so 0.9 is off and 1.0 is on; negatives are off.
      const bool on = integerPart(value) > 0.5;
      return {true, true, on ? 1 : 0, on ? 1.0f : 0.0f};
    }
    case kOutputSignalFloat:
    case kVirtual:
      return {true, true, integerPart(value), value};
    case kBO:
    case kRELAY:
      return {true, false, value == 1.0f ? 1 : 0, 0.0f};
    case kPWM:
      return {true, true, integerPart(value * 1023.0f * r.pwmScale.load()), value};
    default:
      return {};
  }
}

bool setValue(const char* name, float value) noexcept {
  noteHostWrite();
  const bool debug = cabin.settings.options.debugMode;
  if (debug) logf("DEBUG: Se recibe llamada a funcion setValue: %s:%f", name ? name : "", static_cast<double>(value));
  // The name's length once, for the lookup and the clutch's name (as in getValue).
  const std::string_view n(name ? name : "", name ? strnlen(name, kNameSlot) : 0);
  // A null name arrives empty and one of 50 or more characters arrives with length 50; the lookup
  // rejects both, so name is non-null past the check below.
  SignalRecord* r = cabin.signals.find(n);
  if (!r) {
    if (debug) logf("DEBUG: Señal no encontrada. Sale sin hacer nada");
    return false;
  }
  if (debug)
    logf("\nDEBUG: Señal %s encontrada en mapa de señales, con valor:%d y tipo:%d", name, r->rawValue.load(),
         static_cast<int>(r->signalType.load()));
  if (cabin.settings.clutchFeedback.enabled && isClutchFeedback(n)) {
    logf("\nWARNING: Salgo por seteo de señal CLUTCH");
    return false;
  }
  if (r->signalType == kOutputSignalChar) {
    logf("ERROR DE LLAMADA: Tratando de hacer un setValue a un input tipo CADENA desde metodo setValue para "
         "señal numérica");
    return false;
  }
  const HostWrite w = hostWrite(*r, value);
  // Two separate relaxed stores: another thread may briefly see one field new and the other old.
  if (w.raw) r->rawValue = w.rawValue;
  if (w.value) r->value = w.valueValue;
  return true;
}

bool setValueChar(const char* name, const char* text) noexcept {
  noteHostWrite();
  SignalRecord* r = cabin.signals.find(name);
  if (!r) {
    if (cabin.settings.options.debugMode)
      logf("DEBUG: setValueChar_ZRNTelvo. Señal %s no encontrada. Sale sin hacer nada", name ? name : "");
    return false;
  }
  const int type = r->signalType.load();
  if (type == kCHAR || type == kOutputSignalChar) {
    // A null text empties the field. The copy goes character by character, so a concurrent reader
    // can see a mix of old and new text.
    storeText(r->text, kTextLen, text);
    return true;
  }
  if (cabin.settings.options.debugMode)
    logf("DEBUG: setValueChar_ZRNTelvo. ERROR DE LLAMADA: Tratando de hacer un setValueChar a señal %s que NO es "
         "CADENA ",
         name);
  return false;
}

}  // namespace zrn
