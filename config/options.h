// OTHER_SETTINGS: the operating options, into cabin.settings.options.
#pragma once

namespace zrn {

class IniFile;

// Main file, after the device settings: every key up to CAT_STEERING_FORCE, each with its
// current value as the default (the defaults, in a renewed cabin).
void readOptions(const IniFile& main);
// Main file, after the feature sections: MANETAS_FAKE, CAT_STEERING_ACTIVATED,
// CAT_STEERING_FEEDBACK_MODE.
void readLateOptions(const IniFile& main);
// Each overlay file: the overlay keys, each with its current value as the default.
void overlayOptions(const IniFile& overlay);

}  // namespace zrn
