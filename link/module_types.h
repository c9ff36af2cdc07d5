// The module type table: the one place where type codes get their meaning. Output and
// input frames of a type have the same length.
#pragma once
#include <cstdint>

namespace zrn {

enum class FfbSection : uint8_t { kNone, kOrderA, kOrderB, kBikeSubset };

struct ModuleType {
  int16_t code;
  int16_t length;  // bytes of the output and of the input frame
  // Output frame.
  int16_t boOffset;  // BO field: boBytes bytes at boOffset (words little-endian), bit n = channel n
  int8_t boBytes;
  int8_t boChannels;  // channel limit of the walk
  int16_t pwmOffset;  // -1: no PWM
  int8_t pwmCount;    // 1: the first PWM channel only
  int16_t relayOffset;  // -1: no relay byte
  bool relayFirstOnly;
  int16_t textOffset;  // -1: no display text
  int8_t textWidth;
  int16_t ffbOffset;   // section start S
  FfbSection ffb;
  // Input frame: BI words from byte 2, AI words from aiOffset.
  int8_t biChannels;
  int16_t aiOffset;
  int8_t aiChannels;
  int16_t ffbStatusOffset;  // -1: none
};

inline constexpr int16_t kVirtualIntType = 99;
inline constexpr int16_t kVirtualMixedType = 100;
inline constexpr int kVirtualIntLength = 1604;
inline constexpr int kVirtualMixedLength = 348;
inline constexpr int kMaxFrameLength = kVirtualIntLength;

// The physical type of that code, or nullptr (FAKE, VIRTUAL, or a code without a layout).
const ModuleType* physicalModuleType(int code) noexcept;
// Frame length of any code; 0 when nothing is sent or read for it.
int frameLength(int code) noexcept;

}  // namespace zrn
