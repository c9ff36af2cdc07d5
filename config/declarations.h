// Signal declarations of the VP_MAP_SETTINGS section: the six list blocks of a physical
// module and the five numbered families of a VIRTUAL module, into cabin.signals and the
// per-module name tables.
#pragma once
#include <string_view>
#include <vector>

namespace zrn {

class IniFile;

// Limits of the whole configuration, over all modules.
inline constexpr int kMaxBO = 100, kMaxBI = 100, kMaxAI = 100;
inline constexpr int kMaxPWM = 20, kMaxRELAY = 20, kMaxCHAR = 20;
inline constexpr int kMaxVirtualSignals = 400;
inline constexpr int kVirtualPositions = 200;  // j of IP_%d_..._SIGNAL_...%d runs 0..199

// Puts the placeholder "VOID" into the signal map.
void beginDeclarations();
// Reads the declarations of module i (its type already read). False ends the load; the
// message has been logged.
bool readModuleDeclarations(const IniFile& main, int module);
// VIRTUAL-module signals declared so far (the channel of the next one).
int virtualSignalCount() noexcept;
// Highest voltage an analogue channel of that module type measures.
int analogueMaxVolts(int type, int channel) noexcept;
// The rules an analogue declaration's numbers meet, for the loader and for a calibration's
// rewrite alike (a rewrite the loader would refuse is never written).
inline bool analogueLimitFits(float v, int maxVolts) noexcept { return v >= 0 && v <= static_cast<float>(maxVolts); }
inline bool analogueDeadzoneFits(float v) noexcept { return v >= 0 && v <= 100; }
inline bool analogueCenterFits(float c, float lo, float hi) noexcept { return c >= lo && c <= hi; }
inline bool analogueBehaviourFits(std::string_view t) noexcept { return t.size() == 1 && t[0] >= '0' && t[0] <= '4'; }

// Cuts a list value at "," and ":"; runs of separators count as one, none at the ends.
std::vector<std::string_view> splitList(std::string_view v);

}  // namespace zrn
