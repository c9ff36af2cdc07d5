/*
 * Exports the writing of text to a named signal, false as fallback.
 */
#include "exports/guard.h"
#include "core/signals.h"

extern "C" ZRN_API bool setValueChar_ZRNTelvo(const char* name, const char* text) {
  return zrn::guarded<bool>(false, [&] { return zrn::setValueChar(name, text); });
}
