#include "cabin/computed_signals.h"

#include <cstring>
#include <string_view>

#include "core/cabin_settings.h"
#include "core/records.h"
#include "core/signals.h"
#include "core/state.h"

// Runs on the host's thread and inside the I/O cycle: no allocation, no lock.
namespace zrn {
namespace {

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

}  // namespace zrn
