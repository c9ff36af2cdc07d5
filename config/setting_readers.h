// Helpers shared by the device, feature and virtual-signal readers of the loader.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zrn {

class IniFile;

// Reads a text setting that names a signal into dst (size bytes). A value that does not
// fit is not cut (a cut name could name another signal): dst keeps its value, the error
// is logged and false is returned.
bool readNameSetting(const IniFile& f, const char* section, const char* key, const char* def,
                     char* dst, std::size_t size);

// lo at or below lo, hi at or above hi; NaN counts as lo.
inline float clampReal(float v, float lo, float hi) noexcept {
  if (!(v > lo)) return lo;
  if (v >= hi) return hi;
  return v;
}

inline int32_t clampInt(int32_t v, int32_t lo, int32_t hi) noexcept {
  return v <= lo ? lo : (v >= hi ? hi : v);
}

// A value already clamped to 0..1 as a byte: x 255, truncated.
inline uint8_t unitByte(float v) noexcept {
  return static_cast<uint8_t>(static_cast<double>(clampReal(v, 0.0f, 1.0f)) * 255.0);
}

// A finite value x 255, truncated, low 8 bits (0 for anything else).
inline uint8_t lowByteOf255(float v) noexcept {
  double x = std::trunc(static_cast<double>(v) * 255.0);
  if (!std::isfinite(x) || x <= 0) return 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(std::fmod(x, 256.0)));
}

}  // namespace zrn

namespace zrn {

// CALIBRATOR_CONFIGURATION IP, read from the main file and again from each overlay.
// An address that is not a strict unicast IPv4 text keeps the current one, with a warning.
void readCalibratorAddress(const IniFile& f);

}  // namespace zrn

namespace zrn {

// Bounds the clutch-feedback reals once every file has been read.
void clampClutchFeedback();

}  // namespace zrn
