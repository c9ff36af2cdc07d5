// The steering force-feedback block (33 bytes on the wire) and the values beside it.
// Written by the FFB_ exports on the host's thread and by the cabin logic; copied into
// the output frames and updated from the input frames by the communication thread.
#pragma once
#include <cstdint>

#include "core/shared.h"

namespace zrn {

struct FfbBlock {
  Shared<uint8_t> ffbActive;          // offset 0
  Shared<uint8_t> ffbStrengthByte;    // 1
  Shared<uint8_t> ffbSpeedByte;       // 2
  Shared<uint16_t> ffbPosition;       // 4, 0..4095
  Shared<int32_t> ffbMathBehavior;    // 8
  Shared<float> mathMultiplier{1.0f}; // 12
  Shared<float> mathAddend;           // 16
  Shared<uint8_t> ffbLock;            // 20
  Shared<uint8_t> roadByte1;          // 21
  Shared<uint8_t> roadByte2;          // 22
  Shared<uint8_t> vehicleStartedByte; // 23
  Shared<uint8_t> speedByte;          // 24
  Shared<uint8_t> wheelByte1;         // 25
  Shared<uint8_t> wheelByte2;         // 26
  Shared<uint8_t> dynamicByte4;       // 27
  Shared<uint8_t> dynamicByte2;       // 28
  Shared<uint8_t> dynamicByte5;       // 29
  Shared<uint8_t> dynamicByte3;       // 30
  Shared<uint8_t> wheelByte3;         // 31
  Shared<int8_t> ffbStatus;           // 32
};
inline constexpr int kFfbBlockSize = 33;

extern FfbBlock ffbBlock;
extern Shared<float> vehicleSpeedRaw;  // last first argument of FFB_updateDynamicParameters
extern Shared<bool> autoCalBusy;       // the automatic calibration holds the block
extern Shared<bool> autoCalActive;

// Serialises the block into its 33 wire bytes (little-endian).
void ffbBlockBytes(uint8_t out[kFfbBlockSize]) noexcept;

}  // namespace zrn
