// OTHER_SETTINGS: the operating options, into zrn::options and the LibraryState fields.
#pragma once

namespace zrn {

class IniFile;

// Restores the LibraryOptions part of lib (debugMode, zazoName, commDelay, commMode,
// forcedMode, usbEnabled) to its defaults; zrn::options is restored by resetSettings().
void resetOptions() noexcept;
// Main file, step 6: every key up to CAT_STEERING_FORCE, each with its current value as the
// default (the defaults, after the resets).
void readOptions(const IniFile& main);
// Main file, end of step 6: MANETAS_FAKE, CAT_STEERING_ACTIVATED, CAT_STEERING_FEEDBACK_MODE.
void readLateOptions(const IniFile& main);
// Steps 7 and 8: the overlay keys, each with its current value as the default.
void overlayOptions(const IniFile& overlay);
// A signal name too long for its setting was met (logged); the load must fail.
bool optionsRejected() noexcept;

}  // namespace zrn
