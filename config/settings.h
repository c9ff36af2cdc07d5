// The readers' side of the settings: the records themselves are in core/settings.h.
#pragma once

#include "core/settings.h"

namespace zrn {

// Restores every setting to its default (the loader calls it before reading).
void resetSettings();

}  // namespace zrn
