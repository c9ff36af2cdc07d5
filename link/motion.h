// Motion-platform parameter and feedback blocks; RM_BIKE selects which one is in use.
#pragma once
#include <cstdint>

#include "core/shared.h"

namespace zrn {

struct MotionBlock {  // platform of module types 5 and 7
  Shared<int32_t> platformStatus;  // feedback 0
  Shared<int32_t> feedbackInt[2];  // feedback 1, 2
  Shared<float> feedback[11];      // feedback 3 to 13
  Shared<int32_t> rumbleEffect;    // 0..10
  Shared<float> rumbleFrequency;   // 0..1
  Shared<float> rumbleIntensity;   // 0..1
  Shared<float> motionDynamic[5];  // motionDynamic 1 to 5
  Shared<uint8_t> live[16];        // live parameters: bytes 88..103 of the type-5 frame
};

struct BikeMotionBlock {  // rig of module type 8
  Shared<int32_t> platformStatus;
  Shared<int32_t> feedbackInt[2];
  Shared<float> feedback[13];  // feedback 3 to 15
  Shared<int32_t> rumbleEffect;
  Shared<float> rumbleFrequency;
  Shared<float> rumbleIntensity;
  Shared<float> bikeDynamic[7];  // bikeDynamic 1 to 7
  Shared<uint8_t> live[16];      // live parameters: bytes 78..93 of the type-8 frame
};

struct RumbleEffect {
  int32_t type = 0;
  float minInt = 0, maxInt = 0, minFreq = 0.0001f, maxFreq = 0.0001f;
};

extern MotionBlock motionBlock;
extern BikeMotionBlock bikeMotionBlock;
extern RumbleEffect rumbleEffectTable[10];
extern uint8_t motionCommand[8];

// The status word of the block RM_BIKE selects.
int32_t platformStatus() noexcept;
void setPlatformStatus(int32_t v) noexcept;

}  // namespace zrn
