// Reading and writing cabin signals by name.
#include "core/signals.h"
#include "exports/guard.h"
#include "cabin/computed_signals.h"

// -1 also comes back while a start or close is under way, before the name is looked up.
extern "C" ZRN_API float getValue_ZRNTelvo(const char* name) {
  return zrn::guarded<float>(-1.0f, [&] { return zrn::getValue(name); });
}

// During a start or close the value is dropped, not queued, and false returned.
extern "C" ZRN_API bool setValue_ZRNTelvo(const char* name, float value) {
  return zrn::guarded<bool>(false, [&] { return zrn::setValue(name, value); });
}

extern "C" ZRN_API bool setValueChar_ZRNTelvo(const char* name, const char* text) {
  return zrn::guarded<bool>(false, [&] { return zrn::setValueChar(name, text); });
}
