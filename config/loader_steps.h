// The loader's section readers that live outside the main flow (devices, features,
// virtual signals and the report). loadConfiguration calls them in its fixed order.
#pragma once

namespace zrn {

class IniFile;

// Step 6, first: CALIBRATOR_CONFIGURATION, USB_KEY_MAPPED_SIGNALS, gear keys, lever keys.
// False ends the load (its message logged).
bool readDeviceSettings(const IniFile& main);
// Step 6, after OTHER_SETTINGS: the feature sections, main file.
void readFeatureSettings(const IniFile& main);
// Steps 7 and 8, after the OTHER_SETTINGS overlay keys: the overlay keys of the feature
// sections and the calibrator address. isDefaultFile: FFB_VIRTUALSIGNALNAME is read only there.
void overlayFeatureSettings(const IniFile& overlay, bool isDefaultFile);
// Step 9: clutch-feedback bounds, then the checks and the virtual signals. False ends the load.
bool finishSettingsAndVirtuals();
// Step 10: the summary and the signal-map report.
void logSummaryAndReport();

}  // namespace zrn
