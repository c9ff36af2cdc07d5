#include "core/signals.h"

#include <cmath>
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

float clamp01(float v) noexcept {
  if (v <= 0.0f) return 0.0f;
  if (v >= 1.0f) return 1.0f;
  return v;
}

double clamp01(double v) noexcept {
  if (v <= 0.0) return 0.0;
  if (v >= 1.0) return 1.0;
  return v;
}

bool is(std::string_view name, std::string_view special) noexcept { return equalsIgnoreCase(name, special); }

float flag(bool b) noexcept { return b ? 1.0f : 0.0f; }

// Position 1..5 of the retarder lever from its three contacts, 0 for any other pattern.
int retarderPosition() noexcept {
  const float a = readSignal("HWRET1"), b = readSignal("HWRET2"), c = readSignal("HWRET3");
  auto bit = [](float v) { return v == 1.0f ? 1 : v == 0.0f ? 0 : -1; };
  const int x = bit(a), y = bit(b), z = bit(c);
  if (x < 0 || y < 0 || z < 0) return 0;
  switch (x << 2 | y << 1 | z) {
    case 0b010: return 1;
    case 0b011: return 2;
    case 0b111: return 3;
    case 0b101: return 4;
    case 0b100: return 5;
    default: return 0;
  }
}

bool inRange(double v, double lo, double hi) noexcept { return v >= lo && v <= hi; }

// The value of a special name under the current options, or -1 when no rule applies.
float specialValue(std::string_view n) noexcept {
  if (cabin.settings.options.hackReziziv && is(n, "GEAR")) {
    if (readSignal("GLOBALD") == 1.0f) return 4.0f;
    if (readSignal("GLOBALN") == 1.0f) return 0.0f;
    return 3.0f;
  }
  if (cabin.settings.options.hackVeskan && is(n, "GEARNEUTRAL"))
    return readSignal("FMANO") == 1.0f ? 1.0f : readSignal("GEARNEUTRAL");
  if (cabin.settings.options.gasBrakeCombinedPedals && is(n, "GAS"))
    return static_cast<float>(
        clamp01((static_cast<double>(readSignal(cabin.settings.options.gasBrakeCombinedSignal)) - 0.5) * 2.0));
  if (cabin.settings.options.gasBrakeCombinedPedals && is(n, "BRAKE"))
    return static_cast<float>(
        clamp01((0.5 - static_cast<double>(readSignal(cabin.settings.options.gasBrakeCombinedSignal))) * 2.0));
  if (cabin.settings.rmBike.rmBike && cabin.settings.rmBike.rmSteeringDesviation != 0.0f &&
      is(n, cabin.settings.rmBike.rmSteerSignal))
    return clamp01(readSignal(cabin.settings.rmBike.rmSteerSignal) + cabin.settings.rmBike.rmSteeringDesviation);
  if (cabin.settings.options.rafagasBypass && is(n, "LUZLARGA"))
    return flag(readSignal("LUZLARGA") > 0.5f || readSignal("RAFAGAS") > 0.5f);
  if (is(n, "SCD_CABINA_CAJA_VELOCIDADES_FASE"))
    return readSignal("SCD_CABINA_CAJA_VELOCIDADES_FASE") == 0.0f ? 1.0f : 2.0f;
  if (!cabin.settings.options.manetasFake) return -1.0f;
  if (is(n, "INTIZQ")) return flag(readSignal("INTDER") == 1.0f && readSignal("INTIZQ") == 1.0f);
  if (is(n, "INTDER")) return flag(readSignal("INTIZQ") == 1.0f && readSignal("INTDER") == 0.0f);
  if (is(n, "LUZLARGA")) return flag(readSignal("RAFAGAS") == 1.0f || readSignal("LUZLARGA") == 1.0f);
  if (is(n, "WIPER1")) return flag(inRange(readSignal("AIN5"), 0.4, 0.55));
  if (is(n, "WIPER2")) return flag(inRange(readSignal("AIN5"), 0.65, 0.85));
  if (is(n, "WIPER3")) {
    const float a = readSignal("AIN5");
    return flag(static_cast<double>(a) >= 0.86 && a <= 1.0f);
  }
  if (is(n, "GLOBALD")) return flag(static_cast<double>(readSignal("AIN2")) <= 0.45);
  if (is(n, "GLOBALN")) {
    const float a = readSignal("AIN2");
    return flag(a >= 0.5f && static_cast<double>(a) <= 0.54);
  }
  if (is(n, "GLOBALR")) return flag(static_cast<double>(readSignal("AIN2")) >= 0.55);
  if (n.size() == 4 && is(n.substr(0, 3), "RET") && n[3] >= '1' && n[3] <= '5')
    return flag(retarderPosition() >= n[3] - '0');
  return -1.0f;
}

}  // namespace

float readSignal(const char* name) noexcept {
  const SignalRecord* r = cabin.signals.find(name);
  return r ? r->value.load() : -1.0f;
}

bool writeSignal(const char* name, float value) noexcept {
  SignalRecord* r = cabin.signals.find(name);
  if (!r) return false;
  switch (r->signalType.load()) {
    case kBO:
      r->rawValue = value < 0.0f ? 0 : value > 1.0f ? 1 : value == 1.0f ? 1 : 0;
      break;
    case kPWM:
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
  return true;
}

float getValue(const char* name) noexcept {
  // No signal has an empty name, not even one an option names with an empty text.
  if (!name || !*name) return -1.0f;
  // The name's length once, for the special names and the lookup; a name of a slot's size
  // or more is in no record and matches no special name, so its end need not be sought.
  const std::string_view n(name, strnlen(name, kNameSlot));
  const float special = specialValue(n);
  if (special != -1.0f) return special;
  const SignalRecord* r = cabin.signals.find(n);
  return r ? r->value.load() : -1.0f;
}

HostWrite hostWrite(const SignalRecord& r, float value) noexcept {
  switch (r.signalType.load()) {
    case kOutputSignalBin: {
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
  SignalRecord* r = cabin.signals.find(name);
  if (!r) {
    if (debug) logf("DEBUG: Señal no encontrada. Sale sin hacer nada");
    return false;
  }
  if (debug)
    logf("\nDEBUG: Señal %s encontrada en mapa de señales, con valor:%d y tipo:%d", name, r->rawValue.load(),
         static_cast<int>(r->signalType.load()));
  if (cabin.settings.clutchFeedback.enabled && equalsIgnoreCase(name, cabin.settings.clutchFeedback.feedbackSignal)) {
    logf("\nWARNING: Salgo por seteo de señal CLUTCH");
    return false;
  }
  if (r->signalType == kOutputSignalChar) {
    logf("ERROR DE LLAMADA: Tratando de hacer un setValue a un input tipo CADENA desde metodo setValue para "
         "señal numérica");
    return false;
  }
  const HostWrite w = hostWrite(*r, value);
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
