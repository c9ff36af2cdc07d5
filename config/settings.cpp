/*
 * Renews the cabin's settings by assigning a default-built CabinSettings, so the member
 * initialisers are the defaults.
 */
#include "config/settings.h"

#include "core/state.h"

namespace zrn {

void resetSettings() { cabin.settings = CabinSettings{}; }

}  // namespace zrn
