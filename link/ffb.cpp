#include "link/ffb.h"
#include "core/state.h"

#include <cstring>

namespace zrn {

void ffbBlockBytes(uint8_t out[kFfbBlockSize]) noexcept {
  const FfbBlock& b = process.ffb;
  std::memset(out, 0, kFfbBlockSize);
  out[0] = b.ffbActive;
  out[1] = b.ffbStrengthByte;
  out[2] = b.ffbSpeedByte;
  const uint16_t pos = b.ffbPosition;
  out[4] = static_cast<uint8_t>(pos);
  out[5] = static_cast<uint8_t>(pos >> 8);
  const auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(8, static_cast<uint32_t>(b.ffbMathBehavior.load()));
  uint32_t bits;
  const float mul = b.mathMultiplier, add = b.mathAddend;
  std::memcpy(&bits, &mul, 4);
  put32(12, bits);
  std::memcpy(&bits, &add, 4);
  put32(16, bits);
  out[20] = b.ffbLock;
  out[21] = b.roadByte1;
  out[22] = b.roadByte2;
  out[23] = b.vehicleStartedByte;
  out[24] = b.speedByte;
  out[25] = b.wheelByte1;
  out[26] = b.wheelByte2;
  out[27] = b.dynamicByte4;
  out[28] = b.dynamicByte2;
  out[29] = b.dynamicByte5;
  out[30] = b.dynamicByte3;
  out[31] = b.wheelByte3;
  out[32] = static_cast<uint8_t>(b.ffbStatus.load());
}

}  // namespace zrn
