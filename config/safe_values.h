// The host watchdog's settings, checked once the signal map is complete.
#pragma once

namespace zrn {

// Puts the safe value of every output listed in HOST_TIMEOUT_SAFE_VALUES into its record
// (the others keep 0), drops a motion command no controller knows, and logs what the
// watchdog will do. A listed name that is no output, or a value that is no number, is
// logged and left out: the output then sends 0.
void resolveSafeValues() noexcept;

}  // namespace zrn
