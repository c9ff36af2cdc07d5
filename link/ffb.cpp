/*
 * Writes the shared force-feedback state into the fixed little-endian layout of the wire block.
 */
#include "link/ffb.h"
#include "core/state.h"

#include <cstring>

namespace zrn {

void ffbBlockBytes(uint8_t out[kFfbBlockSize]) noexcept {
  // Bytes 3, 6 and 7 are not assigned below and stay 0 through this.
  std::memset(out, 0, kFfbBlockSize);
  out[0] = process.ffb.ffbActive;
  out[1] = process.ffb.ffbStrengthByte;
  out[2] = process.ffb.ffbSpeedByte;
  // One load, so both bytes come from the same position.
  const uint16_t pos = process.ffb.ffbPosition;
  out[4] = static_cast<uint8_t>(pos);
  out[5] = static_cast<uint8_t>(pos >> 8);
  const auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(8, static_cast<uint32_t>(process.ffb.ffbMathBehavior.load()));
  uint32_t bits;
  const float mul = process.ffb.mathMultiplier, add = process.ffb.mathAddend;
  // Copies the float's bit pattern, not its rounded value: 1.0f is sent as 00 00 80 3F.
  std::memcpy(&bits, &mul, 4);
  put32(12, bits);
  std::memcpy(&bits, &add, 4);
  put32(16, bits);
  out[20] = process.ffb.ffbLock;
  out[21] = process.ffb.roadByte1;
  out[22] = process.ffb.roadByte2;
  out[23] = process.ffb.vehicleStartedByte;
  out[24] = process.ffb.speedByte;
  out[25] = process.ffb.wheelByte1;
  out[26] = process.ffb.wheelByte2;
  // The dynamic bytes go out in the order 4, 2, 5, 3; sorting them would change the layout.
  out[27] = process.ffb.dynamicByte4;
  out[28] = process.ffb.dynamicByte2;
  out[29] = process.ffb.dynamicByte5;
  out[30] = process.ffb.dynamicByte3;
  out[31] = process.ffb.wheelByte3;
  out[32] = static_cast<uint8_t>(process.ffb.ffbStatus.load());
}

}  // namespace zrn
