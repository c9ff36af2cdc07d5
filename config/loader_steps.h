// The loader's section readers that live outside the main flow (devices, features,
// virtual signals and the report). loadConfiguration calls them in its fixed order.
#pragma once

namespace zrn {

class IniFile;

// Main file, first of its settings: CALIBRATOR_CONFIGURATION, USB_KEY_MAPPED_SIGNALS, gear keys, lever keys.
// False ends the load (its message logged).
bool readDeviceSettings(const IniFile& main);
// Main file, after OTHER_SETTINGS: the feature sections.
void readFeatureSettings(const IniFile& main);
// Each overlay file, after its OTHER_SETTINGS keys: the overlay keys of the feature
// sections and the calibrator address. isDefaultFile: FFB_VIRTUALSIGNALNAME is read only there.
void overlayFeatureSettings(const IniFile& overlay, bool isDefaultFile);
// Once every file is read: clutch-feedback bounds, then the checks and the virtual signals.
// False ends the load.
bool finishSettingsAndVirtuals();
// Last: the summary and the signal-map report.
void logSummaryAndReport();

}  // namespace zrn
