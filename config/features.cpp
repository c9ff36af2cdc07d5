#include "config/loader_steps.h"
// PLACEHOLDER: replaced by the device, feature and virtual-signal readers.
namespace zrn {
bool readDeviceSettings(const IniFile&) { return true; }
void readFeatureSettings(const IniFile&) {}
void overlayFeatureSettings(const IniFile&, bool) {}
bool finishSettingsAndVirtuals() { return true; }
void logSummaryAndReport() {}
}
