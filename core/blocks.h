// The force-feedback, motion-platform and rumble blocks; they live for the process
// (core/state.h). Written by the FFB_ and MP_ exports on the host's thread, by the loader
// and by the cabin logic; copied into
// the output frames and updated from the input frames by the communication thread. The
// codecs are in link/ (ffb.h, motion.h); RM_BIKE selects which motion block is in use.
#pragma once
#include <cstdint>

#include "core/shared.h"

namespace zrn {

// The steering force-feedback block (33 bytes on the wire).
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

struct MotionBlock {  // platform of module types 5 and 7
  Shared<int32_t> platformStatus;  // feedback 0
  Shared<int32_t> feedbackInt[2];  // feedback 1, 2
  Shared<float> feedback[11];      // feedback 3 to 13
  Shared<int32_t> rumbleEffect;    // 0..10
  Shared<float> rumbleFrequency;   // 0..1
  Shared<float> rumbleIntensity;   // 0..1
  Shared<float> motionDynamic[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};  // motionDynamic 1 to 5
  Shared<uint8_t> live[16];        // live parameters: bytes 88..103 of the type-5 frame
};

struct BikeMotionBlock {  // rig of module type 8
  Shared<int32_t> platformStatus;
  Shared<int32_t> feedbackInt[2];
  Shared<float> feedback[13];  // feedback 3 to 15
  Shared<int32_t> rumbleEffect;
  Shared<float> rumbleFrequency;
  Shared<float> rumbleIntensity;
  Shared<float> bikeDynamic[7] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};  // bikeDynamic 1 to 7
  Shared<uint8_t> live[16];      // live parameters: bytes 78..93 of the type-8 frame
};

struct RumbleEffect {
  int32_t type = 0;
  float minInt = 0, maxInt = 0, minFreq = 0.0001f, maxFreq = 0.0001f;
};

// The status word of the block RM_BIKE selects.
int32_t platformStatus() noexcept;
void setPlatformStatus(int32_t v) noexcept;

}  // namespace zrn
